// The host's terminal session: the protocol layer, the login through the launcher in two
// steps (the application list, then the chosen application), the first start that the message
// loop serves, the message level, the last engine error number and the end of the session.
//
// Single thread: every call runs on the host's main thread.  EvalhostSessionOps() is what the
// program plugs into the request loop (HostSetSessionOps).
#pragma once

#include "evalhost/host_main.h"

#include <cstdint>

namespace zplat {
class Event;
}

struct HostSession {
    bool protocol_open = false;
    bool logged_in = false;
    bool ready = false;
    bool connection_lost = false;
    bool closing = false;
    int32_t message_level = -1; // -1: the level of the host command line (the link's)
    char last_error[64] = {};   // SetMErrnoVal of the last evaluation
    char failure_text[65] = {}; // the logic's failed start or exit text
    bool reset_flag = false;
    zplat::Event* wake = nullptr;
    void* owner_window = nullptr;
    // Login data kept for the logic's questions.
    char user[128] = {};
    char password[128] = {};
    char group[31] = {};
    char application[31] = {};
    char caption[101] = {};
    char app_params[5][31] = {};
    bool caption_shown = false;
    char cluster[32] = {};
    char certificate[388] = {};
    int32_t show_login_dialog = 1;
};

HostSession& TheHostSession();

// The default login data of the record named by ZORVA_SHMEM_ID.
struct ShmemLogin {
    int32_t port = 0;
    char user[128] = {};
    char password[128] = {};
    char address[388] = {};
};
void ReadShmemLogin(ShmemLogin& out);

int32_t InitTerminalSession();
bool PinOwnModule();
int32_t OpenServerSession(void* owner, const char* address, int32_t port, const char* group,
                          const char* application, const char* user, bool second_form,
                          const char* password, const char* temporary_password,
                          bool no_login_dialog, bool smart_card, bool file_login,
                          bool directory_login, bool utf8, const char* certificate);
int32_t LoginToServer(const char* address, int32_t port, const char* group,
                      const char* application, bool second_form, const char* temporary_password,
                      bool smart_card, bool file_login, bool directory_login,
                      const char* certificate);
struct ResultBufor;
struct LoginRecord;
int32_t LauncherLogin(ResultBufor* result, LoginRecord* record, int32_t* error_number);
int32_t GetMsgLevel();
int32_t SetMsgLevel(int32_t level);
const char* LastErrorText(int32_t reset);
int32_t LastEngineError();
void CloseHostSession();
void CloseProtocolSession();
void SendEvalHostDone();

// The request loop's operations of the session.
const HostSessionOps* EvalhostSessionOps();
