// The decoders that benchmarks which open tracks as playback does give the
// core: the PCM input, the ffmpeg decoder, and the standard input's tag
// processors, which the decoder reads a file's tags with.
#pragma once

#include "player/playback/tests/support/playback_test_env.h"
#include "plugins/ffmpeg-decoder/ffmpeg_input.h"
#include "plugins/input-std/pcm_file_input.h"
#include "plugins/input-std/tag_processors.h"

namespace bench {

inline void add_playback_inputs() {
    auto& core = playback_test::core();
    core.add<input_entry>(service_ptr_t<input_entry>(new service_impl_t<input_std::pcm_file_input>()));
    core.add<input_entry>(service_ptr_t<input_entry>(new service_impl_t<ffmpeg_decoder::ffmpeg_input_entry>()));
    core.add<tag_processor_id3v2>(new service_impl_t<input_std::tag_processor_id3v2_impl>());
    core.add<tag_processor_trailing>(new service_impl_t<input_std::tag_processor_trailing_impl>());
    core.add<tag_processor_flac>(new service_impl_t<input_std::tag_processor_flac_impl>());
}

} // namespace bench
