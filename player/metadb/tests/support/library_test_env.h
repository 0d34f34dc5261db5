// Shared set-up of the media library tests: a test core over this program's
// factories with a temporary profile, a main-thread queue the test runs by
// hand, and the library's state emptied before and after.
#pragma once

#include <unistd.h>

#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "player/metadb/library/library_callbacks.h"
#include "player/metadb/library/library_config.h"
#include "player/metadb/library/library_folder_client.h"
#include "player/metadb/library/library_manager_impl.h"
#include "sdk/service/console.h"
#include "sdk/threads/main_thread_callback.h"
#include "sdk/testing/test_core_api.h"

namespace library_test {

// Holds queued main-thread work, queued by any thread, until the test runs
// it.
class held_queue : public main_thread_queue {
public:
    // Nothing runs here, whichever thread calls, so a test decides when main-thread work happens.
    void queue_main_thread_callback(service_ptr_t<main_thread_callback> callback) override {
        std::lock_guard<std::mutex> guard(lock);
        pending.push_back(callback);
    }
    // Runs what is queued, including what the callbacks queue.
    void run_all() {
        // Each pass takes the whole list under the lock and runs it after the lock is released,
        // because a callback that queues more work locks the same mutex. If A queues B, the first
        // pass runs A, the second B, and the third finds nothing and returns. A callback that
        // queues itself every time would keep this going for ever.
        for (;;) {
            std::vector<service_ptr_t<main_thread_callback>> now;
            {
                std::lock_guard<std::mutex> guard(lock);
                now.swap(pending);
            }
            if (now.empty()) return;
            for (auto& callback : now)
                callback->callback_run();
        }
    }
    // Counts waiting callbacks only; those run_all() has already taken out are not included.
    std::size_t size() {
        std::lock_guard<std::mutex> guard(lock);
        return pending.size();
    }
    std::mutex lock;
    std::vector<service_ptr_t<main_thread_callback>> pending;
};

// Keeps every console line.
class console_capture : public console_sink {
public:
    void print(const char* text, std::ptrdiff_t length) override {
        std::lock_guard<std::mutex> guard(lock);
        // A negative length means the text ends at its zero byte; otherwise exactly that many
        // bytes are taken and no zero byte is needed.
        lines.push_back(length < 0 ? std::string(text) : std::string(text, static_cast<std::size_t>(length)));
    }
    // Returns a copy, so a test can go through the lines while other threads still print.
    std::vector<std::string> copy() {
        std::lock_guard<std::mutex> guard(lock);
        return lines;
    }
    std::mutex lock;
    std::vector<std::string> lines;
};

// Runs a shell command line; its exit code, or -1.
inline int run_command(const std::string& command) {
    const int status = std::system(command.c_str());
    // The result of system() is a wait status, not an exit code. A shell ended by a signal, or one
    // that could not be started, gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline void write_bytes(const std::string& path, const std::string& bytes) {
    // The stream is a temporary that closes at the end of this statement, so the bytes are in the
    // file on return. Earlier content is replaced.
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Little-endian 32-bit number, as the configuration files store it.
inline std::string u32(uint32_t value) {
    std::string out(4, '\0');
    // The lowest byte goes first: 258 becomes the bytes 2, 1, 0, 0.
    for (int i = 0; i < 4; ++i)
        out[static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
    return out;
}

// The length counts bytes and no zero byte follows the text: "ab" becomes 2, 0, 0, 0, a, b.
inline std::string text32(const std::string& text) {
    return u32(static_cast<uint32_t>(text.size())) + text;
}

struct folder_record {
    std::string path;
    uint32_t flags;
};

// The number of folders comes first, then path and flags of each. One folder "/m" takes 4 + (4 +
// 2) + 4 = 14 bytes.
inline std::string folders_file(const std::vector<folder_record>& folders) {
    std::string out = u32(static_cast<uint32_t>(folders.size()));
    for (const folder_record& f : folders)
        out += text32(f.path) + u32(f.flags);
    return out;
}

// There is no count in front, so the order matters: restrict text, then exclude text. Two empty
// texts give eight zero bytes.
inline std::string filters_file(const std::string& restrict_text, const std::string& exclude_text) {
    return text32(restrict_text) + text32(exclude_text);
}

class library_env {
public:
    library_env() {
        char pattern[] = "/tmp/library-test-XXXXXX";
        profile = mkdtemp(pattern);
        api.profile_path = profile;
        api.clear_class(main_thread_queue::class_guid);
        // The service_ptr_t handed to api holds the queue; queue_object is a plain pointer beside
        // it for queue() and is good only while api keeps the service.
        queue_object = new service_impl_t<held_queue>();
        api.add<main_thread_queue>(service_ptr_t<main_thread_queue>(queue_object));
        api.clear_class(library_callback::class_guid);
        services_available = true;
        start_over();
    }
    ~library_env() {
        // The library's state is emptied while api and the profile folder still exist, since both
        // go only afterwards.
        start_over();
        std::error_code ec;
        std::filesystem::remove_all(profile, ec);
    }
    library_env(const library_env&) = delete;
    library_env& operator=(const library_env&) = delete;

    held_queue& queue() { return *queue_object; }
    tlyn_library::library_manager_impl& manager() { return tlyn_library::library_manager_impl::get_impl(); }
    std::string library_folder() const { return profile + "/library-v2.0"; }

    // Declared before api, so it is destroyed after it.
    std::string profile;
    tam_testing::scoped_test_core_api api{service_factory_base::list_head()};

private:
    // All of this state belongs to the process and not to one object, so it would otherwise pass
    // from test to test. As the constructor ends with this call, a watcher factory or a
    // configuration must be installed after the object is built.
    static void start_over() {
        tlyn_library::library_manager_impl::get_impl().reset_for_tests();
        tlyn_library::callbacks_reset_for_tests();
        tlyn_library::library_config_install({});
        tlyn_library::library_config_forget_loaded();
        tlyn_library::set_library_watcher_factory({});
    }

    held_queue* queue_object;
};

} // namespace library_test
