// Commands on the workstation: the command line is split by the system's rules and the program
// started directly, never through a shell, so the logic's text cannot become shell syntax.
#include "evalhost/commands.h"

#include "evalhost/message_loop.h"
#include "evalhost/msg_reader.h"
#include "evalhost/session_info.h"
#include "evalhost/terminal_files.h"
#include "evalhost/work_dir.h"

#include "basekit/diag_log.h"
#include "basekit/mazovia.h"
#include "basekit/processes.h"
#include "basekit/winbytes.h"
#include "basekit/heap.h"
#include "catalogue/msgcat.h"
#include "dialogkit/choice_box.h"
#include "phrasebook/messages.h"
#include "platform/environment.h"
#include "platform/last_error.h"
#include "platform/process_spawn.h"
#include "termproto/msg_header.h"

#include <cstring>
#include <strings.h>
#include <string>

namespace {

constexpr const char* kWaitSource = "d/win/fmsystem";
constexpr std::size_t kCommandChars = 1025;
constexpr std::size_t kCommandMax = 1024;
constexpr int kNothingRun = 255;
constexpr int kPollMs = 50;
constexpr uint32_t kStillActive = 259;

void reply_in_place(uint8_t* m, uint16_t size, std::size_t at = 0, int32_t value = 0,
                    bool has_value = false) {
    const MsgHeader in = [&] {
        MsgHeader h;
        std::memcpy(&h, m, sizeof h);
        return h;
    }();
    std::memset(m + 8, 0, size - 8);
    if (has_value)
        std::memcpy(m + at, &value, sizeof value);
    MsgHeader h{in.number, size, FLAG_PROC_RET | FLAG_IS_RET_TYPE, 0};
    std::memcpy(m, &h, sizeof h);
    HostSendReply(m);
}

void serve_call_system(uint8_t* m) {
    const evalhost::MsgReader r(m, 12);
    const std::string line(r.text(8).value_or(""));
    const bool wait = r.u8(10).value_or(0) != 0;
    const bool quiet = r.u8(11).value_or(0) != 0;
    std::string command;
    if (line.size() >= 4 && strncasecmp(line.c_str(), "!Tmp", 4) == 0)
        command = std::string(GetWorkDir()) + line.substr(4);
    else
        command = line;
    // Held in 1026 bytes: at most 1025 whole characters.
    const int32_t keep = ExMazStrLenMaxChars(command.c_str(), kCommandChars, nullptr);
    command.resize(keep > 0 ? static_cast<std::size_t>(keep) : 0);
    const int result = RunCommand(command.c_str(), wait, quiet);
    const int32_t started = result != kNothingRun ? 1 : 0;
    const int32_t value = result != kNothingRun ? result : 0;
    std::memset(m + 8, 0, 8);
    std::memcpy(m + 8, &started, sizeof started);
    std::memcpy(m + 12, &value, sizeof value);
    MsgHeader h{2202, 16, FLAG_PROC_RET | FLAG_IS_RET_TYPE, 0};
    std::memcpy(m, &h, sizeof h);
    HostSendReply(m);
}

} // namespace

int RunCommand(const char* command, bool wait, bool quiet) {
    std::string cmd = command ? command : "";
    if (quiet && cmd.empty())
        return kNothingRun;
    if (cmd.empty()) {
        char* question = ZorvaStringToWindows(GetZorvaText("TA_TXT_CMD_EXEC"));
        const int choice = ChoiceTxt2(0x181, 7, GetZorvaText("TA_HDR_WARNING"),
                                      question ? question : "", 1, GetZorvaText("TA_TXT_YES"),
                                      GetZorvaText("TA_TXT_NO"));
        Afree(question);
        if (choice != 0)
            return kNothingRun;
    }
    int32_t chars = 0;
    ExMazStrLen(cmd.c_str(), &chars);
    if (!cmd.empty() && static_cast<std::size_t>(chars) > kCommandMax) {
        ReportToServer("DIAL_480", 0, 1, "system");
        return kNothingRun;
    }
    if (cmd.empty()) {
        const char* comspec = zplat::environment_value("COMSPEC", 7);
        if (!comspec || !*comspec || std::strlen(comspec) > kCommandMax)
            return kNothingRun;
        cmd = comspec;
    }
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.wShowWindow = 1; // shown normally
    PROCESS_INFORMATION pi{};
    if (!CreateProcessExMaz(nullptr, cmd.c_str(), nullptr, nullptr, 0, 0, nullptr, nullptr, &si,
                            &pi)) {
        ReportToServer("DIAL_471", 1, 1, cmd.c_str());
        return kNothingRun;
    }
    const int pidfd = static_cast<int>(reinterpret_cast<intptr_t>(pi.hProcess));
    if (!wait) {
        zplat::close_process(pidfd);
        return 1;
    }
    uint32_t code = kStillActive;
    for (;;) {
        if (zplat::wait_process(pidfd, kPollMs, code))
            break;
        const uint32_t error = zplat::last_error();
        if (error != zplat::kWaitTimeout) {
            SaveToLogFFrm(0, kWaitSource, __LINE__, "%u %u", 0xFFFFFFFFu, error);
            code = kNothingRun;
            break;
        }
    }
    zplat::close_process(pidfd);
    return static_cast<int>(code & 0xFF);
}

bool RunRequestRouter(uint8_t* m) {
    MsgHeader h;
    std::memcpy(&h, m, sizeof h);
    switch (h.number) {
    case 2202:
        serve_call_system(m);
        return true;
    case 2100:
        reply_in_place(m, 10);
        return true;
    case 2200:
        reply_in_place(m, 12, 8, 1, true);
        return true;
    case 4900:
    case 4902:
    case 4903:
    case 4904:
    case 4908:
        reply_in_place(m, 12, 8, -1, true);
        return true;
    case 4901:
    case 4907:
        reply_in_place(m, 12, 8, 0, true);
        return true;
    default:
        return TerminalFileRouter(m);
    }
}
