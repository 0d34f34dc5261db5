// Candidate paths of external album art for tracks in a temporary folder,
// formatted by the real title-formatting compiler over test tracks that
// know their location and a few fields.
#include "player/properties/album_art/search_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "foundation/zcl/containers/list.h"
#include "player/properties/album_art/extern_art.h"
#include "player/properties/tests/support/field_track.h"
#include "player/properties/tests/support/imaging_env.h"

using album_art::anyRun;

namespace {

// Checks which file paths a pattern text yields for the tracks a test has added. The fixture keeps
// one temporary environment and one track list: add() appends a track located in that folder, and
// candidates() runs the pattern over the whole list as it then stands. Tests therefore add tracks
// before they ask, and a later add() can change the answer to the same pattern. Expected paths go
// through url(), so they carry the same prefix and folder as the track locations.
class SearchPaths : public ::testing::Test {
protected:
    std::string url(const std::string& name) const { return "file://" + e.dir + "/" + name; }
    void add(const std::string& name, std::map<std::string, std::string> fields = {}) {
        tracks.add_item(new service_impl_t<imaging_test::field_track>(url(name), std::move(fields)));
    }
    std::vector<std::string> candidates(const std::string& pattern) {
        return album_art::MakeSearchPaths_V2(tracks, pattern.c_str(), tamberlyne_io::g_abort_dummy);
    }
    // Declared before the track list, so it is built first and outlives the tracks.
    imaging_test::env e;
    zcl::list_t<metadb_handle_ptr> tracks;
};

TEST_F(SearchPaths, LinesBecomeCandidatesInLineOrder) {
    add("A/01.flac");
    EXPECT_EQ(candidates("front.*\ncover.*"),
              (std::vector<std::string>{url("A/front.") + anyRun, url("A/cover.") + anyRun}));
    // An empty line keeps its place and names only the folder.
    EXPECT_EQ(candidates("\r\nfront.jpg").back(), url("A/front.jpg"));
}

TEST_F(SearchPaths, CandidatesEveryTrackSharesSurviveRankedByTheirLines) {
    add("A/01.flac", {{"filename", "01"}});
    add("A/02.flac", {{"filename", "02"}});
    // The second line gives A/01.* for one track and A/02.* for the other, so no shared path comes
    // of it.
    EXPECT_EQ(candidates("folder.*\n%filename%.*\ncover.*\nfront.*"),
              (std::vector<std::string>{url("A/folder.") + anyRun, url("A/cover.") + anyRun,
                                        url("A/front.") + anyRun}));
    // A track in folder B has B/folder.* where the others have A/folder.*, so nothing is common to
    // all three.
    add("B/03.flac", {{"filename", "03"}});
    EXPECT_TRUE(candidates("folder.*\ncover.*").empty());
}

TEST_F(SearchPaths, DefaultFrontLinesForTwoTracksOfOneAlbum) {
    add("A/01.flac", {{"filename", "01"}, {"album", "Album"}});
    add("A/02.flac", {{"filename", "02"}, {"album", "Album"}});
    const std::vector<std::string> found =
        candidates("front.*\r\ncover.*\r\n%filename%.*\r\n%album%.*\r\nfolder.*");
    // Weights 2, 4, 8 and 10: the file-name line drops out.
    EXPECT_EQ(found, (std::vector<std::string>{url("A/front.") + anyRun, url("A/cover.") + anyRun,
                                               url("A/Album.") + anyRun, url("A/folder.") + anyRun}));
}

TEST_F(SearchPaths, FieldValuesAreMadeSafeThreeWays) {
    add("A/01.flac", {{"album", "A/B"}});
    // A slash inside a value must not open a folder level. It becomes a hyphen, an underscore or
    // U+2215, and each spelling is a candidate, in that order.
    EXPECT_EQ(candidates("%album%.jpg"),
              (std::vector<std::string>{url("A/A-B.jpg"), url("A/A_B.jpg"), url("A/A\u2215B.jpg")}));
}

TEST_F(SearchPaths, RelativeAndAbsoluteLines) {
    add("A/01.flac", {{"album", "X"}});
    // The two dots are resolved against the track's folder: A/../covers becomes covers.
    EXPECT_EQ(candidates("../covers/front.jpg"), std::vector<std::string>{url("covers/front.jpg")});
    EXPECT_EQ(candidates("..\\covers\\front.jpg"), std::vector<std::string>{url("covers/front.jpg")});
    EXPECT_EQ(candidates("./front.jpg"), std::vector<std::string>{url("A/front.jpg")});
    // A line that starts at the root is taken as it is; the track's folder A is not put before it.
    EXPECT_EQ(candidates(e.dir + "/Art/%album%.*"), std::vector<std::string>{url("Art/X.") + anyRun});
    EXPECT_EQ(candidates("*/front.jpg"), std::vector<std::string>{url("A/") + anyRun + "/front.jpg"});
}

TEST_F(SearchPaths, TrackPathWithATabHasOnlyAbsoluteCandidates) {
    add("A/0\t1.flac");
    EXPECT_TRUE(candidates("front.jpg").empty());
    EXPECT_EQ(candidates(e.dir + "/Art/front.jpg"), std::vector<std::string>{url("Art/front.jpg")});
}

TEST_F(SearchPaths, AlbumOfDotsNeverNamesTheParentFolder) {
    add("A/01.flac", {{"album", ".."}});
    // The first line is relative and the second absolute; in both, a value of two dots turns into
    // one underscore.
    const std::vector<std::string> found = candidates("%album%/front.jpg\n" + e.dir + "/%album%/front.jpg");
    EXPECT_EQ(found, (std::vector<std::string>{url("A/_/front.jpg"), url("_/front.jpg")}));
    // Bait in the parent folder stays unread; the safe folder is found.
    std::filesystem::create_directories(e.dir + "/A/_");
    imaging_test::writeFile(e.dir + "/front.jpg", "bait", 4);
    album_art::extern_art_finder finder;
    EXPECT_THROW(finder.find(found[0], tamberlyne_io::g_abort_dummy), tamberlyne_io::exception_io_not_found);
    imaging_test::writeFile(e.dir + "/A/_/front.jpg", "safe", 4);
    // A new finder, so the answer cannot depend on anything the first one kept from its failed
    // search.
    EXPECT_EQ(album_art::extern_art_finder().find(found[0], tamberlyne_io::g_abort_dummy).path,
              url("A/_/front.jpg"));
}

} // namespace
