/*
 * Keeps a criterion, the test sets and a modeless dialog in one object and rebuilds the candidate
 * list whenever the criterion, the chosen set or the table setting changes. All these paths end in
 * Refresh, which sorts the chosen entry's candidates in place, so a list row and its candidate
 * share one index. The menu commands use that index to run the criterion again on the selected
 * rows, now with a recording context whose trace is shown. The window may come and go while the
 * object stays: Update works before Show, and Refresh does nothing without a list.
 */
#include "plugins/video/criteria/test/test_dlg.h"

#include <algorithm>
#include <sstream>
#include <thread>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/menus/menu.h"
#include "platform/ui/controls/views/list_view.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/theme/theme.h"
#include "plugins/video/core/cfgex.h"
#include "plugins/video/core/log/log_core.h"
#include "plugins/video/core/program_services.h"
#include "plugins/video/core/translation.h"
#include "plugins/video/core/ui/window_helpers.h"
#include "plugins/video/criteria/chain.h"
#include "sdk/threads/main_thread_calls.h"

namespace cr {

namespace {

cfgex::int_t<bool>
    g_pseudo_table("criteria.test.pseudo_table",
                   {0xCB083123, 0xA106, 0x432D, {0x92, 0x13, 0xF6, 0xAE, 0xB9, 0x77, 0xF8, 0xD9}}, false,
                   false, true);

// Set while an error box of a test window is open: updates wait.
bool g_in_error = false;

class TestDlg : public Test, public std::enable_shared_from_this<TestDlg> {
public:
    // The constructing thread becomes the owner that Update checks against.
    TestDlg(std::vector<TestEntry> entries, std::shared_ptr<mdesc::Description> description,
            std::string empty)
        : m_entries(std::move(entries)), m_description(std::move(description)), m_empty(std::move(empty)),
          m_owner(std::this_thread::get_id()) {}
    // DestroyWindow sends its last messages to on_message while the members still exist. The font
    // goes after the window, because the list may be using it until then.
    ~TestDlg() override {
        if (m_hwnd && ui::IsWindow(m_hwnd)) ui::DestroyWindow(m_hwnd);
        if (m_fixed) ui::DeleteObject(m_fixed);
    }

    void Show(ui::HWND parent) override {
        if (m_entries.empty()) {
            TheProgramStuff().MessageBox(m_empty, 0x10, parent, nullptr);
            return;
        }
        // An open window is brought to the front instead of being built twice. After a close
        // m_hwnd is null, and a new window is made from the same entries and the last criterion.
        if (m_hwnd && ui::IsWindow(m_hwnd)) {
            ui::SetActiveWindow(m_hwnd);
            ui::SetForegroundWindow(m_hwnd);
            return;
        }
        const ui::DWORD child = ui::WS_CHILD | ui::WS_VISIBLE | ui::WS_TABSTOP;
        const ui::DialogItem items[] = {
            {kTestSets, "ComboBox", "", 7, 7, 284, 14, child | ui::CBS_DROPDOWNLIST},
            {kTestList, ui::WC_LISTVIEW, "", 7, 25, 284, 208,
             child | ui::LVS_REPORT | ui::LVS_NOCOLUMNHEADER},
        };
        const std::string title = util::Tr(11206, "Test");
        const ui::DialogTemplate dialog{.cx = 300,
                                        .cy = 240,
                                        .style = ui::WS_POPUP | ui::WS_CAPTION | ui::WS_SYSMENU |
                                                 ui::WS_THICKFRAME | ui::WS_MAXIMIZEBOX,
                                        .ex_style = util::RightToLeft() ? ui::WS_EX_LAYOUTRTL : 0,
                                        .caption = title.c_str(),
                                        .items = items};
        // The pointer passed here comes back as lparam of WM_INITDIALOG, which runs before this
        // call returns. That is why proc sets m_hwnd itself and does not wait for this assignment.
        m_hwnd = ui::CreateDialogIndirectParam(nullptr, &dialog, parent, &TestDlg::proc,
                                               reinterpret_cast<ui::LPARAM>(this));
        if (m_hwnd) ui::ShowWindow(m_hwnd, ui::SW_SHOW);
    }

    void Update(const util::json::Value& criteria) override {
        // The criterion and the window are used without a lock, so a call from another thread ends
        // the process at once.
        if (std::this_thread::get_id() != m_owner) std::terminate();
        // The error box below runs its own message loop, so another Update can arrive while it is
        // open. Such an update is dropped, not queued; the flag is shared by all test windows.
        if (g_in_error) {
            util::log::Logger(util::log::Severity::warning)
                << "skipped criteria update in test UI because UI is in error state";
            return;
        }
        try {
            m_criterion = MakeCriteria(criteria);
        } catch (const std::exception& error) {
            g_in_error = true;
            TheProgramStuff().MessageBox(util::TrFormat(11212, "Criteria processing error: %s", error.what()),
                                         0x10, m_hwnd, nullptr);
            g_in_error = false;
            // After a criterion that cannot be built, none is kept, so Refresh empties the list
            // instead of showing the answers of the previous one.
            m_criterion.reset();
        }
        // Without a window this does nothing, but the criterion is kept and WM_INITDIALOG shows it
        // later.
        Refresh();
    }

private:
    static ui::INT_PTR proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
        if (msg == ui::WM_INITDIALOG) ui::SetWindowLongPtr(hwnd, ui::DWLP_USER, lparam);
        auto* self = reinterpret_cast<TestDlg*>(ui::GetWindowLongPtr(hwnd, ui::DWLP_USER));
        // Messages sent before WM_INITDIALOG find no object yet and get the default handling.
        if (!self) return ui::FALSE;
        if (msg == ui::WM_INITDIALOG) self->m_hwnd = hwnd;
        return self->on_message(msg, wparam, lparam);
    }

    ui::INT_PTR on_message(ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
        switch (msg) {
        case ui::WM_INITDIALOG: {
            m_list = ui::GetDlgItem(m_hwnd, kTestList);
            ui::HWND sets = ui::GetDlgItem(m_hwnd, kTestSets);
            for (const auto& entry : m_entries)
                ui::SendMessage(sets, ui::CB_ADDSTRING, 0, reinterpret_cast<ui::LPARAM>(entry.label.c_str()));
            // CB_SETCURSEL sends no CBN_SELCHANGE, so the first fill needs the Refresh call at the
            // end of this case.
            ui::SendMessage(sets, ui::CB_SETCURSEL, 0, 0);
            const ui::DWORD ex = ui::LVS_EX_LABELTIP | ui::LVS_EX_CHECKBOXES | ui::LVS_EX_FULLROWSELECT;
            ui::SendMessage(m_list, ui::LVM_SETEXTENDEDLISTVIEWSTYLE, ex, ex);
            ui::SetWindowTheme(m_list, "explorer", nullptr);
            char empty[1] = {0};
            ui::LVCOLUMN column;
            column.mask = ui::LVCF_TEXT | ui::LVCF_WIDTH;
            column.pszText = empty;
            ui::RECT client{};
            ui::GetClientRect(m_list, &client);
            // The single column takes the whole client width; with the header hidden, the list
            // looks like plain lines with check boxes.
            column.cx = client.right - client.left;
            ui::SendMessage(m_list, ui::LVM_INSERTCOLUMN, 0, reinterpret_cast<ui::LPARAM>(&column));
            Refresh();
            return ui::TRUE;
        }
        case ui::WM_NOTIFY: {
            const auto* header = reinterpret_cast<const ui::NMHDR*>(lparam);
            if (header && header->idFrom == static_cast<ui::UINT_PTR>(kTestList) &&
                header->code == ui::LVN_ITEMCHANGING) {
                const auto* change = reinterpret_cast<const ui::NMLISTVIEW*>(lparam);
                // The check marks are the criterion's answers, not the user's.
                const bool image = ((change->uNewState ^ change->uOldState) & ui::LVIS_STATEIMAGEMASK) != 0;
                // An old state of 0 is let through, so a new row can get its first check box
                // image. Refresh clears m_lock while it sets the marks itself.
                if (image && change->uOldState != 0 && m_lock) {
                    // A dialog procedure hands its result back through DWLP_MSGRESULT; TRUE there
                    // makes the list refuse the change.
                    ui::SetWindowLongPtr(m_hwnd, ui::DWLP_MSGRESULT, ui::TRUE);
                    return ui::TRUE;
                }
            }
            return ui::FALSE;
        }
        case ui::WM_CONTEXTMENU:
            if (reinterpret_cast<ui::HWND>(wparam) != m_list) return ui::FALSE;
            context_menu(lparam);
            return ui::TRUE;
        case ui::WM_COMMAND: {
            const unsigned id = ui::LOWORD(wparam);
            if (id == kTestSets && ui::HIWORD(wparam) == ui::CBN_SELCHANGE) {
                Refresh();
                return ui::TRUE;
            }
            if (id == ui::IDCANCEL) {
                // The dialog is modeless, so it is closed with DestroyWindow and not EndDialog.
                // WM_DESTROY and WM_NCDESTROY are handled inside this call, so m_list and m_hwnd
                // are null when it returns.
                ui::DestroyWindow(m_hwnd);
                return ui::TRUE;
            }
            // Any other command ends up here, including other notifications of the combo box;
            // command ignores ids it does not know.
            command(id);
            return ui::TRUE;
        }
        case ui::WM_DESTROY:
            // From here on Refresh returns at once. m_hwnd is kept until WM_NCDESTROY, the last
            // message the window gets.
            m_list = nullptr;
            return ui::FALSE;
        case ui::WM_NCDESTROY:
            m_hwnd = nullptr;
            return ui::FALSE;
        default:
            return ui::FALSE;
        }
    }

    int selected_entry() const {
        const auto index =
            static_cast<int>(ui::SendMessage(ui::GetDlgItem(m_hwnd, kTestSets), ui::CB_GETCURSEL, 0, 0));
        // CB_GETCURSEL gives a negative value when nothing is chosen; this and an index beyond the
        // entries both become -1, which callers must test before indexing.
        return index >= 0 && index < static_cast<int>(m_entries.size()) ? index : -1;
    }

    std::vector<int> selected_rows() const {
        std::vector<int> rows;
        // The search starts after the given index, so -1 begins at row 0 and the rows come out in
        // ascending order. With rows 1 and 3 selected the steps are -1, 1, 3, then -1 to stop.
        for (int i = -1;;) {
            i = static_cast<int>(
                ui::SendMessage(m_list, ui::LVM_GETNEXTITEM, static_cast<ui::WPARAM>(i), ui::LVNI_SELECTED));
            if (i < 0) return rows;
            rows.push_back(i);
        }
    }

    // Rebuilds all rows, which also drops the selection. With no criterion or no chosen entry the
    // list stays empty.
    void Refresh() {
        if (!m_list || !ui::IsWindow(m_list)) return;
        // Drawing is off while rows are replaced, to avoid flicker. It must be turned on again at
        // the end, so there is no early return below this line.
        ui::SendMessage(m_list, ui::WM_SETREDRAW, ui::FALSE, 0);
        ui::SendMessage(m_list, ui::LVM_DELETEALLITEMS, 0, 0);
        const bool table = PseudoTable();
        // The fixed-pitch font is made when the table is first shown, then reused until the
        // destructor deletes it.
        if (table && !m_fixed)
            util::MakeCourierFont(m_fixed, static_cast<ui::HFONT>(ui::GetStockObject(ui::DEFAULT_GUI_FONT)));
        ui::SendMessage(
            m_list, ui::WM_SETFONT,
            reinterpret_cast<ui::WPARAM>(table ? m_fixed : ui::GetStockObject(ui::DEFAULT_GUI_FONT)), 1);
        const int entry = selected_entry();
        if (m_criterion && entry >= 0) {
            // Opens the check marks for the LVM_SETITEMSTATE calls below; with the lock on,
            // WM_NOTIFY would refuse to turn box image 1 into 2.
            m_lock = false;
            try {
                // A reference, not a copy: command later finds the candidate of row i at index i
                // of this same list. Candidates that compare equal keep the order left by the
                // previous refresh.
                MediaList& candidates = m_entries[static_cast<size_t>(entry)].candidates;
                // Best first, as the criterion orders them; none removed.
                std::stable_sort(
                    candidates.begin(), candidates.end(), [&](const MediaPtr& a, const MediaPtr& b) {
                        return m_criterion->Compare(*a, *b, SilentContext()) == CmpResult::Greater;
                    });
                // Fit works on a clone, so the description that command uses for its texts is not
                // fitted to this set.
                const auto description = m_description->Clone();
                description->Fit(candidates);
                for (size_t i = 0; i < candidates.size(); ++i) {
                    std::string text = description->Describe(*candidates[i], table, ", ");
                    ui::LVITEM item;
                    item.mask = ui::LVIF_TEXT;
                    item.iItem = static_cast<int>(i);
                    item.pszText = text.data();
                    ui::SendMessage(m_list, ui::LVM_INSERTITEM, 0, reinterpret_cast<ui::LPARAM>(&item));
                    const bool matched = m_criterion->Match(*candidates[i], SilentContext());
                    ui::LVITEM state;
                    state.stateMask = ui::LVIS_STATEIMAGEMASK;
                    // State image 2 is the ticked box and 1 the empty one; the macro shifts the
                    // index by 12 bits, giving 0x2000 or 0x1000.
                    state.state = ui::INDEXTOSTATEIMAGEMASK(matched ? 2 : 1);
                    ui::SendMessage(m_list, ui::LVM_SETITEMSTATE, i, reinterpret_cast<ui::LPARAM>(&state));
                }
            } catch (const std::exception& error) {
                // The error is caught here so that the lock and the drawing are restored below.
                // Rows added before the error remain in the list.
                popup_message_show(error.what(), GetComponentName(), 0x10);
            }
            m_lock = true;
        }
        ui::SendMessage(m_list, ui::WM_SETREDRAW, ui::TRUE, 0);
    }

    void context_menu(ui::LPARAM lparam) {
        // Screen coordinates can be negative on a monitor left of or above the main one, so each
        // half is read as a signed 16-bit number: 0xFFF6 is -10, not 65526.
        ui::POINT at{static_cast<int16_t>(lparam & 0xFFFF), static_cast<int16_t>((lparam >> 16) & 0xFFFF)};
        context_menu_point_default(m_list, at);
        const size_t count = selected_rows().size();
        const ui::UINT off = ui::MF_GRAYED | ui::MF_DISABLED;
        ui::HMENU menu = ui::CreatePopupMenu();
        ui::AppendMenu(menu, ui::MF_STRING | (count >= 1 ? 0 : off), kTestCmdProperties,
                       util::Tr(11287, "Properties").c_str());
        ui::AppendMenu(menu, ui::MF_SEPARATOR, 0, nullptr);
        ui::AppendMenu(menu, ui::MF_STRING | (count >= 1 ? 0 : off), kTestCmdMatch,
                       util::Tr(11284, "Match").c_str());
        ui::AppendMenu(menu, ui::MF_STRING | (count == 2 ? 0 : off), kTestCmdCompare,
                       util::Tr(11285, "Compare").c_str());
        ui::AppendMenu(menu, ui::MF_SEPARATOR, 0, nullptr);
        ui::AppendMenu(menu, ui::MF_STRING | (PseudoTable() ? ui::MF_CHECKED : 0), kTestCmdPseudoTable,
                       util::Tr(11296, "Pseudo-table").c_str());
        // TPM_RETURNCMD returns the chosen id and posts no WM_COMMAND, so command is called
        // directly. 0 means the menu was dismissed.
        const auto chosen = static_cast<ui::UINT>(
            ui::TrackPopupMenuEx(menu, ui::TPM_RETURNCMD | ui::TPM_RIGHTBUTTON,
                                 util::ClampToWorkArea(at.x, at.y), at.y, m_hwnd, nullptr));
        ui::DestroyMenu(menu);
        if (chosen) command(chosen);
    }

    void command(unsigned id) {
        // Handled before the checks below, because the table setting needs neither a criterion nor
        // a selection. It is one setting for all test windows, and only this one is redrawn at
        // once.
        if (id == kTestCmdPseudoTable) {
            g_pseudo_table.set(!PseudoTable());
            Refresh();
            return;
        }
        const int entry = selected_entry();
        const std::vector<int> rows = selected_rows();
        if (entry < 0 || rows.empty() || !m_criterion) return;
        const MediaList& candidates = m_entries[static_cast<size_t>(entry)].candidates;
        auto at = [&](int row) -> const sa::Media& { return *candidates.at(static_cast<size_t>(row)); };
        std::string text;
        if (id == kTestCmdCompare && rows.size() == 2) {
            // Refresh evaluates with the silent context; this one records the steps, and Text
            // returns them. The selected rows are in ascending order, so the upper row is always
            // lhs.
            auto context = EvalContext::Recording();
            m_criterion->Compare(at(rows[0]), at(rows[1]), *context);
            text = "lhs: " + m_description->Describe(at(rows[0]), false, ", ") + "\n" +
                   "rhs: " + m_description->Describe(at(rows[1]), false, ", ") + "\n" + context->Text();
        } else if (id == kTestCmdMatch) {
            for (int row : rows) {
                // A new context for each row keeps the trace of one candidate out of the next
                // one's text.
                auto context = EvalContext::Recording();
                m_criterion->Match(at(row), *context);
                if (!text.empty()) text += "\n";
                text += m_description->Describe(at(row), false, ", ") + "\n" + context->Text();
            }
        } else if (id == kTestCmdProperties) {
            for (int row : rows) {
                std::ostringstream out;
                mdesc::WriteDetails(at(row), out);
                if (!text.empty()) text += "\n";
                text += out.str();
            }
        } else {
            return;
        }
        // The command ids double as translation ids: 11284 is both the Match command and the text
        // "Match", so the id alone finds the popup's title.
        popup_message_show(text.c_str(), util::Tr(static_cast<int>(id), "").c_str(), 0);
    }

    std::vector<TestEntry> m_entries;
    std::shared_ptr<mdesc::Description> m_description;
    std::string m_empty;
    // Null until the first Update and after one that failed.
    std::shared_ptr<Criteria> m_criterion;
    // True while the user may not change the check marks; false only while Refresh fills the list.
    bool m_lock = true;
    std::thread::id m_owner;
    ui::HWND m_hwnd = nullptr;
    ui::HWND m_list = nullptr;
    ui::HFONT m_fixed = nullptr;
};

} // namespace

bool PseudoTable() {
    return g_pseudo_table.get();
}

std::shared_ptr<Test> MakeTestDlg(std::vector<TestEntry> entries,
                                  std::shared_ptr<mdesc::Description> description,
                                  std::string empty_message) {
    return std::make_shared<TestDlg>(std::move(entries), std::move(description), std::move(empty_message));
}

} // namespace cr
