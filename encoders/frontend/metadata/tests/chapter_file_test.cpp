// Chapter files: both line forms, the ordering rules and the durations
// handed to the sink.
#include "encoders/frontend/metadata/chapter_file.h"
#include "encoders/frontend/metadata/tag_copy.h"

#include "encoders/frontend/tests/support/test_support.h"

#include <gtest/gtest.h>

TEST(ChapterFile, BothFormsGiveTheSameChapters) {
    ScratchDir dir;
    writeFile(dir.file("lines.txt"), "00:00:00.000 Intro\r\n00:03:00.500 Song\r\n");
    writeFile(dir.file("pairs.txt"),
              "Chapter01=00:00:00.000\nChapter01NAME=Intro\nChapter02=00:03:00.500\nChapter02NAME=Song\n");
    std::vector<Chapter> expected{{"Intro", 0.0}, {"Song", 180.5}};
    EXPECT_EQ(loadChapterFile(dir.file("lines.txt"), 0), expected);
    EXPECT_EQ(loadChapterFile(dir.file("pairs.txt"), 0), expected);
}

TEST(ChapterFile, LineRules) {
    struct Case {
        const char* text;
        std::vector<Chapter> chapters;
    };
    const Case cases[] = {
        // Hours and minutes have at most two digits.
        {"00:00:00 A\n1:02:03.5 B\n100:00:00 C\n", {{"A", 0}, {"B", 3723.5}}},
        // Two blanks keep one; no title gives an empty one; a tab separates.
        {"00:00:00  two\n00:00:01\n00:00:02\ttab title\n", {{" two", 0}, {"", 1}, {"tab title", 2}}},
        // Comments, capitals and lines without '=' change nothing.
        {"# 00:00:05 comment\nCHAPTER01NAME=x\nChapter02\n00:00:00 A\n", {{"A", 0}}},
        // A name before any time starts at 0; a time without a name adds none.
        {"Chapter01NAME=First\nChapter02=00:00:10\nChapter03=00:00:20\nChapter03NAME\n",
         {{"First", 0}, {"", 20}}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseChapterText(c.text), c.chapters) << c.text;
}

TEST(ChapterFile, OrderingErrors) {
    EXPECT_EQ(errorOf([] { parseChapterText("00:00:01 Late start\n"); }),
              "Non zero timestamp on the first chapter entry is not allowed");
    EXPECT_EQ(errorOf([] { parseChapterText("00:00:00 A\n00:01:00 B\n00:01:00 C\n"); }),
              "Chapter timestamps is required to be strictly increasing");
    EXPECT_EQ(errorOf([] { parseChapterText("00:00:00 A\n00:01:00 B\n00:00:30 C\n"); }),
              "Chapter timestamps is required to be strictly increasing");
}

TEST(ChapterFile, StartsBecomeDurations) {
    EXPECT_EQ(chaptersFromStartTimes({{"Intro", 0}, {"Song", 180.5}}, 300),
              (std::vector<Chapter>{{"Intro", 180.5}, {"Song", 119.5}}));
    EXPECT_TRUE(chaptersFromStartTimes({}, 300).empty());
}
