// Reading the test script and writing the operation record.
#include "reportrt/test_script.h"

#include "reportrt/text_utf16.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

namespace reportrt {
namespace {

struct Script {
    bool active = false;
    std::string record_path;
    struct Fail {
        std::string operation;
        ScriptedFailure failure;
    };
    std::vector<Fail> failures;
    struct Pause {
        std::string point;
        std::string fifo;
    };
    std::vector<Pause> pauses;
    std::optional<ScriptedViewerError> viewer_error;
};

std::mutex g_lock;
std::optional<Script> g_script;
std::string g_script_path; // the variable's value the script was read for

Script load() {
    Script s;
    const char* path = std::getenv("ZORVA_REPORT_RUNTIME_SCRIPT");
    if (!path || !*path)
        return s;
    std::ifstream in(path);
    if (!in)
        return s;
    s.active = true;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::istringstream words(line);
        std::string verb;
        words >> verb;
        std::string rest;
        auto rest_of = [&]() {
            std::getline(words, rest);
            std::size_t lead = rest.find_first_not_of(' ');
            return lead == std::string::npos ? std::string() : rest.substr(lead);
        };
        if (verb == "record") {
            s.record_path = rest_of();
        } else if (verb == "fail") {
            std::string op, code;
            words >> op >> code;
            RrResult r = static_cast<RrResult>(std::strtoul(code.c_str(), nullptr, 16));
            s.failures.push_back({op, {r, rest_of()}});
        } else if (verb == "pause") {
            std::string point, fifo;
            words >> point >> fifo;
            s.pauses.push_back({point, fifo});
        } else if (verb == "viewer-error") {
            std::string code;
            words >> code;
            s.viewer_error = ScriptedViewerError{
                static_cast<std::int32_t>(std::strtoul(code.c_str(), nullptr, 16)), rest_of()};
        }
    }
    return s;
}

// Read again when the variable names another file (tests of one process use several).
Script& script() {
    const char* path = std::getenv("ZORVA_REPORT_RUNTIME_SCRIPT");
    const std::string now = path ? path : "";
    if (!g_script || now != g_script_path) {
        g_script = load();
        g_script_path = now;
    }
    return *g_script;
}

} // namespace

void reload_script() {
    std::lock_guard lock(g_lock);
    g_script.reset();
}

bool script_active() {
    std::lock_guard lock(g_lock);
    return script().active;
}

void record_operation(std::string_view operation, std::string_view arguments) {
    std::string path;
    {
        std::lock_guard lock(g_lock);
        if (!script().active || script().record_path.empty())
            return;
        path = script().record_path;
    }
    std::string line(operation);
    line += " (";
    line += arguments;
    line += ")\n";
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    ssize_t n = ::write(fd, line.data(), line.size());
    (void)n;
    ::close(fd);
}

std::optional<ScriptedFailure> scripted_failure(std::string_view operation) {
    std::lock_guard lock(g_lock);
    for (const auto& f : script().failures)
        if (f.operation == operation)
            return f.failure;
    return std::nullopt;
}

void pause_point(std::string_view point) {
    std::string fifo;
    {
        std::lock_guard lock(g_lock);
        for (const auto& p : script().pauses)
            if (p.point == point)
                fifo = p.fifo;
    }
    if (fifo.empty())
        return;
    int fd = ::open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    char byte = 0;
    while (::read(fd, &byte, 1) < 0 && errno == EINTR) {
    }
    ::close(fd);
}

std::optional<ScriptedViewerError> scripted_viewer_error() {
    std::lock_guard lock(g_lock);
    return script().viewer_error;
}

std::string format_text(std::string_view utf8) {
    std::string out = "\"";
    for (char c : utf8) {
        if (c == '"' || c == '\\')
            out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out + "\"";
}

std::string mask_connection_text(std::string_view text) {
    // Split at ";" outside braces, as the driver manager reads a connection text.
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t eq = text.find('=', i);
        std::size_t semi = text.find(';', i);
        if (eq == std::string_view::npos || (semi != std::string_view::npos && semi < eq)) {
            std::size_t end = semi == std::string_view::npos ? text.size() : semi;
            out.append(text.substr(i, end - i));
            if (semi != std::string_view::npos)
                out += ';';
            i = end + 1;
            continue;
        }
        std::string_view key = text.substr(i, eq - i);
        std::size_t j = eq + 1;
        if (j < text.size() && text[j] == '{') {
            ++j;
            while (j < text.size()) {
                if (text[j] == '}') {
                    if (j + 1 < text.size() && text[j + 1] == '}') {
                        j += 2;
                        continue;
                    }
                    ++j;
                    break;
                }
                ++j;
            }
        }
        std::size_t end = text.find(';', j);
        if (end == std::string_view::npos)
            end = text.size();
        std::string upper;
        for (char c : key)
            if (c != ' ')
                upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        out.append(key);
        out += '=';
        if (upper == "PWD" || upper == "PASSWORD")
            out += "***";
        else
            out.append(text.substr(eq + 1, end - eq - 1));
        if (end < text.size())
            out += ';';
        i = end + 1;
    }
    return out;
}

std::string format_variant(const RrVariant& v) {
    char buf[64];
    switch (v.type) {
    case RR_VT_EMPTY: return "empty";
    case RR_VT_I2: return "i2:" + std::to_string(v.u.i2);
    case RR_VT_I4: return "i4:" + std::to_string(v.u.i4);
    case RR_VT_R8: std::snprintf(buf, sizeof buf, "r8:%.17g", v.u.r8); return buf;
    case RR_VT_DATE: std::snprintf(buf, sizeof buf, "date:%.10g", v.u.date); return buf;
    case RR_VT_TEXT: return "text:" + format_text(utf8_of(v.u.text));
    case RR_VT_MISSING: return "missing";
    case RR_VT_BOOL: return v.u.boolean ? "bool:true" : "bool:false";
    case RR_VT_OBJECT: return "object";
    case RR_VT_BYREF_BOOL: return "bool-ref";
    default: return "type:" + std::to_string(v.type);
    }
}

} // namespace reportrt
