// The message names, the flag initialisers and the generated descriptions.
#include <cstring>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "catalogue/descriptor.h"
#include "catalogue/msgcat.h"

namespace {

TEST(MsgName, NamesNumbersOfTheCatalogueOnly) {
    EXPECT_STREQ(GetMsgName(1100), "MSG_WINDOW");
    EXPECT_STREQ(GetMsgName(3101), "MSG_INIT_EVALHOST");
    EXPECT_STREQ(GetMsgName(3100), "MSG_EVALUATE");
    EXPECT_STREQ(GetMsgName(1), "MSG_CONSTS");
    EXPECT_STRNE(GetMsgName(10000), "MSG_UNKNOWN"); // the last number has a name
    // Only the final suffix is a suffix: this name holds _TYPE in its middle.
    EXPECT_STREQ(GetMsgName(4119), "MSG_TRACE_VAR_BP_TYPE_ALL_DEL");
    for (int32_t n : {0, 9999, -1, 10001, 65536 + 1100, INT32_MIN})
        EXPECT_STREQ(GetMsgName(n), "MSG_UNKNOWN") << n;
}

TEST(MsgName, EveryVariantIsNamedByItsNumber) {
    std::set<int> numbers;
    for (const catalogue::Variant& v : catalogue::variants()) {
        numbers.insert(v.number);
        EXPECT_STREQ(GetMsgName(v.number), v.base) << v.name;
        EXPECT_EQ(std::string(v.name), std::string(v.base) + (v.reply ? "_RET_TYPE" : "_TYPE"));
    }
    EXPECT_EQ(numbers.size(), 668u);
}

TEST(MsgInit, ChangesOnlyTheReplyFlag) {
    // A message at an odd address, among bytes that must stay as they are.
    unsigned char buf[12];
    std::memset(buf, 0x5A, sizeof buf);
    unsigned char* m = buf + 1;
    m[4] = 0x04;
    m[5] = 0x00;
    MsgInit_PUMP_MESSAGES_RET_TYPE(m); // a reply on 0x0004 leaves 0x0044
    EXPECT_EQ(m[4], 0x44);
    EXPECT_EQ(m[5], 0x00);
    MsgInit_PUMP_MESSAGES_RET_TYPE(m); // and again: still 0x0044
    EXPECT_EQ(m[4], 0x44);
    m[5] = 0xFF;
    MsgInit_WINDOW_TYPE(m); // a request on 0xFF44 leaves 0xFF04
    EXPECT_EQ(m[4], 0x04);
    EXPECT_EQ(m[5], 0xFF);
    MsgInit_WINDOW_CLOSED_TYPE(m);
    EXPECT_EQ(m[4], 0x04);
    for (size_t i = 0; i < sizeof buf; ++i) {
        if (i != 5 && i != 6) {
            EXPECT_EQ(buf[i], 0x5A) << i;
        }
    }
}

TEST(Descriptor, CountsOfTheCatalogue) {
    size_t replies = 0, strided = 0, texts = 0;
    std::set<int> requests, answers;
    for (const catalogue::Variant& v : catalogue::variants()) {
        replies += v.reply;
        strided += v.strided;
        texts += v.has_texts;
        (v.reply ? answers : requests).insert(v.number);
    }
    EXPECT_EQ(catalogue::variants().size(), 945u);
    EXPECT_EQ(replies, 280u);
    EXPECT_EQ(strided, 106u);
    EXPECT_EQ(texts, 332u);
    std::set<int> reply_only;
    for (int n : answers)
        if (!requests.count(n))
            reply_only.insert(n);
    EXPECT_EQ(reply_only, (std::set<int>{1294, 3851, 5003}));
}

TEST(Descriptor, FindsVariantsByNumberAndFlag) {
    const catalogue::Variant* w = catalogue::find_variant(1100, 0x0004);
    ASSERT_NE(w, nullptr);
    EXPECT_STREQ(w->name, "MSG_WINDOW_TYPE");
    EXPECT_EQ(w->fixed_size, 30);
    EXPECT_EQ(catalogue::find_variant(1100, FLAG_IS_RET_TYPE), nullptr); // request only
    EXPECT_EQ(catalogue::find_variant(1294, 0), nullptr);                // reply only
    ASSERT_NE(catalogue::find_variant(1294, FLAG_IS_RET_TYPE), nullptr);
    EXPECT_EQ(catalogue::find_variant(9999, 0), nullptr);
    const catalogue::Variant* r = catalogue::find_variant(1005, FLAG_IS_RET_TYPE);
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->name, "MSG_SYSTEM_INITIATED_RET_TYPE");
}

// A few layouts whose descriptions carry the points the naming and padding rules settle.
TEST(Descriptor, LayoutsAndLogNames) {
    using catalogue::ItemKind;
    const catalogue::Variant* w = catalogue::find_variant(1100, 0);
    auto wi = catalogue::items(*w);
    ASSERT_EQ(wi.size(), 9u);
    EXPECT_EQ(wi[4].kind, ItemKind::table); // TxtArrayBut, a str[]: a table of one text column
    EXPECT_EQ(wi[4].offset, 18);
    EXPECT_EQ(wi[4].entry_size, 2);
    auto c = catalogue::columns(wi[4]);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_STREQ(c[0].build_name, "TxtArrayBut_String");
    EXPECT_STREQ(c[0].check_suffix, ".StringNdx");
    const catalogue::Rule& flags = catalogue::rule(wi[0].rule);
    EXPECT_TRUE(catalogue::rule_accepts(flags, 0x02DFFFFF, 4));
    EXPECT_FALSE(catalogue::rule_accepts(flags, 0x00200000, 4));

    // 7013: the record's names differ between builder and check; its pad is reserved.
    auto a = catalogue::items(*catalogue::find_variant(7013, 0));
    EXPECT_STREQ(a[1].build_name, "AutorepCommonParams_AutorepOutForm");
    EXPECT_STREQ(a[1].check_name, "AutorepCommonParams.AutorepOutForm");
    EXPECT_EQ(a.back().kind, ItemKind::reserved);
    EXPECT_EQ(a.back().offset, 30);
    EXPECT_EQ(a.back().count, 31);

    // 2501 State: built from an i8, read by the check as u8.
    for (const catalogue::Item& it : catalogue::items(*catalogue::find_variant(2501, 0)))
        if (std::string(it.build_name) == "State") {
            EXPECT_EQ(it.type, catalogue::ValType::i8);
            EXPECT_EQ(it.check_type, catalogue::ValType::u8);
        }

    // 1359 reply: WrapInfo's columns in the order the 1451 reply and 1344 request have them.
    for (const catalogue::Item& it :
         catalogue::items(*catalogue::find_variant(1359, FLAG_IS_RET_TYPE)))
        if (std::string(it.build_name) == "WrapInfo") {
            auto wc = catalogue::columns(it);
            EXPECT_STREQ(wc[0].build_name, "WrapInfo_Wrap");
            EXPECT_EQ(wc[1].offset, 2);
        }

    // A text column carries Ndx in check names only; an f64 may sit at an offset of 4k.
    auto s = catalogue::items(*catalogue::find_variant(1259, 0));
    bool f64_at_12 = false;
    for (const catalogue::Item& it : s)
        f64_at_12 |= it.type == catalogue::ValType::f64 && it.offset == 12;
    EXPECT_TRUE(f64_at_12);
}

TEST(Descriptor, RulesCompareWithTheFieldsWidth) {
    // MSG_CONSTS_TYPE's colors accepts only 0xF0000000 read as i32.
    auto items = catalogue::items(*catalogue::find_variant(1, 0));
    const catalogue::Rule& colors = catalogue::rule(items[10].rule);
    EXPECT_TRUE(catalogue::rule_accepts(colors, -268435456, 4));
    EXPECT_FALSE(catalogue::rule_accepts(colors, 0xF0000000LL, 4));
    const catalogue::Rule& net = catalogue::rule(items[7].rule);
    EXPECT_TRUE(catalogue::rule_accepts(net, -21, 4));
    EXPECT_TRUE(catalogue::rule_accepts(net, 0, 4));
    EXPECT_FALSE(catalogue::rule_accepts(net, -9, 4));
    // A mask on a signed byte is about its bits: -1 is 0xFF.
    catalogue::Rule mask{catalogue::RuleKind::mask, 0, 0, 0xFF};
    EXPECT_TRUE(catalogue::rule_accepts(mask, -1, 1));
    catalogue::Rule low{catalogue::RuleKind::mask, 0, 0, 0x7F};
    EXPECT_FALSE(catalogue::rule_accepts(low, -1, 1));
}

} // namespace
