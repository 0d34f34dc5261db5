// Configuration objects the shell publishes for components to read: two
// booleans that always read true, and the refresh interval of the bitrate
// shown for variable-bitrate streams, backed by the advanced setting
// "playback.vbrUpdateRate". All of them are static and live for the whole
// process; reads may come from any thread.
#pragma once

#include <cstdint>

#include "sdk/service/service.h"

namespace tlyn_shell {

inline constexpr GUID guid_fixed_true_a = {
    0xE91F618C, 0x5741, 0x470F, {0xA1, 0x78, 0x21, 0x27, 0x2C, 0x3E, 0xCA, 0x90}};
inline constexpr GUID guid_fixed_true_b = {
    0xAD5138E6, 0xCF8F, 0x4482, {0x89, 0xB2, 0xB2, 0xEA, 0xAE, 0xDF, 0x3B, 0x4C}};
// The object publishing "playback.vbrUpdateRate" as a little-endian int32.
inline constexpr GUID guid_vbr_update_rate_object = {
    0x338B6871, 0xEB1F, 0x4384, {0xBF, 0x83, 0x6B, 0xFA, 0xCE, 0x5B, 0x66, 0xBC}};
// The advanced-settings entry behind it (under the Display branch).
inline constexpr GUID guid_vbr_update_rate_entry = {
    0xDDC89585, 0xE4A4, 0x40E5, {0xB9, 0x82, 0xB2, 0xA4, 0xF1, 0x62, 0x59, 0x65}};

inline constexpr int64_t vbr_update_rate_default = 2;
inline constexpr int64_t vbr_update_rate_max = 100;

// The current interval in seconds, 0 to 100. Any thread.
int64_t vbr_update_rate();

} // namespace tlyn_shell
