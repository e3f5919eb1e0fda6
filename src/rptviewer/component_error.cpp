// The text of a failed runtime call.
#include "rptviewer/viewer_app.h"

namespace rptviewer {

std::u16string ComponentErrorText(const std::u16string& description) {
    std::u16string text = u"Błąd wewnętrzny.";
    if (!description.empty())
        text += u"\n\nTreść błędu zgłoszonego przez komponent przeglądarki:\n" + description;
    return text;
}

} // namespace rptviewer
