// The console's administration requests: see console_requests.h.
#include "consolelink/console_requests.h"

#include "consolelink/launcher_client.h"

#include "basekit/diag_log.h"
#include "basekit/heap.h"
#include "basekit/mazovia.h"

#include <cstring>
#include <string.h>

namespace consolelink {
namespace {

constexpr char kMemGet[] = "memGet(%d,%d)";

void put32(uint8_t* p, int32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(uint32_t(v) >> (8 * i));
}
int32_t get32(const uint8_t* p) {
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                   uint32_t(p[3]) << 24);
}
int32_t get16s(const uint8_t* p) { return int16_t(uint16_t(p[0] | p[1] << 8)); }
uint32_t get16u(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// A text from `at` that ends with its NUL before `end`.
bool text_inside(const uint8_t* p, size_t at, size_t end) {
    return at < end && std::memchr(p + at, 0, end - at) != nullptr;
}

// One request: a zeroed payload block of `length` bytes filled by `fill`, then the exchange.
// On return `h` holds the reply (or, without one, the request); `sent` is the request's block.
template <class Fill>
bool exchange(int32_t code, uint32_t length, int32_t launcher, bool close_after,
              uint8_t* mismatch, LauncherWorkHeader& h, void*& sent, Fill fill) {
    h = LauncherWorkHeader{};
    sent = nullptr;
    auto* block = static_cast<uint8_t*>(Amalloc(length));
    if (block == nullptr) {
        SaveToLog(1, kMemGet, 1, int(length));
        return false;
    }
    std::memset(block, 0, length);
    fill(block);
    h.data = sent = block;
    h.length = h.capacity = length;
    h.zero = 0;
    h.code = code;
    h.owns_payload = 1;
    return LnExchange(launcher, &h, close_after, mismatch);
}

// Frees what the caller owns after an exchange: the reply, or its own request (cleared first,
// since two requests carry passwords).
void release(LauncherWorkHeader& h, void* sent, uint32_t sent_length) {
    if (h.data != nullptr && h.data == sent)
        explicit_bzero(sent, sent_length);
    if (h.owns_payload && h.data != nullptr)
        Afree(h.data);
    h.data = nullptr;
}

const uint8_t* payload(const LauncherWorkHeader& h) {
    return static_cast<const uint8_t*>(h.data);
}

// An int reply: code, the length rule (exactly 4, or at least 4), the int at +0.
template <class Fill>
bool int_request(int32_t code, uint32_t length, int32_t launcher, int32_t reply_code,
                 bool exact, int32_t* result, uint8_t* mismatch, Fill fill) {
    LauncherWorkHeader h;
    void* sent = nullptr;
    bool ok = exchange(code, length, launcher, true, mismatch, h, sent, fill);
    bool delivered = false;
    if (ok && h.code == reply_code && h.data != nullptr &&
        (exact ? h.length == 4 : h.length >= 4)) {
        if (result)
            *result = get32(payload(h));
        delivered = true;
    }
    release(h, sent, length);
    return delivered;
}

// A block reply: handed out when `accept` takes it, freed otherwise.
template <class Fill, class Accept>
bool block_request(int32_t code, uint32_t length, int32_t launcher, bool close_after,
                   int32_t reply_code, void** block, Accept accept, Fill fill) {
    LauncherWorkHeader h;
    void* sent = nullptr;
    bool ok = exchange(code, length, launcher, close_after, nullptr, h, sent, fill);
    if (ok && h.code == reply_code && h.data != nullptr && h.data != sent &&
        accept(payload(h), h.length)) {
        *block = h.data;
        return true;
    }
    release(h, sent, length);
    return false;
}

void start_block(void** block, ReplyFree* free_fn) {
    if (block)
        *block = nullptr;
    if (free_fn)
        *free_fn = LnFreeReply;
}

} // namespace

void LnFreeReply(void** block) {
    if (block == nullptr)
        return;
    Afree(*block);
    *block = nullptr;
}

bool logic_list_reply_ok(const uint8_t* p, uint32_t length) {
    if (p == nullptr || length < 8)
        return false;
    int32_t count = get32(p);
    if (count < 0 || uint64_t(length) != 8 + uint64_t(kLogicRecordSize) * uint64_t(count))
        return false;
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* r = p + 8 + size_t(i) * kLogicRecordSize;
        if (!text_inside(r, 33, 33 + 51) || !text_inside(r, 84, 84 + 11) ||
            !text_inside(r, 95, 95 + 16) || !text_inside(r, 111, 111 + 33))
            return false;
    }
    return true;
}

bool app_desc_reply_ok(const uint8_t* p, uint32_t length) {
    if (p == nullptr || !text_inside(p, 59, length))
        return false;
    int32_t offset = get16s(p + 56);
    return offset >= 0 && text_inside(p, 59 + size_t(offset), length);
}

bool group_desc_reply_ok(const uint8_t* p, uint32_t length) {
    if (p == nullptr || !text_inside(p, 64, length))
        return false;
    size_t second = 64 + std::strlen(reinterpret_cast<const char*>(p + 64)) + 1;
    return text_inside(p, second, length);
}

bool launcher_config_reply_ok(const uint8_t* p, uint32_t length) {
    if (p == nullptr || !text_inside(p, 18, length))
        return false;
    const bool fourth = get16u(p + 6) != 0;
    for (int i = 0; i < (fourth ? 3 : 2); ++i)
        if (!text_inside(p, 18 + size_t(get16u(p + 2 * i)), length))
            return false;
    return true;
}

bool LnReqActualLogics(void** block, int32_t launcher, ReplyFree* free_fn) {
    start_block(block, free_fn);
    if (block == nullptr)
        return false;
    const int32_t token = console_token();
    return block_request(5, 4, launcher, true, 104, block, logic_list_reply_ok,
                         [&](uint8_t* p) { put32(p, token); });
}

bool LnReqUserMessage(int32_t* result, const char* text, int32_t value1, int32_t value2,
                      int32_t launcher, int32_t value3) {
    const char* t = text ? text : "";
    const int32_t bytes = ExMazStrLenMaxChars(t, kMessageMaxChars, nullptr);
    const uint32_t length = uint32_t(bytes) + 20;
    const int32_t token = console_token();
    return int_request(6, length, launcher, 105, false, result, nullptr, [&](uint8_t* p) {
        put32(p, value1);
        put32(p + 4, value2);
        put32(p + 8, value3);
        put32(p + 12, token);
        std::memcpy(p + 16, t, size_t(bytes));
    });
}

bool LnReqKillLogic(int32_t* result, int32_t value1, int32_t value2, int32_t launcher) {
    const int32_t token = console_token();
    return int_request(7, 12, launcher, 106, true, result, nullptr, [&](uint8_t* p) {
        put32(p, value1);
        put32(p + 4, value2);
        put32(p + 8, token);
    });
}

bool LnReqAppDesc(void** block, int32_t value, int32_t launcher, ReplyFree* free_fn) {
    start_block(block, free_fn);
    if (block == nullptr || launcher != 0)
        return false;
    const int32_t token = console_token();
    return block_request(15, 8, 0, false, 113, block, app_desc_reply_ok, [&](uint8_t* p) {
        put32(p, value);
        put32(p + 4, token);
    });
}

bool LnReqGroupDesc(void** block, int32_t value, int32_t launcher, ReplyFree* free_fn) {
    start_block(block, free_fn);
    if (block == nullptr || launcher != 0)
        return false;
    const int32_t token = console_token();
    return block_request(16, 8, 0, false, 114, block, group_desc_reply_ok, [&](uint8_t* p) {
        put32(p, value);
        put32(p + 4, token);
    });
}

bool LnReqLauncherConfig(void** block, int32_t launcher, ReplyFree* free_fn) {
    start_block(block, free_fn);
    if (block == nullptr || launcher != 0)
        return false;
    const int32_t token = console_token();
    return block_request(17, 4, 0, true, 115, block, launcher_config_reply_ok,
                         [&](uint8_t* p) { put32(p, token); });
}

bool LnReqTestPassword(const char* password, int32_t* result) {
    const char* pw = password ? password : "";
    const size_t n = std::strlen(pw);
    if (n > kPasswordMax)
        return false;
    LauncherWorkHeader h;
    void* sent = nullptr;
    bool ok = exchange(18, 44, 0, true, nullptr, h, sent,
                       [&](uint8_t* p) { std::memcpy(p, pw, n); });
    bool delivered = false;
    if (ok && h.code == 118 && h.data != nullptr && h.length == 8) {
        if (result)
            *result = get32(payload(h));
        console_token() = get32(payload(h) + 4);
        delivered = true;
    }
    release(h, sent, 44);
    return delivered;
}

bool LnReqNewPassword(const char* first, const char* second, int32_t* result) {
    const char* a = first ? first : "";
    const char* b = second ? second : "";
    const size_t na = std::strlen(a), nb = std::strlen(b);
    if (na > kPasswordMax || nb > kPasswordMax)
        return false;
    const int32_t token = console_token();
    return int_request(19, 88, 0, 119, true, result, nullptr, [&](uint8_t* p) {
        put32(p, token);
        std::memcpy(p + 4, a, na);
        std::memcpy(p + 45, b, nb);
    });
}

bool LnReqSaveConfig(int32_t* result, int32_t launcher) {
    if (result)
        *result = 0;
    if (launcher != 0)
        return false;
    const int32_t token = console_token();
    return int_request(22, 8, 0, 122, false, result, nullptr, [&](uint8_t* p) {
        put32(p, 0);
        put32(p + 4, token);
    });
}

bool LnReqImPort(int32_t* result) {
    if (result)
        *result = -1;
    const int32_t token = console_token();
    return int_request(24, 4, 0, 124, true, result, nullptr,
                       [&](uint8_t* p) { put32(p, token); });
}

bool LnReqCheckClientSet(const uint8_t* stamp, int32_t* result) {
    uint8_t mismatch = 0;
    bool ok = int_request(25, kStampSize, 0, 125, false, result, &mismatch, [&](uint8_t* p) {
        if (stamp)
            std::memcpy(p, stamp, kStampSize);
    });
    if (!ok && mismatch == 1) {
        // A launcher of another version: the console updates.
        if (result)
            *result = 1;
        return true;
    }
    return ok;
}

} // namespace consolelink
