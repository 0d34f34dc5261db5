// The block of shell items, the verb choice and the items made from a file
// manager's arguments.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell-extension/selection.h"
#include "shell-extension/shellop_payload.h"
#include "shell-extension/tests/support/shell_ext_test_support.h"

using namespace tlyn_shell_ext;

namespace {

// The expected bytes are written out by hand, not taken from shellop_payload, so that a change in
// the layout shows up. The 20 header bytes are the same whatever the number of items.
std::vector<uint8_t> header_and(std::vector<uint8_t> items) {
    std::vector<uint8_t> block = {0x14, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};
    block.insert(block.end(), items.begin(), items.end());
    return block;
}

} // namespace

TEST(ShellopPayload, LaysOutHeaderAndUtf16ItemsWithoutAClosingEmptyString) {
    // Each item ends in one 16-bit zero and nothing follows the last, so "/a" takes 6 bytes and
    // its block 26. Units are stored low byte first. For U+1F3B5, subtracting 0x10000 leaves
    // 0xF3B5; its upper ten bits 0x3C give D83C and its lower ten 0x3B5 give DFB5, stored as 3C D8
    // B5 DF.
    const struct {
        const char* name;
        std::vector<std::string> items;
        std::vector<uint8_t> expected;
    } cases[] = {
        {"no items", {}, header_and({})},
        {"one item", {"/a"}, header_and({'/', 0, 'a', 0, 0, 0})},
        {"two items", {"/a", "/b"}, header_and({'/', 0, 'a', 0, 0, 0, '/', 0, 'b', 0, 0, 0})},
        // U+00E4 is one UTF-16 unit.
        {"a letter outside ASCII",
         {"/m/\xC3\xA4.flac"},
         header_and({'/', 0, 'm', 0, '/', 0, 0xE4, 0, '.', 0, 'f', 0, 'l', 0, 'a', 0, 'c', 0, 0, 0})},
        // U+1F3B5 becomes the surrogate pair D83C DFB5.
        {"a character above U+FFFF",
         {"/\xF0\x9F\x8E\xB5"},
         header_and({'/', 0, 0x3C, 0xD8, 0xB5, 0xDF, 0, 0})},
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t> block = shellop_payload(c.items);
        EXPECT_EQ(block, c.expected) << c.name;
        // The player's reader gets the items back, and nothing more.
        EXPECT_EQ(shell_ext_test::block_items(block), c.items) << c.name;
    }
}

TEST(ShellopPayload, Base64LengthRoundsUpToWholeGroups) {
    // Every started group of three bytes costs four characters: 20 bytes are seven groups, hence
    // 28. The last two values are the sizes on either side of the command-line limit in the
    // hand-over tests.
    EXPECT_EQ(base64_length(0), 0u);
    EXPECT_EQ(base64_length(20), 28u);
    EXPECT_EQ(base64_length(12285), 16380u);
    EXPECT_EQ(base64_length(12286), 16384u);
}

TEST(VerbChoice, OnlyTheEnqueueVerbsEnqueue) {
    // Case is ignored, but the whole verb has to match: a trailing space or one extra letter makes
    // it an ordinary verb, which plays.
    const struct {
        const char* verb;
        bool enqueue;
    } cases[] = {
        {"enqueue", true},
        {"ENQUEUE", true},
        {"Tamberlyne.Enqueue", true},
        {"tamberlyne.enqueue", true},
        {"tamberlyne.play", false},
        {"open", false},
        {"", false},
        {"enqueue ", false},
        {"tamberlyne.enqueued", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(verb_is_enqueue(c.verb), c.enqueue) << '"' << c.verb << '"';
}

TEST(SelectionItems, PathsAndFileUrisBecomeAbsolutePathsOtherUrisStay) {
    // Percent escapes are decoded only where a file URI turns into a path; "%20" in the sftp
    // address stays as it is. A colon alone does not make a URI.
    const struct {
        const char* argument;
        const char* expected;
    } cases[] = {
        {"/m/a.flac", "/m/a.flac"},
        {"file:///m/my%20song.flac", "/m/my song.flac"},
        {"file://localhost/m/a.flac", "/m/a.flac"},
        {"a.flac", "/work/here/a.flac"},
        {"sub/b c.flac", "/work/here/sub/b c.flac"},
        // Not a URI: a file name with a colon.
        {"c:d.flac", "/work/here/c:d.flac"},
        {"smb://h/s/a.flac", "smb://h/s/a.flac"},
        {"https://h/a.mp3", "https://h/a.mp3"},
        {"sftp://h/a%20b.flac", "sftp://h/a%20b.flac"},
    };
    for (const auto& c : cases) {
        const std::optional<std::string> item = selection_item(c.argument, "/work/here");
        ASSERT_TRUE(item.has_value()) << c.argument;
        EXPECT_EQ(*item, c.expected) << c.argument;
    }
}

TEST(SelectionItems, TextThatCannotReachThePlayerIntactIsSkipped) {
    // A name that is not UTF-8 would arrive as another name; a NUL would cut
    // the item short.
    EXPECT_EQ(
        selection_items(
            {"/m/a.flac", "/m/\xFF.flac", "file:///m/%FF.flac", "file:///m/a%00b", "", "/m/b.flac"}, "/w"),
        (std::vector<std::string>{"/m/a.flac", "/m/b.flac"}));
    EXPECT_TRUE(selection_items({}, "/w").empty());
}
