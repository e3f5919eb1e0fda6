// The dialog templates of dialogkit and their layout.  The tables below follow the templates
// control by control; the layout puts the controls in rows, left to right in tab order, inside
// the template's client size, so that none overlaps another.
#include "dialogkit/templates_internal.h"

#include "platform/ui/dialog.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <vector>

namespace dk {

namespace {

using K = Kind;
constexpr int N = kNoId;
constexpr unsigned RO = kReadOnly, PW = kPassword, NUM = kNumber, DEF = kDefault, HID = kHidden,
                   NOTAB = kNoTab;

// 2: report compilation result.
constexpr ControlLine t2[] = {
    {2, K::Button, 0, "OK"},
    {N, K::Static, 0, "Kompilowany plik: "},
    {N, K::Static, 0, "Plik wynikowy: "},
    {103, K::Static, 0, "Błędy:"},
    {100, K::Edit, 0, nullptr},
    {102, K::Edit, 0, nullptr},
    {104, K::List, 0, nullptr},
};
// 10: file open.
constexpr ControlLine t10[] = {
    {N, K::Static, 0, "Nazwa pliku :"},  {101, K::Edit, 0, nullptr},
    {102, K::List, 0, nullptr},          {N, K::Static, 0, "&Katalog :"},
    {105, K::Static, 0, nullptr},        {103, K::List, 0, nullptr},
    {N, K::Static, 0, "Dysk :"},         {104, K::Combo, 0, nullptr},
    {1040, K::Check, HID, "&Read only"}, {1, K::Button, 0, "&OK"},
    {2, K::Button, 0, "&Rezygnacja"},    {106, K::Button, 0, "&Pomoc"},
};
// 19: server information.
constexpr ControlLine t19[] = {
    {N, K::Group, 0, nullptr},
    {107, K::Static, 0, "Wersja %s (Liczba stanowisk: %d)"},
    {N, K::Static, 0, "Katalog roboczy serwera:"},
    {103, K::Edit, RO, nullptr},
    {N, K::Static, 0, "Ścieżka do pliku SERVER.LOG:"},
    {102, K::Edit, RO, nullptr},
    {N, K::Static, 0, "Ścieżka do pliku ZORVA.CFG:"},
    {101, K::Edit, RO, nullptr},
    {N, K::Group, 0, "ZORVA.CFG"},
    {108, K::Static, 0, "IDC_NDX_CNT_TXT"},
    {106, K::Edit, RO | NUM, nullptr},
    {N, K::Static, 0, "Stron indeksów:"},
    {105, K::Edit, RO | NUM, nullptr},
    {1, K::Button, DEF, "Za&mknij"},
};
// 20: choice of fields to copy (a child window).
constexpr ControlLine t20[] = {
    {105, K::Group, 0, "Kopiuj"},
    {101, K::Radio, 0, "tylko pola okienka wertowania"},
    {102, K::Radio, 0, "tylko pola okienka redagowania"},
    {103, K::Radio, 0, "pola z okienka wertowania i redagowania"},
    {104, K::Check, 0, "Kopiuj etykiety pól"},
};
// 100: print settings.
constexpr ControlLine t100[] = {
    {N, K::Group, 0, "Sprawozdanie :"},
    {N, K::Group, 0, "Drukarka :"},
    {N, K::Group, 0, "Wyjście : "},
    {N, K::Group, 0, "Wydruk z kopii"},
    {N, K::Group, 0, "Obszar wydruku (mm):"},
    {105, K::Group, 0, "Marginesy (mm):"},
    {1, K::Button, 0, "&Ok"},
    {2, K::Button, 0, "&Rezygnacja"},
    {104, K::Button, 0, "&Czcionka"},
    {117, K::Button, 0, "Dr&ukarka"},
    {126, K::Button, 0, "&Sterownik"},
    {N, K::Static, 0, "Lewy:"},
    {118, K::Edit, 0, nullptr},
    {N, K::Static, 0, "Prawy:"},
    {128, K::Edit, 0, nullptr},
    {N, K::Static, 0, "Górny:"},
    {119, K::Edit, 0, nullptr},
    {N, K::Static, 0, "Dolny:"},
    {129, K::Edit, 0, nullptr},
    {123, K::Button, 0, nullptr},
    {124, K::Button, 0, "&Zmień"},
    {101, K::Check, 0, "&Ekran"},
    {102, K::Check, 0, "&Drukarka"},
    {127, K::Check, 0, "&Tryb tekstowy"},
    {103, K::Check, 0, "&Kopia"},
    {115, K::Check, 0, "&Linia statusu"},
    {109, K::Check, 0, "Syg&natura"},
    {N, K::Static, 0, "Liczba egzemplarzy :"},
    {116, K::Edit, 0, nullptr},
    {120, K::Static, 0, nullptr},
    {108, K::Static, 0, nullptr},
    {N, K::Static, 0, "Szerokość:"},
    {106, K::Static, 0, "99999"},
    {N, K::Static, 0, "Wysokość:"},
    {107, K::Static, 0, "99999"},
    {1041, K::Static, 0, nullptr},
    {125, K::Edit, RO, nullptr},
};
// 101: default font and line feed.
constexpr ControlLine t101[] = {
    {N, K::Group, 0, "Czcionka :"},
    {112, K::Combo, 0, nullptr},
    {N, K::Static, 0, "pogrubiona -"},
    {108, K::Static, 0, nullptr},
    {N, K::Static, 0, "pochylona -"},
    {109, K::Static, 0, nullptr},
    {N, K::Static, 0, "podkreślona -"},
    {110, K::Static, 0, nullptr},
    {121, K::Static, 0, "znaków na stronę - "},
    {111, K::Static, 0, nullptr},
    {N, K::Group, 0, "Wysuw :"},
    {114, K::Combo, 0, nullptr},
    {122, K::Static, 0, "linii na cal -"},
    {113, K::Static, 0, nullptr},
    {1, K::Button, 0, "&Ok"},
    {2, K::Button, 0, "&Rezygnacja"},
};
// 200: pick from a list.
constexpr ControlLine t200[] = {
    {201, K::List, 0, nullptr},
    {1, K::Button, 0, "&Ok"},
    {2, K::Button, 0, "&Rezygnacja"},
};
// 300: login with a password.
constexpr ControlLine t300[] = {
    {N, K::Static, 0, "Aplikacja:"},
    {105, K::Edit, RO | NOTAB, nullptr},
    {101, K::Static, 0, "Użytkownik :"},
    {102, K::Edit, 0, nullptr},
    {103, K::Static, 0, "Hasło :"},
    {104, K::Edit, PW, nullptr},
    {107, K::Check, 0, "&Uwierzytelnianie Active Directory"},
    {1, K::Button, DEF, "&OK"},
    {106, K::Button, 0, "&Karta"},
    {2, K::Button, 0, "&Rezygnacja"},
};
// 301: selection and order of table fields.
constexpr ControlLine t301[] = {
    {101, K::Group, 0, "Pola tabeli"},
    {103, K::List, 0, nullptr},
    {105, K::Button, 0, "&Pokaż/Ukryj pola złączenia"},
    {106, K::Button, 0, "Dod&aj >>"},
    {102, K::Group, 0, "Pola wybrane"},
    {104, K::List, 0, nullptr},
    {N, K::Static, 0, "Porządek:"},
    {110, K::Radio, 0, "ro&snący"},
    {111, K::Radio, 0, "&malejący"},
    {108, K::Button, 0, " /\\ &Góra"},
    {109, K::Button, 0, "\\/  &Dół"},
    {107, K::Button, 0, "&Usuń"},
    {1, K::Button, 0, "&OK"},
    {2, K::Button, 0, "&Rezygnacja"},
};
// 310: selection of columns.
constexpr ControlLine t310[] = {
    {101, K::Group, 0, "Pola tabeli"},
    {103, K::List, 0, nullptr},
    {105, K::Button, 0, "&Pokaż/Ukryj pola złączenia"},
    {106, K::Button, 0, "Dod&aj >>"},
    {102, K::Group, 0, "Pola wybrane"},
    {104, K::List, 0, nullptr},
    {108, K::Button, 0, " /\\ &Góra"},
    {109, K::Button, 0, "\\/  &Dół"},
    {107, K::Button, 0, "<< &Usuń"},
    {N, K::Static, 0, "Tytuł kolumny:"},
    {110, K::Edit, 0, nullptr},
    {N, K::Static, 0, "Szerokość kolumny (1-255):"},
    {111, K::Edit, NUM, nullptr},
    {N, K::Static, 0, "Precyzja (0-15):"},
    {112, K::Edit, NUM, nullptr},
    {1, K::Button, 0, "&OK"},
    {2, K::Button, 0, "&Rezygnacja"},
};
// 311: filter conditions.
constexpr ControlLine t311[] = {
    {101, K::Group, 0, "Pola tabeli"},
    {103, K::List, 0, nullptr},
    {105, K::Button, 0, "&Pokaż/Ukryj pola złączenia"},
    {106, K::Button, 0, "Dod&aj >>"},
    {107, K::Button, 0, "<< &Usuń"},
    {102, K::Group, 0, "Pola wybrane"},
    {104, K::List, 0, nullptr},
    {121, K::Button, 0, "&Lub "},
    {108, K::Button, 0, " /\\ &Góra"},
    {109, K::Button, 0, "\\/  &Dół"},
    {110, K::Group, 0, "Warunki"},
    {111, K::Group, 0, "Wartości"},
    {112, K::Radio, 0, "dowolna"},
    {113, K::Radio, 0, "pusta"},
    {114, K::Radio, 0, "niepusta"},
    {118, K::Group, 0, "Operatory porównania"},
    {119, K::Combo, 0, nullptr},
    {120, K::Edit, 0, nullptr},
    {115, K::Group, 0, "Operatory wzorca"},
    {116, K::Combo, 0, nullptr},
    {117, K::Edit, 0, nullptr},
    {1, K::Button, 0, "&OK"},
    {2, K::Button, 0, "&Rezygnacja"},
    {122, K::Group, 0, nullptr},
    {123, K::Combo, 0, nullptr},
    {124, K::Button, 0, "&Zapisz jako ..."},
    {125, K::Button, 0, "U&suń"},
    {126, K::Button, 0, "&Wyczyść"},
};
// 312: save a filter as.
constexpr ControlLine t312[] = {
    {131, K::Combo, 0, nullptr},
    {1, K::Button, 0, "&OK"},
    {2, K::Button, 0, "&Rezygnacja"},
};
// 400: login without a password.
constexpr ControlLine t400[] = {
    {N, K::Static, 0, "Aplikacja:"},     {105, K::Edit, RO | NOTAB, nullptr},
    {101, K::Static, 0, "Użytkownik :"}, {102, K::Edit, 0, nullptr},
    {1, K::Button, DEF, "&Ok"},          {2, K::Button, 0, "&Rezygnacja"},
};
// 500: wrong user name.
constexpr ControlLine t500[] = {
    {1, K::Button, 0, "&Ok"},
    {N, K::Static, 0, "Nieprawidłowa nazwa użytkownika"},
};
// 600: wrong password.
constexpr ControlLine t600[] = {
    {1, K::Button, 0, "&Ok"},
    {N, K::Static, 0, "Błędne hasło"},
};
// 812: password change.
constexpr ControlLine t812[] = {
    {106, K::Static, 0, "Stare Hasło :"}, {105, K::Edit, PW, nullptr},
    {108, K::Static, 0, "Nowe hasło :"},  {107, K::Edit, PW, nullptr},
    {103, K::Static, 0, "Powtórzenie :"}, {104, K::Edit, PW, nullptr},
    {1, K::Button, DEF, "&Ok"},           {2, K::Button, 0, "&Rezygnacja"},
};
// 813: password change with a key (the key is not masked).
constexpr ControlLine t813[] = {
    {106, K::Static, 0, "Klucz :"},       {105, K::Edit, 0, nullptr},
    {108, K::Static, 0, "Nowe hasło :"},  {107, K::Edit, PW, nullptr},
    {103, K::Static, 0, "Powtórzenie :"}, {104, K::Edit, PW, nullptr},
    {1, K::Button, DEF, "&Ok"},           {2, K::Button, 0, "&Rezygnacja"},
};
// 901: automatic report.
constexpr ControlLine t901[] = {
    {105, K::Tab, 0, "Zakladki"},
    {1001, K::Group, 0, "Pola okienka"},
    {1002, K::List, 0, nullptr},
    {1003, K::Button, 0, "Dod&aj >>"},
    {1004, K::Button, 0, "<< &Usuń"},
    {1005, K::Group, 0, "Pola wybrane"},
    {1006, K::List, 0, nullptr},
    {1007, K::Button, 0, " /\\ &Góra"},
    {1008, K::Button, 0, "\\/  &Dół"},
    {1029, K::Group, 0, "Parametry pola autoraportu"},
    {1033, K::Static, 0, "Tytuł pola"},
    {1034, K::Edit, 0, nullptr},
    {1031, K::Static, 0, "Szerokość pola (1-255)"},
    {1032, K::Edit, NUM, nullptr},
    {1026, K::Check, 0, "Dołącz podsumowanie wartości pola po każdej stronie wydruku"},
    {1101, K::Group, 0, "Sprawozdanie"},
    {N, K::Static, 0, "Format wyjściowy"},
    {1103, K::Combo, 0, "RepOutForm"},
    {N, K::Static, 0, "Układ"},
    {1105, K::Combo, 0, "RepLayout"},
    {1107, K::Edit, 0, nullptr},
    {1108, K::Button, 0, "..."},
    {1119, K::Group, 0, "Ustawienia wyglądu"},
    {1121, K::Radio, 0, "Pionowa"},
    {1122, K::Radio, 0, "Pozioma"},
    {1128, K::Radio, 0, "Jak w systemie operacyjnym"},
    {1129, K::Radio, 0, "Jak w okienku"},
    {1109, K::Check, 0, "Numerowanie wierszy"},
    {1110, K::Check, 0, "Drukuj separator rekordów"},
    {1111, K::Group, 0, "Drukowane elementy"},
    {1112, K::Check, 0, "Tytuł sprawozdania"},
    {1113, K::Edit, 0, nullptr},
    {1114, K::Check, 0, "Data i czas wykonania"},
    {1115, K::Check, 0, "Logo (logo.bmp)"},
    {1117, K::Check, 0, "Sygnatura raportu"},
    {1118, K::Check, 0, "Numery stron"},
    {1123, K::Group, 0, "Opcje dodatkowe"},
    {1124, K::Check, 0, "Otwórz plik wynikowy za pomocą skojarzonego programu"},
    {1125, K::Group, 0, "Przykład"},
    {1126, K::Picture, 0, nullptr},
    {1, K::Button, 0, "&OK"},
    {2, K::Button, 0, "&Rezygnacja"},
    {106, K::Group, 0, nullptr},
    {101, K::Combo, 0, nullptr},
    {102, K::Button, 0, "&Zapisz jako ..."},
    {103, K::Button, 0, "U&suń"},
    {104, K::Button, 0, "&Wyczyść"},
};
// 902: save report settings as.
constexpr ControlLine t902[] = {
    {101, K::Combo, 0, nullptr},
    {1, K::Button, 0, "&OK"},
    {2, K::Button, 0, "&Rezygnacja"},
};
// 1538: print (the common print dialog's template).
constexpr ControlLine t1538[] = {
    {1093, K::Static, 0, "Drukarka:"},
    {1088, K::Static, 0, "Drukarka domyślna"},
    {1072, K::Group, 0, "Drukuj"},
    {1056, K::Radio, 0, "&Wszystko"},
    {1057, K::Radio, 0, "Wy&bór"},
    {1058, K::Radio, 0, "&Strony"},
    {1089, K::Static, 0, "&Od:"},
    {1152, K::Edit, 0, nullptr},
    {1090, K::Static, 0, "&Do:"},
    {1153, K::Edit, 0, nullptr},
    {1092, K::Static, 0, "&Liczba kopii:"},
    {1154, K::Edit, 0, nullptr},
    {1040, K::Check, 0, "Drukuj do &pliku"},
    {1041, K::Check, 0, "Sortuj &kopie"},
    {1, K::Button, 0, "OK"},
    {2, K::Button, 0, "Rezygnacja"},
    {1024, K::Button, 0, "&Ustawienie..."},
    {1038, K::Button, 0, "Pomo&c"},
    {127, K::Check, 0, "&Tryb tekstowy"},
};
// 1543: display parameters (the common font dialog's template).
constexpr ControlLine t1543[] = {
    {1088, K::Static, 0, "Czcionka:"},
    {1136, K::Combo, 0, nullptr},
    {1089, K::Static, 0, "Styl czcionki:"},
    {1137, K::Combo, 0, nullptr},
    {1090, K::Static, 0, "Rozmiar:"},
    {1138, K::Combo, 0, nullptr},
    {1073, K::Group, 0, "Podgląd"},
    {1092, K::Static, 0, "AaBbYyZz"},
    {1094, K::Static, 0, "Sc&ript:"},
    {1140, K::Combo, 0, nullptr},
    {1095, K::Static, 0, "Kolor wyróżniania rekordów:"},
    {1152, K::Static, 0, nullptr},
    {1028, K::Button, 0, "Zmień"},
    {1096, K::Static, 0, "Kolor strzałki kolejności:"},
    {1153, K::Static, 0, nullptr},
    {1029, K::Button, 0, "Zmień"},
    {1097, K::Static, 0, "Maksymalna liczba dodawanych kolumn:"},
    {1141, K::Combo, 0, nullptr},
    {1042, K::Check, 0, "Kalendarz przy redakcji daty"},
    {1043, K::Check, 0, "Pokazuj dymki"},
    {1026, K::Button, 0, "&Apply"},
    {1, K::Button, 0, "OK"},
    {2, K::Button, 0, "Cancel"},
    {1038, K::Button, 0, "&Help"},
    {1072, K::Group, 0, "Effects"},
    {1041, K::Check, 0, "&Underline"},
    {1040, K::Check, 0, "Stri&keout"},
    {1091, K::Static, 0, "&Color:"},
    {1139, K::Combo, 0, nullptr},
    {101, K::Tab, 0, nullptr},
};

#define LINES(t) t, std::size(t)
constexpr const char* kSans = "MS Sans Serif";
constexpr DWORD kModal = WS_EX_DLGMODALFRAME;

// number, caption, own class, child, size, font, points, extended style, controls
constexpr TemplateLine kTemplates[] = {
    {2, "Kompilacja raportu - informacja", false, false, 324, 222, kSans, 8, 0, LINES(t2)},
    {10, nullptr, true, false, 237, 120, "Times New Roman CE", 10, 0, LINES(t10)},
    {19, "ZorvaSERVER - Informacje", true, false, 317, 155, kSans, 8, kModal, LINES(t19)},
    {20, nullptr, true, true, 247, 76, kSans, 8, 0, LINES(t20)},
    {100, nullptr, true, false, 180, 210, kSans, 10, 0, LINES(t100)},
    {101, "Domyślna czcionka i wysuw", true, false, 265, 94, kSans, 10, 0, LINES(t101)},
    {200, nullptr, true, false, 195, 126, nullptr, 0, 0, LINES(t200)},
    {300, "Uwierzytelnianie użytkownika", true, false, 197, 80, kSans, 10, 0, LINES(t300)},
    {301, nullptr, true, false, 397, 206, kSans, 8, 0, LINES(t301)},
    {310, nullptr, true, false, 475, 206, kSans, 8, 0, LINES(t310)},
    {311, nullptr, true, false, 525, 242, kSans, 8, 0, LINES(t311)},
    {312, "Zapisz jako ...", false, false, 344, 58, kSans, 8, 0, LINES(t312)},
    {400, "Uwierzytelnianie użytkownika", true, false, 197, 55, kSans, 10, 0, LINES(t400)},
    {500, "Błąd", true, false, 142, 47, kSans, 10, 0, LINES(t500)},
    {600, "Błąd", true, false, 78, 47, kSans, 10, 0, LINES(t600)},
    {812, "Zmiana hasła", true, false, 163, 91, kSans, 10, 0, LINES(t812)},
    {813, "Zmiana hasła", true, false, 163, 91, kSans, 10, 0, LINES(t813)},
    {901, nullptr, true, false, 541, 326, kSans, 8, 0, LINES(t901)},
    {902, "Zapisz jako ...", false, false, 344, 58, kSans, 8, 0, LINES(t902)},
    {1538, "Drukuj", false, false, 225, 130, kSans, 10, 0, LINES(t1538)},
    {1543, "Parametry", true, false, 364, 206, kSans, 8, 0, LINES(t1543)},
};
#undef LINES

constexpr std::size_t kControlTotal = [] {
    std::size_t n = 0;
    for (const TemplateLine& t : kTemplates)
        n += t.count;
    return n;
}();

// Laid-out forms, made at load.
ZuiDialogTemplate g_templates[std::size(kTemplates)];
ZuiDialogItem g_items[kControlTotal];
int g_columns[kControlTotal]; // the form column of each label, 0 for none

const char* class_of(Kind k) {
    switch (k) {
    case K::Edit:
        return "EDIT";
    case K::Button:
    case K::Check:
    case K::Radio:
    case K::Group:
        return "BUTTON";
    case K::List:
        return "LISTBOX";
    case K::Combo:
        return "COMBOBOX";
    case K::Tab:
        return "SysTabControl32";
    default:
        return "STATIC";
    }
}

DWORD style_of(const ControlLine& c, bool group_start) {
    DWORD s = (c.flags & kHidden) ? 0 : WS_VISIBLE;
    if (group_start)
        s |= WS_GROUP;
    switch (c.kind) {
    case K::Static:
    case K::Picture:
        return s | SS_LEFT;
    case K::Edit:
        return s | WS_BORDER | ((c.flags & kNoTab) ? 0 : WS_TABSTOP) | ES_AUTOHSCROLL |
               ((c.flags & kReadOnly) ? ES_READONLY : 0) |
               ((c.flags & kPassword) ? ES_PASSWORD : 0) | ((c.flags & kNumber) ? ES_NUMBER : 0);
    case K::Button:
        return s | WS_TABSTOP | ((c.flags & kDefault) ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
    case K::Check:
        return s | WS_TABSTOP | BS_AUTOCHECKBOX;
    case K::Radio:
        return s | (group_start ? WS_TABSTOP : 0) | BS_AUTORADIOBUTTON;
    case K::Group:
        return s | BS_GROUPBOX;
    case K::List:
        return s | WS_BORDER | WS_VSCROLL | WS_TABSTOP | LBS_NOTIFY;
    case K::Combo:
        return s | WS_VSCROLL | WS_TABSTOP | CBS_DROPDOWNLIST;
    case K::Tab:
        return s | WS_TABSTOP;
    }
    return s;
}

// Characters of a UTF-8 text.
int chars_of(const char* s) {
    int n = 0;
    for (; s && *s; ++s)
        n += (static_cast<unsigned char>(*s) & 0xC0) != 0x80;
    return n;
}

// The width a control asks for, in dialog units (4 to an average character).
int wanted_width(const ControlLine& c) {
    const int text = chars_of(c.text) * 4;
    switch (c.kind) {
    case K::Edit:
        return 70;
    case K::List:
        return 100;
    case K::Combo:
        return 80;
    case K::Tab:
        return std::max(60, text + 12);
    case K::Picture:
        return 30;
    case K::Button:
        return std::max(50, text + 12);
    case K::Check:
    case K::Radio:
        return text + 16;
    case K::Group:
        return std::max(40, text + 12);
    case K::Static:
        return std::max(20, text + 4);
    }
    return 40;
}

// The controls a label before them names.
bool names_a_field(K kind) { return kind == K::Edit || kind == K::Combo || kind == K::List; }

constexpr int kMargin = 4, kGap = 2;

// Whether control i is a label followed by the field it names.
bool labels_a_field(const TemplateLine& t, std::size_t i) {
    return t.controls[i].kind == K::Static && i + 1 < t.count &&
           names_a_field(t.controls[i + 1].kind);
}

// Labelled fields that follow one another make a form: each label starts a row, and the labels
// are as wide as the widest of them, so that the fields stand in one column.  `column[i]` is
// that width for the labels of such a run (a run of two pairs at least, whose widest pair fits
// the template), 0 for every other control.
void form_columns(const TemplateLine& t, int* column) {
    std::fill(column, column + t.count, 0);
    for (std::size_t i = 0; i < t.count;) {
        std::size_t end = i;
        int label = 0, field = 0;
        for (; end < t.count && labels_a_field(t, end); end += 2) {
            label = std::max(label, wanted_width(t.controls[end]));
            field = std::max(field, wanted_width(t.controls[end + 1]));
        }
        if (end - i >= 4 && kMargin + label + kGap + field <= t.cx - kMargin)
            for (std::size_t k = i; k < end; k += 2)
                column[k] = label;
        i = end > i ? end : i + 1;
    }
}

// Rows of `row` dialog units (lists three rows high): true when everything fits.
bool lay_out(const TemplateLine& t, const int* column, ZuiDialogItem* out, int row) {
    constexpr int margin = kMargin, gap = kGap;
    int x = margin, y = margin, line = 0;
    for (std::size_t i = 0; i < t.count; ++i) {
        const ControlLine& c = t.controls[i];
        const int w = column[i] ? column[i] : std::min(wanted_width(c), t.cx - 2 * margin);
        const int h = (c.kind == K::List ? 3 * row : row) - gap;
        // A label starts a new row unless the control it names fits beside it, so that a person
        // reads the two together; a label of a form always does.
        int need = w;
        if (labels_a_field(t, i))
            need = w + gap + std::min(wanted_width(t.controls[i + 1]), t.cx - 2 * margin);
        if (x > margin && (column[i] || x + need > t.cx - margin)) {
            x = margin;
            y += line;
            line = 0;
        }
        const bool group_start = c.kind != K::Radio || i == 0 || t.controls[i - 1].kind != K::Radio;
        out[i] = ZuiDialogItem{c.id,
                               class_of(c.kind),
                               style_of(c, group_start),
                               0,
                               static_cast<int16_t>(x),
                               static_cast<int16_t>(y),
                               static_cast<int16_t>(w),
                               static_cast<int16_t>(h),
                               c.text};
        x += w + gap;
        line = std::max(line, h + gap);
    }
    return y + line <= t.cy - margin + gap;
}

} // namespace

const TemplateLine* template_lines(std::size_t* count) {
    *count = std::size(kTemplates);
    return kTemplates;
}

bool register_templates(HINSTANCE module) noexcept {
    std::size_t at = 0;
    for (std::size_t k = 0; k < std::size(kTemplates); ++k) {
        const TemplateLine& t = kTemplates[k];
        ZuiDialogItem* items = g_items + at;
        int* column = g_columns + at;
        form_columns(t, column);
        // As roomy as the size allows: rows of 14 dialog units, down to 8.
        for (int row = 14; !lay_out(t, column, items, row) && row > 8; --row) {
        }
        at += t.count;
        DWORD style = t.child ? WS_CHILD : (WS_POPUP | DS_MODALFRAME);
        if (t.caption)
            style |= WS_CAPTION | WS_SYSMENU;
        if (t.font)
            style |= DS_SETFONT;
        g_templates[k] = ZuiDialogTemplate{ZUI_DIALOG_ID(t.number),
                                           style,
                                           t.ex_style,
                                           0,
                                           0,
                                           static_cast<int16_t>(t.cx),
                                           static_cast<int16_t>(t.cy),
                                           t.caption,
                                           t.own_class ? "zorva_dialog_class" : nullptr,
                                           t.font,
                                           t.points,
                                           static_cast<int>(t.count),
                                           items};
    }
    return zui_register_dialog_templates(module, g_templates,
                                         static_cast<int>(std::size(g_templates))) != 0;
}

void unregister_templates(HINSTANCE module) noexcept { zui_unregister_dialog_templates(module); }

} // namespace dk
