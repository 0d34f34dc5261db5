#include "sdk/playback/output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

#include "platform/system/event.h"
#include "sdk/service/exceptions.h"
#include "sdk/playback/output_buffered_base.h"
#include "sdk/playback/playback_side_callback.h"
#include "sdk/testing/test_core_api.h"
#include "sdk/tests/support/sdk_test_services.h"

namespace {

// ---- The output base over a device the test scripts ----

// A device whose queue and free room the test sets; it records what the
// base asks of it.
class scripted_device : public output_buffered_base {
public:
    // Shrinks with each write and is not refilled when queued falls, so a test sets both fields to
    // imitate audio being played.
    std::size_t room = 0;   // frames it takes now
    std::size_t queued = 0; // frames written, not yet played
    std::vector<audio_chunk_format> opens;
    std::vector<std::vector<audio_sample>> writes;
    int force_plays = 0;
    int flushes = 0;
    int track_flushes = 0;
    int updates = 0;

    void pause(bool) override {}
    void volume_set(double) override {}

protected:
    void on_update() override { ++updates; }
    void write(const output_chunk_view& chunk) override {
        // Checks the main duty of the base on each write: it must split a chunk rather than exceed
        // the room last reported.
        EXPECT_LE(chunk.frames, room) << "wrote more than the device said it takes";
        writes.emplace_back(chunk.samples, chunk.samples + chunk.frames * chunk.channels);
        room -= chunk.frames;
        queued += chunk.frames;
    }
    std::size_t can_write_samples() override { return room; }
    std::size_t get_buffered_samples() override { return queued; }
    // Empties the queue but leaves room alone, so a test that needs space after a flush has to set
    // it.
    void on_flush() override {
        ++flushes;
        queued = 0;
    }
    // Only counted: the queue stays, since audio already in the device plays on across a track
    // change.
    void on_flush_changing_track() override { ++track_flushes; }
    void open(const audio_chunk_format& format) override {
        // A device cannot switch formats while old audio is queued, so the base has to wait for
        // the queue to reach zero before it opens again.
        EXPECT_EQ(queued, 0u) << "reopened while audio was still queued";
        opens.push_back(format);
    }
    void on_force_play() override { ++force_plays; }
};

// Sample values rise by one from first across the interleaved data, so a lost, repeated or
// reordered sample shows up in a comparison. With first = 5000 and two channels, the second frame
// holds 5002 and 5003.
audio_chunk_impl chunk(std::size_t frames, uint32_t rate, uint32_t channels, double first = 0) {
    audio_chunk_impl out;
    std::vector<audio_sample> samples(frames * channels);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = first + static_cast<double>(i);
    audio_chunk_set_data(out, samples.data(), frames, {rate, channels, channels == 1 ? 4u : 3u});
    return out;
}

using device_t = service_impl_t<scripted_device>;

TEST(OutputBase, TakesAnythingUntilTheFirstChunkThenOpensWithItsFormat) {
    service_ptr_t<device_t> device = new device_t();
    // Before any format is known there is no limit to report, so the maximum value stands for
    // "send anything".
    EXPECT_EQ(device->update_v2(), UINT64_MAX);
    device->room = 1000;
    device->process_samples(chunk(10, 44100, 2));
    EXPECT_TRUE(device->writes.empty()) << "a new format waits for the device to be opened";
    // This one call opens the device, writes the waiting 10 frames and returns the rest: 1000 - 10
    // = 990.
    EXPECT_EQ(device->update_v2(), 990u);
    ASSERT_EQ(device->opens.size(), 1u);
    EXPECT_EQ(device->opens[0], (audio_chunk_format{44100, 2, 3}));
    ASSERT_EQ(device->writes.size(), 1u);
    std::vector<audio_sample> expected(20);
    for (std::size_t i = 0; i < expected.size(); ++i)
        expected[i] = static_cast<double>(i);
    EXPECT_EQ(device->writes[0], expected);
    bool ready = false;
    device->update(ready);
    EXPECT_TRUE(ready);
}

TEST(OutputBase, AFormatChangeDrainsTheDeviceWithOneForcePlayThenReopens) {
    service_ptr_t<device_t> device = new device_t();
    device->room = 1000;
    device->process_samples(chunk(100, 44100, 2));
    EXPECT_EQ(device->update_v2(), 900u);
    EXPECT_EQ(device->queued, 100u);

    for (uint32_t rate : {48000u, 96000u}) {
        SCOPED_TRACE(rate);
        // Samples starting at 5000 mark the new audio, so the check on the first written value
        // proves that it was this chunk that went out after the reopening.
        device->process_samples(chunk(40, rate, 2, 5000));
        const int before = device->force_plays;
        const std::size_t opened = device->opens.size();
        // The device still has room here, 900 frames in the first round, but it belongs to the old
        // format, so 0 is returned to stop the caller from sending more.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(device->update_v2(), 0u) << "must wait while the old audio plays";
        EXPECT_EQ(device->force_plays, before + 1) << "force play exactly once per change";
        EXPECT_EQ(device->opens.size(), opened);
        device->queued = 0; // played out
        device->room = 1000;
        // The drained device is opened and the 40 waiting frames are written in the same call,
        // leaving 1000 - 40 = 960.
        EXPECT_EQ(device->update_v2(), 960u);
        ASSERT_EQ(device->opens.size(), opened + 1);
        EXPECT_EQ(device->opens.back().sample_rate, rate);
        EXPECT_EQ(device->writes.back().front(), 5000);
        EXPECT_EQ(device->writes.back().size(), 80u);
        // Gives the second round a queue to drain, so the single force play is shown to be rearmed
        // for each format change.
        device->queued = 300; // more audio in the device before the next change
    }
}

TEST(OutputBase, RefusesInvalidStreamFormats) {
    struct case_t {
        uint32_t rate;
        uint32_t channels;
        bool valid;
    };
    // The rows sit on both sides of each limit: 999 Hz is refused and 1000 taken, 20000000 taken
    // and 20000001 refused, 256 channels taken and 257 refused. Zero channels is refused as well.
    const case_t cases[] = {
        {44100, 0, false},    {999, 2, false},    {1000, 2, true},     {20000000, 2, true},
        {20000001, 2, false}, {44100, 256, true}, {44100, 257, false},
    };
    for (const case_t& c : cases) {
        service_ptr_t<device_t> device = new device_t();
        audio_chunk_impl a;
        a.set_data_size(c.channels * 4);
        a.set_sample_rate(c.rate);
        a.set_channels(c.channels, 0);
        a.set_sample_count(4);
        if (c.valid) {
            EXPECT_NO_THROW(device->process_samples(a)) << c.rate << " Hz " << c.channels << " ch";
            device->queued = 0;
            device->room = 10;
            device->update_v2();
            ASSERT_EQ(device->opens.size(), 1u);
            EXPECT_EQ(device->opens[0].sample_rate, c.rate);
        } else {
            try {
                device->process_samples(a);
                ADD_FAILURE() << c.rate << " Hz " << c.channels << " ch accepted";
            } catch (const tamberlyne_io::exception_io_data& e) {
                EXPECT_STREQ(e.what(), "Invalid audio stream format");
            }
            // A refusal leaves the state as it was: with no format accepted, the output still
            // answers as if nothing had been sent. The second entry point applies the same check.
            EXPECT_EQ(device->update_v2(), UINT64_MAX) << "the refused format must not become current";
            EXPECT_THROW(device->process_samples_v2(a), tamberlyne_io::exception_io_data);
        }
    }
}

TEST(OutputBase, LatencyCountsHeldBackFramesAndTheDevicesQueue) {
    service_ptr_t<device_t> device = new device_t();
    EXPECT_EQ(device->get_latency(), 0);
    device->room = 4410;
    device->process_samples(chunk(4410, 44100, 1));
    device->update_v2();
    EXPECT_DOUBLE_EQ(device->get_latency(), 0.1); // all in the device
    device->room = 0;
    device->process_samples(chunk(22050, 44100, 1));
    // Held-back and queued frames add up: (22050 + 4410) / 44100 = 0.6 seconds.
    EXPECT_DOUBLE_EQ(device->get_latency(), 0.6);
    // A new format: its held-back frames count at the new rate, the queue at
    // the rate the device is open with.
    device->update_v2(); // nothing fits
    // Drops the 22050 held-back frames but keeps the 4410 in the device, which is why they still
    // count below.
    device->flush_changing_track();
    EXPECT_EQ(device->track_flushes, 1);
    device->process_samples(chunk(4800, 48000, 1));
    // Each part uses its own rate: 4800 / 48000 = 0.1 held back plus 4410 / 44100 = 0.1 queued.
    // One common rate would give a wrong sum.
    EXPECT_DOUBLE_EQ(device->get_latency(), 0.2);
}

TEST(OutputBase, EndOfStreamForcesPlayOnceWhatIsHeldBackIsWritten) {
    service_ptr_t<device_t> device = new device_t();
    device->room = 100;
    device->process_samples(chunk(10, 44100, 2));
    device->update_v2();
    device->room = 0;
    device->update_v2();
    device->process_samples(chunk(300, 44100, 2));
    // The end of the stream is only remembered here. Forcing play now would come before the 300
    // waiting frames have reached the device.
    device->force_play();
    EXPECT_EQ(device->force_plays, 0) << "held-back audio is still to be written";
    device->room = 200;
    // Writes 200 of the 300 frames; the other 100 keep the request waiting until the next update
    // with room.
    device->update_v2();
    EXPECT_EQ(device->force_plays, 0);
    device->room = 200;
    device->update_v2();
    EXPECT_EQ(device->force_plays, 1);
    device->update_v2();
    // The request has been carried out, so neither a further update nor a repeated call reaches
    // the device again until new audio arrives.
    device->force_play();
    EXPECT_EQ(device->force_plays, 1);

    // A flush forgets both the held-back audio and the end of the stream.
    device->room = 0;
    device->update_v2();
    device->process_samples(chunk(300, 44100, 2));
    device->force_play();
    device->flush();
    EXPECT_EQ(device->flushes, 1);
    // Zero needs both halves of the flush: the base drops its 300 held-back frames and the device
    // clears its queue.
    EXPECT_DOUBLE_EQ(device->get_latency(), 0);
    device->room = 500;
    device->update_v2();
    EXPECT_EQ(device->force_plays, 1);
    device->force_play(); // nothing held back: at once
    EXPECT_EQ(device->force_plays, 2);
}

TEST(OutputBase, WriteWhatFitsTakesOnlyTheRoomAndHoldsNothingBack) {
    service_ptr_t<device_t> device = new device_t();
    // The call returns 0 frames taken, but it does make the new format known, so the following
    // update can open the device.
    EXPECT_EQ(device->process_samples_v2(chunk(100, 44100, 2)), 0u) << "a new format is taken first";
    device->room = 60;
    device->update_v2();
    EXPECT_EQ(device->process_samples_v2(chunk(100, 44100, 2)), 60u);
    EXPECT_EQ(device->process_samples_v2(chunk(100, 44100, 2)), 0u);
    // Only the 60 accepted frames count. The 40 that did not fit stay with the caller, who has to
    // offer them again.
    EXPECT_DOUBLE_EQ(device->get_latency(), 60.0 / 44100);
}

// ---- Function callbacks ----

TEST(PlaybackSideCallback, RunsTheFunctionOncePerCallAndOwnsIt) {
    auto counter = std::make_shared<int>(0);
    playback_side_callback::ptr callback = playback_side_callback::make([counter] { ++*counter; });
    service_ptr found;
    ASSERT_TRUE(callback->service_query(
        found, GUID{0x73EBABC8, 0xFE66, 0x4DAE, {0x95, 0x90, 0x3D, 0xA3, 0x9F, 0x17, 0x19, 0x15}}));
    // Has to go before the last check, because this extra reference would keep the callback and
    // its function alive.
    found.release();
    callback->call();
    callback->call();
    EXPECT_EQ(*counter, 2);
    // One owner is this test and the other is the copy inside the callback; a higher count would
    // mean that a spare copy of the function was left behind.
    EXPECT_EQ(counter.use_count(), 2);
    callback.release();
    EXPECT_EQ(counter.use_count(), 1) << "the function goes with the last reference";

    // An empty function ends in the standard exception of an empty std::function rather than in a
    // call that does nothing.
    EXPECT_THROW(playback_side_callback::make(nullptr)->call(), std::bad_function_call);
}

// ---- Output manager and output entries ----

// Keeps registrations the way the manager does, and notifies from a copy of
// its list so that callbacks may unregister meanwhile.
class fake_manager : public output_manager_v2 {
public:
    void instantiate(output::ptr&, double) override {}
    void getCoreConfig(void*, std::size_t) override {}
    void setCoreConfig(const void*, std::size_t, bool) override {}
    void setCoreConfigDevice(const GUID&, const GUID&) override {}
    void listDevices(output_device_list_callback&) override {}
    const void* addCallback(const playback_side_callback::ptr& callback) override {
        EXPECT_TRUE(core_api::is_main_thread());
        // Inserting at the front makes the newest callback run first, an order the test of release
        // during a notification depends on.
        callbacks.insert(callbacks.begin(), callback);
        return callback.get_ptr();
    }
    void removeCallback(const playback_side_callback::ptr& callback) override {
        EXPECT_TRUE(core_api::is_main_thread());
        std::erase(callbacks, callback);
    }
    void changed() {
        const auto copy = callbacks;
        for (const auto& callback : copy)
            callback->call();
    }
    std::vector<playback_side_callback::ptr> callbacks;
};

class OutputManagerCallbacks : public ::testing::Test {
protected:
    void SetUp() override {
        core.add(service_ptr_t<output_manager>(&manager));
        core.add(service_ptr_t<main_thread_queue>(&queue));
    }
    // The registry receives pointers to these members, so both services are declared before core
    // and outlive it on destruction.
    service_impl_single_t<fake_manager> manager;
    service_impl_single_t<sdk_test::held_queue> queue;
    tam_testing::scoped_test_core_api core;
};

TEST_F(OutputManagerCallbacks, TheFunctionRunsOnEveryChangeWhileTheObjectLivesAndNeverAfter) {
    int calls = 0;
    // The returned object is a registration, not the callback the manager stores. The manager's
    // own reference therefore does not keep it alive, and dropping the last outside reference
    // unregisters the function.
    service_ptr registration = output_manager_v2::addCallback([&] { ++calls; });
    manager.changed();
    manager.changed();
    EXPECT_EQ(calls, 2);
    service_ptr second = registration;
    registration.release();
    manager.changed();
    EXPECT_EQ(calls, 3) << "another reference still holds it";
    second.release();
    EXPECT_TRUE(manager.callbacks.empty());
    manager.changed();
    EXPECT_EQ(calls, 3);
}

TEST_F(OutputManagerCallbacks, ReleasedDuringANotificationItIsNotCalledFromTheManagersCopy) {
    int first_calls = 0;
    int second_calls = 0;
    // Registered first and so called last, which gives the other function the chance to release it
    // before its turn comes.
    service_ptr second = output_manager_v2::addCallback([&] { ++second_calls; });
    service_ptr first = output_manager_v2::addCallback([&] {
        ++first_calls;
        second.release();
    });
    // The newest is called first; it drops the other, which the manager's
    // copy of its list still holds.
    manager.changed();
    EXPECT_EQ(first_calls, 1);
    // Removal from the manager's list is not enough here, as the copy being walked still calls the
    // callback. The release must also disable the function behind it.
    EXPECT_EQ(second_calls, 0);
    EXPECT_EQ(manager.callbacks.size(), 1u);
}

TEST_F(OutputManagerCallbacks, AReleaseOnAnotherThreadUnregistersOnTheMainThread) {
    core.pin_main_thread();
    int calls = 0;
    service_ptr registration = output_manager_v2::addCallback([&] { ++calls; });
    // Joining first makes sure the release is over before the list is examined. The removal is
    // then waiting in the queue, because removeCallback() must run on the main thread.
    std::thread([&] { registration.release(); }).join();
    EXPECT_EQ(manager.callbacks.size(), 1u) << "not removed off the main thread";
    queue.run_all();
    EXPECT_TRUE(manager.callbacks.empty());
    manager.changed();
    EXPECT_EQ(calls, 0);
}

TEST_F(OutputManagerCallbacks, RegisterFunctionCallbackHandsTheWrappedFunctionToTheService) {
    int calls = 0;
    output_manager_v2::ptr v2 = output_manager_v2::get();
    playback_side_callback::ptr callback = register_function_callback(v2, [&] { ++calls; });
    ASSERT_EQ(manager.callbacks.size(), 1u);
    // What comes back is the very callback the manager stored, unlike the separate registration
    // object that addCallback() returns.
    EXPECT_EQ(manager.callbacks[0], callback);
    manager.changed();
    EXPECT_EQ(calls, 1);
}

TEST(OutputManagerLookup, AManagerWithoutTheInterfaceIsAnExtensionError) {
    class old_manager : public output_manager {};
    service_impl_single_t<old_manager> manager;
    tam_testing::scoped_test_core_api core;
    // The two failures are told apart: an empty registry means the service is not found, while a
    // manager that lacks the newer interface means the extension is not found.
    EXPECT_THROW(output_manager_v2::get(), exception_service_not_found);
    core.add(service_ptr_t<output_manager>(&manager));
    EXPECT_THROW(output_manager_v2::get(), exception_service_extension_not_found);
    EXPECT_THROW(output_manager_v2::addCallback([] {}), exception_service_extension_not_found);
}

class fake_entry : public output_entry_v4 {
public:
    fake_entry(GUID guid, uint32_t flags, uint32_t bits = 0) : m_guid(guid), m_flags(flags), m_bits(bits) {}
    void instantiate(output::ptr&, const GUID&, double, bool, uint32_t) override {}
    void enum_devices(output_device_enum_callback&) override {}
    GUID get_guid() override { return m_guid; }
    const char* get_name() override { return "fake"; }
    void advanced_settings_popup(const core_window_handle&) override {}
    uint32_t get_config_flags() override { return m_flags; }
    bool get_volume_control(service_ptr&, const GUID&) override { return false; }
    bool hasVisualisation() override { return true; }
    void add_devices_listener(const playback_side_callback::ptr&) override {}
    void remove_devices_listener(const playback_side_callback::ptr&) override {}
    void set_pinned_device(const GUID&) override {}
    uint32_t query_device_property(const GUID& device, const GUID& property, std::size_t a, std::size_t b,
                                   std::size_t c) override {
        asked_device = device;
        asked_property = property;
        extra_args = a + b + c;
        return m_bits;
    }
    GUID asked_device = zcl::guid_null;
    GUID asked_property = zcl::guid_null;
    // Starts at a value other than zero, so a later 0 proves that the query took place and that
    // its extra arguments summed to zero.
    std::size_t extra_args = 99;

private:
    GUID m_guid;
    uint32_t m_flags;
    uint32_t m_bits;
};

// An entry of the first generation only.
class plain_entry : public output_entry {
public:
    explicit plain_entry(GUID guid) : m_guid(guid) {}
    void instantiate(output::ptr&, const GUID&, double, bool, uint32_t) override {}
    void enum_devices(output_device_enum_callback&) override {}
    GUID get_guid() override { return m_guid; }
    const char* get_name() override { return "plain"; }
    void advanced_settings_popup(const core_window_handle&) override {}
    uint32_t get_config_flags() override { return 0; }

private:
    GUID m_guid;
};

constexpr GUID guid_a = {0x11111111, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
constexpr GUID guid_b = {0x22222222, 0, 0, {0, 0, 0, 0, 0, 0, 0, 2}};

TEST(OutputEntryFlags, NeitherFadingBitMeansOneDerivedFromTheGuid) {
    struct case_t {
        GUID guid;
        uint32_t reported;
        uint32_t expected;
    };
    // A bit is added only when neither 0x20 nor 0x40 is reported, and the GUID selects which: 0x08
    // becomes 0x28 for the special GUID, and 0x81 becomes 0xC1 for another. The remaining bits
    // pass through, and a report of both, 0x60, is kept.
    const case_t cases[] = {
        {output_entry_guid_no_fading_default, 0x00, 0x20},
        {output_entry_guid_no_fading_default, 0x08, 0x28},
        {output_entry_guid_no_fading_default, 0x40, 0x40}, // reported itself: kept
        {guid_a, 0x00, 0x40},
        {guid_a, 0x81, 0xC1},
        {guid_a, 0x20, 0x20},
        {guid_a, 0x60, 0x60},
    };
    for (const case_t& c : cases) {
        service_impl_single_t<fake_entry> entry(c.guid, c.reported);
        EXPECT_EQ(output_entry_config_flags(entry), c.expected) << std::hex << c.reported;
    }
}

TEST(OutputEntryBitDepth, AsksTheDeviceAndFallsBackTo16) {
    service_impl_single_t<fake_entry> answering(guid_a, 0, 24);
    EXPECT_EQ(output_entry_default_bit_depth(answering, guid_b), 24u);
    EXPECT_EQ(answering.asked_device, guid_b);
    EXPECT_EQ(answering.asked_property, output_device_property_bit_depth);
    EXPECT_EQ(answering.extra_args, 0u);
    // An answer of 0 counts as no answer, so it leads to the same 16 as an entry that cannot be
    // asked.
    service_impl_single_t<fake_entry> silent(guid_a, 0, 0);
    EXPECT_EQ(output_entry_default_bit_depth(silent, guid_b), 16u);
    service_impl_single_t<plain_entry> plain(guid_a);
    EXPECT_EQ(output_entry_default_bit_depth(plain, guid_b), 16u);
}

TEST(OutputEntryFind, FirstMatchInRegistryOrder) {
    service_impl_single_t<plain_entry> first(guid_a);
    service_impl_single_t<fake_entry> second(guid_b, 0);
    service_impl_single_t<fake_entry> third(guid_b, 0x40);
    tam_testing::scoped_test_core_api core;
    core.add(service_ptr_t<output_entry>(&first));
    core.add(service_ptr_t<output_entry>(static_cast<output_entry*>(&second)));
    core.add(service_ptr_t<output_entry>(static_cast<output_entry*>(&third)));
    output_entry::ptr found;
    ASSERT_TRUE(output_entry_find(guid_b, found));
    EXPECT_EQ(found.get_ptr(), static_cast<output_entry*>(&second));
    // A failed search also clears the pointer, which still held the second entry from the search
    // before.
    EXPECT_FALSE(output_entry_find(zcl::guid_null, found));
    EXPECT_TRUE(found.is_empty());
}

// ---- Probes of an output's extensions ----

// An output of the generation Base: the operations Base lacks are plain
// members here, out of the callers' reach, as on an older output.
template <typename Base> class stub_output : public Base {
public:
    double latency = 0.25;
    // False by default, the opposite of the fallback, so a test can tell whether the output itself
    // was asked.
    bool progressing = false;
    unsigned forced_rate = 0;
    uint32_t forced_mask = 0;
    service_ptr hinted;
    platform::event trigger;

    double get_latency() override { return latency; }
    void process_samples(const audio_chunk&) override {}
    void update(bool& ready) override { ready = true; }
    void pause(bool) override {}
    void flush() override {}
    void force_play() override {}
    void volume_set(double) override {}
    // From here on there is no override keyword, because with the oldest Base there is nothing to
    // override and the template would not compile. With a newer Base, a method that matches a
    // virtual one overrides it anyway.
    bool want_track_marks() { return false; }
    void on_track_mark() {}
    void enable_fading(bool) {}
    void flush_changing_track() {}
    unsigned get_forced_sample_rate() { return forced_rate; }
    void get_injected_dsps(dsp_chain_config&) {}
    platform::event* get_trigger_event() { return &trigger; }
    bool is_progressing() { return progressing; }
    uint64_t update_v2() { return 0; }
    uint32_t get_forced_channel_mask() { return forced_mask; }
    std::size_t process_samples_v2(const audio_chunk&) { return 0; }
    void hint_source(const service_ptr& source) { hinted = source; }
    void get_latency_pair(double& total, double& part) {
        total = latency;
        part = 0.125;
    }
};

using plain_output = stub_output<output>;
using v4_output = stub_output<output_v4>;
using full_output = stub_output<output_v8>;

TEST(OutputProbes, AnOutputWithoutExtensionsGetsTheFallbacks) {
    service_impl_single_t<plain_output> out;
    EXPECT_EQ(output_get_trigger_event(out), nullptr);
    EXPECT_TRUE(output_is_progressing(out));
    EXPECT_EQ(output_get_forced_sample_rate(out), 0u);
    EXPECT_EQ(output_get_forced_channel_mask(out), 0u);
    EXPECT_EQ(output_get_device_format(out), (audio_chunk_format{0, 0, 0}));
    output_hint_source(out, service_ptr(&out));
    // The negative start values show that both results are written, as neither expected value is
    // negative.
    double latency = -1, part = -1;
    output_get_latency_pair(out, latency, part);
    EXPECT_EQ(latency, 0.25);
    // An output that cannot say is taken to be progressing, so its whole latency counts as the
    // progressing part.
    EXPECT_EQ(part, 0.25);
}

TEST(OutputProbes, AnOutputWithExtensionsAnswersItself) {
    service_impl_single_t<full_output> out;
    out.latency = 0.5;
    out.forced_rate = 48000;
    out.forced_mask = 0x3F;
    EXPECT_EQ(output_get_trigger_event(out), &out.trigger);
    EXPECT_FALSE(output_is_progressing(out));
    // The channel count comes from the mask: 0x3F has six bits set, hence 6 channels.
    EXPECT_EQ(output_get_device_format(out), (audio_chunk_format{48000, 6, 0x3F}));
    output_hint_source(out, service_ptr(&out));
    EXPECT_EQ(out.hinted.get_ptr(), static_cast<service_base*>(&out));
    // The output now holds a reference to itself, which is dropped here before the object goes out
    // of scope.
    out.hinted.release();
    double latency = -1, part = -1;
    output_get_latency_pair(out, latency, part);
    EXPECT_EQ(latency, 0.5);
    EXPECT_EQ(part, 0.125);
}

TEST(OutputProbes, WithoutTheLatencyPairANonProgressingOutputHasNoProgressingPart) {
    // Only up to the fourth generation: no pair, but a progressing flag.
    service_impl_single_t<v4_output> out;
    out.latency = 0.75;
    double latency = -1, part = -1;
    output_get_latency_pair(out, latency, part);
    EXPECT_EQ(latency, 0.75);
    // With no pair to ask for, the progressing flag decides: false gives 0, where the plain output
    // above reports its full latency.
    EXPECT_EQ(part, 0);
}

} // namespace
