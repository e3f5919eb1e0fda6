// The stand-in for the system's message box.  There is no desktop to show a box on: a box is
// handed to a hook, which by default writes the caption and the text to standard error in the
// character set of the locale and answers with the box's default button.  Tests and other
// front ends install their own hook, which records what would be shown and answers as scripted.
// Without a hook set, a process that has the window layer (libzorvaui.so) loaded hands the box
// to the layer's front end first.
#pragma once

namespace zplat {

// Buttons of the type's low four bits, and the default button of bits 8 to 11.
inline constexpr unsigned kMbOk = 0x0;
inline constexpr unsigned kMbOkCancel = 0x1;
inline constexpr unsigned kMbAbortRetryIgnore = 0x2;
inline constexpr unsigned kMbYesNoCancel = 0x3;
inline constexpr unsigned kMbYesNo = 0x4;
inline constexpr unsigned kMbRetryCancel = 0x5;
inline constexpr unsigned kMbCancelTryContinue = 0x6;
inline constexpr unsigned kMbDefButton2 = 0x100;
inline constexpr unsigned kMbDefButton3 = 0x200;
// The box stays in front of every window of the desktop until it is answered.
inline constexpr unsigned kMbSystemModal = 0x1000;

// The answers.
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
inline constexpr int kIdAbort = 3;
inline constexpr int kIdRetry = 4;
inline constexpr int kIdIgnore = 5;
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;
inline constexpr int kIdTryAgain = 10;
inline constexpr int kIdContinue = 11;

struct MessageBoxRequest {
    void* owner = nullptr;
    const char* text = nullptr;    // UTF-8, or NULL
    const char* caption = nullptr; // UTF-8, or NULL for the default caption "Error"
    unsigned type = 0;
};

// Returns the button chosen.
using MessageBoxHook = int (*)(const MessageBoxRequest& box, void* user);

// Installs a hook (NULL: the default writer again).
void set_message_box_hook(MessageBoxHook hook, void* user);
// Shows a box through the hook installed.
int show_message_box(const MessageBoxRequest& box);
// The default button of a box of `type`; an unknown button set counts as OK alone.
int default_button(unsigned type);

} // namespace zplat
