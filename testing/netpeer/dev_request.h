// The terminal-file request messages (DevRequest) of the independent socket peer, from the wire
// format alone: a 16-byte little-endian header {magic 0x56789834, opcode, data length, handle
// or result} and the data.  Requests are built field by field; replies are read without
// trusting their lengths.
#pragma once

#include "testing/netpeer/packet.h"

#include <string>

namespace netpeer {

constexpr uint32_t kDevMagic = 0x56789834;
constexpr size_t kDevHeader = 16;
constexpr size_t kDevData = 1028;
enum DevOpcode : uint32_t {
    kDevOpen = 0x10000,
    kDevClose = 0x20000,
    kDevWrite = 0x30000,
    kDevRead = 0x40000,
    kDevGetSize = 0x50000,
    kDevSeek = 0x60000,
    kDevErase = 0x70000,
    kDevGetLine = 0x80000,
    kDevPutText = 0x90000,
    kDevCopy = 0xA0000,
    kDevStat = 0xB0000,
};

// A message with the given header fields and data.  `length` defaults to the data's size.
Bytes dev_message(uint32_t opcode, int32_t handle, const Bytes& data, int64_t length = -1,
                  uint32_t magic = kDevMagic);

// Request data of each kind.
Bytes dev_open_data(const std::string& path, const std::string& mode,
                    const std::string& server = "", int32_t flags = -1);
Bytes dev_write_data(const std::string& bytes, bool end_of_line);
Bytes dev_i32_data(int32_t value);                        // DEV_READ, DEV_GETLINE
Bytes dev_seek_data(int32_t offset, uint32_t origin);
Bytes dev_erase_data(const std::string& server, const std::string& path);
Bytes dev_puttext_data(const std::string& text, bool end_of_line);
Bytes dev_copy_data(int32_t delay, const std::string& server, const std::string& from,
                    const std::string& to, bool erase_first);

struct DevReply {
    uint32_t magic = 0, opcode = 0, length = 0;
    int32_t result = 0;
    Bytes data;           // as many bytes as followed the header
    std::string name() const;    // the error name at 0 (up to its NUL, within 32 bytes)
    std::string second() const;  // the second text at 32
    int32_t i32(size_t off) const;
};
// Reads a reply; nullopt when it is shorter than the header.
std::optional<DevReply> parse_dev_reply(const Bytes& message);

} // namespace netpeer
