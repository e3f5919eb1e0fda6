/* The terminal protocol layer: queue levels, the token, batches of messages and administrator
 * messages.  Every call except RecvMessagesFromLog acts on the calling thread's terminal data
 * and is made by the terminal thread; RecvMessagesFromLog runs on the connection's network
 * thread.
 *
 * Calling order the layer relies on:
 *  1. The terminal thread calls AllocTermThreadData, makes an auto-reset event and calls
 *     InitProtocolLayer (event, callback); then it sets the launcher data and logs in.
 *  2. It waits for its wake event.  On each wake-up it acknowledges (EnterDataReceivedCS,
 *     ResetLogDataReceived when GetLogDataReceived is true, LeaveDataReceivedCS), tests
 *     GetNetLayerError (-19: the connection is closed), reads its thread messages, then reads
 *     every received message with GetOneMessageFromLog, acknowledging again around each read
 *     and calling SetHaveToken (1) when the message carries FLAG_TOKEN.
 *  3. While it holds the token it queues answers with PutOneMessageToLog and calls
 *     SendMessagesToLog once, which hands the batches over and gives the token up.
 *  4. A synchronous call, made only while holding the token: when the request carries
 *     FLAG_MULTI_PROC, PutOneMessageToLog (request) then PushNewProtLayerMessageQueues (1);
 *     otherwise PushNewProtLayerMessageQueues (0) then PutOneMessageToLog (request); then
 *     SendMessagesToLog; then the loop of step 2 until a message with FLAG_PROC_RET is read;
 *     then PopProtLayerMessageQueues.
 *  5. At the end CloseProtocolLayer.
 *
 * A terminal pushes and pops levels only while it holds the token, and never while it holds
 * the access lock: the network thread owns the level mutex from its first delivery on and
 * gives it up only while it waits for outgoing data, and when it comes back from that wait it
 * takes the level mutex before the access lock.
 *
 * Results: 0 for success, -1 refused, -15 a resource could not be made. */
#ifndef ZORVA_TERMPROTO_PROTOCOL_H
#define ZORVA_TERMPROTO_PROTOCOL_H

#include "termproto/termproto.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
namespace zplat {
class Event;
}
typedef zplat::Event ZorvaWakeEvent;
#else
typedef struct ZorvaWakeEvent ZorvaWakeEvent;
#endif

/* Shows an administrator message: its EX_MAZOVIA text (the time it was sent, then the text),
 * valid only during the call, and its set-error flag.  Runs on the network thread. */
typedef void (*AdmDisplayFunc)(char* text, uint8_t set_error);

/* The records of the launcher exchange, byte for byte at their offsets (little-endian). */
#ifdef __cplusplus
#define ZORVA_LAYOUT_CHECK(c, m) static_assert(c, m)
#else
#define ZORVA_LAYOUT_CHECK(c, m) _Static_assert(c, m)
#endif

#pragma pack(push, 1)

/* The login request (201).  Fields marked "caller" are filled by the calling login code; the
 * texts are NUL-padded to their widths.  MsgTRLN_LOGIN fills the continuation id, the local
 * address, the computer name and the user name. */
typedef struct LoginRecord {
    int32_t values[5];             /* caller; -1 where the caller has no value */
    uint32_t continuation;         /* 0 on the first request, then the last reply's */
    uint8_t reserved24[2];         /* 0 */
    uint8_t b26;                   /* caller, 0 */
    uint8_t b27;                   /* caller, 1 */
    uint8_t login_mode;            /* caller, 0 to 2 */
    char group[31];                /* caller; a-z, digits, "_"; "default" when none */
    char application[31];          /* caller; a-z, digits, "_" */
    char local_address[51];        /* the local host's IPv4 address, dotted */
    char computer_name[16];        /* the host name up to its first dot, upper case */
    char user_name[32];            /* the user's login name (its last 31 characters) or "?" */
    char as_ActionMenuAcronym[25]; /* caller */
    char as_ActionMenuPth[16];     /* caller */
    char as_appInfoInitParam[145]; /* caller */
    char as_noticeRef[25];         /* caller */
    char as_zorvaServerId[49];     /* caller */
    uint8_t mode2_data[20];        /* caller (login mode 2) */
    char as_params[501];           /* caller: options, each behind a line break */
} LoginRecord;

/* The result of a login (reply 150): the 840-byte result header with the data behind it.  In
 * memory the first 8 bytes hold the data; FreeResultBufor frees it. */
typedef struct ResultBufor {
    void* data;    /* the data that followed the header (NULL for none) */
    int32_t state; /* 20 logged in, 3 choose an application, 25-32 transport ... */
    int32_t launcher_id;
    int32_t logic_id;
    int32_t logic_number;
    int32_t continuation; /* -1: no further piece */
    int32_t im_port;      /* the instant-message server's port */
    uint32_t data_length;
    uint8_t reserved36;
    char cluster_app_name[31]; /* the cluster application's name */
    char refusal_text[772];    /* state 24: why access was refused */
} ResultBufor;

/* The group and application lists (replies 156 and 157): the 24-byte list header with the
 * records behind it (289 bytes each).  In memory the first 8 bytes hold the data. */
typedef struct LauncherListBufor {
    void* data;
    int32_t state; /* 33 groups, 34 applications, 25-32 transport errors */
    int32_t continuation;
    int32_t count; /* records as the launcher counts them: bound them by data_length */
    uint32_t data_length;
} LauncherListBufor;
typedef LauncherListBufor GetGroupsBufor;
typedef LauncherListBufor GetAppsBufor;

/* The header of an exchange in memory: on the wire bytes 0-7 are 0 and byte 28 is 1. */
typedef struct LauncherWorkHeader {
    void* payload;           /* the payload block */
    int32_t minus_one;       /* -1 */
    uint32_t payload_length; /* bytes of the payload */
    uint32_t payload_size;   /* the block's size */
    uint32_t reserved20;
    int32_t code;         /* request code; after the exchange the reply code */
    uint8_t owns_payload; /* the holder frees the payload */
    uint8_t reserved29[3];
} LauncherWorkHeader;

#pragma pack(pop)

ZORVA_LAYOUT_CHECK(sizeof(LoginRecord) == 971, "LoginRecord is 971 bytes");
ZORVA_LAYOUT_CHECK(offsetof(LoginRecord, continuation) == 20, "LoginRecord.continuation");
ZORVA_LAYOUT_CHECK(offsetof(LoginRecord, login_mode) == 28, "LoginRecord.login_mode");
ZORVA_LAYOUT_CHECK(offsetof(LoginRecord, group) == 29, "LoginRecord.group");
ZORVA_LAYOUT_CHECK(offsetof(LoginRecord, application) == 60, "LoginRecord.application");
ZORVA_LAYOUT_CHECK(offsetof(LoginRecord, local_address) == 91, "LoginRecord.local_address");
ZORVA_LAYOUT_CHECK(offsetof(LoginRecord, computer_name) == 142, "LoginRecord.computer_name");
ZORVA_LAYOUT_CHECK(offsetof(LoginRecord, user_name) == 158, "LoginRecord.user_name");
ZORVA_LAYOUT_CHECK(offsetof(LoginRecord, as_ActionMenuAcronym) == 190, "LoginRecord acronym");
ZORVA_LAYOUT_CHECK(offsetof(LoginRecord, as_ActionMenuPth) == 215, "LoginRecord menu path");
ZORVA_LAYOUT_CHECK(offsetof(LoginRecord, as_appInfoInitParam) == 231, "LoginRecord init");
ZORVA_LAYOUT_CHECK(offsetof(LoginRecord, as_noticeRef) == 376, "LoginRecord notice");
ZORVA_LAYOUT_CHECK(offsetof(LoginRecord, as_zorvaServerId) == 401, "LoginRecord server id");
ZORVA_LAYOUT_CHECK(offsetof(LoginRecord, mode2_data) == 450, "LoginRecord mode 2 data");
ZORVA_LAYOUT_CHECK(offsetof(LoginRecord, as_params) == 470, "LoginRecord.as_params");
ZORVA_LAYOUT_CHECK(sizeof(ResultBufor) == 840, "ResultBufor is 840 bytes");
ZORVA_LAYOUT_CHECK(offsetof(ResultBufor, state) == 8, "ResultBufor.state");
ZORVA_LAYOUT_CHECK(offsetof(ResultBufor, continuation) == 24, "ResultBufor.continuation");
ZORVA_LAYOUT_CHECK(offsetof(ResultBufor, data_length) == 32, "ResultBufor.data_length");
ZORVA_LAYOUT_CHECK(offsetof(ResultBufor, cluster_app_name) == 37, "ResultBufor cluster name");
ZORVA_LAYOUT_CHECK(offsetof(ResultBufor, refusal_text) == 68, "ResultBufor.refusal_text");
ZORVA_LAYOUT_CHECK(sizeof(LauncherListBufor) == 24, "list buffers are 24 bytes");
ZORVA_LAYOUT_CHECK(offsetof(LauncherListBufor, data_length) == 20, "list data length");
ZORVA_LAYOUT_CHECK(sizeof(LauncherWorkHeader) == 32, "LauncherWorkHeader is 32 bytes");
ZORVA_LAYOUT_CHECK(offsetof(LauncherWorkHeader, payload_length) == 12, "work header length");
ZORVA_LAYOUT_CHECK(offsetof(LauncherWorkHeader, code) == 24, "work header code");
ZORVA_LAYOUT_CHECK(offsetof(LauncherWorkHeader, owns_payload) == 28, "work header owner");

/* The result states a launcher request reports for a transport error of the socket layer. */
#define LAUNCHER_STATE_TRANSPORT_FIRST 25
#define LAUNCHER_STATE_TRANSPORT_LAST 32

ZORVA_BEGIN_DECLS

/* Makes the calling thread's protocol layer.  `wake` is the platform's auto-reset event, made
 * by the caller and kept alive until CloseProtocolLayer has returned; the network thread sets
 * it when messages arrive.  `callback` (process-wide, the last call wins) shows administrator
 * messages; NULL shows them in a message box.  0 or -15. */
ZORVA_API int32_t InitProtocolLayer(ZorvaWakeEvent* wake, AdmDisplayFunc callback) ZORVA_NOEXCEPT;
/* Closes the connection and frees the layer. */
ZORVA_API void CloseProtocolLayer(void) ZORVA_NOEXCEPT;
/* Starts the queue level of a synchronous call; with `from_side_queue` its send queue is the
 * FLAG_MULTI_PROC messages collected so far.  0, or -15 (the level is pushed all the same). */
ZORVA_API int32_t PushNewProtLayerMessageQueues(uint8_t from_side_queue) ZORVA_NOEXCEPT;
/* Ends the current level; its unread received messages and its unsent messages move to the
 * level below, each behind the messages already waiting there. */
ZORVA_API void PopProtLayerMessageQueues(void) ZORVA_NOEXCEPT;
/* Queues a copy of the message (its size field gives the length, 8 to 15146 bytes).  0 or -1.
 */
ZORVA_API int32_t PutOneMessageToLog(const void* message) ZORVA_NOEXCEPT;
/* Messages in the current level's send queue. */
ZORVA_API int32_t IsMessageToSend(void) ZORVA_NOEXCEPT;
/* Packs the queued messages into batches for the network thread and gives the token up.  -1
 * without the token or while FLAG_MULTI_PROC messages wait for their call. */
ZORVA_API int32_t SendMessagesToLog(void) ZORVA_NOEXCEPT;
ZORVA_API void SetHaveToken(uint8_t flag) ZORVA_NOEXCEPT;
ZORVA_API uint8_t GetHaveToken(void) ZORVA_NOEXCEPT;
/* The acknowledgement of deliveries. */
ZORVA_API void EnterDataReceivedCS(void) ZORVA_NOEXCEPT;
ZORVA_API void LeaveDataReceivedCS(void) ZORVA_NOEXCEPT;
ZORVA_API uint8_t GetLogDataReceived(void) ZORVA_NOEXCEPT;
ZORVA_API void ResetLogDataReceived(void) ZORVA_NOEXCEPT;
/* Takes one received message of the current level: its length (at most `capacity` bytes
 * copied), 0 when none. */
ZORVA_API int32_t GetOneMessageFromLog(void* buffer, uint32_t capacity) ZORVA_NOEXCEPT;
/* Posts a message to the calling thread's own loop (the current level) and sets its wake
 * event.  0 or -1. */
ZORVA_API int32_t PutThreadMessage(const void* message) ZORVA_NOEXCEPT;
/* As GetOneMessageFromLog for the thread messages. */
ZORVA_API int32_t GetThreadMessage(void* buffer, uint32_t capacity) ZORVA_NOEXCEPT;
/* Network thread: splits the connection's received batches into the current level.  *out
 * becomes 1 when at least one message was passed on.  0, or a negative code (-16 for a batch
 * the layer cannot read). */
ZORVA_API int32_t RecvMessagesFromLog(uint8_t* out, uint32_t icntx) ZORVA_NOEXCEPT;

/* The launcher.  Every request runs on the calling thread under the access lock and reports
 * its outcome in a result state; the data a reply carries (texts, record counts) comes from
 * the launcher as it is: readers bound what they read by data_length and the header's size.
 *
 * SetLauncherData: a host of 1 to 50 characters becomes the launcher's address; any other
 * (NULL included) gives the local host name and clears the explicit-data flag, as a negative
 * port does, which keeps the current port (5580 by default). */
ZORVA_API void SetLauncherData(const char* host, int32_t port) ZORVA_NOEXCEPT;
/* Loads the whole DER file of the launcher's certificate (path in the system's forms): 0, or
 * -1 keeping the old one.  An empty or NULL path with `clear` set forgets it (0). */
ZORVA_API int32_t SetLauncherData2(const char* path, uint8_t clear) ZORVA_NOEXCEPT;
ZORVA_API uint8_t GetLauncherDataSet(void) ZORVA_NOEXCEPT;
ZORVA_API const char* GetLauncherAddress(void) ZORVA_NOEXCEPT;
ZORVA_API int32_t GetLauncherPort(void) ZORVA_NOEXCEPT;
/* The stored certificate and its size (NULL and 0 when none); the size. */
ZORVA_API uint32_t GetServerCertificateDER(const void** data, uint32_t* size) ZORVA_NOEXCEPT;
/* Logs in: 1 when the outcome is in result->state (20: the connection has become the message
 * channel; 3: the data lists the applications to choose from; 25-32 a transport error), 0 on
 * failure.  The caller frees the result's data with FreeResultBufor. */
ZORVA_API uint8_t MsgTRLN_LOGIN(ResultBufor* result, LoginRecord* record) ZORVA_NOEXCEPT;
/* Asks the launcher to write a group's application list to a file: its result, 430 on any
 * failure. */
ZORVA_API int32_t MsgTRLN_DUMP_GROUP_TO_FILE(const char* pFilePath, const char* pFormat,
                                             const char* pGroupName) ZORVA_NOEXCEPT;
/* Tells the launcher of the logged-in session that ESC was pressed, or that the terminal
 * broke: 1 when it confirmed; 0 without a login. */
ZORVA_API uint8_t MsgTRLN_ESC_PRESSED(int32_t key, uint8_t kind) ZORVA_NOEXCEPT;
ZORVA_API uint8_t MsgTRLN_TERM_BROKEN(int32_t argument) ZORVA_NOEXCEPT;
/* Free the data of a result or list and set it to NULL and its length to 0. */
ZORVA_API void FreeResultBufor(ResultBufor* result) ZORVA_NOEXCEPT;
ZORVA_API void FreeGetGroupsBufor(GetGroupsBufor* list) ZORVA_NOEXCEPT;

ZORVA_END_DECLS

#endif
