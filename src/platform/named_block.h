// Named shared blocks: memory of a given size that processes of one user find by name, as the
// system shares a record between two processes through a named mapping.  The block is a file
// of the per-user runtime directory mapped read-write; every process that has it open holds a
// shared lock on it, so a block whose processes have all ended is told apart from a live one.
//
// create() makes the block exclusively (0600), replacing a leftover whose holders have all
// ended; open() finds an existing one, checking its owner and size; create_or_open() does
// whichever applies.  The creator removes the name when it closes the block; the memory stays
// valid for every process that still has the block open.
//
// Every failure records the thread's last error and sets errno.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace zplat {

class NamedBlock {
  public:
    // A new block of `size` bytes (zeroed); kErrorAlreadyExists when a live one has the name.
    // `init`, when given, fills the block before any other process can find it.
    [[nodiscard]] static std::unique_ptr<NamedBlock> create(std::string_view name, std::size_t size,
                                              void (*init)(void* data, void* arg) = nullptr,
                                              void* arg = nullptr);
    // The live block `name`; kErrorFileNotFound when there is none, kErrorAccessDenied for a
    // file of another user or one others can open, kErrorInvalidParameter when it is smaller
    // than `size`.
    [[nodiscard]] static std::unique_ptr<NamedBlock> open(std::string_view name, std::size_t size);
    // The live block `name` mapped at its own size (size() tells it); as open, and
    // kErrorInvalidParameter for an empty block.
    [[nodiscard]] static std::unique_ptr<NamedBlock> open_whole(std::string_view name);
    // Opens the live block, or creates it when there is none.  `created` says which.
    [[nodiscard]] static std::unique_ptr<NamedBlock> create_or_open(std::string_view name, std::size_t size,
                                                      bool& created,
                                                      void (*init)(void*, void*) = nullptr,
                                                      void* arg = nullptr);

    ~NamedBlock();
    NamedBlock(const NamedBlock&) = delete;
    NamedBlock& operator=(const NamedBlock&) = delete;

    void* data() const { return data_; }
    std::size_t size() const { return size_; }
    bool created() const { return creator_ != 0; }
    // For the creator: drops the name now (no process can open the block any more) and keeps
    // the block for every process that has it open; its close then removes nothing.  Does
    // nothing for a process that opened the block.
    void remove_name();
    // The Linux path of the block's file (for tests).
    const std::string& path() const { return path_; }

  private:
    NamedBlock() = default;
    static std::unique_ptr<NamedBlock> open_mapped(std::string_view name, std::size_t size);
    void* data_ = nullptr;
    std::size_t size_ = 0;
    int fd_ = -1;
    pid_t creator_ = 0;
    dev_t dev_ = 0;
    ino_t ino_ = 0;
    std::string path_;
};

} // namespace zplat
