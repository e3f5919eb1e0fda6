// The generated descriptions and their lookup.
#include "catalogue/descriptor.h"

#include <algorithm>
#include <iterator>

#include "termproto/msg_header.h"

namespace catalogue {
namespace {
#include "catalogue/msg_desc.inc"
} // namespace

namespace detail {
const Variant* const g_variants = kVariants;
const size_t g_variant_count = std::size(kVariants);
const Item* const g_items = kItems;
const Column* const g_columns = kColumns;
const Rule* const g_rules = kRules;
const Range* const g_ranges = kRanges;
} // namespace detail

const Variant* find_variant(uint32_t number, uint32_t flags) noexcept {
    const bool reply = (flags & FLAG_IS_RET_TYPE) != 0;
    auto it = std::lower_bound(std::begin(kVariants), std::end(kVariants), std::pair(number, reply),
                               [](const Variant& v, const std::pair<uint32_t, bool>& k) {
                                   return std::pair<uint32_t, bool>(v.number, v.reply) < k;
                               });
    if (it == std::end(kVariants) || it->number != number || it->reply != reply)
        return nullptr;
    return &*it;
}

bool rule_accepts(const Rule& r, int64_t value, unsigned width) noexcept {
    // A mask is about the field's bits: a signed field's negative value is its bit pattern.
    const uint64_t bits = width >= 8
                              ? static_cast<uint64_t>(value)
                              : static_cast<uint64_t>(value) & ((uint64_t{1} << (8 * width)) - 1);
    switch (r.kind) {
    case RuleKind::none:
        return true;
    case RuleKind::mask:
        return (bits & ~r.mask) == 0;
    case RuleKind::none_of:
        return (bits & r.mask) == 0;
    case RuleKind::ranges:
        for (const Range& g : ranges(r))
            if (value >= g.low && value <= g.high)
                return true;
        return false;
    }
    return false;
}

} // namespace catalogue
