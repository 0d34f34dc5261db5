/*
 * Has the preset built by the resampler entry that the automatic service picks for the rates.
 */
#include "sdk/playback/resampler.h"

bool dsp_preset_for(dsp_preset& out, uint32_t source, uint32_t destination) {
    service_ptr_t<resampler_entry> entry;
    if (!auto_resampler_service::get()->get_resampler(entry, source, destination)) return false;
    return entry->create_preset(out, destination, 0.0f);
}
