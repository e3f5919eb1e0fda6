// Process start with EX_MAZOVIA command lines: the text becomes UTF-16 as the system's command
// lines are, then UTF-8 for the platform's start of the program.
#include "basekit/processes.h"

#include "basekit/diag_log.h"
#include "basekit/heap.h"
#include "basekit/unicode.h"
#include "platform/last_error.h"
#include "platform/process_spawn.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr const char* kSource = "t/win/createpr";
constexpr std::uint16_t kReplacement = 0xFFFD;

using Units = std::vector<std::uint16_t>;

// The UTF-16 units of an EX_MAZOVIA text.  The converter gives an invalid character the unit
// 0, which would end the command line early; it becomes U+FFFD instead.
void append_units(Units& out, const char* text) {
    const auto len = static_cast<std::int32_t>(std::strlen(text));
    const std::int32_t count = EX_MAZOVIA_To_UTF16(nullptr, text, len);
    const std::size_t at = out.size();
    out.resize(at + static_cast<std::size_t>(count));
    const std::int32_t written = EX_MAZOVIA_To_UTF16(out.data() + at, text, len);
    out.resize(at + static_cast<std::size_t>(written));
    for (std::size_t i = at; i < out.size(); ++i)
        if (out[i] == 0)
            out[i] = kReplacement;
}

bool needs_quotes(const Units& arg) {
    if (arg.empty()) // else it would vanish and shift the arguments after it
        return true;
    for (std::uint16_t u : arg)
        if (u == ' ' || u == '\t' || u == '"')
            return true;
    return false;
}

void append_quoted(Units& line, const Units& arg) {
    const bool quoted = needs_quotes(arg);
    if (quoted)
        line.push_back('"');
    std::size_t backslashes = 0;
    for (std::uint16_t u : arg) {
        if (u == '\\') {
            ++backslashes;
            continue;
        }
        if (u == '"') {
            line.insert(line.end(), backslashes * 2 + 1, '\\');
            line.push_back('"');
        } else {
            line.insert(line.end(), backslashes, '\\');
            line.push_back(u);
        }
        backslashes = 0;
    }
    line.insert(line.end(), quoted ? backslashes * 2 : backslashes, '\\');
    if (quoted)
        line.push_back('"');
}

Units command_line_of(int argc, const char* const* argv) {
    Units line, arg;
    for (int i = 0; i < argc; ++i) {
        arg.clear();
        if (argv[i])
            append_units(arg, argv[i]);
        if (i > 0)
            line.push_back(' ');
        append_quoted(line, arg);
    }
    return line;
}

std::string utf8_of(const std::uint16_t* units, std::size_t count) {
    std::string s;
    s.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint16_t u = units[i];
        if (u < 0x80) {
            s += static_cast<char>(u);
        } else if (u < 0x800) {
            s += static_cast<char>(0xC0 | (u >> 6));
            s += static_cast<char>(0x80 | (u & 0x3F));
        } else {
            s += static_cast<char>(0xE0 | (u >> 12));
            s += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    return s;
}

int refuse(int line) {
    SaveToLogF(5, kSource, line);
    return 0;
}

// The checks common to both calls, in the order they are made, then the start itself.
int start(const Units* command_line, void* environment, const char* current_directory,
          STARTUPINFOA* startup, PROCESS_INFORMATION* info) {
    if (environment)
        return refuse(__LINE__);
    if (current_directory)
        return refuse(__LINE__);
    if (startup && (startup->lpReserved || startup->lpDesktop || startup->lpTitle))
        return refuse(__LINE__);
    if (!startup || !info || !command_line) {
        zplat::set_last_error(zplat::kErrorInvalidParameter);
        return 0;
    }
    zplat::SpawnRequest request;
    request.command_line = utf8_of(command_line->data(), command_line->size());
    if (startup->dwFlags & STARTF_USESTDHANDLES) {
        const HANDLE given[3] = {startup->hStdInput, startup->hStdOutput, startup->hStdError};
        for (int i = 0; i < 3; ++i) {
            if (given[i] == INVALID_HANDLE_VALUE)
                request.std_fds[i] = zplat::kStdNull;
            else if (given[i])
                request.std_fds[i] = static_cast<int>(reinterpret_cast<std::intptr_t>(given[i]));
        }
    }
    zplat::SpawnedProcess child;
    if (!zplat::spawn_process(request, child))
        return 0;
    info->hProcess = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(child.pidfd));
    info->hThread = nullptr;
    info->dwProcessId = static_cast<std::uint32_t>(child.pid);
    info->dwThreadId = static_cast<std::uint32_t>(child.pid);
    return 1;
}

} // namespace

int CreateProcessExMaz(const char* application_name, const char* command_line, SECURITY_ATTRIBUTES*,
                       SECURITY_ATTRIBUTES*, int, uint32_t, void* environment,
                       const char* current_directory, STARTUPINFOA* startup,
                       PROCESS_INFORMATION* info) noexcept {
    try {
        if (application_name)
            return refuse(__LINE__);
        Units line;
        if (command_line)
            append_units(line, command_line);
        return start(command_line ? &line : nullptr, environment, current_directory, startup,
                     info);
    } catch (const std::bad_alloc&) {
        zplat::set_last_error(zplat::kErrorNotEnoughMemory);
        return 0;
    }
}

int CreateProcessArgVExMaz(int argc, const char* const* argv, SECURITY_ATTRIBUTES*,
                           SECURITY_ATTRIBUTES*, int, uint32_t, void* environment,
                           const char* current_directory, STARTUPINFOA* startup,
                           PROCESS_INFORMATION* info) noexcept {
    try {
        const Units line = command_line_of(argv ? argc : 0, argv);
        return start(&line, environment, current_directory, startup, info);
    } catch (const std::bad_alloc&) {
        zplat::set_last_error(zplat::kErrorNotEnoughMemory);
        return 0;
    }
}

uint16_t* ArgVToWinCmdLine(int argc, const char* const* argv) noexcept {
    try {
        const Units line = command_line_of(argv ? argc : 0, argv);
        auto* out = static_cast<std::uint16_t*>(Amalloc((line.size() + 1) * 2));
        if (!out) {
            zplat::set_last_error(zplat::kErrorNotEnoughMemory);
            return nullptr;
        }
        if (!line.empty())
            std::memcpy(out, line.data(), line.size() * 2);
        out[line.size()] = 0;
        return out;
    } catch (const std::bad_alloc&) {
        zplat::set_last_error(zplat::kErrorNotEnoughMemory);
        return nullptr;
    }
}
