// Data kinds, lengths and pieces from the input through ParamSpoolAppend and ParamSpoolFlush.
// Input: a byte for the kind, then pieces, each a byte for its length (0xFF: SQL_NTS) and that
// many data bytes.  Where every call succeeded, the stored bytes of the kinds that promise UTF-8
// (1, 2, 4) are valid UTF-8.
#include "basekit/unicode.h"
#include "sqlgate/diagnostics.h"
#include "sqlgate/param_spool.h"
#include "testing/fuzz_env.h"

#include <fcntl.h>
#include <stdint.h>
#include <string.h>
#include <unistd.h>

#include <string>

namespace {

std::string read_file(const char* path) {
    std::string out;
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return out;
    char block[4096];
    for (ssize_t n; (n = read(fd, block, sizeof block)) > 0;)
        out.append(block, static_cast<size_t>(n));
    close(fd);
    return out;
}

bool valid_utf8(const std::string& s) {
    std::string copy = s;
    return Utf8StrLenMaxBytes(copy.c_str(), static_cast<int32_t>(copy.size()), nullptr) ==
           static_cast<int32_t>(copy.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    StmtRecord stmt{};
    stmt.diag_row = stmt.diag_column = -1;
    ParamSpoolFile* spool = ParamSpoolCreate(&stmt);
    ZF_CHECK(spool != nullptr);
    spool->kind = data[0] % 5;
    spool->state = 1;
    bool ok = true;
    size_t at = 1;
    std::string piece;
    while (at < size && ok) {
        const uint8_t len = data[at++];
        const size_t n = len == 0xFF ? size - at : std::min<size_t>(len, size - at);
        piece.assign(reinterpret_cast<const char*>(data + at), n);
        at += n;
        // Room for a terminator of either width after the piece.
        piece.append(2, '\0');
        // A piece repeated makes the buffer fill and the checks at its end run.
        for (int copies = 0; copies < (len & 0x40 ? 40 : 1) && ok; ++copies)
            ok = ParamSpoolAppend(&stmt, spool, piece.data(),
                                  len == 0xFF ? SQL_NTS : static_cast<int64_t>(n)) == SQL_SUCCESS;
    }
    if (ok)
        ok = ParamSpoolFlush(&stmt, spool) == SQL_SUCCESS;
    if (ok && spool->kind != 0 && spool->kind != 3)
        ZF_CHECK(valid_utf8(read_file(spool->native_path)));
    ZF_CHECK(spool->filled >= 0 && spool->filled <= kParamSpoolBufferSize);
    stmt.spool = spool;
    ParamSpoolFree(&stmt.spool);
    ClearDiags(&stmt);
    return 0;
}
