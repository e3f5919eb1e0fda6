// The logic's dialog requests.  The list requests: 1104 announces a list of N items, 1105 adds
// the next one, 1106 would show it (nothing is shown; the answer is always 0).  Items beyond the
// announced count are dropped.  The dialogs answer in the received buffer where their reply is
// as small as the request.
#include "evalhost/dialog_requests.h"

#include "evalhost/message_loop.h"
#include "evalhost/msg_reader.h"

#include "basekit/diag_log.h"
#include "basekit/heap.h"
#include "catalogue/msgcat.h"
#include "dialogkit/choice_box.h"
#include "dialogkit/login.h"
#include "dialogkit/message_window.h"
#include "phrasebook/messages.h"
#include "termproto/msg_header.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char* kSource = "t/evalhost/proc_msg";
constexpr uint16_t kListItemReturn = 1109;
constexpr int32_t kMaxItems = 1 << 20;

std::vector<HostListItem> g_items;
std::size_t g_announced = 0;

void free_items() {
    std::vector<HostListItem>().swap(g_items);
    g_announced = 0;
}

void serve_init(uint8_t* m) {
    free_items();
    const evalhost::MsgReader r(m, 12);
    const int32_t count = r.i32(8).value_or(0);
    if (count <= 0 || count > kMaxItems)
        return;
    try {
        g_items.reserve(static_cast<std::size_t>(count));
        g_announced = static_cast<std::size_t>(count);
    } catch (...) {
        // No memory for the list: it stays empty and every item is dropped.
        free_items();
    }
}

void serve_add(uint8_t* m) {
    const evalhost::MsgReader r(m, 21);
    if (g_items.size() >= g_announced) {
        SaveToLogFFrm(0, kSource, __LINE__, "list item beyond the %d announced dropped",
                      static_cast<int>(g_announced));
        return;
    }
    try {
        g_items.push_back({r.u32(8).value_or(0), r.i32(12).value_or(0), r.u8(20).value_or(0),
                           std::string(r.text(16).value_or("")),
                           std::string(r.text(18).value_or(""))});
    } catch (...) {
        SaveToLogFFrm(0, kSource, __LINE__, "no memory for a list item");
    }
}

void serve_show(uint8_t* m) {
    const int32_t zero = 0;
    std::memcpy(m + 8, &zero, sizeof zero);
    MsgHeader h{kListItemReturn, 12, FLAG_PROC_RET, 0};
    std::memcpy(m, &h, sizeof h);
    MsgInit_LISTITEMRET_TYPE(m);
    MsgCheck_LISTITEMRET_TYPE(m, 0);
    HostSendReply(m);
}

// The texts of a table of strings (offset and count at `at`), as the dialog calls take them.
struct TextList {
    std::vector<std::string> texts;
    std::vector<const char*> pointers; // NULL-ended
    void read(const uint8_t* m, std::size_t fixed, std::size_t at) {
        texts = ReadTextTable(m, fixed, at);
        for (const std::string& t : texts)
            pointers.push_back(t.c_str());
        pointers.push_back(nullptr);
    }
    // The texts as a dialog's text: all lines with DIALOGKIT_LINE_ARRAY, else the first alone.
    const void* as_text(uint32_t flags) const {
        if (texts.empty())
            return nullptr;
        if (flags & DIALOGKIT_LINE_ARRAY)
            return pointers.data();
        return texts[0].c_str();
    }
};

void reply_in_place(uint8_t* m, uint16_t number, uint16_t size, int32_t value) {
    std::memcpy(m + 8, &value, sizeof value);
    MsgHeader h{number, size, FLAG_PROC_RET, 0};
    std::memcpy(m, &h, sizeof h);
}

// 1100: a choice window; the reply 1101 holds the choice.
void serve_window(uint8_t* m) {
    constexpr std::size_t kFixed = 30;
    const evalhost::MsgReader r(m, kFixed);
    const uint32_t flags = r.u32(8).value_or(0) | r.u8(28).value_or(0);
    const uint16_t word = r.u16(12).value_or(0);
    const int kind = r.u16(14).value_or(0);
    const int default_index = r.u8(16).value_or(0);
    const std::string title(r.text(26).value_or(""));
    const uint8_t fixed_font = r.u8(29).value_or(0);
    TextList buttons, texts;
    buttons.read(m, kFixed, 18);
    texts.read(m, kFixed, 22);
    const int choice = ChoiceTxtGUIEx(reinterpret_cast<void*>(uintptr_t(word)), int(flags), kind,
                                      title.c_str(), texts.as_text(flags), default_index,
                                      int(buttons.texts.size()), buttons.pointers.data(), nullptr,
                                      0, fixed_font);
    reply_in_place(m, 1101, 12, choice);
    MsgInit_WINDOW_CLOSED_TYPE(m);
    MsgCheck_WINDOW_CLOSED_TYPE(m, 0);
    HostSendReply(m);
}

// 1102: the progress window, made or updated; the reply holds its pending choice.
void serve_progress(uint8_t* m) {
    constexpr std::size_t kFixed = 51;
    const evalhost::MsgReader r(m, kFixed);
    const uint32_t flags = r.u32(8).value_or(0) | r.u8(46).value_or(0);
    const int kind = r.i32(12).value_or(0);
    const int percent = int(r.u32(16).value_or(0));
    const int x = r.i32(20).value_or(-1), y = r.i32(24).value_or(-1);
    const int width = r.i32(28).value_or(-1), height = r.i32(32).value_or(-1);
    const std::string title(r.text(44).value_or(""));
    const uint8_t digits = r.u8(47).value_or(0), focused = r.u8(48).value_or(0),
                  esc = r.u8(49).value_or(0);
    const bool no_text = r.u8(50).value_or(0) != 0;
    TextList buttons, texts;
    buttons.read(m, kFixed, 36);
    texts.read(m, kFixed, 40);
    MsgButtons record{&digits, &focused, &esc, {}};
    for (std::size_t i = 0; i < 5 && i < buttons.texts.size(); ++i)
        record.labels[i] = buttons.texts[i].c_str();
    const int result = MsgGUI(int(flags), kind, title.c_str(),
                              no_text ? nullptr : texts.as_text(flags), percent, nullptr, 0, x, y,
                              width, height, buttons.texts.empty() ? nullptr : &record);
    reply_in_place(m, 1102, 12, result);
    MsgInit_DISPLAY_PROGRESS_RET_TYPE(m);
    MsgCheck_DISPLAY_PROGRESS_RET_TYPE(m, 0);
    HostSendReply(m);
}

// 1103: the progress window closed; its last place in the request's own layout.
void serve_close_progress(uint8_t* m) {
    const evalhost::MsgReader r(m, 28);
    const uint8_t forget = r.u8(24).value_or(0);
    int x = -1, y = -1, width = -1, height = -1;
    MsgClearGUI(&x, &y, &width, &height, forget);
    const int32_t values[4] = {x, y, width, height};
    std::memcpy(m + 8, values, sizeof values);
    MsgHeader h{1103, 28, FLAG_PROC_RET, 0};
    std::memcpy(m, &h, sizeof h);
    MsgInit_CLOSE_PROGRESS_TYPE(m);
    MsgCheck_CLOSE_PROGRESS_TYPE(m, 0);
    HostSendReply(m);
}

// 1112: a message box; the reply holds its result.
void serve_message_box(uint8_t* m) {
    const evalhost::MsgReader r(m, 16);
    const uint32_t style = r.u32(8).value_or(0);
    const std::string text(r.text(12).value_or(""));
    const std::string title(r.text(14).value_or(""));
    const int result = HostMessageBox(nullptr, text.c_str(), title.c_str(), style);
    reply_in_place(m, 1112, 12, result);
    MsgInit_MESSABOXLOK_RET_TYPE(m);
    MsgCheck_MESSABOXLOK_RET_TYPE(m, 0);
    HostSendReply(m);
}

// 3501: the password change; the three passwords go back in the Windows code page.
void serve_new_password(uint8_t* m) {
    const evalhost::MsgReader r(m, 10);
    const std::string check(r.text(8).value_or(""));
    char buffer[63] = {};
    const int result = NewPassWindowDlg(buffer, 0);
    buffer[20] = buffer[41] = buffer[62] = 0;
    void* reply = MsgBuild_NEWPASS_DLG_RET_TYPE(1536, buffer, buffer + 21, buffer + 42,
                                                check.c_str(), result == 1 ? 1 : 0);
    volatile char* wipe = buffer;
    for (std::size_t i = 0; i < sizeof buffer; ++i)
        wipe[i] = 0;
    if (!reply) {
        SaveToLogFFrm(0, kSource, __LINE__, "no reply to the password change");
        return;
    }
    HostSendReply(reply);
    std::memset(reply, 0, MSG_BUFFER_SIZE);
    Afree(reply);
}

} // namespace

std::vector<std::string> ReadTextTable(const uint8_t* m, std::size_t fixed, std::size_t at) {
    const evalhost::MsgReader r(m, fixed);
    std::vector<std::string> texts;
    const uint16_t offset = r.u16(at).value_or(0);
    const uint16_t count = r.u16(at + 2).value_or(0);
    for (uint16_t i = 0; i < count; ++i) {
        const auto t = r.text(fixed + offset + 2u * i);
        if (!t) {
            SaveToLogFFrm(0, kSource, __LINE__, "text %u of %u outside the message", i, count);
            break;
        }
        texts.emplace_back(*t);
    }
    return texts;
}

int HostMessageBox(void*, const char* text, const char* title, uint32_t style) {
    struct Set {
        std::vector<const char*> acronyms;
        std::vector<int> results; // by choice; a choice beyond them as it came
        int other;                // the result of any other choice (-1: as it came)
    };
    static const Set sets[] = {
        {{"TA_TXT_OK"}, {1}, 1},
        {{"TA_TXT_OK", "TA_TXT_CANCEL"}, {1}, 2},
        {{"TA_MB_TXT_ABORT", "TA_MB_TXT_RETRY", "TA_MB_TXT_IGNORE"}, {3, 4, 5}, -1},
        {{"TA_TXT_YES", "TA_TXT_NO", "TA_TXT_CANCEL"}, {6, 7, 2}, -1},
        {{"TA_TXT_YES", "TA_TXT_NO"}, {6}, 7},
        {{"TA_MB_TXT_RETRY", "TA_TXT_CANCEL"}, {4}, 2},
    };
    const int default_index = (style & 0x200) ? 2 : (style & 0x100) ? 1 : 0;
    const uint32_t set = style & 0xF;
    if (set >= 6)
        return default_index;
    const int kind = (style & 0x10) ? 9 : (style & 0x20) ? 7 : 22;
    const Set& s = sets[set];
    std::vector<const char*> labels;
    for (const char* a : s.acronyms)
        labels.push_back(GetZorvaText(a));
    const int count = int(labels.size());
    const int choice = ChoiceTxtGUI(nullptr, 127 + count, kind, title, text, default_index, count,
                                    labels.data(), nullptr, (style & 0x2000) ? 1 : 0);
    if (choice >= 0 && std::size_t(choice) < s.results.size())
        return s.results[std::size_t(choice)];
    return s.other >= 0 ? s.other : choice;
}

std::size_t HostListItemCount() { return g_items.size(); }
const HostListItem* HostListItemAt(std::size_t index) {
    return index < g_items.size() ? &g_items[index] : nullptr;
}

bool ServeDialogRequest(uint8_t* m) {
    MsgHeader h;
    std::memcpy(&h, m, sizeof h);
    switch (h.number) {
    case 1100:
        serve_window(m);
        return true;
    case 1102:
        serve_progress(m);
        return true;
    case 1103:
        serve_close_progress(m);
        return true;
    case 1112:
        serve_message_box(m);
        return true;
    case 3501:
        serve_new_password(m);
        return true;
    default:
        break;
    }
    if (h.number < 1104 || h.number > 1106)
        return false;
    HostSetListFreeFunc(free_items);
    MsgTransToTerminalCodePage(m);
    if (h.number == 1104)
        serve_init(m);
    else if (h.number == 1105)
        serve_add(m);
    else
        serve_show(m);
    return true;
}
