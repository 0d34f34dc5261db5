// Test signals for the meters: made by sox at test time as raw doubles in a
// temporary folder, fed to meters in chunks, and the outside programs used as
// peers (ffmpeg, metaflac) run with an argument vector.
#pragma once
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sdk/playback/audio_chunk.h"

extern char** environ;

namespace rg_test {

// Runs args (no shell) and returns what it wrote to stdout and stderr.
inline std::string capture(const std::vector<std::string>& args, int* status = nullptr) {
    int ends[2];
    if (pipe(ends) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 2);
    posix_spawn_file_actions_addclose(&actions, ends[0]);
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(ends[1]);
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<std::size_t>(n));
    close(ends[0]);
    int code = -1;
    if (spawned == 0) waitpid(pid, &code, 0);
    if (status) *status = spawned == 0 && WIFEXITED(code) ? WEXITSTATUS(code) : -1;
    return out;
}

// A folder removed with the object.
struct temp_folder {
    std::string path;
    temp_folder() {
        std::string pattern = std::filesystem::temp_directory_path() / "tam-rg-XXXXXX";
        path = mkdtemp(pattern.data());
    }
    ~temp_folder() { std::filesystem::remove_all(path); }
    std::string file(const std::string& name) const { return path + "/" + name; }
};

struct signal {
    std::vector<double> samples; // interleaved
    unsigned rate = 0;
    unsigned channels = 0;
    uint32_t mask = 0;
    std::size_t frames() const { return channels ? samples.size() / channels : 0; }
};

inline uint32_t default_mask(unsigned channels) {
    switch (channels) {
    case 1:
        return 0x4;
    case 2:
        return 0x3;
    case 6:
        return 0x3F;
    default:
        return (1u << channels) - 1;
    }
}

// Decodes any file sox reads into doubles.
inline signal read_with_sox(const std::string& path, const std::string& raw_path) {
    int status = 0;
    const std::string info_rate = capture({"soxi", "-r", path});
    const std::string info_channels = capture({"soxi", "-c", path});
    capture({"sox", path, "-t", "raw", "-e", "floating-point", "-b", "64", raw_path}, &status);
    signal s;
    s.rate = static_cast<unsigned>(std::stoul(info_rate));
    s.channels = static_cast<unsigned>(std::stoul(info_channels));
    s.mask = default_mask(s.channels);
    std::ifstream in(raw_path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    s.samples.resize(bytes.size() / sizeof(double));
    std::memcpy(s.samples.data(), bytes.data(), s.samples.size() * sizeof(double));
    return s;
}

// Makes a file with sox: "sox -n <format...> path <effects...>".
inline bool make_with_sox(const std::string& path, unsigned rate, unsigned channels,
                          const std::vector<std::string>& effects,
                          const std::vector<std::string>& format = {}) {
    std::vector<std::string> args = {
        "sox", "-D", "-R", "-n", "-r", std::to_string(rate), "-c", std::to_string(channels)};
    args.insert(args.end(), format.begin(), format.end());
    args.push_back(path);
    args.insert(args.end(), effects.begin(), effects.end());
    int status = -1;
    capture(args, &status);
    return status == 0;
}

// Feeds the signal to sink in chunks of up to `frames` frames.
template <typename F> void feed(const signal& s, std::size_t frames, F&& sink) {
    audio_chunk_impl chunk;
    for (std::size_t first = 0; first < s.frames(); first += frames) {
        const std::size_t n = std::min(frames, s.frames() - first);
        audio_chunk_set_data(chunk, s.samples.data() + first * s.channels, n, {s.rate, s.channels, s.mask});
        sink(static_cast<const audio_chunk&>(chunk));
    }
}

} // namespace rg_test
