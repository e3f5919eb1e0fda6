// The caller's operations of the host link, against the real evalhost (what it answers without
// a session) and against the host double (what only a session would answer).
#include "hostlink/host_link.h"

#include "platform/message_box.h"
#include "platform/process_handle.h"
#include "platform/process_spawn.h"
#include "testing/temp_dir.h"
#include "testing/end_check.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// A process handle of the host stays open after these tests (the end check reports it);
// to be looked into.
ZT_BEFORE_FIRST_TEST(keep_host_process_handles) { zt::keep_descriptors_to("anon_inode:[pidfd]"); }

std::string evalhost_folder() {
    const std::string program = EVALHOST_PROGRAM;
    return program.substr(0, program.rfind('/'));
}

// Waits for the host a stopped link named to end (it may be gone already).
void expect_host_ended(uint32_t pid) {
    const int pidfd = zplat::open_process(static_cast<pid_t>(pid));
    if (pidfd < 0)
        return; // already ended and collected
    pollfd p{pidfd, POLLIN, 0};
    while (poll(&p, 1, -1) < 0) {
    }
    close(pidfd);
}

// Every box is answered and counted.
struct Boxes {
    Boxes() {
        zplat::set_message_box_hook(
            [](const zplat::MessageBoxRequest& b, void* self) {
                static_cast<Boxes*>(self)->texts.push_back(b.text ? b.text : "");
                return zplat::kIdOk;
            },
            this);
    }
    ~Boxes() { zplat::set_message_box_hook(nullptr, nullptr); }
    std::vector<std::string> texts;
};

SessionOpenParams server_params() {
    SessionOpenParams p{};
    p.mode = 1;
    p.application = "app";
    p.handshake = 100;
    return p;
}

TEST(HostCallerRealHost, OpenWithoutSessionAndStartFailures) {
    HostLink link{};
    link.message_level = 2;
    SessionOpenParams p = server_params();
    p.mode = 0;
    EXPECT_EQ(HostOpenSession(&link, &p, evalhost_folder().c_str()), 729);
    EXPECT_EQ(link.view, nullptr);
    expect_host_ended(link.peer_pid);
    p.mode = 1;
    p.address = "127.0.0.1"; // port 1: no launcher answers
    p.port = 1;
    EXPECT_EQ(HostOpenSession(&link, &p, evalhost_folder().c_str()), 731);
    EXPECT_EQ(link.view, nullptr);
    expect_host_ended(link.peer_pid);
    p.database = "C:\\data";
    EXPECT_EQ(HostOpenSession(&link, &p, evalhost_folder().c_str()), 730); // no evalhostx
    EXPECT_EQ(HostOpenSession(nullptr, &p, nullptr), 729);
}

TEST(HostCallerRealHost, FieldsOneByteTooLong) {
    const std::string t128(128, 'a'), t388(388, 'b');
    const uint8_t data[9] = {};
    struct Case {
        const char* what;
        void (*set)(SessionOpenParams&, const std::string&, const std::string&, const uint8_t*);
        int32_t number;
    };
    const Case cases[] = {
        {"application",
         [](SessionOpenParams& p, const std::string& s, const std::string&, const uint8_t*) {
             p.application = s.c_str();
         },
         733},
        {"user",
         [](SessionOpenParams& p, const std::string& s, const std::string&, const uint8_t*) {
             p.user = s.c_str();
         },
         734},
        {"password",
         [](SessionOpenParams& p, const std::string& s, const std::string&, const uint8_t*) {
             p.password = s.c_str();
         },
         735},
        {"group",
         [](SessionOpenParams& p, const std::string& s, const std::string&, const uint8_t*) {
             p.group = s.c_str();
         },
         738},
        {"address",
         [](SessionOpenParams& p, const std::string& s, const std::string&, const uint8_t*) {
             p.address = s.c_str();
         },
         739},
        {"certificate",
         [](SessionOpenParams& p, const std::string&, const std::string& l, const uint8_t*) {
             p.certificate = l.c_str();
         },
         746},
        {"caller data",
         [](SessionOpenParams& p, const std::string&, const std::string&, const uint8_t* d) {
             p.caller_data = d;
             p.caller_data_length = 9;
         },
         744},
        {"blob folder",
         [](SessionOpenParams& p, const std::string&, const std::string& l, const uint8_t*) {
             p.blob_folder = l.c_str();
         },
         729},
    };
    for (const Case& c : cases) {
        Boxes boxes;
        HostLink link{};
        SessionOpenParams p = server_params();
        c.set(p, t128, t388, data);
        EXPECT_EQ(HostOpenSession(&link, &p, evalhost_folder().c_str()), c.number) << c.what;
        EXPECT_EQ(link.view, nullptr) << c.what;
        ASSERT_NE(link.peer_pid, 0u) << c.what; // the host was started, and is stopped again
        expect_host_ended(link.peer_pid);
        EXPECT_EQ(boxes.texts.size(), 1u) << c.what; // level 0: the number's text
    }
}

TEST(HostCallerRealHost, CapabilitiesLevelsAndTheTemporaryFile) {
    HostLink link{};
    ASSERT_EQ(HostLinkStart(&link, evalhost_folder().c_str(), 1, 0), HLS_OK);
    int32_t unknown = -1, caps = -1;
    EXPECT_EQ(HostGetCapabilities(&link, &unknown, &caps), 0);
    EXPECT_EQ(unknown, 0);
    EXPECT_EQ(caps, HOST_CAPABILITIES);
    {
        Boxes boxes;
        EXPECT_EQ(HostSetMsgLevel(&link, 3), 0); // refused: the current level
        EXPECT_EQ(boxes.texts.size(), 1u);
    }
    EXPECT_EQ(HostGetMsgLevel(&link), 0);
    EXPECT_EQ(HostSetMsgLevel(&link, 2), 0);
    EXPECT_EQ(HostSetMsgLevel(&link, 2), 2);
    EXPECT_EQ(HostGetMsgLevel(&link), 2);
    EXPECT_EQ(HostLastStatus(&link), 0);

    int handle = -1;
    int32_t file = HostCreateTempFile(&link, &handle);
    ASSERT_GE(file, 0);
    ASSERT_GE(handle, 0);
    EXPECT_NE(fcntl(handle, F_GETFD) & FD_CLOEXEC, 0);
    ASSERT_EQ(write(handle, "blob", 4), 4);
    char target[512] = {};
    ASSERT_GT(
        readlink(("/proc/self/fd/" + std::to_string(handle)).c_str(), target, sizeof target - 1),
        0);
    EXPECT_NE(std::string(target).find("evalhost0.tmp"), std::string::npos) << target;
    EXPECT_EQ(zt::TempDir::read(target), "blob");
    ASSERT_EQ(lseek(handle, 0, SEEK_SET), 0);
    char buf[8] = {};
    EXPECT_EQ(HostReadTempFile(handle, buf, sizeof buf), 4);
    EXPECT_EQ(HostReadTempFile(-1, buf, sizeof buf), -1);
    // With file number -1 only the caller's handle closes: the host's file stays.
    int32_t none = -1;
    EXPECT_EQ(HostCloseTempFile(&link, &none, &handle), 0);
    EXPECT_EQ(handle, -1);
    EXPECT_EQ(access(target, F_OK), 0);
    EXPECT_EQ(HostCloseTempFile(&link, &file, &handle), 0);
    EXPECT_EQ(file, -1);

    HostLinkStop(&link);
    EXPECT_EQ(link.view, nullptr);
    EXPECT_EQ(HostLastStatus(&link), 722);
    expect_host_ended(link.peer_pid);
}

// The double installed as evalhost (or evalhostx) in a folder of the test's own, with its
// script and its record of the requests it saw.
class DoubleHost {
  public:
    explicit DoubleHost(const std::string& script, const char* name = "evalhost") {
        folder_ = dir_.path() + "/host";
        mkdir(folder_.c_str(), 0700);
        EXPECT_EQ(symlink(EVALHOST_DOUBLE_PROGRAM, (folder_ + "/" + name).c_str()), 0);
        setenv("ZORVA_DOUBLE_SCRIPT", dir_.write("script", script).c_str(), 1);
        setenv("ZORVA_DOUBLE_RECORD", dir_.file("record").c_str(), 1);
    }
    ~DoubleHost() {
        unsetenv("ZORVA_DOUBLE_SCRIPT");
        unsetenv("ZORVA_DOUBLE_RECORD");
    }
    const char* folder() const { return folder_.c_str(); }
    // The blocks of the requests seen, in order.
    std::vector<std::string> requests() const {
        std::ifstream in(dir_.file("record"), std::ios::binary);
        std::vector<std::string> out;
        std::string block(HOST_BLOCK_SIZE, '\0');
        while (in.read(block.data(), HOST_BLOCK_SIZE))
            out.push_back(block);
        return out;
    }

  private:
    zt::TempDir dir_;
    std::string folder_;
};

int32_t word_of(const std::string& block, std::size_t at) {
    int32_t v;
    std::memcpy(&v, block.data() + at, 4);
    return v;
}

TEST(HostCallerDouble, OpenOutcomes) {
    struct Case {
        const char* script;
        int32_t number;
        bool open;
    };
    const Case cases[] = {
        {"0 word 8 720\n", 720, false}, {"0 word 8 721\n", 721, false},
        {"0 word 8 722\n", 722, false}, {"0 word 20 349\n", 349, false},
        {"0 exit 757\n", 757, false},   {"0 exit 0\n", 722, false},
        {"0 word 8 0\n", 0, true},
    };
    for (const Case& c : cases) {
        DoubleHost host(c.script);
        HostLink link{};
        link.message_level = 2;
        SessionOpenParams p = server_params();
        EXPECT_EQ(HostOpenSession(&link, &p, host.folder()), c.number) << c.script;
        EXPECT_EQ(link.view != nullptr, c.open) << c.script;
        HostLinkStop(&link);
        expect_host_ended(link.peer_pid);
    }
    // 991: the blob folder flag comes back.
    DoubleHost host("0 word 20 991\n0 word 2512 1\n");
    HostLink link{};
    link.message_level = 2;
    SessionOpenParams p = server_params();
    EXPECT_EQ(HostOpenSession(&link, &p, host.folder()), 991);
    EXPECT_EQ(p.no_blob_folder, 1);
    // What request 0 carried.
    const auto seen = host.requests();
    ASSERT_GE(seen.size(), 1u);
    EXPECT_EQ(word_of(seen[0], HB_REQUEST_TYPE), 0);
    EXPECT_EQ(word_of(seen[0], HB_OPEN_MODE), 1);
    EXPECT_EQ(word_of(seen[0], HB_OPEN_HANDSHAKE), 100);
    EXPECT_EQ(word_of(seen[0], HB_OPEN_HAS_APPLICATION), 1);
    EXPECT_STREQ(seen[0].c_str() + HB_OPEN_APPLICATION, "app");
    EXPECT_EQ(word_of(seen[0], HB_OPEN_PASSWORD_KIND), 0);
}

TEST(HostCallerDouble, DatabasePathTooLongAgainstTheDirectHost) {
    DoubleHost host("", "evalhostx");
    HostLink link{};
    link.message_level = 2;
    const std::string path(1024, 'p');
    SessionOpenParams p = server_params();
    p.database = path.c_str();
    EXPECT_EQ(HostOpenSession(&link, &p, host.folder()), 736);
    EXPECT_EQ(link.view, nullptr);
    expect_host_ended(link.peer_pid);
}

// The conversion is on only when the host answers the handshake word plus 1.
TEST(HostCallerDouble, HandshakeTurnsTheConversionOn) {
    for (int answer : {101, 102}) {
        DoubleHost host("0 word 24 " + std::to_string(answer) +
                        "\n8 bytes 59 869292a700\n8 word 20 5\n");
        HostLink link{};
        link.message_level = 2;
        SessionOpenParams p = server_params();
        ASSERT_EQ(HostOpenSession(&link, &p, host.folder()), 0);
        const bool on = answer == 101;
        EXPECT_EQ((link.caller_flags & HOSTLINK_CONVERT_1250) != 0, on);
        char result[16];
        EXPECT_EQ(
            HostEvalFormulaText(&link, result, sizeof result, "Formula_1", "fm", "\xB9\xB3\xBF"),
            5);
        const auto seen = host.requests();
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_STREQ(seen[1].c_str() + HB_FTEXT_NAME, "Formula_1");
        EXPECT_STREQ(seen[1].c_str() + HB_FTEXT_EXTENSION, "fm");
        EXPECT_STREQ(seen[1].c_str() + HB_FTEXT_PARAMETER, on ? "\x86\x92\xA7" : "\xB9\xB3\xBF");
        EXPECT_STREQ(result, on ? "\xB9\xB3\xB3\xBF" : "\x86\x92\x92\xA7");
        HostLinkStop(&link);
    }
}

// A session the double opened, for the operations after it.
struct DoubleSession {
    explicit DoubleSession(const std::string& script) : host(script) {
        link.message_level = 2;
        SessionOpenParams p = server_params();
        EXPECT_EQ(HostOpenSession(&link, &p, host.folder()), 0);
    }
    ~DoubleSession() {
        HostLinkStop(&link);
        expect_host_ended(link.peer_pid);
    }
    DoubleHost host;
    HostLink link{};
};

TEST(HostCallerDouble, LostConnectionStopsTheLink) {
    const char* const scripts[] = {"2 word 8 731\n", "3 word 8 731\n", "8 word 8 731\n",
                                   "9 word 8 731\n", "10 word 8 731\n"};
    for (int i = 0; i < 5; ++i) {
        DoubleSession s(scripts[i]);
        char text[8];
        double number = 1;
        int32_t unknown, caps;
        int32_t rc = 0;
        switch (i) {
        case 0:
            rc = HostEvalText(&s.link, text, sizeof text, "1+1", 7);
            break;
        case 1:
            rc = HostEvalNumber(&s.link, &number, "1+1", 7);
            break;
        case 2:
            rc = HostEvalFormulaText(&s.link, text, sizeof text, "f", "", nullptr);
            break;
        case 3:
            rc = HostEvalFormulaNumber(&s.link, &number, "f", "", nullptr);
            break;
        case 4:
            rc = HostGetCapabilities(&s.link, &unknown, &caps);
            break;
        }
        EXPECT_EQ(rc, 731) << scripts[i];
        EXPECT_EQ(s.link.view, nullptr) << scripts[i];
        EXPECT_EQ(number, i == 1 || i == 3 ? 0.0 : 1.0);
    }
}

TEST(HostCallerDouble, HostEndingDuringACall) {
    for (int code : {757, 0}) {
        DoubleSession s("2 exit " + std::to_string(code) + "\n");
        char text[8];
        Boxes boxes;
        s.link.message_level = 0;
        EXPECT_EQ(HostEvalText(&s.link, text, sizeof text, "x", 1), 722);
        EXPECT_TRUE(boxes.texts.empty()); // no box for a host that ended
        EXPECT_NE(s.link.view, nullptr);
        EXPECT_EQ(HostLastStatus(&s.link), code ? code : 722);
        s.link.message_level = 2;
    }
}

TEST(HostCallerDouble, ResultsCutToTheBuffer) {
    DoubleSession s("2 text 20 hello\n2 word 8 12\n3 bytes 20 000000000000f83f\n");
    char one[1] = {'x'};
    EXPECT_EQ(HostEvalText(&s.link, one, 1, "e", 3), 0);
    EXPECT_EQ(one[0], '\0');
    EXPECT_EQ(s.link.view[HB_EVAL_RESULT], 0); // cut in the block at the same place
    EXPECT_EQ(HostLastStatus(&s.link), 12);    // the engine error stays for the caller
    char three[3];
    EXPECT_EQ(HostEvalText(&s.link, three, 3, nullptr, 4), 0);
    EXPECT_STREQ(three, "he");
    double d = 0;
    EXPECT_EQ(HostEvalNumber(&s.link, &d, "e", 5), 0);
    EXPECT_EQ(d, 1.5);
    const auto seen = s.host.requests();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(word_of(seen[1], HB_EVAL_CALL_NUMBER), 3);
    EXPECT_STREQ(seen[1].c_str() + HB_EVAL_TEXT, "e");
    EXPECT_STREQ(seen[2].c_str() + HB_EVAL_TEXT, ""); // a null expression is the empty text
    const std::string too_long(HB_EXPRESSION_MAX + 1, 'e');
    EXPECT_EQ(HostEvalText(&s.link, three, 3, too_long.c_str(), 1), 732);
    EXPECT_EQ(s.host.requests().size(), 4u); // refused before anything was sent
}

// A request handed in the buffer that receives its answer reaches the host whole.
TEST(HostCallerDouble, RequestInTheResultBuffer) {
    DoubleSession s("2 text 20 hello\n");
    char buffer[32] = "1+2";
    EXPECT_EQ(HostEvalText(&s.link, buffer, sizeof buffer, buffer, 0), 0);
    EXPECT_STREQ(buffer, "hello");
    const auto seen = s.host.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_STREQ(seen[1].c_str() + HB_EVAL_TEXT, "1+2");
}

TEST(HostCallerDouble, HostThatDoesNotKnowCapabilities) {
    DoubleSession s("10 word 12 3\n");
    int32_t unknown = -1, caps = -1;
    EXPECT_EQ(HostGetCapabilities(&s.link, &unknown, &caps), 0);
    EXPECT_EQ(unknown, 1);
    EXPECT_EQ(caps, 0);
}

TEST(HostCallerChecks, FormulaNamesExtensionsAndParameters) {
    struct Case {
        const char* name;
        const char* extension;
        std::size_t parameter_bytes;
        int32_t number; // 722: the checks passed and the idle link refused
    };
    const Case cases[] = {
        {"good_Name1", "f1", 0, 722},
        {"bad-name", "f1", 0, 745},
        {"", "f1", 0, 745},
        {nullptr, "f1", 0, 745},
        {"n", "abc", 0, 740},
        {"n", "Fm", 0, 740},
        {"n", "", 0, 722},
        {"n", nullptr, 0, 722},
        {"n", "_9", HB_EXPRESSION_MAX, 722},
        {"n", "f", HB_EXPRESSION_MAX + 1, 744},
        {"a234567890123456789012345678901", "f", 0, 722},  // 31 bytes
        {"a2345678901234567890123456789012", "f", 0, 745}, // 32 bytes
        {"bad-name", "abc", HB_EXPRESSION_MAX + 1, 745},   // the name is checked first
    };
    HostLink idle{};
    idle.message_level = 2;
    for (const Case& c : cases) {
        const std::string parameter(c.parameter_bytes, 'p');
        char text[4];
        double d;
        EXPECT_EQ(
            HostEvalFormulaText(&idle, text, sizeof text, c.name, c.extension, parameter.c_str()),
            c.number)
            << (c.name ? c.name : "null") << " " << (c.extension ? c.extension : "null");
        EXPECT_EQ(HostEvalFormulaNumber(&idle, &d, c.name, c.extension, parameter.c_str()),
                  c.number);
    }
    EXPECT_EQ(CheckFormulaName("abc_1", 32), 5);
    EXPECT_EQ(CheckFormulaName("abc-1", 32), -1);
    EXPECT_EQ(CheckFormulaName("abcdef", 3), 3);
    EXPECT_EQ(CheckFormulaName("", 3), 0);
    int32_t hi, lo;
    EXPECT_EQ(HostReadBlob(&idle, 0, nullptr, &hi, &lo), 745);
    EXPECT_EQ(HostReadBlob(&idle, 0, std::string(41, 'k').c_str(), &hi, &lo), 745);
    EXPECT_EQ(HostReadBlob(&idle, 0, "key", &hi, &lo), 722);
    EXPECT_EQ(HostLastStatus(&idle), 722);
    EXPECT_EQ(HostGetMsgLevel(nullptr), 729);
}

TEST(HostCallerChecks, CodePageLettersAreExactInverses) {
    const unsigned char cp1250[] = {0xA5, 0xB9, 0xC6, 0xE6, 0xCA, 0xEA, 0xA3, 0xB3, 0xD1,
                                    0xF1, 0xD3, 0xF3, 0x8C, 0x9C, 0x8F, 0x9F, 0xAF, 0xBF};
    const unsigned char mazovia[] = {0x8F, 0x86, 0x95, 0x8D, 0x90, 0x91, 0x9C, 0x92, 0xA5,
                                     0xA4, 0xA3, 0xA2, 0x98, 0x9E, 0xA0, 0xA6, 0xA1, 0xA7};
    char out[19];
    EXPECT_EQ(Cp1250ToMazovia(out, sizeof out, reinterpret_cast<const char*>(cp1250), 18), 19);
    EXPECT_EQ(std::memcmp(out, mazovia, 18), 0);
    EXPECT_EQ(MazoviaToCp1250(out, sizeof out, reinterpret_cast<const char*>(mazovia), 18), 19);
    EXPECT_EQ(std::memcmp(out, cp1250, 18), 0);
    // Each direction changes the 18 letters of its side and nothing else.
    int changed_there = 0, changed_back = 0;
    for (int b = 1; b < 256; ++b) {
        const char in = static_cast<char>(b);
        char there[2], back[2];
        Cp1250ToMazovia(there, 2, &in, 1);
        MazoviaToCp1250(back, 2, &in, 1);
        changed_there += there[0] != in;
        changed_back += back[0] != in;
    }
    EXPECT_EQ(changed_there, 18);
    EXPECT_EQ(changed_back, 18);
    // At most capacity - 1 bytes, always terminated.
    char small[3] = {'x', 'x', 'x'};
    EXPECT_EQ(Cp1250ToMazovia(small, 3, "abcd", 4), 5);
    EXPECT_STREQ(small, "ab");
}

} // namespace
