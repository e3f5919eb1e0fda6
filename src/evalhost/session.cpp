// The terminal session of the evaluation host: the protocol layer, the two-step login through
// the launcher, the first start served by the message loop, the message level, the engine
// error number every reply of the host link carries, and the end of the session.
//
// No password, and no login parameter text (it carries the temporary password), is logged.
#include "evalhost/session.h"

#include "evalhost/blob_cache.h"
#include "evalhost/evaluate.h"
#include "evalhost/host_helpers.h"
#include "evalhost/message_loop.h"
#include "evalhost/session_info.h"
#include "evalhost/sync_call.h"

#include "basekit/diag_log.h"
#include "basekit/exmaz_winapi.h"
#include "basekit/heap.h"
#include "basekit/mazovia.h"
#include "basekit/winbytes.h"
#include "catalogue/msgcat.h"
#include "phrasebook/messages.h"
#include "platform/environment.h"
#include "platform/event.h"
#include "platform/named_block.h"
#include "sockhub/sockhub.h"
#include "termproto/msg_header.h"
#include "termproto/protocol.h"
#include "termproto/termproto.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

constexpr const char* kSource = "t/evalhost/session";
constexpr const char* kShmemVariable = "ZORVA_SHMEM_ID";
constexpr std::size_t kShmemNameMax = 63;
constexpr std::size_t kShmemTexts = 32; // the record's offsets count from here
constexpr int32_t kInternalError = 729;
constexpr std::size_t kParamTextMax = 500;
constexpr std::size_t kTemporaryPasswordLength = 15;
constexpr std::size_t kAppsStart = 105;
constexpr std::size_t kAppEntry = 289;
constexpr std::size_t kAppCaption = 186;
constexpr std::size_t kAppFlag = 287;
constexpr std::size_t kAppParamAt[5] = {31, 62, 93, 124, 155};
// "Brak tesktu błędu" in the suite's EX_MAZOVIA letters.
constexpr const char* kNoErrorText = "Brak tesktu b\x92\x91"
                                     "du";

enum : uint16_t { kNoMsgMask = 3105, kEvalhostDone = 3103 };

HostSession g_session;

void copy_text(char* dst, std::size_t size, const char* src) {
    const std::size_t n = src ? strnlen(src, size - 1) : 0;
    std::memcpy(dst, src ? src : "", n);
    dst[n] = '\0';
}

bool empty(const char* s) { return !s || !*s; }

int32_t link_level() { return HostTheLink()->message_level; }

bool lower_identifier(const char* s) {
    for (; s && *s; ++s)
        if (!((*s >= 'a' && *s <= 'z') || (*s >= '0' && *s <= '9') || *s == '_'))
            return false;
    return true;
}

void box(const char* acronym) {
    MessageBoxExMaz(nullptr, GetZorvaText(acronym), GetZorvaText("TA_TXT_EVALHOST_ERROR_HDR"), 0);
}

// The trailing decimal number of a text; 0 when it does not end in a digit.
int32_t trailing_number(const char* text) {
    const std::size_t n = std::strlen(text);
    std::size_t start = n;
    while (start > 0 && std::isdigit(static_cast<unsigned char>(text[start - 1])))
        --start;
    return start == n ? 0 : std::atoi(text + start);
}

// Appends a step of the login parameter text; a step that brings it to the limit is logged
// (never the text: it may carry a password) and the text cut between characters.
void append_param(std::string& text, const char* piece, int line) {
    text += piece;
    if (text.size() >= kParamTextMax) {
        SaveToLogF(0, kSource, line);
        const int32_t keep = ExMazStrLenMaxBytes(text.c_str(), kParamTextMax, nullptr);
        text.resize(keep > 0 ? static_cast<std::size_t>(keep) : 0);
    }
}

int32_t launcher_error(const char* acronym, int32_t number) {
    SetSessionError(24, GetZorvaText(acronym));
    return number;
}

// Takes the chosen application's caption, parameters and caption flag from the list of the
// first step (bounded by what the launcher sent).
void take_application(const ResultBufor& result, const char* application) {
    if (!result.data || result.data_length < 4)
        return;
    const auto* data = static_cast<const uint8_t*>(result.data);
    int32_t count;
    std::memcpy(&count, data, sizeof count);
    for (int32_t i = 0; i < count; ++i) {
        const std::size_t at = kAppsStart + static_cast<std::size_t>(i) * kAppEntry;
        if (at + kAppEntry > result.data_length)
            break;
        const char* entry = reinterpret_cast<const char*>(data + at);
        if (strnlen(entry, 31) == 31 || std::strcmp(entry, application) != 0)
            continue;
        HostSession& s = g_session;
        for (int p = 0; p < 5; ++p)
            copy_text(s.app_params[p], sizeof s.app_params[p], entry + kAppParamAt[p]);
        copy_text(s.caption, sizeof s.caption, entry + kAppCaption);
        const char flag = entry[kAppFlag];
        s.caption_shown = flag != 'H' && flag != 'h';
        return;
    }
}

// Opens the protocol layer (the boxes of InitTerminalSession on failure).
int32_t open_protocol_layer() {
    HostSession& s = g_session;
    if (s.protocol_open)
        return 0;
    if (!s.wake) {
        s.wake = new (std::nothrow) zplat::Event(false, false);
        if (!s.wake) {
            box("TA_TXT_EVALHOST_ERROR_EVENT");
            return -1;
        }
    }
    AllocTermThreadData();
    WinNetInit(nullptr, -1);
    if (InitProtocolLayer(s.wake, nullptr) != 0) {
        box("TA_TXT_EVALHOST_ERROR_PROTOCOL_LAYER");
        return -1;
    }
    if (!PinOwnModule()) {
        CloseProtocolLayer();
        delete s.wake;
        s.wake = nullptr;
        return -1;
    }
    s.protocol_open = true;
    return 0;
}

// Request 0 in application-server mode, from the record the request loop built.
int32_t open_from_record(HostOpenRecord* r) {
    const bool temporary = (r->flags & kOpenTemporaryPassword) != 0;
    const char* user = empty(r->user) ? nullptr : r->user;
    const char* password = temporary ? nullptr : r->password;
    const char* temporary_password = temporary ? r->temporary_password : nullptr;
    const char* certificate = nullptr;
    if (r->flags & kOpenCertificate)
        certificate = r->certificate ? r->certificate : "";
    // The blob cache: the request's folder, else the cache root, else none.
    char folder[HB_OPEN_PATH_SIZE] = {};
    if (r->blob_folder[0])
        copy_text(folder, sizeof folder, r->blob_folder);
    else
        GetCacheRoot(folder);
    char path_out[BLOB_CACHE_PATH_SIZE] = {};
    if (BlobCacheOpen(folder[0] ? folder : nullptr, r->address, r->group, r->application,
                      path_out) == 0) {
        r->no_blob_folder = folder[0] ? 0 : 1;
        copy_text(r->blob_folder, sizeof r->blob_folder, path_out);
        return 991;
    }
    return OpenServerSession(nullptr, r->address, r->port, r->group, r->application, user,
                             (r->flags & kOpenSecondUserForm) != 0, password, temporary_password,
                             (r->flags & kOpenSilentLogin) != 0, (r->flags & kOpenSmartCard) != 0,
                             false, (r->flags & kOpenDirectoryLogin) != 0,
                             (r->flags & kOpenUtf8) != 0, certificate);
}

int32_t op_init() { return InitTerminalSession(); }
void op_set_level(int32_t level) { SetMsgLevel(level); }
void op_reset_text() { LastErrorText(1); }
bool op_logged_in() { return g_session.logged_in; }
bool op_ready() { return g_session.ready; }
void op_report_obsolete(const char* parameter) { ReportToServer("EVALHOST_727", 0, 1, parameter); }
int32_t op_eval_text(const char* expression, char* result, int32_t size) {
    return EvalText(expression, result, size);
}

} // namespace

HostSession& TheHostSession() { return g_session; }

void ReadShmemLogin(ShmemLogin& out) {
    out = ShmemLogin{};
    try {
        const char* value = zplat::environment_value(kShmemVariable, std::strlen(kShmemVariable));
        if (!value || !*value || std::strlen(value) > kShmemNameMax)
            return;
        const std::string name = value;
        auto block = zplat::NamedBlock::open_whole(name);
        if (!block)
            return;
        const auto* p = static_cast<const uint8_t*>(block->data());
        const std::size_t size = block->size();
        if (size < kShmemTexts)
            return;
        std::memcpy(&out.port, p + 4, sizeof out.port);
        auto text_at = [&](std::size_t offset_at, char* dst, std::size_t field) {
            uint16_t offset;
            std::memcpy(&offset, p + offset_at, sizeof offset);
            const std::size_t at = kShmemTexts + offset;
            if (at >= size)
                return;
            const std::size_t limit = size - at < field - 1 ? size - at : field - 1;
            const std::size_t n = strnlen(reinterpret_cast<const char*>(p + at), limit);
            std::memcpy(dst, p + at, n);
            dst[n] = '\0';
        };
        text_at(12, out.user, 128);
        text_at(14, out.password, 128);
        text_at(16, out.address, 388);
    } catch (...) {
        out = ShmemLogin{};
    }
}

bool PinOwnModule() {
    // A program stays loaded for its whole life: its own file name is all there is to check.
    char name[776];
    return GetModuleFileNameExMaz(nullptr, name, sizeof name) != 0;
}

int32_t InitTerminalSession() { return open_protocol_layer(); }

int32_t OpenServerSession(void* owner, const char* address, int32_t port, const char* group,
                          const char* application, const char* user, bool second_form,
                          const char* password, const char* temporary_password,
                          bool no_login_dialog, bool smart_card, bool file_login,
                          bool directory_login, bool /*utf8*/, const char* certificate) {
    HostSession& s = g_session;
    s.show_login_dialog = no_login_dialog ? 0 : 1;
    ShmemLogin defaults;
    ReadShmemLogin(defaults);
    std::string the_address = defaults.address;
    int32_t the_port = defaults.port;
    std::string the_user = defaults.user;
    std::string the_password = defaults.password;
    if (application && std::strlen(application) > 30)
        return SetSessionErrorCode(5);
    if (!empty(address)) {
        if (std::strlen(address) > 387)
            return SetSessionErrorCode(11);
        the_address = address;
        the_port = port;
    }
    if (group && std::strlen(group) > 30)
        return SetSessionErrorCode(12);
    if (!empty(user)) {
        if (std::strlen(user) >= (directory_login ? 128u : 11u))
            return SetSessionErrorCode(13);
        the_user = user;
    }
    if (!empty(password)) {
        if (std::strlen(password) >= (directory_login ? 128u : 41u))
            return SetSessionErrorCode(14);
        the_password = password;
    }
    if (temporary_password && std::strlen(temporary_password) != kTemporaryPasswordLength)
        temporary_password = nullptr;
    if (owner)
        s.owner_window = owner;
    if (!s.logged_in) {
        copy_text(s.user, sizeof s.user, the_user.c_str());
        // The logic asks for the password the caller gave (the temporary one when that is all).
        copy_text(s.password, sizeof s.password,
                  !the_password.empty() ? the_password.c_str()
                                        : (temporary_password ? temporary_password : ""));
    }
    return LoginToServer(the_address.c_str(), the_port, group, application, second_form,
                         temporary_password, smart_card, file_login, directory_login, certificate);
}

int32_t LoginToServer(const char* address, int32_t port, const char* group,
                      const char* application, bool second_form, const char* temporary_password,
                      bool smart_card, bool file_login, bool directory_login,
                      const char* certificate) {
    HostSession& s = g_session;
    if (s.logged_in)
        return SetSessionErrorCode(s.ready ? 7 : 8);
    open_protocol_layer(); // its failure shows its own box; the login then fails
    if (!lower_identifier(group))
        return SetSessionErrorCode(16);
    if (!lower_identifier(application))
        return SetSessionErrorCode(17);
    copy_text(s.group, sizeof s.group, group);
    copy_text(s.application, sizeof s.application, application);

    std::string params;
    try {
        if (s.user[0] && temporary_password) {
            append_param(params, second_form ? "-u1" : "-u", __LINE__);
            append_param(params, s.user, __LINE__);
            append_param(params, " -p", __LINE__);
            append_param(params, temporary_password, __LINE__);
        } else if (second_form) {
            append_param(params, "-u1", __LINE__);
            append_param(params, s.user, __LINE__);
        }
        if (smart_card)
            append_param(params, " -qcard", __LINE__);
        if (file_login)
            append_param(params, " -qfile", __LINE__);
        if (directory_login)
            append_param(params, " -qldap", __LINE__);
    } catch (...) {
        return SetSessionErrorCode(3);
    }

    LoginRecord record;
    std::memset(&record, 0, sizeof record);
    record.values[0] = -1;
    record.values[1] = GetMsgLevel();
    record.values[2] = record.values[3] = record.values[4] = -1;
    record.b26 = 0;
    record.b27 = 1;
    record.login_mode = 0;
    copy_text(record.group, sizeof record.group, empty(group) ? "default" : group);
    copy_text(record.as_params, sizeof record.as_params, params.c_str());
    // The parameter text holds the temporary password: wipe the copy.
    std::fill(params.begin(), params.end(), '\0');

    SetLauncherData(address, port);
    if (certificate && *certificate) {
        if (SetLauncherData2(certificate, 0) != 0)
            return SetSessionErrorCode(21);
        copy_text(s.certificate, sizeof s.certificate, certificate);
    }

    ResultBufor result;
    std::memset(&result, 0, sizeof result);
    int32_t error = kInternalError;
    int32_t state = LauncherLogin(&result, &record, &error);
    if (state != 3) {
        FreeResultBufor(&result);
        std::memset(record.as_params, 0, sizeof record.as_params);
        return error;
    }
    take_application(result, s.application);
    if (!s.application[0]) {
        FreeResultBufor(&result);
        std::memset(record.as_params, 0, sizeof record.as_params);
        return SetSessionErrorCode(22);
    }
    copy_text(record.application, sizeof record.application, s.application);
    error = kInternalError;
    state = LauncherLogin(&result, &record, &error);
    std::memset(record.as_params, 0, sizeof record.as_params);
    if (state != 20) {
        std::memset(record.application, 0, sizeof record.application);
        FreeResultBufor(&result);
        return error;
    }
    copy_text(s.cluster, sizeof s.cluster, result.cluster_app_name);
    FreeResultBufor(&result);
    s.logged_in = true;
    // The logic's start: served until it reports the end of its start (or fails, or ends us).
    MessageLoop(HostMessageBuffer());
    s.ready = true;
    return 0;
}

int32_t LauncherLogin(ResultBufor* result, LoginRecord* record, int32_t* error_number) {
    FreeResultBufor(result);
    if (!MsgTRLN_LOGIN(result, record)) {
        char text[100] = {};
        const int32_t code = GetLNNetLastErrorCode(text, sizeof text);
        *error_number =
            SetSessionError(24, code != 0 ? text : GetZorvaText("TA_TXT_LNCOM_ERROR_COMM"));
        return 0;
    }
    const int32_t state = result->state;
    switch (state) {
    case 0:
    case 21: {
        // The launcher's own text, in code page 1250; the number stays as preset.
        std::string text;
        if (!result->data) {
            text = GetZorvaText("TA_TXT_LNCOM_ERROR_UNKNOWN");
        } else {
            const char* data = static_cast<const char*>(result->data);
            text.assign(data, strnlen(data, result->data_length));
            if (text.empty()) {
                text = kNoErrorText;
            } else {
                text.push_back('\0');
                WindowsToMazowia1Ex(text.data());
                text.resize(std::strlen(text.c_str()));
            }
        }
        SetSessionError(24, text.c_str());
        return 0;
    }
    case 1:
    case 3:
    case 4:
    case 20:
        return state;
    case 2:
        *error_number = SetSessionErrorCode(23);
        return state;
    case 5:
        *error_number = SetSessionErrorCode(22);
        return state;
    case 22:
        SetSessionError(24, GetZorvaText("TA_TXT_LNCOM_ERROR_LAUNCHER_BLOCKED"));
        *error_number = kInternalError;
        return 0;
    case 24: {
        const std::size_t n = strnlen(result->refusal_text, sizeof result->refusal_text);
        if (n == 0) {
            *error_number = SetSessionErrorCode(26);
        } else {
            std::string locked = GetZorvaText("TA_TXT_LNCOM_ERROR_LOCKED");
            std::string locked2 = GetZorvaText("TA_TXT_LNCOM_ERROR_LOCKED2");
            const std::string text =
                locked + "\n\n" + locked2 + "\n\n" + std::string(result->refusal_text, n);
            *error_number = SetSessionError(26, text.c_str());
        }
        return state;
    }
    case 25:
        *error_number = launcher_error("EVALHOST_757", 757);
        return 0;
    case 26:
        *error_number = launcher_error("EVALHOST_747", 747);
        return 0;
    case 27:
        *error_number = launcher_error("EVALHOST_748", 748);
        return 0;
    case 28:
        *error_number = launcher_error("EVALHOST_749", 749);
        return 0;
    case 29:
        *error_number = launcher_error("EVALHOST_755", 755);
        return 0;
    case 30:
        *error_number = launcher_error("EVALHOST_756", 756);
        return 0;
    case 31:
        *error_number = launcher_error("EVALHOST_761", 761);
        return 0;
    case 32:
        *error_number = launcher_error("EVALHOST_762", 762);
        return 0;
    case 35:
        *error_number = launcher_error("TA_TXT_LNCOM_ERROR_FILES", 766);
        return 0;
    default:
        *error_number = launcher_error("TA_TXT_LNCOM_ERROR_UNKNOWN_CODE", kInternalError);
        return 0;
    }
}

int32_t GetMsgLevel() {
    return g_session.message_level >= 0 ? g_session.message_level : link_level();
}

int32_t SetMsgLevel(int32_t level) {
    HostSession& s = g_session;
    if (level < 0 || level > 2)
        return -1;
    const int32_t mask = level == 0 ? 0 : level == 1 ? 1 : 3;
    const int32_t previous = GetMsgLevel();
    if (!s.logged_in || !s.ready) {
        s.message_level = level;
        return previous;
    }
    if (level == previous)
        return previous;
    uint8_t* m = HostMessageBuffer();
    std::memset(m, 0, 16);
    MsgHeader h{kNoMsgMask, 16, 0, 0};
    std::memcpy(m, &h, sizeof h);
    const int32_t minus_one = -1;
    std::memcpy(m + 8, &mask, sizeof mask);
    std::memcpy(m + 12, &minus_one, sizeof minus_one);
    MsgInit_NO_MSG_MASK_TYPE(m);
    MsgCheck_NO_MSG_MASK_TYPE(m, 0);
    s.message_level = level;
    const uint8_t* reply = SyncCall(m);
    if (s.connection_lost)
        return -1;
    int32_t word = 0;
    std::memcpy(&word, reply + 8, sizeof word);
    return word;
}

const char* LastErrorText(int32_t reset) {
    HostSession& s = g_session;
    if (!s.logged_in || !s.ready || s.connection_lost)
        return nullptr;
    if (reset != 0) {
        s.reset_flag = true;
        s.last_error[0] = '\0';
        return nullptr;
    }
    return s.last_error[0] ? s.last_error : nullptr;
}

int32_t LastEngineError() {
    const HostSession& s = g_session;
    if (s.connection_lost)
        return 731;
    if (!s.logged_in)
        return 722;
    if (s.ready)
        return s.last_error[0] ? trailing_number(s.last_error) : 0;
    return s.failure_text[0] ? trailing_number(s.failure_text) : 722;
}

void SendEvalHostDone() {
    uint8_t* m = HostMessageBuffer();
    MsgHeader h{kEvalhostDone, sizeof(MsgHeader), 0, 0};
    std::memcpy(m, &h, sizeof h);
    MsgInit_EVALHOST_DONE_TYPE(m);
    MsgCheck_EVALHOST_DONE_TYPE(m, 0);
    SyncCall(m);
    if (g_session.connection_lost || !g_session.protocol_open)
        return;
    void* ack = MsgBuild_ACK_RET_TYPE(0);
    if (ack) {
        HostSendReply(ack);
        Afree(ack);
    }
}

void CloseHostSession() {
    HostSession& s = g_session;
    if (s.protocol_open) {
        s.closing = true;
        evalhost::set_closing(true);
        SetSessionErrorCode(0);
        if (s.logged_in && s.ready) {
            SendEvalHostDone();
            s.ready = false;
        }
        FreeListItems();
        s.closing = false;
        evalhost::set_closing(false);
    }
    CloseProtocolSession();
}

void CloseProtocolSession() {
    HostSession& s = g_session;
    BlobCacheClose();
    if (s.protocol_open) {
        CloseProtocolLayer();
        s.protocol_open = false;
    }
}

const HostSessionOps* EvalhostSessionOps() {
    static const HostSessionOps ops = [] {
        HostSessionOps o{};
        o.open_server_session = open_from_record;
        o.init_terminal_session = op_init;
        o.close_session = CloseHostSession;
        o.last_engine_error = LastEngineError;
        o.get_msg_level = GetMsgLevel;
        o.set_msg_level = op_set_level;
        o.reset_engine_error_text = op_reset_text;
        o.logged_in = op_logged_in;
        o.session_ready = op_ready;
        o.report_obsolete = op_report_obsolete;
        o.eval_text = op_eval_text;
        o.eval_number = EvalNumber;
        o.eval_formula_text = EvalFormulaText;
        o.eval_formula_number = EvalFormulaNumber;
        o.read_blob_to_descriptor = [](const char* key, int fd, int64_t* size) -> int32_t {
            return BlobCacheReadToDescriptor(key, fd, nullptr, 0, size);
        };
        return o;
    }();
    return &ops;
}
