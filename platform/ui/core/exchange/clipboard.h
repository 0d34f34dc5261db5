// The clipboard: one for the process, holding byte blocks by format in the
// order they were set. A window opens it, empties it (becoming its owner),
// sets data and closes it; any window reads it between its own Open and
// Close. Registered formats share the numbers of registered messages
// (0xC000-0xFFFF). Data objects put on it with OleSetClipboard are rendered
// at once, so what the clipboard holds stays readable after its owner is
// gone.
//
// Threads: called on a thread with a message loop, as windows are
// (std::logic_error otherwise).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/ui/core/exchange/data_object.h"

namespace ui {

inline constexpr HRESULT CLIPBRD_E_CANT_OPEN = static_cast<HRESULT>(0x800401D0);
inline constexpr HRESULT CLIPBRD_E_CANT_EMPTY = static_cast<HRESULT>(0x800401D1);
inline constexpr HRESULT CLIPBRD_E_CANT_CLOSE = static_cast<HRESULT>(0x800401D4);

// FALSE while another window holds it open (last error EBUSY; the same
// window may open it again). owner may be null; a destroyed window fails.
BOOL OpenClipboard(HWND owner);
// FALSE when this thread does not hold it open.
BOOL CloseClipboard();
// Open only: drops what the clipboard holds; the window that opened it
// becomes its owner.
BOOL EmptyClipboard();
// The window that last emptied it; null once that window is destroyed.
HWND GetClipboardOwner();
// Whether the clipboard holds the format; needs no Open.
BOOL IsClipboardFormatAvailable(UINT format);
// Open only: the clipboard takes the block over (replacing an earlier block
// of the format) and returns it; null, leaving the block to the caller, when
// the clipboard is not open here (last error EPERM) or the block is bad
// (EINVAL).
HGLOBAL SetClipboardData(UINT format, HGLOBAL mem);
// Open only: the block of the format, which stays the clipboard's (valid
// until the clipboard is emptied); null when absent or not open.
HGLOBAL GetClipboardData(UINT format);

// The number of a named format, the same for every spelling of the name in
// ASCII case; 0 for an empty name.
UINT RegisterClipboardFormat(const char* name);
// Copies the name of a registered format (at most size - 1 bytes, never
// cutting a character) and returns the bytes copied; 0 for standard or
// unknown numbers.
int GetClipboardFormatName(UINT format, char* buffer, int size);

// Opens, empties and fills the clipboard with every format the object
// offers for TYMED_HGLOBAL, in its order, and closes it. A null object only
// empties it. CLIPBRD_E_CANT_OPEN when another window holds it open, or the
// object's failure to list its formats (the clipboard is then left empty).
HRESULT OleSetClipboard(IDataObject* object);
// A new data object over a copy of what the clipboard holds, formats in the
// order they were set; E_INVALIDARG for null out.
HRESULT OleGetClipboard(IDataObject** out);

// Open only: the text as CF_UNICODETEXT. FALSE when not open here.
BOOL set_clipboard_text(const std::string& text);
// Open only: the CF_UNICODETEXT text as UTF-8.
std::optional<std::string> get_clipboard_text();

// What the clipboard holds, for the window system's bridge and the test
// driver, which stand for other programs: formats in order, with the names
// of registered ones.
struct clipboard_format {
    UINT format = 0;
    std::string name; // empty for standard formats
    std::vector<BYTE> bytes;
};
std::vector<clipboard_format> clipboard_contents();
// Replaces what the clipboard holds, as another program does: the owner
// becomes null. Entries with a name are registered by it (their number is
// ignored). FALSE, changing nothing, while a window holds it open.
BOOL replace_clipboard_contents(const std::vector<clipboard_format>& contents);
// Counts completed changes of what the clipboard holds: a CloseClipboard
// after EmptyClipboard or SetClipboardData, and each replace above. The
// bridge compares it to find the program's own copies.
unsigned clipboard_change_count();

namespace detail {
// Closes and empties the clipboard whoever holds it: a new window session
// (the test driver's) starts without what an earlier one left.
void reset_clipboard();
} // namespace detail

} // namespace ui
