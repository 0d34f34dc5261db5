// The AAC member of the lossless gain scalers: every individual channel
// stream of an access unit changes its global_gain by whole steps of
// 2^(1/4), found by the raw data block walk (aac_walk.h); nothing is decoded
// and nothing but the global_gain bytes is written.
#pragma once

#include <cstddef>
#include <cstdint>

#include "player/tools/gain/aac_walk.h"
#include "sdk/input/lossless_gain.h"

namespace lossless_gain {

// The object type and sampling-frequency index of an AudioSpecificConfig.
// exception_io_data unless the type is AAC LC (2) or SBR (5) and the index
// at most 11.
aac_stream_format aac_scalable_format(const uint8_t* config, std::size_t size);

// The factory registered with the services; also used directly by tests.
format_specific_scaler_factory::ptr aac_scaler_factory();

} // namespace lossless_gain
