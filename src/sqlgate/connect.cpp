// Connecting and disconnecting; see connect.h.
#include "sqlgate/connect.h"

#include "basekit/chartab.h"
#include "basekit/codepage.h"
#include "basekit/diag_log.h"
#include "basekit/launcher_names.h"
#include "basekit/mazovia.h"
#include "basekit/unicode.h"
#include "phrasebook/messages.h"
#include "platform/path_map.h"
#include "sqlgate/connect_internal.h"
#include "sqlgate/diagnostics.h"
#include "sqlgate/driver_frame.h"
#include "sqlgate/dsn_dialog.h"
#include "sqlgate/dsn_password.h"
#include "sqlgate/engine/engine_link.h"
#include "sqlgate/handles.h"
#include "sqlgate/installer_link.h"
#include "sqlgate/odbc_text.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <string.h>
#include <unistd.h>

#include <string>

namespace {

constexpr const char* kSource = "sqlgate/connect";
constexpr const char* kOdbcIni = "odbc.ini";
constexpr const char* kNoAppName = "Brak nazwy aplikacji na serwerze aplikacji.";

DsnDialogFn g_dialog = nullptr;

HandleValue value_of(SQLHDBC h) { return static_cast<HandleValue>(reinterpret_cast<uintptr_t>(h)); }

DbcRecord* lock_dbc(HandleValue v) {
    return static_cast<DbcRecord*>(HandleLock(v, HANDLE_TYPE_DBC, 0));
}
void unlock(DbcRecord* dbc) { HandleUnlock(dbc->header.slot_number); }

void post(DbcRecord* dbc, int32_t state, const char* message, int line) {
    PostDiag(dbc, state, 0, message, -1, -1, line, kSource);
}
// State 54 with the text of a message key.
void post_own(DbcRecord* dbc, const char* key, int line) {
    post(dbc, 54, GetZorvaText(key), line);
}

// The working buffers of one connect, each with room for its terminator.
struct ConnBuffers {
    char dsn[33] = {};
    char scard[2], ldaplogin[2], tpwd[2], as[2], jconn[2], utf8[2], forcesilent[2], ascertuse[2];
    char utf8x3[4];
    char uid[128], pwd[128];
    char pth[388], ascertpth[388];
    char asname[31], asgroup[31];
    char asaddress[65], asport[65];
    char driver_dir[388];
    ~ConnBuffers() { OPENSSL_cleanse(pwd, sizeof pwd); }
};

struct KeyState {
    ConnStrKeys* keys;
    const ConnStrKey& operator[](ConnKeyId id) const { return keys->key[id - 1]; }
    bool given(ConnKeyId id) const { return keys->key[id - 1].length >= 0; }
};

void copy_value(char* dest, const ConnStrKey& k) {
    memcpy(dest, k.value, static_cast<size_t>(k.length));
    dest[k.length] = 0;
}

bool is_one_of(const char* value, std::initializer_list<const char*> allowed) {
    for (const char* a : allowed)
        if (strcmp(value, a) == 0)
            return true;
    return false;
}

bool port_ok(const char* text) {
    uint32_t port = 0;
    return ParsePortNumber(text, static_cast<int32_t>(strlen(text)), &port) == 1;
}

// Step 2: one key of the string checked and copied.  Returns false after posting.
struct KeyRule {
    ConnKeyId id;
    char* dest;
    int32_t max;
    const char* refusal_key; // own text; null: state 21
};

bool value_allowed(ConnKeyId id, const char* v) {
    switch (id) {
    case CONN_KEY_SCARD:
        return is_one_of(v, {"", "0", "1", "2"});
    case CONN_KEY_LDAPLOGIN:
    case CONN_KEY_AS:
    case CONN_KEY_JCONN:
    case CONN_KEY_TPWD:
        return is_one_of(v, {"0", "1"});
    case CONN_KEY_ASCERTUSE:
    case CONN_KEY_UTF8:
    case CONN_KEY_FORCESILENT:
        return is_one_of(v, {"", "0", "1"});
    case CONN_KEY_ASNAME:
        return !*v || LnUtilsCheckAppId(v, static_cast<int>(strlen(v))) > 0;
    case CONN_KEY_ASGROUP:
        return !*v || LnUtilsCheckGroupName(v, static_cast<int>(strlen(v))) >= 0;
    case CONN_KEY_ASPORT:
        return port_ok(v);
    default:
        return true;
    }
}

bool check_given(DbcRecord* dbc, const KeyState& ks, ConnBuffers& b) {
    const KeyRule rules[] = {
        {CONN_KEY_DSN, b.dsn, 32, "ODBC_DSN_INVALID"},
        {CONN_KEY_SCARD, b.scard, 1, "ODBC_SCARD_INVALID"},
        {CONN_KEY_LDAPLOGIN, b.ldaplogin, 1, "ODBC_LDAPLOGIN_INVALID"},
        {CONN_KEY_UID, b.uid, 127, "ODBC_UID_INVALID"},
        {CONN_KEY_PWD, b.pwd, 127, nullptr},
        {CONN_KEY_TPWD, b.tpwd, 1, nullptr},
        {CONN_KEY_AS, b.as, 1, "ODBC_AS_INVALID"},
        {CONN_KEY_PTH, b.pth, 387, "ODBC_PTH_INVALID"},
        {CONN_KEY_ASCERTUSE, b.ascertuse, 1, "ODBC_ASCERTUSE_INVALID"},
        {CONN_KEY_ASCERTPTH, b.ascertpth, 387, "ODBC_ASCERTPTH_INVALID"},
        {CONN_KEY_ASNAME, b.asname, 30, "ODBC_ASNAME_INVALID"},
        {CONN_KEY_ASGROUP, b.asgroup, 30, "ODBC_ASGROUP_INVALID"},
        {CONN_KEY_ASADDRESS, b.asaddress, 64, "ODBC_ASADDRESS_INVALID"},
        {CONN_KEY_ASPORT, b.asport, 64, "ODBC_ASPORT_INVALID"},
        {CONN_KEY_JCONN, b.jconn, 1, "ODBC_JCONN_INVALID"},
        {CONN_KEY_UTF8, b.utf8, 1, "ODBC_UTF8_INVALID"},
        {CONN_KEY_FORCESILENT, b.forcesilent, 1, "ODBC_FORCESILENT_INVALID"},
    };
    for (const KeyRule& r : rules) {
        if (!ks.given(r.id))
            continue;
        const ConnStrKey& k = ks[r.id];
        if (k.length > r.max) {
            if (r.refusal_key)
                post_own(dbc, r.refusal_key, __LINE__);
            else
                post(dbc, 21, nullptr, __LINE__);
            return false;
        }
        copy_value(r.dest, k);
        if (r.id == CONN_KEY_AS && k.length != 1) {
            post_own(dbc, r.refusal_key, __LINE__);
            return false;
        }
        if (!value_allowed(r.id, r.dest)) {
            post_own(dbc, r.id == CONN_KEY_TPWD ? "ODBC_TPWD_INVALID" : r.refusal_key, __LINE__);
            return false;
        }
    }
    return true;
}

// One entry of the data source's section (at most `max` characters), or the fallback.
void read_entry(const char* dsn, const char* entry, const char* fallback, char* out, int32_t max) {
    out[0] = 0;
    InstallerGetProfileString(dsn, entry, fallback, out, max + 1, kOdbcIni);
    out[max] = 0;
}

// Whether the section has a PWD entry at all (an empty one included): a read with a default
// longer than any password gives that default back only when there is none.
bool dsn_password_stored(const char* dsn) {
    char fallback[137];
    memset(fallback, 'n', 136);
    fallback[136] = 0;
    char out[138];
    read_entry(dsn, "PWD", fallback, out, 137);
    return ExMazStrICmp(out, fallback) != 0;
}

// The stored password: its protected form opened, or the value itself.  False when the
// section gives none (absent, or sealed and not to be opened).
bool read_password(const char* dsn, char* pwd) {
    char stored[kDsnPasswordStoredMax + 1];
    read_entry(dsn, "PWD", "", stored, kDsnPasswordStoredMax);
    const int32_t r = DsnPasswordOpen(stored, pwd, 128);
    OPENSSL_cleanse(stored, sizeof stored);
    if (r < 0)
        return false;
    if (r == 0 && strlen(pwd) > 127)
        pwd[127] = 0;
    if (pwd[0])
        return true;
    return dsn_password_stored(dsn);
}

// Step 3: the keys the string did not give.  `pwd_given` tells whether a password counts as
// given (also an empty one).
void complete_keys(const KeyState& ks, ConnBuffers& b, bool has_dsn, bool& pwd_given) {
    pwd_given = ks.given(CONN_KEY_PWD);
    auto absent = [&](ConnKeyId id) { return !ks.given(id); };
    auto absent_or_empty = [&](ConnKeyId id) { return !ks.given(id) || ks[id].length == 0; };
    if (!has_dsn) {
        if (absent(CONN_KEY_AS))
            strcpy(b.as, "0");
        if (absent_or_empty(CONN_KEY_ASGROUP))
            strcpy(b.asgroup, "default");
        if (absent_or_empty(CONN_KEY_ASADDRESS))
            strcpy(b.asaddress, "localhost");
        if (absent_or_empty(CONN_KEY_ASPORT))
            strcpy(b.asport, "5580");
        if (absent(CONN_KEY_JCONN))
            strcpy(b.jconn, "1");
        return;
    }
    const char* dsn = b.dsn;
    if (absent(CONN_KEY_SCARD)) {
        read_entry(dsn, "SCARD", "", b.scard, 1);
        if (!is_one_of(b.scard, {"", "0", "1", "2"}))
            strcpy(b.scard, "0");
    }
    if (absent(CONN_KEY_LDAPLOGIN)) {
        read_entry(dsn, "LDAPLOGIN", "", b.ldaplogin, 1);
        if (!is_one_of(b.ldaplogin, {"", "0", "1"}))
            strcpy(b.ldaplogin, "0");
    }
    if (absent(CONN_KEY_UID))
        read_entry(dsn, "UID", "", b.uid, 127);
    if (absent(CONN_KEY_PWD))
        pwd_given = read_password(dsn, b.pwd);
    if (absent(CONN_KEY_AS)) {
        read_entry(dsn, "AS", "0", b.as, 1);
        if (!is_one_of(b.as, {"0", "1"}))
            strcpy(b.as, "0");
    }
    if (absent(CONN_KEY_PTH))
        read_entry(dsn, "PTH", "", b.pth, 387);
    if (absent(CONN_KEY_ASNAME))
        read_entry(dsn, "ASNAME", "", b.asname, 30);
    if (absent_or_empty(CONN_KEY_ASGROUP))
        read_entry(dsn, "ASGROUP", "default", b.asgroup, 30);
    if (absent_or_empty(CONN_KEY_ASADDRESS))
        read_entry(dsn, "ASADDRESS", "localhost", b.asaddress, 64);
    if (absent_or_empty(CONN_KEY_ASPORT)) {
        read_entry(dsn, "ASPORT", "5580", b.asport, 5);
        if (!port_ok(b.asport))
            strcpy(b.asport, "5580");
    }
    if (absent(CONN_KEY_ASCERTUSE)) {
        read_entry(dsn, "ASCERTUSE", "", b.ascertuse, 1);
        if (!is_one_of(b.ascertuse, {"", "0", "1"}))
            strcpy(b.ascertuse, "0");
    }
    if (absent(CONN_KEY_ASCERTPTH))
        read_entry(dsn, "ASCERTPTH", "", b.ascertpth, 387);
    if (absent(CONN_KEY_JCONN)) {
        read_entry(dsn, "JCONN", "", b.jconn, 1);
        if (strcmp(b.jconn, "0") != 0)
            strcpy(b.jconn, "1");
    }
    if (absent(CONN_KEY_UTF8)) {
        read_entry(dsn, "UTF8", "", b.utf8, 1);
        if (!is_one_of(b.utf8, {"", "0"}))
            strcpy(b.utf8, "1");
    }
    if (absent(CONN_KEY_FORCESILENT)) {
        read_entry(dsn, "FORCESILENT", "", b.forcesilent, 1);
        if (!is_one_of(b.forcesilent, {"", "0"}))
            strcpy(b.forcesilent, "1");
    }
}

bool keys_complete(const ConnBuffers& b, bool pwd_given) {
    const bool secure = is_one_of(b.scard, {"1", "2"});
    return b.uid[0] && (b.pwd[0] || pwd_given || secure) && (b.pth[0] || b.asname[0]);
}

int32_t state_if_empty(const char* value) { return value[0] ? 0 : 2; }

// Step 6: the dialog's parameters for a completion mode.
void dialog_params(DsnDialogParams& p, HandleValue handle, ConnBuffers& b, int32_t completion,
                   bool pwd_given) {
    memset(&p, 0, sizeof p);
    p.handle = handle;
    p.window = nullptr; // the caller's window, set by the connect (DsnDialogRun takes it as
                        // the owner only when it is one of the window layer's)
    p.dsn_state = p.test_state = p.save_password_state = p.silent_state = 0;
    p.secure_state = 2;
    p.directory_state = 1;
    if (completion != SQL_DRIVER_COMPLETE_REQUIRED) {
        p.user_state = p.password_state = p.app_server_state = p.path_state = p.app_name_state =
            p.group_state = p.address_state = p.port_state = p.cert_state = p.cert_path_state = 2;
    } else {
        p.user_state = state_if_empty(b.uid);
        p.password_state = b.pwd[0] || pwd_given ? 0 : 2;
        p.app_server_state = 0;
        if (strcmp(b.as, "1") == 0) {
            p.path_state = 0;
            p.app_name_state = state_if_empty(b.asname);
            p.group_state = state_if_empty(b.asgroup);
            p.address_state = state_if_empty(b.asaddress);
            p.port_state = state_if_empty(b.asport);
            p.cert_state = 0;
            p.cert_path_state = strcmp(b.ascertuse, "1") == 0 && !b.ascertpth[0] ? 2 : 0;
        } else {
            p.path_state = state_if_empty(b.pth);
        }
    }
    p.dsn = b.dsn;
    p.scard = b.scard;
    p.uid = b.uid;
    p.pwd = b.pwd;
    p.save_password = 0;
    p.as = b.as;
    p.pth = b.pth;
    p.asname = b.asname;
    p.asgroup = b.asgroup;
    p.asaddress = b.asaddress;
    p.asport = b.asport;
    p.ascertpth = b.ascertpth;
    p.ascertuse = b.ascertuse;
    p.ldaplogin = b.ldaplogin;
    p.jconn = b.jconn;
    p.utf8 = b.utf8;
    p.forcesilent = b.forcesilent;
}

// A file the connect needs (path file, certificate) opens for reading.
bool file_readable(const char* path) {
    try {
        std::string native;
        if (!path[0] || !zplat::native_path(path, native))
            return false;
        const int fd = open(native.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        close(fd);
        return true;
    } catch (...) {
        return false;
    }
}

bool final_checks(DbcRecord* dbc, ConnBuffers& b, bool has_dsn) {
    if (!b.uid[0]) {
        post_own(dbc, "ODBC_NO_UID", __LINE__);
        return false;
    }
    if (!b.pth[0] && !b.asname[0]) {
        if (has_dsn) {
            char driver[16];
            read_entry(b.dsn, "DRIVER", "", driver, 15);
            post(dbc, driver[0] ? 56 : 55, nullptr, __LINE__);
        } else {
            post(dbc, 56, nullptr, __LINE__);
        }
        return false;
    }
    if (strcmp(b.as, "1") == 0) {
        if (!port_ok(b.asport)) {
            post(dbc, 32, GetZorvaText("ODBC_ASPORT_INVALID"), __LINE__);
            return false;
        }
        if (strcmp(b.ascertuse, "1") == 0 && !file_readable(b.ascertpth)) {
            post(dbc, 32, GetZorvaText("ODBC_ASCERTPTH_INVALID"), __LINE__);
            return false;
        }
        if (!b.asname[0]) {
            post(dbc, 32, kNoAppName, __LINE__);
            return false;
        }
    } else if (!file_readable(b.pth)) {
        post(dbc, 32, GetZorvaText("ODBC_PTH_INVALID"), __LINE__);
        return false;
    }
    return true;
}

void driver_directory(char* out) {
    out[0] = 0;
    try {
        std::string path;
        const char* native = DriverModulePath();
        if (!native[0] || !zplat::windows_path(native, path))
            return;
        const size_t cut = path.find_last_of("\\/");
        if (cut == std::string::npos || cut > 387)
            return;
        memcpy(out, path.data(), cut);
        out[cut] = 0;
    } catch (...) {
        out[0] = 0;
    }
}

void point(ConnStrKeys& out, ConnKeyId id, const char* value) {
    out.key[id - 1] = {value, static_cast<int32_t>(strlen(value)), 0};
}

// Step 12: the completed string in key order.
bool build_output(DbcRecord* dbc, const KeyState& in, ConnBuffers& b, char** output) {
    ConnStrKeys out;
    for (ConnStrKey& k : out.key)
        k = {nullptr, -1, 0};
    if (!in.given(CONN_KEY_DRIVER))
        point(out, CONN_KEY_DSN, b.dsn);
    point(out, CONN_KEY_SCARD, b.scard);
    point(out, CONN_KEY_LDAPLOGIN, b.ldaplogin);
    point(out, CONN_KEY_UID, b.uid);
    point(out, CONN_KEY_PWD, b.pwd);
    point(out, CONN_KEY_PTH, b.pth);
    point(out, CONN_KEY_ASNAME, b.asname);
    point(out, CONN_KEY_ASGROUP, b.asgroup);
    point(out, CONN_KEY_ASADDRESS, b.asaddress);
    point(out, CONN_KEY_ASPORT, b.asport);
    point(out, CONN_KEY_ASCERTUSE, b.ascertuse);
    point(out, CONN_KEY_ASCERTPTH, b.ascertpth);
    point(out, CONN_KEY_AS, strcmp(b.as, "1") == 0 ? "1" : "0");
    point(out, CONN_KEY_UTF8, b.utf8);
    point(out, CONN_KEY_UTF8X3, b.utf8x3);
    for (ConnKeyId id : {CONN_KEY_DRIVER, CONN_KEY_FORCESILENT, CONN_KEY_JCONN, CONN_KEY_TPWD})
        out.key[id - 1] = in[id];
    const int32_t size = ConnStrBuild(nullptr, &out);
    char* text = static_cast<char*>(OdbcHeapAlloc(static_cast<uint64_t>(size)));
    if (!text) {
        post(dbc, 35, nullptr, __LINE__);
        return false;
    }
    ConnStrBuild(text, &out);
    *output = text;
    return true;
}

void free_secret(char* text) {
    if (text) {
        OPENSSL_cleanse(text, strlen(text));
        OdbcHeapFree(text);
    }
}

// EX_MAZOVIA of a narrow argument (UTF-8, or 1250 when `utf8` is false); null without memory.
char* narrow_to_maz(const char* text, int32_t length, bool utf8) {
    const int32_t need = utf8 ? UTF8_To_EX_MAZOVIA(nullptr, text, length)
                              : Windows_1250_To_EX_MAZOVIA(nullptr, text, length);
    char* out = static_cast<char*>(OdbcHeapAlloc(static_cast<uint64_t>(need) + 1));
    if (!out)
        return nullptr;
    if (utf8)
        UTF8_To_EX_MAZOVIA(out, text, length);
    else
        Windows_1250_To_EX_MAZOVIA(out, text, length);
    out[need] = 0;
    return out;
}

char* wide_to_maz(const uint16_t* text, int32_t units) {
    const int32_t need = UTF16_To_EX_MAZOVIA(nullptr, text, units);
    char* out = static_cast<char*>(OdbcHeapAlloc(static_cast<uint64_t>(need) + 1));
    if (!out)
        return nullptr;
    UTF16_To_EX_MAZOVIA(out, text, units);
    out[need] = 0;
    return out;
}

// The valid part of the output string (an invalid sequence is logged and ends it).
void check_output(HandleValue handle, char* text) {
    const int32_t valid = ExMazStrLen(text, nullptr);
    if (text[valid]) {
        SaveToLogFFrm(0, kSource, __LINE__, "conn(%d) %d 0x%x", static_cast<int>(handle & 0xFFFFF),
                      valid, static_cast<unsigned>(static_cast<uint8_t>(text[valid])));
        text[valid] = 0;
    }
}

SQLRETURN finish(DbcRecord* dbc) {
    const int32_t rc = DiagReturnCode(dbc);
    return rc < 0 ? SQL_ERROR : rc > 0 ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

// Whether the raw string's UTF8 key is "0": its values are then Windows-1250.
bool string_says_1250(const char* raw) {
    ConnStrKeys keys;
    ConnStrParse(&keys, raw);
    const ConnStrKey& k = keys.key[CONN_KEY_UTF8 - 1];
    return k.length == 1 && k.value[0] == '0';
}

// The shared steps of both SQLConnect forms, with the three texts in EX_MAZOVIA.
SQLRETURN connect_with(HandleValue v, DbcRecord* dbc, const char* dsn, const char* uid,
                       const char* pwd) {
    ConnStrKeys keys;
    for (ConnStrKey& k : keys.key)
        k = {nullptr, -1, 0};
    keys.key[CONN_KEY_DSN - 1] = {dsn, static_cast<int32_t>(strlen(dsn)), 0};
    if (uid && uid[0])
        keys.key[CONN_KEY_UID - 1] = {uid, static_cast<int32_t>(strlen(uid)), 0};
    if (pwd && pwd[0])
        keys.key[CONN_KEY_PWD - 1] = {pwd, static_cast<int32_t>(strlen(pwd)), 0};
    const int32_t r = ConnectDsn(v, dbc, nullptr, &keys, nullptr, SQL_DRIVER_NOPROMPT);
    if (r == 0)
        return finish(dbc);
    return r == SQL_NO_DATA ? SQL_NO_DATA : SQL_ERROR;
}

} // namespace

void ConnectSetDialog(DsnDialogFn dialog) noexcept { g_dialog = dialog; }

int32_t ParsePortNumber(const char* text, int32_t length, uint32_t* port) noexcept {
    if (!text || length < 1)
        return 0;
    uint64_t value = 0;
    for (int32_t i = 0; i < length; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return 0;
        value = value * 10 + static_cast<uint64_t>(text[i] - '0');
        if (value > 0xFFFFFFFFull)
            return 0;
    }
    if (value == 0)
        return 0;
    if (port)
        *port = static_cast<uint32_t>(value);
    return 1;
}

int32_t ConnectDsn(HandleValue handle, DbcRecord* dbc, void* window, ConnStrKeys* keys,
                   char** output, int32_t completion) noexcept {
    try {
        if (output)
            *output = nullptr;
        if (dbc->engine) {
            PostDiagByHandle(handle, 36, 0, nullptr, __LINE__, kSource);
            return -1;
        }
        ConnBuffers b{};
        const KeyState ks{keys};
        if (!check_given(dbc, ks, b))
            return -1;
        const bool has_dsn = b.dsn[0] != 0;
        bool pwd_given = false;
        complete_keys(ks, b, has_dsn, pwd_given);

        // UTF8X3: "0", "1" or empty, given or stored.
        if (ks.given(CONN_KEY_UTF8X3)) {
            const ConnStrKey& k = ks[CONN_KEY_UTF8X3];
            if (k.length > 1 || (copy_value(b.utf8x3, k), !is_one_of(b.utf8x3, {"", "0", "1"}))) {
                post(dbc, 32, GetZorvaText("ODBC_UTF8X3_INVALID"), __LINE__);
                return -1;
            }
        } else if (has_dsn) {
            read_entry(b.dsn, "UTF8X3", "", b.utf8x3, 3);
            if (!is_one_of(b.utf8x3, {"", "0", "1"})) {
                post(dbc, 32, GetZorvaText("ODBC_UTF8X3_INVALID"), __LINE__);
                return -1;
            }
        }

        if (strcmp(b.forcesilent, "1") == 0)
            completion = SQL_DRIVER_NOPROMPT;
        bool show = completion == SQL_DRIVER_PROMPT;
        if (completion == SQL_DRIVER_COMPLETE || completion == SQL_DRIVER_COMPLETE_REQUIRED)
            show = !keys_complete(b, pwd_given);
        if (show) {
            if (!window) {
                post(dbc, 81, nullptr, __LINE__);
                return -1;
            }
            DsnDialogParams params;
            dialog_params(params, handle, b, completion, pwd_given);
            params.window = window;
            const int32_t r = g_dialog ? g_dialog(&params) : DsnDialogRun(&params);
            if (r != kDsnDialogConfirmed)
                return r;
            strcpy(b.jconn, "1");
            b.utf8[0] = 0;
        }

        if (!final_checks(dbc, b, has_dsn))
            return -1;

        OdbcHeapFree(dbc->dsn);
        dbc->dsn = nullptr;
        if (has_dsn) {
            const size_t n = strlen(b.dsn) + 1;
            dbc->dsn = static_cast<char*>(OdbcHeapAlloc(n));
            if (!dbc->dsn) {
                post(dbc, 35, nullptr, __LINE__);
                return -1;
            }
            memcpy(dbc->dsn, b.dsn, n);
        }
        if (strcmp(b.utf8, "0") == 0)
            dbc->flags &= static_cast<uint16_t>(~DBC_UTF8);
        else if (strcmp(b.utf8, "1") == 0)
            dbc->flags |= DBC_UTF8;
        if (strcmp(b.utf8x3, "0") == 0)
            dbc->flags &= static_cast<uint16_t>(~DBC_UTF8X3);
        else if (strcmp(b.utf8x3, "1") == 0)
            dbc->flags |= DBC_UTF8X3;

        driver_directory(b.driver_dir);
        LoginData login{};
        if (strcmp(b.as, "1") == 0) {
            login.mode = 1;
            login.name = b.asname;
            login.group = b.asgroup;
            login.address = b.asaddress;
            ParsePortNumber(b.asport, static_cast<int32_t>(strlen(b.asport)), &login.port);
            login.cert_path = strcmp(b.ascertuse, "1") == 0 ? b.ascertpth : nullptr;
        } else {
            login.mode = 0;
            login.name = b.pth;
        }
        const bool secure = is_one_of(b.scard, {"1", "2"});
        const int32_t one_time = ks.given(CONN_KEY_TPWD) && strcmp(b.tpwd, "1") == 0 && !secure;
        const int32_t may_prompt = window && completion != SQL_DRIVER_NOPROMPT;
        EngineContext* context = nullptr;
        const int32_t opened = EngineContextOpen(
            &window, 8, b.driver_dir, handle, b.uid, secure ? "" : b.pwd, one_time,
            strcmp(b.scard, "2") == 0, strcmp(b.ldaplogin, "1") == 0,
            (dbc->flags & DBC_UTF8) != 0, &login, &context, may_prompt,
            strcmp(b.jconn, "0") != 0);
        if (opened == -1)
            return -1;
        dbc->engine = context;
        if (output && !build_output(dbc, ks, b, output)) {
            EngineContextRelease(handle, dbc->engine);
            dbc->engine = nullptr;
            return -1;
        }
        return 0;
    } catch (...) {
        PostDiagByHandle(handle, 35, 0, nullptr, __LINE__, kSource);
        return -1;
    }
}

int32_t OdbcConnectIsValid(HandleValue handle, int32_t seconds) noexcept {
    DbcRecord* dbc = lock_dbc(handle);
    if (!dbc)
        return -2;
    ClearDiags(dbc);
    int32_t result = -1;
    if (!dbc->engine) {
        post(dbc, 12, nullptr, __LINE__);
    } else {
        int32_t timed_out = 0;
        const int32_t status = EnginePingTimeout(dbc->engine, seconds, &timed_out);
        if (status == 0)
            result = 0;
        else if (timed_out)
            result = 100;
        else
            PostEngineError(handle, dbc->engine, status);
    }
    unlock(dbc);
    return result;
}

SQLRETURN SQLConnectBody(SQLHDBC handle, SQLCHAR* dsn, SQLSMALLINT dsn_length, SQLCHAR* uid,
                         SQLSMALLINT uid_length, SQLCHAR* pwd, SQLSMALLINT pwd_length) noexcept {
    const HandleValue v = value_of(handle);
    DbcRecord* dbc = lock_dbc(v);
    if (!dbc)
        return SQL_INVALID_HANDLE;
    ClearDiags(dbc);
    dbc->flags = static_cast<uint16_t>((dbc->flags & ~DBC_NOT_ANSI_APP) | DBC_UTF8);
    SQLRETURN rc = SQL_ERROR;
    const char* dsn_text = reinterpret_cast<const char*>(dsn);
    const int32_t dsn_len = OdbcUtf8TextLength(dsn_text, dsn_length);
    if (dsn_len < 1) {
        post(dbc, dsn_len == -2 ? 70 : 69, nullptr, __LINE__);
        unlock(dbc);
        return SQL_ERROR;
    }
    const char* uid_text = reinterpret_cast<const char*>(uid);
    const char* pwd_text = reinterpret_cast<const char*>(pwd);
    const int32_t uid_len = OdbcUtf8TextLength(uid_text, uid_length);
    const int32_t pwd_len = OdbcUtf8TextLength(pwd_text, pwd_length);
    char* d = narrow_to_maz(dsn_text, dsn_len, true);
    char* u = uid_len >= 1 ? narrow_to_maz(uid_text, uid_len, true) : nullptr;
    char* p = pwd_len >= 1 ? narrow_to_maz(pwd_text, pwd_len, true) : nullptr;
    if (!d || (uid_len >= 1 && !u) || (pwd_len >= 1 && !p))
        post(dbc, 35, nullptr, __LINE__);
    else
        rc = connect_with(v, dbc, d, u, p);
    OdbcHeapFree(d);
    OdbcHeapFree(u);
    free_secret(p);
    unlock(dbc);
    return rc;
}

SQLRETURN SQLConnectWBody(SQLHDBC handle, SQLWCHAR* dsn, SQLSMALLINT dsn_length, SQLWCHAR* uid,
                          SQLSMALLINT uid_length, SQLWCHAR* pwd, SQLSMALLINT pwd_length) noexcept {
    const HandleValue v = value_of(handle);
    DbcRecord* dbc = lock_dbc(v);
    if (!dbc)
        return SQL_INVALID_HANDLE;
    ClearDiags(dbc);
    SQLRETURN rc = SQL_ERROR;
    const int32_t dsn_len = OdbcWideTextLength(dsn, dsn_length);
    if (dsn_len < 1) {
        post(dbc, 69, nullptr, __LINE__);
        unlock(dbc);
        return SQL_ERROR;
    }
    const int32_t uid_len = OdbcWideTextLength(uid, uid_length);
    const int32_t pwd_len = OdbcWideTextLength(pwd, pwd_length);
    char* d = wide_to_maz(dsn, dsn_len);
    char* u = uid_len >= 1 ? wide_to_maz(uid, uid_len) : nullptr;
    char* p = pwd_len >= 1 ? wide_to_maz(pwd, pwd_len) : nullptr;
    if (!d || (uid_len >= 1 && !u) || (pwd_len >= 1 && !p))
        post(dbc, 35, nullptr, __LINE__);
    else
        rc = connect_with(v, dbc, d, u, p);
    OdbcHeapFree(d);
    OdbcHeapFree(u);
    free_secret(p);
    unlock(dbc);
    return rc;
}

namespace {

// The steps both SQLDriverConnect forms share once the input is EX_MAZOVIA; `deliver` puts the
// completed string into the caller's buffer and tells whether it was cut.
template <typename Deliver>
SQLRETURN driver_connect(HandleValue v, DbcRecord* dbc, SQLHWND window, char* input,
                         SQLUSMALLINT completion, bool want_output, Deliver deliver) {
    ConnStrKeys keys;
    ConnStrParse(&keys, input);
    char* output = nullptr;
    const int32_t r = ConnectDsn(v, dbc, window, &keys, want_output ? &output : nullptr,
                                 static_cast<int16_t>(completion));
    SQLRETURN rc;
    if (r == 0 || r == 1) {
        if (output) {
            check_output(v, output);
            if (deliver(output))
                post(dbc, 4, nullptr, __LINE__);
        }
        rc = finish(dbc);
    } else {
        rc = r == SQL_NO_DATA ? SQL_NO_DATA : SQL_ERROR;
    }
    free_secret(output);
    return rc;
}

} // namespace

SQLRETURN SQLDriverConnectBody(SQLHDBC handle, SQLHWND window, SQLCHAR* in, SQLSMALLINT in_length,
                               SQLCHAR* out, SQLSMALLINT out_size, SQLSMALLINT* out_length,
                               SQLUSMALLINT completion) noexcept {
    const HandleValue v = value_of(handle);
    DbcRecord* dbc = lock_dbc(v);
    if (!dbc)
        return SQL_INVALID_HANDLE;
    ClearDiags(dbc);
    dbc->flags = static_cast<uint16_t>((dbc->flags & ~DBC_NOT_ANSI_APP) | DBC_UTF8);
    const char* text = reinterpret_cast<const char*>(in);
    int32_t length = OdbcUtf8TextLength(text, in_length);
    bool utf8 = true;
    if (length == -2) {
        // Bytes that are not UTF-8 are taken as Windows-1250 when the string says so.
        const int32_t raw = OdbcTextLength(text, in_length);
        if (raw >= 0) {
            std::string copy(text, static_cast<size_t>(raw));
            if (string_says_1250(copy.c_str())) {
                length = raw;
                utf8 = false;
            }
            OPENSSL_cleanse(copy.data(), copy.size());
        }
    } else if (length >= 0) {
        std::string copy(text, static_cast<size_t>(length));
        utf8 = !string_says_1250(copy.c_str());
        OPENSSL_cleanse(copy.data(), copy.size());
    }
    if (length < 0) {
        post(dbc, length == -2 ? 70 : 69, nullptr, __LINE__);
        unlock(dbc);
        return SQL_ERROR;
    }
    char* input = narrow_to_maz(length ? text : "", length, utf8);
    SQLRETURN rc = SQL_ERROR;
    if (!input) {
        post(dbc, 35, nullptr, __LINE__);
    } else {
        rc = driver_connect(v, dbc, window, input, completion, out || out_length,
                            [&](const char* result) {
                                int32_t full = 0;
                                const bool cut =
                                    StringResult(result, (dbc->flags & DBC_UTF8) != 0,
                                                 reinterpret_cast<char*>(out), out_size, &full);
                                if (out_length)
                                    *out_length = static_cast<SQLSMALLINT>(full);
                                return cut;
                            });
    }
    free_secret(input);
    unlock(dbc);
    return rc;
}

SQLRETURN SQLDriverConnectWBody(SQLHDBC handle, SQLHWND window, SQLWCHAR* in,
                                SQLSMALLINT in_length, SQLWCHAR* out, SQLSMALLINT out_size,
                                SQLSMALLINT* out_length, SQLUSMALLINT completion) noexcept {
    const HandleValue v = value_of(handle);
    DbcRecord* dbc = lock_dbc(v);
    if (!dbc)
        return SQL_INVALID_HANDLE;
    ClearDiags(dbc);
    const int32_t length = OdbcWideTextLength(in, in_length);
    if (length < 0) {
        post(dbc, 69, nullptr, __LINE__);
        unlock(dbc);
        return SQL_ERROR;
    }
    static const uint16_t kEmpty[1] = {0};
    char* input = wide_to_maz(length ? in : kEmpty, length);
    SQLRETURN rc = SQL_ERROR;
    if (!input) {
        post(dbc, 35, nullptr, __LINE__);
    } else {
        rc = driver_connect(v, dbc, window, input, completion, out || out_length,
                            [&](const char* result) {
                                const TextResult r = DeliverWideText(
                                    result, reinterpret_cast<uint16_t*>(out), out ? out_size : 0);
                                if (out_length)
                                    *out_length = static_cast<SQLSMALLINT>(r.full);
                                return out && r.cut;
                            });
    }
    free_secret(input);
    unlock(dbc);
    return rc;
}

SQLRETURN SQLDisconnectBody(SQLHDBC handle) noexcept {
    const HandleValue v = value_of(handle);
    DbcRecord* dbc = lock_dbc(v);
    if (!dbc)
        return SQL_INVALID_HANDLE;
    ClearDiags(dbc);
    if (dbc->stmt_head)
        ConnFreeStatements(dbc);
    if (dbc->desc_head)
        ConnFreeDescriptors(dbc);
    SQLRETURN rc = SQL_SUCCESS;
    if (dbc->engine) {
        if (EngineContextRelease(v, dbc->engine) < 0)
            rc = SQL_ERROR;
        dbc->engine = nullptr;
    }
    unlock(dbc);
    return rc;
}

SQLRETURN SQL_API SQLConnect(SQLHDBC dbc, SQLCHAR* dsn, SQLSMALLINT dsn_length, SQLCHAR* uid,
                             SQLSMALLINT uid_length, SQLCHAR* pwd, SQLSMALLINT pwd_length) {
    return SQLConnectBody(dbc, dsn, dsn_length, uid, uid_length, pwd, pwd_length);
}

SQLRETURN SQL_API SQLConnectW(SQLHDBC dbc, SQLWCHAR* dsn, SQLSMALLINT dsn_length, SQLWCHAR* uid,
                              SQLSMALLINT uid_length, SQLWCHAR* pwd, SQLSMALLINT pwd_length) {
    return SQLConnectWBody(dbc, dsn, dsn_length, uid, uid_length, pwd, pwd_length);
}

SQLRETURN SQL_API SQLDriverConnect(SQLHDBC dbc, SQLHWND window, SQLCHAR* in,
                                   SQLSMALLINT in_length, SQLCHAR* out, SQLSMALLINT out_size,
                                   SQLSMALLINT* out_length, SQLUSMALLINT completion) {
    return SQLDriverConnectBody(dbc, window, in, in_length, out, out_size, out_length, completion);
}

SQLRETURN SQL_API SQLDriverConnectW(SQLHDBC dbc, SQLHWND window, SQLWCHAR* in,
                                    SQLSMALLINT in_length, SQLWCHAR* out, SQLSMALLINT out_size,
                                    SQLSMALLINT* out_length, SQLUSMALLINT completion) {
    return SQLDriverConnectWBody(dbc, window, in, in_length, out, out_size, out_length,
                                 completion);
}

SQLRETURN SQL_API SQLDisconnect(SQLHDBC dbc) { return SQLDisconnectBody(dbc); }
