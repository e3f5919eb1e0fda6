// What the tests that hold catalogue groups against their layouts add to the shared wire
// support: doubles in a message, checks that must pass or fail with given records, seeds that
// must pass the safe check, and the header-only variants of a group walked as one table.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "catalogue/check.h"
#include "catalogue/proven_wire_testing.h"

namespace groups {

using wire_proven::Bytes;
using wire_proven::Lines;
using wire_proven::Wire;

using Check = bool (*)(const void*, int32_t);

// The bits of a double, for Wire::u64.
inline uint64_t f64(double d) {
    uint64_t v;
    std::memcpy(&v, &d, 8);
    return v;
}

// A seed message must pass the safe check before it joins the corpora.
inline void seed_valid(const char* name, const Wire& w) {
    EXPECT_TRUE(catalogue::check_message(w.data(), w.b.size())) << name;
    wire_proven::seed(name, w);
}

// A variant of the header alone, with its entry points.
struct HeaderOnly {
    uint16_t number;
    bool reply;
    const char* name;
    Check check;
    void* (*build)(int32_t);
    void (*init)(void*);
};

// A row of HeaderOnly from the variant's number, direction and name.
#define GROUPS_HEADER_ONLY(number, reply, NAME)                                                    \
    groups::HeaderOnly {                                                                           \
        number, reply, "MSG_" #NAME, MsgCheck_##NAME, MsgBuild_##NAME, MsgInit_##NAME              \
    }

class Proven : public wire_proven::Proven {
  protected:
    // A check that must fail with exactly these records.
    void fails(Check check, const Wire& w, uint16_t fixed, const Lines& want) {
        Lines got = lines_of([&] { EXPECT_FALSE(check(w.data(), w.var(fixed))); });
        EXPECT_EQ(got, want);
    }
    void passes(Check check, const Wire& w, uint16_t fixed) {
        Lines got = lines_of([&] { EXPECT_TRUE(check(w.data(), w.var(fixed))); });
        EXPECT_TRUE(got.empty()) << got.front();
    }
    // Each built as 8 bytes (a reply with FLAG_IS_RET_TYPE), initialised, passing only with no
    // variable byte, and failing with the reply flag the other way round.
    template <size_t N> void header_only(const HeaderOnly (&rows)[N]) {
        for (const HeaderOnly& r : rows) {
            const uint16_t flags = r.reply ? 0x40 : 0;
            Wire w(r.number, 8, flags);
            built([&] { return r.build(0); }, w);
            passes(r.check, w, 8);
            Wire one = w;
            one.u8(8, 0);
            fails(r.check, one, 8, {std::string(r.name) + ": - incorrect message size"});
            // The initialiser sets or clears the reply flag alone.
            Wire other(r.number, 8, static_cast<uint16_t>(0x0204 | (flags ^ 0x40)));
            r.init(other.b.data());
            EXPECT_EQ(other.b[4], 0x04 | flags) << r.name;
            EXPECT_EQ(other.b[5], 0x02) << r.name;
            // With the reply flag the other way round it is another variant or none.
            Wire flipped(r.number, 8, static_cast<uint16_t>(flags ^ 0x40));
            EXPECT_FALSE(r.check(flipped.data(), 0)) << r.name;
        }
    }
};

} // namespace groups
