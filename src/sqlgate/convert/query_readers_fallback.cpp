// Stand-ins of the statement half's long-text and blob readers for the programs that link the
// converters without that half (tests and tools of single folders): weak definitions, so that
// wherever the statement half is linked its readers are the ones called.  Each fails as the
// real reader does without a query: index 36 on the pseudo handle -1.
#include "sqlgate/diagnostics.h"
#include "sqlgate/engine/query.h"

#define READER_FALLBACK __attribute__((weak))

READER_FALLBACK int32_t QueryReadText(QueryObject*, int32_t, int32_t, QueryTextPieceFn,
                                      void*) noexcept {
    PostDiagByHandle(static_cast<HandleValue>(-1), 36, 0, nullptr, __LINE__,
                     "sqlgate/convert/query_readers_fallback");
    return -1;
}

READER_FALLBACK int32_t QueryReadBlob(QueryObject*, BlobTransfer*, void*, int32_t) noexcept {
    PostDiagByHandle(static_cast<HandleValue>(-1), 36, 0, nullptr, __LINE__,
                     "sqlgate/convert/query_readers_fallback");
    return -1;
}
