// Diagnostic records of the file calls, all written through this one function.
#pragma once

namespace basekit {

// Source names the file calls print.
inline constexpr const char* kFileLayerSource = "t/win/file32";
inline constexpr const char* kSeqWriterSource = "t/file_acc_seqwrt";

// Writes one record to the diagnostic log with `flags`; with a source, the record names it
// and `line`, else the text stands alone.  The format is the suite formatter's.  errno is
// kept.
void file_diag(unsigned flags, const char* source, int line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

} // namespace basekit
