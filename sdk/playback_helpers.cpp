/*
 * Handles the transport's previous button and finds services by GUID, so a caller can run a
 * command knowing only its identifier.
 */
#include "sdk/playback_helpers.h"

void playback_control::previous_or_restart() {
    // Five seconds in, "previous" means "this one again".
    if (is_playing() && playback_can_seek() && playback_get_position() > 5.0)
        playback_seek(0.0);
    else
        start(track_command_prev, false);
}

// The first match wins, and out stays untouched when there is none. Services of class_guid must
// derive from service_with_guid, as the cast assumes.
bool service_find_by_guid(const GUID& class_guid, const GUID& wanted, service_ptr& out) {
    service_class_enum services(class_guid);
    service_ptr item;
    while (services.next(item)) {
        if (static_cast<service_with_guid*>(item.get_ptr())->get_guid() == wanted) {
            out = item;
            return true;
        }
    }
    return false;
}

bool service_call_by_guid(const GUID& wanted, const void* argument) {
    service_ptr found;
    if (!service_find_by_guid(guid_command_service::class_guid, wanted, found)) return false;
    return static_cast<guid_command_service*>(static_cast<service_with_guid*>(found.get_ptr()))
        ->call(argument);
}
