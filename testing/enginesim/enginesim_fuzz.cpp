// Fuzz target of the simulator's request interpreter: any request text on a host with one
// engine object is answered or logged as unrecognised, never read beyond its end.
#include "hostlink/host_link.h"
#include "testing/enginesim/enginesim.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static HostLink link = [] {
        HostLink l{};
        SessionOpenParams p{};
        HostOpenSession(&l, &p, nullptr);
        return l;
    }();
    enginesim::sim().clear_log();
    const std::string request(reinterpret_cast<const char*>(data), size);
    char answer[3137];
    HostEvalText(&link, answer, sizeof answer, request.c_str(), 0);
    double d;
    HostEvalNumber(&link, &d, request.c_str(), 0);
    return 0;
}
