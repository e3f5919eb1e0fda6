// Reading the engine simulator's log file (ZORVA_ENGINESIM_LOG): one entry a line, its kind
// first, then a tab.
#pragma once

#include <fstream>
#include <string>
#include <vector>

namespace enginesim {

// The file's lines of one kind ("text": the evaluations in their order).
inline std::vector<std::string> log_kinds(const std::string& path, const std::string& kind) {
    std::vector<std::string> out;
    std::ifstream in(path);
    for (std::string l; std::getline(in, l);)
        if (l.rfind(kind + "\t", 0) == 0)
            out.push_back(l);
    return out;
}

} // namespace enginesim
