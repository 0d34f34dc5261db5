// The shared instance of the standard layout's panels: window, border,
// stored configuration, host notifications and menus.
#include "plugins/video/ui/panels/dui_panel.h"

#include <stdexcept>

#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/menus/menu.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/paint.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "plugins/video/core/ui/window_helpers.h"

namespace zu::panels {

namespace {

constexpr const char* kPanelClass = "DeridodLayoutPanel";

void FrameChanged(ui::HWND window) {
    ui::SetWindowPos(window, nullptr, 0, 0, 0, 0,
                     ui::SWP_FRAMECHANGED | ui::SWP_NOACTIVATE | ui::SWP_NOZORDER | ui::SWP_NOMOVE | ui::SWP_NOSIZE);
}

} // namespace

DuiPanel::DuiPanel(const GUID& element, const GUID& group, const char* name, PanelKind kind,
                   ui_element_host_callback::ptr host)
    : m_element(element), m_group(group), m_name(name), m_kind(kind), m_host(std::move(host)),
      m_borderColour(ui::CLR_INVALID) {}

DuiPanel::~DuiPanel() {
    DestroyWindowNow();
}

void DuiPanel::DestroyWindowNow() {
    // The last reference of the host goes: the window goes with it, once.
    if (m_window && ui::IsWindow(m_window)) ui::DestroyWindow(m_window);
    if (!m_window) return;
    // Still there: the host lets go while a parent's destruction is under
    // way, which reaches this window only later. The logic lets go of the
    // window now, and the window's last messages find no panel.
    if (!m_destroyed) {
        m_destroyed = true;
        OnDestroy();
    }
    if (ui::IsWindow(m_window)) ui::SetWindowLongPtr(m_window, ui::GWLP_USERDATA, 0);
    m_window = nullptr;
}

void DuiPanel::Create(ui::HWND parent) {
    static const bool registered = [] {
        ui::WNDCLASS wc;
        wc.lpfnWndProc = DuiPanel::Proc;
        wc.lpszClassName = kPanelClass;
        return ui::RegisterClass(&wc) != 0;
    }();
    (void)registered;
    ui::HWND window = ui::CreateWindowEx(
        0, kPanelClass, "", ui::WS_CHILD | ui::WS_VISIBLE | ui::WS_CLIPSIBLINGS | ui::WS_CLIPCHILDREN, 0, 0,
        200, 200, parent, nullptr, nullptr, this);
    if (!window) throw std::runtime_error(std::string("could not create the ") + m_name + " panel");
}

void DuiPanel::set_configuration(ui_element_config::ptr config) {
    if (config.is_valid()) LoadDuiConfig(config->get_data(), config->get_data_size(), Message(), m_name);
}

ui_element_config::ptr DuiPanel::get_configuration() {
    const std::string blob = SaveBlob();
    return ui_element_config::g_create(m_element, blob.data(), blob.size());
}

void DuiPanel::set_default_focus() {
    if (m_window) ui::SetFocus(m_window);
}

bool DuiPanel::get_focus_priority_subclass(ui_element_focus_priority& out, const GUID& subclass) {
    if (subclass != m_group) return false;
    out = {};
    return true;
}

bool DuiPanel::set_default_focus_subclass(const GUID& subclass) {
    if (subclass != m_group) return false;
    set_default_focus();
    return true;
}

ui::HFONT DuiPanel::HostFont(const GUID& what) const {
    ui::HFONT font = m_host.is_valid() ? m_host->query_font(what) : nullptr;
    return font ? font : static_cast<ui::HFONT>(ui::GetStockObject(ui::DEFAULT_GUI_FONT));
}

void DuiPanel::notify(const GUID& what, std::size_t param, const void*, std::size_t) {
    if (what == ui_element_notify::colours_changed) {
        ComputeBorderColour();
        OnColoursChanged();
        Redraw();
    } else if (what == ui_element_notify::font_changed) {
        OnFontChanged();
        Redraw();
    } else if (what == ui_element_notify::visibility_changed) {
        OnVisibilityChanged(param != 0);
    }
}

void DuiPanel::Redraw() {
    if (!m_window) return;
    ui::UINT flags = ui::RDW_ERASE | ui::RDW_INVALIDATE | ui::RDW_ALLCHILDREN;
    if (Base().border()) flags |= ui::RDW_FRAME;
    ui::RedrawWindow(m_window, nullptr, nullptr, flags);
}

std::vector<EditMenuEntry> DuiPanel::EditMenuEntries(uint32_t first) {
    return EditMenu(m_kind, Base(), OwnFlag(), first);
}

void DuiPanel::BuildEditMenu(ui::HMENU menu, uint32_t first) {
    for (const EditMenuEntry& entry : EditMenuEntries(first))
        ui::AppendMenu(menu, ui::MF_STRING | (entry.checked ? ui::MF_CHECKED : 0), entry.id, entry.text.c_str());
}

void DuiPanel::RunEditCommand(uint32_t id, uint32_t first) {
    const EditCommand command = EditCommandOf(m_kind, id, first);
    switch (command) {
    case EditCommand::none:
        return;
    case EditCommand::own_flag:
        ToggleOwnFlag();
        return;
    case EditCommand::border:
        ApplyEditCommand(command, MutableBase());
        ApplyBorder();
        return;
    case EditCommand::theme_border_color:
        ApplyEditCommand(command, MutableBase());
        ComputeBorderColour();
        return;
    }
}

void DuiPanel::ApplyBorder() {
    if (!m_window) return;
    const auto ex = static_cast<ui::DWORD>(ui::GetWindowLongPtr(m_window, ui::GWL_EXSTYLE));
    const ui::DWORD wanted = Base().border() ? (ex | ui::WS_EX_STATICEDGE) : (ex & ~ui::WS_EX_STATICEDGE);
    if (wanted == ex) return;
    ui::SetWindowLongPtr(m_window, ui::GWL_EXSTYLE, static_cast<ui::LONG_PTR>(wanted));
    FrameChanged(m_window);
}

void DuiPanel::ComputeBorderColour() {
    m_borderColour = Base().border() && Base().themed_border_color()
                         ? util::ContrastColor(Colour(ui_element_look::colour_background))
                         : ui::CLR_INVALID;
    if (!m_window) return;
    FrameChanged(m_window);
    OnBorderColourComputed();
}

bool DuiPanel::PaintFrame() {
    if (m_borderColour == ui::CLR_INVALID) return false;
    ui::RECT window{}, client{};
    ui::GetWindowRect(m_window, &window);
    ui::GetClientRect(m_window, &client);
    ui::POINT origin{0, 0};
    ui::ClientToScreen(m_window, &origin);
    const int dx = origin.x - window.left, dy = origin.y - window.top;
    const ui::RECT whole{0, 0, window.right - window.left, window.bottom - window.top};
    ui::HDC dc = ui::GetWindowDC(m_window);
    if (!dc) return false;
    ui::ExcludeClipRect(dc, dx, dy, dx + client.right, dy + client.bottom);
    ui::HBRUSH brush = ui::CreateSolidBrush(m_borderColour);
    ui::FillRect(dc, &whole, brush);
    ui::DeleteObject(brush);
    ui::ReleaseDC(m_window, dc);
    return true;
}

void DuiPanel::ShowOwnMenu(ui::LPARAM at) {
    if (m_inMenu) return;
    ui::POINT point{ui::GET_X_LPARAM(at), ui::GET_Y_LPARAM(at)};
    if (point.x == -1 && point.y == -1) {
        ui::RECT r{};
        ui::GetWindowRect(m_window, &r);
        point = ui::POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    ui::HMENU menu = ui::CreatePopupMenu();
    BuildOwnMenu(menu, 1);
    m_inMenu = true;
    const auto command = static_cast<uint32_t>(
        ui::TrackPopupMenu(menu, ui::TPM_RETURNCMD | ui::TPM_RIGHTBUTTON, point.x, point.y, 0, m_window, nullptr));
    m_inMenu = false;
    ui::DestroyMenu(menu);
    if (command && m_window) RunOwnCommand(command, 1);
}

bool DuiPanel::CommonMessage(ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam, ui::LRESULT& result) {
    result = 0;
    switch (msg) {
    case ui::WM_NCPAINT:
        return PaintFrame();
    case ui::WM_STYLECHANGING:
        return KeepBorderStyle(Base().border(), wparam, lparam);
    case kEditModeQuery:
        result = EditMode() ? 1 : 0;
        return true;
    case ui::WM_CONTEXTMENU:
        // In layout editing the right click is the host's.
        if (EditMode()) return false;
        ShowOwnMenu(lparam);
        return true;
    default:
        return false;
    }
}

ui::LRESULT DuiPanel::Proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
    auto* self = reinterpret_cast<DuiPanel*>(ui::GetWindowLongPtr(hwnd, ui::GWLP_USERDATA));
    if (msg == ui::WM_NCCREATE) {
        const auto* create = reinterpret_cast<const ui::CREATESTRUCT*>(lparam);
        self = static_cast<DuiPanel*>(create->lpCreateParams);
        ui::SetWindowLongPtr(hwnd, ui::GWLP_USERDATA, reinterpret_cast<ui::LONG_PTR>(self));
        self->m_window = hwnd;
        return ui::DefWindowProc(hwnd, msg, wparam, lparam);
    }
    if (!self) return ui::DefWindowProc(hwnd, msg, wparam, lparam);
    switch (msg) {
    case ui::WM_CREATE: {
        self->OnCreate();
        // The window was made without an extended style: the control parent
        // brings the edge the Border setting asks for (the panel's answer to
        // WM_STYLECHANGING), and the frame is laid out again for it.
        const auto ex = static_cast<ui::DWORD>(ui::GetWindowLongPtr(hwnd, ui::GWL_EXSTYLE));
        if (!(ex & ui::WS_EX_CONTROLPARENT))
            ui::SetWindowLongPtr(hwnd, ui::GWL_EXSTYLE, static_cast<ui::LONG_PTR>(ex | ui::WS_EX_CONTROLPARENT));
        const auto now = static_cast<ui::DWORD>(ui::GetWindowLongPtr(hwnd, ui::GWL_EXSTYLE));
        if ((now ^ ex) & ui::WS_EX_STATICEDGE)
            FrameChanged(hwnd);
        else
            self->ApplyBorder();
        self->ComputeBorderColour();
        return 0;
    }
    case ui::WM_DESTROY:
        if (!self->m_destroyed) {
            self->m_destroyed = true;
            self->OnDestroy();
        }
        return ui::DefWindowProc(hwnd, msg, wparam, lparam);
    case ui::WM_NCDESTROY:
        self->m_window = nullptr;
        ui::SetWindowLongPtr(hwnd, ui::GWLP_USERDATA, 0);
        return ui::DefWindowProc(hwnd, msg, wparam, lparam);
    default:
        break;
    }
    ui::LRESULT result = 0;
    if (self->PanelMessage(msg, wparam, lparam, result)) return result;
    if (self->LogicFirst()) {
        if (self->LogicMessage(msg, wparam, lparam, result)) return result;
        if (self->CommonMessage(msg, wparam, lparam, result)) return result;
    } else {
        if (self->CommonMessage(msg, wparam, lparam, result)) return result;
        if (self->LogicMessage(msg, wparam, lparam, result)) return result;
    }
    return ui::DefWindowProc(hwnd, msg, wparam, lparam);
}

ui_element_instance::ptr DuiPanelElement::instantiate(ui::HWND parent, ui_element_config::ptr config,
                                                      ui_element_host_callback::ptr callback) {
    service_ptr_t<DuiPanel> instance = Make(std::move(config), std::move(callback));
    instance->Create(parent);
    return instance;
}

ui_element_config::ptr DuiPanelElement::get_default_configuration() {
    const std::string blob = DefaultBlob();
    return ui_element_config::g_create(get_guid(), blob.data(), blob.size());
}

} // namespace zu::panels
