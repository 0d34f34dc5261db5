// The radio panels as user-interface elements: the tabbed Internet radio
// panel (template 305: Known stations and Search, switched with Ctrl+Tab and
// Ctrl+Page Up/Down), the station list alone and the search alone; bump,
// which brings a live Internet radio panel forward and marks it with the
// flash overlay. Main thread.
#pragma once

#include "platform/ui/core/types.h"
#include "sdk/ui_element.h"

namespace tlyn_radio {

inline constexpr GUID radio_tabs_element_guid = {
    0x58712F87, 0x3D7B, 0x4F2E, {0x88, 0xE5, 0x7D, 0xEA, 0xE1, 0xA5, 0xF2, 0x3D}};
inline constexpr GUID radio_list_element_guid = {
    0xCDEFB7CE, 0x1C23, 0x4CB4, {0xA1, 0x6E, 0x8F, 0x7E, 0x84, 0x52, 0x19, 0x6C}};
inline constexpr GUID radio_search_element_guid = {
    0xED15DAAB, 0x9228, 0x4667, {0xA2, 0x39, 0x97, 0x90, 0x58, 0x32, 0x4C, 0x62}};

// The overlay's window class and its period.
inline constexpr const char* radio_flash_class = "{2E124D52-131F-4004-A569-2316615BE63F}";
inline constexpr unsigned radio_flash_period_ms = 500;

// The tabbed panel's pages: null before the page's first showing.
ui::HWND radio_tabs_page(ui::HWND panel, int tab);
// The flash overlay of a tabbed panel; null before the first bump.
ui::HWND radio_tabs_overlay(ui::HWND panel);

// Brings a live Internet radio panel forward (the Internet radio element's
// bump); false when there is none or every host refuses.
bool radio_tabs_bump();

} // namespace tlyn_radio
