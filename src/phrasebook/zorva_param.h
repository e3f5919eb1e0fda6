// Message parameters: packing an acronym with its parameter values into one plain string that
// can be stored, logged or sent to another process, parsing it back, and rendering an
// acronym's context text with its parameters into lines of at most 121 columns, optionally
// followed by its message text.
//
// The parameters of an acronym are those its context text names (messages.h, after
// translation): %Nr and %Nl are texts (an "r" text keeps its beginning when it must be
// shortened, an "l" text its end), %Nd a number shown in signed decimal; "%%" is a percent
// sign.  They are numbered from 0; their count is the highest N + 1.  Parameter values are
// passed in parameter order, one 64-bit slot each: a text as its EX_MAZOVIA pointer (NULL is
// the empty text, err0help_return_char_ptr), a number as an integer whose low 32 bits count
// (err0help_return_int).
//
// The packed string ("ZorvaParam"): the acronym and ";", then for each parameter its field and
// ";" (a number in decimal, for a text the byte length of its packed text), then the packed
// texts one after another.  A packed text holds at most 121 bytes: the first ones of an "r"
// text, the last ones of an "l" text, cut between characters.  "UNX_002" with the texts open
// and data.txt packs as "UNX_002;4;8;opendata.txt".
//
// Rendered texts are EX_MAZOVIA with lines separated by LF.  A line whose parameters would make
// it longer than 121 columns shows the longest parameters shortened, with "..." on the side that
// was cut; a line that still does not fit ends in "...".
#pragma once

#include "platform/api.h"

#include <stdarg.h>
#include <stdint.h>

ZORVA_BEGIN_DECLS

// Receives the rendered output piece by piece: `len` bytes at `text`, NUL-terminated and valid
// during the call.  The record's first member is the function; the rest is the caller's.
typedef struct ParamTextOut ParamTextOut;
typedef int (*ParamTextOutFunc)(ParamTextOut* self, const char* text, int len);
struct ParamTextOut {
    ParamTextOutFunc out;
};

// Gives the renderer parameter `index`: a text parameter's pointer or a number parameter's
// value.  `limit` is the most of a text the renderer shows (121).
typedef int64_t (*ZorvaParamSource)(void* user, int index, int limit);

// Receives a parsed packed string: the acronym and ten slots, the parameters in order (a text
// as a pointer to a copy that lives during the call, a number as its value) and 0 after them.
typedef int64_t (*ZorvaTextCallFunc)(void* user, const char* acr, int64_t p0, int64_t p1,
                                     int64_t p2, int64_t p3, int64_t p4, int64_t p5, int64_t p6,
                                     int64_t p7, int64_t p8, int64_t p9);

// Packs into `dst`, at most `size` bytes with the NUL (nothing for a size of 0 or less); a cut
// string is still NUL-terminated and ends between characters.  Returns the size the whole
// packed string needs (its length + 1).  An acronym not in the table packs without parameters.
ZORVA_API int PutZorvaParamExV(char* dst, int size, const char* acr, va_list values) ZORVA_NOEXCEPT;
ZORVA_API int PutZorvaParamEx(char* dst, int size, const char* acr, ...) ZORVA_NOEXCEPT;
// The packed string in a new suite-heap block (free with Afree); NULL when none can be had.
ZORVA_API char* AllocZorvaParamExV(const char* acr, va_list values) ZORVA_NOEXCEPT;
ZORVA_API char* AllocZorvaParamEx(const char* acr, ...) ZORVA_NOEXCEPT;
// Packs the acronym of a failed system call (by the system's errno value) with the function's
// name and a context text; results as PutZorvaParamExV and AllocZorvaParamExV.
ZORVA_API int PutSystemCallErrorEx(char* dst, int size, int system_errno, const char* function,
                                   const char* context) ZORVA_NOEXCEPT;
ZORVA_API char* AllocSystemCallErrorEx(int system_errno, const char* function,
                                       const char* context) ZORVA_NOEXCEPT;
// Parses a packed string and returns fn(user, acronym, slots...).  A malformed string is logged
// and fn is not called; the result is then -1.
ZORVA_API int64_t CallZorvaTextCall(ZorvaTextCallFunc fn, void* user,
                                    const char* packed) ZORVA_NOEXCEPT;
// The number of parameters of the acronym; 0 when it has none or is not in the table.
ZORVA_API int GetZorvaParamCnt(const char* acr) ZORVA_NOEXCEPT;

// The render count: the rendered length + 1 while every line fit; more (the columns cut off
// counted too) when some did not, which still suffices as a buffer size.
//
// Renders the context text into `out` (at most `size` bytes with the NUL), or only measures for
// a size of 0 or less, taking the parameters from `source`.  Returns the render count.
ZORVA_API int MakeParamText(char* out, int size, const char* acr, ZorvaParamSource source,
                            void* user) ZORVA_NOEXCEPT;
// Renders the context text into `buf` and, with `withText`, an LF and the message text after
// it (what fits, NUL-terminated).  Returns the size the whole text needs.
ZORVA_API int PutZorvaParamTextExV(char* buf, int size, const char* acr, int withText,
                                   va_list values) ZORVA_NOEXCEPT;
ZORVA_API int PutZorvaParamTextEx(char* buf, int size, const char* acr, int withText,
                                  ...) ZORVA_NOEXCEPT;
// The rendered context and (withText) message text in a new suite-heap block (free with
// Afree); NULL when none can be had.  Framed, each non-empty line of the message text is shown
// as LF "*** " line " ***".
ZORVA_API char* AllocZorvaParamTextExV(const char* acr, int withText, int framed,
                                       va_list values) ZORVA_NOEXCEPT;
ZORVA_API char* AllocZorvaParamTextEx(const char* acr, int withText, ...) ZORVA_NOEXCEPT;
// Renders through the caller's sink (only measures for a NULL sink); with the message text an
// LF follows a non-empty context and the text follows, framed as "*** " line " ***" LF.
// Returns the size the whole output needs.
ZORVA_API int FuncZorvaParamTextExV(ParamTextOut* sink, int withText, int framed, const char* acr,
                                    va_list values) ZORVA_NOEXCEPT;
ZORVA_API int FuncZorvaParamTextEx(ParamTextOut* sink, int withText, int framed, const char* acr,
                                   ...) ZORVA_NOEXCEPT;
// PutZorvaParamTextEx of the acronym of the suite's errno value `err` (GetErrnoErrAcr) with its
// message text, the function's name and the context text.
ZORVA_API int ErrnoErrorTxt(char* buf, int size, int err, const char* function,
                            const char* context) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
