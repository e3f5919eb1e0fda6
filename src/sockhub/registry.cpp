#include "sockhub/registry.h"

#include "basekit/heap.h"
#include "sockhub/net_error.h"

#include <cstring>
#include <ctime>

namespace shub {

namespace {

constexpr std::int32_t kNone = -1;

struct SockCntxSlot {
    std::int32_t next;
    std::int32_t prev;
    SockCntx* cntx;
    std::uint16_t index;
    std::uint16_t generation;
};

struct List {
    std::int32_t head = kNone;
    std::int32_t tail = kNone;
};

SockCntxSlot* g_slots = nullptr;
std::uint32_t g_count = 0;
std::uint32_t g_used_count = 0;
std::uint32_t g_limit = 0;
List g_used; // newest first
List g_free; // oldest first

std::uint32_t handle_of(const SockCntxSlot& s) {
    return static_cast<std::uint32_t>(s.index) | (static_cast<std::uint32_t>(s.generation) << 16);
}

void unlink(List& l, std::int32_t i) {
    SockCntxSlot& s = g_slots[i];
    if (s.prev != kNone)
        g_slots[s.prev].next = s.next;
    else
        l.head = s.next;
    if (s.next != kNone)
        g_slots[s.next].prev = s.prev;
    else
        l.tail = s.prev;
    s.next = s.prev = kNone;
}

void push_front(List& l, std::int32_t i) {
    SockCntxSlot& s = g_slots[i];
    s.prev = kNone;
    s.next = l.head;
    if (l.head != kNone)
        g_slots[l.head].prev = i;
    else
        l.tail = i;
    l.head = i;
}

void push_back(List& l, std::int32_t i) {
    SockCntxSlot& s = g_slots[i];
    s.next = kNone;
    s.prev = l.tail;
    if (l.tail != kNone)
        g_slots[l.tail].next = i;
    else
        l.head = i;
    l.tail = i;
}

// One slot more; false when the array is at its limit or memory runs out.
bool grow() {
    std::uint32_t limit = g_limit != 0 && g_limit < kMaxSlots ? g_limit : kMaxSlots;
    if (g_count >= limit)
        return false;
    auto* slots = static_cast<SockCntxSlot*>(Acalloc(g_count + 1, sizeof(SockCntxSlot)));
    if (slots == nullptr)
        return false;
    if (g_count != 0)
        std::memcpy(slots, g_slots, g_count * sizeof(SockCntxSlot));
    Afree(g_slots);
    g_slots = slots;
    SockCntxSlot& s = g_slots[g_count];
    s.index = static_cast<std::uint16_t>(g_count);
    // A generation of 0 could give handle 0, which means "no context".
    s.generation = static_cast<std::uint16_t>(std::time(nullptr) & 0xFFFF);
    if (s.generation == 0)
        s.generation = 0xFFFF;
    s.cntx = nullptr;
    push_back(g_free, static_cast<std::int32_t>(g_count));
    ++g_count;
    return true;
}

} // namespace

bool registry_take(SockCntx* c) {
    if (g_free.head == kNone && !grow()) {
        report_memget(nullptr, 101);
        return false;
    }
    std::int32_t i = g_free.head;
    unlink(g_free, i);
    push_front(g_used, i);
    g_slots[i].cntx = c;
    c->icntx = handle_of(g_slots[i]);
    ++g_used_count;
    return true;
}

void registry_release(SockCntx* c) {
    std::uint32_t index = c->icntx & 0xFFFF;
    if (index >= g_count || g_slots[index].cntx != c)
        return;
    SockCntxSlot& s = g_slots[index];
    unlink(g_used, static_cast<std::int32_t>(index));
    push_back(g_free, static_cast<std::int32_t>(index));
    s.cntx = nullptr;
    s.generation = static_cast<std::uint16_t>(s.generation - 1);
    if (s.generation == 0)
        s.generation = 0xFFFF;
    --g_used_count;
}

SockCntx* lookup_context(std::uint32_t icntx) {
    std::uint32_t index = icntx & 0xFFFF;
    if (index >= g_count || handle_of(g_slots[index]) != icntx)
        return nullptr;
    return g_slots[index].cntx;
}

SockCntx* walk_contexts(bool (*pred)(SockCntx*, void*), void* arg, bool include_closing) {
    for (std::int32_t i = g_used.head; i != kNone;) {
        std::int32_t next = g_slots[i].next;
        SockCntx* c = g_slots[i].cntx;
        if (c != nullptr && (include_closing || (c->flags & SC_TO_CLOSE) == 0) && pred(c, arg))
            return c;
        i = next;
    }
    return nullptr;
}

std::uint32_t registry_slot_count() { return g_count; }
std::uint32_t registry_used_count() { return g_used_count; }

void registry_testing_set_generation(std::uint16_t index, std::uint16_t generation) {
    if (index >= g_count)
        return;
    SockCntxSlot& s = g_slots[index];
    s.generation = generation;
    if (s.cntx != nullptr)
        s.cntx->icntx = handle_of(s);
}

void registry_testing_limit(std::uint32_t slots) { g_limit = slots; }

} // namespace shub
