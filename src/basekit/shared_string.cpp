// Reference-counted text blocks.
#include "basekit/shared_string.h"

#include "basekit/diag_log.h"
#include "basekit/heap.h"
#include "basekit/interlocked.h"

#include <cstddef>
#include <cstring>

namespace {

// The log record of a broken count: call stack and registers, the module and place, and the
// caller's value.
constexpr uint32_t broken_count_flags = 5;
constexpr const char* log_source = "t/shrdstr";
constexpr int32_t broken_count_line = 182;

static_assert(offsetof(SharedString, text) == sizeof(void*),
              "a free-list link must fit over the length and references");

// The one place the count changes: an interlocked add that returns the value before it.
int32_t add_references(SharedString* s, int32_t delta) {
    // Signed and unsigned views of one 32-bit word may alias.
    auto* count = reinterpret_cast<volatile uint32_t*>(&s->references);
    return static_cast<int32_t>(LockedXAddInt(count, static_cast<uint32_t>(delta)));
}

void report_broken_count(int log_value) {
    SaveToLogFFrm(broken_count_flags, log_source, broken_count_line, "%d", log_value);
}

// Steps shared by both releases; true when the caller's reference was the last one.
bool release(SharedString* s, int log_value) {
    const int32_t before = add_references(s, -1);
    if (before == 1)
        return true;
    if (before < 1)
        report_broken_count(log_value);
    return false;
}

} // namespace

SharedString* SharedStringAllocLen(const char* text, uint32_t max_length) noexcept {
    const size_t length = strnlen(text, max_length);
    auto* s = static_cast<SharedString*>(Amalloc(offsetof(SharedString, text) + length + 1));
    if (!s)
        return nullptr;
    s->length = static_cast<uint32_t>(length);
    s->references = 1;
    std::memcpy(s->text, text, length);
    s->text[length] = '\0';
    return s;
}

SharedString* SharedStringUp(SharedString* s) noexcept {
    add_references(s, 1);
    return s;
}

uint8_t SharedStringDown(SharedString** holder, void*, void*, int log_value) noexcept {
    SharedString* s = *holder;
    *holder = nullptr;
    if (!s)
        return 1;
    if (!release(s, log_value))
        return 0;
    Afree(s);
    return 1;
}

uint8_t SharedStringDownFD(SharedString** holder, SharedString** free_list, void*,
                           int log_value) noexcept {
    SharedString* s = *holder;
    *holder = nullptr;
    if (!s)
        return 1;
    if (!release(s, log_value))
        return 0;
    SharedString* const next = *free_list;
    std::memcpy(static_cast<void*>(s), &next, sizeof next);
    *free_list = s;
    return 1;
}

void SharedStringCheck(void) noexcept {}

void SharedStringModuleDone(void) noexcept {}
