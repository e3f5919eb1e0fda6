// The configuration compiler over any text written as a file, once with the server's table and
// once with a table holding a row of every type 1 to 9; every text handed on is terminated and
// every line number lies within the text.
#include "schemakit/cfg_keywords.h"

#include "testing/fuzz_env.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int g_lines = 0;

void check(uint32_t, const char* file, int32_t line, float, const char* text, void*) {
    if (!file || line < 1 || line > g_lines)
        std::abort();
    if (text)
        (void)std::strlen(text);
}

const CfgKeyWord kEveryType[] = {
    {"a_include", CFG_INCLUDE, 1, 0, 0}, {"b_define", CFG_DEFINE, 2, 0, 0},
    {"c_enum", CFG_ENUM, 3, 0, 0},       {"d_text", CFG_TEXT, 4, 0, 0},
    {"e_text", CFG_TEXT2, 5, 0, 0},      {"f_num", CFG_NUMBER, 6, -5, 5},
    {"g_word", CFG_WORD, 7, 0, 0},       {"h_target", CFG_TARGET, 8, 0, 100},
    {"i_flag", CFG_FLAG, 9, 0, 0},
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = zf::write_scratch("server.cfg", data, size);
    ZF_CHECK(!path.empty());
    g_lines = 1;
    for (size_t i = 0; i < size; ++i)
        g_lines += data[i] == '\n';
    const CfgKeyWord* server = nullptr;
    const int rows = GetZorvaCfgKeyWordsTab(&server);
    if (Cfg2Bin(path.c_str(), server, rows, check, nullptr) < -5)
        std::abort();
    if (Cfg2Bin(path.c_str(), kEveryType, 9, check, nullptr) < -5)
        std::abort();
    return 0;
}
