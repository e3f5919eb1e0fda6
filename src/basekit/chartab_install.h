// Replacing the collation order and the case pairs of the process-wide character tables; the
// language-file loader of basekit installs its tables through these.  Not exported.
//
// Installation must not overlap any comparison, search or case function on another thread:
// the previous tables are freed at once.
#pragma once

#include <stdint.h>

extern "C" {

// One character of a case pair: bits 0-15 and 16-23 of its code value.
struct CaseCharEntry {
    uint16_t low;
    uint8_t high;
    uint8_t unused;
};

// Installs a copy of `count` collation weights.  Returns 0, or nonzero when refused (each
// refusal is logged): 1 for fewer than 256 weights, 2 for two equal weights, 3 for no memory.
// The copy installed before (never the built-in table) is freed.
int32_t SetCollationTable(const uint16_t* weights, int32_t count);

// Installs `count` case pairs, entry i of `lowers` and of `uppers` forming one; a count of 0 or
// less removes the pairs.  Returns 0, or nonzero when refused (logged, the previous pairs kept):
// 1 for no memory, 2 for a character below 128, 3 for a character that is both a lower- and an
// upper-case form, 4 for a character listed twice as the same form.  While pairs are installed
// the byte tables give the case of code values below 128 only.
int32_t SetCaseTables(int32_t count, const CaseCharEntry* lowers, const CaseCharEntry* uppers);
}
