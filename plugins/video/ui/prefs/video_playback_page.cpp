// The Video tab "Playback": its options in the order they are initialised,
// applied and reset, the monitor combo and the two filter warnings.
#include "plugins/video/ui/prefs/video_playback_page.h"

#include <exception>
#include <memory>

#include "platform/ui/controls/common/sys_link.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "platform/ui/theme/icons.h"
#include "plugins/video/core/settings.h"
#include "plugins/video/core/translation.h"
#include "plugins/video/core/ui/multi_monitor.h"
#include "plugins/video/criteria/mdesc/description.h"
#include "plugins/video/criteria/providers/test_sets.h"
#include "plugins/video/criteria/test/test_dlg.h"
#include "plugins/video/extbin/binary.h"
#include "plugins/video/input/lyrics_location.h"
#include "plugins/video/input/player/member_filters.h"
#include "plugins/video/tasks/history.h"
#include "plugins/video/ui/prefs/options_dlg.h"
#include "plugins/video/ui/prefs/preferences_pages.h"
#include "sdk/ui_control.h"

namespace options {

using namespace ui;

namespace {

constexpr int kConfigure = 32888;
// For display only: the name that is compared and stored does not include it.
constexpr char kPrimarySuffix[] = " (primary)";

// Prefers the registered service and otherwise wraps the object from TheMultiMonitor(), so callers
// use the result without a null check.
service_ptr_t<MultiMonitor> Monitors() {
    service_ptr found;
    if (std_api_try_get(found, MultiMonitor::class_guid))
        return service_ptr_t<MultiMonitor>(static_cast<MultiMonitor*>(found.get_ptr()));
    return service_ptr_t<MultiMonitor>(&TheMultiMonitor());
}

// The subtitle criteria's test window: the streams of every cached item,
// each shown by its container and subtitle properties.
std::shared_ptr<cr::Test> SubtitleTestWindow() {
    std::vector<cr::TestEntry> entries;
    // The page's constructor calls this function, so a history that is absent or fails to read
    // ends in an empty list instead of stopping the page from being built.
    try {
        service_ptr_t<history::History> history = std_api_get<history::History>();
        entries = cr::CollectHistoryTests(*history);
    } catch (const std::exception&) {
        entries.clear();
    }
    auto description = std::make_shared<cr::mdesc::GroupedDescription>();
    description->AddGroup(cr::mdesc::MakeContainerGroup());
    description->AddGroup(cr::mdesc::MakeSubtitleGroup());
    return cr::MakeTestDlg(std::move(entries), description,
                           util::Tr(437, "There are no tracks in analysis cache"));
}

// The member's name, or empty when there is none of that id.
std::string MemberName(const GUID& id) {
    // A lookup that throws counts as a member that is not there; LinkText then fills in an empty
    // name.
    try {
        if (service_ptr_t<extbin::Binary> member = extbin::FindBinary(id); member.is_valid())
            return member->GetName();
    } catch (const std::exception&) {
    }
    return {};
}

std::string LinkText(const std::string& member) {
    std::string text = LoadText(422);
    // The first "%s" is found and replaced by hand, so other percent signs stay as they are. "Get
    // %s" with "X" gives "Get X" plus the trailing space added below; a text without "%s" is kept
    // whole.
    if (const auto at = text.find("%s"); at != std::string::npos) text.replace(at, 2, member);
    return text + " ";
}

} // namespace

VideoPlaybackPage::VideoPlaybackPage(service_ptr_t<preferences_page_callback> callback,
                                     ui_config_manager* config)
    : Page(std::move(callback), false, config) {
    using namespace settings;
    using namespace zu::video;
    add_bool(video_no_display_turn_off, res::vp_no_display_off);
    add(std::make_unique<EnumT<MouseHide>>(video_mouse_hide, res::vp_mouse_hide,
                                           std::vector<int>{565, 566, 567}));
    add_bool(video_fs_off_when_deactivated, res::vp_fs_off);
    add(std::make_unique<OptionNeedsRestart<Bool>>(video_uie_stop_when_invisible, res::vp_uie_stop));
    add(std::make_unique<EnumT<PopupShow>>(video_popup_show, res::vp_popup_show, std::vector<int>{565, 567}));
    add_bool(video_popup_auto_fs, res::vp_popup_fs);
    add(std::make_unique<EnumT<PopupHide>>(video_popup_hide, res::vp_popup_hide,
                                           std::vector<int>{565, 417, 418}));
    auto& seekbar = add(std::make_unique<EnumT<SeekbarShow>>(video_popup_seekbar_show, res::vp_seekbar,
                                                             std::vector<int>{501, 502, 503}));
    // The transparency box depends on the seekbar, so it is greyed when the seekbar is set to
    // never. Without a window there is no box to change.
    seekbar.subscribe([this](const SeekbarShow& value) {
        if (!m_hWnd) return;
        if (HWND box = ::ui::GetDlgItem(m_hWnd, res::vp_seekbar_transparent))
            ::ui::EnableWindow(box, value != SeekbarShow::never ? TRUE : FALSE);
    });
    add_bool(video_popup_seekbar_transparent, res::vp_seekbar_transparent);
    // SubtitleTestWindow() runs here, during construction, so its entries are the ones history
    // held when the page was built.
    add_criteria(video_subs_auto, "Autosubs", res::vp_subs, kConfigure)
        .combo()
        .set_presenter(SubtitleTestWindow());
    add(std::make_unique<String>(zu::LyricsFilePattern, res::vp_lyrics));
}

platform::window_handle VideoPlaybackPage::get_wnd() {
    return detail::to_handle(m_hWnd);
}

// Asked anew on each call, so the answer follows monitors being attached or removed while the page
// is open.
int VideoPlaybackPage::monitor_count() const {
    return static_cast<int>(Monitors()->Count());
}

// Builds the combo from the monitors attached now. Two monitors give three entries, with item data
// 0, 1 and kCurrentMonitor; a single monitor gives "Current" alone, and the combo is disabled
// because there is nothing to choose.
void VideoPlaybackPage::fill_monitors() {
    HWND combo = ::ui::GetDlgItem(m_hWnd, res::vp_monitor);
    m_monitors.SubclassWindow(combo);
    ::ui::SendMessage(combo, CB_RESETCONTENT, 0, 0);
    const service_ptr_t<MultiMonitor> monitors = Monitors();
    const int count = static_cast<int>(monitors->Count());
    const std::string stored = settings::fullscreen_monitor.get();
    LRESULT selected = CB_ERR;
    if (count > 1) {
        for (int i = 0; i < count; ++i) {
            const std::string name = monitors->DeviceName(i).value_or("");
            const std::string text = monitors->IsPrimary(i) ? name + kPrimarySuffix : name;
            // The monitor's index is stored as item data at the position the combo returns, so
            // chosen_monitor does not have to derive it from the order of the entries.
            const LRESULT at =
                ::ui::SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
            ::ui::SendMessage(combo, CB_SETITEMDATA, static_cast<WPARAM>(at), static_cast<LPARAM>(i));
            if (name == stored) selected = at;
        }
    }
    const std::string current = LoadText(523);
    const LRESULT at = ::ui::SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(current.c_str()));
    ::ui::SendMessage(combo, CB_SETITEMDATA, static_cast<WPARAM>(at), static_cast<LPARAM>(kCurrentMonitor));
    // No entry matched: the setting is empty, its monitor is not attached, or the loop was skipped
    // because there is just one monitor. "Current" is selected in these cases.
    if (selected == CB_ERR) selected = at;
    ::ui::SendMessage(combo, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
    const bool several = ::ui::SendMessage(combo, CB_GETCOUNT, 0, 0) > 1;
    ::ui::EnableWindow(combo, several ? TRUE : FALSE);
}

std::string VideoPlaybackPage::chosen_monitor() const {
    HWND combo = ::ui::GetDlgItem(m_hWnd, res::vp_monitor);
    const LRESULT at = ::ui::SendMessage(combo, CB_GETCURSEL, 0, 0);
    // Without a selection the data is 0, which leads to the name of monitor 0.
    const LRESULT data =
        at == CB_ERR ? 0 : ::ui::SendMessage(combo, CB_GETITEMDATA, static_cast<WPARAM>(at), 0);
    // The marker is negative, so it cannot be a monitor index, and it differs from CB_ERR, which
    // is -1.
    if (data == kCurrentMonitor) return {};
    return Monitors()->DeviceName(static_cast<int>(data)).value_or("");
}

uint32_t VideoPlaybackPage::get_state() {
    uint32_t state = 0;
    // With fewer than two monitors the combo offers no choice and the setting is left out.
    // Otherwise a stored second monitor that is detached for now would show up as a change, since
    // the combo then stands for an empty name.
    if (m_hWnd && monitor_count() >= 2) {
        const std::string chosen = chosen_monitor();
        if (chosen != settings::fullscreen_monitor.get()) state |= kChanged;
        // An empty name is "Current", the entry reset() selects, so any other name can be reset.
        if (!chosen.empty()) state |= kResettable;
    }
    return state | Page::get_state();
}

void VideoPlaybackPage::apply() {
    // The same condition as in get_state: with one monitor the stored name is kept, so the choice
    // holds again once the other monitor is back.
    if (m_hWnd && monitor_count() > 1) settings::fullscreen_monitor.set(chosen_monitor());
    Page::apply();
}

void VideoPlaybackPage::reset() {
    if (m_hWnd && monitor_count() > 1) {
        HWND combo = ::ui::GetDlgItem(m_hWnd, res::vp_monitor);
        const LRESULT count = ::ui::SendMessage(combo, CB_GETCOUNT, 0, 0);
        // The entry is found by its item data, not by its place in the list. Selecting it from
        // code sends no CBN_SELCHANGE, so OnCommand does not run for it.
        for (LRESULT i = 0; i < count; ++i)
            if (::ui::SendMessage(combo, CB_GETITEMDATA, static_cast<WPARAM>(i), 0) == kCurrentMonitor)
                ::ui::SendMessage(combo, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
    }
    Page::reset();
}

void VideoPlaybackPage::open_maintenance() {
    // The request is set before the preferences are shown, so it is already in place when the page
    // comes up.
    SetMaintenanceRequest(GUID{0x5E545E3C, 0xBA8A, 0x4D32, {0x8C, 0x43, 0xBF, 0x87, 0xEC, 0x0F, 0x9D, 0x7A}},
                          0);
    service_ptr found;
    if (std_api_try_get(found, ui_control::class_guid))
        static_cast<ui_control*>(found.get_ptr())->show_preferences(kPreferencesPageGuid);
}

LRESULT VideoPlaybackPage::OnInitDialog(UINT, WPARAM, LPARAM, BOOL& handled) {
    attach_dialog(m_hWnd);
    ::ui::SetWindowText(m_hWnd, LoadText(585).c_str());
    for (int group : {res::vp_common_group, res::vp_uie_group, res::vp_popup_group, res::vp_subs_group})
        add_group_header(m_hWnd, group);
    ::ui::SetDlgItemText(m_hWnd, res::vp_lav_link, LinkText(MemberName(extbin::kLavId)).c_str());
    ::ui::SetDlgItemText(m_hWnd, res::vp_vsfilter_link, LinkText(MemberName(extbin::kVsfilterId)).c_str());
    // Each filter has an icon and a link that are shown or hidden together, and they are hidden
    // while the filter is usable. The question is asked once per opening of the dialog, so a later
    // change does not show until the page is opened again.
    const int lav = extbin::IsComBinaryUsable(extbin::kLavId) ? SW_HIDE : SW_SHOW;
    const int vsfilter = extbin::IsComBinaryUsable(extbin::kVsfilterId) ? SW_HIDE : SW_SHOW;
    // The stock warning icon is shared by the system, so the page has no icon to destroy.
    for (int id : {res::vp_lav_icon, res::vp_vsfilter_icon})
        ::ui::SendDlgItemMessage(m_hWnd, id, STM_SETICON, reinterpret_cast<WPARAM>(LoadIcon(nullptr, IDI_WARNING)), 0);
    for (int id : {res::vp_lav_icon, res::vp_lav_link})
        ::ui::ShowWindow(::ui::GetDlgItem(m_hWnd, id), lav);
    for (int id : {res::vp_vsfilter_icon, res::vp_vsfilter_link})
        ::ui::ShowWindow(::ui::GetDlgItem(m_hWnd, id), vsfilter);
    fill_monitors();
    // Left unhandled so that the message also reaches Page through the chained map.
    handled = FALSE;
    return 0;
}

LRESULT VideoPlaybackPage::OnCommand(UINT, WPARAM wparam, LPARAM, BOOL& handled) {
    const int id = LOWORD(wparam);
    const int code = HIWORD(wparam);
    if (id == res::vp_monitor && code == CBN_SELCHANGE) {
        // The new choice is not saved here; get_state and apply read it from the combo.
        changed();
        return 0;
    }
    if ((id == res::vp_lav_link || id == res::vp_vsfilter_link) && code == 0) {
        open_maintenance();
        return 0;
    }
    handled = FALSE;
    return 0;
}

LRESULT VideoPlaybackPage::OnNotify(UINT, WPARAM, LPARAM lparam, BOOL& handled) {
    const auto* header = reinterpret_cast<const NMHDR*>(lparam);
    // NM_CLICK is the mouse and NM_RETURN is Enter on a focused link; taking both keeps the
    // warning usable from the keyboard. idFrom is pointer-sized, hence the casts.
    if (header &&
        (header->idFrom == static_cast<UINT_PTR>(res::vp_lav_link) ||
         header->idFrom == static_cast<UINT_PTR>(res::vp_vsfilter_link)) &&
        (header->code == NM_CLICK || header->code == NM_RETURN)) {
        open_maintenance();
        return 0;
    }
    handled = FALSE;
    return 0;
}

} // namespace options
