#include "plugins/video/inet/ui/ctrl_a_edit.h"

#include "platform/ui/controls/controls.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"

namespace {

constexpr ui::UINT_PTR kSubclass = 0x43414544;
constexpr ui::WPARAM kCtrlAChar = 0x01;

bool down(int vk) {
    return ui::GetKeyState(vk) < 0;
}

} // namespace

template <class T> bool CCtrlAEditImpl<T>::HandleCtrlA(ui::UINT msg, ui::WPARAM wparam) {
    T* self = static_cast<T*>(this);
    if (msg == ui::WM_KEYDOWN && wparam == 'A' && down(ui::VK_CONTROL) && !down(ui::VK_SHIFT) &&
        !down(ui::VK_MENU)) {
        ui::SendMessage(self->m_hWnd, ui::EM_SETSEL, 0, -1);
        ui::SendMessage(self->m_hWnd, ui::EM_SCROLLCARET, 0, 0);
        return true;
    }
    // The character the key press makes: the key was handled above, and with
    // Shift or Alt it selects nothing (the box would otherwise take the
    // character as its own select-all).
    return msg == ui::WM_CHAR && wparam == kCtrlAChar;
}

template class CCtrlAEditImpl<CCtrlAEdit>;

CCtrlAEdit::~CCtrlAEdit() {
    UnsubclassWindow();
}

bool CCtrlAEdit::SubclassWindow(ui::HWND edit) {
    if (m_hWnd || !ui::IsWindow(edit)) return false;
    if (!ui::SetWindowSubclass(edit, &proc, kSubclass, reinterpret_cast<ui::DWORD_PTR>(this))) return false;
    m_hWnd = edit;
    return true;
}

void CCtrlAEdit::UnsubclassWindow() {
    if (m_hWnd && ui::IsWindow(m_hWnd)) ui::RemoveWindowSubclass(m_hWnd, &proc, kSubclass);
    m_hWnd = nullptr;
}

ui::LRESULT CCtrlAEdit::proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam, ui::UINT_PTR,
                             ui::DWORD_PTR data) {
    auto* self = reinterpret_cast<CCtrlAEdit*>(data);
    if (msg == ui::WM_NCDESTROY) {
        ui::RemoveWindowSubclass(hwnd, &proc, kSubclass);
        self->m_hWnd = nullptr;
        return ui::DefSubclassProc(hwnd, msg, wparam, lparam);
    }
    if (self->HandleCtrlA(msg, wparam)) return 0;
    return ui::DefSubclassProc(hwnd, msg, wparam, lparam);
}
