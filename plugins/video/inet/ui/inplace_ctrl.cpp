#include "plugins/video/inet/ui/inplace_ctrl.h"

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"

namespace {

constexpr ui::UINT_PTR kSubclass = 0x49504354;

bool inside(ui::HWND window, ui::HWND ancestor) {
    for (ui::HWND w = window; w; w = ui::GetParent(w))
        if (w == ancestor) return true;
    return false;
}

} // namespace

bool InplaceCtrlBase::Make(const char* class_name, ui::HWND parent, const ui::RECT& rect, int id,
                           ui::DWORD style, const std::string& text) {
    m_hWnd = ui::CreateWindowEx(0, class_name, text.c_str(), style | ui::WS_CHILD, rect.left, rect.top,
                                rect.right - rect.left, rect.bottom - rect.top, parent,
                                reinterpret_cast<ui::HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
    if (!m_hWnd) return false;
    ui::SetWindowSubclass(m_hWnd, &proc, kSubclass, reinterpret_cast<ui::DWORD_PTR>(this));
    ui::SendMessage(m_hWnd, ui::WM_SETFONT,
                    reinterpret_cast<ui::WPARAM>(ui::GetStockObject(ui::DEFAULT_GUI_FONT)), 1);
    return true;
}

void InplaceCtrlBase::Show() {
    ui::ShowWindow(m_hWnd, ui::SW_SHOW);
    ui::SetFocus(m_hWnd);
}

void InplaceCtrlBase::end(bool cancelled) {
    if (m_ended) return;
    m_ended = true;
    ui::HWND window = m_hWnd;
    if (m_on_end) m_on_end(window, cancelled);
    // An editor going with its parent is on its way already.
    if (!m_destroying && ui::IsWindow(window)) ui::DestroyWindow(window);
}

ui::LRESULT InplaceCtrlBase::proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam,
                                  ui::UINT_PTR, ui::DWORD_PTR data) {
    auto* self = reinterpret_cast<InplaceCtrlBase*>(data);
    switch (msg) {
    case ui::WM_GETDLGCODE:
        return ui::DLGC_WANTALLKEYS;
    case ui::WM_KEYDOWN:
        if (self->m_ends_on != EndsOn::keys) break;
        // An open drop-down list takes its own Enter and Escape.
        if ((wparam == ui::VK_RETURN || wparam == ui::VK_ESCAPE) &&
            ui::SendMessage(hwnd, ui::CB_GETDROPPEDSTATE, 0, 0) == ui::TRUE)
            break;
        if (wparam == ui::VK_RETURN) {
            self->end(false);
            return 0;
        }
        if (wparam == ui::VK_ESCAPE || wparam == ui::VK_TAB) {
            self->end(true);
            return 0;
        }
        break;
    case ui::WM_CHAR:
        if (wparam != '\r' && wparam != 27 && wparam != '\t') break;
        // The characters of the keys that ended the edit go nowhere.
        if (self->m_ended) return 0;
        if (self->m_ends_on != EndsOn::characters) break;
        self->end(wparam != '\r');
        return 0;
    case ui::WM_KILLFOCUS: {
        const auto to = reinterpret_cast<ui::HWND>(wparam);
        if (to && to != hwnd && inside(to, hwnd)) break;
        self->end(false);
        return 0;
    }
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
