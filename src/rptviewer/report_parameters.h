// The parameter records of a report job: one assignment per record, kept in a chain in the
// job's order.  The job reader builds them; the parameter pass applies them to the report.
#pragma once

#include "rptviewer/report_runtime.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace rptviewer {

// One field of the report during the parameter pass.
struct ParameterUsage {
    std::string Name;       // the field's name text, 8-bit
    int32_t MultiValue = 0; // -1 when it takes several values
    int32_t Count = 0;      // values and ranges given to it in this pass
};

// Where the pass shows its messages: a box (owner, text) unless the run is silent.
using ParameterBox = std::function<void(void* owner, const std::u16string& text)>;

// The record types of the eight kinds.
enum class AssignmentKind : uint32_t {
    TextValue = 101,
    NumberValue = 102,
    DateValue = 103,
    TimeValue = 104,
    TextRange = 105,
    NumberRange = 106,
    DateRange = 107,
    TimeRange = 108
};

class ParameterAssignment {
  public:
    virtual ~ParameterAssignment() = default;
    AssignmentKind Kind;
    std::string Name; // 8-bit, EX_MAZOVIA
    bool is_range() const { return static_cast<uint32_t>(Kind) >= 105; }

    // Gives the record to the report's field of the same name and counts it; on failure shows
    // its message and returns false.  A runtime error while field names are read is thrown as
    // RuntimeError, for the opener.
    bool Apply(RrObject* report, std::vector<ParameterUsage>& usages, const ParameterBox& box) const;

  protected:
    ParameterAssignment(AssignmentKind kind, std::string name) : Kind(kind), Name(std::move(name)) {}
};

class ValueAssignment : public ParameterAssignment {
  public:
    ValueAssignment(AssignmentKind kind, std::string name, std::u16string value)
        : ParameterAssignment(kind, std::move(name)), Value(std::move(value)) {}
    std::u16string Value;
};

class RangeAssignment : public ParameterAssignment {
  public:
    RangeAssignment(AssignmentKind kind, std::string name, std::u16string start,
                    std::u16string end, uint32_t bound)
        : ParameterAssignment(kind, std::move(name)), Start(std::move(start)), End(std::move(end)),
          BoundFlags(bound) {}
    std::u16string Start;
    std::u16string End;
    uint32_t BoundFlags;
};

// One link of the chain; the head of a chain holds no assignment.  Destroying an entry frees
// the rest of the chain one entry at a time, never by recursion.
class ParameterEntry {
  public:
    ParameterEntry() = default;
    explicit ParameterEntry(std::unique_ptr<ParameterAssignment> a) : Assignment(std::move(a)) {}
    ParameterEntry(const ParameterEntry&) = delete;
    ParameterEntry& operator=(const ParameterEntry&) = delete;
    ~ParameterEntry();

    // Applies this entry's assignment and every following one, in order; false at the first
    // failure, true at the end.
    bool Apply(RrObject* report, std::vector<ParameterUsage>& usages, const ParameterBox& box) const;

    // Links an entry holding `a` behind the last entry of the chain.
    void Append(std::unique_ptr<ParameterAssignment> a);
    // Entries after the head.
    std::size_t count() const;

    std::unique_ptr<ParameterAssignment> Assignment;
    std::unique_ptr<ParameterEntry> Next;

  private:
    ParameterEntry* tail_ = nullptr; // the head's last entry, so appending stays cheap
};

// The parameter pass over the report's fields; `owner` owns the box of a field left without a
// value.  True lets the opening go on.  Runtime errors while the fields are listed are thrown.
bool ApplyReportParameters(RrObject* report, const ParameterEntry& entries, void* owner,
                           const ParameterBox& box);

// The conversions, for tests: a number by strtod in the "C" locale after each unit above U+00FF
// became "?"; a date (day, month, year at units 0, 3 and 6) or a time (hour, minute, second at
// 0, 3, 6) as a variant date; false when the numbers form no date or time.  The bound value of
// a range's flag word.
double number_of(const std::u16string& text);
bool date_of(const std::u16string& text, double& out);
bool time_of(const std::u16string& text, double& out);
int32_t bound_of(uint32_t flags);

} // namespace rptviewer
