// The MPEG audio member of the lossless gain scalers: Layer III frames change
// their global_gain fields, Layer II frames their scale factor indices.
//
// Each edit parses the whole frame before it writes anything, so a frame that
// fails is left exactly as it was. Pure functions over one frame; any thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sdk/input/lossless_gain.h"

namespace lossless_gain {

// Adds adjustment.steps to every global_gain of a Layer III frame (clamped to
// 0..255) and renews the frame's CRC when it has one. exception_bad_adjustment
// unless adjustment.step is the Layer III step; exception_io_data when the
// frame does not hold its header, CRC and every global_gain whole.
void mpeg_layer3_apply(uint8_t* frame, std::size_t size, const gain_adjustment& adjustment);

// Subtracts adjustment.steps from every scale factor index of a Layer II
// frame (clamped to 0..63; a larger index is quieter). The CRC covers none of
// the changed bits and stays as it is. exception_bad_adjustment unless
// adjustment.step is the Layer II step; exception_io_data_truncation when the
// frame ends inside its allocation, scfsi or scale factors.
void mpeg_layer2_apply(uint8_t* frame, std::size_t size, const gain_adjustment& adjustment);

// Bit offsets (from the frame's first bit) of every global_gain of a Layer III
// frame, granule-major. exception_io_data for a frame that is no Layer III
// frame or too short for any of them.
std::size_t mpeg_layer3_gain_positions(const uint8_t* frame, std::size_t size, uint32_t (&out)[4]);

// The factory registered with the services; also used directly by tests.
format_specific_scaler_factory::ptr mpeg_audio_scaler_factory();

} // namespace lossless_gain
