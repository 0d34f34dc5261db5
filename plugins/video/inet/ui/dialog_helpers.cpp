#include "plugins/video/inet/ui/dialog_helpers.h"

#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "plugins/video/core/translation.h"
#include "plugins/video/core/ui/window_helpers.h"
#include "plugins/video/inet/ui/window_size_store.h"
#include "sdk/service/service.h"
#include "sdk/ui/popup_message.h"

namespace inet {

ui::DialogTemplate SizableDialogTemplate(int id, short cx, short cy, const std::string& caption,
                                         std::span<const ui::DialogItem> items) {
    return ui::DialogTemplate{.id = id,
                              .cx = cx,
                              .cy = cy,
                              .style = ui::WS_POPUP | ui::WS_CAPTION | ui::WS_SYSMENU | ui::WS_THICKFRAME,
                              .ex_style = util::RightToLeft() ? ui::WS_EX_LAYOUTRTL : 0,
                              .caption = caption.c_str(),
                              .items = items};
}

void SizableDialogFrame::Init(ui::HWND dialog) {
    m_resizer.init(dialog, m_map, true, true, ui::WS_CLIPCHILDREN);
    if (m_sizes) m_sizes->Restore(dialog);
    util::CentreOnOwner(dialog);
}

void SizableDialogFrame::Handle(ui::HWND dialog, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
    switch (msg) {
    case ui::WM_SIZE:
        m_resizer.update(dialog, wparam, ui::GET_X_LPARAM(lparam), ui::GET_Y_LPARAM(lparam));
        break;
    case ui::WM_GETMINMAXINFO:
        m_resizer.limit(reinterpret_cast<ui::MINMAXINFO*>(lparam));
        break;
    case ui::WM_DESTROY:
        if (m_sizes) m_sizes->Keep(dialog);
        break;
    default:
        break;
    }
}

void ShowDialogMessage(ui::HWND dialog, const std::string& text) {
    service_ptr_t<popup_message_v2> popup;
    const char* title = GetComponentName();
    if (std_api_try_get(popup)) {
        popup->show(ui::detail::to_handle(dialog), text.c_str(), -1, title, -1);
        return;
    }
    popup_message_show(text.c_str(), title, popup_icon::none);
}

} // namespace inet
