// Helpers of the tests that prove catalogue groups: messages typed in as hex, the records the
// catalogue wrote to the diagnostic log, and a build that must fail without leaking.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "basekit/diag_log_testing.h"
#include "basekit/heap.h"
#include "basekit/heap_check.h"
#include "catalogue/build.h"
#include "catalogue/check.h"
#include "catalogue/msgcat.h"
#include "testing/fault_sim.h"
#include "testing/temp_dir.h"

namespace proven {

// The fault harness's seam (testing/fault_sim.h) over the builders' buffer allocation
// (catalogue::set_build_hooks): while it lives, it is the allocation hook.  One at a time.
class BuildAllocationFaults : public zt::CountdownSeam {
  public:
    BuildAllocationFaults() {
        current() = this;
        catalogue::set_build_hooks(
            [](uint64_t size) -> void* { return current()->next_fails() ? nullptr : Amalloc(size); },
            nullptr);
    }
    ~BuildAllocationFaults() override {
        catalogue::set_build_hooks(nullptr, nullptr);
        current() = nullptr;
    }
    BuildAllocationFaults(const BuildAllocationFaults&) = delete;
    BuildAllocationFaults& operator=(const BuildAllocationFaults&) = delete;

  private:
    static BuildAllocationFaults*& current() {
        static BuildAllocationFaults* f = nullptr;
        return f;
    }
};

using Bytes = std::vector<unsigned char>;

// "b0 04 08 00" -> bytes; blanks and line breaks are ignored.
inline Bytes hex(const std::string& text) {
    Bytes out;
    int high = -1;
    for (char c : text) {
        int v;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        else
            continue;
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<unsigned char>(high * 16 + v));
            high = -1;
        }
    }
    return out;
}

// The bytes of a built message (its size field says how many), the message freed.
inline Bytes take(void* msg) {
    Bytes out;
    if (msg == nullptr)
        return out;
    const auto* p = static_cast<const unsigned char*>(msg);
    uint16_t size;
    std::memcpy(&size, p + 2, 2);
    out.assign(p, p + size);
    Afree(msg);
    return out;
}

inline uint16_t get16(const Bytes& b, size_t at) {
    uint16_t v;
    std::memcpy(&v, &b.at(at + 1) - 1, 2);
    return v;
}
inline void put16(Bytes& b, size_t at, uint16_t v) { std::memcpy(&b.at(at + 1) - 1, &v, 2); }
inline void put32(Bytes& b, size_t at, uint32_t v) { std::memcpy(&b.at(at + 3) - 3, &v, 4); }

// The length of the variable area of a message whose fixed part is `fixed` bytes.
inline int32_t var(const Bytes& b, size_t fixed) {
    return static_cast<int32_t>(b.size()) - static_cast<int32_t>(fixed);
}

inline uint64_t heap_used() {
    HeapInfo info{};
    InfoMemFunc(&info, nullptr);
    return info.used_bytes;
}

using Lines = std::vector<std::string>;

// A valid message of a test, also one of the fuzz targets' seeds.
struct Seed {
    const char* name;
    const Bytes* msg;
};

// A variant of the header alone, with its check and its builder.
struct HeaderOnly {
    uint16_t number;
    bool reply;
    const char* name;
    bool (*check)(const void*, int32_t);
    void* (*build)(int32_t);
};

class Fixture : public ::testing::Test {
  protected:
    // The heap's first region is the heap's own, not a builder's leak.
    void SetUp() override { Afree(Amalloc(MSG_BUFFER_SIZE)); }
    // The first line of each catalogue record written since the test began.
    Lines lines() const {
        Lines out;
        for (const std::string& r : log.records()) {
            std::string body = logtest::body(r);
            if (body.rfind("MSG_", 0) == 0)
                out.push_back(body.substr(0, body.find("\r\n")));
        }
        return out;
    }
    // The records written by `run` alone.
    template <class F> Lines lines_of(F run) {
        const size_t before = lines().size();
        run();
        Lines all = lines();
        return Lines(all.begin() + static_cast<long>(before), all.end());
    }
    // A build that must fail: null, exactly this one record, the heap as before.
    template <class F> void refused(F build, const std::string& text) {
        const uint64_t used = heap_used();
        void* m = nullptr;
        const Lines got = lines_of([&] { m = build(); });
        EXPECT_EQ(m, nullptr) << text;
        Afree(m);
        EXPECT_EQ(got, Lines{text});
        EXPECT_EQ(heap_used(), used) << text;
    }
    // A check that must fail with exactly these records.
    template <class F> void logs(F check, const Lines& want) {
        bool ok = true;
        const Lines got = lines_of([&] { ok = check(); });
        EXPECT_FALSE(ok);
        EXPECT_EQ(got, want);
    }
    // A typed-in message: its size field is its length, and it passes its variant's check.
    void passes(const Seed& s) {
        EXPECT_TRUE(catalogue::check_message(s.msg->data(), s.msg->size())) << s.name;
        EXPECT_EQ(get16(*s.msg, 2), s.msg->size()) << s.name;
    }
    // The 8 bytes of a header-only variant: built so, passing with L = 0, failing with L = 1
    // and with the reply flag flipped.
    void header_only(const HeaderOnly& h) {
        Bytes m = {static_cast<unsigned char>(h.number & 0xFF),
                   static_cast<unsigned char>(h.number >> 8),
                   8,
                   0,
                   static_cast<unsigned char>(h.reply ? 0x40 : 0),
                   0,
                   0,
                   0};
        EXPECT_EQ(take(h.build(0)), m) << h.name;
        EXPECT_TRUE(h.check(m.data(), 0)) << h.name;
        logs([&] { return h.check(m.data(), 1); },
             Lines{std::string(h.name) + ": - incorrect message size"});
        m[4] ^= 0x40;
        logs([&] { return h.check(m.data(), 0); },
             Lines{std::string(h.name) +
                   (h.reply ? ": FLAG_IS_RET_TYPE required" : ": FLAG_IS_RET_TYPE not allowed")});
    }
    zt::TempDir tmp;
    logtest::LogCapture log{tmp};
};

} // namespace proven
