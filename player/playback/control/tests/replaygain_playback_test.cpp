// The ReplayGain settings reach the engine: read through the settings
// service when playback control starts, and handed over by the service when
// they change. Seen in the loudness of what reaches the output: a sox tone
// carries no ReplayGain values, so the preamp for such tracks scales it.
#include <algorithm>
#include <cmath>

#include "player/playback/control/replaygain_settings.h"
#include "sdk/playback/audio_chunk.h"
#include "sdk/playback/replaygain_settings_manager.h"
#include "support/control_fixture.h"

using namespace control_test;

namespace {

// Track gain applied, -6.02 dB for tracks without ReplayGain values: half
// the amplitude.
replaygain_mode_settings half_volume() {
    replaygain_mode_settings s;
    s.source_mode = replaygain_mode_settings::source_track;
    s.processing_mode = replaygain_mode_settings::processing_apply_gain;
    s.preamp_without_rg = static_cast<float>(20.0 * std::log10(0.5));
    return s;
}

// Answers get_settings with its record and writes down every call.
class recording_settings : public replaygain_settings_manager {
public:
    std::vector<std::string> calls;
    replaygain_mode_settings record = half_volume();

    void get_settings(replaygain_mode_settings& out) override {
        calls.push_back("get_settings");
        out = record;
    }
    platform::window_handle create_panel(const replaygain_mode_settings&, const platform::window_handle&, int,
                                         bool) override {
        calls.push_back("create_panel");
        return {};
    }
    void read_panel(const platform::window_handle&, replaygain_mode_settings& out) override {
        calls.push_back("read_panel");
        out = replaygain_mode_settings{};
    }
    bool run_dialog(replaygain_mode_settings&, const platform::window_handle&, const char*) override {
        calls.push_back("run_dialog");
        return false;
    }
    void set_settings(const replaygain_mode_settings&) override { calls.push_back("set_settings"); }
    void write_panel(const platform::window_handle&, const replaygain_mode_settings&) override {
        calls.push_back("write_panel");
    }
    void get_defaults(replaygain_mode_settings& out) override {
        calls.push_back("get_defaults");
        out = replaygain_mode_settings{};
    }
};

class ReplayGainPlayback : public ControlFixture {
protected:
    ReplayGainPlayback() {
        tlyn::visualisation_capture_hooks hooks = tlyn::visualisation_capture_set_hooks({});
        m_previous = hooks;
        hooks.data = [this](const audio_chunk& chunk, double) {
            const audio_sample* data = chunk.get_data();
            const std::size_t n = chunk.get_sample_count() * chunk.get_channels();
            std::lock_guard hold(m_peak_lock);
            for (std::size_t i = 0; i < n; ++i)
                m_peak = std::max(m_peak, std::fabs(static_cast<double>(data[i])));
            m_frames += chunk.get_sample_count();
        };
        tlyn::visualisation_capture_set_hooks(hooks);
    }
    ~ReplayGainPlayback() override {
        // The engine's thread calls the hook until playback stops.
        tlyn::playback_stop_internal(playback_control::stop_reason_shutting_down);
        tlyn::visualisation_capture_set_hooks(m_previous);
    }

    // The peak of the 16-bit WAV file itself.
    static double file_peak(const std::string& path) {
        const std::string bytes = file_content(path);
        int peak = 0;
        for (std::size_t i = 44; i + 1 < bytes.size(); i += 2) {
            const int16_t v = static_cast<int16_t>(static_cast<uint8_t>(bytes[i]) |
                                                   (static_cast<uint8_t>(bytes[i + 1]) << 8));
            peak = std::max(peak, std::abs(static_cast<int>(v)));
        }
        return peak / 32768.0;
    }

    // Plays the tone until a tenth of a second reached the output; returns
    // its peak there.
    double play_peak() {
        control().start(playback_control::track_command_play, false);
        wait_until([&] {
            std::lock_guard hold(m_peak_lock);
            return m_frames >= 4410;
        });
        std::lock_guard hold(m_peak_lock);
        return m_peak;
    }

private:
    tlyn::visualisation_capture_hooks m_previous;
    std::mutex m_peak_lock;
    double m_peak = 0;        // guarded by m_peak_lock
    std::size_t m_frames = 0; // guarded by m_peak_lock
};

TEST_F(ReplayGainPlayback, StartReadsTheRecordThroughGetSettingsAndTheFirstRunAppliesIt) {
    service_ptr_t<recording_settings> settings = new service_impl_t<recording_settings>();
    core().clear_class(replaygain_settings_manager::class_guid);
    core().add<replaygain_settings_manager>(settings);
    const std::string tone = wav("tone.wav", 2.0);
    make({{track(tone, 2.0)}});
    EXPECT_EQ(settings->calls, (std::vector<std::string>{"get_settings"}));
    EXPECT_NEAR(play_peak(), 0.5 * file_peak(tone), 0.01);
}

TEST_F(ReplayGainPlayback, AFreshProfilePlaysAtFullVolume) {
    const std::string tone = wav("tone.wav", 2.0);
    make({{track(tone, 2.0)}});
    EXPECT_NEAR(play_peak(), file_peak(tone), 0.01);
}

TEST_F(ReplayGainPlayback, SettingsSetThroughTheServiceReachTheEngine) {
    const std::string tone = wav("tone.wav", 2.0);
    make({{track(tone, 2.0)}});
    tlyn::replaygain_settings_service().set_settings(half_volume());
    EXPECT_NEAR(play_peak(), 0.5 * file_peak(tone), 0.01);
}

TEST_F(ReplayGainPlayback, InitFailsWithoutTheSettingsService) {
    core().clear_class(replaygain_settings_manager::class_guid);
    EXPECT_THROW(make({{}}), exception_service_not_found);
}

} // namespace
