// The selection and order of table fields (template 301): the table's fields (with the fields
// of their joins, shown on request) on the left, the chosen ones in order on the right, each
// ascending or descending.  The first `fixed_count` chosen fields stay where they are.  The
// outcome reaches the caller only through its check function, as a new list.
#include "dialogkit/common_dialogs_internal.h"
#include "dialogkit/modal.h"
#include "dialogkit/setup.h"
#include "dialogkit/setup_internal.h"

#include "basekit/heap.h"
#include "basekit/unicode.h"
#include "basekit/winbytes.h"
#include "phrasebook/messages.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace dk {

namespace {

constexpr int kTableList = 103, kChosenList = 104, kShowJoins = 105, kAdd = 106, kRemove = 107,
              kUp = 108, kDown = 109, kAscending = 110, kDescending = 111;
constexpr LPARAM kDescendingBit = LPARAM(1) << 32;

using Record = FieldSelectionRequest; // the dialog's own copy

uint32_t key_of(const FieldEntry* e) {
    return (static_cast<uint32_t>(e->join) << 16) | (static_cast<uint32_t>(e->field) & 0xFFFF);
}

const FieldEntry* find_in(const FieldEntry* list, uint32_t key, int depth) {
    for (const FieldEntry* e = list; e; e = e->next) {
        if (key_of(e) == key)
            return e;
        if (depth < 8)
            if (const FieldEntry* sub = find_in(e->subfields, key, depth + 1))
                return sub;
    }
    return nullptr;
}

const FieldEntry* table_field(const Record& r, int32_t field) {
    for (const FieldEntry* e = r.table_fields; e; e = e->next)
        if (e->field == field)
            return e;
    return nullptr;
}

// EX_MAZOVIA pieces made into one Windows-1250 text.
std::string shown(std::string text) {
    MazowiaToWindows1Ex(text.data());
    return text;
}

std::string table_text(const FieldEntry* e) {
    std::string t = e->join != -1 ? "  " : "";
    t += e->name ? e->name : "";
    if (e->subfields)
        t += " (...)";
    return shown(t);
}

std::string chosen_text(const Record& r, const FieldEntry* e, bool descending) {
    std::string t;
    if (e->join != -1)
        if (const FieldEntry* j = table_field(r, e->join))
            t = std::string(j->name ? j->name : "") + ", ";
    t += e->name ? e->name : "";
    if (descending)
        t += '\x18';
    return shown(t);
}

HWND item(HWND dialog, int id) { return zui_get_dlg_item(dialog, id); }

LRESULT send(HWND dialog, int id, UINT msg, WPARAM wp = 0, LPARAM lp = 0) {
    return zui_send_dlg_item_message_w(dialog, id, msg, wp, lp);
}

int count(HWND dialog, int id) { return static_cast<int>(send(dialog, id, LB_GETCOUNT)); }
int selection(HWND dialog, int id) { return static_cast<int>(send(dialog, id, LB_GETCURSEL)); }
LPARAM data(HWND dialog, int id, int at) {
    return send(dialog, id, LB_GETITEMDATA, static_cast<WPARAM>(at));
}

void insert(HWND dialog, int id, int at, const std::string& text, LPARAM value) {
    std::u16string wide(text.size() + 1, u'\0');
    CP1250_To_UTF16(reinterpret_cast<uint16_t*>(wide.data()), text.c_str());
    const LRESULT placed = send(dialog, id, LB_INSERTSTRING, static_cast<WPARAM>(at),
                                reinterpret_cast<LPARAM>(wide.c_str()));
    if (placed >= 0)
        send(dialog, id, LB_SETITEMDATA, static_cast<WPARAM>(placed), value);
}

const FieldEntry* entry_at(const Record& r, HWND dialog, int id, int at) {
    if (at < 0 || at >= count(dialog, id))
        return nullptr;
    return find_in(r.table_fields, static_cast<uint32_t>(data(dialog, id, at)), 0);
}

void fill(HWND dialog, const Record& r) {
    for (const FieldEntry* e = r.table_fields; e; e = e->next)
        insert(dialog, kTableList, -1, table_text(e), key_of(e));
    for (const FieldEntry* e = r.selected; e; e = e->next)
        insert(dialog, kChosenList, -1, chosen_text(r, e, !e->ascending),
               key_of(e) | (e->ascending ? 0 : kDescendingBit));
    for (int id : {kTableList, kChosenList})
        send(dialog, id, LB_SETCURSEL, static_cast<WPARAM>(std::max(0, count(dialog, id) - 1)));
    char caption[128] = {};
    std::strncpy(caption, GetZorvaText("TA_HDR_TMP_NDX"), sizeof caption - 1);
    MazowiaToWindows1Ex(caption);
    zui_set_window_text_a(dialog, caption);
}

// A control to be disabled gives the focus on first.  Only changes are made: the idle update
// runs whenever the queue is empty, and a repaint it caused would wake the loop again.
void enable(HWND dialog, int id, bool on) {
    HWND c = item(dialog, id);
    if ((zui_is_window_enabled(c) != 0) == on)
        return;
    if (!on && zui_get_focus() == c)
        zui_send_message_w(dialog, WM_NEXTDLGCTL, 0, 0);
    zui_enable_window(c, on);
}

void check(HWND dialog, int id, bool on) {
    if ((zui_is_dlg_button_checked(dialog, id) == BST_CHECKED) != on)
        zui_check_dlg_button(dialog, id, on ? BST_CHECKED : BST_UNCHECKED);
}

void update_controls(HWND dialog, const Record& r) {
    const int fixed = static_cast<int>(r.fixed_count);
    const int chosen = count(dialog, kChosenList);
    enable(dialog, IDOK, chosen > fixed);
    const int table_sel = selection(dialog, kTableList);
    enable(dialog, kAdd, table_sel >= 0);
    const FieldEntry* t = entry_at(r, dialog, kTableList, table_sel);
    enable(dialog, kShowJoins, t && t->subfields);
    const int i = selection(dialog, kChosenList);
    if (i >= 0) {
        const bool descending = data(dialog, kChosenList, i) & kDescendingBit;
        enable(dialog, kRemove, i >= fixed);
        enable(dialog, kUp, i > fixed);
        enable(dialog, kDown, i >= fixed && i < chosen - 1);
        enable(dialog, kAscending, i >= fixed);
        enable(dialog, kDescending, i >= fixed);
        check(dialog, kAscending, !descending);
        check(dialog, kDescending, descending);
    } else {
        for (int id : {kRemove, kUp, kDown, kAscending, kDescending})
            enable(dialog, id, false);
        check(dialog, kAscending, false);
        check(dialog, kDescending, false);
    }
}

void toggle_joins(HWND dialog, const Record& r) {
    const int at = selection(dialog, kTableList);
    const FieldEntry* e = entry_at(r, dialog, kTableList, at);
    if (!e || !e->subfields)
        return;
    const bool shown_now =
        at + 1 < count(dialog, kTableList) &&
        static_cast<uint32_t>(data(dialog, kTableList, at + 1)) == key_of(e->subfields);
    if (shown_now) {
        while (at + 1 < count(dialog, kTableList) &&
               static_cast<int16_t>(data(dialog, kTableList, at + 1) >> 16) == e->field)
            send(dialog, kTableList, LB_DELETESTRING, static_cast<WPARAM>(at + 1));
    } else {
        int place = at + 1;
        for (const FieldEntry* s = e->subfields; s; s = s->next)
            insert(dialog, kTableList, place++, table_text(s), key_of(s));
    }
    send(dialog, kTableList, LB_SETCURSEL, static_cast<WPARAM>(at));
}

void add(HWND dialog, const Record& r) {
    const int at = selection(dialog, kTableList);
    const FieldEntry* e = entry_at(r, dialog, kTableList, at);
    if (!e)
        return;
    const int chosen = count(dialog, kChosenList);
    const int sel = selection(dialog, kChosenList);
    const int place =
        sel >= 0 ? std::min(chosen, std::max(sel + 1, static_cast<int>(r.fixed_count))) : chosen;
    insert(dialog, kChosenList, place, chosen_text(r, e, false), key_of(e));
    send(dialog, kChosenList, LB_SETCURSEL, static_cast<WPARAM>(place));
    if (at + 1 < count(dialog, kTableList))
        send(dialog, kTableList, LB_SETCURSEL, static_cast<WPARAM>(at + 1));
    zui_set_focus(item(dialog, kTableList));
}

// Puts the chosen item `from` at `to` with the order mark given.
void replace_chosen(HWND dialog, const Record& r, int from, int to, bool descending) {
    const FieldEntry* e = entry_at(r, dialog, kChosenList, from);
    if (!e)
        return;
    const uint32_t key = key_of(e);
    send(dialog, kChosenList, LB_DELETESTRING, static_cast<WPARAM>(from));
    insert(dialog, kChosenList, to, chosen_text(r, e, descending),
           key | (descending ? kDescendingBit : 0));
    send(dialog, kChosenList, LB_SETCURSEL, static_cast<WPARAM>(to));
}

void chosen_command(HWND dialog, const Record& r, int id) {
    const int i = selection(dialog, kChosenList);
    const int fixed = static_cast<int>(r.fixed_count);
    const int n = count(dialog, kChosenList);
    if (i < fixed || i >= n)
        return;
    const bool descending = data(dialog, kChosenList, i) & kDescendingBit;
    switch (id) {
    case kRemove:
        send(dialog, kChosenList, LB_DELETESTRING, static_cast<WPARAM>(i));
        send(dialog, kChosenList, LB_SETCURSEL, static_cast<WPARAM>(i > 0 ? i - 1 : 0));
        break;
    case kUp:
        if (i > fixed)
            replace_chosen(dialog, r, i, i - 1, descending);
        break;
    case kDown:
        if (i + 1 < n)
            replace_chosen(dialog, r, i, i + 1, descending);
        break;
    case kAscending:
        replace_chosen(dialog, r, i, i, false);
        break;
    case kDescending:
        replace_chosen(dialog, r, i, i, true);
        break;
    default:
        replace_chosen(dialog, r, i, i, !descending);
        break; // a double click
    }
}

void free_list(FieldEntry* list) {
    while (list) {
        FieldEntry* next = list->next;
        Afree(list);
        list = next;
    }
}

// The chosen fields as a new list, each block with its name inline; NULL when empty or when
// memory runs out (what was made is freed).
FieldEntry* build_list(HWND dialog, const Record& r, bool* ok) {
    FieldEntry* head = nullptr;
    FieldEntry* tail = nullptr;
    *ok = true;
    const int n = count(dialog, kChosenList);
    for (int i = 0; i < n; ++i) {
        const FieldEntry* e = entry_at(r, dialog, kChosenList, i);
        if (!e)
            continue;
        const char* name = e->name ? e->name : "";
        const std::size_t length = std::strlen(name);
        auto* block = static_cast<FieldEntry*>(Acalloc(1, sizeof(FieldEntry) + length + 1));
        if (!block) {
            free_list(head);
            *ok = false;
            return nullptr;
        }
        char* inline_name = reinterpret_cast<char*>(block + 1);
        std::memcpy(inline_name, name, length + 1);
        block->name = inline_name;
        block->field = e->field;
        block->join = e->join;
        block->ascending = (data(dialog, kChosenList, i) & kDescendingBit) ? 0 : 1;
        block->prev = tail;
        (tail ? tail->next : head) = block;
        tail = block;
    }
    return head;
}

void confirm(HWND dialog, const Record& r) {
    bool ok;
    FieldEntry* list = build_list(dialog, r, &ok);
    if (!ok)
        return; // nothing lost: the dialog stays as it is
    int answer = 1;
    if (r.check) {
        zui_enable_window(dialog, 0);
        answer = r.check(list, r.second_context, r.first_context, 1, r.fixed_count ? 1 : 0);
        zui_enable_window(dialog, 1);
    }
    // The check function copied what it needed: the list goes either way.
    free_list(list);
    if (answer)
        MEndDialog(dialog, 0);
}

intptr_t field_selection_proc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_INITDIALOG) {
        for (int id : {kTableList, kChosenList})
            send(dialog, id, WM_SETFONT, reinterpret_cast<WPARAM>(GetZorvaFont()), 0);
        ZorvaSetupDialogFunc(dialog);
        set_dialog_record(dialog, reinterpret_cast<void*>(lp));
        fill(dialog, *reinterpret_cast<const Record*>(lp));
        return 1;
    }
    const auto* r = static_cast<const Record*>(dialog_record(dialog));
    if (!r)
        return 0;
    if (msg == WM_ENTERIDLE) {
        update_controls(dialog, *r);
        return 1;
    }
    if (msg != WM_COMMAND)
        return 0;
    const int id = static_cast<int>(wp & 0xFFFF), code = static_cast<int>((wp >> 16) & 0xFFFF);
    if (id == kTableList || id == kChosenList) {
        if (code == LBN_DBLCLK && id == kTableList)
            add(dialog, *r);
        else if (code == LBN_DBLCLK)
            chosen_command(dialog, *r, 0);
        return 1;
    }
    switch (id) {
    case kShowJoins:
        toggle_joins(dialog, *r);
        return 1;
    case kAdd:
        add(dialog, *r);
        return 1;
    case kRemove:
    case kUp:
    case kDown:
    case kAscending:
    case kDescending:
        chosen_command(dialog, *r, id);
        return 1;
    case IDOK:
        confirm(dialog, *r);
        return 1;
    case IDCANCEL:
        MEndDialog(dialog, 0);
        return 1;
    default:
        return 0;
    }
}

} // namespace

int field_selection(const FieldSelectionRequest* request) {
    if (!request || request->tag != kFieldSelectionTag)
        return 0;
    Record record = *request;
    record.tag = 0; // the dialog's copy goes without it
    MDialogBoxParam(GethInstanceDialogKit(), ZUI_DIALOG_ID(301), GetMainWindow(),
                    field_selection_proc, reinterpret_cast<LPARAM>(&record), 0);
    return 0;
}

} // namespace dk
