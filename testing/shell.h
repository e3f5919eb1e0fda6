// Shell commands and whole files for tests whose oracles are command-line tools (the openssl
// command, softhsm2-util, pkcs11-tool).
#pragma once

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace zt {

inline std::string read_whole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs a shell command in `dir`; its exit status, standard output in *out.  Standard error
// goes to dir/stderr.txt.
inline int shell(const std::string& dir, const std::string& cmd, std::string* out = nullptr) {
    std::string full = "cd '" + dir + "' && { " + cmd + " ; } 2>>'" + dir + "/stderr.txt'";
    FILE* p = popen(full.c_str(), "r");
    if (!p)
        return -1;
    std::string s;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        s.append(buf, n);
    int rc = pclose(p);
    if (out)
        *out = s;
    return rc;
}

} // namespace zt
