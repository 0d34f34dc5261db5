// The colour chooser: a modal dialog (template 1544 of the layer's module)
// built from the layer's own controls, with a grid of basic colours, the
// caller's sixteen custom colours, Red, Green and Blue fields, a preview of
// the colour chosen so far and a button that keeps it among the custom ones.
#pragma once

#include "platform/ui/core/types.h"
#include "platform/ui/gdi/gdi_types.h"

namespace ui {

// Starts from rgbResult instead of black.
inline constexpr DWORD CC_RGBINIT = 0x00000001;
// Asks for the whole dialog, the custom colour part included. The chooser
// always shows all of it; the flag is taken for callers that pass it.
inline constexpr DWORD CC_FULLOPEN = 0x00000002;

struct CHOOSECOLOR {
    DWORD lStructSize = sizeof(CHOOSECOLOR);
    HWND hwndOwner = nullptr;
    // In (with CC_RGBINIT) and out: the colour chosen.
    COLORREF rgbResult = 0;
    // Sixteen colours, shown in the custom grid; "Add to Custom Colors"
    // writes into them.
    COLORREF* lpCustColors = nullptr;
    DWORD Flags = 0;
};

// The dialog's template and control numbers.
namespace colour_dialog {
inline constexpr int template_id = 1544;
inline constexpr int basic_label = 1088;
inline constexpr int custom_label = 1089;
// The basic colours are first_basic + index, the custom ones first_custom + index.
inline constexpr int first_basic = 720;
inline constexpr int first_custom = 800;
inline constexpr int preview = 709;
inline constexpr int red_label = 1090;
inline constexpr int green_label = 1091;
inline constexpr int blue_label = 1092;
inline constexpr int red = 706;
inline constexpr int green = 707;
inline constexpr int blue = 708;
inline constexpr int add_custom = 712;
inline constexpr int columns = 8;
inline constexpr int custom_count = 16;
// The basic colours in grid order, row by row.
inline constexpr COLORREF basic[] = {
    RGB(255, 128, 128), RGB(255, 255, 128), RGB(128, 255, 128), RGB(0, 255, 128),   RGB(128, 255, 255),
    RGB(0, 128, 255),   RGB(255, 128, 192), RGB(255, 128, 255), RGB(255, 0, 0),     RGB(255, 255, 0),
    RGB(128, 255, 0),   RGB(0, 255, 64),    RGB(0, 255, 255),   RGB(0, 128, 192),   RGB(128, 128, 192),
    RGB(255, 0, 255),   RGB(128, 64, 64),   RGB(255, 128, 64),  RGB(0, 255, 0),     RGB(0, 128, 128),
    RGB(0, 64, 128),    RGB(128, 128, 255), RGB(128, 0, 64),    RGB(255, 0, 128),   RGB(128, 0, 0),
    RGB(255, 128, 0),   RGB(0, 128, 0),     RGB(0, 128, 64),    RGB(0, 0, 255),     RGB(0, 0, 160),
    RGB(128, 0, 128),   RGB(128, 0, 255),   RGB(64, 0, 0),      RGB(128, 64, 0),    RGB(0, 64, 0),
    RGB(0, 64, 64),     RGB(0, 0, 128),     RGB(0, 0, 64),      RGB(64, 0, 64),     RGB(64, 0, 128),
    RGB(0, 0, 0),       RGB(128, 128, 0),   RGB(128, 128, 64),  RGB(128, 128, 128), RGB(64, 128, 128),
    RGB(192, 192, 192), RGB(128, 64, 128),  RGB(255, 255, 255),
};
inline constexpr int basic_count = static_cast<int>(sizeof basic / sizeof basic[0]);
} // namespace colour_dialog

// The resource handle the chooser's template is registered under.
HINSTANCE colour_dialog_module();

// Runs the chooser modal over the owner. TRUE when the user chose OK, with
// rgbResult set; FALSE after Cancel, and for a null record, a wrong
// lStructSize or no custom colours (nothing shown then). A field holding a
// whole number outside 0-255 is clamped into it; one holding no number keeps
// the dialog open with a beep. Custom colours added stay added after Cancel.
// Main thread.
BOOL ChooseColor(CHOOSECOLOR* choice);

} // namespace ui
