// The logic's dialog requests: the choice window (1100), the progress window (1102, 1103), the
// list requests (1104 to 1106), the message box (1112) and the password change (3501).  Each
// dialog runs through dialogkit; with nobody at the screen it gets the window layer's unattended
// answer, and the reply carries what the dialog returned.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct HostListItem {
    uint32_t flags;
    int32_t value12;
    uint8_t value20;
    std::string name, prompt;
};

// A message box with the style bits of the Windows message box, shown as a choice box: the
// Windows button identifiers (IDOK 1 ... IDNO 7); styles without buttons show nothing and
// answer the default-button value.
int HostMessageBox(void* owner, const char* text, const char* title, uint32_t style);

// The texts of a table of strings of a message (the table's offset and count at `at`, the
// fixed part `fixed` bytes), up to the first that does not lie inside the message.
std::vector<std::string> ReadTextTable(const uint8_t* message, std::size_t fixed, std::size_t at);

// True when the message was one of the dialog requests built here.
bool ServeDialogRequest(uint8_t* message);
// The items of the current list (for tests); FreeListItems empties it.
std::size_t HostListItemCount();
const HostListItem* HostListItemAt(std::size_t index);
