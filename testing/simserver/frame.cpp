#include "testing/simserver/frame.h"

#include <zlib.h>

#include <algorithm>

namespace simserver {

using netpeer::get16;
using netpeer::get32;
using netpeer::put16;
using netpeer::put32;

Bytes build_frame(uint16_t flags, const Bytes& payload) {
    Bytes f(kFrameHeader);
    put32(f.data(), kFrameMagic);
    put16(f.data() + 4, uint16_t(kFrameHeader + payload.size()));
    put16(f.data() + 6, flags);
    f.insert(f.end(), payload.begin(), payload.end());
    return f;
}

Bytes empty_frame() { return build_frame(FRAME_EMPTY, {}); }

Frame parse_frame(const Bytes& raw) {
    Frame f;
    f.raw = raw;
    if (raw.size() < kFrameHeader) {
        f.error = Frame::SHORT;
        return f;
    }
    f.magic = get32(raw.data());
    f.length = get16(raw.data() + 4);
    f.flags = get16(raw.data() + 6);
    if (f.magic != kFrameMagic) {
        f.error = Frame::BAD_MAGIC;
        return f;
    }
    if (f.length < kFrameHeader || f.length > raw.size()) {
        f.error = Frame::BAD_LENGTH;
        return f;
    }
    f.payload.assign(raw.begin() + kFrameHeader, raw.begin() + f.length);
    if (f.flags & FRAME_ZLIB) {
        std::optional<Bytes> b = inflate(f.payload);
        if (!b) {
            f.error = Frame::NO_INFLATE;
            return f;
        }
        f.batch = std::move(*b);
    } else {
        f.batch = f.payload;
    }
    if (!(f.flags & (FRAME_SINGLE | FRAME_MORE | FRAME_EMPTY | FRAME_LAST)))
        f.error = Frame::NO_KNOWN_FLAG;
    f.messages = split_batch(f.batch).messages;
    return f;
}

Bytes deflate(const Bytes& in, int level) {
    uLongf n = compressBound(uLong(in.size()));
    Bytes out(n);
    if (compress2(out.data(), &n, in.data(), uLong(in.size()), level) != Z_OK)
        return {};
    out.resize(n);
    return out;
}

std::optional<Bytes> inflate(const Bytes& in, size_t limit) {
    Bytes out(limit);
    uLongf n = uLongf(limit);
    if (uncompress(out.data(), &n, in.data(), uLong(in.size())) != Z_OK)
        return std::nullopt;
    out.resize(n);
    return out;
}

// ---- messages ----

MsgWriter::MsgWriter(uint16_t number, size_t fixed_size, uint16_t flags)
    : m_(std::max(fixed_size, kMsgHeader), 0), fixed_(std::max(fixed_size, kMsgHeader)),
      flags_(flags) {
    put16(m_.data(), number);
}

MsgWriter& MsgWriter::u8(size_t at, uint8_t v) {
    if (at < fixed_)
        m_[at] = v;
    return *this;
}
MsgWriter& MsgWriter::u16(size_t at, uint16_t v) {
    if (at + 2 <= fixed_)
        put16(m_.data() + at, v);
    return *this;
}
MsgWriter& MsgWriter::u32(size_t at, uint32_t v) {
    if (at + 4 <= fixed_)
        put32(m_.data() + at, v);
    return *this;
}
MsgWriter& MsgWriter::bytes(size_t at, const Bytes& b) {
    if (at + b.size() <= fixed_)
        std::copy(b.begin(), b.end(), m_.begin() + at);
    return *this;
}
MsgWriter& MsgWriter::text(size_t at, const std::string& s) {
    u16(at, uint16_t(m_.size() - fixed_));
    m_.insert(m_.end(), s.begin(), s.end());
    m_.push_back(0);
    return *this;
}
MsgWriter& MsgWriter::raw(const Bytes& b) {
    m_.insert(m_.end(), b.begin(), b.end());
    return *this;
}
Bytes MsgWriter::finish() const {
    Bytes m = m_;
    put16(m.data() + 2, uint16_t(m.size()));
    put16(m.data() + 4, flags_);
    return m;
}

MsgHeader MsgView::header() const {
    MsgHeader h;
    if (m_.size() >= kMsgHeader) {
        h.number = get16(m_.data());
        h.size = get16(m_.data() + 2);
        h.flags = get16(m_.data() + 4);
        h.reserved = get16(m_.data() + 6);
    }
    return h;
}
std::optional<uint8_t> MsgView::u8(size_t at) const {
    if (at >= m_.size())
        return std::nullopt;
    return m_[at];
}
std::optional<uint16_t> MsgView::u16(size_t at) const {
    if (at + 2 > m_.size())
        return std::nullopt;
    return get16(m_.data() + at);
}
std::optional<int16_t> MsgView::i16(size_t at) const {
    auto v = u16(at);
    if (!v)
        return std::nullopt;
    return int16_t(*v);
}
std::optional<uint32_t> MsgView::u32(size_t at) const {
    if (at + 4 > m_.size())
        return std::nullopt;
    return get32(m_.data() + at);
}
std::optional<std::string> MsgView::text(size_t at, size_t fixed) const {
    auto off = u16(at);
    if (!off || fixed > m_.size())
        return std::nullopt;
    size_t start = fixed + *off;
    if (start >= m_.size())
        return std::nullopt;
    auto nul = std::find(m_.begin() + start, m_.end(), uint8_t(0));
    if (nul == m_.end())
        return std::nullopt;
    return std::string(m_.begin() + start, nul);
}

Bytes message(uint16_t number, uint16_t flags, const Bytes& body) {
    MsgWriter w(number, kMsgHeader + body.size(), flags);
    w.bytes(kMsgHeader, body);
    return w.finish();
}

Bytes filler_message() { return message(kMsgFiller, 0); }

Bytes pack_batch(const std::vector<Bytes>& messages) {
    Bytes b;
    for (const Bytes& m : messages)
        b.insert(b.end(), m.begin(), m.end());
    return b;
}

Split split_batch(const Bytes& batch) {
    Split s;
    if (batch.size() > kMaxBatch) {
        s.error = Split::TOO_LONG;
        return s;
    }
    size_t at = 0;
    while (at < batch.size()) {
        size_t left = batch.size() - at;
        if (left < 6) {
            s.error = Split::SHORT_REST;
            return s;
        }
        size_t size = get16(batch.data() + at + 2);
        if (size == 0) {
            s.error = Split::SIZE_ZERO;
            return s;
        }
        if (size < kMsgHeader) {
            s.error = Split::SIZE_BELOW_HEADER;
            return s;
        }
        if (size > left) {
            s.error = Split::PAST_BATCH;
            return s;
        }
        s.messages.emplace_back(batch.begin() + at, batch.begin() + at + size);
        at += size;
    }
    return s;
}

Bytes build_adm(const AdmMessage& a, uint16_t flags) {
    return MsgWriter(kMsgAdm, kAdmFixed, flags)
        .i16(8, a.hour)
        .u8(10, a.minute)
        .u8(11, a.second)
        .u8(16, a.resend_ack ? 1 : 0)
        .u8(17, a.set_error ? 1 : 0)
        .text(12, a.text)
        .text(14, a.title)
        .finish();
}

std::optional<AdmMessage> parse_adm(const Bytes& m) {
    MsgView v(m);
    if (v.size() < kAdmFixed || v.header().number != kMsgAdm)
        return std::nullopt;
    AdmMessage a;
    a.hour = *v.i16(8);
    a.minute = *v.u8(10);
    a.second = *v.u8(11);
    a.resend_ack = *v.u8(16) != 0;
    a.set_error = *v.u8(17) != 0;
    auto text = v.text(12, kAdmFixed);
    auto title = v.text(14, kAdmFixed);
    if (!text || !title)
        return std::nullopt;
    a.text = *text;
    a.title = *title;
    return a;
}

} // namespace simserver
