// The tag tools' dialogs in the player's dark mode: each takes the hooks the
// running user interface hands out, its preview list follows every switch
// of the colours, and the sanitizer's radio buttons and check boxes are
// painted dark and light again.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/controls/controls.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/paint.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/testing/driver.h"
#include "player/tools/autofill/ui/autofill_dialog.h"
#include "player/tools/editors/format_dialog.h"
#include "player/tools/sanitizer/ui/sanitizer_dialog.h"
#include "player/tools/tests/support/tool_settings_reset.h"
#include "player/tools/tests/support/tool_test_core.h"
#include "uilib/dark_mode.h"
#include "uilib/list/CListControlOwnerData.h"
#include "uilib/tests/support/dark_hooks_fakes.h"

namespace {

// Opens the tag tools' dialogs with fake dark mode hooks installed as a service and switches the
// colours while they are open. One test asks the preview lists and windows for their state, the
// other counts white pixels in the painted window. The fake configuration and hooks are static and
// shared by the tests, so the constructor puts them back to a known state each time. Nothing is
// painted by the switch alone as far as the pixel test is concerned, which calls repaint() before
// each count.
class TagToolDialogsDarkMode : public ::testing::Test {
public: // the openers of the table reach the core
    TagToolDialogsDarkMode() {
        tool_test::reset_tool_settings();
        // The core releases what it holds after the test: both outlive it.
        static dark_test::switchable_config shared_config;
        // The service is given the configuration's address, so the configuration is constructed
        // first and, as statics go in reverse order, destroyed last.
        static dark_test::hooks_service shared_hooks(&shared_config);
        config = &shared_config;
        hooks = &shared_hooks;
        // Being static, these objects still carry what the previous test left: its colour mode,
        // its callbacks and its count of hooks made.
        config->dark = true;
        config->callbacks.clear();
        hooks->made = 0;
        core.replace<optional_object_service>(hooks);
        // exchange() turns the flag on and returns the old value, which the destructor puts back.
        was_available = services_available.exchange(true);
    }
    ~TagToolDialogsDarkMode() override {
        if (ui::IsWindow(window)) ui::DestroyWindow(window);
        // The window is gone and its messages are handled before the flag and the settings are
        // restored, so the dialog does not see them change.
        drv.pump();
        services_available = was_available;
        tool_test::reset_tool_settings();
    }
    metadb_handle_list_t tracks(std::size_t count) {
        metadb_handle_list_t out;
        for (std::size_t i = 0; i < count; ++i)
            out.add_item(core.handle(core.folder.url("t" + std::to_string(i) + ".flac")));
        return out;
    }
    void repaint() {
        // RDW_UPDATENOW paints the window and its children within the call, so pixels read
        // afterwards show the current colours.
        ui::RedrawWindow(window, nullptr, nullptr,
                         ui::RDW_INVALIDATE | ui::RDW_ERASE | ui::RDW_ALLCHILDREN | ui::RDW_UPDATENOW);
        drv.pump();
    }
    // White pixels of the first 13 columns of a control: a light glyph's box.
    int white_glyph_pixels(int id) {
        // Both rectangles are in screen coordinates, while the pixels are stored from the window's
        // own corner. A control at y = 100 in a window at y = 40 therefore starts at row 60.
        ui::RECT outer, inner;
        ui::GetWindowRect(window, &outer);
        ui::GetWindowRect(ui::GetDlgItem(window, id), &inner);
        auto store = drv.backend().store(window);
        // -1 fails both kinds of check used below, equal to 0 and greater than 0, so a missing
        // picture cannot pass for a dark one.
        if (!store) return -1;
        int n = 0;
        // The mask drops the top byte, so only the colour decides whether a pixel counts as white.
        for (int y = inner.top - outer.top; y < inner.bottom - outer.top; ++y)
            for (int x = inner.left - outer.left; x < inner.left - outer.left + 13; ++x)
                n += (store->pixels[static_cast<size_t>(y) * store->width + x] & 0xFFFFFF) == 0xFFFFFF;
        return n;
    }

    tool_test::tool_core core;
    ui::test::Driver drv;
    dark_test::switchable_config* config = nullptr;
    dark_test::hooks_service* hooks = nullptr;
    bool was_available = false;
    ui::HWND window = nullptr;
};

TEST_F(TagToolDialogsDarkMode, ThePreviewListsFollowEverySwitchOfTheColours) {
    using list_of = std::function<CListControlOwnerData*(ui::HWND)>;
    // Pairs the call that opens a dialog with the one that finds its preview list, so both dialogs
    // go through the same checks.
    struct opener {
        const char* name;
        std::function<ui::HWND(TagToolDialogsDarkMode&)> open;
        list_of list;
    };
    const opener dialogs[] = {
        {"auto-fill",
         [](TagToolDialogsDarkMode& t) {
             return autofill::CAutoFillDialog_open(nullptr, t.tracks(2), {}, std::make_shared<MultiProperties::fieldList_t>(),
                                         MultiProperties::fieldInfo_t::parse("", "", ""), [](int) {});
         },
         [](ui::HWND w) { return autofill::autofill_dialog_list(w); }},
        {"format from other fields",
         [](TagToolDialogsDarkMode& t) {
             auto rows = std::make_shared<MultiProperties::format_rows>();
             for (std::size_t i = 0; i < 2; ++i) {
                 MultiProperties::format_row row;
                 row.track = t.core.handle(t.core.folder.url("f" + std::to_string(i) + ".flac"));
                 row.info.replace_meta_field("title", "Song");
                 rows->push_back(std::move(row));
             }
             return MultiProperties::format_from_other_fields_dialog(nullptr, rows, "Title", [](int) {});
         },
         [](ui::HWND w) { return MultiProperties::format_dialog_list(w); }},
    };
    for (const opener& d : dialogs) {
        SCOPED_TRACE(d.name);
        config->dark = true;
        // The previous round left the count at 1; without this the check for exactly one set of
        // hooks would fail on the second dialog.
        hooks->made = 0;
        window = d.open(*this);
        ASSERT_NE(nullptr, window);
        drv.pump();
        CListControlOwnerData* list = d.list(window);
        ASSERT_NE(nullptr, list);
        EXPECT_EQ(1, hooks->made);
        EXPECT_TRUE(dark_colors_probe(window));
        EXPECT_TRUE(list->IsDark());
        // One registered callback is the link by which the configuration reaches the open dialog.
        ASSERT_EQ(1u, config->callbacks.size());
        // There is no pump between the switch and the checks, so the new colours must reach the
        // list and the window within set() itself.
        config->set(false);
        EXPECT_FALSE(list->IsDark());
        EXPECT_FALSE(dark_colors_probe(window));
        config->set(true);
        EXPECT_TRUE(list->IsDark());
        ui::DestroyWindow(window);
        // The callbacks must be gone by now, also because the next round expects to find just its
        // own.
        drv.pump();
        EXPECT_TRUE(config->callbacks.empty()) << "the hooks go with the window";
    }
}

TEST_F(TagToolDialogsDarkMode, TheSanitizersOptionsArePaintedDarkAndLightAgain) {
    namespace r = tag_sanitizer::dialog_res;
    // The options are turned off before the dialog opens, so the boxes are unchecked and the
    // counts compare the same glyphs in each mode.
    tag_tools::cfg_sanitizer_keep_front_only.set(false);
    tag_tools::cfg_sanitizer_move_front.set(false);
    tag_tools::cfg_sanitizer_drop_single_disc.set(false);
    window = tag_sanitizer::sanitizer_dialog(nullptr, tracks(1));
    drv.use(window);
    repaint();
    EXPECT_EQ(1, hooks->made);
    const int unchecked[] = {r::keep_front, r::move_front, r::drop_single_disc};
    // In dark mode a single white pixel in the glyph's columns is a failure.
    for (int id : unchecked) EXPECT_EQ(0, white_glyph_pixels(id)) << id;
    config->set(false);
    repaint();
    // The same boxes must now contain white, which also proves that the count looks at the right
    // place and that the zeros before meant something.
    for (int id : unchecked) EXPECT_GT(white_glyph_pixels(id), 0) << id;
    // The second switch to dark checks that no light painting is left behind after a change made
    // while the dialog is open.
    config->set(true);
    repaint();
    for (int id : unchecked) EXPECT_EQ(0, white_glyph_pixels(id)) << id;
}

} // namespace
