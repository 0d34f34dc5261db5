// Shared by the plug-in tests: a temporary folder, running a program (no
// shell) with its standard output captured through a real pipe, and a file
// over bytes in memory that can pose as a stream of unknown size which
// cannot seek, or as a remote file.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sdk/filesystem/file.h"
#include "sdk/service/service.h"

extern char** environ;

namespace media_test {

class temp_folder {
public:
    temp_folder() {
        char pattern[] = "/tmp/tam-plugin-XXXXXX";
        path = ::mkdtemp(pattern);
    }
    ~temp_folder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string operator/(const std::string& name) const { return path + "/" + name; }
    std::string path;
};

inline std::string read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

inline void write_bytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Runs the program with standard output into a pipe; returns what it wrote,
// and sets status to its exit code (-1 when it did not exit normally).
inline std::string capture(const std::vector<std::string>& args, int* status = nullptr) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    std::string out;
    char buffer[65536];
    for (ssize_t n; spawned == 0 && (n = ::read(ends[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(ends[0]);
    int s = -1;
    if (spawned == 0) ::waitpid(pid, &s, 0);
    if (status) *status = spawned == 0 && WIFEXITED(s) ? WEXITSTATUS(s) : -1;
    return out;
}

// Runs the program, its output thrown away; the exit code.
inline int run(const std::vector<std::string>& args) {
    int status = -1;
    capture(args, &status);
    return status;
}

// A file over bytes. As a stream it cannot seek and its size is unknown, the
// way a pipe reads; as remote it says so. Reads may be recorded.
class memory_file : public tamberlyne_io::file {
public:
    explicit memory_file(std::string bytes, bool stream = false, bool remote = false)
        : m_bytes(std::move(bytes)), m_stream(stream), m_remote(remote) {}

    std::size_t read(void* buffer, std::size_t n, tamberlyne_io::abort_callback& abort) override {
        if (abort.is_aborting()) throw tamberlyne_io::exception_aborted();
        n = std::min<std::size_t>(n, m_bytes.size() - std::min(m_position, m_bytes.size()));
        if (n) std::memcpy(buffer, m_bytes.data() + m_position, n);
        m_position += n;
        highest_read = std::max(highest_read, m_position);
        return n;
    }
    void write(const void* buffer, std::size_t n, tamberlyne_io::abort_callback&) override {
        if (m_stream) throw tamberlyne_io::exception_io_denied();
        if (m_position + n > m_bytes.size()) m_bytes.resize(m_position + n);
        std::memcpy(m_bytes.data() + m_position, buffer, n);
        m_position += n;
    }
    tamberlyne_io::t_filesize get_size(tamberlyne_io::abort_callback&) override {
        return m_stream ? tamberlyne_io::filesize_invalid : m_bytes.size();
    }
    tamberlyne_io::t_filesize get_position(tamberlyne_io::abort_callback&) override { return m_position; }
    void resize(tamberlyne_io::t_filesize size, tamberlyne_io::abort_callback&) override {
        if (m_stream) throw tamberlyne_io::exception_io_denied();
        m_bytes.resize(size);
        m_position = std::min<std::size_t>(m_position, size);
    }
    void seek(tamberlyne_io::t_filesize position, tamberlyne_io::abort_callback&) override {
        if (m_stream) throw tamberlyne_io::exception_io_object_not_seekable();
        if (position > m_bytes.size()) throw tamberlyne_io::exception_io_seek_out_of_range();
        m_position = position;
    }
    bool can_seek() override { return !m_stream; }
    bool get_content_type(zcl::string_base&) override { return false; }
    void reopen(tamberlyne_io::abort_callback& abort) override { seek(0, abort); }
    bool is_remote() override { return m_remote; }

    const std::string& bytes() const { return m_bytes; }
    std::size_t highest_read = 0;

private:
    std::string m_bytes;
    std::size_t m_position = 0;
    bool m_stream, m_remote;
};

inline service_ptr_t<memory_file> make_memory_file(std::string bytes, bool stream = false,
                                                   bool remote = false) {
    return new service_impl_t<memory_file>(std::move(bytes), stream, remote);
}

} // namespace media_test
