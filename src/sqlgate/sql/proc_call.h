// Stored-procedure calls in a statement: "{call name(args)}" or "call name(args)".  The
// procedure is found (and compiled) through the procedure lookup; every argument is checked
// against its parameter's type, every parameter takes the statement's next parameter number,
// the analysis pass describes the parameters to its caller, and the generating passes write
// the procedure's code (execute) or its query description (describe) with the places filled
// by the script callback.
#pragma once

#include "sqlgate/sql/translation.h"

#include <stdint.h>

// The translation of a call: 1 when the statement is no call (the token state is restored), 0
// translated (the token after the call is current), -1 after a diagnostic.
int32_t TranslateProcedureCall(TranslatorContext* context) noexcept;

// Checks a time literal (with its quotes) and writes "time(h,m,s)" into call[40]: 0, or -1
// after a diagnostic.
int32_t TimeLiteralToCall(TranslatorContext* context, const char* literal, int32_t length,
                          char* call) noexcept;

// The text a string literal passes to a parameter of `type`: a heap copy (the caller frees it)
// with backslashes doubled and, for STRING[n], at most n characters; or null with *out pointing
// at the literal when it is used unchanged; null with *out null after index 35.
char* ProcArgText(TranslatorContext* context, const char* literal, int32_t length,
                  const char** out, int32_t* out_length, int16_t type) noexcept;

// TA_ERR_PROCEDURE_UNDEFINED / TA_ERR_PROCEDURE_BAD_SIGNED with the prefix and the name cut to
// 31 bytes of whole characters, index 22; TA_ERR_TYPE_PARAM_PROCEDURE for parameter `number`.
void ReportProcedureUndefined(TranslatorContext* context, const char* name,
                              int32_t length) noexcept;
void ReportProcedureNotSigned(TranslatorContext* context, const char* name,
                              int32_t length) noexcept;
void ReportParamType(TranslatorContext* context, const char* name, int32_t number) noexcept;
