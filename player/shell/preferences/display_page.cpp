// Dialogs 129 and 254 and the instance that applies them.
#include "player/shell/preferences/display_page.h"

#include <array>
#include <memory>
#include <string>

#include "foundation/zcl/format.h"
#include "platform/ui/controls/accelerator.h"
#include "platform/ui/controls/auto_complete.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/common/tab_control.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "uilib/dark_mode.h"
#include "uilib/separator.h"
#include "player/shell/preferences/album_art_config.h"
#include "player/shell/preferences/preferences_dialog.h"
#include "player/shell/res/dialogs.h"
#include "player/shell/res/strings.h"
#include "player/shell/ui/prefer_now_playing.h"
#include "player/shell/ui/ui_module_start.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/threads/message_loop.h"
#include "sdk/ui/file_dialog.h"
#include "sdk/ui/user_interface.h"
#include "uilib/edit/CEditKeyHooks.h"
#include "uilib/edit/CEditWithButtons.h"
#include "uilib/win32_utils.h"

namespace tlyn_shell {

namespace {

using namespace preferences_state;
namespace r = tlyn_shell::res;

// Collects edits in the dialog controls and in one working record per album-art type, and writes
// them to the configuration in apply. instantiate makes a display_page, and create opens the outer
// dialog, whose WM_INITDIALOG runs init; init then creates the inner dialog and lays it over the
// tab area. Both dialog procedures find the object through DWLP_USER. Typing in the inner dialog
// goes to the record of the tab in m_tab, and two flags, one for the page's own controls and one
// for album art, feed get_state. One index selects the type, its record and its tab, so the three
// must keep the same order.
constexpr std::size_t type_count = 4;

// The text of the two album-art edits for one type. It keeps unapplied text while another tab is
// shown, because all types share the same two edit controls.
struct working_record {
    std::string patterns;
    std::string stub;
};

class display_page : public preferences_page_instance, private message_filter {
public:
    display_page(service_ptr_t<preferences_page_callback> callback) : m_callback(std::move(callback)) {
        for (std::size_t i = 0; i < type_count; ++i) {
            m_records[i].patterns = get_album_art_pattern(album_art_types()[i]);
            m_records[i].stub = get_album_art_stub(album_art_types()[i]);
        }
    }
    // The order matters: the flag silences a file dialog still open, the filter leaves the message
    // loop before the object goes, and the caption font is deleted after the window whose controls
    // use it.
    ~display_page() {
        *m_cancelled = true;
        if (m_filter_registered)
            if (service_ptr_t<message_loop_registry> loop; std_api_try_get(loop))
                loop->remove_message_filter(this);
        if (m_window && ui::IsWindow(m_window)) {
            // With the pointer cleared, page_proc ignores the messages that DestroyWindow sends to
            // the outer dialog, so none of them reaches the page during its destruction.
            ui::SetWindowLongPtr(m_window, ui::DWLP_USER, 0);
            ui::DestroyWindow(m_window);
        }
        if (m_caption_font) ui::DeleteObject(m_caption_font);
    }

    void create(ui::HWND parent) {
        uilib::register_separator_class();
        m_window = ui::CreateDialogParam(r::module(), r::display_page_dialog, parent, &page_proc,
                                         reinterpret_cast<ui::LPARAM>(this));
        if (!m_window) throw std::runtime_error("The Display page could not be created");
    }

    // ---- preferences_page_instance ----

    uint32_t get_state() override {
        uint32_t state = resettable | preferences_state::dark_mode_supported;
        // The needs_restart bit below compares the selected module with the running one, not with
        // the stored one. With A running and B selected, the state has both changed and
        // needs_restart; after apply, changed goes and needs_restart stays. With no item selected,
        // the bit is not set.
        if (m_page_changed || m_art_changed) state |= changed;
        GUID running{};
        if (auto module = current_user_interface(); module.is_valid()) running = module->get_guid();
        GUID chosen;
        if (selected_module(chosen) && chosen != running) state |= needs_restart;
        return state;
    }
    platform::window_handle get_wnd() override { return ui::detail::to_handle(m_window); }

    void apply() override {
        GUID chosen;
        // With no item selected, as when the stored module is not in the list, the stored choice
        // is left as it is.
        if (selected_module(chosen)) cfg_ui_module_set(chosen);
        cfg_prefer_now_playing.set(checked(r::display_prefer_playing));
        m_page_changed = false;
        // One flag covers all four types, so an edit to a single type writes every record back.
        // The flag is tested so that applying a change to the module alone does not rewrite the
        // album-art settings.
        if (m_art_changed) {
            for (std::size_t i = 0; i < type_count; ++i) {
                set_album_art_pattern(album_art_types()[i], m_records[i].patterns);
                set_album_art_stub(album_art_types()[i], m_records[i].stub);
            }
            m_art_changed = false;
        }
    }

    // Puts the defaults into the controls and records and marks both halves changed; the
    // configuration itself is not written until apply.
    void reset() override {
        check(r::display_prefer_selection, true);
        check(r::display_prefer_playing, false);
        // Notifies directly, since mark_page_changed stays silent when the page is already
        // changed, and a different module can still alter needs_restart.
        if (select_module(standard_user_interface_guid)) {
            m_page_changed = true;
            m_callback->on_state_changed();
        }
        mark_page_changed();
        for (std::size_t i = 0; i < type_count; ++i) {
            m_records[i].patterns = album_art_types()[i].default_patterns;
            m_records[i].stub.clear();
        }
        mark_art_changed();
        // Must follow the loop that refills the records, because it copies the current record into
        // the edits.
        show_current_type();
    }

private:
    // ---- Dialog 129 ----

    static ui::INT_PTR page_proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
        if (msg == ui::WM_INITDIALOG) {
            auto* self = reinterpret_cast<display_page*>(lparam);
            // Stored before init runs, and m_window is set here too, because CreateDialogParam has
            // not returned yet and init already needs the handle.
            ui::SetWindowLongPtr(hwnd, ui::DWLP_USER, lparam);
            self->m_window = hwnd;
            self->init();
            return ui::FALSE;
        }
        auto* self = reinterpret_cast<display_page*>(ui::GetWindowLongPtr(hwnd, ui::DWLP_USER));
        // Messages such as WM_SETFONT arrive before WM_INITDIALOG, when no object is attached yet.
        if (!self) return ui::FALSE;
        if (msg == ui::WM_COMMAND) return self->command(ui::LOWORD(wparam), ui::HIWORD(wparam));
        if (msg == dark_mode_message_id()) {
            if (dark_mode_settings_from_message(wparam, lparam)) self->follow_dark_mode(wparam, lparam);
            // A dialog procedure's return value only says that the message was handled; the result
            // the sender sees has to be put in DWLP_MSGRESULT.
            ui::SetWindowLongPtr(hwnd, ui::DWLP_MSGRESULT, 1);
            return ui::TRUE;
        }
        if (msg == ui::WM_NOTIFY) {
            const auto* header = reinterpret_cast<const ui::NMHDR*>(lparam);
            if (header->idFrom == static_cast<ui::UINT_PTR>(r::display_album_art_tabs) &&
                header->code == ui::TCN_SELCHANGE) {
                // Nothing has to be saved for the tab being left: art_edited has already copied
                // its text into the record at each change.
                self->m_tab = static_cast<int>(
                    ui::SendDlgItemMessage(hwnd, r::display_album_art_tabs, ui::TCM_GETCURSEL, 0, 0));
                self->show_current_type();
                return ui::TRUE;
            }
        }
        if (msg == ui::WM_DESTROY) *self->m_cancelled = true;
        return ui::FALSE;
    }

    void init() {
        // The section captions in bold, 1.3 times the dialog's font.
        auto font = reinterpret_cast<ui::HFONT>(ui::SendMessage(m_window, ui::WM_GETFONT, 0, 0));
        if (font) m_caption_font = font_scale_bold(font, 1.3);
        // WM_SETFONT does not hand the font over to the control, so the page keeps it in
        // m_caption_font and deletes it itself.
        for (int id : {r::display_ui_caption, r::display_viewers_caption, r::display_album_art_caption})
            if (m_caption_font)
                ui::SendDlgItemMessage(m_window, id, ui::WM_SETFONT,
                                       reinterpret_cast<ui::WPARAM>(m_caption_font), ui::TRUE);
        m_accelerators = ui::LoadAccelerators(r::module(), r::display_page_accelerators);
        if (service_ptr_t<message_loop_registry> loop; std_api_try_get(loop)) {
            loop->add_message_filter_all(this);
            // Remembered so that the destructor removes the filter only if it was really added.
            m_filter_registered = true;
        }

        const GUID stored = cfg_ui_module_get();
        ui::HWND combo = ui::GetDlgItem(m_window, r::display_ui_module);
        service_enum_t<user_interface> modules;
        service_ptr_t<user_interface> module;
        while (modules.next(module)) {
            // The combo items keep raw pointers to these GUIDs. Each GUID has its own allocation,
            // so its address stays valid when the vector grows; a plain vector of GUIDs would move
            // them.
            m_module_guids.push_back(std::make_unique<GUID>(module->get_guid()));
            const auto index =
                ui::SendMessage(combo, ui::CB_ADDSTRING, 0, reinterpret_cast<ui::LPARAM>(module->get_name()));
            // The index comes from CB_ADDSTRING rather than from a counter, so the data lands on
            // the right item even if the combo sorts its strings.
            ui::SendMessage(combo, ui::CB_SETITEMDATA, static_cast<ui::WPARAM>(index),
                            reinterpret_cast<ui::LPARAM>(m_module_guids.back().get()));
        }
        select_module(stored);

        ui::HWND tabs = ui::GetDlgItem(m_window, r::display_album_art_tabs);
        for (std::size_t i = 0; i < type_count; ++i) {
            ui::TCITEM item;
            item.mask = ui::TCIF_TEXT;
            item.pszText = const_cast<char*>(album_art_types()[i].name);
            ui::SendMessage(tabs, ui::TCM_INSERTITEM, i, reinterpret_cast<ui::LPARAM>(&item));
        }
        // Created after the tabs but before select_tab, because show_current_type does nothing
        // while m_art is null.
        m_art = ui::CreateDialogParam(r::module(), r::album_art_dialog, m_window, &art_proc,
                                      reinterpret_cast<ui::LPARAM>(this));
        ui::RECT area;
        ui::GetWindowRect(tabs, &area);
        ui::POINT at{area.left, area.top};
        ui::ScreenToClient(m_window, &at);
        // Only the corner is converted to client coordinates; the size is carried over. A tab
        // control at screen (300, 400), 200 by 100, in a page whose client area starts at (250,
        // 350), gives {50, 50, 250, 150}. TCM_ADJUSTRECT then shrinks this to the area below the
        // tabs.
        area = {at.x, at.y, at.x + (area.right - area.left), at.y + (area.bottom - area.top)};
        ui::SendMessage(tabs, ui::TCM_ADJUSTRECT, ui::FALSE, reinterpret_cast<ui::LPARAM>(&area));
        // Above the tab control, which would take its clicks otherwise: just
        // after the caption before it.
        ui::SetWindowPos(m_art, ui::GetDlgItem(m_window, r::display_album_art_caption), area.left, area.top,
                         area.right - area.left, area.bottom - area.top, ui::SWP_NOACTIVATE);
        select_tab(0);
        ui::ShowWindow(m_art, ui::SW_SHOW);

        const bool playing = cfg_prefer_now_playing.get();
        // Two radio buttons show one stored flag, so they are set to opposite values; apply reads
        // back just the "playing" one.
        check(r::display_prefer_playing, playing);
        check(r::display_prefer_selection, !playing);
    }

    // The page takes the look the dialog tells it (the dark-mode message):
    // its own theme, its controls', and the edit with buttons, which passes
    // the message on to its buttons.
    void follow_dark_mode(ui::WPARAM wparam, ui::LPARAM lparam) {
        // Dereferenced without a test: page_proc calls this only after the same lookup returned
        // settings.
        const bool dark = dark_mode_settings_from_message(wparam, lparam)->dark;
        dark_mode_set_theme(m_window, dark, nullptr);
        for (int id : {r::display_ui_module, r::display_prefer_selection, r::display_prefer_playing,
                       r::display_album_art_tabs})
            dark_mode_set_theme(ui::GetDlgItem(m_window, id), dark, "Explorer");
        if (!m_art) return;
        dark_mode_set_theme(m_art, dark, nullptr);
        dark_mode_set_theme(ui::GetDlgItem(m_art, r::album_art_patterns), dark, "Explorer");
        ui::SendDlgItemMessage(m_art, r::album_art_stub, dark_mode_message_id(), wparam, lparam);
    }

    ui::INT_PTR command(int id, int code) {
        if (id == r::display_ui_module && code == ui::CBN_SELCHANGE) {
            // Unlike mark_page_changed, this notifies on every selection. Going from B back to the
            // running A leaves the page changed but clears needs_restart, and the callback has to
            // hear of it.
            m_page_changed = true;
            m_callback->on_state_changed();
            return ui::TRUE;
        }
        if ((id == r::display_prefer_selection || id == r::display_prefer_playing) &&
            code == ui::BN_CLICKED) {
            mark_page_changed();
            return ui::TRUE;
        }
        // The notification code is 0 from a menu and 1 from an accelerator; higher codes are
        // control notifications and are not tab commands.
        if ((id == r::command_next_tab || id == r::command_previous_tab) && code <= 1) {
            // Stepping back is adding 3 modulo 4, which avoids a negative remainder: from tab 0,
            // (0 + 3) % 4 = 3, the last tab; from tab 2, 5 % 4 = 1.
            const int step = id == r::command_next_tab ? 1 : 3;
            select_tab(m_tab < 0 ? 0 : (m_tab + step) % static_cast<int>(type_count));
            return ui::TRUE;
        }
        return ui::FALSE;
    }

    // The accelerators while the keyboard focus is inside the page.
    bool filter_message(platform::message* msg) override {
        if (!m_accelerators || !m_window) return false;
        ui::HWND focus = ui::GetFocus();
        // Climbs from the focused control to the page, so focus within the inner dialog counts as
        // well. Reaching null means the focus is elsewhere, and the keys are left alone.
        while (focus && focus != m_window)
            focus = ui::GetParent(focus);
        if (!focus) return false;
        ui::MSG m = ui::to_msg(*msg);
        // A translated key comes back as WM_COMMAND to the outer dialog and is handled in command.
        return ui::TranslateAccelerator(m_window, m_accelerators, &m) != 0;
    }

    // ---- Dialog 254 ----

    static ui::INT_PTR art_proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
        if (msg == ui::WM_INITDIALOG) {
            auto* self = reinterpret_cast<display_page*>(lparam);
            ui::SetWindowLongPtr(hwnd, ui::DWLP_USER, lparam);
            self->m_art = hwnd;
            self->init_art();
            return ui::FALSE;
        }
        auto* self = reinterpret_cast<display_page*>(ui::GetWindowLongPtr(hwnd, ui::DWLP_USER));
        if (!self) return ui::FALSE;
        if (msg == ui::WM_COMMAND && ui::HIWORD(wparam) == ui::EN_CHANGE) {
            self->art_edited(ui::LOWORD(wparam));
            return ui::TRUE;
        }
        if (msg == ui::WM_DESTROY) {
            *self->m_cancelled = true;
            ui::SetWindowLongPtr(hwnd, ui::DWLP_USER, 0);
        }
        return ui::FALSE;
    }

    void init_art() {
        ui::EnableThemeDialogTexture(m_art, ui::ETDT_ENABLETAB);
        CEditKeyHooks::attach(ui::GetDlgItem(m_art, r::album_art_patterns));
        ui::HWND stub = ui::GetDlgItem(m_art, r::album_art_stub);
        if (auto* edit = CEditWithButtons::attach(stub)) {
            edit->AddClearButton();
            edit->AppendButton(
                "more", [this] { choose_picture(); }, {}, "\xE2\x80\xA6");
        }
        ui::SHAutoComplete(stub, ui::SHACF_FILESYS_ONLY);
    }

    void art_edited(int id) {
        // SetDlgItemText raises EN_CHANGE before it returns, so without m_showing the page's own
        // filling would be taken for typing. Filling the first edit after a tab switch would then
        // count as a user edit.
        if (m_tab < 0 || m_showing) return;
        auto& record = m_records[static_cast<std::size_t>(m_tab)];
        std::string& field = id == r::album_art_patterns ? record.patterns : record.stub;
        // The line above falls back to stub for any other id, so this test has to come before
        // field is read or written.
        if (id != r::album_art_patterns && id != r::album_art_stub) return;
        const std::string text = ui::get_dlg_item_text(m_art, id);
        if (text == field) return;
        field = text;
        mark_art_changed();
    }

    void choose_picture() {
        if (m_tab < 0) return;
        const auto type = static_cast<std::size_t>(m_tab);
        tlyn::fileDialogProvider::ptr provider;
        if (!std_api_try_get(provider)) return;
        tlyn::fileDialogSetup::ptr setup;
        service_ptr raw = provider->setupOpen();
        if (raw.is_empty() || !raw->service_query_t(setup)) return;
        setup->setTitle(r::album_art_choose_title);
        setup->setFileTypes(r::album_art_file_types);
        // The dialog starts from the default picture currently in the record, applied or not.
        setup->setFileName(m_records[type].stub.c_str());
        setup->setParent(ui::detail::to_handle(m_art));
        // The dialog outlives the page when the Preferences dialog closes
        // first: the flag, set when dialog 254 goes, drops its answer then.
        std::shared_ptr<bool> cancelled = m_cancelled;
        setup->run(tlyn::fileDialogNotify::create([this, cancelled, type](const tlyn::array::ptr& result) {
            // The flag is tested first because this may no longer exist when the answer comes. The
            // lambda holds its own reference to the flag, and the short-circuit keeps everything
            // else untouched. Anything but exactly one chosen item is dropped.
            if (*cancelled || result.is_empty() || result->get_count() != 1) return;
            service_ptr item;
            result->get_item(item, 0);
            tlyn::string::ptr path = tlyn::fileDialogPathOf(item);
            if (path.is_empty()) return;
            const char* text = path->c_str();
            if (!tamberlyne_io::filesystem::strip_file_scheme(text)) return;
            picture_chosen(type, text);
        }));
    }

public:
    // type is the tab that was current when the file dialog opened. If another tab is selected by
    // now, only the record changes, and the edit shows the path when its tab is selected again.
    void picture_chosen(std::size_t type, const std::string& path) {
        m_records[type].stub = path;
        if (static_cast<int>(type) == m_tab) {
            m_showing = true;
            ui::SetDlgItemText(m_art, r::album_art_stub, path.c_str());
            m_showing = false;
        }
        mark_art_changed();
    }

private:
    // ---- Helpers ----

    void select_tab(int index) {
        // m_tab is set here because TCM_SETCURSEL does not send TCN_SELCHANGE; for the same reason
        // the edits are refilled explicitly.
        m_tab = index;
        ui::SendDlgItemMessage(m_window, r::display_album_art_tabs, ui::TCM_SETCURSEL,
                               static_cast<ui::WPARAM>(index), 0);
        show_current_type();
    }

    void show_current_type() {
        if (m_tab < 0 || !m_art) return;
        const auto& record = m_records[static_cast<std::size_t>(m_tab)];
        m_showing = true;
        ui::SetDlgItemText(m_art, r::album_art_patterns, record.patterns.c_str());
        ui::SetDlgItemText(m_art, r::album_art_stub, record.stub.c_str());
        m_showing = false;
    }

    // Notifies just on the first change after opening or apply; later calls change nothing in the
    // state that get_state reports.
    void mark_page_changed() {
        if (m_page_changed) return;
        m_page_changed = true;
        m_callback->on_state_changed();
    }
    void mark_art_changed() {
        if (m_art_changed) return;
        m_art_changed = true;
        m_callback->on_state_changed();
    }

    // Returns false, leaving out untouched, when the combo has no selection (CB_GETCURSEL gives
    // -1) or the item has no GUID.
    bool selected_module(GUID& out) const {
        const auto index = ui::SendDlgItemMessage(m_window, r::display_ui_module, ui::CB_GETCURSEL, 0, 0);
        if (index < 0) return false;
        auto* guid = reinterpret_cast<const GUID*>(ui::SendDlgItemMessage(
            m_window, r::display_ui_module, ui::CB_GETITEMDATA, static_cast<ui::WPARAM>(index), 0));
        if (!guid) return false;
        out = *guid;
        return true;
    }

    // Selects the item of module; true when the selection changed.
    bool select_module(const GUID& module) {
        ui::HWND combo = ui::GetDlgItem(m_window, r::display_ui_module);
        const auto before = ui::SendMessage(combo, ui::CB_GETCURSEL, 0, 0);
        const auto count = ui::SendMessage(combo, ui::CB_GETCOUNT, 0, 0);
        for (ui::LRESULT i = 0; i < count; ++i) {
            auto* guid = reinterpret_cast<const GUID*>(
                ui::SendMessage(combo, ui::CB_GETITEMDATA, static_cast<ui::WPARAM>(i), 0));
            if (guid && *guid == module) {
                ui::SendMessage(combo, ui::CB_SETCURSEL, static_cast<ui::WPARAM>(i), 0);
                // CB_SETCURSEL sends no CBN_SELCHANGE, so the caller learns from this result
                // whether it must report a change. Selecting the item already selected gives
                // false, as does a module that is not listed.
                return i != before;
            }
        }
        return false;
    }

    bool checked(int id) const {
        return ui::SendDlgItemMessage(m_window, id, ui::BM_GETCHECK, 0, 0) ==
               static_cast<ui::LRESULT>(ui::BST_CHECKED);
    }
    void check(int id, bool on) {
        ui::SendDlgItemMessage(m_window, id, ui::BM_SETCHECK, on ? ui::BST_CHECKED : ui::BST_UNCHECKED, 0);
    }

    service_ptr_t<preferences_page_callback> m_callback;
    std::array<working_record, type_count> m_records;
    ui::HWND m_window = nullptr;
    ui::HWND m_art = nullptr;
    ui::HFONT m_caption_font = nullptr;
    ui::HACCEL m_accelerators = nullptr;
    bool m_filter_registered = false;
    // -1 until init selects the first tab; the code that indexes m_records with it tests for a
    // negative value first.
    int m_tab = -1;
    bool m_page_changed = false;
    bool m_art_changed = false;
    // Set while the page itself fills the album-art edits.
    bool m_showing = false;
    std::vector<std::unique_ptr<GUID>> m_module_guids;
    // Shared with the file dialog's callback, which may run after the page is gone and must still
    // be able to read it.
    std::shared_ptr<bool> m_cancelled = std::make_shared<bool>(false);
};

} // namespace

platform::window_handle display_preferences_page_service::create(platform::window_handle) {
    // Pages of this kind are always instantiated.
    return {};
}

const char* display_preferences_page_service::get_name() {
    return r::display_page_name;
}

GUID display_preferences_page_service::get_guid() {
    return display_preferences_page;
}

bool display_preferences_page_service::get_help_url(zcl::string_base&) {
    return false;
}

service_ptr_t<preferences_page_instance>
display_preferences_page_service::instantiate(platform::window_handle parent,
                                              service_ptr_t<preferences_page_callback> callback) {
    // The service pointer owns the page before create runs, so if create throws, the page is
    // released and its destructor cleans up.
    service_ptr_t<display_page> page = new service_impl_t<display_page>(std::move(callback));
    page->create(ui::detail::to_hwnd(parent));
    return page;
}

namespace {
service_factory_single_t<display_preferences_page_service, preferences_page> g_display_page;
} // namespace

} // namespace tlyn_shell
