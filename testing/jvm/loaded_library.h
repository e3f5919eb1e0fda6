// The internal functions of a loaded shared library, for tests that must drive one library
// instance from both sides: a JVM test loads libwirelink.so with System.load (the only way its
// natives bind), and then needs that same instance's internal steps, which the library keeps
// hidden.  They are found in the library file's own symbol table (.symtab, present in the
// unstripped build tree) and relocated by the library's load address.
#pragma once

#include <string>

namespace jvm_test {

// The address of the function `name` of the library at `path`, which must be loaded already:
// a C function by its name, a C++ function by its qualified name without parameters
// ("CallWithSockData", "ns::Name").  nullptr when the library is not loaded or has no such
// function, or several of that name.
void* internal_function(const std::string& path, const std::string& name);

// The address of the variable `name` (qualified: "ns::v") of the loaded library at `path`, as
// internal_function finds functions.
void* internal_variable(const std::string& path, const std::string& name);

template <class F> F* internal(const std::string& path, const std::string& name) {
    return reinterpret_cast<F*>(internal_function(path, name));
}

} // namespace jvm_test
