#include <gtest/gtest.h>

#include <thread>

#include "plugins/video/core/program_services.h"
#include "plugins/video/testing/fake_screens.h"
#include "plugins/video/tests/support/video_test_env.h"

using video_testing::FakeScreens;

namespace {

// Two monitors side by side, each with a 40-pixel panel at the bottom.
FakeScreens two_monitors() {
    return FakeScreens({{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}}, {{1920, 0, 3840, 1080}, {1920, 0, 3840, 1040}}});
}

struct RecordingMap : MessageMap {
    std::vector<uint32_t> seen;
    bool handle = false;
    std::function<void()> during;
    bool ProcessWindowMessage(uint32_t message, uintptr_t, intptr_t, intptr_t&) override {
        seen.push_back(message);
        if (during) during();
        return handle;
    }
};

} // namespace

TEST(MessageBoxPlacement, CentredOnAVisibleOwnerInsideItsWorkArea) {
    const FakeScreens screens = two_monitors();
    const ScreenRect owner{2000, 100, 2800, 700};
    const ScreenRect placed = PlaceMessageBox({0, 0, 400, 200}, owner, owner, screens);
    EXPECT_EQ(placed, (ScreenRect{2200, 300, 2600, 500}));
    // An owner near the right edge: the box is moved inside the work area.
    const ScreenRect edge{3700, 900, 3840, 1000};
    EXPECT_EQ(PlaceMessageBox({0, 0, 400, 200}, edge, edge, screens), (ScreenRect{3440, 840, 3840, 1040}));
}

TEST(MessageBoxPlacement, AMinimisedOwnerMeansTheNearestWorkArea) {
    const FakeScreens screens = two_monitors();
    const ScreenRect minimised_owner{2100, 1000, 2260, 1030};
    EXPECT_EQ(PlaceMessageBox({0, 0, 400, 200}, std::nullopt, minimised_owner, screens),
              (ScreenRect{2680, 420, 3080, 620}));
}

TEST(MessageBoxPlacement, ABoxLargerThanTheWorkAreaKeepsLeftAndTop) {
    const FakeScreens screens = two_monitors();
    EXPECT_EQ(PlaceMessageBox({0, 0, 2500, 1500}, std::nullopt, std::nullopt, screens),
              (ScreenRect{0, 0, 2500, 1500}));
}

TEST(MessageBoxPlacement, OnlyTheFirstDialogWindowOfABoxIsCentred) {
    MessageBoxCentring centring;
    EXPECT_FALSE(centring.OnActivate("Button", false));
    EXPECT_FALSE(centring.OnActivate("#32770", true));
    EXPECT_TRUE(centring.OnActivate("#32770", false));
    EXPECT_FALSE(centring.OnActivate("#32770", false));
}

TEST(MessageMaps, RemovalDuringADispatchWaitsForItsEnd) {
    video_test::core();
    service_impl_single_t<BaseProgramStuffImpl> services;
    RecordingMap first, second;
    first.during = [&] { services.RemoveMessageMap(&second); };
    services.AddMessageMap(&first);
    services.AddMessageMap(&second);
    intptr_t result = 0;
    EXPECT_FALSE(services.Dispatch(7, 0, 0, result));
    EXPECT_EQ(second.seen, std::vector<uint32_t>{7}); // it still saw the current message
    EXPECT_EQ(services.MapCount(), 1u);
    services.Dispatch(8, 0, 0, result);
    EXPECT_EQ(second.seen, std::vector<uint32_t>{7});
    services.RemoveMessageMap(&second); // not in the list: ignored
    EXPECT_EQ(services.MapCount(), 1u);
}

TEST(MessageMaps, TheFirstMapThatHandlesEndsTheOffer) {
    video_test::core();
    service_impl_single_t<BaseProgramStuffImpl> services;
    RecordingMap first, second;
    first.handle = true;
    services.AddMessageMap(&first);
    services.AddMessageMap(&second);
    intptr_t result = 0;
    EXPECT_TRUE(services.Dispatch(1, 0, 0, result));
    EXPECT_TRUE(second.seen.empty());
}

TEST(MessageMaps, OtherThreadsChangeNothingWhileServicesAreActive) {
    auto& api = video_test::core();
    api.pin_main_thread();
    services_available.store(true);
    service_impl_single_t<BaseProgramStuffImpl> services;
    RecordingMap map;
    std::thread([&] { services.AddMessageMap(&map); }).join();
    EXPECT_EQ(services.MapCount(), 0u);
    services.AddMessageMap(&map);
    EXPECT_EQ(services.MapCount(), 1u);
    services_available.store(false);
}

TEST(CloakWindow, NoCompositorMeansAnEmptyHandle) {
    EXPECT_EQ(TheProgramStuff().CloakWindow(nullptr, event::Duration(50000)), nullptr);
}
