// What the suite's programs say to a user who runs them by hand: bad or missing arguments
// give the usage on standard error and a non-zero exit, "--help" gives it on standard output
// with exit 0, and every refusal says why.  The texts keep their Polish letters under the
// Polish locale, C.UTF-8 and the plain C locale alike.  The built programs run as processes;
// the windowed ones without a display, where their message boxes go to standard error.
#include "testing/program_run.h"
#include "testing/shell.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

const char* const kLocales[] = {"pl_PL.UTF-8", "C.UTF-8", "C"};

enum class Stream { out, err };

struct Case {
    const char* program; // the program's path
    std::vector<std::string> args;
    int code;                       // the exit status, 0 to 255
    Stream stream;                  // where the text goes; the other stream stays empty
    std::vector<std::string> texts; // what that stream holds (UTF-8)
};

std::string show(const Case& c) {
    std::string s = c.program;
    for (const std::string& a : c.args)
        s += " '" + a + "'";
    return s;
}

class ProgramMessages : public zt::TempDirTest {
  protected:
    void SetUp() override {
        // A client directory without the runtime archive, and one with it.
        bare = tmp.file("bare");
        client = tmp.file("client");
        ASSERT_EQ(zt::shell(tmp.path(), "mkdir bare client && cp '" STARTPADC_PROGRAM
                                        "' '" STARTPAD_PROGRAM "' bare/ && cp '" STARTPADC_PROGRAM
                                        "' client/ && python3 '" RUNTIME_ARCHIVE_PY
                                        "' client/jre-windows.tar.gz && echo x > file.txt && "
                                        "mkdir folder"),
                  0);
    }
    void check(const Case& c, const std::vector<std::string>& env) {
        SCOPED_TRACE(show(c));
        std::vector<std::string> argv{c.program};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const zt::ProgramResult r = zt::run_separately(argv, env, tmp.path());
        EXPECT_EQ(r.code, c.code) << "out: " << r.out << "\nerr: " << r.err;
        const std::string& shown = c.stream == Stream::out ? r.out : r.err;
        const std::string& other = c.stream == Stream::out ? r.err : r.out;
        for (const std::string& t : c.texts)
            EXPECT_NE(shown.find(t), std::string::npos) << "wanted: " << t << "\ngot: " << shown;
        EXPECT_EQ(other, "");
    }
    std::string bare, client;
};

TEST_F(ProgramMessages, RefusalsUsageAndHelpInEveryLocale) {
    const std::string file = tmp.file("file.txt");
    const std::string folder = tmp.file("folder");
    const std::string long_path = "/" + std::string(3000, 'x');
    const std::string bare_startpadc = bare + "/startpadc";
    const std::string bare_startpad = bare + "/startpad";
    const std::string no_archive = "Brak archiwum wewnętrznej javy " + bare + "/jre-windows.tar.gz";
    const std::vector<Case> cases = {
        // mailer
        {MAILER_PROGRAM, {}, 255, Stream::err, {"mailer - wersja 20.32", "Użycie:", "-a   plik"}},
        {MAILER_PROGRAM, {"-x", "y"}, 255, Stream::err, {"Niepoprawna linia poleceń.", "Użycie:"}},
        {MAILER_PROGRAM,
         {tmp.file("nosuch.pdf")},
         255,
         Stream::err,
         {"Brak pliku " + tmp.file("nosuch.pdf") + " lub nie można go odczytać."}},
        {MAILER_PROGRAM, {folder}, 255, Stream::err, {folder + " jest katalogiem"}},
        {MAILER_PROGRAM, {long_path}, 255, Stream::err, {"zbyt długa (najwyżej 2047 bajtów)"}},
        {MAILER_PROGRAM, {"-a", file}, 255, Stream::err, {"Brak treści wiadomości", "Użycie:"}},
        {MAILER_PROGRAM, {"-b", "treść"}, 255, Stream::err, {"Brak pliku do wysłania"}},
        {MAILER_PROGRAM,
         {"-a", file, "-f", tmp.file("nosuch.txt")},
         255,
         Stream::err,
         {"Nie można odczytać pliku z treścią wiadomości " + tmp.file("nosuch.txt")}},
        {MAILER_PROGRAM, {"--help"}, 0, Stream::out, {"mailer - wersja 20.32", "Użycie:"}},
        // the launcher
        {bare_startpadc.c_str(), {"-check"}, 255, Stream::err, {no_archive}},
        {bare_startpad.c_str(), {"-check"}, 255, Stream::err, {no_archive}},
        {bare_startpadc.c_str(), {"-kolvo"}, 255, Stream::err, {no_archive}},
        {STARTPADC_PROGRAM, {"-64", "-kolvo"}, 2, Stream::err, {"Użycie:", "startpadc [-wp<hex>]"}},
        {STARTPADC_PROGRAM, {"--help"}, 0, Stream::out, {"startpadc - wersja 20.32", "Użycie:"}},
        {STARTPAD_PROGRAM, {"--help"}, 0, Stream::out, {"startpad - wersja 20.32", "Użycie:"}},
        // the synchroniser
        {SYNCERC_PROGRAM,
         {"-x"},
         255,
         Stream::err,
         {"[syncerc] Niepoprawna linia poleceń.", "syncerc - wersja 20.32", "Użycie:"}},
        {SYNCER_PROGRAM,
         {"-wpxyz"},
         255,
         Stream::err,
         {"Niepoprawna linia poleceń.", "syncer [-ud] [-wp<hex>]"}},
        {SYNCERC_PROGRAM, {"--help"}, 0, Stream::out, {"syncerc - wersja 20.32", "Użycie:"}},
        // the viewer
        {RPTVIEWER_PROGRAM, {}, 1, Stream::err, {"Błąd: Brak nazwy raportu.", "Użycie:"}},
        {RPTVIEWER_PROGRAM, {"--help"}, 0, Stream::out, {"rptviewer - wersja 20.32", "Użycie:"}},
        // the driver installer
        {DRVSETUP_PROGRAM, {}, 255, Stream::err, {"sterownikiem ODBC", "Użycie:"}},
        {DRVSETUP_PROGRAM, {"-i", "-u"}, 255, Stream::err, {"Użycie:"}},
        {DRVSETUP_PROGRAM, {"--help"}, 0, Stream::out, {"sterownikiem ODBC", "Użycie:"}},
        // the downloader
        {FETCHER_PROGRAM, {}, 3, Stream::err, {"fetcher - wersja 20.32: pobranie", "Użycie:"}},
        {FETCHER_PROGRAM, {"--help"}, 0, Stream::out, {"fetcher - wersja 20.32", "-p   port"}},
        // the evaluation host, started by hand
        {EVALHOST_PROGRAM, {}, 255, Stream::err, {"nie uruchamia się go ręcznie", "Użycie:"}},
        {EVALHOST_PROGRAM, {"x"}, 255, Stream::err, {"nie uruchamia się go ręcznie"}},
        {EVALHOST_PROGRAM, {"--help"}, 0, Stream::out, {"evalhost - wersja 20.32"}},
    };
    for (const char* locale : kLocales) {
        SCOPED_TRACE(locale);
        for (const Case& c : cases)
            check(c, {std::string("LC_ALL=") + locale, "LANG=", "LC_CTYPE="});
    }
}

// A data source "rtdb" over an SQLite file with one row in "orders", for the viewer.
void make_source(const zt::TempDir& tmp) {
    const std::string db = tmp.file("shop.db");
    ASSERT_EQ(zt::shell(tmp.path(),
                        "python3 -c \"import sqlite3; c = sqlite3.connect('" + db +
                            "'); c.execute('CREATE TABLE orders(id INTEGER, customer TEXT, "
                            "amount REAL)'); c.execute(\\\"INSERT INTO orders VALUES(1, 'Łódź', "
                            "10.5)\\\"); c.commit()\""),
              0);
    tmp.write("odbc.ini", "[rtdb]\nDriver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so\n"
                          "Database=" +
                              db + "\n");
    tmp.write("odbcinst.ini", "");
}

std::vector<std::string> viewer_env(const zt::TempDir& tmp) {
    // The SQLite driver's own allocations are not the viewer's leaks.
    return {"ODBCINI=" + tmp.file("odbc.ini"), "ODBCSYSINI=" + tmp.path(),
            "ZORVA_REPORT_RUNTIME=" REPORTRT_LIBRARY, "ASAN_OPTIONS=detect_leaks=0"};
}

// Every error the viewer reports ends the run with a non-zero status, also when the report is
// shown after it; the error reaches standard error without a display.
TEST_F(ProgramMessages, EveryViewerErrorEndsWithANonZeroStatus) {
    make_source(tmp);
    const std::string head = "zorva-report 1\nprinter DISPLAY\ntable orders\n"
                             "property Connection String=DSN=rtdb\n"
                             "query SELECT id, customer FROM orders\nsection R\n";
    const struct {
        const char* name;
        std::string report;
        const char* error;
    } cases[] = {
        {"no such column", head + "field orders.nosuch\nend-report\n", "No column"},
        {"bad field line", head + "field nosuch\nend-report\n", "TABLE.COLUMN"},
        {"cannot connect",
         "zorva-report 1\nprinter DISPLAY\ntable t\nproperty Connection String=DSN=nosuch\n"
         "query SELECT a FROM t\nsection R\nfield t.a\nend-report\n",
         "cannot connect"},
        {"subreport cannot connect",
         head +
             "field orders.customer\nsubreport S\ntable u\nproperty Connection String=DSN=nosuch\n"
             "query SELECT a FROM u\nsection S\nfield u.a\nend\nend-report\n",
         "cannot connect"},
        {"long line", head + "text " + std::string(70000, 'x') + "\nend-report\n", "longer than"},
        {"nested subreport",
         head + "subreport A\nsection S\nsubreport B\nsection T\nend\nend\nend-report\n",
         "inside a subreport"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tmp.write("r.rpt", c.report);
        const zt::ProgramResult r =
            zt::run_separately({RPTVIEWER_PROGRAM, tmp.file("r.rpt")}, viewer_env(tmp), tmp.path());
        EXPECT_EQ(r.code, 1) << r.err;
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
        // Silent: no box, the same status.
        EXPECT_EQ(zt::run_separately({RPTVIEWER_PROGRAM, "-n", tmp.file("r.rpt")}, viewer_env(tmp),
                                     tmp.path())
                      .code,
                  1);
    }
}

// Numbers the programs print keep their "." whatever the user's locale: only the character
// type is taken from it.  The viewer's export writes the report's amount 10.5.
TEST_F(ProgramMessages, NumbersKeepTheirPointUnderThePolishLocale) {
    make_source(tmp);
    tmp.write("r.rpt", "zorva-report 1\nprinter DISPLAY\ntable orders\n"
                       "property Connection String=DSN=rtdb\n"
                       "query SELECT id, customer, amount FROM orders\n"
                       "section Details\nrows orders id customer amount\nend-report\n");
    const std::string job = tmp.file("job");
    tmp.write("job.json", R"({"report": ")" + tmp.file("r.rpt") +
                              R"(", "connection": "DSN=rtdb;", "records": [[170, 204], [171, ")" +
                              tmp.file("out.csv") + R"("], [100]]})");
    ASSERT_EQ(zt::shell(tmp.path(), "python3 '" RPTVIEWER_SOURCE_DIR "/testdata/job_writer.py' '" +
                                        job + "' job.json"),
              0);
    std::vector<std::string> env = viewer_env(tmp);
    env.push_back("LC_ALL=pl_PL.UTF-8");
    const zt::ProgramResult r = zt::run_separately({RPTVIEWER_PROGRAM, job}, env, tmp.path());
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(zt::TempDir::read(tmp.file("out.csv")).find("1,Łódź,10.5"), std::string::npos)
        << zt::TempDir::read(tmp.file("out.csv"));
}

// Each form of the command line that the launcher's usage shows is one its parser takes: the
// synopsis lines of "--help" are run with every optional part present (each alternative in
// turn) and with none, and no run is a usage error.
TEST_F(ProgramMessages, TheLaunchersUsageShowsWhatItsParserTakes) {
    const zt::ProgramResult help = zt::run_separately({STARTPADC_PROGRAM, "--help"});
    ASSERT_EQ(help.code, 0);
    std::istringstream lines(help.out);
    std::string line;
    int forms = 0;
    const std::string prefix = "  startpadc ";
    while (std::getline(lines, line)) {
        if (line.compare(0, prefix.size(), prefix) != 0 || line.find("--help") != std::string::npos)
            continue;
        std::vector<std::string> words;
        std::istringstream w(line.substr(prefix.size()));
        for (std::string word; w >> word;)
            words.push_back(word);
        // Placeholders get values; "[a|b]" is optional with alternatives, "a|b" is a choice.
        auto value = [](std::string word) {
            if (word == "argumenty")
                return std::string("arg");
            if (word == "program")
                return std::string("/bin/true");
            if (word == "opcje-VM")
                return std::string("-Xss1m");
            if (word == "klasa")
                return std::string("Main");
            for (const auto& [from, to] :
                 {std::pair<std::string, std::string>{"<hex>", "ff"}, {"<MB>", "1024"}}) {
                const std::size_t at = word.find(from);
                if (at != std::string::npos)
                    word.replace(at, from.size(), to);
            }
            return word;
        };
        auto alternatives = [](const std::string& word) {
            std::vector<std::string> out;
            std::size_t at = 0;
            for (std::size_t bar; (bar = word.find('|', at)) != std::string::npos; at = bar + 1)
                out.push_back(word.substr(at, bar - at));
            out.push_back(word.substr(at));
            return out;
        };
        for (int variant = 0; variant < 3; ++variant) { // first alternatives, last ones, none
            // The choice of action: each alternative in its own run.
            std::size_t choices = 1;
            for (const std::string& word : words)
                if (word[0] != '[' && word.find('|') != std::string::npos)
                    choices = alternatives(word).size();
            for (std::size_t choice = 0; choice < choices; ++choice) {
                std::vector<std::string> argv{client + "/startpadc"};
                for (const std::string& word : words) {
                    if (word.front() == '[') {
                        if (variant == 2)
                            continue;
                        const auto alts = alternatives(word.substr(1, word.size() - 2));
                        argv.push_back(value(variant == 0 ? alts.front() : alts.back()));
                    } else if (word.find('|') != std::string::npos) {
                        argv.push_back(alternatives(word)[choice]);
                    } else {
                        argv.push_back(value(word));
                    }
                }
                std::string shown;
                for (const std::string& a : argv)
                    shown += a + " ";
                SCOPED_TRACE(shown);
                const zt::ProgramResult r =
                    zt::run_separately(argv,
                                       {"STARTPAD_RECORD=" + tmp.file("record"),
                                        // The registration forms write only here.
                                        "XDG_DATA_HOME=" + tmp.file("data"),
                                        "XDG_CONFIG_HOME=" + tmp.file("config"),
                                        "ASAN_OPTIONS=detect_leaks=0:handle_segv=0"},
                                       tmp.path());
                EXPECT_NE(r.code, 2) << r.err;
                EXPECT_EQ(r.err.find("Użycie:"), std::string::npos) << r.err;
                ++forms;
            }
        }
    }
    EXPECT_GT(forms, 0) << help.out; // the synopsis was found
}

// "-listreg" lists the registering directory as the user wrote it, on its own line, and ends
// with 0 because it listed.
TEST_F(ProgramMessages, TheRegistrationListsItsDirectoryAsItIs) {
    ASSERT_EQ(zt::shell(tmp.path(), "mkdir Klient && cp client/* Klient/"), 0);
    const std::vector<std::string> env{"HOME=" + tmp.path(), "XDG_DATA_HOME=" + tmp.file("data"),
                                       "XDG_CONFIG_HOME=" + tmp.file("config"), "LC_ALL=C"};
    const zt::ProgramResult reg = zt::run_separately({tmp.file("Klient/startpadc"), "-reg"}, env);
    ASSERT_EQ(reg.code, 0) << reg.err;
    const zt::ProgramResult listed =
        zt::run_separately({tmp.file("Klient/startpadc"), "-listreg"}, env);
    EXPECT_EQ(listed.code, 0);
    EXPECT_EQ(listed.err, tmp.file("Klient") + "\n");
    EXPECT_EQ(listed.out, "");
}

} // namespace
