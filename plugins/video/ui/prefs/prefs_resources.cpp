// The preferences dialogs as data. Every page is a child of the tabbed
// frame, laid out in dialog units for the frame's 326 x 250 area.
#include "plugins/video/ui/prefs/prefs_resources.h"

#include "platform/ui/controls/common/sys_link.h"
#include "platform/ui/controls/common/tab_control.h"
#include "platform/ui/controls/common/up_down.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/views/list_view.h"

namespace options::res {

namespace {

using namespace ui;

// The frame is the Preferences dialog's page area (332 x 288), a little
// larger than its pages: the tab control's border and headers take the
// difference.
constexpr short kWidth = 326, kHeight = 250, kFrameWidth = 332, kFrameHeight = 288;
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
constexpr DWORD kTab = kChild | WS_TABSTOP;
constexpr DWORD kEdit = kTab | WS_BORDER | ES_AUTOHSCROLL;
constexpr DWORD kCombo = kTab | CBS_DROPDOWNLIST | WS_VSCROLL;
constexpr DWORD kCheck = kTab | BS_AUTOCHECKBOX;
constexpr DWORD kGroup = kChild | BS_GROUPBOX;
constexpr DWORD kLabel = kChild | SS_LEFT;
constexpr DWORD kSpin = kChild | UDS_ARROWKEYS | UDS_NOTHOUSANDS;
// A warning sign as small as the line beside it; shown when it applies.
constexpr DWORD kWarningIcon = WS_CHILD | SS_ICON | SS_REALSIZECONTROL;

// The pages are the tab control's siblings, over it: it repaints itself
// whole when it gains or loses the focus, and would paint over them.
constexpr DialogItem kFrameItems[] = {
    {tab_control, WC_TABCONTROL, "", 0, 0, kFrameWidth, kFrameHeight, kTab | WS_CLIPSIBLINGS},
};

constexpr DialogItem kMaintenanceItems[] = {
    {mt_ui_group, "Button", "User Interface", 4, 2, 318, 52, kGroup},
    {0, "Static", "Language:", 10, 16, 110, 8, kLabel},
    {mt_language, "ComboBox", "", 124, 14, 192, 80, kCombo},
    {0, "Static", "Adapt for screen reader:", 10, 34, 110, 8, kLabel},
    {mt_adapt_for_sr, "ComboBox", "", 124, 32, 192, 80, kCombo},
    {mt_component_group, "Button", "Component", 4, 58, 318, 48, kGroup},
    {mt_beta, "Button", "Check for beta versions when running stable version", 10, 72, 306, 10, kCheck},
    {0, "Static", "Deridod API key:", 10, 88, 110, 8, kLabel},
    {mt_api_key, "Edit", "", 124, 86, 192, 12, kEdit | ES_PASSWORD},
    {mt_binaries_group, "Button", "Third-party Binaries", 4, 110, 318, 118, kGroup},
    {mt_list, WC_LISTVIEW, "", 10, 124, 306, 80,
     kTab | WS_BORDER | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER},
    {mt_status, "Button", "Status", 212, 208, 50, 14, kTab | BS_PUSHBUTTON},
    {mt_managed, "Button", "Managed", 266, 208, 50, 14, kTab | BS_PUSHBUTTON},
    {mt_restart_icon, "Static", "", 4, 234, 10, 10, kWarningIcon},
    {mt_restart_text, "Static", "These changes will take effect on next run.", 18, 235, 286, 8,
     WS_CHILD | SS_LEFT},
};

constexpr DialogItem kNetworkItems[] = {
    {nw_main_group, "Button", "Main", 4, 2, 318, 88, kGroup},
    {0, "Static", "Maximum reconnection delay (seconds):", 10, 16, 180, 8, kLabel},
    {nw_max_delay, "Edit", "", 200, 14, 50, 12, kEdit},
    {nw_max_delay_spin, UPDOWN_CLASS, "", 250, 14, 10, 12, kSpin},
    {0, "Static", "Retry if no data received for (seconds):", 10, 32, 180, 8, kLabel},
    {nw_zero_speed, "Edit", "", 200, 30, 50, 12, kEdit},
    {nw_zero_speed_spin, UPDOWN_CLASS, "", 250, 30, 10, 12, kSpin},
    {0, "Static", "Temporary directory:", 10, 48, 100, 8, kLabel},
    {nw_tmpdir, "ComboBox", "", 120, 46, 196, 80, kCombo},
    {nw_independent, "Button", "Download media data independently from playback", 10, 64, 306, 10, kCheck},
    {nw_http_group, "Button", "HTTP", 4, 94, 318, 62, kGroup},
    {0, "Static", "User-Agent string:", 10, 108, 100, 8, kLabel},
    {nw_user_agent, "Edit", "", 120, 106, 196, 12, kEdit},
    {0, "Static", "DNS over HTTPS:", 10, 124, 100, 8, kLabel},
    {nw_doh, "ComboBox", "", 120, 122, 196, 80, kCombo},
    {nw_store_cookies, "Button", "Enable persistent cookie storage", 10, 140, 186, 10, kCheck},
    {nw_storage, "Button", "Storage", 266, 138, 50, 14, kTab | BS_PUSHBUTTON},
    {nw_proxy_group, "Button", "Proxy", 4, 160, 318, 84, kGroup},
    {0, "Static", "Type:", 10, 174, 60, 8, kLabel},
    {nw_proxy_type, "ComboBox", "", 70, 172, 90, 80, kCombo},
    {nw_server_label, "Static", "Server:", 10, 190, 60, 8, kLabel},
    {nw_server, "Edit", "", 70, 188, 146, 12, kEdit},
    {nw_port_label, "Static", "Port:", 222, 190, 24, 8, kLabel},
    {nw_port, "Edit", "", 248, 188, 58, 12, kEdit},
    {nw_port_spin, UPDOWN_CLASS, "", 306, 188, 10, 12, kSpin},
    {nw_login, "Button", "Login is required", 10, 206, 200, 10, kCheck},
    {nw_user_label, "Static", "Username:", 10, 224, 60, 8, kLabel},
    {nw_user, "Edit", "", 70, 222, 90, 12, kEdit},
    {nw_pass_label, "Static", "Password:", 170, 224, 40, 8, kLabel},
    {nw_pass, "Edit", "", 212, 222, 104, 12, kEdit | ES_PASSWORD},
};

constexpr DialogItem kDecodingItems[] = {
    {dc_analysis_group, "Button", "Analysis", 4, 2, 318, 76, kGroup},
    {dc_probe, "Button", "Probe each stream found during the analysis", 10, 16, 306, 10, kCheck},
    {dc_probe_limit_label, "Static", "Probe limit per stream (milliseconds):", 20, 32, 190, 8, kLabel},
    {dc_probe_limit, "Edit", "", 220, 30, 50, 12, kEdit},
    {dc_probe_limit_spin, UPDOWN_CLASS, "", 270, 30, 10, 12, kSpin},
    {0, "Static", "Maximum number of tracks in analysis cache:", 10, 48, 200, 8, kLabel},
    {dc_history, "Edit", "", 220, 46, 50, 12, kEdit},
    {dc_history_spin, UPDOWN_CLASS, "", 270, 46, 10, 12, kSpin},
    {0, "Static", "Analysis cache expiration time (seconds):", 10, 64, 200, 8, kLabel},
    {dc_expiration, "Edit", "", 220, 62, 50, 12, kEdit},
    {dc_expiration_spin, UPDOWN_CLASS, "", 270, 62, 10, 12, kSpin},
    {dc_audio_group, "Button", "Audio", 4, 82, 318, 82, kGroup},
    {0, "Static", "Decoder:", 10, 98, 100, 8, kLabel},
    {dc_decoder, "ComboBox", "", 120, 96, 196, 80, kCombo},
    {0, "Static", "Playback quality:", 10, 116, 100, 8, kLabel},
    {dc_playback_quality, "ComboBox", "", 120, 114, 196, 80, kCombo},
    {dc_override_other, "Button", "Override non-playback quality", 10, 134, 106, 10, kCheck},
    {dc_other_quality, "ComboBox", "", 120, 132, 196, 80, kCombo},
    {dc_video_group, "Button", "Video", 4, 168, 318, 70, kGroup},
    {dc_strict, "Button", "Process only tracks played by the component", 10, 182, 306, 10, kCheck},
    {0, "Static", "Downloader:", 10, 200, 100, 8, kLabel},
    {dc_downloader, "ComboBox", "", 120, 198, 196, 80, kCombo},
    {0, "Static", "Quality:", 10, 218, 100, 8, kLabel},
    {dc_video_quality, "ComboBox", "", 120, 216, 196, 80, kCombo},
};

constexpr DialogItem kMetadataItems[] = {
    {md_meta_group, "Button", "Metadata", 4, 2, 318, 122, kGroup},
    {0, "Static", "Way to produce:", 10, 16, 100, 8, kLabel},
    {md_way, "ComboBox", "", 120, 14, 196, 80, kCombo},
    {md_pattern_label, "Static", "Pattern", 10, 32, 100, 8, kLabel},
    {md_pattern, "Edit", "", 10, 42, 306, 40, kTab | WS_BORDER | ES_MULTILINE | WS_VSCROLL},
    {0, "Static", "Maximum number of tracks to cache (0 = unlimited):", 10, 90, 220, 8, kLabel},
    {md_cache_limit, "Edit", "", 240, 88, 50, 12, kEdit},
    {md_cache_limit_spin, UPDOWN_CLASS, "", 290, 88, 10, 12, kSpin},
    {0, "Static", "Cache directory:", 10, 106, 100, 8, kLabel},
    {md_cache_dir, "ComboBox", "", 120, 104, 196, 80, kCombo},
    {md_art_group, "Button", "Album Art", 4, 128, 318, 80, kGroup},
    {md_art_enable, "Button", "Expose thumbnails as Album Art", 10, 142, 306, 10, kCheck},
    {md_art_black_areas, "Button", "Remove black areas in thumbnails", 20, 156, 296, 10, kCheck},
    {md_art_limit_label, "Static", "Maximum number of thumbnails to cache (0 = unlimited):", 20, 172, 210, 8,
     kLabel},
    {md_art_limit, "Edit", "", 240, 170, 50, 12, kEdit},
    {md_art_limit_spin, UPDOWN_CLASS, "", 290, 170, 10, 12, kSpin},
    {0, "Static", "Cache directory:", 20, 190, 90, 8, kLabel},
    {md_art_cache_dir, "ComboBox", "", 120, 188, 196, 80, kCombo},
};

constexpr DialogItem kFeedsItems[] = {
    {fd_feeds_group, "Button", "Auto-updated Playlists", 4, 2, 318, 66, kGroup},
    {0, "Static", "Maximum number of tracks to fetch:", 10, 18, 210, 8, kLabel},
    {fd_max_tracks, "Edit", "", 230, 16, 50, 12, kEdit},
    {fd_max_tracks_spin, UPDOWN_CLASS, "", 280, 16, 10, 12, kSpin},
    {0, "Static", "Connection timeout (seconds per single request):", 10, 34, 210, 8, kLabel},
    {fd_timeout, "Edit", "", 230, 32, 50, 12, kEdit},
    {fd_timeout_spin, UPDOWN_CLASS, "", 280, 32, 10, 12, kSpin},
    {0, "Static", "Maximum number of lines in statistics:", 10, 50, 210, 8, kLabel},
    {fd_stats_lines, "Edit", "", 230, 48, 50, 12, kEdit},
    {fd_stats_lines_spin, UPDOWN_CLASS, "", 280, 48, 10, 12, kSpin},
    {fd_misc_group, "Button", "Miscellaneous", 4, 72, 318, 64, kGroup},
    {0, "Static", "Default action when opening channel:", 10, 88, 150, 8, kLabel},
    {fd_channel_action, "ComboBox", "", 170, 86, 146, 80, kCombo},
    {fd_skip_unplayable, "Button", "Skip unplayable videos when loading Deridod playlists", 10, 104, 306, 10,
     kCheck},
    {fd_skip_analysis, "Button", "Skip tracks analysis when loading playlist or a search portion", 10, 118, 306,
     10, kCheck},
};

constexpr DialogItem kPlaybackItems[] = {
    {vp_common_group, "Button", "Common", 4, 2, 318, 86, kGroup},
    {vp_lav_icon, "Static", "", 10, 12, 10, 10, kWarningIcon},
    {vp_lav_link, WC_LINK, "", 24, 12, 292, 10, WS_CHILD | WS_TABSTOP},
    {vp_no_display_off, "Button", "Prevent display turn off while video is playing", 10, 24, 306, 10, kCheck},
    {0, "Static", "Hide mouse pointer:", 10, 40, 100, 8, kLabel},
    {vp_mouse_hide, "ComboBox", "", 120, 38, 196, 80, kCombo},
    {vp_monitor_label, "Static", "Fullscreen monitor:", 10, 56, 100, 8, kLabel},
    {vp_monitor, "ComboBox", "", 120, 54, 196, 80, kCombo},
    {vp_fs_off, "Button", "Turn off video fullscreen mode on program deactivation", 10, 72, 306, 10, kCheck},
    {vp_uie_group, "Button", "UI element", 4, 92, 318, 26, kGroup},
    {vp_uie_stop, "Button", "Stop video when UI element goes invisible", 10, 104, 306, 10, kCheck},
    {vp_popup_group, "Button", "Popup window", 4, 120, 318, 82, kGroup},
    {0, "Static", "Show automatically:", 10, 134, 100, 8, kLabel},
    {vp_popup_show, "ComboBox", "", 120, 132, 100, 80, kCombo},
    {vp_popup_fs, "Button", "Initially show in full screen", 226, 134, 90, 10, kCheck},
    {0, "Static", "Hide automatically:", 10, 152, 100, 8, kLabel},
    {vp_popup_hide, "ComboBox", "", 120, 150, 196, 80, kCombo},
    {0, "Static", "Show seekbar:", 10, 170, 100, 8, kLabel},
    {vp_seekbar, "ComboBox", "", 120, 168, 196, 80, kCombo},
    {vp_seekbar_transparent, "Button", "Use transparent gradient in seekbar", 10, 186, 306, 10, kCheck},
    {vp_subs_group, "Button", "Subtitles", 4, 204, 318, 46, kGroup},
    {vp_vsfilter_icon, "Static", "", 10, 212, 10, 10, kWarningIcon},
    {vp_vsfilter_link, WC_LINK, "", 24, 212, 292, 8, WS_CHILD | WS_TABSTOP},
    {vp_subs_label, "Static", "Show automatically:", 10, 224, 100, 8, kLabel},
    {vp_subs, "ComboBox", "", 120, 222, 196, 80, kCombo},
    {0, "Static", "Lyrics location pattern:", 10, 238, 100, 8, kLabel},
    {vp_lyrics, "Edit", "", 120, 236, 196, 12, kEdit},
};

constexpr DialogItem kVideoFrameItems[] = {
    {vf_text_group, "Button", "Fallback Text", 4, 2, 318, 126, kGroup},
    {vf_font_label, "Static", "Font:", 10, 16, 40, 8, kLabel},
    {vf_font, "ComboBox", "", 54, 14, 166, 80, kCombo},
    {vf_color_label, "Static", "Color:", 230, 16, 30, 8, kLabel},
    {vf_text_color, "Static", "", 264, 14, 52, 12, WS_CHILD | WS_VISIBLE | SS_NOTIFY | WS_BORDER},
    {0, "Static", "Pattern", 10, 32, 100, 8, kLabel},
    {vf_pattern, "Edit", "", 10, 42, 306, 44, kTab | WS_BORDER | ES_MULTILINE | WS_VSCROLL},
    {vf_x_label, "Static", "X offset (px):", 10, 94, 60, 8, kLabel},
    {vf_x, "Edit", "", 72, 92, 34, 12, kEdit},
    {vf_x_spin, UPDOWN_CLASS, "", 106, 92, 10, 12, kSpin},
    {vf_y_label, "Static", "Y offset (px):", 10, 112, 60, 8, kLabel},
    {vf_y, "Edit", "", 72, 110, 34, 12, kEdit},
    {vf_y_spin, UPDOWN_CLASS, "", 106, 110, 10, 12, kSpin},
    {vf_text_position_label, "Static", "Position:", 200, 94, 40, 8, kLabel},
    {vf_text_position, "Button", "", 244, 90, 40, 34, kTab | BS_PUSHBUTTON},
    {vf_bg_group, "Button", "Background", 4, 132, 318, 112, kGroup},
    {0, "Static", "Color:", 10, 148, 40, 8, kLabel},
    {vf_bg_color, "Static", "", 54, 146, 52, 12, WS_CHILD | WS_VISIBLE | SS_NOTIFY | WS_BORDER},
    {0, "Static", "Image:", 10, 166, 40, 8, kLabel},
    {vf_image, "ComboBox", "", 54, 164, 180, 80, kCombo},
    {vf_image_position_label, "Static", "Position:", 244, 166, 40, 8, kLabel},
    {vf_image_position, "Button", "", 244, 176, 40, 34, kTab | BS_PUSHBUTTON},
    {vf_size_label, "Static", "Size:", 10, 184, 40, 8, kLabel},
    {vf_size, "ComboBox", "", 54, 182, 180, 80, kCombo},
    {vf_transparency_label, "Static", "Transparency (%):", 10, 202, 80, 8, kLabel},
    {vf_transparency, "Edit", "", 94, 200, 34, 12, kEdit},
    {vf_transparency_spin, UPDOWN_CLASS, "", 128, 200, 10, 12, kSpin},
};

constexpr DialogItem kSearchItems[] = {
    {sr_menu_group, "Button", "Context Menu", 4, 2, 318, 170, kGroup},
    {sr_list, WC_LISTVIEW, "", 10, 16, 306, 150,
     kTab | WS_BORDER | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_EDITLABELS},
    {sr_misc_group, "Button", "Miscellaneous", 4, 176, 318, 68, kGroup},
    {0, "Static", "Pattern for automatic substitution:", 10, 192, 150, 8, kLabel},
    {sr_replacement, "Edit", "", 160, 190, 156, 12, kEdit},
    {sr_autocomplete, "Button", "Enable autocomplete in search query edit box", 10, 208, 306, 10, kCheck},
    {sr_break_menu, "Button", "Break long menu by screen height", 10, 224, 306, 10, kCheck},
};

constexpr DialogTemplate kFrame = child_page_template(tabbed_dialog, kFrameWidth, kFrameHeight, kFrameItems);
constexpr DialogTemplate kMaintenance =
    child_page_template(maintenance_page, kWidth, kHeight, kMaintenanceItems);
constexpr DialogTemplate kNetwork = child_page_template(network_page, kWidth, kHeight, kNetworkItems);
constexpr DialogTemplate kDecoding = child_page_template(decoding_page, kWidth, kHeight, kDecodingItems);
constexpr DialogTemplate kSearch = child_page_template(search_page, kWidth, kHeight, kSearchItems);
constexpr DialogTemplate kPlayback = child_page_template(video_playback_page, kWidth, kHeight, kPlaybackItems);
constexpr DialogTemplate kVideoFrame =
    child_page_template(video_frame_page, kWidth, kHeight, kVideoFrameItems);
constexpr DialogTemplate kMetadata = child_page_template(metadata_page, kWidth, kHeight, kMetadataItems);
constexpr DialogTemplate kFeeds = child_page_template(feeds_page, kWidth, kHeight, kFeedsItems);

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
