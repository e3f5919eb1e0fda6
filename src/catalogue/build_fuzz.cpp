// The builder engine over arguments drawn from the input: a variant, scalars, counts up to a
// few hundred, texts cut from the input, strides at least the element.  A message, when built,
// is at most MSG_MAX_SIZE bytes, passes check_message, equals the one built from the same
// values with other strides, and still passes after the translation; a refusal leaves one
// record, the caller's variables unchanged and nothing allocated.  The generated builders,
// plain and strided, give what the engine gives from the same values: the same message, or
// the same record and no message, and the same in/out values.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "basekit/heap.h"
#include "basekit/heap_check.h"
#include "catalogue/build.h"
#include "catalogue/build_calls_testing.h"
#include "catalogue/check.h"
#include "catalogue/msgcat.h"
#include "testing/fuzz_env.h"

namespace {

int g_faults;
std::string g_last;
void count_fault(const char* text) {
    ++g_faults;
    g_last = text;
}

uint64_t heap_used() {
    HeapInfo info{};
    InfoMemFunc(&info, nullptr);
    return info.used_bytes;
}

// The generated builder of a variant, plain or strided; null when it has none.
const catalogue::testing::BuilderCall* builder_of(size_t index, bool strided) {
    static const std::vector<const catalogue::testing::BuilderCall*> table = [] {
        std::vector<const catalogue::testing::BuilderCall*> t(2 * catalogue::variants().size());
        for (const auto& b : catalogue::testing::kBuilderCalls)
            t[2 * b.index + b.strided] = &b;
        return t;
    }();
    return table[2 * index + strided];
}

// The builder's build beside the engine's: both null with the same record, or equal messages;
// the in/out values alike.
void same_as_engine(const catalogue::testing::BuilderCall* b, int32_t pflags,
                    std::vector<catalogue::Arg> args, uint32_t* engine_sizes, uint32_t* own_sizes,
                    int inout, void* engine_msg, int engine_faults, const std::string& record,
                    uint64_t used) {
    for (catalogue::Arg& x : args)
        for (int k = 0; k < inout; ++k)
            if (x.size == &engine_sizes[k])
                x.size = &own_sizes[k];
    g_faults = 0;
    void* m = b->call(pflags, args.data());
    ZF_CHECK((m == nullptr) == (engine_msg == nullptr));
    ZF_CHECK(g_faults == engine_faults);
    if (m == nullptr) {
        ZF_CHECK(g_last == record);
        ZF_CHECK(heap_used() == used);
    } else {
        uint16_t len;
        std::memcpy(&len, static_cast<unsigned char*>(engine_msg) + 2, 2);
        ZF_CHECK(std::memcmp(m, engine_msg, len) == 0);
    }
    for (int k = 0; k < inout; ++k)
        ZF_CHECK(engine_sizes[k] == own_sizes[k]);
    Afree(m);
}

struct Draw {
    zf::Input& in;
    std::vector<std::string>& texts; // stable storage for the texts (reserved up front)

    const char* text() {
        const unsigned n = in.byte() % 40;
        std::string s;
        for (unsigned i = 0; i < n; ++i) {
            const char c = static_cast<char>(in.byte());
            if (c == 0)
                break;
            s.push_back(c);
        }
        texts.push_back(s);
        return texts.back().c_str();
    }
};

// One column's values, packed and spread out with a stride.
struct ColumnData {
    std::vector<unsigned char> packed, spread;
    uint32_t stride;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    catalogue::set_fault_sink(count_fault);
    // The heap's first region for message buffers is not the build's to account for.
    static const bool warm = [] {
        Afree(Amalloc(MSG_BUFFER_SIZE));
        return true;
    }();
    (void)warm;
    zf::Input in(data, size);
    auto all = catalogue::variants();
    const size_t index = (in.byte() | in.byte() << 8) % all.size();
    const catalogue::Variant& v = all[index];
    static const int32_t kFlags[4] = {0, PFLAG_PROC_RET, PFLAG_WINDOWS_CP, 0x2600};
    const int32_t pflags = kFlags[in.byte() & 3];
    std::vector<std::string> texts;
    texts.reserve(4096);
    std::vector<const char*> text_ptrs;
    text_ptrs.reserve(4096);
    std::vector<ColumnData> cols;
    cols.reserve(64);
    std::vector<catalogue::Arg> plain, strided;
    // The data of a sized byte array: a pattern, so that the input goes to the arguments.
    std::vector<unsigned char> bytes(16000);
    const uint8_t seed = in.byte();
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>(i * 31 + seed);
    Draw d{in, texts};
    uint32_t sizes[4][2] = {}; // the engine's plain and strided, the builders' the same
    int inout = 0;
    auto add = [&](catalogue::Arg a) {
        plain.push_back(a);
        strided.push_back(a);
    };
    for (const catalogue::Item& it : catalogue::items(v)) {
        using catalogue::ItemKind;
        switch (it.kind) {
        case ItemKind::scalar: {
            catalogue::Arg a{};
            if (in.byte() & 1) {
                a.i = 0; // most rules accept their low values; 0 is a good guess
                if (it.rule != 0 && catalogue::rule(it.rule).kind == catalogue::RuleKind::ranges)
                    a.i = catalogue::ranges(catalogue::rule(it.rule))[0].low;
            } else {
                int64_t x = 0;
                for (int k = 0; k < 8; ++k)
                    x = (x << 8) | in.byte();
                a.i = x;
            }
            add(a);
            break;
        }
        case ItemKind::str:
            add({.p = d.text()});
            break;
        case ItemKind::text:
        case ItemKind::bytes: {
            const uint32_t n = (in.byte() & 1) ? in.byte() * 61u : 0xFFFFFFFFu - in.byte();
            sizes[0][inout] = sizes[1][inout] = n;
            plain.push_back({.size = &sizes[0][inout]});
            strided.push_back({.size = &sizes[1][inout]});
            ++inout;
            if (it.kind == ItemKind::text) {
                add({.p = d.text()});
            } else {
                const uint32_t stride = 1 + in.byte() % 3;
                cols.push_back({});
                ColumnData& c = cols.back();
                c.packed.assign(bytes.begin(), bytes.end());
                c.spread.resize(bytes.size() * stride);
                for (size_t i = 0; i < bytes.size(); ++i)
                    c.spread[i * stride] = bytes[i];
                plain.push_back({.p = c.packed.data()});
                plain.push_back({.i = 1});
                strided.push_back({.p = c.spread.data()});
                strided.push_back({.i = stride});
            }
            break;
        }
        case ItemKind::table:
        case ItemKind::array:
        case ItemKind::records: {
            uint32_t count = it.kind == ItemKind::table ? in.byte() % 3 * in.byte() : it.count;
            if (it.kind != ItemKind::table && (in.byte() & 7) == 0)
                count = in.byte(); // usually the length, now and then another count
            if (it.kind == ItemKind::table && it.inout) {
                sizes[0][inout] = sizes[1][inout] = count;
                plain.push_back({.size = &sizes[0][inout]});
                strided.push_back({.size = &sizes[1][inout]});
                ++inout;
            } else {
                add({.i = count});
            }
            const unsigned ncols = it.kind == ItemKind::array ? 1 : it.column_count;
            const uint32_t rows = count > 600 ? 600 : count;
            for (unsigned k = 0; k < ncols; ++k) {
                const catalogue::ValType t =
                    it.kind == ItemKind::array ? it.type : catalogue::columns(it)[k].type;
                const unsigned e = catalogue::element_width(t);
                const uint32_t stride = e + in.byte() % 5;
                cols.push_back({});
                ColumnData& c = cols.back();
                c.stride = stride;
                c.packed.resize(size_t{rows} * e + 8);
                c.spread.resize(size_t{rows} * stride + 8);
                for (uint32_t r = 0; r < rows; ++r) {
                    unsigned char value[8];
                    if (t == catalogue::ValType::text) {
                        text_ptrs.push_back(d.text());
                        std::memcpy(value, &text_ptrs.back(), 8);
                    } else {
                        for (unsigned b = 0; b < 8; ++b)
                            value[b] = (in.byte() & 3) ? 0 : in.byte();
                    }
                    std::memcpy(&c.packed[size_t{r} * e], value, e);
                    std::memcpy(&c.spread[size_t{r} * stride], value, e);
                }
                plain.push_back({.p = c.packed.data()});
                plain.push_back({.i = e});
                strided.push_back({.p = c.spread.data()});
                strided.push_back({.i = stride});
            }
            if (count > rows)
                return 0; // the columns would be shorter than the count the caller promises
            break;
        }
        case ItemKind::reserved:
            break;
        }
    }
    if (inout > 2)
        return 0;
    for (int k = 0; k < inout; ++k) {
        sizes[2][k] = sizes[0][k];
        sizes[3][k] = sizes[1][k];
    }
    const uint64_t used = heap_used();
    g_faults = 0;
    void* a = catalogue::build_message(v, pflags, plain.data());
    const int faults = g_faults;
    const std::string record = g_last;
    same_as_engine(builder_of(index, false), pflags, plain, sizes[0], sizes[2], inout, a, faults,
                   record, used);
    if (a == nullptr) {
        ZF_CHECK(faults == 1);
        ZF_CHECK(heap_used() == used);
        for (int k = 0; k < inout; ++k)
            ZF_CHECK(sizes[0][k] == sizes[1][k]);
        if (v.strided) {
            g_faults = 0;
            ZF_CHECK(catalogue::build_message(v, pflags, strided.data()) == nullptr);
            ZF_CHECK(g_faults == 1);
            same_as_engine(builder_of(index, true), pflags, strided, sizes[1], sizes[3], inout,
                           nullptr, 1, g_last, used);
        }
        return 0;
    }
    g_faults = 0;
    void* b = catalogue::build_message(v, pflags, strided.data());
    ZF_CHECK(b != nullptr);
    if (v.strided)
        same_as_engine(builder_of(index, true), pflags, strided, sizes[1], sizes[3], inout, b, 0,
                       record, used);
    uint16_t len;
    std::memcpy(&len, static_cast<unsigned char*>(a) + 2, 2);
    ZF_CHECK(len <= MSG_MAX_SIZE);
    ZF_CHECK(std::memcmp(a, b, len) == 0);
    ZF_CHECK(catalogue::check_message(a, len));
    MsgTransToTerminalCodePage(a);
    ZF_CHECK(catalogue::check_message(a, len));
    Afree(a);
    Afree(b);
    return 0;
}
