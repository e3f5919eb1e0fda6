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
    uint32_t caller_flags; /* caller side: HOSTLINK_CONVERT_1250, HOSTLINK_UTF8,
                              HOSTLINK_HOLDS_ENDPOINT */
} HostLink;

#define HOSTLINK_CONVERT_1250 1u
#define HOSTLINK_UTF8 2u
/* The link holds this process's descriptor endpoint until it stops. */
#define HOSTLINK_HOLDS_ENDPOINT 4u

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

/* ---- Caller operations ----
 *
 * Each performs one request exchange and returns 0 or an error number (722 to 768), showing the
 * number's text in a message box when the link's level is 0, unless said otherwise.  A host
 * found ended during an exchange gives 722 without a box (HostLastStatus then tells why).
 * EngineError 731 (connection to the server lost) in the reply of an evaluation, formula or
 * capability request stops the link and gives 731.  The caller must not start a request on a
 * link while another runs on it: callers of one link serialise themselves. */

/* The input of HostOpenSession; an absent text is NULL. */
typedef struct SessionOpenParams {
    int32_t mode; /* 1 application server, 0 direct */
    const char* application;
    const char* user;
    const char* password;
    uint32_t flags; /* SOP_ flags */
    int32_t handshake;
    const char* database;
    const char* address; /* launcher address */
    int32_t port;        /* launcher port */
    const char* group;
    const char* certificate;
    const char* blob_folder;
    const uint8_t* caller_data; /* at most 8 bytes, carried */
    int32_t caller_data_length;
    int32_t no_blob_folder; /* out, on 991: 1 when no blob cache folder was available at all */
} SessionOpenParams;

#define SOP_TEMPORARY_PASSWORD 0x01u
#define SOP_SECOND_USER_FORM 0x02u
#define SOP_SILENT_LOGIN 0x04u
#define SOP_SMART_CARD 0x08u
#define SOP_CERTIFICATE 0x10u
#define SOP_UTF8 0x20u
#define SOP_DIRECTORY_LOGIN 0x40u

/* Starts the host from `folder` (NULL: beside libevalclient.so; "evalhostx" when a database
 * path is given) and opens the session.  0, or an error number: 729 for a NULL link (no box),
 * 723 for a link that has a block, a field's number when it does not fit (the host stopped
 * again), the host's open result, 720 to 722 from EngineError, the ExitCode of a host that
 * ended.  After any failure the link is idle, except after 24 and 27 (it keeps its host; the
 * caller stops it with HostLinkStop). */
int32_t HostOpenSession(HostLink* link, SessionOpenParams* params, const char* folder);
/* Request 1, then closes everything without waiting for the host to end; the link is idle
 * again (peer_pid still names the host that was stopped).  A link without a block is left
 * alone. */
void HostLinkStop(HostLink* link);
/* Request 2: the result text into `buffer` (cut to size - 1 bytes, in the block too; size at
 * least 1).  0, or an error number; the engine error stays for HostLastStatus.  NULL expression:
 * the empty text. */
int32_t HostEvalText(HostLink* link, char* buffer, int32_t size, const char* expression,
                     int32_t call_number);
/* Request 3: the 8 bytes of the result (0.0 on any failure). */
int32_t HostEvalNumber(HostLink* link, double* result, const char* expression, int32_t call_number);
/* Request 8: checks the name (745), the extension (740) and the parameter (744) first.  The
 * formula's result code, or an error number.  With HOSTLINK_CONVERT_1250 the parameter goes
 * to the host in Mazovia and the result comes back in code page 1250. */
int32_t HostEvalFormulaText(HostLink* link, char* buffer, int32_t size, const char* name,
                            const char* extension, const char* parameter);
/* Request 9, with the checks and conversion of request 8: 0 or an error number. */
int32_t HostEvalFormulaNumber(HostLink* link, double* result, const char* name,
                              const char* extension, const char* parameter);
/* Request 10: *unknown 1 when the host does not know it, else *capabilities (both 0 first). */
int32_t HostGetCapabilities(HostLink* link, int32_t* unknown, int32_t* capabilities);
/* The link's level; 729 for a NULL link. */
int32_t HostGetMsgLevel(const HostLink* link);
/* Takes a new level (request 11 when the host runs) and returns the previous one; a level
 * outside 0 to 2 shows the text of status 30 at level 0 and returns the current level. */
int32_t HostSetMsgLevel(HostLink* link, int32_t level);
/* Without an exchange: 722 without a block; a host that ended: its ExitCode (722 for 0); else
 * the error number of a non-zero LinkStatus, else EngineError.  729 when the process cannot be
 * tested. */
int32_t HostLastStatus(HostLink* link);
/* Request 12: the blob of `key` (at most 40 bytes; else 745) into the host's file; its size. */
int32_t HostReadBlob(HostLink* link, int32_t file, const char* key, int32_t* size_high,
                     int32_t* size_low);
/* Request 13: the host's file number (0 or more) and, in *handle, this process's descriptor of
 * the same open file (close-on-exec, sharing the position); -1 on any failure. */
int32_t HostCreateTempFile(HostLink* link, int* handle);
/* Closes *handle when it is one (then -1); with *file -1 returns 0 at once, else request 14
 * and *file = -1: 0, or -1 when the exchange failed. */
int32_t HostCloseTempFile(HostLink* link, int32_t* file, int* handle);
/* Reads from the descriptor of HostCreateTempFile: the bytes read, or -1 (logged). */
int32_t HostReadTempFile(int handle, void* buffer, int32_t count);
/* Requests 4 to 7.  Results as the host gives them (0 on a failed exchange); *error, where
 * given, is the exchange's error number.  HostCallObsolete7 copies the text at +28 into the
 * buffer (converted with HOSTLINK_CONVERT_1250) when size is above 1, always terminates it and
 * returns the flag word. */
int32_t HostCallObsolete4(HostLink* link, int32_t* error);
int32_t HostCallObsolete5(HostLink* link, int32_t value, int32_t* error);
double HostCallObsolete6(HostLink* link, int32_t value, int32_t* error);
int32_t HostCallObsolete7(HostLink* link, int32_t* error, char* buffer, int32_t size,
                          int32_t value);
/* The 18 Polish letters between code page 1250 and Mazovia, every other byte unchanged: at most
 * capacity - 1 bytes, terminated; returns source length + 1. */
int32_t Cp1250ToMazovia(char* dst, int32_t capacity, const char* src, int32_t length);
int32_t MazoviaToCp1250(char* dst, int32_t capacity, const char* src, int32_t length);
/* The leading ASCII letters, digits and underscores of `name` up to its NUL or `limit`; -1 at
 * the first other character. */
int32_t CheckFormulaName(const char* name, int32_t limit);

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
