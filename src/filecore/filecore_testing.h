// Test support for filecore: a fixture that holds the AccessLock as the system's callers do,
// and a look at the descriptors the process really holds.
#pragma once

#include "filecore/filecore_internal.h"

#include "testing/child.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace fctest {

class FileTest : public zt::TempDirTest {
  protected:
    void SetUp() override { ImpWaitForAccess(); }
    void TearDown() override { ImpSignalAccess(); }

    // A file of `size` bytes whose byte i is 'a' + (i + seed) % 26.
    std::string pattern_file(const std::string& name, std::size_t size, int seed = 0) {
        std::string content(size, ' ');
        for (std::size_t i = 0; i < size; ++i)
            content[i] = static_cast<char>('a' + (i + static_cast<std::size_t>(seed)) % 26);
        return tmp.write(name, content);
    }
};

inline std::string expected_pattern(std::size_t from, std::size_t n, int seed = 0) {
    std::string s(n, ' ');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>('a' + (from + i + static_cast<std::size_t>(seed)) % 26);
    return s;
}

// The files under `dir` that this process holds descriptors of, once per descriptor.
inline std::vector<std::string> open_files_under(const std::string& dir) {
    char real[PATH_MAX];
    std::string root = realpath(dir.c_str(), real) ? real : dir;
    root += "/";
    std::vector<std::string> out;
    DIR* d = opendir("/proc/self/fd");
    if (!d)
        return out;
    while (dirent* ent = readdir(d)) {
        std::string link = std::string("/proc/self/fd/") + ent->d_name;
        char target[PATH_MAX];
        ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        if (n <= 0)
            continue;
        std::string t(target, static_cast<std::size_t>(n));
        if (t.compare(0, root.size(), root) == 0)
            out.push_back(t.substr(root.size()));
    }
    closedir(d);
    return out;
}

inline filecore::FileEntry* entry_of(BHandle h) {
    filecore::FileCore& g = filecore::core();
    return &g.pages[static_cast<unsigned>(h) >> filecore::kSlotBits][h & 0xFFF];
}

} // namespace fctest

// Runs the rest of the test in a fresh process of its own, where the table, the open limit
// and the workers are as the library's load left them.
#define FC_IN_FRESH_PROCESS()                                                                      \
    do {                                                                                           \
        if (!zt::in_child()) {                                                                     \
            auto child_result = zt::rerun_in_child();                                              \
            EXPECT_TRUE(child_result.passed) << child_result.output;                               \
            return;                                                                                \
        }                                                                                          \
    } while (0)
