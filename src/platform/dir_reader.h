// Reading a directory's entries, for the system's directory search: the names as the operating
// system has them (UTF-8), the kind of each from the directory itself, and the status of an
// entry only when it is asked for.
#pragma once

#include "platform/file_share.h"

#include <dirent.h>

#include <memory>
#include <string_view>

namespace zplat {

class DirReader {
  public:
    struct Entry {
        const char* name = nullptr; // valid until the next call
        bool is_directory = false;  // known from the directory alone
        bool kind_known = false;    // false: a link or an entry of unknown kind
    };

    // Opens the directory `path` (any form path_map accepts, resolved without regard to case).
    // Fails with kErrorPathNotFound or kErrorFileNotFound when it is missing, kErrorDirectory
    // when it is no directory.
    [[nodiscard]] static std::unique_ptr<DirReader> open(std::string_view path);
    ~DirReader();
    DirReader(const DirReader&) = delete;
    DirReader& operator=(const DirReader&) = delete;

    // The next entry, "." and ".." included; false at the end (kErrorNoMoreFiles) or on a
    // failure.
    [[nodiscard]] bool next(Entry& out);
    // The status of the entry `name` of this directory; a symbolic link is described itself
    // (kAttrReparsePoint, with kAttrDirectory when it leads to a directory).
    [[nodiscard]] bool info(const char* name, FileInfo& out) const;

  private:
    DirReader() = default;
    DIR* dir_ = nullptr;
};

} // namespace zplat
