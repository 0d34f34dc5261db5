// The decoder front on WAV files made by sox (through the PCM input) and on
// scripted decoders: seeking, merging, failures, reuse of an open decoder,
// writers that need the playing file, pauses, old workers and ReplayGain.
#include "player/playback/engine/input_helper_ex.h"

#include <sched.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "player/filesystems/file_lock_manager.h"
#include "player/playback/dsp/dsp_config_manager_impl.h"
#include "player/playback/tests/support/input_manager_fixture.h"
#include "plugins/input-std/pcm_file_input.h"
#include "sdk/filesystem/file_lock.h"
#include "support/test_decoders.h"

using namespace playback_test;
using namespace engine_test;
using tlyn::input_helper_ex;

namespace {

// Two inputs are registered. The PCM one plays WAV files, whose samples can be checked against a
// direct decode; scripted_input plays files whose behaviour a test sets through script(), for
// failures, odd chunks and live streams that a real file would not give on demand.
class DecoderFront : public InputManagerFixture {
protected:
    DecoderFront() {
        add(service_ptr_t<input_entry>(new service_impl_t<input_std::pcm_file_input>()));
        add(service_ptr_t<input_entry>(new service_impl_t<scripted_input>()));
        core().add<tamberlyne_io::file_lock_manager>(tamberlyne_io::file_lock_manager_get());
    }
    // The scripts live outside the fixture, so they are cleared here or one test's would still be
    // there for the next. The lock is the one script() takes to add them.
    ~DecoderFront() override {
        std::lock_guard hold(scripts_lock());
        scripts().clear();
    }

    // The tone sweeps from 300 to 900 Hz instead of standing still, so audio from a wrong position
    // does not pass for the right one. The files are always stereo, which the factors of 2 in the
    // tests rely on.
    std::string sox_wav(const char* name, const char* seconds, const char* rate = "44100") {
        const std::string path = env.folder + "/" + name;
        EXPECT_EQ(run_program({"sox", "-n", "-r", rate, "-c", "2", "-b", "16", path, "synth", seconds, "sine",
                               "300-900"}),
                  0);
        return path;
    }
    // Registers a script under the path of a small placeholder file. The caller changes the
    // returned script before open2, since decoding may begin with the open. Using a name again
    // replaces its script, as the loops over rows do. Left alone, a script gives ten mono chunks
    // of 4410 samples at 44100 Hz, sample i having the value i / 1e6.
    std::shared_ptr<decoder_script> script(const char* name, std::string* path_out = nullptr) {
        const std::string path = env.write_file(name, "scripted");
        auto s = std::make_shared<decoder_script>();
        std::lock_guard hold(scripts_lock());
        scripts()[path] = s;
        if (path_out) *path_out = path;
        return s;
    }
    static std::shared_ptr<input_helper_ex::open_t> request(const std::string& path, uint32_t subsong = 0) {
        auto open = std::make_shared<input_helper_ex::open_t>();
        open->location = playable_location(path.c_str(), subsong);
        open->params.flags = input_flag_playback;
        // The track database is not part of these tests.
        open->params.onOpened = [](const service_ptr_t<input_decoder>&, const char*, abort_callback&) {};
        return open;
    }
    // Every sample of the file as the PCM input decodes it directly.
    std::vector<double> reference(const std::string& path) {
        input_helper helper;
        auto params = request(path)->params;
        helper.open(playable_location(path.c_str(), 0), abort, params);
        std::vector<double> out;
        audio_chunk_impl chunk;
        // Goes through input_helper and not the front under test, so a fault of the front cannot
        // show up in both sides of a comparison.
        while (helper.run(chunk, abort))
            out.insert(out.end(), chunk.get_data(), chunk.get_data() + chunk.get_sample_count() * 2);
        return out;
    }
    // What a series of runs gave: one entry in sizes for each chunk, in frames, the samples
    // interleaved over the channels, and the live infos of all the runs together.
    struct taken {
        std::vector<std::size_t> sizes;
        std::vector<double> samples;
        std::list<input_live_info_t> infos;
    };
    // Runs until the end (or until limit chunks); the samples of every channel.
    taken take(input_helper_ex& front, std::size_t limit = SIZE_MAX) {
        taken out;
        audio_chunk_impl chunk;
        double correction = 0;
        // The limit is tested before run, so no chunk is fetched and then dropped. A second take
        // therefore goes on exactly where the first stopped, and tests can join the two results.
        while (out.sizes.size() < limit && front.run(chunk, abort, out.infos, correction)) {
            out.sizes.push_back(chunk.get_sample_count());
            out.samples.insert(out.samples.end(), chunk.get_data(),
                               chunk.get_data() + chunk.get_sample_count() * chunk.get_channels());
        }
        return out;
    }
    // A live DSP editor, as the DSP window holds one while it edits; held
    // while the result lives.
    service_ptr hold_live_dsp() {
        std::filesystem::create_directories(env.folder + "/dsp-presets");
        service_ptr_t<tlyn::dsp_config_manager_impl> dsp =
            new service_impl_t<tlyn::dsp_config_manager_impl>(env.folder);
        // The tests hand the front no DSP manager; registering it with the core is what lets live
        // editing reach the front.
        core().add<dsp_config_manager>(dsp);
        return dsp->acquire_live_dsp();
    }
};

TEST_F(DecoderFront, PlaysAWaveFileWholeAndInOrder) {
    const std::string wav = sox_wav("a.wav", "3");
    input_helper_ex front;
    front.open2(request(wav), abort);
    EXPECT_TRUE(front.get_open_info().seekable);
    EXPECT_FALSE(front.get_open_info().live);
    const taken all = take(front);
    EXPECT_EQ(all.samples, reference(wav));
    EXPECT_DOUBLE_EQ(front.get_decode_position(), 3.0);
    // A merged chunk may not exceed one second, which is 44100 frames at this rate.
    for (std::size_t n : all.sizes)
        EXPECT_LE(n, 44100u);
}

TEST_F(DecoderFront, NothingDecodedBeforeASeekComesOut) {
    const std::string wav = sox_wav("long.wav", "40", "8000");
    const std::vector<double> ref = reference(wav);
    input_helper_ex front;
    front.open2(request(wav), abort);
    front.prebuffer(abort); // the queue holds a second from the start
    front.seek(30.0);
    // The position is already the new one before any run, so it comes from the seek and not from
    // the next chunk.
    EXPECT_DOUBLE_EQ(front.get_decode_position(), 30.0);
    const taken after = take(front);
    // 30 s x 8000 Hz x 2 channels = 480000 values are skipped, which leaves the 160000 of the last
    // ten seconds. One queued chunk from before the seek would break both the size and the
    // comparison.
    ASSERT_EQ(after.samples.size(), ref.size() - 30 * 8000 * 2);
    EXPECT_TRUE(std::equal(after.samples.begin(), after.samples.end(), ref.begin() + 30 * 8000 * 2));
}

TEST_F(DecoderFront, MergesUpToOneSecondOfLikeChunks) {
    std::string path;
    script("ten.tdec", &path);
    input_helper_ex front;
    front.open2(request(path), abort);
    // With the queue filled first, the merge does not depend on how far the decoder happens to
    // have come. The ten chunks make 10 x 4410 = 44100 frames, exactly the one second allowed.
    front.prebuffer(abort);
    const taken all = take(front);
    EXPECT_EQ(all.sizes, (std::vector<std::size_t>{44100}));
    // The samples run on without a gap.
    for (std::size_t i = 0; i < all.samples.size(); ++i)
        ASSERT_DOUBLE_EQ(all.samples[i], i / 1e6);
}

TEST_F(DecoderFront, LiveDspEditingHandsOutEveryChunkByItself) {
    // Must stay a named variable: live editing ends when the holder goes, and the chunks would be
    // merged again.
    service_ptr holder = hold_live_dsp();
    std::string path;
    script("ten.tdec", &path);
    input_helper_ex front;
    front.open2(request(path), abort);
    front.prebuffer(abort);
    EXPECT_EQ(take(front).sizes, std::vector<std::size_t>(10, 4410));
}

// A decoder's chunk of a third of a second goes on in tenths while a DSP is
// edited live: samples whole and in order, an info with the part it falls in.
TEST_F(DecoderFront, LiveDspEditingHandsOutLongChunksATenthOfASecondAtATime) {
    service_ptr holder = hold_live_dsp();
    std::string path;
    auto s = script("long.tdec", &path);
    s->chunk = 14700;
    s->chunks = 3;
    // The info belongs to chunk 0, at 0.25 s into it. A chunk lasts 14700 / 44100 = 0.333 s, so
    // the info lies inside it and not at a border.
    s->stream_infos = {{0, 0.25}};
    input_helper_ex front;
    front.open2(request(path), abort);
    front.prebuffer(abort);
    std::vector<std::size_t> sizes;
    std::vector<double> samples;
    std::vector<std::pair<std::size_t, double>> infos; // the run that gave each, its offset
    audio_chunk_impl chunk;
    std::list<input_live_info_t> got;
    double correction = 0;
    while (front.run(chunk, abort, got, correction)) {
        // The chunk of this run is not yet in sizes, so sizes.size() is the index of the run that
        // gave the info. Clearing got afterwards keeps an info from being counted again with a
        // later run.
        for (const input_live_info_t& info : got)
            if (info.kind == input_live_info_t::kind_dynamic) infos.emplace_back(sizes.size(), info.offset);
        got.clear();
        sizes.push_back(chunk.get_sample_count());
        samples.insert(samples.end(), chunk.get_data(), chunk.get_data() + chunk.get_sample_count());
    }
    std::vector<std::size_t> expected;
    // Each chunk is cut by itself: 14700 = 3 x 4410 + 1470. The short rest is handed out alone and
    // not filled up from the next chunk.
    for (int i = 0; i < 3; ++i)
        expected.insert(expected.end(), {4410, 4410, 4410, 1470});
    EXPECT_EQ(sizes, expected);
    ASSERT_EQ(samples.size(), 3u * 14700);
    for (std::size_t i = 0; i < samples.size(); ++i)
        ASSERT_DOUBLE_EQ(samples[i], i / 1e6);
    ASSERT_EQ(infos.size(), 1u);
    // The parts start at 0, 0.1, 0.2 and 0.3 s, so 0.25 falls in the third, index 2, and its
    // offset is counted anew from that part's start: 0.25 - 0.2 = 0.05.
    EXPECT_EQ(infos[0].first, 2u);
    EXPECT_NEAR(infos[0].second, 0.05, 1e-9);
    EXPECT_DOUBLE_EQ(front.get_decode_position(), 3 * 14700 / 44100.0);
}

TEST_F(DecoderFront, AChangeOfFormatOrNewInfosSplitsTheMerge) {
    struct row {
        const char* what;
        long change_at;
        audio_chunk_format change;
        long info_at;
    };
    // Each row changes one thing at chunk index 5, and -1 leaves an event out. The second row
    // keeps rate and channel count, so the mask alone must be enough to split.
    const row rows[] = {
        {"sample rate", 5, {48000, 1, 4}, -1},
        {"channel mask", 5, {44100, 1, 1}, -1},
        {"live info", -1, {}, 5},
    };
    for (const row& r : rows) {
        std::string path;
        auto s = script("split.tdec", &path);
        s->change_at = r.change_at;
        s->format_change = r.change;
        s->info_at = r.info_at;
        input_helper_ex front;
        front.open2(request(path), abort);
        front.prebuffer(abort);
        const taken all = take(front);
        // Chunks 0 to 4 and 5 to 9 merge among themselves, giving 22050 frames each, although all
        // ten would fit in one second.
        EXPECT_EQ(all.sizes, (std::vector<std::size_t>{5 * 4410, 5 * 4410})) << r.what;
        if (r.info_at >= 0) {
            // Exactly one info also means that a first open reports no reset, unlike the reopening
            // after a writer.
            ASSERT_EQ(all.infos.size(), 1u) << r.what;
            EXPECT_EQ(all.infos.front().kind, input_live_info_t::kind_dynamic);
        }
    }
}

TEST_F(DecoderFront, AudioBeforeABadChunkOrADecodeFailureComesOutThenTheDataError) {
    struct row {
        const char* what;
        long fail_at, no_channels_at;
        const char* message;
    };
    const row rows[] = {
        {"decode failure", 3, -1, "scripted failure"},
        {"chunk without channels", -1, 3, "Decoder produced invalid audio"},
    };
    for (const row& r : rows) {
        std::string path;
        auto s = script("fails.tdec", &path);
        s->fail_at = r.fail_at;
        s->no_channels_at = r.no_channels_at;
        input_helper_ex front;
        front.open2(request(path), abort);
        std::size_t samples = 0;
        audio_chunk_impl chunk;
        std::list<input_live_info_t> infos;
        double correction;
        try {
            // The failure has to come out of run as an exception. A plain false would look like a
            // normal end of the track, so leaving the loop that way counts as a test failure.
            while (front.run(chunk, abort, infos, correction)) {
                EXPECT_EQ(chunk.get_channels(), 1u) << r.what;
                samples += chunk.get_sample_count();
            }
            ADD_FAILURE() << r.what << ": the stream ended without its failure";
        } catch (const tamberlyne_io::exception_io_data& e) {
            EXPECT_STREQ(e.what(), r.message);
        }
        // Chunks 0, 1 and 2 come out before the error of index 3: 3 x 4410 = 13230 samples. Audio
        // decoded ahead of a failure is not thrown away with it.
        EXPECT_EQ(samples, 3u * 4410) << r.what;
    }
}

TEST_F(DecoderFront, OpenFailureIsRethrownByOpen) {
    std::string path;
    script("bad.tdec", &path)->fail_open = true;
    input_helper_ex front;
    EXPECT_THROW(front.open2(request(path), abort), tamberlyne_io::exception_io_data);
    // A failed open leaves the front closed, so a caller that caught the exception has nothing to
    // close.
    EXPECT_FALSE(front.is_open());
}

TEST_F(DecoderFront, WaveCutShortEndsWithTheSamplesThatWereThere) {
    const std::string wav = sox_wav("cut.wav", "2");
    const std::vector<double> ref = reference(wav);
    // Cut inside the data chunk, mid-frame; the header still claims all of it.
    const auto size = std::filesystem::file_size(wav);
    // With a 44-byte header the file has 352844 bytes and keeps 176423, of which 176379 are audio:
    // 44094 whole frames of 4 bytes and 3 bytes of a broken one.
    std::filesystem::resize_file(wav, size / 2 + 1);
    input_helper_ex front;
    front.open2(request(wav), abort);
    std::vector<double> got;
    try {
        got = take(front).samples;
    } catch (const tamberlyne_io::exception_io_data&) {
        // A data error at the cut is as good as the end.
    }
    ASSERT_GT(got.size(), 0u);
    ASSERT_LE(got.size(), ref.size() / 2 + 2);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), ref.begin()));
}

TEST_F(DecoderFront, NextSubsongOfTheSameFileReusesTheDecoder) {
    std::string path;
    auto s = script("two.tdec", &path);
    s->chunks = 2;
    input_helper_ex front;
    front.open2(request(path, 0), abort);
    take(front);
    front.open2(request(path, 1), abort);
    EXPECT_EQ(take(front).samples.size(), 2u * 4410);
    // One open but two initializes: the decoder stays open between the tracks and is only set to
    // the other subsong.
    EXPECT_EQ(s->opens.load(), 1);
    EXPECT_EQ(s->initializes.load(), 2);
}

// Whether another process could lock the file exclusively now, i.e. nobody
// in this process holds it open.
bool file_is_free(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // A flock belongs to the open file description, not to the process, so this one conflicts even
    // with a lock held through another descriptor of the same process. LOCK_NB answers at once
    // instead of waiting. If the file cannot be opened, flock fails on the bad descriptor and the
    // answer is false.
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

TEST_F(DecoderFront, WriterClosesTheDecoderAndDecodingResumesAtTheSameSample) {
    const std::string wav = sox_wav("w.wav", "4");
    const std::vector<double> ref = reference(wav);
    input_helper_ex front;
    front.open2(request(wav), abort);
    taken first = take(front, 2);
    front.prebuffer(abort);
    EXPECT_FALSE(file_is_free(wav));
    {
        // By the time acquire returns the decoder must have let go of the file, as the check below
        // shows. The block ends the write lock before the next take, which needs the file again.
        auto writer = tamberlyne_io::file_lock_manager::get()->acquire(
            wav.c_str(), tamberlyne_io::file_lock_manager::lock_write, abort);
        EXPECT_TRUE(file_is_free(wav));
    }
    taken rest = take(front);
    first.samples.insert(first.samples.end(), rest.samples.begin(), rest.samples.end());
    // Equality over both parts means that closing and reopening neither lost nor repeated a
    // sample, whatever was queued at the time.
    EXPECT_EQ(first.samples, ref);
    // The reopened decoder starts its live info afresh.
    ASSERT_FALSE(rest.infos.empty());
    EXPECT_EQ(rest.infos.front().kind, tlyn::input_live_info_kind_reset);
}

TEST_F(DecoderFront, DecoderThatLetsGoOfItsFileIsNeverClosedForAWriter) {
    std::string path;
    auto s = script("free.tdec", &path);
    s->no_file_hold = true;
    input_helper_ex front;
    front.open2(request(path), abort);
    const taken first = take(front, 1);
    auto writer = tamberlyne_io::file_lock_manager::get()->acquire(
        path.c_str(), tamberlyne_io::file_lock_manager::lock_write, abort);
    // The writer still holds its lock here, unlike in the test above, so this take also shows that
    // playback does not wait for it.
    const taken rest = take(front);
    EXPECT_EQ(first.samples.size() + rest.samples.size(), 10u * 4410);
    EXPECT_EQ(s->opens.load(), 1);
}

TEST_F(DecoderFront, FileRemovedWhileAWriterHeldItEndsTheStream) {
    const std::string wav = sox_wav("gone.wav", "4");
    input_helper_ex front;
    front.open2(request(wav), abort);
    take(front, 1);
    front.prebuffer(abort);
    {
        auto writer = tamberlyne_io::file_lock_manager::get()->acquire(
            wav.c_str(), tamberlyne_io::file_lock_manager::lock_write, abort);
        // Removed under the write lock, so the file is gone before the decoder may open it again.
        // The failed reopening has to end the track quietly and not throw.
        std::filesystem::remove(wav);
    }
    EXPECT_NO_THROW(take(front));
}

// Stop, a tag writer on the stopped track's file, then another track: the
// next worker takes over the stopped one's closed decoder, and must still
// open and play its own file whole.
TEST_F(DecoderFront, TrackAfterAWriterClosedTheStoppedTracksDecoderPlaysWhole) {
    const std::string stopped = sox_wav("stopped.wav", "4");
    const std::string next = sox_wav("next.wav", "2");
    input_helper_ex front;
    front.open2(request(stopped), abort);
    take(front, 1);
    front.close();
    {
        auto writer = tamberlyne_io::file_lock_manager::get()->acquire(
            stopped.c_str(), tamberlyne_io::file_lock_manager::lock_write, abort);
        EXPECT_TRUE(file_is_free(stopped));
    }
    front.open2(request(next), abort);
    EXPECT_TRUE(front.get_open_info().seekable);
    EXPECT_EQ(take(front).samples, reference(next));
}

TEST_F(DecoderFront, PauseResumesASeekableTrackWhereItStood) {
    const std::string wav = sox_wav("p.wav", "4");
    const std::vector<double> ref = reference(wav);
    input_helper_ex front;
    front.open2(request(wav), abort);
    front.prebuffer(abort);
    take(front, 1);
    const double at = front.get_decode_position();
    // Makes sure there is half a second to go back over; otherwise the rewind would reach past the
    // start of the track and the expected position below would be negative.
    ASSERT_GT(at, 0.5);
    EXPECT_DOUBLE_EQ(front.close_and_rewind(0.5), at - 0.5);
    front.reopen_after_pause(abort);
    EXPECT_DOUBLE_EQ(front.get_decode_position(), at - 0.5);
    const taken rest = take(front);
    // Rounded, because the product may come out just under a whole number and a plain cast would
    // then lose a frame. For at = 1.0 this gives 0.5 x 44100 = 22050 frames, or 44100 values.
    const std::size_t from = static_cast<std::size_t>(std::llround((at - 0.5) * 44100)) * 2;
    ASSERT_EQ(rest.samples.size(), ref.size() - from);
    EXPECT_TRUE(std::equal(rest.samples.begin(), rest.samples.end(), ref.begin() + from));
}

TEST_F(DecoderFront, PausedLiveStreamReopensAtTheLivePosition) {
    std::string path;
    auto s = script("radio.tdec", &path);
    s->live = true;
    input_helper_ex front;
    front.open2(request(path), abort);
    EXPECT_TRUE(front.get_open_info().live);
    take(front, 1);
    const double saved = front.close_and_rewind(0);
    // live_clock counts the station's samples, so this moves it on by five seconds while the front
    // is closed.
    live_clock() += 44100 * 5; // the station played on meanwhile
    const uint64_t live_now = live_clock();
    front.reopen_after_pause(abort);
    // The shown position goes on from where the pause began, although the audio has jumped ahead:
    // listening time and station time part here.
    EXPECT_DOUBLE_EQ(front.get_decode_position(), saved);
    const taken rest = take(front, 1);
    ASSERT_FALSE(rest.samples.empty());
    // A live sample's value is its clock count / 1e6, so anything decoded before the pause would
    // be smaller than live_now / 1e6.
    EXPECT_GE(rest.samples.front(), live_now / 1e6);
    EXPECT_EQ(s->opens.load(), 2);
}

TEST_F(DecoderFront, StuckOldWorkerGoesOnAtIdlePriorityWhileTheNextTrackOpens) {
    std::string stuck_path, next_path;
    auto stuck = script("stuck.tdec", &stuck_path);
    script("next.tdec", &next_path);
    gate g;
    std::atomic<pid_t> worker{0};
    std::atomic<bool> fifo{false};
    // Runs on the decoder's worker thread and stops it at the second chunk, after the open has
    // succeeded. The locals it captures by reference are set before g.wait(), so they can be read
    // once wait_reached returns.
    stuck->before_run = [&](std::size_t index) {
        if (index != 1) return;
        worker = ::gettid();
        sched_param param{};
        param.sched_priority = sched_get_priority_min(SCHED_FIFO);
        // Pid 0 means the calling thread, here the worker. The call fails without the right to
        // real-time scheduling, and the test is then skipped, with the gate opened first so that
        // the worker can finish.
        fifo = ::sched_setscheduler(0, SCHED_FIFO, &param) == 0;
        g.wait();
    };
    input_helper_ex front;
    front.open2(request(stuck_path), abort);
    g.wait_reached();
    if (!fifo) {
        g.open();
        GTEST_SKIP() << "no right to ask for a real-time policy";
    }
    ASSERT_EQ(::sched_getscheduler(worker), SCHED_FIFO);
    // The kernel keeps the first 15 bytes of the worker's name.
    std::ifstream comm("/proc/self/task/" + std::to_string(worker.load()) + "/comm");
    std::string name;
    std::getline(comm, name);
    EXPECT_EQ(name, "Tlyn Playback D");

    front.open2(request(next_path), abort); // goes ahead after half a second
    // The worker had the lowest real-time priority, which still goes ahead of all normal threads.
    // Left there, a stuck old decoder could take processor time from the new track.
    EXPECT_EQ(::sched_getscheduler(worker), SCHED_OTHER);
    errno = 0;
    // On Linux a thread id here gives the nice value of that thread alone. 19 is the lowest
    // priority there is.
    EXPECT_EQ(::getpriority(PRIO_PROCESS, static_cast<id_t>(worker.load())), 19);
    // The whole next track plays while the old worker is still held at the gate, which opens only
    // afterwards.
    EXPECT_EQ(take(front).samples.size(), 10u * 4410);
    g.open();
}

TEST_F(DecoderFront, ReplayGainFollowsThePlaybackOrderAndScalesOnTheWorker) {
    struct row {
        const char* what;
        bool per_track;
        double expected_scale;
    };
    // Track gain -6.0206 dB halves the samples, album gain +6.0206 dB doubles them.
    const row rows[] = {{"track by track", true, 0.5}, {"album order", false, 2.0}};
    for (const row& r : rows) {
        std::string path;
        auto s = script("rg.tdec", &path);
        s->chunks = 1;
        s->replaygain.track_gain = -6.0206f;
        s->replaygain.album_gain = 6.0206f;
        input_helper_ex front;
        replaygain_mode_settings config;
        // With this source mode the request's per_track_order decides: true takes the track gain,
        // false the album gain. The two gains are opposite, so a wrong choice gives a factor of 4
        // and not a small difference.
        config.source_mode = 3;
        config.processing_mode = replaygain_mode_settings::processing_apply_gain;
        front.set_replaygain_config(config);
        auto open = request(path);
        open->per_track_order = r.per_track;
        front.open2(open, abort);
        const taken all = take(front);
        ASSERT_EQ(all.samples.size(), 4410u) << r.what;
        // Starts at 1 because sample 0 is zero and stays so under any gain. In steps of 441 this
        // checks ten samples spread over the chunk.
        for (std::size_t i = 1; i < all.samples.size(); i += 441)
            EXPECT_NEAR(all.samples[i], i / 1e6 * r.expected_scale, 1e-9) << r.what;
    }
}

} // namespace
