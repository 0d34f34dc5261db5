// The "Analysis Cache", "Search (Integrated)" and "Video" panels of the
// standard layout: their elements, registered with the plug-in, over the
// shared instance of dui_panel.h.
//
// Threads: the main thread.
#pragma once

#include "plugins/video/ui/panels/dui_panel.h"

namespace zu::panels {

inline constexpr GUID kHistoryElement = {
    0x190B2482, 0x9529, 0x4CEA, {0xB2, 0x80, 0x1F, 0x4F, 0x22, 0xF3, 0x9E, 0x2F}};
inline constexpr GUID kSearchIntegratedElement = {
    0xDA4B06B5, 0x2728, 0x4994, {0x8F, 0x12, 0x18, 0xC0, 0x0C, 0x46, 0x84, 0xBF}};
inline constexpr GUID kVideoElement = {
    0x88647CA6, 0x3ECC, 0x4F1F, {0x8B, 0xD6, 0x1D, 0x7B, 0xE3, 0x31, 0xB2, 0xB0}};
// The font the Video panel asks its host for.
inline constexpr GUID kVideoFont = {0x9EF02CEF, 0xE58A, 0x4F99, {0x9F, 0xE3, 0x85, 0x39, 0x0B, 0xED, 0xC5, 0xE0}};
// The analysis-cache tree inside its panel.
inline constexpr int kPanelTreeId = 3201;

class HistoryElement : public DuiPanelElement {
public:
    GUID get_guid() override { return kHistoryElement; }
    GUID get_subclass() override;
    std::string get_name() override;
    std::string get_description() override;

protected:
    service_ptr_t<DuiPanel> Make(ui_element_config::ptr config, ui_element_host_callback::ptr host) override;
    std::string DefaultBlob() override;
};

class SearchIntegratedElement : public DuiPanelElement {
public:
    GUID get_guid() override { return kSearchIntegratedElement; }
    GUID get_subclass() override;
    std::string get_name() override;
    std::string get_description() override;

protected:
    service_ptr_t<DuiPanel> Make(ui_element_config::ptr config, ui_element_host_callback::ptr host) override;
    std::string DefaultBlob() override;
};

class VideoElement : public DuiPanelElement {
public:
    GUID get_guid() override { return kVideoElement; }
    GUID get_subclass() override { return ui_element_subclass::playback_visualization; }
    std::string get_name() override;
    std::string get_description() override;

protected:
    service_ptr_t<DuiPanel> Make(ui_element_config::ptr config, ui_element_host_callback::ptr host) override;
    std::string DefaultBlob() override;
};

} // namespace zu::panels
