// Unzipping: one member at a time through archkit's reader, into files of the suite's file
// layer.  The log texts are the unpacker's own ("zunzip", "zupd"), with the line in place of
// the number.
#include "evalhost/unzip.h"

#include "archkit/member_name.h"
#include "basekit/codepage.h"
#include "basekit/diag_log.h"
#include "basekit/file_layer.h"
#include "basekit/heap.h"
#include "basekit/mazovia.h"
#include "basekit/paths.h"
#include "basekit/unicode.h"
#include "platform/file_share.h"
#include "platform/last_error.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <sys/stat.h>

namespace {

constexpr std::size_t kPathMax = 387; // a path and its NUL in 388 bytes
constexpr uint32_t kNameBuffer = 388;
constexpr uint32_t kCopyBuffer = 8192;
// The pieces read are gathered and written in runs of up to this much: the file system takes
// a few large writes at far less cost than many of 8 KiB.  The buffer is one per archive (a
// block this large is a mapping of its own).
constexpr uint32_t kWriteRun = 8 * kCopyBuffer;
constexpr uint32_t kUtf8Name = 1u << 11;
constexpr uint32_t kEncrypted = 1u << 0;

// Set for each archive: a member without a folder part may make the target folder, once.
bool g_first_member = false;

bool is_separator(char c) { return c == '/' || c == '\\'; }

std::string joined(const char* target, const std::string& name) {
    std::string out = target ? target : "";
    if (!out.empty() && !is_separator(out.back()))
        out += '/';
    return out + name;
}

// The member's name in EX_MAZOVIA; false when it does not convert whole.
bool convert_name(const char* raw, uint32_t length, bool utf8, std::string* out) {
    std::string buffer(static_cast<std::size_t>(length) * 3 + 1, '\0');
    int32_t consumed = 0;
    const auto n = static_cast<int32_t>(length);
    const int32_t written =
        utf8 ? ErCh_UTF8_To_EX_MAZOVIA(buffer.data(), static_cast<int32_t>(buffer.size()), raw, n,
                                       &consumed)
             : ErCh_CP852_To_EX_MAZOVIA(buffer.data(), static_cast<int32_t>(buffer.size()), raw,
                                        n, &consumed);
    if (written < 0 || consumed != n)
        return false;
    buffer.resize(std::strlen(buffer.c_str()));
    *out = buffer;
    return true;
}

// An open that meets another open's share mode waits this long and tries again, this often,
// as the run-time library's open does.
constexpr int kSharingRetries = 10;
constexpr long kSharingPauseNs = 10'000'000;

// An EX_MAZOVIA path in UTF-8, the form the platform's files take; false when it is not
// valid text.
bool path_to_utf8(const char* path, std::string& utf8) {
    const int32_t valid = path ? ExMazStrLen(path, nullptr) : 0;
    if (!path || path[valid] != '\0')
        return false;
    utf8.assign(static_cast<std::size_t>(EX_MAZOVIA_To_UTF8(nullptr, path, valid)), '\0');
    EX_MAZOVIA_To_UTF8(utf8.data(), path, valid);
    return true;
}

// The file's creation, as the run-time library's write-only, truncating open with 0600 makes
// it (other opens may read it meanwhile, not write), held as the platform's own open so that
// the member's time can be set through it.  Null when it cannot be made.
std::unique_ptr<zplat::File> create_output(const std::string& path) {
    std::string utf8;
    if (!path_to_utf8(path.c_str(), utf8))
        return nullptr;
    zplat::OpenRequest rq;
    rq.access = zplat::kAccessWrite;
    rq.share = zplat::kShareRead;
    rq.disposition = zplat::Disposition::create_always;
    rq.mode = _S_IREAD | _S_IWRITE;
    for (int retry = 0;; ++retry) {
        std::unique_ptr<zplat::File> f = zplat::File::open(utf8, rq);
        if (f || zplat::last_error() != zplat::kErrorSharingViolation || retry == kSharingRetries)
            return f;
        struct timespec pause {
            0, kSharingPauseNs
        };
        while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
        }
    }
}

// A DOS date and time (local time) in seconds since 1970 UTC; false when it has none.
bool dos_time_to_utc(uint32_t dos_date_time, time_t& utc) {
    const uint32_t date = dos_date_time >> 16, time = dos_date_time & 0xFFFF;
    std::tm t{};
    t.tm_year = static_cast<int>((date >> 9) & 0x7F) + 80;
    t.tm_mon = static_cast<int>((date >> 5) & 0x0F) - 1;
    t.tm_mday = static_cast<int>(date & 0x1F);
    t.tm_hour = static_cast<int>(time >> 11);
    t.tm_min = static_cast<int>((time >> 5) & 0x3F);
    t.tm_sec = static_cast<int>((time & 0x1F) * 2);
    t.tm_isdst = -1;
    utc = std::mktime(&t); // local time to seconds since 1970 UTC
    return utc != static_cast<time_t>(-1);
}

// Sets the last-write time of an open file, the access time as it is, as an open for reading
// and writing that shares nothing would: a file another open holds keeps its time.  Failures
// are not reported.
void set_write_time(zplat::File& f, time_t utc) {
    struct timespec access {};
    access.tv_nsec = UTIME_OMIT;
    struct timespec write {};
    write.tv_sec = utc;
    (void)!f.set_times_unshared(access, write);
}

void report_reader(UnzipErrorFn on_error, int32_t code, int32_t err, const char* archive,
                   void* context) {
    if (on_error)
        on_error(code, err, archive, nullptr, context);
}

// Writes the gathered bytes; false (reported) when they did not all go.
bool write_run(zplat::File& out, const uint8_t* buffer, uint32_t& filled, const std::string& path,
               UnzipErrorFn on_error, void* context) {
    if (filled == 0)
        return true;
    const bool whole = out.write(buffer, filled) == static_cast<std::int64_t>(filled);
    filled = 0;
    if (!whole) {
        if (on_error)
            on_error(4, 0, nullptr, path.c_str(), context);
        else
            SaveToLog(0, "zunzip(%d) error in writing extracted file\n", __LINE__);
    }
    return whole;
}

// Reads the member in pieces of up to kCopyBuffer bytes into `buffer` (kWriteRun bytes) and
// writes them in runs.  On a reader's error what was read before it is written first, so the
// partly written file holds everything the member gave.
int32_t copy_member(ZipReadState* zip, zplat::File& out, uint8_t* buffer, const std::string& path,
                    UnzipErrorFn on_error, const char* archive, void* context) {
    uint32_t filled = 0;
    for (;;) {
        const int got = unzReadCurrentFile(zip, buffer + filled, kCopyBuffer);
        if (got < 0) {
            if (!write_run(out, buffer, filled, path, on_error, context))
                return -1;
            if (on_error)
                report_reader(on_error, 8, got, archive, context);
            else
                SaveToLog(0,
                          "zunzip(%d) error (wrong password) %d with zipfile in "
                          "unzReadCurrentFile\n",
                          __LINE__, got);
            return got;
        }
        filled += static_cast<uint32_t>(got);
        if (got == 0 || kWriteRun - filled < kCopyBuffer) {
            if (!write_run(out, buffer, filled, path, on_error, context))
                return -1;
            if (got == 0)
                return 0;
        }
    }
}

int32_t extract_file(ZipReadState* zip, const EntryInfo64& info, const std::string& name,
                     const std::string& path, bool junk_paths, const char* password,
                     const char* target, UnzipErrorFn on_error, const char* archive,
                     void* context, uint8_t* buffer) {
    const bool encrypted = (info.flags & kEncrypted) != 0;
    int err = unzOpenCurrentFilePassword(zip, encrypted ? password : nullptr);
    if (err != UNZ_OK) {
        if (on_error)
            report_reader(on_error, 8, err, archive, context);
        else
            SaveToLog(0,
                      "zunzip(%d) error (wrong password) %d with zipfile in "
                      "unzOpenCurrentFilePassword\n",
                      __LINE__, err);
        unzCloseCurrentFile(zip);
        return err;
    }
    std::unique_ptr<zplat::File> out = create_output(path);
    if (!out && !junk_paths) {
        const std::size_t sep = name.find_last_of("/\\");
        int32_t made = 1;
        if (sep != std::string::npos) {
            const std::size_t cut = path.size() - (name.size() - sep);
            made = MakePath(path.substr(0, cut).c_str(), on_error, context);
        } else if (g_first_member) {
            made = MakePath(target, on_error, context);
            g_first_member = false;
        }
        if (made == 2) {
            unzCloseCurrentFile(zip);
            return -1;
        }
        out = create_output(path);
    }
    if (!out) {
        if (on_error)
            on_error(3, 0, nullptr, path.c_str(), context);
        else
            SaveToLog(0, "zunzip(%d) error opening %s\n", __LINE__, path.c_str());
        unzCloseCurrentFile(zip);
        return -1;
    }
    const int32_t copied = copy_member(zip, *out, buffer, path, on_error, archive, context);
    if (copied != 0) {
        // The partly written file stays.
        (void)out->close();
        unzCloseCurrentFile(zip);
        return copied;
    }
    // Through the open that wrote the file, so it is not opened a second time.
    time_t utc = 0;
    if (dos_time_to_utc(info.dos_date, utc))
        set_write_time(*out, utc);
    (void)out->close();
    err = unzCloseCurrentFile(zip);
    if (err != UNZ_OK) {
        if (on_error)
            report_reader(on_error, encrypted ? 8 : 1, err, archive, context);
        else if (encrypted)
            SaveToLog(0,
                      "zunzip(%d) error (wrong password) %d with zipfile in "
                      "unzReadCurrentFile\n",
                      __LINE__, err);
        else
            SaveToLog(0, "zunzip(%d) error %d with zipfile in unzCloseCurrentFile\n", __LINE__,
                      err);
        return err;
    }
    return 0;
}

} // namespace

int32_t MakePath(const char* path, UnzipErrorFn on_error, void* error_context) {
    try {
        std::string p = path ? path : "";
        if (!p.empty() && is_separator(p.back()))
            p.pop_back();
        if (p.empty())
            return 0;
        if (_Mkdir(p.c_str()) == 0)
            return 1;
        for (std::size_t i = 1; i < p.size(); ++i) {
            if (!is_separator(p[i]))
                continue;
            const std::string level = p.substr(0, i);
            if (_Mkdir(level.c_str()) != 0 && errno == ENOENT) {
                if (on_error)
                    on_error(2, 0, nullptr, level.c_str(), error_context);
                else
                    SaveToLog(0, "zunzip(%d) - Create directory error\n", __LINE__);
                return 2;
            }
        }
        if (_Mkdir(p.c_str()) != 0 && errno == ENOENT) {
            if (on_error)
                on_error(2, 0, nullptr, p.c_str(), error_context);
            else
                SaveToLog(0, "zunzip(%d) - Create directory error\n", __LINE__);
            return 2;
        }
        return 1;
    } catch (...) {
        return kUnzipNoMemory;
    }
}

namespace {

void set_write_time_by_name(const std::string& utf8, time_t utc) {
    zplat::OpenRequest rq;
    rq.access = zplat::kAccessRead | zplat::kAccessWrite;
    rq.share = 0;
    rq.disposition = zplat::Disposition::open_existing;
    std::unique_ptr<zplat::File> f = zplat::File::open(utf8, rq);
    if (!f)
        return;
    struct timespec access {};
    access.tv_nsec = UTIME_OMIT;
    struct timespec write {};
    write.tv_sec = utc;
    (void)!f->set_times(access, write); // failures are not reported
    (void)f->close();
}

} // namespace

void SetFileDosTime(const char* path, uint32_t dos_date_time) {
    time_t utc = 0;
    if (!dos_time_to_utc(dos_date_time, utc))
        return;
    try {
        // One open, for reading and writing without sharing; the times go through it, the
        // access time as it is.
        std::string utf8;
        if (path_to_utf8(path, utf8))
            set_write_time_by_name(utf8, utc);
    } catch (...) {
    }
}

namespace {

// One member, with `buffer` of kWriteRun bytes for its data.
int32_t unzip_member(ZipReadState* zip, bool junk_paths, const char* password, const char* target,
                     UnzipErrorFn on_error, const char* archive, void* error_context,
                     uint8_t* buffer) {
    EntryInfo64 info{};
    char raw[kNameBuffer] = {};
    int err = unzGetCurrentFileInfo64(zip, &info, raw, sizeof raw, nullptr, 0, nullptr, 0);
    if (err != UNZ_OK) {
        if (on_error)
            report_reader(on_error, 1, err, archive, error_context);
        else
            SaveToLog(0, "zunzip(%d) - error %d with zipfile in unzGetCurrentFileInfo\n",
                      __LINE__, err);
        return err;
    }
    int32_t result = -1;
    try {
        std::string name;
        if (info.name_length >= kNameBuffer ||
            !convert_name(raw, info.name_length, (info.flags & kUtf8Name) != 0, &name) ||
            !archkit::member_name_is_safe(name)) {
            // A name that could place a file outside the target, or cannot be read, ends it.
            SaveToLog(0, "zunzip(%d) - member name refused\n", __LINE__);
        } else if (is_separator(name.back())) {
            if (junk_paths) {
                result = 0;
            } else {
                const std::string folder = joined(target, name);
                result = folder.size() <= kPathMax &&
                                 MakePath(folder.c_str(), on_error, error_context) == 1
                             ? 0
                             : -1;
            }
        } else {
            std::string file = name;
            if (junk_paths) {
                const std::size_t sep = name.find_last_of("/\\");
                if (sep != std::string::npos)
                    file = name.substr(sep + 1);
            }
            const std::string path = joined(target, file);
            if (path.size() <= kPathMax)
                result = extract_file(zip, info, name, path, junk_paths, password, target,
                                      on_error, archive, error_context, buffer);
        }
    } catch (...) {
        result = kUnzipNoMemory;
    }
    return result;
}

uint8_t* copy_buffer() {
    auto* buffer = static_cast<uint8_t*>(Amalloc(kWriteRun));
    if (!buffer)
        SaveToLog(0, "zunzip(%d) - NoMemory\n", __LINE__);
    return buffer;
}

} // namespace

int32_t UnzipCurrentFile(ZipReadState* zip, bool junk_paths, const char* password,
                         const char* target, UnzipErrorFn on_error, const char* archive,
                         void* error_context) {
    uint8_t* buffer = copy_buffer();
    if (!buffer)
        return kUnzipNoMemory;
    const int32_t result = unzip_member(zip, junk_paths, password, target, on_error, archive,
                                        error_context, buffer);
    Afree(buffer);
    return result;
}

int32_t UnzipAll(ZipReadState* zip, bool junk_paths, const char* password, const char* target,
                 UnzipProgressFn on_progress, void* progress_context, UnzipErrorFn on_error,
                 const char* archive, void* error_context) {
    ArchiveSummary summary{};
    int err = unzGetGlobalInfo(zip, &summary);
    if (err != UNZ_OK) {
        if (on_error)
            report_reader(on_error, 1, err, archive, error_context);
        else
            SaveToLog(0, "zunzip(%d) error %d with zipfile in unzGetGlobalInfo \n", __LINE__, err);
        return err;
    }
    // One copy buffer for all the members, made when the first one comes.
    struct Buffer {
        uint8_t* bytes = nullptr;
        ~Buffer() { Afree(bytes); }
    } buffer;
    int32_t last = -1;
    for (uint32_t i = 0; i < summary.entry_count; ++i) {
        if (on_progress) {
            const auto percent = static_cast<int32_t>(uint64_t(i) * 100 / summary.entry_count);
            if (percent != last) {
                last = percent;
                if (!on_progress(percent, progress_context, archive))
                    return -1;
            }
        }
        if (i > 0) {
            err = unzGoToNextFile(zip);
            if (err != UNZ_OK) {
                if (on_error)
                    report_reader(on_error, 1, err, archive, error_context);
                else
                    SaveToLog(0, "zunzip(%d) error %d with zipfile in unzGoToNextFile\n",
                              __LINE__, err);
                return err;
            }
        }
        if (!buffer.bytes && !(buffer.bytes = copy_buffer()))
            return kUnzipNoMemory;
        const int32_t r = unzip_member(zip, junk_paths, password, target, on_error, archive,
                                       error_context, buffer.bytes);
        if (r != 0)
            return r;
    }
    return 0;
}

int32_t UnzipArchive(const char* archive, const char* target, const char* password,
                     UnzipProgressFn on_progress, void* progress_context, UnzipErrorFn on_error,
                     void* error_context) {
    char* utf8 = nullptr;
    if (password && *password) {
        const auto length = static_cast<int32_t>(std::strlen(password));
        const int32_t need = EX_MAZOVIA_To_UTF8(nullptr, password, length);
        utf8 = static_cast<char*>(Acalloc(static_cast<uint64_t>(need > 0 ? need : 0) + 1, 1));
        if (!utf8)
            return kUnzipNoMemory;
        if (need > 0)
            EX_MAZOVIA_To_UTF8(utf8, password, length);
        if (!*utf8) {
            Afree(utf8);
            utf8 = nullptr;
        }
    }
    g_first_member = true;
    ZipReadState* zip = unzOpen64(archive);
    if (!zip) {
        if (on_error)
            on_error(7, 0, nullptr, archive, error_context);
        else
            SaveToLog(0, "zupd(%d) - Open file error\n", __LINE__);
        Afree(utf8);
        return 1;
    }
    const int32_t result = UnzipAll(zip, false, utf8, target, on_progress, progress_context,
                                    on_error, archive, error_context);
    // The password's text is wiped before its memory goes back.
    if (utf8) {
        volatile char* p = utf8;
        while (*p)
            *p++ = 0;
    }
    Afree(utf8);
    unzClose(zip);
    return result;
}
