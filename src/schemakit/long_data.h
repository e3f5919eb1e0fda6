/* Long values (memo and byte-string fields too long for one message): a producer's chunks cut
 * into blocks of a chosen capacity, and the blocks put together again on the receiving side.
 * The operations copy bytes only; they allocate nothing. */
#pragma once

#include "platform/api.h"

#include <stdint.h>

ZORVA_BEGIN_DECLS

typedef struct strAccLongData strAccLongData;
/* Called with 1, rewinds to the value's first chunk; with 0, moves to the next one.  Either way
 * it leaves the chunk in data and length; length 0 means there are no more chunks. */
typedef void (*strAccLongDataProducer)(strAccLongData* record, uint8_t restart);

/* The cursor over a long value, the caller's.  A record made from a received block has no
 * producer. */
struct strAccLongData {
    strAccLongDataProducer producer;
    const uint8_t* data; /* the current chunk, the producer's */
    uint32_t length;     /* bytes of the chunk not yet consumed */
    uint32_t position;   /* bytes of the value already sent or loaded */
    uint32_t total;      /* size of the whole value */
};

/* One block as sent: total, position of its first data byte and count (32-bit little-endian),
 * then the count data bytes.  Its storage is the caller's: the head and the capacity. */
#define STRACCLONGDATA_HEAD 12
typedef struct strAccLongDataStream {
    uint8_t head[STRACCLONGDATA_HEAD];
    /* uint8_t data[count] follow */
} strAccLongDataStream;

/* Sums the chunks from a rewind into total and returns it; the record is left at the end of the
 * value (rewind it, and set position to 0, before streaming). */
ZORVA_API uint32_t strAccLongData_Size(strAccLongData* record) ZORVA_NOEXCEPT;
/* Fills one block of at most `capacity` data bytes from the current chunk onward.  A producer
 * that gives an empty chunk before the value is complete closes the block with what it has. */
ZORVA_API void strAccLongData_To_Stream(strAccLongData* record, strAccLongDataStream* block,
                                        uint32_t capacity) ZORVA_NOEXCEPT;
/* True when the whole value has been sent. */
ZORVA_API uint8_t strAccLongData_AllSend(const strAccLongData* record) ZORVA_NOEXCEPT;
/* Makes `record` a producer-less cursor over the block's data.  The block must hold the count
 * of data bytes its head claims. */
ZORVA_API void strAccLongData_From_Stream(const strAccLongDataStream* block,
                                          strAccLongData* record) ZORVA_NOEXCEPT;
/* Copies the record's bytes to buffer + position; `buffer` holds at least total bytes, and every
 * block loaded into it must carry that same total.  A chunk that would lie outside the value is
 * not copied and the answer is false.  Without a producer: whether the value is complete; with
 * one: true once every chunk is copied, false when the producer stops short. */
ZORVA_API uint8_t strAccLongData_Load(strAccLongData* record, void* buffer) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
