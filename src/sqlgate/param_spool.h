// The parameter spool file of a statement: long values and data sent at execution are written
// to a file of the user's temporary directory, "sqlgateprm%.8x.tmp", whose path the engine
// script names so that the server side reads them from there.  The name's number is reserved
// by a named auto-reset event of the same name, held as long as the file exists, so that the
// statements of every process of the user get numbers of their own.
//
// Data kinds: 0 bytes, 1 UTF-16 text stored as UTF-8, 2 UTF-8 text (checked), 3 code page 1250
// text stored as EX_MAZOVIA, 4 EX_MAZOVIA text stored as UTF-8.  Pieces pass through a
// write-behind buffer of 7000 bytes.
#pragma once

#include "sqlgate/odbc_headers.h"
#include "sqlgate/records.h"

#include <stdint.h>

namespace zplat {
class NamedEvent;
}

constexpr int32_t kParamSpoolBufferSize = 7000;
constexpr const char* kParamSpoolNameFormat = "sqlgateprm%.8x.tmp";
constexpr uint32_t kParamSpoolMaxNumber = 1000000;

struct ParamSpoolFile {
    char* path;        // the file's path in the system's form (kept in the same block)
    char* native_path; // its Linux path (same block)
    void* token;       // the parameter value pointer SQLParamData hands back; null when none
    int fd;            // -1 when closed
    zplat::NamedEvent* reservation;
    uint32_t number;
    int32_t parameter; // record number of the parameter whose data the file holds; -1 none
    int32_t state;     // 0 waiting for SQLParamData, 1 accepting data, 2 ended by a zero character
    int32_t checked;   // bytes at the buffer's start checked as complete UTF-8
    int32_t filled;    // bytes in the buffer
    int32_t kind;
    char buffer[kParamSpoolBufferSize];
};

// A new spool file of the statement, or null with a diagnostic posted (49 or 35).
ParamSpoolFile* ParamSpoolCreate(StmtRecord* stmt) noexcept;
// Closes, deletes and frees the file of the slot and empties it; nothing for an empty slot.
void ParamSpoolFree(ParamSpoolFile** slot) noexcept;
// Adds a piece of data by the file's kind (`length` in bytes, or SQL_NTS).
SQLRETURN ParamSpoolAppend(StmtRecord* stmt, ParamSpoolFile* spool, const void* data,
                           int64_t length) noexcept;
// Writes what the buffer holds (kind 2: it must end on a whole character).
SQLRETURN ParamSpoolFlush(StmtRecord* stmt, ParamSpoolFile* spool) noexcept;
// One write of `count` bytes; after a write of the buffer, its unchecked bytes move to the front.
SQLRETURN ParamSpoolWrite(StmtRecord* stmt, ParamSpoolFile* spool, const void* bytes,
                          int32_t count) noexcept;
