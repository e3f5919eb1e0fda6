// The Java terminal's session start as the logic plays it (see jterm.h).
#include "testing/simserver/jterm.h"

#include <cstdio>
#include <memory>
#include <mutex>

namespace simserver {

namespace {

// The layouts of the terminal's replies to the session start: kind (u32, i32, i8, bool, text)
// and offset of each field, in the order of the fixed part.
enum class Kind { U32, I32, I8, BOOL, TEXT };
struct Field {
    Kind kind;
    size_t at;
    const char* name; // "" for a field without a name
};
struct Layout {
    uint16_t number;
    size_t fixed;
    std::vector<Field> fields;
};

const std::vector<Layout>& layouts() {
    static const std::vector<Layout> all = {
        {1001,
         32,
         {{Kind::U32, 8, "TerminalType"},
          {Kind::I32, 12, ""},
          {Kind::TEXT, 16, "ComputerName"},
          {Kind::TEXT, 18, "UserName"},
          {Kind::TEXT, 20, "TermSysName"},
          {Kind::TEXT, 22, "UserSID"}}},
        {1005,
         28,
         {{Kind::BOOL, 8, "CacheInitiated"},
          {Kind::TEXT, 10, "FontName"},
          {Kind::I32, 12, ""},
          {Kind::I32, 16, ""},
          {Kind::I32, 20, ""},
          {Kind::I32, 24, ""}}},
        {1008,
         45,
         {{Kind::I32, 8, ""},
          {Kind::I32, 12, ""},
          {Kind::I32, 16, ""},
          {Kind::I32, 20, ""},
          {Kind::I32, 24, ""},
          {Kind::I32, 28, ""},
          {Kind::I32, 32, ""},
          {Kind::I32, 36, ""},
          {Kind::BOOL, 40, "CacheInitiated"},
          {Kind::BOOL, 41, "IsSSL"},
          {Kind::BOOL, 42, "SSLValidDate"},
          {Kind::I8, 43, ""},
          {Kind::BOOL, 44, "IsTiffLibrary"}}},
        {1011,
         32,
         {{Kind::TEXT, 8, "AppIdent"},
          {Kind::TEXT, 10, "ClusterIdent"},
          {Kind::TEXT, 12, "ClusterCaption"},
          {Kind::TEXT, 14, "ClusterGroup"},
          {Kind::TEXT, 16, "AsAddress"},
          {Kind::TEXT, 18, "AsPort"},
          {Kind::TEXT, 20, "AsCertPath"},
          {Kind::TEXT, 22, "AppPar1"},
          {Kind::TEXT, 24, "AppPar2"},
          {Kind::TEXT, 26, "AppPar3"},
          {Kind::TEXT, 28, "AppPar4"},
          {Kind::TEXT, 30, "AppPar5"}}},
    };
    return all;
}

std::string printable(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out.push_back(static_cast<char>(c));
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

std::string hex4(uint16_t v) {
    char b[8];
    std::snprintf(b, sizeof b, "0x%04X", v);
    return b;
}

Bytes i32s(const std::vector<int32_t>& values) {
    Bytes b;
    for (int32_t v : values)
        for (int i = 0; i < 4; ++i)
            b.push_back(uint8_t(uint32_t(v) >> (8 * i)));
    return b;
}

} // namespace

std::string describe_terminal_message(const Bytes& m) {
    const MsgView v(m);
    const MsgHeader h = v.header();
    std::string line = "terminal " + std::to_string(h.number) + " flags " + hex4(h.flags);
    const Layout* layout = nullptr;
    for (const Layout& l : layouts())
        if (l.number == h.number)
            layout = &l;
    if (!layout) {
        line += " bytes";
        for (size_t i = kMsgHeader; i < m.size(); ++i) {
            char b[4];
            std::snprintf(b, sizeof b, " %02X", m[i]);
            line += b;
        }
        return line;
    }
    if (m.size() < layout->fixed)
        return line + " short";
    for (const Field& f : layout->fields) {
        line += " ";
        line += *f.name ? std::string(f.name) : "@" + std::to_string(f.at);
        line += "=";
        switch (f.kind) {
        case Kind::U32:
            line += std::to_string(*v.u32(f.at));
            break;
        case Kind::I32:
            line += std::to_string(int32_t(*v.u32(f.at)));
            break;
        case Kind::I8:
            line += std::to_string(int8_t(*v.u8(f.at)));
            break;
        case Kind::BOOL:
            line += std::to_string(*v.u8(f.at));
            break;
        case Kind::TEXT: {
            const auto t = v.text(f.at, layout->fixed);
            line += t ? printable(*t) : "<bad>";
            break;
        }
        }
    }
    return line;
}

LauncherScript jterm_scenario(const Params& p) {
    LauncherScript s;
    const auto app = p.count("app") ? p.at("app") : std::string("app");
    s.login_state = 20;
    s.two_step = LauncherScript::TwoStep{3, "pick", {app_record(app, {}, "", ' ')}, 20};
    struct Lines {
        std::mutex m;
        std::vector<std::string> v;
    };
    auto lines = std::make_shared<Lines>();
    s.more_record = [lines](const std::vector<LauncherRequest>&) {
        std::lock_guard<std::mutex> g(lines->m);
        return lines->v;
    };
    s.logic = [lines](LogicPeer& lp) {
        auto keep = [&](const Answer& a) {
            std::lock_guard<std::mutex> g(lines->m);
            if (!a.ok)
                lines->v.push_back("exchange failed");
            for (const Bytes& m : a.messages)
                if (MsgView(m).header().number != kMsgFiller)
                    lines->v.push_back(describe_terminal_message(m));
        };
        // The logic's constants, each a value the terminal accepts.
        const Bytes consts =
            message(1, 0, i32s({48, 8, 10, 62, 0, 0, 10, 0, 8, 4, -268435456, 64}));
        const Bytes started = MsgWriter(1005, 26, FLAG_PROC_CALL)
                                  .text(8, "ZORVA")
                                  .text(10, "")
                                  .text(12, "jan")
                                  .text(14, "")
                                  .text(16, "")
                                  .text(18, "")
                                  .u8(20, 1)
                                  .finish();
        const Bytes init = MsgWriter(1008, 42, FLAG_PROC_CALL)
                               .text(8, "ZORVA")
                               .text(10, "")
                               .text(12, "ready")
                               .text(14, "")
                               .text(16, "jan")
                               .i32(20, 7)
                               .finish();
        keep(lp.send_batch(pack_batch({consts, started})));
        keep(lp.send_batch(pack_batch({init})));
        keep(lp.send_batch(pack_batch({message(1011, FLAG_PROC_CALL)})));
        keep(lp.send_batch(pack_batch({message(1001, FLAG_PROC_CALL)})));
    };
    return s;
}

} // namespace simserver
