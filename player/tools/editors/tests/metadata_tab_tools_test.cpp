// The field tools as the Properties dialog's Metadata tab opens them: on
// working copies of its fields, with its pending edits, adopted on OK.
#include <gtest/gtest.h>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"
#include "player/properties/tabs/tab_commands.h"
#include "player/properties/tabs/tab_list_base.h"
#include "player/tools/autofill/ui/autofill_dialog.h"
#include "player/tools/editors/field_value_editors.h"
#include "player/tools/editors/format_dialog.h"
#include "player/tools/tests/support/list_cells.h"
#include "player/tools/settings.h"
#include "player/tools/tests/support/library_values_fake.h"
#include "player/tools/tests/support/plain_ui_config.h"
#include "player/tools/tests/support/tool_settings_reset.h"
#include "player/tools/tests/support/tool_test_core.h"
#include "sdk/ui/user_interface.h"

using namespace MultiProperties;

namespace {

// Runs the Metadata tab's commands against a shared properties state with two tracks and one TITLE
// field. Each test starts a command, finds the dialog it opened by template id, works it through
// the driver and compares the state's fields around the click on OK. The two tracks hold different
// titles, so a check can tell which track a value came from. Commands that work on one field need
// selectRow() first.
class MetadataTabTools : public ::testing::Test {
protected:
    MetadataTabTools() {
        core.replace<ui_config_manager>(new service_impl_t<tool_test::plain_ui_config>());
        core.replace<library_autocomplete_background>(new service_impl_t<tool_test::library_values_fake>());
        // The names have the form "artist - title", which the auto-fill test takes apart with its
        // pattern.
        for (const char* name : {"A - One.flac", "B - Two.flac"}) tracks.add_item(core.handle(core.folder.url(name)));
        state = std::make_shared<CPropertiesState>(tracks, 0);
        state->fields = std::make_shared<fieldList_t>();
        auto title = std::make_shared<metaField_t>("TITLE", 2);
        title->setValue(0, "Stored");
        title->setValue(1, "Edited");
        state->fields->push_back(title);
        // The host is the tab's parent window, so it is made before the tab and destroyed after
        // it.
        host = ui::CreateWindowEx(0, "Static", "", ui::WS_POPUP | ui::WS_VISIBLE, 0, 0, 500, 300, nullptr, nullptr,
                                  nullptr, nullptr);
        tab = make_metadata_tab(host, state);
        drv.pump();
    }
    ~MetadataTabTools() override {
        // Dialogs that a failed test left open go first, while the tab and the host still exist.
        // The host was made without a dialog template and is not meant to match here.
        for (const auto& w : ui::detail::state().windows)
            if (w && !w->gone && ui::dialog_template_id(w->hwnd) > 0) ui::DestroyWindow(w->hwnd);
        tab.reset();
        ui::DestroyWindow(host);
        drv.pump();
        tool_test::reset_tool_settings();
    }
    // The open dialog made from the template.
    ui::HWND dialog(int templateId) {
        // Windows already marked as gone are passed over, so a dialog that was closed is not found
        // again. The first match wins, and null means that no such dialog is open.
        for (const auto& w : ui::detail::state().windows)
            if (w && !w->gone && ui::dialog_template_id(w->hwnd) == templateId) return w->hwnd;
        return nullptr;
    }
    void selectRow(std::size_t row) {
        // The cast is unchecked and relies on the tab being built on CListControlTabBase; the
        // interface itself offers no access to the list.
        static_cast<CListControlTabBase*>(tab.get())->list().SelectSingle(row);
    }

    tool_test::tool_core core;
    ui::test::Driver drv;
    metadb_handle_list_t tracks;
    CPropertiesState::ptr state;
    ui::HWND host = nullptr;
    IPropertiesTab::ptr tab;
};

TEST_F(MetadataTabTools, FormatSeesThePendingEditAndOkReplacesTheRow) {
    selectRow(0);
    ASSERT_TRUE(tab->runCommand(cmdFormatFromOther));
    const ui::HWND w = dialog(format_res::dialog);
    ASSERT_NE(nullptr, w);
    // The flag is up for as long as the dialog is open and is checked again after OK.
    EXPECT_TRUE(state->editorOpen);
    drv.use(w);
    // Typing has to reach the edit box inside the script control, so the focus goes to the
    // control's child.
    ui::SetFocus(ui::GetWindow(drv.item(format_res::script), ui::GW_CHILD));
    drv.key("Ctrl+A");
    drv.chr("%title%!");
    drv.pump();
    const auto cells = tool_test::list_cells(format_dialog_list(w));
    ASSERT_EQ(2u, cells.size());
    // Row 1 is the second track, whose title "Edited" is set only in the tab's state. The "!"
    // proves that the new script was applied.
    EXPECT_EQ("Edited!", cells[1][1]);
    drv.click(ui::IDOK);
    EXPECT_FALSE(state->editorOpen);
    EXPECT_TRUE(state->metadataModified);
    // Each track gets its own result, so one row of the tab ends up with two different values.
    EXPECT_EQ("Stored!", (*state->fields)[0]->joined(0));
    EXPECT_EQ("Edited!", (*state->fields)[0]->joined(1));
}

TEST_F(MetadataTabTools, AutoFillWorksOnACopyThatOkAdopts) {
    ASSERT_TRUE(tab->runCommand(cmdAutoFill));
    const ui::HWND w = dialog(autofill::dialog_res::dialog);
    ASSERT_NE(nullptr, w);
    drv.use(w);
    ui::SetFocus(ui::GetWindow(drv.item(autofill::dialog_res::pattern), ui::GW_CHILD));
    drv.chr("%artist% - %title%");
    drv.pump();
    // The preview is refreshed by a delayed timer; moving the clock on by that delay lets it run.
    drv.advance(autofill::dialog_res::refresh_ms);
    EXPECT_EQ(1u, state->fields->size()) << "nothing changes before OK";
    drv.click(ui::IDOK);
    // "B - Two.flac" gives artist "B" and title "Two". The title replaces the values of the
    // existing field at index 0, and the artist becomes a new field at index 1.
    ASSERT_EQ(2u, state->fields->size());
    EXPECT_EQ("One", (*state->fields)[0]->joined(0));
    EXPECT_EQ("Two", (*state->fields)[0]->joined(1));
    EXPECT_EQ("B", (*state->fields)[1]->joined(1));
    EXPECT_TRUE(state->metadataModified);
}

TEST_F(MetadataTabTools, EditOpensTheManyTrackEditorOnACopy) {
    selectRow(0);
    ASSERT_TRUE(tab->runCommand(cmdEdit));
    // With two tracks in the state, the command opens the many-track editor.
    const ui::HWND w = dialog(editor_res::multi_dialog);
    ASSERT_NE(nullptr, w);
    drv.use(w);
    auto* list = field_value_editor_list(w);
    ASSERT_NE(nullptr, list);
    // Row 1 is the second track and column 2 its value, so only that track is changed.
    ASSERT_NE(nullptr, list->tableEdit_start(1, 2));
    drv.key("Ctrl+A");
    drv.chr("New");
    // Enter ends the cell edit and puts the text into the editor's copy; the dialog itself stays
    // open until OK.
    drv.key("Enter");
    drv.pump();
    EXPECT_EQ("Edited", (*state->fields)[0]->joined(1)) << "the copy is edited, not the tab's field";
    drv.click(ui::IDOK);
    EXPECT_EQ("New", (*state->fields)[0]->joined(1));
    EXPECT_TRUE(state->metadataModified);
}

} // namespace
