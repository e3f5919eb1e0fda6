// The host's tables and waits, run in the test process.
#include "evalhost/host_main.h"

#include "basekit/unicode.h"
#include "phrasebook/messages.h"
#include "platform/message_box.h"
#include "platform/named_block.h"
#include "platform/named_event.h"
#include "platform/ui/window.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace {

struct Box {
    std::string text, caption;
    unsigned type;
};

// Records every box shown while it lives.
class BoxRecorder {
  public:
    BoxRecorder() {
        zplat::set_message_box_hook(
            [](const zplat::MessageBoxRequest& b, void* self) {
                static_cast<BoxRecorder*>(self)->boxes.push_back(
                    {b.text ? b.text : "", b.caption ? b.caption : "", b.type});
                return zplat::kIdOk;
            },
            this);
    }
    ~BoxRecorder() { zplat::set_message_box_hook(nullptr, nullptr); }
    std::vector<Box> boxes;
};

// A phrasebook text as the box shows it (UTF-8).
std::string utf8_text(const char* acr) {
    const char* maz = GetZorvaText(acr);
    std::string out(std::strlen(maz) * 3 + 1, '\0');
    out.resize(static_cast<std::size_t>(
        EX_MAZOVIA_To_UTF8(out.data(), maz, static_cast<int32_t>(std::strlen(maz)))));
    return out;
}

TEST(HostErrorTables, LinkStatusNumbersAndBoxes) {
    struct Row {
        int32_t status;
        uint16_t number;
        const char* text; // nullptr: no box
    };
    const Row rows[] = {
        {0, 0, nullptr},
        {1, 722, nullptr},
        {2, 729, "TA_EVALHOST_INTERNAL_ERR"},
        {9, 729, "TA_EVALHOST_INTERNAL_ERR"},
        {4, 732, "EVALHOST_732"},
        {15, 745, "EVALHOST_745"},
        {25, 730, "EVALHOST_WIN_AS_730"},
        {30, 737, "TA_EVALHOST_BAD_MSG_LEVEL"},
        {33, 746, "EVALHOST_746"},
        {38, 730, "EVALHOST_UNX_730"},
        {43, 745, "EVALHOST_745_2"},
        {46, 730, "EVALHOST_WIN_730"},
        {47, 729, "TA_EVALHOST_INTERNAL_ERR"},
        {-5, 729, "TA_EVALHOST_INTERNAL_ERR"},
    };
    HostLink link{};
    for (const Row& r : rows) {
        BoxRecorder rec;
        link.message_level = 0;
        EXPECT_EQ(HostLinkError(r.status, &link), r.number) << r.status;
        if (!r.text) {
            EXPECT_TRUE(rec.boxes.empty()) << r.status;
            continue;
        }
        ASSERT_EQ(rec.boxes.size(), 1u) << r.status;
        EXPECT_EQ(rec.boxes[0].text, utf8_text(r.text));
        EXPECT_EQ(rec.boxes[0].caption, utf8_text("TA_EVALHOST_ERR"));
        EXPECT_EQ(rec.boxes[0].type, 16u);
        // Levels 1 and 2 and no link: the number alone.
        for (int level : {1, 2}) {
            link.message_level = level;
            EXPECT_EQ(HostLinkError(r.status, &link), r.number);
        }
        EXPECT_EQ(HostLinkError(r.status, nullptr), r.number);
        EXPECT_EQ(rec.boxes.size(), 1u);
    }
    // The lost connection: a box with the empty text.
    BoxRecorder rec;
    link.message_level = 0;
    EXPECT_EQ(HostLinkError(32, &link), 731);
    ASSERT_EQ(rec.boxes.size(), 1u);
    EXPECT_EQ(rec.boxes[0].text, "");
}

TEST(HostErrorTables, BlobFolderTextComesFromTheBlock) {
    BoxRecorder rec;
    HostLink link{};
    EXPECT_EQ(HostLinkError(44, &link), 729); // no block
    uint8_t block[HOST_BLOCK_SIZE] = {};
    std::memset(block + HB_OPEN_BLOB_FOLDER, 'x', HB_OPEN_PATH_SIZE); // no NUL in the field
    const int32_t none = 1;
    std::memcpy(block + HB_OPEN_NO_BLOB_FOLDER, &none, 4);
    link.view = block;
    EXPECT_EQ(HostLinkError(44, &link), 729);
    ASSERT_EQ(rec.boxes.size(), 2u);
    EXPECT_EQ(rec.boxes[0].text, utf8_text("TA_EVALHOST_BLOB_CACHE_PATH_ERR"));
    // The folder is the parameter of the context text (which shortens a long one).
    EXPECT_NE(rec.boxes[1].text.find(std::string(40, 'x')), std::string::npos) << rec.boxes[1].text;
    EXPECT_NE(rec.boxes[1].text.find(utf8_text("TA_EVALHOST_BLOB_CACHE_PATH_ERR_WITH_PATH")),
              std::string::npos);
}

TEST(HostErrorTables, SessionFailureKinds) {
    HostTheLink()->message_level = 0;
    struct Row {
        int32_t kind;
        int32_t number;
        const char* text;
    };
    const Row rows[] = {
        {4, 736, "EVALHOST_736"},
        {8, 723, "TA_EVALHOST_SYSTEM_END"},
        {15, 731, "TA_TXT_NETLAYER_ERROR_GENERAL"},
        {23, 759, "EVALHOST_759"},
        {24, 731, "TA_TXT_LNCOM_ERROR_COMM"},
        {26, 763, "TA_TXT_LNCOM_ERROR_LOCKED"},
    };
    for (const Row& r : rows) {
        BoxRecorder rec;
        EXPECT_EQ(SetSessionErrorCode(r.kind), r.number);
        ASSERT_EQ(rec.boxes.size(), 1u) << r.kind;
        EXPECT_EQ(rec.boxes[0].text, utf8_text(r.text));
        EXPECT_EQ(rec.boxes[0].caption, utf8_text("A_TXT_ERROR") + " " + std::to_string(r.number));
        EXPECT_EQ(rec.boxes[0].type, (r.kind == 26 ? 64u : 16u) | 0x1000u);
    }
    BoxRecorder rec;
    // A launcher's own text replaces the default of kinds 24 and 26 only.
    EXPECT_EQ(SetSessionError(24, "launcher says no"), 731);
    EXPECT_EQ(SetSessionError(4, "ignored"), 736);
    EXPECT_EQ(SetSessionErrorCode(3), 729);
    for (int32_t kind : {0, 1, 2, 9, 25, 99})
        EXPECT_EQ(SetSessionErrorCode(kind), 0) << kind;
    ASSERT_EQ(rec.boxes.size(), 3u);
    EXPECT_EQ(rec.boxes[0].text, "launcher says no");
    EXPECT_EQ(rec.boxes[1].text, utf8_text("EVALHOST_736"));
    EXPECT_EQ(rec.boxes[2].caption, utf8_text("A_TXT_WARNING"));
    // Levels 1 and 2: no box, the same number.
    for (int level : {1, 2}) {
        HostTheLink()->message_level = level;
        EXPECT_EQ(SetSessionErrorCode(24), 731);
    }
    EXPECT_EQ(rec.boxes.size(), 3u);
    HostTheLink()->message_level = 0;
}

TEST(HostCommandLine, FortyLowerCaseDigits) {
    HostLink link{};
    ASSERT_EQ(ParseHostArgs(&link, "0000abcd12345678deadbeef00c0ffee00000002"), HLS_OK);
    EXPECT_EQ(link.peer_pid, 0xabcdu);
    EXPECT_EQ(link.mapping_id, 0x12345678u);
    EXPECT_EQ(link.reply_id, 0xdeadbeefu);
    EXPECT_EQ(link.request_id, 0x00c0ffeeu);
    EXPECT_EQ(link.message_level, 2);
    const char* const bads[] = {"0000abcd12345678deadbeef00c0ffee0000000",
                                "0000abcd12345678deadbeef00c0ffee000000020",
                                "0000ABCD12345678deadbeef00c0ffee00000002",
                                "0000abcd12345678deadbeef00c0ffee0000000g",
                                "",
                                nullptr};
    for (const char* bad : bads)
        EXPECT_EQ(ParseHostArgs(&link, bad), HLS_BAD_COMMAND_LINE) << (bad ? bad : "null");
    uint32_t word = 0;
    EXPECT_EQ(ParseHexWord("0000001f", &word), HLS_OK);
    EXPECT_EQ(word, 0x1fu);
    EXPECT_EQ(ParseHexWord("0000001F", &word), HLS_BAD_COMMAND_LINE);
    EXPECT_EQ(ParseHexWord("000001", &word), HLS_BAD_COMMAND_LINE);
}

// The wait pumps window input and drops a thread message WM_USER without a window: a
// window's message is dispatched (and sets the request), the WM_USER before it is gone.
zplat::NamedEvent* g_request = nullptr;
std::vector<UINT> g_seen;
LRESULT record_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_USER + 1) {
        g_seen.push_back(msg);
        EXPECT_TRUE(g_request->set());
    }
    return zui_def_window_proc(hwnd, msg, wp, lp);
}

TEST(HostWait, DropsWindowlessUserMessageAndDispatchesTheRest) {
    auto block = zplat::NamedBlock::create("evalhost 0000a001", HOST_BLOCK_SIZE);
    auto reply = zplat::NamedEvent::create("evalhost 0000a002", false, false);
    auto request = zplat::NamedEvent::create("evalhost 0000a003", false, false);
    ASSERT_TRUE(block && reply && request);
    char argument[48];
    std::snprintf(argument, sizeof argument, "%.8x0000a0010000a0020000a00300000001",
                  static_cast<unsigned>(getpid()));
    HostLink link{};
    ASSERT_EQ(HostLinkAttach(&link, argument), HLS_OK);
    EXPECT_EQ(link.message_level, 1);
    EXPECT_EQ(link.thread_id, static_cast<uint32_t>(syscall(SYS_gettid)));

    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = record_proc;
    wc.lpszClassName = "HostWaitProbe";
    ASSERT_NE(zui_register_class_a(&wc), 0);
    HWND window = zui_create_window_ex_a(0, "HostWaitProbe", "", 0, 0, 0, 10, 10, nullptr, nullptr,
                                         nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    g_request = static_cast<zplat::NamedEvent*>(link.request_event);
    ASSERT_TRUE(zui_post_thread_message(link.thread_id, WM_USER, 0, 0));
    ASSERT_TRUE(zui_post_message(window, WM_USER + 1, 0, 0));
    EXPECT_EQ(HostWaitRequest(&link), HLS_OK);
    EXPECT_EQ(g_seen, std::vector<UINT>{WM_USER + 1});
    MSG msg;
    EXPECT_FALSE(zui_peek_message(&msg, nullptr, 0, 0, PM_REMOVE));

    // The caller's end ends the wait: here a link whose caller is a process that has ended.
    HostLinkClose(&link);
    EXPECT_EQ(link.thread_id, 0u);
    EXPECT_EQ(link.view, nullptr);
    zui_destroy_window(window);
}

} // namespace
