// Dialog 705, its owner-data list and the instance that applies it.
#include "player/shell/preferences/devices_page.h"

#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "foundation/zcl/guid.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/menus/menu.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "player/playback/output/output_manager_impl.h"
#include "player/shell/res/playback_page_dialogs.h"
#include "sdk/config/config_store.h"
#include "sdk/playback/dsp_config_manager.h"
#include "sdk/playback/output.h"
#include "uilib/cell_types.h"
#include "uilib/dark_mode.h"
#include "uilib/dialog/popup_helpers.h"
#include "uilib/list/CListControlOwnerData.h"
#include "uilib/list/IListControlOwnerDataHost.h"

namespace tlyn_shell {

namespace {

namespace r = tlyn_shell::res;
using namespace preferences_state;

// Loads one entry per output device, lets the list edit those copies, and writes them to the
// configuration store only in apply(). The list asks the page for its texts and choices through
// the host interface, and user edits end in mark(), which reports a new page state to the
// callback. The window procedure finds its instance through DWLP_USER, set in WM_INITDIALOG and
// cleared by the destructor. These values are also the sub-item indices the list passes back, so
// they must follow the order in which init() adds the columns.
enum column : size_t { column_device = 0, column_dsp = 1, column_bits = 2 };

struct bit_depth_choice {
    int bits;
    bool dither;
};
// The drop-down offers these in this order. listSetEditText() finds the chosen row again by its
// text from bits_text(), so no two rows may read alike.
constexpr bit_depth_choice bit_depth_choices[] = {{16, false}, {16, true}, {24, false}, {32, false}};

// The page's working copy of one device's settings. The depth and dither fields count only when
// bits_supported is set; otherwise the list shows the automatic text and apply() leaves the stored
// depth keys alone.
struct device_entry {
    GUID output{};
    GUID device{};
    std::string name;
    bool visible = true;
    std::string dsp; // empty: none
    int bits = 0;
    bool dither = false;
    bool bits_supported = false;
};

std::string bits_text(int bits, bool dither) {
    std::string text = std::to_string(bits);
    if (dither) text += std::string(" ") + r::devices_dither;
    return text;
}

// load() and apply() both build their keys here, so a setting is read from where it was written;
// the suffixes must match between the two.
std::string key_of(const device_entry& e, const char* suffix) {
    return output_device_key(e.output, e.device, suffix);
}

// The output's preferred depth for the device; 16 when it cannot say.
int default_bits(const std::map<GUID, output_entry::ptr, zcl::guid_less>& outputs, const device_entry& e) {
    // An output missing from the map has no service to ask, so the fixed fallback is returned
    // instead of dereferencing the end iterator.
    auto it = outputs.find(e.output);
    if (it == outputs.end()) return 16;
    return static_cast<int>(output_entry_default_bit_depth(*it->second, e.device));
}

// Gives the columns their cell kinds and keeps the check boxes' state in the page's entries. Edits
// of the two drop-down columns do not pass through here but through the host's listSetEditText().
class devices_list : public CListControlOwnerData {
public:
    devices_list(IListControlOwnerDataHost* host, std::vector<device_entry>& entries,
                 std::function<void()> changed)
        : CListControlOwnerData(host), m_entries(entries), m_changed(std::move(changed)) {}

    const cell_type* GetCellType(size_t item, size_t column) const override {
        if (column == column_device) return &cellCheckBox;
        if (column == column_dsp || column == column_bits) return &cellDropDown;
        return CListControlOwnerData::GetCellType(item, column);
    }
    bool AllowInteractiveCells() const override { return true; }
    bool GetCellCheckState(size_t item, size_t) const override {
        return item < m_entries.size() && m_entries[item].visible;
    }
    void SetCellCheckState(size_t item, size_t column, bool value) override {
        if (item >= m_entries.size()) return;
        // The entry is set before the base class is called because GetCellCheckState() reads the
        // entry: a query made during that call already gets the new value.
        m_entries[item].visible = value;
        CListControlOwnerData::SetCellCheckState(item, column, value);
        m_changed();
    }

private:
    std::vector<device_entry>& m_entries;
    std::function<void()> m_changed;
};

class CPreferencesDevices : public preferences_page_instance, private IListControlOwnerDataHost {
public:
    // load() runs in the body, after the list has been built on a still empty vector. That works
    // because the list holds a reference to the vector, and the entries are complete before
    // create() makes a window.
    explicit CPreferencesDevices(service_ptr_t<preferences_page_callback> callback)
        : m_callback(std::move(callback)), m_list(this, m_entries, [this] { mark(false); }) {
        load();
    }
    ~CPreferencesDevices() {
        // The window may already be gone, for instance when its parent was destroyed first, so the
        // handle is checked before use.
        if (m_window && ui::IsWindow(m_window)) {
            // Cleared before the window is destroyed: DestroyWindow sends messages to page_proc,
            // which then finds no instance and does not call into an object being torn down.
            ui::SetWindowLongPtr(m_window, ui::DWLP_USER, 0);
            ui::DestroyWindow(m_window);
        }
    }

    void create(ui::HWND parent) {
        // The instance travels as the creation parameter. page_proc stores m_window during
        // WM_INITDIALOG, before this call returns, because init() needs it; the assignment here
        // gives the same handle, or null on failure.
        m_window = ui::CreateDialogParam(r::playback_pages_module(), r::devices_page_dialog, parent,
                                         &page_proc, reinterpret_cast<ui::LPARAM>(this));
        if (!m_window) throw std::runtime_error("The Devices page could not be created");
    }

    uint32_t get_state() override {
        return preferences_state::dark_mode_supported | resettable | (m_changed ? changed : 0);
    }
    platform::window_handle get_wnd() override { return ui::detail::to_handle(m_window); }

    void apply() override {
        // The output in use is fetched first, so that the loop can recognise its entry. Only that
        // device's preset takes effect at once; for the others it is just stored.
        output_core_config current{};
        output_manager_v2::get()->getCoreConfig(&current, sizeof current);
        auto store = tlyn::configStore::get();
        for (const device_entry& e : m_entries) {
            store->setConfigBool(key_of(e, "visible").c_str(), e.visible);
            if (e.dsp.empty())
                store->deleteConfigString(key_of(e, "dsp").c_str());
            else
                store->setConfigString(key_of(e, "dsp").c_str(), e.dsp.c_str());
            if (e.bits_supported) {
                store->setConfigInt(key_of(e, "bits").c_str(), e.bits);
                store->setConfigBool(key_of(e, "dither").c_str(), e.dither);
            }
            // An entry without a preset leaves the active DSP preset as it is.
            if (e.output == current.output && e.device == current.device && !e.dsp.empty())
                activate_preset(e.dsp);
        }
        // Announced once after the loop, so that a listener which reads the settings in response
        // finds every device written and not only some.
        store->announceChange(output_visibility_key);
        m_changed = m_bits_changed = false;
    }

    // Changes only the page's copies; the store keeps its values until apply() runs.
    void reset() override {
        for (device_entry& e : m_entries) {
            e.visible = true;
            e.dsp.clear();
            if (e.bits_supported) e.bits = default_bits(m_outputs, e);
        }
        // Reset can be called on an instance whose window does not exist, and then there is no
        // list to refresh.
        if (m_window) m_list.ReloadData();
        m_changed = m_bits_changed = true;
        m_callback->on_state_changed();
    }

    // The dialog procedure is compared first because DWLP_USER of a foreign window may hold
    // anything, and casting it would give a wild pointer. The result is also null for a page whose
    // slot is not set.
    static CListControlOwnerData* list_of(ui::HWND hwnd) {
        if (!hwnd ||
            ui::GetWindowLongPtr(hwnd, ui::DWLP_DLGPROC) != reinterpret_cast<ui::LONG_PTR>(&page_proc))
            return nullptr;
        auto* self = reinterpret_cast<CPreferencesDevices*>(ui::GetWindowLongPtr(hwnd, ui::DWLP_USER));
        return self ? &self->m_list : nullptr;
    }

private:
    // ---- Loading ----

    void load() {
        // Only spares reallocations; a longer list of devices still fits.
        m_entries.reserve(100);
        struct lister : output_device_list_callback {
            explicit lister(std::vector<device_entry>& out) : m_out(out) {}
            void on_device(const char* name, const GUID& output, const GUID& device) override {
                device_entry e;
                e.output = output;
                e.device = device;
                e.name = name;
                m_out.push_back(std::move(e));
            }
            std::vector<device_entry>& m_out;
        } list(m_entries);
        auto manager = output_manager_v2::get();
        // Hidden devices are listed too: they are what the page unhides.
        if (auto* impl = dynamic_cast<output_manager_impl*>(manager.get_ptr()))
            impl->listDevicesEx(list, true);
        else
            manager->listDevices(list);

        // The services are kept for the page's lifetime, since a reset asks them again for their
        // preferred depth.
        service_enum_t<output_entry> outputs;
        for (output_entry::ptr entry; outputs.next(entry);)
            m_outputs.emplace(entry->get_guid(), entry);

        auto store = tlyn::configStore::get();
        for (device_entry& e : m_entries) {
            // A device with no stored visibility counts as visible.
            e.visible = store->getConfigBool(key_of(e, "visible").c_str(), true);
            e.dsp = store->getConfigStringText(key_of(e, "dsp").c_str());
            auto it = m_outputs.find(e.output);
            if (it != m_outputs.end()) {
                // The newer interface answers per device. Otherwise bit 0 of the output's config
                // flags decides for all its devices: null_output_entry returns 80, and 80 & 1 is
                // 0, so its device shows the automatic text. An entry whose output was not found
                // keeps false.
                if (service_ptr_t<output_entry_v4> v4; it->second->service_query_t(v4))
                    e.bits_supported =
                        v4->query_device_property(e.device, output_device_property_bit_depth_supported, 0, 0,
                                                  0) != 0;
                else
                    e.bits_supported = (it->second->get_config_flags() & 1) != 0;
            }
            if (e.bits_supported) {
                e.bits = static_cast<int>(store->getConfigInt(key_of(e, "bits").c_str(), 0));
                // Zero stands for no stored depth, as it is also the fallback of the read above.
                if (e.bits == 0) e.bits = default_bits(m_outputs, e);
                e.dither = store->getConfigBool(key_of(e, "dither").c_str(), false);
            }
        }
    }

    // Without the newer DSP manager interface the result is empty, and the drop-down then offers
    // just the not-set choice.
    std::vector<std::string> preset_names() {
        std::vector<std::string> names;
        service_ptr_t<dsp_config_manager_v2> dsp;
        if (service_ptr_t<dsp_config_manager> any; std_api_try_get(any) && any->service_query_t(dsp)) {
            for (std::size_t i = 0, n = dsp->get_preset_count(); i < n; ++i) {
                zcl::stringLite name;
                dsp->get_preset_name(i, name);
                names.emplace_back(name.c_str());
            }
        }
        return names;
    }

    // Presets are stored by name but selected by index, hence the search. A name that no longer
    // exists changes nothing, and of two presets with the same name the first is taken.
    void activate_preset(const std::string& name) {
        service_ptr_t<dsp_config_manager_v2> dsp;
        if (service_ptr_t<dsp_config_manager> any; !std_api_try_get(any) || !any->service_query_t(dsp))
            return;
        for (std::size_t i = 0, n = dsp->get_preset_count(); i < n; ++i) {
            zcl::stringLite preset;
            dsp->get_preset_name(i, preset);
            if (name == preset.c_str()) {
                dsp->select_preset(i);
                return;
            }
        }
    }

    // ---- Dialog ----

    static ui::INT_PTR page_proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
        // Handled before the lookup below because this message is what fills the slot. The window
        // handle must be stored before init(), which creates the list inside it. Returning FALSE
        // tells the dialog manager not to set the default focus.
        if (msg == ui::WM_INITDIALOG) {
            auto* self = reinterpret_cast<CPreferencesDevices*>(lparam);
            ui::SetWindowLongPtr(hwnd, ui::DWLP_USER, lparam);
            self->m_window = hwnd;
            self->init();
            return ui::FALSE;
        }
        auto* self = reinterpret_cast<CPreferencesDevices*>(ui::GetWindowLongPtr(hwnd, ui::DWLP_USER));
        // Dialogs receive messages such as WM_SETFONT before WM_INITDIALOG, and others during
        // destruction after the slot was cleared; neither has an instance to go to.
        if (!self) return ui::FALSE;
        if (msg == ui::WM_CONTEXTMENU && reinterpret_cast<ui::HWND>(wparam) == self->m_list.m_hWnd) {
            self->context_menu(ui::GET_X_LPARAM(lparam), ui::GET_Y_LPARAM(lparam));
            return ui::TRUE;
        }
        if (msg == dark_mode_message_id()) {
            dark_mode_dialog_follow(hwnd, wparam, lparam, self->m_list.m_hWnd);
            return ui::TRUE;
        }
        return ui::FALSE;
    }

    void init() {
        if (!m_list.CreateInDialog(m_window, r::devices_list))
            throw std::runtime_error("The list of devices could not be created");
        m_list.list_header_create(0);
        ui::RECT client;
        ui::GetClientRect(m_list.m_hWnd, &client);
        // The 70 and 40 taken off are the widths of the two columns below, which leaves 199 here.
        // Changing either of them means changing this sum as well.
        m_list.AddColumnDLU(r::devices_column_device, 333 - 4 - 8 - 70 - 40 - 12);
        m_list.AddColumnDLU(r::devices_column_dsp, 70);
        m_list.AddColumnDLU(r::devices_column_bits, 40);
        m_list.ReloadData();
    }

    void context_menu(int x, int y) {
        size_t item = CListControlOwnerData::npos;
        // Windows reports a context menu opened from the keyboard with both coordinates at -1. The
        // menu then opens at the lower left of the focused row, or at the list's top left corner
        // when no usable row has focus.
        if (x == -1 && y == -1) {
            item = m_list.GetFocusItem();
            if (item != CListControlOwnerData::npos && item < m_entries.size()) {
                const ui::RECT rect = m_list.GetItemRect(item);
                ui::POINT at{rect.left, rect.bottom};
                // The row's rectangle is in client coordinates, while the menu wants screen
                // coordinates.
                ui::ClientToScreen(m_list.m_hWnd, &at);
                x = at.x;
                y = at.y;
            } else {
                item = CListControlOwnerData::npos;
                ui::RECT rect;
                ui::GetWindowRect(m_list.m_hWnd, &rect);
                x = rect.left;
                y = rect.top;
            }
        } else {
            ui::POINT client{x, y};
            ui::ScreenToClient(m_list.m_hWnd, &client);
            size_t hit;
            // A click beside the rows leaves item at npos, which greys the commands below.
            if (m_list.ItemFromPoint(client, hit) && hit < m_entries.size()) item = hit;
        }
        const ui::UINT grey = item == CListControlOwnerData::npos ? ui::MF_GRAYED : 0;
        ui::HMENU menu = ui::CreatePopupMenu();
        ui::AppendMenu(menu, ui::MF_STRING | grey, r::devices_command_edit_bits, r::devices_edit_bits);
        ui::AppendMenu(menu, ui::MF_STRING | grey, r::devices_command_edit_dsp, r::devices_edit_dsp);
        // TPM_RETURNCMD hands the choice back as the result instead of posting a command, so the
        // menu can be destroyed before the cell editor opens.
        const int chosen = popup_menu_clamped(menu, ui::TPM_RETURNCMD, x, y, m_window);
        ui::DestroyMenu(menu);
        if (item == CListControlOwnerData::npos) return;
        if (chosen == r::devices_command_edit_bits) m_list.tableEdit_start(item, column_bits);
        if (chosen == r::devices_command_edit_dsp) m_list.tableEdit_start(item, column_dsp);
    }

    void mark(bool bits) {
        // The callback is told only when a flag turns from false to true. A first preset edit
        // notifies, a second stays silent, and a first depth edit after them notifies once more
        // because m_bits_changed still flips.
        const bool news = !m_changed || (bits && !m_bits_changed);
        m_changed = true;
        if (bits) m_bits_changed = true;
        if (news) m_callback->on_state_changed();
    }

    // ---- IListControlOwnerDataHost ----

    size_t listGetItemCount(ctx_t) override { return m_entries.size(); }
    // An index past the entries gives an empty text instead of reading outside the vector; the
    // other host methods that take an item check it the same way.
    std::string listGetSubItemText(ctx_t, size_t item, size_t sub) override {
        if (item >= m_entries.size()) return {};
        const device_entry& e = m_entries[item];
        switch (sub) {
        case column_device:
            return e.name;
        case column_dsp:
            return e.dsp.empty() ? r::devices_not_set : e.dsp;
        case column_bits:
            return e.bits_supported ? bits_text(e.bits, e.dither) : r::devices_automatic;
        default:
            return {};
        }
    }
    bool listIsColumnEditable(ctx_t, size_t sub) override { return sub == column_dsp || sub == column_bits; }
    std::vector<std::string> listGetEditChoices(ctx_t, size_t item, size_t sub) override {
        std::vector<std::string> choices;
        if (item >= m_entries.size()) return choices;
        if (sub == column_dsp) {
            // listSetEditText() turns exactly this text back into an empty name, so a preset
            // called the same cannot be chosen.
            choices.push_back(r::devices_not_set);
            for (auto& name : preset_names())
                choices.push_back(std::move(name));
        } else if (sub == column_bits) {
            // The cell still opens, but with a single choice, and listSetEditText() ignores what
            // is picked there.
            if (!m_entries[item].bits_supported) return {r::devices_automatic};
            for (const auto& c : bit_depth_choices)
                choices.push_back(bits_text(c.bits, c.dither));
        }
        return choices;
    }
    void listSetEditText(ctx_t, size_t item, size_t sub, const char* text) override {
        if (item >= m_entries.size()) return;
        device_entry& e = m_entries[item];
        if (sub == column_dsp) {
            const std::string name =
                std::string(text) == r::devices_not_set ? std::string() : std::string(text);
            // Picking the value already set returns before mark(), so the page does not count as
            // changed.
            if (name == e.dsp) return;
            e.dsp = name;
            m_list.ReloadData();
            mark(false);
        } else if (sub == column_bits && e.bits_supported) {
            for (const auto& c : bit_depth_choices) {
                // Compares with the same text the drop-down was filled from, so picking the row
                // for 24 bits finds {24, false} and sets both depth and dither from it.
                if (bits_text(c.bits, c.dither) != text) continue;
                if (c.bits == e.bits && c.dither == e.dither) return;
                e.bits = c.bits;
                e.dither = c.dither;
                m_list.ReloadData();
                mark(true);
                return;
            }
            // A text that is none of the choices changes nothing.
        }
    }

    service_ptr_t<preferences_page_callback> m_callback;
    std::vector<device_entry> m_entries;
    std::map<GUID, output_entry::ptr, zcl::guid_less> m_outputs;
    // Must stay below m_entries: it is built with a reference to that vector, and members are
    // destroyed in reverse order, so the list goes first.
    devices_list m_list;
    ui::HWND m_window = nullptr;
    bool m_changed = false;
    bool m_bits_changed = false; // set with m_changed by bit-depth edits and Reset
};

} // namespace

CListControlOwnerData* devices_page_list(ui::HWND page) {
    return CPreferencesDevices::list_of(page);
}

const char* devices_page_service::get_name() {
    return r::devices_page_name;
}

service_ptr_t<preferences_page_instance>
devices_page_service::instantiate(platform::window_handle parent,
                                  service_ptr_t<preferences_page_callback> callback) {
    // The service pointer owns the page before create() runs, so if that throws, the page is
    // released and its destructor removes any window stored in it.
    service_ptr_t<CPreferencesDevices> page = new service_impl_t<CPreferencesDevices>(std::move(callback));
    page->create(ui::detail::to_hwnd(parent));
    return page;
}

namespace {
service_factory_single_t<devices_page_service, preferences_page> g_devices_page;
} // namespace

} // namespace tlyn_shell
