// The chain of parameter entries.
#include "rptviewer/report_parameters.h"

namespace rptviewer {

ParameterEntry::~ParameterEntry() {
    std::unique_ptr<ParameterEntry> next = std::move(Next);
    while (next)
        next = std::move(next->Next); // the entry taken off is freed with nothing behind it
}

void ParameterEntry::Append(std::unique_ptr<ParameterAssignment> a) {
    ParameterEntry* last = tail_ ? tail_ : this;
    while (last->Next)
        last = last->Next.get();
    last->Next = std::make_unique<ParameterEntry>(std::move(a));
    tail_ = last->Next.get();
}

std::size_t ParameterEntry::count() const {
    std::size_t n = 0;
    for (const ParameterEntry* e = Next.get(); e; e = e->Next.get())
        ++n;
    return n;
}

} // namespace rptviewer
