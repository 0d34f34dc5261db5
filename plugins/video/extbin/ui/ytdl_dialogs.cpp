// The host-filter dialog and the repository dialog, and their seat behind
// the extractor program's options.
#include "plugins/video/extbin/ui/ytdl_dialogs.h"

#include <boost/regex.hpp>
#include <cstring>
#include <exception>
#include <stdexcept>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "plugins/video/core/program_services.h"
#include "plugins/video/core/settings.h"
#include "plugins/video/core/translation.h"
#include "plugins/video/core/ui/window_helpers.h"
#include "plugins/video/extbin/members/ytdl.h"
#include "plugins/video/sdk/ui/window_placement.h"
#include "plugins/video/sdk/window_records.h"
#include "plugins/video/tasks/settings/hosts_filter.h"
#include "sdk/service/component.h"
#include "sdk/service/initquit.h"
#include "sdk/ui/modal_dialog.h"

namespace extbin {

namespace {

constexpr unsigned kErrorIcon = 0x10;
constexpr ui::DWORD kChild = ui::WS_CHILD | ui::WS_VISIBLE | ui::WS_TABSTOP;

deridod_sdk::cfg_window_size g_filter_size(GUID{
    0x1E9006EB, 0xFD9D, 0x48B0, {0x89, 0xF9, 0x4A, 0x50, 0x10, 0x28, 0xD1, 0x80}});

bool Checked(ui::HWND dialog, int id) {
    return ui::SendDlgItemMessage(dialog, id, ui::BM_GETCHECK, 0, 0) == ui::BST_CHECKED;
}

void CheckOne(ui::HWND dialog, int checked) {
    for (int id : {kRepoDefault, kRepoCustom})
        ui::SendDlgItemMessage(dialog, id, ui::BM_SETCHECK,
                               id == checked ? ui::BST_CHECKED : ui::BST_UNCHECKED, 0);
}

void ShowError(ui::HWND dialog, const std::string& text) {
    TheProgramStuff().MessageBox(text, kErrorIcon, dialog, nullptr);
}

// Moves the caret to a 1-based line and column of the edit box.
void PutCaret(ui::HWND edit, int line, int column) {
    const auto start = ui::SendMessage(edit, ui::EM_LINEINDEX, static_cast<ui::WPARAM>(line - 1), 0);
    const auto at = static_cast<ui::WPARAM>(start + column - 1);
    ui::SendMessage(edit, ui::EM_SETSEL, at, static_cast<ui::LPARAM>(at));
    ui::SendMessage(edit, ui::EM_SCROLLCARET, 0, 0);
}

} // namespace

// ---- Filter ----

ui::INT_PTR YtdlFilterDlg::proc(ui::HWND dialog, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
    if (msg == ui::WM_INITDIALOG) {
        ui::SetWindowLongPtr(dialog, ui::DWLP_USER, lparam);
        reinterpret_cast<YtdlFilterDlg*>(lparam)->init(dialog);
        // The focus is placed by init: the text is not selected whole.
        return ui::FALSE;
    }
    auto* self = reinterpret_cast<YtdlFilterDlg*>(ui::GetWindowLongPtr(dialog, ui::DWLP_USER));
    if (!self) return ui::FALSE;
    switch (msg) {
    case ui::WM_COMMAND:
        switch (ui::LOWORD(wparam)) {
        case ui::IDOK:
            if (self->ok(dialog)) ui::EndDialog(dialog, ui::IDOK);
            return ui::TRUE;
        case ui::IDCANCEL:
            ui::EndDialog(dialog, ui::IDCANCEL);
            return ui::TRUE;
        case kFilterReset:
            // Shown only; the stored filter stays until OK.
            ui::SetDlgItemText(dialog, kFilterEdit, settings::ytdl_filter.get_default().c_str());
            return ui::TRUE;
        default:
            return ui::FALSE;
        }
    case ui::WM_SIZE:
        self->layout(dialog);
        return ui::FALSE;
    case ui::WM_DESTROY:
        self->destroy(dialog);
        return ui::FALSE;
    default:
        return ui::FALSE;
    }
}

bool YtdlFilterDlg::DoModal(ui::HWND owner) {
    const std::string caption = util::Tr(11076, "Filter"), reset = util::Tr(11032, "Reset"),
                      ok = util::Tr(11077, "OK"), cancel = util::Tr(11078, "Cancel");
    const ui::DialogItem items[] = {
        {kFilterEdit, "Edit", "", 7, 7, 386, 154,
         kChild | ui::WS_BORDER | ui::WS_HSCROLL | ui::WS_VSCROLL | ui::ES_MULTILINE | ui::ES_WANTRETURN},
        {kFilterReset, "Button", reset.c_str(), 7, 166, 50, 14, kChild | ui::BS_PUSHBUTTON},
        {ui::IDOK, "Button", ok.c_str(), 289, 166, 50, 14, kChild | ui::BS_DEFPUSHBUTTON},
        {ui::IDCANCEL, "Button", cancel.c_str(), 343, 166, 50, 14, kChild | ui::BS_PUSHBUTTON},
    };
    const ui::DialogTemplate t{.cx = 400,
                               .cy = 187,
                               .style = ui::WS_POPUP | ui::WS_CAPTION | ui::WS_SYSMENU | ui::WS_THICKFRAME,
                               .ex_style = util::RightToLeft() ? ui::WS_EX_LAYOUTRTL : 0,
                               .caption = caption.c_str(),
                               .items = items};
    return ui::DialogBoxIndirectParam(nullptr, &t, owner, proc, reinterpret_cast<ui::LPARAM>(this)) ==
           ui::IDOK;
}

void YtdlFilterDlg::init(ui::HWND dialog) {
    ui::GetWindowRect(dialog, &m_minimum);
    // Without the player's remembering switch the dialog opens at its own
    // size.
    try {
        deridod_sdk::cfg_window_size_check(g_filter_size, dialog);
    } catch (const std::exception&) {
    }
    util::CentreOnOwner(dialog);
    ui::HWND edit = ui::GetDlgItem(dialog, kFilterEdit);
    ui::SetWindowText(edit, m_filter.c_str());
    ui::LOGFONT font{};
    ui::GetObject(ui::GetStockObject(ui::DEFAULT_GUI_FONT), sizeof font, &font);
    std::strncpy(font.lfFaceName, "Courier New", sizeof font.lfFaceName - 1);
    m_font = ui::CreateFontIndirect(&font);
    if (m_font) ui::SendMessage(edit, ui::WM_SETFONT, reinterpret_cast<ui::WPARAM>(m_font), ui::TRUE);
    layout(dialog);
    ui::SetFocus(edit);
    ui::SendMessage(edit, ui::EM_SETSEL, 0, 0);
}

void YtdlFilterDlg::layout(ui::HWND dialog) {
    ui::RECT client{};
    ui::GetClientRect(dialog, &client);
    // The template's margins, in pixels of this dialog.
    ui::RECT units{7, 7, 57, 21};
    ui::MapDialogRect(dialog, &units);
    const int margin = units.left, button_w = units.right - units.left, button_h = units.bottom - units.top;
    const int gap = margin / 2 + 1;
    const int buttons_y = client.bottom - margin - button_h;
    ui::SetWindowPos(ui::GetDlgItem(dialog, kFilterEdit), nullptr, margin, margin, client.right - 2 * margin,
                     buttons_y - margin - gap, ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
    ui::SetWindowPos(ui::GetDlgItem(dialog, kFilterReset), nullptr, margin, buttons_y, 0, 0,
                     ui::SWP_NOSIZE | ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
    ui::SetWindowPos(ui::GetDlgItem(dialog, ui::IDCANCEL), nullptr, client.right - margin - button_w,
                     buttons_y, 0, 0, ui::SWP_NOSIZE | ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
    ui::SetWindowPos(ui::GetDlgItem(dialog, ui::IDOK), nullptr, client.right - margin - 2 * button_w - gap,
                     buttons_y, 0, 0, ui::SWP_NOSIZE | ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
}

bool YtdlFilterDlg::ok(ui::HWND dialog) {
    ui::HWND edit = ui::GetDlgItem(dialog, kFilterEdit);
    const std::string text = ui::get_window_text(edit);
    try {
        settings::hosts::Validate(text, [edit](int line, int column) {
            PutCaret(edit, line, column);
            throw std::logic_error("syntax error on line " + std::to_string(line) + ", column " +
                                   std::to_string(column));
        });
    } catch (const std::exception& e) {
        ShowError(dialog, e.what());
        ui::SetFocus(edit);
        return false;
    }
    m_filter = text;
    return true;
}

void YtdlFilterDlg::destroy(ui::HWND dialog) {
    try {
        deridod_sdk::cfg_window_size_read(g_filter_size, dialog);
    } catch (const std::exception&) {
    }
    if (ui::HWND edit = ui::GetDlgItem(dialog, kFilterEdit))
        ui::SendMessage(edit, ui::WM_SETFONT, 0, ui::FALSE);
    if (m_font) {
        ui::DeleteObject(m_font);
        m_font = nullptr;
    }
}

// ---- Repository ----

ui::INT_PTR RepoConfigDlg::proc(ui::HWND dialog, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
    if (msg == ui::WM_INITDIALOG) {
        ui::SetWindowLongPtr(dialog, ui::DWLP_USER, lparam);
        auto* self = reinterpret_cast<RepoConfigDlg*>(lparam);
        util::CentreOnOwner(dialog);
        if (self->m_custom) CheckOne(dialog, self->m_custom->get() ? kRepoCustom : kRepoDefault);
        ui::SetDlgItemText(dialog, kRepoOwner, self->m_owner.get().c_str());
        ui::SetDlgItemText(dialog, kRepoName, self->m_name.get().c_str());
        ui::SetDlgItemText(dialog, kRepoRelease, self->m_release.get().c_str());
        ui::SetDlgItemText(dialog, kRepoAsset, self->m_asset.get().c_str());
        self->enable(dialog);
        return ui::TRUE;
    }
    auto* self = reinterpret_cast<RepoConfigDlg*>(ui::GetWindowLongPtr(dialog, ui::DWLP_USER));
    if (!self || msg != ui::WM_COMMAND) return ui::FALSE;
    switch (ui::LOWORD(wparam)) {
    case kRepoDefault:
    case kRepoCustom:
        self->enable(dialog);
        return ui::TRUE;
    case kRepoReset:
        self->reset(dialog);
        return ui::TRUE;
    case ui::IDCANCEL:
        ui::EndDialog(dialog, ui::IDCANCEL);
        return ui::TRUE;
    case ui::IDOK: {
        bool changed = false;
        if (self->ok(dialog, changed)) ui::EndDialog(dialog, changed ? ui::IDOK : ui::IDCANCEL);
        return ui::TRUE;
    }
    default:
        return ui::FALSE;
    }
}

void RepoConfigDlg::enable(ui::HWND dialog) {
    if (!m_custom) return;
    const bool custom = Checked(dialog, kRepoCustom);
    for (int id : {kRepoOwner, kRepoName, kRepoRelease, kRepoAsset, kRepoReset})
        ui::EnableWindow(ui::GetDlgItem(dialog, id), custom ? ui::TRUE : ui::FALSE);
}

void RepoConfigDlg::reset(ui::HWND dialog) {
    if (m_custom) CheckOne(dialog, kRepoDefault);
    ui::SetDlgItemText(dialog, kRepoOwner, m_owner.get_default().c_str());
    ui::SetDlgItemText(dialog, kRepoName, m_name.get_default().c_str());
    ui::SetDlgItemText(dialog, kRepoRelease, m_release.get_default().c_str());
    ui::SetDlgItemText(dialog, kRepoAsset, m_asset.get_default().c_str());
    enable(dialog);
}

bool RepoConfigDlg::ok(ui::HWND dialog, bool& changed) {
    const std::string asset = ui::get_window_text(ui::GetDlgItem(dialog, kRepoAsset));
    try {
        boost::regex compiled(asset, boost::regex::perl);
        (void)compiled;
    } catch (const std::exception& e) {
        ShowError(dialog, e.what());
        return false;
    }
    changed = false;
    if (m_custom) {
        const bool custom = Checked(dialog, kRepoCustom);
        if (custom != m_custom->get()) {
            m_custom->set(custom);
            changed = true;
        }
    }
    const std::pair<int, cfgex::string*> fields[] = {
        {kRepoOwner, &m_owner}, {kRepoName, &m_name}, {kRepoRelease, &m_release}, {kRepoAsset, &m_asset}};
    for (const auto& [id, setting] : fields) {
        const std::string text = ui::get_window_text(ui::GetDlgItem(dialog, id));
        if (text != setting->get()) {
            setting->set(text);
            changed = true;
        }
    }
    return true;
}

int RepoConfigDlg::DoModal(ui::HWND owner) {
    const bool choice = m_custom != nullptr;
    const short shift = choice ? 0 : 35; // the plain form has no Default/Custom rows
    const std::string caption = "Repository Config";
    constexpr ui::DWORD kEdit = kChild | ui::WS_BORDER | ui::ES_AUTOHSCROLL;
    constexpr ui::DWORD kLabel = ui::WS_CHILD | ui::WS_VISIBLE;
    const ui::DialogItem with_choice[] = {
        {kRepoDefault, "Button", "Default", 7, 7, 39, 10, kChild | ui::BS_AUTORADIOBUTTON},
        {kRepoCustom, "Button", "Custom", 7, 26, 40, 10, kChild | ui::BS_AUTORADIOBUTTON},
    };
    const ui::DialogItem common[] = {
        {11013, "Static", "Owner:", 7, static_cast<short>(44 - shift), 72, 8, kLabel},
        {kRepoOwner, "Edit", "", 80, static_cast<short>(42 - shift), 126, 14, kEdit},
        {11015, "Static", "Repository:", 7, static_cast<short>(61 - shift), 72, 8, kLabel},
        {kRepoName, "Edit", "", 80, static_cast<short>(59 - shift), 126, 14, kEdit},
        {11017, "Static", "Release:", 7, static_cast<short>(78 - shift), 72, 8, kLabel},
        {kRepoRelease, "Edit", "", 80, static_cast<short>(76 - shift), 126, 14, kEdit},
        {11019, "Static", "Asset (regex):", 7, static_cast<short>(95 - shift), 72, 8, kLabel},
        {kRepoAsset, "Edit", "", 80, static_cast<short>(93 - shift), 126, 14, kEdit},
        {kRepoReset, "Button", "Reset", 7, static_cast<short>(122 - shift), 50, 14,
         kChild | ui::BS_PUSHBUTTON},
        {ui::IDOK, "Button", "OK", 102, static_cast<short>(122 - shift), 50, 14,
         kChild | ui::BS_DEFPUSHBUTTON},
        {ui::IDCANCEL, "Button", "Cancel", 156, static_cast<short>(122 - shift), 50, 14,
         kChild | ui::BS_PUSHBUTTON},
    };
    std::vector<ui::DialogItem> items;
    if (choice) items.insert(items.end(), std::begin(with_choice), std::end(with_choice));
    items.insert(items.end(), std::begin(common), std::end(common));
    const ui::DialogTemplate t{.id = choice ? kRepoWithChoice : kRepoPlain,
                               .cx = 213,
                               .cy = static_cast<short>(choice ? 143 : 108),
                               .style = ui::WS_POPUP | ui::WS_CAPTION | ui::WS_SYSMENU | ui::DS_MODALFRAME |
                                        ui::DS_SETFONT,
                               .caption = caption.c_str(),
                               .items = items};
    return static_cast<int>(
        ui::DialogBoxIndirectParam(nullptr, &t, owner, proc, reinterpret_cast<ui::LPARAM>(this)));
}

// ---- Seat ----

void InstallYtdlDialogs() {
    YtdlDialogs dialogs;
    dialogs.edit_filter = [](const std::string& filter,
                             platform::window_handle parent) -> std::optional<std::string> {
        if (!ModalDialog_CanCreateNew()) {
            ModalDialog_PokeExisting();
            return std::nullopt;
        }
        YtdlFilterDlg dialog(filter);
        if (!dialog.DoModal(ui::detail::to_hwnd(parent))) return std::nullopt;
        return dialog.filter();
    };
    dialogs.configure_repository = [](platform::window_handle parent) {
        if (!ModalDialog_CanCreateNew()) {
            ModalDialog_PokeExisting();
            return false;
        }
        using namespace settings;
        RepoConfigDlg dialog(nullptr, ytdl_custom_owner, ytdl_custom_name, ytdl_custom_release,
                             ytdl_custom_asset);
        return dialog.DoModal(ui::detail::to_hwnd(parent)) == ui::IDOK;
    };
    SetYtdlDialogs(std::move(dialogs));
}

namespace {
service_factory_single_t<initquit_from_functions> g_install_dialogs(InstallYtdlDialogs,
                                                                    [] { SetYtdlDialogs({}); });
} // namespace

} // namespace extbin
