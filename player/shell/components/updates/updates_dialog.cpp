// Dialog 258: the offers' list with its check boxes, the details of the
// selected offer, skipping a version, the remembered size, and OK/Cancel.
#include "player/shell/components/updates/updates_dialog.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "foundation/zcl/utf8.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/menus/menu.h"
#include "platform/ui/controls/common/sys_link.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "player/core/startup/exit_wait.h"
#include "player/shell/components/components_page.h"
#include "player/shell/components/updates/skipped_updates.h"
#include "player/shell/res/components_dialogs.h"
#include "sdk/config/cfg_var.h"
#include "sdk/net/web_address_opener.h"
#include "uilib/cell_types.h"
#include "uilib/dark_mode.h"
#include "uilib/dialog/CDialogAnchorResizer.h"
#include "uilib/dialog/popup_helpers.h"
#include "uilib/list/CListControlOwnerData.h"
#include "uilib/list/IListControlOwnerDataHost.h"
#include "uilib/win32_utils.h"

namespace tlyn_shell {

namespace {

namespace r = tlyn_shell::res;

// Shows the offers of an update check in a modeless dialog and passes the ticked ones to the
// components page when it closes. The entries stay in the order they were given, while a separate
// list of rows carries the order on screen and the ticked and skipped marks. The list control asks
// for its cells through the host methods, so code that reorders rows or changes their marks from
// outside the list has to reload it. Closing copies the choices out first, then destroys the
// window and clears the offers, and only then calls the page.
config_blob_value g_dialog_size(guid_cfg_update_dialog_size);

// Writes the low byte first whatever the machine's byte order: 300 becomes 2C 01 00 00. The cast
// to unsigned keeps the shift well defined for negative values.
void put32(uint8_t* at, int32_t value) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
}
// The reverse of put32. The highest byte is made unsigned before its shift, as it would otherwise
// run into the sign bit of an int.
int32_t get32(const uint8_t* at) {
    return static_cast<int32_t>(at[0] | at[1] << 8 | at[2] << 16 | static_cast<uint32_t>(at[3]) << 24);
}

// An offer without an address makes this a no-op, so the link and the list's execute action can
// call it unchecked.
void open_address(ui::HWND owner, const std::string& address) {
    if (address.empty()) return;
    if (service_ptr_t<web_address_opener> opener; std_api_try_get(opener))
        opener->open(ui::detail::to_handle(owner), address.c_str());
}

// The four numbers say how much of the dialog's growth the left, top, right and bottom edges
// follow. Widening by 100 moves the right edge of the installed version and the left edge of the
// author by 50 each, so the two columns share the space. The notes take the extra height, and the
// buttons keep to the bottom right corner.
const DialogAnchor g_anchors[] = {
    {r::updates_list, 0, 0, 1, 0},
    {r::updates_link, 0, 0, 1, 0},
    {r::updates_installed_label, 0, 0, 0, 0},
    {r::updates_latest_label, 0, 0, 0, 0},
    {r::updates_installed, 0, 0, 0.5f, 0},
    {r::updates_latest, 0, 0, 0.5f, 0},
    {r::updates_author_label, 0.5f, 0, 0.5f, 0},
    {r::updates_released_label, 0.5f, 0, 0.5f, 0},
    {r::updates_author, 0.5f, 0, 1, 0},
    {r::updates_released, 0.5f, 0, 1, 0},
    {r::updates_notes, 0, 0, 1, 1},
    {r::updates_not_automatic, 0, 1, 1, 1},
    {ui::IDOK, 1, 1, 1, 1},
    {ui::IDCANCEL, 1, 1, 1, 1},
};

} // namespace

std::string update_link_text(const std::string& display_name) {
    std::string name = display_name;
    for (const char* tag : {"<a>", "</a>"})
        for (std::size_t at; (at = name.find(tag)) != std::string::npos;)
            name.erase(at, std::strlen(tag));
    std::string literal;
    // The link control takes a single ampersand as the mark of an access key, so each one is
    // doubled: "Rock & Pop" goes in as "Rock && Pop" and is shown as written.
    for (char c : name) {
        literal += c;
        if (c == '&') literal += '&';
    }
    return "<a>" + literal + "</a>";
}

// Rewrites the notes line by line for the edit control, which needs a carriage return and line
// feed at each break, and turns leading stars into bullets.
std::string update_notes_text(const std::string& notes) {
    std::string text;
    std::size_t start = 0;
    // The loop also runs with start equal to the size, so a final line break is kept: "a\n" yields
    // "a" and then an empty last line. Empty notes pass through once and give an empty text.
    for (bool first = true; start <= notes.size(); first = false) {
        std::size_t end = notes.find('\n', start);
        const bool last = end == std::string::npos;
        std::string line = notes.substr(start, last ? std::string::npos : end - start);
        // A carriage return before the line feed is dropped, since the break added below brings
        // its own.
        if (!last && !line.empty() && line.back() == '\r') line.pop_back();
        const std::size_t blanks = line.find_first_not_of(' ');
        // Only the star is replaced, by the three UTF-8 bytes of a bullet, so the indent and the
        // blank after it survive: "  * fix" keeps its two leading spaces. The npos test must come
        // first, because compare throws when its position lies past the end.
        if (blanks != std::string::npos && line.compare(blanks, 2, "* ") == 0)
            line.replace(blanks, 1, "\xE2\x80\xA2");
        // The flag is used rather than a test for empty text, so that blank lines at the start of
        // the notes are not lost.
        if (!first) text += "\r\n";
        text += line;
        if (last) break;
        start = end + 1;
    }
    return text;
}

// The window side of the dialog: it handles the messages and serves the list as its host. Entries
// and rows belong to the owner and are reached through m_owner, so this object can outlive several
// rounds of offers and windows.
class component_updates_dialog::impl final : private IListControlOwnerDataHost {
public:
    explicit impl(component_updates_dialog& owner) : m_owner(owner) {}

    class offers_list : public CListControlOwnerData {
    public:
        offers_list(IListControlOwnerDataHost* host, impl& owner)
            : CListControlOwnerData(host), m_impl(owner) {}
        // A box appears only in the first column, and only for rows where a tick has an effect:
        // those with a package to install or a component to remove.
        const cell_type* GetCellType(size_t item, size_t column) const override {
            if (column == 0 && m_impl.has_package(item)) return &cellCheckBox;
            return CListControlOwnerData::GetCellType(item, column);
        }
        bool AllowInteractiveCells() const override { return true; }
        bool GetCellCheckState(size_t item, size_t) const override {
            return item < m_impl.rows().size() && m_impl.rows()[item].checked;
        }
        // A skipped version cannot be ticked until its skip is taken back. The row is changed
        // before the base class is told, because the list reads the state back through
        // GetCellCheckState.
        void SetCellCheckState(size_t item, size_t column, bool value) override {
            if (item >= m_impl.rows().size() || m_impl.rows()[item].skipped) return;
            m_impl.rows()[item].checked = value;
            CListControlOwnerData::SetCellCheckState(item, column, value);
        }

    private:
        impl& m_impl;
    };

    std::vector<row_state>& rows() { return m_owner.m_rows; }
    // Goes from the position on screen to the offer: after sorting, row 0 may well stand for entry
    // 2. The row must be in range, so callers check it first.
    const component_update_entry& entry_of(size_t row) {
        return m_owner.m_entries[m_owner.m_rows[row].entry];
    }
    // Obsolete components get a box too: ticking one queues its removal.
    bool has_package(size_t row) {
        if (row >= rows().size()) return false;
        const component_update_entry& e = entry_of(row);
        return !e.package_path.empty() || e.new_version == obsolete_version;
    }

    void create(components_page& page) {
        m_page = &page;
        // Fresh rows come in the order of the entries, so no column counts as sorted yet.
        m_sort = 0;
        ui::HWND window = ui::CreateDialogParam(r::components_module(), r::updates_dialog, page.window(),
                                                &proc, reinterpret_cast<ui::LPARAM>(this));
        if (!window) throw std::runtime_error("The updates dialog could not be created");
    }

    CListControlOwnerData& list() { return m_list; }

private:
    static ui::INT_PTR proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
        if (msg == ui::WM_INITDIALOG) {
            ui::SetWindowLongPtr(hwnd, ui::DWLP_USER, lparam);
            auto* self = reinterpret_cast<impl*>(lparam);
            // Must be set before init, which finds its controls through the owner's window.
            self->m_owner.m_window = hwnd;
            ui::LRESULT ignored = 0;
            self->m_resizer.ProcessWindowMessage(hwnd, msg, wparam, lparam, ignored);
            self->init();
            // False tells the dialog manager to leave the focus alone, as init has already given
            // it to the list.
            return ui::FALSE;
        }
        auto* self = reinterpret_cast<impl*>(ui::GetWindowLongPtr(hwnd, ui::DWLP_USER));
        // Messages sent before WM_INITDIALOG find no object stored yet and get the default
        // handling.
        if (!self) return ui::FALSE;
        ui::LRESULT result = 0;
        // The resizer sees each message first, and one it reports as handled goes no further.
        if (self->m_resizer.ProcessWindowMessage(hwnd, msg, wparam, lparam, result)) return ui::TRUE;
        switch (msg) {
        case ui::WM_SIZE:
            // A minimised window reports a size of zero, which must not replace the remembered
            // one.
            if (ui::LOWORD(lparam) != 0 && ui::HIWORD(lparam) != 0)
                self->store_size(ui::LOWORD(lparam), ui::HIWORD(lparam));
            return ui::FALSE;
        case ui::WM_COMMAND:
            if (ui::LOWORD(wparam) == ui::IDOK || ui::LOWORD(wparam) == ui::IDCANCEL) {
                self->close(ui::LOWORD(wparam) == ui::IDOK);
                return ui::TRUE;
            }
            return ui::FALSE;
        case ui::WM_CLOSE:
            self->close(false);
            return ui::TRUE;
        case ui::WM_NOTIFY: {
            const auto* header = reinterpret_cast<const ui::NMHDR*>(lparam);
            if (header->idFrom == static_cast<ui::UINT_PTR>(r::updates_link) &&
                (header->code == ui::NM_CLICK || header->code == ui::NM_RETURN)) {
                open_address(hwnd, self->m_link);
                return ui::TRUE;
            }
            return ui::FALSE;
        }
        case ui::WM_CONTEXTMENU:
            // wparam names the window that was clicked, so only the list itself gets the menu.
            if (reinterpret_cast<ui::HWND>(wparam) != self->m_list.m_hWnd) return ui::FALSE;
            self->context_menu(ui::GET_X_LPARAM(lparam), ui::GET_Y_LPARAM(lparam));
            return ui::TRUE;
        case ui::WM_DESTROY:
            self->destroyed();
            return ui::FALSE;
        default:
            return ui::FALSE;
        }
    }

    void init() {
        ui::SetWindowLongPtr(m_owner.m_window, ui::GWL_EXSTYLE,
                             ui::GetWindowLongPtr(m_owner.m_window, ui::GWL_EXSTYLE) |
                                 ui::WS_EX_DLGMODALFRAME);
        // Windows keeps the old frame until it is told that the style changed. The other flags
        // leave position, size, order and activation alone.
        ui::SetWindowPos(m_owner.m_window, nullptr, 0, 0, 0, 0,
                         ui::SWP_FRAMECHANGED | ui::SWP_NOMOVE | ui::SWP_NOSIZE | ui::SWP_NOZORDER |
                             ui::SWP_NOACTIVATE);
        const auto font =
            reinterpret_cast<ui::HFONT>(ui::SendMessage(m_owner.m_window, ui::WM_GETFONT, 0, 0));
        // Both fonts belong to this object and must live as long as the controls use them;
        // destroyed deletes them.
        m_large = font_scale_bold(font, 1.2);
        m_bold = font_scale_bold(font, 1.0);
        ui::SendMessage(ui::GetDlgItem(m_owner.m_window, r::updates_link), ui::WM_SETFONT,
                        reinterpret_cast<ui::WPARAM>(m_large), 0);
        for (int id : {r::updates_installed_label, r::updates_latest_label, r::updates_author_label,
                       r::updates_released_label})
            ui::SendMessage(ui::GetDlgItem(m_owner.m_window, id), ui::WM_SETFONT,
                            reinterpret_cast<ui::WPARAM>(m_bold), 0);
        if (!m_list.CreateInDialog(m_owner.m_window, r::updates_list))
            throw std::runtime_error("The list of updates could not be created");
        // An exit that waits for the page (nobody can answer the offer
        // without a display) closes the offer as Cancel does, taking
        // nothing.
        m_exit_watch = tlyn_core::watch_exit_wait([window = m_owner.m_window] {
            if (ui::IsWindow(window)) ui::PostMessage(window, ui::WM_COMMAND, ui::IDCANCEL, 0);
        });
        m_list.list_header_create(0);
        m_list.AddColumnDLU(r::updates_column_name, 160);
        m_list.AddColumnDLU(r::updates_column_version, 70);
        m_list.AddColumnDLU(r::updates_column_released, 70);
        m_list.ReloadData();
        const bool any_package =
            std::any_of(m_owner.m_entries.begin(), m_owner.m_entries.end(),
                        [](const component_update_entry& e) { return !e.package_path.empty(); });
        if (!any_package) {
            ui::ShowWindow(ui::GetDlgItem(m_owner.m_window, ui::IDOK), ui::SW_HIDE);
            ui::SetWindowText(ui::GetDlgItem(m_owner.m_window, ui::IDCANCEL), r::updates_close);
        }
        // Comes after the style change above, because the frame is part of the size worked out
        // there.
        restore_size();
        if (!rows().empty()) {
            m_list.SelectSingle(0);
            details(0);
        }
        ui::ShowWindow(m_owner.m_window, ui::SW_SHOW);
        ui::SetFocus(m_list.m_hWnd);
    }

    // ---- Remembered size ----

    void restore_size() {
        // Read before the early returns, since store_size writes this value even when nothing was
        // remembered.
        m_dpi = dpi_of_window(nullptr);
        tlyn::memBlock::ptr block = g_dialog_size.get();
        // From here on size changes are saved. Those sent while the dialog was being created
        // carried the template's size and would have overwritten the remembered one, which the
        // line above has already fetched.
        m_size_memory = true;
        if (!block.is_valid() || block->size() != 16) return;
        const auto* bytes = static_cast<const uint8_t*>(block->data());
        int width = get32(bytes), height = get32(bytes + 4);
        const int dpi_x = get32(bytes + 8), dpi_y = get32(bytes + 12);
        if (width < 1 || height < 1) return;
        // Scales a size saved at another resolution: a width of 600 saved at 96 dpi becomes 600 *
        // 144 / 96 = 900 at 144 dpi. A stored resolution of zero or less leaves the size as it is.
        if (dpi_x > 0 && dpi_x != m_dpi.cx) width = ui::MulDiv(width, m_dpi.cx, dpi_x);
        if (dpi_y > 0 && dpi_y != m_dpi.cy) height = ui::MulDiv(height, m_dpi.cy, dpi_y);
        // WM_SIZE reports the client area, so that is what was stored. The frame is added back
        // here, or the dialog would shrink a little each time it was opened.
        ui::RECT rect{0, 0, width, height};
        ui::AdjustWindowRectEx(
            &rect, static_cast<ui::DWORD>(ui::GetWindowLongPtr(m_owner.m_window, ui::GWL_STYLE)), ui::FALSE,
            static_cast<ui::DWORD>(ui::GetWindowLongPtr(m_owner.m_window, ui::GWL_EXSTYLE)));
        ui::SetWindowPos(m_owner.m_window, nullptr, 0, 0, rect.right - rect.left, rect.bottom - rect.top,
                         ui::SWP_NOMOVE | ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
    }

    // Writes four 32-bit numbers, width, height and the two resolutions, which is the 16-byte
    // layout restore_size insists on.
    void store_size(int width, int height) {
        if (!m_size_memory) return;
        uint8_t bytes[16];
        put32(bytes, width);
        put32(bytes + 4, height);
        put32(bytes + 8, m_dpi.cx);
        put32(bytes + 12, m_dpi.cy);
        g_dialog_size.set_if_changed(bytes, sizeof bytes);
    }

    // ---- Details and actions ----

    void details(size_t row) {
        if (row >= rows().size()) return;
        const component_update_entry& e = entry_of(row);
        const bool obsolete = e.new_version == obsolete_version;
        ui::HWND w = m_owner.m_window;
        ui::SetDlgItemText(w, r::updates_link, update_link_text(e.display_name).c_str());
        // Kept for the link's click notification, which opens whatever offer was shown last.
        m_link = e.info_url;
        ui::SetDlgItemText(w, r::updates_installed, e.installed_version.c_str());
        ui::SetDlgItemText(w, r::updates_author, e.author.c_str());
        ui::SetDlgItemText(w, r::updates_latest, obsolete ? "---" : e.new_version.c_str());
        ui::SetDlgItemText(w, r::updates_released, obsolete ? "" : e.release_date.c_str());
        // The converted text is a temporary that lives until the end of the whole statement, so
        // its pointer holds during the call. Splitting the statement would leave it dangling.
        ui::SetDlgItemText(w, r::updates_notes,
                           e.release_notes.empty() ? r::updates_no_notes
                                                   : update_notes_text(e.release_notes).c_str());
        ui::ShowWindow(ui::GetDlgItem(w, r::updates_not_automatic),
                       e.package_path.empty() ? ui::SW_SHOW : ui::SW_HIDE);
    }

    void context_menu(int x, int y) {
        size_t item = m_list.GetFocusItem();
        // Coordinates of -1 and -1 mean the menu was called from the keyboard. It then opens below
        // the focused row, and not at all when there is none.
        if (x == -1 && y == -1) {
            if (item == CListControlOwnerData::npos || item >= rows().size()) return;
            const ui::RECT rect = m_list.GetItemRect(item);
            ui::POINT at{rect.left, rect.bottom};
            ui::ClientToScreen(m_list.m_hWnd, &at);
            x = at.x;
            y = at.y;
        } else {
            ui::POINT client{x, y};
            ui::ScreenToClient(m_list.m_hWnd, &client);
            // A click on a row picks that row; a click on empty space falls back to the focused
            // one.
            if (size_t hit; m_list.ItemFromPoint(client, hit) && hit < rows().size()) item = hit;
        }
        if (item == CListControlOwnerData::npos || item >= rows().size()) return;
        ui::HMENU menu = ui::CreatePopupMenu();
        ui::AppendMenu(menu, ui::MF_STRING | (rows()[item].skipped ? ui::MF_CHECKED : 0),
                       r::updates_command_skip, r::updates_skip);
        CMenuDescriptionMap descriptions(m_owner.m_window);
        descriptions.descriptions[r::updates_command_skip] = r::updates_skip_description;
        // With TPM_RETURNCMD the choice comes back as the result, so dismissing the menu matches
        // no command and changes nothing.
        const int chosen =
            popup_menu_clamped(menu, ui::TPM_RETURNCMD | ui::TPM_RIGHTBUTTON, x, y, descriptions.window());
        ui::DestroyMenu(menu);
        if (chosen == r::updates_command_skip) toggle_skip(item);
    }

    // Changes the saved list at once, so Cancel does not take a skip back. The offer stays in the
    // dialog, grayed. Skipping also clears the tick, and taking the skip back does not restore it.
    void toggle_skip(size_t item) {
        row_state& row = rows()[item];
        // The key includes the offered version, so skipping 1.2 does not hide a later 1.3.
        const update_skip_key key = make_update_skip_key(entry_of(item));
        if (row.skipped) {
            skipped_updates_remove(key);
        } else {
            row.checked = false;
            skipped_updates_add(key);
        }
        row.skipped = !row.skipped;
        m_list.ReloadData();
    }

    void close(bool ok) {
        components_page* page = components_page_current();
        // Acts only while the page that opened the dialog is still the current one, as everything
        // below calls into it.
        if (!page || page != m_page) return;
        ui::ShowWindow(m_owner.m_window, ui::SW_HIDE);
        page->set_busy(false);
        // The choices are copied into strings of their own, because the reset below clears the
        // entries they come from.
        std::vector<components_page::install_request> installs;
        std::vector<std::string> removals;
        if (ok) {
            for (size_t i = 0; i < rows().size(); ++i) {
                if (!rows()[i].checked) continue;
                const component_update_entry& e = entry_of(i);
                // Tested before the package, so an obsolete component is queued for removal even
                // if a package came with it.
                if (e.new_version == obsolete_version)
                    removals.push_back(e.install_name);
                else if (!e.package_path.empty())
                    installs.push_back(
                        {e.package_path, e.display_name,
                         e.new_version + " (" + r::updates_update_from + " " + e.installed_version + ")"});
            }
        }
        // Destroys the window, which runs destroyed through WM_DESTROY. This object stays alive,
        // since only the owner's destructor deletes it.
        m_owner.reset();
        // Only components the page lists can be removed: an offer naming
        // anything else must not become a file name in the staging folder.
        for (const std::string& name : removals)
            if (std::any_of(page->rows().begin(), page->rows().end(),
                            [&](const component_row& row) { return row.install_name == name; }))
                page->remove(name);
        if (!installs.empty()) page->install(installs, false);
    }

    // Returns the object to its state before create, so that another dialog can be opened with it.
    // The cleared window handle also keeps the owner from destroying the window twice, and with
    // the size memory off the next creation saves no sizes.
    void destroyed() {
        m_exit_watch.reset();
        m_owner.m_window = nullptr;
        m_size_memory = false;
        if (m_large) ui::DeleteObject(m_large);
        if (m_bold) ui::DeleteObject(m_bold);
        m_large = m_bold = nullptr;
    }

    // ---- IListControlOwnerDataHost ----

    size_t listGetItemCount(ctx_t) override { return rows().size(); }
    std::string listGetSubItemText(ctx_t, size_t item, size_t sub) override {
        if (item >= rows().size()) return {};
        const component_update_entry& e = entry_of(item);
        const bool obsolete = e.new_version == obsolete_version;
        if (sub == 0) return e.display_name;
        if (sub == 1) return obsolete ? "---" : e.new_version;
        if (sub == 2) return obsolete ? "" : e.release_date;
        return {};
    }
    bool listIsSubItemGrayed(ctx_t, size_t item, size_t) override {
        return item < rows().size() && rows()[item].skipped;
    }
    void listExecuteItem(ctx_t, size_t item) override {
        if (item < rows().size()) open_address(m_owner.m_window, entry_of(item).info_url);
    }
    // The details change only when the focused row is also selected, so clearing the selection
    // leaves the last offer on view.
    void listSelChanged(ctx_t) override {
        const size_t focus = m_list.GetFocusItem();
        if (focus < rows().size() && m_list.IsItemSelected(focus)) details(focus);
    }
    void listColumnHeaderClick(ctx_t, size_t column) override {
        const int c = static_cast<int>(column) + 1;
        // Counting columns from one leaves room for a sign, which column 0 could not carry. The
        // first click on column 1 gives 2, ascending; the second gives -2, descending; a click on
        // column 0 then gives 1.
        m_sort = m_sort == c ? -c : c;
        // The selected offer stays selected wherever it moves.
        const size_t focus = m_list.GetFocusItem();
        // Remembered by entry, as the row number is about to change. SIZE_MAX matches no row, so
        // without a focused row nothing is selected afterwards.
        const size_t selected_entry = focus < rows().size() ? rows()[focus].entry : SIZE_MAX;
        // Compares the stored fields, not the displayed ones: an obsolete component sorts by its
        // marker text although the list shows dashes.
        auto field = [&](const row_state& row) -> const std::string& {
            const component_update_entry& e = m_owner.m_entries[row.entry];
            return column == 0 ? e.display_name : column == 1 ? e.new_version : e.release_date;
        };
        const int sign = m_sort > 0 ? 1 : -1;
        // Equal rows keep their earlier order in both directions, so sorting by name and then by
        // date leaves the names in order within each date.
        std::stable_sort(rows().begin(), rows().end(), [&](const row_state& a, const row_state& b) {
            return zcl::compare_logical_utf8(field(a).c_str(), field(b).c_str()) * sign < 0;
        });
        m_list.ReloadData();
        header_set_sort_indicator(m_list.GetHeaderCtrl(), static_cast<int>(column), m_sort > 0);
        for (size_t i = 0; i < rows().size(); ++i)
            if (rows()[i].entry == selected_entry) {
                m_list.SelectSingle(i);
                details(i);
            }
    }

    component_updates_dialog& m_owner;
    offers_list m_list{this, *this};
    CDialogAnchorResizer m_resizer{{}, {300, 220}};
    components_page* m_page = nullptr;
    // Zero when unsorted, otherwise the column number plus one, negative for descending.
    int m_sort = 0;
    std::string m_link;
    ui::HFONT m_large = nullptr;
    ui::HFONT m_bold = nullptr;
    ui::SIZE m_dpi{96, 96};
    // True between restore_size and the window's end; store_size does nothing outside that span.
    bool m_size_memory = false;
    std::shared_ptr<void> m_exit_watch;

public:
    // Finds the object behind a dialog handle. The dialog procedure is compared first, because
    // another dialog may keep something quite different in its user slot. The result can still be
    // null before WM_INITDIALOG.
    static impl* of(ui::HWND hwnd) {
        if (!hwnd || ui::GetWindowLongPtr(hwnd, ui::DWLP_DLGPROC) != reinterpret_cast<ui::LONG_PTR>(&proc))
            return nullptr;
        return reinterpret_cast<impl*>(ui::GetWindowLongPtr(hwnd, ui::DWLP_USER));
    }
    void set_anchors() { m_resizer.SetAnchors(g_anchors, std::size(g_anchors)); }
};

component_updates_dialog::component_updates_dialog() : m_impl(new impl(*this)) {
    m_impl->set_anchors();
}

// The window goes first: its last messages still reach the implementation through the stored
// pointer.
component_updates_dialog::~component_updates_dialog() {
    if (m_window && ui::IsWindow(m_window)) ui::DestroyWindow(m_window);
    delete m_impl;
}

// Offers with a package start ticked. Those without one, obsolete components among them, start
// unticked, so a removal takes a deliberate tick.
void component_updates_dialog::set_entries(std::vector<component_update_entry> entries) {
    m_entries = std::move(entries);
    m_rows.clear();
    for (std::size_t i = 0; i < m_entries.size(); ++i)
        m_rows.push_back({i, !m_entries[i].package_path.empty(), false});
}

// The window is destroyed before the offers are cleared, since the list reads them for as long as
// it exists. Calling this with no window open just empties the lists.
void component_updates_dialog::reset() {
    if (m_window && ui::IsWindow(m_window)) ui::DestroyWindow(m_window);
    m_window = nullptr;
    m_entries.clear();
    m_rows.clear();
}

void component_updates_dialog::create(components_page& page) {
    m_impl->create(page);
}

config_blob_value& cfg_update_dialog_size() {
    return g_dialog_size;
}

// Gives null for a handle that is not this dialog's.
CListControlOwnerData* updates_dialog_list(ui::HWND dialog) {
    component_updates_dialog::impl* self = component_updates_dialog::impl::of(dialog);
    return self ? &self->list() : nullptr;
}

// The list object exists for the dialog's whole life, but it is handed out only while there is a
// window behind it.
CListControlOwnerData* component_updates_dialog::list() {
    return m_window ? &m_impl->list() : nullptr;
}

} // namespace tlyn_shell
