// The rich edit ("RichEdit20A", "RichEdit20W") and the inert "SysTabControl32".
#include "platform/ui/dialog.h"
#include "platform/ui/rich_text.h"
#include "platform/ui/window_internal.h"

#include "platform/entry_guard.h"
#include "platform/last_error.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

namespace zui {

namespace {

struct Rich {
    std::vector<TextRun> runs;
    int sel_min = 0;
    int sel_max = 0;
};

std::mutex g_lock;
std::map<HWND, Rich>& riches() {
    static auto* m = new std::map<HWND, Rich>;
    return *m;
}

std::u16string plain(const std::vector<TextRun>& runs) {
    std::u16string s;
    for (const TextRun& r : runs)
        s += r.text;
    return s;
}

// Keeps the window's text (what WM_GETTEXT gives) equal to the runs' plain text.
void store(HWND h, std::vector<TextRun> runs) {
    const std::u16string text = plain(runs);
    {
        std::lock_guard hold(g_lock);
        Rich& r = riches()[h];
        r.runs = std::move(runs);
        r.sel_min = r.sel_max = 0;
    }
    zui_def_window_proc(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    zui_invalidate_rect(h, nullptr, 1);
}

std::vector<TextRun> runs_of_text(std::u16string text) {
    std::vector<TextRun> runs;
    append_run(runs, text, false);
    return runs;
}

// Sets bold on or off over [from, to) of the plain text.
void set_bold(std::vector<TextRun>& runs, int from, int to, bool bold) {
    std::vector<TextRun> out;
    int at = 0;
    for (const TextRun& r : runs) {
        const int n = static_cast<int>(r.text.size());
        const int a = std::clamp(from - at, 0, n), b = std::clamp(to - at, 0, n);
        append_run(out, std::u16string_view(r.text).substr(0, static_cast<std::size_t>(a)), r.bold);
        append_run(out, std::u16string_view(r.text).substr(static_cast<std::size_t>(a),
                                                           static_cast<std::size_t>(b - a)),
                   bold);
        append_run(out, std::u16string_view(r.text).substr(static_cast<std::size_t>(b)), r.bold);
        at += n;
    }
    runs = std::move(out);
}

LRESULT CALLBACK_rich(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_GETDLGCODE: return DLGC_WANTCHARS | DLGC_WANTARROWS | DLGC_HASSETSEL;
    case WM_SETTEXT:
        store(h, runs_of_text(reinterpret_cast<const char16_t*>(lp) ? reinterpret_cast<const char16_t*>(lp) : u""));
        return 1;
    case EM_SETTEXTEX: {
        const auto* st = reinterpret_cast<const SETTEXTEX*>(wp);
        const UINT cp = st ? st->codepage : 1200;
        if (!lp) {
            store(h, {});
            return 1;
        }
        if (cp == 1200) {
            const std::u16string text = reinterpret_cast<const char16_t*>(lp);
            if (text.rfind(u"{\\rtf", 0) == 0) {
                std::string bytes;
                for (char16_t c : text)
                    bytes.push_back(static_cast<char>(c < 0x100 ? c : '?'));
                store(h, read_rich_text(bytes));
            } else {
                store(h, runs_of_text(text));
            }
            return 1;
        }
        const char* bytes = reinterpret_cast<const char*>(lp);
        if (std::strncmp(bytes, "{\\rtf", 5) == 0)
            store(h, read_rich_text(bytes));
        else
            store(h, runs_of_text(from_1250(bytes)));
        return 1;
    }
    case EM_EXSETSEL: {
        const auto* cr = reinterpret_cast<const CHARRANGE*>(lp);
        const int n = zui_get_window_text_length_w(h);
        std::lock_guard hold(g_lock);
        Rich& r = riches()[h];
        if (cr) {
            r.sel_min = std::clamp(static_cast<int>(cr->cpMin), 0, n);
            r.sel_max = cr->cpMax < 0 ? n : std::clamp(static_cast<int>(cr->cpMax), 0, n);
            if (cr->cpMin < 0)
                r.sel_min = r.sel_max;
        }
        return r.sel_max;
    }
    case EM_SETCHARFORMAT: {
        const auto* cf = reinterpret_cast<const CHARFORMAT2W*>(lp);
        if (!cf || !(wp & SCF_SELECTION))
            return 0;
        if (cf->dwMask & CFM_BOLD) {
            std::lock_guard hold(g_lock);
            Rich& r = riches()[h];
            set_bold(r.runs, std::min(r.sel_min, r.sel_max), std::max(r.sel_min, r.sel_max),
                     cf->dwEffects & CFE_BOLD);
        }
        zui_invalidate_rect(h, nullptr, 1);
        return 1;
    }
    case WM_CHAR:
        // Only read-only rich edits are used; typing is refused.
        zui_message_beep(MB_OK);
        return 0;
    case WM_NCDESTROY: {
        {
            std::lock_guard hold(g_lock);
            riches().erase(h);
        }
        return zui_def_window_proc(h, msg, wp, lp);
    }
    default: return zui_def_window_proc(h, msg, wp, lp);
    }
}

// Keeps its id, style and text; everything else is the default procedure's.
LRESULT CALLBACK_inert(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    return zui_def_window_proc(h, msg, wp, lp);
}

struct Builtins {
    Builtins() {
        const HBRUSH window = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_WINDOW + 1));
        register_builtin(u"RichEdit20A", CALLBACK_rich, 0, 0, window);
        register_builtin(u"RichEdit20W", CALLBACK_rich, 0, 0, window);
        register_builtin(u"SysTabControl32", CALLBACK_inert, 0, 0,
                         reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_BTNFACE + 1)));
    }
} g_builtins;

} // namespace

} // namespace zui

using namespace zui;

BOOL zui_init_common_controls_ex(const INITCOMMONCONTROLSEX*) noexcept { return 1; }

int zui_get_rich_runs(HWND hwnd, ZuiRichRun* out, int size) noexcept {
    std::lock_guard hold(g_lock);
    auto it = riches().find(hwnd);
    if (it == riches().end()) {
        if (!zui_is_window(hwnd))
            zplat::set_error(ERROR_INVALID_WINDOW_HANDLE, EBADF);
        return it == riches().end() && zui_is_window(hwnd) ? 0 : -1;
    }
    int at = 0, n = 0;
    for (const TextRun& r : it->second.runs) {
        if (out && n < size)
            out[n] = ZuiRichRun{at, static_cast<int>(r.text.size()), r.bold ? 1 : 0};
        at += static_cast<int>(r.text.size());
        ++n;
    }
    return n;
}
