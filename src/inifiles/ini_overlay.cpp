// The overlay: sections of one terminal type gathered under one canonical name.  A name of the
// canonical shape reads as NAME, ARGS and TAIL; two names match when the three agree, so
// "QWING(80,25)" and "QWING(80,25) clear_screen" are one section here.  The overlay's
// operations bring the sections of a name from the file first, then work on the overlay.
#include "inifiles/ini_internal.h"

#include "basekit/heap.h"

#include <cstring>
#include <string>
#include <vector>

using namespace ini;

namespace {

constexpr const char* kQwing = "QWING";
constexpr const char* kClearScreen = "clear_screen";
constexpr const char* kNameDelimiters = ",()";

struct Canon {
    std::string name, args, tail;
};

std::string join(char** t, int from, int to) { // tokens from..to inclusive, with ","
    std::string s;
    for (int i = from; i <= to; ++i) {
        if (i > from)
            s += ',';
        s += t[i];
    }
    return s;
}

bool split(const char* section, Canon& c) {
    if (!section)
        return false;
    std::string copy = section;
    char* t[INI_MAX_TOKENS];
    int n = IniSplitTokens(t, copy.data(), kNameDelimiters);
    if (n == 0)
        return false;
    if (IniIsQwingName(section)) {
        c.name = t[0];
        c.args = join(t, 1, n < 3 ? n - 1 : 2);
        c.tail = join(t, 3, n - 1);
    } else if (n > 4 && IniIsQwingName(t[n - 1]) && std::strcmp(t[n - 2], t[0]) == 0) {
        c.name = t[n - 1];
        c.args = join(t, 1, 2);
        c.tail = join(t, 3, n - 6);
    } else {
        return false;
    }
    if (c.tail == kClearScreen)
        c.tail.clear();
    return true;
}

std::string canonical(const Canon& c) {
    if (c.args.empty())
        return c.name;
    if (c.tail.empty())
        return c.name + "(" + c.args + ") " + kClearScreen;
    return c.name + "(" + c.args + ") " + c.tail;
}

bool matches(const char* section, const Canon& c) {
    Canon o;
    return split(section, o) && o.name == c.name && o.args == c.args && o.tail == c.tail;
}

// The sections of `d` that stand for `name`: the name itself, its canonical form, then every
// section that matches it.
std::vector<std::string> candidates(IniData* d, const char* name) {
    std::vector<std::string> out;
    if (!d || !name)
        return out;
    if (IniFindSection(d, name) > 0)
        out.push_back(name);
    Canon c;
    if (split(name, c)) {
        std::string canon = canonical(c);
        if (canon != name && IniFindSection(d, canon.c_str()) > 0)
            out.push_back(canon);
        for (int s = 1; s < d->count; ++s) {
            std::string n = d->sections[s];
            if (n != name && n != canon && matches(n.c_str(), c))
                out.push_back(n);
        }
    }
    return out;
}

bool has_keys(IniData* d, const std::string& section) {
    return !IniSectionEmpty(d, section.c_str());
}

int fetch(const char* name, IniData* target, IniData* source, int written,
          bool insert_empty = true) {
    if (!target || !source || !name)
        return -1;
    Canon c;
    if (split(name, c)) {
        std::string canon = canonical(c);
        if (IniFindSection(target, canon.c_str()) > 0)
            return 1;
        bool exact = false;
        for (int s = 1; s < source->count; ++s) {
            std::string n = source->sections[s];
            if (!source->written[s] || !matches(n.c_str(), c) || !has_keys(source, n))
                continue;
            if (IniCopySection(n.c_str(), target, source, 1) < 0)
                return -1;
            exact = exact || n == canon;
        }
        if (!exact && insert_empty && IniInsertSection(target, canon.c_str(), written) < 0)
            return -1;
        return 1;
    }
    if (IniFindSection(target, name) < 0 && has_keys(source, name) &&
        IniCopySection(name, target, source, 1) < 0)
        return -1;
    return 1;
}

// The data an overlay operation works on: the overlay after the fetch, or the file itself.
IniData* working(IniData* file, const char* name) {
    if (!file)
        return nullptr;
    if (!file->overlay)
        return file;
    // A section the overlay holds under any matching name is there already (also one that
    // was deleted there and waits, empty, for the merge).
    if (candidates(file->overlay, name).empty())
        fetch(name, file->overlay, file, 1);
    return file->overlay;
}

std::vector<std::string> written_sections(IniData* d, IniExcludeFn exclude) {
    std::vector<std::string> v;
    for (int s = 1; s < d->count; ++s)
        if (d->written[s] && !(exclude && exclude(d->sections[s])))
            v.push_back(d->sections[s]);
    return v;
}

} // namespace

extern "C" {

int IniSplitTokens(char** tokens, char* text, const char* delimiters) noexcept {
    if (!tokens || !text || !delimiters)
        return 0;
    int n = 0;
    char* p = text;
    while (n < INI_MAX_TOKENS) {
        size_t len = std::strcspn(p, delimiters);
        bool last = p[len] == 0;
        p[len] = 0;
        char* t = IniTrim(p, 0);
        if (*t)
            tokens[n++] = t;
        if (last)
            break;
        p += len + 1;
    }
    return n;
}

int IniIsQwingName(const char* name) noexcept {
    return name && std::strncmp(name, kQwing, std::strlen(kQwing)) == 0;
}

int IniSplitSectionName(const char* name, char* name_out, char* args_out, char* tail_out) noexcept {
    try {
        Canon c;
        if (!split(name, c))
            return 0;
        if (name_out)
            std::strcpy(name_out, c.name.c_str());
        if (args_out)
            std::strcpy(args_out, c.args.c_str());
        if (tail_out)
            std::strcpy(tail_out, c.tail.c_str());
        return 1;
    } catch (...) {
        return 0;
    }
}

char* IniBuildSectionName(const char* name, const char* args, const char* tail) noexcept {
    try {
        Canon c{name ? name : "", args ? args : "", tail ? tail : ""};
        if (c.tail == kClearScreen)
            c.tail.clear();
        return dup_text(canonical(c).c_str());
    } catch (...) {
        return nullptr;
    }
}

int IniSectionNameMatches(const char* section, const char* name, const char* args,
                          const char* tail) noexcept {
    try {
        Canon c{name ? name : "", args ? args : "", tail ? tail : ""};
        if (c.tail == kClearScreen)
            c.tail.clear();
        return matches(section, c);
    } catch (...) {
        return 0;
    }
}

int IniHasSectionOrCanonical(IniData* data, const char* name) noexcept {
    try {
        if (!data || !name)
            return 0;
        if (IniFindSection(data, name) > 0)
            return 1;
        Canon c;
        return split(name, c) && IniFindSection(data, canonical(c).c_str()) > 0;
    } catch (...) {
        return 0;
    }
}

int IniOverlayHas(IniData* overlay, const char* name) noexcept {
    return IniHasSectionOrCanonical(overlay, name);
}

int IniOverlayFetch(const char* name, IniData* overlay, IniData* file, int written) noexcept {
    try {
        return fetch(name, overlay, file, written);
    } catch (...) {
        return -1;
    }
}

int IniOverlayGetValue(IniData* file, const char* section, const char* key, char* output,
                       int size) noexcept {
    if (output && size > 0)
        *output = 0;
    try {
        IniData* d = working(file, section);
        if (!d)
            return 0;
        if (d == file)
            return IniGetValue(d, section, key, output, size);
        for (const std::string& s : candidates(d, section)) {
            int slot = IniFindSection(d, s.c_str());
            int k = IniFindKey(d, slot, key);
            if (k >= 0 && d->values[slot][k])
                return IniGetValue(d, s.c_str(), key, output, size);
        }
    } catch (...) {
    }
    return 0;
}

int IniOverlaySetValue(IniData* file, const char* section, const char* key, const char* value,
                       int written, int change_mark) noexcept {
    try {
        IniData* d = working(file, section);
        if (!d || !section || !key)
            return -1;
        std::string where = section;
        if (d != file && IniFindSection(d, section) < 0) {
            // The matching section that holds the key, else the canonical one.
            std::vector<std::string> c = candidates(d, section);
            for (const std::string& s : c)
                if (IniFindKey(d, IniFindSection(d, s.c_str()), key) >= 0) {
                    where = s;
                    break;
                }
            if (where == section && !c.empty())
                where = c.front();
        }
        return IniSetValue(d, where.c_str(), key, value, written, change_mark);
    } catch (...) {
        return -1;
    }
}

int IniOverlayDeleteKey(IniData* file, const char* section, const char* key,
                        int change_mark) noexcept {
    try {
        IniData* d = working(file, section);
        if (!d)
            return -1;
        if (d == file)
            return IniDeleteKey(d, section, key, change_mark);
        int deleted = 0;
        for (const std::string& s : candidates(d, section))
            deleted |= IniDeleteKey(d, s.c_str(), key, change_mark) == 1;
        return deleted;
    } catch (...) {
        return -1;
    }
}

int IniOverlayDeleteSection(IniData* file, const char* name) noexcept {
    try {
        IniData* d = working(file, name);
        if (!d)
            return -1;
        if (d == file)
            return IniDeleteSection(d, name);
        int slot = IniFindSection(d, name);
        Canon c;
        if (slot < 0 && split(name, c))
            slot = IniFindSection(d, canonical(c).c_str());
        int written = slot > 0 ? d->written[slot] : 1;
        IniDeleteMatching(name, d);
        slot = IniInsertSection(d, name, written);
        if (slot < 0)
            return -1;
        d->changed[slot] = 1; // the file's sections go at the merge
        return 1;
    } catch (...) {
        return -1;
    }
}

int IniSectionMissingOrEmpty(IniData* file, const char* name) noexcept {
    try {
        IniData* d = working(file, name);
        if (!d)
            return 1;
        if (d == file)
            return IniSectionEmpty(d, name);
        for (const std::string& s : candidates(d, name))
            if (has_keys(d, s))
                return 0;
        return 1;
    } catch (...) {
        return 1;
    }
}

int IniDeleteMatching(const char* name, IniData* data) noexcept {
    try {
        if (!data || !name)
            return 0;
        int n = 0;
        for (const std::string& s : candidates(data, name))
            n += IniDeleteSection(data, s.c_str()) == 1;
        return n;
    } catch (...) {
        return 0;
    }
}

int IniSectionOrMatchChanged(int slot, IniData* data) noexcept {
    try {
        if (!data || slot < 1 || slot >= data->count)
            return 0;
        if (data->changed[slot])
            return 1;
        for (const std::string& s : candidates(data, data->sections[slot]))
            if (data->changed[IniFindSection(data, s.c_str())])
                return 1;
        return 0;
    } catch (...) {
        return 0;
    }
}

int IniOverlayRecheckChanged(IniData* file, IniExcludeFn exclude) noexcept {
    try {
        if (!file || !file->overlay)
            return 0;
        IniData* ov = file->overlay;
        int any = 0;
        for (const std::string& s : written_sections(ov, exclude)) {
            int slot = IniFindSection(ov, s.c_str());
            if (!ov->changed[slot])
                continue;
            ov->changed[slot] = !IniSectionsEqual(s.c_str(), ov, file);
            any |= ov->changed[slot];
        }
        return any;
    } catch (...) {
        return 0;
    }
}

int IniOverlayMergeBack(IniData* file, IniExcludeFn exclude) noexcept {
    try {
        if (!file || !file->overlay)
            return 0;
        IniData* ov = file->overlay;
        std::vector<std::string> changed;
        for (const std::string& s : written_sections(ov, exclude))
            if (IniSectionOrMatchChanged(IniFindSection(ov, s.c_str()), ov))
                changed.push_back(s);
        for (const std::string& s : changed)
            IniDeleteMatching(s.c_str(), file);
        for (const std::string& s : changed) {
            // The overlay is the source now; no empty canonical section is left in the file.
            if (fetch(s.c_str(), file, ov, 0, false) < 0)
                return -1;
        }
        for (const std::string& s : written_sections(ov, exclude))
            IniDeleteMatching(s.c_str(), ov);
        return !changed.empty();
    } catch (...) {
        return 0;
    }
}

int IniConvertText(char** buffer, int* size, const char* text, int code_page) noexcept {
    if (!buffer || !size || !text ||
        (code_page != INI_CP_MAZOVIA && code_page != INI_CP_WINDOWS_1250))
        return 0;
    try {
        std::string out;
        if (!to_exmaz(text, std::strlen(text), code_page, out))
            return 0;
        if (!*buffer || *size < int(out.size()) + 1) {
            void* p = Arealloc(*buffer, out.size() + 1);
            if (!p)
                return 0;
            *buffer = static_cast<char*>(p);
            *size = int(out.size()) + 1;
        }
        std::memcpy(*buffer, out.c_str(), out.size() + 1);
        return 1;
    } catch (...) {
        return 0;
    }
}

void* IniAllocZeroedIfNull(void* block, int size) noexcept {
    if (block)
        return block;
    return size > 0 ? Acalloc(1, uint64_t(size)) : nullptr;
}

} // extern "C"
