#include "platform/message_box.h"
#include "platform/fd_io.h"

#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <link.h>
#include <iconv.h>
#include <langinfo.h>
#include <mutex>
#include <string>
#include <unistd.h>

namespace zplat {

namespace {

constexpr const char* kDefaultCaption = "Error";

int write_box(const MessageBoxRequest& box, void*);

std::mutex g_hook_lock;
MessageBoxHook g_hook = write_box;
void* g_user = nullptr;
bool g_hook_set = false;

// The window layer's box route, when libzorvaui.so is in the process, loaded by whichever
// library and in whichever scope: its front end gets the box, and 0 from it means "nobody is
// there", which leaves the box to the hook.
using BoxRoute = int (*)(void* owner, const char* text, const char* caption, unsigned type);

int find_window_layer(dl_phdr_info* info, std::size_t, void* data) {
    const char* name = info->dlpi_name;
    if (!name)
        return 0;
    const char* base = std::strrchr(name, '/');
    base = base ? base + 1 : name;
    if (std::strncmp(base, "libzorvaui.so", 13) != 0)
        return 0;
    *static_cast<std::string*>(data) = name;
    return 1;
}

BoxRoute window_layer_route() {
    std::string path;
    dl_iterate_phdr(find_window_layer, &path);
    if (path.empty())
        return nullptr;
    void* lib = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (!lib)
        return nullptr;
    auto route = reinterpret_cast<BoxRoute>(dlsym(lib, "zui_message_box"));
    // The library stays loaded while its loader holds it; this look-up took a reference of
    // its own, so giving it back leaves things as they were.
    dlclose(lib);
    return route;
}

// Plain ASCII is what the C locale names; no terminal of today shows only that, and it
// would turn every Polish letter into "?".
bool plain_ascii(const std::string& charset) {
    return charset == "ANSI_X3.4-1968" || charset == "ASCII" || charset == "US-ASCII";
}

// UTF-8 in the locale's character set (UTF-8 for the C locale); characters the set lacks are
// approximated or become "?".
std::string in_locale_charset(const std::string& utf8) {
    const char* charset = nl_langinfo(CODESET);
    if (!charset || std::string(charset) == "UTF-8" || plain_ascii(charset))
        return utf8;
    iconv_t cd = iconv_open((std::string(charset) + "//TRANSLIT").c_str(), "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return utf8;
    std::string out;
    char buffer[256];
    char* in = const_cast<char*>(utf8.data());
    std::size_t in_left = utf8.size();
    while (in_left > 0) {
        char* o = buffer;
        std::size_t o_left = sizeof buffer;
        const std::size_t rc = iconv(cd, &in, &in_left, &o, &o_left);
        out.append(buffer, sizeof buffer - o_left);
        if (rc == static_cast<std::size_t>(-1) && errno != E2BIG) {
            // A byte sequence that cannot be converted at all.
            out += '?';
            ++in;
            --in_left;
        }
    }
    iconv_close(cd);
    return out;
}

int write_box(const MessageBoxRequest& box, void*) {
    std::string line = box.caption ? box.caption : kDefaultCaption;
    line += ": ";
    line += box.text ? box.text : "";
    line += '\n';
    const std::string out = in_locale_charset(line);
    write_all(STDERR_FILENO, out.data(), out.size()); // standard error is best effort
    return default_button(box.type);
}

} // namespace

void set_message_box_hook(MessageBoxHook hook, void* user) {
    std::lock_guard guard(g_hook_lock);
    g_hook = hook ? hook : write_box;
    g_user = hook ? user : nullptr;
    g_hook_set = hook != nullptr;
}

int show_message_box(const MessageBoxRequest& box) {
    MessageBoxHook hook;
    void* user;
    bool hook_set;
    {
        std::lock_guard guard(g_hook_lock);
        hook = g_hook;
        user = g_user;
        hook_set = g_hook_set;
    }
    const int saved = errno;
    int answer = 0;
    // A hook set explicitly wins over the window layer.
    if (!hook_set)
        if (BoxRoute route = window_layer_route())
            answer = route(box.owner, box.text, box.caption, box.type);
    if (answer == 0)
        answer = hook(box, user);
    errno = saved;
    return answer;
}

int default_button(unsigned type) {
    static constexpr int kButtons[][3] = {
        {kIdOk, 0, 0},
        {kIdOk, kIdCancel, 0},
        {kIdAbort, kIdRetry, kIdIgnore},
        {kIdYes, kIdNo, kIdCancel},
        {kIdYes, kIdNo, 0},
        {kIdRetry, kIdCancel, 0},
        {kIdCancel, kIdTryAgain, kIdContinue},
    };
    const unsigned set = type & 0xF;
    if (set >= sizeof kButtons / sizeof kButtons[0])
        return kIdOk;
    const unsigned which = (type >> 8) & 0xF;
    if (which < 3 && kButtons[set][which] != 0)
        return kButtons[set][which];
    return kButtons[set][0];
}

} // namespace zplat
