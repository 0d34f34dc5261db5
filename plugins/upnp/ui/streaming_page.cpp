// The streaming page: the quirk file as text, the protocol log switch, and
// the renderers found on the network, kept in step with the renderer list;
// its rows lead to the device menu and the details dialog.
#include "plugins/upnp/ui/device_details.h"
#include "plugins/upnp/ui/device_menu.h"
#include "plugins/upnp/ui/page_base.h"
#include "plugins/upnp/ui/preferences_pages.h"
#include "plugins/upnp/ui/quirk_text.h"
#include "plugins/upnp/ui/upnp_dialogs.h"

#include "platform/shared/bugcheck.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/views/list_view.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "plugins/upnp/output/device_config_file.h"
#include "plugins/upnp/output/output_devices.h"
#include "plugins/upnp/output/upnp_settings.h"
#include "sdk/config/config_store.h"
#include "uilib/edit/CEditKeyHooks.h"
#include "uilib/win32_utils.h"

#include <algorithm>
#include <atomic>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tlyn::UPnP {

// Shows the quirk file and the logging switch for editing and mirrors the discovered renderers in
// a list. The page object is built first and then given its dialog; init fills the controls, and
// message routes edits, double clicks and context menus. Edits and reset touch the controls and
// the changed mark, while apply does the storing. The list control and m_rows run in parallel, row
// i of one describing entry i of the other, and synchronize is where both change together.
platform::window_handle upnpPageService::create(platform::window_handle) {
    uBugCheck("The UPnP preferences pages are made only through instantiate");
}

namespace {

namespace r = tlyn::UPnP::res;
using namespace preferences_state;

class streamingPage : public upnpPage, public deviceListListener {
public:
    explicit streamingPage(service_ptr_t<preferences_page_callback> callback)
        : upnpPage(std::move(callback)) {
        // Registration comes before the dialog exists, so a notification can arrive while there is
        // no window; onDeviceListChanged checks m_window for that.
        addDeviceListListener(this);
    }
    ~streamingPage() { removeDeviceListListener(this); }

    uint32_t get_state() override {
        return m_changed ? (changed | needs_restart_playback | resettable | dark_mode_supported)
                         : (resettable | dark_mode_supported);
    }

    void apply() override {
        // The quirk file is rewritten even when only the switch changed; a
        // failure leaves the setting and the changed flag as they were.
        writeQuirkFile(deviceConfigPath(), ui::get_window_text(item(r::quirk_edit)));
        configStore::get()->setConfigBool(keyConsoleLogging, checked(r::logging_check));
        // Cleared last, so that the next edit counts as a first change again and the callback
        // hears of it.
        m_changed = false;
    }

    void reset() override {
        ui::SetWindowText(item(r::quirk_edit), defaultDeviceConfigText().c_str());
        check(r::logging_check, false);
        // The mark is set by hand because filling controls from code is not relied on to raise the
        // notifications that command watches.
        markChanged();
    }

    void onDeviceListChanged() override {
        if (m_window) synchronize();
    }

private:
    bool message(ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) override {
        switch (msg) {
        case ui::WM_COMMAND:
            command(ui::LOWORD(wparam), ui::HIWORD(wparam));
            return true;
        case ui::WM_NOTIFY: {
            const auto* header = reinterpret_cast<const ui::NMHDR*>(lparam);
            if (header->idFrom == static_cast<ui::UINT_PTR>(r::renderer_list) &&
                header->code == ui::NM_DBLCLK)
                openDetails();
            return false;
        }
        case ui::WM_CONTEXTMENU:
            // For this message wparam is the window clicked, not a control id. m_rows goes along
            // so that the menu can find the device behind a list row.
            if (reinterpret_cast<ui::HWND>(wparam) != item(r::renderer_list)) return false;
            showDeviceMenu(m_window, item(r::renderer_list), m_rows, lparam);
            return true;
        default:
            return false;
        }
    }

    void init() override {
        ui::SetWindowText(item(r::quirk_edit), readQuirkText(deviceConfigPath()).c_str());
        if (CEditKeyHooks* hooks = CEditKeyHooks::attach(item(r::quirk_edit))) hooks->enterToDialog = false;
        check(r::logging_check, loggingEnabled());
        ui::HWND list = item(r::renderer_list);
        ui::SendMessage(list, ui::LVM_SETEXTENDEDLISTVIEWSTYLE, 0,
                        ui::LVS_EX_DOUBLEBUFFER | ui::LVS_EX_FULLROWSELECT);
        // The column numbers here must match those written by writeColumns.
        listview_insert_column(list, 0, "Name", 110);
        listview_insert_column(list, 1, "Manufacturer", 75);
        listview_insert_column(list, 2, "Model", 75);
        listview_insert_column(list, 3, "IP", 60);
        synchronize();
    }

    void command(int id, ui::WORD code) {
        if ((id == r::quirk_edit && code == ui::EN_CHANGE) ||
            (id == r::logging_check && code == ui::BN_CLICKED))
            markChanged();
    }

    void openDetails() {
        // Starting from -1 searches from the first row and gives the first selected one, or -1 if
        // none is. A double click below the rows therefore ends at the range check.
        const int row = static_cast<int>(ui::SendMessage(item(r::renderer_list), ui::LVM_GETNEXTITEM,
                                                         static_cast<ui::WPARAM>(-1), ui::LVNI_SELECTED));
        if (row < 0 || row >= static_cast<int>(m_rows.size())) return;
        openDeviceDetails(detailsOwner(), m_rows[static_cast<std::size_t>(row)]);
    }

    void writeColumns(int row, const outputDeviceDesc& desc) {
        ui::HWND list = item(r::renderer_list);
        const KV::UPnP::deviceInfo& d = *desc.description;
        listview_set_item_text(list, row, 0, d.getField("friendlyName").c_str());
        listview_set_item_text(list, row, 1, d.getField("manufacturer").c_str());
        listview_set_item_text(list, row, 2, d.getField("modelName").c_str());
        listview_set_item_text(list, row, 3, d.host().c_str());
    }

    // Keeps each row where it is while its renderer stays; departed ones go,
    // new ones come at the end in name order.
    void synchronize() {
        ui::HWND list = item(r::renderer_list);
        const KV::UPnP::deviceMap snapshot = collectRenderers();
        std::set<std::string> seen;
        // Walking from the end lets a row be erased without shifting those still to be visited.
        // The control's row and the m_rows entry go at the same index, which keeps the two in
        // step.
        for (std::size_t i = m_rows.size(); i-- > 0;) {
            const auto found = snapshot.find(m_rows[i].key);
            if (found == snapshot.end()) {
                ui::SendMessage(list, ui::LVM_DELETEITEM, i, 0);
                m_rows.erase(m_rows.begin() + static_cast<std::ptrdiff_t>(i));
                continue;
            }
            seen.insert(found->first);
            // The description URL is the sign of a change: while it stays the same the row keeps
            // its old description and text, and a new one rewrites the row in place.
            if (found->second->descriptionURL == m_rows[i].description->descriptionURL) continue;
            outputDeviceDesc replaced;
            if (!rowFor(found->first, found->second, replaced)) continue;
            m_rows[i] = std::move(replaced);
            writeColumns(static_cast<int>(i), m_rows[i]);
        }
        std::vector<outputDeviceDesc> added;
        for (const auto& [key, description] : snapshot) {
            outputDeviceDesc row;
            if (!seen.count(key) && rowFor(key, description, row)) added.push_back(std::move(row));
        }
        // Only the newcomers are sorted; equal names keep the snapshot's order.
        std::stable_sort(added.begin(), added.end(),
                         [](const outputDeviceDesc& a, const outputDeviceDesc& b) {
                             return compareRendererNames(a.description->getField("friendlyName"),
                                                         b.description->getField("friendlyName")) < 0;
                         });
        for (outputDeviceDesc& row : added) {
            const int index = listview_insert_item(list, static_cast<int>(m_rows.size()), "");
            // If the control refuses the row, m_rows must not grow either, or later indexes would
            // point at the wrong device. The renderer is still unknown then, so the next call
            // tries it again.
            if (index < 0) continue;
            m_rows.push_back(std::move(row));
            writeColumns(index, m_rows.back());
        }
    }

    static bool rowFor(const std::string& key, const std::shared_ptr<const KV::UPnP::deviceInfo>& description,
                       outputDeviceDesc& out) {
        // The null check must come first, as the description is dereferenced to classify it. On
        // false, out may be partly filled and callers drop it.
        if (!description || !classifyRenderer(*description, out)) return false;
        out.description = description;
        out.key = key;
        return true;
    }

    // Entries hold a non-null description, since rowFor accepts no other; writeColumns and
    // synchronize dereference it unchecked.
    std::vector<outputDeviceDesc> m_rows;
};

} // namespace

service_ptr_t<preferences_page_instance>
streamingPageService::instantiate(platform::window_handle parent,
                                  service_ptr_t<preferences_page_callback> callback) {
    service_ptr_t<streamingPage> page = new service_impl_t<streamingPage>(std::move(callback));
    // The window comes after construction, so that the virtual init and message reach a finished
    // streamingPage.
    page->create(ui::detail::to_hwnd(parent), res::streaming_page_dialog);
    return page;
}

} // namespace tlyn::UPnP
