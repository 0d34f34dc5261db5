// In-place editing: a small edit box laid over a rectangle of a parent
// window (a list cell) that reports once, through a callback, how it ended.
// Editors know nothing of lists. UI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/core/types.h"

namespace ui {
class IEnumString;
}

namespace InPlaceEdit {

// Edit flags.
inline constexpr uint32_t editFlagReadOnly = 0x001;
inline constexpr uint32_t editFlagMultiLine = 0x002;
inline constexpr uint32_t editFlagAlignCenter = 0x004;
inline constexpr uint32_t editFlagAlignRight = 0x008;
inline constexpr uint32_t editFlagNumber = 0x010;
inline constexpr uint32_t editFlagSignedNumber = 0x020;
inline constexpr uint32_t editFlagCombo = 0x100;
inline constexpr uint32_t editFlagDark = 0x200;

// End codes, the low byte of what the callback gets.
inline constexpr uint32_t endCancel = 0;
inline constexpr uint32_t endNext = 1;
inline constexpr uint32_t endPrevious = 2;
inline constexpr uint32_t endAccept = 3;
inline constexpr uint32_t endLostFocus = 4;
// Set with a code other than endCancel when the text changed while open.
inline constexpr uint32_t endModified = 0x100;

// Opens an edit box over cell (parent client coordinates, cut to the
// parent's client area) holding *text, all of it selected. The shared text
// follows every change; the callback runs once with the end code. Returns
// the edit box; null when the host cannot be made (the callback then gets
// endCancel at once). An auto-complete source (may be null) is attached with
// the options.
ui::HWND startEditor(ui::HWND parent, const ui::RECT& cell, uint32_t flags, std::shared_ptr<std::string> text,
                     std::function<void(uint32_t)> callback, ui::IEnumString* autoCompleteSource = nullptr,
                     uint32_t autoCompleteOptions = 0);

// Opens a drop-down list of the choices over cell with the initial
// selection chosen (when below the count) and its list open. The callback
// runs once with the end code and the final selection (−1 for none): a
// choice or the list closing ends with endLostFocus, Escape with endCancel,
// Tab with endNext, Shift+Tab with endPrevious; Enter goes to the combo box.
// Returns the combo box (null when it cannot be made: the editor then ends
// with endCancel). Throws exception_win32 when the host cannot be made.
ui::HWND startCombo(ui::HWND parent, const ui::RECT& cell, uint32_t flags,
                    const std::vector<std::string>& choices, uint32_t initialSelection,
                    std::function<void(uint32_t code, uint32_t selection)> callback);

namespace detail {
// How many drop-down lists are open now.
std::size_t open_combos();
// How many edit boxes are open now, and whether the mouse hook is in.
std::size_t open_editors();
bool hook_installed();
} // namespace detail

} // namespace InPlaceEdit
