// The library search of the user-interface module: a window that shows the
// media library's tracks matching a query. At most one module offers it;
// commands that open it stay hidden without one.
#pragma once

#include "sdk/service/service.h"

// Main thread.
class library_search_ui : public service_base {
    TAM_SERVICE_INTERFACE(library_search_ui, service_base,
                          {0xE5EB14FA, 0xBB08, 0x4564, {0xAF, 0xFA, 0x6F, 0x27, 0x3F, 0x37, 0xBD, 0x3D}})
public:
    // Position 3. Shows the window with the query in its box and the tracks
    // it matches, in front. Throws what keeps the search from showing.
    virtual void show(const char* query) = 0;
};
