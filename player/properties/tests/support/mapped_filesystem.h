// A file system double over the local disc. It claims "<scheme>://" paths,
// which stand for the plain path after the scheme, and behaves as the local
// file system does, except that it counts folder listings and writes, and
// fails the write whose number the test sets (counting from 1 over every
// file it opened for writing). It can call itself remote, and run a hook of
// the test's before each open for reading (to hold a fetch at a gate). Any
// thread; set the hook and the remote flag before other threads use it.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "player/filesystems/local_filesystem.h"

namespace imaging_test {

class mapped_filesystem : public tamberlyne_io::local_filesystem {
public:
    explicit mapped_filesystem(std::string scheme) : m_prefix(std::move(scheme) + "://") {}

    std::atomic<int> listings{0};
    std::atomic<int> writes{0};
    std::atomic<int> failingWrite{0}; // 0: none fails
    std::atomic<int> reads{0};        // files opened for reading
    bool remote = false;
    std::function<void(const char* path)> beforeRead;

    bool is_remote(const char*) override { return remote; }

    // The path this double hands to the local file system.
    std::string mapped(const char* path) const {
        return std::string(path).rfind(m_prefix, 0) == 0 ? std::string(path + m_prefix.size())
                                                         : std::string(path);
    }

    bool is_our_path(const char* path) override { return std::string(path).rfind(m_prefix, 0) == 0; }
    bool get_canonical_path(const char* path, zcl::string_base& out) override {
        out.set_bounded(path);
        return true;
    }
    bool get_display_path(const char* path, zcl::string_base& out) override {
        out.set_bounded(mapped(path).c_str());
        return true;
    }
    void open(tamberlyne_io::file_ptr& out, const char* path, tamberlyne_io::t_open_mode mode,
              tamberlyne_io::abort_callback& abort) override;
    void remove(const char* path, tamberlyne_io::abort_callback& abort) override {
        local_filesystem::remove(mapped(path).c_str(), abort);
    }
    void move(const char* from, const char* to, tamberlyne_io::abort_callback& abort) override {
        local_filesystem::move(mapped(from).c_str(), mapped(to).c_str(), abort);
    }
    tamberlyne_io::t_filestats2 get_stats2(const char* path, uint32_t flags,
                                           tamberlyne_io::abort_callback& abort) override {
        return local_filesystem::get_stats2(mapped(path).c_str(), flags, abort);
    }
    void list_directory_v3(const char* path, tamberlyne_io::directory_callback_v3& callback, unsigned flags,
                           tamberlyne_io::abort_callback& abort) override {
        ++listings;
        local_filesystem::list_directory_v3(mapped(path).c_str(), callback, flags, abort);
    }
    bool file_exists(const char* path, tamberlyne_io::abort_callback& abort) override {
        return local_filesystem::file_exists(mapped(path).c_str(), abort);
    }
    bool directory_exists(const char* path, tamberlyne_io::abort_callback& abort) override {
        return local_filesystem::directory_exists(mapped(path).c_str(), abort);
    }
    tlyn::string::ptr get_native_path(const char* path, tamberlyne_io::abort_callback& abort) override {
        return local_filesystem::get_native_path(mapped(path).c_str(), abort);
    }
    tamberlyne_io::t_filestats2 get_attribute_hints(const char* path) override {
        return local_filesystem::get_attribute_hints(mapped(path).c_str());
    }

private:
    std::string m_prefix;
};

} // namespace imaging_test
