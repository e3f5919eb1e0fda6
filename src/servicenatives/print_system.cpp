// The spooler stand-in over libcups, bound at run time.
#include "servicenatives/print_system.h"

#include <cups/cups.h>

#include <csignal>
#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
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
    bool other = false;
    for (const std::string& r : reasons) {
        if (r == "none" || r == "paused")
            continue;
        other = true;
        const std::string base = base_reason(r);
        for (const ReasonRow& row : kReasons)
            if (base == row.reason)
                bits |= row.bits;
    }
    if (state == kStateStopped)
        bits |= other ? kError : kPaused; // paused by hand, or stopped by a fault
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

bool default_orientation(int& value) {
    const Cups& c = cups();
    if (!c.ok)
        return false;
    cups_dest_t* dest = c.get_named_dest(CUPS_HTTP_DEFAULT, nullptr, nullptr);
    if (dest == nullptr)
        return false;
    char uri[1024];
    c.assemble_uri(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0,
                   "/printers/%s", dest->name);
    c.free_dests(1, dest);
    ipp_t* request = c.ipp_new_request(IPP_OP_GET_PRINTER_ATTRIBUTES);
    c.ipp_add_string(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ipp_t* response = c.do_request(CUPS_HTTP_DEFAULT, request, "/");
    if (response == nullptr)
        return false;
    ipp_attribute_t* a =
        c.find_attribute(response, "orientation-requested-default", IPP_TAG_ENUM);
    const bool found = a != nullptr;
    if (found)
        value = c.get_integer(a, 0);
    c.ipp_delete(response);
    return found;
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

} // namespace print_system
