// The control-string interpreter: expands a parameterised control string into plain text, in
// the manner of terminal capability strings.
//
// Ordinary characters are copied; "%" escapes push parameters and constants on a value stack
// of 36 entries, compute with them, keep values in variables, branch, jump to labels, repeat
// characters and format values with printf conversions ("%:-5d", "%.3x", "%s" ...).  The 32
// variables (a-z are 0-25) live for the whole process, so one control string can leave values
// for a later one.
//
// The expansion is text only: the caller decides how it is run.  The print native of the Java
// terminal builds a command line from it and quotes its own text parameters for the shell;
// nothing here runs anything.
#pragma once

#include "platform/api.h"

#include <stddef.h>
#include <stdint.h>

#define CONTROL_PARAM_INT 0
#define CONTROL_PARAM_TEXT 1

/* One parameter: an integer, or a text that only "%s" writes (0 in arithmetic). */
typedef struct ControlParam {
    int32_t kind; /* CONTROL_PARAM_INT or CONTROL_PARAM_TEXT */
    int32_t value;
    const char* text;
} ControlParam;

ZORVA_BEGIN_DECLS

/* Expands `control` with `params[0..count-1]` (a parameter beyond them is 0) into `output`,
 * which holds `outputSize` bytes: the text is cut at outputSize - 1 bytes and always
 * terminated.  Returns the number of bytes written before the NUL.  Returns 0 with an empty
 * output when the expansion stops: a "%?" with a false condition and no "%e" after it, a "%e"
 * with no "%;" after it, a jump to a label neither known nor found further on, a 37th value on
 * the stack, a label, variable letter or variable number out of range, or a string that keeps
 * jumping back without end.  No control string writes an empty text.  Calls from several
 * threads are taken one at a time. */
int RunControlString(char* output, size_t outputSize, const char* control,
                     const ControlParam* params, int count) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
