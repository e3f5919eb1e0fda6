/* The header that starts every message of the terminal protocol, the message flags and the
 * size limits of messages, batches and queue entries.  A plain C header with no other
 * dependency: the message catalogue includes it instead of declaring its own. */
#ifndef ZORVA_TERMPROTO_MSG_HEADER_H
#define ZORVA_TERMPROTO_MSG_HEADER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 8 bytes, little-endian; the message's own fields follow from byte 8. */
typedef struct MsgHeader {
    uint16_t number;   /* message number */
    uint16_t size;     /* total size in bytes, header included; at most MSG_MAX_SIZE */
    uint16_t flags;    /* FLAG_* below */
    uint16_t reserved; /* never written by builders, ignored by readers */
} MsgHeader;

/* The reply that ends a synchronous call. */
#define FLAG_PROC_RET 0x0004
/* The request of a synchronous call. */
#define FLAG_PROC_CALL 0x0008
/* The message has the layout of its number's reply variant. */
#define FLAG_IS_RET_TYPE 0x0040
/* The message's data is compressed already: the batch that carries it is not compressed. */
#define FLAG_COMPRESSED 0x0080
/* Held back and sent ahead of the next batch. */
#define FLAG_CAN_BE_DELAYED 0x0100
/* Set by the receiving side on the first message of each delivery: the reader takes the
 * token. */
#define FLAG_TOKEN 0x0200
/* Collected for the next synchronous call, which starts its queue level with it. */
#define FLAG_MULTI_PROC 0x0400

/* The numbers the protocol layer handles itself. */
#define MSG_ADM_MSG_NUMBER 2801 /* administrator message, shown to the user */
#define MSG_FILLER_NUMBER 3812  /* header only, size 8; every receiver drops it */

#define MSG_MAX_SIZE 15146        /* a whole message, header included */
#define MSG_BUFFER_SIZE 15160     /* the message buffers builders hand out */
#define MSG_MAX_BATCH 15150       /* a batch of whole messages */
#define MSG_MAX_QUEUE_ENTRY 15153 /* the payload of one queue entry */

#ifdef __cplusplus
}
#endif

#endif
