#include "plugins/video/ui/cfgtree/inplace_edit.h"

#include "platform/ui/controls/common/up_down.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"

namespace {
constexpr ui::UINT_PTR kSubclass = 0x49504544;
}

bool CInplaceEditT::Create(ui::HWND parent, const ui::RECT& rect, const std::string& text, ui::DWORD style) {
    m_hWnd = ui::CreateWindowEx(0, "Edit", text.c_str(), style | ui::WS_CHILD | ui::ES_AUTOHSCROLL, rect.left,
                                rect.top, rect.right - rect.left, rect.bottom - rect.top, parent, nullptr, nullptr,
                                nullptr);
    if (!m_hWnd) return false;
    ui::SetWindowSubclass(m_hWnd, &proc, kSubclass, reinterpret_cast<ui::DWORD_PTR>(this));
    ui::SendMessage(m_hWnd, ui::WM_SETFONT, reinterpret_cast<ui::WPARAM>(ui::GetStockObject(ui::DEFAULT_GUI_FONT)),
                    1);
    ui::SendMessage(m_hWnd, ui::EM_SETSEL, 0, -1);
    ui::SendMessage(m_hWnd, ui::EM_SCROLLCARET, 0, 0);
    ui::ShowWindow(m_hWnd, ui::SW_SHOW);
    ui::SetFocus(m_hWnd);
    return true;
}

void CInplaceEditT::end(bool cancelled) {
    if (m_ended) return;
    m_ended = true;
    ui::HWND window = m_hWnd;
    if (m_on_end) m_on_end(window, cancelled);
    // A box going with its parent is on its way already.
    if (!m_destroying && ui::IsWindow(window)) ui::DestroyWindow(window);
}

void CInplaceEditT::OnFinalMessage() {
    delete this;
}

ui::LRESULT CInplaceEditT::proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam, ui::UINT_PTR,
                                ui::DWORD_PTR data) {
    auto* self = reinterpret_cast<CInplaceEditT*>(data);
    switch (msg) {
    case ui::WM_GETDLGCODE:
        return ui::DLGC_WANTALLKEYS;
    case ui::WM_CHAR:
        if (wparam == 13) {
            self->end(false);
            return 0;
        }
        if (wparam == 27 || wparam == 9) {
            self->end(true);
            return 0;
        }
        break;
    case ui::WM_KILLFOCUS:
        self->end(false);
        return 0;
    case ui::WM_DESTROY:
        self->m_destroying = true;
        break;
    case ui::WM_NCDESTROY: {
        ui::RemoveWindowSubclass(hwnd, &proc, kSubclass);
        const ui::LRESULT result = ui::DefSubclassProc(hwnd, msg, wparam, lparam);
        self->m_hWnd = nullptr;
        self->OnFinalMessage();
        return result;
    }
    default:
        break;
    }
    return ui::DefSubclassProc(hwnd, msg, wparam, lparam);
}

bool CInplaceEditNumberT::Create(ui::HWND parent, const ui::RECT& rect, int value, int lowest, int highest) {
    if (!CInplaceEditT::Create(parent, rect, "", ui::WS_BORDER | ui::ES_NUMBER)) return false;
    m_up_down = create_up_down(parent);
    if (!m_up_down) return true;
    ui::SendMessage(m_up_down, ui::UDM_SETBUDDY, reinterpret_cast<ui::WPARAM>(m_hWnd), 0);
    ui::SendMessage(m_up_down, ui::UDM_SETRANGE32, static_cast<ui::WPARAM>(lowest), static_cast<ui::LPARAM>(highest));
    ui::SendMessage(m_up_down, ui::UDM_SETPOS32, 0, static_cast<ui::LPARAM>(value));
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
