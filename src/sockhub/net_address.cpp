#include "sockhub/net_address.h"

#include "basekit/diag_log.h"
#include "basekit/format.h"
#include "basekit/heap.h"
#include "basekit/str_alloc.h"
#include "sockhub/net_error.h"
#include "sockhub/winsock_link.h"

#include <cstring>
#include <netinet/in.h>

namespace shub {

namespace {

struct HostEntry {
    char* name;
    std::uint32_t addr; // network order
};

HostEntry* g_hosts = nullptr;
std::uint32_t* g_index = nullptr; // entry numbers sorted by name
std::uint32_t g_host_count = 0;
std::uint32_t g_host_capacity = 0;
std::uint32_t g_lookups = 0;
char* g_local_name = nullptr;

constexpr std::uint32_t kCacheGrowth = 5;
constexpr char kNoHostName[] = "Brak nazwy hosta";
constexpr char kBadAddress[] = "B\x92\x91"
                               "dny adres";

int compare_names(const char* a, const char* b) {
    return std::strcmp(a, b); // strcmp compares as unsigned bytes
}

// The position of `name` in the sorted index, or -1; `insert` gets where it would go.
long find_host(const char* name, std::uint32_t* insert) {
    std::uint32_t lo = 0, hi = g_host_count;
    while (lo < hi) {
        std::uint32_t mid = lo + (hi - lo) / 2;
        int r = compare_names(g_hosts[g_index[mid]].name, name);
        if (r == 0)
            return static_cast<long>(mid);
        if (r < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (insert != nullptr)
        *insert = lo;
    return -1;
}

// Looks a name up with the socket library: 1 found, 0 no answer, -1 an answer that is not
// of 4-byte addresses.
int look_up(const char* name, std::uint32_t* addr) {
    ++g_lookups;
    zplat::ws::HostEnt* h = ws_gethostbyname(name);
    if (h == nullptr)
        return 0;
    if (h->h_length != 4 || h->h_addr_list == nullptr || h->h_addr_list[0] == nullptr)
        return -1;
    std::memcpy(addr, h->h_addr_list[0], 4);
    return 1;
}

// Adds a host to the cache; false when it cannot be resolved or stored (reported).
bool add_host(const char* name) {
    if (name == nullptr) {
        report_text(nullptr, 301, kNoHostName);
        return false;
    }
    std::uint32_t addr = 0;
    if (!ipv4_literal(name, &addr)) {
        int found = look_up(name, &addr);
        if (found == 0) {
            net_report(nullptr, ws_WSAGetLastError(), NE_FAILURE, OP_GETHOSTBYNAME, 302, kNetSource,
                       reinterpret_cast<std::uintptr_t>(name));
            return false;
        }
        if (found < 0) {
            report_text(nullptr, 303, kBadAddress);
            return false;
        }
    }
    if (g_host_count == g_host_capacity) {
        std::uint32_t cap = g_host_capacity + kCacheGrowth;
        auto* hosts = static_cast<HostEntry*>(Arealloc(g_hosts, cap * sizeof(HostEntry)));
        if (hosts == nullptr)
            return false;
        g_hosts = hosts;
        auto* index = static_cast<std::uint32_t*>(Arealloc(g_index, cap * sizeof(std::uint32_t)));
        if (index == nullptr)
            return false;
        g_index = index;
        g_host_capacity = cap;
    }
    char* copy = StrAlloc(name);
    if (copy == nullptr)
        return false;
    std::uint32_t at = 0;
    find_host(name, &at);
    std::uint32_t entry = g_host_count;
    g_hosts[entry] = {copy, addr};
    std::memmove(g_index + at + 1, g_index + at, (g_host_count - at) * sizeof(std::uint32_t));
    g_index[at] = entry;
    ++g_host_count;
    return true;
}

bool bad_index(const NetAddress* a, int line) {
    if (a->hostindex < g_host_count)
        return false;
    SaveToLog(0, "gethosta(%d)", line);
    return true;
}

} // namespace

bool ipv4_literal(const char* host, std::uint32_t* addr) {
    if (host == nullptr)
        return false;
    std::size_t n = std::strlen(host);
    if (n < 3 || n > 15)
        return false;
    int dots = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (host[i] == '.')
            ++dots;
        else if (host[i] < '0' || host[i] > '9')
            return false;
    }
    if (dots != 3)
        return false;
    std::uint8_t bytes[4];
    const char* p = host;
    for (int part = 0; part < 4; ++part) {
        unsigned v = 0;
        for (; *p >= '0' && *p <= '9'; ++p) {
            v = v * 10 + static_cast<unsigned>(*p - '0');
            if (v > 255)
                return false;
        }
        bytes[part] = static_cast<std::uint8_t>(v);
        if (*p == '.')
            ++p;
    }
    if (addr != nullptr)
        std::memcpy(addr, bytes, 4);
    return true;
}

ServPort servport_of(const char* service) {
    ServPort sp{0, ZORVA_TCP_PROTO};
    if (service == nullptr || service[0] == '\0')
        return sp;
    const char* rest = service;
    if (!(service[0] >= '0' && service[0] <= '9')) {
        auto prefix = [&](const char* p) {
            for (int i = 0; i < 4; ++i) {
                char ch = service[i];
                if (ch >= 'A' && ch <= 'Z')
                    ch = static_cast<char>(ch - 'A' + 'a');
                if (ch != p[i])
                    return false;
            }
            return true;
        };
        if (prefix("tcp:")) {
            rest = service + 4;
        } else if (prefix("udp:")) {
            sp.proto = ZORVA_UDP_PROTO;
            rest = service + 4;
        } else {
            return sp;
        }
    }
    std::uint32_t v = 0;
    for (const char* p = rest; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9')
            return {0, sp.proto};
        v = v * 10 + static_cast<std::uint32_t>(*p - '0');
    }
    sp.port = static_cast<std::uint16_t>(v & 0xFFFF);
    return sp;
}

std::uint32_t service_to_servport(const char* service) {
    ServPort sp = servport_of(service);
    return (static_cast<std::uint32_t>(sp.proto) << 16) | sp.port;
}

int resolve_address(NetAddress* out, const char* host, const char* service) {
    if (host == nullptr) {
        report_text(nullptr, 304, kNoHostName);
        return 1;
    }
    long pos = find_host(host, nullptr);
    if (pos < 0) {
        if (!add_host(host))
            return 1;
        pos = find_host(host, nullptr);
        if (pos < 0)
            return 1;
    }
    out->shortcut = 0;
    out->servport = servport_of(service);
    out->hostindex = g_index[pos];
    return 0;
}

void socket_address(sockaddr_in* out, const NetAddress* a) {
    std::memset(out, 0, sizeof *out);
    out->sin_family = AF_INET;
    out->sin_port = ws_htons(a->servport.port);
    if (!bad_index(a, 359))
        out->sin_addr.s_addr = g_hosts[a->hostindex].addr;
}

int refresh_address(const NetAddress* a) {
    if (bad_index(a, 382))
        return 1;
    HostEntry& e = g_hosts[a->hostindex];
    if (e.name == nullptr) {
        report_text(nullptr, 305, kNoHostName);
        return 0;
    }
    if (ipv4_literal(e.name, nullptr))
        return 0;
    std::uint32_t addr = 0;
    int found = look_up(e.name, &addr);
    if (found > 0)
        e.addr = addr; // every context of this host connects to the new address from now on
    else if (found < 0)
        report_text(nullptr, 306, kBadAddress);
    return 0;
}

int address_text(char* out, const NetAddress* a) {
    if (out == nullptr || a == nullptr)
        return 1;
    std::uint8_t b[4] = {0, 0, 0, 0};
    if (!bad_index(a, 359))
        std::memcpy(b, &g_hosts[a->hostindex].addr, 4);
    zsnprintf(out, 16, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
    return 0;
}

bool make_local_host_name() {
    constexpr int kSize = 1000;
    char* buf = static_cast<char*>(Amalloc(kSize));
    if (buf == nullptr) {
        SaveToLogFFrm(0, kNetSource, 310, "\nMemGet %d", kSize);
        return false;
    }
    if (ws_gethostname(buf, kSize) != 0)
        buf[0] = '\0';
    buf[kSize - 1] = '\0';
    char* copy = StrAlloc(buf);
    Afree(buf);
    if (copy == nullptr) {
        report_memget(nullptr, 311);
        return false;
    }
    Afree(g_local_name);
    g_local_name = copy;
    return true;
}

void free_local_host_name() {
    Afree(g_local_name);
    g_local_name = nullptr;
}

const char* local_host_name() { return g_local_name; }

std::uint32_t host_cache_count() { return g_host_count; }
std::uint32_t host_cache_capacity() { return g_host_capacity; }
const char* host_cache_name(std::uint32_t index) {
    return index < g_host_count ? g_hosts[index].name : nullptr;
}
std::uint32_t host_cache_address(std::uint32_t index) {
    return index < g_host_count ? g_hosts[index].addr : 0;
}
std::uint32_t host_lookups() { return g_lookups; }

} // namespace shub

using namespace shub;

namespace {
int copy_cut(char* buffer, unsigned size, const char* text) {
    std::size_t n = std::strlen(text);
    if (n > size - 1)
        n = size - 1;
    std::memcpy(buffer, text, n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}
} // namespace

extern "C" {

int CopyLocalHostName(char* buffer, unsigned size) ZORVA_NOEXCEPT {
    if (buffer == nullptr || size == 0 || g_local_name == nullptr)
        return 0;
    return copy_cut(buffer, size, g_local_name);
}

int CopyLocalHostName2(char* buffer, unsigned size) ZORVA_NOEXCEPT {
    try {
        if (buffer == nullptr || size == 0 || g_local_name == nullptr)
            return 0;
        NetAddress a;
        if (resolve_address(&a, g_local_name, nullptr) != 0)
            return 0;
        char text[16];
        address_text(text, &a);
        return copy_cut(buffer, size, text);
    } catch (...) {
        return 0;
    }
}

uint8_t IsLocalHost(const char* host) ZORVA_NOEXCEPT {
    try {
        NetAddress a;
        if (resolve_address(&a, host, nullptr) != 0)
            return 0;
        return a.shortcut != 0 ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

} // extern "C"
