// The shared window helpers on the headless backend: the x clamp over two
// monitors, contrasting colours, accelerator names and maps, and clipboard
// text with the clipboard free and held elsewhere.
#include <gtest/gtest.h>

#include "platform/ui/controls/controls.h"
#include "platform/ui/core/clipboard.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"
#include "plugins/video/core/ui/window_helpers.h"

namespace {

using ui::RECT;

class WindowHelpers : public ::testing::Test {
protected:
    ui::test::Driver drv;
};

TEST_F(WindowHelpers, TheClampKeepsXOnAMonitorAndElseTakesTheNearestWorkArea) {
    drv.backend().set_monitors({ui::monitor{RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1040}, 96},
                                ui::monitor{RECT{1920, 0, 3200, 1024}, RECT{1920, 0, 3200, 984}, 96}});
    EXPECT_EQ(util::ClampToWorkArea(2500, 500), 2500) << "on the second monitor";
    EXPECT_EQ(util::ClampToWorkArea(-300, 500), 0) << "left of every monitor";
    EXPECT_EQ(util::ClampToWorkArea(3500, 100), 3200);
}

TEST_F(WindowHelpers, ContrastColours) {
    struct Case {
        ui::COLORREF in, out;
    };
    const Case cases[] = {
        {ui::RGB(255, 255, 255), ui::RGB(175, 175, 175)},
        {ui::RGB(0, 0, 0), ui::RGB(80, 80, 80)},
        {ui::RGB(0, 120, 215), ui::RGB(80, 160, 255)},
    };
    for (const Case& c : cases) EXPECT_EQ(util::ContrastColor(c.in), c.out) << std::hex << c.in;
}

TEST_F(WindowHelpers, AcceleratorKeyNames) {
    struct Case {
        ui::BYTE flags;
        ui::WORD key;
        std::optional<std::string> name;
    };
    const Case cases[] = {
        {ui::FVIRTKEY | ui::FCONTROL | ui::FSHIFT, 0x74, "Ctrl+Shift+F5"},
        {ui::FVIRTKEY | ui::FALT, static_cast<ui::WORD>(ui::VK_OEM_PERIOD), "Alt+Period"},
        {ui::FVIRTKEY | ui::FCONTROL, 'K', "Ctrl+K"},
        {ui::FVIRTKEY, static_cast<ui::WORD>(ui::VK_NEXT), "PgDown"},
        {ui::FVIRTKEY, 0x82, "F19"},
        {ui::FVIRTKEY | ui::FCONTROL, '/', std::nullopt},
        {ui::FCONTROL, '/', std::nullopt},
        {0, '7', "7"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(util::AcceleratorKeyName({c.flags, c.key}), c.name) << c.key;
}

TEST_F(WindowHelpers, TheMapKeepsTheLaterEntryOfACommand) {
    const ui::ACCEL entries[] = {{ui::FVIRTKEY | ui::FCONTROL, 'O', 40},
                                 {ui::FVIRTKEY | ui::FCONTROL, 'S', 41},
                                 {ui::FVIRTKEY | ui::FALT, 'X', 40}};
    ui::HACCEL table = ui::CreateAcceleratorTable(entries, 3);
    ASSERT_NE(table, nullptr);
    const auto map = util::AcceleratorMap(table);
    ASSERT_EQ(map.size(), 2u);
    EXPECT_EQ(map.at(40), (util::Accelerator{ui::FVIRTKEY | ui::FALT, 'X'}));
    EXPECT_EQ(map.at(41).key, 'S');
    ui::DestroyAcceleratorTable(table);
    ui::HACCEL empty = ui::CreateAcceleratorTable(entries, 0);
    EXPECT_TRUE(util::AcceleratorMap(empty).empty());
    if (empty) ui::DestroyAcceleratorTable(empty);
    EXPECT_TRUE(util::AcceleratorMap(nullptr).empty());
}

TEST_F(WindowHelpers, ClipboardTextGoesOnUnlessTheClipboardIsHeld) {
    ASSERT_TRUE(SetClipboardText("ab"));
    ASSERT_TRUE(ui::OpenClipboard(nullptr));
    EXPECT_EQ(ui::get_clipboard_text(), "ab");
    ui::CloseClipboard();

    ui::register_controls();
    ui::HWND holder = ui::CreateWindowEx(0, "Static", "", ui::WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                         nullptr);
    ASSERT_TRUE(ui::OpenClipboard(holder));
    EXPECT_FALSE(SetClipboardText("cd"));
    ui::CloseClipboard();
    ASSERT_TRUE(ui::OpenClipboard(nullptr));
    EXPECT_EQ(ui::get_clipboard_text(), "ab");
    ui::CloseClipboard();
    ui::DestroyWindow(holder);
}

} // namespace
