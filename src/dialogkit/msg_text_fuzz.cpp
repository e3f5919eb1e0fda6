// Texts and button labels of message windows come from the application server.
#include "dialogkit/msg_text.h"

#include "testing/fuzz_env.h"

#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zf::Input in(data, size);
    const uint8_t mode = in.byte();
    const std::string text = in.rest();
    dk::TextSlots t;
    if (mode & 1) {
        // The array form: the text cut at NULs into lines.
        std::vector<std::string> parts;
        std::size_t at = 0;
        while (at <= text.size() && parts.size() < 64) {
            const std::size_t end = text.find('\0', at);
            parts.push_back(
                text.substr(at, end == std::string::npos ? std::string::npos : end - at));
            if (end == std::string::npos)
                break;
            at = end + 1;
        }
        std::vector<const char*> lines;
        for (const std::string& p : parts)
            lines.push_back(p.c_str());
        lines.push_back(nullptr);
        dk::split_text(nullptr, lines.data(), true, mode & 2, t);
    } else {
        dk::split_text(text.c_str(), nullptr, false, mode & 2, t);
    }
    ZF_CHECK(t.count >= 0 && t.count <= dk::kMaxLines);
    for (int i = 0; i < dk::kMaxLines; ++i)
        ZF_CHECK(t.bytes[i] >= 0 && t.bytes[i] <= dk::kLineBytes);
    ZF_CHECK(t.arrow_line >= 0 && t.arrow_line < dk::kMaxLines);

    dk::ButtonLabel l;
    dk::make_button_label(text.c_str(), mode & 2, l);
    ZF_CHECK(std::strlen(l.caption) <= static_cast<std::size_t>(dk::kCaptionBytes));
    ZF_CHECK(std::strlen(l.plain) <= static_cast<std::size_t>(dk::kLabelChars));
    char stripped[dk::kCaptionBytes + 1];
    dk::strip_marks(l.caption, stripped, sizeof stripped);
    ZF_CHECK(std::strlen(stripped) <= std::strlen(l.caption));
    return 0;
}
