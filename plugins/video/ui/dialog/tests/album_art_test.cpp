// Thumbnails as front covers, with the program's own picture codec: dark bars
// cut off pictures made by ffmpeg, the JPEG written back, and the two cache
// files of a thumbnail served on loopback (written whole or not at all, read
// instead of a second download, kept apart for URLs of one stem).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/kv/tests/support/http_peers.h"
#include "plugins/video/album/art/image_helpers.h"
#include "plugins/video/album/art/thumbnail_art.h"
#include "plugins/video/album/art/ui/image_resource.h"
#include "platform/ui/core/resources.h"
#include "plugins/video/core/settings.h"
#include "plugins/video/inet/cache_cleanup.h"
#include "plugins/video/inet/http/manager.h"
#include "plugins/video/tests/support/video_test_env.h"
#include "sdk/service/abort_callback.h"

namespace {

namespace fs = std::filesystem;
using tamberlyne_io::g_abort_dummy;

std::string Bytes(const tlyn::memBlock::ptr& block) {
    return std::string(static_cast<const char*>(block->data()), block->size());
}

zu::img::Pixels Decode(const std::string& bytes) {
    auto picture = zu::art::ImageFromMemory(bytes.data(), bytes.size());
    EXPECT_TRUE(picture.has_value());
    return picture.value_or(zu::img::Pixels{});
}

// A 640x480 picture: grey 640x360 between bars of 60 rows of colour bar.
std::string Barred(const video_test::TestDir& dir, const std::string& name,
                   const std::string& bar = "0x141414") {
    const std::string path = dir / name;
    video_test::make(
        "-f lavfi -i color=c=0x808080:s=640x360 -vf pad=640:480:0:60:color=" + bar + " -frames:v 1", path);
    return video_test::read_file(path);
}

class ImageHelpers : public ::testing::Test {
protected:
    void SetUp() override { video_test::core(); }
    video_test::TestDir dir;
};

// A module's picture resource decodes as the bytes do; a missing, empty or
// undecodable one gives none.
TEST_F(ImageHelpers, APictureResourceOfTheModuleDecodesAndAnythingElseIsNone) {
    static char module_place;
    const auto module = reinterpret_cast<ui::HINSTANCE>(&module_place);
    const std::string png = Barred(dir, "resource.png", "0x3060C0");
    static const std::string kept = png; // a resource's bytes outlive its registration
    static const std::string not_a_picture = "not a picture";
    const auto as_bytes = [](const std::string& s) {
        return std::span<const ui::BYTE>(reinterpret_cast<const ui::BYTE*>(s.data()), s.size());
    };
    ASSERT_TRUE(ui::register_resource(module, "PNG", "cover", as_bytes(kept)));
    ASSERT_TRUE(ui::register_resource(module, "PNG", "empty", {}));
    ASSERT_TRUE(ui::register_resource(module, "PNG", "text", as_bytes(not_a_picture)));

    const auto picture = zu::art::ImageFromResource(module, "cover", "PNG");
    ASSERT_TRUE(picture);
    const zu::img::Pixels direct = Decode(png);
    EXPECT_EQ(picture->width, 640);
    EXPECT_EQ(picture->height, 480);
    EXPECT_EQ(picture->data, direct.data);
    EXPECT_FALSE(zu::art::ImageFromResource(module, "missing", "PNG"));
    EXPECT_FALSE(zu::art::ImageFromResource(module, "cover", "JPEG"));
    EXPECT_FALSE(zu::art::ImageFromResource(module, "empty", "PNG"));
    EXPECT_FALSE(zu::art::ImageFromResource(module, "text", "PNG"));
    for (const char* name : {"cover", "empty", "text"})
        EXPECT_TRUE(ui::unregister_resource(module, "PNG", name));
    EXPECT_FALSE(zu::art::ImageFromResource(module, "cover", "PNG")) << "after the module let it go";
}

TEST_F(ImageHelpers, BarsOfNearBlackAreCutOff) {
    for (const char* bar : {"0x000000", "0x141414"}) {
        const std::string png = Barred(dir, std::string("bar") + bar + ".png", bar);
        const auto cropped = zu::art::RemoveBlackAreas(png.data(), png.size());
        ASSERT_TRUE(cropped) << bar;
        EXPECT_EQ(cropped->width, 640) << bar;
        EXPECT_EQ(cropped->height, 360) << bar;
        EXPECT_EQ(cropped->at(0, 0) & 0xFFFFFF, 0x808080u) << bar;
    }
}

TEST_F(ImageHelpers, AnAllBlackPictureStaysWholeAndOtherBytesAreNone) {
    const std::string path = dir / "black.png";
    video_test::make("-f lavfi -i color=c=black:s=320x200 -frames:v 1", path);
    const std::string png = video_test::read_file(path);
    const auto whole = zu::art::RemoveBlackAreas(png.data(), png.size());
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->width, 320);
    EXPECT_EQ(whole->height, 200);

    const std::string text = "<html>not a picture</html>";
    EXPECT_FALSE(zu::art::RemoveBlackAreas(text.data(), text.size()));
    EXPECT_FALSE(zu::art::RemoveBlackAreas(nullptr, 0));
}

TEST_F(ImageHelpers, ACutJpegGivesNothingOrAPictureOfItsHeadersSize) {
    const std::string path = dir / "whole.jpg";
    video_test::make("-f lavfi -i testsrc=s=320x240 -frames:v 1", path);
    const std::string jpeg = video_test::read_file(path);
    for (std::size_t keep : {std::size_t(2), std::size_t(20), jpeg.size() / 3, jpeg.size() - 2}) {
        const auto picture = zu::art::ImageFromMemory(jpeg.data(), keep);
        if (picture) {
            EXPECT_EQ(picture->width, 320) << keep;
            EXPECT_EQ(picture->height, 240) << keep;
        }
    }
}

// A grey PNG of the size whose rows are compressed as they come, so that a
// header of 30000 x 30000 costs a few hundred kilobytes.
std::string GreyPng(const video_test::TestDir& dir, int width, int height) {
    const std::string path = dir / ("grey" + std::to_string(width) + "x" + std::to_string(height) + ".png");
    const std::string script =
        "import struct,sys,zlib\n"
        "w,h=int(sys.argv[1]),int(sys.argv[2])\n"
        "def chunk(t,d): return struct.pack('>I',len(d))+t+d+struct.pack('>I',zlib.crc32(t+d)&0xffffffff)\n"
        "z=zlib.compressobj(9); row=b'\\x00'+b'\\x80'*w\n"
        "data=b''.join(z.compress(row) for _ in range(h))+z.flush()\n"
        "sys.stdout.buffer.write(b'\\x89PNG\\r\\n\\x1a\\n'+chunk(b'IHDR',struct.pack('>IIBBBBB',w,h,8,0,0,0,"
        "0))"
        "+chunk(b'IDAT',data)+chunk(b'IEND',b''))\n";
    std::ofstream(dir / "png.py") << script;
    video_test::command_output("python3 '" + (dir / "png.py") + "' " + std::to_string(width) + " " +
                               std::to_string(height) + " > '" + path + "'");
    return video_test::read_file(path);
}

TEST_F(ImageHelpers, OversizedPicturesAreRefusedBeforeDecoding) {
    const std::string fits = GreyPng(dir, 16384, 2);
    const auto picture = zu::art::ImageFromMemory(fits.data(), fits.size());
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, 16384);
    for (const auto& [w, h] : {std::pair{1, 100000}, std::pair{16385, 2}, std::pair{30000, 30000}}) {
        const std::string png = GreyPng(dir, w, h);
        ASSERT_GT(png.size(), 33u) << w << "x" << h;
        EXPECT_FALSE(zu::art::ImageFromMemory(png.data(), png.size())) << w << "x" << h;
        EXPECT_FALSE(zu::art::RemoveBlackAreas(png.data(), png.size())) << w << "x" << h;
    }
}

TEST_F(ImageHelpers, OurJpegDecodesToTheSizeAndColourOfItsSource) {
    const std::string png = Barred(dir, "source.png");
    const auto cropped = zu::art::RemoveBlackAreas(png.data(), png.size());
    ASSERT_TRUE(cropped);
    std::string jpeg;
    ASSERT_TRUE(zu::art::EncodeBitmap("jpeg", jpeg, *cropped));
    ASSERT_GE(jpeg.size(), 3u);
    EXPECT_EQ(jpeg.substr(0, 3), "\xFF\xD8\xFF");
    // ffmpeg reads it as the player's decoder does not: a second opinion.
    const std::string path = dir / "ours.jpg";
    std::ofstream(path, std::ios::binary) << jpeg;
    const std::string probe = video_test::command_output(
        "ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 '" + path + "'");
    EXPECT_EQ(probe, "640,360\n");
    const zu::img::Pixels back = Decode(jpeg);
    ASSERT_EQ(back.width, 640);
    ASSERT_EQ(back.height, 360);
    double sum = 0;
    for (uint32_t p : back.data)
        sum += double((p >> 8) & 0xFF);
    EXPECT_NEAR(sum / double(back.data.size()), 128.0, 2.0);

    std::string none;
    EXPECT_FALSE(zu::art::EncodeBitmap("no-such-format", none, *cropped));
    EXPECT_TRUE(none.empty());
}

class ThumbnailArt : public ::testing::Test {
protected:
    void SetUp() override {
        video_test::core();
        video_test::clear_proxy_environment();
        inet::StartManager();
        fs::remove_all(Cache());
        Barred(dir, "barred.png");
        video_test::make("-f lavfi -i color=c=0x808080:s=320x240 -frames:v 1", dir / "plain.png");
        server = std::make_unique<kvtest::httpStub>(dir.path(), Routes());
    }
    void TearDown() override {
        inet::StopManager();
        for (cfgex::base* s : std::initializer_list<cfgex::base*>{
                 &settings::album_art_remove_black_areas, &settings::album_art_enable,
                 &settings::album_art_cache_dst, &settings::album_art_cache_path, &settings::net_max_delay})
            s->reset();
    }
    static std::string Cache() {
        tamberlyne_io::abort_callback_impl abort;
        return zu::cache::GetCacheDirectory(zu::cache::kThumbnails, util::abort::Tlyn(abort));
    }
    std::string Path(const std::string& url, const char* extension) {
        return Cache() + zu::art::ThumbnailFileName(url) + extension;
    }
    std::string Query(const std::string& url, const GUID& what = album_art_ids::cover_front) {
        service_impl_single_t<zu::art::ExtractorInstance> instance(url);
        return Bytes(instance.query(what, g_abort_dummy));
    }
    std::size_t Requests(const std::string& path) {
        std::size_t n = 0;
        for (const auto& r : server->requests())
            if (r.head.find("GET " + path + " ") == 0) ++n;
        return n;
    }

    video_test::TestDir dir;
    const std::string barred = dir / "barred.png", plain = dir / "plain.png";
    std::string Routes() const {
        return "{'/barred.png': [{'file': '" + barred + "'}], '/plain.png': [{'file': '" + plain +
               "'}], '/a/b': [{'file': '" + barred + "'}], '/a:b': [{'file': '" + plain + "'}]}";
    }
    std::unique_ptr<kvtest::httpStub> server;
    // A reply that promises the whole picture and stops after 500 bytes.
    static std::string Cut(const std::string& file) {
        return "{'raw': b'HTTP/1.1 200 OK\\r\\nContent-Length: %d\\r\\nAccept-Ranges: none\\r\\n\\r\\n' % "
               "len(open('" +
               file + "', 'rb').read()) + open('" + file + "', 'rb').read()[:500]}";
    }
};

TEST_F(ThumbnailArt, TheFirstQueryCachesBothFormsAndTheSecondReadsTheClippedOne) {
    const std::string url = server->url("/barred.png");
    const std::string first = Query(url);
    const zu::img::Pixels picture = Decode(first);
    EXPECT_EQ(picture.width, 640);
    EXPECT_EQ(picture.height, 360);
    EXPECT_EQ(video_test::read_file(Path(url, ".original")), video_test::read_file(dir / "barred.png"));
    EXPECT_EQ(video_test::read_file(Path(url, ".clipped")), first);
    EXPECT_EQ(fs::status(Path(url, ".clipped")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    EXPECT_EQ(Query(url), first);
    EXPECT_EQ(Requests("/barred.png"), 1u);
}

TEST_F(ThumbnailArt, WithoutCroppingTheDownloadedBytesAreAnswered) {
    settings::album_art_remove_black_areas.set(false);
    const std::string url = server->url("/barred.png");
    EXPECT_EQ(Query(url), video_test::read_file(dir / "barred.png"));
    EXPECT_TRUE(fs::exists(Path(url, ".clipped")));
    EXPECT_EQ(Query(url), video_test::read_file(dir / "barred.png"));
    EXPECT_EQ(Requests("/barred.png"), 1u);
}

TEST_F(ThumbnailArt, OnlyTheOriginalLeftIsAnsweredAndNothingWritten) {
    const std::string url = server->url("/barred.png");
    Query(url);
    fs::remove(Path(url, ".clipped"));
    EXPECT_EQ(Query(url), video_test::read_file(dir / "barred.png"));
    EXPECT_FALSE(fs::exists(Path(url, ".clipped")));
    EXPECT_EQ(Requests("/barred.png"), 1u);
}

TEST_F(ThumbnailArt, APictureWithoutBarsIsStillClipped) {
    const std::string url = server->url("/plain.png");
    const zu::img::Pixels picture = Decode(Query(url));
    EXPECT_EQ(picture.width, 320);
    EXPECT_EQ(picture.height, 240);
    EXPECT_TRUE(fs::exists(Path(url, ".clipped")));
}

TEST_F(ThumbnailArt, OtherKindsAndDisabledArtAreNotFoundWithoutARequest) {
    const std::string url = server->url("/barred.png");
    EXPECT_THROW(Query(url, album_art_ids::cover_back), exception_album_art_not_found);
    EXPECT_THROW(Query(""), exception_album_art_not_found);
    settings::album_art_enable.set(false);
    service_impl_single_t<zu::art::Extractor> extractor;
    auto instance = extractor.open(nullptr, "zu+https://h.test/watch?v=x", g_abort_dummy);
    try {
        instance->query(album_art_ids::cover_front, g_abort_dummy);
        ADD_FAILURE() << "answered";
    } catch (const exception_album_art_not_found& e) {
        EXPECT_STREQ(e.what(), "Attached picture not found");
    }
    EXPECT_TRUE(server->requests().empty());
}

TEST_F(ThumbnailArt, AnUnwritableCacheWarnsTwiceAndStillAnswers) {
    settings::album_art_cache_dst.set(zu::cache::Destination::custom);
    // Below a regular file no folder can be made, even for root.
    std::ofstream(dir / "file") << "x";
    settings::album_art_cache_path.set(dir / "file/cache");
    video_test::LogRecorder log;
    const std::string url = server->url("/barred.png");
    EXPECT_EQ(Decode(Query(url)).height, 360);
    EXPECT_EQ(log.count("[warning] could not cache original thumbnail for '" + url + "': "), 1);
    EXPECT_EQ(log.count("[warning] could not cache clipped thumbnail for '" + url + "': "), 1);
}

TEST_F(ThumbnailArt, ADroppedDownloadLeavesNothingAndTheNextQueryDownloadsAgain) {
    // A server that drops every reply half-way: the query fails after the
    // providers' retries (one, at once, with no delay allowed) and leaves
    // nothing in the cache.
    settings::net_max_delay.set(0);
    // (A resumed request finds the connection closed at once.)
    kvtest::httpStub dropping(dir.path(), "{'/cut.png': [" + Cut(barred) + ", {'raw': b''}]}");
    EXPECT_ANY_THROW(Query(dropping.url("/cut.png")));
    const std::size_t attempts = dropping.requests().size();
    ASSERT_GE(attempts, 1u);
    for (const auto& entry : fs::directory_iterator(Cache()))
        ADD_FAILURE() << "left: " << entry.path();

    // One that drops as often and then answers whole: the next query
    // downloads again and caches.
    kvtest::httpStub recovering(dir.path(), "{'/cut.png': [" + Cut(barred) + "] + [{'raw': b''}] * " +
                                                std::to_string(attempts - 1) + " + [{'file': '" + barred +
                                                "'}]}");
    const std::string url = recovering.url("/cut.png");
    EXPECT_ANY_THROW(Query(url));
    EXPECT_FALSE(fs::exists(Path(url, ".original")));
    EXPECT_FALSE(fs::exists(Path(url, ".clipped")));
    EXPECT_EQ(Decode(Query(url)).height, 360);
    EXPECT_EQ(recovering.requests().size(), attempts + 1);
    EXPECT_EQ(video_test::read_file(Path(url, ".original")), video_test::read_file(barred));
}

TEST_F(ThumbnailArt, UrlsOfOneStemKeepTheirOwnPictures) {
    const std::string slash = server->url("/a/b"), colon = server->url("/a:b");
    ASSERT_EQ(zu::art::ThumbnailStem(slash), zu::art::ThumbnailStem(colon));
    EXPECT_EQ(Decode(Query(slash)).width, 640);
    EXPECT_EQ(Decode(Query(colon)).width, 320);
    EXPECT_EQ(Decode(Query(slash)).width, 640);
}

TEST(ThumbnailNames, TheStemReplacesWhatFileNamesCannotHold) {
    EXPECT_EQ(zu::art::ThumbnailStem("x:/y?z<w"), "x--yz_w");
    EXPECT_EQ(zu::art::ThumbnailStem("a\"b*c|d>e\\f\x01g"), "a''bxc_d_e-f_g");
    const std::string long_url = "https://h.test/" + std::string(600, 'a');
    const std::string name = zu::art::ThumbnailFileName(long_url);
    EXPECT_LE(name.size() + std::strlen(".original"), 255u);
    EXPECT_NE(zu::art::ThumbnailFileName(long_url), zu::art::ThumbnailFileName(long_url + "b"));
}

TEST(ThumbnailNames, ItemsAndTheExtensionInAnyCaseAreClaimed) {
    video_test::core();
    service_impl_single_t<zu::art::Extractor> extractor;
    EXPECT_TRUE(extractor.is_our_path("zu+https://h.test/watch?v=1", ""));
    EXPECT_TRUE(extractor.is_our_path("/music/x.TAM_Deridod", "TAM_Deridod"));
    EXPECT_FALSE(extractor.is_our_path("/music/x.flac", "flac"));
    EXPECT_FALSE(extractor.is_our_path("https://h.test/x.jpg", "jpg"));
}

} // namespace

#include "foundation/kv/tests/support/net_peers.h"
#include "plugins/video/album/maker/service/release_service.h"
#include "plugins/video/core/abort.h"

namespace {

// The album maker's catalogue as the program reaches it: over TLS with
// certificate checks, its host mapped to a peer on loopback that serves
// canned replies and logs each request with its time.
class MusicCatalogue : public ::testing::Test {
protected:
    static constexpr const char* kId = "4e5d8b58-0f1c-4b8e-9f4a-2f9d7b1f0c11";
    void SetUp() override {
        video_test::core();
        video_test::clear_proxy_environment();
        const std::string openssl = "cd '" + dir.path() + "' && openssl ";
        ASSERT_EQ(std::system((openssl +
                               "req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj /CN=TestCA "
                               ">/dev/null 2>&1 && openssl req -newkey rsa:2048 -nodes -keyout server.key -out "
                               "server.csr -subj /CN=musicmeta.test >/dev/null 2>&1 && printf "
                               "'subjectAltName=DNS:musicmeta.test' > ext.cnf && openssl x509 -req -in server.csr "
                               "-CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 -extfile ext.cnf "
                               ">/dev/null 2>&1")
                                  .c_str()),
                  0);
        std::ofstream(dir / "search.xml")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><metadata><release-list count=\"1\"><release id=\"" << kId
            << "\"><title>Animals</title><date>1977-01-23</date><country>GB</country><medium-list count=\"1\">"
               "<medium><format>CD</format><track-list count=\"2\"/></medium></medium-list></release>"
               "</release-list></metadata>";
        std::ofstream(dir / "lookup.xml")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><metadata><release id=\"" << kId
            << "\"><medium-list count=\"1\"><medium position=\"1\"><track-list count=\"2\">"
               "<track position=\"1\"><length>180000</length><recording><title>One</title></recording></track>"
               "<track position=\"2\"><length>200000</length><recording><title>Two</title></recording></track>"
               "</track-list></medium></medium-list></release></metadata>";
        Routes(0);
        server = std::make_unique<kvtest::scriptedServer>(
            dir.path(), video_test::read_file(std::string(TAM_SOURCE_DIR) + "/plugins/video/testing/catalogue_peer.py"),
            std::vector<std::string>{dir / "routes.json", dir / "requests.log", dir / "server.pem",
                                     dir / "server.key"});
        inet::StartManager();
        inet::SetTestNetworkHooks({"musicmeta.test:443:127.0.0.1:" + std::to_string(server->port())},
                                  dir / "ca.pem");
    }
    void TearDown() override {
        inet::SetTestNetworkHooks({}, "");
        inet::StopManager();
        server.reset();
    }
    void Routes(double hold) {
        std::ofstream(dir / "routes.json") << "{\"/ws/2/release/\": {\"body_file\": \"" << (dir / "search.xml")
                                           << "\", \"hold\": " << hold << "}, \"/ws/2/release/" << kId
                                           << "\": {\"body_file\": \"" << (dir / "lookup.xml") << "\"}}";
    }
    struct Logged {
        std::string client;
        double time = 0;
        std::string path;
    };
    std::vector<Logged> Log() {
        std::vector<Logged> lines;
        std::ifstream in(dir / "requests.log");
        for (Logged line; in >> line.client >> line.time >> line.path;)
            lines.push_back(line);
        return lines;
    }

    video_test::TestDir dir;
    std::unique_ptr<kvtest::scriptedServer> server;
    zu::album::RequestSpacing spacing;
};

TEST_F(MusicCatalogue, ASearchAndALookupTwoSecondsApartFromLoopbackOnly) {
    const auto releases = zu::album::RequestAlbums(
        zu::album::SearchQuery("\"Blue Hour\"", "Animals", {}, false), *util::abort::never(), spacing);
    ASSERT_EQ(releases.size(), 1u);
    EXPECT_EQ(releases[0].title(), "Animals");
    release_db::Release release = releases[0];
    ASSERT_TRUE(zu::album::RequestTracks(release, *util::abort::never(), spacing));
    ASSERT_EQ(release.media(0).tracks_size(), 2);
    EXPECT_EQ(release.media(0).tracks(0).length(), 180);
    EXPECT_EQ(release.media(0).tracks(1).offset(), 180);
    EXPECT_EQ(release.media(0).tracks(1).title(), "Two");

    const std::vector<Logged> log = Log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].path, "/ws/2/release/?limit=100&query=artist%3A%22Blue+Hour%22+AND+release%3AAnimals");
    EXPECT_EQ(log[1].path, std::string("/ws/2/release/") + kId + "?inc=recordings");
    for (const Logged& line : log)
        EXPECT_EQ(line.client, "127.0.0.1");
    EXPECT_GE(log[1].time - log[0].time, 2.0);
}

TEST_F(MusicCatalogue, AServerOutsideTheTrustedAuthoritiesGivesNoReleases) {
    inet::SetTestNetworkHooks({"musicmeta.test:443:127.0.0.1:" + std::to_string(server->port())}, "");
    video_test::LogRecorder log;
    EXPECT_TRUE(zu::album::RequestAlbums("release:Animals", *util::abort::never(), spacing).empty());
    EXPECT_EQ(log.count("[error] could not retrieve release info: "), 1) << ::testing::PrintToString(log.lines());
}

TEST_F(MusicCatalogue, AHeldReplyEndsWhenTheJobIsAborted) {
    Routes(30);
    const auto token = util::abort::Timeout(500);
    EXPECT_THROW(zu::album::RequestAlbums("release:Animals", *token, spacing), tamberlyne_io::exception_aborted);
    ASSERT_EQ(Log().size(), 1u) << "the request reached the catalogue";
}

} // namespace

#include "player/core/config/config_store.h"
#include "plugins/video/input/fs/item_file.h"
#include "sdk/input/input.h"
#include "sdk/metadb/metadb.h"
#include "sdk/testing/info_track.h"
#include "sdk/ui/album_art_manager.h"

namespace {

// The track database after the player read the item: each track read holds
// the info its input gave.
class ReadTracks : public metadb {
public:
    std::map<std::string, service_ptr_t<tam_testing::info_track>> tracks;
    void lock_info_scope() override {}
    void unlock_info_scope() override {}
    void handle_create(metadb_handle_ptr& out, const playable_location& location) override {
        auto& track = tracks[location.get_path()];
        if (track.is_empty()) track = new service_impl_t<tam_testing::info_track>(location.get_path());
        out = track;
    }
    void query_location(metadb_v2_rec_t& out, const playable_location&) override { out = {}; }
    // Reads the track's info through the player's input manager, as the
    // player does when the track enters a playlist.
    metadb_handle_ptr Read(const std::string& path) {
        service_ptr_t<input_info_reader> reader;
        input_entry::g_open_for_info_read(reader, nullptr, path.c_str(), g_abort_dummy);
        service_ptr_t<tam_testing::info_record> record = new service_impl_t<tam_testing::info_record>();
        reader->get_info(0, record->data, g_abort_dummy);
        metadb_handle_ptr track;
        handle_create(track, playable_location(path.c_str(), 0));
        tracks[path]->record = record;
        return track;
    }
};

// The front cover of an item as the player's album-art manager answers it,
// with the player's own input manager choosing who reads the item.
class ItemCover : public ThumbnailArt {
protected:
    void SetUp() override {
        ThumbnailArt::SetUp();
        video_test::core().add<metadb>(service_ptr_t<metadb>(&tracks));
        // The player's settings (the decoders' order among them) in a store
        // of this test's own.
        config_store_impl::options options;
        options.folder = dir.path();
        options.poster = [](std::function<void()>) {};
        options.writeDelaySeconds = 60.0;
        config = std::make_unique<service_impl_single_t<config_store_impl>>(options);
        video_test::core().clear_class(tlyn::configStore::class_guid);
        video_test::core().add<tlyn::configStore>(service_ptr_t<tlyn::configStore>(config.get()));
    }
    void TearDown() override {
        video_test::core().clear_class(tlyn::configStore::class_guid);
        video_test::core().clear_class(metadb::class_guid);
        ThumbnailArt::TearDown();
    }
    // An item the player has analysed before: its record holds the title,
    // the analysis time and the thumbnail's address.
    void StoredItem(const std::string& item, const std::string& thumbnail) {
        zu::fs::File record;
        record.Open(item, tamberlyne_io::file_ptr(), g_abort_dummy);
        record.EnsureLoaded();
        record.MergeTech({{sa::Property::title, "T"}, {sa::Property::thumbnail_url, thumbnail}}, true);
        record.length = 400;
        record.timestamp = 133000000000000000;
        record.techModified = true;
        record.Save(g_abort_dummy);
    }
    std::string Front(const metadb_handle_ptr& track) {
        zcl::list_t<metadb_handle_ptr> items;
        items.add_item(track);
        zcl::list_t<GUID> types;
        types.add_item(album_art_ids::cover_front);
        const auto reader = service_get_checked<album_art_manager_v2>()->open(items, types, g_abort_dummy);
        return Bytes(reader->query(album_art_ids::cover_front, g_abort_dummy));
    }

    service_impl_single_t<ReadTracks> tracks;
    std::unique_ptr<service_impl_single_t<config_store_impl>> config;
};

TEST_F(ItemCover, TheManagerAnswersTheCroppedThumbnailAsTheFrontCover) {
    const std::string item = "zu+https://h.test/watch?v=cover";
    StoredItem(item, server->url("/barred.png"));
    const metadb_handle_ptr track = tracks.Read(item);
    const std::string front = Front(track);
    const zu::img::Pixels picture = Decode(front);
    EXPECT_EQ(picture.width, 640);
    EXPECT_EQ(picture.height, 360);
    EXPECT_EQ(front, video_test::read_file(Path(server->url("/barred.png"), ".clipped")));
    EXPECT_EQ(Requests("/barred.png"), 1u);
}

} // namespace
