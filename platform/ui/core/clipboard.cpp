#include "platform/ui/core/clipboard.h"

#include <mutex>
#include <thread>

namespace ui {

namespace {

struct clipboard {
    std::mutex mutex;
    bool open = false;
    std::thread::id holder;
    std::optional<std::string> text;
};

clipboard& board() {
    static clipboard c;
    return c;
}

bool held_here(const clipboard& c) {
    return c.open && c.holder == std::this_thread::get_id();
}

} // namespace

BOOL OpenClipboard(HWND) {
    clipboard& c = board();
    std::lock_guard lock(c.mutex);
    if (c.open) return FALSE;
    c.open = true;
    c.holder = std::this_thread::get_id();
    return TRUE;
}

BOOL CloseClipboard() {
    clipboard& c = board();
    std::lock_guard lock(c.mutex);
    if (!held_here(c)) return FALSE;
    c.open = false;
    return TRUE;
}

BOOL EmptyClipboard() {
    clipboard& c = board();
    std::lock_guard lock(c.mutex);
    if (!held_here(c)) return FALSE;
    c.text.reset();
    return TRUE;
}

BOOL IsClipboardFormatAvailable(UINT format) {
    clipboard& c = board();
    std::lock_guard lock(c.mutex);
    return format == CF_UNICODETEXT && c.text ? TRUE : FALSE;
}

BOOL set_clipboard_text(const std::string& text) {
    clipboard& c = board();
    std::lock_guard lock(c.mutex);
    if (!held_here(c)) return FALSE;
    c.text = text;
    return TRUE;
}

std::optional<std::string> get_clipboard_text() {
    clipboard& c = board();
    std::lock_guard lock(c.mutex);
    if (!held_here(c)) return std::nullopt;
    return c.text;
}

} // namespace ui
