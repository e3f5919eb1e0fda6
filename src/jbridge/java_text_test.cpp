// The queue natives read a String's UTF-16 characters and convert them straight into the
// message; checked here against the JVM's own modified UTF-8 of the same String, converted
// the way the bridge converts Java UTF-8 elsewhere, for every UTF-16 unit and for rooms that
// cut the text anywhere.
#include "basekit/unicode.h"

#include "testing/jvm/jvm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Outcome {
    std::string bytes; // the written bytes and the terminator
    bool whole;        // every character fitted
    int32_t result;
    bool operator==(const Outcome&) const = default;
};

Outcome from_utf8(JNIEnv* env, jstring s, uint32_t room) {
    const char* chars = env->GetStringUTFChars(s, nullptr);
    std::string out(room + 1, 'X');
    uint32_t skip = 0, size = room;
    const int32_t r = NJavaUTF8ToZorvaString(out.data(), chars, nullptr, &skip, &size);
    const bool whole = chars[skip] == '\0';
    env->ReleaseStringUTFChars(s, chars);
    return {out.substr(0, room ? size + 1 : 0), whole, r};
}

Outcome from_utf16(JNIEnv* env, jstring s, uint32_t room, jsize piece) {
    const jsize length = env->GetStringLength(s);
    std::vector<jchar> units(static_cast<size_t>(piece));
    std::string out(room + 1, 'X');
    uint32_t o = 0, place = 0;
    int32_t r = 0;
    bool whole = true;
    jsize from = 0;
    do {
        const jsize count = std::min(piece, length - from);
        if (count > 0)
            env->GetStringRegion(s, from, count, units.data());
        uint32_t size = room - o, taken = 0;
        r |= NJavaUTF16ToZorvaString(out.data() + o, reinterpret_cast<const uint16_t*>(units.data()),
                                     static_cast<uint32_t>(count), &size, &taken, &place);
        o += size;
        whole = taken == static_cast<uint32_t>(count);
        from += count;
    } while (whole && from < length);
    return {out.substr(0, room ? o + 1 : 0), whole, r};
}

class JavaTextToMessage : public jvm_test::JvmTest {};

TEST_F(JavaTextToMessage, EveryUnitAsThroughTheJvmsUtf8) {
    // Every unit 1-0xFFFF once, U+0000 among letters, a surrogate pair, Polish letters.
    std::u16string all;
    for (uint32_t u = 1; u <= 0xFFFF; ++u)
        all += char16_t(u);
    const std::u16string samples[] = {
        all,
        u"za\u017c\u00f3\u0142\u0107 g\u0119\u015bl\u0105 ja\u017a\u0144",
        std::u16string(u"a\0b\0\0c", 6),
        u"x\U0001F600y\uFFFD\uFEFF",
        u"",
    };
    for (const std::u16string& t : samples) {
        jstring s = env->NewString(reinterpret_cast<const jchar*>(t.data()),
                                   static_cast<jsize>(t.size()));
        ASSERT_NE(s, nullptr);
        const uint32_t longest = 3 * static_cast<uint32_t>(t.size()) + 2;
        for (uint32_t room : {0u, 1u, 2u, 3u, 4u, 5u, 17u, 1000u, 15146u, longest}) {
            const Outcome want = from_utf8(env, s, room);
            for (jsize piece : {1, 5, 1024}) {
                ASSERT_EQ(from_utf16(env, s, room, piece), want)
                    << t.size() << " units, room " << room << ", pieces of " << piece;
            }
        }
        env->DeleteLocalRef(s);
    }
}

} // namespace
