// A file's version information, the stand-in for the version resource of a Windows program
// file.
//
// A deliverable carries its version as an ELF note: note name "Zorva", type 1, four 16-bit
// numbers (major, minor, build, revision), little-endian.  One source file of the deliverable
// places it with ZORVA_FILE_VERSION(major, minor, build, revision); the linker gathers the
// note into a note segment, where `readelf -n` shows it.
//
// The reader parses the file without loading it (a registered driver's constructors never
// run in the reader's process): it reads the ELF header, the program headers and the note
// segments, each checked against the file's size and read to a bounded amount.  Anything
// malformed counts as a file without version information.
#pragma once

#include "platform/last_error.h"

#include <cstdint>
#include <string_view>

// The version note of the file that this source becomes part of.
#define ZORVA_FILE_VERSION(major, minor, build, revision)                                          \
    __attribute__((section(".note.zorva.version"), used, aligned(4))) static const struct {        \
        unsigned int namesz, descsz, type;                                                         \
        char name[8];                                                                              \
        unsigned short version[4];                                                                 \
    } zorva_file_version_note = {                                                                  \
        6, 8, 1, {'Z', 'o', 'r', 'v', 'a', 0, 0, 0}, {(major), (minor), (build), (revision)}}

namespace zplat {

// The last error of a file without version information.
inline constexpr WinError kErrorResourceDataNotFound = 1812;

struct FileVersion {
    std::uint16_t major = 0;
    std::uint16_t minor = 0;
    std::uint16_t build = 0;
    std::uint16_t revision = 0;
};

// The version note of the file `path` (any form path_map accepts).  False with the last error
// set: kErrorResourceDataNotFound when the file has no version note (or is no ELF file, or a
// malformed one), kErrorAccessDenied when it may not be read, another code (a missing file, an
// I/O error, kErrorInvalidFunction for a directory) otherwise.
bool read_file_version(std::string_view path, FileVersion& out);

// The same for a file already open for reading, of `size` bytes, read with pread.
bool read_file_version_fd(int fd, std::uint64_t size, FileVersion& out);

} // namespace zplat
