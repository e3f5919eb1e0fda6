#include "platform/ui/window.h"


#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <dlfcn.h>

#include <string>
#include <thread>
#include <vector>

namespace {

struct Seen {
    HWND hwnd;
    UINT msg;
    WPARAM wp;
    LPARAM lp;
};
thread_local std::vector<Seen> t_seen;
thread_local std::vector<UINT> t_watch; // the messages recorded; empty: every one

LRESULT CALLBACK_record(HWND h, UINT m, WPARAM wp, LPARAM lp) {
    if (t_watch.empty() || std::find(t_watch.begin(), t_watch.end(), m) != t_watch.end())
        t_seen.push_back(Seen{h, m, wp, lp});
    return zui_def_window_proc(h, m, wp, lp);
}

const WCHAR* w(const char16_t* s) { return reinterpret_cast<const WCHAR*>(s); }

HINSTANCE this_module() { return zui_module_of(reinterpret_cast<const void*>(&this_module)); }

// A class of this module registered for the fixture's life.
class Win : public ::testing::Test {
  protected:
    void SetUp() override {
        t_seen.clear();
        t_watch.clear();
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = CALLBACK_record;
        wc.cbWndExtra = 16;
        wc.hInstance = this_module();
        wc.lpszClassName = w(u"rec");
        ASSERT_NE(zui_register_class_w(&wc), 0);
    }
    void TearDown() override {
        HWND all[64];
        const int n = zui_list_windows(nullptr, all, 64);
        for (int i = 0; i < n && i < 64; ++i)
            zui_destroy_window(all[i]);
        MSG m;
        while (zui_peek_message(&m, nullptr, 0, 0, PM_REMOVE)) {
        }
        EXPECT_TRUE(zui_unregister_class_w(w(u"rec"), this_module()));
    }
    HWND make(DWORD style, HWND parent = nullptr, int id = 0, int x = 10, int y = 20,
              int cx = 200, int cy = 100, DWORD ex = 0) {
        return zui_create_window_ex_w(ex, w(u"rec"), w(u"t"), style, x, y, cx, cy, parent,
                                      reinterpret_cast<void*>(static_cast<intptr_t>(id)),
                                      this_module(), nullptr);
    }
    std::vector<UINT> messages_of(HWND h) {
        std::vector<UINT> out;
        for (const Seen& s : t_seen)
            if (s.hwnd == h)
                out.push_back(s.msg);
        return out;
    }
};

TEST_F(Win, HandlesAreNeverZeroAndAStaleOneIsNoWindow) {
    HWND a = make(WS_POPUP);
    ASSERT_NE(a, nullptr);
    const uintptr_t value = reinterpret_cast<uintptr_t>(a);
    EXPECT_NE(value & 0xFFFF, 0u);
    EXPECT_LE(value, 0xFFFFFFFFu);
    ASSERT_TRUE(zui_destroy_window(a));
    EXPECT_FALSE(zui_is_window(a));
    // The slot is reused under a new generation: the old handle stays dead.
    HWND b = make(WS_POPUP);
    EXPECT_NE(a, b);
    EXPECT_FALSE(zui_is_window(a));
    for (HWND bad : {a, static_cast<HWND>(nullptr)}) {
        zui_set_last_error(0);
        EXPECT_FALSE(zui_destroy_window(bad));
        EXPECT_EQ(zui_get_last_error(), ERROR_INVALID_WINDOW_HANDLE);
        EXPECT_FALSE(zui_post_message(bad, WM_USER, 0, 0) && bad);
        RECT r;
        EXPECT_FALSE(zui_get_window_rect(bad, &r));
        EXPECT_EQ(zui_get_parent(bad), nullptr);
        EXPECT_EQ(zui_send_message_w(bad, WM_USER, 0, 0), 0);
        EXPECT_EQ(zui_get_last_error(), ERROR_INVALID_WINDOW_HANDLE);
    }
}

TEST_F(Win, ClassesBelongToTheirModuleAndGlobalNamesAreUniqueInTheProcess) {
    HINSTANCE other = reinterpret_cast<HINSTANCE>(0x1000);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = CALLBACK_record;
    wc.hInstance = this_module();
    wc.lpszClassName = w(u"REC"); // names compare without case
    EXPECT_EQ(zui_register_class_w(&wc), 0);
    EXPECT_EQ(zui_get_last_error(), ERROR_CLASS_ALREADY_EXISTS);
    wc.hInstance = other; // another module may have its own
    ASSERT_NE(zui_register_class_w(&wc), 0);

    wc.lpszClassName = w(u"shared");
    wc.style = CS_GLOBALCLASS;
    wc.cbWndExtra = 8;
    ASSERT_NE(zui_register_class_w(&wc), 0);
    wc.hInstance = this_module();
    EXPECT_EQ(zui_register_class_w(&wc), 0);
    EXPECT_EQ(zui_get_last_error(), ERROR_CLASS_ALREADY_EXISTS);

    // Lookup: the module's own class first, then a global one.
    WNDCLASSEXW info{};
    ASSERT_NE(zui_get_class_info_w(this_module(), w(u"rec"), &info), 0);
    EXPECT_EQ(info.cbWndExtra, 16);
    ASSERT_NE(zui_get_class_info_w(this_module(), w(u"shared"), &info), 0);
    EXPECT_EQ(info.hInstance, other);
    EXPECT_EQ(zui_get_class_info_w(reinterpret_cast<HINSTANCE>(0x2000), w(u"rec"), &info), 0);
    EXPECT_EQ(zui_get_last_error(), ERROR_CLASS_DOES_NOT_EXIST);

    HWND h = zui_create_window_ex_w(0, w(u"shared"), nullptr, WS_POPUP, 0, 0, 1, 1, nullptr,
                                    nullptr, this_module(), nullptr);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(zui_get_class_long_ptr(h, GCL_CBWNDEXTRA), 8u);
    EXPECT_FALSE(zui_unregister_class_w(w(u"shared"), other));
    EXPECT_EQ(zui_get_last_error(), ERROR_CLASS_HAS_WINDOWS);
    zui_destroy_window(h);
    EXPECT_TRUE(zui_unregister_class_w(w(u"shared"), other));
    EXPECT_TRUE(zui_unregister_class_w(w(u"rec"), other));
    EXPECT_EQ(zui_create_window_ex_w(0, w(u"nosuch"), nullptr, WS_POPUP, 0, 0, 1, 1, nullptr,
                                     nullptr, this_module(), nullptr),
              nullptr);
    EXPECT_EQ(zui_get_last_error(), ERROR_CLASS_DOES_NOT_EXIST);
}

TEST_F(Win, ModuleHandleIsTheLoadAddress) {
    Dl_info info;
    ASSERT_TRUE(dladdr(reinterpret_cast<const void*>(&this_module), &info));
    EXPECT_EQ(this_module(), info.dli_fbase);
    EXPECT_EQ(zui_module_of(nullptr), nullptr);
}

TEST_F(Win, SlotsAndExtraBytes) {
    HWND h = make(WS_POPUP);
    EXPECT_EQ(zui_set_window_long_ptr(h, 8, 0x1122334455667788), 0);
    EXPECT_EQ(zui_get_window_long_ptr(h, 8), 0x1122334455667788);
    EXPECT_EQ(zui_get_window_long(h, 8), 0x55667788);
    EXPECT_EQ(zui_set_window_long(h, 12, 7), 0x11223344);
    // Past the class's 16 bytes.
    zui_set_last_error(0);
    EXPECT_EQ(zui_get_window_long_ptr(h, 9), 0);
    EXPECT_EQ(zui_get_last_error(), 1413u);
    EXPECT_EQ(zui_get_window_long(h, 13), 0);
    zui_set_window_long_ptr(h, GWLP_USERDATA, 42);
    EXPECT_EQ(zui_get_window_long_ptr(h, GWLP_USERDATA), 42);
    EXPECT_EQ(zui_get_window_long_ptr(h, GWL_STYLE), static_cast<LONG_PTR>(WS_POPUP));
    EXPECT_EQ(zui_get_window_long_ptr(h, GWLP_HINSTANCE),
              reinterpret_cast<LONG_PTR>(this_module()));
    HWND c = make(WS_CHILD, h, 77);
    EXPECT_EQ(zui_get_window_long_ptr(c, GWLP_ID), 77);
    EXPECT_EQ(zui_get_dlg_item(h, 77), c);
    EXPECT_EQ(zui_get_window_long_ptr(c, GWLP_HWNDPARENT), reinterpret_cast<LONG_PTR>(h));
}

LRESULT CALLBACK_sub(HWND h, UINT m, WPARAM wp, LPARAM lp) {
    static WNDPROC old = nullptr;
    if (m == WM_NULL && !h) {
        old = reinterpret_cast<WNDPROC>(lp);
        return 0;
    }
    if (m == WM_USER)
        return 1000 + zui_call_window_proc(old, h, m, wp, lp);
    return zui_call_window_proc(old, h, m, wp, lp);
}

LRESULT CALLBACK_answer(HWND h, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_USER)
        return 5;
    return CALLBACK_record(h, m, wp, lp);
}

TEST_F(Win, SubclassingChainsToTheOldProcedure) {
    HWND h = make(WS_POPUP);
    zui_set_window_long_ptr(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(CALLBACK_answer));
    const LONG_PTR old =
        zui_set_window_long_ptr(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(CALLBACK_sub));
    CALLBACK_sub(nullptr, WM_NULL, 0, old);
    EXPECT_EQ(zui_send_message_w(h, WM_USER, 0, 0), 1005);
}

struct CreateSeen {
    void* param;
    std::u16string name;
};
thread_local CreateSeen t_create;

LRESULT CALLBACK_create(HWND h, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_CREATE) {
        auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lp);
        t_create.param = cs->lpCreateParams;
        t_create.name = cs->lpszName ? reinterpret_cast<const char16_t*>(cs->lpszName) : u"";
        if (cs->lpCreateParams == reinterpret_cast<void*>(-1))
            return -1;
    }
    return CALLBACK_record(h, m, wp, lp);
}

TEST_F(Win, CreationCarriesTheCreateRecordAndMayBeRefused) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = CALLBACK_create;
    wc.hInstance = this_module();
    wc.lpszClassName = w(u"creating");
    ASSERT_NE(zui_register_class_w(&wc), 0);
    int param = 0;
    HWND h = zui_create_window_ex_w(0, w(u"creating"), w(u"Okno"), WS_POPUP, 0, 0, 10, 10,
                                    nullptr, nullptr, this_module(), &param);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(t_create.param, &param);
    EXPECT_EQ(t_create.name, u"Okno");
    const std::vector<UINT> all = messages_of(h);
    ASSERT_GE(all.size(), 2u);
    const std::vector<UINT> first(all.begin(), all.begin() + 2);
    EXPECT_EQ(first, (std::vector<UINT>{WM_NCCREATE, WM_CREATE}));
    t_seen.clear();
    EXPECT_EQ(zui_create_window_ex_w(0, w(u"creating"), nullptr, WS_POPUP, 0, 0, 10, 10, nullptr,
                                     nullptr, this_module(), reinterpret_cast<void*>(-1)),
              nullptr);
    // The refused window was destroyed in full.
    ASSERT_FALSE(t_seen.empty());
    EXPECT_EQ(t_seen.back().msg, static_cast<UINT>(WM_NCDESTROY));
    EXPECT_FALSE(zui_is_window(t_seen.back().hwnd));
    zui_destroy_window(h);
    EXPECT_TRUE(zui_unregister_class_w(w(u"creating"), this_module()));
}

TEST_F(Win, DestructionTakesOwnedWindowsAndChildrenInOrder) {
    HWND top = make(WS_POPUP);
    HWND child = make(WS_CHILD, top, 1);
    HWND grandchild = make(WS_CHILD, child, 2);
    HWND owned = make(WS_POPUP, child); // owned by child's top level
    EXPECT_EQ(zui_get_owner(owned), top);
    t_watch = {WM_DESTROY, WM_NCDESTROY};
    t_seen.clear();
    ASSERT_TRUE(zui_destroy_window(top));
    std::vector<std::pair<HWND, UINT>> order;
    for (const Seen& s : t_seen)
        order.emplace_back(s.hwnd, s.msg);
    const std::vector<std::pair<HWND, UINT>> expected = {
        {owned, WM_DESTROY},        {owned, WM_NCDESTROY},       {top, WM_DESTROY},
        {child, WM_DESTROY},        {grandchild, WM_DESTROY},    {grandchild, WM_NCDESTROY},
        {child, WM_NCDESTROY},      {top, WM_NCDESTROY}};
    EXPECT_EQ(order, expected);
    for (HWND h : {top, child, grandchild, owned})
        EXPECT_FALSE(zui_is_window(h));
}

TEST_F(Win, ParentsOwnersAndTheThreadsTopLevelsNewestFirst) {
    HWND a = make(WS_OVERLAPPED);
    HWND b = make(WS_POPUP, a);
    HWND c = make(WS_CHILD, b, 3);
    HWND d = make(WS_OVERLAPPED, c); // owned by c's top level
    EXPECT_EQ(zui_get_parent(a), nullptr);
    EXPECT_EQ(zui_get_parent(b), a); // a popup's owner
    EXPECT_EQ(zui_get_parent(c), b);
    EXPECT_EQ(zui_get_parent(d), nullptr);
    EXPECT_EQ(zui_get_owner(d), b);
    EXPECT_TRUE(zui_is_child(b, c));
    EXPECT_FALSE(zui_is_child(a, b));
    HWND list[8];
    ASSERT_EQ(zui_list_windows(nullptr, list, 8), 3);
    EXPECT_EQ(std::vector<HWND>(list, list + 3), (std::vector<HWND>{d, b, a}));
    ASSERT_EQ(zui_list_windows(b, list, 8), 1);
    EXPECT_EQ(list[0], c);
    // A child needs a parent.
    EXPECT_EQ(make(WS_CHILD), nullptr);
}

TEST_F(Win, TextIsUtf16AndTheAFormsSpeakWindows1250) {
    HWND h = make(WS_POPUP);
    // "Zażółć" in Windows-1250.
    const char cp1250[] = "Za\xBF\xF3\xB3\xE6";
    ASSERT_TRUE(zui_set_window_text_a(h, cp1250));
    WCHAR wide[16];
    ASSERT_EQ(zui_get_window_text_w(h, wide, 16), 6);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(wide)), u"Zażółć");
    char narrow[16];
    ASSERT_EQ(zui_get_window_text_a(h, narrow, 16), 6);
    EXPECT_STREQ(narrow, cp1250);
    // Cut short to the buffer, always terminated.
    EXPECT_EQ(zui_get_window_text_w(h, wide, 3), 2);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(wide)), u"Za");
    EXPECT_EQ(zui_get_window_text_a(h, narrow, 4), 3);
    EXPECT_STREQ(narrow, "Za\xBF");
    EXPECT_EQ(zui_get_window_text_length_w(h), 6);
    // A character Windows-1250 lacks comes out as '?'.
    zui_set_window_text_w(h, w(u"a€b→"));
    zui_get_window_text_a(h, narrow, 16);
    EXPECT_STREQ(narrow, "a\x80" "b?");
    ASSERT_EQ(zui_send_message_a(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("\xA3\xF3\x64\x9F")),
              1);
    EXPECT_EQ(zui_send_message_a(h, WM_GETTEXT, 16, reinterpret_cast<LPARAM>(narrow)), 4);
    EXPECT_STREQ(narrow, "\xA3\xF3\x64\x9F");
    zui_get_window_text_w(h, wide, 16);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(wide)), u"Łódź");
}

TEST_F(Win, RetrievalOrderIsPostedInputQuitTimer) {
    zui_clock_set_manual(1);
    HWND h = make(WS_POPUP | WS_VISIBLE);
    zui_set_focus(h);
    zui_set_timer(h, 9, 100, nullptr);
    zui_clock_advance(100);
    zui_post_quit_message(3);
    zui_inject_key('A', 1);
    zui_post_message(h, WM_USER + 1, 0, 0);
    zui_post_message(nullptr, WM_USER + 2, 0, 0);
    std::vector<UINT> order;
    MSG m;
    // Not removed: the same message again.
    ASSERT_TRUE(zui_peek_message(&m, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_USER + 1));
    while (zui_peek_message(&m, nullptr, 0, 0, PM_REMOVE)) {
        order.push_back(m.message);
        zui_dispatch_message(&m); // the default procedure validates on WM_PAINT
    }
    EXPECT_EQ(order, (std::vector<UINT>{WM_USER + 1, WM_USER + 2, WM_KEYDOWN, WM_QUIT, WM_PAINT,
                                        WM_TIMER}));
    zui_clock_set_manual(0);
}

TEST_F(Win, PeekFiltersByWindowAndRange) {
    HWND a = make(WS_POPUP);
    HWND child = make(WS_CHILD, a, 1);
    HWND b = make(WS_POPUP);
    zui_post_message(b, WM_USER, 0, 0);
    zui_post_message(child, WM_USER + 5, 0, 0);
    zui_post_message(nullptr, WM_USER + 6, 0, 0);
    zui_post_quit_message(0);
    MSG m;
    ASSERT_TRUE(zui_peek_message(&m, a, 0, 0, PM_REMOVE)); // a and its children
    EXPECT_EQ(m.hwnd, child);
    EXPECT_FALSE(zui_peek_message(&m, a, 0, 0, PM_REMOVE));
    ASSERT_TRUE(zui_peek_message(&m, reinterpret_cast<HWND>(-1), 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_USER + 6));
    EXPECT_FALSE(zui_peek_message(&m, nullptr, WM_USER + 1, WM_USER + 100, PM_REMOVE));
    ASSERT_TRUE(zui_peek_message(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    ASSERT_TRUE(zui_peek_message(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.hwnd, b);
    // Posted to a window that is gone: dropped.
    zui_post_message(b, WM_USER, 0, 0);
    zui_destroy_window(b);
    EXPECT_FALSE(zui_peek_message(&m, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(Win, AnotherThreadPostsButMayNotRunProcedures) {
    HWND h = make(WS_POPUP);
    const DWORD me = zui_get_window_thread_id(h);
    std::thread other([&] {
        zui_set_last_error(0);
        EXPECT_EQ(zui_send_message_w(h, WM_USER, 0, 0), 0);
        EXPECT_EQ(zui_get_last_error(), ERROR_WINDOW_OF_OTHER_THREAD);
        EXPECT_FALSE(zui_destroy_window(h));
        EXPECT_FALSE(zui_set_window_text_w(h, w(u"x")));
        EXPECT_TRUE(zui_is_window(h));
        EXPECT_TRUE(zui_post_message(h, WM_USER + 1, 1, 2));
        EXPECT_TRUE(zui_post_thread_message(me, WM_USER + 2, 0, 0));
    });
    MSG m;
    ASSERT_EQ(zui_get_message(&m, nullptr, 0, 0), 1);
    EXPECT_EQ(m.hwnd, h);
    EXPECT_EQ(m.message, static_cast<UINT>(WM_USER + 1));
    ASSERT_EQ(zui_get_message(&m, nullptr, 0, 0), 1);
    EXPECT_EQ(m.hwnd, nullptr);
    EXPECT_EQ(m.message, static_cast<UINT>(WM_USER + 2));
    other.join();
    EXPECT_FALSE(zui_post_thread_message(0x7FFFFFF0, WM_USER, 0, 0));
    EXPECT_EQ(zui_get_last_error(), static_cast<DWORD>(ERROR_INVALID_THREAD_ID));
}

TEST_F(Win, GetMessageReturnsZeroForQuit) {
    zui_post_quit_message(7);
    MSG m;
    EXPECT_EQ(zui_get_message(&m, nullptr, 0, 0), 0);
    EXPECT_EQ(m.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(m.wParam, 7u);
    EXPECT_EQ(zui_get_message(&m, reinterpret_cast<HWND>(0x12345), 0, 0), -1);
}

thread_local int t_timer_calls = 0;
void CALLBACK_timer(HWND, UINT, uintptr_t, DWORD) { ++t_timer_calls; }

TEST_F(Win, TimersFireWhenDueOnTheUiClockAndNeverPileUp) {
    zui_clock_set_manual(1);
    HWND h = make(WS_POPUP);
    ASSERT_EQ(zui_set_timer(h, 4, 1000, nullptr), 4u);
    MSG m;
    zui_clock_advance(999);
    EXPECT_FALSE(zui_peek_message(&m, nullptr, 0, 0, PM_REMOVE));
    zui_clock_advance(1);
    ASSERT_TRUE(zui_peek_message(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_TIMER));
    EXPECT_EQ(m.hwnd, h);
    EXPECT_EQ(m.wParam, 4u);
    EXPECT_FALSE(zui_peek_message(&m, nullptr, 0, 0, PM_REMOVE));
    // Five periods late: one message, then a full period again.
    zui_clock_advance(5000);
    EXPECT_TRUE(zui_peek_message(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_FALSE(zui_peek_message(&m, nullptr, 0, 0, PM_REMOVE));
    zui_clock_advance(999);
    EXPECT_FALSE(zui_peek_message(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_TRUE(zui_kill_timer(h, 4));
    EXPECT_FALSE(zui_kill_timer(h, 4));
    zui_clock_advance(5000);
    EXPECT_FALSE(zui_peek_message(&m, nullptr, 0, 0, PM_REMOVE));

    // A thread timer with a procedure, run by dispatch; its id is chosen.
    t_timer_calls = 0;
    const uintptr_t id = zui_set_timer(nullptr, 0, 50, CALLBACK_timer);
    ASSERT_NE(id, 0u);
    zui_clock_advance(50);
    ASSERT_TRUE(zui_peek_message(&m, nullptr, 0, 0, PM_REMOVE));
    zui_dispatch_message(&m);
    EXPECT_EQ(t_timer_calls, 1);
    zui_kill_timer(nullptr, id);
    // A destroyed window's timers go with it.
    zui_set_timer(h, 1, 10, nullptr);
    zui_destroy_window(h);
    zui_clock_advance(100);
    EXPECT_FALSE(zui_peek_message(&m, nullptr, 0, 0, PM_REMOVE));
    zui_clock_set_manual(0);
}

TEST_F(Win, KeysGoToTheFocusAndTranslateByTheUsLayout) {
    HWND top = make(WS_POPUP | WS_VISIBLE);
    HWND edit = make(WS_CHILD | WS_VISIBLE, top, 1);
    zui_set_focus(edit);
    ASSERT_EQ(zui_get_focus(), edit);
    EXPECT_EQ(zui_get_active_window(), top);
    struct Case {
        std::vector<std::pair<UINT, bool>> keys;
        std::vector<std::pair<UINT, WPARAM>> expected; // message, wParam, in order
    };
    const Case cases[] = {
        {{{'A', true}, {'A', false}}, {{WM_KEYDOWN, 'A'}, {WM_CHAR, 'a'}, {WM_KEYUP, 'A'}}},
        {{{VK_SHIFT, true}, {'1', true}, {VK_SHIFT, false}},
         {{WM_KEYDOWN, VK_SHIFT}, {WM_KEYDOWN, '1'}, {WM_CHAR, '!'}, {WM_KEYUP, VK_SHIFT}}},
        {{{VK_CONTROL, true}, {'C', true}, {VK_CONTROL, false}},
         {{WM_KEYDOWN, VK_CONTROL}, {WM_KEYDOWN, 'C'}, {WM_CHAR, 3}, {WM_KEYUP, VK_CONTROL}}},
        {{{VK_MENU, true}, {'O', true}, {'O', false}, {VK_MENU, false}},
         {{WM_SYSKEYDOWN, VK_MENU},
          {WM_SYSKEYDOWN, 'O'},
          {WM_SYSCHAR, 'o'},
          {WM_SYSKEYUP, 'O'},
          {WM_SYSKEYUP, VK_MENU}}},
        {{{VK_RETURN, true}}, {{WM_KEYDOWN, VK_RETURN}, {WM_CHAR, '\r'}}},
        {{{VK_OEM_2, true}}, {{WM_KEYDOWN, VK_OEM_2}, {WM_CHAR, '/'}}},
    };
    for (const Case& c : cases) {
        for (auto [vk, down] : c.keys)
            zui_inject_key(vk, down);
        std::vector<std::pair<UINT, WPARAM>> got;
        MSG m;
        while (zui_peek_message(&m, nullptr, 0, 0, PM_REMOVE)) {
            if (m.message == WM_PAINT) {
                zui_dispatch_message(&m);
                continue;
            }
            EXPECT_EQ(m.hwnd, edit);
            got.emplace_back(m.message, m.wParam);
            zui_translate_message(&m);
        }
        EXPECT_EQ(got, c.expected) << "first key " << c.keys[0].first;
    }
    // The key state follows what was retrieved.
    zui_inject_key(VK_SHIFT, 1);
    EXPECT_EQ(zui_get_key_state(VK_SHIFT), 0);
    MSG m;
    zui_peek_message(&m, nullptr, 0, 0, PM_REMOVE);
    EXPECT_NE(zui_get_key_state(VK_SHIFT) & 0x8000, 0);
    zui_inject_key(VK_SHIFT, 0);
    zui_peek_message(&m, nullptr, 0, 0, PM_REMOVE);
    EXPECT_EQ(zui_get_key_state(VK_SHIFT), 0);
    // Characters come as they are.
    zui_inject_char(u'ż');
    ASSERT_TRUE(zui_peek_message(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_CHAR));
    EXPECT_EQ(m.wParam, static_cast<WPARAM>(u'ż'));
    // Without a focus, keys go to the active window as system keys.
    zui_set_focus(nullptr);
    zui_inject_key('X', 1);
    ASSERT_TRUE(zui_peek_message(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.hwnd, top);
    EXPECT_EQ(m.message, static_cast<UINT>(WM_SYSKEYDOWN));
}

TEST_F(Win, MouseGoesToTheWindowUnderThePointInClientCoordinates) {
    // Client origin of the popup: (100 + 3, 50 + 3 + 19), the modal frame and the caption.
    HWND top = make(WS_POPUP | WS_CAPTION | WS_VISIBLE, nullptr, 0, 100, 50, 300, 200,
                    WS_EX_DLGMODALFRAME);
    HWND button = make(WS_CHILD | WS_VISIBLE, top, 1, 10, 10, 50, 20);
    zui_set_active_window(nullptr);
    zui_inject_mouse(ZUI_MOUSE_LEFT_DOWN, 113 + 5, 82 + 12);
    zui_inject_mouse(ZUI_MOUSE_LEFT_UP, 113 + 5, 82 + 12);
    zui_inject_mouse(ZUI_MOUSE_LEFT_DOUBLE, 103 + 1, 72 + 1);
    MSG m;
    ASSERT_TRUE(zui_peek_message(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.hwnd, button);
    EXPECT_EQ(m.message, static_cast<UINT>(WM_LBUTTONDOWN));
    EXPECT_EQ(m.lParam, (12 << 16) | 5);
    EXPECT_EQ(m.wParam, static_cast<WPARAM>(MK_LBUTTON));
    EXPECT_EQ(zui_get_active_window(), top); // a press activates
    ASSERT_TRUE(zui_peek_message(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_LBUTTONUP));
    ASSERT_TRUE(zui_peek_message(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.hwnd, top);
    EXPECT_EQ(m.message, static_cast<UINT>(WM_LBUTTONDBLCLK)); // the class has CS_DBLCLKS
    EXPECT_EQ(m.lParam, (1 << 16) | 1);
    // The caption.
    zui_inject_mouse(ZUI_MOUSE_LEFT_DOWN, 150, 60);
    ASSERT_TRUE(zui_peek_message(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_NCLBUTTONDOWN));
    EXPECT_EQ(m.wParam, static_cast<WPARAM>(HTCAPTION));
    // A disabled window takes no mouse input; nor does a point over no window.
    zui_enable_window(button, 0);
    zui_inject_mouse(ZUI_MOUSE_LEFT_DOWN, 113 + 5, 82 + 12);
    zui_inject_mouse(ZUI_MOUSE_LEFT_DOWN, 5, 5);
    EXPECT_FALSE(zui_peek_message(&m, nullptr, WM_NCLBUTTONDOWN, WM_MOUSELAST, PM_REMOVE));
    // The capture takes it all.
    zui_set_capture(top);
    zui_inject_mouse(ZUI_MOUSE_MOVE, 5, 5);
    ASSERT_TRUE(zui_peek_message(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.hwnd, top);
    EXPECT_EQ(m.message, static_cast<UINT>(WM_MOUSEMOVE));
    zui_release_capture();
    EXPECT_EQ(zui_get_capture(), nullptr);
}

TEST_F(Win, DisablingTakesTheFocusAndActivationIsTold) {
    HWND a = make(WS_POPUP | WS_VISIBLE);
    HWND b = make(WS_POPUP | WS_VISIBLE);
    HWND ctl = make(WS_CHILD | WS_VISIBLE, b, 1);
    EXPECT_EQ(zui_get_active_window(), b); // shown last
    zui_set_focus(ctl);
    t_watch = {WM_ACTIVATE, WM_SETFOCUS, WM_KILLFOCUS, WM_ENABLE};
    t_seen.clear();
    zui_set_active_window(a);
    // The focus leaves the window deactivated, and the default procedure focuses the window
    // activated.
    EXPECT_EQ(zui_get_focus(), a);
    std::vector<std::pair<HWND, UINT>> order;
    for (const Seen& s : t_seen)
        order.emplace_back(s.hwnd, s.msg);
    EXPECT_EQ(order, (std::vector<std::pair<HWND, UINT>>{{ctl, WM_KILLFOCUS},
                                                        {b, WM_ACTIVATE},
                                                        {a, WM_ACTIVATE},
                                                        {a, WM_SETFOCUS}}));
    ASSERT_EQ(t_seen.size(), 4u);
    EXPECT_EQ(t_seen[1].wp, static_cast<WPARAM>(WA_INACTIVE));
    EXPECT_EQ(t_seen[2].wp, static_cast<WPARAM>(WA_ACTIVE));
    zui_set_focus(ctl);
    EXPECT_EQ(zui_get_active_window(), b);
    EXPECT_FALSE(zui_enable_window(b, 0)); // was enabled
    EXPECT_EQ(zui_get_focus(), nullptr);
    EXPECT_FALSE(zui_is_window_enabled(b));
    EXPECT_EQ(zui_set_focus(ctl), nullptr); // inside a disabled window
    EXPECT_EQ(zui_get_focus(), nullptr);
    EXPECT_TRUE(zui_enable_window(b, 1)); // was disabled
    EXPECT_EQ(messages_of(b).back(), static_cast<UINT>(WM_ENABLE));
}

TEST_F(Win, ShowStatesAndPlacement) {
    HWND h = make(WS_POPUP, nullptr, 0, 10, 20, 200, 100);
    EXPECT_FALSE(zui_is_window_visible(h));
    HWND c = make(WS_CHILD | WS_VISIBLE, h, 1);
    EXPECT_FALSE(zui_is_window_visible(c)); // its parent is hidden
    EXPECT_FALSE(zui_show_window(h, SW_SHOWNA));
    EXPECT_TRUE(zui_is_window_visible(c));
    EXPECT_EQ(zui_get_active_window(), nullptr);
    EXPECT_TRUE(zui_show_window(h, SW_SHOWMAXIMIZED));
    EXPECT_TRUE(zui_is_zoomed(h));
    RECT r;
    zui_get_window_rect(h, &r);
    EXPECT_EQ(r.right - r.left, 1280);
    WINDOWPLACEMENT wp{};
    ASSERT_TRUE(zui_get_window_placement(h, &wp));
    EXPECT_EQ(wp.showCmd, static_cast<UINT>(SW_SHOWMAXIMIZED));
    EXPECT_EQ(wp.rcNormalPosition.left, 10);
    EXPECT_EQ(wp.rcNormalPosition.right, 210);
    zui_show_window(h, SW_RESTORE);
    zui_get_window_rect(h, &r);
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.bottom, 120);
    zui_show_window(h, SW_HIDE);
    EXPECT_FALSE(zui_is_window_visible(h));
    wp.rcNormalPosition = RECT{1, 2, 31, 42};
    wp.showCmd = SW_SHOWNORMAL;
    ASSERT_TRUE(zui_set_window_placement(h, &wp));
    zui_get_window_rect(h, &r);
    EXPECT_EQ((std::vector<int>{r.left, r.top, r.right, r.bottom}),
              (std::vector<int>{1, 2, 31, 42}));
    EXPECT_TRUE(zui_is_window_visible(h));
}

TEST_F(Win, GeometryFollowsTheStyles) {
    HWND top = make(WS_POPUP | WS_CAPTION, nullptr, 0, 100, 50, 300, 200, WS_EX_DLGMODALFRAME);
    RECT r;
    ASSERT_TRUE(zui_get_client_rect(top, &r));
    EXPECT_EQ(r.right, 300 - 6);
    EXPECT_EQ(r.bottom, 200 - 6 - 19);
    RECT want{0, 0, 294, 175};
    zui_adjust_window_rect_ex(&want, WS_POPUP | WS_CAPTION, 0, WS_EX_DLGMODALFRAME);
    EXPECT_EQ(want.right - want.left, 300);
    EXPECT_EQ(want.bottom - want.top, 200);
    HWND child = make(WS_CHILD | WS_BORDER, top, 1, 10, 20, 50, 30);
    POINT p{0, 0};
    zui_client_to_screen(child, &p);
    EXPECT_EQ(p.x, 103 + 10 + 1);
    EXPECT_EQ(p.y, 72 + 20 + 1);
    zui_screen_to_client(top, &p);
    EXPECT_EQ(p.x, 11);
    POINT pts[1] = {{0, 0}};
    zui_map_window_points(child, top, pts, 1);
    EXPECT_EQ(pts[0].y, 21);
    zui_get_window_rect(child, &r);
    EXPECT_EQ(r.left, 113);
    t_watch = {WM_MOVE, WM_SIZE};
    t_seen.clear();
    zui_move_window(child, 0, 0, 80, 40, 1);
    EXPECT_EQ(messages_of(child), (std::vector<UINT>{WM_MOVE, WM_SIZE}));
    EXPECT_EQ(t_seen.back().lp, (38 << 16) | 78);
    zui_set_window_pos(top, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_NE(zui_get_window_long_ptr(top, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
    zui_set_window_pos(top, HWND_NOTOPMOST, 5, 6, 0, 0, SWP_NOSIZE);
    EXPECT_EQ(zui_get_window_long_ptr(top, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
    zui_get_window_rect(top, &r);
    EXPECT_EQ(r.left, 5);
    EXPECT_EQ(r.right, 305);
    EXPECT_EQ(zui_get_system_metrics(SM_CXSCREEN), 1280);
    EXPECT_EQ(zui_get_system_metrics(SM_CYSCREEN), 1024);
    EXPECT_EQ(zui_get_system_metrics(SM_CXICON), 32);
    EXPECT_EQ(zui_get_system_metrics(SM_CYCAPTION), 19);
    // A top-most window lies above the others under a point.
    HWND under = make(WS_POPUP | WS_VISIBLE, nullptr, 0, 0, 0, 100, 100);
    HWND over = make(WS_POPUP | WS_VISIBLE, nullptr, 0, 0, 0, 100, 100);
    zui_set_window_pos(under, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_EQ(zui_window_from_point(POINT{50, 50}), under);
    zui_set_window_pos(under, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_EQ(zui_window_from_point(POINT{50, 50}), over);
}

std::atomic<int> g_ncdestroyed{0};

// No thread_local state here: at the end of a thread its objects may be gone before the windows.
LRESULT CALLBACK_count(HWND h, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_NCDESTROY)
        ++g_ncdestroyed;
    return zui_def_window_proc(h, m, wp, lp);
}

TEST_F(Win, AThreadsWindowsDieWithIt) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = CALLBACK_count;
    wc.hInstance = this_module();
    wc.lpszClassName = w(u"counted");
    ASSERT_NE(zui_register_class_w(&wc), 0);
    HWND left = nullptr;
    g_ncdestroyed = 0;
    std::thread t([&] {
        left = zui_create_window_ex_w(0, w(u"counted"), nullptr, WS_POPUP, 0, 0, 1, 1, nullptr,
                                      nullptr, this_module(), nullptr);
        zui_create_window_ex_w(0, w(u"counted"), nullptr, WS_CHILD, 0, 0, 1, 1, left, nullptr,
                               this_module(), nullptr);
    });
    t.join();
    ASSERT_NE(left, nullptr);
    EXPECT_FALSE(zui_is_window(left));
    EXPECT_EQ(g_ncdestroyed, 2);
    EXPECT_TRUE(zui_unregister_class_w(w(u"counted"), this_module()));
}

} // namespace
