// Fuzz target of the scheme registration's file readers: the input is taken as a
// "mimeapps.list" and as a desktop entry.  Setting the default and reading it back must agree,
// and removing it must leave none.
#include "startpad/scheme_files.h"
#include "testing/fuzz_env.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string set = scheme_files::edit_defaults(text, "kestrovane-erp-zbase.desktop");
    ZF_CHECK(scheme_files::default_entry(set) == "kestrovane-erp-zbase.desktop");
    ZF_CHECK(scheme_files::default_entry(scheme_files::edit_defaults(set, "")).empty());
    std::string exec;
    if (scheme_files::entry_exec(text, exec))
        scheme_files::exec_program(exec);
    // A program path quoted for an Exec line reads back as it was.
    const std::string quoted = scheme_files::quote_exec_argument(text.substr(0, text.find('\n')));
    ZF_CHECK(scheme_files::exec_program(quoted + " -kolvo") == text.substr(0, text.find('\n')));
    return 0;
}
