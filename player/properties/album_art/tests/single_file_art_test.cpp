// The single-track album-art lookup over tracks and image files made in a
// temporary folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/kv/tests/support/http_peers.h"
#include "player/properties/tests/support/imaging_env.h"
#include "player/properties/tests/support/mapped_filesystem.h"
#include "player/properties/tests/support/side_file_extractor.h"
#include "sdk/ui/album_art_manager.h"

namespace {

// Opens one album-art instance on a series of tracks and checks which source answers for each kind
// of picture. file() writes small files whose bytes name their role, so the text that query()
// returns tells which one won. The instance lasts for the whole test: a track must be opened
// before it is queried, and the result of open() depends on what the previous open left in use.
class SingleFileArt : public ::testing::Test {
protected:
    // The members are already built when this body runs, so the instance exists before the
    // extractor is registered. The extractor still counts, as the embedded pictures in the tests
    // show.
    SingleFileArt() {
        e.api.add<album_art_extractor>(service_ptr_t<album_art_extractor>(extractor.get_ptr()));
    }
    std::string url(const std::string& name) const { return "file://" + e.dir + "/" + name; }
    void file(const std::string& name, const std::string& bytes) {
        // Makes missing parent folders, so a test can name A/01.trk without preparing A.
        std::filesystem::create_directories(std::filesystem::path(e.dir + "/" + name).parent_path());
        imaging_test::writeFile(e.dir + "/" + name, bytes.data(), bytes.size());
    }
    bool open(const std::string& path) { return instance->open(path.c_str(), tamberlyne_io::g_abort_dummy); }
    std::string query(const GUID& type) {
        tlyn::memBlock::ptr b = instance->query(type, tamberlyne_io::g_abort_dummy);
        return std::string(static_cast<const char*>(b->data()), b->size());
    }

    // Comes first because the initialisers below include a service lookup; it is also destroyed
    // last.
    imaging_test::env e;
    service_ptr_t<imaging_test::side_file_extractor> extractor =
        new service_impl_t<imaging_test::side_file_extractor>();
    service_ptr_t<album_art_manager_instance> instance =
        service_get_checked<album_art_manager>()->instantiate();
};

TEST_F(SingleFileArt, EmbeddedThenTheFolderReaderKeptAcrossTracks) {
    file("A/01.trk", "audio");
    file("A/01.trk.front", "EMBEDDED");
    file("A/02.mp9", "audio");
    file("A/03.mp9", "audio");
    file("A/folder.jpg", "FOLDER");
    // True means that the source of pictures changed. Opening the same track again gives false, as
    // does a later track served by the same folder reader.
    EXPECT_TRUE(open(url("A/01.trk")));
    EXPECT_EQ(query(album_art_ids::cover_front), "EMBEDDED");
    EXPECT_FALSE(open(url("A/01.trk")));
    EXPECT_TRUE(open(url("A/02.mp9")));
    EXPECT_EQ(query(album_art_ids::cover_front), "FOLDER");
    // The same folder reader and what it found: a picture removed since is
    // still answered.
    std::filesystem::remove(e.dir + "/A/folder.jpg");
    EXPECT_FALSE(open(url("A/03.mp9")));
    EXPECT_EQ(query(album_art_ids::cover_front), "FOLDER");
    EXPECT_THROW(query(album_art_ids::cover_back), exception_album_art_not_found);
}

TEST_F(SingleFileArt, ImageNamedLikeTheTrackIsItsFrontCover) {
    file("B/01.flac", "audio");
    file("B/01.png", "SIBLING");
    file("B/back.jpg", "BACK");
    EXPECT_TRUE(open(url("B/01.flac")));
    EXPECT_EQ(query(album_art_ids::cover_front), "SIBLING");
    // B/back.jpg is there but not used: once an image named like the track is found, the folder's
    // other images do not count.
    EXPECT_THROW(query(album_art_ids::cover_back), exception_album_art_not_found);
}

TEST_F(SingleFileArt, ATrackWhoseReaderHoldsNoPictureTakesTheImagesBesideIt) {
    // A track format the reader opens, with no pictures inside.
    file("D/01.trk", "audio");
    file("D/01.jpeg", "SIBLING JPEG");
    file("D/01.png", "SIBLING PNG");
    file("D/back.jpg", "BACK");
    file("E/01.trk", "audio");
    file("E/01.png", "LONE PNG");
    file("F/01.trk", "audio");
    file("F/01.trk.back", "EMBEDDED BACK");
    file("F/cover.png", "FOLDER");
    file("F/back.png", "FOLDER BACK");

    EXPECT_TRUE(open(url("D/01.trk")));
    EXPECT_EQ(query(album_art_ids::cover_front), "SIBLING JPEG"); // extensions in their order
    // As for a track that has no reader: the sibling answers alone.
    EXPECT_THROW(query(album_art_ids::cover_back), exception_album_art_not_found);

    EXPECT_TRUE(open(url("E/01.trk")));
    EXPECT_EQ(query(album_art_ids::cover_front), "LONE PNG");

    // Without a sibling the folder's pictures stand behind the embedded
    // ones, which still come first.
    EXPECT_TRUE(open(url("F/01.trk")));
    // The only embedded picture is a back cover, so the front falls through to cover.png in the
    // folder.
    EXPECT_EQ(query(album_art_ids::cover_front), "FOLDER");
    // Both F/01.trk.back and F/back.png could answer; the embedded one wins.
    EXPECT_EQ(query(album_art_ids::cover_back), "EMBEDDED BACK");
    EXPECT_THROW(query(album_art_ids::artist), exception_album_art_not_found);
}

TEST_F(SingleFileArt, FolderNamesComeBeforeExtensionsAndCaseIsIgnored) {
    file("C/01.flac", "audio");
    file("C/cover.jpg", "COVER");
    file("C/folder.png", "FOLDER");
    file("C/CD.jpg", "DISC");
    file("C/Back.JPG", "BACK");
    EXPECT_TRUE(open(url("C/01.flac")));
    // The name folder is tried with its extensions before the name cover, so folder.png beats
    // cover.jpg although jpg is the earlier extension.
    EXPECT_EQ(query(album_art_ids::cover_front), "FOLDER");
    EXPECT_EQ(query(album_art_ids::disc), "DISC");
    EXPECT_EQ(query(album_art_ids::cover_back), "BACK");
    EXPECT_THROW(query(album_art_ids::artist), exception_album_art_not_found);
    EXPECT_THROW(instance->query_stub_image(tamberlyne_io::g_abort_dummy), exception_album_art_not_found);
}

TEST_F(SingleFileArt, RemotePathHasNoPictures) {
    service_ptr_t<imaging_test::mapped_filesystem> remote =
        new service_impl_t<imaging_test::mapped_filesystem>("remotefs");
    // Marks the file system as remote before it is registered.
    remote->remote = true;
    e.api.add<tamberlyne_io::filesystem>(service_ptr_t<tamberlyne_io::filesystem>(remote.get_ptr()));
    file("D/01.flac", "audio");
    file("D/folder.jpg", "FOLDER");
    // Names the same file as the local track below, with folder.jpg beside it, so only the remote
    // path can explain the missing picture.
    const std::string remotePath = "remotefs://" + e.dir + "/D/01.flac";
    // There was no source before and there is none now, so nothing changed and the result is
    // false.
    EXPECT_FALSE(open(remotePath));
    EXPECT_TRUE(open(url("D/01.flac")));
    // Leaving the local folder's reader is a change, so this is true, and the folder's picture
    // must not linger in the query that follows.
    EXPECT_TRUE(open(remotePath));
    EXPECT_THROW(query(album_art_ids::cover_front), exception_album_art_not_found);
}

TEST_F(SingleFileArt, HttpTrackHasNoPictures) {
    file("www/01.flac", "audio");
    file("www/folder.jpg", "FOLDER");
    // A local track with a picture, opened between the two remote opens to show that its source is
    // dropped.
    file("D/01.flac", "audio");
    file("D/folder.jpg", "FOLDER");
    // The server's workers run as nobody, who reads the files.
    std::filesystem::permissions(e.dir, std::filesystem::perms(0755));
    kvtest::nginxServer server(e.dir, e.dir + "/www");
    const std::string remotePath = server.url("/01.flac");
    // False for want of any change: no source before, none after.
    EXPECT_FALSE(open(remotePath));
    EXPECT_TRUE(open(url("D/01.flac")));
    EXPECT_TRUE(open(remotePath));
    EXPECT_THROW(query(album_art_ids::cover_front), exception_album_art_not_found);
}

} // namespace
