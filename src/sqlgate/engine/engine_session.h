// Engine sessions: the driver's handle on one running evaluation host.  A session owns one host
// link and serialises the threads that use it: a caller wins the session's turn (strictly in
// arrival order), sends exactly one host request and gives the turn back.  The engine-context
// pool creates, opens and destroys sessions.
#pragma once

#include "hostlink/host_link.h"
#include "sqlgate/engine/engine_link.h"

#include <stdint.h>

namespace zplat {
class Event;
}

// One thread queued for a session's turn; recycled through the free list with its event.
struct SessionWaiter {
    SessionWaiter* next;
    zplat::Event* event; // auto-reset, made not set with the record and kept for its life
    uint8_t waiting;     // 1 from queueing until a leaving caller hands the turn over
};

struct EngineSession {
    EngineSession* next;    // process-wide session list, newest first
    SessionWaiter* waiters; // first-in first-out queue for the turn
    HostLink link;
    uint8_t busy; // 1 while a caller holds the turn
    // The status of the request that stopped the running link (the host's answer that its
    // server was lost); 0 while the link runs.  Later requests report it again.
    int32_t stop_status;
};

// A blob read through the host's temporary file.
struct BlobTransfer {
    int64_t handle;        // the driver's descriptor of the host's file plus one; 0 none
    int32_t file_plus_one; // the host's file number plus one; 0 none
    int32_t size_high;     // -1 until the size is known
    uint32_t size_low;     // low 32 bits of the size still to be read
    char key[41];
};

int32_t EngineSessionCreate(EngineSession** out) noexcept;
int32_t EngineSessionOpen(const void* window, int32_t window_size, const char* host_dir,
                          EngineSession* session, int32_t level, const LoginData* login,
                          const char* user, const char* password, int32_t one_time_password,
                          int32_t smart_card, int32_t directory_login, int32_t utf8) noexcept;
// 0 with the turn; 731 when `seconds` (negative: none) passed first; 729 when no waiter could
// be had or an unlimited wait failed.
int32_t EngineSessionEnter(EngineSession* session, int32_t seconds) noexcept;
void EngineSessionLeave(EngineSession* session) noexcept;
int32_t EngineSessionEvalText(EngineSession* session, char* dest, int32_t capacity,
                              const char* script) noexcept;
int32_t EngineSessionEvalNumber(EngineSession* session, const char* script, double* out) noexcept;
// The liveness check under a turn waited for up to `seconds` (negative: no limit).  When
// `timed_out` is not null it is set to 1 when the wait for the turn timed out (731), else 0.
int32_t EngineSessionPing(EngineSession* session, int32_t seconds, int32_t* timed_out) noexcept;
int32_t EngineSessionReadBlob(EngineSession* session, BlobTransfer* blob, const char* key,
                              int32_t* size_high, int32_t* size_low) noexcept;
int32_t EngineSessionCreateTempFile(EngineSession* session, BlobTransfer* blob) noexcept;
void EngineSessionCloseTempFile(EngineSession* session, BlobTransfer* blob) noexcept;
void EngineSessionDestroy(EngineSession** session) noexcept;

// For tests: the number of threads queued on a session now.
int32_t EngineSessionQueued(EngineSession* session) noexcept;

// For tests: called on a queued caller's thread after its wait ended and before it takes the
// session lock again (null: none), so a test can line up a hand-over with a time-out.
void EngineSessionSetWaitHook(void (*hook)(EngineSession* session)) noexcept;
