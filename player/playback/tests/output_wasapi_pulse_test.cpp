// The shared-mode output on a private sound server: two null sinks, audio
// recorded from their monitors. Skipped where the server is not installed.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "player/playback/output_wasapi_shared.h"
#include "sdk/output_exceptions.h"
#include "support/playback_test_env.h"

extern char** environ;

using namespace tlyn;

namespace {

constexpr double sine_peak = 0.5;

pid_t spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return pid;
}

int finish(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

bool installed(const char* program) {
    return playback_test::run_program({"sh", "-c", std::string("command -v ") + program + " >/dev/null"}) ==
           0;
}

// A sound server of the test's own, in its temporary folder.
class private_server {
public:
    private_server() {
        char pattern[] = "/tmp/tam-pulse-XXXXXX";
        folder = mkdtemp(pattern);
        setenv("PULSE_RUNTIME_PATH", folder.c_str(), 1);
        setenv("PULSE_STATE_PATH", folder.c_str(), 1);
        setenv("PULSE_SERVER", ("unix:" + folder + "/native").c_str(), 1);
        // Never the session's own server or its settings.
        setenv("PULSE_COOKIE", (folder + "/cookie").c_str(), 1);
        m_pid = spawn({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disable-shm=yes", "-L",
                       "module-native-protocol-unix auth-anonymous=1 socket=" + folder + "/native", "-L",
                       "module-null-sink sink_name=first", "-L", "module-null-sink sink_name=second"});
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            if (playback_test::run_program({"pactl", "info"}) == 0) {
                ready = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the server's start-up
        }
    }
    ~private_server() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            finish(m_pid);
        }
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    std::string folder;
    bool ready = false;

private:
    pid_t m_pid = -1;
};

audio_chunk_impl sine(double seconds, uint32_t rate) {
    const auto frames = static_cast<std::size_t>(seconds * rate);
    std::vector<audio_sample> data(frames * 2);
    for (std::size_t f = 0; f < frames; ++f)
        data[f * 2] = data[f * 2 + 1] = sine_peak * std::sin(2 * std::numbers::pi * 1000.0 * f / rate);
    audio_chunk_impl chunk;
    audio_chunk_set_data(chunk, data.data(), frames, {rate, 2, 0x3});
    return chunk;
}

// The left channel of a 16-bit stereo WAV file recorded by parecord.
std::vector<double> read_left(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<double> out;
    // Find the data chunk.
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        uint32_t size;
        std::memcpy(&size, bytes.data() + at + 4, 4);
        if (std::memcmp(bytes.data() + at, "data", 4) == 0) {
            const std::size_t end = std::min(bytes.size(), at + 8 + std::size_t(size));
            for (std::size_t i = at + 8; i + 4 <= end; i += 4) {
                int16_t v;
                std::memcpy(&v, bytes.data() + i, 2);
                out.push_back(v / 32768.0);
            }
            break;
        }
        at += 8 + size;
    }
    return out;
}

struct signal_stats {
    double rms = 0;
    double frequency = 0;
};

// Over the samples louder than a tenth of the peak: the sine, without the
// silence around it.
signal_stats measure(const std::vector<double>& samples, uint32_t rate) {
    std::size_t first = samples.size(), last = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (std::fabs(samples[i]) > sine_peak / 10) {
            first = std::min(first, i);
            last = i;
        }
    }
    signal_stats stats;
    if (first >= last) return stats;
    // Whole periods away from the edges.
    first += rate / 20;
    last -= rate / 20;
    if (first >= last) return stats;
    double sum = 0;
    std::size_t crossings = 0;
    for (std::size_t i = first; i < last; ++i) {
        sum += samples[i] * samples[i];
        if (samples[i - 1] < 0 && samples[i] >= 0) ++crossings;
    }
    stats.rms = std::sqrt(sum / double(last - first));
    stats.frequency = crossings * double(rate) / double(last - first);
    return stats;
}

bool drive_for(output_wasapi_shared& out, double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
        if (platform::event* e = out.get_trigger_event()) e->wait_for(0.1);
        out.update_v2();
    }
    return true;
}

TEST(OutputSharedPulse, PlaysOnTheDefaultSinkAndFollowsItsChange) {
    if (!installed("pulseaudio") || !installed("parecord")) GTEST_SKIP() << "pulseaudio is not installed";
    private_server server;
    ASSERT_TRUE(server.ready) << "the private sound server did not start";
    setenv("TAMBERLYNE_SOUNDIO_BACKEND", "pulseaudio", 1);
    playback_test::scope env;
    ASSERT_EQ(playback_test::run_program({"pactl", "set-default-sink", "first"}), 0);

    const std::string recorded = server.folder + "/first.wav";
    const pid_t recorder = spawn({"parecord", "--device=first.monitor", "--file-format=wav", "--rate=44100",
                                  "--channels=2", "--format=s16le", recorded});
    ASSERT_GT(recorder, 0);

    service_impl_t<output_wasapi_shared> out(GUID{}, 0.5, false, 16, soundio_shared_layer());
    out.process_samples(sine(2.0, 44100));
    out.force_play();
    out.update_v2();
    ASSERT_TRUE(out.is_progressing());
    drive_for(out, 2.5);
    kill(recorder, SIGINT);
    finish(recorder);

    const signal_stats stats = measure(read_left(recorded), 44100);
    EXPECT_NEAR(stats.frequency, 1000.0, 5.0);
    const double expected_rms = sine_peak / std::numbers::sqrt2;
    ASSERT_GT(stats.rms, 0.0);
    EXPECT_NEAR(20 * std::log10(stats.rms / expected_rms), 0.0, 0.1);

    // Another default while playing: the next update gives the output up.
    out.process_samples(sine(2.0, 44100));
    out.update_v2();
    ASSERT_EQ(playback_test::run_program({"pactl", "set-default-sink", "second"}), 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool invalidated = false;
    while (!invalidated && std::chrono::steady_clock::now() < deadline) {
        try {
            if (platform::event* e = out.get_trigger_event()) e->wait_for(0.1);
            out.update_v2();
        } catch (const exception_output_invalidated&) {
            invalidated = true;
        }
    }
    EXPECT_TRUE(invalidated);
}

} // namespace
