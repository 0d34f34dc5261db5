// The shared-mode output on a private sound server: two null sinks, audio
// recorded from their monitors. Skipped where the server is not installed.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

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

// Handed to posix_spawnp so that child programs inherit the PULSE_ variables set by
// private_server.
extern char** environ;

using namespace tlyn;

namespace {

// Shared by the generator, the block threshold and the expected level, so a change here moves all
// three together. The RMS of the sine is 0.5 / sqrt(2), about 0.354.
constexpr double sine_peak = 0.5;

// Starts a program with its output going to log (appended).
pid_t spawn(const std::vector<std::string>& args, const std::string& log = "/dev/null") {
    // The pointers borrow the strings in args, which outlive the call. The cast is there because
    // posix_spawnp takes non-const character pointers.
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    // The null pointer marks the end of the argument list for posix_spawnp.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    // Must follow the open of descriptor 1: standard error copies whatever 1 refers to at that
    // moment, which is then the log.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    // posix_spawnp returns an error number and not -1, so any nonzero value means that no child
    // was started.
    const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return failed ? -1 : pid;
}

// Runs a program quietly; its exit status, -1 when it did not run or exit.
int run_quietly(const std::vector<std::string>& args) {
    const pid_t pid = spawn(args);
    if (pid < 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal has no exit status and is reported as -1, like one that never
    // started.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Blocks until the child has ended and reaps it. The result is the raw wait status, not the exit
// code.
int finish(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

// "command" is a shell builtin, so the lookup has to go through sh; it exits with 0 when the
// program is found.
bool installed(const char* program) {
    return run_quietly({"sh", "-c", std::string("command -v ") + program}) == 0;
}

// A sound server of the test's own, in its temporary folder.
class private_server {
public:
    // The variables are set before anything is spawned, so the server, pactl, parecord and the
    // output in this process all see the same folder and socket.
    private_server() {
        // mkdtemp writes the chosen name over the X characters, so the pattern has to be a
        // writable array and not a literal pointer.
        char pattern[] = "/tmp/tam-pulse-XXXXXX";
        folder = mkdtemp(pattern);
        setenv("PULSE_RUNTIME_PATH", folder.c_str(), 1);
        setenv("PULSE_STATE_PATH", folder.c_str(), 1);
        setenv("PULSE_SERVER", ("unix:" + folder + "/native").c_str(), 1);
        // Never the session's own server or its settings.
        setenv("PULSE_COOKIE", (folder + "/cookie").c_str(), 1);
        // -n skips the default start-up script, so only the modules listed here are loaded. The
        // idle time of -1 keeps the server running while no client is connected.
        m_pid = spawn({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disable-shm=yes", "-L",
                       "module-native-protocol-unix auth-anonymous=1 socket=" + folder + "/native", "-L",
                       "module-null-sink sink_name=first", "-L", "module-null-sink sink_name=second"},
                      folder + "/server.log");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            // pactl succeeds only once the server answers on its socket. After 20 seconds without
            // that, ready stays false and the test must check it.
            if (run_quietly({"pactl", "info"}) == 0) {
                ready = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the server's start-up
        }
    }
    ~private_server() {
        // The check matters beyond tidiness: kill with a pid of -1 would signal every process this
        // user may signal.
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            finish(m_pid);
        }
        // The overload with an error code does not throw, as a destructor must not. The server has
        // been reaped by now, so it no longer writes to the folder.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    std::string folder;
    bool ready = false;

private:
    pid_t m_pid = -1;
};

// A 1000 Hz tone, the same in both channels, interleaved. Two seconds at 44100 give 88200 frames
// and 176400 samples.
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
            // Clamped to the bytes present, so a header that announces more data than the file
            // holds cannot lead the loop past the end.
            const std::size_t end = std::min(bytes.size(), at + 8 + std::size_t(size));
            // One frame is two 16-bit samples, 4 bytes, of which only the first is read. A
            // trailing partial frame is dropped. A stored 16384 becomes 0.5.
            for (std::size_t i = at + 8; i + 4 <= end; i += 4) {
                int16_t v;
                std::memcpy(&v, bytes.data() + i, 2);
                out.push_back(v / 32768.0);
            }
            break;
        }
        // Skips the 8-byte chunk header and the body: a 16-byte format chunk at 12 leads to 36.
        at += 8 + size;
    }
    return out;
}

// Stays all zero when no block carries the sine, which the tests catch by asserting that rms is
// above zero.
struct signal_stats {
    double rms = 0;
    double frequency = 0;
};

// Over the 10 ms blocks that carry the sine, leaving out the silence around
// it and any gap where one output gave way to the next.
signal_stats measure(const std::vector<double>& samples, uint32_t rate) {
    // 441 samples at 44100, exactly ten cycles of 1000 Hz, so a full block's RMS does not depend
    // on the phase at which it starts.
    const std::size_t block = rate / 100;
    double sum = 0;
    std::size_t counted = 0, crossings = 0;
    bool previous_kept = false;
    for (std::size_t start = 0; start + block <= samples.size(); start += block) {
        double energy = 0;
        for (std::size_t i = start; i < start + block; ++i)
            energy += samples[i] * samples[i];
        // A whole block of the sine: one cut by silence falls well short.
        const bool kept = std::sqrt(energy / block) > 0.9 * sine_peak / std::numbers::sqrt2;
        // The threshold is 0.9 * 0.354, about 0.318. A block that is half silence reaches only
        // about 0.25 and is left out.
        if (kept) {
            sum += energy;
            counted += block;
            // Counts upward zero crossings, one per cycle. The pair that spans two blocks counts
            // only if the earlier block was kept too, so a gap adds no false crossing.
            for (std::size_t i = start; i < start + block; ++i)
                if ((i > start || previous_kept) && i > 0 && samples[i - 1] < 0 && samples[i] >= 0)
                    ++crossings;
        }
        previous_kept = kept;
    }
    signal_stats stats;
    if (counted == 0) return stats;
    stats.rms = std::sqrt(sum / double(counted));
    // For 200 kept blocks, 2000 crossings * 44100 / 88200 samples gives 1000 Hz.
    stats.frequency = crossings * double(rate) / double(counted);
    return stats;
}

// Keeps the output fed by calling update_v2 after each wait on its event. An exception from the
// output passes through to the caller; the return value is true in every other case.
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
    // Declared before the outputs so that it is destroyed after them: they close while their
    // server still runs.
    private_server server;
    ASSERT_TRUE(server.ready) << "the private sound server did not start";
    setenv("TAMBERLYNE_SOUNDIO_BACKEND", "pulseaudio", 1);
    playback_test::scope env;
    ASSERT_EQ(run_quietly({"pactl", "set-default-sink", "first"}), 0);

    const std::string recorded = server.folder + "/first.wav";
    // Recording starts before playback so the start of the tone is not lost. The silence this adds
    // is dropped by measure.
    const pid_t recorder = spawn({"parecord", "--device=first.monitor", "--file-format=wav", "--rate=44100",
                                  "--channels=2", "--format=s16le", "--latency-msec=20", recorded});
    ASSERT_GT(recorder, 0);

    service_impl_t<output_wasapi_shared> out(GUID{}, 0.5, false, 16, soundio_shared_layer());
    out.process_samples(sine(2.0, 44100));
    out.force_play();
    out.update_v2();
    ASSERT_TRUE(out.is_progressing());
    // Half a second longer than the sound, which leaves time for the buffered part to reach the
    // sink.
    drive_for(out, 2.5);
    // The recorder is interrupted and then awaited, so the file is no longer being written when it
    // is read.
    kill(recorder, SIGINT);
    finish(recorder);

    const signal_stats stats = measure(read_left(recorded), 44100);
    EXPECT_NEAR(stats.frequency, 1000.0, 5.0);
    const double expected_rms = sine_peak / std::numbers::sqrt2;
    ASSERT_GT(stats.rms, 0.0);
    // The level may differ by 0.1 dB, roughly 1.2 percent in amplitude.
    EXPECT_NEAR(20 * std::log10(stats.rms / expected_rms), 0.0, 0.1);

    // Another default while playing: the next update gives the output up,
    // and an output opened again for the primary device plays on the new
    // default.
    const std::string recorded_second = server.folder + "/second.wav";
    const pid_t second_recorder =
        spawn({"parecord", "--device=second.monitor", "--file-format=wav", "--rate=44100", "--channels=2",
               "--format=s16le", "--latency-msec=20", recorded_second});
    ASSERT_GT(second_recorder, 0);
    // Two more seconds are queued so that the output still has sound to play when the default sink
    // changes.
    out.process_samples(sine(2.0, 44100));
    out.update_v2();
    ASSERT_EQ(run_quietly({"pactl", "set-default-sink", "second"}), 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool invalidated = false;
    while (!invalidated && std::chrono::steady_clock::now() < deadline) {
        // The change reaches the output at some later moment, so the loop keeps updating until the
        // exception arrives or 20 seconds have passed.
        try {
            if (platform::event* e = out.get_trigger_event()) e->wait_for(0.1);
            out.update_v2();
        } catch (const exception_output_invalidated&) {
            invalidated = true;
        }
    }
    EXPECT_TRUE(invalidated);
    out.flush();
    service_impl_t<output_wasapi_shared> reopened(GUID{}, 0.5, false, 16, soundio_shared_layer());
    reopened.process_samples(sine(1.0, 44100));
    reopened.force_play();
    reopened.update_v2();
    drive_for(reopened, 1.5);
    kill(second_recorder, SIGINT);
    finish(second_recorder);
    const signal_stats second = measure(read_left(recorded_second), 44100);
    EXPECT_NEAR(second.frequency, 1000.0, 5.0);
    ASSERT_GT(second.rms, 0.0);
    EXPECT_NEAR(20 * std::log10(second.rms / expected_rms), 0.0, 0.1);
}

} // namespace
