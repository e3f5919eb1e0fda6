// Data-source setup for the ODBC installer: ConfigDSN adds, configures and removes a data
// source of this driver (a section of "odbc.ini" with the keys the connect reads), checking an
// attribute list and, with a window, showing the data-source dialog; ConfigDriver and
// ConfigTranslator have nothing to do.  The driver is its own setup library: the installer
// loads it through the driver's "Setup" entry and calls these.  The exported names are
// declared by unixODBC's odbcinst.h; each export forwards to its body here.
#pragma once

#include "platform/api.h"
#include "sqlgate/odbc_headers.h"

#include <stdint.h>

BOOL ConfigDSNBody(HWND window, WORD request, LPCSTR driver, LPCSTR attributes) ZORVA_ENTRY_BODY;
BOOL ConfigDriverBody(HWND window, WORD request, LPCSTR driver, LPCSTR arguments, LPSTR message,
                      WORD message_size, WORD* message_length) ZORVA_ENTRY_BODY;
BOOL ConfigTranslatorBody(HWND window, DWORD* option) ZORVA_ENTRY_BODY;

// The keys of a setup attribute list, EX_MAZOVIA, each empty until given.
struct SetupKeys {
    char dsn[33];
    char scard[2], ldaplogin[2], ascertuse[2];
    char uid[128], pwd[128];
    char as[2];
    char pth[388], ascertpth[388];
    char asname[31], asgroup[31];
    char asaddress[65];
    char asport[6];
    char jconn[2], utf8[2], forcesilent[2];
};

// Reads "KEY=value" strings, each ended by a zero, the list by an empty string (keys matched
// ignoring ASCII case and in full; unknown keys ignored; the first non-empty value of a key
// wins).  False for a string without "=" or a value outside its key's limits, its text
// invalid UTF-8 among them.  `keys` must start cleared.
bool ParseSetupAttributes(const char* list, SetupKeys* keys) noexcept;
// Whether two key names are equal: the same length and letters, ASCII case ignored.
bool KeyNameEquals(const char* a, size_t a_length, const char* b) noexcept;
// 1 when the installer accepts the data-source name; else 0, after an information box when
// there is a window.
int32_t CheckDsnName(HWND window, const char* name) noexcept;
// Message boxes of the setup: "Uwaga" with the information icon, "Błąd" with the error icon.
void ShowInfoBox(HWND window, const char* text) noexcept;
void ShowErrorBox(HWND window, const char* text) noexcept;
// Whether a file named in the system's form opens for reading.
bool DsnFileReadable(const char* path) noexcept;
// Whether the client-server host ("evalhostx" beside the driver's file) is there to be read.
bool ClientServerAvailable() noexcept;
