/* inifiles: settings files of sections and key-value lines, kept whole in memory.
 *
 * A file is read from UTF-8 (with or without its byte-order mark), Mazovia, Windows-1250 or
 * ISO-8859-2 into EX_MAZOVIA texts, and written back as UTF-8 with the byte-order mark, CR LF
 * line ends, an empty line before every section and "key = value" lines.  Lines of more than
 * 4000 bytes end the reading.  A file opened for writing is locked (the file layer's
 * whole-file lock) while its reader stays open; an open that finds it locked tries again,
 * 10 ms apart, 1000 times.  Files the module creates are private to the user (0600).
 *
 * Sections are kept sorted by name (byte order); slot 0 is the unnamed section of the lines
 * before the first section, readable but never written.  A section holds at most 500 slots,
 * keys and plain lines (values without a key) together.  Only sections marked "written" are
 * saved.
 *
 * The current file is one process-wide file with its path, through which callers read and
 * change values; an optional overlay gathers the sections of one terminal type under one
 * canonical name ("QWING(80,25)" and "QWING(80,25) clear_screen" are one section there).
 * Nothing here is safe to call from two threads at once. */
#pragma once

#include "basekit/file_layer.h"
#include "filecore/filecore.h"
#include "platform/api.h"

#include <stdint.h>

#define INI_LINE_MAX 4000     /* bytes of one line, read or written (CR LF included) */
#define INI_SECTION_SLOTS 500 /* slots of one section */
#define INI_SECTION_STEP 500  /* the section arrays start with and grow by this many */
#define INI_MAX_TOKENS 32     /* tokens IniSplitTokens stores at most */
#define INI_PATH_MAX 388      /* the current file's path, NUL included */

/* Code pages of IniLoad. */
#define INI_CP_UTF8 1
#define INI_CP_MAZOVIA 2
#define INI_CP_WINDOWS_1250 3
#define INI_CP_ISO_8859_2 4

/* Kinds of IniWriteLine. */
#define INI_LINE_PLAIN 0
#define INI_LINE_SECTION 1
#define INI_LINE_KEY 2
#define INI_LINE_RAW 3

/* One open settings file. */
typedef struct IniReader {
    BHandle file;
    char window[INI_LINE_MAX]; /* the bytes read ahead */
    int filled;                /* bytes of the window in use */
    int next_read;             /* -1 once reading has ended on a line longer than the window */
    char line[INI_LINE_MAX + 1];
    int at_end;       /* the file gave its last byte */
    int first_window; /* 1 once the first window was read */
    int first_utf8;   /* the first window was valid UTF-8 */
    int start;        /* where the window's unread bytes begin */
} IniReader;

/* One settings file in memory. */
typedef struct IniData {
    struct IniData* overlay;
    FileStat status;
    char** sections;  /* names; slot 0 has none */
    char*** keys;     /* per section: NULL or INI_SECTION_SLOTS key texts (NULL: no key) */
    char*** values;   /* per section: NULL or INI_SECTION_SLOTS value texts */
    uint8_t* written; /* per section: saved by IniWrite */
    uint8_t* changed; /* per section: changed with the change mark */
    int error;        /* a line could not be converted, a section overflowed, or no memory */
    int count;        /* section slots in use, slot 0 included */
    int capacity;     /* section slots allocated */
} IniData;

/* Tells the overlay's merge and recheck to leave a section alone (non-zero). */
typedef int (*IniExcludeFn)(const char* section);

ZORVA_BEGIN_DECLS

/* ---- files and lines ---- */

/* Opens the file with the file layer's flags (_O_RDONLY, _O_WRONLY or _O_RDWR, _O_TRUNC),
 * locked when for writing; NULL for a missing file (no log) and after a logged failure. */
ZORVA_API IniReader* IniOpen(const char* path, int flags) ZORVA_NOEXCEPT;
/* Closes (releasing the lock) and frees; NULL is ignored. */
ZORVA_API void IniClose(IniReader* reader) ZORVA_NOEXCEPT;
/* The next line without its line end, in the reader's line area; NULL at the end of the file
 * or when a line does not fit the 4000-byte window. */
ZORVA_API char* IniReadLine(IniReader* reader) ZORVA_NOEXCEPT;
/* Writes one line converted to UTF-8 with CR LF: kind 0 `first`, 1 "[" first "]",
 * 2 first " = " second; kind 3 writes `first` as it is, without line end.  1, or 0 for a line
 * over 4000 bytes or a failed write (logged with errno). */
ZORVA_API int IniWriteLine(IniReader* reader, const char* first, const char* second,
                           int kind) ZORVA_NOEXCEPT;
/* Removes blanks (space, tab) in place: mode 0 at both ends, 1 at the start, 2 at the end. */
ZORVA_API char* IniTrim(char* text, int mode) ZORVA_NOEXCEPT;

/* ---- the in-memory file ---- */

/* Loads the file from the reader's position (an empty file without a reader) in code page 1
 * to 4 (0: NULL); with `with_overlay` an empty overlay is attached.  The data comes back even
 * with its error flag set; NULL only without memory. */
ZORVA_API IniData* IniLoad(IniReader* reader, int code_page, int with_overlay) ZORVA_NOEXCEPT;
/* Writes the mark and every written section at the reader's position; 1, or 0. */
ZORVA_API int IniWrite(IniReader* reader, IniData* data) ZORVA_NOEXCEPT;
/* Frees the data, its overlay and every text, and clears *data. */
ZORVA_API void IniFree(IniData** data) ZORVA_NOEXCEPT;
ZORVA_API int IniFindSection(IniData* data, const char* name) ZORVA_NOEXCEPT;
/* The slot of a new section, or of the existing one emptied (logged); -1 without memory. */
ZORVA_API int IniInsertSection(IniData* data, const char* name, int written) ZORVA_NOEXCEPT;
/* 1, 0 when missing, -1 without data. */
ZORVA_API int IniDeleteSection(IniData* data, const char* name) ZORVA_NOEXCEPT;
ZORVA_API int IniFindKey(IniData* data, int slot, const char* key) ZORVA_NOEXCEPT;
/* The first slot without a value, given the key; -1 when all 500 are used. */
ZORVA_API int IniAddKey(IniData* data, int slot, const char* key) ZORVA_NOEXCEPT;
ZORVA_API int IniSetValueAt(IniData* data, int slot, int key_slot, const char* value,
                            int change_mark) ZORVA_NOEXCEPT;
ZORVA_API const char* IniValueAt(IniData* data, int slot, int key_slot) ZORVA_NOEXCEPT;
/* Creates the section (written when either flag is set) and the key when missing and sets
 * the value; 1, -1 without data or memory. */
ZORVA_API int IniSetValue(IniData* data, const char* section, const char* key, const char* value,
                          int written, int change_mark) ZORVA_NOEXCEPT;
/* Copies at most size - 1 bytes of whole characters and a NUL; true when the whole value
 * fitted.  A missing section, key or value: empty output and false. */
ZORVA_API int IniGetValue(IniData* data, const char* section, const char* key, char* output,
                          int size) ZORVA_NOEXCEPT;
ZORVA_API int IniDeleteKey(IniData* data, const char* section, const char* key,
                           int change_mark) ZORVA_NOEXCEPT;
/* Sets every key with a value of the source's section into the target; 1, 0 when there was
 * nothing to copy, -1 without data. */
ZORVA_API int IniCopySection(const char* section, IniData* target, IniData* source,
                             int only_written) ZORVA_NOEXCEPT;
ZORVA_API int IniSectionsEqual(const char* section, IniData* first, IniData* second) ZORVA_NOEXCEPT;
/* True when no slot of the section has a key (or the section is missing). */
ZORVA_API int IniSectionSlotsEmpty(IniData* data, int slot) ZORVA_NOEXCEPT;
ZORVA_API int IniSectionEmpty(IniData* data, const char* name) ZORVA_NOEXCEPT;

/* ---- the current file ---- */

/* Makes the file current: created when missing, opened (for writing and locked unless
 * read-only) and loaded.  Code page 0 only tests that it opens.  The reader is handed out when
 * asked for (still holding the lock).  1; 0 with *error_out -3 (cannot be opened) or -2 (cannot
 * be created); -1 without memory.  An earlier current file is freed unless a pushed state holds
 * it. */
ZORVA_API int IniOpenCurrent(IniReader** reader_out, const char* path, int* error_out,
                             int code_page, int with_overlay, int read_only) ZORVA_NOEXCEPT;
ZORVA_API int IniOpenCurrentEx(IniReader** reader_out, const char* path, int* error_out,
                               int code_page, int with_overlay) ZORVA_NOEXCEPT;
ZORVA_API int IniOpenCurrentSimple(const char* path, int code_page) ZORVA_NOEXCEPT;
/* Writes the current file to its path; 1 written, 0 not, -1 without a current file. */
ZORVA_API int SaveIniFile(void) ZORVA_NOEXCEPT;
/* As SaveIniFile, or through the reader of the loading when given one (closed, *reader
 * cleared). */
ZORVA_API int IniSaveCurrent(IniReader** reader) ZORVA_NOEXCEPT;
/* Saves the current file and its path and clears them; NULL without memory. */
ZORVA_API void* IniPushCurrent(void) ZORVA_NOEXCEPT;
/* Makes the saved file current again and frees the state (the file current until then is
 * freed unless another pushed state holds it). */
ZORVA_API void IniPopCurrent(void* state) ZORVA_NOEXCEPT;
ZORVA_API IniData* IniCurrent(void) ZORVA_NOEXCEPT;
ZORVA_API const char* IniCurrentPath(void) ZORVA_NOEXCEPT;
ZORVA_API int IniHasCurrent(void) ZORVA_NOEXCEPT;
ZORVA_API void IniDiscardCurrent(void) ZORVA_NOEXCEPT;
ZORVA_API const char* IniCurrentSectionName(int slot) ZORVA_NOEXCEPT;
ZORVA_API IniData* IniCurrentOverlay(void) ZORVA_NOEXCEPT;
ZORVA_API IniData* IniSetCurrentOverlay(IniData* overlay) ZORVA_NOEXCEPT;
ZORVA_API int IniCurrentGetValue(const char* section, const char* key, char* output,
                                 int size) ZORVA_NOEXCEPT;
ZORVA_API int IniCurrentSetValue(const char* section, const char* key,
                                 const char* value) ZORVA_NOEXCEPT;
ZORVA_API int IniCurrentDeleteKey(const char* section, const char* key) ZORVA_NOEXCEPT;
ZORVA_API int IniCurrentDeleteSection(const char* name) ZORVA_NOEXCEPT;
/* Deletes the key and, when the section then holds no key, the section. */
ZORVA_API int IniCurrentDeleteKeyPrune(const char* section, const char* key) ZORVA_NOEXCEPT;
ZORVA_API int IniCurrentHasSection(const char* name) ZORVA_NOEXCEPT;
ZORVA_API int IniCurrentFindSection(const char* name) ZORVA_NOEXCEPT;
/* From *cursor on, the section whose key equals `key` with the value `value` (both trimmed):
 * 1 with *cursor on it; 0 when none; -1 without a current file. */
ZORVA_API int IniCurrentFindPair(const char* key, const char* value, int* cursor) ZORVA_NOEXCEPT;
/* Converts an old Mazovia settings file into the UTF-8 file `new_path`, made current and saved.
 * 1 (also when the old file cannot be opened: nothing converted), 0 when the new file cannot
 * be made current, -1 when the old file does not parse. */
ZORVA_API int IniConvertOldFile(IniReader** reader_out, const char* new_path, const char* old_path,
                                int* error_out, int with_overlay) ZORVA_NOEXCEPT;

/* ---- the overlay ---- */

/* Splits a section name of the canonical shape into NAME, ARGS and TAIL (each output holds
 * at least the name's length plus one); false for any other name. */
ZORVA_API int IniSplitSectionName(const char* name, char* name_out, char* args_out,
                                  char* tail_out) ZORVA_NOEXCEPT;
/* The canonical text, a new suite-heap block. */
ZORVA_API char* IniBuildSectionName(const char* name, const char* args,
                                    const char* tail) ZORVA_NOEXCEPT;
ZORVA_API int IniSectionNameMatches(const char* section, const char* name, const char* args,
                                    const char* tail) ZORVA_NOEXCEPT;
ZORVA_API int IniIsQwingName(const char* name) ZORVA_NOEXCEPT;
/* Cuts `text` in place at the delimiters into at most INI_MAX_TOKENS trimmed non-blank
 * tokens; their count. */
ZORVA_API int IniSplitTokens(char** tokens, char* text, const char* delimiters) ZORVA_NOEXCEPT;
ZORVA_API int IniOverlayHas(IniData* overlay, const char* name) ZORVA_NOEXCEPT;
ZORVA_API int IniHasSectionOrCanonical(IniData* data, const char* name) ZORVA_NOEXCEPT;
/* Brings the section (for a canonical name: every written matching section with a key, and
 * the canonical section) from the file into the overlay.  1, -1 without data. */
ZORVA_API int IniOverlayFetch(const char* name, IniData* overlay, IniData* file,
                              int written) ZORVA_NOEXCEPT;
ZORVA_API int IniOverlayGetValue(IniData* file, const char* section, const char* key, char* output,
                                 int size) ZORVA_NOEXCEPT;
ZORVA_API int IniOverlaySetValue(IniData* file, const char* section, const char* key,
                                 const char* value, int written, int change_mark) ZORVA_NOEXCEPT;
ZORVA_API int IniOverlayDeleteKey(IniData* file, const char* section, const char* key,
                                  int change_mark) ZORVA_NOEXCEPT;
ZORVA_API int IniOverlayDeleteSection(IniData* file, const char* name) ZORVA_NOEXCEPT;
ZORVA_API int IniSectionMissingOrEmpty(IniData* file, const char* name) ZORVA_NOEXCEPT;
/* Deletes the section, or for a canonical name every section that matches it; the count. */
ZORVA_API int IniDeleteMatching(const char* name, IniData* data) ZORVA_NOEXCEPT;
ZORVA_API int IniSectionOrMatchChanged(int slot, IniData* data) ZORVA_NOEXCEPT;
ZORVA_API int IniOverlayRecheckChanged(IniData* file, IniExcludeFn exclude) ZORVA_NOEXCEPT;
ZORVA_API int IniOverlayMergeBack(IniData* file, IniExcludeFn exclude) ZORVA_NOEXCEPT;
/* Converts Mazovia (2) or Windows-1250 (3) text to EX_MAZOVIA into *buffer, grown as needed
 * (a suite-heap block of *size bytes); 1, or 0. */
ZORVA_API int IniConvertText(char** buffer, int* size, const char* text,
                             int code_page) ZORVA_NOEXCEPT;
ZORVA_API void* IniAllocZeroedIfNull(void* block, int size) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
