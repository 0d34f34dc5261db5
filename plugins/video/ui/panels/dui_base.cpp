// The panels' stored configuration, host colours and layout-edit menu.
#include "plugins/video/ui/panels/dui_base.h"

#include <cstring>
#include <sstream>

#include "plugins/video/core/log/log_core.h"
#include "plugins/video/core/translation.h"
#include "plugins/video/core/ui/window_helpers.h"

namespace zu::panels {

std::string SaveDuiConfig(const google::protobuf::MessageLite& message) {
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<char>((kDuiHeader >> (8 * i)) & 0xFF);
    message.AppendToString(&out);
    return out;
}

bool LoadDuiConfig(const void* data, std::size_t size, google::protobuf::MessageLite& message,
                   const char* panel) {
    auto warn = [panel](const std::string& reason) {
        util::log::Logger(util::log::Severity::warning)
            << "could not set config for " << panel << ": " << reason;
        return false;
    };
    if (size < 4 || !data) return warn("unexpected end of data");
    const auto* bytes = static_cast<const unsigned char*>(data);
    const uint32_t header =
        uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
    if (header != kDuiHeader) {
        std::ostringstream text;
        text << "unexpected header: 0x" << std::hex << header;
        return warn(text.str());
    }
    message.Clear();
    if (size > static_cast<std::size_t>(INT32_MAX) + 4 ||
        !message.ParsePartialFromArray(bytes + 4, static_cast<int>(size - 4)))
        return warn("failed to parse config");
    return true;
}

int HostColourIndex(const GUID& what) {
    if (what == ui_element_look::colour_text) return 8;
    if (what == ui_element_look::colour_background) return 5;
    if (what == ui_element_look::colour_highlight) return 26;
    if (what == ui_element_look::colour_selection) return 13;
    return -1;
}

ui::COLORREF HostColour(const ui_element_host_callback::ptr& host, const GUID& what) {
    ui::COLORREF colour = 0;
    if (host.is_valid() && host->query_color(what, colour)) return colour;
    const int index = HostColourIndex(what);
    return index < 0 ? 0 : ui::GetSysColor(index);
}

ui::COLORREF ActivitySlotColour(const ui_element_host_callback::ptr& host, int slot) {
    using namespace ui_element_look;
    switch (slot) {
    case 0:
        return HostColour(host, colour_background);
    case 1:
        return HostColour(host, colour_highlight);
    case 2:
        return HostColour(host, colour_text);
    case 3:
        return util::ContrastColor(HostColour(host, colour_text));
    case 4:
        return HostColour(host, colour_text);
    case 5:
        return util::ContrastColor(HostColour(host, colour_highlight));
    case 6:
        return HostColour(host, colour_highlight);
    case 7:
        return util::ContrastColor(HostColour(host, colour_text));
    case 8:
        return HostColour(host, colour_text);
    default:
        return 0;
    }
}

std::vector<EditMenuEntry> EditMenu(PanelKind kind, const pb::Dui& base, bool own_flag, uint32_t first) {
    std::vector<EditMenuEntry> entries;
    const uint32_t common = kind == PanelKind::common ? first : first + 1;
    if (kind == PanelKind::search) entries.push_back({util::Tr(603, "Search box border"), first, own_flag});
    if (kind == PanelKind::video)
        entries.push_back({util::Tr(604, "Theme-based colors for text and background"), first, !own_flag});
    entries.push_back({util::Tr(460, "Border"), common, base.border()});
    entries.push_back({util::Tr(461, "Theme-based border color"), common + 1, base.themed_border_color()});
    return entries;
}

EditCommand EditCommandOf(PanelKind kind, uint32_t id, uint32_t first) {
    const uint32_t common = kind == PanelKind::common ? first : first + 1;
    if (kind != PanelKind::common && id == first) return EditCommand::own_flag;
    if (id == common) return EditCommand::border;
    if (id == common + 1) return EditCommand::theme_border_color;
    return EditCommand::none;
}

void ApplyEditCommand(EditCommand command, pb::Dui& base) {
    if (command == EditCommand::border) base.set_border(!base.border());
    if (command == EditCommand::theme_border_color) base.set_themed_border_color(!base.themed_border_color());
}

bool KeepBorderStyle(bool border, ui::WPARAM which, ui::LPARAM change) {
    auto* style = reinterpret_cast<ui::STYLESTRUCT*>(change);
    if (static_cast<int>(which) != ui::GWL_EXSTYLE || !style) return false;
    if (border)
        style->styleNew |= ui::WS_EX_STATICEDGE;
    else
        style->styleNew &= ~ui::WS_EX_STATICEDGE;
    return true;
}

} // namespace zu::panels
