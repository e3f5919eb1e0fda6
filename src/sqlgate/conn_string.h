// Connection strings: the nineteen keys the driver knows, the scanner that splits a string into
// key and value pairs, the parser that keeps the first value of each key, and the builder that
// writes a set of keys back as text.
//
// Syntax: pairs KEY=VALUE separated by ";" (runs of ";" count as one, also at either end).  A
// value that starts with "{" is braced and ends before the first "}" followed by ";" or the end
// (without one it runs to the end); it may hold ";" and "{".  Keys match ignoring ASCII case and
// in full; nothing is trimmed.  A token without "=" is the value of DSN.
#pragma once

#include <stdint.h>

// Ids of the keys, in key order (slot id - 1); 0 any other key.
enum ConnKeyId : int32_t {
    CONN_KEY_OTHER = 0,
    CONN_KEY_AS = 1,
    CONN_KEY_ASADDRESS,
    CONN_KEY_ASCERTPTH,
    CONN_KEY_ASCERTUSE,
    CONN_KEY_ASGROUP,
    CONN_KEY_ASNAME,
    CONN_KEY_ASPORT,
    CONN_KEY_DRIVER,
    CONN_KEY_DSN,
    CONN_KEY_FORCESILENT,
    CONN_KEY_JCONN,
    CONN_KEY_LDAPLOGIN,
    CONN_KEY_PTH,
    CONN_KEY_PWD,
    CONN_KEY_SCARD,
    CONN_KEY_TPWD,
    CONN_KEY_UID,
    CONN_KEY_UTF8,
    CONN_KEY_UTF8X3,
};

constexpr int kConnStrKeyCount = 19;

struct ConnKeyEntry {
    int32_t id;
    const char* name;
};
// The keys sorted by name (entry i has id i + 1).
extern const ConnKeyEntry ConnKeyTable[kConnStrKeyCount];

// One slot: the value inside the scanned text (not a copy; null when absent), its length in
// bytes without braces (-1 absent, 0 empty) and whether it was braced.
struct ConnStrKey {
    const char* value;
    int32_t length;
    int32_t braced;
};
// The keys in key order.  The record borrows the text it was parsed from.
struct ConnStrKeys {
    ConnStrKey key[kConnStrKeyCount];
};

// What the scanner hands its callback for each pair.
struct ConnKeyPair {
    int32_t id;
    const char* name; // the table's name of a known key, the text as written of another
    const char* value;
    int32_t key_length;
    int32_t value_length;
    uint8_t braced;
};

typedef void (*ConnPairCallback)(const ConnKeyPair* pair, void* context);

// Fills `keys` from `text` (every slot first absent); 0, or -1 for a null text.
int32_t ConnStrParse(ConnStrKeys* keys, const char* text) noexcept;
// Calls `callback` once per pair in order of appearance; 0, or -1 for a null text.
int32_t ConnStrScan(const char* text, ConnPairCallback callback, void* context) noexcept;
// The parser's callback: stores the pair when its key's slot is still absent (the first
// occurrence wins); other keys are ignored.  `keys` is the ConnStrKeys.
void ConnStrStoreKey(const ConnKeyPair* pair, void* keys) noexcept;
// The slot index 0 to 18 of a key text of `length` bytes, or -1.
int32_t ConnKeyFind(const char* key, int32_t length) noexcept;
// Writes the present, non-empty keys in key order, each "KEY=value;", and a terminator; a
// null buffer only measures.  Returns the text's length + 1.
int32_t ConnStrBuild(char* dest, const ConnStrKeys* keys) noexcept;
// Appends one "KEY=value;" at `offset` (value braced when `braced` is set or it holds ";", "{"
// or "}"); a null buffer only measures.  Returns the offset after it.
int32_t ConnStrAppendKey(char* dest, int32_t offset, const char* key, int32_t key_length,
                         const char* value, int32_t value_length, int32_t braced) noexcept;
