// The field-access rights of a table, read from the engine in chunks.  Every chunk but the last
// is kept in a heap block while the rest is read; the fields are reported once the end code of
// the table's last field has been seen.
#include "sqlgate/sql/field_rights.h"

#include "basekit/format.h"
#include "sqlgate/diagnostics.h"
#include "sqlgate/driver_frame.h"
#include "sqlgate/engine/engine_link.h"
#include "sqlgate/sql/field_rights_internal.h"

#include <string.h>

namespace {

constexpr const char* kSource = "sqlgate/sql/field_rights";
constexpr int32_t kStateNoMemory = 35;
constexpr int32_t kStateInternal = 36;
constexpr int kChunkBytes = kFieldRightsChunk * kFieldRightsEntry; // 1017

// %s the table name (escaped), %d the first and the last field number of the chunk.
constexpr const char kTemplate[] =
    "_a:='%s';_b:=%d;_c:=%d;{?var_pres(_a,@)=118||_u:={?(username*'~')||((username*'~')-1)+us"
    "ername||10+username?};_t:=($(_a))(_a);_r:='';_n:={?(_t.fld_num-1)>_c||_c||_t.fld_num-1?}"
    ";{!_i:=_b.._n|!_f:=_t.fld_acr(_i);_y:=var_pres(_f,_t);{?(_y<>20)&(_y<>21)&(_y<>22)&(_y<>"
    "23)&(_y<>26)&(_y<>27)&(_y<>29)&(_y<>30)&(_y<>32)&(_y<>33)&(_y<>38)&(_y<>39)&(_y<>40)&(_y"
    "<>36)||_r+='5'+form(_f,8)|?~_t.tab_read||_r+='7'+form(_f,8)|?_t.fld_read(_f)||_r+='1'+fo"
    "rm(_f,8)||_r+='2'+form(_f,8)?}!};{?_n<_c||_f:=_t.fld_acr(_n+1);_y:=var_pres(_f,_t);{?(_y"
    "<>20)&(_y<>21)&(_y<>22)&(_y<>23)&(_y<>26)&(_y<>27)&(_y<>29)&(_y<>30)&(_y<>32)&(_y<>33)&("
    "_y<>38)&(_y<>39)&(_y<>40)&(_y<>36)||_r+='6'+form(_f,8)|?~_t.tab_read||_r+='8'+form(_f,8)"
    "|?_t.fld_read(_f)||_r+='3'+form(_f,8)||_r+='4'+form(_f,8)?}?};_r||'0'?}";

struct SavedChunk {
    SavedChunk* next;
    char text[kChunkBytes];
};

void free_chunks(SavedChunk* head) {
    while (head != nullptr) {
        SavedChunk* next = head->next;
        OdbcHeapFree(head);
        head = next;
    }
}

bool is_end_code(char c) { return c == '3' || c == '4' || c == '6' || c == '8'; }

int32_t eval_on_engine(void* data, char* dest, int32_t capacity, const char* script) {
    return EngineEvalText(static_cast<EngineContext*>(data), dest, capacity, script);
}

// The entry's access, 2 for an unreported field, -2 for an unknown code.
int32_t access_of(char code) {
    switch (code) {
    case '1':
    case '3':
        return 1;
    case '2':
    case '4':
        return 0;
    case '7':
    case '8':
        return -1;
    case '5':
    case '6':
        return 2;
    default:
        return -2;
    }
}

} // namespace

char* FieldRightsScript(const char* table, int32_t first, int32_t last) noexcept {
    // Each single quote, double quote and backslash of the name gets a backslash before it.
    const size_t name_length = strlen(table);
    const size_t size = sizeof kTemplate + 2 * name_length + 32;
    auto* escaped = static_cast<char*>(OdbcHeapAlloc(2 * name_length + 1));
    auto* script = static_cast<char*>(OdbcHeapAlloc(size));
    if (escaped == nullptr || script == nullptr) {
        OdbcHeapFree(escaped);
        OdbcHeapFree(script);
        return nullptr;
    }
    char* e = escaped;
    for (const char* p = table; *p != '\0'; ++p) {
        if (*p == '\'' || *p == '"' || *p == '\\')
            *e++ = '\\';
        *e++ = *p;
    }
    *e = '\0';
    zsnprintf(script, size, kTemplate, escaped, first, last);
    OdbcHeapFree(escaped);
    return script;
}

int32_t FieldRightsRun(EngineContext* context, HandleValue handle, const char* table, void* record,
                       FieldRightsCallback callback, FieldRightsEval eval,
                       void* eval_data) noexcept {
    char buffer[kFieldRightsLimit + 1];
    SavedChunk* head = nullptr;
    SavedChunk** tail = &head;
    int32_t consumed = 0, reported = 0, chunks = 0;
    auto fail = [&](int32_t state, int32_t line) {
        if (state != 0)
            PostDiagByHandle(handle, state, 0, nullptr, line, kSource);
        free_chunks(head);
        return -1;
    };
    for (;;) {
        if (chunks > 0) {
            auto* saved = static_cast<SavedChunk*>(OdbcHeapAlloc(sizeof(SavedChunk)));
            if (saved == nullptr)
                return fail(kStateNoMemory, __LINE__);
            saved->next = nullptr;
            memcpy(saved->text, buffer, kChunkBytes);
            *tail = saved;
            tail = &saved->next;
        }
        char* script = FieldRightsScript(table, consumed + 1, consumed + kFieldRightsChunk);
        if (script == nullptr)
            return fail(kStateNoMemory, __LINE__);
        buffer[0] = '\0';
        const int32_t status = eval(eval_data, buffer, kFieldRightsLimit, script);
        OdbcHeapFree(script);
        if (status != 0) {
            PostEngineError(handle, context, status);
            return fail(0, __LINE__);
        }
        buffer[kFieldRightsLimit] = '\0';
        if (buffer[0] == '0') {
            free_chunks(head);
            return 0;
        }
        // The engine answers whole entries: a chunk ends with the end code of the table's last
        // field or holds 113 entries.  Anything shorter would leave stale bytes to be read.
        const size_t length = strlen(buffer);
        if (length % kFieldRightsEntry != 0)
            return fail(kStateInternal, __LINE__);
        const int entries = static_cast<int>(length / kFieldRightsEntry);
        int scanned = 0;
        bool ended = false;
        for (; scanned < kFieldRightsChunk && scanned < entries; ++scanned) {
            const char code = buffer[scanned * kFieldRightsEntry];
            if (is_end_code(code)) {
                ended = true;
                if (code != '6')
                    ++reported;
                break;
            }
            if (code != '5')
                ++reported;
        }
        consumed += scanned;
        if (ended) {
            ++consumed;
            break;
        }
        if (scanned < kFieldRightsChunk)
            return fail(kStateInternal, __LINE__);
        ++chunks;
    }

    const int32_t count = reported + 1;
    callback(record, count, 0, "REFERENCE", 1);
    int32_t index = 1;
    const SavedChunk* chunk = head;
    for (int32_t k = 0; k < consumed; ++k) {
        const int within = k % kFieldRightsChunk;
        if (k > 0 && within == 0 && chunk != nullptr)
            chunk = chunk->next;
        const char* entry = (chunk != nullptr ? chunk->text : buffer) + within * kFieldRightsEntry;
        const int32_t access = access_of(entry[0]);
        if (access == -2)
            return fail(kStateInternal, __LINE__);
        if (access == 2)
            continue;
        char name[9];
        int n = 0;
        while (n < 8 && entry[1 + n] != ' ' && entry[1 + n] != '\0') {
            name[n] = entry[1 + n];
            ++n;
        }
        name[n] = '\0';
        callback(record, count, index++, name, access);
    }
    free_chunks(head);
    return 0;
}

int32_t FieldRightsQuery(EngineContext* context, HandleValue handle, const char* table,
                         void* record, FieldRightsCallback callback) noexcept {
    return FieldRightsRun(context, handle, table, record, callback, eval_on_engine, context);
}
