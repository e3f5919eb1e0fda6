// Network addresses: service texts, IPv4 literals, the process's host cache (entries are
// never removed or renumbered, so a host index stays valid for the life of the process), the
// socket address of a resolved address, and the local host name.  IPv4 only.  Callers hold
// the AccessLock.
#pragma once

#include "sockhub/context_record.h"

#include <cstdint>

struct sockaddr_in;

namespace shub {

// (proto << 16) | port of a service text ("tcp:5777", "UDP:5777", "5777").
std::uint32_t service_to_servport(const char* service);
ServPort servport_of(const char* service);
// True when `host` is a dotted IPv4 literal; its address (network order) in *addr.
bool ipv4_literal(const char* host, std::uint32_t* addr);

// 0 when resolved into *out, 1 when the host is missing or cannot be resolved (reported).
int resolve_address(NetAddress* out, const char* host, const char* service);
// The system socket address of an address.
void socket_address(sockaddr_in* out, const NetAddress* a);
// Looks the cached name up again before a connect; 1 only for a bad host index.
int refresh_address(const NetAddress* a);
// "a.b.c.d" of the cached address into `out` (16 bytes); 1 when a pointer is null.
int address_text(char* out, const NetAddress* a);

// The local host name: made by WinNetInit (false when memory runs out), freed by WinNetDone.
bool make_local_host_name();
void free_local_host_name();
const char* local_host_name(); // null when there is none

// For the tests: entries and capacity of the host cache, and look-ups made.
std::uint32_t host_cache_count();
std::uint32_t host_cache_capacity();
const char* host_cache_name(std::uint32_t index);
std::uint32_t host_cache_address(std::uint32_t index);
std::uint32_t host_lookups();

} // namespace shub
