// cardsign's dialogs over the window layer: the card selection, the card's PIN prompt, the
// certificate choice (template 900) and the signing confirmation (template 901).
#include "cardsign/binding_internal.h"
#include "cardsign/binding_testing.h"
#include "cardsign/card_data_internal.h"

#include "basekit/heap.h"
#include "basekit/unicode.h"
#include "certkit/cert_attr.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace cardsign {
namespace {

constexpr int kTemplateChoice = 900;
constexpr int kTemplateAsk = 901;
constexpr int kTemplateCard = 902;
constexpr int kTemplatePin = 903;
constexpr int kTree = 9001;
constexpr int kDescription = 9002;
constexpr int kToSign = 9004;
constexpr int kNotice = 9005;
constexpr int kCardList = 9101;
constexpr int kPinLabel = 9201;
constexpr int kPinEdit = 9202;

constexpr DWORD kDialogStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
constexpr DWORD kReadOnlyRich = ES_MULTILINE | ES_READONLY | WS_BORDER | WS_VSCROLL;

const ZuiDialogItem kChoiceItems[] = {
    {kTree, "SysTreeView32", WS_BORDER | WS_TABSTOP | WS_VISIBLE, 0, 7, 7, 286, 130, nullptr},
    {IDOK, "BUTTON", BS_DEFPUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 0, 180, 144, 50, 14, "OK"},
    {IDCANCEL, "BUTTON", BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 0, 243, 144, 50, 14, "Anuluj"},
};
const ZuiDialogItem kAskItems[] = {
    {kNotice, "RichEdit20W", kReadOnlyRich | WS_VISIBLE, 0, 7, 7, 306, 36, nullptr},
    {kDescription, "RichEdit20W", kReadOnlyRich | WS_VISIBLE, 0, 7, 48, 306, 110, nullptr},
    {kToSign, "RichEdit20W", kReadOnlyRich | WS_VISIBLE, 0, 7, 163, 306, 70, nullptr},
    {IDOK, "BUTTON", BS_DEFPUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 0, 200, 240, 50, 14, "OK"},
    {IDCANCEL, "BUTTON", BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 0, 263, 240, 50, 14, "Anuluj"},
};
const ZuiDialogItem kCardItems[] = {
    {kCardList, "LISTBOX", LBS_NOTIFY | WS_BORDER | WS_TABSTOP | WS_VISIBLE, 0, 7, 7, 226, 80,
     nullptr},
    {IDOK, "BUTTON", BS_DEFPUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 0, 120, 94, 50, 14, "OK"},
    {IDCANCEL, "BUTTON", BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 0, 183, 94, 50, 14, "Anuluj"},
};
const ZuiDialogItem kPinItems[] = {
    {kPinLabel, "STATIC", SS_LEFT | WS_VISIBLE, 0, 7, 7, 186, 10, "PIN karty:"},
    {kPinEdit, "EDIT", ES_PASSWORD | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP | WS_VISIBLE, 0, 7, 20,
     186, 12, nullptr},
    {IDOK, "BUTTON", BS_DEFPUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 0, 80, 40, 50, 14, "OK"},
    {IDCANCEL, "BUTTON", BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 0, 143, 40, 50, 14, "Anuluj"},
};

const ZuiDialogTemplate kTemplates[] = {
    {ZUI_DIALOG_ID(kTemplateChoice), kDialogStyle, 0, 0, 0, 300, 165, "Wybór certyfikatu", nullptr,
     nullptr, 0, 3, kChoiceItems},
    {ZUI_DIALOG_ID(kTemplateAsk), kDialogStyle, 0, 0, 0, 320, 261, "Podpis elektroniczny", nullptr,
     nullptr, 0, 5, kAskItems},
    {ZUI_DIALOG_ID(kTemplateCard), kDialogStyle, 0, 0, 0, 240, 115, "Wybór karty", nullptr, nullptr,
     0, 3, kCardItems},
    {ZUI_DIALOG_ID(kTemplatePin), kDialogStyle, 0, 0, 0, 200, 61, "PIN", nullptr, nullptr, 0, 4,
     kPinItems},
};

bool g_rich_missing = false;

const WCHAR* w(const std::u16string& s) { return reinterpret_cast<const WCHAR*>(s.c_str()); }

// Centres the dialog over its owner, or over the screen when it has none.
void centre(HWND dlg) {
    RECT area{0, 0, zui_get_system_metrics(SM_CXSCREEN), zui_get_system_metrics(SM_CYSCREEN)};
    HWND owner = zui_get_owner(dlg);
    if (owner && zui_is_window(owner))
        zui_get_window_rect(owner, &area);
    RECT r;
    zui_get_window_rect(dlg, &r);
    int wdt = r.right - r.left, hgt = r.bottom - r.top;
    int x = area.left + ((area.right - area.left) - wdt) / 2;
    int y = area.top + ((area.bottom - area.top) - hgt) / 2;
    zui_move_window(dlg, x < 0 ? 0 : x, y < 0 ? 0 : y, wdt, hgt, 1);
}

template <class T> T* state(HWND dlg) {
    return reinterpret_cast<T*>(zui_get_window_long_ptr(dlg, DWLP_USER));
}

// ---- card selection ----
struct CardEntry {
    std::string reader; // UTF-8
    std::u16string card;
};
struct CardChoice {
    std::vector<CardEntry> cards;
    const WCHAR* title;
    int chosen = -1;
};

intptr_t card_proc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_INITDIALOG) {
        zui_set_window_long_ptr(dlg, DWLP_USER, lp);
        auto* c = reinterpret_cast<CardChoice*>(lp);
        if (c->title)
            zui_set_window_text_w(dlg, c->title);
        HWND list = zui_get_dlg_item(dlg, kCardList);
        for (const auto& e : c->cards) {
            std::u16string row = e.card + u" (" + u16_of_utf8(e.reader) + u")";
            zui_send_message_w(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(row.c_str()));
        }
        zui_send_message_w(list, LB_SETCURSEL, 0, 0);
        centre(dlg);
        return 1;
    }
    if (msg == WM_COMMAND) {
        int id = static_cast<int>(wp & 0xFFFF);
        if (id == IDOK) {
            auto* c = state<CardChoice>(dlg);
            c->chosen =
                static_cast<int>(zui_send_dlg_item_message_w(dlg, kCardList, LB_GETCURSEL, 0, 0));
            zui_end_dialog(dlg, c->chosen >= 0 ? IDOK : IDCANCEL);
            return 1;
        }
        if (id == IDCANCEL) {
            zui_end_dialog(dlg, IDCANCEL);
            return 1;
        }
    }
    return 0;
}

// ---- PIN prompt ----
struct PinAsk {
    const char* label;
    char* pin;
    std::size_t size;
};

// Overwrites the edit's text in place before emptying it, so that the control's buffer keeps
// no digit of the PIN.
void clear_pin(HWND dlg) {
    int n = zui_get_window_text_length_w(zui_get_dlg_item(dlg, kPinEdit));
    std::u16string blank(static_cast<std::size_t>(n > 0 ? n : 0), u' ');
    zui_set_dlg_item_text_w(dlg, kPinEdit, w(blank));
    zui_set_dlg_item_text_w(dlg, kPinEdit, reinterpret_cast<const WCHAR*>(u""));
}

intptr_t pin_proc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_INITDIALOG) {
        zui_set_window_long_ptr(dlg, DWLP_USER, lp);
        auto* a = reinterpret_cast<PinAsk*>(lp);
        std::u16string text = u"PIN karty " + u16_of_utf8(a->label) + u":";
        zui_set_dlg_item_text_w(dlg, kPinLabel, w(text));
        zui_set_focus(zui_get_dlg_item(dlg, kPinEdit));
        centre(dlg);
        return 0;
    }
    if (msg == WM_COMMAND) {
        int id = static_cast<int>(wp & 0xFFFF);
        if (id == IDOK) {
            auto* a = state<PinAsk>(dlg);
            WCHAR wide[128];
            UINT n = zui_get_dlg_item_text_w(dlg, kPinEdit, wide, 128);
            int bytes = UTF16_To_UTF8(nullptr, reinterpret_cast<const uint16_t*>(wide),
                                      static_cast<int>(n));
            if (bytes >= 0 && static_cast<std::size_t>(bytes) < a->size) {
                UTF16_To_UTF8(a->pin, reinterpret_cast<const uint16_t*>(wide), static_cast<int>(n));
                a->pin[bytes] = 0;
            } else {
                a->pin[0] = 0;
            }
            // The PIN leaves no copy behind: neither here nor in the control.
            OPENSSL_cleanse(wide, sizeof wide);
            clear_pin(dlg);
            zui_end_dialog(dlg, IDOK);
            return 1;
        }
        if (id == IDCANCEL) {
            clear_pin(dlg);
            zui_end_dialog(dlg, IDCANCEL);
            return 1;
        }
    }
    return 0;
}

bool pin_prompt(void*, const char* label, char* pin, std::size_t size) {
    PinAsk a{label ? label : "", pin, size};
    pin[0] = 0;
    HWND owner = zui_is_window(parent_window()) ? parent_window() : nullptr;
    intptr_t r = zui_dialog_box_param_a(module_handle(), ZUI_DIALOG_ID(kTemplatePin), owner,
                                        &pin_proc, reinterpret_cast<LPARAM>(&a));
    return r == IDOK;
}

// ---- certificate choice ----
struct Listed {
    std::map<int, std::string> fingerprints;
    const Handler* h;
    cs::HCERTSTORE store;
    const char* title;
    bool failed = false;
};

std::string attr(CLCntx* ctx, bool issuer, const char* name, bool& ok) {
    char* v = nullptr;
    int rc = issuer ? CLCertIssuerName(ctx, name, &v) : CLCertSubjectName(ctx, name, &v);
    if (rc != CL_OK)
        ok = false;
    std::string s = v ? v : "";
    Afree(v);
    return s;
}

void insert_item(HWND tree, HTREEITEM parent, const std::string& text, int number, HTREEITEM* out) {
    std::u16string t = u16_of_utf8(text);
    TVINSERTSTRUCTW ins{};
    ins.hParent = parent;
    ins.hInsertAfter = TVI_LAST;
    ins.item.mask = TVIF_TEXT | TVIF_PARAM;
    ins.item.pszText = const_cast<WCHAR*>(w(t));
    ins.item.lParam = number;
    auto item = reinterpret_cast<HTREEITEM>(
        zui_send_message_w(tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&ins)));
    if (out)
        *out = item;
}

bool fill_tree(HWND dlg, Listed& l) {
    HWND tree = zui_get_dlg_item(dlg, kTree);
    int number = 0;
    bool ok = true;
    for (cs::PCCERT_CONTEXT c = nullptr; (c = cs::CertEnumCertificatesInStore(l.store, c));) {
        ++number;
        if (cs::CertVerifyTimeValidity(nullptr, c->pCertInfo) != 0)
            continue;
        CLCntx* ctx = new_context(l.h);
        if (!ctx || CLLoadCertificateDER(ctx, 0, c->pbCertEncoded,
                                         static_cast<int>(c->cbCertEncoded)) != CL_OK) {
            CLFreeCntx(ctx);
            cs::CertFreeCertificateContext(c);
            return false;
        }
        char line[1024];
        std::snprintf(line, sizeof line, "C=%s, O=%s, CN=%s", attr(ctx, false, "C", ok).c_str(),
                      attr(ctx, false, "O", ok).c_str(), attr(ctx, false, "CN", ok).c_str());
        HTREEITEM root = nullptr;
        insert_item(tree, TVI_ROOT, line, number, &root);
        std::snprintf(line, sizeof line, "Wystawca: C=%s, O=%s, CN=%s",
                      attr(ctx, true, "C", ok).c_str(), attr(ctx, true, "O", ok).c_str(),
                      attr(ctx, true, "CN", ok).c_str());
        insert_item(tree, root, line, number, nullptr);
        char* serial = nullptr;
        if (CLCertSerialNumber(ctx, &serial) != CL_OK)
            ok = false;
        std::snprintf(line, sizeof line, "Numer seryjny: %s", serial ? serial : "");
        Afree(serial);
        insert_item(tree, root, line, number, nullptr);
        int d[6] = {0};
        if (CLCertDateNotBefore(ctx, &d[0], &d[1], &d[2], &d[3], &d[4], &d[5]) != CL_OK)
            ok = false;
        std::snprintf(line, sizeof line, "Ważny od: %04d/%02d/%02d %02d:%02d:%02d", d[0], d[1],
                      d[2], d[3], d[4], d[5]);
        insert_item(tree, root, line, number, nullptr);
        if (CLCertDateNotAfter(ctx, &d[0], &d[1], &d[2], &d[3], &d[4], &d[5]) != CL_OK)
            ok = false;
        std::snprintf(line, sizeof line, "Ważny do: %04d/%02d/%02d %02d:%02d:%02d", d[0], d[1],
                      d[2], d[3], d[4], d[5]);
        insert_item(tree, root, line, number, nullptr);
        zui_send_message_w(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(root));
        char* fp = nullptr;
        if (CLCertSHA1(ctx, &fp, nullptr) != CL_OK)
            ok = false;
        l.fingerprints[number] = fp ? fp : "";
        Afree(fp);
        CLFreeCntx(ctx);
        if (!ok) {
            cs::CertFreeCertificateContext(c);
            return false;
        }
    }
    return true;
}

intptr_t choice_proc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_INITDIALOG) {
        zui_set_window_long_ptr(dlg, DWLP_USER, lp);
        auto* l = reinterpret_cast<Listed*>(lp);
        if (l->title)
            zui_set_window_text_a(dlg, l->title);
        if (!fill_tree(dlg, *l))
            l->failed = true;
        if (l->fingerprints.empty())
            zui_enable_window(zui_get_dlg_item(dlg, IDOK), 0);
        centre(dlg);
        return 1;
    }
    if (msg == WM_COMMAND) {
        int id = static_cast<int>(wp & 0xFFFF);
        if (id == IDOK) {
            HWND tree = zui_get_dlg_item(dlg, kTree);
            auto sel = reinterpret_cast<HTREEITEM>(
                zui_send_message_w(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
            intptr_t number = -1;
            if (sel) {
                TVITEMW item{};
                item.mask = TVIF_PARAM | TVIF_HANDLE;
                item.hItem = sel;
                if (zui_send_message_w(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item)))
                    number = item.lParam;
            }
            zui_end_dialog(dlg, number);
            return 1;
        }
        if (id == IDCANCEL) {
            zui_end_dialog(dlg, -1);
            return 1;
        }
    }
    return 0;
}

// ---- confirmation ----
// The legal notice: one centred paragraph, bold, embossed, 12-point red Times New Roman.
const char16_t kNoticeRtf[] =
    u"{\\rtf1\\ansi\\ansicpg1250\\deff0{\\fonttbl{\\f0\\froman\\fcharset238 Times New Roman;}}"
    u"{\\colortbl;\\red255\\green0\\blue0;}"
    u"\\pard\\qc\\f0\\fs24\\cf1\\b\\embo "
    u"Kontynuacja operacji oznacza zgod\\'ea na z\\'b3o\\'bfenie bezpiecznego podpisu "
    u"elektronicznego, kt\\'f3ry pod wzgl\\'eadem prawnym jest r\\'f3wnowa\\'bfny podpisowi "
    u"w\\'b3asnor\\'eacznemu."
    u"\\par}";

bool describe(HWND dlg, AskParams& p) {
    if (bind(*p.h) != 0)
        return false;
    bool ok = true;
    std::string sc = attr(p.ctx, false, "C", ok), so = attr(p.ctx, false, "O", ok),
                scn = attr(p.ctx, false, "CN", ok);
    std::string ic = attr(p.ctx, true, "C", ok), io = attr(p.ctx, true, "O", ok),
                icn = attr(p.ctx, true, "CN", ok);
    char* serial = nullptr;
    if (CLCertSerialNumber(p.ctx, &serial) != CL_OK)
        ok = false;
    std::string ser = serial ? serial : "";
    Afree(serial);
    if (!ok)
        return false;
    std::u16string text;
    std::vector<std::pair<int, int>> headings;
    auto heading = [&](const char16_t* s) {
        int at = static_cast<int>(text.size());
        text += s;
        headings.emplace_back(at, static_cast<int>(text.size()));
    };
    auto value = [&](const std::string& s) { text += u16_of_utf8(s); };
    auto name = [&](const std::string& c, const std::string& o, const std::string& cn) {
        text += u"C= ";
        value(c);
        text += u"\nO= ";
        value(o);
        text += u"\nCN= ";
        value(cn);
    };
    heading(u"Właściciel certyfikatu\n");
    name(sc, so, scn);
    heading(u"\n\nWystawca certyfikatu\n");
    name(ic, io, icn);
    heading(u"\n\nNumer seryjny certyfikatu\n");
    value(ser);
    heading(u"\n\nAdres pocztowy\n");
    heading(u"\n\nStanowisko\n");
    heading(u"\n\nUpoważnienie\n");
    heading(u"\n\nDeklaracja wystawcy\n");
    HWND rich = zui_get_dlg_item(dlg, kDescription);
    SETTEXTEX st{ST_DEFAULT, 1200};
    zui_send_message_w(rich, EM_SETTEXTEX, reinterpret_cast<WPARAM>(&st),
                       reinterpret_cast<LPARAM>(text.c_str()));
    for (auto [from, to] : headings) {
        // Only the words are bold; the line ends round them stay as they are.
        while (from < to && text[static_cast<std::size_t>(from)] == u'\n')
            ++from;
        while (to > from && text[static_cast<std::size_t>(to - 1)] == u'\n')
            --to;
        CHARRANGE cr{from, to};
        zui_send_message_w(rich, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&cr));
        CHARFORMAT2W cf{};
        cf.cbSize = sizeof cf;
        cf.dwMask = CFM_BOLD;
        cf.dwEffects = CFE_BOLD;
        zui_send_message_w(rich, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cf));
    }
    CHARRANGE none{0, 0};
    zui_send_message_w(rich, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&none));
    if (p.title)
        zui_set_window_text_a(dlg, p.title);
    if (p.text) {
        SETTEXTEX st1250{ST_DEFAULT, 1250};
        zui_send_dlg_item_message_w(dlg, kToSign, EM_SETTEXTEX, reinterpret_cast<WPARAM>(&st1250),
                                    reinterpret_cast<LPARAM>(p.text));
    }
    if (p.ok_caption)
        zui_set_dlg_item_text_a(dlg, IDOK, p.ok_caption);
    if (p.cancel_caption)
        zui_set_dlg_item_text_a(dlg, IDCANCEL, p.cancel_caption);
    return true;
}

intptr_t ask_proc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_INITDIALOG) {
        zui_set_window_long_ptr(dlg, DWLP_USER, lp);
        auto* p = reinterpret_cast<AskParams*>(lp);
        SETTEXTEX st{ST_DEFAULT, 1200};
        zui_send_dlg_item_message_w(dlg, kNotice, EM_SETTEXTEX, reinterpret_cast<WPARAM>(&st),
                                    reinterpret_cast<LPARAM>(kNoticeRtf));
        if (!describe(dlg, *p))
            p->failed = true;
        centre(dlg);
        return 1;
    }
    if (msg == WM_COMMAND) {
        int id = static_cast<int>(wp & 0xFFFF);
        if (id == IDOK || id == IDCANCEL) {
            zui_end_dialog(dlg, id == IDOK ? 1 : 0);
            return 1;
        }
    }
    return 0;
}

struct Registration {
    Registration() {
        zui_register_dialog_templates(module_handle(), kTemplates,
                                      static_cast<int>(sizeof kTemplates / sizeof kTemplates[0]));
        cs::offer_pin_prompt(&pin_prompt, nullptr);
    }
    ~Registration() {
        cs::clear_pin_prompt(&pin_prompt);
        zui_unregister_dialog_templates(module_handle());
    }
};
Registration g_registration;

} // namespace

HMODULE module_handle() {
    static HMODULE self = zui_module_of(reinterpret_cast<const void*>(&module_handle));
    return self;
}

cs::LONG select_card_dialog(OpenCardName* ocn) {
    if (!ocn || !ocn->reader || !ocn->card)
        return static_cast<cs::LONG>(cs::kScardEInvalidParameter);
    ocn->card_handle = 0;
    cs::DWORD count = 0;
    cs::LONG st = cs::card_count(ocn->context, &count);
    if (st != 0)
        return st;
    if (count == 0)
        return static_cast<cs::LONG>(cs::kScardENoReadersAvailable);
    CardChoice c;
    for (cs::DWORD i = 0; i < count; ++i) {
        char reader[256];
        cs::WCHAR card[256];
        st = cs::card_at(ocn->context, i, reader, sizeof reader, card, 256);
        if (st != 0)
            return st;
        c.cards.push_back({reader, std::u16string(card)});
    }
    // By card name: the slots' own order changes with the tokens' serial numbers.
    std::stable_sort(c.cards.begin(), c.cards.end(),
                     [](const CardEntry& a, const CardEntry& b) { return a.card < b.card; });
    c.title = ocn->title;
    int pick = 0;
    if (!(count == 1 && (ocn->flags & kScDlgMinimalUi))) {
        intptr_t r = zui_dialog_box_param_a(module_handle(), ZUI_DIALOG_ID(kTemplateCard),
                                            ocn->owner, &card_proc, reinterpret_cast<LPARAM>(&c));
        if (r != IDOK || c.chosen < 0 || c.chosen >= static_cast<int>(count))
            return static_cast<cs::LONG>(cs::kScardWCancelledByUser);
        pick = c.chosen;
    }
    std::u16string reader = u16_of_utf8(c.cards[pick].reader);
    const std::u16string& card = c.cards[pick].card;
    if (reader.size() + 1 > ocn->reader_size || card.size() + 1 > ocn->card_size)
        return static_cast<cs::LONG>(cs::kScardEInsufficientBuffer);
    std::copy(reader.begin(), reader.end(), ocn->reader);
    ocn->reader[reader.size()] = 0;
    std::copy(card.begin(), card.end(), ocn->card);
    ocn->card[card.size()] = 0;
    return 0;
}

int choose_certificate_dialog(const Handler& h, cs::HCERTSTORE store, const char* title) {
    INITCOMMONCONTROLSEX icc{sizeof(INITCOMMONCONTROLSEX), 0x2 /* ICC_TREEVIEW_CLASSES */};
    if (bound().init_common_controls)
        bound().init_common_controls(&icc);
    Listed l;
    l.h = &h;
    l.store = store;
    l.title = title;
    HWND owner = zui_is_window(parent_window()) ? parent_window() : nullptr;
    intptr_t r = zui_dialog_box_param_a(module_handle(), ZUI_DIALOG_ID(kTemplateChoice), owner,
                                        &choice_proc, reinterpret_cast<LPARAM>(&l));
    if (l.failed)
        return -2;
    return r < 1 ? -1 : static_cast<int>(r);
}

int ask_dialog(AskParams& p) {
    HWND owner = zui_is_window(parent_window()) ? parent_window() : nullptr;
    intptr_t r = zui_dialog_box_param_a(module_handle(), ZUI_DIALOG_ID(kTemplateAsk), owner,
                                        &ask_proc, reinterpret_cast<LPARAM>(&p));
    return r == 1 && !p.failed ? 1 : 0;
}

bool rich_edit_available() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    return !g_rich_missing &&
           zui_get_class_info_w(nullptr, reinterpret_cast<const WCHAR*>(u"RichEdit20W"), &wc);
}

void testing_set_rich_edit_missing(bool missing) { g_rich_missing = missing; }

} // namespace cardsign
