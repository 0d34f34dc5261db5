// ZIP archives made at test time by the zip and 7z programs and by Python's
// zipfile, in a temporary folder that goes away with the test; and byte
// patches for damaged ones. Header only.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace zip_test {

class folder {
public:
    folder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tam-zip-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~folder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    folder(const folder&) = delete;
    folder& operator=(const folder&) = delete;
    std::string operator/(const std::string& name) const { return path + "/" + name; }
    std::string url(const std::string& name) const { return "file://" + path + "/" + name; }
    std::string path;
};

inline void write_bytes(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// Runs a program in the folder cwd, its output thrown away; the exit code
// (-1 when it could not start or did not exit normally).
inline int run_in(const std::string& cwd, const std::vector<std::string>& args) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs a Python script in cwd with the arguments after it (sys.argv[1:]).
inline int python_in(const std::string& cwd, const std::string& script, std::vector<std::string> args = {}) {
    args.insert(args.begin(), {"python3", "-c", script});
    return run_in(cwd, args);
}

// Bytes with a recognisable pattern that Deflate cannot shrink much.
inline std::string noise(std::size_t size, uint32_t seed = 1) {
    std::string out(size, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (auto& c : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x);
    }
    return out;
}

// Little-endian field access into archive bytes.
inline uint32_t get32(const std::string& b, std::size_t at) {
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
           uint32_t(uint8_t(b[at + 3])) << 24;
}
inline void put32(std::string& b, std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<char>(v >> (8 * i));
}
// Offsets of every occurrence of a four-byte record signature.
inline std::vector<std::size_t> find_records(const std::string& b, uint32_t signature) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i + 4 <= b.size(); ++i)
        if (get32(b, i) == signature) out.push_back(i);
    return out;
}
inline constexpr uint32_t local_signature = 0x04034b50;
inline constexpr uint32_t central_signature = 0x02014b50;

} // namespace zip_test
