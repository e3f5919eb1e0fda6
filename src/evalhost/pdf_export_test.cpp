// One export end to end: a copy of evalhost in a temporary client directory with the stub
// export tool (testing/papyrex_stub, compiled by the JDK's javac) and the test runtime archive
// (tools/gen_test_jre.py), whose launcher runs the machine's own OpenJDK; the host unpacks it,
// a session with the simulated logic, a real JVM.
#include "testing/simserver/file_talk.h"

#include "evalhost/host_caller_testing.h"
#include "hostlink/host_link.h"
#include "platform/process_handle.h"

#include "basekit/unicode.h"
#include "testing/shell.h"
#include "testing/temp_dir.h"
#include "termproto/msg_header.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <unistd.h>

namespace {

namespace sim = simserver;
namespace fs = std::filesystem;

sim::Bytes bytes_of(const std::string& s) { return sim::Bytes(s.begin(), s.end()); }

// The logic's texts are the suite's EX_MAZOVIA.
std::string suite_text(const std::string& utf8) {
    const int32_t n = UTF8_To_EX_MAZOVIA(nullptr, utf8.c_str(), int32_t(utf8.size()));
    std::string out(std::size_t(n > 0 ? n : 0) + 1, '\0');
    UTF8_To_EX_MAZOVIA(out.data(), utf8.c_str(), int32_t(utf8.size()));
    out.resize(std::strlen(out.c_str()));
    return out;
}

sim::Bytes call_printer(const std::string& file_name, const std::string& export_file,
                        bool on_winterm) {
    sim::MsgWriter w(1611, 33, FLAG_PROC_CALL);
    w.i16(8, 1).i16(10, 6);
    w.text(12, file_name).text(14, "title").text(16, export_file).text(18, "adm").text(20, "usr");
    w.u8(22, 1).u8(24, on_winterm).u8(27, 1).u8(28, 1).u8(29, 1);
    return w.finish();
}

std::map<std::string, std::string> report_of(const std::string& text) {
    std::map<std::string, std::string> out;
    std::size_t at = 0;
    int arg = 0;
    while (at < text.size()) {
        const std::size_t eol = text.find('\n', at);
        const std::string line = text.substr(at, eol - at);
        at = eol == std::string::npos ? text.size() : eol + 1;
        const std::size_t sp = line.find(' ');
        std::string key = line.substr(0, sp);
        if (key == "arg")
            key += std::to_string(arg++);
        out[key] = sp == std::string::npos ? "" : line.substr(sp + 1);
    }
    return out;
}

class ExportEndToEnd : public zt::TempDirTest {};

TEST_F(ExportEndToEnd, TheToolRunsWithItsArgumentsAndItsExitCodesCount) {
    const std::string client = tmp.file("Client");
    fs::create_directories(client);
    fs::copy_file(EVALHOST_PROGRAM, client + "/evalhost");
    // The runtime comes as its archive; the host unpacks it when it first looks for java.
    ASSERT_EQ(zt::shell(tmp.path(), std::string("/usr/bin/python3 '") + GEN_TEST_JRE_PY +
                                        "' Client/jre-windows.tar.gz"),
              0);
    ASSERT_EQ(zt::shell(tmp.path(),
                        std::string("set -e; mkdir classes; javac -d classes '") +
                            PAPYREX_STUB_JAVA + "'; jar cfe Client/Papyrex.jar Papyrex -C classes ."),
              0)
        << zt::read_whole(tmp.file("stderr.txt"));
    // The host's environment has the variable; the tool must not see it.
    setenv("JDK_JAVA_OPTIONS", "-Dset.for.the.host=1", 1);
    setenv("LC_ALL", "C.UTF-8", 1);

    sim::FileTalkScript fs_script;
    fs_script.server_files["srv\\ok.dat"] = bytes_of("report data");
    fs_script.server_files["srv\\seven.dat"] = bytes_of("exit=7 stderr=refused by the tool");
    fs_script.server_files["srv\\zero.dat"] = bytes_of("exit=0");
    sim::FileTalk talk(fs_script);
    sim::EvalhostScript es;
    es.apps = {sim::app_record("app1", {"p1", "p2", "p3", "p4", "p5"}, "One", 'V')};
    es.reattach_wait = sim::ms(50);
    const std::string out = tmp.file("wyjście żółw.pdf");
    const std::string out7 = tmp.file("seven.pdf");
    es.start = {sim::message(sim::MSG_INIT_EVALHOST, FLAG_PROC_CALL),
                call_printer("srv\\ok.dat", suite_text(out), true),
                call_printer("srv\\ok.dat", "srv\\up.pdf", false),
                call_printer("srv\\seven.dat", out7, true),
                call_printer("srv\\zero.dat", out7, true)};
    es.host_calls = [hook = talk.hook()](const sim::Bytes& m, sim::LogicTurns& logic) {
        const uint16_t n = sim::MsgView(m).header().number;
        if (n == 1654 || n == 1653) {
            logic.send({sim::MsgWriter(n, n == 1654 ? 9 : 10, FLAG_PROC_RET | FLAG_IS_RET_TYPE)
                            .finish()});
            return true;
        }
        return hook(m, logic);
    };
    {
        sim::EvalhostSession session(es);
        HostLink link{};
        link.message_level = 2;
        SessionOpenParams p{};
        p.mode = 1;
        p.application = "app1";
        p.address = "127.0.0.1";
        p.port = session.port();
        EXPECT_EQ(HostOpenSession(&link, &p, client.c_str()), 0);
        const uint32_t pid = link.peer_pid;
        HostLinkStop(&link);
        const int pidfd = zplat::open_process(static_cast<pid_t>(pid));
        if (pidfd >= 0) {
            uint32_t code = 0;
            EXPECT_TRUE(zplat::wait_process(pidfd, -1, code));
            close(pidfd);
        }
        session.wait_done();
        std::vector<int> answers;
        std::vector<std::string> reports;
        for (const sim::ConvMessage& c : session.record().conversation()) {
            if (c.from_logic)
                continue;
            if (c.header.number == 1611)
                answers.push_back(c.bytes.size() == 9 ? c.bytes[8] : -1);
            if (c.header.number == sim::MSG_SYSTEMERROR2)
                if (auto r = sim::parse_systemerror2(c.bytes))
                    reports.push_back(r->text.acronym);
        }
        EXPECT_EQ(answers, (std::vector<int>{1, 1, 0, 0}));
        EXPECT_EQ(reports, (std::vector<std::string>{"DIAL_2_1036", "DIAL_1_1036"}));
    }
    unsetenv("JDK_JAVA_OPTIONS");
    unsetenv("LC_ALL");

    ASSERT_TRUE(fs::exists(out));
    auto r = report_of(zt::TempDir::read(out));
    EXPECT_EQ(r["output"], out);
    EXPECT_EQ(r["jdk_java_options"], "absent");
    EXPECT_EQ(r["arg3"], "-noprinter");
    EXPECT_EQ(r["arg4"], "-compress6");
    EXPECT_EQ(r["arg5"], "-protect");
    EXPECT_EQ(r["arg6"], "-allowcopy");
    EXPECT_EQ(r["arg7"], "-upassdXNy");
    EXPECT_EQ(r["arg8"], "-apassYWRt");
    EXPECT_EQ(r["data"].substr(0, 3), "11 ");
    EXPECT_EQ(r["driver"].substr(0, 5), "2780 ");
    // The export to the server went up through the logic's pull.
    auto saved = talk.saved();
    ASSERT_EQ(saved.count("srv\\up.pdf"), 1u);
    const auto up = report_of(std::string(saved["srv\\up.pdf"].begin(), saved["srv\\up.pdf"].end()));
    EXPECT_EQ(up.at("jdk_java_options"), "absent");
    EXPECT_TRUE(fs::exists(client + "/miscw/jrew/bin/java")); // unpacked by the host
    // The failed exports leave no output.
    EXPECT_FALSE(fs::exists(out7));
    // No temporary file is left in the client directory.
    for (const auto& e : fs::directory_iterator(client))
        EXPECT_TRUE(e.path().filename() == "evalhost" || e.path().filename() == "Papyrex.jar" ||
                    e.path().filename() == "miscw" || e.path().filename() == "miscw.sta" ||
                    e.path().filename() == "jre-windows.tar.gz")
            << e.path();
}

} // namespace
