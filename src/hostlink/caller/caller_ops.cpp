// The caller's operations on the host link: one request exchange each.
#include "hostlink/host_link.h"

#include "basekit/diag_log.h"
#include "platform/fd_handoff.h"
#include "platform/fd_pass.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <unistd.h>

namespace {

constexpr const char* kSource = "t/evalhost/hostcall";
constexpr int32_t kInternalError = 729;
constexpr int32_t kConnectionLost = 731;
constexpr int32_t kNoSession = 722;
constexpr int32_t kBlobFolderUnusable = 991;

int32_t get32(const HostLink* link, std::size_t at) {
    int32_t v;
    std::memcpy(&v, link->view + at, sizeof v);
    return v;
}
void put32(HostLink* link, std::size_t at, int32_t v) { std::memcpy(link->view + at, &v, 4); }
double get_double(const HostLink* link, std::size_t at) {
    double v;
    std::memcpy(&v, link->view + at, sizeof v);
    return v;
}

// Text of a field (at most `size` bytes, cut where the NUL is missing).
std::size_t field_length(const HostLink* link, std::size_t at, std::size_t size) {
    return strnlen(reinterpret_cast<const char*>(link->view + at), size);
}

// Stores a text with its NUL into a zeroed field; false when it does not fit.
bool put_text(HostLink* link, std::size_t at, std::size_t size, const char* text) {
    std::memset(link->view + at, 0, size);
    if (!text)
        return true;
    const std::size_t n = std::strlen(text);
    if (n + 1 > size)
        return false;
    std::memcpy(link->view + at, text, n);
    return true;
}

int32_t exchange(HostLink* link, int32_t type) {
    put32(link, HB_REQUEST_TYPE, type);
    put32(link, HB_MSG_LEVEL, link->message_level);
    return HostLinkCall(link);
}

void take_level(HostLink* link) { link->message_level = get32(link, HB_MSG_LEVEL); }

// A link that can carry a request: 0, or the error number (a NULL link has no level for a box).
int32_t usable(HostLink* link) {
    if (!link)
        return HostLinkError(HLS_NULL_LINK, nullptr);
    if (!link->view)
        return HostLinkError(HLS_NO_BLOCK, link);
    return 0;
}

// A reply that tells of a lost connection stops the link.
bool connection_lost(HostLink* link) {
    if (get32(link, HB_ENGINE_ERROR) != kConnectionLost)
        return false;
    HostLinkStop(link);
    return true;
}

// The result text of the block into the caller's buffer, cut (in the block as well) to fit.
void copy_result(HostLink* link, std::size_t at, char* buffer, int32_t size, bool convert) {
    const std::size_t room = static_cast<std::size_t>(size);
    std::size_t n = field_length(link, at, HB_RESULT_TEXT_SIZE);
    if (n >= room) {
        n = room - 1;
        link->view[at + n] = 0;
    }
    const char* text = reinterpret_cast<const char*>(link->view + at);
    if (convert) {
        MazoviaToCp1250(buffer, size, text, static_cast<int32_t>(n));
    } else {
        std::memcpy(buffer, text, n);
        buffer[n] = '\0';
    }
}

bool valid_extension(const char* ext) {
    const std::size_t n = std::strlen(ext);
    if (n > 2)
        return false;
    for (std::size_t i = 0; i < n; ++i) {
        const char c = ext[i];
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    }
    return true;
}

// The checks of requests 8 and 9, in order: 0 or the error number.
int32_t check_formula(HostLink* link, const char* name, const char* ext, const char* parameter) {
    const int32_t n = CheckFormulaName(name, HB_FORMULA_NAME_SIZE);
    if (n <= 0 || n >= HB_FORMULA_NAME_SIZE || name[n] != '\0')
        return HostLinkError(HLS_BAD_FORMULA_NAME, link);
    if (!valid_extension(ext))
        return HostLinkError(HLS_BAD_EXTENSION, link);
    if (std::strlen(parameter) > HB_EXPRESSION_MAX)
        return HostLinkError(HLS_PARAMETER_TOO_LONG, link);
    return 0;
}

// Writes the formula fields of request 8 or 9.
void put_formula(HostLink* link, std::size_t name_at, std::size_t ext_at, std::size_t param_at,
                 const char* name, const char* ext, const char* parameter) {
    put_text(link, name_at, HB_FORMULA_NAME_SIZE, name);
    put_text(link, ext_at, HB_FORMULA_EXTENSION_SIZE, ext);
    std::memset(link->view + param_at, 0, HB_FORMULA_PARAMETER_SIZE);
    char* dst = reinterpret_cast<char*>(link->view + param_at);
    const int32_t length = static_cast<int32_t>(std::strlen(parameter));
    if (link->caller_flags & HOSTLINK_CONVERT_1250)
        Cp1250ToMazovia(dst, HB_FORMULA_PARAMETER_SIZE, parameter, length);
    else
        std::memcpy(dst, parameter, static_cast<std::size_t>(length));
}

// code page 1250 and Mazovia, letter by letter
struct LetterPair {
    unsigned char cp1250;
    unsigned char mazovia;
};
// clang-format off
constexpr LetterPair kLetters[] = {
    {0xA5, 0x8F}, {0xB9, 0x86},  // Ą ą
    {0xC6, 0x95}, {0xE6, 0x8D},  // Ć ć
    {0xCA, 0x90}, {0xEA, 0x91},  // Ę ę
    {0xA3, 0x9C}, {0xB3, 0x92},  // Ł ł
    {0xD1, 0xA5}, {0xF1, 0xA4},  // Ń ń
    {0xD3, 0xA3}, {0xF3, 0xA2},  // Ó ó
    {0x8C, 0x98}, {0x9C, 0x9E},  // Ś ś
    {0x8F, 0xA0}, {0x9F, 0xA6},  // Ź ź
    {0xAF, 0xA1}, {0xBF, 0xA7},  // Ż ż
};
// clang-format on

struct Tables {
    unsigned char to_mazovia[256];
    unsigned char to_cp1250[256];
    constexpr Tables() : to_mazovia(), to_cp1250() {
        for (int i = 0; i < 256; ++i)
            to_mazovia[i] = to_cp1250[i] = static_cast<unsigned char>(i);
        for (const auto& l : kLetters) {
            to_mazovia[l.cp1250] = l.mazovia;
            to_cp1250[l.mazovia] = l.cp1250;
        }
    }
};
constexpr Tables kTables;

int32_t convert(const unsigned char* table, char* dst, int32_t capacity, const char* src,
                int32_t length) {
    if (capacity > 0 && dst) {
        const int32_t n = length < capacity - 1 ? length : capacity - 1;
        for (int32_t i = 0; i < n; ++i)
            dst[i] = static_cast<char>(table[static_cast<unsigned char>(src[i])]);
        dst[n > 0 ? n : 0] = '\0';
    }
    return length + 1;
}

} // namespace

extern "C" {

int32_t Cp1250ToMazovia(char* dst, int32_t capacity, const char* src, int32_t length) {
    return convert(kTables.to_mazovia, dst, capacity, src, length);
}

int32_t MazoviaToCp1250(char* dst, int32_t capacity, const char* src, int32_t length) {
    return convert(kTables.to_cp1250, dst, capacity, src, length);
}

int32_t CheckFormulaName(const char* name, int32_t limit) {
    int32_t n = 0;
    for (; n < limit && name[n] != '\0'; ++n) {
        const char c = name[n];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '_'))
            return -1;
    }
    return n;
}

int32_t HostOpenSession(HostLink* link, SessionOpenParams* p, const char* folder) {
    if (!link)
        return kInternalError;
    if (link->view)
        return HostLinkError(HLS_SESSION_OPEN, link);
    const bool utf8 = (p->flags & SOP_UTF8) != 0;
    if (const int32_t rc = HostLinkStart(link, folder, p->database == nullptr, utf8))
        return HostLinkError(rc, link);
    link->caller_flags =
        (link->caller_flags & HOSTLINK_HOLDS_ENDPOINT) | (utf8 ? HOSTLINK_UTF8 : 0);
    put32(link, HB_REQUEST_TYPE, HOSTREQ_OPEN_SESSION);
    put32(link, HB_MSG_LEVEL, link->message_level);

    // Each field is tested before it is stored; a field that does not fit stops the host.
    auto refuse = [&](int32_t status) {
        HostLinkStop(link);
        return HostLinkError(status, link);
    };
    uint8_t* v = link->view;
    if (!put_text(link, HB_OPEN_DATABASE, HB_OPEN_DATABASE_SIZE, p->database))
        return refuse(HLS_DATABASE_TOO_LONG);
    v[HB_OPEN_HAS_DATABASE] = p->database ? 1 : 0;
    put32(link, HB_OPEN_MODE, p->mode);
    put32(link, HB_OPEN_PORT, p->port);
    if (!put_text(link, HB_OPEN_ADDRESS, HB_OPEN_TEXT_SIZE, p->address))
        return refuse(HLS_ADDRESS_TOO_LONG);
    put32(link, HB_OPEN_HAS_ADDRESS, p->address ? 1 : 0);
    if (!put_text(link, HB_OPEN_GROUP, HB_OPEN_TEXT_SIZE, p->group))
        return refuse(HLS_GROUP_TOO_LONG);
    put32(link, HB_OPEN_HAS_GROUP, p->group ? 1 : 0);
    if (!put_text(link, HB_OPEN_CERTIFICATE, HB_OPEN_PATH_SIZE, p->certificate))
        return refuse(HLS_CERTIFICATE_TOO_LONG);
    if (!put_text(link, HB_OPEN_BLOB_FOLDER, HB_OPEN_PATH_SIZE, p->blob_folder)) {
        HostLinkStop(link);
        HostLinkError(HLS_BLOB_FOLDER_UNUSABLE, link); // the text without a folder
        return kInternalError;
    }
    if (!put_text(link, HB_OPEN_APPLICATION, HB_OPEN_TEXT_SIZE, p->application))
        return refuse(HLS_APPLICATION_TOO_LONG);
    put32(link, HB_OPEN_HAS_APPLICATION, p->application ? 1 : 0);
    put32(link, HB_OPEN_HANDSHAKE, p->handshake);
    v[HB_OPEN_SILENT_LOGIN] = (p->flags & SOP_SILENT_LOGIN) ? 1 : 0;
    v[HB_OPEN_SMART_CARD] = (p->flags & SOP_SMART_CARD) ? 1 : 0;
    v[HB_OPEN_DIRECTORY_LOGIN] = (p->flags & SOP_DIRECTORY_LOGIN) ? 1 : 0;
    v[HB_OPEN_CERTIFICATE_LOGIN] = (p->flags & SOP_CERTIFICATE) ? 1 : 0;
    v[HB_OPEN_UTF8] = utf8 ? 1 : 0;
    if (!put_text(link, HB_OPEN_USER, HB_OPEN_TEXT_SIZE, p->user))
        return refuse(HLS_USER_TOO_LONG);
    v[HB_OPEN_USER_KIND] = !p->user ? 0 : (p->flags & SOP_SECOND_USER_FORM) ? 2 : 1;
    if (!put_text(link, HB_OPEN_PASSWORD, HB_OPEN_TEXT_SIZE, p->password))
        return refuse(HLS_PASSWORD_TOO_LONG);
    put32(link, HB_OPEN_PASSWORD_KIND,
          !p->password                          ? 0
          : (p->flags & SOP_TEMPORARY_PASSWORD) ? 2
                                                : 1);
    std::memset(v + HB_OPEN_CALLER_DATA, 0, HB_OPEN_CALLER_DATA_SIZE);
    const int32_t data_length = p->caller_data ? p->caller_data_length : 0;
    if (data_length < 0 || data_length > HB_OPEN_CALLER_DATA_SIZE)
        return refuse(HLS_PARAMETER_TOO_LONG);
    if (data_length > 0)
        std::memcpy(v + HB_OPEN_CALLER_DATA, p->caller_data, static_cast<std::size_t>(data_length));
    put32(link, HB_OPEN_CALLER_DATA_LENGTH, data_length);

    const int32_t rc = HostLinkCall(link);
    if (rc == HLS_HOST_ENDED) {
        const int32_t code = get32(link, HB_EXIT_CODE);
        HostLinkStop(link);
        return code != 0 ? code : kNoSession;
    }
    if (rc != HLS_OK)
        return HostLinkError(rc, link); // 24 and 27 keep the host: the caller stops it
    // The host holds the objects now: their names can go.
    HostLinkRemoveNames(link);
    const int32_t result = get32(link, HB_OPEN_RESULT);
    if (result != 0) {
        if (result == kBlobFolderUnusable)
            p->no_blob_folder = get32(link, HB_OPEN_NO_BLOB_FOLDER);
        HostLinkStop(link);
        return result;
    }
    const int32_t engine = get32(link, HB_ENGINE_ERROR);
    if (engine == 720 || engine == 721 || engine == 722) {
        HostLinkStop(link);
        return engine;
    }
    take_level(link);
    if (get32(link, HB_OPEN_HANDSHAKE) == p->handshake + 1)
        link->caller_flags |= HOSTLINK_CONVERT_1250;
    return 0;
}

void HostLinkStop(HostLink* link) {
    if (!link || !link->view)
        return;
    if (exchange(link, HOSTREQ_CLOSE_SESSION) == HLS_OK)
        take_level(link);
    const uint32_t pid = link->peer_pid;
    HostLinkReleaseObjects(link);
    link->thread_id = 0;
    link->peer_pid = pid;
    if (link->caller_flags & HOSTLINK_HOLDS_ENDPOINT) {
        link->caller_flags &= ~HOSTLINK_HOLDS_ENDPOINT;
        zplat::fd_pass_release();
    }
}

int32_t HostEvalText(HostLink* link, char* buffer, int32_t size, const char* expression,
                     int32_t call_number) {
    if (const int32_t e = usable(link))
        return e;
    if (!buffer || size < 1) {
        SaveToLogFFrm(0, kSource, __LINE__, "result buffer of %d bytes", static_cast<int>(size));
        return kInternalError;
    }
    if (expression && std::strlen(expression) > HB_EXPRESSION_MAX) {
        buffer[0] = '\0';
        return HostLinkError(HLS_EXPRESSION_TOO_LONG, link);
    }
    put32(link, HB_EVAL_CALL_NUMBER, call_number);
    put_text(link, HB_EVAL_TEXT, HB_EXPRESSION_MAX + 1, expression);
    // Only now: a caller may hand the request in the buffer that receives the answer.
    buffer[0] = '\0';
    if (const int32_t rc = exchange(link, HOSTREQ_EVAL_TEXT))
        return HostLinkError(rc, link);
    if (connection_lost(link))
        return HostLinkError(HLS_CONNECTION_LOST, link);
    copy_result(link, HB_EVAL_RESULT, buffer, size, false);
    take_level(link);
    return 0;
}

int32_t HostEvalNumber(HostLink* link, double* result, const char* expression,
                       int32_t call_number) {
    *result = 0.0;
    if (const int32_t e = usable(link))
        return e;
    if (expression && std::strlen(expression) > HB_EXPRESSION_MAX)
        return HostLinkError(HLS_EXPRESSION_TOO_LONG, link);
    put32(link, HB_EVAL_CALL_NUMBER, call_number);
    put_text(link, HB_EVAL_TEXT, HB_EXPRESSION_MAX + 1, expression);
    if (const int32_t rc = exchange(link, HOSTREQ_EVAL_NUMBER))
        return HostLinkError(rc, link);
    if (connection_lost(link))
        return HostLinkError(HLS_CONNECTION_LOST, link);
    *result = get_double(link, HB_EVAL_RESULT);
    take_level(link);
    return 0;
}

int32_t HostEvalFormulaText(HostLink* link, char* buffer, int32_t size, const char* name,
                            const char* extension, const char* parameter) {
    name = name ? name : "";
    extension = extension ? extension : "";
    parameter = parameter ? parameter : "";
    if (buffer && size >= 1)
        buffer[0] = '\0';
    if (const int32_t e = check_formula(link, name, extension, parameter))
        return e;
    if (const int32_t e = usable(link))
        return e;
    if (!buffer || size < 1) {
        SaveToLogFFrm(0, kSource, __LINE__, "result buffer of %d bytes", static_cast<int>(size));
        return kInternalError;
    }
    put_formula(link, HB_FTEXT_NAME, HB_FTEXT_EXTENSION, HB_FTEXT_PARAMETER, name, extension,
                parameter);
    if (const int32_t rc = exchange(link, HOSTREQ_FORMULA_TEXT))
        return HostLinkError(rc, link);
    if (connection_lost(link))
        return HostLinkError(HLS_CONNECTION_LOST, link);
    copy_result(link, HB_FTEXT_PARAMETER, buffer, size,
                (link->caller_flags & HOSTLINK_CONVERT_1250) != 0);
    take_level(link);
    return get32(link, HB_FTEXT_RESULT_CODE);
}

int32_t HostEvalFormulaNumber(HostLink* link, double* result, const char* name,
                              const char* extension, const char* parameter) {
    *result = 0.0;
    name = name ? name : "";
    extension = extension ? extension : "";
    parameter = parameter ? parameter : "";
    if (const int32_t e = check_formula(link, name, extension, parameter))
        return e;
    if (const int32_t e = usable(link))
        return e;
    put_formula(link, HB_FNUM_NAME, HB_FNUM_EXTENSION, HB_FNUM_PARAMETER, name, extension,
                parameter);
    if (const int32_t rc = exchange(link, HOSTREQ_FORMULA_NUMBER))
        return HostLinkError(rc, link);
    if (connection_lost(link))
        return HostLinkError(HLS_CONNECTION_LOST, link);
    *result = get_double(link, HB_FNUM_RESULT);
    take_level(link);
    return 0;
}

int32_t HostGetCapabilities(HostLink* link, int32_t* unknown, int32_t* capabilities) {
    *unknown = 0;
    *capabilities = 0;
    if (const int32_t e = usable(link))
        return e;
    // The host writes nothing but the capability word: old words must not read as its answer.
    put32(link, HB_LINK_STATUS, HLS_OK);
    put32(link, HB_ENGINE_ERROR, 0);
    if (const int32_t rc = exchange(link, HOSTREQ_GET_CAPABILITIES))
        return HostLinkError(rc, link);
    if (connection_lost(link))
        return HostLinkError(HLS_CONNECTION_LOST, link);
    if (get32(link, HB_LINK_STATUS) == HLS_UNKNOWN_REQUEST)
        *unknown = 1;
    else
        *capabilities = get32(link, HB_CAPABILITIES);
    return 0;
}

int32_t HostGetMsgLevel(const HostLink* link) {
    return link ? link->message_level : kInternalError;
}

int32_t HostSetMsgLevel(HostLink* link, int32_t level) {
    if (!link)
        return kInternalError;
    const int32_t previous = link->message_level;
    if (level < 0 || level > 2) {
        HostLinkError(HLS_BAD_MSG_LEVEL, link);
        return previous;
    }
    if (level == previous)
        return previous;
    link->message_level = level;
    if (link->view) {
        if (const int32_t rc = exchange(link, HOSTREQ_SET_MSG_LEVEL))
            HostLinkError(rc, link);
    }
    return previous;
}

int32_t HostLastStatus(HostLink* link) {
    if (!link || !link->view)
        return kNoSession;
    pollfd p{static_cast<int>(reinterpret_cast<intptr_t>(link->peer_process)), POLLIN, 0};
    int n;
    while ((n = poll(&p, 1, 0)) < 0 && errno == EINTR) {
    }
    if (n < 0 || (p.revents & POLLNVAL))
        return HostLinkError(HLS_PROCESS_TEST_FAILED, link);
    if (n > 0) {
        const int32_t code = get32(link, HB_EXIT_CODE);
        return code != 0 ? code : kNoSession;
    }
    if (const int32_t status = get32(link, HB_LINK_STATUS))
        return HostLinkError(status, link);
    return get32(link, HB_ENGINE_ERROR);
}

int32_t HostReadBlob(HostLink* link, int32_t file, const char* key, int32_t* size_high,
                     int32_t* size_low) {
    *size_high = 0;
    *size_low = 0;
    if (!key || std::strlen(key) > HB_BLOB_KEY_MAX) {
        SaveToLogFFrm(0, kSource, __LINE__, "blob key %s", key ? "too long" : "missing");
        return HostLinkError(HLS_BAD_BLOB_KEY, link);
    }
    if (const int32_t e = usable(link))
        return e;
    put32(link, HB_BLOB_FILE, file);
    put32(link, HB_BLOB_KEY_LENGTH, static_cast<int32_t>(std::strlen(key)));
    put_text(link, HB_BLOB_KEY, HB_BLOB_KEY_MAX + 1, key);
    if (const int32_t rc = exchange(link, HOSTREQ_READ_BLOB))
        return HostLinkError(rc, link);
    *size_high = get32(link, HB_BLOB_SIZE_HIGH);
    *size_low = get32(link, HB_BLOB_SIZE_LOW);
    take_level(link);
    return 0;
}

int32_t HostCreateTempFile(HostLink* link, int* handle) {
    *handle = -1;
    if (usable(link))
        return -1;
    if (const int32_t rc = exchange(link, HOSTREQ_CREATE_TEMP_FILE)) {
        HostLinkError(rc, link);
        return -1;
    }
    take_level(link);
    const int32_t file = get32(link, HB_TEMP_FILE);
    if (file < 0)
        return -1;
    const int fd = zplat::take_handed_fd(static_cast<pid_t>(link->peer_pid),
                                         static_cast<intptr_t>(get32(link, HB_TEMP_HANDLE)));
    if (fd < 0) {
        SaveToLogFFrm(0, kSource, __LINE__, "host file %d not taken over (errno %d)",
                      static_cast<int>(file), errno);
        put32(link, HB_CLOSE_FILE, file);
        exchange(link, HOSTREQ_CLOSE_TEMP_FILE);
        return -1;
    }
    *handle = fd;
    return file;
}

int32_t HostCloseTempFile(HostLink* link, int32_t* file, int* handle) {
    if (*handle >= 0) {
        close(*handle);
        *handle = -1;
    }
    if (*file == -1)
        return 0;
    if (usable(link))
        return -1;
    put32(link, HB_CLOSE_FILE, *file);
    *file = -1;
    if (const int32_t rc = exchange(link, HOSTREQ_CLOSE_TEMP_FILE)) {
        HostLinkError(rc, link);
        return -1;
    }
    take_level(link);
    return 0;
}

int32_t HostReadTempFile(int handle, void* buffer, int32_t count) {
    const ssize_t n = read(handle, buffer, count > 0 ? static_cast<std::size_t>(count) : 0);
    if (n < 0) {
        SaveToLogFFrm(1, kSource, __LINE__, "read of the host's file failed (errno %d)", errno);
        return -1;
    }
    return static_cast<int32_t>(n);
}

int32_t HostCallObsolete4(HostLink* link, int32_t* error) {
    int32_t e = usable(link);
    if (!e)
        if (const int32_t rc = exchange(link, HOSTREQ_OBSOLETE_4))
            e = HostLinkError(rc, link);
    if (error)
        *error = e;
    if (e)
        return 0;
    take_level(link);
    return get32(link, HB_OBSOLETE4_RESULT);
}

int32_t HostCallObsolete5(HostLink* link, int32_t value, int32_t* error) {
    int32_t e = usable(link);
    if (!e) {
        put32(link, HB_OBSOLETE_ARG, value);
        if (const int32_t rc = exchange(link, HOSTREQ_OBSOLETE_5))
            e = HostLinkError(rc, link);
    }
    if (error)
        *error = e;
    if (e)
        return 0;
    take_level(link);
    return get32(link, HB_OBSOLETE_RESULT);
}

double HostCallObsolete6(HostLink* link, int32_t value, int32_t* error) {
    int32_t e = usable(link);
    if (!e) {
        put32(link, HB_OBSOLETE_ARG, value);
        if (const int32_t rc = exchange(link, HOSTREQ_OBSOLETE_6))
            e = HostLinkError(rc, link);
    }
    if (error)
        *error = e;
    if (e)
        return 0.0;
    take_level(link);
    return get_double(link, HB_OBSOLETE_RESULT);
}

int32_t HostCallObsolete7(HostLink* link, int32_t* error, char* buffer, int32_t size,
                          int32_t value) {
    if (buffer && size > 0)
        buffer[0] = '\0';
    int32_t e = usable(link);
    if (!e) {
        put32(link, HB_OBSOLETE_ARG, value);
        if (const int32_t rc = exchange(link, HOSTREQ_OBSOLETE_7))
            e = HostLinkError(rc, link);
    }
    if (error)
        *error = e;
    if (e)
        return 0;
    take_level(link);
    if (buffer && size > 1) {
        const char* text = reinterpret_cast<const char*>(link->view + HB_OBSOLETE7_TEXT);
        const int32_t n = static_cast<int32_t>(strnlen(text, HB_RESULT_TEXT_SIZE));
        if (link->caller_flags & HOSTLINK_CONVERT_1250) {
            MazoviaToCp1250(buffer, size, text, n);
        } else {
            const int32_t m = n < size - 1 ? n : size - 1;
            std::memcpy(buffer, text, static_cast<std::size_t>(m));
            buffer[m] = '\0';
        }
    }
    return get32(link, HB_OBSOLETE_RESULT);
}

} // extern "C"
