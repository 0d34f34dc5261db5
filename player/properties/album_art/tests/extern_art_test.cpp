// Album art in image files: names, wildcard matching, the size limit of a
// picture file, and the finder over folders made at test time.
#include "player/properties/album_art/extern_art.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include "player/properties/tests/support/imaging_env.h"
#include "plugins/input-std/zip_archive_service.h"
#include "sdk/service/exceptions.h"

using album_art::anyRun;
using album_art::oneChar;

namespace {

// Checks single names against single patterns. The wildcards come from the library's own constants
// rather than being typed in, so the table holds whatever strings those constants have.
TEST(WildcardMatch, TableOfNamesAndPatterns) {
    struct row {
        std::string name, pattern;
        bool match;
    };
    // The first matches any number of characters including none, so it accepts an empty name; the
    // second needs exactly one, so "a" plus it takes "ab" but neither "a" nor "abc".
    const std::string a = anyRun, q = oneChar;
    // The accented and Greek rows need whole UTF-8 characters: Ä and ä must be equal when case is
    // ignored, and Ω is two bytes but one character. The dot is literal, so "cover" fails "cover."
    // plus a run. The "aaab" and "mississippi" rows match only if a run can grow after a first
    // attempt fails.
    const row rows[] = {
        {"front.jpg", "front." + a, true},
        {"Cover.PNG", "cover." + a, true},
        {"cover", "cover." + a, false},
        {"", a, true},
        {"", "", true},
        {"x", "", false},
        {"ab", "a" + q, true},
        {"a", "a" + q, false},
        {"abc", "a" + q, false},
        {"xfrontx.jpg", a + "front" + a + ".jpg", true},
        {"front.jpg.txt", a + ".jpg", false},
        {"ÄBC.jpg", "äbc." + a, true},
        {"Ωmega.png", q + "mega.png", true},
        {"aaab", a + "ab", true},
        {"mississippi", "m" + a + "iss" + a + "pi", true},
        {"mississippi", "m" + a + "iss" + a + "pa", false},
    };
    for (const row& r : rows)
        EXPECT_EQ(album_art::wildcard_match(r.name.c_str(), r.pattern.c_str()), r.match)
            << r.name << " / " << r.pattern;
}

// Thirty runs against 4000 equal letters would take a matcher that retries every earlier run
// practically forever. Going back to the latest run only keeps the work near name length times
// pattern length. There is no timer, so a regression shows up as a test that hangs.
TEST(WildcardMatch, ManyRunsAgainstALongNameEndWithoutAMatch) {
    std::string pattern;
    for (int i = 0; i < 30; ++i)
        pattern += std::string(anyRun) + "a";
    pattern += "b";
    const std::string name(4000, 'a');
    EXPECT_FALSE(album_art::wildcard_match(name.c_str(), pattern.c_str()));
    // One added letter turns the same input into a match, so the refusal above comes from the
    // missing final b and not from some cap on length.
    EXPECT_TRUE(album_art::wildcard_match((name + "b").c_str(), pattern.c_str()));
}

TEST(HasImageExtension, TableOfNames) {
    struct row {
        const char* name;
        bool image;
    };
    // The last extension of the last path part counts, in any case: "a.jpg.zip" is no image, nor
    // is a file without an extension inside a folder called x.png. Text after a question mark is
    // cut, so "a.jpg?size=2" is one.
    const row rows[] = {
        {"front.jpg", true},        {"FRONT.JPEG", true},      {"a.jpe", true},      {"a.Tiff", true},
        {"a.avif", true},           {"a.heic", true},          {"a.jxl", true},      {"a.webp", true},
        {"cover.txt", false},       {"noextension", false},    {"a.jpg.zip", false}, {"a.jpg?size=2", true},
        {"/m/x.png/readme", false}, {"file:///m/a.gif", true},
    };
    for (const row& r : rows)
        EXPECT_EQ(album_art::has_image_extension(r.name), r.image) << r.name;
    // Pins the size of the list, so adding or dropping a format has to be done here as well.
    EXPECT_EQ(album_art::image_file_extensions().size(), 12u);
}

// The finder takes file URLs while the system calls take plain paths, so there is a helper for
// each over the same temporary folder.
class ExternArt : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return e.dir + "/" + name; }
    std::string url(const std::string& name) const { return "file://" + path(name); }
    void touch(const std::string& name, const std::string& bytes) {
        std::filesystem::create_directories(std::filesystem::path(path(name)).parent_path());
        imaging_test::writeFile(path(name), bytes.data(), bytes.size());
    }
    imaging_test::env e;
};

// The limit is inclusive, and a file above it is refused with a data error instead of being cut
// short.
TEST_F(ExternArt, PictureOfExactlyTheLimitIsReadAndOneByteMoreIsNot) {
    for (off_t size :
         {off_t(album_art::defaultMaxArtFileSize), off_t(album_art::defaultMaxArtFileSize + 1)}) {
        const int fd = ::open(path("big.jpg").c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        // Sets the length without writing data, so a file of the full limit is made quickly and
        // usually takes little disk space. O_TRUNC above lets the second round reuse the name.
        ASSERT_EQ(::ftruncate(fd, size), 0);
        ::close(fd);
        if (uint64_t(size) == album_art::defaultMaxArtFileSize) {
            tlyn::memBlock::ptr data =
                album_art::read_art_file(url("big.jpg").c_str(), tamberlyne_io::g_abort_dummy);
            EXPECT_EQ(data->size(), album_art::defaultMaxArtFileSize);
        } else {
            EXPECT_THROW(album_art::read_art_file(url("big.jpg").c_str(), tamberlyne_io::g_abort_dummy),
                         tamberlyne_io::exception_io_data);
        }
    }
}

// The setting counts units of 1 << 20 bytes: with 1, a file of 1048576 bytes is read and one of
// 1048577 is refused.
TEST_F(ExternArt, TheSizeSettingBoundsWhatIsRead) {
    advconfig_entry_integer& limit = album_art::cfg_maxSizeMB.get_static_instance();
    EXPECT_EQ(limit.get_value(), 64);
    limit.set_value(1);
    for (off_t size : {off_t(1) << 20, (off_t(1) << 20) + 1}) {
        const int fd = ::open(path("one.jpg").c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, size), 0);
        ::close(fd);
        // A finder keeps the folder listing it has read, so each round gets its own.
        album_art::extern_art_finder finder;
        if (size == off_t(1) << 20)
            EXPECT_EQ(finder.find(url("one.") + anyRun, tamberlyne_io::g_abort_dummy).data->size(), 1u << 20);
        else
            EXPECT_THROW(finder.find(url("one.") + anyRun, tamberlyne_io::g_abort_dummy),
                         tamberlyne_io::exception_io_data);
    }
    // An out-of-range value is not rejected but stored as the nearest bound, here 1000.
    limit.set_value(5000);
    EXPECT_EQ(limit.get_value(), 1000) << "clamped into 1..1000";
    // The setting is one static object shared by the tests of this process, so the default is put
    // back.
    limit.reset();
}

// Both Cover.PNG and cover.txt fit the cover pattern, and the text file is passed over for its
// extension. The returned path keeps the spelling on disk, not that of the pattern.
TEST_F(ExternArt, FinderTakesTheFirstImageNameTheComponentMatches) {
    touch("A/Cover.PNG", "cover");
    touch("A/front.jpg", "front");
    touch("A/cover.txt", "text");
    album_art::extern_art_finder finder;
    album_art::extern_art_t front = finder.find(url("A/front.") + anyRun, tamberlyne_io::g_abort_dummy);
    EXPECT_EQ(front.path, url("A/front.jpg"));
    EXPECT_EQ(std::string(static_cast<const char*>(front.data->data()), front.data->size()), "front");
    album_art::extern_art_t cover = finder.find(url("A/cover.") + anyRun, tamberlyne_io::g_abort_dummy);
    EXPECT_EQ(cover.path, url("A/Cover.PNG"));
    // No match is reported by an exception, so a returned result does carry a picture.
    EXPECT_THROW(finder.find(url("A/back.") + anyRun, tamberlyne_io::g_abort_dummy),
                 tamberlyne_io::exception_io_not_found);
    // The folder was listed once: a picture added later is not seen by
    // this finder, and is by a new one.
    touch("A/back.png", "back");
    EXPECT_THROW(finder.find(url("A/back.") + anyRun, tamberlyne_io::g_abort_dummy),
                 tamberlyne_io::exception_io_not_found);
    EXPECT_EQ(album_art::extern_art_finder().find(url("A/back.") + anyRun, tamberlyne_io::g_abort_dummy).path,
              url("A/back.png"));
}

// A wildcard may stand for a folder in the middle of the path. The entry notes.txt fits it too,
// but as a file it cannot be entered, so the search goes on to scans.
TEST_F(ExternArt, WildcardFolderLeadsIntoTheMatchingSubfolder) {
    touch("B/scans/front.jpg", "scan");
    touch("B/notes.txt", "x");
    album_art::extern_art_finder finder;
    album_art::extern_art_t found =
        finder.find(url("B/") + anyRun + "/front.jpg", tamberlyne_io::g_abort_dummy);
    EXPECT_EQ(found.path, url("B/scans/front.jpg"));
    EXPECT_THROW(finder.find(url("B/") + anyRun + "/back.jpg", tamberlyne_io::g_abort_dummy),
                 tamberlyne_io::exception_io_not_found);
    // A scheme that no file system handles gives a different exception from a missing picture.
    EXPECT_THROW(finder.find("nofs://x/" + std::string(anyRun), tamberlyne_io::g_abort_dummy),
                 tamberlyne_io::exception_io_no_handler_for_path);
}

} // namespace

namespace {

// The finder commits to one subfolder and does not go back to try the next, so a picture in a
// later match stays unfound.
TEST_F(ExternArt, OnlyTheFirstMatchingSubfolderIsSearched) {
    std::filesystem::create_directories(path("C/one"));
    std::filesystem::create_directories(path("C/two"));
    // The picture goes into the folder the listing names second.
    std::vector<std::string> order;
    // The order of a directory listing is unspecified, so it is read at run time. The test relies
    // on the finder's own listing giving the same order.
    for (const auto& entry : std::filesystem::directory_iterator(path("C")))
        order.push_back(entry.path().filename().string());
    ASSERT_EQ(order.size(), 2u);
    touch("C/" + order[1] + "/front.jpg", "second");
    album_art::extern_art_finder finder;
    EXPECT_THROW(finder.find(url("C/") + anyRun + "/front.jpg", tamberlyne_io::g_abort_dummy),
                 tamberlyne_io::exception_io_not_found);
    // Naming the folder outright finds the picture, which shows that the refusal above was about
    // the choice of folder.
    EXPECT_EQ(finder.find(url("C/") + order[1] + "/front.jpg", tamberlyne_io::g_abort_dummy).path,
              url("C/" + order[1] + "/front.jpg"));
}

// Inside an archive the pattern is held against the whole member name, so a leading run covers
// "art/" in "art/front.jpg", slash included. In ordinary folders it matches one path component.
TEST_F(ExternArt, WildcardInsideAZipSpansItsFolders) {
    touch("zipped/art/front.jpg", "zipped front");
    touch("zipped/notes.txt", "x");
    // Needs the zip program on the test machine. The archive is written beside the packed folder,
    // so it does not contain itself.
    ASSERT_EQ(
        imaging_test::run({"sh", "-c", "cd '" + path("zipped") + "' && zip -q -r ../a.zip art notes.txt"}),
        0);
    // Without this file system the unpack paths built below could not be opened.
    e.api.add<tamberlyne_io::filesystem>(
        service_ptr_t<tamberlyne_io::filesystem>(new service_impl_t<input_std::zip_archive_service>()));
    zcl::stringLite candidate, missing;
    // Joins archive path and member name into one string; the wildcard sits in the member part
    // only.
    tamberlyne_io::archive_impl::make_unpack_path(candidate, url("a.zip").c_str(),
                                                  (std::string(anyRun) + "front.jpg").c_str(), "zip");
    tamberlyne_io::archive_impl::make_unpack_path(missing, url("a.zip").c_str(),
                                                  (std::string(anyRun) + "back.jpg").c_str(), "zip");
    album_art::extern_art_finder finder;
    album_art::extern_art_t found = finder.find(candidate.c_str(), tamberlyne_io::g_abort_dummy);
    EXPECT_EQ(std::string(static_cast<const char*>(found.data->data()), found.data->size()), "zipped front");
    zcl::stringLite member;
    // The expected path is built by the same function from the real member name: the result must
    // name the member found, not the pattern.
    tamberlyne_io::archive_impl::make_unpack_path(member, url("a.zip").c_str(), "art/front.jpg", "zip");
    EXPECT_EQ(found.path, member.c_str());
    EXPECT_THROW(finder.find(missing.c_str(), tamberlyne_io::g_abort_dummy),
                 tamberlyne_io::exception_io_not_found);
}

} // namespace
