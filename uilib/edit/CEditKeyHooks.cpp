// The edit key hooks of CEditKeyHooks.h.
#include "uilib/edit/CEditKeyHooks.h"

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "uilib/win32_utils.h"

using namespace ui;

namespace {

bool down(int vk) {
    return GetKeyState(vk) < 0;
}

// Ctrl held, and neither Shift nor Alt.
bool only_ctrl() {
    return down(VK_CONTROL) && !down(VK_SHIFT) && !down(VK_MENU);
}

UINT scan_of(LPARAM lparam) {
    return static_cast<UINT>((static_cast<uintptr_t>(lparam) >> 16) & 0xFF);
}

} // namespace

CEditKeyHooks* CEditKeyHooks::attach(HWND edit) {
    if (!IsWindow(edit)) return nullptr;
    auto* hooks = new CEditKeyHooks();
    if (!SetWindowSubclass(edit, &CEditKeyHooks::proc, 0, reinterpret_cast<DWORD_PTR>(hooks))) {
        delete hooks;
        return nullptr;
    }
    return hooks;
}

bool CEditKeyHooks::handle(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, LRESULT& result) {
    switch (msg) {
    case WM_KEYDOWN:
        m_swallowChar = 0;
        m_swallowScan = 0;
        if (!enabled) return false;
        if (wparam == VK_RETURN && onEnter) {
            m_swallowChar = 13;
            onEnter();
            result = 0;
            return true;
        }
        if (wparam == VK_ESCAPE && onEscape) {
            m_swallowChar = 27;
            onEscape();
            result = 0;
            return true;
        }
        if (only_ctrl() && (wparam == VK_BACK || wparam == VK_DELETE || wparam == 'A')) {
            if (wparam == 'A') {
                SendMessage(hwnd, EM_SETSEL, 0, -1);
                SendMessage(hwnd, EM_SCROLLCARET, 0, 0);
            } else {
                edit_delete_word(hwnd, wparam == VK_DELETE);
            }
            m_swallowScan = scan_of(lparam);
            result = 0;
            return true;
        }
        return false;
    case WM_CHAR:
        if ((m_swallowChar != 0 && wparam == m_swallowChar) ||
            (m_swallowScan != 0 && scan_of(lparam) == m_swallowScan)) {
            result = 0;
            return true;
        }
        return false;
    case WM_GETDLGCODE: {
        if (wantAllKeys) {
            result = DLGC_WANTALLKEYS;
            return true;
        }
        const auto* m = reinterpret_cast<const MSG*>(lparam);
        if (!m || (m->message != WM_KEYDOWN && m->message != WM_SYSKEYDOWN)) return false;
        if (m->wParam == VK_RETURN) {
            if (onEnter) {
                result = DLGC_WANTALLKEYS;
                return true;
            }
            result = 0;
            return enterToDialog;
        }
        if (m->wParam == VK_ESCAPE) {
            if (onEscape) {
                result = DLGC_WANTALLKEYS;
                return true;
            }
            result = 0;
            return escapeToDialog;
        }
        return false;
    }
    default:
        return false;
    }
}

LRESULT CEditKeyHooks::proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, UINT_PTR id, DWORD_PTR self) {
    auto* hooks = reinterpret_cast<CEditKeyHooks*>(self);
    if (msg == WM_NCDESTROY) {
        RemoveWindowSubclass(hwnd, &CEditKeyHooks::proc, id);
        delete hooks;
        return DefSubclassProc(hwnd, msg, wparam, lparam);
    }
    LRESULT result = 0;
    if (hooks->handle(hwnd, msg, wparam, lparam, result)) return result;
    if (hooks->chained && hooks->chained(hwnd, msg, wparam, lparam, result)) return result;
    return DefSubclassProc(hwnd, msg, wparam, lparam);
}
