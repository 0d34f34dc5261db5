// The video seek bar as a user meets it on the headless backend: its size,
// the click that seeks, the tool tip of the time under the mouse, the held
// byte ranges of the download mapped onto the track, the progress, the two
// background modes, and the clicks it hands to the video window.
#include "plugins/video/input/video/seek_bar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/controls/controls.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/gdiplus.h"
#include "platform/ui/testing/driver.h"
#include "player/playback/control/play_callback_manager_impl.h"
#include "plugins/video/core/settings.h"
#include "sdk/testing/info_track.h"
#include "plugins/video/core/ui/window_helpers.h"
#include "plugins/video/input/video/video_child.h"
#include "plugins/video/tests/support/video_test_env.h"
#include "sdk/metadb/file_info.h"
#include "sdk/service/exceptions.h"
#include "sdk/testing/holding_play_callbacks.h"
#include "sdk/testing/recording_playback.h"

namespace {

using namespace zu::video;
using ui::HWND;

// The colours Host hands to the bar. The three background bytes all differ, so a picture with red
// and blue swapped fails the pixel checks instead of passing by chance.
constexpr ui::COLORREF kText = ui::RGB(250, 240, 230);
constexpr ui::COLORREF kBackground = ui::RGB(0x20, 0x40, 0x60);
// A decimal megabyte keeps the range cases in round numbers: 360 MB over 3600 s is 0.1 MB a
// second, so second 600 falls exactly at byte 60 * kMB.
constexpr int64_t kMB = 1000 * 1000;

// The bar's parent as far as these tests need it: the two colours are real answers, the rest is
// inert. PaintParentBackground returns false, meaning it painted nothing.
class Host : public FrameCallback {
public:
    int Kind() override { return 0; }
    HWND Parent() override { return nullptr; }
    bool Autoplay() override { return false; }
    void SetAutoplay(bool) override {}
    bool FitToVideo() override { return false; }
    void SetFitToVideo(bool) override {}
    bool PaintParentBackground(ui::HDC, const ui::RECT&, const ui::RECT&) override { return false; }
    void VideoStateChanged() override {}
    ui::COLORREF TextColour() override { return kText; }
    ui::COLORREF BackgroundColour() override { return kBackground; }
};

// The activity registry with the activities the test sets; it keeps the
// listeners registered with it.
class Activities : public activity::Manager {
public:
    activity::Handle Add(const std::string&, uint32_t, const std::string&, const ctx::ContextPtr&) override {
        return {};
    }
    activity::Handle Share(uint32_t, int64_t) override { return {}; }
    activity::Handle AddForUrl(uint32_t, const std::string&) override { return {}; }
    void SetName(int64_t, const std::string&) override {}
    void SetReader(int64_t, const activity::ReaderEntry&, const activity::Handle&) override {}
    // The subscript creates the entry for an unknown id, so size and transfer state may arrive in
    // either order.
    void SetSize(int64_t id, int64_t size) override { infos[id].size = size; }
    void SetTransfer(int64_t id, const data::provider::TransferState& state) override {
        infos[id].transfer = state;
    }
    std::optional<activity::Info> Get(int64_t id) override {
        const auto found = infos.find(id);
        if (found == infos.end()) return std::nullopt;
        return found->second;
    }
    int GetCount() override { return int(infos.size()); }
    std::pair<int64_t, activity::Info> GetAt(int) override { return {}; }
    void AddCallback(uint32_t mask, activity::Callback* callback) override {
        listeners.emplace_back(mask, callback);
    }
    // Mask and pointer must both match the registration. A bar that unregistered with another mask
    // would stay in the list and fail the checks that the list is empty.
    void RemoveCallback(uint32_t mask, activity::Callback* callback) override {
        std::erase(listeners, std::make_pair(mask, callback));
    }
    // Tells every listener, as the registry's batch does.
    void Notify(int64_t id, uint32_t flags) {
        // The loop runs over a copy, so a callback may register or unregister listeners without
        // breaking the iteration. The mask is not applied here: a listener is called whatever
        // flags it asked for.
        for (const auto& [mask, callback] : std::vector(listeners))
            callback->OnActivity(id, flags);
    }
    std::map<int64_t, activity::Info> infos;
    std::vector<std::pair<uint32_t, activity::Callback*>> listeners;
};

// Playback control that keeps the exact seek times.
class Playback : public tam_testing::recording_playback {
public:
    // Nothing moves the position in answer to a seek; a test that wants the bar to see a new
    // position sends it through Player().
    void playback_seek(double seconds) override { seeks.push_back(seconds); }
    std::vector<double> seeks;
};

using InfoRecord = tam_testing::info_record;

// A player track of a known length (none: no info at all).
class Track : public tam_testing::info_track {
public:
    Track() : tam_testing::info_track("file:///music/a.mp4") {}
};

// Without a length the track gets no info record at all, which is not the same as a length of 0.
// The referenced offset lives in that record, so it is dropped too when no length is given.
metadb_handle_ptr TrackOf(std::optional<double> length, const char* path = "file:///music/a.mp4",
                          uint32_t subsong = 0, const char* referenced = nullptr) {
    service_ptr_t<Track> track = new service_impl_t<Track>();
    track->location = playable_location(path, subsong);
    if (length) {
        service_ptr_t<InfoRecord> record = new service_impl_t<InfoRecord>();
        record->data.set_duration(*length);
        if (referenced) record->data.append_info_field("referenced_offset", referenced);
        track->record = record;
    }
    return track;
}

// The window the bar floats over; it writes down the mouse messages the
// bar hands it.
std::vector<std::pair<ui::UINT, ui::POINT>> g_owner_got;
// The coordinates are kept as they arrive, in the owner's client area. Button releases are not
// recorded, so one click handed over gives one entry.
ui::LRESULT OwnerProc(HWND hwnd, ui::UINT message, ui::WPARAM wparam, ui::LPARAM lparam) {
    if (message == ui::WM_LBUTTONDOWN || message == ui::WM_LBUTTONDBLCLK || message == ui::WM_RBUTTONDOWN)
        g_owner_got.push_back({message, ui::POINT{ui::GET_X_LPARAM(lparam), ui::GET_Y_LPARAM(lparam)}});
    return ui::DefWindowProc(hwnd, message, wparam, lparam);
}
const char* OwnerClass() {
    // A window class can be registered once under a name, while SetUp asks for it before each
    // test; the local static makes the later calls return just the name.
    static const bool done = [] {
        ui::WNDCLASS wc;
        wc.lpfnWndProc = &OwnerProc;
        wc.lpszClassName = "seek_bar_test_owner";
        return ui::RegisterClass(&wc) != 0;
    }();
    (void)done;
    return "seek_bar_test_owner";
}

// Converts a COLORREF, which holds red in its lowest byte, to the 0xAARRGGBB layout of the bar's
// picture. RGB(0x20, 0x40, 0x60) is 0x604020 as a COLORREF and becomes 0xFF204060.
uint32_t Opaque(ui::COLORREF c) {
    return 0xFF000000u | (uint32_t(ui::GetRValue(c)) << 16) | (uint32_t(ui::GetGValue(c)) << 8) |
           ui::GetBValue(c);
}

class SeekBarTest : public ::testing::Test {
protected:
    void SetUp() override {
        video_test::core();
        ui::register_controls();
        g_owner_got.clear();
        // A popup without a frame, so its client area starts at screen point (100, 100). Make puts
        // the bar at (100, 500), which is why a point (x, y) of the bar is (x, y + 400) in the
        // owner.
        owner = ui::CreateWindowEx(0, OwnerClass(), "video", ui::WS_POPUP | ui::WS_VISIBLE, 100, 100, 800,
                                   450, nullptr, nullptr, nullptr, nullptr);
        // The functions capture the fixture and hand out its members, so the bar must be gone
        // before the fixture is; TearDown sees to that.
        env.playback = [this]() -> playback_control* { return &playback; };
        env.play_callbacks = [this]() -> play_callback_manager* { return &callbacks; };
        env.activities = [this]() -> activity::Manager* { return &activities; };
        // Each value is written only if the test has set it. Otherwise the caller's offset and
        // full length stay as they were, as for a track that maps onto itself.
        env.track_extent = [this](const metadb_handle_ptr&, double& offset, double& full_length) {
            if (extent_offset) offset = *extent_offset;
            if (extent_full) full_length = *extent_full;
        };
        // Stands in for the call that puts a transparent bar on the screen: it keeps the picture
        // and the alpha for the test to read, and reports success. The window's own pixels are
        // therefore no evidence in transparent mode while this is in place.
        env.update_layered = [this](HWND, const SeekBarPicture& picture, ui::BYTE alpha) {
            layered.push_back(alpha);
            shown = picture;
            return true;
        };
    }
    // The bar goes before its owner. Both are checked first, because some tests destroy the bar
    // themselves and leave its old handle in the member.
    void TearDown() override {
        if (bar && ui::IsWindow(bar)) ui::DestroyWindow(bar);
        if (ui::IsWindow(owner)) ui::DestroyWindow(owner);
        driver.pump();
        // The setting outlives the fixture, so without the reset the mode of this test would carry
        // over into the next one.
        settings::video_popup_seekbar_transparent.reset();
    }
    // The bar along the owner's bottom, shown at full opacity.
    SeekBarWnd& Make(bool transparent) {
        // Stored before the window exists, so that the bar is created in the wanted mode and needs
        // no refresh message.
        settings::video_popup_seekbar_transparent.set(transparent);
        // Left, top and width of the rectangle hold, but not its height of 30: the bar works that
        // out from its font.
        bar = SeekBarWnd::Create(&host, owner, ui::RECT{100, 500, 900, 530}, env);
        EXPECT_TRUE(bar);
        SeekBarWnd* self = SeekBarWnd::FromWindow(bar);
        self->SetOpacity(255);
        ui::ShowWindow(bar, ui::SW_SHOWNOACTIVATE);
        driver.pump();
        return *self;
    }
    SeekBarWnd& Self() { return *SeekBarWnd::FromWindow(bar); }
    // Valid only after Make, and only while the bar is registered with the holding registry;
    // before that the pointer is null. A test that swaps in another registry must call that one
    // instead.
    play_callback& Player() { return *callbacks.registered; }
    // The bar's inner rectangle, where ranges and progress go.
    ui::RECT Inner() {
        // Rebuilds the inner rectangle from the model: four tenths of the text box's height, cut
        // to whole pixels, come off the top and the bottom. A box 13 pixels high gives int(5.2) =
        // 5 on each side.
        const SeekBarModel& m = Self().Model();
        const int inset = int(0.4 * (m.left_box.bottom - m.left_box.top));
        return {m.bar.left, m.bar.top + inset, m.bar.right, m.bar.bottom - inset};
    }
    // Columns of the inner rectangle (inside its outline) whose middle row
    // shows the pixel.
    std::vector<int> ColumnsOf(const SeekBarPicture& picture, uint32_t pixel) {
        // The columns come back relative to the inner rectangle's left edge, so they compare
        // directly with fractions of its width. The first and last column belong to the outline
        // and are left out; the match is exact, with no tolerance for blended pixels.
        const ui::RECT r = Inner();
        const int y = (r.top + r.bottom) / 2;
        std::vector<int> out;
        for (int x = r.left + 1; x < r.right - 1; ++x)
            if (picture.at(x, y) == pixel) out.push_back(x - r.left);
        return out;
    }
    // What the window shows at a client point, 0x00RRGGBB.
    uint32_t WindowPixel(int x, int y) {
        const auto* shown_window = driver.backend().find(bar);
        // The marker has bits above the low 24, which the normal result masks off, so a missing
        // window or missing pixels can never equal an expected colour.
        if (!shown_window || !shown_window->pixels) return 0xDEADBEEF;
        return shown_window->pixels->pixels[std::size_t(y) * shown_window->pixels->width + x] & 0xFFFFFF;
    }
    void Download(int64_t size, std::vector<std::pair<int64_t, int64_t>> ranges) {
        activities.infos[7].size = size;
        // The new ranges replace the old ones, so one test can call this repeatedly with
        // independent cases. The id 7 has no meaning beyond being the same each time.
        activities.infos[7].transfer.ranges.clear();
        for (const auto& [start, length] : ranges)
            activities.infos[7].transfer.ranges.push_back({start, std::nullopt, length, std::nullopt});
        // The notice goes out after size and ranges are complete, since a listener may call Get
        // from within it and would otherwise read a half-filled state.
        activities.Notify(7, activity::Video | activity::Added);
        driver.pump();
    }
    void Click(int x, int y, ui::test::button b = ui::test::button::left) {
        // The button calls carry no position of their own; the move sets the place, and the
        // window, that they act on.
        driver.mouse_move(bar, x, y);
        driver.mouse_down(b);
        driver.mouse_up(b);
        driver.pump();
    }

    // Members are destroyed in reverse order, so the driver, declared first, goes last.
    ui::test::Driver driver;
    Host host;
    HWND owner = nullptr;
    HWND bar = nullptr;
    SeekBarEnvironment env;
    service_ptr_t<Playback> playback_ptr = new service_impl_t<Playback>();
    // A shorthand for the object the pointer above owns. The pointer has to stay declared before
    // the reference, since the reference is bound from it; the pairs below follow the same order.
    Playback& playback = *playback_ptr;
    service_ptr_t<tam_testing::holding_play_callbacks> callbacks_ptr =
        new service_impl_t<tam_testing::holding_play_callbacks>();
    tam_testing::holding_play_callbacks& callbacks = *callbacks_ptr;
    service_ptr_t<Activities> activities_ptr = new service_impl_t<Activities>();
    Activities& activities = *activities_ptr;
    // Set these before the new track is announced: the bar asks for the extent then, and a later
    // change does not reach a track it already knows.
    std::optional<double> extent_offset;
    std::optional<double> extent_full;
    // One entry per call of update_layered, in order. It stays empty while the bar draws in plain
    // mode, which is how a test tells the two paths apart.
    std::vector<ui::BYTE> layered;
    SeekBarPicture shown;
};

TEST_F(SeekBarTest, CreationRegistersItsListenersAndTakesItsHeightInDialogUnitsOfItsFont) {
    SeekBarWnd& self = Make(false);
    EXPECT_EQ(callbacks.registered, static_cast<play_callback*>(&self));
    // Compared as a whole, so asking the player for one event more fails here as well as asking
    // for one less.
    EXPECT_EQ(callbacks.registered_flags, uint32_t(play_callback_flag_new_track | play_callback_flag_stop |
                                                   play_callback_flag_seek | play_callback_flag_time));
    ASSERT_EQ(activities.listeners.size(), 1u);
    EXPECT_EQ(activities.listeners[0].first, 0x1908u);
    const ui::LONG_PTR ex = ui::GetWindowLongPtr(bar, ui::GWL_EXSTYLE);
    EXPECT_EQ(ex & (ui::WS_EX_NOACTIVATE | ui::WS_EX_LAYERED),
              ui::LONG_PTR(ui::WS_EX_NOACTIVATE | ui::WS_EX_LAYERED));
    EXPECT_EQ(ui::GetWindow(bar, ui::GW_OWNER), owner);

    // 3 + trunc(2.2 x 8) vertical units of the font; the width stays.
    DialogUnits measure;
    // Builds the bar's font again from the stored fallback height, so the expected sizes follow
    // the setting instead of fixed pixel counts.
    ui::HFONT font = [] {
        const settings::LogFont stored = settings::fallback_text_font.get();
        ui::LOGFONT lf;
        lf.lfHeight = stored.height;
        return ui::CreateFontIndirect(&lf);
    }();
    dpi_scale_font_measure(measure, bar, font);
    ui::DeleteObject(font);
    // Eight vertical units are rounded to pixels first and scaled afterwards; the order matters
    // for the last pixel. With 13 pixels the box starts at int(15.6) = 15 and ends at 28, which is
    // also int(2.2 x 13), so the 3 units left over are the margin below it.
    const int unit8 = dialog_units_to_pixels_y(measure, 8);
    ui::RECT rect{};
    ui::GetWindowRect(bar, &rect);
    EXPECT_EQ(rect.bottom - rect.top, dialog_units_to_pixels_y(measure, 3) + int(2.2 * unit8));
    EXPECT_EQ(rect.right - rect.left, 800);
    const SeekBarModel& m = self.Model();
    EXPECT_EQ(m.left_box.top, int(1.2 * unit8));
    EXPECT_EQ(m.left_box.bottom - m.left_box.top, unit8);
    EXPECT_EQ(m.left_box.right, dialog_units_to_pixels_x(measure, 28));
    EXPECT_EQ(m.right_box.right, 800);
    EXPECT_EQ(m.bar.left - m.left_box.right, dialog_units_to_pixels_x(measure, 2));
    EXPECT_EQ(m.right_box.left - m.bar.right, dialog_units_to_pixels_x(measure, 2));

    // Gone, it leaves no listener behind.
    ui::DestroyWindow(bar);
    // From here on self refers to a destroyed object, so the checks go through the registries and
    // the old handle instead.
    EXPECT_EQ(callbacks.registered, nullptr);
    EXPECT_TRUE(activities.listeners.empty());
    EXPECT_EQ(SeekBarWnd::FromWindow(bar), nullptr);
}

TEST_F(SeekBarTest, AClickAtTheMiddleOfA600SecondTrackSeeksTo300Seconds) {
    SeekBarWnd& self = Make(false);
    Player().on_playback_new_track(TrackOf(600.0));
    const ui::RECT& r = self.Model().bar;
    const int w = r.right - r.left;
    Click(r.left + w / 2, (r.top + r.bottom) / 2);
    ASSERT_EQ(playback.seeks.size(), 1u);
    // Half the width is cut to a whole column and one column is worth 600 / w seconds, so the seek
    // may miss 300 by that much.
    EXPECT_NEAR(playback.seeks[0], 300.0, 600.0 / w);
    EXPECT_TRUE(g_owner_got.empty());
    // The hand shows over the bar.
    EXPECT_EQ(driver.backend().cursor_shape(), 32649u);
}

// The pop-up, and with it the bar, comes after the player told of the new
// track: the player's own registry tells the new bar the playing track and
// its time, so that its first click seeks.
TEST_F(SeekBarTest, ABarMadeWhileATrackPlaysKnowsItsLengthAndSeeksOnClick) {
    // The registry is a single object for the whole program. It is told of the playback before the
    // bar exists, so whatever the bar knows afterwards it learnt while registering.
    tlyn::play_callback_manager_impl& registry = tlyn::play_callback_manager_impl::instance();
    registry.on_playback_starting(0, false);
    registry.on_playback_new_track(TrackOf(600.0));
    registry.on_playback_time(12.0);
    // Takes the place of the fixture's holding registry, so Player() has nothing to return in this
    // test.
    env.play_callbacks = [&registry]() -> play_callback_manager* { return &registry; };
    SeekBarWnd& self = Make(false);
    EXPECT_EQ(self.Model().length, 600.0);
    EXPECT_EQ(self.Model().position, 12.0);
    EXPECT_EQ(self.Model().length_text, "10:00");
    const ui::RECT& r = self.Model().bar;
    const int w = r.right - r.left;
    Click(r.left + w / 2, (r.top + r.bottom) / 2);
    // The clean-up comes before the checks because a failed ASSERT leaves the test at once, and
    // the shared registry would go on reporting a playing track to later tests. The rectangle r is
    // gone with the bar; w is a copy and may still be used.
    ui::DestroyWindow(bar);
    registry.on_playback_stop(2);
    ASSERT_EQ(playback.seeks.size(), 1u);
    EXPECT_NEAR(playback.seeks[0], 300.0, 600.0 / w);
}

TEST_F(SeekBarTest, WithoutALengthAClickNeitherSeeksNorShowsATip) {
    SeekBarWnd& self = Make(false);
    Player().on_playback_new_track(TrackOf(std::nullopt));
    const ui::RECT& r = self.Model().bar;
    const int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
    // Hovers before clicking, so that the missing tip is seen with the mouse at rest over the
    // track and not as a side effect of the press.
    driver.mouse_move(bar, x, y);
    driver.pump();
    EXPECT_EQ(driver.tooltip(), "");
    Click(x, y);
    EXPECT_TRUE(playback.seeks.empty());
    // The click goes to the video window, at the same place of the screen.
    ASSERT_EQ(g_owner_got.size(), 1u);
    EXPECT_EQ(g_owner_got[0].first, ui::WM_LBUTTONDOWN);
    EXPECT_EQ(g_owner_got[0].second.x, x);
    // The bar lies 400 pixels below the owner's top edge and shares its left edge, so only y
    // changes on the way.
    EXPECT_EQ(g_owner_got[0].second.y, y + 400);
}

TEST_F(SeekBarTest, DoubleClicksAndRightClicksGoToTheVideoWindow) {
    SeekBarWnd& self = Make(false);
    Player().on_playback_new_track(TrackOf(600.0));
    const ui::RECT& r = self.Model().bar;
    const int x = r.left + 10, y = (r.top + r.bottom) / 2;
    Click(x, y, ui::test::button::right);
    // A second press soon after the first is a double click.
    Click(x, y);
    // Of the three clicks two reach the owner: the right one and this double click. The single
    // left click between them is a seek and stays with the bar.
    Click(x, y);
    std::vector<ui::UINT> got;
    for (const auto& [message, point] : g_owner_got) {
        got.push_back(message);
        EXPECT_EQ(point.x, x);
        EXPECT_EQ(point.y, y + 400);
    }
    EXPECT_EQ(got, (std::vector<ui::UINT>{ui::WM_RBUTTONDOWN, ui::WM_LBUTTONDBLCLK}));
    // Outside the bar a left click goes there too.
    g_owner_got.clear();
    // Lets the double-click time run out; otherwise the next press could be taken as the second
    // half of a pair.
    driver.advance(1000);
    Click(2, 2);
    ASSERT_EQ(g_owner_got.size(), 1u);
    EXPECT_EQ(g_owner_got[0].first, ui::WM_LBUTTONDOWN);
    // Still the one seek of the first left click: neither the double click nor the click outside
    // the track added another.
    EXPECT_EQ(playback.seeks.size(), 1u);
}

TEST_F(SeekBarTest, TheTipReadsTheTimeUnderTheMouseAboveTheBarAndLeavesWithTheMouse) {
    SeekBarWnd& self = Make(false);
    Player().on_playback_new_track(TrackOf(600.0));
    const ui::RECT& r = self.Model().bar;
    const int w = r.right - r.left;
    // The first column whose time is 300 s or more.
    const int x = r.left + int(std::ceil(300.0 * w / 600.0));
    driver.mouse_move(bar, x, r.top + 2);
    driver.pump();
    EXPECT_EQ(driver.tooltip(), "05:00");
    const double shown = self.ShownTime();
    EXPECT_GE(shown, 300.0);
    EXPECT_LT(shown, 301.0);

    HWND tip = nullptr;
    // Looks the tip up by its class name and takes it only if visible, since a hidden tip window
    // keeps existing. The lambda captures nothing, as a C callback must, and hands the result back
    // through the pointer in its parameter.
    ui::EnumThreadWindows(
        0,
        [](HWND h, ui::LPARAM p) -> ui::BOOL {
            char name[64] = {};
            ui::GetClassName(h, name, sizeof(name));
            if (std::string(name) == "tooltips_class32" &&
                (ui::GetWindowLongPtr(h, ui::GWL_STYLE) & ui::WS_VISIBLE))
                *reinterpret_cast<HWND*>(p) = h;
            return ui::TRUE;
        },
        reinterpret_cast<ui::LPARAM>(&tip));
    ASSERT_TRUE(tip);
    ui::RECT tip_rect{};
    ui::GetWindowRect(tip, &tip_rect);
    // The tip's lower left corner should sit on the track's top edge at the mouse's column; the
    // track is in client coordinates and has to be moved to the screen to compare.
    ui::POINT bar_top{x, r.top};
    ui::ClientToScreen(bar, &bar_top);
    EXPECT_EQ(tip_rect.bottom, bar_top.y);
    EXPECT_EQ(tip_rect.left, bar_top.x);

    // The same place again changes nothing; the time of another column
    // changes the text.
    driver.mouse_move(bar, x, r.top + 3);
    driver.pump();
    EXPECT_EQ(self.ShownTime(), shown);
    const int later = r.left + int(std::ceil(310.0 * w / 600.0));
    driver.mouse_move(bar, later, r.top + 2);
    driver.pump();
    EXPECT_EQ(driver.tooltip(), "05:10");

    // Off the bar the tip hides; back at the same place it shows again.
    driver.mouse_move(bar, 1, 1);
    driver.pump();
    EXPECT_EQ(driver.tooltip(), "");
    driver.mouse_move(bar, later, r.top + 2);
    driver.pump();
    EXPECT_EQ(driver.tooltip(), "05:10");

    // Leaving the bar for the picture hides it and forgets the time.
    driver.mouse_move(owner, 10, 10);
    driver.pump();
    EXPECT_EQ(driver.tooltip(), "");
    // A negative value stands for no time, since 0 is a real one at the left end of the track.
    EXPECT_EQ(self.ShownTime(), -1.0);
}

// A subsong 300 s long that starts 600 s into a 3600-s video of 360 MB:
// what each held range covers of the bar, in parts of its width.
struct RangeCase {
    const char* what;
    std::vector<std::pair<int64_t, int64_t>> ranges;
    double from;
    double to;
};

TEST_F(SeekBarTest, HeldRangesOfASubsongMapOntoItsPartOfTheFullVideo) {
    // At 0.1 MB a second the subsong covers bytes 60 MB to 90 MB. A range from 75 MB to 175 MB
    // thus starts at (75 - 60) / 30 = 0.5 and is cut off at 1.0, while ranges that merely touch 60
    // or 90 MB from outside give nothing.
    const RangeCase cases[] = {
        {"exactly the subsong's bytes", {{60 * kMB, 30 * kMB}}, 0.0, 1.0},
        {"the whole file", {{0, 360 * kMB}}, 0.0, 1.0},
        {"its first half", {{60 * kMB, 15 * kMB}}, 0.0, 0.5},
        {"from the middle to past its end", {{75 * kMB, 100 * kMB}}, 0.5, 1.0},
        {"only before it", {{0, 60 * kMB}}, 0.0, 0.0},
        {"only after it", {{90 * kMB, 10 * kMB}}, 0.0, 0.0},
    };
    SeekBarWnd& self = Make(false);
    // The extent must be in place before the new track is announced; the two asserts below make
    // sure the bar picked it up before any range is judged.
    extent_offset = 600.0;
    extent_full = 3600.0;
    Player().on_playback_new_track(TrackOf(300.0));
    ASSERT_EQ(self.Model().offset, 600.0);
    ASSERT_EQ(self.Model().full_length, 3600.0);
    const ui::RECT inner = Inner();
    const int w = inner.right - inner.left;
    const uint32_t shade = Opaque(util::ContrastColor(kBackground));
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(c.what);
        Download(360 * kMB, c.ranges);
        std::vector<int> expected;
        // The limits 1 and w - 1 match the outline columns ColumnsOf leaves out. With w = 701 a
        // half gives lround(350.5) = 351, so the first half ends at column 350 and the second
        // starts at 351 with no gap or overlap.
        for (int x = std::max(1, int(std::lround(c.from * w)));
             x < std::min(w - 1, int(std::lround(c.to * w))); ++x)
            expected.push_back(x);
        EXPECT_EQ(ColumnsOf(self.Picture(), shade), expected);
        // The window shows the same, in the contrast shade.
        const int y = (inner.top + inner.bottom) / 2;
        // The cases that draw nothing have no first or last column to look at.
        if (!expected.empty()) {
            EXPECT_EQ(WindowPixel(inner.left + expected.front(), y), shade & 0xFFFFFF);
            EXPECT_EQ(WindowPixel(inner.left + expected.back(), y), shade & 0xFFFFFF);
        }
    }
    Download(360 * kMB, {{60 * kMB, 30 * kMB}});
    driver.snapshot(bar);
}

TEST_F(SeekBarTest, AStopWithAKnownSizePaintsNoRangeAndKeepsTheDownloadForTheNextTrack) {
    SeekBarWnd& self = Make(false);
    Player().on_playback_new_track(TrackOf(600.0));
    Player().on_playback_time(12.0);
    // Half of the file is held but only 12 of 600 s, 2 percent, are played, so the progress cannot
    // hide the held part. The assert below proves the shade was there before the stop takes it
    // away.
    Download(360 * kMB, {{0, 180 * kMB}});
    const uint32_t shade = Opaque(util::ContrastColor(kBackground));
    ASSERT_FALSE(ColumnsOf(self.Picture(), shade).empty());
    Player().on_playback_stop(playback_control::stop_reason_user);
    driver.pump();
    EXPECT_EQ(self.Model().length, 0.0);
    EXPECT_EQ(self.Model().full_length, 0.0);
    EXPECT_EQ(self.Model().elapsed_text, "");
    EXPECT_EQ(self.Model().length_text, "");
    EXPECT_TRUE(ColumnsOf(self.Picture(), shade).empty());
    // A later change of the download paints no range either.
    Download(360 * kMB, {{0, 360 * kMB}});
    EXPECT_TRUE(ColumnsOf(self.Picture(), shade).empty());
    ASSERT_TRUE(self.Model().size);
    // The next track shows what is held.
    Player().on_playback_new_track(TrackOf(600.0));
    driver.pump();
    EXPECT_FALSE(ColumnsOf(self.Picture(), shade).empty());
}

TEST_F(SeekBarTest, TheProgressFillsThePlayedPartAndAPositionPastTheEndExactlyTheBar) {
    SeekBarWnd& self = Make(false);
    Player().on_playback_new_track(TrackOf(600.0));
    EXPECT_EQ(self.Model().length_text, "10:00");
    const ui::RECT inner = Inner();
    const int w = inner.right - inner.left;
    const uint32_t text = Opaque(kText), background = Opaque(kBackground);
    Player().on_playback_time(150.0);
    driver.pump();
    EXPECT_EQ(self.Model().elapsed_text, "02:30");
    // The elapsed time in the text colour, against the right of its box.
    {
        // Text edges are blended, so any pixel that differs from the background counts towards the
        // extent, while at least one pixel must have the full text colour.
        const ui::RECT box = self.Model().left_box;
        int first = box.right, last = -1;
        bool solid = false;
        for (int x = box.left; x < box.right; ++x)
            for (int yy = box.top; yy < box.bottom; ++yy)
                if (self.Picture().at(x, yy) != Opaque(kBackground)) {
                    first = std::min(first, x);
                    last = std::max(last, x);
                    solid = solid || self.Picture().at(x, yy) == Opaque(kText);
                }
        ASSERT_GE(last, 0);
        EXPECT_TRUE(solid);
        // Together the two limits pin the alignment: the text starts beyond the first quarter of
        // the box and ends within its last three columns.
        EXPECT_GT(first, (box.left + box.right) / 4);
        EXPECT_GE(last, box.right - 3);
    }
    const int y = (inner.top + inner.bottom) / 2;
    // 150 of 600 s fill int(w * 0.25) columns; with w = 701 these are columns 0 to 174. The last
    // column is outline and has the text colour whatever the position.
    for (int x = 0; x < w; ++x)
        ASSERT_EQ(self.Picture().at(inner.left + x, y), x < int(w * 0.25) || x == w - 1 ? text : background)
            << x;
    // A position of 900 s in a 600 s track would give one and a half widths if it were not
    // limited.
    Player().on_playback_seek(900.0);
    driver.pump();
    for (int x = 0; x < w; ++x)
        ASSERT_EQ(self.Picture().at(inner.left + x, y), text) << x;
    // Not a pixel beyond it, on either side.
    EXPECT_EQ(self.Picture().at(inner.left - 1, y), background);
    // The right edge is exclusive, so this is the first column past the track, not its last one.
    EXPECT_EQ(self.Picture().at(inner.right, y), background);
    EXPECT_EQ(WindowPixel(inner.right - 1, y), text & 0xFFFFFF);
    EXPECT_EQ(WindowPixel(inner.right, y), background & 0xFFFFFF);
}

TEST_F(SeekBarTest, TransparentModeFadesTheBackgroundInRowByRowUnderTheWindowsOpacity) {
    SeekBarWnd& self = Make(true);
    // The window's opacity travels beside the picture as its own alpha; the row values checked
    // below must not be scaled by it.
    self.SetOpacity(128);
    ASSERT_FALSE(layered.empty());
    EXPECT_EQ(layered.back(), 128);
    const int h = shown.height;
    ASSERT_GT(h, 0);
    for (int i = 0; i < h; ++i) {
        // The alpha grows from 0 at the top and stays below 212, because i never reaches h. At a
        // height of 40, row 20 gets 20 * 212 / 40 = 106.
        const uint32_t alpha = uint32_t(i * 212 / h);
        // The colours are premultiplied and cut to whole numbers: at alpha 106 the background
        // 0x20, 0x40, 0x60 becomes 13, 26 and 39.
        const uint32_t expected =
            (alpha << 24) | ((0x20 * alpha / 255) << 16) | ((0x40 * alpha / 255) << 8) | (0x60 * alpha / 255);
        // The column left of the elapsed time, which no text reaches.
        EXPECT_EQ(shown.at(0, i), expected) << "row " << i;
    }
    // The bar itself is opaque.
    const ui::RECT inner = Inner();
    EXPECT_EQ(shown.at(inner.left + 3, (inner.top + inner.bottom) / 2) >> 24, 0xFFu);
}

// The snapshot's pixel as 0xAARRGGBB.
struct SnapshotImage {
    std::unique_ptr<ui::Gdiplus::Image> image;
    // Reads the whole file into memory and decodes it from there. Check that image is set before
    // calling at, which uses it without looking.
    explicit SnapshotImage(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        const std::vector<ui::BYTE> bytes((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
        image.reset(ui::Gdiplus::Image::FromBytes(bytes.data(), bytes.size()));
    }
    uint32_t at(int x, int y) const {
        ui::Gdiplus::Color c;
        static_cast<ui::Gdiplus::Bitmap*>(image.get())->GetPixel(x, y, &c);
        // The alpha is masked off, so compare the result with colours in the form 0x00RRGGBB.
        return c.GetValue() & 0xFFFFFF;
    }
};

TEST_F(SeekBarTest, OnTheScreenTheTransparentBarBlendsOverThePictureByItsRowsAndItsOpacity) {
    // Puts the player's own function back in place of the recording one, so the picture really
    // reaches the screen. It has to happen before Make, which passes env to the bar.
    env.update_layered = SeekBarEnvironment::Defaults().update_layered;
    SeekBarWnd& self = Make(true);
    Player().on_playback_new_track(TrackOf(600.0));
    driver.pump();
    const int h = self.Picture().height;
    // The bar's top-left corner lies 400 pixels below the picture's.
    const auto blend = [](uint32_t over, uint32_t alpha, uint32_t opacity) {
        uint32_t out = 0;
        for (int shift : {16, 8, 0}) {
            const uint32_t premultiplied = ((over >> shift) & 0xFF) * alpha / 255 * opacity / 255;
            const uint32_t a = alpha * opacity / 255;
            out |= (premultiplied + 255 * (255 - a) / 255) << shift;
        }
        return out;
    };
    {
        const SnapshotImage shot(driver.snapshot(nullptr, "SeekBarTest.TransparentOverWhite"));
        ASSERT_TRUE(shot.image);
        for (int i = 0; i < h; ++i) {
            const uint32_t got = shot.at(0, 400 + i),
                           want = blend(Opaque(kBackground), uint32_t(i * 212 / h), 255);
            // Channels are compared one by one, since a difference of 1 in red would be a huge one
            // in the packed number. The tolerance of 2 absorbs a different rounding in the real
            // blend.
            for (int shift : {16, 8, 0})
                EXPECT_NEAR(int((got >> shift) & 0xFF), int((want >> shift) & 0xFF), 2) << "row " << i;
        }
        const ui::RECT inner = Inner();
        // The middle of the track is opaque and so shows the plain background colour, untouched by
        // the white behind it; no time was reported, so no progress covers it.
        EXPECT_EQ(shot.at((inner.left + inner.right) / 2, 400 + (inner.top + inner.bottom) / 2),
                  Opaque(kBackground) & 0xFFFFFF);
    }
    // Faded out, only the picture shows.
    self.SetOpacity(0);
    const SnapshotImage clear(driver.snapshot(nullptr, "SeekBarTest.TransparentFadedOut"));
    ASSERT_TRUE(clear.image);
    const ui::RECT inner = Inner();
    EXPECT_EQ(clear.at((inner.left + inner.right) / 2, 400 + (inner.top + inner.bottom) / 2), 0xFFFFFFu);
}

TEST_F(SeekBarTest, PlainModeIsAFlatBackgroundWithTheWindowsAlpha) {
    SeekBarWnd& self = Make(false);
    self.SetOpacity(90);
    driver.pump();
    // Plain mode does not go through update_layered; its opacity is set on the window itself, and
    // the picture stays fully opaque.
    EXPECT_TRUE(layered.empty());
    EXPECT_EQ(ui::detail::find(bar)->layered_alpha, 90);
    const SeekBarPicture& picture = self.Picture();
    for (int i = 0; i < picture.height; ++i)
        EXPECT_EQ(picture.at(0, i), Opaque(kBackground)) << "row " << i;
    EXPECT_EQ(WindowPixel(0, 0), Opaque(kBackground) & 0xFFFFFF);
    // Switched to transparent, the next layout shows the gradient.
    settings::video_popup_seekbar_transparent.set(true);
    // Sent, not posted, so the bar has handled it by the next line and no pump is needed.
    ui::SendMessage(bar, WM_SEEKBAR_REFRESH, 0, 0);
    ASSERT_FALSE(layered.empty());
    // The opacity set in plain mode has to survive the switch, though no one sets it again.
    EXPECT_EQ(layered.back(), 90);
    EXPECT_EQ(shown.at(0, 0) >> 24, 0u);
}

TEST_F(SeekBarTest, ATransferStateOf100000RangesIsDrawn) {
    SeekBarWnd& self = Make(false);
    Player().on_playback_new_track(TrackOf(600.0));
    std::vector<std::pair<int64_t, int64_t>> ranges;
    // Every other megabyte-tenth of the first half, and ranges no file has.
    for (int64_t i = 0; i < 99'990; ++i)
        ranges.push_back({i * 2 * 1000, 1000});
    // Start plus length of these does not fit in 64 signed bits, so adding them carelessly would
    // overflow. They must add nothing to the picture, yet still count among the model's ranges.
    for (int64_t i = 0; i < 10; ++i)
        ranges.push_back({std::numeric_limits<int64_t>::max() - i, std::numeric_limits<int64_t>::max()});
    Download(400 * kMB, ranges);
    EXPECT_EQ(self.Model().transfer.ranges.size(), 100'000u);
    const uint32_t shade = Opaque(util::ContrastColor(kBackground));
    const std::vector<int> columns = ColumnsOf(self.Picture(), shade);
    ASSERT_FALSE(columns.empty());
    // One range is far narrower than a column, and still the held half has to show. The extra
    // column allows for rounding at the middle; a shade further right would come from the
    // oversized ranges.
    EXPECT_LE(columns.back(), (Inner().right - Inner().left) / 2 + 1);
}

// The player's reading of a new track's offset and full length leaves both
// as they were whenever it cannot be done (before the media is opened: this
// program has no inputs).
TEST(SeekBarTrackExtent, AnythingUnreadableLeavesTheTracksOwnMapping) {
    video_test::core();
    struct Case {
        const char* what;
        // Each case breaks one condition and keeps the others good. The whole item, for instance,
        // has a readable scheme, info and reference time, and fails on its subsong 0 alone.
        metadb_handle_ptr track;
    } cases[] = {
        {"no track", metadb_handle_ptr()},
        {"a whole item", TrackOf(300.0, "zu+file:///nowhere/a.mp4", 0, "10:00:00")},
        {"a subsong of a plain file", TrackOf(300.0, "file:///nowhere/a.mp4", 2, "10:00:00")},
        {"a subsong without info", TrackOf(std::nullopt, "zu+file:///nowhere/a.mp4", 2)},
        {"a bad reference time", TrackOf(300.0, "zu+file:///nowhere/a.mp4", 2, "1:2:3:4")},
    };
    const SeekBarEnvironment player = SeekBarEnvironment::Defaults();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Start values that mean the track maps onto itself; after the call they must be exactly
        // these, with neither one half updated.
        double offset = 0, full = 300;
        player.track_extent(c.track, offset, full);
        EXPECT_EQ(offset, 0.0);
        EXPECT_EQ(full, 300.0);
    }
}

// The span of a held range over a bar 400 pixels wide.
struct MapCase {
    const char* what;
    int64_t start, length, size;
    double offset, track, full;
    std::optional<RangeSpan> span;
};

TEST(SeekBarRanges, MapOntoTheBarOrNotAtAll) {
    const double nan = std::numeric_limits<double>::quiet_NaN(),
                 inf = std::numeric_limits<double>::infinity();
    const int64_t big = std::numeric_limits<int64_t>::max();
    // The second quarter starts at 250 / 1000 of 100 s = 25 s, which is column 100 of 400. In the
    // clipped case the range runs to 500 s and the track covers 10 s to 60 s, so both ends are cut
    // to 0 and 400.
    const MapCase cases[] = {
        {"the whole track", 0, 1000, 1000, 0, 100, 100, RangeSpan{0, 400}},
        {"its second quarter", 250, 250, 1000, 0, 100, 100, RangeSpan{100, 200}},
        {"clipped at both ends", 0, 5000, 1000, 10, 50, 100, RangeSpan{0, 400}},
        {"before the offset", 0, 100, 1000, 50, 50, 100, std::nullopt},
        {"a stopped track", 0, 1000, 1000, 0, 0, 0, std::nullopt},
        {"no full length", 0, 1000, 1000, 0, 100, 0, std::nullopt},
        {"a negative length", 0, 1000, 1000, 0, -5, 100, std::nullopt},
        {"a size of 0", 0, 1000, 0, 0, 100, 100, std::nullopt},
        {"a negative size", 0, 1000, -1, 0, 100, 100, std::nullopt},
        {"an empty range", 500, 0, 1000, 0, 100, 100, std::nullopt},
        {"a negative range", 500, -200, 1000, 0, 100, 100, std::nullopt},
        {"the largest numbers", big, big, 1, 0, 100, 100, std::nullopt},
        {"a length that is not a number", 0, 1000, 1000, 0, nan, 100, std::nullopt},
        {"an offset that is not a number", 0, 1000, 1000, nan, 100, 100, std::nullopt},
        {"an endless full length", 0, 1000, 1000, 0, 100, inf, std::nullopt},
    };
    for (const MapCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<RangeSpan> got =
            MapRange(c.start, c.length, c.size, c.offset, c.track, c.full, 400);
        // A mismatch ends the test here, so below a result always has an expected span to compare
        // with.
        ASSERT_EQ(got.has_value(), c.span.has_value());
        if (got) {
            EXPECT_EQ(got->left, c.span->left);
            EXPECT_EQ(got->right, c.span->right);
        }
    }
}

// A registry that cannot be reached while the bar sets itself up (a player
// without the service): the error reaches the caller, and neither the bar's
// window, its tool tip, its object (LeakSanitizer) nor a registration with
// the registry it did reach is left behind.
TEST_F(SeekBarTest, ACreationThatThrowsLeavesNoWindowNoObjectAndNoRegistration) {
    struct Case {
        const char* what;
        bool callbacks_throw;
        bool activities_throw;
    };
    const Case cases[] = {
        {"no play-callback registry", true, false},
        {"no activity registry, after the play callbacks and the tool tip", false, true},
    };
    // Counts this thread's windows of one class, hidden ones included. The name and the counter
    // travel together behind the callback's parameter.
    const auto windows_of = [](const char* class_name) {
        std::pair<std::string, int> search{class_name, 0};
        ui::EnumThreadWindows(
            0,
            [](HWND h, ui::LPARAM p) -> ui::BOOL {
                auto& [wanted, count] = *reinterpret_cast<std::pair<std::string, int>*>(p);
                char name[64] = {};
                ui::GetClassName(h, name, sizeof(name));
                if (wanted == name) ++count;
                return ui::TRUE;
            },
            reinterpret_cast<ui::LPARAM>(&search));
        return search.second;
    };
    // Tip windows are compared with a count taken beforehand, because others may exist that are
    // not the bar's.
    const int tips_before = windows_of("tooltips_class32");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy for each case, so that the failure of the first one is not carried into the
        // second.
        SeekBarEnvironment failing = env;
        if (c.callbacks_throw)
            failing.play_callbacks = []() -> play_callback_manager* { throw exception_service_not_found(); };
        if (c.activities_throw)
            failing.activities = []() -> activity::Manager* { throw exception_service_not_found(); };
        EXPECT_THROW(SeekBarWnd::Create(&host, owner, ui::RECT{100, 500, 900, 530}, failing),
                     exception_service_not_found);
        driver.pump();
        EXPECT_EQ(windows_of("zu_video_seekbar"), 0);
        EXPECT_EQ(windows_of("tooltips_class32"), tips_before);
        // The second case is the telling one: the bar had already registered here when the
        // activity registry threw, so the registration has to be taken back.
        EXPECT_EQ(callbacks.registered, nullptr);
        EXPECT_TRUE(activities.listeners.empty());
    }
}

} // namespace
