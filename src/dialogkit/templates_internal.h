// The dialog templates dialogkit carries, as data: each control of each template one line, in
// tab order, with its identifier, kind, style flags and text.  Positions are not part of the
// data: at load the controls are laid out in that order inside the template's size.
#pragma once

#include "platform/ui/dialog.h"

#include <cstddef>

namespace dk {

enum class Kind { Static, Edit, Button, Check, Radio, Group, List, Combo, Tab, Picture };

// Style flags of a control line.
inline constexpr unsigned kReadOnly = 1;
inline constexpr unsigned kPassword = 2;
inline constexpr unsigned kNumber = 4;
inline constexpr unsigned kDefault = 8;
inline constexpr unsigned kHidden = 16;
// Left out of the tab order: a read-only field that only shows something.
inline constexpr unsigned kNoTab = 32;

inline constexpr int kNoId = -1;

struct ControlLine {
    int id;
    Kind kind;
    unsigned flags;
    const char* text; // UTF-8, or NULL
};

struct TemplateLine {
    int number;
    const char* caption; // UTF-8, or NULL for none
    bool own_class;      // "zorva_dialog_class", else the built-in dialog class
    bool child;          // a child window, not a popup
    int cx, cy;          // client size in dialog units
    const char* font;    // face, or NULL for the system font
    int points;
    DWORD ex_style;
    const ControlLine* controls;
    std::size_t count;
};

// The templates, in number order.
const TemplateLine* template_lines(std::size_t* count);
// Lays the templates out and registers them for `module`; false when memory runs out or the
// window layer refuses.
bool register_templates(HINSTANCE module) noexcept;
void unregister_templates(HINSTANCE module) noexcept;

} // namespace dk
