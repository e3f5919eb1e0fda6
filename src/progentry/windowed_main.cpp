// The entry of the windowed programs: ProgramMain(instance, previous instance, show flag,
// argument count, argument vector), with the program's own module handle, no previous instance
// and the normal show state.
#include "progentry/prog_entry_internal.h"

#include "platform/ui/window.h"

namespace {

constexpr int kShowNormal = 1; // SW_SHOWNORMAL

// An address inside the program itself, for its module handle.
void program_marker() {}

} // namespace

int main(int argc, char** argv) {
    return progentry::run_program(argc, argv, [](int count, char** args) {
        HINSTANCE self = zui_module_of(reinterpret_cast<const void*>(&program_marker));
        return ProgramMain(self, nullptr, kShowNormal, count, args);
    });
}
