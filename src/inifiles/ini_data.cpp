// Settings files on disk and in memory: opening under the lock, the line window, loading from
// the four code pages, writing as UTF-8, and the sections and keys of one file.
#include "inifiles/ini_internal.h"

#include "basekit/codepage.h"
#include "basekit/diag_log.h"
#include "basekit/heap.h"
#include "basekit/mazovia.h"
#include "basekit/unicode.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>

namespace ini {

char* dup_text(const char* s) {
    size_t n = std::strlen(s);
    auto* p = static_cast<char*>(Amalloc(n + 1));
    if (p)
        std::memcpy(p, s, n + 1);
    return p;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed_view(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && is_blank(s[b]))
        ++b;
    while (e > b && is_blank(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

std::string trimmed(const char* s) {
    if (!s)
        return {};
    return std::string(trimmed_view(s));
}

bool same_trimmed(const char* text, std::string_view want) {
    while (is_blank(*text))
        ++text;
    if (std::strncmp(text, want.data(), want.size()) != 0)
        return false;
    for (text += want.size(); *text; ++text)
        if (!is_blank(*text))
            return false;
    return true;
}

bool has_key(const IniData* d, int slot, int k) { return d->keys[slot] && d->keys[slot][k]; }

bool valid_utf8(const char* s, size_t n, bool allow_cut) {
    const auto* p = reinterpret_cast<const unsigned char*>(s);
    size_t i = 0;
    while (i < n) {
        unsigned c = p[i];
        size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (len == 0)
            return false;
        if (i + len > n) {
            if (!allow_cut)
                return false;
            len = n - i;
        }
        for (size_t k = 1; k < len; ++k)
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
        i += len;
    }
    return true;
}

bool to_exmaz(const char* line, size_t n, int code_page, std::string& out) {
    // Sized, not cleared: the conversion writes what it gives, and `out` keeps its room from
    // one line to the next.
    out.resize(n * 3 + 1);
    int32_t len = 0;
    int32_t src = int32_t(n);
    switch (code_page) {
    case INI_CP_UTF8:
        if (!valid_utf8(line, n, false))
            return false;
        len = UTF8_To_EX_MAZOVIA(out.data(), line, src);
        break;
    case INI_CP_MAZOVIA:
        len = MAZOVIA_To_EX_MAZOVIA(out.data(), line, src);
        break;
    case INI_CP_WINDOWS_1250:
        len = Windows_1250_To_EX_MAZOVIA(out.data(), line, src);
        break;
    case INI_CP_ISO_8859_2:
        len = ISO_8859_2_To_EX_MAZOVIA(out.data(), line, src);
        break;
    default:
        return false;
    }
    if (len < 0)
        return false;
    out.resize(size_t(len));
    return true;
}

} // namespace ini

using namespace ini;

namespace {

constexpr int kAttempts = 1000;
constexpr auto kPause = std::chrono::milliseconds(10);

void wait_a_little() { std::this_thread::sleep_for(kPause); }

bool for_writing(int flags) { return (flags & (_O_WRONLY | _O_RDWR)) != 0; }

// ---- sections ----

bool grow(IniData* d) {
    int cap = d->capacity + INI_SECTION_STEP;
    auto grow_one = [&](auto*& arr, size_t elem) {
        void* p = Arealloc(arr, uint64_t(cap) * elem);
        if (!p)
            return false;
        std::memset(static_cast<char*>(p) + size_t(d->capacity) * elem, 0,
                    size_t(INI_SECTION_STEP) * elem);
        arr = static_cast<std::remove_reference_t<decltype(arr)>>(p);
        return true;
    };
    if (!grow_one(d->sections, sizeof(char*)) || !grow_one(d->keys, sizeof(char**)) ||
        !grow_one(d->values, sizeof(char**)) || !grow_one(d->written, 1) ||
        !grow_one(d->changed, 1))
        return false;
    d->capacity = cap;
    return true;
}

IniData* new_data() {
    auto* d = static_cast<IniData*>(Acalloc(1, sizeof(IniData)));
    if (!d)
        return nullptr;
    d->count = 1;
    if (!grow(d)) {
        IniFree(&d);
        return nullptr;
    }
    return d;
}

void free_slots(IniData* d, int slot) {
    for (char*** arr : {&d->keys[slot], &d->values[slot]}) {
        if (!*arr)
            continue;
        // Most slots are empty: they are passed over a run at a time.
        constexpr int kRun = 20;
        static_assert(INI_SECTION_SLOTS % kRun == 0);
        char** texts = *arr;
        for (int at = 0; at < INI_SECTION_SLOTS; at += kRun) {
            std::uintptr_t any = 0;
            for (int k = at; k < at + kRun; ++k)
                any |= reinterpret_cast<std::uintptr_t>(texts[k]);
            if (!any)
                continue;
            for (int k = at; k < at + kRun; ++k)
                if (texts[k])
                    Afree(texts[k]);
        }
        Afree(*arr);
        *arr = nullptr;
    }
}

bool ensure_slots(IniData* d, int slot) {
    for (char*** arr : {&d->keys[slot], &d->values[slot]}) {
        if (*arr)
            continue;
        *arr = static_cast<char**>(Acalloc(INI_SECTION_SLOTS, sizeof(char*)));
        if (!*arr)
            return false;
    }
    return true;
}

// Binary search among slots 1..count-1: the slot, or -(insertion point) - 1.
int search(const IniData* d, const char* name) {
    int lo = 1, hi = d->count - 1;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        int c = std::strcmp(d->sections[mid], name);
        if (c == 0)
            return mid;
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return -lo - 1;
}

bool set_text(char*& place, const char* text) {
    char* copy = nullptr;
    if (text && !(copy = dup_text(text)))
        return false;
    Afree(place);
    place = copy;
    return true;
}

// ---- the reader ----

// Moves the unread rest of the window to its start and fills the window up behind it.
int fill_window(IniReader* r) {
    if (r->start > 0) {
        std::memmove(r->window, r->window + r->start, size_t(r->filled - r->start));
        r->filled -= r->start;
        r->start = 0;
    }
    while (!r->at_end && r->filled < INI_LINE_MAX) {
        int n = BRead(r->file, r->window + r->filled, unsigned(INI_LINE_MAX - r->filled));
        if (n <= 0) {
            r->at_end = 1;
            break;
        }
        r->filled += n;
    }
    if (!r->first_window) {
        r->first_window = 1;
        r->first_utf8 = valid_utf8(r->window, size_t(r->filled), true);
    }
    return r->filled;
}

bool write_bytes(IniReader* r, const char* p, size_t n) {
    if (n == 0)
        return true;
    int w = BWrite(r->file, p, unsigned(n));
    if (w != int(n)) {
        if (w >= 0)
            errno = ENOSPC;
        SaveToLog(0, "inifiles(%d) %d", __LINE__, errno);
        return false;
    }
    return true;
}

size_t utf8_size(const char* s) {
    return size_t(EX_MAZOVIA_To_UTF8(nullptr, s, int32_t(std::strlen(s))));
}
void append_utf8(std::string& out, const char* s) {
    size_t at = out.size();
    out.resize(at + utf8_size(s));
    EX_MAZOVIA_To_UTF8(out.data() + at, s, int32_t(std::strlen(s)));
}

// ---- loading ----

// The parts of one line, still in the file's code page: views into the line.
struct Parsed {
    enum Kind { PLAIN, SECTION, KEY } kind = PLAIN;
    std::string_view first, second; // name, or key and value, or the plain line
};

Parsed parse_line(const char* line) {
    Parsed p;
    size_t n = std::strlen(line);
    p.first = std::string_view(line, n);
    size_t end = n;
    while (end > 0 && is_blank(line[end - 1]))
        --end;
    if (line[0] == '[') {
        if (end >= 2 && line[end - 1] == ']') {
            std::string_view name = trimmed_view(std::string_view(line + 1, end - 2));
            if (!name.empty()) {
                p.kind = Parsed::SECTION;
                p.first = name;
            }
        }
        return p;
    }
    if (line[0] == ';')
        return p;
    const char* eq = static_cast<const char*>(std::memchr(line, '=', n));
    if (!eq)
        return p;
    std::string_view key = trimmed_view(std::string_view(line, size_t(eq - line)));
    if (key.empty())
        return p;
    const char* v = eq + 1;
    while (is_blank(*v))
        ++v;
    p.kind = Parsed::KEY;
    p.first = key;
    p.second = std::string_view(v, size_t(line + n - v));
    return p;
}

} // namespace

namespace ini {

IniData* load_file(IniReader* r, int code_page, int with_overlay, KeyCodePage key_code_page) {
    if (code_page < INI_CP_UTF8 || code_page > INI_CP_ISO_8859_2)
        return nullptr;
    IniData* d = new_data();
    if (!d)
        return nullptr;
    if (with_overlay && !(d->overlay = new_data())) {
        IniFree(&d);
        return nullptr;
    }
    if (!r)
        return d;
    int cp = code_page;
    bool first = true;
    int section = 0, next = 0;
    std::string a, b; // the converted texts; their room is kept from line to line
    for (char* line; (line = IniReadLine(r));) {
        if (first) {
            first = false;
            if (std::strncmp(line, "\xEF\xBB\xBF", 3) == 0) {
                cp = INI_CP_UTF8;
                line += 3;
            } else if (cp == INI_CP_UTF8 && !r->first_utf8) {
                d->error = 1;
            }
        }
        while (is_blank(*line))
            ++line;
        Parsed p = parse_line(line);
        int first_cp =
            p.kind == Parsed::KEY && key_code_page ? key_code_page(std::string(p.first), cp) : cp;
        if (!to_exmaz(p.first.data(), p.first.size(), first_cp, a) ||
            !to_exmaz(p.second.data(), p.second.size(), cp, b)) {
            d->error = 1;
            break;
        }
        if (p.kind == Parsed::SECTION) {
            section = IniInsertSection(d, a.c_str(), 1);
            next = 0;
            if (section < 0) {
                d->error = 1;
                break;
            }
            continue;
        }
        if (next >= INI_SECTION_SLOTS) {
            d->error = 1;
            break;
        }
        if (!ensure_slots(d, section) ||
            (p.kind == Parsed::KEY && !set_text(d->keys[section][next], a.c_str())) ||
            !set_text(d->values[section][next], p.kind == Parsed::KEY ? b.c_str() : a.c_str())) {
            d->error = 1;
            break;
        }
        ++next;
    }
    return d;
}

} // namespace ini

extern "C" {

IniReader* IniOpen(const char* path, int flags) noexcept {
    if (!path)
        return nullptr;
    bool writing = for_writing(flags);
    int open_flags = flags & ~_O_TRUNC;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        BHandle h = BOpen(path, open_flags);
        if (h < 0) {
            int e = errno;
            if (e == ENOENT)
                return nullptr;
            if ((flags & (_O_WRONLY | _O_RDWR)) == _O_RDWR && attempt + 1 < kAttempts) {
                wait_a_little();
                continue;
            }
            SaveToLog(0, "Blad otwarcia pliku:\n %s\n kod bledu: %d", path, e);
            return nullptr;
        }
        if (writing && BLockfF(h) != 0) {
            BClose(h);
            wait_a_little();
            continue;
        }
        if (flags & _O_TRUNC) {
            BChSize(h, 0);
            BLseek(h, 0, 0);
        }
        auto* r = static_cast<IniReader*>(Acalloc(1, sizeof(IniReader)));
        if (!r) {
            BClose(h);
            SaveToLog(0, "Brak pamieci, przy zapisie/odczycie pliku:\n %s", path);
            return nullptr;
        }
        r->file = h;
        r->next_read = INI_LINE_MAX;
        return r;
    }
    SaveToLog(0, "Nie udalo sie zablokowac pliku :\n %s\n kod bledu: %d", path, errno);
    return nullptr;
}

void IniClose(IniReader* reader) noexcept {
    if (!reader)
        return;
    BClose(reader->file);
    Afree(reader);
}

char* IniReadLine(IniReader* r) noexcept {
    if (!r || r->next_read < 0)
        return nullptr;
    // The window is read whole and lines are taken from it in place; only when the unread
    // rest holds no line end is it moved to the start and the window filled again, so a line
    // may still be as long as the window.
    char* at = r->window + r->start;
    size_t rest = size_t(r->filled - r->start);
    char* lf = rest ? static_cast<char*>(std::memchr(at, '\n', rest)) : nullptr;
    if (!lf && !r->at_end) {
        fill_window(r);
        at = r->window;
        rest = size_t(r->filled);
        lf = static_cast<char*>(std::memchr(at, '\n', rest));
    }
    if (rest == 0)
        return nullptr;
    size_t used, len;
    if (lf) {
        used = size_t(lf - at) + 1;
        len = used - 1;
        if (len > 0 && at[len - 1] == '\r')
            --len;
    } else if (r->at_end) {
        used = len = rest;
    } else {
        // A line longer than the window: reading ends here.
        r->next_read = -1;
        return nullptr;
    }
    std::memcpy(r->line, at, len);
    r->line[len] = 0;
    r->start = int(at - r->window) + int(used);
    return r->line;
}

int IniWriteLine(IniReader* r, const char* first, const char* second, int kind) noexcept {
    if (!r || !first)
        return 0;
    try {
        if (kind == INI_LINE_RAW)
            return write_bytes(r, first, std::strlen(first)) ? 1 : 0;
        if (kind == INI_LINE_KEY && !second)
            second = "";
        size_t size = utf8_size(first) + 2;
        if (kind == INI_LINE_SECTION)
            size += 2;
        if (kind == INI_LINE_KEY)
            size += 3 + utf8_size(second);
        if (size > INI_LINE_MAX)
            return 0;
        std::string line;
        line.reserve(size);
        if (kind == INI_LINE_SECTION)
            line += '[';
        append_utf8(line, first);
        if (kind == INI_LINE_SECTION)
            line += ']';
        if (kind == INI_LINE_KEY) {
            line += " = ";
            append_utf8(line, second);
        }
        line += "\r\n";
        return write_bytes(r, line.data(), line.size()) ? 1 : 0;
    } catch (...) {
        errno = ENOMEM;
        return 0;
    }
}

char* IniTrim(char* text, int mode) noexcept {
    if (!text)
        return text;
    size_t n = std::strlen(text);
    if (mode == 0 || mode == 2) {
        while (n > 0 && is_blank(text[n - 1]))
            text[--n] = 0;
    }
    if (mode == 0 || mode == 1) {
        size_t b = 0;
        while (b < n && is_blank(text[b]))
            ++b;
        std::memmove(text, text + b, n - b + 1);
    }
    return text;
}

IniData* IniLoad(IniReader* reader, int code_page, int with_overlay) noexcept {
    try {
        return load_file(reader, code_page, with_overlay, nullptr);
    } catch (...) {
        return nullptr;
    }
}

int IniWrite(IniReader* r, IniData* d) noexcept {
    if (!r || !d)
        return 0;
    if (!IniWriteLine(r, "\xEF\xBB\xBF", nullptr, INI_LINE_RAW))
        return 0;
    for (int s = 1; s < d->count; ++s) {
        if (!d->written[s])
            continue;
        if (!IniWriteLine(r, "", nullptr, INI_LINE_PLAIN) ||
            !IniWriteLine(r, d->sections[s], nullptr, INI_LINE_SECTION))
            return 0;
        if (!d->values[s])
            continue;
        for (int k = 0; k < INI_SECTION_SLOTS; ++k) {
            const char* key = d->keys[s][k];
            const char* value = d->values[s][k];
            if (key) {
                if (!IniWriteLine(r, key, value ? value : "", INI_LINE_KEY))
                    return 0;
            } else if (value && *value) {
                if (!IniWriteLine(r, value, nullptr, INI_LINE_PLAIN))
                    return 0;
            }
        }
    }
    return 1;
}

void IniFree(IniData** data) noexcept {
    if (!data || !*data)
        return;
    IniData* d = *data;
    IniFree(&d->overlay);
    for (int s = 0; s < d->count && d->sections; ++s) {
        Afree(d->sections[s]);
        if (d->keys && d->values)
            free_slots(d, s);
    }
    Afree(d->sections);
    Afree(d->keys);
    Afree(d->values);
    Afree(d->written);
    Afree(d->changed);
    Afree(d);
    *data = nullptr;
}

int IniFindSection(IniData* d, const char* name) noexcept {
    if (!d || !name)
        return -1;
    int s = search(d, name);
    return s > 0 ? s : -1;
}

int IniInsertSection(IniData* d, const char* name, int written) noexcept {
    if (!d || !name)
        return -1;
    int s = search(d, name);
    if (s > 0) {
        free_slots(d, s);
        SaveToLog(1, "inifiles(%d) %s", __LINE__, name);
        d->written[s] = uint8_t(written != 0);
        d->changed[s] = 0;
        return s;
    }
    if (d->count >= d->capacity && !grow(d)) {
        d->error = 1;
        return -1;
    }
    char* copy = dup_text(name);
    if (!copy) {
        d->error = 1;
        return -1;
    }
    int at = -s - 1;
    int move = d->count - at;
    std::memmove(d->sections + at + 1, d->sections + at, size_t(move) * sizeof(char*));
    std::memmove(d->keys + at + 1, d->keys + at, size_t(move) * sizeof(char**));
    std::memmove(d->values + at + 1, d->values + at, size_t(move) * sizeof(char**));
    std::memmove(d->written + at + 1, d->written + at, size_t(move));
    std::memmove(d->changed + at + 1, d->changed + at, size_t(move));
    d->sections[at] = copy;
    d->keys[at] = d->values[at] = nullptr;
    d->written[at] = uint8_t(written != 0);
    d->changed[at] = 0;
    ++d->count;
    return at;
}

int IniDeleteSection(IniData* d, const char* name) noexcept {
    if (!d)
        return -1;
    int s = IniFindSection(d, name);
    if (s < 0)
        return 0;
    Afree(d->sections[s]);
    free_slots(d, s);
    int move = d->count - s - 1;
    std::memmove(d->sections + s, d->sections + s + 1, size_t(move) * sizeof(char*));
    std::memmove(d->keys + s, d->keys + s + 1, size_t(move) * sizeof(char**));
    std::memmove(d->values + s, d->values + s + 1, size_t(move) * sizeof(char**));
    std::memmove(d->written + s, d->written + s + 1, size_t(move));
    std::memmove(d->changed + s, d->changed + s + 1, size_t(move));
    --d->count;
    d->sections[d->count] = nullptr;
    d->keys[d->count] = d->values[d->count] = nullptr;
    return 1;
}

int IniFindKey(IniData* d, int slot, const char* key) noexcept {
    if (!d || slot < 0 || slot >= d->count || !key || !d->keys[slot])
        return -1;
    const std::string_view want = trimmed_view(key);
    // The first byte after the blanks tells most keys apart without a full comparison.
    const char first = want.empty() ? '\0' : want[0];
    char** keys = d->keys[slot];
    for (int k = 0; k < INI_SECTION_SLOTS; ++k) {
        const char* t = keys[k];
        if (!t)
            continue;
        while (is_blank(*t))
            ++t;
        if (*t == first && same_trimmed(t, want))
            return k;
    }
    return -1;
}

int IniAddKey(IniData* d, int slot, const char* key) noexcept {
    if (!d || slot < 0 || slot >= d->count || !key || !ensure_slots(d, slot))
        return -1;
    for (int k = 0; k < INI_SECTION_SLOTS; ++k) {
        if (d->values[slot][k] || d->keys[slot][k])
            continue;
        return set_text(d->keys[slot][k], key) ? k : -1;
    }
    return -1;
}

int IniSetValueAt(IniData* d, int slot, int k, const char* value, int change_mark) noexcept {
    if (!d || slot < 0 || slot >= d->count || k < 0 || k >= INI_SECTION_SLOTS ||
        !ensure_slots(d, slot) || !set_text(d->values[slot][k], value ? value : ""))
        return -1;
    if (change_mark)
        d->changed[slot] = 1;
    return 1;
}

const char* IniValueAt(IniData* d, int slot, int k) noexcept {
    if (!d || slot < 0 || slot >= d->count || k < 0 || k >= INI_SECTION_SLOTS || !d->values[slot])
        return nullptr;
    return d->values[slot][k];
}

int IniSetValue(IniData* d, const char* section, const char* key, const char* value, int written,
                int change_mark) noexcept {
    if (!d || !section || !key)
        return -1;
    int s = IniFindSection(d, section);
    if (s < 0) {
        s = IniInsertSection(d, section, written || change_mark);
        if (s < 0)
            return -1;
    } else if (written) {
        d->written[s] = 1;
    }
    int k = IniFindKey(d, s, key);
    if (k < 0)
        k = IniAddKey(d, s, key);
    if (k < 0)
        return -1;
    return IniSetValueAt(d, s, k, value, change_mark);
}

int IniGetValue(IniData* d, const char* section, const char* key, char* out, int size) noexcept {
    if (out && size > 0)
        *out = 0;
    int s = IniFindSection(d, section);
    int k = s < 0 ? -1 : IniFindKey(d, s, key);
    const char* v = k < 0 ? nullptr : d->values[s][k];
    if (!v || !out || size <= 0)
        return 0;
    int32_t n = int32_t(std::strlen(v));
    int32_t fit = n < size ? n : ExMazStrLenMaxBytes(v, size - 1, nullptr);
    std::memcpy(out, v, size_t(fit));
    out[fit] = 0;
    return fit == n;
}

int IniDeleteKey(IniData* d, const char* section, const char* key, int change_mark) noexcept {
    if (!d)
        return -1;
    int s = IniFindSection(d, section);
    int k = s < 0 ? -1 : IniFindKey(d, s, key);
    if (k < 0)
        return 0;
    Afree(d->keys[s][k]);
    Afree(d->values[s][k]);
    d->keys[s][k] = d->values[s][k] = nullptr;
    if (change_mark)
        d->changed[s] = 1;
    return 1;
}

int IniCopySection(const char* section, IniData* target, IniData* source,
                   int only_written) noexcept {
    if (!target || !source)
        return -1;
    int s = IniFindSection(source, section);
    if (s < 0 || (only_written && !source->written[s]) || !source->keys[s])
        return 0;
    int w = source->written[s];
    for (int k = 0; k < INI_SECTION_SLOTS; ++k) {
        const char* key = source->keys[s][k];
        const char* value = source->values[s][k];
        if (key && *key && value && IniSetValue(target, section, key, value, w, 0) < 0)
            return -1;
    }
    return 1;
}

int IniSectionsEqual(const char* section, IniData* a, IniData* b) noexcept {
    int sa = IniFindSection(a, section), sb = IniFindSection(b, section);
    if (sa < 0 || sb < 0)
        return 0;
    auto text = [](char** arr, int k) -> const char* { return arr ? arr[k] : nullptr; };
    for (int k = 0; k < INI_SECTION_SLOTS; ++k) {
        const char* ka = text(a->keys[sa], k);
        const char* kb = text(b->keys[sb], k);
        const char* va = text(a->values[sa], k);
        const char* vb = text(b->values[sb], k);
        if (!ka != !kb || (ka && std::strcmp(ka, kb) != 0))
            return 0;
        if (!va != !vb || (va && std::strcmp(va, vb) != 0))
            return 0;
    }
    return 1;
}

int IniSectionSlotsEmpty(IniData* d, int slot) noexcept {
    if (!d || slot < 0 || slot >= d->count || !d->keys[slot])
        return 1;
    for (int k = 0; k < INI_SECTION_SLOTS; ++k)
        if (d->keys[slot][k])
            return 0;
    return 1;
}

int IniSectionEmpty(IniData* d, const char* name) noexcept {
    return IniSectionSlotsEmpty(d, IniFindSection(d, name));
}

} // extern "C"
