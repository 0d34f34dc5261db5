// The Properties commands of the track context menu.
#pragma once

#include "foundation/zcl/guid.h"

#include <cstdint>

namespace MultiProperties {

inline constexpr GUID properties_command_guid = {
    0x6F441057, 0x1D18, 0x4A58, {0x9A, 0xC4, 0x8F, 0x40, 0x9C, 0xDA, 0x7D, 0xFD}};

// The tab a command opens: Properties (index 0) the Details tab while Shift
// is held, else the Metadata tab; 1 to 4 the Metadata, Details, Artwork and
// ReplayGain tabs.
int properties_command_tab(uint32_t index, bool shiftHeld);

} // namespace MultiProperties
