// The generic check over hand-written messages, its log texts and the safe entry.
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "basekit/diag_log_testing.h"
#include "catalogue/check.h"
#include "catalogue/msgcat.h"
#include "testing/temp_dir.h"

namespace {

// A message written byte by byte: little-endian values at the offsets the layouts give.
struct Msg {
    std::vector<unsigned char> b;
    Msg(uint16_t number, uint16_t fixed, uint16_t flags = 0) : b(fixed, 0) {
        u16(0, number);
        u16(2, fixed);
        u16(4, flags);
    }
    Msg& u8(size_t at, uint8_t v) {
        grow(at + 1);
        b[at] = v;
        return *this;
    }
    Msg& u16(size_t at, uint16_t v) {
        grow(at + 2);
        std::memcpy(&b[at], &v, 2);
        return *this;
    }
    Msg& u32(size_t at, uint32_t v) {
        grow(at + 4);
        std::memcpy(&b[at], &v, 4);
        return *this;
    }
    // Bytes appended to the variable area (texts with their NUL written out by the caller).
    Msg& add(const std::string& bytes) {
        b.insert(b.end(), bytes.begin(), bytes.end());
        u16(2, static_cast<uint16_t>(b.size()));
        return *this;
    }
    void grow(size_t n) {
        if (b.size() < n)
            b.resize(n, 0);
    }
    const void* data() const { return b.data(); }
    int32_t var_len(uint16_t fixed) const { return static_cast<int32_t>(b.size()) - fixed; }
};

class Check : public ::testing::Test {
  protected:
    // The first line of each record the check wrote (the register records left out).
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        for (const std::string& r : log.records()) {
            std::string body = logtest::body(r);
            if (body.rfind("MSG_", 0) != 0)
                continue;
            out.push_back(body.substr(0, body.find("\r\n")));
        }
        return out;
    }
    zt::TempDir tmp;
    logtest::LogCapture log{tmp};
};

using Lines = std::vector<std::string>;

// MSG_CONSTS_TYPE (1, fixed 56): each constant at its first accepted value.
Msg consts() {
    Msg m(1, 56);
    const uint32_t v[12] = {48, 8, 10,          62, 0, 0, 10, static_cast<uint32_t>(-21),
                            8,  4, 0xF0000000u, 64};
    for (int i = 0; i < 12; ++i)
        m.u32(8 + 4 * i, v[i]);
    return m;
}

TEST_F(Check, ConstantsAgreeOnlyWithTheTerminalsOwnValues) {
    Msg m = consts();
    EXPECT_TRUE(MsgCheck_CONSTS_TYPE(m.data(), 0));
    m.u32(20, 63);
    EXPECT_FALSE(MsgCheck_CONSTS_TYPE(m.data(), 0));
    m.u32(20, 62).u32(48, 0x70000000); // colors compared as the i32 -268435456
    EXPECT_FALSE(MsgCheck_CONSTS_TYPE(m.data(), 0));
    m.u32(48, 0xF0000000u).u32(36, static_cast<uint32_t>(-9));
    EXPECT_FALSE(MsgCheck_CONSTS_TYPE(m.data(), 0));
    EXPECT_EQ(lines(), (Lines{"MSG_CONSTS_TYPE: MaxCols invalid value 63",
                              "MSG_CONSTS_TYPE: colors invalid value 1879048192",
                              "MSG_CONSTS_TYPE: netError invalid value -9"}));
}

TEST_F(Check, TheVariantFlagIsTestedAndTheFieldsStillAre) {
    Msg ack(1200, 8, FLAG_IS_RET_TYPE);
    EXPECT_FALSE(MsgCheck_ACK_TYPE(ack.data(), 0));
    EXPECT_TRUE(MsgCheck_ACK_RET_TYPE(ack.data(), 0));
    Msg reply(1200, 8);
    EXPECT_FALSE(MsgCheck_ACK_RET_TYPE(reply.data(), 0));
    // A flag fault, then a field fault, then the size: each its own record.
    Msg c = consts();
    c.u16(4, FLAG_IS_RET_TYPE).u32(8, 47);
    EXPECT_FALSE(MsgCheck_CONSTS_TYPE(c.data(), 1));
    EXPECT_EQ(lines(), (Lines{"MSG_ACK_TYPE: FLAG_IS_RET_TYPE not allowed",
                              "MSG_ACK_RET_TYPE: FLAG_IS_RET_TYPE required",
                              "MSG_CONSTS_TYPE: FLAG_IS_RET_TYPE not allowed",
                              "MSG_CONSTS_TYPE: appLimits invalid value 47",
                              "MSG_CONSTS_TYPE: - incorrect message size"}));
}

TEST_F(Check, FixedOnlyVariantsNeedAnEmptyVariableArea) {
    Msg ack(1200, 8);
    EXPECT_TRUE(MsgCheck_ACK_TYPE(ack.data(), 0));
    ack.add(std::string(1, '\0'));
    EXPECT_FALSE(MsgCheck_ACK_TYPE(ack.data(), 1));
    Msg c = consts();
    EXPECT_FALSE(MsgCheck_CONSTS_TYPE(c.add("x").data(), 1));
    EXPECT_EQ(lines(), (Lines{"MSG_ACK_TYPE: - incorrect message size",
                              "MSG_CONSTS_TYPE: - incorrect message size"}));
}

// MSG_WINDOW_TYPE (1100, fixed 30): Flags u32@8, WinPar u16@14, TxtArrayBut str[]@18,
// TxtArray str[]@22, Title str@26, NrTime u8@28, bFixedFont bool@29.
Msg window() {
    Msg m(1100, 30);
    m.u16(14, 7);
    return m;
}

TEST_F(Check, WindowWithButtonsListAndTitle) {
    // Variable area from byte 30: pad 30-31, TxtArrayBut at 2 (two offsets), TxtArray at 6
    // (one offset), texts "OK" at 8, "Cancel" at 11, "L" at 18, title "T" at 20.
    Msg m = window();
    m.add(std::string(2, '\0'));
    m.add(std::string("\x08\x00\x0b\x00", 4)).add(std::string("\x12\x00", 2));
    m.add(std::string("OK\0Cancel\0L\0T\0", 14));
    m.u16(18, 2).u16(20, 2).u16(22, 6).u16(24, 1).u16(26, 20);
    EXPECT_TRUE(MsgCheck_WINDOW_TYPE(m.data(), m.var_len(30)));
    EXPECT_TRUE(catalogue::check_message(m.data(), m.b.size()));
    // The list text's offset past the area: its element is named with .StringNdx.
    m.u16(30 + 6, 40);
    EXPECT_FALSE(MsgCheck_WINDOW_TYPE(m.data(), m.var_len(30)));
    // A Bool and the rule values: NrTime 64, a WinPar outside its list, Flags bit 0x00200000.
    m.u16(30 + 6, 18).u8(29, 2).u8(28, 64).u16(14, 8).u32(8, 0x00200000);
    EXPECT_FALSE(MsgCheck_WINDOW_TYPE(m.data(), m.var_len(30)));
    EXPECT_EQ(lines(), (Lines{"MSG_WINDOW_TYPE: TxtArray[0].StringNdx invalid string",
                              "MSG_WINDOW_TYPE: Flags invalid value 2097152",
                              "MSG_WINDOW_TYPE: WinPar invalid value 8",
                              "MSG_WINDOW_TYPE: NrTime invalid value 64",
                              "MSG_WINDOW_TYPE: bFixedFont invalid Bool value 2"}));
}

TEST_F(Check, ArraysOfCountZeroStillRaiseTheHighestByte) {
    // Title "abc" at 0, TxtArrayBut empty at offset 4: the area must reach byte 3.
    Msg m = window();
    m.add(std::string("abc\0", 4));
    m.u16(18, 4).u16(20, 0).u16(22, 4).u16(24, 0).u16(26, 0);
    EXPECT_TRUE(MsgCheck_WINDOW_TYPE(m.data(), 4));
    // With nothing in the area the empty arrays at 4 still need L >= 4.
    Msg e = window();
    e.u16(18, 4).u16(22, 4).u16(26, 0);
    e.add(std::string("\0\0\0\0", 4));
    EXPECT_TRUE(MsgCheck_WINDOW_TYPE(e.data(), 4));
    EXPECT_FALSE(MsgCheck_WINDOW_TYPE(e.data(), 3));
    EXPECT_EQ(lines(), (Lines{"MSG_WINDOW_TYPE: TxtArrayBut - incorrect size",
                              "MSG_WINDOW_TYPE: TxtArray - incorrect size",
                              "MSG_WINDOW_TYPE: - incorrect message size"}));
}

TEST_F(Check, TextsAtTheEndOfTheArea) {
    // MSG_UPDATE_PASSWORD_TYPE (2001, fixed 10): str Password@8.
    Msg m(2001, 10);
    m.add(std::string("pw\0", 3));
    EXPECT_TRUE(MsgCheck_UPDATE_PASSWORD_TYPE(m.data(), 3)); // the NUL at L - 1
    m.u16(8, 3);                                             // the text at offset L
    EXPECT_FALSE(MsgCheck_UPDATE_PASSWORD_TYPE(m.data(), 3));
    Msg open(2001, 10);
    open.add("pw!"); // no NUL before the end: the bytes looked at count, the size test passes
    EXPECT_FALSE(MsgCheck_UPDATE_PASSWORD_TYPE(open.data(), 3));
    EXPECT_EQ(lines(), (Lines{"MSG_UPDATE_PASSWORD_TYPE: Password invalid string value",
                              "MSG_UPDATE_PASSWORD_TYPE: - incorrect message size",
                              "MSG_UPDATE_PASSWORD_TYPE: Password invalid string value"}));
}

TEST_F(Check, TheQuickPassAgreesWithTheExactWalk) {
    // MSG_SYSTEMERROR_TYPE (3406, fixed 23): tab Parms@16 [2: str String], str Acr@20,
    // bool@22.  Five rows of text offsets at 0-9 (an odd count: the last row is taken on its
    // own), texts "a" at 10, "bb" at 12, "c" at 15, "z" at 17.
    const catalogue::Variant* v = catalogue::find_variant(3406, 0);
    ASSERT_NE(v, nullptr);
    struct Case {
        const char* name;
        std::vector<uint16_t> rows;
        uint16_t acr;
        std::string texts; // after the rows
        uint8_t flag;
        bool passes;
    };
    const std::string texts("a\0bb\0c\0z\0", 9);
    const std::vector<Case> cases = {
        {"highest text is Acr", {12, 15, 10, 12, 10}, 17, texts, 0, true},
        {"highest text in a middle row", {12, 15, 17, 12, 10}, 10, texts, 1, true},
        {"highest text in the last, lone row", {12, 15, 10, 12, 17}, 10, texts, 0, true},
        {"the highest text has no NUL", {12, 15, 17, 12, 10}, 10, texts.substr(0, 8), 0, false},
        {"a row past the area", {12, 40, 10, 12, 10}, 17, texts, 0, false},
        {"a row at the area's end", {12, 19, 10, 12, 10}, 17, texts, 0, false},
        {"a byte past the last NUL", {12, 15, 10, 12, 10}, 17, texts + "x", 0, false},
        {"the highest text ends before the area does", {12, 15, 10, 12, 10}, 15, texts, 0, false},
        {"a Bool of 2", {12, 15, 10, 12, 10}, 17, texts, 2, false},
    };
    for (const Case& c : cases) {
        Msg m(3406, 23);
        for (uint16_t r : c.rows)
            m.add(std::string(reinterpret_cast<const char*>(&r), 2));
        m.add(c.texts);
        m.u16(16, 0).u16(18, static_cast<uint16_t>(c.rows.size())).u16(20, c.acr).u8(22, c.flag);
        const int32_t len = m.var_len(23);
        EXPECT_EQ(catalogue::check_variant_quick(*v, m.data(), len), c.passes) << c.name;
        EXPECT_EQ(catalogue::check_variant_exact(*v, m.data(), len), c.passes) << c.name;
        EXPECT_EQ(MsgCheck_SYSTEMERROR_TYPE(m.data(), len), c.passes) << c.name;
    }
}

TEST_F(Check, AnOverrunningTableIsNotLookedInto) {
    // MSG_CREATE_BROWSE_NDX_TYPE (2406, fixed 12): tab FieldsTab@8 [8: i32 Field, bool Asc].
    Msg m(2406, 12);
    m.add(std::string(8, '\0'));
    m.u8(12 + 4, 1).u16(8, 0).u16(10, 1);
    EXPECT_TRUE(MsgCheck_CREATE_BROWSE_NDX_TYPE(m.data(), 8));
    m.u8(12 + 4, 5); // a Bool column
    EXPECT_FALSE(MsgCheck_CREATE_BROWSE_NDX_TYPE(m.data(), 8));
    m.u16(10, 2); // two entries in 8 bytes: no element is examined
    EXPECT_FALSE(MsgCheck_CREATE_BROWSE_NDX_TYPE(m.data(), 8));
    EXPECT_EQ(lines(), (Lines{"MSG_CREATE_BROWSE_NDX_TYPE: FieldsTab[0].Asc invalid Bool value 5",
                              "MSG_CREATE_BROWSE_NDX_TYPE: FieldsTab - incorrect size",
                              "MSG_CREATE_BROWSE_NDX_TYPE: - incorrect message size"}));
}

TEST_F(Check, ValuesAreReadWithTheirOwnWidthAndSignedness) {
    // 1706 request: u32 uiFlags@16 (0..63); a negative value fails like 64 and logs as i32.
    Msg f(1706, 32);
    f.add(std::string(1, '\0')); // the three texts share the one NUL at 0
    f.u32(16, 0xFFFFFFFFu);
    EXPECT_FALSE(MsgCheck_FILE_COPY_REQ_TERM_TYPE(f.data(), 1));
    f.u32(16, 64);
    EXPECT_FALSE(MsgCheck_FILE_COPY_REQ_TERM_TYPE(f.data(), 1));
    // 1451 reply: i8 WordWrap@54 (-1..2): the byte 0xFF is -1 and passes; 3 fails.
    Msg w(1451, 61, FLAG_IS_RET_TYPE);
    w.add(std::string(1, '\0'));
    w.u16(40, 3).u16(44, 3).u16(48, 3); // empty tables at the aligned offset 3 (byte 64)
    w.add(std::string(2, '\0'));
    w.u16(36, 0).u16(38, 0);
    w.u8(54, 0xFF);
    EXPECT_TRUE(MsgCheck_WIN_INI_DATA_READ2_RET_TYPE(w.data(), w.var_len(61)));
    w.u8(54, 3);
    EXPECT_FALSE(MsgCheck_WIN_INI_DATA_READ2_RET_TYPE(w.data(), w.var_len(61)));
    // 2501 State is read as u8: 0xFF is 255, not -1.
    Msg s(2501, 53);
    s.add(std::string(1, '\0'));
    s.u8(48, 0xFF);
    EXPECT_FALSE(MsgCheck_DEFINE_MENU_ITEM_TYPE(s.data(), 1));
    EXPECT_EQ(lines(), (Lines{"MSG_FILE_COPY_REQ_TERM_TYPE: uiFlags invalid value -1",
                              "MSG_FILE_COPY_REQ_TERM_TYPE: uiFlags invalid value 64",
                              "MSG_WIN_INI_DATA_READ2_RET_TYPE: WordWrap invalid value 3",
                              "MSG_DEFINE_MENU_ITEM_TYPE: State invalid value 255"}));
}

TEST_F(Check, PrinterDescriptionNamesItsRunsByElement) {
    // MSG_TXTPRT_DESC_TYPE (1623, fixed 1359): 40 texts all at the one NUL at offset 0.
    Msg m(1623, 1359);
    m.add(std::string(1, '\0'));
    EXPECT_TRUE(MsgCheck_TXTPRT_DESC_TYPE(m.data(), 1));
    m.u16(924 + 2 * 3, 1).u8(1048 + 3, 2).u16(1000, static_cast<uint16_t>(-2));
    EXPECT_FALSE(MsgCheck_TXTPRT_DESC_TYPE(m.data(), 1));
    EXPECT_EQ(lines(), (Lines{"MSG_TXTPRT_DESC_TYPE: FontTitle[3].str invalid string value",
                              "MSG_TXTPRT_DESC_TYPE: landscape invalid value -2",
                              "MSG_TXTPRT_DESC_TYPE: SpaceRefresh[3] invalid Bool value 2"}));
}

TEST_F(Check, TheSafeEntryTestsTheSizeFieldFirst) {
    Msg m(2001, 10);
    m.add(std::string("pw\0", 3));
    EXPECT_TRUE(catalogue::check_message(m.data(), m.b.size()));
    EXPECT_FALSE(catalogue::check_message(m.data(), m.b.size() - 1)); // above the capacity
    m.u16(2, 9);                                                      // below N
    EXPECT_FALSE(catalogue::check_message(m.data(), m.b.size()));
    std::vector<unsigned char> big(15160, 0);
    std::memcpy(big.data(), m.b.data(), m.b.size());
    uint16_t size = 15147; // above the largest message
    std::memcpy(&big[2], &size, 2);
    EXPECT_FALSE(catalogue::check_message(big.data(), big.size()));
    // Unknown variants: no record.
    Msg unknown(9999, 8);
    EXPECT_FALSE(catalogue::check_message(unknown.data(), 8));
    Msg wrong_flag(1100, 30, FLAG_IS_RET_TYPE);
    EXPECT_FALSE(catalogue::check_message(wrong_flag.data(), 30));
    EXPECT_FALSE(catalogue::check_message(m.data(), 7));
    EXPECT_EQ(lines(), (Lines{"MSG_UPDATE_PASSWORD_TYPE: - incorrect message size",
                              "MSG_UPDATE_PASSWORD_TYPE: - incorrect message size",
                              "MSG_UPDATE_PASSWORD_TYPE: - incorrect message size"}));
}

// Every variant, through its own entry point: a message with every ruled scalar at its rule's
// lowest value, every text empty at offset 0 and every count 0 passes; one more byte is a size
// fault; the reply flag flipped is a flag fault.
int g_faults;
std::string g_last;
void count_fault(const char* text) {
    ++g_faults;
    g_last = text;
}

int64_t lowest(uint16_t rule_ix) {
    if (rule_ix == 0)
        return 0;
    const catalogue::Rule& r = catalogue::rule(rule_ix);
    if (r.kind != catalogue::RuleKind::ranges)
        return 0;
    return catalogue::ranges(r)[0].low;
}

void put(std::vector<unsigned char>& b, size_t at, int64_t v, unsigned width) {
    std::memcpy(&b[at], &v, width); // little-endian: the low bytes
}

bool (*const kChecks[])(const void*, int32_t) = {
#define CHECK_ENTRY(fn) fn,
#include "catalogue/check_entries_test.inc"
#undef CHECK_ENTRY
};

TEST(CheckAll, EveryEntryPointAcceptsTheLeastMessage) {
    catalogue::set_fault_sink(count_fault);
    auto vs = catalogue::variants();
    ASSERT_EQ(std::size(kChecks), vs.size());
    for (size_t k = 0; k < vs.size(); ++k) {
        const catalogue::Variant& v = vs[k];
        std::vector<unsigned char> b(v.fixed_size + 2, 0);
        put(b, 0, v.number, 2);
        put(b, 4, v.reply ? FLAG_IS_RET_TYPE : 0, 2);
        for (const catalogue::Item& it : catalogue::items(v)) {
            if (it.kind == catalogue::ItemKind::scalar)
                put(b, it.offset, lowest(it.rule), catalogue::value_width(it.check_type));
            else if (it.kind == catalogue::ItemKind::array)
                for (int i = 0; i < it.count; ++i)
                    put(b, it.offset + i * it.entry_size, lowest(it.rule),
                        catalogue::value_width(it.check_type));
            else if (it.kind == catalogue::ItemKind::records)
                for (int i = 0; i < it.count; ++i)
                    for (const catalogue::Column& c : catalogue::columns(it))
                        put(b, it.offset + i * it.entry_size + c.offset, lowest(c.rule),
                            catalogue::value_width(c.type));
        }
        // The one NUL every text of the fixed part points to (a table's texts need rows).
        bool texts = false;
        for (const catalogue::Item& it : catalogue::items(v)) {
            texts |= it.kind == catalogue::ItemKind::str || it.kind == catalogue::ItemKind::text;
            if (it.kind == catalogue::ItemKind::records)
                for (const catalogue::Column& c : catalogue::columns(it))
                    texts |= c.type == catalogue::ValType::text;
        }
        const int32_t len = texts ? 1 : 0;
        put(b, 2, v.fixed_size + len, 2);
        g_faults = 0;
        EXPECT_TRUE(kChecks[k](b.data(), len)) << v.name << ": " << g_last;
        EXPECT_TRUE(catalogue::check_variant_quick(v, b.data(), len)) << v.name;
        EXPECT_TRUE(catalogue::check_message(b.data(), v.fixed_size + len)) << v.name;
        EXPECT_EQ(g_faults, 0) << v.name;
        g_faults = 0;
        EXPECT_FALSE(kChecks[k](b.data(), len + 1)) << v.name;
        EXPECT_FALSE(catalogue::check_variant_quick(v, b.data(), len + 1)) << v.name;
        EXPECT_EQ(g_faults, 1) << v.name;
        EXPECT_EQ(g_last, std::string(v.name) + ": - incorrect message size");
        b[4] ^= FLAG_IS_RET_TYPE;
        g_faults = 0;
        EXPECT_FALSE(kChecks[k](b.data(), len)) << v.name;
        EXPECT_EQ(g_faults, 1) << v.name;
    }
    catalogue::set_fault_sink(nullptr);
}

// A message of a variant with something in every part: tables of 0 to 17 rows (the quick
// check takes rows eight at a time), sized byte arrays, Bools of 0 and 1, ruled values at
// their lowest, and every text offset pointing into a pool of texts at the end, one of them
// at the last text so that the area ends where the texts do.  The ruled values' places are
// kept for changes at the edges of their rules.
struct Ruled {
    size_t at;
    unsigned width;
    uint16_t rule;
};
struct Rich {
    std::vector<unsigned char> b;
    std::vector<Ruled> ruled;
};

Rich rich_message(const catalogue::Variant& v, std::mt19937& rng) {
    using catalogue::ItemKind;
    using catalogue::ValType;
    Rich r;
    std::vector<unsigned char>& b = r.b;
    b.resize(v.fixed_size, 0);
    put(b, 0, v.number, 2);
    put(b, 4, v.reply ? FLAG_IS_RET_TYPE : 0, 2);
    std::vector<size_t> text_slots;
    // A value of a type and rule at `at`: text offsets are filled in last.
    auto value = [&](size_t at, ValType t, uint16_t rule_ix) {
        if (t == ValType::text)
            text_slots.push_back(at);
        else if (t == ValType::boolean)
            b[at] = static_cast<unsigned char>(rng() & 1);
        else if (rule_ix != 0) {
            put(b, at, lowest(rule_ix), catalogue::value_width(t));
            r.ruled.push_back({at, catalogue::value_width(t), rule_ix});
        } else
            put(b, at, static_cast<int64_t>(rng()), catalogue::value_width(t));
    };
    const auto items = catalogue::items(v);
    for (const catalogue::Item& it : items) {
        if (it.kind == ItemKind::scalar)
            value(it.offset, it.check_type, it.rule);
        else if (it.kind == ItemKind::array)
            for (int i = 0; i < it.count; ++i)
                value(it.offset + i * it.entry_size, it.check_type, it.rule);
        else if (it.kind == ItemKind::records)
            for (int i = 0; i < it.count; ++i)
                for (const catalogue::Column& c : catalogue::columns(it))
                    value(it.offset + i * it.entry_size + c.offset, c.type, c.rule);
        else if (it.kind == ItemKind::str || it.kind == ItemKind::text)
            text_slots.push_back(it.offset);
    }
    static const int kRows[] = {0, 1, 2, 7, 8, 9, 17};
    for (const catalogue::Item& it : items) {
        const int64_t here = static_cast<int64_t>(b.size()) - v.fixed_size;
        if (it.kind == ItemKind::bytes) {
            const int n = static_cast<int>(rng() % 6);
            put(b, it.offset, here, 2);
            put(b, it.len_slot, n, 2);
            for (int i = 0; i < n; ++i)
                b.push_back(static_cast<unsigned char>(rng()));
        } else if (it.kind == ItemKind::table) {
            const int rows = kRows[rng() % std::size(kRows)];
            put(b, it.offset, here, 2);
            put(b, it.offset + 2, rows, 2);
            for (int i = 0; i < rows; ++i) {
                const size_t row = b.size();
                for (int k = 0; k < it.entry_size; ++k)
                    b.push_back(static_cast<unsigned char>(rng()));
                for (const catalogue::Column& c : catalogue::columns(it))
                    value(row + c.offset, c.type, c.rule);
            }
        }
    }
    if (!text_slots.empty()) {
        std::vector<int64_t> starts;
        for (int k = 1 + static_cast<int>(rng() % 4); k > 0; --k) {
            starts.push_back(static_cast<int64_t>(b.size()) - v.fixed_size);
            for (int n = static_cast<int>(rng() % 40); n > 0; --n)
                b.push_back(static_cast<unsigned char>('a' + rng() % 26));
            b.push_back(0);
        }
        for (size_t at : text_slots)
            put(b, at, starts[rng() % starts.size()], 2);
        put(b, text_slots[rng() % text_slots.size()], starts.back(), 2);
    }
    put(b, 2, static_cast<int64_t>(b.size()), 2);
    return r;
}

// The values at and beside the edges of a rule: each range's ends and their neighbours, or
// each bit of the field alone.
std::vector<int64_t> edge_values(const catalogue::Rule& r, unsigned width) {
    std::vector<int64_t> out;
    if (r.kind != catalogue::RuleKind::ranges) {
        for (unsigned bit = 0; bit < 8 * width; ++bit)
            out.push_back(static_cast<int64_t>(uint64_t{1} << bit));
        return out;
    }
    for (const catalogue::Range& g : catalogue::ranges(r))
        for (uint64_t x : {uint64_t(g.low) - 1, uint64_t(g.low), uint64_t(g.high),
                           uint64_t(g.high) + 1}) // wrapping at the ends of i64
            out.push_back(static_cast<int64_t>(x));
    return out;
}

TEST(CheckAll, TheQuickCheckAgreesWithTheExactWalkOnEveryVariant) {
    catalogue::set_fault_sink(count_fault);
    std::mt19937 rng(76);
    static const unsigned char kBytes[] = {0, 1, 2, 0x7F, 0x80, 0xFF};
    for (const catalogue::Variant& v : catalogue::variants()) {
        for (int round = 0; round < 4; ++round) {
            const Rich rich = rich_message(v, rng);
            const std::vector<unsigned char>& base = rich.b;
            const auto len = static_cast<int32_t>(base.size()) - v.fixed_size;
            EXPECT_TRUE(catalogue::check_variant_exact(v, base.data(), len))
                << v.name << ": " << g_last;
            EXPECT_TRUE(catalogue::check_variant_quick(v, base.data(), len)) << v.name;
            // Every ruled value at the edges of its rule.
            for (const Ruled& f : rich.ruled)
                for (int64_t x : edge_values(catalogue::rule(f.rule), f.width)) {
                    std::vector<unsigned char> m = base;
                    put(m, f.at, x, f.width);
                    EXPECT_EQ(catalogue::check_variant_quick(v, m.data(), len),
                              catalogue::check_variant_exact(v, m.data(), len))
                        << v.name << " at " << f.at << ": " << x;
                }
            // One change at a time: a byte anywhere but the number, an offset near the area's
            // end, or the length one byte shorter or longer (the buffer has room).
            for (int change = 0; change < 24; ++change) {
                std::vector<unsigned char> m = base;
                m.resize(base.size() + 16, 0);
                int32_t l = len;
                const unsigned what = rng() % 8;
                if (what == 0) {
                    l += (rng() & 1) ? 1 : -1;
                } else if (what == 1 && len > 0) {
                    const int64_t o = len - 2 + static_cast<int64_t>(rng() % 4);
                    const size_t at = 6 + rng() % (m.size() - 7);
                    put(m, at, o, 2);
                } else {
                    const size_t at = 2 + rng() % (base.size() - 2);
                    m[at] = (rng() & 1) ? kBytes[rng() % std::size(kBytes)]
                                        : static_cast<unsigned char>(rng());
                }
                EXPECT_EQ(catalogue::check_variant_quick(v, m.data(), l),
                          catalogue::check_variant_exact(v, m.data(), l))
                    << v.name << " round " << round << " change " << change;
            }
        }
    }
    catalogue::set_fault_sink(nullptr);
}

} // namespace
