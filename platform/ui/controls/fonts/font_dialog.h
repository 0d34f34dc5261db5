// The font chooser: a modal dialog (template 1543 of the layer's module)
// built from the layer's own controls, with a family list, a style list, a
// size field and a sample line drawn in the font chosen so far.
#pragma once

#include "platform/ui/core/types.h"
#include "platform/ui/gdi/gdi_types.h"

namespace ui {

// Starts from *lpLogFont (its face, weight, italic and em height) instead
// of the dialog font.
inline constexpr DWORD CF_INITTOLOGFONTSTRUCT = 0x00000040;

struct CHOOSEFONT {
    DWORD lStructSize = sizeof(CHOOSEFONT);
    HWND hwndOwner = nullptr;
    // In (with CF_INITTOLOGFONTSTRUCT) and out: the font chosen.
    LOGFONT* lpLogFont = nullptr;
    // Out: the size chosen, in tenths of a point.
    int iPointSize = 0;
    DWORD Flags = 0;
};

// The dialog's template and control numbers.
namespace font_dialog {
inline constexpr int template_id = 1543;
inline constexpr int family_label = 1088;
inline constexpr int style_label = 1089;
inline constexpr int size_label = 1090;
inline constexpr int family = 1136;
inline constexpr int style = 1137;
inline constexpr int size = 1138;
inline constexpr int sample_group = 1073;
inline constexpr int sample = 1092;
// The styles in list order.
inline constexpr const char* styles[] = {"Regular", "Italic", "Bold", "Bold Italic"};
// The sizes offered in points; the field takes any whole size in range.
inline constexpr int sizes[] = {8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72};
inline constexpr int min_points = 1;
inline constexpr int max_points = 1638;
// The text of the sample line.
inline constexpr const char* sample_text = "AaBbYyZz";
} // namespace font_dialog

// The resource handle the chooser's template is registered under.
HINSTANCE font_dialog_module();

// Runs the chooser modal over the owner. TRUE when the user chose OK, with
// *lpLogFont and iPointSize set for 96 dots per inch; FALSE after Cancel,
// and for a null record or a wrong lStructSize (nothing shown then). A size
// that is not a whole number from 1 to 1638 keeps the dialog open with a
// beep. Main thread.
BOOL ChooseFont(CHOOSEFONT* choice);

} // namespace ui
