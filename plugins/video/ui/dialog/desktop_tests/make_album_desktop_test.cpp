// The album maker on a real desktop (scripts/xvfb_run.sh with openbox, which
// the suite starts), with a catalogue that answers one release of two tracks
// (180 s and 200 s): its client area read from the screen is the window as a
// headless session paints it, pixel for pixel; a double click on track 2's
// start opens the time editor, ten clicks on its up arrow and Enter move the
// start to 03:10. Peers: xdotool, ImageMagick's compare.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/system/main_loop.h"
#include "platform/ui/backend/gtk/gtk_backend.h"
#include "platform/ui/backend/gtk/tests/peer_output.h"
#include "platform/ui/backend/gtk/tests/screen_pixels.h"
#include "platform/ui/backend/headless/headless_backend.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/controls/views/list_view.h"
#include "platform/ui/core/clock.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/paint.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/png.h"
#include "platform/ui/testing/driver.h"
#include "plugins/video/tests/support/video_test_env.h"
#include "plugins/video/ui/album/make_album_dlg.h"
#include "plugins/video/ui/dialog/desktop_tests/client_area.h"
#include "sdk/testing/info_track.h"
#include "sdk/testing/instant_threaded_process.h"

// Last: Xlib's macros.
#include "plugins/video/ui/dialog/desktop_tests/on_the_desktop.h"

namespace {

using namespace ui;
using desktop_test::output_of;

constexpr const char* kItem = "zu+https://h.test/watch?v=album";
constexpr const char* kId = "4e5d8b58-0f1c-4b8e-9f4a-2f9d7b1f0c11";

using video_desktop::pump;

std::string cell(HWND list, int row, int column) {
    char text[128] = {};
    LVITEM item;
    item.iSubItem = column;
    item.pszText = text;
    item.cchTextMax = sizeof text;
    SendMessage(list, LVM_GETITEMTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    return text;
}

// The cell's centre on the screen.
POINT cell_centre(HWND list, int row, int column) {
    RECT rect{};
    SendMessage(list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&rect));
    int left = rect.left;
    for (int i = 0; i < column; ++i)
        left += static_cast<int>(SendMessage(list, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(i), 0));
    const int width = static_cast<int>(SendMessage(list, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(column), 0));
    POINT at{left + width / 2, (rect.top + rect.bottom) / 2};
    ClientToScreen(list, &at);
    return at;
}

// Pumps until cond holds or seconds pass.
bool pump_until(const std::function<bool()>& cond, int seconds = 20) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        pump();
        if (cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// The maker opened on the item, searched, its one release selected: the
// tracks listed.
HWND open_with_tracks() {
    HWND window = zu::album::OpenMakeAlbum(
        zu::ItemInfo(kItem), metadb_handle_ptr(new service_impl_t<tam_testing::info_track>(kItem)));
    if (!window) return nullptr;
    pump();
    SendMessage(window, WM_COMMAND, zu::album::kSearchButton, 0);
    pump();
    LVITEM state;
    state.state = state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessage(GetDlgItem(window, zu::album::kReleasesList), LVM_SETITEMSTATE, 0,
                reinterpret_cast<LPARAM>(&state));
    pump();
    return window;
}

class MakeAlbumOnTheDesktop : public video_desktop::OnTheDesktop {
protected:
    void SetUp() override {
        video_test::core().add<threaded_process>(service_ptr_t<threaded_process>(&progress));
        make_folder("video-make-album");
        saved = zu::album::TheMakerHooks();
        zu::album::MakerHooks& hooks = zu::album::TheMakerHooks();
        hooks.spacing = &spacing;
        hooks.read_item = [](const zu::ItemInfo&, tamberlyne_io::abort_callback&) {
            zu::album::ItemFacts facts;
            facts.artist = "\"Blue Hour\"";
            facts.album = "Animals";
            facts.description = "Live at the hall";
            facts.length = 400;
            return facts;
        };
        hooks.fetch = [](const std::string& url, std::optional<int64_t>, const util::abort::Abort&) {
            if (url.find("?limit=") != std::string::npos)
                return std::string("<metadata><release-list count=\"1\"><release id=\"") + kId +
                       "\"><title>Animals</title><date>1977-01-23</date><country>GB</country>"
                       "<medium-list count=\"1\"><medium><format>CD</format><track-list "
                       "count=\"2\"/></medium>"
                       "</medium-list></release></release-list></metadata>";
            return std::string(
                "<metadata><release><medium-list count=\"1\"><medium position=\"1\">"
                "<track-list count=\"2\"><track position=\"1\"><length>180000</length><recording>"
                "<title>One</title></recording></track><track position=\"2\"><length>200000"
                "</length><recording><title>Two</title></recording></track></track-list></medium>"
                "</medium-list></release></metadata>");
        };
        // The desktop's session before the headless one: its theme gives the
        // system colours both sessions paint with.
        OnTheDesktop::SetUp();
    }
    void TearDown() override {
        zu::album::TheMakerHooks() = saved;
        video_test::core().clear_class(threaded_process::class_guid);
        OnTheDesktop::TearDown();
    }
    // Each session keeps its state apart, so that neither restores the
    // other's search.
    void state_files(const std::string& name) {
        zu::album::TheMakerHooks().search_path = (dir / (name + ".data.bin")).string();
        zu::album::TheMakerHooks().columns_path = (dir / (name + ".state.bin")).string();
    }

    // The window as a headless session paints it, on a thread of its own.
    backing_store headless_picture() {
        state_files("headless");
        return video_desktop::headless_picture_of(open_with_tracks);
    }

    service_impl_single_t<tam_testing::instant_threaded_process> progress;
    int64_t now = 10'000'000;
    zu::album::RequestSpacing spacing{[this] { return now += 5000; }};
    zu::album::MakerHooks saved;
};

TEST_F(MakeAlbumOnTheDesktop, TheScreenShowsTheHeadlessPictureAndTheArrowsMoveAStart) {
    const backing_store painted = headless_picture();
    ASSERT_GT(painted.width, 0);
    state_files("desktop");
    HWND window = open_with_tracks();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(get_dlg_item_text(window, zu::album::kReleasesLabel), "Releases found in the music catalogue:");
    HWND tracks = GetDlgItem(window, zu::album::kTracksList);
    ASSERT_EQ(cell(tracks, 1, 3), "03:00");

    POINT at{};
    pump_until([&] { return video_desktop::screen_shows(window, painted, at); });
    // Kept in the tests' output folder, the demonstration of the case.
    const std::filesystem::path kept = std::filesystem::path(TAM_TEST_BINARY_DIR) / "test-output";
    std::filesystem::create_directories(kept);
    EXPECT_EQ(video_desktop::compare_screen(at, painted, (kept / "MakeAlbumOnTheDesktop").string()), "0");

    // A person's double click on track 2's start opens its editor.
    const POINT start = cell_centre(tracks, 1, 3);
    auto clicks = std::async(std::launch::async, [start] {
        return output_of("xdotool mousemove --sync " + std::to_string(start.x) + " " +
                         std::to_string(start.y) + " click --repeat 2 --delay 60 1 2>&1");
    });
    HWND editor = nullptr;
    ASSERT_TRUE(pump_until([&] {
        editor = GetFocus();
        return editor && GetParent(editor) == tracks && get_window_text(editor) == "03:00";
    })) << clicks.get();
    clicks.get();

    // Ten clicks on the up arrow, at the editor's left; the box itself only
    // shows the value.
    RECT box{};
    GetWindowRect(editor, &box);
    const POINT up{box.left - 4, box.top + 3};
    auto steps = std::async(std::launch::async, [up] {
        return output_of("xdotool mousemove --sync " + std::to_string(up.x) + " " + std::to_string(up.y) +
                         " click --repeat 10 --delay 120 1 2>&1");
    });
    EXPECT_TRUE(pump_until([&] { return IsWindow(editor) && get_window_text(editor) == "03:10"; }))
        << steps.get() << " editor shows " << (IsWindow(editor) ? get_window_text(editor) : "nothing");
    steps.get();
    auto enter = std::async(std::launch::async, [] { return output_of("xdotool key Return 2>&1"); });
    EXPECT_TRUE(pump_until([&] { return !IsWindow(editor); })) << enter.get();
    enter.get();
    EXPECT_EQ(cell(tracks, 1, 3), "03:10");
    EXPECT_EQ(cell(tracks, 0, 2), "03:10") << "track 1 grows with the start";
    DestroyWindow(window);
    pump();
}

} // namespace

namespace {

// The records xprop's spy printed of the window's hints so far: for each,
// whether the urgency bit was set.
std::vector<bool> spied_hints(const std::filesystem::path& file) {
    std::vector<bool> out;
    const std::string text = output_of("cat '" + file.string() + "'");
    const std::string head = "WM_HINTS(WM_HINTS):";
    for (size_t at = text.find(head); at != std::string::npos;) {
        const size_t next = text.find(head, at + head.size());
        const std::string record = text.substr(at, next == std::string::npos ? std::string::npos : next - at);
        out.push_back(record.find("urgency hint bit is set") != std::string::npos);
        at = next;
    }
    return out;
}

} // namespace

// A second opening flashes the maker's caption: on the desktop the window
// manager sees its urgency hint turned on and off, six times, and off at
// the end, read from outside by xprop.
TEST_F(MakeAlbumOnTheDesktop, ASecondOpeningFlashesTheCaptionAsTheUrgencyHint) {
    state_files("desktop");
    const auto open = [] {
        return zu::album::OpenMakeAlbum(
            zu::ItemInfo(kItem), metadb_handle_ptr(new service_impl_t<tam_testing::info_track>(kItem)));
    };
    HWND window = open();
    ASSERT_NE(window, nullptr);
    unsigned long xid = 0;
    ASSERT_TRUE(pump_until([&] {
        xid = gtk::native_window(window);
        return xid != 0 &&
               output_of("xwininfo -id " + std::to_string(xid)).find("IsViewable") != std::string::npos;
    }));
    const std::filesystem::path spy = dir / "hints.txt";
    const std::string spy_command =
        "xprop -spy -id " + std::to_string(xid) + " WM_HINTS > '" + spy.string() + "' 2>&1 & echo $!";
    const std::string spy_pid = output_of(spy_command);
    ASSERT_FALSE(spy_pid.empty());
    ASSERT_TRUE(pump_until([&] { return spied_hints(spy).size() == 1; })) << "the spy printed nothing";
    EXPECT_FALSE(spied_hints(spy).front()) << "urgent before the second opening";

    EXPECT_EQ(open(), window) << "a second maker";
    EXPECT_TRUE(zu::album::MakeAlbumFlashing());
    EXPECT_TRUE(pump_until([] { return !zu::album::MakeAlbumFlashing(); }, 10)) << "the flashes never ended";
    // Every change of the hints reaches the spy: the first record and
    // twelve changes, the last one off.
    EXPECT_TRUE(pump_until([&] { return spied_hints(spy).size() >= 13; }, 10));
    std::vector<bool> records = spied_hints(spy);
    // Nothing more comes after the flashes.
    pump_until([] { return false; }, 1);
    output_of("kill " + spy_pid);
    records = spied_hints(spy);
    EXPECT_EQ(records.size(), 13u);
    EXPECT_NE(std::find(records.begin(), records.end(), true), records.end()) << "never urgent";
    ASSERT_FALSE(records.empty());
    EXPECT_FALSE(records.back()) << "still urgent after the flashes";
    EXPECT_EQ(output_of("xprop -id " + std::to_string(xid) + " WM_HINTS").find("urgency"), std::string::npos);
    DestroyWindow(window);
    pump();
}
