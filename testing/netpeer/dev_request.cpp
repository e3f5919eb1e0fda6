// DevRequest messages of the socket peer.
#include "testing/netpeer/dev_request.h"

namespace netpeer {
namespace {

void add32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}
void add_text(Bytes& b, const std::string& s) {
    b.insert(b.end(), s.begin(), s.end());
    b.push_back(0);
}
std::string text_in(const Bytes& d, size_t off, size_t max) {
    std::string s;
    for (size_t i = off; i < d.size() && i < off + max && d[i] != 0; ++i)
        s.push_back(char(d[i]));
    return s;
}

} // namespace

Bytes dev_message(uint32_t opcode, int32_t handle, const Bytes& data, int64_t length,
                  uint32_t magic) {
    Bytes b;
    add32(b, magic);
    add32(b, opcode);
    add32(b, uint32_t(length < 0 ? data.size() : uint64_t(length)));
    add32(b, uint32_t(handle));
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

Bytes dev_open_data(const std::string& path, const std::string& mode, const std::string& server,
                    int32_t flags) {
    Bytes b;
    add_text(b, path);
    add_text(b, mode);
    add_text(b, server);
    add32(b, uint32_t(flags));
    return b;
}

Bytes dev_write_data(const std::string& bytes, bool end_of_line) {
    Bytes b{uint8_t(end_of_line ? 1 : 0)};
    add_text(b, bytes);
    return b;
}

Bytes dev_i32_data(int32_t value) {
    Bytes b;
    add32(b, uint32_t(value));
    return b;
}

Bytes dev_seek_data(int32_t offset, uint32_t origin) {
    Bytes b;
    add32(b, uint32_t(offset));
    add32(b, origin);
    return b;
}

Bytes dev_erase_data(const std::string& server, const std::string& path) {
    Bytes b;
    add_text(b, server);
    add_text(b, path);
    return b;
}

Bytes dev_puttext_data(const std::string& text, bool end_of_line) {
    Bytes b(text.begin(), text.end());
    b.push_back(uint8_t(end_of_line ? 1 : 0));
    return b;
}

Bytes dev_copy_data(int32_t delay, const std::string& server, const std::string& from,
                    const std::string& to, bool erase_first) {
    Bytes b;
    add32(b, uint32_t(delay));
    add_text(b, server);
    add_text(b, from);
    add_text(b, to);
    b.push_back(uint8_t(erase_first ? 1 : 0));
    return b;
}

std::optional<DevReply> parse_dev_reply(const Bytes& m) {
    if (m.size() < kDevHeader)
        return std::nullopt;
    DevReply r;
    r.magic = get32(&m[0]);
    r.opcode = get32(&m[4]);
    r.length = get32(&m[8]);
    r.result = int32_t(get32(&m[12]));
    r.data.assign(m.begin() + kDevHeader, m.end());
    return r;
}

std::string DevReply::name() const { return text_in(data, 0, 32); }
std::string DevReply::second() const { return text_in(data, 32, 32); }
int32_t DevReply::i32(size_t off) const {
    return off + 4 <= data.size() ? int32_t(get32(&data[off])) : 0;
}

} // namespace netpeer
