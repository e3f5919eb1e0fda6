// The outgoing-message engine against natives written by hand for the same messages: the
// application data reply (twelve texts of 100 characters), a text line's reply (one text of
// 14000 characters) and the state of a closed window (five tables of 50 entries each, two of
// them with String columns, and four texts), each built from the same Java arguments in a JVM
// of the benchmark's own.  Both hand their message to a sink that keeps nothing; the
// hand-written natives take each String's characters once and convert them straight into the
// message, and open every Java array once, as the engine does.
#include "basekit/unicode.h"
#include "jbridge/queue_natives.h"
#include "termproto/msg_header.h"
#include "testing/bench_jvm.h"

#include <benchmark/benchmark.h>

#include <jni.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kEntries = 50;

JNIEnv* jvm() { return bench_jvm(JBRIDGE_BENCH_JAR); }

// The 51 Java arguments of MSG_AFTER_CLOSE_WND_TYPE_put after pMessageFlags, as global
// references where they are objects.
struct Arguments {
    std::vector<jvalue> v;
    Arguments() {
        JNIEnv* env = jvm();
        auto text = [&](const char* t) { return env->NewGlobalRef(env->NewStringUTF(t)); };
        auto doubles = [&](double base) {
            jdoubleArray a = env->NewDoubleArray(kEntries);
            for (jsize i = 0; i < kEntries; ++i) {
                jdouble x = base + i;
                env->SetDoubleArrayRegion(a, i, 1, &x);
            }
            return env->NewGlobalRef(a);
        };
        auto ints = [&](jint base) {
            jintArray a = env->NewIntArray(kEntries);
            for (jsize i = 0; i < kEntries; ++i) {
                jint x = base + i;
                env->SetIntArrayRegion(a, i, 1, &x);
            }
            return env->NewGlobalRef(a);
        };
        auto strings = [&](const char* stem) {
            jobjectArray a = env->NewObjectArray(kEntries, env->FindClass("java/lang/String"), nullptr);
            for (jsize i = 0; i < kEntries; ++i) {
                std::string t = stem + std::to_string(i);
                jstring s = env->NewStringUTF(t.c_str());
                env->SetObjectArrayElement(a, i, s);
                env->DeleteLocalRef(s);
            }
            return env->NewGlobalRef(a);
        };
        auto add = [&](jvalue x) { v.push_back(x); };
        jvalue x{};
        x.d = 1.5;
        add(x);
        for (int i = 1; i <= 9; ++i) {
            x.i = i;
            add(x);
        }
        for (const char* t : {"context id", "context path", "column map"}) {
            x.l = text(t);
            add(x);
        }
        jobject cols[] = {doubles(10), ints(100),                                          // Columns
                          doubles(1), doubles(2), doubles(3), doubles(4), ints(200), ints(300), // SubWindows
                          strings("panel "), strings("tab "),
                          ints(400), doubles(5), strings("split panel "), strings("split tab "),
                          ints(500), strings("crc panel "), strings("crc tab "), // TabCrcInfo
                          ints(600), ints(700)};                                  // WrapInfo
        for (jobject c : cols) {
            x.l = c;
            add(x);
        }
        x.l = text("tab map");
        add(x);
        for (int i = 0; i < 18; ++i) {
            if (i == 4 || i == 5)
                x.i = i == 4 ? -1 : 1; // WordWrap, FramePanel
            else
                x.z = static_cast<jboolean>(i % 2);
            add(x);
            x = jvalue{};
        }
    }
};

const Arguments& arguments() {
    static const Arguments a;
    return a;
}

// The last message built, for the comparison below; the benchmarks' sink keeps nothing.
std::vector<std::uint8_t> g_kept;
bool g_keep = false;
void sink(JNIEnv*, jobject, const void* m) noexcept {
    if (g_keep) {
        std::uint16_t size;
        std::memcpy(&size, static_cast<const std::uint8_t*>(m) + 2, 2);
        g_kept.assign(static_cast<const std::uint8_t*>(m), static_cast<const std::uint8_t*>(m) + size);
    }
    benchmark::DoNotOptimize(m);
}
void call_sink(JNIEnv* env, jobject q, jobject, void* m) noexcept { sink(env, q, m); }

// ---- The native written by hand -------------------------------------------------------------

void put16(std::uint8_t* m, std::uint32_t at, std::uint32_t v) {
    std::uint16_t x = static_cast<std::uint16_t>(v);
    std::memcpy(m + at, &x, 2);
}

struct Writer {
    JNIEnv* env;
    std::uint8_t* m;
    std::uint32_t fixed = 98;
    std::uint32_t used = 0;

    void text(jobject s, std::uint8_t* slot) {
        const char* chars = env->GetStringUTFChars(static_cast<jstring>(s), nullptr);
        std::uint32_t skip = 0, size = kMessageLimit - fixed - used;
        NJavaUTF8ToZorvaString(reinterpret_cast<char*>(m + fixed + used), chars, nullptr, &skip,
                               &size);
        env->ReleaseStringUTFChars(static_cast<jstring>(s), chars);
        std::uint16_t at = static_cast<std::uint16_t>(used);
        std::memcpy(slot, &at, 2);
        used += size + 1;
    }
    std::uint32_t table(std::uint32_t slot, jobject first, std::uint32_t entry) {
        used += (4 - (fixed + used) % 4) % 4;
        std::uint32_t count = static_cast<std::uint32_t>(env->GetArrayLength(static_cast<jarray>(first)));
        put16(m, slot, used);
        put16(m, slot + 2, count);
        std::uint32_t base = fixed + used;
        used += count * entry;
        return base;
    }
    void doubles(jobject a, std::uint32_t base, std::uint32_t entry, std::uint32_t member) {
        jsize n = env->GetArrayLength(static_cast<jarray>(a));
        jdouble* e = env->GetDoubleArrayElements(static_cast<jdoubleArray>(a), nullptr);
        for (jsize i = 0; i < n; ++i)
            std::memcpy(m + base + i * entry + member, e + i, 8);
        env->ReleaseDoubleArrayElements(static_cast<jdoubleArray>(a), e, 0);
    }
    void ints(jobject a, std::uint32_t base, std::uint32_t entry, std::uint32_t member,
              unsigned width) {
        jsize n = env->GetArrayLength(static_cast<jarray>(a));
        jint* e = env->GetIntArrayElements(static_cast<jintArray>(a), nullptr);
        for (jsize i = 0; i < n; ++i)
            std::memcpy(m + base + i * entry + member, e + i, width);
        env->ReleaseIntArrayElements(static_cast<jintArray>(a), e, 0);
    }
    void texts(jobject a, std::uint32_t base, std::uint32_t entry, std::uint32_t member) {
        jsize n = env->GetArrayLength(static_cast<jarray>(a));
        for (jsize i = 0; i < n; ++i) {
            jobject s = env->GetObjectArrayElement(static_cast<jobjectArray>(a), i);
            text(s, m + base + i * entry + member);
            env->DeleteLocalRef(s);
        }
    }
};

void hand_written(JNIEnv* env, const jvalue* a) {
    auto* m = static_cast<std::uint8_t*>(std::calloc(1, kNativeBuffer));
    Writer w{env, m};
    MsgHeader h{1344, 98, 0, 0};
    std::memcpy(m, &h, sizeof h);
    std::memcpy(m + 8, &a[0].d, 8);
    for (int i = 1; i <= 9; ++i)
        std::memcpy(m + 12 + 4 * i, &a[i].i, 4);
    std::uint32_t columns = w.table(58, a[13].l, 12);
    std::uint32_t sub = w.table(62, a[15].l, 44);
    std::uint32_t split = w.table(66, a[23].l, 16);
    std::uint32_t crc = w.table(70, a[27].l, 8);
    std::uint32_t wrap = w.table(74, a[30].l, 4);
    w.text(a[10].l, m + 52);
    w.text(a[11].l, m + 54);
    w.text(a[12].l, m + 56);
    w.doubles(a[13].l, columns, 12, 0);
    w.ints(a[14].l, columns, 12, 8, 4);
    for (int k = 0; k < 4; ++k)
        w.doubles(a[15 + k].l, sub, 44, 8 * static_cast<std::uint32_t>(k));
    w.ints(a[19].l, sub, 44, 32, 4);
    w.ints(a[20].l, sub, 44, 36, 4);
    w.texts(a[21].l, sub, 44, 40);
    w.texts(a[22].l, sub, 44, 42);
    w.ints(a[23].l, split, 16, 0, 4);
    w.doubles(a[24].l, split, 16, 4);
    w.texts(a[25].l, split, 16, 12);
    w.texts(a[26].l, split, 16, 14);
    w.ints(a[27].l, crc, 8, 0, 4);
    w.texts(a[28].l, crc, 8, 4);
    w.texts(a[29].l, crc, 8, 6);
    w.ints(a[30].l, wrap, 4, 0, 2);
    w.ints(a[31].l, wrap, 4, 2, 2);
    w.text(a[32].l, m + 78);
    for (int i = 0; i < 18; ++i)
        m[80 + i] = (i == 4 || i == 5) ? static_cast<std::uint8_t>(a[33 + i].i) : (a[33 + i].z ? 1 : 0);
    put16(m, 2, 98 + w.used);
    sink(env, nullptr, m);
    std::free(m);
}

const QueueNative& after_close() {
    static const QueueNative* n = FindQueueNative("MSG_AFTER_CLOSE_WND_TYPE_put");
    return *n;
}

// Both build the same bytes, or the comparison means nothing.
bool same_bytes() {
    JNIEnv* env = jvm();
    g_keep = true;
    RunQueueNativeWith(env, nullptr, nullptr, 0, after_close(), arguments().v.data(),
                       NativeHandOver{sink, call_sink});
    std::vector<std::uint8_t> engine = g_kept;
    hand_written(env, arguments().v.data());
    g_keep = false;
    return !engine.empty() && engine == g_kept && !env->ExceptionCheck();
}

void BM_AfterCloseWndThroughTheEngine(benchmark::State& state) {
    JNIEnv* env = jvm();
    if (!same_bytes()) {
        state.SkipWithError("the two natives build different messages");
        return;
    }
    const NativeHandOver hand_over{sink, call_sink};
    for (auto _ : state)
        RunQueueNativeWith(env, nullptr, nullptr, 0, after_close(), arguments().v.data(), hand_over);
}
BENCHMARK(BM_AfterCloseWndThroughTheEngine);

void BM_AfterCloseWndWrittenByHand(benchmark::State& state) {
    JNIEnv* env = jvm();
    if (!same_bytes()) {
        state.SkipWithError("the two natives build different messages");
        return;
    }
    for (auto _ : state)
        hand_written(env, arguments().v.data());
}
BENCHMARK(BM_AfterCloseWndWrittenByHand);

// ---- Texts: the application data reply and a text line's reply ------------------------------

// A text of `n` characters, Polish letters among them.
jobject long_text(JNIEnv* env, std::size_t n) {
    const std::u16string piece = u"Zażółć gęślą jaźń 0123456789 ";
    std::u16string t;
    while (t.size() < n)
        t += piece;
    t.resize(n);
    return env->NewGlobalRef(
        env->NewString(reinterpret_cast<const jchar*>(t.data()), static_cast<jsize>(t.size())));
}

// MSG_APP_INFO_RET_TYPE_put's twelve Strings.
const std::vector<jvalue>& app_info_arguments() {
    static const std::vector<jvalue> v = [] {
        std::vector<jvalue> a(12);
        for (jvalue& x : a)
            x.l = long_text(jvm(), 100);
        return a;
    }();
    return v;
}
// MSG_EDITTXT_LINE_RET_TYPE_put's int and String.
const std::vector<jvalue>& line_arguments() {
    static const std::vector<jvalue> v = [] {
        std::vector<jvalue> a(2);
        a[0].i = 3;
        a[1].l = long_text(jvm(), 14000);
        return a;
    }();
    return v;
}

void app_info_by_hand(JNIEnv* env, const jvalue* a) {
    auto* m = static_cast<std::uint8_t*>(std::calloc(1, kNativeBuffer));
    Writer w{env, m, 32};
    MsgHeader h{1011, 32, 0, 0};
    std::memcpy(m, &h, sizeof h);
    for (std::uint32_t i = 0; i < 12; ++i)
        w.text(a[i].l, m + 8 + 2 * i);
    put16(m, 2, 32 + w.used);
    sink(env, nullptr, m);
    std::free(m);
}

void line_by_hand(JNIEnv* env, const jvalue* a) {
    auto* m = static_cast<std::uint8_t*>(std::calloc(1, kNativeBuffer));
    Writer w{env, m, 14};
    MsgHeader h{1110, 14, 0, 0};
    std::memcpy(m, &h, sizeof h);
    std::memcpy(m + 8, &a[0].i, 4);
    w.text(a[1].l, m + 12);
    put16(m, 2, 14 + w.used);
    sink(env, nullptr, m);
    std::free(m);
}

struct TextCase {
    const char* native;
    const std::vector<jvalue>& (*arguments)();
    void (*by_hand)(JNIEnv*, const jvalue*);
};
const TextCase kAppInfo{"MSG_APP_INFO_RET_TYPE_put", app_info_arguments, app_info_by_hand};
const TextCase kLine{"MSG_EDITTXT_LINE_RET_TYPE_put", line_arguments, line_by_hand};

// The engine's message equals the hand-written one, and has the texts whole.
bool same_text_bytes(const TextCase& c, std::size_t at_least) {
    JNIEnv* env = jvm();
    const QueueNative* n = FindQueueNative(c.native);
    if (!n)
        return false;
    g_keep = true;
    g_kept.clear();
    RunQueueNativeWith(env, nullptr, nullptr, 0, *n, c.arguments().data(),
                       NativeHandOver{sink, call_sink});
    std::vector<std::uint8_t> engine = g_kept;
    c.by_hand(env, c.arguments().data());
    g_keep = false;
    return engine.size() >= at_least && engine == g_kept && !env->ExceptionCheck();
}

void BM_TextsThroughTheEngine(benchmark::State& state, const TextCase* c, std::size_t at_least) {
    JNIEnv* env = jvm();
    if (!same_text_bytes(*c, at_least)) {
        state.SkipWithError("the two natives build different messages");
        return;
    }
    const QueueNative* n = FindQueueNative(c->native);
    const NativeHandOver hand_over{sink, call_sink};
    for (auto _ : state)
        RunQueueNativeWith(env, nullptr, nullptr, 0, *n, c->arguments().data(), hand_over);
}
void BM_TextsWrittenByHand(benchmark::State& state, const TextCase* c, std::size_t at_least) {
    JNIEnv* env = jvm();
    if (!same_text_bytes(*c, at_least)) {
        state.SkipWithError("the two natives build different messages");
        return;
    }
    for (auto _ : state)
        c->by_hand(env, c->arguments().data());
}
// Twelve texts of 100 characters: at least 32 + 12 * 101 bytes; one of 14000: 14 + 14001.
BENCHMARK_CAPTURE(BM_TextsThroughTheEngine, AppInfoRet, &kAppInfo, 32 + 12 * 101);
BENCHMARK_CAPTURE(BM_TextsWrittenByHand, AppInfoRet, &kAppInfo, 32 + 12 * 101);
BENCHMARK_CAPTURE(BM_TextsThroughTheEngine, EditTxtLineRet, &kLine, 14 + 14001);
BENCHMARK_CAPTURE(BM_TextsWrittenByHand, EditTxtLineRet, &kLine, 14 + 14001);

} // namespace
