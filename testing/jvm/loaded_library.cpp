#include "testing/jvm/loaded_library.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>
#include <link.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace jvm_test {
namespace {

// The name of a symbol without its parameter list: "f" for "f", "f" for "_Z1fi" ("f(int)"); a
// variable's qualified name ("ns::v" for "_ZN2ns1vE") when `type` is STT_OBJECT.
std::string plain_name(const char* symbol, unsigned type) {
    if (std::strncmp(symbol, "_Z", 2) != 0)
        return symbol;
    int status = 0;
    char* demangled = abi::__cxa_demangle(symbol, nullptr, nullptr, &status);
    if (status != 0 || !demangled)
        return symbol;
    std::string s(demangled);
    std::free(demangled);
    if (type == STT_OBJECT)
        return s;
    // Functions only: "name(params)" possibly followed by qualifiers.
    std::size_t paren = s.find('(');
    if (paren == std::string::npos)
        return "";
    return s.substr(0, paren);
}

void* internal_symbol(const std::string& path, const std::string& name, unsigned type);

} // namespace

void* internal_function(const std::string& path, const std::string& name) {
    return internal_symbol(path, name, STT_FUNC);
}

void* internal_variable(const std::string& path, const std::string& name) {
    return internal_symbol(path, name, STT_OBJECT);
}

namespace {

void* internal_symbol(const std::string& path, const std::string& name, unsigned type) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle)
        return nullptr;
    link_map* map = nullptr;
    int rc = dlinfo(handle, RTLD_DI_LINKMAP, &map);
    dlclose(handle);
    if (rc != 0 || !map)
        return nullptr;
    std::ifstream in(path, std::ios::binary);
    std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (file.size() < sizeof(Elf64_Ehdr))
        return nullptr;
    Elf64_Ehdr eh;
    std::memcpy(&eh, file.data(), sizeof eh);
    if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64 ||
        eh.e_shoff + static_cast<std::uint64_t>(eh.e_shnum) * sizeof(Elf64_Shdr) > file.size())
        return nullptr;
    std::vector<Elf64_Shdr> sections(eh.e_shnum);
    std::memcpy(sections.data(), file.data() + eh.e_shoff, eh.e_shnum * sizeof(Elf64_Shdr));
    void* found = nullptr;
    int matches = 0;
    for (const Elf64_Shdr& sh : sections) {
        if (sh.sh_type != SHT_SYMTAB || sh.sh_link >= sections.size())
            continue;
        const Elf64_Shdr& strings = sections[sh.sh_link];
        if (sh.sh_offset + sh.sh_size > file.size() ||
            strings.sh_offset + strings.sh_size > file.size())
            return nullptr;
        std::size_t count = sh.sh_size / sizeof(Elf64_Sym);
        for (std::size_t i = 0; i < count; ++i) {
            Elf64_Sym sym;
            std::memcpy(&sym, file.data() + sh.sh_offset + i * sizeof sym, sizeof sym);
            if (ELF64_ST_TYPE(sym.st_info) != type || sym.st_value == 0 ||
                sym.st_name >= strings.sh_size)
                continue;
            const char* symbol = file.data() + strings.sh_offset + sym.st_name;
            // Parts the compiler split off a function (".cold", ".part.0") are not functions.
            if (std::strchr(symbol, '.') || plain_name(symbol, type) != name)
                continue;
            void* at = reinterpret_cast<void*>(map->l_addr + sym.st_value);
            if (at != found) {
                found = at;
                ++matches;
            }
        }
    }
    return matches == 1 ? found : nullptr;
}

} // namespace
} // namespace jvm_test
