// The KBL playlist file: exact bytes of small files, round trips of records
// through real files, and damaged images put together by hand.
#include "player/playlists/formats/kbl.h"

#include "player/filesystems/relative_path_filesystem.h"

#include "player/playlists/formats/tests/format_test_support.h"
#include "sdk/filesystem/archive/unpacker.h"
#include "sdk/filesystem/file_handle.h"
#include "sdk/metadb/file_info_readonly_base.h"
#include "sdk/playlist/kbl_utils.h"

using namespace format_test;

namespace {

// Counts the files handed to it and knows none of them.
class counting_unpacker : public unpacker {
public:
    // Kept by the one static instance for the whole run, so a test that looks at the count sets it
    // back to 0 first.
    int calls = 0;
    // Counts before throwing, so a refused file is still counted. The output pointer is left as it
    // was, and the data exception is what a caller sees when no archive format fits.
    void open(file_ptr&, const file_ptr&, abort_callback&) override {
        ++calls;
        throw exception_io_data();
    }
};
// Registers one unpacker for the whole test program. Code that looks unpackers up through the
// service system and a test calling get_static_instance() reach the same object, which is how the
// count gets back to the test.
service_factory_single_t<counting_unpacker, unpacker> g_unpacker;

// A record whose field "mood" has no values at all.
class valueless_record : public metadb_info_container {
    // Field 0 is "mood" with a value count of 0 and field 1 is "artist" with one value. record()
    // in the support header stores a value with every field it adds, so this shape needs a class
    // of its own.
    class info_t final : public file_info_readonly_base {
    public:
        info_t() : file_info_readonly_base("test record") {}
        double get_duration() const override { return 2.5; }
        replaygain_record load_replaygain() const override { return {}; }
        std::size_t count_meta_fields() const override { return 2; }
        const char* meta_field_name_at(std::size_t i) const override { return i ? "artist" : "mood"; }
        std::size_t count_meta_values(std::size_t i) const override { return i ? 1 : 0; }
        // Answers "A" for every index, also for "mood", whose count is 0. A writer that asked for
        // a value of "mood" without looking at the count would store "A" there, and the expected
        // "mood=" would no longer match.
        const char* meta_value_at(std::size_t, std::size_t) const override { return "A"; }
        std::size_t count_info_fields() const override { return 0; }
        const char* info_field_name_at(std::size_t) const override { return ""; }
        const char* info_value_at(std::size_t) const override { return ""; }
    } m_info;
    // Size 10 and time 20. The size differs from the 1234 that record() uses by default, so
    // "size=10" in the expected line can only come from here.
    t_filestats m_stats{10, 20};

public:
    const file_info& info() override { return m_info; }
    const t_filestats& stats() override { return m_stats; }
    bool isInfoPartial() override { return false; }
};

// Reads and writes lists in two ways: image_of() and read_memory() work on bytes without any
// playlist path, while open() goes through a real path and the registered loader. Tests of
// relative items need the second way, because only a path gives such items a folder to start from.
class Kbl : public folder_fixture {
protected:
    // The image of the handles written without a base.
    std::string image_of(const metadb_handle_list_t& handles) {
        // The list is written to a file in memory with a null path as its base, so each location
        // is stored in its full form and the bytes don't depend on the temporary folder.
        file_ptr f;
        filesystem::g_open(f, "tempmem://", open_mode_write_new, g_abort_dummy);
        kbl::write(nullptr, f, false, handles, g_abort_dummy);
        // Writing leaves the position at the end of the file, so it goes back to the start before
        // the whole content is read into a string of exactly the file's size.
        f->seek(0, g_abort_dummy);
        std::string out(f->get_size(g_abort_dummy), '\0');
        f->read_object(out.data(), out.size(), g_abort_dummy);
        return out;
    }
    // No path goes along with the bytes, so an item marked as relative has nothing to be resolved
    // against and makes the read fail.
    void read_memory(const std::string& bytes, playlist_loader_callback& callback) {
        kbl_utils::get()->read_memory(bytes.data(), bytes.size(), callback, g_abort_dummy);
    }
    // Opens the file as the user's playlist loader does.
    void open(const std::string& path, playlist_loader_callback& callback) {
        // The loader is given the open file and also its path. The file supplies the bytes, the
        // path the folder that relative items and the base levels chunk count from.
        file_ptr f;
        filesystem::g_open(f, path.c_str(), open_mode_read, g_abort_dummy);
        loader_for("kbl")->open(path.c_str(), f, callback, g_abort_dummy);
    }
};

// An empty list takes 24 bytes: the 16 byte header, a pool size of 0 and an item count of 0, each
// of 4 bytes. Reading it back gives no calls at all.
TEST_F(Kbl, SmallFilesHaveExactSizes) {
    const std::string empty = image_of({});
    ASSERT_EQ(empty.size(), 24u);
    EXPECT_EQ(empty, image().plain().u32(0).u32(0).bytes);
    recorder callback;
    read_memory(empty, callback);
    EXPECT_TRUE(callback.calls.empty());

    metadb_handle_list_t one;
    const std::string path = "file:///music/a song.flac";
    one.add_item(handle(path, 3));
    const std::string bytes = image_of(one);
    // In order: header, pool size, the path with its closing zero, item count, then 12 bytes for
    // the item's flags, pool offset and subsong. The path has 25 characters, so the file has 16 +
    // 4 + 26 + 4 + 12 = 62 bytes.
    EXPECT_EQ(bytes.size(), 16 + 4 + (path.size() + 1) + 4 + 12);
    EXPECT_EQ(bytes, image().plain().pool({path}).u32(1).item(0, 0, 3).bytes);
}

TEST_F(Kbl, StringHashPicksTheSlot) {
    EXPECT_EQ(kbl::string_hash("", 0), 0u);
    EXPECT_EQ(kbl::string_hash("abc", 3), 198887u);
    // The low byte is the slot, one of 256. 198887 is 776 * 256 + 231, and 231 is 0xE7. The empty
    // string falls into slot 0.
    EXPECT_EQ(kbl::string_hash("abc", 3) & 0xFF, 0xE7u);
}

TEST_F(Kbl, RecordsSurviveAWriteAndRead) {
    metadb_handle_list_t handles;
    std::vector<std::string> expected;
    for (int i = 0; i < 1000; ++i) {
        metadb_v2_rec_t records;
        const std::string n = std::to_string(i);
        // Items 2, 5, 8 and so on have no info, and each fourth item has browse info, so twelve
        // items in a row show every combination: 0 has both, 1 only info, 2 neither and 8 only
        // browse info. Band names and bitrates repeat after 7 and 5 items while titles differ, so
        // the pool holds both shared and single strings. The second "artist" becomes a further
        // value of the same field.
        if (i % 3 != 2)
            records.info = record({"artist=Band " + std::to_string(i % 7), "artist=Guest", "title=Song " + n,
                                   "#codec=FLAC", "#bitrate=" + std::to_string(900 + i % 5)},
                                  i + 0.5, 1000 + i, 7000 + i);
        // The browse record gets an invalid size because the receiver is told only a time for
        // browse info. Its times start at 9000 and those of the info records at 7000, so a mix-up
        // of the two would show.
        if (i % 4 == 0) records.infoBrowse = record({"title=Stream " + n}, 0, filesize_invalid, 9000 + i);
        const std::string path = "file:///music/" + n + ".flac";
        handles.add_item(handle(path, i % 2, records));
        const std::string name = path + "#" + std::to_string(i % 2);
        // The expected lines follow the order of the calls: first the entry, with or without info,
        // then its browse info. An entry without info has the invalid size, which the recorder
        // prints as a signed number, hence -1.
        if (records.info.is_valid())
            expected.push_back("info " + name + " size=" + std::to_string(1000 + i) + " " +
                               describe(records.info->info()));
        else
            expected.push_back("entry " + name + " size=-1");
        if (records.infoBrowse.is_valid())
            expected.push_back("browse " + name + " time=" + std::to_string(9000 + i) + " " +
                               describe(records.infoBrowse->info()));
    }
    // The songs lie outside the temporary folder, so their paths come back in full although this
    // list is saved with a base.
    const std::string path = "file://" + folder + "/list.kbl";
    playlist_loader::g_save_playlist(path.c_str(), handles, g_abort_dummy);

    recorder callback;
    open(path, callback);
    EXPECT_EQ(callback.calls, expected);

    // Declined info still brings the stats stored with the item.
    recorder declining;
    // In this recorder the one switch turns down both info and browse info. That leaves exactly
    // one plain entry for each of the 1000 items and no browse lines.
    declining.info_wanted = false;
    open(path, declining);
    ASSERT_EQ(declining.calls.size(), 1000u);
    // Item 0 was written with info of size 1000, which arrives even though the info itself was
    // declined. Item 2 was written without info and has no size to give.
    EXPECT_EQ(declining.calls[0], "entry file:///music/0.flac#0 size=1000");
    EXPECT_EQ(declining.calls[2], "entry file:///music/2.flac#0 size=-1");
}

TEST_F(Kbl, AFieldWithoutValuesReadsAsOneEmptyValue) {
    metadb_v2_rec_t records;
    records.info = new service_impl_t<valueless_record>();
    metadb_handle_list_t handles;
    handles.add_item(handle("file:///music/x.flac", 0, records));
    recorder callback;
    // The size 10, the length 2.5 and the single artist "A" in the expected line all come from
    // valueless_record, so the record has passed through the writer and the reader as a whole.
    read_memory(image_of(handles), callback);
    EXPECT_EQ(callback.calls,
              (std::vector<std::string>{"info file:///music/x.flac#0 size=10 2.5|mood=|artist=A"}));
}

TEST_F(Kbl, RelativeItemsResolveAgainstThePlaylist) {
    metadb_handle_list_t handles;
    // The first song lies below the folder of the playlist and is stored relative to it. The
    // second lies elsewhere and keeps its full path.
    handles.add_item(handle("file://" + folder + "/sub/a.flac"));
    handles.add_item(handle("file:///elsewhere/b.flac"));
    const std::string path = "file://" + folder + "/list.kbl";
    playlist_loader::g_save_playlist(path.c_str(), handles, g_abort_dummy);
    // The length 18 covers the 17 characters and the closing zero. Without it the string would end
    // before the zero, and the search would not show that the stored path stops there.
    EXPECT_NE(get("list.kbl").find(std::string("file://sub/a.flac\0", 18)), std::string::npos);

    // The same bytes are read from another folder. The relative item must follow the playlist into
    // "moved" while the full path stays as it is. Neither song exists on disk, so only the text of
    // the paths counts.
    std::filesystem::create_directories(folder + "/moved");
    std::filesystem::copy(folder + "/list.kbl", folder + "/moved/list.kbl");
    recorder callback;
    open("file://" + folder + "/moved/list.kbl", callback);
    EXPECT_EQ(callback.entries, (std::vector<std::string>{"file://" + folder + "/moved/sub/a.flac#0",
                                                          "file:///elsewhere/b.flac#0"}));
}

TEST_F(Kbl, BaseLevelsClimbFromThePlaylistsFolder) {
    // The body of the chunk is one 32 bit number with its low byte first: 2 becomes the bytes 2,
    // 0, 0, 0.
    auto levels = [](uint32_t n) {
        std::string body(4, '\0');
        for (int i = 0; i < 4; ++i)
            body[i] = char(n >> (8 * i));
        return body;
    };
    struct row {
        uint32_t levels;
        std::string expected;
    };
    // The levels count upwards from the folder a/b/c of the playlist: 0 stays there and 2 ends in
    // a. 9 is more than the depth of the whole path, temporary folder included, and ends at the
    // root of the file system instead of failing.
    for (const row& r : {row{0, "/a/b/c/x.flac"}, row{2, "/a/x.flac"}, row{9, "/x.flac"}}) {
        // Chunks stand between the header and the pool and are closed by the end GUID. The marker
        // chunk has an empty body. Both items have flag 2, which marks a relative path, and the
        // second one is stored with a backslash that must come back as a slash.
        const std::string path = put("a/b/c/list.kbl", image()
                                                           .chunked()
                                                           .chunk(kbl::chunk_base_levels, 0, levels(r.levels))
                                                           .chunk(kbl::chunk_marker, 0, "")
                                                           .end_chunks()
                                                           .pool({"file://x.flac", "file://d\\y.flac"})
                                                           .u32(2)
                                                           .item(2, 0)
                                                           .item(2, 1)
                                                           .bytes);
        recorder callback;
        open(path, callback);
        // With 9 levels the climb leaves the temporary folder too, so the expected path starts
        // directly after the protocol.
        const std::string top = r.levels == 9 ? "file://" : "file://" + folder;
        // Cuts the 6 characters of "x.flac" and keeps the slash before them: "/a/x.flac" leaves
        // "/a/", to which "d/y.flac" is added.
        const std::string folder_of_x = top + r.expected.substr(0, r.expected.size() - 6);
        EXPECT_EQ(callback.entries,
                  (std::vector<std::string>{top + r.expected + "#0", folder_of_x + "d/y.flac#0"}))
            << r.levels;
    }
}

TEST_F(Kbl, UnknownChunksAreSkippedUnlessCritical) {
    const GUID unknown = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    auto file = [&](uint32_t flags) {
        return image()
            .chunked()
            .chunk(unknown, flags, "whatever")
            .end_chunks()
            .pool({"file:///x.flac"})
            .u32(1)
            .item(0, 0)
            .bytes;
    };
    // 0xFFFFFFFE sets every flag except the lowest and the chunk is still skipped, so only bit 0
    // makes a chunk critical. With flags of 1 the same file is refused.
    recorder callback;
    read_memory(file(0xFFFFFFFE), callback);
    EXPECT_EQ(callback.entries, (std::vector<std::string>{"file:///x.flac#0"}));
    EXPECT_THROW(read_memory(file(1), callback), exception_io_data);
    // Without a base the levels chunk means nothing, and a critical one fails.
    EXPECT_THROW(
        read_memory(image().chunked().chunk(kbl::chunk_base_levels, 1, std::string(4, '\0')).bytes, callback),
        exception_io_data);
}

// Entries go to the receiver while the image is being read, so those before the damage have been
// delivered by the time the exception comes. A receiver has to expect a partial list.
TEST_F(Kbl, DamagedImagesFailAfterTheEntriesBefore) {
    struct row {
        const char* what;
        std::string bytes;
        // False for images whose damage lies in the pool. The pool is read before the items, so no
        // entry can have been delivered.
        bool first_delivered = true;
    };
    const std::vector<row> rows = {
        {"flags above 255",
         image().plain().pool({"file:///a", "file:///b"}).u32(2).item(0, 0).item(256, 1).bytes},
        {"path outside the pool",
         image().plain().pool({"file:///a"}).u32(2).item(0, 0).u32(0).u32(10).u32(0).bytes},
        {"relative without base",
         image().plain().pool({"file:///a", "file://b"}).u32(2).item(0, 0).item(2, 1).bytes},
        {"pool larger than the file", image().plain().u32(1000).bytes, false},
        {"pool not ending in zero", image().plain().u32(3).raw("abc", 3).u32(0).bytes, false},
        {"word count too small", image()
                                     .plain()
                                     .pool({"file:///a"})
                                     .u32(2)
                                     .item(0, 0)
                                     .item(1, 0)
                                     .raw(std::string(8 + 8 + 8 + 16, '\0').data(), 40)
                                     .u32(2)
                                     .bytes},
        {"index words inconsistent", image()
                                         .plain()
                                         .pool({"file:///a"})
                                         .u32(2)
                                         .item(0, 0)
                                         .item(1, 0)
                                         .raw(std::string(40, '\0').data(), 40)
                                         .u32(4)
                                         .u32(1) // M = 1 but no room for its pair
                                         .u32(0)
                                         .u32(2)
                                         .u32(0)
                                         .bytes},
    };
    for (const row& r : rows) {
        // A new recorder for each row, so that the entries compared below come from this image
        // alone.
        recorder callback;
        EXPECT_THROW(read_memory(r.bytes, callback), exception_io_data) << r.what;
        if (r.first_delivered)
            EXPECT_EQ(callback.entries, (std::vector<std::string>{"file:///a#0"})) << r.what;
    }
    recorder callback;
    // The count says two items but the bytes end after the first. Running out of data has its own
    // exception type, and the complete item before it has still been delivered.
    EXPECT_THROW(read_memory(image().plain().pool({"file:///a"}).u32(2).item(0, 0).bytes, callback),
                 exception_io_data_truncation);
    EXPECT_EQ(callback.entries, (std::vector<std::string>{"file:///a#0"}));
}

TEST_F(Kbl, ShortFilesGoOnceToTheUnpackerWhenOpenedAsPlaylists) {
    // Four bytes are less than the 16 of a header, so the file can't be a KBL list whatever it
    // contains.
    const std::string path = put("short.kbl", "KBL?");
    counting_unpacker& unpack = g_unpacker.get_static_instance();
    unpack.calls = 0;
    recorder callback;
    // Opened as a playlist, the file is offered to the unpacker, whose data exception reaches the
    // caller.
    EXPECT_THROW(open(path, callback), exception_io_data);
    EXPECT_EQ(unpack.calls, 1);
    // Through kbl_utils the same file fails with the same exception, but the count stays at 1:
    // this way doesn't ask the unpacker. An empty file pointer is accepted together with a path,
    // while a null path is refused as an invalid parameter.
    EXPECT_THROW(kbl_utils::get()->read_file(path.c_str(), file_ptr(), callback, g_abort_dummy),
                 exception_io_data);
    EXPECT_EQ(unpack.calls, 1);
    EXPECT_THROW(kbl_utils::get()->read_file(nullptr, file_ptr(), callback, g_abort_dummy),
                 zcl::exception_invalid_params);
}

TEST_F(Kbl, KblUtilsWritesIntoStreams) {
    metadb_handle_list_t handles;
    // Only the first of the three records, the info, is filled. Its size is the 1234 that record()
    // uses by default, which is why the last line expects that number.
    handles.add_item(handle("file:///music/a.flac", 1, {record({"title=T"}, 3), {}, {}}));
    // Joins everything it is given, so the comparison doesn't depend on how many pieces the writer
    // splits its output into.
    struct sink : stream_writer {
        std::string bytes;
        void write(const void* data, std::size_t n, abort_callback&) override {
            bytes.append(static_cast<const char*>(data), n);
        }
    } out;
    kbl_utils::get()->write_to_stream(handles, out, g_abort_dummy);
    // Writing to a stream gives byte for byte the file that kbl::write makes without a base.
    EXPECT_EQ(out.bytes, image_of(handles));
    recorder callback;
    read_memory(out.bytes, callback);
    EXPECT_EQ(callback.calls, (std::vector<std::string>{"info file:///music/a.flac#1 size=1234 3|title=T"}));
}

// Takes every entry with its records in one call.
class combined_recorder_base : public playlist_loader_callback_v3 {
public:
    // Two switches, unlike recorder_base, so a test can decline the info and still take the browse
    // info of the same item.
    bool info_wanted = true, browse_wanted = true;
    std::vector<std::string> calls;

    void on_progress(const char*) override {}
    // The single calls are written down as well. The tests expect only "records" lines, so a
    // reader that used these calls for a receiver of this kind would make the comparison fail.
    void on_entry(const metadb_handle_ptr& h, t_entry_type, const t_filestats&, bool) override {
        calls.push_back("entry " + recorder_base::name(h));
    }
    bool want_info(const metadb_handle_ptr&, t_entry_type, const t_filestats&, bool) override {
        return info_wanted;
    }
    void on_entry_info(const metadb_handle_ptr& h, t_entry_type, const t_filestats&, const file_info&,
                       bool) override {
        calls.push_back("info " + recorder_base::name(h));
    }
    void handle_create(metadb_handle_ptr& out, const playable_location& location) override {
        out = handle(location.get_path(), location.get_subsong());
    }
    bool is_path_wanted(const char*, t_entry_type) override { return true; }
    bool want_browse_info() override { return browse_wanted; }
    void on_browse_info(const metadb_handle_ptr& h, const file_info&, t_filetimestamp) override {
        calls.push_back("browse " + recorder_base::name(h));
    }
    void on_entry_records(const metadb_handle_ptr& h, t_entry_type type,
                          const metadb_info_container::ptr& info, const metadb_info_container::ptr& browse,
                          bool fresh, uint64_t extra) override {
        // Both checks run for every item: entries read from a KBL list are marked as coming from a
        // playlist and not as fresh.
        EXPECT_EQ(type, playlist_loader_callback::entry_from_playlist);
        EXPECT_FALSE(fresh);
        std::string text = "records " + recorder_base::name(h);
        // A null container stands for a record the item doesn't have or the receiver declined, so
        // it is tested before it is used. The extra value has no such sign: a missing one arrives
        // as 0.
        text += info.is_valid()
                    ? " info size=" + std::to_string(info->stats().m_size) + " " + describe(info->info())
                    : " no info";
        text += browse.is_valid() ? " browse time=" + std::to_string(browse->stats().m_timestamp) + " " +
                                        describe(browse->info())
                                  : " no browse";
        text += " extra=" + std::to_string(extra);
        calls.push_back(text);
    }
};
using combined_recorder = service_impl_single_t<combined_recorder_base>;

// An info record of no fields: length, the four gains and the index words
// M = 0, T = 0, 2M + V + 1 = 1, V = 0.
image& empty_record(image& i, double length) {
    // The length is stored as the bits of a double, low half first. For 2.5 these are
    // 0x4004000000000000, so the words are 0 and 0x40040000.
    uint64_t bits;
    std::memcpy(&bits, &length, 8);
    i.u32(uint32_t(bits)).u32(uint32_t(bits >> 32));
    // The values for gains and peaks that are not set. describe() doesn't print gains, so they
    // don't appear in the expected lines.
    const float unset_gain = -1000.0f, unset_peak = -1.0f;
    for (float f : {unset_gain, unset_gain, unset_peak, unset_peak}) {
        uint32_t b;
        std::memcpy(&b, &f, 4);
        i.u32(b);
    }
    // The leading 4 is the number of index words that follow. Together with 8 bytes of length and
    // 16 of gains, an empty record takes 44 bytes.
    return i.u32(4).u32(0).u32(0).u32(1).u32(0);
}

TEST_F(Kbl, CombinedReceiversGetEachItemWithItsRecordsAndExtraValue) {
    image i;
    i.plain().pool({"file:///a.flac", "file:///b.flac", "file:///c.flac"}).u32(3);
    // Info, browse info and an extra value.
    i.item(1 | 4 | 128, 0, 2).u32(1234).u32(0).u32(5678).u32(0);
    // The info comes after its size and time, which the item line wrote as two 64 bit numbers. The
    // 999 behind it is the time of the browse info, which has no size of its own.
    empty_record(i, 2.5).u32(999).u32(0);
    // The extra value closes the item, low half first. The two words make 0x0123456789ABCDEF,
    // which is 81985529216486895 in the expected line.
    empty_record(i, 0).u32(0x89ABCDEF).u32(0x01234567);
    // Only an extra value.
    i.item(128, 1).u32(42).u32(0);
    // Nothing at all.
    i.item(0, 2);

    combined_recorder callback;
    read_memory(i.bytes, callback);
    EXPECT_EQ(callback.calls,
              (std::vector<std::string>{
                  "records file:///a.flac#2 info size=1234 2.5 browse time=999 0 extra=81985529216486895",
                  "records file:///b.flac#0 no info no browse extra=42",
                  "records file:///c.flac#0 no info no browse extra=0"}));

    // A declined record takes the extra value with it; the rest still comes.
    combined_recorder declining;
    // Browse info stays wanted. The first item loses its info and its extra value but keeps the
    // browse info stored behind them. The second has no info to decline and keeps its 42.
    declining.info_wanted = false;
    read_memory(i.bytes, declining);
    EXPECT_EQ(declining.calls,
              (std::vector<std::string>{"records file:///a.flac#2 no info browse time=999 0 extra=0",
                                        "records file:///b.flac#0 no info no browse extra=42",
                                        "records file:///c.flac#0 no info no browse extra=0"}));
}

TEST_F(Kbl, CombinedReceiversTakeWrittenListsWhole) {
    metadb_handle_list_t handles;
    // Here the image comes from the writer and not from hand-made bytes. Size 77 must come back
    // with the record, and the second item, which has no records, arrives with null containers and
    // an extra value of 0.
    handles.add_item(handle("file:///music/a.flac", 1, {record({"title=T"}, 3, 77, 88), {}, {}}));
    handles.add_item(handle("file:///music/b.flac"));
    combined_recorder callback;
    read_memory(image_of(handles), callback);
    EXPECT_EQ(callback.calls,
              (std::vector<std::string>{"records file:///music/a.flac#1 info size=77 3|title=T "
                                        "no browse extra=0",
                                        "records file:///music/b.flac#0 no info no browse extra=0"}));
}

// The program folder is /portable/player; files in and beside it have
// relative forms.
bool make_portable(zcl::string_base& out, const char* path, const char* prefix) {
    // Drops the protocol in the two spellings the test uses. Any other path keeps its protocol, so
    // a web address that contains the program folder fails the comparison below.
    std::string text = path;
    if (text.rfind("file://", 0) == 0 || text.rfind("FILE://", 0) == 0) text.erase(0, 7);
    // The closing slash keeps a neighbour such as /portable/player2 from matching.
    const std::string program = "/portable/player/";
    // False leaves the output untouched and means that the path has no portable form. The caller
    // then keeps the path as stored.
    if (text.rfind(program, 0) != 0) return false;
    // The prefix comes from the caller, and the rest is the path below the program folder:
    // /portable/player/b.flac adds "./b.flac".
    out.add_string(prefix);
    out.add_string(("./" + text.substr(program.size())).c_str());
    return true;
}

TEST_F(Kbl, StoredFilePathsTakeTheirPortableFormInAPortableInstallation) {
    const std::string bytes =
        image()
            .plain()
            .pool({"file:///portable/player/Music/a.flac", "FILE:///portable/player/b.flac",
                   "file:///home/c.flac", "http://host/portable/player/d.mp3"})
            .u32(4)
            .item(0, 0)
            .item(0, 1)
            .item(0, 2)
            .item(0, 3)
            .bytes;
    // First read with portable mode off: all four paths come back exactly as stored, including the
    // capital letters of the second protocol.
    recorder plain;
    read_memory(bytes, plain);
    EXPECT_EQ(plain.entries, (std::vector<std::string>{
                                 "file:///portable/player/Music/a.flac#0", "FILE:///portable/player/b.flac#0",
                                 "file:///home/c.flac#0", "http://host/portable/player/d.mp3#0"}));

    // The conversion is registered and both switches are on before the second read, so the same
    // bytes now give other locations.
    set_profile_relative_path_conversions({nullptr, make_portable});
    playlists_test::portable_mode_switch() = true;
    set_relative_paths_enabled(true);
    recorder portable;
    read_memory(bytes, portable);
    // These settings belong to the whole process. They are put back before the comparison so that
    // tests running later read their paths as stored.
    set_relative_paths_enabled(false);
    playlists_test::portable_mode_switch() = false;
    set_profile_relative_path_conversions({});
    EXPECT_EQ(portable.entries,
              (std::vector<std::string>{"file-relative://./Music/a.flac#0", "file-relative://./b.flac#0",
                                        "file:///home/c.flac#0", "http://host/portable/player/d.mp3#0"}));
}

} // namespace
