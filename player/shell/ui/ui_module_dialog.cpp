/*
 * Asks the user which user-interface module to run and stores the answer in cfg_ui_module.
 * ask_ui_module picks the dialog or the terminal; both take their choices from ui_module_rows, so
 * rows and numbers follow the same order. For the dialog, a pointer to a dialog_state on
 * ui_module_dialog's stack travels through DialogBoxParam into DWLP_USER, and the OK button and a
 * double click both end in choose. Either form returns 1 after storing a module and 2 on cancel,
 * which leaves the setting alone.
 */
#include "player/shell/ui/ui_module_dialog.h"

#include <algorithm>
#include <cstdlib>
#include <istream>
#include <ostream>

#include "foundation/zcl/utf8.h"
#include "platform/shared/terminal_streams.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/views/list_view.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "player/core/startup/startup_state.h"
#include "player/shell/res/dialogs.h"
#include "player/shell/res/strings.h"
#include "player/shell/ui/ui_module_start.h"
#include "uilib/dark_mode_hooks.h"

namespace tlyn_shell {

namespace {

ui_module_question g_question = ui_module_question::automatic;

// The dialog's state while it runs.
struct dialog_state {
    std::vector<ui_module_row> rows;
    service_ptr_t<tlyn::dark_mode_hooks> dark; // kept until the dialog ends
};

// Needs a valid index into state.rows and does not check it. The setting is stored before the
// dialog ends, so it is in place when ui_module_dialog returns 1.
void choose(ui::HWND dialog, const dialog_state& state, int row) {
    cfg_ui_module_set(state.rows[static_cast<std::size_t>(row)].module);
    ui::EndDialog(dialog, 1);
}

void set_up(ui::HWND dialog, dialog_state& state) {
    using namespace ui;
    state.dark = tlyn::dark_mode_hooks_attach(dialog);
    HWND list = GetDlgItem(dialog, res::ui_module_list);
    SendMessage(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT);
    RECT client{};
    GetClientRect(list, &client);
    LVCOLUMN column;
    column.mask = LVCF_WIDTH | LVCF_TEXT;
    column.cx = client.right - client.left;
    char header[] = "";
    column.pszText = header;
    SendMessage(list, LVM_INSERTCOLUMN, 0, reinterpret_cast<LPARAM>(&column));
    const GUID stored = cfg_ui_module_get();
    int selected = -1;
    for (std::size_t i = 0; i < state.rows.size(); ++i) {
        LVITEM item;
        item.mask = LVIF_TEXT;
        // Each item goes in at the index it has in state.rows, which lets choose turn a list row
        // straight back into a module.
        item.iItem = static_cast<int>(i);
        std::string name = state.rows[i].name;
        item.pszText = name.data();
        SendMessage(list, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&item));
        // The first match wins. With stored equal to rows[2].module, selected becomes 2; when the
        // stored module is not installed it stays -1 and no row is preselected.
        if (selected < 0 && state.rows[i].module == stored) selected = static_cast<int>(i);
    }
    if (selected >= 0) {
        LVITEM state_item;
        state_item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        state_item.state = LVIS_SELECTED | LVIS_FOCUSED;
        SendMessage(list, LVM_SETITEMSTATE, static_cast<WPARAM>(selected),
                    reinterpret_cast<LPARAM>(&state_item));
        SendMessage(list, LVM_ENSUREVISIBLE, static_cast<WPARAM>(selected), 0);
    }
    ShowWindow(dialog, SW_SHOWNORMAL);
    SetFocus(list);
}

ui::INT_PTR dialog_proc(ui::HWND dialog, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
    using namespace ui;
    if (msg == WM_INITDIALOG) {
        // Stored before set_up, so that messages reaching this procedure while the list is being
        // filled already find the state.
        SetWindowLongPtr(dialog, DWLP_USER, lparam);
        set_up(dialog, *reinterpret_cast<dialog_state*>(lparam));
        // The focus is in the list already.
        return FALSE;
    }
    auto* state = reinterpret_cast<dialog_state*>(GetWindowLongPtr(dialog, DWLP_USER));
    // Messages that arrive before WM_INITDIALOG find no pointer yet.
    if (!state) return FALSE;
    switch (msg) {
    case WM_CLOSE:
        EndDialog(dialog, 2);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wparam)) {
        case IDOK: {
            // A start of -1 searches from the first row. The result is -1 when nothing is
            // selected, and the dialog then stays open.
            const int row = static_cast<int>(SendDlgItemMessage(dialog, res::ui_module_list, LVM_GETNEXTITEM,
                                                                static_cast<WPARAM>(-1), LVNI_SELECTED));
            if (row >= 0) choose(dialog, *state, row);
            return TRUE;
        }
        case IDCANCEL:
            EndDialog(dialog, 2);
            return TRUE;
        default:
            return FALSE;
        }
    case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(lparam);
        if (header->idFrom != static_cast<UINT_PTR>(res::ui_module_list) || header->code != NM_DBLCLK)
            return FALSE;
        const int row = reinterpret_cast<const NMITEMACTIVATE*>(lparam)->iItem;
        // A double click on the empty area below the rows reports item -1, which is ignored.
        if (row >= 0 && row < static_cast<int>(state->rows.size())) choose(dialog, *state, row);
        return TRUE;
    }
    default:
        return FALSE;
    }
}

} // namespace

std::vector<ui_module_row> ui_module_rows() {
    std::vector<ui_module_row> rows;
    service_enum_t<user_interface> modules;
    service_ptr_t<user_interface> module;
    while (modules.next(module))
        rows.push_back({module->get_name(), module->get_guid()});
    // Natural order puts "UI 2" before "UI 10". The stable sort keeps modules of equal names in
    // registry order.
    std::stable_sort(rows.begin(), rows.end(), [](const ui_module_row& a, const ui_module_row& b) {
        return zcl::compare_natural_full(a.name.c_str(), b.name.c_str()) < 0;
    });
    return rows;
}

int ui_module_dialog(ui::HWND owner) {
    dialog_state state{ui_module_rows()};
    // The call is modal and returns after the dialog has ended, so state outlives the window that
    // points to it.
    const ui::INT_PTR result = ui::DialogBoxParam(res::module(), res::ui_module_dialog, owner, dialog_proc,
                                                  reinterpret_cast<ui::LPARAM>(&state));
    // A dialog that could not be made counts as cancelled.
    return result == 1 ? 1 : 2;
}

int ui_module_terminal(std::istream& in, std::ostream& out) {
    const std::vector<ui_module_row> rows = ui_module_rows();
    const GUID stored = cfg_ui_module_get();
    out << "tamberlyne: " << res::ui_choice_title << "\n" << res::ui_choice_prompt << "\n";
    for (std::size_t i = 0; i < rows.size(); ++i)
        out << "  " << (i + 1) << " - " << rows[i].name << (rows[i].module == stored ? " (current)" : "")
            << "\n";
    out << res::ui_choice_note << "\n";
    for (;;) {
        out << res::ui_choice_terminal_answer << std::flush;
        std::string line;
        if (!std::getline(in, line)) return 2;
        // Input with CRLF line ends keeps its '\r' after getline; untrimmed, "2\r" would fail the
        // test for the end of the number.
        while (!line.empty() && (line.back() == ' ' || line.back() == '\r'))
            line.pop_back();
        char* end = nullptr;
        const long number = std::strtol(line.c_str(), &end, 10);
        // The whole line must be a number in range: "2" passes, "2x" stops at 'x', and a number
        // too large for long comes back as LONG_MAX, above the row count. Anything refused leads
        // to another prompt.
        if (!line.empty() && end && *end == '\0' && number >= 1 && number <= static_cast<long>(rows.size())) {
            cfg_ui_module_set(rows[static_cast<std::size_t>(number - 1)].module);
            return 1;
        }
        out << res::ui_choice_terminal_retry << "\n";
    }
}

int ask_ui_module(ui::HWND owner) {
    // Without a desktop the window layer draws into memory, so a dialog
    // would wait for a click nobody can give: the terminal is then where the
    // user answers.
    const bool dialog = g_question == ui_module_question::dialog ||
                        (g_question == ui_module_question::automatic && tlyn_core::display_available());
    return dialog ? ui_module_dialog(owner)
                  : ui_module_terminal(platform::terminal_in(), platform::terminal_err());
}

void set_ui_module_question(ui_module_question how) {
    g_question = how;
}

} // namespace tlyn_shell
