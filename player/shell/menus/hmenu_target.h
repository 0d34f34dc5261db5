// The shell's name for the layer menu target of the SDK.
#pragma once

#include "sdk/ui/hmenu_target.h"

namespace tlyn_shell {
using ::build_layer_menu;
using ::hmenu_target;
} // namespace tlyn_shell
