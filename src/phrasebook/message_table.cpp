// The message table.  Its records are generated from tools/data/messages.txt by
// tools/gen_message_table.py, which also checks the order the search below relies on.
#include "phrasebook/message_table.h"

namespace phrasebook {

const AcrErr kMessageTable[] = {
#include "phrasebook/message_table.inc"
};

const int kMessageCount = static_cast<int>(sizeof kMessageTable / sizeof kMessageTable[0]);

int compare_acronyms(const char* a, const char* b) {
    const unsigned char* x = reinterpret_cast<const unsigned char*>(a);
    const unsigned char* y = reinterpret_cast<const unsigned char*>(b);
    while (*x && *x == *y) {
        ++x;
        ++y;
    }
    return static_cast<int>(*x) - static_cast<int>(*y);
}

const AcrErr* find_record(const char* acr) {
    if (!acr)
        return nullptr;
    int lo = 0, hi = kMessageCount - 1;
    while (lo <= hi) {
        int mid = static_cast<int>((static_cast<unsigned>(lo) + static_cast<unsigned>(hi)) >> 1);
        int c = compare_acronyms(acr, kMessageTable[mid].acr);
        if (c == 0)
            return &kMessageTable[mid];
        if (c < 0)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    return nullptr;
}

} // namespace phrasebook
