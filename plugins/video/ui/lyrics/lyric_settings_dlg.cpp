// The lyrics source's settings dialog.
#include "plugins/video/ui/lyrics/lyric_settings_dlg.h"

#include <algorithm>
#include <cstdlib>

#include "platform/ui/controls/common/up_down.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "plugins/video/core/log/log_core.h"
#include "plugins/video/core/program_services.h"
#include "plugins/video/core/release_hosts.h"
#include "plugins/video/core/settings.h"
#include "plugins/video/core/translation.h"
#include "plugins/video/feeds/settings/page_settings.h"
#include "plugins/video/sdk/ui/window_placement.h"
#include "plugins/video/ui/options/criteria_combo.h"
#include "sdk/net/web_address_opener.h"
#include "sdk/service/initquit.h"

namespace zu::lyrics {

namespace {

using util::log::Logger;
using util::log::Severity;

// Milliseconds. Text that is not a number becomes the default, while a number outside the range
// becomes the nearer end.
constexpr unsigned kTimeoutDefault = 5000, kTimeoutMin = 1000, kTimeoutMax = 60000;
constexpr unsigned kMbIconWarning = 0x30;

constexpr ui::DWORD kChild = ui::WS_CHILD | ui::WS_VISIBLE;
constexpr ui::DWORD kTab = kChild | ui::WS_TABSTOP;
constexpr ui::DWORD kSpin =
    kChild | ui::UDS_SETBUDDYINT | ui::UDS_ALIGNRIGHT | ui::UDS_ARROWKEYS | ui::UDS_NOTHOUSANDS;
// The order here is also the tab order. Labels that are never addressed share the id -1; the
// pattern's label has its own id because it is enabled and disabled together with its edit.
constexpr ui::DialogItem kItems[] = {
    {-1, "Static", "Language:", 7, 9, 120, 8, kChild},
    {kCriteriaCombo, "ComboBox", "", 130, 7, 200, 100, kTab | ui::CBS_DROPDOWNLIST},
    {-1, "Static", "Timeout when retrieving list of available subtitles (ms):", 7, 27, 250, 8, kChild},
    {kListTimeoutEdit, "Edit", "", 262, 25, 68, 14,
     kTab | ui::WS_BORDER | ui::ES_NUMBER | ui::ES_AUTOHSCROLL},
    {kListTimeoutSpin, "msctls_updown32", "", 318, 25, 12, 14, kSpin},
    {-1, "Static", "Timeout when downloading single subtitles file (ms):", 7, 45, 250, 8, kChild},
    {kDownloadTimeoutEdit, "Edit", "", 262, 43, 68, 14,
     kTab | ui::WS_BORDER | ui::ES_NUMBER | ui::ES_AUTOHSCROLL},
    {kDownloadTimeoutSpin, "msctls_updown32", "", 318, 43, 12, 14, kSpin},
    {kExternalSearchCheck, "Button", "Perform subtitles search for external sources", 7, 63, 250, 10,
     kTab | ui::BS_AUTOCHECKBOX},
    {kPatternLabel, "Static", "Pattern", 7, 80, 40, 8, kChild},
    {kPatternEdit, "Edit", "", 50, 78, 280, 30, kTab | ui::WS_BORDER | ui::ES_MULTILINE | ui::ES_WANTRETURN},
    {kResetButton, "Button", "Reset", 7, 115, 50, 14, kTab | ui::BS_PUSHBUTTON},
    {ui::IDOK, "Button", "OK", 226, 115, 50, 14, kTab | ui::BS_DEFPUSHBUTTON},
    {ui::IDCANCEL, "Button", "Cancel", 280, 115, 50, 14, kTab | ui::BS_PUSHBUTTON},
};
// Without WS_VISIBLE, so that the dialog can be centred and filled in WM_INITDIALOG before Show
// makes it visible.
constexpr ui::DialogTemplate kTemplate{.id = kSettingsDialog,
                                       .cx = 337,
                                       .cy = 136,
                                       .style =
                                           ui::WS_POPUP | ui::WS_CAPTION | ui::WS_SYSMENU | ui::DS_MODALFRAME,
                                       .font = "MS Shell Dlg",
                                       .point_size = 8,
                                       .items = kItems};

std::string ItemText(ui::HWND dialog, int id) {
    return ui::get_window_text(ui::GetDlgItem(dialog, id));
}

bool Checked(ui::HWND dialog, int id) {
    return ui::SendMessage(ui::GetDlgItem(dialog, id), ui::BM_GETCHECK, 0, 0) == ui::BST_CHECKED;
}

// BM_SETCHECK sends no click notification, so OnExternalSearchCheck does not run as a result of
// this call.
void SetChecked(ui::HWND dialog, int id, bool on) {
    ui::SendMessage(ui::GetDlgItem(dialog, id), ui::BM_SETCHECK, on ? ui::BST_CHECKED : ui::BST_UNCHECKED, 0);
}

// Centres the dialog over its owner, inside the owner's work area.
void CentreOnOwner(ui::HWND dialog) {
    // With no owner the dialog's own rectangle is the reference, so centring leaves it where it is
    // and only the clamping can move it.
    ui::HWND owner = ui::GetWindow(dialog, ui::GW_OWNER);
    ui::RECT box{}, reference{};
    ui::GetWindowRect(dialog, &box);
    if (owner)
        ui::GetWindowRect(owner, &reference);
    else
        reference = box;
    const int w = box.right - box.left, h = box.bottom - box.top;
    // For an owner from 100 to 900 and a dialog 400 wide, the left edge is 100 + (800 - 400) / 2 =
    // 300.
    ui::RECT placed{reference.left + (reference.right - reference.left - w) / 2,
                    reference.top + (reference.bottom - reference.top - h) / 2, 0, 0};
    placed.right = placed.left + w;
    placed.bottom = placed.top + h;
    deridod_sdk::ClampToWorkArea(placed, reference);
    // SWP_NOSIZE ignores the width and height; the right and bottom edges were worked out just for
    // the clamping.
    ui::SetWindowPos(dialog, nullptr, placed.left, placed.top, 0, 0,
                     ui::SWP_NOSIZE | ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
}

// The window module's dialogs for the sources.
class SettingsDialogInit : public initquit {
public:
    // Installs a factory that makes a new dialog object at each call, so code that opens the
    // settings needs no knowledge of this class.
    void on_init() override {
        SetSettingsDialogFactory([] { return std::make_unique<CLyricSettingsDlg>(); });
    }
    // Replaces the factory with an empty one at shutdown.
    void on_quit() override { SetSettingsDialogFactory({}); }
};
service_factory_single_t<SettingsDialogInit> g_init;

} // namespace

std::string LyricsHelpAddress() {
    return std::string(extbin::kMakerSiteRoot) + "/help/video_subtitles_as_lyrics/";
}

CLyricSettingsDlg::CLyricSettingsDlg() = default;

// The window holds a raw pointer to this object, so it must not outlive it. DestroyWindow delivers
// WM_DESTROY at once, while the members are still intact; after a normal close m_hwnd is already
// null and nothing happens.
CLyricSettingsDlg::~CLyricSettingsDlg() {
    if (m_hwnd && ui::IsWindow(m_hwnd)) ui::DestroyWindow(m_hwnd);
}

// One object has at most one window: a second call while it is open only activates it, and a call
// after it was closed creates a new one.
void CLyricSettingsDlg::Show(platform::window_handle parent) {
    if (m_hwnd && ui::IsWindow(m_hwnd)) {
        ui::SetActiveWindow(m_hwnd);
        return;
    }
    // WM_INITDIALOG has already set m_hwnd during this call, since OnInitDialog needs it; the
    // assignment also leaves it null when creation fails.
    m_hwnd = ui::CreateDialogIndirectParam(nullptr, &kTemplate, ui::detail::to_hwnd(parent),
                                           &CLyricSettingsDlg::Proc, reinterpret_cast<ui::LPARAM>(this));
    if (m_hwnd) ui::ShowWindow(m_hwnd, ui::SW_SHOW);
}

// The object travels in as the creation parameter and is kept in DWLP_USER from WM_INITDIALOG
// until WM_DESTROY; messages outside that span find null and get the default handling.
ui::INT_PTR CLyricSettingsDlg::Proc(ui::HWND dialog, ui::UINT msg, ui::WPARAM wparam, ui::LPARAM lparam) {
    auto* self = reinterpret_cast<CLyricSettingsDlg*>(ui::GetWindowLongPtr(dialog, ui::DWLP_USER));
    if (msg == ui::WM_INITDIALOG) {
        self = reinterpret_cast<CLyricSettingsDlg*>(lparam);
        ui::SetWindowLongPtr(dialog, ui::DWLP_USER, lparam);
        self->m_hwnd = dialog;
        // The caption's help button, as the help key.
        ui::SetWindowLongPtr(dialog, ui::GWL_EXSTYLE,
                             ui::GetWindowLongPtr(dialog, ui::GWL_EXSTYLE) | ui::WS_EX_CONTEXTHELP);
        // Windows caches the frame, so a changed extended style shows in the caption only after
        // SWP_FRAMECHANGED.
        ui::SetWindowPos(dialog, nullptr, 0, 0, 0, 0,
                         ui::SWP_NOMOVE | ui::SWP_NOSIZE | ui::SWP_NOZORDER | ui::SWP_NOACTIVATE |
                             ui::SWP_FRAMECHANGED);
        return self->OnInitDialog() ? ui::TRUE : ui::FALSE;
    }
    if (!self) return ui::FALSE;
    switch (msg) {
    case ui::WM_HELP:
        self->OpenHelp();
        return ui::TRUE;
    case ui::WM_SYSCOMMAND:
        // The system uses the low four bits of wparam internally, so they are masked off before
        // the comparison. Returning TRUE keeps the default handling from starting the
        // question-mark cursor.
        if ((wparam & 0xFFF0) == ui::SC_CONTEXTHELP) {
            self->OpenHelp();
            return ui::TRUE;
        }
        return ui::FALSE;
    case ui::WM_COMMAND:
        return self->OnCommand(ui::LOWORD(wparam), ui::HIWORD(wparam)) ? ui::TRUE : ui::FALSE;
    // The child controls still exist at this point, so the combo box can be unsubclassed before
    // its object goes. Only the window ends here: the object stays, and the null m_hwnd lets Show
    // open it again.
    case ui::WM_DESTROY:
        if (self->m_combo) self->m_combo->UnsubclassWindow();
        self->m_combo.reset();
        self->m_hwnd = nullptr;
        ui::SetWindowLongPtr(dialog, ui::DWLP_USER, 0);
        return ui::FALSE;
    default:
        return ui::FALSE;
    }
}

// Fills the controls from the settings. DWLP_USER is already set, so the EN_CHANGE sent by filling
// a timeout edit reaches OnCommand and UpdateResetButton while later controls are still empty;
// that is why m_combo is created first.
bool CLyricSettingsDlg::OnInitDialog() {
    CentreOnOwner(m_hwnd);
    ui::SetWindowText(m_hwnd, GetComponentName());

    m_combo = std::make_unique<options::CriteriaComboBox>("Lyrics3", page_settings::lyrics_criteria, 32888);
    m_combo->SubclassWindow(ui::GetDlgItem(m_hwnd, kCriteriaCombo));
    m_combo->refresh();

    // Ties a spin to its edit and shows the stored value within the range. A stored 500 appears as
    // 1000, and OK would then store 1000.
    const auto number = [this](int edit, int spin, unsigned value) {
        ui::SendMessage(ui::GetDlgItem(m_hwnd, spin), ui::UDM_SETBUDDY,
                        reinterpret_cast<ui::WPARAM>(ui::GetDlgItem(m_hwnd, edit)), 0);
        ui::SendMessage(ui::GetDlgItem(m_hwnd, spin), ui::UDM_SETRANGE32,
                        static_cast<ui::WPARAM>(kTimeoutMin), static_cast<ui::LPARAM>(kTimeoutMax));
        ui::SetDlgItemText(m_hwnd, edit, std::to_string(std::clamp(value, kTimeoutMin, kTimeoutMax)).c_str());
    };
    number(kListTimeoutEdit, kListTimeoutSpin, page_settings::subtitle_list_timeout.get());
    number(kDownloadTimeoutEdit, kDownloadTimeoutSpin, page_settings::subtitle_download_timeout.get());

    // Without a key the outside search cannot run: it is switched off for
    // good, not only in this window.
    if (settings::yt_api_key.get().empty() && page_settings::external_lyrics_search.get())
        page_settings::external_lyrics_search.set(false);
    // Read only now, because the lines above may just have switched it off.
    const bool external = page_settings::external_lyrics_search.get();
    SetChecked(m_hwnd, kExternalSearchCheck, external);
    ui::SetDlgItemText(m_hwnd, kPatternEdit, page_settings::external_search_pattern.get().c_str());
    // The pattern controls are created enabled, so they need work only when the search is off. The
    // box is unchecked then, so the call cannot bring up the missing-key message.
    if (!external) OnExternalSearchCheck();
    return true;
}

// True means the command was dealt with. Change notifications return false even after updating the
// Reset button, so the default handling still follows.
bool CLyricSettingsDlg::OnCommand(int id, int code) {
    switch (id) {
    case kExternalSearchCheck:
        OnExternalSearchCheck();
        return true;
    case kListTimeoutEdit:
    case kDownloadTimeoutEdit:
    case kPatternEdit:
        if (code == ui::EN_CHANGE) UpdateResetButton();
        return false;
    case kCriteriaCombo:
        if (code == ui::CBN_SELCHANGE) UpdateResetButton();
        return false;
    case kResetButton:
        OnReset();
        return true;
    case ui::IDOK:
        OnOk();
        return true;
    case ui::IDCANCEL:
        // Leaves the edits and the check box unsaved, as they are written to the settings only in
        // OnOk.
        ui::DestroyWindow(m_hwnd);
        return true;
    default:
        return false;
    }
}

// The box is a BS_AUTOCHECKBOX, so it has already toggled when the click arrives and the state
// read here is the new one. Without a key, checking it is refused with a message and taken back.
void CLyricSettingsDlg::OnExternalSearchCheck() {
    const bool checked = Checked(m_hwnd, kExternalSearchCheck);
    if (checked && settings::yt_api_key.get().empty()) {
        TheProgramStuff().MessageBox(MissingKeyText(), kMbIconWarning, m_hwnd, nullptr);
        // The message box runs its own message loop, during which the dialog may be destroyed and
        // m_hwnd become null.
        if (m_hwnd) SetChecked(m_hwnd, kExternalSearchCheck, false);
        return;
    }
    ui::EnableWindow(ui::GetDlgItem(m_hwnd, kPatternEdit), checked);
    ui::EnableWindow(ui::GetDlgItem(m_hwnd, kPatternLabel), checked);
    UpdateResetButton();
}

// Gives a usable timeout for whatever the edit holds: "" gives 5000, "300" gives 1000 and "90000"
// gives 60000.
unsigned CLyricSettingsDlg::ReadNumber(int id) const {
    const std::string text = ItemText(m_hwnd, id);
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return kTimeoutDefault;
    // Digits only: anything past the range is the range's end.
    if (text.size() > 9) return kTimeoutMax;
    // At most nine digits are left, so the value is no more than 999999999 and fits 32 bits.
    return std::clamp<unsigned>(unsigned(std::strtoul(text.c_str(), nullptr, 10)), kTimeoutMin, kTimeoutMax);
}

// Enables Reset when any control differs from its default, not from its stored setting. The
// timeouts are compared as ReadNumber sees them, so an emptied edit counts as the default 5000.
void CLyricSettingsDlg::UpdateResetButton() {
    // Change notifications can arrive while the window is being set up or torn down, when the
    // combo box object does not exist.
    if (!m_hwnd || !m_combo) return;
    const bool changed =
        m_combo->is_not_default() || ReadNumber(kListTimeoutEdit) != kTimeoutDefault ||
        ReadNumber(kDownloadTimeoutEdit) != kTimeoutDefault ||
        Checked(m_hwnd, kExternalSearchCheck) != page_settings::external_lyrics_search.get_default() ||
        ItemText(m_hwnd, kPatternEdit) != page_settings::external_search_pattern.get_default();
    ui::EnableWindow(ui::GetDlgItem(m_hwnd, kResetButton), changed);
}

// Changes only what the dialog shows; the timeouts, check box and pattern reach the settings if OK
// follows, and Cancel still discards them.
void CLyricSettingsDlg::OnReset() {
    m_combo->reset_choice();
    m_combo->refresh();
    ui::SetDlgItemText(m_hwnd, kListTimeoutEdit, std::to_string(kTimeoutDefault).c_str());
    ui::SetDlgItemText(m_hwnd, kDownloadTimeoutEdit, std::to_string(kTimeoutDefault).c_str());
    SetChecked(m_hwnd, kExternalSearchCheck, false);
    ui::SetDlgItemText(m_hwnd, kPatternEdit, page_settings::external_search_pattern.get_default().c_str());
    // Needed although the timeout edits report their changes: the check box and the multi-line
    // pattern edit send no notification when set from code.
    UpdateResetButton();
}

// Everything is read from the controls before DestroyWindow, since WM_DESTROY releases m_combo and
// clears m_hwnd.
void CLyricSettingsDlg::OnOk() {
    m_combo->apply_choice();
    // Skips the write when the value is unchanged, so pressing OK without edits does not set the
    // timeouts again.
    const auto store = [](cfgex::int_t<unsigned>& setting, unsigned value) {
        if (setting.get() != value) setting.set(value);
    };
    store(page_settings::subtitle_list_timeout, ReadNumber(kListTimeoutEdit));
    store(page_settings::subtitle_download_timeout, ReadNumber(kDownloadTimeoutEdit));
    const bool external = Checked(m_hwnd, kExternalSearchCheck);
    if (page_settings::external_lyrics_search.get() != external)
        page_settings::external_lyrics_search.set(external);
    // Stored even when the search is off, so the text is there again once the user turns it on.
    page_settings::external_search_pattern.set(ItemText(m_hwnd, kPatternEdit));
    ui::DestroyWindow(m_hwnd);
}

void CLyricSettingsDlg::OpenHelp() {
    const std::string address = LyricsHelpAddress();
    // Only the maker's own web pages leave through the opener.
    const std::string root = std::string(extbin::kMakerSiteRoot) + "/";
    // The root is compared with its closing slash; without it, a longer host name that merely
    // begins with the same characters would match. The address must also start with a web scheme,
    // or it is logged and not opened.
    if (address.compare(0, root.size(), root) != 0 ||
        (address.rfind("https://", 0) != 0 && address.rfind("http://", 0) != 0)) {
        Logger(Severity::error) << "lyrics: help address refused: " << address;
        return;
    }
    service_ptr_t<web_address_opener> opener;
    // The opener is looked up at each use; if none is registered, the help request ends with a log
    // entry and the dialog stays as it is.
    if (!std_api_try_get(opener)) {
        Logger(Severity::error) << "lyrics: no web address opener for the help page";
        return;
    }
    opener->open(ui::detail::to_handle(m_hwnd), address.c_str());
}

} // namespace zu::lyrics
