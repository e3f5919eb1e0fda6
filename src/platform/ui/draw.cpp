// Drawing objects, device contexts, the painting cycle and the record of what was drawn.
#include "platform/ui/draw.h"
#include "platform/ui/window_internal.h"

#include "platform/entry_guard.h"
#include "platform/last_error.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

namespace zui {

namespace {

// Handles: stock objects at kStockBase + index, system colour brushes at kSysBrushBase + index,
// system icons at their IDI_ number, made objects from kMadeBase upward, never reused, modules'
// icons from kModuleIconBase, one per (module, number) for the process's life.
constexpr uint32_t kStockBase = 0x100;
constexpr uint32_t kSysBrushBase = 0x200;
constexpr uint32_t kMadeBase = 0x10000;
constexpr uint32_t kFirstIcon = 32512;
constexpr uint32_t kLastIcon = 32516;
constexpr uint32_t kArrowCursor = 0x300;
constexpr uint32_t kModuleIconBase = 0x20000000;
constexpr uint32_t kModuleIconLimit = 0x10000;
constexpr uint32_t kDcBase = 0x40000000;

// The system colours, one line per colour.
struct SysColor {
    int index;
    COLORREF color;
};
constexpr SysColor kSysColors[] = {
    {COLOR_WINDOW, RGB(255, 255, 255)},
    {COLOR_WINDOWTEXT, RGB(0, 0, 0)},
    {COLOR_BTNFACE, RGB(192, 192, 192)},
    {COLOR_BTNTEXT, RGB(0, 0, 0)},
};

enum class Kind { font, brush };

struct Object {
    Kind kind;
    LOGFONTW font{};
    LOGBRUSH brush{};
};

struct Op {
    ZuiDrawOp op;
    std::u16string text;
};

struct Dc {
    uint32_t hwnd = 0; // 0: the screen
    bool paint = false;
    uint32_t font;
    uint32_t brush;
    COLORREF text = RGB(0, 0, 0);
    COLORREF background = RGB(255, 255, 255);
    int bk_mode = OPAQUE;
    POINT pos{};
};

struct Gdi {
    std::mutex lock;
    std::map<uint32_t, Object> made;
    uint32_t next = kMadeBase;
    std::map<uint32_t, Dc> dcs;
    uint32_t next_dc = kDcBase;
    std::map<uint32_t, std::vector<Op>> records; // 0: the screen
    std::vector<UINT> beeps;
    // A module's icon by its handle's index; `resource` NULL once the module removed its table.
    struct ModuleIcon {
        HINSTANCE module;
        int id;
        const ZuiIconResource* resource;
    };
    std::vector<ModuleIcon> module_icons;
};

Gdi& gdi() {
    static Gdi* g = new Gdi;
    return *g;
}

uint32_t handle_of(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }
void* ptr_of(uint32_t h) { return reinterpret_cast<void*>(static_cast<uintptr_t>(h)); }

LOGFONTW make_font(int height, int width, int weight, const char16_t* face) {
    LOGFONTW lf{};
    lf.lfHeight = height;
    lf.lfWidth = width;
    lf.lfWeight = weight;
    for (int i = 0; face[i] && i < LF_FACESIZE - 1; ++i)
        lf.lfFaceName[i] = face[i];
    return lf;
}

const LOGFONTW& sans_8() {
    static const LOGFONTW f = make_font(-11, 0, FW_NORMAL, u"MS Sans Serif");
    return f;
}

const LOGFONTW& caption_font() {
    static const LOGFONTW f = make_font(-12, 0, 700, u"MS Sans Serif");
    return f;
}

// Under the gdi lock: the font of a handle (stock or made), or NULL.
const LOGFONTW* font_of(uint32_t h) {
    static const LOGFONTW system = make_font(16, 0, 700, u"System");
    static const LOGFONTW fixed = make_font(16, 0, FW_NORMAL, u"Fixedsys");
    if (h == kStockBase + SYSTEM_FONT)
        return &system;
    if (h == kStockBase + SYSTEM_FIXED_FONT)
        return &fixed;
    if (h == kStockBase + DEFAULT_GUI_FONT)
        return &sans_8();
    auto it = gdi().made.find(h);
    return it != gdi().made.end() && it->second.kind == Kind::font ? &it->second.font : nullptr;
}

int cell_height(const LOGFONTW& lf) {
    return lf.lfHeight > 0 ? lf.lfHeight : lf.lfHeight < 0 ? -lf.lfHeight + 2 : 16;
}

int average_width(const LOGFONTW& lf) { return lf.lfWidth > 0 ? lf.lfWidth : cell_height(lf) / 2; }

bool sys_color(int index, COLORREF* out) {
    for (const SysColor& c : kSysColors) {
        if (c.index == index) {
            *out = c.color;
            return true;
        }
    }
    return false;
}

// Under the gdi lock: the colour a brush handle paints with; false for none (or the null
// brush, which paints nothing).
bool brush_color(uint32_t h, COLORREF* out) {
    if (h == kStockBase + WHITE_BRUSH) {
        *out = RGB(255, 255, 255);
        return true;
    }
    if (h == kStockBase + BLACK_BRUSH) {
        *out = RGB(0, 0, 0);
        return true;
    }
    if (h >= 1 && h <= 32) // (HBRUSH)(COLOR_x + 1)
        return sys_color(static_cast<int>(h) - 1, out);
    if (h >= kSysBrushBase && h < kSysBrushBase + 64)
        return sys_color(static_cast<int>(h - kSysBrushBase), out);
    auto it = gdi().made.find(h);
    if (it == gdi().made.end() || it->second.kind != Kind::brush)
        return false;
    *out = it->second.brush.lbColor;
    return true;
}

bool is_module_icon(uint32_t h) { return h >= kModuleIconBase && h < kModuleIconBase + kModuleIconLimit; }

// Under the gdi lock: the resource of a module's icon handle, or NULL.
const ZuiIconResource* module_icon_of(uint32_t h) {
    if (!is_module_icon(h))
        return nullptr;
    const auto& icons = gdi().module_icons;
    const std::size_t i = h - kModuleIconBase;
    return i < icons.size() ? icons[i].resource : nullptr;
}

bool is_shared(uint32_t h) {
    return is_module_icon(h) || (h >= kStockBase && h < kStockBase + 32) || (h >= kSysBrushBase && h < kSysBrushBase + 64) ||
           (h >= kFirstIcon && h <= kLastIcon) || h == kArrowCursor || (h >= 1 && h <= 32);
}

void fail_handle() { zplat::set_error(zplat::kErrorInvalidHandle, EBADF); }

// Under the gdi lock.
Dc* dc_of(HDC hdc) {
    auto it = gdi().dcs.find(handle_of(hdc));
    if (it == gdi().dcs.end()) {
        fail_handle();
        return nullptr;
    }
    return &it->second;
}

// Under the gdi lock.
void record(const Dc& dc, ZuiDrawOp op, std::u16string text = {}) {
    auto& list = gdi().records[dc.hwnd];
    list.push_back(Op{op, std::move(text)});
}

HDC open_dc(HWND hwnd, bool paint) {
    uint32_t h = 0;
    if (hwnd) {
        std::lock_guard hold(table_lock());
        Window* w = find_locked(handle_of(hwnd));
        if (!w) {
            zplat::set_error(ERROR_INVALID_WINDOW_HANDLE, EBADF);
            return nullptr;
        }
        h = w->handle;
    }
    std::lock_guard hold(gdi().lock);
    Gdi& g = gdi();
    Dc dc;
    dc.hwnd = h;
    dc.paint = paint;
    dc.font = kStockBase + SYSTEM_FONT;
    dc.brush = kStockBase + WHITE_BRUSH;
    const uint32_t id = g.next_dc++;
    g.dcs.emplace(id, dc);
    // The record restarts with each new context of the window.
    g.records[h].clear();
    return ptr_of(id);
}

bool text_extent(HDC hdc, std::size_t count, SIZE* out) {
    std::lock_guard hold(gdi().lock);
    Dc* dc = dc_of(hdc);
    if (!dc || !out) {
        if (dc)
            zplat::set_error(zplat::kErrorInvalidParameter, EINVAL);
        return false;
    }
    const LOGFONTW* f = font_of(dc->font);
    out->cx = static_cast<int32_t>(count) * average_width(*f);
    out->cy = cell_height(*f);
    return true;
}

bool text_out(HDC hdc, int x, int y, std::u16string text, std::size_t units) {
    std::lock_guard hold(gdi().lock);
    Dc* dc = dc_of(hdc);
    if (!dc)
        return false;
    const LOGFONTW* f = font_of(dc->font);
    ZuiDrawOp op{};
    op.kind = ZUI_DRAW_TEXT;
    op.rect = RECT{x, y, x + static_cast<int32_t>(units) * average_width(*f), y + cell_height(*f)};
    op.color = dc->text;
    op.background = dc->background;
    op.bk_mode = dc->bk_mode;
    op.font = ptr_of(dc->font);
    record(*dc, op, std::move(text));
    return true;
}

bool contains(const RECT& outer, const RECT& inner) {
    return outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right &&
           outer.bottom >= inner.bottom;
}

// Under the table lock.
void add_update_locked(Window& w, const RECT& r, bool erase) {
    const RECT client = client_rect_of(w);
    RECT c{std::max(r.left, client.left), std::max(r.top, client.top),
           std::min(r.right, client.right), std::min(r.bottom, client.bottom)};
    if (c.left >= c.right || c.top >= c.bottom)
        return;
    if (w.dirty) {
        w.update = RECT{std::min(w.update.left, c.left), std::min(w.update.top, c.top),
                        std::max(w.update.right, c.right), std::max(w.update.bottom, c.bottom)};
    } else {
        w.update = c;
        w.dirty = true;
    }
    w.erase = w.erase || erase;
}

} // namespace

void invalidate_all_locked(Window& w, bool erase, bool tree) {
    add_update_locked(w, client_rect_of(w), erase);
    if (tree)
        for (uint32_t c : w.children)
            if (Window* cw = find_locked(c))
                invalidate_all_locked(*cw, erase, true);
}

uint32_t paint_window_locked(ThreadQueue& q, HWND filter) {
    auto find = [&](uint32_t h, auto& self) -> uint32_t {
        Window* w = find_locked(h);
        if (!w || !(w->style & WS_VISIBLE))
            return 0;
        if (w->dirty && (!filter || within_locked(h, handle_of(filter))))
            return h;
        for (uint32_t c : w->children)
            if (uint32_t found = self(c, self))
                return found;
        return 0;
    };
    if (filter == reinterpret_cast<HWND>(-1))
        return 0;
    for (uint32_t h : q.top_levels)
        if (uint32_t found = find(h, find))
            return found;
    return 0;
}

void drop_gdi_of(uint32_t hwnd) {
    std::lock_guard hold(gdi().lock);
    Gdi& g = gdi();
    g.records.erase(hwnd);
    for (auto it = g.dcs.begin(); it != g.dcs.end();)
        it = it->second.hwnd == hwnd && hwnd ? g.dcs.erase(it) : std::next(it);
}

HDC begin_control_paint(HWND h, PAINTSTRUCT& ps, int color_index, HFONT font, RECT& client) {
    HDC dc = zui_begin_paint(h, &ps);
    if (!dc)
        return nullptr;
    zui_get_client_rect(h, &client);
    zui_fill_rect(dc, &client, zui_get_sys_color_brush(color_index));
    if (font)
        zui_select_object(dc, font);
    zui_set_bk_mode(dc, TRANSPARENT);
    return dc;
}

int font_cell_height(HFONT font) {
    std::lock_guard hold(gdi().lock);
    const LOGFONTW* f = font_of(handle_of(font));
    return cell_height(f ? *f : *font_of(kStockBase + SYSTEM_FONT));
}

LRESULT default_paint(HWND hwnd, UINT msg, WPARAM wp) {
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        if (zui_begin_paint(hwnd, &ps))
            zui_end_paint(hwnd, &ps);
        return 0;
    }
    // WM_ERASEBKGND, WM_ICONERASEBKGND: the class brush over the area being painted.
    HBRUSH brush;
    RECT area;
    {
        std::lock_guard hold(table_lock());
        Window* w = find_locked(handle_of(hwnd));
        if (!w)
            return 0;
        brush = w->cls->background;
        area = w->painting;
    }
    if (!brush)
        return 0;
    zui_fill_rect(reinterpret_cast<HDC>(wp), &area, brush);
    return 1;
}

} // namespace zui

using namespace zui;

// ---- Objects ----

int zui_points_to_height(int points) noexcept {
    // -ceil(P * 4 / 3)
    const int64_t p = points;
    return static_cast<int>(p >= 0 ? -((p * 4 + 2) / 3) : -((p * 4) / 3));
}

HFONT zui_create_font_indirect_w(const LOGFONTW* lf) noexcept try {
    if (!lf) {
        zplat::set_error(zplat::kErrorInvalidParameter, EINVAL);
        return nullptr;
    }
    std::lock_guard hold(gdi().lock);
    Gdi& g = gdi();
    Object o{Kind::font, *lf, {}};
    o.font.lfFaceName[LF_FACESIZE - 1] = 0;
    const uint32_t h = g.next++;
    g.made.emplace(h, o);
    return ptr_of(h);
} catch (...) {
    zplat::set_error_from_exception();
    return nullptr;
}

HFONT zui_create_font_indirect_a(const LOGFONTA* lf) noexcept try {
    if (!lf) {
        zplat::set_error(zplat::kErrorInvalidParameter, EINVAL);
        return nullptr;
    }
    LOGFONTW w{};
    std::memcpy(&w, lf, offsetof(LOGFONTA, lfFaceName));
    char face[LF_FACESIZE + 1] = {};
    std::memcpy(face, lf->lfFaceName, LF_FACESIZE);
    const std::u16string f = from_1250(face);
    for (std::size_t i = 0; i < f.size() && i < LF_FACESIZE - 1; ++i)
        w.lfFaceName[i] = f[i];
    return zui_create_font_indirect_w(&w);
} catch (...) {
    zplat::set_error_from_exception();
    return nullptr;
}

namespace {

template <class LF>
LF font_record(int height, int width, int escapement, int orientation, int weight, DWORD italic,
               DWORD underline, DWORD strike_out, DWORD charset, DWORD out_precision,
               DWORD clip_precision, DWORD quality, DWORD pitch_and_family) {
    LF lf{};
    lf.lfHeight = height;
    lf.lfWidth = width;
    lf.lfEscapement = escapement;
    lf.lfOrientation = orientation;
    lf.lfWeight = weight;
    lf.lfItalic = static_cast<uint8_t>(italic);
    lf.lfUnderline = static_cast<uint8_t>(underline);
    lf.lfStrikeOut = static_cast<uint8_t>(strike_out);
    lf.lfCharSet = static_cast<uint8_t>(charset);
    lf.lfOutPrecision = static_cast<uint8_t>(out_precision);
    lf.lfClipPrecision = static_cast<uint8_t>(clip_precision);
    lf.lfQuality = static_cast<uint8_t>(quality);
    lf.lfPitchAndFamily = static_cast<uint8_t>(pitch_and_family);
    return lf;
}

} // namespace

HFONT zui_create_font_w(int height, int width, int escapement, int orientation, int weight,
                        DWORD italic, DWORD underline, DWORD strike_out, DWORD charset,
                        DWORD out_precision, DWORD clip_precision, DWORD quality,
                        DWORD pitch_and_family, const WCHAR* face) noexcept {
    LOGFONTW lf = font_record<LOGFONTW>(height, width, escapement, orientation, weight, italic,
                                        underline, strike_out, charset, out_precision,
                                        clip_precision, quality, pitch_and_family);
    for (int i = 0; face && face[i] && i < LF_FACESIZE - 1; ++i)
        lf.lfFaceName[i] = face[i];
    return zui_create_font_indirect_w(&lf);
}

HFONT zui_create_font_a(int height, int width, int escapement, int orientation, int weight,
                        DWORD italic, DWORD underline, DWORD strike_out, DWORD charset,
                        DWORD out_precision, DWORD clip_precision, DWORD quality,
                        DWORD pitch_and_family, const char* face) noexcept {
    LOGFONTA lf = font_record<LOGFONTA>(height, width, escapement, orientation, weight, italic,
                                        underline, strike_out, charset, out_precision,
                                        clip_precision, quality, pitch_and_family);
    if (face)
        std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
    return zui_create_font_indirect_a(&lf);
}

HBRUSH zui_create_solid_brush(COLORREF color) noexcept try {
    std::lock_guard hold(gdi().lock);
    Gdi& g = gdi();
    Object o{Kind::brush, {}, LOGBRUSH{BS_SOLID, color, 0}};
    const uint32_t h = g.next++;
    g.made.emplace(h, o);
    return ptr_of(h);
} catch (...) {
    zplat::set_error_from_exception();
    return nullptr;
}

HGDIOBJ zui_get_stock_object(int index) noexcept {
    switch (index) {
    case WHITE_BRUSH:
    case BLACK_BRUSH:
    case NULL_BRUSH:
    case SYSTEM_FONT:
    case SYSTEM_FIXED_FONT:
    case DEFAULT_GUI_FONT: return ptr_of(kStockBase + static_cast<uint32_t>(index));
    default: zplat::set_error(zplat::kErrorInvalidParameter, EINVAL); return nullptr;
    }
}

COLORREF zui_get_sys_color(int index) noexcept {
    COLORREF c = 0;
    sys_color(index, &c);
    return c;
}

HBRUSH zui_get_sys_color_brush(int index) noexcept {
    COLORREF c;
    if (!sys_color(index, &c))
        return nullptr;
    return ptr_of(kSysBrushBase + static_cast<uint32_t>(index));
}

HICON zui_load_icon_w(HINSTANCE instance, const WCHAR* name) noexcept {
    const uint32_t id = handle_of(name);
    if (instance) {
        std::lock_guard hold(gdi().lock);
        const auto& icons = gdi().module_icons;
        for (std::size_t i = 0; i < icons.size(); ++i)
            if (icons[i].module == instance && icons[i].resource &&
                static_cast<uint32_t>(icons[i].id) == id)
                return ptr_of(kModuleIconBase + static_cast<uint32_t>(i));
        zplat::set_error(1813, ENOENT); // ERROR_RESOURCE_TYPE_NOT_FOUND
        return nullptr;
    }
    if (id < kFirstIcon || id > kLastIcon) {
        zplat::set_error(1813, ENOENT); // ERROR_RESOURCE_TYPE_NOT_FOUND
        return nullptr;
    }
    return ptr_of(id);
}

BOOL zui_register_icons(HINSTANCE module, const ZuiIconResource* table, int count) noexcept try {
    if (!module || count < 0 || (count > 0 && !table)) {
        zplat::set_error(zplat::kErrorInvalidParameter, EINVAL);
        return 0;
    }
    for (int i = 0; i < count; ++i) {
        const ZuiIconResource& r = table[i];
        bool good = r.id > 0 && r.id < 0x10000 && r.image_count > 0 && r.images;
        for (int j = 0; good && j < r.image_count; ++j)
            good = r.images[j].width > 0 && r.images[j].height > 0 && r.images[j].pixels;
        if (!good) {
            zplat::set_error(zplat::kErrorInvalidParameter, EINVAL);
            return 0;
        }
    }
    std::lock_guard hold(gdi().lock);
    auto& icons = gdi().module_icons;
    for (auto& icon : icons)
        if (icon.module == module)
            icon.resource = nullptr;
    for (int i = 0; i < count; ++i) {
        bool found = false;
        for (auto& icon : icons) {
            if (icon.module == module && icon.id == table[i].id) {
                icon.resource = &table[i];
                found = true;
            }
        }
        if (found)
            continue;
        if (icons.size() >= kModuleIconLimit) {
            zplat::set_error(8, ENOMEM); // ERROR_NOT_ENOUGH_MEMORY
            return 0;
        }
        icons.push_back(Gdi::ModuleIcon{module, table[i].id, &table[i]});
    }
    return 1;
} catch (...) {
    zplat::set_error_from_exception();
    return 0;
}

BOOL zui_unregister_icons(HINSTANCE module) noexcept {
    std::lock_guard hold(gdi().lock);
    bool any = false;
    for (auto& icon : gdi().module_icons) {
        if (icon.module == module && icon.resource) {
            icon.resource = nullptr;
            any = true;
        }
    }
    if (!any)
        zplat::set_error(1813, ENOENT);
    return any ? 1 : 0;
}

BOOL zui_get_icon_image(HICON icon, int size, ZuiIconImage* out) noexcept {
    std::lock_guard hold(gdi().lock);
    const ZuiIconResource* r = module_icon_of(handle_of(icon));
    if (!r || !out) {
        fail_handle();
        return 0;
    }
    const ZuiIconImage* best = &r->images[0];
    auto distance = [size](const ZuiIconImage& i) {
        const int d = i.width - size;
        return d < 0 ? -d : d;
    };
    for (int j = 1; j < r->image_count; ++j) {
        const ZuiIconImage& i = r->images[j];
        if (distance(i) < distance(*best) ||
            (distance(i) == distance(*best) && i.width > best->width))
            best = &i;
    }
    *out = *best;
    return 1;
}

HCURSOR zui_load_cursor_w(HINSTANCE instance, const WCHAR* name) noexcept {
    if (instance || handle_of(name) != 32512) {
        zplat::set_error(1813, ENOENT); // ERROR_RESOURCE_TYPE_NOT_FOUND
        return nullptr;
    }
    return ptr_of(kArrowCursor);
}

BOOL zui_delete_object(HGDIOBJ object) noexcept {
    const uint32_t h = handle_of(object);
    if (is_shared(h))
        return 0;
    std::lock_guard hold(gdi().lock);
    Gdi& g = gdi();
    auto it = g.made.find(h);
    if (it == g.made.end()) {
        fail_handle();
        return 0;
    }
    // Never out from under a context that still has it selected.
    for (const auto& [id, dc] : g.dcs)
        if (dc.font == h || dc.brush == h)
            return 0;
    g.made.erase(it);
    return 1;
}

BOOL zui_destroy_icon(HICON icon) noexcept {
    const uint32_t h = handle_of(icon);
    if ((h < kFirstIcon || h > kLastIcon) && !is_module_icon(h))
        fail_handle();
    return 0; // the system's and the modules' icons are shared and stay
}

int zui_get_object_w(HGDIOBJ object, int size, void* out) noexcept {
    std::lock_guard hold(gdi().lock);
    const uint32_t h = handle_of(object);
    if (const LOGFONTW* f = font_of(h)) {
        if (!out || size < static_cast<int>(sizeof(LOGFONTW)))
            return out ? 0 : static_cast<int>(sizeof(LOGFONTW));
        std::memcpy(out, f, sizeof *f);
        return sizeof *f;
    }
    COLORREF c;
    if (brush_color(h, &c) || h == kStockBase + NULL_BRUSH) {
        LOGBRUSH b{h == kStockBase + NULL_BRUSH ? static_cast<UINT>(BS_NULL)
                                                : static_cast<UINT>(BS_SOLID),
                   h == kStockBase + NULL_BRUSH ? 0 : c, 0};
        if (!out || size < static_cast<int>(sizeof b))
            return out ? 0 : static_cast<int>(sizeof b);
        std::memcpy(out, &b, sizeof b);
        return sizeof b;
    }
    fail_handle();
    return 0;
}

int zui_gdi_object_count() noexcept {
    std::lock_guard hold(gdi().lock);
    return static_cast<int>(gdi().made.size());
}

// ---- Device contexts ----

HDC zui_get_dc(HWND hwnd) noexcept try {
    return open_dc(hwnd, false);
} catch (...) {
    zplat::set_error_from_exception();
    return nullptr;
}

int zui_release_dc(HWND hwnd, HDC hdc) noexcept {
    std::lock_guard hold(gdi().lock);
    Gdi& g = gdi();
    auto it = g.dcs.find(handle_of(hdc));
    if (it == g.dcs.end() || it->second.hwnd != handle_of(hwnd) || it->second.paint) {
        fail_handle();
        return 0;
    }
    g.dcs.erase(it);
    return 1;
}

HGDIOBJ zui_select_object(HDC hdc, HGDIOBJ object) noexcept {
    std::lock_guard hold(gdi().lock);
    Dc* dc = dc_of(hdc);
    if (!dc)
        return nullptr;
    const uint32_t h = handle_of(object);
    COLORREF c;
    if (font_of(h)) {
        const uint32_t old = dc->font;
        dc->font = h;
        return ptr_of(old);
    }
    if (brush_color(h, &c) || h == kStockBase + NULL_BRUSH) {
        const uint32_t old = dc->brush;
        dc->brush = h;
        return ptr_of(old);
    }
    fail_handle();
    return nullptr;
}

COLORREF zui_set_text_color(HDC hdc, COLORREF color) noexcept {
    std::lock_guard hold(gdi().lock);
    Dc* dc = dc_of(hdc);
    if (!dc)
        return 0xFFFFFFFF; // CLR_INVALID
    const COLORREF old = dc->text;
    dc->text = color;
    return old;
}

COLORREF zui_set_bk_color(HDC hdc, COLORREF color) noexcept {
    std::lock_guard hold(gdi().lock);
    Dc* dc = dc_of(hdc);
    if (!dc)
        return 0xFFFFFFFF;
    const COLORREF old = dc->background;
    dc->background = color;
    return old;
}

int zui_set_bk_mode(HDC hdc, int mode) noexcept {
    std::lock_guard hold(gdi().lock);
    Dc* dc = dc_of(hdc);
    if (!dc || (mode != TRANSPARENT && mode != OPAQUE)) {
        if (dc)
            zplat::set_error(zplat::kErrorInvalidParameter, EINVAL);
        return 0;
    }
    const int old = dc->bk_mode;
    dc->bk_mode = mode;
    return old;
}

BOOL zui_get_text_metrics_w(HDC hdc, TEXTMETRICW* out) noexcept {
    std::lock_guard hold(gdi().lock);
    Dc* dc = dc_of(hdc);
    if (!dc || !out)
        return 0;
    const LOGFONTW& f = *font_of(dc->font);
    *out = TEXTMETRICW{};
    out->tmHeight = cell_height(f);
    out->tmDescent = out->tmHeight / 4;
    out->tmAscent = out->tmHeight - out->tmDescent;
    out->tmInternalLeading = f.lfHeight < 0 ? 2 : 0;
    out->tmAveCharWidth = average_width(f);
    out->tmMaxCharWidth = out->tmAveCharWidth;
    out->tmWeight = f.lfWeight ? f.lfWeight : FW_NORMAL;
    out->tmDigitizedAspectX = out->tmDigitizedAspectY = 96;
    out->tmFirstChar = 0x20;
    out->tmLastChar = 0xFFFC;
    out->tmDefaultChar = '?';
    out->tmBreakChar = ' ';
    out->tmItalic = f.lfItalic;
    out->tmUnderlined = f.lfUnderline;
    out->tmStruckOut = f.lfStrikeOut;
    out->tmPitchAndFamily = f.lfPitchAndFamily;
    out->tmCharSet = f.lfCharSet;
    return 1;
}

BOOL zui_get_text_extent_point32_w(HDC hdc, const WCHAR* text, int count, SIZE* out) noexcept {
    if ((!text && count > 0) || count < 0) {
        zplat::set_error(zplat::kErrorInvalidParameter, EINVAL);
        return 0;
    }
    return text_extent(hdc, static_cast<std::size_t>(count), out) ? 1 : 0;
}

BOOL zui_get_text_extent_point32_a(HDC hdc, const char* text, int count, SIZE* out) noexcept {
    return zui_get_text_extent_point32_w(hdc, reinterpret_cast<const WCHAR*>(text), count, out);
}

BOOL zui_text_out_w(HDC hdc, int x, int y, const WCHAR* text, int count) noexcept try {
    if ((!text && count > 0) || count < 0) {
        zplat::set_error(zplat::kErrorInvalidParameter, EINVAL);
        return 0;
    }
    std::u16string s(reinterpret_cast<const char16_t*>(text),
                     reinterpret_cast<const char16_t*>(text) + count);
    return text_out(hdc, x, y, std::move(s), static_cast<std::size_t>(count)) ? 1 : 0;
} catch (...) {
    zplat::set_error_from_exception();
    return 0;
}

BOOL zui_text_out_a(HDC hdc, int x, int y, const char* text, int count) noexcept try {
    if ((!text && count > 0) || count < 0) {
        zplat::set_error(zplat::kErrorInvalidParameter, EINVAL);
        return 0;
    }
    const std::string bytes(text, text + count);
    // Every byte is one character of Windows-1250; the extent counts bytes.
    return text_out(hdc, x, y, from_1250(bytes.c_str()), static_cast<std::size_t>(count)) ? 1 : 0;
} catch (...) {
    zplat::set_error_from_exception();
    return 0;
}

int zui_fill_rect(HDC hdc, const RECT* rect, HBRUSH brush) noexcept try {
    std::lock_guard hold(gdi().lock);
    Dc* dc = dc_of(hdc);
    COLORREF c;
    if (!dc || !rect)
        return 0;
    if (!brush_color(handle_of(brush), &c)) {
        if (handle_of(brush) == kStockBase + NULL_BRUSH)
            return 1;
        fail_handle();
        return 0;
    }
    ZuiDrawOp op{};
    op.kind = ZUI_DRAW_FILL;
    op.rect = *rect;
    op.color = c;
    record(*dc, op);
    return 1;
} catch (...) {
    zplat::set_error_from_exception();
    return 0;
}

BOOL zui_move_to_ex(HDC hdc, int x, int y, POINT* old) noexcept {
    std::lock_guard hold(gdi().lock);
    Dc* dc = dc_of(hdc);
    if (!dc)
        return 0;
    if (old)
        *old = dc->pos;
    dc->pos = POINT{x, y};
    return 1;
}

BOOL zui_line_to(HDC hdc, int x, int y) noexcept try {
    std::lock_guard hold(gdi().lock);
    Dc* dc = dc_of(hdc);
    if (!dc)
        return 0;
    ZuiDrawOp op{};
    op.kind = ZUI_DRAW_LINE;
    op.rect = RECT{dc->pos.x, dc->pos.y, x, y};
    op.color = RGB(0, 0, 0);
    record(*dc, op);
    dc->pos = POINT{x, y};
    return 1;
} catch (...) {
    zplat::set_error_from_exception();
    return 0;
}

BOOL zui_draw_icon(HDC hdc, int x, int y, HICON icon) noexcept try {
    const uint32_t h = handle_of(icon);
    std::lock_guard hold(gdi().lock);
    Dc* dc = dc_of(hdc);
    if (!dc)
        return 0;
    if ((h < kFirstIcon || h > kLastIcon) && !module_icon_of(h)) {
        fail_handle();
        return 0;
    }
    ZuiDrawOp op{};
    op.kind = ZUI_DRAW_ICON;
    op.rect = RECT{x, y, x + 32, y + 32};
    op.icon = icon;
    record(*dc, op);
    return 1;
} catch (...) {
    zplat::set_error_from_exception();
    return 0;
}

// ---- Painting ----

BOOL zui_invalidate_rect(HWND hwnd, const RECT* rect, BOOL erase) noexcept {
    std::shared_ptr<ThreadQueue> q;
    {
        std::lock_guard hold(table_lock());
        Window* w = find_locked(handle_of(hwnd));
        if (!w) {
            zplat::set_error(ERROR_INVALID_WINDOW_HANDLE, EBADF);
            return 0;
        }
        add_update_locked(*w, rect ? *rect : client_rect_of(*w), erase != 0);
        q = w->queue;
    }
    q->wake();
    return 1;
}

BOOL zui_validate_rect(HWND hwnd, const RECT* rect) noexcept {
    std::lock_guard hold(table_lock());
    Window* w = find_locked(handle_of(hwnd));
    if (!w) {
        zplat::set_error(ERROR_INVALID_WINDOW_HANDLE, EBADF);
        return 0;
    }
    if (!rect || contains(*rect, w->update)) {
        w->dirty = false;
        w->erase = false;
        w->update = RECT{};
    }
    return 1;
}

BOOL zui_get_update_rect(HWND hwnd, RECT* out, BOOL) noexcept {
    std::lock_guard hold(table_lock());
    Window* w = find_locked(handle_of(hwnd));
    if (!w) {
        zplat::set_error(ERROR_INVALID_WINDOW_HANDLE, EBADF);
        return 0;
    }
    if (out)
        *out = w->dirty ? w->update : RECT{};
    return w->dirty ? 1 : 0;
}

BOOL zui_update_window(HWND hwnd) noexcept try {
    bool paint;
    {
        std::lock_guard hold(table_lock());
        Window* w = find_locked(handle_of(hwnd));
        if (!w) {
            zplat::set_error(ERROR_INVALID_WINDOW_HANDLE, EBADF);
            return 0;
        }
        paint = w->dirty && visible_locked(*w);
    }
    if (paint)
        send(hwnd, WM_PAINT, 0, 0);
    return 1;
} catch (...) {
    zplat::set_error_from_exception();
    return 0;
}

HDC zui_begin_paint(HWND hwnd, PAINTSTRUCT* ps) noexcept try {
    if (!ps) {
        zplat::set_error(zplat::kErrorInvalidParameter, EINVAL);
        return nullptr;
    }
    bool erase;
    RECT area;
    {
        std::lock_guard hold(table_lock());
        Window* w = find_locked(handle_of(hwnd));
        if (!w) {
            zplat::set_error(ERROR_INVALID_WINDOW_HANDLE, EBADF);
            return nullptr;
        }
        erase = w->erase;
        area = w->dirty ? w->update : RECT{};
        w->painting = area;
        // Validated at once: what is invalidated while painting comes as a new paint.
        w->dirty = w->erase = false;
        w->update = RECT{};
    }
    HDC hdc = open_dc(hwnd, true);
    if (!hdc)
        return nullptr;
    *ps = PAINTSTRUCT{};
    ps->hdc = hdc;
    ps->rcPaint = area;
    ps->fErase = erase ? !send(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(hdc), 0) : 0;
    return hdc;
} catch (...) {
    zplat::set_error_from_exception();
    return nullptr;
}

BOOL zui_end_paint(HWND hwnd, const PAINTSTRUCT* ps) noexcept {
    if (!ps)
        return 0;
    std::lock_guard hold(gdi().lock);
    Gdi& g = gdi();
    auto it = g.dcs.find(handle_of(ps->hdc));
    if (it == g.dcs.end() || !it->second.paint || it->second.hwnd != handle_of(hwnd)) {
        fail_handle();
        return 0;
    }
    g.dcs.erase(it);
    return 1;
}

// ---- System ----

BOOL zui_system_parameters_info_w(UINT action, UINT, void* out, UINT) noexcept {
    if (action != SPI_GETNONCLIENTMETRICS || !out) {
        zplat::set_error(zplat::kErrorInvalidParameter, EINVAL);
        return 0;
    }
    auto* m = static_cast<NONCLIENTMETRICSW*>(out);
    if (m->cbSize != sizeof *m) {
        zplat::set_error(zplat::kErrorInvalidParameter, EINVAL);
        return 0;
    }
    *m = NONCLIENTMETRICSW{};
    m->cbSize = sizeof *m;
    m->iBorderWidth = 1;
    m->iScrollWidth = m->iScrollHeight = 16;
    m->iCaptionWidth = m->iCaptionHeight = zui_get_system_metrics(SM_CYCAPTION) - 1;
    m->lfCaptionFont = caption_font();
    m->iSmCaptionWidth = m->iSmCaptionHeight = 15;
    m->lfSmCaptionFont = sans_8();
    m->iMenuWidth = m->iMenuHeight = 18;
    m->lfMenuFont = sans_8();
    m->lfStatusFont = sans_8();
    m->lfMessageFont = sans_8();
    return 1;
}

BOOL zui_message_beep(UINT type) noexcept try {
    {
        std::lock_guard hold(gdi().lock);
        gdi().beeps.push_back(type);
    }
    notify_beep(type);
    return 1;
} catch (...) {
    zplat::set_error_from_exception();
    return 0;
}

int zui_get_beeps(UINT* out, int size) noexcept {
    std::lock_guard hold(gdi().lock);
    const auto& b = gdi().beeps;
    for (int i = 0; out && i < size && i < static_cast<int>(b.size()); ++i)
        out[i] = b[static_cast<std::size_t>(i)];
    return static_cast<int>(b.size());
}

void zui_clear_beeps() noexcept {
    std::lock_guard hold(gdi().lock);
    gdi().beeps.clear();
}

// ---- The record ----

int zui_get_draw_record(HWND hwnd, ZuiDrawOp* out, int size) noexcept {
    std::lock_guard hold(gdi().lock);
    auto it = gdi().records.find(handle_of(hwnd));
    if (it == gdi().records.end())
        return 0;
    auto& list = it->second;
    for (int i = 0; out && i < size && i < static_cast<int>(list.size()); ++i) {
        Op& op = list[static_cast<std::size_t>(i)];
        out[i] = op.op;
        if (op.op.kind == ZUI_DRAW_TEXT) {
            out[i].text = reinterpret_cast<const WCHAR*>(op.text.c_str());
            out[i].text_length = static_cast<int>(op.text.size());
        }
    }
    return static_cast<int>(list.size());
}

void zui_clear_draw_record(HWND hwnd) noexcept {
    std::lock_guard hold(gdi().lock);
    gdi().records.erase(handle_of(hwnd));
}
