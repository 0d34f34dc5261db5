/*
 * Looks stored patterns up by GUID through the service registry; the compiled form is then asked
 * of the entry found.
 */
#include "sdk/titleformat/titleformat_config.h"

#include "sdk/service/playback_helpers.h"

bool titleformat_config_find(const GUID& guid, titleformat_config::ptr& out) {
    service_ptr found;
    if (!service_find_by_guid(titleformat_config::class_guid, guid, found)) return false;
    // detach gives up the reference and attach takes it over, so the count stays balanced.
    out.attach(static_cast<titleformat_config*>(found.detach()));
    return true;
}

bool titleformat_config_get_compiled(const GUID& guid, service_ptr_t<titleformat_object>& slot) {
    titleformat_config::ptr pattern;
    return titleformat_config_find(guid, pattern) && pattern->get_compiled(slot);
}
