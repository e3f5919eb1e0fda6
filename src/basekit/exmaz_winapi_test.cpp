#include "basekit/exmaz_winapi.h"

#include "basekit/diag_log_testing.h"
#include "platform/last_error.h"
#include "platform/message_box.h"
#include "platform/path_map.h"
#include "testing/child.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <gnu/libc-version.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using WinApi = zt::TempDirTest;

int fd_of(HANDLE h) { return static_cast<int>(reinterpret_cast<intptr_t>(h)); }

HANDLE create(const std::string& path, uint32_t access, uint32_t share, uint32_t disposition,
              uint32_t flags = 0) {
    return CreateFileExMaz(path.c_str(), access, share, nullptr, disposition, flags, nullptr);
}

std::string read_all(int fd) {
    std::string s;
    char buf[256];
    lseek(fd, 0, SEEK_SET);
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        s.append(buf, static_cast<std::size_t>(n));
    return s;
}

int count_places(const logtest::LogCapture& log, const std::string& name) {
    int n = 0;
    for (const std::string& r : log.records())
        if (logtest::body(r).rfind(name + "(", 0) == 0)
            ++n;
    return n;
}

TEST_F(WinApi, CreateFileKeepsItsShareMode) {
    const std::string path = tmp.file("data.bin");
    HANDLE writer = create(path, GENERIC_WRITE, 0, CREATE_NEW);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    EXPECT_GE(fd_of(writer), 3);
    ASSERT_EQ(write(fd_of(writer), "abc", 3), 3);
    // Nobody else gets in while the handle is open, even for reading.
    EXPECT_EQ(create(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(zplat::last_error(), zplat::kErrorSharingViolation);
    EXPECT_EQ(create(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, CREATE_NEW),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(zplat::last_error(), zplat::kErrorFileExists);
    close(fd_of(writer));

    HANDLE reader = create(path, GENERIC_READ, FILE_SHARE_READ, OPEN_ALWAYS);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    EXPECT_EQ(zplat::last_error(), zplat::kErrorAlreadyExists);
    EXPECT_EQ(read_all(fd_of(reader)), "abc");
    // Sharing reading only: a second reader passes, a writer does not.
    HANDLE second = create(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    EXPECT_NE(second, INVALID_HANDLE_VALUE);
    EXPECT_EQ(create(path, GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    close(fd_of(second));
    close(fd_of(reader));

    EXPECT_EQ(create(tmp.file("missing"), GENERIC_READ, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(zplat::last_error(), zplat::kErrorFileNotFound);
    EXPECT_EQ(create(path, GENERIC_READ, 0, 9), INVALID_HANDLE_VALUE);
    EXPECT_EQ(zplat::last_error(), zplat::kErrorInvalidParameter);
}

TEST_F(WinApi, CreateFileDeleteOnCloseAndDirectories) {
    const std::string path = tmp.file("scratch");
    HANDLE h = create(path, GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS,
                      FILE_FLAG_DELETE_ON_CLOSE);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_NE(access(path.c_str(), F_OK), 0) << "the name goes at once";
    ASSERT_EQ(write(fd_of(h), "kept", 4), 4);
    EXPECT_EQ(read_all(fd_of(h)), "kept");
    close(fd_of(h));

    HANDLE dir = create(tmp.path(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    ASSERT_NE(dir, INVALID_HANDLE_VALUE);
    struct stat st;
    ASSERT_EQ(fstat(fd_of(dir), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    close(fd_of(dir));
    EXPECT_EQ(create(tmp.path(), GENERIC_READ, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(zplat::last_error(), zplat::kErrorAccessDenied);
}

TEST_F(WinApi, InvalidNamesAreNotCutShort) {
    tmp.write("x", "the wrong file");
    const std::string bad = tmp.file("x\xFC\x41\x42y");
    EXPECT_EQ(create(bad, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(zplat::last_error(), zplat::kErrorInvalidParameter);
    EXPECT_EQ(CopyFileExMaz(bad.c_str(), tmp.file("copy").c_str(), 1), 0);
    EXPECT_EQ(MoveFileExMaz(tmp.file("x").c_str(), bad.c_str()), 0);
    EXPECT_EQ(zt::TempDir::read(tmp.file("x")), "the wrong file");
    EXPECT_NE(access(tmp.file("copy").c_str(), F_OK), 0);
}

TEST_F(WinApi, CopyKeepsAttributesAndTime) {
    const std::string src = tmp.write("src.txt", "contents");
    const struct timespec times[2] = {{1000000000, 0}, {1200000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, src.c_str(), times, 0), 0);
    ASSERT_EQ(chmod(src.c_str(), 0444), 0);
    const std::string dst = tmp.file("dst.txt");
    ASSERT_NE(CopyFileExMaz(src.c_str(), dst.c_str(), 1), 0);
    EXPECT_EQ(zt::TempDir::read(dst), "contents");
    EXPECT_EQ(GetFileAttributesExMaz(dst.c_str()) & FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_READONLY);
    struct stat st;
    ASSERT_EQ(stat(dst.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1200000000);

    // An existing copy: refused with the flag, read-only without it.
    EXPECT_EQ(CopyFileExMaz(src.c_str(), dst.c_str(), 1), 0);
    EXPECT_EQ(zplat::last_error(), zplat::kErrorFileExists);
    EXPECT_EQ(CopyFileExMaz(src.c_str(), dst.c_str(), 0), 0);
    EXPECT_EQ(zplat::last_error(), zplat::kErrorAccessDenied);
    const std::string other = tmp.write("other.txt", "old and longer");
    ASSERT_NE(CopyFileExMaz(src.c_str(), other.c_str(), 0), 0);
    EXPECT_EQ(zt::TempDir::read(other), "contents");
    EXPECT_EQ(CopyFileExMaz(tmp.file("none").c_str(), tmp.file("n2").c_str(), 0), 0);
    EXPECT_EQ(zplat::last_error(), zplat::kErrorFileNotFound);
    EXPECT_NE(access(tmp.file("n2").c_str(), F_OK), 0);
}

TEST_F(WinApi, MoveNeverReplaces) {
    const std::string a = tmp.write("a", "A"), b = tmp.write("b", "B");
    EXPECT_EQ(MoveFileExMaz(a.c_str(), b.c_str()), 0);
    EXPECT_EQ(zplat::last_error(), zplat::kErrorAlreadyExists);
    const std::string c = tmp.file("c");
    ASSERT_NE(MoveFileExMaz(a.c_str(), c.c_str()), 0);
    EXPECT_EQ(zt::TempDir::read(c), "A");
    EXPECT_NE(access(a.c_str(), F_OK), 0);
}

TEST_F(WinApi, ModuleFileName) {
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    std::string expected;
    ASSERT_TRUE(zplat::windows_path(std::string(exe, static_cast<std::size_t>(n)), expected));
    char buf[4096];
    const uint32_t len = GetModuleFileNameExMaz(nullptr, buf, sizeof buf);
    EXPECT_EQ(std::string(buf), expected);
    EXPECT_EQ(len, expected.size());

    logtest::LogCapture log(tmp);
    std::vector<char> exact(len, 'x');
    zplat::set_last_error(0);
    EXPECT_EQ(GetModuleFileNameExMaz(nullptr, exact.data(), static_cast<int>(len)), 0u);
    EXPECT_EQ(zplat::last_error(), zplat::kErrorInsufficientBuffer);
    EXPECT_EQ(exact[0], '\0');
    EXPECT_EQ(count_places(log, "mwinapi"), 1) << log.text();
    std::vector<char> room(len + 1);
    EXPECT_EQ(GetModuleFileNameExMaz(nullptr, room.data(), static_cast<int>(len + 1)), len);
    EXPECT_EQ(GetModuleFileNameExMaz(nullptr, buf, 0), 0u);
    EXPECT_EQ(zplat::last_error(), zplat::kErrorInsufficientBuffer);

    // A shared object, by any address inside it.
    const uint32_t libc = GetModuleFileNameExMaz(reinterpret_cast<HMODULE>(&gnu_get_libc_version), buf,
                                                 sizeof buf);
    ASSERT_GT(libc, 0u);
    EXPECT_NE(std::string(buf).find("libc.so"), std::string::npos) << buf;
    EXPECT_EQ(buf[0], 'C');
    EXPECT_EQ(GetModuleFileNameExMaz(reinterpret_cast<HMODULE>(16), buf, sizeof buf), 0u);
    EXPECT_EQ(zplat::last_error(), 126u);
}

struct Shown {
    int calls = 0;
    std::string text, caption;
    bool text_null = false, caption_null = false;
    unsigned type = 0;
};

int record_box(const zplat::MessageBoxRequest& box, void* user) {
    auto* s = static_cast<Shown*>(user);
    ++s->calls;
    s->text_null = !box.text;
    s->caption_null = !box.caption;
    s->text = box.text ? box.text : "";
    s->caption = box.caption ? box.caption : "";
    s->type = box.type;
    return zplat::kIdRetry;
}

TEST_F(WinApi, MessageBoxGoesThroughTheHook) {
    Shown shown;
    zplat::set_message_box_hook(record_box, &shown);
    logtest::LogCapture log(tmp);
    EXPECT_EQ(MessageBoxExMaz(nullptr, "Za\xA7\xA2\x92\x8D", "B\x92\x86" "d", 0x25), zplat::kIdRetry);
    EXPECT_EQ(shown.text, "Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87");
    EXPECT_EQ(shown.caption, "B\xC5\x82\xC4\x85" "d");
    EXPECT_EQ(shown.type, 0x25u);
    EXPECT_TRUE(log.records().empty());
    // Invalid text: logged, the valid part shown; NULL stays NULL.
    EXPECT_EQ(MessageBoxExMaz(nullptr, "ok\xFC" "A", nullptr, 0), zplat::kIdRetry);
    EXPECT_EQ(shown.text, "ok");
    EXPECT_TRUE(shown.caption_null);
    EXPECT_EQ(count_places(log, "mwinapi"), 1) << log.text();
    zplat::set_message_box_hook(nullptr, nullptr);
}

TEST_F(WinApi, DefaultBoxWritesToStandardErrorInTheLocaleCharsetOrUtf8) {
    const std::string out = tmp.file("stderr");
    const int saved = dup(2);
    const int f = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_EQ(dup2(f, 2), 2);
    close(f);
    const std::string old_locale = setlocale(LC_CTYPE, nullptr);
    setlocale(LC_CTYPE, "C.UTF-8");
    const int utf8_answer = MessageBoxExMaz(nullptr, "\x86", "T", zplat::kMbYesNo | zplat::kMbDefButton2);
    setlocale(LC_CTYPE, "C");
    const int ascii_answer = MessageBoxExMaz(nullptr, "\x86!", nullptr, zplat::kMbOkCancel);
    setlocale(LC_CTYPE, old_locale.c_str());
    dup2(saved, 2);
    close(saved);
    EXPECT_EQ(utf8_answer, zplat::kIdNo);
    EXPECT_EQ(ascii_answer, zplat::kIdOk);
    const std::string text = zt::TempDir::read(out);
    const std::size_t nl = text.find('\n');
    ASSERT_NE(nl, std::string::npos) << text;
    EXPECT_EQ(text.substr(0, nl + 1), "T: \xC4\x85\n");
    // The C locale's plain ASCII is written as UTF-8: the letter keeps its form.
    EXPECT_EQ(text.substr(nl + 1), "Error: \xC4\x85!\n");
}

TEST(MessageBoxButtons, DefaultButtonOfEachSet) {
    struct Case {
        unsigned type;
        int button;
    };
    const Case cases[] = {
        {zplat::kMbOk, zplat::kIdOk},
        {zplat::kMbOk | zplat::kMbDefButton2, zplat::kIdOk},
        {zplat::kMbOkCancel | zplat::kMbDefButton2, zplat::kIdCancel},
        {zplat::kMbAbortRetryIgnore | zplat::kMbDefButton3, zplat::kIdIgnore},
        {zplat::kMbYesNoCancel, zplat::kIdYes},
        {zplat::kMbRetryCancel | zplat::kMbDefButton2, zplat::kIdCancel},
        {zplat::kMbCancelTryContinue | zplat::kMbDefButton3, zplat::kIdContinue},
        {0xF, zplat::kIdOk},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zplat::default_button(c.type), c.button) << std::hex << c.type;
}

TEST_F(WinApi, Attributes) {
    const std::string file = tmp.write("f.txt", "x");
    EXPECT_EQ(GetFileAttributesExMaz(tmp.path().c_str()) & 0x10u, 0x10u);
    EXPECT_EQ(GetFileAttributesExMaz(file.c_str()), 0x80u); // normal
    ASSERT_NE(SetFileAttributesExMaz(file.c_str(), FILE_ATTRIBUTE_READONLY), 0);
    EXPECT_EQ(GetFileAttributesExMaz(file.c_str()), FILE_ATTRIBUTE_READONLY);
    ASSERT_NE(SetFileAttributesExMaz(file.c_str(), 0), 0);
    EXPECT_EQ(GetFileAttributesExMaz(file.c_str()), 0x80u);
    EXPECT_EQ(GetFileAttributesExMaz(tmp.file("missing").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(zplat::last_error(), zplat::kErrorFileNotFound);
    EXPECT_EQ(SetFileAttributesExMaz(tmp.file("missing").c_str(), 0), 0);

    logtest::LogCapture log(tmp);
    const std::string bad = tmp.file("f\xFD\x41\x80");
    EXPECT_EQ(GetFileAttributesExMaz(bad.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(zplat::last_error(), zplat::kErrorNotEnoughMemory);
    EXPECT_EQ(SetFileAttributesExMaz(bad.c_str(), 1), 0);
    EXPECT_EQ(zplat::last_error(), zplat::kErrorNotEnoughMemory);
    const std::string text = log.text();
    EXPECT_EQ(count_places(log, "mwinapi"), 2) << text;
    EXPECT_NE(text.find(std::to_string(tmp.path().size() + 2) + " "), std::string::npos) << text;
}

TEST_F(WinApi, ServiceCreationIsNotSupportedAndKeepsThePassword) {
    logtest::LogCapture log(tmp);
    uint32_t tag = 7;
    zplat::set_last_error(0);
    EXPECT_EQ(CreateServiceExMaz(nullptr, "svc", "Service", 0xF01FF, 0x10, 2, 1, "C:\\bin\\svc",
                                 nullptr, &tag, "dep1\0dep2\0", "user", "hunter2\xFC"),
              nullptr);
    EXPECT_EQ(zplat::last_error(), zplat::kErrorNotSupported);
    EXPECT_EQ(tag, 7u);
    const auto records = log.records();
    ASSERT_EQ(records.size(), 1u) << "one record for the invalid password, no register record";
    EXPECT_EQ(count_places(log, "mwinapi"), 1) << records[0];
    EXPECT_EQ(log.text().find("hunter2"), std::string::npos);
    // Valid strings leave no record.
    EXPECT_EQ(CreateServiceExMaz(nullptr, "svc", nullptr, 0, 0, 0, 0, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, "pw"),
              nullptr);
    EXPECT_EQ(log.records().size(), 1u);
}

int handler_one(int type) { return 100 + type; }
int handler_two(int type) { return 200 + type; }

TEST_F(WinApi, MathErrorHandlerIsInstalledOnce) {
    if (!zt::in_child()) {
        const zt::ChildResult r = zt::rerun_in_child();
        EXPECT_TRUE(r.passed) << r.output;
        return;
    }
    logtest::LogCapture log(tmp);
    ZorvaMathError record{3, "log", -1.0, 0.0, 0.0};
    EXPECT_EQ(_matherr(&record), 0);
    EXPECT_EQ(set_matherr(handler_one), nullptr);
    EXPECT_EQ(_matherr(&record), 103);
    EXPECT_EQ(set_matherr(handler_one), handler_one);
    EXPECT_TRUE(log.records().empty());
    EXPECT_EQ(set_matherr(handler_two), handler_one);
    EXPECT_EQ(_matherr(&record), 103) << "the first handler stays";
    EXPECT_EQ(count_places(log, "mmatherr"), 1) << log.text();
}

} // namespace
