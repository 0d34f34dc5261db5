// The file-name template: fields, alternatives, numbers, safe values and the
// tidying of each folder piece.
#include "encoders/frontend/metadata/file_name_template.h"

#include <gtest/gtest.h>

TEST(FileNameTemplate, Expansion) {
    const std::string def = "${tracknumber}${title& }${title}";
    struct Case {
        std::string fileTemplate;
        TagMap tags;
        std::string expected;
    };
    const Case cases[] = {
        {def, {{"track number", "3/12"}, {"title", "Intro"}}, "03 Intro"},
        {def, {{"track number", "3/12"}}, "03"},
        {def, {{"track number", "x"}, {"title", "T"}}, "00 T"},
        {"${artist|Unknown}/${album}", {{"album", "Live"}}, "Unknown/Live"},
        {"${artist|Unknown}/${album}", {{"artist", "Band"}, {"album", "Live"}}, "Band/Live"},
        {"${title}", {{"title", "AC/DC: Live?"}}, "AC_DC_ Live_"},
        {"${title}", {{"title", "a\\b|c<d>e*f\"g\th"}}, "a_b_c_d_e_f_g\th"},
        {"${disc}-${TRACK}", {{"DISC NUMBER", "1/2"}, {"track number", "7"}}, "01-07"},
        {"${track number}", {{"track number", "123"}}, "123"},
        {"${date} ${Album Artist}", {{"year", "1999"}, {"ALBUM ARTIST", "Someone"}}, "1999 Someone"},
        {"${lyricist}", {{"LYRICIST", "Writer"}}, "Writer"},
        // Nested fields in an alternative.
        {"${artist&${artist} - }${title}", {{"artist", "A"}, {"title", "T"}}, "A - T"},
        {"${artist&${artist} - }${title}", {{"title", "T"}}, "T"},
        {"${artist|${album|none}}", {}, "none"},
        // A backslash of the template separates folders; pieces of blanks
        // become empty and keep their slashes.
        {"a\\b", {}, "a/b"},
        {" x / \t /y ", {}, "x//y"},
        // A dollar sign without a brace is text; an unclosed field ends the template.
        {"$5 ${title", {{"title", "T"}}, "$5 T"},
        {"${artist}/${title}", {{"artist", ".."}, {"title", "T"}}, "../T"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatFileName(c.fileTemplate, c.tags), c.expected) << c.fileTemplate;
}

TEST(FileNameTemplate, PiecesAreCutAt250BytesOnCharacterBoundaries) {
    std::string twoByte;
    for (int i = 0; i < 150; ++i)
        twoByte += "\xC3\xA9";
    EXPECT_EQ(formatFileName("${title}", {{"title", twoByte}}), twoByte.substr(0, 250));
    EXPECT_EQ(formatFileName("${title}", {{"title", "a" + twoByte}}), ("a" + twoByte).substr(0, 249));
    std::string exact(250, 'x');
    EXPECT_EQ(formatFileName("${album}/${title}", {{"album", exact + "yy"}, {"title", "t"}}), exact + "/t");
}
