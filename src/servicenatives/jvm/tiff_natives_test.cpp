// The TIFF page natives in a real JVM, both forms (a file object and a byte array), on
// documents made by ImageMagick, tiffcp and an independent Python writer (tiff_pages.py).
#include "testing/jterm/jterm_testing.h"

#include "testing/shell.h"
#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr char kUtil[] = "pl/kestrovane/kolvo/utils/tiff/TiffUtil";
constexpr char kFile[] = "pl/kestrovane/kolvo/utils/tiff/TiffFile";

class TiffNatives : public jterm::JtermTest {
  protected:
    zt::TempDir tmp;
    jobject util = nullptr;
    std::string thrown;

    void SetUp() override {
        JtermTest::SetUp();
        if (HasFatalFailure())
            return;
        jclass c = env->FindClass(kUtil);
        ASSERT_NE(c, nullptr);
        util = env->NewObject(c, env->GetMethodID(c, "<init>", "()V"));
    }
    // Makes `name` from page specs of tiff_pages.py.
    std::string pages(const std::string& name, const std::string& specs) {
        const std::string out = tmp.file(name);
        EXPECT_EQ(zt::shell(tmp.path(), "python3 '" TIFF_PAGES_PY "' '" + out + "' " + specs), 0);
        return out;
    }
    std::string take() {
        jthrowable t = env->ExceptionOccurred();
        if (t == nullptr)
            return "";
        env->ExceptionClear();
        jclass tc = env->GetObjectClass(t);
        auto msg = static_cast<jstring>(
            env->CallObjectMethod(t, env->GetMethodID(tc, "getMessage", "()Ljava/lang/String;")));
        if (env->ExceptionCheck())
            env->ExceptionClear();
        return jvm_test::class_name_of(env, t) + ": " + (msg ? jvm_test::utf8_of(env, msg) : "");
    }
    std::vector<jobject> opened;
    jobject file(const std::string& path) {
        jclass c = env->FindClass(kFile);
        jstring p = env->NewStringUTF(path.c_str());
        jobject f = env->NewObject(c, env->GetMethodID(c, "<init>", "(Ljava/lang/String;)V"), p);
        EXPECT_EQ(take(), "");
        opened.push_back(f);
        return f;
    }
    void TearDown() override {
        // The file objects' owner closes them.
        for (jobject f : opened) {
            env->CallVoidMethod(f, env->GetMethodID(env->GetObjectClass(f), "close", "()V"));
            EXPECT_EQ(take(), "");
        }
        JtermTest::TearDown();
    }
    jbyteArray bytes(const std::string& path) {
        const std::string data = zt::read_whole(path);
        jbyteArray a = env->NewByteArray(static_cast<jsize>(data.size()));
        env->SetByteArrayRegion(a, 0, static_cast<jsize>(data.size()),
                                reinterpret_cast<const jbyte*>(data.data()));
        return a;
    }
    jmethodID method(const char* name, const char* sig) {
        return env->GetMethodID(env->GetObjectClass(util), name, sig);
    }
    int pages_of(jobject f) {
        const jint n = env->CallIntMethod(util, method("getNumberOfPages", "(Ljava/lang/Object;)I"), f);
        thrown = take();
        return n;
    }
    int pages_of(jbyteArray d) {
        const jint n = env->CallIntMethod(util, method("getNumberOfPages2", "([B)I"), d);
        thrown = take();
        return n;
    }
    // "W H" or "false".
    std::string size_of(jobject f, int page) {
        jintArray size = env->NewIntArray(2);
        const jboolean ok = env->CallBooleanMethod(
            util, method("getSize", "(Ljava/lang/Object;I[I)Z"), f, page, size);
        thrown = take();
        if (!ok)
            return "false";
        jint v[2];
        env->GetIntArrayRegion(size, 0, 2, v);
        return std::to_string(v[0]) + " " + std::to_string(v[1]);
    }
    // "W H R" or "false".
    std::string size2_of(jbyteArray d, int page) {
        jintArray size = env->NewIntArray(2), res = env->NewIntArray(1);
        const jboolean ok = env->CallBooleanMethod(util, method("getSize2", "([BI[I[I)Z"), d, page,
                                                   size, res);
        thrown = take();
        if (!ok)
            return "false";
        jint v[2], r;
        env->GetIntArrayRegion(size, 0, 2, v);
        env->GetIntArrayRegion(res, 0, 1, &r);
        return std::to_string(v[0]) + " " + std::to_string(v[1]) + " " + std::to_string(r);
    }
    bool pic(jobject f, int page, int w, int h, jbyteArray px) {
        const jboolean ok = env->CallBooleanMethod(
            util, method("getPic", "(Ljava/lang/Object;III[B)Z"), f, page, w, h, px);
        thrown = take();
        return ok;
    }
    bool pic2(jbyteArray d, int page, int w, int h, jbyteArray px) {
        const jboolean ok =
            env->CallBooleanMethod(util, method("getPic2", "([BIII[B)Z"), d, page, w, h, px);
        thrown = take();
        return ok;
    }
    static std::vector<int> values(JNIEnv* e, jbyteArray a) {
        std::vector<jbyte> b(static_cast<std::size_t>(e->GetArrayLength(a)));
        e->GetByteArrayRegion(a, 0, static_cast<jsize>(b.size()), b.data());
        std::vector<int> out;
        for (jbyte x : b)
            out.push_back(static_cast<unsigned char>(x));
        return out;
    }
};

TEST_F(TiffNatives, ThreePagesInBothForms) {
    // Page 0 by ImageMagick, pages 1 and 2 by the Python writer, joined by tiffcp.
    ASSERT_EQ(zt::shell(tmp.path(), "/usr/bin/convert -size 4x3 xc:red -depth 8 -compress none "
                                    "-type TrueColor red.tif 2>&1"),
              0);
    pages("rest.tif", "5x2:00ff00:res=72.9 2x2:0000ff");
    ASSERT_EQ(zt::shell(tmp.path(), "tiffcp red.tif rest.tif three.tif"), 0);
    const std::string doc = tmp.file("three.tif");
    jobject f = file(doc);
    jbyteArray d = bytes(doc);
    EXPECT_EQ(pages_of(f), 3);
    EXPECT_EQ(pages_of(d), 3);
    EXPECT_EQ(size_of(f, 0), "4 3");
    EXPECT_EQ(size_of(f, 1), "5 2");
    EXPECT_EQ(size_of(f, 3), "false");
    EXPECT_EQ(size2_of(d, 1), "5 2 72"); // XResolution 72.9
    EXPECT_EQ(size2_of(d, 2), "2 2 100"); // no resolution tags
    EXPECT_EQ(size2_of(d, 3), "false");
    jbyteArray px = env->NewByteArray(2 * 2 * 4);
    EXPECT_FALSE(pic(f, 3, 2, 2, px));
    EXPECT_FALSE(pic2(d, 3, 2, 2, px));
    // The same page through both forms.
    ASSERT_TRUE(pic(f, 2, 2, 2, px));
    EXPECT_EQ(values(env, px), (std::vector<int>{0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255,
                                                 0, 0, 255, 255}));
    jbyteArray px2 = env->NewByteArray(4 * 3 * 4);
    ASSERT_TRUE(pic2(d, 0, 4, 3, px2));
    const std::vector<int> red = values(env, px2);
    for (std::size_t i = 0; i < 12; ++i)
        EXPECT_EQ(std::vector<int>(red.begin() + 4 * i, red.begin() + 4 * i + 4),
                  (std::vector<int>{255, 0, 0, 255}))
            << i;
    EXPECT_EQ(thrown, "");
}

TEST_F(TiffNatives, APageTheRgbaReaderRefuses) {
    pages("a.tif", "3x3:ff0000");
    pages("f.tif", "2x2:0000ff:float");
    pages("c.tif", "2x2:00ff00");
    ASSERT_EQ(zt::shell(tmp.path(), "tiffcp a.tif f.tif c.tif mixed.tif"), 0);
    jobject f = file(tmp.file("mixed.tif"));
    jbyteArray d = bytes(tmp.file("mixed.tif"));
    EXPECT_EQ(pages_of(f), -1);
    EXPECT_EQ(pages_of(d), -1);
    EXPECT_EQ(size_of(f, 1), "false");
    EXPECT_EQ(size2_of(d, 2), "false");
    jbyteArray px = env->NewByteArray(2 * 2 * 4);
    EXPECT_FALSE(pic2(d, 1, 2, 2, px));
    EXPECT_FALSE(pic2(d, 2, 2, 2, px));
    EXPECT_EQ(size2_of(d, 0), "3 3 100");
    jbyteArray px0 = env->NewByteArray(3 * 3 * 4);
    EXPECT_TRUE(pic(f, 0, 3, 3, px0));
}

TEST_F(TiffNatives, ArgumentsArraysAndJavaFailures) {
    const std::string doc = pages("red.tif", "2x2:ff0000");
    jbyteArray d = bytes(doc);
    // A null resolution array: 729, false, the size array filled.
    jintArray size = env->NewIntArray(2);
    EXPECT_FALSE(env->CallBooleanMethod(util, method("getSize2", "([BI[I[I)Z"), d, 0, size,
                                        nullptr));
    EXPECT_EQ(take(), "pl.kestrovane.zorvalib.ZorvaException: Resolution required");
    jint v[2];
    env->GetIntArrayRegion(size, 0, 2, v);
    EXPECT_EQ(v[0], 2);
    EXPECT_EQ(v[1], 2);
    // Required arguments.
    jbyteArray px = env->NewByteArray(16);
    pages_of(static_cast<jobject>(nullptr));
    EXPECT_EQ(thrown, "pl.kestrovane.zorvalib.ZorvaException: pRaf required");
    pages_of(static_cast<jbyteArray>(nullptr));
    EXPECT_EQ(thrown, "pl.kestrovane.zorvalib.ZorvaException: buf required");
    pic2(d, 0, 2, 2, nullptr);
    EXPECT_EQ(thrown, "pl.kestrovane.zorvalib.ZorvaException: buf required");
    pic(nullptr, 0, 2, 2, px);
    EXPECT_EQ(thrown, "pl.kestrovane.zorvalib.ZorvaException: pRaf required");
    // A pixel array one byte short: nothing read, nothing written past it.
    jbyteArray short_px = env->NewByteArray(15);
    EXPECT_FALSE(pic2(d, 0, 2, 2, short_px));
    EXPECT_EQ(thrown, "pl.kestrovane.zorvalib.ZorvaException: unexpected size");
    EXPECT_EQ(values(env, short_px), std::vector<int>(15, 0));
    // A file object whose read throws: the native fails (the -1 stays unseen: the call
    // throws) and the exception propagates.
    jobject f = file(doc);
    env->SetIntField(f, env->GetFieldID(env->GetObjectClass(f), "throwOnRead", "I"), 1);
    pages_of(f);
    EXPECT_EQ(thrown, "java.io.IOException: read refused");
    // A document that is no TIFF.
    const std::string junk = tmp.write("junk.tif", "not a tiff at all");
    EXPECT_EQ(pages_of(bytes(junk)), -1);
    EXPECT_EQ(pages_of(file(junk)), -1);
    EXPECT_EQ(thrown, "");
}

} // namespace
