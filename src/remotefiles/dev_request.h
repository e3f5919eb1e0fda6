/* remotefiles: remote terminal-file requests.
 *
 * A DevRequest is one little-endian message: u32 magic 0x56789834, u32 opcode, u32 data
 * length, i32 handle (the serving slot 0 to 39, or -1) that the reply turns into the result,
 * then at most 1028 data bytes.  The same buffer carries the request and its reply.
 *
 * DevRecvFunc is the receive function (fRecv) of a serving context of ident "ZD" version 35:
 * it performs each request on a slot of the terminal file table and rewrites the message into
 * its reply; another magic, an unknown opcode or a missing message is left as it is.  Served
 * paths are confined to the directory the temporary-path hook returns ("!Tmp"); with no hook
 * installed no file is served.
 *
 * The client side: NetFwrite, NetFread and NetFclose act on slots that the library's remote
 * open filled.  They return -1 with errno set on failure and -2 after a receive time-out. */
#pragma once

#include "platform/api.h"
#include "sockhub/sockhub.h"

#include <stdint.h>

#define DEV_REQUEST_MAGIC 0x56789834u
#define DEV_REQUEST_HEADER 16
#define DEV_REQUEST_DATA 1028
#define DEV_REQUEST_SIZE (DEV_REQUEST_HEADER + DEV_REQUEST_DATA)

#define DEV_OPEN 0x10000u
#define DEV_CLOSE 0x20000u
#define DEV_WRITE 0x30000u
#define DEV_READ 0x40000u
#define DEV_GETSIZE 0x50000u
#define DEV_SEEK 0x60000u
#define DEV_ERASE 0x70000u
#define DEV_GETLINE 0x80000u
#define DEV_PUTTEXT 0x90000u
#define DEV_COPY 0xA0000u
#define DEV_STAT 0xB0000u

ZORVA_BEGIN_DECLS

/* The serving side's receive function; always 0. */
ZORVA_API int DevRecvFunc(SockRecvInfo* info) ZORVA_NOEXCEPT;

ZORVA_API int NetFwrite(int slot, const void* data, int length) ZORVA_NOEXCEPT;
/* `buffer` holds length + 1 bytes: a NUL follows the bytes read. */
ZORVA_API int NetFread(int slot, void* buffer, int length) ZORVA_NOEXCEPT;
ZORVA_API int NetFclose(int slot) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
