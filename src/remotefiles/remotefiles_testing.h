// Test support for remotefiles: a fixture whose temporary-path hook points into the test's
// own directory and which closes every slot the test left open.
#pragma once

#include "remotefiles/slot_table_internal.h"
#include "remotefiles/terminal_files.h"

#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace rftest {

// The directory "!Tmp" stands for while a fixture runs.
inline std::string& temp_root() {
    static std::string root;
    return root;
}
inline const char* temp_root_hook() { return temp_root().c_str(); }

inline int slots_in_use() {
    int n = 0;
    for (int i = 0; i < TERMINAL_FILE_SLOTS; ++i)
        n += remotefiles::own_table()[i].name != nullptr;
    return n;
}

class FilesTest : public zt::TempDirTest {
  protected:
    void SetUp() override {
        temp_root() = tmp.path() + "/";
        MDSetTempPathFunc(temp_root_hook);
    }
    void TearDown() override {
        for (int h = 1; h <= TERMINAL_FILE_SLOTS; ++h)
            TerminalFclose(h);
        MDSetTempPathFunc(nullptr);
        MDSetCopyProgressFunc(nullptr);
    }
    // A file's contents read with the C library.
    static std::string contents(const std::string& path) {
        std::string out;
        if (FILE* f = fopen(path.c_str(), "rb")) {
            char b[4096];
            std::size_t n;
            while ((n = fread(b, 1, sizeof b, f)) > 0)
                out.append(b, n);
            fclose(f);
        }
        return out;
    }
    char err[32] = "untouched";
};

} // namespace rftest
