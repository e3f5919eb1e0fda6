// The spooler stand-in over libcups, bound at run time.
#include "servicenatives/print_system.h"

#include <cups/cups.h>

#include <csignal>
#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cmath>
#include <map>
#include <mutex>

namespace print_system {

namespace {

struct Cups {
    decltype(&cupsGetNamedDest) get_named_dest;
    decltype(&cupsFreeDests) free_dests;
    decltype(&cupsGetOption) get_option;
    decltype(&cupsLastError) last_error;
    decltype(&cupsCreateJob) create_job;
    decltype(&cupsStartDocument) start_document;
    decltype(&cupsWriteRequestData) write_request_data;
    decltype(&cupsFinishDocument) finish_document;
    decltype(&ippNewRequest) ipp_new_request;
    decltype(&ippAddString) ipp_add_string;
    decltype(&cupsDoRequest) do_request;
    decltype(&ippDelete) ipp_delete;
    decltype(&httpAssembleURIf) assemble_uri;
    decltype(&httpInitialize) initialize;
    decltype(&ippFindAttribute) find_attribute;
    decltype(&ippGetInteger) get_integer;
    decltype(&ippGetString) get_string;
    decltype(&ippGetValueTag) get_value_tag;
    decltype(&ippGetResolution) get_resolution;
    decltype(&cupsCopyDestInfo) copy_dest_info;
    decltype(&cupsFreeDestInfo) free_dest_info;
    decltype(&cupsFindDestDefault) find_dest_default;
    decltype(&cupsGetDestMediaByName) media_by_name;
    decltype(&cupsGetDestMediaByIndex) media_by_index;
    decltype(&cupsGetDestMediaCount) media_count;
    bool ok = false;
};

const Cups& cups() {
    static Cups c;
    static std::once_flag once;
    std::call_once(once, [] {
        void* lib = dlopen("libcups.so.2", RTLD_NOW | RTLD_LOCAL);
        if (lib == nullptr)
            return;
        bool all = true;
        auto bind = [&](auto& f, const char* name) {
            f = reinterpret_cast<std::remove_reference_t<decltype(f)>>(dlsym(lib, name));
            all = all && f != nullptr;
        };
        bind(c.get_named_dest, "cupsGetNamedDest");
        bind(c.free_dests, "cupsFreeDests");
        bind(c.get_option, "cupsGetOption");
        bind(c.last_error, "cupsLastError");
        bind(c.create_job, "cupsCreateJob");
        bind(c.start_document, "cupsStartDocument");
        bind(c.write_request_data, "cupsWriteRequestData");
        bind(c.finish_document, "cupsFinishDocument");
        bind(c.ipp_new_request, "ippNewRequest");
        bind(c.ipp_add_string, "ippAddString");
        bind(c.do_request, "cupsDoRequest");
        bind(c.ipp_delete, "ippDelete");
        bind(c.assemble_uri, "httpAssembleURIf");
        bind(c.initialize, "httpInitialize");
        bind(c.find_attribute, "ippFindAttribute");
        bind(c.get_integer, "ippGetInteger");
        bind(c.get_string, "ippGetString");
        bind(c.get_value_tag, "ippGetValueTag");
        bind(c.get_resolution, "ippGetResolution");
        bind(c.copy_dest_info, "cupsCopyDestInfo");
        bind(c.free_dest_info, "cupsFreeDestInfo");
        bind(c.find_dest_default, "cupsFindDestDefault");
        bind(c.media_by_name, "cupsGetDestMediaByName");
        bind(c.media_by_index, "cupsGetDestMediaByIndex");
        bind(c.media_count, "cupsGetDestMediaCount");
        c.ok = all;
        if (c.ok) {
            // libcups ignores SIGPIPE when it starts; the host (a JVM) owns that signal and
            // keeps its own handler, which also leaves the process running.
            struct sigaction old {};
            sigaction(SIGPIPE, nullptr, &old);
            c.initialize();
            sigaction(SIGPIPE, &old, nullptr);
        }
    });
    return c;
}

// A reason's bits, by its name without the severity suffix.
struct ReasonRow {
    const char* reason;
    std::uint32_t bits;
};
constexpr ReasonRow kReasons[] = {
    {"offline", kOffline},
    {"connecting-to-device", kOffline},
    {"toner-empty", kNoToner},
    {"media-empty", kPaperOut},
    {"media-jam", kPaperJam},
    {"door-open", kDoorOpen},
    {"cover-open", kDoorOpen},
    {"spool-area-full", kOutOfMemory},
};

bool ends_with(const std::string& s, const char* suffix) {
    const std::size_t n = std::strlen(suffix);
    return s.size() > n && s.compare(s.size() - n, n, suffix) == 0;
}

std::string base_reason(const std::string& r) {
    for (const char* suffix : {"-report", "-warning", "-error"})
        if (ends_with(r, suffix))
            return r.substr(0, r.size() - std::strlen(suffix));
    return r;
}

std::vector<std::string> split_reasons(const char* text) {
    std::vector<std::string> out;
    std::string all = text ? text : "";
    for (std::size_t from = 0; from <= all.size();) {
        const std::size_t to = std::min(all.find(',', from), all.size());
        if (to > from)
            out.push_back(all.substr(from, to - from));
        from = to + 1;
    }
    return out;
}

} // namespace

std::uint32_t status_bits(int state, const std::vector<std::string>& reasons) {
    std::uint32_t bits = 0;
    bool fault = false;
    for (const std::string& r : reasons) {
        if (r == "none" || r == "paused")
            continue;
        // A report or a warning is no fault: a queue paused by hand stays paused with one.
        // A reason without a severity counts as an error, as IPP has it.
        if (!ends_with(r, "-report") && !ends_with(r, "-warning"))
            fault = true;
        const std::string base = base_reason(r);
        for (const ReasonRow& row : kReasons)
            if (base == row.reason)
                bits |= row.bits;
    }
    if (state == kStateStopped)
        bits |= fault ? kError : kPaused; // paused by hand, or stopped by a fault
    if (state == kStateProcessing)
        bits |= kProcessing;
    return bits;
}

bool printer_status(const char* name, std::uint32_t& status, int* error) {
    const Cups& c = cups();
    if (!c.ok) {
        *error = -1;
        return false;
    }
    cups_dest_t* dest = c.get_named_dest(CUPS_HTTP_DEFAULT, name, nullptr);
    if (dest == nullptr) {
        const ipp_status_t e = c.last_error();
        if (e == IPP_STATUS_ERROR_NOT_FOUND || e == IPP_STATUS_OK) {
            status = kNotAvailable;
            return true;
        }
        *error = static_cast<int>(e);
        return false;
    }
    const char* state = c.get_option("printer-state", dest->num_options, dest->options);
    const char* reasons = c.get_option("printer-state-reasons", dest->num_options, dest->options);
    status = status_bits(state ? std::atoi(state) : kStateIdle, split_reasons(reasons));
    c.free_dests(1, dest);
    return true;
}

bool resume_printer(const char* name, int* error) {
    const Cups& c = cups();
    if (!c.ok) {
        *error = -1;
        return false;
    }
    char uri[1024];
    c.assemble_uri(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0,
                   "/printers/%s", name);
    ipp_t* request = c.ipp_new_request(IPP_OP_RESUME_PRINTER);
    c.ipp_add_string(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ipp_t* response = c.do_request(CUPS_HTTP_DEFAULT, request, "/admin/");
    if (response != nullptr)
        c.ipp_delete(response);
    const ipp_status_t e = c.last_error();
    if (e > IPP_STATUS_OK_EVENTS_COMPLETE) {
        *error = static_cast<int>(e);
        return false;
    }
    return true;
}

RawJob raw_job(const char* printer, const char* document, const void* data, std::size_t size) {
    RawJob job;
    const Cups& c = cups();
    if (!c.ok) {
        job.failed = "OpenPrinter";
        job.error = -1;
        return job;
    }
    cups_dest_t* dest = c.get_named_dest(CUPS_HTTP_DEFAULT, printer, nullptr);
    if (dest == nullptr) {
        job.failed = "OpenPrinter";
        job.error = static_cast<int>(c.last_error());
        return job;
    }
    c.free_dests(1, dest);
    const int id = c.create_job(CUPS_HTTP_DEFAULT, printer, document, 0, nullptr);
    if (id <= 0 || c.start_document(CUPS_HTTP_DEFAULT, printer, id, document, CUPS_FORMAT_RAW, 1) !=
                       HTTP_STATUS_CONTINUE) {
        job.failed = "StartDocPrinter";
        job.error = static_cast<int>(c.last_error());
        return job;
    }
    const char* bytes = static_cast<const char*>(data);
    while (job.written < size) {
        const std::size_t piece = std::min<std::size_t>(size - job.written, 65536);
        if (c.write_request_data(CUPS_HTTP_DEFAULT, bytes + job.written, piece) !=
            HTTP_STATUS_CONTINUE) {
            job.failed = "WritePrinter";
            job.error = static_cast<int>(c.last_error());
            break;
        }
        job.written += piece;
    }
    const ipp_status_t finished = c.finish_document(CUPS_HTTP_DEFAULT, printer);
    if (job.failed.empty() && finished > IPP_STATUS_OK_EVENTS_COMPLETE) {
        job.failed = "EndDocPrinter";
        job.error = static_cast<int>(finished);
    }
    return job;
}

// ---- The print set-up ----

namespace {

// System paper codes by PWG media name.
struct PaperRow {
    int code;
    const char* pwg;
};
constexpr PaperRow kPapers[] = {
    {1, "na_letter_8.5x11in"},       {3, "na_ledger_11x17in"},
    {5, "na_legal_8.5x14in"},        {6, "na_invoice_5.5x8.5in"},
    {7, "na_executive_7.25x10.5in"}, {8, "iso_a3_297x420mm"},
    {9, "iso_a4_210x297mm"},         {11, "iso_a5_148x210mm"},
    {12, "jis_b4_257x364mm"},        {13, "jis_b5_182x257mm"},
    {14, "na_foolscap_8.5x13in"},    {16, "na_10x14_10x14in"},
    {20, "na_number-10_4.125x9.5in"}, {27, "iso_dl_110x220mm"},
    {28, "iso_c5_162x229mm"},        {29, "iso_c3_324x458mm"},
    {30, "iso_c4_229x324mm"},        {31, "iso_c6_114x162mm"},
    {33, "iso_b4_250x353mm"},        {34, "iso_b5_176x250mm"},
    {37, "na_monarch_3.875x7.5in"},  {43, "jpn_hagaki_100x148mm"},
    {66, "iso_a2_420x594mm"},        {70, "iso_a6_105x148mm"},
};

const char* pwg_of(int code) {
    for (const PaperRow& r : kPapers)
        if (r.code == code)
            return r.pwg;
    return nullptr;
}

// A destination with its media data, freed when the object goes.
class Destination {
  public:
    Destination(const Cups& c, const char* name) : c_(c) {
        dest_ = c.get_named_dest(CUPS_HTTP_DEFAULT, name, nullptr);
        if (dest_ != nullptr)
            info_ = c.copy_dest_info(CUPS_HTTP_DEFAULT, dest_);
    }
    ~Destination() {
        if (info_ != nullptr)
            c_.free_dest_info(info_);
        if (dest_ != nullptr)
            c_.free_dests(1, dest_);
    }
    Destination(const Destination&) = delete;
    Destination& operator=(const Destination&) = delete;
    bool ok() const { return info_ != nullptr; }
    cups_dest_t* dest() const { return dest_; }
    cups_dinfo_t* info() const { return info_; }
    ipp_attribute_t* default_of(const char* option) const {
        return c_.find_dest_default(CUPS_HTTP_DEFAULT, dest_, info_, option);
    }

  private:
    const Cups& c_;
    cups_dest_t* dest_ = nullptr;
    cups_dinfo_t* info_ = nullptr;
};

// Hundredths of a millimetre in pixels at `ppi`.
int pixels(int hundredths_mm, int ppi) {
    return static_cast<int>(std::lround(static_cast<double>(hundredths_mm) * ppi / 2540.0));
}

// The media of a paper code: by its PWG name, or by its place in the printer's list.
bool media_of(const Cups& c, const Destination& d, int code, cups_size_t& size) {
    if (code >= kFirstPrinterPaper)
        return c.media_by_index(CUPS_HTTP_DEFAULT, d.dest(), d.info(), code - kFirstPrinterPaper,
                                0, &size) != 0;
    const char* pwg = pwg_of(code);
    return pwg != nullptr &&
           c.media_by_name(CUPS_HTTP_DEFAULT, d.dest(), d.info(), pwg, 0, &size) != 0;
}

// The page of a media at the destination's default resolution (300 dpi when it names none),
// turned with the page when landscape.
void fill_context(const Cups& c, const Destination& d, const cups_size_t& m, bool landscape,
                  DeviceContext& out) {
    int x = 300, y = 300;
    if (ipp_attribute_t* a = d.default_of("printer-resolution");
        a != nullptr && c.get_value_tag(a) == IPP_TAG_RESOLUTION) {
        ipp_res_t units;
        int yres = 0;
        const int xres = c.get_resolution(a, 0, &yres, &units);
        if (xres > 0 && yres > 0) {
            x = units == IPP_RES_PER_CM ? static_cast<int>(std::lround(xres * 2.54)) : xres;
            y = units == IPP_RES_PER_CM ? static_cast<int>(std::lround(yres * 2.54)) : yres;
        }
    }
    DeviceContext dc;
    dc.ppi_x = x;
    dc.ppi_y = y;
    dc.physical_width = pixels(m.width, x);
    dc.physical_height = pixels(m.length, y);
    dc.offset_x = pixels(m.left, x);
    dc.offset_y = pixels(m.top, y);
    dc.printable_width = pixels(m.width - m.left - m.right, x);
    dc.printable_height = pixels(m.length - m.top - m.bottom, y);
    if (landscape) {
        std::swap(dc.ppi_x, dc.ppi_y);
        std::swap(dc.physical_width, dc.physical_height);
        std::swap(dc.offset_x, dc.offset_y);
        std::swap(dc.printable_width, dc.printable_height);
    }
    out = dc;
}

std::mutex g_setups_lock;
std::map<std::int64_t, PrintSetup>& setups() {
    static auto* m = new std::map<std::int64_t, PrintSetup>; // lives as long as the process
    return *m;
}
std::int64_t g_next_setup = 0x5e70;

} // namespace

int paper_code(const char* pwg_media) {
    if (pwg_media != nullptr)
        for (const PaperRow& r : kPapers)
            if (std::strcmp(r.pwg, pwg_media) == 0)
                return r.code;
    return 0;
}

bool default_setup(PrintSetup& out) {
    const Cups& c = cups();
    if (!c.ok)
        return false;
    Destination d(c, nullptr);
    if (!d.ok())
        return false;
    PrintSetup s;
    s.names.device = d.dest()->name;
    if (const char* uri = c.get_option("device-uri", d.dest()->num_options, d.dest()->options))
        s.names.port = uri;
    if (ipp_attribute_t* a = d.default_of("orientation-requested");
        a != nullptr && c.get_value_tag(a) == IPP_TAG_ENUM) {
        const int o = c.get_integer(a, 0); // 3 portrait, 4 landscape, 5 and 6 reversed
        if (o >= 3 && o <= 6) {
            s.mode.orientation_set = true;
            s.mode.orientation = o == 4 || o == 5 ? kLandscape : kPortrait;
        }
    }
    // A destination without media data (a raw queue) has a mode and names but no page.
    cups_size_t media{};
    const char* name = nullptr;
    if (ipp_attribute_t* a = d.default_of("media"); a != nullptr)
        name = c.get_string(a, 0, nullptr);
    if (name == nullptr || c.media_by_name(CUPS_HTTP_DEFAULT, d.dest(), d.info(), name, 0, &media) == 0) {
        out = s;
        return true;
    }
    s.mode.paper = paper_code(media.media);
    s.mode.paper_set = s.mode.paper != 0;
    fill_context(c, d, media, s.mode.orientation_set && s.mode.orientation == kLandscape,
                 s.context);
    out = s;
    return true;
}

bool reset_context(PrintSetup& setup) {
    const Cups& c = cups();
    if (!c.ok)
        return false;
    Destination d(c, setup.names.device.c_str());
    cups_size_t media{};
    if (!d.ok() || !media_of(c, d, setup.mode.paper, media))
        return false;
    fill_context(c, d, media,
                 setup.mode.orientation_set && setup.mode.orientation == kLandscape,
                 setup.context);
    return true;
}

bool paper_list(const DeviceNames& names, std::vector<PaperEntry>& out) {
    out.clear();
    const Cups& c = cups();
    if (!c.ok)
        return false;
    Destination d(c, names.device.c_str());
    if (!d.ok())
        return false;
    const int n = c.media_count(CUPS_HTTP_DEFAULT, d.dest(), d.info(), 0);
    for (int i = 0; i < n; ++i) {
        cups_size_t m{};
        if (c.media_by_index(CUPS_HTTP_DEFAULT, d.dest(), d.info(), i, 0, &m) == 0)
            continue;
        PaperEntry e;
        e.code = paper_code(m.media);
        if (e.code == 0)
            e.code = kFirstPrinterPaper + i;
        e.width = static_cast<int>(std::lround(m.width / 10.0));
        e.length = static_cast<int>(std::lround(m.length / 10.0));
        out.push_back(e);
    }
    return true;
}

SetupHandles register_setup(const PrintSetup& setup) {
    std::lock_guard<std::mutex> lock(g_setups_lock);
    SetupHandles h;
    h.context = g_next_setup;
    h.mode = g_next_setup + 1;
    h.names = g_next_setup + 2;
    g_next_setup += 4;
    setups()[h.context] = setup;
    return h;
}

// The set-up whose three handles these are; nullptr otherwise.  The lock is held.
static PrintSetup* setup_of(const SetupHandles& h) {
    if (h.mode != h.context + 1 || h.names != h.context + 2)
        return nullptr;
    auto it = setups().find(h.context);
    return it == setups().end() ? nullptr : &it->second;
}

bool find_setup(const SetupHandles& handles, PrintSetup& out) {
    std::lock_guard<std::mutex> lock(g_setups_lock);
    const PrintSetup* s = setup_of(handles);
    if (s != nullptr)
        out = *s;
    return s != nullptr;
}

bool update_setup(const SetupHandles& handles, const PrintSetup& setup) {
    std::lock_guard<std::mutex> lock(g_setups_lock);
    PrintSetup* s = setup_of(handles);
    if (s != nullptr)
        *s = setup;
    return s != nullptr;
}

void release_setup(const SetupHandles& handles) {
    std::lock_guard<std::mutex> lock(g_setups_lock);
    if (setup_of(handles) != nullptr)
        setups().erase(handles.context);
}

} // namespace print_system
