// The Activity panel over a real download: nginx on loopback (in a private
// network namespace, entered before any test) serves a tone made by ffmpeg,
// which the plug-in's data providers read; the panel in a recording layout
// host shows the download as one block with a bar while it is held, and
// nothing once it is let go. The same while an item of that tone plays
// through the player's own playback, in a host that loads the built module:
// one block with a bar, and nothing after the stop.
#include "plugins/video/ui/panels/activity_panel.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/kv/tests/support/http_peers.h"
#include "foundation/kv/tests/support/net_peers.h"
#include "foundation/kv/tests/support/temp_folder.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"
#include "plugins/video/core/abort.h"
#include "plugins/video/core/ctx.h"
#include "plugins/video/core/ui/window_helpers.h"
#include "plugins/video/feeds/activity_filter.h"
#include "plugins/video/feeds/activity_manager.h"
#include "plugins/video/inet/http/manager.h"
#include "plugins/video/inet/providers/provider_factory.h"
#include "plugins/video/testing/canvas_pixels.h"
#include "plugins/video/tests/support/host_lines.h"
#include "plugins/video/tests/support/video_test_env.h"
#include "plugins/video/ui/panels/activity_logic.h"
#include "sdk/testing/recording_element_host.h"

namespace {

using namespace std::chrono_literals;

class ActivityPanel : public ::testing::Test {
protected:
    void SetUp() override {
        video_test::core();
        video_test::clear_proxy_environment();
        inet::StartManager();
        data::provider::RegisterActivityFilter();
        static const bool registered = [] {
            ui::WNDCLASS wc;
            wc.lpfnWndProc = ui::DefWindowProc;
            wc.lpszClassName = "ActivityPanelFrame";
            return ui::RegisterClass(&wc) != 0;
        }();
        ASSERT_TRUE(registered);
        frame = ui::CreateWindowEx(0, "ActivityPanelFrame", "Layout", ui::WS_POPUP | ui::WS_VISIBLE, 0, 0, 400,
                                   240, nullptr, nullptr, nullptr, nullptr);
    }
    void TearDown() override {
        if (ui::IsWindow(frame)) ui::DestroyWindow(frame);
        driver.pump();
        inet::StopManager();
    }

    // One round of what the main loop does: the registry's tick, the
    // panel's repaint timer, the paint.
    void Round() {
        activity::TheManager().Tick();
        driver.advance(150);
        driver.pump();
    }
    // Polls until done() holds; false after 60 s.
    template <class Done> bool Until(Done done) {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        for (;;) {
            Round();
            if (done()) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(20ms);
        }
    }
    ui::test::Driver driver;
    service_impl_single_t<tam_testing::recording_element_host> host;
    service_impl_single_t<zu::panels::ActivityElement> element;
    ui::HWND frame = nullptr;
};

// A tone made by ffmpeg, served by nginx from a temporary folder.
struct ServedTone {
    ServedTone() {
        const std::string root = folder / "www";
        std::filesystem::create_directories(root);
        video_test::make("-f lavfi -i sine=frequency=440:duration=3 -c:a aac -b:a 128k", root + "/tone.m4a");
        // nginx may run as nobody.
        for (const std::string& p : {folder.path(), root}) ::chmod(p.c_str(), 0755);
        ::chmod((root + "/tone.m4a").c_str(), 0644);
        size = static_cast<int64_t>(std::filesystem::file_size(root + "/tone.m4a"));
        nginx = std::make_unique<kvtest::nginxServer>(folder.path(), root, "audio/mp4 m4a;");
    }
    std::string url() const { return nginx->url("/tone.m4a"); }

    kvtest::tempFolder folder;
    int64_t size = 0;
    std::unique_ptr<kvtest::nginxServer> nginx;
};

TEST_F(ActivityPanel, EndToEndAServedFilesDownloadIsOneBlockWithABarUntilItIsLetGo) {
    using namespace ui_element_look;
    const ServedTone tone;
    const int64_t size = tone.size;

    host.colours[colour_background] = ui::RGB(250, 250, 240);
    host.colours[colour_text] = ui::RGB(20, 20, 20);
    host.colours[colour_highlight] = ui::RGB(0, 90, 160);
    const ui::COLORREF background = ui::RGB(250, 250, 240);
    const ui::COLORREF ranges = util::ContrastColor(ui::RGB(0, 90, 160));
    for (ui::COLORREF other : {background, ui::RGB(20, 20, 20), ui::RGB(0, 90, 160),
                               util::ContrastColor(ui::RGB(20, 20, 20))})
        ASSERT_NE(ranges, other) << "the received ranges have a colour of their own";
    auto instance = host.create(element, frame, nullptr, 400, 240);
    const ui::HWND canvas = ui::GetWindow(instance->get_wnd(), ui::GW_CHILD);
    ASSERT_NE(canvas, nullptr);
    Round();
    ASSERT_EQ(activity::TheManager().GetCount(), 0);

    // The download, read to its end and held.
    auto options = std::make_shared<ctx::MutableImplMT>();
    options->Set("use_provider_cache", "0");
    auto node = data::provider::TheFactory().CreateRoot(nullptr);
    auto provider = data::provider::TheFactory().Open(tone.url(), node, options);
    ASSERT_TRUE(provider);
    auto kind = std::make_shared<ctx::MutableImplMT>();
    kind->Set("tlyn_type", std::to_string(activity::Audio));
    auto reader = provider->CreateReader(0, *util::abort::never(), kind);
    ASSERT_TRUE(reader);
    std::string bytes;
    std::vector<char> buffer(65536);
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    for (;;) {
        const int32_t got = reader->Read(buffer.data(), static_cast<int32_t>(buffer.size()), *util::abort::never());
        if (got > 0) bytes.append(buffer.data(), static_cast<std::size_t>(got));
        if (got == 0) break;
        ASSERT_TRUE(got > 0 || got == data::kTryAgain) << "read: " << got;
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the file did not arrive";
    }
    ASSERT_EQ(static_cast<int64_t>(bytes.size()), size);

    // The registry knows the whole file as received.
    auto received = [&] {
        if (activity::TheManager().GetCount() != 1) return false;
        const activity::Info info = activity::TheManager().GetAt(0).second;
        int64_t got = 0;
        for (const auto& r : info.transfer.ranges)
            got += r.length.value_or(0);
        return info.size == size && got >= size;
    };
    ASSERT_TRUE(Until(received)) << "the registry holds " << activity::TheManager().GetCount() << " activities";
    const std::string kinds = activity::KindsText(activity::TheManager().GetAt(0).second.owners);
    EXPECT_NE(kinds.find("audio"), std::string::npos) << kinds;

    // One block: its bar is the one band of the received ranges' colour,
    // as wide as the canvas but for its margins, as high as the bar's
    // middle part.
    canvas_pixels::Bands bands;
    ASSERT_TRUE(Until([&] {
        bands = canvas_pixels::BandsOf(canvas_pixels::Rows(driver, frame, canvas), ranges);
        return !bands.runs.empty();
    })) << "no bar drawn";
    driver.snapshot(frame, "ActivityPanel.AServedFilesDownload");
    ASSERT_EQ(bands.runs.size(), 1u);
    ui::RECT area{};
    ui::GetClientRect(canvas, &area);
    EXPECT_GE(bands.widest, static_cast<std::size_t>(area.right * 9 / 10)) << "the whole file is received";
    const int height = bands.runs[0].second - bands.runs[0].first + 1;
    EXPECT_GE(height, 2);
    EXPECT_LT(height, area.bottom / 4);

    // Let go: the block goes, and the canvas shows the background alone.
    reader.reset();
    provider.reset();
    node.reset();
    std::size_t others = 0;
    EXPECT_TRUE(Until([&] {
        if (activity::TheManager().GetCount() != 0) return false;
        others = canvas_pixels::OthersThan(canvas_pixels::Rows(driver, frame, canvas), background);
        return others == 0;
    })) << activity::TheManager().GetCount() << " activities, " << others << " pixels not of the background";
    driver.snapshot(frame, "ActivityPanel.AServedFilesDownloadLetGo");
    instance.release();
}

// The fields after the head of the first line that starts with it.
std::vector<std::string> Line(const std::vector<std::vector<std::string>>& lines, const std::string& head) {
    for (const auto& fields : lines)
        if (!fields.empty() && fields[0] == head) return {fields.begin() + 1, fields.end()};
    return {};
}

TEST(ActivityWhilePlaying, EndToEndAnItemThePlayerPlaysIsOneBlockWithABarUntilItStops) {
    const ServedTone tone;
    const int64_t size = tone.size;
    const kvtest::tempFolder& folder = tone.folder;

    // The colour of received ranges over the host's highlight.
    const ui::COLORREF ranges = util::ContrastColor(ui::RGB(0, 90, 160));
    char colour[8];
    std::snprintf(colour, sizeof colour, "%02X%02X%02X", ui::GetRValue(ranges), ui::GetGValue(ranges),
                  ui::GetBValue(ranges));
    const std::string profile = folder / "profile", home = folder / "home", settings = folder / "settings.json";
    std::filesystem::create_directories(profile);
    std::filesystem::create_directories(home);
    // The analysis probes the medium, as a played item's is.
    std::ofstream(settings) << R"({"analysis": {"probe": true}})";
    const std::string item = "zu+" + tone.url() + "?tlynz_analyze_unsupported";
    const std::string out = folder / "playback_host.out";
    const int rc = kvtest::runProgram(
        {"/usr/bin/env", "HOME=" + home, VIDEO_PLAYBACK_HOST, DERIDOD_MODULE, profile, settings, item, colour}, out);
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    const auto lines = video_test::TabLines(text.str());
    ASSERT_EQ(rc, 0) << text.str();

    EXPECT_EQ(Line(lines, "playing"), std::vector<std::string>{item}) << text.str();
    // One activity: the item's medium, of the served file's size, read for
    // its audio.
    const auto activity = Line(lines, "activity");
    ASSERT_EQ(activity.size(), 4u) << text.str();
    EXPECT_EQ(activity[0], "1");
    EXPECT_EQ(activity[1], std::to_string(size));
    EXPECT_GT(std::stoll(activity[2]), 0);
    EXPECT_NE(("," + activity[3] + ",").find("," + std::to_string(activity::Audio) + ","), std::string::npos)
        << activity[3];
    // Its bar: one band of the received ranges' colour, as high as the
    // bar's middle part.
    const auto bar = Line(lines, "bar");
    ASSERT_EQ(bar.size(), 5u) << text.str();
    EXPECT_EQ(bar[0], "1");
    const int height = std::stoi(bar[1]);
    EXPECT_GE(height, 2);
    EXPECT_LT(height, std::stoi(bar[4]) / 4);
    // Stopped: nothing left in the registry or on the canvas.
    EXPECT_EQ(Line(lines, "stopped").size(), 1u) << text.str();
    EXPECT_EQ(Line(lines, "after stop"), (std::vector<std::string>{"0", "0"})) << text.str();
}

} // namespace
