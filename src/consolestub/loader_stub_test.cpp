// The loader stubs in a real JVM: each, loaded from a directory of its own, loads the real
// library from that directory, once for two calls, while the search path and the working
// directory hold decoys of the same name.
#include "testing/child.h"
#include "testing/jvm/jvm.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <filesystem>
#include <link.h>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

struct Count {
    std::string path;
    int n = 0;
};

int count_loaded(const std::string& path) {
    Count c{path};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            Count* c = static_cast<Count*>(data);
            if (info->dlpi_name && c->path == info->dlpi_name)
                ++c->n;
            return 0;
        },
        &c);
    return c.n;
}

struct Row {
    const char* java_class;
    const char* load_method;
    const char* stub;
    const char* library;
    const char* name; // the file name the stub loads
};

TEST(LoaderStub, LoadsTheLibraryOfItsOwnDirectoryOnce) {
    if (!zt::in_child()) {
        zt::ChildResult r = zt::rerun_in_child({std::string("LD_LIBRARY_PATH=") + DECOY_DIR});
        EXPECT_TRUE(r.passed) << r.output;
        return;
    }
    ASSERT_EQ(chdir(DECOY_DIR), 0);
    zt::TempDir d;
    const Row rows[] = {
        {"pl/kestrovane/zorvalib/ConstZorvaQueue", "loadLibrary", WIRESTUB_LIBRARY,
         WIRELINK_LIBRARY, "libwirelink.so"},
        {"pl/kestrovane/console/communication/ASCommunication", "load", CONSOLESTUB_LIBRARY,
         CONSOLELINK_LIBRARY, "libconsolelink.so"},
    };
    for (const Row& row : rows) {
        fs::copy_file(row.stub, d.file(fs::path(row.stub).filename()));
        fs::copy_file(row.library, d.file(row.name));
    }
    jvm_test::start_jvm(ZORVA_JVM_CLASSPATH);
    jvm_test::ScopedAttach attach;
    JNIEnv* env = attach.env();
    ASSERT_NE(env, nullptr);
    for (const Row& row : rows) {
        jvm_test::LocalFrame frame(env);
        // The JVM loads by the canonical path, and the stub takes its directory from there.
        std::string stub = fs::canonical(d.file(fs::path(row.stub).filename())).string();
        std::string library = fs::canonical(d.file(row.name)).string();
        jclass cls = env->FindClass(row.java_class);
        ASSERT_NE(cls, nullptr) << jvm_test::take_exception(env);
        jmethodID load = env->GetStaticMethodID(cls, row.load_method, "(Ljava/lang/String;)V");
        jmethodID link = env->GetStaticMethodID(cls, "link", "()V");
        ASSERT_TRUE(load && link) << jvm_test::take_exception(env);
        env->CallStaticVoidMethod(cls, load, env->NewStringUTF(stub.c_str()));
        ASSERT_EQ(jvm_test::take_exception(env), "");
        EXPECT_EQ(count_loaded(library), 0) << library;
        for (int i = 0; i < 2; ++i) {
            env->CallStaticVoidMethod(cls, link);
            ASSERT_EQ(jvm_test::take_exception(env), "");
        }
        EXPECT_EQ(count_loaded(library), 1) << library;
        EXPECT_EQ(count_loaded(std::string(DECOY_DIR) + "/" + row.name), 0);
    }
    EXPECT_EQ(dlsym(RTLD_DEFAULT, "zorva_loader_decoy"), nullptr);
    EXPECT_EQ(jvm_test::take_vm_output(), "");
}

TEST(LoaderStub, ExportsOneNameAndNothingOfTheSuite) {
    for (const char* lib : {WIRESTUB_LIBRARY, CONSOLESTUB_LIBRARY}) {
        std::string cmd = std::string("nm -D --defined-only ") + lib + " | wc -l";
        FILE* p = popen(cmd.c_str(), "r");
        int defined = -1;
        ASSERT_EQ(std::fscanf(p, "%d", &defined), 1);
        pclose(p);
        EXPECT_EQ(defined, 1) << lib;
        cmd = std::string("nm -D --undefined-only ") + lib + " | grep -vE '@|^ +w |__(asan|ubsan|sanitizer|lsan)| U (dladdr|dlopen|snprintf|strcpy|strlen)$' | wc -l";
        p = popen(cmd.c_str(), "r");
        int undefined = -1;
        ASSERT_EQ(std::fscanf(p, "%d", &undefined), 1);
        pclose(p);
        EXPECT_EQ(undefined, 0) << lib << ": an undefined name outside the C library";
        cmd = std::string("readelf -d ") + lib + " | grep NEEDED | grep -vE 'lib(c|dl|stdc\\+\\+|m|gcc_s|asan|ubsan)\\.so' | wc -l";
        p = popen(cmd.c_str(), "r");
        int needed = -1;
        ASSERT_EQ(std::fscanf(p, "%d", &needed), 1);
        pclose(p);
        EXPECT_EQ(needed, 0) << lib;
    }
}

} // namespace
