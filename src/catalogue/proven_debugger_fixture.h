// The fixture of the debugger message tests: the shared support plus a failing check's records
// and a built message's length.
#pragma once

#include <cstdint>

#include "catalogue/proven_wire_testing.h"

namespace debugger_proven {

using wire_proven::Bytes;
using wire_proven::converted;
using wire_proven::Lines;
using wire_proven::seed;
using wire_proven::Wire;

using Checker = bool (*)(const void*, int32_t);

class Fixture : public wire_proven::Proven {
  protected:
    // A check that must fail with exactly these records.
    void fails(Checker check, const Wire& w, uint16_t fixed, const Lines& want) {
        const Lines got = lines_of([&] { EXPECT_FALSE(check(w.data(), w.var(fixed))); });
        EXPECT_EQ(got, want);
    }
    // The length of a message that must be built.
    template <class F> size_t size_of(F build) {
        void* m = build();
        EXPECT_NE(m, nullptr);
        const size_t n = m ? wire_proven::bytes_of(m).size() : 0;
        Afree(m);
        return n;
    }
};

} // namespace debugger_proven

namespace debugger_proven {

// A header-only variant: its check, number and header flags, and its name in the records.
struct HeaderOnly {
    Checker check;
    uint16_t number, flags;
    const char* name;
};

} // namespace debugger_proven

#define HEADER_ONLY(NAME, NUMBER, FLAGS)                                                           \
    { MsgCheck_##NAME, NUMBER, FLAGS, "MSG_" #NAME }
