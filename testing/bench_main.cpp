// The main function of every benchmark program.
//
// Like the test main, it points the user directories and with them the default log at a
// private directory before the first benchmark, so that a benchmark that logs (thousands of
// records a second) never fills the real user's data directory.
#include "testing/isolate.h"

#include <benchmark/benchmark.h>

int main(int argc, char** argv) {
    zt::isolate_test_binary();
    ::benchmark::Initialize(&argc, argv);
    if (::benchmark::ReportUnrecognizedArguments(argc, argv)) {
        zt::end_test_binary();
        return 1;
    }
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    zt::end_test_binary();
    return 0;
}
