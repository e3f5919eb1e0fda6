// Reading a procedure file through the engine.  The open request runs the open script and the
// read script as one function; every later request first hands back what the last batch
// carried over and then reads on.  The replies form one stream of records, parsed here byte by
// byte straight out of the reply buffer, so a record split between two replies reads as if it
// had come whole.
#include "sqlgate/procs/proc_lines.h"

#include "basekit/format.h"
#include "basekit/unicode.h"
#include "phrasebook/messages.h"
#include "sqlgate/procs/engine_scripts.inc"

#include <string.h>

namespace {

// The tag of this module's internal-error messages.
constexpr const char* kTag = "odpcform";
constexpr int32_t kRequestSize = 1024;
constexpr int32_t kNotSigned = 1101; // the engine's answer to the check of an unsigned file

enum Phase : uint8_t { kNotOpened = 0, kOpen = 1, kFinished = 2, kRefused = 3 };

const char* fail(ProcLineReader* r, const char* format, ...) {
    va_list args;
    va_start(args, format);
    zvsnprintf(r->line, sizeof r->line, format, args);
    va_end(args);
    r->line_length = 0;
    return nullptr;
}

const char* fail_text(ProcLineReader* r, const char* key) {
    const char* text = GetZorvaText(key);
    zsnprintf(r->line, sizeof r->line, "%s", text != nullptr ? text : key);
    r->line_length = 0;
    return nullptr;
}

// An engine failure: posted here, so the message stays empty.
const char* fail_engine(ProcLineReader* r, int32_t status) {
    PostEngineError(r->handle, r->context, status);
    r->line[0] = 0;
    r->line_length = 0;
    return nullptr;
}

bool is_name_byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
}

const char* end_of_file(ProcLineReader* r) {
    r->phase = kFinished;
    r->end = 1;
    r->line[0] = 0;
    r->line_length = 0;
    r->line_number = 0;
    return r->line;
}

int32_t eval_on_engine(void* data, char* dest, int32_t capacity, const char* script) {
    return EngineEvalText(static_cast<EngineContext*>(data), dest, capacity, script);
}

// Sends a request and takes its answer into the reply buffer.
int32_t ask(ProcLineReader* r, const char* request) {
    r->reply[0] = 0;
    const int32_t status = r->eval(r->eval_data, r->reply, kProcReplySize, request);
    r->position = 0;
    return status;
}

// The continuation request: what the last batch carried over, then the next batch.
bool continue_read(ProcLineReader* r, bool inside_record) {
    char request[kRequestSize];
    const int32_t n =
        zsnprintf(request, sizeof request, "\"%s;%s\"('%s','%s',%d,%s%s)", kProcCarryScript,
                kProcReadScript, r->object, r->file, kProcBatch, inside_record ? "" : " ",
                r->object);
    if (n <= 0 || n >= kRequestSize) {
        fail(r, "[%s:%d] %d", kTag, __LINE__, n);
        return false;
    }
    const int32_t status = ask(r, request);
    if (status != 0) {
        fail_engine(r, status);
        return false;
    }
    if (r->reply[0] == 0) {
        // An empty batch before the end record would ask again for ever.
        fail(r, "[%s:%d]", kTag, __LINE__);
        return false;
    }
    return true;
}

// The next byte of the stream into *c.
bool next_byte(ProcLineReader* r, bool inside_record, char* c) {
    while (r->position >= kProcReplySize - 1 || r->reply[r->position] == 0) {
        if (!continue_read(r, inside_record))
            return false;
    }
    *c = r->reply[r->position++];
    return true;
}

// The open request and its reply.  Returns 1 with the file open, 0 for a missing file (read as
// an empty signed file), -1 on failure.
int32_t open_file(ProcLineReader* r) {
    char request[kRequestSize];
    const int32_t n = zsnprintf(request, sizeof request, "\"%s;%s\"('','%s',%d)", kProcOpenScript,
                              kProcReadScript, r->file, kProcBatch);
    if (n <= 0 || n >= kProcRequestMax) {
        fail(r, "[%s:%d] %d", kTag, __LINE__, n);
        return -1;
    }
    const int32_t status = ask(r, request);
    if (status != 0) {
        fail_engine(r, status);
        return -1;
    }
    const char* a = r->reply;
    const size_t length = strlen(a);
    if (a[0] != 'f' && length < 10) {
        if (strcmp(a, "2") == 0)
            return 0;
        const char* text = GetZorvaText("ODBC_FILE_OPEN_ERR");
        fail(r, "%s %s o kodzie %s", text != nullptr ? text : "ODBC_FILE_OPEN_ERR", r->file, a);
        return -1;
    }
    if (a[0] != 'f') {
        fail(r, "[%s:%d] 0x%x", kTag, __LINE__, static_cast<unsigned char>(a[0]));
        return -1;
    }
    for (int i = 1; i < 8; ++i) {
        if (a[i] == 0) {
            fail(r, "[%s:%d] 0x%x", kTag, __LINE__, 0u);
            return -1;
        }
    }
    for (int i = 8; i < 10; ++i) {
        if (a[i] != '0' && a[i] != '1') {
            fail(r, "[%s:%d] 0x%x", kTag, __LINE__, static_cast<unsigned char>(a[i]));
            return -1;
        }
    }
    memcpy(r->object, a, 8);
    r->object[8] = 0;
    r->utf8 = a[9] == '1';
    r->position = 10;
    r->phase = kOpen;
    return 1;
}

// The end record: the signed state, and for an unsigned file the check the engine must refuse.
const char* end_record(ProcLineReader* r, uint32_t d, int32_t digits) {
    if (digits > 0 && d == 2) {
        r->signed_state = 2;
    } else if (digits > 0 && d == 1) {
        r->signed_state = 1;
        char request[128];
        zsnprintf(request, sizeof request, "fverify('%s',1);''", r->file);
        char answer[8];
        const int32_t status = r->eval(r->eval_data, answer, sizeof answer, request);
        if (status == 0) {
            r->phase = kFinished;
            return fail(r, "[%s:%d]", kTag, __LINE__);
        }
        if (status != kNotSigned) {
            r->phase = kFinished;
            return fail_engine(r, status);
        }
    }
    return end_of_file(r);
}

// In a UTF-8 file the part of the line from its first byte of 128 or more came as one
// character per file byte: back to bytes, checked, converted to EX_MAZOVIA.
const char* convert_utf8(ProcLineReader* r) {
    auto* line = reinterpret_cast<unsigned char*>(r->line);
    const int32_t length = static_cast<int32_t>(r->line_length);
    int32_t start = 0;
    while (start < length && line[start] < 0x80)
        ++start;
    if (start == length)
        return r->line;
    int32_t out = start;
    for (int32_t i = start; i < length;) {
        const unsigned char b = line[i];
        if (b < 0xFC) {
            line[out++] = b;
            ++i;
            continue;
        }
        if (i + 2 >= length || (line[i + 1] & 0x80) == 0 || (line[i + 2] & 0x80) == 0)
            return fail(r, "[%s:%d] 0x%x", kTag, __LINE__, static_cast<unsigned>(b));
        const uint32_t value =
            252 + ((b & 3u) << 14) + ((line[i + 1] & 0x7Fu) << 7) + (line[i + 2] & 0x7Fu);
        if (value > 255)
            return fail(r, "[%s:%d] 0x%x", kTag, __LINE__, static_cast<unsigned>(value));
        line[out++] = static_cast<unsigned char>(value);
        i += 3;
    }
    line[out] = 0;
    const int32_t bytes = out - start;
    if (Utf8StrLen(r->line + start, nullptr) != bytes)
        return fail_text(r, "FORM_577");
    const int32_t converted = UTF8_To_EX_MAZOVIA(r->conversion, r->line + start, bytes);
    if (converted < 0 || start + converted > kProcLineBuffer)
        return fail_text(r, "TA_ERR_MAX_LINE_LENGTH");
    memcpy(r->line + start, r->conversion, static_cast<size_t>(converted));
    r->line[start + converted] = 0;
    r->line_length = static_cast<uint32_t>(start + converted);
    return r->line;
}

} // namespace

void ProcLineReaderInit(ProcLineReader* r, EngineContext* context, HandleValue handle,
                        const char* file) noexcept {
    r->context = context;
    r->handle = handle;
    r->eval = eval_on_engine;
    r->eval_data = context;
    r->line_number = 0;
    r->line_length = 0;
    r->end = 0;
    r->signed_state = 0;
    r->line[0] = 0;
    r->phase = kNotOpened;
    r->utf8 = 0;
    r->object[0] = 0;
    r->position = 0;
    r->reply[0] = 0;
    // Only a checked name goes into the scripts' literals; anything else is refused at the
    // first read.
    const size_t n = file != nullptr ? strlen(file) : 0;
    bool good = n > 0 && n < sizeof r->file;
    for (size_t i = 0; good && i < n; ++i)
        good = is_name_byte(file[i]);
    if (good) {
        memcpy(r->file, file, n + 1);
    } else {
        r->file[0] = 0;
        r->phase = kRefused;
    }
}

const char* ProcLineRead(ProcLineReader* r) noexcept {
    r->line_number = 0;
    r->line_length = 0;
    switch (r->phase) {
    case kRefused:
        return fail(r, "[%s:%d] %d", kTag, __LINE__, 0);
    case kFinished:
        return end_of_file(r);
    case kNotOpened: {
        const int32_t opened = open_file(r);
        if (opened < 0) {
            r->phase = kFinished;
            return nullptr;
        }
        if (opened == 0) {
            r->signed_state = 2;
            return end_of_file(r);
        }
        break;
    }
    default:
        break;
    }
    for (;;) {
        uint32_t number = 0;
        int32_t digits = 0;
        char c;
        if (!next_byte(r, false, &c))
            break;
        while (c >= '0' && c <= '9') {
            number = number * 10 + static_cast<uint32_t>(c - '0');
            ++digits;
            if (!next_byte(r, true, &c))
                goto failed;
        }
        if (c == '\n')
            return end_record(r, number, digits);
        if (c != ';') {
            fail(r, "[%s:%d] 0x%.2x", kTag, __LINE__, static_cast<unsigned>(
                                                          static_cast<unsigned char>(c)));
            goto failed;
        }
        r->line_number = number;
        uint32_t length = 0;
        for (;;) {
            if (!next_byte(r, true, &c))
                goto failed;
            if (c == '\n')
                break;
            if (length == static_cast<uint32_t>(kProcLineMax)) {
                fail_text(r, "TA_ERR_MAX_LINE_LENGTH");
                goto failed;
            }
            r->line[length++] = c;
        }
        r->line[length] = 0;
        r->line_length = length;
        // The engine never sends an empty line; such a record holds nothing to report.
        if (length == 0)
            continue;
        if (r->utf8 && convert_utf8(r) == nullptr)
            goto failed;
        return r->line;
    }
failed:
    r->phase = kFinished;
    r->line_length = 0;
    return nullptr;
}
