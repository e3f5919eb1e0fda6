// Posting, ordering, summarising and clearing diagnostic records; the state table.
#include "sqlgate/diagnostics.h"

#include "basekit/diag_log.h"
#include "basekit/mazovia.h"
#include "phrasebook/messages.h"
#include "sqlgate/driver_frame.h"
#include "sqlgate/installer_link.h"

#include <string.h>

const DiagRecord DiagOutOfMemoryRecord = {nullptr, 35, 0, nullptr, 0, 0};

namespace {

constexpr const char kPrefix[] = "[Kestrovane ERP][ODBC ZorvaBASE Driver]";
constexpr int kMessageMax = 511;

// State: SQLSTATE and message key, row by row.
constexpr DiagStateRow kDiagStateTable[kDiagStateCount] = {
    /*  0 */ {"00000", "ODBC_NO_ERROR"},
    /*  1 */ {"01000", "ODBC_COMPILE_WARN"},
    /*  2 */ {"01000", "ODBC_COMPILE_WARN"},
    /*  3 */ {"01000", "ODBC_UTF8_DISABLED"},
    /*  4 */ {"01004", "ODBC_TEXT_CUT_RIGHT"},
    /*  5 */ {"01M01", "ODBC_NO_FILE"},
    /*  6 */ {"01S01", "ODBC_ERR_IN_ROW"},
    /*  7 */ {"01S02", "ODBC_PARAM_VALUE_CHANGE"},
    /*  8 */ {"01S07", "ODBC_FRACTION_CUT"},
    /*  9 */ {"01902", "ODBC_TABLE_NOT_FOUND"},
    /* 10 */ {"01922", "ODBC_COLUMN_NOT_FOUND"},
    /* 11 */ {"08S01", ""},
    /* 12 */ {"08003", "EVALHOST_722"},
    /* 13 */ {"22001", "ODBC_TEXT_CUT_RIGHT"},
    /* 14 */ {"22002", "ODBC_NO_PIONTER"},
    /* 15 */ {"22003", "ODBC_NUMBER_OUT_OF_RANGE"},
    /* 16 */ {"22007", "ODBC_BAD_DATE_OR_TIME_FORMAT"},
    /* 17 */ {"22012", "ODBC_DIVISION_BY_ZERO"},
    /* 18 */ {"22018", "ODBC_BAD_CONVERSION"},
    /* 19 */ {"24000", "ODBC_IMPROPER_STATE_OF_CURSOR"},
    /* 20 */ {"24000", "ODBC_NO_CURSOR"},
    /* 21 */ {"28000", "ODBC_BAD_USERNAME_OR_PASSWORD"},
    /* 22 */ {"42000", "ODBC_ACCESS_DENIED"},
    /* 23 */ {"42000", "ODBC_ONE_QUERY_ONLY"},
    /* 24 */ {"42000", "ODBC_FIELDS_AMBIGUITY"},
    /* 25 */ {"42S02", "ODBC_TABLE_NOT_FOUND"},
    /* 26 */ {"42S22", "ODBC_COLUMN_NOT_FOUND"},
    /* 27 */ {"07002", "ODBC_UNPROPER_COUNT_FIELD"},
    /* 28 */ {"07006", "ODBC_UNNACCEPTABLE_TYPE_CONVERSION"},
    /* 29 */ {"07009", "ODBC_BAD_DESCRIPTOR_INDEX"},
    /* 30 */ {"07009", "ODBC_BAD_DESCRIPTOR_NAME"},
    /* 31 */ {"07S01", "ODBC_NO_PARAM_DEFAULT_VALUE"},
    /* 32 */ {"08001", "ODBC_NO_CLIENT_OR_ACCESS_DENIED"},
    /* 33 */ {"08006", "ACC_349"},
    /* 34 */ {"08548", "ACC_338"},
    /* 35 */ {"HY001", "ODBC_MEM_ALLOC_ERR"},
    /* 36 */ {"HY000", "ODBC_INTERNAL_ERR"},
    /* 37 */ {"HY000", "ODBC_QUERY_TOO_LONG"},
    /* 38 */ {"HY000", "ODBC_PARAMS_TOO_LONG"},
    /* 39 */ {"HY000", "ODBC_TOO_MANY_QUERY_PARAMS"},
    /* 40 */ {"HY000", "ODBC_TOO_MANY_FORMULA_PARAMS"},
    /* 41 */ {"HY000", "ODBC_MORE_INFO_IN_LOG_FILE"},
    /* 42 */ {"HY000", "ODBC_FILE_OPEN_ERR"},
    /* 43 */ {"HY000", "ODBC_NO_PROC"},
    /* 44 */ {"HY000", "ODBC_PROC_COMPILE_ERR"},
    /* 45 */ {"HY000", "ODBC_PROC_NAME_ERR"},
    /* 46 */ {"HY000", "EVALHOST_768"},
    /* 47 */ {"HY000", "EVALHOST_768"},
    /* 48 */ {"HY000", "ODBC_CURSOR_FORWARD_ONLY"},
    /* 49 */ {"HY000", "ODBC_TMPFILECREATE_ERROR"},
    /* 50 */ {"HY000", "ODBC_TMPFILENOSCAPE_ERROR"},
    /* 51 */ {"HY000", "ODBC_TMPFILEOPER_ERROR"},
    /* 52 */ {"HY000", "ODBC_BLOB_WRITE_ERROR"},
    /* 53 */ {"HY000", "ODBC_BLOB_READ_ERROR"},
    /* 54 */ {"HY000", "ODBC_EMPTY_TEXT"},
    /* 55 */ {"HY000", "ODBC_NO_DSN"},
    /* 56 */ {"HY000", "ODBC_NO_PTH_OR_ASNAME"},
    /* 57 */ {"HY007", "ODBC_MATCHING_INSTR_NOT_PREPARED"},
    /* 58 */ {"HY008", "ODBC_COMMAND_BREAK"},
    /* 59 */ {"HY009", "ODBC_BAD_EMPTY_POINTER_USING"},
    /* 60 */ {"HY010", "ODBC_FUNCTION_SEQUENCE_ERR"},
    /* 61 */ {"HY010", "ODBC_ALREADY_READ_ERR"},
    /* 62 */ {"HY010", "ODBC_RESULT_SET_CLOSED_ERR"},
    /* 63 */ {"HY010", "ODBC_CONNECTION_CLOSED_ERR"},
    /* 64 */ {"HY010", "ODBC_STREAM_CLOSED_ERR"},
    /* 65 */ {"HY010", "ODBC_STMT_CLOSED_ERR"},
    /* 66 */ {"HY016", "ODBC_ROW_DESCRIPTOR_MODIFIING_DENIED"},
    /* 67 */ {"HY017", "ODBC_ALLOC_DESCRIPTOR_BAD_USE"},
    /* 68 */ {"HY024", "ODBC_BAD_ARG_VALUE"},
    /* 69 */ {"HY090", "ODBC_UNPROPER_TEXT_OR_BUF_LEN"},
    /* 70 */ {"HY090", "ODBC_INVALID_UTF_8"},
    /* 71 */ {"HY091", "ODBC_UNPROPER_ROW_ID"},
    /* 72 */ {"HY092", "ODBC_UNKNOWN_OPTION"},
    /* 73 */ {"HY104", "ODBC_BAD_PRECISION"},
    /* 74 */ {"HY105", "ODBC_BAD_PARAM_TYPE"},
    /* 75 */ {"HY105", "ODBC_BAD_PARAM_NOT_OUTPUT"},
    /* 76 */ {"HYC00", "ODBC_FUNC_NOT_IMPLEMENTED"},
    /* 77 */ {"HYC00", "ODBC_TAB_OF_PARAMS_NOT_IMPLEMENTED"},
    /* 78 */ {"HYC00", "ODBC_CAST_NOT_IMPLEMENTED"},
    /* 79 */ {"HYC00", "ODBC_HYC00_TYPE_FORWARD_ONLY"},
    /* 80 */ {"HYC00", "ODBC_HYC00_CONCUR_READ_ONLY"},
    /* 81 */ {"IM008", "ODBC_NO_WIN_HANDLE"},
    /* 82 */ {"HY000", "ODBC_BAD_ATTR_VALUE"},
    /* 83 */ {"HY000", "ODBC_BAD_FUNC"},
    /* 84 */ {"HY000", "ODBC_BAD_WIN_HANDLE"},
};

// A state of 85 or more: a key that names no text, so its message is the missing-text mark.
constexpr DiagStateRow kFallbackRow = {"HY000", "err_desc"};

// Installer errors of the states that the installer pseudo handle takes.
constexpr uint32_t kInstallerInvalidHwnd = 3;
constexpr uint32_t kInstallerInvalidRequestType = 5;
constexpr uint32_t kInstallerInvalidKeywordValue = 8;

HandleHeader* header_of(void* record) { return static_cast<HandleHeader*>(record); }

} // namespace

const DiagStateRow* DiagStateEntry(uint32_t state) noexcept {
    if (state < kDiagStateCount)
        return &kDiagStateTable[state];
    SaveToLogFFrm(0, "err_desc", __LINE__, "%u", state);
    return &kFallbackRow;
}

int DiagStateClass(uint32_t state) noexcept {
    const char* s = state < kDiagStateCount ? kDiagStateTable[state].sqlstate : "HY000";
    if (s[0] == '0' && s[1] == '1')
        return 0;
    if (s[0] == '0' && s[1] == '2')
        return 1;
    return 2;
}

int DiagStatePrecedence(uint32_t state) noexcept { return state == 6 ? 3 : DiagStateClass(state); }

void PostDiag(void* record, int32_t state, int32_t native, const char* message, int32_t row,
              int32_t column, int32_t line, const char* file) noexcept {
    if (state == 1)
        return;
    if (state == 36)
        SaveToLog(0, "General Error %s, linia %d, msg '%s'\n", file ? file : "", line,
                  message ? message : "<NULL>");
    HandleHeader* h = header_of(record);
    const size_t text = message ? strlen(message) + 1 : 0;
    auto* d = static_cast<DiagRecord*>(OdbcHeapAlloc(sizeof(DiagRecord) + text));
    if (!d) {
        h->diag_flags |= DIAG_POST_FAILED | DIAG_HAS_ERROR | DIAG_HAS_NONWARNING;
        return;
    }
    const uint32_t s = static_cast<uint32_t>(state);
    h->diag_flags |=
        DiagStateClass(s) == 0 ? DIAG_HAS_WARNING : DIAG_HAS_ERROR | DIAG_HAS_NONWARNING;
    d->state = state;
    d->native = native;
    d->row = row;
    d->column = column;
    d->message = nullptr;
    if (message) {
        char* copy = reinterpret_cast<char*>(d + 1);
        memcpy(copy, message, text);
        d->message = copy;
    }
    // Rows ascending; within a row precedence descending; posting order within both.
    const int precedence = DiagStatePrecedence(s);
    DiagRecord** at = &h->diags;
    while (*at && ((*at)->row < row ||
                   ((*at)->row == row && DiagStatePrecedence((*at)->state) >= precedence)))
        at = &(*at)->next;
    d->next = *at;
    *at = d;
}

void PostDiagByHandle(HandleValue handle, int32_t state, int32_t native, const char* message,
                      int32_t line, const char* file) noexcept {
    if (handle == DIAG_HANDLE_INSTALLER) {
        uint32_t code = 0;
        if (state == 82)
            code = kInstallerInvalidKeywordValue;
        else if (state == 83)
            code = kInstallerInvalidRequestType;
        else if (state == 84)
            code = kInstallerInvalidHwnd;
        // With no message at all the installer drops the error; an empty one keeps it and
        // lets the installer give its own text.
        if (code)
            InstallerPostError(code, "");
        else
            SaveToLog(0, "Nie znany blad instalatora %s:%d", file ? file : "", line);
        return;
    }
    if (handle == DIAG_HANDLE_LOG) {
        SaveToLog(0, "Error %s, linia %d msg %s\n", file ? file : "", line, message ? message : "");
        return;
    }
    const int type = HandleTypeOf(handle);
    void* record = HandleLock(handle, type >= HANDLE_TYPE_DESC ? HANDLE_TYPE_DESC : type, 0);
    if (!record) {
        SaveToLog(0, "Error %s, linia %d\n", file ? file : "", line);
        return;
    }
    int32_t row = -1, column = -1;
    if (type == HANDLE_TYPE_STMT) {
        const auto* stmt = static_cast<const StmtRecord*>(record);
        row = stmt->diag_row;
        column = stmt->diag_column;
    }
    PostDiag(record, state, native, message, row, column, line, file);
    HandleUnlock(header_of(record)->slot_number);
}

void ClearDiags(void* record) noexcept {
    HandleHeader* h = header_of(record);
    while (DiagRecord* d = h->diags) {
        h->diags = d->next;
        OdbcHeapFree(d);
    }
    h->diag_flags &= ~0x1Fu;
}

int32_t DiagReturnCode(const void* record) noexcept {
    const auto* h = static_cast<const HandleHeader*>(record);
    if (h->diag_flags & DIAG_POST_FAILED)
        return -1;
    if (!h->diags)
        return 0;
    for (const DiagRecord* d = h->diags; d; d = d->next)
        if (DiagStateClass(static_cast<uint32_t>(d->state)) != 0)
            return -1;
    return 1;
}

int32_t DiagMessageText(const DiagRecord* record, char* out) noexcept {
    const DiagStateRow* row = DiagStateEntry(static_cast<uint32_t>(record->state));
    const char* message = record->message;
    if (!message)
        message = row->key[0] ? GetZorvaText(row->key) : "";
    constexpr int kPrefixLength = sizeof kPrefix - 1;
    memcpy(out, kPrefix, kPrefixLength);
    const size_t room = kMessageMax - kPrefixLength;
    const size_t n = strnlen(message, room);
    memcpy(out + kPrefixLength, message, n);
    out[kPrefixLength + n] = 0;
    // A cut inside a three-byte character leaves an invalid end; it is delivered up to there.
    const int32_t valid = ExMazStrLen(out, nullptr);
    if (out[valid] != 0) {
        SaveToLog(0, "errsdiag(%d) %d %s", record->state, valid, out);
        out[valid] = 0;
    }
    return valid;
}

uint16_t HandleTextFlags(const void* record, int type) noexcept {
    switch (type) {
    case HANDLE_TYPE_ENV:
        return static_cast<const EnvRecord*>(record)->flags;
    case HANDLE_TYPE_DBC:
        return static_cast<const DbcRecord*>(record)->flags;
    case HANDLE_TYPE_STMT:
        return static_cast<const StmtRecord*>(record)->text_flags;
    case HANDLE_TYPE_DESC:
    case HANDLE_TYPE_ARD:
    case HANDLE_TYPE_APD:
        return static_cast<const AppDesc*>(record)->text_flags;
    case HANDLE_TYPE_IRD:
    case HANDLE_TYPE_IPD:
        return static_cast<const ImplDesc*>(record)->text_flags;
    default:
        return 0;
    }
}
