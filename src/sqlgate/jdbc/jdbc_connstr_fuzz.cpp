// sqlDriverConnect's rebuild over any connection string: the input is the string, then up to
// three replacement values (user, password, driver) after bytes 0x01.  Reparsing the rebuilt
// string gives the replacements, UTF8 "1", UTF8X3 "0", and every other known key of the input
// with the value of its first occurrence.  A refused string (a value holding "}") is no
// finding.
#include "sqlgate/conn_string.h"
#include "sqlgate/driver_frame.h"
#include "sqlgate/jdbc/jdbc_natives_internal.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string value_of(const ConnStrKey& k) {
    return k.value && k.length > 0 ? std::string(k.value, static_cast<size_t>(k.length)) : "";
}

int32_t slot(const char* key) { return ConnKeyFind(key, static_cast<int32_t>(strlen(key))); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> parts(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0x01 && parts.size() < 4)
            parts.emplace_back();
        else if (data[i] != 0)
            parts.back().push_back(static_cast<char>(data[i]));
    }
    const char* given[3] = {nullptr, nullptr, nullptr};
    for (size_t i = 1; i < parts.size(); ++i)
        given[i - 1] = parts[i].c_str();
    int32_t built_size = 0;
    char* built = JdbcConnectString(parts[0].c_str(), given[0], given[1], given[2], &built_size);
    if (!built)
        return 0; // refused: a value holding "}" cannot be carried by the rebuilt string
    ConnStrKeys before, after;
    if (ConnStrParse(&before, parts[0].c_str()) != 0 || ConnStrParse(&after, built) != 0)
        std::abort();
    const int32_t uid = slot("UID"), pwd = slot("PWD"), drv = slot("DRIVER"),
                  utf8 = slot("UTF8"), x3 = slot("UTF8X3");
    if (value_of(after.key[utf8]) != "1" || value_of(after.key[x3]) != "0")
        std::abort();
    const int32_t replaced[3] = {uid, pwd, drv};
    for (int32_t k = 0; k < kConnStrKeyCount; ++k) {
        if (k == utf8 || k == x3)
            continue;
        std::string want = value_of(before.key[k]);
        for (int i = 0; i < 3; ++i)
            if (k == replaced[i] && given[i])
                want = given[i];
        if (value_of(after.key[k]) != want)
            std::abort();
    }
    OdbcHeapFree(built);
    return 0;
}
