/* System database file-name masks.
 *
 * The system databases (logs, blobs, memos, users, web data, temporary databases ...) have
 * 8-character names that follow fixed masks: "?" any one character, every other character
 * itself, letter case significant.  Types run from 2 to 35 in table order; type 1 is "no system
 * database".
 *
 * Text rule (TestDbMask_, GetDbType_Mask; a NUL-terminated name or mask of at most 8
 * characters): the first characters are equal, then each mask character equals the text's or
 * is "?", a "?" also matching past the text's end; the text may not go on after the mask.
 * Field rule (TestDbMask2_, GetDbType_NameNoZero; an 8-byte name field): every position of the
 * mask that is not "?" holds the same byte, and after a mask shorter than 8 the field holds 0.
 * The classifiers take the first match in table order. */
#pragma once

#include "platform/api.h"
#include "schemakit/zdb_masks.h"

ZORVA_BEGIN_DECLS

ZORVA_API int GetDbType_Mask(const char* text) ZORVA_NOEXCEPT;
ZORVA_API int GetDbType_NameNoZero(const ZdbFileNameNoZero* name) ZORVA_NOEXCEPT;

/* The mask of each type that has one of these (a constant text). */
ZORVA_API const char* GetDbMask_SYSLOG(void) ZORVA_NOEXCEPT;
ZORVA_API const char* GetDbMask_SYSSLG(void) ZORVA_NOEXCEPT;
ZORVA_API const char* GetDbMask_SYSSLGMN(void) ZORVA_NOEXCEPT;
ZORVA_API const char* GetDbMask_SYSSLGTP(void) ZORVA_NOEXCEPT;
ZORVA_API const char* GetDbMask_SYSSLGI(void) ZORVA_NOEXCEPT;
ZORVA_API const char* GetDbMask_SYSSLGB(void) ZORVA_NOEXCEPT;
ZORVA_API const char* GetDbMask_SYSSLGT(void) ZORVA_NOEXCEPT;
ZORVA_API const char* GetDbMask_SYSSLGS0(void) ZORVA_NOEXCEPT;
ZORVA_API const char* GetDbMask_SYSSLGS1(void) ZORVA_NOEXCEPT;
ZORVA_API const char* GetDbMask_SYSSLGS2(void) ZORVA_NOEXCEPT;
ZORVA_API const char* GetDbMask_SYSSLGS3(void) ZORVA_NOEXCEPT;
ZORVA_API const char* GetDbMask_SYSSLGS4(void) ZORVA_NOEXCEPT;
ZORVA_API const char* GetDbMask_SYSSLGS5(void) ZORVA_NOEXCEPT;
ZORVA_API const char* GetDbMask_SYSSLGSM(void) ZORVA_NOEXCEPT;
ZORVA_API const char* GetDbMask_SYSSLGR(void) ZORVA_NOEXCEPT;
ZORVA_API const char* GetDbMask_SYSMEMO(void) ZORVA_NOEXCEPT;
ZORVA_API const char* GetDbMask_SYSLOG_v2(void) ZORVA_NOEXCEPT;
ZORVA_API const char* GetDbMask_MEMO(void) ZORVA_NOEXCEPT;

/* The text rule against one type's mask. */
ZORVA_API int TestDbMask_SYSLOG(const char* text) ZORVA_NOEXCEPT;
ZORVA_API int TestDbMask_SYSBLOB(const char* text) ZORVA_NOEXCEPT;
ZORVA_API int TestDbMask_SYSMEMO(const char* text) ZORVA_NOEXCEPT;
ZORVA_API int TestDbMask_SYSLOG_v2(const char* text) ZORVA_NOEXCEPT;
ZORVA_API int TestDbMask_Tmp(const char* text) ZORVA_NOEXCEPT;
ZORVA_API int TestDbMask_MEMO(const char* text) ZORVA_NOEXCEPT;
ZORVA_API int TestDbMask_TmpSrv(const char* text) ZORVA_NOEXCEPT;

/* The field rule against one type's mask. */
ZORVA_API int TestDbMask2_SYSLOG(const ZdbFileNameNoZero* name) ZORVA_NOEXCEPT;
ZORVA_API int TestDbMask2_SYSSLG(const ZdbFileNameNoZero* name) ZORVA_NOEXCEPT;
ZORVA_API int TestDbMask2_SYSSLGMN(const ZdbFileNameNoZero* name) ZORVA_NOEXCEPT;
ZORVA_API int TestDbMask2_SYSSLGTP(const ZdbFileNameNoZero* name) ZORVA_NOEXCEPT;
ZORVA_API int TestDbMask2_SYSSLGI(const ZdbFileNameNoZero* name) ZORVA_NOEXCEPT;
ZORVA_API int TestDbMask2_SYSSLGB(const ZdbFileNameNoZero* name) ZORVA_NOEXCEPT;
ZORVA_API int TestDbMask2_SYSSLGT(const ZdbFileNameNoZero* name) ZORVA_NOEXCEPT;
ZORVA_API int TestDbMask2_SYSSLGS0(const ZdbFileNameNoZero* name) ZORVA_NOEXCEPT;
ZORVA_API int TestDbMask2_SYSSLGS1(const ZdbFileNameNoZero* name) ZORVA_NOEXCEPT;
ZORVA_API int TestDbMask2_SYSSLGS2(const ZdbFileNameNoZero* name) ZORVA_NOEXCEPT;
ZORVA_API int TestDbMask2_SYSSLGS3(const ZdbFileNameNoZero* name) ZORVA_NOEXCEPT;
ZORVA_API int TestDbMask2_SYSSLGS4(const ZdbFileNameNoZero* name) ZORVA_NOEXCEPT;
ZORVA_API int TestDbMask2_SYSSLGS5(const ZdbFileNameNoZero* name) ZORVA_NOEXCEPT;
ZORVA_API int TestDbMask2_SYSSLGSM(const ZdbFileNameNoZero* name) ZORVA_NOEXCEPT;
ZORVA_API int TestDbMask2_SYSSLGR(const ZdbFileNameNoZero* name) ZORVA_NOEXCEPT;
ZORVA_API int TestDbMask2_SYSBLOB(const ZdbFileNameNoZero* name) ZORVA_NOEXCEPT;
ZORVA_API int TestDbMask2_SYSMEMO(const ZdbFileNameNoZero* name) ZORVA_NOEXCEPT;
ZORVA_API int TestDbMask2_SYSLOG_v2(const ZdbFileNameNoZero* name) ZORVA_NOEXCEPT;
ZORVA_API int TestDbMask2_Tmp(const ZdbFileNameNoZero* name) ZORVA_NOEXCEPT;
ZORVA_API int TestDbMask2_MEMO(const ZdbFileNameNoZero* name) ZORVA_NOEXCEPT;
ZORVA_API int TestDbMask2_TmpSrv(const ZdbFileNameNoZero* name) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
