// Atomic read-modify-write operations on 8-, 16-, 32- and 64-bit variables, for one-time
// initialisation flags, reference counts and lock-free state bytes shared between threads.
// Each is one indivisible operation with a full memory barrier (sequentially consistent)
// against every other access to the same variable; none blocks.  The variable's address comes
// first, then the operand, then (for compare-exchange) the value to compare with.  Additions
// wrap around at the width.  Names given in pairs are the same operation.
#pragma once

#include "platform/api.h"

#include <stdint.h>

ZORVA_BEGIN_DECLS

// Add the operand; the value before.
ZORVA_API uint8_t LockedXAddByte(volatile uint8_t* var, uint8_t operand) ZORVA_NOEXCEPT;
ZORVA_API uint16_t LockedXAddWord2(volatile uint16_t* var, uint16_t operand) ZORVA_NOEXCEPT;
ZORVA_API uint32_t LockedXAddWord(volatile uint32_t* var, uint32_t operand) ZORVA_NOEXCEPT;
ZORVA_API uint32_t LockedXAddInt(volatile uint32_t* var, uint32_t operand) ZORVA_NOEXCEPT;
// Add 1; the value after (the only one here that returns the new value).
ZORVA_API uint32_t LockedIncrementWord(volatile uint32_t* var) ZORVA_NOEXCEPT;

// Store the operand; the value before.
ZORVA_API uint8_t LockedXchgByte(volatile uint8_t* var, uint8_t operand) ZORVA_NOEXCEPT;
ZORVA_API uint32_t LockedXchgWord4(volatile uint32_t* var, uint32_t operand) ZORVA_NOEXCEPT;
ZORVA_API uint32_t LockedXchgInt4(volatile uint32_t* var, uint32_t operand) ZORVA_NOEXCEPT;
ZORVA_API void* LockedXchgPtr(void* volatile* var, void* operand) ZORVA_NOEXCEPT;
ZORVA_API uint64_t LockedXchgUlongP(volatile uint64_t* var, uint64_t operand) ZORVA_NOEXCEPT;

// Store the operand when the variable equals the comparand; the value found before, so the
// store happened exactly when the result equals the comparand.
ZORVA_API uint8_t LockedCmpXchgByte(volatile uint8_t* var, uint8_t operand,
                                    uint8_t comparand) ZORVA_NOEXCEPT;
ZORVA_API uint32_t LockedCmpXchgWord4(volatile uint32_t* var, uint32_t operand,
                                      uint32_t comparand) ZORVA_NOEXCEPT;
ZORVA_API uint32_t LockedCmpXchgInt4(volatile uint32_t* var, uint32_t operand,
                                     uint32_t comparand) ZORVA_NOEXCEPT;
ZORVA_API void* LockedCmpXchgPtr(void* volatile* var, void* operand,
                                 void* comparand) ZORVA_NOEXCEPT;
ZORVA_API uint64_t LockedCmpXchgUlongP(volatile uint64_t* var, uint64_t operand,
                                       uint64_t comparand) ZORVA_NOEXCEPT;

// OR or AND the operand in.
ZORVA_API void LockedOrByte(volatile uint8_t* var, uint8_t operand) ZORVA_NOEXCEPT;
ZORVA_API void LockedOrWord4(volatile uint32_t* var, uint32_t operand) ZORVA_NOEXCEPT;
ZORVA_API void LockedAndByte(volatile uint8_t* var, uint8_t operand) ZORVA_NOEXCEPT;
ZORVA_API void LockedAndWord4(volatile uint32_t* var, uint32_t operand) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
