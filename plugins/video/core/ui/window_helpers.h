// Small window helpers the plug-in's dialogs, panels and menus share: a
// point's x kept on a monitor's work area, a contrasting colour for text on a
// coloured background, the menu names of accelerator keys and the commands
// an accelerator table triggers, and plain text put on the clipboard. No
// global state; main thread (the window layer's calls are).
#pragma once

#include <map>
#include <optional>
#include <string>

#include "platform/ui/controls/accelerator.h"
#include "platform/ui/core/types.h"
#include "platform/ui/gdi/gdi_types.h"

namespace util {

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
