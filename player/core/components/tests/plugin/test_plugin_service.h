// The service the test plug-in registers, as the core's tests see it.
#pragma once

#include "sdk/service/service.h"

class test_plugin_service : public service_base {
    TAM_SERVICE_INTERFACE(test_plugin_service, service_base,
                          {0x5C1E0A77, 0x2B64, 0x4D0F, {0x9A, 0x31, 0x7E, 0x12, 0xC4, 0x58, 0x0B, 0x9D}})
public:
    // 3. A fixed number, to show the call crossed into the plug-in.
    virtual int answer() = 0;
    // 4. Whether the core has started the plug-in's services (and not yet
    // stopped them).
    virtual bool services_started() = 0;
    // 5. The plug-in's own view of the registry: how many services of this
    // class it finds through the core API object it was handed.
    virtual std::size_t count_own_class() = 0;
};
