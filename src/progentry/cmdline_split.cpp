// The command-line splitter and the argument block of the start-up module.
//
// Two passes over the same text: the first counts arguments and EX_MAZOVIA bytes, the second
// fills one suite-heap block of that size.  The filling pass is bounded by what the first one
// measured, so a text that splits differently the second time is logged, never written past
// the block.
#include "progentry/prog_entry_internal.h"

#include "basekit/diag_log.h"
#include "basekit/heap.h"
#include "basekit/mazovia.h"

#include <cstring>

namespace {

constexpr uint16_t kBackslash = u'\\';
constexpr uint16_t kQuote = u'"';
constexpr uint32_t kOneByteLimit = 252; // code values below it take one EX_MAZOVIA byte
constexpr uint32_t kInternalError = 21; // register record, call stack

bool is_blank(uint16_t unit) { return unit == u' ' || unit == u'\t'; }

void put_units(ArgSink* sink, uint16_t unit, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        sink->put(sink, unit);
}

// Stands in for the slots the filling pass could not set, so that ProgramMain never meets an
// unset pointer.
char g_empty_arg[1] = {'\0'};

void mismatch(int line) {
    SaveToLogRegs();
    SaveToLogF(kInternalError, progentry::kSource, line);
}

} // namespace

extern "C" {

void SplitCommandLine(ArgSink* sink, const uint16_t* text) {
    const uint16_t* p = text;
    if (*p == 0) {
        sink->put(sink, 0);
        return;
    }
    bool quoted = false;
    for (;;) {
        const uint16_t unit = *p;
        if (unit == 0) {
            sink->put(sink, 0);
            return;
        }
        if (!quoted && is_blank(unit)) {
            sink->put(sink, 0);
            while (is_blank(*p))
                ++p;
            if (*p == 0)
                return;
            continue;
        }
        if (unit == kBackslash) {
            std::size_t run = 0;
            while (p[run] == kBackslash)
                ++run;
            if (p[run] != kQuote) {
                put_units(sink, kBackslash, run);
                p += run;
                continue;
            }
            put_units(sink, kBackslash, run / 2);
            if (run % 2 == 1)
                sink->put(sink, kQuote);
            else if (quoted)
                quoted = false;
            // An even run's quote outside a quoted part is dropped and opens nothing.
            p += run + 1;
            continue;
        }
        if (unit == kQuote) {
            quoted = !quoted;
            ++p;
            continue;
        }
        sink->put(sink, unit);
        ++p;
    }
}

void CountArgChar(ArgSink* sink, uint16_t unit) {
    auto* state = static_cast<ArgCountState*>(sink->state);
    if (unit == 0) {
        state->bytes += 1;
        state->args += 1;
        return;
    }
    state->bytes += Unicode2ExMaz(unit) < kOneByteLimit ? 1 : 3;
}

void StoreArgChar(ArgSink* sink, uint16_t unit) {
    auto* state = static_cast<ArgFillState*>(sink->state);
    if (unit != 0) {
        char encoded[3];
        const uint32_t n = static_cast<uint32_t>(ExMazEncode(encoded, Unicode2ExMaz(unit)));
        if (state->written <= state->text_room && n <= state->text_room - state->written)
            std::memcpy(state->text + state->written, encoded, n);
        state->written += n;
        return;
    }
    if (state->args < state->slot_room)
        state->slots[state->args] =
            state->arg_start < state->text_room ? state->text + state->arg_start : g_empty_arg;
    if (state->written < state->text_room)
        state->text[state->written] = '\0';
    state->written += 1;
    state->arg_start = state->written;
    state->args += 1;
}

char** CommandLineToArgs(int* argc, const uint16_t* text) {
    return progentry::build_arg_block(text, text, argc);
}

} // extern "C"

namespace progentry {

char** build_arg_block(const uint16_t* count_text, const uint16_t* fill_text, int* argc) {
    ArgCountState counted{};
    ArgSink counter{CountArgChar, &counted};
    SplitCommandLine(&counter, count_text);

    const uint64_t size = uint64_t{counted.args} * sizeof(char*) + counted.bytes;
    void* block = Amalloc(size);
    if (!block) {
        SaveToLogFFrm(0, kSource, 0, "no memory for the arguments (%u bytes)",
                      static_cast<unsigned>(size));
        *argc = 0;
        return nullptr;
    }
    auto** slots = static_cast<char**>(block);
    ArgFillState filled{};
    filled.slots = slots;
    filled.text = static_cast<char*>(block) + uint64_t{counted.args} * sizeof(char*);
    filled.slot_room = counted.args;
    filled.text_room = counted.bytes;
    ArgSink filler{StoreArgChar, &filled};
    SplitCommandLine(&filler, fill_text);

    for (uint32_t i = filled.args; i < counted.args; ++i)
        slots[i] = g_empty_arg;
    if (filled.written > counted.bytes && counted.bytes > 0)
        filled.text[counted.bytes - 1] = '\0'; // the argument cut at the end stays terminated
    if (filled.written != counted.bytes)
        mismatch(kBytesMismatchLine);
    if (filled.args != counted.args)
        mismatch(kArgsMismatchLine);
    *argc = static_cast<int>(counted.args);
    return slots;
}

namespace {

// One code point of UTF-8, strictly (no overlong forms, surrogates or values above U+10FFFF);
// U+FFFD for a byte that starts no valid sequence, which is then skipped alone.
char32_t decode_utf8(const unsigned char*& p) {
    const unsigned char b0 = *p;
    if (b0 < 0x80) {
        ++p;
        return b0;
    }
    int length = 0;
    char32_t value = 0;
    char32_t min = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
        value = b0 & 0x1F;
        min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        value = b0 & 0x0F;
        min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        value = b0 & 0x07;
        min = 0x10000;
    }
    for (int i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80) {
            length = 0;
            break;
        }
        value = (value << 6) | (p[i] & 0x3F);
    }
    if (length == 0 || value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        ++p;
        return 0xFFFD;
    }
    p += length;
    return value;
}

void append_utf16(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
        return;
    }
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
}

void append_argument(std::u16string& out, const std::u16string& arg) {
    const bool quote = arg.empty() || arg.find_first_of(u" \t\"") != std::u16string::npos;
    if (!quote) {
        out += arg;
        return;
    }
    out.push_back(u'"');
    std::size_t backslashes = 0;
    for (const char16_t unit : arg) {
        if (unit == u'\\') {
            ++backslashes;
            continue;
        }
        if (unit == u'"') {
            out.append(backslashes * 2 + 1, u'\\');
        } else {
            out.append(backslashes, u'\\');
        }
        backslashes = 0;
        out.push_back(unit);
    }
    out.append(backslashes * 2, u'\\');
    out.push_back(u'"');
}

} // namespace

std::u16string command_line_from_argv(int argc, char** argv) {
    std::u16string line;
    std::u16string arg;
    for (int i = 0; i < argc; ++i) {
        arg.clear();
        for (auto* p = reinterpret_cast<const unsigned char*>(argv[i]); *p;)
            append_utf16(arg, decode_utf8(p));
        if (i > 0)
            line.push_back(u' ');
        append_argument(line, arg);
    }
    return line;
}

} // namespace progentry
