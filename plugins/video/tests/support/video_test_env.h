// The video plug-in's test set-up: one test core serving every factory the
// program links, a profile folder of its own under the temporary folder, and
// a recorder of the log lines. Header only.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "plugins/video/core/cfgex.h"
#include "plugins/video/core/log/log_core.h"
#include "plugins/video/extbin/startup_stage.h"
#include "sdk/filesystem/file.h"
#include "sdk/service/abort_callback.h"
#include "sdk/service/component.h"
#include "sdk/testing/test_core_api.h"

namespace video_test {

// The profile folder of this process's core; removed as the process ends.
inline std::string& profile_folder() {
    static std::string path;
    return path;
}

// The program's core, with a fresh profile folder; installed on first use.
// The folder goes when the process exits, after everything made after the
// core: each test program of the suite makes one, and thousands of them
// left in the temporary folder slow down whatever lists it.
inline tam_testing::test_core_api& core() {
    static tam_testing::test_core_api* api = [] {
        auto* made = new tam_testing::test_core_api(service_factory_base::list_head());
        char pattern[] = "/tmp/tam_video_profile_XXXXXX";
        made->profile_path = ::mkdtemp(pattern);
        profile_folder() = pattern;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(profile_folder(), ignored);
        });
        g_core_api = made;
        return made;
    }();
    return *api;
}

// The whole file; empty when it cannot be read.
inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// What a shell command writes to its standard output; empty when it cannot
// be started.
inline std::string command_output(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

// Makes a file with ffmpeg from its arguments; fails the test when it cannot.
inline void make(const std::string& args, const std::string& path) {
    const std::string command = "ffmpeg -nostdin -v error -y " + args + " '" + path + "' 2>&1";
    const std::string out = command_output(command);
    ASSERT_TRUE(std::filesystem::exists(path)) << command << "\n" << out;
}

// A folder of its own for one test, removed with the object.
class TestDir {
public:
    TestDir() {
        char pattern[] = "/tmp/tam_video_test_XXXXXX";
        m_path = ::mkdtemp(pattern);
    }
    ~TestDir() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    const std::string& path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// Collects the formatted lines of every record while it lives.
class LogRecorder {
public:
    LogRecorder() : m_sink(std::make_shared<Sink>()) { util::log::AddSink(m_sink); }
    ~LogRecorder() { util::log::RemoveSink(m_sink); }
    std::vector<std::string> lines() {
        std::lock_guard lock(m_sink->lock);
        return m_sink->lines;
    }
    std::vector<util::log::Record> records() {
        std::lock_guard lock(m_sink->lock);
        return m_sink->records;
    }
    // The lines that hold part.
    std::vector<std::string> matching(const std::string& part) {
        std::lock_guard lock(m_sink->lock);
        std::vector<std::string> out;
        for (const std::string& line : m_sink->lines)
            if (line.find(part) != std::string::npos) out.push_back(line);
        return out;
    }
    int count(const std::string& part) { return static_cast<int>(matching(part).size()); }

private:
    struct Sink : util::log::Sink {
        std::mutex lock;
        std::vector<std::string> lines;
        std::vector<util::log::Record> records;
        bool accepts(const util::log::Record&) override { return true; }
        void consume(const util::log::Record& r) override {
            std::lock_guard l(lock);
            lines.push_back(util::log::FormatLine(r));
            records.push_back(r);
        }
    };
    std::shared_ptr<Sink> m_sink;
};

// A stream over bytes in memory, for payloads and configuration streams.
class MemoryStream final : public tamberlyne_io::stream_reader, public tamberlyne_io::stream_writer {
public:
    MemoryStream() = default;
    explicit MemoryStream(std::string bytes) : m_bytes(std::move(bytes)) {}
    std::size_t read(void* buffer, std::size_t bytes, tamberlyne_io::abort_callback&) override {
        const std::size_t n = std::min(bytes, m_bytes.size() - m_pos);
        std::memcpy(buffer, m_bytes.data() + m_pos, n);
        m_pos += n;
        return n;
    }
    void write(const void* buffer, std::size_t bytes, tamberlyne_io::abort_callback&) override {
        m_bytes.append(static_cast<const char*>(buffer), bytes);
    }
    const std::string& bytes() const { return m_bytes; }

private:
    std::string m_bytes;
    std::size_t m_pos = 0;
};

// The payload the variable writes now.
inline std::string payload_of(cfgex::base& v) {
    MemoryStream s;
    v.write_payload(s, tamberlyne_io::g_abort_dummy);
    return s.bytes();
}

// Loads a payload through the reader entry point, as the stream reader does.
inline void load_payload(cfgex::base& v, const std::string& bytes) {
    MemoryStream s(bytes);
    try {
        v.set_data_raw(&s, bytes.size(), tamberlyne_io::g_abort_dummy);
    } catch (const tamberlyne_io::exception_io_data&) {
    }
}

inline std::string le32(uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = char(v >> (8 * i));
    return s;
}

// Delivers a start-up stage to every init_stage_callback of the program,
// then waits for the probes the stage began: a test process that ended
// with one still running would pull the statics it uses from under it,
// where the program's quit waits for them.
inline void run_stage(uint32_t stage) {
    for (service_factory_base* f = service_factory_base::list_head(); f; f = f->get_next()) {
        if (!(f->get_class_guid() == init_stage_callback::class_guid)) continue;
        service_ptr created;
        f->instance_create(created);
        service_ptr_t<init_stage_callback> callback;
        if (created.service_query_t(callback)) callback->on_init_stage(stage);
    }
    extbin::WaitForStartupProbes();
}

// Resets every variable of the catalogue.
inline void reset_all() {
    for (cfgex::base* v = cfgex::writer_list(); v; v = v->next_writer()) v->reset();
}

// Every setting at its default before and after each test.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        core();
        reset_all();
    }
    void TearDown() override { reset_all(); }
};

// Requests go straight to the loopback peers, whatever the caller's
// environment names as proxies.
inline void clear_proxy_environment() {
    for (const char* name : {"no_proxy", "NO_PROXY", "http_proxy", "https_proxy", "all_proxy"}) ::unsetenv(name);
}

// Runs check in a child process with the test core (for work that is
// settled once per process, such as a library binding); check returns the
// failure's text, empty when all held.
template <typename F> void InChild(F check) {
    EXPECT_EXIT(
        {
            core();
            const std::string failure = check();
            if (!failure.empty()) std::fprintf(stderr, "%s\n", failure.c_str());
            std::fflush(stderr);
            _exit(failure.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Empty when got is want, else what went wrong, for InChild's checks.
inline std::string Expect(const std::string& what, const std::string& got, const std::string& want) {
    return got == want ? std::string() : what + ": \"" + got + "\" instead of \"" + want + "\"";
}

} // namespace video_test
