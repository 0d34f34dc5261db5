// The export of the TagLib half's own module. The module links the SDK as a
// component does, so it takes the core's API the way a component entry does.
#include "plugins/input-std/taglib_part.h"
#include "sdk/service/service.h"

extern "C" __attribute__((visibility("default"))) const input_std::taglib_part*
input_std_taglib_part(core_api_interface* api) {
    g_core_api = api;
    services_available.store(true);
    return &input_std::taglib();
}
