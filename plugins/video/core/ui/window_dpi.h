// A window's horizontal resolution, read from its device context at most
// once every ten seconds: the video windows scale their mouse-movement
// thresholds by it on every move. Main thread.
#pragma once

#include <cstdint>

#include "platform/ui/core/types.h"

class WindowDpi {
public:
    // The dots per inch last read; read again from the window's device
    // context (the screen's when the window has none) on the first call and
    // once more than 10 000 ms (ui::GetTickCount, unsigned difference) have
    // passed since the last read.
    int Get(ui::HWND window);

private:
    bool m_read = false;
    uint32_t m_when = 0;
    int m_dpi = 96;
};
