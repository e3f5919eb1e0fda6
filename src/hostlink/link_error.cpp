// Link statuses to error numbers and their texts, on either side of the link.
#include "hostlink/host_link.h"

#include "basekit/exmaz_winapi.h"
#include "basekit/heap.h"
#include "phrasebook/messages.h"
#include "phrasebook/zorva_param.h"
#include "platform/named_block.h"
#include "platform/named_event.h"
#include "platform/process_spawn.h"

#include <cstring>

namespace {

constexpr int kErrorIcon = 16; // MB_ICONERROR
constexpr const char* kCaption = "TA_EVALHOST_ERR";
constexpr const char* kInternal = "TA_EVALHOST_INTERNAL_ERR";
constexpr const char* kEmptyText = "";   // a box with the empty text
constexpr const char* kBlobFolder = "*"; // built from the block, below
constexpr uint16_t kDefaultNumber = 729;

struct StatusRow {
    int32_t status;
    uint16_t number;
    const char* text; // acronym; nullptr for no text (and no box)
};

// clang-format off
constexpr StatusRow kStatusTable[] = {
    { 0,   0, nullptr},
    { 1, 722, nullptr},
    { 2, 729, kInternal},
    { 3, 729, kInternal},
    { 9, 729, kInternal},
    { 4, 732, "EVALHOST_732"},
    { 5, 733, "EVALHOST_733"},
    { 6, 734, "EVALHOST_734"},
    { 7, 735, "EVALHOST_735"},
    { 8, 736, "EVALHOST_736"},
    {10, 722, "EVALHOST_722"},
    {11, 723, "EVALHOST_723"},
    {12, 738, "EVALHOST_738"},
    {13, 739, "EVALHOST_739"},
    {14, 744, "EVALHOST_744"},
    {15, 745, "EVALHOST_745"},
    {20, 729, "TA_EVALHOST_CREATE_FILE_MAPPING_ERR"},
    {21, 729, "TA_EVALHOST_OPEN_FILE_MAPPING_ERR"},
    {22, 729, "TA_EVALHOST_MAP_VIEW_OF_FILE_ERR"},
    {23, 729, "TA_EVALHOST_OPEN_EVENT_ERR"},
    {24, 729, "TA_EVALHOST_SET_EVENT_ERR"},
    {25, 730, "EVALHOST_WIN_AS_730"},
    {26, 729, "TA_EVALHOST_OPEN_PROCESS_ERR"},
    {27, 729, "TA_EVALHOST_WAIT_FOR_MULTIPLE_OBJECTS_ERR"},
    {28, 729, "TA_EVALHOST_CREATE_EVENT_ERR"},
    {29, 729, "TA_EVALHOST_WAIT_FOR_SINGLE_OBJECT_ERR"},
    {30, 737, "TA_EVALHOST_BAD_MSG_LEVEL"},
    {31, 740, "EVALHOST_740"},
    {32, 731, kEmptyText},
    {33, 746, "EVALHOST_746"},
    {34, 760, "EVALHOST_760"},
    {35, 729, "TA_TXT_LN_ERROR_NO_MEMORY"},
    {36, 729, "TA_EVALHOST_PIPE_ERR"},
    {37, 729, "TA_EVALHOST_FORK_ERR"},
    {38, 730, "EVALHOST_UNX_730"},
    {39, 729, "TA_EVALHOST_READ_ERR"},
    {40, 729, "TA_EVALHOST_WRITE_ERR"},
    {41, 729, "TA_EVALHOST_SELECT_ERR"},
    {42, 729, "TA_EVALHOST_WAITPID_ERR"},
    {43, 745, "EVALHOST_745_2"},
    {44, 729, kBlobFolder},
    {45, 730, "EVALHOST_UNX_AS_730"},
    {46, 730, "EVALHOST_WIN_730"},
};
// clang-format on

const StatusRow* find_row(int32_t status) {
    for (const auto& row : kStatusTable)
        if (row.status == status)
            return &row;
    return nullptr;
}

int32_t word_at(const uint8_t* view, std::size_t offset) {
    int32_t v;
    std::memcpy(&v, view + offset, sizeof v);
    return v;
}

// The folder text of the block, read no further than its field.
void show_blob_folder_box(const HostLink* link, const char* caption) {
    if (!link->view) {
        MessageBoxExMaz(nullptr, GetZorvaText("TA_EVALHOST_BLOB_CACHE_PATH_ERR"), caption,
                        kErrorIcon);
        return;
    }
    char folder[HB_OPEN_PATH_SIZE + 1] = {};
    std::memcpy(folder, link->view + HB_OPEN_BLOB_FOLDER, HB_OPEN_PATH_SIZE);
    const char* acr = word_at(link->view, HB_OPEN_NO_BLOB_FOLDER) != 0
                          ? "TA_EVALHOST_BLOB_CACHE_PATH_ERR_WITH_PATH"
                          : "TA_EVALHOST_BLOB_CACHE_PATH_ERR_ENV_WITH_PATH";
    char* text = AllocZorvaParamTextEx(acr, 1, folder);
    MessageBoxExMaz(nullptr, text ? text : "", caption, kErrorIcon);
    Afree(text);
}

} // namespace

extern "C" uint16_t HostLinkError(int32_t status, const HostLink* link) {
    const StatusRow* row = find_row(status);
    const uint16_t number = row ? row->number : kDefaultNumber;
    const char* text = row ? row->text : kInternal;
    if (!link || link->message_level != 0 || status == 0 || status == 1 || !text)
        return number;
    const char* caption = GetZorvaText(kCaption);
    if (text == kBlobFolder)
        show_blob_folder_box(link, caption);
    else
        MessageBoxExMaz(nullptr, text == kEmptyText ? "" : GetZorvaText(text), caption, kErrorIcon);
    return number;
}

extern "C" void HostLinkReleaseObjects(HostLink* link) {
    if (link->peer_process) {
        zplat::close_process(static_cast<int>(reinterpret_cast<intptr_t>(link->peer_process)));
        link->peer_process = nullptr;
    }
    delete static_cast<zplat::NamedEvent*>(link->reply_event);
    link->reply_event = nullptr;
    delete static_cast<zplat::NamedEvent*>(link->request_event);
    link->request_event = nullptr;
    link->view = nullptr;
    delete static_cast<zplat::NamedBlock*>(link->mapping);
    link->mapping = nullptr;
}
