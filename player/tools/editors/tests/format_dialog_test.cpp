// The format-from-other-fields dialog over tracks with pending edits,
// headless.
#include "player/tools/editors/format_dialog.h"

#include <gtest/gtest.h>

#include "platform/ui/controls/controls.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"
#include "player/tools/tests/support/list_cells.h"
#include "player/tools/settings.h"
#include "player/tools/tests/support/tool_settings_reset.h"
#include "player/tools/tests/support/tool_test_core.h"

using namespace MultiProperties;
namespace r = MultiProperties::format_res;

namespace {

// Drives the dialog through a headless driver. rows() builds tracks with made-up fields, open()
// shows the dialog on them, setScript() types a new script and newValues() reads the results back
// from the list. The row vector is shared with the dialog, so a test can also look at the values
// the dialog stores in its rows. Codes reported on closing gather in one vector. The settings are
// reset before and after each test, because an accepted script is kept in a history there.
class FormatDialog : public ::testing::Test {
protected:
    FormatDialog() { tool_test::reset_tool_settings(); }
    // A window that the test already closed with OK or Cancel is left alone. The body runs before
    // the members are destroyed, so the driver and the core are still there while the window goes.
    ~FormatDialog() override {
        if (ui::IsWindow(window)) ui::DestroyWindow(window);
        drv.pump();
        tool_test::reset_tool_settings();
    }

    std::shared_ptr<format_rows> rows(std::size_t count) {
        auto out = std::make_shared<format_rows>();
        for (std::size_t i = 0; i < count; ++i) {
            format_row row;
            // Row i gets file t<i>.flac but title and track number i + 1, so the first row is
            // t0.flac with "Song 1".
            row.track = core.handle(core.folder.url("t" + std::to_string(i) + ".flac"));
            row.info.replace_meta_field("title", ("Song " + std::to_string(i + 1)).c_str());
            row.info.replace_meta_field("tracknumber", std::to_string(i + 1).c_str());
            out->push_back(std::move(row));
        }
        return out;
    }
    void open(std::shared_ptr<format_rows> r) {
        // Codes are appended, not overwritten, so a comparison with a one-element vector also
        // fails if the callback ran twice or not at all.
        window = format_from_other_fields_dialog(nullptr, std::move(r), "Title", [this](int code) { codes.push_back(code); });
        ASSERT_NE(nullptr, window);
        drv.use(window);
        drv.pump();
    }
    void setScript(const std::string& text) {
        // Selecting everything first makes the typed text replace the old script. Nothing here
        // sets the focus, so the script box must already have it.
        drv.key("Ctrl+A");
        if (text.empty())
            drv.key("Delete");
        else
            drv.chr(text);
        drv.pump();
    }
    std::vector<std::string> newValues() {
        std::vector<std::string> out;
        // Column 0 shows the track's title and column 1 the value the script gives.
        for (const auto& cells : tool_test::list_cells(format_dialog_list(window))) out.push_back(cells.at(1));
        return out;
    }

    tool_test::tool_core core;
    ui::test::Driver drv;
    ui::HWND window = nullptr;
    std::vector<int> codes;
};

TEST_F(FormatDialog, TheFirstOpeningOffersTheDefaultScriptAndShowsItsResults) {
    auto r12 = rows(3);
    open(r12);
    EXPECT_EQ("%tracknumber%. %title%", drv.text(r::script));
    EXPECT_EQ("Format from other fields: Title", drv.title());
    // The fields hold "1", "2" and "3"; the leading zero comes from formatting %tracknumber%, not
    // from the row.
    EXPECT_EQ((std::vector<std::string>{"01. Song 1", "02. Song 2", "03. Song 3"}), newValues());
    EXPECT_EQ("Song 1", tool_test::list_cells(format_dialog_list(window))[0][0]);
    EXPECT_TRUE(drv.enabled(ui::IDOK));
}

TEST_F(FormatDialog, ListIndexIsPaddedToTheDigitsOfTheCount) {
    struct {
        std::size_t count;
        // The width is that of the count itself: 9 rows need one digit, 12 need two and 100 need
        // three.
        const char* first;
        const char* last;
    } cases[] = {{12, "01", "12"}, {9, "1", "9"}, {100, "001", "100"}};
    for (const auto& c : cases) {
        auto r = rows(c.count);
        open(r);
        setScript("%list_index%");
        const auto values = newValues();
        ASSERT_EQ(c.count, values.size());
        EXPECT_EQ(c.first, values.front()) << c.count;
        EXPECT_EQ(c.last, values.back()) << c.count;
        // The result is in the shared row as soon as the script is typed, before OK.
        EXPECT_EQ(c.last, (*r)[c.count - 1].value);
        // The upper-case name checks that the case of a field name does not matter.
        setScript("%LIST_TOTAL%");
        for (const auto& v : newValues()) EXPECT_EQ(std::to_string(c.count), v);
        // The fixture remembers one window only, so each round closes its own before the next
        // open() overwrites the handle.
        ui::DestroyWindow(window);
        drv.pump();
    }
}

TEST_F(FormatDialog, AnEmptyScriptShowsNotAvailableAndBlocksOk) {
    auto r = rows(2);
    open(r);
    setScript("");
    // "N/A" exists only in the list; the stored value stays empty, as the last check shows.
    EXPECT_EQ((std::vector<std::string>{"N/A", "N/A"}), newValues());
    EXPECT_FALSE(drv.enabled(ui::IDOK));
    EXPECT_EQ("", (*r)[0].value);
}

TEST_F(FormatDialog, TheRowsInfoWithItsPendingEditsIsWhatTheScriptSees) {
    auto r = rows(2);
    (*r)[1].info.replace_meta_field("title", "Edited");
    open(r);
    setScript("%title% %list_index% of %list_total%");
    // Row 0 keeps its title while row 1 shows the edit made before opening. With two rows the
    // index has one digit and no padding.
    EXPECT_EQ((std::vector<std::string>{"Song 1 1 of 2", "Edited 2 of 2"}), newValues());
    drv.click(ui::IDOK);
    EXPECT_EQ(std::vector<int>{1}, codes);
    EXPECT_EQ("Edited 2 of 2", (*r)[1].value);
    // OK puts the accepted script at the front of the history.
    EXPECT_EQ("%title% %list_index% of %list_total%", tag_tools::autofill_history(tag_tools::cfg_history_other_fields_pattern).entries().front());
}

TEST_F(FormatDialog, CancelReportsZero) {
    open(rows(1));
    drv.click(ui::IDCANCEL);
    EXPECT_EQ(std::vector<int>{0}, codes);
    EXPECT_FALSE(ui::IsWindow(window));
}

} // namespace
