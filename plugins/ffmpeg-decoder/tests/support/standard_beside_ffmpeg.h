// A fresh input manager with the standard component's inputs (PCM and the
// compressed formats) and its tag processors beside the external decoder,
// which claims FLAC, Ogg, WavPack and MP3 files too, as the shipped presets do;
// a folder for the test's media files.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "player/playback/tests/support/input_manager_fixture.h"
#include "plugins/ffmpeg-decoder/decoder_presets.h"
#include "plugins/ffmpeg-decoder/ffmpeg_input.h"
#include "plugins/input-std/codec_file_input.h"
#include "plugins/input-std/pcm_file_input.h"
#include "plugins/input-std/tag_processors.h"

class StandardBesideFfmpeg : public playback_test::InputManagerFixture {
protected:
    void SetUp() override {
        add(service_ptr_t<input_entry>(new service_impl_t<input_std::pcm_file_input>()));
        add(service_ptr_t<input_entry>(ffmpeg.get_ptr()));
        add(service_ptr_t<input_entry>(standard.get_ptr()));
        playback_test::core().add<tag_processor_id3v2>(new service_impl_t<input_std::tag_processor_id3v2_impl>());
        playback_test::core().add<tag_processor_trailing>(new service_impl_t<input_std::tag_processor_trailing_impl>());
        playback_test::core().add<tag_processor_flac>(new service_impl_t<input_std::tag_processor_flac_impl>());
        ::setenv("XDG_CACHE_HOME", (env.folder + "/cache").c_str(), 1);
        constexpr uint16_t on = ffmpeg_decoder::decoderDesc_t::enabled;
        ffmpeg_decoder::decodersSet({
            {"*.FLAC", "FLAC", "", "", on},
            {"*.OGG;*.OGA", "Ogg Vorbis", "", "", on},
            {"*.OPUS", "Opus", "", "", on},
            {"*.WV", "WavPack", "APEv2", "", on},
            {"*.MP3;*.MP2", "MP3", "ID3v2+ID3v1", "", on},
        });
        media = env.folder + "/media";
        std::filesystem::create_directory(media);
    }

    service_ptr_t<input_std::codec_file_input> standard = new service_impl_t<input_std::codec_file_input>();
    service_ptr_t<input_entry_v4> ffmpeg =
        static_cast<input_entry_v4*>(new service_impl_t<ffmpeg_decoder::ffmpeg_input_entry>());
    std::string media;
};
