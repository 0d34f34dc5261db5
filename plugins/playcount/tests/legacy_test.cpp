// The start-up imports of older statistics: the two legacy configuration
// variables, "PlaybackStatistics.dat" (written by python3 at test time) and
// the indexes of the earlier key mappings.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "player/core/config/config_store.h"
#include "plugins/playcount/stats_keys.h"
#include "plugins/playcount/stats_legacy.h"
#include "plugins/playcount/tests/support/list_library.h"
#include "plugins/playcount/tests/support/playcount_test_env.h"
#include "sdk/testing/captured_console.h"
#include "sdk/testing/empty_playlist_manager.h"

// Runs the start-up imports against a temporary profile and reads the results back through
// stats_for_handle. The fixture puts a config store, a list library, a playlist and a captured
// console into the test core. A test then builds old data with write_dat, record or orphan, calls
// an import, and checks both the merged statistics and what became of the source. Old data may go
// once its counts are stored and has to stay when they are not, so several tests import twice. The
// legacy variables are process-wide and outlive a test, so the fixture empties them before and
// after.
extern char** environ;

namespace {

using playcount::rating_none;
using playcount::t_playback_stats;
using playcount_test::rec;

constexpr const char* version_1 = "22A7D447-DA5C-42F5-9E1A-5DD9DE85A812";
constexpr const char* version_2 = "F67999FE-CA4D-4384-9BE8-43C1A39F1D3A";

// Writes the file: header GUID, entry count (or the given one), entries;
// then cuts it to `cut` bytes when that is not negative.
constexpr const char* writer_script = R"(
import json, struct, sys, uuid
out, version, header, count, cut, entries = sys.argv[1:7]
entries = json.loads(entries)
data = uuid.UUID(header).bytes_le
data += struct.pack('<I', len(entries) if count == '-' else int(count))
for e in entries:
    p = e['path'].encode()
    data += struct.pack('<I', len(p)) + p + struct.pack('<IQQQ', e['sub'], e['count'], e['first'], e['last'])
    if version == '2':
        data += struct.pack('<QI', e['added'], e['rating'])
if int(cut) >= 0:
    data = data[:int(cut)]
open(out, 'wb').write(data)
)";

// Starts args[0], looked up on PATH, waits for it and returns its exit code. A failed spawn and a
// child ended by a signal both give -1, so a comparison with 0 catches either.
int run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct file_entry {
    std::string path;
    // Version 1 cases leave out added and rating; the defaults still go into the JSON, but the
    // script writes them just for version 2.
    uint64_t count, first, last, added = 0;
    uint32_t rating = rating_none;
};

class playlist_of : public tam_testing::empty_playlist_manager {
public:
    std::size_t get_playlist_count() override { return items.get_count() ? 1 : 0; }
    std::size_t playlist_get_item_count(std::size_t) override { return items.get_count(); }
    // Hands over all items, ignoring the playlist number and the mask, so this double cannot be
    // used to check filtering.
    void playlist_enum_items(std::size_t, playlist_enum_callback& callback, const zcl::bit_array&) override {
        for (std::size_t i = 0; i < items.get_count(); ++i)
            callback.on_item(i, items[i], false);
    }
    metadb_handle_list_t items;
};

class LegacyImports : public ::testing::Test {
protected:
    void SetUp() override {
        config_store_impl::options options;
        options.folder = env.store.folder;
        // The poster drops what it is given and the delay is a minute, so a test that looks at the
        // stored configuration has to call flushPendingWrites itself.
        options.poster = [](std::function<void()>) {};
        options.writeDelaySeconds = 60.0;
        config = new service_impl_t<config_store_impl>(options);
        env.core->add(tlyn::configStore::class_guid, config.get_ptr());
        env.core->add(library_manager::class_guid, library.get_ptr());
        env.core->add(playlist_manager::class_guid, playlists.get_ptr());
        env.core->add(console_sink::class_guid, console.get_ptr());
        services_available = true;
        profile = env.store.folder + "/profile";
        std::filesystem::create_directories(profile);
        env.core->profile_path = profile;
        env.register_index();
        playcount::set_legacy_variable_data(32, {});
        playcount::set_legacy_variable_data(40, {});
    }
    // Gives the folder its write permission back in case a test left it read-only; an ordinary
    // user could not delete its files otherwise.
    void TearDown() override {
        ::chmod(profile.c_str(), 0755);
        playcount::set_legacy_variable_data(32, {});
        playcount::set_legacy_variable_data(40, {});
    }

    std::string dat() const { return profile + "/PlaybackStatistics.dat"; }
    // Builds the entries as JSON and lets the script pack them. version picks the entry layout
    // while header is written as given, so a case can pair a valid layout with an unknown header.
    // A count of "-" means the real number of entries, and a negative cut keeps the whole file.
    // Paths go in unescaped and must hold no quote or backslash.
    void write_dat(const char* version, const char* header, const std::vector<file_entry>& entries,
                   const std::string& count = "-", int cut = -1) {
        std::string json = "[";
        for (const file_entry& e : entries) {
            if (json.size() > 1) json += ",";
            json += "{\"path\":\"" + e.path + "\",\"sub\":0,\"count\":" + std::to_string(e.count) +
                    ",\"first\":" + std::to_string(e.first) + ",\"last\":" + std::to_string(e.last) +
                    ",\"added\":" + std::to_string(e.added) + ",\"rating\":" + std::to_string(e.rating) + "}";
        }
        json += "]";
        // A fatal assertion leaves just this helper, not the calling test; the failure is still
        // recorded.
        ASSERT_EQ(run({"python3", "-c", writer_script, dat(), std::string(version) == version_2 ? "2" : "1",
                       header, count, std::to_string(cut), json}),
                  0);
    }
    // The artist is fixed, so two tracks in one test need different titles to get different keys.
    metadb_handle_ptr track_at(const std::string& path, const char* title) {
        return env.track(path, {{"artist", {"Someone"}}, {"title", {title}}});
    }
    // Builds one variable entry: a 16-byte digest of the location, then 8-byte numbers. Without
    // forty it is 32 bytes, a is the sole time and b is dropped; with forty it is 40 bytes, a is
    // the first play and b the last.
    static std::vector<uint8_t> record(const playable_location& where, uint64_t count, uint64_t a, uint64_t b,
                                       bool forty) {
        std::vector<uint8_t> out(16);
        const playcount::location_digest digest = playcount::digest_of_location(where);
        std::memcpy(out.data(), digest.data(), 16);
        // Puts the low byte first whatever the machine's byte order: 700 is 0x2BC and becomes BC
        // 02 and six zero bytes.
        auto put = [&out](uint64_t v) {
            for (int i = 0; i < 8; ++i)
                out.push_back(static_cast<uint8_t>(v >> (8 * i)));
        };
        put(count);
        put(a);
        if (forty) put(b);
        return out;
    }

    // Members are destroyed in reverse order, so being declared first keeps env alive while the
    // services below are released.
    playcount_test::statistics_env env;
    service_ptr_t<config_store_impl> config;
    service_ptr_t<playcount_test::list_library> library = new service_impl_t<playcount_test::list_library>();
    service_ptr_t<playlist_of> playlists = new service_impl_t<playlist_of>();
    service_ptr_t<tam_testing::captured_console> console =
        new service_impl_t<tam_testing::captured_console>();
    std::string profile;
};

// The stored 3 plays and the file's 5 add up to 8. First played was 0, which does not count as a
// time, so it takes 200. Added moves back from 500 to the earlier 200. Afterwards the file is
// gone, under its own name and under the .imported one.
TEST_F(LegacyImports, VersionOneEntryAddsItsCountAndMovesAddedToFirstPlayed) {
    metadb_handle_ptr track = track_at("file:///music/one.flac", "One");
    env.put(track, rec(3, 0, 0, 500, rating_none));
    library->items.add_item(track);
    write_dat(version_1, version_1, {{"file:///music/one.flac", 5, 200, 900}});
    playcount::import_legacy_stats_file();
    const t_playback_stats s = playcount::stats_for_handle(*track);
    EXPECT_EQ(s.count, 8u);
    EXPECT_EQ(s.first_played, 200u);
    EXPECT_EQ(s.last_played, 900u);
    EXPECT_EQ(s.added, 200u);
    EXPECT_FALSE(std::filesystem::exists(dat()));
    EXPECT_FALSE(std::filesystem::exists(dat() + ".imported"));
}

// The first entry for a track wins: 4 plays, not 50 or 54, and a rating of 191, not 21. The track
// is not put in the library list, so the import has to work without finding it there.
TEST_F(LegacyImports, VersionTwoCarriesAddedAndRatingAndATrackListedTwiceCountsOnce) {
    metadb_handle_ptr track = track_at("file:///music/two.flac", "Two");
    write_dat(
        version_2, version_2,
        {{"file:///music/two.flac", 4, 300, 400, 100, 191}, {"file:///music/two.flac", 50, 1, 2, 1, 21}});
    playcount::import_legacy_stats_file();
    const t_playback_stats s = playcount::stats_for_handle(*track);
    EXPECT_EQ(s.count, 4u);
    EXPECT_EQ(s.added, 100u);
    EXPECT_EQ(s.rating, 191u);
}

TEST_F(LegacyImports, FilesThatAreNotWholeStayAndImportNothing) {
    metadb_handle_ptr track = track_at("file:///music/three.flac", "Three");
    struct bad_case {
        const char* name;
        const char* header;
        std::string count;
        int cut;
    };
    // The whole file would be 76 bytes: 16 of header, 4 of count and 56 for the entry. The cut at
    // 30 falls six bytes into the path, after its 4-byte length. 4294967295 is the largest value
    // the count field can hold; the one good entry in front of the missing ones must not be
    // imported either.
    const bad_case cases[] = {
        {"unknown header", "00000000-1111-2222-3333-444444444444", "-", -1},
        {"truncated inside an entry", version_1, "-", 30},
        {"an entry count of 4294967295 in a short file", version_1, "4294967295", -1},
    };
    for (const bad_case& c : cases) {
        SCOPED_TRACE(c.name);
        write_dat(version_1, c.header, {{"file:///music/three.flac", 5, 1, 2}}, c.count, c.cut);
        const auto before = std::filesystem::file_size(dat());
        playcount::import_legacy_stats_file();
        EXPECT_EQ(playcount::stats_for_handle(*track).count, 0u);
        // Fatal, because file_size throws for a missing file.
        ASSERT_TRUE(std::filesystem::exists(dat()));
        EXPECT_EQ(std::filesystem::file_size(dat()), before);
    }
}

TEST_F(LegacyImports, QuietModeLeavesTheFile) {
    metadb_handle_ptr track = track_at("file:///music/quiet.flac", "Quiet");
    write_dat(version_1, version_1, {{"file:///music/quiet.flac", 5, 1, 2}});
    env.core->quiet_mode = true;
    playcount::import_legacy_stats_file();
    playcount::migrate_old_mappings();
    env.core->quiet_mode = false;
    EXPECT_EQ(playcount::stats_for_handle(*track).count, 0u);
    EXPECT_TRUE(std::filesystem::exists(dat()));
}

// Keeps a folder's entries where they are: an immutable folder (which binds
// root too) where the caller may set the flag, else a read-only one.
class fixed_folder {
public:
    // Tries the immutable flag first, since root ignores permission bits. The flag needs a
    // privilege and a file system that supports it. When it cannot be set, an ordinary user falls
    // back to mode 0555 and root is left with neither, which fixed() reports.
    explicit fixed_folder(const std::string& path) : m_path(path) {
        m_fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY);
        int flags = 0;
        if (m_fd >= 0 && ::ioctl(m_fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags |= FS_IMMUTABLE_FL;
            m_immutable = ::ioctl(m_fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        if (!m_immutable && ::geteuid() != 0) m_read_only = ::chmod(path.c_str(), 0555) == 0;
    }
    // Undoes whichever measure was applied, because the folder's entries cannot be deleted until
    // then. The flags are read afresh so that the other bits stay as they are, and the descriptor
    // is closed last because clearing the flag goes through it.
    ~fixed_folder() {
        if (m_immutable) {
            int flags = 0;
            ::ioctl(m_fd, FS_IOC_GETFLAGS, &flags);
            flags &= ~FS_IMMUTABLE_FL;
            ::ioctl(m_fd, FS_IOC_SETFLAGS, &flags);
        }
        if (m_read_only) ::chmod(m_path.c_str(), 0755);
        if (m_fd >= 0) ::close(m_fd);
    }
    bool fixed() const { return m_immutable || m_read_only; }

private:
    std::string m_path;
    int m_fd = -1;
    bool m_immutable = false;
    bool m_read_only = false;
};

TEST_F(LegacyImports, AFileThatCannotBeRenamedIsImportedAtMostOnceOverTwoStarts) {
    metadb_handle_ptr track = track_at("file:///music/stuck.flac", "Stuck");
    write_dat(version_1, version_1, {{"file:///music/stuck.flac", 5, 1, 2}});
    // Made after write_dat, because no file can be created in the folder from here on. As a local
    // it is undone when the body ends, on a skip too, and so before TearDown runs.
    fixed_folder folder(profile);
    if (!folder.fixed()) GTEST_SKIP() << "the folder's entries cannot be fixed here";
    // Renaming or deleting needs a folder that can change, so neither call can take the file away.
    // An import that counted it anyway would leave 5 or 10 plays here.
    playcount::import_legacy_stats_file();
    playcount::import_legacy_stats_file();
    EXPECT_EQ(playcount::stats_for_handle(*track).count, 0u) << "a file that stays is not imported";
    EXPECT_TRUE(std::filesystem::exists(dat()));
    const std::vector<std::string> lines = console->take();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines[0].find("PlaybackStatistics.dat"), std::string::npos) << lines[0];
}

TEST_F(LegacyImports, VariablesAddOntoLibraryAndPlaylistTracksAndKeepTheRest) {
    metadb_handle_ptr in_library = track_at("file:///music/lib.flac", "Lib");
    metadb_handle_ptr in_playlist = track_at("file:///music/list.flac", "List");
    metadb_handle_ptr forty = track_at("file:///music/forty.flac", "Forty");
    library->items.add_item(in_library);
    library->items.add_item(forty);
    playlists->items.add_item(in_playlist);
    env.put(in_library, rec(10, 0, 0, 0, rating_none));

    // Two records for one location count as copies, not as separate plays: the larger count 6 is
    // taken, with the earliest time 300 and the latest 700. With the stored 10 that makes 16, not
    // 18.
    std::vector<uint8_t> v32 = record(in_library->get_location(), 2, 700, 0, false);
    const std::vector<uint8_t> same = record(in_library->get_location(), 6, 300, 0, false);
    v32.insert(v32.end(), same.begin(), same.end());
    const std::vector<uint8_t> listed = record(in_playlist->get_location(), 3, 50, 0, false);
    v32.insert(v32.end(), listed.begin(), listed.end());
    // No track in the library or the playlist has this location, so its record has to remain in
    // the variable byte for byte.
    const std::vector<uint8_t> nowhere = record(playable_location("file:///gone.flac", 0), 9, 1, 0, false);
    v32.insert(v32.end(), nowhere.begin(), nowhere.end());
    playcount::set_legacy_variable_data(32, v32);
    playcount::set_legacy_variable_data(40, record(forty->get_location(), 4, 0, 800, true));

    playcount::import_legacy_config_stats();

    const t_playback_stats lib = playcount::stats_for_handle(*in_library);
    EXPECT_EQ(lib.count, 16u) << "10 stored + the larger of 2 and 6";
    EXPECT_EQ(lib.first_played, 300u);
    EXPECT_EQ(lib.last_played, 700u);
    const t_playback_stats list = playcount::stats_for_handle(*in_playlist);
    EXPECT_EQ(list.count, 3u);
    EXPECT_EQ(list.first_played, 50u) << "a 32-byte record: first = last";
    EXPECT_EQ(list.last_played, 50u);
    const t_playback_stats f = playcount::stats_for_handle(*forty);
    EXPECT_EQ(f.count, 4u);
    EXPECT_EQ(f.first_played, 800u) << "a 40-byte record with first 0: first = last";
    EXPECT_EQ(f.last_played, 800u);

    EXPECT_EQ(playcount::legacy_variable_data(32), nowhere);
    EXPECT_TRUE(playcount::legacy_variable_data(40).empty());
    // Pushes the delayed write to disk; the second store, opened on the same folder, then sees
    // what the next start would load.
    config->flushPendingWrites();
    config_store_impl::options options;
    options.folder = env.store.folder;
    options.poster = [](std::function<void()>) {};
    service_impl_single_t<config_store_impl> next_start(options);
    tlyn::memBlock::ptr kept = next_start.getConfigBlob("cfg_var.F894CAB8-9501-4EFA-891F-F551650F66C2", {});
    ASSERT_TRUE(kept.is_valid());
    // Fatal, so that the memcmp below cannot read past a shorter blob.
    ASSERT_EQ(kept->size(), nowhere.size());
    EXPECT_EQ(std::memcmp(kept->data(), nowhere.data(), nowhere.size()), 0);

    // A second start finds nothing more to add.
    playcount::import_legacy_config_stats();
    EXPECT_EQ(playcount::stats_for_handle(*in_library).count, 16u);
}

TEST_F(LegacyImports, AFailedMergeKeepsTheVariablesForTheNextStart) {
    metadb_handle_ptr track = track_at("file:///music/retry.flac", "Retry");
    library->items.add_item(track);
    const std::vector<uint8_t> data = record(track->get_location(), 3, 40, 0, false);
    playcount::set_legacy_variable_data(32, data);
    // Dropping the matched records from the variable although their commit failed would lose the
    // plays. The variable must still hold the same bytes, and the second run then adds the 3 plays
    // once.
    env.manager->fail_commits = true;
    playcount::import_legacy_config_stats();
    env.manager->fail_commits = false;
    EXPECT_EQ(playcount::stats_for_handle(*track).count, 0u);
    EXPECT_EQ(playcount::legacy_variable_data(32), data);
    playcount::import_legacy_config_stats();
    EXPECT_EQ(playcount::stats_for_handle(*track).count, 3u);
    EXPECT_TRUE(playcount::legacy_variable_data(32).empty());
}

class OldMappings : public LegacyImports {
protected:
    // Leaves record under the alt1 key of track, with no index registered.
    void orphan(const metadb_handle_ptr& track, const t_playback_stats& r) {
        const playcount::mapping_row* row = playcount::find_mapping(playcount::playcount_index_id_alt1);
        service_ptr_t<metadb_index_client> mapping = row->create();
        metadb_info_container::ptr info;
        ASSERT_TRUE(track->get_info_ref(info));
        const uint64_t key = mapping->hash_of_track(info->info(), track->get_location());
        // The index has to be registered while the record is written. Removing it afterwards
        // leaves the data in the store without an index, which is the state have_orphaned_data
        // reports. The key above comes from the old mapping, since the current one may hash the
        // track differently.
        env.manager->add(mapping, playcount::playcount_index_id_alt1, 0);
        const playcount::stats_bytes bytes = playcount::stats_to_bytes(r);
        env.manager->set_record(playcount::playcount_index_id_alt1, key, bytes.data(), bytes.size());
        env.manager->remove(playcount::playcount_index_id_alt1);
    }
};

// Old and current records are treated as two views of the same plays, so the larger count 7 stays
// and not the sum 9. The times widen to 100 and 600, and the rating 63 fills the missing one.
TEST_F(OldMappings, OrphanedRecordsMergeIntoCurrentKeysThenTheOldIndexGoes) {
    metadb_handle_ptr track = track_at("file:///music/old.flac", "Old");
    library->items.add_item(track);
    env.put(track, rec(2, 500, 600, 0, rating_none));
    orphan(track, rec(7, 100, 200, 50, 63));
    ASSERT_TRUE(env.manager->have_orphaned_data(playcount::playcount_index_id_alt1));
    EXPECT_FALSE(env.manager->have_orphaned_data(playcount::playcount_index_id_alt2));

    playcount::migrate_old_mappings();
    const t_playback_stats s = playcount::stats_for_handle(*track);
    EXPECT_EQ(s.count, 7u);
    EXPECT_EQ(s.first_played, 100u);
    EXPECT_EQ(s.last_played, 600u);
    EXPECT_EQ(s.rating, 63u);
    EXPECT_FALSE(env.manager->have_orphaned_data(playcount::playcount_index_id_alt1));
}

TEST_F(OldMappings, AFailedCommitKeepsTheOldIndexForTheNextStart) {
    metadb_handle_ptr track = track_at("file:///music/kept.flac", "Kept");
    library->items.add_item(track);
    orphan(track, rec(7, 100, 200, 50, 63));
    env.manager->fail_commits = true;
    playcount::migrate_old_mappings();
    env.manager->fail_commits = false;
    EXPECT_EQ(playcount::stats_for_handle(*track).count, 0u);
    EXPECT_TRUE(env.manager->have_orphaned_data(playcount::playcount_index_id_alt1));
    // The failed run shows one popup. The old index still holds the record, so the second run can
    // move all 7 plays and then drop the index.
    ASSERT_EQ(env.popups.size(), 1u);

    playcount::migrate_old_mappings();
    EXPECT_EQ(playcount::stats_for_handle(*track).count, 7u);
    EXPECT_FALSE(env.manager->have_orphaned_data(playcount::playcount_index_id_alt1));
}

} // namespace
