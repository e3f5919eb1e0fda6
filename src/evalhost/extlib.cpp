// Libraries the logic names.  The registry keeps the loaded libraries in numbered slots (1 to
// 2047, the low 11 bits of a procedure handle) with their resolved procedures, and the
// parameter block that collects the logic's parameters for the next call.
#include "evalhost/extlib.h"

#include "evalhost/host_helpers.h"
#include "evalhost/message_loop.h"
#include "evalhost/msg_reader.h"
#include "evalhost/session.h"
#include "evalhost/session_info.h"

#include "basekit/diag_log.h"
#include "basekit/file_layer.h"
#include "basekit/heap.h"
#include "basekit/paths.h"
#include "catalogue/msgcat.h"
#include "phrasebook/messages.h"
#include "phrasebook/zorva_param.h"
#include "platform/path_map.h"
#include "termproto/msg_header.h"

#include <openssl/evp.h>

#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* kSource = "ck/evalhost/dll_exec";
constexpr int32_t kReply = 512;
constexpr int kWrongFormat = 193;     // the Windows error of a library of another format
constexpr int kRefusedByPolicy = 1260; // the Windows error of a program blocked by policy
constexpr std::size_t kRootMax = 194;
constexpr std::size_t kPathSize = 388;
constexpr std::size_t kTextMax = 15112;
constexpr std::size_t kKeepBlock = 1000;
constexpr unsigned kPlaceholderTries = 4096;

enum : uint16_t {
    kLoad = 3600,
    kFree = 3601,
    kGetProc = 3602,
    kCall = 3603,
    kParamInt = 3604,
    kParamDouble = 3605,
    kParamString = 3606,
    kParamBytes = 3607,
    kCopyRemote = 3608,
};

struct DllEntry {
    std::string name;
    void* module = nullptr;
    std::vector<void*> procs;
};

struct DllRegistry {
    std::vector<uint8_t> block; // its size is the capacity
    std::vector<std::unique_ptr<uint8_t[]>> texts;
    std::vector<std::unique_ptr<DllEntry>> slots;
    std::string cache_root;
    bool failed = false;
    std::set<std::string> placeholders; // made by this host, in the system's form
};
DllRegistry* g_registry = nullptr;

void send_built(void* m) {
    if (!m)
        return;
    HostSendReply(m);
    Afree(m);
}

std::string hex(const unsigned char* p, std::size_t n) {
    static const char* d = "0123456789abcdef";
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}

DllRegistry* registry() {
    if (g_registry)
        return g_registry;
    char root[HOST_PATH_SIZE] = {};
    std::string text;
    if (GetCacheRoot(root) > 0 && root[0]) {
        text = root;
    } else if (FillHomeDir(root)) {
        text = root;
    }
    if (!text.empty() && text.back() != '\\' && text.back() != '/')
        text += '\\';
    if (text.size() < 2 || text.size() > kRootMax + 1) {
        SaveToLogFFrm(0, kSource, __LINE__, "no library cache root (%d)", int(text.size()));
        return nullptr;
    }
    auto* r = new DllRegistry();
    r->cache_root = text;
    g_registry = r;
    return r;
}

std::string packed_error(const char* acronym, const char* text) {
    char* p = AllocZorvaParamEx(acronym, err0help_return_char_ptr(text));
    std::string s = p ? p : "";
    Afree(p);
    return s;
}

std::string system_error(int error, const char* function, const char* context) {
    char* p = AllocSystemCallErrorEx(error, function, context);
    std::string s = p ? p : "";
    Afree(p);
    return s;
}

// Whether the open file is an ELF shared object of this process's class and machine.
bool own_format(int fd) {
    unsigned char h[20] = {};
    if (pread(fd, h, sizeof h, 0) != ssize_t(sizeof h) || std::memcmp(h, ELFMAG, SELFMAG) != 0)
        return false;
    const unsigned char want_class = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
#if defined(__x86_64__)
    const uint16_t machine = EM_X86_64;
#elif defined(__aarch64__)
    const uint16_t machine = EM_AARCH64;
#elif defined(__i386__)
    const uint16_t machine = EM_386;
#else
    const uint16_t machine = 0;
#endif
    const uint16_t got = uint16_t(h[18] | h[19] << 8);
    return h[EI_CLASS] == want_class && h[EI_DATA] == ELFDATA2LSB && (!machine || got == machine);
}

std::string fd_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Files a loaded library in the first empty slot, else a new one: its number, or 0.
int32_t file_entry(DllRegistry* r, const std::string& name, void* module) {
    try {
        auto e = std::make_unique<DllEntry>();
        e->name = name;
        e->module = module;
        for (std::size_t i = 0; i < r->slots.size(); ++i)
            if (!r->slots[i]) {
                r->slots[i] = std::move(e);
                return int32_t(i + 1);
            }
        if (r->slots.size() >= DLL_MAX_LIBRARIES) {
            SaveToLogFFrm(0, kSource, __LINE__, "all %d library numbers taken", DLL_MAX_LIBRARIES);
            dlclose(module);
            return 0;
        }
        r->slots.push_back(std::move(e));
        return int32_t(r->slots.size());
    } catch (...) {
        SaveToLogFFrm(0, kSource, __LINE__, "no memory for %s", name.c_str());
        dlclose(module);
        return 0;
    }
}

// Loads the library `name` as the logic gives it: a path, or a bare name the system's loader
// looks up.
int32_t dll_load(DllRegistry* r, const std::string& name, std::string& error_text) {
    std::string target = name;
    if (name.find_first_of("\\/") != std::string::npos) {
        std::string native;
        if (!zplat::resolve_path(name, native)) {
            SaveToLogFFrm(0, kSource, __LINE__, "126 %s", name.c_str());
            return 0;
        }
        const int fd = open(native.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            SaveToLogFFrm(0, kSource, __LINE__, "126 %s", name.c_str());
            return 0;
        }
        const bool ok = own_format(fd);
        ::close(fd);
        if (!ok) {
            SaveToLogFFrm(0, kSource, __LINE__, "%d %s", kWrongFormat, name.c_str());
            error_text = packed_error("EXTLIB_1_813", name.c_str());
            return 0;
        }
        target = native;
    }
    void* module = dlopen(target.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char* why = dlerror();
        SaveToLogFFrm(0, kSource, __LINE__, "126 %s: %s", name.c_str(), why ? why : "");
        return 0;
    }
    return file_entry(r, name, module);
}

// Loads a cached library from one descriptor, so that the file checked is the file loaded.
int32_t load_cached(DllRegistry* r, const std::string& path, int fd, std::string& error_text) {
    const bool certified = TheHostSession().certificate[0] != 0;
    if (!certified) {
        bool usable = false;
        const std::string digest = evalhost::extlib_digest(fd);
        if (digest.empty() || !evalhost::extlib_policy_allows(digest, &usable)) {
            SaveToLogFFrm(0, kSource, __LINE__, "%d %s not allowed by the local policy",
                          kRefusedByPolicy, path.c_str());
            return 0;
        }
    }
    if (!own_format(fd)) {
        SaveToLogFFrm(0, kSource, __LINE__, "%d %s", kWrongFormat, path.c_str());
        error_text = packed_error("EXTLIB_1_813", path.c_str());
        return 0;
    }
    void* module = dlopen(fd_path(fd).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char* why = dlerror();
        SaveToLogFFrm(0, kSource, __LINE__, "126 %s: %s", path.c_str(), why ? why : "");
        return 0;
    }
    return file_entry(r, path, module);
}

// The placeholder beside the library's cache path: its path, or empty with the error text.
std::string make_placeholder(DllRegistry* r, const std::string& path, std::string& error_text) {
    const std::string folder = path.substr(0, path.find_last_of("\\/"));
    if (_Mkdir(folder.c_str()) != 0 && errno != EEXIST) {
        error_text = system_error(errno, "mkdir()", folder.c_str());
        return {};
    }
    for (unsigned counter = 1; counter <= kPlaceholderTries; ++counter) {
        char tail[16];
        std::snprintf(tail, sizeof tail, ".tmp%.8x", counter);
        const std::string name = path + tail;
        if (name.size() >= kPathSize) {
            SaveToLogFFrm(0, kSource, __LINE__, "placeholder path too long");
            return {};
        }
        const int fd =
            _Open3(name.c_str(), _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
        if (fd >= 0) {
            _Close(fd);
            std::string native;
            if (zplat::resolve_path(name, native))
                r->placeholders.insert(native);
            return name;
        }
        if (errno != EEXIST && errno != EACCES && errno != EPERM) {
            error_text = system_error(errno, "open()", name.c_str());
            return {};
        }
    }
    SaveToLogFFrm(0, kSource, __LINE__, "no placeholder after %u names", kPlaceholderTries);
    return {};
}

// Whether a library the logic copies into the cache could ever load here.
bool downloads_possible() {
    if (TheHostSession().certificate[0])
        return true;
    bool usable = false;
    evalhost::extlib_policy_allows(std::string(), &usable);
    return usable;
}

void on_load(const uint8_t* m) {
    const evalhost::MsgReader rd(m, 21);
    const std::string name(rd.text(8).value_or(""));
    const uint32_t n1 = rd.u32(12).value_or(0), n2 = rd.u32(16).value_or(0);
    const bool not_path = rd.u8(20).value_or(0) != 0;
    int32_t number = 0;
    std::string copy_to, error_text;
    DllRegistry* r = registry();
    if (r && !name.empty()) {
        if (not_path) {
            number = dll_load(r, name, error_text);
        } else {
            std::size_t start = 0;
            bool extension = false;
            for (std::size_t i = name.size(); i-- > 1;) {
                if (name[i] == '.' )
                    extension = true;
                if (name[i] == '\\' || name[i] == '/') {
                    start = i + 1;
                    break;
                }
            }
            const std::string base = name.substr(start);
            char folder[40];
            std::snprintf(folder, sizeof folder, "zorvadll%.8x%.8x\\", n1, n2);
            const std::string file = extension ? base : "lib" + base + ".so";
            const std::string path = r->cache_root + folder + file;
            std::string native;
            if (base.empty() || base == "." || base == ".." || path.size() >= kPathSize) {
                SaveToLogFFrm(0, kSource, __LINE__, "cache path of %s refused", name.c_str());
            } else {
                const int fd = zplat::resolve_path(path, native)
                                   ? open(native.c_str(), O_RDONLY | O_CLOEXEC)
                                   : -1;
                if (fd >= 0) {
                    number = load_cached(r, path, fd, error_text);
                    ::close(fd);
                } else if (downloads_possible()) {
                    copy_to = make_placeholder(r, path, error_text);
                } else {
                    SaveToLogFFrm(0, kSource, __LINE__,
                                  "%d %s: no downloaded library may load here", kRefusedByPolicy,
                                  name.c_str());
                }
            }
        }
    }
    send_built(MsgBuild_DLL_LOADREMOTELIB_RET_TYPE(kReply, number, copy_to.c_str(),
                                                   error_text.c_str(), 0));
}

void on_copy_remote(const uint8_t* m) {
    const evalhost::MsgReader rd(m, 13);
    const std::string dst(rd.text(10).value_or(""));
    const bool copy_ok = rd.u8(12).value_or(0) == 1;
    std::string native;
    if (dst.size() < 12 || dst.size() > 387) {
        SaveToLogFFrm(0, kSource, __LINE__, "copy result for a name of %d", int(dst.size()));
    } else if (dst.compare(dst.size() - 12, 4, ".tmp") != 0) {
        SaveToLogFFrm(0, kSource, __LINE__, "copy result for %s", dst.c_str());
    } else if (!g_registry || !zplat::resolve_path(dst, native) ||
               !g_registry->placeholders.count(native)) {
        // Only a placeholder this host made is renamed or erased.
        SaveToLogFFrm(0, kSource, __LINE__, "copy result for %s, no placeholder of this host",
                      dst.c_str());
    } else {
        g_registry->placeholders.erase(native);
        const std::string target = dst.substr(0, dst.size() - 12);
        if (!copy_ok || _Rename(dst.c_str(), target.c_str()) != 0) {
            if (_EraseF(dst.c_str()) != 0)
                SaveToLogFFrm(0, kSource, __LINE__, "erase %s %d", dst.c_str(), errno);
        }
    }
    send_built(MsgBuild_DLL_COPYREMOTE_RET_TYPE(kReply, 0));
}

DllEntry* entry_of(int32_t number) {
    if (!g_registry || number < 1 || std::size_t(number) > g_registry->slots.size())
        return nullptr;
    return g_registry->slots[std::size_t(number) - 1].get();
}

// Unloads one library and frees its entry.
void DllRegistryFree(std::unique_ptr<DllEntry> e) {
    if (e && e->module)
        dlclose(e->module);
}

void on_free(const uint8_t* m) {
    const evalhost::MsgReader rd(m, 12);
    const int32_t number = rd.i32(8).value_or(0);
    int32_t ret = 0;
    if (entry_of(number)) {
        DllRegistryFree(std::move(g_registry->slots[std::size_t(number) - 1]));
        ret = 1;
    }
    send_built(MsgBuild_DLL_FREEREMOTELIB_RET_TYPE(kReply, ret));
}

void on_get_proc(const uint8_t* m) {
    const evalhost::MsgReader rd(m, 22);
    const int32_t number = rd.i32(8).value_or(0);
    const auto name = rd.text(20);
    int32_t handle = 0;
    DllEntry* e = entry_of(number);
    if (e && name) {
        dlerror();
        void* address = dlsym(e->module, std::string(*name).c_str());
        if (address) {
            std::size_t index = 0;
            while (index < e->procs.size() && e->procs[index] != address)
                ++index;
            if (index == e->procs.size())
                e->procs.push_back(address);
            if (index < (1u << 20))
                handle = number | int32_t(index << 11);
        }
    }
    send_built(MsgBuild_DLL_GETREMOTEPROCADDR_RET_TYPE(kReply, handle, 0));
}

// Grows the block to `size` bytes; false beyond the bound.
bool grow(DllRegistry* r, int64_t size) {
    if (size < 0 || size > int64_t(DLL_BLOCK_BOUND))
        return false;
    if (r->block.size() < std::size_t(size))
        r->block.resize(std::size_t(size), 0);
    return true;
}

void on_param(const uint8_t* m, uint16_t number) {
    DllRegistry* r = g_registry;
    if (!r)
        return;
    const std::size_t fixed = number == kParamInt      ? 20
                              : number == kParamDouble ? 24
                              : number == kParamString ? 18
                                                       : 20;
    const evalhost::MsgReader rd(m, fixed);
    const int32_t offset = rd.i32(12).value_or(-1);
    const int64_t end = int64_t(offset) + (number == kParamInt ? 4 : 8);
    if (offset < 0 || !grow(r, end)) {
        SaveToLogFFrm(0, kSource, __LINE__, "parameter %u at %d refused", number, offset);
        r->failed = true;
        return;
    }
    uint8_t* at = r->block.data() + offset;
    if (number == kParamInt) {
        const int32_t v = rd.i32(16).value_or(0);
        std::memcpy(at, &v, 4);
        return;
    }
    if (number == kParamDouble) {
        const double v = rd.f64(16).value_or(0.0);
        std::memcpy(at, &v, 8);
        return;
    }
    std::optional<std::string_view> value =
        number == kParamString ? rd.text(16) : rd.sized(16, 18);
    if (!value) {
        SaveToLogFFrm(0, kSource, __LINE__, "parameter %u without its value", number);
        r->failed = true;
        return;
    }
    auto copy = std::make_unique<uint8_t[]>(value->size() + 1);
    std::memcpy(copy.get(), value->data(), value->size());
    copy[value->size()] = 0;
    const void* address = copy.get();
    std::memcpy(at, &address, sizeof address);
    r->texts.push_back(std::move(copy));
}

// ---- calling a procedure under the fault guard ----

sigjmp_buf g_jump;
volatile sig_atomic_t g_fault_signal = 0;
volatile sig_atomic_t g_fault_code = 0;
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};

void on_fault(int sig, siginfo_t* info, void*) {
    g_fault_signal = sig;
    g_fault_code = info ? info->si_code : 0;
    siglongjmp(g_jump, 1);
}

uint32_t windows_code(int sig, int code) {
    switch (sig) {
    case SIGSEGV:
    case SIGBUS:
        return 0xc0000005u;
    case SIGILL:
        return 0xc000001du;
    case SIGFPE:
        return code == FPE_INTDIV ? 0xc0000094u : 0xc0000090u;
    default:
        return 0;
    }
}

using Procedure = void (*)(int32_t, void*);

// A fault of a library procedure: reported to the logic with the Windows code it stands for,
// then the default action of the signal ends the process as the fault would have.
[[noreturn]] void ExtLibExceptionFilter(int sig, uint32_t code) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%x.", code);
    SaveToLogFFrm(0, kSource, __LINE__, "signal %d in a library procedure: %s", sig, text);
    ReportToServer("EXTLIB_812", 0, 1, text);
    signal(sig, SIG_DFL);
    raise(sig);
    std::_Exit(128 + sig);
}

// Calls the procedure; a fault reports "EXTLIB_812" and ends the process by its signal.
void guarded_call(Procedure proc, int32_t size, void* block) {
    static std::vector<uint8_t>* alt_stack = new std::vector<uint8_t>(1u << 16);
    stack_t alt{}, old_alt{};
    alt.ss_sp = alt_stack->data();
    alt.ss_size = alt_stack->size();
    sigaltstack(&alt, &old_alt);
    struct sigaction act {}, old[4];
    act.sa_sigaction = on_fault;
    act.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    sigemptyset(&act.sa_mask);
    for (int i = 0; i < 4; ++i)
        sigaction(kFaultSignals[i], &act, &old[i]);
    g_fault_signal = 0;
    if (sigsetjmp(g_jump, 1) == 0)
        proc(size, block);
    for (int i = 0; i < 4; ++i)
        sigaction(kFaultSignals[i], &old[i], nullptr);
    sigaltstack(&old_alt, nullptr);
    if (g_fault_signal)
        ExtLibExceptionFilter(g_fault_signal, windows_code(g_fault_signal, g_fault_code));
}

void on_call(uint8_t* m) {
    const evalhost::MsgReader rd(m, 24);
    const int32_t handle = rd.i32(8).value_or(0);
    const int32_t wanted = rd.i32(12).value_or(0);
    const int32_t ret_type = rd.i32(16).value_or(-1);
    const int32_t size = rd.i32(20).value_or(0);
    DllRegistry* r = g_registry;
    bool called = false;
    bool error = false;
    int32_t int_result = 0;
    uint8_t eight[8] = {};
    std::string text;
    if (r && r->failed) {
        r->failed = false;
    } else if (r) {
        DllEntry* e = entry_of(handle & 0x7FF);
        const uint32_t index = uint32_t(handle) >> 11;
        if (e && index < e->procs.size() && e->procs[index] && grow(r, size) && size >= 0) {
            if (r->block.size() < 8)
                r->block.resize(8, 0);
            if (ret_type == 5 || ret_type == 7)
                std::memset(r->block.data(), 0, 8);
            char cwd[kPathSize];
            const bool have_cwd = getcwd(cwd, sizeof cwd) != nullptr;
            Procedure proc = reinterpret_cast<Procedure>(e->procs[index]);
            guarded_call(proc, size, r->block.data());
            const std::size_t cwd_len = have_cwd ? std::strlen(cwd) : 0;
            if (cwd_len >= 1 && cwd_len <= 386 && chdir(cwd) != 0)
                SaveToLogFFrm(0, kSource, __LINE__, "chdir %s %d", cwd, errno);
            called = true;
        } else if (size < 0 || size > int32_t(DLL_BLOCK_BOUND)) {
            SaveToLogFFrm(0, kSource, __LINE__, "block of %d refused", size);
        }
    }
    if (!called) {
        error = true;
    } else if (ret_type == 1 || ret_type == 2) {
        std::memcpy(&int_result, r->block.data(), 4);
    } else if (ret_type == 3) {
        std::memcpy(eight, r->block.data(), 8);
    } else if (ret_type == 5 || ret_type == 7) {
        const char* p = nullptr;
        std::memcpy(&p, r->block.data(), sizeof p);
        if (p && wanted >= 1) {
            const std::size_t cut = std::min<std::size_t>(std::size_t(wanted) - 1, kTextMax);
            text.assign(p, strnlen(p, cut)); // read no further than the cut
        }
    } else if (ret_type != 0) {
        SaveToLogFFrm(0, kSource, __LINE__, "result type %d", ret_type);
        error = true;
    }
    // The reply in the received message's buffer.
    std::memset(m, 0, 33);
    std::memcpy(m + 8, &int_result, 4);
    std::memcpy(m + 12, eight, 8);
    const uint16_t text_at = 0, bytes_at = uint16_t(text.size() + 1), none = 0;
    std::memcpy(m + 20, &text_at, 2);
    std::memcpy(m + 22, &bytes_at, 2);
    std::memcpy(m + 24, &none, 2);
    m[32] = error ? 1 : 0;
    std::memcpy(m + 33, text.c_str(), text.size() + 1);
    MsgHeader h{kCall, uint16_t(33 + text.size() + 1), uint16_t(FLAG_PROC_RET | FLAG_IS_RET_TYPE), 0};
    std::memcpy(m, &h, sizeof h);
    MsgCheck_DLL_CALLREMOTEPROC_RET_TYPE(m, h.size);
    HostSendReply(m);
    if (r) {
        r->texts.clear();
        if (r->block.size() > kKeepBlock)
            std::vector<uint8_t>().swap(r->block);
    }
}

bool dispatch(uint8_t* m) {
    MsgHeader h;
    std::memcpy(&h, m, sizeof h);
    switch (h.number) {
    case kLoad:
        on_load(m);
        return true;
    case kFree:
        on_free(m);
        return true;
    case kGetProc:
        on_get_proc(m);
        return true;
    case kCall:
        on_call(m);
        return true;
    case kParamInt:
    case kParamDouble:
    case kParamString:
    case kParamBytes:
        on_param(m, h.number);
        return true;
    case kCopyRemote:
        on_copy_remote(m);
        return true;
    default:
        return false;
    }
}

std::string policy_path() {
    if (const char* p = std::getenv("ZORVA_EXTLIB_POLICY"); p && *p)
        return p;
    std::string dir;
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x)
        dir = x;
    else if (const char* home = std::getenv("HOME"); home && *home)
        dir = std::string(home) + "/.config";
    else
        return {};
    return dir + "/zorva/extlib.allow";
}

} // namespace

bool DllMessageDispatch(uint8_t* message) {
    try {
        return dispatch(message);
    } catch (...) {
        SaveToLogFFrm(0, kSource, __LINE__, "no memory");
        if (g_registry)
            g_registry->failed = true;
        return true;
    }
}

void DllRegistryDestroy() {
    if (!g_registry)
        return;
    for (auto& e : g_registry->slots)
        DllRegistryFree(std::move(e));
    delete g_registry;
    g_registry = nullptr;
}

namespace evalhost {

std::string extlib_digest(int fd) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (!ctx)
        return {};
    std::string out;
    if (EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1) {
        std::vector<unsigned char> buf(1 << 16);
        off_t at = 0;
        bool ok = true;
        for (;;) {
            const ssize_t n = pread(fd, buf.data(), buf.size(), at);
            if (n < 0) {
                ok = false;
                break;
            }
            if (n == 0)
                break;
            EVP_DigestUpdate(ctx, buf.data(), std::size_t(n));
            at += n;
        }
        unsigned char md[EVP_MAX_MD_SIZE];
        unsigned len = 0;
        if (ok && EVP_DigestFinal_ex(ctx, md, &len) == 1)
            out = hex(md, len);
    }
    EVP_MD_CTX_free(ctx);
    return out;
}

bool extlib_policy_allows(const std::string& digest, bool* usable) {
    *usable = false;
    const std::string path = policy_path();
    if (path.empty())
        return false;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    struct stat st {};
    const bool owned = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == getuid() &&
                       (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
    if (!owned) {
        ::close(fd);
        SaveToLogFFrm(0, kSource, __LINE__, "policy file %s does not count", path.c_str());
        return false;
    }
    *usable = true;
    std::string all;
    char buf[4096];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0 && all.size() < (1u << 20);)
        all.append(buf, std::size_t(n));
    ::close(fd);
    if (digest.size() != 64)
        return false;
    std::size_t at = 0;
    while (at < all.size()) {
        std::size_t end = all.find('\n', at);
        if (end == std::string::npos)
            end = all.size();
        std::string line = all.substr(at, end - at);
        at = end + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        if (line.size() != 71 || line.compare(0, 7, "sha256:") != 0)
            continue;
        std::string d = line.substr(7);
        for (char& c : d)
            if (c >= 'A' && c <= 'F')
                c = char(c - 'A' + 'a');
        if (d == digest)
            return true;
    }
    return false;
}

} // namespace evalhost
