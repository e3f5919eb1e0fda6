// Whole statements through SqlTranslate and both generating passes, driven by the case file
// testdata/translate_cases.txt (its header describes the format).  The schema is the
// simulator's model, so the real table-definition and field-rights requests run.
#include "sqlgate/sql/sql_testing.h"
#include "sqlgate/sql/sql_translate.h"

#include <gtest/gtest.h>

#include <stdio.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using diag_test::exmaz;

struct GoldenCase {
    std::string title;
    std::map<std::string, std::string> fields;
};

// The scenario part and the cases of the file.
bool read_cases(std::string* scenario, std::vector<GoldenCase>* cases) {
    std::ifstream in(SQLGATE_SQL_TESTDATA "/translate_cases.txt");
    if (!in)
        return false;
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("== ", 0) == 0) {
            cases->push_back({line.substr(3), {}});
            continue;
        }
        if (cases->empty()) {
            *scenario += line + "\n";
            continue;
        }
        const size_t colon = line.find(": ");
        if (colon == std::string::npos) {
            const size_t bare = line.find(':');
            if (bare != std::string::npos && bare + 1 == line.size())
                cases->back().fields[line.substr(0, bare)] = "";
            continue;
        }
        cases->back().fields[line.substr(0, colon)] = line.substr(colon + 2);
    }
    return true;
}

// Statement preparation's answers: "_a[3]" heads statement 0 and a second statement is
// refused (index 23); a parameter is "_a[2](n)" with its number plus 10.
int32_t prepare_answers(ScriptCallbackRecord* record, void* data) {
    const HandleValue handle = *static_cast<HandleValue*>(data);
    if (record->kind == SCRIPT_STATEMENT_HEAD) {
        if (record->number != 0) {
            PostDiagByHandle(handle, 23, 0, nullptr, __LINE__, "translate_golden_test");
            return 1;
        }
        snprintf(record->text.text, sizeof record->text.text, "_a[3]");
    } else if (record->kind == SCRIPT_PARAM_TEXT) {
        snprintf(record->text.text, sizeof record->text.text, "_a[2](%d)", record->number + 10);
    }
    return 0;
}

class TranslateGolden : public sql_test::EngineTranslator {
  protected:
    std::string diagnostic() {
        const std::vector<sql_test::Posted> p = posted();
        if (p.size() != 1)
            return "diagnostics: " + std::to_string(p.size());
        return "E" + std::to_string(p[0].state) + " " + p[0].message;
    }
    std::string script(char* text) {
        if (text == nullptr)
            return diagnostic();
        std::string out(text);
        OdbcHeapFree(text);
        EXPECT_TRUE(posted().empty());
        return out;
    }
    static std::string want(const std::string& text) {
        return !text.empty() && text[0] == 'E' ? exmaz(text) : text;
    }
};

TEST_F(TranslateGolden, CaseFile) {
    std::string scenario;
    std::vector<GoldenCase> cases;
    ASSERT_TRUE(read_cases(&scenario, &cases));
    ASSERT_FALSE(cases.empty());
    const std::string path = tmp.write("schema.txt", scenario);
    std::string error;
    ASSERT_TRUE(enginesim::sim().load_scenario(path, &error)) << error;

    for (GoldenCase& k : cases) {
        SCOPED_TRACE(k.title);
        auto& f = k.fields;
        ASSERT_TRUE(f.count("sql"));
        uint32_t flags = f.count("flags") ? std::stoul(f["flags"], nullptr, 16) : 0x28;
        int32_t count = -1;
        SqlTranslation* t = SqlTranslate(f["sql"].c_str(), &count, &flags, engine, stmt, nullptr,
                                         nullptr);
        if (f.count("error")) {
            EXPECT_EQ(t, nullptr);
            EXPECT_EQ(diagnostic(), want(f["error"]));
            SqlTranslationFree(t);
            continue;
        }
        ASSERT_NE(t, nullptr) << diagnostic();
        EXPECT_TRUE(posted().empty());
        EXPECT_EQ(count, std::stoi(f["params"]));
        EXPECT_EQ(flags, std::stoul(f["flags_out"], nullptr, 16));
        char note[kDeniedNoteSize];
        SqlTranslationNote(t, note, sizeof note);
        EXPECT_EQ(std::string(note), f["note"]);
        HandleValue handle = stmt;
        EXPECT_EQ(script(SqlBuildDescribeScript(t, prepare_answers, &handle)), want(f["describe"]));
        const std::string exec = script(SqlBuildExecScript(t, prepare_answers, &handle));
        EXPECT_EQ(exec, want(f["exec"]));
        // The generating passes leave the translation as it was: the same script again.
        EXPECT_EQ(script(SqlBuildExecScript(t, prepare_answers, &handle)), exec);
        SqlTranslationFree(t);
    }
}

TEST_F(TranslateGolden, MissingTranslationGivesNoScript) {
    EXPECT_EQ(SqlBuildExecScript(nullptr, prepare_answers, nullptr), nullptr);
    EXPECT_EQ(SqlBuildDescribeScript(nullptr, prepare_answers, nullptr), nullptr);
}

} // namespace
