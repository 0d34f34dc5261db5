// Where the plug-in's windows reopen, on the headless backend: the six-field
// record against an owner at (100,100)-(900,700), the strict work-area clamp,
// the stored 44-byte placement and the window size, all behind the player's
// remember-positions switch, here a recording object the test sets.
#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <string>

#include "platform/ui/controls/controls.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/last_error.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"
#include "plugins/video/feeds/settings/page_settings.h"
#include "plugins/video/sdk/ui/window_placement.h"
#include "plugins/video/tests/support/video_test_env.h"
#include "sdk/config/config_object.h"
#include "sdk/filesystem/file.h"
#include "sdk/service/service.h"

using namespace video_test;
using namespace deridod_sdk;

namespace {

// The recording object answers with this GUID in all modes but missing, where it reports
// kElsewhere, so a search for kRemember then finds no match although the object stays registered.
constexpr GUID kRemember = {0xE91F618C, 0x5741, 0x470F, {0xA1, 0x78, 0x21, 0x27, 0x2C, 0x3E, 0xCA, 0x90}};
constexpr GUID kElsewhere = {0x0A3B2C1D, 0x1111, 0x2222, {0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0x00}};

// The switch as the player would answer it: a byte, nothing at all, or no
// object of its GUID.
struct remember_switch {
    // on and off make get_data write one byte, 1 or 0; empty makes it write no byte; missing
    // changes the GUID instead of the data.
    enum mode_t { on, off, empty, missing } mode = on;
};
// The service object below is a static created before the tests start, so they steer it through
// this global. SetUp puts it back to on, which keeps one test's mode from reaching the next.
remember_switch g_switch;

class recording_remember : public config_object {
public:
    // Reads the mode on each call, so a test can make the object disappear halfway through without
    // unregistering it.
    GUID get_guid() override { return g_switch.mode == remember_switch::missing ? kElsewhere : kRemember; }
    void get_data(tamberlyne_io::stream_writer* stream, tamberlyne_io::abort_callback& abort) override {
        if (g_switch.mode == remember_switch::empty) return;
        const unsigned char byte = g_switch.mode == remember_switch::off ? 0 : 1;
        stream->write(&byte, 1, abort);
    }
    // Writes are ignored: the answer comes from g_switch alone.
    void set_data(tamberlyne_io::stream_reader*, tamberlyne_io::abort_callback&, bool) override {}
};

service_factory_single_t<recording_remember> g_remember_object;

// Lives as long as the test program, so its value carries over between tests. A test that depends
// on it stores a size first.
cfg_window_size g_size({0x2F6E8A41, 0x3C5D, 0x4B7E, {0x9A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F, 0x60, 0x71}});

ui::RECT client_on_screen(ui::HWND window) {
    ui::RECT rect{};
    window_client_rect_on_screen(window, rect);
    return rect;
}

class WindowPlacement : public ::testing::Test {
protected:
    void SetUp() override {
        core();
        ui::register_controls();
        g_switch.mode = remember_switch::on;
        // 800 by 600 at (100,100) gives the right and bottom edges 900 and 700, from which the
        // expected positions below are worked out.
        owner = ui::CreateWindowEx(0, "Static", "Owner", ui::WS_POPUP | ui::WS_VISIBLE, 100, 100, 800, 600, nullptr,
                                   nullptr, nullptr, nullptr);
    }
    void TearDown() override {
        // Dialogs go before their owner. Destroying an owner also destroys the windows it owns,
        // and a test may have closed one itself, hence the IsWindow check.
        for (ui::HWND w : made)
            if (ui::IsWindow(w)) ui::DestroyWindow(w);
        ui::DestroyWindow(owner);
    }
    // A resizable top-level window owned by the owner (or none), visible.
    ui::HWND dialog(ui::HWND by, ui::DWORD style = ui::WS_POPUP | ui::WS_CAPTION | ui::WS_THICKFRAME) {
        ui::HWND w = ui::CreateWindowEx(0, "Static", "Dialog", style | ui::WS_VISIBLE, 0, 0, 200, 100, by, nullptr,
                                        nullptr, nullptr);
        made.push_back(w);
        // Lets the messages of creation run before the test places the window.
        drv.pump();
        return w;
    }

    ui::test::Driver drv;
    ui::HWND owner = nullptr;
    std::vector<ui::HWND> made;
};

TEST_F(WindowPlacement, AnUnsetRecordOpensAtTheDefaultSizeCentredOnTheOwner) {
    window_position_t record;
    // The return value tells whether the record was filled in: true for the unset record here,
    // false for the same record a few lines on.
    ASSERT_TRUE(window_placement_default(record));
    EXPECT_EQ(record.width, 610);
    EXPECT_EQ(record.height, 350);
    // INT_MIN stands for "no position yet"; window_placement_apply then centres the window on its
    // owner instead of offsetting it.
    EXPECT_EQ(record.x, INT_MIN);
    EXPECT_EQ(record.dpiX, 96u);
    EXPECT_FALSE(window_placement_default(record)) << "a set record stays as it is";
    ui::HWND w = dialog(owner);
    ASSERT_TRUE(window_placement_apply(record, w));
    const ui::RECT client = client_on_screen(w);
    // Centred on the owner: 100 + (800 - 610) / 2 = 195 across and 100 + (600 - 350) / 2 = 225
    // down.
    EXPECT_EQ(client.left, 195);
    EXPECT_EQ(client.top, 225);
    EXPECT_EQ(client.right - client.left, 610);
    EXPECT_EQ(client.bottom - client.top, 350);
}

TEST_F(WindowPlacement, APositionIsRelativeToTheOwnerAndScaledToTheResolution) {
    // Width, height, x, y, then the two resolutions the numbers were measured at.
    window_position_t record{400, 300, 20, 30, 96, 96};
    ui::HWND w = dialog(owner);
    ASSERT_TRUE(window_placement_apply(record, w));
    ui::RECT client = client_on_screen(w);
    // The owner's corner plus the record's offset: 100 + 20 and 100 + 30. It is the client area
    // that lands there, not the frame.
    EXPECT_EQ(client.left, 120);
    EXPECT_EQ(client.top, 130);
    EXPECT_EQ(client.right - client.left, 400);

    // The record says 96 and the screen now 144, a factor of 1.5: 400 by 300 becomes 600 by 450
    // and the offset (20,30) becomes (30,45). The owner's own corner at 100 is not scaled.
    drv.backend().set_dpi(144);
    ASSERT_TRUE(window_placement_apply(record, w));
    client = client_on_screen(w);
    EXPECT_EQ(client.right - client.left, 600);
    EXPECT_EQ(client.bottom - client.top, 450);
    EXPECT_EQ(client.left, 100 + 30);
    EXPECT_EQ(client.top, 100 + 45);
}

TEST_F(WindowPlacement, ASecondWindowAtTheSameSpotMovesOneCaptionDownAndRight) {
    const window_position_t record{300, 200, 20, 30, 96, 96};
    ui::HWND first = dialog(owner);
    ASSERT_TRUE(window_placement_apply(record, first));
    // The first dialog stays open at the spot, which is what makes the second one step aside.
    ui::HWND second = dialog(owner);
    ASSERT_TRUE(window_placement_apply(record, second));
    // At least 1, so the expected step cannot be zero and the two windows cannot pass by
    // coinciding.
    const int caption = std::max(ui::GetSystemMetrics(ui::SM_CYCAPTION), 1);
    EXPECT_EQ(client_on_screen(second).left, client_on_screen(first).left + caption);
    EXPECT_EQ(client_on_screen(second).top, client_on_screen(first).top + caption);
}

TEST_F(WindowPlacement, TheClampKeepsTheWholeFrameInsideTheWorkArea) {
    // The work area is (0,0)-(1920,1040).
    ui::RECT past{1520, 100, 1970, 400};
    // The rectangle is 450 wide and ends 50 past 1920, so it moves left by 50, from 1520 to 1470,
    // with its width kept. Vertically it already fits and stays.
    ClampToWorkArea(past, {0, 0, 1, 1});
    EXPECT_EQ(past.left, 1470);
    EXPECT_EQ(past.right, 1920);
    EXPECT_EQ(past.top, 100);
    // At 2200 by 1250 this is larger than the work area in both directions, so the top left corner
    // is what has to stay visible.
    ui::RECT larger{-100, -50, 2100, 1200};
    ClampToWorkArea(larger, {0, 0, 1, 1});
    EXPECT_EQ(larger.left, 0);
    EXPECT_EQ(larger.top, 0);

    // Placed through a record, not even the sizing border sticks out.
    ui::HWND w = dialog(nullptr);
    // Without an owner x and y are screen coordinates. 1700 + 400 and 900 + 300 pass both 1920 and
    // 1040, so the window is pushed back until its outer frame, which GetWindowRect measures,
    // touches both edges.
    ASSERT_TRUE(window_placement_apply({400, 300, 1700, 900, 96, 96}, w));
    ui::RECT rect{};
    ui::GetWindowRect(w, &rect);
    EXPECT_EQ(rect.right, 1920);
    EXPECT_EQ(rect.bottom, 1040);
}

TEST_F(WindowPlacement, AStoredPlacementIsAppliedOnlyWhenItIsSound) {
    auto& variable = page_settings::album_maker_placement;
    ui::HWND w = dialog(nullptr);
    ui::SetWindowPos(w, nullptr, 300, 200, 500, 400, ui::SWP_NOZORDER);
    ASSERT_TRUE(cfg_window_placement_read(variable, w));
    // A visible window in its normal state stores show command 1, SW_SHOWNORMAL.
    EXPECT_EQ(variable.get().show_command, 1u);
    // Stored, then read back byte for byte.
    const std::string bytes = payload_of(variable);
    ASSERT_EQ(bytes.size(), 44u);
    // Reset first, so that the values applied below can only come from the loaded bytes.
    variable.reset();
    load_payload(variable, bytes);
    // Moved away from the stored rectangle; otherwise the checks on 300 and 800 would hold even if
    // nothing had been applied.
    ui::SetWindowPos(w, nullptr, 10, 10, 100, 100, ui::SWP_NOZORDER);
    ASSERT_TRUE(cfg_window_placement_apply(variable, w));
    ui::RECT rect{};
    ui::GetWindowRect(w, &rect);
    EXPECT_EQ(rect.left, 300);
    EXPECT_EQ(rect.right, 800);

    struct Case {
        const char* what;
        // Each case damages one thing in an otherwise good placement, so a refusal points to that
        // one check.
        void (*spoil)(page_settings::WindowPlacement&);
    };
    // The size cases sit one past the limit: 4 * 1920 = 7680 against 7681, and 4 * 1080 = 4320
    // against 4321. Length 43 is one short of the 44 bytes of the record.
    const Case cases[] = {
        {"show command 0", [](page_settings::WindowPlacement& p) { p.show_command = 0; }},
        {"on no monitor",
         [](page_settings::WindowPlacement& p) {
             p.left = 5000, p.right = 5400;
             p.top = 5000, p.bottom = 5300;
         }},
        {"over four times wider than all monitors", [](page_settings::WindowPlacement& p) { p.right = p.left + 7681; }},
        {"over four times higher", [](page_settings::WindowPlacement& p) { p.bottom = p.top + 4321; }},
        {"length 43", [](page_settings::WindowPlacement& p) { p.length = 43; }},
    };
    // Copied out before the loop, because each round overwrites the variable with a spoiled
    // placement.
    const page_settings::WindowPlacement good = variable.get();
    for (const Case& c : cases) {
        page_settings::WindowPlacement p = good;
        c.spoil(p);
        variable.set(p);
        EXPECT_FALSE(cfg_window_placement_apply(variable, w)) << c.what;
    }
    // A hidden window stores show command 0, which is then not applied.
    ui::ShowWindow(w, ui::SW_HIDE);
    EXPECT_TRUE(cfg_window_placement_read(variable, w));
    EXPECT_EQ(variable.get().show_command, 0u);
    EXPECT_FALSE(cfg_window_placement_apply(variable, w));
}

TEST_F(WindowPlacement, BadBlobsLeaveAnEmptyPlacement) {
    auto& variable = page_settings::album_maker_placement;
    // The fixed seed yields the same bytes in every run, so a failure can be repeated.
    std::mt19937 random(188);
    // One byte short of a placement, and far more than one.
    for (std::size_t size : {std::size_t(43), std::size_t(4096)}) {
        std::string blob(size, '\0');
        for (char& c : blob) c = static_cast<char>(random());
        // The leading length field gets the right value, 44, so a refusal has to come from the
        // blob's size or from the other fields.
        blob.replace(0, 4, le32(44));
        try {
            // Throwing and quietly returning are both accepted here; what counts is what the
            // variable holds afterwards.
            load_payload(variable, blob);
        } catch (const std::exception&) {
        }
        ui::HWND w = dialog(nullptr);
        // Whatever was kept is applied only when it passes every check.
        const page_settings::WindowPlacement kept = variable.get();
        const bool applied = cfg_window_placement_apply(variable, w);
        // The short blob must not lead to a placement. The long one may or may not, but if it is
        // applied the window has to stand where the kept value says.
        if (size == 43) EXPECT_FALSE(applied);
        if (applied) {
            ui::RECT rect{};
            ui::GetWindowRect(w, &rect);
            EXPECT_EQ(rect.left, kept.left);
        }
    }
}

TEST_F(WindowPlacement, WithRememberingOffNothingIsStoredOrApplied) {
    auto& variable = page_settings::album_maker_placement;
    ui::HWND w = dialog(nullptr);
    ASSERT_TRUE(cfg_window_placement_read(variable, w));
    // Kept aside because reading with the switch off clears the variable; it is put back further
    // down to show that applying works again.
    const page_settings::WindowPlacement stored = variable.get();
    cfg_window_size_read(g_size, w);
    EXPECT_GT(g_size.get().width, 0);

    g_switch.mode = remember_switch::off;
    EXPECT_FALSE(RememberWindowPositions());
    EXPECT_FALSE(cfg_window_placement_apply(variable, w));
    EXPECT_FALSE(cfg_window_size_check(g_size, w));
    // With the switch off a read does more than refuse: it replaces the earlier placement by a
    // default one, as the next expectation shows. The size is cleared the same way.
    EXPECT_FALSE(cfg_window_placement_read(variable, w));
    EXPECT_EQ(variable.get(), page_settings::WindowPlacement());
    cfg_window_size_read(g_size, w);
    EXPECT_EQ(g_size.get(), WindowSize());

    g_switch.mode = remember_switch::empty;
    EXPECT_TRUE(RememberWindowPositions()) << "a read that delivers nothing counts as on";
    variable.set(stored);
    EXPECT_TRUE(cfg_window_placement_apply(variable, w));

    g_switch.mode = remember_switch::missing;
    // Caught by hand rather than with EXPECT_THROW, since the message is checked too.
    try {
        RememberWindowPositions();
        ADD_FAILURE() << "no error without the object";
    } catch (const exception_service_not_found& e) {
        EXPECT_STREQ(e.what(), "Service not found");
    }
}

TEST_F(WindowPlacement, TheStoredSizeResizesWithoutMoving) {
    ui::HWND w = dialog(nullptr);
    ui::SetWindowPos(w, nullptr, 50, 60, 420, 310, ui::SWP_NOZORDER);
    cfg_window_size_read(g_size, w);
    // The whole window's size is kept, frame included, and written as two little-endian 32-bit
    // numbers, width first.
    EXPECT_EQ(g_size.get(), (WindowSize{420, 310}));
    EXPECT_EQ(payload_of(g_size), le32(420) + le32(310));
    // Both place and size differ from what was stored, so the test can tell that the width returns
    // to 420 while the left edge stays at 70.
    ui::SetWindowPos(w, nullptr, 70, 80, 100, 100, ui::SWP_NOZORDER);
    ASSERT_TRUE(cfg_window_size_check(g_size, w));
    ui::RECT rect{};
    ui::GetWindowRect(w, &rect);
    EXPECT_EQ(rect.left, 70);
    EXPECT_EQ(rect.right - rect.left, 420);
    // A size with a zero side is refused even though the other side is usable.
    g_size.set({0, 310});
    EXPECT_FALSE(cfg_window_size_check(g_size, w));
}

TEST_F(WindowPlacement, CaptureRecordsTheClientAreaAndForgetsTheWindow) {
    // Screen and record both use 144, so nothing is scaled and the offset 20 lands at 100 + 20 =
    // 120.
    drv.backend().set_dpi(144);
    ui::HWND w = dialog(owner);
    ASSERT_TRUE(window_placement_apply({400, 300, 20, 30, 144, 144}, w));
    ASSERT_EQ(client_on_screen(w).left, 120);
    window_position_t record;
    // The capture takes the handle by reference and sets it to null, so it gets a copy; w itself
    // is still needed for comparison with the fixture's list of windows.
    ui::HWND held = w;
    deridod_sdk::window_position_capture(held, record);
    EXPECT_EQ(held, nullptr);
    const window_position_t expected{400, 300, 20, 30, 144, 144};
    EXPECT_EQ(std::tie(record.width, record.height, record.x, record.y, record.dpiX, record.dpiY),
              std::tie(expected.width, expected.height, expected.x, expected.y, expected.dpiX, expected.dpiY));

    ui::HWND alone = dialog(nullptr);
    ASSERT_TRUE(window_placement_apply({400, 300, 500, 400, 144, 144}, alone));
    held = alone;
    deridod_sdk::window_position_capture(held, record);
    // With no owner to subtract, the position is recorded in screen coordinates.
    EXPECT_EQ(record.x, 500);
    EXPECT_EQ(record.y, 400);
    EXPECT_EQ(held, nullptr);

    // An empty client area writes nothing.
    ui::HWND empty = ui::CreateWindowEx(0, "Static", "", ui::WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    made.push_back(empty);
    // Six different values, so any field that was written would show.
    window_position_t untouched{1, 2, 3, 4, 5, 6};
    held = empty;
    deridod_sdk::window_position_capture(held, untouched);
    EXPECT_EQ(untouched.width, 1);
    EXPECT_EQ(untouched.dpiY, 6u);
    EXPECT_EQ(held, nullptr);
    // A null handle is accepted and leaves the record alone as well.
    ui::HWND none = nullptr;
    deridod_sdk::window_position_capture(none, untouched);
    EXPECT_EQ(untouched.x, 3);
}

} // namespace
