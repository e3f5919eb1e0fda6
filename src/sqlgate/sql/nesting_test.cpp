// The bound on nesting: a statement may open 256 brackets, CASEs and subqueries at once and no
// more, and the deepest statement allowed fits on a small thread stack.
#include "sqlgate/sql/expressions.h"
#include "sqlgate/sql/sql_testing.h"
#include "sqlgate/sql/sql_translate.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <string.h>
#include <sys/mman.h>

#include <iostream>
#include <string>

namespace {

// `levels` levels around "X", cycling through a CASE, a bracket and a bracketed subquery (two
// levels: the bracket and the SELECT); an odd remainder is a bracket.
std::string nested(int levels, const char* only = nullptr) {
    std::string open, close;
    int left = levels;
    for (int i = 0; left > 0; ++i) {
        const std::string kind = only != nullptr ? only : i % 3 == 0 ? "case" : i % 3 == 1 ? "(" : "select";
        if (kind == "case") {
            open += "case when 1 = 1 then ";
            close = " end" + close;
            left -= 1;
        } else if (kind == "select" && left >= 2) {
            open += "(select X from A where X = ";
            close = ")" + close;
            left -= 2;
        } else {
            open += "(";
            close = ")" + close;
            left -= 1;
        }
    }
    return open + "X" + close;
}

// "select <expression> from A": the analysis and both generating passes.  0, or -1.
int32_t translate_all(EngineContext* engine, HandleValue handle, const std::string& expression) {
    const std::string sql = "select " + expression + " from A";
    uint32_t flags = 0;
    int32_t count = 0;
    SqlTranslation* t = SqlTranslate(sql.c_str(), &count, &flags, engine, handle, nullptr, nullptr);
    if (t == nullptr)
        return -1;
    int32_t result = 0;
    for (auto* build : {SqlBuildDescribeScript, SqlBuildExecScript}) {
        char* script = build(t, nullptr, nullptr);
        if (script == nullptr)
            result = -1;
        OdbcHeapFree(script);
    }
    SqlTranslationFree(t);
    return result;
}

class Nesting : public sql_test::EngineTranslator {
  protected:
    void SetUp() override {
        EngineTranslator::SetUp();
        add_table("A", {field("X")});
    }
    // The diagnostics' states, or "ok".
    std::string translate(const std::string& expression) {
        const int32_t r = translate_all(engine, stmt, expression);
        std::string states;
        for (const sql_test::Posted& p : posted())
            states += std::to_string(p.state) + " ";
        return r >= 0 && states.empty() ? "ok" : states;
    }
};

TEST_F(Nesting, TwoHundredFiftySixLevelsAndNoMore) {
    for (const char* only : {"(", "case", static_cast<const char*>(nullptr)}) {
        const char* name = only != nullptr ? only : "mix";
        EXPECT_EQ(translate(nested(kMaxNesting, only)), "ok") << name;
        EXPECT_EQ(translate(nested(kMaxNesting + 1, only)), "37 ") << name;
    }
    // A level is left when its construct ends: many levels one after another are no depth.
    std::string flat;
    for (int i = 0; i < 2 * kMaxNesting; ++i)
        flat += i == 0 ? "(X)" : " + (case when 1 = 1 then {fn ucase('x')} end)";
    EXPECT_EQ(translate(flat), "ok");
}

// The stack a translation of the deepest statement uses, measured on a thread whose stack is
// a mapped region filled with a pattern: the bytes the pattern no longer holds.
struct StackRun {
    EngineContext* engine;
    HandleValue handle;
    std::string sql;
    int32_t result = 0;
};

void* translate_on_thread(void* data) {
    auto* run = static_cast<StackRun*>(data);
    run->result = translate_all(run->engine, run->handle, run->sql);
    return nullptr;
}

constexpr unsigned char kPattern = 0xA5;

// Runs on a stack of `size` bytes; the bytes used, or -1 when the thread could not run.
long stack_used(EngineContext* engine, HandleValue handle, const std::string& sql, size_t size, int32_t* result) {
    void* region = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK,
                        -1, 0);
    if (region == MAP_FAILED)
        return -1;
    memset(region, kPattern, size);
    StackRun run{engine, handle, sql};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstack(&attr, region, size);
    pthread_t thread;
    long used = -1;
    if (pthread_create(&thread, &attr, translate_on_thread, &run) == 0) {
        pthread_join(thread, nullptr);
        const auto* bytes = static_cast<const unsigned char*>(region);
        size_t untouched = 0;
        while (untouched < size && bytes[untouched] == kPattern)
            ++untouched;
        used = static_cast<long>(size - untouched);
        *result = run.result;
    }
    pthread_attr_destroy(&attr);
    munmap(region, size);
    return used;
}

// The smallest stack a thread that calls the driver may have: a Java thread started with the
// smallest stack the JVM accepts (-Xss136k; the JDBC natives run on Java threads).
constexpr size_t kSmallestDriverStack = 136 * 1024;

TEST_F(Nesting, DeepestStatementFitsOnASmallStack) {
    // The table's definition is read from the engine once, before the measurement.
    ASSERT_EQ(translate(nested(3)), "ok");
    int32_t result = 0;
    const long one = stack_used(engine, stmt, nested(1), 1 << 20, &result);
    ASSERT_GE(result, 0);
    const long deepest = stack_used(engine, stmt, nested(kMaxNesting), 1 << 20, &result);
    ASSERT_GE(result, 0);
    ASSERT_GT(deepest, one);
    const long per_level = (deepest - one) / (kMaxNesting - 1);
    std::cout << "stack: one level " << one << " bytes, " << kMaxNesting << " levels " << deepest
              << " bytes, " << per_level << " bytes per level\n";
    RecordProperty("stack_per_level", static_cast<int>(per_level));
    RecordProperty("stack_deepest", static_cast<int>(deepest));
    EXPECT_LT(static_cast<size_t>(deepest), kSmallestDriverStack);
    // And it runs there, as does the refused statement one level deeper.
    ASSERT_GE(stack_used(engine, stmt, nested(kMaxNesting), kSmallestDriverStack, &result), 0);
    EXPECT_GE(result, 0);
    ASSERT_GE(stack_used(engine, stmt, nested(kMaxNesting + 1), kSmallestDriverStack, &result), 0);
    EXPECT_LT(result, 0);
    std::string states;
    for (const sql_test::Posted& p : posted())
        states += std::to_string(p.state) + " ";
    EXPECT_EQ(states, "37 ");
}

} // namespace
