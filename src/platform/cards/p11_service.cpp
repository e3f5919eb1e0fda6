// The smart-card service and the key provider over PKCS#11: p11-kit is loaded at run time, so
// that a machine without it runs everything but the card calls.
#include "platform/cards/cards_internal.h"
#include "platform/cards/cards_testing.h"

#include "platform/last_error.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

namespace zplat::cards {
namespace {

using ModulesLoad = CK_FUNCTION_LIST** (*)(int);
using ModulesRelease = void (*)(CK_FUNCTION_LIST**);
using ModuleLoad = CK_FUNCTION_LIST* (*)(const char*, int);
using ModuleInit = CK_RV (*)(CK_FUNCTION_LIST*);
using ModuleRelease = void (*)(CK_FUNCTION_LIST*);
using ConfigOption = char* (*)(CK_FUNCTION_LIST*, const char*);

constexpr const char* kP11KitName = "libp11-kit.so.0";
constexpr const char* kModuleSetting = "ZORVA_PKCS11_MODULE";

struct P11Kit {
    void* lib = nullptr;
    ModulesLoad modules_load = nullptr;
    ModulesRelease modules_release = nullptr;
    ModuleLoad module_load = nullptr;
    ModuleInit module_init = nullptr;
    ModuleInit module_finalize = nullptr;
    ModuleRelease module_release = nullptr;
    ConfigOption config_option = nullptr;
};
P11Kit& kit() {
    static P11Kit k;
    return k;
}

std::string& library_override() {
    static std::string name;
    return name;
}

// The p11-kit calls each service function needs.
const std::map<std::string, std::vector<const char*>>& needs() {
    static const std::map<std::string, std::vector<const char*>> table = {
        {"SCardEstablishContext",
         {"p11_kit_modules_load_and_initialize", "p11_kit_module_load", "p11_kit_module_initialize",
          "p11_kit_config_option"}},
        {"SCardGetCardTypeProviderNameW", {}},
        {"SCardReleaseContext",
         {"p11_kit_modules_finalize_and_release", "p11_kit_module_finalize",
          "p11_kit_module_release"}},
        {"SCardDisconnect", {}},
        {"SCardListReadersA", {}},
    };
    return table;
}

std::vector<std::string>& missing_functions() {
    static std::vector<std::string> v;
    return v;
}

struct Modules {
    int users = 0;
    CK_FUNCTION_LIST** many = nullptr; // from p11_kit_modules_load_and_initialize
    CK_FUNCTION_LIST* one = nullptr;   // the module of the setting
    std::vector<CK_FUNCTION_LIST*> list;
};
Modules& modules() {
    static Modules m;
    return m;
}

PinPrompt g_prompt = nullptr;
void* g_prompt_user = nullptr;

std::string trimmed(const unsigned char* p, std::size_t n) {
    std::string s(reinterpret_cast<const char*>(p), n);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0'))
        s.pop_back();
    return s;
}

void pct(std::string& out, const std::string& v) {
    static const char* hex = "0123456789ABCDEF";
    for (unsigned char c : v) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
}

// ---- handle tables ----
struct Provider {
    Token token;
    CK_SESSION_HANDLE session = 0;
    std::vector<Container> containers;
    std::size_t current = 0; // the container acquired
    bool has_container = false;
    bool silent = false;
    bool logged_in = false;
    std::size_t enum_pos = 0;
};
struct Key {
    HCRYPTPROV prov;
    DWORD spec;
};
struct Hash {
    HCRYPTPROV prov;
    ALG_ID alg;
    EVP_MD_CTX* md = nullptr;
    std::vector<unsigned char> value;
    bool finished = false;
    ~Hash() { EVP_MD_CTX_free(md); }
};

template <class T> struct Table {
    std::map<std::uintptr_t, std::unique_ptr<T>> items;
    std::uintptr_t next = 0x100;
    std::uintptr_t add(std::unique_ptr<T> p) {
        std::uintptr_t h = next++;
        items[h] = std::move(p);
        return h;
    }
    T* get(std::uintptr_t h) {
        auto it = items.find(h);
        return it == items.end() ? nullptr : it->second.get();
    }
};
Table<Provider>& providers() {
    static Table<Provider> t;
    return t;
}
Table<Key>& keys() {
    static Table<Key> t;
    return t;
}
Table<Hash>& hashes() {
    static Table<Hash> t;
    return t;
}
struct CardContext {
    bool open = true;
};
Table<CardContext>& card_contexts() {
    static Table<CardContext> t;
    return t;
}

BOOL fail(DWORD code) {
    set_last_error(code);
    return 0;
}

bool find_token_by_uri(const std::string& uri, Token& out) {
    std::vector<Token> tokens;
    if (!list_tokens(tokens))
        return false;
    for (auto& t : tokens)
        if (t.uri == uri) {
            out = t;
            return true;
        }
    set_last_error(kNteBadKeyset);
    return false;
}

bool get_attr(CK_FUNCTION_LIST* m, CK_SESSION_HANDLE s, CK_OBJECT_HANDLE o, CK_ATTRIBUTE_TYPE t,
              std::vector<unsigned char>& out) {
    CK_ATTRIBUTE a{t, nullptr, 0};
    if (m->C_GetAttributeValue(s, o, &a, 1) != CKR_OK || a.ulValueLen == CK_UNAVAILABLE_INFORMATION)
        return false;
    out.resize(a.ulValueLen);
    a.pValue = out.data();
    return m->C_GetAttributeValue(s, o, &a, 1) == CKR_OK;
}

std::vector<CK_OBJECT_HANDLE> find_objects(CK_FUNCTION_LIST* m, CK_SESSION_HANDLE s,
                                           CK_ATTRIBUTE* tmpl, CK_ULONG n) {
    std::vector<CK_OBJECT_HANDLE> found;
    if (m->C_FindObjectsInit(s, tmpl, n) != CKR_OK)
        return found;
    CK_OBJECT_HANDLE buf[32];
    CK_ULONG got = 0;
    while (m->C_FindObjects(s, buf, 32, &got) == CKR_OK && got > 0)
        found.insert(found.end(), buf, buf + got);
    m->C_FindObjectsFinal(s);
    return found;
}

bool acquire(HCRYPTPROV* prov, const std::string& container, const std::string& provider,
             DWORD flags) {
    if (!prov)
        return fail(kErrorInvalidParameter);
    *prov = 0;
    if (!modules_acquire())
        return false;
    auto p = std::make_unique<Provider>();
    bool ok = find_token_by_uri(provider, p->token) && open_session(p->token, p->session);
    if (ok && !list_containers(p->token, p->session, p->containers))
        ok = false;
    if (ok) {
        if (container.empty()) {
            // The default container: the token's first.
            if (p->containers.empty()) {
                ok = fail(kNteKeysetNotDef);
            } else {
                p->has_container = true;
            }
        } else {
            std::string id;
            auto it = std::find_if(p->containers.begin(), p->containers.end(),
                                   [&](const Container& c) { return c.uri == container; });
            if (it == p->containers.end()) {
                ok = fail(kNteBadKeyset);
            } else {
                p->current = static_cast<std::size_t>(it - p->containers.begin());
                p->has_container = true;
            }
        }
    }
    if (!ok) {
        DWORD e = last_error();
        if (p->session)
            p->token.module->C_CloseSession(p->session);
        modules_release();
        set_last_error(e);
        return false;
    }
    p->silent = (flags & kCryptSilent) != 0;
    *prov = providers().add(std::move(p));
    return true;
}

// Logs in for a key operation: with the PIN given, else on the token's own keypad, else by
// the prompt; a silent provider never prompts.
bool login(Provider& p, const char* pin) {
    CK_FUNCTION_LIST* m = p.token.module;
    CK_RV rv;
    if (pin) {
        m->C_Logout(p.session);
        rv = m->C_Login(p.session, CKU_USER, reinterpret_cast<CK_UTF8CHAR*>(const_cast<char*>(pin)),
                        std::strlen(pin));
    } else if (p.token.protected_path) {
        rv = m->C_Login(p.session, CKU_USER, nullptr, 0);
    } else {
        if (p.silent || !g_prompt)
            return fail(kScardWCancelledByUser);
        char buf[256];
        bool given = g_prompt(g_prompt_user, p.token.label.c_str(), buf, sizeof buf);
        buf[sizeof buf - 1] = 0;
        if (!given) {
            OPENSSL_cleanse(buf, sizeof buf);
            return fail(kScardWCancelledByUser);
        }
        rv = m->C_Login(p.session, CKU_USER, reinterpret_cast<CK_UTF8CHAR*>(buf), std::strlen(buf));
        OPENSSL_cleanse(buf, sizeof buf);
    }
    if (rv != CKR_OK && rv != CKR_USER_ALREADY_LOGGED_IN) {
        fail_ckr("C_Login", rv);
        return false;
    }
    p.logged_in = true;
    return true;
}

const unsigned char kMd5Prefix[] = {0x30, 0x20, 0x30, 0x0c, 0x06, 0x08, 0x2a, 0x86, 0x48,
                                    0x86, 0xf7, 0x0d, 0x02, 0x05, 0x05, 0x00, 0x04, 0x10};
const unsigned char kSha1Prefix[] = {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2b, 0x0e,
                                     0x03, 0x02, 0x1a, 0x05, 0x00, 0x04, 0x14};

} // namespace

std::recursive_mutex& service_lock() {
    static std::recursive_mutex m;
    return m;
}

// ---- errors ----
struct CkrRow {
    CK_RV rv;
    const char* name;
};
const CkrRow kCkrNames[] = {
    {CKR_OK, "CKR_OK"},
    {CKR_CANCEL, "CKR_CANCEL"},
    {CKR_HOST_MEMORY, "CKR_HOST_MEMORY"},
    {CKR_SLOT_ID_INVALID, "CKR_SLOT_ID_INVALID"},
    {CKR_GENERAL_ERROR, "CKR_GENERAL_ERROR"},
    {CKR_FUNCTION_FAILED, "CKR_FUNCTION_FAILED"},
    {CKR_ARGUMENTS_BAD, "CKR_ARGUMENTS_BAD"},
    {CKR_DEVICE_ERROR, "CKR_DEVICE_ERROR"},
    {CKR_DEVICE_MEMORY, "CKR_DEVICE_MEMORY"},
    {CKR_DEVICE_REMOVED, "CKR_DEVICE_REMOVED"},
    {CKR_FUNCTION_CANCELED, "CKR_FUNCTION_CANCELED"},
    {CKR_KEY_HANDLE_INVALID, "CKR_KEY_HANDLE_INVALID"},
    {CKR_KEY_TYPE_INCONSISTENT, "CKR_KEY_TYPE_INCONSISTENT"},
    {CKR_MECHANISM_INVALID, "CKR_MECHANISM_INVALID"},
    {CKR_OBJECT_HANDLE_INVALID, "CKR_OBJECT_HANDLE_INVALID"},
    {CKR_PIN_INCORRECT, "CKR_PIN_INCORRECT"},
    {CKR_PIN_LEN_RANGE, "CKR_PIN_LEN_RANGE"},
    {CKR_PIN_LOCKED, "CKR_PIN_LOCKED"},
    {CKR_SESSION_CLOSED, "CKR_SESSION_CLOSED"},
    {CKR_SESSION_HANDLE_INVALID, "CKR_SESSION_HANDLE_INVALID"},
    {CKR_TOKEN_NOT_PRESENT, "CKR_TOKEN_NOT_PRESENT"},
    {CKR_TOKEN_NOT_RECOGNIZED, "CKR_TOKEN_NOT_RECOGNIZED"},
    {CKR_USER_NOT_LOGGED_IN, "CKR_USER_NOT_LOGGED_IN"},
    {CKR_USER_PIN_NOT_INITIALIZED, "CKR_USER_PIN_NOT_INITIALIZED"},
    {CKR_BUFFER_TOO_SMALL, "CKR_BUFFER_TOO_SMALL"},
    {CKR_CRYPTOKI_NOT_INITIALIZED, "CKR_CRYPTOKI_NOT_INITIALIZED"},
};

// The system's codes for the PKCS#11 results that callers tell apart.
struct CkrMap {
    CK_RV rv;
    DWORD code;
};
const CkrMap kCkrMap[] = {
    {CKR_PIN_INCORRECT, kScardWWrongChv},
    {CKR_PIN_LOCKED, kScardWChvBlocked},
    {CKR_TOKEN_NOT_PRESENT, kScardWRemovedCard},
    {CKR_DEVICE_REMOVED, kScardWRemovedCard},
    {CKR_FUNCTION_CANCELED, kScardWCancelledByUser},
    {CKR_CANCEL, kScardWCancelledByUser},
};

DWORD last_error_of_ckr(unsigned long rv) {
    for (const auto& row : kCkrMap)
        if (row.rv == rv)
            return row.code;
    return static_cast<DWORD>(rv);
}

const char* ckr_name(unsigned long rv) {
    for (const auto& row : kCkrNames)
        if (row.rv == rv)
            return row.name;
    return "CKR_(unknown)";
}

void fail_ckr(const char* call, CK_RV rv) {
    DWORD code = last_error_of_ckr(rv);
    if (code == static_cast<DWORD>(rv))
        std::fprintf(stderr, "zorva cards: %s: %s (0x%lx)\n", call, ckr_name(rv),
                     static_cast<unsigned long>(rv));
    set_last_error(code);
}

bool uri_attribute(const std::string& uri, const char* name, std::string& value) {
    std::string key = std::string(name) + "=";
    std::size_t pos = uri.find(':');
    if (pos == std::string::npos)
        return false;
    ++pos;
    while (pos <= uri.size()) {
        std::size_t end = uri.find(';', pos);
        if (end == std::string::npos)
            end = uri.size();
        std::string part = uri.substr(pos, end - pos);
        if (part.compare(0, key.size(), key) == 0) {
            value.clear();
            for (std::size_t i = key.size(); i < part.size(); ++i) {
                if (part[i] == '%' && i + 2 < part.size()) {
                    value +=
                        static_cast<char>(std::strtol(part.substr(i + 1, 2).c_str(), nullptr, 16));
                    i += 2;
                } else {
                    value += part[i];
                }
            }
            return true;
        }
        pos = end + 1;
    }
    return false;
}

// ---- binding ----
void* load_card_library() {
    std::lock_guard<std::recursive_mutex> g(service_lock());
    P11Kit& k = kit();
    if (k.lib)
        return k.lib;
    const std::string& name =
        library_override().empty() ? std::string(kP11KitName) : library_override();
    void* lib = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        set_last_error(126); // ERROR_MOD_NOT_FOUND
        return nullptr;
    }
    k.lib = lib;
    k.modules_load =
        reinterpret_cast<ModulesLoad>(dlsym(lib, "p11_kit_modules_load_and_initialize"));
    k.modules_release =
        reinterpret_cast<ModulesRelease>(dlsym(lib, "p11_kit_modules_finalize_and_release"));
    k.module_load = reinterpret_cast<ModuleLoad>(dlsym(lib, "p11_kit_module_load"));
    k.module_init = reinterpret_cast<ModuleInit>(dlsym(lib, "p11_kit_module_initialize"));
    k.module_finalize = reinterpret_cast<ModuleInit>(dlsym(lib, "p11_kit_module_finalize"));
    k.module_release = reinterpret_cast<ModuleRelease>(dlsym(lib, "p11_kit_module_release"));
    k.config_option = reinterpret_cast<ConfigOption>(dlsym(lib, "p11_kit_config_option"));
    return lib;
}

bool card_function_available(void* library, const char* name) {
    std::lock_guard<std::recursive_mutex> g(service_lock());
    auto it = needs().find(name ? name : "");
    bool ok = library && it != needs().end();
    for (const auto& m : missing_functions())
        if (name && m == name)
            ok = false;
    if (ok)
        for (const char* sym : it->second)
            if (!dlsym(library, sym))
                ok = false;
    if (!ok)
        set_last_error(127); // ERROR_PROC_NOT_FOUND
    return ok;
}

void testing_set_card_library(const char* name) {
    std::lock_guard<std::recursive_mutex> g(service_lock());
    library_override() = name ? name : "";
    // Forgotten (never closed: p11-kit stays mapped) so that the next load uses the name.
    if (modules().users == 0)
        kit() = P11Kit{};
}
void testing_mark_card_function_missing(const char* name) {
    std::lock_guard<std::recursive_mutex> g(service_lock());
    if (name)
        missing_functions().push_back(name);
    else
        missing_functions().clear();
}
int testing_module_users() {
    std::lock_guard<std::recursive_mutex> g(service_lock());
    return modules().users;
}

bool modules_acquire() {
    std::lock_guard<std::recursive_mutex> g(service_lock());
    Modules& m = modules();
    if (m.users > 0) {
        ++m.users;
        return true;
    }
    P11Kit& k = kit();
    if (!load_card_library()) {
        set_last_error(kScardENoService);
        return false;
    }
    const char* path = std::getenv(kModuleSetting);
    m.list.clear();
    if (path && *path) {
        if (!k.module_load || !k.module_init)
            return fail(kScardENoService);
        CK_FUNCTION_LIST* one = k.module_load(path, 0);
        if (!one)
            return fail(kScardENoService);
        if (k.module_init(one) != CKR_OK) {
            k.module_release(one);
            return fail(kScardENoService);
        }
        m.one = one;
        m.list.push_back(one);
    } else {
        if (!k.modules_load)
            return fail(kScardENoService);
        CK_FUNCTION_LIST** many = k.modules_load(0);
        if (!many || !many[0]) {
            if (many)
                k.modules_release(many);
            return fail(kScardENoService);
        }
        m.many = many;
        for (CK_FUNCTION_LIST** p = many; *p; ++p) {
            // Trust-policy modules hold the system's anchors, not anyone's keys.
            char* opt = k.config_option ? k.config_option(*p, "trust-policy") : nullptr;
            bool policy = opt && (std::strcmp(opt, "yes") == 0 || std::strcmp(opt, "true") == 0);
            std::free(opt);
            if (!policy)
                m.list.push_back(*p);
        }
    }
    m.users = 1;
    return true;
}

void modules_release() {
    std::lock_guard<std::recursive_mutex> g(service_lock());
    Modules& m = modules();
    if (m.users <= 0 || --m.users > 0)
        return;
    P11Kit& k = kit();
    if (m.one) {
        k.module_finalize(m.one);
        k.module_release(m.one);
        m.one = nullptr;
    }
    if (m.many) {
        k.modules_release(m.many);
        m.many = nullptr;
    }
    m.list.clear();
}

bool list_tokens(std::vector<Token>& out) {
    std::lock_guard<std::recursive_mutex> g(service_lock());
    out.clear();
    for (CK_FUNCTION_LIST* mod : modules().list) {
        CK_ULONG n = 0;
        if (mod->C_GetSlotList(CK_TRUE, nullptr, &n) != CKR_OK || n == 0)
            continue;
        std::vector<CK_SLOT_ID> slots(n);
        if (mod->C_GetSlotList(CK_TRUE, slots.data(), &n) != CKR_OK)
            continue;
        slots.resize(n);
        for (CK_SLOT_ID s : slots) {
            CK_SLOT_INFO si;
            CK_TOKEN_INFO ti;
            if (mod->C_GetSlotInfo(s, &si) != CKR_OK || mod->C_GetTokenInfo(s, &ti) != CKR_OK)
                continue;
            // A spare uninitialised token (SoftHSM2 always offers one) is no card.
            if (!(ti.flags & CKF_TOKEN_INITIALIZED))
                continue;
            Token t;
            t.module = mod;
            t.slot = s;
            t.reader = trimmed(si.slotDescription, sizeof si.slotDescription);
            t.label = trimmed(ti.label, sizeof ti.label);
            t.protected_path = (ti.flags & CKF_PROTECTED_AUTHENTICATION_PATH) != 0;
            std::string uri = "pkcs11:model=";
            pct(uri, trimmed(ti.model, sizeof ti.model));
            uri += ";manufacturer=";
            pct(uri, trimmed(ti.manufacturerID, sizeof ti.manufacturerID));
            uri += ";serial=";
            pct(uri, trimmed(ti.serialNumber, sizeof ti.serialNumber));
            uri += ";token=";
            pct(uri, t.label);
            t.uri = uri;
            out.push_back(std::move(t));
        }
    }
    return true;
}

bool open_session(const Token& token, CK_SESSION_HANDLE& session) {
    CK_RV rv =
        token.module->C_OpenSession(token.slot, CKF_SERIAL_SESSION, nullptr, nullptr, &session);
    if (rv != CKR_OK) {
        fail_ckr("C_OpenSession", rv);
        return false;
    }
    return true;
}

bool list_containers(const Token& token, CK_SESSION_HANDLE s, std::vector<Container>& out) {
    out.clear();
    CK_FUNCTION_LIST* m = token.module;
    CK_OBJECT_CLASS cls = CKO_CERTIFICATE;
    CK_ATTRIBUTE t[] = {{CKA_CLASS, &cls, sizeof cls}};
    for (CK_OBJECT_HANDLE cert : find_objects(m, s, t, 1)) {
        Container c;
        if (!get_attr(m, s, cert, CKA_ID, c.id) || c.id.empty() ||
            !get_attr(m, s, cert, CKA_VALUE, c.cert_der))
            continue;
        if (std::any_of(out.begin(), out.end(), [&](const Container& o) { return o.id == c.id; }))
            continue;
        CK_OBJECT_CLASS pc = CKO_PUBLIC_KEY;
        CK_KEY_TYPE kt = CKK_RSA;
        CK_ATTRIBUTE pt[] = {{CKA_CLASS, &pc, sizeof pc},
                             {CKA_KEY_TYPE, &kt, sizeof kt},
                             {CKA_ID, c.id.data(), c.id.size()}};
        auto pubs = find_objects(m, s, pt, 3);
        if (pubs.empty())
            continue;
        c.public_key = pubs[0];
        std::vector<unsigned char> verify;
        c.kind = get_attr(m, s, pubs[0], CKA_VERIFY, verify) && !verify.empty() && verify[0]
                     ? kAtSignature
                     : kAtKeyExchange;
        std::string id(c.id.begin(), c.id.end());
        c.uri = token.uri + ";id=";
        static const char* hex = "0123456789ABCDEF";
        for (unsigned char b : c.id) {
            c.uri += '%';
            c.uri += hex[b >> 4];
            c.uri += hex[b & 15];
        }
        c.uri += ";type=private";
        out.push_back(std::move(c));
    }
    return true;
}

std::u16string utf8_to_u16(const std::string& s) {
    std::u16string out;
    for (std::size_t i = 0; i < s.size();) {
        unsigned char c = s[i];
        char32_t cp;
        int n;
        if (c < 0x80) {
            cp = c;
            n = 1;
        } else if ((c >> 5) == 6 && i + 1 < s.size()) {
            cp = ((c & 0x1F) << 6) | (s[i + 1] & 0x3F);
            n = 2;
        } else if ((c >> 4) == 14 && i + 2 < s.size()) {
            cp = ((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
            n = 3;
        } else if ((c >> 3) == 30 && i + 3 < s.size()) {
            cp = ((c & 0x07) << 18) | ((s[i + 1] & 0x3F) << 12) | ((s[i + 2] & 0x3F) << 6) |
                 (s[i + 3] & 0x3F);
            n = 4;
        } else {
            cp = 0xFFFD;
            n = 1;
        }
        i += n;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

std::string u16_to_utf8(const std::u16string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char32_t cp = s[i];
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
            s[i + 1] < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        }
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

static std::u16string u16_of(const WCHAR* w) {
    std::u16string s;
    if (w)
        while (*w)
            s += *w++;
    return s;
}

// ---- smart-card service ----
LONG SCardEstablishContext(DWORD, const void*, const void*, SCARDCONTEXT* context) {
    std::lock_guard<std::recursive_mutex> g(service_lock());
    if (!context)
        return static_cast<LONG>(kScardEInvalidParameter);
    *context = 0;
    if (!modules_acquire())
        return static_cast<LONG>(kScardENoService);
    *context = card_contexts().add(std::make_unique<CardContext>());
    return kScardSuccess;
}

LONG SCardReleaseContext(SCARDCONTEXT context) {
    std::lock_guard<std::recursive_mutex> g(service_lock());
    if (!card_contexts().items.erase(context))
        return static_cast<LONG>(kScardEInvalidHandle);
    modules_release();
    return kScardSuccess;
}

LONG card_count(SCARDCONTEXT context, DWORD* count) {
    std::lock_guard<std::recursive_mutex> g(service_lock());
    if (!card_contexts().get(context) || !count)
        return static_cast<LONG>(kScardEInvalidHandle);
    std::vector<Token> tokens;
    list_tokens(tokens);
    *count = static_cast<DWORD>(tokens.size());
    return kScardSuccess;
}

LONG card_at(SCARDCONTEXT context, DWORD index, char* reader, DWORD reader_size, WCHAR* card,
             DWORD card_size) {
    std::lock_guard<std::recursive_mutex> g(service_lock());
    if (!card_contexts().get(context) || !reader || !card)
        return static_cast<LONG>(kScardEInvalidHandle);
    std::vector<Token> tokens;
    list_tokens(tokens);
    if (index >= tokens.size())
        return static_cast<LONG>(kScardEUnknownCard);
    const std::string& r = tokens[index].reader;
    std::u16string c = utf8_to_u16(tokens[index].label);
    if (r.size() + 1 > reader_size || c.size() + 1 > card_size)
        return static_cast<LONG>(kScardEInsufficientBuffer);
    std::memcpy(reader, r.c_str(), r.size() + 1);
    std::copy(c.begin(), c.end(), card);
    card[c.size()] = 0;
    return kScardSuccess;
}

LONG SCardListReadersA(SCARDCONTEXT context, const char*, char* readers, DWORD* length) {
    std::lock_guard<std::recursive_mutex> g(service_lock());
    if (!card_contexts().get(context) || !length)
        return static_cast<LONG>(kScardEInvalidHandle);
    std::vector<Token> tokens;
    list_tokens(tokens);
    if (tokens.empty())
        return static_cast<LONG>(kScardENoReadersAvailable);
    std::string multi;
    for (const auto& t : tokens) {
        multi += t.reader;
        multi += '\0';
    }
    multi += '\0';
    DWORD room = *length;
    *length = static_cast<DWORD>(multi.size());
    if (!readers)
        return kScardSuccess;
    if (room < multi.size())
        return static_cast<LONG>(kScardEInsufficientBuffer);
    std::memcpy(readers, multi.data(), multi.size());
    return kScardSuccess;
}

LONG SCardDisconnect(SCARDHANDLE, DWORD) {
    // The selection never connects to a card, so there is nothing to let go.
    return kScardSuccess;
}

LONG SCardGetCardTypeProviderNameW(SCARDCONTEXT context, const WCHAR* card_name, DWORD provider_id,
                                   WCHAR* provider, DWORD* length) {
    std::lock_guard<std::recursive_mutex> g(service_lock());
    if (!card_contexts().get(context) || !length || !card_name)
        return static_cast<LONG>(kScardEInvalidParameter);
    if (provider_id != kScardProviderCsp)
        return static_cast<LONG>(kScardEInvalidParameter);
    std::vector<Token> tokens;
    list_tokens(tokens);
    std::string name = u16_to_utf8(u16_of(card_name));
    for (const auto& t : tokens) {
        if (t.label != name)
            continue;
        std::u16string uri = utf8_to_u16(t.uri);
        DWORD room = *length;
        *length = static_cast<DWORD>(uri.size() + 1);
        if (!provider)
            return kScardSuccess;
        if (room < uri.size() + 1)
            return static_cast<LONG>(kScardEInsufficientBuffer);
        std::copy(uri.begin(), uri.end(), provider);
        provider[uri.size()] = 0;
        return kScardSuccess;
    }
    return static_cast<LONG>(kScardEUnknownCard);
}

// ---- key provider ----
BOOL CryptAcquireContextW(HCRYPTPROV* prov, const WCHAR* container, const WCHAR* provider, DWORD,
                          DWORD flags) {
    std::lock_guard<std::recursive_mutex> g(service_lock());
    return acquire(prov, u16_to_utf8(u16_of(container)), u16_to_utf8(u16_of(provider)), flags);
}

BOOL CryptAcquireContextA(HCRYPTPROV* prov, const char* container, const char* provider, DWORD,
                          DWORD flags) {
    std::lock_guard<std::recursive_mutex> g(service_lock());
    return acquire(prov, container ? container : "", provider ? provider : "", flags);
}

BOOL CryptReleaseContext(HCRYPTPROV prov, DWORD) {
    std::lock_guard<std::recursive_mutex> g(service_lock());
    Provider* p = providers().get(prov);
    if (!p)
        return fail(kErrorInvalidParameter);
    p->token.module->C_CloseSession(p->session);
    providers().items.erase(prov);
    modules_release();
    return 1;
}

static BOOL give_text(const std::string& s, BYTE* data, DWORD* length) {
    DWORD room = *length;
    *length = static_cast<DWORD>(s.size() + 1);
    if (!data)
        return 1;
    if (room < s.size() + 1)
        return fail(kErrorMoreData);
    std::memcpy(data, s.c_str(), s.size() + 1);
    return 1;
}

BOOL CryptGetProvParam(HCRYPTPROV prov, DWORD param, BYTE* data, DWORD* length, DWORD flags) {
    std::lock_guard<std::recursive_mutex> g(service_lock());
    Provider* p = providers().get(prov);
    if (!p || !length)
        return fail(kErrorInvalidParameter);
    switch (param) {
    case kPpEnumContainers: {
        if (flags & kCryptFirst)
            p->enum_pos = 0;
        if (p->enum_pos >= p->containers.size())
            return fail(kErrorNoMoreItems);
        const std::string& name = p->containers[p->enum_pos].uri;
        if (!give_text(name, data, length))
            return 0;
        if (data)
            ++p->enum_pos;
        return 1;
    }
    case kPpContainer:
        if (!p->has_container)
            return fail(kNteBadKeyset);
        return give_text(p->containers[p->current].uri, data, length);
    case kPpName:
        return give_text(p->token.uri, data, length);
    default:
        return fail(kNteBadKeyset + 0x0C); // NTE_BAD_TYPE
    }
}

BOOL CryptSetProvParam(HCRYPTPROV prov, DWORD param, const BYTE* data, DWORD) {
    std::lock_guard<std::recursive_mutex> g(service_lock());
    Provider* p = providers().get(prov);
    if (!p || !data || param != kPpSignaturePin)
        return fail(kErrorInvalidParameter);
    return login(*p, reinterpret_cast<const char*>(data));
}

BOOL CryptGetUserKey(HCRYPTPROV prov, DWORD key_spec, HCRYPTKEY* key) {
    std::lock_guard<std::recursive_mutex> g(service_lock());
    Provider* p = providers().get(prov);
    if (!p || !key)
        return fail(kErrorInvalidParameter);
    *key = 0;
    if (!p->has_container || p->containers[p->current].kind != key_spec)
        return fail(kNteNoKey);
    *key = keys().add(std::make_unique<Key>(Key{prov, key_spec}));
    return 1;
}

BOOL CryptGetKeyParam(HCRYPTKEY key, DWORD param, BYTE* data, DWORD* length, DWORD) {
    std::lock_guard<std::recursive_mutex> g(service_lock());
    Key* k = keys().get(key);
    Provider* p = k ? providers().get(k->prov) : nullptr;
    if (!p || !length)
        return fail(kErrorInvalidParameter);
    if (param != kKpCertificate)
        return fail(kNteBadKeyset + 0x0C);
    const auto& der = p->containers[p->current].cert_der;
    if (der.empty())
        return fail(kScardENoSuchCertificate);
    DWORD room = *length;
    *length = static_cast<DWORD>(der.size());
    if (!data)
        return 1;
    if (room < der.size())
        return fail(kErrorMoreData);
    std::memcpy(data, der.data(), der.size());
    return 1;
}

BOOL CryptDestroyKey(HCRYPTKEY key) {
    std::lock_guard<std::recursive_mutex> g(service_lock());
    return keys().items.erase(key) ? 1 : fail(kErrorInvalidParameter);
}

BOOL CryptCreateHash(HCRYPTPROV prov, ALG_ID alg, HCRYPTKEY, DWORD, HCRYPTHASH* hash) {
    std::lock_guard<std::recursive_mutex> g(service_lock());
    if (!providers().get(prov) || !hash)
        return fail(kErrorInvalidParameter);
    *hash = 0;
    if (alg != kCalgMd5 && alg != kCalgSha1)
        return fail(kNteBadAlgid);
    auto h = std::make_unique<Hash>();
    h->prov = prov;
    h->alg = alg;
    h->md = EVP_MD_CTX_new();
    if (!h->md || !EVP_DigestInit_ex(h->md, alg == kCalgMd5 ? EVP_md5() : EVP_sha1(), nullptr))
        return fail(kErrorNotEnoughMemory);
    *hash = hashes().add(std::move(h));
    return 1;
}

BOOL CryptHashData(HCRYPTHASH hash, const BYTE* data, DWORD length, DWORD) {
    std::lock_guard<std::recursive_mutex> g(service_lock());
    Hash* h = hashes().get(hash);
    if (!h || (!data && length))
        return fail(kErrorInvalidParameter);
    if (h->finished)
        return fail(kNteBadHash);
    return EVP_DigestUpdate(h->md, data, length) ? 1 : fail(kNteBadHash);
}

BOOL CryptSetHashParam(HCRYPTHASH hash, DWORD param, const BYTE* data, DWORD) {
    std::lock_guard<std::recursive_mutex> g(service_lock());
    Hash* h = hashes().get(hash);
    if (!h || !data || param != kHpHashVal)
        return fail(kErrorInvalidParameter);
    std::size_t n = h->alg == kCalgMd5 ? 16 : 20;
    h->value.assign(data, data + n);
    h->finished = true;
    return 1;
}

BOOL CryptSignHashA(HCRYPTHASH hash, DWORD key_spec, const char*, DWORD, BYTE* signature,
                    DWORD* length) {
    std::lock_guard<std::recursive_mutex> g(service_lock());
    Hash* h = hashes().get(hash);
    Provider* p = h ? providers().get(h->prov) : nullptr;
    if (!p || !length)
        return fail(kErrorInvalidParameter);
    const Container& c = p->containers[p->current];
    if (c.kind != key_spec)
        return fail(kNteNoKey);
    CK_FUNCTION_LIST* m = p->token.module;
    std::vector<unsigned char> modulus;
    if (!get_attr(m, p->session, c.public_key, CKA_MODULUS, modulus) || modulus.empty())
        return fail(kNteNoKey);
    while (modulus.size() > 1 && modulus[0] == 0)
        modulus.erase(modulus.begin());
    DWORD room = *length;
    *length = static_cast<DWORD>(modulus.size());
    if (!signature)
        return 1;
    if (room < modulus.size())
        return fail(kErrorMoreData);
    if (!h->finished) {
        unsigned char md[EVP_MAX_MD_SIZE];
        unsigned n = 0;
        if (!EVP_DigestFinal_ex(h->md, md, &n))
            return fail(kNteBadHash);
        h->value.assign(md, md + n);
        h->finished = true;
    }
    if (!p->logged_in && !login(*p, nullptr))
        return 0;
    std::vector<unsigned char> info;
    if (h->alg == kCalgMd5)
        info.assign(kMd5Prefix, kMd5Prefix + sizeof kMd5Prefix);
    else
        info.assign(kSha1Prefix, kSha1Prefix + sizeof kSha1Prefix);
    info.insert(info.end(), h->value.begin(), h->value.end());
    CK_OBJECT_CLASS pc = CKO_PRIVATE_KEY;
    CK_ATTRIBUTE t[] = {{CKA_CLASS, &pc, sizeof pc},
                        {CKA_ID, const_cast<unsigned char*>(c.id.data()), c.id.size()}};
    auto priv = find_objects(m, p->session, t, 2);
    if (priv.empty())
        return fail(kNteKeysetNotDef);
    CK_MECHANISM mech{CKM_RSA_PKCS, nullptr, 0};
    CK_RV rv = m->C_SignInit(p->session, &mech, priv[0]);
    if (rv != CKR_OK) {
        fail_ckr("C_SignInit", rv);
        return 0;
    }
    CK_ULONG n = room;
    rv = m->C_Sign(p->session, info.data(), info.size(), signature, &n);
    if (rv != CKR_OK) {
        fail_ckr("C_Sign", rv);
        return 0;
    }
    // The system's service hands signatures out least significant byte first.
    std::reverse(signature, signature + n);
    *length = static_cast<DWORD>(n);
    return 1;
}

BOOL CryptDestroyHash(HCRYPTHASH hash) {
    std::lock_guard<std::recursive_mutex> g(service_lock());
    return hashes().items.erase(hash) ? 1 : fail(kErrorInvalidParameter);
}

void offer_pin_prompt(PinPrompt prompt, void* user) {
    std::lock_guard<std::recursive_mutex> g(service_lock());
    if (!g_prompt) {
        g_prompt = prompt;
        g_prompt_user = user;
    }
}

void clear_pin_prompt(PinPrompt prompt) {
    std::lock_guard<std::recursive_mutex> g(service_lock());
    if (g_prompt == prompt) {
        g_prompt = nullptr;
        g_prompt_user = nullptr;
    }
}

} // namespace zplat::cards
