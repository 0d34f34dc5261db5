// The colour chooser run modal under the driver: where it starts, what its
// cells and fields do to the colour, the custom colours it keeps and the
// numbers it refuses.
#include <string>

#include "platform/ui/controls/colours/colour_dialog.h"
#include "platform/ui/controls/tests/dialog_fixture.h"
#include "platform/ui/core/paint.h"

namespace dialog_test {
namespace {

namespace cd = colour_dialog;

// Runs ChooseColor for real while a scripted lambda plays the user. Each modal test fills the
// fixture's record, passes its script to choose() and gets control back once the script has closed
// the dialog. Checks inside the script see the open dialog, through its field texts and the pixels
// painted() reads; checks after it see what was written to the record and to the custom array. The
// record and the array belong to the fixture, so a test that runs the chooser several times has to
// reset what an earlier run may have changed.
class ColourChooserTest : public ::testing::Test {
protected:
    // Each cell's colour tells its index: cell 7 is RGB(7, 14, 21). Cell 0 comes out black, which
    // is what a test sees there when nothing was added.
    ColourChooserTest() {
        for (int i = 0; i < cd::custom_count; ++i)
            custom[i] = RGB(i, 2 * i, 3 * i);
    }
    // Runs the chooser with the script; what it returned.
    BOOL choose(std::function<void(ui::test::Driver&)> script, DWORD flags = CC_RGBINIT | CC_FULLOPEN) {
        // The script has to be registered first, because ChooseColor does not return until the
        // dialog ends. For the same reason every script must finish by clicking OK or Cancel.
        drv.expect_modal(cd::template_id, std::move(script));
        choice.lpCustColors = custom;
        choice.Flags = flags;
        return ChooseColor(&choice);
    }
    // The colour painted in a control of the current dialog, at its middle
    // or the given fraction of its width.
    COLORREF painted(int id, double across = 0.5) {
        const HWND dialog = drv.current();
        // Pending painting is carried out now, so that the pixels read below show the latest
        // change and not the state before it.
        UpdateWindow(dialog);
        RECT outer, control;
        GetWindowRect(dialog, &outer);
        GetWindowRect(drv.item(id), &control);
        auto store = drv.backend().store(dialog);
        // CLR_INVALID has its top byte set, which RGB() does not produce, so a failed reading
        // cannot equal an expected colour.
        if (!store) return CLR_INVALID;
        // Both rectangles are in screen coordinates, while the store starts at the dialog's
        // corner. A control from 100 to 120 in a dialog at 40 is read at 100 + 10 - 40 = 70.
        const int x = control.left + static_cast<int>((control.right - control.left) * across) - outer.left;
        const int y = (control.top + control.bottom) / 2 - outer.top;
        if (x < 0 || y < 0 || x >= store->width || y >= store->height) return CLR_INVALID;
        const uint32_t p = store->pixels[static_cast<size_t>(y) * store->width + x];
        // The pixel keeps red in bits 16 to 23, a COLORREF keeps it in the lowest byte, so the
        // channels are taken apart and put together again.
        return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
    }
    static void set(ui::test::Driver& d, int id, const char* text) {
        // The field is emptied first, so that the typed text replaces the old number and does not
        // join it.
        SetDlgItemText(d.current(), id, "");
        d.type(id, text);
    }
    ui::test::Driver drv;
    // ChooseColor is given no length, so the array must have all sixteen entries.
    COLORREF custom[cd::custom_count];
    CHOOSECOLOR choice;
};

TEST_F(ColourChooserTest, OpensOnTheGivenColourAndReturnsWhatTheFieldsHold) {
    // Three different channel values, so that a mix-up between the fields would show.
    choice.rgbResult = RGB(153, 102, 51);
    COLORREF first_preview = 0, typed_preview = 0, custom_cell = 0, basic_cell = 0;
    const BOOL chosen = choose([&](ui::test::Driver& d) {
        EXPECT_EQ("Color", d.title());
        EXPECT_EQ("153", d.text(cd::red));
        EXPECT_EQ("102", d.text(cd::green));
        EXPECT_EQ("51", d.text(cd::blue));
        d.lint_layout();
        // Read near the right end of the label, where a cell lying under it would show its own
        // colour.
        for (int label : {cd::basic_label, cd::custom_label, cd::red_label, cd::green_label, cd::blue_label})
            EXPECT_EQ(GetSysColor(COLOR_BTNFACE), painted(label, 0.95))
                << "no cell's colour behind label " << label;
        first_preview = painted(cd::preview);
        custom_cell = painted(cd::first_custom + 5);
        // Index 8 is the first cell of the second row, RGB(255, 0, 0).
        basic_cell = painted(cd::first_basic + 8);
        set(d, cd::red, "10");
        set(d, cd::blue, "250");
        // Taken before OK is clicked: typing alone must update the preview. Green was not typed
        // and keeps its 102.
        typed_preview = painted(cd::preview);
        d.snapshot(d.current(), "ColourChooser");
        d.click(IDOK);
    });
    EXPECT_EQ(TRUE, chosen);
    EXPECT_EQ(RGB(153, 102, 51), first_preview);
    EXPECT_EQ(RGB(10, 102, 250), typed_preview) << "the preview follows the fields";
    EXPECT_EQ(RGB(5, 10, 15), custom_cell);
    EXPECT_EQ(cd::basic[8], basic_cell);
    EXPECT_EQ(RGB(10, 102, 250), choice.rgbResult);
}

TEST_F(ColourChooserTest, WithoutTheInitialFlagItStartsAtBlack) {
    // Not black on purpose, so that the zeros below can only come from ignoring this value.
    choice.rgbResult = RGB(1, 2, 3);
    const BOOL chosen = choose(
        [](ui::test::Driver& d) {
            EXPECT_EQ("0", d.text(cd::red));
            EXPECT_EQ("0", d.text(cd::green));
            EXPECT_EQ("0", d.text(cd::blue));
            d.click(IDOK);
        },
        CC_FULLOPEN);
    EXPECT_EQ(TRUE, chosen);
    EXPECT_EQ(RGB(0, 0, 0), choice.rgbResult);
}

TEST_F(ColourChooserTest, ACellClickedBecomesTheColour) {
    choice.rgbResult = RGB(0, 0, 0);
    const BOOL chosen = choose([](ui::test::Driver& d) {
        d.click(cd::first_basic + 4);
        EXPECT_EQ(std::to_string(GetRValue(cd::basic[4])), d.text(cd::red));
        EXPECT_EQ(std::to_string(GetGValue(cd::basic[4])), d.text(cd::green));
        EXPECT_EQ(std::to_string(GetBValue(cd::basic[4])), d.text(cd::blue));
        // A second click must replace all three numbers left by the first, RGB(128, 255, 255).
        d.click(cd::first_custom + 7);
        EXPECT_EQ("7", d.text(cd::red));
        EXPECT_EQ("14", d.text(cd::green));
        EXPECT_EQ("21", d.text(cd::blue));
        d.click(IDOK);
    });
    EXPECT_EQ(TRUE, chosen);
    EXPECT_EQ(RGB(7, 14, 21), choice.rgbResult);
}

TEST_F(ColourChooserTest, CancelLeavesTheColourAsItWas) {
    choice.rgbResult = RGB(40, 50, 60);
    const BOOL chosen = choose([](ui::test::Driver& d) {
        set(d, cd::green, "200");
        // One change typed and one clicked, so that Cancel has both kinds to drop.
        d.click(cd::first_basic);
        d.click(IDCANCEL);
    });
    EXPECT_EQ(FALSE, chosen);
    EXPECT_EQ(RGB(40, 50, 60), choice.rgbResult);
}

TEST_F(ColourChooserTest, AddingKeepsTheColourInTheNextCustomCellOrTheOneClicked) {
    choice.rgbResult = RGB(200, 100, 0);
    COLORREF first_cell = 0, clicked_cell = 0;
    const BOOL chosen = choose([&](ui::test::Driver& d) {
        // No custom cell has been clicked yet, so the colour goes to cell 0.
        d.click(cd::add_custom);
        first_cell = painted(cd::first_custom);
        // Cell 9 starts as RGB(9, 18, 27). With red typed as 255 the next add stores RGB(255, 18,
        // 27) there, and the one after, with blue 1, puts RGB(255, 18, 1) in cell 10.
        d.click(cd::first_custom + 9); // the cell to write next, and its colour
        set(d, cd::red, "255");
        d.click(cd::add_custom);
        clicked_cell = painted(cd::first_custom + 9);
        set(d, cd::blue, "1");
        d.click(cd::add_custom);
        d.click(IDCANCEL);
    });
    EXPECT_EQ(FALSE, chosen);
    EXPECT_EQ(RGB(200, 100, 0), custom[0]);
    EXPECT_EQ(RGB(200, 100, 0), first_cell);
    EXPECT_EQ(RGB(255, 18, 27), custom[9]);
    EXPECT_EQ(RGB(255, 18, 27), clicked_cell);
    EXPECT_EQ(RGB(255, 18, 1), custom[10]) << "then the cell after it";
    EXPECT_EQ(RGB(1, 2, 3), custom[1]) << "kept after Cancel, the others untouched";
}

TEST_F(ColourChooserTest, ANumberOutsideTheRangeIsClamped) {
    // The eleven-digit number does not fit in 32 bits and must still end at 255 instead of
    // wrapping. Leading zeros and a plus sign are accepted, and "007" is read as decimal 7.
    const struct {
        const char* text;
        int value;
    } cases[] = {{"255", 255}, {"256", 255}, {"300", 255}, {"99999999999", 255},
                 {"-3", 0},    {"0", 0},     {"007", 7},   {"+12", 12}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Set again on each pass, since the previous OK wrote its result here.
        choice.rgbResult = RGB(1, 2, 3);
        const BOOL chosen = choose([&](ui::test::Driver& d) {
            set(d, cd::green, c.text);
            d.click(IDOK);
        });
        EXPECT_EQ(TRUE, chosen);
        EXPECT_EQ(RGB(1, c.value, 3), choice.rgbResult);
    }
}

TEST_F(ColourChooserTest, AFieldWithoutANumberKeepsTheDialogOpenWithABeep) {
    // "12.5", "1e3" and "4 2" start with a valid number, so reading just the leading digits would
    // wrongly accept them.
    for (const char* bad : {"", "abc", "12.5", "1e3", "-", "4 2"}) {
        for (int field : {cd::red, cd::blue}) {
            SCOPED_TRACE(std::string(bad) + " in " + std::to_string(field));
            choice.rgbResult = RGB(1, 2, 3);
            bool open_after_ok = false;
            const BOOL chosen = choose([&](ui::test::Driver& d) {
                SetDlgItemText(d.current(), field, bad);
                // Counted from here, so that the one beep expected below belongs to OK.
                ui::detail::reset_beeps();
                d.click(IDOK);
                open_after_ok = IsWindowVisible(d.current()) != FALSE;
                EXPECT_EQ(1, ui::detail::beep_count());
                const HWND focus = GetFocus();
                // The focus may be on the field itself or on a child window inside it.
                EXPECT_TRUE(focus == d.item(field) || GetParent(focus) == d.item(field));
                d.click(cd::add_custom);
                EXPECT_EQ(2, ui::detail::beep_count()) << "nothing to add either";
                // A valid number is needed for the script to be able to end the dialog.
                SetDlgItemText(d.current(), field, "9");
                d.click(IDOK);
            });
            EXPECT_TRUE(open_after_ok);
            EXPECT_EQ(TRUE, chosen);
            EXPECT_EQ(field == cd::red ? RGB(9, 2, 3) : RGB(1, 2, 9), choice.rgbResult);
            EXPECT_EQ(RGB(0, 0, 0), custom[0]) << "nothing was added";
        }
    }
}

TEST_F(ColourChooserTest, NoRecordAWrongStructureSizeOrNoCustomColoursShowsNothing) {
    EXPECT_EQ(FALSE, ChooseColor(nullptr));
    CHOOSECOLOR none;
    EXPECT_EQ(FALSE, ChooseColor(&none));
    CHOOSECOLOR wrong;
    // The custom colours are supplied, which leaves the size as the one reason to refuse.
    wrong.lStructSize = 12;
    wrong.lpCustColors = custom;
    EXPECT_EQ(FALSE, ChooseColor(&wrong));
}

} // namespace
} // namespace dialog_test
