// The runtime unpacking under the status file's lock: the status record, a second call, a new
// archive, an interrupted unpacking, two processes at once, and the launcher found beside a
// program.
#include "javart/java_runtime.h"

#include "basekit/diag_log_testing.h"
#include "basekit/file_layer.h"
#include "basekit/sha1.h"
#include "javart/java_runtime_internal.h"
#include "testing/child.h"
#include "testing/shell.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string script() { return std::string("python3 '") + TAR_ARCHIVES_PY + "' "; }

std::string sha1_of(const std::string& data) {
    SHA1State s;
    SHA1Reset(&s);
    SHA1Input(&s, data.data(), static_cast<int>(data.size()));
    std::string digest(20, '\0');
    SHA1Result(&s, reinterpret_cast<uint8_t*>(digest.data()));
    return digest;
}

std::string hex(const std::string& bytes) {
    std::string out;
    char b[3];
    for (unsigned char c : bytes) {
        std::snprintf(b, sizeof b, "%02x", c);
        out += b;
    }
    return out;
}

ino_t inode_of(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

bool exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

class JavaRuntime : public zt::TempDirTest {
  protected:
    // The archive `kind` as the client directory's runtime archive; its digest.
    std::string put_archive(const std::string& kind) {
        EXPECT_EQ(zt::shell(tmp.path(), script() + "make " + kind + " jre-windows.tar.gz"), 0)
            << zt::read_whole(tmp.file("stderr.txt"));
        return sha1_of(zt::read_whole(archive()));
    }
    std::string archive() const { return tmp.file("jre-windows.tar.gz"); }
    std::string runtime() const { return tmp.file("miscw"); }
    int unpack(const std::string& digest, RuntimeRetryContext* retry = nullptr) {
        return UnpackJavaRuntime(archive().c_str(), reinterpret_cast<const uint8_t*>(digest.data()),
                                 retry);
    }
    std::string record() { return zt::read_whole(tmp.file("miscw.sta")); }
    std::string check() {
        std::string out;
        zt::shell(tmp.path(), script() + "check '" + archive() + "' '" + runtime() + "' miscw",
                  &out);
        return out;
    }
};

TEST_F(JavaRuntime, UnpacksOnceAndRecordsTheDigest) {
    const std::string digest = put_archive("gnu");
    ASSERT_EQ(unpack(digest), 0);
    EXPECT_EQ(record(), std::string("w\x01\x00\x01", 4) + digest);
    EXPECT_EQ(check(), "OK\n");
    EXPECT_FALSE(exists(tmp.file("cdback.miscw")));

    // The same digest again: nothing is touched (a file removed stays removed).
    const ino_t before = inode_of(runtime());
    ASSERT_EQ(::unlink(tmp.file("miscw/jrew/release").c_str()), 0);
    const unsigned extractions = javart::extractions;
    ASSERT_EQ(unpack(digest), 0);
    EXPECT_EQ(inode_of(runtime()), before);
    EXPECT_FALSE(exists(tmp.file("miscw/jrew/release")));
    EXPECT_EQ(javart::extractions, extractions);
}

TEST_F(JavaRuntime, ANewArchiveReplacesTheOldRuntime) {
    const std::string first = put_archive("pax");
    ASSERT_EQ(unpack(first), 0);
    tmp.write("miscw/old-only", "from the old runtime");
    const std::string second = put_archive("gnu");
    ASSERT_NE(first, second);
    ASSERT_EQ(unpack(second), 0);
    EXPECT_EQ(record(), std::string("w\x01\x00\x01", 4) + second);
    EXPECT_EQ(check(), "OK\n");
    EXPECT_FALSE(exists(tmp.file("miscw/old-only")));
    EXPECT_FALSE(exists(tmp.file("cdback.miscw")));
}

TEST_F(JavaRuntime, ARecordLeftUnpackingUnpacksAgain) {
    const std::string digest = put_archive("gnu");
    // As an unpacking that was killed leaves it: state 0, half a runtime, a backup.
    tmp.write("miscw.sta", std::string("w\x00\x00\x01", 4) + digest);
    tmp.write("miscw/jrew/half", "half");
    tmp.write("cdback.miscw/jrew/older", "older");
    ASSERT_EQ(unpack(digest), 0);
    EXPECT_EQ(record(), std::string("w\x01\x00\x01", 4) + digest);
    EXPECT_EQ(check(), "OK\n");
    EXPECT_FALSE(exists(tmp.file("cdback.miscw")));
    // A record of another digest, or a short one, is not complete either.
    for (const std::string& stale :
         {std::string("w\x01\x00\x01", 4) + std::string(20, 'x'), std::string("w\x01\x00\x01")}) {
        tmp.write("miscw.sta", stale);
        const unsigned extractions = javart::extractions;
        ASSERT_EQ(unpack(digest), 0);
        EXPECT_EQ(javart::extractions, extractions + 1);
        EXPECT_EQ(record(), std::string("w\x01\x00\x01", 4) + digest);
    }
}

TEST_F(JavaRuntime, OnlyTheRuntimeArchiveNameIsTaken) {
    put_archive("gnu");
    ASSERT_EQ(::rename(archive().c_str(), tmp.file("jre-windows.tgz").c_str()), 0);
    const std::string digest(20, '\0');
    const std::string too_long = tmp.file(std::string(380, 'd') + "/jre-windows.tar.gz");
    for (const std::string& path : {tmp.file("jre-windows.tgz"), tmp.file("JRE-windows.tar.gz"),
                                    too_long, std::string("jre-windows.tar.gz.x")}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(UnpackJavaRuntime(path.c_str(), reinterpret_cast<const uint8_t*>(digest.data()),
                                    nullptr),
                  -1);
    }
    EXPECT_FALSE(exists(tmp.file("miscw.sta")));
    EXPECT_FALSE(exists(runtime()));
}

TEST_F(JavaRuntime, AnArchiveOfWholeReadsDigestsAsSha1sumDoes) {
    put_archive("exact");
    std::string sum;
    ASSERT_EQ(
        zt::shell(tmp.path(), "stat -c %s jre-windows.tar.gz && sha1sum jre-windows.tar.gz", &sum),
        0);
    EXPECT_EQ(sum.substr(0, sum.find('\n')), std::to_string(5 * 65536));
    const std::string expected = sum.substr(sum.find('\n') + 1, 40);
    ASSERT_EQ(UnpackJavaRuntimeFromDir((tmp.path() + "/").c_str()), 0);
    EXPECT_EQ(hex(record().substr(4)), expected);
    EXPECT_EQ(zt::read_whole(tmp.file("miscw/jrew/bin/java")), "java");
    // No archive at all.
    ASSERT_EQ(::unlink(archive().c_str()), 0);
    EXPECT_EQ(UnpackJavaRuntimeFromDir((tmp.path() + "/").c_str()), -1);
}

TEST_F(JavaRuntime, ABackupThatCannotGoAsksTheCallback) {
    const std::string digest = put_archive("gnu");
    tmp.write("cdback.miscw/held", "held");
    struct Context {
        RuntimeRetryContext base;
        int calls;
        int held;
        std::string first, second;
    } context{{nullptr}, 0, -1, {}, {}};
    context.base.callback = [](RuntimeRetryContext* c, const char* first, const char* second) {
        auto* self = reinterpret_cast<Context*>(c);
        ++self->calls;
        self->first = first;
        self->second = second ? second : "(none)";
        // The user closes what held the old runtime, and asks to try again.
        _Close(self->held);
        self->held = -1;
        return 1;
    };
    // Held open without delete sharing, so the backup cannot be removed.
    context.held = _Open(tmp.file("cdback.miscw/held").c_str(), _O_RDONLY);
    ASSERT_GE(context.held, 0);
    ASSERT_EQ(unpack(digest, &context.base), 0);
    EXPECT_EQ(context.calls, 1);
    EXPECT_EQ(context.first, tmp.file("cdback.miscw"));
    EXPECT_EQ(context.second, "(none)");
    EXPECT_EQ(check(), "OK\n");
    EXPECT_FALSE(exists(tmp.file("cdback.miscw")));

    // Without a callback the same state fails, and the record stays at 0.
    tmp.write("cdback.miscw/held", "held");
    const int held = _Open(tmp.file("cdback.miscw/held").c_str(), _O_RDONLY);
    ASSERT_GE(held, 0);
    tmp.write("miscw.sta", "");
    EXPECT_EQ(unpack(digest), -1);
    EXPECT_EQ(record(), std::string("w\x00\x00\x01", 4) + digest);
    _Close(held);
}

// Two processes unpack the same archive at once: one extracts, the other finds the record
// complete once it has the lock.
TEST_F(JavaRuntime, TwoProcessesAtOnceUnpackOnce) {
    if (zt::in_child()) {
        const std::string dir = zt::child_tag();
        const std::string digest = sha1_of(zt::read_whole(dir + "/jre-windows.tar.gz"));
        // Tell the parent this process is about to ask.
        std::FILE* f = std::fopen((dir + "/ready-" + std::to_string(getpid())).c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
        ASSERT_EQ(UnpackJavaRuntime((dir + "/jre-windows.tar.gz").c_str(),
                                    reinterpret_cast<const uint8_t*>(digest.data()), nullptr),
                  0);
        std::printf("extractions=%u inode=%lu\n", javart::extractions.load(),
                    static_cast<unsigned long>(inode_of(dir + "/miscw")));
        return;
    }
    const std::string digest = put_archive("gnu");
    // The parent holds the lock until both children have started asking.
    const int fd =
        _Open3(tmp.file("miscw.sta").c_str(), _O_RDWR | _O_CREAT | OPEN_DENY_NONE, 0x180);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(_LockfF(fd), 0);
    zt::SpawnedChild a({}, tmp.path());
    zt::SpawnedChild b({}, tmp.path());
    const std::string ready_a = tmp.file("ready-" + std::to_string(a.pid()));
    const std::string ready_b = tmp.file("ready-" + std::to_string(b.pid()));
    while (!exists(ready_a) || !exists(ready_b))
        usleep(1000);
    _Close(fd);
    const zt::ChildResult ra = a.wait();
    const zt::ChildResult rb = b.wait();
    ASSERT_TRUE(ra.passed) << ra.output;
    ASSERT_TRUE(rb.passed) << rb.output;
    auto field = [](const std::string& out, const std::string& name) {
        const std::size_t at = out.find(name + "=");
        return at == std::string::npos
                   ? std::string("?")
                   : out.substr(at + name.size() + 1,
                                out.find_first_of(" \n", at) - at - name.size() - 1);
    };
    EXPECT_EQ(std::stoul(field(ra.output, "extractions")) +
                  std::stoul(field(rb.output, "extractions")),
              1u)
        << ra.output << rb.output;
    const std::string inode = std::to_string(inode_of(runtime()));
    EXPECT_EQ(field(ra.output, "inode"), inode);
    EXPECT_EQ(field(rb.output, "inode"), inode);
    EXPECT_EQ(record(), std::string("w\x01\x00\x01", 4) + digest);
    EXPECT_EQ(check(), "OK\n");
}

class FindJava : public JavaRuntime {
  protected:
    // A copy of the probe program in `dir`; its output.
    std::string run_probe_in(const std::string& dir) {
        EXPECT_EQ(zt::shell(tmp.path(), "mkdir -p '" + dir +
                                            "' && cp '" JAVART_PROBE_PROGRAM "' '" + dir +
                                            "/probe'"),
                  0);
        std::string out;
        EXPECT_EQ(zt::shell(tmp.path(), "'" + dir + "/probe'", &out), 0)
            << zt::read_whole(tmp.file("stderr.txt"));
        return out;
    }
};

TEST_F(FindJava, TheLauncherIsFoundBesideTheProgramAfterUnpacking) {
    put_archive("gnu");
    const std::string out = run_probe_in(tmp.path());
    // "c:\...\miscw\jrew\bin\java" in double quotes, twice.
    std::string windows = "c:" + tmp.path() + "/miscw/jrew/bin/java";
    for (char& c : windows)
        c = c == '/' ? '\\' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(out, "\"" + windows + "\"\n\"" + windows + "\"\n");
    struct stat st;
    ASSERT_EQ(::stat(tmp.file("miscw/jrew/bin/java").c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IXUSR);
    EXPECT_EQ(check(), "OK\n");
}

TEST_F(FindJava, WithoutAnArchiveThereIsNoneTwice) {
    logtest::LogCapture log(tmp);
    EXPECT_EQ(run_probe_in(tmp.file("app")), "none\nnone\n");
    EXPECT_FALSE(exists(tmp.file("app/miscw")));
}

} // namespace
