// The procedure cache: file names and the file list, the grammar of a procedure file, the
// records and their keys, and the merge of a file's two variants into the sorted procedure
// array.
#include "sqlgate/procs/proc_files.h"

#include "basekit/format.h"
#include "basekit/heap.h"
#include "basekit/mazovia.h"
#include "phrasebook/zorva_param.h"
#include "sqlgate/diagnostics.h"
#include "sqlgate/driver_frame.h"
#include "sqlgate/engine/engine_pool.h"
#include "sqlgate/procs/proc_lines.h"

#include <new>
#include <string.h>

namespace {

constexpr const char* kSource = "sqlgate/procs/proc_files";
constexpr int32_t kStateProc = 44;
constexpr int32_t kStateNoMemory = 35;
constexpr int32_t kStateInternal = 36;

bool is_name_char(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           c == '_';
}
bool is_name_start(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Posts a text key with its parameters as diagnostic 44.
void post_key(HandleValue handle, int32_t line, const char* key, ...) {
    va_list args;
    va_start(args, key);
    char* text = AllocZorvaParamTextExV(key, 1, 0, args);
    va_end(args);
    PostDiagByHandle(handle, text != nullptr ? kStateProc : kStateNoMemory, 0, text, line,
                     kSource);
    Afree(text);
}

// The name part's length of a key: less a trailing "@.M" or ".M" (either case of the M).
int32_t name_part_length(const char* key) {
    const int32_t n = static_cast<int32_t>(strlen(key));
    if (n >= 3 && key[n - 3] == '@' && key[n - 2] == '.' && upper(key[n - 1]) == 'M')
        return n - 3;
    if (n >= 2 && key[n - 2] == '.' && upper(key[n - 1]) == 'M')
        return n - 2;
    return n;
}

// Byte order over name parts, a prefix being the smaller.
int compare_parts(const char* a, int32_t an, const char* b, int32_t bn) {
    const int32_t n = an < bn ? an : bn;
    const int r = memcmp(a, b, static_cast<size_t>(n));
    if (r != 0)
        return r;
    return an < bn ? -1 : an > bn ? 1 : 0;
}

void free_lines(ProcLine* line) {
    while (line != nullptr) {
        ProcLine* next = line->next;
        OdbcHeapFree(line);
        line = next;
    }
}

void free_messages(ProcMessage* m) {
    while (m != nullptr) {
        ProcMessage* next = m->next;
        OdbcHeapFree(m);
        m = next;
    }
}

ProcLine* new_line(uint32_t number, const char* text, uint32_t length) {
    auto* l = static_cast<ProcLine*>(OdbcHeapAlloc(sizeof(ProcLine) + length + 1));
    if (l == nullptr)
        return nullptr;
    l->next = nullptr;
    l->number = number;
    l->length = length;
    memcpy(ProcLineText(l), text, length);
    ProcLineText(l)[length] = 0;
    return l;
}

// A list with its end, for appending in file order.
struct LineList {
    ProcLine** tail;
};

ProcRecord* new_record(const char* key, uint32_t proc_line) {
    const size_t key_length = strlen(key);
    auto* r = static_cast<ProcRecord*>(OdbcHeapAlloc(sizeof(ProcRecord) + key_length + 1));
    if (r == nullptr)
        return nullptr;
    memset(r, 0, sizeof *r);
    r->key = reinterpret_cast<char*>(r + 1);
    memcpy(r->key, key, key_length + 1);
    r->proc_line = proc_line;
    r->key_length = static_cast<uint8_t>(name_part_length(key));
    return r;
}

// ---- Parsing ----

enum LineClass { kEnd, kComment, kLine, kError };

struct Parser {
    ProcLineReader* reader;
    const char* file;
    HandleValue handle;
};

LineClass line_next(Parser& p) {
    ProcLineReader* r = p.reader;
    if (r->end)
        return kEnd;
    const char* line = ProcLineRead(r);
    if (line == nullptr) {
        if (r->line[0] != 0)
            ProcListMessage(p.handle, nullptr, p.file,
                            r->line_number != 0 ? static_cast<int32_t>(r->line_number) : -1,
                            r->line);
        return kError;
    }
    if (line[0] == 0) {
        r->end = 1;
        return kEnd;
    }
    return line[0] == '#' ? kComment : kLine;
}

// The keyword `word` (upper case) at p, compared without regard to case.
bool keyword_at(const char* p, const char* word) {
    for (; *word != 0; ++word, ++p)
        if (upper(*p) != *word)
            return false;
    return true;
}

const char* skip_blanks(const char* p) {
    while (is_blank(*p))
        ++p;
    return p;
}

// After "PROC" and its blank: the procedure's name, upper-cased, into name.  0, or -1 posted.
int32_t proc_name_parse(Parser& p, const char* s, char* name) {
    const int32_t line = static_cast<int32_t>(p.reader->line_number);
    s = skip_blanks(s);
    if (!is_name_start(static_cast<unsigned char>(*s))) {
        ProcReadMessage(p.handle, nullptr, p.file, line, "TA_ERR_PROCEDURE_NAME_BEGIN");
        return -1;
    }
    int32_t n = 0;
    while (n < kProcNameMax && is_name_char(static_cast<unsigned char>(s[n]))) {
        name[n] = upper(s[n]);
        ++n;
    }
    name[n] = 0;
    const char* rest = s + n;
    if (*rest == 0)
        return 0;
    if (is_name_char(static_cast<unsigned char>(*rest))) {
        ProcReadMessage(p.handle, nullptr, p.file, line, "TA_ERR_PROCEDURE_NAME_TO_LONG");
        return -1;
    }
    if (!is_blank(*rest)) {
        char code[16];
        zsnprintf(code, sizeof code, "0x%x", ProcCharCode(rest));
        ProcReadMessage(p.handle, nullptr, p.file, line, "TA_ERR_PROCEDURE_BAD_CHAR", code);
        return -1;
    }
    rest = skip_blanks(rest);
    if (*rest != 0) {
        ProcReadMessage(p.handle, nullptr, p.file, line, "TA_ERR_UNEXPECTED_CHARS", rest);
        return -1;
    }
    return 0;
}

// "END" blank "PROC" with blanks around, nothing else.
bool is_end_proc(const char* s) {
    s = skip_blanks(s);
    if (!keyword_at(s, "END"))
        return false;
    s += 3;
    if (!is_blank(*s))
        return false;
    s = skip_blanks(s);
    if (!keyword_at(s, "PROC"))
        return false;
    s = skip_blanks(s + 4);
    return *s == 0;
}

bool append_line(ProcLine**& tail, const ProcLineReader* r, HandleValue handle) {
    ProcLine* l = new_line(r->line_number, r->line, r->line_length);
    if (l == nullptr) {
        PostDiagByHandle(handle, kStateNoMemory, 0, nullptr, __LINE__, kSource);
        return false;
    }
    *tail = l;
    tail = &l->next;
    return true;
}

int32_t parse(Parser& p, const char* suffix, ProcRecordCallback callback, void* data) {
    ProcLineReader* r = p.reader;
    ProcRecord* record = nullptr;
    ProcLine** body_tail = nullptr;
    ProcLine** head_tail = nullptr;
    for (;;) {
        const LineClass k = line_next(p);
        if (k == kError) {
            ProcRecordFree(&record);
            return -1;
        }
        if (record == nullptr) {
            if (k == kEnd)
                return 0;
            if (k == kComment)
                continue;
            const char* s = skip_blanks(r->line);
            if (!keyword_at(s, "PROC") || !is_blank(s[4])) {
                ProcReadMessage(p.handle, nullptr, p.file, static_cast<int32_t>(r->line_number),
                                "TA_ERR_PROCEDURE_PROC_EXPECTED");
                return -1;
            }
            char key[kProcKeySize];
            if (proc_name_parse(p, s + 4, key) != 0)
                return -1;
            strcat(key, suffix);
            record = new_record(key, r->line_number);
            if (record == nullptr) {
                PostDiagByHandle(p.handle, kStateNoMemory, 0, nullptr, __LINE__, kSource);
                return -1;
            }
            body_tail = &record->body;
            head_tail = &record->head;
            if (!append_line(head_tail, r, p.handle)) {
                ProcRecordFree(&record);
                return -1;
            }
            continue;
        }
        if (k == kEnd) {
            ProcReadMessage(p.handle, &record->messages, p.file,
                            static_cast<int32_t>(record->proc_line),
                            "TA_ERR_PROCEDURE_END_PROC_EXPECTED");
            return callback(data, p.handle, record) != 0 ? -1 : 0;
        }
        const bool closes = k == kLine && is_end_proc(r->line);
        if (!append_line(closes || k == kComment ? head_tail : body_tail, r, p.handle)) {
            ProcRecordFree(&record);
            return -1;
        }
        if (closes) {
            ProcRecord* done = record;
            record = nullptr;
            if (callback(data, p.handle, done) != 0)
                return -1;
        }
    }
}

// Grows a pointer array by the step when full.
template <typename T> bool reserve(T*& array, uint32_t& capacity, uint32_t count) {
    if (count < capacity)
        return true;
    const uint64_t wanted = static_cast<uint64_t>(capacity) + kProcArrayStep;
    auto* grown = static_cast<T*>(OdbcHeapRealloc(array, wanted * sizeof(T)));
    if (grown == nullptr)
        return false;
    array = grown;
    capacity = static_cast<uint32_t>(wanted);
    return true;
}

} // namespace

uint32_t ProcCharCode(const char* p) noexcept {
    const auto b = static_cast<unsigned char>(*p);
    if (b < 0xFC)
        return b;
    const auto b1 = static_cast<unsigned char>(p[1]);
    if ((b1 & 0x80) == 0)
        return 0;
    const auto b2 = static_cast<unsigned char>(p[2]);
    if ((b2 & 0x80) == 0)
        return 0;
    return 252 + ((b & 3u) << 14) + ((b1 & 0x7Fu) << 7) + (b2 & 0x7Fu);
}

int32_t ProcFileNameCheck(HandleValue handle, const char* name, char* m) noexcept {
    if (m != nullptr)
        *m = 0;
    int32_t n = 0;
    while (name[n] != 0 && is_name_char(static_cast<unsigned char>(name[n])) &&
           lower(name[n]) == name[n])
        ++n;
    const char* rest = name + n;
    char flag = 0;
    if (rest[0] == '.' && rest[1] == 'm') {
        flag = 'm';
        rest += 2;
    }
    const char* key = nullptr;
    if (n > kProcFileNameMax) {
        key = "TA_ERR_PROCEDURE_FILE_TO_LONG";
    } else if (*rest != 0 && strcmp(rest, ".prc") != 0) {
        if (handle != 0) {
            char code[16];
            zsnprintf(code, sizeof code, "0x%x", ProcCharCode(rest));
            post_key(handle, __LINE__, "TA_ERR_PROCEDURE_FILE_BAD_CHAR", code, name);
        }
        return -1;
    } else if (n == 0) {
        key = "TA_ERR_PROCEDURE_FILE_EMPTY";
    }
    if (key != nullptr) {
        if (handle != 0)
            post_key(handle, __LINE__, key);
        return -1;
    }
    if (m != nullptr)
        *m = flag;
    return n;
}

ProcFileEntry* ProcFileFind(ProcFileEntry* files, const char* name, uint32_t* count) noexcept {
    uint32_t low = 0;
    uint32_t high = *count;
    while (low < high) {
        const uint32_t mid = low + (high - low) / 2;
        const int c = strcmp(files[mid].name, name);
        if (c == 0) {
            *count = mid;
            return &files[mid];
        }
        if (c < 0)
            low = mid + 1;
        else
            high = mid;
    }
    *count = low;
    return nullptr;
}

int32_t ProcFileRegister(EngineContext* context, HandleValue handle, const char* name) noexcept {
    auto* cache = static_cast<ProcCache*>(ProcCacheLock(context));
    int32_t result = -1;
    do {
        if (cache == nullptr) {
            cache = static_cast<ProcCache*>(OdbcHeapCalloc(1, sizeof(ProcCache)));
            if (cache == nullptr) {
                PostDiagByHandle(handle, kStateNoMemory, 0, nullptr, __LINE__, kSource);
                break;
            }
            ProcCacheSet(context, cache, ProcCacheDestroy);
        }
        const int32_t n = ProcFileNameCheck(handle, name, nullptr);
        if (n < 0)
            break;
        char base[kProcFileNameMax + 1];
        for (int32_t i = 0; i < n; ++i)
            base[i] = lower(name[i]);
        base[n] = 0;
        uint32_t place = cache->file_count;
        if (ProcFileFind(cache->files, base, &place) != nullptr) {
            result = static_cast<int32_t>(place);
            break;
        }
        if (!reserve(cache->files, cache->file_capacity, cache->file_count)) {
            PostDiagByHandle(handle, kStateNoMemory, 0, nullptr, __LINE__, kSource);
            break;
        }
        memmove(&cache->files[place + 1], &cache->files[place],
                (cache->file_count - place) * sizeof(ProcFileEntry));
        cache->files[place].loaded = 0;
        memcpy(cache->files[place].name, base, static_cast<size_t>(n) + 1);
        ++cache->file_count;
        result = static_cast<int32_t>(place);
    } while (false);
    ProcCacheUnlock(context);
    return result;
}

int32_t ProcFileParse(const char* file_name, EngineContext* context, HandleValue handle,
                      ProcRecordCallback callback, void* data, uint8_t* signed_state) noexcept {
    char m = 0;
    const int32_t n = ProcFileNameCheck(handle, file_name, &m);
    if (n < 0) {
        PostDiagByHandle(DIAG_HANDLE_LOG, kStateProc, 0, file_name, __LINE__, kSource);
        return -1;
    }
    // The key suffix of the file's procedures.
    char suffix[kProcFileNameMax + 4];
    int32_t s = 0;
    const bool is_default = n == 4 && upper(file_name[0]) == 'O' && upper(file_name[1]) == 'D' &&
                            upper(file_name[2]) == 'B' && upper(file_name[3]) == 'C';
    if (!is_default || m != 0)
        suffix[s++] = '@';
    if (!is_default)
        for (int32_t i = 0; i < n; ++i)
            suffix[s++] = upper(file_name[i]);
    if (m != 0) {
        suffix[s++] = '.';
        suffix[s++] = 'M';
    }
    suffix[s] = 0;
    // The reader holds a line, its conversion area and a reply: too big for a thread's stack.
    auto* reader = static_cast<ProcLineReader*>(OdbcHeapAlloc(sizeof(ProcLineReader)));
    if (reader == nullptr) {
        PostDiagByHandle(handle, kStateNoMemory, 0, nullptr, __LINE__, kSource);
        return -1;
    }
    ProcLineReaderInit(reader, context, handle, file_name);
    Parser p{reader, file_name, handle};
    const int32_t result = parse(p, suffix, callback, data);
    if (result == 0 && signed_state != nullptr)
        *signed_state = reader->signed_state;
    OdbcHeapFree(reader);
    return result;
}

int32_t ProcCacheAppend(void* data, HandleValue handle, ProcRecord* record) noexcept {
    auto* cache = static_cast<ProcCache*>(data);
    if (!reserve(cache->procedures, cache->procedure_capacity, cache->procedure_count)) {
        PostDiagByHandle(handle, kStateNoMemory, 0, nullptr, __LINE__, kSource);
        ProcRecordFree(&record);
        return 0;
    }
    cache->procedures[cache->procedure_count++] = record;
    return 0;
}

ProcRecord* ProcFind(ProcRecord** procedures, const char* key, uint32_t* count) noexcept {
    const int32_t kn = name_part_length(key);
    uint32_t low = 0;
    uint32_t high = *count;
    ProcRecord* hit = nullptr;
    uint32_t hit_index = 0;
    while (low < high) {
        const uint32_t mid = low + (high - low) / 2;
        const ProcRecord* r = procedures[mid];
        const int c = compare_parts(r->key, r->key_length, key, kn);
        if (c == 0) {
            hit = procedures[mid];
            hit_index = mid;
            low = mid + 1; // the last of equal name parts
        } else if (c < 0) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    *count = hit != nullptr ? hit_index : low;
    return hit;
}

int32_t ProcFileLoad(ProcCache* cache, const char* base, EngineContext* context,
                     HandleValue handle) noexcept {
    uint32_t place = cache->file_count;
    ProcFileEntry* entry = ProcFileFind(cache->files, base, &place);
    if (entry == nullptr) {
        PostDiagByHandle(handle, kStateInternal, 0, nullptr, __LINE__, kSource);
        return -1;
    }
    if (entry->loaded)
        return 0;
    const uint32_t n = cache->procedure_count;
    const size_t base_length = strlen(base);
    char file[kProcFileNameMax + 8];
    memcpy(file, base, base_length);
    strcpy(file + base_length, ".m.prc");
    int32_t result = 0;
    uint8_t state = 0;
    uint32_t first = n;
    for (int variant = 0; variant < 2 && result == 0; ++variant) {
        if (variant == 1) {
            strcpy(file + base_length, ".prc");
            first = cache->procedure_count;
        }
        state = 0;
        result = ProcFileParse(file, context, handle, ProcCacheAppend, cache, &state);
        if (result == 0)
            for (uint32_t i = first; i < cache->procedure_count; ++i)
                cache->procedures[i]->signed_state = state;
    }
    if (result != 0) {
        for (uint32_t i = n; i < cache->procedure_count; ++i)
            ProcRecordFree(&cache->procedures[i]);
        cache->procedure_count = n;
        return -1;
    }
    // Merge the new records, in the order they came, into the sorted part.
    const uint32_t total = cache->procedure_count;
    uint32_t sorted = n;
    for (uint32_t i = n; i < total; ++i) {
        ProcRecord* record = cache->procedures[i];
        uint32_t at = sorted;
        ProcRecord* found = ProcFind(cache->procedures, record->key, &at);
        if (found == nullptr) {
            memmove(&cache->procedures[at + 1], &cache->procedures[at],
                    (sorted - at) * sizeof(ProcRecord*));
            cache->procedures[at] = record;
            ++sorted;
            continue;
        }
        if (strcmp(found->key, record->key) == 0) {
            char found_file[kProcFileNameMax + 8];
            ProcKeyToFileName(found_file, found->key);
            strcat(found_file, ".prc");
            ProcReadMessage(handle, &found->messages, found_file,
                            static_cast<int32_t>(found->proc_line),
                            "TA_ERR_PROCEDURE_PROC_NOT_UNIQUE", found->key);
        }
        ProcRecordFree(&record);
    }
    cache->procedure_count = sorted;
    cache->files[place].loaded = 1;
    return 0;
}

int32_t ProcNameToKey(char* key, const char* name, int32_t refuse_m, HandleValue handle) noexcept {
    key[0] = 0;
    char message[kProcMessageMax + 1];
    char code[16];
    auto refuse = [&](const char* k, const char* a = nullptr, const char* b = nullptr) {
        PutZorvaParamTextEx(message, sizeof message, k, 1, a, b);
        PostDiagByHandle(handle, kStateProc, 0, message, __LINE__, kSource);
        key[0] = 0;
        return -1;
    };
    const auto* s = reinterpret_cast<const unsigned char*>(name);
    if (*s == 0)
        return refuse("TA_ERR_PROCEDURE_EMPTY_NAME");
    if (!is_name_start(*s)) {
        zsnprintf(code, sizeof code, "0x%x", ProcCharCode(name));
        return refuse("TA_ERR_PROCEDURE_BAD_CHAR", code);
    }
    int32_t k = 0;
    while (is_name_char(s[k])) {
        if (k == kProcNameMax)
            return refuse("TA_ERR_PROCEDURE_NAME_TO_LONG");
        key[k] = upper(name[k]);
        ++k;
    }
    if (s[k] != 0 && s[k] != '@') {
        zsnprintf(code, sizeof code, "0x%x", ProcCharCode(name + k));
        return refuse("TA_ERR_PROCEDURE_BAD_CHAR", code);
    }
    if (s[k] == 0) {
        key[k] = 0;
        return 0;
    }
    const char* file_part = name + k + 1;
    const auto* f = reinterpret_cast<const unsigned char*>(file_part);
    char file[kProcFileNameMax + 1];
    int32_t n = 0;
    while (is_name_char(f[n])) {
        if (n == kProcFileNameMax)
            return refuse("TA_ERR_PROCEDURE_FILE_TO_LONG");
        file[n] = upper(file_part[n]);
        ++n;
    }
    file[n] = 0;
    if (n == 0)
        return refuse("TA_ERR_PROCEDURE_FILE_EMPTY");
    bool m = false;
    if (f[n] != 0) {
        const bool is_m = !refuse_m && f[n] == '.' && upper(file_part[n + 1]) == 'M' &&
                          f[n + 2] == 0;
        if (!is_m) {
            const int32_t at = !refuse_m && f[n] == '.' && upper(file_part[n + 1]) == 'M'
                                   ? n + 2
                                   : n;
            zsnprintf(code, sizeof code, "0x%x", ProcCharCode(file_part + at));
            return refuse("TA_ERR_PROCEDURE_FILE_BAD_CHAR", code, file_part);
        }
        m = true;
    }
    if (strcmp(file, "ODBC") == 0) {
        strcpy(key + k, m ? "@.M" : "");
    } else {
        key[k++] = '@';
        memcpy(key + k, file, static_cast<size_t>(n));
        k += n;
        strcpy(key + k, m ? ".M" : "");
    }
    return 0;
}

void ProcKeyToFileName(char* out, const char* key) noexcept {
    const char* at = strchr(key, '@');
    if (at == nullptr) {
        strcpy(out, "odbc");
        return;
    }
    if (strcmp(at, "@.M") == 0 || strcmp(at, "@.m") == 0) {
        strcpy(out, "odbc.m");
        return;
    }
    int32_t n = 0;
    for (const char* p = at + 1; *p != 0 && n < kProcFileNameMax + 2; ++p)
        out[n++] = lower(*p);
    out[n] = 0;
}

void ProcKeyToBaseFile(char* out, const char* key) noexcept {
    ProcKeyToFileName(out, key);
    const size_t n = strlen(out);
    if (n >= 2 && strcmp(out + n - 2, ".m") == 0)
        out[n - 2] = 0;
}

void ProcRecordFreeLines(ProcRecord* record) noexcept {
    free_lines(record->body);
    free_lines(record->head);
    record->body = nullptr;
    record->head = nullptr;
}

void ProcRecordFree(ProcRecord** record) noexcept {
    ProcRecord* r = *record;
    if (r == nullptr)
        return;
    ProcRecordFreeLines(r);
    free_messages(r->messages);
    CompiledProcFree(r->compiled);
    OdbcHeapFree(r);
    *record = nullptr;
}

void ProcCacheDestroy(void** data) noexcept {
    auto* cache = static_cast<ProcCache*>(*data);
    if (cache == nullptr)
        return;
    for (uint32_t i = 0; i < cache->procedure_count; ++i)
        ProcRecordFree(&cache->procedures[i]);
    OdbcHeapFree(cache->procedures);
    OdbcHeapFree(cache->files);
    OdbcHeapFree(cache);
    *data = nullptr;
}

int32_t ProcListMessage(HandleValue handle, ProcMessage** list, const char* file, int32_t line,
                        const char* text) noexcept {
    char message[kProcMessageMax + 1 + 2];
    int32_t n = line != -1 ? zsnprintf(message, sizeof message, "[%s:%d]%s", file, line, text)
                           : zsnprintf(message, sizeof message, "[%s]%s", file, text);
    // Cut to 255 bytes on a character boundary.
    if (n > kProcMessageMax) {
        message[kProcMessageMax] = 0;
        n = ExMazStrLenMaxBytes(message, kProcMessageMax, nullptr);
        message[n] = 0;
    }
    if (list == nullptr) {
        PostDiagByHandle(handle, kStateProc, 0, message, __LINE__, kSource);
        return -1;
    }
    const size_t length = strlen(message);
    auto* m = static_cast<ProcMessage*>(OdbcHeapAlloc(sizeof(ProcMessage) + length + 1));
    if (m == nullptr) {
        PostDiagByHandle(handle, kStateNoMemory, 0, nullptr, __LINE__, kSource);
        return -1;
    }
    m->next = nullptr;
    memcpy(ProcMessageText(m), message, length + 1);
    while (*list != nullptr)
        list = &(*list)->next;
    *list = m;
    return 0;
}

int32_t ProcReadMessageV(HandleValue handle, ProcMessage** list, const char* file, int32_t line,
                         const char* key, va_list args) noexcept {
    char text[kProcMessageMax + 1];
    PutZorvaParamTextExV(text, sizeof text, key, 1, args);
    return ProcListMessage(handle, list, file, line, text);
}

int32_t ProcReadMessage(HandleValue handle, ProcMessage** list, const char* file, int32_t line,
                        const char* key, ...) noexcept {
    va_list args;
    va_start(args, key);
    const int32_t r = ProcReadMessageV(handle, list, file, line, key, args);
    va_end(args);
    return r;
}
