// The device details dialog, its format query and its copy commands.
#include "plugins/upnp/ui/device_details.h"

#include "plugins/upnp/ui/device_menu.h"
#include "plugins/upnp/ui/upnp_dialogs.h"

#include "foundation/kv/abort.h"
#include "foundation/kv/exceptions.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/views/list_view.h"
#include "platform/ui/controls/menus/menu.h"
#include "platform/ui/core/exchange/clipboard.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "plugins/upnp/upnplib/description.h"
#include "plugins/upnp/upnplib/soap.h"
#include "sdk/net/web_address_opener.h"
#include "sdk/service/core_api.h"
#include "sdk/threads/main_thread_calls.h"
#include "sdk/threads/message_loop.h"
#include "uilib/clipboard.h"
#include "uilib/dialog/CDialogAnchorResizer.h"
#include "uilib/dialog/popup_helpers.h"
#include "uilib/win32_utils.h"

#include <atomic>
#include <cctype>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tlyn::UPnP {

namespace {

namespace r = tlyn::UPnP::res;

enum detailsCommand : ui::UINT { commandCopy = 1, commandOpenURL = 2 };

constexpr const char* copyDescription = "Copies the selected information to the Windows clipboard.";
constexpr const char* formatsHeading = "Supported formats:";
constexpr const char* connectionManagerType = "urn:schemas-upnp-org:service:ConnectionManager:*";

// Shared by the dialog and its query thread: set when the dialog goes, so
// that a SOAP call in flight ends and a late result is dropped.
struct queryCancel {
    std::atomic<bool> cancelled{false};
    KV::waitable abort;
};

bool ctrlAlone() {
    const auto down = [](int vk) { return (ui::GetKeyState(vk) & 0x8000) != 0; };
    return down(ui::VK_CONTROL) && !down(ui::VK_SHIFT) && !down(ui::VK_MENU) && !down(0x5B) && !down(0x5C);
}

std::vector<int> selectedRows(ui::HWND list) {
    std::vector<int> out;
    for (int row = -1;;) {
        row = static_cast<int>(
            ui::SendMessage(list, ui::LVM_GETNEXTITEM, static_cast<ui::WPARAM>(row), ui::LVNI_SELECTED));
        if (row < 0) return out;
        out.push_back(row);
    }
}

int rowAt(ui::HWND list, ui::POINT screen) {
    ui::LVHITTESTINFO hit;
    hit.pt = screen;
    ui::ScreenToClient(list, &hit.pt);
    ui::SendMessage(list, ui::LVM_HITTEST, 0, reinterpret_cast<ui::LPARAM>(&hit));
    return hit.iItem;
}

class detailsDialog {
public:
    explicit detailsDialog(const outputDeviceDesc& renderer)
        : m_renderer(std::make_shared<const outputDeviceDesc>(renderer)), m_resizer({}, ui::SIZE{200, 150}) {
        const DialogAnchor anchors[] = {{r::property_list, 0, 0, 1, 0.2f},
                                        {r::format_list, 0, 0.2f, 1, 1},
                                        {r::copy_report, 1, 0, 1, 0},
                                        {r::formats_label, 0, 0.2f, 0, 0.2f}};
        m_resizer.SetAnchors(anchors, std::size(anchors));
    }

    ui::HWND create(ui::HWND owner) {
        m_window = ui::CreateDialogParam(r::module(), r::details_dialog, owner, &proc,
                                         reinterpret_cast<ui::LPARAM>(this));
        if (!m_window) raise_last_win32_error();
        // The main loop gives it the keys of a dialog (Tab, Escape).
        modeless_dialog_registry::set_registered(ui::detail::to_handle(m_window), true);
        ui::ShowWindow(m_window, ui::SW_SHOW);
        return m_window;
    }

private:
    static ui::INT_PTR proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
        if (msg == ui::WM_INITDIALOG) {
            auto* self = reinterpret_cast<detailsDialog*>(lparam);
            ui::SetWindowLongPtr(hwnd, ui::DWLP_USER, lparam);
            self->m_window = hwnd;
            ui::LRESULT ignored = 0;
            self->m_resizer.ProcessWindowMessage(hwnd, msg, wparam, lparam, ignored);
            self->init();
            return ui::TRUE;
        }
        auto* self = reinterpret_cast<detailsDialog*>(ui::GetWindowLongPtr(hwnd, ui::DWLP_USER));
        if (!self) return ui::FALSE;
        ui::LRESULT result = 0;
        if (self->m_resizer.ProcessWindowMessage(hwnd, msg, wparam, lparam, result)) {
            ui::SetWindowLongPtr(hwnd, ui::DWLP_MSGRESULT, result);
            return ui::TRUE;
        }
        switch (msg) {
        case ui::WM_COMMAND:
            if (ui::LOWORD(wparam) == ui::IDCANCEL) {
                ui::DestroyWindow(hwnd);
            } else if (ui::LOWORD(wparam) == r::copy_report && ui::HIWORD(wparam) == ui::BN_CLICKED) {
                copyText(hwnd, self->report());
            }
            return ui::TRUE;
        case ui::WM_CLOSE:
            ui::DestroyWindow(hwnd);
            return ui::TRUE;
        case ui::WM_NOTIFY: {
            const auto* header = reinterpret_cast<const ui::NMHDR*>(lparam);
            if (header->idFrom == static_cast<ui::UINT_PTR>(r::property_list) &&
                header->code == ui::NM_DBLCLK) {
                const int row = reinterpret_cast<const ui::NMITEMACTIVATE*>(lparam)->iItem;
                if (row >= 0 && row < static_cast<int>(self->m_rows.size()) &&
                    isWebLink(self->m_rows[static_cast<std::size_t>(row)].second))
                    openWebAddress(hwnd, self->m_rows[static_cast<std::size_t>(row)].second);
            }
            return ui::FALSE;
        }
        case ui::WM_CONTEXTMENU: {
            const auto from = reinterpret_cast<ui::HWND>(wparam);
            if (from == self->item(r::property_list)) self->propertyMenu(lparam);
            if (from == self->item(r::format_list)) self->formatMenu(lparam);
            return ui::TRUE;
        }
        case ui::WM_DESTROY:
            modeless_dialog_registry::set_registered(ui::detail::to_handle(hwnd), false);
            // A query in flight stops, and its result is dropped.
            if (self->m_query) {
                self->m_query->cancelled = true;
                self->m_query->abort.set();
            }
            return ui::FALSE;
        case ui::WM_NCDESTROY:
            ui::SetWindowLongPtr(hwnd, ui::DWLP_USER, 0);
            delete self;
            return ui::FALSE;
        default:
            return ui::FALSE;
        }
    }

    ui::HWND item(int id) const { return ui::GetDlgItem(m_window, id); }

    void init() {
        if ((ui::GetWindowLongPtr(m_window, ui::GWL_EXSTYLE) & ui::WS_EX_DLGMODALFRAME) == 0) {
            ui::SetWindowLongPtr(m_window, ui::GWL_EXSTYLE,
                                 ui::GetWindowLongPtr(m_window, ui::GWL_EXSTYLE) | ui::WS_EX_DLGMODALFRAME);
            ui::SetWindowPos(m_window, nullptr, 0, 0, 0, 0,
                             ui::SWP_FRAMECHANGED | ui::SWP_NOMOVE | ui::SWP_NOSIZE | ui::SWP_NOACTIVATE |
                                 ui::SWP_NOZORDER | ui::SWP_NOOWNERZORDER);
        }
        const ui::LPARAM styles = ui::LVS_EX_DOUBLEBUFFER | ui::LVS_EX_FULLROWSELECT;
        ui::HWND properties = item(r::property_list);
        ui::HWND formats = item(r::format_list);
        ui::SendMessage(properties, ui::LVM_SETEXTENDEDLISTVIEWSTYLE, 0, styles);
        ui::SendMessage(formats, ui::LVM_SETEXTENDEDLISTVIEWSTYLE, 0, styles);
        listview_insert_column(properties, 0, "Property", 80);
        listview_insert_column(properties, 1, "Value", 270);
        listview_insert_column(formats, 0, "Format", 350);
        for (ui::HWND list : {properties, formats})
            ui::SetWindowSubclass(list, &listKeys, 1, reinterpret_cast<ui::DWORD_PTR>(this));

        m_rows = KV::UPnP::describeDevice(*m_renderer->description);
        for (std::size_t i = 0; i < m_rows.size(); ++i) {
            const int row = listview_insert_item(properties, static_cast<int>(i), m_rows[i].first.c_str());
            listview_set_item_text(properties, row, 1, m_rows[i].second.c_str());
        }
        startQuery();
    }

    // Ctrl+C in either list copies what is selected there.
    static ui::LRESULT listKeys(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam,
                                ui::UINT_PTR, ui::DWORD_PTR data) {
        if (msg == ui::WM_KEYDOWN && wparam == 'C' && ctrlAlone()) {
            auto* self = reinterpret_cast<detailsDialog*>(data);
            if (hwnd == self->item(r::property_list)) {
                const auto rows = selectedRows(hwnd);
                if (!rows.empty()) self->copyProperty(rows[0]);
            } else {
                self->copySelectedFormats();
            }
            return 0;
        }
        if (msg == ui::WM_NCDESTROY) ui::RemoveWindowSubclass(hwnd, &listKeys, 1);
        return ui::DefSubclassProc(hwnd, msg, wparam, lparam);
    }

    void showRows(const std::vector<std::string>& lines) {
        ui::HWND formats = item(r::format_list);
        ui::SendMessage(formats, ui::LVM_DELETEALLITEMS, 0, 0);
        for (std::size_t i = 0; i < lines.size(); ++i)
            listview_insert_item(formats, static_cast<int>(i), lines[i].c_str());
    }

    void startQuery() {
        if (m_query) return;
        showRows({"Running..."});
        m_query = std::make_shared<queryCancel>();
        auto cancel = m_query;
        auto renderer = m_renderer;
        detailsDialog* self = this;
        try {
            runQuery(cancel, renderer, self);
        } catch (const std::exception& e) {
            // No thread could be started (the player is closing).
            showRows({"Could not get the list of supported formats:", e.what()});
        }
    }

    static void runQuery(const std::shared_ptr<queryCancel>& cancel,
                         const std::shared_ptr<const outputDeviceDesc>& renderer, detailsDialog* self) {
        tlyn::splitTask([cancel, renderer, self] {
            try {
                KV::abortScope scope(cancel->abort);
                const KV::UPnP::serviceInfo* service =
                    renderer->description->findService(connectionManagerType);
                if (!service) throw KV::invalid_input("Invalid input");
                KV::UPnP::serviceProxy proxy(*service);
                const std::string sink =
                    proxy.callAction("GetProtocolInfo").childTextOrEmpty(std::nullopt, "Sink");
                tlyn::postToMainThread([cancel, self, sink] {
                    if (!cancel->cancelled) self->showFormats(sink);
                });
            } catch (const KV::user_abort&) {
                // The dialog was closed.
            } catch (const std::exception& e) {
                const std::string message = e.what();
                tlyn::postToMainThread([cancel, self, message] {
                    if (!cancel->cancelled)
                        self->showRows({"Could not get the list of supported formats:", message});
                });
            }
        });
    }

    void showFormats(const std::string& sink) {
        m_formats.clear();
        for (std::size_t start = 0;;) {
            const std::size_t comma = sink.find(',', start);
            m_formats.push_back(
                sink.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
        showRows(m_formats);
        // As wide as the longest format, and never narrower than the list, so
        // that a row can be pointed at anywhere across it.
        ui::HWND list = item(r::format_list);
        ui::SendMessage(list, ui::LVM_SETCOLUMNWIDTH, 0, ui::LVSCW_AUTOSIZE);
        ui::RECT client{};
        ui::GetClientRect(list, &client);
        const auto width = static_cast<int>(ui::SendMessage(list, ui::LVM_GETCOLUMNWIDTH, 0, 0));
        if (width < client.right) ui::SendMessage(list, ui::LVM_SETCOLUMNWIDTH, 0, client.right);
    }

    std::string report() const {
        std::string out;
        for (const auto& [label, value] : m_rows)
            out += label + " : " + value + "\r\n";
        if (!m_formats.empty()) {
            out += std::string("\r\n") + formatsHeading + "\r\n";
            for (const std::string& format : m_formats)
                out += format + "\r\n";
        }
        return out;
    }

    void copyProperty(int row) {
        if (row < 0 || row >= static_cast<int>(m_rows.size())) return;
        const auto& [label, value] = m_rows[static_cast<std::size_t>(row)];
        copyText(m_window, label + " : " + value);
    }

    void copySelectedFormats() {
        std::string out;
        for (int row : selectedRows(item(r::format_list)))
            if (row < static_cast<int>(m_formats.size()))
                out += m_formats[static_cast<std::size_t>(row)] + "\r\n";
        if (!out.empty()) copyText(m_window, out);
    }

    ui::UINT runMenu(ui::HMENU menu, ui::POINT at, std::map<uint32_t, std::string> texts) {
        CMenuDescriptionMap descriptions(m_window);
        descriptions.descriptions = std::move(texts);
        return static_cast<ui::UINT>(popup_menu_clamped(menu, ui::TPM_RETURNCMD | ui::TPM_RIGHTBUTTON, at.x,
                                                        at.y, descriptions.window()));
    }

    void propertyMenu(ui::LPARAM lparam) {
        ui::HWND list = item(r::property_list);
        const ui::POINT at = listMenuPoint(list, lparam);
        const int row = rowAt(list, at);
        if (row < 0 || row >= static_cast<int>(m_rows.size())) return;
        const std::string value = m_rows[static_cast<std::size_t>(row)].second;
        ui::HMENU menu = ui::CreatePopupMenu();
        std::map<uint32_t, std::string> texts{{commandCopy, copyDescription}};
        if (isWebLink(value)) {
            ui::AppendMenu(menu, ui::MF_STRING, commandOpenURL, "Open URL");
            menu_item_set_default(menu, commandOpenURL);
            texts[commandOpenURL] = "Opens the URL in the default web browser.";
        }
        ui::AppendMenu(menu, ui::MF_STRING, commandCopy, "Copy\tCtrl+C");
        const ui::UINT command = runMenu(menu, at, std::move(texts));
        ui::DestroyMenu(menu);
        if (command == commandCopy) copyProperty(row);
        if (command == commandOpenURL) openWebAddress(m_window, value);
    }

    void formatMenu(ui::LPARAM lparam) {
        ui::HWND list = item(r::format_list);
        const ui::POINT at = listMenuPoint(list, lparam);
        const int row = rowAt(list, at);
        const int count = static_cast<int>(ui::SendMessage(list, ui::LVM_GETITEMCOUNT, 0, 0));
        if (row >= 0 && row < count &&
            (ui::SendMessage(list, ui::LVM_GETITEMSTATE, static_cast<ui::WPARAM>(row), ui::LVIS_SELECTED) &
             ui::LVIS_SELECTED) == 0) {
            for (int i = 0; i < count; ++i) {
                ui::LVITEM it;
                it.stateMask = ui::LVIS_SELECTED | ui::LVIS_FOCUSED;
                it.state = i == row ? (ui::LVIS_SELECTED | ui::LVIS_FOCUSED) : 0;
                ui::SendMessage(list, ui::LVM_SETITEMSTATE, static_cast<ui::WPARAM>(i),
                                reinterpret_cast<ui::LPARAM>(&it));
            }
            ui::SendMessage(list, ui::LVM_SETSELECTIONMARK, 0, row);
            ui::SendMessage(list, ui::LVM_ENSUREVISIBLE, static_cast<ui::WPARAM>(row), ui::FALSE);
        }
        if (selectedRows(list).empty()) return;
        ui::HMENU menu = ui::CreatePopupMenu();
        ui::AppendMenu(menu, ui::MF_STRING, commandCopy, "Copy\tCtrl+C");
        const ui::UINT command = runMenu(menu, at, {{commandCopy, copyDescription}});
        ui::DestroyMenu(menu);
        if (command == commandCopy) copySelectedFormats();
    }

    std::shared_ptr<const outputDeviceDesc> m_renderer;
    std::vector<std::pair<std::string, std::string>> m_rows;
    std::vector<std::string> m_formats;
    std::shared_ptr<queryCancel> m_query;
    CDialogAnchorResizer m_resizer;
    ui::HWND m_window = nullptr;
};

} // namespace

ui::HWND openDeviceDetails(ui::HWND owner, const outputDeviceDesc& renderer) {
    auto dialog = std::make_unique<detailsDialog>(renderer);
    ui::HWND window = dialog->create(owner);
    // The window owns the object from here and frees it with its last message.
    dialog.release();
    return window;
}

ui::HWND detailsOwner() {
    return ui::detail::to_hwnd(core_api::get_main_window());
}

bool isWebLink(const std::string& value) {
    std::string lead;
    for (std::size_t i = 0; i < value.size() && i < 8; ++i)
        lead += static_cast<char>(std::tolower(static_cast<unsigned char>(value[i])));
    return lead.rfind("http://", 0) == 0 || lead.rfind("https://", 0) == 0;
}

void openWebAddress(ui::HWND parent, const std::string& address) {
    service_ptr_t<web_address_opener> opener;
    if (std_api_try_get(opener)) opener->open(ui::detail::to_handle(parent), address.c_str());
}

void copyText(ui::HWND owner, const std::string& text) {
    clipboard_scope clipboard(owner);
    ui::EmptyClipboard();
    clipboard_set_text(text.c_str());
}

} // namespace tlyn::UPnP
