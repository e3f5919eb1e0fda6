// Reading the report job file and the password block.
#include "rptviewer/job_file.h"

#include "platform/file_ops.h"
#include "platform/file_share.h"
#include "platform/named_block.h"
#include "rptviewer/viewer_text.h"

#include <cstring>

namespace rptviewer {
namespace {

constexpr uint32_t kLeadTextMax = 260;
constexpr uint32_t kRecordTextMax = 2048;
constexpr std::size_t kMaxJobFile = 64u << 20; // far above any job: a bound for a foreign file

class Cursor {
  public:
    explicit Cursor(std::string_view data) : data_(data) {}

    bool u32(uint32_t& out) {
        if (data_.size() - pos_ < 4)
            return false;
        const auto* p = reinterpret_cast<const unsigned char*>(data_.data() + pos_);
        out = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
        pos_ += 4;
        return true;
    }

    // A byte text: taken to its first zero byte.
    bool bytes(uint32_t max, std::string& out) {
        uint32_t n = 0;
        if (!u32(n) || n < 1 || n > max || data_.size() - pos_ < n || data_[pos_ + n - 1] != '\0')
            return false;
        std::string_view t = data_.substr(pos_, n);
        out.assign(t.substr(0, t.find('\0')));
        pos_ += n;
        return true;
    }

    // A wide text: taken to its first zero unit.
    bool wide(uint32_t max, std::u16string& out) {
        uint32_t n = 0;
        if (!u32(n) || n < 1 || n > max || (data_.size() - pos_) / 2 < n)
            return false;
        const auto* p = reinterpret_cast<const unsigned char*>(data_.data() + pos_);
        if (p[2 * (n - 1)] != 0 || p[2 * (n - 1) + 1] != 0)
            return false;
        out.clear();
        for (uint32_t i = 0; i < n; ++i) {
            char16_t u = static_cast<char16_t>(p[2 * i] | (p[2 * i + 1] << 8));
            if (u == 0)
                break;
            out += u;
        }
        pos_ += 2 * static_cast<std::size_t>(n);
        return true;
    }

    bool sized_word(uint32_t& out) {
        uint32_t size = 0;
        return u32(size) && size == 4 && u32(out);
    }

  private:
    std::string_view data_;
    std::size_t pos_ = 0;
};

std::unique_ptr<ParameterAssignment> value_assignment(uint32_t type, std::string name,
                                                      std::u16string value) {
    return std::make_unique<ValueAssignment>(static_cast<AssignmentKind>(type), std::move(name),
                                             std::move(value));
}

// Reads the records; true when the end record came.  Every record is taken whole or not at all.
bool read_records(ReportViewerApp& app, Cursor& in) {
    while (true) {
        uint32_t type = 0;
        if (!in.u32(type))
            return false;
        if (type == 100)
            return true;
        if (type >= 101 && type <= 104) {
            std::string name;
            std::u16string value;
            if (!in.bytes(kRecordTextMax, name) || !in.wide(kRecordTextMax, value))
                return false;
            app.ParameterEntries.Append(value_assignment(type, std::move(name), std::move(value)));
        } else if (type >= 105 && type <= 108) {
            std::string name;
            std::u16string start, end;
            uint32_t bound = 0;
            if (!in.bytes(kRecordTextMax, name) || !in.wide(kRecordTextMax, start) ||
                !in.wide(kRecordTextMax, end) || !in.u32(bound))
                return false;
            app.ParameterEntries.Append(std::make_unique<RangeAssignment>(
                static_cast<AssignmentKind>(type), std::move(name), std::move(start),
                std::move(end), bound));
        } else if (type == 109) {
            std::string name;
            if (!in.bytes(kRecordTextMax, name))
                return false;
            TakePasswordFromMapping(app, name);
        } else if (type == 110) {
            std::string password;
            if (!in.bytes(kRecordTextMax, password))
                return false;
            app.ReportPassword = std::move(password);
        } else if (type == 111) {
            std::u16string title;
            if (!in.wide(kRecordTextMax, title))
                return false;
            app.WindowTitle = std::move(title);
        } else if (type == 170 || type == 173) {
            uint32_t value = 0;
            if (!in.sized_word(value))
                return false;
            (type == 170 ? app.ExportFormat : app.ShowAfterExport) = value;
        } else if (type == 171) {
            std::u16string file;
            if (!in.wide(kRecordTextMax, file))
                return false;
            app.ExportFileName = std::move(file);
        } else {
            return false;
        }
    }
}

bool read_file(const std::string& path_maz, std::string& out) {
    // Shared for reading only: the writer may not change or delete it while it is read.
    zplat::OpenRequest req;
    req.access = zplat::kAccessRead;
    req.share = zplat::kShareRead;
    auto file = zplat::File::open(utf8_of_maz(path_maz), req);
    if (!file)
        return false;
    char buf[65536];
    out.clear();
    while (out.size() < kMaxJobFile) {
        std::int64_t n = file->read(buf, sizeof buf);
        if (n <= 0)
            return n == 0;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return true;
}

} // namespace

std::string password_value(const std::string& pw) {
    const bool plain = pw.find_first_of(";{}") == std::string::npos && pw.front() != ' ' &&
                       pw.back() != ' ';
    if (plain)
        return pw;
    std::string out = "{";
    for (char c : pw) {
        out += c;
        if (c == '}')
            out += '}';
    }
    return out + "}";
}

bool read_job(ReportViewerApp& app, std::string_view data) {
    if (data.size() < sizeof kJobSignature ||
        std::memcmp(data.data(), kJobSignature, sizeof kJobSignature) != 0)
        return false;
    Cursor in(data.substr(sizeof kJobSignature));
    std::string report, connection;
    if (!in.bytes(kLeadTextMax, report) || !in.bytes(kLeadTextMax, connection))
        return false;
    if (!read_records(app, in))
        return false;
    app.JobComplete = 1;
    app.ReportFileName = std::move(report);
    app.ConnectionText = std::move(connection);
    if (!app.ReportPassword.empty())
        app.ConnectionText += "PWD=" + password_value(app.ReportPassword);
    return true;
}

void ReadJobFile(ReportViewerApp& app, int argc, char** argv) {
    int at = 1;
    if (argc > 1 && std::strcmp(argv[1], "-n") == 0) {
        app.Silent = 1;
        at = 2;
    }
    if (argc <= at)
        return;
    app.ReportFileName = argv[at];
    std::string data;
    if (!read_file(app.ReportFileName, data))
        return;
    const std::string job_path = app.ReportFileName;
    if (read_job(app, data))
        (void)zplat::delete_file(utf8_of_maz(job_path)); // a failure to delete is ignored
}

void TakePasswordFromMapping(ReportViewerApp& app, const std::string& name) {
    // The block is the platform's named block: owner-checked, private to the user.
    auto block = zplat::NamedBlock::open_whole(utf8_of_maz(name));
    if (!block)
        return;
    auto* bytes = static_cast<unsigned char*>(block->data());
    const std::size_t size = block->size();
    std::size_t end = 1;
    while (end < size && bytes[end] != 0)
        ++end; // the copy stops at the block's end when no zero byte comes
    app.ReportPassword.assign(reinterpret_cast<const char*>(bytes) + std::min<std::size_t>(1, size),
                              end > 1 ? end - 1 : 0);
    bytes[0] = 2;
}

} // namespace rptviewer
