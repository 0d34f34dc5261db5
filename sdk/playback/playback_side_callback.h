// A plain function as a callback object for the playback side: the output
// manager's change notifications and the other playback notifications that
// take an object with one operation and no arguments.
#pragma once

#include <functional>

#include "sdk/service/service.h"

class playback_side_callback : public service_base {
    TAM_SERVICE_INTERFACE(playback_side_callback, service_base,
                          {0x73EBABC8, 0xFE66, 0x4DAE, {0x95, 0x90, 0x3D, 0xA3, 0x9F, 0x17, 0x19, 0x15}})
public:
    using ptr = service_ptr_t<playback_side_callback>;

    // Position 3. On the thread the notifying service names.
    virtual void call() = 0;

    // An object whose call runs fn once per call; an empty fn throws
    // std::bad_function_call when called. The object owns fn and destroys it
    // with its last reference.
    static ptr make(std::function<void()> fn);
};
