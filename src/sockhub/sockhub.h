/* sockhub: TCP socket contexts with their own packet format, session set-up and error
 * reports, over the system's sockets.
 *
 * A program calls WinNetInit once before it opens a context.  Every other call expects the
 * caller to hold taskgate's AccessLock (ImpWaitForAccess before, ImpSignalAccess after); the
 * library's own threads hold it whenever they run and leave it only around blocking waits.
 * Calls return 0 or a negative net error code:
 *   -1 no memory        -5 the peer speaks another service identifier or version
 *   -6 time-out         -9 port in use       -10 would block     -12 connection refused
 *   -13 the server requires an enciphered session      -14 the server has no private key
 *   -15 certificate and private key do not match        -16 bad private key
 *   -17 certificate out of its validity   -18 unreadable certificate   -19 other failure
 *   -20 key too long   -21 not an RSA key   -23 closed for idleness
 *   -24 the server side closed the session   -25 the disconnect time ran out
 * No C++ exception leaves any of these functions. */
#pragma once

#include "platform/api.h"

#include <stdint.h>

/* Protocols of a service text ("tcp:5777", "udp:5777", "5777"). */
#define ZORVA_UDP_PROTO 1
#define ZORVA_TCP_PROTO 2

/* An error function.  `icntx` points at the handle of the context the report concerns (NULL
 * for none); `extra` at the report's extra values.  From a context's own function 1 means
 * "handled": the report goes no further.  From the process-wide function any non-zero value
 * keeps the report out of the log. */
typedef uint8_t (*SockErrFunc)(const uint32_t* icntx, void* user, int op, int nerr,
                               const uintptr_t* extra);

/* What a receive callback is given: the message in `data` (`length` is the buffer's capacity,
 * not the message's length: every message format carries its own; for a client, also one
 * run as a service, it is the received message's length), and 0 or the failure status of an exchange
 * that could not be completed. */
typedef struct SockRecvInfo {
    uint32_t icntx;
    uint64_t id;
    void* data;
    uint32_t length;
    int32_t status;
} SockRecvInfo;

/* A completion function: the buffer handed over comes back through it exactly once. */
typedef void (*SockDoneFunc)(void* buffer);

/* What a reply producer is given: in, the request in `data` and the buffer's capacity in
 * `length`; out, the reply's block and length and the completion function of that block.
 *
 * A serving context (a listener's accepted context, or a client run as a service) answers
 * each request with the reply that `fSend` produces.  Without an `fSend` it answers with its
 * buffer, and every reply keeps the length fixed by the context's first answer: 16 + n bytes
 * after a set-up answer (16 on a plain session, which cuts each later reply to 16 bytes), 8
 * after a user-count answer, the buffer's capacity when a request came first.  A serving
 * program therefore gives each reply's length itself, in `fSend` (setting `length`, and
 * `data` when the reply is another block). */
typedef struct SockSendInfo {
    uint32_t icntx;
    uint64_t id;
    uint32_t length;
    void* data;
    SockDoneFunc fDone;
} SockSendInfo;

typedef int (*SockRecvFunc)(SockRecvInfo* info);
typedef int (*SockSendFunc)(SockSendInfo* info);
typedef void (*SockDelFunc)(uint32_t icntx, uint64_t id);
/* code 0 idle period passed, 1 connection broken (error: the socket error), 2 still
 * connecting, 3 connected; non-zero closes the context. */
typedef int (*SockOnTimeOutFunc)(uint32_t icntx, int code, int error);
/* code 0 thread starts, 1 idle tick, 2 listening socket gone, 3 thread ends; non-zero closes
 * the listener. */
typedef int (*SockServiceFunc)(uint32_t icntx, int code, int zero);
/* A listener's file reader for file-transfer contexts. */
typedef int32_t (*SockFileReadFunc)(const char* name, uint32_t offset, void* destination,
                                    uint32_t capacity, int32_t* length_out, int32_t* more_out);

/* The traffic counters: `reset` is read, the rest written. */
typedef struct NetPerformanceInfo {
    int32_t reset;
    uint32_t sent;
    uint32_t received;
    uint32_t peak;
} NetPerformanceInfo;

ZORVA_BEGIN_DECLS

/* Start-up: 0 when the socket library is started (also when it already was), -1 otherwise.
 * Neither argument is read. */
ZORVA_API int WinNetInit(void* reserved, int reserved2) ZORVA_NOEXCEPT;
/* Closes every context (waiting for their threads; with `force` also when some cannot be
 * released), ends the traffic statistics and frees the local host name.  Always 0. */
ZORVA_API int WinNetDone(int force) ZORVA_NOEXCEPT;
/* Does nothing. */
ZORVA_API void DoTCPCommand(void) ZORVA_NOEXCEPT;

/* Error functions: the process-wide pair, and one context's pair (0, or -1 for an unknown
 * handle).  NULL out-pointers are skipped. */
ZORVA_API void SetErrFuncSockCntx(SockErrFunc func, void* user) ZORVA_NOEXCEPT;
ZORVA_API void GetErrFuncSockCntx(SockErrFunc* func, void** user) ZORVA_NOEXCEPT;
ZORVA_API int SetErrFuncSockCntx2(int icntx, SockErrFunc func, void* user) ZORVA_NOEXCEPT;
ZORVA_API int GetErrFuncSockCntx2(int icntx, SockErrFunc* func, void** user) ZORVA_NOEXCEPT;

/* The local host name (cut to size - 1 and terminated) and its IPv4 address as text; the
 * length copied, 0 when there is none or the buffer is NULL or of size 0. */
ZORVA_API int CopyLocalHostName(char* buffer, unsigned size) ZORVA_NOEXCEPT;
ZORVA_API int CopyLocalHostName2(char* buffer, unsigned size) ZORVA_NOEXCEPT;
/* Resolves the host (into the host cache) and answers 0: nothing is compared yet. */
ZORVA_API uint8_t IsLocalHost(const char* host) ZORVA_NOEXCEPT;

/* The traffic counters; with `reset` set, the sent and received counts restart at 0 after
 * they were copied (the peak stays).  NULL does nothing. */
ZORVA_API void GetNetPerformanceInfo(NetPerformanceInfo* info) ZORVA_NOEXCEPT;

/* Opens a client context for `host` (NULL: the local host) and `service`.  flags: 1 a thread
 * of its own, 2 ask for user checks, 4 reuse an equal open client.  `contimeoutsec` NULL or
 * <= 0 gives 20 seconds for the first connect.  0 with the handle in *icntx_out, or a negative
 * status with *icntx_out 0. */
ZORVA_API int UsrOpenSockCntx3(uint32_t* icntx_out, SockRecvFunc fRecv, SockDelFunc fDel,
                               const char* host, const char* service, uint64_t id,
                               int32_t* contimeoutsec, uint32_t flags, uint32_t ident,
                               const void* server_certificate_der,
                               uint32_t certificate_length) ZORVA_NOEXCEPT;
/* As above without a certificate: the handle, or 0. */
ZORVA_API uint32_t UsrOpenSockCntx2(SockRecvFunc fRecv, SockDelFunc fDel, const char* host,
                                    const char* service, uint64_t id, int32_t* contimeoutsec,
                                    uint32_t flags, uint32_t ident) ZORVA_NOEXCEPT;
/* Opens (or, for an equal listener on the same port, reuses) a listening context.  0 with the
 * handle in *icntx_out, or a negative status (-9 port in use). */
ZORVA_API int ArbOpenSockCntx4(uint32_t* icntx_out, SockRecvFunc fRecv, SockSendFunc fSend,
                               SockDelFunc fDel, uint32_t bufsize, const char* service,
                               int32_t idleminutes, uint32_t ident, SockServiceFunc fServiceFunc_,
                               int32_t servicefuncsec, const char* privateKeyPEM,
                               int32_t maxdisconnectsec, int32_t keepalivesec,
                               SockFileReadFunc fFileRead) ZORVA_NOEXCEPT;
ZORVA_API uint32_t ArbOpenSockCntx3(SockRecvFunc fRecv, SockSendFunc fSend, SockDelFunc fDel,
                                    uint32_t bufsize, const char* service, int32_t idleminutes,
                                    uint32_t ident, SockServiceFunc fServiceFunc_,
                                    int32_t servicefuncsec,
                                    int32_t maxdisconnectsec) ZORVA_NOEXCEPT;
ZORVA_API uint32_t ArbOpenSockCntx2(SockRecvFunc fRecv, SockSendFunc fSend, SockDelFunc fDel,
                                    uint32_t bufsize, const char* service, int32_t idleminutes,
                                    uint32_t ident) ZORVA_NOEXCEPT;

/* Closing: 0, or -1 for an unknown handle (or, by id, no context that is not closing carries
 * `id`: the first one that does gets `new_id` and is closed). */
ZORVA_API int CloseSockCntx(uint32_t icntx) ZORVA_NOEXCEPT;
ZORVA_API int CloseSockCntxWithId(uint64_t id, uint64_t new_id) ZORVA_NOEXCEPT;
/* 1 when the context's thread has ended (or it has none, is unknown, or the caller is that
 * thread), 0 when `seconds` passed first. */
ZORVA_API int WaitEndSockCntx(uint32_t icntx, uint32_t seconds) ZORVA_NOEXCEPT;

/* Accessors: 0, or -1 for an unknown handle. */
ZORVA_API int SetIdSockCntx(uint32_t icntx, uint64_t id) ZORVA_NOEXCEPT;
ZORVA_API int GetIdSockCntx(uint32_t icntx, uint64_t* out) ZORVA_NOEXCEPT;
ZORVA_API int SetUserDataSockCntx(uint32_t icntx, void* value, void** old_out) ZORVA_NOEXCEPT;
ZORVA_API int GetUserDataSockCntx(uint32_t icntx, void** out) ZORVA_NOEXCEPT;
/* 1 for an enciphered session (or a listener with a private key), else 0. */
ZORVA_API int SockCntxIsSSL(uint32_t icntx) ZORVA_NOEXCEPT;
/* The peer's address "a.b.c.d" / the local endpoint "tcp:port": the text's length, at most
 * len - 1 characters and a NUL written; -1 when not known. */
ZORVA_API int GetRemoteAddresNameSockCntx(uint32_t icntx, char* dst, int len) ZORVA_NOEXCEPT;
ZORVA_API int GetServiceNameSockCntx(uint32_t icntx, char* dst, int len) ZORVA_NOEXCEPT;
/* 1 while the context is open and not closing, else 0. */
ZORVA_API int IsValidSockCntx(uint32_t icntx) ZORVA_NOEXCEPT;

/* Queues a request of `length` bytes from `buffer` (of `capacity` bytes), which also takes
 * the reply unless `fRecv` is given (it then sees the whole reply, the buffer its first part).
 * On a context without a thread of its own the call drives the exchange and returns its
 * outcome; otherwise it returns 0 at once.  Refusals: -2 unknown handle, -4 length above
 * 510720 (or above the capacity), -3 no more works, -8 called from inside the context's own
 * callback, -1 no memory.  `fDone`, when given, gets the buffer back exactly once. */
ZORVA_API int AddUserWorkSockCntx2(uint32_t icntx, void* buffer, uint32_t capacity, uint32_t length,
                                   SockRecvFunc fRecv, SockDoneFunc fDone) ZORVA_NOEXCEPT;
/* As above with the context's own fRecv and no fDone. */
ZORVA_API int AddUserWorkSockCntx(uint32_t icntx, void* buffer, uint32_t capacity,
                                  uint32_t length) ZORVA_NOEXCEPT;
/* No further works: the last one carries the end mark and the context closes after it.
 * 0, or -1 for an unknown handle. */
ZORVA_API int MarkEndUserWorkSockCntx(uint32_t icntx) ZORVA_NOEXCEPT;

/* Turns a stream client without a thread and without queued work into a service: from then
 * on every message of the peer reaches fRecv and fSend produces its reply, on a thread of the
 * context's own, with a buffer of `bufsize` bytes.  0, or -1 (the context left as it was
 * when it is refused). */
ZORVA_API int RunSockCntxAsService(uint32_t icntx, SockRecvFunc fRecv, SockSendFunc fSend,
                                   SockDelFunc fDel, uint32_t bufsize) ZORVA_NOEXCEPT;
/* The time-out callback of a stream context, called each `periodsec` without traffic. */
ZORVA_API void SetOnTimeOutFunc(uint32_t icntx, SockOnTimeOutFunc fOnTimeOut,
                                int32_t periodsec) ZORVA_NOEXCEPT;
/* A keep-alive every `seconds` of silence (0: none): the seconds, or -1. */
ZORVA_API int SockCntxKeepAlive(uint32_t icntx, int32_t seconds) ZORVA_NOEXCEPT;
/* The session closes after `seconds` without traffic (0: never): 0, or -1. */
ZORVA_API int SockCntxTimeOut(uint32_t icntx, int32_t seconds) ZORVA_NOEXCEPT;
/* The seconds an accepted session may wait for its broken connection: the previous value,
 * or -1. */
ZORVA_API int SockCntxTcpMaxDisconnect(uint32_t icntx, int32_t seconds) ZORVA_NOEXCEPT;

/* Prepares the hand-over of an accepted session to the process `pid` (of this user): the
 * 16-character information string for that process and 17; 17 with nothing written when
 * `buffer_size` is below 17; -1 when refused.  `reserved` must be 0.  The connection goes to
 * the other process once the client sends its attach. */
ZORVA_API int GetSockCntxDuplicateInfo(uint32_t icntx, uint32_t pid, char* buffer,
                                       uint32_t buffer_size, uint64_t reserved) ZORVA_NOEXCEPT;
/* In the other process: a context that takes over the session from the information string
 * (exactly 16 hexadecimal characters) and sends its requests over it.  flags: 1 a thread of
 * its own, 2 ask for user checks.  The handle, or 0. */
ZORVA_API uint32_t UsrOpenDuplicateSockCntx(SockRecvFunc fRecv, SockDelFunc fDel, uint64_t id,
                                            uint32_t flags, uint32_t ident,
                                            const char* info) ZORVA_NOEXCEPT;

/* File transfer: a file read from a listener opened with a file reader, in chunks of at most
 * 47984 bytes, one request and reply each, in the calling thread.  The handle is the
 * transfer's own, not a context handle.  The calls take and leave the AccessLock themselves:
 * call them without it. */
/* A chunk of the file: `status` is the server's reader's, handed on unchanged; non-zero stops
 * the transfer. */
typedef int (*SockFileChunkFunc)(uint64_t user, const void* data, uint32_t length, uint32_t more,
                                 int32_t status);
/* Opens the transfer to `host` and `service` (not yet connected: the first read connects);
 * with a certificate the session is enciphered.  0 with the handle, -1 without memory, or the
 * status of the client open, with *handle_out 0. */
ZORVA_API int UsrOpenFileTransferSockCntx(uint64_t* handle_out, const char* host,
                                          const char* service, const void* server_certificate_der,
                                          uint32_t certificate_length) ZORVA_NOEXCEPT;
/* Reads `name` from offset 0 on, each chunk handed to `callback`: 0 when the callback stopped
 * or the file ended, the failure status of the exchange (the transfer is then unusable: close
 * it), or -19 for a reply that cannot be read or followed and for a name over 47991 bytes. */
ZORVA_API int FileReadSockCntx(uint64_t handle, const char* name, SockFileChunkFunc callback,
                               uint64_t user) ZORVA_NOEXCEPT;
/* Closes the transfer and sets *handle to 0; a handle of 0 (or NULL) does nothing. */
ZORVA_API void CloseFileTransferSockCntx(uint64_t* handle) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
