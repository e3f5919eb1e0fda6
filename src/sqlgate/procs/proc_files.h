// The procedure cache of an engine context: the ".prc" files the driver knows of, and the
// procedures read from them.  A file's procedures are read through the engine line by line
// (proc_lines.h), parsed into records of PROC ... END PROC blocks, and merged into one array
// sorted by key, the ".m" variant of a file winning over the plain one.
//
// Every operation here expects the caller to hold the slot-2 lock of the engine context
// (ProcCacheLock), except ProcFileRegister, which takes it itself.  "handle" is the ODBC handle
// value diagnostics go to: 44 for errors in procedure files, 35 for memory, 36 internal.
#pragma once

#include "sqlgate/engine/engine_link.h"
#include "sqlgate/handle_registry.h"

#include <stdarg.h>
#include <stdint.h>

struct CompiledProc;

// One stored line; its text follows the node.
struct ProcLine {
    ProcLine* next;
    uint32_t number; // physical line of the file, from 1
    uint32_t length; // bytes
};
inline char* ProcLineText(ProcLine* line) noexcept { return reinterpret_cast<char*>(line + 1); }
inline const char* ProcLineText(const ProcLine* line) noexcept {
    return reinterpret_cast<const char*>(line + 1);
}

// One message found while reading, already prefixed with its file and line; the text follows.
struct ProcMessage {
    ProcMessage* next;
};
inline char* ProcMessageText(ProcMessage* m) noexcept { return reinterpret_cast<char*>(m + 1); }
inline const char* ProcMessageText(const ProcMessage* m) noexcept {
    return reinterpret_cast<const char*>(m + 1);
}

// Rights state and signed state of a record.
enum : uint8_t { PROC_RIGHTS_UNKNOWN = 0, PROC_RIGHTS_DENIED = 1, PROC_RIGHTS_ALLOWED = 2 };
enum : uint8_t { PROC_SIGNED_UNKNOWN = 0, PROC_SIGNED_NO = 1, PROC_SIGNED_YES = 2 };

// One procedure, allocated in one block with its key behind it.
struct ProcRecord {
    CompiledProc* compiled; // null until compiled
    ProcLine* body;         // the lines between PROC and END PROC that are not comments
    ProcLine* head;         // the PROC line, comment lines inside, the END PROC line
    ProcMessage* messages;  // reported whenever the procedure is used
    char* key;              // NAME, NAME@.M, NAME@FILE or NAME@FILE.M
    uint32_t proc_line;
    uint8_t in_catalogue;
    uint8_t rights;
    uint8_t signed_state;
    uint8_t key_length; // the key without a trailing .M or @.M
};

constexpr int32_t kProcFileNameMax = 31; // characters of a base name
constexpr int32_t kProcNameMax = 16;     // characters of a procedure name
constexpr int32_t kProcKeySize = 64;     // room for every key and its NUL
constexpr int32_t kProcMessageMax = 255; // bytes of a read message
constexpr int32_t kProcArrayStep = 10;

struct ProcFileEntry {
    uint8_t loaded;
    char name[kProcFileNameMax + 1]; // lower case, without ".m" and ".prc"
};

struct ProcCache {
    ProcRecord** procedures; // sorted by name part
    uint32_t procedure_capacity;
    uint32_t procedure_count;
    ProcFileEntry* files; // sorted by name in byte order
    uint32_t file_capacity;
    uint32_t file_count;
    uint8_t file_list_loaded;  // set once the engine's file list was registered
    char catalogue_name[16];   // engine variable of the procedure catalogue; empty when none
};

// The cache's destructor, stored with it in slot 2.
void ProcCacheDestroy(void** data) noexcept;

// The length of the base name of a file name (BASE, BASE.m, BASE.prc, BASE.m.prc), with *m set
// to 'm' for a .m variant and 0 otherwise; -1 after posting the failure on `handle` (silent
// with handle 0).
int32_t ProcFileNameCheck(HandleValue handle, const char* name, char* m) noexcept;

// Registers the base name of `name` in the context's file list, creating the cache when slot 2
// holds none.  Returns the entry's index, or -1 with a diagnostic.  Takes the slot-2 lock.
int32_t ProcFileRegister(EngineContext* context, HandleValue handle, const char* name) noexcept;

// Binary search of `name` among *count entries: the entry, or null with *count set to the
// place where it would be inserted.
ProcFileEntry* ProcFileFind(ProcFileEntry* files, const char* name, uint32_t* count) noexcept;

// Reads BASE.m.prc, then BASE.prc, and merges their procedures into the cache (nothing when the
// file is loaded already).  0, or -1 with a diagnostic, the file left unloaded.
int32_t ProcFileLoad(ProcCache* cache, const char* base, EngineContext* context,
                     HandleValue handle) noexcept;

// Takes over a finished record; non-zero ends the parse.
typedef int32_t (*ProcRecordCallback)(void* data, HandleValue handle, ProcRecord* record);

// Parses the file `file_name` (with ".prc"), handing each procedure to `callback`; the file's
// signed state goes to *signed_state.  0, or -1 with a diagnostic.
int32_t ProcFileParse(const char* file_name, EngineContext* context, HandleValue handle,
                      ProcRecordCallback callback, void* data, uint8_t* signed_state) noexcept;

// The callback ProcFileLoad parses with: appends the record to the cache's array (data is the
// ProcCache).  On memory failure it posts 35, frees the record and answers 0: reading goes on.
int32_t ProcCacheAppend(void* data, HandleValue handle, ProcRecord* record) noexcept;

// Binary search of the name part of `key` among records [0, *count): the last record of that
// name part, or null; *count becomes the hit's index or the insertion place.
ProcRecord* ProcFind(ProcRecord** procedures, const char* key, uint32_t* count) noexcept;

// The key of a name as a call writes it (NAME[@FILE[.m]]) into key[kProcKeySize]; with
// refuse_m a .m file part is refused.  0, or -1 with diagnostic 44 and an empty key.
int32_t ProcNameToKey(char* key, const char* name, int32_t refuse_m, HandleValue handle) noexcept;

// The file of a key: "odbc", "odbc.m", "file" or "file.m" (ProcKeyToFileName), and the same
// without ".m" (ProcKeyToBaseFile).  out needs kProcFileNameMax + 3 bytes.
void ProcKeyToFileName(char* out, const char* key) noexcept;
void ProcKeyToBaseFile(char* out, const char* key) noexcept;

// Frees a record with its lists and compiled form; *record becomes null.
void ProcRecordFree(ProcRecord** record) noexcept;
// Frees only the body and head lines of a record.
void ProcRecordFreeLines(ProcRecord* record) noexcept;
// Frees a compiled form and what it owns.
void CompiledProcFree(CompiledProc* compiled) noexcept;

// A message "[FILE:LINE]TEXT" (without ":LINE" for line -1), cut to 255 bytes.  With a list it
// is appended there (0; -1 with 35 posted when no node can be had); without one it is posted
// as diagnostic 44 and the result is -1.  ProcReadMessage renders a text key with its
// parameters first.
int32_t ProcListMessage(HandleValue handle, ProcMessage** list, const char* file, int32_t line,
                        const char* text) noexcept;
int32_t ProcReadMessage(HandleValue handle, ProcMessage** list, const char* file, int32_t line,
                        const char* key, ...) noexcept;
int32_t ProcReadMessageV(HandleValue handle, ProcMessage** list, const char* file, int32_t line,
                         const char* key, va_list args) noexcept;

// The code of the character at p as failure messages show it: a byte, a three-byte
// character's code value, 0 for a broken sequence.
uint32_t ProcCharCode(const char* p) noexcept;
