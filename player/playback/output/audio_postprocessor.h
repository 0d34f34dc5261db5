// Conversion of double-precision chunks to the integer PCM that devices
// take: scale, optional dither with noise shaping, clipping, and packing into
// 8-, 16-, 24- or 32-bit little-endian containers. Each caller creates its
// own converter (it keeps per-channel dither state and a random generator);
// a converter belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "player/playback/output/pcm_dither.h"
#include "sdk/playback/audio_chunk.h"
#include "sdk/filesystem/file.h"
#include "sdk/service/service.h"

class audio_postprocessor : public service_base {
    TAM_SERVICE_INTERFACE(audio_postprocessor, service_base,
                          {0x61C4E6E4, 0xC31E, 0x4C89, {0xA7, 0x59, 0xBF, 0x09, 0x49, 0xDF, 0xC5, 0x28}})
public:
    using ptr = service_ptr_t<audio_postprocessor>;

    // Position 3. Replaces out with the chunk's samples as integers of
    // valid_bits, left-aligned in containers of container_bits (8 bits:
    // unsigned, 128 added). Dithers when dither is set and valid_bits is at
    // most 24. Throws tamberlyne_io::exception_io_data, out untouched, when
    // container_bits is not 8, 16, 24 or 32, valid_bits is outside 2 to
    // container_bits, or the chunk has no channel.
    virtual void run(const audio_chunk& chunk, tamberlyne_io::mem_block_container& out, uint32_t valid_bits,
                     uint32_t container_bits, bool dither, double scale) = 0;

    // A new converter from the registered factory.
    static ptr create();
};

namespace tlyn {

class audio_postprocessor_impl : public audio_postprocessor {
public:
    audio_postprocessor_impl();
    explicit audio_postprocessor_impl(uint32_t seed);

    void run(const audio_chunk& chunk, tamberlyne_io::mem_block_container& out, uint32_t valid_bits,
             uint32_t container_bits, bool dither, double scale) override;

    // The dither type in use and the channel states, for inspection.
    int current_type() const { return m_type; }
    const std::vector<pcm_dither_channel>& channels() const { return m_channels; }

private:
    void choose_states(const audio_chunk& chunk, unsigned bits);
    void setup_channels(unsigned bits);

    pcm_random m_random;
    uint32_t m_built_rate = 0;
    uint32_t m_built_mask = 0;
    unsigned m_built_bits = 0;
    int m_type = pcm_dither_shibata;
    std::vector<pcm_dither_channel> m_channels;
};

} // namespace tlyn
