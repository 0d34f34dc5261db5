// The clipboard helpers of clipboard.h.
#include "uilib/clipboard.h"

#include <cstring>
#include <new>

#include "platform/ui/core/exchange/clipboard.h"
#include "platform/ui/core/exchange/global_memory.h"
#include "platform/ui/core/last_error.h"
#include "uilib/win32_utils.h"

using namespace ui;

// Holds the clipboard open for the life of a scope and moves bytes or text through it as global
// memory blocks. The scope has to be open before data is set or read. Text is converted between
// UTF-8 and UTF-16 on the way, and setting text ends in the byte function.
clipboard_scope::clipboard_scope(HWND owner) {
    if (!OpenClipboard(owner)) raise_last_win32_error();
    m_opened = true;
}

clipboard_scope::~clipboard_scope() {
    close();
}

void clipboard_scope::close() {
    if (!m_opened) return;
    m_opened = false;
    CloseClipboard();
}

void clipboard_set_data(UINT format, const void* bytes, std::size_t size) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE, size);
    if (!block) throw std::bad_alloc();
    void* p = GlobalLock(block);
    if (!p) {
        GlobalFree(block);
        throw std::bad_alloc();
    }
    std::memcpy(p, bytes, size);
    GlobalUnlock(block);
    // Clears any older error, so the one raised below comes from SetClipboardData.
    SetLastError(0);
    // On success the system owns the block; it is freed here only when refused.
    if (!SetClipboardData(format, block)) {
        GlobalFree(block);
        raise_last_win32_error();
    }
}

void clipboard_set_text(const char* text) {
    const std::vector<BYTE> bytes = unicode_text_bytes(text ? text : "");
    clipboard_set_data(CF_UNICODETEXT, bytes.data(), bytes.size());
}

bool clipboard_get_text(std::string& out) {
    HGLOBAL block = GetClipboardData(CF_UNICODETEXT);
    if (!block) return false;
    const std::size_t size = GlobalSize(block);
    const void* p = GlobalLock(block);
    if (!p) throw std::bad_alloc();
    // The mask drops an odd last byte: 7 becomes 6.
    std::string text =
        text_from_unicode_bytes(std::span<const BYTE>(static_cast<const BYTE*>(p), size & ~std::size_t{1}));
    GlobalUnlock(block);
    out = std::move(text);
    return true;
}
