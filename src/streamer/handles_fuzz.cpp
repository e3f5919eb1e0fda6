// The mode strings of nFopen against a scratch file: the first byte chooses whether the file
// exists (and whether it starts with the byte-order mark) and the kind of open; the rest, to
// its first NUL, is the mode.  Only the known letters open; any other mode is refused with
// EINVAL and leaves the file as it was, and every open handle closes.
#include "streamer/streamer.h"
#include "testing/fuzz_env.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What the mode letters open, after an optional "u" or "U".
bool known_letters(const std::string& letters, int kind) {
    static const char* const kLetters[] = {"r", "br", "w", "bw", "a", "ba", "b"};
    for (const char* k : kLetters)
        if (letters == k)
            return true;
    return letters == "l" && kind == 1; // a log append is local only
}

std::string contents(const std::string& path, bool* exists) {
    std::ifstream in(path, std::ios::binary);
    *exists = static_cast<bool>(in);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 4096)
        return 0;
    const uint8_t control = data[0];
    const bool exists = control & 1;
    const int kind = control & 4 ? 2 : 1;
    const std::string mode(reinterpret_cast<const char*>(data + 1),
                           strnlen(reinterpret_cast<const char*>(data + 1), size - 1));

    static const uint8_t kMarked[] = {0xEF, 0xBB, 0xBF, 'a', '\n'};
    static const uint8_t kPlain[] = {'a', 'b', '\n'};
    std::string path;
    if (exists) {
        path = control & 2 ? zf::write_scratch("open_mode.txt", kMarked, sizeof kMarked)
                           : zf::write_scratch("open_mode.txt", kPlain, sizeof kPlain);
        ZF_CHECK(!path.empty());
    } else {
        path = zf::scratch_dir() + "/open_mode.txt";
        unlink(path.c_str());
    }
    bool before_exists = false;
    const std::string before = contents(path, &before_exists);
    ZF_CHECK(before_exists == exists);

    std::string letters = mode;
    if (!letters.empty() && (letters[0] == 'u' || letters[0] == 'U'))
        letters.erase(0, 1);
    const bool known = known_letters(letters, kind);
    const bool reads_only = letters == "r" || letters == "br";

    errno = 0;
    nHandle h = nFopen(path.c_str(), mode.c_str(), kind, 0);
    if (!known) {
        ZF_CHECK(h < 0 && errno == EINVAL);
        bool after_exists = false;
        const std::string after = contents(path, &after_exists);
        ZF_CHECK(after_exists == exists && after == before);
        return 0;
    }
    if (reads_only && !exists) {
        ZF_CHECK(h < 0 && errno == ENOENT);
        return 0;
    }
    ZF_CHECK(h >= 0);
    ZF_CHECK(nClose(h) == 0);
    struct stat st;
    ZF_CHECK(stat(path.c_str(), &st) == 0);
    return 0;
}
