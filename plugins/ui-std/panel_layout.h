// The side area's layout as the configuration store keeps it: the shown
// panels (element GUIDs) in their tab order, the tab in front and the
// area's width beside the playlist. Each element's own configuration is kept
// under a key of its own, so a damaged layout never costs an element its
// settings. Any thread; nothing blocks.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/zcl/guid.h"

namespace ui_std {

struct panel_layout {
    std::vector<GUID> shown;
    // Index into shown of the tab in front.
    int active = 0;
    // The area's width in pixels.
    int width = 280;
    bool operator==(const panel_layout&) const = default;
};

// What a start without a stored layout shows: no panel, the default width.
inline panel_layout default_panel_layout() {
    return {};
}

// The narrowest and widest area a stored or dragged width gives.
inline constexpr int panel_min_width = 60;
inline constexpr int panel_max_width = 4000;

// The stored text: "width=N", "active=N", then one GUID text a line.
std::string encode_panel_layout(const panel_layout& layout);
// The layout of stored text; nothing for text that is not a whole, well
// formed layout (a line cut short, a width outside the limits, a tab index
// beyond the panels, a GUID that does not read back, a panel twice), so
// that the caller falls back to the default.
std::optional<panel_layout> decode_panel_layout(std::string_view text);

// The configuration store's keys.
inline constexpr const char* panel_layout_key = "ui_std.panels.layout";
// The key of an element's configuration data (a blob).
std::string panel_config_key(const GUID& element);

} // namespace ui_std
