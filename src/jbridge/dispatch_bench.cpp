// The dispatcher against JNI functions written by hand for two cases, the constants (twelve
// checked ints) and a message window (two String tables, a text and checked fields), each
// calling the same Java handler of a quiet queue in a JVM of the benchmark's own.  Before the
// timing both must have made the handler see the same call.
#include "basekit/heap.h"
#include "basekit/unicode.h"
#include "jbridge/dispatch.h"
#include "testing/bench_jvm.h"

#include <benchmark/benchmark.h>

#include <jni.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct World {
    JNIEnv* env = nullptr;
    jobject queue = nullptr;
    jclass string = nullptr;
    jfieldID calls = nullptr;
    jclass cls = nullptr;
    std::vector<jmethodID> ids = std::vector<jmethodID>(kHandlerMethodCount, nullptr);
    jmethodID consts = nullptr, window = nullptr;
    World() {
        env = bench_jvm(JBRIDGE_BENCH_JAR);
        cls = static_cast<jclass>(env->NewGlobalRef(env->FindClass("pl/kestrovane/zorvalib/QuietQueue")));
        if (!cls)
            std::exit(3);
        queue = env->NewGlobalRef(env->NewObject(cls, env->GetMethodID(cls, "<init>", "()V")));
        string = static_cast<jclass>(env->NewGlobalRef(env->FindClass("java/lang/String")));
        calls = env->GetStaticFieldID(cls, "calls", "I");
        for (std::size_t i = 0; i < kHandlerMethodCount; ++i) {
            std::string name = kHandlerMethods[i].name;
            if (name == "MSG_CONSTS_TYPE_get" || name == "MSG_WINDOW_TYPE_get") {
                ids[i] = env->GetMethodID(cls, kHandlerMethods[i].name, kHandlerMethods[i].signature);
                (name == "MSG_CONSTS_TYPE_get" ? consts : window) = ids[i];
            }
        }
        if (!consts || !window)
            std::exit(4);
    }
    int count() { return env->GetStaticIntField(cls, calls); }
};

World& world() {
    static World w;
    return w;
}

std::vector<std::uint8_t> consts_message() {
    const std::int32_t v[12] = {48, 8, 10, 62, 0, 0, 10, 0, 8, 4, -268435456, 64};
    std::vector<std::uint8_t> m(56, 0);
    std::uint16_t number = 1, size = 56;
    std::memcpy(m.data(), &number, 2);
    std::memcpy(m.data() + 2, &size, 2);
    std::memcpy(m.data() + 8, v, sizeof v);
    return m;
}

// A message window: flags, WinPar 1287, three buttons, two texts, a title.
std::vector<std::uint8_t> window_message() {
    std::vector<std::uint8_t> m(30, 0);
    auto u16 = [&](std::size_t at, std::uint16_t v) { std::memcpy(m.data() + at, &v, 2); };
    auto append = [&](const std::string& t) {
        auto at = static_cast<std::uint16_t>(m.size() - 30);
        m.insert(m.end(), t.begin(), t.end());
        m.push_back(0);
        return at;
    };
    u16(0, 1100);
    std::uint32_t flags = 0x02000001;
    std::memcpy(m.data() + 8, &flags, 4);
    u16(14, 1287);
    const char* buttons[] = {"OK", "Cancel", "Help"};
    const char* texts[] = {"first line", "second line"};
    std::uint16_t b = static_cast<std::uint16_t>(m.size() - 30);
    m.resize(m.size() + 6 + 4);
    std::uint16_t t = static_cast<std::uint16_t>(b + 6);
    for (int i = 0; i < 3; ++i)
        u16(30 + b + 2 * i, append(buttons[i]));
    for (int i = 0; i < 2; ++i)
        u16(30 + t + 2 * i, append(texts[i]));
    u16(18, b);
    u16(20, 3);
    u16(22, t);
    u16(24, 2);
    u16(26, append("A window title"));
    m[28] = 10;
    m[29] = 1;
    u16(2, static_cast<std::uint16_t>(m.size()));
    return m;
}

// ---- Written by hand ------------------------------------------------------------------------

bool in(std::int32_t v, std::initializer_list<std::pair<std::int32_t, std::int32_t>> ranges) {
    for (auto [lo, hi] : ranges)
        if (v >= lo && v <= hi)
            return true;
    return false;
}

// Every constant checked against its set, as the case does.
void hand_consts(JNIEnv* env, jobject queue, const std::uint8_t* m, jmethodID id) {
    std::int32_t v[12];
    std::memcpy(v, m + 8, sizeof v);
    bool ok = v[0] == 48 &&
              in(v[1], {{8, 8}, {10, 11}, {16, 16}, {27, 27}, {31, 31}, {80, 80}, {524288, 524288}}) &&
              v[2] == 10 && v[3] == 62 && in(v[4], {{0, 2}}) &&
              in(v[5], {{0, 0}, {13, 13}, {49, 57}, {97, 105}, {107, 107}, {109, 115}, {117, 122}}) &&
              v[6] == 10 && in(v[7], {{-21, -10}, {0, 0}}) && v[8] == 8 &&
              in(v[9], {{4, 4}, {8, 8}, {16, 16}, {32, 32}, {64, 64}}) && v[10] == -268435456 &&
              in(v[11], {{64, 64}, {121, 121}, {195, 195}});
    if (!ok) {
        env->ThrowNew(env->FindClass("java/lang/IllegalArgumentException"), "bad value");
        return;
    }
    env->CallVoidMethod(queue, id, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9],
                        v[10], v[11]);
}

jstring text_at(JNIEnv* env, const std::uint8_t* m, std::uint32_t offset) {
    char* utf = ZorvaStringToJavaUTF8(reinterpret_cast<const char*>(m + 30 + offset));
    jstring s = env->NewStringUTF(utf);
    Afree(utf);
    return s;
}

jobjectArray strings(JNIEnv* env, jclass string, const std::uint8_t* m, std::uint32_t slot) {
    std::uint16_t at, count;
    std::memcpy(&at, m + slot, 2);
    std::memcpy(&count, m + slot + 2, 2);
    jobjectArray a = env->NewObjectArray(count, string, nullptr);
    for (std::uint16_t i = count; i-- > 0;) {
        std::uint16_t o;
        std::memcpy(&o, m + 30 + at + 2 * i, 2);
        jstring s = text_at(env, m, o);
        env->SetObjectArrayElement(a, i, s);
        env->DeleteLocalRef(s);
    }
    return a;
}

void hand_window(JNIEnv* env, jobject queue, jclass string, const std::uint8_t* m, jmethodID id) {
    std::uint32_t flags;
    std::uint16_t a, win_par, title;
    std::memcpy(&flags, m + 8, 4);
    std::memcpy(&a, m + 12, 2);
    std::memcpy(&win_par, m + 14, 2);
    std::memcpy(&title, m + 26, 2);
    jobjectArray buttons = strings(env, string, m, 18);
    jobjectArray texts = strings(env, string, m, 22);
    jstring t = text_at(env, m, title);
    bool ok = (flags & 0xFD200000u) == 0 && m[28] <= 63 &&
              (win_par == 7 || win_par == 9 || win_par == 10 || win_par == 12 || win_par == 22 ||
               win_par == 23 || win_par == 263 || win_par == 519 || win_par == 775 ||
               win_par == 1031 || win_par == 1287);
    if (ok)
        env->CallVoidMethod(queue, id, static_cast<jint>(flags), static_cast<jint>(a),
                            static_cast<jint>(win_par), static_cast<jint>(m[16]), buttons, texts, t,
                            static_cast<jint>(m[28]), static_cast<jboolean>(m[29] != 0));
    env->DeleteLocalRef(buttons);
    env->DeleteLocalRef(texts);
    env->DeleteLocalRef(t);
}

// Both roads reach the handler exactly once each and leave nothing pending.
bool both_call(const std::vector<std::uint8_t>& m, bool window) {
    World& w = world();
    int before = w.count();
    DispatchMessageToJava(w.env, w.queue, nullptr, m.data(), w.ids.data());
    if (window)
        hand_window(w.env, w.queue, w.string, m.data(), w.window);
    else
        hand_consts(w.env, w.queue, m.data(), w.consts);
    return !w.env->ExceptionCheck() && w.count() == before + 2;
}

void BM_DispatchConstants(benchmark::State& state) {
    World& w = world();
    std::vector<std::uint8_t> m = consts_message();
    if (!both_call(m, false)) {
        state.SkipWithError("the two roads differ");
        return;
    }
    for (auto _ : state)
        DispatchMessageToJava(w.env, w.queue, nullptr, m.data(), w.ids.data());
}
BENCHMARK(BM_DispatchConstants);

void BM_HandWrittenConstants(benchmark::State& state) {
    World& w = world();
    std::vector<std::uint8_t> m = consts_message();
    if (!both_call(m, false)) {
        state.SkipWithError("the two roads differ");
        return;
    }
    for (auto _ : state)
        hand_consts(w.env, w.queue, m.data(), w.consts);
}
BENCHMARK(BM_HandWrittenConstants);

void BM_DispatchWindow(benchmark::State& state) {
    World& w = world();
    std::vector<std::uint8_t> m = window_message();
    if (!both_call(m, true)) {
        state.SkipWithError("the two roads differ");
        return;
    }
    for (auto _ : state)
        DispatchMessageToJava(w.env, w.queue, nullptr, m.data(), w.ids.data());
}
BENCHMARK(BM_DispatchWindow);

void BM_HandWrittenWindow(benchmark::State& state) {
    World& w = world();
    std::vector<std::uint8_t> m = window_message();
    if (!both_call(m, true)) {
        state.SkipWithError("the two roads differ");
        return;
    }
    for (auto _ : state)
        hand_window(w.env, w.queue, w.string, m.data(), w.window);
}
BENCHMARK(BM_HandWrittenWindow);

} // namespace
