// The playback engine plays queues of WAV files made by sox to the null
// output, at the pace of a clock that runs faster than real time.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "foundation/zcl/format.h"
#include "player/filesystems/file_lock_manager.h"
#include "player/metadb/metadb_handle_impl.h"
#include "player/playback/engine/playback_process.h"
#include "player/playback/engine/read_ahead_hook_impl.h"
#include "player/playback/engine/total_time_played.h"
#include "player/playback/output/devices/output_wasapi_shared.h"
#include "player/playback/output/output_manager_impl.h"
#include "player/playback/tests/support/input_manager_fixture.h"
#include "player/playback/tests/support/output_fakes.h"
#include "player/shell/null_output.h"
#include "plugins/input-std/pcm_file_input.h"
#include "sdk/metadb/file_info_delta.h"
#include "sdk/playback/decoder_shim.h"
#include "support/null_output_env.h"
#include "support/test_decoders.h"
#include "support/test_dsps.h"

using namespace playback_test;
using namespace engine_test;

namespace {

// The monotonic clock, sped up: the null output drains faster than real
// time.
class fast_clock final : public tlyn::output_clock {
public:
    uint64_t now_ms() override {
        const auto since = std::chrono::steady_clock::now() - m_origin;
        return 1000 +
               static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count()) *
                   factor;
    }
    bool wait_until(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, uint64_t deadline_ms,
                    const std::function<bool()>& done) override {
        for (;;) {
            if (done()) return true;
            if (now_ms() >= deadline_ms) return false;
            cv.wait_for(lock, std::chrono::milliseconds(1));
        }
    }
    static constexpr uint64_t factor = 4;

private:
    std::chrono::steady_clock::time_point m_origin = std::chrono::steady_clock::now();
};

// The system's clock, for the sound device that plays at its own pace.
class system_clock final : public tlyn::output_clock {
public:
    uint64_t now_ms() override { return tlyn::output_clock_system().now_ms(); }
    bool wait_until(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, uint64_t deadline_ms,
                    const std::function<bool()>& done) override {
        return tlyn::output_clock_system().wait_until(cv, lock, deadline_ms, done);
    }
};

// Records every call of the engine, and what the output took.
class engine_recorder final : public tlyn::playback_process_callback {
public:
    struct error_t {
        int kind;
        std::string path;
        double position;
        std::string text;
    };

    void on_exiting_unrecoverable_error(const std::exception& error) override {
        note([&] { fatal.push_back(error.what()); });
    }
    void on_exiting_aborted() override {
        note([&] {
            ++aborted;
            frames_at_abort = frames;
        });
    }
    bool on_error(int kind, const metadb_handle_ptr& track, double position,
                  const std::exception& error) override {
        note([&] {
            errors.push_back(
                {kind, track.is_valid() ? track->get_location().get_path() : "", position, error.what()});
        });
        return skip_failing;
    }
    void on_request_tracks() override {
        note([&] { ++requests; });
    }
    void on_track_changed(int32_t id) override {
        note([&] {
            changes.push_back(id);
            frames_at_changes.push_back(frames);
        });
    }
    void on_finished() override {
        note([&] { ++finished; });
    }
    void on_dynamic_info() override {
        note([&] { ++dynamic_infos; });
    }
    void on_output_data(const audio_chunk& chunk, double) override {
        note([&] {
            frames += chunk.get_sample_count();
            if (chunk.get_channels() == 1) silent_frames += chunk.get_sample_count();
        });
    }
    void on_output_flush() override {}
    void on_output_paused(bool paused) override {
        note([&] { pauses.push_back(paused); });
    }
    void on_output_timing(double, double) override {}

    // Waits (without limit: ctest's time-out ends a hung test) until pred
    // holds under the lock.
    template <typename P> void wait_for(P pred) {
        std::unique_lock hold(lock);
        changed.wait(hold, [&] { return pred(); });
    }

    std::mutex lock;
    std::condition_variable changed;
    std::atomic<bool> skip_failing{true};
    std::vector<std::string> fatal;
    int aborted = 0, requests = 0, finished = 0, dynamic_infos = 0;
    std::vector<error_t> errors;
    std::vector<int32_t> changes;
    // What the output had taken when each change was reported.
    std::vector<std::size_t> frames_at_changes;
    std::vector<bool> pauses;
    std::size_t frames = 0, silent_frames = 0, frames_at_abort = 0;
    // What a watched output was told: "opened", "volume", "track change",
    // "closed"; with the volume's value.
    std::vector<std::pair<std::string, double>> output_events;

    void output_event(const char* what, double value = 0) {
        note([&] { output_events.emplace_back(what, value); });
    }
    std::size_t count_output(const std::string& what) {
        std::lock_guard hold(lock);
        return std::count_if(output_events.begin(), output_events.end(),
                             [&](const auto& e) { return e.first == what; });
    }

private:
    template <typename F> void note(F fn) {
        {
            std::lock_guard hold(lock);
            fn();
        }
        changed.notify_all();
    }
};

// The engine on a clock of the test's choosing.
template <typename Clock> class PlaybackEngineOn : public InputManagerFixture {
protected:
    PlaybackEngineOn() {
        add(service_ptr_t<input_entry>(new service_impl_t<input_std::pcm_file_input>()));
        add(service_ptr_t<input_entry>(new service_impl_t<scripted_input>()));
        core().add<tamberlyne_io::file_lock_manager>(tamberlyne_io::file_lock_manager_get());
        core().add<tamberlyne_io::read_ahead_hook>(new service_impl_t<tlyn::read_ahead_hook_impl>());
        install_null_output(env, outputs, clock);
        tlyn::total_time_played_reload();
    }
    ~PlaybackEngineOn() override {
        engine.reset();
        core().reset();
        std::lock_guard hold(scripts_lock());
        scripts().clear();
    }

    // A scripted live stream of chunks x 0.1 s, mono.
    std::pair<std::string, std::shared_ptr<decoder_script>> live(const char* name, std::size_t chunks) {
        const std::string path = env.write_file(name, "scripted");
        auto s = std::make_shared<decoder_script>();
        s->live = true;
        s->chunks = chunks;
        std::lock_guard hold(scripts_lock());
        scripts()[path] = s;
        return {path, s};
    }

    std::string wav(const char* name, double seconds = 1.0) {
        const std::string path = env.folder + "/" + name;
        EXPECT_EQ(run_program({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", path, "synth",
                               std::to_string(seconds), "sine", "440"}),
                  0);
        return path;
    }
    int32_t queue(const std::string& path, GUID order = {}) {
        tlyn::playback_track_request request;
        request.handle = metadb_handle_create(playable_location(path.c_str(), 0));
        request.order = order;
        return engine->add_track(request);
    }
    void wait_finished() {
        recorder.wait_for([&] { return recorder.finished > 0 || !recorder.fatal.empty(); });
    }
    // The shared output over libsoundio's dummy backend, which plays at the
    // device's own pace, in place of the null output.
    void use_dummy_sound_device() {
        setenv("TAMBERLYNE_SOUNDIO_BACKEND", "dummy", 1);
        core().clear_class(output_entry::class_guid);
        core().add<output_entry>(
            service_ptr_t<output_entry>(new service_impl_t<tlyn::output_entry_wasapi_shared>()));
        env.store->setConfigString("core.output.mode",
                                   zcl::guid_to_text(tlyn::output_entry_wasapi_shared_guid).c_str());
        env.store->setConfigString("core.output.device", zcl::guid_to_text(GUID{}).c_str());
    }

    service_impl_single_t<output_manager_impl> outputs;
    Clock clock;
    engine_recorder recorder;
    std::unique_ptr<tlyn::playback_process_impl> engine =
        std::make_unique<tlyn::playback_process_impl>(&recorder, clock);
};

using PlaybackEngine = PlaybackEngineOn<fast_clock>;
// Time moves only when the test moves it.
using PlaybackEngineHeldClock = PlaybackEngineOn<output_fakes::manual_clock>;
// On the system's clock.
using PlaybackEngineRealTime = PlaybackEngineOn<system_clock>;

TEST_F(PlaybackEngine, AnEngineWithoutACallbackRefusesToStart) {
    tlyn::playback_process_impl lone(nullptr, clock);
    tlyn::playback_track_request request;
    request.handle = metadb_handle_create(playable_location(wav("a.wav").c_str(), 0));
    lone.add_track(request);
    EXPECT_FALSE(lone.start(false));
    EXPECT_FALSE(lone.start(true));
}

TEST_F(PlaybackEngine, QueueIdsAndForgetting) {
    EXPECT_EQ(engine->add_track({}), -1);
    EXPECT_FALSE(engine->get_track(0, *std::make_unique<tlyn::playback_track_request>()));
    const std::string a = env.write_file("a.wav", "");
    EXPECT_EQ(queue(a), 0);
    EXPECT_EQ(queue(a), 1);
    EXPECT_EQ(queue(a), 2);

    tlyn::playback_track_request out;
    engine->forget_tracks_before(1);
    EXPECT_FALSE(engine->get_track(0, out));
    EXPECT_TRUE(engine->get_track(1, out));
    engine->forget_tracks_before(99);
    EXPECT_FALSE(engine->get_track(1, out));
    EXPECT_FALSE(engine->get_track(2, out));

    EXPECT_EQ(queue(a), 3);
    EXPECT_FALSE(engine->is_running());
    engine->stop();
    EXPECT_FALSE(engine->get_track(3, out));
    EXPECT_EQ(queue(a), 0);
}

TEST_F(PlaybackEngine, OpenFlagsFollowTheSettings) {
    struct row {
        int verify, accurate, postprocess; // -1: not stored
        uint32_t flags;
    };
    for (const row& r : {row{-1, -1, -1, 20}, row{-1, -1, 0, 52}, row{1, 1, -1, 12}, row{1, 0, 1, 28}}) {
        auto put = [&](const char* key, int value) {
            if (value >= 0)
                env.store->setConfigInt(key, value);
            else
                env.store->deleteConfigInt(key);
        };
        put("playback.verifyIntegrity", r.verify);
        put("playback.accurateSeeking", r.accurate);
        put("playback.postprocess", r.postprocess);
        ASSERT_TRUE(engine->start(false));
        EXPECT_EQ(engine->open_flags(), r.flags) << r.verify << r.accurate << r.postprocess;
        engine->stop();
    }
}

TEST_F(PlaybackEngine, AnEmptyQueueAsksForTracksAndFinishesAfterTheEndOfTheQueue) {
    ASSERT_TRUE(engine->start(false));
    recorder.wait_for([&] { return recorder.requests > 0; });
    EXPECT_TRUE(engine->wants_next_track());
    EXPECT_FALSE(engine->is_finished());
    engine->end_of_queue();
    EXPECT_FALSE(engine->wants_next_track());
    wait_finished();
    EXPECT_TRUE(engine->is_finished());
    EXPECT_TRUE(recorder.fatal.empty());
    engine->stop();
    EXPECT_EQ(recorder.aborted, 1);
}

TEST_F(PlaybackEngine, TwoTracksPlayGaplesslyAndThePositionNeverGoesBack) {
    const std::string first = wav("a.wav"), second = wav("b.wav");
    ASSERT_TRUE(engine->start(false));
    const int32_t a = queue(first), b = queue(second);
    engine->end_of_queue();

    // Sample the position while it plays: the playing id only moves on, and
    // within one track the position only grows.
    int32_t last_id = -1;
    double last_position = 0;
    for (;;) {
        {
            std::lock_guard hold(recorder.lock);
            if (recorder.finished > 0 || !recorder.fatal.empty()) break;
        }
        const int32_t id = engine->get_playing_id();
        double position = 0;
        if (id != -1 && engine->get_track_position(id, position)) {
            EXPECT_GE(id, last_id);
            EXPECT_GE(position, 0.0);
            if (id == last_id) {
                EXPECT_GE(position, last_position);
            }
            last_id = id;
            last_position = position;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(recorder.fatal.empty());
    EXPECT_EQ(recorder.frames, 88200u);
    EXPECT_EQ(recorder.changes, (std::vector<int32_t>{a, b}));
    EXPECT_TRUE(recorder.errors.empty());
    bool seekable = false;
    EXPECT_TRUE(engine->get_track_seekable(a, seekable));
    EXPECT_TRUE(seekable);
    // Both seconds were counted as played.
    EXPECT_NEAR(tlyn::total_time_played(), 2.0, 0.05);
}

TEST_F(PlaybackEngineHeldClock, ThePositionRunsFromTheMomentTheOutputBeginsToPlay) {
    // With time standing still, the engine fills the output and waits; the
    // output took its first audio after the run's first update (the one
    // that found nothing playing). Time moved on then must move the
    // position, without a regular update coming due.
    ASSERT_TRUE(engine->start(false));
    const int32_t id = queue(wav("a.wav", 5.0));
    recorder.wait_for([&] { return recorder.frames >= 22050 || !recorder.fatal.empty(); });
    ASSERT_TRUE(recorder.fatal.empty());
    double position = -1;
    ASSERT_TRUE(engine->get_track_position(id, position));
    EXPECT_EQ(position, 0.0);
    // Less than the first chunk: the position runs on from an update no
    // further than what the output held then. The output may begin to play
    // on a thread of its own (the fader's) after the engine's last pass:
    // the engine sees it without the clock's help, whose 50 ms would not
    // make a regular update due. The wait is only a guard against a hang.
    clock.advance(50);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    do {
        ASSERT_TRUE(engine->get_track_position(id, position));
        if (position > 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (std::chrono::steady_clock::now() < end);
    EXPECT_NEAR(position, 0.05, 1e-6);
}

TEST_F(PlaybackEngine, TwoFilesPlayOnTheDummySoundDeviceToTheEnd) {
    use_dummy_sound_device();
    const std::string first = wav("a.wav", 0.5), second = wav("b.wav", 0.5);
    ASSERT_TRUE(engine->start(false));
    const int32_t a = queue(first), b = queue(second);
    engine->end_of_queue();
    wait_finished();
    EXPECT_TRUE(recorder.fatal.empty()) << recorder.fatal.front();
    EXPECT_TRUE(recorder.errors.empty());
    EXPECT_EQ(recorder.changes, (std::vector<int32_t>{a, b}));
    EXPECT_EQ(recorder.frames, 44100u);
    EXPECT_EQ(recorder.finished, 1);
    engine->stop();
}

TEST_F(PlaybackEngineRealTime, ATrackInAnotherFormatIsHeardBeforeTheEngineDecodesFarAhead) {
    // A second of mono, then stereo that plays silence until it hears that
    // its turn has come, and then ends: a feed entry after a mono song. The
    // device must play the mono out before it reopens in stereo; meanwhile
    // the output holds the stereo back and may take no more, or the engine
    // decodes on without bound and the stereo's turn comes only after all
    // of that.
    use_dummy_sound_device();
    const std::string mono_path = env.write_file("mono.tdec", "scripted");
    const std::string waits_path = env.write_file("waits.tdec", "scripted");
    auto mono = std::make_shared<decoder_script>();
    auto waits = std::make_shared<decoder_script>();
    waits->channels = 2;
    waits->mask = 3;
    waits->chunk = 1024;
    waits->chunks = 1000000;
    // Shared with the worker, which may still decode when a failed check
    // ends the test.
    struct turn_t {
        std::atomic<int32_t> id{-1};
        bool heard = false; // the worker's
    };
    auto turn = std::make_shared<turn_t>();
    waits->before_run = [this, turn, script = waits.get()](std::size_t index) {
        if (turn->heard) return;
        std::lock_guard hold(recorder.lock);
        const auto& c = recorder.changes;
        if (std::find(c.begin(), c.end(), turn->id.load()) == c.end()) return;
        turn->heard = true;
        script->chunks = index + 1;
    };
    {
        std::lock_guard hold(scripts_lock());
        scripts()[mono_path] = mono;
        scripts()[waits_path] = waits;
    }
    ASSERT_TRUE(engine->start(false));
    const int32_t first = queue(mono_path);
    const int32_t waiting = turn->id = queue(waits_path);
    engine->end_of_queue();
    recorder.wait_for([&] { return recorder.changes.size() >= 2 || !recorder.fatal.empty(); });
    {
        std::lock_guard hold(recorder.lock);
        ASSERT_TRUE(recorder.fatal.empty()) << recorder.fatal.front();
        ASSERT_EQ(recorder.changes, (std::vector<int32_t>{first, waiting}));
        const std::size_t mono_frames = mono->chunk * mono->chunks;
        // What the output held of the stereo when its turn was told: the
        // device's buffer of a second and a chunk waiting, never minutes.
        const double ahead = double(recorder.frames_at_changes[1] - mono_frames) / 44100;
        ASSERT_LT(ahead, 3.0) << "seconds of the next track taken before its turn";
    }
    wait_finished();
    EXPECT_TRUE(recorder.errors.empty());
    EXPECT_EQ(recorder.finished, 1);
    engine->stop();
}

TEST_F(PlaybackEngine, AFileThatIsNotAudioIsReportedAndSkippedAfterASecondOfSilence) {
    const std::string bad = env.write_file("x.wav", "this is not audio\n");
    const std::string first = wav("a.wav"), second = wav("b.wav");
    ASSERT_TRUE(engine->start(false));
    queue(first);
    const int32_t x = queue(bad);
    queue(second);
    engine->end_of_queue();
    wait_finished();
    ASSERT_TRUE(recorder.fatal.empty()) << recorder.fatal.front();
    ASSERT_EQ(recorder.errors.size(), 1u);
    EXPECT_EQ(recorder.errors[0].kind, 0);
    EXPECT_EQ(recorder.errors[0].position, 0);
    EXPECT_NE(recorder.errors[0].path.find("x.wav"), std::string::npos);
    EXPECT_EQ(recorder.frames, 88200u + 44100u);
    EXPECT_EQ(recorder.silent_frames, 44100u);
    // The failed open left the record's open info known and all-zero.
    bool seekable = true;
    EXPECT_TRUE(engine->get_track_seekable(x, seekable));
    EXPECT_FALSE(seekable);
}

TEST_F(PlaybackEngine, ADecodeFailureIsReportedWithItsPositionAndTheNextTrackPlays) {
    const std::string path = env.write_file("fails.tdec", "scripted");
    auto script = std::make_shared<decoder_script>();
    script->fail_at = 3; // after 0.3 s of audio
    {
        std::lock_guard hold(scripts_lock());
        scripts()[path] = script;
    }
    const std::string after = wav("after.wav");
    ASSERT_TRUE(engine->start(false));
    queue(path);
    queue(after);
    engine->end_of_queue();
    wait_finished();
    ASSERT_EQ(recorder.errors.size(), 1u);
    EXPECT_EQ(recorder.errors[0].kind, 2);
    EXPECT_NEAR(recorder.errors[0].position, 0.3, 1e-9);
    // The audio before the failure, a second of silence, the next track.
    EXPECT_EQ(recorder.frames, 3 * 4410u + 44100u + 44100u);
}

TEST_F(PlaybackEngine, AFailureTheCallbackDoesNotSkipEndsTheRun) {
    recorder.skip_failing = false;
    const std::string first = wav("a.wav"), second = wav("b.wav");
    const std::string bad = env.write_file("x.wav", "this is not audio\n");
    ASSERT_TRUE(engine->start(false));
    queue(first);
    queue(second);
    queue(bad);
    engine->end_of_queue();
    recorder.wait_for([&] { return !recorder.fatal.empty(); });
    EXPECT_EQ(recorder.errors.size(), 1u);
    EXPECT_EQ(recorder.finished, 0);
    EXPECT_TRUE(engine->is_finished());
    EXPECT_EQ(recorder.silent_frames, 0u);

    // The records stay until stop. Both good tracks started on the output
    // timeline, so a seek beyond the first is cut to its length.
    double position = 0;
    EXPECT_TRUE(engine->seek(0, 5.0));
    EXPECT_TRUE(engine->get_track_position(0, position));
    EXPECT_NEAR(position, 1.0, 1e-6);
    EXPECT_TRUE(engine->seek(1, 0.25));
    EXPECT_EQ(engine->get_playing_id(), 1);
    EXPECT_TRUE(engine->get_track_position(1, position));
    EXPECT_EQ(position, 0.25);
    engine->stop();
    EXPECT_EQ(recorder.aborted, 0);
}

TEST_F(PlaybackEngine, ASeekRestartsTheTrackAtTheSeekTime) {
    const std::string path = wav("a.wav");
    // While no run takes it, a pending seek is what the position reports.
    int32_t a = queue(path);
    EXPECT_TRUE(engine->seek(a, 0.5));
    double position = 0;
    EXPECT_TRUE(engine->get_track_position(a, position));
    EXPECT_EQ(position, 0.5);
    EXPECT_EQ(engine->get_playing_id(), a);

    // Paused, the run opens the track but plays nothing; the seek then
    // starts it half-way.
    ASSERT_TRUE(engine->start(true));
    a = queue(path);
    engine->end_of_queue();
    EXPECT_TRUE(engine->seek(a, 0.5));
    engine->set_pause(false);
    wait_finished();
    EXPECT_TRUE(recorder.fatal.empty());
    EXPECT_EQ(recorder.frames, 22050u);
}

TEST_F(PlaybackEngine, PauseHoldsTheOutputAndResumePlaysOn) {
    const std::string path = wav("a.wav");
    ASSERT_TRUE(engine->start(true));
    queue(path);
    engine->end_of_queue();
    EXPECT_TRUE(engine->is_paused());
    recorder.wait_for([&] { return !recorder.changes.empty(); });
    EXPECT_FALSE(engine->is_finished());
    engine->set_pause(false);
    wait_finished();
    EXPECT_EQ(recorder.frames, 44100u);
}

TEST_F(PlaybackEngine, ALiveStreamThatEndsOrFailsIsReopenedNotSkipped) {
    struct row {
        const char* name;
        long fail_at;
    } rows[] = {{"ends.tdec", -1}, {"fails.tdec", 2}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        auto [path, script] = live(r.name, 4);
        script->fail_at = r.fail_at;
        const std::string after = wav("after.wav");
        ASSERT_TRUE(engine->start(false));
        const int32_t id = queue(path);
        const int32_t next = queue(after);
        // Reopened twice, and announced: a stream that fails at once may be
        // reopened before any of its audio was heard.
        recorder.wait_for(
            [&, &script = script] { return script->initializes.load() >= 3 && !recorder.changes.empty(); });
        EXPECT_TRUE(recorder.errors.empty());
        // The track after it never started; every reopened stream is
        // announced again.
        double position = 0;
        EXPECT_FALSE(engine->get_track_position(next, position));
        engine->stop();
        std::lock_guard hold(recorder.lock);
        EXPECT_FALSE(recorder.changes.empty());
        for (int32_t changed : recorder.changes)
            EXPECT_EQ(changed, id);
        recorder.changes.clear();
    }
}

TEST_F(PlaybackEngine, PausingALiveStreamClosesItAndResumingReopensIt) {
    auto [path, script] = live("radio.tdec", 1000000);
    ASSERT_TRUE(engine->start(false));
    const int32_t id = queue(path);
    recorder.wait_for([&] { return recorder.frames >= 44100; });
    ASSERT_EQ(script->initializes.load(), 1);
    engine->set_pause(true);
    recorder.wait_for([&] { return !recorder.pauses.empty() && recorder.pauses.back(); });
    double paused_at = 0;
    EXPECT_TRUE(engine->get_track_position(id, paused_at));
    // The stream is closed while paused: resuming opens it again.
    engine->set_pause(false);
    recorder.wait_for(
        [&, &script = script] { return script->initializes.load() == 2 && recorder.frames >= 2 * 44100; });
    double position = 0;
    EXPECT_TRUE(engine->get_track_position(id, position));
    EXPECT_GE(position, paused_at);
    EXPECT_TRUE(recorder.errors.empty());
    bool seekable = true;
    EXPECT_TRUE(engine->get_track_seekable(id, seekable));
    EXPECT_FALSE(seekable);
    // A known live track refuses a plain seek.
    EXPECT_FALSE(engine->seek(id, 1.0));
}

TEST_F(PlaybackEngine, ARestartResumesThePlayingTrackWhereItWasHeard) {
    const std::string path = wav("long.wav", 4.0);
    ASSERT_TRUE(engine->start(false));
    const int32_t id = queue(path);
    engine->end_of_queue();
    recorder.wait_for([&] { return recorder.frames >= 2 * 44100; });
    // Paused, the heard position holds still between reading it and the
    // restart.
    engine->set_pause(true);
    recorder.wait_for([&] { return !recorder.pauses.empty() && recorder.pauses.back(); });
    double before = 0;
    ASSERT_TRUE(engine->get_track_position(id, before));
    engine->restart();
    EXPECT_TRUE(engine->is_running());
    engine->set_pause(false);
    // A restart forgets the end of the queue; playback control says it again.
    engine->end_of_queue();
    wait_finished();
    ASSERT_TRUE(recorder.fatal.empty());
    std::lock_guard hold(recorder.lock);
    EXPECT_EQ(recorder.aborted, 1);
    // The second run played the rest of the track from where it was heard.
    const double second_run = static_cast<double>(recorder.frames - recorder.frames_at_abort);
    // Within one millisecond tick of the clock.
    EXPECT_NEAR(second_run, (4.0 - before) * 44100, fast_clock::factor * 44.1 + 2);
}

TEST_F(PlaybackEngine, StreamInfoIsAnnouncedWhenHeardAndHandedOutOnce) {
    const std::string path = env.write_file("info.tdec", "scripted");
    auto script = std::make_shared<decoder_script>();
    script->info_at = 2;
    {
        std::lock_guard hold(scripts_lock());
        scripts()[path] = script;
    }
    ASSERT_TRUE(engine->start(false));
    const int32_t id = queue(path);
    engine->end_of_queue();
    recorder.wait_for([&] { return recorder.dynamic_infos > 0; });
    std::vector<std::string> handed;
    auto take = [&](const service_ptr&) { handed.push_back("info"); };
    EXPECT_FALSE(engine->dispatch_dynamic_info(id, true, take));
    EXPECT_TRUE(engine->dispatch_dynamic_info(id, false, take));
    EXPECT_EQ(handed.size(), 1u);
    EXPECT_FALSE(engine->dispatch_dynamic_info(id, false, take));
    wait_finished();
}

TEST_F(PlaybackEngine, StreamInfoDueBeforeTheLastOfItsListIsDropped) {
    const std::string path = env.write_file("infos.tdec", "scripted");
    auto script = std::make_shared<decoder_script>();
    // Due at about 0.2 + 0.5, then 0.4 and 0.6 (both earlier: dropped), then
    // 0.8.
    script->stream_infos = {{1, 0.5}, {3, 0.0}, {5, 0.0}, {7, 0.0}};
    {
        std::lock_guard hold(scripts_lock());
        scripts()[path] = script;
    }
    ASSERT_TRUE(engine->start(false));
    const int32_t id = queue(path);
    engine->end_of_queue();
    wait_finished();
    std::vector<std::string> titles;
    EXPECT_TRUE(engine->dispatch_dynamic_info(id, false, [&](const service_ptr& info) {
        service_ptr_t<file_info_change> change;
        ASSERT_TRUE(info.service_query_t(change));
        file_info_impl applied;
        change->apply(applied);
        titles.push_back(applied.meta_value_by_name("title"));
    }));
    EXPECT_EQ(titles, (std::vector<std::string>{"info 1", "info 7"}));
    std::lock_guard hold(recorder.lock);
    EXPECT_GT(recorder.dynamic_infos, 0);
}

TEST_F(PlaybackEngine, WhatTheDecoderFindsWhenVerifyingIsReportedWhileTheTrackPlaysOn) {
    for (bool verify : {true, false}) {
        SCOPED_TRACE(verify ? "verifying" : "not verifying");
        env.store->setConfigInt("playback.verifyIntegrity", verify ? 1 : 0);
        const std::string path = env.write_file(verify ? "checked.tdec" : "unchecked.tdec", "scripted");
        auto script = std::make_shared<decoder_script>();
        script->verify_reports = {{"all frames fine", 0}, {"odd padding", 1}, {"bad frame", 2}, {"worse", 5}};
        {
            std::lock_guard hold(scripts_lock());
            scripts()[path] = script;
        }
        ASSERT_TRUE(engine->start(false));
        queue(path);
        engine->end_of_queue();
        wait_finished();
        engine->stop();
        std::lock_guard hold(recorder.lock);
        // Reports end nothing: the whole track played, without a second of
        // silence.
        EXPECT_EQ(recorder.frames, 10 * 4410u);
        std::vector<std::pair<int, std::string>> seen;
        for (const auto& e : recorder.errors) {
            seen.emplace_back(e.kind, e.text);
            EXPECT_EQ(e.position, 0);
            EXPECT_NE(e.path.find("/checked.tdec"), std::string::npos);
        }
        if (verify)
            EXPECT_EQ(seen, (std::vector<std::pair<int, std::string>>{
                                {6, "all frames fine"}, {7, "odd padding"}, {8, "bad frame"}, {8, "worse"}}));
        else
            EXPECT_TRUE(seen.empty());
        recorder.errors.clear();
        recorder.frames = 0;
        recorder.finished = 0;
    }
}

TEST_F(PlaybackEngine, AFailedSeekIsReportedAtTheSeekTimeAndTheNextTrackPlays) {
    for (bool skip : {true, false}) {
        SCOPED_TRACE(skip ? "skipped" : "fatal");
        recorder.skip_failing = skip;
        const std::string path = env.write_file("noseek.tdec", "scripted");
        auto script = std::make_shared<decoder_script>();
        script->fail_seek = true;
        {
            std::lock_guard hold(scripts_lock());
            scripts()[path] = script;
        }
        const std::string after = wav("after.wav");
        ASSERT_TRUE(engine->start(true));
        const int32_t id = queue(path);
        queue(after);
        engine->end_of_queue();
        // Announced once opened, though paused.
        recorder.wait_for([&] { return !recorder.changes.empty(); });
        EXPECT_TRUE(engine->seek(id, 0.5));
        engine->set_pause(false);
        if (skip) {
            wait_finished();
            std::lock_guard hold(recorder.lock);
            EXPECT_TRUE(recorder.fatal.empty());
            // A second of silence, then the next track.
            EXPECT_EQ(recorder.frames, 44100u + 44100u);
            EXPECT_EQ(recorder.silent_frames, 44100u);
        } else {
            recorder.wait_for([&] { return !recorder.fatal.empty(); });
            std::lock_guard hold(recorder.lock);
            EXPECT_EQ(recorder.fatal, (std::vector<std::string>{"scripted seek failure"}));
            EXPECT_EQ(recorder.silent_frames, 0u);
        }
        {
            std::lock_guard hold(recorder.lock);
            ASSERT_EQ(recorder.errors.size(), 1u);
            EXPECT_EQ(recorder.errors[0].kind, 1);
            EXPECT_EQ(recorder.errors[0].position, 0.5);
            EXPECT_EQ(recorder.errors[0].text, "scripted seek failure");
            EXPECT_NE(recorder.errors[0].path.find("noseek.tdec"), std::string::npos);
            recorder.errors.clear();
            recorder.frames = recorder.silent_frames = 0;
            recorder.finished = 0;
            recorder.changes.clear();
        }
        engine->stop();
    }
}

// An output that takes everything at once and tells the recorder what it
// was told and when it goes.
class watched_output : public output_fakes::fake_output {
public:
    explicit watched_output(engine_recorder& recorder) : m_recorder(recorder) {
        m_recorder.output_event("opened");
    }
    ~watched_output() { m_recorder.output_event("closed"); }
    void volume_set(double db) override {
        fake_output::volume_set(db);
        m_recorder.output_event("volume", db);
    }
    void flush_changing_track() override {
        fake_output::flush_changing_track();
        m_recorder.output_event("track change");
    }

private:
    engine_recorder& m_recorder;
};

class watched_entry : public output_fakes::fake_entry {
public:
    explicit watched_entry(engine_recorder& recorder)
        : fake_entry(output_fakes::type_a, "A", {{output_fakes::device_1, "one"}}), m_recorder(recorder) {}
    void instantiate(output::ptr& out, const GUID&, double, bool, uint32_t) override {
        if (open_failure) open_failure();
        out = new service_impl_t<watched_output>(m_recorder);
    }
    uint32_t get_config_flags() override { return flags; }
    std::atomic<uint32_t> flags{0};

private:
    engine_recorder& m_recorder;
};

// A shim that takes over one DSP and keeps the gain byte of each preset it
// was handed.
class recording_shim : public decoder_shim {
public:
    static constexpr GUID dsp = {0x5A1A0001, 0x1111, 0x2222, {3, 3, 4, 4, 5, 5, 6, 6}};
    GUID replaced_dsp() override { return dsp; }
    void list_input_guids(std::vector<GUID>&) override {}
    void get_name(zcl::string_base& out) override { out.set_bounded("recording shim"); }
    service_ptr_t<input_decoder> wrap_decoder(const service_ptr_t<input_decoder>& decoder, void*,
                                              const dsp_preset& preset, void*) override {
        std::lock_guard hold(lock);
        gains.push_back(static_cast<const uint8_t*>(preset.get_data())[0]);
        return decoder;
    }
    std::vector<int> taken() {
        std::lock_guard hold(lock);
        return gains;
    }

private:
    std::mutex lock;
    std::vector<int> gains;
};

// The engine playing to an output that is watched, with a decoder shim and a
// test DSP installed.
class PlaybackEngineOutput : public PlaybackEngine {
protected:
    PlaybackEngineOutput() {
        core().add<output_entry>(service_ptr_t<output_entry>(entry));
        core().add<decoder_shim>(service_ptr_t<decoder_shim>(shim));
        core().add<dsp_entry>(service_ptr_t<dsp_entry>(dsps));
        env.store->setConfigString("core.output.mode", zcl::guid_to_text(output_fakes::type_a).c_str());
        env.store->setConfigString("core.output.device", zcl::guid_to_text(output_fakes::device_1).c_str());
    }
    std::string scripted(const char* name) {
        const std::string path = env.write_file(name, "scripted");
        std::lock_guard hold(scripts_lock());
        scripts()[path] = std::make_shared<decoder_script>();
        return path;
    }
    static dsp_chain_config_impl chain(uint8_t shim_gain, uint8_t plain_gain) {
        dsp_chain_config_impl out;
        out.add_item(dsp_preset(recording_shim::dsp, &shim_gain, 1), "shim");
        out.add_item(dsp_preset(plain_dsp, &plain_gain, 1), "plain");
        return out;
    }
    // The gains the plain DSP ran with, in order, each once.
    std::vector<int> plain_gains() {
        std::vector<int> out;
        for (const dsp_event& e : journal->of(plain_dsp))
            if (e.what == "run" && (out.empty() || out.back() != e.gain)) out.push_back(e.gain);
        return out;
    }

    static constexpr GUID plain_dsp = {0xD5900001, 0x1111, 0x2222, {3, 3, 4, 4, 5, 5, 6, 6}};
    service_ptr_t<watched_entry> entry = new service_impl_t<watched_entry>(recorder);
    service_ptr_t<recording_shim> shim = new service_impl_t<recording_shim>();
    std::shared_ptr<dsp_journal> journal = std::make_shared<dsp_journal>();
    service_ptr_t<test_dsp_entry> dsps = new service_impl_t<test_dsp_entry>(journal, plain_dsp, dsp_traits{});
};

TEST_F(PlaybackEngineOutput, TheVolumeSetReachesTheOutputWhetherStoppedOrRunning) {
    engine->set_volume(-6);
    ASSERT_TRUE(engine->start(false));
    // The output opens at its own volume; the run sets it before any audio.
    auto last_volume_is = [&](double db) {
        return !recorder.output_events.empty() &&
               recorder.output_events.back() == std::pair<std::string, double>("volume", db);
    };
    recorder.wait_for([&] { return last_volume_is(-6); });
    engine->set_volume(-12.5);
    recorder.wait_for([&] { return last_volume_is(-12.5); });
    engine->stop();
    std::vector<double> volumes;
    for (const auto& [what, value] : recorder.output_events)
        if (what == "volume") volumes.push_back(value);
    EXPECT_EQ(volumes.back(), -12.5);
}

TEST_F(PlaybackEngineOutput, AnOutputThatCannotOpenEndsTheRunWithItsReason) {
    struct row {
        std::function<void()> fail;
        const char* text;
    } rows[] = {
        {[] { throw exception_output_invalidated(); }, "The audio device is invalid"},
        {[] { throw exception_output_device_not_found(); }, "The audio device was not found"},
        {[] { throw std::runtime_error("the device caught fire"); }, "the device caught fire"},
        {[] { throw 42; }, "<Unknown error>"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.text);
        entry->open_failure = r.fail;
        ASSERT_TRUE(engine->start(false));
        queue(wav("a.wav"));
        recorder.wait_for([&] { return !recorder.fatal.empty(); });
        EXPECT_TRUE(engine->is_finished());
        engine->stop();
        std::lock_guard hold(recorder.lock);
        EXPECT_EQ(recorder.fatal, (std::vector<std::string>{r.text}));
        EXPECT_EQ(recorder.aborted, 0);
        EXPECT_EQ(recorder.frames, 0u);
        recorder.fatal.clear();
    }
}

TEST_F(PlaybackEngineOutput, ATrackChangeKeepsTheOutputOpenForTheNextStart) {
    for (bool prepared : {true, false}) {
        SCOPED_TRACE(prepared ? "prepared" : "plain stop");
        ASSERT_TRUE(engine->start(false));
        queue(scripted("first.tdec"));
        engine->end_of_queue();
        wait_finished();
        if (prepared) engine->prepare_track_change();
        engine->stop();
        EXPECT_EQ(recorder.count_output("track change"), prepared ? 1u : 0u);
        EXPECT_EQ(recorder.count_output("closed"), prepared ? 0u : 1u);

        // The next run plays on the same output, or opens a new one.
        {
            std::lock_guard hold(recorder.lock);
            recorder.finished = 0;
        }
        ASSERT_TRUE(engine->start(false));
        queue(scripted("second.tdec"));
        engine->end_of_queue();
        wait_finished();
        EXPECT_EQ(recorder.count_output("opened"), prepared ? 1u : 2u);
        // A start clears the request: this stop closes the output.
        engine->stop();
        EXPECT_EQ(recorder.count_output("closed"), prepared ? 1u : 2u);
        std::lock_guard hold(recorder.lock);
        recorder.output_events.clear();
        recorder.finished = 0;
    }
}

TEST_F(PlaybackEngineOutput, DspChangesSplitBetweenShimsAndTheChainAndRestartOnlyWhenNeeded) {
    // Stopped, a change is only kept; the next run uses both parts.
    engine->set_dsp_config(chain(30, 50));
    EXPECT_FALSE(engine->is_running());
    ASSERT_TRUE(engine->start(false));
    queue(scripted("a.tdec"));
    engine->end_of_queue();
    wait_finished();
    EXPECT_EQ(shim->taken(), (std::vector<int>{30}));
    EXPECT_EQ(plain_gains(), (std::vector<int>{50}));
    engine->stop();

    struct row {
        uint32_t output_flags;
        uint8_t shim_gain, plain_gain; // changed from 30, 50
        bool restarts;
    };
    for (const row& r : {row{0, 30, 70, false}, row{output_flag_no_fading, 30, 70, true},
                         row{0, 40, 50, true}, row{output_flag_no_fading, 30, 50, false}}) {
        SCOPED_TRACE(testing::Message()
                     << r.output_flags << " " << int(r.shim_gain) << " " << int(r.plain_gain));
        entry->flags = r.output_flags;
        engine->set_dsp_config(chain(30, 50));
        int aborted;
        {
            std::lock_guard hold(recorder.lock);
            recorder.requests = 0;
            aborted = recorder.aborted;
        }
        ASSERT_TRUE(engine->start(false));
        // The run has opened its output: it asks for tracks.
        recorder.wait_for([&] { return recorder.requests > 0; });
        engine->set_dsp_config(chain(r.shim_gain, r.plain_gain));
        {
            std::lock_guard hold(recorder.lock);
            EXPECT_EQ(recorder.aborted - aborted, r.restarts ? 1 : 0);
        }
        EXPECT_TRUE(engine->is_running());
        // Whichever way, the next track plays with the new chain. It is the
        // file the last run played, whose decoder a new open would take
        // over, wrapped by the old shims, had the shims not changed.
        {
            std::lock_guard hold(recorder.lock);
            recorder.finished = 0;
        }
        journal->events.clear();
        queue(scripted("b.tdec"));
        engine->end_of_queue();
        wait_finished();
        EXPECT_EQ(shim->taken().back(), r.shim_gain);
        EXPECT_EQ(plain_gains(), (std::vector<int>{r.plain_gain}));
        engine->stop();
    }
}

TEST(PositionClock, WhileTheOutputPlaysThePositionNeverRunsBack) {
    // An output that says it plays while its stream has yet to start: its
    // position stands at 0.001 s for a second, then moves. Updates come
    // every 200 ms; the clock may run on 200 ms from each.
    struct step {
        const char* what;
        bool update;       // an update at the time, with the base and limit
        uint64_t at_ms;
        double base, limit;
        double shows;      // what the clock shows then
    };
    const step steps[] = {
        {"first update", true, 1000, 0.001, 0.2, 0.001},
        {"runs on from it", false, 1150, 0, 0, 0.151},
        {"up to the limit", false, 1250, 0, 0, 0.201},
        {"a still output takes nothing back", true, 1250, 0.001, 0.2, 0.201},
        {"nor runs on past what it showed", false, 1400, 0, 0, 0.201},
        {"until the base runs past it", false, 1450, 0, 0, 0.201},
        {"the output moves", true, 1500, 0.3, 0.2, 0.3},
        {"and the clock with it", false, 1540, 0, 0, 0.34},
        {"a paused output shows what was heard", true, 1600, 0.32, 0.0, 0.32},
        {"and holds it", false, 2000, 0, 0, 0.32},
        {"played again, it runs on", true, 2100, 0.32, 0.2, 0.32},
        {"from what was heard", false, 2150, 0, 0, 0.37},
    };
    tlyn::position_clock clock;
    EXPECT_EQ(clock.value(500), 0.0);
    for (const step& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.update) clock.set(s.base, s.at_ms, s.limit);
        EXPECT_NEAR(clock.value(s.at_ms), s.shows, 1e-9);
    }
    // A seek invalidates the clock: the next update starts it afresh.
    clock.valid = false;
    EXPECT_EQ(clock.value(2200), 0.0);
    clock.set(0.05, 2200, 0.2);
    EXPECT_NEAR(clock.value(2200), 0.05, 1e-9);
}

TEST(TotalTimePlayed, OnlyPlausibleIntervalsAreAdded) {
    scope env;
    env.store->setConfigFloat("core.totalTimePlayed", 10.0);
    tlyn::total_time_played_reload();
    EXPECT_EQ(tlyn::total_time_played(), 10.0);
    for (double refused : {0.0, -1.0, 3600.0, 1e300, std::nan(""), 1e-320})
        tlyn::total_time_played_add(refused);
    EXPECT_EQ(tlyn::total_time_played(), 10.0);
    tlyn::total_time_played_add(3599.5);
    EXPECT_EQ(tlyn::total_time_played(), 3609.5);
    tlyn::total_time_played_save();
    EXPECT_EQ(env.store->getConfigFloat("core.totalTimePlayed", 0), 3609.5);

    // A stored total that makes no sense starts again from 0.
    env.store->setConfigFloat("core.totalTimePlayed", -5.0);
    tlyn::total_time_played_reload();
    tlyn::total_time_played_add(2.0);
    EXPECT_EQ(tlyn::total_time_played(), 2.0);
    tlyn::total_time_played_reload();
}

} // namespace
