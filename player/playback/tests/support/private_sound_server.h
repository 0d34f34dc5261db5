// A sound server of a test's own: a private PulseAudio server with two null
// sinks ("first" and "second") in a temporary folder, and what the tests
// need to record from the sinks' monitors and measure what they heard.
#pragma once

#include <sys/types.h>

#include <cstdint>

#include <string>
#include <vector>

namespace playback_test {

// Starts a program with its output going to log (appended); -1 when it did
// not start.
pid_t spawn(const std::vector<std::string>& args, const std::string& log = "/dev/null");
// Runs a program quietly; its exit status, -1 when it did not run or exit.
int run_quietly(const std::vector<std::string>& args);
// Waits for a child started by spawn; its wait status.
int finish(pid_t pid);
bool installed(const char* program);

// The server runs from construction to destruction; the environment points
// libpulse's clients (the program's and pactl/parecord) at it.
class private_sound_server {
public:
    private_sound_server();
    ~private_sound_server();
    private_sound_server(const private_sound_server&) = delete;
    private_sound_server& operator=(const private_sound_server&) = delete;

    // Stops the server now (SIGKILL, as a crash would).
    void kill_now();
    // A server of the same sinks in the same folder, as after a restart.
    void start_again();

    std::string folder;
    bool ready = false;

private:
    void start();

    pid_t m_pid = -1;
};

// Records a sink's monitor to a 16-bit stereo 44.1 kHz WAV file until stop.
class monitor_recording {
public:
    monitor_recording(const std::string& sink, std::string path);
    ~monitor_recording() { stop(); }
    monitor_recording(const monitor_recording&) = delete;
    monitor_recording& operator=(const monitor_recording&) = delete;

    // True once the server lists the recorder's stream: from then on what
    // the sink plays is recorded.
    bool started() const { return m_pid > 0 && m_listening; }
    // Ends the recording and reads its left channel.
    std::vector<double> stop();
    // The right channel of what stop() ended.
    std::vector<double> right() const;

private:
    std::string m_path;
    pid_t m_pid = -1;
    bool m_listening = false;
};

// The left (0) or right (1) channel of a 16-bit stereo WAV file.
std::vector<double> read_channel(const std::string& path, int channel);
inline std::vector<double> read_left(const std::string& path) {
    return read_channel(path, 0);
}

struct signal_stats {
    double rms = 0;
    double frequency = 0;
};

// Over the 10 ms blocks that carry a sine of that peak, leaving out the
// silence around it and any gap where one output gave way to the next.
signal_stats measure(const std::vector<double>& samples, uint32_t rate, double peak);

// The peak of the sine of that frequency in samples [begin, begin + count),
// whatever else sounds beside it.
double tone_peak(const std::vector<double>& samples, std::size_t begin, std::size_t count, uint32_t rate,
                 double frequency);

// A tone of one frequency cut off for a tone of another, at that peak, as
// heard in 10 ms blocks (each should hold whole periods of both).
struct cut_over {
    bool old_heard = false;
    bool new_heard = false;
    // When the old tone sounded again after it stopped: milliseconds after
    // the cut, or -1.
    double old_again_ms = -1;
};
cut_over find_cut_over(const std::vector<double>& samples, uint32_t rate, double old_frequency,
                       double new_frequency, double peak);

} // namespace playback_test
