// Test helpers: a SQLite database behind a DSN of a private odbc.ini, and calls through the
// runtime's function tables.
#pragma once

#include "reportrt/objects.h"
#include "reportrt/test_script.h"
#include "reportrt/text_utf16.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace reportrt::testing {

// Makes `db` with the statements given (through SQLite itself, not through the runtime) and
// a DSN "rtdb" for it in an odbc.ini of `dir`.
inline void make_source(const zt::TempDir& dir, const std::string& sql) {
    std::string db = dir.file("shop.db");
    sqlite3* h = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &h), SQLITE_OK);
    char* err = nullptr;
    ASSERT_EQ(sqlite3_exec(h, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
    sqlite3_close(h);
    dir.write("odbc.ini", "[rtdb]\nDriver=" SQLITE_ODBC_DRIVER "\nDatabase=" + db + "\n");
    dir.write("odbcinst.ini", "");
    setenv("ODBCINI", dir.file("odbc.ini").c_str(), 1);
    setenv("ODBCSYSINI", dir.path().c_str(), 1);
}

struct Text {
    RrText t{0, nullptr};
    explicit Text(const std::string& s) { EXPECT_TRUE(make_text(s, t)); }
    ~Text() { rr_text_free(&t); }
    const RrText* get() const { return &t; }
};

struct Ref {
    RrObject* p = nullptr;
    Ref() = default;
    explicit Ref(RrObject* o) : p(o) {}
    Ref(const Ref&) = delete;
    ~Ref() {
        if (p)
            RR_RELEASE(p);
    }
    RrObject** out() { return &p; }
    RrObject* get() const { return p; }
};

inline std::string error_description(RrObject* obj) {
    RrObject* info = nullptr;
    if (RR_FAILED(RR_QUERY(obj, RR_IID_ERROR_INFO, &info)) || !info)
        return "(no error information)";
    RrText t{0, nullptr};
    RrResult r = RR_SLOT(info, RR_ERROR_DESCRIPTION, RrGetTextFn)(info, &t);
    std::string s = r == RR_OK ? utf8_of(t) : std::string("(none)");
    rr_text_free(&t);
    RR_RELEASE(info);
    return s;
}

inline RrResult open_report(const std::string& path, Ref& report, std::string* error = nullptr) {
    Ref app;
    EXPECT_EQ(create_application(app.out()), RR_OK);
    Text p(path);
    RrVariant empty{};
    RrResult r = RR_SLOT(app.get(), RR_APPLICATION_OPEN_REPORT, RrOpenReportFn)(
        app.get(), p.get(), &empty, report.out());
    if (RR_FAILED(r) && error)
        *error = error_description(app.get());
    return r;
}

inline RrResult export_to(RrObject* report, int code, const std::string& file,
                          std::string* error = nullptr) {
    Ref options;
    EXPECT_EQ(RR_SLOT(report, RR_REPORT_EXPORT_OPTIONS, RrGetObjectFn)(report, options.out()),
              RR_OK);
    EXPECT_EQ(RR_SLOT(options.get(), RR_OPTIONS_FORMAT, RrPutI4Fn)(options.get(), code), RR_OK);
    Text name(file);
    EXPECT_EQ(RR_SLOT(options.get(), RR_OPTIONS_FILE_NAME, RrPutTextFn)(options.get(), name.get()),
              RR_OK);
    RrVariant no{};
    no.type = RR_VT_BOOL;
    no.u.boolean = 0;
    RrResult r = RR_SLOT(report, RR_REPORT_EXPORT, RrPutVariantFn)(report, &no);
    if (RR_FAILED(r) && error)
        *error = error_description(report);
    return r;
}

inline void set_text_parameter(RrObject* report, const std::string& name, const std::string& v) {
    Ref fields, field;
    ASSERT_EQ(RR_SLOT(report, RR_REPORT_PARAMETER_FIELDS, RrGetObjectFn)(report, fields.out()),
              RR_OK);
    Text n(name);
    RrVariant missing{};
    missing.type = RR_VT_MISSING;
    ASSERT_EQ(RR_SLOT(fields.get(), RR_FIELDS_BY_NAME, RrFieldByNameFn)(fields.get(), n.get(),
                                                                        &missing, field.out()),
              RR_OK);
    RrVariant value{};
    value.type = RR_VT_TEXT;
    ASSERT_TRUE(make_text(v, value.u.text));
    EXPECT_EQ(RR_SLOT(field.get(), RR_FIELD_PUT_57, RrPutVariantFn)(field.get(), &value), RR_OK);
    EXPECT_EQ(RR_SLOT(field.get(), RR_FIELD_PUT_40, RrPutVariantFn)(field.get(), &value), RR_OK);
    rr_text_free(&value.u.text);
}

// Points the test script at `script` (empty: none) and forgets the one read before.
inline void use_script(const std::string& script) {
    if (script.empty())
        unsetenv("ZORVA_REPORT_RUNTIME_SCRIPT");
    else
        setenv("ZORVA_REPORT_RUNTIME_SCRIPT", script.c_str(), 1);
    reload_script();
}

inline std::string source_file(const std::string& name) {
    return std::string(REPORTRT_SOURCE_DIR) + "/testdata/" + name;
}

} // namespace reportrt::testing
