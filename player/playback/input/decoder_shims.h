// Handing the leading DSPs of the user's chain to decoder shims, which build
// their effect into the decoder.
#pragma once

#include <utility>

#include "sdk/playback/decoder_shim.h"
#include "sdk/playback/dsp_chain_config.h"

namespace tlyn {

// The leading run of presets whose DSP a shim can replace, and the rest of the
// chain from the first preset without one. Any thread.
std::pair<dsp_chain_config_impl, dsp_chain_config_impl> split_shim_dsps(const dsp_chain_config& chain);

// Wraps the decoder with the shim of each preset of chain that has one, in
// chain order; context and extra pass through to the shims. When any shim was
// used, the console hears of it, unless it heard the same line last time.
// Any thread.
service_ptr_t<input_decoder> shim_dsp_replacement(service_ptr_t<input_decoder> decoder, void* context,
                                                  const dsp_chain_config& chain, void* extra);

} // namespace tlyn
