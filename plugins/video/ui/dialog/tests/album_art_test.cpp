// Thumbnails as front covers, with the program's own picture codec: dark bars
// cut off pictures made by ffmpeg, the JPEG written back, and the two cache
// files of a thumbnail served on loopback (written whole or not at all, read
// instead of a second download, kept apart for URLs of one stem); an item's
// front cover through the player's album-art manager; and the album maker's
// "Finish" on an item made by ffmpeg in a playlist of the player's own
// playlist manager.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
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

// Copies by size() rather than up to a zero byte, so a picture's binary content survives whole and
// can be compared with a cache file or handed to Decode.
std::string Bytes(const tlyn::memBlock::ptr& block) {
    return std::string(static_cast<const char*>(block->data()), block->size());
}

// A picture that doesn't decode is reported as a non-fatal failure and comes back as a
// default-made Pixels. The calling test therefore runs on, and its own checks of width and height
// speak about that empty picture instead of reading through an empty optional.
zu::img::Pixels Decode(const std::string& bytes) {
    auto picture = zu::art::ImageFromMemory(bytes.data(), bytes.size());
    EXPECT_TRUE(picture.has_value());
    return picture.value_or(zu::img::Pixels{});
}

// A 640x480 picture: grey 640x360 between bars of 60 rows of colour bar.
std::string Barred(const video_test::TestDir& dir, const std::string& name,
                   const std::string& bar = "0x141414") {
    const std::string path = dir / name;
    // The pad filter takes canvas width, canvas height, x and y: the 360 grey rows start at row
    // 60, which leaves 480 - 60 - 360 = 60 rows for the lower bar.
    video_test::make(
        "-f lavfi -i color=c=0x808080:s=640x360 -vf pad=640:480:0:60:color=" + bar + " -frames:v 1", path);
    // The file stays in the folder after its bytes are returned. ThumbnailArt depends on that: it
    // ignores the returned bytes and has its server send the file.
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
    // Just the address of this byte counts. A static has an address that no other object shares,
    // so it can stand for a module without colliding with a handle made the same way elsewhere.
    static char module_place;
    const auto module = reinterpret_cast<ui::HINSTANCE>(&module_place);
    const std::string png = Barred(dir, "resource.png", "0x3060C0");
    static const std::string kept = png; // a resource's bytes outlive its registration
    static const std::string not_a_picture = "not a picture";
    // This is a view and not a copy: the string behind it must live for as long as the registered
    // resource may be read. That is why the static strings are registered and the local png is
    // not.
    const auto as_bytes = [](const std::string& s) {
        return std::span<const ui::BYTE>(reinterpret_cast<const ui::BYTE*>(s.data()), s.size());
    };
    // All three registrations have to succeed first. Otherwise the empty result expected for
    // "empty" and "text" below could come from a name that was never there, and would say nothing
    // about how their contents are handled.
    ASSERT_TRUE(ui::register_resource(module, "PNG", "cover", as_bytes(kept)));
    ASSERT_TRUE(ui::register_resource(module, "PNG", "empty", {}));
    ASSERT_TRUE(ui::register_resource(module, "PNG", "text", as_bytes(not_a_picture)));

    // The order of arguments differs from the registration: here the name comes before the type,
    // there the type before the name. Both are strings, so a swap compiles and simply finds
    // nothing.
    const auto picture = zu::art::ImageFromResource(module, "cover", "PNG");
    ASSERT_TRUE(picture);
    // The same bytes decoded directly serve as the reference, so the comparison below covers each
    // pixel and not just the size.
    const zu::img::Pixels direct = Decode(png);
    EXPECT_EQ(picture->width, 640);
    EXPECT_EQ(picture->height, 480);
    EXPECT_EQ(picture->data, direct.data);
    EXPECT_FALSE(zu::art::ImageFromResource(module, "missing", "PNG"));
    // The name exists, but under the type "PNG". A lookup has to match type and name together.
    EXPECT_FALSE(zu::art::ImageFromResource(module, "cover", "JPEG"));
    EXPECT_FALSE(zu::art::ImageFromResource(module, "empty", "PNG"));
    EXPECT_FALSE(zu::art::ImageFromResource(module, "text", "PNG"));
    // Each entry is taken out again whether or not its picture could be decoded, and the true
    // result confirms it was still registered. The lookup after the loop needs "cover" to be gone.
    for (const char* name : {"cover", "empty", "text"})
        EXPECT_TRUE(ui::unregister_resource(module, "PNG", name));
    EXPECT_FALSE(zu::art::ImageFromResource(module, "cover", "PNG")) << "after the module let it go";
}

// Two shades are tried because the cut must not depend on pure black: 0x141414 is 20 of 255 in
// each channel and still has to count as a bar.
TEST_F(ImageHelpers, BarsOfNearBlackAreCutOff) {
    for (const char* bar : {"0x000000", "0x141414"}) {
        // The colour is part of the file name, so the second round writes a new file instead of
        // running into the first one.
        const std::string png = Barred(dir, std::string("bar") + bar + ".png", bar);
        const auto cropped = zu::art::RemoveBlackAreas(png.data(), png.size());
        ASSERT_TRUE(cropped) << bar;
        EXPECT_EQ(cropped->width, 640) << bar;
        EXPECT_EQ(cropped->height, 360) << bar;
        // A height of 360 alone would also fit a cut that took the wrong rows, for example rows 0
        // to 359 with the upper bar still in them. The first pixel being the grey of the middle
        // part shows that the cut began at row 60. The mask drops the top byte, which is not part
        // of the colour.
        EXPECT_EQ(cropped->at(0, 0) & 0xFFFFFF, 0x808080u) << bar;
    }
}

// Here each row looks like a bar, so cutting them all would leave a picture without rows. The rule
// is that such a picture comes back at its full size.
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
    // A null pointer with length zero is a valid call and means no picture, just as undecodable
    // bytes do.
    EXPECT_FALSE(zu::art::RemoveBlackAreas(nullptr, 0));
}

TEST_F(ImageHelpers, ACutJpegGivesNothingOrAPictureOfItsHeadersSize) {
    const std::string path = dir / "whole.jpg";
    video_test::make("-f lavfi -i testsrc=s=320x240 -frames:v 1", path);
    const std::string jpeg = video_test::read_file(path);
    // The cuts fall at telling places: 2 bytes are the start marker alone, 20 bytes end among the
    // headers, a third of the file ends further on, and the last one lacks just the two bytes of
    // the end marker.
    for (std::size_t keep : {std::size_t(2), std::size_t(20), jpeg.size() / 3, jpeg.size() - 2}) {
        const auto picture = zu::art::ImageFromMemory(jpeg.data(), keep);
        // Both outcomes are accepted, because how much of a cut JPEG can be decoded is up to the
        // codec. What may not happen is a picture whose size differs from the 320x240 of the
        // header, since callers lay out pixels by that size.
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
    // The PNG is put together by hand: each row is a filter byte of 0 followed by one grey byte
    // per pixel, the header declares 8-bit greyscale, and each chunk gets its length and a CRC
    // over type and data. The file is thus well formed, and its dimensions are what the test is
    // about.
    const std::string script =
        "import struct,sys,zlib\n"
        "w,h=int(sys.argv[1]),int(sys.argv[2])\n"
        "def chunk(t,d): return struct.pack('>I',len(d))+t+d+struct.pack('>I',zlib.crc32(t+d)&0xffffffff)\n"
        "z=zlib.compressobj(9); row=b'\\x00'+b'\\x80'*w\n"
        "data=b''.join(z.compress(row) for _ in range(h))+z.flush()\n"
        "sys.stdout.buffer.write(b'\\x89PNG\\r\\n\\x1a\\n'+chunk(b'IHDR',struct.pack('>IIBBBBB',w,h,8,0,0,0,"
        "0))"
        "+chunk(b'IDAT',data)+chunk(b'IEND',b''))\n";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // script before python3 opens it.
    std::ofstream(dir / "png.py") << script;
    video_test::command_output("python3 '" + (dir / "png.py") + "' " + std::to_string(width) + " " +
                               std::to_string(height) + " > '" + path + "'");
    return video_test::read_file(path);
}

TEST_F(ImageHelpers, OversizedPicturesAreRefusedBeforeDecoding) {
    // 16384 is the widest picture that must still be accepted. Together with the 16385 below it
    // pins the limit to the exact pixel, so a change from "greater than" to "at least" in the
    // check would show.
    const std::string fits = GreyPng(dir, 16384, 2);
    const auto picture = zu::art::ImageFromMemory(fits.data(), fits.size());
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, 16384);
    // The three sizes fail in different ways: height alone (1 x 100000), width by a single pixel
    // (16385 x 2), and both sides at once, which would be 900,000,000 pixels to allocate if the
    // size were not checked first.
    for (const auto& [w, h] : {std::pair{1, 100000}, std::pair{16385, 2}, std::pair{30000, 30000}}) {
        const std::string png = GreyPng(dir, w, h);
        // A PNG's signature and header chunk take 8 + 25 = 33 bytes. Without this check an empty
        // file, left by a script that failed, would be refused as well and the test would pass
        // without having tried a large picture.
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
    // A JPEG begins with the marker FF D8, and the FF after it opens the next marker.
    EXPECT_EQ(jpeg.substr(0, 3), "\xFF\xD8\xFF");
    // djpeg, a decoder apart from the player's, reads it: a second opinion on
    // its size and its colour. Its greyscale PGM is "P5 W H 255" and the
    // rows of bytes.
    const std::string path = dir / "ours.jpg";
    std::ofstream(path, std::ios::binary) << jpeg;
    const std::string pgm = video_test::command_output("djpeg -grayscale -pnm '" + path + "'");
    std::istringstream header(pgm);
    std::string magic;
    int width = 0, height = 0, maximum = 0;
    header >> magic >> width >> height >> maximum;
    ASSERT_EQ(magic, "P5") << "djpeg (package libjpeg-turbo-progs) gave no picture";
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 360);
    EXPECT_EQ(maximum, 255);
    const std::size_t pixels = std::size_t(width) * std::size_t(height);
    // Besides catching a short output, this keeps the unsigned subtraction pgm.size() - pixels in
    // the loop from wrapping round to a huge index.
    ASSERT_GE(pgm.size(), pixels);
    double djpeg_sum = 0;
    // The grey values are the last 640 x 360 = 230400 bytes. Counting back from the end spares the
    // test from working out how long the text header was.
    for (std::size_t i = pgm.size() - pixels; i < pgm.size(); ++i)
        djpeg_sum += double(static_cast<unsigned char>(pgm[i]));
    // The source grey 0x80 is 128. JPEG is lossy, so the mean is allowed to drift by 2 rather than
    // having to match exactly.
    EXPECT_NEAR(djpeg_sum / double(pixels), 128.0, 2.0);
    const zu::img::Pixels back = Decode(jpeg);
    ASSERT_EQ(back.width, 640);
    ASSERT_EQ(back.height, 360);
    double sum = 0;
    // Takes the middle colour byte of each pixel, the green one. The picture is grey, so any of
    // the three channels would give the same mean.
    for (uint32_t p : back.data)
        sum += double((p >> 8) & 0xFF);
    EXPECT_NEAR(sum / double(back.data.size()), 128.0, 2.0);

    // An unknown format is reported by the result, and the output string has to stay empty, so
    // that a caller can't take leftovers for a picture.
    std::string none;
    EXPECT_FALSE(zu::art::EncodeBitmap("no-such-format", none, *cropped));
    EXPECT_TRUE(none.empty());
}

class ThumbnailArt : public ::testing::Test {
protected:
    // The proxy variables are cleared before the HTTP manager starts, so the downloads go straight
    // to the loopback server. The old cache is removed because a file left from earlier could
    // answer a query without a download, and the tests count requests.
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
        // These settings belong to the process and not to the fixture, so each one that a test
        // here may change is put back, whichever test ran. A new test that changes another setting
        // has to add it to this list, or the tests after it inherit the value.
        for (cfgex::base* s : std::initializer_list<cfgex::base*>{
                 &settings::album_art_remove_black_areas, &settings::album_art_enable,
                 &settings::album_art_cache_dst, &settings::album_art_cache_path, &settings::net_max_delay})
            s->reset();
    }
    static std::string Cache() {
        tamberlyne_io::abort_callback_impl abort;
        return zu::cache::GetCacheDirectory(zu::cache::kThumbnails, util::abort::Tlyn(abort));
    }
    // Uses the same naming function as the code under test. The two cache files of a URL share
    // this base and differ by their extension, ".original" or ".clipped".
    std::string Path(const std::string& url, const char* extension) {
        return Cache() + zu::art::ThumbnailFileName(url) + extension;
    }
    // Each call makes a new extractor instance, so nothing held in an earlier one can answer. What
    // carries over from one query to the next has to come from the cache files, and that is what
    // the tests with two queries examine.
    std::string Query(const std::string& url, const GUID& what = album_art_ids::cover_front) {
        service_impl_single_t<zu::art::ExtractorInstance> instance(url);
        return Bytes(instance.query(what, g_abort_dummy));
    }
    std::size_t Requests(const std::string& path) {
        std::size_t n = 0;
        // The space after the path makes the match exact: counting "/a" would not take in a
        // request for "/a/b". A position of 0 ties it to the request line instead of some header
        // further down.
        for (const auto& r : server->requests())
            if (r.head.find("GET " + path + " ") == 0) ++n;
        return n;
    }

    video_test::TestDir dir;
    // Both paths are built from dir, so dir has to be declared before them. They are only names at
    // this point; SetUp makes the files.
    const std::string barred = dir / "barred.png", plain = dir / "plain.png";
    std::string Routes() const {
        // The routes are written as Python source. "/a/b" and "/a:b" deliberately lead to pictures
        // of different widths, 640 and 320, so a mix-up between the two URLs can be seen from the
        // width alone.
        return "{'/barred.png': [{'file': '" + barred + "'}], '/plain.png': [{'file': '" + plain +
               "'}], '/a/b': [{'file': '" + barred + "'}], '/a:b': [{'file': '" + plain + "'}]}";
    }
    std::unique_ptr<kvtest::httpStub> server;
    // A reply that promises the whole picture and stops after 500 bytes.
    static std::string Cut(const std::string& file) {
        // The expression is Python: %d is filled with the length of the whole file, while the
        // slice [:500] limits the body. The client is told to expect more than it gets and can
        // recognise the reply as incomplete.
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
    // One file keeps the download byte for byte, bars included; the other holds exactly what the
    // query answered.
    EXPECT_EQ(video_test::read_file(Path(url, ".original")), video_test::read_file(dir / "barred.png"));
    EXPECT_EQ(video_test::read_file(Path(url, ".clipped")), first);
    // The mask removes everything but the permission bits. What remains must be read and write for
    // the owner and nothing for group or others.
    EXPECT_EQ(fs::status(Path(url, ".clipped")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    EXPECT_EQ(Query(url), first);
    // The count covers both queries above: the first one downloaded, the second found its answer
    // in the cache.
    EXPECT_EQ(Requests("/barred.png"), 1u);
}

TEST_F(ThumbnailArt, WithoutCroppingTheDownloadedBytesAreAnswered) {
    settings::album_art_remove_black_areas.set(false);
    const std::string url = server->url("/barred.png");
    EXPECT_EQ(Query(url), video_test::read_file(dir / "barred.png"));
    // The ".clipped" file is written even when nothing gets cropped. The second query then has to
    // give the same downloaded bytes without asking the server again.
    EXPECT_TRUE(fs::exists(Path(url, ".clipped")));
    EXPECT_EQ(Query(url), video_test::read_file(dir / "barred.png"));
    EXPECT_EQ(Requests("/barred.png"), 1u);
}

TEST_F(ThumbnailArt, OnlyTheOriginalLeftIsAnsweredAndNothingWritten) {
    const std::string url = server->url("/barred.png");
    Query(url);
    fs::remove(Path(url, ".clipped"));
    // With the clipped file gone, the answer changes from the cropped picture of 360 rows to the
    // stored original with all 480. The query neither crops again nor rebuilds the missing file,
    // and it does not download either.
    EXPECT_EQ(Query(url), video_test::read_file(dir / "barred.png"));
    EXPECT_FALSE(fs::exists(Path(url, ".clipped")));
    EXPECT_EQ(Requests("/barred.png"), 1u);
}

TEST_F(ThumbnailArt, APictureWithoutBarsIsStillClipped) {
    const std::string url = server->url("/plain.png");
    const zu::img::Pixels picture = Decode(Query(url));
    EXPECT_EQ(picture.width, 320);
    EXPECT_EQ(picture.height, 240);
    // The size stays 320x240 because there is nothing to cut, yet the clipped file has to exist
    // all the same. Otherwise a picture without bars would look like one whose clipped file was
    // lost.
    EXPECT_TRUE(fs::exists(Path(url, ".clipped")));
}

TEST_F(ThumbnailArt, OtherKindsAndDisabledArtAreNotFoundWithoutARequest) {
    const std::string url = server->url("/barred.png");
    EXPECT_THROW(Query(url, album_art_ids::cover_back), exception_album_art_not_found);
    // An empty address is treated as "no cover", the same answer as for a kind of picture that
    // isn't offered, and not as a failed download.
    EXPECT_THROW(Query(""), exception_album_art_not_found);
    settings::album_art_enable.set(false);
    service_impl_single_t<zu::art::Extractor> extractor;
    auto instance = extractor.open(nullptr, "zu+https://h.test/watch?v=x", g_abort_dummy);
    // Written out as try and catch because the message is checked as well as the type. The
    // ADD_FAILURE after the query catches the case where nothing is thrown at all. Note that open
    // succeeds even with covers disabled; it is the query that refuses.
    try {
        instance->query(album_art_ids::cover_front, g_abort_dummy);
        ADD_FAILURE() << "answered";
    } catch (const exception_album_art_not_found& e) {
        EXPECT_STREQ(e.what(), "Attached picture not found");
    }
    // The back-cover query was given this server's own URL, so a download made before the kind was
    // checked would be on record here.
    EXPECT_TRUE(server->requests().empty());
}

TEST_F(ThumbnailArt, AnUnwritableCacheWarnsTwiceAndStillAnswers) {
    settings::album_art_cache_dst.set(zu::cache::Destination::custom);
    // Below a regular file no folder can be made, even for root.
    std::ofstream(dir / "file") << "x";
    settings::album_art_cache_path.set(dir / "file/cache");
    // The recorder has to exist before the query, since the warnings are logged while the query
    // runs.
    video_test::LogRecorder log;
    const std::string url = server->url("/barred.png");
    // A height of 360 shows that the crop works on the downloaded bytes in memory and does not
    // need the cache files to have been written.
    EXPECT_EQ(Decode(Query(url)).height, 360);
    // One warning per file is expected, each naming the URL. The searched text stops after the
    // colon, because the reason that follows depends on the system.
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
    // The number of tries is measured here instead of being written down, so that the second
    // server can be set to drop exactly as many replies as one query uses up.
    const std::size_t attempts = dropping.requests().size();
    // Also guards the attempts - 1 below, which would wrap round to a huge count if no request had
    // arrived.
    ASSERT_GE(attempts, 1u);
    // Walks the whole folder instead of looking for the two known names, so a half-written file
    // under a temporary name would be found too.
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
    // With 2 tries per query, for instance, the server holds the cut reply, 2 - 1 = 1 empty reply
    // and then the whole file. The first query uses up two replies, the second gets the third, and
    // the total is 2 + 1 = 3.
    EXPECT_EQ(recovering.requests().size(), attempts + 1);
    EXPECT_EQ(video_test::read_file(Path(url, ".original")), video_test::read_file(barred));
}

TEST_F(ThumbnailArt, UrlsOfOneStemKeepTheirOwnPictures) {
    const std::string slash = server->url("/a/b"), colon = server->url("/a:b");
    // This is the precondition of the test: if the stems differed, the pictures would be kept
    // apart trivially and the rest would prove nothing.
    ASSERT_EQ(zu::art::ThumbnailStem(slash), zu::art::ThumbnailStem(colon));
    EXPECT_EQ(Decode(Query(slash)).width, 640);
    EXPECT_EQ(Decode(Query(colon)).width, 320);
    // Asking for the first URL again is the real check. Had the second picture overwritten the
    // first one's files, the width would now be 320.
    EXPECT_EQ(Decode(Query(slash)).width, 640);
}

TEST(ThumbnailNames, TheStemReplacesWhatFileNamesCannotHold) {
    // Character by character: the colon and the slash each become "-", the question mark is
    // dropped and "<" becomes "_", which gives "x--yz_w".
    EXPECT_EQ(zu::art::ThumbnailStem("x:/y?z<w"), "x--yz_w");
    // The remaining replacements: a double quote becomes two single ones, "*" becomes "x", "|",
    // ">" and the control character 1 become "_", and the backslash becomes "-". The stem can
    // therefore be longer than the text it came from.
    EXPECT_EQ(zu::art::ThumbnailStem("a\"b*c|d>e\\f\x01g"), "a''bxc_d_e-f_g");
    // This URL has 15 + 600 = 615 characters, far more than a file name of 255 bytes can hold, so
    // the name has to be shortened.
    const std::string long_url = "https://h.test/" + std::string(600, 'a');
    const std::string name = zu::art::ThumbnailFileName(long_url);
    // ".original" is the longer of the two extensions with its 9 characters, so a name that leaves
    // room for it, at most 246 bytes, leaves room for ".clipped" too.
    EXPECT_LE(name.size() + std::strlen(".original"), 255u);
    // The two URLs differ in nothing but one character at the very end. A name made by cutting off
    // the tail would be the same for both, so it has to depend on the whole URL.
    EXPECT_NE(zu::art::ThumbnailFileName(long_url), zu::art::ThumbnailFileName(long_url + "b"));
}

TEST(ThumbnailNames, ItemsAndTheExtensionInAnyCaseAreClaimed) {
    video_test::core();
    service_impl_single_t<zu::art::Extractor> extractor;
    // The first argument is enough here: an item is recognised by its "zu+" scheme, with no
    // extension given. The next line is the other way in, by the extension, whose case doesn't
    // matter.
    EXPECT_TRUE(extractor.is_our_path("zu+https://h.test/watch?v=1", ""));
    EXPECT_TRUE(extractor.is_our_path("/music/x.TAM_Deridod", "TAM_Deridod"));
    EXPECT_FALSE(extractor.is_our_path("/music/x.flac", "flac"));
    // A plain web address is not claimed, even for a picture; without the "zu+" prefix it is left
    // to others.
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
    // The same id stands in the search reply, in the lookup reply and in the path of the second
    // route. That ties the steps together: a lookup reaches its route if it uses the id that the
    // search returned.
    static constexpr const char* kId = "4e5d8b58-0f1c-4b8e-9f4a-2f9d7b1f0c11";
    void SetUp() override {
        video_test::core();
        video_test::clear_proxy_environment();
        const std::string openssl = "cd '" + dir.path() + "' && openssl ";
        // Makes a test authority and a server certificate signed by it, both valid for two days.
        // The host stands in subjectAltName because that is the field that name checks go by. The
        // commands are joined with &&, so the result is 0 only when each of them worked, and a
        // failure ends the set-up here.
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
        // Lengths are given in milliseconds: 180000 and 200000 stand for tracks of 180 and 200
        // seconds. The first reply names just a track count, so titles and lengths have to come
        // from this one.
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
        // The mapping reads host, port, real address, real port. Just the connection is
        // redirected: the request, and with it the name that the certificate is checked against,
        // still says musicmeta.test. The second argument makes the test authority the trusted one.
        inet::SetTestNetworkHooks({"musicmeta.test:443:127.0.0.1:" + std::to_string(server->port())},
                                  dir / "ca.pem");
    }
    void TearDown() override {
        inet::SetTestNetworkHooks({}, "");
        inet::StopManager();
        server.reset();
    }
    // Writes the routes file anew, with the hold applying to the search route alone.
    // AHeldReplyEndsWhenTheJobIsAborted calls it again while the server is already running, so it
    // relies on the peer noticing the new content.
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
        // Each entry is three fields parted by white space, and the loop ends at the first one
        // that can't be read in full. This works because request paths arrive encoded, with "+" or
        // "%20" where a space would be.
        for (Logged line; in >> line.client >> line.time >> line.path;)
            lines.push_back(line);
        return lines;
    }

    video_test::TestDir dir;
    std::unique_ptr<kvtest::scriptedServer> server;
    // One object is passed to each request of a test, since it has to remember the previous
    // request to keep the distance to the next. Being a member, it starts fresh with each test.
    zu::album::RequestSpacing spacing;
};

TEST_F(MusicCatalogue, ASearchAndALookupTwoSecondsApartFromLoopbackOnly) {
    const auto releases = zu::album::RequestAlbums(
        zu::album::SearchQuery("\"Blue Hour\"", "Animals", {}, false), *util::abort::never(), spacing);
    ASSERT_EQ(releases.size(), 1u);
    EXPECT_EQ(releases[0].title(), "Animals");
    release_db::Release release = releases[0];
    // Fills in the release passed to it, which is why the test works on its own copy of the search
    // result.
    ASSERT_TRUE(zu::album::RequestTracks(release, *util::abort::never(), spacing));
    ASSERT_EQ(release.media(0).tracks_size(), 2);
    EXPECT_EQ(release.media(0).tracks(0).length(), 180);
    // A track's offset is the sum of the lengths before it: 0 + 180 for the second track.
    EXPECT_EQ(release.media(0).tracks(1).offset(), 180);
    EXPECT_EQ(release.media(0).tracks(1).title(), "Two");

    const std::vector<Logged> log = Log();
    ASSERT_EQ(log.size(), 2u);
    // The query as it goes over the wire: the quotes around the artist become %22, the colons %3A
    // and the spaces "+".
    EXPECT_EQ(log[0].path, "/ws/2/release/?limit=100&query=artist%3A%22Blue+Hour%22+AND+release%3AAnimals");
    EXPECT_EQ(log[1].path, std::string("/ws/2/release/") + kId + "?inc=recordings");
    for (const Logged& line : log)
        EXPECT_EQ(line.client, "127.0.0.1");
    // Measured by the times in the peer's log, so it is the real distance between arriving
    // requests that counts and not what the client believes it waited.
    EXPECT_GE(log[1].time - log[0].time, 2.0);
}

TEST_F(MusicCatalogue, AServerOutsideTheTrustedAuthoritiesGivesNoReleases) {
    // The mapping stays but the test authority is taken away, so the same server now presents a
    // certificate that nothing vouches for.
    inet::SetTestNetworkHooks({"musicmeta.test:443:127.0.0.1:" + std::to_string(server->port())}, "");
    video_test::LogRecorder log;
    // A failed connection is not thrown at the caller: the result is an empty list and one error
    // line in the log. An abort behaves differently, as the next test shows.
    EXPECT_TRUE(zu::album::RequestAlbums("release:Animals", *util::abort::never(), spacing).empty());
    EXPECT_EQ(log.count("[error] could not retrieve release info: "), 1) << ::testing::PrintToString(log.lines());
}

TEST_F(MusicCatalogue, AHeldReplyEndsWhenTheJobIsAborted) {
    Routes(30);
    // The hold set above is far longer than this timeout, so the request is still waiting for its
    // reply when the abort comes.
    const auto token = util::abort::Timeout(500);
    EXPECT_THROW(zu::album::RequestAlbums("release:Animals", *token, spacing), tamberlyne_io::exception_aborted);
    // Without this check the test would also pass if the abort had struck before anything was
    // sent, and the interruption of a running request would go untested.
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
    // Keyed by path and subsong joined with "#", such as "/dir/a.flac#0". The tracks of one item
    // thus have entries of their own.
    std::map<std::string, service_ptr_t<tam_testing::info_track>> tracks;
    void lock_info_scope() override {}
    void unlock_info_scope() override {}
    // A second call for the same location returns the same object. That lets a record attached
    // later be seen through handles given out before; MakerFinish relies on it when it reads back
    // the new tracks' titles.
    void handle_create(metadb_handle_ptr& out, const playable_location& location) override {
        auto& track = tracks[std::string(location.get_path()) + "#" + std::to_string(location.get_subsong())];
        if (track.is_empty())
            track = new service_impl_t<tam_testing::info_track>(location.get_path(), location.get_subsong());
        out = track;
    }
    // Answers each location with an empty record. Info is to be had from the track object itself,
    // not through this query.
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
        // The key has to be spelled as handle_create builds it. Any other spelling would make
        // operator[] insert an empty pointer, and the assignment would go through it.
        tracks[path + "#0"]->record = record;
        return track;
    }
};

// The front cover of an item as the player's album-art manager answers it,
// with the player's own input manager choosing who reads the item.
class ItemCover : public ThumbnailArt {
protected:
    void SetUp() override {
        ThumbnailArt::SetUp();
        // The player's track database stands in its own class: the one the
        // player's modules bring along is not set up here.
        video_test::core().clear_class(metadb::class_guid);
        // The pointer refers to a member of the fixture, while the core lives on after the test.
        // TearDown therefore has to clear the class before the fixture is destroyed.
        video_test::core().add<metadb>(service_ptr_t<metadb>(&tracks));
        // The player's settings (the decoders' order among them) in a store
        // of this test's own.
        config_store_impl::options options;
        options.folder = dir.path();
        // Functions handed to the poster are dropped, so work that the store wants to defer is
        // never run.
        options.poster = [](std::function<void()>) {};
        options.writeDelaySeconds = 60.0;
        config = std::make_unique<service_impl_single_t<config_store_impl>>(options);
        video_test::core().clear_class(tlyn::configStore::class_guid);
        video_test::core().add<tlyn::configStore>(service_ptr_t<tlyn::configStore>(config.get()));
    }
    // The services come out of the core first, while tracks and config still exist; the base class
    // then stops the HTTP manager and resets the settings.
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
        // The record is loaded before it is changed, so that the new facts are merged into
        // whatever is already stored for the item.
        record.EnsureLoaded();
        record.MergeTech({{sa::Property::title, "T"}, {sa::Property::thumbnail_url, thumbnail}}, true);
        record.length = 400;
        record.timestamp = 133000000000000000;
        // Length and timestamp were assigned as plain fields, so the record is marked as changed
        // by hand before Save.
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
    // Held by pointer because its options need the test's folder and are put together in SetUp,
    // unlike tracks, which needs nothing.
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
    // The item's address and the thumbnail's address are different. Equal bytes here show that the
    // cover was found through the thumbnail address stored in the record and went through the same
    // cropping and cache as in the tests above.
    EXPECT_EQ(front, video_test::read_file(Path(server->url("/barred.png"), ".clipped")));
    EXPECT_EQ(Requests("/barred.png"), 1u);
}

} // namespace

#include "player/playlists/playlist_manager_impl.h"
#include "player/playlists/playlist_store_index.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"
#include "plugins/video/criteria/tests/support/criteria_fixtures.h"
#include "plugins/video/input/item_input.h"
#include "plugins/video/ui/album/make_album_dlg.h"
#include "sdk/config/config_object.h"
#include "sdk/metadb/metadb_io.h"
#include "sdk/testing/instant_threaded_process.h"
#include "sdk/testing/test_metadb_io.h"

namespace {

// The site's analysis of the album's item, answered from a file ffmpeg made:
// what a stream site's extractor would have found for it.
class AnalysedItems : public history::History {
public:
    sa::MediaPtr medium;
    double length = 0;
    void AddCallback(history::Callback*) override {}
    void RemoveCallback(history::Callback*) override {}
    void Wipe() override {}
    // Ignores both the flag and the abort object and overwrites the item's facts with the same
    // ones each time, so the order and number of calls make no difference to a test.
    void Establish(history::Item& item, bool, tamberlyne_io::abort_callback&) override {
        item.properties = {{sa::Property::title, "Animals (whole album)"}, {sa::Property::channel_title, "U"}};
        item.media = {medium};
        item.length = length;
    }
    std::vector<history::Item> GetAll() override { return {}; }
    history::Item GetAt(std::size_t) override { throw std::out_of_range("none"); }
    // Each item counts as known. The caller may pass null to ask just whether it exists; otherwise
    // the result is filled in through Establish.
    bool Find(const zu::ItemInfo& info, history::Item* out) override {
        if (out) {
            out->info = info;
            tamberlyne_io::abort_callback_dummy abort;
            Establish(*out, false, abort);
        }
        return true;
    }
    sa::MediaPtr FindMedium(const std::string&, zu::ItemInfo&, std::string&) override { return nullptr; }
};

// The track database's side of the maker's job: a hint becomes the track's
// info, as the database stores it.
class HintedTracks : public metadb_hint_list {
public:
    explicit HintedTracks(ReadTracks& tracks) : m_tracks(tracks) {}
    // The info is copied, so the caller's object may go away afterwards. Nothing is visible on the
    // track yet: the record waits in m_pending until on_done.
    void add_hint(const metadb_handle_ptr& handle, const file_info& info, const tamberlyne_io::t_filestats2&,
                  bool) override {
        service_ptr_t<tam_testing::info_record> record = new service_impl_t<tam_testing::info_record>();
        record->data.copy_from(info);
        m_pending.emplace_back(handle, record);
    }
    void add_hint_reader(const char*, input_info_reader*, tamberlyne_io::abort_callback&) override {}
    void on_done() override {
        // Records are attached in the order they came, so of two hints for one track the later
        // wins. A handle of another class is skipped, because it has no record to set.
        for (auto& [handle, record] : m_pending)
            if (auto* track = dynamic_cast<tam_testing::info_track*>(handle.get_ptr())) track->record = record;
        m_pending.clear();
    }

private:
    ReadTracks& m_tracks;
    std::vector<std::pair<metadb_handle_ptr, metadb_info_container::ptr>> m_pending;
};

class HintingIo : public tam_testing::test_metadb_io {
public:
    // Has to be set before the first hint list is asked for, since create_hint_list uses it
    // without a check. MakerFinish does so in SetUp.
    ReadTracks* tracks = nullptr;
    service_ptr_t<metadb_hint_list> create_hint_list() override {
        return new service_impl_t<HintedTracks>(*tracks);
    }
};

// The maker on a 400-s item that ffmpeg made, in the player's playlist
// between two other entries, with the catalogue answering one release of
// two tracks (180 s and 200 s).
class MakerFinish : public ItemCover {
protected:
    static constexpr const char* kRelease = "4e5d8b58-0f1c-4b8e-9f4a-2f9d7b1f0c11";
    // The same rate as in the ffmpeg command of SetUp; the expected sample counts at the end of
    // the test are worked out from it.
    static constexpr int kRate = 44100;
    void SetUp() override {
        ItemCover::SetUp();
        criteria_test::StartRepositories();
        tone = dir / "tone400.m4a";
        // The 400 seconds are chosen to be longer than the release: 180 + 200 = 380, which leaves
        // 20 seconds that belong to no track.
        video_test::make("-f lavfi -i sine=f=440:d=400:sample_rate=44100 -c:a aac", tone);
        analysis.medium = criteria_test::ProbeMedia(tone);
        ASSERT_TRUE(analysis.medium);
        analysis.length = 400;
        zu::input::SetEnvironment({[this] { return &analysis; }, nullptr, nullptr});
        settings::audio_decoder.set("tam_deridod | tam_deridod");
        // Decoders kept from an earlier test would still refer to the file that test used, so the
        // cache is emptied here and again in TearDown.
        zu::input::TheDecoderCache().Wipe();

        io.tracks = &tracks;
        video_test::core().clear_class(metadb_io::class_guid);
        video_test::core().add<metadb_io>(service_ptr_t<metadb_io>(&io));
        video_test::core().clear_class(threaded_process::class_guid);
        video_test::core().add<threaded_process>(service_ptr_t<threaded_process>(&progress));
        for (const GUID& g : {kFollowsCursor, kStopAfterCurrent})
            video_test::core().add(config_object::class_guid, new service_impl_t<config_object_impl>(g, "\0", 1));
        item = "zu+https://h.test/watch?v=album400";
        // Comes after the environment and the analysis are in place, because Read opens the item
        // through the input manager, which needs both.
        source = tracks.Read(item);
        // The item stands in the middle on purpose: tracks added at the end of the playlist, or
        // before the item, would give a different order from tracks added right after it.
        std::vector<memory_playlist_store::stored> stored{{"Default", {Other("a"), source, Other("b")}, std::nullopt}};
        playlists = new service_impl_t<playlist_manager_impl>(std::make_unique<memory_playlist_store>(std::move(stored)));
        video_test::core().clear_class(playlist_manager::class_guid);
        video_test::core().add<playlist_manager>(playlists.get_ptr());
        playlists->set_active_playlist(0);

        // A full copy of the hooks, taken before any is changed. The next line takes a reference,
        // so the assignments below act on the maker's own hooks at once, and TearDown puts the
        // copy back.
        saved = zu::album::TheMakerHooks();
        zu::album::MakerHooks& hooks = zu::album::TheMakerHooks();
        hooks.search_path = dir / "make_album_data.2.bin";
        hooks.columns_path = dir / "make_album_state.bin";
        hooks.spacing = &spacing;
        // Replaces the network altogether. A URL with "?limit=" is the search and anything else
        // the request for tracks; the URLs are noted so that the test can count them.
        hooks.fetch = [this](const std::string& url, std::optional<int64_t>, const util::abort::Abort&) {
            asked.push_back(url);
            if (url.find("?limit=") != std::string::npos)
                return std::string("<metadata><release-list count=\"1\"><release id=\"") + kRelease +
                       "\"><title>Animals</title><date>1977-01-23</date><country>GB</country>"
                       "<artist-credit><name-credit><artist><name>Blue Hour</name></artist></name-credit>"
                       "</artist-credit><medium-list count=\"1\"><medium><format>CD</format>"
                       "<track-list count=\"2\"/></medium></medium-list></release></release-list></metadata>";
            return std::string("<metadata><release><medium-list count=\"1\"><medium position=\"1\">"
                               "<track-list count=\"2\"><track position=\"1\"><length>180000</length>"
                               "<recording><title>Pigs \"on\" the Wing</title></recording></track>"
                               "<track position=\"2\"><length>200000</length><recording><title>Dogs</title>"
                               "</recording></track></track-list></medium></medium-list></release></metadata>");
        };
    }
    void TearDown() override {
        // A window left open by a failed test goes first, while the hooks, services and playlists
        // that it may use are still there.
        if (ui::HWND open = zu::album::MakeAlbumWindow()) ui::DestroyWindow(open);
        zu::album::TheMakerHooks() = saved;
        video_test::core().clear_class(playlist_manager::class_guid);
        video_test::core().clear_class(config_object::class_guid);
        video_test::core().clear_class(threaded_process::class_guid);
        video_test::core().clear_class(metadb_io::class_guid);
        playlists.release();
        zu::input::TheDecoderCache().Wipe();
        zu::input::SetEnvironment({});
        settings::audio_decoder.reset();
        ItemCover::TearDown();
    }
    // Just a path and a handle: no such file is made and no info is read, since these entries only
    // mark positions in the playlist.
    metadb_handle_ptr Other(const std::string& name) {
        metadb_handle_ptr track;
        tracks.handle_create(track, playable_location((dir / (name + ".flac")).c_str(), 0));
        return track;
    }
    std::vector<std::string> Entries() {
        std::vector<std::string> out;
        for (std::size_t k = 0; k < playlists->playlist_get_item_count(0); ++k) {
            struct grab : playlist_enum_callback {
                std::string text;
                bool on_item(std::size_t, const metadb_handle_ptr& h, bool) override {
                    text = std::string(h->get_location().get_path()) + "#" +
                           std::to_string(h->get_location().get_subsong());
                    return false;
                }
            } g;
            // The mask selects entry k alone, so the callback sees a single item per round.
            playlists->playlist_enum_items(0, g, zcl::bit_array_one(k));
            // Removes the test's folder and the slash after it, so that the expected names don't
            // depend on where the folder lies. Item addresses don't start with the folder and stay
            // as they are.
            if (g.text.rfind(dir.path(), 0) == 0) g.text = g.text.substr(dir.path().size() + 1);
            out.push_back(g.text);
        }
        return out;
    }
    // Copies instead of casting the pointer, because the characters of a string need not be
    // aligned for double. Bytes beyond the last full 8 are left out.
    static std::vector<double> Samples(const std::string& bytes) {
        std::vector<double> out(bytes.size() / sizeof(double));
        std::memcpy(out.data(), bytes.data(), out.size() * sizeof(double));
        return out;
    }

    static inline const GUID kFollowsCursor = {
        0x5497FAA9, 0x690C, 0x4FB4, {0x8B, 0xC0, 0x67, 0x8C, 0xEB, 0xCB, 0xBD, 0xC4}};
    static inline const GUID kStopAfterCurrent = {
        0xB572C86F, 0x4206, 0x40A0, {0x84, 0x76, 0xC7, 0xB2, 0x7E, 0x74, 0xDB, 0x2D}};

    std::string tone, item;
    metadb_handle_ptr source;
    service_impl_single_t<AnalysedItems> analysis;
    service_impl_single_t<HintingIo> io;
    service_impl_single_t<tam_testing::instant_threaded_process> progress;
    service_ptr_t<playlist_manager_impl> playlists;
    zu::album::MakerHooks saved;
    int64_t now = 10'000'000;
    // The clock is a counter that jumps by 5000 with each reading, so requests seem well apart
    // without real waiting. The counter is declared before this member and so has its starting
    // value in time.
    zu::album::RequestSpacing spacing{[this] { return now += 5000; }};
    std::vector<std::string> asked;
    ui::test::Driver driver;
};

TEST_F(MakerFinish, FinishStoresTheSheetAndPutsTheTracksAfterTheItem) {
    ui::HWND window = zu::album::OpenMakeAlbum(zu::ItemInfo(item), source);
    ASSERT_NE(window, nullptr);
    driver.use(window);
    driver.pump();
    // What the maker read from the item itself: its length.
    driver.click(zu::album::kSearchButton);
    driver.list(zu::album::kReleasesList).select(0);
    // The start of a track is the sum of the lengths before it, so "Dogs" begins at 03:00. Both
    // tracks end at 180 + 200 = 380 s, or 06:20, while the item lasts 400 s, or 06:40; the last
    // row points out this difference.
    ASSERT_EQ(driver.rows(zu::album::kTracksList),
              (std::vector<std::string>{"1 | Pigs \"on\" the Wing | 03:00 | 00:00", "2 | Dogs | 03:20 | 03:00",
                                        " | Origin duration is longer (06:40) | (!) | 06:20"}));
    driver.click(zu::album::kFinishButton);
    driver.pump();

    // The item's facts, the search, the release's tracks, then the job.
    EXPECT_EQ(progress.titles,
              (std::vector<std::string>{"Processing...", "Searching...", "Searching...", "Searching..."}));
    // One search and one request for the tracks. Finishing works with what was fetched before and
    // asks for nothing more.
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_EQ(zu::album::MakeAlbumWindow(), nullptr) << "the maker closes once the tracks are placed";
    // The item keeps its entry as subsong 0, and the new tracks follow it as subsongs 1 and 2,
    // ahead of the entry that used to come next.
    EXPECT_EQ(Entries(), (std::vector<std::string>{"a.flac#0", item + "#0", item + "#1", item + "#2", "b.flac#0"}));

    // The item's record holds the sheet.
    zu::fs::File record;
    record.Open(item, tamberlyne_io::file_ptr(), g_abort_dummy);
    record.EnsureLoaded();
    std::string sheet;
    for (const auto& [name, value] : record.GetMeta())
        if (zu::fs::UpperName(name) == "CUESHEET") sheet = value;
    EXPECT_NE(sheet.find("PERFORMER \"Blue Hour\"\r\n"), std::string::npos) << sheet;
    EXPECT_NE(sheet.find("TITLE \"Animals\"\r\n"), std::string::npos) << sheet;
    EXPECT_NE(sheet.find("FILE \"CDImage.wav\" WAVE\r\n"), std::string::npos) << sheet;
    EXPECT_NE(sheet.find("  TRACK 01 AUDIO\r\n"), std::string::npos) << sheet;
    EXPECT_NE(sheet.find("    INDEX 01 00:00:00\r\n"), std::string::npos) << sheet;
    EXPECT_NE(sheet.find("  TRACK 02 AUDIO\r\n"), std::string::npos) << sheet;
    // Times in a cue sheet are minutes, seconds and frames: 180 s is 03:00:00.
    EXPECT_NE(sheet.find("    INDEX 01 03:00:00\r\n"), std::string::npos) << sheet;
    // The second track gets a further index at 380 s, where the release ends and the 20 surplus
    // seconds begin. They are marked inside this track, and no third track is made for them.
    EXPECT_NE(sheet.find("    INDEX 02 06:20:00\r\n"), std::string::npos) << sheet;
    EXPECT_EQ(sheet.find("TRACK 03"), std::string::npos) << sheet;

    // The new entries carry the tracks' titles and lengths.
    const auto info_of = [&](uint32_t subsong) {
        metadb_handle_ptr track;
        tracks.handle_create(track, playable_location(item.c_str(), subsong));
        file_info_impl info;
        EXPECT_TRUE(track->get_info(info)) << subsong;
        return info;
    };
    const file_info_impl first = info_of(1), second = info_of(2);
    // The title came with double quotes. In the sheet a title is itself enclosed in double quotes,
    // so the inner ones appear as single quotes.
    EXPECT_STREQ(first.meta_value_by_name("title"), "Pigs 'on' the Wing");
    EXPECT_STREQ(second.meta_value_by_name("title"), "Dogs");
    EXPECT_DOUBLE_EQ(first.get_duration(), 180);
    // The track lasts the 200 s that the release gives it, not the 220 s up to the end of the
    // file.
    EXPECT_DOUBLE_EQ(second.get_duration(), 200);

    // The second entry decodes the item from sample 180 x rate on, to its
    // own end, as ffmpeg decodes it from there.
    service_ptr_t<input_decoder> decoder;
    ASSERT_NO_THROW(input_entry::g_open_for_decoding(decoder, nullptr, item.c_str(), g_abort_dummy));
    ASSERT_EQ(decoder->get_subsong_count(), 2u);
    // The index counts from 0 while the subsongs of an item with a sheet count from 1, so index 1
    // is subsong 2.
    ASSERT_EQ(decoder->get_subsong(1), 2u);
    decoder->initialize(2, 0, g_abort_dummy);
    std::vector<double> heard;
    audio_chunk_impl chunk;
    while (decoder->run(chunk, g_abort_dummy))
        heard.insert(heard.end(), chunk.get_data(), chunk.get_data() + chunk.get_sample_count() * chunk.get_channels());
    EXPECT_EQ(chunk.get_sample_rate(), unsigned(kRate));
    // The format f64le is raw 64-bit floating point, which is what Samples reads. Since -ss stands
    // before -i, ffmpeg seeks in the input and -t then counts 200 s from there.
    const std::vector<double> expected = Samples(video_test::command_output(
        "ffmpeg -nostdin -v error -ss 180 -i '" + tone + "' -t 200 -f f64le -"));
    // 200 x 44100 = 8,820,000 values, one per sample because the tone has a single channel.
    // Checked first, so that a failed ffmpeg run isn't mistaken for a decoder fault.
    ASSERT_EQ(expected.size(), std::size_t(200) * kRate);
    EXPECT_EQ(heard.size(), expected.size());
    // Compared without any tolerance: a start that is off by a single sample would shift the whole
    // tone and show here, even though the count above might still be right.
    EXPECT_TRUE(heard == expected);
}

} // namespace
