// iconv as the benchmarks' peer and as their maker of test text in other encodings.
#pragma once

#include <iconv.h>

#include <string>

namespace benchpeer {

// `in` converted from `from` to `to` in one call; what iconv could convert.
inline std::string iconv_text(const char* to, const char* from, const std::string& in) {
    iconv_t cd = iconv_open(to, from);
    std::string src = in, out(in.size() * 4 + 16, '\0');
    char* ip = src.data();
    char* op = out.data();
    size_t il = src.size(), ol = out.size();
    iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    out.resize(out.size() - ol);
    return out;
}

} // namespace benchpeer
