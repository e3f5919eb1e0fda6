// Seams of cardsign's binding for tests: a library or a function of the card layer marked
// missing, the bindings undone, and the rich-edit class taken away.
#pragma once

namespace cardsign {

// "winscard", "scarddlg", "advapi32", "crypt32", "cryptui" or "comctl32" fails to load.
void testing_mark_library_missing(const char* library);
// The function of that name is not found in its library.
void testing_mark_function_missing(const char* function);
// Clears the marks and every binding, so that the next operation binds anew.
void testing_reset_binding();
// Whether the named library is bound now.
bool testing_library_bound(const char* library);
void testing_set_rich_edit_missing(bool missing);

} // namespace cardsign
