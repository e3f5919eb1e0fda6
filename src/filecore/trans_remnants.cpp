// The entry points of a transaction facility that holds no transactions, and the block
// writer they were built around.  They answer as if no transaction existed; the one that
// rolls transactions back refuses while another version's leftover transaction file exists,
// since only that version can undo what it holds.
#include "filecore/line_io.h"

#include "filecore/filecore_internal.h"

#include "basekit/diag_log.h"

#include <cerrno>

using namespace filecore;

namespace {

constexpr char kLeftoverFile[] = "zorva.ts";
constexpr char kLeftoverRecord[] =
    "zorva.ts - wymaga obslugi poprzednia wersja ZorvaSERVER-a\n"
    "Uruchom poprzednia wersje aby wycofac wszystkie rozpoczete transakcje";

constexpr unsigned kZeroBlock = 256;
const void* const kZeroData = reinterpret_cast<const void*>(1);

struct TransactionState {
    int mode = 0;
    BTransLog log = nullptr;
    void* ext_pointer = nullptr;
    uint64_t ext_value = 0;
    int ext_number = 0;
};

TransactionState& transactions() {
    static TransactionState s;
    return s;
}

int write_zeros(BHandle handle, int size, int8 position) {
    static const char zeros[kZeroBlock] = {};
    int total = 0;
    while (total < size) {
        const unsigned block = size - total < static_cast<int>(kZeroBlock)
                                   ? static_cast<unsigned>(size - total)
                                   : kZeroBlock;
        const int wrote = BPWrite(handle, zeros, block, position + total);
        if (wrote < 0)
            return -1;
        total += wrote;
        if (wrote < static_cast<int>(block))
            return total;
    }
    return size;
}

} // namespace

int BWriteT(BHandle handle, const void* data, int size, int8 position) noexcept {
    if (handle < kReservedHandles) {
        errno = EBADF;
        return -1;
    }
    const std::uint32_t page = static_cast<std::uint32_t>(handle) >> kSlotBits;
    FileCore& g = core();
    if (page < static_cast<std::uint32_t>(g.page_count) &&
        g.pages[page][handle & (kPageSlots - 1)].fd == kFreeEntry) {
        SaveToLog(1, "fileio(%d)", 120);
        errno = EBADF;
        return -1;
    }
    if (size < 0) {
        errno = EINVAL;
        return -1;
    }
    if (data == kZeroData)
        return write_zeros(handle, size, position);
    return BPWrite(handle, data, static_cast<unsigned>(size), position);
}

int BRollBackPhysicalT(void) noexcept {
    const int err = errno;
    if (_Access(kLeftoverFile, 0) < 0 && errno == ENOENT) {
        errno = err;
        return 1;
    }
    SaveToLog(0, "%s", kLeftoverRecord);
    errno = err;
    return 0;
}

int BInitT(void*, BTransLog log) noexcept {
    TransactionState& t = transactions();
    t.mode = 0;
    if (log)
        t.log = log;
    return 0;
}

int BInitExtAllocT(void* pointer, uint64_t value, void*, int number) noexcept {
    TransactionState& t = transactions();
    t.ext_pointer = pointer;
    t.ext_value = value;
    t.ext_number = number;
    return t.mode;
}

int BDoneT(void) noexcept { return 1; }

int _BStatusT(BHandle handle) noexcept {
    if (handle == -1)
        return 0;
    if (handle < kReservedHandles)
        return 2;
    const int err = errno;
    const bool in_use = find_entry(handle, false) != nullptr;
    errno = err;
    return in_use ? 0 : 2;
}

void _BEndT(void) noexcept {}
void _BSwitchToTtsThread(void) noexcept {}
void BZorvaTtsUndo(void) noexcept {}
