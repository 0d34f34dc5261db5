// Loading track info through the track database's I/O service: a small test
// input reads real files whose lines name the subsongs and their titles
// ("0 Alpha"; a line it cannot parse makes the file damaged), a stand-in for
// the threaded process runs each job at once and records how it was asked
// to, and a WAV file made by sox shows a decoder's open filling the record.
#include "player/metadb/metadb_io_impl.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "player/metadb/metadb_handle_impl.h"
#include "player/metadb/metadb_hint_list_impl.h"
#include "player/metadb/tests/support/list_playlist_manager.h"
#include "player/metadb/tests/support/metadb_test_env.h"
#include "sdk/playback/audio_chunk.h"
#include "sdk/service/core_api.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/input/input.h"
#include "sdk/input/input_helpers.h"
#include "sdk/threads/main_thread_callback.h"
#include "sdk/ui/popup_message.h"
#include "sdk/testing/empty_playlist_manager.h"

// POSIX leaves the declaration of environ to the program. run_program passes it on so that the
// child process gets this process's environment.
extern char** environ;

using metadb_test::temp_store;
using tamberlyne_io::abort_callback;

namespace {

// ---- The test input ----------------------------------------------------------

std::mutex g_log_lock;
std::vector<std::string> g_opens; // "reader <path>" / "decoder <path>", in order
// Counts the attempt, so a read that fails because the subsong is missing is included. Reads
// through wav_decoder are not.
int g_info_reads = 0;             // get_info calls of text readers

void log_open(const std::string& what) {
    std::lock_guard<std::mutex> guard(g_log_lock);
    g_opens.push_back(what);
}

// A ".tst" file; a ".tst0" file is the same on a file system without time
// stamps (its statistics always carry time 0).
class text_reader : public input_info_reader {
public:
    explicit text_reader(const char* path)
        : m_path(path), m_titles(metadb_test::read_subsong_titles(path + 7)) {}
    uint32_t get_subsong_count() override { return static_cast<uint32_t>(m_titles.size()); }
    // Turns a position into a subsong number, in ascending order since the map is sorted. For a
    // file with "0 One" and "3 Three", index 1 gives 3. The index must be below
    // get_subsong_count().
    uint32_t get_subsong(uint32_t index) override { return std::next(m_titles.begin(), index)->first; }
    void get_info(uint32_t subsong, file_info& info, abort_callback&) override {
        ++g_info_reads;
        // The argument here is the subsong number itself, not a position, so a number the file
        // does not list ends as a data error.
        auto it = m_titles.find(subsong);
        if (it == m_titles.end()) throw tamberlyne_io::exception_io_data();
        info.replace_meta_field("title", it->second.c_str());
    }
    tamberlyne_io::t_filestats get_file_stats(abort_callback& abort) override {
        tamberlyne_io::t_filestats stats;
        bool writable = false;
        tamberlyne_io::filesystem::g_get_stats(m_path.c_str(), stats, writable, abort);
        // Everything but the time stays real, the size included, so a caller that compares
        // statistics sees a file whose time says nothing.
        if (m_path.size() > 5 && m_path.compare(m_path.size() - 5, 5, ".tst0") == 0) stats.m_timestamp = 0;
        return stats;
    }

private:
    std::string m_path;
    std::map<uint32_t, std::string> m_titles;
};

uint16_t le16(const unsigned char* p) {
    return uint16_t(p[0] | p[1] << 8);
}
// Each byte is widened before its shift, so a top byte of 0x80 or more does not land in the sign
// bit of an int. The bytes 22 56 00 00 (hex) give 0x5622, which is 22050.
uint32_t le32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Reads the header of a PCM WAV file: enough to report what a decoder knows
// once it has opened a file.
class wav_decoder : public input_decoder {
public:
    explicit wav_decoder(const char* path) : m_path(path) {
        std::ifstream in(path + 7, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
        // A WAV file starts with "RIFF", a four-byte size and "WAVE". The length test comes first,
        // since compare() throws std::out_of_range when its start lies beyond the end of the
        // string.
        if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0)
            throw tamberlyne_io::exception_io_data();
        // Walks the chunks, each with a four-byte name and a four-byte size ahead of its content.
        // The walk ends when fewer than eight bytes are left.
        for (std::size_t at = 12; at + 8 <= bytes.size();) {
            const uint32_t size = le32(b + at + 4);
            // The last field used, the bits per sample, sits at offset 22 and is two bytes long,
            // so the chunk must reach at + 24.
            if (bytes.compare(at, 4, "fmt ") == 0 && at + 24 <= bytes.size()) {
                m_channels = le16(b + at + 10);
                m_rate = le32(b + at + 12);
                m_bits = le16(b + at + 22);
            } else if (bytes.compare(at, 4, "data") == 0) {
                // The size comes from the chunk's header; the samples themselves are not looked
                // at.
                m_data = size;
            }
            // Chunks are padded to an even length and the padding is not part of the size: a size
            // of 5 moves on by 8 + 5 + 1 = 14 bytes.
            at += 8 + size + (size & 1);
        }
        // Without a usable "fmt " chunk these fields keep their 0, and the file counts as damaged.
        // A missing "data" chunk is accepted and leaves m_data at 0.
        if (!m_rate || !m_channels || !m_bits) throw tamberlyne_io::exception_io_data();
    }
    uint32_t get_subsong_count() override { return 1; }
    uint32_t get_subsong(uint32_t) override { return 0; }
    void get_info(uint32_t, file_info& info, abort_callback&) override {
        // Bytes divided by bytes per frame, then by frames per second. Half a second of 16-bit
        // mono at 22050 Hz is 22050 bytes: 22050 / (1 * 2) / 22050 = 0.5.
        info.set_duration(double(m_data) / (m_channels * (m_bits / 8)) / m_rate);
        info.replace_info_field("samplerate", std::to_string(m_rate).c_str());
        info.replace_info_field("channels", std::to_string(m_channels).c_str());
        info.replace_info_field("codec", "PCM");
    }
    tamberlyne_io::t_filestats get_file_stats(abort_callback& abort) override {
        tamberlyne_io::t_filestats stats;
        bool writable = false;
        tamberlyne_io::filesystem::g_get_stats(m_path.c_str(), stats, writable, abort);
        return stats;
    }
    // The decoding half does nothing: run reports the end of the audio at once, because the tests
    // need no more than an open and the info that comes with it.
    void initialize(uint32_t, uint32_t, abort_callback&) override {}
    bool run(audio_chunk&, abort_callback&) override { return false; }
    void seek(double, abort_callback&) override {}
    bool can_seek() override { return false; }
    bool get_dynamic_info(file_info&, double&) override { return false; }
    bool get_dynamic_info_track(file_info&, double&) override { return false; }
    void on_idle(abort_callback&) override {}

private:
    std::string m_path;
    uint32_t m_rate = 0, m_channels = 0, m_bits = 0, m_data = 0;
};

// The length test keeps s.size() - n from wrapping when the tail is longer than the string. A name
// ending in ".tst0" does not end in ".tst", so open_v2 tests for both.
bool ends_with(const std::string& s, const char* tail) {
    const std::size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// Stands in for the playback engine's input manager.
class test_input_manager : public input_manager_v2 {
public:
    // Goes through open_v2, so both ways of opening use the same choice of reader and the same
    // log.
    service_ptr open(const GUID& cls, file_ptr hint, const char* path, abort_callback& abort,
                     GUID*) override {
        service_ptr out;
        open_v2(out, cls, hint, path, false, nullptr, abort, nullptr);
        return out;
    }
    // The requested class and the file's ending choose the object together: a ".tst" file has a
    // reader but no decoder, while a ".wav" file has both, served by the same type. The log entry
    // is made before the object is built, so an open that throws in the constructor is counted
    // too.
    void open_v2(service_ptr& out, const GUID& cls, file_ptr, const char* path, bool,
                 const service_ptr_t<event_logger>&, abort_callback&, GUID*) override {
        const std::string p(path);
        if (cls == input_decoder::class_guid && ends_with(p, ".wav")) {
            log_open("decoder " + p);
            out = new service_impl_t<wav_decoder>(path);
        } else if (cls == input_info_reader::class_guid && (ends_with(p, ".tst") || ends_with(p, ".tst0"))) {
            log_open("reader " + p);
            out = new service_impl_t<text_reader>(path);
        } else if (cls == input_info_reader::class_guid && ends_with(p, ".wav")) {
            log_open("reader " + p);
            out = new service_impl_t<wav_decoder>(path);
        } else {
            // Reached for an unknown ending, and also for a known ending asked for with a class it
            // does not offer, such as a decoder for ".tst".
            throw tamberlyne_io::exception_io_no_handler_for_path();
        }
    }
};
service_factory_single_t<test_input_manager, input_manager> g_input_manager;

// ---- The threaded process stand-in -------------------------------------------

class recording_status : public threaded_process_status {
public:
    void report_progress(uint32_t value) override { progress.push_back(value); }
    void report_secondary_progress(uint32_t) override {}
    void show_item(const char*, std::size_t) override {}
    void show_item_path(const char* text, std::size_t) override { items.push_back(text); }
    void show_title(const char*, std::size_t) override {}
    void refresh_now() override {}
    bool paused() override { return false; }
    bool wait_while_paused() override { return true; }
    std::vector<uint32_t> progress;
    std::vector<std::string> items;
};

// Runs each job at once: on_start, run on a worker thread, on_finish.
class instant_threaded_process : public threaded_process {
public:
    // The flags are recorded in decimal, so the tests look for 21 where the flag value is 0x15.
    // The job has already finished when this returns.
    bool run_modal(const service_ptr_t<threaded_process_callback>& job, uint32_t flags,
                   platform::window_handle, const char* title, std::size_t) override {
        runs.push_back("modal " + std::to_string(flags) + " " + title);
        run(job);
        return true;
    }
    // Differs from the modal form in the recorded word alone: the job has also finished before
    // this returns, which lets tests check results straight after an asynchronous call.
    bool run_modeless(const service_ptr_t<threaded_process_callback>& job, uint32_t flags,
                      platform::window_handle, const char* title, std::size_t) override {
        runs.push_back("modeless " + std::to_string(flags) + " " + title);
        run(job);
        return true;
    }
    // on_start and on_finish run on the calling thread and the work between them on another, so
    // code that depends on its thread is exercised. The join puts all effects of the job in place
    // before on_finish.
    void run(const service_ptr_t<threaded_process_callback>& job) {
        // Starts a fresh record, so status describes the latest job while runs keeps growing until
        // a test clears it.
        status = recording_status();
        job->on_start({});
        tamberlyne_io::abort_callback_impl abort;
        std::thread([&] {
            // An abort ends the job quietly. Another exception leaving the thread's function would
            // end the whole test program through std::terminate.
            try {
                job->run(status, abort);
            } catch (const tamberlyne_io::exception_aborted&) {
            }
        }).join();
        job->on_finish({}, false);
    }
    std::vector<std::string> runs;
    recording_status status;
};
service_factory_single_t<instant_threaded_process, threaded_process> g_threaded_process;

// Keeps each message as "title|icon|text" for comparison as one string. The length arguments are
// ignored, so the texts must be null-terminated.
class popup_recorder : public popup_message_service {
public:
    void show(const char* message, std::ptrdiff_t, const char* title, std::ptrdiff_t,
              unsigned icon) override {
        shown.push_back(std::string(title) + "|" + std::to_string(icon) + "|" + message);
    }
    std::vector<std::string> shown;
};
service_factory_single_t<popup_recorder, popup_message_service> g_popups;

using metadb_test::list_playlist_manager;
service_factory_single_t<list_playlist_manager, playlist_manager> g_playlists;

// The main thread's queue: callbacks wait until the test drains them.
class held_queue : public main_thread_queue {
public:
    // Callbacks may arrive from a worker thread, hence the lock. Nothing runs here, which lets a
    // test check that an answer has not come early.
    void queue_main_thread_callback(service_ptr_t<main_thread_callback> callback) override {
        std::lock_guard<std::mutex> guard(lock);
        held.push_back(callback);
    }
    // Runs what is held on the caller's thread and returns how many callbacks that was. The list
    // is swapped out under the lock and run without it: a callback that queues another would
    // otherwise lock the same mutex twice. The new one waits for the next drain and is not in the
    // count.
    int drain() {
        std::vector<service_ptr_t<main_thread_callback>> now;
        {
            std::lock_guard<std::mutex> guard(lock);
            now.swap(held);
        }
        for (auto& c : now)
            c->callback_run();
        return static_cast<int>(now.size());
    }
    std::mutex lock;
    std::vector<service_ptr_t<main_thread_callback>> held;
};
service_factory_single_t<held_queue, main_thread_queue> g_queue;

// Runs a program found through PATH and waits for it. The result is its exit code, or -1 if it
// could not be started or was ended by a signal. args must hold at least the program's name.
int run_program(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    // The argument array must end in a null pointer. The other entries point into args, which
    // outlives the call.
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// ---- Fixture -----------------------------------------------------------------

class MetadbIo : public testing::Test {
protected:
    MetadbIo() {
        g_opens.clear();
        g_info_reads = 0;
        tp().runs.clear();
        popups().shown.clear();
    }

    static instant_threaded_process& tp() { return g_threaded_process.get_static_instance(); }
    static popup_recorder& popups() { return g_popups.get_static_instance(); }
    static service_ptr_t<metadb_io> io() { return metadb_io::get(); }

    std::string make_file(const std::string& name, const std::string& content) {
        const std::string path = "file://" + store.folder + "/" + name;
        std::ofstream(path.substr(7), std::ios::binary | std::ios::trunc) << content;
        return path;
    }
    // Tests compare handles made by separate calls, which relies on the same path and subsong
    // giving an equal handle.
    static metadb_handle_ptr handle(const std::string& path, uint32_t subsong) {
        return metadb_handle_create(playable_location(path.c_str(), subsong));
    }
    static metadb_handle_list_t list(std::initializer_list<metadb_handle_ptr> items) {
        metadb_handle_list_t out;
        for (const auto& h : items)
            out.add_item(h);
        return out;
    }
    static std::string title(const metadb_handle_ptr& h) {
        auto record = metadb_handle_impl::from(h).get_record();
        if (!record.info) return "<none>";
        const char* t = record.info->info().meta_value_by_name("title");
        return t ? t : "<untitled>";
    }

    temp_store store;
};

// ---- Tests -------------------------------------------------------------------

TEST_F(MetadbIo, NothingToLoadReturnsZeroWithoutAWindow) {
    const std::string path = make_file("known.tst", "0 Known\n");
    const metadb_handle_ptr known = handle(path, 0);
    // Forced, so the info is in place whatever the store knew before. The missing-only requests
    // below then have nothing left to do.
    EXPECT_EQ(io()->load_info_blocking(list({known}), metadb_io::load_mode_force, {}, true), 0u);
    ASSERT_EQ(title(known), "Known");
    tp().runs.clear();

    // Two ways to have no work: an empty list, even when forced, and a list whose tracks all have
    // their info.
    EXPECT_EQ(io()->load_info_blocking(metadb_handle_list_t(), metadb_io::load_mode_force, {}, true), 0u);
    EXPECT_EQ(io()->load_info_blocking(list({known}), metadb_io::load_mode_missing, {}, true), 0u);
    EXPECT_EQ(io()->make_load_info_task(list({known}), metadb_io::load_mode_missing, 0, nullptr), nullptr);
    EXPECT_TRUE(tp().runs.empty());

    // The asynchronous form still answers, later, on the main thread.
    std::vector<std::pair<uint32_t, bool>> answers;
    // Notes the code together with the thread it arrived on, so one comparison checks both.
    auto notify = tlyn::callback_from_function([&](uint32_t code) {
        answers.push_back({code, core_api::is_main_thread()});
    });
    io()->load_info_async(list({known}), metadb_io::load_mode_missing, {}, 0, notify);
    io()->load_info_async(metadb_handle_list_t(), metadb_io::load_mode_force, {}, 0, notify);
    EXPECT_TRUE(answers.empty());
    // The test's own thread plays the main thread here. Two callbacks mean that each request gets
    // its own answer.
    EXPECT_EQ(g_queue.get_static_instance().drain(), 2);
    EXPECT_EQ(answers, (std::vector<std::pair<uint32_t, bool>>{{0u, true}, {0u, true}}));
    EXPECT_TRUE(tp().runs.empty());
}

TEST_F(MetadbIo, SortsByPathAndOpensEachFileOnce) {
    const std::string a = make_file("a.tst", "0 A0\n");
    const std::string b = make_file("b.tst", "0 B0\n1 B1\n");
    // Deliberately out of order, with the two tracks of b.tst apart: without sorting, that file
    // would have to be opened twice or kept open across a.tst.
    const auto b1 = handle(b, 1), a0 = handle(a, 0), b0 = handle(b, 0);
    EXPECT_EQ(io()->load_info_blocking(list({b1, a0, b0}), metadb_io::load_mode_missing, {}, true), 0u);
    EXPECT_EQ(tp().runs, (std::vector<std::string>{"modal 21 Processing Files"}));
    EXPECT_EQ(g_opens, (std::vector<std::string>{"reader " + a, "reader " + b}));
    EXPECT_EQ(tp().status.items, (std::vector<std::string>{a, b, b}));
    // The values equal 5000 * i / 3 rounded down for i = 0, 1 and 2, so progress counts tracks,
    // not files.
    EXPECT_EQ(tp().status.progress, (std::vector<uint32_t>{0, 1666, 3333}));
    EXPECT_EQ(title(a0), "A0");
    EXPECT_EQ(title(b0), "B0");
    EXPECT_EQ(title(b1), "B1");
    EXPECT_TRUE(popups().shown.empty());
}

TEST_F(MetadbIo, IfChangedSkipsUnchangedFilesAndAlwaysReadsWithoutTimeStamps) {
    const std::string stamped = make_file("stamped.tst", "0 First\n");
    const std::string unstamped = make_file("unstamped.tst0", "0 First\n");
    const auto s = handle(stamped, 0), u = handle(unstamped, 0);
    // Gives both tracks their info and stored statistics, the starting point for the counts below.
    // g_info_reads is never reset in this test, so each later figure includes the earlier reads.
    ASSERT_EQ(io()->load_info_blocking(list({s, u}), metadb_io::load_mode_missing, {}, true), 0u);
    ASSERT_EQ(g_info_reads, 2);

    // Same size, same time: only the file without a time stamp is read.
    EXPECT_EQ(io()->load_info_blocking(list({s, u}), metadb_io::load_mode_if_changed, {}, true), 0u);
    EXPECT_EQ(g_info_reads, 3);
    // Repeated to show that a fresh read does not help: with time 0 the file is read again on the
    // next request as well.
    EXPECT_EQ(io()->load_info_blocking(list({s, u}), metadb_io::load_mode_if_changed, {}, true), 0u);
    EXPECT_EQ(g_info_reads, 4);
    // Forced, both are read.
    EXPECT_EQ(io()->load_info_blocking(list({s, u}), metadb_io::load_mode_force, {}, true), 0u);
    EXPECT_EQ(g_info_reads, 6);
}

TEST_F(MetadbIo, ADamagedFileGivesOneReportLinePerTrack) {
    const std::string bad = make_file("bad.tst", "0 A\nnot a subsong line\n");
    const auto h0 = handle(bad, 0), h1 = handle(bad, 1), h2 = handle(bad, 2);
    // The 2 is a result code and not a number of failures: three tracks fail here, and the single
    // track further down gives 2 as well.
    EXPECT_EQ(io()->load_info_blocking(list({h0, h1, h2}), metadb_io::load_mode_missing, {}, true), 2u);
    // The file was opened once; its other tracks share the failure.
    EXPECT_EQ(g_opens.size(), 1u);
    // All three failures share one message, with a line each, instead of one popup per track.
    ASSERT_EQ(popups().shown.size(), 1u);
    const std::string shown = popups().shown[0];
    const std::string native = bad.substr(7);
    std::string expected = "Information|1|";
    for (const char* index : {"", " / index: 1", " / index: 2"})
        expected += "Could not load info (Unsupported format or corrupted file) from:\n\"" + native + "\"" +
                    index + "\n";
    EXPECT_EQ(shown, expected);

    // Without show errors nothing pops up, and the result still says so.
    EXPECT_EQ(io()->load_info_blocking(list({h0}), metadb_io::load_mode_missing, {}, false), 2u);
    EXPECT_EQ(popups().shown.size(), 1u);
}

TEST_F(MetadbIo, RescanReplacesAVanishedSubsongInThePlaylists) {
    const std::string path = make_file("chapters.tst", "0 Intro\n1 Middle\n2 End\n");
    const std::string other = make_file("other.tst", "0 Other\n");
    // The file lists subsongs 0 to 2, so number 5 stands for a track that has disappeared from it.
    const auto gone = handle(path, 5), kept = handle(other, 0);
    auto& manager = g_playlists.get_static_instance();
    // Covers a vanished track between others, one alone in its playlist, and a playlist that does
    // not hold it and must stay as it is.
    manager.playlists = {{kept, gone, kept}, {gone}, {kept}};
    std::vector<uint32_t> codes;
    io()->load_info_async(list({gone}), metadb_io::load_mode_missing, {},
                          metadb_io::op_flag_rescan_subsongs | metadb_io::op_flag_no_ui,
                          tlyn::callback_from_function([&](uint32_t code) { codes.push_back(code); }));
    EXPECT_EQ(codes, (std::vector<uint32_t>{0}));
    const auto c0 = handle(path, 0), c1 = handle(path, 1), c2 = handle(path, 2);
    using entries = std::vector<metadb_handle_ptr>;
    // The replacement goes in at the old position, in subsong order, so the tracks on either side
    // keep their places.
    EXPECT_EQ(manager.playlists, (std::vector<entries>{{kept, c0, c1, c2, kept}, {c0, c1, c2}, {kept}}));
    EXPECT_EQ(title(c0), "Intro");
    EXPECT_EQ(title(c2), "End");
    EXPECT_EQ(title(gone), "<none>");
    // Finding the loss, listing the subsongs and loading their titles all share one open of the
    // file.
    EXPECT_EQ(g_opens.size(), 1u);
    // The manager is static and would otherwise carry these handles into later tests.
    manager.playlists.clear();
}

TEST_F(MetadbIo, PathToHandlesListsTheSubsongsOfAFile) {
    const std::string path = make_file("listed.tst", "0 One\n3 Three\n");
    // Starts with an entry for a subsong that is not in the file: a final count of 2 shows that
    // the list is replaced, not added to.
    metadb_handle_list_t out = list({handle(path, 9)});
    io()->path_to_handles(path.c_str(), out);
    ASSERT_EQ(out.get_count(), 2u);
    EXPECT_EQ(out[0], handle(path, 0));
    // The second handle carries the file's own number 3, not its position 1.
    EXPECT_EQ(out[1], handle(path, 3));
}

TEST_F(MetadbIo, ProgressWindowFlagsFollowTheOperationFlags) {
    struct row {
        uint32_t op_flags;
        uint32_t window_flags;
    };
    const std::string path = make_file("flags.tst", "0 F\n");
    // Taken against the plain 0x15, operation flag 0x02 adds 0x100, 0x10 adds 0x200 and 0x04 adds
    // 0x180, while 0x08 changes nothing. 0x12 adds both of its parts, but in 0x14 the 0x10 wins
    // and the 0x180 is left out.
    for (const row& r : {row{0, 0x15}, row{0x02, 0x115}, row{0x10, 0x215}, row{0x12, 0x315}, row{0x04, 0x195},
                         row{0x14, 0x215}, row{0x08, 0x15}}) {
        SCOPED_TRACE(r.op_flags);
        tp().runs.clear();
        // Forced, because after the first row the track has its info and a missing-only request
        // would start no job. Passing no callback is allowed.
        io()->load_info_async(list({handle(path, 0)}), metadb_io::load_mode_force, {}, r.op_flags, nullptr);
        EXPECT_EQ(tp().runs, (std::vector<std::string>{"modeless " + std::to_string(r.window_flags) +
                                                       " Processing Files"}));
    }
}

TEST_F(MetadbIo, EveryFormOfTheServiceIsTheSameObject) {
    service_ptr_t<metadb_io> base = io();
    for (const GUID& g : {metadb_io::class_guid, metadb_io_v2::class_guid, metadb_io_v3::class_guid,
                          metadb_io_v4::class_guid, metadb_io_v5::class_guid}) {
        service_ptr found;
        ASSERT_TRUE(base->service_query(found, g));
        // Compared as bare addresses, since the two pointers have different interface types.
        EXPECT_EQ(static_cast<void*>(found.get_ptr()), static_cast<void*>(base.get_ptr()));
    }
    EXPECT_FALSE(base->query_busy());
    EXPECT_FALSE(base->query_update_disabled());
    EXPECT_FALSE(base->query_file_update_blocked());
}

TEST_F(MetadbIo, BlockingTagJobsOnAnEmptyListOpenNoWindow) {
    EXPECT_EQ(io()->rewrite_info_blocking(metadb_handle_list_t(), {}, true), 0u);
    EXPECT_EQ(io()->remove_tags_blocking(metadb_handle_list_t(), {}, true), 0u);
    EXPECT_TRUE(tp().runs.empty());
}

TEST_F(MetadbIo, AnOpenedDecoderFillsTheRecordWithoutAnInfoRead) {
    const std::string native = store.folder + "/tone.wav";
    // Half a second of a 16-bit mono sine at 22050 Hz. sox must be on PATH; if it is missing or
    // fails, the test stops here.
    ASSERT_EQ(run_program(
                  {"sox", "-n", "-r", "22050", "-c", "1", "-b", "16", native, "synth", "0.5", "sine", "440"}),
              0);
    const std::string path = "file://" + native;
    input_helper helper;
    tamberlyne_io::abort_callback_impl abort;
    helper.open(playable_location(path.c_str(), 0), abort, input_helper::decodeOpen_t());
    // The decoder is the sole open, with no info reader beside it, so the info checked below came
    // from the decoder.
    EXPECT_EQ(g_opens, (std::vector<std::string>{"decoder " + path}));
    auto record = metadb_handle_impl::from(handle(path, 0)).get_record();
    ASSERT_TRUE(record.info.is_valid());
    EXPECT_NEAR(record.info->info().get_duration(), 0.5, 1e-6);
    const file_info& info = record.info->info();
    const std::size_t rate = info.find_info_field("samplerate");
    // find_info_field reports a missing field as SIZE_MAX, which must not reach info_value_at as
    // an index.
    ASSERT_NE(rate, SIZE_MAX);
    EXPECT_STREQ(info.info_value_at(rate), "22050");
}

using MetadbIoDeathTest = MetadbIo;

TEST_F(MetadbIoDeathTest, AnUnknownLoadModeIsFatal) {
    // In this style the child process runs the test program again from its start instead of
    // continuing from a fork, which matters once other threads may exist. The child therefore
    // makes its own file and handle.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto h = handle(make_file("m.tst", "0 M\n"), 0);
    // The process must die inside the call, with this name in its error output. Returning a code
    // or throwing an exception would fail the test.
    EXPECT_DEATH(io()->load_info_blocking(list({h}), 3, {}, true), "TLYN_BugCheck");
}

} // namespace
