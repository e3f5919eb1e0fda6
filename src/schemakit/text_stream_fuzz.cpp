// The text-stream reader over any bytes, handed out in pieces whose sizes the first bytes
// choose; every line it hands on must be NUL-terminated, without trailing blanks and free of
// NUL bytes.
#include "schemakit/text_stream.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

struct Stream {
    TxtStream s;
    const uint8_t* data;
    std::size_t size;
    std::size_t at;
    uint8_t pieces[4];
    unsigned turn;
};

int read_piece(TxtStream* ts, char* buf, int cap) {
    auto* st = reinterpret_cast<Stream*>(ts);
    std::size_t n = st->size - st->at;
    const std::size_t piece = 1 + st->pieces[st->turn++ % 4] % 64u;
    if (n > piece)
        n = piece;
    if (n > static_cast<std::size_t>(cap))
        n = static_cast<std::size_t>(cap);
    std::memcpy(buf, st->data + st->at, n);
    st->at += n;
    return static_cast<int>(n);
}

int check_line(TxtStream*, char* line) {
    const std::size_t n = std::strlen(line);
    if (n == 0 || line[n - 1] == ' ' || line[n - 1] == '\t' || line[n - 1] == '\r')
        std::abort();
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4)
        return 0;
    Stream st{};
    std::memcpy(st.pieces, data, 4);
    st.data = data + 4;
    st.size = size - 4;
    st.s.read = read_piece;
    st.s.line_func = check_line;
    st.s.name = "fuzz";
    const int r = TxtStreamReadLines(&st.s, 0);
    if (r < -1 && r != -7)
        std::abort();
    return 0;
}
