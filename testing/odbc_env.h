// A private ODBC configuration for a test: a temporary ODBCSYSINI directory (odbcinst.ini with
// the drivers registered by unixODBC's own `odbcinst -i -d -f`) and ODBCINI (the data sources),
// so that the driver manager a test or its child (isql, iusql, Python) loads sees only what the
// test registered and nothing of the machine's or user's configuration.
//
// Under the sanitizer build a driver carries the sanitizer runtime's references, which an
// unsanitized program such as isql does not load: child_env() then preloads the runtime that
// the test itself runs with.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace zt {

class OdbcEnv {
  public:
    // Makes `dir` (which must exist) the configuration's home and points the process's
    // ODBCSYSINI and ODBCINI at it until destruction.
    explicit OdbcEnv(const std::string& dir);
    ~OdbcEnv();
    OdbcEnv(const OdbcEnv&) = delete;
    OdbcEnv& operator=(const OdbcEnv&) = delete;

    // Registers a driver with `odbcinst -i -d -f`: its name, library and further keys.  False
    // (with the tool's output in *output) when odbcinst failed.
    bool add_driver(const std::string& name, const std::string& library,
                    const std::map<std::string, std::string>& keys = {},
                    std::string* output = nullptr);
    // Adds a data source of a registered driver to ODBCINI.
    void add_dsn(const std::string& name, const std::string& driver,
                 const std::map<std::string, std::string>& keys = {});

    const std::string& sysini_dir() const { return dir_; }
    std::string odbcinst_ini() const { return dir_ + "/odbcinst.ini"; }
    std::string odbc_ini() const { return dir_ + "/odbc.ini"; }

    // "NAME=value" entries for a child process: the current environment with the
    // configuration's variables and, under the sanitizer build, the preloaded runtime.
    std::vector<std::string> child_env(const std::vector<std::string>& extra = {}) const;

  private:
    std::string dir_;
    struct Saved {
        std::string name;
        bool had;
        std::string value;
    };
    std::vector<Saved> saved_;
};

// Runs a program (looked up on PATH) with the given environment and standard input, in the
// directory `dir` ("" for the current one); returns its exit code (-1 when it did not exit
// normally) and its standard output and error in *out.
int run_program(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                const std::string& input, std::string* out, const std::string& dir = "");

// The sanitizer runtimes loaded in this process ("" for none), joined with ':'.
std::string sanitizer_runtimes();

} // namespace zt
