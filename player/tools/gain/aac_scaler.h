// The AAC member of the lossless gain scalers: every individual channel
// stream of an access unit changes its global_gain by whole steps of
// 2^(1/4). Reaching each global_gain means walking the raw data block up to
// the end of every channel stream's spectral data; nothing is decoded and
// nothing but the global_gain bytes is written.
//
// The walk reads its fixed tables (the scale-factor and spectral Huffman
// codebooks, the scale-factor band offsets) through aac_tables. A frame that
// needs a table entry that is not there fails like any invalid frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "sdk/input/lossless_gain.h"

namespace lossless_gain {

// Invalid AAC data met by the walk. Never leaves the scaler: it becomes
// tamberlyne_io::exception_io_data there.
class exception_aacdec : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A prefix code given symbol by symbol: the codeword and its length in bits.
struct aac_huffman_code {
    uint32_t code;
    uint8_t bits;
};
struct aac_huffman_table {
    const aac_huffman_code* codes = nullptr;
    std::size_t count = 0;
};

struct aac_tables {
    // 121 symbols: the scale-factor difference plus 60.
    aac_huffman_table scalefactor;
    // Codebooks 1 to 11 at 0 to 10: 81 symbols for 1 to 6, 64 for 7 and 8,
    // 169 for 9 and 10, 289 for 11.
    aac_huffman_table spectral[11];
    // Per sampling-frequency index 0 to 11: the band starts and the end
    // (1024 long, 128 short), band count + 1 entries.
    const uint16_t* swb_offset_long[12] = {};
    const uint16_t* swb_offset_short[12] = {};
};

// The tables the registered factory's scalers use.
const aac_tables& aac_standard_tables();

// Scale-factor bands per sampling-frequency index 0 to 11.
inline constexpr uint8_t aac_long_band_count[12] = {41, 41, 47, 49, 49, 51, 47, 47, 43, 43, 43, 40};
inline constexpr uint8_t aac_short_band_count[12] = {12, 12, 12, 14, 14, 14, 15, 15, 15, 15, 15, 15};

struct aac_stream_format {
    uint32_t object_type = 0;
    uint32_t sampling_index = 0;
};

// The object type and sampling-frequency index of an AudioSpecificConfig.
// exception_io_data unless the type is AAC LC (2) or SBR (5) and the index
// at most 11.
aac_stream_format aac_scalable_format(const uint8_t* config, std::size_t size);

// Adds steps to every global_gain of one raw data block (clamped to 0..255).
// The whole block is walked before anything is written, so a block that
// fails (exception_aacdec) is left exactly as it was. Returns how many
// global_gain fields the block holds.
std::size_t aac_apply(uint8_t* block, std::size_t size, const aac_stream_format& format, int32_t steps,
                      const aac_tables& tables);

// Bit offsets of every global_gain of the block, in stream order.
std::vector<uint64_t> aac_gain_positions(const uint8_t* block, std::size_t size,
                                         const aac_stream_format& format, const aac_tables& tables);

// The factory registered with the services; also used directly by tests.
format_specific_scaler_factory::ptr aac_scaler_factory();

} // namespace lossless_gain
