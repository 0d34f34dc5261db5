// The "Activity" panel of the standard layout: an element whose instance
// is a child window drawing the activity list with the playing item's
// marks, in the host's colours and font, with its stored configuration.
//
// Threads: the main thread.
#pragma once

#include "sdk/ui_element.h"

namespace zu::panels {

inline constexpr GUID kActivityElement = {
    0x9CBA8515, 0x4588, 0x43A6, {0x8C, 0xCB, 0x5A, 0x10, 0x16, 0x8B, 0x1D, 0x0D}};
// The plug-in's own group of panels.
inline constexpr GUID kPanelGroup = {
    0xE380BD85, 0x1402, 0x406E, {0xA8, 0xC1, 0xFE, 0x68, 0x30, 0xFE, 0x5C, 0x0A}};

class ActivityElement : public ui_element {
public:
    GUID get_guid() override { return kActivityElement; }
    GUID get_subclass() override { return kPanelGroup; }
    std::string get_name() override;
    std::string get_description() override;
    // Throws std::runtime_error when the window cannot be made.
    ui_element_instance::ptr instantiate(ui::HWND parent, ui_element_config::ptr config,
                                         ui_element_host_callback::ptr callback) override;
    ui_element_config::ptr get_default_configuration() override;
};

} // namespace zu::panels
