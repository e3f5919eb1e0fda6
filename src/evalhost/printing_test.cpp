// The print messages served by the host in the test process, against the simulated logic: the
// driver file read back by a decoder written from its layout, the initialisation's reply, the
// print call's checks and the export's choices and clean-up (without a Java runtime here).
#include "evalhost/file_session_testing.h"

#include "evalhost/printing.h"
#include "evalhost/work_dir.h"

#include "basekit/file_layer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

using namespace evalhost_testing;
namespace sim = simserver;
namespace fs = std::filesystem;

// The logic's description: every field a value of its own.
sim::Bytes description(const std::string& title, int32_t extra, int16_t landscape) {
    sim::MsgWriter w(1602, 1370, 0);
    for (std::size_t i = 8; i < 328; ++i)
        w.u8(i, uint8_t(i * 7));
    for (std::size_t i = 328; i < 912; i += 4)
        w.i32(i, int32_t(i));
    w.i32(912, extra);
    for (std::size_t i = 916; i < 920; ++i)
        w.u8(i, uint8_t(i));
    w.text(920, title).text(922, "device-" + std::string(120, 'd'));
    for (int i = 0; i < 26; ++i)
        w.text(924 + 2 * i, "font" + std::to_string(i) + std::string(i == 3 ? 40 : 0, 'f'));
    for (int i = 0; i < 12; ++i)
        w.text(976 + 2 * i, "space" + std::to_string(i));
    w.i16(1000, 10).i16(1002, 10).i16(1004, 10).i16(1006, 10).i16(1008, 77);
    w.i16(1010, landscape).i16(1012, 1).i16(1014, 14).i16(1016, 16).i16(1018, 18);
    w.u8(1020, 1);
    for (std::size_t i = 1021; i < 1370; ++i)
        w.u8(i, uint8_t(i % 251));
    return w.finish();
}

sim::Bytes piece(int32_t at, const std::string& bytes) {
    sim::MsgWriter w(1603, 16, 0);
    w.i32(8, at).u16(12, 0).u16(14, uint16_t(bytes.size())).raw(bytes_of(bytes));
    return w.finish();
}

sim::Bytes init_prt(int8_t graphic) {
    sim::MsgWriter w(1604, 47, FLAG_PROC_CALL);
    w.text(24, "").text(26, "").text(28, "");
    w.u8(31, 1).u8(32, 1).u8(36, 1).u8(37, uint8_t(graphic)).u8(38, 1).u8(39, 0).u8(40, 4).u8(41, 5);
    w.u8(43, 9).u8(46, 3);
    return w.finish();
}

// An initialisation without the data-set flag: the host's print state as a fresh session has it,
// whatever an earlier initialisation of the process set.
sim::Bytes plain_init() {
    sim::MsgWriter w(1604, 47, FLAG_PROC_CALL);
    w.text(24, "").text(26, "").text(28, "");
    return w.finish();
}

struct Call {
    bool execution = true, on_winterm = true, append = false;
    std::string file_name = "srv\\report.dat", export_file;
};
sim::Bytes call_printer(const Call& c) {
    sim::MsgWriter w(1611, 33, FLAG_PROC_CALL);
    w.i16(8, 42).i16(10, 6);
    w.text(12, c.file_name).text(14, "title").text(16, c.export_file).text(18, "admin").text(20, "user");
    w.u8(22, c.execution).u8(24, c.on_winterm).u8(31, c.append);
    return w.finish();
}

template <class T> T at(const std::string& f, std::size_t off) {
    T v;
    std::memcpy(&v, f.data() + off, sizeof v);
    return v;
}

class Printing : public FileSession {
  protected:
    void SetUp() override {
        FileSession::SetUp();
        HostSetMessageRouter(kRouterPrinting, DispatchPrintMessage);
    }
    // The logic's side: 1620 recorded, 1654 and 1653 answered as set, files through FileTalk.
    void serve_print(std::vector<sim::Bytes> messages, sim::FileTalk& talk) {
        auto es = script(std::move(messages));
        es.join_start_notices = true;
        auto file_hook = talk.hook();
        es.host_calls = [this, file_hook](const sim::Bytes& m, sim::LogicTurns& logic) {
            const uint16_t n = sim::MsgView(m).header().number;
            if (n == 1620) {
                printer_names.push_back(sim::reply_text(m, 8, 10).value_or("<bad>"));
                logic.send({sim::MsgWriter(1620, 8, FLAG_PROC_RET | FLAG_IS_RET_TYPE).finish()});
                return true;
            }
            if (n == 1654 || n == 1653) {
                checks.push_back(n);
                sim::MsgWriter w(n, n == 1654 ? 9 : 10, FLAG_PROC_RET | FLAG_IS_RET_TYPE);
                w.u8(8, n == 1654 ? mark_error : 0);
                if (n == 1653)
                    w.u8(9, wrong_version);
                logic.send({w.finish()});
                return true;
            }
            return file_hook(m, logic);
        };
        serve(es);
    }
    std::vector<int32_t> print_answers() const {
        std::vector<int32_t> out;
        for (const sim::Bytes& m : from_host(1611))
            out.push_back(m.size() == 9 ? m[8] : -1);
        return out;
    }
    static std::vector<std::string> work_files() {
        std::string native = std::string(GetWorkDir()).substr(2);
        std::replace(native.begin(), native.end(), '\\', '/');
        std::vector<std::string> out;
        if (fs::exists(native))
            for (const auto& e : fs::directory_iterator(native))
                out.push_back(e.path().filename().string());
        return out;
    }
    std::vector<std::string> printer_names;
    std::vector<uint16_t> checks;
    uint8_t mark_error = 0, wrong_version = 0;
};

TEST_F(Printing, DriverFileHoldsTheDescriptionAtItsOffsets) {
    sim::FileTalk talk({});
    serve_print({description(std::string(45, 'T'), 0, 0), init_prt(0)}, talk);
    const std::string path = tmp.file("plain.drv");
    const int fd = WriteDriverFile(path.c_str());
    ASSERT_GE(fd, 0);
    _Close(fd);
    const std::string f = zt::TempDir::read(path);
    ASSERT_EQ(f.size(), 2780u);
    EXPECT_EQ(f.substr(0, 53), std::string("<(C) Pellandor SA  GDI  Printer Driver File>< v.6 >\x0A\x0D"));
    EXPECT_EQ(f.substr(53, 75), std::string(75, '\0'));
    const std::size_t d = 128;
    EXPECT_EQ(f.substr(d, 40), std::string(39, 'T') + '\0');
    EXPECT_EQ(f.substr(d + 40, 104), "device-" + std::string(96, 'd') + '\0');
    EXPECT_EQ(at<int16_t>(f, d + 144), 10);
    EXPECT_EQ(at<int16_t>(f, d + 150), 10);
    EXPECT_EQ(uint8_t(f[d + 152]), 1);
    EXPECT_EQ(f.substr(d + 153, 3), std::string(3, '\0'));
    EXPECT_EQ(at<int16_t>(f, d + 156), 77);
    EXPECT_EQ(at<int16_t>(f, d + 158), 0);
    EXPECT_EQ(at<int16_t>(f, d + 160), 1);
    EXPECT_EQ(at<int16_t>(f, d + 162), 14);
    EXPECT_EQ(at<int16_t>(f, d + 166), 18);
    for (std::size_t i = 0; i < 320; ++i)
        ASSERT_EQ(uint8_t(f[d + 168 + i]), uint8_t((8 + i) * 7)) << i;
    for (std::size_t i = 0; i < 584; i += 4)
        ASSERT_EQ(at<int32_t>(f, d + 488 + i), int32_t(328 + i)) << i;
    EXPECT_EQ(at<int32_t>(f, d + 1072), 0);
    EXPECT_EQ(at<int32_t>(f, d + 1076), 0);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(uint8_t(f[d + 1080 + i]), uint8_t(916 + i));
    EXPECT_EQ(f.substr(d + 1084, 32), "font0" + std::string(27, '\0'));
    EXPECT_EQ(f.substr(d + 1084 + 3 * 32, 32), "font3" + std::string(26, 'f') + '\0');
    EXPECT_EQ(f.substr(d + 1916 + 11 * 32, 8), std::string("space11\0", 8));
    for (std::size_t i = 0; i < 349; ++i)
        ASSERT_EQ(uint8_t(f[d + 2300 + i]), uint8_t((1021 + i) % 251)) << i;
    EXPECT_EQ(f.substr(d + 2649, 3), std::string(3, '\0'));
}

TEST_F(Printing, ExtraDataPiecesInsideTheBlockOnly) {
    sim::FileTalk talk({});
    serve_print({description("t", 100, 0), piece(10, "abc"), piece(98, "xyzzy"), piece(-1, "q"),
                 init_prt(0)},
                talk);
    EXPECT_EQ(CurrentDescriptionDataSize(), 100);
    const std::string path = tmp.file("data.drv");
    const int fd = WriteDriverFile(path.c_str());
    ASSERT_GE(fd, 0);
    _Close(fd);
    const std::string f = zt::TempDir::read(path);
    ASSERT_EQ(f.size(), 2880u);
    EXPECT_EQ(at<int32_t>(f, 128 + 1076), 100);
    std::string expected(100, '\0');
    expected.replace(10, 3, "abc");
    EXPECT_EQ(f.substr(2780), expected);
    // A size the logic cannot mean leaves no block.
    TearDown();
    SetUp();
    sim::FileTalk again({});
    serve_print({description("t", -5, 0), init_prt(0)}, again);
    EXPECT_EQ(CurrentDescriptionDataSize(), 0);
}

TEST_F(Printing, InitialisationAnnouncesTheMarginsAndAnswersThePage) {
    sim::FileTalk talk({});
    serve_print({description("t", 0, 1), init_prt(-1)}, talk);
    ASSERT_EQ(printer_names, (std::vector<std::string>{"TPaperMargin        a        a        a        a\n"}));
    auto r = from_host(1604);
    ASSERT_EQ(r.size(), 1u);
    const std::string m(r[0].begin(), r[0].end());
    ASSERT_EQ(m.size(), 51u);
    EXPECT_EQ(at<uint16_t>(m, 4) & (FLAG_PROC_RET | FLAG_IS_RET_TYPE), FLAG_PROC_RET | FLAG_IS_RET_TYPE);
    EXPECT_DOUBLE_EQ(at<double>(m, 8), 11.692913055419922 - 20 / 25.4);
    EXPECT_DOUBLE_EQ(at<double>(m, 16), 8.267716407775879 - 20 / 25.4);
    EXPECT_EQ(at<int32_t>(m, 24), 1);
    for (std::size_t o : {28, 30, 32, 34})
        EXPECT_EQ(at<int16_t>(m, o), 10);
    EXPECT_EQ(at<int16_t>(m, 36), 1);
    EXPECT_EQ(at<int16_t>(m, 38), 0);
    const uint8_t tail[] = {1, 0, 1, 1, 4, 5, 1, 1, 0, 1, 3};
    for (std::size_t i = 0; i < sizeof tail; ++i)
        EXPECT_EQ(uint8_t(m[40 + i]), tail[i]) << 40 + i;
}

TEST_F(Printing, PrintCallChecksAndExportChoices) {
    sim::FileTalkScript fs_script;
    fs_script.server_files["srv\\report.dat"] = bytes_of("report data");
    sim::FileTalk talk(fs_script);
    const std::string existing = tmp.write("kept.pdf", "old export");
    const std::string appended = tmp.write("append.pdf", "earlier pages");
    Call off;
    off.execution = false;
    off.export_file = tmp.file("x.pdf");
    Call none; // no export file: the checks alone
    Call doc;
    doc.export_file = tmp.file("x.doc");
    Call pdf;
    pdf.export_file = tmp.file("new.PDF");
    const std::string fetch_kept = tmp.write("fetchkept.pdf", "keep me");
    Call failed_fetch;
    failed_fetch.export_file = fetch_kept;
    failed_fetch.file_name = "srv\\missing.dat";
    Call over_existing;
    over_existing.export_file = existing;
    Call append;
    append.export_file = appended;
    append.append = true;
    // DataSetInFlag is off: every call with Execution set asks 1654, then 1653.
    sim::MsgWriter init(1604, 47, FLAG_PROC_CALL);
    init.text(24, "").text(26, "").text(28, "");
    serve_print({description("t", 0, 0), init.finish(), call_printer(off), call_printer(none),
                 call_printer(doc), call_printer(pdf), call_printer(failed_fetch),
                 call_printer(over_existing), call_printer(append)},
                talk);
    EXPECT_EQ(print_answers(), (std::vector<int32_t>{0, 1, 0, 0, 0, 0, 0}));
    // Execution 0 asks nothing; the six others ask both checks.
    EXPECT_EQ(checks.size(), 12u);
    // No runtime beside the test program: the PDF export stops at the tool and says so, and
    // the output it opened is gone again; the failed fetch and the append leave theirs as they were.
    EXPECT_EQ(reports(), (std::vector<std::string>{"DIAL_1_1278", "DIAL_1_1278", "DIAL_1_1278"}));
    EXPECT_FALSE(fs::exists(tmp.file("new.PDF")));
    EXPECT_FALSE(fs::exists(existing));
    EXPECT_EQ(zt::TempDir::read(fetch_kept), "keep me");
    EXPECT_EQ(zt::TempDir::read(appended), "earlier pages");
    // The fetches: PDF, the missing one, over the existing file and the append.
    EXPECT_EQ(talk.fetches().size(), 4u);
    EXPECT_TRUE(work_files().empty()) << ::testing::PrintToString(work_files());
}

TEST_F(Printing, AFailedMarkCheckAnswersZero) {
    sim::FileTalk talk({});
    Call none;
    mark_error = 1;
    serve_print({plain_init(), call_printer(none)}, talk);
    EXPECT_EQ(print_answers(), (std::vector<int32_t>{0}));
    EXPECT_EQ(checks, (std::vector<uint16_t>{1654}));
}

TEST_F(Printing, AWrongReportVersionAnswersZero) {
    sim::FileTalk talk({});
    Call none;
    wrong_version = 1;
    serve_print({plain_init(), call_printer(none)}, talk);
    EXPECT_EQ(print_answers(), (std::vector<int32_t>{0}));
    EXPECT_EQ(checks, (std::vector<uint16_t>{1654, 1653}));
}

TEST(PrintRouter, TakesItsNumbersOnly) {
    std::vector<uint8_t> b(MSG_BUFFER_SIZE, 0);
    auto with = [&](uint16_t n) {
        ::MsgHeader h{n, 8, 0, 0};
        std::memcpy(b.data(), &h, sizeof h);
        return b.data();
    };
    EXPECT_TRUE(DispatchPrintMessage(with(1605)));
    EXPECT_TRUE(DispatchPrintMessage(with(1612)));
    for (uint16_t n : {1600, 1601, 1606, 1610, 1613, 1620, 1653})
        EXPECT_FALSE(DispatchPrintMessage(with(n))) << n;
}

} // namespace
