// The mailer's run: the command line, the attachment and body checks, the message, the mail
// client's answer as the exit code.
#include "mailer/mailer.h"

#include "basekit/diag_log.h"
#include "basekit/exmaz_winapi.h"
#include "basekit/file_layer.h"
#include "basekit/heap.h"
#include "basekit/mazovia.h"
#include "basekit/text_output.h"
#include "basekit/unicode.h"
#include "filecore/filecore.h"
#include "mailer/mailer_options.h"
#include "phrasebook/messages.h"
#include "phrasebook/zorva_param.h"
#include "platform/mail_client.h"
#include "progentry/prog_entry.h"

#include <cstring>
#include <new>

namespace mailer {

namespace {

constexpr const char* kSource = "ck/mailer";

constexpr unsigned kMbSetForeground = 0x10000;
constexpr unsigned kIconError = 0x10;
constexpr char kTitleKey[] = "TA_TXT_MAILER_TITLE";
constexpr char kUsageKey[] = "TA_TXT_MAILER_USAGE";

// A refusal in the message box (standard error without a display): the key's text with its
// parameter, and the usage after it when the command line was at fault.  Gives -1.
int refuse(const char* key, const char* parameter = "", bool with_usage = false) {
    char* text = key ? AllocZorvaParamTextEx(key, 0, parameter) : nullptr;
    std::string shown = text ? text : "";
    if (text)
        Afree(text);
    if (with_usage) {
        if (!shown.empty())
            shown += "\n\n";
        shown += GetZorvaText(kUsageKey);
    }
    MessageBoxExMaz(nullptr, shown.c_str(), GetZorvaText(kTitleKey),
                    static_cast<int>(kMbSetForeground | kIconError));
    return -1;
}

// An existing, readable file that is no directory; otherwise its refusal (-1).
int check_file(const std::string& path) {
    if (path.empty())
        return refuse("TA_TXT_MAILER_ERR_NO_FILE", "", true);
    if (path.size() >= kAttachmentSize)
        return refuse("TA_TXT_MAILER_ERR_PATH_LENGTH", std::to_string(kAttachmentSize - 1).c_str());
    FileStat st{};
    const bool found = _Stat(path.c_str(), &st) == 0;
    if (found && (st.mode & FILESTAT_DIRECTORY))
        return refuse("TA_TXT_MAILER_ERR_DIRECTORY", path.c_str());
    const int fd = found ? _Open(path.c_str(), 0) : -1;
    if (fd < 0)
        return refuse("TA_TXT_MAILER_ERR_FILE", path.c_str());
    _Close(fd);
    return 0;
}

// The part of a path after its last separator ("\" or, for a native path, "/").
std::string display_name(const std::string& path) {
    const std::size_t sep = path.find_last_of("\\/");
    return sep == std::string::npos ? path : path.substr(sep + 1);
}

// The body file's whole content, through the virtual file calls.
class BodyFile {
  public:
    ~BodyFile() {
        if (handle_ >= 0)
            BClose(handle_);
        if (block_)
            Afree(block_);
    }
    bool read(const std::string& path) {
        handle_ = BOpen(path.c_str(), 0);
        if (handle_ < 0)
            return false;
        const int length = BLseek(handle_, 0, 2);
        if (length < 0 || BLseek(handle_, 0, 0) != 0)
            return false;
        block_ = static_cast<char*>(Amalloc(static_cast<uint32_t>(length) + 1));
        if (!block_)
            return false;
        if (BRead(handle_, block_, static_cast<unsigned>(length)) != length)
            return false;
        block_[length] = '\0';
        BClose(handle_);
        handle_ = -1;
        return true;
    }
    const char* text() const { return block_; }

  private:
    BHandle handle_ = -1;
    char* block_ = nullptr;
};

std::string to_utf8(const std::string& maz) {
    const int32_t n = EX_MAZOVIA_To_UTF8(nullptr, maz.c_str(), static_cast<int32_t>(maz.size()));
    std::string out(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
    if (n > 0)
        out.resize(static_cast<std::size_t>(
            EX_MAZOVIA_To_UTF8(out.data(), maz.c_str(), static_cast<int32_t>(maz.size()))));
    return out;
}

// The message to the mail client; the body file's text is the system's UTF-8 already.
unsigned send(const MailerMessage& m, bool body_is_utf8) {
    zplat::MailMessage mail;
    if (!m.recipients.empty())
        mail.recipient = to_utf8(m.recipients.front().address);
    mail.subject = to_utf8(m.subject);
    mail.body = body_is_utf8 ? m.note_text : to_utf8(m.note_text);
    mail.attachment = to_utf8(m.file.path_name);
    return zplat::send_mail(mail);
}

int exit_code(unsigned result) {
    switch (result) {
    case zplat::kMailSuccess:
    case zplat::kMailUserAbort:
        return 0;
    case zplat::kMailTextTooLarge:
        SaveToLogFFrm(0, kSource, __LINE__, "message too large for the mail client");
        return refuse("TA_TXT_MAILER_ERR_TOO_LARGE");
    default:
        refuse("TA_TXT_MAILER_ERR_MAIL_CLIENT", std::to_string(result).c_str());
        return static_cast<int>(result);
    }
}

bool blank(const char* line) {
    if (!line)
        return true;
    while (*line == ' ' || *line == '\t')
        ++line;
    return *line == '\0';
}

int run(const char* command_line) {
    MailerOptions options;
    const int form = ParseMailerOptions(command_line, options);
    if (form < 0)
        return blank(command_line) ? refuse(nullptr, "", true)
                                   : refuse("TA_TXT_MAILER_ERR_CMD_LINE", "", true);
    MailerMessage message;
    bool body_is_utf8 = false;
    BodyFile body_file;
    if (form == 1) {
        const std::string path = SingleFilePath(command_line);
        if (check_file(path) != 0)
            return -1;
        message.file.path_name = path;
        message.file.file_name = display_name(path);
        message.subject = SingleFileSubject(message.file.file_name);
    } else {
        if (check_file(options.attachment) != 0)
            return -1;
        message.file.path_name = options.attachment;
        message.file.file_name = display_name(options.attachment);
        if (options.has_body) {
            message.note_text = options.body;
        } else {
            if (!options.has_body_file)
                return refuse("TA_TXT_MAILER_ERR_NO_BODY", "", true);
            if (!body_file.read(options.body_file))
                return refuse("TA_TXT_MAILER_ERR_BODY_FILE", options.body_file.c_str());
            message.note_text = body_file.text();
            body_is_utf8 = true;
        }
        message.recipients.push_back({1, options.recipient, options.recipient});
        message.subject = options.subject;
    }
    return exit_code(send(message, body_is_utf8));
}

} // namespace

std::string SingleFileSubject(const std::string& display_name) {
    std::string subject = std::string(kSubjectPrefix) + display_name;
    if (subject.size() < kSubjectSize)
        return subject;
    const int32_t fit = ExMazStrLenMaxBytes(subject.c_str(), kSubjectSize - 1, nullptr);
    subject.resize(fit > 0 ? static_cast<std::size_t>(fit) : 0);
    return subject;
}

void PrintMailerUsage() { winfprintf(stdout, "%s\n", GetZorvaText(kUsageKey)); }

int MailerMain(const char* command_line) {
    try {
        return run(command_line);
    } catch (const std::bad_alloc&) {
        SaveToLogFFrm(0, kSource, __LINE__, "no memory");
        return -1;
    }
}

} // namespace mailer
