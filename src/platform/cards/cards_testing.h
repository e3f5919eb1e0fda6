// Seams of the card stand-in for tests: another name for the service's library (one that
// cannot be loaded shows a machine without it), a smart-card function marked missing, and the
// modules' use count.
#pragma once

namespace zplat::cards {

// NULL: the real p11-kit again.  Takes effect at the next load, that is before the first.
void testing_set_card_library(const char* name);
// The function counts as missing from the library; NULL clears the marks.
void testing_mark_card_function_missing(const char* name);
// How many contexts, providers and certificates hold the modules now.
int testing_module_users();

} // namespace zplat::cards
