// Connection strings; see conn_string.h.
#include "sqlgate/conn_string.h"

#include "basekit/chartab.h"

#include <string.h>

const ConnKeyEntry ConnKeyTable[kConnStrKeyCount] = {
    {CONN_KEY_AS, "AS"},
    {CONN_KEY_ASADDRESS, "ASADDRESS"},
    {CONN_KEY_ASCERTPTH, "ASCERTPTH"},
    {CONN_KEY_ASCERTUSE, "ASCERTUSE"},
    {CONN_KEY_ASGROUP, "ASGROUP"},
    {CONN_KEY_ASNAME, "ASNAME"},
    {CONN_KEY_ASPORT, "ASPORT"},
    {CONN_KEY_DRIVER, "DRIVER"},
    {CONN_KEY_DSN, "DSN"},
    {CONN_KEY_FORCESILENT, "FORCESILENT"},
    {CONN_KEY_JCONN, "JCONN"},
    {CONN_KEY_LDAPLOGIN, "LDAPLOGIN"},
    {CONN_KEY_PTH, "PTH"},
    {CONN_KEY_PWD, "PWD"},
    {CONN_KEY_SCARD, "SCARD"},
    {CONN_KEY_TPWD, "TPWD"},
    {CONN_KEY_UID, "UID"},
    {CONN_KEY_UTF8, "UTF8"},
    {CONN_KEY_UTF8X3, "UTF8X3"},
};

namespace {

int32_t span(const char* from, const char* to) { return static_cast<int32_t>(to - from); }

// The closing brace of a braced value starting at `p` (after the "{"): the first "}" followed by
// ";" or the end; null when there is none.
const char* closing_brace(const char* p) {
    for (; *p; ++p)
        if (*p == '}' && (p[1] == ';' || p[1] == 0))
            return p;
    return nullptr;
}

void call_pair(ConnPairCallback callback, void* context, const char* key, int32_t key_length,
               const char* value, int32_t value_length, bool braced) {
    ConnKeyPair pair;
    const int32_t slot = ConnKeyFind(key, key_length);
    pair.id = slot < 0 ? CONN_KEY_OTHER : ConnKeyTable[slot].id;
    pair.name = slot < 0 ? key : ConnKeyTable[slot].name;
    pair.key_length = key_length;
    pair.value = value;
    pair.value_length = value_length;
    pair.braced = braced ? 1 : 0;
    callback(&pair, context);
}

void call_dsn(ConnPairCallback callback, void* context, const char* value, int32_t length) {
    ConnKeyPair pair;
    pair.id = CONN_KEY_DSN;
    pair.name = ConnKeyTable[CONN_KEY_DSN - 1].name;
    pair.key_length = 3;
    pair.value = value;
    pair.value_length = length;
    pair.braced = 0;
    callback(&pair, context);
}

} // namespace

int32_t ConnKeyFind(const char* key, int32_t length) noexcept {
    if (!key || length < 0)
        return -1;
    int lo = 0, hi = kConnStrKeyCount - 1;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        const char* name = ConnKeyTable[mid].name;
        int cmp = length > 0 ? AsciiStrNICmp(key, name, length) : 0;
        if (cmp == 0 && static_cast<size_t>(length) < strlen(name))
            cmp = -1; // a prefix of the name sorts before it
        if (cmp == 0)
            return mid;
        if (cmp < 0)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    return -1;
}

int32_t ConnStrScan(const char* text, ConnPairCallback callback, void* context) noexcept {
    if (!text)
        return -1;
    const char* p = text;
    while (*p == ';')
        ++p;
    while (*p) {
        const char* key = p;
        while (*p && *p != '=' && *p != ';')
            ++p;
        if (*p == '=') {
            const int32_t key_length = span(key, p);
            ++p;
            if (*p == '{') {
                const char* value = p + 1;
                const char* close = closing_brace(value);
                if (close) {
                    call_pair(callback, context, key, key_length, value, span(value, close), true);
                    p = close + 1;
                    if (*p == ';')
                        ++p;
                } else {
                    const int32_t length = static_cast<int32_t>(strlen(value));
                    call_pair(callback, context, key, key_length, value, length, true);
                    p = value + length;
                }
            } else {
                const char* value = p;
                while (*p && *p != ';')
                    ++p;
                call_pair(callback, context, key, key_length, value, span(value, p), false);
            }
        } else {
            call_dsn(callback, context, key, span(key, p));
        }
        while (*p == ';')
            ++p;
    }
    return 0;
}

void ConnStrStoreKey(const ConnKeyPair* pair, void* context) noexcept {
    auto* keys = static_cast<ConnStrKeys*>(context);
    if (pair->id < 1 || pair->id > kConnStrKeyCount)
        return;
    ConnStrKey& slot = keys->key[pair->id - 1];
    if (slot.length >= 0)
        return;
    slot.value = pair->value;
    slot.length = pair->value_length;
    slot.braced = pair->braced;
}

int32_t ConnStrParse(ConnStrKeys* keys, const char* text) noexcept {
    for (ConnStrKey& k : keys->key)
        k = {nullptr, -1, 0};
    return ConnStrScan(text, ConnStrStoreKey, keys);
}

int32_t ConnStrAppendKey(char* dest, int32_t offset, const char* key, int32_t key_length,
                         const char* value, int32_t value_length, int32_t braced) noexcept {
    bool brace = braced != 0;
    for (int32_t i = 0; i < value_length && !brace; ++i)
        brace = value[i] == ';' || value[i] == '{' || value[i] == '}';
    auto put = [&](const char* s, int32_t n) {
        if (dest)
            memcpy(dest + offset, s, n);
        offset += n;
    };
    put(key, key_length);
    put("=", 1);
    if (brace)
        put("{", 1);
    put(value, value_length);
    if (brace)
        put("}", 1);
    put(";", 1);
    return offset;
}

int32_t ConnStrBuild(char* dest, const ConnStrKeys* keys) noexcept {
    int32_t offset = 0;
    for (int i = 0; i < kConnStrKeyCount; ++i) {
        const ConnStrKey& k = keys->key[i];
        if (k.length <= 0 || !k.value)
            continue;
        const char* name = ConnKeyTable[i].name;
        offset = ConnStrAppendKey(dest, offset, name, static_cast<int32_t>(strlen(name)),
                                  k.value, k.length, k.braced);
    }
    if (dest)
        dest[offset] = 0;
    return offset + 1;
}
