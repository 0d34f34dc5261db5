/*
 * Builds an edit box over a rectangle of a parent window, either plain or paired with spin buttons
 * that are a second child of the same parent. Create fails only when the edit itself cannot be
 * made, and the object then still belongs to whoever allocated it.
 */
#include "plugins/video/ui/cfgtree/inplace_edit.h"

#include "platform/ui/controls/common/up_down.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"

bool CInplaceEditT::Create(ui::HWND parent, const ui::RECT& rect, const std::string& text, ui::DWORD style) {
    if (!Make("Edit", parent, rect, 0, style | ui::ES_AUTOHSCROLL, text)) return false;
    ui::SendMessage(m_hWnd, ui::EM_SETSEL, 0, -1);
    ui::SendMessage(m_hWnd, ui::EM_SCROLLCARET, 0, 0);
    Show();
    return true;
}

bool CInplaceEditNumberT::Create(ui::HWND parent, const ui::RECT& rect, int value, int lowest, int highest) {
    // Starts empty because the number arrives later: UDS_SETBUDDYINT makes the spin buttons write
    // their position into the box.
    if (!CInplaceEditT::Create(parent, rect, "", ui::WS_BORDER | ui::ES_NUMBER)) return false;
    m_up_down = create_up_down(parent);
    if (!m_up_down) return true;
    // Buddy, range, position, in that order: the position is clamped to the range set so far and
    // written to the buddy.
    ui::SendMessage(m_up_down, ui::UDM_SETBUDDY, reinterpret_cast<ui::WPARAM>(m_hWnd), 0);
    ui::SendMessage(m_up_down, ui::UDM_SETRANGE32, static_cast<ui::WPARAM>(lowest),
                    static_cast<ui::LPARAM>(highest));
    ui::SendMessage(m_up_down, ui::UDM_SETPOS32, 0, static_cast<ui::LPARAM>(value));
    // The base selected the text while the box was still empty, so the number needs selecting
    // again.
    ui::SendMessage(m_hWnd, ui::EM_SETSEL, 0, -1);
    ui::SendMessage(m_hWnd, ui::EM_SCROLLCARET, 0, 0);
    return true;
}

ui::HWND CInplaceEditNumberT::create_up_down(ui::HWND parent) {
    return ui::CreateWindowEx(0, ui::UPDOWN_CLASS, "",
                              ui::WS_CHILD | ui::WS_VISIBLE | ui::UDS_SETBUDDYINT | ui::UDS_ALIGNRIGHT |
                                  ui::UDS_ARROWKEYS | ui::UDS_NOTHOUSANDS,
                              0, 0, 0, 0, parent, nullptr, nullptr, nullptr);
}

void CInplaceEditNumberT::OnFinalMessage() {
    // The buttons are the parent's child, not the edit's, so they do not vanish with the edit. The
    // parent may have destroyed them already.
    if (m_up_down && ui::IsWindow(m_up_down)) ui::DestroyWindow(m_up_down);
    m_up_down = nullptr;
    CInplaceEditT::OnFinalMessage();
}

ui::HWND CreateInplaceTextEdit(CInplaceEditT::end_callback on_end, ui::HWND parent, const ui::RECT& rect,
                               const std::string& text) {
    auto* editor = new CInplaceEditT(std::move(on_end));
    if (!editor->Create(parent, rect, text, ui::WS_BORDER)) {
        delete editor;
        return nullptr;
    }
    return editor->window();
}
