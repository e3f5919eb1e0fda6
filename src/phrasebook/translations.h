// Language translations of the message texts.
//
// A translation set holds, for one or more languages, message texts and context texts by
// acronym.  The process keeps one set of its own; once a language of it is selected, the
// lookups of messages.h (and everything built on them) answer in that language wherever it has
// a text and fall back to the compiled-in table elsewhere.  A translated context text is used
// only when its parameters are those of the table's text, so a translation can never make the
// renderer take a number for a text or the other way round.
//
// A translation file is UTF-8 text of LF-separated lines (a CR before the LF is ignored, empty
// lines do not count):
//   #Kestrovane (c) Language Translation File O
//   any line
//   #LANGUAGES#                        ("#END#" here: a file without languages)
//   ?<number of languages>             (the first character is not read)
//   lang.LIST=...
//   then per language:
//   #LANG#
//   ?<code>?<name>                     (two-letter code at positions 2 and 3, name from 5)
//   ?<number of items>
//   <code>.<acronym>=<message text>
//   <code>.<acronym>.ECNTX=<context text>
//   ...
//   #END#
// Items come in ascending byte order of their acronyms, the two lines of one acronym next to
// each other.  In a text, a backslash before ! # : = or a backslash stands for that character,
// \n for a line feed, \t for a tab; a backslash before anything else, or at the end of the
// line, is dropped with that character.
//
// The process-wide set and the selection are not guarded: load, select and free them from one
// thread while no other thread looks texts up.
#pragma once

#include "platform/api.h"

#include <stdint.h>

ZORVA_BEGIN_DECLS

// One acronym's translations; either text may be NULL.  Texts are EX_MAZOVIA.
typedef struct LangSysItem {
    char* acr;
    char* esense;
    char* ecntx;
} LangSysItem;

typedef struct LangSysLanguage {
    char* code; // two letters
    char* name;
    int count; // items, at least 1
    LangSysItem* items;
} LangSysLanguage;

// A translation set.  Every text and array in it is a block of the suite heap that the set owns.
typedef struct LangSys {
    int count;                  // languages
    LangSysLanguage* languages; // NULL when nothing is loaded
} LangSys;

// Loads the translation file held in `text` (NUL-terminated UTF-8, cut and unescaped in place;
// the caller keeps it) into `target`, or into the process-wide set when `target` is NULL.
// Returns 1 when loaded (a file without languages loads nothing and leaves the target as it
// was; a file with languages replaces what the target held), 0 for a format error, -1 for a
// NULL or empty text or one without a second line.  After 0 or -1 the target is as it was.
ZORVA_API int LangSysLoadTranslations(char* text, LangSys* target) ZORVA_NOEXCEPT;

// Selects the language of the process-wide set whose code is `code`: 1 when selected, 0 when no
// language has that code or nothing is loaded (no language is selected then).  A NULL or empty
// code selects none and returns 1.
ZORVA_API int LangSysSetRuntimeLanguage(const char* code) ZORVA_NOEXCEPT;

// The code of the selected language; "" when none is selected.
ZORVA_API const char* LangSysGetLanguage(void) ZORVA_NOEXCEPT;

// Frees every block of the set and empties it; freeing the process-wide set also ends the
// selection.  NULL does nothing.
ZORVA_API void LangSysFreeTranslations(LangSys* set) ZORVA_NOEXCEPT;

// The process-wide set.
ZORVA_API LangSys* GetLangSysTranslations(void) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
