// Test support for code that writes to the diagnostic log: points the log at a file of the
// test's own and reads back what was written after that.
#pragma once

#include "basekit/diag_log.h"
#include "testing/temp_dir.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace logtest {

inline constexpr char kSeparator[] = "\r\n\r\n********************\r\n";

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The log set to `dir`/`name` for the life of the object.  The record of the move, which the
// log writes into the new file once it has logged anything, is not part of what it reads.
class LogCapture {
  public:
    explicit LogCapture(const zt::TempDir& dir, const std::string& name = "test.log")
        : path_(dir.file(name)) {
        SetErrorLogName(path_.c_str());
        start_ = read_file(path_).size();
    }
    const std::string& path() const { return path_; }
    // Everything written since.
    std::string text() const { return read_file(path_).substr(start_); }
    // The records written since, each without its leading separator.
    std::vector<std::string> records() const { return split_records(text()); }

    static std::vector<std::string> split_records(const std::string& text) {
        std::vector<std::string> out;
        std::size_t at = text.find(kSeparator);
        while (at != std::string::npos) {
            std::size_t begin = at + sizeof kSeparator - 1;
            std::size_t next = text.find(kSeparator, begin);
            out.push_back(text.substr(begin, next == std::string::npos ? next : next - begin));
            at = next;
        }
        return out;
    }

  private:
    std::string path_;
    std::size_t start_;
};

// The body of a record: what follows its header line.
inline std::string body(const std::string& record) {
    std::size_t eol = record.find("\r\n");
    return eol == std::string::npos ? std::string() : record.substr(eol + 2);
}

// The number in a source place "<name>(<number>) " at the start of `text`, or -1.
inline int place_number(const std::string& text, const std::string& name) {
    if (text.compare(0, name.size() + 1, name + "(") != 0)
        return -1;
    std::size_t i = name.size() + 1, start = i;
    int n = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9')
        n = n * 10 + (text[i++] - '0');
    if (i == start || text.compare(i, 2, ") ") != 0)
        return -1;
    return n;
}

} // namespace logtest
