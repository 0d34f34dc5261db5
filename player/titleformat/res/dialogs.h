// The title-formatting module's window resources: the autoplaylist
// properties dialog (250), registered with the window layer under the
// module's resource handle.
#pragma once

#include "platform/ui/core/types.h"

namespace tlyn_titleformat::res {

inline constexpr int autoplaylist_dialog = 250;

inline constexpr int autoplaylist_query = 1077;
inline constexpr int autoplaylist_sort = 1004;
inline constexpr int autoplaylist_keep_sorted = 1165;

// Any thread. The module's resource handle; its dialogs are registered with
// the layer on the first call.
ui::HINSTANCE module();

} // namespace tlyn_titleformat::res
