// The input manager over decoder and filter lists of its own, under the
// player's names for them, in the current profile: for the input manager's
// tests and the benchmarks that open tracks as playback does.
#pragma once

#include "player/playback/input/input_manager_impl.h"

namespace playback_test {

inline constexpr GUID decoder_order_guid = {
    0x7D53C550, 0xCDA5, 0x4C83, {0xA0, 0x30, 0x10, 0x24, 0xB4, 0x04, 0x17, 0xBC}};
inline constexpr const char* decoder_order_key = "cfg_var.7D53C550-CDA5-4C83-A030-1024B40417BC";
inline constexpr GUID decoders_disabled_guid = {
    0x7C13ACF8, 0xC8A1, 0x45D2, {0x87, 0x61, 0xB6, 0x82, 0x2C, 0x3F, 0x27, 0xFF}};
inline constexpr GUID filter_order_guid = {
    0x4AB00B97, 0xBF80, 0x4DEF, {0xB1, 0xAD, 0xAE, 0x87, 0xA8, 0x8B, 0x18, 0x7D}};
inline constexpr GUID filters_disabled_guid = {
    0xD88DBD0F, 0x23E6, 0x4F7E, {0x9C, 0xCB, 0x0A, 0x19, 0x80, 0x14, 0x51, 0x35}};

// Made after the profile it reads its lists from.
struct input_stack {
    tlyn::guid_list_setting order{decoder_order_guid};
    tlyn::guid_list_setting disabled{decoders_disabled_guid};
    tlyn::guid_list_setting filter_order{filter_order_guid};
    tlyn::guid_list_setting filter_disabled{filters_disabled_guid};
    tlyn::decoder_priority priority{order, disabled};
    tlyn::info_filter_manager filters{filter_order, filter_disabled};
    service_impl_single_t<tlyn::input_manager_impl> manager{priority, filters};
};

} // namespace playback_test
