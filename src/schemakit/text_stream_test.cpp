#include "schemakit/text_stream.h"

#include "basekit/diag_log_testing.h"
#include "basekit/file_layer.h"
#include "schemakit/schemakit_testing.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using schemakit_test::RecordingSink;

const std::map<std::string, std::string> kPatterns = {
    {"FILE_12_701", "td"}, {"FILE_13b_701", "td"}, {"FILE_31_701", "td"}};

// A stream over a file read with _Read, or over a text handed out in pieces of given sizes.
struct TestStream {
    TxtStream s{};
    int fd = -1;
    std::string text;
    std::size_t at = 0;
    std::vector<int> pieces; // sizes handed out in turn (repeating), for the text form
    std::size_t piece = 0;
    int overdeliver = 0; // bytes reported beyond what was asked, once
    int stop_at = -1;    // line number at which the line function stops
    std::vector<std::string> lines;
    std::vector<int> numbers;

    static int read(TxtStream* s, char* buf, int cap) {
        auto* t = reinterpret_cast<TestStream*>(s);
        if (t->overdeliver)
            return cap + t->overdeliver;
        if (t->fd >= 0)
            return _Read(t->fd, buf, cap);
        int n = static_cast<int>(t->text.size() - t->at);
        if (!t->pieces.empty())
            n = std::min(n, t->pieces[t->piece++ % t->pieces.size()]);
        n = std::min(n, cap);
        t->text.copy(buf, static_cast<std::size_t>(n), t->at);
        t->at += static_cast<std::size_t>(n);
        return n;
    }
    static int line(TxtStream* s, char* l) {
        auto* t = reinterpret_cast<TestStream*>(s);
        t->lines.push_back(l);
        t->numbers.push_back(s->line);
        return s->line == t->stop_at;
    }
    explicit TestStream(Err0Sink* sink) {
        s.read = read;
        s.line_func = line;
        s.sink = sink;
        s.name = "defs.map";
    }
};
static_assert(offsetof(TestStream, s) == 0);

class TextStream : public zt::TempDirTest {
  protected:
    // Reads `content` written to a real file.
    int read_file(const std::string& content, TestStream& t, int size = 0) {
        const std::string path = tmp.write("stream.txt", content);
        t.fd = _Open(path.c_str(), 0);
        EXPECT_GE(t.fd, 0);
        const int r = TxtStreamReadLines(&t.s, size);
        _Close(t.fd);
        return r;
    }
};

TEST_F(TextStream, MarkLineEndsCutCharacterAndLastLine) {
    RecordingSink sink(kPatterns);
    TestStream t(sink.sink());
    // The euro sign's three bytes lie at offsets 4095 to 4097: the first read ends inside it.
    const std::string second = std::string(3992, 'b') + "\xE2\x82\xAC" + " \t";
    const std::string content =
        "\xEF\xBB\xBF" + std::string(99, 'a') + "\n" + second + "\r\n\n  \r\nlast";
    EXPECT_EQ(read_file(content, t), 0);
    EXPECT_EQ(t.s.bom, 1);
    ASSERT_EQ(t.lines.size(), 3u);
    EXPECT_EQ(t.lines[0], std::string(99, 'a'));
    EXPECT_EQ(t.lines[1], std::string(3992, 'b') + "\xE2\x82\xAC");
    EXPECT_EQ(t.lines[2], "last");
    EXPECT_EQ(t.numbers, (std::vector<int>{1, 2, 5})); // empty lines are counted
    EXPECT_TRUE(sink.reports().empty());
}

TEST_F(TextStream, OnlyTheMarkAndALineEnd) {
    RecordingSink sink(kPatterns);
    TestStream t(sink.sink());
    EXPECT_EQ(read_file("\xEF\xBB\xBF\n", t), 0);
    EXPECT_EQ(t.s.bom, 1);
    EXPECT_TRUE(t.lines.empty());
    TestStream plain(sink.sink());
    EXPECT_EQ(read_file("x\n", plain), 0);
    EXPECT_EQ(plain.s.bom, 0);
}

TEST_F(TextStream, FaultsAreReportedAtTheirLines) {
    struct Case {
        std::string content;
        int size;
        int result;
        const char* report;
    };
    const std::string ok = "one\ntwo\n";
    const Case cases[] = {
        {ok + std::string("x\0y\n", 4), 0, 3, "FILE_13b_701(defs.map,3)"},
        {ok + std::string(4096, 'l') + "\n", 0, 3, "FILE_31_701(defs.map,3)"},
        {ok + std::string(5000, 'l') + "\n", 6000, 0, nullptr},       // a larger buffer holds it
        {ok + std::string(4095, 'l') + "\nend", 0, 0, nullptr},       // the line and its "\n" fit
        {"\xC0\x80\n", 0, 1, "FILE_12_701(defs.map,1)"},              // over-long form
        {ok + "\xED\xA0\x80\n", 0, 3, "FILE_12_701(defs.map,3)"},     // a surrogate
        {ok + "\xF4\x90\x80\x80\n", 0, 3, "FILE_12_701(defs.map,3)"}, // above U+10FFFF
        {ok + "\xE2\x82", 0, 3, "FILE_12_701(defs.map,3)"},           // cut by the end
        {ok + "ok\x80\n", 0, 3, "FILE_12_701(defs.map,3)"},
        {ok + "\xF0\x9F\x98\x80 z\n", 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        RecordingSink sink(kPatterns);
        TestStream t(sink.sink());
        EXPECT_EQ(read_file(c.content, t, c.size), c.result) << testing::PrintToString(c.content);
        if (c.report)
            EXPECT_EQ(sink.lines(), std::vector<std::string>{c.report});
        else
            EXPECT_TRUE(sink.lines().empty());
    }
}

TEST(TextStreamPieces, AnySplitOfTheInputReadsTheSame) {
    const std::string content = "\xEF\xBB\xBF"
                                "za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87\r\n\n"
                                "\xE2\x82\xAC\xF0\x9F\x98\x80\t\nlast";
    for (int piece = 1; piece <= 7; ++piece) {
        RecordingSink sink(kPatterns);
        TestStream t(sink.sink());
        t.text = content;
        t.pieces = {piece, 1, piece + 2};
        EXPECT_EQ(TxtStreamReadLines(&t.s, 0), 0) << piece;
        EXPECT_EQ(t.s.bom, 1) << piece;
        EXPECT_EQ(t.lines, (std::vector<std::string>{"za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87",
                                                     "\xE2\x82\xAC\xF0\x9F\x98\x80", "last"}))
            << piece;
        EXPECT_TRUE(sink.lines().empty());
    }
}

TEST(TextStreamPieces, StopsReadFailuresAndMemory) {
    TestStream stop(nullptr);
    stop.text = "a\nb\nc\n";
    stop.stop_at = 2;
    EXPECT_EQ(TxtStreamReadLines(&stop.s, 0), 0);
    EXPECT_EQ(stop.lines, (std::vector<std::string>{"a", "b"}));

    TestStream over(nullptr);
    over.overdeliver = 1;
    EXPECT_EQ(TxtStreamReadLines(&over.s, 0), -1);

    TestStream failing(nullptr);
    failing.s.read = [](TxtStream*, char*, int) { return -1; };
    EXPECT_EQ(TxtStreamReadLines(&failing.s, 0), -1);

    TestStream nomem(nullptr);
    nomem.text = "a\n";
    {
        schemakit_test::FailAllocationAfter fail(0);
        EXPECT_EQ(TxtStreamReadLines(&nomem.s, 0), -7);
    }
    EXPECT_TRUE(nomem.lines.empty());
    EXPECT_EQ(TxtStreamReadLines(nullptr, 0), -1);
}

TEST(TextStreamPieces, WithoutASinkTheFaultIsLogged) {
    zt::TempDir tmp;
    logtest::LogCapture log(tmp);
    TestStream t(nullptr);
    t.text = "a\nb\xFF\n";
    EXPECT_EQ(TxtStreamReadLines(&t.s, 0), 2);
    TestStream n(nullptr);
    n.text = std::string("a\0", 2);
    EXPECT_EQ(TxtStreamReadLines(&n.s, 0), 1);
    std::vector<std::string> bodies;
    for (const std::string& r : log.records())
        if (logtest::place_number(logtest::body(r), "txtstrm") > 0)
            bodies.push_back(logtest::body(r));
    ASSERT_EQ(bodies.size(), 2u) << log.text();
    EXPECT_NE(bodies[0].find(") 2 1 defs.map"), std::string::npos) << bodies[0];
    EXPECT_NE(bodies[1].find(") 1 defs.map"), std::string::npos) << bodies[1];
}

} // namespace
