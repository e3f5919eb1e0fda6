// The data-source dialog as the connect and the setup use it: what it is given and how it ends.
#pragma once

#include "sqlgate/handle_registry.h"

#include <stdint.h>

// Control states: 0 read-only, 1 editable, 2 editable and to be filled.
struct DsnDialogParams {
    HandleValue handle; // the connection, or the installer pseudo value 1
    void* window;       // the owner; null when the caller's window is not one of ours
    int32_t dsn_state, test_state, secure_state, user_state, password_state, save_password_state,
        app_server_state, path_state, app_name_state, group_state, address_state, port_state,
        cert_state, cert_path_state, directory_state, silent_state;
    char* dsn;
    char* scard;
    char* uid;
    char* pwd;
    int32_t save_password;
    char* as;
    char* pth;
    char* asname;
    char* asgroup;
    char* asaddress;
    char* asport;
    char* ascertpth;
    char* ascertuse;
    char* ldaplogin;
    char* jconn;
    char* utf8;
    char* forcesilent;
};

constexpr int32_t kDsnDialogConfirmed = 0;
constexpr int32_t kDsnDialogCancelled = 100;
constexpr int32_t kDsnDialogNotShown = -1;

// Runs the dialog modally: 0 confirmed, 100 cancelled, -1 when it could not be shown.  The
// caller's window owns it only when it is a window of the window layer.
int32_t DsnDialogRun(DsnDialogParams* params) noexcept;
// DsnDialogUnregister (driver_frame.h) removes the dialog's class and template at unload.
// The test connection of the dialog with what it collected: a connection of its own that never
// shares an engine; true when it opened.
bool DsnDialogTest(void* window, const DsnDialogParams* params) noexcept;
