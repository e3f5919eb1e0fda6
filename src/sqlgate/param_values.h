// Parameter values at execution: the three callbacks through which a statement's execution in
// the engine half pulls each bound parameter's value as engine script text, stores a text
// literal that must travel as a file, names the spool file, and hands back the values of output
// parameters; and the copy of those output values into the application's buffers once the
// execution is over.  Long values and data sent at execution travel through the statement's
// parameter spool file (param_spool.h).
#pragma once

#include "sqlgate/engine/query.h"
#include "sqlgate/records.h"

#include <stdint.h>

// The value of one output parameter, kept with its IPD record between the engine's answer and
// the copy into the application's buffers; reused while its capacity suffices.
struct OutputValueBlock {
    int32_t indicator; // length or indicator to deliver; -1 for NULL
    int32_t capacity;  // bytes of `data`
    int32_t wanted;    // the size asked for when the block was made
    int32_t converted; // bytes of `data` holding the converted value
    char data[];
};

// The table handed to QueryExecute for one execution; `source` comes first, since the engine
// half calls through it with the record itself.
struct ParamCallbacks {
    ParamSource source;
    HandleValue handle;
    StmtRecord* stmt;
};

void ParamCallbacksInit(ParamCallbacks* callbacks, StmtRecord* stmt, HandleValue handle) noexcept;

// The value text of the parameter with visible ordinal `index` (from 0): measured without a
// destination, written with one, the same word for both.  Mode bit 28 (kParamOutput) hands an
// output value (dest the engine's text, null for NULL); bit 29 (kParamOwnText) says the marker
// has a default.  Word: bits 0-25 the length, 26 a file standing for NULL, 27 data needed at
// execution, 29 use the marker's default, 30 quote the text; kParamFailed after a diagnostic.
uint32_t ParamValueText(ParamSource* self, char* dest, int32_t index, uint32_t mode,
                        int16_t engine_type) noexcept;
// Stores a quoted text literal ('...' with backslash escapes and doubled quotes) in a new spool
// file of the statement, as UTF-8; 0, or kParamFailed with the file freed.
int32_t ParamLiteralToSpool(ParamSource* self, const char* literal, int32_t length) noexcept;
// The spool file's path as the body of an engine text literal (backslashes and quotes escaped),
// written when `dest` is given; its length, or kParamFailed when the statement has no file.
uint32_t ParamSpoolPathText(ParamSource* self, char* dest) noexcept;

// Copies the output values waiting in the IPD records into the application's buffers, then
// clears the statement's flag of waiting output values.
void OutputParamsCopy(StmtRecord* stmt) noexcept;

// Posts 07S01 for a parameter without a default, naming it (or its number when unnamed).
void ParamNoDefaultDiag(StmtRecord* stmt, const char* name, int32_t number) noexcept;

// The statement's flag of output values waiting for OutputParamsCopy.
constexpr uint16_t STMT_OUTPUT_PENDING = 0x01;
