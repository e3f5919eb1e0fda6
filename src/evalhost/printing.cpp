// The print messages: the printer description (1602) and its extra data (1603), the print
// initialisation (1604) and the print call (1611), which exports the report.
#include "evalhost/printing.h"

#include "evalhost/host_helpers.h"
#include "evalhost/message_loop.h"
#include "evalhost/msg_reader.h"
#include "evalhost/pdf_export.h"
#include "evalhost/peer_bounds.h"
#include "evalhost/session_info.h"
#include "evalhost/sync_call.h"
#include "evalhost/work_dir.h"

#include "basekit/diag_log.h"
#include "basekit/file_layer.h"
#include "basekit/heap.h"
#include "basekit/paths.h"
#include "catalogue/msgcat.h"
#include "termproto/msg_header.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

constexpr const char* kSource = "t/evalhost/printing";
constexpr int32_t kReply = 512; // builder flag: FLAG_PROC_RET
constexpr std::size_t kDescFixed = 1370;
constexpr const char* kDriverTitle = "<(C) Pellandor SA  GDI  Printer Driver File>"
                                     "< v.6 >";
constexpr double kLongSide = 11.692913055419922;  // 297 mm in inches, as a float
constexpr double kShortSide = 8.267716407775879;  // 210 mm in inches, as a float
constexpr int kUniqueTries = 100;

enum : uint16_t {
    kDesc = 1602,
    kDescSeq = 1603,
    kInitPrt = 1604,
    kFontInitSeq = 1605,
    kCallPrinter = 1611,
    kSpaceInitSeq = 1612,
    kSetPrinterName = 1620,
    kRepTestVer = 1653,
    kMarkDelete = 1654,
    kSaveOnServer = 1710,
};

uint8_t g_desc[kPrinterDescriptionSize];
uint8_t* g_data = nullptr; // DescriptionData
int32_t g_data_size = 0;
struct PrintCallState {
    uint8_t data_set_in = 0;
    uint8_t second = 0; // fed by no field of the initialisation
} g_call_state;

MsgHeader header_of(const void* m) {
    MsgHeader h;
    std::memcpy(&h, m, sizeof h);
    return h;
}

void send_built(void* reply) {
    if (!reply)
        return;
    HostSendReply(reply);
    Afree(reply);
}

// A text of the message into a NUL-padded field, cut to size - 1 bytes.
void put_text(uint8_t* field, std::size_t size, std::string_view text) {
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

void copy_bytes(const uint8_t* m, std::size_t msg_size, std::size_t from, std::size_t to,
                std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        g_desc[to + i] = from + i < msg_size ? m[from + i] : 0;
}

void serve_description(const uint8_t* m) {
    const evalhost::MsgReader r(m, kDescFixed);
    const std::size_t size = r.size();
    std::memset(g_desc, 0, sizeof g_desc);
    put_text(g_desc + 0, 40, r.text(920).value_or(""));
    put_text(g_desc + 40, 104, r.text(922).value_or(""));
    copy_bytes(m, size, 1000, 144, 8);  // the four margins
    copy_bytes(m, size, 1020, 152, 1);  // physical_margin
    copy_bytes(m, size, 1008, 156, 2);
    copy_bytes(m, size, 1010, 158, 2);  // landscape
    copy_bytes(m, size, 1012, 160, 2);  // graphic
    copy_bytes(m, size, 1014, 162, 6);
    copy_bytes(m, size, 8, 168, 304);
    copy_bytes(m, size, 312, 472, 16);
    copy_bytes(m, size, 328, 488, 416);
    copy_bytes(m, size, 744, 904, 96);
    copy_bytes(m, size, 840, 1000, 72);
    copy_bytes(m, size, 916, 1080, 4);
    for (int i = 0; i < 26; ++i)
        put_text(g_desc + 1084 + 32 * i, 32, r.text(924 + 2 * i).value_or(""));
    for (int i = 0; i < 12; ++i)
        put_text(g_desc + 1916 + 32 * i, 32, r.text(976 + 2 * i).value_or(""));
    copy_bytes(m, size, 1021, 2300, 26);
    copy_bytes(m, size, 1047, 2326, 12);
    copy_bytes(m, size, 1059, 2338, 12);
    copy_bytes(m, size, 1071, 2350, 26);
    copy_bytes(m, size, 1097, 2376, 15);
    copy_bytes(m, size, 1112, 2391, 2);
    copy_bytes(m, size, 1114, 2393, 256);
    // The extra data: its size is the logic's.  A block is zero-filled, so no byte the logic
    // never sent can carry heap contents into the driver file; a negative size counts as 0,
    // one beyond the host's bound or without memory leaves no block.
    Afree(g_data);
    g_data = nullptr;
    g_data_size = 0;
    int32_t n = r.i32(912).value_or(0);
    if (n < 0)
        n = 0;
    if (n > kHostPeerSizeBound) {
        SaveToLogFFrm(0, kSource, __LINE__, "printer description data of %d bytes refused",
                      static_cast<int>(n));
        n = 0;
    } else if (n > 0) {
        g_data = static_cast<uint8_t*>(Acalloc(static_cast<uint64_t>(n), 1));
        if (!g_data) {
            SaveToLogFFrm(0, kSource, __LINE__, "no memory for %d bytes of description data",
                          static_cast<int>(n));
            n = 0;
        }
    }
    g_data_size = n;
    std::memcpy(g_desc + 1076, &n, sizeof n);
}

void serve_description_piece(const uint8_t* m) {
    const evalhost::MsgReader r(m, 16);
    const int32_t at = r.i32(8).value_or(-1);
    const auto piece = r.sized(12, 14);
    if (!g_data || !piece || at < 0 || int64_t(at) + int64_t(piece->size()) > g_data_size)
        return;
    std::memcpy(g_data + at, piece->data(), piece->size());
}

int16_t desc_i16(std::size_t at) {
    int16_t v;
    std::memcpy(&v, g_desc + at, sizeof v);
    return v;
}

template <class T> void put(uint8_t* m, std::size_t at, T v) { std::memcpy(m + at, &v, sizeof v); }

void serve_init(const uint8_t* m) {
    const evalhost::MsgReader r(m, 47);
    const uint8_t disp_report_line = r.u8(31).value_or(0);
    const uint8_t data_set_in = r.u8(32).value_or(0);
    const uint8_t signature_off = r.u8(36).value_or(0);
    const int8_t graphic = static_cast<int8_t>(r.u8(37).value_or(0));
    const uint8_t driver_size = r.u8(38).value_or(0), use_lpcmd = r.u8(39).value_or(0);
    const uint8_t b40 = r.u8(40).value_or(0), b41 = r.u8(41).value_or(0);
    const uint8_t text_mode = r.u8(43).value_or(0), exp_type = r.u8(46).value_or(0);
    g_call_state.data_set_in = data_set_in;

    const int16_t m1 = desc_i16(144), m2 = desc_i16(146), m3 = desc_i16(148), m4 = desc_i16(150);
    const bool landscape = desc_i16(158) == 1;
    char text[64];
    std::snprintf(text, sizeof text, "TPaperMargin %8x %8x %8x %8x\n", m1, m3, m2, m4);
    if (void* call = MsgBuild_CALL_SETCURRENTPRTNAME_TYPE(0, text)) {
        SyncCall(call);
        Afree(call);
    }
    const double w = landscape ? kLongSide : kShortSide, h = landscape ? kShortSide : kLongSide;
    uint8_t reply[64] = {};
    const MsgHeader head{kInitPrt, 51, FLAG_PROC_RET | FLAG_IS_RET_TYPE, 0};
    std::memcpy(reply, &head, sizeof head);
    put(reply, 8, w - (m1 + m3) / 25.4);
    put(reply, 16, h - (m2 + m4) / 25.4);
    put<int32_t>(reply, 24, 1);
    put(reply, 28, m1);
    put(reply, 30, m2);
    put(reply, 32, m3);
    put(reply, 34, m4);
    put<int16_t>(reply, 36, landscape ? 1 : 0);
    put<int16_t>(reply, 38, 0);
    reply[40] = disp_report_line;
    reply[41] = 0;
    reply[42] = data_set_in;
    reply[43] = signature_off;
    reply[44] = b40;
    reply[45] = b41;
    reply[46] = static_cast<uint8_t>(graphic == -1 ? g_desc[160] : graphic);
    reply[47] = driver_size;
    reply[48] = use_lpcmd;
    reply[49] = text_mode ? 1 : 0;
    reply[50] = exp_type;
    MsgInit_INIT_PRT_RET_TYPE(reply);
    MsgCheck_INIT_PRT_RET_TYPE(reply, 0);
    HostSendReply(reply);
}

// A server check of the report (1654, 1653): true when it went well.
bool server_check(uint16_t number, int32_t value) {
    void* call = number == kMarkDelete ? MsgBuild_CALL_MARK_DELETE_TYPE(0, value)
                                       : MsgBuild_CALL_REP_TEST_VER_TYPE(0, value);
    if (!call)
        return false;
    const uint8_t* reply = SyncCall(call);
    Afree(call);
    const evalhost::MsgReader rr(reply, number == kMarkDelete ? 9 : 10);
    if (rr.number() != number)
        return false;
    if (rr.u8(8).value_or(1))
        return false;
    return number == kMarkDelete || rr.u8(9).value_or(1) == 0;
}

void serve_call_printer(const uint8_t* m) {
    const evalhost::MsgReader r(m, 33);
    const int32_t check_value = r.u16(8).value_or(0);
    const int level = r.u16(10).value_or(0);
    const std::string file_name(r.text(12).value_or("")), export_file(r.text(16).value_or(""));
    const std::string admin(r.text(18).value_or("")), user(r.text(20).value_or(""));
    const bool execution = r.u8(22).value_or(0), on_winterm = r.u8(24).value_or(0);
    const bool no_printer = r.u8(25).value_or(0), protect = r.u8(27).value_or(0);
    const bool compress = r.u8(28).value_or(0), allow_copy = r.u8(29).value_or(0);
    const bool allow_print = r.u8(30).value_or(0), append = r.u8(31).value_or(0);
    int32_t ret = 0;
    if (execution) {
        const bool skip_mark = g_call_state.data_set_in || (!no_printer && g_call_state.second);
        if ((skip_mark || server_check(kMarkDelete, check_value)) &&
            server_check(kRepTestVer, check_value)) {
            ret = export_file.empty()
                      ? 1
                      : ExportReport(export_file.c_str(), on_winterm, file_name.c_str(), compress,
                                     level, protect, allow_copy, allow_print, admin.c_str(),
                                     user.c_str(), append);
        }
    }
    send_built(MsgBuild_CALLPRINTER_RET_TYPE(kReply, ret));
}

bool format_of(const char* ext, ExportFormat* out) {
    struct Row {
        const char* ext;
        ExportFormat format;
    };
    static const Row kRows[] = {{"pdf", ExportFormat::pdf},       {"maz", ExportFormat::mazovia_text},
                                {"txt", ExportFormat::text},      {"utf", ExportFormat::utf_text},
                                {"htm", ExportFormat::html},      {"html", ExportFormat::html},
                                {"xlsx", ExportFormat::spreadsheet}};
    for (const Row& row : kRows)
        if (strcasecmp(ext, row.ext) == 0) {
            *out = row.format;
            return true;
        }
    return false;
}

// A new empty file of the work directory whose name begins with `prefix`; "" when none.
std::string make_work_file(const char* prefix) {
    for (int i = 0; i < kUniqueTries; ++i) {
        char* name = MakeUniqueTmpName(GetWorkDir(), prefix);
        if (!name)
            return {};
        const std::string path = name;
        Afree(name);
        const int fd = _Open3(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_TRUNC | _O_BINARY,
                              _S_IREAD | _S_IWRITE);
        if (fd >= 0) {
            _Close(fd);
            return path;
        }
        if (errno != EEXIST)
            return {};
    }
    return {};
}

} // namespace

const uint8_t* CurrentPrinterDescription() { return g_desc; }
int32_t CurrentDescriptionDataSize() { return g_data_size; }

int WriteDriverFile(const char* path) {
    const int fd = _Open3(path, _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0)
        return -1;
    uint8_t header[kDriverHeaderSize] = {};
    const std::size_t n = std::strlen(kDriverTitle);
    std::memcpy(header, kDriverTitle, n);
    header[n] = 0x0A;
    header[n + 1] = 0x0D;
    const bool ok =
        _Write(fd, header, sizeof header) == static_cast<int>(sizeof header) &&
        _Write(fd, g_desc, sizeof g_desc) == static_cast<int>(sizeof g_desc) &&
        (g_data_size < 1 || !g_data || _Write(fd, g_data, g_data_size) == g_data_size);
    if (!ok) {
        _Close(fd);
        return -1;
    }
    return fd;
}

int ExportReport(const char* export_file, bool on_winterm, const char* file_name,
                 bool compress_pdf, int compression_level, bool protect_pdf, bool allow_copy_pdf,
                 bool allow_print_pdf, const char* admin_password, const char* user_password,
                 bool append_pdf) {
    try {
        const char* ext = FileExt(export_file);
        ExportOptions options;
        if (!ext || !*ext || !format_of(ext, &options.format))
            return 0;
        options.compress_pdf = compress_pdf;
        options.compression_level = compression_level;
        options.protect_pdf = protect_pdf;
        options.allow_copy_pdf = allow_copy_pdf;
        options.allow_print_pdf = allow_print_pdf;
        options.admin_password = admin_password ? admin_password : "";
        options.user_password = user_password ? user_password : "";
        options.append_pdf = append_pdf;
        std::string temporary;
        if (!on_winterm) {
            temporary = make_work_file("exp");
            if (temporary.empty())
                return 0;
        }
        const std::string output = on_winterm ? std::string(export_file) : temporary;
        int result = RunExportTool(file_name, output.c_str(), options);
        if (result && !on_winterm) {
            void* save = MsgBuild_SAVE_FILE_ON_LOG_TYPE(0, -1, export_file, temporary.c_str(), 1, 0,
                                                        0, 0);
            const uint8_t* reply = save ? SyncCall(save) : nullptr;
            Afree(save);
            const evalhost::MsgReader rr(reply ? reply : reinterpret_cast<const uint8_t*>(""),
                                         32, reply ? MSG_BUFFER_SIZE : 0);
            if (rr.number() != kSaveOnServer || rr.i32(24).value_or(0) == 0) {
                ReportToServer("FILE_1_707", 0, 1, export_file);
                result = 0;
            }
        }
        if (!temporary.empty())
            _EraseF(temporary.c_str());
        return result;
    } catch (...) {
        return 0;
    }
}

bool DispatchPrintMessage(uint8_t* m) {
    switch (header_of(m).number) {
    case kDesc:
        serve_description(m);
        return true;
    case kDescSeq:
        serve_description_piece(m);
        return true;
    case kInitPrt:
        serve_init(m);
        return true;
    case kCallPrinter:
        serve_call_printer(m);
        return true;
    case kFontInitSeq:
    case kSpaceInitSeq:
        return true;
    default:
        return false;
    }
}
