// ASX playlists and internet shortcuts over real files and file systems kept
// in memory (web, FTP and SMB servers at 127.0.0.x addresses that are never
// resolved), the rule that keeps remote playlists on their server, and the
// registrations of every playlist format.
#include "player/playlists/formats/tests/format_test_support.h"

#include "player/core/config/config_store.h"
#include "player/playlists/formats/asx.h"
#include "sdk/ui/file_type_icon.h"
#include "sdk/testing/captured_console.h"

using namespace format_test;

namespace {

// Takes the place of a console for the whole program, so tests can count the lines that loaders
// write about references they leave out.
service_factory_single_t<tam_testing::captured_console, console_sink> g_console;
// M3U writing reads a setting.
service_factory_single_t<config_store_impl, tlyn::configStore> g_config_store;
// One file system in memory for each remote scheme. The objects live as long as the program and
// keep their files and their count of opens, so the fixture empties them before each test.
service_factory_single_t<sdk_test::memory_filesystem, filesystem> g_web("http", true, false);
service_factory_single_t<sdk_test::memory_filesystem, filesystem> g_ftp("ftp", true, false);
service_factory_single_t<sdk_test::memory_filesystem, filesystem> g_smb("smb", true, false);

std::vector<std::string> console_lines() {
    return g_console.get_static_instance().take();
}

// Combines real files in the temporary folder with files served from memory. put() makes a local
// playlist and serve() a remote one, and open() reads either with the loader its extension
// selects.
class Formats : public folder_fixture {
protected:
    Formats() {
        // The lines are taken and dropped, so that a later count covers only what the test itself
        // caused.
        console_lines();
        for (auto* fs : {&g_web, &g_ftp, &g_smb}) {
            // Without this a test could find files served by an earlier one, and the check that
            // nothing was opened would count the opens of other tests.
            fs->get_static_instance().items.clear();
            fs->get_static_instance().opens = 0;
        }
        // The stand-ins, not real network file systems, answer these schemes.
        for (const char* path : {"http://127.0.0.1/", "ftp://127.0.0.1/", "smb://127.0.0.2/"})
            EXPECT_TRUE(filesystem::g_get_interface(path).get_ptr() == web_ftp_smb(path)) << path;
    }
    // Goes by the first letter alone: h is web, f is FTP and anything else SMB. It must be given
    // only paths of these three schemes, as a "file" path would be taken for FTP.
    static filesystem* web_ftp_smb(const char* path) {
        if (path[0] == 'h') return &g_web.get_static_instance();
        return path[0] == 'f' ? static_cast<filesystem*>(&g_ftp.get_static_instance())
                              : static_cast<filesystem*>(&g_smb.get_static_instance());
    }
    // Chooses by the first letter too, so the scheme has to be written in lower case. The full
    // path is the key under which the file is found again.
    static void serve(const std::string& path, const std::string& content) {
        auto& fs = path[0] == 'h'   ? g_web.get_static_instance()
                   : path[0] == 'f' ? g_ftp.get_static_instance()
                                    : g_smb.get_static_instance();
        fs.add(path, {content, "", false});
    }

    // Opens path with the loader of its extension; the entries it gave.
    std::vector<std::string> open(const std::string& path, recorder* out = nullptr) {
        recorder own;
        // A caller that passes its own recorder still has the entries received so far when the
        // loader throws. The return value is lost in that case.
        recorder& callback = out ? *out : own;
        // A playlist's target may be handled as a location of its own, and such entries can be
        // marked fresh, which the recorder otherwise counts as an error.
        callback.fresh_allowed = true;
        file_ptr f;
        filesystem::g_open(f, path.c_str(), open_mode_read, g_abort_dummy);
        // The loader is chosen by the extension in the path and not by the content, so the file
        // name a test picks decides which format is tried.
        loader_for(filesystem::g_get_extension(path.c_str()).c_str())
            ->open(path.c_str(), f, callback, g_abort_dummy);
        return callback.entries;
    }
    // The time stored for the playlist file itself. ASX browse info carries this time, and it
    // changes with each run, so the test has to look it up.
    t_filetimestamp time_of(const std::string& path) {
        t_filestats stats;
        bool writable = false;
        filesystem::g_get_stats(path.c_str(), stats, writable, g_abort_dummy);
        return stats.m_timestamp;
    }
};

// Details such as title and author go before the references, inside the same entry element.
std::string entry(const std::string& refs, const std::string& meta = "") {
    return "<entry>" + meta + refs + "</entry>";
}
// Written in mixed capitals on purpose of the format: tag and attribute names are matched without
// regard to case, as the tests also mix "ASX" and "asx".
std::string asx_ref(const std::string& href) {
    return "<Ref HREF=\"" + href + "\"/>";
}

// ---- ASX ----

TEST_F(Formats, AsxPicksTheBestReferenceOfAnEntry) {
    // One entry element gives at most one playlist entry. In the first, rtsp wins over mms and
    // http although it comes last. In the second, mms wins over http, and of two equal ones the
    // first is taken. The third has no reference and gives nothing. The last, a web address ending
    // in wvx, is delivered as an entry itself.
    const std::string path =
        put("a.asx", "<ASX version=\"3.0\">" +
                         entry(asx_ref("http://127.0.0.1/web.wma") + asx_ref("mms://127.0.0.1/m") +
                               asx_ref("rtsp://127.0.0.1/r")) +
                         entry(asx_ref("mms://127.0.0.1/first") + asx_ref("mms://127.0.0.1/second") +
                               asx_ref("http://127.0.0.1/x")) +
                         entry("") + entry(asx_ref("http://127.0.0.1/video.wvx")) + "</ASX>");
    EXPECT_EQ(open(path), (std::vector<std::string>{"rtsp://127.0.0.1/r#0", "mms://127.0.0.1/first#0",
                                                    "http://127.0.0.1/video.wvx#0"}));
}

TEST_F(Formats, AsxMetadataOfThePlaylistFillsOrJoinsTheEntries) {
    // The first entry has no details of its own, the second has its own title, author and
    // abstract, and the third stands in a repeat element with a title. The spaces around the
    // playlist's title must go and its &amp; must become a plain ampersand.
    const std::string path =
        put("m.asx", "<asx><title> Radio &amp; more </title><author>Station</author><copyright>PL</copyright>"
                     "<moreinfo href=\"http://127.0.0.1/about\"/>" +
                         entry(asx_ref("http://127.0.0.1/one")) +
                         entry(asx_ref("http://127.0.0.1/two"),
                               "<TITLE>Song</TITLE><author>Singer</author><abstract>Note</abstract>") +
                         "<repeat><title>Loop</title>" + entry(asx_ref("http://127.0.0.1/three")) +
                         "</repeat></asx>");
    recorder callback;
    open(path, &callback);
    const std::string time = std::to_string(time_of(path));
    EXPECT_EQ(callback.calls,
              (std::vector<std::string>{
                  "entry http://127.0.0.1/one#0 size=-1",
                  "browse http://127.0.0.1/one#0 time=" + time +
                      " 0|copyright=PL|artist=Station|title=Radio & more|url=http://127.0.0.1/about",
                  "entry http://127.0.0.1/two#0 size=-1",
                  "browse http://127.0.0.1/two#0 time=" + time +
                      " 0|copyright=PL|artist=Singer|album artist=Station|title=Song|album=Radio & more"
                      "|url=http://127.0.0.1/about|comment=Note",
                  "entry http://127.0.0.1/three#0 size=-1",
                  "browse http://127.0.0.1/three#0 time=" + time +
                      " 0|copyright=PL|artist=Station|title=Loop|url=http://127.0.0.1/about",
              }));
}

TEST_F(Formats, AsxNestingEndsTwoLevelsDown) {
    // l0 -> l1 (entryref) -> l2 (entry reference to .asx) -> l3.
    put("l3.asx", "<asx>" + entry(asx_ref("http://127.0.0.1/3")) + "</asx>");
    put("l2.asx", "<asx>" + entry(asx_ref("http://127.0.0.1/2")) +
                      entry(asx_ref("file://" + folder + "/l3.asx")) + "</asx>");
    // The reference to l2 stands before the entry of l1 itself, so the order of the results shows
    // that a nested list is read in full at the place where it is named.
    put("l1.asx", "<asx><entryref href=\"file://" + folder + "/l2.asx\"/>" +
                      entry(asx_ref("http://127.0.0.1/1")) + "</asx>");
    const std::string top = put("l0.asx", "<asx><entryref href=\"file://" + folder + "/l1.asx\"/></asx>");
    recorder callback;
    // A try block instead of EXPECT_THROW, because the text of the exception is checked as well.
    try {
        open(top, &callback);
        ADD_FAILURE() << "read on";
    } catch (const asx::exception_asx_recursions& e) {
        EXPECT_STREQ(e.what(), "Too many recursions");
    }
    // l2 is two levels below the opened file and still gives its entry; l3 would be the third. The
    // exception ends the whole read, so the entry of l1, which comes after the reference, is not
    // delivered.
    EXPECT_EQ(callback.entries, (std::vector<std::string>{"http://127.0.0.1/2#0"}));

    // Two levels below the opened file are read.
    EXPECT_EQ(
        open("file://" + folder + "/l1.asx"),
        (std::vector<std::string>{"http://127.0.0.1/2#0", "http://127.0.0.1/3#0", "http://127.0.0.1/1#0"}));
}

TEST_F(Formats, AsxNestedFailuresAreReportedAndSkipped) {
    // Two nested lists that don't exist, one named by an entryref element and one by the reference
    // of an entry. Unlike too deep a nesting, such a failure costs only the nested list, and the
    // entry after them is still read.
    const std::string path = put("n.asx", "<asx><entryref href=\"file://" + folder + "/missing.asx\"/>" +
                                              entry(asx_ref("file://" + folder + "/gone.wax")) +
                                              entry(asx_ref("http://127.0.0.1/after")) + "</asx>");
    EXPECT_EQ(open(path), (std::vector<std::string>{"http://127.0.0.1/after#0"}));
    const auto lines = console_lines();
    // An ASSERT, so the check of the texts runs only when there is one line for each of the two
    // failures.
    ASSERT_EQ(lines.size(), 2u);
    for (const std::string& line : lines)
        EXPECT_EQ(line.rfind("Recursive ASX parsing failure: ", 0), 0u) << line;
}

TEST_F(Formats, AsxRefusesFilesOfAQuarterMebibyte) {
    const std::string body = "<asx>" + entry(asx_ref("http://127.0.0.1/s")) + "</asx>";
    // Spaces after the closing tag bring the file to 262143 bytes, one below 256 * 1024, and it is
    // read. One space more reaches the limit and the file is refused.
    const std::string fits = put("fits.asx", body + std::string(262143 - body.size(), ' '));
    EXPECT_EQ(open(fits), (std::vector<std::string>{"http://127.0.0.1/s#0"}));
    const std::string big = put("big.asx", body + std::string(262144 - body.size(), ' '));
    EXPECT_THROW(open(big), exception_io_unsupported_format);
    // Small enough, but without an asx element. It is refused with the same exception as a file
    // that is too large.
    EXPECT_THROW(open(put("none.asx", "<html></html>")), exception_io_unsupported_format);
}

TEST_F(Formats, RemoteAsxStaysOnWebAndStreamingAddresses) {
    // The SMB list is really there, so an attempt to read it would succeed and be seen in the
    // count of opens.
    serve("smb://127.0.0.2/x.asx", "<asx>" + entry(asx_ref("http://127.0.0.1/smb")) + "</asx>");
    serve("http://127.0.0.1:8080/l.asx", "<asx>" + entry(asx_ref("file:///etc/passwd")) +
                                             "<entryref href=\"smb://127.0.0.2/x.asx\"/>" +
                                             entry(asx_ref("http://127.0.0.2:8080/s.wma")) + "</asx>");
    // The local path and the SMB list are left out without failing the read. The entry that
    // remains is on another host than the list, so the rule goes by the kind of address and not by
    // the server.
    EXPECT_EQ(open("http://127.0.0.1:8080/l.asx"),
              (std::vector<std::string>{"http://127.0.0.2:8080/s.wma#0"}));
    // The SMB address is turned down before anything is opened. A single console line is expected
    // for the whole list, although two references were left out.
    EXPECT_EQ(g_smb.get_static_instance().opens, 0);
    EXPECT_EQ(console_lines().size(), 1u);

    // A local playlist's references are used as written.
    const std::string local = put("local.asx", "<asx>" + entry(asx_ref("file:///etc/passwd")) + "</asx>");
    EXPECT_EQ(open(local), (std::vector<std::string>{"file:///etc/passwd#0"}));
}

// ---- Internet shortcuts ----

TEST_F(Formats, ShortcutsOpenTheirTarget) {
    // This shortcut leads to a playlist, so opening it must give the entries of that playlist and
    // not the address of the playlist.
    serve("http://127.0.0.1:8080/b.m3u", "http://127.0.0.1:8080/one.mp3\nhttp://127.0.0.1:8080/two.mp3\n");
    EXPECT_EQ(
        open(put("list.url", "[InternetShortcut]\r\nURL=http://127.0.0.1:8080/b.m3u  \r\n")),
        (std::vector<std::string>{"http://127.0.0.1:8080/one.mp3#0", "http://127.0.0.1:8080/two.mp3#0"}));
    // The section and key names are in lower case here and are still found. The target has no
    // playlist extension and becomes the entry itself.
    EXPECT_EQ(open(put("live.url", "[internetshortcut]\nurl=http://127.0.0.1:8080/live\n")),
              (std::vector<std::string>{"http://127.0.0.1:8080/live#0"}));
    // Each text lacks a usable target: a section without a URL line, a URL line before its
    // section, one in another section, and an indented one with no section at all. All of them
    // fail with the data exception instead of giving an empty list.
    for (const char* text :
         {"[InternetShortcut]\nIconFile=x.ico\n", "URL=http://127.0.0.1/live\n[InternetShortcut]\n",
          "[Other]\nURL=http://127.0.0.1/live\n", " URL=http://127.0.0.1/live\n"})
        EXPECT_THROW(open(put("bad.url", text)), exception_io_data) << text;
}

TEST_F(Formats, RemoteShortcutsStayOnTheirServer) {
    serve("ftp://127.0.0.1:2121/b.m3u", "http://127.0.0.1:8080/one.mp3\n");
    serve("ftp://127.0.0.1:2121/a.url", "[InternetShortcut]\nURL=ftp://127.0.0.1:2121/b.m3u\n");
    serve("ftp://127.0.0.1:2121/p.url", "[InternetShortcut]\nURL=file:///etc/passwd\n");
    // The target is on the same server and is followed. The entry inside it is a web address on
    // another port and is kept.
    EXPECT_EQ(open("ftp://127.0.0.1:2121/a.url"),
              (std::vector<std::string>{"http://127.0.0.1:8080/one.mp3#0"}));
    // A remote shortcut to a local file gives no entries and no exception, only a line on the
    // console. The count of 1 covers both reads, so the first one wrote nothing.
    EXPECT_TRUE(open("ftp://127.0.0.1:2121/p.url").empty());
    EXPECT_EQ(console_lines().size(), 1u);
}

// ---- Remote KBL ----

TEST_F(Formats, RemoteKblItemsStayOnTheirServer) {
    // Puts only the low byte of the number into the chunk, which is enough for levels up to 255.
    auto levels = [](uint32_t n) { return std::string{char(n), 0, 0, 0}; };
    // One item relative to the list, one full local path and one web address on another host. Only
    // the local path must disappear.
    serve("ftp://127.0.0.1:2121/m/k.kbl",
          image()
              .plain()
              .pool({"file://b.flac", "file:///etc/passwd", "http://127.0.0.2/s"})
              .u32(3)
              .item(2, 0)
              .item(0, 1)
              .item(0, 2)
              .bytes);
    // The levels chunk is marked critical. It is accepted here because the list has a path to
    // climb from. 5 levels are more than the two folders m and n above the file.
    serve("ftp://127.0.0.1:2121/m/n/up.kbl", image()
                                                 .chunked()
                                                 .chunk(kbl::chunk_base_levels, 1, levels(5))
                                                 .end_chunks()
                                                 .pool({"file://b.flac", "file://..\\..\\etc\\passwd"})
                                                 .u32(2)
                                                 .item(2, 0)
                                                 .item(2, 1)
                                                 .bytes);
    // The relative item lands in the folder of the list on the FTP server. The local path is left
    // out with one line on the console, and the web address is kept.
    EXPECT_EQ(open("ftp://127.0.0.1:2121/m/k.kbl"),
              (std::vector<std::string>{"ftp://127.0.0.1:2121/m/b.flac#0", "http://127.0.0.2/s#0"}));
    EXPECT_EQ(console_lines().size(), 1u);
    // Climbing stops at the server's root; nothing turns local.
    EXPECT_EQ(open("ftp://127.0.0.1:2121/m/n/up.kbl"),
              (std::vector<std::string>{"ftp://127.0.0.1:2121/b.flac#0",
                                        "ftp://127.0.0.1:2121/../../etc/passwd#0"}));
}

// ---- Registrations ----

TEST_F(Formats, LoadersAnswerTheirExtensionsAndContentTypes) {
    struct row {
        const char* extension;
        bool writes, associatable;
        std::vector<const char*> accepted, refused;
    };
    // Letter case in a content type is ignored. Parameters after a semicolon are accepted for the
    // M3U, PLS and WAX types shown here but refused for KBL. The ASX, WAX and WVX loaders answer
    // one type each and refuse that of another.
    const std::vector<row> rows = {
        {"kbl",
         true,
         true,
         {"application/x-kbl", "APPLICATION/X-KBL"},
         {"application/x-kbl; x=1", "audio/x-mpegurl"}},
        {"m3u",
         true,
         true,
         {"audio/x-mpegurl; charset=utf-8", "audio/mpegurl", "application/vnd.apple.mpegurl"},
         {"text/plain"}},
        {"m3u8", true, true, {}, {"audio/x-mpegurl"}},
        {"pls", false, true, {"audio/x-scpls", "Audio/SCPLS ; x"}, {"audio/x-mpegurl"}},
        {"url", false, false, {}, {"text/plain", "application/x-kbl"}},
        {"asx", false, true, {"video/x-ms-asf"}, {"audio/x-ms-wax"}},
        {"wax", false, true, {"audio/x-ms-wax;charset=x"}, {"video/x-ms-asf"}},
        {"wvx", false, true, {"AUDIO/X-MS-WVX"}, {"audio/x-ms-wax"}},
    };
    std::size_t count = 0;
    service_enum_t<playlist_loader> e;
    for (playlist_loader::ptr l; e.next(l);)
        ++count;
    // An exact count: a loader added to the program fails here until it gets a row of its own.
    EXPECT_EQ(count, rows.size());
    for (const row& r : rows) {
        const playlist_loader::ptr loader = loader_for(r.extension);
        // Stops before the pointer is used when no loader answers the extension.
        ASSERT_TRUE(loader.is_valid()) << r.extension;
        EXPECT_EQ(loader->can_write(), r.writes) << r.extension;
        EXPECT_EQ(loader->is_associatable(), r.associatable) << r.extension;
        for (const char* type : r.accepted)
            EXPECT_TRUE(loader->is_our_content_type(type)) << r.extension << " " << type;
        for (const char* type : r.refused)
            EXPECT_FALSE(loader->is_our_content_type(type)) << r.extension << " " << type;
    }
    // The loader reports its extension in capitals. It is found under "asx" above because
    // loader_for() ignores case.
    EXPECT_STREQ(loader_for("asx")->get_extension(), "ASX");
}

TEST_F(Formats, SavingPicksAWritingFormatByExtension) {
    metadb_handle_list_t handles;
    handles.add_item(handle("file:///music/a.flac"));
    playlist_loader::g_save_playlist(("file://" + folder + "/x.kbl").c_str(), handles, g_abort_dummy);
    playlist_loader::g_save_playlist(("file://" + folder + "/x.m3u").c_str(), handles, g_abort_dummy);
    // A short list without anything special starts with the plain header and not with the chunked
    // one.
    EXPECT_EQ(get("x.kbl").substr(0, 16), std::string(reinterpret_cast<const char*>(kbl::plain_header), 16));
    // Looks for the path without its protocol, so it matches whether or not the writer stores one.
    EXPECT_NE(get("x.m3u").find("/music/a.flac"), std::string::npos);
    // The PLS loader is registered but cannot write, as its row above says. Saving fails with the
    // data exception, and no empty file may be left behind.
    EXPECT_THROW(
        playlist_loader::g_save_playlist(("file://" + folder + "/x.pls").c_str(), handles, g_abort_dummy),
        exception_io_data);
    EXPECT_FALSE(std::filesystem::exists(folder + "/x.pls"));
}

TEST_F(Formats, IconEntriesNameTheAsxIcon) {
    // Asks the registered entries in turn and takes the first answer. "-" stands for an extension
    // that none of them knows.
    auto icon = [](const char* extension) {
        service_enum_t<file_type_icon> e;
        zcl::stringLite out;
        for (service_ptr_t<file_type_icon> entry; e.next(entry);)
            if (entry->icon_for_extension(extension, out)) return std::string(out.c_str());
        return std::string("-");
    };
    // The entries cover wax and wvx, in either case, and give both the ASX icon. For asx and kbl
    // no entry answers.
    EXPECT_EQ(icon("WAX"), "asx.ico");
    EXPECT_EQ(icon("wvx"), "asx.ico");
    EXPECT_EQ(icon("asx"), "-");
    EXPECT_EQ(icon("kbl"), "-");
}

} // namespace
