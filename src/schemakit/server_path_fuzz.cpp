// ServerPathSplit over any text: every part it reports lies inside the text, in order, and
// the path part of a server path is not empty.
#include "schemakit/server_path.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const char* s = text.c_str();
    const auto len = static_cast<int32_t>(std::strlen(s));
    ServerPathParts p;
    if (!ServerPathSplit(&p, s))
        return 0;
    if (s[0] != '|')
        return 0;
    if (p.host_offset != 1 || p.host_length < 1 || p.host_length > 63)
        std::abort();
    if (p.path_offset <= p.host_offset + p.host_length || p.path_offset >= len ||
        s[p.path_offset - 1] != '|' || s[p.path_offset] == '|')
        std::abort();
    if (p.port_length > 5 || p.port_offset + p.port_length > len ||
        p.protocol_offset + p.protocol_length > len)
        std::abort();
    std::string copy = text;
    char* buf = &copy[0];
    PathToSystemNativeSeps(buf, buf);
    if (std::strchr(buf, '/'))
        std::abort();
    return 0;
}
