// The seam between the ODBC layer and the engine half of the driver: engine contexts (one
// logged-in evaluation host each, shared by the connections of one user, password and login),
// their pool, and the posting of engine failures.  The ODBC layer codes against these
// declarations only; the engine half defines them (and a test double stands in for it).
#pragma once

#include "sqlgate/handle_registry.h"

#include <stdint.h>

// How a connection logs in, as the connect code fills it and each context keeps a copy.
struct LoginData {
    uint32_t mode;         // not 0: application server; 0: client-server
    const char* name;      // application name, or the definition file's path (client-server)
    const char* group;     // application server only; null when none
    const char* address;   // application server only; null when none
    uint32_t port;         // application server only
    const char* cert_path; // application server only; null when none
};

// One engine shared by connections; opaque to the ODBC layer.
struct EngineContext;

// The engine half's library entry, called first by the driver's entry for every reason:
// process attach creates the engine sessions' lock; process detach closes every session that
// is still open (each tells its host to close), frees the pooled waiter events and deletes the
// lock.  Returns 1.
int EngineLinkDllMain(void* module, int reason) noexcept;

// Create and delete the lock of the engine-context pool (process attach and detach).
void EnginePoolInit() noexcept;
void EnginePoolDone() noexcept;

// Opens (or, with may_share, joins a live context of the same user, password and login) the
// engine of a connection.  Returns the context's reference count after this connection joined
// (1 for a new one) with *out set, or -1 with a diagnostic posted on `handle` and *out null.
int32_t EngineContextOpen(const void* window, int32_t window_size, const char* host_dir,
                          HandleValue handle, const char* user, const char* password,
                          int32_t one_time_password, int32_t smart_card, int32_t directory_login,
                          int32_t utf8, const LoginData* login, EngineContext** out,
                          int32_t may_prompt, int32_t may_share) noexcept;

// Drops one reference: the references left, 0 when the context was destroyed (its session
// closed), -1 with index 36 posted for a null context.
int32_t EngineContextRelease(HandleValue handle, EngineContext* context) noexcept;

// The database's short name (at most 8 characters) into out[9]: 0, or -1 with index 36.
int32_t EngineContextDbName(HandleValue handle, EngineContext* context, char* out) noexcept;

// The user name the context logged in with, or null with index 36 posted.
const char* EngineContextUserName(HandleValue handle, EngineContext* context) noexcept;

// Evaluates `script` on the context's engine: 0 with the text result, cut to capacity - 1
// and terminated, in `dest`; another status with `dest` unchanged.
int32_t EngineEvalText(EngineContext* context, char* dest, int32_t capacity,
                       const char* script) noexcept;

// Evaluates a script whose result is a number.
int32_t EngineEvalNumber(EngineContext* context, const char* script, double* out) noexcept;

// The liveness check ("time;''"): 0 when the engine answered, else the status; without a
// time-out for the engine's turn, or with `seconds` (731 when it passed first).  A lost server
// also answers 731, so the timed one sets *timed_out (when not null) to 1 only when the wait
// for the turn timed out, else to 0.
int32_t EnginePing(EngineContext* context) noexcept;
int32_t EnginePingTimeout(EngineContext* context, int32_t seconds, int32_t* timed_out) noexcept;

// Posts the diagnostic that an engine or host status maps to on the handle.
void PostEngineError(HandleValue handle, EngineContext* context, int32_t status) noexcept;
void EngineErrorToDiag(HandleValue handle, int32_t status) noexcept;
// The diagnostic of a failed engine open: as EngineErrorToDiag, and a server that could not be
// reached (731) is named by its address and port.
void EngineOpenErrorToDiag(HandleValue handle, int32_t status, const LoginData* login) noexcept;
