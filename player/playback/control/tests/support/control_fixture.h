// The set-up of playback control's tests: the real engine playing to the null
// output at the pace of a clock the test advances, a playlist manager over
// playlists held in memory, the main thread's queue and timers run by hand,
// and a play callback that writes down every event. Header only.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/zcl/format.h"
#include "player/filesystems/file_lock_manager.h"
#include "player/metadb/metadb_handle_impl.h"
#include "player/metadb/metadb_info_record.h"
#include "player/playback/control/play_callback_manager_impl.h"
#include "player/playback/control/playback_control_impl.h"
#include "player/playback/control/playback_entry_points.h"
#include "player/playback/control/playback_error_reports.h"
#include "player/playback/engine/read_ahead_hook_impl.h"
#include "player/playback/engine/tests/support/test_decoders.h"
#include "player/playback/engine/total_time_played.h"
#include "player/playback/output/output_manager_impl.h"
#include "player/playback/control/replaygain_settings.h"
#include "player/playback/tests/support/input_manager_fixture.h"
#include "player/playback/tests/support/output_fakes.h"
#include "player/playlists/playlist_manager_impl.h"
#include "player/playlists/playlist_store_index.h"
#include "player/shell/null_output.h"
#include "plugins/input-std/pcm_file_input.h"
#include "sdk/config/config_object.h"
#include "sdk/metadb/file_info.h"
#include "sdk/playback/play_callback.h"
#include "sdk/playback/replaygain_settings_manager.h"
#include "sdk/testing/main_thread_fakes.h"

namespace control_test {

using namespace playback_test;

// The constructor registers three one-byte config objects under these ids; the second starts as 1,
// the other two as 0.
inline const GUID guid_stop_after_current = {
    0xB572C86F, 0x4206, 0x40A0, {0x84, 0x76, 0xC7, 0xB2, 0x7E, 0x74, 0xDB, 0x2D}};
inline const GUID guid_cursor_follows_playback = {
    0x58D3E2D6, 0xDD6D, 0x48DD, {0x98, 0xEB, 0x4E, 0xAB, 0xF0, 0xAC, 0xFE, 0xB8}};
inline const GUID guid_playback_follows_cursor = {
    0x5497FAA9, 0x690C, 0x4FB4, {0x8B, 0xC0, 0x67, 0x8C, 0xEB, 0xCB, 0xBD, 0xC4}};

// Writes every event down as a short line: "starting 1 0", "new a.wav",
// "stop 1", "seek 12.5", "pause 1", "time 2", "volume -3", "info", "track
// info", "edited a.wav".
class event_log : public play_callback {
public:
    std::vector<std::string> lines;
    // Called inside on_playback_starting.
    std::function<void()> on_starting;

    // The part after the last slash. Without a slash rfind gives npos, and npos + 1 is 0, so the
    // whole path is returned.
    static std::string name_of(const metadb_handle_ptr& track) {
        const std::string path = track->get_location().get_path();
        return path.substr(path.rfind('/') + 1);
    }
    void on_playback_starting(int command, bool paused) override {
        lines.push_back("starting " + std::to_string(command) + (paused ? " 1" : " 0"));
        if (on_starting) on_starting();
    }
    void on_playback_new_track(const metadb_handle_ptr& track) override {
        lines.push_back("new " + name_of(track));
    }
    void on_playback_stop(int reason) override { lines.push_back("stop " + std::to_string(reason)); }
    void on_playback_seek(double seconds) override { lines.push_back("seek " + number(seconds)); }
    void on_playback_pause(bool paused) override { lines.push_back(paused ? "pause 1" : "pause 0"); }
    void on_playback_edited(const metadb_handle_ptr& track) override {
        lines.push_back("edited " + name_of(track));
    }
    void on_playback_dynamic_info(const file_info&) override { lines.push_back("info"); }
    void on_playback_dynamic_info_track(const file_info&) override { lines.push_back("track info"); }
    void on_playback_time(double seconds) override { lines.push_back("time " + number(seconds)); }
    void on_volume_change(float db) override { lines.push_back("volume " + number(db)); }

    // Drops the zeros to_string pads with: 12.500000 becomes 12.5, and 10.000000 becomes "10." and
    // then "10". The zeros before the point are kept because the search from the end stops at the
    // point.
    static std::string number(double value) {
        std::string text = std::to_string(value);
        text.erase(text.find_last_not_of('0') + 1);
        if (text.back() == '.') text.pop_back();
        return text;
    }
    // Lines that start with prefix.
    std::vector<std::string> only(const std::string& prefix) const {
        // The comparison is with the start of the line, so only("info") does not pick up "track
        // info". The order of events is kept, and an empty prefix gives all lines.
        std::vector<std::string> out;
        for (const std::string& line : lines)
            if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line);
        return out;
    }
};

// The test's own thread acts as the main thread, while the engine runs on its own and reports
// through the timing hook. The usual order is: construct, make(), perhaps listen(), start
// playback, then play_until() or wait_until(). A derived class whose members are used by an engine
// hook must stop playback in its own destructor, because those members are gone when this class's
// destructor runs.
class ControlFixture : public InputManagerFixture {
protected:
    // Registers what playback control needs but does not start it; make() does that. In between a
    // test can swap or remove a service, as the ReplayGain playback tests do.
    ControlFixture() {
        add(service_ptr_t<input_entry>(new service_impl_t<input_std::pcm_file_input>()));
        add(service_ptr_t<input_entry>(new service_impl_t<engine_test::scripted_input>()));
        core().add<tamberlyne_io::file_lock_manager>(tamberlyne_io::file_lock_manager_get());
        core().add<tamberlyne_io::read_ahead_hook>(new service_impl_t<tlyn::read_ahead_hook_impl>());
        // The output manager, the queue and the timers are members of this object that the core
        // merely points to. The destructor therefore resets the core before they are destroyed.
        core().add<output_manager>(service_ptr_t<output_manager>(&outputs));
        core().add<output_entry>(
            service_ptr_t<output_entry>(new service_impl_t<tlyn::null_output_entry>(clock)));
        env.store->setConfigString("core.output.mode",
                                   zcl::guid_to_text(tlyn::null_output_entry_guid).c_str());
        env.store->setConfigString("core.output.device",
                                   zcl::guid_to_text(tlyn::null_output_device_guid).c_str());
        // A short buffer keeps the engine's loop turning quickly.
        env.store->setConfigInt("core.output.buffer.ms", 200);
        core().add<main_thread_queue>(&queue);
        core().add<main_thread_timer_service>(&timers);
        // The length is passed because the value is a zero byte, which would count as an empty
        // string if it were measured.
        core().add(config_object::class_guid,
                   new service_impl_t<config_object_impl>(guid_stop_after_current, "\0", 1));
        core().add(config_object::class_guid,
                   new service_impl_t<config_object_impl>(guid_cursor_follows_playback, "\1", 1));
        core().add(config_object::class_guid,
                   new service_impl_t<config_object_impl>(guid_playback_follows_cursor, "\0", 1));
        core().add<play_callback_manager>(&tlyn::play_callback_manager_impl::instance());
        core().add<playback_control>(&tlyn::playback_control_impl::instance());
        core().add<replaygain_settings_manager>(&tlyn::replaygain_settings_service());
        core().add<play_callback_static>(&tlyn::total_time_played_saver());
        tlyn::total_time_played_reload();
        tlyn::visualisation_capture_hooks hooks;
        // Counts the engine's measurements of the output. The lock is released before the waiting
        // thread is woken, so that thread does not run straight into it.
        hooks.timing = [this](double, double) {
            {
                std::lock_guard hold(m_lock);
                ++m_timings;
            }
            m_changed.notify_all();
        };
        // Setting hooks replaces the whole set. A derived class that wants another hook has to
        // take the current set, add to it and put it back, or play_until() would no longer see its
        // measurements counted.
        tlyn::visualisation_capture_set_hooks(hooks);
    }
    ~ControlFixture() override {
        // The log leaves before playback is stopped, so the stop made here is not written down.
        // Without a call to listen() there is nothing to unregister.
        if (log_registered) callbacks().unregister_callback(&log);
        // The hooks refer to this object, so the engine is stopped before they are cleared and
        // before anything they use goes away.
        tlyn::playback_stop_internal(playback_control::stop_reason_shutting_down);
        tlyn::playback_control_shutdown();
        // Work queued up to the shutdown still runs while the services it may ask for are
        // registered. Resetting the core any earlier would pull them away.
        queue.run_all();
        callbacks().reset();
        tlyn::visualisation_capture_set_hooks({});
        manager.release();
        core().reset();
        // The table of scripts is shared by the whole process, so it is emptied under its lock to
        // keep one test's scripts from the next.
        std::lock_guard hold(engine_test::scripts_lock());
        engine_test::scripts().clear();
    }

    static tlyn::play_callback_manager_impl& callbacks() {
        return tlyn::play_callback_manager_impl::instance();
    }
    static tlyn::playback_control_impl& control() { return tlyn::playback_control_impl::instance(); }
    // There has to be an engine: the pointer is followed unchecked, while play_until() allows for
    // a null one.
    tlyn::playback_process& engine() { return *control().engine(); }

    // A WAV file of a 440 Hz tone made by sox.
    std::string wav(const char* name, double seconds) {
        const std::string path = env.folder + "/" + name;
        // Needs sox to be installed. A failed run is recorded as a test failure, and the path is
        // returned all the same.
        EXPECT_EQ(run_program({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", path, "synth",
                               std::to_string(seconds), "sine", "440"}),
                  0);
        return path;
    }
    // A scripted track of chunks x 0.1 s, mono.
    std::pair<std::string, std::shared_ptr<engine_test::decoder_script>> scripted(const char* name,
                                                                                  std::size_t chunks) {
        // The file's content is a mere placeholder; what is played comes from the script filed
        // under its path. Ten chunks make 1.0 s. The caller shares the script with the table and
        // can look at it or change it later.
        const std::string path = env.write_file(name, "scripted");
        auto s = std::make_shared<engine_test::decoder_script>();
        s->chunks = chunks;
        std::lock_guard hold(engine_test::scripts_lock());
        engine_test::scripts()[path] = s;
        return {path, s};
    }
    // The track's handle, with its stored length when length is at least 0.
    static metadb_handle_ptr track(const std::string& path, double length = -1) {
        metadb_handle_ptr h = metadb_handle_create(playable_location(path.c_str(), 0));
        // Zero counts as a length and is stored. With the default of -1 the handle gets no record
        // from here.
        if (length >= 0) {
            file_info_impl info;
            info.set_duration(length);
            metadb_handle_impl::from(h).store_record(
                {metadb_info_record_create(info, tamberlyne_io::t_filestats2{}), nullptr, nullptr});
        }
        return h;
    }

    // Makes the playlist manager over these playlists (the first one active)
    // and starts playback control on it.
    playlist_manager_impl& make(std::vector<std::vector<metadb_handle_ptr>> playlists) {
        // The playlists are named by position, "List 0", "List 1" and so on. At least one is
        // needed, if only an empty one, because the first is made active below.
        std::vector<memory_playlist_store::stored> all;
        int n = 0;
        for (auto& items : playlists)
            all.push_back({"List " + std::to_string(n++), items, std::nullopt});
        manager = new service_impl_t<playlist_manager_impl>(
            std::make_unique<memory_playlist_store>(std::move(all)));
        core().add<playlist_manager>(manager.get_ptr());
        // A fixed seed makes random choices come out the same on each run.
        manager->seed_random(12345);
        manager->set_active_playlist(0);
        // Comes last because the start already looks services up: it throws
        // exception_service_not_found when the ReplayGain settings service is not registered.
        tlyn::playback_control_init(&clock);
        return *manager;
    }
    void listen(uint32_t flags = play_callback_flag_all) {
        // Events before this call are not in the log. The flag tells the destructor to unregister,
        // as the log is a member and must not stay known to the manager.
        callbacks().register_callback(&log, flags, false);
        log_registered = true;
    }

    // Runs the main thread's pending work and one tick of the playback timer.
    void tick() {
        // Work already waiting runs before the timers, and work the timers queue runs right after
        // them, so done() sees the results of both within one tick.
        queue.run_all();
        timers.fire();
        queue.run_all();
    }
    // Advances the clock a step at a time, each step once the engine has
    // measured the output after it, running the main thread's work, until
    // done() holds.
    void play_until(const std::function<bool()>& done, uint64_t step_ms = 100) {
        // A condition that already holds, or holds after this one tick, ends the call without
        // moving the clock.
        tick();
        while (!done()) {
            uint64_t before;
            {
                // The count is taken before the clock moves. With 7 here, measurement 8 may have
                // begun before the step, so the loop below waits for 9.
                std::lock_guard hold(m_lock);
                before = m_timings;
            }
            clock.advance(step_ms);
            {
                std::unique_lock hold(m_lock);
                // The first measurement may have read the clock before the step.
                while (m_timings < before + 2) {
                    // An engine that is gone, stopped or finished may not measure again, so
                    // waiting for the count would never end. The short timeout below has this
                    // looked at again even when no measurement wakes the thread.
                    tlyn::playback_process* e = control().engine();
                    if (!e || !e->is_running() || e->is_finished()) break;
                    m_changed.wait_for(hold, std::chrono::milliseconds(5));
                }
            }
            tick();
        }
    }
    // Waits, running the main thread's work, until done() holds.
    void wait_until(const std::function<bool()>& done) {
        // The clock stands still here, so this suits conditions that come true without it, such as
        // the first 4410 frames reaching a capture hook. done() is called with m_lock free and may
        // take locks of its own.
        while (!done()) {
            tick();
            std::unique_lock hold(m_lock);
            m_changed.wait_for(hold, std::chrono::milliseconds(2));
        }
    }
    // The engine's queued tracks from id first on, by file name.
    std::vector<std::string> queued_from(int32_t first) {
        // Goes up one id at a time and ends at the first that the engine does not know: with 3 and
        // 4 queued, queued_from(3) gives two names and queued_from(5) none.
        std::vector<std::string> out;
        tlyn::playback_track_request r;
        for (int32_t id = first; engine().get_track(id, r); ++id)
            out.push_back(event_log::name_of(r.handle));
        return out;
    }

    service_impl_single_t<output_manager_impl> outputs;
    // The null output and playback control both run on this clock, so they stay in step and move
    // when a test advances it.
    output_fakes::manual_clock clock;
    service_impl_single_t<tam_testing::held_queue> queue;
    service_impl_single_t<tam_testing::manual_timers> timers;
    service_ptr_t<playlist_manager_impl> manager;
    event_log log;
    bool log_registered = false;

private:
    // Needed because the hook raises the count while the test's thread reads it.
    std::mutex m_lock; // guards m_timings
    std::condition_variable m_changed;
    uint64_t m_timings = 0;
};

} // namespace control_test
