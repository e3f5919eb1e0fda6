#include "basekit/lng_file.h"

#include "basekit/chartab.h"
#include "basekit/chartab_install.h"
#include "basekit/chartype_log_testing.h"
#include "basekit/crc32.h"
#include "basekit/diag_log_testing.h"
#include "basekit/file_layer.h"
#include "basekit/heap.h"
#include "testing/child.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using V = std::vector<std::string>;

// A file in memory that records the calls made to it.  `fail_at` (1-based) makes that call
// fail: a write returns 0, a read returns -1 or, with `short_read`, one byte too few.
struct MemFile {
    Bytes bytes;
    struct Call {
        uint32_t size, offset;
        bool operator==(const Call&) const = default;
    };
    std::vector<Call> calls;
    size_t fail_at = 0;
    bool short_read = false;
    // Pretends to hold this many bytes beyond `bytes`, all zero (for sizes memory cannot hold).
    uint64_t virtual_size = 0;

    uint64_t user() { return reinterpret_cast<uint64_t>(this); }
    static MemFile& of(uint64_t user) { return *reinterpret_cast<MemFile*>(user); }
};

uint8_t mem_write(uint64_t user, const void* data, uint32_t size, uint32_t offset) {
    MemFile& f = MemFile::of(user);
    f.calls.push_back({size, offset});
    if (f.calls.size() == f.fail_at)
        return 0;
    if (f.bytes.size() < uint64_t(offset) + size)
        f.bytes.resize(uint64_t(offset) + size);
    if (size)
        std::memcpy(f.bytes.data() + offset, data, size);
    return 1;
}

int mem_read(uint64_t user, void* dest, uint32_t size, uint32_t offset) {
    MemFile& f = MemFile::of(user);
    f.calls.push_back({size, offset});
    if (f.calls.size() == f.fail_at && !f.short_read)
        return -1;
    uint64_t end = std::max<uint64_t>(f.bytes.size(), f.virtual_size);
    uint64_t n = offset >= end ? 0 : std::min<uint64_t>(size, end - offset);
    if (f.calls.size() == f.fail_at && n > 0)
        --n;
    uint64_t real = offset >= f.bytes.size() ? 0 : std::min<uint64_t>(n, f.bytes.size() - offset);
    if (real)
        std::memcpy(dest, f.bytes.data() + offset, real);
    if (n > real) // only one byte is ever asked beyond the real bytes: the end of a section
        std::memset(static_cast<uint8_t*>(dest) + real, 0, std::min<uint64_t>(n - real, 1));
    return int(n);
}

uint32_t crc(const void* data, size_t size) {
    uint32_t state = 0;
    return TableCrc32(data, int(size), &state);
}

uint32_t u32_at(const Bytes& b, size_t at) {
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

void set_u32(Bytes& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

// Descriptor fields of section i.
size_t offset_field(int i) { return 28 + 12 * size_t(i); }
size_t size_field(int i) { return offset_field(i) + 4; }

CaseCharEntry entry(uint32_t code) { return {uint16_t(code), uint8_t(code >> 16), 0}; }

// The tables of one file.
struct Tables {
    std::vector<uint16_t> weights;
    std::vector<CaseCharEntry> lowers, uppers;
    Bytes block7, block8;

    Bytes write() const {
        MemFile f;
        EXPECT_EQ(CreateLngFile(mem_write, f.user(), weights.data(), int(weights.size()),
                                lowers.data(), uppers.data(), int(lowers.size()), block7.data(),
                                int(block7.size()), block8.data(), int(block8.size())),
                  0);
        return f.bytes;
    }
};

// 256 weights in reverse byte order; the ten Cyrillic pairs а..й / А..Й.
Tables reversed() {
    Tables t;
    for (int i = 0; i < 256; ++i)
        t.weights.push_back(uint16_t(255 - i));
    for (uint32_t c = 0; c < 10; ++c) {
        t.lowers.push_back(entry(0x430 + c));
        t.uppers.push_back(entry(0x410 + c));
    }
    return t;
}

// The byte order for 300 code values and the one pair α / Α, with both blocks.
Tables other() {
    Tables t;
    for (int i = 0; i < 300; ++i)
        t.weights.push_back(uint16_t(i));
    t.lowers = {entry(0x3B1)};
    t.uppers = {entry(0x391)};
    t.block7 = {'s', 'e', 'v', 'e', 'n'};
    t.block8 = {8, 0, 8};
    return t;
}

// EX_MAZOVIA form of a code value from 0x100 up: lead byte with the top 2 bits of v - 252, then
// two bytes of 7 bits each.
std::string maz(uint32_t v) {
    uint32_t x = v - 252;
    return {char(0xFC | x >> 14), char(0x80 | (x >> 7 & 0x7F)), char(0x80 | (x & 0x7F))};
}

// The texts of the language-file records since the capture began.
V lng_records(const logtest::LogCapture& log) {
    V out;
    for (const std::string& record : log.records()) {
        std::string body = logtest::body(record);
        if (body.rfind("lngfile(", 0) == 0)
            out.push_back(body);
    }
    return out;
}

// Each test gets a log of its own and leaves the built-in character tables behind.
class LngFile : public zt::TempDirTest {
  protected:
    void SetUp() override {
        saved_ = ExCharCmpTab;
        saved_size_ = gExCharCmpTabSize;
    }
    void TearDown() override {
        SetCaseTables(0, nullptr, nullptr);
        ExCharCmpTab = saved_;
        gExCharCmpTabSize = saved_size_;
    }
    logtest::LogCapture log{tmp};

    static int install(const Bytes& bytes) {
        MemFile f;
        f.bytes = bytes;
        return LoadLngFileToCharTab(mem_read, f.user());
    }

    // Every out argument given; the blocks are freed here and compared by their contents.
    struct Loaded {
        int status;
        Bytes sections[5]; // 0, 1, 2, 7, 8
        bool null[5];
        int sizes[4]; // collation, case, block 7, block 8
    };
    static Loaded load_all(MemFile& f) {
        Loaded r{};
        uint16_t* w = nullptr;
        void* blocks[4] = {};
        r.status = LoadLngFile(mem_read, f.user(), &w, &r.sizes[0], &blocks[0], &blocks[1],
                               &r.sizes[1], &blocks[2], &r.sizes[2], &blocks[3], &r.sizes[3]);
        const void* all[5] = {w, blocks[0], blocks[1], blocks[2], blocks[3]};
        const int size_of[5] = {r.sizes[0], r.sizes[1], r.sizes[1], r.sizes[2], r.sizes[3]};
        for (int i = 0; i < 5; ++i) {
            r.null[i] = all[i] == nullptr;
            if (all[i])
                r.sections[i].assign(static_cast<const uint8_t*>(all[i]),
                                     static_cast<const uint8_t*>(all[i]) + size_of[i]);
            Afree(const_cast<void*>(all[i]));
        }
        return r;
    }
    static Loaded load_all(const Bytes& bytes) {
        MemFile f;
        f.bytes = bytes;
        return load_all(f);
    }

  private:
    const uint16_t* saved_ = nullptr;
    int32_t saved_size_ = 0;
};

Bytes bytes_of(const void* p, size_t n) {
    return Bytes(static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
}

TEST_F(LngFile, WrittenFileHasTheHeaderAndTheSectionsInOrder) {
    Tables t = reversed();
    MemFile f;
    ASSERT_EQ(CreateLngFile(mem_write, f.user(), t.weights.data(), 256, t.lowers.data(),
                            t.uppers.data(), 10, nullptr, 0, nullptr, 0),
              0);
    using C = MemFile::Call;
    EXPECT_EQ(f.calls,
              (std::vector<C>{{172, 0}, {512, 172}, {40, 684}, {40, 724}, {0, 764}, {0, 764}}));
    const Bytes& b = f.bytes;
    ASSERT_EQ(b.size(), 764u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 24), "Kestrovane (C) lng file ");
    EXPECT_EQ(u32_at(b, 24), 0x58943781u);
    struct Want {
        uint32_t offset, size, crc;
    };
    const Want want[12] = {
        {172, 512, crc(t.weights.data(), 512)},
        {684, 40, crc(t.lowers.data(), 40)},
        {724, 40, crc(t.uppers.data(), 40)},
        {764, 0, 0},
        {764, 0, 0},
        {764, 0, 0},
        {764, 0, 0},
        {764, 0, 0xFFFFFFFF},
        {764, 0, 0xFFFFFFFF},
        {764, 0, 0},
        {764, 0, 0},
        {764, 0, 0},
    };
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(u32_at(b, offset_field(i)), want[i].offset);
        EXPECT_EQ(u32_at(b, size_field(i)), want[i].size);
        EXPECT_EQ(u32_at(b, size_field(i) + 4), want[i].crc);
    }
    EXPECT_EQ(Bytes(b.begin() + 172, b.begin() + 684), bytes_of(t.weights.data(), 512));
    EXPECT_EQ(Bytes(b.begin() + 724, b.end()), bytes_of(t.uppers.data(), 40));

    // Both readers take it.
    Loaded r = load_all(b);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(install(b), 0);
    EXPECT_TRUE(lng_records(log).empty());
}

TEST_F(LngFile, CreateStopsAtTheFirstFailedWriteAndRefusesImpossibleSizes) {
    Tables t = reversed();
    for (size_t k = 1; k <= 6; ++k) {
        MemFile f;
        f.fail_at = k;
        EXPECT_EQ(CreateLngFile(mem_write, f.user(), t.weights.data(), 256, t.lowers.data(),
                                t.uppers.data(), 10, nullptr, 0, nullptr, 0),
                  1);
        EXPECT_EQ(f.calls.size(), k);
    }
    // A table too short for the readers is written all the same.
    MemFile short_table;
    EXPECT_EQ(CreateLngFile(mem_write, short_table.user(), t.weights.data(), 255, nullptr, nullptr,
                            0, nullptr, 0, nullptr, 0),
              0);
    EXPECT_EQ(u32_at(short_table.bytes, size_field(0)), 510u);

    // Sizes that no reader could take, or that would pass 32-bit offsets, write nothing.
    struct Case {
        int collation, cases, block7, block8;
    } cases[] = {{-1, 0, 0, 0},   {256, -1, 0, 0},          {256, 0, -5, 0},
                 {256, 0, 0, -1}, {256, INT_MAX / 2, 0, 0}, {256, 0, INT_MAX, INT_MAX}};
    for (const Case& c : cases) {
        MemFile f;
        errno = 0;
        EXPECT_EQ(CreateLngFile(mem_write, f.user(), t.weights.data(), c.collation, nullptr,
                                nullptr, c.cases, nullptr, c.block7, nullptr, c.block8),
                  1);
        EXPECT_EQ(errno, EINVAL);
        EXPECT_TRUE(f.calls.empty());
    }
}

TEST_F(LngFile, LoadReturnsTheSectionsAskedFor) {
    Tables t = other();
    Bytes file = t.write();
    Loaded r = load_all(file);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.sections[0], bytes_of(t.weights.data(), 600));
    EXPECT_EQ(r.sections[1], bytes_of(t.lowers.data(), 4));
    EXPECT_EQ(r.sections[2], bytes_of(t.uppers.data(), 4));
    EXPECT_EQ(r.sections[3], t.block7);
    EXPECT_EQ(r.sections[4], t.block8);
    EXPECT_EQ(std::vector<int>(r.sizes, r.sizes + 4), (std::vector<int>{600, 4, 5, 3}));

    // Only the sizes: the header alone is read.
    MemFile f;
    f.bytes = file;
    int sizes[4] = {-7, -7, -7, -7};
    EXPECT_EQ(LoadLngFile(mem_read, f.user(), nullptr, &sizes[0], nullptr, nullptr, &sizes[1],
                          nullptr, &sizes[2], nullptr, &sizes[3]),
              0);
    EXPECT_EQ(std::vector<int>(sizes, sizes + 4), (std::vector<int>{600, 4, 5, 3}));
    EXPECT_EQ(f.calls, (std::vector<MemFile::Call>{{172, 0}}));

    // Only block 8: no byte of another section is read, and its CRC is checked.
    uint32_t at8 = u32_at(file, offset_field(8));
    for (bool damaged : {false, true}) {
        MemFile g;
        g.bytes = file;
        if (damaged)
            g.bytes[at8 + 1] ^= 0x40;
        void* b8 = reinterpret_cast<void*>(1);
        EXPECT_EQ(LoadLngFile(mem_read, g.user(), nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr, &b8, nullptr),
                  damaged ? 2 : 0);
        for (size_t i = 1; i < g.calls.size(); ++i)
            EXPECT_GE(g.calls[i].offset, at8);
        ASSERT_EQ(b8 == nullptr, damaged);
        if (!damaged) {
            EXPECT_EQ(bytes_of(b8, 3), t.block8);
        }
        Afree(b8);
    }

    // A damaged block 7 counts only when it is asked for; an empty block gives NULL.
    Bytes bad7 = file;
    bad7[u32_at(file, offset_field(7))] ^= 1;
    EXPECT_EQ(load_all(bad7).status, 2);
    MemFile h;
    h.bytes = bad7;
    void* b8 = nullptr;
    EXPECT_EQ(LoadLngFile(mem_read, h.user(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                          nullptr, &b8, nullptr),
              0);
    Afree(b8);
    Tables empty = reversed();
    r = load_all(empty.write());
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.null[3] && r.null[4]);
    EXPECT_FALSE(r.null[0] || r.null[1] || r.null[2]);
}

// Callbacks over a file of the file layer; the user value is the descriptor.
uint8_t fd_write(uint64_t fd, const void* data, uint32_t size, uint32_t offset) {
    return _PWrite(int(fd), data, int(size), offset) == int(size);
}
int fd_read(uint64_t fd, void* dest, uint32_t size, uint32_t offset) {
    return _PRead(int(fd), dest, int(size), offset);
}

TEST_F(LngFile, InstalledFileDecidesComparisonAndCase) {
    std::string path = tmp.file("pl.lng");
    Tables t = reversed();
    int fd = _Open(path.c_str(), _O_RDWR | _O_CREAT | _O_TRUNC | _O_BINARY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(CreateLngFile(fd_write, uint64_t(fd), t.weights.data(), 256, t.lowers.data(),
                            t.uppers.data(), 10, "x", 1, nullptr, 0),
              0);
    ASSERT_EQ(_Close(fd), 0);

    ASSERT_LT(ExMazStrCmp("a", "b"), 0);
    ASSERT_EQ(_ExMazToUpper(0x430), 0x430);
    fd = _Open(path.c_str(), _O_RDONLY | _O_BINARY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(LoadLngFileToCharTab(fd_read, uint64_t(fd)), 0);
    _Close(fd);

    EXPECT_EQ(gExCharCmpTabSize, 256);
    EXPECT_GT(ExMazStrCmp("a", "b"), 0);
    EXPECT_LT(ExMazStrCmp("a", "Z"), 0);
    EXPECT_EQ(_ExMazToUpper(0x439), 0x419);
    EXPECT_EQ(_ExMazToLower(0x410), 0x430);
    EXPECT_EQ(ExMazStrICmp((maz(0x432) + maz(0x433)).c_str(), (maz(0x412) + maz(0x413)).c_str()),
              0);
    // With pairs installed the Mazovia letters take their case from the pairs alone.
    EXPECT_EQ(_ExMazToUpper(0x86), 0x86);
    EXPECT_EQ(_ExMazToUpper('q'), 'Q');
    EXPECT_EQ(GetLngFileCrcFromCmpTab(), crc(t.weights.data(), 512));
    EXPECT_EQ(GetLngFileCrcFromLowUppTab(), crc(t.uppers.data(), 40));

    // A file without case pairs replaces the order and keeps the pairs.
    Tables plain = other();
    plain.lowers.clear();
    plain.uppers.clear();
    EXPECT_EQ(install(plain.write()), 0);
    EXPECT_EQ(gExCharCmpTabSize, 300);
    EXPECT_LT(ExMazStrCmp("a", "b"), 0);
    EXPECT_EQ(_ExMazToUpper(0x430), 0x410);
    EXPECT_EQ(GetLngFileCrcFromCmpTab(), crc(plain.weights.data(), 600));
    EXPECT_EQ(GetLngFileCrcFromLowUppTab(), crc(t.uppers.data(), 40));
    EXPECT_TRUE(lng_records(log).empty());
}

TEST_F(LngFile, DamagedFilesAreRefusedAndTheTablesKept) {
    // The tables in force: the reversed order with the Cyrillic pairs.
    Tables base = reversed();
    ASSERT_EQ(install(base.write()), 0);
    const uint16_t* table = ExCharCmpTab;
    const uint32_t crc_cmp = GetLngFileCrcFromCmpTab(), crc_case = GetLngFileCrcFromLowUppTab();

    const Bytes good = other().write(); // sections at 172 (600), 772 (4), 776 (4), 780, 785
    ASSERT_EQ(good.size(), 788u);
    struct Case {
        const char* name;
        std::function<void(Bytes&)> damage;
        int status; // of both readers
        V records;
    } cases[] = {
        {"text", [](Bytes& b) { b[3] = 'T'; }, 3, {"lngfile(199)"}},
        {"last text byte", [](Bytes& b) { b[23] = 0; }, 3, {"lngfile(199)"}},
        {"magic", [](Bytes& b) { b[24] ^= 1; }, 3, {"lngfile(204) 1486108544"}},
        {"odd collation",
         [](Bytes& b) { set_u32(b, size_field(0), 601); },
         3,
         {"lngfile(209) 601"}},
        {"short collation",
         [](Bytes& b) {
             Tables t = other();
             t.weights.resize(255);
             b = t.write();
         },
         3,
         {"lngfile(213) 510"}},
        {"case sizes differ",
         [](Bytes& b) { set_u32(b, size_field(2), 8); },
         3,
         {"lngfile(217) 4 8"}},
        {"case size",
         [](Bytes& b) { set_u32(b, size_field(1), 2), set_u32(b, size_field(2), 2); },
         3,
         {"lngfile(222) 2"}},
        {"collation CRC", [](Bytes& b) { b[172 + 77] ^= 0x10; }, 2, {}},
        {"case CRC", [](Bytes& b) { b[776] ^= 0x01; }, 2, {}},
        {"descriptor CRC", [](Bytes& b) { b[size_field(1) + 4] ^= 0x80; }, 2, {}},
        {"header cut", [](Bytes& b) { b.resize(171); }, 3, {}},
        {"cut in the upper-case table",
         [](Bytes& b) { b.resize(778); },
         3,
         {"lngfile(230) 2 776 4"}},
        {"collation beyond the file",
         [](Bytes& b) { set_u32(b, offset_field(0), 100000); },
         3,
         {"lngfile(230) 0 100000 600"}},
        // Case tables whose doubled size passes 32 bits: refused before any memory is taken.
        {"case size past an int",
         [](Bytes& b) {
             set_u32(b, size_field(1), 0x80000004u), set_u32(b, size_field(2), 0x80000004u);
         },
         3,
         {"lngfile(226) 1 772 2147483652"}},
        {"case tables claiming 2 GiB",
         [](Bytes& b) {
             set_u32(b, size_field(1), 0x7FFFFFFCu), set_u32(b, size_field(2), 0x7FFFFFFCu);
         },
         3,
         {"lngfile(230) 1 772 2147483644"}},
        {"section end past 32 bits",
         [](Bytes& b) { set_u32(b, offset_field(8), 0xFFFFFFFEu); },
         3,
         {"lngfile(226) 8 4294967294 3"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bad = good;
        c.damage(bad);
        // Each reader on its own log, so that both records are seen.
        logtest::LogCapture load_log(tmp, "load" + std::to_string(n) + ".log");
        EXPECT_EQ(load_all(bad).status, c.status);
        EXPECT_EQ(lng_records(load_log), c.records);
        logtest::LogCapture install_log(tmp, "install" + std::to_string(n++) + ".log");
        EXPECT_EQ(install(bad), c.status);
        EXPECT_EQ(lng_records(install_log), c.records);

        EXPECT_EQ(ExCharCmpTab, table);
        EXPECT_EQ(gExCharCmpTabSize, 256);
        EXPECT_GT(ExMazStrCmp("a", "b"), 0);
        EXPECT_EQ(_ExMazToUpper(0x430), 0x410);
        EXPECT_EQ(_ExMazToUpper(0x3B1), 0x3B1);
        EXPECT_EQ(GetLngFileCrcFromCmpTab(), crc_cmp);
        EXPECT_EQ(GetLngFileCrcFromLowUppTab(), crc_case);
    }
}

TEST_F(LngFile, FailedReadsGiveTheirStatusAndLeaveNothingBehind) {
    const Bytes good = other().write();
    MemFile probe;
    probe.bytes = good;
    ASSERT_EQ(load_all(probe).status, 0);
    const size_t load_calls = probe.calls.size();
    probe.calls.clear();
    ASSERT_EQ(LoadLngFileToCharTab(mem_read, probe.user()), 0);
    const size_t install_calls = probe.calls.size();
    // The tables in force from here: those of `good`.
    const uint16_t* table = ExCharCmpTab;

    for (bool short_read : {false, true}) {
        const int want = short_read ? 3 : 1;
        for (size_t k = 1; k <= load_calls; ++k) {
            SCOPED_TRACE(testing::Message() << "load, call " << k << (short_read ? " short" : ""));
            MemFile f;
            f.bytes = good;
            f.fail_at = k;
            f.short_read = short_read;
            Loaded r = load_all(f);
            EXPECT_EQ(r.status, want);
            for (bool null : r.null)
                EXPECT_TRUE(null);
        }
        for (size_t k = 1; k <= install_calls; ++k) {
            SCOPED_TRACE(testing::Message()
                         << "install, call " << k << (short_read ? " short" : ""));
            MemFile f;
            f.bytes = good;
            f.fail_at = k;
            f.short_read = short_read;
            EXPECT_EQ(LoadLngFileToCharTab(mem_read, f.user()), want);
            EXPECT_EQ(ExCharCmpTab, table);
        }
    }
}

TEST_F(LngFile, DataTheCharacterTablesRefuseGivesMinusOne) {
    Tables base = reversed();
    ASSERT_EQ(install(base.write()), 0);
    const uint16_t* table = ExCharCmpTab;
    const uint32_t crc_case = GetLngFileCrcFromLowUppTab();

    // Two equal weights: read without complaint, refused at installation.
    Tables twice = other();
    twice.weights[6] = twice.weights[5];
    Bytes file = twice.write();
    EXPECT_EQ(load_all(file).status, 0);
    EXPECT_EQ(install(file), -1);
    EXPECT_EQ(ExCharCmpTab, table);
    EXPECT_GT(ExMazStrCmp("a", "b"), 0);
    EXPECT_EQ(GetLngFileCrcFromCmpTab(), crc(base.weights.data(), 512));
    EXPECT_EQ(chartypetest::texts(log, 1664), V{"6 5"});

    // A case pair below 128: the new order is in force, the old pairs stay.
    Tables low = other();
    low.lowers = {entry('a')};
    low.uppers = {entry(0x100)};
    EXPECT_EQ(install(low.write()), -1);
    EXPECT_EQ(gExCharCmpTabSize, 300);
    EXPECT_EQ(GetLngFileCrcFromCmpTab(), crc(low.weights.data(), 600));
    EXPECT_EQ(_ExMazToUpper(0x430), 0x410);
    EXPECT_EQ(_ExMazToUpper('a'), 'A');
    EXPECT_EQ(GetLngFileCrcFromLowUppTab(), crc_case);
    EXPECT_TRUE(lng_records(log).empty());
}

TEST_F(LngFile, ChecksumsAreZeroUntilATableIsInstalled) {
    if (!zt::in_child()) {
        auto r = zt::rerun_in_child();
        EXPECT_TRUE(r.passed) << r.output;
        return;
    }
    EXPECT_EQ(GetLngFileCrcFromCmpTab(), 0u);
    EXPECT_EQ(GetLngFileCrcFromLowUppTab(), 0u);
    // Reading into memory and a refused installation install nothing.
    Tables t = reversed();
    t.weights[1] = t.weights[0];
    Bytes file = t.write();
    EXPECT_EQ(load_all(file).status, 0);
    EXPECT_EQ(install(file), -1);
    EXPECT_EQ(GetLngFileCrcFromCmpTab(), 0u);
    EXPECT_EQ(GetLngFileCrcFromLowUppTab(), 0u);
}

uint64_t address_space_size() {
    char buf[128] = {};
    FILE* f = std::fopen("/proc/self/statm", "re");
    if (!f)
        return 0;
    size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    return n ? std::strtoull(buf, nullptr, 10) * uint64_t(sysconf(_SC_PAGESIZE)) : 0;
}

TEST_F(LngFile, SectionsLargerThanMemoryAreRefused) {
#ifdef ZORVA_SANITIZED
    GTEST_SKIP() << "AddressSanitizer's shadow memory does not fit under RLIMIT_AS";
#endif
    if (!zt::in_child()) {
        auto r = zt::rerun_in_child();
        EXPECT_TRUE(r.passed) << r.output;
        return;
    }
    constexpr uint32_t kGiB = 1u << 30;
    const Bytes good = other().write();
    MemFile big7, big_case;
    big7.bytes = big_case.bytes = good;
    big7.virtual_size = big_case.virtual_size = 2ull * kGiB;
    set_u32(big7.bytes, size_field(7), kGiB);
    set_u32(big_case.bytes, size_field(1), kGiB / 2);
    set_u32(big_case.bytes, size_field(2), kGiB / 2);
    big7.calls.reserve(64);
    big_case.calls.reserve(64);

    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &old), 0);
    rlimit tight = old;
    tight.rlim_cur = address_space_size() + (64u << 20);
    ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
    void* block7 = reinterpret_cast<void*>(1);
    int loaded = LoadLngFile(mem_read, big7.user(), nullptr, nullptr, nullptr, nullptr, nullptr,
                             &block7, nullptr, nullptr, nullptr);
    int installed = LoadLngFileToCharTab(mem_read, big_case.user());
    ASSERT_EQ(setrlimit(RLIMIT_AS, &old), 0);

    EXPECT_EQ(loaded, 3);
    EXPECT_EQ(block7, nullptr);
    EXPECT_EQ(installed, 3);
    EXPECT_EQ(lng_records(log), (V{"lngfile(328) 1073741824", "lngfile(507) 600 536870912"}));
}

} // namespace
