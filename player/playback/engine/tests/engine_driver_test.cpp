// A driver that plays the engine's part (open, run, seek, push to the output
// stage) gets gapless, seekable audio from WAV files into a recording output.
#include <gtest/gtest.h>

#include "foundation/zcl/format.h"
#include "player/filesystems/file_lock_manager.h"
#include "player/playback/engine/input_helper_ex.h"
#include "player/playback/engine/output_stage.h"
#include "player/playback/output/output_manager_impl.h"
#include "player/playback/tests/support/input_manager_fixture.h"
#include "plugins/input-std/pcm_file_input.h"
#include "support/recording_output.h"

using namespace playback_test;
using namespace engine_test;

namespace {

// Each test walks the engine's loop by hand: front decodes a chunk, stage takes it and writes it
// to the recording output, and entry->made->taken collects what arrived, to be compared value by
// value with a direct decode of the same files.
class EngineDriver : public InputManagerFixture {
protected:
    EngineDriver() {
        add(service_ptr_t<input_entry>(new service_impl_t<input_std::pcm_file_input>()));
        core().add<tamberlyne_io::file_lock_manager>(tamberlyne_io::file_lock_manager_get());
        install_recording_output(env, outputs, *entry);
    }
    // The registry lets go of the output manager before it ends.
    ~EngineDriver() override { core().reset(); }

    std::string wav(const char* name, const char* tone) {
        const std::string path = env.folder + "/" + name;
        EXPECT_EQ(run_program({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", path, "synth", "1.5",
                               "sine", tone}),
                  0);
        return path;
    }
    // Decodes through the plain input_helper, so neither front nor stage has a part in the
    // expected values. Two values are taken for each frame, which holds because wav() writes
    // stereo.
    std::vector<double> reference(const std::string& path) {
        input_helper helper;
        helper.open(playable_location(path.c_str(), 0), abort, request(path)->params);
        std::vector<double> out;
        audio_chunk_impl chunk;
        while (helper.run(chunk, abort))
            out.insert(out.end(), chunk.get_data(), chunk.get_data() + chunk.get_sample_count() * 2);
        return out;
    }
    static std::shared_ptr<tlyn::input_helper_ex::open_t> request(const std::string& path) {
        auto open = std::make_shared<tlyn::input_helper_ex::open_t>();
        open->location = playable_location(path.c_str(), 0);
        open->params.flags = input_flag_playback;
        open->params.onOpened = [](const service_ptr_t<input_decoder>&, const char*, abort_callback&) {};
        return open;
    }
    // Decodes and writes until the track ends or limit chunks went.
    std::size_t play(std::size_t limit = SIZE_MAX) {
        audio_chunk_impl chunk;
        std::list<input_live_info_t> infos;
        double correction;
        std::size_t n = 0;
        // The limit is tested before run, so a play that stops early has not decoded a chunk it
        // then drops. Each chunk is written before the next one is decoded.
        while (n < limit && front.run(chunk, abort, infos, correction)) {
            stage.push_chunk(chunk, abort);
            EXPECT_TRUE(stage.write(abort));
            ++n;
        }
        return n;
    }

    service_impl_single_t<output_manager_impl> outputs;
    service_ptr_t<recording_entry> entry = new service_impl_t<recording_entry>();
    recording_callback callback;
    output_fakes::manual_clock clock;
    tlyn::input_helper_ex front;
    tlyn::output_stage stage{callback, clock};
};

TEST_F(EngineDriver, TwoTracksPlayWithoutAGapAndTheStreamEndsOnce) {
    const std::string a = wav("a.wav", "440"), b = wav("b.wav", "660");
    std::vector<double> expected = reference(a);
    const std::vector<double> second = reference(b);
    expected.insert(expected.end(), second.begin(), second.end());

    stage.open_for_run(abort);
    // The stage is opened once and stays open across both tracks; only the front opens again.
    // end_of_track follows each file, end_of_stream comes once after the last.
    for (const std::string& path : {a, b}) {
        front.open2(request(path), abort);
        front.prebuffer(abort);
        play();
        stage.end_of_track(abort);
        EXPECT_TRUE(stage.write(abort));
    }
    stage.end_of_stream(abort);
    EXPECT_TRUE(stage.write(abort));
    // Two files of 1.5 s give 2 x 66150 frames x 2 channels = 264600 values. A single value added
    // or lost at the join would make the vectors differ.
    EXPECT_EQ(entry->made->taken, expected);
    EXPECT_EQ(entry->made->count("force_play"), 1u);
    EXPECT_EQ(entry->made->count("flush"), 0u);
}

TEST_F(EngineDriver, SeekFlushesAndPlaysOnFromTheNewPosition) {
    const std::string a = wav("a.wav", "440");
    const std::vector<double> ref = reference(a);
    stage.open_for_run(abort);
    front.open2(request(a), abort);
    play(1);
    front.seek(0.5);
    stage.flush();
    // What was written before the seek is dropped from the record, so that the comparison starts
    // with the first value after the flush.
    entry->made->taken.clear();
    play();
    // 0.5 s x 44100 = 22050 frames, of two values each.
    const std::size_t from = 22050 * 2;
    ASSERT_EQ(entry->made->taken.size(), ref.size() - from);
    EXPECT_TRUE(std::equal(entry->made->taken.begin(), entry->made->taken.end(), ref.begin() + from));
    EXPECT_EQ(callback.flushes, 1);
    // The played position counts from the flush: what was written less what
    // the output holds (nothing, once measured again), on top of the seek's
    // start.
    clock.advance(300);
    EXPECT_TRUE(stage.write(abort));
    // The file's remaining 1.0 s was written since the flush and the seek began at 0.5, so the sum
    // is 1.5.
    EXPECT_NEAR(0.5 + stage.played_position().position, 1.5, 1e-9);
}

} // namespace
