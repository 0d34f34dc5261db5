// The ReplayGain Scanner page of the Preferences dialog (under Tools): quiet
// mode, the loudness method, the downsampling and true-peak resamplers with
// their presets, and the album grouping pattern. Main thread.
#pragma once

#include "sdk/preferences_page.h"

inline constexpr GUID rg_scanner_page_guid = {
    0xDD3313B4, 0x5A14, 0x46EA, {0xBE, 0x80, 0x16, 0x71, 0x08, 0xDC, 0xBD, 0xF1}};
inline constexpr GUID rg_scanner_page_parent = {
    0x627C0767, 0x0793, 0x44F8, {0x80, 0x87, 0xBE, 0x49, 0x34, 0x31, 0x12, 0x82}};

inline constexpr int rg_scanner_page_dialog = 107;
enum : int {
    rg_page_album_pattern = 1007,
    rg_page_quiet = 1014,
    rg_page_downsample = 1015,
    rg_page_downsample_dsp = 1016,
    rg_page_downsample_configure = 1017,
    rg_page_true_peak_dsp = 1018,
    rg_page_true_peak_configure = 1019,
    rg_page_true_peak = 1020,
    rg_page_ebu_r128 = 1040,
    rg_page_classic = 1041,
};

class rg_scanner_page_service : public preferences_page_v3 {
public:
    platform::window_handle create(platform::window_handle) override { return {}; }
    const char* get_name() override { return "ReplayGain Scanner"; }
    GUID get_guid() override { return rg_scanner_page_guid; }
    GUID get_parent_guid() override { return rg_scanner_page_parent; }
    bool reset_query() override { return false; }
    void reset() override {}
    bool get_help_url(zcl::string_base&) override { return false; }
    double get_sort_priority() override { return 0.0; }
    service_ptr_t<preferences_page_instance>
    instantiate(platform::window_handle parent, service_ptr_t<preferences_page_callback> callback) override;
};
