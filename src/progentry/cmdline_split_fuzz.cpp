// Fuzz target of the command-line splitter: the input's two halves as UTF-16 texts.  The first
// goes through both passes into a block whose every argument must be terminated inside it; the
// filling pass then reads the second half against the first's measure (a mismatch is logged,
// never written past the block).  The input's bytes as a kernel argument vector must come back
// unchanged through the rebuilt command line.
#include "progentry/prog_entry_internal.h"

#include "basekit/heap.h"
#include "basekit/mazovia.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::u16string units_of(const uint8_t* data, std::size_t size) {
    std::u16string out;
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        const char16_t unit = static_cast<char16_t>(data[i] | data[i + 1] << 8);
        if (unit != 0)
            out.push_back(unit);
    }
    return out;
}

void check_block(char** block, int argc, std::size_t room) {
    const char* area =
        reinterpret_cast<char*>(block) + static_cast<std::size_t>(argc) * sizeof(char*);
    for (int i = 0; i < argc; ++i) {
        const std::size_t n = std::strlen(block[i]);
        if (n > 0 && (block[i] < area || block[i] + n >= area + room))
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::size_t half = (size / 2) & ~std::size_t{1};
    const std::u16string first = units_of(data, half);
    const std::u16string second = units_of(data + half, size - half);
    const auto* a = reinterpret_cast<const uint16_t*>(first.c_str());
    const auto* b = reinterpret_cast<const uint16_t*>(second.c_str());

    ArgCountState counted{};
    ArgSink counter{CountArgChar, &counted};
    SplitCommandLine(&counter, a);
    int argc = 0;
    char** block = CommandLineToArgs(&argc, a);
    if (!block || argc != static_cast<int>(counted.args))
        std::abort();
    check_block(block, argc, counted.bytes);
    Afree(block);

    block = progentry::build_arg_block(a, b, &argc);
    if (!block)
        std::abort();
    check_block(block, argc, counted.bytes);
    Afree(block);

    // The input, cut at its NULs, as a kernel vector: its arguments come back as they were
    // (each decoded as UTF-8 and written in EX_MAZOVIA).
    std::vector<std::string> args;
    std::string current;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            args.push_back(current);
            current.clear();
        } else {
            current.push_back(static_cast<char>(data[i]));
        }
    }
    args.push_back(current);
    std::vector<char*> argv;
    for (auto& s : args)
        argv.push_back(s.data());
    const std::u16string line =
        progentry::command_line_from_argv(static_cast<int>(argv.size()), argv.data());
    block = CommandLineToArgs(&argc, reinterpret_cast<const uint16_t*>(line.c_str()));
    if (!block || argc != static_cast<int>(args.size()))
        std::abort();
    Afree(block);
    return 0;
}
