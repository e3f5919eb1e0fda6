// The description reader: a full description read and written back, and bad descriptions.
#include "reportrt/report_description.h"

#include <gtest/gtest.h>

namespace reportrt {
namespace {

const char kGood[] = "zorva-report 1\n"
                     "# a comment\n"
                     "printer DISPLAY\n"
                     "parameter region text multi range\n"
                     "table orders\n"
                     "property DSN=shop\n"
                     "query SELECT id, name FROM orders\n"
                     "section Title\n"
                     "text Orders of {?region}\n"
                     "field orders.name\n"
                     "section Details\n"
                     "rows orders id name\n"
                     "linked C:\\pics\\logo.bmp\n"
                     "subreport Notes\n"
                     "table notes\n"
                     "query SELECT note FROM notes\n"
                     "section Notes header\n"
                     "rows notes\n"
                     "end\n"
                     "end-report\n";

TEST(ReportDescription, ReadsEveryItemAndWritesItBack) {
    Report r;
    ReadError e;
    ASSERT_TRUE(read_description(kGood, r, e)) << e.line << ": " << e.message;
    EXPECT_EQ(r.printer, "DISPLAY");
    ASSERT_EQ(r.parameters.size(), 1u);
    EXPECT_TRUE(r.parameters[0].multi);
    EXPECT_TRUE(r.parameters[0].ranges);
    ASSERT_EQ(r.tables.size(), 1u);
    EXPECT_EQ(r.tables[0].properties.at(0).second, "shop");
    ASSERT_EQ(r.sections.size(), 2u);
    ASSERT_EQ(r.sections[1].items.size(), 3u);
    EXPECT_EQ(r.sections[1].items[0].columns, (std::vector<std::string>{"id", "name"}));
    EXPECT_EQ(r.sections[1].items[1].kind, ItemKind::Linked);
    ASSERT_EQ(r.subreports.size(), 1u);
    EXPECT_EQ(r.subreports[0].tables.at(0).name, "notes");

    // Saved rows with the characters that need escapes survive the round trip.
    r.saved_with_data = true;
    r.tables[0].columns = {"id", "name"};
    r.tables[0].rows = {{"1", "tab\there"}, {"2", "back\\slash\nline"}};
    r.subreports[0].tables[0].columns = {"note"};
    std::string text = write_description(r);
    Report again;
    ASSERT_TRUE(read_description(text, again, e)) << e.line << ": " << e.message << "\n" << text;
    EXPECT_TRUE(again.saved_with_data);
    EXPECT_EQ(again.tables[0].rows, r.tables[0].rows);
    EXPECT_EQ(write_description(again), text);
}

// Descriptions whose every item must come back from a write and a reread: items a subreport
// states for itself, and values that end in a carriage return of their own (before the line's
// CR LF).
TEST(ReportDescription, WhatIsWrittenReadsBackEqual) {
    const char* cases[] = {
        "zorva-report 1\nsection R\nsubreport 0\nsaved-with-data yes\ntable t\nend\n"
        "end-report\n",
        "zorva-report 1\nsaved-with-data yes\nsection R\nsubreport 0\nsaved-with-data no\n"
        "table t\nquery q\nend\nend-report\n",
        "zorva-report 1\nprinter A\nsection R\nsubreport 0\nprinter B\nend\nend-report\n",
        "zorva-report 1\r\nprinter \r\r\ntable t\r\nquery SELECT 1\r\r\nsection A\r\r\n"
        "text x\r\r\nlinked p.png\r\r\nend-report\r\n",
        "zorva-report 1\nparameter p\r number\ntable t\r\r\nproperty DSN=x\r\r\nquery q\n"
        "section S\nfield t\r.c\r\r\nrows t\r a\r\r\nsubreport N\r\r\nend\nend-report\n",
    };
    for (const char* text : cases) {
        Report r;
        ReadError e;
        ASSERT_TRUE(read_description(text, r, e)) << text << e.line << ": " << e.message;
        std::string written = write_description(r);
        Report again;
        ASSERT_TRUE(read_description(written, again, e))
            << text << e.line << ": " << e.message << "\n" << written;
        EXPECT_TRUE(again == r) << text << "\nwritten:\n" << written;
        EXPECT_EQ(write_description(again), written);
    }
}

TEST(ReportDescription, BadDescriptionsNameTheirLine) {
    const std::string head = "zorva-report 1\nsection S\n";
    struct Case {
        std::string text;
        std::size_t line;
        std::string fragment;
    } cases[] = {
        {head + "frobnicate x\nend-report\n", 3, "unknown item \"frobnicate\""},
        {head + "text " + std::string(70000, 'x') + "\nend-report\n", 3, "longer than"},
        {"zorva-report 1\ntable t\nproperty DSN=x\nsection S\nend-report\n", 2, "has no query"},
        {head + "end-report\nparameter p colour\n", 4, "after \"end-report\""},
        {"zorva-report 1\nparameter p colour\nend-report\n", 2, "unknown parameter kind"},
        {head + "text cut sh", 4, "ends before \"end-report\""},
        {"zorva-report 2\nend-report\n", 1, "not a report description"},
        {"", 1, "empty file"},
        {head + "rows missing\nend-report\n", 3, "no table \"missing\""},
        {head + "subreport A\nsection B\nsubreport C\nend\nend\nend-report\n", 5,
         "subreport inside a subreport"},
        {"zorva-report 1\ntext orphan\nend-report\n", 2, "no \"section\" line"},
        {"zorva-report 1\ntable t\nquery q\ncolumn a\nrow 1\t2\nend-report\n", 5,
         "a row of 2 values for 1 columns"},
        // Rows saved no longer once the table was read: the table needs its query.
        {"zorva-report 1\nsaved-with-data yes\ntable t\nsection S\nsubreport X\nend\n"
         "saved-with-data no\nend-report\n",
         3, "table \"t\" has no query"},
    };
    for (const Case& c : cases) {
        Report r;
        ReadError e;
        EXPECT_FALSE(read_description(c.text, r, e)) << c.fragment;
        EXPECT_EQ(e.line, c.line) << c.fragment << " / " << e.message;
        EXPECT_NE(e.message.find(c.fragment), std::string::npos) << e.message;
    }
}

} // namespace
} // namespace reportrt
