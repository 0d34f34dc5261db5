// The text playlist formats over real files in a temporary folder: entries
// reach a recording receiver, local ones through the folder walk (a test
// input claims ".tone" files), remote ones as http locations that are never
// opened. An HLS media playlist comes from ffmpeg.
#include "player/playlists/text_playlists.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "player/core/config/config_store.h"
#include "player/playlists/tests/core_for_tests.h"
#include "sdk/config/advconfig.h"
#include "sdk/config/advconfig_impl.h"
#include "sdk/metadb/file_info.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/playlist/playlist_loader.h"
#include "sdk/testing/captured_console.h"
#include "sdk/tests/support/loader_test_services.h"

using namespace tamberlyne_io;
using tamberlyne_playlists::hls_attribute_list;
using tamberlyne_playlists::remote_playlist_entry_allowed;

namespace {

// These objects register themselves for the whole process before any test runs, so the tests share
// them. What one test leaves in them, such as console lines, is still there for the next.
service_factory_single_t<sdk_test::test_input_manager, input_manager> g_input_manager;
service_factory_single_t<tam_testing::captured_console, console_sink> g_console;
service_factory_single_t<config_store_impl, tlyn::configStore> g_config_store;
// A remote file system of the tests' own, standing in for an FTP server.
service_factory_single_t<sdk_test::memory_filesystem, filesystem> g_remote("testftp", true, false);
// One that tells the content type, standing in for a web server.
service_factory_single_t<sdk_test::memory_filesystem, filesystem> g_web("testhttp", true, true);

// Sets LC_ALL for the scope, putting the old value back after it.
class locale_scope {
public:
    explicit locale_scope(const char* value) {
        // The value is copied into a string because the pointer from getenv may no longer be valid
        // after setenv.
        if (const char* old = std::getenv("LC_ALL")) m_old = old;
        ::setenv("LC_ALL", value, 1);
    }
    // A variable that was not set is removed again, since unset and empty are different states.
    ~locale_scope() {
        if (m_old)
            ::setenv("LC_ALL", m_old->c_str(), 1);
        else
            ::unsetenv("LC_ALL");
    }

private:
    // Empty when LC_ALL was not set on entry.
    std::optional<std::string> m_old;
};

// What the receiver was told: one line per entry, browse records attached.
class recording_callback_base : public playlist_loader_callback {
public:
    void on_progress(const char*) override {}
    // An entry is kept as path#subsong, so a test can tell the subsongs of one file apart.
    void on_entry(const metadb_handle_ptr& handle, t_entry_type, const t_filestats&, bool) override {
        const playable_location& l = handle->get_location();
        entries.push_back(std::string(l.get_path()) + "#" + std::to_string(l.get_subsong()));
    }
    // Tag information is declined. Should a loader send it all the same, on_entry_info below
    // records the entry in the same form, so the lists do not depend on the way it came.
    bool want_info(const metadb_handle_ptr&, t_entry_type, const t_filestats&, bool) override { return false; }
    void on_entry_info(const metadb_handle_ptr& handle, t_entry_type type, const t_filestats& stats,
                       const file_info&, bool fresh) override {
        on_entry(handle, type, stats, fresh);
    }
    // Makes the handle straight from the location, with no track database involved.
    void handle_create(metadb_handle_ptr& out, const playable_location& location) override {
        out = sdk_test::make_handle(location.get_path(), location.get_subsong());
    }
    bool is_path_wanted(const char*, t_entry_type) override { return true; }
    // Must be true for the length and title of remote entries to be offered.
    bool want_browse_info() override { return true; }
    void on_browse_info(const metadb_handle_ptr& handle, const file_info& info, t_filetimestamp time) override {
        std::ostringstream text;
        text << handle->get_location().get_path() << " length=" << info.get_duration() << " time=" << time;
        // An empty title is left out, so a record without one ends after its time.
        if (const char* title = info.meta_value_by_name("title"); *title) text << " title=" << title;
        browse.push_back(text.str());
    }
    std::vector<std::string> entries;
    std::vector<std::string> browse;
};
using recording_callback = service_impl_single_t<recording_callback_base>;

// Holds copies of the two lists, so a test can look at them after the callback inside open is
// gone.
struct recorded {
    std::vector<std::string> entries;
    std::vector<std::string> browse;
};

class TextPlaylists : public testing::Test {
protected:
    TextPlaylists() {
        playlists_test::ensure_core();
        // A writable array, because mkdtemp puts the chosen name over the X characters in place.
        char pattern[] = "/tmp/text-playlists-XXXXXX";
        folder = mkdtemp(pattern);
        // Throws away lines left by an earlier test, so that a test counts just its own.
        g_console.get_static_instance().take();
    }
    ~TextPlaylists() override {
        std::error_code ec;
        // The overload with an error code does not throw when a file cannot be removed, which
        // matters in a destructor.
        std::filesystem::remove_all(folder, ec);
        // The setting outlives the fixture, so it is switched off even after a test that did not
        // touch it.
        set_save_ext_m3u(false);
    }

    std::string write(const std::string& name, const std::string& content) {
        // Binary mode keeps line ends and bytes as given. The temporary stream closes at the end
        // of the statement, so the file is complete before anyone reads it.
        std::ofstream(folder + "/" + name, std::ios::binary) << content;
        return "file://" + folder + "/" + name;
    }
    std::string read(const std::string& name) {
        std::ifstream in(folder + "/" + name, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // Writes the list and loads it in one step, and expects a reader to accept it. Tests of lists
    // that fail or are declined call the loader themselves.
    recorded open(const std::string& name, const std::string& content) {
        const std::string path = write(name, content);
        recording_callback callback;
        file_ptr f;
        EXPECT_TRUE(playlist_loader::open(f, path.c_str(), callback, g_abort_dummy));
        return {callback.entries, callback.browse};
    }
    t_filetimestamp time_of(const std::string& name) {
        t_filestats stats;
        bool writable = false;
        filesystem::g_get_stats(("file://" + folder + "/" + name).c_str(), stats, writable, g_abort_dummy);
        return stats.m_timestamp;
    }
    static void set_save_ext_m3u(bool on) {
        service_ptr_t<advconfig_checkbox_item> entry;
        constexpr GUID guid = {0x35365484, 0xCC58, 0x4926, {0x97, 0xE1, 0x5E, 0x63, 0xF3, 0xAB, 0xB9, 0xE2}};
        // Stops here if the setting is not registered, before the empty pointer could be used.
        ASSERT_TRUE(advconfig_find_by_guid(guid, entry));
        entry->set_state(on);
    }

    std::string folder;
};

TEST_F(TextPlaylists, M3uEntries) {
    // The content tells the test input how many subsongs to report, here two, which come out as #0
    // and #10.
    write("a.tone", "subsongs=2");
    // A list with nothing but its header is still accepted, and gives no entries.
    EXPECT_TRUE(open("only.m3u", "#EXTM3U\r\n").entries.empty());

    // A subsong line picks that one subsong instead of listing the file.
    EXPECT_EQ(open("sub.m3u", "#subsong 3\na.tone\n").entries,
              (std::vector<std::string>{"file://" + folder + "/a.tone#3"}));

    // A local entry is walked (both subsongs), a remote one gets a record.
    const auto cb = open("mixed.m3u", "#EXTINF:123,Artist - Title\r\na.tone\r\n"
                                      "#EXTINF:123,Artist - Title\r\n\r\nhttp://127.0.0.1:9/s.mp3\r\n"
                                      "#EXTINF:-1,no desc\nhttp://127.0.0.1:9/t.mp3\n");
    // The blank line between the second EXTINF and its address does not break the pair. The local
    // file's own EXTINF leaves no browse record.
    EXPECT_EQ(cb.entries, (std::vector<std::string>{"file://" + folder + "/a.tone#0",
                                                    "file://" + folder + "/a.tone#10",
                                                    "http://127.0.0.1:9/s.mp3#0", "http://127.0.0.1:9/t.mp3#0"}));
    // Read after the open, which is what writes the file. Remote entries carry the time stamp of
    // the playlist itself.
    const std::string stamp = std::to_string(time_of("mixed.m3u"));
    // A length of -1 is recorded as 0, and the text "no desc" gives no title.
    EXPECT_EQ(cb.browse, (std::vector<std::string>{
                             "http://127.0.0.1:9/s.mp3 length=123 time=" + stamp + " title=Artist - Title",
                             "http://127.0.0.1:9/t.mp3 length=0 time=" + stamp}));
}

TEST_F(TextPlaylists, HlsMastersGiveTheirAudioRenditions) {
    const auto cb = open("master.m3u8",
                         "#EXTM3U\n"
                         "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"English, stereo\",URI=\"en/index.m3u8\"\n"
                         "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"Deutsch\",URI=\"http://127.0.0.1:9/de.m3u8\"\n"
                         "#EXT-X-MEDIA:TYPE=SUBTITLES,NAME=\"Subs\",URI=\"subs.m3u8\"\n"
                         "#EXT-X-STREAM-INF:BANDWIDTH=128000,AUDIO=\"a\"\nvideo/index.m3u8\n");
    // Only the two audio renditions are listed. The subtitles and the video variant are passed
    // over, and the relative address is resolved against the playlist's folder.
    EXPECT_EQ(cb.entries, (std::vector<std::string>{"file://" + folder + "/en/index.m3u8#0",
                                                    "http://127.0.0.1:9/de.m3u8#0"}));
    // The one record belongs to the http rendition; the local one gets none.
    ASSERT_EQ(cb.browse.size(), 1u);
    EXPECT_NE(cb.browse[0].find("title=Deutsch"), std::string::npos);
}

TEST_F(TextPlaylists, MalformedRenditionListsAreDataErrors) {
    // The three faults are an attribute without a value, a quote that is not closed, and text
    // between a closing quote and the next comma. Each is tried on the parser alone and then
    // through the loader, where the error must come out unchanged.
    for (const char* line : {"#EXT-X-MEDIA:TYPE", "#EXT-X-MEDIA:NAME=\"open", "#EXT-X-MEDIA:NAME=\"a\"x,URI=b"}) {
        EXPECT_THROW(hls_attribute_list(line), exception_io_data) << line;
        const std::string path = write("bad.m3u", std::string(line) + "\n");
        recording_callback callback;
        file_ptr f;
        EXPECT_THROW(playlist_loader::open(f, path.c_str(), callback, g_abort_dummy), exception_io_data);
    }
    // A comma inside quotes does not end the value, and when an attribute is repeated the last one
    // counts.
    const auto ok = hls_attribute_list("#EXT-X-MEDIA:TYPE=AUDIO,NAME=\"a,b\",TYPE=VIDEO");
    EXPECT_EQ(ok.at("NAME"), "a,b");
    EXPECT_EQ(ok.at("TYPE"), "VIDEO");
}

TEST_F(TextPlaylists, ALineLongerThanAnyPathIsRefusedWithItsNumber) {
    using tamberlyne_playlists::playlist_line_max;
    struct row {
        const char* name;
        std::string content;
        const char* error; // "" when read
    };
    // A hostile playlist of one line of 50 MB, and lines one byte past the
    // longest, of each kind; the longest itself is read.
    const std::string longest = "http://127.0.0.1:9/" + std::string(playlist_line_max - 19, 'a');
    // The address prefix has 19 characters, so longest is exactly at the limit. In third.m3u8 the
    // added b goes one over, and the line end does not count. "#EXTINF:1," adds 10 characters and
    // "File1=" adds 6, so titles and keys count towards the length too. The pls list ends its
    // lines with a bare carriage return, which must also be counted as a line.
    const row rows[] = {
        {"one.m3u", std::string(50 << 20, 'a'), "Line 1 of the playlist is longer than 65536 bytes"},
        {"third.m3u8", "#EXTM3U\r\n#EXTINF:1,x\r\n" + longest + "b\r\n",
         "Line 3 of the playlist is longer than 65536 bytes"},
        {"title.m3u", "a.mp3\n#EXTINF:1," + longest + "\nb.mp3\n",
         "Line 2 of the playlist is longer than 65536 bytes"},
        {"second.pls", "[playlist]\rFile1=" + longest + "\rNumberOfEntries=1\r",
         "Line 2 of the playlist is longer than 65536 bytes"},
        {"longest.m3u", "#EXTM3U\n" + longest + "\n", ""},
    };
    for (const row& r : rows) {
        const std::string path = write(r.name, r.content);
        recording_callback callback;
        file_ptr f;
        if (!*r.error) {
            EXPECT_TRUE(playlist_loader::open(f, path.c_str(), callback, g_abort_dummy)) << r.name;
            EXPECT_EQ(callback.entries, std::vector<std::string>{longest + "#0"}) << r.name;
            continue;
        }
        // Caught by hand because the message, with its line number, has to be compared as well as
        // the type.
        try {
            playlist_loader::open(f, path.c_str(), callback, g_abort_dummy);
            ADD_FAILURE() << r.name << " was read";
        } catch (const exception_io_data& e) {
            EXPECT_STREQ(e.what(), r.error) << r.name;
        }
        // The whole list is refused, not just the long line: a.mp3 stands before it in title.m3u
        // and is not delivered either.
        EXPECT_TRUE(callback.entries.empty()) << r.name;
    }
}

TEST_F(TextPlaylists, AnHlsMediaPlaylistIsLeftToTheNextReader) {
    const std::string media = folder + "/stream.m3u8";
    // Makes three seconds of a tone cut into one-second segments. Standard input comes from
    // /dev/null so that ffmpeg does not read the terminal. The program must be installed, or the
    // assertion below ends the test.
    const std::string command = "ffmpeg -loglevel error -f lavfi -i sine=duration=3 -c:a aac -f hls -hls_time 1 '" +
                                media + "' </dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    recording_callback callback;
    file_ptr f;
    // No other reader claims it, so nothing read it.
    EXPECT_FALSE(playlist_loader::open(f, ("file://" + media).c_str(), callback, g_abort_dummy));
    // The reader has to recognise the media playlist before it hands anything over, or segments
    // would show up here as tracks.
    EXPECT_TRUE(callback.entries.empty());
}

TEST_F(TextPlaylists, PlsEntryCounts) {
    write("a.tone", "1");
    write("c.tone", "1");
    // With a count of 3 the reader tries every number up to it, so the missing File2 is skipped
    // and File3 is still reached.
    EXPECT_EQ(open("counted.pls", "[playlist]\nNumberOfEntries=3\nFile1=a.tone\nFile3=c.tone\n").entries,
              (std::vector<std::string>{"file://" + folder + "/a.tone#0", "file://" + folder + "/c.tone#0"}));
    // Without a count, reading ends at the first missing number: File2 is absent, so File3 is not
    // reached. The section name and the key are matched whatever their case.
    EXPECT_EQ(open("open.pls", "[Playlist]\nfile1=a.tone\nFile3=c.tone\n").entries,
              (std::vector<std::string>{"file://" + folder + "/a.tone#0"}));
    const auto titled = open("titled.pls", "[playlist]\nFile1=http://127.0.0.1:9/r\nTitle1=Radio  \n");
    EXPECT_EQ(titled.entries, (std::vector<std::string>{"http://127.0.0.1:9/r#0"}));
    ASSERT_EQ(titled.browse.size(), 1u);
    EXPECT_NE(titled.browse[0].find("title=Radio"), std::string::npos);
    // The two spaces after the title in the file are trimmed.
    EXPECT_EQ(titled.browse[0].find("Radio "), std::string::npos);
}

TEST_F(TextPlaylists, WritingCollapsesSubsongRunsAndWritesRelativePaths) {
    const std::string a = "file://" + folder + "/music/a.flac";
    metadb_handle_list_t list;
    // A run of rising subsongs of one file shares a line. Going from 2 back to 1, or from 1 to 1
    // again, starts another, so these five handles become three lines.
    for (uint32_t s : {0u, 1u, 2u})
        list.add_item(sdk_test::make_handle(a.c_str(), s));
    list.add_item(sdk_test::make_handle(a.c_str(), 1));
    list.add_item(sdk_test::make_handle(a.c_str(), 1));
    // Lies outside the folder of the saved list, so it is written as an absolute path, while
    // music/a.flac is written relative to that folder.
    list.add_item(sdk_test::make_handle("file:///elsewhere/b.flac", 0));
    playlist_loader::g_save_playlist(("file://" + folder + "/out.m3u").c_str(), list, g_abort_dummy);
    // Subsongs 0, 1, 2 are one line; subsong 1 again is a second, and once more a third.
    EXPECT_EQ(read("out.m3u"), "music/a.flac\r\nmusic/a.flac\r\nmusic/a.flac\r\n/elsewhere/b.flac\r\n");

    playlist_loader::g_save_playlist(("file://" + folder + "/out.m3u8").c_str(), list, g_abort_dummy);
    // Three bytes of byte-order mark, then a line with a lone "#", make six. With the extended
    // setting on, the first line is #EXTM3U, and the same sum gives the twelve compared below.
    EXPECT_EQ(read("out.m3u8").substr(0, 6), "\xEF\xBB\xBF#\r\n");
    set_save_ext_m3u(true);
    playlist_loader::g_save_playlist(("file://" + folder + "/ext.m3u8").c_str(), list, g_abort_dummy);
    EXPECT_EQ(read("ext.m3u8").substr(0, 12), "\xEF\xBB\xBF#EXTM3U\r\n");
    EXPECT_TRUE(g_console.get_static_instance().take().empty());
}

TEST_F(TextPlaylists, CharactersOutsideTheCodePageAreReportedOnTheConsole) {
    metadb_handle_list_t list;
    list.add_item(sdk_test::make_handle(("file://" + folder + "/caf\xC3\xA9.flac").c_str(), 0));
    playlist_loader::g_save_playlist(("file://" + folder + "/fine.m3u").c_str(), list, g_abort_dummy);
    // The two UTF-8 bytes C3 A9 become the single code page byte E9, so nothing is lost and the
    // console stays quiet.
    EXPECT_EQ(read("fine.m3u"), "caf\xE9.flac\r\n");
    EXPECT_TRUE(g_console.get_static_instance().take().empty());

    // This character has no place in the code page, so the second save cannot keep the name whole.
    list.add_item(sdk_test::make_handle(("file://" + folder + "/\xE6\x9D\xB1.flac").c_str(), 0));
    playlist_loader::g_save_playlist(("file://" + folder + "/lossy.m3u").c_str(), list, g_abort_dummy);
    // The loss is reported, but the file is written all the same.
    EXPECT_TRUE(std::filesystem::exists(folder + "/lossy.m3u"));
    const auto lines = g_console.get_static_instance().take();
    ASSERT_EQ(lines.size(), 2u);
    // The first line names the file that was saved, and the second points to the M3U8 format.
    EXPECT_NE(lines[0].find("lossy.m3u"), std::string::npos);
    EXPECT_NE(lines[1].find("M3U8"), std::string::npos);
}

TEST_F(TextPlaylists, APlaylistOnARemoteServerKeepsOnlyItsOwnServerAndStreams) {
    const std::string list = "testftp://127.0.0.1:2121/m/list.m3u";
    // Seven entries: a file address, a bare local path, another scheme, the same scheme on another
    // host, an http stream, a relative name and a full address on the list's own server.
    g_remote.get_static_instance().add(
        list, {"file:///etc/passwd\n/home/x\nsmb://127.0.0.1/s/x.mp3\ntestftp://127.0.0.2:2121/x.mp3\n"
               "http://127.0.0.2:8080/a.mp3\nb.mp3\ntestftp://127.0.0.1:2121/c.mp3\n",
               "", false});
    recording_callback callback;
    file_ptr f;
    ASSERT_TRUE(playlist_loader::open(f, list.c_str(), callback, g_abort_dummy));
    // The first four are dropped. The relative b.mp3 is resolved against the list's folder, which
    // puts it on the same server.
    EXPECT_EQ(callback.entries,
              (std::vector<std::string>{"http://127.0.0.2:8080/a.mp3#0", "testftp://127.0.0.1:2121/m/b.mp3#0",
                                        "testftp://127.0.0.1:2121/c.mp3#0"}));
    const auto lines = g_console.get_static_instance().take();
    // The dropped entries are summed up in one line that gives the list's address and the number
    // 4, not in one line for each.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(list), std::string::npos);
    EXPECT_NE(lines[0].find(": 4 entries"), std::string::npos) << lines[0];
}

TEST_F(TextPlaylists, ALocalPlaylistKeepsEveryEntry) {
    write("x.tone", "1");
    // The limits on entries apply to remote lists. From a local one even an address on some other
    // testftp server is kept, and nothing is reported.
    const auto cb = open("local.m3u", "x.tone\nhttp://127.0.0.2:8080/a.mp3\ntestftp://127.0.0.2:2121/x.mp3\n");
    EXPECT_EQ(cb.entries, (std::vector<std::string>{"file://" + folder + "/x.tone#0", "http://127.0.0.2:8080/a.mp3#0",
                                                    "testftp://127.0.0.2:2121/x.mp3#0"}));
    EXPECT_TRUE(g_console.get_static_instance().take().empty());
}

// Without a byte-order mark: valid UTF-8 is UTF-8 and other text is the
// legacy code page, in any locale.
TEST_F(TextPlaylists, TextWithoutAMarkIsReadInTheEncodingItIsIn) {
    // The same bytes are tried under several locales, as the result must not depend on LC_ALL.
    struct row {
        const char* locale;
        const char* name;
        std::string content;
        std::string entry; // the name on disc
    } rows[] = {
        {"C", "utf8.m3u", "caf\xC3\xA9.tone\n", "caf\xC3\xA9.tone"},
        {"C.UTF-8", "utf8.m3u", "caf\xC3\xA9.tone\n", "caf\xC3\xA9.tone"},
        {"C", "utf8.pls", "[playlist]\nFile1=caf\xC3\xA9.tone\nNumberOfEntries=1\n", "caf\xC3\xA9.tone"},
        {"C", "legacy.m3u", "caf\xE9.tone\n", "caf\xC3\xA9.tone"},
        {"C", "legacy.pls", "[playlist]\nFile1=caf\xE9.tone\n", "caf\xC3\xA9.tone"},
        {"C.UTF-8", "legacy.m3u", "caf\xE9.tone\n", "caf\xC3\xA9.tone"},
        {"en_GB.utf8@euro", "legacy.m3u", "caf\xE9.tone\n", "caf\xC3\xA9.tone"},
        {"C.UTF-8", "legacy.pls", "[playlist]\nFile1=caf\xE9.tone\n", "caf\xC3\xA9.tone"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.locale) + " " + r.name);
        // Has to stay in force while the list is opened, and is undone at the end of each round.
        locale_scope locale(r.locale);
        // Created under its UTF-8 name, so the entry is found only if the list was decoded
        // correctly. In the legacy rows E9 would open a three-byte UTF-8 sequence, but a full stop
        // follows, so the text is not valid UTF-8 and is taken as the code page, where E9 becomes
        // C3 A9.
        write(r.entry, "1");
        EXPECT_EQ(open(r.name, r.content).entries,
                  (std::vector<std::string>{"file://" + folder + "/" + r.entry + "#0"}));
        // Several rows use the same name, so the file is removed to let each one start without it.
        std::filesystem::remove(folder + "/" + r.entry);
    }
}

TEST_F(TextPlaylists, AnHlsTypeMeansUtf8WhateverTheAddress) {
    // With this locale the choice of UTF-8 cannot come from the environment.
    locale_scope locale("C");
    // The address has no extension, which leaves the content type as the sign of a playlist.
    const std::string list = "testhttp://127.0.0.1:8080/radio/list";
    g_web.get_static_instance().add(
        list, {"#EXTM3U\n#EXTINF:-1,Caf\xC3\xA9\ncaf\xC3\xA9.mp3\n", "application/vnd.apple.mpegurl", false});
    recording_callback callback;
    file_ptr f;
    ASSERT_TRUE(playlist_loader::open(f, list.c_str(), callback, g_abort_dummy));
    // The relative entry replaces the last part of the address, so /radio/list gives /radio/ and
    // the name, with its UTF-8 bytes unchanged.
    EXPECT_EQ(callback.entries,
              (std::vector<std::string>{"testhttp://127.0.0.1:8080/radio/caf\xC3\xA9.mp3#0"}));
    ASSERT_EQ(callback.browse.size(), 1u);
    EXPECT_NE(callback.browse[0].find("title=Caf\xC3\xA9"), std::string::npos) << callback.browse[0];
}

TEST_F(TextPlaylists, AnEntryThatCannotBeOpenedIsReportedOnce) {
    write("here.tone", "1");
    // The helper expects success, so one missing file must not make the whole list fail.
    open("gone.m3u", "here.tone\ngone.tone\n");
    const auto lines = g_console.get_static_instance().take();
    // One line, for gone.tone; the entry that exists adds nothing to the console.
    ASSERT_EQ(lines.size(), 1u) << (lines.empty() ? "" : lines[0]);
    EXPECT_NE(lines[0].find(folder + "/gone.tone"), std::string::npos) << lines[0];
}

TEST(RemotePlaylistEntries, OnlyStreamsAndTheOwnServer) {
    // A scheme is compared whatever its case, and a missing port counts as the scheme's default,
    // 80 for webdav-http and 990 for ftps. The same host is not enough: port 8081 against 8080 is
    // refused, and so is smb from an ftp list. Streams such as http and rtsp may be on any host.
    struct row {
        const char* playlist;
        const char* entry;
        bool kept;
    } rows[] = {
        {"ftp://127.0.0.1:2121/m/list.m3u", "file:///etc/passwd", false},
        {"ftp://127.0.0.1:2121/m/list.m3u", "/home/x", false},
        {"ftp://127.0.0.1:2121/m/list.m3u", "smb://127.0.0.1/s/x.mp3", false},
        {"ftp://127.0.0.1:2121/m/list.m3u", "ftp://127.0.0.2:2121/x.mp3", false},
        {"ftp://127.0.0.1:2121/m/list.m3u", "http://127.0.0.2:8080/a.mp3", true},
        {"ftp://127.0.0.1:2121/m/list.m3u", "ftp://127.0.0.1:2121/m/b.mp3", true},
        {"ftp://127.0.0.1:2121/m/list.m3u", "FTP://127.0.0.1:2121/c.mp3", true},
        {"webdav-http://127.0.0.1:8080/d/list.m3u8", "webdav-http://127.0.0.1:8080/d/e.flac", true},
        {"webdav-http://127.0.0.1:8080/d/list.m3u8", "webdav-http://127.0.0.1:8081/e.flac", false},
        {"webdav-http://127.0.0.1/d/list.m3u8", "webdav-http://127.0.0.1:80/e.flac", true},
        {"ftps://127.0.0.1/l.m3u", "ftps://127.0.0.1:990/e.flac", true},
        {"http://127.0.0.1/l.m3u", "rtsp://127.0.0.2/live", true},
    };
    // The failure text shows the pair, since the rows have no names of their own.
    for (const row& r : rows)
        EXPECT_EQ(remote_playlist_entry_allowed(r.playlist, r.entry), r.kept) << r.playlist << " -> " << r.entry;
}

} // namespace
