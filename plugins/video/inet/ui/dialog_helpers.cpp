#include "plugins/video/inet/ui/dialog_helpers.h"

#include "platform/ui/core/geometry.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "plugins/video/core/translation.h"
#include "sdk/service/service.h"
#include "sdk/ui/popup_message.h"

namespace inet {

void CentreOnOwner(ui::HWND dialog) {
    ui::HWND owner = ui::GetWindow(dialog, ui::GW_OWNER);
    if (!owner) return;
    ui::RECT o{}, d{};
    ui::GetWindowRect(owner, &o);
    ui::GetWindowRect(dialog, &d);
    const int x = o.left + ((o.right - o.left) - (d.right - d.left)) / 2;
    const int y = o.top + ((o.bottom - o.top) - (d.bottom - d.top)) / 2;
    ui::SetWindowPos(dialog, nullptr, x, y, 0, 0, ui::SWP_NOSIZE | ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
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
