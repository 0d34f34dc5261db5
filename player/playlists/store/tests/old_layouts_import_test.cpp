// Playlists of older profiles taken over into a manager over the real store:
// index files and KBL part files written by the test in a temporary profile.
#include "player/playlists/store/old_layouts_import.h"

#include "player/filesystems/local_filesystem.h"
#include "player/playlists/formats/kbl.h"
#include "player/playlists/playlist_store_index.h"
#include "player/playlists/store/tests/old_layouts_fixtures.h"
#include "player/playlists/store/tests/store_test_support.h"

using namespace store_test;
using namespace old_layouts;
using tamberlyne_io::local_filesystem_get;

namespace {

// Writes index and part files of older layouts below a temporary "old" folder, imports them and
// checks what the manager then holds. The usual path is put() for the files, start() for a
// manager, one of the import helpers, then names() and items(). The import functions are handed
// only a folder, never a manager, so one must be started or registered before they are called.
// Refused, damaged and aborted imports are judged by the "Default" playlist still being there
// alone.
class OldLayouts : public fixture {
protected:
    OldLayouts() {
        core.add<tamberlyne_io::filesystem>(local_filesystem_get());
        old = profile.path() + "/old";
    }

    // The name may contain a folder, such as "playlists/index.dat"; the missing folders are
    // created first because writing a file does not create them.
    void put(const std::string& name, const std::string& content) {
        const fs::path path = old + "/" + name;
        fs::create_directories(path.parent_path());
        write_bytes(path.string(), content);
    }
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < manager->get_playlist_count(); ++i) {
            zcl::stringLite name;
            manager->playlist_get_name(i, name);
            out.push_back(name.c_str());
        }
        return out;
    }
    void import_config() { playlist_import::import_old_config(old.c_str(), tamberlyne_io::g_abort_dummy); }
    void import_old_folder(const std::string& name) {
        playlist_import::import_old(*local_filesystem_get(), ("file://" + old + "/" + name).c_str(),
                                    tamberlyne_io::g_abort_dummy);
    }
    void import_v14_folder() {
        playlist_import::import_v14(*local_filesystem_get(), ("file://" + old + "/playlists-v1.4").c_str(),
                                    tamberlyne_io::g_abort_dummy);
    }

    std::string old;
};

// One playlist named after the folder it came from.
std::string old_index_naming(const std::string& name) {
    // The fields are version, number of playlists, active playlist, then a file name and a
    // playlist name for the one record. No file called "none" is ever written, so the playlist
    // arrives without items.
    return bytes().guid(version_1).u32(1).u32(0).text("none").text(name).data;
}

TEST_F(OldLayouts, TheFirstOldFolderThatExistsIsImported) {
    struct row {
        const char* what;
        std::vector<std::string> folders, files;
        std::vector<std::string> expected;
    };
    // Each playlist is named after its folder, so the name that comes out tells which folder was
    // taken. Just one folder is imported even when two exist.
    const std::vector<row> rows = {
        {"1.4 before the oldest", {"playlists-v1.4", "playlists"}, {}, {"playlists-v1.4"}},
        {"1.3 before the oldest", {"playlists-v1.3", "playlists"}, {}, {"playlists-v1.3"}},
        {"a file is no folder", {"playlists"}, {"playlists-v1.4"}, {"playlists"}},
        {"nothing to import", {}, {"playlists-v1.3"}, {"Default"}},
    };
    for (const row& r : rows) {
        // A row must begin without the old folders of the row before it, or an earlier candidate
        // would win again.
        fs::remove_all(old);
        fs::create_directories(old);
        for (const std::string& folder : r.folders) {
            // Layout 1.4 has its own header and record form; the other two folders share the older
            // index that import_old reads.
            if (folder == "playlists-v1.4")
                put(folder + "/index.dat", v14_index({{folder, {}}}, 0));
            else
                put(folder + "/index.dat", old_index_naming(folder));
        }
        // A plain file that bears the name of a layout folder must be passed over, letting the
        // search go on to the next candidate.
        for (const std::string& file : r.files)
            put(file, "not a folder");
        start();
        import_config();
        EXPECT_EQ(names(), r.expected) << r.what;
        // The manager is stopped before its store folder is deleted. Without the deletion the next
        // row would start with this row's playlists, and "nothing to import" would not find
        // "Default".
        stop();
        fs::remove_all(folder());
    }
}

TEST_F(OldLayouts, EarlierLayoutsReadTheirPartFiles) {
    bytes index;
    // Two playlists, of which the second (index 1) is active. Each version 4 record begins with
    // its number of parts, followed by the file name and the playlist name.
    index.guid(version_4).u32(2).u32(1);
    // With three parts the file name "b" stands for b-0001.kbl to b-0003.kbl; with a single part,
    // as for "c" below, it is c.kbl without a number.
    index.u32(3).text("b").text("three parts").u32(0).u32(0);
    index.u32(1).text("c").text("one part").u32(0).u32(0);
    put("playlists/index.dat", index.data);
    put("playlists/b-0001.kbl", kbl_of({"file:///m/1.flac"}));
    put("playlists/b-0002.kbl", kbl_of({"file:///m/2.flac", "file:///m/3.flac"}));
    put("playlists/b-0003.kbl", kbl_of({"file:///m/4.flac"}));
    put("playlists/c.kbl", kbl_of({"file:///m/c.flac"}));
    start();
    import_old_folder("playlists");
    ASSERT_EQ(names(), (std::vector<std::string>{"three parts", "one part"}));
    // The parts are joined in the order of their numbers; the second holds two tracks, so three
    // files give four items.
    EXPECT_EQ(items(0), (std::vector<std::string>{"file:///m/1.flac", "file:///m/2.flac", "file:///m/3.flac",
                                                  "file:///m/4.flac"}));
    EXPECT_EQ(items(1), (std::vector<std::string>{"file:///m/c.flac"}));
    EXPECT_EQ(manager->get_active_playlist(), 1u);

    // Version 3 names its one file exactly, without ".kbl".
    put("v3/index.dat",
        bytes().guid(version_3).u32(1).u32(0).text("exact.name").text("v3").u32(0).u32(0).data);
    put("v3/exact.name", kbl_of({"file:///m/v3.flac"}));
    import_old_folder("v3");
    // The two playlists of the first import are gone: an import replaces what the manager holds
    // and does not add to it.
    ASSERT_EQ(names(), (std::vector<std::string>{"v3"}));
    EXPECT_EQ(items(0), (std::vector<std::string>{"file:///m/v3.flac"}));
}

TEST_F(OldLayouts, EarlierLayoutsTakeAtMost4096Playlists) {
    bytes index;
    // All 5000 records really follow, so it is the limit that ends the import at 4096 and not a
    // file that runs out.
    index.guid(version_1).u32(5000).u32(0);
    for (int i = 0; i < 5000; ++i)
        index.text("none").text("p" + std::to_string(i));
    put("playlists/index.dat", index.data);
    // A manager over a store in memory: the file store would rewrite its
    // index for every one of the thousands of new playlists.
    manager = new service_impl_t<playlist_manager_impl>(std::make_unique<memory_playlist_store>());
    // Registering by hand takes the place of start(), so that the import finds this manager.
    core.add<playlist_manager>(manager.get_ptr());
    import_old_folder("playlists");
    EXPECT_EQ(manager->get_playlist_count(), 4096u);
}

TEST_F(OldLayouts, Layout14ReadsPartsByIdentifier) {
    // The bytes 0 to 15 make the file name 000102...0F.kbl: the identifier is printed byte by byte
    // as stored. Printed as a GUID it would begin with 03020100, and the part would not be found.
    std::string part(16, '\0');
    for (int i = 0; i < 16; ++i)
        part[i] = char(i);
    // An identifier with no file behind it. The part is skipped, and the playlist keeps the tracks
    // of its other part.
    const std::string missing(16, '\x7F');
    put("playlists-v1.4/index.dat", v14_index({{"first", {part, missing}}, {"second", {}}}, 1));
    put("playlists-v1.4/000102030405060708090A0B0C0D0E0F.kbl",
        kbl_of({"file:///m/a.flac", "file:///m/b.flac"}));
    start();
    // A playlist that the import must clear away together with the default one.
    manager->create_playlist("extra", SIZE_MAX, SIZE_MAX);
    import_v14_folder();
    ASSERT_EQ(names(), (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(items(0), (std::vector<std::string>{"file:///m/a.flac", "file:///m/b.flac"}));
    EXPECT_EQ(manager->get_active_playlist(), 1u);
    // The playlists replaced by the import are not left in the recycler, where a user could
    // mistake them for ones removed by hand.
    EXPECT_EQ(manager->recycler_get_count(), 0u);

    // The index is written in the background, so it can be compared only after the pending work
    // has been saved.
    save_pending();
    const std::string index = read_bytes(folder() + "/index.txt");
    EXPECT_EQ(index, "\xEF\xBB\xBF" + id(0) + ":first\r\n" + id(1) + ":second\r\n");
}

TEST_F(OldLayouts, AnIndexThatCannotHoldItsPlaylistsImportsNothing) {
    bytes index;
    // The header announces 1000 playlists but the bytes hold one. That one record is complete, and
    // still it is not imported: the index counts as a whole or not at all.
    index.raw(v14_header, 16).u32(1000).u32(0).text("only").u32(0).u32(0).u32(0);
    put("playlists-v1.4/index.dat", index.data);
    start();
    import_v14_folder();
    EXPECT_EQ(names(), (std::vector<std::string>{"Default"}));
    // Nine bytes, fewer than the 16 of the header alone.
    put("playlists-v1.4/index.dat", "too short");
    import_v14_folder();
    EXPECT_EQ(names(), (std::vector<std::string>{"Default"}));
}

TEST_F(OldLayouts, AnIndexThatCannotBeReadIsReportedAndAMissingOneIsNothing) {
    start();
    auto import = [&](const char* name) {
        const std::string folder = "file://" + old + "/" + name;
        return std::string(name) == "playlists-v1.4"
                   ? playlist_import::import_v14(*local_filesystem_get(), folder.c_str(), tamberlyne_io::g_abort_dummy)
                   : playlist_import::import_old(*local_filesystem_get(), folder.c_str(), tamberlyne_io::g_abort_dummy);
    };
    // Neither folder exists yet. True means that nothing went wrong, not that playlists were
    // imported, so a caller cannot use it to tell whether there was anything to take over.
    EXPECT_TRUE(import("playlists"));
    EXPECT_TRUE(import("playlists-v1.4"));
    // Long enough to hold a version identifier, but sixteen times "x" matches no known version.
    put("playlists-v1.3/index.dat", std::string(64, 'x'));
    EXPECT_FALSE(import("playlists-v1.3"));
    put("playlists-v1.4/index.dat", "too short");
    EXPECT_FALSE(import("playlists-v1.4"));
    EXPECT_EQ(names(), (std::vector<std::string>{"Default"}));
}

TEST_F(OldLayouts, AnAbortedLayout14ImportChangesNothing) {
    put("playlists-v1.4/index.dat", v14_index({{"first", {}}}, 0));
    start();
    // The index is valid, so only the abort can stop this import. It is set before the call and
    // must be noticed before the existing playlists are removed, or "Default" would be lost with
    // nothing in its place.
    tamberlyne_io::abort_callback_impl abort;
    abort.abort();
    EXPECT_THROW(playlist_import::import_v14(*local_filesystem_get(),
                                             ("file://" + old + "/playlists-v1.4").c_str(), abort),
                 tamberlyne_io::exception_aborted);
    EXPECT_EQ(names(), (std::vector<std::string>{"Default"}));
}

// Refuses every change of its playlist.
class refusing_lock : public playlist_lock {
public:
    bool query_items_add(std::size_t, const metadb_handle_list_t&, const zcl::bit_array&) override {
        return false;
    }
    bool query_items_reorder(const std::size_t*, std::size_t) override { return false; }
    bool query_items_remove(const zcl::bit_array&, bool) override { return false; }
    bool query_item_replace(std::size_t, const metadb_handle_ptr&, const metadb_handle_ptr&) override {
        return false;
    }
    bool query_playlist_rename(const char*, std::size_t) override { return false; }
    bool query_playlist_remove() override { return false; }
    bool execute_default_action(std::size_t) override { return false; }
    void on_playlist_index_change(std::size_t) override {}
    void on_playlist_remove() override {}
    void get_lock_name(zcl::string_base& out) override { out.set_bounded("test"); }
    void show_ui() override {}
    uint32_t get_filter_mask() override {
        return filter_add | filter_remove | filter_reorder | filter_replace;
    }
};

TEST_F(OldLayouts, ALockedPlaylistDoesNotHoldTheImportUp) {
    put("playlists-v1.3/index.dat", old_index_naming("imported"));
    start();
    manager->playlist_lock_install(0, new service_impl_t<refusing_lock>());
    // Proves that the lock really blocks an ordinary removal; otherwise the import below would
    // pass without having overcome anything.
    ASSERT_FALSE(manager->remove_playlists(zcl::bit_array_true()));
    import_config();
    EXPECT_EQ(names(), (std::vector<std::string>{"imported"}));
    // The new playlist sits at the same index 0 but must not inherit the lock, which goes with the
    // playlist it was installed on.
    EXPECT_FALSE(manager->playlist_lock_is_present(0));
}

} // namespace
