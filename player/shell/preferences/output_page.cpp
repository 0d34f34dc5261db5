// Dialog 126 and the instance that applies it.
#include "player/shell/preferences/output_page.h"

#include <array>
#include <atomic>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/views/list_view.h"
#include "platform/ui/controls/common/sys_link.h"
#include "platform/ui/controls/common/trackbar.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/timer.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "player/playback/output/output_device_menu.h"
#include "player/playback/output/output_manager_impl.h"
#include "player/shell/null_output.h"
#include "player/shell/res/playback_page_dialogs.h"
#include "sdk/service/console.h"
#include "sdk/ui_control.h"
#include "uilib/dark_mode.h"
#include "uilib/dialog/popup_helpers.h"
#include "uilib/separator.h"
#include "uilib/win32_utils.h"

namespace tlyn_shell {

namespace {

using namespace preferences_state;
namespace r = tlyn_shell::res;

// Slider units are 10 ms.
constexpr int slider_step_ms = 10;
// Positions, not milliseconds: the buffer runs from 50 ms to 30 s.
constexpr int buffer_min = 5, buffer_max = 3000;
// Also a position, so a fade can reach 10 s.
constexpr int fade_max = 1000;
// 100 steps are 1000 ms, just enough to keep the buffer warning off.
constexpr int default_buffer_position = 100;
// Already in milliseconds, unlike the three limits above, because m_fades holds milliseconds.
constexpr int default_fade_ms = 100;
// Below this the visualisations may starve: the warning shows.
constexpr int buffer_warning_ms = 1000;
// The device list is asked again at a drop-down only this long after the
// last time: listing every device of every output can be slow.
constexpr unsigned device_refresh_ms = 10000;
// Sizes both setting tables and m_fades, and bounds the walk over the row labels in
// output_fade_rows. A new kind of fade needs an entry in each of them at the same index.
constexpr int row_count = 3;

// Both lengths are in milliseconds, as stored in the settings; they are divided by slider_step_ms
// only when a slider is set.
struct fade_row {
    int in;
    int out;
};

// The index is the row of the list: pause, seek, manual. The fade-out table below must keep the
// same order, since one row number picks from both.
config_int_value* const fade_in_settings[row_count] = {&cfg_fade_in_pause, &cfg_fade_in_seek,
                                                       &cfg_fade_in_manual};
config_int_value* const fade_out_settings[row_count] = {&cfg_fade_out_pause, &cfg_fade_out_seek,
                                                        &cfg_fade_out_manual};

std::string milliseconds_text(int ms) {
    return std::to_string(ms) + " " + r::output_milliseconds;
}

// The live page. Device, buffer length and the fading switch live in their controls, the fade
// lengths in m_fades, and apply writes them all out. User edits go through mark, which keeps the
// flags that get_state reports. The page keeps no fade longer than the buffer as the sliders move:
// shortening the buffer cuts the fades, and lengthening a fade stretches the buffer.
class CPreferencesOutput : public preferences_page_instance {
public:
    explicit CPreferencesOutput(service_ptr_t<preferences_page_callback> callback)
        : m_callback(std::move(callback)), m_manager(output_manager_v2::get()) {}
    ~CPreferencesOutput() {
        // The registered callback captures this, so the registration is given up before anything
        // else is taken apart.
        m_change_registration.release();
        // The exchange makes on_destroy run once, whether WM_DESTROY came first or the object goes
        // first. In the second case DWLP_USER is cleared, so that the WM_DESTROY sent by
        // DestroyWindow does not come back to this object.
        if (m_window && !m_window_destroyed.exchange(true) && ui::IsWindow(m_window)) {
            ui::SetWindowLongPtr(m_window, ui::DWLP_USER, 0);
            on_destroy();
            ui::DestroyWindow(m_window);
        }
        if (m_header_font) ui::DeleteObject(m_header_font);
    }

    void create(ui::HWND parent) {
        uilib::register_separator_class();
        // init runs inside this call, on WM_INITDIALOG, so the page is already filled when the
        // handle is returned.
        m_window = ui::CreateDialogParam(r::playback_pages_module(), r::output_page_dialog, parent,
                                         &page_proc, reinterpret_cast<ui::LPARAM>(this));
        if (!m_window) throw std::runtime_error("The Output page could not be created");
    }

    // ---- preferences_page_instance ----

    uint32_t get_state() override {
        // Reports the flags set by mark rather than comparing with the settings, so an edit that
        // is undone by hand still counts as a change until apply.
        uint32_t state = preferences_state::dark_mode_supported | resettable;
        if (m_changed) state |= changed;
        if (m_restart_playback) state |= needs_restart_playback;
        return state;
    }
    platform::window_handle get_wnd() override { return ui::detail::to_handle(m_window); }

    void apply() override {
        const int buffer_ms = buffer_position() * slider_step_ms;
        const bool fading = checked(r::output_fading);
        m_changed = m_restart_playback = false;

        // The page owns the device and the buffer length; the bit depth and
        // the flags of the record stay as stored, and without a choice so
        // does the device.
        output_core_config record{};
        // The whole record is read first and then partly overwritten, because setCoreConfig takes
        // all of it.
        m_manager->getCoreConfig(&record, sizeof record);
        const int selected = selected_entry();
        // The record counts in seconds: slider position 50 is 500 ms and is stored as 0.5.
        record.buffer_length = buffer_ms * 0.001;
        if (selected >= 0) {
            record.output = m_entries[static_cast<std::size_t>(selected)].first;
            record.device = m_entries[static_cast<std::size_t>(selected)].second;
        }
        {
            // setCoreConfig may tell the listeners of the change, this page among them; the flag
            // makes manager_changed ignore the news of its own edit.
            applying_scope scope(m_applying);
            m_manager->setCoreConfig(&record, sizeof record, true);
        }

        cfg_fades_enabled.set(fading);
        for (int row = 0; row < row_count; ++row) {
            // Values that did not change are not written again.
            if (fade_in_settings[row]->get() != m_fades[row].in) fade_in_settings[row]->set(m_fades[row].in);
            if (fade_out_settings[row]->get() != m_fades[row].out)
                fade_out_settings[row]->set(m_fades[row].out);
        }
    }

    // Puts the defaults into the controls and m_fades; nothing is stored before apply. If the
    // default output is not listed, the selected device stays. The default fades of 100 ms fit the
    // default buffer of 1000 ms, so neither has to be adjusted.
    void reset() override {
        select_pair(output_type_default, GUID{});
        set_buffer_position(default_buffer_position);
        check(r::output_fading, false);
        ui::EnableWindow(item(r::output_fades), ui::FALSE);
        for (int row = 0; row < row_count; ++row) {
            m_fades[row] = {default_fade_ms, default_fade_ms};
            write_row(row);
        }
        // Fading has just been switched off, so this greys the fade sliders.
        update_fade_sliders();
        mark(true);
    }

private:
    // Restores the applying flag also when the manager throws.
    struct applying_scope {
        // Remembers the earlier value instead of assuming false, so that nested scopes end
        // correctly.
        explicit applying_scope(bool& flag) : m_flag(flag), m_before(flag) { m_flag = true; }
        ~applying_scope() { m_flag = m_before; }
        bool& m_flag;
        bool m_before;
    };

    static ui::INT_PTR page_proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
        if (msg == ui::WM_INITDIALOG) {
            auto* self = reinterpret_cast<CPreferencesOutput*>(lparam);
            ui::SetWindowLongPtr(hwnd, ui::DWLP_USER, lparam);
            self->m_window = hwnd;
            self->init();
            return ui::FALSE;
        }
        auto* self = reinterpret_cast<CPreferencesOutput*>(ui::GetWindowLongPtr(hwnd, ui::DWLP_USER));
        // Null before WM_INITDIALOG and after the destructor has let go of the window.
        if (!self) return ui::FALSE;
        switch (msg) {
        case ui::WM_HSCROLL:
            // For a trackbar, lparam is the handle of the control, and that is how on_scroll tells
            // the three sliders apart.
            self->on_scroll(reinterpret_cast<ui::HWND>(lparam));
            return ui::TRUE;
        case ui::WM_COMMAND:
            return self->command(ui::LOWORD(wparam), ui::HIWORD(wparam));
        case ui::WM_NOTIFY:
            return self->notify(*reinterpret_cast<const ui::NMHDR*>(lparam));
        case output_page_show_hint:
            self->show_hint();
            return ui::TRUE;
        case ui::WM_DESTROY:
            // The window can go before the object, for instance with its parent; the flag then
            // keeps the destructor from cleaning up a second time.
            self->m_window_destroyed = true;
            self->on_destroy();
            return ui::FALSE;
        default:
            break;
        }
        // The message number is obtained at run time, so it cannot be a case label above.
        if (msg == dark_mode_message_id()) {
            if (auto settings = dark_mode_settings_from_message(wparam, lparam))
                self->follow_dark_mode(settings->dark);
            ui::SetWindowLongPtr(hwnd, ui::DWLP_MSGRESULT, 1);
            return ui::TRUE;
        }
        return ui::FALSE;
    }

    void init() {
        m_header_font = ui_font_enlarged(m_window);
        for (int id : {r::output_device_caption, r::output_buffer_caption, r::output_fading_caption})
            if (m_header_font)
                ui::SendDlgItemMessage(m_window, id, ui::WM_SETFONT,
                                       reinterpret_cast<ui::WPARAM>(m_header_font), ui::TRUE);

        output_core_config record{};
        m_manager->getCoreConfig(&record, sizeof record);
        // Makes this window known outside the page; on_destroy takes it back.
        tlyn::output_preferences_window_set(m_window);

        // The range must be set before the position, because a trackbar limits a position to its
        // current range, and that is 0 to 100 at first.
        ui::SendDlgItemMessage(m_window, r::output_buffer, ui::TBM_SETRANGE, ui::TRUE,
                               ui::MAKELPARAM(buffer_min, buffer_max));
        // Rounding to whole milliseconds comes before the division: a product just under 570 gives
        // 570 and position 57, where cutting it off would give 56. A length between two steps goes
        // down, so 1005 ms shows as position 100.
        set_buffer_position(static_cast<int>(std::lround(record.buffer_length * 1000.0)) / slider_step_ms);

        ui::HWND list = item(r::output_fades);
        ui::SendMessage(list, ui::LVM_SETEXTENDEDLISTVIEWSTYLE, 0,
                        ui::LVS_EX_FULLROWSELECT | ui::LVS_EX_DOUBLEBUFFER);
        listview_insert_column(list, 0, r::output_event_column, 150);
        listview_insert_column(list, 1, r::output_fade_in_text, 50);
        listview_insert_column(list, 2, r::output_fade_out_text, 50);
        for (int id : {r::output_fade_in, r::output_fade_out})
            ui::SendDlgItemMessage(m_window, id, ui::TBM_SETRANGE, ui::TRUE, ui::MAKELPARAM(0, fade_max));

        const bool fading = cfg_fades_enabled.get();
        check(r::output_fading, fading);
        // The list is greyed along with the switch, but its rows are still filled, so they are
        // ready when fading is turned on.
        ui::EnableWindow(list, fading ? ui::TRUE : ui::FALSE);
        for (int row = 0; row < row_count; ++row) {
            m_fades[row] = {static_cast<int>(fade_in_settings[row]->get()),
                            static_cast<int>(fade_out_settings[row]->get())};
            // The row has to exist before write_row can set the texts of its second and third
            // columns.
            listview_insert_item(list, row, r::output_fade_rows[row]);
            write_row(row);
        }
        ui::LVITEM state;
        state.stateMask = state.state = ui::LVIS_SELECTED | ui::LVIS_FOCUSED;
        // Selecting the row sends LVN_ITEMCHANGED at once, and by now page_proc passes it on. The
        // flag keeps notify out of it, and the sliders are set once, below.
        m_filling = true;
        ui::SendMessage(list, ui::LVM_SETITEMSTATE, 0, reinterpret_cast<ui::LPARAM>(&state));
        m_filling = false;
        ui::SendMessage(list, ui::LVM_SETSELECTIONMARK, 0, 0);
        ui::SendMessage(list, ui::LVM_ENSUREVISIBLE, 0, ui::FALSE);
        update_fade_sliders();

        // The combo box needs its items before the stored pair can be found in it.
        refresh_outputs();
        // The stored device may be missing from the list. The hint is posted, not shown here, so
        // that it comes after the dialog has been created.
        if (!select_pair(record.output, record.device))
            ui::PostMessage(m_window, output_page_show_hint, 0, 0);

        // Registered last, so that a change cannot reach a page that is only half filled.
        m_change_registration = output_manager_v2::addCallback([this] { manager_changed(); });
    }

    void on_destroy() {
        m_balloon.reset();
        // Cleared only if it still names this window, since another page may have put its own
        // there meanwhile.
        if (tlyn::output_preferences_window() == m_window) tlyn::output_preferences_window_set(nullptr);
        // From here on manager_changed does nothing, as the controls it would use are going away.
        m_destroyed = true;
    }

    void follow_dark_mode(bool dark) {
        dark_mode_set_theme(m_window, dark, nullptr);
        for (int id : {r::output_device, r::output_fading, r::output_fades, r::output_buffer,
                       r::output_fade_in, r::output_fade_out})
            dark_mode_set_theme(item(id), dark, "Explorer");
    }

    // ---- Devices ----

    void refresh_outputs() {
        // The combo box and m_entries are emptied together, because the item data are indices into
        // m_entries. The selection is lost as well; a caller that wants it back must remember the
        // pair and call select_pair.
        ui::HWND combo = item(r::output_device);
        ui::SendMessage(combo, ui::CB_RESETCONTENT, 0, 0);
        m_entries.clear();
        m_entries.reserve(64);
        struct filler : output_device_list_callback {
            filler(CPreferencesOutput& page, ui::HWND combo) : m_page(page), m_combo(combo) {}
            void on_device(const char* name, const GUID& output, const GUID& device) override {
                // The entry number goes into the item data, because a sorted combo box may put the
                // name anywhere. The third device reported is entry 2 whatever its position in the
                // list.
                m_page.m_entries.emplace_back(output, device);
                const auto index =
                    ui::SendMessage(m_combo, ui::CB_ADDSTRING, 0, reinterpret_cast<ui::LPARAM>(name));
                ui::SendMessage(m_combo, ui::CB_SETITEMDATA, static_cast<ui::WPARAM>(index),
                                static_cast<ui::LPARAM>(m_page.m_entries.size() - 1));
            }
            CPreferencesOutput& m_page;
            ui::HWND m_combo;
        } fill(*this, combo);
        // A failure in the listing is written to the console and goes no further, so the page
        // still works with the devices listed before it.
        try {
            m_manager->listDevices(fill);
        } catch (const std::exception& e) {
            console_broadcast_labelled(r::output_enumeration_failed, e.what());
        }
        // Taken after the listing, so the time the listing itself took does not use up the waiting
        // period, and set after a failure too.
        m_last_refresh = ui::GetTickCount();
    }

    // The entry index of the combo box's selection; -1 when none.
    int selected_entry() {
        const auto index = ui::SendDlgItemMessage(m_window, r::output_device, ui::CB_GETCURSEL, 0, 0);
        if (index < 0) return -1;
        // The position in the combo box is not the index into m_entries; the item data lead from
        // one to the other. Error results are negative, so the range test catches them as well.
        const auto entry = ui::SendDlgItemMessage(m_window, r::output_device, ui::CB_GETITEMDATA,
                                                  static_cast<ui::WPARAM>(index), 0);
        if (entry < 0 || static_cast<std::size_t>(entry) >= m_entries.size()) return -1;
        return static_cast<int>(entry);
    }

    // Selects the first item of the pair; false (selection unchanged) when
    // it is not listed.
    bool select_pair(const GUID& output, const GUID& device) {
        ui::HWND combo = item(r::output_device);
        const auto count = ui::SendMessage(combo, ui::CB_GETCOUNT, 0, 0);
        for (ui::LRESULT i = 0; i < count; ++i) {
            const auto entry = ui::SendMessage(combo, ui::CB_GETITEMDATA, static_cast<ui::WPARAM>(i), 0);
            if (entry < 0 || static_cast<std::size_t>(entry) >= m_entries.size()) continue;
            const auto& pair = m_entries[static_cast<std::size_t>(entry)];
            if (pair.first == output && pair.second == device) {
                // CB_SETCURSEL sends no CBN_SELCHANGE, so the fading switch is brought up to date
                // here. For the same reason nothing is marked as changed, and reset has to do that
                // itself.
                ui::SendMessage(combo, ui::CB_SETCURSEL, static_cast<ui::WPARAM>(i), 0);
                fading_availability(output);
                return true;
            }
        }
        return false;
    }

    // The null output and outputs that cannot fade take no soft fades: the
    // switch goes off and grey. Marks nothing.
    void fading_availability(const GUID& output) {
        // An output that is not found keeps flags of 0 and counts as able to fade, unless it is
        // the null output.
        uint32_t flags = 0;
        if (output_entry::ptr entry; output_entry_find(output, entry))
            flags = output_entry_config_flags(*entry);
        const bool unavailable =
            output == tlyn::null_output_entry_guid || (flags & output_flag_no_fading) != 0;
        if (unavailable && checked(r::output_fading)) {
            check(r::output_fading, false);
            ui::EnableWindow(item(r::output_fades), ui::FALSE);
            update_fade_sliders();
        }
        // Going back to an output that can fade makes the switch usable again but leaves it off,
        // since its former state is not kept.
        ui::EnableWindow(item(r::output_fading), unavailable ? ui::FALSE : ui::TRUE);
    }

    void manager_changed() {
        // Ignored once the window is gone and while apply is storing the page's own choice.
        if (m_destroyed || m_applying) return;
        output_core_config record{};
        m_manager->getCoreConfig(&record, sizeof record);
        // Follows a device chosen elsewhere without marking an edit. The buffer slider is left as
        // it is, and a pair that is not listed leaves the selection alone.
        select_pair(record.output, record.device);
    }

    void show_hint() {
        ui::HWND combo = item(r::output_device);
        // The message was posted, so a device may have been selected by the time it arrives.
        if (ui::SendMessage(combo, ui::CB_GETCURSEL, 0, 0) >= 0) return;
        ui::HWND target = combo;
        ui::COMBOBOXINFO info;
        // While the list is dropped down, the balloon points at the list instead of the box.
        if (ui::SendMessage(combo, ui::CB_GETDROPPEDSTATE, 0, 0) &&
            ui::SendMessage(combo, ui::CB_GETCOMBOBOXINFO, 0, reinterpret_cast<ui::LPARAM>(&info)) &&
            info.hwndList)
            target = info.hwndList;
        if (!m_balloon) m_balloon = std::make_unique<CTooltipBalloon>();
        m_balloon->tooltip_show(r::output_select_device, target);
    }

    // ---- Buffer and fades ----

    int buffer_position() {
        return static_cast<int>(ui::SendDlgItemMessage(m_window, r::output_buffer, ui::TBM_GETPOS, 0, 0));
    }
    void set_buffer_position(int position) {
        ui::SendDlgItemMessage(m_window, r::output_buffer, ui::TBM_SETPOS, ui::TRUE, position);
        // The text is made from the position read back from the slider, so it shows the value
        // after any limiting to the range. TBM_SETPOS sends no WM_HSCROLL, so on_scroll does not
        // do this.
        update_buffer_text();
    }
    void update_buffer_text() {
        const int ms = buffer_position() * slider_step_ms;
        ui::SetDlgItemText(m_window, r::output_buffer_text, milliseconds_text(ms).c_str());
        // 990 ms enables the warning, 1000 ms does not.
        ui::EnableWindow(item(r::output_buffer_warning), ms < buffer_warning_ms ? ui::TRUE : ui::FALSE);
    }

    int selected_row() {
        // Starting from -1 makes the search include the first row.
        const auto row = ui::SendDlgItemMessage(m_window, r::output_fades, ui::LVM_GETNEXTITEM,
                                                static_cast<ui::WPARAM>(-1), ui::LVNI_SELECTED);
        return row >= 0 && row < row_count ? static_cast<int>(row) : -1;
    }

    void write_row(int row) {
        ui::HWND list = item(r::output_fades);
        listview_set_item_text(list, row, 1, milliseconds_text(m_fades[row].in).c_str());
        listview_set_item_text(list, row, 2, milliseconds_text(m_fades[row].out).c_str());
    }

    void update_fade_sliders() {
        // Fading switched off is treated like no selected row: the sliders and their labels go
        // grey, and the positions stay where they were.
        const int row = checked(r::output_fading) ? selected_row() : -1;
        const ui::BOOL on = row >= 0 ? ui::TRUE : ui::FALSE;
        for (int id :
             {r::output_fade_in_label, r::output_fade_in, r::output_fade_out_label, r::output_fade_out})
            ui::EnableWindow(item(id), on);
        if (row < 0) return;
        // The division affects the slider alone. A stored 105 ms shows at position 10 but stays
        // 105 in m_fades, and so in the settings, until the slider is moved.
        ui::SendDlgItemMessage(m_window, r::output_fade_in, ui::TBM_SETPOS, ui::TRUE,
                               m_fades[row].in / slider_step_ms);
        ui::SendDlgItemMessage(m_window, r::output_fade_out, ui::TBM_SETPOS, ui::TRUE,
                               m_fades[row].out / slider_step_ms);
    }

    void on_scroll(ui::HWND slider) {
        const int id = static_cast<int>(ui::GetWindowLongPtr(slider, ui::GWLP_ID));
        const int position = static_cast<int>(ui::SendMessage(slider, ui::TBM_GETPOS, 0, 0));
        if (id == r::output_buffer) {
            const int ms = position * slider_step_ms;
            update_buffer_text();
            // Moving the buffer slider cuts every fade that is now too long. With fades of 800 and
            // 300 ms, a buffer of 500 ms leaves 500 and 300. Moving it back up does not bring the
            // 800 back.
            const int selected = selected_row();
            for (int row = 0; row < row_count; ++row) {
                if (m_fades[row].in <= ms && m_fades[row].out <= ms) continue;
                m_fades[row].in = std::min(m_fades[row].in, ms);
                m_fades[row].out = std::min(m_fades[row].out, ms);
                write_row(row);
                // The fade sliders show the selected row, so they need setting again only when
                // that row was cut.
                if (row == selected) update_fade_sliders();
            }
            mark(true);
            return;
        }
        if (id != r::output_fade_in && id != r::output_fade_out) return;
        const int row = selected_row();
        // Without a selected row, or with none to write to, the move is dropped and the sliders
        // are greyed again.
        if (row < 0) {
            update_fade_sliders();
            return;
        }
        const int ms = position * slider_step_ms;
        (id == r::output_fade_in ? m_fades[row].in : m_fades[row].out) = ms;
        write_row(row);
        // The buffer never stays shorter than a fade.
        if (buffer_position() * slider_step_ms < ms) set_buffer_position(ms / slider_step_ms);
        mark(false);
    }

    // ---- Commands and notices ----

    ui::INT_PTR command(int id, int code) {
        if (id == r::output_device && code == ui::CBN_SELCHANGE) {
            if (m_balloon) m_balloon->tooltip_show(nullptr, item(r::output_device));
            const int entry = selected_entry();
            // Without a selection the empty pair is passed, which merely needs to be some output
            // to ask about.
            fading_availability(entry >= 0 ? m_entries[static_cast<std::size_t>(entry)].first : GUID{});
            mark(true);
            return ui::TRUE;
        }
        if (id == r::output_device && code == ui::CBN_DROPDOWN) {
            // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFF00 to 0x100
            // is 512 ms, so the list is not asked again.
            if (ui::GetTickCount() - m_last_refresh < device_refresh_ms) return ui::TRUE;
            const int entry = selected_entry();
            // The pair is copied, not its index, because the refresh rebuilds m_entries and may
            // number the devices differently. If the device has gone, the box is left without a
            // selection.
            std::pair<GUID, GUID> remembered{};
            if (entry >= 0) remembered = m_entries[static_cast<std::size_t>(entry)];
            refresh_outputs();
            if (entry >= 0) select_pair(remembered.first, remembered.second);
            return ui::TRUE;
        }
        if (id == r::output_fading && code == ui::BN_CLICKED) {
            ui::EnableWindow(item(r::output_fades), checked(r::output_fading) ? ui::TRUE : ui::FALSE);
            update_fade_sliders();
            mark(true);
            return ui::TRUE;
        }
        return ui::FALSE;
    }

    ui::INT_PTR notify(const ui::NMHDR& header) {
        if (header.idFrom == static_cast<ui::UINT_PTR>(r::output_more_options) &&
            (header.code == ui::NM_CLICK || header.code == ui::NM_RETURN)) {
            if (service_ptr_t<ui_control> ui; std_api_try_get(ui)) ui->show_preferences(devices_page_guid);
            return ui::TRUE;
        }
        if (header.idFrom == static_cast<ui::UINT_PTR>(r::output_fades) &&
            header.code == ui::LVN_ITEMCHANGED) {
            // With fading off the sliders are already grey, so a change of row needs no update.
            if (!m_filling && checked(r::output_fading)) update_fade_sliders();
            return ui::TRUE;
        }
        return ui::FALSE;
    }

    // Sets the changed flag (and the playback-restart flag); the host hears
    // once when either was clear.
    void mark(bool restart_playback) {
        // Starting from a clean page, a first fade edit tells the host, a second does not, and a
        // change of device then does, because the restart flag is new. apply clears both flags, so
        // the next edit is reported again.
        bool news = !m_changed;
        m_changed = true;
        if (restart_playback) {
            news = news || !m_restart_playback;
            m_restart_playback = true;
        }
        if (news) m_callback->on_state_changed();
    }

    ui::HWND item(int id) const { return ui::GetDlgItem(m_window, id); }
    bool checked(int id) const {
        return ui::SendDlgItemMessage(m_window, id, ui::BM_GETCHECK, 0, 0) ==
               static_cast<ui::LRESULT>(ui::BST_CHECKED);
    }
    void check(int id, bool on) {
        ui::SendDlgItemMessage(m_window, id, ui::BM_SETCHECK, on ? ui::BST_CHECKED : ui::BST_UNCHECKED, 0);
    }

    service_ptr_t<preferences_page_callback> m_callback;
    ui::HWND m_window = nullptr;
    std::unique_ptr<CTooltipBalloon> m_balloon;   // made at the first hint
    // Emptied and refilled by refresh_outputs, so an index is valid only until the next refresh.
    std::vector<std::pair<GUID, GUID>> m_entries; // (output type, device), by combo item data
    // The edited lengths by list row; the list and the sliders are views of these.
    std::array<fade_row, row_count> m_fades{};
    ui::DWORD m_last_refresh = 0; // tick count of the last device listing
    bool m_changed = false;
    bool m_restart_playback = false;
    // Set by on_destroy; the object may live on after its window.
    bool m_destroyed = false;
    // True while apply is inside setCoreConfig.
    bool m_applying = false;
    bool m_filling = false; // while init selects the first row
    // Decides whether WM_DESTROY or the destructor does the cleaning up.
    std::atomic<bool> m_window_destroyed{false};
    service_ptr_t<output_manager_v2> m_manager;
    // Keeps the callback to manager_changed registered.
    service_ptr m_change_registration;
    ui::HFONT m_header_font = nullptr;
};

} // namespace

const char* output_page_service::get_name() {
    return r::output_page_name;
}

service_ptr_t<preferences_page_instance>
output_page_service::instantiate(platform::window_handle parent,
                                 service_ptr_t<preferences_page_callback> callback) {
    // Held by the counted pointer before create is called, so a failed creation releases the
    // object, whose destructor copes with a null window.
    service_ptr_t<CPreferencesOutput> page = new service_impl_t<CPreferencesOutput>(std::move(callback));
    page->create(ui::detail::to_hwnd(parent));
    return page;
}

namespace {
service_factory_single_t<output_page_service, preferences_page> g_output_page;
} // namespace

} // namespace tlyn_shell
