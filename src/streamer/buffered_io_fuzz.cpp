// The buffered line readers over a file that holds the input: nGetLine, nGetLine2 and the
// character readers in the file's plain, UTF-8 and Windows forms, with buffers of exactly the
// size chosen by the first byte.
#include "streamer/streamer.h"
#include "testing/fuzz_env.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr int kMostCalls = 1 << 20;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 1 << 16)
        return 0;
    const uint8_t control = data[0];
    const int buffer_size = 1 + control % 40;
    const std::string path = zf::write_scratch("lines.txt", data + 1, size - 1);
    ZF_CHECK(!path.empty());
    std::unique_ptr<char[]> buffer(new char[static_cast<std::size_t>(buffer_size)]);

    nHandle h = nFopen(path.c_str(), "r", 1, 0);
    ZF_CHECK(h >= 0);
    int calls = 0;
    while (nGetLine(h, buffer.get(), buffer_size) > 0)
        ZF_CHECK(++calls < kMostCalls && std::memchr(buffer.get(), 0, buffer_size) != nullptr);
    ZF_CHECK(nClose(h) == 0);

    h = nFopen(path.c_str(), "r", 1, 0);
    ZF_CHECK(h >= 0);
    calls = 0;
    while (nGetLine2(h, reinterpret_cast<unsigned char*>(buffer.get()), buffer_size) > 0)
        ZF_CHECK(++calls < kMostCalls);
    ZF_CHECK(nClose(h) == 0);

    // The character readers: the chars limit and the stop at LF from the control byte.
    const char* modes[] = {"r", "ur"};
    for (int form = 0; form < 3; ++form) {
        h = nFopen(path.c_str(), modes[form == 1], 1, 0);
        ZF_CHECK(h >= 0);
        calls = 0;
        for (;;) {
            int bytes = buffer_size;
            int chars = 1 + (control >> 3) % 16;
            const char stop = static_cast<char>(control & 0x80 ? 1 : 0);
            int r;
            if (form == 0)
                r = nGetLineMazoviaChars(h, buffer.get(), &bytes, &chars, stop);
            else if (form == 1)
                r = nGetLineUTF8Chars(h, buffer.get(), &bytes, &chars, stop);
            else
                r = nGetLineWindowsChars(h, buffer.get(), &bytes, &chars, stop);
            ZF_CHECK(bytes >= 0 && bytes <= buffer_size);
            if (r <= 0)
                break;
            ZF_CHECK(++calls < kMostCalls);
        }
        if (form == 1)
            nGetWrongUtf8Line(h);
        ZF_CHECK(nClose(h) == 0);
    }
    return 0;
}
