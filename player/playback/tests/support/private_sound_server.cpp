/*
 * Runs a private PulseAudio server as a child process, records its sinks through a second child
 * and measures the recorded samples. The server's constructor sets the environment before it
 * spawns anything, because children get their copy at that moment. A test checks ready, starts a
 * recording, plays, and calls stop, which ends the recorder before its file is read. The samples
 * then go to the measuring functions as numbers from -1 up to just under 1.
 */
#include "private_sound_server.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <thread>

extern char** environ;

namespace playback_test {

// Each pid returned needs one call of finish, or the ended child stays behind as a zombie. args
// must not be empty.
pid_t spawn(const std::vector<std::string>& args, const std::string& log) {
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The order matters: output 1 is opened on the log first, then 2 is made a copy of it, so both
    // streams end up in the same file.
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // After a failed spawn the content of pid is not specified, so the return code decides.
    return failed ? -1 : pid;
}

// Blocks until the child ends, so a program that runs on must be sent a signal first.
int finish(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

int run_quietly(const std::vector<std::string>& args) {
    const pid_t pid = spawn(args);
    if (pid < 0) return -1;
    const int status = finish(pid);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The shell's "command -v" looks the program up without running it. Pass a plain program name, as
// it becomes part of a shell line.
bool installed(const char* program) {
    return run_quietly({"sh", "-c", std::string("command -v ") + program}) == 0;
}

// These variables belong to the whole process, so only one such server can be in use at a time.
private_sound_server::private_sound_server() {
    char pattern[] = "/tmp/tam-pulse-XXXXXX";
    folder = mkdtemp(pattern);
    setenv("PULSE_RUNTIME_PATH", folder.c_str(), 1);
    setenv("PULSE_STATE_PATH", folder.c_str(), 1);
    setenv("PULSE_SERVER", ("unix:" + folder + "/native").c_str(), 1);
    // Never the session's own server or its settings.
    setenv("PULSE_COOKIE", (folder + "/cookie").c_str(), 1);
    start();
}

void private_sound_server::start() {
    ready = false;
    // With -n the server loads no default script, so the modules named here are all it is told to
    // load. Staying in the foreground keeps m_pid the server's own, which the signals rely on. The
    // socket must match PULSE_SERVER.
    m_pid = spawn({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disable-shm=yes", "-L",
                   "module-native-protocol-unix auth-anonymous=1 socket=" + folder + "/native", "-L",
                   "module-null-sink sink_name=first", "-L", "module-null-sink sink_name=second"},
                  folder + "/server.log");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // A started process may not accept clients yet, so pactl is tried until it succeeds. If the
    // spawn fails or 20 seconds pass, ready stays false.
    while (m_pid > 0 && std::chrono::steady_clock::now() < deadline) {
        if (run_quietly({"pactl", "info"}) == 0) {
            ready = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the server's start-up
    }
}

// Waits for the server to end before deleting the folder that holds its socket and log. After
// kill_now just the folder is left to remove.
private_sound_server::~private_sound_server() {
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        finish(m_pid);
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

void private_sound_server::kill_now() {
    if (m_pid <= 0) return;
    kill(m_pid, SIGKILL);
    finish(m_pid);
    // Keeps the destructor from signalling a process number that the system may have given to
    // another program.
    m_pid = -1;
    ready = false;
}

// The folder is kept, so the environment set by the constructor still points clients at the new
// server.
void private_sound_server::start_again() {
    kill_now();
    start();
}

monitor_recording::monitor_recording(const std::string& sink, std::string path) : m_path(std::move(path)) {
    m_pid = spawn({"parecord", "--device=" + sink + ".monitor", "--file-format=wav", "--rate=44100",
                   "--channels=2", "--format=s16le", "--latency-msec=20", m_path});
    if (m_pid <= 0) return;
    // parecord connects some time after it starts, longer on a loaded
    // machine: audio played before its stream exists is never recorded, so
    // the recording counts as started once the server lists that stream.
    const std::string listed = "pactl list source-outputs | grep -q 'application.process.id = \"" +
                               std::to_string(m_pid) + "\"'";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        // The pattern includes the closing quote, so process 123 doesn't match 1234. If time runs
        // out, started() stays false but the recorder runs on until stop.
        if (run_quietly({"sh", "-c", listed}) == 0) {
            m_listening = true;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// SIGINT lets parecord end by itself, and the wait makes sure it has finished with the file. A
// second call, such as the destructor's, returns nothing.
std::vector<double> monitor_recording::stop() {
    if (m_pid <= 0) return {};
    kill(m_pid, SIGINT);
    finish(m_pid);
    m_pid = -1;
    return read_left(m_path);
}

// Call this after stop, as the file is still being written before that.
std::vector<double> monitor_recording::right() const {
    return read_channel(m_path, 1);
}

// Steps over the 12-byte RIFF header, then from chunk to chunk by each one's size until "data"
// turns up. A missing file or one without that chunk gives an empty result.
std::vector<double> read_channel(const std::string& path, int channel) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<double> out;
    // Find the data chunk.
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        uint32_t size;
        std::memcpy(&size, bytes.data() + at + 4, 4);
        if (std::memcmp(bytes.data() + at, "data", 4) == 0) {
            // The size in the header may be larger than what the file holds, so the end is held to
            // the bytes read.
            const std::size_t end = std::min(bytes.size(), at + 8 + std::size_t(size));
            // A frame is two samples of two bytes, the right one 2 bytes in; an incomplete last
            // frame is dropped. A stored 16384 becomes 0.5.
            for (std::size_t i = at + 8; i + 4 <= end; i += 4) {
                int16_t v;
                std::memcpy(&v, bytes.data() + i + 2 * channel, 2);
                out.push_back(v / 32768.0);
            }
            break;
        }
        at += 8 + size;
    }
    return out;
}

signal_stats measure(const std::vector<double>& samples, uint32_t rate, double peak) {
    const std::size_t block = rate / 100;
    double sum = 0;
    std::size_t counted = 0, crossings = 0;
    bool previous_kept = false;
    for (std::size_t start = 0; start + block <= samples.size(); start += block) {
        double energy = 0;
        for (std::size_t i = start; i < start + block; ++i)
            energy += samples[i] * samples[i];
        // A whole block of the sine: one cut by silence falls well short.
        const bool kept = std::sqrt(energy / block) > 0.9 * peak / std::numbers::sqrt2;
        if (kept) {
            sum += energy;
            counted += block;
            // Counts rises through zero. A block's first sample is compared with the one before
            // only if that block was kept too, so a step out of silence isn't counted as a period.
            for (std::size_t i = start; i < start + block; ++i)
                if ((i > start || previous_kept) && i > 0 && samples[i - 1] < 0 && samples[i] >= 0)
                    ++crossings;
        }
        previous_kept = kept;
    }
    signal_stats stats;
    if (counted == 0) return stats;
    stats.rms = std::sqrt(sum / double(counted));
    // Crossings over the kept time: 440 of them in 100 blocks of 441 samples at 44100 give 440 Hz.
    stats.frequency = crossings * double(rate) / double(counted);
    return stats;
}

// Multiplies the samples by a cosine and a sine of the frequency and joins both sums, so the
// tone's phase doesn't matter. Over whole periods a peak of 0.5 in 441 samples sums to 110.25, and
// twice that over 441 is 0.5 again. A range beyond the samples gives 0.
double tone_peak(const std::vector<double>& samples, std::size_t begin, std::size_t count, uint32_t rate,
                 double frequency) {
    const std::size_t end = std::min(samples.size(), begin + count);
    if (begin >= end) return 0;
    double re = 0, im = 0;
    const double step = 2 * std::numbers::pi * frequency / rate;
    for (std::size_t i = begin; i < end; ++i) {
        re += samples[i] * std::cos(step * double(i));
        im += samples[i] * std::sin(step * double(i));
    }
    return 2 * std::hypot(re, im) / double(end - begin);
}

// One block index moves through three stages: to the first full block of the old tone, on to its
// end, then over the rest. If the old tone is never found, the result keeps its defaults.
cut_over find_cut_over(const std::vector<double>& samples, uint32_t rate, double old_frequency,
                       double new_frequency, double peak) {
    const std::size_t block = rate / 100;
    const std::size_t blocks = samples.size() / block;
    auto level = [&](std::size_t b, double frequency) {
        return tone_peak(samples, b * block, block, rate, frequency);
    };
    cut_over result;
    std::size_t b = 0;
    while (b < blocks && level(b, old_frequency) < 0.9 * peak)
        ++b;
    if (b == blocks) return result;
    result.old_heard = true;
    // The old tone's end. A dropout inside it (the recorder or the server
    // starved on a loaded machine) is not the cut: within 50 ms the tone
    // resumes at full level, for a tenth of a second at least, before the
    // new one is heard. A short burst of the old tone after a silence is the
    // old audio played again, not a resumption.
    constexpr std::size_t dropout_blocks = 5, resumed_blocks = 10;
    auto old_resumes = [&](std::size_t from) {
        for (std::size_t i = from; i < std::min(blocks, from + dropout_blocks); ++i) {
            if (level(i, new_frequency) > 0.05 * peak) return false;
            if (level(i, old_frequency) < 0.9 * peak) continue;
            // Too near the end of the recording to show a full tenth of a second, so it doesn't
            // count as resumed.
            if (i + resumed_blocks > blocks) return false;
            for (std::size_t k = i; k < i + resumed_blocks; ++k)
                if (level(k, old_frequency) < 0.9 * peak || level(k, new_frequency) > 0.05 * peak) return false;
            return true;
        }
        return false;
    };
    // If the tone fails at block 20 and is full from 23 to 32, blocks 20 to 22 are passed over. If
    // it is back only at 25, the cut is at 20.
    while (b < blocks && (level(b, old_frequency) >= 0.9 * peak || old_resumes(b)))
        ++b;
    // The search goes on from the block after the cut, since the cut block itself may still hold
    // the old tone's last part.
    const std::size_t cut = b++;
    for (; b < blocks; ++b) {
        const double old_level = level(b, old_frequency), new_level = level(b, new_frequency);
        if (new_level > 0.9 * peak) result.new_heard = true;
        // Beside the new tone's onset a little of its edge reads as the old
        // one; anywhere else nothing of the old may sound.
        const double allowed = new_level > 0.05 * peak ? 0.4 * peak : 0.1 * peak;
        // Only the first return is kept: with the cut at block 30, the old tone at block 34 gives
        // 40 ms.
        if (old_level >= allowed && result.old_again_ms < 0) result.old_again_ms = double(b - cut) * 10;
    }
    return result;
}

} // namespace playback_test
