// The current settings file: one process-wide file and its path, made current from a path,
// saved back to it under the lock, pushed and popped, and read and changed through its
// overlay; and the conversion of an old Mazovia file into the UTF-8 form.
#include "inifiles/ini_internal.h"

#include "basekit/diag_log.h"
#include "basekit/heap.h"
#include "basekit/unicode.h"

#include <cerrno>
#include <cstring>
#include <vector>

using namespace ini;

namespace {

IniData* g_current = nullptr;
char g_path[INI_PATH_MAX] = "";
std::vector<IniData*>* g_pushed = nullptr; // the files that pushed states hold

struct PushedState {
    IniData* data;
    char path[INI_PATH_MAX];
};

bool held(IniData* d) {
    if (!d || !g_pushed)
        return false;
    for (IniData* p : *g_pushed)
        if (p == d)
            return true;
    return false;
}

// Makes `d` current; the file current until now is freed unless a pushed state holds it.
void replace_current(IniData* d) {
    if (g_current && g_current != d && !held(g_current))
        IniFree(&g_current);
    g_current = d;
}

void set_path(const char* path) {
    std::strncpy(g_path, path ? path : "", INI_PATH_MAX - 1);
    g_path[INI_PATH_MAX - 1] = 0;
}

bool exists(const char* path) { return _Access(path, 0) == 0; }

// Creates a missing file for the current file; false (logged) when it cannot be made.
bool create_missing(const char* path, int* error_out) {
    if (exists(path))
        return true;
    BHandle h = BOpen3(path, _O_RDWR | _O_CREAT, _S_IREAD | _S_IWRITE);
    if (h >= 0) {
        BClose(h);
        return true;
    }
    int e = errno;
    if (error_out)
        *error_out = -2;
    if (exists(path))
        return true;
    SaveToLog(0, "Blad utworzenia pliku:\n %s\n kod bledu: %d", path, e);
    return false;
}

int save_through(IniReader* r) {
    int w = IniWrite(r, g_current);
    BFstat(r->file, &g_current->status);
    IniClose(r);
    return w;
}

// Keys that old files hold in Windows-1250 although the rest of them is Mazovia.
const char* const kWindows1250Keys[] = {
    "Dymki dostępne",
    "Kolor wyróżniania rekordów",
    "Kolor zaznaczania rekordów",
    "Kolor strzałki kolejności",
    "Szerokość scrollbar'a",
    "Rozszerzenie pól",
};

int old_key_code_page(const std::string& raw_key, int code_page) {
    for (const char* k : kWindows1250Keys) {
        char cp1250[64];
        UTF8_To_CP1250(cp1250, k, nullptr);
        if (raw_key == cp1250)
            return INI_CP_WINDOWS_1250;
    }
    return code_page;
}

} // namespace

extern "C" {

int IniOpenCurrent(IniReader** reader_out, const char* path, int* error_out, int code_page,
                   int with_overlay, int read_only) noexcept {
    if (reader_out)
        *reader_out = nullptr;
    if (error_out)
        *error_out = 0;
    if (!path || std::strlen(path) >= INI_PATH_MAX)
        return 0;
    int access = read_only ? _O_RDONLY : _O_RDWR;
    if (code_page == 0) {
        BHandle h = BOpen(path, access);
        if (h >= 0) {
            BClose(h);
            return 1;
        }
        if (error_out)
            *error_out = -3;
        return 0;
    }
    if (!create_missing(path, error_out))
        return 0;
    BHandle t = BOpen(path, _O_RDONLY);
    if (t < 0) {
        if (error_out)
            *error_out = -3;
        return 0;
    }
    BClose(t);
    IniReader* r = IniOpen(path, access);
    if (!r) {
        if (error_out)
            *error_out = -3;
        return 0;
    }
    IniData* d = IniLoad(r, code_page, with_overlay);
    if (!d) {
        IniClose(r);
        return -1;
    }
    BFstat(r->file, &d->status);
    replace_current(d);
    set_path(path);
    if (reader_out)
        *reader_out = r;
    else
        IniClose(r);
    return 1;
}

int IniOpenCurrentEx(IniReader** reader_out, const char* path, int* error_out, int code_page,
                     int with_overlay) noexcept {
    return IniOpenCurrent(reader_out, path, error_out, code_page, with_overlay, 0);
}

int IniOpenCurrentSimple(const char* path, int code_page) noexcept {
    return IniOpenCurrent(nullptr, path, nullptr, code_page, 0, 0);
}

int SaveIniFile(void) noexcept {
    if (!g_current)
        return -1;
    if (g_current->overlay)
        SaveToLog(1, "SaveIniFile uzyta w nieprawid\x92owym kontekscie %s:%d)", kSource, __LINE__);
    if (!create_missing(g_path, nullptr))
        return 0;
    IniReader* r = IniOpen(g_path, _O_RDWR | _O_TRUNC);
    if (!r)
        return 0;
    return save_through(r);
}

int IniSaveCurrent(IniReader** reader) noexcept {
    if (!reader || !*reader)
        return SaveIniFile();
    IniReader* r = *reader;
    *reader = nullptr;
    if (!g_current) {
        IniClose(r);
        return -1;
    }
    if (BChSize(r->file, 0) != 0 || BLseek(r->file, 0, 0) < 0) {
        IniClose(r);
        return 0;
    }
    return save_through(r);
}

void* IniPushCurrent(void) noexcept {
    try {
        if (!g_pushed)
            g_pushed = new std::vector<IniData*>();
        auto* p = static_cast<PushedState*>(Amalloc(sizeof(PushedState)));
        if (!p)
            return nullptr;
        g_pushed->push_back(g_current);
        p->data = g_current;
        std::memcpy(p->path, g_path, INI_PATH_MAX);
        g_current = nullptr;
        g_path[0] = 0;
        return p;
    } catch (...) {
        return nullptr;
    }
}

void IniPopCurrent(void* state) noexcept {
    auto* p = static_cast<PushedState*>(state);
    if (!p)
        return;
    if (g_pushed) {
        for (auto it = g_pushed->end(); it != g_pushed->begin();) {
            --it;
            if (*it == p->data) {
                g_pushed->erase(it);
                break;
            }
        }
    }
    replace_current(p->data);
    std::memcpy(g_path, p->path, INI_PATH_MAX);
    Afree(p);
}

IniData* IniCurrent(void) noexcept { return g_current; }
const char* IniCurrentPath(void) noexcept { return g_path; }
int IniHasCurrent(void) noexcept { return g_current != nullptr; }

void IniDiscardCurrent(void) noexcept {
    replace_current(nullptr);
    g_path[0] = 0;
}

const char* IniCurrentSectionName(int slot) noexcept {
    if (!g_current || slot < 1 || slot >= g_current->count)
        return nullptr;
    return g_current->sections[slot];
}

IniData* IniCurrentOverlay(void) noexcept { return g_current ? g_current->overlay : nullptr; }

// The caller owns an overlay it replaces (it may put it back later).
IniData* IniSetCurrentOverlay(IniData* overlay) noexcept {
    if (g_current)
        g_current->overlay = overlay;
    return g_current;
}

int IniCurrentGetValue(const char* section, const char* key, char* output, int size) noexcept {
    if (!g_current) {
        if (output && size > 0)
            *output = 0;
        return 0;
    }
    return IniOverlayGetValue(g_current, section, key, output, size);
}

int IniCurrentSetValue(const char* section, const char* key, const char* value) noexcept {
    return g_current ? IniOverlaySetValue(g_current, section, key, value, 1, 1) : -1;
}

int IniCurrentDeleteKey(const char* section, const char* key) noexcept {
    return g_current ? IniOverlayDeleteKey(g_current, section, key, 1) : -1;
}

int IniCurrentDeleteSection(const char* name) noexcept {
    return g_current ? IniOverlayDeleteSection(g_current, name) : -1;
}

int IniCurrentDeleteKeyPrune(const char* section, const char* key) noexcept {
    if (!g_current)
        return -1;
    int r = IniOverlayDeleteKey(g_current, section, key, 1);
    if (r == 1 && IniSectionMissingOrEmpty(g_current, section)) {
        // With an overlay the section stays there empty and marked, so that the merge removes
        // the file's.
        if (g_current->overlay)
            IniOverlayDeleteSection(g_current, section);
        else
            IniDeleteSection(g_current, section);
    }
    return r;
}

int IniCurrentHasSection(const char* name) noexcept {
    return g_current && !IniSectionMissingOrEmpty(g_current, name);
}

int IniCurrentFindSection(const char* name) noexcept {
    if (!g_current)
        return 0;
    return IniOverlayHas(g_current->overlay, name) || IniHasSectionOrCanonical(g_current, name);
}

int IniCurrentFindPair(const char* key, const char* value, int* cursor) noexcept {
    if (!g_current)
        return -1;
    try {
        std::string want = trimmed(value);
        for (int s = cursor && *cursor > 0 ? *cursor : 0; s < g_current->count; ++s) {
            int k = IniFindKey(g_current, s, key);
            const char* v = k < 0 ? nullptr : g_current->values[s][k];
            if (v && trimmed(v) == want) {
                if (cursor)
                    *cursor = s;
                return 1;
            }
        }
    } catch (...) {
    }
    return 0;
}

int IniConvertOldFile(IniReader** reader_out, const char* new_path, const char* old_path,
                      int* error_out, int with_overlay) noexcept {
    if (reader_out)
        *reader_out = nullptr;
    if (IniOpenCurrent(nullptr, new_path, error_out, INI_CP_UTF8, with_overlay, 0) != 1)
        return 0;
    IniReader* old = IniOpen(old_path, _O_RDWR);
    if (!old)
        return 1;
    int result = -1;
    try {
        IniData* d = load_file(old, INI_CP_MAZOVIA, with_overlay, old_key_code_page);
        if (d && !d->error) {
            replace_current(d);
            SaveIniFile();
            result = 1;
        } else {
            IniFree(&d);
        }
    } catch (...) {
    }
    if (reader_out)
        *reader_out = old;
    else
        IniClose(old);
    return result;
}

} // extern "C"
