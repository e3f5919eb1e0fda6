// The logic's dialog requests as outside input: the string tables of the choice and progress
// windows read within the message, the list requests, and the message box of a style that
// shows nothing (the dialogs themselves would wait for a person).
#include "evalhost/dialog_requests.h"

#include "termproto/msg_header.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < sizeof(MsgHeader))
        return 0;
    std::vector<uint8_t> m(MSG_BUFFER_SIZE, 0);
    std::memcpy(m.data(), data, size < m.size() ? size : m.size());
    volatile std::size_t n = 0;
    n = n + ReadTextTable(m.data(), 30, 18).size() + ReadTextTable(m.data(), 30, 22).size() +
        ReadTextTable(m.data(), 51, 36).size() + ReadTextTable(m.data(), 51, 40).size();
    MsgHeader h;
    std::memcpy(&h, m.data(), sizeof h);
    static const uint16_t numbers[] = {1104, 1105, 1106, 1112};
    h.number = numbers[h.number % 4];
    std::memcpy(m.data(), &h, sizeof h);
    if (h.number == 1112 && size >= 12)
        m[8] = static_cast<uint8_t>(6 + m[8] % 10); // no buttons: nothing is shown
    ServeDialogRequest(m.data());
    return 0;
}
