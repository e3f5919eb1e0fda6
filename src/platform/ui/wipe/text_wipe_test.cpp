// Typed text may be a password: the window layer must clear every copy of a text it gives back
// to the heap.  This test binary replaces the global operator new and delete (the layer's strings
// allocate through them) and looks into every freed block for the typed secret.  It is a binary
// of its own, since the replacement holds for everything in the process.
#include "platform/ui/dialog.h"
#include "platform/ui/window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <new>
#include <string>

namespace {

std::atomic<bool> g_watching{false};
std::atomic<int> g_found_wide{0}, g_found_narrow{0};

// The first eight characters of the secret, in UTF-16 and in 8-bit text.  Every copy of the
// text the layer makes while it is typed holds them once the eighth character is in.
constexpr char kSecret[] = "Wx7#Qp2!zL9$mK4&";
constexpr std::size_t kProbe = 8;

bool holds(const unsigned char* p, std::size_t n, const unsigned char* probe, std::size_t m) {
    for (std::size_t i = 0; i + m <= n; ++i)
        if (p[i] == probe[0] && std::memcmp(p + i, probe, m) == 0)
            return true;
    return false;
}

void look_into(void* block) {
    if (!block || !g_watching.load(std::memory_order_relaxed))
        return;
    unsigned char wide[kProbe * 2];
    for (std::size_t i = 0; i < kProbe; ++i) {
        wide[2 * i] = static_cast<unsigned char>(kSecret[i]);
        wide[2 * i + 1] = 0;
    }
    const auto* p = static_cast<const unsigned char*>(block);
    const std::size_t n = malloc_usable_size(block);
    if (holds(p, n, wide, sizeof wide))
        g_found_wide.fetch_add(1);
    if (holds(p, n, reinterpret_cast<const unsigned char*>(kSecret), kProbe))
        g_found_narrow.fetch_add(1);
}

void* take(std::size_t n) {
    void* p = std::malloc(n ? n : 1);
    if (!p)
        throw std::bad_alloc();
    return p;
}

} // namespace

void* operator new(std::size_t n) { return take(n); }
void* operator new[](std::size_t n) { return take(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return std::malloc(n ? n : 1); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    return std::malloc(n ? n : 1);
}
void operator delete(void* p) noexcept {
    look_into(p);
    std::free(p);
}
void operator delete[](void* p) noexcept {
    look_into(p);
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    look_into(p);
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    look_into(p);
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    look_into(p);
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    look_into(p);
    std::free(p);
}

namespace {

const WCHAR* w(const char16_t* s) { return reinterpret_cast<const WCHAR*>(s); }

TEST(TextWipe, NoFreedBlockHoldsAPasswordTypedIntoAnEdit) {
    // The probe itself must find what it looks for, or the test proves nothing.
    {
        g_watching = true;
        auto* plain = new std::u16string(u"Wx7#Qp2!zL9$mK4&, a copy nobody wipes");
        delete plain;
        g_watching = false;
        ASSERT_EQ(g_found_wide.exchange(0), 1);
    }

    HWND edit = zui_create_window_ex_w(0, w(u"EDIT"), nullptr, WS_POPUP | WS_VISIBLE | ES_PASSWORD,
                                       0, 0, 100, 12, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(edit, nullptr);
    zui_set_focus(edit);
    g_watching = true;
    for (const char* c = kSecret; *c; ++c)
        zui_send_message_w(edit, WM_CHAR, static_cast<WPARAM>(*c), 0);
    // Every way the text is read back, in both forms, and painted.
    char narrow[64] = {};
    WCHAR wide[64] = {};
    EXPECT_EQ(zui_get_window_text_a(edit, narrow, sizeof narrow), 16);
    EXPECT_EQ(zui_get_window_text_w(edit, wide, 64), 16);
    EXPECT_EQ(zui_send_message_a(edit, WM_GETTEXT, sizeof narrow, reinterpret_cast<LPARAM>(narrow)),
              16);
    zui_invalidate_rect(edit, nullptr, 1);
    zui_update_window(edit);
    // Set again through the 8-bit forms, replaced, and the window destroyed.
    EXPECT_TRUE(zui_set_window_text_a(edit, narrow));
    zui_send_message_a(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(narrow));
    zui_set_window_text_w(edit, w(u"x"));
    zui_set_window_text_a(edit, narrow);
    zui_destroy_window(edit);
    g_watching = false;

    EXPECT_EQ(std::string(narrow), kSecret);
    EXPECT_EQ(g_found_wide.load(), 0) << "freed blocks held the typed text (UTF-16)";
    EXPECT_EQ(g_found_narrow.load(), 0) << "freed blocks held the typed text (8-bit)";
}

} // namespace
