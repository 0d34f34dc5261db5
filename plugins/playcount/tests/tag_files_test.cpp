// Statistics in real music files: MP3 files made by ffmpeg get their tags
// through the player's tag-update job (the external decoder's writer and the
// standard input's tag processors), python3-mutagen reads them back, and the
// track database sees the result. Tag edits made through the same job carry
// the statistics to the edited tracks' new keys; the media library, started
// over a scratch Music folder, dates the tracks it holds; and the statistics
// of a played track are still there after the database is opened afresh.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "player/core/config/config_store.h"
#include "player/metadb/library/library_config.h"
#include "player/metadb/library/library_manager_impl.h"
#include "player/metadb/metadb_handle_impl.h"
#include "player/metadb/metadb_hint_list_impl.h"
#include "player/metadb/metadb_index_manager_impl.h"
#include "player/metadb/metadb_store.h"
#include "plugins/ffmpeg-decoder/decoder_presets.h"
#include "plugins/ffmpeg-decoder/ffmpeg_input.h"
#include "plugins/input-std/tag_processors.h"
#include "plugins/playcount/stats_events.h"
#include "plugins/playcount/stats_index.h"
#include "plugins/playcount/stats_keys.h"
#include "plugins/playcount/stats_sync.h"
#include "plugins/playcount/tests/support/playcount_test_env.h"
#include "sdk/input/input.h"
#include "sdk/input/tag_processor.h"
#include "sdk/metadb/metadb_io.h"
#include "sdk/testing/empty_playlist_manager.h"
#include "sdk/testing/instant_threaded_process.h"
#include "sdk/titleformat/titleformat.h"

namespace {

using playcount::rating_none;
using playcount::t_playback_stats;
using playcount_test::rec;
using playcount_test::tags_t;

// Opens every file through the external decoder.
class ffmpeg_input_manager : public input_manager_v2 {
public:
    service_ptr open(const GUID& cls, file_ptr hint, const char* path, tamberlyne_io::abort_callback& abort,
                     GUID*) override {
        service_ptr out;
        open_v2(out, cls, hint, path, false, nullptr, abort, nullptr);
        return out;
    }
    void open_v2(service_ptr& out, const GUID& cls, file_ptr hint, const char* path, bool,
                 const service_ptr_t<event_logger>&, tamberlyne_io::abort_callback& abort, GUID*) override {
        const bool writing = cls == input_info_writer::class_guid;
        service_ptr made;
        ffmpeg.open_v3(made, writing ? input_info_writer_v2::class_guid : cls, hint, path, nullptr, abort);
        out = made;
    }
    service_impl_single_t<ffmpeg_decoder::ffmpeg_input_entry> ffmpeg;
};

// Sets the given fields on the listed tracks; others are left alone.
class field_filter : public file_info_filter {
public:
    std::map<metadb_handle*, tags_t> fields;
    bool apply_filter(const metadb_handle_ptr& handle, const tamberlyne_io::t_filestats&,
                      file_info& info) override {
        auto it = fields.find(handle.get_ptr());
        if (it == fields.end()) return false;
        for (const auto& [name, values] : it->second)
            info.replace_meta_field(name.c_str(), values.front().c_str());
        return true;
    }
};

std::string native(const std::string& path) {
    return path.rfind("file://", 0) == 0 ? path.substr(7) : path;
}

std::string output_of(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, n);
    pclose(pipe);
    return out;
}

// The text frames of the file's ID3v2 tag as mutagen reads them: a
// user-defined frame by its description in lower case, any other text frame
// by its frame id; values joined with "|".
std::map<std::string, std::string> id3_fields(const std::string& path) {
    const std::string script =
        "import sys, mutagen.id3 as m\n"
        "try:\n"
        "    tag = m.ID3(sys.argv[1])\n"
        "except m.ID3NoHeaderError:\n"
        "    sys.exit(0)\n"
        "for f in tag.values():\n"
        "    if f.FrameID == 'TXXX': print(f.desc.lower() + '=' + '|'.join(f.text))\n"
        "    elif f.FrameID.startswith('T'): print(f.FrameID + '=' + '|'.join(str(t) for t in f.text))\n";
    const std::string file = native(path) + ".py";
    std::ofstream(file) << script;
    const std::string text = output_of("/usr/bin/python3 '" + file + "' '" + native(path) + "'");
    std::remove(file.c_str());
    std::map<std::string, std::string> out;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t eq = line.find('=');
        if (eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return out;
}

std::string bytes_of(const std::string& path) {
    std::ifstream in(native(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

int64_t mtime_ns(const std::string& path) {
    struct stat st {};
    ::stat(native(path).c_str(), &st);
    return int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

void set_old_mtime(const std::string& path) {
    const struct timespec old_time = {1000000000, 0};
    const struct timespec times[2] = {old_time, old_time};
    ASSERT_EQ(::utimensat(AT_FDCWD, native(path).c_str(), times, 0), 0);
}

metadb_handle_list_t list(std::initializer_list<metadb_handle_ptr> items) {
    metadb_handle_list_t out;
    for (const auto& h : items)
        out.add_item(h);
    return out;
}

// A file time in 2021, far from the epoch.
constexpr uint64_t played_at = 132600000000000000ull;

class TagFiles : public ::testing::Test {
protected:
    TagFiles() {
        env.add_config_store();
        env.register_index();
        env.core->add(input_manager::class_guid, inputs.get_ptr());
        env.core->add(threaded_process::class_guid, process.get_ptr());
        env.core->add(playlist_manager::class_guid, playlists.get_ptr());
        env.core->add(tag_processor_id3v2::class_guid,
                      new service_impl_t<input_std::tag_processor_id3v2_impl>());
        env.core->add(tag_processor_trailing::class_guid,
                      new service_impl_t<input_std::tag_processor_trailing_impl>());
        ::setenv("XDG_CACHE_HOME", (env.store.folder + "/cache").c_str(), 1);
        ffmpeg_decoder::decodersSet(
            {{"*.MP3", "MP3", "ID3v2+ID3v1", "", ffmpeg_decoder::decoderDesc_t::enabled}});
        services_available = true;
        env.now = played_at;
    }
    ~TagFiles() override { playcount::set_auto_sync_tags(false); }

    // An MP3 of a second's tone with these tags, made by ffmpeg, and its
    // track, whose stored info holds the same tags.
    metadb_handle_ptr mp3(const std::string& name, const tags_t& tags, const tags_t& stored = {}) {
        const std::string path = env.store.folder + "/" + name;
        std::vector<std::string> args = {"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=d=1"};
        for (const auto& [field, values] : tags) {
            args.push_back("-metadata");
            args.push_back(field + "=" + values.front());
        }
        args.insert(args.end(), {"-c:a", "libmp3lame", path});
        std::string command;
        for (const std::string& a : args)
            command += "'" + a + "' ";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return env.track("file://" + path, stored.empty() ? tags : stored, 1.0);
    }
    // Runs the main thread's work until done() holds.
    void wait(const std::function<bool()>& done) { ASSERT_TRUE(env.pump_until(done)); }
    // Runs the update job through the I/O service and waits for its end.
    uint32_t update(const metadb_handle_list_t& handles, service_ptr_t<file_info_filter> filter) {
        std::optional<uint32_t> code;
        metadb_io::get()->update_info_async(handles, filter, {}, 0,
                                            tlyn::callback_from_function([&](uint32_t c) { code = c; }));
        EXPECT_TRUE(env.pump_until([&] { return code.has_value(); }));
        return code.value_or(UINT32_MAX);
    }
    uint32_t stamp(const metadb_handle_list_t& handles) {
        std::optional<uint32_t> code;
        playcount::PCDB_stamp_tags(handles, 0, tlyn::callback_from_function([&](uint32_t c) { code = c; }));
        EXPECT_TRUE(env.pump_until([&] { return code.has_value(); }));
        // The key follow-up is posted after the code.
        env.queue->run_all();
        return code.value_or(UINT32_MAX);
    }
    static std::string path_of(const metadb_handle_ptr& h) { return h->get_location().get_path(); }
    // The record of the key these tags give, seen from a probe track.
    t_playback_stats stats_of_tags(const tags_t& tags) {
        metadb_handle_ptr probe = env.track(metadb_test::unique_path("probe"), tags);
        return playcount::stats_for_handle(*probe);
    }

    playcount_test::statistics_env env;
    service_ptr_t<ffmpeg_input_manager> inputs = new service_impl_t<ffmpeg_input_manager>();
    service_ptr_t<tam_testing::instant_threaded_process> process =
        new service_impl_t<tam_testing::instant_threaded_process>();
    service_ptr_t<tam_testing::empty_playlist_manager> playlists =
        new service_impl_t<tam_testing::empty_playlist_manager>();
};

const tags_t song = {{"artist", {"Band"}}, {"album", {"Album"}}, {"title", {"Song"}}};

TEST_F(TagFiles, StampingWritesTheFieldsOnceAndLeavesMatchingFilesAlone) {
    metadb_handle_ptr track = mp3("stamped.mp3", song);
    env.put(track, rec(3, played_at - 1000, played_at, played_at - 5000, 149));
    EXPECT_EQ(stamp(list({track})), metadb_io::result_done);

    std::map<std::string, std::string> fields = id3_fields(path_of(track));
    EXPECT_EQ(fields["play_count"], "3");
    EXPECT_EQ(fields["rating"], "3");
    EXPECT_EQ(fields["last_played_timestamp"], std::to_string(played_at));
    EXPECT_EQ(fields["first_played_timestamp"], std::to_string(played_at - 1000));
    EXPECT_EQ(fields["added_timestamp"], std::to_string(played_at - 5000));
    EXPECT_EQ(fields["TIT2"], "Song") << "the other tags stay";
    // The statistics are unchanged by their own write.
    EXPECT_EQ(playcount_test::describe(playcount::stats_for_handle(*track)),
              playcount_test::describe(rec(3, played_at - 1000, played_at, played_at - 5000, 149)));

    // Written again: the file's tags hold the statistics already.
    set_old_mtime(path_of(track));
    const std::string before = bytes_of(path_of(track));
    const int64_t time_before = mtime_ns(path_of(track));
    EXPECT_EQ(stamp(list({track})), metadb_io::result_done);
    EXPECT_EQ(bytes_of(path_of(track)), before);
    EXPECT_EQ(mtime_ns(path_of(track)), time_before);

    // A changed record is written, and a record without a rating removes it.
    env.put(track, rec(4, played_at - 1000, played_at + 10, played_at - 5000, rating_none));
    EXPECT_EQ(stamp(list({track})), metadb_io::result_done);
    fields = id3_fields(path_of(track));
    EXPECT_EQ(fields["play_count"], "4");
    EXPECT_EQ(fields.count("rating"), 0u);
    EXPECT_EQ(fields["last_played_timestamp"], std::to_string(played_at + 10));
}

TEST_F(TagFiles, AKeyChangedByTheWriteTakesTheStatisticsAlong) {
    // The database still holds the misspelt album; the file was corrected
    // since, so the write stores the corrected tags and the track's key moves.
    const tags_t misspelt = {{"artist", {"Band"}}, {"album", {"Albim"}}, {"title", {"Song"}}};
    metadb_handle_ptr track = mp3("moved.mp3", song, misspelt);
    const uint64_t old_key = *playcount::key_for_handle(*track);
    env.put(track, rec(5, 10, 20, 5, 191));
    EXPECT_EQ(stamp(list({track})), metadb_io::result_done);
    wait([&] { return *playcount::key_for_handle(*track) != old_key; });
    wait([&] { return playcount::stats_for_handle(*track).count == 5; });
    env.pool->join_all();
    env.queue->run_all();
    EXPECT_EQ(playcount_test::describe(stats_of_tags(song)),
              playcount_test::describe(rec(5, 10, 20, 5, 191)));
    EXPECT_EQ(stats_of_tags(misspelt).count, 5u) << "the old key keeps its record";
    EXPECT_EQ(id3_fields(path_of(track))["play_count"], "5");
}

TEST_F(TagFiles, PlaysWriteTheFilesOnlyWithAutomaticWritingOn) {
    metadb_handle_ptr track = mp3("played.mp3", song);
    service_impl_t<playcount::playback_statistics_collector_impl> collector;
    const std::string before = bytes_of(path_of(track));

    playcount::set_auto_sync_tags(false);
    collector.on_item_played(track);
    env.queue->run_all();
    ASSERT_EQ(playcount::stats_for_handle(*track).count, 1u);
    EXPECT_TRUE(process->titles.empty());
    EXPECT_EQ(bytes_of(path_of(track)), before);

    playcount::set_auto_sync_tags(true);
    env.now = played_at + 100;
    collector.on_item_played(track);
    wait([&] { return id3_fields(path_of(track))["play_count"] == "2"; });
    EXPECT_EQ(id3_fields(path_of(track))["last_played_timestamp"], std::to_string(played_at + 100));
    EXPECT_EQ(playcount::stats_for_handle(*track).count, 2u);
}

TEST_F(TagFiles, AResetWithSyncOnRemovesTheStatisticsFromTheFile) {
    metadb_handle_ptr tagged = mp3("reset.mp3", {{"artist", {"Band"}},
                                                 {"title", {"Tagged"}},
                                                 {"play_count", {"7"}},
                                                 {"rating", {"4"}},
                                                 {"last_played_timestamp", {"9"}},
                                                 {"added_timestamp", {"3"}}});
    metadb_handle_ptr clean = mp3("clean.mp3", {{"artist", {"Band"}}, {"title", {"Clean"}}});
    ASSERT_EQ(id3_fields(path_of(tagged))["play_count"], "7") << "ffmpeg wrote the fixture's fields";
    env.put(tagged, rec(7, 9, 9, 3, 191));
    set_old_mtime(path_of(clean));
    const std::string clean_bytes = bytes_of(path_of(clean));

    playcount::reset_answered(2, list({tagged, clean}), true, {});
    EXPECT_TRUE(process->titles.empty()) << "only OK resets";
    playcount::reset_answered(1, list({tagged, clean}), true, {});
    wait([&] { return id3_fields(path_of(tagged)).count("play_count") == 0; });
    const std::map<std::string, std::string> fields = id3_fields(path_of(tagged));
    for (const char* name : {"play_count", "rating", "last_played_timestamp", "added_timestamp"})
        EXPECT_EQ(fields.count(name), 0u) << name;
    EXPECT_EQ(fields.at("TIT2"), "Tagged");
    EXPECT_EQ(bytes_of(path_of(clean)), clean_bytes) << "a file without statistics is not rewritten";
    EXPECT_EQ(playcount::stats_for_handle(*tagged).count, 0u);
    EXPECT_EQ(playcount::stats_for_handle(*tagged).added, 3u);
}

// The follow-up of tag edits made through the I/O service's job.
class TagEditsThroughTheJob : public TagFiles {
protected:
    // Runs the pool and the queue until the commits reach n.
    void settle(int commits) {
        wait([&] { return env.manager->commits.load() >= commits; });
        env.pool->join_all();
        env.queue->run_all();
    }
    service_ptr_t<field_filter> filter = new service_impl_t<field_filter>();
};

TEST_F(TagEditsThroughTheJob, ACommentMovesNothingACorrectedAlbumMovesTheCount) {
    const tags_t misspelt = {{"artist", {"Band"}}, {"album", {"Albim"}}, {"title", {"Song"}}};
    metadb_handle_ptr track = mp3("edited.mp3", misspelt);
    env.put(track, rec(6, 100, 600, 50, 149));

    filter->fields = {{track.get_ptr(), {{"comment", {"nice"}}}}};
    EXPECT_EQ(update(list({track}), filter), metadb_io::result_done);
    EXPECT_EQ(env.pool->started(), 0u) << "the comment is not part of the key";

    const int commits = env.manager->commits.load();
    filter->fields = {{track.get_ptr(), {{"album", {"Album"}}}}};
    EXPECT_EQ(update(list({track}), filter), metadb_io::result_done);
    EXPECT_EQ(id3_fields(path_of(track))["TALB"], "Album");
    settle(commits + 1);
    EXPECT_EQ(playcount_test::describe(playcount::stats_for_handle(*track)),
              playcount_test::describe(rec(6, 100, 600, 50, 149)));
    EXPECT_EQ(stats_of_tags(misspelt).count, 6u) << "the old record stays";
}

TEST_F(TagEditsThroughTheJob, TwoCopiesRetaggedAlikeKeepTheLargerCount) {
    metadb_handle_ptr one = mp3("one.mp3", {{"artist", {"Band"}}, {"title", {"Song (live)"}}});
    metadb_handle_ptr two = mp3("two.mp3", {{"artist", {"The Band"}}, {"title", {"Song"}}});
    env.put(one, rec(4, 0, 0, 0, rating_none));
    env.put(two, rec(9, 0, 0, 0, rating_none));
    const int commits = env.manager->commits.load();
    filter->fields = {{one.get_ptr(), {{"artist", {"Band"}}, {"title", {"Song"}}}},
                      {two.get_ptr(), {{"artist", {"Band"}}, {"title", {"Song"}}}}};
    EXPECT_EQ(update(list({one, two}), filter), metadb_io::result_done);
    settle(commits + 1);
    EXPECT_EQ(*playcount::key_for_handle(*one), *playcount::key_for_handle(*two));
    EXPECT_EQ(playcount::stats_for_handle(*one).count, 9u);
}

// The media library over a scratch Music folder: tracks present at start-up
// get their added time from the stage-40 scan, a file copied in later from
// the library's addition, and an added time once set stays.
class LibraryFolder : public TagFiles {
protected:
    LibraryFolder() {
        env.core->profile_path = env.store.folder;
        // Tags read on the library's thread reach the track database on the
        // main thread, as in the program.
        metadb2::set_main_thread_poster(
            [](std::function<void()> work) { tlyn::postToMainThread(std::move(work)); });
        music = env.store.folder + "/Music";
        std::filesystem::create_directories(music);
        library().reset_for_tests();
        tlyn_library::library_config_install({{{"file://" + music + "/", 0}}, "*", ""});
    }
    ~LibraryFolder() override {
        library().shutdown();
        env.queue->run_all();
        library().reset_for_tests();
        tlyn_library::library_config_install({});
        metadb2::set_main_thread_poster(nullptr);
    }
    static tlyn_library::library_manager_impl& library() {
        return tlyn_library::library_manager_impl::get_impl();
    }
    std::string music;
    service_ptr_t<playcount::library_scan> scan = new service_impl_t<playcount::library_scan>();
};

TEST_F(LibraryFolder, TheStartUpScanDatesTracksPresentAtStartAndAdditionsDateTheRest) {
    ASSERT_FALSE(playcount::library_ready());
    metadb_handle_ptr early = mp3("Music/early.mp3", {{"artist", {"Band"}}, {"title", {"Early"}}});
    metadb_handle_ptr known = mp3("Music/known.mp3", {{"artist", {"Band"}}, {"title", {"Known"}}});
    env.put(known, rec(0, 0, 0, 77, rating_none));
    // A first start without the plug-in's start-up hook: the library indexes
    // the folder and reports the tracks added, which is left to the scan.
    env.core->clear_class(init_stage_callback::class_guid);
    library().init();
    library().start();
    wait([&] { return library().is_item_in_library(early) && library().is_item_in_library(known); });
    env.pool->join_all();
    env.queue->run_all();
    EXPECT_FALSE(playcount::library_ready());
    EXPECT_EQ(playcount::stats_for_handle(*early).added, 0u) << "additions before the scan are left to it";
    library().shutdown();
    env.queue->run_all();
    library().reset_for_tests();

    // The next start announces stage 40 to the start-up hooks; here the
    // plug-in's is the only one. The tracks the library holds get their
    // added time from its scan.
    env.core->add(init_stage_callback::class_guid, scan.get_ptr());
    env.now = played_at + 10;
    library().init();
    library().start();
    wait([] { return playcount::library_ready(); });
    wait([&] { return playcount::stats_for_handle(*early).added == played_at + 10; });
    EXPECT_EQ(playcount::stats_for_handle(*known).added, 77u);

    // Copied in while the library watches the folder.
    env.now = played_at + 20;
    const std::string made = path_of(mp3("later.mp3", {{"artist", {"Band"}}, {"title", {"Later"}}}));
    std::filesystem::copy_file(native(made), music + "/later.mp3");
    metadb_handle_ptr later =
        metadb_handle_create(playable_location(("file://" + music + "/later.mp3").c_str(), 0));
    wait([&] { return library().is_item_in_library(later); });
    wait([&] { return playcount::stats_for_handle(*later).added == played_at + 20; });
    EXPECT_EQ(playcount::stats_for_handle(*early).added, played_at + 10) << "a set added time stays";
    EXPECT_EQ(playcount::stats_for_handle(*known).added, 77u);

    // A track that has lost its added time: the refresh of its statistics
    // reaches the library as a modification with the library's state flag,
    // which sets nothing; a tag edit is a plain modification, which does.
    env.put(early, rec(0, 0, 0, 0, rating_none));
    env.now = played_at + 30;
    env.pool->join_all();
    const std::size_t started = env.pool->started();
    env.manager->refresh_hashes(playcount::playcount_index_id, {*playcount::key_for_handle(*early)});
    env.queue->run_all();
    env.pool->join_all();
    env.queue->run_all();
    EXPECT_EQ(env.pool->started(), started);
    EXPECT_EQ(playcount::stats_for_handle(*early).added, 0u);
    service_ptr_t<field_filter> comment = new service_impl_t<field_filter>();
    comment->fields = {{early.get_ptr(), {{"comment", {"edited"}}}}};
    EXPECT_EQ(update(list({early}), comment), metadb_io::result_done);
    wait([&] { return playcount::stats_for_handle(*early).added == played_at + 30; });
}

// The statistics of a played track as a later start of the player finds
// them: in the database file, and through the title-formatting fields.
TEST(PlayStatisticsAfterARestart, ThePlayedTrackShowsItsCountAndLastPlayed) {
    const std::string saved = ::testing::TempDir() + "/restart-metadb.sqlite";
    const std::string path = metadb_test::unique_path("restart");
    const tags_t tags = {{"artist", {"Band"}}, {"title", {"Once"}}};
    uint64_t key = 0;
    {
        playcount_test::statistics_env env;
        env.add_config_store();
        env.register_index();
        env.now = played_at;
        metadb_handle_ptr track = env.track(path, tags, 10);
        key = *playcount::key_for_handle(*track);
        service_impl_t<playcount::playback_statistics_collector_impl> collector;
        collector.on_item_played(track);
        env.queue->run_all();
        ASSERT_EQ(playcount::stats_for_handle(*track).count, 1u);
        metadb2::current_store().flush();
        std::filesystem::copy_file(env.store.path, saved, std::filesystem::copy_options::overwrite_existing);
    }
    playcount_test::statistics_env env(saved);
    std::filesystem::remove(saved);
    env.register_index();
    EXPECT_EQ(metadb_test::sqlite3_run(env.store.path,
                                       "SELECT length(value) FROM " +
                                           metadb2::index_data_table_name(playcount::playcount_index_id) +
                                           " WHERE key = " + std::to_string(static_cast<int64_t>(key))),
              "40\n");
    metadb_handle_ptr track = env.track(path, tags, 10);
    service_ptr_t<titleformat_object> script;
    titleformat_compiler::get()->compile(script, "%play_count%|%last_played%");
    zcl::stringLite out;
    track->format_title(nullptr, out, script.get_ptr(), nullptr);
    // The local date and time of the play.
    const std::time_t seconds = static_cast<std::time_t>(played_at / 10000000 - 11644473600ull);
    std::tm local{};
    localtime_r(&seconds, &local);
    char when[32];
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
    EXPECT_EQ(std::string(out.c_str()), std::string("1|") + when);
}

} // namespace
