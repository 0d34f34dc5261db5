// The tag tools' dialogs on test data, for the reviewer: one picture each,
// and their layouts checked.
#include <gtest/gtest.h>

#include "platform/ui/core/input.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"
#include "player/tools/autofill/ui/autofill_dialog.h"
#include "player/tools/editors/field_value_editors.h"
#include "player/tools/editors/format_dialog.h"
#include "player/tools/sanitizer/ui/sanitizer_dialog.h"
#include "player/tools/tests/support/tool_settings_reset.h"
#include "player/tools/tests/support/tool_test_core.h"

using namespace MultiProperties;

namespace {

// Opens each tag tool dialog on three sample tracks and hands it to show(), which checks the
// layout, takes a picture and closes the window. No dialog is accepted, so the callbacks passed to
// the openers do nothing. Tests that need text in a dialog type it before show() takes over.
class UiTagToolsDemoDialogs : public ::testing::Test {
protected:
    UiTagToolsDemoDialogs() {
        // The names follow "number - artist - title", so the pattern typed in the auto-fill test
        // matches each of them.
        for (const char* name : {"01 - Singer - First Song.flac", "02 - Singer - Second Song.flac",
                                 "03 - Singer - Third Song.flac"})
            tracks.add_item(core.handle(core.folder.url(name)));
    }
    ~UiTagToolsDemoDialogs() override { tool_test::reset_tool_settings(); }
    // The window is destroyed at the end, so a caller must not use its handle afterwards.
    void show(ui::HWND w, const char* picture) {
        ASSERT_NE(nullptr, w);
        drv.use(w);
        // Lets the auto-fill preview's delayed refresh run before the picture is taken; the other
        // dialogs go through the same wait.
        drv.advance(autofill::dialog_res::refresh_ms);
        drv.lint_layout();
        drv.snapshot(w, picture);
        ui::DestroyWindow(w);
        drv.pump();
    }
    metaFieldPtr artist() {
        auto field = std::make_shared<metaField_t>("ARTIST", 3);
        field->setValue(0, "Singer");
        field->setValue(1, "Singer");
        // The third value differs from the first two, so the field has no single value common to
        // the tracks.
        field->setValue(2, "Guest");
        return field;
    }

    tool_test::tool_core core;
    ui::test::Driver drv;
    metadb_handle_list_t tracks;
    fieldInfo_t info = fieldInfo_t::parse("Artist=ARTIST;Title=TITLE;Track Number=TRACKNUMBER", "COMMENT", "ARTIST");
};

TEST_F(UiTagToolsDemoDialogs, Sanitizer) { show(tag_sanitizer::sanitizer_dialog(nullptr, tracks), "UiTagToolsDemo708"); }

TEST_F(UiTagToolsDemoDialogs, AutoFill) {
    auto fields = std::make_shared<fieldList_t>(fieldList_t{artist()});
    const ui::HWND w = autofill::CAutoFillDialog_open(nullptr, tracks, {}, fields, info, [](int) {});
    drv.use(w);
    // The pattern control's child takes the typing, so it gets the focus, not the control itself.
    ui::SetFocus(ui::GetWindow(drv.item(autofill::dialog_res::pattern), ui::GW_CHILD));
    // For the first track this gives "01", "Singer" and "First Song".
    drv.chr("%tracknumber% - %artist% - %title%");
    drv.pump();
    show(w, "UiTagToolsDemo232");
}

TEST_F(UiTagToolsDemoDialogs, FormatFromOtherFields) {
    auto rows = std::make_shared<format_rows>();
    for (std::size_t i = 0; i < tracks.get_count(); ++i) {
        format_row row;
        row.track = tracks[i];
        // These titles differ from those in the file names, so the picture tells whether the
        // dialog used the row's info.
        row.info.replace_meta_field("title", ("Song " + std::to_string(i + 1)).c_str());
        row.info.replace_meta_field("tracknumber", std::to_string(i + 1).c_str());
        rows->push_back(std::move(row));
    }
    show(format_from_other_fields_dialog(nullptr, rows, "Title", [](int) {}), "UiTagToolsDemo240");
}

TEST_F(UiTagToolsDemoDialogs, OneTrackValueEditor) {
    auto comment = std::make_shared<metaField_t>("COMMENT", 1);
    // The line break shows how the editor lays out a value of more than one line.
    comment->setValue(0, "First line\nSecond line");
    show(CFieldValueEditorSingle_open(nullptr, comment, info, [](int) {}), "UiTagToolsDemo110");
}

TEST_F(UiTagToolsDemoDialogs, ManyTrackValueEditor) {
    // The three names stand in the order of the tracks and go with the three values of artist().
    show(CFieldValueEditorMulti_open(nullptr, artist(), info, {"First Song", "Second Song", "Third Song"},
                                     [](int) {}),
         "UiTagToolsDemo688");
}

} // namespace
