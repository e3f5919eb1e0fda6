// A stand-in for the evaluation host in tests of the host link's caller side, written from the
// HostBlock tables alone (it shares no code with the link).  Started as "evalhost" or
// "evalhostx" with the 40-digit host command line, it opens the caller's block and events
// through the platform, and answers each request by a script:
//
//   ZORVA_DOUBLE_SCRIPT  a file of lines "TYPE ACTION ...", TYPE a request number or * for any:
//       word OFFSET VALUE      writes a 32-bit word (decimal, may be negative)
//       bytes OFFSET HEX       writes bytes given in hexadecimal
//       text OFFSET TEXT       writes the rest of the line and a NUL
//       exit CODE              writes ExitCode = CODE and ends without replying
//       die                    ends at once (SIGKILL), writing nothing
//     The actions of a type run in file order on each request of that type, then the reply
//     event is set.  Requests without a line are answered with LinkStatus 0, EngineError 0.
//     Request 1 is answered and then ends the process (status 0).
//   ZORVA_DOUBLE_RECORD  a file to which the whole 3200-byte block of each request is appended
//     as the double found it, before it writes anything.
#include "platform/named_block.h"
#include "platform/named_event.h"
#include "platform/process_handle.h"

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::size_t kBlockSize = 3200;
constexpr std::size_t kExitCode = 0, kRequestType = 4, kEngineError = 8, kLinkStatus = 12;

struct Action {
    std::string type; // number or "*"
    std::string verb;
    std::size_t offset = 0;
    std::string value;
};

std::vector<Action> read_script(const char* path) {
    std::vector<Action> out;
    if (!path)
        return out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        Action a;
        if (!(s >> a.type >> a.verb))
            continue;
        if (a.verb == "word" || a.verb == "bytes" || a.verb == "text")
            s >> a.offset;
        if (a.verb == "text") {
            std::getline(s, a.value);
            if (!a.value.empty() && a.value[0] == ' ')
                a.value.erase(0, 1);
        } else {
            s >> a.value;
        }
        out.push_back(a);
    }
    return out;
}

void put_word(uint8_t* block, std::size_t at, int32_t v) {
    if (at + 4 <= kBlockSize)
        std::memcpy(block + at, &v, 4);
}

bool hex_word(const char* p, uint32_t& out) {
    out = 0;
    for (int i = 0; i < 8; ++i) {
        const char c = p[i];
        const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (d < 0)
            return false;
        out = out << 4 | static_cast<uint32_t>(d);
    }
    return true;
}

std::string name_of(uint32_t id) {
    char name[20];
    std::snprintf(name, sizeof name, "evalhost %.8x", id);
    return name;
}

} // namespace

int main(int argc, char** argv) {
    uint32_t words[5];
    if (argc != 2 || std::strlen(argv[1]) != 40)
        return 9;
    for (int i = 0; i < 5; ++i)
        if (!hex_word(argv[1] + i * 8, words[i]))
            return 9;
    const int caller = zplat::open_process(static_cast<pid_t>(words[0]));
    auto block_object = zplat::NamedBlock::open(name_of(words[1]), kBlockSize);
    auto reply = zplat::NamedEvent::open(name_of(words[2]));
    auto request = zplat::NamedEvent::open(name_of(words[3]));
    if (caller < 0 || !block_object || !reply || !request)
        return 21;
    auto* block = static_cast<uint8_t*>(block_object->data());
    const std::vector<Action> script = read_script(std::getenv("ZORVA_DOUBLE_SCRIPT"));
    const char* record = std::getenv("ZORVA_DOUBLE_RECORD");

    for (;;) {
        pollfd fds[2] = {{caller, POLLIN, 0}, {request->descriptor(), POLLIN, 0}};
        if (poll(fds, 2, -1) < 0)
            continue;
        if (fds[0].revents)
            return 1; // the caller has ended
        if (!(fds[1].revents & POLLIN) || request->wait(0) != zplat::WaitResult::signaled)
            continue;
        int32_t type;
        std::memcpy(&type, block + kRequestType, 4);
        if (record) {
            std::ofstream out(record, std::ios::binary | std::ios::app);
            out.write(reinterpret_cast<const char*>(block), kBlockSize);
        }
        put_word(block, kLinkStatus, 0);
        put_word(block, kEngineError, 0);
        for (const Action& a : script) {
            if (a.type != "*" && a.type != std::to_string(type))
                continue;
            if (a.verb == "word") {
                put_word(block, a.offset, static_cast<int32_t>(std::stol(a.value)));
            } else if (a.verb == "bytes") {
                for (std::size_t i = 0; i + 1 < a.value.size() && a.offset + i / 2 < kBlockSize;
                     i += 2)
                    block[a.offset + i / 2] =
                        static_cast<uint8_t>(std::stoul(a.value.substr(i, 2), nullptr, 16));
            } else if (a.verb == "text") {
                if (a.offset + a.value.size() + 1 <= kBlockSize)
                    std::memcpy(block + a.offset, a.value.c_str(), a.value.size() + 1);
            } else if (a.verb == "exit") {
                put_word(block, kExitCode, static_cast<int32_t>(std::stol(a.value)));
                _exit(0);
            } else if (a.verb == "die") {
                kill(getpid(), SIGKILL);
            }
        }
        if (!reply->set())
            return 24;
        if (type == 1)
            return 0;
    }
}
