// What both entry forms do before and after ProgramMain.
#include "progentry/prog_entry_internal.h"

#include "basekit/diag_log.h"
#include "basekit/heap.h"

#include <clocale>
#include <new>

namespace {

// The command line of the process, kept for its whole life (never destroyed, so a caller in a
// destructor at exit still reads it).
std::u16string* g_command_line = nullptr;

} // namespace

extern "C" const uint16_t* GetCommandLineW(void) {
    static const uint16_t empty[1] = {0};
    if (!g_command_line)
        return empty;
    return reinterpret_cast<const uint16_t*>(g_command_line->c_str());
}

namespace progentry {

const uint16_t* keep_command_line(int argc, char** argv) noexcept {
    try {
        g_command_line = new std::u16string(command_line_from_argv(argc, argv));
        return GetCommandLineW();
    } catch (...) {
        SaveToLogFFrm(0, kSource, 0, "no memory for the command line");
        return nullptr;
    }
}

void take_character_type() noexcept {
    // A locale that is not installed leaves the C locale, whose texts go out as UTF-8.
    (void)std::setlocale(LC_CTYPE, "");
}

void free_arg_block(char** block) noexcept { Afree(block); }

} // namespace progentry
