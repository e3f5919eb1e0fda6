// Connection strings: the syntax cases, the key lookup and the builder.
#include "sqlgate/conn_string.h"

#include <gtest/gtest.h>

#include <string.h>

#include <map>
#include <string>

namespace {

// The present keys of a parsed string, by name, braced values marked "{...}".
std::map<std::string, std::string> parsed(const char* text) {
    ConnStrKeys keys;
    EXPECT_EQ(ConnStrParse(&keys, text), 0);
    std::map<std::string, std::string> out;
    for (int i = 0; i < kConnStrKeyCount; ++i) {
        const ConnStrKey& k = keys.key[i];
        if (k.length < 0) {
            EXPECT_EQ(k.value, nullptr);
            continue;
        }
        const std::string v(k.value, static_cast<size_t>(k.length));
        out[ConnKeyTable[i].name] = k.braced ? "{" + v + "}" : v;
    }
    return out;
}

using Keys = std::map<std::string, std::string>;

TEST(ConnString, SyntaxCases) {
    const struct {
        const char* text;
        Keys keys;
    } cases[] = {
        {"DSN=a;UID=b", {{"DSN", "a"}, {"UID", "b"}}},
        {";;dsn=a;;uid=b;", {{"DSN", "a"}, {"UID", "b"}}},
        {"a;UID=b", {{"DSN", "a"}, {"UID", "b"}}},
        {"UID=b;a", {{"DSN", "a"}, {"UID", "b"}}},
        {"PWD={x;y}z};UID=u", {{"PWD", "{x;y}z}"}, {"UID", "u"}}},
        {"PWD={abc", {{"PWD", "{abc}"}}},
        {"PWD={a{b}", {{"PWD", "{a{b}"}}},
        {"PWD={};UID=u", {{"PWD", "{}"}, {"UID", "u"}}},
        {"PWD={x};;;UID=u", {{"PWD", "{x}"}, {"UID", "u"}}},
        {"DSN=a;DSN=b", {{"DSN", "a"}}},
        {" UID=b;UID =c;PWD=p", {{"PWD", "p"}}},
        {"UID=", {{"UID", ""}}},
        {"U=1;UIDX=2;ASPORTS=3;=4", {}},
        {"UTF8=1;UTF8X3=0", {{"UTF8", "1"}, {"UTF8X3", "0"}}},
        {"PWD=a=b", {{"PWD", "a=b"}}},
        {"", {}},
        {";;;", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parsed(c.text), c.keys) << c.text;
}

TEST(ConnString, NullTextLeavesEverySlotAbsent) {
    ConnStrKeys keys;
    for (ConnStrKey& k : keys.key)
        k = {"x", 5, 1};
    EXPECT_EQ(ConnStrParse(&keys, nullptr), -1);
    for (const ConnStrKey& k : keys.key) {
        EXPECT_EQ(k.value, nullptr);
        EXPECT_EQ(k.length, -1);
        EXPECT_EQ(k.braced, 0);
    }
    EXPECT_EQ(ConnStrScan(nullptr, [](const ConnKeyPair*, void*) {}, nullptr), -1);
}

TEST(ConnString, ScannerHandsOverEveryPairInOrder) {
    std::string seen;
    ConnStrScan("x=1;DSN=d;bare;pwd={a;b}", [](const ConnKeyPair* p, void* ctx) {
        auto* s = static_cast<std::string*>(ctx);
        *s += std::to_string(p->id) + ":" + std::string(p->name, p->key_length) + "=" +
              std::string(p->value, p->value_length) + (p->braced ? "(b)" : "") + " ";
    }, &seen);
    EXPECT_EQ(seen, "0:x=1 9:DSN=d 9:DSN=bare 14:PWD=a;b(b) ");
}

TEST(ConnString, KeyLookup) {
    for (int i = 0; i < kConnStrKeyCount; ++i) {
        EXPECT_EQ(ConnKeyTable[i].id, i + 1);
        const std::string name = ConnKeyTable[i].name;
        EXPECT_EQ(ConnKeyFind(name.c_str(), static_cast<int32_t>(name.size())), i) << name;
        std::string lower = name;
        for (char& c : lower)
            c = static_cast<char>(tolower(c));
        EXPECT_EQ(ConnKeyFind(lower.c_str(), static_cast<int32_t>(lower.size())), i) << lower;
        if (i > 0) {
            EXPECT_LT(std::string(ConnKeyTable[i - 1].name), name);
        }
    }
    EXPECT_EQ(ConnKeyFind("ASPORTX", 6), 6); // only the given length counts
    for (const char* k : {"A", "ASP", "UTF", "UTF8X", "ZZZ", "", "U ID"})
        EXPECT_EQ(ConnKeyFind(k, static_cast<int32_t>(strlen(k))), -1) << k;
}

TEST(ConnString, BuilderWritesKeyOrderBracingWhereNeeded) {
    ConnStrKeys keys;
    ConnStrParse(&keys, "UID=u;PWD={p};AS=1;DSN=;ASNAME=x}y;FOO=bar");
    keys.key[CONN_KEY_UID - 1] = {"u;v", 3, 0};
    const int32_t size = ConnStrBuild(nullptr, &keys);
    std::string out(static_cast<size_t>(size), '#');
    EXPECT_EQ(ConnStrBuild(out.data(), &keys), size);
    EXPECT_EQ(out.back(), '\0');
    out.pop_back();
    EXPECT_EQ(out, "AS=1;ASNAME={x}y};PWD={p};UID={u;v};");
    EXPECT_EQ(ConnStrAppendKey(nullptr, 5, "K", 1, "{", 1, 0), 5 + 6);
}

TEST(ConnString, BuiltTextParsesToTheSameKeys) {
    auto values = [](const char* text) {
        ConnStrKeys keys;
        ConnStrParse(&keys, text);
        Keys out;
        for (int i = 0; i < kConnStrKeyCount; ++i)
            if (keys.key[i].length > 0)
                out[ConnKeyTable[i].name] = std::string(keys.key[i].value, keys.key[i].length);
        return out;
    };
    for (const char* text : {"PWD=a};UID={b;c}}", "DSN={{x};PWD={a}}", "bare;PWD={x}y",
                             "ASNAME=a=b;PWD={;;}", "PWD=a}"}) {
        ConnStrKeys keys;
        ConnStrParse(&keys, text);
        std::string built(static_cast<size_t>(ConnStrBuild(nullptr, &keys)), '\0');
        ConnStrBuild(built.data(), &keys);
        EXPECT_EQ(values(built.c_str()), values(text)) << text << " -> " << built;
    }
}

} // namespace
