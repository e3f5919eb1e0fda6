// The parameter records of a report job: one assignment per record, kept in a chain in the
// job's order.  The job reader builds them; the parameter pass applies them to the report.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace rptviewer {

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

    // Links an entry holding `a` behind the last entry of the chain.
    void Append(std::unique_ptr<ParameterAssignment> a);
    // Entries after the head.
    std::size_t count() const;

    std::unique_ptr<ParameterAssignment> Assignment;
    std::unique_ptr<ParameterEntry> Next;

  private:
    ParameterEntry* tail_ = nullptr; // the head's last entry, so appending stays cheap
};

} // namespace rptviewer
