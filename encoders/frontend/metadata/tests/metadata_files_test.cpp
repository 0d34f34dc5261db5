// The files of --chapter, --lyrics, --tag-from-file and --artwork, read into
// the options record with a warning for each file that cannot be used.
#include "encoders/frontend/metadata/metadata_files.h"

#include "encoders/frontend/log.h"
#include "encoders/frontend/tests/support/test_support.h"

#include <gtest/gtest.h>

namespace {

// Runs loadMetadataFiles and returns what it printed.
std::string load(Options& opts) {
    // Descriptor 2 is captured before logging to stderr is switched on, and the log is reset
    // before the text is read, so the result holds the output of this one call.
    CapturedFd err(2);
    Log::instance().enableStderr();
    loadMetadataFiles(opts);
    Log::instance().reset();
    return err.text();
}

// Codes that key both opts.tags and opts.tag_files; using the same one in both maps is what makes
// a file compete with a switch.
const uint32_t kLyrics = fourcc('\xA9', 'l', 'y', 'r');
const uint32_t kComment = fourcc('\xA9', 'c', 'm', 't');
const uint32_t kTitle = fourcc('\xA9', 'n', 'a', 'm');

} // namespace

// Covers a tag that only a file gives, one that a file replaces, and one whose file fails and so
// keeps the switch's value.
TEST(MetadataFiles, TagFilesReplaceSwitchValues) {
    ScratchDir dir;
    writeFile(dir.file("lyrics.txt"), "\xEF\xBB\xBF"
                                      "line one\r\nline two\r\n");
    writeFile(dir.file("title.txt"), "From the file");
    // One byte more than the 1048576 that loadTextFile accepts.
    writeFile(dir.file("big.txt"), std::string(1048577, 'x'));
    Options opts;
    opts.tags[kTitle] = "From the switch";
    opts.tags[kComment] = "kept";
    opts.tag_files[kLyrics] = dir.file("lyrics.txt");
    opts.tag_files[kTitle] = dir.file("title.txt");
    opts.tag_files[kComment] = dir.file("big.txt");
    std::string log = load(opts);
    EXPECT_EQ(opts.tags[kLyrics], "line one\nline two\n");
    EXPECT_EQ(opts.tags[kTitle], "From the file");
    EXPECT_EQ(opts.tags[kComment], "kept");
    EXPECT_EQ(log, "WARNING: " + dir.file("big.txt") + ": file too big\n");
}

// The same Options goes through both loads, so the second must also remove the two chapters the
// first one stored.
TEST(MetadataFiles, ChapterFileWarningsLeaveNoChapters) {
    ScratchDir dir;
    writeFile(dir.file("good.txt"), "00:00:00.000 Intro\n00:03:00.500 Song\n");
    writeFile(dir.file("late.txt"), "00:00:00.000 Intro\n00:00:00.000 Again\n");
    Options opts;
    // chapter_path is a plain pointer, so the string behind it needs a name and must outlive the
    // load.
    std::string path = dir.file("good.txt");
    opts.chapter_path = path.c_str();
    EXPECT_EQ(load(opts), "");
    EXPECT_EQ(opts.chapter_entries,
              (std::vector<std::pair<std::string, double>>{{"Intro", 0}, {"Song", 180.5}}));
    std::string late = dir.file("late.txt");
    opts.chapter_path = late.c_str();
    EXPECT_EQ(load(opts), "WARNING: Chapter timestamps is required to be strictly increasing\n");
    EXPECT_TRUE(opts.chapter_entries.empty());
}

// Pictures that fail leave no gap: six paths give two images, still in the order of the paths.
TEST(MetadataFiles, ArtworkOfKnownTypesOnly) {
    ScratchDir dir;
    shellOutput(dir.path(), "convert -size 40x30 xc:red a.png && convert -size 40x30 xc:blue b.jpg");
    std::string jpeg = readFile(dir.file("b.jpg"));
    // Makes sure byte 3 is the 0xE0 that is changed below; otherwise the copy would not test what
    // it is meant to.
    ASSERT_EQ(jpeg.compare(0, 4, "\xFF\xD8\xFF\xE0"), 0);
    std::string exif = jpeg;
    // With 0xE1 in this place the type is not recognised, which accounts for the second "Unknown
    // artwork image type" warning.
    exif[3] = '\xE1';
    writeFile(dir.file("exif.jpg"), exif);
    writeFile(dir.file("notes.txt"), "not a picture");
    writeFile(dir.file("empty.png"), "");
    Options opts;
    opts.artwork_paths = {dir.file("a.png"),     dir.file("notes.txt"),   dir.file("exif.jpg"),
                          dir.file("empty.png"), dir.file("missing.png"), dir.file("b.jpg")};
    std::string log = load(opts);
    ASSERT_EQ(opts.artwork_images.size(), 2u);
    EXPECT_EQ(opts.artwork_images[0], readFile(dir.file("a.png")));
    EXPECT_EQ(opts.artwork_images[1], jpeg);
    EXPECT_EQ(log, "WARNING: Unknown artwork image type\n"
                   "WARNING: Unknown artwork image type\n"
                   "WARNING: CreateFileMapping: Invalid argument\n"
                   "WARNING: " +
                       dir.file("missing.png") + ": No such file or directory\n");
}

// The limit of 600 scales 1200x800 to 600x400 and stores it as JPEG although the input was PNG;
// 500x300 fits already and keeps its exact bytes.
TEST(MetadataFiles, ArtworkSizeResizesOnlyLargerPictures) {
    ScratchDir dir;
    shellOutput(dir.path(),
                "convert -size 1200x800 xc:red big.png && convert -size 500x300 xc:red small.png");
    Options opts;
    opts.artwork_size = 600;
    opts.artwork_paths = {dir.file("big.png"), dir.file("small.png")};
    EXPECT_EQ(load(opts), "");
    ASSERT_EQ(opts.artwork_images.size(), 2u);
    writeFile(dir.file("out.jpg"), opts.artwork_images[0]);
    EXPECT_EQ(shellOutput(dir.path(), "identify -format '%m %wx%h' out.jpg"), "JPEG 600x400");
    EXPECT_EQ(opts.artwork_images[1], readFile(dir.file("small.png")));
}
