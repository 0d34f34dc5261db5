// The calling thread's last error: the number a failing layer call leaves for
// its caller to read, as window code expects of GetLastError. Numbers are
// errno values (ENOENT, EINVAL, EBUSY, EPERM, ...); 0 means none. A call that
// succeeds leaves the number as it was, so callers that need an exact code
// clear it with SetLastError(0) first. Any thread; each has its own.
#pragma once

#include "platform/ui/core/types.h"

namespace ui {

DWORD GetLastError();
void SetLastError(DWORD code);

// GetSystemMetrics: the rectangle around a press that the pointer must leave
// before a drag starts, in pixels at 96 dpi (the layer's drag rule, 4 by 4).
// SM_CYCAPTION: the height of a caption as the desktop draws it above a
// window (the layer draws none), the step by which windows cascade.
inline constexpr int SM_CYCAPTION = 4;
// The height of a row of the layer's popup menus.
inline constexpr int SM_CYMENU = 15;
inline constexpr int SM_CXDRAG = 68;
inline constexpr int SM_CYDRAG = 69;
// 0 for any index not listed.
int GetSystemMetrics(int index);

} // namespace ui
