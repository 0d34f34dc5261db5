// The media library's configuration: its two files in the profile, the
// defaults, the fall-backs for missing or damaged files, the filters, the
// scope and relative-path questions and the content-store names.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "foundation/zcl/stringLite.h"
#include "platform/system/known_folders.h"
#include "player/metadb/tests/support/library_test_env.h"
#include "sdk/service/abort_callback.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/testing/md5_oracle.h"

using namespace tlyn_library;
using namespace library_test;
using tamberlyne_io::filesystem;

namespace {

// Returns whatever g_get_canonical_path leaves in out, so an expected value can be derived at run
// time where the result depends on where the program or the working folder is.
std::string canonical(const std::string& path) {
    zcl::stringLite out;
    filesystem::g_get_canonical_path(path.c_str(), out);
    return out.c_str();
}

// gtest builds a new fixture object for each test, so each test starts with its own env and
// nothing is carried over from the test before. Tests that loop over several cases share one env
// and have to clean up between cases themselves.
class LibraryConfig : public ::testing::Test {
protected:
    // Creates missing parent folders and always writes both files. A case that needs one file
    // absent has to delete it after this call.
    void write_files(const std::string& folder, const std::string& folders, const std::string& filters) {
        std::filesystem::create_directories(folder);
        write_bytes(folder + "/folders", folders);
        write_bytes(folder + "/filters", filters);
    }
    // The loader looks here first and turns to older() when this location yields no usable pair of
    // files.
    std::string current() const { return env.profile + "/library-v2.0"; }
    std::string older() const { return env.profile + "/library"; }

    library_env env;
};

TEST_F(LibraryConfig, FilesRoundTripByteForByte) {
    t_ML_config config;
    // The second flags value has its top bit set as well as bit 4. It must come back as
    // 0x80000004, which shows that writing and reading do not mask the flags.
    config.folders = {{"file:///srv/a/", 2}, {"file:///srv/b c/", 0x80000004}};
    config.restrict_text = "*.flac;*.mp3";
    config.exclude_text = "*.CUE";
    std::filesystem::create_directories(current());
    filesystem::ptr fs = filesystem::g_get_interface_checked(current().c_str());
    config.to_profile(*fs, current().c_str(), tamberlyne_io::g_abort_dummy);

    // The bytes are compared as well as the values read back. A matching mistake in writer and
    // reader would survive the round trip but not this check.
    EXPECT_EQ(read_bytes(current() + "/folders"),
              folders_file({{"file:///srv/a/", 2}, {"file:///srv/b c/", 0x80000004}}));
    EXPECT_EQ(read_bytes(current() + "/filters"), filters_file("*.flac;*.mp3", "*.CUE"));

    t_ML_config back;
    ASSERT_TRUE(library_config_read(back, current().c_str()));
    EXPECT_EQ(back, config);
}

TEST_F(LibraryConfig, StoredPathsAreMadeCanonicalAndLoadedOnce) {
    write_files(
        current(),
        folders_file(
            {{"/srv/x", 0}, {"./music", 4}, {"smb://host/share/", 2}, {"/srv/x", 6}, {"/srv/./x/", 1}}),
        filters_file("*", ""));
    t_ML_config config;
    ASSERT_TRUE(library_config_read(config, current().c_str()));
    const std::string relative = canonical("file-relative://./music");
    // The prefix makes the dot relative to the program, not to the working
    // folder.
    ASSERT_NE(relative, canonical("./music"));
    const std::vector<library_folder_setting> expected = {
        {"file:///srv/x/", 0}, {relative + "/", 4}, {"smb://host/share/", 2}};
    EXPECT_EQ(config.folders, expected);
}

TEST_F(LibraryConfig, FreshProfileGetsTheMusicFolderAndDefaultFilters) {
    // Neither location exists yet, so the load succeeds by falling back to the defaults. The same
    // lack of files gives false once a configuration has been loaded, as the reload test below
    // shows.
    ASSERT_TRUE(library_config_load());
    const t_ML_config config = library_config_copy();
    EXPECT_EQ(config.restrict_text, "*");
    EXPECT_EQ(config.exclude_text, "*.CUE");
    // Stops the test here if the list has another size, because the next statement indexes element
    // 0.
    ASSERT_EQ(platform::music_folders().size(), 1u);
    const std::vector<library_folder_setting> expected = {
        {"file://" + platform::music_folders()[0] + "/", 0}};
    EXPECT_EQ(config.folders, expected);
    EXPECT_TRUE(library_config_loaded());
}

TEST_F(LibraryConfig, PortableProfileGetsNoFolder) {
    // Has to be set before the load, since that is when the default folders are chosen. Only the
    // folder list differs from an ordinary fresh profile; both filter texts are the same.
    env.api.portable_mode = true;
    ASSERT_TRUE(library_config_load());
    const t_ML_config config = library_config_copy();
    EXPECT_TRUE(config.folders.empty());
    EXPECT_EQ(config.restrict_text, "*");
    EXPECT_EQ(config.exclude_text, "*.CUE");
}

TEST_F(LibraryConfig, OlderLocationIsReadWhenTheCurrentOneHasNoFiles) {
    // With no current folder on disk, folders and filters both come from the older location.
    write_files(older(), folders_file({{"file:///old/", 2}}), filters_file("*.ogg", ""));
    ASSERT_TRUE(library_config_load());
    t_ML_config config = library_config_copy();
    EXPECT_EQ(config.folders, (std::vector<library_folder_setting>{{"file:///old/", 2}}));
    EXPECT_EQ(config.restrict_text, "*.ogg");

    // Both locations now hold a valid pair and the current one wins. The second load also shows
    // that an earlier success does not stop the files from being read again.
    write_files(current(), folders_file({{"file:///new/", 0}}), filters_file("*.flac", ""));
    ASSERT_TRUE(library_config_load());
    config = library_config_copy();
    EXPECT_EQ(config.folders, (std::vector<library_folder_setting>{{"file:///new/", 0}}));
}

// Each damaged pair makes that location empty: the older location comes
// next, then the defaults.
struct damaged_case {
    const char* name;
    std::string folders;
    std::string filters;
};

// Each row damages one file and leaves the other good, so a failure points at one reader. The bad
// lengths and counts claim more than the bytes behind them: a count of 4294967295 has one record
// after it, and a filter length of 50 has one byte. The last row is completed by the loop, which
// recognises it by name, so that name must change in both places.
std::vector<damaged_case> damaged_cases() {
    const std::string good_folders = folders_file({{"file:///a/", 0}});
    const std::string good_filters = filters_file("*", "");
    return {
        {"empty folders file", "", good_filters},
        {"count without records", u32(1), good_filters},
        {"length past the end", u32(1) + u32(1000) + "abc", good_filters},
        {"huge length", u32(1) + u32(0xFFFFFFF0) + "file:///a/" + u32(0), good_filters},
        {"huge count", u32(0xFFFFFFFF) + text32("file:///a/") + u32(0), good_filters},
        {"flags cut short", u32(1) + text32("file:///a/") + "\x01\x02", good_filters},
        {"filters cut short", good_folders, text32("*")},
        {"filter length past the end", good_folders, u32(50) + "*"},
        {"missing filters", good_folders, std::string("\0", 0)},
    };
}

TEST_F(LibraryConfig, DamagedFilesFallBackToOlderLocationThenDefaults) {
    for (const damaged_case& c : damaged_cases()) {
        SCOPED_TRACE(c.name);
        // All the cases run in one profile, so files left by the case before have to go first.
        std::filesystem::remove_all(current());
        std::filesystem::remove_all(older());
        write_files(current(), c.folders, c.filters);
        if (std::string(c.name) == "missing filters") std::filesystem::remove(current() + "/filters");

        // The stale folder is there to be wiped. A failed read must hand back a
        // default-constructed configuration, neither the caller's old values nor the part read
        // before the damage.
        t_ML_config config;
        config.folders = {{"file:///stale/", 0}};
        EXPECT_FALSE(library_config_read(config, current().c_str()));
        EXPECT_EQ(config, t_ML_config{});

        write_files(older(), folders_file({{"file:///old/", 4}}), filters_file("*.mp3", "x"));
        // Without this, a load that finds no usable files after an earlier success would return
        // false and keep the old configuration, and the fall-back under test would not run.
        library_config_forget_loaded();
        ASSERT_TRUE(library_config_load());
        EXPECT_EQ(library_config_copy().folders, (std::vector<library_folder_setting>{{"file:///old/", 4}}));

        // With the older location gone and the current one still damaged, the defaults are all
        // that remains.
        std::filesystem::remove_all(older());
        library_config_forget_loaded();
        ASSERT_TRUE(library_config_load());
        EXPECT_EQ(library_config_copy(), library_config_defaults());
    }
}

TEST_F(LibraryConfig, ReloadAfterASuccessfulLoadKeepsTheConfigurationWhenFilesAreGone) {
    write_files(current(), folders_file({{"file:///a/", 0}}), filters_file("*", ""));
    ASSERT_TRUE(library_config_load());
    // Once a load has succeeded, finding no files is reported as false and the configuration in
    // memory stays. It is not replaced by the defaults.
    std::filesystem::remove_all(current());
    EXPECT_FALSE(library_config_load());
    EXPECT_EQ(library_config_copy().folders, (std::vector<library_folder_setting>{{"file:///a/", 0}}));
}

struct filter_case {
    const char* restrict_text;
    const char* exclude_text;
    const char* path;
    bool passes;
};

// Matching ignores case and looks at the last part of the path, so m.cue as a folder name does not
// exclude a.flac. An empty restrict text lets everything through. Empty patterns between
// semicolons and the space before a pattern are ignored. For an item inside an archive the name
// within the archive is judged.
TEST(LibraryPathFilter, JudgesTheFileName) {
    const filter_case cases[] = {
        {"*", "*.CUE", "file:///m/a.flac", true},
        {"*", "*.CUE", "file:///m/x.CUE", false},
        {"*", "*.CUE", "file:///m/x.cue", false},
        {"*", "*.CUE", "file:///m.cue/a.flac", true},
        {"", "", "file:///m/anything.xyz", true},
        {"", "*.CUE", "file:///m/a.flac", true},
        {"*.flac", "", "file:///m/a.cue", false},
        {"*.mp3;; *.flac", "", "file:///m/a.mp3", true},
        {"*.mp3;; *.flac", "", "file:///m/b.flac", true},
        {"*.mp3;; *.flac", "", "file:///m/c.ogg", false},
        {"*.zip", "", "unpack://zip|11|/m/arc.zip|a.zip", true},
        {"*.flac", "", "unpack://zip|11|/m/arc.zip|in.flac", true},
    };
    for (const filter_case& c : cases) {
        SCOPED_TRACE(std::string(c.restrict_text) + " / " + c.exclude_text + " / " + c.path);
        EXPECT_EQ(library_path_filter(c.path, c.restrict_text, c.exclude_text), c.passes);
    }
}

TEST_F(LibraryConfig, NestedFoldersAreJudgedByTheFolderListedFirst) {
    t_ML_config config;
    config.folders = {{"file:///m/", 0}, {"file:///m/inner/", 0}};
    config.restrict_text = "*.flac";
    library_config_install(config);

    zcl::stringLite out;
    ASSERT_TRUE(library_relative_path("file:///m/inner/a.flac", out));
    EXPECT_STREQ(out.c_str(), "inner/a.flac");
    // Scope needs both a listed folder and a name that passes the filters: a.ogg lies below the
    // folder but fails *.flac. The path may also come without its scheme.
    EXPECT_TRUE(library_path_in_scope("/m/inner/a.flac"));
    EXPECT_FALSE(library_path_in_scope("/m/inner/a.ogg"));
    EXPECT_FALSE(library_path_in_scope("/other/a.flac"));
    // Byte-wise: a folder differing only in case is another folder.
    EXPECT_FALSE(library_path_in_scope("/M/a.flac"));
    // A path outside the folders must leave the caller's text alone, so callers can preset a
    // fall-back value.
    zcl::stringLite untouched("keep");
    EXPECT_FALSE(library_relative_path("file:///M/a.flac", untouched));
    EXPECT_STREQ(untouched.c_str(), "keep");

    std::swap(config.folders[0], config.folders[1]);
    library_config_install(config);
    ASSERT_TRUE(library_relative_path("file:///m/inner/a.flac", out));
    EXPECT_STREQ(out.c_str(), "a.flac");
}

TEST(LibraryRelativePath, ItemsInsideArchivesCountAsTheirArchivesPath) {
    const std::vector<library_folder_setting> folders = {{"file:///m/", 0}};
    const std::string archive = "file:///m/sub/a.zip";
    const std::string item = "unpack://zip|" + std::to_string(archive.size()) + "|" + archive + "|x/y.flac";
    zcl::stringLite out;
    ASSERT_TRUE(library_relative_path(item.c_str(), folders, out));
    EXPECT_STREQ(out.c_str(), "sub/a.zip/x/y.flac");

    // A length that does not fit leaves the text as it was: not below the
    // folder.
    const std::string malformed = "unpack://zip|999|" + archive + "|x/y.flac";
    EXPECT_FALSE(library_relative_path(malformed.c_str(), folders, out));
    // Separators right after the folder are skipped.
    ASSERT_TRUE(library_relative_path("file:///m///b.flac", folders, out));
    EXPECT_STREQ(out.c_str(), "b.flac");
}

TEST(LibraryContentStoreName, MatchesTheDigestOfTheFolderText) {
    // These names are pinned as literals because they name folders on disk. If the derivation
    // changed, stores that already exist would no longer be found.
    EXPECT_EQ(library_content_store_name("file:///srv/music/"), "2D9FB3B9569108EC");
    EXPECT_EQ(library_content_store_name("/srv/music"), "1F7C468C13721F57");
    // The scheme is recognised in any letter case; other schemes stay.
    EXPECT_EQ(library_content_store_name("FILE:///srv/music/"), "2D9FB3B9569108EC");
    const char* texts[] = {"/srv/music/", "smb://host/share/", "", "/ünïcode/Müsic/", "/a", "/srv/x"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        const std::string name = library_content_store_name(text);
        EXPECT_EQ(name, tam_testing::python_store_name(std::string(text)));
        EXPECT_GE(name.size(), 8u);
        EXPECT_EQ(library_content_store_name((std::string("file://") + text).c_str()), name);
    }
    // The closing separator is part of the digested text, so the two spellings get separate
    // stores.
    EXPECT_NE(library_content_store_name("file:///srv/music/"),
              library_content_store_name("file:///srv/music"));
}

} // namespace
