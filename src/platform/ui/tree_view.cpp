// "SysTreeView32": a tree of items with text and data, one selection, expanded and collapsed
// branches; rows as high as the font's cell, one per visible item.
#include "platform/ui/dialog.h"
#include "platform/ui/window_internal.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string>

namespace zui {

namespace {

struct Node {
    uintptr_t id = 0;
    std::u16string text;
    LPARAM data = 0;
    bool expanded = false;
    Node* parent = nullptr;
    std::vector<std::unique_ptr<Node>> children;
};

struct Tree {
    Node root;
    uintptr_t next = 1;
    Node* sel = nullptr;
    HFONT font = nullptr;
    std::map<uintptr_t, Node*> by_id;
};

PerWindow<Tree>& trees() {
    static auto* m = new PerWindow<Tree>;
    return *m;
}

Tree& tree_of(HWND h) { return trees().of(h); }

HTREEITEM handle(const Node* n) {
    return n ? reinterpret_cast<HTREEITEM>(n->id) : nullptr;
}

Node* node(Tree& t, HTREEITEM item) {
    auto it = t.by_id.find(reinterpret_cast<uintptr_t>(item));
    return it == t.by_id.end() ? nullptr : it->second;
}

void visible(Node& n, std::vector<Node*>& out) {
    for (auto& c : n.children) {
        out.push_back(c.get());
        if (c->expanded)
            visible(*c, out);
    }
}

void forget(Tree& t, Node& n) {
    for (auto& c : n.children)
        forget(t, *c);
    if (t.sel == &n)
        t.sel = nullptr;
    t.by_id.erase(n.id);
}

void select(HWND h, Node* n, UINT action) {
    Tree& t = tree_of(h);
    if (t.sel == n)
        return;
    NMTREEVIEWW nm{};
    nm.hdr.hwndFrom = h;
    nm.hdr.idFrom = static_cast<uintptr_t>(zui_get_window_long_ptr(h, GWLP_ID));
    nm.hdr.code = static_cast<UINT>(TVN_SELCHANGEDW);
    nm.action = action;
    nm.itemOld.hItem = handle(t.sel);
    nm.itemOld.lParam = t.sel ? t.sel->data : 0;
    nm.itemNew.hItem = handle(n);
    nm.itemNew.lParam = n ? n->data : 0;
    nm.itemNew.mask = nm.itemOld.mask = TVIF_HANDLE | TVIF_PARAM;
    t.sel = n;
    // An item selected inside a collapsed branch opens it.
    for (Node* p = n ? n->parent : nullptr; p && p->parent; p = p->parent)
        p->expanded = true;
    zui_invalidate_rect(h, nullptr, 1);
    if (HWND parent = zui_get_parent(h))
        zui_send_message_w(parent, WM_NOTIFY, nm.hdr.idFrom, reinterpret_cast<LPARAM>(&nm));
}

int row_height(HWND h) { return font_cell_height(tree_of(h).font); }

LRESULT insert(HWND h, const TVINSERTSTRUCTW* in) {
    if (!in)
        return 0;
    Tree& t = tree_of(h);
    Node* parent = in->hParent == TVI_ROOT || !in->hParent ? &t.root : node(t, in->hParent);
    if (!parent)
        return 0;
    auto n = std::make_unique<Node>();
    n->id = t.next++;
    n->parent = parent;
    if ((in->item.mask & TVIF_TEXT) && in->item.pszText)
        n->text = reinterpret_cast<const char16_t*>(in->item.pszText);
    if (in->item.mask & TVIF_PARAM)
        n->data = in->item.lParam;
    Node* raw = n.get();
    auto& list = parent->children;
    auto at = list.end();
    if (in->hInsertAfter == TVI_FIRST) {
        at = list.begin();
    } else if (in->hInsertAfter != TVI_LAST && in->hInsertAfter) {
        for (auto it = list.begin(); it != list.end(); ++it)
            if (handle(it->get()) == in->hInsertAfter)
                at = std::next(it);
    }
    list.insert(at, std::move(n));
    t.by_id[raw->id] = raw;
    zui_invalidate_rect(h, nullptr, 1);
    return reinterpret_cast<LRESULT>(handle(raw));
}

LRESULT next_item(Tree& t, UINT how, HTREEITEM item) {
    Node* n = node(t, item);
    auto sibling = [](Node* x, int step) -> Node* {
        auto& list = x->parent->children;
        for (std::size_t i = 0; i < list.size(); ++i)
            if (list[i].get() == x) {
                const std::size_t j = i + static_cast<std::size_t>(step);
                return j < list.size() ? list[j].get() : nullptr;
            }
        return nullptr;
    };
    switch (how) {
    case TVGN_ROOT:
        return reinterpret_cast<LRESULT>(t.root.children.empty() ? nullptr
                                                                  : handle(t.root.children[0].get()));
    case TVGN_CARET: return reinterpret_cast<LRESULT>(handle(t.sel));
    case TVGN_NEXT: return reinterpret_cast<LRESULT>(n ? handle(sibling(n, 1)) : nullptr);
    case TVGN_PREVIOUS:
        return reinterpret_cast<LRESULT>(n ? handle(sibling(n, -1)) : nullptr);
    case TVGN_PARENT:
        return reinterpret_cast<LRESULT>(n && n->parent != &t.root ? handle(n->parent) : nullptr);
    case TVGN_CHILD:
        return reinterpret_cast<LRESULT>(n && !n->children.empty() ? handle(n->children[0].get())
                                                                   : nullptr);
    default: return 0;
    }
}

void paint(HWND h) {
    PAINTSTRUCT ps;
    RECT client;
    Tree& t = tree_of(h);
    HDC dc = begin_control_paint(h, ps, COLOR_WINDOW, t.font, client);
    if (!dc)
        return;
    std::vector<Node*> rows;
    visible(t.root, rows);
    const int rh = row_height(h);
    for (std::size_t k = 0; k < rows.size(); ++k) {
        int depth = 0;
        for (Node* p = rows[k]->parent; p != &t.root; p = p->parent)
            ++depth;
        std::u16string line = (rows[k]->children.empty() ? u"  " : rows[k]->expanded ? u"- " : u"+ ") +
                              rows[k]->text;
        zui_set_text_color(dc, rows[k] == t.sel ? RGB(0, 0, 128) : RGB(0, 0, 0));
        zui_text_out_w(dc, depth * 16, static_cast<int>(k) * rh,
                       reinterpret_cast<const WCHAR*>(line.c_str()), static_cast<int>(line.size()));
    }
    zui_end_paint(h, &ps);
}

LRESULT CALLBACK_tree(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFONT: tree_of(h).font = reinterpret_cast<HFONT>(wp); return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(tree_of(h).font);
    case TVM_INSERTITEMW: return insert(h, reinterpret_cast<const TVINSERTSTRUCTW*>(lp));
    case TVM_DELETEITEM: {
        Tree& t = tree_of(h);
        HTREEITEM item = reinterpret_cast<HTREEITEM>(lp);
        Node* n = item == TVI_ROOT || !item ? &t.root : node(t, item);
        if (!n)
            return 0;
        if (n == &t.root) {
            for (auto& c : t.root.children)
                forget(t, *c);
            t.root.children.clear();
        } else {
            forget(t, *n);
            auto& list = n->parent->children;
            list.erase(std::remove_if(list.begin(), list.end(),
                                      [n](const std::unique_ptr<Node>& c) { return c.get() == n; }),
                       list.end());
        }
        zui_invalidate_rect(h, nullptr, 1);
        return 1;
    }
    case TVM_EXPAND: {
        Node* n = node(tree_of(h), reinterpret_cast<HTREEITEM>(lp));
        if (!n)
            return 0;
        const UINT how = static_cast<UINT>(wp) & 3;
        n->expanded = how == TVE_EXPAND ? true : how == TVE_COLLAPSE ? false : !n->expanded;
        zui_invalidate_rect(h, nullptr, 1);
        return 1;
    }
    case TVM_GETCOUNT: return static_cast<LRESULT>(tree_of(h).by_id.size());
    case TVM_GETNEXTITEM:
        return next_item(tree_of(h), static_cast<UINT>(wp), reinterpret_cast<HTREEITEM>(lp));
    case TVM_SELECTITEM:
        if (wp != TVGN_CARET)
            return 0;
        select(h, lp ? node(tree_of(h), reinterpret_cast<HTREEITEM>(lp)) : nullptr, TVC_UNKNOWN);
        return 1;
    case TVM_GETITEMW: {
        auto* item = reinterpret_cast<TVITEMW*>(lp);
        Node* n = item ? node(tree_of(h), item->hItem) : nullptr;
        if (!n)
            return 0;
        if ((item->mask & TVIF_TEXT) && item->pszText && item->cchTextMax > 0) {
            const std::size_t len =
                std::min(n->text.size(), static_cast<std::size_t>(item->cchTextMax - 1));
            std::copy(n->text.begin(), n->text.begin() + static_cast<std::ptrdiff_t>(len),
                      item->pszText);
            item->pszText[len] = 0;
        }
        if (item->mask & TVIF_PARAM)
            item->lParam = n->data;
        if (item->mask & TVIF_STATE)
            item->state = (n->expanded ? TVIS_EXPANDED : 0u) |
                          (tree_of(h).sel == n ? TVIS_SELECTED : 0u);
        return 1;
    }
    case WM_KEYDOWN: {
        Tree& t = tree_of(h);
        std::vector<Node*> rows;
        visible(t.root, rows);
        if (rows.empty())
            return 0;
        auto at = std::find(rows.begin(), rows.end(), t.sel);
        const long i = at == rows.end() ? -1 : at - rows.begin();
        Node* to = t.sel;
        if (wp == VK_DOWN)
            to = rows[static_cast<std::size_t>(std::min<long>(i + 1, static_cast<long>(rows.size()) - 1))];
        else if (wp == VK_UP)
            to = rows[static_cast<std::size_t>(std::max<long>(i - 1, 0))];
        else if (wp == VK_RIGHT && t.sel && !t.sel->children.empty()) {
            if (!t.sel->expanded) {
                t.sel->expanded = true;
                zui_invalidate_rect(h, nullptr, 1);
                return 0;
            }
            to = t.sel->children[0].get();
        } else if (wp == VK_LEFT && t.sel) {
            if (t.sel->expanded && !t.sel->children.empty()) {
                t.sel->expanded = false;
                zui_invalidate_rect(h, nullptr, 1);
                return 0;
            }
            if (t.sel->parent != &t.root)
                to = t.sel->parent;
        }
        select(h, to, TVC_BYKEYBOARD);
        return 0;
    }
    case WM_LBUTTONDOWN: {
        zui_set_focus(h);
        std::vector<Node*> rows;
        visible(tree_of(h).root, rows);
        const int row = static_cast<int16_t>(lp >> 16) / row_height(h);
        if (row >= 0 && row < static_cast<int>(rows.size()))
            select(h, rows[static_cast<std::size_t>(row)], TVC_BYMOUSE);
        return 0;
    }
    case WM_PAINT: paint(h); return 0;
    case WM_NCDESTROY:
        trees().drop(h);
        return zui_def_window_proc(h, msg, wp, lp);
    default: return zui_def_window_proc(h, msg, wp, lp);
    }
}

struct Builtins {
    Builtins() {
        register_builtin(u"SysTreeView32", CALLBACK_tree, 0, CS_DBLCLKS,
                         reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_WINDOW + 1)));
    }
} g_builtins;

} // namespace

} // namespace zui
