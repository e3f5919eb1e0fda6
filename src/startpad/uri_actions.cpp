// The registration actions of the command line.  The desktop registration itself is not
// built yet: the registrations and "-unreg" end with their error message and 1, "-listreg"
// finds nothing registered.
#include "startpad/launcher.h"

#include <cstring>

namespace {
constexpr unsigned kMbSetForeground = 0x10000;
}

int RunRegistrationAction(const char* action, int, char**, const char*) {
    if (std::strcmp(action, "-listreg") == 0)
        return 0;
    const bool unregister = std::strcmp(action, "-unreg") == 0;
    ShowLauncherMessage(kMbSetForeground, nullptr,
                        unregister ? "TA_TXT_STARTPADC_URI_SCHEME_UNREGISTER_ERROR"
                                   : "TA_TXT_STARTPADC_URI_SCHEME_REGISTER_ERROR");
    return 1;
}
