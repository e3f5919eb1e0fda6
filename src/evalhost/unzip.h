// Unpacking zip archives on the workstation over archkit's reader, and the folders it makes.
//
// Every member is written below the target folder: a member name is converted to EX_MAZOVIA
// (UTF-8 when its general-purpose bit 11 is set, else code page 852) and must pass
// archkit::member_name_is_safe before it becomes a path; a name that fails, or does not
// convert, ends the unpacking with -1.  Nothing is ever made a symbolic link: a member's bytes
// always become a regular file.  Without an error function every failure goes to the log.
#pragma once

#include "archkit/zip_reader.h"

#include <cstdint>

// (code, value, text, path, context): 1 reader error (value, archive name), 2 a folder could
// not be made (its path), 3 a file could not be created (its path), 4 a file could not be
// written (its path), 7 the archive could not be opened (its path), 8 wrong password or
// unreadable member data (value, archive name).
using UnzipErrorFn = void (*)(int32_t code, int32_t value, const char* text, const char* path,
                              void* context);
// (percent, context, archive name) -> false stops the unpacking.
using UnzipProgressFn = bool (*)(int32_t percent, void* context, const char* archive);

constexpr int32_t kUnzipNoMemory = -104;

// 0 when every member was extracted, 1 when the archive cannot be opened, otherwise the first
// failing answer (a negative reader code, -1, or -104 without memory).  Texts are EX_MAZOVIA;
// an empty password means none.
int32_t UnzipArchive(const char* archive, const char* target, const char* password,
                     UnzipProgressFn on_progress, void* progress_context, UnzipErrorFn on_error,
                     void* error_context);
// All members of an open archive; `password` is UTF-8 or null.
int32_t UnzipAll(ZipReadState* zip, bool junk_paths, const char* password, const char* target,
                 UnzipProgressFn on_progress, void* progress_context, UnzipErrorFn on_error,
                 const char* archive, void* error_context);
// The current member.
int32_t UnzipCurrentFile(ZipReadState* zip, bool junk_paths, const char* password,
                         const char* target, UnzipErrorFn on_error, const char* archive,
                         void* error_context);
// Makes the folder and its missing parents: 1 done, 2 a parent could not be made, 0 for an
// empty path, -104 without memory.
int32_t MakePath(const char* path, UnzipErrorFn on_error, void* error_context);
// Sets the file's last-write time from a DOS date (high half) and time (low half) in local
// time; failures are not reported.
void SetFileDosTime(const char* path, uint32_t dos_date_time);
