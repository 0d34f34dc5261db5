// The font chooser run modal under the driver, and the font record it edits:
// the record's bytes, its checks on stored data and its LOGFONTs.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/ui/controls/fonts/font_description.h"
#include "platform/ui/controls/fonts/font_dialog.h"
#include "platform/ui/controls/tests/dialog_fixture.h"

namespace dialog_test {
namespace {

namespace fd = font_dialog;

// Drives the chooser through scripted modal runs and checks the font record on its own. choose
// hands a script to the driver and then calls ChooseFont; the script works the open dialog, and
// the checks after it read the LOGFONT and choice. The record tests take bytes from to_bytes,
// alter them where needed and pass them to from_bytes. Expected heights use two scales, 96 dots
// per inch for most LOGFONTs and 480 for stored heights, so a pixel at 96 counts as 5 in the
// record.
LOGFONT logfont(const char* face, LONG height, LONG weight = FW_NORMAL, BYTE italic = 0) {
    LOGFONT lf;
    lf.lfHeight = height;
    lf.lfWeight = weight;
    lf.lfItalic = italic;
    lf.lfCharSet = DEFAULT_CHARSET;
    std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
    return lf;
}

// Reads the LOGFONT back from the font the control uses, so that font must still exist. For the
// sample this means calling it inside the script, as the dialog deletes the font on WM_DESTROY.
LOGFONT font_of(HWND control) {
    LOGFONT lf;
    HGDIOBJ font = reinterpret_cast<HGDIOBJ>(SendMessage(control, WM_GETFONT, 0, 0));
    EXPECT_EQ(static_cast<int>(sizeof lf), GetObject(font, sizeof lf, &lf));
    return lf;
}

class FontChooserTest : public ::testing::Test {
protected:
    // Runs the chooser from the font with the script; what it returned.
    BOOL choose(LOGFONT& lf, std::function<void(ui::test::Driver&)> script) {
        // Set up before the call, because ChooseFont does not return until the dialog closes; each
        // script therefore has to end with OK or Cancel.
        drv.expect_modal(fd::template_id, std::move(script));
        choice.lpLogFont = &lf;
        // Without this flag the chooser would ignore lf and start from the stock dialog font.
        choice.Flags = CF_INITTOLOGFONTSTRUCT;
        return ChooseFont(&choice);
    }
    ui::test::Driver drv;
    // A member, so that a test can read iPointSize after choose returns; it starts at 0 for each
    // test.
    CHOOSEFONT choice;
};

TEST_F(FontChooserTest, OpensOnTheGivenFontAndReturnsTheChoiceForNinetySixDotsPerInch) {
    // 16 pixels at 96 dots per inch are 16 * 72 / 96 = 12 points, the size expected in the field.
    LOGFONT lf = logfont("DejaVu Sans", -16);
    std::vector<std::string> families;
    const BOOL chosen = choose(lf, [&](ui::test::Driver& d) {
        EXPECT_EQ("Font", d.title());
        EXPECT_EQ("DejaVu Sans", d.text(fd::family));
        EXPECT_EQ("Regular", d.text(fd::style));
        EXPECT_EQ("12", d.text(fd::size));
        EXPECT_EQ(fd::sample_text, d.text(fd::sample));
        EXPECT_EQ(std::vector<std::string>({"Regular", "Italic", "Bold", "Bold Italic"}), d.rows(fd::style));
        d.lint_layout();
        // Copied out while the dialog exists, for the checks made after it has closed.
        families = d.rows(fd::family);
        d.select(fd::family, "DejaVu Serif");
        d.select(fd::style, "Bold Italic");
        d.select(fd::size, "20");
        d.snapshot(d.current(), "FontChooser");
        d.click(IDOK);
    });
    EXPECT_EQ(TRUE, chosen);
    // Holds because the starting face is installed; one that was not would be put in front of the
    // sorted names.
    EXPECT_TRUE(std::is_sorted(families.begin(), families.end()));
    EXPECT_NE(families.end(), std::find(families.begin(), families.end(), "DejaVu Serif"));
    EXPECT_STREQ("DejaVu Serif", lf.lfFaceName);
    EXPECT_EQ(-27, lf.lfHeight); // 20 points: 26.67 pixels rounded
    EXPECT_EQ(FW_BOLD, lf.lfWeight);
    EXPECT_EQ(1, lf.lfItalic);
    EXPECT_EQ(200, choice.iPointSize);
}

TEST_F(FontChooserTest, TheSampleShowsTheFontChosenSoFar) {
    LOGFONT lf = logfont("DejaVu Sans", -11);
    // Filled inside the script and compared after it, when the sample fonts themselves are gone.
    LOGFONT before, after, typed;
    choose(lf, [&](ui::test::Driver& d) {
        before = font_of(d.item(fd::sample));
        d.select(fd::family, "DejaVu Sans Mono");
        d.select(fd::style, "Bold");
        after = font_of(d.item(fd::sample));
        // Emptied first so that the typed digits make up the whole size. An empty field is no
        // usable size, so the sample keeps its font meanwhile.
        SetDlgItemText(d.current(), fd::size, "");
        d.type(fd::size, "20");
        // Typing raises CBN_EDITCHANGE where choosing an item raises CBN_SELCHANGE, so this covers
        // the other way to a new sample.
        typed = font_of(d.item(fd::sample));
        d.click(IDCANCEL);
    });
    EXPECT_STREQ("DejaVu Sans", before.lfFaceName);
    // The height survives two roundings: 11 pixels are 8.25 points, shown as 8, and 8 points are
    // 10.67 pixels, rounded to 11.
    EXPECT_EQ(-11, before.lfHeight);
    EXPECT_STREQ("DejaVu Sans Mono", after.lfFaceName);
    EXPECT_EQ(FW_BOLD, after.lfWeight);
    EXPECT_EQ(-27, typed.lfHeight);
}

TEST_F(FontChooserTest, CancelLeavesTheRecordAsItWas) {
    LOGFONT lf = logfont("DejaVu Sans", -13, FW_NORMAL, 1);
    const BOOL chosen = choose(lf, [](ui::test::Driver& d) {
        d.select(fd::family, "DejaVu Serif");
        d.click(IDCANCEL);
    });
    EXPECT_EQ(FALSE, chosen);
    EXPECT_STREQ("DejaVu Sans", lf.lfFaceName);
    EXPECT_EQ(-13, lf.lfHeight);
    EXPECT_EQ(1, lf.lfItalic);
    // A confirmed choice is what sets iPointSize, so the initial 0 shows that nothing was written.
    EXPECT_EQ(0, choice.iPointSize);
}

TEST_F(FontChooserTest, AFaceNotInstalledIsOfferedAsTheStartingChoice) {
    LOGFONT lf = logfont("MS Shell Dlg", -11);
    const BOOL chosen = choose(lf, [](ui::test::Driver& d) {
        // The chooser adds the missing face to its list; otherwise the first installed family
        // would be selected and OK would change the font.
        EXPECT_EQ("MS Shell Dlg", d.text(fd::family));
        EXPECT_EQ("8", d.text(fd::size));
        d.click(IDOK);
    });
    EXPECT_EQ(TRUE, chosen);
    EXPECT_STREQ("MS Shell Dlg", lf.lfFaceName);
    EXPECT_EQ(-11, lf.lfHeight);
    EXPECT_EQ(80, choice.iPointSize);
}

TEST_F(FontChooserTest, ASizeThatIsNoWholeNumberInRangeKeepsTheDialogOpen) {
    // The entries fail in different ways: no digits at all, just outside 1 to 1638, text left
    // after the number, a negative value, and a number too large for an int.
    for (const char* bad : {"", "abc", "0", "1639", "12.5", "-3", "99999999999"}) {
        SCOPED_TRACE(bad);
        LOGFONT lf = logfont("DejaVu Sans", -16);
        bool open_after_ok = false;
        const BOOL chosen = choose(lf, [&](ui::test::Driver& d) {
            SetDlgItemText(d.current(), fd::size, bad);
            // Reset here so that the single beep counted below belongs to this click.
            ui::detail::reset_beeps();
            d.click(IDOK);
            open_after_ok = IsWindowVisible(d.current()) != FALSE;
            EXPECT_EQ(1, ui::detail::beep_count());
            const HWND focus = GetFocus();
            // A combo box with an edit field may hand the focus to that child, so either window is
            // accepted.
            EXPECT_TRUE(focus == d.item(fd::size) || GetParent(focus) == d.item(fd::size));
            // The largest size allowed ends the modal run; in tenths of a point it is 16380.
            SetDlgItemText(d.current(), fd::size, "1638");
            d.click(IDOK);
        });
        EXPECT_TRUE(open_after_ok);
        EXPECT_EQ(TRUE, chosen);
        EXPECT_EQ(16380, choice.iPointSize);
    }
}

TEST_F(FontChooserTest, NoRecordOrAWrongStructureSizeShowsNothing) {
    EXPECT_EQ(FALSE, ChooseFont(nullptr));
    // Has the right lStructSize but no lpLogFont, so the missing font is what refuses it.
    CHOOSEFONT none;
    EXPECT_EQ(FALSE, ChooseFont(&none));
    LOGFONT lf = logfont("DejaVu Sans", -16);
    CHOOSEFONT wrong;
    wrong.lStructSize = 12;
    // A valid LOGFONT leaves the structure size as the one reason to refuse.
    wrong.lpLogFont = &lf;
    EXPECT_EQ(FALSE, ChooseFont(&wrong));
}

// ---- the record ----

TEST(FontDescription, TheRecordIsSeventySixLittleEndianBytes) {
    t_font_description d;
    // Four different bytes make the order visible: 04 03 02 01 in the record. The weight 700 is
    // 0x02BC, stored as BC 02 00 00.
    d.m_height = 0x01020304;
    d.m_weight = 700;
    d.m_italic = 1;
    d.m_charset = 0xEE;
    d.m_facename = "DejaVu Sans";
    const auto bytes = d.to_bytes();
    ASSERT_EQ(76u, bytes.size());
    EXPECT_EQ((std::vector<uint8_t>{0x04, 0x03, 0x02, 0x01, 0xBC, 0x02, 0, 0, 1, 0xEE}),
              std::vector<uint8_t>(bytes.begin(), bytes.begin() + 10));
    // Compares 12 bytes, the 11 letters and the ending zero.
    EXPECT_EQ(0, std::memcmp(bytes.data() + 10, "DejaVu Sans", 12));
    // The face starts at 10 and takes 12 bytes, so from 22 on the rest of its field and the two
    // closing bytes must be zero.
    EXPECT_TRUE(std::all_of(bytes.begin() + 22, bytes.end(), [](uint8_t b) { return b == 0; }));
    d.m_height = 100;
    const auto again = d.to_bytes();
    const auto back = t_font_description::from_bytes(again.data(), again.size());
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(d, *back);
}

TEST(FontDescription, StoredBlocksThatAreNoRecordAreRefused) {
    t_font_description good;
    // A new record has height 0, which from_bytes refuses; without this line every case below
    // would fail for that reason instead of its own.
    good.m_height = 80;
    good.m_facename = "DejaVu Serif";
    const auto base = good.to_bytes();
    struct bad_case {
        const char* name;
        std::function<std::vector<uint8_t>()> bytes;
    };
    const std::vector<bad_case> cases = {
        {"one byte short", [&] { return std::vector<uint8_t>(base.begin(), base.end() - 1); }},
        {"one byte more",
         [&] {
             std::vector<uint8_t> v(base.begin(), base.end());
             v.push_back(0);
             return v;
         }},
        {"empty", [] { return std::vector<uint8_t>(); }},
        {"face without its ending zero",
         [&] {
             std::vector<uint8_t> v(base.begin(), base.end());
             // Bytes 10 to 73 are the whole face field. The zeros at 74 and 75 lie outside it and
             // must not count as its ending.
             std::fill(v.begin() + 10, v.begin() + 74, 'A');
             return v;
         }},
        {"height 0",
         [&] {
             std::vector<uint8_t> v(base.begin(), base.end());
             std::fill(v.begin(), v.begin() + 4, 0);
             return v;
         }},
        {"weight 0",
         [&] {
             std::vector<uint8_t> v(base.begin(), base.end());
             std::fill(v.begin() + 4, v.begin() + 8, 0);
             return v;
         }},
        {"weight 1001",
         [&] {
             std::vector<uint8_t> v(base.begin(), base.end());
             // 0x03E9 is 1001, one above the highest weight accepted.
             v[4] = 0xE9;
             v[5] = 0x03;
             return v;
         }},
    };
    for (const bad_case& c : cases) {
        const std::vector<uint8_t> bytes = c.bytes();
        EXPECT_FALSE(t_font_description::from_bytes(bytes.data(), bytes.size()).has_value()) << c.name;
    }
    // The last byte of the face field may be its ending zero.
    std::vector<uint8_t> full(base.begin(), base.end());
    // Fills bytes 10 to 72, 63 letters, and leaves byte 73 as the zero it already was in base.
    std::fill(full.begin() + 10, full.begin() + 73, 'A');
    const auto longest = t_font_description::from_bytes(full.data(), full.size());
    ASSERT_TRUE(longest.has_value());
    EXPECT_EQ(std::string(63, 'A'), longest->m_facename);
}

TEST(FontDescription, AHugeStoredHeightMakesAFontOfTheLargestSize) {
    t_font_description d;
    d.m_height = 0xFFFFFFFF;
    d.m_facename = "DejaVu Sans";
    const auto bytes = d.to_bytes();
    const auto back = t_font_description::from_bytes(bytes.data(), bytes.size());
    ASSERT_TRUE(back.has_value());
    // The stored height is accepted as it is and limited on the way to a LOGFONT: 1638 points are
    // 2184 pixels at 96 dots per inch.
    EXPECT_EQ(-MulDiv(1638, 96, 72), back->to_logfont().lfHeight);
}

TEST(FontDescription, HeightsConvertBetweenDotsPerInch) {
    struct row {
        LONG lf_height;
        int dpi;
        uint32_t stored;
        LONG at96;
    };
    // The stored height is the pixel height times 480 over the dots per inch: 11 * 480 / 96 = 55
    // and 32 * 480 / 192 = 80. Going back to 96 divides by 5.
    for (const row& r : std::vector<row>{
             {-11, 96, 55, -11},  // the 8-point dialog font
             {11, 96, 55, -11},   // a cell height is taken as the em height
             {-16, 96, 80, -16},  // 12 points
             {-32, 192, 80, -16}, // 12 points on a screen of twice the density
             {-1, 96, 5, -1},
         }) {
        SCOPED_TRACE(testing::Message() << r.lf_height << " at " << r.dpi);
        const t_font_description d = t_font_description::g_from_logfont(logfont("DejaVu Sans", r.lf_height), r.dpi);
        EXPECT_EQ(r.stored, d.m_height);
        EXPECT_EQ(r.at96, d.to_logfont().lfHeight);
    }
}

TEST(FontDescription, FacesAreCutAtWholeCharacters) {
    // 22 three-byte characters: 21 fit the record's 63 bytes, 10 a
    // LOGFONT's 31.
    std::string face;
    for (int i = 0; i < 22; ++i)
        face += "\xE2\x82\xAC";
    t_font_description d;
    d.m_height = 55;
    d.m_facename = face;
    const auto bytes = d.to_bytes();
    EXPECT_EQ(63u, strnlen(reinterpret_cast<const char*>(bytes.data() + 10), 64));
    const auto back = t_font_description::from_bytes(bytes.data(), bytes.size());
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(face.substr(0, 63), back->m_facename);
    // 31 is no multiple of three, so the cut drops back to 30 bytes, ten whole characters; the
    // record's 63 bytes hold exactly 21.
    EXPECT_EQ(face.substr(0, 30), std::string(d.to_logfont().lfFaceName));
}

TEST(FontDescription, TheSystemFontIsTheStockDialogFont) {
    ui::test::Driver drv;
    const t_font_description d = t_font_description::g_from_system();
    EXPECT_EQ("MS Shell Dlg", d.m_facename);
    // The stock font is 11 pixels high at 96 dots per inch, and 11 * 5 = 55.
    EXPECT_EQ(55u, d.m_height);
    EXPECT_EQ(static_cast<uint32_t>(FW_NORMAL), d.m_weight);
    EXPECT_EQ(0, d.m_italic);
}

TEST(FontDescription, ThePopupEditsTheRecordAndKeepsItOnCancel) {
    ui::test::Driver drv;
    t_font_description d = t_font_description::g_from_system();
    // A copy for comparing every field at once after Cancel.
    const t_font_description start = d;
    drv.expect_modal(fd::template_id, [](ui::test::Driver& box) {
        box.select(fd::family, "DejaVu Serif");
        box.click(IDCANCEL);
    });
    EXPECT_FALSE(d.popup_dialog(nullptr));
    EXPECT_EQ(start, d);
    drv.expect_modal(fd::template_id, [](ui::test::Driver& box) {
        box.select(fd::family, "DejaVu Serif");
        box.select(fd::style, "Italic");
        box.select(fd::size, "12");
        box.click(IDOK);
    });
    EXPECT_TRUE(d.popup_dialog(nullptr));
    EXPECT_EQ("DejaVu Serif", d.m_facename);
    // 12 points are 16 pixels at 96 dots per inch, and 16 * 5 = 80.
    EXPECT_EQ(80u, d.m_height);
    EXPECT_EQ(1, d.m_italic);
    // The chooser has no control for the character set, so it has to come through from the
    // starting font.
    EXPECT_EQ(start.m_charset, d.m_charset);
}

} // namespace
} // namespace dialog_test
