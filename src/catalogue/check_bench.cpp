// The generated checks beside memcpy of the same bytes, the least a receiver does with them.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "catalogue/check.h"
#include "catalogue/msgcat.h"

namespace {

struct Msg {
    std::vector<unsigned char> b;
    uint16_t fixed;
    Msg(uint16_t number, uint16_t n) : b(n, 0), fixed(n) { u16(0, number); }
    void u16(size_t at, uint16_t v) { std::memcpy(&b[at], &v, 2); }
    uint16_t here() const { return static_cast<uint16_t>(b.size() - fixed); }
    void add(const std::string& s) {
        const size_t at = b.size();
        b.resize(at + s.size());
        std::memcpy(b.data() + at, s.data(), s.size());
    }
    void pad4() {
        while (b.size() % 4)
            b.push_back(0);
    }
    void done() { u16(2, static_cast<uint16_t>(b.size())); }
    int32_t len() const { return static_cast<int32_t>(b.size()) - fixed; }
};

Msg evaluate() { // 3100: FileExt, a 60-byte FormulaName, an empty Param table
    Msg m(3100, 24);
    m.u16(16, 0);
    m.u16(12, m.here());
    m.add(std::string("zf\0", 3));
    m.u16(14, m.here());
    m.add(std::string(60, 'F') + '\0');
    m.u16(16, m.here());
    m.done();
    return m;
}

Msg window() { // 1100: 20 button texts of 10 bytes, no list texts, a title
    Msg m(1100, 30);
    m.u16(14, 7);
    m.pad4();
    const uint16_t arr = m.here();
    m.u16(18, arr);
    m.u16(20, 20);
    m.add(std::string(40, '\0'));
    m.u16(22, m.here());
    m.u16(24, 0);
    for (int i = 0; i < 20; ++i) {
        const uint16_t at = m.here();
        std::memcpy(&m.b[30 + arr + 2 * i], &at, 2);
        m.add(std::string(10, 'b') + '\0');
    }
    m.u16(26, m.here());
    m.add(std::string("Title\0", 6));
    m.done();
    return m;
}

Msg after_close() { // 1344: 300 SubWindows rows of 44 bytes, each with two texts
    Msg m(1344, 98);
    m.pad4();
    for (size_t slot : {58u, 66u, 70u, 74u}) {
        m.u16(slot, m.here());
        m.u16(slot + 2, 0);
    }
    const uint16_t tab = m.here();
    m.u16(62, tab);
    m.u16(64, 300);
    m.add(std::string(300 * 44, '\0'));
    for (int i = 0; i < 300; ++i)
        for (int c : {40, 42}) {
            const uint16_t at = m.here();
            std::memcpy(&m.b[98 + tab + 44 * i + c], &at, 2);
            m.add(std::string("P\0", 2));
        }
    for (size_t slot : {52u, 54u, 56u, 78u}) {
        m.u16(slot, m.here());
        m.add(std::string(1, '\0'));
    }
    m.done();
    return m;
}

Msg inet_url() { // 3910: 15131 bytes of text
    Msg m(3910, 14);
    m.u16(12, 0);
    m.add(std::string(15131, 'u') + '\0');
    m.done();
    return m;
}

template <Msg (*Make)(), bool (*Check)(const void*, int32_t)> void BM_Check(benchmark::State& st) {
    const Msg m = Make();
    if (!Check(m.b.data(), m.len()))
        st.SkipWithError("the message does not pass its check");
    for (auto _ : st)
        benchmark::DoNotOptimize(Check(m.b.data(), m.len()));
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(m.b.size()));
}

template <Msg (*Make)()> void BM_Memcpy(benchmark::State& st) {
    const Msg m = Make();
    std::vector<unsigned char> to(m.b.size());
    for (auto _ : st) {
        std::memcpy(to.data(), m.b.data(), m.b.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(m.b.size()));
}

BENCHMARK(BM_Check<evaluate, MsgCheck_EVALUATE_TYPE>)->Name("MsgCheck_EVALUATE_TYPE");
BENCHMARK(BM_Memcpy<evaluate>)->Name("memcpy/EVALUATE");
BENCHMARK(BM_Check<window, MsgCheck_WINDOW_TYPE>)->Name("MsgCheck_WINDOW_TYPE");
BENCHMARK(BM_Memcpy<window>)->Name("memcpy/WINDOW");
BENCHMARK(BM_Check<after_close, MsgCheck_AFTER_CLOSE_WND_TYPE>)
    ->Name("MsgCheck_AFTER_CLOSE_WND_TYPE");
BENCHMARK(BM_Memcpy<after_close>)->Name("memcpy/AFTER_CLOSE_WND");
BENCHMARK(BM_Check<inet_url, MsgCheck_SET_INET_URL_TYPE>)->Name("MsgCheck_SET_INET_URL_TYPE");
BENCHMARK(BM_Memcpy<inet_url>)->Name("memcpy/SET_INET_URL");

} // namespace
