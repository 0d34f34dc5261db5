// An output type whose outputs keep every sample they take, and an engine
// callback that records what the output stage tells it, for the engine's
// tests.
#pragma once

#include <functional>
#include <vector>

#include "foundation/zcl/format.h"
#include "player/playback/engine/playback_process_callback.h"
#include "player/playback/tests/support/output_fakes.h"
#include "player/playback/tests/support/playback_test_env.h"

namespace engine_test {

using output_fakes::fake_entry;
using output_fakes::fake_output;

// Keeps every sample it takes; takes at most `limit` frames a call.
class recording_output : public fake_output {
public:
    std::size_t process_samples_v2(const audio_chunk& chunk) override {
        std::size_t n = chunk.get_sample_count();
        if (limit) n = std::min(n, limit);
        const std::size_t values = n * chunk.get_channels();
        taken.insert(taken.end(), chunk.get_data(), chunk.get_data() + values);
        samples += n;
        return n;
    }
    std::size_t limit = 0;
    std::vector<double> taken;
};

class recording_entry : public fake_entry {
public:
    recording_entry() : fake_entry(output_fakes::type_a, "A", {}) {}
    void instantiate(output::ptr& out, const GUID&, double, bool, uint32_t) override {
        made = new service_impl_t<recording_output>();
        if (shape) shape(*made);
        out = made;
    }
    service_ptr_t<recording_output> made;
    std::function<void(recording_output&)> shape;
};

class recording_callback : public tlyn::playback_process_callback {
public:
    void on_exiting_unrecoverable_error(const std::exception&) override {}
    void on_exiting_aborted() override {}
    bool on_error(int, const metadb_handle_ptr&, double, const std::exception&) override { return true; }
    void on_request_tracks() override {}
    void on_track_changed(int32_t) override {}
    void on_finished() override {}
    void on_dynamic_info() override {}
    void on_output_data(const audio_chunk& chunk, double position) override {
        data_positions.push_back(position);
        data_samples += chunk.get_sample_count();
    }
    void on_output_flush() override { ++flushes; }
    void on_output_paused(bool paused) override { pauses.push_back(paused); }
    void on_output_timing(double position, double latency) override {
        last_timing = position;
        last_latency = latency;
    }
    std::vector<double> data_positions;
    std::size_t data_samples = 0;
    int flushes = 0;
    std::vector<bool> pauses;
    double last_timing = 0, last_latency = 0;
};

// Registers the output manager and the entry, and makes the entry's first
// device the configured output of the test's profile.
inline void install_recording_output(playback_test::scope& env, output_manager& manager,
                                     recording_entry& entry) {
    playback_test::core().add<output_manager>(service_ptr_t<output_manager>(&manager));
    env.store->setConfigString("core.output.mode", zcl::guid_to_text(output_fakes::type_a).c_str());
    env.store->setConfigString("core.output.device", zcl::guid_to_text(output_fakes::device_1).c_str());
    playback_test::core().add<output_entry>(service_ptr_t<output_entry>(&entry));
}

} // namespace engine_test
