// The Activity panel in a recording layout host: its stored blob, a bad
// blob logged and replaced by defaults, the edit-mode query of its
// children, its canvas following the panel's size, and its look with two
// downloads.
#include "plugins/video/ui/panels/activity_panel.h"

#include <gtest/gtest.h>

#include "platform/ui/core/geometry.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"
#include "plugins/video/feeds/activity_manager.h"
#include "plugins/video/tests/support/video_test_env.h"
#include "plugins/video/ui/panels/dui_base.h"
#include "sdk/testing/recording_element_host.h"

namespace {

// The host and the element are fixture members, so they outlive the panel instance that a test
// creates from them. The frame is a plain parent window with default handling, since the panel
// answers its own messages.
class ActivityElementTest : public ::testing::Test {
protected:
    void SetUp() override {
        video_test::core();
        static const bool registered = [] {
            ui::WNDCLASS wc;
            wc.lpfnWndProc = ui::DefWindowProc;
            wc.lpszClassName = "ActivityElementFrame";
            return ui::RegisterClass(&wc) != 0;
        }();
        ASSERT_TRUE(registered);
        frame = ui::CreateWindowEx(0, "ActivityElementFrame", "Layout", ui::WS_POPUP | ui::WS_VISIBLE, 0, 0,
                                   400, 300, nullptr, nullptr, nullptr, nullptr);
    }
    void TearDown() override {
        handles.clear();
        activity::TheManager().Tick();
        if (ui::IsWindow(frame)) ui::DestroyWindow(frame);
    }

    ui::test::Driver driver;
    service_impl_single_t<tam_testing::recording_element_host> host;
    service_impl_single_t<zu::panels::ActivityElement> element;
    ui::HWND frame = nullptr;
    std::vector<activity::Handle> handles;
};

// A configuration with no field set serialises to no bytes at all, so what is stored is the four
// header bytes.
TEST_F(ActivityElementTest, ANewPanelStoresTheHeaderAlone) {
    EXPECT_EQ(element.get_name(), "Activity");
    EXPECT_EQ(element.get_subclass(), zu::panels::kPanelGroup);
    auto instance = host.create(element, frame);
    EXPECT_EQ(tam_testing::recording_element_host::stored(*instance),
              (std::vector<uint8_t>{0x3D, 0x6A, 0xF4, 0x71}));
}

TEST_F(ActivityElementTest, AZeroHeaderIsLoggedAndTheDefaultsStay) {
    // The recorder has to exist before the panel is created, because the blob is read, and
    // refused, during creation.
    video_test::LogRecorder log;
    const std::vector<uint8_t> zeros(4, 0);
    auto instance = host.create(element, frame, &zeros);
    EXPECT_EQ(log.count("could not set config for Activity: unexpected header: 0x0"), 1);
    // The refused zeros are not written back: the panel stores a good header again, and it still
    // gets its window.
    EXPECT_EQ(tam_testing::recording_element_host::stored(*instance),
              (std::vector<uint8_t>{0x3D, 0x6A, 0xF4, 0x71}));
    ASSERT_NE(instance->get_wnd(), nullptr);
}

TEST_F(ActivityElementTest, StoredBorderComesBackAndUnknownFieldsStay) {
    // After the header come the border, set to true inside the base message, and field 9 with the
    // value 5, which the panel's message doesn't know. Storing must give back both, so that a
    // layout keeps settings this code can't read.
    const std::vector<uint8_t> blob{0x3D, 0x6A, 0xF4, 0x71, 0x0A, 0x02, 0x08, 0x01, 0x48, 0x05};
    auto instance = host.create(element, frame, &blob);
    EXPECT_EQ(tam_testing::recording_element_host::stored(*instance), blob);
    // The border shows as the static-edge extended style of the panel's window, which proves that
    // the stored flag was applied and not just kept.
    const auto ex = static_cast<ui::DWORD>(ui::GetWindowLongPtr(instance->get_wnd(), ui::GWL_EXSTYLE));
    EXPECT_NE(ex & ui::WS_EX_STATICEDGE, 0u);
}

TEST_F(ActivityElementTest, ChildrenAskTheHostsEditMode) {
    auto instance = host.create(element, frame);
    // The same instance answers 0 and then 1, so the panel must ask the host at each query and
    // can't remember the mode it was created in.
    EXPECT_EQ(ui::SendMessage(instance->get_wnd(), zu::panels::kEditModeQuery, 0, 0), 0);
    host.edit_mode = true;
    EXPECT_EQ(ui::SendMessage(instance->get_wnd(), zu::panels::kEditModeQuery, 0, 0), 1);
}

TEST_F(ActivityElementTest, TheCanvasFollowsThePanelAndShowsTwoDownloads) {
    // The background is set before creation, so the panel has it from its first paint.
    host.colours[ui_element_look::colour_background] = ui::RGB(250, 250, 240);
    auto instance = host.create(element, frame, nullptr, 360, 180);
    handles.push_back(
        activity::TheManager().Add("https://h.test/a", activity::Audio, "first download", nullptr));
    activity::TheManager().SetSize(*handles.back(), 10000);
    data::provider::TransferState state;
    // Two separate ranges in a file of 10000, starting at 0 and at 6000, so the bar in the
    // snapshot has a gap between them.
    state.ranges.push_back({0, std::nullopt, 4000, std::nullopt});
    state.ranges.push_back({6000, std::nullopt, 1000, std::nullopt});
    activity::TheManager().SetTransfer(*handles.back(), state);
    handles.push_back(
        activity::TheManager().Add("https://h.test/b", activity::Video, "second download", nullptr));
    activity::TheManager().SetSize(*handles.back(), 5000);
    // The order matters: the tick lets the registry pass on its changes, the 150 ms make the
    // panel's repaint timer due, and the pump delivers the timer and the paint.
    activity::TheManager().Tick();
    driver.advance(150);
    driver.pump();
    // The canvas is the panel's first child window, and it must fill the 360 by 180 given at
    // creation.
    ui::HWND canvas = ui::GetWindow(instance->get_wnd(), ui::GW_CHILD);
    ASSERT_NE(canvas, nullptr);
    ui::RECT size{};
    ui::GetClientRect(canvas, &size);
    EXPECT_EQ(size.right, 360);
    EXPECT_EQ(size.bottom, 180);
    driver.snapshot(frame, "ActivityElementTest.TwoDownloads");
    // Released by hand, because the instance would otherwise hold the window until the end of the
    // test, after the check below.
    instance.release();
    EXPECT_FALSE(ui::IsWindow(canvas)) << "the last reference takes the window";
}

} // namespace
