// Pipe messages from a server process: the input written into one end of a socket pair and
// read with AccPipeRead from the other until it gives 0.  Every message handed over lies
// within the input.
#include "schemakit/server_pipe.h"
#include "schemakit/server_pipe_internal.h"

#include "testing/fuzz_env.h"

#include <cstdint>
#include <sys/socket.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) // within what the socket holds, so that one thread can write it all
        return 0;
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
        return 0;
    int buf = 1 << 20;
    setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &buf, sizeof buf);
    setsockopt(sv[1], SOL_SOCKET, SO_RCVBUF, &buf, sizeof buf);
    size_t put = 0;
    while (put < size) {
        const ssize_t n = send(sv[0], data + put, size - put, MSG_NOSIGNAL);
        ZF_CHECK(n > 0);
        put += static_cast<size_t>(n);
    }
    close(sv[0]);
    PipeReader* r = schemakit::pipe_reader_over(sv[1]);
    ZF_CHECK(r != nullptr);
    size_t consumed = 0;
    uint32_t kind, length;
    const void* msg;
    while (AccPipeRead(r, &kind, &length, &msg) == 1) {
        consumed += 4 + length;
        ZF_CHECK(consumed <= size && kind <= ACCPIPE_MAX_KIND && length <= ACCPIPE_MAX_LENGTH);
        ZF_CHECK(length == 0 || msg != nullptr);
    }
    ZF_CHECK(kind == 0 && length == 0 && msg == nullptr);
    ZF_CHECK(AccPipeRead(r, &kind, &length, &msg) == 0);
    AccPipeReadClose(&r);
    ZF_CHECK(r == nullptr);
    return 0;
}
