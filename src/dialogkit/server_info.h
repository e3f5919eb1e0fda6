/* dialogkit's server information dialog: the paths, counters and version of a database server.
 *
 * ServerInfoRecord holds the fields the dialog reads, in this order; the texts are EX_MAZOVIA
 * and need no terminator within their size. */
#pragma once

#include "platform/api.h"
#include "platform/ui/window.h"

#include <stdint.h>

typedef struct ServerInfoRecord {
    HWND owner; /* the dialog's parent, disabled while it runs */
    uint32_t workstations;
    uint32_t index_pages;
    uint32_t used_pages;
    char version[16]; /* at most 15 characters are shown */
    char config_path[388];
    char work_dir[388];
    char log_path[388];
} ServerInfoRecord;

ZORVA_BEGIN_DECLS

/* Shows the dialog modally; NULL shows nothing.  Returns 0. */
ZORVA_API int SystemInfoServer(const ServerInfoRecord* record) ZORVA_NOEXCEPT;

ZORVA_END_DECLS
