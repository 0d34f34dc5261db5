// The one-track and many-track value editors used as a user uses them,
// headless.
#include "player/tools/editors/field_value_editors.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/common/tab_control.h"
#include "platform/ui/core/exchange/clipboard.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"
#include "player/tools/settings.h"
#include "player/tools/tests/support/library_values_fake.h"
#include "player/tools/tests/support/tool_settings_reset.h"
#include "player/tools/tests/support/tool_test_core.h"
#include "player/tools/tests/support/list_cells.h"
#include "uilib/list/CListControlOwnerData.h"

using namespace MultiProperties;
namespace r = MultiProperties::editor_res;

namespace {

metaFieldPtr field_of(const char* name, const std::vector<std::vector<std::string>>& values) {
    auto field = std::make_shared<metaField_t>(name, values.size());
    for (std::size_t t = 0; t < values.size(); ++t) field->setValues(t, values[t]);
    return field;
}

void put_clipboard(const std::string& text) {
    ui::OpenClipboard(nullptr);
    ui::EmptyClipboard();
    ui::set_clipboard_text(text);
    ui::CloseClipboard();
}

class FieldValueEditors : public ::testing::Test {
protected:
    FieldValueEditors() {
        core.replace<library_autocomplete_background>(library.get_ptr());
        drv.set_pretranslate([](ui::MSG& msg) { return field_value_editor_translate(msg); });
    }
    ~FieldValueEditors() override {
        if (ui::IsWindow(window)) ui::DestroyWindow(window);
        drv.pump();
        tool_test::reset_tool_settings();
    }
    ui::HWND openMulti(metaFieldPtr field) {
        std::vector<std::string> labels;
        for (std::size_t t = 0; t < field->trackCount(); ++t) labels.push_back("Track " + std::to_string(t + 1));
        window = CFieldValueEditorMulti_open(nullptr, field, info, labels, [this](int code) { codes.push_back(code); });
        drv.use(window);
        drv.pump();
        return window;
    }
    int page() { return static_cast<int>(ui::SendDlgItemMessage(window, r::pages, ui::TCM_GETCURSEL, 0, 0)); }
    CListControlOwnerData& list() { return *field_value_editor_list(window); }

    // The settings' store.
    tool_test::tool_core core;
    service_ptr_t<tool_test::library_values_fake> library = new service_impl_t<tool_test::library_values_fake>();
    ui::test::Driver drv;
    fieldInfo_t info = fieldInfo_t::parse("Artist=ARTIST;Comment=COMMENT", "COMMENT", "ARTIST");
    ui::HWND window = nullptr;
    std::vector<int> codes;
};

TEST_F(FieldValueEditors, MixedValuesOpenSeparatelyAndOneTypedValueSetsEveryTrack) {
    auto field = field_of("GENRE", {{"a"}, {"b"}, {"b"}});
    openMulti(field);
    EXPECT_EQ(1, page());
    EXPECT_EQ("GENRE", drv.text(r::name_box));
    EXPECT_EQ("Edit value : <GENRE>", drv.title());
    EXPECT_FALSE(drv.visible(r::multi_value_hint)) << "GENRE is not a multi-value field";

    drv.key("Ctrl+Tab");
    ASSERT_EQ(0, page());
    EXPECT_EQ(field->multipleValuesText(), drv.text(r::multi_value_box));
    EXPECT_FALSE(drv.visible(r::multi_list));

    drv.click(r::multi_value_box);
    EXPECT_EQ("", drv.text(r::multi_value_box)) << "focusing the mixed text empties the box";
    drv.chr("x");
    drv.pump();
    EXPECT_EQ("x", drv.text(r::multi_value_box));
    for (std::size_t t = 0; t < 3; ++t) EXPECT_EQ("x", field->joined(t)) << t;
    drv.click(ui::IDOK);
    EXPECT_EQ(std::vector<int>{1}, codes);
}

TEST_F(FieldValueEditors, AgreeingValuesOpenOnTheSingleValuePage) {
    openMulti(field_of("ARTIST", {{"Me", "You"}, {"Me", "You"}}));
    EXPECT_EQ(0, page());
    EXPECT_EQ("Me; You", drv.text(r::multi_value_box));
    EXPECT_TRUE(drv.visible(r::multi_value_hint));
}

TEST_F(FieldValueEditors, ALineBreakIsCutInTheListAndF2EditsTheWholeTextOnManyLines) {
    auto field = field_of("COMMENT", {{"first\nsecond"}, {"other"}});
    openMulti(field);
    ASSERT_EQ(1, page());
    EXPECT_EQ("first (...)", tool_test::list_cells(field_value_editor_list(window))[0][2]);
    list().SetFocusItem(0);
    ui::SetFocus(list().m_hWnd);
    drv.key("F2");
    ASSERT_TRUE(list().tableEdit_isActive());
    const ui::HWND editor = ui::GetFocus();
    EXPECT_NE(0u, ui::GetWindowLongPtr(editor, ui::GWL_STYLE) & ui::ES_MULTILINE);
    EXPECT_EQ("first\r\nsecond", ui::get_window_text(editor));
    EXPECT_EQ(std::vector<std::string>{"COMMENT"}, library->asked) << "completions of the field in box 1019";
}

TEST_F(FieldValueEditors, LongValuesAreCutAfterFiveHundredCharacters) {
    const std::string longText(600, 'y');
    EXPECT_EQ(std::string(500, 'y') + " (...)", editor_cell_text(longText));
    EXPECT_EQ(std::string(500, 'y'), editor_cell_text(std::string(500, 'y')));
    EXPECT_EQ("a (...)", editor_cell_text("a\r\nb"));
}

TEST_F(FieldValueEditors, ThreePastedLinesIntoFiveRowsClearTheLastTwo) {
    auto field = field_of("TITLE", {{"1"}, {"2"}, {"3"}, {"4"}, {"5"}});
    openMulti(field);
    for (std::size_t t = 0; t < 5; ++t) list().SetSelection(zcl::bit_array_one(t), zcl::bit_array_true());
    put_clipboard("one\r\ntwo\r\nthree\r\n");
    ui::SetFocus(list().m_hWnd);
    drv.key("Ctrl+V");
    EXPECT_EQ("one", field->joined(0));
    EXPECT_EQ("two", field->joined(1));
    EXPECT_EQ("three", field->joined(2));
    EXPECT_TRUE(field->values(3).empty());
    EXPECT_TRUE(field->values(4).empty());
    drv.click(ui::IDOK);
    EXPECT_EQ(std::vector<int>{1}, codes);
}

TEST_F(FieldValueEditors, CopyOfSeveralRowsCutsEachAtItsLineBreak) {
    openMulti(field_of("COMMENT", {{"a\nb"}, {"c"}}));
    list().SetSelection(zcl::bit_array_true(), zcl::bit_array_true());
    ui::SetFocus(list().m_hWnd);
    drv.key("Ctrl+C");
    ui::OpenClipboard(nullptr);
    const auto text = ui::get_clipboard_text();
    ui::CloseClipboard();
    EXPECT_EQ("a (...)\r\nc\r\n", text.value_or(""));
}

TEST_F(FieldValueEditors, OkWithoutChangesReportsTwoInBothEditors) {
    auto field = field_of("ARTIST", {{"a"}, {"b"}});
    openMulti(field);
    drv.key("Ctrl+Tab");
    drv.click(ui::IDOK);
    EXPECT_EQ(std::vector<int>{2}, codes) << "the dialog's own changes of the box are no edit";
    EXPECT_EQ("a", field->joined(0));

    auto one = field_of("ARTIST", {{"x", "y"}});
    window = CFieldValueEditorSingle_open(nullptr, one, info, [this](int code) { codes.push_back(code); });
    drv.use(window);
    drv.pump();
    EXPECT_EQ("x; y", drv.text(r::single_value_box));
    drv.click(ui::IDOK);
    EXPECT_EQ((std::vector<int>{2, 2}), codes);
}

TEST_F(FieldValueEditors, TheOneTrackEditorSplitsAMultiValueFieldOnOk) {
    auto one = field_of("ARTIST", {{"x"}});
    window = CFieldValueEditorSingle_open(nullptr, one, info, [this](int code) { codes.push_back(code); });
    drv.use(window);
    drv.pump();
    EXPECT_EQ(r::single_value_box, drv.focus());
    drv.key("Ctrl+A");
    drv.chr("p; q");
    drv.pump();
    EXPECT_EQ("x", one->joined(0)) << "the value changes on OK only";
    drv.click(ui::IDOK);
    EXPECT_EQ(std::vector<int>{1}, codes);
    EXPECT_EQ((metaField_t::values_t{"p", "q"}), one->values(0));
}

TEST_F(FieldValueEditors, CancelAfterAnEditReportsTwo) {
    auto field = field_of("TITLE", {{"a"}, {"b"}});
    openMulti(field);
    list().SetSelection(zcl::bit_array_one(0), zcl::bit_array_true());
    put_clipboard("z");
    ui::SetFocus(list().m_hWnd);
    drv.key("Ctrl+V");
    EXPECT_EQ("z", field->joined(0));
    drv.click(ui::IDCANCEL);
    EXPECT_EQ(std::vector<int>{2}, codes);
}

TEST_F(FieldValueEditors, BothEditorsShareOneRememberedSize) {
    tag_tools::cfg_placement_autofill_values.set(tlyn::memBlock::ptr());
    openMulti(field_of("TITLE", {{"a"}, {"b"}}));
    ui::RECT rect;
    ui::GetWindowRect(window, &rect);
    ui::SetWindowPos(window, nullptr, 0, 0, rect.right - rect.left + 60, rect.bottom - rect.top + 40,
                     ui::SWP_NOMOVE | ui::SWP_NOZORDER);
    drv.pump();
    ui::RECT client;
    ui::GetClientRect(window, &client);
    drv.click(ui::IDCANCEL);
    const tlyn::memBlock::ptr stored = tag_tools::cfg_placement_autofill_values.get();
    ASSERT_TRUE(stored.is_valid());
    ASSERT_EQ(24u, stored->size());
    int32_t size[2];
    std::memcpy(size, stored->data(), sizeof size);
    EXPECT_EQ(client.right, size[0]);
    EXPECT_EQ(client.bottom, size[1]);

    window = CFieldValueEditorSingle_open(nullptr, field_of("TITLE", {{"a"}}), info, [](int) {});
    drv.pump();
    ui::RECT reopened;
    ui::GetClientRect(window, &reopened);
    EXPECT_EQ(client.right, reopened.right);
    EXPECT_EQ(client.bottom, reopened.bottom);
    tag_tools::cfg_placement_autofill_values.set(tlyn::memBlock::ptr());
}

} // namespace
