// What the four panels of the standard layout share: the stored
// configuration (a 4-byte header and the panel's message), the host's
// colours with the system's in their place, and the layout-edit menu with
// its commands.
//
// Threads: the main thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/gdi/gdi_types.h"
#include "plugins/video/feeds/messages/dui_base.pb.h"
#include "sdk/ui_element.h"

namespace zu::panels {

// The first four bytes of every stored panel configuration (3D 6A F4 71).
inline constexpr uint32_t kDuiHeader = 0x71F46A3D;

// The header and the message's bytes (unknown fields kept).
std::string SaveDuiConfig(const google::protobuf::MessageLite& message);
// Reads a stored configuration into message (cleared first). A wrong
// header or a short blob leaves the message as it was; an unparseable
// message keeps what was read before the fault. A failure is logged as
// "could not set config for <panel>: <reason>", never thrown; false then.
bool LoadDuiConfig(const void* data, std::size_t size, google::protobuf::MessageLite& message,
                   const char* panel);

// A host colour by its GUID; a host without it (or none) gives the system
// colour the GUID names (text 8, background 5, highlight 26, selection 13),
// any other GUID black.
ui::COLORREF HostColour(const ui_element_host_callback::ptr& host, const GUID& what);
// The system colour index of a host colour GUID; -1 for any other.
int HostColourIndex(const GUID& what);

// The Activity panel's colour slots, answered from the host's colours.
ui::COLORREF ActivitySlotColour(const ui_element_host_callback::ptr& host, int slot);

// The layout-edit menu of a panel: its entries with ids from first.
struct EditMenuEntry {
    std::string text;
    uint32_t id;
    bool checked;
};
enum class PanelKind { common, search, video };
std::vector<EditMenuEntry> EditMenu(PanelKind kind, const pb::Dui& base, bool own_flag, uint32_t first);
// What a chosen entry changes; the presence bits of what changed are set,
// so the next saved configuration carries it.
enum class EditCommand { none, border, theme_border_color, own_flag };
EditCommand EditCommandOf(PanelKind kind, uint32_t id, uint32_t first);
void ApplyEditCommand(EditCommand command, pb::Dui& base);

// WM_STYLECHANGING of a panel window: a coming extended style keeps
// WS_EX_STATICEDGE exactly while border is on, whatever the caller asked.
// False (nothing changed) for the plain style.
bool KeepBorderStyle(bool border, ui::WPARAM which, ui::LPARAM change);

// The edit-mode query a child window sends its panel: 1 while the host's
// layout editing is on, else 0.
inline constexpr ui::UINT kEditModeQuery = 0x8169;

} // namespace zu::panels
