// Acronyms are compared and checked byte by byte: every valid acronym character is one byte
// of EX_MAZOVIA, and the 8-byte fields are read no further than their eighth byte.
#include "schemakit/acronyms.h"

#include "basekit/chartab.h"

namespace {

constexpr int kLen = 8;
constexpr uint8_t kFirst = 0x04 | 0x80;        // upper-case letter or "_"
constexpr uint8_t kLater = 0x04 | 0x02 | 0x80; // ... or a digit

unsigned byte(const char* p, int i) { return static_cast<unsigned char>(p[i]); }

bool valid_char(char c, int position) {
    return (CharTypeTab[static_cast<unsigned char>(c)] & (position == 0 ? kFirst : kLater)) != 0;
}

// The valid characters at the start of `p`, reading at most eight bytes and stopping at a NUL;
// -1 when one of them is invalid.
int checked_length(const char* p) {
    int i = 0;
    for (; i < kLen && p[i]; ++i)
        if (!valid_char(p[i], i))
            return -1;
    return i;
}

int field_check(const char* b) { return checked_length(b) > 0; }

int field_cmp(const char* a, const char* b) {
    for (int i = 0; i < kLen; ++i)
        if (a[i] != b[i])
            return static_cast<int>(byte(a, i)) - static_cast<int>(byte(b, i));
    return 0;
}

int field_cmp_str(const char* acr, const char* text) {
    for (int i = 0; i < kLen; ++i) {
        if (acr[i] != text[i])
            return static_cast<int>(byte(acr, i)) - static_cast<int>(byte(text, i));
        if (!acr[i])
            return 0;
    }
    return -static_cast<int>(byte(text, kLen));
}

void field_set(char* acr, const char* text) {
    int i = 0;
    for (; i < kLen && text[i]; ++i)
        acr[i] = text[i];
    for (; i < kLen; ++i)
        acr[i] = '\0';
}

char* field_get(char* dst, const char* acr) {
    int i = 0;
    for (; i < kLen && acr[i]; ++i)
        dst[i] = acr[i];
    dst[i] = '\0';
    return dst;
}

int field_len(const char* acr) {
    int i = 0;
    while (i < kLen && acr[i])
        ++i;
    return i;
}

} // namespace

int MAcr_Check(const char* text) ZORVA_NOEXCEPT {
    const int n = checked_length(text);
    return n > 0 && (n < kLen || text[kLen] == '\0');
}

char* MAcr_Copy(char* dst, const char* src) ZORVA_NOEXCEPT {
    int i = 0;
    for (; i < kLen; ++i)
        if ((dst[i] = src[i]) == '\0')
            return dst;
    dst[kLen] = '\0';
    return dst;
}

int MAcr_Cmp(const char* a, const char* b) ZORVA_NOEXCEPT {
    for (int i = 0; i < kLen; ++i) {
        if (a[i] != b[i])
            return byte(a, i) > byte(b, i) ? 1 : -1;
        if (!a[i])
            break;
    }
    return 0;
}

// The table and field families are one code under two types.
#define SK_ACRONYM_FAMILY(T)                                                                       \
    int T##_Check(const T* acr) ZORVA_NOEXCEPT { return field_check(acr->b); }                     \
    int T##_Cmp(const T* a, const T* b) ZORVA_NOEXCEPT { return field_cmp(a->b, b->b); }           \
    int T##_Cmp_Str(const T* acr, const char* text) ZORVA_NOEXCEPT {                               \
        return field_cmp_str(acr->b, text);                                                        \
    }                                                                                              \
    void T##_Set(T* acr, const char* text) ZORVA_NOEXCEPT { field_set(acr->b, text); }             \
    char* T##_Get(char* dst, const T* acr) ZORVA_NOEXCEPT { return field_get(dst, acr->b); }       \
    int T##_ByteLen(const T* acr) ZORVA_NOEXCEPT { return field_len(acr->b); }                     \
    T* T##_Self(T* acr) ZORVA_NOEXCEPT { return acr; }                                             \
    const T* T##_ConstSelf(const T* acr) ZORVA_NOEXCEPT { return acr; }

SK_ACRONYM_FAMILY(TabAcr)
SK_ACRONYM_FAMILY(FldAcr)

static_assert(sizeof(TabAcr) == 8 && alignof(TabAcr) == 1);
static_assert(sizeof(FldAcr) == 8 && alignof(FldAcr) == 1);
