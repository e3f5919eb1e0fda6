// The names of a folder's export lists (*.exports): one a line, '#' starting a comment, blank
// lines skipped.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

inline std::vector<std::string> export_list_names(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().extension() != ".exports")
            continue;
        std::ifstream in(entry.path());
        for (std::string l; std::getline(in, l);) {
            l = l.substr(0, l.find('#'));
            l.erase(0, l.find_first_not_of(" \t"));
            l.erase(l.find_last_not_of(" \t\r") + 1);
            if (!l.empty())
                names.push_back(l);
        }
    }
    return names;
}
