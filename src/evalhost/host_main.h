// The evaluation host's side of the host link: the request loop, the table of host operations
// through which each request is executed, the temporary file handed to the caller, the ways the
// host ends, and the error numbers of the host's session.
//
// The terminal session and the evaluation plug their operations in with HostSetSessionOps;
// the work directory plugs in its temporary-path provider with HostSetWorkDirProvider.  Until
// they do, the host answers what needs no session: capabilities, levels, the temporary file,
// the close request, and request 0 with 729.
#pragma once

#include "hostlink/host_link.h"

#include <cstdint>

// The session-open record that request 0 builds from the block.
struct HostOpenRecord {
    const char* password;           // nullptr when not given
    const char* temporary_password; // flag 0x01
    const char* application;
    const char* user;
    const char* database;
    const char* group;
    const char* address;
    char blob_folder[HB_OPEN_PATH_SIZE]; // empty when not given; the unusable folder on 991
    const char* certificate;
    int32_t no_blob_folder; // on 991: 1 when no folder was available at all
    uint32_t flags;         // kOpen... below
    int32_t handshake;
    int32_t mode;
    int32_t port;
    int32_t caller_data_length;
    uint8_t caller_data[HB_OPEN_CALLER_DATA_SIZE];
};

inline constexpr uint32_t kOpenTemporaryPassword = 0x01;
inline constexpr uint32_t kOpenSecondUserForm = 0x02;
inline constexpr uint32_t kOpenSilentLogin = 0x04;
inline constexpr uint32_t kOpenSmartCard = 0x08;
inline constexpr uint32_t kOpenCertificate = 0x10;
inline constexpr uint32_t kOpenUtf8 = 0x20;
inline constexpr uint32_t kOpenDirectoryLogin = 0x40;

using HostExitFunc = void (*)(int32_t code);

// The operations of the terminal session and the evaluation.  Any may be null (not there yet).
struct HostSessionOps {
    int32_t (*open_server_session)(HostOpenRecord* record);
    int32_t (*init_terminal_session)();
    void (*close_session)();
    int32_t (*last_engine_error)();
    int32_t (*get_msg_level)();
    void (*set_msg_level)(int32_t level);
    void (*reset_engine_error_text)();
    bool (*logged_in)();
    bool (*session_ready)();
    // The error report "EVALHOST_727" with its parameter to the server.
    void (*report_obsolete)(const char* parameter);
    int32_t (*eval_text)(const char* expression, char* result, int32_t size);
    double (*eval_number)(const char* expression);
    int32_t (*eval_formula_text)(char* result, int32_t size, const char* name,
                                 const char* extension, const char* parameter);
    double (*eval_formula_number)(const char* name, const char* extension, const char* parameter);
    // Writes the blob of `key` into the descriptor from offset 0; its status and size.
    int32_t (*read_blob_to_descriptor)(const char* key, int fd, int64_t* size);
};

// The table of host operations (empty until request 0 fills it).
struct HostExecutors {
    bool filled;
    int32_t (*open_server_session)(HostOpenRecord* record);
    int32_t (*open_direct_session)(HostOpenRecord* record); // none in this program
    int32_t (*init_terminal_session)();
    void (*close_session)();
    void (*set_exit_hook)(HostExitFunc hook);
    int32_t (*last_engine_error)();
    int32_t (*get_msg_level)();
    void (*set_msg_level)(int32_t level);
    int32_t (*obsolete4)();
    int32_t (*obsolete5)(int32_t value);
    double (*obsolete6)(int32_t value);
    int32_t (*obsolete7)(int32_t value, char* text, int32_t flag);
    int32_t (*eval_text)(const char* expression, char* result, int32_t size);
    double (*eval_number)(const char* expression);
    int32_t (*eval_formula_text)(char* result, int32_t size, const char* name,
                                 const char* extension, const char* parameter);
    double (*eval_formula_number)(const char* name, const char* extension, const char* parameter);
    int32_t (*read_blob)(const char* key, int32_t file, int64_t* size);
    int32_t (*create_temp_file)(char* path, int32_t* length, void* caller, intptr_t* handle);
    void (*close_temp_file)(int32_t file);
};

// The work directory's part: the host's temporary path (for the terminal files' "!Tmp") and
// the removal of the work directory when the host ends.
struct HostWorkDirProvider {
    const char* (*temp_path)();
    void (*remove_work_dir)();
};

// The two hooks of request 0.
using HostInstallFunc = int32_t (*)(uint8_t mode);
using HostOpenFunc = int32_t (*)(HostOpenRecord* record);

// Plug-ins (nullptr restores the defaults).
void HostSetSessionOps(const HostSessionOps* ops);
void HostSetWorkDirProvider(const HostWorkDirProvider* provider);
void HostSetRequest0Hooks(HostInstallFunc install, HostOpenFunc open);

// The host's one link and its table.
HostLink* HostTheLink();
HostExecutors* HostTheExecutors();

int HostProgramMain(int argc, char** argv);
int32_t HostMain(HostLink* link, const char* argument);
int32_t HostServeRequest(HostLink* link);
int32_t HostInstallExecutors(uint8_t mode);
int32_t HostExecOpenSession(HostOpenRecord* record);
int32_t HostExecObsolete4();
int32_t HostExecObsolete5(int32_t value);
double HostExecObsolete6(int32_t value);
int32_t HostExecObsolete7(int32_t value, char* text, int32_t flag);
int32_t HostExecReadBlob(const char* key, int32_t file, int64_t* size);
int32_t CreateHostTempFile(char* path, int32_t* length, void* caller, intptr_t* handle);
void CloseHostTempFile(int32_t file);
void SetExitHook(HostExitFunc hook);
int32_t ExitProgram(int32_t code);
void HostExitHook(int32_t code);
void InstallHostExitHook();
// The host's level for its boxes: the session's, else the link's.
int32_t HostMessageLevel();
// The last engine error number (0 before a session).
int32_t HostLastEngineError();

// Starts the terminal session's last error text afresh (kind 0).
void HostResetEngineErrorText();

// The error number of a session failure kind; a box at level 0 where the kind has one.
int32_t SetSessionError(int32_t kind, const char* text);
int32_t SetSessionErrorCode(int32_t kind);

namespace evalhost {
// Whether the host is closing its session (ExitProgram does nothing then).
void set_closing(bool closing);
// The file numbers made by request 13 and still open.
bool is_temp_file(int32_t file);
} // namespace evalhost
