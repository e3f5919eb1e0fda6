// The data-source dialog; see dsn_dialog.h.  Built on the window layer's dialog manager: the
// template is data registered for this library, the class "DIALOG_DSD_L10" is registered at the
// first dialog and removed at unload.  Texts are EX_MAZOVIA on this side and UTF-16 in the
// controls.
#include "sqlgate/dsn_dialog.h"
#include "sqlgate/dsn_dialog_internal.h"

#include "basekit/chartab.h"
#include "basekit/diag_log.h"
#include "basekit/launcher_names.h"
#include "basekit/unicode.h"
#include "phrasebook/messages.h"
#include "platform/ui/dialog.h"
#include "platform/ui/draw.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/window.h"
#include "sqlgate/dsn_setup.h"

#include <openssl/crypto.h>
#include <string.h>

#include <mutex>

namespace {

constexpr const char* kSource = "sqlgate/dsn_dialog";
constexpr char16_t kClassName[] = u"DIALOG_DSD_L10";

enum Control {
    kDsn = 101,
    kDsnLabel = 102,
    kUser = 103,
    kUserLabel = 104,
    kPassword = 105,
    kPasswordLabel = 106,
    kPath = 107,
    kPathButton = 108,
    kAppServer = 109,
    kPathGroup = 110,
    kServerGroup = 111,
    kAppName = 112,
    kGroup = 113,
    kAddress = 114,
    kPort = 115,
    kAppNameLabel = 116,
    kGroupLabel = 117,
    kAddressLabel = 118,
    kPortLabel = 119,
    kSavePassword = 120,
    kSecure = 121,
    kCertUse = 122,
    kCertPath = 123,
    kCertButton = 124,
    kCard = 125,
    kDirectory = 126,
    kLoginGroup = 127,
    kPathLabel = 128,
    kTest = 129,
    kSilent = 130,
};

constexpr DWORD kLabel = SS_LEFT | WS_VISIBLE;
constexpr DWORD kEdit = WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL | WS_VISIBLE;
constexpr DWORD kReadOnly = WS_BORDER | ES_AUTOHSCROLL | ES_READONLY | WS_VISIBLE;
constexpr DWORD kCheck = BS_AUTOCHECKBOX | WS_TABSTOP | WS_VISIBLE;
constexpr DWORD kGroupBox = BS_GROUPBOX | WS_GROUP | WS_VISIBLE;
constexpr DWORD kButton = BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE;

// Dialog resource 1, control by control as the dialog shows them.
const ZuiDialogItem kItems[] = {
    {kDsnLabel, "STATIC", kLabel, 0, 8, 8, 76, 8, nullptr},
    {kDsn, "EDIT", kEdit, 0, 85, 8, 187, 12, nullptr},
    {kLoginGroup, "BUTTON", kGroupBox, 0, 4, 24, 272, 88, nullptr},
    {kUserLabel, "STATIC", kLabel, 0, 8, 35, 44, 8, nullptr},
    {kUser, "EDIT", kEdit, 0, 64, 35, 120, 12, nullptr},
    {kSecure, "BUTTON", kCheck, 0, 64, 54, 119, 12, nullptr},
    {kCard, "BUTTON", kCheck, 0, 190, 56, 62, 12, nullptr},
    {kPasswordLabel, "STATIC", kLabel, 0, 8, 73, 32, 8, nullptr},
    {kPassword, "EDIT", kEdit | ES_PASSWORD, 0, 64, 73, 120, 12, nullptr},
    {kSavePassword, "BUTTON", kCheck, 0, 190, 73, 60, 12, nullptr},
    {kDirectory, "BUTTON", kCheck, 0, 64, 92, 150, 12, nullptr},
    {kAppServer, "BUTTON", kCheck, 0, 8, 112, 64, 12, nullptr},
    {kServerGroup, "BUTTON", kGroupBox, 0, 4, 121, 272, 87, nullptr},
    {kAppNameLabel, "STATIC", kLabel, 0, 8, 137, 56, 8, nullptr},
    {kAppName, "EDIT", kEdit, 0, 64, 137, 82, 12, nullptr},
    {kGroupLabel, "STATIC", kLabel, 0, 158, 137, 28, 8, nullptr},
    {kGroup, "EDIT", kEdit, 0, 186, 137, 86, 12, nullptr},
    {kAddressLabel, "STATIC", kLabel, 0, 8, 158, 56, 8, nullptr},
    {kAddress, "EDIT", kEdit, 0, 64, 156, 133, 12, nullptr},
    {kPortLabel, "STATIC", kLabel, 0, 212, 158, 14, 8, nullptr},
    {kPort, "EDIT", kEdit, 0, 232, 156, 40, 12, nullptr},
    {kCertUse, "BUTTON", kCheck, 0, 8, 175, 198, 12, nullptr},
    {kCertPath, "EDIT", kReadOnly, 0, 8, 189, 198, 12, nullptr},
    {kCertButton, "BUTTON", kButton, 0, 210, 188, 62, 14, nullptr},
    {kPathGroup, "BUTTON", kGroupBox, 0, 4, 212, 272, 44, nullptr},
    {kPathLabel, "STATIC", kLabel, 0, 8, 228, 76, 8, nullptr},
    {kPath, "EDIT", kReadOnly, 0, 8, 238, 198, 12, nullptr},
    {kPathButton, "BUTTON", kButton, 0, 210, 237, 62, 14, nullptr},
    {kSilent, "BUTTON", kCheck, 0, 8, 261, 198, 12, nullptr},
    {IDOK, "BUTTON", BS_DEFPUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 0, 80, 274, 62, 14, nullptr},
    {IDCANCEL, "BUTTON", kButton, 0, 146, 274, 62, 14, nullptr},
    {kTest, "BUTTON", kButton, 0, 212, 274, 62, 14, nullptr},
};

const ZuiDialogTemplate kTemplates[] = {
    {ZUI_DIALOG_ID(1), WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 0, 0, 0, 280, 293,
     "ODBC ZorvaBASE ERP", "DIALOG_DSD_L10", "MS Sans Serif", 8,
     static_cast<int>(sizeof kItems / sizeof kItems[0]), kItems},
};

// Each control's text key.
const struct {
    int id;
    const char* key;
} kTexts[] = {
    {kDsnLabel, "ODBC_DSN_DSNTEXT"},
    {kUserLabel, "ODBC_DSN_UIDTEXT"},
    {kSecure, "ODBC_DSN_SECURE"},
    {kCard, "ODBC_DSN_FIRST_SCARD"},
    {kPasswordLabel, "ODBC_DSN_PWDTEXT"},
    {kSavePassword, "ODBC_DSN_SAVE_PWD"},
    {kDirectory, "ODBC_DSN_CB_DO_LDAP_LOGIN"},
    {kAppServer, "ODBC_DSN_CB_SERV_APP"},
    {kAppNameLabel, "ODBC_DSN_ASNAMETEXT"},
    {kGroupLabel, "ODBC_DSN_ASGROUPTEXT"},
    {kAddressLabel, "ODBC_DSN_ASADDRESSTEXT"},
    {kPortLabel, "ODBC_DSN_ASPORTTEXT"},
    {kCertUse, "ODBC_DSN_CB_CERTUSE"},
    {kCertButton, "ODBC_DSN_CERTCHG"},
    {kPathGroup, "ODBC_DSN_PTHGROUP"},
    {kPathLabel, "ODBC_DSN_PTHTEXT"},
    {kPathButton, "ODBC_DSN_CHGPTH"},
    {kSilent, "ODBC_DSN_CB_FORCESILENT"},
    {IDOK, "ODBC_DSN_IDOK"},
    {IDCANCEL, "ODBC_DSN_IDCANCEL"},
    {kTest, "ODBC_DSN_TEST"},
};

std::mutex g_lock;
bool g_registered = false;

HINSTANCE this_module() { return zui_module_of(reinterpret_cast<const void*>(&this_module)); }

const WCHAR* class_name() { return reinterpret_cast<const WCHAR*>(kClassName); }

bool register_once() {
    std::lock_guard<std::mutex> hold(g_lock);
    if (g_registered)
        return true;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = reinterpret_cast<WNDPROC>(zui_def_dlg_proc);
    wc.cbWndExtra = DLGWINDOWEXTRA + static_cast<int>(sizeof(void*));
    wc.hInstance = this_module();
    wc.hCursor = zui_load_cursor_w(nullptr, IDC_ARROW);
    wc.hbrBackground = zui_get_sys_color_brush(COLOR_WINDOW);
    wc.lpszClassName = class_name();
    if (!zui_register_class_w(&wc))
        return false;
    if (!zui_register_dialog_templates(this_module(), kTemplates, 1)) {
        zui_unregister_class_w(class_name(), this_module());
        return false;
    }
    g_registered = true;
    return true;
}

DsnDialogParams* params_of(HWND d) {
    return reinterpret_cast<DsnDialogParams*>(zui_get_window_long_ptr(d, DLGWINDOWEXTRA));
}

HWND item(HWND d, int id) { return zui_get_dlg_item(d, id); }
void enable(HWND d, int id, bool on) { zui_enable_window(item(d, id), on ? 1 : 0); }
bool ticked(HWND d, int id) { return zui_is_dlg_button_checked(d, id) == BST_CHECKED; }
void tick(HWND d, int id, bool on) {
    zui_check_dlg_button(d, id, on ? BST_CHECKED : BST_UNCHECKED);
}
void limit(HWND d, int id, int n) { zui_send_dlg_item_message_w(d, id, EM_LIMITTEXT, n, 0); }
bool is(const char* v, const char* want) { return v && !strcmp(v, want); }

// An EX_MAZOVIA text into a control, at most 255 characters.
void set_text(HWND d, int id, const char* text) {
    WCHAR units[256];
    const char* t = text ? text : "";
    const int32_t n =
        AD_EX_MAZOVIA_To_UTF16(units, 255, t, static_cast<int32_t>(strlen(t)), nullptr);
    units[n > 0 ? n : 0] = 0;
    zui_set_dlg_item_text_w(d, id, units);
}

// A control's text as EX_MAZOVIA, at most `max` bytes of whole characters.
void get_text(HWND d, int id, char* out, int32_t max) {
    WCHAR units[400];
    const UINT n = zui_get_dlg_item_text_w(d, id, units, 400);
    const int32_t w = AD_UTF16_To_EX_MAZOVIA(out, max, units, static_cast<int32_t>(n), nullptr);
    out[w > 0 ? w : 0] = 0;
}

bool empty(HWND d, int id) {
    WCHAR c[2];
    return zui_get_dlg_item_text_w(d, id, c, 2) == 0;
}

void focus(HWND d, int id, bool select = false) {
    zui_set_focus(item(d, id));
    if (select)
        zui_send_dlg_item_message_w(d, id, EM_SETSEL, 0, -1);
}

bool positive(const char* text) {
    if (!*text)
        return false;
    long n = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        n = n * 10 + (*p - '0');
    }
    return n > 0;
}

// A file through the file-open dialog: the path chosen, letters lowered; 0, or 100 cancelled.
int32_t pick_file(HWND d, char* path, const char* filter, const char* extension) {
    char buffer[388];
    strncpy(buffer, path, sizeof buffer - 1);
    buffer[sizeof buffer - 1] = 0;
    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = d;
    ofn.lpstrFilter = filter;
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = buffer;
    ofn.nMaxFile = sizeof buffer;
    ofn.lpstrDefExt = extension;
    ofn.Flags = OFN_LONGNAMES | OFN_FILEMUSTEXIST | OFN_NOCHANGEDIR | OFN_HIDEREADONLY;
    if (!zui_get_open_file_name_a(&ofn))
        return kDsnDialogCancelled;
    // The dialog answers UTF-8; the driver keeps EX_MAZOVIA.
    const int32_t n = static_cast<int32_t>(strlen(buffer));
    const int32_t w = AD_UTF8_To_EX_MAZOVIA(path, 387, buffer, n, nullptr);
    path[w > 0 ? w : 0] = 0;
    AsciiStrLwr(path);
    return kDsnDialogConfirmed;
}

} // namespace

void DsnDialogSetText(HWND dialog, int id, const char* key) noexcept {
    set_text(dialog, id, GetZorvaText(key));
}

void DsnDialogSecureChanged(HWND d) noexcept {
    const DsnDialogParams* p = params_of(d);
    if (ticked(d, kSecure)) {
        enable(d, kPassword, false);
        enable(d, kPasswordLabel, false);
        set_text(d, kPassword, "");
        tick(d, kSavePassword, false);
        enable(d, kSavePassword, false);
        enable(d, kCard, true);
    } else {
        enable(d, kPassword, p->password_state != 0);
        enable(d, kPasswordLabel, p->password_state != 0);
        enable(d, kSavePassword, p->save_password_state != 0);
        enable(d, kCard, false);
    }
}

void DsnDialogCertChanged(HWND d) noexcept {
    const bool on = ticked(d, kCertUse) && params_of(d)->cert_path_state != 0;
    enable(d, kCertPath, on);
    enable(d, kCertButton, on);
}

void DsnDialogModeChanged(HWND d) noexcept {
    const DsnDialogParams* p = params_of(d);
    const struct {
        int edit, label;
        int32_t state;
    } server[] = {{kAppName, kAppNameLabel, p->app_name_state},
                  {kGroup, kGroupLabel, p->group_state},
                  {kAddress, kAddressLabel, p->address_state},
                  {kPort, kPortLabel, p->port_state}};
    if (ticked(d, kAppServer)) {
        enable(d, kPathGroup, false);
        enable(d, kPath, false);
        enable(d, kPathButton, false);
        enable(d, kServerGroup, true);
        for (const auto& s : server) {
            enable(d, s.edit, s.state != 0);
            enable(d, s.label, s.state != 0);
        }
        enable(d, kCertUse, p->cert_state != 0);
        DsnDialogCertChanged(d);
    } else {
        enable(d, kServerGroup, false);
        for (const auto& s : server) {
            enable(d, s.edit, false);
            enable(d, s.label, false);
        }
        enable(d, kCertUse, false);
        enable(d, kCertPath, false);
        enable(d, kCertButton, false);
        const bool path = p->path_state != 0;
        enable(d, kPathGroup, path);
        enable(d, kPath, path);
        enable(d, kPathButton, path);
    }
}

void DsnDialogDirectoryChanged(HWND d) noexcept {
    const bool directory = ticked(d, kDirectory);
    limit(d, kUser, directory ? 127 : 10);
    limit(d, kPassword, directory ? 127 : 30);
    focus(d, kUser);
}

int32_t PickPathFile(HWND d, char* path) noexcept {
    return pick_file(d, path, "ZorvaBASE\0*.pth\0", "pth");
}

int32_t PickCertificateFile(HWND d, char* path) noexcept {
    return pick_file(d, path, "Certyfikat (*.der,*.cer,*.crt)\0*.der;*.cer;*.crt\0", "der");
}

namespace {

// A problem found while collecting: its message, the focus.
int32_t refuse(HWND d, const char* key, int id, bool select = false) {
    ShowInfoBox(d, GetZorvaText(key));
    focus(d, id, select);
    return 0;
}

} // namespace

int32_t DsnDialogCollect(HWND d) noexcept {
    DsnDialogParams* p = params_of(d);
    char dsn[33] = "", scard[2] = "", ldap[2] = "", uid[128] = "", pwd[128] = "", asname[31] = "",
         asgroup[31] = "", address[65] = "", port[6] = "", pth[388] = "", certuse[2] = "",
         certpth[388] = "";
    int32_t save = p->save_password;
    if (p->dsn_state != 0) {
        get_text(d, kDsn, dsn, 32);
        if (!CheckDsnName(d, dsn)) {
            focus(d, kDsn, true);
            return 0;
        }
    }
    if (p->secure_state != 0)
        strcpy(scard, !ticked(d, kSecure) ? "0" : ticked(d, kCard) ? "2" : "1");
    if (p->directory_state != 0)
        strcpy(ldap, ticked(d, kDirectory) ? "1" : "0");
    if (p->user_state != 0) {
        get_text(d, kUser, uid, 127);
        if (p->user_state == 2 && !uid[0])
            return refuse(d, "ODBC_NO_UID", kUser);
    }
    if (p->password_state != 0)
        get_text(d, kPassword, pwd, 127);
    if (p->save_password_state != 0)
        save = ticked(d, kSavePassword) ? 1 : 0;
    const bool server = ticked(d, kAppServer);
    if (!server && !ClientServerAvailable())
        return refuse(d, "ODBC_NO_LOCAL_DSN", kAppServer);
    if (p->app_name_state != 0) {
        get_text(d, kAppName, asname, 30);
        if (server && p->app_name_state == 2) {
            if (!asname[0])
                return refuse(d, "ODBC_NO_ASNAME", kAppName);
            if (LnUtilsCheckAppId(asname, -1) < 0)
                return refuse(d, "ODBC_ASNAME_INVALID", kAppName);
        }
    }
    if (p->group_state != 0) {
        get_text(d, kGroup, asgroup, 30);
        if (server && p->group_state == 2) {
            if (!asgroup[0])
                return refuse(d, "ODBC_NO_ASGROUP", kGroup);
            if (LnUtilsCheckGroupName(asgroup, 0) < 0)
                return refuse(d, "ODBC_ASGROUP_INVALID", kGroup);
        }
    }
    if (p->address_state != 0) {
        get_text(d, kAddress, address, 64);
        if (server && p->address_state == 2 && !address[0])
            return refuse(d, "ODBC_NO_ASADDRESS", kAddress);
    }
    if (p->port_state != 0) {
        get_text(d, kPort, port, 5);
        if (server && p->port_state == 2 && !port[0])
            return refuse(d, "ODBC_NO_ASPORT", kPort);
        if (server && !positive(port))
            return refuse(d, "ODBC_ASPORT_INVALID", kPort);
    }
    if (p->path_state != 0) {
        get_text(d, kPath, pth, 387);
        if (!server && p->path_state == 2 && !pth[0])
            return refuse(d, "ODBC_NO_PTH", kPathButton);
        if (!server && !DsnFileReadable(pth))
            return refuse(d, "ODBC_PTH_INVALID", kPathButton, true);
    }
    if (p->cert_state != 0)
        strcpy(certuse, ticked(d, kCertUse) ? "1" : "0");
    if (p->cert_path_state != 0) {
        get_text(d, kCertPath, certpth, 387);
        const bool use = ticked(d, kCertUse) && is(certuse, "1");
        if (use && p->cert_path_state == 2 && !certpth[0])
            return refuse(d, "ODBC_NO_ASCERTPTH", kCertButton);
        if (use && !DsnFileReadable(certpth))
            return refuse(d, "ODBC_ASCERTPTH_INVALID", kCertButton);
    }
    // Everything checked: into the caller's buffers.
    if (p->dsn_state != 0)
        strcpy(p->dsn, dsn);
    if (p->secure_state != 0)
        strcpy(p->scard, scard);
    if (p->directory_state != 0)
        strcpy(p->ldaplogin, ldap);
    if (p->user_state != 0)
        strcpy(p->uid, uid);
    if (p->password_state != 0)
        strcpy(p->pwd, pwd);
    if (p->app_name_state != 0)
        strcpy(p->asname, asname);
    if (p->group_state != 0)
        strcpy(p->asgroup, asgroup);
    if (p->address_state != 0)
        strcpy(p->asaddress, address);
    if (p->port_state != 0)
        strcpy(p->asport, port);
    if (p->path_state != 0)
        strcpy(p->pth, pth);
    if (p->cert_state != 0)
        strcpy(p->ascertuse, certuse);
    if (p->cert_path_state != 0)
        strcpy(p->ascertpth, certpth);
    if (p->app_server_state != 0)
        strcpy(p->as, server ? "1" : "0");
    p->save_password = save;
    strcpy(p->jconn, "1");
    p->utf8[0] = 0;
    if (p->silent_state != 0)
        strcpy(p->forcesilent, ticked(d, kSilent) ? "1" : "");
    OPENSSL_cleanse(pwd, sizeof pwd);
    return 1;
}

namespace {

void start(HWND d, DsnDialogParams* p) {
    for (const auto& t : kTexts)
        DsnDialogSetText(d, t.id, t.key);
    limit(d, kDsn, 32);
    set_text(d, kDsn, p->dsn);
    if (p->dsn_state == 0) {
        enable(d, kDsn, false);
        enable(d, kDsnLabel, false);
    }
    if (p->test_state == 0)
        enable(d, kTest, false);
    set_text(d, kUser, p->uid);
    set_text(d, kPassword, p->pwd);
    if (p->user_state == 0) {
        enable(d, kUser, false);
        enable(d, kUserLabel, false);
    }
    if (p->password_state == 0) {
        enable(d, kPassword, false);
        enable(d, kPasswordLabel, false);
    }
    if (p->save_password_state == 0)
        enable(d, kSavePassword, false);
    else
        tick(d, kSavePassword, p->save_password != 0);
    tick(d, kSecure, is(p->scard, "1") || is(p->scard, "2"));
    tick(d, kCard, is(p->scard, "2"));
    if (p->secure_state == 0) {
        enable(d, kSecure, false);
        enable(d, kCard, false);
    }
    tick(d, kDirectory, is(p->ldaplogin, "1"));
    if (p->directory_state == 0)
        enable(d, kDirectory, false);
    DsnDialogDirectoryChanged(d);
    tick(d, kAppServer, (p->app_server_state != 0 && !p->dsn[0]) || is(p->as, "1"));
    if (p->app_server_state == 0)
        enable(d, kAppServer, false);
    limit(d, kPath, 387);
    set_text(d, kPath, p->pth);
    if (p->path_state == 0) {
        enable(d, kPathGroup, false);
        enable(d, kPath, false);
        enable(d, kPathButton, false);
    }
    const struct {
        int edit, label, max;
        const char* text;
        int32_t state;
    } server[] = {{kAppName, kAppNameLabel, 30, p->asname, p->app_name_state},
                  {kGroup, kGroupLabel, 30, p->asgroup, p->group_state},
                  {kAddress, kAddressLabel, 64, p->asaddress, p->address_state},
                  {kPort, kPortLabel, 5, p->asport, p->port_state}};
    for (const auto& s : server) {
        limit(d, s.edit, s.max);
        set_text(d, s.edit, s.text);
        if (s.state == 0) {
            enable(d, s.edit, false);
            enable(d, s.label, false);
        }
    }
    limit(d, kCertPath, 387);
    tick(d, kCertUse, is(p->ascertuse, "1"));
    if (p->cert_state == 0)
        enable(d, kCertUse, false);
    if (p->ascertpth && p->ascertpth[0])
        set_text(d, kCertPath, p->ascertpth);
    if (p->cert_path_state == 0) {
        enable(d, kCertPath, false);
        enable(d, kCertButton, false);
    }
    DsnDialogSecureChanged(d);
    DsnDialogModeChanged(d);
    if (p->silent_state == 0)
        enable(d, kSilent, false);
    else
        tick(d, kSilent, is(p->forcesilent, "1"));
}

// The first control to fill: state 2, empty and enabled; 0 for none.
int first_to_fill(HWND d, const DsnDialogParams* p) {
    const struct {
        int id, text_of;
        int32_t state;
    } order[] = {{kDsn, kDsn, p->dsn_state},
                 {kUser, kUser, p->user_state},
                 {kPassword, kPassword, p->password_state},
                 {kPathButton, kPath, p->path_state},
                 {kAppName, kAppName, p->app_name_state},
                 {kGroup, kGroup, p->group_state},
                 {kAddress, kAddress, p->address_state},
                 {kPort, kPort, p->port_state},
                 {kCertButton, kCertPath, p->cert_path_state}};
    for (const auto& o : order)
        if (o.state == 2 && empty(d, o.text_of) && zui_is_window_enabled(item(d, o.id)))
            return o.id;
    return 0;
}

} // namespace

intptr_t DsnDialogProc(HWND d, UINT message, WPARAM wp, LPARAM lp) noexcept {
    if (message == WM_INITDIALOG) {
        auto* p = reinterpret_cast<DsnDialogParams*>(lp);
        zui_set_window_long_ptr(d, DLGWINDOWEXTRA, lp);
        start(d, p);
        if (const int id = first_to_fill(d, p)) {
            focus(d, id);
            return 0;
        }
        return 1;
    }
    if (message != WM_COMMAND)
        return 0;
    DsnDialogParams* p = params_of(d);
    switch (static_cast<int>(wp & 0xFFFF)) {
    case IDOK:
        if (DsnDialogCollect(d))
            zui_end_dialog(d, kDsnDialogConfirmed);
        return 1;
    case IDCANCEL:
        zui_end_dialog(d, kDsnDialogCancelled);
        return 1;
    case kPathButton: {
        char path[388];
        get_text(d, kPath, path, 387);
        if (PickPathFile(d, path) == kDsnDialogConfirmed)
            set_text(d, kPath, path);
        return 1;
    }
    case kCertButton: {
        char path[388];
        get_text(d, kCertPath, path, 387);
        if (PickCertificateFile(d, path) == kDsnDialogConfirmed)
            set_text(d, kCertPath, path);
        return 1;
    }
    case kAppServer:
        DsnDialogModeChanged(d);
        return 1;
    case kSecure:
        DsnDialogSecureChanged(d);
        return 1;
    case kCertUse:
        DsnDialogCertChanged(d);
        return 1;
    case kDirectory:
        DsnDialogDirectoryChanged(d);
        return 1;
    case kTest:
        if (DsnDialogCollect(d)) {
            enable(d, kTest, false);
            const bool ok = DsnDialogTest(d, p);
            enable(d, kTest, true);
            if (ok)
                ShowInfoBox(d, GetZorvaText("ODBC_TEST_DSN_OK"));
            else
                ShowErrorBox(d, GetZorvaText("ODBC_TEST_DSN_FAILED"));
        }
        return 1;
    default:
        return 0;
    }
}

int32_t DsnDialogRun(DsnDialogParams* params) noexcept {
    if (!register_once()) {
        SaveToLogFFrm(0, kSource, __LINE__, "the data-source dialog cannot be registered");
        return kDsnDialogNotShown;
    }
    // The caller's window owns the dialog only when it is one of the layer's.
    HWND owner = params->window && zui_is_window(params->window) ? params->window : nullptr;
    const intptr_t r = zui_dialog_box_param_a(this_module(), ZUI_DIALOG_ID(1), owner, DsnDialogProc,
                                              reinterpret_cast<LPARAM>(params));
    if (r == kDsnDialogConfirmed || r == kDsnDialogCancelled)
        return static_cast<int32_t>(r);
    return kDsnDialogNotShown;
}

void DsnDialogUnregister() noexcept {
    std::lock_guard<std::mutex> hold(g_lock);
    // Also when no dialog was shown: the failure is of no consequence.
    zui_unregister_dialog_templates(this_module());
    zui_unregister_class_w(class_name(), this_module());
    g_registered = false;
}
