// The library error log window: its entries, list, status text, context
// menu, clipboard reports, saving and clearing.
#include "player/metadb/library/ui/library_error_log_dialog.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "foundation/zcl/format.h"
#include "platform/system/desktop_open.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/views/list_view.h"
#include "platform/ui/controls/menus/menu.h"
#include "platform/ui/core/exchange/clipboard.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "player/metadb/library/library_error_log.h"
#include "player/metadb/res/metadb_dialogs.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/service/console.h"
#include "sdk/threads/main_thread_calls.h"
#include "sdk/threads/message_loop.h"
#include "sdk/ui/file_dialog.h"
#include "sdk/ui/popup_message.h"
#include "uilib/clipboard.h"
#include "uilib/dialog/popup_helpers.h"
#include "uilib/win32_utils.h"

namespace tlyn_library {

namespace {

namespace r = tlyn_library::res;

// Numbers start at 1 because the popup menu yields 0 when it is dismissed, and 0 must match no
// command.
enum menu_command : ui::UINT { command_copy = 1, command_show };

// Falls back to the stored path when the file system cannot turn it into a display form, so a row
// or a report still names its file.
std::string display_path(const std::string& path) {
    zcl::stringLite display;
    try {
        tamberlyne_io::filesystem::g_get_display_path(path.c_str(), display);
    } catch (const std::exception&) {
        return path;
    }
    return display.c_str();
}

// The folder holding the file, in the form the file manager opens.
std::string containing_folder(const std::string& path) {
    zcl::stringLite native;
    std::string file = path;
    try {
        if (tamberlyne_io::filesystem::g_get_native_path(path.c_str(), native)) file = native.c_str();
    } catch (const std::exception&) {
        // Not a path of a local file system: open what the text names.
    }
    // "/music/a.flac" has its last slash at 6 and gives "/music". "/a.flac" has it at 0 and keeps
    // that one character, "/". A text without a slash is returned whole.
    const auto slash = file.rfind('/');
    return slash == std::string::npos || slash == 0 ? file.substr(0, slash == 0 ? 1 : std::string::npos)
                                                    : file.substr(0, slash);
}

// The chooser lives in a function so that it is built on first use, whichever of the setter and
// save() comes first. An empty function stands for the default dialog.
error_log_save_chooser& save_chooser() {
    static error_log_save_chooser chooser;
    return chooser;
}

bool default_save_chooser(ui::HWND owner, std::string& path) {
    return tlyn::fileDialogRun(ui::detail::to_handle(owner), "Text files|*.txt", "txt", "Save error log",
                               nullptr, path, true);
}

class error_log_window;
// Set by init() and cleared by destroyed(). The log's line sink finds the window through this
// pointer, and it is what keeps a second window from being made.
error_log_window* g_open = nullptr;

// The object owns itself once its window is up: destroyed() deletes it on WM_DESTROY. It must
// therefore come from new, and nothing may touch it after its window is destroyed.
class error_log_window {
public:
    // WM_INITDIALOG arrives inside CreateDialogParam, so proc() has already set m_window and run
    // init() when the call returns.
    void create(ui::HWND parent) {
        m_window = ui::CreateDialogParam(r::module(), r::error_log_dialog, parent, &proc,
                                         reinterpret_cast<ui::LPARAM>(this));
        if (!m_window) throw std::runtime_error("The library error log window could not be created");
    }

    ui::HWND window() const { return m_window; }

    // A line logged while the window is open: taken once, when its counter
    // is past what the window has shown.
    void take_line(const std::string& text, uint32_t counter) {
        // With 5 as the last counter shown, a line counted 5 is dropped and one counted 6 is
        // taken. This keeps a line that was already loaded from the files from appearing twice.
        if (counter <= m_shown_counter) return;
        // Moved on before parsing, so a line that does not parse still counts as seen.
        m_shown_counter = counter;
        std::string line = text;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        library_error_entry entry;
        if (!library_error_log_parse_line(line, entry)) return;
        // Entry and row are appended together. Row n of the list is entry n of m_entries
        // throughout, and the menu, the double-click and the copying all rely on that.
        m_entries.push_back(std::move(entry));
        add_row(m_entries.size() - 1);
        update_status();
    }

private:
    static ui::INT_PTR proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
        if (msg == ui::WM_INITDIALOG) {
            auto* self = reinterpret_cast<error_log_window*>(lparam);
            ui::SetWindowLongPtr(hwnd, ui::DWLP_USER, lparam);
            self->m_window = hwnd;
            self->init();
            return ui::TRUE;
        }
        auto* self = reinterpret_cast<error_log_window*>(ui::GetWindowLongPtr(hwnd, ui::DWLP_USER));
        // There is no object before WM_INITDIALOG has stored it, nor after destroyed() has cleared
        // the slot; messages in those times get the default handling.
        if (!self) return ui::FALSE;
        switch (msg) {
        case ui::WM_COMMAND:
            switch (ui::LOWORD(wparam)) {
            case r::error_log_clear:
                self->clear();
                return ui::TRUE;
            case r::error_log_save:
                self->save();
                return ui::TRUE;
            case ui::IDCANCEL:
                // DestroyWindow sends WM_DESTROY before it returns, and that deletes the object,
                // so self must not be used after this call.
                ui::DestroyWindow(hwnd);
                return ui::TRUE;
            default:
                return ui::FALSE;
            }
        case ui::WM_NOTIFY: {
            const auto* header = reinterpret_cast<const ui::NMHDR*>(lparam);
            if (header->hwndFrom == self->m_list && header->code == ui::NM_DBLCLK) {
                const int row = reinterpret_cast<const ui::NMITEMACTIVATE*>(lparam)->iItem;
                // A double-click below the last row reports item -1.
                if (row >= 0) self->show_files({static_cast<std::size_t>(row)});
            }
            return ui::FALSE;
        }
        case ui::WM_CONTEXTMENU:
            if (reinterpret_cast<ui::HWND>(wparam) == self->m_list) self->context_menu(lparam);
            return ui::TRUE;
        case ui::WM_DESTROY:
            self->destroyed();
            return ui::FALSE;
        default:
            return ui::FALSE;
        }
    }

    void init() {
        m_list = ui::GetDlgItem(m_window, r::error_log_list);
        ui::SendMessage(m_list, ui::LVM_SETEXTENDEDLISTVIEWSTYLE, 0, ui::LVS_EX_FULLROWSELECT);
        // Widths for 96 dots per inch, scaled to the window's.
        const int dpi = dpi_x_of_window(m_window);
        const struct {
            const char* title;
            int width;
        } columns[] = {{"", 20}, {"File", 300}, {"Status", 150}, {"Time", 120}};
        for (int i = 0; i < 4; ++i) {
            ui::LVCOLUMN column;
            column.mask = ui::LVCF_TEXT | ui::LVCF_WIDTH;
            column.pszText = const_cast<char*>(columns[i].title);
            // At 144 dots per inch the File column becomes 300 * 144 / 96 = 450 pixels wide.
            column.cx = columns[i].width * dpi / 96;
            ui::SendMessage(m_list, ui::LVM_INSERTCOLUMN, static_cast<ui::WPARAM>(i),
                            reinterpret_cast<ui::LPARAM>(&column));
        }
        g_open = this;
        // A log that cannot be read does not stop the window: it opens with the entries that did
        // arrive, and the reason goes to the console.
        try {
            library_error_log_load(m_entries, m_shown_counter);
        } catch (const std::exception& e) {
            console_print_labelled("Could not read the library error log", e.what());
        }
        for (std::size_t i = 0; i < m_entries.size(); ++i)
            add_row(i);
        update_status();
        // Installed after the load, so take_line() compares against the counter the load left
        // behind. The lambda goes through g_open instead of capturing this, and does nothing once
        // the window is gone.
        library_error_log_set_line_sink([](const std::string& line, uint32_t counter) {
            if (g_open) g_open->take_line(line, counter);
        });
        modeless_dialog_registry::set_registered(ui::detail::to_handle(m_window), true);
        ui::ShowWindow(m_window, ui::SW_SHOW);
    }

    static void console_print_labelled(const char* label, const char* text) {
        console_broadcast_labelled(label, text);
    }

    // The sink and the window's pointer to the object are dropped first, so neither a logged line
    // nor a late message can reach it. The deletion has to stay last.
    void destroyed() {
        modeless_dialog_registry::set_registered(ui::detail::to_handle(m_window), false);
        library_error_log_set_line_sink({});
        ui::SetWindowLongPtr(m_window, ui::DWLP_USER, 0);
        if (g_open == this) g_open = nullptr;
        delete this;
    }

    void add_row(std::size_t index) {
        const library_error_entry& e = m_entries[index];
        const int row = listview_insert_item(m_list, static_cast<int>(index), "...");
        listview_set_item_text(m_list, row, 1, display_path(e.path).c_str());
        listview_set_item_text(m_list, row, 2, e.reason.c_str());
        listview_set_item_text(m_list, row, 3, zcl::filetime_to_text(e.time).c_str());
    }

    void update_status() {
        const std::size_t n = m_entries.size();
        const std::string text = n == 0 ? "No errors" : n == 1 ? "1 error" : std::to_string(n) + " errors";
        ui::SetDlgItemText(m_window, r::error_log_status, text.c_str());
    }

    std::vector<std::size_t> selected_rows() {
        std::vector<std::size_t> out;
        // The search looks for the next selected row after the given one. Starting at -1 includes
        // row 0, and the result -1 ends the loop, so rows come out in ascending order.
        for (int row = -1;;) {
            row = static_cast<int>(ui::SendMessage(m_list, ui::LVM_GETNEXTITEM, static_cast<ui::WPARAM>(row),
                                                   ui::LVNI_SELECTED));
            if (row < 0) return out;
            out.push_back(static_cast<std::size_t>(row));
        }
    }

    void context_menu(ui::LPARAM lparam) {
        // Taken before the menu opens. Entries appended meanwhile go to the end and leave these
        // numbers valid, and copy() and show_files() skip numbers past the end.
        const auto rows = selected_rows();
        ui::POINT at{ui::GET_X_LPARAM(lparam), ui::GET_Y_LPARAM(lparam)};
        // The keyboard's menu key sends -1 instead of a position, so the menu then opens at the
        // list's top left corner.
        if (lparam == -1) {
            ui::RECT rc{};
            ui::GetWindowRect(m_list, &rc);
            at = {rc.left, rc.top};
        }
        ui::HMENU menu = ui::CreatePopupMenu();
        const ui::UINT state = rows.empty() ? ui::MF_GRAYED : 0;
        ui::AppendMenu(menu, ui::MF_STRING | state, command_copy, "Copy");
        ui::AppendMenu(menu, ui::MF_STRING | state, command_show, "Show in file manager");
        CMenuDescriptionMap descriptions(m_window);
        descriptions.descriptions[command_copy] =
            "Copies the information of the selected items to the clipboard.";
        descriptions.descriptions[command_show] = "Shows the selected files in the file manager.";
        // The chosen command comes back as the result instead of as a WM_COMMAND message. The
        // description map has to live until then, since its window owns the menu.
        const auto command = static_cast<ui::UINT>(popup_menu_clamped(
            menu, ui::TPM_RETURNCMD | ui::TPM_RIGHTBUTTON, at.x, at.y, descriptions.window()));
        ui::DestroyMenu(menu);
        if (command == command_copy) copy(rows);
        if (command == command_show) show_files(rows);
    }

    // The reports are joined before the clipboard is opened, so it is held only for the exchange
    // itself.
    void copy(const std::vector<std::size_t>& rows) {
        std::string text;
        for (std::size_t row : rows)
            if (row < m_entries.size()) text += library_error_report(m_entries[row]);
        try {
            clipboard_scope scope(m_window);
            ui::EmptyClipboard();
            clipboard_set_text(text.c_str());
        } catch (const std::exception& e) {
            console_broadcast_labelled("Could not copy to the clipboard", e.what());
        }
    }

    // Opens one folder for each row, so two selected files of the same folder open it twice.
    void show_files(const std::vector<std::size_t>& rows) {
        for (std::size_t row : rows)
            if (row < m_entries.size()) platform::open_in_desktop(containing_folder(m_entries[row].path));
    }

    void clear() {
        library_error_log_clear();
        // Back at 0, so a log that counts from the beginning again after clearing still gets its
        // lines past the check in take_line().
        m_shown_counter = 0;
        m_entries.clear();
        ui::SendMessage(m_list, ui::LVM_DELETEALLITEMS, 0, 0);
        update_status();
    }

    void save() {
        std::string path;
        const error_log_save_chooser& chooser = save_chooser();
        // The window can be closed, and this object deleted, while the chooser runs. The copied
        // pointer keeps the flag alive past the object, and it is tested before any member is used
        // again.
        const auto alive = m_alive;
        if (!(chooser ? chooser(m_window, path) : default_save_chooser(m_window, path)) || !*alive) return;
        // Built after the chooser returns and from all entries, whatever the selection, so errors
        // logged while it was open are saved too.
        std::string text;
        for (const library_error_entry& e : m_entries)
            text += library_error_report(e);
        std::FILE* f = std::fopen(path.c_str(), "wb");
        int error = f ? 0 : errno;
        if (f) {
            // A short write may leave errno at 0, which would read as success here; EIO takes its
            // place. Closing writes out what is still buffered and can fail as well, but an
            // earlier error is kept.
            if (std::fwrite(text.data(), 1, text.size(), f) != text.size()) error = errno ? errno : EIO;
            if (std::fclose(f) != 0 && !error) error = errno;
        }
        // A failed save is told, so that nobody relies on a file that is not there.
        if (error) {
            const std::string message =
                "Could not save the error log to \"" + path + "\": " + std::strerror(error);
            popup_message_show(message.c_str(), "Save error log", popup_icon::information);
        }
    }

    ui::HWND m_window = nullptr;
    ui::HWND m_list = nullptr;
    std::vector<library_error_entry> m_entries;
    uint32_t m_shown_counter = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

public:
    ~error_log_window() { *m_alive = false; }
};

} // namespace

void library_error_log_show(ui::HWND parent) {
    if (g_open) {
        ui::ShowWindow(g_open->window(), ui::SW_SHOW);
        ui::SetFocus(g_open->window());
        return;
    }
    auto* made = new error_log_window();
    try {
        made->create(parent);
    } catch (...) {
        // When g_open names the object, its window holds it and destroyed() will delete it. An
        // object whose dialog never came up has no window to do that, so it is deleted here.
        if (g_open != made) delete made;
        throw;
    }
}

ui::HWND library_error_log_window() {
    return g_open ? g_open->window() : nullptr;
}

void library_error_log_set_save_chooser(error_log_save_chooser chooser) {
    save_chooser() = std::move(chooser);
}

// Ends with an empty line, so copying and saving can simply put reports one after another. The
// line ends are CR LF, which the binary mode of save() keeps as they are.
std::string library_error_report(const library_error_entry& entry) {
    return "File:\r\n" + display_path(entry.path) + "\r\nStatus:\r\n" + entry.reason +
           "\r\nTime of occurrence: \r\n" + zcl::filetime_to_text(entry.time).c_str() + "\r\n\r\n";
}

} // namespace tlyn_library
