// The logic's dialog requests.  Built so far: the list requests (1104 to 1106).
#pragma once

#include <cstdint>
#include <string>

struct HostListItem {
    uint32_t flags;
    int32_t value12;
    uint8_t value20;
    std::string name, prompt;
};

// True when the message was one of the dialog requests built here.
bool ServeDialogRequest(uint8_t* message);
// The items of the current list (for tests); FreeListItems empties it.
std::size_t HostListItemCount();
const HostListItem* HostListItemAt(std::size_t index);
