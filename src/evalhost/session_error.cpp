// The error numbers of the host's session failures, and their boxes.
#include "evalhost/host_main.h"

#include "basekit/exmaz_winapi.h"
#include "phrasebook/messages.h"

#include <string>

namespace {

constexpr int kErrorIcon = 16;       // MB_ICONERROR
constexpr int kInformationIcon = 64; // MB_ICONINFORMATION
constexpr int kSystemModal = 0x1000;

struct KindRow {
    int32_t kind;
    int32_t number;
    const char* text; // acronym of the default text; nullptr: none
    bool text_replaceable;
};

// clang-format off
constexpr KindRow kKindTable[] = {
    { 0,   0, nullptr,                          false},
    { 3, 729, "TA_TXT_LN_ERROR_NO_MEMORY",      false},
    { 4, 736, "EVALHOST_736",                   false},
    { 5, 733, "EVALHOST_733",                   false},
    { 6, 722, "EVALHOST_722",                   false},
    { 7, 723, "EVALHOST_723",                   false},
    { 8, 723, "TA_EVALHOST_SYSTEM_END",         false},
    {11, 739, "EVALHOST_739",                   false},
    {12, 738, "EVALHOST_738",                   false},
    {13, 734, "EVALHOST_734",                   false},
    {14, 735, "EVALHOST_735",                   false},
    {15, 731, "TA_TXT_NETLAYER_ERROR_GENERAL",  false},
    {16, 741, "EVALHOST_741",                   false},
    {17, 742, "EVALHOST_742",                   false},
    {18, 732, "EVALHOST_732",                   false},
    {19, 744, "EVALHOST_744",                   false},
    {20, 743, "EVALHOST_743",                   false},
    {21, 760, "EVALHOST_760",                   false},
    {22, 758, "EVALHOST_758",                   false},
    {23, 759, "EVALHOST_759",                   false},
    {24, 731, "TA_TXT_LNCOM_ERROR_COMM",        true},
    {26, 763, "TA_TXT_LNCOM_ERROR_LOCKED",      true},
};
// clang-format on

const KindRow* find_kind(int32_t kind) {
    for (const auto& row : kKindTable)
        if (row.kind == kind)
            return &row;
    return nullptr;
}

} // namespace

int32_t SetSessionError(int32_t kind, const char* text) {
    const KindRow* row = find_kind(kind);
    if (!row)
        return 0;
    if (kind == 0) {
        HostResetEngineErrorText();
        return 0;
    }
    if (HostMessageLevel() != 0)
        return row->number;
    const char* shown = row->text_replaceable && text ? text : GetZorvaText(row->text);
    try {
        const std::string caption = kind == 3 ? std::string(GetZorvaText("A_TXT_WARNING"))
                                              : std::string(GetZorvaText("A_TXT_ERROR")) + " " +
                                                    std::to_string(row->number);
        const int icon = kind == 26 ? kInformationIcon : kErrorIcon;
        MessageBoxExMaz(nullptr, shown, caption.c_str(), icon | kSystemModal);
    } catch (...) {
        // No memory for the caption: the number is still the answer.
    }
    return row->number;
}

int32_t SetSessionErrorCode(int32_t kind) { return SetSessionError(kind, nullptr); }
