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

    std::string folder;
    bool ready = false;

private:
    pid_t m_pid = -1;
};

// Records a sink's monitor to a 16-bit stereo 44.1 kHz WAV file until stop.
class monitor_recording {
public:
    monitor_recording(const std::string& sink, std::string path);
    ~monitor_recording() { stop(); }
    monitor_recording(const monitor_recording&) = delete;
    monitor_recording& operator=(const monitor_recording&) = delete;

    bool started() const { return m_pid > 0; }
    // Ends the recording and reads its left channel.
    std::vector<double> stop();

private:
    std::string m_path;
    pid_t m_pid = -1;
};

// The left channel of a 16-bit stereo WAV file.
std::vector<double> read_left(const std::string& path);

struct signal_stats {
    double rms = 0;
    double frequency = 0;
};

// Over the 10 ms blocks that carry a sine of that peak, leaving out the
// silence around it and any gap where one output gave way to the next.
signal_stats measure(const std::vector<double>& samples, uint32_t rate, double peak);

} // namespace playback_test
