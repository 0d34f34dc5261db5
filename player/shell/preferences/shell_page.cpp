// Dialog 693, the instance that applies it, and the legacy records of the
// page's switches.
#include "player/shell/preferences/shell_page.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

#include "foundation/zcl/exceptions.h"
#include "platform/ui/controls/auto_complete.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/common/sys_link.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "player/core/ui/dropdown_history.h"
#include "player/playlists/incoming_item_filter.h"
#include "player/shell/registration/registration_runs.h"
#include "player/shell/registration/shell_features.h"
#include "player/shell/res/shell_page_dialogs.h"
#include "player/shell/res/strings.h"
#include "sdk/config/cfg_var.h"
#include "sdk/config/config_store.h"
#include "sdk/filesystem/stream_ops.h"
#include "sdk/playlist/playlist.h"
#include "sdk/service/core_api.h"
#include "sdk/threads/main_thread_calls.h"
#include "sdk/ui/popup_message.h"
#include "uilib/dark_mode.h"
#include "uilib/edit/CEditKeyHooks.h"
#include "uilib/win32_utils.h"

namespace tlyn_shell {

namespace {

namespace r = tlyn_shell::res;
namespace incoming = tamberlyne_playlists;
using namespace preferences_state;

// Each history shows at most 10 texts. The shared history keeps its limit of
// older entries besides the newest one, hence one less.
constexpr std::size_t history_limit = 10 - 1;

// The stored strings behind the three histories. history_of ties each one to its combo box, so
// another combo with a history needs both a string here and a case there.
config_string_value
    cfg_sort_pattern_history({0x93CBA495, 0xC700, 0x4291, {0x87, 0x5D, 0x5E, 0x68, 0x0A, 0x93, 0xD2, 0x6B}},
                             "");
config_string_value
    cfg_restrict_history({0x8D01C0A1, 0xB81C, 0x4FCA, {0xAA, 0x7F, 0xB8, 0x05, 0xE9, 0x5B, 0x9E, 0x7C}}, "");
config_string_value
    cfg_exclude_history({0x672E37C5, 0x10B0, 0x4F46, {0x9B, 0x5C, 0x71, 0x4B, 0x05, 0xC5, 0x08, 0x1E}}, "");

// The histories are created on the first call and shared by every instance of the page. Any id
// other than the sort pattern and restrict combos yields the exclude history, so pass only the
// three combo ids.
tlyn_core::dropdown_history& history_of(int combo) {
    static tlyn_core::dropdown_history sort(cfg_sort_pattern_history, history_limit);
    static tlyn_core::dropdown_history restrict(cfg_restrict_history, history_limit);
    static tlyn_core::dropdown_history exclude(cfg_exclude_history, history_limit);
    return combo == r::shell_sort_pattern ? sort : combo == r::shell_restrict ? restrict : exclude;
}

// The fallback stands in for a key that is not stored. Calls for one key must agree on it:
// bring-to-front uses true in init and in differs, and with false in one of them a profile without
// the key would open with the page already changed.
bool store_bool(const char* key, bool fallback) {
    return tlyn::configStore::get()->getConfigBool(key, fallback);
}
void store_bool_set(const char* key, bool value) {
    tlyn::configStore::get()->setConfigBool(key, value);
}

// One live page, whose controls hold the pending values. init loads them from the settings,
// command reports edits to the host, get_state compares controls with settings through differs,
// and apply writes them back. The two integration boxes are compared with m_audio_cd and
// m_folder_verbs instead, because their state is queried once in init and then tracked by
// apply_feature.
class CPreferencesShell : public preferences_page_instance {
public:
    explicit CPreferencesShell(service_ptr_t<preferences_page_callback> callback)
        : m_callback(std::move(callback)) {}
    // The window can already be gone when its parent was destroyed first, hence the IsWindow test.
    // Clearing DWLP_USER before DestroyWindow makes page_proc ignore the messages sent during
    // destruction, so none of them reaches this half-destroyed object.
    ~CPreferencesShell() {
        if (m_auto_complete) m_auto_complete->Release();
        if (m_window && ui::IsWindow(m_window)) {
            ui::SetWindowLongPtr(m_window, ui::DWLP_USER, 0);
            ui::DestroyWindow(m_window);
        }
    }

    void create(ui::HWND parent) {
        // WM_INITDIALOG arrives inside this call, so page_proc has set m_window and run init
        // before the handle is returned.
        m_window = ui::CreateDialogParam(r::shell_page_module(), r::shell_page_dialog, parent, &page_proc,
                                         reinterpret_cast<ui::LPARAM>(this));
        if (!m_window) throw std::runtime_error("The Shell Integration page could not be created");
    }

    uint32_t get_state() override {
        uint32_t state = preferences_state::dark_mode_supported | resettable;
        // Worked out afresh on each call, so typing a value and then restoring it clears the flag
        // without any record of edits.
        if (differs()) state |= changed;
        return state;
    }
    platform::window_handle get_wnd() override { return ui::detail::to_handle(m_window); }

    // The integrations and the enqueue switch come first, in one try block, since they touch the
    // system's registration and may fail. An exception there skips the rest of the block, shows a
    // message and still lets the plain settings below be saved. A skipped box keeps differing from
    // its noted state, so the page goes on reporting a change and the user can apply again.
    void apply() override {
        const bool portable = core_api::is_portable_mode();
        try {
            if (!portable) {
                apply_feature(r::shell_audio_cd, audio_cd_feature(), m_audio_cd);
                apply_feature(r::shell_folder_verbs, folder_verbs_feature(), m_folder_verbs);
            }
            if (checked(r::shell_enqueue_default) != store_bool(shell_enqueue_default_key, false)) {
                // Stored before registering, because the registration call is given no value and
                // has to find the new one in the store.
                store_bool_set(shell_enqueue_default_key, checked(r::shell_enqueue_default));
                // The registered default verb follows the switch.
                if (!portable) register_file_types_reporting(core_window_handle{});
            }
        } catch (const std::exception& e) {
            popup_message_show((std::string(r::shell_update_failed) + e.what()).c_str(), r::information_title,
                               popup_icon::information);
        }
        store_bool_set(shell_playlist_override_key, checked(r::shell_playlist_override));
        incoming::cfg_shell_playlist_name.set(text(r::shell_playlist_name).c_str());

        // Each text is read once, so the setting and the history receive the same string.
        const std::string restrict_text = text(r::shell_restrict);
        incoming::cfg_incoming_restrict.set(restrict_text.c_str());
        remember(r::shell_restrict, restrict_text);
        const std::string exclude_text = text(r::shell_exclude);
        incoming::cfg_incoming_exclude.set(exclude_text.c_str());
        remember(r::shell_exclude, exclude_text);
        const std::string pattern = text(r::shell_sort_pattern);
        incoming::set_incoming_sort_pattern(pattern);
        remember(r::shell_sort_pattern, pattern);

        store_bool_set(shell_bring_to_front_key, checked(r::shell_bring_to_front));
        cfg_register_types_on_startup.set(checked(r::shell_register_on_startup));
    }

    // Puts default values into the controls and stores nothing; the settings change when apply
    // runs.
    void reset() override {
        for (int id :
             {r::shell_audio_cd, r::shell_folder_verbs, r::shell_enqueue_default, r::shell_playlist_override})
            check(id, false);
        check(r::shell_bring_to_front, true);
        check(r::shell_register_on_startup, true);
        ui::SetDlgItemText(m_window, r::shell_restrict, "*");
        ui::SetDlgItemText(m_window, r::shell_exclude, "*.CUE");
        ui::SetDlgItemText(m_window, r::shell_sort_pattern, "%path_sort%");
        ui::SetDlgItemText(m_window, r::shell_playlist_name, r::shell_default_playlist_name);
        // Setting a check box by message sends no click notice, so command does not run for the
        // override box. The name field is therefore disabled here by hand, and the host is told
        // explicitly below.
        ui::EnableWindow(item(r::shell_playlist_name), ui::FALSE);
        m_callback->on_state_changed();
    }

private:
    static ui::INT_PTR page_proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
        if (msg == ui::WM_INITDIALOG) {
            auto* self = reinterpret_cast<CPreferencesShell*>(lparam);
            // The object's pointer is kept in the dialog's user slot, from which later messages
            // fetch it.
            ui::SetWindowLongPtr(hwnd, ui::DWLP_USER, lparam);
            self->m_window = hwnd;
            self->init();
            // FALSE tells the dialog manager not to set the focus, so creating the page does not
            // take it away from the tree or a button.
            return ui::FALSE;
        }
        auto* self = reinterpret_cast<CPreferencesShell*>(ui::GetWindowLongPtr(hwnd, ui::DWLP_USER));
        // Null for messages that come before WM_INITDIALOG, such as WM_SETFONT, and again once the
        // destructor has cleared the slot.
        if (!self) return ui::FALSE;
        switch (msg) {
        case ui::WM_COMMAND:
            return self->command(ui::LOWORD(wparam), ui::HIWORD(wparam));
        case ui::WM_NOTIFY: {
            const auto* header = reinterpret_cast<const ui::NMHDR*>(lparam);
            if (header->idFrom == static_cast<ui::UINT_PTR>(r::shell_manage_associations) &&
                (header->code == ui::NM_CLICK || header->code == ui::NM_RETURN)) {
                // The desktop has no dialog of its own for associations:
                // registering is all there is to do, and its failures are
                // on the console.
                register_file_types_reporting(core_window_handle{});
                return ui::TRUE;
            }
            return ui::FALSE;
        }
        case ui::WM_CONTEXTMENU: {
            // wparam is the window that was clicked. The three combos are tried in turn, and the
            // first whose history menu accepts the target ends the search.
            const auto target = reinterpret_cast<ui::HWND>(wparam);
            for (int id : {r::shell_restrict, r::shell_exclude, r::shell_sort_pattern})
                if (tlyn_core::dropdown_history_context_menu(history_of(id), self->item(id), target, lparam,
                                                             hwnd))
                    return ui::TRUE;
            return ui::FALSE;
        }
        default:
            break;
        }
        // This message number is obtained at run time, so it cannot be a case label in the switch
        // above.
        if (msg == dark_mode_message_id()) {
            dark_mode_dialog_follow(hwnd, wparam, lparam);
            return ui::TRUE;
        }
        return ui::FALSE;
    }

    // Runs inside CreateDialogParam. The order matters in two places: histories are filled before
    // the texts are set, and m_initialized is set last so that command ignores the notices caused
    // by the setup itself.
    void init() {
        // A portable installation does not register with the system, so the controls for that are
        // hidden or disabled. The enqueue box stays usable: apply stores its value but skips the
        // registration.
        if (core_api::is_portable_mode()) {
            ui::ShowWindow(item(r::shell_manage_associations), ui::SW_HIDE);
            ui::EnableWindow(item(r::shell_audio_cd), ui::FALSE);
            ui::EnableWindow(item(r::shell_folder_verbs), ui::FALSE);
            ui::ShowWindow(item(r::shell_portable_note), ui::SW_SHOW);
            ui::ShowWindow(item(r::shell_register_on_startup), ui::SW_HIDE);
        }
        // These are the actual states on the system, not stored wishes; apply_feature acts when a
        // box differs from them.
        m_audio_cd = shell_feature::is_active(audio_cd_feature());
        m_folder_verbs = shell_feature::is_active(folder_verbs_feature());
        check(r::shell_audio_cd, m_audio_cd);
        check(r::shell_folder_verbs, m_folder_verbs);
        check(r::shell_register_on_startup, cfg_register_types_on_startup.get());
        check(r::shell_enqueue_default, store_bool(shell_enqueue_default_key, false));

        // The edit field is the combo's child window. A combo without one gives null and is
        // skipped.
        for (int id : {r::shell_restrict, r::shell_exclude, r::shell_sort_pattern})
            if (ui::HWND edit = combo_edit(id)) CEditKeyHooks::attach(edit);
        // The current values are added before filling, so each list offers the value in use even
        // if it was set somewhere other than this page.
        history_of(r::shell_restrict).add(incoming::cfg_incoming_restrict.get());
        history_of(r::shell_exclude).add(incoming::cfg_incoming_exclude.get());
        history_of(r::shell_sort_pattern).add(incoming::get_incoming_sort_pattern());
        // fill empties each list first.
        for (int id : {r::shell_restrict, r::shell_exclude, r::shell_sort_pattern})
            history_of(id).fill(item(id));

        attach_playlist_names();

        check(r::shell_bring_to_front, store_bool(shell_bring_to_front_key, true));
        // Set after the lists were filled, so that the stored value is what the edit field finally
        // shows, whatever filling did to it.
        ui::SetDlgItemText(m_window, r::shell_restrict, incoming::cfg_incoming_restrict.get().c_str());
        ui::SetDlgItemText(m_window, r::shell_exclude, incoming::cfg_incoming_exclude.get().c_str());
        ui::SetDlgItemText(m_window, r::shell_sort_pattern, incoming::get_incoming_sort_pattern().c_str());
        ui::SetDlgItemText(m_window, r::shell_playlist_name, incoming::cfg_shell_playlist_name.get().c_str());
        const bool override_on = store_bool(shell_playlist_override_key, false);
        check(r::shell_playlist_override, override_on);
        ui::EnableWindow(item(r::shell_playlist_name), override_on ? ui::TRUE : ui::FALSE);
        m_initialized = true;
    }

    // The playlists' names offered while the user types the target's name;
    // a name with a line break cannot be typed in one line.
    void attach_playlist_names() {
        service_ptr_t<playlist_manager> manager;
        // Without a playlist manager the field works as plain text. The return comes before the
        // string list is created, so nothing has to be released.
        if (!std_api_try_get(manager)) return;
        ui::auto_complete_strings* names = ui::auto_complete_strings::create();
        zcl::stringLite name;
        for (std::size_t i = 0, n = manager->get_playlist_count(); i < n; ++i)
            if (manager->playlist_get_name(i, name) && !std::strpbrk(name.c_str(), "\r\n"))
                names->add(name.c_str());
        // 0 is S_OK. If Init fails, the object is kept without options and the destructor still
        // releases it.
        if (ui::create_auto_complete(&m_auto_complete) == 0 && m_auto_complete) {
            if (m_auto_complete->Init(item(r::shell_playlist_name), names, nullptr, nullptr) == 0)
                m_auto_complete->SetOptions(ui::ACO_AUTOSUGGEST | ui::ACO_AUTOAPPEND);
        }
        // Drops this function's own reference; a successful Init has taken its own, so the list
        // lives as long as the auto-complete object needs it.
        names->Release();
    }

    // Switches one integration when its box moved away from what was found.
    void apply_feature(int id, const shell_feature& feature, bool& noted) {
        const bool wanted = checked(id);
        if (wanted == noted) return;
        // May throw, in which case noted keeps the old state and the box still counts as changed.
        // With noted false and the box checked, success sets noted to true and a second apply does
        // nothing.
        shell_feature::apply(feature, wanted, shell_user_is_admin());
        noted = wanted;
    }

    // The text goes first in the combo's history; a text new to it is added
    // to the list too.
    void remember(int id, const std::string& value) {
        tlyn_core::dropdown_history& history = history_of(id);
        // Taken before add, because afterwards the value would be found among the entries and the
        // visible list would miss the new text.
        const auto entries = history.entries();
        const bool known = std::find(entries.begin(), entries.end(), value) != entries.end();
        history.add(value);
        if (!known && !value.empty())
            ui::SendMessage(item(id), ui::CB_ADDSTRING, 0, reinterpret_cast<ui::LPARAM>(value.c_str()));
    }

    bool differs() {
        // Without a window there are no controls to read, and their empty answers would look like
        // edits.
        if (!m_window) return false;
        return checked(r::shell_enqueue_default) != store_bool(shell_enqueue_default_key, false) ||
               checked(r::shell_bring_to_front) != store_bool(shell_bring_to_front_key, true) ||
               checked(r::shell_playlist_override) != store_bool(shell_playlist_override_key, false) ||
               checked(r::shell_audio_cd) != m_audio_cd || checked(r::shell_folder_verbs) != m_folder_verbs ||
               checked(r::shell_register_on_startup) != cfg_register_types_on_startup.get() ||
               text(r::shell_playlist_name) != incoming::cfg_shell_playlist_name.get() ||
               text(r::shell_restrict) != incoming::cfg_incoming_restrict.get() ||
               text(r::shell_exclude) != incoming::cfg_incoming_exclude.get() ||
               text(r::shell_sort_pattern) != incoming::get_incoming_sort_pattern();
    }

    // Returns TRUE for a handled notice. Enabling the name field happens here at once, while the
    // Apply button follows later through the host's posted update.
    ui::INT_PTR command(int id, int code) {
        if (!m_initialized) return ui::FALSE;
        switch (id) {
        case r::shell_playlist_override:
            // A check box's click notice, BN_CLICKED, has the code 0; focus and other button
            // notices are passed over.
            if (code != 0) return ui::FALSE;
            ui::EnableWindow(item(r::shell_playlist_name), checked(id) ? ui::TRUE : ui::FALSE);
            m_callback->on_state_changed();
            return ui::TRUE;
        case r::shell_bring_to_front:
        case r::shell_audio_cd:
        case r::shell_register_on_startup:
        case r::shell_folder_verbs:
        case r::shell_enqueue_default:
            if (code != 0) return ui::FALSE;
            m_callback->on_state_changed();
            return ui::TRUE;
        case r::shell_playlist_name:
            if (code != ui::EN_CHANGE) return ui::FALSE;
            m_callback->on_state_changed();
            return ui::TRUE;
        case r::shell_restrict:
        case r::shell_exclude:
        case r::shell_sort_pattern:
            // CBN_SELCHANGE arrives before the edit field shows the picked text. That is harmless
            // for Apply, as the host reads the state again when its posted update arrives.
            if (code != ui::CBN_EDITCHANGE && code != ui::CBN_SELCHANGE) return ui::FALSE;
            m_callback->on_state_changed();
            return ui::TRUE;
        default:
            return ui::FALSE;
        }
    }

    ui::HWND item(int id) const { return ui::GetDlgItem(m_window, id); }
    ui::HWND combo_edit(int id) const { return ui::GetWindow(item(id), ui::GW_CHILD); }
    std::string text(int id) const {
        std::string out;
        const int length = ui::GetWindowTextLength(item(id));
        if (length <= 0) return out;
        // One more than the length, for the terminator that GetDlgItemText writes. "*.CUE" has
        // length 5, so 6 are reserved, 5 are reported as copied, and the string is cut back to 5.
        // A failed read gives an empty string.
        out.resize(static_cast<std::size_t>(length) + 1);
        const int got = ui::GetDlgItemText(m_window, id, out.data(), length + 1);
        out.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        return out;
    }
    // Anything but BST_CHECKED is false, including the 0 returned when the control does not exist.
    bool checked(int id) const {
        return ui::SendDlgItemMessage(m_window, id, ui::BM_GETCHECK, 0, 0) ==
               static_cast<ui::LRESULT>(ui::BST_CHECKED);
    }
    void check(int id, bool on) {
        ui::SendDlgItemMessage(m_window, id, ui::BM_SETCHECK, on ? ui::BST_CHECKED : ui::BST_UNCHECKED, 0);
    }

    service_ptr_t<preferences_page_callback> m_callback;
    // Set by page_proc during creation and destroyed by the destructor, unless the parent's
    // destruction came first.
    ui::HWND m_window = nullptr;
    // Owned reference, null when auto-complete could not be created.
    ui::IAutoComplete2* m_auto_complete = nullptr;
    // The integrations' states as found when the page opened (or last
    // applied).
    bool m_audio_cd = false;
    bool m_folder_verbs = false;
    // Setting the controls up sends notices that are not the user's.
    bool m_initialized = false;
};

// Old profiles kept each switch as a number of up to eight bytes.
class legacy_shell_switch final : public cfg_var_legacy::cfg_var {
public:
    legacy_shell_switch(const GUID& guid, const char* key) : cfg_var(guid), m_key(key) {}
    // Runs when an old record is read and passes its value on to the configuration store under
    // m_key, where the page looks for it.
    void set_data_raw(tamberlyne_io::stream_reader* stream, std::size_t size,
                      tamberlyne_io::abort_callback& abort) override {
        unsigned char bytes[8] = {};
        const std::size_t got = stream->read(bytes, std::min<std::size_t>(size, sizeof bytes), abort);
        // Any nonzero byte means on, so width and byte order do not matter: 01 00 00 00 and a
        // single 01 both give true. Only the bytes really read are tested, so an empty record
        // gives false.
        const bool on = std::any_of(bytes, bytes + got, [](unsigned char b) { return b != 0; });
        store_bool_set(m_key, on);
    }

private:
    // Kept as a pointer, not copied, so the key must outlive this object; the instances below are
    // static and need keys that last as long.
    const char* m_key;
};

// Each object pairs the GUID of an old record with the key the same switch has now. A wrong
// pairing would load one switch's old value into another.
legacy_shell_switch g_legacy_bring_to_front(legacy_bring_to_front_guid, shell_bring_to_front_key);
legacy_shell_switch g_legacy_playlist_override(legacy_playlist_override_guid, shell_playlist_override_key);
legacy_shell_switch g_legacy_enqueue_default(legacy_enqueue_default_guid, shell_enqueue_default_key);

} // namespace

const char* shell_page_service::get_name() {
    return r::shell_page_name;
}

service_ptr_t<preferences_page_instance>
shell_page_service::instantiate(platform::window_handle parent,
                                service_ptr_t<preferences_page_callback> callback) {
    // Held by the smart pointer before create runs, so the page is freed if create throws. The
    // caller then gets the exception and no instance.
    service_ptr_t<CPreferencesShell> page = new service_impl_t<CPreferencesShell>(std::move(callback));
    page->create(ui::detail::to_hwnd(parent));
    return page;
}

namespace {
// Registers the page service for the whole process; this is how preferences_tree::collect comes to
// find it.
service_factory_single_t<shell_page_service, preferences_page> g_shell_page;
} // namespace

} // namespace tlyn_shell
