// The clipboard, text only for now: one UTF-8 text for the process, taken
// between OpenClipboard and CloseClipboard by one window at a time. Owner
// thread of the window that opens it.
#pragma once

#include <optional>
#include <string>

#include "platform/ui/core/types.h"

namespace ui {

inline constexpr UINT CF_UNICODETEXT = 13;

// FALSE while another window holds it open.
BOOL OpenClipboard(HWND owner);
BOOL CloseClipboard();
// Open only: drops what the clipboard holds.
BOOL EmptyClipboard();
BOOL IsClipboardFormatAvailable(UINT format);
// Open only: the text (CF_UNICODETEXT) of the clipboard. FALSE when closed.
BOOL set_clipboard_text(const std::string& text);
// The text, when the clipboard holds text and is open.
std::optional<std::string> get_clipboard_text();

} // namespace ui
