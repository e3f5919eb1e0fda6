// The job reader on any input: it never reads past a text's length, and a record is applied
// whole or not at all (the entries built are well formed).
#include "rptviewer/job_file.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    rptviewer::ReportViewerApp app;
    const bool complete =
        rptviewer::read_job(app, std::string_view(reinterpret_cast<const char*>(data), size));
    if (!complete && (app.JobComplete || !app.ConnectionText.empty()))
        std::abort();
    for (const auto* e = app.ParameterEntries.Next.get(); e; e = e->Next.get())
        if (!e->Assignment || e->Assignment->Name.size() > 2048)
            std::abort();
    return 0;
}
