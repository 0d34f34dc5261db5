#include <gtest/gtest-spi.h>

#include "platform/ui/controls/tests/dialog_fixture.h"

namespace dialog_test {
namespace {

enum : int { kCrowded = 130, kGrouped = 131 };

constexpr DialogItem kCrowdedItems[] = {
    {1, "Button", "A", 5, 5, 40, 14, WS_VISIBLE | BS_PUSHBUTTON},
    {2, "Button", "B", 30, 10, 40, 14, WS_VISIBLE | BS_PUSHBUTTON}, // over A
    {3, "Button", "C", 80, 5, 40, 14, WS_VISIBLE | BS_PUSHBUTTON},  // past the right edge
    {4, "Button", "D", 5, 5, 40, 14, BS_PUSHBUTTON},                // hidden: may sit anywhere
};

constexpr DialogTemplate kCrowdedTemplate{
    .id = kCrowded, .cx = 100, .cy = 40, .style = WS_POPUP, .caption = "Crowded", .items = kCrowdedItems};

constexpr DialogItem kGroupedItems[] = {
    {1, "Button", "Group", 5, 5, 90, 30, WS_VISIBLE | BS_GROUPBOX},
    {2, "Button", "In the group", 10, 15, 60, 10, WS_VISIBLE | BS_AUTOCHECKBOX},
};

constexpr DialogTemplate kGroupedTemplate{
    .id = kGrouped, .cx = 100, .cy = 40, .style = WS_POPUP, .caption = "Grouped", .items = kGroupedItems};

TEST_F(DialogTest, LintLayoutFindsOverlapsAndControlsOutside) {
    static const bool registered =
        register_dialog(module(), &kCrowdedTemplate) && register_dialog(module(), &kGroupedTemplate);
    (void)registered;
    open(kCrowded);
    EXPECT_EQ((std::vector<std::string>{"controls 1 and 2 overlap", "control 3 reaches outside its dialog"}),
              drv.layout_faults());
    open(kGrouped);
    drv.lint_layout();
    open(kDialog);
    drv.lint_layout();
}

} // namespace
} // namespace dialog_test
