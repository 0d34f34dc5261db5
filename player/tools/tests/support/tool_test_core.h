// What the tests of the tools' commands share: a test core with real files
// behind the local file system, the ffmpeg plug-in as the only decoder and
// tag writer (its writers may be wrapped by a test), the standard tag
// processors, a threaded process that runs each job on a worker thread at
// once (or keeps it), and recorders for popups and questions. Media are
// made by the command-line tools at test time in a temporary folder.
// Header only.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "player/core/config/config_store.h"
#include "player/core/services/md5_hasher.h"
#include "player/metadb/metadb_handle_impl.h"
#include "player/metadb/metadb_store.h"
#include "plugins/ffmpeg-decoder/decoder_presets.h"
#include "plugins/ffmpeg-decoder/ffmpeg_input.h"
#include "plugins/input-std/pcm_file_input.h"
#include "plugins/input-std/tag_processors.h"
#include "sdk/input/input.h"
#include "sdk/input/tag_processor.h"
#include "sdk/metadb/metadb.h"
#include "sdk/testing/test_core_api.h"
#include "sdk/threads/threaded_process.h"
#include "sdk/ui/popup_message.h"

namespace tool_test {

// A folder removed with the object.
class temp_folder {
public:
    temp_folder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tam_tools_XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
        m_path = pattern;
    }
    ~temp_folder() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    const std::string& path() const { return m_path; }
    std::string native(const std::string& name) const { return m_path + "/" + name; }
    std::string url(const std::string& name) const { return "file://" + native(name); }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& entry : std::filesystem::directory_iterator(m_path))
            out.push_back(entry.path().filename().string());
        return out;
    }

private:
    std::string m_path;
};

// A track database store in its own folder, installed for the object's
// lifetime.
class scoped_store {
public:
    scoped_store() {
        metadb2::store_options options;
        options.path = folder.native("metadb.sqlite");
        options.tokens = [] { return service_ptr(); };
        metadb2::install_store(std::make_unique<metadb2::store>(std::move(options)));
    }
    ~scoped_store() { metadb2::install_store(nullptr); }

private:
    temp_folder folder;
};

// Runs a command line made of the tests' own words and the temporary
// folder's paths; throws when it fails.
inline void run(const std::string& command) {
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) throw std::runtime_error("failed: " + command);
}

inline std::string capture(const std::string& command) {
    std::string out;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, got);
    pclose(pipe);
    return out;
}

inline std::string bytes_of(const std::string& native) {
    std::ifstream in(native, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Opens everything through the ffmpeg plug-in; wrap_writer, when set, may
// replace a writer by one of its own, and custom_decoder may open a decoder
// of the test's own for a path (none: the plug-in's).
class ffmpeg_input_manager : public input_manager_v2 {
public:
    using writer_wrap = std::function<service_ptr_t<input_info_writer_v2>(service_ptr_t<input_info_writer_v2>,
                                                                          const std::string& path)>;
    service_ptr open(const GUID& cls, file_ptr hint, const char* path, abort_callback& abort, GUID*) override {
        service_ptr out;
        open_v2(out, cls, hint, path, false, nullptr, abort, nullptr);
        return out;
    }
    void open_v2(service_ptr& out, const GUID& cls, file_ptr hint, const char* path, bool,
                 const service_ptr_t<event_logger>&, abort_callback& abort, GUID*) override {
        const bool writing = cls == input_info_writer::class_guid || cls == input_info_writer_v2::class_guid;
        if (!writing && custom_decoder) {
            service_ptr_t<input_decoder> own = custom_decoder(path);
            if (own.is_valid()) {
                out = own;
                return;
            }
        }
        service_ptr made;
        ffmpeg.open_v3(made, writing ? input_info_writer_v2::class_guid : cls, hint, path, nullptr, abort);
        if (!writing || !wrap_writer) {
            out = made;
            return;
        }
        service_ptr_t<input_info_writer_v2> writer;
        service_query_forced(writer, made);
        out = static_cast<input_info_reader*>(wrap_writer(writer, path).get_ptr());
    }
    writer_wrap wrap_writer;
    std::function<service_ptr_t<input_decoder>(const std::string& path)> custom_decoder;
    service_impl_single_t<ffmpeg_decoder::ffmpeg_input_entry> ffmpeg;
};

// Keeps each job; runs it at once on a worker thread unless hold is set.
class instant_threaded_process : public threaded_process {
public:
    struct started {
        service_ptr_t<threaded_process_callback> job;
        uint32_t flags;
        std::string title;
    };
    bool run_modal(const service_ptr_t<threaded_process_callback>& job, uint32_t flags, platform::window_handle,
                   const char* title, std::size_t) override {
        return start(job, flags, title);
    }
    bool run_modeless(const service_ptr_t<threaded_process_callback>& job, uint32_t flags,
                      platform::window_handle, const char* title, std::size_t) override {
        return start(job, flags, title);
    }
    // The progress values the last job reported.
    std::vector<uint32_t> progress() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_progress;
    }
    std::vector<started> jobs;
    bool hold = false;

private:
    bool start(const service_ptr_t<threaded_process_callback>& job, uint32_t flags, const char* title) {
        jobs.push_back({job, flags, title});
        if (hold) return true;
        struct recording_status : threaded_process_status_progress_only {
            explicit recording_status(instant_threaded_process& owner) : m_owner(owner) {}
            void report_progress(uint32_t value) override {
                std::lock_guard<std::mutex> guard(m_owner.m_lock);
                m_owner.m_progress.push_back(value);
            }
            instant_threaded_process& m_owner;
        } status(*this);
        job->on_start({});
        tamberlyne_io::abort_callback_impl abort;
        std::thread([&] {
            try {
                job->run(status, abort);
            } catch (const std::exception&) {
                // The framework would show it; the tests look at the results.
            }
        }).join();
        job->on_finish({}, false);
        return true;
    }
    std::mutex m_lock; // guards m_progress
    std::vector<uint32_t> m_progress;
};

// Popups as "title|message".
class popup_recorder : public popup_message_service {
public:
    void show(const char* message, std::ptrdiff_t, const char* title, std::ptrdiff_t, unsigned) override {
        std::lock_guard<std::mutex> guard(lock);
        shown.push_back(std::string(title) + "|" + message);
    }
    std::vector<std::string> taken() {
        std::lock_guard<std::mutex> guard(lock);
        return shown;
    }
    std::mutex lock;
    std::vector<std::string> shown;
};

// Keeps the questions; the test answers them through their reply.
class question_recorder : public popup_message_v3 {
public:
    void show_query_async(const query& q) override {
        asked.push_back({q.title ? q.title : "", q.message ? q.message : "", q.buttons, q.defaultButton, q.icon,
                         q.reply});
    }
    uint32_t show_query(const query&) override { return 0; }
    struct question {
        std::string title, message;
        uint32_t buttons, defaultButton, icon;
        service_ptr_t<completion_notify> reply;
    };
    std::vector<question> asked;
};

// The test core of the tools' commands.
class tool_core {
public:
    tool_core() {
        config_store_impl::options options;
        options.folder = folder.path();
        options.poster = [](std::function<void()>) {};
        options.writeDelaySeconds = 60.0;
        config = std::make_unique<service_impl_single_t<config_store_impl>>(options);
        replace<tlyn::configStore>(config.get());
        replace<input_manager>(input.get_ptr());
        replace<threaded_process>(process.get_ptr());
        replace<popup_message_service>(popups.get_ptr());
        replace<popup_message_v3>(questions.get_ptr());
        replace<metadb>(&metadb_impl::instance());
        replace<md5_hasher>(&hasher);
        // The ffmpeg plug-in reads its programs' output through the PCM input.
        replace<input_entry>(new service_impl_t<input_std::pcm_file_input>());
        replace<tag_processor_id3v2>(new service_impl_t<input_std::tag_processor_id3v2_impl>());
        replace<tag_processor_trailing>(new service_impl_t<input_std::tag_processor_trailing_impl>());
        ::setenv("XDG_CACHE_HOME", folder.native("cache").c_str(), 1);
        const uint16_t on = ffmpeg_decoder::decoderDesc_t::enabled;
        ffmpeg_decoder::decodersSet({{"*.FLAC", "FLAC", "", "", on},
                                     {"*.WAV", "WAV", "", "", on},
                                     {"*.MP3", "MP3", "ID3v2", "", on}});
    }
    ~tool_core() {
        api.clear();
        config.reset();
    }

    template <typename I> void replace(I* object) {
        api.clear_class(I::class_guid);
        api.add<I>(service_ptr_t<I>(object));
    }
    metadb_handle_ptr handle(const std::string& path, uint32_t subsong = 0) {
        return metadb::get()->handle_create(path.c_str(), subsong);
    }

    temp_folder folder;
    service_impl_single_t<md5_hasher_impl> hasher;
    tam_testing::scoped_test_core_api api{service_factory_base::list_head()};
    scoped_store store;
    std::unique_ptr<service_impl_single_t<config_store_impl>> config;
    service_ptr_t<ffmpeg_input_manager> input = new service_impl_t<ffmpeg_input_manager>();
    service_ptr_t<instant_threaded_process> process = new service_impl_t<instant_threaded_process>();
    service_ptr_t<popup_recorder> popups = new service_impl_t<popup_recorder>();
    service_ptr_t<question_recorder> questions = new service_impl_t<question_recorder>();
};

} // namespace tool_test
