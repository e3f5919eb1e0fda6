/* The host link: the channel through which a caller in another process drives one evalhost
 * process.
 *
 * The caller creates a 3200-byte shared block (the HostBlock) and two auto-reset events, all
 * named "evalhost %.8x" with their ids, and starts the host with a command line naming them:
 * the program's path and one argument of 40 lower-case hexadecimal digits (HostCommandLine:
 * caller process id, mapping id, reply-event id, request-event id, initial message level, each
 * "%.8x").  Then it performs one request at a time: it writes the request type and inputs into
 * the block, sets the request event and waits for the reply event or the end of the host.
 * The host opens the same objects, waits for requests, executes them and writes its results,
 * status and level into the block before it sets the reply event.
 *
 * Only values travel through the block, plus one file that the host hands to the caller
 * (request 13).  Texts in the block are NUL-terminated EX_MAZOVIA strings.  Numbers are 32-bit
 * little-endian unless said otherwise.
 *
 * The caller side (HostLinkStart, HostLinkCall and the caller operations) and the host side
 * (ParseHostArgs ... HostLinkClose) are separate object libraries; HostLinkError is shared.  A
 * link is used by one thread at a time: a caller serialises its requests on one link. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- The block ---- */

#define HOST_BLOCK_SIZE 3200

/* Header words. */
#define HB_EXIT_CODE 0    /* host, when it ends through its exit hook (722 for none) */
#define HB_REQUEST_TYPE 4 /* caller: HostRequest */
#define HB_ENGINE_ERROR 8 /* host: last engine error number */
#define HB_LINK_STATUS 12 /* host: 0 executed, 3 unknown request */
#define HB_MSG_LEVEL 16   /* caller: its level; host: its level after the request */
#define HB_DATA 20        /* request data */

/* Request 0, the session-open fields. */
#define HB_OPEN_RESULT 20
#define HB_OPEN_HANDSHAKE 24
#define HB_OPEN_PASSWORD_KIND 28
#define HB_OPEN_HAS_APPLICATION 32
#define HB_OPEN_USER_KIND 36
#define HB_OPEN_SILENT_LOGIN 37
#define HB_OPEN_SMART_CARD 38
#define HB_OPEN_DIRECTORY_LOGIN 39
#define HB_OPEN_CERTIFICATE_LOGIN 40
#define HB_OPEN_HAS_DATABASE 41
#define HB_OPEN_UTF8 42
#define HB_OPEN_PASSWORD 44
#define HB_OPEN_APPLICATION 172
#define HB_OPEN_USER 300
#define HB_OPEN_DATABASE 428
#define HB_OPEN_MODE 1452
#define HB_OPEN_PORT 1456
#define HB_OPEN_HAS_ADDRESS 1460
#define HB_OPEN_HAS_GROUP 1464
#define HB_OPEN_GROUP 1468
#define HB_OPEN_ADDRESS 1596
#define HB_OPEN_BLOB_FOLDER 1724
#define HB_OPEN_BLOB_FOLDER_MORE 1764 /* "..." behind the folder's first 40 bytes */
#define HB_OPEN_CALLER_DATA_LENGTH 2112
#define HB_OPEN_CALLER_DATA 2116
#define HB_OPEN_CERTIFICATE 2124
#define HB_OPEN_NO_BLOB_FOLDER 2512

#define HB_OPEN_TEXT_SIZE 128 /* password, application, user, group, address */
#define HB_OPEN_DATABASE_SIZE 1024
#define HB_OPEN_PATH_SIZE 388 /* blob folder, certificate */
#define HB_OPEN_CALLER_DATA_SIZE 8
#define HB_OPEN_SHOWN_FOLDER_BYTES 40

/* Requests 2 and 3. */
#define HB_EVAL_CALL_NUMBER 20
#define HB_EVAL_TEXT 24
#define HB_EVAL_RESULT 20
#define HB_EXPRESSION_MAX 3136 /* bytes of an expression, without the NUL */
#define HB_RESULT_TEXT_SIZE 3137

/* Requests 4 to 7. */
#define HB_OBSOLETE_ARG 20
#define HB_OBSOLETE4_RESULT 20
#define HB_OBSOLETE_RESULT 24
#define HB_OBSOLETE7_TEXT 28

/* Request 8. */
#define HB_FTEXT_NAME 24
#define HB_FTEXT_EXTENSION 56
#define HB_FTEXT_PARAMETER 59
#define HB_FTEXT_RESULT_CODE 20
/* Request 9. */
#define HB_FNUM_NAME 28
#define HB_FNUM_EXTENSION 60
#define HB_FNUM_PARAMETER 63
#define HB_FNUM_RESULT 20
#define HB_FORMULA_NAME_SIZE 32
#define HB_FORMULA_EXTENSION_SIZE 3
#define HB_FORMULA_PARAMETER_SIZE 3137

/* Request 10. */
#define HB_CAPABILITIES 20
#define HOST_CAPABILITIES 11 /* bits 1, 2 and 8 */

/* Request 12. */
#define HB_BLOB_STATUS 20
#define HB_BLOB_FILE 24
#define HB_BLOB_SIZE_HIGH 28
#define HB_BLOB_SIZE_LOW 32
#define HB_BLOB_KEY_LENGTH 36
#define HB_BLOB_KEY 40
#define HB_BLOB_KEY_MAX 40

/* Request 13. */
#define HB_TEMP_HANDLE 20
#define HB_TEMP_FILE 24
#define HB_TEMP_PATH_LENGTH 28
#define HB_TEMP_PATH 32
/* Request 14. */
#define HB_CLOSE_FILE 20

#ifdef __cplusplus
static_assert(HB_OPEN_NO_BLOB_FOLDER + 4 <= HOST_BLOCK_SIZE, "session-open fields");
static_assert(HB_OPEN_CERTIFICATE + HB_OPEN_PATH_SIZE == HB_OPEN_NO_BLOB_FOLDER, "layout");
static_assert(HB_OPEN_BLOB_FOLDER + HB_OPEN_PATH_SIZE == HB_OPEN_CALLER_DATA_LENGTH, "layout");
static_assert(HB_OPEN_DATABASE + HB_OPEN_DATABASE_SIZE == HB_OPEN_MODE, "layout");
static_assert(HB_EVAL_TEXT + HB_EXPRESSION_MAX + 1 <= HOST_BLOCK_SIZE, "expression");
static_assert(HB_EVAL_RESULT + HB_RESULT_TEXT_SIZE <= HOST_BLOCK_SIZE, "result text");
static_assert(HB_FNUM_PARAMETER + HB_FORMULA_PARAMETER_SIZE <= HOST_BLOCK_SIZE, "parameter");
static_assert(HB_BLOB_KEY + HB_BLOB_KEY_MAX + 1 <= HOST_BLOCK_SIZE, "blob key");
#endif

/* ---- Requests ---- */

typedef enum HostRequest {
    HOSTREQ_OPEN_SESSION = 0,
    HOSTREQ_CLOSE_SESSION = 1,
    HOSTREQ_EVAL_TEXT = 2,
    HOSTREQ_EVAL_NUMBER = 3,
    HOSTREQ_OBSOLETE_4 = 4,
    HOSTREQ_OBSOLETE_5 = 5,
    HOSTREQ_OBSOLETE_6 = 6,
    HOSTREQ_OBSOLETE_7 = 7,
    HOSTREQ_FORMULA_TEXT = 8,
    HOSTREQ_FORMULA_NUMBER = 9,
    HOSTREQ_GET_CAPABILITIES = 10,
    HOSTREQ_SET_MSG_LEVEL = 11,
    HOSTREQ_READ_BLOB = 12,
    HOSTREQ_CREATE_TEMP_FILE = 13,
    HOSTREQ_CLOSE_TEMP_FILE = 14
} HostRequest;

/* ---- Link statuses (HostLinkError turns them into error numbers) ---- */

enum {
    HLS_OK = 0,
    HLS_HOST_ENDED = 1,
    HLS_NULL_LINK = 2,
    HLS_UNKNOWN_REQUEST = 3,
    HLS_EXPRESSION_TOO_LONG = 4,
    HLS_APPLICATION_TOO_LONG = 5,
    HLS_USER_TOO_LONG = 6,
    HLS_PASSWORD_TOO_LONG = 7,
    HLS_DATABASE_TOO_LONG = 8,
    HLS_BAD_COMMAND_LINE = 9,
    HLS_NO_BLOCK = 10,
    HLS_SESSION_OPEN = 11,
    HLS_GROUP_TOO_LONG = 12,
    HLS_ADDRESS_TOO_LONG = 13,
    HLS_PARAMETER_TOO_LONG = 14,
    HLS_BAD_FORMULA_NAME = 15,
    HLS_MAPPING_NOT_CREATED = 20,
    HLS_MAPPING_NOT_OPENED = 21,
    HLS_VIEW_NOT_MAPPED = 22,
    HLS_EVENT_NOT_OPENED = 23,
    HLS_EVENT_NOT_SET = 24,
    HLS_HOST_NOT_STARTED = 25,
    HLS_CALLER_NOT_OPENED = 26,
    HLS_WAIT_FAILED = 27,
    HLS_EVENT_NOT_CREATED = 28,
    HLS_PROCESS_TEST_FAILED = 29,
    HLS_BAD_MSG_LEVEL = 30,
    HLS_BAD_EXTENSION = 31,
    HLS_CONNECTION_LOST = 32,
    HLS_CERTIFICATE_TOO_LONG = 33,
    HLS_CERTIFICATE_NOT_READ = 34,
    HLS_NO_MEMORY = 35,
    HLS_BAD_BLOB_KEY = 43,
    HLS_BLOB_FOLDER_UNUSABLE = 44,
    HLS_DIRECT_HOST_NOT_STARTED = 46
};

/* ---- One side's state ---- */

typedef struct HostLink {
    void* mapping; /* the block's handle; NULL when there is none */
    uint32_t mapping_id;
    uint8_t* view; /* the block */
    void* reply_event;
    uint32_t reply_id;
    void* request_event;
    uint32_t request_id;
    void* peer_process; /* pidfd of the host (caller side) or of the caller (host side) */
    uint32_t peer_pid;
    uint32_t thread_id;    /* the host's (caller side) or the attaching thread (host side) */
    int32_t message_level; /* 0 boxes and prompts, 1 no boxes, 2 neither */
    uint32_t caller_flags; /* caller side: HOSTLINK_CONVERT_1250, HOSTLINK_UTF8 */
} HostLink;

#define HOSTLINK_CONVERT_1250 1u
#define HOSTLINK_UTF8 2u

/* ---- Both sides ---- */

/* The error number (722 to 768, 0 for status 0) of a link status.  With a link at level 0 the
 * status's text is shown in a message box (statuses 0 and 1 show nothing). */
uint16_t HostLinkError(int32_t status, const HostLink* link);

/* ---- Caller side ---- */

/* Creates the block and the two events under fresh names and starts the host from `folder`
 * (NULL: the directory of the loaded libevalclient.so): "evalhost" with `evalhost` non-zero,
 * else the direct mode's "evalhostx".  0, or 20, 22, 28, 25 (evalhost) or 46 (evalhostx);
 * on failure nothing is left open. */
int32_t HostLinkStart(HostLink* link, const char* folder, int evalhost, int utf8);
/* Sets the request event and waits for the reply or the host's end (the end first, also when
 * both came).  0 reply, 1 host ended, 24 request not signalled, 27 wait failed, 2 NULL link. */
int32_t HostLinkCall(HostLink* link);
/* Drops the three names once the host holds the objects (after request 0's exchange), so that
 * nothing is left in the runtime directory while the link lives on. */
void HostLinkRemoveNames(HostLink* link);

/* ---- Host side ---- */

/* One word of 8 lower-case hexadecimal digits into *value: 0, or 9. */
int32_t ParseHexWord(const char* digits, uint32_t* value);
/* The HostCommandLine argument into the link: 0, or 9 unless it is exactly 40 lower-case
 * hexadecimal digits. */
int32_t ParseHostArgs(HostLink* link, const char* argument);
/* Clears the link, parses the argument and opens the caller's process (26), the block (21),
 * its view (22) and the two events (23).  0 on success. */
int32_t HostLinkAttach(HostLink* link, const char* argument);
/* Waits for the caller's end (1), a request (0) or window input, which is dispatched (a thread
 * message WM_USER without a window is dropped) before the wait goes on; 27 when the wait fails. */
int32_t HostWaitRequest(HostLink* link);
/* ExitCode = code (722 for 0) when the block is mapped. */
void SetHostExitCode(HostLink* link, int32_t code);
/* Closes whatever the link holds and clears its thread id. */
void HostLinkClose(HostLink* link);

/* Closes everything a link holds on either side (used by HostLinkClose and the caller's stop). */
void HostLinkReleaseObjects(HostLink* link);

#ifdef __cplusplus
}
#endif
