// rptviewer: shows or exports one report per run.  `rptviewer [-n] JOBFILE|REPORT`; the exit
// code is 0 (shown or exported), 1 (nothing shown, or an error) or 2 (export cancelled).
#include "progentry/prog_entry.h"
#include "rptviewer/viewer_dialog.h"

#include <new>

int ProgramMain(HINSTANCE, HINSTANCE, int, int argc, char** argv) {
    try {
        static rptviewer::ReportViewerApp app;
        return rptviewer::InitInstanceAndRun(app, argc, argv);
    } catch (...) {
        return 1;
    }
}
