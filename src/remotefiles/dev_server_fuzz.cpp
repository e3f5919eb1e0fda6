// DevRecvFunc over arbitrary DevRequests, in buffers of exactly the capacity given so that any
// read or write past them shows, with "!Tmp" in the target's own directory.  A reply's length
// must describe bytes within the buffer, and a message of another magic or an unknown opcode
// must come back unchanged.
#include "remotefiles/dev_request.h"
#include "remotefiles/terminal_files.h"

#include "testing/fuzz_env.h"

#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

std::string g_root;
const char* root_hook() { return g_root.c_str(); }

const uint32_t kOpcodes[] = {DEV_OPEN, DEV_CLOSE, DEV_WRITE,   DEV_READ,    DEV_GETSIZE, DEV_SEEK,
                             DEV_ERASE, DEV_GETLINE, DEV_PUTTEXT, DEV_COPY, DEV_STAT,    0xC0000};

void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}
uint32_t get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (g_root.empty()) {
        g_root = zf::scratch_dir() + "/root/";
        mkdir(g_root.c_str(), 0700);
        MDSetTempPathFunc(root_hook);
    }
    zf::Input in(data, size);
    for (int round = 0; round < 8 && in.left() > 0; ++round) {
        const uint8_t kind = in.byte();
        const uint32_t opcode = kOpcodes[kind % (sizeof kOpcodes / sizeof kOpcodes[0])];
        const uint32_t magic = (kind & 0x80) ? in.u32() : DEV_REQUEST_MAGIC;
        const int32_t handle = static_cast<int8_t>(in.byte()) % 41;
        const uint32_t capacity = 16 + (in.byte() & 1 ? DEV_REQUEST_DATA : in.byte() * 5u);
        const std::string body = in.bytes(in.u32() % 1100);
        const uint32_t length = (kind & 0x40) ? in.u32() : static_cast<uint32_t>(body.size());
        std::vector<uint8_t> msg(capacity, 0);
        put32(&msg[0], magic);
        put32(&msg[4], opcode);
        put32(&msg[8], length);
        put32(&msg[12], static_cast<uint32_t>(handle));
        memcpy(&msg[16], body.data(), body.size() < capacity - 16 ? body.size() : capacity - 16);
        const std::vector<uint8_t> before = msg;
        SockRecvInfo info{1, 0, msg.data(), capacity, 0};
        DevRecvFunc(&info);
        if (magic != DEV_REQUEST_MAGIC || opcode == 0xC0000) {
            ZF_CHECK(msg == before);
        } else {
            ZF_CHECK(get32(&msg[0]) == DEV_REQUEST_MAGIC && get32(&msg[4]) == opcode);
            ZF_CHECK(get32(&msg[8]) <= capacity - 16);
        }
    }
    for (int h = 1; h <= TERMINAL_FILE_SLOTS; ++h)
        TerminalFclose(h);
    return 0;
}
