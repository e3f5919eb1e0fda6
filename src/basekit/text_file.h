// Files opened in text mode, with the line ends of the system's C run time: CR LF reads as
// LF (also when the pair is split between two reads), a Ctrl-Z ends what can be read, and
// every LF written becomes CR LF.  Positions are those of the bytes in the file.
//
// Failures leave the thread's last error as the platform recorded it and errno from the
// file layer's table.
#pragma once

#include "platform/file_share.h"

#include <cstdint>
#include <memory>
#include <string_view>

namespace basekit {

class TextFile {
  public:
    // Opens `path` with the file layer's access and creation flags (_O_RDONLY ... _O_EXCL,
    // _O_APPEND); others may read and write it meanwhile.  A file it creates is read-only
    // unless `mode` has _S_IWRITE.  NULL on failure.
    static std::unique_ptr<TextFile> open(std::string_view path, int flags, unsigned mode);

    // Bytes given to the caller, 0 at the end (or after a Ctrl-Z), -1.
    int read(void* buffer, int size);
    // Bytes of `data` written (not counting the CRs added), -1 when none could be.
    int write(const void* data, int size);
    // The new position, which must fit in 31 bits (else EINVAL and the position stays), or -1.
    std::int64_t seek(std::int64_t offset, zplat::Whence whence);
    // Sets the size of the file; the position stays where it was.
    bool set_size(std::uint64_t size);
    bool info(zplat::FileInfo& out) const { return file_->info(out) || fail(); }
    bool close();

  private:
    TextFile() = default;
    bool fail() const;
    int read_ahead(char& c);

    std::unique_ptr<zplat::File> file_;
    bool append_ = false;
    bool at_eof_ = false; // a Ctrl-Z was met; reads give 0 until the next seek
    int pending_ = -1;    // a byte read ahead from a file that cannot step back
};

} // namespace basekit
