// The list requests: 1104 announces a list of N items, 1105 adds the next one, 1106 would show
// it (nothing is shown; the answer is always 0).  Items beyond the announced count are dropped.
#include "evalhost/dialog_requests.h"

#include "evalhost/message_loop.h"
#include "evalhost/msg_reader.h"

#include "basekit/diag_log.h"
#include "catalogue/msgcat.h"
#include "termproto/msg_header.h"

#include <cstring>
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

} // namespace

std::size_t HostListItemCount() { return g_items.size(); }
const HostListItem* HostListItemAt(std::size_t index) {
    return index < g_items.size() ? &g_items[index] : nullptr;
}

bool ServeDialogRequest(uint8_t* m) {
    MsgHeader h;
    std::memcpy(&h, m, sizeof h);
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
