// The request loop of the host and the execution of one request from the block.
//
// The block is the caller's memory: every text is read no further than its own field (a
// missing NUL ends it there), and only file numbers the host itself made are used.
#include "evalhost/host_main.h"

#include "basekit/diag_log.h"
#include "platform/named_event.h"

#include <cstring>
#include <string>

namespace {

constexpr const char* kSource = "t/evalhost/hostmain";

HostLink g_link{};
HostExecutors g_exec{};
HostInstallFunc g_install = HostInstallExecutors;
HostOpenFunc g_open = HostExecOpenSession;

int32_t get32(const uint8_t* view, std::size_t at) {
    int32_t v;
    std::memcpy(&v, view + at, sizeof v);
    return v;
}
void put32(uint8_t* view, std::size_t at, int32_t v) { std::memcpy(view + at, &v, sizeof v); }
void put_double(uint8_t* view, std::size_t at, double v) { std::memcpy(view + at, &v, sizeof v); }

// The text of a field of `size` bytes, cut where a NUL is missing.
std::string field_text(const uint8_t* view, std::size_t at, std::size_t size) {
    const char* p = reinterpret_cast<const char*>(view + at);
    return std::string(p, strnlen(p, size));
}

bool signal_reply(HostLink* link) {
    auto* reply = static_cast<zplat::NamedEvent*>(link->reply_event);
    return reply && reply->set();
}

// EngineError and MsgLevel after a request, as far as the table has them.
void write_error_and_level(HostLink* link) {
    if (g_exec.last_engine_error)
        put32(link->view, HB_ENGINE_ERROR, g_exec.last_engine_error());
    if (g_exec.get_msg_level) {
        link->message_level = g_exec.get_msg_level();
        put32(link->view, HB_MSG_LEVEL, link->message_level);
    }
}

void finish_known(HostLink* link) {
    put32(link->view, HB_LINK_STATUS, HLS_OK);
    write_error_and_level(link);
}

// The texts of the session-open record, held for the call.
struct OpenTexts {
    std::string password, application, user, database, group, address, certificate;
};

void build_open_record(const uint8_t* v, HostOpenRecord& r, OpenTexts& t) {
    r = HostOpenRecord{};
    const int32_t password_kind = get32(v, HB_OPEN_PASSWORD_KIND);
    const uint8_t user_kind = v[HB_OPEN_USER_KIND];
    if (password_kind != 0) {
        t.password = field_text(v, HB_OPEN_PASSWORD, HB_OPEN_TEXT_SIZE);
        if (password_kind == 2)
            r.temporary_password = t.password.c_str();
        else
            r.password = t.password.c_str();
    }
    if (get32(v, HB_OPEN_HAS_APPLICATION) != 0) {
        t.application = field_text(v, HB_OPEN_APPLICATION, HB_OPEN_TEXT_SIZE);
        r.application = t.application.c_str();
    }
    if (user_kind != 0) {
        t.user = field_text(v, HB_OPEN_USER, HB_OPEN_TEXT_SIZE);
        r.user = t.user.c_str();
    }
    if (v[HB_OPEN_HAS_DATABASE] != 0) {
        t.database = field_text(v, HB_OPEN_DATABASE, HB_OPEN_DATABASE_SIZE);
        r.database = t.database.c_str();
    }
    if (get32(v, HB_OPEN_HAS_GROUP) != 0) {
        t.group = field_text(v, HB_OPEN_GROUP, HB_OPEN_TEXT_SIZE);
        r.group = t.group.c_str();
    }
    if (get32(v, HB_OPEN_HAS_ADDRESS) != 0) {
        t.address = field_text(v, HB_OPEN_ADDRESS, HB_OPEN_TEXT_SIZE);
        r.address = t.address.c_str();
    }
    if (v[HB_OPEN_BLOB_FOLDER] != 0) {
        const std::string folder = field_text(v, HB_OPEN_BLOB_FOLDER, HB_OPEN_PATH_SIZE - 1);
        std::memcpy(r.blob_folder, folder.c_str(), folder.size() + 1);
    }
    if (v[HB_OPEN_CERTIFICATE] != 0) {
        t.certificate = field_text(v, HB_OPEN_CERTIFICATE, HB_OPEN_PATH_SIZE);
        r.certificate = t.certificate.c_str();
    }
    if (password_kind == 2)
        r.flags |= kOpenTemporaryPassword;
    if (user_kind == 2)
        r.flags |= kOpenSecondUserForm;
    if (v[HB_OPEN_SILENT_LOGIN])
        r.flags |= kOpenSilentLogin;
    if (v[HB_OPEN_SMART_CARD])
        r.flags |= kOpenSmartCard;
    if (v[HB_OPEN_CERTIFICATE_LOGIN])
        r.flags |= kOpenCertificate;
    if (v[HB_OPEN_UTF8])
        r.flags |= kOpenUtf8;
    if (v[HB_OPEN_DIRECTORY_LOGIN])
        r.flags |= kOpenDirectoryLogin;
    r.handshake = get32(v, HB_OPEN_HANDSHAKE);
    r.mode = get32(v, HB_OPEN_MODE);
    r.port = get32(v, HB_OPEN_PORT);
    const int32_t length = get32(v, HB_OPEN_CALLER_DATA_LENGTH);
    if (length > 0) {
        r.caller_data_length =
            length > HB_OPEN_CALLER_DATA_SIZE ? HB_OPEN_CALLER_DATA_SIZE : length;
        std::memcpy(r.caller_data, v + HB_OPEN_CALLER_DATA, HB_OPEN_CALLER_DATA_SIZE);
    }
}

void serve_open_session(HostLink* link) {
    uint8_t* v = link->view;
    HostOpenRecord record;
    OpenTexts texts;
    build_open_record(v, record, texts);
    const int32_t result = g_open(&record);
    put32(v, HB_OPEN_RESULT, result);
    put32(v, HB_OPEN_HANDSHAKE, record.handshake + 1);
    if (result == 991) {
        put32(v, HB_OPEN_NO_BLOB_FOLDER, record.no_blob_folder);
        std::memset(v + HB_OPEN_BLOB_FOLDER, 0, HB_OPEN_PATH_SIZE);
        const std::size_t length = strnlen(record.blob_folder, sizeof record.blob_folder);
        const std::size_t shown =
            length < HB_OPEN_SHOWN_FOLDER_BYTES ? length : HB_OPEN_SHOWN_FOLDER_BYTES;
        std::memcpy(v + HB_OPEN_BLOB_FOLDER, record.blob_folder, shown);
        std::memcpy(v + HB_OPEN_BLOB_FOLDER_MORE, length > shown ? "..." : "",
                    length > shown ? 4 : 1);
    }
    put32(v, HB_ENGINE_ERROR, HostLastEngineError());
    write_error_and_level(link);
    if (result == 991)
        HostLinkError(HLS_BLOB_FOLDER_UNUSABLE, link);
    put32(v, HB_LINK_STATUS, HLS_OK);
}

void serve_temp_file(HostLink* link) {
    uint8_t* v = link->view;
    char path[HB_OPEN_PATH_SIZE] = {};
    int32_t length = 0;
    intptr_t handle = 0;
    const int32_t file = CreateHostTempFile(path, &length, link->peer_process, &handle);
    put32(v, HB_TEMP_FILE, file);
    int32_t word = 0;
    if (file >= 0) {
        if (handle == static_cast<int32_t>(handle)) {
            word = static_cast<int32_t>(handle);
        } else {
            // The number waits unused in the caller's endpoint until the caller ends.
            SaveToLogFFrm(0, kSource, __LINE__, "handle %lld does not fit 32 bits",
                          static_cast<long long>(handle));
        }
    }
    put32(v, HB_TEMP_HANDLE, word);
    put32(v, HB_TEMP_PATH_LENGTH, length);
    std::memset(v + HB_TEMP_PATH, 0, HB_OPEN_PATH_SIZE);
    std::memcpy(v + HB_TEMP_PATH, path, strnlen(path, sizeof path));
    write_error_and_level(link);
}

} // namespace

HostLink* HostTheLink() { return &g_link; }
HostExecutors* HostTheExecutors() { return &g_exec; }

void HostSetRequest0Hooks(HostInstallFunc install, HostOpenFunc open) {
    g_install = install ? install : HostInstallExecutors;
    g_open = open ? open : HostExecOpenSession;
}

int32_t HostServeRequest(HostLink* link) {
    if (!link || !link->view)
        return HLS_NULL_LINK;
    uint8_t* v = link->view;
    const int32_t type = get32(v, HB_REQUEST_TYPE);
    if (type == HOSTREQ_OPEN_SESSION) {
        const int32_t rc = g_install(static_cast<uint8_t>(get32(v, HB_OPEN_MODE) & 0xFF));
        if (rc != 0) {
            put32(v, HB_LINK_STATUS, HLS_OK);
            put32(v, HB_ENGINE_ERROR, rc);
            put32(v, HB_OPEN_RESULT, rc); // the open is refused as well
            // The host ends right after the reply: a caller that sees the end first still
            // learns why.
            SetHostExitCode(link, rc);
            signal_reply(link);
            return HLS_HOST_ENDED;
        }
    }
    // The caller's level for this request.
    const int32_t wanted = get32(v, HB_MSG_LEVEL);
    if (g_exec.get_msg_level) {
        link->message_level = g_exec.get_msg_level();
        if (wanted != link->message_level && g_exec.set_msg_level) {
            g_exec.set_msg_level(wanted);
            link->message_level = g_exec.get_msg_level();
        }
    } else if (type != HOSTREQ_GET_CAPABILITIES && wanted >= 0 && wanted <= 2) {
        // No session yet: the host's boxes follow the caller's level.
        link->message_level = wanted;
    }

    const bool table = g_exec.filled;
    switch (type) {
    case HOSTREQ_OPEN_SESSION:
        serve_open_session(link);
        break;
    case HOSTREQ_CLOSE_SESSION:
        write_error_and_level(link);
        if (!signal_reply(link))
            return HLS_EVENT_NOT_SET;
        if (g_exec.close_session)
            g_exec.close_session();
        put32(v, HB_LINK_STATUS, HLS_OK);
        return HLS_HOST_ENDED;
    case HOSTREQ_EVAL_TEXT:
        if (!g_exec.eval_text) {
            put32(v, HB_LINK_STATUS, HLS_UNKNOWN_REQUEST);
            break;
        } else {
            char result[HB_RESULT_TEXT_SIZE] = {};
            const std::string expression =
                field_text(v, HB_EVAL_TEXT, HOST_BLOCK_SIZE - HB_EVAL_TEXT);
            g_exec.eval_text(expression.c_str(), result, HB_RESULT_TEXT_SIZE);
            std::memcpy(v + HB_EVAL_RESULT, result, HB_RESULT_TEXT_SIZE);
            finish_known(link);
        }
        break;
    case HOSTREQ_EVAL_NUMBER:
        if (!g_exec.eval_number) {
            put32(v, HB_LINK_STATUS, HLS_UNKNOWN_REQUEST);
        } else {
            const std::string expression =
                field_text(v, HB_EVAL_TEXT, HOST_BLOCK_SIZE - HB_EVAL_TEXT);
            const double result = g_exec.eval_number(expression.c_str());
            put32(v, HB_LINK_STATUS, HLS_OK);
            put_double(v, HB_EVAL_RESULT, result);
            write_error_and_level(link);
        }
        break;
    case HOSTREQ_OBSOLETE_4:
    case HOSTREQ_OBSOLETE_5:
    case HOSTREQ_OBSOLETE_6:
    case HOSTREQ_OBSOLETE_7:
        if (!table) {
            put32(v, HB_LINK_STATUS, HLS_UNKNOWN_REQUEST);
            break;
        }
        if (type == HOSTREQ_OBSOLETE_4) {
            put32(v, HB_OBSOLETE4_RESULT, g_exec.obsolete4());
        } else if (type == HOSTREQ_OBSOLETE_5) {
            put32(v, HB_OBSOLETE_RESULT, g_exec.obsolete5(get32(v, HB_OBSOLETE_ARG)));
        } else if (type == HOSTREQ_OBSOLETE_6) {
            put_double(v, HB_OBSOLETE_RESULT, g_exec.obsolete6(get32(v, HB_OBSOLETE_ARG)));
        } else {
            char text[HB_RESULT_TEXT_SIZE] = {};
            const int32_t r =
                g_exec.obsolete7(get32(v, HB_OBSOLETE_ARG), text, HB_RESULT_TEXT_SIZE);
            put32(v, HB_OBSOLETE_RESULT, r != 0 ? 1 : 0);
            std::memcpy(v + HB_OBSOLETE7_TEXT, text, HB_RESULT_TEXT_SIZE);
        }
        finish_known(link);
        break;
    case HOSTREQ_FORMULA_TEXT:
        if (!g_exec.eval_formula_text) {
            put32(v, HB_LINK_STATUS, HLS_UNKNOWN_REQUEST);
        } else {
            char result[HB_RESULT_TEXT_SIZE] = {};
            const std::string name = field_text(v, HB_FTEXT_NAME, HB_FORMULA_NAME_SIZE);
            const std::string ext = field_text(v, HB_FTEXT_EXTENSION, HB_FORMULA_EXTENSION_SIZE);
            const std::string parameter =
                field_text(v, HB_FTEXT_PARAMETER, HB_FORMULA_PARAMETER_SIZE);
            const int32_t code = g_exec.eval_formula_text(result, HB_RESULT_TEXT_SIZE, name.c_str(),
                                                          ext.c_str(), parameter.c_str());
            put32(v, HB_FTEXT_RESULT_CODE, code);
            std::memcpy(v + HB_FTEXT_PARAMETER, result, HB_RESULT_TEXT_SIZE);
            finish_known(link);
            put32(v, HB_ENGINE_ERROR, code);
        }
        break;
    case HOSTREQ_FORMULA_NUMBER:
        if (!g_exec.eval_formula_number) {
            put32(v, HB_LINK_STATUS, HLS_UNKNOWN_REQUEST);
        } else {
            const std::string name = field_text(v, HB_FNUM_NAME, HB_FORMULA_NAME_SIZE);
            const std::string ext = field_text(v, HB_FNUM_EXTENSION, HB_FORMULA_EXTENSION_SIZE);
            const std::string parameter =
                field_text(v, HB_FNUM_PARAMETER, HOST_BLOCK_SIZE - HB_FNUM_PARAMETER);
            put_double(v, HB_FNUM_RESULT,
                       g_exec.eval_formula_number(name.c_str(), ext.c_str(), parameter.c_str()));
            finish_known(link);
        }
        break;
    case HOSTREQ_GET_CAPABILITIES:
        put32(v, HB_CAPABILITIES, HOST_CAPABILITIES);
        break;
    case HOSTREQ_SET_MSG_LEVEL:
        // The level was applied above; the reply carries the engine error like every other,
        // so a level change that found the connection lost reports it.
        if (g_exec.last_engine_error)
            put32(v, HB_ENGINE_ERROR, g_exec.last_engine_error());
        put32(v, HB_LINK_STATUS, HLS_OK);
        break;
    case HOSTREQ_READ_BLOB:
        if (!table || !g_exec.read_blob) {
            put32(v, HB_LINK_STATUS, HLS_UNKNOWN_REQUEST);
        } else {
            const std::string key = field_text(v, HB_BLOB_KEY, HB_BLOB_KEY_MAX + 1);
            int64_t size = 0;
            const int32_t status = g_exec.read_blob(key.c_str(), get32(v, HB_BLOB_FILE), &size);
            put32(v, HB_BLOB_STATUS, status);
            put32(v, HB_BLOB_SIZE_HIGH, static_cast<int32_t>(static_cast<uint64_t>(size) >> 32));
            put32(v, HB_BLOB_SIZE_LOW, static_cast<int32_t>(static_cast<uint64_t>(size)));
            finish_known(link);
        }
        break;
    case HOSTREQ_CREATE_TEMP_FILE:
        serve_temp_file(link);
        break;
    case HOSTREQ_CLOSE_TEMP_FILE:
        CloseHostTempFile(get32(v, HB_CLOSE_FILE));
        write_error_and_level(link);
        break;
    default:
        put32(v, HB_LINK_STATUS, HLS_UNKNOWN_REQUEST);
        break;
    }
    return signal_reply(link) ? HLS_OK : HLS_EVENT_NOT_SET;
}

int32_t HostMain(HostLink* link, const char* argument) {
    int32_t status = HostLinkAttach(link, argument);
    while (status == HLS_OK && link->view) {
        status = HostWaitRequest(link);
        if (status != HLS_OK)
            break;
        status = HostServeRequest(link);
    }
    return HostLinkError(status, link) != 0 ? -1 : 0;
}
