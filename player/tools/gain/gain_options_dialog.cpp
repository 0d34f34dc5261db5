// Templates 113 and 142 and the dialog behind them.
#include "player/tools/gain/gain_options_dialog.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <thread>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/common/trackbar.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "player/tools/gain/gain_job_program.h"
#include "sdk/input/input.h"
#include "sdk/metadb/metadb_handle.h"
#include "sdk/threads/message_loop.h"

namespace lossless_gain {
namespace {

using namespace ui;

// Shows the gain options as a modeless dialog in two forms and starts the job of its form when the
// user accepts. Each form is a constexpr template, and both run on one dialog class whose object
// is reached through the window's user data and deleted on the window's last message. Opening
// fills the controls from the saved settings and starts a detached thread that counts album gains.
// The thread answers with a posted message, so the controls are updated on the window's own
// thread. Until that answer comes, the modes that use tag values cannot be started.
enum : int {
    id_gain_edit = 1007,
    id_clipping = 1020,
    id_slider = 1021,
    id_slider_value = 1022,
    id_threads = 1023,
    id_track = 1027,
    id_specified = 1028,
    id_album = 1029,
    id_both_ways = 1030,
    id_only_louder = 1031,
    id_unit = 1032,
    id_slider_label = 1033,
    id_checking = 1034,
    id_album_missing = 1038,
    id_clear_header = 1200,
};

// Posted by the background check: wParam the count of tracks with an album
// gain.
constexpr UINT msg_info_loaded = WM_APP + 1;

constexpr DWORD child = WS_CHILD | WS_VISIBLE;
constexpr DWORD radio = child | BS_AUTORADIOBUTTON;
constexpr DWORD text = child | SS_LEFT;

// The order matters: a radio group runs from one WS_GROUP item to the next, so the mode radios end
// at the edit field and the louder/quieter radios at the clipping box. The checking line and the
// album-missing line share one rectangle; the second lacks WS_VISIBLE and appears only after the
// first is hidden.
constexpr DialogItem apply_items[] = {
    {id_track, "Button", "Apply &track gain", 7, 7, 150, 10, radio | WS_GROUP | WS_TABSTOP},
    {id_album, "Button", "Apply &album gain", 7, 19, 150, 10, radio},
    {id_specified, "Button", "Apply &specified gain value:", 7, 31, 110, 10, radio},
    {id_gain_edit, "Edit", "", 120, 30, 40, 12, child | WS_TABSTOP | WS_GROUP | ES_AUTOHSCROLL},
    {id_unit, "Static", "dB", 164, 32, 14, 8, text},
    {id_slider_label, "Static", "Target volume level:", 7, 62, 78, 8, text},
    {id_slider, TRACKBAR_CLASS, "", 88, 59, 150, 15, child | WS_TABSTOP},
    {id_slider_value, "Static", "89 dB", 242, 62, 40, 8, text},
    {id_both_ways, "Button", "Make files &louder or quieter", 7, 80, 280, 10, radio | WS_GROUP | WS_TABSTOP},
    {id_only_louder, "Button", "&Only make files louder; leave them as they are when too loud", 7, 92, 280,
     10, radio},
    {id_clipping, "Button", "&Reduce the adjustment by peak information to prevent clipping", 7, 106, 280, 10,
     child | WS_TABSTOP | WS_GROUP | BS_AUTOCHECKBOX},
    {id_threads, "Button", "&Use multithreading (faster when the music is on a solid-state drive)", 7, 120,
     280, 10, child | WS_TABSTOP | BS_AUTOCHECKBOX},
    {id_checking, "Static", "Checking file tags...", 7, 136, 280, 8, text},
    {id_album_missing, "Static", "", 7, 136, 280, 8, WS_CHILD | SS_LEFT},
    {1035, "Static", "This operation irreversibly alters your music files.", 7, 150, 280, 8, text},
    {1036, "Static", "Unlike tag-based ReplayGain, it cannot be undone.", 7, 160, 280, 8, text},
    {1037, "Static", "Unless you are fully confident, make backup copies first.", 7, 170, 280, 8, text},
    {IDOK, "Button", "Start", 182, 186, 50, 14, child | WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON},
    {IDCANCEL, "Button", "Cancel", 238, 186, 50, 14, child | WS_TABSTOP | BS_PUSHBUTTON},
};
// The Opus form: the same, with the clear-header radio after the three
// others of its group.
constexpr auto opus_items = [] {
    // The size relies on id_specified occurring exactly once in apply_items: one extra slot for
    // one inserted item.
    std::array<DialogItem, std::size(apply_items) + 1> out{};
    for (std::size_t i = 0, j = 0; i < std::size(apply_items); ++i) {
        out[j++] = apply_items[i];
        // The new radio has to come directly after this one, because the next item, the edit
        // field, carries WS_GROUP and closes the mode group. Its row at y 43 lies in the gap the
        // apply form leaves between y 31 and y 59, so both forms keep the same height.
        if (apply_items[i].id == id_specified)
            out[j++] = {id_clear_header, "Button", "&Clear header gain", 7, 43, 150, 10, radio};
    }
    return out;
}();

constexpr DWORD dialog_style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
constexpr DialogTemplate apply_template{.id = gain_dialog_apply,
                                        .cx = 295,
                                        .cy = 206,
                                        .style = dialog_style,
                                        .caption = "Apply ReplayGain to Files",
                                        .font = "MS Shell Dlg",
                                        .point_size = 8,
                                        .items = apply_items};
constexpr DialogTemplate opus_template{.id = gain_dialog_opus,
                                       .cx = 295,
                                       .cy = 206,
                                       .style = dialog_style,
                                       .caption = "Opus Header Gain",
                                       .font = "MS Shell Dlg",
                                       .point_size = 8,
                                       .items = opus_items};

// Only its address is used: it serves as a module handle that no other object in the process can
// share.
int module_tag;

// State the dialog shares with its background check.
struct info_check {
    // Set on WM_DESTROY and read by the counting thread. Both sides hold the struct by shared_ptr,
    // so the flag stays valid whichever of them ends first.
    tamberlyne_io::abort_callback_impl abort;
};

// The object belongs to its window and is deleted in WM_NCDESTROY. A method that destroys the
// window must not touch a member afterwards.
class gain_dialog {
public:
    gain_dialog(gain_form form, gain_dialog_env env) : m_form(form), m_env(std::move(env)) {}

    static INT_PTR proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
        // The object arrives in lparam with this message. Messages sent earlier, such as
        // WM_SETFONT, find no pointer in DWLP_USER and get FALSE below.
        if (msg == WM_INITDIALOG) {
            auto* self = reinterpret_cast<gain_dialog*>(lparam);
            SetWindowLongPtr(hwnd, DWLP_USER, lparam);
            self->m_hwnd = hwnd;
            modeless_dialog_registry::set_registered(ui::detail::to_handle(hwnd), true);
            // init talks to the controls through m_hwnd, and messages that come back meanwhile
            // find the object through DWLP_USER, so both are set before this call.
            self->init();
            return TRUE;
        }
        auto* self = reinterpret_cast<gain_dialog*>(GetWindowLongPtr(hwnd, DWLP_USER));
        if (!self) return FALSE;
        switch (msg) {
        case WM_COMMAND:
            return self->command(LOWORD(wparam), HIWORD(wparam));
        case WM_HSCROLL:
            self->showSliderValue();
            return TRUE;
        case msg_info_loaded:
            self->infoLoaded(static_cast<std::size_t>(wparam));
            return TRUE;
        case WM_CLOSE:
            self->cancel();
            return TRUE;
        case WM_DESTROY:
            // The counting thread is detached and nobody waits for it; this only asks it to stop.
            // m_check is null when no counter was given.
            if (self->m_check) self->m_check->abort.abort();
            modeless_dialog_registry::set_registered(ui::detail::to_handle(hwnd), false);
            return FALSE;
        case WM_NCDESTROY:
            // With the pointer cleared, a later message would meet the null test above instead of
            // a deleted object.
            SetWindowLongPtr(hwnd, DWLP_USER, 0);
            delete self;
            return FALSE;
        default:
            return FALSE;
        }
    }

private:
    void init() {
        const apply_gain_settings s = m_env.load ? m_env.load() : apply_gain_settings{};
        SendDlgItemMessage(m_hwnd, id_slider, TBM_SETRANGE, TRUE, MAKELPARAM(70, 110));
        // The slider holds whole decibels, so a saved level of 89.4 is shown as 89, and 89 is what
        // read() returns on Start.
        SendDlgItemMessage(m_hwnd, id_slider, TBM_SETPOS, TRUE, std::lround(s.target_level));
        char gain[32];
        // The text is parsed again by read(), so a saved value of 1.234 appears as 1.23 and is
        // saved as 1.23 once the user accepts.
        std::snprintf(gain, sizeof gain, "%.2f", s.specified_gain);
        SetDlgItemText(m_hwnd, id_gain_edit, gain);
        int mode = s.mode;
        // Mode 3 needs the clear-header radio, which only the Opus form has. A saved mode that the
        // form cannot show falls back to track gain, so that one radio is always checked.
        if (mode < 0 || mode > 3 || (mode == 3 && m_form != gain_form::opus)) mode = 0;
        setCheck(modeRadio(mode), true);
        setCheck(s.only_increase ? id_only_louder : id_both_ways, true);
        setCheck(id_clipping, s.prevent_clipping);
        setCheck(id_threads, s.use_multiple_threads);
        showSliderValue();
        // Without a counter this calls infoLoaded at once, which may move the choice from album to
        // track, so the radios must already be set here.
        startInfoLoad();
        updateControls();
    }

    // The inverse of mode(); the two must keep the same numbering, since the number is what gets
    // saved.
    static int modeRadio(int mode) {
        switch (mode) {
        case 1:
            return id_album;
        case 2:
            return id_specified;
        case 3:
            return id_clear_header;
        default:
            return id_track;
        }
    }

    int mode() {
        if (checked(id_album)) return 1;
        if (checked(id_specified)) return 2;
        if (m_form == gain_form::opus && checked(id_clear_header)) return 3;
        return 0;
    }

    bool checked(int id) { return SendDlgItemMessage(m_hwnd, id, BM_GETCHECK, 0, 0) == BST_CHECKED; }
    void setCheck(int id, bool on) { SendDlgItemMessage(m_hwnd, id, BM_SETCHECK, on ? BST_CHECKED : 0, 0); }
    void enable(int id, bool on) { EnableWindow(GetDlgItem(m_hwnd, id), on ? TRUE : FALSE); }

    // Runs after a click on a mode radio and after the album count arrives. It does not touch
    // id_album, so that radio stays disabled once infoLoaded has turned it off.
    void updateControls() {
        const int m = mode();
        const bool specified = m == 2;
        const bool fromTags = m == 0 || m == 1;
        enable(id_gain_edit, specified);
        enable(id_unit, specified);
        for (int id :
             {id_slider, id_slider_label, id_slider_value, id_both_ways, id_only_louder, id_clipping})
            enable(id, fromTags);
        // A specified gain and clearing the header use nothing from the tags and can start at
        // once; track and album gain wait for the count.
        enable(IDOK, !fromTags || m_loaded);
    }

    void showSliderValue() {
        const auto pos = SendDlgItemMessage(m_hwnd, id_slider, TBM_GETPOS, 0, 0);
        SetDlgItemText(m_hwnd, id_slider_value, (std::to_string(pos) + " dB").c_str());
    }

    void startInfoLoad() {
        // With no counter every track is taken to have an album gain, which leaves the album radio
        // available.
        if (!m_env.count_album_gains) {
            infoLoaded(m_env.track_count);
            return;
        }
        m_check = std::make_shared<info_check>();
        // The lambda holds copies and does not capture this, because the dialog may be deleted
        // while the count is still running.
        std::thread([check = m_check, count = m_env.count_album_gains, hwnd = m_hwnd] {
            const std::size_t withAlbum = count(check->abort);
            // After an abort the count may be partial and the window is going away, so it is
            // dropped. Otherwise it travels in wParam to the window's thread.
            if (!check->abort.is_aborting()) PostMessage(hwnd, msg_info_loaded, withAlbum, 0);
        }).detach();
    }

    void infoLoaded(std::size_t withAlbumGain) {
        m_loaded = true;
        m_withAlbumGain = withAlbumGain;
        ShowWindow(GetDlgItem(m_hwnd, id_checking), SW_HIDE);
        // Album mode needs the gain on every track: of 10 tracks, a count of 9 turns it off as
        // incomplete and a count of 0 as missing. An empty list gives 0 of 0 and leaves it on.
        if (withAlbumGain < m_env.track_count) {
            if (checked(id_album)) {
                // BM_SETCHECK does not clear the other radios of the group as a user's click does,
                // so the old choice is unchecked explicitly.
                setCheck(id_album, false);
                setCheck(id_track, true);
            }
            enable(id_album, false);
            ShowWindow(GetDlgItem(m_hwnd, id_album_missing), SW_SHOW);
            SetDlgItemText(m_hwnd, id_album_missing,
                           withAlbumGain == 0 ? "Album gain information is missing."
                                              : "Album gain information is incomplete.");
        }
        updateControls();
    }

    apply_gain_settings read() {
        apply_gain_settings s;
        s.mode = mode();
        s.target_level = static_cast<float>(SendDlgItemMessage(m_hwnd, id_slider, TBM_GETPOS, 0, 0));
        // strtod stops at the first character it cannot use: "3.5 dB" gives 3.5, and an empty
        // field gives 0.
        s.specified_gain =
            static_cast<float>(std::strtod(get_dlg_item_text(m_hwnd, id_gain_edit).c_str(), nullptr));
        s.only_increase = checked(id_only_louder);
        s.prevent_clipping = checked(id_clipping);
        s.use_multiple_threads = checked(id_threads);
        return s;
    }

    INT_PTR command(int id, int code) {
        // Code 0 is BN_CLICKED, which is also what Enter and Escape produce for IDOK and IDCANCEL.
        // Other notifications, such as those of the edit field while typing, are left unhandled.
        if (code != 0) return FALSE;
        switch (id) {
        case id_track:
        case id_album:
        case id_specified:
        case id_clear_header:
            updateControls();
            return TRUE;
        case IDOK:
            ok();
            return TRUE;
        case IDCANCEL:
            cancel();
            return TRUE;
        default:
            return FALSE;
        }
    }

    void ok() {
        const apply_gain_settings s = read();
        const bool fromTags = s.mode == 0 || s.mode == 1;
        // The same rule that disables the Start button, applied again in case IDOK arrives while
        // the button is disabled.
        if (fromTags && !m_loaded) return;
        // Saving comes before the album test, so the choice is kept even when that test declines
        // to start and leaves the dialog open.
        if (m_env.save) m_env.save(s);
        if (s.mode == 1 && m_withAlbumGain < m_env.track_count) return;
        // DestroyWindow delivers WM_NCDESTROY before it returns, and that deletes this object. The
        // start function and the owner are therefore copied out first, and only locals are used
        // after the call.
        auto start = m_env.start;
        HWND owner = GetParent(m_hwnd);
        DestroyWindow(m_hwnd);
        if (owner) SetFocus(owner);
        if (start) start(s);
    }

    // This deletes the object by way of WM_NCDESTROY, so callers return without using it again.
    void cancel() { DestroyWindow(m_hwnd); }

    gain_form m_form;
    gain_dialog_env m_env;
    HWND m_hwnd = nullptr;
    std::shared_ptr<info_check> m_check;
    bool m_loaded = false;
    // Has a meaning only once m_loaded is true.
    std::size_t m_withAlbumGain = 0;
};

} // namespace

HINSTANCE gain_dialog_module() {
    HINSTANCE handle = reinterpret_cast<HINSTANCE>(&module_tag);
    // A local static is initialised once even when first calls coincide, so the templates are
    // registered a single time, before the handle is returned.
    static const bool registered = [handle] {
        register_dialog(handle, &apply_template);
        register_dialog(handle, &opus_template);
        return true;
    }();
    (void)registered;
    return handle;
}

// The new object reaches proc as the lparam of WM_INITDIALOG and then belongs to the window.
// Asking gain_dialog_module for the handle also registers the templates before the one for this
// form is looked up.
HWND open_gain_options_dialog(gain_form form, HWND owner, gain_dialog_env env) {
    auto* dialog = new gain_dialog(form, std::move(env));
    HWND hwnd = CreateDialogParam(gain_dialog_module(),
                                  form == gain_form::opus ? gain_dialog_opus : gain_dialog_apply, owner,
                                  &gain_dialog::proc, reinterpret_cast<LPARAM>(dialog));
    if (!hwnd) {
        delete dialog;
        throw std::runtime_error("The dialog window could not be created");
    }
    ShowWindow(hwnd, SW_SHOW);
    return hwnd;
}

// The lambdas hold their own copies of the form and the track list, so the result stays usable
// after the caller's list is gone and on the counting thread.
gain_dialog_env gain_dialog_env_for(gain_form form, const metadb_handle_list_t& tracks) {
    gain_dialog_env env;
    env.load = [form] { return gain_settings_load(form); };
    env.save = [form](const apply_gain_settings& s) { gain_settings_save(form, s); };
    env.track_count = tracks.get_count();
    env.count_album_gains = [tracks](tamberlyne_io::abort_callback& abort) {
        std::size_t count = 0;
        // The flag is tested before each track, so closing the dialog ends a long count early;
        // startInfoLoad then discards the partial result.
        for (std::size_t i = 0; i < tracks.get_count() && !abort.is_aborting(); ++i) {
            file_info_impl info;
            if (!tracks[i]->get_info(info)) {
                // Not in the track database yet: read it from the file.
                try {
                    service_ptr_t<input_info_reader> reader;
                    input_entry::g_open_for_info_read(reader, nullptr, tracks[i]->get_location().get_path(),
                                                      abort);
                    if (reader.is_valid())
                        reader->get_info(tracks[i]->get_location().get_subsong(), info, abort);
                } catch (const std::exception&) {
                    continue; // a track that cannot be read has no album gain
                }
            }
            // Reached with info from the database or from the file; when no reader was obtained,
            // info is still as constructed.
            if (info.load_replaygain().is_album_gain_set()) ++count;
        }
        return count;
    };
    env.start = [form, tracks](const apply_gain_settings& s) {
        if (form == gain_form::opus)
            start_opus_gain_job(tracks, s);
        else
            start_apply_gain_job(tracks, s);
    };
    return env;
}

} // namespace lossless_gain
