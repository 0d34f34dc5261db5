// Location processing against real folders on disc (through the player's
// local file system), with test decoders, playlist formats, an archive
// format and in-memory file systems standing in for HTTP and other remote
// locations.
#include "sdk/playlist/playlist_loader.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "player/filesystems/local_filesystem.h"
#include "sdk/config/advconfig.h"
#include "sdk/service/console.h"
#include "sdk/testing/test_core_api.h"
#include "sdk/tests/support/loader_test_services.h"
#include "sdk/tests/support/sdk_test_services.h"

namespace {

using namespace tamberlyne_io;
using namespace sdk_test;
using entry_type = playlist_loader_callback::t_entry_type;
// The type says how a path came up. It is passed on to the entries and decides whether a file that
// no decoder takes is still listed.
constexpr entry_type user_requested = playlist_loader_callback::entry_user_requested;
constexpr entry_type enumerated = playlist_loader_callback::entry_directory_enumerated;
constexpr entry_type from_playlist = playlist_loader_callback::entry_from_playlist;

// The advanced setting that lets folder walks see hidden items.
class hidden_files_setting : public advconfig_checkbox_item {
public:
    // Set directly by the tests, between walks if need be.
    bool state = false;
    void get_name(zcl::string_base& out) override { out.set_bounded("hidden files"); }
    GUID get_guid() override { return advconfig_see_hidden_files_guid; }
    GUID get_parent() override { return zcl::guid_null; }
    void reset() override { state = false; }
    double get_sort_priority() override { return 0; }
    bool get_state() override { return state; }
    void set_state(bool value) override { state = value; }
    bool is_radio() override { return false; }
};

// Link files whose content is the path they point at; an empty one is broken.
class text_link_resolver : public link_resolver {
public:
    // Matches the extension exactly and in lower case, so test links have to be named with "lnk".
    bool is_our_path(const char*, const char* extension) override { return std::string(extension) == "lnk"; }
    void resolve(const file_ptr& reader, const char* path, zcl::string_base& out,
                 abort_callback& abort) override {
        // The whole content is the target, so a link file must be written without a trailing
        // newline.
        const std::string target = read_content(reader, path, abort);
        if (target.empty()) throw exception_io_data("broken link");
        out.set_bounded(target.c_str());
    }
};

class PlaylistLoader : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so the pattern has to be a writable array
        // and not a string literal.
        char pattern[] = "/tmp/tam-loader-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        // The registry is given pointers to the fixture's own members. Web and remote differ in
        // their scheme and in whether a path can be opened for its content type, which the tests
        // on remote paths depend on.
        core.add(local_filesystem_get());
        core.add(service_ptr_t<filesystem>(&archives));
        core.add(service_ptr_t<filesystem>(&web));
        core.add(service_ptr_t<filesystem>(&remote));
        core.add(service_ptr_t<input_manager>(&inputs));
        core.add(service_ptr_t<console_sink>(&console));
        core.add(service_ptr_t<advconfig_item>(&hidden));
        core.add(service_ptr_t<link_resolver>(&links));
        services_available = true;
    }
    void TearDown() override {
        services_available = false;
        // Symbolic links are removed as links and not followed, so a test may leave links that
        // point back up the tree.
        std::filesystem::remove_all(root);
    }

    // Writes a file below the temporary folder; returns its "file://" path.
    std::string write(const std::string& relative, const std::string& content = "subsongs=1") {
        const std::filesystem::path p = std::filesystem::path(root) / relative;
        // Creates missing parents, so a single call such as "music/sub1/deeper/e.tone" builds the
        // whole branch.
        std::filesystem::create_directories(p.parent_path());
        // The temporary stream is closed at the end of this statement, so the content is on disc
        // before the path is returned. An existing file is replaced.
        std::ofstream(p, std::ios::binary) << content;
        return "file://" + p.string();
    }
    std::string folder(const std::string& relative) {
        // An existing folder is left as it is, so this also serves to get the path of a folder
        // that earlier writes have created.
        const std::filesystem::path p = std::filesystem::path(root) / relative;
        std::filesystem::create_directories(p);
        return "file://" + p.string();
    }
    std::string url(const std::string& relative) { return "file://" + root + "/" + relative; }
    void add_loader(line_playlist& loader) { core.add(service_ptr_t<playlist_loader>(&loader)); }
    // Formats live in the test's own scope: the registry lets go of them
    // when the scope ends, before they are destroyed.
    struct loaders_scope {
        // Declare the scope after the loaders in a test: locals are destroyed in reverse order, so
        // the registry is cleared while the loaders still exist.
        tam_testing::test_core_api& core;
        ~loaders_scope() { core.clear_class(playlist_loader::class_guid); }
    };

    std::string root;
    service_impl_single_t<test_archive> archives;
    service_impl_single_t<memory_filesystem> web{"testhttp", true, true};
    service_impl_single_t<memory_filesystem> remote{"testremote", true, false};
    service_impl_single_t<test_input_manager> inputs;
    service_impl_single_t<recording_console> console;
    service_impl_single_t<hidden_files_setting> hidden;
    service_impl_single_t<text_link_resolver> links;
    // Kept as the last member so that it is destroyed first, while the services registered with it
    // are still alive.
    tam_testing::scoped_test_core_api core;
};

// Which level below the walked folder a path sits at.
std::size_t level_of(const std::string& path, const std::string& top) {
    // Drops the folder and the slash after it, so the path must lie below top. For
    // "sub1/deeper/e.tone" two slashes remain, which is level 2; a file directly in the folder is
    // level 0.
    const std::string rest = path.substr(top.size() + 1);
    return static_cast<std::size_t>(std::count(rest.begin(), rest.end(), '/'));
}

TEST_F(PlaylistLoader, AFolderListsItsOwnFilesFirstThenItsSubfoldersLevelByLevel) {
    write("music/b.tone");
    write("music/a.tone", "subsongs=2");
    write("music/sub1/c.tone");
    write("music/sub1/deeper/e.tone");
    write("music/sub2/d.tone");
    write("music/zz/y.tone");
    write("music/notes.txt", "not audio");
    const std::string top = folder("music");
    for (bool see_hidden : {false, true}) {
        SCOPED_TRACE(see_hidden);
        // The hidden items exist in both passes, so their absence from the first result shows that
        // they were left out and not that they were missing.
        write("music/.hidden.tone");
        write("music/.hiddendir/g.tone");
        hidden.state = see_hidden;
        collecting_callback cb;
        playlist_loader::g_process_path(top.c_str(), cb, g_abort_dummy, user_requested);

        // Grouped by level because the order inside one level is not pinned down. Multisets keep
        // duplicates, so a file listed twice would fail the comparison.
        std::map<std::size_t, std::multiset<std::string>> by_level;
        std::size_t last_level = 0;
        for (const entry_record& e : cb.entries) {
            EXPECT_EQ(e.type, enumerated) << e;
            const std::size_t level = level_of(e.path, top);
            // Levels may repeat but never fall, which is what makes the walk level by level: going
            // down into sub1/deeper before reading sub2 would give 2 followed by 1.
            EXPECT_GE(level, last_level) << "a deeper file came before a shallower one: " << e;
            last_level = level;
            by_level[level].insert(e.path.substr(top.size() + 1) + "#" + std::to_string(e.subsong));
        }
        // The test decoder numbers subsongs in steps of ten, so "subsongs=2" gives 0 and 10. The
        // text file is absent because it was found by the walk and no decoder takes it.
        std::map<std::size_t, std::multiset<std::string>> expected = {
            {0, {"a.tone#0", "a.tone#10", "b.tone#0"}},
            {1, {"sub1/c.tone#0", "sub2/d.tone#0", "zz/y.tone#0"}},
            {2, {"sub1/deeper/e.tone#0"}},
        };
        if (see_hidden) {
            expected[0].insert(".hidden.tone#0");
            expected[1].insert(".hiddendir/g.tone#0");
        }
        EXPECT_EQ(by_level, expected);
        // Each file's own subsongs stay together.
        for (std::size_t i = 0; i + 1 < cb.entries.size(); ++i) {
            if (cb.entries[i].path == cb.entries[i + 1].path) {
                EXPECT_LT(cb.entries[i].subsong, cb.entries[i + 1].subsong);
            }
        }
    }
}

TEST_F(PlaylistLoader, SkippedNamesAreNeitherReportedNorOpened) {
    const char* const skipped[] = {
        "x.BAK",         "a.tmp",           "b.TEMP",          "c.bk",
        "d.Off",         "#Recycle/e.tone", "@recycle/f.tone", "$RECYCLE.BIN/g.tone",
        "@eaDir/h.tone", ".GIT/i.tone"};
    for (const char* name : skipped)
        write(std::string("music/") + name);
    // Near misses that must stay listed: "bak" as the base name, and "bakx" in the middle. Only
    // the final extension counts, and only as a whole.
    write("music/bak.tone");
    write("music/x.bakx.tone");
    hidden.state = true; // ".GIT" must be skipped for its name, not for being hidden
    collecting_callback cb;
    const std::string top = folder("music");
    playlist_loader::g_process_path(top.c_str(), cb, g_abort_dummy, user_requested);
    std::vector<std::string> names;
    for (const std::string& p : cb.paths())
        names.push_back(p.substr(top.size() + 1));
    // Sorted because the order of files within a folder is not part of what is tested here.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"bak.tone", "x.bakx.tone"}));
    // Looks for the part of the skipped name before the first slash: "#Recycle/e.tone" is searched
    // as "#Recycle", so even the folder itself must not be announced. A name without a slash is
    // used whole, since find then returns npos.
    for (const std::string& p : cb.progress)
        for (const char* name : skipped)
            EXPECT_EQ(p.find(std::string(name).substr(0, std::string(name).find('/'))), std::string::npos)
                << p;
    for (const std::string& p : inputs.opened_paths())
        EXPECT_TRUE(p.ends_with("bak.tone") || p.ends_with("x.bakx.tone")) << p;

    // Asked for directly, a skipped file gives nothing either.
    collecting_callback direct;
    playlist_loader::g_process_path(url("music/x.BAK").c_str(), direct, g_abort_dummy, user_requested);
    EXPECT_TRUE(direct.entries.empty());
    EXPECT_TRUE(direct.progress.empty());
}

TEST_F(PlaylistLoader, ASymbolicLinkUpTheTreeDoesNotMakeTheWalkEndless) {
    write("music/a.tone");
    write("music/sub/b.tone");
    const std::string top = folder("music");
    // Three ways back up: ".." leads from sub to music, "." leads to sub itself, and the absolute
    // link leads to the temporary folder that contains music.
    ASSERT_EQ(::symlink("..", (root + "/music/sub/up").c_str()), 0);
    ASSERT_EQ(::symlink(".", (root + "/music/sub/self").c_str()), 0);
    ASSERT_EQ(::symlink(root.c_str(), (root + "/music/sub/root").c_str()), 0);
    collecting_callback cb;
    playlist_loader::g_process_path(top.c_str(), cb, g_abort_dummy, user_requested);
    // Only the last path component is compared, so the test does not depend on the route by which
    // a file was reached. The multiset still fails if a file turns up a second time through a
    // link.
    std::multiset<std::string> names;
    for (const std::string& p : cb.paths())
        names.insert(p.substr(p.rfind('/') + 1));
    EXPECT_EQ(names, (std::multiset<std::string>{"a.tone", "b.tone"}));
}

TEST_F(PlaylistLoader, WhatAUserAsksForIsListedEvenWhenNoDecoderTakesIt) {
    struct case_t {
        const char* name;
        const char* content;
        entry_type type;
        std::vector<uint32_t> subsongs; // entries expected, all without info unless titled
        bool titled;
    };
    // The same file appears with different types to show that the type decides: the text file
    // gives one entry when the user asked for it, and none when a folder or a playlist led to it.
    // A file whose decoder reports no subsongs follows the same rule, while a read error or a
    // refused access gives an entry even during a walk.
    const case_t cases[] = {
        {"readme.txt", "text", user_requested, {0}, false},
        {"readme.txt", "text", enumerated, {}, false},
        {"readme.txt", "text", from_playlist, {}, false},
        {"damaged.broken", "x", enumerated, {0}, false}, // a read error still lists it
        {"private.locked", "x", enumerated, {0}, false},
        {"three.tone", "subsongs=3", user_requested, {0, 10, 20}, true},
        {"tags.badinfo", "subsongs=2", user_requested, {0, 10}, false},
        {"none.tone", "subsongs=0", user_requested, {0}, false},
        {"none.tone", "subsongs=0", enumerated, {}, false},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " type " + std::to_string(c.type));
        // Written anew for each case, so cases that share a name do not depend on each other.
        const std::string path = write(c.name, c.content);
        collecting_callback cb;
        playlist_loader::g_process_path(path.c_str(), cb, g_abort_dummy, c.type);
        // Has to be an assertion that stops the test, since the loop below indexes the entries by
        // the expected count.
        ASSERT_EQ(cb.entries.size(), c.subsongs.size());
        for (std::size_t i = 0; i < c.subsongs.size(); ++i) {
            EXPECT_EQ(cb.entries[i].path, path);
            EXPECT_EQ(cb.entries[i].subsong, c.subsongs[i]);
            EXPECT_EQ(cb.entries[i].type, c.type);
            // The entry for "tags.badinfo" shows the difference between the two: its subsongs are
            // listed although their info cannot be read, so the title stays empty.
            EXPECT_EQ(cb.entries[i].title.empty(), !c.titled);
        }
    }
}

TEST_F(PlaylistLoader, InfoGoesThroughTheNewerReceiverWithItsStats) {
    const std::string path = write("two.tone", "subsongs=2");
    collecting_callback_v2 cb;
    playlist_loader::g_process_path(path.c_str(), cb, g_abort_dummy, user_requested);
    ASSERT_EQ(cb.entries.size(), 2u);
    for (const entry_record& e : cb.entries) {
        EXPECT_TRUE(e.with_record);
        // The size is that of the file on disc: "subsongs=2" is 10 bytes long.
        EXPECT_EQ(e.size, 10u);
    }
    EXPECT_EQ(cb.entries[1].title, "two.tone #10");

    collecting_callback plain;
    // A receiver that wants no info still gets every subsong and the file's stats; only the title
    // is missing.
    plain.info_wanted = false;
    playlist_loader::g_process_path(path.c_str(), plain, g_abort_dummy, user_requested);
    ASSERT_EQ(plain.entries.size(), 2u);
    EXPECT_TRUE(plain.entries[0].title.empty());
    EXPECT_EQ(plain.entries[0].size, 10u) << "the stats come from the decoder";
}

TEST_F(PlaylistLoader, ARemotePathWithoutAReaderIsListedWithoutOpeningIt) {
    collecting_callback cb;
    playlist_loader::g_process_path("testremote://radio/stream.tone", cb, g_abort_dummy, user_requested);
    ASSERT_EQ(cb.entries.size(), 1u);
    // With nothing opened there is no subsong list, title or size to report, so the entry falls
    // back to subsong 0, an empty title and the invalid size.
    EXPECT_EQ(cb.entries[0], (entry_record{"testremote://radio/stream.tone", 0, user_requested, "", false,
                                           filesize_invalid}));
    EXPECT_EQ(remote.opens, 0);
    EXPECT_TRUE(inputs.opened_paths().empty());
}

TEST_F(PlaylistLoader, AnAddressAnsweringWithAPageIsWalkedAsAFolder) {
    // The content type carries a charset parameter, so the page is only recognised if the part
    // after the semicolon is disregarded.
    web.add("testhttp://host/dir", {"<html>", "text/html; charset=utf-8", true});
    web.add("testhttp://host/dir/a.tone", {"subsongs=1", "audio/x-tone", false});
    web.add("testhttp://host/dir/b.tone", {"subsongs=1", "audio/x-tone", false});
    web.add("testhttp://host/dir/sub", {"<html>", "text/html", true});
    web.add("testhttp://host/dir/sub/c.tone", {"subsongs=1", "audio/x-tone", false});
    web.add("testhttp://host/song.tone", {"subsongs=2", "audio/x-tone", false});

    collecting_callback cb;
    // False means that no playlist format read the address. The entries still arrive, because the
    // path is then processed as a folder or a file.
    EXPECT_FALSE(
        playlist_loader::g_try_open_or_process("testhttp://host/dir", cb, g_abort_dummy, user_requested));
    EXPECT_EQ(cb.paths(),
              (std::vector<std::string>{"testhttp://host/dir/a.tone", "testhttp://host/dir/b.tone",
                                        "testhttp://host/dir/sub/c.tone"}));
    // The subfolder is walked as well, yet a second opening would make this 2, so its being a
    // folder must be known from the listing.
    EXPECT_EQ(web.opens, 1) << "only the page itself, to learn its content type";

    // Audio from the same server is a track: the file opened for its content
    // type goes on to the decoder.
    collecting_callback song;
    // Reset because the folder walk above has already counted listings; what follows must add
    // none.
    web.listings = 0;
    EXPECT_FALSE(playlist_loader::g_try_open_or_process("testhttp://host/song.tone", song, g_abort_dummy,
                                                        user_requested));
    EXPECT_EQ(web.listings, 0);
    ASSERT_EQ(song.entries.size(), 2u);
    EXPECT_EQ(song.entries[1].title, "song.tone #10");
}

TEST_F(PlaylistLoader, AnArchiveInAFolderIsOpenedButOneInsideItIsIndexedAsAFile) {
    const std::string inner = make_archive({{"deep.tone", "subsongs=1"}});
    // The archive holds a playable file, a second archive and a file with a skipped extension, so
    // one walk covers how each kind of member is treated.
    write("music/box.zip", make_archive({{"one.tone", "subsongs=2"}, {"inner.zip", inner}, {"x.bak", "s"}}));
    write("music/plain.tone");
    const std::string top = folder("music");
    collecting_callback cb;
    playlist_loader::g_process_path(top.c_str(), cb, g_abort_dummy, user_requested);

    zcl::stringLite one, nested;
    archive_impl::make_unpack_path(one, url("music/box.zip").c_str(), "one.tone", "testzip");
    archive_impl::make_unpack_path(nested, url("music/box.zip").c_str(), "inner.zip", "testzip");
    std::multiset<std::string> got;
    for (const entry_record& e : cb.entries)
        got.insert(e.path + "#" + std::to_string(e.subsong));
    // Neither "deep.tone" nor "x.bak" appears: the inner archive is not unpacked, and skipped
    // names are skipped inside archives too. The inner archive gives no entry of its own because
    // no decoder takes it.
    EXPECT_EQ(got,
              (std::multiset<std::string>{std::string(one.c_str()) + "#0", std::string(one.c_str()) + "#10",
                                          url("music/plain.tone") + "#0"}));
    // One listing only, that of the outer archive, which rules out that the inner one was opened
    // and its content then dropped.
    EXPECT_EQ(archives.listed, std::vector<std::string>{url("music/box.zip")});
    const auto opened = inputs.opened_paths();
    EXPECT_NE(std::find(opened.begin(), opened.end(), std::string(nested.c_str())), opened.end())
        << "the inner archive goes to the decoders like any file";

    // Asked for directly, an archive is opened the same way.
    collecting_callback direct;
    playlist_loader::g_process_path(url("music/box.zip").c_str(), direct, g_abort_dummy, user_requested);
    EXPECT_EQ(direct.entries.size(), 2u);
}

TEST_F(PlaylistLoader, APlaylistIsReadByTheFormatOfItsExtension) {
    service_impl_single_t<line_playlist> m3u("m3u", true);
    add_loader(m3u);
    loaders_scope registered{core};
    const std::string a = write("a.tone", "subsongs=2");
    // The extension is in capitals while the format is registered as "m3u", so the match has to
    // ignore case.
    const std::string list = write("list.M3U", a + "\n" + url("missing.tone") + "\n");
    collecting_callback cb;
    EXPECT_TRUE(playlist_loader::g_try_open_or_process(list.c_str(), cb, g_abort_dummy, user_requested));
    EXPECT_EQ(m3u.read_paths, std::vector<std::string>{list});
    // One entry per line of the list: the first file has two subsongs and the second does not
    // exist, so neither was opened while the playlist was read.
    ASSERT_EQ(cb.entries.size(), 2u);
    EXPECT_EQ(cb.entries[0], (entry_record{a, 0, from_playlist, "", false, filesize_invalid}));
    EXPECT_EQ(cb.entries[1].path, url("missing.tone"));
}

// Shortcut files whose content is the one location they open, as a
// playlist when a format claims it.
class shortcut_playlist : public line_playlist {
public:
    shortcut_playlist() : line_playlist("url", false) {}
    void open(const char* path, const file_ptr& f, playlist_loader_callback& callback,
              abort_callback& abort) override {
        const std::string target = read_content(f, path, abort);
        // Calls back into the loader while this file is still being read, so each shortcut in a
        // chain adds one level of nesting. An exception from a deeper level passes through here to
        // the outermost caller.
        playlist_loader::g_try_open_or_process(target.c_str(), callback, abort,
                                               playlist_loader_callback::entry_from_playlist);
    }
};

TEST_F(PlaylistLoader, PlaylistsOpenedFromPlaylistsEndAtALoopOrTooDeepANesting) {
    service_impl_single_t<shortcut_playlist> shortcuts;
    core.add(service_ptr_t<playlist_loader>(&shortcuts));
    loaders_scope registered{core};
    const std::string track = write("end.tone");
    // A chain of n shortcuts, the last naming the track.
    const auto chain = [&](const std::string& name, int n) {
        // Built from the end, because each file needs the path of its successor. For n = 2 the
        // file numbered 2 names the track, the file numbered 1 names file 2, and the path of file
        // 1 is returned.
        std::string next = track;
        for (int i = n; i >= 1; --i)
            next = write(name + std::to_string(i) + ".url", next);
        return next;
    };
    const struct {
        std::string start;
        const char* failure; // null: the track arrives
    } cases[] = {
        {chain("fits", 8), nullptr},
        {chain("deep", 9), "nested too deeply"},
        {write("self.url", url("self.url")), "Playlist loop"},
        {write("a.url", write("b.url", url("a.url"))), "Playlist loop"},
    };
    for (const auto& c : cases) {
        collecting_callback cb;
        if (c.failure == nullptr) {
            EXPECT_TRUE(
                playlist_loader::g_try_open_or_process(c.start.c_str(), cb, g_abort_dummy, user_requested));
            ASSERT_EQ(cb.entries.size(), 1u) << c.start;
            EXPECT_EQ(cb.entries[0].path, track);
            continue;
        }
        try {
            playlist_loader::g_try_open_or_process(c.start.c_str(), cb, g_abort_dummy, user_requested);
            ADD_FAILURE() << c.start << " was read to its end";
        } catch (const exception_io_data& e) {
            EXPECT_NE(std::string(e.what()).find(c.failure), std::string::npos) << e.what();
        }
        // The chain delivers its track only at the far end, so a refused chain must leave the
        // receiver with nothing.
        EXPECT_TRUE(cb.entries.empty()) << c.start;
    }
    // Nothing of a failed read stays behind: the first chain reads again.
    collecting_callback again;
    // Would fail if the loader still counted the levels or remembered the paths of a read that
    // ended in an exception.
    EXPECT_TRUE(
        playlist_loader::g_try_open_or_process(cases[0].start.c_str(), again, g_abort_dummy, user_requested));
    EXPECT_EQ(again.entries.size(), 1u);
}

TEST_F(PlaylistLoader, AFormatThatRefusesTheContentLetsTheNextReadTheRewoundFile) {
    // Each loader accepts only content that starts with its given text. The first has the right
    // extension but the wrong start, the second the right start but the wrong extension, and the
    // third matches both, with its extension in capitals.
    service_impl_single_t<line_playlist> picky("pls", false, "#EXTPLS\n");
    service_impl_single_t<line_playlist> other("m3u", false, "[playlist]\n");
    service_impl_single_t<line_playlist> right("PLS", false, "[playlist]\n");
    add_loader(picky);
    add_loader(other);
    add_loader(right);
    loaders_scope registered{core};
    const std::string content = "[playlist]\n" + write("x.tone") + "\n";
    const std::string list = write("radio.pls", content);
    collecting_callback cb;
    // Passed in empty, so the loader itself has to open the path before a format can read it.
    file_ptr f;
    EXPECT_TRUE(playlist_loader::open(f, list.c_str(), cb, g_abort_dummy));
    // The refusing format did read the whole content, so without going back to the start the next
    // one would find the file at its end.
    EXPECT_EQ(picky.reads, std::vector<std::string>{content});
    EXPECT_TRUE(other.reads.empty()) << "another extension is not asked";
    EXPECT_EQ(right.reads, std::vector<std::string>{content})
        << "the second format must get the file from its start";
    EXPECT_EQ(cb.entries.size(), 1u);

    // No format claims it: false, and the path is processed as a file.
    const std::string none = write("plain.tone");
    collecting_callback plain;
    EXPECT_FALSE(playlist_loader::g_try_open_or_process(none.c_str(), plain, g_abort_dummy, user_requested));
    EXPECT_EQ(plain.entries.size(), 1u);
}

TEST_F(PlaylistLoader, AContentTypeClaimsTheFileBeforeTheExtension) {
    service_impl_single_t<line_playlist> by_type("m3u", false, "", "audio/x-mpegurl");
    service_impl_single_t<line_playlist> by_extension("xspf", false);
    // Added first and matching the extension, so this format would win if either the order or the
    // extension were looked at before the content type.
    add_loader(by_extension);
    add_loader(by_type);
    loaders_scope registered{core};
    // The server's type again has a parameter after the semicolon, while the format names the bare
    // type.
    web.add("testhttp://host/list.xspf", {"testremote://a.tone\n", "audio/x-mpegurl; charset=utf-8", false});
    collecting_callback cb;
    EXPECT_TRUE(playlist_loader::g_try_open_or_process("testhttp://host/list.xspf", cb, g_abort_dummy,
                                                       user_requested));
    EXPECT_EQ(by_type.read_paths.size(), 1u);
    EXPECT_TRUE(by_extension.reads.empty());
    EXPECT_EQ(cb.paths(), std::vector<std::string>{"testremote://a.tone"});
}

TEST_F(PlaylistLoader, SavingPicksTheWritableFormatOfTheExtension) {
    service_impl_single_t<line_playlist> reader_only("m3u8", false, "#NO\n");
    service_impl_single_t<line_playlist> m3u("m3u", true, "#M3U\n");
    service_impl_single_t<line_playlist> m3u8("m3u8", true, "#M3U8\n");
    // The format that cannot write comes first and has the right extension, so the choice has to
    // pass over it and go on searching.
    add_loader(reader_only);
    add_loader(m3u);
    add_loader(m3u8);
    loaders_scope registered{core};
    metadb_handle_list_t handles;
    handles.add_item(make_handle("file:///a.flac", 0));
    // Subsong 1 does not show up in the saved text, because this test format writes one path per
    // line and nothing else.
    handles.add_item(make_handle("file:///b.flac", 1));

    for (const char* name : {"list.m3u8", "LIST2.M3U8"}) {
        const std::string path = url(name);
        playlist_loader::g_save_playlist(path.c_str(), handles, g_abort_dummy);
        std::ifstream in(root + "/" + name);
        const std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The first line is the mark of the format that wrote the file, so the content alone tells
        // which one was chosen.
        EXPECT_EQ(saved, "#M3U8\nfile:///a.flac\nfile:///b.flac\n") << name;
    }
    EXPECT_EQ(m3u8.writes, 2);
    EXPECT_EQ(m3u.writes, 0);
    EXPECT_EQ(reader_only.writes, 0);
}

TEST_F(PlaylistLoader, AFailedSaveLeavesNoFileOrTheOldOneUntouched) {
    service_impl_single_t<line_playlist> m3u("m3u", true);
    add_loader(m3u);
    loaders_scope registered{core};
    metadb_handle_list_t handles;
    handles.add_item(make_handle("file:///a.flac", 0));
    // Opens the file anew on each call to see what is on disc at that moment. A missing file reads
    // as an empty string, which is why absence is checked with exists instead.
    auto content_of = [&](const char* name) {
        std::ifstream in(root + "/" + name);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };

    // Without a format for the extension the save must fail before the target is touched, both
    // when the file is new and when it exists.
    EXPECT_THROW(playlist_loader::g_save_playlist(url("list.xyz").c_str(), handles, g_abort_dummy),
                 exception_io_data);
    EXPECT_FALSE(std::filesystem::exists(root + "/list.xyz"));
    write("old.xyz", "kept");
    EXPECT_THROW(playlist_loader::g_save_playlist(url("old.xyz").c_str(), handles, g_abort_dummy),
                 exception_io_data);
    EXPECT_EQ(content_of("old.xyz"), "kept");

    // From here a format is found but fails while writing, a later point of failure than a missing
    // format. The target must be just as untouched.
    m3u.fail_writes = true;
    EXPECT_THROW(playlist_loader::g_save_playlist(url("list.m3u").c_str(), handles, g_abort_dummy),
                 exception_io_denied);
    EXPECT_FALSE(std::filesystem::exists(root + "/list.m3u"));
    write("old.m3u", "old playlist\n");
    EXPECT_THROW(playlist_loader::g_save_playlist(url("old.m3u").c_str(), handles, g_abort_dummy),
                 exception_io_denied);
    EXPECT_EQ(content_of("old.m3u"), "old playlist\n");

    m3u.fail_writes = false;
    // Saving to the same path works once the format stops failing, so the failed attempt left
    // nothing behind that blocks it, and the old content is fully replaced.
    playlist_loader::g_save_playlist(url("old.m3u").c_str(), handles, g_abort_dummy);
    EXPECT_EQ(content_of("old.m3u"), "file:///a.flac\n");
    // The two files are "old.xyz" and "old.m3u". The iterator does not descend, which is enough
    // because this test writes directly into the temporary folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root), std::filesystem::directory_iterator()),
              2)
        << "no temporary file may be left behind";
}

TEST_F(PlaylistLoader, ALinkIsFollowedAndABrokenOneIsTakenAsAFile) {
    const std::string target = write("target.tone", "subsongs=2");
    const std::string link = write("shortcut.lnk", target);
    collecting_callback cb;
    playlist_loader::g_process_path(link.c_str(), cb, g_abort_dummy, user_requested);
    ASSERT_EQ(cb.entries.size(), 2u);
    // The entry carries the target's path, and its type is from_playlist although the user asked
    // for the link. The title and the size of 10 show that the target itself was opened.
    EXPECT_EQ(cb.entries[0], (entry_record{target, 0, from_playlist, "target.tone #0", false, 10}));

    // Empty content makes the resolver throw. The path is then handled as an ordinary file, and
    // since the user asked for it, it is listed without a decoder.
    const std::string broken = write("broken.lnk", "");
    collecting_callback plain;
    playlist_loader::g_process_path(broken.c_str(), plain, g_abort_dummy, user_requested);
    ASSERT_EQ(plain.entries.size(), 1u);
    EXPECT_EQ(plain.entries[0].path, broken);
}

// A receiver that fails for one path.
class failing_callback : public collecting_callback_t<playlist_loader_callback> {
public:
    std::string fail_on;
    void handle_create(metadb_handle_ptr& out, const playable_location& location) override {
        // Throws a plain standard exception, not one of the I/O ones, so the walk has to cope with
        // whatever a receiver throws.
        if (fail_on == location.get_path()) throw std::runtime_error("receiver failed");
        collecting_callback_t::handle_create(out, location);
    }
};

TEST_F(PlaylistLoader, AFailureInOneFileIsReportedAndTheWalkGoesOn) {
    write("music/a.tone");
    const std::string bad = write("music/b.tone");
    write("music/c.tone");
    service_impl_single_t<failing_callback> cb;
    cb.fail_on = bad;
    playlist_loader::g_process_path(folder("music").c_str(), cb, g_abort_dummy, user_requested);
    // The files a and c remain, whichever order the folder is read in.
    EXPECT_EQ(cb.entries.size(), 2u);
    const auto lines = console.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("receiver failed"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("b.tone"), std::string::npos) << lines[0];
}

// A receiver that asks to stop after a number of paths.
class stopping_callback : public collecting_callback_t<playlist_loader_callback> {
public:
    abort_callback_impl abort;
    std::size_t stop_after = 0;
    void on_progress(const char* path) override {
        collecting_callback_t::on_progress(path);
        // Compared after the base has recorded the path, so the current one is included in the
        // count. The abort is raised in the middle of the walk, from inside the receiver.
        if (progress.size() == stop_after) abort.abort();
    }
};

TEST_F(PlaylistLoader, AnAbortEndsTheWalkAndIsNotSwallowed) {
    for (int i = 0; i < 10; ++i)
        write("music/" + std::to_string(i) + ".tone");
    write("music/sub/x.tone");
    service_impl_single_t<stopping_callback> cb;
    cb.stop_after = 4; // the folder and three files
    // The receiver's own abort object is also the one given to the walk; otherwise raising it
    // would have no effect.
    EXPECT_THROW(playlist_loader::g_process_path(folder("music").c_str(), cb, cb.abort, user_requested),
                 exception_aborted);
    // No path may be announced after the abort. The third file was announced but may or may not
    // have become an entry, hence the upper bound of 3 below.
    EXPECT_EQ(cb.progress.size(), 4u);
    EXPECT_LE(cb.entries.size(), 3u);
    // An abort is not a failure of a file: unlike the receiver's exception in the earlier test, it
    // must leave the walk and not be reported on the console.
    EXPECT_TRUE(console.lines().empty());
}

TEST_F(PlaylistLoader, UnwantedPathsAreNotIndexed) {
    const std::string a = write("music/a.tone");
    write("music/b.tone");
    collecting_callback cb;
    cb.unwanted = {a};
    playlist_loader::g_process_path(folder("music").c_str(), cb, g_abort_dummy, user_requested);
    EXPECT_EQ(cb.paths(), std::vector<std::string>{url("music/b.tone")});
    // Leaving the entry out of the result is not enough; the decoders must not be given the file
    // at all.
    for (const std::string& p : inputs.opened_paths())
        EXPECT_NE(p, a);
}

// ---- The track database's collector ----

class handle_maker : public metadb {
public:
    void lock_info_scope() override {}
    void unlock_info_scope() override {}
    void handle_create(metadb_handle_ptr& out, const playable_location& location) override {
        // Gives handles with the requested path and subsong, the only thing the collector needs
        // from the database in this test.
        out = make_handle(location.get_path(), location.get_subsong());
    }
    void query_location(metadb_v2_rec_t&, const playable_location&) override {}
};

class recording_hints : public metadb_hint_list_v3 {
public:
    std::vector<std::string> hinted;
    std::vector<std::string> browsed;
    int done = 0;
    void add_hint(const metadb_handle_ptr& handle, const file_info& info, const t_filestats2& stats,
                  bool fresh) override {
        EXPECT_TRUE(fresh);
        // Holds because the one playable file in the test contains "subsongs=2", which is 10
        // bytes; a file of another length would need another value here.
        EXPECT_EQ(stats.m_size, 10u);
        hinted.push_back(std::string(handle->get_location().get_path()) + "|" +
                         info.meta_value_by_name("title"));
    }
    void add_hint_reader(const char*, input_info_reader*, abort_callback&) override {}
    void on_done() override { ++done; }
    void add_hint_browse(const metadb_handle_ptr& handle, const file_info&, t_filetimestamp) override {
        browsed.push_back(handle->get_location().get_path());
    }
    void add_hint_record(const metadb_handle_ptr&, const metadb_info_container::ptr&, bool) override {}
    void add_hint_browse_record(const metadb_handle_ptr&, const metadb_info_container::ptr&) override {}
};

TEST_F(PlaylistLoader, TheHandleCollectorGathersHandlesAndHintsAndCommitsAtTheEnd) {
    const std::string a = write("music/a.tone", "subsongs=2");
    write("music/b.txt", "not audio");
    // Both are declared outside the inner scope, so they are still there when the collector
    // commits its hints on destruction.
    service_impl_single_t<handle_maker> database;
    service_impl_single_t<recording_hints> hints;
    {
        service_ptr_t<playlist_loader_handle_collector> collector =
            new service_impl_t<playlist_loader_handle_collector>(service_ptr_t<metadb>(&database),
                                                                 service_ptr_t<metadb_hint_list>(&hints));
        service_ptr asked;
        // The collector has to be found under the callback's class id as well. The reference
        // gained by asking is given back straight away, so that collector stays the only holder.
        ASSERT_TRUE(collector->service_query(asked, playlist_loader_callback::class_guid));
        asked.release();
        playlist_loader::g_process_path(folder("music").c_str(), *collector, g_abort_dummy, user_requested);
        ASSERT_EQ(collector->handles().get_count(), 2u);
        EXPECT_EQ(collector->handles()[1]->get_location().get_subsong(), 10u);
        // Browse info goes in by hand, since the walk over local files does not produce any. It
        // must reach the separate browse list and leave the ordinary hints alone.
        collector->on_browse_info(collector->handles()[0], file_info_impl(), 5);
        EXPECT_EQ(hints.done, 0);
    }
    // Leaving the scope drops the last reference to the collector, and that is what commits: the
    // count goes from 0 to exactly 1.
    EXPECT_EQ(hints.done, 1);
    EXPECT_EQ(hints.hinted, (std::vector<std::string>{a + "|a.tone #0", a + "|a.tone #10"}));
    EXPECT_EQ(hints.browsed, std::vector<std::string>{a});
}

} // namespace
