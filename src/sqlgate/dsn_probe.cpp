// The data-source dialog's test connection: a connection of its own made from what the dialog
// collected, opened and closed again; it never shares an engine (JCONN "0").
#include "sqlgate/conn_string.h"
#include "sqlgate/connect.h"
#include "sqlgate/diagnostics.h"
#include "sqlgate/dsn_dialog.h"
#include "sqlgate/handles.h"
#include "sqlgate/records.h"

#include <string.h>

namespace {

void point(ConnStrKeys& keys, ConnKeyId id, const char* value) {
    if (value)
        keys.key[id - 1] = {value, static_cast<int32_t>(strlen(value)), 0};
}

} // namespace

bool DsnDialogTest(void* window, const DsnDialogParams* p) noexcept {
    SQLHANDLE env = nullptr, dbc = nullptr;
    if (SQLAllocHandleBody(SQL_HANDLE_ENV, nullptr, &env) != SQL_SUCCESS)
        return false;
    bool opened = false;
    if (SQLAllocHandleBody(SQL_HANDLE_DBC, env, &dbc) == SQL_SUCCESS) {
        const HandleValue v = static_cast<HandleValue>(reinterpret_cast<uintptr_t>(dbc));
        auto* record = static_cast<DbcRecord*>(HandleLock(v, HANDLE_TYPE_DBC, 0));
        if (record) {
            ClearDiags(record);
            ConnStrKeys keys{};
            for (auto& k : keys.key)
                k = {nullptr, -1, 0};
            point(keys, CONN_KEY_AS, p->as);
            point(keys, CONN_KEY_ASADDRESS, p->asaddress);
            point(keys, CONN_KEY_ASCERTPTH, p->ascertpth);
            point(keys, CONN_KEY_ASCERTUSE, p->ascertuse);
            point(keys, CONN_KEY_ASGROUP, p->asgroup);
            point(keys, CONN_KEY_ASNAME, p->asname);
            point(keys, CONN_KEY_ASPORT, p->asport);
            point(keys, CONN_KEY_LDAPLOGIN, p->ldaplogin);
            point(keys, CONN_KEY_PTH, p->pth);
            point(keys, CONN_KEY_SCARD, p->scard);
            point(keys, CONN_KEY_UID, p->uid);
            point(keys, CONN_KEY_FORCESILENT, p->forcesilent);
            if (p->pwd && p->pwd[0])
                point(keys, CONN_KEY_PWD, p->pwd);
            point(keys, CONN_KEY_JCONN, "0");
            point(keys, CONN_KEY_TPWD, "0");
            opened =
                ConnectDsn(v, record, window, &keys, nullptr, SQL_DRIVER_COMPLETE_REQUIRED) == 0;
            HandleUnlock(record->header.slot_number);
            if (opened)
                SQLDisconnectBody(dbc);
        }
        SQLFreeHandleBody(SQL_HANDLE_DBC, dbc);
    }
    SQLFreeHandleBody(SQL_HANDLE_ENV, env);
    return opened;
}
