// The parameter pass over the stand-in runtime: job records against the report's fields, seen
// in the runtime's record of slot calls and in the boxes.
#include "rptviewer/report_parameters.h"

#include "rptviewer/runtime_loader.h"
#include "rptviewer/viewer_dialog.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdlib>

namespace rptviewer {
namespace {

using K = AssignmentKind;

std::unique_ptr<ParameterAssignment> value(K k, std::string name, std::u16string v) {
    return std::make_unique<ValueAssignment>(k, std::move(name), std::move(v));
}
std::unique_ptr<ParameterAssignment> range(K k, std::string name, std::u16string a,
                                           std::u16string b, uint32_t flags = 0) {
    return std::make_unique<RangeAssignment>(k, std::move(name), std::move(a), std::move(b), flags);
}

struct Opened {
    Runtime runtime;
    RrObject* app = nullptr;
    RrObject* report = nullptr;
    ~Opened() {
        if (report)
            RR_RELEASE(report);
        if (app)
            RR_RELEASE(app);
    }
};

void open(const std::string& file, Opened& o) {
    setenv("ZORVA_REPORT_RUNTIME", REPORTRT_LIBRARY, 1);
    ASSERT_TRUE(load_runtime(o.runtime));
    ASSERT_EQ(o.runtime.create_application(&o.app), RR_OK);
    std::u16string path(file.begin(), file.end());
    RrText t{static_cast<uint32_t>(path.size()), reinterpret_cast<uint16_t*>(path.data())};
    RrVariant empty{};
    ASSERT_EQ(RR_SLOT(o.app, RR_APPLICATION_OPEN_REPORT, RrOpenReportFn)(o.app, &t, &empty,
                                                                          &o.report),
              RR_OK);
}

std::string params_report() { return std::string(RPTVIEWER_SOURCE_DIR) + "/testdata/params.rpt"; }

// Every field gets a value first, so that a case shows only its own fault.
void fill_all(ParameterEntry& chain) {
    chain.Append(value(K::TextValue, "name", u"n"));
    chain.Append(value(K::TextValue, "many", u"m"));
    chain.Append(value(K::NumberValue, "amount", u"1"));
    chain.Append(value(K::DateValue, "day", u"01.01.2024"));
    chain.Append(value(K::TimeValue, "at", u"10:00:00"));
    chain.Append(range(K::NumberRange, "span", u"1", u"2"));
    chain.Append(range(K::DateRange, "spans", u"01.01.2024", u"02.01.2024"));
}

struct Case {
    std::string what;
    std::function<void(ParameterEntry&)> records;
    bool ok;
    std::u16string box;          // the one box expected ("" none)
    std::vector<std::string> in; // fragments the record holds, in order
    std::string not_in = {};     // a fragment it must not hold
};

TEST(ReportParameters, JobRecordsAgainstTheReportsFields) {
    zt::TempDir dir;
    const std::string record = dir.file("record");
    setenv("ZORVA_REPORT_RUNTIME_SCRIPT", dir.write("script", "record " + record + "\n").c_str(), 1);
    const Case cases[] = {
        {"all assigned", fill_all, true, u"",
         {"field.57 (\"name\", text:\"n\")\nfield.40 (\"name\", text:\"n\")",
          "field.57 (\"amount\", r8:1)", "field.57 (\"day\", date:45292)",
          "field.57 (\"at\", date:0.4166666667)", "field.59 (\"span\", r8:1, r8:2, 0)"}},
        {"a field no record names", [](ParameterEntry& c) {
             c.Append(value(K::TextValue, "name", u"n"));
         },
         false, u"Parametr: \"many\"\nNie została przypisana wartość.", {}},
        {"two values for a single-value field", [](ParameterEntry& c) {
             c.Append(value(K::TextValue, "name", u"a"));
             c.Append(value(K::TextValue, "name", u"b"));
             fill_all(c);
         },
         false, u"Parametr: \"name\"\nNie jest typu tablicowego.", {"text:\"a\""}, "text:\"b\""},
        {"a range, then a value, for a single-value field", [](ParameterEntry& c) {
             c.Append(range(K::NumberRange, "span", u"1", u"2"));
             c.Append(value(K::NumberValue, "span", u"3"));
         },
         false, u"Parametr: \"span\"\nNie jest typu tablicowego.", {}},
        {"several values and ranges for a multi-value field", [](ParameterEntry& c) {
             c.Append(value(K::TextValue, "many", u"x"));
             c.Append(value(K::TextValue, "many", u"y"));
             c.Append(range(K::DateRange, "spans", u"01.01.2024", u"31/01/2024", 0x03));
             c.Append(range(K::DateRange, "spans", u"01.02.2024", u"29.02.2024", 0x11));
             fill_all(c);
         },
         true, u"",
         {"field.57 (\"many\", text:\"x\")", "field.57 (\"many\", text:\"y\")",
          "field.59 (\"spans\", date:45292, date:45322, 8)",
          "field.59 (\"spans\", date:45323, date:45351, 3)"}},
        {"an unknown name stops the records after it", [](ParameterEntry& c) {
             c.Append(value(K::TextValue, "nosuch", u"x"));
             c.Append(value(K::TextValue, "name", u"y"));
         },
         false, u"Nieznany parametr: \"nosuch\"", {"fields.13 (\"nosuch\", missing)"},
         "field.57"},
        {"a number for a text field", [](ParameterEntry& c) {
             c.Append(value(K::NumberValue, "name", u"5"));
         },
         false, u"Parametr: \"name\"\nBłędny typ przypisanej wartości.", {}, "field.57"},
        {"a date of 9 units", [](ParameterEntry& c) {
             c.Append(value(K::DateValue, "day", u"1.02.2024"));
         },
         false, u"Parametr: \"day\"\nBłędny typ przypisanej wartości.", {}, "field.57"},
        {"a date of 11 units", [](ParameterEntry& c) {
             c.Append(value(K::DateValue, "day", u"01.02.20245"));
         },
         false, u"Parametr: \"day\"\nBłędny typ przypisanej wartości.", {}, "field.57"},
        {"a date that is no date", [](ParameterEntry& c) {
             c.Append(value(K::DateValue, "day", u"32.01.2024"));
         },
         false, u"Parametr: \"day\"\nBłędny typ przypisanej wartości.", {}, "field.57"},
        {"a range for a field without ranges", [](ParameterEntry& c) {
             c.Append(range(K::TextRange, "name", u"a", u"b"));
         },
         false, u"Parametr: \"name\"\nNie jest typu zakresowego.", {}, "field.59"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::remove(record.c_str());
        Opened o;
        open(params_report(), o);
        ParameterEntry chain;
        c.records(chain);
        std::vector<std::u16string> boxes;
        const bool ok = ApplyReportParameters(o.report, chain, nullptr,
                                              [&](void*, const std::u16string& t) { boxes.push_back(t); });
        EXPECT_EQ(ok, c.ok);
        if (c.box.empty()) {
            EXPECT_TRUE(boxes.empty());
        } else {
            EXPECT_EQ(boxes, std::vector<std::u16string>{c.box});
        }
        const std::string lines = zt::TempDir::read(record);
        std::size_t at = 0;
        for (const std::string& f : c.in) {
            std::size_t found = lines.find(f, at);
            EXPECT_NE(found, std::string::npos) << f << " in\n" << lines;
            if (found != std::string::npos)
                at = found;
        }
        if (!c.not_in.empty()) {
            EXPECT_EQ(lines.find(c.not_in), std::string::npos) << lines;
        }
    }
    unsetenv("ZORVA_REPORT_RUNTIME_SCRIPT");
}

TEST(ReportParameters, NoFieldsAndNoRecords) {
    zt::TempDir dir;
    Opened o;
    open(dir.write("p.rpt", "zorva-report 1\nsection S\ntext x\nend-report\n"), o);
    ParameterEntry chain;
    EXPECT_TRUE(ApplyReportParameters(o.report, chain, nullptr, [](void*, const std::u16string&) {
        ADD_FAILURE() << "no box";
    }));
}

TEST(ReportParameters, RuntimeErrorWithItsDescription) {
    zt::TempDir dir;
    setenv("ZORVA_REPORT_RUNTIME_SCRIPT",
           dir.write("script", "fail field.57 80004005 Zła wartość\n").c_str(), 1);
    Opened o;
    open(params_report(), o);
    ParameterEntry chain;
    chain.Append(value(K::TextValue, "name", u"n"));
    std::vector<std::u16string> boxes;
    EXPECT_FALSE(ApplyReportParameters(o.report, chain, nullptr,
                                       [&](void*, const std::u16string& t) { boxes.push_back(t); }));
    EXPECT_EQ(boxes, std::vector<std::u16string>{
                         u"Parametr: \"name\"\nBłąd przypisania wartości.\n\nTreść błędu zgłoszonego "
                         u"przez komponent przeglądarki:\nZła wartość"});
    unsetenv("ZORVA_REPORT_RUNTIME_SCRIPT");
}

TEST(ReportParameters, Conversions) {
    EXPECT_EQ(number_of(u"12abc"), 12.0);
    EXPECT_EQ(number_of(u"abc"), 0.0);
    EXPECT_EQ(number_of(u"1.5"), 1.5);
    EXPECT_EQ(number_of(u"1\u01002"), 1.0); // "1?2"
    double a = 0, b = 0;
    ASSERT_TRUE(date_of(u"01.02.2024", a));
    ASSERT_TRUE(date_of(u"01-02/2024", b));
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, 45323.0);
    EXPECT_FALSE(date_of(u"29.02.2023", a));
    ASSERT_TRUE(time_of(u"12:30", a)); // read as far as it goes
    EXPECT_DOUBLE_EQ(a, 0.5 + 30.0 / 1440.0);
    EXPECT_FALSE(time_of(u"24:00:00", a));
    EXPECT_EQ(bound_of(0x03), 8);
    EXPECT_EQ(bound_of(0x11), 3);
    EXPECT_EQ(bound_of(0x30), 4);
    EXPECT_EQ(bound_of(0), 0);
}

TEST(ReportParameters, ALongChainIsFreedWithoutRecursion) {
    // Freed on a thread with a 64 KiB stack: a recursion over 100000 entries would not fit.
    auto chain = std::make_unique<ParameterEntry>();
    for (int i = 0; i < 100000; ++i)
        chain->Append(value(K::TextValue, "p", u"v"));
    EXPECT_EQ(chain->count(), 100000u);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 64 * 1024);
    pthread_t thread;
    auto free_chain = [](void* p) -> void* {
        static_cast<std::unique_ptr<ParameterEntry>*>(p)->reset();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, free_chain, &chain), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    EXPECT_EQ(chain, nullptr);
}

} // namespace
} // namespace rptviewer
