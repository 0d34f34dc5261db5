/*
 * Checks the removal of leading ID3v2 tags on hand-built byte strings, on a large file on disk and
 * on an MP3 encoded by ffmpeg. A small builder makes the tags, and a shared table pairs file
 * contents with the expected count and result. The table is run twice: with a provider that
 * declines, which selects the in-place form, and with one that hands over a target file. The tests
 * on disk release the file before they read the result back by its path.
 */
#include "sdk/filesystem/id3v2_strip.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "player/filesystems/tests/support/test_streams.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/tests/support/fs_test_core.h"

using namespace tamberlyne_io;

namespace {

// An ID3v2 header announcing `body` bytes after it, and those bytes.
std::string tag(uint32_t body, uint8_t flags = 0, uint8_t fill = 0) {
    // Three letters, two version bytes, one flag byte and four size bytes make a header of ten
    // bytes, which the announced size does not include.
    std::string out = "ID3";
    out += char(4);
    out += char(0);
    out += char(flags);
    // The size is stored in seven-bit groups, highest first, with the top bit of each byte clear.
    // A body of 1000 becomes 0, 0, 7, 104, because 7 * 128 + 104 = 1000.
    for (int shift : {21, 14, 7, 0})
        out += char((body >> shift) & 0x7F);
    out += std::string(body, char(fill));
    // The footer is ten further bytes that the announced size leaves out, so tag(20, 0x10) is 10 +
    // 20 + 10 = 40 bytes long.
    if (flags & 0x10) out += "3DI" + std::string(7, '\0');
    return out;
}

// The distinct tail makes a result that was cut short or shifted compare unequal, which a run of
// equal letters could hide.
const std::string audio = "\xFF\xFB\x90\x64" + std::string(3000, 'a') + "end";

// The destination form with a file of the test's, or the in-place form.
class provider : public id3v2_destination_provider {
public:
    explicit provider(file_ptr target = {}) : m_target(std::move(target)) {}
    bool get_destination(file_ptr& out, abort_callback&) override {
        // Counted even when the answer is false, so a test can tell whether the provider was
        // consulted at all.
        ++asked;
        if (m_target.is_empty()) return false;
        out = m_target;
        return true;
    }
    int asked = 0;

private:
    file_ptr m_target;
};

struct strip_case {
    const char* name;
    std::string content;
    t_filesize removed;
    std::string result; // what the file (or destination) holds afterwards
};

// When tags fill the whole file, the count still covers all of them but the content is expected to
// stay as it was.
std::vector<strip_case> cases() {
    // The two tags take 1010 and 2010 bytes, so 3020 bytes go when both are removed. The second
    // has another fill byte, so the two bodies differ.
    const std::string two = tag(1000) + tag(2000, 0, 0xEE);
    return {
        {"two tags", two + audio, two.size(), audio},
        {"tag with footer", tag(20, 0x10) + audio, 40, audio},
        {"no tag", audio, 0, audio},
        {"flags 0x01 is no tag", tag(1000, 0x01) + audio, 0, tag(1000, 0x01) + audio},
        {"size byte with the high bit", "ID3\x04\x00\x00\x00\x00\x80\x00" + audio, 0,
         "ID3\x04\x00\x00\x00\x00\x80\x00" + audio},
        {"tag running past the end", tag(5000).substr(0, 4000), 0, tag(5000).substr(0, 4000)},
        {"only tags", two, two.size(), two},
        {"short file", "ID3", 0, "ID3"},
    };
}

TEST(Id3v2Strip, InPlaceThroughATemporaryCopy) {
    fs_test::install();
    for (const strip_case& c : cases()) {
        SCOPED_TRACE(c.name);
        fs_test::string_file* raw = nullptr;
        file_ptr f = fs_test::make_string_file(c.content, true, &raw);
        provider in_place;
        // A start value that no case expects shows that the call also sets the count when it
        // removes nothing.
        t_filesize removed = 12345;
        id3v2_strip_leading(in_place, f, removed);
        EXPECT_EQ(removed, c.removed);
        EXPECT_EQ(raw->content, c.result);
    }
}

TEST(Id3v2Strip, IntoTheProvidersFile) {
    fs_test::install();
    for (const strip_case& c : cases()) {
        SCOPED_TRACE(c.name);
        fs_test::string_file* source = nullptr;
        fs_test::string_file* target = nullptr;
        file_ptr f = fs_test::make_string_file(c.content, true, &source);
        provider into(fs_test::make_string_file("", true, &target));
        t_filesize removed = 0;
        id3v2_strip_leading(into, f, removed);
        EXPECT_EQ(removed, c.removed);
        EXPECT_EQ(source->content, c.content) << "the original is the caller's to replace";
        // The provider is asked only if something is removed and something remains. With 3020 of
        // 6027 bytes removed it is asked once; with 0, or with 3020 of 3020, it is not asked and
        // the target stays empty.
        const bool moved = c.removed > 0 && c.removed < c.content.size();
        EXPECT_EQ(target->content, moved ? c.result : "");
        EXPECT_EQ(into.asked, moved ? 1 : 0);
    }
}

TEST(Id3v2Strip, LargeRestGoesThroughADiskFile) {
    fs_test::install();
    fs_test::temp_folder folder;
    const std::string path = folder / "big.mp3";
    const std::string rest = "\xFF\xFB" + std::string(17 * 1024 * 1024, 'q') + "tail";
    fs_test::write_file(path, tag(100) + rest);
    file_ptr f = filesystem::g_open(path.c_str(), open_mode_write_existing, g_abort_dummy);
    // With no target the provider declines, so the 17 MiB after the tag must move down within the
    // same file.
    provider in_place;
    t_filesize removed = 0;
    id3v2_strip_leading(in_place, f, removed);
    f.release();
    EXPECT_EQ(removed, 110u);
    // Compared as a plain condition, so that a failure does not print megabytes of text.
    EXPECT_TRUE(fs_test::read_file(path) == rest);
}

TEST(Id3v2Strip, StreamsAreRefused) {
    fs_test::install();
    file_ptr f = fs_test::make_string_file(tag(10) + audio, false);
    provider in_place;
    t_filesize removed = 0;
    EXPECT_THROW(id3v2_strip_leading(in_place, f, removed), exception_io_object_not_seekable);
}

TEST(Id3v2TagSize, LeavesTheFileAfterTheTagOrAtTheOffset) {
    fs_test::string_file* raw = nullptr;
    file_ptr f = fs_test::make_string_file("xx" + tag(30) + "rest", true, &raw);
    // The tag starts at offset 2 and is 10 + 30 bytes long, which leaves the position at 42.
    EXPECT_EQ(id3v2_tag_size_at(f.get_ptr(), 2), 40u);
    EXPECT_EQ(raw->position, 42u);
    // At offset 1 the bytes are "xID", which is no header, so the position returns to the offset
    // asked for.
    EXPECT_EQ(id3v2_tag_size_at(f.get_ptr(), 1), 0u);
    EXPECT_EQ(raw->position, 1u);
}

int run(const std::string& command) {
    return std::system(command.c_str());
}

TEST(Id3v2Strip, AnMp3MadeByFfmpegKeepsItsAudioBytes) {
    fs_test::install();
    fs_test::temp_folder folder;
    const std::string mp3 = folder / "tagged.mp3";
    ASSERT_EQ(
        run("ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=440:duration=1 -metadata title=Hello "
            "-metadata artist=Someone -id3v2_version 4 '" +
            mp3 + "'"),
        0);
    const std::string original = fs_test::read_file(mp3);
    ASSERT_EQ(original.substr(0, 3), "ID3");
    // The checksum is taken over the decoded audio, so it can be compared before and after
    // although the file itself changes.
    ASSERT_EQ(run("ffmpeg -nostdin -v error -i '" + mp3 + "' -f md5 '" + (folder / "before.md5") + "'"), 0);

    file_ptr f = filesystem::g_open(mp3.c_str(), open_mode_write_existing, g_abort_dummy);
    provider in_place;
    t_filesize removed = 0;
    id3v2_strip_leading(in_place, f, removed);
    f.release();

    const std::string stripped = fs_test::read_file(mp3);
    // A header alone is ten bytes, so a tag that carries a title and an artist must be longer.
    ASSERT_GT(removed, 10u);
    EXPECT_EQ(stripped.size(), original.size() - removed);
    EXPECT_TRUE(stripped == original.substr(removed)) << "the audio bytes are kept exactly";
    EXPECT_NE(stripped.substr(0, 3), "ID3");
    // The cast is needed because a signed char holding this byte would compare as -1.
    EXPECT_EQ(uint8_t(stripped[0]), 0xFF) << "the first frame follows at once";

    ASSERT_EQ(run("ffmpeg -nostdin -v error -i '" + mp3 + "' -f md5 '" + (folder / "after.md5") + "'"), 0);
    EXPECT_EQ(fs_test::read_file(folder / "before.md5"), fs_test::read_file(folder / "after.md5"));
}

} // namespace
