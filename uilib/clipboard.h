// The clipboard, with failures as exceptions: a scope that holds it open,
// and putting bytes or text on it and reading text back. Runs on the thread
// that opened the clipboard.
#pragma once

#include <cstddef>
#include <string>

#include "platform/ui/core/types.h"

// Opens the clipboard for the window; throws exception_win32 (EBUSY while
// another window holds it). The destructor closes it.
class clipboard_scope {
public:
    explicit clipboard_scope(ui::HWND owner);
    ~clipboard_scope();
    clipboard_scope(const clipboard_scope&) = delete;
    clipboard_scope& operator=(const clipboard_scope&) = delete;

    bool is_open() const { return m_opened; }
    // Closes it now; the destructor then does nothing.
    void close();

private:
    bool m_opened = false;
};

// Clipboard open: a copy of the bytes under the format. Throws std::bad_alloc
// when no block can be had or locked, exception_win32 when the clipboard
// refuses it (EPERM: not open here).
void clipboard_set_data(ui::UINT format, const void* bytes, std::size_t size);
// Clipboard open: the UTF-8 text as CF_UNICODETEXT (UTF-16LE with its zero).
void clipboard_set_text(const char* text);
// Clipboard open: the CF_UNICODETEXT text as UTF-8, up to its first zero.
// False, leaving out alone, when the clipboard holds no text. Throws
// std::bad_alloc when the block cannot be locked.
bool clipboard_get_text(std::string& out);
