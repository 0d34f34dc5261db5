// Wave files made by sox and ffmpeg decode through the player's input
// manager with the PCM input registered.
#include "plugins/input-std/pcm_file_input.h"

#include <cstring>

#include "player/playback/tests/support/input_manager_fixture.h"
#include "sdk/playback/audio_chunk.h"

using namespace playback_test;

namespace {

// Goes through the manager's choice of an input, where the tests of the input itself open it
// directly.
class PcmThroughInputManager : public InputManagerFixture {
protected:
    void SetUp() override {
        add(service_ptr_t<input_entry>(new service_impl_t<input_std::pcm_file_input>()));
    }

    // Every sample of the decoder the manager opens for path.
    std::vector<double> decodeAll(const std::string& path, GUID* winner) {
        // The manager returns a general service pointer, so the decoder interface is queried from
        // it. The winner receives the GUID of the input that was chosen, and may be null when the
        // test does not ask.
        service_ptr_t<input_decoder> decoder;
        service_query_forced(decoder, open(input_decoder::class_guid, path, nullptr, winner));
        decoder->initialize(0, input_flag_playback, abort);
        std::vector<double> out;
        audio_chunk_impl chunk;
        while (decoder->run(chunk, abort))
            out.insert(out.end(), chunk.get_data(), chunk.get_data() + chunk.get_data_size());
        return out;
    }

    // Runs a converter and returns the file it wrote. The output path is appended, so the
    // arguments must end where that name belongs. A failed run gives an empty string, which the
    // callers' size checks then catch.
    std::string pcm(const std::vector<std::string>& args) {
        const std::string raw = env.folder + "/raw.bin";
        std::vector<std::string> command = args;
        command.push_back(raw);
        if (run_program(command) != 0) return {};
        return file_content(raw);
    }
};

TEST_F(PcmThroughInputManager, SoxWaveDecodes) {
    const std::string wav = env.folder + "/t.wav";
    ASSERT_EQ(
        run_program({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "2", "sine", "440"}),
        0);
    const std::string raw = pcm({"sox", wav, "-t", "raw"});
    GUID winner = zcl::guid_null;
    const std::vector<double> samples = decodeAll(wav, &winner);
    // Shows that the samples come from the PCM input itself.
    EXPECT_EQ(winner, input_std::pcm_file_input::guid);
    // Two bytes for each sample: the two stereo seconds make 352800 bytes and 176400 samples.
    ASSERT_EQ(samples.size(), raw.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        int16_t value;
        std::memcpy(&value, raw.data() + 2 * i, 2);
        ASSERT_EQ(samples[i], value / 32768.0) << i;
    }
}

TEST_F(PcmThroughInputManager, FfmpegWave64Decodes) {
    const std::string flac = env.folder + "/x.flac";
    const std::string w64 = env.folder + "/x.w64";
    ASSERT_EQ(run_program({"sox", "-n", "-r", "48000", "-c", "1", flac, "synth", "1", "sine", "300"}), 0);
    // Here ffmpeg writes to a real file and can go back to fill in the sizes, unlike when it
    // writes to a pipe.
    ASSERT_EQ(run_program({"ffmpeg", "-v", "error", "-i", flac, "-f", "w64", "-acodec", "pcm_f32le", w64}),
              0);
    // Made from the same FLAC file with the same sample codec, so the floats must match exactly
    // and need no tolerance.
    const std::string raw = pcm({"ffmpeg", "-v", "error", "-i", flac, "-f", "f32le", "-acodec", "pcm_f32le"});
    const std::vector<double> samples = decodeAll(w64, nullptr);
    ASSERT_EQ(samples.size(), raw.size() / 4);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        float value;
        std::memcpy(&value, raw.data() + 4 * i, 4);
        ASSERT_EQ(samples[i], static_cast<double>(value)) << i;
    }
}

} // namespace
