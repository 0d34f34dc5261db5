// The two tabbed frames of the plug-in's preferences: options::OptionsDlg,
// the main page, and options::VideoOptionsDlg, its "Video" page. Each holds
// a tab control with one options page per tab and reports to the host the
// state of the current tab's page only (always with the dark-mode bit);
// Apply and Reset reach that page only. The selected tab is remembered
// across runs. Main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/ui/wtl/CDialogImpl.h"
#include "platform/ui/wtl/message_map.h"
#include "plugins/video/core/cfgex.h"
#include "plugins/video/sdk/ui/dark_mode_hooks.h"
#include "plugins/video/ui/prefs/prefs_resources.h"
#include "sdk/preferences_page.h"

namespace options {

class Page;

// One tab: its title's string id and how its page is made. make creates
// the page object and its hidden window, a child of parent.
struct TabSpec {
    int title = 0;
    std::function<std::shared_ptr<Page>(service_ptr_t<preferences_page_callback>, ui::HWND parent)> make;
};

// The remembered tabs.
cfgex::int_t<unsigned>& OptionsDlgTab();
cfgex::int_t<unsigned>& VideoOptionsDlgTab();

// The request to open the main page at its Maintenance tab: a member's id
// and the time it was made, seconds since 1970; time 0 only wants the tab.
void SetMaintenanceRequest(const GUID& member, int64_t time);
// Taken, and cleared, by the first main page that shows. The managed
// download command of the update checker leaves its request there too.
std::optional<std::pair<GUID, int64_t>> TakeMaintenanceRequest();
// The clock the request is measured against; tests set their own.
void SetMaintenanceClock(std::function<int64_t()> now);

class TabbedDlg : public ui::CDialogImpl<TabbedDlg>,
                  public preferences_page_instance,
                  public deridod_sdk::CDarkModeHooks {
public:
    enum { IDD = res::tabbed_dialog };
    static ui::HINSTANCE GetResourceInstance() { return res::module(); }
    using t_interface = preferences_page_instance;

    TabbedDlg(service_ptr_t<preferences_page_callback> callback, std::vector<TabSpec> tabs,
              cfgex::int_t<unsigned>& remembered, bool takes_requests, ui_config_manager* config = nullptr);
    ~TabbedDlg();

    uint32_t get_state() override;
    platform::window_handle get_wnd() override;
    void apply() override;
    void reset() override;

    // The clamped remembered tab.
    int current() const;
    Page* page(int tab) const;
    int tab_count() const { return static_cast<int>(m_pages.size()); }

    BEGIN_MSG_MAP(TabbedDlg)
    MESSAGE_HANDLER(ui::WM_INITDIALOG, OnInitDialog)
    MESSAGE_HANDLER(ui::WM_NOTIFY, OnNotify)
    MESSAGE_HANDLER(ui::WM_WINDOWPOSCHANGED, OnWindowPosChanged)
    MESSAGE_HANDLER(ui::WM_SIZE, OnSize)
    END_MSG_MAP()

private:
    ui::LRESULT OnInitDialog(ui::UINT, ui::WPARAM, ui::LPARAM, ui::BOOL& handled);
    ui::LRESULT OnNotify(ui::UINT, ui::WPARAM, ui::LPARAM, ui::BOOL& handled);
    ui::LRESULT OnWindowPosChanged(ui::UINT, ui::WPARAM, ui::LPARAM, ui::BOOL& handled);
    ui::LRESULT OnSize(ui::UINT, ui::WPARAM, ui::LPARAM, ui::BOOL& handled);
    // The tab control over the client area, every page over its display area.
    void layout();
    void select(int tab);
    void on_selection_change();
    ui::HWND page_window(int tab) const;

    service_ptr_t<preferences_page_callback> m_callback;
    std::vector<TabSpec> m_tabs;
    cfgex::int_t<unsigned>& m_remembered;
    const bool m_takes_requests;
    std::vector<std::shared_ptr<Page>> m_pages;
};

// The main page's six tabs and the "Video" page's two.
std::vector<TabSpec> OptionsDlgTabs();
std::vector<TabSpec> VideoOptionsDlgTabs();

// A new instance of each frame as the host gets it: a counted object with
// its window made as a child of parent. Throws when the window cannot be
// made.
service_ptr_t<preferences_page_instance> CreateOptionsDlg(ui::HWND parent,
                                                          service_ptr_t<preferences_page_callback> callback);
service_ptr_t<preferences_page_instance>
CreateVideoOptionsDlg(ui::HWND parent, service_ptr_t<preferences_page_callback> callback);

} // namespace options

namespace options {

class OptionsDlg : public TabbedDlg {
public:
    explicit OptionsDlg(service_ptr_t<preferences_page_callback> callback,
                        ui_config_manager* config = nullptr)
        : TabbedDlg(std::move(callback), OptionsDlgTabs(), OptionsDlgTab(), true, config) {}
};

class VideoOptionsDlg : public TabbedDlg {
public:
    explicit VideoOptionsDlg(service_ptr_t<preferences_page_callback> callback,
                             ui_config_manager* config = nullptr)
        : TabbedDlg(std::move(callback), VideoOptionsDlgTabs(), VideoOptionsDlgTab(), false, config) {}
};

} // namespace options
