/*
 * Checks the shared-mode output, its error and format helpers and its registered entry, mostly
 * against a fake sound device that the tests drive by hand. The fake layer, device and stream keep
 * their state in one fake_world, so a test sets the device up there, makes an output, and reads
 * back what reached the device. Audio passed to process_samples sits in the output's queue until
 * update_v2 opens the stream, moves frames into it and decides whether to start. The fake has no
 * clock: frames count as heard when the test calls play. Expected figures at 48000 Hz include a
 * pre-roll of 24 silent frames ahead of the audio.
 */
#include <gtest/gtest.h>
#include <soundio/soundio.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <vector>

#include "player/playback/output/devices/output_wasapi_shared.h"
#include "player/playback/output/devices/wasapi_output.h"
#include "player/playback/tests/support/playback_test_env.h"
#include "player/playback/tests/support/sound_card_test_helpers.h"
#include "sdk/playback/output_exceptions.h"
#include "sdk/service/exceptions.h"

using namespace tlyn;
using playback_test::float_at;
using playback_test::make_chunk;
using playback_test::serve;

namespace {

// Runs during static initialisation, so the variable is set before main starts a test. The final 0
// tells setenv not to overwrite, so a backend chosen in the environment wins over the dummy one.
const bool g_dummy_backend = [] {
    setenv("TAMBERLYNE_SOUNDIO_BACKEND", "dummy", 0);
    return true;
}();

// ---- A device layer that the test drives ----

// What the fake device takes and what it was given.
struct fake_world {
    // The layout offered when the stream's own is refused. Its rate holds only while forced_rate
    // is set; otherwise mix_format replaces it with the stream's rate.
    wasapi_format mix{48000, 2, 0x3, 32, true};
    // 0 means the device follows the rate of each stream; any other value is the one rate it
    // reports as forced.
    uint32_t forced_rate = 0;
    // Whether the device takes a stream format; all by default.
    std::function<bool(const wasapi_format&)> accepts = [](const wasapi_format&) { return true; };
    std::string default_id = "sink-a";
    // Set while a watch is held and empty otherwise, so a test can both fire a device change and
    // see whether the output still watches.
    std::function<void()> watcher;
    // Counts successful opens over the life of the world. It is not reset by a reopen, which is
    // how tests tell a reopened stream from one that carried on.
    int opens = 0;
    wasapi_format opened;
    std::vector<uint8_t> written; // every byte handed to the device
    uint32_t buffer_frames = 0;
    // Frames written but not yet played. Writing raises it, play lowers it, and open and reset set
    // it to zero.
    uint32_t padding = 0;
    uint64_t position = 0;
    bool running = false;
    bool failed = false;

    // The device plays n frames of what it holds.
    void play(uint32_t n) {
        // Clamping lets a test ask for far more than is held, such as 100000 frames, to drain the
        // device, and keeps the unsigned padding from wrapping below zero. The position then
        // advances by the frames really held.
        n = std::min(n, padding);
        padding -= n;
        position += n;
    }
};

// Owns no audio itself: everything goes to the world, so the figures can still be read after the
// output has dropped its stream. The world must outlive it.
class fake_stream final : public shared_audio_stream {
public:
    explicit fake_stream(fake_world& w) : m_world(w) {}
    uint32_t buffer_frames() override { return m_world.buffer_frames; }
    uint32_t padding() override { return m_world.padding; }
    void write(const void* data, uint32_t frames) override {
        // The frame size comes from the format given at open, so 10 stereo frames take 80 bytes as
        // 32-bit float and 40 bytes as 16-bit.
        const auto bytes = std::size_t(frames) * m_world.opened.channels * (m_world.opened.bits / 8);
        const auto* p = static_cast<const uint8_t*>(data);
        m_world.written.insert(m_world.written.end(), p, p + bytes);
        m_world.padding += frames;
    }
    uint64_t position() override { return m_world.position; }
    void start() override { m_world.running = true; }
    // Stopping keeps padding and position, as a pause needs; dropping the held audio is left to
    // reset.
    void stop() override { m_world.running = false; }
    // The bytes in written stay, since they are a log of what was handed over; a new open clears
    // them.
    void reset() override {
        m_world.padding = 0;
        m_world.position = 0;
    }
    bool failed() override { return m_world.failed; }

private:
    fake_world& m_world;
};

class fake_device final : public shared_audio_device {
public:
    explicit fake_device(fake_world& w) : m_world(w) {}
    std::string name() override { return "Fake speakers"; }
    wasapi_format mix_format(uint32_t stream_rate) override {
        wasapi_format mix = m_world.mix;
        // With no forced rate, a 44100 Hz stream is offered the mix layout at 44100 Hz, so a
        // change of rate alone reopens the stream without a refusal.
        if (!m_world.forced_rate) mix.sample_rate = stream_rate;
        return mix;
    }
    uint32_t forced_sample_rate() override { return m_world.forced_rate; }
    // The event is ignored, so nothing wakes the output here; each test calls update_v2 itself
    // where a device signal would have led to it.
    std::unique_ptr<shared_audio_stream> open(const wasapi_format& format, double buffer_seconds,
                                              platform::event&) override {
        // Thrown before anything is recorded, so a refused format leaves opens, opened and written
        // as the last accepted stream left them.
        if (!m_world.accepts(format)) throw exception_output_unsupported_stream_format();
        ++m_world.opens;
        m_world.opened = format;
        m_world.written.clear();
        m_world.padding = 0;
        m_world.position = 0;
        // Rounded to whole frames: 0.1 s gives 4800 frames at 48000 Hz and 4410 at 44100 Hz.
        m_world.buffer_frames = static_cast<uint32_t>(std::llround(buffer_seconds * format.sample_rate));
        return std::make_unique<fake_stream>(m_world);
    }

private:
    fake_world& m_world;
};

class fake_layer final : public shared_audio_layer {
public:
    explicit fake_layer(fake_world& w) : m_world(w) {}
    // The GUID is ignored: whichever device is asked for, the same world answers.
    std::unique_ptr<shared_audio_device> activate(const GUID&) override {
        return std::make_unique<fake_device>(m_world);
    }
    std::string default_device_id() override { return m_world.default_id; }
    std::shared_ptr<void> watch_devices(std::function<void()> fn) override {
        m_world.watcher = std::move(fn);
        // The handle points at nothing but still owns its deleter, which runs when the last copy
        // goes and clears the watcher. The pointer itself compares equal to null, so holding it,
        // not testing it, is what keeps the watch alive. The layer must outlive the handle,
        // because the deleter captures this.
        return std::shared_ptr<void>(nullptr, [this](void*) { m_world.watcher = nullptr; });
    }

private:
    fake_world& m_world;
};

// Member order matters: env is built before the constructor body calls serve, and world before the
// layer that refers to it. Destruction goes the other way, after the outputs local to a test have
// gone.
struct OutputShared : ::testing::Test {
    playback_test::scope env;
    OutputShared() { serve(audio_postprocessor::class_guid); }
    fake_world world;
    fake_layer layer{world};
    // A specific device: no default-device watch.
    GUID device{0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
    // The buffer is in seconds. Without a GUID the output gets the specific device above; tests of
    // the default device pass an all-zero one.
    service_ptr_t<output_wasapi_shared> make(double buffer = 0.1, const GUID* which = nullptr) {
        return new service_impl_t<output_wasapi_shared>(which ? *which : device, buffer, false, 16, layer);
    }
};

// ---- The pure functions ----

TEST(WasapiErrors, EachCodeGivesItsException) {
    struct row {
        uint32_t hr;
        const char* kind;
    };
    const row rows[] = {
        {0x88890004, "invalidated"}, {0x88890026, "invalidated"}, {0x88890008, "format"},
        {0x8889000A, "in use"},      {0x88890003, "com"},         {0x8007001F, "com"},
    };
    // kind stays empty if nothing is thrown, so a code wrongly taken as a success fails the
    // comparison as well.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.hr);
        std::string kind;
        try {
            wasapi_check(r.hr);
        } catch (const exception_output_invalidated&) {
            kind = "invalidated";
        } catch (const exception_output_unsupported_stream_format&) {
            kind = "format";
        } catch (const exception_output_device_in_use&) {
            kind = "in use";
        } catch (const exception_COM_& e) {
            kind = "com";
            // The exception must carry the code unchanged. It is cast back to unsigned because
            // both codes in these rows have the top bit set and would be negative as a signed
            // 32-bit value.
            EXPECT_EQ(static_cast<uint32_t>(e.code()), r.hr);
        }
        EXPECT_EQ(kind, r.kind);
    }
    EXPECT_NO_THROW(wasapi_check(0));
    EXPECT_NO_THROW(wasapi_check(1)); // S_FALSE is a success
}

TEST(WasapiErrors, AnUnknownCodeIsNamedInTheText) {
    const std::string text = wasapi_error_text(0x88890003);
    EXPECT_EQ(text, "Unknown error (88890003)");
    EXPECT_LE(text.size(), 127u);
    try {
        wasapi_check(0x88890003);
        FAIL();
    } catch (const exception_COM_& e) {
        EXPECT_EQ(std::string(e.what()), text);
    }
    EXPECT_EQ(wasapi_error_text(0x8007001F), "Device not functioning");
}

TEST(WasapiErrors, SoundSystemErrorsMapToTheTable) {
    const std::pair<int, uint32_t> rows[] = {
        {SoundIoErrorStreaming, 0x88890004},           {SoundIoErrorIncompatibleDevice, 0x88890008},
        {SoundIoErrorIncompatibleBackend, 0x88890008}, {SoundIoErrorOpeningDevice, 0x8889000F},
        {SoundIoErrorBackendUnavailable, 0x88890010},  {SoundIoErrorSystemResources, 0x88890010},
        {SoundIoErrorInitAudioBackend, 0x88890010},    {SoundIoErrorInvalid, 0x80070057},
        {SoundIoErrorInterrupted, 0x8007001F},         {SoundIoErrorUnderflow, 0x8007001F},
    };
    for (const auto& [err, hr] : rows)
        EXPECT_EQ(soundio_error_hresult(err), hr) << soundio_strerror(err);
    // Running out of memory has no code in the table: the mapping throws instead of returning.
    EXPECT_THROW(soundio_error_hresult(SoundIoErrorNoMem), std::bad_alloc);
    // Ties the two steps together: the streaming error maps to 0x88890004, which the check turns
    // into the invalidated exception.
    EXPECT_THROW(soundio_check(SoundIoErrorStreaming), exception_output_invalidated);
}

TEST(WasapiFormat, TextAndDefaultMasks) {
    EXPECT_EQ(wasapi_format_text({44100, 2, 0x3, 16, false}), "44100 Hz / 16-bit / 2 channels (0x3)");
    EXPECT_EQ(wasapi_format_text({48000, 6, 0x60F, 32, true}),
              "48000 Hz / 32-bit float / 6 channels (0x60F)");
    // A mask of 0 means the speakers are unknown, and the text leaves the brackets out.
    EXPECT_EQ(wasapi_format_text({8000, 3, 0, 8, false}), "8000 Hz / 8-bit / 3 channels");
    // Each mask has as many bits set as there are channels: 0xB is three bits and 0x70F is seven.
    // 32 channels use up the whole mask, which is why 33 must throw.
    const std::pair<uint32_t, uint32_t> masks[] = {{0, 0},     {1, 0x4},   {2, 0x3},    {3, 0xB},
                                                   {4, 0x33},  {5, 0x3B},  {6, 0x3F},   {7, 0x70F},
                                                   {8, 0x63F}, {9, 0x1FF}, {10, 0x6FF}, {32, 0xFFFFFFFF}};
    for (const auto& [channels, mask] : masks)
        EXPECT_EQ(wasapi_default_channel_mask(channels), mask) << channels;
    EXPECT_THROW(wasapi_default_channel_mask(33), tamberlyne_io::exception_io_data);
}

TEST(WasapiFormat, SpeakerMasksAndSoundSystemLayoutsCorrespond) {
    for (uint32_t mask : {0x4u, 0x3u, 0x3Fu, 0x63Fu, 0x70Fu}) {
        SCOPED_TRACE(mask);
        const auto ids = speaker_mask_to_soundio_channels(mask);
        EXPECT_EQ(ids.size(), static_cast<std::size_t>(std::popcount(mask)));
        EXPECT_EQ(soundio_channels_to_speaker_mask(ids), mask);
    }
    // Channels come in ascending bit order, the order of samples in a frame, so the second entry
    // for 0x600 is the higher of its two bits.
    EXPECT_EQ(speaker_mask_to_soundio_channels(0x3)[0], SoundIoChannelIdFrontLeft);
    EXPECT_EQ(speaker_mask_to_soundio_channels(0x600)[1], SoundIoChannelIdSideRight);
    // Reversed stereo has no mask: channels then go by position.
    EXPECT_EQ(soundio_channels_to_speaker_mask({SoundIoChannelIdFrontRight, SoundIoChannelIdFrontLeft}), 0u);
    // An auxiliary channel has no speaker bit, so the whole layout is reported as having no mask.
    EXPECT_EQ(soundio_channels_to_speaker_mask({SoundIoChannelIdAux0}), 0u);
}

// ---- The output type ----

TEST(OutputEntryShared, IdentityFlagsAndInterfaces) {
    playback_test::scope env;
    service_ptr_t<output_entry_wasapi_shared> entry = new service_impl_t<output_entry_wasapi_shared>();
    EXPECT_EQ(entry->get_guid(),
              (GUID{0xD41D2423, 0xFBB0, 0x4635, {0xB2, 0x33, 0x70, 0x54, 0xF7, 0x98, 0x14, 0xAB}}));
    EXPECT_EQ(entry->get_config_flags(), 80u);
    service_ptr out;
    EXPECT_TRUE(entry->service_query(out, output_entry::class_guid));
    EXPECT_TRUE(entry->service_query(out, output_entry_v2::class_guid));
    // The version 3 query has to fail, so that callers fall back to the interfaces the entry does
    // support.
    EXPECT_FALSE(entry->service_query(out, output_entry_v3::class_guid));
    // The program registers the type once.
    serve(output_entry::class_guid);
    int found = 0;
    service_enum_t<output_entry> entries;
    output_entry::ptr each;
    while (entries.next(each))
        if (each->get_guid() == output_entry_wasapi_shared_guid) ++found;
    EXPECT_EQ(found, 1);
}

TEST_F(OutputShared, TheEntryRaisesAShortBufferToATenthOfASecond) {
    service_ptr_t<output_entry_wasapi_shared> entry = new service_impl_t<output_entry_wasapi_shared>(layer);
    output::ptr out;
    entry->instantiate(out, device, 0.05, false, 16);
    out->process_samples(make_chunk(960, 48000, 2, 0x3));
    service_ptr_t<output_v4> v4;
    ASSERT_TRUE(out->service_query_t(v4));
    v4->update_v2();
    // The stream is opened by the update, not by instantiate. The 0.05 s asked for would have
    // given 2400 frames; 4800 is 0.1 s at 48000 Hz.
    EXPECT_EQ(world.opens, 1);
    EXPECT_EQ(world.buffer_frames, 4800u);
}

// ---- The output against the fake device ----

TEST_F(OutputShared, BeforeAnyAudioItTakesEverythingAndHasNoLatency) {
    auto out = make();
    // All bits set stands for no limit: until audio arrives there is no format and no buffer to
    // measure room against.
    EXPECT_EQ(out->update_v2(), ~uint64_t{0});
    EXPECT_EQ(out->get_latency(), 0.0);
    EXPECT_FALSE(out->is_progressing());
    EXPECT_EQ(out->get_trigger_event(), nullptr);
}

TEST_F(OutputShared, StartsAtAQuarterOfTheBufferOrWhenForced) {
    auto out = make(0.2);
    // Each update moves the queue into the device's buffer; the start counts
    // what is queued when the update begins.
    out->process_samples(make_chunk(2399, 48000, 2, 0x3));
    out->update_v2();
    EXPECT_FALSE(world.running) << "started below a quarter of the buffer";
    EXPECT_EQ(world.padding, 24u + 2399u);                 // pre-roll and the audio
    out->process_samples(make_chunk(2400, 48000, 2, 0x3)); // 0.05 s
    out->update_v2();
    EXPECT_TRUE(world.running);
    EXPECT_TRUE(out->is_progressing());
    EXPECT_NE(out->get_trigger_event(), nullptr);

    // After a flush the threshold counts again; force_play starts at once.
    out->flush();
    EXPECT_FALSE(world.running);
    // Well below 2400 by itself; if the flush had kept the earlier count of nearly 4800 frames,
    // the device would start here.
    out->process_samples(make_chunk(100, 48000, 2, 0x3));
    out->update_v2();
    EXPECT_FALSE(world.running);
    out->force_play();
    out->update_v2();
    EXPECT_TRUE(world.running);
}

TEST_F(OutputShared, AudioHandedOverInSmallPiecesStartsBeforeTheDeviceIsFull) {
    // The output layer hands over audio only while the device has room: the
    // pieces already in the device count towards the start, or the device
    // fills up below the threshold and nothing ever plays.
    auto out = make(0.2);
    uint64_t room = out->update_v2();
    // The third piece brings the total to 3000 frames, past the threshold of 2400, hence the bound
    // of 3024 with the pre-roll. The limit of 20 rounds and the check on room end the loop if the
    // start never comes.
    for (int i = 0; i < 20 && room > 0 && !world.running; ++i) {
        out->process_samples(make_chunk(1000, 48000, 2, 0x3));
        room = out->update_v2();
    }
    EXPECT_TRUE(world.running);
    EXPECT_GT(room, 0u);
    EXPECT_LE(world.padding, 24u + 3000u);
}

TEST_F(OutputShared, LatencyCountsQueuedAndUnplayedAudio) {
    auto out = make(0.1);
    // Two chunks make 9600 frames for a buffer of 4800. The device takes the pre-roll and 4776
    // frames, and 4824 stay queued; the pre-roll is not counted, so the latency is exactly 0.2 s.
    out->process_samples(make_chunk(4800, 48000, 2, 0x3));
    out->process_samples(make_chunk(4800, 48000, 2, 0x3));
    out->update_v2();
    // 0.1 s in the device (less the pre-roll room), the rest queued.
    EXPECT_NEAR(out->get_latency(), 0.2, 1e-9);
    world.play(24 + 2400); // pre-roll, then 0.05 s
    EXPECT_NEAR(out->get_latency(), 0.15, 1e-9);
    // Each round empties the device and lets the update refill it: 2376 frames are played, then
    // 4800, then the last 24. The fourth round is to spare.
    for (int i = 0; i < 4; ++i) {
        world.play(100000);
        out->update_v2();
    }
    EXPECT_NEAR(out->get_latency(), 0.0, 1e-9);
}

TEST_F(OutputShared, ANewFormatWaitsUntilTheOldAudioWasHeard) {
    auto out = make(0.1);
    out->process_samples(make_chunk(2400, 48000, 2, 0x3));
    out->process_samples(make_chunk(2400, 44100, 2, 0x3));
    out->update_v2();
    EXPECT_EQ(world.opens, 1);
    EXPECT_EQ(world.opened.sample_rate, 48000u);
    out->update_v2();
    EXPECT_EQ(world.opens, 1) << "reopened before the device drained";
    // Leaves a single old frame unplayed, which must be enough to hold the new format back;
    // playing that frame lets the next update reopen.
    world.play(24 + 2399);
    out->update_v2();
    EXPECT_EQ(world.opens, 1);
    world.play(1);
    out->update_v2();
    EXPECT_EQ(world.opens, 2);
    EXPECT_EQ(world.opened.sample_rate, 44100u);
}

TEST_F(OutputShared, WhileANewFormatWaitsItHasNoRoom) {
    // The engine hands over audio while the output has room. Audio that
    // waits for the old stream to be heard must leave none: otherwise the
    // engine decodes on without bound, and the next track is heard only
    // after all of it.
    auto out = make(0.1);
    out->process_samples(make_chunk(2400, 48000, 1, 0x4));
    out->process_samples(make_chunk(960, 48000, 2, 0x3));
    EXPECT_EQ(out->update_v2(), 0u);
    EXPECT_EQ(world.opened.channels, 1u);
    // 400 mono frames remain, so the device could take 4400 more, yet the output must still report
    // no room.
    world.play(24 + 2000);
    EXPECT_EQ(out->update_v2(), 0u) << "room while the stereo waits";
    // All the mono was heard: the stream reopens in stereo, takes what
    // waited, and has room again.
    world.play(400);
    // The new stream starts with an empty buffer and a pre-roll of its own, so 24 and 960 frames
    // are taken from 4800, leaving 3816.
    EXPECT_EQ(out->update_v2(), 4800u - 24u - 960u);
    EXPECT_EQ(world.opens, 2);
    EXPECT_EQ(world.opened.channels, 2u);
}

TEST_F(OutputShared, ForcePlayFillsTheFreeSpaceWithSilence) {
    // Unsigned 8-bit samples have their midpoint at 128, so zero bytes there would be a full
    // negative level instead of silence.
    struct row {
        uint32_t bits;
        bool is_float;
        uint8_t silence;
    };
    for (const row r : {row{8, false, 128}, row{16, false, 0}, row{32, true, 0}}) {
        SCOPED_TRACE(r.bits);
        world.mix = {48000, 2, 0x3, r.bits, r.is_float};
        auto out = make(0.1);
        out->process_samples(make_chunk(10, 48000, 2, 0x3));
        out->force_play();
        // No room is left because the silence took all of it: 4800 less 24 and 10 is 4766 frames.
        EXPECT_EQ(out->update_v2(), 0u);
        EXPECT_TRUE(world.running);
        EXPECT_EQ(world.padding, world.buffer_frames);
        const std::size_t frame_bytes = 2 * r.bits / 8;
        ASSERT_EQ(world.written.size(), world.buffer_frames * frame_bytes);
        // Pre-roll, ten frames of audio, then silence to the end.
        const std::size_t audio_end = (24 + 10) * frame_bytes;
        // The last byte of the tenth frame must differ from silence, or a fill that began too
        // early would go unnoticed.
        EXPECT_NE(world.written[audio_end - 1], r.silence);
        for (std::size_t i = audio_end; i < world.written.size(); ++i)
            ASSERT_EQ(world.written[i], r.silence) << i;
        for (std::size_t i = 0; i < 24 * frame_bytes; ++i)
            ASSERT_EQ(world.written[i], r.silence) << i;
    }
}

TEST_F(OutputShared, MonoOnADeviceThatRefusesMonoPlaysTheCentreOnBothSides) {
    world.accepts = [](const wasapi_format& f) { return f.channels != 1; };
    auto out = make(0.1);
    out->process_samples(make_chunk(100, 48000, 1, 0x4, [](std::size_t f, uint32_t) { return f / 200.0; }));
    out->force_play();
    out->update_v2();
    EXPECT_EQ(world.opened.channels, 2u);
    EXPECT_EQ(world.opened.channel_mask, 0x3u);
    for (std::size_t f = 0; f < 100; ++f) {
        // An index in samples, not bytes: frame 50 is at 148 and 149, and both must hold 0.25. The
        // mono level reaches each side undivided.
        const std::size_t at = (24 + f) * 2;
        ASSERT_FLOAT_EQ(float_at(world.written, at), static_cast<float>(f / 200.0));
        ASSERT_FLOAT_EQ(float_at(world.written, at + 1), static_cast<float>(f / 200.0));
    }
}

// Channel c of the source carries (c + 1) / 10; what each device speaker
// gets when the device takes only its own layout. Nothing but the LFE is
// dropped: what has no speaker of its own is folded at -3 dB into the fronts
// of its side, and a speaker's gains are scaled to add up to 1.
TEST_F(OutputShared, ALayoutTheDeviceRefusesIsRemappedWithEveryChannelKept) {
    constexpr double h = 0.70710678;
    // Dividing by the sum of the gains keeps the fold within full scale. Left in the first row is
    // (0.1 + 0.7071 × 0.8) / 2.4142, about 0.2757; the LFE's 0.4 has no part in it.
    constexpr double five_one = 1 + 2 * h; // a front, the centre and a surround
    const struct {
        const char* what;
        uint32_t channels, mask;
        wasapi_format device;
        std::vector<double> expected;
    } rows[] = {
        {"5.1 side on stereo",
         6,
         0x60F,
         {48000, 2, 0x3, 32, true},
         {(0.1 + h * (0.3 + 0.5)) / five_one, (0.2 + h * (0.3 + 0.6)) / five_one}},
        {"5.1 back on stereo",
         6,
         0x3F,
         {48000, 2, 0x3, 32, true},
         {(0.1 + h * (0.3 + 0.5)) / five_one, (0.2 + h * (0.3 + 0.6)) / five_one}},
        {"5.1 side on back 5.1", 6, 0x60F, {48000, 6, 0x3F, 32, true}, {0.1, 0.2, 0.3, 0.4, 0.5, 0.6}},
        {"quad on 5.1", 4, 0x33, {48000, 6, 0x3F, 32, true}, {0.1, 0.2, 0, 0, 0.3, 0.4}},
        {"mono on 5.1", 1, 0x4, {48000, 6, 0x3F, 32, true}, {0.1, 0.1, 0, 0, 0, 0}},
        {"stereo on mono", 2, 0x3, {48000, 1, 0x4, 32, true}, {(0.1 + 0.2) / 2}},
        {"3.0 on quad",
         3,
         0x7,
         {48000, 4, 0x33, 32, true},
         {(0.1 + h * 0.3) / (1 + h), (0.2 + h * 0.3) / (1 + h), 0, 0}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        world.mix = row.device;
        const uint32_t device_mask = row.device.channel_mask;
        // Accepting just the device's own mask refuses the stream's layout and forces the
        // remapping. Where a speaker of the same kind exists, as when side surrounds move to back
        // ones, levels pass through unscaled.
        world.accepts = [device_mask](const wasapi_format& f) { return f.channel_mask == device_mask; };
        auto out = make(0.1);
        out->process_samples(make_chunk(10, 48000, row.channels, row.mask,
                                        [](std::size_t, uint32_t c) { return (c + 1) / 10.0; }));
        out->force_play();
        out->update_v2();
        ASSERT_EQ(world.opened.channel_mask, device_mask);
        const std::size_t first = 24 * row.device.channels; // after the pre-roll
        for (std::size_t c = 0; c < row.expected.size(); ++c)
            EXPECT_NEAR(float_at(world.written, first + c), row.expected[c], 1e-6) << "speaker " << c;
    }
}

// Every channel at full level, all of one sign or with the signs of
// neighbouring channels alternating: no speaker goes past full scale, and a
// speaker fed by channels all at +1 plays exactly +1.
TEST_F(OutputShared, AFoldedLayoutAtFullLevelInEveryChannelStaysWithinFullScale) {
    const struct {
        const char* what;
        uint32_t channels, mask;
        wasapi_format device;
    } rows[] = {
        {"5.1 side on stereo", 6, 0x60F, {48000, 2, 0x3, 32, true}},
        {"5.1 back on stereo", 6, 0x3F, {48000, 2, 0x3, 32, true}},
        {"7.1 on stereo", 8, 0x63F, {48000, 2, 0x3, 32, true}},
        {"7.1 on 5.1", 8, 0x63F, {48000, 6, 0x3F, 32, true}},
        {"5.1 on quad", 6, 0x3F, {48000, 4, 0x33, 32, true}},
        {"stereo on mono", 2, 0x3, {48000, 1, 0x4, 32, true}},
        {"5.1 on mono", 6, 0x3F, {48000, 1, 0x4, 32, true}},
    };
    for (const auto& row : rows) {
        // Equal signs give the largest possible sum; alternating signs would show a gain with the
        // wrong sign, which the first pass could hide by cancelling.
        for (const bool alternating : {false, true}) {
            SCOPED_TRACE(std::string(row.what) + (alternating ? ", alternating signs" : ", all +1"));
            world.mix = row.device;
            const uint32_t device_mask = row.device.channel_mask;
            world.accepts = [device_mask](const wasapi_format& f) { return f.channel_mask == device_mask; };
            auto out = make(0.1);
            out->process_samples(
                make_chunk(10, 48000, row.channels, row.mask, [alternating](std::size_t, uint32_t c) {
                    return alternating && c % 2 ? -1.0 : 1.0;
                }));
            out->force_play();
            out->update_v2();
            ASSERT_EQ(world.opened.channel_mask, device_mask);
            const std::size_t first = 24 * row.device.channels; // after the pre-roll
            for (std::size_t c = 0; c < row.device.channels; ++c) {
                const float level = float_at(world.written, first + c);
                EXPECT_LE(std::fabs(level), 1.0f + 1e-6f) << "speaker " << c;
                // With all inputs at +1, a level of exactly 0 marks a speaker that no channel
                // feeds, so it is left out of the check.
                if (!alternating && level != 0) EXPECT_NEAR(level, 1.0f, 1e-6) << "speaker " << c;
            }
        }
    }
}

TEST_F(OutputShared, VolumeAboveFullScaleIsClampedAndMinusInfinityMutes) {
    // It is the gain that is limited, not the sample: +6 dB would lift 0.5 to about 0.998, still
    // within range, but 0.5 is expected. -6.0206 dB halves it to 0.25.
    const std::pair<double, float> rows[] = {
        {6.0, 0.5f}, {0.0, 0.5f}, {-6.0206, 0.25f}, {-std::numeric_limits<double>::infinity(), 0.0f}};
    for (const auto& [db, expected] : rows) {
        SCOPED_TRACE(db);
        auto out = make(0.1);
        out->volume_set(db);
        out->process_samples(make_chunk(10, 48000, 2, 0x3, [](std::size_t, uint32_t) { return 0.5; }));
        out->force_play();
        out->update_v2();
        EXPECT_NEAR(float_at(world.written, 24 * 2), expected, 1e-4);
    }
}

TEST_F(OutputShared, IntegerDevicesGetConvertedSamples) {
    world.mix = {48000, 2, 0x3, 16, false};
    auto out = make(0.1);
    out->process_samples(
        make_chunk(10, 48000, 2, 0x3, [](std::size_t, uint32_t c) { return c ? -0.5 : 0.5; }));
    out->force_play();
    out->update_v2();
    int16_t left, right;
    // A 16-bit stereo frame is 4 bytes, so the first audio frame starts at byte 96 and its right
    // sample at 98. 0.5 × 32768 gives 16384.
    std::memcpy(&left, world.written.data() + 24 * 4, 2);
    std::memcpy(&right, world.written.data() + 24 * 4 + 2, 2);
    EXPECT_EQ(left, 16384);
    EXPECT_EQ(right, -16384);
}

TEST_F(OutputShared, AFixedRateDeviceForcesItsRateAndRefusesOthers) {
    world.mix = {48000, 2, 0x3, 32, true};
    world.forced_rate = 48000;
    auto out = make(0.1);
    EXPECT_EQ(out->get_forced_sample_rate(), 48000u);
    EXPECT_EQ(out->get_forced_channel_mask(), 0u);
    // The wrong rate is accepted into the queue here; the refusal comes from update_v2, where the
    // stream would be opened.
    out->process_samples(make_chunk(4800, 44100, 2, 0x3));
    try {
        out->update_v2();
        FAIL() << "a 44100 Hz stream was opened";
    } catch (const exception_output_unsupported_stream_format& e) {
        EXPECT_STREQ(e.what(), "Got sample rate 44100 Hz, expected 48000 Hz");
    }
    world.forced_rate = 0;
    auto any = make(0.1);
    EXPECT_EQ(any->get_forced_sample_rate(), 0u);
}

TEST_F(OutputShared, NoAcceptableLayoutNamesBothFormats) {
    world.accepts = [](const wasapi_format&) { return false; };
    auto out = make(0.1);
    out->process_samples(make_chunk(4800, 48000, 2, 0x3));
    try {
        out->update_v2();
        FAIL();
    } catch (const exception_output_unsupported_stream_format& e) {
        // Both halves read the same because the chunk happens to match the mix format; the text
        // names the stream's format first and then the device's.
        EXPECT_STREQ(e.what(), "Unsupported stream format: 48000 Hz / 32-bit float / 2 channels (0x3), mix "
                               "format: 48000 Hz / 32-bit float / 2 channels (0x3)");
    }
}

TEST_F(OutputShared, PauseStopsTheDeviceAndKeepsTheQueue) {
    auto out = make(0.1);
    // Twice the buffer, so part of the audio is in the device and part still queued; the unchanged
    // latency shows that pausing lost neither.
    out->process_samples(make_chunk(9600, 48000, 2, 0x3));
    out->update_v2();
    EXPECT_TRUE(world.running);
    const double before = out->get_latency();
    out->pause(true);
    EXPECT_FALSE(world.running);
    EXPECT_FALSE(out->is_progressing());
    // An update while paused must not restart the device, even though far more than the start
    // threshold is waiting.
    out->update_v2();
    EXPECT_FALSE(world.running);
    EXPECT_NEAR(out->get_latency(), before, 1e-9);
    out->pause(false);
    out->update_v2();
    EXPECT_TRUE(world.running);
}

TEST_F(OutputShared, AChangedDefaultDeviceInvalidatesTheOutput) {
    const GUID primary{};
    auto out = make(0.1, &primary);
    out->process_samples(make_chunk(4800, 48000, 2, 0x3));
    out->update_v2();
    // Stops the test here if no watch was set, since calling an empty std::function would throw.
    ASSERT_TRUE(world.watcher);
    // A change of the list that leaves the default alone is no reason.
    world.watcher();
    EXPECT_NO_THROW(out->update_v2());
    world.default_id = "sink-b";
    // The callback itself does not throw; the change surfaces in the next update_v2, on the
    // caller's side.
    world.watcher();
    EXPECT_THROW(out->update_v2(), exception_output_invalidated);
    // The state lasts: a second update throws again instead of resuming on the old device.
    EXPECT_THROW(out->update_v2(), exception_output_invalidated);
    // Drops the last reference, which destroys the output and its watch handle, and with it the
    // watcher.
    out.release();
    EXPECT_FALSE(world.watcher) << "the watch outlived its output";
}

TEST_F(OutputShared, AFailedStreamInvalidatesTheOutput) {
    auto out = make(0.1);
    out->process_samples(make_chunk(4800, 48000, 2, 0x3));
    out->update_v2();
    // Set after a successful update, so it is a running stream that fails, and the next update has
    // to notice it by asking the stream.
    world.failed = true;
    EXPECT_THROW(out->update_v2(), exception_output_invalidated);
}

} // namespace
