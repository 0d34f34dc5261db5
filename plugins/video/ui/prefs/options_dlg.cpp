// The tabbed frames. Every tab's page is made when the frame opens and
// lives until it closes; pages on other tabs keep what the user typed but
// are neither reported nor applied until their tab is current again.
#include "plugins/video/ui/prefs/options_dlg.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "platform/ui/controls/common/tab_control.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "plugins/video/extbin/updates/acfu_source.h"
#include "plugins/video/ui/options/options.h"
#include "plugins/video/ui/prefs/decoding_page.h"
#include "plugins/video/ui/prefs/feeds_page.h"
#include "plugins/video/ui/prefs/maintenance_page.h"
#include "plugins/video/ui/prefs/metadata_page.h"
#include "plugins/video/ui/prefs/network_page.h"
#include "plugins/video/ui/prefs/search_page.h"
#include "plugins/video/ui/prefs/video_frame_page.h"
#include "plugins/video/ui/prefs/video_playback_page.h"

namespace options {

using namespace ui;

namespace {
// Built when the plug-in loads, like every setting, so that the stored
// values are read with the others.
cfgex::int_t<unsigned>
    g_options_tab(nullptr, GUID{0x5E545E3C, 0xBA8A, 0x4D32, {0x8C, 0x43, 0xBF, 0x87, 0xEC, 0x0F, 0x9D, 0x7A}},
                  0u, 0u, 5u);
cfgex::int_t<unsigned> g_video_options_tab(
    nullptr, GUID{0xA5C5DC87, 0x8D8C, 0x42DC, {0x8C, 0x67, 0xEB, 0x03, 0x8A, 0x86, 0x71, 0x14}}, 0u, 0u, 1u);
} // namespace

cfgex::int_t<unsigned>& OptionsDlgTab() {
    return g_options_tab;
}

cfgex::int_t<unsigned>& VideoOptionsDlgTab() {
    return g_video_options_tab;
}

namespace {

struct Request {
    GUID member{};
    int64_t time = 0;
};
Request g_request; // main thread only

std::function<int64_t()>& Clock() {
    static std::function<int64_t()> now = [] {
        return static_cast<int64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count());
    };
    return now;
}

template <typename P> TabSpec Tab(int title) {
    return TabSpec{
        title, [](service_ptr_t<preferences_page_callback> callback, HWND parent) -> std::shared_ptr<Page> {
            res::RegisterDialogs();
            auto page = std::make_shared<P>(std::move(callback));
            // A tab whose window could not be made stays empty;
            // nothing is thrown through the frame's messages.
            page->Create(parent);
            return page;
        }};
}

} // namespace

void SetMaintenanceRequest(const GUID& member, int64_t time) {
    g_request = Request{member, time};
}

std::optional<std::pair<GUID, int64_t>> TakeMaintenanceRequest() {
    if (g_request.member != GUID{}) {
        const Request taken = g_request;
        g_request = Request{};
        return std::make_pair(taken.member, taken.time);
    }
    return extbin::TakePendingManagedDownload();
}

void SetMaintenanceClock(std::function<int64_t()> now) {
    Clock() = std::move(now);
}

std::vector<TabSpec> OptionsDlgTabs() {
    return {Tab<DecodingPage>(408),
            Tab<MetadataPage>(409),
            Tab<SearchPage>(410),
            Tab<FeedsPage>(596),
            Tab<NetworkPage>(518),
            Tab<MaintenancePage>(575)};
}

std::vector<TabSpec> VideoOptionsDlgTabs() {
    return {Tab<VideoPlaybackPage>(585), Tab<VideoFramePage>(586)};
}

TabbedDlg::TabbedDlg(service_ptr_t<preferences_page_callback> callback, std::vector<TabSpec> tabs,
                     cfgex::int_t<unsigned>& remembered, bool takes_requests, ui_config_manager* config)
    : deridod_sdk::CDarkModeHooks(config), m_callback(std::move(callback)), m_tabs(std::move(tabs)),
      m_remembered(remembered), m_takes_requests(takes_requests) {}

TabbedDlg::~TabbedDlg() {
    // The pages' windows are children of this one and go with it; the page
    // objects after them.
    if (IsWindow()) DestroyWindow();
}

int TabbedDlg::current() const {
    const unsigned last = m_tabs.empty() ? 0u : static_cast<unsigned>(m_tabs.size() - 1);
    return static_cast<int>(std::min(m_remembered.get(), last));
}

Page* TabbedDlg::page(int tab) const {
    if (tab < 0 || tab >= static_cast<int>(m_pages.size())) return nullptr;
    return m_pages[static_cast<size_t>(tab)].get();
}

HWND TabbedDlg::page_window(int tab) const {
    Page* p = page(tab);
    return p ? detail::to_hwnd(p->get_wnd()) : nullptr;
}

uint32_t TabbedDlg::get_state() {
    Page* p = page(current());
    return (p ? p->get_state() : 0u) | preferences_state::dark_mode_supported;
}

platform::window_handle TabbedDlg::get_wnd() {
    return detail::to_handle(m_hWnd);
}

void TabbedDlg::apply() {
    if (Page* p = page(current())) p->apply();
}

void TabbedDlg::reset() {
    if (Page* p = page(current())) p->reset();
}

LRESULT TabbedDlg::OnInitDialog(UINT, WPARAM, LPARAM, BOOL&) {
    attach_dialog(m_hWnd);
    HWND tabs = ::ui::GetDlgItem(m_hWnd, res::tab_control);
    for (std::size_t i = 0; i < m_tabs.size(); ++i) {
        const std::string title = LoadText(m_tabs[i].title);
        TCITEM item{};
        item.mask = TCIF_TEXT;
        item.pszText = const_cast<char*>(title.c_str());
        ::ui::SendMessage(tabs, TCM_INSERTITEM, i, reinterpret_cast<LPARAM>(&item));
        m_pages.push_back(m_tabs[i].make(m_callback, m_hWnd));
    }
    layout();
    const int tab = current();
    ::ui::SendMessage(tabs, TCM_SETCURSEL, static_cast<WPARAM>(tab), 0);
    if (HWND shown = page_window(tab)) ::ui::ShowWindow(shown, SW_SHOW);
    if (m_callback.is_valid()) m_callback->on_state_changed();
    return TRUE;
}

void TabbedDlg::layout() {
    HWND tabs = ::ui::GetDlgItem(m_hWnd, res::tab_control);
    RECT client{};
    ::ui::GetClientRect(m_hWnd, &client);
    ::ui::SetWindowPos(tabs, nullptr, 0, 0, client.right, client.bottom, SWP_NOZORDER | SWP_NOACTIVATE);
    RECT area{};
    ::ui::GetClientRect(tabs, &area);
    ::ui::SendMessage(tabs, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&area));
    // Above the tab control, which would take the pages' clicks otherwise.
    for (std::size_t i = 0; i < m_pages.size(); ++i)
        ::ui::SetWindowPos(page_window(static_cast<int>(i)), HWND_TOP, area.left, area.top,
                           area.right - area.left, area.bottom - area.top, SWP_NOACTIVATE);
}

LRESULT TabbedDlg::OnSize(UINT, WPARAM, LPARAM, BOOL& handled) {
    if (!m_pages.empty()) layout();
    handled = FALSE;
    return 0;
}

void TabbedDlg::on_selection_change() {
    const int chosen =
        static_cast<int>(::ui::SendDlgItemMessage(m_hWnd, res::tab_control, TCM_GETCURSEL, 0, 0));
    const int was = current();
    if (chosen == was || chosen < 0 || chosen >= tab_count()) return;
    if (HWND hidden = page_window(was)) ::ui::ShowWindow(hidden, SW_HIDE);
    m_remembered.set(static_cast<unsigned>(chosen));
    if (HWND shown = page_window(chosen)) ::ui::ShowWindow(shown, SW_SHOW);
    if (m_callback.is_valid()) m_callback->on_state_changed();
}

void TabbedDlg::select(int tab) {
    ::ui::SendDlgItemMessage(m_hWnd, res::tab_control, TCM_SETCURSEL, static_cast<WPARAM>(tab), 0);
    on_selection_change();
}

LRESULT TabbedDlg::OnNotify(UINT, WPARAM, LPARAM lparam, BOOL& handled) {
    const auto* header = reinterpret_cast<const NMHDR*>(lparam);
    if (header->idFrom != static_cast<UINT_PTR>(res::tab_control) || header->code != TCN_SELCHANGE) {
        handled = FALSE;
        return 0;
    }
    on_selection_change();
    return 0;
}

LRESULT TabbedDlg::OnWindowPosChanged(UINT, WPARAM, LPARAM lparam, BOOL& handled) {
    // Always passed on: the default processing moves and sizes as usual.
    handled = FALSE;
    const auto* pos = reinterpret_cast<const WINDOWPOS*>(lparam);
    if (!m_takes_requests || !pos || !(pos->flags & SWP_SHOWWINDOW)) return 0;
    const auto request = TakeMaintenanceRequest();
    if (!request) return 0;
    const auto [member, time] = *request;
    const int64_t elapsed = time == 0 ? INT64_MAX : Clock()() - time;
    const int maintenance = tab_count() - 1;
    select(maintenance);
    if (elapsed < 2)
        if (auto* page = dynamic_cast<MaintenancePage*>(this->page(maintenance))) page->run_request(member);
    return 0;
}

service_ptr_t<preferences_page_instance> CreateOptionsDlg(HWND parent,
                                                          service_ptr_t<preferences_page_callback> callback) {
    res::RegisterDialogs();
    auto* dlg = new service_impl_t<OptionsDlg>(std::move(callback));
    service_ptr_t<preferences_page_instance> held = static_cast<preferences_page_instance*>(dlg);
    if (!dlg->Create(parent)) throw std::runtime_error("could not create the preferences page");
    return held;
}

service_ptr_t<preferences_page_instance>
CreateVideoOptionsDlg(HWND parent, service_ptr_t<preferences_page_callback> callback) {
    res::RegisterDialogs();
    auto* dlg = new service_impl_t<VideoOptionsDlg>(std::move(callback));
    service_ptr_t<preferences_page_instance> held = static_cast<preferences_page_instance*>(dlg);
    if (!dlg->Create(parent)) throw std::runtime_error("could not create the preferences page");
    return held;
}

} // namespace options
