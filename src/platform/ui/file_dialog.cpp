#include "platform/ui/file_dialog.h"

#include "platform/message_box.h"
#include "platform/path_map.h"
#include "platform/ui/dialog.h"
#include "platform/ui/window_internal.h"

#include "platform/entry_guard.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fnmatch.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace zui {

namespace {

constexpr int kName = 1152, kList = 1120, kTypes = 1136;

thread_local DWORD t_error = 0;

const ZuiDialogItem kItems[] = {
    {1090, "STATIC", SS_LEFT | WS_VISIBLE, 0, 5, 5, 60, 10, "&Nazwa pliku:"},
    {kName, "EDIT", WS_TABSTOP | WS_BORDER | WS_VISIBLE, 0, 70, 5, 150, 12, nullptr},
    {kList, "LISTBOX", LBS_NOTIFY | WS_TABSTOP | WS_BORDER | WS_VISIBLE, 0, 5, 20, 215, 100,
     nullptr},
    {1089, "STATIC", SS_LEFT | WS_VISIBLE, 0, 5, 125, 60, 10, "&Pliki typu:"},
    {kTypes, "COMBOBOX", CBS_DROPDOWNLIST | WS_TABSTOP | WS_VISIBLE, 0, 70, 125, 150, 12,
     nullptr},
    {IDOK, "BUTTON", BS_DEFPUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 0, 120, 145, 50, 14, "Otwórz"},
    {IDCANCEL, "BUTTON", BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 0, 175, 145, 50, 14, "Anuluj"},
};
const ZuiDialogTemplate kTemplate = {"open", WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_CENTER,
                                     0, 0, 0, 230, 165, "Otwieranie", nullptr, "MS Sans Serif", 8,
                                     7, kItems};

struct Filter {
    std::string name;
    std::vector<std::string> patterns;
};

struct State {
    OPENFILENAMEA* ofn;
    std::vector<Filter> filters;
    std::string folder; // native, ends without "/" unless the root
    std::string answer; // native
};

std::u16string u16(const std::string& utf8) {
    std::u16string out;
    for (std::size_t i = 0; i < utf8.size();) {
        uint32_t c = static_cast<unsigned char>(utf8[i++]);
        int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        if (more)
            c &= (0x3F >> more);
        for (; more > 0 && i < utf8.size(); --more)
            c = (c << 6) | (static_cast<unsigned char>(utf8[i++]) & 0x3F);
        out.push_back(static_cast<char16_t>(c < 0x10000 ? c : u'?'));
    }
    return out;
}

std::string text_of(HWND h) {
    const int n = zui_get_window_text_length_w(h);
    std::u16string s(static_cast<std::size_t>(n) + 1, u'\0');
    zui_get_window_text_w(h, reinterpret_cast<WCHAR*>(s.data()), n + 1);
    s.resize(static_cast<std::size_t>(n));
    return to_utf8(s);
}

std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    return s;
}

bool matches(const Filter* f, const std::string& name) {
    if (!f || f->patterns.empty())
        return true;
    for (const std::string& p : f->patterns)
        if (fnmatch(lower(p).c_str(), lower(name).c_str(), 0) == 0 || p == "*.*")
            return true;
    return false;
}

bool is_dir(const std::string& native) {
    struct stat st;
    return ::stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string join(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

void fill(HWND d, State& s) {
    HWND list = zui_get_dlg_item(d, kList);
    zui_send_message_w(list, LB_RESETCONTENT, 0, 0);
    const int sel = static_cast<int>(zui_send_dlg_item_message_w(d, kTypes, CB_GETCURSEL, 0, 0));
    const Filter* f = sel >= 0 && sel < static_cast<int>(s.filters.size())
                          ? &s.filters[static_cast<std::size_t>(sel)]
                          : nullptr;
    std::vector<std::string> dirs, files;
    if (DIR* dir = ::opendir(s.folder.c_str())) {
        while (dirent* e = ::readdir(dir)) {
            const std::string name = e->d_name;
            if (name == "." || name == "..")
                continue;
            if (is_dir(join(s.folder, name)))
                dirs.push_back(name);
            else if (matches(f, name))
                files.push_back(name);
        }
        ::closedir(dir);
    }
    auto by_name = [](const std::string& a, const std::string& b) { return lower(a) < lower(b); };
    std::sort(dirs.begin(), dirs.end(), by_name);
    std::sort(files.begin(), files.end(), by_name);
    auto add = [&](const std::string& text) {
        const std::u16string t = u16(text);
        zui_send_message_w(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t.c_str()));
    };
    if (s.folder != "/")
        add("[..]");
    for (const std::string& n : dirs)
        add("[" + n + "]");
    for (const std::string& n : files)
        add(n);
}

// OK: a folder opens, a file is the answer when it may be.
bool accept(HWND d, State& s, std::string name) {
    if (name.empty())
        return false;
    if (name.size() > 2 && name.front() == '[' && name.back() == ']')
        name = name.substr(1, name.size() - 2);
    std::string native;
    const bool absolute = name[0] == '/' || name[0] == '\\' || (name.size() > 1 && name[1] == ':');
    if (name == "..") {
        const std::size_t cut = s.folder.find_last_of('/');
        native = cut == 0 || cut == std::string::npos ? "/" : s.folder.substr(0, cut);
    } else if (!zplat::resolve_path(absolute ? name : join(s.folder, name), native)) {
        native = join(s.folder, name);
    }
    if (is_dir(native)) {
        s.folder = native;
        zui_set_dlg_item_text_w(d, kName, reinterpret_cast<const WCHAR*>(u""));
        fill(d, s);
        return false;
    }
    std::size_t slash = native.find_last_of('/');
    if (s.ofn->lpstrDefExt && *s.ofn->lpstrDefExt &&
        native.substr(slash + 1).find('.') == std::string::npos) {
        // The name with its default extension, found again without regard to letter case.
        const std::string with = native + "." + s.ofn->lpstrDefExt;
        if (!zplat::resolve_path(with, native))
            native = with;
        slash = native.find_last_of('/');
    }
    const std::string parent = slash == 0 ? "/" : native.substr(0, slash);
    struct stat st;
    const bool exists = ::stat(native.c_str(), &st) == 0;
    if (((s.ofn->Flags & OFN_FILEMUSTEXIST) && !exists) ||
        ((s.ofn->Flags & OFN_PATHMUSTEXIST) && !is_dir(parent))) {
        std::string shown;
        if (!zplat::windows_path(native, shown))
            shown = native;
        const std::string text = shown + "\nNie znaleziono pliku.\nSprawdź nazwę i spróbuj ponownie.";
        zplat::MessageBoxRequest box;
        box.owner = d;
        box.text = text.c_str();
        box.caption = "Otwieranie";
        box.type = zplat::kMbOk | 0x30; // MB_ICONWARNING
        zplat::show_message_box(box);
        return false;
    }
    s.answer = native;
    return true;
}

intptr_t CALLBACK_open(HWND d, UINT msg, WPARAM wp, LPARAM lp) {
    State* s = reinterpret_cast<State*>(zui_get_window_long_ptr(d, DWLP_USER));
    switch (msg) {
    case WM_INITDIALOG: {
        s = reinterpret_cast<State*>(lp);
        zui_set_window_long_ptr(d, DWLP_USER, lp);
        if (s->ofn->lpstrTitle)
            zui_set_window_text_w(d, reinterpret_cast<const WCHAR*>(u16(s->ofn->lpstrTitle).c_str()));
        for (const Filter& f : s->filters) {
            const std::u16string t = u16(f.name);
            zui_send_dlg_item_message_w(d, kTypes, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t.c_str()));
        }
        const int index = s->ofn->nFilterIndex ? static_cast<int>(s->ofn->nFilterIndex) - 1 : 0;
        zui_send_dlg_item_message_w(d, kTypes, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
        fill(d, *s);
        return 1;
    }
    case WM_COMMAND: {
        const int id = static_cast<int>(wp & 0xFFFF), code = static_cast<int>(wp >> 16);
        if (id == IDCANCEL) {
            zui_end_dialog(d, 0);
        } else if (id == IDOK) {
            std::string name = text_of(zui_get_dlg_item(d, kName));
            if (name.empty()) {
                HWND list = zui_get_dlg_item(d, kList);
                const LRESULT sel = zui_send_message_w(list, LB_GETCURSEL, 0, 0);
                if (sel >= 0) {
                    char16_t buf[512] = {};
                    if (zui_send_message_w(list, LB_GETTEXTLEN, static_cast<WPARAM>(sel), 0) < 511)
                        zui_send_message_w(list, LB_GETTEXT, static_cast<WPARAM>(sel),
                                           reinterpret_cast<LPARAM>(buf));
                    name = to_utf8(buf);
                }
            }
            if (accept(d, *s, name))
                zui_end_dialog(d, 1);
        } else if (id == kList && code == LBN_SELCHANGE) {
            HWND list = zui_get_dlg_item(d, kList);
            const LRESULT sel = zui_send_message_w(list, LB_GETCURSEL, 0, 0);
            char16_t buf[512] = {};
            if (sel >= 0 && zui_send_message_w(list, LB_GETTEXTLEN, static_cast<WPARAM>(sel), 0) < 511)
                zui_send_message_w(list, LB_GETTEXT, static_cast<WPARAM>(sel),
                                   reinterpret_cast<LPARAM>(buf));
            if (buf[0] && buf[0] != u'[')
                zui_set_dlg_item_text_w(d, kName, reinterpret_cast<const WCHAR*>(buf));
        } else if (id == kList && code == LBN_DBLCLK) {
            zui_set_dlg_item_text_w(d, kName, reinterpret_cast<const WCHAR*>(u""));
            zui_send_message_w(d, WM_COMMAND, IDOK, 0);
        } else if (id == kTypes && code == CBN_SELCHANGE) {
            fill(d, *s);
        }
        return 1;
    }
    default: return 0;
    }
}

} // namespace

} // namespace zui

using namespace zui;

BOOL zui_get_open_file_name_a(OPENFILENAMEA* ofn) noexcept try {
    t_error = 0;
    if (!ofn || ofn->lStructSize < offsetof(OPENFILENAMEA, lpTemplateName) || !ofn->lpstrFile) {
        t_error = CDERR_INITIALIZATION;
        return 0;
    }
    State s{ofn, {}, {}, {}};
    for (const char* p = ofn->lpstrFilter; p && *p;) {
        Filter f;
        f.name = p;
        p += std::strlen(p) + 1;
        std::string patterns = p;
        p += std::strlen(p) + 1;
        std::size_t at = 0;
        while (at <= patterns.size()) {
            const std::size_t semi = patterns.find(';', at);
            const std::string one = patterns.substr(at, semi == std::string::npos ? std::string::npos
                                                                                 : semi - at);
            if (!one.empty())
                f.patterns.push_back(one);
            if (semi == std::string::npos)
                break;
            at = semi + 1;
        }
        s.filters.push_back(std::move(f));
    }
    // The start folder: the file buffer's path or its folder, the initial folder, or the current
    // directory.
    std::string native;
    const std::string start = ofn->lpstrFile;
    if (!start.empty() && zplat::resolve_path(start, native) && is_dir(native)) {
        s.folder = native;
    } else if (!start.empty() && zplat::resolve_path(start, native) &&
               is_dir(native.substr(0, std::max<std::size_t>(native.find_last_of('/'), 1)))) {
        s.folder = native.substr(0, std::max<std::size_t>(native.find_last_of('/'), 1));
    } else if (ofn->lpstrInitialDir && zplat::resolve_path(ofn->lpstrInitialDir, native) &&
               is_dir(native)) {
        s.folder = native;
    } else {
        std::string cwd;
        s.folder = zplat::current_directory(cwd) && zplat::native_path(cwd, native) ? native : "/";
    }
    while (s.folder.size() > 1 && s.folder.back() == '/')
        s.folder.pop_back();
    // A handle from another process is no window here: the dialog then runs unowned.
    HWND owner = zui_is_window(ofn->hwndOwner) ? ofn->hwndOwner : nullptr;
    const intptr_t r = zui_dialog_box_indirect_param(nullptr, &kTemplate, owner,
                                                     CALLBACK_open, reinterpret_cast<LPARAM>(&s));
    if (r != 1) {
        t_error = r == -1 ? CDERR_INITIALIZATION : 0;
        return 0;
    }
    std::string shown;
    if (!zplat::windows_path(s.answer, shown))
        shown = s.answer;
    if (shown.size() + 1 > ofn->nMaxFile) {
        t_error = FNERR_BUFFERTOOSMALL;
        if (ofn->nMaxFile >= 2) {
            const uint16_t need = static_cast<uint16_t>(std::min<std::size_t>(shown.size() + 1, 0xFFFF));
            std::memcpy(ofn->lpstrFile, &need, 2);
        }
        return 0;
    }
    std::memcpy(ofn->lpstrFile, shown.c_str(), shown.size() + 1);
    const std::size_t slash = shown.find_last_of('\\');
    ofn->nFileOffset = static_cast<uint16_t>(slash == std::string::npos ? 0 : slash + 1);
    const std::size_t dot = shown.find_last_of('.');
    ofn->nFileExtension =
        static_cast<uint16_t>(dot == std::string::npos || dot < ofn->nFileOffset ? 0 : dot + 1);
    if (ofn->lpstrFileTitle && ofn->nMaxFileTitle > 0) {
        const std::string title = shown.substr(ofn->nFileOffset);
        const std::size_t n = std::min<std::size_t>(title.size(), ofn->nMaxFileTitle - 1);
        std::memcpy(ofn->lpstrFileTitle, title.data(), n);
        ofn->lpstrFileTitle[n] = 0;
    }
    return 1;
} catch (...) {
    zplat::set_error_from_exception();
    t_error = CDERR_INITIALIZATION;
    return 0;
}

DWORD zui_comm_dlg_extended_error() noexcept { return t_error; }
