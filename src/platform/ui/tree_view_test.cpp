#include "platform/ui/dialog.h"

#include "testing/ui_robot.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

HINSTANCE this_module() { return zui_module_of(reinterpret_cast<const void*>(&this_module)); }

constexpr int kTree = 9001;
const ZuiDialogItem kItems[] = {
    {kTree, "SysTreeView32", WS_TABSTOP | WS_VISIBLE, 0, 5, 5, 150, 80, nullptr},
};
const ZuiDialogTemplate kDialog = {"tree", WS_POPUP | WS_CAPTION, 0, 10, 10, 160, 90,
                                   "Certyfikaty", nullptr, "MS Sans Serif", 8, 1, kItems};

struct Change {
    LPARAM old_data, new_data;
    UINT action;
};
std::vector<Change> g_changes;

HTREEITEM add(HWND tree, HTREEITEM parent, const char16_t* text, LPARAM data,
              HTREEITEM after = TVI_LAST) {
    TVINSERTSTRUCTW in{};
    in.hParent = parent;
    in.hInsertAfter = after;
    in.item.mask = TVIF_TEXT | TVIF_PARAM;
    in.item.pszText = reinterpret_cast<WCHAR*>(const_cast<char16_t*>(text));
    in.item.lParam = data;
    return reinterpret_cast<HTREEITEM>(
        zui_send_message_w(tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&in)));
}

intptr_t CALLBACK_tree(HWND d, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_INITDIALOG) {
        HWND t = zui_get_dlg_item(d, kTree);
        HTREEITEM a = add(t, TVI_ROOT, u"Kowalski", 1);
        add(t, a, u"Podpis", 11);
        add(t, a, u"Szyfrowanie", 12);
        add(t, TVI_ROOT, u"Nowak", 2);
        add(t, TVI_ROOT, u"Adamska", 3, TVI_FIRST);
        return 1;
    }
    if (msg == WM_NOTIFY) {
        const auto* nm = reinterpret_cast<const NMTREEVIEWW*>(lp);
        if (nm->hdr.code == static_cast<UINT>(TVN_SELCHANGEDW))
            g_changes.push_back(Change{nm->itemOld.lParam, nm->itemNew.lParam, nm->action});
        return 1;
    }
    if (msg == WM_COMMAND && (wp & 0xFFFF) == IDCANCEL) {
        zui_end_dialog(d, 0);
        return 1;
    }
    return 0;
}

HWND tree() { return zui_get_dlg_item(zui_modal_window(), kTree); }

LPARAM data_of(HWND t, HTREEITEM item) {
    TVITEMW it{};
    it.mask = TVIF_PARAM;
    it.hItem = item;
    zui_send_message_w(t, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it));
    return it.lParam;
}

TEST(TreeView, KeysClicksAndCallsSelectAndTellTheParent) {
    g_changes.clear();
    zt::UiRobot robot;
    robot.then("the items and their order",
               [] {
                   HWND t = tree();
                   EXPECT_EQ(zui_send_message_w(t, TVM_GETCOUNT, 0, 0), 5);
                   auto root = reinterpret_cast<HTREEITEM>(
                       zui_send_message_w(t, TVM_GETNEXTITEM, TVGN_ROOT, 0));
                   EXPECT_EQ(data_of(t, root), 3); // inserted first
                   auto next = reinterpret_cast<HTREEITEM>(zui_send_message_w(
                       t, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(root)));
                   EXPECT_EQ(data_of(t, next), 1);
                   auto child = reinterpret_cast<HTREEITEM>(zui_send_message_w(
                       t, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(next)));
                   EXPECT_EQ(data_of(t, child), 11);
                   EXPECT_EQ(zui_send_message_w(t, TVM_GETNEXTITEM, TVGN_PARENT,
                                                reinterpret_cast<LPARAM>(child)),
                             reinterpret_cast<LRESULT>(next));
                   WCHAR text[32];
                   TVITEMW it{};
                   it.mask = TVIF_TEXT;
                   it.hItem = child;
                   it.pszText = text;
                   it.cchTextMax = 32;
                   zui_send_message_w(t, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it));
                   EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(text)), u"Podpis");
               })
        .key(VK_DOWN)  // Adamska
        .key(VK_DOWN)  // Kowalski
        .key(VK_RIGHT) // opens it
        .key(VK_RIGHT) // its first child
        .key(VK_LEFT)  // back to the parent
        .then("click the fourth row (Szyfrowanie)",
              [] {
                  RECT r;
                  zui_get_window_rect(tree(), &r);
                  zui_inject_mouse(ZUI_MOUSE_LEFT_DOWN, r.left + 30, r.top + 3 * 13 + 5);
                  zui_inject_mouse(ZUI_MOUSE_LEFT_UP, r.left + 30, r.top + 3 * 13 + 5);
              })
        .then("a call selects too",
              [] {
                  auto root = zui_send_message_w(tree(), TVM_GETNEXTITEM, TVGN_ROOT, 0);
                  zui_send_message_w(tree(), TVM_SELECTITEM, TVGN_CARET, root);
              })
        .key(VK_ESCAPE);
    EXPECT_EQ(zui_dialog_box_indirect_param(this_module(), &kDialog, nullptr, CALLBACK_tree, 0), 0);
    const std::vector<std::vector<long>> expected = {
        {0, 3, TVC_BYKEYBOARD}, {3, 1, TVC_BYKEYBOARD}, {1, 11, TVC_BYKEYBOARD},
        {11, 1, TVC_BYKEYBOARD}, {1, 12, TVC_BYMOUSE}, {12, 3, TVC_UNKNOWN}};
    std::vector<std::vector<long>> got;
    for (const Change& c : g_changes)
        got.push_back({static_cast<long>(c.old_data), static_cast<long>(c.new_data),
                       static_cast<long>(c.action)});
    EXPECT_EQ(got, expected);
}

TEST(TreeView, DeletingTakesTheChildrenAndAll) {
    HWND d = zui_create_dialog_indirect_param(this_module(), &kDialog, nullptr, CALLBACK_tree, 0);
    HWND t = zui_get_dlg_item(d, kTree);
    auto root = reinterpret_cast<HTREEITEM>(zui_send_message_w(t, TVM_GETNEXTITEM, TVGN_ROOT, 0));
    auto kowalski = reinterpret_cast<HTREEITEM>(
        zui_send_message_w(t, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(root)));
    EXPECT_TRUE(zui_send_message_w(t, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(kowalski)));
    EXPECT_EQ(zui_send_message_w(t, TVM_GETCOUNT, 0, 0), 2);
    EXPECT_FALSE(zui_send_message_w(t, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(kowalski)));
    EXPECT_TRUE(zui_send_message_w(t, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT)));
    EXPECT_EQ(zui_send_message_w(t, TVM_GETCOUNT, 0, 0), 0);
    EXPECT_EQ(zui_send_message_w(t, TVM_GETNEXTITEM, TVGN_ROOT, 0), 0);
    zui_destroy_window(d);
}

} // namespace

namespace {

TEST(TreeView, TheRobotClicksVisibleItemsOnly) {
    g_changes.clear();
    zt::UiRobot robot;
    robot.choose_tree_item([] { return tree(); }, u"Nowak")
        .choose_tree_item([] { return tree(); }, u"Podpis") // under a collapsed item: refused
        .key(VK_ESCAPE);
    EXPECT_NONFATAL_FAILURE(
        zui_dialog_box_indirect_param(this_module(), &kDialog, nullptr, CALLBACK_tree, 0),
        "no visible tree item");
    ASSERT_EQ(g_changes.size(), 1u);
    EXPECT_EQ(g_changes[0].new_data, 2);
    EXPECT_EQ(g_changes[0].action, static_cast<UINT>(TVC_BYMOUSE));
}

} // namespace
