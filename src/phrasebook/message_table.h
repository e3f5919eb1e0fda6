// The compiled-in message table and its search: the library's own view of the records that the
// lookups of messages.h hand out.
#pragma once

#include <cstdint>

namespace phrasebook {

// One message record.  Texts are EX_MAZOVIA (in the table: Mazovia bytes only); any of them may
// be NULL.
struct AcrErr {
    const char* acr;       // the acronym; never empty
    const char* etemplate; // presentation template, carried for Err0Err only
    uint32_t uiFlags;
    const char* esense; // message text
    const char* ecntx;  // context text with its %Nr, %Nl, %Nd placeholders
};

// Flag bits with a meaning inside the library; the others are carried only.
inline constexpr uint32_t kFlagNumbered = 0x01; // the acronym ends in its error number
inline constexpr uint32_t kFlagTerminal = 0x04; // a text the terminal programs display

extern const AcrErr kMessageTable[];
extern const int kMessageCount;

// Compares two acronyms byte by byte as unsigned bytes: negative, 0 or positive.
int compare_acronyms(const char* a, const char* b);

// The record of `acr` by halving search, or NULL (also for a NULL key).
const AcrErr* find_record(const char* acr);

} // namespace phrasebook
