// Test support for schemakit: a recording error sink and the allocation countdown.
#pragma once

#include "phrasebook/messages.h"
#include "schemakit/path_file.h"
#include "schemakit/sk_alloc.h"
#include "testing/fault_sim.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace schemakit_test {

// An Err0Sink that records each report: the acronym and its parameters, read from the 64-bit
// slots by the pattern the test gives for that acronym ("t" a text, "d" a number), e.g.
// {{"FILE_12_701", "td"}}.  A report of an acronym without a pattern fails the test.
class RecordingSink {
  public:
    struct Report {
        std::string acr;
        std::vector<std::string> params;
    };

    explicit RecordingSink(std::map<std::string, std::string> patterns)
        : patterns_(std::move(patterns)) {
        hook_.sink.func = &RecordingSink::call;
        hook_.self = this;
    }
    RecordingSink(const RecordingSink&) = delete;
    RecordingSink& operator=(const RecordingSink&) = delete;

    Err0Sink* sink() { return &hook_.sink; }
    // The same sink in the form PathFileToLines takes, with its log flag.
    PathFileErrSink* path_sink(bool log_too) {
        path_hook_.ps.sink.func = &RecordingSink::call_path;
        path_hook_.ps.log_too = log_too ? 1 : 0;
        path_hook_.self = this;
        return &path_hook_.ps;
    }
    const std::vector<Report>& reports() const { return reports_; }
    // "ACR(p0,p1)" for each report, in order.
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        for (const Report& r : reports_) {
            std::string l = r.acr + "(";
            for (std::size_t i = 0; i < r.params.size(); ++i)
                l += (i ? "," : "") + r.params[i];
            out.push_back(l + ")");
        }
        return out;
    }
    void clear() { reports_.clear(); }

  private:
    struct Hook {
        Err0Sink sink; // first: the sink's address is the hook's
        RecordingSink* self;
    };

    struct PathHook {
        PathFileErrSink ps; // first, as above
        RecordingSink* self;
    };

    static int64_t call(Err0Sink* s, const char* acr, va_list values) {
        return reinterpret_cast<Hook*>(s)->self->record(acr, values);
    }
    static int64_t call_path(Err0Sink* s, const char* acr, va_list values) {
        return reinterpret_cast<PathHook*>(s)->self->record(acr, values);
    }

    int64_t record(const char* acr, va_list values) {
        RecordingSink* self = this;
        Report r{acr ? acr : "(null)", {}};
        auto it = self->patterns_.find(r.acr);
        if (it == self->patterns_.end()) {
            ADD_FAILURE() << "report of " << r.acr << " without a pattern";
        } else {
            for (char k : it->second) {
                const int64_t v = va_arg(values, int64_t);
                if (k == 't')
                    r.params.push_back(v ? reinterpret_cast<const char*>(v) : "");
                else
                    r.params.push_back(std::to_string(static_cast<int32_t>(v)));
            }
        }
        self->reports_.push_back(std::move(r));
        return 0;
    }

    Hook hook_;
    PathHook path_hook_{};
    std::map<std::string, std::string> patterns_;
    std::vector<Report> reports_;
};

// The reports of the path-file and integration-file readers: the file and, for most, the line.
inline const std::map<std::string, std::string>& path_file_patterns() {
    static const std::map<std::string, std::string> patterns = {
        {"DIAL_1003", "t"},
        {"DIAL_1004", "td"},
        {"DIAL_1005", "td"},
        {"DIAL_1006", "td"},
        {"DIAL_1007", "td"},
        {"DIAL_1008", "td"},
        {"DIAL_1009", "td"},
        {"DIAL_1010", ""},
        {"DIAL_1011", "td"},
        {"DIAL_1012", "td"},
        {"FILE_1_707", "t"},
        {"FILE_705", "t"},
        {"FILE_12_701", "td"},
        {"ITG_ERR_NO_EXT_PTH", "td"},
        {"ITG_ERR_BAD_APP_NAME", "td"},
        {"ITG_ERR_APP_NAME_MAX_LEN", "td"},
        {"ITG_ERR_NO_APP_NAME", "td"},
        {"ITG_ERR_BAD_BAD_DIR", "td"},
    };
    return patterns;
}

// The fault harness's seam (testing/fault_sim.h) over the library's allocations (sk_alloc.h):
// while it lives, it is the allocation hook.  One at a time.
class AllocationFaults : public zt::CountdownSeam {
  public:
    AllocationFaults() {
        current() = this;
        schemakit::set_allocation_fail_hook([] { return current()->next_fails(); });
    }
    ~AllocationFaults() override {
        schemakit::set_allocation_fail_hook(nullptr);
        current() = nullptr;
    }
    AllocationFaults(const AllocationFaults&) = delete;
    AllocationFaults& operator=(const AllocationFaults&) = delete;

  private:
    static AllocationFaults*& current() {
        static AllocationFaults* f = nullptr;
        return f;
    }
};

// One allocation failing for the life of the object: after `successes` more allocations
// succeed the next one fails, and later ones succeed again; -1 makes none fail.
struct FailAllocationAfter {
    explicit FailAllocationAfter(int successes) {
        if (successes >= 0)
            seam_.arm(successes + 1, false);
    }

  private:
    AllocationFaults seam_;
};

} // namespace schemakit_test
