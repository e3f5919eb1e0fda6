// The launcher client's internal operations (the exports are in protocol.h), for the Java
// bridge's launcher natives: one exchange of a work header and its payload per request, over
// a socket context without a thread of its own, on the calling thread.
#pragma once

#include "sockhub/sockhub.h"
#include "termproto/protocol.h"

#include <cstddef>
#include <cstdint>

// The packet identifier of the launcher protocol: tag "ZC", version 37.
inline constexpr std::uint32_t kLauncherIdent = 0x0025435A;
inline constexpr std::int32_t kLauncherConnectSeconds = 30;
// The most data the joined pieces of one request may reach.
inline constexpr std::uint64_t kLauncherMaxJoined = 16u * 1024 * 1024;
// The most pieces one request may take, the first included.  A launcher's largest answer
// comes in a few dozen; a launcher still handing out new continuation ids past this never
// ends its answer, and the request fails as a bad reply.
inline constexpr std::size_t kLauncherMaxPieces = 4096;

std::uint8_t MsgTRLN_GET_GROUPS(GetGroupsBufor* list, std::uint32_t* out) noexcept;
// `argument`: u32 continuation id (set to 0 here), u32 group index.
std::uint8_t MsgTRLN_GET_APPS(GetAppsBufor* list, std::uint32_t* argument) noexcept;
void FreeGetAppsBufor(GetAppsBufor* list) noexcept;
// Opens a launcher connection for the bridge's own requests: 0 or the socket layer's code.
int OpenLauncherSockCntx(std::uint32_t* out, const char* host, const char* address,
                         const void* certificate, std::uint32_t size) noexcept;
// One request and its reply.  The header's payload goes out; afterwards the header holds the
// reply (code, payload, owns_payload) when one was read, else it is as it came.  `socket_id`
// (optional): a context to use when valid, and where the one opened is handed back (it is
// closed otherwise).  `result` (optional): 0 or the socket layer's code.  True when the
// exchange succeeded and the reply code is neither 2 nor 14.
bool LauncherExchange(LauncherWorkHeader* header, std::uint32_t* socket_id,
                      std::int32_t* result) noexcept;
// The socket layer's reply callback: turns the reply's wire header in place into the in-memory
// header, its payload copied into a block of its own.
int LauncherReplyParse(SockRecvInfo* reply) noexcept;
// Request 203 with the 84-byte session record (consumed): true when the launcher answered 151
// with the value 1.
bool TrlnEscPressedExchange(std::uint8_t* record, std::uint32_t* socket_id) noexcept;
bool TrlnTermBrokenExchange(std::uint8_t* record, std::uint32_t* socket_id) noexcept;

// The result state of a socket-layer code (25 to 32), 0 for any other code.
std::int32_t LauncherTransportState(std::int32_t code) noexcept;

// For tests and the fuzz target: the exchange the requests use (nullptr: the real one), the
// previous one returned; and the mark a replacement sets when it produced a parsed reply.
using LauncherExchangeFunc = bool (*)(LauncherWorkHeader* header, std::uint32_t* socket_id,
                                      std::int32_t* result);
LauncherExchangeFunc SetLauncherExchangeForTests(LauncherExchangeFunc func) noexcept;
void SetLauncherReplyParsed(bool parsed) noexcept;
