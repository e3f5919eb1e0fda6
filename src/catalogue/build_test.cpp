// The builder engine: the examples and edge cases written out byte by byte, the failure
// invariants, and every builder of the catalogue run through its check.
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "basekit/diag_log_testing.h"
#include "basekit/heap.h"
#include "basekit/heap_check.h"
#include "basekit/winbytes.h"
#include "catalogue/build.h"
#include "catalogue/build_calls_testing.h"
#include "catalogue/build_fast.h"
#include "catalogue/check.h"
#include "catalogue/msgcat.h"
#include "testing/temp_dir.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes bytes_of(const void* m) {
    const auto* p = static_cast<const unsigned char*>(m);
    uint16_t size;
    std::memcpy(&size, p + 2, 2);
    return Bytes(p, p + size);
}

// Expected bytes: the message written out from its layout.
struct Want {
    Bytes b;
    Want(uint16_t number, uint16_t size, uint16_t flags = 0) : b(size, 0) {
        u16(0, number);
        u16(2, size);
        u16(4, flags);
    }
    Want& u16(size_t at, uint16_t v) {
        std::memcpy(&b[at], &v, 2);
        return *this;
    }
    Want& u32(size_t at, uint32_t v) {
        std::memcpy(&b[at], &v, 4);
        return *this;
    }
    Want& text(size_t at, const std::string& s) {
        std::memcpy(&b[at], s.c_str(), s.size() + 1);
        return *this;
    }
};

uint64_t heap_used() {
    HeapInfo info{};
    InfoMemFunc(&info, nullptr);
    return info.used_bytes;
}

class Build : public ::testing::Test {
  protected:
    // The heap's first region is the heap's own, not a builder's leak.
    void SetUp() override { Afree(Amalloc(MSG_BUFFER_SIZE)); }
    // The first lines of the catalogue's records since the test began.
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        for (const std::string& r : log.records()) {
            std::string body = logtest::body(r);
            if (body.rfind("MSG_", 0) == 0)
                out.push_back(body.substr(0, body.find("\r\n")));
        }
        return out;
    }
    // A build that must fail: null, exactly one new record with this text, the heap as before.
    template <class F> void expect_failure(F build, const std::string& text) {
        const size_t before = lines().size();
        const uint64_t used = heap_used();
        void* m = build();
        EXPECT_EQ(m, nullptr) << text;
        Afree(m);
        const auto after = lines();
        ASSERT_EQ(after.size(), before + 1) << text;
        EXPECT_EQ(after.back(), text);
        EXPECT_EQ(heap_used(), used) << text;
    }
    zt::TempDir tmp;
    logtest::LogCapture log{tmp};
};

TEST_F(Build, TheThreeExamples) {
    // 1284: str Key@8 · i32@12 · text Value@16 · bool ExMazConvErr@18.
    uint32_t size = 3;
    void* m = MsgBuild_CTRL_CALLBACK_STRING_INFO_DATA_ADD_TYPE(0, "ab", 7, &size, "xyz", 1);
    ASSERT_NE(m, nullptr);
    Want w(1284, 26);
    w.u16(8, 0).u32(12, 7).u16(16, 3).text(19, "ab").text(22, "xyz");
    w.b[18] = 1;
    EXPECT_EQ(bytes_of(m), w.b);
    EXPECT_EQ(size, 3u);
    Afree(m);

    // 2406: tab FieldsTab@8 [8: i32 Field@0, bool Asc@4], two rows.
    const int32_t fields[] = {5, -2};
    const uint8_t asc[] = {1, 0x80};
    m = MsgBuild_CREATE_BROWSE_NDX_TYPE(0, 2, fields, asc);
    ASSERT_NE(m, nullptr);
    Want t(2406, 28);
    t.u16(8, 0).u16(10, 2).u32(12, 5).u32(20, static_cast<uint32_t>(-2));
    t.b[16] = 1;
    t.b[24] = 1; // 0x80 is true
    EXPECT_EQ(bytes_of(m), t.b);
    Afree(m);

    // 1102 (fixed 51): one button text, no choice text, a title.
    const char* button[] = {"OK"};
    m = MsgBuild_DISPLAY_PROGRESS_TYPE(0, 0, 7, 0, 0, 0, 0, 0, 1, button, 0, nullptr, "T", 0, 0, 0,
                                       0, 0);
    ASSERT_NE(m, nullptr);
    Want p(1102, 51 + 10);
    p.u32(12, 7);
    p.u16(36, 1).u16(38, 1).u16(40, 5).u16(42, 0).u16(44, 8);
    p.u16(52, 5).text(56, "OK").text(59, "T");
    EXPECT_EQ(bytes_of(m), p.b);
    EXPECT_TRUE(catalogue::check_message(m, MSG_BUFFER_SIZE));
    Afree(m);
}

TEST_F(Build, FlagWords) {
    struct Case {
        int32_t pflags;
        bool reply;
        uint16_t flags;
    } cases[] = {{0x0400, false, 0},    {0x0200, true, 0x44},  {0x3E00, false, 0x584},
                 {0x2000, true, 0x440}, {0x0800, false, 0x80}, {0x1000, false, 0x100}};
    for (const Case& c : cases) {
        void* m = c.reply ? MsgBuild_ACK_RET_TYPE(c.pflags) : MsgBuild_ACK_TYPE(c.pflags);
        ASSERT_NE(m, nullptr);
        Want w(1200, 8, c.flags);
        EXPECT_EQ(bytes_of(m), w.b) << c.pflags;
        Afree(m);
    }
    expect_failure([] { return MsgBuild_ACK_TYPE(0x0100); }, "MSG_ACK_TYPE: pFlags 256 invalid");
    expect_failure([] { return MsgBuild_ACK_TYPE(-1); }, "MSG_ACK_TYPE: pFlags -1 invalid");
}

TEST_F(Build, ValuesAreCutToTheirFieldAndTested) {
    // 1359 reply: i8 WordWrap (-1..2): 255 is stored as 0xFF; 3 fails after the texts.
    const double d = 0;
    void* m = MsgBuild_WIN_INI_DATA_READ_RET_TYPE(0, 0, 0, 0, 0, 0, 0, "", "", "", 0, &d, nullptr,
                                                  0, nullptr, &d, 0, nullptr, nullptr, 256, 0x80,
                                                  255, 0, 0, 0, 0, 0, 0, 0);
    ASSERT_NE(m, nullptr);
    const auto* b = static_cast<const unsigned char*>(m);
    EXPECT_EQ(b[54], 0); // a bool of 256 is 0
    EXPECT_EQ(b[55], 1); // 0x80 is 1
    EXPECT_EQ(b[56], 0xFF);
    Afree(m);
    expect_failure(
        [&] {
            return MsgBuild_WIN_INI_DATA_READ_RET_TYPE(0, 0, 0, 0, 0, 0, 0, "", "", "", 0, &d,
                                                       nullptr, 0, nullptr, &d, 0, nullptr, nullptr,
                                                       0, 0, 3, 0, 0, 0, 0, 0, 0, 0);
        },
        "MSG_WIN_INI_DATA_READ_RET_TYPE: WordWrap invalid value 3");
    // A u8 given 511 logs 255; a u32 of 2^31 logs negative.
    expect_failure(
        [] { return MsgBuild_WINDOW_TYPE(0, 0, 0, 7, 0, 0, nullptr, 0, nullptr, "", 511, 0); },
        "MSG_WINDOW_TYPE: NrTime invalid value 255");
    expect_failure(
        [] {
            return MsgBuild_WINDOW_TYPE(0, 0x80000000u, 0, 7, 0, 0, nullptr, 0, nullptr, "", 0, 0);
        },
        "MSG_WINDOW_TYPE: Flags invalid value -2147483648");
    // A table column's rule names the row.
    const int32_t type[] = {1, 4};
    expect_failure([&] { return MsgBuild_DLL_GETREMOTEPROCADDR_TYPE(0, 0, 0, 2, type, "proc"); },
                   "MSG_DLL_GETREMOTEPROCADDR_TYPE: ParamsDesc_Type[1] invalid value 4");
}

TEST_F(Build, TheLimitOfAMessage) {
    // 2001 (fixed 10): str Password@8; 15135 bytes and the NUL make 15146.
    std::string text(15146 - 10 - 1, 'p');
    void* m = MsgBuild_UPDATE_PASSWORD_TYPE(0, text.c_str());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(bytes_of(m).size(), 15146u);
    Afree(m);
    text += 'p';
    expect_failure([&] { return MsgBuild_UPDATE_PASSWORD_TYPE(0, text.c_str()); },
                   "MSG_UPDATE_PASSWORD_TYPE: message size to big");
    // A row count too large for the message, 2^31 included, fails before any entry is read.
    expect_failure([] { return MsgBuild_CREATE_BROWSE_NDX_TYPE(0, 0x80000000u, nullptr, nullptr); },
                   "MSG_CREATE_BROWSE_NDX_TYPE: message size to big");
    // When a text does not fit, a later rule failure is not reported.
    expect_failure(
        [&] {
            return MsgBuild_WINDOW_TYPE(0, 0, 0, 7, 0, 0, nullptr, 0, nullptr, text.c_str(), 64, 0);
        },
        "MSG_WINDOW_TYPE: message size to big");
}

TEST_F(Build, SizedItemsAreCutAndWriteBack) {
    // 1293 (fixed 14): i32@8 · text Text@12.
    struct Case {
        uint32_t size;
        std::string text;
        uint32_t written;
    } cases[] = {{0, "abc", 0},
                 {10, "abc", 3},
                 {2, "abc", 2},
                 {0xFFFFFFFFu, "abc", 3},
                 // a three-byte EX_MAZOVIA character that would end past the capacity stays out
                 {3, std::string("a\xFC\x41\x42") + "z", 1}};
    for (const Case& c : cases) {
        uint32_t size = c.size;
        void* m = MsgBuild_CTRL_EXE_PARAM_STR_DATA_TYPE(0, 1, &size, c.text.c_str());
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(size, c.written) << c.size;
        Want w(1293, static_cast<uint16_t>(14 + c.written + 1));
        w.u32(8, 1).u16(12, 0);
        std::memcpy(&w.b[14], c.text.data(), c.written);
        EXPECT_EQ(bytes_of(m), w.b) << c.size;
        Afree(m);
    }
    // 1603 (fixed 16): i32@8 · bytes Sequence@12: lengths 0, more than the room, -1.
    std::vector<unsigned char> data(20000, 0x5C);
    for (uint32_t want : {0u, 20000u, 0xFFFFFFFFu}) {
        uint32_t n = want;
        void* m = MsgBuild_PRT_DESC_SEQ_TYPE(0, 0, &n, data.data());
        ASSERT_NE(m, nullptr);
        const uint32_t got = want == 0 ? 0 : 15130;
        EXPECT_EQ(n, got);
        Bytes b = bytes_of(m);
        EXPECT_EQ(b.size(), 16 + got);
        EXPECT_EQ(b[14] | b[15] << 8, static_cast<int>(got));
        Afree(m);
    }
    // A sized text after texts that fill the message: no room, the caller's size unchanged.
    std::string key(15146 - 19 - 1, 'k');
    uint32_t size = 5;
    expect_failure(
        [&] {
            return MsgBuild_CTRL_CALLBACK_STRING_INFO_DATA_ADD_TYPE(0, key.c_str(), 0, &size, "v",
                                                                    0);
        },
        "MSG_CTRL_CALLBACK_STRING_INFO_DATA_ADD_TYPE: message size to big");
    EXPECT_EQ(size, 5u);
}

TEST_F(Build, InOutTablesAreCutToWholeRows) {
    // A variant whose only item is an in/out table, taken from the descriptions.
    const catalogue::Variant* v = nullptr;
    const catalogue::Item* tab = nullptr;
    for (const catalogue::Variant& x : catalogue::variants())
        for (const catalogue::Item& it : catalogue::items(x))
            if (it.kind == catalogue::ItemKind::table && it.inout && x.item_count == 1 && !v) {
                v = &x;
                tab = &it;
            }
    ASSERT_NE(v, nullptr);
    std::vector<unsigned char> zeros(64 * 20000, 0);
    std::vector<catalogue::Arg> args(2 + 2 * tab->column_count);
    uint32_t rows = 20000;
    args[0].size = &rows;
    for (int c = 0; c < tab->column_count; ++c) {
        args[1 + 2 * c].p = zeros.data();
        args[2 + 2 * c].i = 8;
    }
    void* m = catalogue::build_message(*v, 0, args.data());
    ASSERT_NE(m, nullptr);
    const uint32_t pad = (4 - v->fixed_size % 4) % 4;
    EXPECT_EQ(rows, (15146u - v->fixed_size - pad) / tab->entry_size) << v->name;
    EXPECT_TRUE(catalogue::check_message(m, MSG_BUFFER_SIZE));
    Afree(m);
    uint32_t few = 2;
    args[0].size = &few;
    m = catalogue::build_message(*v, 0, args.data());
    EXPECT_EQ(few, 2u);
    Afree(m);
}

TEST_F(Build, ArgumentFaultsComeFirstAndInOrder) {
    const char* one[] = {"a"};
    expect_failure(
        [&] {
            return MsgBuildStrided_WINDOW_TYPE(0, 0, 0, 7, 0, 1, one, 4, 0, one, 8, nullptr, 0, 0);
        },
        "MSG_WINDOW_TYPE: TxtArrayBut_String wrong entry size");
    expect_failure(
        [&] {
            return MsgBuildStrided_WINDOW_TYPE(0, 0, 0, 7, 0, 1, one, 8, 0, one, 8, nullptr, 0, 0);
        },
        "MSG_WINDOW_TYPE: Title can not be null");
    uint32_t size = 1;
    expect_failure([&] { return MsgBuild_CTRL_EXE_PARAM_STR_DATA_TYPE(0, 0, &size, nullptr); },
                   "MSG_CTRL_EXE_PARAM_STR_DATA_TYPE: Text can not be null");
    expect_failure([&] { return MsgBuild_CTRL_EXE_PARAM_STR_DATA_TYPE(0, 0, nullptr, "t"); },
                   "MSG_CTRL_EXE_PARAM_STR_DATA_TYPE: pParamSize_Text can not be null");
    const unsigned char seq[1] = {0};
    expect_failure([&] { return MsgBuildStrided_PRT_DESC_SEQ_TYPE(0, 0, nullptr, seq, 0); },
                   "MSG_PRT_DESC_SEQ_TYPE: Sequence wrong entry size");
    // A flag fault before any argument fault.
    expect_failure(
        [&] { return MsgBuild_CTRL_EXE_PARAM_STR_DATA_TYPE(0x4000, 0, nullptr, nullptr); },
        "MSG_CTRL_EXE_PARAM_STR_DATA_TYPE: pFlags 16384 invalid");
    // The buffer, then the conversion of a plain text and of a table text.
    catalogue::set_build_hooks([](uint64_t) -> void* { return nullptr; }, nullptr);
    expect_failure([] { return MsgBuild_ACK_TYPE(0); }, "MSG_ACK_TYPE: out of memory");
    catalogue::set_build_hooks(nullptr, [](const char*) -> char* { return nullptr; });
    expect_failure([] { return MsgBuild_UPDATE_PASSWORD_TYPE(PFLAG_WINDOWS_CP, "p"); },
                   "MSG_UPDATE_PASSWORD_TYPE: message size to big");
    expect_failure(
        [&] {
            return MsgBuild_WINDOW_TYPE(PFLAG_WINDOWS_CP, 0, 0, 7, 0, 1, one, 0, nullptr, "t", 0,
                                        0);
        },
        "MSG_WINDOW_TYPE: no memory");
    catalogue::set_build_hooks(nullptr, nullptr);
}

TEST_F(Build, WindowsTextsAreConvertedAndNoBufferByteLeaks) {
    // Prime the heap with freed 0xAA-filled buffers so that an unwritten byte would show.
    std::vector<void*> blocks;
    for (int i = 0; i < 8; ++i) {
        blocks.push_back(Amalloc(MSG_BUFFER_SIZE));
        std::memset(blocks.back(), 0xAA, MSG_BUFFER_SIZE);
    }
    for (void* b : blocks)
        Afree(b);
    const char* texts[] = {"\xB9\xE6", "x\xB3"}; // Windows-1250 letters
    void* m =
        MsgBuild_WINDOW_TYPE(PFLAG_WINDOWS_CP, 0, 0, 7, 0, 2, texts, 0, nullptr, "\xA5", 0, 0);
    ASSERT_NE(m, nullptr);
    Want w(1100, 30 + 14);
    w.u16(14, 7).u16(18, 2).u16(20, 2).u16(22, 6).u16(24, 0).u16(26, 12);
    w.u16(32, 6).u16(34, 9);
    for (auto [at, src] :
         {std::pair<size_t, const char*>{36, texts[0]}, {39, texts[1]}, {42, "\xA5"}}) {
        char* c = WindowsToZorvaString(src);
        w.text(at, c);
        Afree(c);
    }
    EXPECT_EQ(bytes_of(m), w.b);
    Afree(m);
}

// Every builder, with the least arguments and with one row and one-letter texts: the message
// passes its check, and each strided twin builds what its plain builder built.
struct Fixture {
    int32_t flags = 0;
    const char* text = "";
    uint32_t size = 0;
    uint32_t rows = 0;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>("b");
    const char* const* texts() const {
        static const char* one[256];
        for (auto& t : one)
            t = text;
        return one;
    }
    template <class T, long long V> const T* column() const {
        static T values[256];
        for (auto& x : values)
            x = static_cast<T>(V);
        return values;
    }
};

bool (*const kChecks[])(const void*, int32_t) = {
#define CHECK_ENTRY(fn) fn,
#include "catalogue/check_entries_test.inc"
#undef CHECK_ENTRY
};

TEST(BuildAll, EveryBuilderMakesAMessageItsCheckAccepts) {
    catalogue::set_fault_sink([](const char* text) { ADD_FAILURE() << text; });
    auto vs = catalogue::variants();
    for (int pass = 0; pass < 2; ++pass) {
        Fixture F;
        if (pass == 1) {
            F.text = "a";
            F.size = 1;
            F.rows = 1;
        }
        Bytes plain;
        int builders = 0, twins = 0;
        auto run = [&](int index, bool strided, void* m) {
            const catalogue::Variant& v = vs[index];
            ++(strided ? twins : builders);
            ASSERT_NE(m, nullptr) << v.name;
            uint16_t size;
            std::memcpy(&size, static_cast<unsigned char*>(m) + 2, 2);
            EXPECT_TRUE(kChecks[index](m, size - v.fixed_size)) << v.name;
            if (strided)
                EXPECT_EQ(bytes_of(m), plain) << v.name;
            else
                plain = bytes_of(m);
            Afree(m);
            F.size = pass;
            F.rows = pass;
        };
#define BUILD_CALL(index, strided, call) run(index, strided, call);
#include "catalogue/build_calls_test.inc"
#undef BUILD_CALL
        EXPECT_EQ(builders, 945);
        EXPECT_EQ(twins, 106);
    }
    catalogue::set_fault_sink(nullptr);
}

// The generated builders against the engine, for every builder: from the same argument vector
// both give the same message, or the same single record and no message, and leave the caller's
// in/out variables alike.  The vectors are made from the descriptions: least values, one row,
// several rows of texts of many lengths, and a fault of each kind at each item.
namespace straight {

using catalogue::Arg;
using catalogue::Item;
using catalogue::ItemKind;
using catalogue::ValType;

int64_t own(int64_t x, ValType t) {
    switch (t) {
    case ValType::i8:
        return static_cast<int8_t>(x);
    case ValType::u8:
    case ValType::boolean:
        return static_cast<uint8_t>(x);
    case ValType::i16:
        return static_cast<int16_t>(x);
    case ValType::u16:
        return static_cast<uint16_t>(x);
    case ValType::i32:
        return static_cast<int32_t>(x);
    case ValType::u32:
        return static_cast<uint32_t>(x);
    default:
        return x;
    }
}

int64_t lowest(uint16_t rule) {
    if (rule == 0 || catalogue::rule(rule).kind != catalogue::RuleKind::ranges)
        return 0;
    return catalogue::ranges(catalogue::rule(rule))[0].low;
}

// A value the rule refuses, if there is one.
bool refused(uint16_t rule, ValType t, int64_t& out) {
    if (rule == 0)
        return false;
    const catalogue::Rule& r = catalogue::rule(rule);
    std::vector<int64_t> cand{-1};
    for (const catalogue::Range& g : catalogue::ranges(r))
        cand.insert(cand.end(), {g.low - 1, g.high + 1});
    for (int b = 0; b < 63; ++b)
        cand.push_back(int64_t{1} << b);
    for (int64_t c : cand)
        if (!catalogue::rule_accepts(r, own(c, t), catalogue::value_width(t))) {
            out = c;
            return true;
        }
    return false;
}

struct Shape {
    uint32_t rows;
    uint32_t size;
    std::vector<std::string> texts; // given out in turn
};

// An engine argument vector with its own storage.
struct Args {
    const catalogue::Variant& v;
    bool strided;
    const Shape& shape;
    std::vector<Arg> a;
    std::vector<size_t> first; // each item's first argument
    std::deque<std::vector<unsigned char>> cols;
    std::deque<uint32_t> sizes;
    size_t next_text = 0;

    const char* text() { return shape.texts[next_text++ % shape.texts.size()].c_str(); }

    uint32_t* size(uint32_t n) {
        sizes.push_back(n);
        return &sizes.back();
    }

    // A column of `rows` elements at the builder's stride: texts, or values that differ by
    // row (the lowest a rule accepts, where there is a rule).
    void column(ValType t, uint16_t rule, uint32_t rows, int k) {
        const unsigned w = catalogue::element_width(t);
        const unsigned stride = strided ? w + 3 : w;
        cols.emplace_back(size_t{rows} * stride + 8, 0xEE);
        for (uint32_t r = 0; r < rows; ++r) {
            unsigned char* at = cols.back().data() + size_t{r} * stride;
            if (t == ValType::text) {
                const char* p = text();
                std::memcpy(at, &p, 8);
            } else {
                int64_t x = rule ? lowest(rule) : t == ValType::boolean ? (r & 1) * 0x80 : r * 37 + k;
                if (t == ValType::f64) {
                    const double d = r + 0.25 * k;
                    std::memcpy(&x, &d, 8);
                }
                std::memcpy(at, &x, w);
            }
        }
        a.push_back({.p = cols.back().data()});
        a.push_back({.i = stride});
    }

    Args(const catalogue::Variant& var, bool str, const Shape& s) : v(var), strided(str), shape(s) {
        static const std::vector<unsigned char> data = [] {
            std::vector<unsigned char> d(2 * 16000);
            for (size_t i = 0; i < d.size(); ++i)
                d[i] = static_cast<unsigned char>(i * 7 + 1);
            return d;
        }();
        int k = 0;
        for (const Item& it : catalogue::items(v)) {
            first.push_back(a.size());
            ++k;
            switch (it.kind) {
            case ItemKind::scalar:
                if (it.type == ValType::f64)
                    a.push_back({.f = 0.5 * k});
                else
                    a.push_back({.i = it.rule                     ? lowest(it.rule)
                                      : it.type == ValType::boolean ? 2
                                                                  : 0x5A + k});
                break;
            case ItemKind::str:
                a.push_back({.p = text()});
                break;
            case ItemKind::text:
                a.push_back({.size = size(shape.size)});
                a.push_back({.p = text()});
                break;
            case ItemKind::bytes:
                a.push_back({.size = size(shape.size)});
                a.push_back({.p = data.data()});
                a.push_back({.i = strided ? 2 : 1});
                break;
            case ItemKind::table:
            case ItemKind::array:
            case ItemKind::records: {
                const uint32_t rows = it.kind == ItemKind::table ? shape.rows : it.count;
                if (it.kind == ItemKind::table && it.inout)
                    a.push_back({.size = size(rows)});
                else
                    a.push_back({.i = rows});
                if (it.kind == ItemKind::array)
                    column(it.type, it.rule, rows, k);
                else
                    for (const catalogue::Column& c : catalogue::columns(it))
                        column(c.type, c.rule, rows, k++);
                break;
            }
            case ItemKind::reserved:
                break;
            }
        }
    }
};

std::vector<std::string> g_records;

// One fault (or edge) put into a fresh vector; false when it does not apply.
using Change = std::function<bool(Args&)>;

struct Compare : ::testing::Test {
    void SetUp() override {
        Afree(Amalloc(MSG_BUFFER_SIZE));
        catalogue::set_fault_sink([](const char* t) { g_records.push_back(t); });
    }
    void TearDown() override { catalogue::set_fault_sink(nullptr); }

    // Builds with the builder and with the engine from two equal vectors.
    void same(const catalogue::testing::BuilderCall& b, const Shape& shape, int32_t pflags,
              const Change& change, const char* what) {
        const catalogue::Variant& v = catalogue::variants()[b.index];
        Args x(v, b.strided, shape), y(v, b.strided, shape);
        if (change && (!change(x) || !change(y)))
            return;
        g_records.clear();
        const uint64_t used = heap_used();
        void* m = b.call(pflags, x.a.data());
        const std::vector<std::string> got = g_records;
        if (m == nullptr) {
            EXPECT_EQ(heap_used(), used) << v.name << " " << what;
        }
        g_records.clear();
        void* e = catalogue::build_message(v, pflags, y.a.data());
        ASSERT_EQ(m == nullptr, e == nullptr) << v.name << (b.strided ? " strided " : " ") << what;
        if (m != nullptr) {
            EXPECT_EQ(bytes_of(m), bytes_of(e))
                << v.name << (b.strided ? " strided " : " ") << what;
        } else {
            EXPECT_EQ(got.size(), 1u) << v.name << " " << what;
        }
        EXPECT_EQ(got, g_records) << v.name << " " << what;
        EXPECT_TRUE(std::equal(x.sizes.begin(), x.sizes.end(), y.sizes.begin()))
            << v.name << " " << what;
        Afree(m);
        Afree(e);
    }
};

// Long texts of many lengths around the group sizes, at many alignments, in every group
// width the processor has, as a plain and as a sized text, also ending in a lead byte (which
// the sized copy leaves to ZorvaStringNCopy): the engine's bytes.
TEST_F(Compare, LongTextsInEveryGroupWidth) {
    std::string pool(1200 + 64, 'x');
    for (size_t i = 0; i < pool.size(); ++i)
        pool[i] = static_cast<char>('A' + i % 23);
    // 1284: str Key@8 · i32@12 · text Value@16 · bool@18.
    const catalogue::Variant* v = catalogue::find_variant(1284, 0);
    ASSERT_NE(v, nullptr);
    for (unsigned width : {256u, 128u, 16u}) {
        if (!catalogue::fast::select_text_groups(width))
            continue;
        for (size_t len : {17u, 63u, 200u, 255u, 256u, 257u, 600u, 1100u})
            for (size_t at = 0; at < 64; at += 7)
                for (bool lead : {false, true}) {
                    std::string text = pool.substr(at, len);
                    if (lead)
                        text.back() = '\xFC';
                    uint32_t s1 = static_cast<uint32_t>(len + 5), s2 = s1;
                    void* m = MsgBuild_CTRL_CALLBACK_STRING_INFO_DATA_ADD_TYPE(
                        0, text.c_str(), 0, &s1, text.c_str(), 0);
                    const catalogue::Arg a[] = {{.p = text.c_str()},
                                                {.i = 0},
                                                {.size = &s2},
                                                {.p = text.c_str()},
                                                {.i = 0}};
                    void* e = catalogue::build_message(*v, 0, a);
                    ASSERT_NE(m, nullptr);
                    ASSERT_NE(e, nullptr);
                    EXPECT_EQ(bytes_of(m), bytes_of(e)) << width << " " << len << " " << at;
                    EXPECT_EQ(s1, s2);
                    Afree(m);
                    Afree(e);
                }
    }
    catalogue::fast::select_text_groups(0);
}

// Texts that end at the last byte of a page whose next page cannot be read: every length from
// the NUL alone to a whole group, as a plain text, a table's text and a sized text.  A read
// past the text's page would end the test with a fault.
TEST_F(Compare, TextsAtTheEndOfAPageReadNoFurther) {
    const long page = sysconf(_SC_PAGESIZE);
    auto* two = static_cast<char*>(
        mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(two, MAP_FAILED);
    ASSERT_EQ(mprotect(two + page, page, PROT_NONE), 0);
    const catalogue::Variant* v = catalogue::find_variant(1284, 0);
    ASSERT_NE(v, nullptr);
    for (int len = 0; len < 300; ++len) {
        char* text = two + page - 1 - len;
        std::memset(text, 'p', len);
        text[len] = 0;
        for (unsigned width : {256u, 128u, 16u}) {
            if (!catalogue::fast::select_text_groups(width))
                continue;
            uint32_t s1 = 400, s2 = 400;
            void* m = MsgBuild_CTRL_CALLBACK_STRING_INFO_DATA_ADD_TYPE(0, text, 0, &s1, text, 0);
            const catalogue::Arg a[] = {
                {.p = text}, {.i = 0}, {.size = &s2}, {.p = text}, {.i = 0}};
            void* e = catalogue::build_message(*v, 0, a);
            ASSERT_NE(m, nullptr);
            EXPECT_EQ(bytes_of(m), bytes_of(e)) << len;
            EXPECT_EQ(s1, s2);
            Afree(m);
            Afree(e);
            const char* row[] = {text};
            m = MsgBuild_WINDOW_TYPE(0, 0, 0, 7, 0, 1, row, 0, nullptr, text, 0, 0);
            ASSERT_NE(m, nullptr) << len;
            Afree(m);
        }
    }
    catalogue::fast::select_text_groups(0);
    munmap(two, 2 * page);
}

TEST_F(Compare, EveryBuilderBuildsWhatTheEngineBuilds) {
    std::vector<std::string> varied;
    for (int n : {0, 1, 15, 16, 17, 31, 40, 130, 7})
        varied.push_back(std::string(n, static_cast<char>('a' + n % 26)));
    varied.push_back("x\xFC\x81\x82y"); // a three-byte character
    varied.push_back("a\xFC\x41\x42z"); // a broken one
    const Shape least{0, 0, {""}};
    const Shape one{1, 1, {"a"}};
    const Shape many{5, 9, varied};
    const Shape cut{20000, 0xFFFFFFFFu, {std::string(200, 'c')}};
    const Shape windows{3, 4, {"\xBF\xF3\xB3w \xA5", "", "\xB9\xE6x"}}; // Windows-1250 letters
    const std::string huge(15200, 'h');

    for (const catalogue::testing::BuilderCall& b : catalogue::testing::kBuilderCalls) {
        const catalogue::Variant& v = catalogue::variants()[b.index];
        for (const Shape* s : {&least, &one, &many, &cut})
            same(b, *s, 0, nullptr, "shape");
        same(b, one, 0x3A00, nullptr, "flags");
        same(b, windows, PFLAG_WINDOWS_CP, nullptr, "windows");
        same(b, many, PFLAG_WINDOWS_CP, nullptr, "windows, many");
        same(b, one, 0x0100, nullptr, "bad flags");
        const auto its = catalogue::items(v);
        for (size_t k = 0; k < its.size(); ++k) {
            const Item& it = its[k];
            auto at = [k](Args& x) -> Arg* { return &x.a[x.first[k]]; };
            std::vector<std::pair<const char*, Change>> faults;
            int64_t bad;
            switch (it.kind) {
            case ItemKind::scalar:
                if (refused(it.rule, it.type, bad))
                    faults.push_back({"refused", [=](Args& x) {
                                          at(x)->i = bad;
                                          return true;
                                      }});
                break;
            case ItemKind::str:
                faults.push_back({"null", [=](Args& x) {
                                      at(x)->p = nullptr;
                                      return true;
                                  }});
                faults.push_back({"long", [&, at](Args& x) {
                                      at(x)->p = huge.c_str();
                                      return true;
                                  }});
                break;
            case ItemKind::text:
            case ItemKind::bytes:
                faults.push_back({"null size", [=](Args& x) {
                                      at(x)->size = nullptr;
                                      return true;
                                  }});
                if (it.kind == ItemKind::text)
                    faults.push_back({"null", [=](Args& x) {
                                          at(x)[1].p = nullptr;
                                          return true;
                                      }});
                else if (b.strided)
                    faults.push_back({"stride", [=](Args& x) {
                                          at(x)[2].i = 0;
                                          return true;
                                      }});
                break;
            case ItemKind::table:
            case ItemKind::array:
            case ItemKind::records: {
                const bool fixed = it.kind != ItemKind::table;
                if (it.inout)
                    faults.push_back({"null size", [=](Args& x) {
                                          at(x)->size = nullptr;
                                          return true;
                                      }});
                else if (!fixed)
                    faults.push_back({"rows", [=](Args& x) {
                                          at(x)->i = 0x80000000u;
                                          return true;
                                      }});
                else
                    faults.push_back({"count", [=](Args& x) {
                                          at(x)->i = it.count + 1;
                                          return true;
                                      }});
                if (fixed)
                    faults.push_back({"null column", [=](Args& x) {
                                          at(x)[1].p = nullptr;
                                          return true;
                                      }});
                const ValType t0 =
                    it.kind == ItemKind::array ? it.type : catalogue::columns(it)[0].type;
                if (b.strided)
                    faults.push_back({"stride", [=](Args& x) {
                                          at(x)[2].i = catalogue::element_width(t0) - 1;
                                          return true;
                                      }});
                const unsigned ncols = it.kind == ItemKind::array ? 1 : it.column_count;
                for (unsigned c = 0; c < ncols; ++c) {
                    const ValType t =
                        it.kind == ItemKind::array ? it.type : catalogue::columns(it)[c].type;
                    const uint16_t rule =
                        it.kind == ItemKind::array ? it.rule : catalogue::columns(it)[c].rule;
                    // The first row's element made a text too long, or a refused value.
                    if (t == ValType::text) {
                        faults.push_back({"long row", [=, &huge](Args& x) {
                                              const char* p = huge.c_str();
                                              std::memcpy(const_cast<void*>(at(x)[1 + 2 * c].p), &p,
                                                          8);
                                              return true;
                                          }});
                    } else if (refused(rule, t, bad)) {
                        faults.push_back({"refused row", [=](Args& x) {
                                              std::memcpy(const_cast<void*>(at(x)[1 + 2 * c].p),
                                                          &bad, catalogue::element_width(t));
                                              return true;
                                          }});
                    }
                }
                break;
            }
            case ItemKind::reserved:
                break;
            }
            for (auto& [what, change] : faults)
                same(b, one, 0, change, what);
        }
    }
}

} // namespace straight

} // namespace
