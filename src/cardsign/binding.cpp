// The run-time binding of the card layer, the parent window and the reports of cardsign.
//
// "winscard" is the card service's own library (p11-kit), loaded when first needed, so that
// cardsign loads where it is missing and only card operations fail.  The dialogs' libraries
// ("scarddlg", "cryptui", "comctl32") are the window layer, already linked, and "advapi32" and
// "crypt32" the platform's stand-in: they bind without loading anything.
#include "cardsign/binding_internal.h"
#include "cardsign/binding_testing.h"

#include "basekit/diag_log.h"
#include "basekit/heap.h"
#include "basekit/mazovia.h"
#include "basekit/unicode.h"
#include "phrasebook/messages.h"
#include "phrasebook/zorva_param.h"
#include "platform/last_error.h"
#include "platform/message_box.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace cardsign {
namespace {

constexpr const char* kModule = "cardsign/binding";

struct Library {
    const char* name;
    std::vector<const char*> functions;
    void* handle = nullptr;
};

std::vector<Library>& libraries() {
    static std::vector<Library> libs = {
        {"winscard",
         {"SCardEstablishContext", "SCardGetCardTypeProviderNameW", "SCardReleaseContext",
          "SCardDisconnect", "SCardListReadersA"}},
        {"scarddlg", {"SCardUIDlgSelectCardW"}},
        {"advapi32", {}},
        {"crypt32", {}},
        {"cryptui", {"CryptUIDlgSelectCertificateFromStore"}},
        {"comctl32", {"InitCommonControlsEx"}},
    };
    return libs;
}

std::vector<std::string>& missing() {
    static std::vector<std::string> m;
    return m;
}
bool is_missing(const char* name) {
    for (const auto& m : missing())
        if (m == name)
            return true;
    return false;
}

Bound g_bound{};
HWND g_parent = nullptr;

void* select_certificate_stub(const void*) {
    // Bound for completeness; nothing calls the system's own certificate picker.
    return nullptr;
}

// A library's handle; the window layer and the platform stand in without loading.
void* load(const Library& lib) {
    if (is_missing(lib.name)) {
        zplat::set_last_error(126);
        return nullptr;
    }
    if (std::strcmp(lib.name, "winscard") == 0)
        return cs::load_card_library();
    return module_handle();
}

void* lookup(const Library& lib, const char* fn) {
    if (is_missing(fn)) {
        zplat::set_last_error(127);
        return nullptr;
    }
    std::string f = fn;
    if (std::strcmp(lib.name, "winscard") == 0) {
        if (!cs::card_function_available(lib.handle, fn))
            return nullptr;
        if (f == "SCardEstablishContext")
            return reinterpret_cast<void*>(&cs::SCardEstablishContext);
        if (f == "SCardGetCardTypeProviderNameW")
            return reinterpret_cast<void*>(&cs::SCardGetCardTypeProviderNameW);
        if (f == "SCardReleaseContext")
            return reinterpret_cast<void*>(&cs::SCardReleaseContext);
        if (f == "SCardDisconnect")
            return reinterpret_cast<void*>(&cs::SCardDisconnect);
        if (f == "SCardListReadersA")
            return reinterpret_cast<void*>(&cs::SCardListReadersA);
    }
    if (f == "SCardUIDlgSelectCardW")
        return reinterpret_cast<void*>(&select_card_dialog);
    if (f == "CryptUIDlgSelectCertificateFromStore")
        return reinterpret_cast<void*>(&select_certificate_stub);
    if (f == "InitCommonControlsEx")
        return reinterpret_cast<void*>(&zui_init_common_controls_ex);
    zplat::set_last_error(127);
    return nullptr;
}

void store(const char* fn, void* p) {
    std::string f = fn;
    if (f == "SCardEstablishContext")
        g_bound.establish = reinterpret_cast<decltype(g_bound.establish)>(p);
    else if (f == "SCardGetCardTypeProviderNameW")
        g_bound.get_provider_name = reinterpret_cast<decltype(g_bound.get_provider_name)>(p);
    else if (f == "SCardReleaseContext")
        g_bound.release = reinterpret_cast<decltype(g_bound.release)>(p);
    else if (f == "SCardDisconnect")
        g_bound.disconnect = reinterpret_cast<decltype(g_bound.disconnect)>(p);
    else if (f == "SCardListReadersA")
        g_bound.list_readers = reinterpret_cast<decltype(g_bound.list_readers)>(p);
    else if (f == "SCardUIDlgSelectCardW")
        g_bound.select_card = reinterpret_cast<decltype(g_bound.select_card)>(p);
    else if (f == "CryptUIDlgSelectCertificateFromStore")
        g_bound.select_certificate = reinterpret_cast<decltype(g_bound.select_certificate)>(p);
    else if (f == "InitCommonControlsEx")
        g_bound.init_common_controls = reinterpret_cast<decltype(g_bound.init_common_controls)>(p);
}

std::string call_text(const char* call, const char* name) {
    return std::string(call) + "(\"" + name + "\")";
}

} // namespace

const Bound& bound() { return g_bound; }

int bind(const Handler& h) {
    for (auto& lib : libraries()) {
        if (lib.handle)
            continue;
        lib.handle = load(lib);
        if (!lib.handle) {
            failed_call(h, kModule, call_text("LoadLibrary", lib.name).c_str(), __LINE__);
            return -1;
        }
        for (const char* fn : lib.functions) {
            void* p = lookup(lib, fn);
            if (!p) {
                // Released, so that the next operation tries the library again.
                lib.handle = nullptr;
                failed_call(h, kModule, call_text("GetProcAddress", fn).c_str(), __LINE__);
                return -1;
            }
            store(fn, p);
        }
    }
    return 0;
}

HWND parent_window() { return g_parent; }
void set_parent_window(HWND w) { g_parent = w; }

int report(const Handler& h, const char* param, const char* acr) {
    if (!param)
        param = "";
    if (h.func)
        return h.func(h.user, param, acr);
    int count = GetZorvaParamCnt(acr);
    char* text = count == 0   ? AllocZorvaParamTextEx(acr, 1)
                 : count == 1 ? AllocZorvaParamTextEx(acr, 1, param)
                              : AllocZorvaParamTextEx("DIAL_11_916", 1, acr);
    const char* shown = text ? text : GetZorvaText("TA_TXT_LN_ERROR_NO_MEMORY");
    char copy[kBoxTextMax + 1];
    int n = cut_whole(shown, copy);
    Afree(text);
    SaveToLog(0, "%s", copy);
    char utf8[256 * 3 + 1];
    int consumed = 0;
    int u = AD_EX_MAZOVIA_To_UTF8(utf8, static_cast<int>(sizeof utf8) - 1, copy, n, &consumed);
    utf8[u < 0 ? 0 : u] = 0;
    zplat::MessageBoxRequest box;
    box.owner = zui_is_window(g_parent) ? g_parent : nullptr;
    box.text = utf8;
    box.caption = "B\xc5\x82\xc4\x85"
                  "d";
    box.type = MB_ICONERROR;
    zplat::show_message_box(box);
    return 0;
}

int cut_whole(const char* text, char* out) {
    int chars = 0;
    int n = ExMazStrLenMaxBytes(text, kBoxTextMax, &chars);
    if (n < 0)
        n = 0;
    std::memcpy(out, text, static_cast<std::size_t>(n));
    out[n] = 0;
    return n;
}

int failed_call(const Handler& h, const char* module, const char* call, int line) {
    std::uint32_t err = zplat::last_error();
    const char* acr = call && (std::strncmp(call, "LoadLibrary", 11) == 0 ||
                               std::strncmp(call, "GetProcAddress", 14) == 0)
                          ? "DIAL_923"
                          : "DIAL_7_916";
    if (err == cs::kScardWRemovedCard)
        return report(h, GetZorvaText("TA_TXT_SMARDCARD_REMOVED"), acr);
    if (err == cs::kScardWChvBlocked)
        return report(h, GetZorvaText("TA_TXT_SMARDCARD_LOCKED"), acr);
    char param[512];
    std::snprintf(param, sizeof param, "%s:%d, %s, 0x%x", module, line, call ? call : "<<NULL>>",
                  err);
    return report(h, param, acr);
}

// The smart-card statuses' names, as the system's smart-card interface gives them.
namespace {
const char* const kStatusLow[] = {
    "SCARD_F_INTERNAL_ERROR",    "SCARD_E_CANCELLED",           "SCARD_E_INVALID_HANDLE",
    "SCARD_E_INVALID_PARAMETER", "SCARD_E_INVALID_TARGET",      "SCARD_E_NO_MEMORY",
    "SCARD_F_WAITED_TOO_LONG",   "SCARD_E_INSUFFICIENT_BUFFER", "SCARD_E_UNKNOWN_READER",
    "SCARD_E_TIMEOUT",           "SCARD_E_SHARING_VIOLATION",   "SCARD_E_NO_SMARTCARD",
    "SCARD_E_UNKNOWN_CARD",      "SCARD_E_CANT_DISPOSE",        "SCARD_E_PROTO_MISMATCH",
    "SCARD_E_NOT_READY",         "SCARD_E_INVALID_VALUE",       "SCARD_E_SYSTEM_CANCELLED",
    "SCARD_F_COMM_ERROR",        "SCARD_F_UNKNOWN_ERROR",       "SCARD_E_INVALID_ATR",
    "SCARD_E_NOT_TRANSACTED",    "SCARD_E_READER_UNAVAILABLE",  "SCARD_P_SHUTDOWN",
    "SCARD_E_PCI_TOO_SMALL",     "SCARD_E_READER_UNSUPPORTED",  "SCARD_E_DUPLICATE_READER",
    "SCARD_E_CARD_UNSUPPORTED",  "SCARD_E_NO_SERVICE",          "SCARD_E_SERVICE_STOPPED",
}; // 0x80100001 to 0x8010001E
const char* const kStatusWarn[] = {
    "SCARD_W_UNSUPPORTED_CARD", "SCARD_W_UNRESPONSIVE_CARD", "SCARD_W_UNPOWERED_CARD",
    "SCARD_W_RESET_CARD",       "SCARD_W_REMOVED_CARD",
}; // 0x80100065 to 0x80100069
} // namespace

const char* scard_status_name(std::uint32_t s) {
    if (s == 0)
        return "SCARD_S_SUCCESS";
    if (s >= 0x80100001u && s <= 0x8010001Eu)
        return kStatusLow[s - 0x80100001u];
    if (s >= 0x80100065u && s <= 0x80100069u)
        return kStatusWarn[s - 0x80100065u];
    return nullptr;
}

int scard_status(const Handler& h, const char* module, const char* function, std::uint32_t s,
                 int line) {
    if (s == cs::kScardENoService)
        return report(h, "", "DIAL_4_916");
    if (s == cs::kScardENoReadersAvailable)
        return report(h, "", "DIAL_5_916");
    if (s == cs::kScardWWrongChv)
        return report(h, "", "DIAL_6_916");
    char name[16];
    const char* n = scard_status_name(s);
    if (!n) {
        std::snprintf(name, sizeof name, "0x%x", s);
        n = name;
    }
    char param[512];
    std::snprintf(param, sizeof param, "%s:%d, %s, %s", module, line,
                  function ? function : "<<NULL>>", n);
    return report(h, param, "DIAL_7_916");
}

int out_of_memory(const Handler& h, int place) {
    char param[16];
    std::snprintf(param, sizeof param, "%d", place);
    return report(h, param, "DIAL_8_916");
}

void certkit_bridge(void* user, const char* module, int line, const char* text, int code) {
    const Handler none{nullptr, nullptr};
    const Handler& h = user ? *static_cast<const Handler*>(user) : none;
    char param[256];
    if (code == CL_ERR_NOT_VALID)
        std::snprintf(param, sizeof param, "%.120s", text ? text : "");
    else
        std::snprintf(param, sizeof param, "libcertkit.so\n%.20s:%d - %.120s", module ? module : "",
                      line, text ? text : "");
    report(h, param, "DIAL_916");
}

CLCntx* new_context(const Handler* h) {
    CLCntx* ctx = nullptr;
    if (CLAllocCntx(const_cast<Handler*>(h), &certkit_bridge, &ctx) != CL_OK) {
        out_of_memory(*h, __LINE__);
        return nullptr;
    }
    return ctx;
}

void testing_mark_library_missing(const char* library) { missing().push_back(library); }
void testing_mark_function_missing(const char* function) { missing().push_back(function); }
void testing_reset_binding() {
    missing().clear();
    for (auto& lib : libraries())
        lib.handle = nullptr;
    g_bound = Bound{};
}
bool testing_library_bound(const char* library) {
    for (auto& lib : libraries())
        if (std::strcmp(lib.name, library) == 0)
            return lib.handle != nullptr;
    return false;
}

} // namespace cardsign

extern "C" ZORVA_API void LibLoad(void* window) noexcept {
    cardsign::set_parent_window(static_cast<HWND>(window));
}
