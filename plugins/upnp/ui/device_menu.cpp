// The device menu of the renderer list.
#include "plugins/upnp/ui/device_menu.h"

#include "plugins/upnp/ui/device_details.h"

#include "platform/ui/controls/views/list_view.h"
#include "platform/ui/controls/menus/menu.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "uilib/dialog/popup_helpers.h"
#include "uilib/win32_utils.h"

#include <cctype>

namespace tlyn::UPnP {

namespace {

enum deviceCommand : ui::UINT { openWebPage = 1, showDetails = 2, copyManufacturerAndModel = 3 };

// "scheme:" at the start (a letter, then letters, digits, "+", "-", "."):
// such a value is an address of its own and is not resolved against the
// description, so that the opener sees its real scheme.
bool hasScheme(const std::string& value) {
    if (value.empty() || !std::isalpha(static_cast<unsigned char>(value[0]))) return false;
    for (std::size_t i = 1; i < value.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(value[i]);
        if (c == ':') return true;
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
    }
    return false;
}

ui::POINT centreOf(const ui::RECT& rc) {
    return {(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
}

} // namespace

ui::POINT listMenuPoint(ui::HWND list, ui::LPARAM lparam) {
    if (lparam != -1) return {ui::GET_X_LPARAM(lparam), ui::GET_Y_LPARAM(lparam)};
    ui::RECT client{};
    ui::GetClientRect(list, &client);
    ui::POINT at = centreOf(client);
    for (int row = -1;;) {
        row = static_cast<int>(
            ui::SendMessage(list, ui::LVM_GETNEXTITEM, static_cast<ui::WPARAM>(row), ui::LVNI_SELECTED));
        if (row < 0) break;
        ui::RECT rc{};
        ui::SendMessage(list, ui::LVM_GETITEMRECT, static_cast<ui::WPARAM>(row),
                        reinterpret_cast<ui::LPARAM>(&rc));
        const ui::POINT centre = centreOf(rc);
        if (centre.y >= client.top && centre.y < client.bottom) {
            at = centre;
            break;
        }
    }
    ui::ClientToScreen(list, &at);
    return at;
}

std::string manufacturerAndModel(const KV::UPnP::deviceInfo& device) {
    return "manufacturer=" + device.getField("manufacturer") + "\r\nmodel=" + device.getField("modelName") +
           "\r\n";
}

void showDeviceMenu(ui::HWND page, ui::HWND list, const std::vector<outputDeviceDesc>& rows,
                    ui::LPARAM lparam) {
    const ui::POINT at = listMenuPoint(list, lparam);
    ui::LVHITTESTINFO hit;
    hit.pt = at;
    ui::ScreenToClient(list, &hit.pt);
    ui::SendMessage(list, ui::LVM_HITTEST, 0, reinterpret_cast<ui::LPARAM>(&hit));
    if (hit.iItem < 0 || hit.iItem >= static_cast<int>(rows.size())) return;
    // A copy: the row may leave the list while the menu is open.
    const outputDeviceDesc row = rows[static_cast<std::size_t>(hit.iItem)];
    const std::string webPage = row.description->getField("presentationURL");

    ui::HMENU menu = ui::CreatePopupMenu();
    ui::AppendMenu(menu, ui::MF_STRING, showDetails, "Show device details");
    menu_item_set_default(menu, showDetails);
    if (!webPage.empty()) ui::AppendMenu(menu, ui::MF_STRING, openWebPage, "Open device web page");
    ui::AppendMenu(menu, ui::MF_SEPARATOR, 0, nullptr);
    ui::AppendMenu(menu, ui::MF_STRING, copyManufacturerAndModel, "Copy manufacturer and model");
    ui::UINT command = 0;
    {
        CMenuDescriptionMap descriptions(page);
        descriptions.descriptions[showDetails] = "Shows additional technical information about this device.";
        descriptions.descriptions[openWebPage] = "Opens the device's web page.";
        command = static_cast<ui::UINT>(popup_menu_clamped(menu, ui::TPM_RETURNCMD | ui::TPM_RIGHTBUTTON,
                                                           at.x, at.y, descriptions.window()));
    }
    ui::DestroyMenu(menu);
    switch (command) {
    case showDetails:
        openDeviceDetails(detailsOwner(), row);
        break;
    case openWebPage: {
        // The opener takes only web addresses; whatever else a device
        // announces goes to it as it stands and is refused there.
        std::string address = webPage;
        if (!hasScheme(webPage)) {
            try {
                address = row.description->getFieldURL("presentationURL");
            } catch (const std::exception&) {
                address = webPage;
            }
        }
        openWebAddress(page, address);
        break;
    }
    case copyManufacturerAndModel:
        copyText(page, manufacturerAndModel(*row.description));
        break;
    default:
        break;
    }
}

} // namespace tlyn::UPnP
