// Inside cardsign: the run-time binding of the card layer, the parent window and the reports
// every operation shares.
#pragma once

#include "cardsign/cardsign.h"
#include "certkit/context.h"
#include "platform/cards/card_service.h"
#include "platform/ui/dialog.h"

#include <cstdint>

namespace cardsign {

namespace cs = zplat::cards;

struct Handler {
    CardErrorFunc func;
    void* user;
};

// The bound functions, called through these pointers only.
struct OpenCardName {
    cs::SCARDCONTEXT context;
    HWND owner;
    cs::DWORD flags;
    const WCHAR* title;
    WCHAR* reader;
    cs::DWORD reader_size;
    WCHAR* card;
    cs::DWORD card_size;
    cs::SCARDHANDLE card_handle;
};
inline constexpr cs::DWORD kScDlgMinimalUi = 1;
inline constexpr cs::DWORD kScDlgForceUi = 4;

struct Bound {
    cs::LONG (*establish)(cs::DWORD, const void*, const void*, cs::SCARDCONTEXT*);
    cs::LONG (*get_provider_name)(cs::SCARDCONTEXT, const cs::WCHAR*, cs::DWORD, cs::WCHAR*,
                                  cs::DWORD*);
    cs::LONG (*release)(cs::SCARDCONTEXT);
    cs::LONG (*disconnect)(cs::SCARDHANDLE, cs::DWORD);
    cs::LONG (*list_readers)(cs::SCARDCONTEXT, const char*, char*, cs::DWORD*);
    cs::LONG (*select_card)(OpenCardName*);
    void* (*select_certificate)(const void*);
    BOOL (*init_common_controls)(const INITCOMMONCONTROLSEX*);
};
const Bound& bound();

// Binds what is not bound yet: 0, or -1 after a reported failure.
int bind(const Handler& h);

HWND parent_window();
void set_parent_window(HWND w);

// The report routine: the handler's answer, or a message box and 0.
int report(const Handler& h, const char* param, const char* acr);
// At most kBoxTextMax bytes of an EX_MAZOVIA text, cut at a whole character, into `out`
// (kBoxTextMax + 1 bytes); the bytes kept.
inline constexpr int kBoxTextMax = 255;
int cut_whole(const char* text, char* out);
// A failed system call, its parameter from the thread's last error.
int failed_call(const Handler& h, const char* module, const char* call, int line);
// A failed smart-card call with its status.
int scard_status(const Handler& h, const char* module, const char* function, std::uint32_t status,
                 int line);
int out_of_memory(const Handler& h, int place);
// The symbolic name of a smart-card status, or NULL for a code without one.
const char* scard_status_name(std::uint32_t status);

// The certkit callback whose user value is a Handler.
void certkit_bridge(void* user, const char* module, int line, const char* text, int code);
// A certkit context reporting to the handler (NULL when memory runs out, reported).
CLCntx* new_context(const Handler* h);

// The dialogs (dialogs.cpp).
cs::LONG select_card_dialog(OpenCardName* ocn);
// The choice among the store's valid certificates: its 1-based number in the store, -1 for
// none chosen, -2 when the dialog failed (reported).
int choose_certificate_dialog(const Handler& h, cs::HCERTSTORE store, const char* title);
// Sets the confirmation dialog going: 1 OK, 0 otherwise.
struct AskParams {
    CLCntx* ctx;
    const Handler* h;
    bool failed;
    const char* title;
    const char* text;
    const char* ok_caption;
    const char* cancel_caption;
};
int ask_dialog(AskParams& p);
// Whether the rich-edit class is there (a seam can take it away).
bool rich_edit_available();
HMODULE module_handle();

} // namespace cardsign
