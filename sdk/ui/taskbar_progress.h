// Progress of long-running tasks on the program's launcher entry: each task
// holds an item, and the program shows the combined progress of all live
// items. Every operation is for the main thread only (the fatal check
// "core_api::ensure_main_thread" elsewhere), except the last release of an
// item, which may come from any thread.
#pragma once

#include "sdk/service/service.h"

class taskbar_progress_item : public service_base {
    TAM_SERVICE_INTERFACE(taskbar_progress_item, service_base,
                          {0x13915B24, 0xEFEF, 0x42B5, {0xAE, 0x1D, 0x55, 0x24, 0x5E, 0x22, 0x22, 0xC5}})
public:
    using ptr = service_ptr_t<taskbar_progress_item>;

    // Position 3. The task's fraction done; stored clamped to 0..1 (a
    // negative value or not-a-number counts as 0). Never throws.
    virtual void set_progress(float fraction) = 0;
    // Position 4. Whether the task is paused. Never throws.
    virtual void set_paused(bool paused) = 0;
};

// The program's one indicator.
class taskbar_progress : public service_base {
    TAM_SERVICE_INTERFACE(taskbar_progress, service_base,
                          {0x5E98DA34, 0xA9C7, 0x4925, {0xB0, 0xEC, 0x90, 0x9D, 0xE0, 0x16, 0xFA, 0x68}})
public:
    // Position 3. A new item (not paused, progress 0); it counts until its
    // last reference goes.
    virtual void create_item(taskbar_progress_item::ptr& out) = 0;
};
