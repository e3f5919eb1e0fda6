// Card-data handles: certificates for callers that pass a block of arguments and keep only
// 32-bit values.  A handle is a slot of a process-wide table and the slot's generation, so a
// stale handle never names a freed or reused record; handle 0 is never issued.
#include "cardsign/binding_internal.h"

#include "basekit/heap.h"
#include "certkit/cert_attr.h"
#include "certkit/signature_text.h"

#include <openssl/rand.h>

#include <cstddef>
#include <cstring>
#include <mutex>
#include <vector>

static_assert(sizeof(FmGetCardDataBlock) == 24 && offsetof(FmGetCardDataBlock, title) == 8 &&
              offsetof(FmGetCardDataBlock, check) == 16);
static_assert(sizeof(FmLoadPEMBlock) == 24 && offsetof(FmLoadPEMBlock, pending) == 4 &&
              offsetof(FmLoadPEMBlock, piece) == 8 && offsetof(FmLoadPEMBlock, final_piece) == 16);
static_assert(sizeof(FmHandleBlock) == 8 && offsetof(FmHandleBlock, handle) == 4);
static_assert(sizeof(FmTextBlock) == 16 && offsetof(FmTextBlock, handle) == 8 &&
              offsetof(FmTextBlock, line) == 12);
static_assert(sizeof(FmDateBlock) == 8 && offsetof(FmDateBlock, handle) == 4);

namespace cardsign {
namespace {

constexpr char kLoaded[8] = "1234567";
constexpr char kPending[8] = "1234566";
constexpr int kChallengeSize = 8;

struct FmCardData {
    char kind[8];
    char* last_text;
    CLCntx* ctx;
    char* pem;
};

struct Slot {
    FmCardData* rec = nullptr;
    std::uint16_t generation = 0;
};

std::mutex g_table_lock;
std::vector<Slot>& table() {
    static std::vector<Slot> t;
    return t;
}

const Handler kBoxes{nullptr, nullptr};
char kEmpty[1] = "";

// A new handle for the record, 0 when the table cannot grow.
std::int32_t issue(FmCardData* rec) {
    std::lock_guard<std::mutex> g(g_table_lock);
    auto& t = table();
    std::size_t i = 0;
    while (i < t.size() && t[i].rec)
        ++i;
    if (i == t.size()) {
        if (t.size() >= 0xFFFF)
            return 0;
        t.emplace_back();
    }
    t[i].generation = static_cast<std::uint16_t>((t[i].generation + 1) & 0x7FFF);
    if (t[i].generation == 0)
        t[i].generation = 1;
    t[i].rec = rec;
    return static_cast<std::int32_t>((i + 1) | (static_cast<std::uint32_t>(t[i].generation) << 16));
}

FmCardData* find(std::int32_t handle, const char* kind) {
    std::lock_guard<std::mutex> g(g_table_lock);
    auto u = static_cast<std::uint32_t>(handle);
    std::size_t i = (u & 0xFFFF);
    std::uint16_t gen = static_cast<std::uint16_t>(u >> 16);
    auto& t = table();
    if (i == 0 || i > t.size() || !t[i - 1].rec || t[i - 1].generation != gen)
        return nullptr;
    FmCardData* rec = t[i - 1].rec;
    return std::memcmp(rec->kind, kind, sizeof rec->kind) == 0 ? rec : nullptr;
}

void forget(std::int32_t handle) {
    std::lock_guard<std::mutex> g(g_table_lock);
    std::size_t i = static_cast<std::uint32_t>(handle) & 0xFFFF;
    if (i >= 1 && i <= table().size())
        table()[i - 1].rec = nullptr;
}

FmCardData* new_record(const char* kind) {
    auto* rec = static_cast<FmCardData*>(Acalloc(1, sizeof(FmCardData)));
    if (rec)
        std::memcpy(rec->kind, kind, sizeof rec->kind);
    return rec;
}

void free_record(FmCardData* rec) {
    if (!rec)
        return;
    CLFreeCntx(rec->ctx);
    Afree(rec->last_text);
    Afree(rec->pem);
    Afree(rec);
}

// The common checks: the block's size, then (for a handle) the record of the kind.
bool size_ok(int size, const void* block, int want, const char* fn) {
    if (size != want || !block) {
        report(kBoxes, fn, "DIAL_2_916");
        return false;
    }
    return true;
}

FmCardData* record_of(std::int32_t handle, const char* kind, const char* fn) {
    FmCardData* rec = handle ? find(handle, kind) : nullptr;
    if (!rec)
        report(kBoxes, fn, "DIAL_3_916");
    return rec;
}

// A context reporting in boxes.
CLCntx* box_context() { return new_context(&kBoxes); }

void get_card_data(int size, void* block) {
    const char* fn = "FmGetCardData";
    if (!size_ok(size, block, sizeof(FmGetCardDataBlock), fn))
        return;
    auto* b = static_cast<FmGetCardDataBlock*>(block);
    b->handle = 0;
    FmCardData* rec = new_record(kLoaded);
    if (!rec) {
        report(kBoxes, fn, "DIAL_1_916");
        return;
    }
    unsigned char challenge[kChallengeSize];
    bool check = b->check != 0;
    if (check && RAND_bytes(challenge, sizeof challenge) != 1) {
        free_record(rec);
        out_of_memory(kBoxes, __LINE__);
        return;
    }
    SmartCardData* card =
        _GetSmartCardData(parent_window(), check ? challenge : nullptr, check ? kChallengeSize : 0,
                          b->title, nullptr, nullptr, 1);
    if (!card) {
        free_record(rec);
        return;
    }
    bool ok = true;
    if (check) {
        CLCntx* verify = box_context();
        ok = verify && CLLoadCertificatePEM(verify, CL_CERT_REPORT_VALIDITY, card->pem) == CL_OK &&
             card->signature &&
             CLVerifySignData(verify, card->signature, challenge, kChallengeSize) == CL_OK;
        CLFreeCntx(verify);
    }
    if (ok) {
        rec->ctx = box_context();
        int rc = rec->ctx ? CLLoadCertificatePEM(rec->ctx, 0, card->pem) : CL_ERR_ALLOC;
        ok = rc == CL_OK || rc == CL_ERR_NOT_VALID;
    }
    FreeSmartCardData(card);
    std::int32_t h = ok ? issue(rec) : 0;
    if (!h) {
        if (ok)
            report(kBoxes, fn, "DIAL_1_916");
        free_record(rec);
        return;
    }
    b->handle = h;
}

void load_pem(int size, void* block) {
    const char* fn = "FmLoadPEMCertificate";
    if (!size_ok(size, block, sizeof(FmLoadPEMBlock), fn))
        return;
    auto* b = static_cast<FmLoadPEMBlock*>(block);
    b->handle = 0;
    FmCardData* rec;
    std::int32_t h = b->pending;
    if (h == 0) {
        rec = new_record(kPending);
        if (!rec || !(h = issue(rec))) {
            Afree(rec);
            report(kBoxes, fn, "DIAL_1_916");
            return;
        }
    } else if (!(rec = record_of(h, kPending, fn))) {
        return;
    }
    const char* piece = b->piece ? b->piece : "";
    std::size_t have = rec->pem ? std::strlen(rec->pem) : 0;
    std::size_t add = std::strlen(piece);
    auto* grown = static_cast<char*>(Arealloc(rec->pem, have + add + 1));
    if (!grown) {
        report(kBoxes, fn, "DIAL_1_916");
        forget(h);
        free_record(rec);
        return;
    }
    std::memcpy(grown + have, piece, add + 1);
    rec->pem = grown;
    if (!b->final_piece) {
        b->handle = h;
        return;
    }
    rec->ctx = box_context();
    int rc = rec->ctx ? CLLoadCertificatePEM(rec->ctx, 0, rec->pem) : CL_ERR_ALLOC;
    if (rc != CL_OK && rc != CL_ERR_NOT_VALID) {
        forget(h);
        free_record(rec);
        return;
    }
    {
        std::lock_guard<std::mutex> g(g_table_lock);
        std::memcpy(rec->kind, kLoaded, sizeof rec->kind);
    }
    b->handle = h;
}

void free_card_data(int size, void* block) {
    const char* fn = "FmFreeCardData";
    if (!size_ok(size, block, sizeof(FmHandleBlock), fn))
        return;
    auto* b = static_cast<FmHandleBlock*>(block);
    FmCardData* rec = record_of(b->handle, kLoaded, fn);
    if (!rec)
        return;
    forget(b->handle);
    free_record(rec);
}

// Keeps `text` (from the suite heap) as the record's last text and hands it out.
void hand_out(FmTextBlock* b, FmCardData* rec, char* text) {
    Afree(rec->last_text);
    rec->last_text = text;
    b->text = text ? text : kEmpty;
}

void text_accessor(int size, void* block, const char* fn, int which) {
    if (!size_ok(size, block, sizeof(FmTextBlock), fn))
        return;
    auto* b = static_cast<FmTextBlock*>(block);
    b->text = kEmpty;
    FmCardData* rec = record_of(b->handle, kLoaded, fn);
    if (!rec)
        return;
    char* text = nullptr;
    if (which == 0) {
        if (CLCertSerialNumber(rec->ctx, &text) != CL_OK)
            text = nullptr;
        hand_out(b, rec, text);
        return;
    }
    if (which == 1) {
        hand_out(b, rec, nullptr);
        if (CLCertCommonName(rec->ctx, &text) != CL_OK)
            text = nullptr;
        hand_out(b, rec, text);
        return;
    }
    hand_out(b, rec, nullptr);
    int n = b->line;
    if (n < 1)
        return;
    char* pem = nullptr;
    if (CLGetCertificatePEM(rec->ctx, &pem) != CL_OK || !pem)
        return;
    // Lines end at LF; a CR before it goes too; the last line counts without an LF.
    const char* p = pem;
    for (int i = 1; *p && i < n; ++i) {
        const char* lf = std::strchr(p, '\n');
        p = lf ? lf + 1 : p + std::strlen(p);
    }
    if (*p) {
        const char* lf = std::strchr(p, '\n');
        std::size_t len = lf ? static_cast<std::size_t>(lf - p) : std::strlen(p);
        if (len > 0 && p[len - 1] == '\r')
            --len;
        text = static_cast<char*>(Amalloc(len + 1));
        if (!text) {
            report(kBoxes, fn, "DIAL_1_916");
        } else {
            std::memcpy(text, p, len);
            text[len] = 0;
            hand_out(b, rec, text);
        }
    }
    Afree(pem);
}

void date_accessor(int size, void* block, const char* fn, bool after, int field) {
    if (!size_ok(size, block, sizeof(FmDateBlock), fn))
        return;
    auto* b = static_cast<FmDateBlock*>(block);
    FmCardData* rec = record_of(b->handle, kLoaded, fn);
    if (!rec)
        return;
    int v[6] = {0};
    int rc = after ? CLCertDateNotAfter(rec->ctx, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5])
                   : CLCertDateNotBefore(rec->ctx, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
    if (rc == CL_OK)
        b->value = v[field];
}

template <class F> void guarded(F f) noexcept {
    try {
        f();
    } catch (...) {
        errno = ENOMEM;
    }
}

} // namespace
} // namespace cardsign

using namespace cardsign;

extern "C" {
ZORVA_API void FmGetCardData(int size, void* block) noexcept {
    guarded([&] { get_card_data(size, block); });
}
ZORVA_API void FmLoadPEMCertificate(int size, void* block) noexcept {
    guarded([&] { load_pem(size, block); });
}
ZORVA_API void FmFreeCardData(int size, void* block) noexcept {
    guarded([&] { free_card_data(size, block); });
}
ZORVA_API void FmSerialNumberCardData(int size, void* block) noexcept {
    guarded([&] { text_accessor(size, block, "FmSerialNumberCardData", 0); });
}
ZORVA_API void FmCommonNameCardData(int size, void* block) noexcept {
    guarded([&] { text_accessor(size, block, "FmCommonNameCardData", 1); });
}
ZORVA_API void FmCertTextCardData(int size, void* block) noexcept {
    guarded([&] { text_accessor(size, block, "FmCertTextCardData", 2); });
}
#define ZORVA_FM_DATE(name, after, field)                                                          \
    ZORVA_API void name(int size, void* block) noexcept {                                          \
        guarded([&] { date_accessor(size, block, #name, after, field); });                         \
    }
ZORVA_FM_DATE(FmYearNotBeforeCardData, false, 0)
ZORVA_FM_DATE(FmMonthNotBeforeCardData, false, 1)
ZORVA_FM_DATE(FmDayNotBeforeCardData, false, 2)
ZORVA_FM_DATE(FmHourNotBeforeCardData, false, 3)
ZORVA_FM_DATE(FmMinuteNotBeforeCardData, false, 4)
ZORVA_FM_DATE(FmSecondNotBeforeCardData, false, 5)
ZORVA_FM_DATE(FmYearNotAfterCardData, true, 0)
ZORVA_FM_DATE(FmMonthNotAfterCardData, true, 1)
ZORVA_FM_DATE(FmDayNotAfterCardData, true, 2)
ZORVA_FM_DATE(FmHourNotAfterCardData, true, 3)
ZORVA_FM_DATE(FmMinuteNotAfterCardData, true, 4)
ZORVA_FM_DATE(FmSecondNotAfterCardData, true, 5)
#undef ZORVA_FM_DATE
}
