// The line source of procedure files.  The driver never opens a ".prc" file itself: the engine
// opens it and sends its lines in batches of at most 1043 characters as records "LINE;TEXT",
// which are parsed here as one stream across the replies.  Files marked ":!UTF-8" come back as
// one character per file byte from the first byte of 128 or more and are converted to
// EX_MAZOVIA; the end record tells whether the file is signed.
#pragma once

#include "sqlgate/engine/engine_link.h"
#include "sqlgate/handle_registry.h"

#include <stdint.h>

constexpr int32_t kProcLineMax = 20407;   // bytes of a line as received
constexpr int32_t kProcLineBuffer = 20408; // bytes of a line after conversion, and of a message
constexpr int32_t kProcReplySize = 3134;   // one engine answer with its NUL
constexpr int32_t kProcBatch = 1043;       // characters the engine sends a request
constexpr int32_t kProcRequestMax = 926;   // the open request stays shorter

// How a request reaches the engine: EngineEvalText's contract (0 with the answer in dest).
typedef int32_t (*ProcEvalFunc)(void* data, char* dest, int32_t capacity, const char* script);

// The state of reading one file.  Set up with ProcLineReaderInit; the reply state is in use
// from the open request to the end record.
struct ProcLineReader {
    EngineContext* context;
    HandleValue handle;
    ProcEvalFunc eval; // EngineEvalText on the context unless replaced after the set-up
    void* eval_data;
    uint32_t line_number;
    uint32_t line_length;
    uint8_t end;
    uint8_t signed_state; // 0 unknown, 1 not signed, 2 signed
    char file[48];        // with ".prc"
    char line[kProcLineBuffer + 1];
    // the reply state
    uint8_t phase;     // 0 not opened, 1 open, 2 finished
    uint8_t utf8;      // the file is marked ":!UTF-8"
    char object[9];    // the engine object of the open file: "f" and 7 digits
    int32_t position;  // read position in reply
    char reply[kProcReplySize];
    char conversion[kProcLineBuffer * 2];
};

// Prepares a reader of `file` (with ".prc"; a checked name, at most 40 bytes).
void ProcLineReaderInit(ProcLineReader* reader, EngineContext* context, HandleValue handle,
                        const char* file) noexcept;

// The next line that is neither empty nor a comment: its text (line_length and line_number set
// in the reader); at the end of the file an empty text, with the signed state set; null on
// failure, with a message in reader->line (empty when the failure was posted already).
const char* ProcLineRead(ProcLineReader* reader) noexcept;
