/*
 * Runs a modal dialog from a template built in memory and returns its text. The State lives on the
 * stack of SearchQueryDialog, goes in as the dialog's parameter and is then kept in DWLP_USER,
 * where proc finds it for each later message. take_text keeps the stored query and the OK button
 * in step with the edit box, and layout places the controls again after every size change.
 */
#include "plugins/video/search/ui/search_query_dialog.h"

#include <exception>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "plugins/video/core/release_hosts.h"
#include "plugins/video/core/translation.h"
#include "plugins/video/sdk/ui/window_placement.h"
#include "plugins/video/sdk/window_records.h"
#include "plugins/video/search/config.h"
#include "sdk/net/web_address_opener.h"
#include "sdk/service/service.h"

namespace ss {

namespace {

deridod_sdk::cfg_window_size g_size(GUID{0xA961A667, 0x83AC, 0x4C6F, {0xA5, 0x55, 0x4D, 0xA9, 0xDB, 0xD8, 0x45, 0xF7}});

struct State {
    std::string query;
    int height = 0; // the window's height for the template's client height
};

void open_help(ui::HWND dialog) {
    service_ptr_t<web_address_opener> opener;
    if (std_api_try_get(opener)) opener->open(ui::detail::to_handle(dialog), SearchReplacementHelpUrl().c_str());
}

// "  abc " is stored as "abc", while a text of blanks becomes empty and disables OK.
void take_text(ui::HWND dialog, State& state) {
    state.query = TrimAscii(ui::get_window_text(ui::GetDlgItem(dialog, kQueryEdit)));
    ui::EnableWindow(ui::GetDlgItem(dialog, ui::IDOK), !state.query.empty());
}

// Sizes are given in dialog units and mapped to pixels, so they follow the dialog's font. They
// repeat the spacing of the template in SearchQueryDialog; change both together.
void layout(ui::HWND dialog) {
    ui::RECT client{};
    ui::GetClientRect(dialog, &client);
    ui::RECT unit{0, 0, 7, 7};
    ui::MapDialogRect(dialog, &unit);
    const int margin = unit.right;
    const auto place = [&](int id, int x, int y, int w, int h) {
        ui::SetWindowPos(ui::GetDlgItem(dialog, id), nullptr, x, y, w, h, ui::SWP_NOZORDER);
    };
    // These are not real rectangles: bottom holds a height, right a width, and the edit's top its
    // y position, each scaled on its own.
    ui::RECT label{0, 0, 0, 8}, edit{0, 18, 0, 14}, button{0, 0, 50, 14};
    ui::MapDialogRect(dialog, &label);
    ui::MapDialogRect(dialog, &edit);
    ui::MapDialogRect(dialog, &button);
    const int w = client.right - 2 * margin;
    place(kQueryLabel, margin, margin, w, label.bottom);
    place(kQueryEdit, margin, edit.top, w, edit.bottom);
    const int by = client.bottom - margin - button.bottom;
    place(ui::IDCANCEL, client.right - margin - button.right, by, button.right, button.bottom);
    // Leaves about half a margin between the buttons. With a client width of 400, a margin of 14
    // and buttons 100 wide, Cancel starts at 286 and OK at 179, ending at 279.
    place(ui::IDOK, client.right - 2 * margin + margin / 2 - 2 * button.right, by, button.right, button.bottom);
}

ui::INT_PTR proc(ui::HWND dialog, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
    // Null until WM_INITDIALOG has stored the pointer. Messages such as WM_GETMINMAXINFO and
    // WM_SIZE can come earlier, hence the tests of state below.
    auto* state = reinterpret_cast<State*>(ui::GetWindowLongPtr(dialog, ui::DWLP_USER));
    switch (msg) {
    case ui::WM_INITDIALOG: {
        state = reinterpret_cast<State*>(lparam);
        ui::SetWindowLongPtr(dialog, ui::DWLP_USER, lparam);
        ui::RECT r{};
        ui::GetWindowRect(dialog, &r);
        // Measured before the remembered size is applied, while the window still has the
        // template's height.
        state->height = r.bottom - r.top;
        try {
            deridod_sdk::cfg_window_size_check(g_size, dialog);
        } catch (const std::exception&) {
            // Without the player's setting the template's size stays.
        }
        ui::GetWindowRect(dialog, &r);
        // Keeps the restored width but puts the template's height back, whatever height was stored
        // with it.
        ui::SetWindowPos(dialog, nullptr, 0, 0, r.right - r.left, state->height,
                         ui::SWP_NOMOVE | ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
        ui::SetWindowText(ui::GetDlgItem(dialog, kQueryEdit), state->query.c_str());
        // Trims the starting text in the state and settles OK before the user has typed anything.
        take_text(dialog, *state);
        layout(dialog);
        return ui::TRUE;
    }
    case ui::WM_GETMINMAXINFO:
        // Only the width follows the frame.
        if (state && state->height > 0) {
            auto* info = reinterpret_cast<ui::MINMAXINFO*>(lparam);
            // Equal limits pin the height, so dragging the top or bottom edge has no effect.
            info->ptMinTrackSize.y = info->ptMaxTrackSize.y = state->height;
            return ui::TRUE;
        }
        return ui::FALSE;
    case ui::WM_SIZE:
        if (state) layout(dialog);
        return ui::FALSE;
    case ui::WM_SYSCOMMAND:
        // The system uses the low four bits of wparam itself, so they are masked off before the
        // comparison. Returning TRUE keeps the caption's help button from starting the
        // question-mark cursor.
        if ((wparam & 0xFFF0) == ui::SC_CONTEXTHELP) {
            open_help(dialog);
            return ui::TRUE;
        }
        return ui::FALSE;
    case ui::WM_COMMAND: {
        if (!state) return ui::FALSE;
        const int id = ui::LOWORD(wparam);
        if (id == kQueryEdit && ui::HIWORD(wparam) == ui::EN_CHANGE) {
            take_text(dialog, *state);
            return ui::TRUE;
        }
        if (id == ui::IDOK) {
            // Tested here as well, so that an IDOK command arriving by another way than the button
            // cannot end the dialog with an empty text.
            if (!state->query.empty()) ui::EndDialog(dialog, ui::IDOK);
            return ui::TRUE;
        }
        if (id == ui::IDCANCEL) {
            ui::EndDialog(dialog, ui::IDCANCEL);
            return ui::TRUE;
        }
        return ui::FALSE;
    }
    case ui::WM_DESTROY:
        try {
            // The window still has its size at this point, and both OK and Cancel pass here, so
            // the width is remembered either way. An exception must not leave the window
            // procedure.
            deridod_sdk::cfg_window_size_read(g_size, dialog);
        } catch (const std::exception&) {
        }
        return ui::FALSE;
    default:
        return ui::FALSE;
    }
}

} // namespace

std::string SearchReplacementHelpUrl() {
    return std::string(extbin::kMakerSiteRoot) + "/help/search/#Search_replacement";
}

std::optional<std::string> SearchQueryDialog(ui::HWND owner, const std::string& query) {
    // The template holds bare pointers into these strings, so they have to live until the dialog
    // has returned.
    const std::string label = util::Tr(561, "Search query"), ok = util::Tr(11604, "OK"),
                      cancel = util::Tr(11605, "Cancel"), caption = util::Tr(93, "Deridod");
    const ui::DWORD child = ui::WS_CHILD | ui::WS_VISIBLE | ui::WS_TABSTOP;
    const ui::DialogItem items[] = {
        {kQueryLabel, "Static", label.c_str(), 7, 7, 208, 8, ui::WS_CHILD | ui::WS_VISIBLE},
        {kQueryEdit, "Edit", "", 7, 18, 209, 14, child | ui::WS_BORDER | ui::ES_AUTOHSCROLL},
        {ui::IDOK, "Button", ok.c_str(), 113, 37, 50, 14, child | ui::BS_DEFPUSHBUTTON},
        {ui::IDCANCEL, "Button", cancel.c_str(), 167, 37, 50, 14, child | ui::BS_PUSHBUTTON},
    };
    const ui::DialogTemplate dialog{.id = kQueryDialog,
                                    .cx = 223,
                                    .cy = 58,
                                    .style = ui::WS_POPUP | ui::WS_CAPTION | ui::WS_SYSMENU | ui::WS_THICKFRAME,
                                    .ex_style = ui::WS_EX_CONTEXTHELP,
                                    .caption = caption.c_str(),
                                    .items = items};
    State state;
    state.query = query;
    // Any result but IDOK gives none, which also covers a dialog that could not be created.
    if (ui::DialogBoxIndirectParam(nullptr, &dialog, owner, proc, reinterpret_cast<ui::LPARAM>(&state)) != ui::IDOK)
        return std::nullopt;
    return state.query;
}

} // namespace ss
