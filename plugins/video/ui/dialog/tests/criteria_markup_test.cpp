// The sentences of criteria rows: the normaliser's joins and strips, the
// phrases of each criterion type, the include labels, and a line drawn run
// by run in the font of each tag.
#include "plugins/video/criteria/editor/markup.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/text.h"
#include "platform/ui/testing/driver.h"

namespace {

using namespace cr::repo;

// One row of the table: the markup, the flag passed as the second argument, and the exact text
// expected back. With the flag set the p, o and v tags stay in the result, without it they are
// taken out.
struct normalize_case {
    const char* text;
    bool tagged;
    const char* normalized;
};

TEST(CriteriaMarkup, NormalizeJoinsErasesAndStrips) {
    // Erasing an empty run leaves the spaces on both sides of it, so the second case keeps two
    // spaces inside the line. Spaces at the ends do go, as in the fourth case and after the empty
    // value of the sixth. A tag other than p, o or v is plain text and survives even the untagged
    // form.
    const normalize_case cases[] = {
        {"<p>a</p><p>b</p>", true, "<p>ab</p>"},
        {"<p>x</p> <o></o> <v>1</v>", true, "<p>x</p>  <v>1</v>"},
        {"<o><o></o></o>", true, ""}, // erasing one empty run makes another
        {"  <p>a</p> <o>is</o> <v>b</v>  ", false, "a is b"},
        {"<v></v>", true, ""},
        {"<p>x</p> <o>has the maximum value</o> <v></v>", true, "<p>x</p> <o>has the maximum value</o>"},
        {"<x>a</x>", false, "<x>a</x>"},
    };
    // The input is printed on a failure, since the loop would otherwise not tell which case broke.
    for (const auto& c : cases)
        EXPECT_EQ(NormalizeMarkup(c.text, c.tagged), c.normalized) << c.text;
}

TEST(CriteriaMarkup, NumericPhrases) {
    // The arguments after the value are the threshold in percent, the condition's index, the
    // strict flag and the tagged flag. Index 3 is the maximum, which has no target, so 720 must
    // not appear.
    EXPECT_EQ(NumericPhrase("height", "720", 0, 3, false, false), "height has the maximum value")
        << "no trailing space";
    EXPECT_EQ(NumericPhrase("height", "720", 0, 3, false, true),
              "<p>height</p> <o>has the maximum value</o>");
    // The bytes C2 B1 are the plus-minus sign in UTF-8. The literal is cut after them because a
    // hex escape takes in every hex digit that follows, so the 1 and 0 of 10% would become part of
    // it.
    EXPECT_EQ(NumericPhrase("height", "720", 10, 0, false, false), "height is equal to 720\xC2\xB1"
                                                                   "10%");
    // Target and threshold share one value run, so both are drawn in the same font.
    EXPECT_EQ(NumericPhrase("height", "720", 10, 0, false, true),
              "<p>height</p> <o>is equal to</o> <v>720\xC2\xB1"
              "10%</v>");
    // Index 4 is the minimum: the target 720 is dropped as for the maximum, but a threshold of 5
    // is still written, now after a space.
    EXPECT_EQ(NumericPhrase("height", "720", 5, 4, false, false), "height has the minimum value \xC2\xB1"
                                                                  "5%")
        << "the threshold stays for the extremes";
    EXPECT_EQ(NumericPhrase("height", "720", 0, 1, true, false), "[Strict] height is the closest below 720");
    // An index outside the table, here 99, reads as index 0 and neither fails nor gives an empty
    // phrase.
    EXPECT_EQ(NumericPhrase("height", "720", 0, 99, false, false), "height is equal to 720");
}

TEST(CriteriaMarkup, BooleanTextualChainAndEnumerablePhrases) {
    // The mapping is cut at its dot: the part before it is the subject and the part after it the
    // predicate. Without a dot the subject is empty, and the next case shows that no leading space
    // is left.
    EXPECT_EQ(BooleanPhrase("media.live", false, false), "media is live");
    EXPECT_EQ(BooleanPhrase("x", false, false), "is x");
    EXPECT_EQ(BooleanPhrase("media.live", false, true), "<p>media</p> <o>is</o> <p>live</p>");
    EXPECT_EQ(ChainPhrase(1, false), "OR");
    EXPECT_EQ(ChainPhrase(0, false), "AND");
    // An unknown index such as 7 falls back to AND, the phrase of index 0.
    EXPECT_EQ(ChainPhrase(7, true), "<o>AND</o>");
    EXPECT_EQ(TextualPhrase("title", "live", 1, false, false), "title contains live");
    // Index 3 compares titles with one another, so the value passed in is left out of the
    // sentence.
    EXPECT_EQ(TextualPhrase("title", "unused", 3, false, false), "title is the lexicographically smallest");
    // The brackets stay outside the run: just the word Strict has the o tag.
    EXPECT_EQ(TextualPhrase("title", "^a", 2, true, true),
              "[<o>Strict</o>] <p>title</p> <o>matches regex</o> <v>^a</v>");
    EXPECT_EQ(EnumerablePhrase("origin", "regular", false), "origin is equal to regular");
}

TEST(CriteriaMarkup, IncludeLabels) {
    // The root and its dot are cut off, then the last part after a bar is kept and a closing
    // dollar sign dropped: R.A|B$ gives A|B$, then B.
    EXPECT_EQ(IncludeLeafLabel("R.A|B$", "R"), "B");
    // A doubled bar is a literal bar and does not split the name, so the whole a|b is one part.
    EXPECT_EQ(IncludeLeafLabel("R.a||b", "R"), "a|b");
    EXPECT_EQ(IncludeLeafLabel("R. one | two ", "R"), "two");
    // A path that does not start with the given root is shown whole, with an at sign before it.
    EXPECT_EQ(IncludePhrase("Other.Best", "Video Quality", false, false), "include @Other.Best");
    EXPECT_EQ(IncludePhrase("Video Quality.A|x", "Video Quality", false, false), "include x");
    EXPECT_EQ(IncludePhrase("Video Quality.A|x", "Video Quality", true, false), "include A|x")
        << "a label another criterion shares shows the whole name";
}

TEST(CriteriaMarkup, TheDrawnLinePutsTheApplicabilityOutsideTheNegation) {
    // The second argument is the negation and the third the applicability: 0 adds nothing, 1 adds
    // Match, 2 adds Compare. Both prefixed lines are compared with their tags stripped, so these
    // checks fix the wording and not the tags around it.
    EXPECT_EQ(NormalizeMarkup(DrawnLine("<p>a</p> <o>is</o> <p>b</p>", true, 2), false),
              "[Compare] NOT (a is b)");
    EXPECT_EQ(NormalizeMarkup(DrawnLine("<p>a</p>", false, 1), false), "[Match] a");
    EXPECT_EQ(DrawnLine("<p>a</p>", false, 0), "<p>a</p>");
}

// Fonts whose widths differ, so each run's width shows which font drew it.
class MarkupDrawing : public ::testing::Test {
protected:
    void SetUp() override {
        dc = ui::CreateCompatibleDC(nullptr);
        bitmap = ui::CreateCompatibleBitmap(dc, 600, 40);
        // The bitmap selected before is kept, because a bitmap must be out of the device context
        // before it can be deleted.
        old_bitmap = ui::SelectObject(dc, bitmap);
        // Heights run -12, -16, -20, -24. Fonts 0, 1 and 2 belong to the p, o and v tags, and the
        // tests pass font 3 for text outside them.
        for (int i = 0; i < 4; ++i) {
            ui::LOGFONT lf;
            lf.lfHeight = -12 - 4 * i;
            std::strcpy(lf.lfFaceName, i == 0 ? "DejaVu Sans Mono" : "DejaVu Sans");
            lf.lfUnderline = i == 1;
            fonts[i] = ui::CreateFontIndirect(&lf);
        }
    }
    void TearDown() override {
        // The old bitmap goes back first, so that the test's bitmap is free to be deleted, and the
        // device context goes last.
        ui::SelectObject(dc, old_bitmap);
        ui::DeleteObject(bitmap);
        for (auto font : fonts)
            ui::DeleteObject(font);
        ui::DeleteDC(dc);
    }
    // Measures with DT_CALCRECT, which sets the rectangle to the text's size and draws nothing.
    // The font selected before is put back, so a call leaves the device context as it found it.
    int width(const char* text, ui::HFONT font) {
        const ui::HGDIOBJ previous = ui::SelectObject(dc, font);
        ui::RECT r{0, 0, 600, 40};
        ui::DrawText(dc, text, -1, &r,
                     ui::DT_NOPREFIX | ui::DT_CALCRECT | ui::DT_SINGLELINE | ui::DT_VCENTER);
        ui::SelectObject(dc, previous);
        return r.right - r.left;
    }

    ui::test::Driver drv;
    ui::HDC dc = nullptr;
    ui::HBITMAP bitmap = nullptr;
    ui::HGDIOBJ old_bitmap = nullptr;
    ui::HFONT fonts[4] = {};
};

TEST_F(MarkupDrawing, EachRunIsDrawnInTheFontOfItsTag) {
    const ui::RECT rect{10, 0, 600, 40};
    const int end = DrawMarkupLine(dc, rect, "<p>height</p> <o>is</o> <v>720</v>", fonts, fonts[3]);
    // The result is the x position where the text ends and not its width, so the left edge of 10
    // is added to the five measured pieces. The spaces between runs count in the plain font.
    EXPECT_EQ(end, 10 + width("height", fonts[0]) + width(" ", fonts[3]) + width("is", fonts[1]) +
                       width(" ", fonts[3]) + width("720", fonts[2]));
}

TEST_F(MarkupDrawing, AnUnclosedRunTakesTheRestAndAnUnknownTagIsText) {
    const ui::RECT rect{0, 0, 600, 40};
    // No closing tag follows b c, so the o font holds to the end of the line.
    EXPECT_EQ(DrawMarkupLine(dc, rect, "a <o>b c", fonts, fonts[3]),
              width("a ", fonts[3]) + width("b c", fonts[1]));
    // The final <p has no closing bracket and so is no tag. The line is measured in one piece in
    // the plain font.
    EXPECT_EQ(DrawMarkupLine(dc, rect, "<x>b</x> <p", fonts, fonts[3]), width("<x>b</x> <p", fonts[3]));
    // An empty line ends where it begins, at the rectangle's left edge.
    EXPECT_EQ(DrawMarkupLine(dc, rect, "", fonts, fonts[3]), 0);
}

} // namespace
