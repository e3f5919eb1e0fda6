// Answers of the file-listing script of any content: the listing variable handed on must be
// empty or "f" and 7 digits, and every name handed on must pass the file-name check.
#include "sqlgate/procs/proc_catalogue_internal.h"

#include "sqlgate/engine/query_stubs_testing.h"
#include "sqlgate/procs/proc_files.h"
#include "testing/fuzz_env.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace {

void check_name(void*, const char* name) {
    ZF_CHECK(strlen(name) < 64);
    ZF_CHECK(ProcFileNameCheck(0, name, nullptr) > 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string answer(reinterpret_cast<const char*>(data), size);
    char listing[16] = "x";
    const int32_t more = ProcListingAnswer(answer.c_str(), listing, check_name, nullptr);
    const size_t n = strlen(listing);
    ZF_CHECK(n == 0 || (n == 8 && listing[0] == 'f'));
    for (size_t i = 1; i < n; ++i)
        ZF_CHECK(listing[i] >= '0' && listing[i] <= '9');
    ZF_CHECK(more == 0 || n == 8);
    return 0;
}
