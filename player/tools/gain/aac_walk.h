// The walk over one AAC raw data block to every global_gain: the element
// and channel-stream syntax up to the end of each stream's spectral data,
// parsed, never decoded, with the fixed tables (Huffman codebooks and band
// offsets) it needs. Nothing here depends on the services, so the walk can
// be built and fuzzed alone.
//
// The tables come through aac_tables; the standard ones are generated into
// aac_tables.cpp. Tests hand in tables of their own; a frame that needs a
// table entry those lack fails like any invalid frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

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
    // The last band that may use prediction (AAC Main only), per index.
    const uint8_t* pred_sfb_max = nullptr;
};

// The tables the registered factory's scalers use. Any thread.
const aac_tables& aac_standard_tables();

// Scale-factor bands per sampling-frequency index 0 to 11.
inline constexpr uint8_t aac_long_band_count[12] = {41, 41, 47, 49, 49, 51, 47, 47, 43, 43, 43, 40};
inline constexpr uint8_t aac_short_band_count[12] = {12, 12, 12, 14, 14, 14, 15, 15, 15, 15, 15, 15};

struct aac_stream_format {
    uint32_t object_type = 0;
    uint32_t sampling_index = 0;
};

// What walks met, for tests: the sections per codebook (0 to 15), the
// channel streams with eight short windows, the channel pairs and those
// with a common window.
struct aac_walk_stats {
    uint64_t sections[16] = {};
    uint64_t short_streams = 0;
    uint64_t channel_pairs = 0;
    uint64_t common_window_pairs = 0;
};

// The walk over one raw data block with its tables made ready for matching
// once. Read-only after construction: any thread, several at once.
class aac_block_walker {
public:
    explicit aac_block_walker(const aac_tables& tables);
    ~aac_block_walker();
    aac_block_walker(const aac_block_walker&) = delete;
    aac_block_walker& operator=(const aac_block_walker&) = delete;
    // Bit offsets of every global_gain of the block, in stream order; stats,
    // when given, add what the walk met. Reads nothing beyond size bytes.
    // Throws exception_aacdec for a block it cannot walk.
    std::vector<uint64_t> gain_positions(const uint8_t* block, std::size_t size,
                                         const aac_stream_format& format,
                                         aac_walk_stats* stats = nullptr) const;
    // Adds steps to every global_gain (clamped to 0..255). The whole block is
    // walked before anything is written, so a block that fails
    // (exception_aacdec) is left exactly as it was. Returns how many
    // global_gain fields the block holds.
    std::size_t apply(uint8_t* block, std::size_t size, const aac_stream_format& format, int32_t steps) const;

    struct compiled;

private:
    compiled* m_compiled;
};

// The walker over aac_standard_tables(), made on first use. Any thread.
const aac_block_walker& aac_standard_walker();

// aac_block_walker's operations with tables made ready for this call only.
std::size_t aac_apply(uint8_t* block, std::size_t size, const aac_stream_format& format, int32_t steps,
                      const aac_tables& tables);
std::vector<uint64_t> aac_gain_positions(const uint8_t* block, std::size_t size,
                                         const aac_stream_format& format, const aac_tables& tables);

} // namespace lossless_gain
