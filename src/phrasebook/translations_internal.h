// What the lookups need of the process-wide translations.
#pragma once

#include "phrasebook/translations.h"

namespace phrasebook {

// The selected language of the process-wide set, or NULL.
const LangSysLanguage* selected_language();

// The item of `acr` in `language` by halving search, or NULL.
const LangSysItem* find_item(const LangSysLanguage* language, const char* acr);

} // namespace phrasebook
