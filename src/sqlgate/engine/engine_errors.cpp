// Engine and host status codes as ODBC diagnostics: one record per code (two for 944), with
// the code as the native number and the message catalogue's text of the code's key.
#include "basekit/diag_log.h"
#include "phrasebook/messages.h"
#include "phrasebook/zorva_param.h"
#include "sqlgate/diagnostics.h"
#include "sqlgate/driver_frame.h"
#include "sqlgate/engine/engine_link.h"

#include <stdio.h>

namespace {

constexpr const char* kSource = "sqlgate/engine_errors";

struct CodeRow {
    int32_t code;
    int32_t state; // DiagStateTable index
    const char* key;
};

// clang-format off
constexpr CodeRow kCodes[] = {
    {338, 34, "ACC_338"},
    {349, 33, "ACC_349"},
    {401, 41, "DIAL_401"},
    {730, 11, "EVALHOST_730"},
    {731, 11, "EVALHOST_731"},
    {746, 41, "EVALHOST_746"},
    {747, 41, "EVALHOST_747"},
    {748, 41, "EVALHOST_748"},
    {749, 41, "EVALHOST_749"},
    {755, 41, "EVALHOST_755"},
    {756, 41, "EVALHOST_756"},
    {757, 41, "EVALHOST_757"},
    {758, 41, "EVALHOST_758"},
    {759, 41, "EVALHOST_759"},
    {760, 41, "TA_ERR_EVALHOST_760"},
    {991, 41, "TA_ERR_EVALHOST_991"},
};
// clang-format on

constexpr int32_t kOtherState = 41;
// No contact with the application server: its row of the table.
constexpr int32_t kNoContact = 731;
constexpr int32_t kNoContactState = 11;

void post(HandleValue handle, int32_t state, int32_t code, const char* key) {
    PostDiagByHandle(handle, state, code, GetZorvaText(key), __LINE__, kSource);
}

} // namespace

void EngineErrorToDiag(HandleValue handle, int32_t status) noexcept {
    for (const CodeRow& r : kCodes) {
        if (r.code == status) {
            post(handle, r.state, status, r.key);
            return;
        }
    }
    if (status == 944) {
        post(handle, kOtherState, status, "TA_ERR_EVALHOST_944");
        post(handle, kOtherState, status, "TA_ERR_EVALHOST_945");
        return;
    }
    if (status >= 945 && status <= 961) {
        char key[32];
        snprintf(key, sizeof key, "TA_ERR_EVALHOST_%d", static_cast<int>(status));
        post(handle, kOtherState, status, key);
        return;
    }
    // The default text with the code; its block is the private heap's.
    char* text = AllocZorvaParamTextEx("TA_ERR_EVALHOST_DEFAULT", 0, static_cast<int>(status));
    PostDiagByHandle(handle, kOtherState, status,
                     text != nullptr ? text : GetZorvaText("TA_ERR_EVALHOST_DEFAULT"), __LINE__,
                     kSource);
    if (text != nullptr) {
        OdbcHeapFree(text);
    }
}

void EngineOpenErrorToDiag(HandleValue handle, int32_t status, const LoginData* login) noexcept {
    if (status != kNoContact || login == nullptr || login->mode == 0 || login->address == nullptr) {
        EngineErrorToDiag(handle, status);
        return;
    }
    char text[256];
    snprintf(text, sizeof text, "%s (%s:%u)", GetZorvaText("EVALHOST_731"), login->address,
             static_cast<unsigned>(login->port));
    PostDiagByHandle(handle, kNoContactState, status, text, __LINE__, kSource);
}

void PostEngineError(HandleValue handle, EngineContext* context, int32_t status) noexcept {
    (void)context;
    EngineErrorToDiag(handle, status);
}
