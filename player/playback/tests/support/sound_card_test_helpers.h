// Small helpers of the sound-card output tests: chunks of a given shape,
// reading back float samples, and serving the program's own registrations.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "sdk/playback/audio_chunk.h"
#include "sdk/service/service.h"
#include "playback_test_env.h"

namespace playback_test {

// frames of the shape; each sample from sample(frame, channel), else 0.25.
inline audio_chunk_impl make_chunk(std::size_t frames, uint32_t rate, uint32_t channels, uint32_t mask,
                                   std::function<double(std::size_t, uint32_t)> sample = nullptr) {
    audio_chunk_impl chunk;
    std::vector<audio_sample> data(frames * channels);
    for (std::size_t f = 0; f < frames; ++f)
        for (uint32_t c = 0; c < channels; ++c)
            data[f * channels + c] = sample ? sample(f, c) : 0.25;
    audio_chunk_set_data(chunk, data.data(), frames, {rate, channels, mask});
    return chunk;
}

// The index-th 32-bit float of the bytes.
inline float float_at(const std::vector<uint8_t>& bytes, std::size_t index) {
    float v;
    std::memcpy(&v, bytes.data() + index * sizeof v, sizeof v);
    return v;
}

// The program's own registrations of a class, served by the test registry.
inline void serve(const GUID& cls) {
    for (service_factory_base* f = service_factory_base::list_head(); f; f = f->get_next())
        if (f->get_class_guid() == cls) core().add_factory(f);
}

} // namespace playback_test
