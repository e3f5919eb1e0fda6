// Writing, reading and installing language files.
//
// The file's sizes and offsets come from outside, so every size is checked before it is used:
// sums and products are taken in 64 bits, a section must lie below 4 GiB and fit an int, and
// before a block is allocated for a section one byte at its end is read, so that a few crafted
// header bytes never make the reader allocate (or overrun) more than the file holds.
#include "basekit/lng_file.h"

#include "basekit/chartab_install.h"
#include "basekit/crc32.h"
#include "basekit/diag_log.h"
#include "basekit/heap.h"

#include <bit>
#include <cerrno>
#include <climits>
#include <cstring>
#include <initializer_list>
#include <iterator>

// Sections hold the caller's tables as they lie in memory.
static_assert(std::endian::native == std::endian::little);

namespace {

constexpr char kText[] = "Kestrovane (C) lng file ";
constexpr size_t kTextSize = sizeof kText - 1;
static_assert(kTextSize == 24);
constexpr uint32_t kMagic = 0x58943781;
constexpr int kSections = 12;
constexpr uint32_t kDescriptorsAt = 28;
constexpr uint32_t kHeaderSize = kDescriptorsAt + 12 * kSections;
static_assert(kHeaderSize == 172);
constexpr uint32_t kMinCollationSize = 2 * 256;

enum Section : int { kCollation = 0, kLower = 1, kUpper = 2, kBlock7 = 7, kBlock8 = 8 };
constexpr int kUsed[] = {kCollation, kLower, kUpper, kBlock7, kBlock8};

enum Status : int {
    kOk = 0,
    kReadError = 1,
    kCrcMismatch = 2,
    kInvalid = 3,
    kRefused = -1,
};

// The numbers of the log records; the records carry no source place, the text names them.
enum LogSite : int {
    kSiteText = 199,
    kSiteMagic = 204,
    kSiteOddCollation = 209,
    kSiteShortCollation = 213,
    kSiteCaseSizes = 217,
    kSiteCaseEntries = 222,
    kSiteSectionRange = 226,
    kSiteSectionBeyondFile = 230,
    kSiteMemory0 = 286,
    kSiteMemory1 = 301,
    kSiteMemory2 = 312,
    kSiteMemory7 = 328,
    kSiteMemory8 = 343,
    kSiteMemoryTables = 507,
};

constexpr uint32_t kLogFlags = 0;
constexpr char kLogPlain[] = "lngfile(%d)";
constexpr char kLogOne[] = "lngfile(%d) %d";
constexpr char kLogTwo[] = "lngfile(%d) %d %d";
constexpr char kLogSection[] = "lngfile(%d) %d %u %u";

uint32_t g_collation_crc = 0;
uint32_t g_case_crc = 0;

uint32_t crc_of(const void* data, uint32_t size) {
    uint32_t state = 0;
    return TableCrc32(data, int(size), &state);
}

void put_u32(uint8_t* at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        at[i] = uint8_t(v >> 8 * i);
}

uint32_t get_u32(const uint8_t* at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

struct Descriptor {
    uint32_t offset, size, crc;
};

struct Header {
    Descriptor section[kSections];
};

// Reads `size` bytes at `offset`: kOk, kReadError or kInvalid for a short count.
int read_exact(LngFileReadFunc read, uint64_t user, void* dest, uint32_t size, uint32_t offset) {
    int got = read(user, dest, size, offset);
    if (got == -1)
        return kReadError;
    return uint32_t(got) == size && got >= 0 ? kOk : kInvalid;
}

// The header's checks, in the order of their log numbers; then every used section must fit
// the int sizes of the interface and end within 32-bit offsets.
int read_header(LngFileReadFunc read, uint64_t user, Header& header) {
    uint8_t raw[kHeaderSize];
    if (int status = read_exact(read, user, raw, kHeaderSize, 0))
        return status;
    for (int i = 0; i < kSections; ++i) {
        const uint8_t* d = raw + kDescriptorsAt + 12 * i;
        header.section[i] = {get_u32(d), get_u32(d + 4), get_u32(d + 8)};
    }
    const Descriptor* s = header.section;
    if (std::memcmp(raw, kText, kTextSize) != 0) {
        SaveToLog(kLogFlags, kLogPlain, int(kSiteText));
        return kInvalid;
    }
    uint32_t magic = get_u32(raw + kTextSize);
    if (magic != kMagic) {
        SaveToLog(kLogFlags, kLogOne, int(kSiteMagic), int(magic));
        return kInvalid;
    }
    if (s[kCollation].size % 2 != 0) {
        SaveToLog(kLogFlags, kLogOne, int(kSiteOddCollation), int(s[kCollation].size));
        return kInvalid;
    }
    if (s[kCollation].size < kMinCollationSize) {
        SaveToLog(kLogFlags, kLogOne, int(kSiteShortCollation), int(s[kCollation].size));
        return kInvalid;
    }
    if (s[kLower].size != s[kUpper].size) {
        SaveToLog(kLogFlags, kLogTwo, int(kSiteCaseSizes), int(s[kLower].size),
                  int(s[kUpper].size));
        return kInvalid;
    }
    if (s[kLower].size % 4 != 0) {
        SaveToLog(kLogFlags, kLogOne, int(kSiteCaseEntries), int(s[kLower].size));
        return kInvalid;
    }
    for (int i : kUsed) {
        if (s[i].size > uint32_t(INT_MAX) ||
            uint64_t(s[i].offset) + s[i].size > UINT32_MAX + 1ull) {
            SaveToLog(kLogFlags, kLogSection, int(kSiteSectionRange), i, s[i].offset, s[i].size);
            return kInvalid;
        }
    }
    return kOk;
}

// Refuses a section that ends beyond the file before memory is taken for it: its last byte
// must be there.
int check_in_file(LngFileReadFunc read, uint64_t user, int i, const Descriptor& d) {
    if (d.size == 0)
        return kOk;
    uint8_t last;
    int status = read_exact(read, user, &last, 1, d.offset + d.size - 1);
    if (status == kInvalid)
        SaveToLog(kLogFlags, kLogSection, int(kSiteSectionBeyondFile), i, d.offset, d.size);
    return status;
}

// Reads a section into `dest` and checks its CRC.
int read_section(LngFileReadFunc read, uint64_t user, const Descriptor& d, void* dest) {
    if (int status = read_exact(read, user, dest, d.size, d.offset))
        return status;
    return crc_of(dest, d.size) == d.crc ? kOk : kCrcMismatch;
}

} // namespace

int CreateLngFile(LngFileWriteFunc write, uint64_t user, const uint16_t* collation,
                  int collation_count, const void* lower_case, const void* upper_case,
                  int case_count, const void* block7, int block7_size, const void* block8,
                  int block8_size) noexcept {
    if (collation_count < 0 || case_count < 0 || block7_size < 0 || block8_size < 0) {
        errno = EINVAL;
        return 1;
    }
    const void* data[kSections] = {};
    uint64_t size[kSections] = {};
    data[kCollation] = collation;
    size[kCollation] = 2 * uint64_t(collation_count);
    data[kLower] = lower_case;
    data[kUpper] = upper_case;
    size[kLower] = size[kUpper] = 4 * uint64_t(case_count);
    data[kBlock7] = block7;
    size[kBlock7] = uint64_t(block7_size);
    data[kBlock8] = block8;
    size[kBlock8] = uint64_t(block8_size);

    // The sections follow the header without gaps in the order 0, 1, 2, 7, 8; each empty one
    // sits where the used section before it ends.  A file the readers could not take (a section
    // past an int, an offset past 32 bits) is not written.
    uint64_t offset[kSections] = {};
    uint64_t at = kHeaderSize;
    for (int i = 0; i < kSections; ++i) {
        offset[i] = at;
        at += size[i];
        if (size[i] > uint64_t(INT_MAX) || at > UINT32_MAX) {
            errno = EINVAL;
            return 1;
        }
    }

    uint8_t header[kHeaderSize] = {};
    std::memcpy(header, kText, kTextSize);
    put_u32(header + kTextSize, kMagic);
    for (int i = 0; i < kSections; ++i)
        put_u32(header + kDescriptorsAt + 12 * i, uint32_t(offset[i]));
    for (int i : kUsed) {
        uint8_t* d = header + kDescriptorsAt + 12 * i;
        put_u32(d + 4, uint32_t(size[i]));
        put_u32(d + 8, crc_of(data[i], uint32_t(size[i])));
    }

    if (!write(user, header, kHeaderSize, 0))
        return 1;
    for (int i : kUsed)
        if (!write(user, data[i], uint32_t(size[i]), uint32_t(offset[i])))
            return 1;
    return 0;
}

int LoadLngFile(LngFileReadFunc read, uint64_t user, uint16_t** collation, int* collation_size,
                void** lower_case, void** upper_case, int* case_size, void** block7,
                int* block7_size, void** block8, int* block8_size) noexcept {
    struct Out {
        void** block;
        int* size;
        LogSite memory_site;
    };
    void** collation_block = reinterpret_cast<void**>(collation);
    const Out outs[] = {
        {collation_block, collation_size, kSiteMemory0},
        {lower_case, case_size, kSiteMemory1},
        {upper_case, nullptr, kSiteMemory2}, // its size is that of section 1
        {block7, block7_size, kSiteMemory7},
        {block8, block8_size, kSiteMemory8},
    };
    for (const Out& out : outs)
        if (out.block)
            *out.block = nullptr;

    auto fail = [&](int status) {
        for (const Out& out : outs)
            if (out.block) {
                Afree(*out.block);
                *out.block = nullptr;
            }
        return status;
    };

    Header header;
    if (int status = read_header(read, user, header))
        return status;
    for (size_t k = 0; k < std::size(kUsed); ++k) {
        const Out& out = outs[k];
        const Descriptor& d = header.section[kUsed[k]];
        if (out.size)
            *out.size = int(d.size);
        if (!out.block || d.size == 0)
            continue;
        if (int status = check_in_file(read, user, kUsed[k], d))
            return fail(status);
        *out.block = Amalloc(d.size);
        if (!*out.block) {
            SaveToLog(kLogFlags, kLogOne, int(out.memory_site), int(d.size));
            return fail(kInvalid);
        }
    }
    for (size_t k = 0; k < std::size(kUsed); ++k) {
        const Out& out = outs[k];
        if (out.block && *out.block)
            if (int status = read_section(read, user, header.section[kUsed[k]], *out.block))
                return fail(status);
    }
    return kOk;
}

int LoadLngFileToCharTab(LngFileReadFunc read, uint64_t user) noexcept {
    Header header;
    if (int status = read_header(read, user, header))
        return status;
    const Descriptor& weights = header.section[kCollation];
    const Descriptor& lower = header.section[kLower];
    const Descriptor& upper = header.section[kUpper];

    // Every section is read and checked before anything is installed, so a damaged file
    // (a CRC, a short read) leaves the tables as they were.
    for (int i : {kCollation, kLower, kUpper})
        if (int status = check_in_file(read, user, i, header.section[i]))
            return status;
    uint64_t size = uint64_t(weights.size) + 2 * uint64_t(lower.size);
    auto* buffer = static_cast<uint8_t*>(Amalloc(size));
    if (!buffer) {
        SaveToLog(kLogFlags, kLogTwo, int(kSiteMemoryTables), int(weights.size), int(lower.size));
        return kInvalid;
    }
    uint8_t* lowers = buffer + weights.size;
    uint8_t* uppers = lowers + lower.size;
    int status = read_section(read, user, weights, buffer);
    if (status == kOk && lower.size != 0) {
        status = read_section(read, user, lower, lowers);
        if (status == kOk)
            status = read_section(read, user, upper, uppers);
    }

    if (status == kOk) {
        if (SetCollationTable(reinterpret_cast<const uint16_t*>(buffer),
                              int32_t(weights.size / 2)) != 0) {
            status = kRefused;
        } else {
            g_collation_crc = weights.crc;
            if (lower.size != 0) {
                if (SetCaseTables(int32_t(lower.size / 4),
                                  reinterpret_cast<const CaseCharEntry*>(lowers),
                                  reinterpret_cast<const CaseCharEntry*>(uppers)) != 0)
                    status = kRefused;
                else
                    g_case_crc = upper.crc;
            }
        }
    }
    Afree(buffer);
    return status;
}

uint32_t GetLngFileCrcFromCmpTab(void) noexcept { return g_collation_crc; }
uint32_t GetLngFileCrcFromLowUppTab(void) noexcept { return g_case_crc; }
