// The playback engine with the WAV input, set to play on the shared-mode
// output's primary device, and a record of what it reported.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/zcl/format.h"
#include "input_manager_fixture.h"
#include "player/filesystems/file_lock_manager.h"
#include "player/metadb/metadb_handle_impl.h"
#include "player/playback/engine/playback_process.h"
#include "player/playback/engine/playback_process_callback.h"
#include "player/playback/engine/read_ahead_hook_impl.h"
#include "player/playback/output/output_manager_impl.h"
#include "player/playback/output/devices/output_wasapi_shared.h"
#include "plugins/input-std/pcm_file_input.h"

namespace playback_test {

// What the engine reported, waited on under its lock.
class engine_calls final : public tlyn::playback_process_callback {
public:
    // A fatal error also satisfies wait_finished(), so a test whose engine dies wakes up and can
    // look at fatal instead of hanging until the time-out.
    void on_exiting_unrecoverable_error(const std::exception& error) override {
        note([&] { fatal.push_back(error.what()); });
    }
    void on_exiting_aborted() override {}
    // Records the text and answers true. A plain error does not end wait_finished(), which looks
    // at finished and fatal.
    bool on_error(int, const metadb_handle_ptr&, double, const std::exception& error) override {
        note([&] { errors.push_back(error.what()); });
        return true;
    }
    void on_request_tracks() override {}
    // Both vectors grow under one lock, so changes[i] and frames_at_changes[i] describe the same
    // change. If 44100 frames had been handed over when the second change came,
    // frames_at_changes[1] is 44100.
    void on_track_changed(int32_t id) override {
        note([&] {
            changes.push_back(id);
            frames_at_changes.push_back(frames);
        });
    }
    void on_finished() override {
        note([&] { ++finished; });
    }
    void on_dynamic_info() override {}
    // Counts frames, not single samples: a stereo chunk holding 2000 values adds 1000.
    void on_output_data(const audio_chunk& chunk, double) override {
        note([&] { frames += chunk.get_sample_count(); });
    }
    void on_output_flush() override {}
    void on_output_paused(bool) override {}
    void on_output_timing(double position, double) override {
        note([&] { heard = position; });
    }

    // Waits (without limit: ctest's time-out ends a hung test) until pred
    // holds under the lock.
    template <typename P> void wait_for(P pred) {
        // std::mutex is not recursive and pred runs while it is held, so pred reads the fields
        // directly and must not call anything that locks again.
        std::unique_lock hold(lock);
        changed.wait(hold, [&] { return pred(); });
    }
    void wait_finished() {
        wait_for([&] { return finished > 0 || !fatal.empty(); });
    }

    // Guards the record below. The engine's reports change it while a test runs, so read it inside
    // wait_for() or with this lock held.
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> fatal, errors;
    std::vector<int32_t> changes;
    // The frames handed to the output when each change was told.
    std::vector<std::size_t> frames_at_changes;
    int finished = 0;
    std::size_t frames = 0;
    double heard = 0;

private:
    template <typename F> void note(F fn) {
        {
            std::lock_guard hold(lock);
            fn();
        }
        // Notified after the lock is released, so a woken waiter can take the lock at once.
        changed.notify_all();
    }
};

// The engine with the WAV input on the shared output's primary device.
class SharedOutputEngine : public InputManagerFixture {
protected:
    SharedOutputEngine() {
        add(service_ptr_t<input_entry>(new service_impl_t<input_std::pcm_file_input>()));
        core().add<tamberlyne_io::file_lock_manager>(tamberlyne_io::file_lock_manager_get());
        core().add<tamberlyne_io::read_ahead_hook>(new service_impl_t<tlyn::read_ahead_hook_impl>());
        // The registry gets a pointer to a member of this fixture, not to a heap object, so it has
        // to let go of it before the fixture's members are destroyed.
        core().add<output_manager>(service_ptr_t<output_manager>(&outputs));
        core().add<output_entry>(service_ptr_t<output_entry>(new service_impl_t<tlyn::output_entry_wasapi_shared>()));
        env.store->setConfigString("core.output.mode",
                                   zcl::guid_to_text(tlyn::output_entry_wasapi_shared_guid).c_str());
        env.store->setConfigString("core.output.device", zcl::guid_to_text(GUID{}).c_str());
    }
    ~SharedOutputEngine() override {
        // The engine goes first, while the services and the callback it uses still exist. The
        // registry is emptied next, before outputs is destroyed as a member.
        engine.reset();
        core().reset();
    }

    // A 16-bit stereo sine of that peak, made by sox.
    std::string wav(const char* name, double seconds, int frequency, double peak) {
        const std::string path = env.folder + "/" + name;
        // EXPECT rather than ASSERT, because gtest's ASSERT macros cannot be used in a function
        // that returns a value. If sox fails, the test is marked failed and the path is still
        // returned.
        EXPECT_EQ(run_program({"sox", "-D", "-n", "-r", "44100", "-c", "2", "-b", "16", path, "synth",
                               std::to_string(seconds), "sine", std::to_string(frequency), "vol",
                               std::to_string(peak)}),
                  0);
        return path;
    }
    int32_t queue(const std::string& path) {
        tlyn::playback_track_request request;
        request.handle = metadb_handle_create(playable_location(path.c_str(), 0));
        return engine->add_track(request);
    }

    service_impl_single_t<output_manager_impl> outputs;
    // Declared before engine, which is given its address, so it is constructed earlier and
    // destroyed later than the engine.
    engine_calls calls;
    std::unique_ptr<tlyn::playback_process_impl> engine = std::make_unique<tlyn::playback_process_impl>(&calls);
};

} // namespace playback_test
