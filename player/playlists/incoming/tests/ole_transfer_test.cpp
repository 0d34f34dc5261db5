// Tracks and playlists as data objects and back: the player's objects read
// byte by byte, foreign objects put together from blocks the way another
// program offers them, and damaged blocks. The track database runs over a
// store in a temporary folder; files are real files there.
#include "player/playlists/incoming/ole_transfer.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "player/core/services/main_thread_callback.h"
#include "player/playlists/incoming/tests/support/track_database_fixture.h"
#include "sdk/ui/data_object.h"
#include "sdk/playlist/kbl_utils.h"
#include "sdk/ui/ole_transfer.h"
#include "sdk/playlist/playlist_incoming.h"
#include "sdk/tests/support/loader_test_services.h"
#include "sdk/titleformat/titleformat_config.h"

using namespace tamberlyne_playlists;

namespace {

// A network share that says every path on it is remote.
service_factory_single_t<sdk_test::memory_filesystem, tamberlyne_io::filesystem> g_share("netshare", true,
                                                                                         false);

using bytes = std::vector<uint8_t>;

// Writes the low byte first on any machine, as the blocks store their numbers: u32(2) is 02 00 00
// 00.
bytes u32(uint32_t v) {
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}
// Takes the left side by value and appends to it, so a whole block can be written as one chain of
// sums without changing the named pieces in it.
bytes operator+(bytes a, const bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// Adds neither a length nor a terminator. Where a format needs one, the test puts it in by hand.
// Bytes above 0x7F pass through unchanged.
bytes text_bytes(const std::string& s) {
    return bytes(s.begin(), s.end());
}

// Compares by path only. The subsong is lost here, so a test that cares about it reads the
// location itself.
std::vector<std::string> paths_of(const metadb_handle_list_t& tracks) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < tracks.get_count(); ++i)
        out.emplace_back(tracks[i]->get_location().get_path());
    return out;
}

// Keeps what parse_dropped_items delivered.
class receiver final : public dropped_items_receiver {
public:
    // A second delivery would overwrite the list, so it would show only in calls, which counts
    // both kinds together.
    void on_locations(const std::vector<std::string>& items) override {
        locations = items;
        ++calls;
    }
    void on_tracks(const metadb_handle_list_t& items) override {
        tracks = paths_of(items);
        ++calls;
    }
    std::vector<std::string> locations, tracks;
    int calls = 0;
};

class Transfer : public transfer_test::track_database_fixture {
protected:
    Transfer() : track_database_fixture("ole-transfer") {}

    // Goes through the service lookup, so the tests run the registered implementation and not one
    // built for them.
    static ole_transfer_v2::ptr transfer() { return ole_transfer_v2::get(); }

    // A real file in the temporary folder, as its file:// location.
    std::string file(const std::string& name, const std::string& content = "x") {
        // The unnamed stream is destroyed at the end of this statement, so the content is flushed
        // and the file closed before its location is returned. The location keeps the name as it
        // is, without percent-encoding.
        std::ofstream(folder + "/" + name, std::ios::binary) << content;
        return "file://" + folder + "/" + name;
    }
    // Index -1 asks for the format as a whole. A wrong result is recorded without stopping the
    // test, and whatever get_data left in the buffer is returned.
    static bytes get(data_object& object, const char* format, int32_t index = -1,
                     data_result expect = data_result::ok) {
        bytes out;
        EXPECT_EQ(object.get_data(data_format(format, index), out), expect) << format;
        return out;
    }
    static std::vector<std::string> file_list(data_object& object) {
        const bytes block = get(object, data_format_file_list);
        std::vector<std::string> paths;
        shellop_decode_items(block.data(), block.size(), paths);
        return paths;
    }
    static std::vector<std::string> formats(data_object& object) {
        std::vector<data_format> listed;
        EXPECT_EQ(object.enum_formats(listed), data_result::ok);
        std::vector<std::string> names;
        // Each format is expected as two neighbouring entries, one per medium, so the loop steps
        // by two and returns each name once.
        for (std::size_t i = 0; i < listed.size(); i += 2) {
            EXPECT_EQ(listed[i].name, listed[i + 1].name) << "each format once per medium";
            names.push_back(listed[i].name);
        }
        return names;
    }
    // An object of another program holding the blocks given.
    static data_object::ptr foreign(const std::vector<std::pair<const char*, bytes>>& blocks) {
        // The store knows nothing but its blocks, so a reader has to parse the bytes. Round trips
        // go through here because the player's own object can answer for itself without its
        // payload being read.
        data_object::ptr object = data_object_create_store();
        for (const auto& [format, block] : blocks)
            object->set_data(data_format(format), block);
        return object;
    }
};

// ---- The objects ----------------------------------------------------------

TEST_F(Transfer, AnEmptyListGivesEmptyFormatsAndStillStoresItsText) {
    data_object::ptr object = transfer()->create_tracks_dataobject({});
    EXPECT_EQ(get(*object, data_format_playable_locations), u32(0));
    const bytes image = get(*object, data_format_kbl_tracks);
    metadb_handle_list_t none;
    ASSERT_EQ(transfer()->parse_tracks(*foreign({{data_format_kbl_tracks, image}}), none), data_result::ok);
    EXPECT_EQ(none.get_count(), 0u);
    EXPECT_EQ(object->query_get_data(data_format(data_format_file_list)), data_result::bad_format);
    // Two zero bytes are a single 16-bit terminator: the text is empty but present.
    EXPECT_EQ(get(*object, data_format_unicode_text), bytes({0, 0}));
    EXPECT_EQ(formats(*object), (std::vector<std::string>{data_format_playable_locations,
                                                          data_format_kbl_tracks, data_format_unicode_text}));
}

TEST_F(Transfer, OneFileTwiceIsListedOnceInTheFileListAndTwiceElsewhere) {
    const std::string a = file("a.tone");
    data_object::ptr object = transfer()->create_tracks_dataobject(tracks({a, a}));
    EXPECT_EQ(file_list(*object), (std::vector<std::string>{folder + "/a.tone"}));
    const bytes path = text_bytes(a);
    // A record is the path's length, the path without a terminator and the subsong, here 0. A path
    // of 20 bytes makes a record of 28.
    const bytes record = u32(uint32_t(path.size())) + path + u32(0);
    EXPECT_EQ(get(*object, data_format_playable_locations), u32(2) + record + record);
    metadb_handle_list_t back;
    ASSERT_EQ(transfer()->parse_tracks(
                  *foreign({{data_format_kbl_tracks, get(*object, data_format_kbl_tracks)}}), back),
              data_result::ok);
    EXPECT_EQ(paths_of(back), (std::vector<std::string>{a, a}));
}

TEST_F(Transfer, StreamsOnlyOfferNoFileList) {
    data_object::ptr object =
        transfer()->create_tracks_dataobject(tracks({"http://radio.example/a", "https://radio.example/b"}));
    EXPECT_EQ(object->query_get_data(data_format(data_format_file_list)), data_result::bad_format);
    get(*object, data_format_file_list, -1, data_result::bad_format);
    // Without a file list the text moves up to third place, right behind the two track formats
    // that the object offers in any case.
    EXPECT_EQ(formats(*object)[2], data_format_unicode_text);
}

TEST_F(Transfer, TextUpToOneThousandTracks) {
    std::vector<std::string> locations;
    // Makes 1001 locations. The full list is one over the limit, and dropping the last one leaves
    // 1000, the largest count that still gets text.
    for (int i = 0; i < 1001; ++i)
        locations.push_back("http://radio.example/" + std::to_string(i));
    metadb_handle_list_t all = tracks(locations);
    locations.pop_back();
    metadb_handle_list_t thousand = tracks(locations);
    data_object::ptr with = transfer()->create_tracks_dataobject(thousand);
    EXPECT_EQ(with->query_get_data(data_format(data_format_unicode_text)), data_result::ok);
    const std::string text = text_of_unicode_block(get(*with, data_format_unicode_text));
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 999) << "CR LF between lines, none after the last";
    data_object::ptr without = transfer()->create_tracks_dataobject(all);
    EXPECT_EQ(without->query_get_data(data_format(data_format_unicode_text)), data_result::bad_format);
}

// The text follows the user's copy pattern, not the one the program ships.
TEST_F(Transfer, TheTextFollowsTheStoredCopyPattern) {
    titleformat_config::ptr pattern;
    ASSERT_TRUE(titleformat_config_find(titleformat_patterns::copy_command, pattern));
    // In a title format, quotes make the parentheses literal. Without them they would group an
    // optional part and not appear in the text.
    pattern->set("copied '('%filename%')'");
    data_object::ptr object =
        transfer()->create_tracks_dataobject(tracks({"http://radio.example/one", "http://radio.example/two"}));
    const std::string text = text_of_unicode_block(get(*object, data_format_unicode_text));
    zcl::stringLite shipped;
    pattern->get_default_pattern(shipped);
    // The pattern is a setting shared by the whole process, so the shipped one is put back before
    // the check and later tests don't see this one.
    pattern->set(shipped.c_str());
    EXPECT_EQ(text, "copied (one)\r\ncopied (two)");
}

// Formats that describe the whole object accept index -1 only, while file contents are asked for
// one playlist at a time. With two playlists the indexes 0 and 1 fit, and both 2 and -1 are
// refused.
TEST_F(Transfer, IndexesThatDoNotFitTheFormat) {
    data_object::ptr object = transfer()->create_tracks_dataobject(tracks({file("a.tone")}));
    get(*object, data_format_playable_locations, 0, data_result::bad_index);
    EXPECT_EQ(object->query_get_data(data_format(data_format_kbl_tracks, 0)), data_result::bad_index);

    playlists_desc_impl desc;
    desc.set_count(2);
    data_object::ptr lists = transfer()->create_playlists_dataobject_v2(desc);
    get(*lists, data_format_file_contents, 1);
    get(*lists, data_format_file_contents, 2, data_result::bad_index);
    get(*lists, data_format_file_contents, -1, data_result::bad_index);
    get(*lists, data_format_playlists, 0, data_result::bad_index);
    bytes out;
    // The index fits here, and the empty set of media in the third argument is what gets refused.
    EXPECT_EQ(lists->get_data(data_format(data_format_playlists, -1, 0), out), data_result::bad_medium);
}

TEST_F(Transfer, VirtualFileNamesAreSafeAndCut) {
    playlists_desc_impl desc;
    desc.set_count(2);
    desc.set_name(0, "a:b?");
    // 300 characters are more than a descriptor's name field holds, even before the ending is
    // added.
    desc.set_name(1, std::string(300, 'n').c_str());
    data_object::ptr object = transfer()->create_playlists_dataobject_v2(desc);
    const bytes block = get(*object, data_format_file_group);
    // The block is a 4-byte count followed by one descriptor of 592 bytes per playlist, so two
    // playlists take 1188 bytes.
    ASSERT_EQ(block.size(), 4 + 2 * 592u);
    EXPECT_EQ(bytes(block.begin(), block.begin() + 4), u32(2));
    auto name_at = [&](std::size_t i) {
        std::u16string name;
        // The name starts 72 bytes into its descriptor, so the second one begins at 4 + 592 + 72 =
        // 668. Units are read low byte first up to the first zero unit.
        for (std::size_t at = 4 + i * 592 + 72; block[at] || block[at + 1]; at += 2)
            name.push_back(char16_t(block[at] | block[at + 1] << 8));
        return name;
    };
    // The colon becomes a dash and the question mark is dropped, since neither may stand in a
    // Windows file name.
    EXPECT_EQ(name_at(0), u"a-b.kbl");
    // From offset 72 to 592 there are 520 bytes, or 260 units. One is the terminator, which leaves
    // 259 for the name, so none of ".kbl" fits.
    EXPECT_EQ(name_at(1), std::u16string(259, u'n')) << "the ending is cut with the rest";
    // The descriptor's size is the image's.
    const bytes image = get(*object, data_format_file_contents, 0);
    // Offset 68 in the descriptor holds the size. It has to equal the length of the image handed
    // out as file contents under the same index.
    EXPECT_EQ(bytes(block.begin() + 4 + 68, block.begin() + 4 + 72), u32(uint32_t(image.size())));
    EXPECT_EQ(bytes(block.begin() + 4, block.begin() + 8), u32(0x40));
}

TEST_F(Transfer, StoredBlocksAreListedAfterTheObjectsOwnAndReplaced) {
    data_object::ptr object = transfer()->create_tracks_dataobject(tracks({file("a.tone")}));
    ASSERT_EQ(object->set_data(data_format("Custom Format"), text_bytes("one")), data_result::ok);
    // The text comes after the file list because create_tracks_dataobject adds it with set_data,
    // just as this test adds its own block.
    EXPECT_EQ(formats(*object),
              (std::vector<std::string>{data_format_playable_locations, data_format_kbl_tracks,
                                        data_format_file_list, data_format_unicode_text, "Custom Format"}));
    bytes out;
    // The block was stored without naming a medium and is still readable when a stream is asked
    // for.
    EXPECT_EQ(object->get_data(data_format("Custom Format", -1, data_medium::stream), out), data_result::ok);
    EXPECT_EQ(out, text_bytes("one"));
    object->set_data(data_format("Custom Format"), text_bytes("two"));
    EXPECT_EQ(get(*object, "Custom Format"), text_bytes("two"));
    // Storing under a name already present replaces the block in place, so the list stays at five
    // formats.
    EXPECT_EQ(formats(*object).size(), 5u);
}

// Names and tracks only: what create_playlists_dataobject is given.
class plain_desc final : public playlists_desc {
public:
    // Used both as a source and as the target of parse_playlists. A target has to get set_count
    // first, because at() throws for an index not yet made.
    std::vector<std::pair<std::string, metadb_handle_list_t>> lists;
    std::size_t count() override { return lists.size(); }
    void get_name(std::size_t i, zcl::string_base& out) override {
        out.set_bounded(lists.at(i).first.c_str());
    }
    void get_items(std::size_t i, metadb_handle_list_t& out) override { out = lists.at(i).second; }
    void set_count(std::size_t n) override { lists.resize(n); }
    void set_name(std::size_t i, const char* name) override { lists.at(i).first = name; }
    void set_items(std::size_t i, const metadb_handle_list_t& items) override { lists.at(i).second = items; }
};

TEST_F(Transfer, PlaylistsObjectsCarryEmptySideDataAndRoundTrip) {
    const std::string a = file("a.tone"), b = file("b.tone");
    plain_desc desc;
    desc.lists = {{"First", tracks({a, b})}, {"Second", tracks({b})}};
    data_object::ptr object = transfer()->create_playlists_dataobject(desc);
    EXPECT_EQ(formats(*object)[0], data_format_playlists);

    // Read as another process would: from the payload alone.
    const bytes payload = get(*object, data_format_playlists);
    EXPECT_EQ(bytes(payload.begin(), payload.begin() + 4), u32(2));
    // Thirteen bytes follow the count: the name's length 5, the five letters without a terminator,
    // and a zero word where no side data follows.
    EXPECT_EQ(bytes(payload.begin() + 4, payload.begin() + 17), u32(5) + text_bytes("First") + u32(0));
    playlists_desc_impl read;
    // Reading goes through a foreign object, so names, tracks and the empty side data all have to
    // come out of the payload bytes.
    ASSERT_EQ(transfer()->parse_playlists_v2(*foreign({{data_format_playlists, payload}}), read),
              data_result::ok);
    ASSERT_EQ(read.count(), 2u);
    EXPECT_EQ(read.at(1).name, "Second");
    EXPECT_EQ(paths_of(read.at(0).items), (std::vector<std::string>{a, b}));
    EXPECT_TRUE(read.at(0).side_data.empty());

    // Inside the process the object answers for itself, side data included.
    playlists_desc_impl with_side;
    with_side.set_count(1);
    // The size is given as 2, so the terminator that the string literal carries is not taken as a
    // third byte.
    with_side.set_side_data(0, "\x01\x02", 2);
    data_object::ptr own = transfer()->create_playlists_dataobject_v2(with_side);
    playlists_desc_impl back;
    ASSERT_EQ(transfer()->parse_playlists_v2(*own, back), data_result::ok);
    EXPECT_EQ(back.at(0).side_data, bytes({1, 2}));
    EXPECT_EQ(transfer()->check_playlists_dataobject(*own), data_result::ok);
    // The combined track list and no file list.
    metadb_handle_list_t all;
    ASSERT_EQ(transfer()->parse_tracks(*object, all), data_result::ok);
    // The playlists are joined in order and duplicates stay: a and b from the first, then b again
    // from the second.
    EXPECT_EQ(paths_of(all), (std::vector<std::string>{a, b, b}));
    EXPECT_EQ(object->query_get_data(data_format(data_format_file_list)), data_result::bad_format);
}

// ---- Reading --------------------------------------------------------------

TEST_F(Transfer, TheKblImageWinsAndADamagedOneFallsBackToPlayableLocations) {
    const std::string a = file("a.tone"), b = file("b.tone");
    data_object::ptr from_a = transfer()->create_tracks_dataobject(tracks({a}));
    data_object::ptr from_b = transfer()->create_tracks_dataobject(tracks({b}));
    const bytes image = get(*from_a, data_format_kbl_tracks);
    const bytes locations = get(*from_b, data_format_playable_locations);

    metadb_handle_list_t out;
    // The two blocks name different files, so the path that comes back tells which of them was
    // read.
    ASSERT_EQ(
        transfer()->parse_tracks(
            *foreign({{data_format_kbl_tracks, image}, {data_format_playable_locations, locations}}), out),
        data_result::ok);
    EXPECT_EQ(paths_of(out), (std::vector<std::string>{a}));

    bytes damaged = image;
    // Inverting the first byte is enough to make the reader reject the image.
    damaged[0] ^= 0xFF;
    ASSERT_EQ(
        transfer()->parse_tracks(
            *foreign({{data_format_kbl_tracks, damaged}, {data_format_playable_locations, locations}}), out),
        data_result::ok);
    // The list still held a from the read before, so finding b alone also shows that a successful
    // read replaces the old content and doesn't append to it.
    EXPECT_EQ(paths_of(out), (std::vector<std::string>{b}));
}

TEST_F(Transfer, APlayableLocationCountBeyondItsRecords) {
    // Each record is 4 + 3 + 4 = 11 bytes. The block below claims three and holds two, so reading
    // runs out at the third.
    const bytes record = u32(3) + text_bytes("a:x") + u32(7);
    metadb_handle_list_t out;
    EXPECT_EQ(
        transfer()->parse_tracks(*foreign({{data_format_playable_locations, u32(3) + record + record}}), out),
        data_result::unexpected);
    ASSERT_EQ(out.get_count(), 2u) << "the complete records stay read";
    EXPECT_EQ(out[1]->get_location().get_subsong(), 7u);

    // A count of 2^32 - 1 in 20 bytes sizes nothing by it.
    out.remove_all();
    // After the count 16 bytes remain, which read as two records of 8 bytes, each with an empty
    // path and subsong 0. That is where the two tracks come from. A reader that reserved room by
    // the count would ask for billions of entries.
    const bytes huge = u32(0xFFFFFFFF) + u32(0) + u32(0) + u32(0) + u32(0);
    EXPECT_EQ(transfer()->parse_tracks(*foreign({{data_format_playable_locations, huge}}), out),
              data_result::unexpected);
    EXPECT_EQ(out.get_count(), 2u);
    playlists_desc_impl lists;
    EXPECT_EQ(transfer()->parse_playlists_v2(*foreign({{data_format_playlists, huge}}), lists),
              data_result::unexpected);
    // Unlike the track list, which keeps its complete records, the playlists target receives
    // nothing from the damaged payload.
    EXPECT_EQ(lists.count(), 0u);
}

TEST_F(Transfer, PlaylistFilesAmongOtherFilesAreNoPlaylistsDrop) {
    // None of these files exists yet. The refusal comes from the third name, which is no playlist,
    // and the drop then hands over all three as plain locations.
    const std::vector<std::string> paths = {folder + "/one.kbl", folder + "/two.KBL", folder + "/three.mp3"};
    data_object::ptr object = foreign({{data_format_file_list, file_list_block(paths)}});
    EXPECT_EQ(transfer()->check_playlists_dataobject(*object), data_result::failed);
    receiver r;
    ASSERT_EQ(transfer()->parse_dropped_items(*object, r), data_result::ok);
    EXPECT_EQ(r.locations, paths);
    EXPECT_EQ(r.calls, 1);

    // Only playlist files: read as playlists named after the files.
    data_object::ptr tracks_object = transfer()->create_tracks_dataobject(tracks({file("a.tone")}));
    // The block is fetched twice, once for its pointer and once for its length. Both temporaries
    // live to the end of the full statement, so the pointer is valid while the string copies from
    // it, and the file is closed before it is read below.
    std::ofstream(folder + "/one.kbl", std::ios::binary)
        << std::string(reinterpret_cast<const char*>(get(*tracks_object, data_format_kbl_tracks).data()),
                       get(*tracks_object, data_format_kbl_tracks).size());
    data_object::ptr kbl_only = foreign({{data_format_file_list, file_list_block({folder + "/one.kbl"})}});
    EXPECT_EQ(transfer()->check_playlists_dataobject(*kbl_only), data_result::ok);
    plain_desc read;
    ASSERT_EQ(transfer()->parse_playlists(*kbl_only, read), data_result::ok);
    ASSERT_EQ(read.lists.size(), 1u);
    // The name is the file's own without folder or ending, as the KBL image was made from a plain
    // list of tracks.
    EXPECT_EQ(read.lists[0].first, "one");
    EXPECT_EQ(paths_of(read.lists[0].second), (std::vector<std::string>{"file://" + folder + "/a.tone"}));
}

TEST_F(Transfer, APlaylistFileOnARemoteShareIsNotRead) {
    // The netshare scheme belongs to the file system registered above, which reports its paths as
    // remote. The refusal is bad_format, the same answer as for an object that holds no playlists.
    data_object::ptr object =
        foreign({{data_format_file_list, file_list_block({"netshare://server/list.kbl"})}});
    playlists_desc_impl read;
    EXPECT_EQ(transfer()->parse_playlists_v2(*object, read), data_result::bad_format);
}

TEST_F(Transfer, DamagedFileLists) {
    struct row {
        const char* what;
        bytes block;
        data_result expected;
        std::vector<std::string> locations;
    };
    // Five words make the 20-byte header. The first is the offset of the list from the start of
    // the block, and the last is 1 for 16-bit text or 0 for 8-bit text.
    const bytes header = u32(20) + u32(0) + u32(0) + u32(0) + u32(1);
    const bytes a = {'a', 0};
    // Offset 16 would point into the header itself, and 30 lies beyond a block of only 20 bytes,
    // so both fail. Flaws at the tail are forgiven: the unterminated "b" is kept, and the single
    // byte 'c' is dropped because it makes no 16-bit unit.
    const std::vector<row> rows = {
        {"19 bytes", bytes(header.begin(), header.end() - 1), data_result::unexpected, {}},
        {"list offset 16",
         u32(16) + bytes(header.begin() + 4, header.end()) + a + bytes{0, 0},
         data_result::unexpected,
         {}},
        {"list offset past the end",
         u32(30) + bytes(header.begin() + 4, header.end()),
         data_result::unexpected,
         {}},
        {"last string without its NUL",
         header + a + bytes{0, 0} + bytes{'b', 0},
         data_result::ok,
         {"a", "b"}},
        {"an odd byte at the end", header + a + bytes{'c'}, data_result::ok, {"a"}},
        {"8-bit list from the legacy code page",
         u32(20) + u32(0) + u32(0) + u32(0) + u32(0) + bytes{'c', 'a', 'f', 0xE9, 0, 'x'},
         data_result::ok,
         {"caf\xC3\xA9", "x"}},
    };
    for (const row& r : rows) {
        receiver got;
        EXPECT_EQ(transfer()->parse_dropped_items(*foreign({{data_format_file_list, r.block}}), got),
                  r.expected)
            << r.what;
        // For the rows that fail, the expected list is empty: an unreadable block must not deliver
        // some of its items.
        EXPECT_EQ(got.locations, r.locations) << r.what;
    }
}

TEST_F(Transfer, ShellItemTextsStayAsTheyCameInAnyCase) {
    const std::vector<std::string> items = {"win-shell://FAAfUOBP", "WIN-SHELL://FAAfUOBP",
                                            "WIN-SHELL://%%%"};
    std::vector<std::string> out;
    const bytes block = file_list_block(items);
    // The return value counts the decoded items. All three texts come back byte for byte,
    // including the one whose percent signs form no valid escape.
    EXPECT_EQ(shellop_decode_items(block.data(), block.size(), out), 3u);
    EXPECT_EQ(out, items);
}

TEST_F(Transfer, DropEffects) {
    // The zero ends the URL, so the "z" behind it must not show up in the location. The byte E9 is
    // one character in the legacy code page and becomes C3 A9 in UTF-8.
    const bytes url = text_bytes("http://radio.example/caf\xE9") + bytes{0, 'z'};
    // Both variables start at values the call is not expected to give, so a result that was never
    // written would fail the checks.
    uint32_t effect = 99;
    bool native = true;
    data_object::ptr link = foreign({{data_format_url_ansi, url}});
    ASSERT_EQ(transfer()->check_dataobject(*link, effect, native), data_result::ok);
    EXPECT_EQ(effect, drop_effect::link);
    EXPECT_FALSE(native);
    receiver r;
    ASSERT_EQ(transfer()->parse_dropped_items(*link, r), data_result::ok);
    EXPECT_EQ(r.locations, (std::vector<std::string>{"http://radio.example/caf\xC3\xA9"}));

    data_object::ptr own = transfer()->create_tracks_dataobject(tracks({file("a.tone")}));
    // An effect is a 4-byte number. This block is too short to be one, so it is ignored and the
    // answer falls back to copy.
    own->set_data(data_format(data_format_drop_effect), bytes{2, 0});
    ASSERT_EQ(transfer()->check_dataobject(*own, effect, native), data_result::ok);
    EXPECT_EQ(effect, drop_effect::copy) << "two bytes are no effect";
    EXPECT_TRUE(native);
    // Replaces the short block with a full one, which is now honoured.
    own->set_data(data_format(data_format_drop_effect), u32(drop_effect::move));
    ASSERT_EQ(transfer()->check_dataobject(*own, effect, native), data_result::ok);
    EXPECT_EQ(effect, drop_effect::move);

    effect = 99;
    EXPECT_EQ(transfer()->check_dataobject(*foreign({{"Other", bytes{1}}}), effect, native),
              data_result::not_implemented);
    // When nothing in the object is usable, the effect variable keeps what the caller put in it.
    EXPECT_EQ(effect, 99u);
}

TEST_F(Transfer, TheDesktopsTypesMapOntoTheFormats) {
    // The accent, the space and the hash sign are there because a URI has to percent-encode each
    // of them, while the location keeps them raw.
    const std::string a = file("caf\xC3\xA9 #1.tone");
    data_object::ptr object = transfer()->create_tracks_dataobject(tracks({a, "http://radio.example/s"}));
    EXPECT_EQ(data_object_mime_types(*object),
              (std::vector<std::string>{mime_uri_list, mime_text_utf8, mime_kbl_image}));
    bytes list;
    ASSERT_TRUE(data_object_export_mime(*object, mime_uri_list, list));
    // The accented letter is C3 A9 in UTF-8 and turns into two escapes. The space becomes %20 and
    // the hash %23, which would otherwise begin a fragment.
    const std::string uri = "file://" + folder + "/caf%C3%A9%20%231.tone";
    // The list has one line only: the stream in the same object is not a local file and is left
    // out of it.
    EXPECT_EQ(std::string(list.begin(), list.end()), uri + "\r\n");

    // A drop from another program: a URI list whose scheme is in capitals
    // names the same file.
    std::string upper = uri;
    upper.replace(0, 4, "FILE");
    // The "#" line is a comment in a URI list and yields no item. The PNG type maps to none of the
    // formats, so only the file list and the text remain, which is the count of 2 checked at the
    // end.
    data_object::ptr dropped = data_object_from_mime(
        {{mime_uri_list, text_bytes("# comment\r\n" + upper + "\r\nhttp://radio.example/s\r\n")},
         {mime_text_utf8, text_bytes("caf\xC3\xA9")},
         {"image/png", bytes{1}}});
    receiver r;
    ASSERT_EQ(transfer()->parse_dropped_items(*dropped, r), data_result::ok);
    // The file comes back as a plain decoded path without its scheme, while the stream keeps its
    // whole URL.
    EXPECT_EQ(r.locations,
              (std::vector<std::string>{folder + "/caf\xC3\xA9 #1.tone", "http://radio.example/s"}));
    EXPECT_EQ(text_of_unicode_block(get(*dropped, data_format_unicode_text)), "caf\xC3\xA9");
    EXPECT_EQ(formats(*dropped).size(), 2u);

    bytes image;
    ASSERT_TRUE(data_object_export_mime(*object, mime_kbl_image, image));
    metadb_handle_list_t back;
    ASSERT_EQ(transfer()->parse_tracks(*data_object_from_mime({{mime_kbl_image, image}}), back),
              data_result::ok);
    // The image carries both tracks in order, including the stream that the URI list could not
    // name.
    EXPECT_EQ(paths_of(back), (std::vector<std::string>{a, "http://radio.example/s"}));
}

// What the incoming filter hears back.
class outcome_notify : public process_locations_notify {
public:
    // Keeps the last outcome only. An empty string means that neither call has come yet.
    void on_processed(const metadb_handle_list_t&) override { outcome = "processed"; }
    void on_cancelled() override { outcome = "cancelled"; }
    std::string outcome;
};

TEST_F(Transfer, ADropWithNothingUsableIsCancelledOnTheMainThread) {
    service_ptr_t<outcome_notify> notify = new service_impl_t<outcome_notify>();
    // The temporary pointer to the object is gone after this statement, so the filter has to hold
    // a reference of its own if it needs the object later.
    playlist_incoming_item_filter_v2::get()->process_dropped_files_async(
        foreign({{"Other", bytes{1}}}).get_ptr(), 0, {}, notify);
    EXPECT_EQ(notify->outcome, "") << "told later, not from inside the call";
    // Runs the queued callbacks by hand, as the test has no message loop to do it.
    tlyn_core::run_main_thread_callbacks(true);
    EXPECT_EQ(notify->outcome, "cancelled");
}

// ---- Bad input ------------------------------------------------------------

// Seeds: valid blocks of each readable format, kept beside this test; each is
// cut, flipped and grown at random (fixed generator seeds) and read through
// every operation. ASan stops a read past a block.
TEST_F(Transfer, RandomBlocksGiveAResultOrAnError) {
    const std::filesystem::path seeds =
        std::filesystem::path(TAM_SOURCE_DIR) / "player/playlists/incoming/tests/fuzz_seeds";
    std::vector<std::pair<std::string, bytes>> inputs;
    for (const auto& entry : std::filesystem::directory_iterator(seeds)) {
        std::ifstream in(entry.path(), std::ios::binary);
        // The file's name without its ending labels the input, so a failure message tells which
        // seed it started from.
        inputs.emplace_back(entry.path().stem().string(),
                            bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    }
    ASSERT_FALSE(inputs.empty());
    const char* formats_read[] = {
        data_format_playable_locations, data_format_kbl_tracks, data_format_playlists,  data_format_file_list,
        data_format_url_wide,           data_format_url_ansi,   data_format_drop_effect};
    // One generator runs through all seeds, so adding or removing a seed file changes the edits
    // made to those after it. The order in which a directory is listed is also unspecified.
    std::mt19937 random(20261218);
    for (const auto& [name, seed] : inputs) {
        for (int round = 0; round < 60; ++round) {
            bytes block = seed;
            const int edits = 1 + int(random() % 4);
            for (int e = 0; e < edits; ++e) {
                switch (random() % 3) {
                case 0:
                    // Cuts to a length strictly below the present one, down to nothing. The test
                    // for an empty block avoids a remainder by zero.
                    block.resize(block.empty() ? 0 : random() % block.size());
                    break;
                case 1:
                    // The mask lies between 1 and 255 and is never 0, so the chosen byte does
                    // change.
                    if (!block.empty()) block[random() % block.size()] ^= uint8_t(1 + random() % 255);
                    break;
                default:
                    block.push_back(uint8_t(random()));
                }
            }
            for (const char* format : formats_read) {
                // The same damaged block is offered under each format in turn, not only the one it
                // was made for, so each reader also meets well-formed data of another kind.
                data_object::ptr object = foreign({{format, block}});
                metadb_handle_list_t out;
                receiver r;
                playlists_desc_impl lists;
                uint32_t effect = 0;
                bool native = false;
                // The results are ignored on purpose, since random bytes may happen to be valid.
                // The test fails when a call crashes or lets an exception out.
                transfer()->parse_tracks(*object, out);
                transfer()->parse_dropped_items(*object, r);
                transfer()->parse_playlists_v2(*object, lists);
                transfer()->check_dataobject(*object, effect, native);
                transfer()->check_playlists_dataobject(*object);
                // Whatever the block holds, a drop may be delivered once or not at all, never as
                // both locations and tracks.
                EXPECT_LE(r.calls, 1) << name << " " << format;
            }
        }
    }
}

} // namespace
