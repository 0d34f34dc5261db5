// Small window helpers the plug-in's dialogs, panels and menus share: dialog
// units to pixels for a font and resolution, a point's x kept on a monitor's
// work area, a contrasting colour for text on a coloured background, where a
// context menu opened from the keyboard goes, a fixed-pitch copy of a font, a
// list view whose chosen column takes the remaining width, the menu names of
// accelerator keys and the commands an accelerator table triggers, and plain
// text put on the clipboard. No global state; main thread (the window
// layer's calls are).
#pragma once

#include <map>
#include <optional>
#include <string>

#include "platform/ui/controls/accelerator.h"
#include "platform/ui/core/types.h"
#include "platform/ui/gdi/gdi_types.h"

// The measures dialog units are converted with: the default GUI font's
// average character width and height, the measured font's, and the
// horizontal dots per inch.
struct DialogUnits {
    int32_t gui_width = 0;
    int32_t gui_height = 0;
    int32_t font_width = 0;
    int32_t font_height = 0;
    int32_t dpi = 96;
};
// Measures the GUI font and font (none: the GUI font's values) in dc (none:
// the screen's).
void font_metrics_for_dialog(DialogUnits& measure, ui::HDC dc, ui::HFONT font);
// Measures in the window's device context; without a font, the window's own.
void dpi_scale_font_measure(DialogUnits& measure, ui::HWND window, ui::HFONT font);
// Pixels for x (or y) dialog units, truncated; a measure with a zero font
// value falls back to the system's dialog base units.
int dialog_units_to_pixels_x(const DialogUnits& measure, double x);
int dialog_units_to_pixels_y(const DialogUnits& measure, double y);

// A point of (-1, -1), a menu opened from the keyboard, becomes the focused
// row's (left, bottom) on the screen, or else the client area's centre;
// any other point is left as it is.
void context_menu_point_default(ui::HWND list, ui::POINT& point);

// A list view whose fill column takes the width the others leave.
class CListColumnAutoSize {
public:
    // With size_now the columns are sized at once (redrawing held off).
    void attach(ui::HWND list, int fill_column, bool size_now);
    // The other shown columns (width not 0) to their contents and headers,
    // the last one not stretched to the list's edge.
    void AutoSizeColumns();
    // The fill column gets the client width less the other columns'.
    void FillColumn();
    ui::HWND window() const { return m_list; }

private:
    int column_count() const;
    ui::HWND m_list = nullptr;
    int m_fill = 0;
};

namespace util {

// Deletes the font in slot (emptied once deleted) and, with a base font,
// puts a "Courier New" copy of it there.
void MakeCourierFont(ui::HFONT& slot, ui::HFONT base);

// Centres the window on its owner's window rectangle; nothing without an
// owner.
void CentreOnOwner(ui::HWND dialog);

// x unchanged when (x, y) lies on a monitor; otherwise x limited to the work
// area of the nearest monitor (unchanged when there is none).
int ClampToWorkArea(int x, int y);

// A colour 40 steps darker or lighter per channel, whichever differs more in
// luminance from colour (ties: the lighter).
ui::COLORREF ContrastColor(ui::COLORREF colour);

// An accelerator's flag byte and key code.
struct Accelerator {
    ui::BYTE flags = 0;
    ui::WORD key = 0;
    bool operator==(const Accelerator&) const = default;
};
// Command id to the accelerator that triggers it, the later entry of a
// command winning; empty for a null or empty table.
std::map<ui::WORD, Accelerator> AcceleratorMap(ui::HACCEL table);
// "Ctrl+", "Shift+", "Alt+" and the key's menu name ("F5", "PgDown",
// "Period", a digit or capital letter); none for a key without a name.
std::optional<std::string> AcceleratorKeyName(const Accelerator& accelerator);

} // namespace util

// Puts the text (UTF-8) on the clipboard as Unicode text, opened without an
// owner window; false when the clipboard is held elsewhere or refuses it.
bool SetClipboardText(const std::string& text);
