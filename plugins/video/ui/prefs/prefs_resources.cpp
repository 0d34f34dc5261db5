// The preferences dialogs as data. Every page is a child of the tabbed
// frame, laid out in dialog units for the frame's 340 x 250 area.
#include "plugins/video/ui/prefs/prefs_resources.h"

#include "platform/ui/controls/common/tab_control.h"
#include "platform/ui/controls/common/up_down.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/views/list_view.h"

namespace options::res {

namespace {

using namespace ui;

// The frame is a little larger than its pages: the tab control's border
// and headers take the difference.
constexpr short kWidth = 340, kHeight = 250, kFrameWidth = 352, kFrameHeight = 272;
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
constexpr DWORD kTab = kChild | WS_TABSTOP;
constexpr DWORD kEdit = kTab | WS_BORDER | ES_AUTOHSCROLL;
constexpr DWORD kCombo = kTab | CBS_DROPDOWNLIST | WS_VSCROLL;
constexpr DWORD kCheck = kTab | BS_AUTOCHECKBOX;
constexpr DWORD kGroup = kChild | BS_GROUPBOX;
constexpr DWORD kLabel = kChild | SS_LEFT;
constexpr DWORD kSpin = kChild | UDS_ARROWKEYS | UDS_NOTHOUSANDS;

// The pages are the tab control's siblings, over it: it repaints itself
// whole when it gains or loses the focus, and would paint over them.
constexpr DialogItem kFrameItems[] = {
    {tab_control, WC_TABCONTROL, "", 0, 0, kFrameWidth, kFrameHeight, kTab | WS_CLIPSIBLINGS},
};

constexpr DialogItem kMaintenanceItems[] = {
    {mt_ui_group, "Button", "User Interface", 4, 2, 332, 52, kGroup},
    {0, "Static", "Language:", 10, 16, 110, 8, kLabel},
    {mt_language, "ComboBox", "", 124, 14, 206, 80, kCombo},
    {0, "Static", "Adapt for screen reader:", 10, 34, 110, 8, kLabel},
    {mt_adapt_for_sr, "ComboBox", "", 124, 32, 206, 80, kCombo},
    {mt_component_group, "Button", "Component", 4, 58, 332, 48, kGroup},
    {mt_beta, "Button", "Check for beta versions when running stable version", 10, 72, 320, 10, kCheck},
    {0, "Static", "Deridod API key:", 10, 88, 110, 8, kLabel},
    {mt_api_key, "Edit", "", 124, 86, 206, 12, kEdit | ES_PASSWORD},
    {mt_binaries_group, "Button", "Third-party Binaries", 4, 110, 332, 118, kGroup},
    {mt_list, WC_LISTVIEW, "", 10, 124, 320, 80,
     kTab | WS_BORDER | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER},
    {mt_status, "Button", "Status", 226, 208, 50, 14, kTab | BS_PUSHBUTTON},
    {mt_managed, "Button", "Managed", 280, 208, 50, 14, kTab | BS_PUSHBUTTON},
    {mt_restart_icon, "Static", "", 4, 234, 10, 10, WS_CHILD | SS_LEFT},
    {mt_restart_text, "Static", "These changes will take effect on next run.", 18, 235, 300, 8,
     WS_CHILD | SS_LEFT},
};

constexpr DialogItem kNetworkItems[] = {
    {nw_main_group, "Button", "Main", 4, 2, 332, 88, kGroup},
    {0, "Static", "Maximum reconnection delay (seconds):", 10, 16, 180, 8, kLabel},
    {nw_max_delay, "Edit", "", 200, 14, 50, 12, kEdit},
    {nw_max_delay_spin, UPDOWN_CLASS, "", 250, 14, 10, 12, kSpin},
    {0, "Static", "Retry if no data received for (seconds):", 10, 32, 180, 8, kLabel},
    {nw_zero_speed, "Edit", "", 200, 30, 50, 12, kEdit},
    {nw_zero_speed_spin, UPDOWN_CLASS, "", 250, 30, 10, 12, kSpin},
    {0, "Static", "Temporary directory:", 10, 48, 100, 8, kLabel},
    {nw_tmpdir, "ComboBox", "", 120, 46, 210, 80, kCombo},
    {nw_independent, "Button", "Download media data independently from playback", 10, 64, 320, 10, kCheck},
    {nw_http_group, "Button", "HTTP", 4, 94, 332, 62, kGroup},
    {0, "Static", "User-Agent string:", 10, 108, 100, 8, kLabel},
    {nw_user_agent, "Edit", "", 120, 106, 210, 12, kEdit},
    {0, "Static", "DNS over HTTPS:", 10, 124, 100, 8, kLabel},
    {nw_doh, "ComboBox", "", 120, 122, 210, 80, kCombo},
    {nw_store_cookies, "Button", "Enable persistent cookie storage", 10, 140, 200, 10, kCheck},
    {nw_storage, "Button", "Storage", 280, 138, 50, 14, kTab | BS_PUSHBUTTON},
    {nw_proxy_group, "Button", "Proxy", 4, 160, 332, 84, kGroup},
    {0, "Static", "Type:", 10, 174, 60, 8, kLabel},
    {nw_proxy_type, "ComboBox", "", 70, 172, 90, 80, kCombo},
    {nw_server_label, "Static", "Server:", 10, 190, 60, 8, kLabel},
    {nw_server, "Edit", "", 70, 188, 160, 12, kEdit},
    {nw_port_label, "Static", "Port:", 236, 190, 24, 8, kLabel},
    {nw_port, "Edit", "", 262, 188, 58, 12, kEdit},
    {nw_port_spin, UPDOWN_CLASS, "", 320, 188, 10, 12, kSpin},
    {nw_login, "Button", "Login is required", 10, 206, 200, 10, kCheck},
    {nw_user_label, "Static", "Username:", 10, 224, 60, 8, kLabel},
    {nw_user, "Edit", "", 70, 222, 90, 12, kEdit},
    {nw_pass_label, "Static", "Password:", 170, 224, 40, 8, kLabel},
    {nw_pass, "Edit", "", 212, 222, 118, 12, kEdit | ES_PASSWORD},
};

constexpr DialogTemplate kFrame = child_page_template(tabbed_dialog, kFrameWidth, kFrameHeight, kFrameItems);
constexpr DialogTemplate kMaintenance =
    child_page_template(maintenance_page, kWidth, kHeight, kMaintenanceItems);
constexpr DialogTemplate kNetwork = child_page_template(network_page, kWidth, kHeight, kNetworkItems);
// The tabs whose pages hold no controls yet.
constexpr DialogTemplate kDecoding = child_page_template(decoding_page, kWidth, kHeight, {});
constexpr DialogTemplate kSearch = child_page_template(search_page, kWidth, kHeight, {});
constexpr DialogTemplate kPlayback = child_page_template(video_playback_page, kWidth, kHeight, {});
constexpr DialogTemplate kVideoFrame = child_page_template(video_frame_page, kWidth, kHeight, {});
constexpr DialogTemplate kMetadata = child_page_template(metadata_page, kWidth, kHeight, {});
constexpr DialogTemplate kFeeds = child_page_template(feeds_page, kWidth, kHeight, {});

} // namespace

HINSTANCE module() {
    static int tag;
    return reinterpret_cast<HINSTANCE>(&tag);
}

void RegisterDialogs() {
    static const bool registered = [] {
        for (const DialogTemplate* t : {&kFrame, &kMaintenance, &kNetwork, &kDecoding, &kSearch, &kPlayback,
                                        &kVideoFrame, &kMetadata, &kFeeds})
            register_dialog(module(), t);
        return true;
    }();
    (void)registered;
}

} // namespace options::res
