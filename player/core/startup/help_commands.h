// The two commands of the Help menu: the FAQ page, and the title-formatting
// reference that ships in the program's doc folder. Main thread.
#pragma once

#include "foundation/zcl/guid.h"

namespace tlyn_core {

inline constexpr GUID guid_command_faq = {
    0x74D23E56, 0xEEA6, 0x437E, {0x89, 0x90, 0xA2, 0x1A, 0x67, 0x47, 0xB2, 0xDC}};
inline constexpr GUID guid_command_titleformat_help = {
    0x91E349DA, 0x8800, 0x42E5, {0xBC, 0x8C, 0xF3, 0xA9, 0x25, 0x77, 0xAE, 0x84}};
// The Help group the two commands sit in.
inline constexpr GUID guid_group_help = {
    0x25DC3DB7, 0x996A, 0x4F48, {0xAF, 0x53, 0x71, 0x20, 0x32, 0xEF, 0xA0, 0x4F}};

// The advanced setting "core.help.faqAddress": the FAQ page's address,
// empty by default; the FAQ command opens only an https:// address.
inline constexpr GUID guid_setting_faq_address = {
    0x0F1C52D8, 0x6B3E, 0x4A97, {0x8E, 0x21, 0xC4, 0x5D, 0x90, 0x7B, 0x13, 0xA6}};

} // namespace tlyn_core
