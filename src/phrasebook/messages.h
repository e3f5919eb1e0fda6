// The system's user-visible texts, found by acronym.
//
// Every library and program names an error or a screen text by its acronym ("UNX_002",
// "ACC_1_324"); this table gives its message text, its context text (further detail with the
// parameters %Nr, %Nl and %Nd, rendered by zorva_param.h) and a flag word.  The table is built
// into the library, sorted by acronym in byte order, and read-only, so it may be searched from
// any thread.  Texts are EX_MAZOVIA; a text returned here belongs to the library (or to the
// loaded translations, translations.h) and is never freed by the caller.
//
// Where a language is selected, the message and context texts come from its translations
// first.  A translated context text is used only when it names the same parameters with the
// same letters as the table's own, and a translated message text is used as a printf format
// only when its conversions are those of the table's own; otherwise the table's text is used
// and the difference is logged.
#pragma once

#include "platform/api.h"

#include <stdarg.h>
#include <stdint.h>

ZORVA_BEGIN_DECLS

// Flag bits of a record.  The others are carried for their callers only.
#define ZORVA_MSG_NUMBERED 0x01u // the acronym ends in the number of the error it stands for
#define ZORVA_MSG_TERMINAL 0x04u // a text the terminal programs display

// The records in table order, index 0 to getAcrErrSize() - 1; translations are not consulted.
// Out of range: NULL, or 0 for the flags.
ZORVA_API int getAcrErrSize(void) ZORVA_NOEXCEPT;
ZORVA_API const char* getAcrErr_acr(int index) ZORVA_NOEXCEPT;
ZORVA_API uint32_t getAcrErr_uiFlags(int index) ZORVA_NOEXCEPT;
ZORVA_API const char* getAcrErr_esense(int index) ZORVA_NOEXCEPT;
ZORVA_API const char* getAcrErr_ecntx(int index) ZORVA_NOEXCEPT;

// The record's presentation template; NULL when the acronym is not in the table or has none.
ZORVA_API const char* Err0Err(const char* acr) ZORVA_NOEXCEPT;
// The record's flag word; 0xFFFFFFFF when the acronym is not in the table.
ZORVA_API uint32_t Err0Flags(const char* acr) ZORVA_NOEXCEPT;
// The message text, translated first; NULL when the acronym has none (in the translation or
// the table).
ZORVA_API const char* Err0Sense(const char* acr) ZORVA_NOEXCEPT;
// The context text, translated when the translation's parameters agree with the table's; NULL
// when the acronym is not in the table.
ZORVA_API const char* Err0Cntx(const char* acr) ZORVA_NOEXCEPT;
// The error number the acronym ends in when its record has ZORVA_MSG_NUMBERED, else 0.
ZORVA_API int Err0ZorvaErrno(const char* acr) ZORVA_NOEXCEPT;

// Err0Sense, but never NULL: without a message text a log record names the acronym and the
// text is "???".  The two differ only in the log record's line number.
ZORVA_API const char* GetZorvaText(const char* acr) ZORVA_NOEXCEPT;
ZORVA_API const char* GetZorvaTextBase(const char* acr) ZORVA_NOEXCEPT;
// A new suite-heap block holding the message text used as a printf format (basekit/format.h)
// with the arguments ("???" with a log record when there is no text); NULL when no block can be
// had.  The caller frees it with Afree.
ZORVA_API char* GetZorvaVariableText(const char* acr, ...) ZORVA_NOEXCEPT;
// The message texts of formula error n ("FORM_" n + 500) and report error n ("REP_" n + 600),
// as GetZorvaText.
ZORVA_API const char* GetFormulaErrText(int n) ZORVA_NOEXCEPT;
ZORVA_API const char* GetReportErrText(int n) ZORVA_NOEXCEPT;
// The acronym of a failed system call by the suite's errno value (SystemErrnoToZorvaErrno):
// "UNX_002" for 2; "UNX_008", with a log record, for a value without its own record.
ZORVA_API const char* GetErrnoErrAcr(int value) ZORVA_NOEXCEPT;
// The acronym of the next record with ZORVA_MSG_TERMINAL after index *pos, whose index goes to
// *pos; start with -1.  At the end *pos becomes the record count and the result is NULL.  A
// *pos below -1 gives NULL and becomes *pos + 1.
ZORVA_API const char* GetTermTextAcr(int* pos) ZORVA_NOEXCEPT;
// The message text (translated when `translated` is non-zero; "???" when there is none) with
// its hot-key mark removed: "&&" becomes "&", a single "&" is dropped.  *pos receives the
// position of the hot-key character ("&&" counts as one character, so does "\\") and *key that
// character; -1 and 0 without a mark.  Either pointer may be NULL.  The text is in a buffer
// shared by all callers, overwritten by the next call: one thread at a time.  NULL when the
// buffer cannot be had.
ZORVA_API const char* GetZorvaHotKeyText(const char* acr, int* pos, int* key,
                                         char translated) ZORVA_NOEXCEPT;

// A caller's error sink: code that must report an error without knowing where errors go takes
// a sink and calls Err0TxtCall.  The record's first member is the function; the rest is the
// caller's.
typedef struct Err0Sink Err0Sink;
typedef int64_t (*Err0SinkFunc)(Err0Sink* sink, const char* acr, va_list values);
struct Err0Sink {
    Err0SinkFunc func;
};
// Calls sink->func with the sink, the acronym and the parameter values (one 64-bit slot each: a
// text as err0help_return_char_ptr, a number as err0help_return_int); returns its result, 0
// for a NULL sink or function.
ZORVA_API int64_t Err0TxtCall(Err0Sink* sink, const char* acr, ...) ZORVA_NOEXCEPT;
ZORVA_API int64_t err0help_return_int(int value) ZORVA_NOEXCEPT;
ZORVA_API const void* err0help_return_char_ptr(const void* p) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
