#include "platform/ui/rich_text.h"

#include <cerrno>
#include <cstdint>
#include <iconv.h>
#include <string>

namespace zui {

namespace {

struct Group {
    bool bold = false;
    bool skip = false; // a destination whose text is not shown
    int uc = 1;        // characters that stand in for a \uN
};

// The upper half of a code page as UTF-16 ('?' for a byte the page lacks); an unknown page
// reads as 1250.
std::u16string upper_half(int code_page) {
    std::u16string out(128, u'?');
    const std::string page = "CP" + std::to_string(code_page);
    iconv_t cd = iconv_open("UTF-16LE", page.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1))
        cd = iconv_open("UTF-16LE", "CP1250");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return out;
    for (int b = 0x80; b < 0x100; ++b) {
        char in = static_cast<char>(b);
        char buf[4];
        char* ip = &in;
        char* op = buf;
        std::size_t il = 1, ol = sizeof buf;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        const std::size_t rc = iconv(cd, &ip, &il, &op, &ol);
        if (rc != static_cast<std::size_t>(-1) && ol == 2)
            out[static_cast<std::size_t>(b - 0x80)] = static_cast<char16_t>(
                static_cast<unsigned char>(buf[0]) | (static_cast<unsigned char>(buf[1]) << 8));
    }
    iconv_close(cd);
    return out;
}

int hex(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

} // namespace

void append_run(std::vector<TextRun>& runs, std::u16string_view text, bool bold) {
    if (text.empty())
        return;
    if (!runs.empty() && runs.back().bold == bold)
        runs.back().text.append(text);
    else
        runs.push_back(TextRun{std::u16string(text), bold});
}

std::vector<TextRun> read_rich_text(std::string_view doc) {
    std::vector<TextRun> runs;
    std::vector<Group> stack{Group{}};
    std::u16string high = upper_half(1250);
    auto from_code_page = [&](unsigned char byte) -> char16_t {
        return byte < 0x80 ? byte : high[byte - 0x80];
    };
    int pending_skip = 0; // characters still to skip after a \uN
    std::size_t i = 0;
    auto put = [&](char16_t c) {
        if (pending_skip > 0) {
            --pending_skip;
            return;
        }
        if (!stack.back().skip)
            append_run(runs, std::u16string_view(&c, 1), stack.back().bold);
    };
    while (i < doc.size()) {
        const char c = doc[i];
        if (c == '{') {
            if (stack.size() > kMaxRichTextDepth)
                break;
            stack.push_back(stack.back());
            ++i;
            pending_skip = 0;
            continue;
        }
        if (c == '}') {
            if (stack.size() == 1)
                break;
            stack.pop_back();
            if (stack.size() == 1)
                break; // the document's own group is closed: the end
            ++i;
            pending_skip = 0;
            continue;
        }
        if (c == '\r' || c == '\n') {
            ++i;
            continue;
        }
        if (c != '\\') {
            put(from_code_page(static_cast<unsigned char>(c)));
            ++i;
            continue;
        }
        // An escape.
        if (i + 1 >= doc.size())
            break;
        const char s = doc[i + 1];
        if (!is_letter(s)) {
            i += 2;
            switch (s) {
            case '\\':
            case '{':
            case '}': put(static_cast<char16_t>(s)); break;
            case '~': put(u'\u00A0'); break;
            case '_': put(u'-'); break;
            case '\'': {
                if (i + 2 > doc.size())
                    return runs;
                const int h = hex(doc[i]), l = hex(doc[i + 1]);
                if (h < 0 || l < 0)
                    return runs;
                put(from_code_page(static_cast<unsigned char>(h * 16 + l)));
                i += 2;
                break;
            }
            case '*': stack.back().skip = true; break;
            case '\r':
            case '\n':
                put(u'\r');
                put(u'\n');
                break;
            default: break; // other control symbols mean nothing here
            }
            continue;
        }
        // A control word: letters, an optional signed number, an optional space.
        std::size_t j = i + 1;
        while (j < doc.size() && is_letter(doc[j]) && j - i <= 32)
            ++j;
        const std::string_view word = doc.substr(i + 1, j - i - 1);
        bool has_number = false, negative = false;
        long number = 0;
        if (j < doc.size() && doc[j] == '-') {
            negative = true;
            ++j;
        }
        while (j < doc.size() && doc[j] >= '0' && doc[j] <= '9') {
            has_number = true;
            if (number < 1000000)
                number = number * 10 + (doc[j] - '0');
            ++j;
        }
        if (negative && !has_number)
            return runs; // a malformed escape
        if (negative)
            number = -number;
        if (j < doc.size() && doc[j] == ' ')
            ++j;
        i = j;
        Group& g = stack.back();
        if (word == "b") {
            g.bold = !has_number || number != 0;
        } else if (word == "par" || word == "line") {
            put(u'\r');
            put(u'\n');
        } else if (word == "tab") {
            put(u'\t');
        } else if (word == "u" && has_number) {
            pending_skip = 0;
            put(static_cast<char16_t>(number < 0 ? number + 65536 : number));
            pending_skip = g.uc;
        } else if (word == "uc" && has_number) {
            g.uc = number < 0 ? 0 : static_cast<int>(number > 16 ? 16 : number);
        } else if (word == "ansicpg" && has_number) {
            high = upper_half(static_cast<int>(number));
        } else if (word == "fonttbl" || word == "colortbl" || word == "stylesheet" ||
                   word == "info" || word == "pict") {
            g.skip = true;
        }
    }
    return runs;
}

} // namespace zui
