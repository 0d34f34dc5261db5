// Dialog 102, the instance that applies it, and the legacy records of the
// page's settings.
#include "player/shell/preferences/playback_page.h"

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "foundation/zcl/exceptions.h"
#include "foundation/zcl/format.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/timer.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "player/playback/control/playback_control_impl.h"
#include "player/playback/engine/playback_settings.h"
#include "player/playback/engine/total_time_played.h"
#include "player/shell/res/playback_page_dialogs.h"
#include "player/shell/ui/playback_power.h"
#include "sdk/config/cfg_var.h"
#include "sdk/config/config_object.h"
#include "sdk/config/config_store.h"
#include "sdk/config/legacy_number.h"
#include "sdk/filesystem/stream_ops.h"
#include "sdk/playback/playback_control.h"
#include "sdk/playback/replaygain_settings_manager.h"
#include "uilib/dark_mode.h"
#include "uilib/separator.h"
#include "uilib/win32_utils.h"

namespace tlyn_shell {

namespace {

namespace r = tlyn_shell::res;
using namespace preferences_state;

// The total is read and drawn again ten times a second, so its seconds move on soon after the
// count does.
constexpr unsigned timer_period_ms = 100;
constexpr const char* total_key = "core.totalTimePlayed";

// Compares the four values exactly, with no tolerance for the preamps. get_state relies on it to
// decide whether Apply has ReplayGain work to do, so a setting left out here could be edited in
// the panel without the page counting as changed.
bool same_settings(const replaygain_mode_settings& a, const replaygain_mode_settings& b) {
    return a.source_mode == b.source_mode && a.processing_mode == b.processing_mode &&
           a.preamp_with_rg == b.preamp_with_rg && a.preamp_without_rg == b.preamp_without_rg;
}

// The fraction is cut off, not rounded: a total of 3725.9 is formatted as 3725 seconds. The finite
// check keeps infinity out of the integer cast, which has no defined result for it.
std::string total_text() {
    const double total = tlyn::total_time_played();
    // A stored total that is negative or not a number shows as nothing played.
    const uint64_t seconds = total > 0 && std::isfinite(total) ? static_cast<uint64_t>(total) : 0;
    return zcl::format_time_span(seconds).c_str();
}

// One open page. create builds the window, and init fills the controls from the settings during
// WM_INITDIALOG. From then on the controls hold the edits: get_state compares them, apply writes
// them out, and reset changes only the controls. The host hears of an edit through m_callback and
// is expected to ask get_state again.
class CPreferencesPlayback : public preferences_page_instance {
public:
    explicit CPreferencesPlayback(service_ptr_t<preferences_page_callback> callback)
        : m_callback(std::move(callback)) {}
    // The host may destroy the page's window before this object or after it, so the handle is
    // tested first. The stored pointer is cleared before DestroyWindow so that messages sent
    // during destruction find no object and page_proc ignores them. The fonts go last because the
    // controls use them as long as the window exists.
    ~CPreferencesPlayback() {
        if (m_window && ui::IsWindow(m_window)) {
            ui::SetWindowLongPtr(m_window, ui::DWLP_USER, 0);
            ui::DestroyWindow(m_window);
        }
        if (m_header_font) ui::DeleteObject(m_header_font);
        if (m_total_font) ui::DeleteObject(m_total_font);
    }

    // The separator class has to be registered before the dialog is created, as the template's
    // controls are made from their class names at that moment. WM_INITDIALOG arrives inside
    // CreateDialogParam, so init has already run when the call returns.
    void create(ui::HWND parent) {
        uilib::register_separator_class();
        m_window = ui::CreateDialogParam(r::playback_pages_module(), r::playback_page_dialog, parent,
                                         &page_proc, reinterpret_cast<ui::LPARAM>(this));
        if (!m_window) throw std::runtime_error("The Playback page could not be created");
    }

    // Two switches are compared with their live configuration values, the other four with the
    // copies taken by init or the last apply. A switch flipped and flipped back therefore reports
    // no change.
    uint32_t get_state() override {
        uint32_t state = preferences_state::dark_mode_supported | resettable;
        if (checked(r::playback_resume) != (cfg_resume_playback.get() != 0) ||
            checked(r::playback_reset_stop_after_current) !=
                (tlyn::cfg_reset_stop_after_current().get() != 0) ||
            checked(r::playback_stop_after_current) != m_stop_after_current ||
            checked(r::playback_cursor_follows) != m_cursor_follows ||
            checked(r::playback_follows_cursor) != m_follows_cursor ||
            checked(r::playback_keep_display_up) != m_keep_display_up)
            state |= changed;
        // Without a panel there is nothing to compare, and ReplayGain never marks the page
        // changed. A difference here also asks for a playback restart, which the plain switches
        // above do not.
        if (m_panel) {
            auto manager = replaygain_settings_manager::get();
            replaygain_mode_settings shown, stored;
            manager->read_panel(ui::detail::to_handle(m_panel), shown);
            manager->get_settings(stored);
            if (!same_settings(shown, stored)) state |= changed | needs_restart_playback;
        }
        return state;
    }
    platform::window_handle get_wnd() override { return ui::detail::to_handle(m_window); }

    // Writes every value whether it changed or not, and renews the four copies so that the next
    // get_state finds them equal to the controls.
    void apply() override {
        // Held until the function returns, so the store treats the writes below as one
        // transaction. It must stay a named local: a temporary would end the scope on this line.
        service_ptr scope = tlyn::configStore::get()->acquireTransactionScope();
        cfg_resume_playback.set(checked(r::playback_resume) ? 1 : 0);
        tlyn::cfg_reset_stop_after_current().set(checked(r::playback_reset_stop_after_current) ? 1 : 0);
        m_stop_after_current = checked(r::playback_stop_after_current);
        playback_control::get()->set_stop_after_current(m_stop_after_current);
        m_cursor_follows = checked(r::playback_cursor_follows);
        m_follows_cursor = checked(r::playback_follows_cursor);
        config_object::g_set_data_bool(cursor_follows_playback_guid, m_cursor_follows);
        config_object::g_set_data_bool(playback_follows_cursor_guid, m_follows_cursor);
        m_keep_display_up = checked(r::playback_keep_display_up);
        tlyn::configStore::get()->setConfigBool(keep_display_up_key, m_keep_display_up);
        if (m_panel) {
            auto manager = replaygain_settings_manager::get();
            replaygain_mode_settings shown;
            manager->read_panel(ui::detail::to_handle(m_panel), shown);
            manager->set_settings(shown);
        }
    }

    // Puts the defaults into the controls only; nothing is stored until apply. One switch defaults
    // to on and five to off. The total time played is not touched, as it has its own button.
    void reset() override {
        for (int id : {r::playback_resume, r::playback_stop_after_current, r::playback_cursor_follows,
                       r::playback_follows_cursor, r::playback_keep_display_up})
            check(id, false);
        check(r::playback_reset_stop_after_current, true);
        if (m_panel) {
            auto manager = replaygain_settings_manager::get();
            replaygain_mode_settings defaults;
            manager->get_defaults(defaults);
            manager->write_panel(ui::detail::to_handle(m_panel), defaults);
        }
        // Setting a check by message sends no click notification, so the host has to be told here
        // that the state may differ.
        m_callback->on_state_changed();
    }

private:
    static ui::INT_PTR page_proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
        // The object arrives as the creation parameter and is kept in the window for later
        // messages. m_window is set here because init needs it before CreateDialogParam has
        // returned it.
        if (msg == ui::WM_INITDIALOG) {
            auto* self = reinterpret_cast<CPreferencesPlayback*>(lparam);
            ui::SetWindowLongPtr(hwnd, ui::DWLP_USER, lparam);
            self->m_window = hwnd;
            self->init();
            // FALSE leaves the keyboard focus where it is; TRUE would let the dialog manager move
            // it to the page's first control.
            return ui::FALSE;
        }
        auto* self = reinterpret_cast<CPreferencesPlayback*>(ui::GetWindowLongPtr(hwnd, ui::DWLP_USER));
        // Messages sent before WM_INITDIALOG, or after the destructor has cleared the pointer,
        // have no object to go to.
        if (!self) return ui::FALSE;
        switch (msg) {
        case ui::WM_COMMAND:
            return self->command(ui::LOWORD(wparam), ui::HIWORD(wparam));
        case ui::WM_TIMER:
            if (wparam == playback_page_timer) self->show_total();
            return ui::TRUE;
        case ui::WM_THEMECHANGED:
            if (self->m_panel) ui::PostMessage(self->m_panel, ui::WM_THEMECHANGED, wparam, lparam);
            return ui::FALSE;
        case ui::WM_DESTROY:
            ui::KillTimer(hwnd, playback_page_timer);
            return ui::FALSE;
        default:
            break;
        }
        // This message's id comes from a function call, so it cannot be a case label in the switch
        // above. The panel is passed along so that it takes the same look as the page.
        if (msg == dark_mode_message_id()) {
            dark_mode_dialog_follow(hwnd, wparam, lparam, self->m_panel);
            return ui::TRUE;
        }
        return ui::FALSE;
    }

    // The panel is made before the checks are set, and the timer starts last, when the total's
    // font and first text are in place.
    void init() {
        m_header_font = ui_font_enlarged(m_window);
        for (int id : {r::playback_replaygain_caption, r::playback_total_caption, r::playback_other_caption})
            if (m_header_font)
                ui::SendDlgItemMessage(m_window, id, ui::WM_SETFONT,
                                       reinterpret_cast<ui::WPARAM>(m_header_font), ui::TRUE);
        make_panel();

        check(r::playback_reset_stop_after_current, tlyn::cfg_reset_stop_after_current().get() != 0);
        check(r::playback_resume, cfg_resume_playback.get() != 0);
        m_stop_after_current = playback_control::get()->get_stop_after_current();
        m_cursor_follows = config_object::g_get_data_bool(cursor_follows_playback_guid, false);
        m_follows_cursor = config_object::g_get_data_bool(playback_follows_cursor_guid, false);
        m_keep_display_up = tlyn::configStore::get()->getConfigBool(keep_display_up_key, false);
        check(r::playback_stop_after_current, m_stop_after_current);
        check(r::playback_cursor_follows, m_cursor_follows);
        check(r::playback_follows_cursor, m_follows_cursor);
        check(r::playback_keep_display_up, m_keep_display_up);

        // The copy is scaled from the dialog's own font by 3.0, so the big total follows the font
        // in use. If the window reports no font, the control keeps the one it has.
        auto font = reinterpret_cast<ui::HFONT>(ui::SendMessage(m_window, ui::WM_GETFONT, 0, 0));
        if (font) m_total_font = font_scale_copy(font, 3.0);
        if (m_total_font)
            ui::SendDlgItemMessage(m_window, r::playback_total, ui::WM_SETFONT,
                                   reinterpret_cast<ui::WPARAM>(m_total_font), ui::TRUE);
        show_total();
        ui::SetTimer(m_window, playback_page_timer, timer_period_ms);
    }

    // The ReplayGain panel over its placeholder. Until the settings service
    // offers a panel, its place stays empty.
    void make_panel() {
        // A service that cannot build a panel throws, and that one exception is caught: the page
        // still opens with m_panel null, which get_state, apply and reset all test. Other
        // exceptions pass on to the caller.
        auto manager = replaygain_settings_manager::get();
        replaygain_mode_settings current;
        manager->get_settings(current);
        try {
            m_panel = ui::detail::to_hwnd(manager->create_panel(current, ui::detail::to_handle(m_window),
                                                                r::playback_replaygain_panel, false));
        } catch (const zcl::exception_not_implemented&) {
            return;
        }
        if (!m_panel) return;
        ui::HWND place = ui::GetDlgItem(m_window, r::playback_replaygain_place);
        ui::RECT area;
        // The placeholder's rectangle is in screen coordinates, while a child is placed in its
        // parent's. With the page's client origin at (480, 260), a placeholder from (500, 300) to
        // (800, 450) puts the panel at (20, 40), 300 wide and 150 high.
        ui::GetWindowRect(place, &area);
        ui::POINT at{area.left, area.top};
        ui::ScreenToClient(m_window, &at);
        // Inserting the panel right behind the placeholder in the window order also gives it the
        // placeholder's turn in the Tab order.
        ui::SetWindowPos(m_panel, place, at.x, at.y, area.right - area.left, area.bottom - area.top,
                         ui::SWP_NOACTIVATE | ui::SWP_SHOWWINDOW);
    }

    void show_total() { ui::SetDlgItemText(m_window, r::playback_total, total_text().c_str()); }

    // The reset button acts at once, without waiting for Apply, so it does not report a state
    // change. The other controls only tell the host that something may differ. The panel is listed
    // with them because it was created with this id and reports its edits under it.
    ui::INT_PTR command(int id, int code) {
        if (id == r::playback_total_reset && code == ui::BN_CLICKED) {
            tlyn::total_time_played_reset();
            show_total();
            return ui::TRUE;
        }
        if (code != 0) return ui::FALSE;
        switch (id) {
        case r::playback_replaygain_panel:
        case r::playback_resume:
        case r::playback_reset_stop_after_current:
        case r::playback_stop_after_current:
        case r::playback_cursor_follows:
        case r::playback_follows_cursor:
        case r::playback_keep_display_up:
            m_callback->on_state_changed();
            return ui::TRUE;
        default:
            return ui::FALSE;
        }
    }

    bool checked(int id) const {
        return ui::SendDlgItemMessage(m_window, id, ui::BM_GETCHECK, 0, 0) ==
               static_cast<ui::LRESULT>(ui::BST_CHECKED);
    }
    void check(int id, bool on) {
        ui::SendDlgItemMessage(m_window, id, ui::BM_SETCHECK, on ? ui::BST_CHECKED : ui::BST_UNCHECKED, 0);
    }

    service_ptr_t<preferences_page_callback> m_callback;
    ui::HWND m_window = nullptr;
    ui::HWND m_panel = nullptr; // null while the settings service offers none
    ui::HFONT m_header_font = nullptr;
    ui::HFONT m_total_font = nullptr;
    // The switches as the page found them (or last applied them).
    bool m_stop_after_current = false;
    bool m_cursor_follows = false;
    bool m_follows_cursor = false;
    bool m_keep_display_up = false;
};

// Old profiles kept the display switch as a number of up to eight bytes.
class legacy_keep_display_up final : public cfg_var_legacy::cfg_var {
public:
    legacy_keep_display_up() : cfg_var(legacy_keep_display_up_guid) {}
    // One byte other than zero among those read means on, whatever the record's width or byte
    // order: 01 00 00 00 gives on, eight zero bytes give off. A record longer than eight bytes is
    // judged by its first eight, and an empty one gives off.
    void set_data_raw(tamberlyne_io::stream_reader* stream, std::size_t size,
                      tamberlyne_io::abort_callback& abort) override {
        unsigned char bytes[8] = {};
        const std::size_t wanted = std::min<std::size_t>(size, sizeof bytes);
        const std::size_t got = stream->read(bytes, wanted, abort);
        bool on = false;
        for (std::size_t i = 0; i < got; ++i)
            on = on || bytes[i] != 0;
        tlyn::configStore::get()->setConfigBool(keep_display_up_key, on);
    }
};

// And the total as a 32-bit or 64-bit float.
class legacy_total_time_played final : public cfg_var_legacy::cfg_var {
public:
    legacy_total_time_played() : cfg_var(legacy_total_time_played_guid) {}
    // The record's size tells the type: 4 bytes are a float, 8 a double. With another size or a
    // short read the stored total stays as it is.
    void set_data_raw(tamberlyne_io::stream_reader* stream, std::size_t size,
                      tamberlyne_io::abort_callback& abort) override {
        double total;
        if (size == 4) {
            float value;
            if (stream->read(&value, 4, abort) != 4) return;
            total = value;
        } else if (size == 8) {
            if (stream->read(&total, 8, abort) != 8) return;
        } else {
            return;
        }
        tlyn::configStore::get()->setConfigFloat(total_key, total);
        // The running count was loaded from the store separately, so it has to be read again to
        // take up the imported value.
        tlyn::total_time_played_reload();
    }
};

legacy_keep_display_up g_legacy_keep_display_up;
legacy_total_time_played g_legacy_total_time_played;

} // namespace

const char* playback_page_service::get_name() {
    return r::playback_page_name;
}

service_ptr_t<preferences_page_instance>
playback_page_service::instantiate(platform::window_handle parent,
                                   service_ptr_t<preferences_page_callback> callback) {
    // The pointer owns the page before create runs, so an exception from create frees the page and
    // its fonts on the way out.
    service_ptr_t<CPreferencesPlayback> page = new service_impl_t<CPreferencesPlayback>(std::move(callback));
    page->create(ui::detail::to_hwnd(parent));
    return page;
}

namespace {
service_factory_single_t<playback_page_service, preferences_page> g_playback_page;
} // namespace

} // namespace tlyn_shell
