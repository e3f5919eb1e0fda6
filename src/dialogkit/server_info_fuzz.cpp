// The version text of the server information comes from the server.
#include "dialogkit/server_info_internal.h"

#include "testing/fuzz_env.h"

#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zf::Input in(data, size);
    char version[16];
    const std::string v = in.bytes(16);
    std::memset(version, 0, sizeof version);
    std::memcpy(version, v.data(), v.size());
    const uint32_t workstations = in.u32();
    const bool convert = in.byte() & 1;
    const std::string format = in.rest();
    char out[128];
    std::memset(out, 'x', sizeof out);
    dk::format_version_line(format.c_str(), version, workstations, convert, out, sizeof out);
    ZF_CHECK(std::memchr(out, 0, sizeof out) != nullptr);
    return 0;
}
