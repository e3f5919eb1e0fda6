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
