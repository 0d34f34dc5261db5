// The browse panel: the search controls, the jobs on the radio worker, the
// results with their sort, and the station menu.
#include "player/filesystems/radio/ui/browse_panel.h"

#include <cstring>
#include <memory>
#include <stdexcept>
#include <utility>

#include "foundation/zcl/utf8.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/menus/menu.h"
#include "platform/ui/controls/common/sys_link.h"
#include "platform/ui/core/accessibility.h"
#include "platform/ui/core/exchange/clipboard.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/paint.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/timer.h"
#include "platform/ui/core/window.h"
#include "player/filesystems/net/net_request.h"
#include "player/filesystems/radio/radio_playback.h"
#include "player/filesystems/radio/radio_station_store.h"
#include "player/filesystems/radio/radio_worker.h"
#include "player/filesystems/radio/ui/radio_list_control.h"
#include "player/filesystems/res/dialogs.h"
#include "sdk/config/config_store.h"
#include "sdk/ui/popup_windows.h"
#include "sdk/metadb/file_info.h"
#include "sdk/service/abort_callback.h"
#include "sdk/threads/main_thread_calls.h"
#include "uilib/clipboard.h"
#include "uilib/dark_mode_hooks.h"
#include "uilib/dialog/CDialogAnchorResizer.h"
#include "uilib/dialog/popup_helpers.h"
#include "uilib/edit/CEditWithButtons.h"
#include "uilib/win32_utils.h"

namespace tlyn_radio {

namespace {

namespace r = tlyn_filesystems::res;

constexpr ui::UINT_PTR search_timer = 666;
constexpr const char* loading_text = "Loading...";
constexpr const char* no_results_text = "No results.";
// Indexed by column number and also the text saved for the sort column, so the order must match
// the list's columns, and a changed word loses a saved sort.
constexpr const char* column_names[] = {"name", "codec", "bitrate", "popularity"};
constexpr const char* value_keys[] = {"radio.browse.country", "radio.browse.language", "radio.browse.tag"};

// Starts at 1 because the popup menu returns 0 when the user dismisses it.
enum menu_command : ui::UINT { command_play = 1, command_copy, command_home_page, command_add, command_details };

using abort_ptr = std::shared_ptr<tamberlyne_io::abort_callback_impl>;

// Built on first use and handed out by reference so that it can be swapped. A panel copies it when
// constructed, so a swap reaches only panels made later.
radio_directory& directory() {
    static radio_directory current = default_radio_directory();
    return current;
}

tlyn::configStore::ptr config() {
    return tlyn::configStore::get();
}

// Bytes decide when the logical comparison calls two texts equal, so different texts keep a fixed
// order. The result is exactly -1, 0 or 1, ready to be multiplied by a direction.
int compare_text(const std::string& a, const std::string& b) {
    const int c = zcl::compare_logical_utf8(a.c_str(), b.c_str());
    if (c != 0) return c < 0 ? -1 : 1;
    const int bytes = std::strcmp(a.c_str(), b.c_str());
    return bytes < 0 ? -1 : bytes > 0 ? 1 : 0;
}

int compare_number(int32_t a, int32_t b) {
    return a < b ? -1 : a > b ? 1 : 0;
}


// Lives as long as its window, which holds the pointer in DWLP_USER. Its members change on the
// main thread only: a job on the worker fetches into its own vector and posts the result back,
// where it is dropped if the job's abort object has been set. While m_status is not empty, the
// list shows that text as its single row and the station rows are out of reach.
class browse_panel final : public IListControlOwnerDataHost {
public:
    // m_list is given the member m_host because the argument has been moved from by then, so
    // m_host must be declared before m_list.
    explicit browse_panel(ui_element_host_callback::ptr host)
        : m_host(std::move(host)), m_directory(directory()), m_list(this, m_host),
          m_resizer({anchor_packed(r::browse_value, anchor_size_x), anchor_packed(r::browse_name, anchor_size_x),
                     anchor_packed(r::browse_list, anchor_size_x | anchor_size_y),
                     anchor_packed(r::browse_link, anchor_move_y)},
                    {}, {}, false),
          // A screen reader that has read the program's windows names each
          // search box by a label before it.
          m_template(ui::acc::client_object_requested() ? r::browse_labelled_dialog : r::browse_dialog) {}

    int template_id() const { return m_template; }

    static ui::INT_PTR proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
        if (msg == ui::WM_INITDIALOG) {
            auto* self = reinterpret_cast<browse_panel*>(lparam);
            // Both links come before init(), whose calls can send messages back to this procedure.
            ui::SetWindowLongPtr(hwnd, ui::DWLP_USER, lparam);
            self->m_hwnd = hwnd;
            self->init();
            // The resizer takes the controls as they stand, the list in its
            // placeholder's place.
            ui::LRESULT ignored = 0;
            self->m_resizer.ProcessWindowMessage(hwnd, msg, wparam, lparam, ignored);
            return ui::FALSE;
        }
        auto* self = of(hwnd);
        if (!self) return ui::FALSE;
        ui::LRESULT result = 0;
        const bool consumed = self->m_resizer.ProcessWindowMessage(hwnd, msg, wparam, lparam, result);
        // The list and its header draw themselves anew at their new size.
        if (msg == ui::WM_SIZE && self->m_list.m_hWnd)
            ui::RedrawWindow(self->m_list.m_hWnd, nullptr, nullptr,
                             ui::RDW_INVALIDATE | ui::RDW_ERASE | ui::RDW_ALLCHILDREN);
        if (consumed) return ui::TRUE;
        switch (msg) {
        case ui::WM_COMMAND:
            self->command(ui::LOWORD(wparam), ui::HIWORD(wparam));
            return ui::FALSE;
        case ui::WM_TIMER:
            if (wparam != search_timer) return ui::FALSE;
            // A Windows timer repeats until killed, and one pause in typing should start one
            // search.
            ui::KillTimer(hwnd, search_timer);
            // The user may have left the name search within the 200 ms, so the type is checked
            // again. The -1 is ignored for names, whose term comes from the edit box.
            if (self->m_initialised && !self->m_closing && self->type() == 3) self->apply_combo_main(-1);
            return ui::TRUE;
        case ui::WM_NOTIFY: {
            const auto* header = reinterpret_cast<const ui::NMHDR*>(lparam);
            if (header->idFrom != static_cast<ui::UINT_PTR>(r::browse_link)) return ui::FALSE;
            if (header->code == ui::NM_CLICK || header->code == ui::NM_RETURN) {
                const std::string site = radio_directory_site();
                if (!site.empty()) tlyn_net::SafeOpenURL(ui::detail::to_handle(FindOwningPopup(hwnd)), site);
            }
            return ui::TRUE;
        }
        case ui::WM_CONTEXTMENU:
            return self->context_menu(reinterpret_cast<ui::HWND>(wparam),
                                      {ui::GET_X_LPARAM(lparam), ui::GET_Y_LPARAM(lparam)})
                       ? ui::TRUE
                       : ui::FALSE;
        case ui::WM_DESTROY:
            // Set first so that commands still arriving do nothing and no new job starts. Aborting
            // makes posted callbacks return before they touch the panel; they run on this same
            // thread, so their check cannot race with the deletion.
            self->m_closing = true;
            ui::KillTimer(hwnd, search_timer);
            self->abort_job();
            return ui::FALSE;
        case ui::WM_NCDESTROY:
            // This is the last message a window gets. Clearing the pointer first makes of() answer
            // null for this window during the deletion.
            ui::SetWindowLongPtr(hwnd, ui::DWLP_USER, 0);
            delete self;
            return ui::FALSE;
        default:
            return ui::FALSE;
        }
    }

    // Accepts any window, including null: the dialog procedure is compared first, because only
    // then is DWLP_USER known to hold a panel or zero.
    static browse_panel* of(ui::HWND hwnd) {
        if (!hwnd || ui::GetWindowLongPtr(hwnd, ui::DWLP_DLGPROC) != reinterpret_cast<ui::LONG_PTR>(&proc))
            return nullptr;
        return reinterpret_cast<browse_panel*>(ui::GetWindowLongPtr(hwnd, ui::DWLP_USER));
    }

    CListControlOwnerData& list() { return m_list; }
    bool has_results() const { return m_status.empty() && !m_results.empty(); }

    void notify(const GUID& what) {
        if (what == ui_element_notify::font_changed) m_list.apply_host_look();
        if (what == ui_element_notify::colours_changed) m_list.colours_changed();
    }

    // ---- the list's data ----

    size_t listGetItemCount(ctx_t) override { return m_status.empty() ? m_results.size() : 1; }
    std::string listGetSubItemText(ctx_t, size_t item, size_t column) override {
        if (!m_status.empty()) return column == 0 ? m_status : std::string();
        if (item >= m_results.size()) return {};
        const radioBrowser::stream_t& s = m_results[item];
        switch (column) {
        case 0:
            return s.name;
        case 1:
            return s.codec;
        case 2:
            // Zero or less is left blank, unlike popularity, which shows its 0.
            return s.bitrate > 0 ? std::to_string(s.bitrate) : std::string();
        case 3:
            return std::to_string(s.clickcount);
        default:
            return {};
        }
    }
    void listExecuteItem(ctx_t, size_t item) override {
        if (m_status.empty() && item < m_results.size()) m_directory.play(m_results[item]);
    }
    // A second click on the same column reverses it. A new column starts ascending for name and
    // codec and descending for the numbers: from the default popularity, a click on Bitrate gives
    // -1 and another gives 1. The choice is saved even when a single row leaves nothing to sort.
    void listColumnHeaderClick(ctx_t, size_t column) override {
        if (!has_results() || column > 3) return;
        const int c = static_cast<int>(column);
        if (c == m_sort_column)
            m_direction = -m_direction;
        else {
            m_sort_column = c;
            m_direction = c <= browse_by_codec ? 1 : -1;
        }
        config()->setConfigString("radio.browse.sortColumn", column_names[c]);
        config()->setConfigBool("radio.browse.sortDescending", m_direction < 0);
        header_set_sort_indicator(m_list.GetHeaderCtrl(), m_sort_column, m_direction > 0);
        if (sortStreams(m_results, m_sort_column, m_direction)) m_list.ReloadData();
    }

private:
    // The list is built before the search controls, because show_for_type() can already put a
    // status into it and start a job.
    void init() {
        if (!m_list.CreateInDialog(m_hwnd, r::browse_list))
            throw std::runtime_error("The list of stations could not be created");
        m_list.list_header_create(0x82);
        ui::RECT client{};
        ui::GetClientRect(m_list.m_hWnd, &client);
        // 120 dialog units cover the three columns of 40 added below, and Name gets the rest. If
        // they map to 210 pixels in a list 600 wide, Name is 390; a list narrower than the three
        // gives 0.
        ui::RECT numbers{0, 0, 120, 0};
        ui::MapDialogRect(m_hwnd, &numbers);
        m_list.list_header_add_column("Name", std::max(0, static_cast<int>(client.right - numbers.right)));
        m_list.AddColumnDLU("Codec", 40);
        m_list.AddColumnDLU("Bitrate", 40);
        m_list.AddColumnDLU("Popularity", 40);
        m_list.apply_host_look();

        // An empty or unknown saved name matches nothing and keeps the default, popularity
        // descending.
        const std::string stored = config()->getConfigStringText("radio.browse.sortColumn", "");
        for (int c = 0; c < 4; ++c)
            if (stored == column_names[c]) {
                m_sort_column = c;
                m_direction = config()->getConfigBool("radio.browse.sortDescending", false) ? -1 : 1;
            }
        if (m_direction != 0) header_set_sort_indicator(m_list.GetHeaderCtrl(), m_sort_column, m_direction > 0);
        m_dark = tlyn::dark_mode_hooks_attach(m_hwnd);

        m_type = ui::GetDlgItem(m_hwnd, r::browse_type);
        m_value = ui::GetDlgItem(m_hwnd, r::browse_value);
        m_name = ui::GetDlgItem(m_hwnd, r::browse_name);
        if (auto* edit = CEditWithButtons::attach(m_name)) edit->AddClearButton();
        // The position here is the search type used throughout: 0 to 2 select the entry of
        // value_keys and m_values, and all four select the search in default_radio_directory().
        for (const char* label : {"Country", "Language", "Tag", "Name"})
            ui::SendMessage(m_type, ui::CB_ADDSTRING, 0, reinterpret_cast<ui::LPARAM>(label));
        int index = static_cast<int>(config()->getConfigInt("radio.browse.type", 0));
        if (index < 0 || index > 3) index = 0;
        ui::SendMessage(m_type, ui::CB_SETCURSEL, static_cast<ui::WPARAM>(index), 0);
        show_for_type(index);
        m_initialised = true;
    }

    int type() const { return static_cast<int>(ui::SendMessage(m_type, ui::CB_GETCURSEL, 0, 0)); }

    // Countries, languages and tags share one combo box, so a change among them refills it. The
    // name search has its own edit box and waits for typing.
    void show_for_type(int index) {
        const bool by_name = index == 3;
        ui::ShowWindow(m_value, by_name ? ui::SW_HIDE : ui::SW_SHOW);
        ui::ShowWindow(m_name, by_name ? ui::SW_SHOW : ui::SW_HIDE);
        if (!by_name) fill_tags(index);
    }

    void command(int id, int code) {
        if (!m_initialised || m_closing) return;
        if (id == r::browse_type && code == ui::CBN_SELCHANGE) {
            const int index = type();
            config()->setConfigInt("radio.browse.type", index);
            show_for_type(index);
        } else if (id == r::browse_value && code == ui::CBN_SELCHANGE) {
            const int index = static_cast<int>(ui::SendMessage(m_value, ui::CB_GETCURSEL, 0, 0));
            if (index < 0) return;
            const int t = type();
            // Saves the text and not the position, since a later list may order its values
            // differently.
            if (t >= 0 && t <= 2 && static_cast<size_t>(index) < m_values[t].size())
                config()->setConfigString(value_keys[t], m_values[t][static_cast<size_t>(index)].c_str());
            apply_combo_main(index);
        } else if (id == r::browse_name && code == ui::EN_CHANGE) {
            // Setting a timer that is already running restarts it, so the search comes 200 ms
            // after the last change and not for each letter.
            ui::SetTimer(m_hwnd, search_timer, 200);
        }
    }

    void set_status(const char* text) {
        m_status = text;
        m_results.clear();
        m_list.ReloadData();
    }

    // Runs twice for a type whose values are not yet stored. The first pass shows the loading text
    // and queues the fetch; the callback stores the values and calls this again, which fills the
    // combo box. Later calls use the stored values. An empty answer is not stored, so choosing the
    // type again asks again.
    void fill_tags(int t) {
        abort_job();
        ui::SendMessage(m_value, ui::CB_RESETCONTENT, 0, 0);
        if (t < 0 || t > 2) return;
        if (m_values[t].empty()) {
            set_status(loading_text);
            // A copy for the worker thread, which may still be in the call after the panel is
            // gone.
            const auto list_values = m_directory.list_values;
            start_worker([this, t, list_values](abort_ptr abort) {
                auto values = std::make_shared<std::vector<std::string>>(list_values(t));
                if (abort->is_aborting()) return;
                tlyn::postToMainThread([this, t, values, abort] {
                    // This is the check that counts: it runs on the main thread, where jobs are
                    // aborted, so no abort can slip in between it and the lines below. The earlier
                    // one only saves a needless post.
                    if (abort->is_aborting()) return;
                    set_status(no_results_text);
                    if (values->empty()) return;
                    m_values[t] = std::move(*values);
                    // This aborts the very job whose callback is running. The check above has
                    // already passed, and the captured pointer keeps the abort object alive.
                    fill_tags(t);
                });
            });
            return;
        }
        const std::string saved = config()->getConfigStringText(value_keys[t], "");
        int remembered = -1;
        for (size_t i = 0; i < m_values[t].size(); ++i) {
            ui::SendMessage(m_value, ui::CB_ADDSTRING, 0, reinterpret_cast<ui::LPARAM>(m_values[t][i].c_str()));
            if (remembered < 0 && m_values[t][i] == saved) remembered = static_cast<int>(i);
        }
        if (remembered >= 0) ui::SendMessage(m_value, ui::CB_SETCURSEL, static_cast<ui::WPARAM>(remembered), 0);
        apply_combo_main(remembered);
    }

    // For types 0 to 2, index is a position in m_values, and a negative one means no choice. For
    // type 3 it is ignored and the term is read from the edit box.
    void apply_combo_main(int index) {
        m_results.clear();
        const int t = type();
        std::string term;
        if (t == 3) {
            term = ui::get_dlg_item_text(m_hwnd, r::browse_name);
            // Counts bytes, so "ro" ends here and "roc" searches, while a single character of
            // three UTF-8 bytes is also enough.
            if (term.size() < 3) return m_list.ReloadData();
        } else {
            if (index < 0) return m_list.ReloadData();
            if (t >= 0 && t <= 2 && static_cast<size_t>(index) < m_values[t].size())
                term = m_values[t][static_cast<size_t>(index)];
        }
        if (!term.empty()) {
            set_status(loading_text);
            const auto search = m_directory.search;
            start_worker([this, t, term, search](abort_ptr abort) {
                auto found = std::make_shared<std::vector<radioBrowser::stream_t>>(search(t, term));
                if (abort->is_aborting()) return;
                tlyn::postToMainThread([this, found, abort] {
                    if (abort->is_aborting()) return;
                    if (found->empty()) return set_status(no_results_text);
                    // Must be empty before the reload, or the list would go on showing the loading
                    // text in place of the stations.
                    m_status.clear();
                    m_results = std::move(*found);
                    sortStreams(m_results, m_sort_column, m_direction);
                    m_list.ReloadData();
                });
            });
        }
        m_list.ReloadData();
    }

    // At most one job per panel is current. Each has its own abort object: with a shared one,
    // resetting it for the next job would bring an abandoned job back to life.
    void start_worker(std::function<void(abort_ptr)> job) {
        abort_job();
        if (m_closing) return;
        m_job = std::make_shared<tamberlyne_io::abort_callback_impl>();
        abort_ptr abort = m_job;
        radio_worker_enqueue([this, job = std::move(job), abort] {
            try {
                job(abort);
            } catch (const std::exception& e) {
                if (abort->is_aborting()) return;
                // The text is copied because the exception is gone once this handler ends, while
                // the posted call may run later.
                std::string message = e.what();
                tlyn::postToMainThread([this, message, abort] {
                    if (abort->is_aborting()) return;
                    m_status = message;
                    m_results.clear();
                    m_list.ReloadData();
                });
            }
        });
    }

    // Sets a flag and does not wait, so the window stays responsive while a fetch is under way.
    // The fetch runs on, and its result is discarded at the next check.
    void abort_job() {
        if (m_job) m_job->abort();
        m_job.reset();
    }

    // False leaves the message unhandled, as in the host's edit mode. A request inside the list
    // with no station selected returns true, so it counts as handled although no menu opens.
    bool context_menu(ui::HWND target, ui::POINT at) {
        if (m_host.is_valid() && m_host->is_edit_mode_enabled()) return false;
        if (target != m_list.m_hWnd || !m_list.list_context_menu_point(at)) return false;
        const size_t row = m_list.list_single_selection();
        if (!m_status.empty() || row >= m_results.size()) return true;
        // A copy, because the menu runs its own message loop, in which a posted search result can
        // replace m_results.
        const radioBrowser::stream_t station = m_results[row];
        ui::HWND owner = FindOwningPopup(m_hwnd);
        ui::HMENU menu = ui::CreatePopupMenu();
        ui::AppendMenu(menu, ui::MF_STRING, command_play, "Play");
        menu_item_set_default(menu, command_play);
        ui::AppendMenu(menu, ui::MF_STRING | (station.homepage.empty() ? ui::MF_GRAYED : 0), command_home_page,
                       "Open home page");
        ui::AppendMenu(menu, ui::MF_STRING, command_copy, "Copy stream URL");
        ui::AppendMenu(menu, ui::MF_STRING, command_add, "Add to the station list");
        ui::AppendMenu(menu, ui::MF_STRING, command_details, "Station details");
        // TPM_RETURNCMD hands the chosen command back here instead of posting WM_COMMAND to the
        // owner window.
        const auto command = static_cast<ui::UINT>(
            popup_menu_clamped(menu, ui::TPM_RETURNCMD | ui::TPM_RIGHTBUTTON, at.x, at.y, owner));
        ui::DestroyMenu(menu);
        switch (command) {
        case command_play:
            m_directory.play(station);
            break;
        case command_copy:
            try {
                clipboard_scope clipboard(m_hwnd);
                ui::EmptyClipboard();
                clipboard_set_text(station.url.c_str());
            } catch (...) {
                ui::MessageBeep(0);
            }
            break;
        case command_home_page:
            if (!station.homepage.empty()) tlyn_net::SafeOpenURL(ui::detail::to_handle(owner), station.homepage);
            break;
        case command_add: {
            file_info_impl info;
            radio_station_to_info(station, info);
            // A failed write ends in a beep, so that the exception does not leave through the
            // window procedure.
            try {
                radio_store_add_station(station.url, info, true);
            } catch (const std::exception&) {
                ui::MessageBeep(0);
            }
            break;
        }
        case command_details: {
            const std::string site = radio_directory_site();
            if (!site.empty())
                tlyn_net::SafeOpenURL(ui::detail::to_handle(owner),
                            site + "history/" + radioBrowser::urlEscape(station.stationuuid));
            break;
        }
        default:
            break;
        }
        return true;
    }

    ui::HWND m_hwnd = nullptr;
    ui_element_host_callback::ptr m_host;
    radio_directory m_directory;
    radio_list_control m_list;
    CDialogAnchorResizer m_resizer;
    ui::HWND m_type = nullptr, m_value = nullptr, m_name = nullptr;
    // Null before the first job and after an abort. The object of a finished job stays here until
    // the next one replaces it.
    abort_ptr m_job;
    bool m_initialised = false, m_closing = false;
    std::vector<std::string> m_values[3];
    std::vector<radioBrowser::stream_t> m_results;
    int m_sort_column = browse_by_popularity;
    // 1 is ascending and -1 descending, so the list starts with the most popular first.
    int m_direction = -1;
    std::string m_status;
    int m_template;
    service_ptr_t<tlyn::dark_mode_hooks> m_dark; // kept until the window is destroyed
};

} // namespace

// False means that the order was left as it was: fewer than two stations, or a direction of 0.
// Equal stations keep their earlier order, so sorting by name and then by codec leaves the names
// sorted within each codec.
bool sortStreams(std::vector<radioBrowser::stream_t>& streams, int column, int direction) {
    if (streams.size() < 2 || direction == 0) return false;
    std::stable_sort(streams.begin(), streams.end(),
                     [column, direction](const radioBrowser::stream_t& a, const radioBrowser::stream_t& b) {
                         int c = 0;
                         switch (column) {
                         case browse_by_name:
                             c = compare_text(a.name, b.name);
                             break;
                         case browse_by_codec:
                             c = compare_text(a.codec, b.codec);
                             break;
                         case browse_by_bitrate:
                             c = compare_number(a.bitrate, b.bitrate);
                             break;
                         default:
                             c = compare_number(a.clickcount, b.clickcount);
                             break;
                         }
                         // With direction -1, bitrates 320 and 128 compare as 1, and 1 times -1 is
                         // below zero, so 320 goes first. Equal values give 0 and so false in both
                         // directions, as std::stable_sort requires.
                         return c * direction < 0;
                     });
    return true;
}

// The panel calls list_values and search on the worker thread and play on the main thread, so a
// replacement must suit both.
radio_directory default_radio_directory() {
    radio_directory d;
    d.list_values = [](int type) { return radioBrowser::listValues(type); };
    d.search = [](int type, const std::string& term) {
        switch (type) {
        case 0:
            return radioBrowser::searchByCountry(term);
        case 1:
            return radioBrowser::searchByLanguage(term);
        case 2:
            return radioBrowser::searchByTag(term);
        default:
            return radioBrowser::searchByName(term);
        }
    };
    d.play = [](const radioBrowser::stream_t& station) { return playThisStream(station); };
    return d;
}

// Returns the previous set, so that a caller can put it back.
radio_directory radio_browse_set_directory(radio_directory replacement) {
    return std::exchange(directory(), std::move(replacement));
}

// Empty when no host is configured, which the panel takes as nothing to open. Otherwise it ends in
// a slash, so a path can be appended directly.
std::string radio_directory_site() {
    const std::string host = config()->getConfigStringText(radioBrowser::server_list_host_key, "");
    return host.empty() ? std::string() : "https://" + host + "/";
}

ui::HWND create_browse_panel(ui::HWND parent, ui_element_host_callback::ptr host) {
    auto* panel = new browse_panel(std::move(host));
    ui::HWND hwnd = ui::CreateDialogParam(r::module(), panel->template_id(), parent, &browse_panel::proc,
                                          reinterpret_cast<ui::LPARAM>(panel));
    // Once the window exists it owns the panel and deletes it in WM_NCDESTROY; a failed creation
    // leaves it to be deleted here.
    if (!hwnd) {
        delete panel;
        throw std::runtime_error("The station search could not be created");
    }
    return hwnd;
}

// Null for a window that is not a browse panel. The pointer is good only while the window lives.
CListControlOwnerData* browse_panel_list(ui::HWND panel) {
    auto* self = browse_panel::of(panel);
    return self ? &self->list() : nullptr;
}

void browse_panel_notify(ui::HWND panel, const GUID& what) {
    if (auto* self = browse_panel::of(panel)) self->notify(what);
}

bool browse_panel_has_results(ui::HWND panel) {
    auto* self = browse_panel::of(panel);
    return self && self->has_results();
}

} // namespace tlyn_radio
