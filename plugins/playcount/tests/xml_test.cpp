// The XML exchange against the real index manager: the exact bytes of an
// export (and xmllint's view of them), a failed export that keeps the old
// file, and imports of "3.0" and "4.0" documents with their errors.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/kv/xml.h"
#include "foundation/zcl/exceptions.h"
#include "foundation/zcl/format.h"
#include "player/metadb/metadb_hint_list_impl.h"
#include "player/metadb/metadb_index_manager_impl.h"
#include "plugins/playcount/stats_keys.h"
#include "plugins/playcount/stats_xml.h"
#include "plugins/playcount/tests/support/list_library.h"
#include "plugins/playcount/tests/support/playcount_test_env.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/input/input.h"
#include "sdk/service/exceptions.h"
#include "sdk/testing/test_metadb_io.h"

namespace {

namespace px = playcount::pcdb_export;
using playcount::rating_none;
using playcount::t_playback_stats;
using playcount_test::describe;
using playcount_test::rec;

class string_sink final : public px::export_sink {
public:
    void write(const char* data, std::size_t size) override { text.append(data, size); }
    std::string text;
};

// Passes writes on until limit bytes have gone through, then fails as a
// full disk does.
class failing_sink final : public px::export_sink {
public:
    // Keeps a reference to the next sink, which therefore has to outlive this one.
    failing_sink(px::export_sink& next, std::size_t limit) : m_next(next), m_left(limit) {}
    // A write that doesn't fit is refused whole: with 100 bytes left, a write of 150 throws and
    // passes nothing on. What reached the next sink thus ends at the edge of an earlier write.
    void write(const char* data, std::size_t size) override {
        if (size > m_left) throw tamberlyne_io::exception_io("No space left on device");
        m_left -= size;
        m_next.write(data, size);
    }

private:
    px::export_sink& m_next;
    std::size_t m_left;
};

// Binary mode keeps the bytes as they are for the exact comparisons. A file that can't be opened
// gives an empty string, not an error.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Reads ".pcx" files whose one line is the title of their one track.
class title_reader : public input_info_reader {
public:
    explicit title_reader(const char* path) : m_path(path) {
        std::ifstream in(m_path.substr(7));
        if (!in) throw tamberlyne_io::exception_io_not_found();
        std::getline(in, m_title);
    }
    uint32_t get_subsong_count() override { return 1; }
    uint32_t get_subsong(uint32_t) override { return 0; }
    void get_info(uint32_t, file_info& info, tamberlyne_io::abort_callback&) override {
        info.replace_meta_field("artist", "Someone");
        info.replace_meta_field("title", m_title.c_str());
    }
    // Size and time come from the real file through the full path with its scheme, unlike the
    // title, which is read straight from disk.
    tamberlyne_io::t_filestats get_file_stats(tamberlyne_io::abort_callback& abort) override {
        tamberlyne_io::t_filestats stats;
        bool writable = false;
        tamberlyne_io::filesystem::g_get_stats(m_path.c_str(), stats, writable, abort);
        return stats;
    }

private:
    std::string m_path;
    std::string m_title;
};

// The input manager of the test: ".pcx" files through title_reader.
class title_input : public input_manager_v2 {
public:
    // Goes through open_v2, so an open by either entry point is counted once.
    service_ptr open(const GUID& cls, file_ptr hint, const char* path, tamberlyne_io::abort_callback& abort,
                     GUID*) override {
        service_ptr out;
        open_v2(out, cls, hint, path, false, {}, abort, nullptr);
        return out;
    }
    void open_v2(service_ptr& out, const GUID& cls, file_ptr, const char* path, bool,
                 const service_ptr_t<event_logger>&, tamberlyne_io::abort_callback&, GUID*) override {
        // Counted before the class check and before the reader is built, so an attempt that throws
        // counts as well. The last test relies on this for its missing file.
        ++opened;
        if (cls != input_info_reader::class_guid) throw tamberlyne_io::exception_io_unsupported_format();
        out = new service_impl_t<title_reader>(path);
    }
    // Atomic because files are opened from a background thread while the test thread reads the
    // number.
    std::atomic<int> opened{0};
};

// The track database's hint lists, through the player's own.
class hinting_io : public tam_testing::test_metadb_io {
public:
    service_ptr_t<metadb_hint_list> create_hint_list() override { return metadb2::create_hint_list(); }
};

// Exports are compared with this byte for byte, so attribute order, quotes and the line end all
// matter. Import tests also use it as the opening of their documents.
const std::string header =
    "<PlaybackStatistics Version=\"3.0\" Mapping=\"{C653739F-14B3-4EF2-819B-A3E2883230AE}\">\n";

class StatsXml : public ::testing::Test {
protected:
    void SetUp() override {
        env.core->add(library_manager::class_guid, library.get_ptr());
        env.register_index();
    }
    // Writes straight into the index under a bare key, so a test can have records that belong to
    // no track.
    void put_key(uint64_t key, const t_playback_stats& record) {
        const playcount::stats_bytes bytes = playcount::stats_to_bytes(record);
        metadb2::metadb_index_manager_impl::instance().set_record(playcount::playcount_index_id, key,
                                                                  bytes.data(), bytes.size());
    }
    t_playback_stats stored(const metadb_handle_ptr& track) { return playcount::stats_for_handle(*track); }
    // A null tracks pointer exports the records of the whole index; a list exports the keys of its
    // tracks along with their paths.
    std::string export_text(px::stats_fields fields, const metadb_handle_list_t* tracks) {
        string_sink sink;
        px::writeDocument(sink, fields, tracks);
        return sink.text;
    }
    // Parses and commits as the import run does; the failure's type name, or
    // empty.
    std::string import(const std::string& document, px::stats_fields fields = px::field_all) {
        px::ParseGlobals globals(fields);
        std::string failure;
        try {
            // The first handler that matches wins, so the specific types stand before
            // std::runtime_error, which hands back the message itself. Any exception not listed
            // here leaves the helper and fails the test.
            px::parseRoot(globals, document);
        } catch (const zcl::exception_overflow&) {
            failure = "overflow";
        } catch (const zcl::exception_invalid_params&) {
            failure = "invalid";
        } catch (const tamberlyne_io::exception_io_data&) {
            failure = "data";
        } catch (const KV::xmlParser::error&) {
            failure = "xml";
        } catch (const std::runtime_error& e) {
            failure = e.what();
        }
        // Runs after a failed parse too. Entries read before the error are therefore still stored,
        // which is why some rows of ImportErrorsTable expect a failure and a changed count
        // together.
        px::finishImport(globals);
        return failure;
    }

    playcount_test::statistics_env env;
    service_ptr_t<playcount_test::list_library> library = new service_impl_t<playcount_test::list_library>();
};

TEST_F(StatsXml, FullBackupIsByteExactAndWellFormed) {
    // The key 0x1AB must come out as sixteen lower-case digits with leading zeros. A count of 0 is
    // still written when counts are selected, whereas an unset time is left out, and an entry with
    // nothing to say is dropped.
    put_key(0x1AB, rec(0, 0, 0, 0, rating_none));
    EXPECT_EQ(export_text(px::field_count, nullptr),
              header + "  <Entry ID=\"00000000000001ab\" Count=\"0\" />\n</PlaybackStatistics>");
    // Only first-played selected and no time: no entry at all.
    EXPECT_EQ(export_text(px::field_first_played, nullptr), header + "</PlaybackStatistics>");

    const std::string path = env.store.folder + "/backup.xml";
    px::writeFile(path.c_str(), px::field_all, nullptr);
    // The file has to match the text built in memory, so nothing may be added or changed on the
    // way to disk.
    EXPECT_EQ(read_file(path), export_text(px::field_all, nullptr));
    // The result is 0 only if xmllint could be started and accepted the file, so the tool must be
    // installed where the tests run. The path stands in single quotes for the shell and must not
    // contain one.
    EXPECT_EQ(std::system(("xmllint --noout '" + path + "'").c_str()), 0);
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
}

TEST_F(StatsXml, RatingFriendlyTexts) {
    // The texts fit a line from 21 for no stars to 234 for five, about 42.6 a star, rounded to the
    // nearest half: 170 is 149 / 42.6, or 3.5, and 150 is 3.03, or 3. A value of 0 falls below the
    // line's start and gives -0.5, while 300, above the scale, gives -1 and not 6.5.
    const std::vector<std::pair<uint32_t, const char*>> cases = {
        {21, "0"}, {63, "1"}, {150, "3"}, {170, "3.5"}, {234, "5"}, {0, "-0.5"}, {300, "-1"}};
    for (const auto& [rating, text] : cases)
        EXPECT_EQ(px::rating_friendly(rating), text) << rating;
}

TEST_F(StatsXml, SelectedTracksWriteTheirItemsAndEachKeyOnce) {
    const uint64_t first = 133000000000000000ull;
    // This track and the next share a title and with it a key, so they must end up as two items
    // under one entry. The third has another title and gets an entry of its own.
    metadb_handle_ptr local = env.track("FILE:///music/a&b.flac", {{"title", {"Same"}}});
    metadb_handle_ptr web = env.track("http://radio.example/live", {{"title", {"Same"}}});
    metadb_handle_ptr chapter = env.track("file:///music/cue.flac", {{"title", {"Other"}}});
    // The last-played time is set as well, but the export below doesn't select that field, so
    // LastPlayed must not appear in the expected entry.
    env.put(local, rec(3, first, first, 0, 170));
    metadb_handle_list_t tracks;
    tracks.add_item(local);
    tracks.add_item(web);
    tracks.add_item(chapter);
    const std::string text =
        export_text(px::field_count | px::field_first_played | px::field_rating, &tracks);
    // Sixteen hex digits and the closing zero. The cast is needed because %llx expects unsigned
    // long long, which uint64_t need not be.
    char id[17];
    std::snprintf(id, sizeof id, "%016llx",
                  static_cast<unsigned long long>(*playcount::key_for_handle(*local)));
    // Taken from the formatter instead of being spelled out, so the expectation holds for whatever
    // text it gives on this machine.
    const std::string friendly = zcl::filetime_to_text(first).c_str();
    // An entry with items closes its tag with " >" and not " />". The local path loses its scheme
    // even when that is in capitals, and its & is escaped; the web address stays whole.
    const std::string expected_entry = std::string("  <Entry ID=\"") + id + "\" Count=\"3\" FirstPlayed=\"" +
                                       std::to_string(first) + "\" FirstPlayedFriendly=\"" + friendly +
                                       "\" Rating=\"170\" RatingFriendly=\"3.5\" >\n" +
                                       "<Item Path=\"/music/a&amp;b.flac\"></Item><Item "
                                       "Path=\"http://radio.example/live\"></Item>  </Entry>\n";
    // Has to stop the test on failure: with a text shorter than the header, the substr on the next
    // line would throw.
    ASSERT_EQ(text.substr(0, header.size()), header);
    EXPECT_EQ(text.substr(header.size(), expected_entry.size()), expected_entry);
    // The second key: the default record, count 0, no times, no rating.
    EXPECT_NE(
        text.find("Count=\"0\" >\n<Item Path=\"/music/cue.flac\"></Item>  </Entry>\n</PlaybackStatistics>"),
        std::string::npos)
        << text;
    // Items identify tracks by path alone, so no title may leak into the file.
    EXPECT_EQ(text.find("Same"), std::string::npos);
}

TEST_F(StatsXml, AFailedExportKeepsTheOldFileAndLeavesNoTemporary) {
    // Each entry takes more than 60 bytes, so 400 of them come to over 24000 and run into the
    // 20000 byte limit below. With far fewer records the export would succeed and the test would
    // prove nothing.
    for (int i = 0; i < 400; ++i)
        put_key(0x1000 + i, rec(i + 1, 0, 0, 0, 63));
    const std::string path = env.store.folder + "/backup.xml";
    {
        std::ofstream old(path, std::ios::binary);
        old << "the old backup";
    }
    {
        // The inner scope sets the moment at which the file object is destroyed. While it lives,
        // the half-written temporary exists beside the old backup; once it is gone, so is the
        // temporary, and the old file has not been touched.
        px::replacing_file file(path);
        failing_sink failing(file, 20000);
        EXPECT_THROW(px::writeDocument(failing, px::field_all, nullptr), tamberlyne_io::exception_io);
        EXPECT_TRUE(std::filesystem::exists(file.temporary_path())) << "half written so far";
    }
    EXPECT_EQ(read_file(path), "the old backup");
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
    // A path no local file system claims is refused before anything is made.
    EXPECT_THROW(px::writeFile("http://example.invalid/x.xml", px::field_all, nullptr),
                 tamberlyne_io::exception_io_no_handler_for_path);
}

TEST_F(StatsXml, ImportErrorsTable) {
    metadb_handle_ptr song = env.track("Song");
    const uint64_t key = *playcount::key_for_handle(*song);
    env.put(song, rec(5, 10, 20, 30, 63));
    char id[17];
    std::snprintf(id, sizeof id, "%016llx", static_cast<unsigned long long>(key));
    // Begins with a space because it is pasted directly behind the Version attribute.
    const std::string mapping = " Mapping=\"{C653739F-14B3-4EF2-819B-A3E2883230AE}\"";
    // Carries 9 against the stored 5, so count_after shows whether this entry was committed: 9 if
    // it was, 5 if not.
    const std::string entry = std::string("<Entry ID=\"") + id + "\" Count=\"9\"/>";
    struct import_case {
        const char* name;
        std::string document;
        const char* failure;
        uint64_t count_after;
    };
    // A bad root stops the import before any entry, so the count stays 5. A bad entry stops it
    // there, but the good one ahead of it stays, which gives 9. Seventeen hex digits are an
    // overflow, while a stray letter or a sign is invalid. A root name in other case is no error:
    // its entries are simply not taken.
    const std::vector<import_case> cases = {
        {"no mapping", "<PlaybackStatistics Version=\"3.0\">" + entry + "</PlaybackStatistics>", "data", 5},
        {"version 3.1",
         "<PlaybackStatistics Version=\"3.1\"" + mapping + ">" + entry + "</PlaybackStatistics>", "data", 5},
        {"no version", "<PlaybackStatistics" + mapping + ">" + entry + "</PlaybackStatistics>", "data", 5},
        {"unknown mapping",
         "<PlaybackStatistics Version=\"3.0\" Mapping=\"{00000000-0000-0000-0000-000000000001}\">" + entry +
             "</PlaybackStatistics>",
         "data", 5},
        {"root in other case",
         "<playbackstatistics Version=\"3.0\"" + mapping + ">" + entry + "</playbackstatistics>", "", 5},
        {"ID with g, after a good entry",
         "<PlaybackStatistics Version=\"3.0\"" + mapping + ">" + entry +
             "<Entry ID=\"1g\" Count=\"1\"/></PlaybackStatistics>",
         "invalid", 9},
        {"17 digit ID",
         "<PlaybackStatistics Version=\"3.0\"" + mapping + "><Entry ID=\"10000000000000000\" Count=\"1\"/>" +
             "</PlaybackStatistics>",
         "overflow", 5},
        {"rating beyond the scale, after a good entry",
         "<PlaybackStatistics Version=\"3.0\"" + mapping + ">" + entry +
             "<Entry ID=\"77\" Rating=\"300\"/></PlaybackStatistics>",
         "invalid", 9},
        {"count with a sign",
         "<PlaybackStatistics Version=\"3.0\"" + mapping +
             "><Entry ID=\"77\" Count=\"-1\"/></PlaybackStatistics>",
         "invalid", 5},
        {"not XML", "<PlaybackStatistics Version=\"3.0\"", "xml", 5},
    };
    for (const import_case& c : cases) {
        // Put back for each row, as an earlier row may have left a count of 9.
        env.put(song, rec(5, 10, 20, 30, 63));
        EXPECT_EQ(import(c.document), c.failure) << c.name;
        const t_playback_stats after = stored(song);
        EXPECT_EQ(after.count, c.count_after) << c.name;
        // The good entry has no Rating, so the stored 63 must remain, and the refused 300 belongs
        // to another key.
        EXPECT_EQ(after.rating, 63u) << c.name;
    }
}

TEST_F(StatsXml, Version3WithOnlyCountChangesOnlyCounts) {
    metadb_handle_ptr song = env.track("Song");
    env.put(song, rec(5, 10, 20, 30, 63));
    char id[17];
    std::snprintf(id, sizeof id, "%016llx",
                  static_cast<unsigned long long>(*playcount::key_for_handle(*song)));
    const std::string document = header + "  <Entry ID=\"" + id +
                                 "\" Count=\"7\" FirstPlayed=\"1\" LastPlayed=\"2\" Rating=\"234\" />\n" +
                                 "</PlaybackStatistics>";
    // The document offers four values but only counts are selected, so 5 becomes 7 and the times
    // and rating stay.
    EXPECT_EQ(import(document, px::field_count), "");
    EXPECT_EQ(describe(stored(song)), "7 10 20 30 63");
    // With all fields selected, the added time still stays at 30, because the entry has no such
    // attribute; a missing value is not taken as 0.
    EXPECT_EQ(import(document, px::field_all), "");
    EXPECT_EQ(describe(stored(song)), "7 1 2 30 234");
}

TEST_F(StatsXml, Version4ByLocation) {
    metadb_handle_ptr song = env.track("Song");
    const std::string path = song->get_location().get_path();
    // Version 4.0 entries name a track by its path, so the document needs neither a Mapping nor an
    // ID.
    auto document = [&](const std::string& attributes) {
        return "<PlaybackStatistics Version=\"4.0\"><Track Path=\"" + path + "\" " + attributes +
               "/></PlaybackStatistics>";
    };
    struct v4_case {
        const char* attributes;
        px::stats_fields fields;
        const char* failure;
        const char* after;
    };
    // Ratings are whole stars here, unlike the internal scale used by 3.0: 3 becomes 149 and 0
    // becomes 21. Larger numbers are held at five stars, and 16777216 is 2^24, which would turn
    // into 0 if it were cut to 8 or 16 bits. A fraction is refused as invalid and leaves the
    // record as it was.
    const std::vector<v4_case> cases = {
        {"Rating=\"3\"", px::field_all, "", "5 10 20 30 149"},
        {"Rating=\"6\"", px::field_all, "", "5 10 20 30 234"},
        {"Rating=\"16777216\"", px::field_all, "", "5 10 20 30 234"},
        {"Rating=\"0\"", px::field_all, "", "5 10 20 30 21"},
        {"Rating=\"3.5\"", px::field_all, "invalid", "5 10 20 30 63"},
        // Only the selected fields the entry holds are replaced.
        {"Count=\"8\" FirstPlayed=\"1\" Rating=\"5\"", px::field_count, "", "8 10 20 30 63"},
        {"Count=\"8\" LastPlayed=\"99\"", px::field_all, "", "8 10 99 30 63"},
    };
    for (const v4_case& c : cases) {
        // Each row starts from the same record, so the text in after shows exactly which of the
        // five values that row changed.
        env.put(song, rec(5, 10, 20, 30, 63));
        EXPECT_EQ(import(document(c.attributes), c.fields), c.failure) << c.attributes;
        EXPECT_EQ(describe(stored(song)), c.after) << c.attributes;
    }
}

TEST_F(StatsXml, Version4BeforeStartUpHasNoActiveIndex) {
    // Clears the mapping once SetUp is done. The document has no entries, so the error must come
    // from the root element itself.
    playcount::set_active_mapping({});
    EXPECT_EQ(import("<PlaybackStatistics Version=\"4.0\"/>"), "No active index");
}

TEST_F(StatsXml, ForeignMappingReachesEveryTrackOfTheKey) {
    metadb_handle_ptr song = env.track("Song");
    // The entry holds nothing but a key made by another mapping, so the track has to be found
    // among those the library lists; this makes the song one of them.
    library->items.add_item(song);
    const playcount::mapping_row* alt = playcount::find_mapping(playcount::playcount_index_id_alt1);
    ASSERT_NE(alt, nullptr);
    // The key the song would have under the alternative mapping, which is what a backup made with
    // that mapping would contain.
    const uint64_t foreign = *playcount::key_for_handle(*song, *alt->create());
    char id[17];
    std::snprintf(id, sizeof id, "%016llx", static_cast<unsigned long long>(foreign));
    env.put(song, rec(5, 10, 20, 30, 63));
    // The mapping is written without braces here and with them in header; both forms must be
    // accepted.
    EXPECT_EQ(
        import(std::string(
                   "<PlaybackStatistics Version=\"3.0\" Mapping=\"163FC58C-E2D5-4D3D-BFA4-45AF2C28AC1C\">") +
               "<Entry ID=\"" + id + "\" Count=\"40\"/></PlaybackStatistics>"),
        "");
    // The count arrives under the song's own key in the active index, and the values that the
    // entry lacks are kept.
    EXPECT_EQ(describe(stored(song)), "40 10 20 30 63");
}

TEST_F(StatsXml, TracksWithoutInfoAreReadInTheBackgroundThenStored) {
    service_ptr_t<title_input> input = new service_impl_t<title_input>();
    env.core->add(input_manager::class_guid, input.get_ptr());
    service_ptr_t<hinting_io> io = new service_impl_t<hinting_io>();
    env.core->add(metadb_io::class_guid, io.get_ptr());
    const std::string folder = env.store.folder + "/music";
    std::filesystem::create_directories(folder);
    { std::ofstream(folder + "/a.pcx") << "Unread\n"; }
    const std::string a = "file://" + folder + "/a.pcx";
    const std::string missing = "file://" + folder + "/missing.pcx";
    // Four entries for three locations: a file that doesn't exist, a remote address, and a.pcx
    // twice, once without a Subsong and once with 0, which is the same track.
    const std::string document = "<PlaybackStatistics Version=\"4.0\">"
                                 "<Track Path=\"" +
                                 missing +
                                 "\" Count=\"3\"/>"
                                 "<Track Path=\"http://radio.example/x.pcx\" Count=\"5\"/>"
                                 "<Track Path=\"" +
                                 a +
                                 "\" Count=\"7\" Rating=\"4\"/>"
                                 "<Track Path=\"" +
                                 a +
                                 "\" Subsong=\"0\" Count=\"8\"/>"
                                 "</PlaybackStatistics>";
    px::ParseGlobals globals(px::field_all);
    px::parseRoot(globals, document);
    // None of the tracks has info yet, so no key can be worked out while parsing, and all four
    // entries have to wait.
    ASSERT_EQ(globals.pending.size(), 4u);
    px::finishImport(globals);
    metadb_handle_ptr track = std_api_get<metadb>()->handle_create(a.c_str(), 0);
    // The two entries for a.pcx apply in document order, so the count goes to 7 and ends at 8. The
    // second has no Rating, so the four stars of the first, 191, remain. Pumping is needed because
    // the commit is made on this thread.
    ASSERT_TRUE(env.pump_until([&] { return stored(track).count == 8; }));
    EXPECT_EQ(stored(track).rating, 191u);
    {
        // Other threads may also reach the manager's lists, so they are read under its lock. The
        // check for an empty list must stop the test, since back() on an empty vector is
        // undefined.
        std::lock_guard<std::mutex> guard(env.manager->lock);
        ASSERT_FALSE(env.manager->refresh_threads.empty());
        EXPECT_EQ(env.manager->refresh_threads.back(), env.main_thread) << "committed on the main thread";
    }
    // One open serves both entries for a.pcx, and the missing file counts as the second because
    // the attempt is counted before it fails.
    EXPECT_EQ(input->opened.load(), 2)
        << "each local path read once, the missing one tried, the remote one not";
    // Confirms that the address counts as remote for the file system, the condition under which no
    // open is expected.
    ASSERT_TRUE(tamberlyne_io::filesystem::g_is_remote("http://radio.example/x.pcx"));
    metadb_handle_ptr gone = std_api_get<metadb>()->handle_create(missing.c_str(), 0);
    // The read failed, so the track still has no info and hence no key; its count of 3 has nowhere
    // to go.
    EXPECT_FALSE(playcount::key_for_handle(*gone).has_value());
}

} // namespace
