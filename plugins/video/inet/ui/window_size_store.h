// Where a cookie dialog keeps its window size between runs: handed in by
// the window that opens it, which owns the stored setting. Main thread.
#pragma once

#include "platform/ui/core/types.h"

namespace inet {

class WindowSizeStore {
public:
    virtual ~WindowSizeStore() = default;
    // Gives the window the stored size, if there is one.
    virtual void Restore(ui::HWND window) = 0;
    // Keeps the window's current size.
    virtual void Keep(ui::HWND window) = 0;
};

} // namespace inet
