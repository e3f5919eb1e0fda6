/* cardsign: smart-card certificates and signatures.
 *
 * The card layer is the suite's PKCS#11 stand-in of the system's smart-card service (the
 * module it loads is the setting ZORVA_PKCS11_MODULE, else p11-kit's configured modules); it
 * is bound at the first operation, so the library loads on machines without it and only the
 * card operations fail.  Every operation reports each failure once through the caller's
 * handler (function and user value), or in a message box when the handler has no function,
 * and returns its failure value (NULL, 0 or -1).  The user's cancel of a dialog or of the PIN
 * prompt fails without a report.  Texts handed to the handler are EX_MAZOVIA; texts and blocks
 * handed out come from the suite heap and are freed with Afree (a SmartCardData with
 * FreeSmartCardData).  The operations run on the caller's user-interface thread, one at a time
 * in the process. */
#pragma once
#include "platform/api.h"
#include <stdint.h>

/* The handler: (user value, parameter text, message acronym); its result is the report's. */
typedef int (*CardErrorFunc)(void* user, const char* param, const char* acr);

/* The card data record of _GetSmartCardData. */
typedef struct SmartCardData {
    char* serial;       /* upper-case hexadecimal */
    int32_t from[6];    /* start of validity, UTC: year, month, day, hour, minute, second */
    int32_t to[6];      /* end of validity, the same */
    char* common_name;  /* UTF-8 */
    char* pem;          /* the certificate as PEM */
    char* signature;    /* the "clvs" text of the data signed, NULL when none was given */
    char* key_location; /* "%.4d" of the provider name's UTF-8 size + 1, provider, container */
    unsigned char* der; /* the certificate's encoding */
    uint32_t der_length;
    const void* cert; /* the card service's certificate context, with its key */
} SmartCardData;

ZORVA_BEGIN_DECLS

/* The parent window of the library's message boxes and dialogs. */
ZORVA_API void LibLoad(void* window) ZORVA_NOEXCEPT;

/* The user picks a card and, when it holds more than one certificate valid now, one of them;
 * with data (length > 0) the card signs its MD5 digest.  Flags bit 0: the certificates of the
 * user's "MY" store that belong to the card; clear: the card's own key containers.  The title
 * (Windows-1250, or NULL) captions the dialogs.  NULL after a report or a cancel. */
ZORVA_API SmartCardData* _GetSmartCardData(void* parent, const void* data, int length,
                                           const char* title, CardErrorFunc func, void* user,
                                           int flags) ZORVA_NOEXCEPT;
ZORVA_API void FreeSmartCardData(SmartCardData* card) ZORVA_NOEXCEPT;

/* The "clvs" signature text of the data by the card of the record, or NULL.  The key location
 * must be the record's, byte for byte (NULL without a report when not).  Digest NULL: the card
 * signs the MD5 digest of the data; "SHA1" or "SHA": the data is the 20-byte SHA-1 value.  A
 * PIN is handed to the card without a prompt; without one the card's prompt asks for it. */
ZORVA_API char* WCSignWithSmartCard(SmartCardData* card, const char* key_location, const void* data,
                                    int length, const char* digest, const char* pin,
                                    CardErrorFunc func, void* user) ZORVA_NOEXCEPT;
/* The confirmation dialog: the signer's certificate, the text to sign and the legal notice.
 * 1 for OK, else 0.  *out is cleared to 0.  Texts Windows-1250, each may be NULL. */
ZORVA_API int WCSignAsk(CardErrorFunc func, void* user, const void* der, int der_length,
                        const char* text, const char* title, const char* ok_caption,
                        const char* cancel_caption, void* parent, int64_t* out) ZORVA_NOEXCEPT;
/* The state of the certificate's chain of trust at the local time given, as status names
 * joined by "," ("no_error", "is_self_signed", ...) in *out, or NULL after a report. */
ZORVA_API void WCVerifyCertificate(CardErrorFunc func, void* user, const void* der, int der_length,
                                   int year, int month, int day, int hour, int minute, int second,
                                   char** out) ZORVA_NOEXCEPT;
/* The DER length of the first certificate of the user's stores with that SHA-1 fingerprint
 * (0 when none, -1 when the card layer cannot be bound); a copy in *der. */
ZORVA_API int WCFindCertificateWithSHA1(CardErrorFunc func, void* user, unsigned char** der,
                                        int* der_length, const void* sha1,
                                        int sha1_length) ZORVA_NOEXCEPT;

/* Card-data handles: each takes the size of its argument block and the block; results are
 * written into the block (see the Fm*Block records).  Failures are shown as message boxes. */
ZORVA_API void FmGetCardData(int size, void* block) ZORVA_NOEXCEPT;
ZORVA_API void FmLoadPEMCertificate(int size, void* block) ZORVA_NOEXCEPT;
ZORVA_API void FmFreeCardData(int size, void* block) ZORVA_NOEXCEPT;
ZORVA_API void FmSerialNumberCardData(int size, void* block) ZORVA_NOEXCEPT;
ZORVA_API void FmCommonNameCardData(int size, void* block) ZORVA_NOEXCEPT;
ZORVA_API void FmCertTextCardData(int size, void* block) ZORVA_NOEXCEPT;
ZORVA_API void FmYearNotBeforeCardData(int size, void* block) ZORVA_NOEXCEPT;
ZORVA_API void FmMonthNotBeforeCardData(int size, void* block) ZORVA_NOEXCEPT;
ZORVA_API void FmDayNotBeforeCardData(int size, void* block) ZORVA_NOEXCEPT;
ZORVA_API void FmHourNotBeforeCardData(int size, void* block) ZORVA_NOEXCEPT;
ZORVA_API void FmMinuteNotBeforeCardData(int size, void* block) ZORVA_NOEXCEPT;
ZORVA_API void FmSecondNotBeforeCardData(int size, void* block) ZORVA_NOEXCEPT;
ZORVA_API void FmYearNotAfterCardData(int size, void* block) ZORVA_NOEXCEPT;
ZORVA_API void FmMonthNotAfterCardData(int size, void* block) ZORVA_NOEXCEPT;
ZORVA_API void FmDayNotAfterCardData(int size, void* block) ZORVA_NOEXCEPT;
ZORVA_API void FmHourNotAfterCardData(int size, void* block) ZORVA_NOEXCEPT;
ZORVA_API void FmMinuteNotAfterCardData(int size, void* block) ZORVA_NOEXCEPT;
ZORVA_API void FmSecondNotAfterCardData(int size, void* block) ZORVA_NOEXCEPT;

ZORVA_END_DECLS

/* The argument blocks of the Fm functions (64-bit: pointers 8 bytes). */
typedef struct FmGetCardDataBlock {
    int32_t handle; /* out */
    int32_t pad_;
    const char* title;
    int32_t check;
    int32_t pad2_;
} FmGetCardDataBlock;
typedef struct FmLoadPEMBlock {
    int32_t handle; /* out */
    int32_t pending;
    const char* piece;
    int32_t final_piece;
    int32_t pad_;
} FmLoadPEMBlock;
typedef struct FmHandleBlock {
    int32_t unused_;
    int32_t handle;
} FmHandleBlock;
typedef struct FmTextBlock {
    const char* text; /* out */
    int32_t handle;
    int32_t line; /* FmCertTextCardData: from 1 */
} FmTextBlock;
typedef struct FmDateBlock {
    int32_t value; /* out */
    int32_t handle;
} FmDateBlock;
