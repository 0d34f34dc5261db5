// The picture viewer that the user interface offers to components: shows
// encoded picture data in a window of its own. Exactly one is registered.
// Main thread.
#pragma once

#include "platform/system/main_loop.h"
#include "sdk/service/service.h"
#include "sdk/service/service_values.h"

class image_viewer : public service_base {
    TAM_SERVICE_INTERFACE(image_viewer, service_base,
                          {0xDBDAAA24, 0x2F90, 0x426C, {0x86, 0x03, 0x1C, 0x5A, 0xE5, 0xF9, 0x82, 0x21}})
public:
    // Position 3: shows the picture in a new window owned by parent (null:
    // none). Data that does not decode shows a notice in its place.
    virtual void show(platform::window_handle parent, tlyn::memBlock::ptr data) = 0;
};
