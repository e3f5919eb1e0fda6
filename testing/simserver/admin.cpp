// The simulated launcher's administration side: see admin.h.
#include "testing/simserver/admin.h"

#include <algorithm>
#include <cstdio>

namespace simserver {
namespace {

using netpeer::get32;
using netpeer::put32;

std::string hex(const Bytes& b) {
    static const char d[] = "0123456789abcdef";
    std::string s;
    for (uint8_t c : b) {
        s += d[c >> 4];
        s += d[c & 15];
    }
    return s;
}

} // namespace

AdminHeader parse_admin_header(const uint8_t* p) {
    AdminHeader h;
    h.data_pointer = uint64_t(get32(p)) | uint64_t(get32(p + 4)) << 32;
    h.minus_one = int32_t(get32(p + 8));
    h.length = get32(p + 12);
    h.capacity = get32(p + 16);
    h.zero = get32(p + 20);
    h.code = int32_t(get32(p + 24));
    h.owns = p[28];
    std::copy(p + 29, p + 32, h.padding);
    return h;
}

Bytes build_admin_reply(int32_t code, const Bytes& payload) {
    Bytes b(kWorkHeader + payload.size(), 0);
    put32(b.data() + 8, 0xFFFFFFFFu);
    put32(b.data() + 12, uint32_t(payload.size()));
    put32(b.data() + 16, uint32_t(payload.size()));
    put32(b.data() + 24, uint32_t(code));
    b[28] = 1;
    if (!payload.empty())
        std::copy(payload.begin(), payload.end(), b.begin() + kWorkHeader);
    return b;
}

namespace {
void add32(Bytes& b, int32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(uint32_t(v) >> (8 * i)));
}
void add16(Bytes& b, uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void add_field(Bytes& b, const std::string& t, size_t field) {
    size_t n = std::min(t.size(), field - 1);
    b.insert(b.end(), t.begin(), t.begin() + long(n));
    b.insert(b.end(), field - n, 0);
}
void add_text(Bytes& b, const std::string& t) {
    b.insert(b.end(), t.begin(), t.end());
    b.push_back(0);
}
} // namespace

Bytes admin_logic_list(const std::vector<AdminLogic>& logics) {
    Bytes b;
    add32(b, int32_t(logics.size()));
    add32(b, 0);
    for (const AdminLogic& l : logics) {
        for (int32_t v : l.values1to5)
            add32(b, v);
        add16(b, uint16_t(l.value6));
        add16(b, l.value7);
        add32(b, l.value8);
        add32(b, l.value9);
        b.push_back(l.flag ? 1 : 0);
        add_field(b, l.text1, 51);
        add_field(b, l.text2, 11);
        add_field(b, l.text3, 16);
        add_field(b, l.text4, 33);
    }
    return b;
}

Bytes admin_int_reply(int32_t value) {
    Bytes b;
    add32(b, value);
    return b;
}

Bytes admin_password_reply(int32_t result, int32_t token) {
    Bytes b;
    add32(b, result);
    add32(b, token);
    return b;
}

Bytes admin_app_desc(int32_t status, const std::vector<int32_t>& values13, bool flag,
                     const std::string& text1, const std::string& text2) {
    Bytes b;
    add32(b, status);
    for (size_t i = 0; i < 13; ++i)
        add32(b, i < values13.size() ? values13[i] : 0);
    add16(b, uint16_t(text1.size() + 1));
    b.push_back(flag ? 1 : 0);
    add_text(b, text1);
    add_text(b, text2);
    return b;
}

Bytes admin_group_desc(int32_t status, const std::vector<int32_t>& values14, bool flag,
                       const std::string& text1, const std::string& text2) {
    Bytes b;
    add32(b, status);
    for (size_t i = 0; i < 14; ++i)
        add32(b, i < values14.size() ? values14[i] : 0);
    add32(b, flag ? 1 : 0);
    add_text(b, text1);
    add_text(b, text2);
    return b;
}

Bytes admin_launcher_config(const std::vector<int16_t>& values5, const std::string& text1,
                            const std::string& text2, const std::string& text3,
                            const std::optional<std::string>& text4) {
    Bytes b;
    const size_t o2 = text1.size() + 1, o3 = o2 + text2.size() + 1, o4 = o3 + text3.size() + 1;
    add16(b, uint16_t(o2));
    add16(b, uint16_t(o3));
    add16(b, text4 ? uint16_t(o4) : 0);
    add16(b, text4 ? 1 : 0);
    for (size_t i = 0; i < 5; ++i)
        add16(b, uint16_t(i < values5.size() ? values5[i] : 0));
    add_text(b, text1);
    add_text(b, text2);
    add_text(b, text3);
    if (text4)
        add_text(b, *text4);
    return b;
}

AdminLauncher::AdminLauncher(AdminScript script) : s_(std::move(script)) {
    netpeer::ServerOptions so;
    if (s_.ident_version)
        so.ident = netpeer::make_ident('Z', 'C', *s_.ident_version);
    so.private_key = s_.private_key;
    so.handler = [this](const netpeer::Request& r) { return answer(r); };
    net_ = std::make_unique<netpeer::ScriptedServer>(so);
}

std::vector<AdminRequest> AdminLauncher::requests() const {
    std::lock_guard<std::mutex> g(m_);
    return requests_;
}

std::vector<std::string> AdminLauncher::violations() const {
    std::lock_guard<std::mutex> g(m_);
    return violations_;
}

bool AdminLauncher::wait_requests(size_t n, ms timeout) const {
    return net_->wait_requests(n, timeout);
}

netpeer::Reply AdminLauncher::answer(const netpeer::Request& r) {
    netpeer::Reply out;
    if (r.data.size() < kWorkHeader) {
        std::lock_guard<std::mutex> g(m_);
        violations_.push_back("request shorter than its work header");
        out.data = build_admin_reply(2, {});
        out.close_after = true;
        return out;
    }
    AdminRequest q;
    q.connection = r.connection;
    q.header = parse_admin_header(r.data.data());
    q.raw_header.assign(r.data.begin(), r.data.begin() + kWorkHeader);
    q.payload.assign(r.data.begin() + kWorkHeader, r.data.end());
    std::optional<AdminReply> rep;
    {
        std::lock_guard<std::mutex> g(m_);
        if (q.header.length != q.payload.size() || q.header.capacity != q.payload.size())
            violations_.push_back("request lengths at 12 and 16 differ from the payload");
        if (q.header.minus_one != -1)
            violations_.push_back("request i32 at 8 is not -1");
        requests_.push_back(q);
    }
    if (s_.answer)
        rep = s_.answer(q);
    if (!rep) {
        std::lock_guard<std::mutex> g(m_);
        auto it = s_.replies.find(q.header.code);
        if (it != s_.replies.end() && !it->second.empty()) {
            size_t k = used_[q.header.code]++;
            rep = it->second[std::min(k, it->second.size() - 1)];
        } else {
            rep.emplace();
            rep->code = q.header.code + 100;
        }
    }
    if (rep->no_reply) {
        out.action = netpeer::Reply::NO_REPLY;
        return out;
    }
    out.data = build_admin_reply(rep->code, rep->payload);
    if (rep->header_length) {
        put32(out.data.data() + 12, *rep->header_length);
        put32(out.data.data() + 16, *rep->header_length);
    }
    if (rep->send_only && *rep->send_only < out.data.size())
        out.data.resize(*rep->send_only);
    out.close_after = rep->close_after;
    return out;
}

std::vector<std::string> AdminLauncher::record_lines() const {
    std::vector<std::string> lines;
    for (const AdminRequest& q : requests()) {
        char head[160];
        std::snprintf(head, sizeof head,
                      "admin connection %d code %d length %u capacity %u minus_one %d zero %u "
                      "owns %u padding %02x%02x%02x payload ",
                      q.connection, int(q.header.code), unsigned(q.header.length),
                      unsigned(q.header.capacity), int(q.header.minus_one),
                      unsigned(q.header.zero), unsigned(q.header.owns), q.header.padding[0],
                      q.header.padding[1], q.header.padding[2]);
        bool secret = std::find(s_.secret_codes.begin(), s_.secret_codes.end(),
                                q.header.code) != s_.secret_codes.end();
        lines.push_back(head + (secret ? "(" + std::to_string(q.payload.size()) + " bytes)"
                                       : hex(q.payload)));
    }
    return lines;
}

} // namespace simserver
