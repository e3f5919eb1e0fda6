// The message handed to the mail client through xdg-email.
#include "platform/mail_client.h"

#include "platform/last_error.h"
#include "platform/path_map.h"
#include "platform/process_spawn.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string_view>
#include <vector>

namespace zplat {

namespace {

constexpr const char* kMailTool = "xdg-email";

std::size_t encoded_length(std::string_view text) {
    std::size_t n = 0;
    for (unsigned char c : text) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '@' || c == '.' || c == '-' ||
                           c == '\\' || c == '/';
        n += c == '\n' ? 6 : plain ? 1 : 3;
    }
    return n;
}

unsigned run_mail_tool(const std::vector<std::string>& argv) {
    SpawnRequest request;
    request.command_line = kMailTool;
    for (std::size_t i = 1; i < argv.size(); ++i)
        request.command_line += " " + quote_command_argument(argv[i]);
    SpawnedProcess process;
    if (!spawn_process(request, process))
        return kMailFailure;
    std::uint32_t code = 1;
    const bool ended = wait_process(process.pidfd, -1, code);
    close_process(process.pidfd);
    return ended && code == 0 ? kMailSuccess : kMailFailure;
}

} // namespace

std::size_t mail_link_length(const MailMessage& message, const std::string& native_attachment) {
    std::size_t n = std::string_view("mailto:?").size();
    const std::pair<std::string_view, const std::string*> fields[] = {
        {"to=", &message.recipient},
        {"subject=", &message.subject},
        {"body=", &message.body},
        {"attach=", &native_attachment}};
    bool first = true;
    for (const auto& [key, value] : fields) {
        if (value->empty())
            continue;
        n += (first ? 0 : 1) + key.size() + encoded_length(*value);
        first = false;
    }
    return n;
}

unsigned send_mail(const MailMessage& message) {
    try {
        std::string native;
        if (!resolve_path(message.attachment, native))
            return kMailFailure;
        // xdg-email links the attachment by its absolute path with links resolved.
        if (char* real = realpath(native.c_str(), nullptr)) {
            native = real;
            std::free(real);
        }
        if (mail_link_length(message, native) + 1 > kMailLinkLimit) {
            set_last_error(kErrorInvalidParameter);
            return kMailTextTooLarge;
        }
        std::vector<std::string> argv{kMailTool, "--utf8"};
        if (!message.recipient.empty())
            argv.insert(argv.end(), {"--to", message.recipient});
        if (!message.subject.empty())
            argv.insert(argv.end(), {"--subject", message.subject});
        if (!message.body.empty())
            argv.insert(argv.end(), {"--body", message.body});
        argv.insert(argv.end(), {"--attach", native});
        return run_mail_tool(argv);
    } catch (const std::bad_alloc&) {
        set_last_error(kErrorNotEnoughMemory);
        return kMailFailure;
    }
}

} // namespace zplat
