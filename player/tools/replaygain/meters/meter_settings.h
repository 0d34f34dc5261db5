// The scanner's stored settings read by the meters, and its branch of the
// advanced settings, under which every scanner entry hangs.
#pragma once
#include "foundation/zcl/guid.h"

inline constexpr GUID rg_advconfig_branch = {
    0x3D71CFA1, 0xDE7D, 0x4433, {0xAE, 0x03, 0x8E, 0x1E, 0x28, 0x32, 0xBA, 0x77}};
