// The interlocked primitives, over the compiler's sequentially consistent atomic builtins
// (one locked instruction each on x86-64).
#include "basekit/interlocked.h"

namespace {

constexpr int kOrder = __ATOMIC_SEQ_CST;

template <typename T> T exchange_add(volatile T* var, T operand) {
    return __atomic_fetch_add(var, operand, kOrder);
}

template <typename T> T exchange(volatile T* var, T operand) {
    return __atomic_exchange_n(var, operand, kOrder);
}

template <typename T> T compare_exchange(volatile T* var, T operand, T comparand) {
    // On failure the builtin leaves the value found in `comparand`; on success it is the same.
    __atomic_compare_exchange_n(var, &comparand, operand, false, kOrder, kOrder);
    return comparand;
}

} // namespace

uint8_t LockedXAddByte(volatile uint8_t* var, uint8_t operand) noexcept {
    return exchange_add(var, operand);
}
uint16_t LockedXAddWord2(volatile uint16_t* var, uint16_t operand) noexcept {
    return exchange_add(var, operand);
}
uint32_t LockedXAddWord(volatile uint32_t* var, uint32_t operand) noexcept {
    return exchange_add(var, operand);
}
uint32_t LockedXAddInt(volatile uint32_t* var, uint32_t operand) noexcept {
    return exchange_add(var, operand);
}
uint32_t LockedIncrementWord(volatile uint32_t* var) noexcept {
    return __atomic_add_fetch(var, 1u, kOrder);
}

uint8_t LockedXchgByte(volatile uint8_t* var, uint8_t operand) noexcept {
    return exchange(var, operand);
}
uint32_t LockedXchgWord4(volatile uint32_t* var, uint32_t operand) noexcept {
    return exchange(var, operand);
}
uint32_t LockedXchgInt4(volatile uint32_t* var, uint32_t operand) noexcept {
    return exchange(var, operand);
}
void* LockedXchgPtr(void* volatile* var, void* operand) noexcept { return exchange(var, operand); }
uint64_t LockedXchgUlongP(volatile uint64_t* var, uint64_t operand) noexcept {
    return exchange(var, operand);
}

uint8_t LockedCmpXchgByte(volatile uint8_t* var, uint8_t operand, uint8_t comparand) noexcept {
    return compare_exchange(var, operand, comparand);
}
uint32_t LockedCmpXchgWord4(volatile uint32_t* var, uint32_t operand, uint32_t comparand) noexcept {
    return compare_exchange(var, operand, comparand);
}
uint32_t LockedCmpXchgInt4(volatile uint32_t* var, uint32_t operand, uint32_t comparand) noexcept {
    return compare_exchange(var, operand, comparand);
}
void* LockedCmpXchgPtr(void* volatile* var, void* operand, void* comparand) noexcept {
    return compare_exchange(var, operand, comparand);
}
uint64_t LockedCmpXchgUlongP(volatile uint64_t* var, uint64_t operand,
                             uint64_t comparand) noexcept {
    return compare_exchange(var, operand, comparand);
}

void LockedOrByte(volatile uint8_t* var, uint8_t operand) noexcept {
    __atomic_fetch_or(var, operand, kOrder);
}
void LockedOrWord4(volatile uint32_t* var, uint32_t operand) noexcept {
    __atomic_fetch_or(var, operand, kOrder);
}
void LockedAndByte(volatile uint8_t* var, uint8_t operand) noexcept {
    __atomic_fetch_and(var, operand, kOrder);
}
void LockedAndWord4(volatile uint32_t* var, uint32_t operand) noexcept {
    __atomic_fetch_and(var, operand, kOrder);
}
