#include "schemakit/def_records.h"

#include "basekit/heap.h"
#include "schemakit/schemakit_testing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

struct Table {
    DefTextSource src;
    int asked = -100;
    static const char* get(DefTextSource* s, int32_t n) {
        reinterpret_cast<Table*>(s)->asked = n;
        return n == 3 ? "three" : nullptr;
    }
};

int64_t header_of(DefOP v) {
    int64_t h;
    std::memcpy(&h, reinterpret_cast<const char*>(v) - 8, 8);
    return h;
}

TEST(DefOP, ReferencesTextsAndTheirHeader) {
    Table t{{Table::get}};
    EXPECT_STREQ(DefOPGet(7, &t.src), "three");
    EXPECT_EQ(t.asked, 3);
    EXPECT_STREQ(DefOPGet(9, &t.src), ""); // the table has no text 4
    EXPECT_STREQ(DefOPGet(0, &t.src), "");
    EXPECT_STREQ(DefOPGet(7, nullptr), "");
    EXPECT_STREQ(DefOPGet(-1, &t.src), "");
    EXPECT_EQ(t.asked, -1); // the number is the value shifted right with its sign
    EXPECT_EQ(DefOPGetDynamic(7), nullptr);
    EXPECT_EQ(DefOPGetDynamic(0), nullptr);

    DefOP v = 7;
    ASSERT_EQ(DefOPSetString(&v, "hello"), 1);
    EXPECT_EQ(v & 1, 0);
    EXPECT_STREQ(DefOPGetDynamic(v), "hello");
    EXPECT_STREQ(DefOPGet(v, &t.src), "hello");
    EXPECT_EQ(header_of(v), 7);
    DefOPFree(&v);
    EXPECT_EQ(v, 0);

    DefOP z = 0;
    ASSERT_EQ(DefOPSetString(&z, "x"), 1);
    EXPECT_EQ(header_of(z), 0);
    const DefOP first = z;
    ASSERT_EQ(DefOPSetString(&z, "y"), 1); // the old text is the caller's to free
    EXPECT_EQ(header_of(z), 0);
    DefOP old = first;
    DefOPFree(&old);
    DefOPFree(&z);
    DefOP ref = 5;
    DefOPFree(&ref);
    EXPECT_EQ(ref, 0);
}

TEST(DefOP, MaxCharsAndMemory) {
    DefOP v = 0;
    ASSERT_EQ(DefOPSetStringMaxChars(&v,
                                     "ab\x86\xFC\x80\x81"
                                     "cd",
                                     4),
              1); // 3-byte character
    EXPECT_EQ(std::string(DefOPGetDynamic(v)), "ab\x86\xFC\x80\x81");
    DefOPFree(&v);
    v = 11;
    {
        schemakit_test::FailAllocationAfter fail(0);
        EXPECT_EQ(DefOPSetString(&v, "x"), 0);
    }
    EXPECT_EQ(v, 11);
}

TEST(DefReadDone, FreesExtensionsAndClearsTheirPointers) {
    auto* recs = static_cast<uint8_t*>(Acalloc(2, TDATABASE_SIZE));
    auto* ext = static_cast<DefTableExtension*>(Acalloc(1, sizeof(DefTableExtension)));
    auto* node = static_cast<DefFormulaNode*>(Acalloc(1, sizeof(DefFormulaNode)));
    auto* second = static_cast<DefFormulaNode*>(Acalloc(1, sizeof(DefFormulaNode)));
    node->next = second;
    node->built = Amalloc(10);
    ASSERT_EQ(DefOPSetString(&second->text, "text"), 1);
    ext->lists[3] = node;
    std::memcpy(recs + TDATABASE_SIZE + TDATABASE_EXTENSION, &ext, sizeof ext);
    DefReadDone_tDataBase(recs, 2); // AddressSanitizer sees a leak if anything stays
    void* cleared = &cleared;
    std::memcpy(&cleared, recs + TDATABASE_SIZE + TDATABASE_EXTENSION, sizeof cleared);
    EXPECT_EQ(cleared, nullptr);
    DefReadDone_tDataBase(recs, 2); // nothing left to free
    DefReadDone_tDataBase(nullptr, 3);
    Afree(recs);
}

} // namespace
