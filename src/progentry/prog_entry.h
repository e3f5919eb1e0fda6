// The start-up module: the one program entry of the suite's programs and the splitter that
// turns the process's UTF-16 command line into EX_MAZOVIA arguments.
//
// A program links one of the two entry forms (zorva_program(... ENTRY windowed|console)) and
// defines the ProgramMain of that form; the entry builds the argument vector, calls it, frees
// the vector and ends the process with ProgramMain's result:
//
//     #include "progentry/prog_entry.h"
//
//     int ProgramMain(HINSTANCE instance, HINSTANCE previous, int show, int argc, char** argv) {
//         ...                                            // windowed form
//     }
//     int ProgramMain(int argc, char** argv) { ... }     // console form
//
// Element 0 of the vector is the program path.  The vector is one suite-heap block that lives
// until ProgramMain returns: ProgramMain keeps no pointer into it.  There is no null pointer
// after the last argument.
//
// The rules of SplitCommandLine are the suite's own for its programs' arguments.  The
// platform's split_command_line (platform/process_spawn.h) reads a Windows command line for
// process creation, where the program name is taken apart and "" inside a quoted part is a
// literal quote; the two differ on purpose: programs use this one, process creation that one.
#pragma once

#include <stdint.h>

typedef void* HINSTANCE; // as the window layer declares it

// The two forms of the program's own entry (C++ linkage: a program defines the one its entry
// form calls).
int ProgramMain(HINSTANCE instance, HINSTANCE previous_instance, int show, int argc, char** argv);
int ProgramMain(int argc, char** argv);

extern "C" {

// The consumer of SplitCommandLine: `put` is called with each UTF-16 unit of an argument and
// with 0 at the end of each argument; `state` is its own.
typedef struct ArgSink {
    void (*put)(struct ArgSink* sink, uint16_t unit);
    void* state;
} ArgSink;

// The state of the counting pass.
typedef struct ArgCountState {
    uint32_t args;  // arguments ended so far
    uint32_t bytes; // text bytes so far, the NULs included
} ArgCountState;

// The state of the filling pass.  The pass never writes past `slot_room` pointers or
// `text_room` bytes (the room the counting pass measured); what would not fit is counted and
// not stored, so a mismatch shows in `written` and `args`.
typedef struct ArgFillState {
    char** slots;       // the pointer array
    char* text;         // the text area, right behind the pointer array
    uint32_t written;   // text bytes written (or that would have been)
    uint32_t arg_start; // offset in the text area where the current argument started
    uint32_t args;      // arguments completed
    uint32_t slot_room; // pointers the array holds
    uint32_t text_room; // bytes the text area holds
} ArgFillState;

// Walks the NUL-terminated UTF-16 text and feeds the sink; cannot fail.
void SplitCommandLine(ArgSink* sink, const uint16_t* text);
// The counting pass (state: ArgCountState): 1 byte for a unit whose EX_MAZOVIA code value is
// below 252, else 3; 1 byte and 1 argument for the end of an argument.
void CountArgChar(ArgSink* sink, uint16_t unit);
// The filling pass (state: ArgFillState).
void StoreArgChar(ArgSink* sink, uint16_t unit);
// Both passes over `text` into one suite-heap block (Amalloc; free it with one Afree): the
// pointers, then the texts.  The count goes to `*argc`.  NULL when the heap cannot supply it
// (after a log record).
char** CommandLineToArgs(int* argc, const uint16_t* text);

// The process's command line as the entry rebuilt it from the kernel's argument vector, in the
// form SplitCommandLine reads; an empty text before the entry ran.
const uint16_t* GetCommandLineW(void);

} // extern "C"
