// A library viewer: a component that shows the media library in a window of
// its own. The Media Library preferences page lists every installed viewer
// and can activate it or open its preferences page. Main thread.
#pragma once

#include "foundation/zcl/guid.h"
#include "foundation/zcl/stringLite.h"
#include "sdk/service/service.h"

class library_viewer : public service_base {
    TAM_SERVICE_INTERFACE(library_viewer, service_base,
                          {0xB8C5CEEA, 0xA5F4, 0x4278, {0xAA, 0x2D, 0x79, 0x8E, 0x44, 0x03, 0x00, 0x1F}})
public:
    // Position 3: replaces out with the name shown to the user.
    virtual void get_name(zcl::string_base& out) = 0;
    // Position 4: identifies the viewer among the others.
    virtual GUID get_guid() = 0;
    // Position 5: the viewer's preferences page; the null GUID when it has
    // none.
    virtual GUID get_preferences_page() = 0;
    // Position 6: whether activate does anything now.
    virtual bool have_activate() = 0;
    // Position 7: shows the viewer.
    virtual void activate() = 0;
};
