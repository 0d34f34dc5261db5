// The album-art manager over tracks of a test format whose embedded
// pictures are side files ("<track>.front", "<track>.back"), image files
// beside them for the external search, and the merge settings in a real
// configuration store.
#include "player/properties/album_art/album_art_manager_impl.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "player/properties/tests/support/field_track.h"
#include "player/properties/tests/support/imaging_env.h"
#include "player/properties/tests/support/side_file_extractor.h"
#include "player/shell/preferences/album_art_config.h"
#include "sdk/service/exceptions.h"

namespace {

using imaging_test::writeFile;

// These aliases keep the tests short. The configuration below has patterns for the first two; the
// third has none, so an external search cannot find it.
const GUID front = album_art_ids::cover_front;
const GUID back = album_art_ids::cover_back;
const GUID other = imaging_test::side_other;

// Search configuration handed to the manager in place of the stored settings. A type without a
// pattern gets false, which leaves it to the embedded readers and the fallback sources.
class test_config : public art_search_config {
public:
    bool embedded = true;
    // Patterns name a file relative to the track's folder: for A/01.trk the front pattern reaches
    // A/front.jpg. The return value, not an empty string, tells the caller that a type has no
    // pattern.
    bool pattern_for_type(zcl::string_base& out, const GUID& type) override {
        if (type == front)
            out.set_bounded("front.*");
        else if (type == back)
            out.set_bounded("back.*");
        else
            return false;
        return true;
    }
    bool use_embedded() override { return embedded; }
    bool use_fallbacks() override { return true; }
};

// Answers only the type nobody else knows.
class other_fallback : public art_fallback_source {
public:
    // Ignores the tracks and answers with a picture for one type whatever was requested, so a test
    // can recognise the bytes "fallback" as coming from here.
    service_ptr_t<album_art_extractor_instance_v2> open(const zcl::list_base_const_t<metadb_handle_ptr>&,
                                                        const zcl::list_base_const_t<GUID>& types,
                                                        tamberlyne_io::abort_callback&) override {
        asked = types.get_count();
        service_ptr_t<album_art::album_art_result> result = new service_impl_t<album_art::album_art_result>();
        result->set_picture(other, tlyn::makeMemBlock("fallback", 8));
        result->add_path(other, "fallback://x");
        return result;
    }
    // Number of types in the latest request. It stays 0 while the source is not consulted, which
    // lets a test prove that an earlier source was enough.
    std::size_t asked = 0;
};

// Holds one track list and one configuration per test. The helpers write files into the
// environment's folder, and open() then asks the registered manager for a reader over whatever
// tracks were added so far.
class AlbumArtManager : public ::testing::Test {
protected:
    AlbumArtManager() {
        // The registry gets a base-class pointer to the same object the fixture keeps, so tests
        // can read the extractor's counter of opened files afterwards.
        e.api.add<album_art_extractor>(service_ptr_t<album_art_extractor>(extractor.get_ptr()));
        // Each test starts from the rule that the larger picture wins; a test about another
        // preference changes the settings itself.
        album_art::cfg_preferLarger.get_static_instance().set_state(true);
    }
    std::string url(const std::string& name) const { return "file://" + e.dir + "/" + name; }
    // Creates the parent folders first, so a name such as A/01.trk needs no setup. Writing a name
    // again replaces its contents, which the size test uses to grow the image file.
    void file(const std::string& name, const std::string& bytes) {
        std::filesystem::create_directories(std::filesystem::path(e.dir + "/" + name).parent_path());
        writeFile(e.dir + "/" + name, bytes.data(), bytes.size());
    }
    // The order of calls matters, since the manager treats the first track specially. A null
    // frontBytes leaves the track without an embedded front cover; the album field decides which
    // tracks count as one album.
    void track(const std::string& name, const std::string& album, const char* frontBytes = nullptr) {
        file(name, "audio");
        if (frontBytes) file(name + ".front", frontBytes);
        tracks.add_item(new service_impl_t<imaging_test::field_track>(
            url(name), std::map<std::string, std::string>{{"album", album}}));
    }
    // A null config makes the manager use the stored patterns. The reader covers the tracks added
    // up to this call, and a missing picture shows up when it is queried, not here.
    service_ptr_t<album_art_extractor_instance_v2> open(std::vector<GUID> types, art_search_config* config) {
        zcl::list_t<GUID> list;
        for (const GUID& g : types)
            list.add_item(g);
        // The service is looked up by its v2 interface and then queried for v3, whose open takes
        // the search configuration.
        service_ptr_t<album_art_manager_v2> found = service_get_checked<album_art_manager_v2>();
        service_ptr_t<album_art_manager_v3> manager;
        service_query_forced(manager, found);
        return manager->open(tracks, list, config, tamberlyne_io::g_abort_dummy);
    }
    static std::string bytes(const tlyn::memBlock::ptr& b) {
        return std::string(static_cast<const char*>(b->data()), b->size());
    }
    // Copies the strings out, because the pointers from get_path belong to the list, which is
    // released on return.
    static std::vector<std::string> paths(album_art_extractor_instance_v2& reader, const GUID& type) {
        service_ptr_t<album_art_path_list> list = reader.query_paths(type, tamberlyne_io::g_abort_dummy);
        std::vector<std::string> out;
        for (std::size_t i = 0; i < list->get_count(); ++i)
            out.push_back(list->get_path(i));
        return out;
    }
    std::string picture(album_art_extractor_instance_v2& reader, const GUID& type) {
        return bytes(reader.query(type, tamberlyne_io::g_abort_dummy));
    }

    // Declared first, so it exists before the other members and is destroyed after them.
    imaging_test::env e;
    service_ptr_t<imaging_test::side_file_extractor> extractor =
        new service_impl_t<imaging_test::side_file_extractor>();
    // A plain member passed by address, so a test can switch embedded off before it opens a
    // reader.
    service_impl_t<test_config> config;
    zcl::list_t<metadb_handle_ptr> tracks;
};

// Both pictures are 10 bytes long, so under the larger-wins rule an image file must be strictly
// larger to replace the embedded one. The 15 bytes of EXTERNAL-LARGER are enough.
TEST_F(AlbumArtManager, EmbeddedPictureStaysOverAnImageFileOfTheSameSize) {
    track("A/01.trk", "A", "EMBEDDED10");
    file("A/front.jpg", "EXTERNAL10");
    auto reader = open({front}, &config);
    EXPECT_EQ(picture(*reader, front), "EMBEDDED10");
    EXPECT_EQ(paths(*reader, front), std::vector<std::string>{url("A/01.trk")});
    // A larger image file wins.
    file("A/front.jpg", "EXTERNAL-LARGER");
    // Opened anew, so that the result depends on the file as it is now and not on anything the
    // first reader has kept.
    EXPECT_EQ(picture(*open({front}, &config), front), "EXTERNAL-LARGER");
}

TEST_F(AlbumArtManager, PreferExternalAndPreferEmbedded) {
    track("A/01.trk", "A", "EMBEDDED10");
    file("A/front.jpg", "EXTERNAL10");
    file("A/back.png", "BACK");
    // With equal sizes the embedded picture would stay, so getting the external bytes proves that
    // this setting decides.
    album_art::cfg_preferExternal.get_static_instance().set_state(true);
    auto external = open({front}, &config);
    EXPECT_EQ(picture(*external, front), "EXTERNAL10");
    EXPECT_EQ(paths(*external, front), std::vector<std::string>{url("A/front.jpg")});
    // One choice of the group at a time, as the settings page sets them.
    album_art::cfg_preferExternal.get_static_instance().set_state(false);
    album_art::cfg_preferEmbedded.get_static_instance().set_state(true);
    auto embedded = open({front, back}, &config);
    EXPECT_EQ(picture(*embedded, front), "EMBEDDED10");
    // Preferring embedded pictures does not rule out the search: the track has no back cover, so
    // the image file supplies it.
    EXPECT_EQ(picture(*embedded, back), "BACK");
}

// The embedded pictures are 3 bytes and the image file is 1, so by size alone an embedded one
// would win. Getting X shows that both were discarded because the tracks disagree.
TEST_F(AlbumArtManager, TracksOfDifferentAlbumsWithDifferentPicturesLeaveItToTheSearch) {
    track("A/01.trk", "A", "ONE");
    track("A/02.trk", "B", "TWO");
    file("A/front.jpg", "X");
    auto reader = open({front}, &config);
    EXPECT_EQ(picture(*reader, front), "X");
    EXPECT_EQ(paths(*reader, front), std::vector<std::string>{url("A/front.jpg")});
}

// With a shared album field the first track speaks for all. The second holds a different picture,
// but it is never opened, so the disagreement goes unnoticed and the counter stays at 1.
TEST_F(AlbumArtManager, TracksOfOneAlbumAreReadOnce) {
    track("A/01.trk", "A", "ONE");
    track("A/02.trk", "A", "TWO");
    auto reader = open({front}, &config);
    EXPECT_EQ(picture(*reader, front), "ONE");
    EXPECT_EQ(paths(*reader, front), std::vector<std::string>{url("A/01.trk")});
    EXPECT_EQ(extractor->opened, 1);
}

TEST_F(AlbumArtManager, UnreadableFirstTrackLeavesNoEmbeddedPicture) {
    file("A/01.mp9", "audio");
    tracks.add_item(new service_impl_t<imaging_test::field_track>(
        url("A/01.mp9"), std::map<std::string, std::string>{{"album", "A"}}));
    // The other album keeps the one-album shortcut out of play: the second track's picture is not
    // taken as a substitute when the first track gives none. No image file exists either, so the
    // query throws.
    track("A/02.trk", "B", "TWO");
    EXPECT_THROW(open({front}, &config)->query(front, tamberlyne_io::g_abort_dummy),
                 exception_album_art_not_found);
}

// The embedded picture has 19 bytes against 1, so it would win if it were considered at all.
TEST_F(AlbumArtManager, WithoutEmbeddedPicturesTheSearchAlone) {
    track("A/01.trk", "A", "EMBEDDED-AND-LARGER");
    file("A/front.jpg", "X");
    config.embedded = false;
    EXPECT_EQ(picture(*open({front}, &config), front), "X");
    // Switching embedded pictures off must also skip the cost of opening the tracks, not just
    // ignore what they hold.
    EXPECT_EQ(extractor->opened, 0);
}

// An empty track list is valid input: open still returns a reader, and the pictures and their
// paths both report not found when queried.
TEST_F(AlbumArtManager, NoTracksNoPictures) {
    auto reader = open({front, back}, nullptr);
    for (const GUID& type : {front, back}) {
        EXPECT_THROW(reader->query(type, tamberlyne_io::g_abort_dummy), exception_album_art_not_found);
        EXPECT_THROW(reader->query_paths(type, tamberlyne_io::g_abort_dummy), exception_album_art_not_found);
    }
    auto stub = service_get_checked<album_art_manager_v2>()->open_stub(tamberlyne_io::g_abort_dummy);
    EXPECT_THROW(stub->query(front, tamberlyne_io::g_abort_dummy), exception_album_art_not_found);
    // Asked twice on purpose: a remembered miss must throw the same exception as the first one.
    EXPECT_THROW(stub->query(front, tamberlyne_io::g_abort_dummy), exception_album_art_not_found);
}

// The configuration has no pattern for this type, which leaves two sources. They are tried in
// order, embedded first and then the fallback.
TEST_F(AlbumArtManager, UnknownTypeComesFromEmbeddedReadersAndFallbacks) {
    service_ptr_t<other_fallback> fallback = new service_impl_t<other_fallback>();
    e.api.add<art_fallback_source>(service_ptr_t<art_fallback_source>(fallback.get_ptr()));
    track("A/01.trk", "A");
    file("A/01.trk.other", "EMBEDDED-OTHER");
    EXPECT_EQ(picture(*open({other}, &config), other), "EMBEDDED-OTHER");
    // The embedded picture satisfied the request, so the fallback was not opened.
    EXPECT_EQ(fallback->asked, 0u);
    std::filesystem::remove(e.dir + "/A/01.trk.other");
    auto reader = open({front, other}, &config);
    EXPECT_EQ(picture(*reader, other), "fallback");
    EXPECT_EQ(paths(*reader, other), std::vector<std::string>{"fallback://x"});
    // Neither requested type was found before this point, and the fallback receives both in a
    // single call.
    EXPECT_EQ(fallback->asked, 2u);
}

} // namespace

// Passing no configuration selects the stored patterns, so a changed setting affects the next
// open.
TEST_F(AlbumArtManager, TheDefaultConfigSearchesWithTheStoredPatterns) {
    track("A/01.trk", "A");
    file("A/folder.jpg", "FOLDER");
    file("A/Scan.png", "SCAN");
    auto reader = open({front}, nullptr);
    EXPECT_EQ(picture(*reader, front), "FOLDER") << "the default front lines";
    EXPECT_EQ(paths(*reader, front), std::vector<std::string>{url("A/folder.jpg")});
    // Entry 0 is the front cover. The pattern is in lower case and the file is Scan.png, so the
    // match ignores case.
    tlyn_shell::set_album_art_pattern(tlyn_shell::album_art_types()[0], "scan.*");
    EXPECT_EQ(picture(*open({front}, nullptr), front), "SCAN");
    // A type of none of the four has no pattern.
    file("A/other.png", "OTHER");
    // The file other.png is there, but its name is not derived from the type; without a pattern
    // nothing is searched for.
    EXPECT_THROW(open({imaging_test::side_other}, nullptr)->query(imaging_test::side_other,
                                                                  tamberlyne_io::g_abort_dummy),
                 exception_album_art_not_found);
}

TEST_F(AlbumArtManager, StubsAreReadOncePerReaderAndAMissingOneIsRemembered) {
    const tlyn_shell::album_art_type& frontType = tlyn_shell::album_art_types()[0];
    service_ptr_t<album_art_manager_v2> manager = service_get_checked<album_art_manager_v2>();
    auto empty = manager->open_stub(tamberlyne_io::g_abort_dummy);
    // This first query is what makes the reader remember the miss; the setting is changed only
    // afterwards.
    EXPECT_THROW(empty->query(front, tamberlyne_io::g_abort_dummy), exception_album_art_not_found);
    // Configured afterwards: this reader already knows there is none, and
    // does not look again; a new reader reads it.
    file("stubs/front.png", "STUB");
    tlyn_shell::set_album_art_stub(frontType, url("stubs/front.png"));
    EXPECT_THROW(empty->query(front, tamberlyne_io::g_abort_dummy), exception_album_art_not_found);
    EXPECT_THROW(empty->query_paths(front, tamberlyne_io::g_abort_dummy), exception_album_art_not_found);

    auto stub = manager->open_stub(tamberlyne_io::g_abort_dummy);
    EXPECT_EQ(picture(*stub, front), "STUB");
    EXPECT_EQ(paths(*stub, front), std::vector<std::string>{url("stubs/front.png")});
    // Kept: the file going does not change this reader.
    std::filesystem::remove(e.dir + "/stubs/front.png");
    EXPECT_EQ(picture(*stub, front), "STUB");
    // Only the front stub is configured, and it does not stand in for other types.
    EXPECT_THROW(stub->query(back, tamberlyne_io::g_abort_dummy), exception_album_art_not_found);
    EXPECT_THROW(stub->query(imaging_test::side_other, tamberlyne_io::g_abort_dummy),
                 exception_album_art_not_found);
    // A stub that cannot be read counts as none.
    EXPECT_THROW(manager->open_stub(tamberlyne_io::g_abort_dummy)->query(front, tamberlyne_io::g_abort_dummy),
                 exception_album_art_not_found);
    tlyn_shell::set_album_art_stub(frontType, "");
}
