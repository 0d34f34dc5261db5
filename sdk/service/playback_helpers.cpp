/*
 * Chooses between restarting and stepping back a track, and looks services up by the GUID they
 * report. The lookup walks the class one service at a time, and command calls build on it.
 */
#include "sdk/service/playback_helpers.h"

// At 7.2 seconds a seekable track restarts; at exactly 5.0, or when it cannot seek, the previous
// track starts.
void playback_control::previous_or_restart() {
    // Five seconds in, "previous" means "this one again".
    if (is_playing() && playback_can_seek() && playback_get_position() > 5.0)
        playback_seek(0.0);
    else
        start(track_command_prev, false);
}

bool service_find_by_guid(const GUID& class_guid, const GUID& wanted, service_ptr& out) {
    service_class_enum services(class_guid);
    service_ptr item;
    while (services.next(item)) {
        if (static_cast<service_with_guid*>(item.get_ptr())->get_guid() == wanted) {
            // Written only on a match, so out keeps its old value when the result is false.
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

bool is_special_playback_guid(const GUID& guid) {
    static constexpr GUID special[] = {
        {0x4BF4B280, 0x0BB4, 0x4DD0, {0x8E, 0x84, 0x37, 0xC3, 0x20, 0x9C, 0x3D, 0xA2}},
        {0x611AF974, 0x4316, 0x43AC, {0xAB, 0xEC, 0xC2, 0xEA, 0xA3, 0x5C, 0x3F, 0x9B}},
        {0xC5CF4A57, 0x8C01, 0x480C, {0xB3, 0x34, 0x36, 0x19, 0x64, 0x5A, 0xDA, 0x8B}},
    };
    for (const GUID& g : special)
        if (g == guid) return true;
    return false;
}
