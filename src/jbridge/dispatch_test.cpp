// The dispatcher in a real JVM, with the generated recording queue class: every described case
// from the catalogue's builders and from hand-encoded bytes, the frame's rules (checks, the first
// failure, arrays, references, the reply marking) and the bounds of a message.
#include "basekit/heap.h"
#include "catalogue/msgcat.h"
#include "jbridge/bridge.h"
#include "jbridge/dispatch.h"
#include "jbridge/exports_testing.h"
#include "testing/jterm/jterm_testing.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <type_traits>

namespace {

using Bytes = std::vector<std::uint8_t>;

// A message encoded by hand: the header, the fixed part, then the texts and tables appended to
// the variable area.
class Msg {
  public:
    Msg(std::uint16_t number, std::uint16_t fixed, std::uint16_t flags = 0)
        : b_(fixed, 0), fixed_(fixed) {
        u16(0, number);
        u16(4, flags);
    }
    Msg& u8(std::size_t at, std::uint8_t v) {
        b_.at(at) = v;
        return *this;
    }
    Msg& u16(std::size_t at, std::uint16_t v) { return put(at, &v, 2); }
    Msg& i32(std::size_t at, std::int32_t v) { return put(at, &v, 4); }
    Msg& i64(std::size_t at, std::int64_t v) { return put(at, &v, 8); }
    // A text: its offset at `slot`, its bytes and NUL at the end of the variable area.
    Msg& text(std::size_t slot, const std::string& t) {
        u16(slot, static_cast<std::uint16_t>(b_.size() - fixed_));
        b_.insert(b_.end(), t.begin(), t.end());
        b_.push_back(0);
        return *this;
    }
    Msg& f64(std::size_t at, double v) { return put(at, &v, 8); }
    // A table of texts: its entries (u16 text offsets) at the end of the variable area, then
    // the texts.
    Msg& strings(std::size_t slot, const std::vector<std::string>& texts) {
        std::uint16_t at = append(Bytes(2 * texts.size(), 0));
        u16(slot, at);
        u16(slot + 2, static_cast<std::uint16_t>(texts.size()));
        for (std::size_t i = 0; i < texts.size(); ++i) {
            Bytes t(texts[i].begin(), texts[i].end());
            t.push_back(0);
            u16(fixed_ + at + 2 * i, append(t));
        }
        return *this;
    }
    // A table of `count` entries given as their bytes.
    Msg& table(std::size_t slot, std::uint16_t count, const Bytes& entries) {
        u16(slot, append(entries));
        u16(slot + 2, count);
        return *this;
    }
    // Raw bytes at the end of the variable area; their offset from the end of the fixed part.
    std::uint16_t append(const Bytes& bytes) {
        auto at = static_cast<std::uint16_t>(b_.size() - fixed_);
        b_.insert(b_.end(), bytes.begin(), bytes.end());
        return at;
    }
    Bytes bytes() const {
        Bytes out = b_;
        auto size = static_cast<std::uint16_t>(out.size());
        std::memcpy(out.data() + 2, &size, 2);
        return out;
    }

  private:
    Msg& put(std::size_t at, const void* v, std::size_t n) {
        std::memcpy(&b_.at(at + n - 1) - (n - 1), v, n);
        return *this;
    }
    Bytes b_;
    std::size_t fixed_;
};

// A message from a catalogue builder, copied and freed.
Bytes built(void* m) {
    if (!m)
        return {};
    std::uint16_t size;
    std::memcpy(&size, static_cast<std::uint8_t*>(m) + 2, 2);
    Bytes out(static_cast<std::uint8_t*>(m), static_cast<std::uint8_t*>(m) + size);
    Afree(m);
    return out;
}

using DispatchFn = std::remove_pointer_t<decltype(&DispatchMessageToJava)>;
using WithTableFn = std::remove_pointer_t<decltype(&DispatchMessageWithTable)>;
using FillFn = std::remove_pointer_t<decltype(&FillJavaMethodIds)>;

class Dispatcher : public jterm::JtermTest {
  protected:
    void SetUp() override {
        JtermTest::SetUp();
        if (HasFatalFailure())
            return;
        dispatch = internal<DispatchFn>("DispatchMessageToJava");
        with_table = internal<WithTableFn>("DispatchMessageWithTable");
        fill = internal<FillFn>("FillJavaMethodIds");
        ASSERT_FALSE(HasFailure());
        queue = new_queue();
        ASSERT_TRUE(fill(env, queue, &ids)) << jvm_test::take_exception(env);
    }

    // Dispatches the message; what stayed pending ("" for nothing) and what the handlers saw.
    struct Outcome {
        std::string pending;
        std::vector<std::string> log;
    };
    Outcome run(const Bytes& m, jobject context = nullptr) {
        // The caller's buffer is the run loop's: larger than the message.
        std::vector<std::uint8_t> buffer(MSG_BUFFER_SIZE, 0xEE);
        std::memcpy(buffer.data(), m.data(), m.size());
        dispatch(env, queue, context, buffer.data(), ids.ids);
        Outcome o;
        o.pending = jvm_test::take_exception(env);
        o.log = take_log();
        return o;
    }
    static std::string zorva(const std::string& text) {
        return "pl.kestrovane.zorvalib.ZorvaException: " + text;
    }

    DispatchFn* dispatch = nullptr;
    WithTableFn* with_table = nullptr;
    FillFn* fill = nullptr;
    jobject queue = nullptr;
    JavaMethodIdTable ids{};
};

// The accepted MSG_CONSTS values, and a second set from the other ends of the accepted sets.
const std::int32_t kConsts[12] = {48, 8, 10, 62, 0, 0, 10, 0, 8, 4, -268435456, 64};
const std::int32_t kConstsOther[12] = {48, 524288, 10, 62, 2, 122, 10, -21, 8, 64, -268435456, 195};

// The bytes of values, in memory order.
template <class... T> Bytes le(T... v) {
    Bytes out;
    (
        [&] {
            const auto* p = reinterpret_cast<const std::uint8_t*>(&v);
            out.insert(out.end(), p, p + sizeof v);
        }(),
        ...);
    return out;
}

// "[first, 0, 0, ..., last]" with `zeros` zeros between.
std::string zeros_between(const std::string& first, int zeros, const std::string& last) {
    std::string out = "[" + first;
    for (int i = 0; i < zeros; ++i)
        out += ", 0";
    return out + ", " + last + "]";
}

Bytes consts_by_hand(const std::int32_t (&v)[12], std::uint16_t flags = 0) {
    Msg m(1, 56, flags);
    for (int i = 0; i < 12; ++i)
        m.i32(8 + 4 * i, v[i]);
    return m.bytes();
}

// Hand-encoded window, field and selection messages with the checked fields given.
Bytes field_sel_item(std::int32_t flags, std::int32_t choice, std::uint8_t type,
                     std::uint8_t final_type, std::uint8_t free) {
    Msg m(1301, 101);
    for (int i = 0; i < 16; ++i)
        m.i32(8 + 4 * i, i + 1);
    m.i32(72, flags).u16(76, 0xFFFE).text(78, "n").text(80, "h").text(82, "i").i32(84, choice);
    m.u8(88, type).u8(89, final_type).u8(90, free).u8(91, 1).i32(92, -9);
    m.u8(97, 1).u8(99, 1);
    return m.bytes();
}
Bytes sel_wnd_def(std::uint8_t free, std::uint8_t cond_sel, std::uint8_t copy) {
    Msg m(1302, 100);
    for (int i = 0; i < 13; ++i)
        m.i32(8 + 4 * i, 101 + i);
    for (int i = 0; i < 8; ++i)
        m.u8(60 + i, static_cast<std::uint8_t>(200 + i));
    for (int i = 0; i < 7; ++i)
        m.text(68 + 2 * i, std::string(1, static_cast<char>('a' + i)));
    m.i32(84, 't').u8(88, 1).u8(90, 1).u8(91, free).u8(92, cond_sel).u8(93, copy);
    m.u8(94, 1).u8(96, 1).u8(98, 1);
    return m.bytes();
}
Bytes field_alignment(char edge, char other_win, char other_edge) {
    return Msg(1303, 28)
        .i32(8, 1)
        .i32(12, 2)
        .i32(16, 3)
        .u16(20, 0xFFFD)
        .u8(22, 'F')
        .u8(23, static_cast<std::uint8_t>(edge))
        .u8(24, 'S')
        .u8(25, static_cast<std::uint8_t>(other_win))
        .u8(26, static_cast<std::uint8_t>(other_edge))
        .u8(27, 'R')
        .bytes();
}
Bytes set_field_value(std::int32_t attrib, const Bytes& special, std::uint8_t flags) {
    Msg m(1307, 43);
    m.i32(8, 1).i32(12, attrib).i32(16, 3).i32(20, 4).i32(24, 5).i32(28, 6).i32(32, 7);
    m.text(36, "x").table(38, static_cast<std::uint16_t>(special.size()), special).u8(42, flags);
    return m.bytes();
}
Bytes edit_field(std::uint8_t flags, std::uint8_t clipboard) {
    return Msg(1313, 33)
        .i32(8, 1)
        .i32(12, 2)
        .i32(16, 3)
        .i32(20, 4)
        .text(24, "fmt")
        .text(26, "init")
        .text(28, "blob")
        .u8(30, 1)
        .u8(31, flags)
        .u8(32, clipboard)
        .bytes();
}

// Hand-encoded tab, group window, window state and button messages with the checked fields
// given.
Bytes hide_tabs(std::uint16_t hide_all, const std::vector<std::uint8_t>& tabs) {
    Msg m(1353, 146);
    m.u16(8, 0xFFFF).u16(10, hide_all);
    for (std::size_t i = 0; i < 128; ++i)
        m.u8(12 + i, tabs.at(i));
    return m.u8(140, 1).u16(142, 0xFFFD).u16(144, 4).bytes();
}
std::vector<std::uint8_t> tabs_of(std::initializer_list<std::pair<int, std::uint8_t>> set) {
    std::vector<std::uint8_t> t(128);
    for (std::size_t i = 0; i < 128; ++i)
        t[i] = static_cast<std::uint8_t>(i % 3);
    for (auto [i, v] : set)
        t[i] = v;
    return t;
}
// "[a, b, ...]" of 128 ints or of booleans (byte != 0) of `bytes`.
std::string listed(const std::vector<std::uint8_t>& bytes, bool booleans) {
    std::string out = "[";
    for (std::size_t i = 0; i < bytes.size(); ++i)
        out += (i ? ", " : "") + (booleans ? std::string(bytes[i] ? "true" : "false")
                                           : std::to_string(bytes[i]));
    return out + "]";
}
Bytes ini_data_read(std::uint16_t flags, std::uint8_t word_wrap, std::uint8_t frame_panel) {
    return Msg(1359, 64, flags)
        .f64(8, 2.5)
        .i32(16, 1)
        .i32(20, 2)
        .i32(24, 3)
        .i32(28, 4)
        .i32(32, 5)
        .text(36, "id")
        .text(38, "pth")
        .text(40, "map")
        .table(42, 1, le(1.5, std::int32_t{4}))
        .table(46, 1, le(std::int32_t{7}, 2.5))
        .table(50, 1, le(std::uint16_t{0xFFFF}, std::int16_t{3}))
        .u8(54, 1)
        .u8(56, word_wrap)
        .u8(57, frame_panel)
        .u8(58, 1)
        .u8(60, 1)
        .u8(62, 1)
        .bytes();
}
Bytes win_button_def(std::uint32_t flags, std::uint32_t state, std::uint8_t key, std::uint8_t action,
                     std::uint8_t alignment, std::uint8_t placement) {
    Msg m(1398, 81);
    m.i32(8, 1).i32(12, 2).i32(16, 3).i32(20, static_cast<std::int32_t>(flags));
    m.i32(24, static_cast<std::int32_t>(state)).i32(28, 4).i32(32, 3);
    for (int i = 0; i < 5; ++i)
        m.i32(36 + 4 * i, 36 + 4 * i);
    m.text(56, "t").text(58, "f").text(60, "b").i32(64, 64).text(68, "tip").text(70, "srv");
    m.text(72, "el").u8(74, key).u8(75, action).u8(76, 1).u8(78, 1).u8(79, alignment);
    return m.u8(80, placement).bytes();
}
Bytes button_opt_set(std::int32_t kind, std::int32_t state) {
    return Msg(1401, 31).i32(8, 1).i32(12, 2).i32(16, 3).i32(20, kind).i32(24, state)
        .text(28, "tv").u8(30, 1).bytes();
}

// A printer description's values, one per field and every one distinct (the text printer's
// layout lacks the five 16-bit fields at 1000 and physical_margin).
struct PrinterDesc {
    double font_density[26], space_density[12];
    double v312 = 3.5, v320 = 4.5;
    std::int32_t font_init[2][26], font_finish[2][26], space_init[2][12]; // first, count
    std::int32_t ints[19];
    std::uint8_t bytes4[4] = {0x80, 0x81, 0x82, 0x83};
    std::string title = "title", device = "device";
    std::string font_title[26], space_title[12];
    std::int16_t lead[5] = {-1, -2, -3, -4, -5};
    std::int16_t landscape = -1, graphic = 1;
    std::int16_t tail[3] = {7, 8, 9};
    std::uint8_t physical_margin = 2;
    std::uint8_t font_mark[26], space_mark[12], space_refresh[12], font_refresh[26];
    std::uint8_t flags[15];
    std::uint8_t v1112 = 250, v1113 = 251;
    std::uint8_t trans[256];
    PrinterDesc() {
        for (int k = 0; k < 26; ++k) {
            font_density[k] = 100 + k + 0.5;
            font_init[0][k] = 1000 + k;
            font_init[1][k] = 1100 + k;
            font_finish[0][k] = 1200 + k;
            font_finish[1][k] = 1300 + k;
            font_title[k] = "f" + std::to_string(k);
            font_mark[k] = static_cast<std::uint8_t>(k == 0 ? 0x80 : 256 - k);
            font_refresh[k] = k % 2 ? 7 : 0;
        }
        for (int k = 0; k < 12; ++k) {
            space_density[k] = 200 + k + 0.25;
            space_init[0][k] = 1400 + k;
            space_init[1][k] = -1500 - k;
            space_title[k] = "s" + std::to_string(k);
            space_mark[k] = static_cast<std::uint8_t>(k == 0 ? 0x80 : 200 + k);
            space_refresh[k] = static_cast<std::uint8_t>(k % 3);
        }
        for (int i = 0; i < 19; ++i)
            ints[i] = i == 0 ? -5 : 2000 + i;
        for (int i = 0; i < 15; ++i)
            flags[i] = i % 2 ? 3 : 0;
        for (int k = 0; k < 256; ++k)
            trans[k] = static_cast<std::uint8_t>(k);
    }
};

// The description encoded by hand at the offsets of the argument table.
Bytes printer_desc_by_hand(const PrinterDesc& v, bool text_printer) {
    const std::size_t d = text_printer ? 10 : 0, e = text_printer ? 11 : 0;
    Msg m(text_printer ? 1623 : 1602, text_printer ? 1359 : 1370);
    for (int k = 0; k < 26; ++k)
        m.f64(8 + 8 * k, v.font_density[k]);
    for (int k = 0; k < 12; ++k)
        m.f64(216 + 8 * k, v.space_density[k]);
    m.f64(312, v.v312).f64(320, v.v320);
    for (int k = 0; k < 26; ++k) {
        m.i32(328 + 8 * k, v.font_init[0][k]).i32(332 + 8 * k, v.font_init[1][k]);
        m.i32(536 + 8 * k, v.font_finish[0][k]).i32(540 + 8 * k, v.font_finish[1][k]);
    }
    for (int k = 0; k < 12; ++k)
        m.i32(744 + 8 * k, v.space_init[0][k]).i32(748 + 8 * k, v.space_init[1][k]);
    for (int i = 0; i < 19; ++i)
        m.i32(840 + 4 * i, v.ints[i]);
    for (int i = 0; i < 4; ++i)
        m.u8(916 + i, v.bytes4[i]);
    m.text(920, v.title).text(922, v.device);
    for (int k = 0; k < 26; ++k)
        m.text(924 + 2 * k, v.font_title[k]);
    for (int k = 0; k < 12; ++k)
        m.text(976 + 2 * k, v.space_title[k]);
    if (!text_printer)
        for (int i = 0; i < 5; ++i)
            m.u16(1000 + 2 * i, static_cast<std::uint16_t>(v.lead[i]));
    m.u16(1010 - d, static_cast<std::uint16_t>(v.landscape));
    m.u16(1012 - d, static_cast<std::uint16_t>(v.graphic));
    for (int i = 0; i < 3; ++i)
        m.u16(1014 - d + 2 * i, static_cast<std::uint16_t>(v.tail[i]));
    if (!text_printer)
        m.u8(1020, v.physical_margin);
    for (int k = 0; k < 26; ++k)
        m.u8(1021 - e + k, v.font_mark[k]).u8(1071 - e + k, v.font_refresh[k]);
    for (int k = 0; k < 12; ++k)
        m.u8(1047 - e + k, v.space_mark[k]).u8(1059 - e + k, v.space_refresh[k]);
    for (int i = 0; i < 15; ++i)
        m.u8(1097 - e + i, v.flags[i]);
    m.u8(1112 - e, v.v1112).u8(1113 - e, v.v1113);
    for (int k = 0; k < 256; ++k)
        m.u8(1114 - e + k, v.trans[k]);
    return m.bytes();
}

Bytes printer_desc_built(const PrinterDesc& v, bool text_printer) {
    const char* font_titles[26];
    const char* space_titles[12];
    for (int k = 0; k < 26; ++k)
        font_titles[k] = v.font_title[k].c_str();
    for (int k = 0; k < 12; ++k)
        space_titles[k] = v.space_title[k].c_str();
    const auto* fm = reinterpret_cast<const std::int8_t*>(v.font_mark);
    const auto* sm = reinterpret_cast<const std::int8_t*>(v.space_mark);
    const auto* tt = reinterpret_cast<const std::int8_t*>(v.trans);
    const std::int32_t* n = v.ints;
    const std::uint8_t* f = v.flags;
    if (text_printer)
        return built(MsgBuild_TXTPRT_DESC_TYPE(
            0, 26, v.font_density, 12, v.space_density, v.v312, v.v320, 26, v.font_init[0],
            v.font_init[1], 26, v.font_finish[0], v.font_finish[1], 12, v.space_init[0],
            v.space_init[1], n[0], n[1], n[2], n[3], n[4], n[5], n[6], n[7], n[8], n[9], n[10],
            n[11], n[12], n[13], n[14], n[15], n[16], n[17], n[18], static_cast<std::int8_t>(v.bytes4[0]),
            static_cast<std::int8_t>(v.bytes4[1]), static_cast<std::int8_t>(v.bytes4[2]),
            static_cast<std::int8_t>(v.bytes4[3]), v.title.c_str(), v.device.c_str(), 26,
            font_titles, 12, space_titles, v.landscape, v.graphic, v.tail[0], v.tail[1], v.tail[2],
            26, fm, 12, sm, 12, v.space_refresh, 26, v.font_refresh, f[0], f[1], f[2], f[3], f[4],
            f[5], f[6], f[7], f[8], f[9], f[10], f[11], f[12], f[13], f[14],
            static_cast<std::int8_t>(v.v1112), static_cast<std::int8_t>(v.v1113), 256, tt));
    return built(MsgBuild_PRT_DESC_TYPE(
        0, 26, v.font_density, 12, v.space_density, v.v312, v.v320, 26, v.font_init[0],
        v.font_init[1], 26, v.font_finish[0], v.font_finish[1], 12, v.space_init[0],
        v.space_init[1], n[0], n[1], n[2], n[3], n[4], n[5], n[6], n[7], n[8], n[9], n[10], n[11],
        n[12], n[13], n[14], n[15], n[16], n[17], n[18], static_cast<std::int8_t>(v.bytes4[0]),
        static_cast<std::int8_t>(v.bytes4[1]), static_cast<std::int8_t>(v.bytes4[2]),
        static_cast<std::int8_t>(v.bytes4[3]), v.title.c_str(), v.device.c_str(), 26, font_titles,
        12, space_titles, v.lead[0], v.lead[1], v.lead[2], v.lead[3], v.lead[4], v.landscape,
        v.graphic, v.tail[0], v.tail[1], v.tail[2], v.physical_margin, 26, fm, 12, sm, 12,
        v.space_refresh, 26, v.font_refresh, f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8],
        f[9], f[10], f[11], f[12], f[13], f[14], static_cast<std::int8_t>(v.v1112),
        static_cast<std::int8_t>(v.v1113), 256, tt));
}

// What the handler records: the arguments in the order of the argument table.
std::string printer_desc_recorded(const PrinterDesc& v, bool text_printer) {
    std::string out = text_printer ? "MSG_TXTPRT_DESC_TYPE_get" : "MSG_PRT_DESC_TYPE_get";
    auto add = [&](const std::string& x) { out += "|" + x; };
    auto num = [](double x) {
        char b[32];
        std::snprintf(b, sizeof b, "%.2f", x);
        std::string t = b;
        while (t.back() == '0' && t[t.size() - 2] != '.')
            t.pop_back();
        return t;
    };
    auto list = [](auto&& values, std::size_t n, auto&& show) {
        std::string t = "[";
        for (std::size_t k = 0; k < n; ++k)
            t += (k ? ", " : "") + show(values[k]);
        return t + "]";
    };
    auto i = [](auto x) { return std::to_string(x); };
    auto sb = [](std::uint8_t x) { return std::to_string(static_cast<std::int8_t>(x)); };
    auto ub = [](std::uint8_t x) { return std::to_string(x); };
    auto z = [](std::uint8_t x) { return std::string(x ? "true" : "false"); };
    auto str = [](const std::string& x) { return x; };
    add(list(v.font_density, 26, num));
    add(list(v.space_density, 12, num));
    add(num(v.v312));
    add(num(v.v320));
    add(list(v.font_init[0], 26, i));
    add(list(v.font_init[1], 26, i));
    add(list(v.font_finish[0], 26, i));
    add(list(v.font_finish[1], 26, i));
    add(list(v.space_init[0], 12, i));
    add(list(v.space_init[1], 12, i));
    for (std::int32_t x : v.ints)
        add(i(x));
    for (std::uint8_t x : v.bytes4)
        add(ub(x));
    add(v.title);
    add(v.device);
    add(list(v.font_title, 26, str));
    add(list(v.space_title, 12, str));
    if (!text_printer)
        for (std::int16_t x : v.lead)
            add(i(x));
    add(i(v.landscape));
    add(i(v.graphic));
    for (std::int16_t x : v.tail)
        add(i(x));
    if (!text_printer)
        add(z(v.physical_margin));
    add(list(v.font_mark, 26, sb));
    add(list(v.space_mark, 12, ub));
    add(list(v.space_refresh, 12, z));
    add(list(v.font_refresh, 26, z));
    for (std::uint8_t x : v.flags)
        add(z(x));
    add(ub(v.v1112));
    add(ub(v.v1113));
    add(list(v.trans, 256, ub));
    return out + "|main";
}

Bytes init_prt(std::uint8_t graphic, std::uint8_t exp_type) {
    Msg m(1604, 47);
    m.i32(8, 1).i32(12, 2).i32(16, 3).i32(20, 4).text(24, "last").text(26, "rpm").text(28, "T");
    for (int i = 0; i < 7; ++i)
        m.u8(30 + i, static_cast<std::uint8_t>(i % 2));
    m.u8(37, graphic).u8(38, 1).u8(40, 200).u8(41, 201).u8(43, 1).u8(45, 1).u8(46, exp_type);
    return m.bytes();
}

// A request of the internet family: its integers 1 to 8, -9 (and the number itself as the
// tenth), the switches alternating from true (a byte 2), and nlst.
const std::string kSwitches = "true|false|true|false|true|false|true|false|true|false";
Bytes inet_request(std::uint16_t number, int ints, bool nlst) {
    std::size_t first = 8 + 4 * static_cast<std::size_t>(ints);
    Msg m(number, static_cast<std::uint16_t>(first + 10 + (nlst ? 1 : 0)));
    for (int i = 0; i < 8; ++i)
        m.i32(8 + 4 * i, i + 1);
    m.i32(40, -9);
    if (ints == 10)
        m.i32(44, number);
    for (int i = 0; i < 10; i += 2)
        m.u8(first + i, 2);
    if (nlst)
        m.u8(first + 10, 1);
    return m.bytes();
}

// Remote procedure and certificate messages with the checked fields given.
Bytes proc_addr(std::int32_t result_type, const std::vector<std::int32_t>& types) {
    Bytes entries;
    for (std::int32_t t : types) {
        Bytes e = le(t);
        entries.insert(entries.end(), e.begin(), e.end());
    }
    return Msg(3602, 22)
        .i32(8, 9)
        .i32(12, result_type)
        .table(16, static_cast<std::uint16_t>(types.size()), entries)
        .text(20, "proc")
        .bytes();
}
Bytes verify_certificate(std::int16_t month, std::int16_t day, std::int16_t second) {
    return Msg(5009, 24)
        .table(8, 2, {0x30, 0x82})
        .u16(12, 2026)
        .u16(14, static_cast<std::uint16_t>(month))
        .u16(16, static_cast<std::uint16_t>(day))
        .u16(18, 23)
        .u16(20, 59)
        .u16(22, static_cast<std::uint16_t>(second))
        .bytes();
}
Bytes common_params(std::uint32_t out_form, std::uint8_t font_style) {
    return Msg(7013, 32)
        .i32(12, static_cast<std::int32_t>(out_form))
        .text(24, "")
        .text(26, "")
        .u8(28, font_style)
        .bytes();
}

TEST_F(Dispatcher, EveryDescribedCaseFromTheBuilderAndFromHandEncodedBytes) {
    const std::string ogonek = "\206"; // EX_MAZOVIA for U+0105
    struct Case {
        const char* what;
        Bytes from_builder;
        Bytes by_hand;
        std::string recorded;
    };
    const Case cases[] = {
        {"MSG_CONSTS",
         built(MsgBuild_CONSTS_TYPE(0, 48, 8, 10, 62, 0, 0, 10, 0, 8, 4, -268435456, 64)),
         consts_by_hand(kConsts), "MSG_CONSTS_TYPE_get|48|8|10|62|0|0|10|0|8|4|-268435456|64|main"},
        {"MSG_CONSTS, the other ends",
         built(
             MsgBuild_CONSTS_TYPE(0, 48, 524288, 10, 62, 2, 122, 10, -21, 8, 64, -268435456, 195)),
         consts_by_hand(kConstsOther),
         "MSG_CONSTS_TYPE_get|48|524288|10|62|2|122|10|-21|8|64|-268435456|195|main"},
        {"MSG_GET_COMPUTER_NAME", built(MsgBuild_GET_COMPUTER_NAME_TYPE(0)), Msg(1001, 8).bytes(),
         "MSG_GET_COMPUTER_NAME_TYPE_get|main"},
        {"MSG_PUMP_MESSAGES", built(MsgBuild_PUMP_MESSAGES_TYPE(0)), Msg(1003, 8).bytes(),
         "MSG_PUMP_MESSAGES_TYPE_get|main"},
        {"MSG_SYSTEM_INITIATED",
         built(MsgBuild_SYSTEM_INITIATED_TYPE(0, "Sys", "im", "login", "hash", "notice",
                                              ("conn " + ogonek).c_str(), 0, 1, 2, 255, 200, 7)),
         Msg(1005, 26)
             .text(8, "Sys")
             .text(10, "im")
             .text(12, "login")
             .text(14, "hash")
             .text(16, "notice")
             .text(18, "conn " + ogonek)
             .u8(20, 0)
             .u8(21, 1)
             .u8(22, 2)
             .u8(23, 255)
             .u8(24, 200)
             .u8(25, 7)
             .bytes(),
         "MSG_SYSTEM_INITIATED_TYPE_get|Sys|im|login|hash|notice|conn "
         "\xc4\x85|false|true|true|true|"
         "200|7|main"},
        {"MSG_INIT_LOGIC",
         built(MsgBuild_INIT_LOGIC_TYPE(0, "S", "P", "M", "E", "U", -1, 7, 65536, 1, 0, 1, 0, 1, 0,
                                        1, 250, 1)),
         Msg(1008, 42)
             .text(8, "S")
             .text(10, "P")
             .text(12, "M")
             .text(14, "E")
             .text(16, "U")
             .i32(20, -1)
             .i32(24, 7)
             .i32(28, 65536)
             .u8(32, 1)
             .u8(34, 1)
             .u8(36, 1)
             .u8(38, 1)
             .u8(40, 250)
             .u8(41, 1)
             .bytes(),
         "MSG_INIT_LOGIC_TYPE_get|S|P|M|E|U|-1|7|65536|true|false|true|false|true|false|true|250|"
         "true|main"},
        {"MSG_APP_INFO", built(MsgBuild_APP_INFO_TYPE(0)), Msg(1011, 8).bytes(),
         "MSG_APP_INFO_TYPE_get|main"},
        {"MSG_APP_LIST_TO_FILE", built(MsgBuild_APP_LIST_TO_FILE_TYPE(0, "C:\\x.txt", "csv")),
         Msg(1014, 12).text(8, "C:\\x.txt").text(10, "csv").bytes(),
         "MSG_APP_LIST_TO_FILE_TYPE_get|C:\\x.txt|csv|main"},
        {"MSG_GET_CLI_PARAM", built(MsgBuild_GET_CLI_PARAM_TYPE(0, "-p")),
         Msg(1015, 10).text(8, "-p").bytes(), "MSG_GET_CLI_PARAM_TYPE_get|-p|main"},
        {"MSG_WINDOW",
         [] {
             const char* buttons[] = {"OK", "Cancel", "Help"};
             return built(MsgBuild_WINDOW_TYPE(0, 0x02000001, 65535, 1287, 200, 3, buttons, 0,
                                               nullptr, "Title", 63, 1));
         }(),
         Msg(1100, 30)
             .i32(8, 0x02000001)
             .u16(12, 65535)
             .u16(14, 1287)
             .u8(16, 200)
             .strings(18, {"OK", "Cancel", "Help"})
             .strings(22, {})
             .text(26, "Title")
             .u8(28, 63)
             .u8(29, 2)
             .bytes(),
         "MSG_WINDOW_TYPE_get|33554433|65535|1287|200|[OK, Cancel, Help]|[]|Title|63|true|main"},
        {"MSG_DISPLAY_PROGRESS",
         [] {
             const char* buttons[] = {"Stop"};
             const char* choices[] = {"a", "b"};
             return built(MsgBuild_DISPLAY_PROGRESS_TYPE(0, 0x02000000, 7, 100, -1, 2, 3, 4, 1,
                                                         buttons, 2, choices, "Wait", 0, -2, 3,
                                                         4, 0));
         }(),
         Msg(1102, 51)
             .i32(8, 0x02000000)
             .i32(12, 7)
             .i32(16, 100)
             .i32(20, -1)
             .i32(24, 2)
             .i32(28, 3)
             .i32(32, 4)
             .strings(36, {"Stop"})
             .strings(40, {"a", "b"})
             .text(44, "Wait")
             .u8(47, 254)
             .u8(48, 3)
             .u8(49, 4)
             .bytes(),
         "MSG_DISPLAY_PROGRESS_TYPE_get|33554432|7|100|-1|2|3|4|[Stop]|[a, b]|Wait|0|254|3|4|false|"
         "main"},
        {"MSG_CLOSE_PROGRESS", built(MsgBuild_CLOSE_PROGRESS_TYPE(0, 1, -2, 3, -4, 5)),
         Msg(1103, 28).i32(8, 1).i32(12, -2).i32(16, 3).i32(20, -4).i32(24, 5).bytes(),
         "MSG_CLOSE_PROGRESS_TYPE_get|1|-2|3|-4|5|main"},
        {"MSG_LISTITEM_INIT", built(MsgBuild_LISTITEM_INIT_TYPE(0, 9)),
         Msg(1104, 12).i32(8, 9).bytes(), "MSG_LISTITEM_INIT_TYPE_get|9|main"},
        {"MSG_LISTITEM_ADD", built(MsgBuild_LISTITEM_ADD_TYPE(0, 15, -3, "name", "prompt", 255)),
         Msg(1105, 21).i32(8, 15).i32(12, -3).text(16, "name").text(18, "prompt").u8(20, 255).bytes(),
         "MSG_LISTITEM_ADD_TYPE_get|15|-3|name|prompt|255|main"},
        {"MSG_LISTITEM_SHOW", built(MsgBuild_LISTITEM_SHOW_TYPE(0, 31, "List", 0)),
         Msg(1106, 15).i32(8, 31).text(12, "List").bytes(),
         "MSG_LISTITEM_SHOW_TYPE_get|31|List|false|main"},
        {"MSG_LISTITEM_FUNC_RET",
         built(MsgBuild_LISTITEM_FUNC_RET_TYPE(PFLAG_PROC_RET, 4, -5, "item")),
         Msg(1107, 18, FLAG_PROC_RET).i32(8, 4).i32(12, -5).text(16, "item").bytes(),
         "MSG_LISTITEM_FUNC_RET_TYPE_ret|the context|4|-5|item|main"},
        {"MSG_EDITTXT_LINE", built(MsgBuild_EDITTXT_LINE_TYPE(0, "Edit", "line")),
         Msg(1110, 12).text(8, "Edit").text(10, "line").bytes(),
         "MSG_EDITTXT_LINE_TYPE_get|Edit|line|main"},
        {"MSG_MESSABOXLOK", built(MsgBuild_MESSABOXLOK_TYPE(0, 0x0003FFFF, "text", "title")),
         Msg(1112, 16).i32(8, 0x0003FFFF).text(12, "text").text(14, "title").bytes(),
         "MSG_MESSABOXLOK_TYPE_get|262143|text|title|main"},
        {"MSG_PROGRESS_REFRESH_RET", built(MsgBuild_PROGRESS_REFRESH_RET_TYPE(PFLAG_PROC_RET)),
         Msg(1115, 8, FLAG_PROC_RET).bytes(), "MSG_PROGRESS_REFRESH_RET_TYPE_ret|the context|main"},
        {"MSG_GRP_WND_TAB_ICON",
         [] {
             const std::uint8_t buf[] = {1, 200, 3};
             std::uint32_t n = 3;
             return built(MsgBuild_GRP_WND_TAB_ICON_TYPE(0, 1, 2, 7, 4, 5, -6, &n, buf));
         }(),
         Msg(1210, 36).i32(8, 1).i32(12, 2).i32(16, 7).i32(20, 4).i32(24, 5).i32(28, -6)
             .table(32, 3, {1, 200, 3}).bytes(),
         "MSG_GRP_WND_TAB_ICON_TYPE_get|1|2|7|4|5|-6|[1, -56, 3]|main"},
        {"MSG_TABS_ITEM_ICON",
         [] {
             const std::uint8_t buf[] = {9};
             std::uint32_t n = 1;
             return built(MsgBuild_TABS_ITEM_ICON_TYPE(0, 0, 0, 0, 0, 0, 0, &n, buf));
         }(),
         Msg(1211, 36).table(32, 1, {9}).bytes(), "MSG_TABS_ITEM_ICON_TYPE_get|0|0|0|0|0|0|[9]|main"},
        {"MSG_WIN_INI_DATA_READ2_RET",
         [] {
             const double sizes[] = {0.5, 2.25};
             const std::int32_t cols[] = {7, 9};
             const std::int32_t split_ndx[] = {4};
             const double split_pos[] = {6.5};
             const std::int16_t wrap[] = {-1};
             const std::int16_t field[] = {3};
             return built(MsgBuild_WIN_INI_DATA_READ2_RET_TYPE(
                 PFLAG_PROC_RET, 1.5, 1, 2, 3, 4, 5, "id", "pth", 2, sizes, cols, 1, split_ndx,
                 split_pos, 1, wrap, field, 1, 0, -1, 1, 1, 0, 1, 0, 1));
         }(),
         Msg(1451, 61, FLAG_PROC_RET)
             .f64(8, 1.5)
             .i32(16, 1)
             .i32(20, 2)
             .i32(24, 3)
             .i32(28, 4)
             .i32(32, 5)
             .text(36, "id")
             .text(38, "pth")
             .table(40, 2, le(0.5, std::int32_t{7}, 2.25, std::int32_t{9}))
             .table(44, 1, le(std::int32_t{4}, 6.5))
             .table(48, 1, le(std::uint16_t{0xFFFF}, std::int16_t{3}))
             .u8(52, 1)
             .u8(54, 255)
             .u8(55, 1)
             .u8(56, 1)
             .u8(58, 1)
             .u8(60, 1)
             .bytes(),
         "MSG_WIN_INI_DATA_READ2_RET_TYPE_ret|the context|1.5|1|2|3|4|5|id|pth|[0.5, 2.25]|[7, 9]|"
         "[4]|[6.5]|[-1]|[3]|true|false|-1|1|true|false|true|false|true|main"},
        {"MSG_SET_IN_EDIT_WND", built(MsgBuild_SET_IN_EDIT_WND_TYPE(0, 1)),
         Msg(1461, 9).u8(8, 1).bytes(), "MSG_SET_IN_EDIT_WND_TYPE_get|true|main"},
        {"MSG_FORCE_CURR_TAB", built(MsgBuild_FORCE_CURR_TAB_TYPE(0)), Msg(1462, 8).bytes(),
         "MSG_FORCE_CURR_TAB_TYPE_get|main"},
        {"MSG_GRP_AFTER_SUB_WND_DEACTIVATE", built(MsgBuild_GRP_AFTER_SUB_WND_DEACTIVATE_TYPE(0)),
         Msg(1463, 8).bytes(), "MSG_GRP_AFTER_SUB_WND_DEACTIVATE_TYPE_get|main"},
        {"MSG_SHOW_ERROR_RAPORT_WND", built(MsgBuild_SHOW_ERROR_RAPORT_WND_TYPE(0, "Error", "text")),
         Msg(1464, 12).text(8, "Error").text(10, "text").bytes(),
         "MSG_SHOW_ERROR_RAPORT_WND_TYPE_get|Error|text|main"},
        {"MSG_SHOW_WINDOW_INFO_RET",
         built(MsgBuild_SHOW_WINDOW_INFO_RET_TYPE(PFLAG_PROC_RET, "t1", "t2", "t3", "t4", "t5",
                                                  "t6", "t7", "t8", "t9", "t10", "t11", "t12",
                                                  "t13", "t14", "t15", "t16")),
         [] {
             Msg m(1465, 40, FLAG_PROC_RET);
             for (int i = 0; i < 16; ++i)
                 m.text(8 + 2 * i, "t" + std::to_string(i + 1));
             return m.bytes();
         }(),
         "MSG_SHOW_WINDOW_INFO_RET_TYPE_ret|the context|t1|t2|t3|t4|t5|t6|t7|t8|t9|t10|t11|t12|"
         "t13|t14|t15|t16|main"},
        {"MSG_GET_LINK_TO_REC_VAL", built(MsgBuild_GET_LINK_TO_REC_VAL_TYPE(0, 1, "p", "link")),
         Msg(1467, 14).u8(8, 1).text(10, "p").text(12, "link").bytes(),
         "MSG_GET_LINK_TO_REC_VAL_TYPE_get|true|p|link|main"},
        {"MSG_SET_SUMMARY_FIELD_VALUE",
         built(MsgBuild_SET_SUMMARY_FIELD_VALUE_TYPE(0, 3, -4, 0x04020200, "sum", 4, 7)),
         Msg(1470, 29).i32(8, 3).i32(12, -4).i32(16, 0x04020200).text(20, "sum").i32(24, 4)
             .u8(28, 7).bytes(),
         "MSG_SET_SUMMARY_FIELD_VALUE_TYPE_get|3|-4|67240448|sum|4|7|main"},
        {"MSG_SET_SUMMARY_ROW_VISIBLE", built(MsgBuild_SET_SUMMARY_ROW_VISIBLE_TYPE(0, 0, 1)),
         Msg(1472, 10).u8(9, 1).bytes(), "MSG_SET_SUMMARY_ROW_VISIBLE_TYPE_get|false|true|main"},
        {"MSG_V_SCROLL_EVENT_END", built(MsgBuild_V_SCROLL_EVENT_END_TYPE(0, -7)),
         Msg(1474, 12).i32(8, -7).bytes(), "MSG_V_SCROLL_EVENT_END_TYPE_get|-7|main"},
        {"MSG_AUTO_HELP_DATA", built(MsgBuild_AUTO_HELP_DATA_TYPE(0, "h1", "h2", 95)),
         Msg(1500, 13).text(8, "h1").text(10, "h2").u8(12, 95).bytes(),
         "MSG_AUTO_HELP_DATA_TYPE_get|h1|h2|95|main"},
        {"MSG_SET_TITLE", built(MsgBuild_SET_TITLE_TYPE(0, 2, "T", 1)),
         Msg(1501, 15).i32(8, 2).text(12, "T").u8(14, 1).bytes(),
         "MSG_SET_TITLE_TYPE_get|2|T|true|main"},
        {"MSG_SET_HELP_URL", built(MsgBuild_SET_HELP_URL_TYPE(0, "http://x/")),
         Msg(1502, 10).text(8, "http://x/").bytes(), "MSG_SET_HELP_URL_TYPE_get|http://x/|main"},
        {"MSG_HELP_CALL", built(MsgBuild_HELP_CALL_TYPE(0)), Msg(1503, 8).bytes(),
         "MSG_HELP_CALL_TYPE_get|main"},
        {"MSG_ACK", built(MsgBuild_ACK_TYPE(0)), Msg(1200, 8).bytes(), "MSG_ACK_TYPE_get|main"},
        {"MSG_LOG_NEED_ACK", built(MsgBuild_LOG_NEED_ACK_TYPE(0)), Msg(1201, 8).bytes(),
         "MSG_LOG_NEED_ACK_TYPE_get|main"},
        {"MSG_EMPTY", built(MsgBuild_EMPTY_TYPE(0)), Msg(1202, 8).bytes(),
         "MSG_EMPTY_TYPE_get|main"},
        {"MSG_CLOSE_TERM", built(MsgBuild_CLOSE_TERM_TYPE(0)), Msg(1321, 8).bytes(),
         "MSG_CLOSE_TERM_TYPE_get|main"},
        {"MSG_FIELD_VAL_TAB_ITEM", built(MsgBuild_FIELD_VAL_TAB_ITEM_TYPE(0, 1, -2, 3, 4, "Lab", 1)),
         Msg(1300, 27).i32(8, 1).i32(12, -2).i32(16, 3).i32(20, 4).text(24, "Lab").u8(26, 9).bytes(),
         "MSG_FIELD_VAL_TAB_ITEM_TYPE_get|1|-2|3|4|Lab|true|main"},
        {"MSG_FIELD_SEL_ITEM",
         built(MsgBuild_FIELD_SEL_ITEM_TYPE(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                                            0x80, -2, "n", "h", "i", 4, 20, 41, 84, 1, -9, 0, 1, 0,
                                            1, 0)),
         field_sel_item(0x80, 4, 20, 41, 84),
         "MSG_FIELD_SEL_ITEM_TYPE_get|1|2|3|4|5|6|7|8|9|10|11|12|13|14|15|16|128|65534|n|h|i|4|20|"
         "41|84|true|-9|false|true|false|true|false|main"},
        {"MSG_SEL_WND_DEF",
         built(MsgBuild_SEL_WND_DEF_TYPE(0, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111,
                                         112, 113, 200, 201, 202, 203, 204, 205, 206, 207, "a", "b",
                                         "c", "d", "e", "f", "g", 116, 1, 0, 1, -112, 78, 0, 1, 0, 1,
                                         0, 1, 0)),
         sel_wnd_def(0x90, 'N', 0),
         "MSG_SEL_WND_DEF_TYPE_get|101|102|103|104|105|106|107|108|109|110|111|112|113|200|201|202|"
         "203|204|205|206|207|a|b|c|d|e|f|g|116|true|false|true|-112|78|0|true|false|true|false|"
         "true|false|main"},
        {"MSG_FIELD_ALIGMENT",
         built(MsgBuild_FIELD_ALIGMENT_TYPE(0, 1, 2, 3, -3, 'F', 'W', 'S', ' ', ' ', 'R')),
         field_alignment('W', ' ', ' '), "MSG_FIELD_ALIGMENT_TYPE_get|1|2|3|-3|70|87|83|32|32|82|main"},
        {"MSG_OPEN_WND",
         built(MsgBuild_OPEN_WND_TYPE(0, 5, 6, 7, 8, "w", "c", "i", 99, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0,
                                      1, 0, 1, 0)),
         [] {
             Msg m(1304, 50);
             m.i32(8, 5).i32(12, 6).i32(16, 7).i32(20, 8).text(24, "w").text(26, "c").text(28, "i");
             m.i32(32, 99);
             for (int i = 0; i < 14; i += 2)
                 m.u8(36 + i, static_cast<std::uint8_t>(i + 1));
             return m.bytes();
         }(),
         "MSG_OPEN_WND_TYPE_get|5|6|7|8|w|c|i|99|true|false|true|false|true|false|true|false|true|"
         "false|true|false|true|false|main"},
        {"MSG_CLOSE_CNTX_WND", built(MsgBuild_CLOSE_CNTX_WND_TYPE(0, 77)),
         Msg(1306, 12).i32(8, 77).bytes(), "MSG_CLOSE_CNTX_WND_TYPE_get|77|main"},
        {"MSG_SET_FIELD_VALUE",
         [] {
             const std::uint8_t special[] = {0x80, 1};
             std::uint32_t n = 2;
             return built(MsgBuild_SET_FIELD_VALUE_TYPE(0, 1, 0x7FFFF, 3, 4, 5, 6, 7, "x", &n,
                                                        special, 7));
         }(),
         set_field_value(0x7FFFF, {0x80, 1}, 7),
         "MSG_SET_FIELD_VALUE_TYPE_get|1|524287|3|4|5|6|7|x|[-128, 1]|7|main"},
        {"MSG_SEL_PART_SIZE_RET", built(MsgBuild_SEL_PART_SIZE_RET_TYPE(PFLAG_PROC_RET)),
         Msg(1308, 8, FLAG_PROC_RET).bytes(), "MSG_SEL_PART_SIZE_RET_TYPE_ret|the context|main"},
        {"MSG_TEXT_BUF_MOVE", built(MsgBuild_TEXT_BUF_MOVE_TYPE(0, -5)),
         Msg(1310, 12).i32(8, -5).bytes(), "MSG_TEXT_BUF_MOVE_TYPE_get|-5|main"},
        {"MSG_TEXT_BUF_INS", built(MsgBuild_TEXT_BUF_INS_TYPE(0, -1)), Msg(1311, 9).u8(8, 0xFF).bytes(),
         "MSG_TEXT_BUF_INS_TYPE_get|255|main"},
        {"MSG_TEXT_BUF_DEL", built(MsgBuild_TEXT_BUF_DEL_TYPE(0, 3)), Msg(1312, 9).u8(8, 3).bytes(),
         "MSG_TEXT_BUF_DEL_TYPE_get|3|main"},
        {"MSG_EDITFIELD", built(MsgBuild_EDITFIELD_TYPE(0, 1, 2, 3, 4, "fmt", "init", "blob", 1, 63, 1)),
         edit_field(63, 1), "MSG_EDITFIELD_TYPE_get|1|2|3|4|fmt|init|blob|true|63|1|main"},
        {"MSG_STOPEDIT", built(MsgBuild_STOPEDIT_TYPE(0)), Msg(1314, 8).bytes(),
         "MSG_STOPEDIT_TYPE_get|main"},
        {"MSG_MAKEZOMBIE", built(MsgBuild_MAKEZOMBIE_TYPE(0, 9)), Msg(1316, 12).i32(8, 9).bytes(),
         "MSG_MAKEZOMBIE_TYPE_get|9|main"},
        {"MSG_ANIMATEZOMBIE", built(MsgBuild_ANIMATEZOMBIE_TYPE(0, 1, 2, 200, 1, 0, 1)),
         Msg(1317, 20).i32(8, 1).i32(12, 2).u8(16, 200).u8(17, 1).u8(19, 3).bytes(),
         "MSG_ANIMATEZOMBIE_TYPE_get|1|2|200|true|false|true|main"},
        {"MSG_DELMENUDEF", built(MsgBuild_DELMENUDEF_TYPE(0, 4, 1)), Msg(1318, 13).i32(8, 4).u8(12, 1).bytes(),
         "MSG_DELMENUDEF_TYPE_get|4|true|main"},
        {"MSG_MENUITEMMOD", built(MsgBuild_MENUITEMMOD_TYPE(0, 5, -56)),
         Msg(1319, 13).i32(8, 5).u8(12, 200).bytes(), "MSG_MENUITEMMOD_TYPE_get|5|200|main"},
        {"MSG_REDISPLAYMENU", built(MsgBuild_REDISPLAYMENU_TYPE(0)), Msg(1320, 8).bytes(),
         "MSG_REDISPLAYMENU_TYPE_get|main"},
        {"MSG_REFRESH_WND", built(MsgBuild_REFRESH_WND_TYPE(0, 1)), Msg(1323, 9).u8(8, 1).bytes(),
         "MSG_REFRESH_WND_TYPE_get|true|main"},
        {"MSG_COMBO_LIST_ITEM", built(MsgBuild_COMBO_LIST_ITEM_TYPE(0, "combo")),
         Msg(1324, 10).text(8, "combo").bytes(), "MSG_COMBO_LIST_ITEM_TYPE_get|combo|main"},
        {"MSG_COMBO_LIST_RESET", built(MsgBuild_COMBO_LIST_RESET_TYPE(0)), Msg(1325, 8).bytes(),
         "MSG_COMBO_LIST_RESET_TYPE_get|main"},
        {"MSG_CLEAR_HISTORY", built(MsgBuild_CLEAR_HISTORY_TYPE(0, 1, -2)),
         Msg(1327, 16).i32(8, 1).i32(12, -2).bytes(), "MSG_CLEAR_HISTORY_TYPE_get|1|-2|main"},
        {"MSG_GET_FIRST_SELPART_SIZE", built(MsgBuild_GET_FIRST_SELPART_SIZE_TYPE(0)),
         Msg(1390, 8).bytes(), "MSG_GET_FIRST_SELPART_SIZE_TYPE_get|main"},
        {"MSG_CLOSE_LOGIC_STARTED", built(MsgBuild_CLOSE_LOGIC_STARTED_TYPE(0)), Msg(1391, 8).bytes(),
         "MSG_CLOSE_LOGIC_STARTED_TYPE_get|main"},
        {"MSG_GET_FIRST_SELPART_SIZE_END", built(MsgBuild_GET_FIRST_SELPART_SIZE_END_TYPE(0)),
         Msg(1392, 8).bytes(), "MSG_GET_FIRST_SELPART_SIZE_END_TYPE_get|main"},
        {"MSG_RESET_IN_SELEXIT", built(MsgBuild_RESET_IN_SELEXIT_TYPE(0)), Msg(1395, 8).bytes(),
         "MSG_RESET_IN_SELEXIT_TYPE_get|main"},
        {"MSG_SEL_PART_SIZE_EXT_RET", built(MsgBuild_SEL_PART_SIZE_EXT_RET_TYPE(PFLAG_PROC_RET, 1)),
         Msg(1397, 12, FLAG_PROC_RET).i32(8, 1).bytes(),
         "MSG_SEL_PART_SIZE_EXT_RET_TYPE_ret|the context|1|main"},
        {"MSG_TABS_ITEM",
         built(MsgBuild_TABS_ITEM_TYPE(0, 1, 2, 3, 4, "tab", 3, -7, "file", "blob", "auto")),
         Msg(1328, 42).i32(8, 1).i32(12, 2).i32(16, 3).i32(20, 4).text(24, "tab").i32(28, 3)
             .i32(32, -7).text(36, "file").text(38, "blob").text(40, "auto").bytes(),
         "MSG_TABS_ITEM_TYPE_get|1|2|3|4|tab|3|-7|file|blob|auto|main"},
        {"MSG_CALL_TAB_SEL_CHANGE_CALL_RET",
         built(MsgBuild_CALL_TAB_SEL_CHANGE_CALL_RET_TYPE(PFLAG_PROC_RET)),
         Msg(1330, 8, FLAG_PROC_RET).bytes(),
         "MSG_CALL_TAB_SEL_CHANGE_CALL_RET_TYPE_ret|the context|main"},
        {"MSG_TAB_SEL_SET", built(MsgBuild_TAB_SEL_SET_TYPE(0, 6, -1)),
         Msg(1331, 13).i32(8, 6).u8(12, 0xFF).bytes(), "MSG_TAB_SEL_SET_TYPE_get|6|-1|main"},
        {"MSG_GRP_WND_DEF",
         built(MsgBuild_GRP_WND_DEF_TYPE(0, 1, 2, 3, 4, 5, 6, "T", "A", 200, 201, 202, 203, 2, 204,
                                         205, "TA", "id")),
         Msg(1332, 48).i32(8, 1).i32(12, 2).i32(16, 3).i32(20, 4).i32(24, 5).i32(28, 6)
             .text(32, "T").text(34, "A").u8(36, 200).u8(37, 201).u8(38, 202).u8(39, 203)
             .u16(40, 2).u8(42, 204).u8(43, 205).text(44, "TA").text(46, "id").bytes(),
         "MSG_GRP_WND_DEF_TYPE_get|1|2|3|4|5|6|T|A|200|201|202|203|2|204|205|TA|id|main"},
        {"MSG_GRP_WND_ITEM_DEF",
         built(MsgBuild_GRP_WND_ITEM_DEF_TYPE(0, 1, 2, 3, 4, 5, 'g', 1, 0, 10, 11, 12, 13, "auto",
                                              "win")),
         Msg(1333, 42).i32(8, 1).i32(12, 2).i32(16, 3).i32(20, 4).i32(24, 5).i32(28, 'g')
             .u8(32, 1).u8(34, 10).u8(35, 11).u8(36, 12).u8(37, 13).text(38, "auto")
             .text(40, "win").bytes(),
         "MSG_GRP_WND_ITEM_DEF_TYPE_get|1|2|3|4|5|103|true|false|10|11|12|13|auto|win|main"},
        {"MSG_OPEN_GRP_WND",
         [] {
             const std::int32_t ndx[] = {7};
             const double pos[] = {2.5};
             const std::int32_t crc[] = {8, 9}, no[] = {1, 2};
             return built(MsgBuild_OPEN_GRP_WND_TYPE(0, 0.5, 1, 2, 3, 4, 5, 1, ndx, pos, 2, crc, no,
                                                     "map", 3, 1));
         }(),
         Msg(1334, 48).f64(8, 0.5).i32(16, 1).i32(20, 2).i32(24, 3).i32(28, 4).i32(32, 5)
             .table(36, 1, le(std::int32_t{7}, 2.5))
             .table(40, 2, le(std::int32_t{8}, std::int32_t{1}, std::int32_t{9}, std::int32_t{2}))
             .text(44, "map").u8(46, 3).u8(47, 1).bytes(),
         "MSG_OPEN_GRP_WND_TYPE_get|0.5|1|2|3|4|5|[7]|[2.5]|[8, 9]|[1, 2]|map|3|true|main"},
        {"MSG_OPEN_GRP_WND_END", built(MsgBuild_OPEN_GRP_WND_END_TYPE(0, 1)),
         Msg(1335, 9).u8(8, 1).bytes(), "MSG_OPEN_GRP_WND_END_TYPE_get|true|main"},
        {"MSG_INIT_GRP_WND", built(MsgBuild_INIT_GRP_WND_TYPE(0, 1, 2, 3, "n", "c", 1, 0, 1)),
         Msg(1336, 27).i32(8, 1).i32(12, 2).i32(16, 3).text(20, "n").text(22, "c").u8(24, 1)
             .u8(26, 1).bytes(),
         "MSG_INIT_GRP_WND_TYPE_get|1|2|3|n|c|true|false|true|main"},
        {"MSG_INIT_GRP_WND_ITEM",
         built(MsgBuild_INIT_GRP_WND_ITEM_TYPE(0, 1, 2, 3, 4, 5, 6, "a", "b", "c", 's', 1, 0, 1, 0,
                                               1, 0, 1, 0, 1)),
         [] {
             Msg m(1337, 48);
             for (int i = 0; i < 6; ++i)
                 m.i32(8 + 4 * i, i + 1);
             m.text(32, "a").text(34, "b").text(36, "c").u8(38, 's');
             for (int i = 0; i < 9; i += 2)
                 m.u8(39 + i, 1);
             return m.bytes();
         }(),
         "MSG_INIT_GRP_WND_ITEM_TYPE_get|1|2|3|4|5|6|a|b|c|115|true|false|true|false|true|false|"
         "true|false|true|main"},
        {"MSG_GRP_WND_TAB_DEF",
         built(MsgBuild_GRP_WND_TAB_DEF_TYPE(0, 1, 2, 3, 4, 5, 6, 2, -4, "f", "b", "t", "a")),
         Msg(1338, 48).i32(8, 1).i32(12, 2).i32(16, 3).i32(20, 4).i32(24, 5).i32(28, 6)
             .i32(32, 2).i32(36, -4).text(40, "f").text(42, "b").text(44, "t").text(46, "a").bytes(),
         "MSG_GRP_WND_TAB_DEF_TYPE_get|1|2|3|4|5|6|2|-4|f|b|t|a|main"},
        {"MSG_GRP_SET_CURR_SUB_WND", built(MsgBuild_GRP_SET_CURR_SUB_WND_TYPE(0, 3)),
         Msg(1339, 12).i32(8, 3).bytes(), "MSG_GRP_SET_CURR_SUB_WND_TYPE_get|3|main"},
        {"MSG_GRP_SET_ACTIVE_SUB_WND", built(MsgBuild_GRP_SET_ACTIVE_SUB_WND_TYPE(0, 4)),
         Msg(1340, 12).i32(8, 4).bytes(), "MSG_GRP_SET_ACTIVE_SUB_WND_TYPE_get|4|main"},
        {"MSG_GRP_CURR_SUB_WND_CHANGE_RET",
         built(MsgBuild_GRP_CURR_SUB_WND_CHANGE_RET_TYPE(PFLAG_PROC_RET, 2)),
         Msg(1341, 12, FLAG_PROC_RET).i32(8, 2).bytes(),
         "MSG_GRP_CURR_SUB_WND_CHANGE_RET_TYPE_ret|the context|2|main"},
        {"MSG_GRP_GET_RECPART_SIZE", built(MsgBuild_GRP_GET_RECPART_SIZE_TYPE(0)),
         Msg(1342, 8).bytes(), "MSG_GRP_GET_RECPART_SIZE_TYPE_get|main"},
        {"MSG_INIT_GRP_WND_ITEMS_END",
         [] {
             const std::uint8_t force[] = {1, 0xFF};
             std::uint32_t n = 2;
             return built(MsgBuild_INIT_GRP_WND_ITEMS_END_TYPE(0, &n, force));
         }(),
         Msg(1343, 12).table(8, 2, {1, 0xFF}).bytes(),
         "MSG_INIT_GRP_WND_ITEMS_END_TYPE_get|[1, -1]|main"},
        {"MSG_MOUSE_BUTTON_DOWN",
         built(MsgBuild_MOUSE_BUTTON_DOWN_TYPE(0, INT64_MIN + 1, 1, 2, 4)),
         Msg(1346, 28).i64(8, INT64_MIN + 1).i32(16, 1).i32(20, 2).i32(24, 4).bytes(),
         "MSG_MOUSE_BUTTON_DOWN_TYPE_get|-9223372036854775807|1|2|4|main"},
        {"MSG_STORE_ZOMBIE_WND_TITLE", built(MsgBuild_STORE_ZOMBIE_WND_TITLE_TYPE(0, 8)),
         Msg(1347, 12).i32(8, 8).bytes(), "MSG_STORE_ZOMBIE_WND_TITLE_TYPE_get|8|main"},
        {"MSG_RESTORE_WND_TITLE", built(MsgBuild_RESTORE_WND_TITLE_TYPE(0)), Msg(1348, 8).bytes(),
         "MSG_RESTORE_WND_TITLE_TYPE_get|main"},
        {"MSG_CLEAR_STORED_WND_TITLE", built(MsgBuild_CLEAR_STORED_WND_TITLE_TYPE(0)),
         Msg(1349, 8).bytes(), "MSG_CLEAR_STORED_WND_TITLE_TYPE_get|main"},
        {"MSG_REFRESH_UI_BUTTONS", built(MsgBuild_REFRESH_UI_BUTTONS_TYPE(0)), Msg(1350, 8).bytes(),
         "MSG_REFRESH_UI_BUTTONS_TYPE_get|main"},
        {"MSG_SET_IS_IN_AFTER_EDIT", built(MsgBuild_SET_IS_IN_AFTER_EDIT_TYPE(0, 1)),
         Msg(1351, 9).u8(8, 1).bytes(), "MSG_SET_IS_IN_AFTER_EDIT_TYPE_get|true|main"},
        {"MSG_SET_TREE_DATA",
         [] {
             const std::uint8_t level[] = {5, 6, 7};
             std::uint32_t n = 3;
             return built(MsgBuild_SET_TREE_DATA_TYPE(0, 1, 2, 3, 4, &n, level));
         }(),
         Msg(1352, 28).i32(8, 1).i32(12, 2).i32(16, 3).i32(20, 4).table(24, 3, {5, 6, 7}).bytes(),
         "MSG_SET_TREE_DATA_TYPE_get|1|2|3|4|[5, 6, 7]|main"},
        {"MSG_GRP_HIDE_TABS",
         [] {
             std::vector<std::uint8_t> t = tabs_of({});
             return built(MsgBuild_GRP_HIDE_TABS_TYPE(0, -1, 2, 128, t.data(), 1, -3, 4));
         }(),
         hide_tabs(2, tabs_of({})),
         "MSG_GRP_HIDE_TABS_TYPE_get|-1|2|" + listed(tabs_of({}), false) + "|true|-3|4|main"},
        {"MSG_GRP_CURR_TAB_RET", built(MsgBuild_GRP_CURR_TAB_RET_TYPE(PFLAG_PROC_RET)),
         Msg(1354, 8, FLAG_PROC_RET).bytes(), "MSG_GRP_CURR_TAB_RET_TYPE_ret|the context|main"},
        {"MSG_SET_ICON_FLD_DATA",
         [] {
             const std::uint8_t buf[] = {0xAB};
             std::uint32_t n = 1;
             return built(MsgBuild_SET_ICON_FLD_DATA_TYPE(0, 1, 2, 3, 7, 5, 6, 7, 4, 9, "icon", &n,
                                                          buf));
         }(),
         Msg(1355, 50).i32(8, 1).i32(12, 2).i32(16, 3).i32(20, 7).i32(24, 5).i32(28, 6).i32(32, 7)
             .u8(36, 4).i32(40, 9).text(44, "icon").table(46, 1, {0xAB}).bytes(),
         "MSG_SET_ICON_FLD_DATA_TYPE_get|1|2|3|7|5|6|7|4|9|icon|[-85]|main"},
        {"MSG_COMP_ICONS_DATA",
         [] {
             const std::uint8_t buf[] = {9, 8};
             std::uint32_t n = 2;
             return built(MsgBuild_COMP_ICONS_DATA_TYPE(0, 1, 2, 3, &n, buf));
         }(),
         Msg(1356, 24).i32(8, 1).i32(12, 2).i32(16, 3).table(20, 2, {9, 8}).bytes(),
         "MSG_COMP_ICONS_DATA_TYPE_get|1|2|3|[9, 8]|main"},
        {"MSG_SUB_GRP_WND_POS",
         [] {
             const double x[] = {1, 2}, y[] = {3, 4}, w[] = {5, 6}, h[] = {7, 8};
             const std::int32_t no[] = {9, 10};
             std::uint32_t n = 2;
             return built(MsgBuild_SUB_GRP_WND_POS_TYPE(0, &n, x, y, w, h, no));
         }(),
         Msg(1357, 12)
             .table(8, 2, le(1.0, 3.0, 5.0, 7.0, std::int32_t{9}, 2.0, 4.0, 6.0, 8.0, std::int32_t{10}))
             .bytes(),
         "MSG_SUB_GRP_WND_POS_TYPE_get|[1.0, 2.0]|[3.0, 4.0]|[5.0, 6.0]|[7.0, 8.0]|[9, 10]|main"},
        {"MSG_PROCESS_TAB_HIDE_INFO", built(MsgBuild_PROCESS_TAB_HIDE_INFO_TYPE(0)),
         Msg(1358, 8).bytes(), "MSG_PROCESS_TAB_HIDE_INFO_TYPE_get|main"},
        {"MSG_WIN_INI_DATA_READ_RET",
         [] {
             const double sizes[] = {1.5}, pos[] = {2.5};
             const std::int32_t cols[] = {4}, ndx[] = {7};
             const std::int16_t wrap[] = {-1}, field[] = {3};
             return built(MsgBuild_WIN_INI_DATA_READ_RET_TYPE(
                 PFLAG_PROC_RET, 2.5, 1, 2, 3, 4, 5, "id", "pth", "map", 1, sizes, cols, 1, ndx, pos,
                 1, wrap, field, 1, 0, -1, 1, 1, 0, 1, 0, 1, 0));
         }(),
         ini_data_read(FLAG_PROC_RET, 0xFF, 1),
         "MSG_WIN_INI_DATA_READ_RET_TYPE_ret|the context|2.5|1|2|3|4|5|id|pth|map|[1.5]|[4]|[7]|"
         "[2.5]|[-1]|[3]|true|false|-1|1|true|false|true|false|true|false|main"},
        {"MSG_GRP_FREEZE", built(MsgBuild_GRP_FREEZE_TYPE(0, -2)), Msg(1360, 10).u16(8, 0xFFFE).bytes(),
         "MSG_GRP_FREEZE_TYPE_get|-2|main"},
        {"MSG_SET_DROP_ENABLE_IN_CURR_FLD", built(MsgBuild_SET_DROP_ENABLE_IN_CURR_FLD_TYPE(0, 1)),
         Msg(1361, 9).u8(8, 1).bytes(), "MSG_SET_DROP_ENABLE_IN_CURR_FLD_TYPE_get|true|main"},
        {"MSG_SET_ROW_REF", built(MsgBuild_SET_ROW_REF_TYPE(0, 1, 2)),
         Msg(1365, 16).i32(8, 1).i32(12, 2).bytes(), "MSG_SET_ROW_REF_TYPE_get|1|2|main"},
        {"MSG_KEY_SCROLL_BACK", built(MsgBuild_KEY_SCROLL_BACK_TYPE(0, 135, 1, 0)),
         Msg(1366, 14).i32(8, 135).u8(12, 1).bytes(), "MSG_KEY_SCROLL_BACK_TYPE_get|135|true|false|main"},
        {"MSG_DND_DROP_EVENT_RET", built(MsgBuild_DND_DROP_EVENT_RET_TYPE(PFLAG_PROC_RET)),
         Msg(1370, 8, FLAG_PROC_RET).bytes(), "MSG_DND_DROP_EVENT_RET_TYPE_ret|the context|main"},
        {"MSG_DND_AGET", built(MsgBuild_DND_AGET_TYPE(0)), Msg(1371, 8).bytes(),
         "MSG_DND_AGET_TYPE_get|main"},
        {"MSG_DND_GET_RECS_RET", built(MsgBuild_DND_GET_RECS_RET_TYPE(PFLAG_PROC_RET)),
         Msg(1373, 8, FLAG_PROC_RET).bytes(), "MSG_DND_GET_RECS_RET_TYPE_ret|the context|main"},
        {"MSG_DND_GET_RECS_DATA", built(MsgBuild_DND_GET_RECS_DATA_TYPE(0, 1, 2, 3)),
         Msg(1374, 20).i32(8, 1).i32(12, 2).i32(16, 3).bytes(),
         "MSG_DND_GET_RECS_DATA_TYPE_get|1|2|3|main"},
        {"MSG_DND_NAME", built(MsgBuild_DND_NAME_TYPE(0)), Msg(1375, 8).bytes(),
         "MSG_DND_NAME_TYPE_get|main"},
        {"MSG_DND_GET_MASK_RET",
         [] {
             const std::int8_t ids[] = {-1, 1};
             return built(MsgBuild_DND_GET_MASK_RET_TYPE(PFLAG_PROC_RET, "A", "M", 2, ids));
         }(),
         Msg(1376, 16, FLAG_PROC_RET).text(8, "A").text(10, "M").table(12, 2, {0xFF, 1}).bytes(),
         "MSG_DND_GET_MASK_RET_TYPE_ret|the context|A|M|[255, 1]|main"},
        {"MSG_DND_TABLE_INFO",
         [] {
             const std::int8_t ids[] = {-1, 1};
             return built(MsgBuild_DND_TABLE_INFO_TYPE(0, "A", "M", 2, ids));
         }(),
         Msg(1378, 16).text(8, "A").text(10, "M").table(12, 2, {0xFF, 1}).bytes(),
         "MSG_DND_TABLE_INFO_TYPE_get|A|M|[255, 1]|main"},
        {"MSG_DND_TABLE_INFO_CHECK_RET",
         built(MsgBuild_DND_TABLE_INFO_CHECK_RET_TYPE(PFLAG_PROC_RET, 1)),
         Msg(1379, 9, FLAG_PROC_RET).u8(8, 2).bytes(),
         "MSG_DND_TABLE_INFO_CHECK_RET_TYPE_ret|the context|true|main"},
        {"MSG_GRP_WND_PANEL_DEF",
         built(MsgBuild_GRP_WND_PANEL_DEF_TYPE(0, 1, 2, 3, 4, 2, 6, 0, 8, "parent", "panel")),
         Msg(1396, 44).i32(8, 1).i32(12, 2).i32(16, 3).i32(20, 4).i32(24, 2).i32(28, 6).i32(32, 0)
             .i32(36, 8).text(40, "parent").text(42, "panel").bytes(),
         "MSG_GRP_WND_PANEL_DEF_TYPE_get|1|2|3|4|2|6|0|8|parent|panel|main"},
        {"MSG_WIN_BUTTON_DEF",
         built(MsgBuild_WIN_BUTTON_DEF_TYPE(0, 1, 2, 3, 3, 15, 4, 3, 36, 40, 44, 48, 52, "t", "f",
                                            "b", 64, "tip", "srv", "el", 27, 'p', 1, 0, 1, 3, 2)),
         win_button_def(3, 15, 27, 'p', 3, 2),
         "MSG_WIN_BUTTON_DEF_TYPE_get|1|2|3|3|15|4|3|36|40|44|48|52|t|f|b|64|tip|srv|el|27|112|"
         "true|false|true|3|2|main"},
        {"MSG_BUTTON_ACTION_RET", built(MsgBuild_BUTTON_ACTION_RET_TYPE(PFLAG_PROC_RET, 'X')),
         Msg(1399, 9, FLAG_PROC_RET).u8(8, 'X').bytes(),
         "MSG_BUTTON_ACTION_RET_TYPE_ret|the context|88|main"},
        {"MSG_BUTTON_FOCUS", built(MsgBuild_BUTTON_FOCUS_TYPE(0, 5, 1)),
         Msg(1400, 13).i32(8, 5).u8(12, 1).bytes(), "MSG_BUTTON_FOCUS_TYPE_get|5|true|main"},
        {"MSG_WIN_BUTTON_OPT_SET", built(MsgBuild_WIN_BUTTON_OPT_SET_TYPE(0, 1, 2, 3, 4, 3, "tv", 1)),
         button_opt_set(4, 3), "MSG_WIN_BUTTON_OPT_SET_TYPE_get|1|2|3|4|3|tv|true|main"},
        {"MSG_FLD_BUTTON_DEF",
         built(MsgBuild_FLD_BUTTON_DEF_TYPE(0, 1, 2, 3, 3, 2, "t", "f", "b", 36, "tip", "el", 44)),
         Msg(1403, 48).i32(8, 1).i32(12, 2).i32(16, 3).i32(20, 3).i32(24, 2).text(28, "t")
             .text(30, "f").text(32, "b").i32(36, 36).text(40, "tip").text(42, "el").i32(44, 44)
             .bytes(),
         "MSG_FLD_BUTTON_DEF_TYPE_get|1|2|3|3|2|t|f|b|36|tip|el|44|main"},
        {"MSG_FLDBUTTON_FOCUS", built(MsgBuild_FLDBUTTON_FOCUS_TYPE(0, 1, 2, 1)),
         Msg(1405, 17).i32(8, 1).i32(12, 2).u8(16, 1).bytes(),
         "MSG_FLDBUTTON_FOCUS_TYPE_get|1|2|true|main"},
        {"MSG_SET_BMPICON_BTN_DATA",
         [] {
             const std::uint8_t buf[] = {0x80};
             std::uint32_t n = 1;
             return built(MsgBuild_SET_BMPICON_BTN_DATA_TYPE(0, 1, 2, 3, 4, 7, 28, 32, 36, &n, buf, 1));
         }(),
         Msg(1406, 45).i32(8, 1).i32(12, 2).i32(16, 3).i32(20, 4).i32(24, 7).i32(28, 28)
             .i32(32, 32).i32(36, 36).table(40, 1, {0x80}).u8(44, 1).bytes(),
         "MSG_SET_BMPICON_BTN_DATA_TYPE_get|1|2|3|4|7|28|32|36|[-128]|true|main"},
        {"MSG_SELBUTTON_REFRESH", built(MsgBuild_SELBUTTON_REFRESH_TYPE(0, 1, 1, 0)),
         Msg(1408, 14).i32(8, 1).u8(12, 1).bytes(), "MSG_SELBUTTON_REFRESH_TYPE_get|1|true|false|main"},
        {"MSG_SEL_WND_DEL", built(MsgBuild_SEL_WND_DEL_TYPE(0, 2, 1)),
         Msg(1409, 13).i32(8, 2).u8(12, 1).bytes(), "MSG_SEL_WND_DEL_TYPE_get|2|true|main"},
        {"MSG_WIN_COL_MOVE_ENABLED_SET", built(MsgBuild_WIN_COL_MOVE_ENABLED_SET_TYPE(0, 3, 0)),
         Msg(1410, 13).i32(8, 3).bytes(), "MSG_WIN_COL_MOVE_ENABLED_SET_TYPE_get|3|false|main"},
        {"MSG_FIELD_SERVICE_F3", built(MsgBuild_FIELD_SERVICE_F3_TYPE(0, 1, 2, 4)),
         Msg(1411, 20).i32(8, 1).i32(12, 2).i32(16, 4).bytes(),
         "MSG_FIELD_SERVICE_F3_TYPE_get|1|2|4|main"},
        {"MSG_BUTTON_ACCESS_SET",
         [] {
             std::vector<std::uint8_t> a(255);
             for (std::size_t i = 0; i < a.size(); ++i)
                 a[i] = static_cast<std::uint8_t>(i % 3);
             return built(MsgBuild_BUTTON_ACCESS_SET_TYPE(0, 1, 2, 255, a.data()));
         }(),
         [] {
             Msg m(1412, 271);
             m.i32(8, 1).i32(12, 2);
             for (std::size_t i = 0; i < 255; ++i)
                 m.u8(16 + i, static_cast<std::uint8_t>(i % 3));
             return m.bytes();
         }(),
         [] {
             std::vector<std::uint8_t> a(255);
             for (std::size_t i = 0; i < a.size(); ++i)
                 a[i] = static_cast<std::uint8_t>(i % 3);
             return "MSG_BUTTON_ACCESS_SET_TYPE_get|1|2|" + listed(a, true) + "|main";
         }()},
        {"MSG_BUTTON_POPUP_POS_DEF",
         built(MsgBuild_BUTTON_POPUP_POS_DEF_TYPE(0, 1, 2, 3, 4, 1, "t", "h", "s", 0)),
         Msg(1413, 33).i32(8, 1).i32(12, 2).i32(16, 3).i32(20, 4).u8(24, 1).text(26, "t")
             .text(28, "h").text(30, "s").bytes(),
         "MSG_BUTTON_POPUP_POS_DEF_TYPE_get|1|2|3|4|true|t|h|s|false|main"},
        {"MSG_BUTTON_POPUP_SHOW", built(MsgBuild_BUTTON_POPUP_SHOW_TYPE(0, 1, 2)),
         Msg(1414, 16).i32(8, 1).i32(12, 2).bytes(), "MSG_BUTTON_POPUP_SHOW_TYPE_get|1|2|main"},
        {"MSG_BUTTON_POPUP_UPDATE",
         [] {
             const std::uint8_t enabled[] = {1, 0, 0xFF};
             return built(MsgBuild_BUTTON_POPUP_UPDATE_TYPE(0, 1, 2, 3, enabled, 0, nullptr));
         }(),
         Msg(1416, 24).i32(8, 1).i32(12, 2).table(16, 3, {1, 0, 0xFF}).table(20, 0, {}).bytes(),
         "MSG_BUTTON_POPUP_UPDATE_TYPE_get|1|2|[1, 0, 255]|[]|main"},
        {"MSG_TAB_ACCESS_SET",
         [] {
             std::vector<std::uint8_t> a = tabs_of({});
             return built(MsgBuild_TAB_ACCESS_SET_TYPE(0, 7, 1, 128, a.data()));
         }(),
         [] {
             Msg m(1417, 141);
             m.i32(8, 7).u8(12, 1);
             for (std::size_t i = 0; i < 128; ++i)
                 m.u8(13 + i, static_cast<std::uint8_t>(i % 3));
             return m.bytes();
         }(),
         "MSG_TAB_ACCESS_SET_TYPE_get|7|true|" + listed(tabs_of({}), true) + "|main"},
        {"MSG_CREATE_REP_CNTX", built(MsgBuild_CREATE_REP_CNTX_TYPE(0, 1)),
         Msg(1600, 9).u8(8, 2).bytes(), "MSG_CREATE_REP_CNTX_TYPE_get|true|main"},
        {"MSG_DELETE_REP_CNTX", built(MsgBuild_DELETE_REP_CNTX_TYPE(0)), Msg(1601, 8).bytes(),
         "MSG_DELETE_REP_CNTX_TYPE_get|main"},
        {"MSG_PRT_DESC", printer_desc_built(PrinterDesc(), false),
         printer_desc_by_hand(PrinterDesc(), false), printer_desc_recorded(PrinterDesc(), false)},
        {"MSG_PRT_DESC_SEQ",
         [] {
             const std::uint8_t seq[] = {0x80, 0xFF, 0x41};
             std::uint32_t n = 3;
             return built(MsgBuild_PRT_DESC_SEQ_TYPE(0, 5, &n, seq));
         }(),
         Msg(1603, 16).i32(8, 5).table(12, 3, {0x80, 0xFF, 0x41}).bytes(),
         "MSG_PRT_DESC_SEQ_TYPE_get|5|[-128, -1, 65]|main"},
        {"MSG_INIT_PRT",
         built(MsgBuild_INIT_PRT_TYPE(0, 1, 2, 3, 4, "last", "rpm", "T", 0, 1, 0, 1, 0, 1, 0, -1, 1,
                                      0, -56, -55, 0, 1, 0, 1, 5)),
         init_prt(0xFF, 5),
         "MSG_INIT_PRT_TYPE_get|1|2|3|4|last|rpm|T|false|true|false|true|false|true|false|-1|true|"
         "false|200|201|false|true|false|true|5|main"},
        {"MSG_PRT_FONT_INIT_SEQ",
         built(MsgBuild_PRT_FONT_INIT_SEQ_TYPE(0, 9.5, 4, "font", -1, 1, 1, 1, 1, 1)),
         Msg(1605, 28).f64(8, 9.5).i32(16, 4).text(20, "font").u8(22, 0xFF).u8(23, 1).u8(24, 2)
             .u8(25, 3).u8(26, 0x80).u8(27, 0xFF).bytes(),
         "MSG_PRT_FONT_INIT_SEQ_TYPE_get|9.5|4|font|255|true|true|true|true|true|main"},
        {"MSG_CALL_ALLWINTXTPRTFILES_RET",
         built(MsgBuild_CALL_ALLWINTXTPRTFILES_RET_TYPE(PFLAG_PROC_RET, "drv", 1, 0)),
         Msg(1606, 12, FLAG_PROC_RET).text(8, "drv").u8(10, 1).bytes(),
         "MSG_CALL_ALLWINTXTPRTFILES_RET_TYPE_ret|the context|drv|true|false|main"},
        {"MSG_CALL_FILESREPCOPY_RET",
         built(MsgBuild_CALL_FILESREPCOPY_RET_TYPE(PFLAG_PROC_RET, "copy", 1, 2, 3, -1, -2, 3, 4,
                                                   255, 254, 1, 0, -1, 1, 0, 1)),
         Msg(1607, 40, FLAG_PROC_RET).text(8, "copy").i32(12, 1).i32(16, 2).i32(20, 3)
             .u16(24, 0xFFFF).u16(26, 0xFFFE).u16(28, 3).u16(30, 4).u8(32, 255).u8(33, 254)
             .u8(34, 1).u8(36, 0xFF).u8(37, 1).u8(39, 1).bytes(),
         "MSG_CALL_FILESREPCOPY_RET_TYPE_ret|the context|copy|1|2|3|-1|-2|3|4|255|254|true|false|-1|"
         "true|false|true|main"},
        {"MSG_CALL_GETLASTPRTPATH_RET", built(MsgBuild_CALL_GETLASTPRTPATH_RET_TYPE(PFLAG_PROC_RET, "")),
         Msg(1608, 10, FLAG_PROC_RET).text(8, "").bytes(),
         "MSG_CALL_GETLASTPRTPATH_RET_TYPE_ret|the context||main"},
        {"MSG_CALL_LOADPRT_RET", built(MsgBuild_CALL_LOADPRT_RET_TYPE(PFLAG_PROC_RET, "prt", 0, 1)),
         Msg(1609, 12, FLAG_PROC_RET).text(8, "prt").u8(11, 1).bytes(),
         "MSG_CALL_LOADPRT_RET_TYPE_ret|the context|prt|false|true|main"},
        {"MSG_CALL_GETLASTPRTFILE_RET",
         built(MsgBuild_CALL_GETLASTPRTFILE_RET_TYPE(PFLAG_PROC_RET, "file")),
         Msg(1610, 10, FLAG_PROC_RET).text(8, "file").bytes(),
         "MSG_CALL_GETLASTPRTFILE_RET_TYPE_ret|the context|file|main"},
        {"MSG_CALLPRINTER",
         built(MsgBuild_CALLPRINTER_TYPE(0, -1, 7, "f", "t", "e", "admin", "user", 1, 0, 1, 0, 1, 0,
                                         1, 0, 1, 0, 3)),
         [] {
             Msg m(1611, 33);
             m.u16(8, 0xFFFF).u16(10, 7).text(12, "f").text(14, "t").text(16, "e").text(18, "admin");
             m.text(20, "user");
             for (int i = 0; i < 10; i += 2)
                 m.u8(22 + i, 2);
             return m.u8(32, 3).bytes();
         }(),
         "MSG_CALLPRINTER_TYPE_get|65535|7|f|t|e|admin|user|true|false|true|false|true|false|true|"
         "false|true|false|3|main"},
        {"MSG_PRT_SPACE_INIT_SEQ", built(MsgBuild_PRT_SPACE_INIT_SEQ_TYPE(0, 1.5, 2, "sp", 200, 0, 1)),
         Msg(1612, 25).f64(8, 1.5).i32(16, 2).text(20, "sp").u8(22, 200).u8(24, 1).bytes(),
         "MSG_PRT_SPACE_INIT_SEQ_TYPE_get|1.5|2|sp|200|false|true|main"},
        {"MSG_CALL_DEFPRTPARAMS_RET",
         built(MsgBuild_CALL_DEFPRTPARAMS_RET_TYPE(PFLAG_PROC_RET, 0, 128, 255)),
         Msg(1613, 11, FLAG_PROC_RET).u8(9, 128).u8(10, 255).bytes(),
         "MSG_CALL_DEFPRTPARAMS_RET_TYPE_ret|the context|0|128|255|main"},
        {"MSG_PRFONTSPACEDENISTY", built(MsgBuild_PRFONTSPACEDENISTY_TYPE(0, 1.25, 2.75, 3, -4)),
         Msg(1614, 32).f64(8, 1.25).f64(16, 2.75).i32(24, 3).i32(28, -4).bytes(),
         "MSG_PRFONTSPACEDENISTY_TYPE_get|1.25|2.75|3|-4|main"},
        {"MSG_PRFONTFACENAMEATTR", built(MsgBuild_PRFONTFACENAMEATTR_TYPE(0, 6.5, 7)),
         Msg(1616, 20).f64(8, 6.5).i32(16, 7).bytes(), "MSG_PRFONTFACENAMEATTR_TYPE_get|6.5|7|main"},
        {"MSG_GETCOPYPRTNAME", built(MsgBuild_GETCOPYPRTNAME_TYPE(0, 1, "prn", -1)),
         Msg(1618, 16).i32(8, 1).text(12, "prn").u16(14, 0xFFFF).bytes(),
         "MSG_GETCOPYPRTNAME_TYPE_get|1|prn|65535|main"},
        {"MSG_CALL_SETCURRENTPRTNAME_RET",
         built(MsgBuild_CALL_SETCURRENTPRTNAME_RET_TYPE(PFLAG_PROC_RET)),
         Msg(1620, 8, FLAG_PROC_RET).bytes(),
         "MSG_CALL_SETCURRENTPRTNAME_RET_TYPE_ret|the context|main"},
        {"MSG_CALL_GETCURRENTPRTNAME_RET",
         built(MsgBuild_CALL_GETCURRENTPRTNAME_RET_TYPE(PFLAG_PROC_RET, "cur", 9)),
         Msg(1621, 12, FLAG_PROC_RET).text(8, "cur").u16(10, 9).bytes(),
         "MSG_CALL_GETCURRENTPRTNAME_RET_TYPE_ret|the context|cur|9|main"},
        {"MSG_CALL_GETTEXTPRINTER_RET", built(MsgBuild_CALL_GETTEXTPRINTER_RET_TYPE(PFLAG_PROC_RET, 1)),
         Msg(1622, 9, FLAG_PROC_RET).u8(8, 1).bytes(),
         "MSG_CALL_GETTEXTPRINTER_RET_TYPE_ret|the context|true|main"},
        {"MSG_TXTPRT_DESC", printer_desc_built(PrinterDesc(), true),
         printer_desc_by_hand(PrinterDesc(), true), printer_desc_recorded(PrinterDesc(), true)},
        {"MSG_TXTPRT_DESC_SEQ",
         [] {
             const std::uint8_t seq[] = {1};
             std::uint32_t n = 1;
             return built(MsgBuild_TXTPRT_DESC_SEQ_TYPE(0, 6, &n, seq));
         }(),
         Msg(1624, 16).i32(8, 6).table(12, 1, {1}).bytes(), "MSG_TXTPRT_DESC_SEQ_TYPE_get|6|[1]|main"},
        {"MSG_CALL_REINDEX_BITMAP_RET", built(MsgBuild_CALL_REINDEX_BITMAP_RET_TYPE(PFLAG_PROC_RET, 1)),
         Msg(1625, 9, FLAG_PROC_RET).u8(8, 1).bytes(), "MSG_CALL_REINDEX_BITMAP_RET_TYPE_ret|the context|true|main"},
        {"MSG_BITMAP_CNT", built(MsgBuild_BITMAP_CNT_TYPE(0, 7)), Msg(1626, 12).i32(8, 7).bytes(),
         "MSG_BITMAP_CNT_TYPE_get|7|main"},
        {"MSG_BITMAP_INFO", built(MsgBuild_BITMAP_INFO_TYPE(0, 1, -2, 3, 4)),
         Msg(1627, 24).i32(8, 1).i32(12, -2).i32(16, 3).i32(20, 4).bytes(), "MSG_BITMAP_INFO_TYPE_get|1|-2|3|4|main"},
        {"MSG_CALL_READ_PAGE_RET", built(MsgBuild_CALL_READ_PAGE_RET_TYPE(PFLAG_PROC_RET, 0)),
         Msg(1628, 9, FLAG_PROC_RET).bytes(), "MSG_CALL_READ_PAGE_RET_TYPE_ret|the context|false|main"},
        {"MSG_REP_DATA_CR_MARK", built(MsgBuild_REP_DATA_CR_MARK_TYPE(0)), Msg(1629, 8).bytes(),
         "MSG_REP_DATA_CR_MARK_TYPE_get|main"},
        {"MSG_REP_DATA_LF_MARK", built(MsgBuild_REP_DATA_LF_MARK_TYPE(0)), Msg(1630, 8).bytes(),
         "MSG_REP_DATA_LF_MARK_TYPE_get|main"},
        {"MSG_REP_DATA_EXFONT_CHR", built(MsgBuild_REP_DATA_EXFONT_CHR_TYPE(0, 10.5, 255, -3, "Arial", -1)),
         Msg(1631, 27).f64(8, 10.5).i32(16, 255).i32(20, -3).text(24, "Arial").u8(26, 0xFF).bytes(),
         "MSG_REP_DATA_EXFONT_CHR_TYPE_get|10.5|255|-3|Arial|-1|main"},
        {"MSG_REP_DATA_COLOR_CHR", built(MsgBuild_REP_DATA_COLOR_CHR_TYPE(0, 0x123456, -1, 0xB7)),
         Msg(1632, 20).i32(8, 0x123456).i32(12, -1).i32(16, 0xB7).bytes(),
         "MSG_REP_DATA_COLOR_CHR_TYPE_get|1193046|-1|183|main"},
        {"MSG_REP_DATA_BITMAP_CHR", built(MsgBuild_REP_DATA_BITMAP_CHR_TYPE(0, 1.5, 2.5, 3.5, 4.5, 5, 127, 6, -7, 8)),
         Msg(1633, 60).f64(8, 1.5).f64(16, 2.5).f64(24, 3.5).f64(32, 4.5).i32(40, 5).i32(44, 127).i32(48, 6)
             .i32(52, -7).i32(56, 8).bytes(),
         "MSG_REP_DATA_BITMAP_CHR_TYPE_get|1.5|2.5|3.5|4.5|5|127|6|-7|8|main"},
        {"MSG_REP_DATA_EXCENTERJUSTIFY_CHR", built(MsgBuild_REP_DATA_EXCENTERJUSTIFY_CHR_TYPE(0, 1)),
         Msg(1634, 12).i32(8, 1).bytes(), "MSG_REP_DATA_EXCENTERJUSTIFY_CHR_TYPE_get|1|main"},
        {"MSG_REP_DATA_IMAGE_CHR", built(MsgBuild_REP_DATA_IMAGE_CHR_TYPE(0, -1.5, 0.5, 8.0, 9.25, -5, 0, 1, 2, 3)),
         Msg(1635, 60).f64(8, -1.5).f64(16, 0.5).f64(24, 8.0).f64(32, 9.25).i32(40, -5).i32(48, 1).i32(52, 2)
             .i32(56, 3).bytes(),
         "MSG_REP_DATA_IMAGE_CHR_TYPE_get|-1.5|0.5|8.0|9.25|-5|0|1|2|3|main"},
        {"MSG_REP_DATA_FLEFT_CHR", built(MsgBuild_REP_DATA_FLEFT_CHR_TYPE(0)), Msg(1636, 8).bytes(),
         "MSG_REP_DATA_FLEFT_CHR_TYPE_get|main"},
        {"MSG_REP_DATA_FRIGHT_CHR", built(MsgBuild_REP_DATA_FRIGHT_CHR_TYPE(0)), Msg(1637, 8).bytes(),
         "MSG_REP_DATA_FRIGHT_CHR_TYPE_get|main"},
        {"MSG_REP_DATA_FCENTERJUSTIFY_CHR", built(MsgBuild_REP_DATA_FCENTERJUSTIFY_CHR_TYPE(0)),
         Msg(1638, 8).bytes(), "MSG_REP_DATA_FCENTERJUSTIFY_CHR_TYPE_get|main"},
        {"MSG_REP_DATA_FEND_CHR", built(MsgBuild_REP_DATA_FEND_CHR_TYPE(0)), Msg(1639, 8).bytes(),
         "MSG_REP_DATA_FEND_CHR_TYPE_get|main"},
        {"MSG_REP_DATA_FONT_CHR", built(MsgBuild_REP_DATA_FONT_CHR_TYPE(0, -1, 12, 1)),
         Msg(1640, 13).u16(8, 0xFFFF).u16(10, 12).u8(12, 1).bytes(), "MSG_REP_DATA_FONT_CHR_TYPE_get|65535|12|true|main"},
        {"MSG_REP_DATA_SPACE_CHR", built(MsgBuild_REP_DATA_SPACE_CHR_TYPE(0, 3, -32768, 0)),
         Msg(1641, 13).u16(8, 3).u16(10, 0x8000).bytes(), "MSG_REP_DATA_SPACE_CHR_TYPE_get|3|32768|false|main"},
        {"MSG_REP_DATA_FF_MARK_R_CHR", built(MsgBuild_REP_DATA_FF_MARK_R_CHR_TYPE(0)), Msg(1642, 8).bytes(),
         "MSG_REP_DATA_FF_MARK_R_CHR_TYPE_get|main"},
        {"MSG_REP_DATA_FF_MARK_L_CHR", built(MsgBuild_REP_DATA_FF_MARK_L_CHR_TYPE(0)), Msg(1643, 8).bytes(),
         "MSG_REP_DATA_FF_MARK_L_CHR_TYPE_get|main"},
        {"MSG_REP_DATA_INIT_MARK_CHR", built(MsgBuild_REP_DATA_INIT_MARK_CHR_TYPE(0)), Msg(1644, 8).bytes(),
         "MSG_REP_DATA_INIT_MARK_CHR_TYPE_get|main"},
        {"MSG_REP_DATA_FF_INIT_MARK_L_CHR", built(MsgBuild_REP_DATA_FF_INIT_MARK_L_CHR_TYPE(0)),
         Msg(1645, 8).bytes(), "MSG_REP_DATA_FF_INIT_MARK_L_CHR_TYPE_get|main"},
        {"MSG_REP_DATA_FF_INIT_MARK_R_CHR", built(MsgBuild_REP_DATA_FF_INIT_MARK_R_CHR_TYPE(0)),
         Msg(1646, 8).bytes(), "MSG_REP_DATA_FF_INIT_MARK_R_CHR_TYPE_get|main"},
        {"MSG_REP_DATA_TEXT",
         [] {
             const std::int32_t text[] = {65, -1, 65536};
             std::uint32_t n = 3;
             return built(MsgBuild_REP_DATA_TEXT_TYPE(0, 2, &n, text, 1));
         }(),
         [] {
             Msg m(1647, 17); // the table at the first 4-byte boundary: offset 3
             m.append(Bytes(3, 0));
             return m.i32(8, 2).table(12, 3, le(std::int32_t{65}, std::int32_t{-1}, std::int32_t{65536}))
                 .u8(16, 1).bytes();
         }(),
         "MSG_REP_DATA_TEXT_TYPE_get|2|[65, -1, 65536]|true|main"},
        {"MSG_CALL_REINDEX_PAGES_RET", built(MsgBuild_CALL_REINDEX_PAGES_RET_TYPE(PFLAG_PROC_RET, 1)),
         Msg(1648, 9, FLAG_PROC_RET).u8(8, 0x80).bytes(), "MSG_CALL_REINDEX_PAGES_RET_TYPE_ret|the context|true|main"},
        {"MSG_PAGES_CNT", built(MsgBuild_PAGES_CNT_TYPE(0, 12)), Msg(1649, 12).i32(8, 12).bytes(),
         "MSG_PAGES_CNT_TYPE_get|12|main"},
        {"MSG_REP_DATA_PAGE_LEN", built(MsgBuild_REP_DATA_PAGE_LEN_TYPE(0, 66)), Msg(1650, 12).i32(8, 66).bytes(),
         "MSG_REP_DATA_PAGE_LEN_TYPE_get|66|main"},
        {"MSG_CALL_READ_RAW_BITMAP_RET", built(MsgBuild_CALL_READ_RAW_BITMAP_RET_TYPE(PFLAG_PROC_RET, 1)),
         Msg(1651, 9, FLAG_PROC_RET).u8(8, 2).bytes(), "MSG_CALL_READ_RAW_BITMAP_RET_TYPE_ret|the context|true|main"},
        {"MSG_RAW_BITMAP_DATA",
         [] {
             const std::uint8_t raw[] = {0, 0x7F, 0x80, 0xFF};
             std::uint32_t n = 4;
             return built(MsgBuild_RAW_BITMAP_DATA_TYPE(0, &n, raw));
         }(),
         Msg(1652, 12).table(8, 4, {0, 0x7F, 0x80, 0xFF}).bytes(), "MSG_RAW_BITMAP_DATA_TYPE_get|[0, 127, -128, -1]|main"},
        {"MSG_CALL_REP_TEST_VER_RET", built(MsgBuild_CALL_REP_TEST_VER_RET_TYPE(PFLAG_PROC_RET, 0, 1)),
         Msg(1653, 10, FLAG_PROC_RET).u8(9, 0xFF).bytes(), "MSG_CALL_REP_TEST_VER_RET_TYPE_ret|the context|false|true|main"},
        {"MSG_CALL_MARK_DELETE_RET", built(MsgBuild_CALL_MARK_DELETE_RET_TYPE(PFLAG_PROC_RET, 1)),
         Msg(1654, 9, FLAG_PROC_RET).u8(8, 1).bytes(), "MSG_CALL_MARK_DELETE_RET_TYPE_ret|the context|true|main"},
        {"MSG_CALL_REP_SEARCH_RET", built(MsgBuild_CALL_REP_SEARCH_RET_TYPE(PFLAG_PROC_RET, -1, 2, 0x7FFFFFFF, 1, 1)),
         Msg(1655, 22, FLAG_PROC_RET).i32(8, -1).i32(12, 2).i32(16, 0x7FFFFFFF).u8(20, 1).u8(21, 3).bytes(),
         "MSG_CALL_REP_SEARCH_RET_TYPE_ret|the context|-1|2|2147483647|true|true|main"},
        {"MSG_REP_DATA_GRAPHIC_CHR", built(MsgBuild_REP_DATA_GRAPHIC_CHR_TYPE(0, 1, 2, 3, 4, 5, 6, -7)),
         Msg(1656, 36).i32(8, 1).i32(12, 2).i32(16, 3).i32(20, 4).i32(24, 5).i32(28, 6).i32(32, -7).bytes(),
         "MSG_REP_DATA_GRAPHIC_CHR_TYPE_get|1|2|3|4|5|6|-7|main"},
        {"MSG_REP_DATA_GRFONT_CHR", built(MsgBuild_REP_DATA_GRFONT_CHR_TYPE(0, 1.5, 2.5, 3.5, 4, 7, -5, "Courier")),
         Msg(1657, 46).f64(8, 1.5).f64(16, 2.5).f64(24, 3.5).i32(32, 4).i32(36, 7).i32(40, -5).text(44, "Courier")
             .bytes(),
         "MSG_REP_DATA_GRFONT_CHR_TYPE_get|1.5|2.5|3.5|4|7|-5|Courier|main"},
        {"MSG_REP_DATA_GRTEXT_CHR",
         [] {
             const std::int32_t text[] = {1, 2};
             std::uint32_t n = 2;
             return built(MsgBuild_REP_DATA_GRTEXT_CHR_TYPE(0, 1.5, 2.5, 3.5, 4.5, 5, 9, &n, text));
         }(),
         Msg(1658, 52).f64(8, 1.5).f64(16, 2.5).f64(24, 3.5).f64(32, 4.5).i32(40, 5).i32(44, 9)
             .table(48, 2, le(std::int32_t{1}, std::int32_t{2})).bytes(),
         "MSG_REP_DATA_GRTEXT_CHR_TYPE_get|1.5|2.5|3.5|4.5|5|9|[1, 2]|main"},
        {"MSG_REP_DATA_GRIMAGE_CHR", built(MsgBuild_REP_DATA_GRIMAGE_CHR_TYPE(0, 1.5, 2.5, 3.5, 4.5, 5.5, 6, -7)),
         Msg(1659, 56).f64(8, 1.5).f64(16, 2.5).f64(24, 3.5).f64(32, 4.5).f64(40, 5.5).i32(48, 6).i32(52, -7).bytes(),
         "MSG_REP_DATA_GRIMAGE_CHR_TYPE_get|1.5|2.5|3.5|4.5|5.5|6|-7|main"},
        {"MSG_REP_DATA_TABLE_CHR", built(MsgBuild_REP_DATA_TABLE_CHR_TYPE(0, 1)), Msg(1660, 12).i32(8, 1).bytes(),
         "MSG_REP_DATA_TABLE_CHR_TYPE_get|1|main"},
        {"MSG_REP_DATA_TABLE_HDR_CHR", built(MsgBuild_REP_DATA_TABLE_HDR_CHR_TYPE(0, 1, 256, 2)),
         Msg(1661, 20).i32(8, 1).i32(12, 256).i32(16, 2).bytes(), "MSG_REP_DATA_TABLE_HDR_CHR_TYPE_get|1|256|2|main"},
        {"MSG_REP_DATA_TABLE_CELL_CHR", built(MsgBuild_REP_DATA_TABLE_CELL_CHR_TYPE(0, 0, 3, 1)),
         Msg(1662, 20).i32(12, 3).i32(16, 1).bytes(), "MSG_REP_DATA_TABLE_CELL_CHR_TYPE_get|0|3|1|main"},
        {"MSG_REP_DATA_TABLE_ROW_CHR", built(MsgBuild_REP_DATA_TABLE_ROW_CHR_TYPE(0, 1)), Msg(1663, 12).i32(8, 1).bytes(),
         "MSG_REP_DATA_TABLE_ROW_CHR_TYPE_get|1|main"},
        {"MSG_REP_DATA_TABLE_BR_CHR", built(MsgBuild_REP_DATA_TABLE_BR_CHR_TYPE(0, 0)), Msg(1664, 12).bytes(),
         "MSG_REP_DATA_TABLE_BR_CHR_TYPE_get|0|main"},
        {"MSG_REP_DATA_TABLE_COL_CHR", built(MsgBuild_REP_DATA_TABLE_COL_CHR_TYPE(0, 255, -1)),
         Msg(1665, 16).i32(8, 255).i32(12, -1).bytes(), "MSG_REP_DATA_TABLE_COL_CHR_TYPE_get|255|-1|main"},
        {"MSG_REP_DATA_BARCODE_CHR", built(MsgBuild_REP_DATA_BARCODE_CHR_TYPE(0, 1.5, 2.5, 3.5, -4, 3)),
         Msg(1666, 40).f64(8, 1.5).f64(16, 2.5).f64(24, 3.5).i32(32, -4).i32(36, 3).bytes(),
         "MSG_REP_DATA_BARCODE_CHR_TYPE_get|1.5|2.5|3.5|-4|3|main"},
        {"MSG_REP_DATA_GRBARCODE_CHR", built(MsgBuild_REP_DATA_GRBARCODE_CHR_TYPE(0, 1.5, 2.5, 3.5, 4.5, 5.5, 0, -9)),
         Msg(1667, 56).f64(8, 1.5).f64(16, 2.5).f64(24, 3.5).f64(32, 4.5).f64(40, 5.5).i32(52, -9).bytes(),
         "MSG_REP_DATA_GRBARCODE_CHR_TYPE_get|1.5|2.5|3.5|4.5|5.5|0|-9|main"},
        {"MSG_ADM_MSG", built(MsgBuild_ADM_MSG_TYPE(0, -1, -1, 12, "text", "title", 1, 0)),
         Msg(2801, 18).u16(8, 0xFFFF).u8(10, 255).u8(11, 12).text(12, "text").text(14, "title")
             .u8(16, 1).bytes(),
         "MSG_ADM_MSG_TYPE_get|-1|255|12|text|title|true|false|main"},
        {"MSG_SETSCROLLBAR_POS", built(MsgBuild_SETSCROLLBAR_POS_TYPE(0, 1, -2)),
         Msg(3200, 16).i32(8, 1).i32(12, -2).bytes(), "MSG_SETSCROLLBAR_POS_TYPE_get|1|-2|main"},
        {"MSG_REC_NO", built(MsgBuild_REC_NO_TYPE(0, 3, 4)), Msg(3201, 16).i32(8, 3).i32(12, 4).bytes(),
         "MSG_REC_NO_TYPE_get|3|4|main"},
        {"MSG_DUMMYWINDOW_SET", built(MsgBuild_DUMMYWINDOW_SET_TYPE(0, 5, "T", "X")),
         Msg(3300, 16).i32(8, 5).text(12, "T").text(14, "X").bytes(),
         "MSG_DUMMYWINDOW_SET_TYPE_get|5|T|X|main"},
        {"MSG_DUMMYWINDOW_RESET", built(MsgBuild_DUMMYWINDOW_RESET_TYPE(0)), Msg(3301, 8).bytes(),
         "MSG_DUMMYWINDOW_RESET_TYPE_get|main"},
        {"MSG_DUMMYWINDOW_BUTTON_ENABLE", built(MsgBuild_DUMMYWINDOW_BUTTON_ENABLE_TYPE(0, 1)),
         Msg(3302, 9).u8(8, 1).bytes(), "MSG_DUMMYWINDOW_BUTTON_ENABLE_TYPE_get|true|main"},
        {"MSG_SET_EVALUATE_ID", built(MsgBuild_SET_EVALUATE_ID_TYPE(0, 6)), Msg(3400, 12).i32(8, 6).bytes(),
         "MSG_SET_EVALUATE_ID_TYPE_get|6|main"},
        {"MSG_CLOSE_ZOMBIE_WND", built(MsgBuild_CLOSE_ZOMBIE_WND_TYPE(0, 7, 1, 0, 'm')),
         Msg(3401, 20).i32(8, 7).u8(12, 1).i32(16, 'm').bytes(),
         "MSG_CLOSE_ZOMBIE_WND_TYPE_get|7|true|false|109|main"},
        {"MSG_HDR_SET", built(MsgBuild_HDR_SET_TYPE(0, 8, "hdr", 't', 1)),
         Msg(3402, 21).i32(8, 8).text(12, "hdr").i32(16, 't').u8(20, 2).bytes(),
         "MSG_HDR_SET_TYPE_get|8|hdr|116|true|main"},
        {"MSG_FATAL_ERR", built(MsgBuild_FATAL_ERR_TYPE(0, 9, "fatal")),
         Msg(3405, 14).i32(8, 9).text(12, "fatal").bytes(), "MSG_FATAL_ERR_TYPE_get|9|fatal|main"},
        {"MSG_SYSTEMERROR_RET", built(MsgBuild_SYSTEMERROR_RET_TYPE(PFLAG_PROC_RET)),
         Msg(3406, 8, FLAG_PROC_RET).bytes(), "MSG_SYSTEMERROR_RET_TYPE_ret|the context|main"},
        {"MSG_PLAY_MELODY", built(MsgBuild_PLAY_MELODY_TYPE(0)), Msg(3407, 8).bytes(),
         "MSG_PLAY_MELODY_TYPE_get|main"},
        {"MSG_SEND_ERROR_REPORT_RET", built(MsgBuild_SEND_ERROR_REPORT_RET_TYPE(PFLAG_PROC_RET)),
         Msg(3409, 8, FLAG_PROC_RET).bytes(), "MSG_SEND_ERROR_REPORT_RET_TYPE_ret|the context|main"},
        {"MSG_SEND_ERROR_INFO",
         built(MsgBuild_SEND_ERROR_INFO_TYPE(0, "e1", "e2", "e3", "e4", "e5", "e6", "e7", "e8", "e9",
                                             "e10", "e11", "e12", "e13")),
         [] {
             Msg m(3410, 34);
             for (int i = 0; i < 13; ++i)
                 m.text(8 + 2 * i, "e" + std::to_string(i + 1));
             return m.bytes();
         }(),
         "MSG_SEND_ERROR_INFO_TYPE_get|e1|e2|e3|e4|e5|e6|e7|e8|e9|e10|e11|e12|e13|main"},
        {"MSG_SYSTEMERROR2_RET", built(MsgBuild_SYSTEMERROR2_RET_TYPE(PFLAG_PROC_RET)),
         Msg(3411, 8, FLAG_PROC_RET).bytes(), "MSG_SYSTEMERROR2_RET_TYPE_ret|the context|main"},
        {"MSG_SET_CRC_ON_TERM", built(MsgBuild_SET_CRC_ON_TERM_TYPE(0, 1, 2)),
         Msg(3500, 16).i32(8, 1).i32(12, 2).bytes(), "MSG_SET_CRC_ON_TERM_TYPE_get|1|2|main"},
        {"MSG_NEWPASS_DLG", built(MsgBuild_NEWPASS_DLG_TYPE(0, "check")),
         Msg(3501, 10).text(8, "check").bytes(), "MSG_NEWPASS_DLG_TYPE_get|check|main"},
        {"MSG_RPM_COMPILE_SHOW_RESULT",
         built(MsgBuild_RPM_COMPILE_SHOW_RESULT_TYPE(0, "rpi", "rpm", "rpt", 1)),
         Msg(3502, 15).text(8, "rpi").text(10, "rpm").text(12, "rpt").u8(14, 1).bytes(),
         "MSG_RPM_COMPILE_SHOW_RESULT_TYPE_get|rpi|rpm|rpt|true|main"},
        {"MSG_RPM_COMPILE_ERROR", built(MsgBuild_RPM_COMPILE_ERROR_TYPE(0, "error")),
         Msg(3503, 10).text(8, "error").bytes(), "MSG_RPM_COMPILE_ERROR_TYPE_get|error|main"},
        {"MSG_TAB_SET_CRC_ON_TERM", built(MsgBuild_TAB_SET_CRC_ON_TERM_TYPE(0, 1, 2, 3)),
         Msg(3505, 20).i32(8, 1).i32(12, 2).i32(16, 3).bytes(),
         "MSG_TAB_SET_CRC_ON_TERM_TYPE_get|1|2|3|main"},
        {"MSG_SHOW_POPUP_MENU", built(MsgBuild_SHOW_POPUP_MENU_TYPE(0, 1, -2)),
         Msg(3800, 16).i32(8, 1).i32(12, -2).bytes(),
         "MSG_SHOW_POPUP_MENU_TYPE_get|1|-2|main"},
        {"MSG_CREATE_MENU_CNTX", built(MsgBuild_CREATE_MENU_CNTX_TYPE(0, 1, "acr")),
         Msg(3801, 14).i32(8, 1).text(12, "acr").bytes(),
         "MSG_CREATE_MENU_CNTX_TYPE_get|1|acr|main"},
        {"MSG_DELETE_MENU_CNTX", built(MsgBuild_DELETE_MENU_CNTX_TYPE(0)),
         Msg(3802, 8).bytes(),
         "MSG_DELETE_MENU_CNTX_TYPE_get|main"},
        {"MSG_SET_DUMMY_WND_ID", built(MsgBuild_SET_DUMMY_WND_ID_TYPE(0, 3)),
         Msg(3803, 12).i32(8, 3).bytes(),
         "MSG_SET_DUMMY_WND_ID_TYPE_get|3|main"},
        {"MSG_ADD_TO_HISTORY", built(MsgBuild_ADD_TO_HISTORY_TYPE(0, 4)),
         Msg(3805, 12).i32(8, 4).bytes(),
         "MSG_ADD_TO_HISTORY_TYPE_get|4|main"},
        {"MSG_GET_TEMP_DIR", built(MsgBuild_GET_TEMP_DIR_TYPE(0)),
         Msg(3806, 8).bytes(),
         "MSG_GET_TEMP_DIR_TYPE_get|main"},
        {"MSG_NET_COPY2", built(MsgBuild_NET_COPY2_TYPE(0, 7, "src", "dst")),
         Msg(3807, 16).i32(8, 7).text(12, "src").text(14, "dst").bytes(),
         "MSG_NET_COPY2_TYPE_get|7|src|dst|main"},
        {"MSG_GET_ENV_VARIABLE", built(MsgBuild_GET_ENV_VARIABLE_TYPE(0, 1, 2, "PATH")),
         Msg(3810, 18).i32(8, 1).i32(12, 2).text(16, "PATH").bytes(),
         "MSG_GET_ENV_VARIABLE_TYPE_get|1|2|PATH|main"},
        {"MSG_NET_UNPACK", built(MsgBuild_NET_UNPACK_TYPE(0, 17, "s", "d", "f", "pw")),
         Msg(3811, 20).i32(8, 17).text(12, "s").text(14, "d").text(16, "f").text(18, "pw").bytes(),
         "MSG_NET_UNPACK_TYPE_get|17|s|d|f|pw|main"},
        {"MSG_SET_UPDATING_ROWSNO", built(MsgBuild_SET_UPDATING_ROWSNO_TYPE(0, 1)),
         Msg(3813, 9).u8(8, 1).bytes(),
         "MSG_SET_UPDATING_ROWSNO_TYPE_get|true|main"},
        {"MSG_SETUP_F3_TOOLTIP", built(MsgBuild_SETUP_F3_TOOLTIP_TYPE(0, "tip", -1)),
         Msg(3814, 11).text(8, "tip").u8(10, 255).bytes(),
         "MSG_SETUP_F3_TOOLTIP_TYPE_get|tip|-1|main"},
        {"MSG_BRING_TOPWINDOW_TO_FRONT", built(MsgBuild_BRING_TOPWINDOW_TO_FRONT_TYPE(0)),
         Msg(3815, 8).bytes(),
         "MSG_BRING_TOPWINDOW_TO_FRONT_TYPE_get|main"},
        {"MSG_NET_FILE_LIST", built(MsgBuild_NET_FILE_LIST_TYPE(0, "p", "d")),
         Msg(3816, 12).text(8, "p").text(10, "d").bytes(),
         "MSG_NET_FILE_LIST_TYPE_get|p|d|main"},
        {"MSG_UPDATE_WND_SIZE", built(MsgBuild_UPDATE_WND_SIZE_TYPE(0)),
         Msg(3819, 8).bytes(),
         "MSG_UPDATE_WND_SIZE_TYPE_get|main"},
        {"MSG_RECGROUP_MARKED", built(MsgBuild_RECGROUP_MARKED_TYPE(0, 1, 0, 5)),
         Msg(3820, 16).u8(8, 2).i32(12, 5).bytes(),
         "MSG_RECGROUP_MARKED_TYPE_get|true|false|5|main"},
        {"MSG_UPDATE_MIN_SELPART_SIZE", built(MsgBuild_UPDATE_MIN_SELPART_SIZE_TYPE(0)),
         Msg(3822, 8).bytes(),
         "MSG_UPDATE_MIN_SELPART_SIZE_TYPE_get|main"},
        {"MSG_WIRELINK_FOPEN", built(MsgBuild_WIRELINK_FOPEN_TYPE(0, "dev", "rb", 1)),
         Msg(3824, 13).text(8, "dev").text(10, "rb").u8(12, 1).bytes(),
         "MSG_WIRELINK_FOPEN_TYPE_get|dev|rb|true|main"},
        {"MSG_WIRELINK_FCLOSE", built(MsgBuild_WIRELINK_FCLOSE_TYPE(0, 7)),
         Msg(3825, 12).i32(8, 7).bytes(),
         "MSG_WIRELINK_FCLOSE_TYPE_get|7|main"},
        {"MSG_WIRELINK_FREAD", built(MsgBuild_WIRELINK_FREAD_TYPE(0, 7, 100, 1)),
         Msg(3827, 17).i32(8, 7).i32(12, 100).u8(16, 1).bytes(),
         "MSG_WIRELINK_FREAD_TYPE_get|7|100|true|main"},
        {"MSG_WIRELINK_FWRITE", built(MsgBuild_WIRELINK_FWRITE_TYPE(0, std::int64_t{-1099511627776}, 1, 2)),
         Msg(3829, 24).i64(8, std::int64_t{-1099511627776}).i32(16, 1).i32(20, 2).bytes(),
         "MSG_WIRELINK_FWRITE_TYPE_get|-1099511627776|1|2|main"},
        {"MSG_WIRELINK_FGETSIZE", built(MsgBuild_WIRELINK_FGETSIZE_TYPE(0, 7)),
         Msg(3830, 12).i32(8, 7).bytes(),
         "MSG_WIRELINK_FGETSIZE_TYPE_get|7|main"},
        {"MSG_WIRELINK_FSEEK", built(MsgBuild_WIRELINK_FSEEK_TYPE(0, std::int64_t{8589934593}, 7, 2)),
         Msg(3831, 24).i64(8, std::int64_t{8589934593}).i32(16, 7).i32(20, 2).bytes(),
         "MSG_WIRELINK_FSEEK_TYPE_get|8589934593|7|2|main"},
        {"MSG_WIRELINK_FGETLINEEX", built(MsgBuild_WIRELINK_FGETLINEEX_TYPE(0, 7, 80, 0)),
         Msg(3832, 17).i32(8, 7).i32(12, 80).bytes(),
         "MSG_WIRELINK_FGETLINEEX_TYPE_get|7|80|false|main"},
        {"MSG_WIRELINK_FPUTLINE", built(MsgBuild_WIRELINK_FPUTLINE_TYPE(0, 7, 9)),
         Msg(3833, 16).i32(8, 7).i32(12, 9).bytes(),
         "MSG_WIRELINK_FPUTLINE_TYPE_get|7|9|main"},
        {"MSG_WIRELINK_FINFO", built(MsgBuild_WIRELINK_FINFO_TYPE(0, 7)),
         Msg(3834, 12).i32(8, 7).bytes(),
         "MSG_WIRELINK_FINFO_TYPE_get|7|main"},
        {"MSG_WIRELINK_FERASE", built(MsgBuild_WIRELINK_FERASE_TYPE(0, "x.txt")),
         Msg(3835, 10).text(8, "x.txt").bytes(),
         "MSG_WIRELINK_FERASE_TYPE_get|x.txt|main"},
        {"MSG_TERM_FILL_TEXT_CACHE_DATA", built(MsgBuild_TERM_FILL_TEXT_CACHE_DATA_TYPE(0, 1, "acr", "text")),
         Msg(3837, 16).i32(8, 1).text(12, "acr").text(14, "text").bytes(),
         "MSG_TERM_FILL_TEXT_CACHE_DATA_TYPE_get|1|acr|text|main"},
        {"MSG_WIRELINK_FOPENEX", built(MsgBuild_WIRELINK_FOPENEX_TYPE(0, "dev", "wb")),
         Msg(3838, 12).text(8, "dev").text(10, "wb").bytes(),
         "MSG_WIRELINK_FOPENEX_TYPE_get|dev|wb|main"},
        {"MSG_WIRELINK_FCHSIZE", built(MsgBuild_WIRELINK_FCHSIZE_TYPE(0, std::int64_t{5}, 7)),
         Msg(3839, 20).i64(8, std::int64_t{5}).i32(16, 7).bytes(),
         "MSG_WIRELINK_FCHSIZE_TYPE_get|5|7|main"},
        {"MSG_DISABLE_KEYBUFFER", built(MsgBuild_DISABLE_KEYBUFFER_TYPE(0)),
         Msg(3840, 8).bytes(),
         "MSG_DISABLE_KEYBUFFER_TYPE_get|main"},
        {"MSG_WIRELINK_FCOPY", built(MsgBuild_WIRELINK_FCOPY_TYPE(0, std::int64_t{-1}, std::int64_t{34359738368}, 3, 4)),
         Msg(3841, 32).i64(8, std::int64_t{-1}).i64(16, std::int64_t{34359738368}).i32(24, 3).i32(28, 4).bytes(),
         "MSG_WIRELINK_FCOPY_TYPE_get|-1|34359738368|3|4|main"},
        {"MSG_WIRELINK_FLOCKFF", built(MsgBuild_WIRELINK_FLOCKFF_TYPE(0, 7)),
         Msg(3842, 12).i32(8, 7).bytes(),
         "MSG_WIRELINK_FLOCKFF_TYPE_get|7|main"},
        {"MSG_WIRELINK_FUNLOCKFF", built(MsgBuild_WIRELINK_FUNLOCKFF_TYPE(0, 7)),
         Msg(3843, 12).i32(8, 7).bytes(),
         "MSG_WIRELINK_FUNLOCKFF_TYPE_get|7|main"},
        {"MSG_NET_FULLPATH", built(MsgBuild_NET_FULLPATH_TYPE(0, 1, "name")),
         Msg(3845, 14).i32(8, 1).text(12, "name").bytes(),
         "MSG_NET_FULLPATH_TYPE_get|1|name|main"},
        {"MSG_CALL_ODBC_DSN_FIND_ZORVA_DRIVER", built(MsgBuild_CALL_ODBC_DSN_FIND_ZORVA_DRIVER_TYPE(0, 3)),
         Msg(3846, 12).i32(8, 3).bytes(),
         "MSG_CALL_ODBC_DSN_FIND_ZORVA_DRIVER_TYPE_get|3|main"},
        {"MSG_FILL_EXE_PATH", built(MsgBuild_FILL_EXE_PATH_TYPE(0)),
         Msg(3847, 8).bytes(),
         "MSG_FILL_EXE_PATH_TYPE_get|main"},
        {"MSG_WIRELINK_FFLUSH", built(MsgBuild_WIRELINK_FFLUSH_TYPE(0, 7)),
         Msg(3848, 12).i32(8, 7).bytes(),
         "MSG_WIRELINK_FFLUSH_TYPE_get|7|main"},
        {"MSG_GET_IS_4K", built(MsgBuild_GET_IS_4K_TYPE(0)),
         Msg(3849, 8).bytes(),
         "MSG_GET_IS_4K_TYPE_get|main"},
        {"MSG_NET_FDIR_LIST", built(MsgBuild_NET_FDIR_LIST_TYPE(0, 1, 2, "dir")),
         Msg(3850, 18).i32(8, 1).i32(12, 2).text(16, "dir").bytes(),
         "MSG_NET_FDIR_LIST_TYPE_get|1|2|dir|main"},
        {"MSG_NET_PACK", built(MsgBuild_NET_PACK_TYPE(0, "f", "d", "full", "pw")),
         Msg(3852, 16).text(8, "f").text(10, "d").text(12, "full").text(14, "pw").bytes(),
         "MSG_NET_PACK_TYPE_get|f|d|full|pw|main"},
        {"MSG_TERM_TEMP_DIR_REMOVE", built(MsgBuild_TERM_TEMP_DIR_REMOVE_TYPE(0, "tmp")),
         Msg(3853, 10).text(8, "tmp").bytes(),
         "MSG_TERM_TEMP_DIR_REMOVE_TYPE_get|tmp|main"},
        {"MSG_GET_TERM_CURR_DIR", built(MsgBuild_GET_TERM_CURR_DIR_TYPE(0)),
         Msg(3900, 8).bytes(),
         "MSG_GET_TERM_CURR_DIR_TYPE_get|main"},
        {"MSG_GET_TERM_FULL_PATH", built(MsgBuild_GET_TERM_FULL_PATH_TYPE(0, "a")),
         Msg(3901, 10).text(8, "a").bytes(),
         "MSG_GET_TERM_FULL_PATH_TYPE_get|a|main"},
        {"MSG_TERM_EXISTS_FILE", built(MsgBuild_TERM_EXISTS_FILE_TYPE(0, "b")),
         Msg(3902, 10).text(8, "b").bytes(),
         "MSG_TERM_EXISTS_FILE_TYPE_get|b|main"},
        {"MSG_TERM_MAKE_DIRECTORY", built(MsgBuild_TERM_MAKE_DIRECTORY_TYPE(0, "p", "d", 1)),
         Msg(3903, 13).text(8, "p").text(10, "d").u8(12, 1).bytes(),
         "MSG_TERM_MAKE_DIRECTORY_TYPE_get|p|d|true|main"},
        {"MSG_SYSTEM_CALL_ERROR_EX_RET", built(MsgBuild_SYSTEM_CALL_ERROR_EX_RET_TYPE(PFLAG_PROC_RET)),
         Msg(3804, 8, FLAG_PROC_RET).bytes(),
         "MSG_SYSTEM_CALL_ERROR_EX_RET_TYPE_ret|the context|main"},
        {"MSG_SAVE_ON_LOG_ACK_RET", built(MsgBuild_SAVE_ON_LOG_ACK_RET_TYPE(PFLAG_PROC_RET, 5)),
         Msg(3808, 12, FLAG_PROC_RET).i32(8, 5).bytes(),
         "MSG_SAVE_ON_LOG_ACK_RET_TYPE_ret|the context|5|main"},
        {"MSG_GET_COPY_DELAY_RET", built(MsgBuild_GET_COPY_DELAY_RET_TYPE(PFLAG_PROC_RET, -9)),
         Msg(3809, 12, FLAG_PROC_RET).i32(8, -9).bytes(),
         "MSG_GET_COPY_DELAY_RET_TYPE_ret|the context|-9|main"},
        {"MSG_NET_FILE_LIST_DATA_RET", built(MsgBuild_NET_FILE_LIST_DATA_RET_TYPE(PFLAG_PROC_RET, "n")),
         Msg(3817, 10, FLAG_PROC_RET).text(8, "n").bytes(),
         "MSG_NET_FILE_LIST_DATA_RET_TYPE_ret|the context|n|main"},
        {"MSG_NET_FILE_LIST_DATA2_RET", built(MsgBuild_NET_FILE_LIST_DATA2_RET_TYPE(PFLAG_PROC_RET, 6)),
         Msg(3818, 12, FLAG_PROC_RET).i32(8, 6).bytes(),
         "MSG_NET_FILE_LIST_DATA2_RET_TYPE_ret|the context|6|main"},
        {"MSG_CHECK_HAS_EDIT_WND_RET", built(MsgBuild_CHECK_HAS_EDIT_WND_RET_TYPE(PFLAG_PROC_RET, 1)),
         Msg(3821, 9, FLAG_PROC_RET).u8(8, 1).bytes(),
         "MSG_CHECK_HAS_EDIT_WND_RET_TYPE_ret|the context|true|main"},
        {"MSG_TERM_FILL_TEXT_CACHE_REQ_RET", built(MsgBuild_TERM_FILL_TEXT_CACHE_REQ_RET_TYPE(PFLAG_PROC_RET, 1)),
         Msg(3836, 12, FLAG_PROC_RET).i32(8, 1).bytes(),
         "MSG_TERM_FILL_TEXT_CACHE_REQ_RET_TYPE_ret|the context|1|main"},
        {"MSG_WIRELINK_FWRITE_DATA",
         [] {
             const std::uint8_t buf[] = {0x00, 0xFF, 0x41};
             std::uint32_t n = 3;
             return built(MsgBuild_WIRELINK_FWRITE_DATA_TYPE(0, 7, &n, buf));
         }(),
         Msg(3828, 16).i32(8, 7).table(12, 3, {0x00, 0xFF, 0x41}).bytes(),
         "MSG_WIRELINK_FWRITE_DATA_TYPE_get|7|[0, -1, 65]|main"},
        {"MSG_WIRELINK_FTEST_T_INT8",
         [] {
             const std::int64_t in[] = {-2, 1};
             return built(MsgBuild_WIRELINK_FTEST_T_INT8_TYPE(0, 2, in));
         }(),
         Msg(3844, 24).i64(8, -2).i64(16, 1).bytes(), "MSG_WIRELINK_FTEST_T_INT8_TYPE_get|[-2, 1]|main"},
        {"MSG_SET_INET_URL",
         [] {
             std::uint32_t n = 2;
             return built(MsgBuild_SET_INET_URL_TYPE(0, 100, &n, "s0"));
         }(),
         Msg(3910, 14).i32(8, 100).text(12, "s0").bytes(), "MSG_SET_INET_URL_TYPE_get|100|s0|main"},
        {"MSG_SET_INET_PROXY",
         [] {
             std::uint32_t n = 2;
             return built(MsgBuild_SET_INET_PROXY_TYPE(0, 101, &n, "s1"));
         }(),
         Msg(3911, 14).i32(8, 101).text(12, "s1").bytes(), "MSG_SET_INET_PROXY_TYPE_get|101|s1|main"},
        {"MSG_SET_INET_USER",
         [] {
             std::uint32_t n = 2;
             return built(MsgBuild_SET_INET_USER_TYPE(0, 102, &n, "s2"));
         }(),
         Msg(3912, 14).i32(8, 102).text(12, "s2").bytes(), "MSG_SET_INET_USER_TYPE_get|102|s2|main"},
        {"MSG_SET_INET_PASS",
         [] {
             std::uint32_t n = 2;
             return built(MsgBuild_SET_INET_PASS_TYPE(0, 103, &n, "s3"));
         }(),
         Msg(3913, 14).i32(8, 103).text(12, "s3").bytes(), "MSG_SET_INET_PASS_TYPE_get|103|s3|main"},
        {"MSG_SET_INET_URL_PARAMS",
         [] {
             std::uint32_t n = 2;
             return built(MsgBuild_SET_INET_URL_PARAMS_TYPE(0, 104, &n, "s4"));
         }(),
         Msg(3914, 14).i32(8, 104).text(12, "s4").bytes(), "MSG_SET_INET_URL_PARAMS_TYPE_get|104|s4|main"},
        {"MSG_SET_INET_URL_PARAMS2",
         [] {
             std::uint32_t n = 2;
             return built(MsgBuild_SET_INET_URL_PARAMS2_TYPE(0, 105, &n, "s5"));
         }(),
         Msg(3915, 14).i32(8, 105).text(12, "s5").bytes(), "MSG_SET_INET_URL_PARAMS2_TYPE_get|105|s5|main"},
        {"MSG_SET_INET_CERT_PATH",
         [] {
             std::uint32_t n = 2;
             return built(MsgBuild_SET_INET_CERT_PATH_TYPE(0, 106, &n, "s6"));
         }(),
         Msg(3916, 14).i32(8, 106).text(12, "s6").bytes(), "MSG_SET_INET_CERT_PATH_TYPE_get|106|s6|main"},
        {"MSG_SET_INET_SSL_CERT",
         [] {
             std::uint32_t n = 2;
             return built(MsgBuild_SET_INET_SSL_CERT_TYPE(0, 107, &n, "s7"));
         }(),
         Msg(3917, 14).i32(8, 107).text(12, "s7").bytes(), "MSG_SET_INET_SSL_CERT_TYPE_get|107|s7|main"},
        {"MSG_SET_INET_SSL_KEY",
         [] {
             std::uint32_t n = 2;
             return built(MsgBuild_SET_INET_SSL_KEY_TYPE(0, 108, &n, "s8"));
         }(),
         Msg(3918, 14).i32(8, 108).text(12, "s8").bytes(), "MSG_SET_INET_SSL_KEY_TYPE_get|108|s8|main"},
        {"MSG_SET_INET_SSL_PASSWD",
         [] {
             std::uint32_t n = 2;
             return built(MsgBuild_SET_INET_SSL_PASSWD_TYPE(0, 109, &n, "s9"));
         }(),
         Msg(3919, 14).i32(8, 109).text(12, "s9").bytes(), "MSG_SET_INET_SSL_PASSWD_TYPE_get|109|s9|main"},
        {"MSG_SET_INET_HEADER",
         [] {
             std::uint32_t n = 3;
             return built(MsgBuild_SET_INET_HEADER_TYPE(0, 110, &n, "s10"));
         }(),
         Msg(3920, 14).i32(8, 110).text(12, "s10").bytes(), "MSG_SET_INET_HEADER_TYPE_get|110|s10|main"},
        {"MSG_INET_HEADER_ADD", built(MsgBuild_INET_HEADER_ADD_TYPE(0)), Msg(3921, 8).bytes(),
         "MSG_INET_HEADER_ADD_TYPE_get|main"},
        {"MSG_INET_HTTP_GET",
         built(MsgBuild_INET_HTTP_GET_TYPE(0, 1, 2, 3, 4, 5, 6, 7, 8, -9, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0)),
         inet_request(3922, 9, false), "MSG_INET_HTTP_GET_TYPE_get|1|2|3|4|5|6|7|8|-9|" + kSwitches + "|main"},
        {"MSG_INET_VERBOSE_RET", built(MsgBuild_INET_VERBOSE_RET_TYPE(PFLAG_PROC_RET, 24)),
         Msg(3924, 12, FLAG_PROC_RET).i32(8, 24).bytes(), "MSG_INET_VERBOSE_RET_TYPE_ret|the context|24|main"},
        {"MSG_INET_HEADER_RET", built(MsgBuild_INET_HEADER_RET_TYPE(PFLAG_PROC_RET, 26)),
         Msg(3926, 12, FLAG_PROC_RET).i32(8, 26).bytes(), "MSG_INET_HEADER_RET_TYPE_ret|the context|26|main"},
        {"MSG_INET_DATA_RET", built(MsgBuild_INET_DATA_RET_TYPE(PFLAG_PROC_RET, 28)),
         Msg(3928, 12, FLAG_PROC_RET).i32(8, 28).bytes(), "MSG_INET_DATA_RET_TYPE_ret|the context|28|main"},
        {"MSG_INET_DATA_READ_RET", built(MsgBuild_INET_DATA_READ_RET_TYPE(PFLAG_PROC_RET, 31)),
         Msg(3931, 12, FLAG_PROC_RET).i32(8, 31).bytes(), "MSG_INET_DATA_READ_RET_TYPE_ret|the context|31|main"},
        {"MSG_INET_DATA_DATA",
         [] {
             const std::uint8_t buf[] = {0x80, 0, 0x7F};
             std::uint32_t n = 3;
             return built(MsgBuild_INET_DATA_DATA_TYPE(0, 3, &n, buf));
         }(),
         Msg(3927, 16).i32(8, 3).table(12, 3, {0x80, 0, 0x7F}).bytes(),
         "MSG_INET_DATA_DATA_TYPE_get|3|[-128, 0, 127]|main"},
        {"MSG_INET_ERROR_RET", built(MsgBuild_INET_ERROR_RET_TYPE(PFLAG_PROC_RET)),
         Msg(3929, 8, FLAG_PROC_RET).bytes(), "MSG_INET_ERROR_RET_TYPE_ret|the context|main"},
        {"MSG_INET_HTTP_POST",
         built(MsgBuild_INET_HTTP_POST_TYPE(0, 1, 2, 3, 4, 5, 6, 7, 8, -9, 3930, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0)),
         inet_request(3930, 10, false), "MSG_INET_HTTP_POST_TYPE_get|1|2|3|4|5|6|7|8|-9|3930|" + kSwitches + "|main"},
        {"MSG_INET_HTTP_PUT",
         built(MsgBuild_INET_HTTP_PUT_TYPE(0, 1, 2, 3, 4, 5, 6, 7, 8, -9, 3932, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0)),
         inet_request(3932, 10, false), "MSG_INET_HTTP_PUT_TYPE_get|1|2|3|4|5|6|7|8|-9|3932|" + kSwitches + "|main"},
        {"MSG_INET_HTTP_DELETE",
         built(MsgBuild_INET_HTTP_DELETE_TYPE(0, 1, 2, 3, 4, 5, 6, 7, 8, -9, 3933, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0)),
         inet_request(3933, 10, false), "MSG_INET_HTTP_DELETE_TYPE_get|1|2|3|4|5|6|7|8|-9|3933|" + kSwitches + "|main"},
        {"MSG_INET_HTTP_OPTIONS",
         built(MsgBuild_INET_HTTP_OPTIONS_TYPE(0, 1, 2, 3, 4, 5, 6, 7, 8, -9, 3934, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0)),
         inet_request(3934, 10, false), "MSG_INET_HTTP_OPTIONS_TYPE_get|1|2|3|4|5|6|7|8|-9|3934|" + kSwitches + "|main"},
        {"MSG_INET_FTP_PUT",
         built(MsgBuild_INET_FTP_PUT_TYPE(0, 1, 2, 3, 4, 5, 6, 7, 8, -9, 3935, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0)),
         inet_request(3935, 10, false), "MSG_INET_FTP_PUT_TYPE_get|1|2|3|4|5|6|7|8|-9|3935|" + kSwitches + "|main"},
        {"MSG_INET_FTP_GET",
         built(MsgBuild_INET_FTP_GET_TYPE(0, 1, 2, 3, 4, 5, 6, 7, 8, -9, 3936, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0)),
         inet_request(3936, 10, false), "MSG_INET_FTP_GET_TYPE_get|1|2|3|4|5|6|7|8|-9|3936|" + kSwitches + "|main"},
        {"MSG_INET_FTP_DIR",
         built(MsgBuild_INET_FTP_DIR_TYPE(0, 1, 2, 3, 4, 5, 6, 7, 8, -9, 3937, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1)),
         inet_request(3937, 10, true),
         "MSG_INET_FTP_DIR_TYPE_get|1|2|3|4|5|6|7|8|-9|3937|" + kSwitches + "|true|main"},
        {"MSG_DLL_LOADREMOTELIB", built(MsgBuild_DLL_LOADREMOTELIB_TYPE(0, "lib", 1, 2, 1)),
         Msg(3600, 21).text(8, "lib").i32(12, 1).i32(16, 2).u8(20, 2).bytes(),
         "MSG_DLL_LOADREMOTELIB_TYPE_get|lib|1|2|true|main"},
        {"MSG_DLL_FREEREMOTELIB", built(MsgBuild_DLL_FREEREMOTELIB_TYPE(0, 3)),
         Msg(3601, 12).i32(8, 3).bytes(),
         "MSG_DLL_FREEREMOTELIB_TYPE_get|3|main"},
        {"MSG_DLL_CALLREMOTEPROC", built(MsgBuild_DLL_CALLREMOTEPROC_TYPE(0, 1, 2, 7, 4)),
         Msg(3603, 24).i32(8, 1).i32(12, 2).i32(16, 7).i32(20, 4).bytes(),
         "MSG_DLL_CALLREMOTEPROC_TYPE_get|1|2|7|4|main"},
        {"MSG_DLL_PARAM_INT", built(MsgBuild_DLL_PARAM_INT_TYPE(0, 1, 2, -3)),
         Msg(3604, 20).i32(8, 1).i32(12, 2).i32(16, -3).bytes(),
         "MSG_DLL_PARAM_INT_TYPE_get|1|2|-3|main"},
        {"MSG_DLL_PARAM_DOUBLE", built(MsgBuild_DLL_PARAM_DOUBLE_TYPE(0, 1, 2, 2.5)),
         Msg(3605, 24).i32(8, 1).i32(12, 2).f64(16, 2.5).bytes(),
         "MSG_DLL_PARAM_DOUBLE_TYPE_get|1|2|2.5|main"},
        {"MSG_DLL_PARAM_STRING", built(MsgBuild_DLL_PARAM_STRING_TYPE(0, 1, 2, "val")),
         Msg(3606, 18).i32(8, 1).i32(12, 2).text(16, "val").bytes(),
         "MSG_DLL_PARAM_STRING_TYPE_get|1|2|val|main"},
        {"MSG_DLL_COPYREMOTE", built(MsgBuild_DLL_COPYREMOTE_TYPE(0, "src", "dst", 1)),
         Msg(3608, 13).text(8, "src").text(10, "dst").u8(12, 2).bytes(),
         "MSG_DLL_COPYREMOTE_TYPE_get|src|dst|true|main"},
        {"MSG_CR_DECLARE", built(MsgBuild_CR_DECLARE_TYPE(0, "n", "f", "s", "u")),
         Msg(4900, 16).text(8, "n").text(10, "f").text(12, "s").text(14, "u").bytes(),
         "MSG_CR_DECLARE_TYPE_get|n|f|s|u|main"},
        {"MSG_CR_CALL", built(MsgBuild_CR_CALL_TYPE(0, 1, "pw", "T", 1)),
         Msg(4901, 17).i32(8, 1).text(12, "pw").text(14, "T").u8(16, 2).bytes(),
         "MSG_CR_CALL_TYPE_get|1|pw|T|true|main"},
        {"MSG_CR_PARAMETER1", built(MsgBuild_CR_PARAMETER1_TYPE(0, 1, 2, "n", "v")),
         Msg(4902, 20).i32(8, 1).i32(12, 2).text(16, "n").text(18, "v").bytes(),
         "MSG_CR_PARAMETER1_TYPE_get|1|2|n|v|main"},
        {"MSG_CR_PARAMETER2", built(MsgBuild_CR_PARAMETER2_TYPE(0, 1, 2, 3, "n", "v", "w")),
         Msg(4903, 26).i32(8, 1).i32(12, 2).i32(16, 3).text(20, "n").text(22, "v").text(24, "w").bytes(),
         "MSG_CR_PARAMETER2_TYPE_get|1|2|3|n|v|w|main"},
        {"MSG_CR_CANCEL", built(MsgBuild_CR_CANCEL_TYPE(0, 4)),
         Msg(4904, 12).i32(8, 4).bytes(),
         "MSG_CR_CANCEL_TYPE_get|4|main"},
        {"MSG_CR_SYSTEM", built(MsgBuild_CR_SYSTEM_TYPE(0)),
         Msg(4907, 8).bytes(),
         "MSG_CR_SYSTEM_TYPE_get|main"},
        {"MSG_CR_COPY_FILE", built(MsgBuild_CR_COPY_FILE_TYPE(0, "p", "n")),
         Msg(4908, 12).text(8, "p").text(10, "n").bytes(),
         "MSG_CR_COPY_FILE_TYPE_get|p|n|main"},
        {"MSG_CR_EXPORT", built(MsgBuild_CR_EXPORT_TYPE(0, 1, 2, "pw", "n", "T", 1, 0, 1, 0, 1)),
         Msg(4909, 27).i32(8, 1).i32(12, 2).text(16, "pw").text(18, "n").text(20, "T").u8(22, 2).u8(24, 2).u8(26, 2).bytes(),
         "MSG_CR_EXPORT_TYPE_get|1|2|pw|n|T|true|false|true|false|true|main"},
        {"MSG_FORMSYS_REAL_REQ", built(MsgBuild_FORMSYS_REAL_REQ_TYPE(0, 1, "1.5", "2", 1)),
         Msg(5000, 17).i32(8, 1).text(12, "1.5").text(14, "2").u8(16, 2).bytes(),
         "MSG_FORMSYS_REAL_REQ_TYPE_get|1|1.5|2|true|main"},
        {"MSG_FORMSYS_TIME_REQ", built(MsgBuild_FORMSYS_TIME_REQ_TYPE(0, 1, -2, -56, 7)),
         Msg(5001, 16).i32(8, 1).u16(12, 65534).u8(14, 200).u8(15, 7).bytes(),
         "MSG_FORMSYS_TIME_REQ_TYPE_get|1|-2|-56|7|main"},
        {"MSG_LINK_SMART_CARD", built(MsgBuild_LINK_SMART_CARD_TYPE(0, "card")),
         Msg(5006, 10).text(8, "card").bytes(),
         "MSG_LINK_SMART_CARD_TYPE_get|card|main"},
        {"MSG_UNLINK_SMART_CARD", built(MsgBuild_UNLINK_SMART_CARD_TYPE(0, "entry")),
         Msg(5010, 10).text(8, "entry").bytes(),
         "MSG_UNLINK_SMART_CARD_TYPE_get|entry|main"},
        {"MSG_SIGN_ASK_SMART_CARD", built(MsgBuild_SIGN_ASK_SMART_CARD_TYPE(0, "T", "ok", "no", 1, 0, 1)),
         Msg(5011, 17).text(8, "T").text(10, "ok").text(12, "no").u8(14, 2).u8(16, 2).bytes(),
         "MSG_SIGN_ASK_SMART_CARD_TYPE_get|T|ok|no|true|false|true|main"},
        {"MSG_BLOB_EDIT", built(MsgBuild_BLOB_EDIT_TYPE(0, 1, 2, "id", "name", 1, 0, 1, 0)),
         Msg(6003, 24).i32(8, 1).i32(12, 2).text(16, "id").text(18, "name").u8(20, 2).u8(22, 2).bytes(),
         "MSG_BLOB_EDIT_TYPE_get|1|2|id|name|true|false|true|false|main"},
        {"MSG_BLOB_GET", built(MsgBuild_BLOB_GET_TYPE(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, "id", "file")),
         Msg(6005, 60).i32(8, 1).i32(12, 2).i32(16, 3).i32(20, 4).i32(24, 5).i32(28, 6).i32(32, 7).i32(36, 8).i32(40, 9).i32(44, 10).i32(48, 11).i32(52, 12).text(56, "id").text(58, "file").bytes(),
         "MSG_BLOB_GET_TYPE_get|1|2|3|4|5|6|7|8|9|10|11|12|id|file|main"},
        {"MSG_BLOB_CHUNK_DATA_START", built(MsgBuild_BLOB_CHUNK_DATA_START_TYPE(0, 1, 2, 3)),
         Msg(6007, 20).i32(8, 1).i32(12, 2).i32(16, 3).bytes(),
         "MSG_BLOB_CHUNK_DATA_START_TYPE_get|1|2|3|main"},
        {"MSG_BLOB_CHUNK_DATA_END", built(MsgBuild_BLOB_CHUNK_DATA_END_TYPE(0, 1, 2, -56, 1)),
         Msg(6009, 18).i32(8, 1).i32(12, 2).u8(16, 200).u8(17, 2).bytes(),
         "MSG_BLOB_CHUNK_DATA_END_TYPE_get|1|2|200|true|main"},
        {"MSG_BLOB_SEND_DATA_START", built(MsgBuild_BLOB_SEND_DATA_START_TYPE(0, 1, 2)),
         Msg(6010, 16).i32(8, 1).i32(12, 2).bytes(),
         "MSG_BLOB_SEND_DATA_START_TYPE_get|1|2|main"},
        {"MSG_BLOB_SEND_DATA_END", built(MsgBuild_BLOB_SEND_DATA_END_TYPE(0, 1, 2, 3, 0)),
         Msg(6012, 18).i32(8, 1).i32(12, 2).u8(16, 3).bytes(),
         "MSG_BLOB_SEND_DATA_END_TYPE_get|1|2|3|false|main"},
        {"MSG_AUTOREP_LIST_POPUP_RET", built(MsgBuild_AUTOREP_LIST_POPUP_RET_TYPE(0, 1, 2)),
         Msg(7002, 16).i32(8, 1).i32(12, 2).bytes(),
         "MSG_AUTOREP_LIST_POPUP_RET_TYPE_get|1|2|main"},
        {"MSG_AUTOREP_FIELD_TO_ADD_DATA", built(MsgBuild_AUTOREP_FIELD_TO_ADD_DATA_TYPE(0, 1, 2, 3, 4, 5, "fld", -1, 2, 3, 40, 1)),
         Msg(7003, 38).i32(8, 1).i32(12, 2).i32(16, 3).i32(20, 4).i32(24, 5).text(28, "fld").u16(30, 65535).u16(32, 2).u16(34, 3).u8(36, 40).u8(37, 2).bytes(),
         "MSG_AUTOREP_FIELD_TO_ADD_DATA_TYPE_get|1|2|3|4|5|fld|-1|2|3|40|true|main"},
        {"MSG_AUTOREP_ADDED_FIELD_DATA", built(MsgBuild_AUTOREP_ADDED_FIELD_DATA_TYPE(0, 1, 2, 3, 4, -1, 2, 3, "disp", "fld", 20, 1, 1)),
         Msg(7004, 37).i32(8, 1).i32(12, 2).i32(16, 3).i32(20, 4).u16(24, 65535).u16(26, 2).u16(28, 3).text(30, "disp").text(32, "fld").u8(34, 20).u8(35, 1).u8(36, 2).bytes(),
         "MSG_AUTOREP_ADDED_FIELD_DATA_TYPE_get|1|2|3|4|-1|2|3|disp|fld|20|1|true|main"},
        {"MSG_AUTOREP_TABFIELD_DATA_INIT", built(MsgBuild_AUTOREP_TABFIELD_DATA_INIT_TYPE(0, 1, 2)),
         Msg(7005, 16).i32(8, 1).i32(12, 2).bytes(),
         "MSG_AUTOREP_TABFIELD_DATA_INIT_TYPE_get|1|2|main"},
        {"MSG_AUTOREP_TABFIELD_DATA_RESET", built(MsgBuild_AUTOREP_TABFIELD_DATA_RESET_TYPE(0)),
         Msg(7006, 8).bytes(),
         "MSG_AUTOREP_TABFIELD_DATA_RESET_TYPE_get|main"},
        {"MSG_AUTOREP_DIALOG_EXECUTE", built(MsgBuild_AUTOREP_DIALOG_EXECUTE_TYPE(0)),
         Msg(7007, 8).bytes(),
         "MSG_AUTOREP_DIALOG_EXECUTE_TYPE_get|main"},
        {"MSG_AUTOREP_LIST_ITEM_DATA", built(MsgBuild_AUTOREP_LIST_ITEM_DATA_TYPE(0, 1, "rep")),
         Msg(7010, 14).i32(8, 1).text(12, "rep").bytes(),
         "MSG_AUTOREP_LIST_ITEM_DATA_TYPE_get|1|rep|main"},
        {"MSG_AUTOREP_LIST_DATA_RESET", built(MsgBuild_AUTOREP_LIST_DATA_RESET_TYPE(0)),
         Msg(7011, 8).bytes(),
         "MSG_AUTOREP_LIST_DATA_RESET_TYPE_get|main"},
        {"MSG_AUTOREP_ADDED_FIELDS_RESET", built(MsgBuild_AUTOREP_ADDED_FIELDS_RESET_TYPE(0, 5)),
         Msg(7012, 12).i32(8, 5).bytes(),
         "MSG_AUTOREP_ADDED_FIELDS_RESET_TYPE_get|5|main"},
        {"MSG_AUTOREP_COMMON_PARAMS_READ", built(MsgBuild_AUTOREP_COMMON_PARAMS_READ_TYPE(0, 1, 1015743, 196609, 16063, "font", "title", 74, -56)),
         Msg(7013, 32).i32(8, 1).i32(12, 1015743).i32(16, 196609).i32(20, 16063).text(24, "font").text(26, "title").u8(28, 74).u8(29, 200).bytes(),
         "MSG_AUTOREP_COMMON_PARAMS_READ_TYPE_get|1|1015743|196609|16063|font|title|74|200|main"},
        {"MSG_AUTOREP_UPDATE_STATE", built(MsgBuild_AUTOREP_UPDATE_STATE_TYPE(0, 1)),
         Msg(7015, 9).u8(8, 2).bytes(),
         "MSG_AUTOREP_UPDATE_STATE_TYPE_get|true|main"},
        {"MSG_FLD_PROP_BOOLEAN", built(MsgBuild_FLD_PROP_BOOLEAN_TYPE(0, 1, 2, 3, 4, 1)),
         Msg(7498, 28).i32(8, 1).i32(12, 2).i32(16, 3).i32(20, 4).i32(24, 1).bytes(),
         "MSG_FLD_PROP_BOOLEAN_TYPE_get|1|2|3|4|1|main"},
        {"MSG_FLD_PROP_STRING", built(MsgBuild_FLD_PROP_STRING_TYPE(0, 1, 2, 3, 7, "v")),
         Msg(7499, 26).i32(8, 1).i32(12, 2).i32(16, 3).i32(20, 7).text(24, "v").bytes(),
         "MSG_FLD_PROP_STRING_TYPE_get|1|2|3|7|v|main"},
        {"MSG_FLD_PROP_LABEL_COLOR", built(MsgBuild_FLD_PROP_LABEL_COLOR_TYPE(0, 1, 2, 3, -1)),
         Msg(7500, 24).i32(8, 1).i32(12, 2).i32(16, 3).i32(20, -1).bytes(),
         "MSG_FLD_PROP_LABEL_COLOR_TYPE_get|1|2|3|-1|main"},
        {"MSG_WND_TIMER_SET", built(MsgBuild_WND_TIMER_SET_TYPE(0, 1, 2, 3)),
         Msg(7501, 20).i32(8, 1).i32(12, 2).i32(16, 3).bytes(),
         "MSG_WND_TIMER_SET_TYPE_get|1|2|3|main"},
        {"MSG_MENU_TIMER_SET", built(MsgBuild_MENU_TIMER_SET_TYPE(0, "acr", 9)),
         Msg(7503, 16).text(8, "acr").i32(12, 9).bytes(),
         "MSG_MENU_TIMER_SET_TYPE_get|acr|9|main"},
        {"MSG_STORE_SELECTED_FRAME", built(MsgBuild_STORE_SELECTED_FRAME_TYPE(0)),
         Msg(7601, 8).bytes(),
         "MSG_STORE_SELECTED_FRAME_TYPE_get|main"},
        {"MSG_RESTORE_SELECTED_FRAME", built(MsgBuild_RESTORE_SELECTED_FRAME_TYPE(0)),
         Msg(7602, 8).bytes(),
         "MSG_RESTORE_SELECTED_FRAME_TYPE_get|main"},
        {"MSG_PROFILER_BUTTON", built(MsgBuild_PROFILER_BUTTON_TYPE(0, 1)),
         Msg(8001, 9).u8(8, 2).bytes(),
         "MSG_PROFILER_BUTTON_TYPE_get|true|main"},
        {"MSG_CR_GET_MAX_FILES_RET", built(MsgBuild_CR_GET_MAX_FILES_RET_TYPE(PFLAG_PROC_RET, 10)),
         Msg(4905, 12, FLAG_PROC_RET).i32(8, 10).bytes(),
         "MSG_CR_GET_MAX_FILES_RET_TYPE_ret|the context|10|main"},
        {"MSG_CR_GET_MAX_PARAMS_RET", built(MsgBuild_CR_GET_MAX_PARAMS_RET_TYPE(PFLAG_PROC_RET, 11)),
         Msg(4906, 12, FLAG_PROC_RET).i32(8, 11).bytes(),
         "MSG_CR_GET_MAX_PARAMS_RET_TYPE_ret|the context|11|main"},
        {"MSG_BLOB_COPY_REQ_RET", built(MsgBuild_BLOB_COPY_REQ_RET_TYPE(PFLAG_PROC_RET, std::int64_t{8589934599}, 7, 1, -56)),
         Msg(6000, 22, FLAG_PROC_RET).i64(8, std::int64_t{8589934599}).i32(16, 7).u8(20, 2).u8(21, 200).bytes(),
         "MSG_BLOB_COPY_REQ_RET_TYPE_ret|the context|8589934599|7|true|200|main"},
        {"MSG_SEND_BLOB_TO_LOG_RET", built(MsgBuild_SEND_BLOB_TO_LOG_RET_TYPE(PFLAG_PROC_RET, 1)),
         Msg(6004, 9, FLAG_PROC_RET).u8(8, 2).bytes(),
         "MSG_SEND_BLOB_TO_LOG_RET_TYPE_ret|the context|true|main"},
        {"MSG_AUTOREP_DIALOG_ACTION_RET", built(MsgBuild_AUTOREP_DIALOG_ACTION_RET_TYPE(PFLAG_PROC_RET, 1, 0)),
         Msg(7008, 10, FLAG_PROC_RET).u8(8, 2).bytes(),
         "MSG_AUTOREP_DIALOG_ACTION_RET_TYPE_ret|the context|true|false|main"},
        {"MSG_WND_TIMER_EVENT_RET", built(MsgBuild_WND_TIMER_EVENT_RET_TYPE(PFLAG_PROC_RET, 3)),
         Msg(7502, 12, FLAG_PROC_RET).i32(8, 3).bytes(),
         "MSG_WND_TIMER_EVENT_RET_TYPE_ret|the context|3|main"},
        {"MSG_MENU_TIMER_EVENT_RET", built(MsgBuild_MENU_TIMER_EVENT_RET_TYPE(PFLAG_PROC_RET, 4)),
         Msg(7504, 12, FLAG_PROC_RET).i32(8, 4).bytes(),
         "MSG_MENU_TIMER_EVENT_RET_TYPE_ret|the context|4|main"},
        {"MSG_AT_TEST_FML_RET", built(MsgBuild_AT_TEST_FML_RET_TYPE(PFLAG_PROC_RET, 1, 2, "err", "ret")),
         Msg(10000, 20, FLAG_PROC_RET).i32(8, 1).i32(12, 2).text(16, "err").text(18, "ret").bytes(),
         "MSG_AT_TEST_FML_RET_TYPE_ret|the context|1|2|err|ret|main"},
        {"MSG_DLL_GETREMOTEPROCADDR",
         [] {
             const std::int32_t types[] = {1, 5, 7};
             return built(MsgBuild_DLL_GETREMOTEPROCADDR_TYPE(0, 9, 0, 3, types, "proc"));
         }(),
         proc_addr(0, {1, 5, 7}), "MSG_DLL_GETREMOTEPROCADDR_TYPE_get|9|0|[1, 5, 7]|proc|main"},
        {"MSG_DLL_PARAM_BYTE_ARRAY",
         [] {
             const std::uint8_t v[] = {0x01, 0xFF};
             std::uint32_t n = 2;
             return built(MsgBuild_DLL_PARAM_BYTE_ARRAY_TYPE(0, 1, 2, &n, v));
         }(),
         Msg(3607, 20).i32(8, 1).i32(12, 2).table(16, 2, {0x01, 0xFF}).bytes(),
         "MSG_DLL_PARAM_BYTE_ARRAY_TYPE_get|1|2|[1, -1]|main"},
        {"MSG_FORMSYS_DATE_REQ", built(MsgBuild_FORMSYS_DATE_REQ_TYPE(0, 1, -2, -56, 7, 12, 1)),
         Msg(5002, 18).i32(8, 1).u16(12, 0xFFFE).u8(14, 200).u8(15, 7).u8(16, 12).u8(17, 1).bytes(),
         "MSG_FORMSYS_DATE_REQ_TYPE_get|1|-2|200|7|12|true|main"},
        {"MSG_SIGN_SMART_CARD",
         [] {
             const std::int8_t hash[] = {1, -1};
             return built(MsgBuild_SIGN_SMART_CARD_TYPE(0, 2, hash, "entry", "sha256", "1234"));
         }(),
         Msg(5007, 18).table(8, 2, {0x01, 0xFF}).text(12, "entry").text(14, "sha256").text(16, "1234")
             .bytes(),
         "MSG_SIGN_SMART_CARD_TYPE_get|[1, -1]|entry|sha256|1234|main"},
        {"MSG_FIND_CERTIFICATE_WITH_SHA1",
         [] {
             const std::int8_t sha[] = {-128, 127};
             return built(MsgBuild_FIND_CERTIFICATE_WITH_SHA1_TYPE(0, 2, sha));
         }(),
         Msg(5008, 12).table(8, 2, {0x80, 0x7F}).bytes(),
         "MSG_FIND_CERTIFICATE_WITH_SHA1_TYPE_get|[-128, 127]|main"},
        {"MSG_VERIFY_CERTIFICATE",
         [] {
             const std::int8_t der[] = {0x30, -126};
             return built(MsgBuild_VERIFY_CERTIFICATE_TYPE(0, 2, der, 2026, 2, 31, 23, 59, 59));
         }(),
         verify_certificate(2, 31, 59), "MSG_VERIFY_CERTIFICATE_TYPE_get|[48, -126]|2026|2|31|23|59|59|main"},
        {"MSG_SIGN_ASK_SMART_CARD_DATA",
         [] {
             const std::uint8_t d[] = {0x01, 0xFF};
             std::uint32_t n = 2;
             return built(MsgBuild_SIGN_ASK_SMART_CARD_DATA_TYPE(0, 1, 2, &n, d, 1));
         }(),
         Msg(5012, 21).i32(8, 1).i32(12, 2).table(16, 2, {0x01, 0xFF}).u8(20, 1).bytes(),
         "MSG_SIGN_ASK_SMART_CARD_DATA_TYPE_get|1|2|[1, -1]|1|main"},
        {"MSG_BLOB_HEADER_DATA",
         [] {
             const std::int8_t id[] = {1, -128, -1, 0};
             return built(MsgBuild_BLOB_HEADER_DATA_TYPE(0, 1, 2, 4, id, 3));
         }(),
         Msg(6006, 24).i32(8, 1).i32(12, 2).u8(16, 1).u8(17, 0x80).u8(18, 0xFF).i32(20, 3).bytes(),
         "MSG_BLOB_HEADER_DATA_TYPE_get|1|2|[1, -128, -1, 0]|3|main"},
        {"MSG_BLOB_CHUNK_DATA",
         [] {
             const std::uint8_t b[] = {1, 2, 3, 4, 5};
             std::uint32_t n = 5;
             return built(MsgBuild_BLOB_CHUNK_DATA_TYPE(0, 1, 2, 3, &n, b));
         }(),
         Msg(6008, 24).i32(8, 1).i32(12, 2).i32(16, 3).table(20, 5, {1, 2, 3, 4, 5}).bytes(),
         "MSG_BLOB_CHUNK_DATA_TYPE_get|1|2|3|[1, 2, 3, 4, 5]|main"},
        {"MSG_BLOB_SEND_DATA",
         [] {
             const std::uint8_t b[] = {0xFE};
             std::uint32_t n = 1;
             return built(MsgBuild_BLOB_SEND_DATA_TYPE(0, 1, 2, 3, &n, b));
         }(),
         Msg(6011, 24).i32(8, 1).i32(12, 2).i32(16, 3).table(20, 1, {0xFE}).bytes(),
         "MSG_BLOB_SEND_DATA_TYPE_get|1|2|3|[-2]|main"},
        {"MSG_DESKTOP_CTRL_STRING_PARAM", built(MsgBuild_DESKTOP_CTRL_STRING_PARAM_TYPE(0, "val")),
         Msg(1252, 10).text(8, "val").bytes(),
         "MSG_DESKTOP_CTRL_STRING_PARAM_TYPE_get|val|main"},
        {"MSG_DESKTOP_CTRL_DOUBLE_PARAM", built(MsgBuild_DESKTOP_CTRL_DOUBLE_PARAM_TYPE(0, -0.5)),
         Msg(1253, 16).f64(8, -0.5).bytes(),
         "MSG_DESKTOP_CTRL_DOUBLE_PARAM_TYPE_get|-0.5|main"},
        {"MSG_INIT_CTRL_UI", built(MsgBuild_INIT_CTRL_UI_TYPE(0, 1, "ctl")),
         Msg(1254, 14).i32(8, 1).text(12, "ctl").bytes(),
         "MSG_INIT_CTRL_UI_TYPE_get|1|ctl|main"},
        {"MSG_INIT_CTRL_UI2", built(MsgBuild_INIT_CTRL_UI2_TYPE(0, 2, "ctl2")),
         Msg(1255, 14).i32(8, 2).text(12, "ctl2").bytes(),
         "MSG_INIT_CTRL_UI2_TYPE_get|2|ctl2|main"},
        {"MSG_DESKTOP_CTRL", built(MsgBuild_DESKTOP_CTRL_TYPE(0, 1, "desc", "name", "files")),
         Msg(1256, 16).u8(8, 2).text(10, "desc").text(12, "name").text(14, "files").bytes(),
         "MSG_DESKTOP_CTRL_TYPE_get|true|desc|name|files|main"},
        {"MSG_FIELD_CTRL_ITEM_PARAM_STRING", built(MsgBuild_FIELD_CTRL_ITEM_PARAM_STRING_TYPE(0, 3)),
         Msg(1258, 12).i32(8, 3).bytes(),
         "MSG_FIELD_CTRL_ITEM_PARAM_STRING_TYPE_get|3|main"},
        {"MSG_FIELD_CTRL_ITEM_PARAM_DOUBLE", built(MsgBuild_FIELD_CTRL_ITEM_PARAM_DOUBLE_TYPE(0, 4, 1.25)),
         Msg(1259, 20).i32(8, 4).f64(12, 1.25).bytes(),
         "MSG_FIELD_CTRL_ITEM_PARAM_DOUBLE_TYPE_get|4|1.25|main"},
        {"MSG_CTRL_CREATE_TABLE_DEF", built(MsgBuild_CTRL_CREATE_TABLE_DEF_TYPE(0, 5)),
         Msg(1260, 12).i32(8, 5).bytes(),
         "MSG_CTRL_CREATE_TABLE_DEF_TYPE_get|5|main"},
        {"MSG_CTRL_TABLE_FIELD_DEF", built(MsgBuild_CTRL_TABLE_FIELD_DEF_TYPE(0, 1, 2, 3, "acr", "nm")),
         Msg(1261, 24).i32(8, 1).i32(12, 2).i32(16, 3).text(20, "acr").text(22, "nm").bytes(),
         "MSG_CTRL_TABLE_FIELD_DEF_TYPE_get|1|2|3|acr|nm|main"},
        {"MSG_CTRL_TABLE_STR_FIELD", built(MsgBuild_CTRL_TABLE_STR_FIELD_TYPE(0, 1, "v")),
         Msg(1262, 14).i32(8, 1).text(12, "v").bytes(),
         "MSG_CTRL_TABLE_STR_FIELD_TYPE_get|1|v|main"},
        {"MSG_CTRL_TABLE_INT_FIELD", built(MsgBuild_CTRL_TABLE_INT_FIELD_TYPE(0, 1, -7)),
         Msg(1263, 16).i32(8, 1).i32(12, -7).bytes(),
         "MSG_CTRL_TABLE_INT_FIELD_TYPE_get|1|-7|main"},
        {"MSG_CTRL_TABLE_DOUBLE_FIELD", built(MsgBuild_CTRL_TABLE_DOUBLE_FIELD_TYPE(0, 1, 9.75)),
         Msg(1264, 20).i32(8, 1).f64(12, 9.75).bytes(),
         "MSG_CTRL_TABLE_DOUBLE_FIELD_TYPE_get|1|9.75|main"},
        {"MSG_CTRL_TABLE_ADD_ROW", built(MsgBuild_CTRL_TABLE_ADD_ROW_TYPE(0)),
         Msg(1265, 8).bytes(),
         "MSG_CTRL_TABLE_ADD_ROW_TYPE_get|main"},
        {"MSG_CTRL_TABLE_COMMIT", built(MsgBuild_CTRL_TABLE_COMMIT_TYPE(0, "w", "c", "d")),
         Msg(1266, 14).text(8, "w").text(10, "c").text(12, "d").bytes(),
         "MSG_CTRL_TABLE_COMMIT_TYPE_get|w|c|d|main"},
        {"MSG_CTRL_INI_GET_VALUES", built(MsgBuild_CTRL_INI_GET_VALUES_TYPE(0, "k", "v")),
         Msg(1269, 12).text(8, "k").text(10, "v").bytes(),
         "MSG_CTRL_INI_GET_VALUES_TYPE_get|k|v|main"},
        {"MSG_FIELD_CTRL_UPLOAD_FILES", built(MsgBuild_FIELD_CTRL_UPLOAD_FILES_TYPE(0, 6)),
         Msg(1282, 12).i32(8, 6).bytes(),
         "MSG_FIELD_CTRL_UPLOAD_FILES_TYPE_get|6|main"},
        {"MSG_CTRL_EXE_PARAM_NUMBER", built(MsgBuild_CTRL_EXE_PARAM_NUMBER_TYPE(0, 3.5)),
         Msg(1291, 16).f64(8, 3.5).bytes(),
         "MSG_CTRL_EXE_PARAM_NUMBER_TYPE_get|3.5|main"},
        {"MSG_CTRL_EXE_PARAM_STR", built(MsgBuild_CTRL_EXE_PARAM_STR_TYPE(0)),
         Msg(1292, 8).bytes(),
         "MSG_CTRL_EXE_PARAM_STR_TYPE_get|main"},
        {"MSG_CTRL_EXE", built(MsgBuild_CTRL_EXE_TYPE(0, "win", "ctl", "run", 1)),
         Msg(1296, 15).text(8, "win").text(10, "ctl").text(12, "run").u8(14, 2).bytes(),
         "MSG_CTRL_EXE_TYPE_get|win|ctl|run|true|main"},
        {"MSG_FIELD_CTRL_ITEM", built(MsgBuild_FIELD_CTRL_ITEM_TYPE(0, 1, 2, 3, 1, "id", "d", "c", "f", 34)),
         Msg(1298, 31).i32(8, 1).i32(12, 2).i32(16, 3).u8(20, 2).text(22, "id").text(24, "d").text(26, "c").text(28, "f").u8(30, 34).bytes(),
         "MSG_FIELD_CTRL_ITEM_TYPE_get|1|2|3|true|id|d|c|f|34|main"},
        {"MSG_CTRL_WND_DEF", built(MsgBuild_CTRL_WND_DEF_TYPE(0, 1, 2, 3, 4, 5, 6, 7, 8, "ta", "a", "t", "id", 103, 1)),
         Msg(1299, 53).i32(8, 1).i32(12, 2).i32(16, 3).i32(20, 4).i32(24, 5).i32(28, 6).i32(32, 7).i32(36, 8).text(40, "ta").text(42, "a").text(44, "t").text(46, "id").i32(48, 103).u8(52, 2).bytes(),
         "MSG_CTRL_WND_DEF_TYPE_get|1|2|3|4|5|6|7|8|ta|a|t|id|103|true|main"},
        {"MSG_CTRL_INI_ACTION_RET", built(MsgBuild_CTRL_INI_ACTION_RET_TYPE(PFLAG_PROC_RET)),
         Msg(1270, 8, FLAG_PROC_RET).bytes(),
         "MSG_CTRL_INI_ACTION_RET_TYPE_ret|the context|main"},
        {"MSG_CTRL_GET_DESC_INFO_RET", built(MsgBuild_CTRL_GET_DESC_INFO_RET_TYPE(PFLAG_PROC_RET, "list")),
         Msg(1281, 10, FLAG_PROC_RET).text(8, "list").bytes(),
         "MSG_CTRL_GET_DESC_INFO_RET_TYPE_ret|the context|list|main"},
        {"MSG_CTRL_ACTION_RET", built(MsgBuild_CTRL_ACTION_RET_TYPE(PFLAG_PROC_RET, 1)),
         Msg(1295, 9, FLAG_PROC_RET).u8(8, 2).bytes(),
         "MSG_CTRL_ACTION_RET_TYPE_ret|the context|true|main"},
        {"MSG_FIELD_CTRL_ITEM_PARAM_STRING_DATA",
         [] {
             std::uint32_t n = 4;
             return built(MsgBuild_FIELD_CTRL_ITEM_PARAM_STRING_DATA_TYPE(0, 7, &n, "data"));
         }(),
         Msg(1257, 14).i32(8, 7).text(12, "data").bytes(), "MSG_FIELD_CTRL_ITEM_PARAM_STRING_DATA_TYPE_get|7|data|main"},
        {"MSG_CTRL_EXE_PARAM_STR_DATA",
         [] {
             std::uint32_t n = 5;
             return built(MsgBuild_CTRL_EXE_PARAM_STR_DATA_TYPE(0, 7, &n, "piece"));
         }(),
         Msg(1293, 14).i32(8, 7).text(12, "piece").bytes(), "MSG_CTRL_EXE_PARAM_STR_DATA_TYPE_get|7|piece|main"},
        {"MSG_CTRL_ACTION_DATA_RET",
         [] {
             std::uint32_t n = 4;
             return built(MsgBuild_CTRL_ACTION_DATA_RET_TYPE(0, 7, &n, "text"));
         }(),
         Msg(1294, 14).i32(8, 7).text(12, "text").bytes(), "MSG_CTRL_ACTION_DATA_RET_TYPE_get|7|text|main"},
        {"MSG_LOCK_UI", built(MsgBuild_LOCK_UI_TYPE(0)), Msg(1801, 8).bytes(), "MSG_LOCK_UI_TYPE_get|main"},
        {"MSG_UNLOCK_UI", built(MsgBuild_UNLOCK_UI_TYPE(0)), Msg(1802, 8).bytes(),
         "MSG_UNLOCK_UI_TYPE_get|main"},
        {"MSG_LOCK_CNTX_UI", built(MsgBuild_LOCK_CNTX_UI_TYPE(0)), Msg(1803, 8).bytes(),
         "MSG_LOCK_CNTX_UI_TYPE_get|main"},
        {"MSG_UNLOCK_CNTX_UI", built(MsgBuild_UNLOCK_CNTX_UI_TYPE(0)), Msg(1804, 8).bytes(),
         "MSG_UNLOCK_CNTX_UI_TYPE_get|main"},
        {"MSG_SET_SELSIZE_LOCK", built(MsgBuild_SET_SELSIZE_LOCK_TYPE(0, 2)), Msg(1805, 9).u8(8, 2).bytes(),
         "MSG_SET_SELSIZE_LOCK_TYPE_get|true|main"},
        {"MSG_MOUSE_LBUTTONDOWN_RET", built(MsgBuild_MOUSE_LBUTTONDOWN_RET_TYPE(0)), Msg(1900, 8).bytes(),
         "MSG_MOUSE_LBUTTONDOWN_RET_TYPE_get|main"},
        {"MSG_CALL_MOUSE_LBUTTONDOWN_CALL_RET", built(MsgBuild_CALL_MOUSE_LBUTTONDOWN_CALL_RET_TYPE(PFLAG_PROC_RET)),
         Msg(1901, 8, FLAG_PROC_RET).bytes(), "MSG_CALL_MOUSE_LBUTTONDOWN_CALL_RET_TYPE_ret|the context|main"},
        {"MSG_GET_USERANDPASSWORD",
         built(MsgBuild_GET_USERANDPASSWORD_TYPE(0, -3, ("us" + ogonek).c_str(), "Login", 2, 1, 0, 1, 0, 1, 1)),
         Msg(2000, 24).i32(8, -3).text(12, "us" + ogonek).text(14, "Login").u8(16, 2).u8(17, 1).u8(19, 1)
             .u8(21, 1).u8(23, 1).bytes(),
         "MSG_GET_USERANDPASSWORD_TYPE_get|-3|us\xc4\x85|Login|2|true|false|true|false|true|true|main"},
        {"MSG_UPDATE_PASSWORD", built(MsgBuild_UPDATE_PASSWORD_TYPE(0, "n3w-Secret")),
         Msg(2001, 10).text(8, "n3w-Secret").bytes(), "MSG_UPDATE_PASSWORD_TYPE_get|n3w-Secret|main"},
        {"MSG_EXECDOC",
         [] {
             const std::int8_t type[] = {1, -1, 5}, pos[] = {0, 127}, str[] = {-128};
             const double num[] = {1.5, -2.0};
             return built(MsgBuild_EXECDOC_TYPE(0, 4, "user", "pw", "/doc/a.pdf", 3, type, 2, pos, 1, str, 2, num,
                                                -6, 200, 7, 1, 0, 1));
         }(),
         [] {
             Bytes nums = le(1.5);
             Bytes n2 = le(-2.0);
             nums.insert(nums.end(), n2.begin(), n2.end());
             return Msg(2100, 45).i32(8, 4).text(12, "user").text(14, "pw").text(16, "/doc/a.pdf")
                 .table(18, 3, {0x01, 0xFF, 0x05}).table(22, 2, {0x00, 0x7F}).table(26, 1, {0x80})
                 .table(30, 2, nums).i32(36, -6).u8(40, 200).u8(41, 7).u8(42, 1).u8(44, 3).bytes();
         }(),
         "MSG_EXECDOC_TYPE_get|4|user|pw|/doc/a.pdf|[1, -1, 5]|[0, 127]|[-128]|[1.5, -2.0]|-6|200|7|true|false|"
         "true|main"},
        {"MSG_RUNSYS", built(MsgBuild_RUNSYS_TYPE(0, 1, -2, "app", "app -x", 0xFFFF, 255, 0, 3)),
         Msg(2200, 25).i32(8, 1).i32(12, -2).text(16, "app").text(18, "app -x").u16(20, 0xFFFF).u8(22, 255)
             .u8(24, 3).bytes(),
         "MSG_RUNSYS_TYPE_get|1|-2|app|app -x|65535|255|0|3|main"},
        {"MSG_CALLSYSTEM", built(MsgBuild_CALLSYSTEM_TYPE(0, "ls -l", 9, 1)),
         Msg(2202, 12).text(8, "ls -l").u8(10, 9).u8(11, 1).bytes(), "MSG_CALLSYSTEM_TYPE_get|ls -l|9|true|main"},
        {"MSG_OPEN_NEXTSYS_RET", built(MsgBuild_OPEN_NEXTSYS_RET_TYPE(PFLAG_PROC_RET, -1)),
         Msg(2203, 9, FLAG_PROC_RET).u8(8, 0xFF).bytes(), "MSG_OPEN_NEXTSYS_RET_TYPE_ret|the context|255|main"},
        {"MSG_DEFINE_MENU", built(MsgBuild_DEFINE_MENU_TYPE(0, 5, 'e', 1)),
         Msg(2500, 17).i32(8, 5).i32(12, 'e').u8(16, 1).bytes(), "MSG_DEFINE_MENU_TYPE_get|5|101|true|main"},
        {"MSG_DEFINE_MENU_ITEM",
         built(MsgBuild_DEFINE_MENU_ITEM_TYPE(0, 1, 2, 3, 4, 3, 6, -7, "Title", "Help", "id", "f.png", "blob",
                                              "pth", 1, -1, 3, 65, 0, 1, 1)),
         Msg(2501, 53).i32(8, 1).i32(12, 2).i32(16, 3).i32(20, 4).i32(24, 3).i32(28, 6).u16(32, 0xFFF9)
             .text(34, "Title").text(36, "Help").text(38, "id").text(40, "f.png").text(42, "blob").text(44, "pth")
             .u8(46, 1).u8(47, 0xFF).u8(48, 3).u8(49, 65).u8(51, 1).u8(52, 1).bytes(),
         "MSG_DEFINE_MENU_ITEM_TYPE_get|1|2|3|4|3|6|-7|Title|Help|id|f.png|blob|pth|true|-1|3|65|false|true|true|"
         "main"},
        {"MSG_DISPLAY_MENU", built(MsgBuild_DISPLAY_MENU_TYPE(0, 16777215)), Msg(2502, 12).i32(8, 16777215).bytes(),
         "MSG_DISPLAY_MENU_TYPE_get|16777215|main"},
        {"MSG_MENU_CNTX_ID", built(MsgBuild_MENU_CNTX_ID_TYPE(0, "cntx")), Msg(2504, 10).text(8, "cntx").bytes(),
         "MSG_MENU_CNTX_ID_TYPE_get|cntx|main"},
        {"MSG_DEFINE_MENU_ICON",
         [] {
             const std::uint8_t buf[] = {0x89, 0x50, 0x00};
             std::uint32_t n = 3;
             return built(MsgBuild_DEFINE_MENU_ICON_TYPE(0, 1, 2, 3, 7, 24, 16, -8, 1, &n, buf));
         }(),
         Msg(2505, 42).i32(8, 1).i32(12, 2).i32(16, 3).i32(20, 7).i32(24, 24).i32(28, 16).i32(32, -8).u8(36, 1)
             .table(38, 3, {0x89, 0x50, 0x00}).bytes(),
         "MSG_DEFINE_MENU_ICON_TYPE_get|1|2|3|7|24|16|-8|true|[-119, 80, 0]|main"},
        {"MSG_CALL_MENU_EVENT", built(MsgBuild_CALL_MENU_EVENT_TYPE(0, 0)), Msg(2506, 12).bytes(),
         "MSG_CALL_MENU_EVENT_TYPE_get|0|main"},
        {"MSG_TOOLBAR_KEYS_GET_RET", built(MsgBuild_TOOLBAR_KEYS_GET_RET_TYPE(PFLAG_PROC_RET, 1)),
         Msg(2600, 9, FLAG_PROC_RET).u8(8, 1).bytes(), "MSG_TOOLBAR_KEYS_GET_RET_TYPE_ret|the context|1|main"},
        {"MSG_TOOLBAR_RESTORE", built(MsgBuild_TOOLBAR_RESTORE_TYPE(0)), Msg(2601, 8).bytes(),
         "MSG_TOOLBAR_RESTORE_TYPE_get|main"},
        {"MSG_INI_CURR_GR_KEY", built(MsgBuild_INI_CURR_GR_KEY_TYPE(0, "key", "value")),
         Msg(2602, 12).text(8, "key").text(10, "value").bytes(), "MSG_INI_CURR_GR_KEY_TYPE_get|key|value|main"},
        {"MSG_INI_WINDOW_SECTION_KEYS_READ",
         built(MsgBuild_INI_WINDOW_SECTION_KEYS_READ_TYPE(0, 1, 2, 'S', 200, 1, 0, 1, 0, 1, 1)),
         Msg(2605, 27).i32(8, 1).i32(12, 2).i32(16, 'S').u8(20, 200).u8(21, 1).u8(23, 1).u8(25, 1).u8(26, 1)
             .bytes(),
         "MSG_INI_WINDOW_SECTION_KEYS_READ_TYPE_get|1|2|83|200|true|false|true|false|true|true|main"},
        {"MSG_INI_FONT_KEYS", built(MsgBuild_INI_FONT_KEYS_TYPE(0, "Arial,10")),
         Msg(2608, 10).text(8, "Arial,10").bytes(), "MSG_INI_FONT_KEYS_TYPE_get|Arial,10|main"},
        {"MSG_COPY_TO_CLIPBOARD_RET", built(MsgBuild_COPY_TO_CLIPBOARD_RET_TYPE(PFLAG_PROC_RET, 0, 1)),
         Msg(2700, 10, FLAG_PROC_RET).u8(9, 1).bytes(),
         "MSG_COPY_TO_CLIPBOARD_RET_TYPE_ret|the context|false|true|main"},
        {"MSG_CLIPBOARD_DATA",
         [] {
             const std::uint8_t buf[] = {0x41, 0x80, 0xFF, 0x09};
             std::uint32_t n = 4;
             return built(MsgBuild_CLIPBOARD_DATA_TYPE(0, 1, -2, 1, &n, buf));
         }(),
         Msg(2701, 22).i32(8, 1).i32(12, -2).u8(16, 1).table(18, 4, {0x41, 0x80, 0xFF, 0x09}).bytes(),
         "MSG_CLIPBOARD_DATA_TYPE_get|1|-2|true|[65, -128, -1, 9]|main"},
        {"MSG_CLIPBOARD_HEADERS",
         [] {
             const std::uint8_t buf[] = {0x48, 0x09};
             std::uint32_t n = 2;
             return built(MsgBuild_CLIPBOARD_HEADERS_TYPE(0, 3, 0, &n, buf));
         }(),
         Msg(2702, 18).i32(8, 3).table(14, 2, {0x48, 0x09}).bytes(),
         "MSG_CLIPBOARD_HEADERS_TYPE_get|3|false|[72, 9]|main"},
        {"MSG_CLIPBOARD_DATATYPES",
         [] {
             const std::uint8_t buf[] = {20, 33};
             std::uint32_t n = 2;
             return built(MsgBuild_CLIPBOARD_DATATYPES_TYPE(0, 1, 2, 1, 0, "sel", &n, buf));
         }(),
         Msg(2703, 24).i32(8, 1).i32(12, 2).u8(16, 1).text(18, "sel").table(20, 2, {20, 33}).bytes(),
         "MSG_CLIPBOARD_DATATYPES_TYPE_get|1|2|true|false|sel|[20, 33]|main"},
        {"MSG_CLIPBOARD_DATA_FLUSH", built(MsgBuild_CLIPBOARD_DATA_FLUSH_TYPE(0, 1, 0)),
         Msg(2704, 10).u8(8, 1).bytes(), "MSG_CLIPBOARD_DATA_FLUSH_TYPE_get|true|false|main"},
        {"MSG_WAS_SEARCH", built(MsgBuild_WAS_SEARCH_TYPE(0)), Msg(2800, 8).bytes(), "MSG_WAS_SEARCH_TYPE_get|main"},
        {"MSG_OPEN_TXT_MEMO_WND",
         built(MsgBuild_OPEN_TXT_MEMO_WND_TYPE(0, 3, "memo", 1, 0, 1, 0, -1)),
         Msg(2300, 19).i32(8, 3).text(12, "memo").u8(14, 1).u8(16, 1).u8(18, 0xFF).bytes(),
         "MSG_OPEN_TXT_MEMO_WND_TYPE_get|3|memo|true|false|true|false|-1|main"},
        {"MSG_TXT_MEMO_DATA",
         [] { std::uint32_t n = 4; return built(MsgBuild_TXT_MEMO_DATA_TYPE(0, 1, 2, &n, "line")); }(),
         Msg(2301, 18).i32(8, 1).i32(12, 2).text(16, "line").bytes(),
         "MSG_TXT_MEMO_DATA_TYPE_get|1|2|line|main"},
        {"MSG_OPEN_TXT_EDIT_WND",
         built(MsgBuild_OPEN_TXT_EDIT_WND_TYPE(0, 4, "f.txt", 1, 0, 1, 2, 3, -1)),
         Msg(2302, 25).i32(8, 4).text(12, "f.txt").u8(14, 1).u8(16, 1).u8(17, 2).i32(20, 3).u8(24, 0xFF).bytes(),
         "MSG_OPEN_TXT_EDIT_WND_TYPE_get|4|f.txt|true|false|true|2|3|-1|main"},
        {"MSG_EDIT_MEMO_INFO",
         built(MsgBuild_EDIT_MEMO_INFO_TYPE(0)),
         Msg(2304, 8).bytes(),
         "MSG_EDIT_MEMO_INFO_TYPE_get|main"},
        {"MSG_SET_FIELD_MEMO_DATA",
         [] { std::uint32_t n = 4; return built(MsgBuild_SET_FIELD_MEMO_DATA_TYPE(0, 5, -6, &n, "memo")); }(),
         Msg(2305, 18).i32(8, 5).i32(12, -6).text(16, "memo").bytes(),
         "MSG_SET_FIELD_MEMO_DATA_TYPE_get|5|-6|memo|main"},
        {"MSG_TEMPNDX_TABFIELD_DATA_RESET",
         built(MsgBuild_TEMPNDX_TABFIELD_DATA_RESET_TYPE(0)),
         Msg(2400, 8).bytes(),
         "MSG_TEMPNDX_TABFIELD_DATA_RESET_TYPE_get|main"},
        {"MSG_TEMPNDX_TABFIELD_DATA_INIT",
         built(MsgBuild_TEMPNDX_TABFIELD_DATA_INIT_TYPE(0, 1, 2, -3)),
         Msg(2401, 20).i32(8, 1).i32(12, 2).i32(16, -3).bytes(),
         "MSG_TEMPNDX_TABFIELD_DATA_INIT_TYPE_get|1|2|-3|main"},
        {"MSG_TEMPNDX_FIELD_DATA",
         built(MsgBuild_TEMPNDX_FIELD_DATA_TYPE(0, "fld", 1, 2, 255, 0, 7)),
         Msg(2402, 23).text(8, "fld").i32(12, 1).i32(16, 2).u8(20, 255).u8(22, 7).bytes(),
         "MSG_TEMPNDX_FIELD_DATA_TYPE_get|fld|1|2|255|0|7|main"},
        {"MSG_TEMPNDX_EXECDLG",
         built(MsgBuild_TEMPNDX_EXECDLG_TYPE(0, 1, "ndx")),
         Msg(2403, 12).u8(8, 1).text(10, "ndx").bytes(),
         "MSG_TEMPNDX_EXECDLG_TYPE_get|true|ndx|main"},
        {"MSG_TEMPNDX_EXECDLG_DATA_RET",
         built(MsgBuild_TEMPNDX_EXECDLG_DATA_RET_TYPE(PFLAG_PROC_RET, 2)),
         Msg(2404, 9, FLAG_PROC_RET).u8(8, 2).bytes(),
         "MSG_TEMPNDX_EXECDLG_DATA_RET_TYPE_ret|the context|2|main"},
        {"MSG_CAN_BE_IN_INDEX_RET",
         built(MsgBuild_CAN_BE_IN_INDEX_RET_TYPE(PFLAG_PROC_RET, -128)),
         Msg(2407, 9, FLAG_PROC_RET).u8(8, 0x80).bytes(),
         "MSG_CAN_BE_IN_INDEX_RET_TYPE_ret|the context|128|main"},
        {"MSG_SORT_COL_INFO",
         built(MsgBuild_SORT_COL_INFO_TYPE(0, 7, 1)),
         Msg(2802, 13).i32(8, 7).u8(12, 1).bytes(),
         "MSG_SORT_COL_INFO_TYPE_get|7|true|main"},
        {"MSG_GET_CPOS",
         built(MsgBuild_GET_CPOS_TYPE(0)),
         Msg(2900, 8).bytes(),
         "MSG_GET_CPOS_TYPE_get|main"},
        {"MSG_SET_CPOS",
         built(MsgBuild_SET_CPOS_TYPE(0, -9)),
         Msg(2901, 12).i32(8, -9).bytes(),
         "MSG_SET_CPOS_TYPE_get|-9|main"},
        {"MSG_SET_CUR_CPOS",
         built(MsgBuild_SET_CUR_CPOS_TYPE(0)),
         Msg(2902, 8).bytes(),
         "MSG_SET_CUR_CPOS_TYPE_get|main"},
        {"MSG_RESET_CURR_CPOS",
         built(MsgBuild_RESET_CURR_CPOS_TYPE(0)),
         Msg(2903, 8).bytes(),
         "MSG_RESET_CURR_CPOS_TYPE_get|main"},
        {"MSG_COL_DEF_FIELD_DATA",
         built(MsgBuild_COL_DEF_FIELD_DATA_TYPE(0, -1.5, 1, 2, 3, 4, -5, 6, "name", "title", 1)),
         Msg(2948, 41).f64(8, -1.5).i32(16, 1).i32(20, 2).i32(24, 3).i32(28, 4).u16(32, 0xFFFB).u16(34, 6).text(36, "name").text(38, "title").u8(40, 1).bytes(),
         "MSG_COL_DEF_FIELD_DATA_TYPE_get|-1.5|1|2|3|4|-5|6|name|title|true|main"},
        {"MSG_SET_UPDATE_WINDOW_DEF",
         built(MsgBuild_SET_UPDATE_WINDOW_DEF_TYPE(0, 3)),
         Msg(2950, 12).i32(8, 3).bytes(),
         "MSG_SET_UPDATE_WINDOW_DEF_TYPE_get|3|main"},
        {"MSG_COL_TABFIELD_DATA_INIT",
         built(MsgBuild_COL_TABFIELD_DATA_INIT_TYPE(0, 3, 4)),
         Msg(2951, 16).i32(8, 3).i32(12, 4).bytes(),
         "MSG_COL_TABFIELD_DATA_INIT_TYPE_get|3|4|main"},
        {"MSG_COL_TABFIELD_DATA_RESET",
         built(MsgBuild_COL_TABFIELD_DATA_RESET_TYPE(0)),
         Msg(2952, 8).bytes(),
         "MSG_COL_TABFIELD_DATA_RESET_TYPE_get|main"},
        {"MSG_TEMPCOL_EXECDLG",
         built(MsgBuild_TEMPCOL_EXECDLG_TYPE(0)),
         Msg(2953, 8).bytes(),
         "MSG_TEMPCOL_EXECDLG_TYPE_get|main"},
        {"MSG_TEMPCOL_EXECDLG_DATA_RET",
         built(MsgBuild_TEMPCOL_EXECDLG_DATA_RET_TYPE(PFLAG_PROC_RET, 1)),
         Msg(2955, 9, FLAG_PROC_RET).u8(8, 1).bytes(),
         "MSG_TEMPCOL_EXECDLG_DATA_RET_TYPE_ret|the context|1|main"},
        {"MSG_SEL_WND_ADDED_FIELDS",
         built(MsgBuild_SEL_WND_ADDED_FIELDS_TYPE(0, 5, 6)),
         Msg(2956, 16).i32(8, 5).i32(12, 6).bytes(),
         "MSG_SEL_WND_ADDED_FIELDS_TYPE_get|5|6|main"},
        {"MSG_RESET_COL_SIZES",
         built(MsgBuild_RESET_COL_SIZES_TYPE(0, 8)),
         Msg(2957, 12).i32(8, 8).bytes(),
         "MSG_RESET_COL_SIZES_TYPE_get|8|main"},
        {"MSG_SET_COL_SIZE",
         built(MsgBuild_SET_COL_SIZE_TYPE(0, 12.25, 3)),
         Msg(2958, 20).f64(8, 12.25).i32(16, 3).bytes(),
         "MSG_SET_COL_SIZE_TYPE_get|12.25|3|main"},
        {"MSG_COL_TO_ADD_FIELD_DATA",
         built(MsgBuild_COL_TO_ADD_FIELD_DATA_TYPE(0, -1.5, 1, 2, 3, 4, -5, 6, "name", "title", 1)),
         Msg(2962, 41).f64(8, -1.5).i32(16, 1).i32(20, 2).i32(24, 3).i32(28, 4).u16(32, 0xFFFB).u16(34, 6).text(36, "name").text(38, "title").u8(40, 1).bytes(),
         "MSG_COL_TO_ADD_FIELD_DATA_TYPE_get|-1.5|1|2|3|4|-5|6|name|title|true|main"},
        {"MSG_COL_ADDED_FIELD_DATA",
         built(MsgBuild_COL_ADDED_FIELD_DATA_TYPE(0, -1.5, 1, 2, 3, 4, -5, 6, "name", "title", 1)),
         Msg(2963, 41).f64(8, -1.5).i32(16, 1).i32(20, 2).i32(24, 3).i32(28, 4).u16(32, 0xFFFB).u16(34, 6).text(36, "name").text(38, "title").u8(40, 1).bytes(),
         "MSG_COL_ADDED_FIELD_DATA_TYPE_get|-1.5|1|2|3|4|-5|6|name|title|true|main"},
        {"MSG_REMOVE_ALL_COLUMNS_RET",
         built(MsgBuild_REMOVE_ALL_COLUMNS_RET_TYPE(PFLAG_PROC_RET)),
         Msg(2964, 8, FLAG_PROC_RET).bytes(),
         "MSG_REMOVE_ALL_COLUMNS_RET_TYPE_ret|the context|main"},
        {"MSG_GET_ADD_COLUMNS_PARAM",
         built(MsgBuild_GET_ADD_COLUMNS_PARAM_TYPE(0)),
         Msg(2965, 8).bytes(),
         "MSG_GET_ADD_COLUMNS_PARAM_TYPE_get|main"},
        {"MSG_FIELDS_TO_ADDCOLUMN_NO",
         built(MsgBuild_FIELDS_TO_ADDCOLUMN_NO_TYPE(0, 2)),
         Msg(2966, 12).i32(8, 2).bytes(),
         "MSG_FIELDS_TO_ADDCOLUMN_NO_TYPE_get|2|main"},
        {"MSG_WND_DND_DATA_IDENT",
         built(MsgBuild_WND_DND_DATA_IDENT_TYPE(0, 1, 2, "dnd")),
         Msg(2967, 18).i32(8, 1).i32(12, 2).text(16, "dnd").bytes(),
         "MSG_WND_DND_DATA_IDENT_TYPE_get|1|2|dnd|main"},
        {"MSG_WND_DND_DATA_IDENT_RESET",
         built(MsgBuild_WND_DND_DATA_IDENT_RESET_TYPE(0, 4)),
         Msg(2968, 12).i32(8, 4).bytes(),
         "MSG_WND_DND_DATA_IDENT_RESET_TYPE_get|4|main"},
        {"MSG_GET_IS_SHOWACTION_DEF_RET",
         built(MsgBuild_GET_IS_SHOWACTION_DEF_RET_TYPE(PFLAG_PROC_RET, -1)),
         Msg(2971, 12, FLAG_PROC_RET).i32(8, -1).bytes(),
         "MSG_GET_IS_SHOWACTION_DEF_RET_TYPE_ret|the context|-1|main"},
        {"MSG_UPDATE_MENU_ACT_INFO",
         built(MsgBuild_UPDATE_MENU_ACT_INFO_TYPE(0, 0, 1, "act")),
         Msg(2972, 12).u8(9, 1).text(10, "act").bytes(),
         "MSG_UPDATE_MENU_ACT_INFO_TYPE_get|false|true|act|main"},
        {"MSG_COND_TO_ADD_FIELD_DATA",
         built(MsgBuild_COND_TO_ADD_FIELD_DATA_TYPE(0, 1, 2, 3, "f", "fmt", 1, 40)),
         Msg(2975, 26).i32(8, 1).i32(12, 2).i32(16, 3).text(20, "f").text(22, "fmt").u8(24, 1).u8(25, 40).bytes(),
         "MSG_COND_TO_ADD_FIELD_DATA_TYPE_get|1|2|3|f|fmt|true|40|main"},
        {"MSG_COND_ADDED_FIELD_DATA",
         built(MsgBuild_COND_ADDED_FIELD_DATA_TYPE(0, 1, 2, 3, "f", "fmt", "cmp", "pat", 20, 1, 6, 2, 10, 1, 1)),
         Msg(2976, 35).i32(8, 1).i32(12, 2).i32(16, 3).text(20, "f").text(22, "fmt").text(24, "cmp").text(26, "pat").u8(28, 20).u8(29, 1).u8(30, 6).u8(31, 2).u8(32, 10).u8(33, 1).u8(34, 1).bytes(),
         "MSG_COND_ADDED_FIELD_DATA_TYPE_get|1|2|3|f|fmt|cmp|pat|20|true|6|2|10|1|1|main"},
        {"MSG_COND_TABFIELD_DATA_INIT",
         built(MsgBuild_COND_TABFIELD_DATA_INIT_TYPE(0, 7, 8)),
         Msg(2977, 16).i32(8, 7).i32(12, 8).bytes(),
         "MSG_COND_TABFIELD_DATA_INIT_TYPE_get|7|8|main"},
        {"MSG_COND_TABFIELD_DATA_RESET",
         built(MsgBuild_COND_TABFIELD_DATA_RESET_TYPE(0)),
         Msg(2978, 8).bytes(),
         "MSG_COND_TABFIELD_DATA_RESET_TYPE_get|main"},
        {"MSG_COND_EDIT_EXECDLG",
         built(MsgBuild_COND_EDIT_EXECDLG_TYPE(0, "cond", 9)),
         Msg(2980, 16).text(8, "cond").i32(12, 9).bytes(),
         "MSG_COND_EDIT_EXECDLG_TYPE_get|cond|9|main"},
        {"MSG_COND_EDIT_EXECDLG_CALL_RET",
         built(MsgBuild_COND_EDIT_EXECDLG_CALL_RET_TYPE(PFLAG_PROC_RET, 1, -4)),
         Msg(2981, 16, FLAG_PROC_RET).u8(8, 1).i32(12, -4).bytes(),
         "MSG_COND_EDIT_EXECDLG_CALL_RET_TYPE_ret|the context|true|-4|main"},
        {"MSG_COND_LIST_ITEM_DATA",
         built(MsgBuild_COND_LIST_ITEM_DATA_TYPE(0, 3, "c1", 1)),
         Msg(2983, 15).i32(8, 3).text(12, "c1").u8(14, 1).bytes(),
         "MSG_COND_LIST_ITEM_DATA_TYPE_get|3|c1|true|main"},
        {"MSG_COND_LIST_DATA_RESET",
         built(MsgBuild_COND_LIST_DATA_RESET_TYPE(0)),
         Msg(2984, 8).bytes(),
         "MSG_COND_LIST_DATA_RESET_TYPE_get|main"},
        {"MSG_COND_EDIT_EXECDLG_RESSET_ADDED",
         built(MsgBuild_COND_EDIT_EXECDLG_RESSET_ADDED_TYPE(0, 5)),
         Msg(2985, 12).i32(8, 5).bytes(),
         "MSG_COND_EDIT_EXECDLG_RESSET_ADDED_TYPE_get|5|main"},
        {"MSG_FILTER_LIST_POPUP_RET",
         built(MsgBuild_FILTER_LIST_POPUP_RET_TYPE(0, 1, 2)),
         Msg(2987, 16).i32(8, 1).i32(12, 2).bytes(),
         "MSG_FILTER_LIST_POPUP_RET_TYPE_get|1|2|main"},
        {"MSG_FILTER_UPDATE_STATE",
         built(MsgBuild_FILTER_UPDATE_STATE_TYPE(0, 1, 0, 2, 0, 1, 0, 1, -1, 1)),
         Msg(2990, 17).u8(8, 1).u8(10, 2).u8(12, 1).u8(14, 1).u8(15, 0xFF).u8(16, 1).bytes(),
         "MSG_FILTER_UPDATE_STATE_TYPE_get|true|false|true|false|true|false|true|-1|true|main"},
        {"MSG_FILTER_SAVE_RET",
         built(MsgBuild_FILTER_SAVE_RET_TYPE(PFLAG_PROC_RET, 1)),
         Msg(2992, 9, FLAG_PROC_RET).u8(8, 1).bytes(),
         "MSG_FILTER_SAVE_RET_TYPE_ret|the context|true|main"},
        {"MSG_UPDATE_SHOWACTION_DEF",
         built(MsgBuild_UPDATE_SHOWACTION_DEF_TYPE(0, 1)),
         Msg(2994, 12).i32(8, 1).bytes(),
         "MSG_UPDATE_SHOWACTION_DEF_TYPE_get|1|main"},
        {"MSG_ORDER_UPDATE_STATE",
         built(MsgBuild_ORDER_UPDATE_STATE_TYPE(0, 1, 0, 1)),
         Msg(2995, 11).u8(8, 1).u8(10, 1).bytes(),
         "MSG_ORDER_UPDATE_STATE_TYPE_get|true|false|true|main"},
        {"MSG_SUMCOLS_EXECDLG",
         built(MsgBuild_SUMCOLS_EXECDLG_TYPE(0)),
         Msg(3050, 8).bytes(),
         "MSG_SUMCOLS_EXECDLG_TYPE_get|main"},
        {"MSG_SUMCOLS_EXECDLG_DATA_RET",
         built(MsgBuild_SUMCOLS_EXECDLG_DATA_RET_TYPE(PFLAG_PROC_RET)),
         Msg(3051, 8, FLAG_PROC_RET).bytes(),
         "MSG_SUMCOLS_EXECDLG_DATA_RET_TYPE_ret|the context|main"},
        {"MSG_SUMCOLS_ENABLED_DATA",
         [] { const std::int32_t c[] = {1, -2, 70000}; return built(MsgBuild_SUMCOLS_ENABLED_DATA_TYPE(0, 3, c)); }(),
         Msg(3052, 12).table(8, 3, le(std::int32_t{1}, std::int32_t{-2}, std::int32_t{70000})).bytes(),
         "MSG_SUMCOLS_ENABLED_DATA_TYPE_get|[1, -2, 70000]|main"},
        {"MSG_QUICK_FILTER_EXE_END",
         built(MsgBuild_QUICK_FILTER_EXE_END_TYPE(0)),
         Msg(3573, 8).bytes(),
         "MSG_QUICK_FILTER_EXE_END_TYPE_get|main"},
        {"MSG_QUICK_FILTER_RESET",
         built(MsgBuild_QUICK_FILTER_RESET_TYPE(0)),
         Msg(3574, 8).bytes(),
         "MSG_QUICK_FILTER_RESET_TYPE_get|main"},
        {"MSG_QUICK_FILTER_STARTEDIT2",
         built(MsgBuild_QUICK_FILTER_STARTEDIT2_TYPE(0, 6)),
         Msg(3576, 12).i32(8, 6).bytes(),
         "MSG_QUICK_FILTER_STARTEDIT2_TYPE_get|6|main"},
        {"MSG_QUICK_FILTER_PROC_RET",
         built(MsgBuild_QUICK_FILTER_PROC_RET_TYPE(PFLAG_PROC_RET)),
         Msg(3577, 8, FLAG_PROC_RET).bytes(),
         "MSG_QUICK_FILTER_PROC_RET_TYPE_ret|the context|main"},
        {"MSG_QUICK_FILTER_SET_VAL",
         built(MsgBuild_QUICK_FILTER_SET_VAL_TYPE(0, 6, "val")),
         Msg(3579, 14).i32(8, 6).text(12, "val").bytes(),
         "MSG_QUICK_FILTER_SET_VAL_TYPE_get|6|val|main"},
        {"MSG_SET_CNTX_ENABLED",
         built(MsgBuild_SET_CNTX_ENABLED_TYPE(0, 1)),
         Msg(3580, 9).u8(8, 1).bytes(),
         "MSG_SET_CNTX_ENABLED_TYPE_get|true|main"},
        {"MSG_FILE_ERASE_RET", built(MsgBuild_FILE_ERASE_RET_TYPE(PFLAG_PROC_RET, -3)),
         Msg(1700, 12, FLAG_PROC_RET).i32(8, -3).bytes(), "MSG_FILE_ERASE_RET_TYPE_ret|the context|-3|main"},
        {"MSG_FILE_REQ_RET", built(MsgBuild_FILE_REQ_RET_TYPE(PFLAG_PROC_RET, -1)),
         Msg(1701, 12, FLAG_PROC_RET).i32(8, -1).bytes(), "MSG_FILE_REQ_RET_TYPE_ret|the context|-1|main"},
        {"MSG_FILE_DATA", built(MsgBuild_FILE_DATA_TYPE(0, 1, -2, 3, 4, 200, 0, 255)),
         Msg(1702, 27).i32(8, 1).i32(12, -2).i32(16, 3).i32(20, 4).u8(24, 200).u8(26, 255).bytes(),
         "MSG_FILE_DATA_TYPE_get|1|-2|3|4|200|0|255|main"},
        {"MSG_FILE_CLOSE_RET", built(MsgBuild_FILE_CLOSE_RET_TYPE(PFLAG_PROC_RET, 7)),
         Msg(1704, 12, FLAG_PROC_RET).i32(8, 7).bytes(), "MSG_FILE_CLOSE_RET_TYPE_ret|the context|7|main"},
        {"MSG_FILE_COPY_REQ_LOG", built(MsgBuild_FILE_COPY_REQ_LOG_TYPE(0, 1, 2, 0x27, 4, "f", "p", 1, 0)),
         Msg(1705, 30).i32(8, 1).i32(12, 2).i32(16, 0x27).i32(20, 4).text(24, "f").text(26, "p").u8(28, 2).bytes(),
         "MSG_FILE_COPY_REQ_LOG_TYPE_get|1|2|39|4|f|p|true|false|main"},
        // The 64-bit value bit for bit: its sign bit and both halves.
        {"MSG_FILE_COPY_REQ_TERM_RET",
         built(MsgBuild_FILE_COPY_REQ_TERM_RET_TYPE(PFLAG_PROC_RET, static_cast<std::int64_t>(0x80000000FFFFFFFFull), 1,
                                                    2, -2, 4, 3, 1, 0, "srv")),
         Msg(1706, 40, FLAG_PROC_RET).i64(8, static_cast<std::int64_t>(0x80000000FFFFFFFFull)).i32(16, 1).i32(20, 2)
             .i32(24, -2).i32(28, 4).i32(32, 3).u8(36, 2).text(38, "srv").bytes(),
         "MSG_FILE_COPY_REQ_TERM_RET_TYPE_ret|the context|-9223372032559808513|1|2|-2|4|3|true|false|srv|main"},
        {"MSG_FILE_COPY_DATA",
         [] {
             const std::uint8_t b[] = {0x80, 0x00, 0xFF};
             std::uint32_t n = 3;
             return built(MsgBuild_FILE_COPY_DATA_TYPE(0, 5, -1, &n, b, 255, 1, 2, 3));
         }(),
         Msg(1707, 22).i32(8, 5).u16(12, 0xFFFF).table(14, 3, {0x80, 0x00, 0xFF}).u8(18, 255).u8(19, 1).u8(20, 2)
             .u8(21, 3).bytes(),
         "MSG_FILE_COPY_DATA_TYPE_get|5|-1|[-128, 0, -1]|255|1|2|3|main"},
        {"MSG_CHECK_CACHE_FILE_VALID_RET", built(MsgBuild_CHECK_CACHE_FILE_VALID_RET_TYPE(PFLAG_PROC_RET, 200, 1)),
         Msg(1709, 10, FLAG_PROC_RET).u8(8, 200).u8(9, 1).bytes(),
         "MSG_CHECK_CACHE_FILE_VALID_RET_TYPE_ret|the context|200|1|main"},
        {"MSG_SAVE_FILE_ON_LOG_RET",
         built(MsgBuild_SAVE_FILE_ON_LOG_RET_TYPE(PFLAG_PROC_RET, std::int64_t{1} << 40, 1, -2, 3, 5)),
         Msg(1710, 32, FLAG_PROC_RET).i64(8, std::int64_t{1} << 40).i32(16, 1).i32(20, -2).i32(24, 3).i32(28, 5)
             .bytes(),
         "MSG_SAVE_FILE_ON_LOG_RET_TYPE_ret|the context|1099511627776|1|-2|3|5|main"},
        {"MSG_GET_FILE_PTH_RET", built(MsgBuild_GET_FILE_PTH_RET_TYPE(PFLAG_PROC_RET, "c:\\dir")),
         Msg(1711, 10, FLAG_PROC_RET).text(8, "c:\\dir").bytes(), "MSG_GET_FILE_PTH_RET_TYPE_ret|the context|c:\\dir|main"},
        {"MSG_GET_ICON_FILES_LIST_RET", built(MsgBuild_GET_ICON_FILES_LIST_RET_TYPE(PFLAG_PROC_RET)),
         Msg(1713, 8, FLAG_PROC_RET).bytes(), "MSG_GET_ICON_FILES_LIST_RET_TYPE_ret|the context|main"},
        {"MSG_GET_ICON_FILES_LIST_DATA", built(MsgBuild_GET_ICON_FILES_LIST_DATA_TYPE(0, "a.ico")),
         Msg(1715, 10).text(8, "a.ico").bytes(), "MSG_GET_ICON_FILES_LIST_DATA_TYPE_get|a.ico|main"},
        {"MSG_FILE_COMPRESSED_DATA",
         [] {
             const std::uint8_t b[] = {0x78, 0x9C};
             std::uint32_t n = 2;
             return built(MsgBuild_FILE_COMPRESSED_DATA_TYPE(0, 9, &n, b));
         }(),
         Msg(1716, 16).i32(8, 9).table(12, 2, {0x78, 0x9C}).bytes(), "MSG_FILE_COMPRESSED_DATA_TYPE_get|9|[120, -100]|main"},
        {"MSG_FILE_COMPRESSED_DATA2",
         [] {
             const std::uint8_t b[] = {0x01};
             std::uint32_t n = 1;
             return built(MsgBuild_FILE_COMPRESSED_DATA2_TYPE(0, -9, &n, b));
         }(),
         Msg(1717, 16).i32(8, -9).table(12, 1, {0x01}).bytes(), "MSG_FILE_COMPRESSED_DATA2_TYPE_get|-9|[1]|main"},
        {"MSG_COMPRESS_BUFFERS_INIT", built(MsgBuild_COMPRESS_BUFFERS_INIT_TYPE(0, 65536, 1)),
         Msg(1718, 16).i32(8, 65536).i32(12, 1).bytes(), "MSG_COMPRESS_BUFFERS_INIT_TYPE_get|65536|1|main"},
        {"MSG_COMPRESS_BUFFERS_INIT2", built(MsgBuild_COMPRESS_BUFFERS_INIT2_TYPE(0, 2, 3)),
         Msg(1719, 16).i32(8, 2).i32(12, 3).bytes(), "MSG_COMPRESS_BUFFERS_INIT2_TYPE_get|2|3|main"},
        {"MSG_COMPRESS_BUFFERS_FREE", built(MsgBuild_COMPRESS_BUFFERS_FREE_TYPE(0)), Msg(1720, 8).bytes(),
         "MSG_COMPRESS_BUFFERS_FREE_TYPE_get|main"},
        {"MSG_COMPRESS_BUFFERS_FREE2", built(MsgBuild_COMPRESS_BUFFERS_FREE2_TYPE(0)), Msg(1721, 8).bytes(),
         "MSG_COMPRESS_BUFFERS_FREE2_TYPE_get|main"},
        {"MSG_XADES_SIGN", built(MsgBuild_XADES_SIGN_TYPE(0, 6, "src", "log", "att", 1, 0)),
         Msg(1722, 20).i32(8, 6).text(12, "src").text(14, "log").text(16, "att").u8(18, 2).bytes(),
         "MSG_XADES_SIGN_TYPE_get|6|src|log|att|true|false|main"},
        {"MSG_XADES_VERIFY", built(MsgBuild_XADES_VERIFY_TYPE(0, "src", "log", 1, 0, 1, 0)),
         Msg(1723, 16).text(8, "src").text(10, "log").u8(12, 2).u8(14, 0xFF).bytes(),
         "MSG_XADES_VERIFY_TYPE_get|src|log|true|false|true|false|main"},
        {"MSG_GET_FILES_LIST_RET", built(MsgBuild_GET_FILES_LIST_RET_TYPE(PFLAG_PROC_RET)),
         Msg(1724, 8, FLAG_PROC_RET).bytes(), "MSG_GET_FILES_LIST_RET_TYPE_ret|the context|main"},
        {"MSG_GET_FILES_LIST_DATA", built(MsgBuild_GET_FILES_LIST_DATA_TYPE(0, "x.txt")),
         Msg(1725, 10).text(8, "x.txt").bytes(), "MSG_GET_FILES_LIST_DATA_TYPE_get|x.txt|main"},
        {"MSG_TRACE_OFF", built(MsgBuild_TRACE_OFF_TYPE(0, 1)), Msg(4001, 9).u8(8, 2).bytes(),
         "MSG_TRACE_OFF_TYPE_get|true|main"},
        {"MSG_TRACE_ACTIVATE",
         [] {
             const std::int32_t v[] = {1, -2, 3, 0x7FFFFFFF};
             return built(MsgBuild_TRACE_ACTIVATE_TYPE(0, 2, 5, -6, 4, v, "res", 1));
         }(),
         Msg(4002, 39).i32(8, 2).i32(12, 5).i32(16, -6).i32(20, 1).i32(24, -2).i32(28, 3).i32(32, 0x7FFFFFFF)
             .text(36, "res").u8(38, 1).bytes(),
         "MSG_TRACE_ACTIVATE_TYPE_get|2|5|-6|[1, -2, 3, 2147483647]|res|true|main"},
        {"MSG_TRACE_WATCH_DATA", built(MsgBuild_TRACE_WATCH_DATA_TYPE(0, 7, "w")),
         Msg(4008, 14).i32(8, 7).text(12, "w").bytes(), "MSG_TRACE_WATCH_DATA_TYPE_get|7|w|main"},
        {"MSG_TRACE_STACK_CUT", built(MsgBuild_TRACE_STACK_CUT_TYPE(0, 15)), Msg(4015, 12).i32(8, 15).bytes(),
         "MSG_TRACE_STACK_CUT_TYPE_get|15|main"},
        {"MSG_TRACE_STACK_DATA",
         built(MsgBuild_TRACE_STACK_DATA_TYPE(0, 1, 2, 3, 4, "fn", "file", "proc", "tab", "fld", 4095, 11, -7, 1)),
         Msg(4016, 45).i32(8, 1).i32(12, 2).i32(16, 3).i32(20, 4).text(24, "fn").text(26, "file").text(28, "proc")
             .text(30, "tab").text(32, "fld").u16(34, 4095).i32(36, 11).i32(40, -7).u8(44, 1).bytes(),
         "MSG_TRACE_STACK_DATA_TYPE_get|1|2|3|4|fn|file|proc|tab|fld|4095|11|-7|true|main"},
        {"MSG_TRACE_DYNAMIC_FORMULA_DATA",
         [] {
             std::uint32_t n = 3;
             return built(MsgBuild_TRACE_DYNAMIC_FORMULA_DATA_TYPE(0, 3, &n, "f+1"));
         }(),
         Msg(4021, 14).i32(8, 3).text(12, "f+1").bytes(), "MSG_TRACE_DYNAMIC_FORMULA_DATA_TYPE_get|3|f+1|main"},
        {"MSG_TRACE_FILE_FORMULA_DATA",
         [] {
             std::uint32_t n = 1;
             return built(MsgBuild_TRACE_FILE_FORMULA_DATA_TYPE(0, -4, &n, "g"));
         }(),
         Msg(4023, 14).i32(8, -4).text(12, "g").bytes(), "MSG_TRACE_FILE_FORMULA_DATA_TYPE_get|-4|g|main"},
        {"MSG_TRACE_SPIS_TEXT",
         [] {
             const std::uint8_t t[] = {0x41, 0xFF};
             std::uint32_t n = 2;
             return built(MsgBuild_TRACE_SPIS_TEXT_TYPE(0, &n, t));
         }(),
         Msg(4025, 12).table(8, 2, {0x41, 0xFF}).bytes(), "MSG_TRACE_SPIS_TEXT_TYPE_get|[65, -1]|main"},
        {"MSG_TRACE_SPIS_REVISION",
         [] {
             const std::int32_t rev[] = {7, 9};
             const std::uint8_t wdr[] = {1, 0};
             std::uint32_t n = 2;
             return built(MsgBuild_TRACE_SPIS_REVISION_TYPE(0, 1, 2, &n, rev, wdr));
         }(),
         Msg(4027, 20).i32(8, 1).i32(12, 2).table(16, 2, le(std::int32_t{7}, std::uint32_t{1}, std::int32_t{9},
                                                          std::uint32_t{0})).bytes(),
         "MSG_TRACE_SPIS_REVISION_TYPE_get|1|2|[7, 9]|[true, false]|main"},
        {"MSG_TRACE_COMPARE_TEXT",
         [] {
             std::uint32_t n = 2;
             return built(MsgBuild_TRACE_COMPARE_TEXT_TYPE(0, 5, &n, "cx"));
         }(),
         Msg(4029, 14).i32(8, 5).text(12, "cx").bytes(), "MSG_TRACE_COMPARE_TEXT_TYPE_get|5|cx|main"},
        {"MSG_TRACE_COMMENT_TAB_DATA",
         [] {
             const std::int32_t off[] = {4, -1};
             std::uint32_t n = 2;
             return built(MsgBuild_TRACE_COMMENT_TAB_DATA_TYPE(0, 1, 2, &n, off));
         }(),
         Msg(4041, 20).i32(8, 1).i32(12, 2).table(16, 2, le(std::int32_t{4}, std::int32_t{-1})).bytes(),
         "MSG_TRACE_COMMENT_TAB_DATA_TYPE_get|1|2|[4, -1]|main"},
        {"MSG_TRACE_COMMENT_DATA",
         [] {
             std::uint32_t n = 4;
             return built(MsgBuild_TRACE_COMMENT_DATA_TYPE(0, 8, &n, "note"));
         }(),
         Msg(4043, 14).i32(8, 8).text(12, "note").bytes(), "MSG_TRACE_COMMENT_DATA_TYPE_get|8|note|main"},
        {"MSG_TRACE_SET_CAPTION", built(MsgBuild_TRACE_SET_CAPTION_TYPE(0, "cap")),
         Msg(4050, 10).text(8, "cap").bytes(), "MSG_TRACE_SET_CAPTION_TYPE_get|cap|main"},
        {"MSG_TRACE_WAS_REPORT", built(MsgBuild_TRACE_WAS_REPORT_TYPE(0, 1, 2, "rpm", 0)),
         Msg(4051, 19).i32(8, 1).i32(12, 2).text(16, "rpm").bytes(), "MSG_TRACE_WAS_REPORT_TYPE_get|1|2|rpm|false|main"},
        {"MSG_TRACE_SAVE_DATA",
         [] {
             const std::uint8_t raw[] = {0x80, 0};
             std::uint32_t n = 2;
             return built(MsgBuild_TRACE_SAVE_DATA_TYPE(0, &n, raw));
         }(),
         Msg(4066, 12).table(8, 2, {0x80, 0}).bytes(), "MSG_TRACE_SAVE_DATA_TYPE_get|[-128, 0]|main"},
        {"MSG_TRACE_LOAD_DATA", built(MsgBuild_TRACE_LOAD_DATA_TYPE(0, 20000)), Msg(4067, 12).i32(8, 20000).bytes(),
         "MSG_TRACE_LOAD_DATA_TYPE_get|20000|main"},
        {"MSG_TRACE_REPORT_DATA",
         [] {
             std::uint32_t n = 2;
             return built(MsgBuild_TRACE_REPORT_DATA_TYPE(0, 6, &n, "rp"));
         }(),
         Msg(4072, 14).i32(8, 6).text(12, "rp").bytes(), "MSG_TRACE_REPORT_DATA_TYPE_get|6|rp|main"},
        {"MSG_TRACE_REP_BREAK",
         [] {
             const std::int32_t lines[] = {12, 40};
             std::uint32_t n = 2;
             return built(MsgBuild_TRACE_REP_BREAK_TYPE(0, &n, lines));
         }(),
         Msg(4074, 12).table(8, 2, le(std::int32_t{12}, std::int32_t{40})).bytes(),
         "MSG_TRACE_REP_BREAK_TYPE_get|[12, 40]|main"},
        {"MSG_TRACE_GET_INI_RET",
         built(MsgBuild_TRACE_GET_INI_RET_TYPE(PFLAG_PROC_RET, 1, 2, 3, 4, -5, "Mono", 1, 0, 1, 0, 1, 3, 0, 1)),
         Msg(4003, 38, FLAG_PROC_RET).i32(8, 1).i32(12, 2).i32(16, 3).i32(20, 4).i32(24, -5).text(28, "Mono")
             .u8(30, 1).u8(32, 1).u8(34, 1).u8(35, 3).u8(37, 1).bytes(),
         "MSG_TRACE_GET_INI_RET_TYPE_ret|the context|1|2|3|4|-5|Mono|true|false|true|false|true|3|false|true|main"},
        {"MSG_TRACE_WATCH_CALCULATE_RET", built(MsgBuild_TRACE_WATCH_CALCULATE_RET_TYPE(PFLAG_PROC_RET, "42")),
         Msg(4010, 10, FLAG_PROC_RET).text(8, "42").bytes(),
         "MSG_TRACE_WATCH_CALCULATE_RET_TYPE_ret|the context|42|main"},
        {"MSG_TRACE_DYNAMIC_FORMULA_REQ_RET", built(MsgBuild_TRACE_DYNAMIC_FORMULA_REQ_RET_TYPE(PFLAG_PROC_RET, 9)),
         Msg(4020, 12, FLAG_PROC_RET).i32(8, 9).bytes(),
         "MSG_TRACE_DYNAMIC_FORMULA_REQ_RET_TYPE_ret|the context|9|main"},
        {"MSG_TRACE_FILE_FORMULA_REQ_RET",
         built(MsgBuild_TRACE_FILE_FORMULA_REQ_RET_TYPE(PFLAG_PROC_RET, 1, 2, 0, -3, "T", "F", 1)),
         Msg(4022, 29, FLAG_PROC_RET).i32(8, 1).i32(12, 2).i32(20, -3).text(24, "T").text(26, "F").u8(28, 1).bytes(),
         "MSG_TRACE_FILE_FORMULA_REQ_RET_TYPE_ret|the context|1|2|0|-3|T|F|true|main"},
        {"MSG_TRACE_SPIS_NUMBER_REQ_RET", built(MsgBuild_TRACE_SPIS_NUMBER_REQ_RET_TYPE(PFLAG_PROC_RET, 4, "S-1")),
         Msg(4024, 14, FLAG_PROC_RET).i32(8, 4).text(12, "S-1").bytes(),
         "MSG_TRACE_SPIS_NUMBER_REQ_RET_TYPE_ret|the context|4|S-1|main"},
        {"MSG_TRACE_COMPARE_WITH_LAST_REV_RET",
         built(MsgBuild_TRACE_COMPARE_WITH_LAST_REV_RET_TYPE(PFLAG_PROC_RET, 1, 2, 3, 4, 0, 1)),
         Msg(4028, 26, FLAG_PROC_RET).i32(8, 1).i32(12, 2).i32(16, 3).i32(20, 4).u8(25, 1).bytes(),
         "MSG_TRACE_COMPARE_WITH_LAST_REV_RET_TYPE_ret|the context|1|2|3|4|false|true|main"},
        {"MSG_TRACE_DYNAMIC_FORMULA_BPOINTS_REQ_RET",
         [] {
             const std::int32_t number[] = {3, 5}, pos[] = {10, 20};
             std::uint32_t n = 2;
             return built(MsgBuild_TRACE_DYNAMIC_FORMULA_BPOINTS_REQ_RET_TYPE(PFLAG_PROC_RET, 1, -1, 1, 255, &n,
                                                                             number, pos));
         }(),
         Msg(4030, 20, FLAG_PROC_RET).i32(8, 1).u16(12, 0xFFFF).u8(14, 1).u8(15, 0xFF)
             .table(16, 2, le(std::int32_t{3}, std::int32_t{10}, std::int32_t{5}, std::int32_t{20})).bytes(),
         "MSG_TRACE_DYNAMIC_FORMULA_BPOINTS_REQ_RET_TYPE_ret|the context|1|-1|true|255|[3, 5]|[10, 20]|main"},
        {"MSG_TRACE_FILE_FORMULA_BPOINTS_REQ_RET",
         [] {
             std::uint32_t n = 0;
             return built(MsgBuild_TRACE_FILE_FORMULA_BPOINTS_REQ_RET_TYPE(PFLAG_PROC_RET, 2, 7, 0, 1, &n, nullptr,
                                                                          nullptr));
         }(),
         Msg(4031, 20, FLAG_PROC_RET).i32(8, 2).u16(12, 7).u8(15, 1).table(16, 0, {}).bytes(),
         "MSG_TRACE_FILE_FORMULA_BPOINTS_REQ_RET_TYPE_ret|the context|2|7|false|1|[]|[]|main"},
        {"MSG_TRACE_ADD_FORMULA_BP_ON_STACK_RET", built(MsgBuild_TRACE_ADD_FORMULA_BP_ON_STACK_RET_TYPE(PFLAG_PROC_RET, 5)),
         Msg(4032, 12, FLAG_PROC_RET).i32(8, 5).bytes(),
         "MSG_TRACE_ADD_FORMULA_BP_ON_STACK_RET_TYPE_ret|the context|5|main"},
        {"MSG_TRACE_GET_FORMULA_BP_ON_STACK_RET",
         built(MsgBuild_TRACE_GET_FORMULA_BP_ON_STACK_RET_TYPE(PFLAG_PROC_RET, "a>1")),
         Msg(4034, 10, FLAG_PROC_RET).text(8, "a>1").bytes(),
         "MSG_TRACE_GET_FORMULA_BP_ON_STACK_RET_TYPE_ret|the context|a>1|main"},
        {"MSG_TRACE_GET_COMMENT_TAB_FROM_STACK_RET",
         built(MsgBuild_TRACE_GET_COMMENT_TAB_FROM_STACK_RET_TYPE(PFLAG_PROC_RET, 6)),
         Msg(4040, 12, FLAG_PROC_RET).i32(8, 6).bytes(),
         "MSG_TRACE_GET_COMMENT_TAB_FROM_STACK_RET_TYPE_ret|the context|6|main"},
        {"MSG_TRACE_ADD_FORMULA_BP_RET", built(MsgBuild_TRACE_ADD_FORMULA_BP_RET_TYPE(PFLAG_PROC_RET, -2)),
         Msg(4044, 12, FLAG_PROC_RET).i32(8, -2).bytes(), "MSG_TRACE_ADD_FORMULA_BP_RET_TYPE_ret|the context|-2|main"},
        {"MSG_TRACE_GET_FORMULA_BP_VAR_RET", built(MsgBuild_TRACE_GET_FORMULA_BP_VAR_RET_TYPE(PFLAG_PROC_RET, "v")),
         Msg(4046, 10, FLAG_PROC_RET).text(8, "v").bytes(),
         "MSG_TRACE_GET_FORMULA_BP_VAR_RET_TYPE_ret|the context|v|main"},
        {"MSG_TRACE_GET_FML_BREAKPOINTS_RET",
         [] {
             std::int8_t bp[32] = {};
             bp[0] = -128;
             bp[31] = 1;
             return built(MsgBuild_TRACE_GET_FML_BREAKPOINTS_RET_TYPE(PFLAG_PROC_RET, 32, bp));
         }(),
         Msg(4052, 40, FLAG_PROC_RET).u8(8, 0x80).u8(39, 1).bytes(),
         "MSG_TRACE_GET_FML_BREAKPOINTS_RET_TYPE_ret|the context|" + zeros_between("128", 30, "1") + "|main"},
        {"MSG_TRACE_GET_VAR_BREAKPOINTS_RET",
         [] {
             std::int8_t bp[254] = {};
             bp[0] = -1;
             bp[253] = -128;
             return built(MsgBuild_TRACE_GET_VAR_BREAKPOINTS_RET_TYPE(PFLAG_PROC_RET, 254, bp));
         }(),
         Msg(4053, 262, FLAG_PROC_RET).u8(8, 0xFF).u8(261, 0x80).bytes(),
         "MSG_TRACE_GET_VAR_BREAKPOINTS_RET_TYPE_ret|the context|" + zeros_between("255", 252, "128") + "|main"},
        {"MSG_TRACE_GET_BP_TEXT_RET", built(MsgBuild_TRACE_GET_BP_TEXT_RET_TYPE(PFLAG_PROC_RET, "bp")),
         Msg(4054, 10, FLAG_PROC_RET).text(8, "bp").bytes(), "MSG_TRACE_GET_BP_TEXT_RET_TYPE_ret|the context|bp|main"},
        {"MSG_TRACE_GET_BP_TEXT_FOR_EDIT_RET", built(MsgBuild_TRACE_GET_BP_TEXT_FOR_EDIT_RET_TYPE(PFLAG_PROC_RET, "ed")),
         Msg(4056, 10, FLAG_PROC_RET).text(8, "ed").bytes(),
         "MSG_TRACE_GET_BP_TEXT_FOR_EDIT_RET_TYPE_ret|the context|ed|main"},
        {"MSG_TRACE_CHANGE_VAR_BREAK_POINT_RET",
         built(MsgBuild_TRACE_CHANGE_VAR_BREAK_POINT_RET_TYPE(PFLAG_PROC_RET, 1, "info")),
         Msg(4057, 14, FLAG_PROC_RET).i32(8, 1).text(12, "info").bytes(),
         "MSG_TRACE_CHANGE_VAR_BREAK_POINT_RET_TYPE_ret|the context|1|info|main"},
        {"MSG_TRACE_GET_BP_TEXT_NMB_RET", built(MsgBuild_TRACE_GET_BP_TEXT_NMB_RET_TYPE(PFLAG_PROC_RET, "c")),
         Msg(4058, 10, FLAG_PROC_RET).text(8, "c").bytes(), "MSG_TRACE_GET_BP_TEXT_NMB_RET_TYPE_ret|the context|c|main"},
        {"MSG_TRACE_GET_TRACE_SEQ_BEG_RET", built(MsgBuild_TRACE_GET_TRACE_SEQ_BEG_RET_TYPE(PFLAG_PROC_RET, 1)),
         Msg(4060, 9, FLAG_PROC_RET).u8(8, 0x80).bytes(),
         "MSG_TRACE_GET_TRACE_SEQ_BEG_RET_TYPE_ret|the context|true|main"},
        {"MSG_TRACE_GET_TRACE_EXEC_IGNORE_RET", built(MsgBuild_TRACE_GET_TRACE_EXEC_IGNORE_RET_TYPE(PFLAG_PROC_RET, 0)),
         Msg(4061, 9, FLAG_PROC_RET).bytes(),
         "MSG_TRACE_GET_TRACE_EXEC_IGNORE_RET_TYPE_ret|the context|false|main"},
        {"MSG_TRACE_FILE_FORMULA_SYNCH_RET",
         built(MsgBuild_TRACE_FILE_FORMULA_SYNCH_RET_TYPE(PFLAG_PROC_RET, 1, 2, 11, 3, "", "fa", 0)),
         Msg(4070, 29, FLAG_PROC_RET).i32(8, 1).i32(12, 2).i32(16, 11).i32(20, 3).text(24, "").text(26, "fa").bytes(),
         "MSG_TRACE_FILE_FORMULA_SYNCH_RET_TYPE_ret|the context|1|2|11|3||fa|false|main"},
        {"MSG_TRACE_GET_REPORT_FROM_STACK_RET",
         built(MsgBuild_TRACE_GET_REPORT_FROM_STACK_RET_TYPE(PFLAG_PROC_RET, 77)),
         Msg(4071, 12, FLAG_PROC_RET).i32(8, 77).bytes(),
         "MSG_TRACE_GET_REPORT_FROM_STACK_RET_TYPE_ret|the context|77|main"},
        {"MSG_TRACE_GET_REP_BREAKPOINTS_RET",
         built(MsgBuild_TRACE_GET_REP_BREAKPOINTS_RET_TYPE(PFLAG_PROC_RET, 3)),
         Msg(4075, 12, FLAG_PROC_RET).i32(8, 3).bytes(),
         "MSG_TRACE_GET_REP_BREAKPOINTS_RET_TYPE_ret|the context|3|main"},
        {"MSG_TRACE_SET_INI_RET", built(MsgBuild_TRACE_SET_INI_RET_TYPE(PFLAG_PROC_RET)), Msg(4004, 8, FLAG_PROC_RET).bytes(),
         "MSG_TRACE_SET_INI_RET_TYPE_ret|the context|main"},
        {"MSG_TRACE_WATCH_INI_RET", built(MsgBuild_TRACE_WATCH_INI_RET_TYPE(PFLAG_PROC_RET)), Msg(4005, 8, FLAG_PROC_RET).bytes(),
         "MSG_TRACE_WATCH_INI_RET_TYPE_ret|the context|main"},
        {"MSG_TRACE_WATCH_CHANGE_RET", built(MsgBuild_TRACE_WATCH_CHANGE_RET_TYPE(PFLAG_PROC_RET)), Msg(4006, 8, FLAG_PROC_RET).bytes(),
         "MSG_TRACE_WATCH_CHANGE_RET_TYPE_ret|the context|main"},
        {"MSG_TRACE_WATCH_REDRAW_RET", built(MsgBuild_TRACE_WATCH_REDRAW_RET_TYPE(PFLAG_PROC_RET)), Msg(4007, 8, FLAG_PROC_RET).bytes(),
         "MSG_TRACE_WATCH_REDRAW_RET_TYPE_ret|the context|main"},
        {"MSG_TRACE_WATCH_DEL_RET", built(MsgBuild_TRACE_WATCH_DEL_RET_TYPE(PFLAG_PROC_RET)), Msg(4009, 8, FLAG_PROC_RET).bytes(),
         "MSG_TRACE_WATCH_DEL_RET_TYPE_ret|the context|main"},
        {"MSG_TRACE_SPIS_REVISIONS_REQ_RET", built(MsgBuild_TRACE_SPIS_REVISIONS_REQ_RET_TYPE(PFLAG_PROC_RET)), Msg(4026, 8, FLAG_PROC_RET).bytes(),
         "MSG_TRACE_SPIS_REVISIONS_REQ_RET_TYPE_ret|the context|main"},
        {"MSG_TRACE_DEL_FORMULA_BP_ON_STACK_RET", built(MsgBuild_TRACE_DEL_FORMULA_BP_ON_STACK_RET_TYPE(PFLAG_PROC_RET)), Msg(4033, 8, FLAG_PROC_RET).bytes(),
         "MSG_TRACE_DEL_FORMULA_BP_ON_STACK_RET_TYPE_ret|the context|main"},
        {"MSG_TRACE_SET_FORMULA_BP_ON_STACK_RET", built(MsgBuild_TRACE_SET_FORMULA_BP_ON_STACK_RET_TYPE(PFLAG_PROC_RET)), Msg(4035, 8, FLAG_PROC_RET).bytes(),
         "MSG_TRACE_SET_FORMULA_BP_ON_STACK_RET_TYPE_ret|the context|main"},
        {"MSG_TRACE_DEL_ALL_FBP_RET", built(MsgBuild_TRACE_DEL_ALL_FBP_RET_TYPE(PFLAG_PROC_RET)), Msg(4036, 8, FLAG_PROC_RET).bytes(),
         "MSG_TRACE_DEL_ALL_FBP_RET_TYPE_ret|the context|main"},
        {"MSG_TRACE_DEL_ALL_FBP_ON_FSTACK_RET", built(MsgBuild_TRACE_DEL_ALL_FBP_ON_FSTACK_RET_TYPE(PFLAG_PROC_RET)), Msg(4037, 8, FLAG_PROC_RET).bytes(),
         "MSG_TRACE_DEL_ALL_FBP_ON_FSTACK_RET_TYPE_ret|the context|main"},
        {"MSG_TRACE_GO_TO_CURSOR_FBP_ON_STACK_RET", built(MsgBuild_TRACE_GO_TO_CURSOR_FBP_ON_STACK_RET_TYPE(PFLAG_PROC_RET)), Msg(4038, 8, FLAG_PROC_RET).bytes(),
         "MSG_TRACE_GO_TO_CURSOR_FBP_ON_STACK_RET_TYPE_ret|the context|main"},
        {"MSG_TRACE_GO_TO_NEXT_LINE_RET", built(MsgBuild_TRACE_GO_TO_NEXT_LINE_RET_TYPE(PFLAG_PROC_RET)), Msg(4039, 8, FLAG_PROC_RET).bytes(),
         "MSG_TRACE_GO_TO_NEXT_LINE_RET_TYPE_ret|the context|main"},
        {"MSG_TRACE_COMMENT_REQ_RET", built(MsgBuild_TRACE_COMMENT_REQ_RET_TYPE(PFLAG_PROC_RET)), Msg(4042, 8, FLAG_PROC_RET).bytes(),
         "MSG_TRACE_COMMENT_REQ_RET_TYPE_ret|the context|main"},
        {"MSG_TRACE_DEL_FORMULA_BP_RET", built(MsgBuild_TRACE_DEL_FORMULA_BP_RET_TYPE(PFLAG_PROC_RET)), Msg(4045, 8, FLAG_PROC_RET).bytes(),
         "MSG_TRACE_DEL_FORMULA_BP_RET_TYPE_ret|the context|main"},
        {"MSG_TRACE_SET_FORMULA_BP_VAR_RET", built(MsgBuild_TRACE_SET_FORMULA_BP_VAR_RET_TYPE(PFLAG_PROC_RET)), Msg(4047, 8, FLAG_PROC_RET).bytes(),
         "MSG_TRACE_SET_FORMULA_BP_VAR_RET_TYPE_ret|the context|main"},
        {"MSG_TRACE_GO_TO_CURSOR_FBP_RET", built(MsgBuild_TRACE_GO_TO_CURSOR_FBP_RET_TYPE(PFLAG_PROC_RET)), Msg(4048, 8, FLAG_PROC_RET).bytes(),
         "MSG_TRACE_GO_TO_CURSOR_FBP_RET_TYPE_ret|the context|main"},
        {"MSG_TRACE_DEL_ALL_FBP_ON_SEL_BUF_RET", built(MsgBuild_TRACE_DEL_ALL_FBP_ON_SEL_BUF_RET_TYPE(PFLAG_PROC_RET)), Msg(4049, 8, FLAG_PROC_RET).bytes(),
         "MSG_TRACE_DEL_ALL_FBP_ON_SEL_BUF_RET_TYPE_ret|the context|main"},
        {"MSG_TRACE_DEL_SELECTED_BP_RET", built(MsgBuild_TRACE_DEL_SELECTED_BP_RET_TYPE(PFLAG_PROC_RET)), Msg(4055, 8, FLAG_PROC_RET).bytes(),
         "MSG_TRACE_DEL_SELECTED_BP_RET_TYPE_ret|the context|main"},
        {"MSG_TRACE_SET_BP_TEXT_NMB_RET", built(MsgBuild_TRACE_SET_BP_TEXT_NMB_RET_TYPE(PFLAG_PROC_RET)), Msg(4059, 8, FLAG_PROC_RET).bytes(),
         "MSG_TRACE_SET_BP_TEXT_NMB_RET_TYPE_ret|the context|main"},
        {"MSG_TRACE_SET_TRACE_SEQ_BEG_RET", built(MsgBuild_TRACE_SET_TRACE_SEQ_BEG_RET_TYPE(PFLAG_PROC_RET)), Msg(4062, 8, FLAG_PROC_RET).bytes(),
         "MSG_TRACE_SET_TRACE_SEQ_BEG_RET_TYPE_ret|the context|main"},
        {"MSG_TRACE_SET_TRACE_EXEC_IGNORE_RET", built(MsgBuild_TRACE_SET_TRACE_EXEC_IGNORE_RET_TYPE(PFLAG_PROC_RET)), Msg(4063, 8, FLAG_PROC_RET).bytes(),
         "MSG_TRACE_SET_TRACE_EXEC_IGNORE_RET_TYPE_ret|the context|main"},
        {"MSG_TRACE_SAVE_RET", built(MsgBuild_TRACE_SAVE_RET_TYPE(PFLAG_PROC_RET)), Msg(4064, 8, FLAG_PROC_RET).bytes(),
         "MSG_TRACE_SAVE_RET_TYPE_ret|the context|main"},
        {"MSG_TRACE_LOAD_RET", built(MsgBuild_TRACE_LOAD_RET_TYPE(PFLAG_PROC_RET)), Msg(4065, 8, FLAG_PROC_RET).bytes(),
         "MSG_TRACE_LOAD_RET_TYPE_ret|the context|main"},
        {"MSG_TRACE_LOCK", built(MsgBuild_TRACE_LOCK_TYPE(0)), Msg(4068, 8).bytes(), "MSG_TRACE_LOCK_TYPE_get|main"},
        {"MSG_TRACE_UNLOCK", built(MsgBuild_TRACE_UNLOCK_TYPE(0)), Msg(4069, 8).bytes(), "MSG_TRACE_UNLOCK_TYPE_get|main"},
        {"MSG_TRACE_ADD_REP_BREAK_RET", built(MsgBuild_TRACE_ADD_REP_BREAK_RET_TYPE(PFLAG_PROC_RET)), Msg(4073, 8, FLAG_PROC_RET).bytes(),
         "MSG_TRACE_ADD_REP_BREAK_RET_TYPE_ret|the context|main"},
        {"MSG_TRACE_VAR_TREE_ITEM", built(MsgBuild_TRACE_VAR_TREE_ITEM_TYPE(0, 1, 2, 3, -4, 4, "var", 31)),
         Msg(4100, 31).i32(8, 1).i32(12, 2).i32(16, 3).i32(20, -4).i32(24, 4).text(28, "var").u8(30, 31).bytes(),
         "MSG_TRACE_VAR_TREE_ITEM_TYPE_get|1|2|3|-4|4|var|31|main"},
        {"MSG_TRACE_VAR_TREE_ITEM_INFO", built(MsgBuild_TRACE_VAR_TREE_ITEM_INFO_TYPE(0, 1)),
         Msg(4105, 9).u8(8, 0xFF).bytes(), "MSG_TRACE_VAR_TREE_ITEM_INFO_TYPE_get|true|main"},
        {"MSG_TRACE_VAR_BP_EDIT_TEXT",
         [] {
             std::uint32_t n = 3;
             return built(MsgBuild_TRACE_VAR_BP_EDIT_TEXT_TYPE(0, &n, "a<b"));
         }(),
         Msg(4109, 10).text(8, "a<b").bytes(), "MSG_TRACE_VAR_BP_EDIT_TEXT_TYPE_get|a<b|main"},
        {"MSG_TRACE_VAR_BP_EDIT_SHOW", built(MsgBuild_TRACE_VAR_BP_EDIT_SHOW_TYPE(0, 2, 5, -6)),
         Msg(4112, 20).i32(8, 2).i32(12, 5).i32(16, -6).bytes(), "MSG_TRACE_VAR_BP_EDIT_SHOW_TYPE_get|2|5|-6|main"},
        {"MSG_TRACE_VAR_TREE_ITEM_INFO_DATA",
         [] {
             std::uint32_t n = 4;
             return built(MsgBuild_TRACE_VAR_TREE_ITEM_INFO_DATA_TYPE(0, &n, "info"));
         }(),
         Msg(4124, 10).text(8, "info").bytes(), "MSG_TRACE_VAR_TREE_ITEM_INFO_DATA_TYPE_get|info|main"},
        {"MSG_TRACE_FML_TREE_ITEM", built(MsgBuild_TRACE_FML_TREE_ITEM_TYPE(0, 11, 7, "fml", "parent", 255, 128, 1)),
         Msg(4201, 23).i32(8, 11).i32(12, 7).text(16, "fml").text(18, "parent").u8(20, 0xFF).u8(21, 0x80).u8(22, 1)
             .bytes(),
         "MSG_TRACE_FML_TREE_ITEM_TYPE_get|11|7|fml|parent|255|128|true|main"},
        {"MSG_TRACE_SOURCE_FILE_DATA",
         [] {
             std::uint32_t n = 5;
             return built(MsgBuild_TRACE_SOURCE_FILE_DATA_TYPE(0, 1, &n, "x = 1"));
         }(),
         Msg(4205, 14).i32(8, 1).text(12, "x = 1").bytes(), "MSG_TRACE_SOURCE_FILE_DATA_TYPE_get|1|x = 1|main"},
        {"MSG_TRACE_PROCEDURE_DATA",
         [] {
             std::uint32_t n = 3;
             return built(MsgBuild_TRACE_PROCEDURE_DATA_TYPE(0, 2, &n, "p()"));
         }(),
         Msg(4207, 14).i32(8, 2).text(12, "p()").bytes(), "MSG_TRACE_PROCEDURE_DATA_TYPE_get|2|p()|main"},
        {"MSG_TRACE_VAR_BP_EDIT_NEXT_RET", built(MsgBuild_TRACE_VAR_BP_EDIT_NEXT_RET_TYPE(PFLAG_PROC_RET, 1)),
         Msg(4114, 12, FLAG_PROC_RET).i32(8, 1).bytes(), "MSG_TRACE_VAR_BP_EDIT_NEXT_RET_TYPE_ret|the context|1|main"},
        {"MSG_TRACE_VAR_BP_EDIT_PREV_RET", built(MsgBuild_TRACE_VAR_BP_EDIT_PREV_RET_TYPE(PFLAG_PROC_RET, -2)),
         Msg(4115, 12, FLAG_PROC_RET).i32(8, -2).bytes(),
         "MSG_TRACE_VAR_BP_EDIT_PREV_RET_TYPE_ret|the context|-2|main"},
        {"MSG_TRACE_VAR_BP_EDIT_DEL_RET", built(MsgBuild_TRACE_VAR_BP_EDIT_DEL_RET_TYPE(PFLAG_PROC_RET, 3)),
         Msg(4116, 12, FLAG_PROC_RET).i32(8, 3).bytes(), "MSG_TRACE_VAR_BP_EDIT_DEL_RET_TYPE_ret|the context|3|main"},
        {"MSG_TRACE_VAR_BP_EDIT_SET_RET", built(MsgBuild_TRACE_VAR_BP_EDIT_SET_RET_TYPE(PFLAG_PROC_RET, 4)),
         Msg(4117, 12, FLAG_PROC_RET).i32(8, 4).bytes(), "MSG_TRACE_VAR_BP_EDIT_SET_RET_TYPE_ret|the context|4|main"},
        {"MSG_TRACE_VAR_ADD2WATCH_RET", built(MsgBuild_TRACE_VAR_ADD2WATCH_RET_TYPE(PFLAG_PROC_RET, "w")),
         Msg(4122, 10, FLAG_PROC_RET).text(8, "w").bytes(), "MSG_TRACE_VAR_ADD2WATCH_RET_TYPE_ret|the context|w|main"},
        {"MSG_TRACE_SAVE_DICT_RET",
         [] {
             const std::int8_t text[] = {0x41, 0, -23};
             return built(MsgBuild_TRACE_SAVE_DICT_RET_TYPE(PFLAG_PROC_RET, 3, text, 0, nullptr));
         }(),
         Msg(4123, 16, FLAG_PROC_RET).table(8, 3, {0x41, 0x00, 0xE9}).table(12, 0, {}).bytes(),
         "MSG_TRACE_SAVE_DICT_RET_TYPE_ret|the context|[65, 0, 233]|[]|main"},
        {"MSG_TRACE_FML_TREE_ADD_FILE_RET", built(MsgBuild_TRACE_FML_TREE_ADD_FILE_RET_TYPE(PFLAG_PROC_RET, -1)),
         Msg(4203, 9, FLAG_PROC_RET).u8(8, 0xFF).bytes(),
         "MSG_TRACE_FML_TREE_ADD_FILE_RET_TYPE_ret|the context|255|main"},
        {"MSG_TRACE_VAR_WND_INIT_RET", built(MsgBuild_TRACE_VAR_WND_INIT_RET_TYPE(PFLAG_PROC_RET)), Msg(4101, 8, FLAG_PROC_RET).bytes(),
         "MSG_TRACE_VAR_WND_INIT_RET_TYPE_ret|the context|main"},
        {"MSG_TRACE_VAR_TREE_GET_SUBITEMS_RET", built(MsgBuild_TRACE_VAR_TREE_GET_SUBITEMS_RET_TYPE(PFLAG_PROC_RET)), Msg(4102, 8, FLAG_PROC_RET).bytes(),
         "MSG_TRACE_VAR_TREE_GET_SUBITEMS_RET_TYPE_ret|the context|main"},
        {"MSG_TRACE_VAR_TREE_REFRESH", built(MsgBuild_TRACE_VAR_TREE_REFRESH_TYPE(0)), Msg(4103, 8).bytes(), "MSG_TRACE_VAR_TREE_REFRESH_TYPE_get|main"},
        {"MSG_TRACE_VAR_TREE_ITEM_UPDATE_RET", built(MsgBuild_TRACE_VAR_TREE_ITEM_UPDATE_RET_TYPE(PFLAG_PROC_RET)), Msg(4104, 8, FLAG_PROC_RET).bytes(),
         "MSG_TRACE_VAR_TREE_ITEM_UPDATE_RET_TYPE_ret|the context|main"},
        {"MSG_TRACE_VAR_TREE_SET_VAR_BP_RET", built(MsgBuild_TRACE_VAR_TREE_SET_VAR_BP_RET_TYPE(PFLAG_PROC_RET)), Msg(4106, 8, FLAG_PROC_RET).bytes(),
         "MSG_TRACE_VAR_TREE_SET_VAR_BP_RET_TYPE_ret|the context|main"},
        {"MSG_TRACE_VAR_TREE_DEL_VAR_BP_RET", built(MsgBuild_TRACE_VAR_TREE_DEL_VAR_BP_RET_TYPE(PFLAG_PROC_RET)), Msg(4107, 8, FLAG_PROC_RET).bytes(),
         "MSG_TRACE_VAR_TREE_DEL_VAR_BP_RET_TYPE_ret|the context|main"},
        {"MSG_TRACE_VAR_BP_EDIT_GET_TEXT_RET", built(MsgBuild_TRACE_VAR_BP_EDIT_GET_TEXT_RET_TYPE(PFLAG_PROC_RET)), Msg(4108, 8, FLAG_PROC_RET).bytes(),
         "MSG_TRACE_VAR_BP_EDIT_GET_TEXT_RET_TYPE_ret|the context|main"},
        {"MSG_TRACE_VAR_BP_EDIT_TEXT_RESET", built(MsgBuild_TRACE_VAR_BP_EDIT_TEXT_RESET_TYPE(0)), Msg(4110, 8).bytes(), "MSG_TRACE_VAR_BP_EDIT_TEXT_RESET_TYPE_get|main"},
        {"MSG_TRACE_VAR_BP_EDIT_TEXT_UPDATE", built(MsgBuild_TRACE_VAR_BP_EDIT_TEXT_UPDATE_TYPE(0)), Msg(4111, 8).bytes(), "MSG_TRACE_VAR_BP_EDIT_TEXT_UPDATE_TYPE_get|main"},
        {"MSG_TRACE_VAR_TREE_DEL_ONE_VAR_BP_RET", built(MsgBuild_TRACE_VAR_TREE_DEL_ONE_VAR_BP_RET_TYPE(PFLAG_PROC_RET)), Msg(4113, 8, FLAG_PROC_RET).bytes(),
         "MSG_TRACE_VAR_TREE_DEL_ONE_VAR_BP_RET_TYPE_ret|the context|main"},
        {"MSG_TRACE_VAR_TREE_DEL_ALL_VAR_BP_RET", built(MsgBuild_TRACE_VAR_TREE_DEL_ALL_VAR_BP_RET_TYPE(PFLAG_PROC_RET)), Msg(4118, 8, FLAG_PROC_RET).bytes(),
         "MSG_TRACE_VAR_TREE_DEL_ALL_VAR_BP_RET_TYPE_ret|the context|main"},
        {"MSG_TRACE_VAR_BP_TYPE_ALL_DEL_RET", built(MsgBuild_TRACE_VAR_BP_TYPE_ALL_DEL_RET_TYPE(PFLAG_PROC_RET)), Msg(4119, 8, FLAG_PROC_RET).bytes(),
         "MSG_TRACE_VAR_BP_TYPE_ALL_DEL_RET_TYPE_ret|the context|main"},
        {"MSG_TRACE_VAR_TREE_BP_ADD_RET", built(MsgBuild_TRACE_VAR_TREE_BP_ADD_RET_TYPE(PFLAG_PROC_RET)), Msg(4120, 8, FLAG_PROC_RET).bytes(),
         "MSG_TRACE_VAR_TREE_BP_ADD_RET_TYPE_ret|the context|main"},
        {"MSG_TRACE_VAR_TREE_BP_EDIT_RET", built(MsgBuild_TRACE_VAR_TREE_BP_EDIT_RET_TYPE(PFLAG_PROC_RET)), Msg(4121, 8, FLAG_PROC_RET).bytes(),
         "MSG_TRACE_VAR_TREE_BP_EDIT_RET_TYPE_ret|the context|main"},
        {"MSG_TRACE_FML_TREE_INIT_DLG_RET", built(MsgBuild_TRACE_FML_TREE_INIT_DLG_RET_TYPE(PFLAG_PROC_RET)), Msg(4200, 8, FLAG_PROC_RET).bytes(),
         "MSG_TRACE_FML_TREE_INIT_DLG_RET_TYPE_ret|the context|main"},
        {"MSG_TRACE_FML_TREE_GET_SUBITEMS_RET", built(MsgBuild_TRACE_FML_TREE_GET_SUBITEMS_RET_TYPE(PFLAG_PROC_RET)), Msg(4202, 8, FLAG_PROC_RET).bytes(),
         "MSG_TRACE_FML_TREE_GET_SUBITEMS_RET_TYPE_ret|the context|main"},
        {"MSG_TRACE_SOURCE_FILE_REQ_RET", built(MsgBuild_TRACE_SOURCE_FILE_REQ_RET_TYPE(PFLAG_PROC_RET)), Msg(4204, 8, FLAG_PROC_RET).bytes(),
         "MSG_TRACE_SOURCE_FILE_REQ_RET_TYPE_ret|the context|main"},
        {"MSG_TRACE_PROCEDURE_REQ_RET", built(MsgBuild_TRACE_PROCEDURE_REQ_RET_TYPE(PFLAG_PROC_RET)), Msg(4206, 8, FLAG_PROC_RET).bytes(),
         "MSG_TRACE_PROCEDURE_REQ_RET_TYPE_ret|the context|main"},
        {"MSG_CLOSE_SYSTEM_RET", built(MsgBuild_CLOSE_SYSTEM_RET_TYPE(PFLAG_PROC_RET)),
         Msg(3404, 8, FLAG_PROC_RET).bytes(), "MSG_CLOSE_SYSTEM_RET_TYPE_ret|the context|main"},
        {"MSG_ZORVA_EXCEPTION_RET", built(MsgBuild_ZORVA_EXCEPTION_RET_TYPE(PFLAG_PROC_RET)),
         Msg(3408, 8, FLAG_PROC_RET).bytes(), "MSG_ZORVA_EXCEPTION_RET_TYPE_ret|the context|main"},
    };
    jstring context = env->NewStringUTF("the context");
    std::set<std::uint16_t> covered;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.from_builder.empty());
        for (const Bytes* m : {&c.from_builder, &c.by_hand}) {
            Outcome o = run(*m, context);
            EXPECT_EQ(o.pending, "");
            EXPECT_EQ(o.log, std::vector<std::string>{c.recorded});
        }
        std::uint16_t number;
        std::memcpy(&number, c.by_hand.data(), 2);
        covered.insert(number);
    }
    // Every case of the description is among them.
    for (const DispatchCase& c : kDispatchCases)
        EXPECT_TRUE(covered.count(c.number)) << c.variant;
}

TEST_F(Dispatcher, EachConstantOutsideItsSetFailsWithItsNameAndTheFirstBadOneWins) {
    const char* names[12] = {"appLimits", "editorLimits",  "filtersLimits", "MaxCols",
                             "WrapModes", "actions",       "userNameLen",   "netError",
                             "defDefs",   "winFieldFlags", "colors",        "fileConst"};
    const std::int32_t bad[12] = {47, 9, 11, 61, 3, 58, 11, -9, 7, 5, 0, 120};
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(names[i]);
        std::int32_t v[12];
        std::memcpy(v, kConsts, sizeof v);
        v[i] = bad[i];
        Outcome o = run(consts_by_hand(v));
        EXPECT_EQ(o.pending, zorva(std::string(names[i]) + " bad value"));
        EXPECT_TRUE(o.log.empty());
    }
    std::int32_t two[12];
    std::memcpy(two, kConsts, sizeof two);
    two[1] = 9;  // editorLimits
    two[3] = 61; // MaxCols
    Outcome o = run(consts_by_hand(two));
    EXPECT_EQ(o.pending, zorva("editorLimits bad value"));
    EXPECT_TRUE(o.log.empty());
}

TEST_F(Dispatcher, NumbersWithoutACaseAndTheReplyMarking) {
    struct Case {
        Bytes m;
        std::string pending;
    };
    const Case cases[] = {
        {Msg(999, 8).bytes(), "MSG_UNKNOWN(999) - unknown message id"},
        {Msg(1101, 12).bytes(), "MSG_WINDOW_CLOSED(1101) - unknown message id"},
        {consts_by_hand(kConsts, FLAG_PROC_RET), "MSG_CONSTS_TYPE_ret required"},
        {Msg(1200, 8, FLAG_PROC_RET).bytes(), "MSG_ACK_TYPE_ret required"},
        {Msg(1201, 8, FLAG_PROC_RET).bytes(), "MSG_LOG_NEED_ACK_TYPE_ret required"},
        {Msg(1202, 8, FLAG_PROC_RET).bytes(), "MSG_EMPTY_TYPE_ret required"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pending);
        Outcome o = run(c.m);
        EXPECT_EQ(o.pending, zorva(c.pending));
        EXPECT_TRUE(o.log.empty());
    }
    // Other flags change nothing: the number alone decides the variant.
    Outcome o = run(Msg(1200, 8, FLAG_TOKEN | FLAG_IS_RET_TYPE).bytes());
    EXPECT_EQ(o.pending, "");
    EXPECT_EQ(o.log, std::vector<std::string>{"MSG_ACK_TYPE_get|main"});
}

TEST_F(Dispatcher, WindowsProgressIconsAndWindowStateAtTheEdgesOfTheirSets) {
    auto window = [](std::uint16_t win_par) {
        return Msg(1100, 30)
            .u16(14, win_par)
            .strings(18, {"a", "b"})
            .strings(22, {"c"})
            .text(26, "T")
            .bytes();
    };
    auto progress = [](std::int32_t flags, std::int32_t percent) {
        return Msg(1102, 51)
            .i32(8, flags)
            .i32(12, 9)
            .i32(16, percent)
            .strings(36, {})
            .strings(40, {})
            .text(44, "")
            .bytes();
    };
    auto state = [](std::uint16_t flags, std::uint8_t word_wrap) {
        return Msg(1451, 61, flags)
            .text(36, "")
            .text(38, "")
            .table(40, 0, {})
            .table(44, 0, {})
            .table(48, 1, le(std::int16_t{2}, std::int16_t{-3}))
            .u8(54, word_wrap)
            .u8(55, 255)
            .bytes();
    };
    auto summary = [](std::uint32_t attrib) {
        return Msg(1470, 29).i32(16, static_cast<std::int32_t>(attrib)).text(20, "").bytes();
    };
    struct Case {
        const char* what;
        Bytes m;
        std::string pending; // "" when the handler ran
        std::string recorded;
    };
    const Case cases[] = {
        {"WinPar 8", window(8), zorva("WinPar bad value"), ""},
        {"WinPar 7", window(7), "", "MSG_WINDOW_TYPE_get|0|0|7|0|[a, b]|[c]|T|0|false|main"},
        {"Percent 101", progress(0, 101), zorva("Percent bad value"), ""},
        {"Percent 100 with Flags 0x02000000", progress(0x02000000, 100), "",
         "MSG_DISPLAY_PROGRESS_TYPE_get|33554432|9|100|0|0|0|0|[]|[]||0|0|0|0|false|main"},
        {"Flags with a bit of 0xF9A00000", progress(0x00800000, 0), zorva("Flags bad value"), ""},
        {"an icon without bytes", Msg(1210, 36).table(32, 0, {}).bytes(), "",
         "MSG_GRP_WND_TAB_ICON_TYPE_get|0|0|0|0|0|0|[]|main"},
        {"Type 8", Msg(1211, 36).i32(16, 8).table(32, 0, {}).bytes(), zorva("Type bad value"), ""},
        {"the progress refresh without FLAG_PROC_RET", Msg(1115, 8).bytes(),
         zorva("MSG_PROGRESS_REFRESH_RET_TYPE_get required"), ""},
        {"WordWrap 255 and FramePanel 255", state(FLAG_PROC_RET, 255), "",
         "MSG_WIN_INI_DATA_READ2_RET_TYPE_ret|the context|0.0|0|0|0|0|0|||[]|[]|[]|[]|[2]|[-3]|"
         "false|false|-1|-1|false|false|false|false|false|main"},
        {"WordWrap 3", state(FLAG_PROC_RET, 3), zorva("WordWrap bad value"), ""},
        {"the window state without FLAG_PROC_RET", state(0, 0),
         zorva("MSG_WIN_INI_DATA_READ2_RET_TYPE_get required"), ""},
        {"Attrib 0x200", summary(0x200), "",
         "MSG_SET_SUMMARY_FIELD_VALUE_TYPE_get|0|0|512||0|0|main"},
        {"Attrib 0x100", summary(0x100), zorva("Attrib bad value"), ""},
        {"Option 0x20", Msg(1500, 13).text(8, "").text(10, "").u8(12, 0x20).bytes(),
         zorva("Option bad value"), ""},
    };
    jstring context = env->NewStringUTF("the context");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome o = run(c.m, context);
        EXPECT_EQ(o.pending, c.pending);
        EXPECT_EQ(o.log, c.recorded.empty() ? std::vector<std::string>{}
                                            : std::vector<std::string>{c.recorded});
    }
    env->DeleteLocalRef(context);
}

TEST_F(Dispatcher, WindowFieldAndSelectionValuesAtTheEdgesOfTheirSets) {
    const std::string sel_item = "MSG_FIELD_SEL_ITEM_TYPE_get|1|2|3|4|5|6|7|8|9|10|11|12|13|14|15|"
                                 "16|";
    const std::string sel_item_tail = "|true|-9|false|true|false|true|false|main";
    const std::string wnd_def = "MSG_SEL_WND_DEF_TYPE_get|101|102|103|104|105|106|107|108|109|110|"
                                "111|112|113|200|201|202|203|204|205|206|207|a|b|c|d|e|f|g|116|"
                                "true|false|true|";
    const std::string wnd_def_tail = "|true|false|true|false|true|false|main";
    struct Case {
        const char* what;
        Bytes m;
        std::string pending; // "" when the handler ran
        std::string recorded;
    };
    const Case cases[] = {
        {"Free 'X'", sel_wnd_def('X', 0, 0), zorva("Free bad value"), ""},
        {"CondSel 'X'", sel_wnd_def(0, 'X', 0), zorva("CondSel bad value"), ""},
        {"Copy 'X'", sel_wnd_def(0, 0, 'X'), zorva("Copy bad value"), ""},
        {"CondSel and Copy 0x90, Free 'T'", sel_wnd_def('T', 0x90, 0xFF), "",
         wnd_def + "84|-112|-1" + wnd_def_tail},
        {"Edge ' '", field_alignment(' ', 'N', 'B'), zorva("Edge bad value"), ""},
        {"OtherWin_nf 'F', OtherEdge 'C'", field_alignment('B', 'F', 'C'), "",
         "MSG_FIELD_ALIGMENT_TYPE_get|1|2|3|-3|70|66|83|70|67|82|main"},
        {"Flags 0x100", field_sel_item(0x100, 0, 20, 20, 'N'), zorva("Flags bad value"), ""},
        {"Flags 0x8000", field_sel_item(0x8000, 0, 20, 20, 'N'), zorva("Flags bad value"), ""},
        {"ChoiceType 5 and Type 31", field_sel_item(0, 5, 31, 20, 'N'), zorva("ChoiceType bad value"),
         ""},
        {"Type 34", field_sel_item(0, 0, 34, 20, 'N'), zorva("Type bad value"), ""},
        {"Type 37", field_sel_item(0, 0, 37, 20, 'N'), zorva("Type bad value"), ""},
        {"FinalType 31", field_sel_item(0, 0, 20, 31, 'N'), zorva("FinalType bad value"), ""},
        {"Free 'X' of a field", field_sel_item(0, 0, 20, 20, 'X'), zorva("Free bad value"), ""},
        {"Type 33 and FinalType 41", field_sel_item(0, 0, 33, 41, 'N'), "",
         sel_item + "0|65534|n|h|i|0|33|41|78" + sel_item_tail},
        {"no special field values", set_field_value(0, {}, 0), "",
         "MSG_SET_FIELD_VALUE_TYPE_get|1|0|3|4|5|6|7|x|[]|0|main"},
        {"Attrib with bit 19", set_field_value(0x80000, {1}, 0), zorva("Attrib bad value"), ""},
        {"Flags 8 of a field value", set_field_value(0, {1}, 8), zorva("Flags bad value"), ""},
        {"Flags 64 of an edit", edit_field(64, 0), zorva("Flags bad value"), ""},
        {"clipboardFormat 2", edit_field(0, 2), zorva("clipboardFormat bad value"), ""},
        {"Ret 2 ending a call", Msg(1397, 12, FLAG_PROC_RET).i32(8, 2).bytes(),
         zorva("Ret bad value"), ""},
        {"the part size reply without FLAG_PROC_RET", Msg(1397, 12).i32(8, 2).bytes(),
         zorva("MSG_SEL_PART_SIZE_EXT_RET_TYPE_get required"), ""},
        {"the part size reply without values, without FLAG_PROC_RET", Msg(1308, 8).bytes(),
         zorva("MSG_SEL_PART_SIZE_RET_TYPE_get required"), ""},
        {"a window number the terminal sends", Msg(1309, 19).bytes(),
         zorva("MSG_KEY_EVENT(1309) - unknown message id"), ""},
    };
    jstring context = env->NewStringUTF("the context");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome o = run(c.m, context);
        EXPECT_EQ(o.pending, c.pending);
        EXPECT_EQ(o.log, c.recorded.empty() ? std::vector<std::string>{}
                                            : std::vector<std::string>{c.recorded});
    }
    env->DeleteLocalRef(context);
}

TEST_F(Dispatcher, TabsGroupWindowsWindowStateAndButtonsAtTheEdgesOfTheirSets) {
    const std::string ini = "MSG_WIN_INI_DATA_READ_RET_TYPE_ret|the context|2.5|1|2|3|4|5|id|pth|"
                            "map|[1.5]|[4]|[7]|[2.5]|[-1]|[3]|true|false|";
    const std::string ini_tail = "|true|false|true|false|true|false|main";
    auto button = [](std::uint8_t key, std::uint16_t flags = FLAG_PROC_RET) {
        return Msg(1399, 9, flags).u8(8, key).bytes();
    };
    auto scroll = [](std::int32_t vkey) { return Msg(1366, 14).i32(8, vkey).bytes(); };
    auto icon = [](std::uint8_t flags) {
        return Msg(1355, 50).u8(36, flags).text(44, "").table(46, 0, {}).bytes();
    };
    struct Case {
        const char* what;
        Bytes m;
        std::string pending; // "" when the handler ran
        std::string recorded;
    };
    const Case cases[] = {
        {"TabsHid 3 at 5 and 7 at 9", hide_tabs(0, tabs_of({{5, 3}, {9, 7}})),
         zorva("TabsHid[5] bad value"), ""},
        {"TabsHid 3 at 127", hide_tabs(0, tabs_of({{127, 3}})), zorva("TabsHid[127] bad value"), ""},
        {"HideAll 0xFFFF", hide_tabs(0xFFFF, tabs_of({})), zorva("HideAll bad value"), ""},
        {"two split positions, 12 bytes apart",
         Msg(1334, 48).table(36, 2, le(std::int32_t{7}, 2.5, std::int32_t{8}, 3.5))
             .table(40, 0, {}).text(44, "").bytes(),
         "", "MSG_OPEN_GRP_WND_TYPE_get|0.0|0|0|0|0|0|[7, 8]|[2.5, 3.5]|[]|[]||0|false|main"},
        {"no sub-window positions", Msg(1357, 12).table(8, 0, {}).bytes(), "",
         "MSG_SUB_GRP_WND_POS_TYPE_get|[]|[]|[]|[]|[]|main"},
        {"Focus 2", Msg(1331, 13).u8(12, 2).bytes(), zorva("Focus bad value"), ""},
        {"Type 'g' of a group window item",
         Msg(1337, 48).text(32, "").text(34, "").text(36, "").u8(38, 'g').bytes(),
         zorva("Type bad value"), ""},
        {"Ret 3 ending a call", Msg(1341, 12, FLAG_PROC_RET).i32(8, 3).bytes(),
         zorva("Ret bad value"), ""},
        {"WordWrap 2 and FramePanel 0xFF", ini_data_read(FLAG_PROC_RET, 2, 0xFF), "",
         ini + "2|-1" + ini_tail},
        {"WordWrap 3", ini_data_read(FLAG_PROC_RET, 3, 0), zorva("WordWrap bad value"), ""},
        {"FramePanel 2", ini_data_read(FLAG_PROC_RET, 0, 2), zorva("FramePanel bad value"), ""},
        {"the ini data without FLAG_PROC_RET", ini_data_read(0, 0, 0),
         zorva("MSG_WIN_INI_DATA_READ_RET_TYPE_get required"), ""},
        {"VKey 38", scroll(38), "", "MSG_KEY_SCROLL_BACK_TYPE_get|38|false|false|main"},
        {"VKey 40", scroll(40), "", "MSG_KEY_SCROLL_BACK_TYPE_get|40|false|false|main"},
        {"VKey 39", scroll(39), zorva("VKey bad value"), ""},
        {"icon Flags 0", icon(0), "", "MSG_SET_ICON_FLD_DATA_TYPE_get|0|0|0|0|0|0|0|0|0||[]|main"},
        {"icon Flags 1", icon(1), zorva("Flags bad value"), ""},
        {"Action 5", Msg(1346, 28).i32(24, 5).bytes(), zorva("Action bad value"), ""},
        {"no level info", Msg(1352, 28).table(24, 0, {}).bytes(), "",
         "MSG_SET_TREE_DATA_TYPE_get|0|0|0|0|[]|main"},
        {"Key 116", win_button_def(0, 0, 116, 0, 1, 1), zorva("Key bad value"), ""},
        {"Action 'A'", win_button_def(0, 0, 0, 'A', 1, 1), zorva("Action bad value"), ""},
        {"Alignment 0", win_button_def(0, 0, 0, 0, 0, 1), zorva("Alignment bad value"), ""},
        {"Placement 3", win_button_def(0, 0, 0, 0, 1, 3), zorva("Placement bad value"), ""},
        {"Flags 4", win_button_def(4, 0, 0, 0, 1, 1), zorva("Flags bad value"), ""},
        {"State 16", win_button_def(0, 16, 0, 0, 1, 1), zorva("State bad value"), ""},
        {"Key 'x' ending a call", button('x'), zorva("Key bad value"), ""},
        {"Key 0", button(0), "", "MSG_BUTTON_ACTION_RET_TYPE_ret|the context|0|main"},
        {"Key '2'", button('2'), "", "MSG_BUTTON_ACTION_RET_TYPE_ret|the context|50|main"},
        {"the button reply without FLAG_PROC_RET", button('X', 0),
         zorva("MSG_BUTTON_ACTION_RET_TYPE_get required"), ""},
        {"option State 4", button_opt_set(0, 4), zorva("State bad value"), ""},
        {"option Kind 5", button_opt_set(5, 0), zorva("Kind bad value"), ""},
        {"bitmap Type 8", Msg(1406, 45).i32(24, 8).table(40, 2, {1, 2}).bytes(),
         zorva("Type bad value"), ""},
        {"a tab change the terminal sends", Msg(1329, 17).bytes(),
         zorva("MSG_TAB_SEL_CHANGE(1329) - unknown message id"), ""},
        {"a field button action the terminal sends", Msg(1404, 25).bytes(),
         zorva("MSG_FLDBUTTON_ACTION(1404) - unknown message id"), ""},
    };
    jstring context = env->NewStringUTF("the context");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome o = run(c.m, context);
        EXPECT_EQ(o.pending, c.pending);
        EXPECT_EQ(o.log, c.recorded.empty() ? std::vector<std::string>{}
                                            : std::vector<std::string>{c.recorded});
    }
    env->DeleteLocalRef(context);
}

TEST_F(Dispatcher, ReportsAndPrintersAtTheEdgesOfTheirSets) {
    PrinterDesc seven;
    seven.font_mark[0] = 7;
    Bytes bad_landscape = printer_desc_by_hand(PrinterDesc(), false);
    bad_landscape[1010] = 2;
    Bytes bad_graphic = printer_desc_by_hand(PrinterDesc(), false);
    bad_graphic[1012] = 0xFF;
    bad_graphic[1013] = 0xFF;
    Bytes both_bad = bad_graphic;
    both_bad[1010] = 2;
    Bytes text_landscape = printer_desc_by_hand(PrinterDesc(), true);
    text_landscape[1000] = 2;
    Bytes text_graphic = printer_desc_by_hand(PrinterDesc(), true);
    text_graphic[1002] = 2;
    // Two font titles that cannot be converted: their offsets point outside the message.
    Bytes titles = printer_desc_by_hand(PrinterDesc(), false);
    for (std::size_t k : {3, 7}) {
        titles[924 + 2 * k] = 0xF0;
        titles[925 + 2 * k] = 0xFF;
    }
    struct Case {
        const char* what;
        Bytes m;
        std::string pending; // "" when the handler ran
        std::string recorded;
    };
    const Case cases[] = {
        {"landscape 2", bad_landscape, zorva("landscape bad value"), ""},
        {"graphic -1", bad_graphic, zorva("graphic bad value"), ""},
        {"landscape and graphic bad", both_bad, zorva("landscape bad value"), ""},
        {"font titles 3 and 7 unconvertible", titles, zorva("conversion error"), ""},
        {"a text printer's landscape at 1000", text_landscape, zorva("landscape bad value"), ""},
        {"a text printer's graphic at 1002", text_graphic, zorva("graphic bad value"), ""},
        {"a 7 at 1010 of a text printer", printer_desc_by_hand(seven, true), "",
         printer_desc_recorded(seven, true)},
        {"Graphic 2", init_prt(2, 0), zorva("Graphic bad value"), ""},
        {"ExpType 6", init_prt(0, 6), zorva("ExpType bad value"), ""},
        {"Graphic and ExpType bad", init_prt(2, 6), zorva("Graphic bad value"), ""},
        {"a copy's Graphic 2", Msg(1607, 40, FLAG_PROC_RET).text(8, "").u8(36, 2).bytes(),
         zorva("Graphic bad value"), ""},
        {"ExpType 6 of a printer call",
         Msg(1611, 33).text(12, "").text(14, "").text(16, "").text(18, "").text(20, "").u8(32, 6)
             .bytes(),
         zorva("ExpType bad value"), ""},
        {"the printer name reply without FLAG_PROC_RET", Msg(1620, 8).bytes(),
         zorva("MSG_CALL_SETCURRENTPRTNAME_RET_TYPE_get required"), ""},
        {"an empty sequence", Msg(1603, 16).i32(8, 1).table(12, 0, {}).bytes(), "",
         "MSG_PRT_DESC_SEQ_TYPE_get|1|[]|main"},
        {"an empty text sequence", Msg(1624, 16).table(12, 0, {}).bytes(), "",
         "MSG_TXTPRT_DESC_SEQ_TYPE_get|0|[]|main"},
    };
    jstring context = env->NewStringUTF("the context");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome o = run(c.m, context);
        EXPECT_EQ(o.pending, c.pending);
        EXPECT_EQ(o.log, c.recorded.empty() ? std::vector<std::string>{}
                                            : std::vector<std::string>{c.recorded});
    }
    env->DeleteLocalRef(context);
}

TEST_F(Dispatcher, ReportContentPagesAndSearchAtTheEdgesOfTheirSets) {
    auto color = [](std::uint32_t type) { return Msg(1632, 20).i32(16, static_cast<std::int32_t>(type)).bytes(); };
    auto color_ok = [](int type) { return "MSG_REP_DATA_COLOR_CHR_TYPE_get|0|0|" + std::to_string(type) + "|main"; };
    auto exfont = [](std::uint32_t type) {
        return Msg(1631, 27).i32(16, static_cast<std::int32_t>(type)).text(24, "F").u8(26, 0xFF).bytes();
    };
    auto header_cell = [](std::int32_t on, std::int32_t colspan, std::int32_t align) {
        return Msg(1661, 20).i32(8, on).i32(12, colspan).i32(16, align).bytes();
    };
    // A text offset past the message's end: the text cannot be made.
    Bytes exfont_bad_both = exfont(0xFFFFFFFF);
    exfont_bad_both[24] = 0xF0;
    Bytes grtext_bad_both = Msg(1658, 52).i32(40, 6).u16(48, 0x100).u16(50, 5).bytes();
    struct Case {
        const char* what;
        Bytes m;
        std::string pending; // "" when the handler ran
        std::string recorded;
    };
    const Case cases[] = {
        {"colour Type 0xB7", color(0xB7), "", color_ok(0xB7)},
        {"colour Type 0", color(0), "", color_ok(0)},
        {"colour Type 0x08", color(0x08), zorva("Type bad value"), ""},
        {"colour Type 0x40", color(0x40), zorva("Type bad value"), ""},
        {"extended font Type 255, its last byte signed", exfont(255), "",
         "MSG_REP_DATA_EXFONT_CHR_TYPE_get|0.0|255|0|F|-1|main"},
        {"extended font Type -1", exfont(0xFFFFFFFF), zorva("Type bad value"), ""},
        {"extended font Type -1 before a text that cannot be made", exfont_bad_both, zorva("Type bad value"), ""},
        {"graphic text align 6 before a table past the end", grtext_bad_both, zorva("align bad value"), ""},
        {"graphic text align 5", Msg(1658, 52).i32(40, 5).table(48, 0, {}).bytes(), "",
         "MSG_REP_DATA_GRTEXT_CHR_TYPE_get|0.0|0.0|0.0|0.0|5|0|[]|main"},
        {"header cell colspan 256", header_cell(1, 256, 0), "", "MSG_REP_DATA_TABLE_HDR_CHR_TYPE_get|1|256|0|main"},
        {"header cell colspan 257", header_cell(1, 257, 0), zorva("colspan bad value"), ""},
        {"header cell align 3", header_cell(0, 0, 3), zorva("align bad value"), ""},
        {"header cell on 2, colspan -1, align 3", header_cell(2, -1, 3), zorva("on bad value"), ""},
        {"cell colspan -1", Msg(1662, 20).i32(12, -1).bytes(), zorva("colspan bad value"), ""},
        {"column width 256 and wrap 2", Msg(1665, 16).i32(8, 256).i32(12, 2).bytes(), zorva("width bad value"), ""},
        {"column wrap -2", Msg(1665, 16).i32(12, -2).bytes(), zorva("wrap bad value"), ""},
        {"table on 2", Msg(1660, 12).i32(8, 2).bytes(), zorva("on bad value"), ""},
        {"row join -1", Msg(1663, 12).i32(8, -1).bytes(), zorva("join bad value"), ""},
        {"break on 2", Msg(1664, 12).i32(8, 2).bytes(), zorva("on bad value"), ""},
        {"centre-justify Type 2", Msg(1634, 12).i32(8, 2).bytes(), zorva("Type bad value"), ""},
        {"bitmap Type 128", Msg(1633, 60).i32(44, 128).bytes(), zorva("Type bad value"), ""},
        {"image Type 128", Msg(1635, 60).i32(44, 128).bytes(), zorva("Type bad value"), ""},
        {"graphic font attr 8", Msg(1657, 46).i32(36, 8).text(44, "").bytes(), zorva("attr bad value"), ""},
        {"barcode Type 0", Msg(1666, 40).bytes(), zorva("Type bad value"), ""},
        {"graphic barcode, no check", Msg(1667, 56).i32(48, -1).i32(52, -1).bytes(), "",
         "MSG_REP_DATA_GRBARCODE_CHR_TYPE_get|0.0|0.0|0.0|0.0|0.0|-1|-1|main"},
        {"a text run of no characters", Msg(1647, 17).table(12, 0, {}).bytes(), "",
         "MSG_REP_DATA_TEXT_TYPE_get|0|[]|false|main"},
        {"raw bitmap data of no bytes", Msg(1652, 12).table(8, 0, {}).bytes(), "", "MSG_RAW_BITMAP_DATA_TYPE_get|[]|main"},
        {"a page reply without FLAG_PROC_RET", Msg(1628, 9).u8(8, 1).bytes(),
         zorva("MSG_CALL_READ_PAGE_RET_TYPE_get required"), ""},
        {"a page count marked as a reply", Msg(1649, 12, FLAG_PROC_RET).i32(8, 3).bytes(),
         zorva("MSG_PAGES_CNT_TYPE_ret required"), ""},
    };
    jstring context = env->NewStringUTF("the context");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome o = run(c.m, context);
        EXPECT_EQ(o.pending, c.pending);
        EXPECT_EQ(o.log, c.recorded.empty() ? std::vector<std::string>{}
                                            : std::vector<std::string>{c.recorded});
    }
    env->DeleteLocalRef(context);
}

TEST_F(Dispatcher, AdministratorWindowStateAndSystemValuesAtTheEdgesOfTheirSets) {
    auto zombie = [](std::int32_t type) { return Msg(3401, 20).i32(16, type).bytes(); };
    auto header = [](std::int32_t type, std::uint16_t title_at = 0) {
        return Msg(3402, 21).text(12, "").u16(12, title_at).i32(16, type).bytes();
    };
    Bytes fifth = [] {
        Msg m(3410, 34);
        for (int i = 0; i < 13; ++i)
            m.text(8 + 2 * i, "");
        return m.u16(16, 0xFFF0).bytes(); // the fifth text outside the message
    }();
    struct Case {
        const char* what;
        Bytes m;
        std::string pending; // "" when the handler ran
        std::string recorded;
    };
    std::vector<Case> cases = {
        {"WType 116", header('t'), "", "MSG_HDR_SET_TYPE_get|0||116|false|main"},
        {"WType 117", header(117), zorva("WType bad value"), ""},
        {"an unconvertible title and a bad WType", header('a', 0xFFF0), zorva("conversion error"), ""},
        {"thirteen empty texts", [] {
             Msg m(3410, 34);
             for (int i = 0; i < 13; ++i)
                 m.text(8 + 2 * i, "");
             return m.bytes();
         }(), "", "MSG_SEND_ERROR_INFO_TYPE_get" + std::string(13, '|') + "|main"},
        {"the fifth text unconvertible", fifth, zorva("conversion error"), ""},
        {"the exception reply without FLAG_PROC_RET", Msg(3408, 8).bytes(),
         zorva("MSG_ZORVA_EXCEPTION_RET_TYPE_get required"), ""},
        {"the melody with FLAG_PROC_RET", Msg(3407, 8, FLAG_PROC_RET).bytes(),
         zorva("MSG_PLAY_MELODY_TYPE_ret required"), ""},
        {"an evaluation of the host", Msg(3100, 8).bytes(),
         zorva("MSG_EVALUATE(3100) - unknown message id"), ""},
    };
    for (std::int32_t ok : {99, 100, 101, 103, 109, 114, 115, 116})
        cases.push_back({"an accepted kind", zombie(ok), "",
                         "MSG_CLOSE_ZOMBIE_WND_TYPE_get|0|false|false|" + std::to_string(ok) + "|main"});
    for (std::int32_t bad : {97, 102, 122, 0, 104, 108, 110, 113, 117})
        cases.push_back({"a refused kind", zombie(bad), zorva("Type bad value"), ""});
    jstring context = env->NewStringUTF("the context");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome o = run(c.m, context);
        EXPECT_EQ(o.pending, c.pending);
        EXPECT_EQ(o.log, c.recorded.empty() ? std::vector<std::string>{}
                                            : std::vector<std::string>{c.recorded});
    }
    env->DeleteLocalRef(context);
}

TEST_F(Dispatcher, MenuEnvironmentAndTerminalFileValuesAtTheEdgesOfTheirSets) {
    auto tooltip = [](std::uint8_t action) { return Msg(3814, 11).text(8, "").u8(10, action).bytes(); };
    auto menu = [](std::int32_t type) { return Msg(3801, 14).i32(8, type).text(12, "").bytes(); };
    auto seek = [](std::int32_t whence) {
        return Msg(3831, 24).i64(8, -(std::int64_t{1} << 50)).i32(20, whence).bytes();
    };
    auto unpack = [](std::int32_t flags) {
        return Msg(3811, 20).i32(8, flags).text(12, "").text(14, "").text(16, "").text(18, "").bytes();
    };
    struct Case {
        const char* what;
        Bytes m;
        std::string pending; // "" when the handler ran
        std::string recorded;
    };
    const Case cases[] = {
        {"Action 0xFF", tooltip(0xFF), "", "MSG_SETUP_F3_TOOLTIP_TYPE_get||-1|main"},
        {"Action '3'", tooltip('3'), "", "MSG_SETUP_F3_TOOLTIP_TYPE_get||51|main"},
        {"Action 1", tooltip(1), zorva("Action bad value"), ""},
        {"Type 2", menu(2), zorva("Type bad value"), ""},
        {"Type -1", menu(-1), zorva("Type bad value"), ""},
        {"Flags 4 of the driver lookup", Msg(3846, 12).i32(8, 4).bytes(), zorva("Flags bad value"), ""},
        {"Result 2 ending a call", Msg(3836, 12, FLAG_PROC_RET).i32(8, 2).bytes(),
         zorva("Result bad value"), ""},
        {"an empty text", Msg(3835, 10).text(8, "").bytes(), "", "MSG_WIRELINK_FERASE_TYPE_get||main"},
        {"no bytes to write", Msg(3828, 16).table(12, 0, {}).bytes(), "",
         "MSG_WIRELINK_FWRITE_DATA_TYPE_get|0|[]|main"},
        {"whence 3", seek(3), zorva("whence bad value"), ""},
        {"whence -1", seek(-1), zorva("whence bad value"), ""},
        {"whence 2", seek(2), "", "MSG_WIRELINK_FSEEK_TYPE_get|-1125899906842624|0|2|main"},
        {"RetVal 1 ending a call", Msg(3808, 12, FLAG_PROC_RET).i32(8, 1).bytes(),
         zorva("RetVal bad value"), ""},
        {"RetVal 0", Msg(3808, 12, FLAG_PROC_RET).bytes(), "",
         "MSG_SAVE_ON_LOG_ACK_RET_TYPE_ret|the context|0|main"},
        {"unpack Flags 0x02", unpack(2), zorva("Flags bad value"), ""},
        {"unpack Flags 0x10", unpack(0x10), "", "MSG_NET_UNPACK_TYPE_get|16|||||main"},
        {"copy Flags 8", Msg(3807, 16).i32(8, 8).text(12, "").text(14, "").bytes(),
         zorva("Flags bad value"), ""},
        {"a read's data the terminal sends", Msg(3826, 16).bytes(),
         zorva("MSG_WIRELINK_FREAD_DATA(3826) - unknown message id"), ""},
    };
    jstring context = env->NewStringUTF("the context");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome o = run(c.m, context);
        EXPECT_EQ(o.pending, c.pending);
        EXPECT_EQ(o.log, c.recorded.empty() ? std::vector<std::string>{}
                                            : std::vector<std::string>{c.recorded});
    }
    env->DeleteLocalRef(context);
}

TEST_F(Dispatcher, InternetRequestsAtTheirEdges) {
    Outcome o = run(Msg(3927, 16).i32(8, 0).table(12, 0, {}).bytes());
    EXPECT_EQ(o.pending, "");
    EXPECT_EQ(o.log, std::vector<std::string>{"MSG_INET_DATA_DATA_TYPE_get|0|[]|main"});
    // A setting's text cut short of its NUL by the message's end.
    Bytes cut = Msg(3913, 14).i32(8, 9).text(12, "secret").bytes();
    cut.pop_back();
    cut[2] = static_cast<std::uint8_t>(cut.size());
    o = run(cut);
    EXPECT_EQ(o.pending, zorva("conversion error"));
    EXPECT_TRUE(o.log.empty());
    o = run(Msg(3929, 8).bytes());
    EXPECT_EQ(o.pending, zorva("MSG_INET_ERROR_RET_TYPE_get required"));
}

TEST_F(Dispatcher, RemoteLibrariesCardsBlobsAndAutoreportsAtTheEdgesOfTheirSets) {
    auto call = [](std::int32_t ret_type) { return Msg(3603, 24).i32(16, ret_type).bytes(); };
    auto copy_ret = [](std::int32_t code) {
        return Msg(6000, 22, FLAG_PROC_RET).i64(8, std::int64_t{1} << 40).i32(16, code).bytes();
    };
    auto prop = [](std::uint16_t number, std::int32_t property) {
        Msg m(number, number == 7499 ? 26 : number == 7500 ? 24 : 28);
        m.i32(20, property);
        if (number == 7499)
            m.text(24, "");
        return m.bytes();
    };
    struct Case {
        const char* what;
        Bytes m;
        std::string pending; // "" when the handler ran
        std::string recorded;
    };
    const Case cases[] = {
        {"ParamsDesc {1, 0, 4}", proc_addr(0, {1, 0, 4}), zorva("ParamsDesc_Type[2] bad value"), ""},
        {"ResultType 4 and a bad ParamsDesc", proc_addr(4, {0}), zorva("ResultType bad value"), ""},
        {"an empty ParamsDesc", proc_addr(7, {}), "",
         "MSG_DLL_GETREMOTEPROCADDR_TYPE_get|9|7|[]|proc|main"},
        {"RetType 4", call(4), zorva("RetType bad value"), ""},
        {"RetType 6", call(6), zorva("RetType bad value"), ""},
        {"RetType -1", call(-1), zorva("RetType bad value"), ""},
        {"Month 13", verify_certificate(13, 1, 0), zorva("Month bad value"), ""},
        {"Second 60", verify_certificate(1, 1, 60), zorva("Second bad value"), ""},
        {"Day 0", verify_certificate(1, 0, 0), zorva("Day bad value"), ""},
        {"Kind 2", Msg(5012, 21).table(16, 0, {}).u8(20, 2).bytes(), zorva("Kind bad value"), ""},
        {"the files reply without FLAG_PROC_RET", Msg(4905, 12).bytes(),
         zorva("MSG_CR_GET_MAX_FILES_RET_TYPE_get required"), ""},
        {"no chunk bytes", Msg(6008, 24).table(20, 0, {}).bytes(), "",
         "MSG_BLOB_CHUNK_DATA_TYPE_get|0|0|0|[]|main"},
        {"ErrorCode 8", copy_ret(8), zorva("ErrorCode bad value"), ""},
        {"ErrorCode -1", copy_ret(-1), zorva("ErrorCode bad value"), ""},
        {"a copy reply above 2^32", copy_ret(0), "",
         "MSG_BLOB_COPY_REQ_RET_TYPE_ret|the context|1099511627776|0|false|0|main"},
        {"AutorepOutForm 0x40", common_params(0x40, 0),
         zorva("AutorepCommonParams_AutorepOutForm bad value"), ""},
        {"AutorepFontStyle 'b'", common_params(0, 'b'),
         zorva("AutorepCommonParams_AutorepFontStyle bad value"), ""},
        {"AutorepOutForm 0x40 and an unconvertible title",
         [] {
             Bytes m = common_params(0x40, 'b');
             m[26] = 0xF0;
             m[27] = 0xFF;
             return m;
         }(),
         zorva("AutorepCommonParams_AutorepOutForm bad value"), ""},
        {"an unconvertible title before AutorepFontStyle",
         [] {
             Bytes m = common_params(0, 'b');
             m[26] = 0xF0;
             m[27] = 0xFF;
             return m;
         }(),
         zorva("conversion error"), ""},
        {"a field Type 0", Msg(7003, 38).text(28, "").u8(36, 0).bytes(), zorva("Type bad value"), ""},
        {"an added field's Type before AutoSum",
         Msg(7004, 37).text(30, "").text(32, "").u8(34, 0).u8(35, 2).bytes(), zorva("Type bad value"),
         ""},
        {"AutoSum 2", Msg(7004, 37).text(30, "").text(32, "").u8(34, 20).u8(35, 2).bytes(),
         zorva("AutoSum bad value"), ""},
        {"Property 5 of a boolean", prop(7498, 5), zorva("Property bad value"), ""},
        {"Property 5 of a string", prop(7499, 5), zorva("Property bad value"), ""},
        {"Property 5 of a label color", prop(7500, 5), "",
         "MSG_FLD_PROP_LABEL_COLOR_TYPE_get|0|0|0|5|main"},
        {"the popup reply with FLAG_PROC_RET", Msg(7002, 16, FLAG_PROC_RET).bytes(),
         zorva("MSG_AUTOREP_LIST_POPUP_RET_TYPE_ret required"), ""},
        {"the formula test reply without FLAG_PROC_RET",
         Msg(10000, 20).text(16, "").text(18, "").bytes(),
         zorva("MSG_AT_TEST_FML_RET_TYPE_get required"), ""},
        {"a format reply the terminal sends", Msg(5003, 11).bytes(),
         zorva("MSG_FORMSYS_DATA(5003) - unknown message id"), ""},
    };
    jstring context = env->NewStringUTF("the context");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome o = run(c.m, context);
        EXPECT_EQ(o.pending, c.pending);
        EXPECT_EQ(o.log, c.recorded.empty() ? std::vector<std::string>{}
                                            : std::vector<std::string>{c.recorded});
    }
    env->DeleteLocalRef(context);
}

TEST_F(Dispatcher, DesktopAndFieldControlValuesAtTheEdgesOfTheirSets) {
    auto item = [](std::uint8_t type) {
        return Msg(1298, 31).text(22, "id").text(24, "d").text(26, "c").text(28, "f").u8(30, type).bytes();
    };
    auto wnd = [](std::int32_t type) {
        return Msg(1299, 53).text(40, "").text(42, "").text(44, "").text(46, "").i32(48, type).bytes();
    };
    struct Case {
        const char* what;
        Bytes m;
        std::string pending; // "" when the handler ran
        std::string recorded;
    };
    const Case cases[] = {
        {"Type 33", item(33), zorva("Type bad value"), ""},
        {"Type 35", item(35), zorva("Type bad value"), ""},
        {"a window Type 'f'", wnd('f'), zorva("Type bad value"), ""},
        {"a window Type 't'", wnd('t'), "",
         "MSG_CTRL_WND_DEF_TYPE_get|0|0|0|0|0|0|0|0|||||116|false|main"},
        {"ADD_ROW with FLAG_PROC_RET", Msg(1265, 8, FLAG_PROC_RET).bytes(),
         zorva("MSG_CTRL_TABLE_ADD_ROW_TYPE_ret required"), ""},
        {"PARAM_STR with FLAG_PROC_RET", Msg(1292, 8, FLAG_PROC_RET).bytes(),
         zorva("MSG_CTRL_EXE_PARAM_STR_TYPE_ret required"), ""},
        {"the action data with FLAG_PROC_RET", Msg(1294, 14, FLAG_PROC_RET).text(12, "").bytes(),
         zorva("MSG_CTRL_ACTION_DATA_RET_TYPE_ret required"), ""},
        {"the action reply without FLAG_PROC_RET", Msg(1295, 9).bytes(),
         zorva("MSG_CTRL_ACTION_RET_TYPE_get required"), ""},
        {"a desktop table the terminal creates", Msg(1288, 8).bytes(),
         zorva("MSG_CTRL_ZB_TABLE_CREATE(1288) - unknown message id"), ""},
    };
    jstring context = env->NewStringUTF("the context");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome o = run(c.m, context);
        EXPECT_EQ(o.pending, c.pending);
        EXPECT_EQ(o.log, c.recorded.empty() ? std::vector<std::string>{}
                                            : std::vector<std::string>{c.recorded});
    }
    env->DeleteLocalRef(context);
}

TEST_F(Dispatcher, LoginDocumentsMenusAndClipboardAtTheEdgesOfTheirSets) {
    auto login = [](std::uint8_t smart_card) {
        return Msg(2000, 24).text(12, "user").text(14, "title").u8(16, smart_card).bytes();
    };
    auto doc = [](const Bytes& types, std::uint16_t numbers) {
        return Msg(2100, 45)
            .text(12, "")
            .text(14, "")
            .text(16, "p")
            .table(18, static_cast<std::uint16_t>(types.size()), types)
            .table(22, 0, {})
            .table(26, 0, {})
            .table(30, numbers, Bytes(8u * numbers, 0))
            .bytes();
    };
    auto define_menu = [](std::int32_t type) { return Msg(2500, 17).i32(12, type).bytes(); };
    auto menu_item = [](std::int32_t icon_format, std::uint8_t state) {
        Msg m(2501, 53);
        for (std::size_t at = 34; at <= 44; at += 2)
            m.text(at, "");
        return m.i32(24, icon_format).u8(48, state).bytes();
    };
    auto icon = [](std::int32_t type, std::int32_t width, std::int32_t height) {
        return Msg(2505, 42).i32(20, type).i32(24, width).i32(28, height).table(38, 2, {1, 2}).bytes();
    };
    auto section = [](std::int32_t scroller) { return Msg(2605, 27).i32(16, scroller).bytes(); };
    const std::string doc_empty = "MSG_EXECDOC_TYPE_get|0|||p|";
    const std::string doc_tail = "|[]|[]|[]|0|0|0|false|false|false|main";
    struct Case {
        const char* what;
        Bytes m;
        std::string pending; // "" when the handler ran
        std::string recorded;
    };
    const Case cases[] = {
        {"EnableSmartCard 3", login(3), zorva("EnableSmartCard bad value"), ""},
        {"EnableSmartCard 0", login(0), "",
         "MSG_GET_USERANDPASSWORD_TYPE_get|0|user|title|0|false|false|false|false|false|false|main"},
        {"document Type 0x01 0xFF 0x05, no numbers", doc({0x01, 0xFF, 0x05}, 0), "",
         doc_empty + "[1, -1, 5]" + doc_tail},
        {"reply of a lone mouse click ending a call", Msg(1900, 8, FLAG_PROC_RET).bytes(),
         zorva("MSG_MOUSE_LBUTTONDOWN_RET_TYPE_ret required"), ""},
        {"reply of a mouse click call without the marking", Msg(1901, 8).bytes(),
         zorva("MSG_CALL_MOUSE_LBUTTONDOWN_CALL_RET_TYPE_get required"), ""},
        {"MenuType 99", define_menu(99), zorva("MenuType bad value"), ""},
        {"MenuType 98", define_menu(98), "", "MSG_DEFINE_MENU_TYPE_get|0|98|false|main"},
        {"MenuType 120", define_menu(120), "", "MSG_DEFINE_MENU_TYPE_get|0|120|false|main"},
        {"displayed MenuId -1", Msg(2502, 12).i32(8, -1).bytes(), "", "MSG_DISPLAY_MENU_TYPE_get|-1|main"},
        {"displayed MenuId 16777216", Msg(2502, 12).i32(8, 16777216).bytes(), zorva("MenuId bad value"), ""},
        {"menu event MenuId -1", Msg(2506, 12).i32(8, -1).bytes(), zorva("MenuId bad value"), ""},
        {"menu event MenuId 16777216", Msg(2506, 12).i32(8, 16777216).bytes(), zorva("MenuId bad value"), ""},
        {"menu item State 0xFF", menu_item(0, 0xFF), zorva("State bad value"), ""},
        {"menu item State 4", menu_item(0, 4), zorva("State bad value"), ""},
        {"menu item IconFormat 4 before State 4", menu_item(4, 4), zorva("IconFormat bad value"), ""},
        {"icon 16 by 32", icon(0, 16, 32), zorva("Height bad value"), ""},
        {"icon 20 wide", icon(0, 20, 16), zorva("Width bad value"), ""},
        {"icon Type 8", icon(8, 16, 16), zorva("Type bad value"), ""},
        {"icon 16 by 16", icon(0, 16, 16), "", "MSG_DEFINE_MENU_ICON_TYPE_get|0|0|0|0|16|16|0|false|[1, 2]|main"},
        {"ScrollerType 'B'", section('B'), "",
         "MSG_INI_WINDOW_SECTION_KEYS_READ_TYPE_get|0|0|66|0|false|false|false|false|false|false|main"},
        {"ScrollerType 'b'", section('b'), zorva("ScrollerType bad value"), ""},
        {"no clipboard bytes", Msg(2701, 22).table(18, 0, {}).bytes(), "",
         "MSG_CLIPBOARD_DATA_TYPE_get|0|0|false|[]|main"},
        {"a menu event the terminal sends", Msg(2503, 12).bytes(),
         zorva("MSG_MENU_EVENT(2503) - unknown message id"), ""},
    };
    jstring context = env->NewStringUTF("the context");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome o = run(c.m, context);
        EXPECT_EQ(o.pending, c.pending);
        EXPECT_EQ(o.log, c.recorded.empty() ? std::vector<std::string>{}
                                            : std::vector<std::string>{c.recorded});
    }
    env->DeleteLocalRef(context);
}

TEST_F(Dispatcher, GridsMemosAndTemporaryIndexesAtTheEdgesOfTheirSets) {
    auto to_add = [](std::uint8_t type) {
        return Msg(2975, 26).text(20, "").text(22, "").u8(25, type).bytes();
    };
    // An added condition: Type, CompareOperator, ValueCond, PatternOperator, case, Logic.
    auto added = [](std::uint8_t type, std::uint8_t compare, std::uint8_t value_cond, std::uint8_t pattern,
                    std::uint8_t sensitive, std::uint8_t logic) {
        return Msg(2976, 35)
            .text(20, "")
            .text(22, "")
            .text(24, "")
            .text(26, "")
            .u8(28, type)
            .u8(30, compare)
            .u8(31, value_cond)
            .u8(32, pattern)
            .u8(33, sensitive)
            .u8(34, logic)
            .bytes();
    };
    auto added_ok = [](int pattern) {
        return "MSG_COND_ADDED_FIELD_DATA_TYPE_get|0|0|0|||||0|false|0|0|" + std::to_string(pattern) + "|0|0|main";
    };
    auto edit = [](std::uint8_t wrap, std::int32_t encoding, std::uint8_t panel) {
        return Msg(2302, 25).text(12, "").u8(17, wrap).i32(20, encoding).u8(24, panel).bytes();
    };
    struct Case {
        const char* what;
        Bytes m;
        std::string pending; // "" when the handler ran
        std::string recorded;
    };
    const Case cases[] = {
        {"a field to add of Type 0", to_add(0), zorva("Type bad value"), ""},
        {"a field to add of Type 31", to_add(31), zorva("Type bad value"), ""},
        {"an added condition of Type 0", added(0, 0, 0, 0, 0, 0), "", added_ok(0)},
        {"PatternOperator 10", added(0, 0, 0, 10, 0, 0), "", added_ok(10)},
        {"PatternOperator 7", added(0, 0, 0, 7, 0, 0), zorva("PatternOperator bad value"), ""},
        {"PatternOperator 8", added(0, 0, 0, 8, 0, 0), zorva("PatternOperator bad value"), ""},
        {"PatternOperator 9", added(0, 0, 0, 9, 0, 0), zorva("PatternOperator bad value"), ""},
        {"PatternOperator 11", added(0, 0, 0, 11, 0, 0), zorva("PatternOperator bad value"), ""},
        {"CompareOperator 7 and Logic 2", added(0, 7, 0, 0, 0, 2), zorva("CompareOperator bad value"), ""},
        {"ValueCond 3", added(0, 0, 3, 0, 0, 0), zorva("ValueCond bad value"), ""},
        {"IsPatternCaseSensitive 2", added(0, 0, 0, 0, 2, 0), zorva("IsPatternCaseSensitive bad value"), ""},
        {"an added condition of Type 34", added(34, 0, 0, 0, 0, 0), zorva("Type bad value"), ""},
        {"bShowActonDefined 2", Msg(2994, 12).i32(8, 2).bytes(), zorva("bShowActonDefined bad value"), ""},
        {"bShowActonDefined -1", Msg(2994, 12).i32(8, -1).bytes(), zorva("bShowActonDefined bad value"), ""},
        {"bShowActonDefined 0", Msg(2994, 12).bytes(), "", "MSG_UPDATE_SHOWACTION_DEF_TYPE_get|0|main"},
        {"no ColsEnabled", Msg(3052, 12).table(8, 0, {}).bytes(), "", "MSG_SUMCOLS_ENABLED_DATA_TYPE_get|[]|main"},
        {"a filter list reply ending a call", Msg(2987, 16, FLAG_PROC_RET).bytes(),
         zorva("MSG_FILTER_LIST_POPUP_RET_TYPE_ret required"), ""},
        {"a filter save reply without the marking", Msg(2992, 9).bytes(),
         zorva("MSG_FILTER_SAVE_RET_TYPE_get required"), ""},
        {"a received MSG_ADD_COLUMN", Msg(2961, 8).bytes(), zorva("MSG_ADD_COLUMN(2961) - unknown message id"), ""},
        {"a received MSG_QUICK_FILTER_EXE", Msg(3572, 8).bytes(),
         zorva("MSG_QUICK_FILTER_EXE(3572) - unknown message id"), ""},
        {"WordWrap 3, encoding 0, FramePanel 2", edit(3, 0, 2), zorva("WordWrap bad value"), ""},
        {"encoding 0, FramePanel 2", edit(0, 0, 2), zorva("encoding bad value"), ""},
        {"FramePanel 2", edit(0, 1, 2), zorva("FramePanel bad value"), ""},
        {"FramePanel 0xFF", edit(0xFF, 1, 0xFF), "",
         "MSG_OPEN_TXT_EDIT_WND_TYPE_get|0||false|false|false|-1|1|-1|main"},
        {"memo WordWrap 255", Msg(2300, 19).text(12, "").u8(18, 0xFF).bytes(), "",
         "MSG_OPEN_TXT_MEMO_WND_TYPE_get|0||false|false|false|false|-1|main"},
        {"memo WordWrap 3", Msg(2300, 19).text(12, "").u8(18, 3).bytes(), zorva("WordWrap bad value"), ""},
        {"an index reply's byte 0x80", Msg(2407, 9, FLAG_PROC_RET).u8(8, 0x80).bytes(), "",
         "MSG_CAN_BE_IN_INDEX_RET_TYPE_ret|the context|128|main"},
    };
    jstring context = env->NewStringUTF("the context");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome o = run(c.m, context);
        EXPECT_EQ(o.pending, c.pending);
        EXPECT_EQ(o.log, c.recorded.empty() ? std::vector<std::string>{}
                                            : std::vector<std::string>{c.recorded});
    }
    env->DeleteLocalRef(context);
}

TEST_F(Dispatcher, FileTransfersAndSignaturesAtTheEdgesOfTheirSets) {
    auto file_req = [](std::int32_t ret) { return Msg(1701, 12, FLAG_PROC_RET).i32(8, ret).bytes(); };
    auto copy_req = [](std::uint32_t flags) {
        return Msg(1705, 30).i32(16, static_cast<std::int32_t>(flags)).text(24, "").text(26, "").bytes();
    };
    auto term_ret = [](std::int32_t ret, std::int32_t encoding) {
        return Msg(1706, 40, FLAG_PROC_RET).i32(24, ret).i32(32, encoding).text(38, "").bytes();
    };
    auto copy_data = [](const Bytes& buf, std::uint8_t percent) {
        return Msg(1707, 22).table(14, static_cast<std::uint16_t>(buf.size()), buf).u8(18, percent).bytes();
    };
    auto save_ret = [](std::int32_t code) { return Msg(1710, 32, FLAG_PROC_RET).i32(28, code).bytes(); };
    auto sign = [](std::int32_t type) {
        return Msg(1722, 20).i32(8, type).text(12, "").text(14, "").text(16, "").bytes();
    };
    // A data block as long as a message carries, every byte told apart from its neighbours.
    Bytes block(15000);
    std::string listed = "[";
    for (std::size_t i = 0; i < block.size(); ++i) {
        block[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
        listed += (i ? ", " : "") + std::to_string(static_cast<std::int8_t>(block[i]));
    }
    listed += "]";
    struct Case {
        const char* what;
        Bytes m;
        std::string pending; // "" when the handler ran
        std::string recorded;
    };
    const Case cases[] = {
        {"Ret 0 of a file request", file_req(0), "", "MSG_FILE_REQ_RET_TYPE_ret|the context|0|main"},
        {"Ret 1 of a file request", file_req(1), zorva("Ret bad value"), ""},
        {"Ret -2 of a file request", file_req(-2), zorva("Ret bad value"), ""},
        {"uiFlags 0x20 of a copy to the terminal", copy_req(0x20), "",
         "MSG_FILE_COPY_REQ_LOG_TYPE_get|0|0|32|0|||false|false|main"},
        {"uiFlags 0x08", copy_req(0x08), zorva("uiFlags bad value"), ""},
        {"uiFlags 0x80000000", copy_req(0x80000000u), zorva("uiFlags bad value"), ""},
        {"Ret -3 of a copy to the logic", term_ret(-3, 1), zorva("Ret bad value"), ""},
        {"Ret 1 before Encoding 0", term_ret(1, 0), zorva("Ret bad value"), ""},
        {"Encoding 0", term_ret(0, 0), zorva("Encoding bad value"), ""},
        {"Encoding 4", term_ret(0, 4), zorva("Encoding bad value"), ""},
        {"15000 data bytes in order and PercentSend 255", copy_data(block, 255), "",
         "MSG_FILE_COPY_DATA_TYPE_get|0|0|" + listed + "|255|0|0|0|main"},
        {"no data bytes and PercentSend 100", copy_data({}, 100), "",
         "MSG_FILE_COPY_DATA_TYPE_get|0|0|[]|100|0|0|0|main"},
        {"PercentSend 101", copy_data({1}, 101), zorva("PercentSend bad value"), ""},
        {"PercentSend 254", copy_data({1}, 254), zorva("PercentSend bad value"), ""},
        {"ErrorCode 2 of a cache check", Msg(1709, 10, FLAG_PROC_RET).u8(9, 2).bytes(), zorva("ErrorCode bad value"),
         ""},
        {"ErrorCode 4 of a saved file", save_ret(4), "", "MSG_SAVE_FILE_ON_LOG_RET_TYPE_ret|the context|0|0|0|0|4|main"},
        {"ErrorCode 1 of a saved file", save_ret(1), zorva("ErrorCode bad value"), ""},
        {"ErrorCode 3 of a saved file", save_ret(3), zorva("ErrorCode bad value"), ""},
        {"signature Type 0", sign(0), "", "MSG_XADES_SIGN_TYPE_get|0||||false|false|main"},
        {"signature Type 7", sign(7), zorva("Type bad value"), ""},
        {"signature Type -1", sign(-1), zorva("Type bad value"), ""},
        {"the icon list reply without FLAG_PROC_RET", Msg(1713, 8).bytes(),
         zorva("MSG_GET_ICON_FILES_LIST_RET_TYPE_get required"), ""},
        {"a buffer release with FLAG_PROC_RET", Msg(1720, 8, FLAG_PROC_RET).bytes(),
         zorva("MSG_COMPRESS_BUFFERS_FREE_TYPE_ret required"), ""},
        {"a copy piece the terminal sends", Msg(1708, 16).bytes(),
         zorva("MSG_FILE_COPY_DATA2(1708) - unknown message id"), ""},
    };
    jstring context = env->NewStringUTF("the context");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome o = run(c.m, context);
        EXPECT_EQ(o.pending, c.pending);
        EXPECT_EQ(o.log, c.recorded.empty() ? std::vector<std::string>{}
                                            : std::vector<std::string>{c.recorded});
    }
    env->DeleteLocalRef(context);
}

TEST_F(Dispatcher, TheFormulaDebuggersValuesAtTheEdgesOfTheirSets) {
    auto activate = [](std::int32_t stop) {
        return Msg(4002, 39).i32(8, stop).text(36, "").bytes();
    };
    auto ini = [](std::uint8_t tabs) {
        return Msg(4003, 38, FLAG_PROC_RET).text(28, "").u8(35, tabs).bytes();
    };
    auto stack = [](std::uint16_t flags, std::int32_t layer, bool bad_text) {
        Msg m(4016, 45);
        for (std::size_t slot = 24; slot <= 32; slot += 2)
            m.text(slot, "");
        if (bad_text)
            m.u16(32, 0xFFF0); // past the message's end
        return m.u16(34, flags).i32(36, layer).bytes();
    };
    auto formula = [](std::uint16_t number, std::int32_t layer) {
        return Msg(number, 29, FLAG_PROC_RET).i32(16, layer).text(24, "").text(26, "").bytes();
    };
    struct Case {
        const char* what;
        Bytes m;
        std::string pending; // "" when the handler ran
        std::string recorded;
    };
    const Case cases[] = {
        {"StopPoint 3", activate(3), zorva("StopPoint bad value"), ""},
        {"StopPoint -1", activate(-1), zorva("StopPoint bad value"), ""},
        {"StopPoint 0", activate(0), "", "MSG_TRACE_ACTIVATE_TYPE_get|0|0|0|[0, 0, 0, 0]||false|main"},
        {"TabsStyle 4", ini(4), zorva("TabsStyle bad value"), ""},
        {"TabsStyle 255", ini(255), zorva("TabsStyle bad value"), ""},
        {"flags 0x1000", stack(0x1000, 0, false), zorva("flags bad value"), ""},
        {"flags 0xFFFF", stack(0xFFFF, 0, false), zorva("flags bad value"), ""},
        {"Layer 12", stack(0, 12, false), zorva("Layer bad value"), ""},
        {"Layer -1", stack(4095, -1, false), zorva("Layer bad value"), ""},
        {"flags before Layer", stack(0x1000, 12, false), zorva("flags bad value"), ""},
        {"the texts before flags", stack(0x1000, 12, true), zorva("conversion error"), ""},
        {"a file formula's Layer 12", formula(4022, 12), zorva("Layer bad value"), ""},
        {"a synchronised formula's Layer -1", formula(4070, -1), zorva("Layer bad value"), ""},
        {"no revisions", Msg(4027, 20).table(16, 0, {}).bytes(), "",
         "MSG_TRACE_SPIS_REVISION_TYPE_get|0|0|[]|[]|main"},
        {"no text", Msg(4025, 12).table(8, 0, {}).bytes(), "", "MSG_TRACE_SPIS_TEXT_TYPE_get|[]|main"},
        {"no saved data", Msg(4066, 12).table(8, 0, {}).bytes(), "", "MSG_TRACE_SAVE_DATA_TYPE_get|[]|main"},
        {"no breakpoints", Msg(4030, 20, FLAG_PROC_RET).table(16, 0, {}).bytes(), "",
         "MSG_TRACE_DYNAMIC_FORMULA_BPOINTS_REQ_RET_TYPE_ret|the context|0|0|false|0|[]|[]|main"},
        {"no report lines", Msg(4074, 12).table(8, 0, {}).bytes(), "", "MSG_TRACE_REP_BREAK_TYPE_get|[]|main"},
        {"the settings reply without FLAG_PROC_RET", Msg(4003, 38).text(28, "").bytes(),
         zorva("MSG_TRACE_GET_INI_RET_TYPE_get required"), ""},
        {"a lock with FLAG_PROC_RET", Msg(4068, 8, FLAG_PROC_RET).bytes(),
         zorva("MSG_TRACE_LOCK_TYPE_ret required"), ""},
        {"a request the terminal sends", Msg(4000, 12).bytes(),
         zorva("MSG_TRACE_ON(4000) - unknown message id"), ""},
    };
    jstring context = env->NewStringUTF("the context");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome o = run(c.m, context);
        EXPECT_EQ(o.pending, c.pending);
        EXPECT_EQ(o.log, c.recorded.empty() ? std::vector<std::string>{}
                                            : std::vector<std::string>{c.recorded});
    }
    env->DeleteLocalRef(context);
}

TEST_F(Dispatcher, TheVariableAndFormulaTreesAtTheEdgesOfTheirSets) {
    auto item = [](std::int32_t filter, std::uint8_t flags, bool bad_name) {
        Msg m(4100, 31);
        m.i32(24, filter).text(28, "n").u8(30, flags);
        if (bad_name)
            m.u16(28, 0xFFF0); // past the message's end
        return m.bytes();
    };
    auto fml = [](std::int32_t layer) {
        return Msg(4201, 23).i32(8, layer).text(16, "").text(18, "").bytes();
    };
    struct Case {
        const char* what;
        Bytes m;
        std::string pending; // "" when the handler ran
        std::string recorded;
    };
    const Case cases[] = {
        {"FilterType 0", item(0, 0, false), zorva("FilterType bad value"), ""},
        {"FilterType 5", item(5, 0, false), zorva("FilterType bad value"), ""},
        {"FilterType -1", item(-1, 0, false), zorva("FilterType bad value"), ""},
        {"Flags 32", item(4, 32, false), zorva("Flags bad value"), ""},
        {"Flags 31 last", item(4, 31, false), "", "MSG_TRACE_VAR_TREE_ITEM_TYPE_get|0|0|0|0|4|n|31|main"},
        {"FilterType before Name", item(0, 32, true), zorva("FilterType bad value"), ""},
        {"Name before Flags", item(1, 32, true), zorva("conversion error"), ""},
        {"EditType 3", Msg(4112, 20).i32(8, 3).bytes(), zorva("EditType bad value"), ""},
        {"EditType -1", Msg(4112, 20).i32(8, -1).bytes(), zorva("EditType bad value"), ""},
        {"Layer 12", fml(12), zorva("Layer bad value"), ""},
        {"Layer -1", fml(-1), zorva("Layer bad value"), ""},
        {"an empty dictionary", Msg(4123, 16, FLAG_PROC_RET).table(8, 0, {}).table(12, 0, {}).bytes(), "",
         "MSG_TRACE_SAVE_DICT_RET_TYPE_ret|the context|[]|[]|main"},
        {"the watch reply without FLAG_PROC_RET", Msg(4122, 10).text(8, "").bytes(),
         zorva("MSG_TRACE_VAR_ADD2WATCH_RET_TYPE_get required"), ""},
        {"a refresh with FLAG_PROC_RET", Msg(4103, 8, FLAG_PROC_RET).bytes(),
         zorva("MSG_TRACE_VAR_TREE_REFRESH_TYPE_ret required"), ""},
        {"the subitems reply without FLAG_PROC_RET", Msg(4102, 8).bytes(),
         zorva("MSG_TRACE_VAR_TREE_GET_SUBITEMS_RET_TYPE_get required"), ""},
        {"a request only the terminal sends", Msg(4076, 8).bytes(),
         zorva("MSG_FORMULA_ON(4076) - unknown message id"), ""},
    };
    jstring context = env->NewStringUTF("the context");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome o = run(c.m, context);
        EXPECT_EQ(o.pending, c.pending);
        EXPECT_EQ(o.log, c.recorded.empty() ? std::vector<std::string>{}
                                            : std::vector<std::string>{c.recorded});
    }
    env->DeleteLocalRef(context);
}

TEST_F(Dispatcher, EmptyTextsArriveAsEmptyStrings) {
    Msg m(1005, 26);
    for (std::size_t slot = 8; slot <= 18; slot += 2)
        m.text(slot, "");
    Outcome o = run(m.bytes());
    EXPECT_EQ(o.pending, "");
    EXPECT_EQ(o.log, std::vector<std::string>{
                         "MSG_SYSTEM_INITIATED_TYPE_get|||||||false|false|false|false|0|0|main"});
}

TEST_F(Dispatcher, AHandlersExceptionIsTheOneLeftPending) {
    jclass state = env->FindClass("java/lang/IllegalStateException");
    jobject thrown = env->NewObject(state, env->GetMethodID(state, "<init>", "()V"));
    jclass c = queue_class();
    jfieldID field = env->GetStaticFieldID(c, "ackThrows", "Ljava/lang/RuntimeException;");
    env->SetStaticObjectField(c, field, thrown);
    std::vector<std::uint8_t> m = Msg(1200, 8).bytes();
    dispatch(env, queue, nullptr, m.data(), ids.ids);
    jthrowable pending = env->ExceptionOccurred();
    env->ExceptionClear();
    env->SetStaticObjectField(c, field, nullptr);
    EXPECT_TRUE(env->IsSameObject(pending, thrown));
    EXPECT_EQ(take_log(), std::vector<std::string>{"MSG_ACK_TYPE_get|main"});
}

TEST_F(Dispatcher, MessagesThatEndBeforeWhatTheyDescribe) {
    struct Case {
        const char* what;
        Bytes m;
        std::string pending;
    };
    Bytes no_nul = Msg(1015, 10).text(8, "abc").bytes();
    no_nul.pop_back(); // the text's NUL is past the end
    no_nul[2] = static_cast<std::uint8_t>(no_nul.size());
    Bytes short_1005 = Msg(1005, 26).bytes();
    short_1005.resize(20);
    short_1005[2] = 20;
    const Case cases[] = {
        {"shorter than the fixed part", short_1005,
         "MSG_SYSTEM_INITIATED_TYPE(20) - bad message size"},
        {"a text offset far outside", Msg(1015, 10).u16(8, 0xFFF0).bytes(), "conversion error"},
        {"a text without its NUL", no_nul, "conversion error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome o = run(c.m);
        EXPECT_EQ(o.pending, zorva(c.pending));
        EXPECT_TRUE(o.log.empty());
    }
}

// Cases of the test's own, beside the generated ones: a table of bytes (the frame's worked
// example) and a _ret handler with a String table, a checked int member and a fixed array.
const ValueRange kTestRanges[] = {{0, 7}, {1, 3}};
const ValueRule kTestRules[] = {{ValueRule::kRanges, 0, 1, 0}, {ValueRule::kRanges, 1, 1, 0}};
const DispatchArg kTestArgs[] = {
    // 1210: six ints (Type checked), then [B table at 32 entry 1 member u8 at 0
    {ArgKind::kScalar, Scalar::kU32, JavaArray::kNoArray, false, 8, 0, 0, 0, -1, nullptr},
    {ArgKind::kScalar, Scalar::kU32, JavaArray::kNoArray, false, 12, 0, 0, 0, -1, nullptr},
    {ArgKind::kScalar, Scalar::kU32, JavaArray::kNoArray, false, 16, 0, 0, 0, 0, "Type bad value"},
    {ArgKind::kScalar, Scalar::kU32, JavaArray::kNoArray, false, 20, 0, 0, 0, -1, nullptr},
    {ArgKind::kScalar, Scalar::kU32, JavaArray::kNoArray, false, 24, 0, 0, 0, -1, nullptr},
    {ArgKind::kScalar, Scalar::kU32, JavaArray::kNoArray, false, 28, 0, 0, 0, -1, nullptr},
    {ArgKind::kTable, Scalar::kU8, JavaArray::kByteArray, false, 32, 1, 0, 0, -1, nullptr},
    // 7001: CTX, i32 at 8, String[] table at 12 entry 2, [I table at 16 entry 4 member i16 at 2
    // (1..3, "Kind[%d] bad value"), [Z u8 at 20[3]≠0
    {ArgKind::kContext, Scalar::kU8, JavaArray::kNoArray, false, 0, 0, 0, 0, -1, nullptr},
    {ArgKind::kScalar, Scalar::kI32, JavaArray::kNoArray, false, 8, 0, 0, 0, -1, nullptr},
    {ArgKind::kStringTable, Scalar::kU8, JavaArray::kNoArray, false, 12, 2, 0, 0, -1, nullptr},
    {ArgKind::kTable, Scalar::kI16, JavaArray::kIntArray, false, 16, 4, 2, 0, 1,
     "Kind[%d] bad value"},
    {ArgKind::kFixedArray, Scalar::kU8, JavaArray::kBooleanArray, true, 20, 0, 0, 3, -1, nullptr},
};
const DispatchCase kTestCases[] = {
    {1210, 36, 0, false, "MSG_GRP_WND_TAB_ICON_TYPE", 0, 7, 4},
    {7001, 24, 1, true, "MSG_TEST_RET_TYPE", 7, 5, 8},
};
const DispatchTable kTestTable{kTestCases, 2, kTestArgs, kTestRules, kTestRanges};

class DispatcherFrame : public Dispatcher {
  protected:
    void SetUp() override {
        Dispatcher::SetUp();
        if (HasFatalFailure())
            return;
        jclass c = queue_class();
        test_ids[0] = env->GetMethodID(c, "MSG_GRP_WND_TAB_ICON_TYPE_get", "(IIIIII[B)V");
        test_ids[1] = env->GetMethodID(c, "MSG_TEST_RET_TYPE_ret",
                                       "(Ljava/lang/Object;I[Ljava/lang/String;[I[Z)V");
        ASSERT_NE(test_ids[0], nullptr);
        ASSERT_NE(test_ids[1], nullptr);
    }
    Outcome run_test(const Bytes& m, jobject context = nullptr) {
        std::vector<std::uint8_t> buffer(MSG_BUFFER_SIZE, 0xEE);
        std::memcpy(buffer.data(), m.data(), m.size());
        with_table(env, queue, context, buffer.data(), test_ids, kTestTable);
        Outcome o;
        o.pending = jvm_test::take_exception(env);
        o.log = take_log();
        return o;
    }
    static Bytes icon(std::uint32_t type, std::uint16_t count, std::uint16_t at = 4) {
        Msg m(1210, 36);
        for (int i = 0; i < 6; ++i)
            m.i32(8 + 4 * i, i + 1);
        m.i32(16, static_cast<std::int32_t>(type));
        m.append({1, 2, 3, 4, 40, 41, 42, 43});
        m.u16(32, at).u16(34, count);
        return m.bytes();
    }
    jmethodID test_ids[2] = {};
};

TEST_F(DispatcherFrame, TheWorkedExampleOfATableOfBytes) {
    Outcome o = run_test(icon(3, 3));
    EXPECT_EQ(o.pending, "");
    EXPECT_EQ(o.log, std::vector<std::string>{
                         "MSG_GRP_WND_TAB_ICON_TYPE_get|1|2|3|4|5|6|[40, 41, 42]|main"});
    o = run_test(icon(9, 3));
    EXPECT_EQ(o.pending, zorva("Type bad value"));
    EXPECT_TRUE(o.log.empty());
    o = run_test(icon(3, 0));
    EXPECT_EQ(o.pending, "");
    EXPECT_EQ(o.log, std::vector<std::string>{"MSG_GRP_WND_TAB_ICON_TYPE_get|1|2|3|4|5|6|[]|main"});
    // A count that passes the end of the message.
    o = run_test(icon(3, 9));
    EXPECT_EQ(o.pending, zorva("internal error 1807"));
    EXPECT_TRUE(o.log.empty());
}

Bytes test_reply(std::uint16_t flags, std::vector<std::int16_t> kinds) {
    Msg m(7001, 24, flags);
    m.i32(8, -5);
    std::uint16_t a = m.append({0, 0, 0, 0}); // two text offsets, filled below
    Bytes entries;
    for (std::int16_t k : kinds) {
        Bytes e(4, 0);
        std::memcpy(e.data() + 2, &k, 2);
        entries.insert(entries.end(), e.begin(), e.end());
    }
    std::uint16_t b = m.append(entries);
    std::uint16_t t0 = m.append({'x', 0}), t1 = m.append({'y', 'z', 0});
    m.u16(12, a).u16(14, 2).u16(16, b).u16(18, static_cast<std::uint16_t>(kinds.size()));
    m.u16(24 + a, t0).u16(24 + a + 2, t1);
    m.u8(20, 0).u8(21, 9).u8(22, 1);
    return m.bytes();
}

TEST_F(DispatcherFrame, ARetHandlerGetsTheContextAndTablesCountDown) {
    jstring context = env->NewStringUTF("the call's context");
    Outcome o = run_test(test_reply(FLAG_PROC_RET, {1, 2, 3}), context);
    EXPECT_EQ(o.pending, "");
    EXPECT_EQ(o.log, std::vector<std::string>{"MSG_TEST_RET_TYPE_ret|the call's context|-5|[x, yz]|"
                                              "[1, 2, 3]|[false, true, true]|main"});
    // Of two bad members, the highest index is reported: the table fills from its last entry.
    o = run_test(test_reply(FLAG_PROC_RET, {0, 2, 7}), context);
    EXPECT_EQ(o.pending, zorva("Kind[2] bad value"));
    EXPECT_TRUE(o.log.empty());
    o = run_test(test_reply(0, {1}), context);
    EXPECT_EQ(o.pending, zorva("MSG_TEST_RET_TYPE_get required"));
}

TEST_F(Dispatcher, TheMethodTableStopsAtTheFirstMissingHandler) {
    jclass partial = env->FindClass("pl/kestrovane/zorvalib/PartialQueue");
    jobject object = env->NewObject(partial, env->GetMethodID(partial, "<init>", "()V"));
    const std::set<std::string> present = {"MSG_CONSTS_TYPE_get", "MSG_GET_COMPUTER_NAME_TYPE_get",
                                           "MSG_PUMP_MESSAGES_TYPE_get", "MSG_APP_INFO_TYPE_get"};
    std::size_t missing = 0;
    while (missing < kHandlerMethodCount && present.count(kHandlerMethods[missing].name))
        ++missing;
    ASSERT_LT(missing, kHandlerMethodCount);
    JavaMethodIdTable table{};
    EXPECT_FALSE(fill(env, object, &table));
    EXPECT_EQ(jvm_test::take_exception(env).rfind("java.lang.NoSuchMethodError", 0), 0u);
    for (std::size_t i = 0; i < kHandlerMethodCount; ++i)
        EXPECT_EQ(table.ids[i] != nullptr, i < missing) << kHandlerMethods[i].name;
}

} // namespace

// The description is complete: the bridge's export lists hold the JNI names of the terminal's
// three classes (the five of ConstZorvaQueue, one per message native of AbstractZorvaQueue, the
// three of LauncherCommunication) and nothing else, and the dispatcher looks up one method id
// per handler.  (WirelinkJavaNatives holds the library's exports to exactly these lists.)
TEST(JavaBridgeDescription, ItsNativesAndHandlersAreComplete) {
    const std::string prefixes[] = {"Java_pl_kestrovane_zorvalib_ConstZorvaQueue_",
                                    "Java_pl_kestrovane_zorvalib_AbstractZorvaQueue_",
                                    "Java_pl_kestrovane_kolvo_comunication_LauncherCommunication_"};
    std::size_t counts[3] = {}, others = 0;
    for (const std::string& l : export_list_names(JBRIDGE_SOURCE_DIR)) {
        std::size_t k = 0;
        while (k < 3 && l.compare(0, prefixes[k].size(), prefixes[k]) != 0)
            ++k;
        if (k < 3)
            ++counts[k];
        else
            ++others;
    }
    EXPECT_EQ(counts[0], 5u);
    EXPECT_EQ(counts[1], 349u);
    EXPECT_EQ(counts[2], 3u);
    EXPECT_EQ(others, 0u);
    EXPECT_EQ(kHandlerMethodCount, 590u);
}
