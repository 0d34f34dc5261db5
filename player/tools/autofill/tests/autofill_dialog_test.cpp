// The auto-fill values dialog used as a user uses it, headless, with the
// driver's clock standing in for the preview's pause.
#include "player/tools/autofill/ui/autofill_dialog.h"

#include <gtest/gtest.h>

#include "platform/ui/controls/controls.h"
#include "platform/ui/core/exchange/clipboard.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"
#include "player/tools/tests/support/list_cells.h"
#include "player/tools/settings.h"
#include "sdk/ui/modal_dialog.h"
#include "player/tools/tests/support/tool_settings_reset.h"
#include "player/tools/tests/support/tool_test_core.h"
#include "uilib/list/CListControlOwnerData.h"

using namespace autofill;
using MultiProperties::fieldInfo_t;
using MultiProperties::fieldList_t;
using MultiProperties::metaField_t;
namespace r = autofill::dialog_res;

namespace {

void put_clipboard(const std::string& text) {
    ui::OpenClipboard(nullptr);
    ui::EmptyClipboard();
    ui::set_clipboard_text(text);
    ui::CloseClipboard();
}

// Each test opens the real dialog over tracks in a test folder, drives it through drv and reads
// the preview list back. The fields list is shared with the dialog, so a test sees there what OK
// wrote.
class AutoFillDialog : public ::testing::Test {
protected:
    // Settings are reset before and after each test, so that a pattern history saved by OK in one
    // test does not show up in the next.
    AutoFillDialog() { tool_test::reset_tool_settings(); }
    ~AutoFillDialog() override {
        if (ui::IsWindow(window)) ui::DestroyWindow(window);
        // Lets the messages of the closing window run while the fixture's members still exist,
        // since the dialog's callback writes to codes.
        drv.pump();
        tool_test::reset_tool_settings();
    }
    // Fields a test wants to find already present must be pushed into the list before this call.
    void open(const std::vector<std::string>& names) {
        for (const auto& n : names) tracks.add_item(core.handle(core.folder.url(n)));
        window = CAutoFillDialog_open(nullptr, tracks, {}, fields, info, [this](int code) { codes.push_back(code); });
        drv.use(window);
        drv.pump();
    }
    // Types into the pattern box, where the focus is put first.
    void typePattern(const std::string& text, bool replace = true) {
        // The edit box is a child window of the combo box, and the typed keys have to go to it.
        ui::SetFocus(ui::GetWindow(drv.item(r::pattern), ui::GW_CHILD));
        // Selecting everything makes the typed text replace the old pattern; without it the text
        // is added to what is there.
        if (replace) drv.key("Ctrl+A");
        drv.chr(text);
        drv.pump();
    }
    // Column 1 holds the source text and the pattern's fields follow from column 2 in their order.
    // A row with too few cells gives an empty string, so the result has one entry per row.
    std::vector<std::string> column(std::size_t c) {
        std::vector<std::string> out;
        for (const auto& cells : tool_test::list_cells(autofill_dialog_list(window))) out.push_back(c < cells.size() ? cells[c] : std::string());
        return out;
    }

    tool_test::tool_core core;
    ui::test::Driver drv;
    metadb_handle_list_t tracks;
    std::shared_ptr<fieldList_t> fields = std::make_shared<fieldList_t>();
    fieldInfo_t info = fieldInfo_t::parse("", "", "");
    ui::HWND window = nullptr;
    std::vector<int> codes;
};

TEST_F(AutoFillDialog, ThePatternStartsEmptyAndTheFirstTokenEnablesOkAfterThePause) {
    open({"Artist - Title.flac"});
    EXPECT_EQ("", drv.text(r::pattern));
    EXPECT_EQ(std::vector<std::string>{"%title%"}, drv.rows(r::pattern));
    EXPECT_FALSE(drv.enabled(ui::IDOK));
    EXPECT_FALSE(drv.enabled(r::capitalize));

    typePattern("%artist");
    drv.advance(r::refresh_ms);
    EXPECT_FALSE(drv.enabled(ui::IDOK)) << "an open token is no field";
    typePattern("% - %title%", false);
    // One millisecond short of the pause the preview must not have been refreshed; the next step
    // completes it.
    drv.advance(r::refresh_ms - 1);
    EXPECT_FALSE(drv.enabled(ui::IDOK)) << "nothing before the pause";
    drv.advance(1);
    EXPECT_TRUE(drv.enabled(ui::IDOK));
    EXPECT_TRUE(drv.enabled(r::capitalize));
    EXPECT_EQ(std::vector<std::string>{"Artist"}, column(2));
    EXPECT_EQ(std::vector<std::string>{"Title"}, column(3));
    // The source is shown as the engine matches it, without the extension.
    EXPECT_EQ(std::vector<std::string>{"Artist - Title"}, column(1));
}

TEST_F(AutoFillDialog, OtherFieldsFillsTheScriptBoxAndLeavingEmptiesAndDisablesIt) {
    open({"a.flac"});
    EXPECT_FALSE(drv.enabled(r::script));
    drv.select(r::source, "Other fields");
    EXPECT_EQ("%filename%", drv.text(r::script));
    EXPECT_TRUE(drv.enabled(r::script));
    // Leaving the kind clears the script box as well as disabling it.
    drv.select(r::source, "File name");
    EXPECT_EQ("", drv.text(r::script));
    EXPECT_FALSE(drv.enabled(r::script));
    drv.select(r::source, "Clipboard (one line per track)");
    EXPECT_FALSE(drv.visible(r::script));
    EXPECT_TRUE(drv.visible(r::paste));
}

TEST_F(AutoFillDialog, NewClipboardTextChangesNothingUntilPaste) {
    put_clipboard("a\r\nb\r\n");
    open({"1.flac", "2.flac", "3.flac"});
    drv.select(r::source, "Clipboard (one line per track)");
    typePattern("%title%");
    drv.advance(r::refresh_ms);
    // The text ends in a line feed, so it splits into "a", "b" and an empty line, and the third
    // track gets no value.
    EXPECT_EQ((std::vector<std::string>{"a", "b", ""}), column(2));
    put_clipboard("c\nd");
    // Retyping the pattern computes the rows again, but from the clipboard text read earlier.
    typePattern("%title%");
    drv.advance(r::refresh_ms);
    EXPECT_EQ((std::vector<std::string>{"a", "b", ""}), column(2));
    // Paste reads the clipboard anew and refreshes at once, without the pause. The new text has
    // two lines for three tracks, so the last row is empty.
    drv.click(r::paste);
    EXPECT_EQ((std::vector<std::string>{"c", "d", ""}), column(2));
}

TEST_F(AutoFillDialog, OkFillsTheFieldOfTheSameNameInAnotherCaseAndDropsMissingValues) {
    // The names are in upper case while the pattern uses lower case, so OK has to find these
    // fields without regard to case.
    auto artist = std::make_shared<metaField_t>("ARTIST", 2);
    artist->setValue(metaField_t::allTracks, "Old");
    fields->push_back(artist);
    auto title = std::make_shared<metaField_t>("TITLE", 2);
    title->setValue(metaField_t::allTracks, "Kept?");
    fields->push_back(title);
    open({"Singer - Song.flac", "Nodash.flac"});
    typePattern("%artist% - %title%");
    drv.advance(r::refresh_ms);
    drv.click(ui::IDOK);
    ASSERT_EQ(std::vector<int>{1}, codes);
    ASSERT_EQ(2u, fields->size()) << "no second field for a name in another case";
    EXPECT_EQ("Singer", artist->joined(0));
    // The name has no " - ", so the first field takes the whole text and none is left for the
    // title.
    EXPECT_EQ("Nodash", artist->joined(1));
    EXPECT_EQ("Song", title->joined(0));
    EXPECT_TRUE(title->values(1).empty()) << "a track without a value loses the field";
    // OK also puts the pattern at the front of the stored history.
    EXPECT_EQ("%artist% - %title%",
              tag_tools::autofill_history(tag_tools::cfg_history_autofill_pattern).entries().front());
}

TEST_F(AutoFillDialog, ANewPatternFieldIsAppendedAndCancelLeavesTheListAlone) {
    open({"x.flac"});
    typePattern("%comment%");
    drv.advance(r::refresh_ms);
    drv.click(ui::IDCANCEL);
    // Cancel reports 2, where OK reports 1. The preview had a value for the comment field, but
    // nothing may reach the shared list.
    EXPECT_EQ(std::vector<int>{2}, codes);
    EXPECT_TRUE(fields->empty());
}

TEST_F(AutoFillDialog, AutoCapitaliseLastsUntilTheNextPatternEdit) {
    open({"the singer - a song.flac"});
    typePattern("%artist% - %title%");
    drv.advance(r::refresh_ms);
    EXPECT_EQ(std::vector<std::string>{"the singer"}, column(2));
    // Re-cases the rows already shown, without a pause.
    drv.click(r::capitalize);
    EXPECT_EQ(std::vector<std::string>{"The Singer"}, column(2));
    EXPECT_EQ(std::vector<std::string>{"A Song"}, column(3));
    // The added blank becomes a literal behind the title field and cuts its value to "a". Only the
    // artist, which it does not affect, is compared below.
    typePattern(" ", false);
    drv.advance(r::refresh_ms);
    EXPECT_EQ(std::vector<std::string>{"the singer"}, column(2));
}

TEST_F(AutoFillDialog, AnEditedCellIsWhatOkWrites) {
    open({"a - b.flac"});
    typePattern("%artist% - %title%");
    drv.advance(r::refresh_ms);
    CListControlOwnerData* list = autofill_dialog_list(window);
    ASSERT_NE(nullptr, list);
    // Row 0, column 3: the title, the pattern's second field.
    ASSERT_NE(nullptr, list->tableEdit_start(0, 3));
    drv.key("Ctrl+A");
    drv.chr("Fixed");
    drv.pump();
    // Enter ends the cell edit, so that the new value is in the row before OK is clicked.
    drv.key("Enter");
    drv.pump();
    EXPECT_EQ(std::vector<std::string>{"Fixed"}, column(3));
    drv.click(ui::IDOK);
    // The list was empty at the start, so OK adds both fields in the pattern's order and index 1
    // is the title.
    ASSERT_EQ(2u, fields->size());
    EXPECT_EQ("Fixed", (*fields)[1]->joined(0));
}

TEST_F(AutoFillDialog, HelpWhileAModalDialogRunsBringsThatOneForward) {
    // Stands in for a modal dialog that is already open: it refuses a new one and counts how often
    // it is asked to come forward.
    struct modal_running : modal_dialog_state {
        bool can_create_new() override { return false; }
        void poke_existing() override { ++pokes; }
        int pokes = 0;
    };
    // The test keeps its own reference so that it can read the count after the dialog has used the
    // service.
    service_ptr_t<service_impl_t<modal_running>> modal = new service_impl_t<modal_running>();
    core.replace<modal_dialog_state>(modal.get_ptr());
    open({"a.flac"});
    EXPECT_NE(0, ui::GetWindowLongPtr(window, ui::GWL_EXSTYLE) & ui::WS_EX_CONTEXTHELP);
    // Sends the command of the title bar's help button directly, as there is no real title bar to
    // click here.
    ui::SendMessage(window, ui::WM_SYSCOMMAND, ui::SC_CONTEXTHELP, 0);
    EXPECT_EQ(1, modal->pokes);
}

} // namespace
