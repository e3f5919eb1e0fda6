// The client side's internal calls: no entry point of the system reaches them, so they are
// not exported; the tests reach them here.
#pragma once

#include "sockhub/sockhub.h"

#include <stdint.h>

namespace remotefiles {

// The service ident of terminal-file contexts: tag "ZD", version 35.
inline constexpr uint32_t kDevIdent = uint32_t('Z') | uint32_t('D') << 8 | uint32_t(35) << 16;
inline constexpr char kDefaultService[] = "5777";
inline constexpr int32_t kConnectSeconds = 200;

// Opens `path` with `mode` on the server at `host` and `service` (NULL or "": "5777"), over
// `shared` when not 0: the slot (0 to 39); -1 with errno set from the reply's error name (the
// reply's second text, when there is one, in a static 32-byte text whose address goes to
// *second); -2 after a connect or receive time-out; -3 when the server speaks another ident.
int remote_open(const char* server, const char* host, const char* service, const char* path,
                const char* mode, const char** second, uint32_t shared, int32_t flags);
// Erases `path` on the server: the reply's result (1 erased, 0 not, -1 refused, -2 path not
// expandable, errno set from the name), or -1 when the exchange fails.
int remote_erase(const char* server, const char* host, const char* service, const char* path,
                 uint32_t shared);
// The client contexts' work callback: a receive time-out (status -6) marks the slot of the
// context's id (slot + 1) TF_TIMEDOUT, so that its next failing call answers -2.
int client_work_callback(SockRecvInfo* info);

} // namespace remotefiles
