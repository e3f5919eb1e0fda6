#include "schemakit/server_path.h"

#include <cstring>

namespace {

constexpr int kMaxHost = 63;
constexpr int kMaxPort = 5;

bool is_protocol(const char* s, int n) {
    if (n == 0)
        return true;
    if (n != 3)
        return false;
    char p[3];
    for (int i = 0; i < 3; ++i)
        p[i] = (s[i] >= 'A' && s[i] <= 'Z') ? static_cast<char>(s[i] - 'A' + 'a') : s[i];
    return std::memcmp(p, "tcp", 3) == 0 || std::memcmp(p, "udp", 3) == 0;
}

// The offset of the first of `stops` at or after `from`, or -1 at the end of the text.
int scan_to(const char* s, int from, const char* stops) {
    for (int i = from; s[i]; ++i)
        if (std::strchr(stops, s[i]))
            return i;
    return -1;
}

} // namespace

int ServerPathSplit(ServerPathParts* parts, const char* path) ZORVA_NOEXCEPT {
    ServerPathParts p{};
    if (!path)
        return 0;
    if (path[0] != '|') {
        if (parts)
            *parts = p;
        return 1;
    }
    int end = scan_to(path, 1, ":|");
    if (end < 0)
        return 0;
    p.host_offset = 1;
    p.host_length = end - 1;
    if (p.host_length == 0 || p.host_length > kMaxHost)
        return 0;
    if (path[end] == ':') {
        const int port = end + 1;
        end = scan_to(path, port, ":|");
        if (end < 0 || end - port > kMaxPort)
            return 0;
        p.port_offset = port;
        p.port_length = end - port;
        if (path[end] == ':') {
            const int proto = end + 1;
            end = scan_to(path, proto, "|");
            if (end < 0 || !is_protocol(path + proto, end - proto))
                return 0;
            p.protocol_offset = proto;
            p.protocol_length = end - proto;
        }
    }
    p.path_offset = end + 1;
    if (parts)
        *parts = p;
    const char first = path[end + 1];
    return first != '\0' && first != '|';
}

char* PathToSystemNativeSeps(char* dst, const char* src) ZORVA_NOEXCEPT {
    if (!dst)
        return dst;
    if (!src) {
        dst[0] = '\0';
        return dst;
    }
    std::size_t i = 0;
    for (; src[i]; ++i)
        dst[i] = src[i] == '/' ? '\\' : src[i];
    dst[i] = '\0';
    return dst;
}
