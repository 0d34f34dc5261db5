#include "sdk/filesystem/text_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/filesystems/tests/support/test_streams.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/tests/support/fs_test_core.h"

using namespace tamberlyne_io;
using fs_test::make_string_file;

namespace {

struct read_result {
    std::string text;
    bool utf8;
};

read_result read_text(const file_ptr& f, bool assume_utf8) {
    zcl::stringLite text("left over");
    bool utf8 = !assume_utf8;
    text_file_read(f.get_ptr(), g_abort_dummy, text, utf8, assume_utf8);
    return {text.c_str(), utf8};
}

TEST(TextFileRead, DecidesTheEncodingByMarkAndAssumption) {
    struct row {
        const char* name;
        std::string bytes;
        bool known_size;
        bool assume_utf8;
        std::string text;
        bool utf8;
    } const rows[] = {
        {"only the mark", "\xEF\xBB\xBF", true, false, "", true},
        {"mark and text",
         "\xEF\xBB\xBF"
         "caf\xC3\xA9",
         true, false, "caf\xC3\xA9", true},
        {"assumed UTF-8", "caf\xC3\xA9", true, true, "caf\xC3\xA9", true},
        {"windows-1252", "caf\xE9", true, false, "caf\xC3\xA9", false},
        {"ends at NUL", std::string("ab\0cd", 5), true, true, "ab", true},
        {"empty", "", true, false, "", false},
        {"stream of two bytes", "\xEF\xBB", false, true, "\xEF\xBB", true},
        {"stream of two bytes, converted", "\xE9\xE9", false, false, "\xC3\xA9\xC3\xA9", false},
        {"stream with mark",
         "\xEF\xBB\xBF"
         "abc",
         false, false, "abc", true},
        {"stream converted", "caf\xE9", false, false, "caf\xC3\xA9", false},
        {"stream ends at NUL", std::string("abcd\0ef", 7), false, true, "abcd", true},
        {"stream of full blocks", std::string(65536 * 2 + 3, 'z'), false, true,
         std::string(65536 * 2 + 3, 'z'), true},
    };
    fs_test::install();
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const read_result got = read_text(make_string_file(r.bytes, r.known_size), r.assume_utf8);
        EXPECT_EQ(got.text, r.text);
        EXPECT_EQ(got.utf8, r.utf8);
    }
}

TEST(TextFileRead, StartsFromTheBeginning) {
    fs_test::string_file* raw = nullptr;
    file_ptr f = make_string_file("hello", true, &raw);
    raw->position = 3;
    EXPECT_EQ(read_text(f, true).text, "hello");
    EXPECT_EQ(raw->reopens, 1);
}

TEST(TextFileRead, RefusesA129MiBFileWithoutReadingIt) {
    fs_test::string_file* raw = nullptr;
    file_ptr f = make_string_file("small", true, &raw);
    raw->reported_size = 129ull * 1024 * 1024;
    EXPECT_THROW(read_text(f, true), exception_io_data);
    EXPECT_EQ(raw->reads, 0);
}

TEST(TextFileRead, RefusesAStreamThatNeverEnds) {
    auto* raw = new service_impl_t<fs_test::endless_stream>();
    file_ptr f(raw);
    EXPECT_THROW(read_text(f, true), exception_io_data);
    EXPECT_LE(raw->given, text_file_max_size + 65536 + 3);
    EXPECT_THROW(read_text(f, false), exception_io_data) << "bytes kept for conversion are capped too";
}

TEST(TextFileRead, ReadsARealFileThroughTheFileSystem) {
    fs_test::install();
    fs_test::temp_folder folder;
    fs_test::write_file(folder / "list.txt", "\xEF\xBB\xBF"
                                             "first\r\nsecond\n");
    file_ptr f = filesystem::g_open_read((folder / "list.txt").c_str(), g_abort_dummy);
    const read_result got = read_text(f, false);
    EXPECT_EQ(got.text, "first\r\nsecond\n");
    EXPECT_TRUE(got.utf8);
}

std::vector<std::string> lines_of(const std::string& bytes) {
    text_file_lines lines;
    lines.load(make_string_file(bytes, true));
    std::vector<std::string> out;
    for (const char* line : lines.lines)
        out.emplace_back(line);
    return out;
}

TEST(TextFileLines, CrLfAndLfGiveTheSameLinesWithoutBlankOnes) {
    const std::vector<std::string> expected{"one", "two", "three"};
    EXPECT_EQ(lines_of("one\r\ntwo\r\n\r\nthree\r\n"), expected);
    EXPECT_EQ(lines_of("one\ntwo\n\n\nthree"), expected);
    EXPECT_EQ(lines_of("\r\rone\rtwo\n\rthree\n"), expected);
    EXPECT_TRUE(lines_of("").empty());
    EXPECT_TRUE(lines_of("\r\n\n").empty());

    text_file_lines latin;
    latin.assumeUtf8 = false;
    latin.load(make_string_file("caf\xE9\nna\xEFve", true));
    ASSERT_EQ(latin.lines.size(), 2u);
    EXPECT_STREQ(latin.lines[0], "caf\xC3\xA9");
    EXPECT_STREQ(latin.lines[1], "na\xC3\xAFve");
}

TEST(TextFileWrite, ReplacesTheContentWithMarkAndText) {
    fs_test::install();
    fs_test::temp_folder folder;
    const std::string path = folder / "out.txt";
    fs_test::write_file(path, "a much longer previous content that must go");
    file_ptr f = filesystem::g_open((path).c_str(), open_mode_write_existing, g_abort_dummy);
    text_file_write_utf8(f.get_ptr(), "caf\xC3\xA9");
    f.release();
    EXPECT_EQ(fs_test::read_file(path), "\xEF\xBB\xBF"
                                        "caf\xC3\xA9");

    fs_test::string_file* raw = nullptr;
    file_ptr again = make_string_file("", true, &raw);
    text_file_write_utf8(again.get_ptr(), "x");
    bool utf8 = false;
    zcl::stringLite text;
    text_file_read(again.get_ptr(), g_abort_dummy, text, utf8, false);
    EXPECT_STREQ(text.c_str(), "x");
    EXPECT_TRUE(utf8);
}

TEST(PathMakeValid, EveryComponentBecomesAValidNameThatNeverClimbs) {
    struct row {
        const char* path;
        const char* valid;
    } const rows[] = {
        {"a/b/c.mp3", "a/b/c.mp3"}, {"a/b/", "a/b"},
        {"/a//b", "a/b"},           {"a\\b|c", "a/b/c"},
        {"a/../../x", "a/_/_/x"},   {"./x", "_/x"},
        {" .. /x", "_/x"},          {"Artist/Album: Live?/01 *.flac", "Artist/Album- Live?/01 *.flac"},
    };
    for (const row& r : rows)
        EXPECT_STREQ(path_make_valid(r.path, zcl::file_name_char_replacement).c_str(), r.valid) << r.path;
}

} // namespace
