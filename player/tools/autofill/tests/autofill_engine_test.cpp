/*
 * Exercises the text side of auto-fill without real tracks: parsing a pattern of %field% tokens,
 * cutting a source text from a path or a clipboard line, and matching the two into field values.
 * Tests either call the free functions directly or go through engine_fixture, whose callbacks hand
 * the engine fixed paths and clipboard text. With the fixture, setPatternAndSource comes first and
 * getRow then gives a row's source text and value map. The last tests compare a threaded run with
 * a single-threaded one.
 */
#include "player/tools/autofill/autofill_engine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace autofill;

namespace {

// Pairs a field name with its display title. A pattern may use either form, so %Track Number% ends
// up as tracknumber; names missing here, such as year or mood, still work as fields.
const std::vector<field_entry> kTable = {{"title", "Title"},
                                         {"artist", "Artist"},
                                         {"album", "Album"},
                                         {"tracknumber", "Track Number"},
                                         {"date", "Date"}};

// An engine over file:// display paths (or clipboard text) given by the test.
struct engine_fixture {
    // The parameters shadow the members and have been moved from by the time the engine is built,
    // hence this->paths. Both callbacks capture this, so a fixture must stay where it was
    // constructed: a copy's engine would go on reading the old object.
    explicit engine_fixture(std::vector<std::string> paths, std::string clipboard = {})
        : paths(std::move(paths)), clipboard(std::move(clipboard)),
          engine(
              this->paths.size(), kTable,
              [this](std::size_t i, AutoFillSource, const std::vector<std::string>&) {
                  return this->paths[i];
              },
              [this] {
                  ++clipboardReads;
                  return this->clipboard;
              }) {}
    std::vector<std::string> paths;
    std::string clipboard;
    int clipboardReads = 0;
    // Declared last because members are initialised in declaration order, and the engine's
    // constructor arguments already need the size of paths.
    CAutoFillCommon engine;
};

// The name becomes the test's suffix, so it must be unique and alphanumeric. The source is the
// text expected after the path has been cut and its blanks normalised.
struct row_case {
    const char* name;
    const char* pattern;
    const char* path;
    const char* source;
    value_map values;
};

class AutoFillRows : public ::testing::TestWithParam<row_case> {};

TEST_P(AutoFillRows, FileNameSourceAndValues) {
    const row_case& c = GetParam();
    engine_fixture f({c.path});
    f.engine.setPatternAndSource(c.pattern);
    const AutoFillRow& row = f.engine.getRow(0);
    EXPECT_EQ(row.source, c.source);
    EXPECT_EQ(row.values, c.values);
}

// In "Title only" the ". " is not found, so the first field takes the whole text and title gets no
// entry. For "A (b) (1999)", cutting at the first " (" would give "A" and "b" and leave " (1999)"
// over; matching from the end uses up the whole text, so that result is expected. Two separators
// in a pattern select the file name plus two folders.
INSTANTIATE_TEST_SUITE_P(
    Cases, AutoFillRows,
    ::testing::Values(row_case{"NoExtensionNoFolder",
                               "%artist% - %title%",
                               "/music/x/Artist - Title.mp3",
                               "Artist - Title",
                               {{"artist", "Artist"}, {"title", "Title"}}},
                      row_case{"UnderscoresBecomeSpaces",
                               "%title%",
                               "/m/01_-_My_Song.flac",
                               "01 - My Song",
                               {{"title", "01 - My Song"}}},
                      row_case{"ForwardStandsWhenAllConsumed",
                               "%tracknumber%. %title%",
                               "/m/Title only",
                               "Title only",
                               {{"tracknumber", "Title only"}}},
                      row_case{"BackwardWinsWhenItConsumesAll",
                               "%title% (%year%)",
                               "/m/A (b) (1999).mp3",
                               "A (b) (1999)",
                               {{"title", "A (b)"}, {"year", "1999"}}},
                      row_case{"SeparatorsSelectFolderLevels",
                               "%artist%/%album%/%title%",
                               "/music/Artist/Album/01.mp3",
                               "Artist/Album/01",
                               {{"artist", "Artist"}, {"album", "Album"}, {"title", "01"}}},
                      row_case{"BackslashSeparatesToo",
                               "%artist%\\%album%\\%title%",
                               "/music/Artist/Album/01.mp3",
                               "Artist/Album/01",
                               {{"artist", "Artist"}, {"album", "Album"}, {"title", "01"}}},
                      row_case{"EmptyTokenSkipsAPart",
                               "%% - %title%",
                               "/m/Someone - Song.ogg",
                               "Someone - Song",
                               {{"title", "Song"}}},
                      row_case{"BlankRunsMatchAnyLength",
                               "%artist% - %title%",
                               "/m/A   -\tB.mp3",
                               "A - B",
                               {{"artist", "A"}, {"title", "B"}}},
                      row_case{"DisplayNameMapsToField",
                               "%Track Number% %title%",
                               "/m/07 Song.mp3",
                               "07 Song",
                               {{"tracknumber", "07"}, {"title", "Song"}}},
                      row_case{"FieldNamedTwiceKeepsLastValue",
                               "%title% - %title%",
                               "/m/One - Two.mp3",
                               "One - Two",
                               {{"title", "Two"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AutoFillPattern, ColumnsFollowThePatternWithRepeats) {
    engine_fixture f({"/m/a.mp3"});
    // Repeated tokens keep their own columns, so names and titles stay parallel to the pattern. A
    // field outside the table is titled with its upper-case name in angle brackets.
    f.engine.setPatternAndSource("%title% - %title% %Track Number% %mood%");
    EXPECT_EQ(f.engine.fieldNames(), (std::vector<std::string>{"title", "title", "tracknumber", "mood"}));
    EXPECT_EQ(f.engine.columnTitles(),
              (std::vector<std::string>{"Title", "Title", "Track Number", "<MOOD>"}));
}

TEST(AutoFillPattern, CountsSeparatorsAndStopsAtUnterminatedPercent) {
    // The four separators are slash, backslash, bar and colon. The final %c has no closing percent
    // sign and therefore yields no field.
    const AutoFillPattern p = parsePattern("%a%/%b%\\x|y:%c", kTable);
    EXPECT_EQ(p.separatorCount, 4u);
    EXPECT_EQ(p.fieldNames, (std::vector<std::string>{"a", "b"}));
}

TEST(AutoFillSourceText, PathTailStopsAtDoubledSeparatorsAndTheStart) {
    // The second argument says how many folder levels to keep before the file name. Asking for 9
    // where only two exist stops at the start, without the leading slash. Adjacent separators also
    // end the walk, which drops the "//" before host and the "C:\" before Music.
    EXPECT_EQ(pathTail("/music/a/b.mp3", 0), "b.mp3");
    EXPECT_EQ(pathTail("/music/a/b.mp3", 2), "music/a/b.mp3");
    EXPECT_EQ(pathTail("/music/a/b.mp3", 9), "music/a/b.mp3");
    EXPECT_EQ(pathTail("//host/a/b.mp3", 9), "host/a/b.mp3");
    EXPECT_EQ(pathTail("C:\\Music\\a.mp3", 2), "Music\\a.mp3");
    EXPECT_EQ(pathTail("plain", 3), "plain");
    // The extension is looked for in the last part only; a search over the whole path would cut at
    // the dot in "dir.v2".
    EXPECT_EQ(fileNameSource("/m/dir.v2/name", 0), "name");
    EXPECT_EQ(normalizeBlanks("__a \t_b__"), "a b");
}

TEST(AutoFillClipboard, LinesBelongToTracksInOrder) {
    // The text ends with a line break and so splits into "a", "b" and an empty line. The third row
    // gets that empty line and has no values.
    engine_fixture f({"/m/1.mp3", "/m/2.mp3", "/m/3.mp3"}, "a\r\nb\r\n");
    f.engine.setSourceKind(AutoFillSource::clipboardLines);
    f.engine.setPatternAndSource("%title%");
    EXPECT_EQ(f.engine.getRow(0).values, (value_map{{"title", "a"}}));
    EXPECT_EQ(f.engine.getRow(1).values, (value_map{{"title", "b"}}));
    EXPECT_TRUE(f.engine.getRow(2).values.empty());
    // The clipboard is read once until the dialog asks for it again.
    f.engine.setPatternAndSource("%artist%");
    EXPECT_EQ(f.clipboardReads, 1);
    f.engine.forgetClipboard();
    // The count rises with no getRow in between, so setPatternAndSource itself does the reading.
    f.engine.setPatternAndSource("%artist%");
    EXPECT_EQ(f.clipboardReads, 2);
}

TEST(AutoFillClipboard, SplitKeepsACarriageReturnAtTheVeryEnd) {
    // A carriage return is dropped only when a line feed follows it. Empty text still gives one
    // empty line.
    EXPECT_EQ(splitClipboardLines("a\r\nb\r\n"), (std::vector<std::string>{"a", "b", ""}));
    EXPECT_EQ(splitClipboardLines("a\nb\r"), (std::vector<std::string>{"a", "b\r"}));
    EXPECT_EQ(splitClipboardLines(""), (std::vector<std::string>{""}));
}

TEST(AutoFillCapitalize, WordsStartAfterBlanksAndPunctuation) {
    // Apostrophes and hyphens do not start a word, and a leading digit counts as the word's first
    // character, so "2nd" stays. Below, "(" and "/" do start words, other letters are lowered, and
    // accented letters are handled too.
    EXPECT_EQ(capitalizeValue("o'neil-smith 2nd"), "O'neil-smith 2nd");
    EXPECT_EQ(capitalizeValue("THE (best) of/ÉTÉ"), "The (Best) Of/Été");
    engine_fixture f({"/m/hello world.mp3"});
    f.engine.setPatternAndSource("%title%");
    AutoFillRow row = f.engine.getRow(0);
    // The result tells whether a value changed, so a second pass over the same row returns false.
    EXPECT_TRUE(f.engine.capitalizeValues(row));
    EXPECT_EQ(row.values.at("title"), "Hello World");
    EXPECT_FALSE(f.engine.capitalizeValues(row));
}

TEST(AutoFillThreads, WorkerCountFollowsRowCount) {
    // One worker is used per full 2000 rows, at least one and at most the given limit: 3999 gives
    // 1, 4000 gives 2, and 100000 would give 50 but is capped at 8. A limit of 0, which
    // hardware_concurrency may report, also gives 1.
    EXPECT_EQ(workerCount(1999, 8), 1u);
    EXPECT_EQ(workerCount(3999, 8), 1u);
    EXPECT_EQ(workerCount(4000, 8), 2u);
    EXPECT_EQ(workerCount(100000, 8), 8u);
    EXPECT_EQ(workerCount(100000, 0), 1u);
}

TEST(AutoFillThreads, ParallelRowsEqualTheSequentialRun) {
    // By the rule above, 9000 rows are enough for four workers.
    std::vector<std::string> paths;
    for (int i = 0; i < 9000; ++i)
        paths.push_back("/music/Artist " + std::to_string(i % 17) + "/" + std::to_string(i) + " - Song " +
                        std::to_string(i) + ".flac");
    engine_fixture parallel(paths), sequential(paths);
    for (auto* f : {&parallel, &sequential})
        f->engine.setPatternAndSource("%artist%/%tracknumber% - %title%");
    parallel.engine.fetchAllData(8);
    sequential.engine.fetchAllData(1);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        // ASSERT stops at the first differing row instead of reporting thousands.
        ASSERT_EQ(parallel.engine.getRow(i).values, sequential.engine.getRow(i).values) << i;
        ASSERT_EQ(parallel.engine.getRow(i).source, sequential.engine.getRow(i).source) << i;
    }
    // Guards against both runs agreeing on empty rows.
    EXPECT_EQ(sequential.engine.getRow(5).values.at("title"), "Song 5");
}

} // namespace
