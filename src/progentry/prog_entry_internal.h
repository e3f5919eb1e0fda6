// The steps of the start-up module that its entry forms share, and the seam of its tests.
#pragma once

#include "progentry/prog_entry.h"

#include <string>

namespace progentry {

// The log records' source place.
inline constexpr const char* kSource = "t/win/prog_entry";
inline constexpr int kBytesMismatchLine = 207;
inline constexpr int kArgsMismatchLine = 208;

// The counting pass over `count_text`, one block, the filling pass over `fill_text` and the
// mismatch records.  The entry and CommandLineToArgs give one text twice; tests give another
// to the filling pass.  NULL when the block cannot be had.
char** build_arg_block(const uint16_t* count_text, const uint16_t* fill_text, int* argc);

// The UTF-16 command line whose splitting gives back the kernel's arguments: each argument
// decoded as UTF-8 (an invalid byte as U+FFFD), quoted when it is empty or holds a blank or a
// double quote, a double quote written \" with the backslashes before it doubled, and so the
// backslashes at the end of a quoted argument.  Throws std::bad_alloc.
std::u16string command_line_from_argv(int argc, char** argv);

// The whole start of a program: the command line from the kernel's vector (kept for
// GetCommandLineW), the argument block, `call` with it, the block freed.  Returns the exit
// code: `call`'s result, or -1 when the block cannot be had.
template <class Call> int run_program(int argc, char** argv, Call call);

// Takes the character type of the user's locale from the environment (LC_CTYPE alone: numbers
// the suite prints and sends keep their "." whatever the user's locale), so that texts written
// to a terminal keep their letters.
void take_character_type() noexcept;
// Keeps the rebuilt command line for GetCommandLineW and returns it; NULL when memory runs out.
const uint16_t* keep_command_line(int argc, char** argv) noexcept;
// Frees the argument block.
void free_arg_block(char** block) noexcept;

template <class Call> int run_program(int argc, char** argv, Call call) {
    take_character_type();
    const uint16_t* line = keep_command_line(argc, argv);
    int count = 0;
    char** args = line ? build_arg_block(line, line, &count) : nullptr;
    if (!args)
        return -1;
    const int result = call(count, args);
    free_arg_block(args);
    return result;
}

} // namespace progentry
