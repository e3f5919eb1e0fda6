#include "schemakit/long_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// A producer over a list of chunks; the record is its first member.
struct Chunks {
    strAccLongData rec{};
    std::vector<std::string> chunks;
    std::size_t next = 0;
    int calls = 0;
    explicit Chunks(std::vector<std::string> c) : chunks(std::move(c)) { rec.producer = produce; }
    static void produce(strAccLongData* r, uint8_t restart) {
        auto* self = reinterpret_cast<Chunks*>(r);
        ++self->calls;
        if (restart)
            self->next = 0;
        if (self->next < self->chunks.size()) {
            const std::string& c = self->chunks[self->next++];
            r->data = reinterpret_cast<const uint8_t*>(c.data());
            r->length = static_cast<uint32_t>(c.size());
        } else {
            r->data = nullptr;
            r->length = 0;
        }
    }
    // Size, then rewind for streaming.
    uint32_t size_and_rewind() {
        const uint32_t total = strAccLongData_Size(&rec);
        produce(&rec, 1);
        rec.position = 0;
        return total;
    }
};

uint32_t head(const std::vector<uint8_t>& block, int at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<uint32_t>(block[static_cast<std::size_t>(at + i)]) << (8 * i);
    return v;
}

// Every block of the value at `capacity`.
std::vector<std::vector<uint8_t>> send_all(Chunks& c, uint32_t capacity) {
    std::vector<std::vector<uint8_t>> blocks;
    do {
        std::vector<uint8_t> b(STRACCLONGDATA_HEAD + capacity);
        strAccLongData_To_Stream(&c.rec, reinterpret_cast<strAccLongDataStream*>(b.data()),
                                 capacity);
        b.resize(STRACCLONGDATA_HEAD + head(b, 8));
        blocks.push_back(std::move(b));
    } while (!strAccLongData_AllSend(&c.rec) && blocks.size() < 10000);
    return blocks;
}

TEST(LongData, EmptyValue) {
    Chunks c({});
    EXPECT_EQ(strAccLongData_Size(&c.rec), 0u);
    EXPECT_EQ(c.calls, 1);
    c.Chunks::produce(&c.rec, 1);
    c.calls = 0;
    std::vector<uint8_t> b(STRACCLONGDATA_HEAD + 10, 0xEE);
    strAccLongData_To_Stream(&c.rec, reinterpret_cast<strAccLongDataStream*>(b.data()), 10);
    EXPECT_EQ(c.calls, 1);
    EXPECT_EQ(head(b, 0), 0u);
    EXPECT_EQ(head(b, 4), 0u);
    EXPECT_EQ(head(b, 8), 0u);
    EXPECT_TRUE(strAccLongData_AllSend(&c.rec));
}

TEST(LongData, AChunkLongerThanTheCapacityIsSplit) {
    std::string value(250, '\0');
    for (std::size_t i = 0; i < value.size(); ++i)
        value[i] = static_cast<char>(i * 13 + 5);
    Chunks c({value});
    ASSERT_EQ(c.size_and_rewind(), 250u);
    const auto blocks = send_all(c, 100);
    ASSERT_EQ(blocks.size(), 3u);
    const uint32_t positions[] = {0, 100, 200}, counts[] = {100, 100, 50};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(head(blocks[i], 0), 250u);
        EXPECT_EQ(head(blocks[i], 4), positions[i]);
        EXPECT_EQ(head(blocks[i], 8), counts[i]);
        EXPECT_EQ(std::memcmp(blocks[i].data() + STRACCLONGDATA_HEAD, value.data() + positions[i],
                              counts[i]),
                  0);
    }
}

TEST(LongData, SmallChunksShareBlocksAndLoadInAnyOrder) {
    std::vector<std::string> chunks;
    std::string value;
    for (int i = 0; i < 60; ++i) {
        std::string ch(static_cast<std::size_t>(1 + i % 23), '\0');
        for (char& x : ch)
            x = static_cast<char>(value.size() * 7 + 1);
        value += ch;
        chunks.push_back(ch);
    }
    Chunks c(chunks);
    ASSERT_EQ(c.size_and_rewind(), value.size());
    auto blocks = send_all(c, 64);
    ASSERT_GT(blocks.size(), 3u);
    for (std::size_t i = 0; i + 1 < blocks.size(); ++i)
        EXPECT_EQ(head(blocks[i], 8), 64u) << i; // full until the last
    std::mt19937 rng(7);
    std::shuffle(blocks.begin(), blocks.end(), rng);
    std::vector<uint8_t> buffer(value.size(), 0);
    for (const auto& b : blocks) {
        strAccLongData r{};
        strAccLongData_From_Stream(reinterpret_cast<const strAccLongDataStream*>(b.data()), &r);
        EXPECT_EQ(r.producer, nullptr);
        const bool last = head(b, 4) + head(b, 8) == value.size();
        EXPECT_EQ(strAccLongData_Load(&r, buffer.data()) != 0, last);
    }
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), value);
}

TEST(LongData, LoadWithAProducerAndProducersThatStopShort) {
    Chunks c({"abc", "de", "fgh"});
    c.size_and_rewind();
    char buffer[9] = {}; // the value and a NUL for the comparison
    EXPECT_TRUE(strAccLongData_Load(&c.rec, buffer));
    EXPECT_STREQ(buffer, "abcdefgh");

    // The producer claims 10 bytes and gives 5: the block closes with them, the load fails.
    Chunks shortc({"abc", "de"});
    shortc.size_and_rewind();
    shortc.rec.total = 10;
    std::vector<uint8_t> b(STRACCLONGDATA_HEAD + 8);
    strAccLongData_To_Stream(&shortc.rec, reinterpret_cast<strAccLongDataStream*>(b.data()), 8);
    EXPECT_EQ(head(b, 8), 5u);
    shortc.size_and_rewind();
    shortc.rec.total = 10;
    char big[10] = {};
    EXPECT_FALSE(strAccLongData_Load(&shortc.rec, big));
}

TEST(LongData, ABlockOutsideItsValueCopiesNothing) {
    struct Case {
        uint32_t total, position, count;
    };
    for (const Case& k : {Case{100, 90, 20}, Case{100, 101, 0}, Case{100, 0xFFFFFFF0u, 32}}) {
        std::vector<uint8_t> b(STRACCLONGDATA_HEAD + k.count, 0xAB);
        for (int i = 0; i < 4; ++i) {
            b[static_cast<std::size_t>(i)] = static_cast<uint8_t>(k.total >> (8 * i));
            b[static_cast<std::size_t>(4 + i)] = static_cast<uint8_t>(k.position >> (8 * i));
            b[static_cast<std::size_t>(8 + i)] = static_cast<uint8_t>(k.count >> (8 * i));
        }
        strAccLongData r{};
        strAccLongData_From_Stream(reinterpret_cast<const strAccLongDataStream*>(b.data()), &r);
        std::vector<uint8_t> buffer(k.total, 0);
        if (k.count) {
            EXPECT_FALSE(strAccLongData_Load(&r, buffer.data())) << k.position;
        }
        EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 0), static_cast<long>(k.total));
    }
}

} // namespace
