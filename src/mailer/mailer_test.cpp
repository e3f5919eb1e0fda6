// The mailer against the real xdg-email, whose default mail client (by the desktop's MIME
// associations in private XDG directories) is a test program that records the "mailto:" link
// it is given; the link is taken apart by Python's urllib.parse.
#include "basekit/mazovia.h"
#include "mailer/mailer.h"
#include "mailer/mailer_options.h"
#include "testing/odbc_env.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Outcome {
    int code = -1;
    std::string out;
};

Outcome run(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    Outcome r;
    r.code = zt::run_program(argv, env, "", &r.out);
    return r;
}

constexpr const char* kRecorder = R"(#!/usr/bin/env python3
import os, sys
with open(os.environ['MAILER_RECORD'], 'w') as f:
    f.write('\n'.join(sys.argv[1:]))
sys.exit(int(os.environ.get('MAILER_CLIENT_EXIT', '0')))
)";

// The link's fields, one "name=value" line each, values with backslash escapes.
constexpr const char* kDecode = R"(
import sys, urllib.parse
link = open(sys.argv[1]).read()
parts = urllib.parse.urlsplit(link)
assert parts.scheme == 'mailto', link
if parts.path:
    print('path=' + urllib.parse.unquote(parts.path).encode('unicode_escape').decode())
for k, v in urllib.parse.parse_qsl(parts.query, keep_blank_values=True):
    print(k + '=' + v.encode('unicode_escape').decode())
)";

std::string escaped(const std::string& utf8) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        uint32_t cp = c;
        int n = 1;
        if (c >= 0xF0) {
            cp = c & 7u;
            n = 4;
        } else if (c >= 0xE0) {
            cp = c & 15u;
            n = 3;
        } else if (c >= 0xC0) {
            cp = c & 31u;
            n = 2;
        }
        for (int k = 1; k < n; ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 63u);
        i += static_cast<std::size_t>(n);
        char buf[16];
        if (cp == '\n')
            out += "\\n";
        else if (cp == '\r')
            out += "\\r";
        else if (cp == '\\')
            out += "\\\\";
        else if (cp < 0x80)
            out += static_cast<char>(cp);
        else {
            std::snprintf(buf, sizeof buf, cp < 0x100 ? "\\x%02x" : "\\u%04x", cp);
            out += buf;
        }
    }
    return out;
}

class Mailer : public zt::TempDirTest {
  protected:
    void SetUp() override {
        for (const char* d : {"config", "data", "data/applications", "sys", "files",
                              "files/My Files", "files/a dir"})
            ASSERT_EQ(mkdir(tmp.file(d).c_str(), 0700), 0) << d;
        recorder = tmp.write("recorder.py", kRecorder);
        ASSERT_EQ(chmod(recorder.c_str(), 0700), 0);
        tmp.write("config/mimeapps.list",
                  "[Default Applications]\nx-scheme-handler/mailto=zorvatestmail.desktop\n");
        tmp.write("data/applications/zorvatestmail.desktop",
                  "[Desktop Entry]\nType=Application\nName=Test mail\nExec=" + recorder +
                      " %u\nMimeType=x-scheme-handler/mailto;\n");
        decoder = tmp.write("decode.py", kDecode);
        report = tmp.write("files/My Files/report.pdf", "%PDF-1.4\n");
        char* real = realpath(report.c_str(), nullptr);
        ASSERT_NE(real, nullptr);
        report_real = real;
        std::free(real);
        record = tmp.file("record.txt");
    }
    std::vector<std::string> env(const std::string& client_exit = "0") const {
        std::vector<std::string> out;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            const std::string name = entry.substr(0, entry.find('='));
            if (name.rfind("XDG_", 0) == 0 && name != "XDG_RUNTIME_DIR")
                continue;
            if (name == "MAILER" || name == "BROWSER" || name == "DISPLAY" ||
                name == "WAYLAND_DISPLAY" || name == "KDE_FULL_SESSION" ||
                name == "GNOME_DESKTOP_SESSION_ID" || name == "DESKTOP_SESSION")
                continue;
            out.push_back(entry);
        }
        out.push_back("XDG_CONFIG_HOME=" + tmp.file("config"));
        out.push_back("XDG_CONFIG_DIRS=" + tmp.file("config"));
        out.push_back("XDG_DATA_HOME=" + tmp.file("data"));
        out.push_back("XDG_DATA_DIRS=" + tmp.file("sys"));
        out.push_back("XDG_CURRENT_DESKTOP=X-Generic");
        // The desktop's default applications are used in a graphical session only; nothing
        // connects to it.
        out.push_back("WAYLAND_DISPLAY=zorva-test-display");
        out.push_back("MAILER_RECORD=" + record);
        out.push_back("MAILER_CLIENT_EXIT=" + client_exit);
        return out;
    }
    Outcome mailer(std::vector<std::string> args, const std::string& client_exit = "0") {
        unlink(record.c_str());
        args.insert(args.begin(), MAILER_PROGRAM);
        return run(args, env(client_exit));
    }
    // The recorded link's fields, or {"none"} when the client was not started.
    std::map<std::string, std::string> fields() {
        if (access(record.c_str(), F_OK) != 0)
            return {{"none", ""}};
        const Outcome d = run({"python3", decoder, record}, env());
        EXPECT_EQ(d.code, 0) << d.out;
        std::map<std::string, std::string> out;
        std::istringstream lines(d.out);
        for (std::string line; std::getline(lines, line);)
            out[line.substr(0, line.find('='))] = line.substr(line.find('=') + 1);
        return out;
    }

    std::string recorder, decoder, report, report_real, record;
};

TEST_F(Mailer, HandsTheMessageToTheMailClient) {
    // The Windows form of the report's path, split at its blank as a caller's unquoted line is.
    std::string windows = "C:" + report;
    for (char& c : windows)
        if (c == '/')
            c = '\\';
    const std::string head = windows.substr(0, windows.find(' '));
    const std::string tail = windows.substr(windows.find(' ') + 1);
    const std::string body_file = tmp.write("files/a dir/treść.txt",
                                            "Zażółć gęślą jaźń\nDruga linia");
    const std::string subject = "Kestrovane ERP - report.pdf";
    const std::string long_body(20000, 'x');
    using Fields = std::map<std::string, std::string>;
    const Fields none{{"none", ""}};
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int code;
        Fields fields;
    };
    const Case cases[] = {
        {"an unquoted path with a blank", {head, tail}, 0,
         {{"subject", subject}, {"attach", report_real}}},
        {"the quoted path", {"\"" + report + "\""}, 0,
         {{"subject", subject}, {"attach", report_real}}},
        {"a directory", {tmp.file("files/My Files")}, 255, none},
        {"a missing file", {tmp.file("files/none.pdf")}, 255, none},
        {"-a of 388 characters", {"-a", std::string(388, 'a'), "-b", "x"}, 255, none},
        {"-a of a directory", {"-a", tmp.file("files/a dir"), "-b", "x"}, 255, none},
        {"a long -b", {"-a", report, "-b", long_body}, 0,
         {{"body", long_body}, {"attach", report_real}}},
        {"an unquoted subject ends at its hyphen", {"-a", report, "-b", "x", "-s", "Offer",
                                                    "2-for-1"}, 255, none},
        {"a quoted subject keeps its hyphens", {"-a", report, "-b", "x", "-s", "Offer 2-for-1"},
         0, {{"subject", "Offer 2-for-1"}, {"body", "x"}, {"attach", report_real}}},
        {"a quoted value with a double quote", {"-a", report, "-b", "say \"hi\" \\"}, 0,
         {{"body", "say \"hi\" \\\\"}, {"attach", report_real}}},
        {"a recipient", {"-t", "anna@example.com", "-a", report, "-b", "x"}, 0,
         {{"to", "anna@example.com"}, {"body", "x"}, {"attach", report_real}}},
        {"a Polish body file", {"-a", report, "-f", body_file, "-s", "Oferta ąę"}, 0,
         {{"subject", escaped("Oferta ąę")},
          {"body", escaped("Zażółć gęślą jaźń\r\nDruga linia")},
          {"attach", report_real}}},
        {"a missing body file", {"-a", report, "-f", tmp.file("files/none.txt")}, 255, none},
        {"neither -b nor -f", {"-a", report, "-s", "x"}, 255, none},
        {"an unknown option", {"-a", report, "-b", "x", "-c", "y"}, 255, none},
        {"a body whose link passes 128 KiB", {"-a", report, "-b", std::string(44000, ',')}, 255,
         none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome r = mailer(c.args);
        EXPECT_EQ(r.code, c.code) << r.out;
        EXPECT_EQ(fields(), c.fields);
    }
}

TEST_F(Mailer, ClientFailureIsExitCodeTwo) {
    const Outcome r = mailer({"-a", report, "-b", "x"}, "1");
    EXPECT_EQ(r.code, 2) << r.out;
    EXPECT_EQ(fields().count("attach"), 1u) << "the client was started";
    // Without any mail client the message cannot be handed over.
    unlink(tmp.file("config/mimeapps.list").c_str());
    unlink(tmp.file("data/applications/zorvatestmail.desktop").c_str());
    EXPECT_EQ(mailer({"-a", report, "-b", "x"}).code, 2);
    EXPECT_EQ(fields(), (std::map<std::string, std::string>{{"none", ""}}));
}

TEST(MailerOptions, ReadsTheCommandLineByItsRules) {
    struct Case {
        const char* line;
        int form;
        const char* attachment;
        const char* subject;
        const char* body;
    };
    const Case cases[] = {
        {"", -1, "", "", ""},
        {"   C:\\My Files\\report.pdf", 1, "", "", ""},
        {"\"C:\\My Files\\report.pdf\"", 1, "", "", ""},
        {"\"-a C:\\x.pdf\" -s  Report  ", 0, "C:\\x.pdf", "Report", ""},
        {"-a C:\\x.pdf -s Offer 2-for-1", -1, "", "", ""},
        {"-a C:\\x.pdf -s \"Offer 2-for-1\"", 0, "C:\\x.pdf", "Offer 2-for-1", ""},
        {"-a x -b \"say \\\"hi\\\"\"", 0, "x", "", "say \"hi\""},
        {"-a x -b \"unterminated", 0, "x", "", "unterminated"},
        {"- a x - s y", 0, "x", "y", ""},
        {"-a x -a y", 0, "y", "", ""},
        {"-a x -q y", -1, "", "", ""},
        {"-a x \"", -1, "", "", ""},
        {"-a x -", -1, "", "", ""},
        {"-a \"  \"", 0, " ", "", ""}, // the first character of a value stays
        {"-a   x", 0, "x", "", ""},
    };
    for (const Case& c : cases) {
        mailer::MailerOptions o;
        const int form = mailer::ParseMailerOptions(c.line, o);
        EXPECT_EQ(form, c.form) << c.line;
        if (form != 0)
            continue;
        EXPECT_EQ(o.attachment, c.attachment) << c.line;
        EXPECT_EQ(o.subject, c.subject) << c.line;
        EXPECT_EQ(o.body, c.body) << c.line;
    }
    mailer::MailerOptions o;
    EXPECT_EQ(mailer::ParseMailerOptions(("-a " + std::string(387, 'a')).c_str(), o), 0);
    EXPECT_EQ(mailer::ParseMailerOptions(("-b " + std::string(100000, 'b')).c_str(), o), 0);
    EXPECT_EQ(o.body.size(), 100000u);
    EXPECT_EQ(mailer::SingleFilePath("  \"C:\\a b.pdf\""), "C:\\a b.pdf");
    EXPECT_EQ(mailer::SingleFilePath("\"C:\\a\" b.pdf"), "\"C:\\a\" b.pdf");
}

TEST(MailerOptions, SingleFileSubjectIsCutAtAWholeCharacter) {
    char wide[4] = {};
    ASSERT_EQ(ExMazEncode(wide, 300), 3); // a character of three bytes
    const std::string prefix = "Kestrovane ERP - ";
    EXPECT_EQ(mailer::SingleFileSubject(std::string(398, 'n')), prefix + std::string(398, 'n'));
    // 17 + 397 + 3 bytes would leave no room for the terminator: the character goes whole.
    EXPECT_EQ(mailer::SingleFileSubject(std::string(397, 'n') + wide + "x"),
              prefix + std::string(397, 'n'));
    EXPECT_EQ(mailer::SingleFileSubject(std::string(395, 'n') + wide + "x"),
              prefix + std::string(395, 'n') + wide);
}

} // namespace
