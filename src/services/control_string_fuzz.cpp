// Control string and parameters from the input; the output area is followed by guard bytes
// that must stay untouched, and the text must be terminated within it.
//
// Input: byte 0 the output size (0 to 255), byte 1 the parameter count (0 to 7), then per
// parameter a kind byte and four value bytes (a text parameter takes its text from the value
// bytes), then the control string.
#include "services/control_string.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    std::size_t out_size = data[0];
    int count = data[1] % 8;
    std::size_t at = 2;
    std::vector<ControlParam> params;
    std::vector<std::string> texts(8);
    for (int i = 0; i < count && at + 5 <= size; ++i, at += 5) {
        ControlParam p{};
        std::int32_t v;
        std::memcpy(&v, data + at + 1, 4);
        if (data[at] & 1) {
            texts[i].assign(reinterpret_cast<const char*>(data + at + 1), 4);
            p = {CONTROL_PARAM_TEXT, 0, texts[i].c_str()};
        } else {
            p = {CONTROL_PARAM_INT, v, nullptr};
        }
        params.push_back(p);
    }
    std::string control(reinterpret_cast<const char*>(data + at), size - at);
    constexpr std::size_t kGuard = 64;
    std::vector<char> out(out_size + kGuard, '\x5A');
    int n = RunControlString(out.data(), out_size, control.c_str(), params.data(),
                             static_cast<int>(params.size()));
    for (std::size_t i = out_size; i < out.size(); ++i)
        if (out[i] != '\x5A')
            std::abort();
    if (out_size > 0) {
        if (n < 0 || static_cast<std::size_t>(n) >= out_size || out[n] != '\0')
            std::abort();
    } else if (n != 0) {
        std::abort();
    }
    return 0;
}
