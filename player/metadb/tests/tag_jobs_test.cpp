// The tag-writing jobs of the I/O service on real files: MP3 files made by
// ffmpeg get their tags through the external decoder's writer and the
// standard input's tag processors, and ffprobe reads them back; a small text
// format with several subsongs per file (".tags") shows grouping, the
// clearing path and subsong changes. Every writer is counted on its way
// through the input manager.
#include "player/metadb/metadb_tag_jobs.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "player/core/config/config_store.h"
#include "player/metadb/metadb_handle_impl.h"
#include "player/metadb/metadb_store.h"
#include "player/metadb/tests/support/library_test_env.h"
#include "player/metadb/tests/support/list_playlist_manager.h"
#include "player/metadb/tests/support/metadb_test_env.h"
#include "plugins/ffmpeg-decoder/decoder_presets.h"
#include "plugins/ffmpeg-decoder/ffmpeg_input.h"
#include "plugins/input-std/tag_processors.h"
#include "sdk/config/advconfig.h"
#include "sdk/filesystem/file_lock.h"
#include "sdk/input/input.h"
#include "sdk/ui/popup_message.h"
#include "sdk/input/tag_processor.h"
#include "sdk/testing/empty_playlist_manager.h"
#include "sdk/testing/instant_threaded_process.h"
#include "sdk/testing/test_core_api.h"

// Children started by run_program get this environment, including the XDG_CACHE_HOME that the
// fixture sets. The C library defines the variable; the declaration here just gives access to it.
extern char** environ;

using metadb_test::temp_store;
using tamberlyne_io::abort_callback;

namespace {

// ---- Counting ----------------------------------------------------------------

std::mutex g_count_lock;
std::map<std::string, int> g_writer_opens; // by native path
std::map<std::string, int> g_commits;

void count(std::map<std::string, int>& counter, const std::string& path) {
    std::lock_guard<std::mutex> guard(g_count_lock);
    ++counter[path];
}

std::string native(const std::string& path) {
    return path.rfind("file://", 0) == 0 ? path.substr(7) : path;
}

// ---- The ".tags" format: one line per subsong, "<n>[ name=value]..." ----------

using tag_file = std::map<uint32_t, std::vector<std::pair<std::string, std::string>>>;

// Splits each line at blanks, so neither names nor values can hold a space. The map sorts the
// subsongs by number whatever the order of the lines, and two lines with the same number add to
// one field list.
tag_file read_tags(const std::string& native_path) {
    std::ifstream in(native_path);
    // A missing file fails here, while the writer is being constructed. This is how "missing.tags"
    // makes its job fail in the test of failed files.
    if (!in) throw tamberlyne_io::exception_io_not_found();
    tag_file out;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        uint32_t subsong;
        // Every line has to begin with a number. A blank line has none and is bad data too.
        if (!(words >> subsong)) throw tamberlyne_io::exception_io_data();
        // The entry is created before any field is read, so a line with just "1" is a subsong
        // without tags and still counts as a subsong.
        auto& fields = out[subsong];
        for (std::string word; words >> word;) {
            const std::size_t eq = word.find('=');
            // Splits at the first '=': "a=b=c" gives the name "a" and the value "b=c". Without a
            // '=' substr takes the whole word as the name, and the value is empty.
            fields.emplace_back(word.substr(0, eq), eq == std::string::npos ? "" : word.substr(eq + 1));
        }
    }
    return out;
}

// Writes the subsongs in ascending order and their fields in list order, with one space before
// each field and a newline after each subsong. Tests compare whole files with literal text, so
// this layout is part of what they expect.
void write_tags(const std::string& native_path, const tag_file& tags) {
    std::ofstream out(native_path, std::ios::trunc);
    for (const auto& [subsong, fields] : tags) {
        out << subsong;
        for (const auto& [name, value] : fields)
            out << ' ' << name << '=' << value;
        out << '\n';
    }
}

// Reads on open, writes on commit. A file named "*.split.tags" has a tag
// removal that splits subsong 0 into 0, 1 and 2; other files have none.
class tags_writer : public input_info_writer_v2 {
public:
    explicit tags_writer(const std::string& path) : m_path(native(path)), m_tags(read_tags(m_path)) {}
    uint32_t get_subsong_count() override { return static_cast<uint32_t>(m_tags.size()); }
    // The index is a position in the sorted map, not a subsong number: with subsongs 0 and 5,
    // index 1 gives 5. It has to be below get_subsong_count(), or the iterator runs past the end.
    uint32_t get_subsong(uint32_t index) override { return std::next(m_tags.begin(), index)->first; }
    // Answers from m_tags, so after update_info it gives the new fields even before commit has put
    // them on disk. Fields are appended to what info already holds.
    void get_info(uint32_t subsong, file_info& info, abort_callback&) override {
        auto it = m_tags.find(subsong);
        if (it == m_tags.end()) throw tamberlyne_io::exception_io_data();
        replaygain_record gains;
        for (const auto& [name, value] : it->second) {
            // The gain word goes into the replaygain record and does not show up as metadata. That
            // lets a test check that a removal clears both kinds of data.
            if (name == "rg_track_gain")
                gains.track_gain = std::stof(value);
            else
                info.append_meta_field(name.c_str(), value.c_str());
        }
        info.store_replaygain(gains);
    }
    // Asks the disk on each call, so after a commit the result has the new size and time, down to
    // the nanoseconds that the test of kept file times compares.
    tamberlyne_io::t_filestats get_file_stats(abort_callback&) override {
        struct stat st;
        if (::stat(m_path.c_str(), &st) != 0) throw tamberlyne_io::exception_io_not_found();
        return {static_cast<uint64_t>(st.st_size),
                tamberlyne_io::filetime_from_unix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec)};
    }
    // Replaces all fields of the subsong, in memory; the file changes at commit. A field with
    // several values becomes several words with the same name, such as "genre=A genre=B". A
    // subsong not yet in the map is added.
    void update_info(uint32_t subsong, const file_info& info, abort_callback&) override {
        auto& fields = m_tags[subsong];
        fields.clear();
        for (std::size_t i = 0; i < info.count_meta_fields(); ++i)
            for (std::size_t v = 0; v < info.count_meta_values(i); ++v)
                fields.emplace_back(info.meta_field_name_at(i), info.meta_value_at(i, v));
        const replaygain_record gains = info.load_replaygain();
        // std::to_string writes six decimals, so a gain read as "-6.5" goes back as "-6.500000".
        // An unset gain writes no word, which is why a cleared subsong is just its number.
        if (gains.is_track_gain_set()) fields.emplace_back("rg_track_gain", std::to_string(gains.track_gain));
    }
    void commit(abort_callback&) override {
        count(g_commits, m_path);
        write_tags(m_path, m_tags);
    }
    // Writes the file at once, without going through commit, so a removal done here is not counted
    // in g_commits. For other names the exception says that the writer has no removal of its own;
    // RemovingTags then expects one ordinary commit for "gained.tags".
    void strip_tags(abort_callback&) override {
        if (m_path.find(".split.") == std::string::npos) throw zcl::exception_not_implemented();
        m_tags = {{0, {}}, {1, {}}, {2, {}}};
        write_tags(m_path, m_tags);
    }

private:
    // Must stay declared before m_tags: members are initialised in the order of declaration, and
    // the initialiser of m_tags reads the file at m_path.
    std::string m_path;
    tag_file m_tags;
};

// Passes everything to the external decoder's writer, counting commits.
class counted_writer : public input_info_writer_v2 {
public:
    counted_writer(service_ptr_t<input_info_writer_v2> inner, std::string path)
        : m_inner(std::move(inner)), m_path(std::move(path)) {}
    uint32_t get_subsong_count() override { return m_inner->get_subsong_count(); }
    uint32_t get_subsong(uint32_t index) override { return m_inner->get_subsong(index); }
    void get_info(uint32_t subsong, file_info& info, abort_callback& abort) override {
        m_inner->get_info(subsong, info, abort);
    }
    tamberlyne_io::t_filestats get_file_stats(abort_callback& abort) override {
        return m_inner->get_file_stats(abort);
    }
    void update_info(uint32_t subsong, const file_info& info, abort_callback& abort) override {
        m_inner->update_info(subsong, info, abort);
    }
    // Counts before passing the call on, so a commit that throws is counted as well. If the inner
    // writer calls its own commit, for instance while stripping tags, that call does not come
    // through here.
    void commit(abort_callback& abort) override {
        count(g_commits, m_path);
        m_inner->commit(abort);
    }
    void strip_tags(abort_callback& abort) override { m_inner->strip_tags(abort); }

private:
    service_ptr_t<input_info_writer_v2> m_inner;
    std::string m_path;
};

// Stands in for the input manager. Paths ending in ".tags" get a tags_writer whatever class is
// asked for, since the writer can read too; other paths go to the external decoder, whose writers
// are wrapped for counting.
class test_input_manager : public input_manager_v2 {
public:
    // Leads into open_v2, so both ways of opening are counted in one place.
    service_ptr open(const GUID& cls, file_ptr hint, const char* path, abort_callback& abort,
                     GUID*) override {
        service_ptr out;
        open_v2(out, cls, hint, path, false, nullptr, abort, nullptr);
        return out;
    }
    void open_v2(service_ptr& out, const GUID& cls, file_ptr hint, const char* path, bool,
                 const service_ptr_t<event_logger>&, abort_callback& abort, GUID*) override {
        const std::string p(path);
        const bool writing = cls == input_info_writer::class_guid;
        // Counted before the attempt, so an open that throws is included. Requests for classes
        // other than input_info_writer are not counted.
        if (writing) count(g_writer_opens, native(p));
        if (p.size() > 5 && p.compare(p.size() - 5, 5, ".tags") == 0) {
            out = static_cast<input_info_reader*>(new service_impl_t<tags_writer>(p));
            return;
        }
        service_ptr made;
        // A request for a writer is raised to the v2 interface, because counted_writer passes
        // strip_tags on and needs an inner object that has it. Other requests keep the class they
        // came with.
        ffmpeg.open_v3(made, writing ? input_info_writer_v2::class_guid : cls, hint, path, nullptr, abort);
        if (!writing) {
            out = made;
            return;
        }
        service_ptr_t<input_info_writer_v2> inner;
        service_query_forced(inner, made);
        out = static_cast<input_info_reader*>(new service_impl_t<counted_writer>(inner, native(p)));
    }
    service_impl_single_t<ffmpeg_decoder::ffmpeg_input_entry> ffmpeg;
};

using tam_testing::instant_threaded_process;

class popup_recorder : public popup_message_service {
public:
    void show(const char* message, std::ptrdiff_t, const char*, std::ptrdiff_t, unsigned) override {
        shown.push_back(message);
    }
    std::vector<std::string> shown;
};

// Runs a program found through PATH and returns its exit code, or -1 if the pipe or the start
// failed or a signal ended it. With output given, what the program prints to standard output is
// appended to that string; standard error stays that of the test.
int run_program(const std::vector<std::string>& args, std::string* output = nullptr) {
    int fds[2];
    if (output && pipe(fds) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (output) {
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
    }
    std::vector<char*> argv;
    // The pointers lead into the strings of args, which outlive the spawn call. The cast is there
    // because argv is declared as char*.
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (output) {
        // The parent's write end has to be closed before the loop, or read would wait forever for
        // an end of file. Reading comes before waitpid, since a child that fills the pipe blocks
        // until someone empties it. After a failed spawn the loop ends at once.
        close(fds[1]);
        char buffer[4096];
        for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
            output->append(buffer, static_cast<std::size_t>(n));
        close(fds[0]);
    }
    if (spawned != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The tag as ffprobe reads it from the file.
std::string probe_tag(const std::string& path, const char* name) {
    std::string out;
    run_program({"ffprobe", "-v", "error", "-show_entries", std::string("format_tags=") + name, "-of",
                 "default=noprint_wrappers=1:nokey=1", native(path)},
                &out);
    // The output format prints the bare value and a line end, which is cut here. A tag that is not
    // in the file prints nothing, so the result is empty.
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

std::string bytes_of(const std::string& path) {
    std::ifstream in(native(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct timespec mtime_of(const std::string& path) {
    struct stat st {};
    ::stat(native(path).c_str(), &st);
    return st.st_mtim;
}

// The filter of a test: the title to write, per path and subsong; a track
// not listed is left alone.
class title_filter : public file_info_filter {
public:
    std::map<std::pair<std::string, uint32_t>, std::string> titles;
    // Looks the track up by path, with the scheme as the handle holds it, and by subsong.
    // Returning false leaves the track as it is; true is returned for every listed track, even if
    // its title was the same before.
    bool apply_filter(const metadb_handle_ptr& handle, const tamberlyne_io::t_filestats&,
                      file_info& info) override {
        auto it = titles.find({handle->get_location().get_path(), handle->get_location().get_subsong()});
        if (it == titles.end()) return false;
        info.replace_meta_field("title", it->second.c_str());
        return true;
    }
};

using config_t = service_impl_single_t<config_store_impl>;

// Gives each test its own folder, service registry, config store and fakes. The constructor puts
// the fakes in place of the linked services, and the tests look into process, popups and playlists
// afterwards to see what the jobs did.
class TagJobs : public ::testing::Test {
protected:
    TagJobs() {
        services_available = true;
        api.profile_path = store.folder;
        config_store_impl::options options;
        options.folder = store.folder;
        // Drops whatever the config store hands over, so posted callbacks do not run during a
        // test.
        options.poster = [](std::function<void()>) {};
        options.writeDelaySeconds = 60.0;
        config = std::make_unique<config_t>(options);
        replace<tlyn::configStore>(config.get());
        replace<input_manager>(new service_impl_t<test_input_manager>());
        replace<threaded_process>(process.get_ptr());
        replace<popup_message_service>(popups.get_ptr());
        replace<playlist_manager>(playlists.get_ptr());
        api.add<tag_processor_id3v2>(new service_impl_t<input_std::tag_processor_id3v2_impl>());
        api.add<tag_processor_trailing>(new service_impl_t<input_std::tag_processor_trailing_impl>());
        ::setenv("XDG_CACHE_HOME", (store.folder + "/cache").c_str(), 1);
        ffmpeg_decoder::decodersSet(
            {{"*.MP3", "MP3", "ID3v2+ID3v1", "", ffmpeg_decoder::decoderDesc_t::enabled}});
        // The counters outlive the fixture, so counts of an earlier test would otherwise remain.
        std::lock_guard<std::mutex> guard(g_count_lock);
        g_writer_opens.clear();
        g_commits.clear();
    }
    ~TagJobs() override {
        // The order matters: the track database is flushed while the services are still
        // registered, then the registry lets go of them, and the config store is destroyed last
        // because the registry was given a pointer to it.
        metadb2::current_store().flush();
        api.clear();
        config.reset();
    }

    template <typename I> void replace(I* object) {
        // The registry starts from the factories linked into the test program. Clearing the class
        // first leaves the fake as the one service of its kind.
        api.clear_class(I::class_guid);
        api.add<I>(service_ptr_t<I>(object));
    }

    // Finds the setting by its GUID among the advanced options, switches its checkbox and checks
    // that the tag jobs' own query sees the change. A failed ASSERT or FAIL here leaves this
    // helper, not the test that called it.
    void set_preserve(bool on) {
        service_enum_t<advconfig_item> e;
        for (service_ptr_t<advconfig_item> item; e.next(item);) {
            if (item->get_guid() !=
                GUID{0x6FC92FC1, 0xA326, 0x4FE0, {0xBA, 0x60, 0x61, 0x4A, 0xEA, 0xD0, 0x20, 0xB4}})
                continue;
            service_ptr_t<advconfig_checkbox_item> box;
            ASSERT_TRUE(item->service_query_t(box));
            box->set_state(on);
            ASSERT_EQ(metadb2::preserve_file_times(), on);
            return;
        }
        FAIL() << "no tagging.preserveFileTime entry";
    }

    std::string mp3(const std::string& name, const std::string& title) {
        const std::string path = store.folder + "/" + name;
        EXPECT_EQ(run_program({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=d=1", "-metadata",
                               "title=" + title, "-c:a", "libmp3lame", path}),
                  0);
        return "file://" + path;
    }
    std::string tags(const std::string& name, const std::string& content) {
        const std::string path = store.folder + "/" + name;
        // The stream is a temporary, so the file is complete and closed at the end of this
        // statement.
        std::ofstream(path, std::ios::trunc) << content;
        return "file://" + path;
    }
    static metadb_handle_ptr handle(const std::string& path, uint32_t subsong = 0) {
        return metadb_handle_create(playable_location(path.c_str(), subsong));
    }
    static metadb_handle_list_t list(std::initializer_list<metadb_handle_ptr> items) {
        metadb_handle_list_t out;
        for (const auto& h : items)
            out.add_item(h);
        return out;
    }
    uint32_t update(const metadb_handle_list_t& handles, service_ptr_t<file_info_filter> filter) {
        // Starts with a value that stands for "the callback has not run". The callback holds a
        // reference to this local, so it has to run before the function returns; the instant
        // threaded process is there for that.
        uint32_t result = UINT32_MAX;
        metadb_io::get()->update_info_async(
            handles, filter, {}, 0, tlyn::callback_from_function([&](uint32_t code) { result = code; }));
        return result;
    }
    static std::string stored(const metadb_handle_ptr& h, const char* name) {
        auto record = metadb_handle_impl::from(h).get_record();
        if (!record.info) return "<none>";
        const char* value = record.info->info().meta_value_by_name(name);
        return value ? value : "<unset>";
    }
    static int opens(const std::string& path) {
        std::lock_guard<std::mutex> guard(g_count_lock);
        return g_writer_opens[native(path)];
    }
    static int commits(const std::string& path) {
        std::lock_guard<std::mutex> guard(g_count_lock);
        return g_commits[native(path)];
    }

    // Declared first and so destroyed last: the folder is still there while the other members go.
    // The fakes below have initialisers, so they exist before the constructor registers them.
    temp_store store;
    tam_testing::scoped_test_core_api api{service_factory_base::list_head()};
    std::unique_ptr<config_t> config;
    service_ptr_t<instant_threaded_process> process = new service_impl_t<instant_threaded_process>();
    service_ptr_t<popup_recorder> popups = new service_impl_t<popup_recorder>();
    service_ptr_t<metadb_test::list_playlist_manager> playlists =
        new service_impl_t<metadb_test::list_playlist_manager>();
};

TEST_F(TagJobs, UpdatesWriteRealTagsOneWriterAndOneCommitPerFile) {
    const std::string a = mp3("a.mp3", "Old A");
    const std::string b = mp3("b.mp3", "Old B");
    const std::string multi = tags("m.tags", "0 title=x\n1 title=y\n2 title=z\n");
    service_ptr_t<title_filter> filter = new service_impl_t<title_filter>();
    // Subsong 1 of the multi-track file is missing here on purpose. It is in the list of the job,
    // yet has to keep its title "y".
    filter->titles = {{{a, 0}, "New A"}, {{b, 0}, "New B"}, {{multi, 0}, "m0"}, {{multi, 2}, "m2"}};
    // The tracks of one file are apart in the list.
    EXPECT_EQ(
        update(list({handle(multi, 2), handle(a), handle(multi, 1), handle(b), handle(multi, 0)}), filter),
        metadb_io::result_done);
    EXPECT_EQ(process->titles, std::vector<std::string>{"Updating Files"});

    EXPECT_EQ(probe_tag(a, "title"), "New A");
    EXPECT_EQ(probe_tag(b, "title"), "New B");
    EXPECT_EQ(bytes_of(multi), "0 title=m0\n1 title=y\n2 title=m2\n");
    for (const std::string& path : {a, b, multi}) {
        // The three tracks of "m.tags" have to share one writer and one commit; a job that worked
        // track by track would open the file three times.
        EXPECT_EQ(opens(path), 1) << path;
        EXPECT_EQ(commits(path), 1) << path;
    }
    // The track database holds what the files hold now.
    EXPECT_EQ(stored(handle(a), "title"), "New A");
    // The filter declined this track, and the database still has to learn its title from the file.
    EXPECT_EQ(stored(handle(multi, 1), "title"), "y");
    EXPECT_EQ(stored(handle(multi, 2), "title"), "m2");
    EXPECT_TRUE(popups->shown.empty());
}

TEST_F(TagJobs, AFilterThatChangesNothingLeavesTheFileAlone) {
    const std::string a = mp3("same.mp3", "Same");
    // A time far in the past, so that any write to the file would show as a newer time.
    struct timespec old_time = {1000000000, 0};
    const struct timespec times[2] = {old_time, old_time};
    ASSERT_EQ(::utimensat(AT_FDCWD, native(a).c_str(), times, 0), 0);
    const std::string before = bytes_of(a);
    // With no titles the filter returns false for every track.
    service_ptr_t<title_filter> filter = new service_impl_t<title_filter>();
    EXPECT_EQ(update(list({handle(a)}), filter), metadb_io::result_done);
    EXPECT_EQ(bytes_of(a), before);
    EXPECT_EQ(mtime_of(a).tv_sec, old_time.tv_sec);
    EXPECT_EQ(commits(a), 0);
    EXPECT_EQ(stored(handle(a), "title"), "Same");
}

TEST_F(TagJobs, KeptFileTimesReachTheStoredStatistics) {
    set_preserve(true);
    const std::string a = mp3("kept.mp3", "Before");
    // The 500 nanoseconds would expose a restore that keeps whole seconds only.
    const struct timespec old_time = {1000000000, 500};
    const struct timespec times[2] = {old_time, old_time};
    ASSERT_EQ(::utimensat(AT_FDCWD, native(a).c_str(), times, 0), 0);
    service_ptr_t<title_filter> filter = new service_impl_t<title_filter>();
    filter->titles = {{{a, 0}, "After"}};
    EXPECT_EQ(update(list({handle(a)}), filter), metadb_io::result_done);
    EXPECT_EQ(probe_tag(a, "title"), "After");
    const struct timespec now = mtime_of(a);
    EXPECT_EQ(now.tv_sec, old_time.tv_sec);
    EXPECT_EQ(now.tv_nsec, old_time.tv_nsec);
    // The database has to hold the restored time. Statistics taken between the write and the
    // restore would have the time of the write instead.
    EXPECT_EQ(handle(a)->get_file_stats().m_timestamp, tamberlyne_io::filetime_from_unix(1000000000, 500));
    EXPECT_EQ(stored(handle(a), "title"), "After");
    set_preserve(false);

    // Without the setting the time moves on.
    filter->titles = {{{a, 0}, "Again"}};
    EXPECT_EQ(update(list({handle(a)}), filter), metadb_io::result_done);
    EXPECT_GT(mtime_of(a).tv_sec, old_time.tv_sec);
}

TEST_F(TagJobs, RemovingTags) {
    // Through the external decoder's own removal: the tags are gone.
    const std::string a = mp3("strip.mp3", "Tagged");
    // Makes sure that ffprobe can see the title now, so the empty answer after the removal means
    // something.
    ASSERT_EQ(probe_tag(a, "title"), "Tagged");
    // Nothing to clear: the file is not written.
    const std::string bare = tags("bare.tags", "0\n1\n");
    // Metadata and a gain are cleared, in the store too.
    const std::string gained = tags("gained.tags", "0 title=t rg_track_gain=-6.5\n1 rg_track_gain=-2.0\n");
    EXPECT_EQ(
        metadb_io::get()->remove_tags_blocking(
            list({handle(a), handle(bare), handle(bare, 1), handle(gained), handle(gained, 1)}), {}, true),
        metadb_io::result_done);
    EXPECT_EQ(process->titles, std::vector<std::string>{"Removing Tags"});
    EXPECT_EQ(probe_tag(a, "title"), "");
    EXPECT_EQ(bytes_of(bare), "0\n1\n");
    EXPECT_EQ(commits(bare), 0);
    EXPECT_EQ(bytes_of(gained), "0\n1\n");
    // Both subsongs are cleared in one commit, as for updates.
    EXPECT_EQ(commits(gained), 1);
    for (uint32_t subsong : {0u, 1u}) {
        auto record = metadb_handle_impl::from(handle(gained, subsong)).get_record();
        ASSERT_TRUE(record.info);
        const replaygain_record gains = record.info->info().load_replaygain();
        // A gain that is not set reads as -1000 and a peak that is not set as -1.
        EXPECT_EQ(gains.track_gain, -1000.0f);
        EXPECT_EQ(gains.album_gain, -1000.0f);
        EXPECT_EQ(gains.track_peak, -1.0f);
        EXPECT_EQ(gains.album_peak, -1.0f);
        EXPECT_EQ(record.info->info().count_meta_fields(), 0u);
    }
}

TEST_F(TagJobs, ARemovalThatChangesTheSubsongsReplacesThePlaylistEntries) {
    const std::string split = tags("one.split.tags", "0 title=whole\n");
    const std::string other = tags("other.tags", "0 title=o\n");
    // The split file is second, behind a track that the job does not touch. Its one entry has to
    // become three in the same place: 1 + 3 = 4 entries, with subsongs 0, 1 and 2 at positions 1
    // to 3.
    playlists->playlists = {{handle(other), handle(split)}};
    EXPECT_EQ(metadb_io::get()->remove_tags_blocking(list({handle(split)}), {}, true),
              metadb_io::result_done);
    ASSERT_EQ(playlists->playlists[0].size(), 4u);
    EXPECT_EQ(playlists->playlists[0][0], handle(other));
    for (uint32_t k = 0; k < 3; ++k)
        EXPECT_EQ(playlists->playlists[0][k + 1], handle(split, k));
}

TEST_F(TagJobs, AFailedFileIsReportedPerTrackAndTheOthersAreWritten) {
    const std::string good = tags("good.tags", "0 title=a\n");
    const std::string gone = "file://" + store.folder + "/missing.tags";
    service_ptr_t<title_filter> filter = new service_impl_t<title_filter>();
    filter->titles = {{{good, 0}, "b"}, {{gone, 0}, "x"}, {{gone, 1}, "y"}};
    // The two tracks of the missing file stand around the good one, so the failure comes up with
    // work still left to do.
    EXPECT_EQ(update(list({handle(gone), handle(good), handle(gone, 1)}), filter), metadb_io::result_errors);
    EXPECT_EQ(bytes_of(good), "0 title=b\n");
    // Both failed tracks share one message instead of one popup each.
    ASSERT_EQ(popups->shown.size(), 1u);
    const std::string& report = popups->shown[0];
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 4) << report;
    EXPECT_NE(report.find("Could not update tags ("), std::string::npos) << report;
    EXPECT_NE(report.find(") on:\n"), std::string::npos) << report;
}

} // namespace
