// The placeholder of a video window on the headless backend: the image's
// layout, its transparency and animation, the loader's cap and the results
// it drops, and the text, with pictures made by ImageMagick at test time.
#include "plugins/video/input/video/placeholder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/paint.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/gdiplus.h"
#include "platform/ui/testing/driver.h"
#include "plugins/video/core/log/log_core.h"
#include "plugins/video/core/settings.h"
#include "plugins/video/input/video/video_child.h"
#include "plugins/video/tests/support/video_test_env.h"
#include "sdk/service/abort_callback.h"

namespace {

using namespace zu::video;
using ui::HWND;
namespace gp = ui::Gdiplus;

// A fixed host that leaves the parent's background unpainted and answers with white text on black.
// The pixel checks below rest on these two colours.
class Host : public FrameCallback {
public:
    int Kind() override { return kind; }
    HWND Parent() override { return nullptr; }
    bool Autoplay() override { return false; }
    void SetAutoplay(bool) override {}
    bool FitToVideo() override { return false; }
    void SetFitToVideo(bool) override {}
    bool PaintParentBackground(ui::HDC, const ui::RECT&, const ui::RECT&) override { return false; }
    void VideoStateChanged() override {}
    ui::COLORREF TextColour() override { return ui::RGB(255, 255, 255); }
    ui::COLORREF BackgroundColour() override { return ui::RGB(0, 0, 0); }
    int kind = 0;
};

// The frame: a plain pop-up whose messages go to the placeholder first.
FramePlaceholder* g_placeholder = nullptr;

// A message the placeholder handles ends here with its result; the others, and those that come
// while no placeholder is set, get the default handling.
ui::LRESULT FrameProc(HWND w, ui::UINT m, ui::WPARAM wp, ui::LPARAM lp) {
    ui::LRESULT result = 0;
    if (g_placeholder && g_placeholder->ProcessMessage(m, wp, lp, result)) return result;
    return ui::DefWindowProc(w, m, wp, lp);
}

// The static initialiser registers the class on the first call only, so every test can ask for the
// name without registering it twice.
const char* FrameClass() {
    static const bool done = [] {
        ui::WNDCLASS wc;
        wc.lpfnWndProc = &FrameProc;
        wc.lpszClassName = "placeholder_test_frame";
        return ui::RegisterClass(&wc) != 0;
    }();
    (void)done;
    return "placeholder_test_frame";
}

class PlaceholderTest : public ::testing::Test {
protected:
    // Replaces the placeholder's surroundings with callbacks on the fixture's members. They read
    // displayed and title when called, so a test may change either after the placeholder exists.
    void SetUp() override {
        video_test::core();
        char pattern[] = "/tmp/tam-placeholder-XXXXXX";
        ASSERT_NE(nullptr, ::mkdtemp(pattern));
        dir = pattern;
        env.displayed_track = [this] { return displayed; };
        // Only the exact script "%title%" with a title set gives text; anything else counts as a
        // failed format.
        env.format_text = [this](const std::string& script) -> std::optional<std::string> {
            if (script == "%title%" && title) return *title;
            return std::nullopt;
        };
        env.expand_path = [](const std::string& p) { return p; };
        env.file_exists = [](const std::string& p) { return std::filesystem::is_regular_file(p); };
        env.file_size = [](const std::string& p, tamberlyne_io::abort_callback&) -> uint64_t {
            return std::filesystem::file_size(p);
        };
        env.read_file = [](const std::string& p, uint64_t size, tamberlyne_io::abort_callback&) {
            std::ifstream in(p, std::ios::binary);
            std::vector<uint8_t> data(size);
            // Reading fewer bytes than asked sets the stream's fail state, so a file that shrank
            // after its size was taken throws instead of giving a half-filled buffer.
            in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(size));
            if (!in) throw std::runtime_error("cannot read " + p);
            return data;
        };
        env.front_cover = [](const metadb_handle_ptr&, tamberlyne_io::abort_callback&) {
            return std::optional<std::vector<uint8_t>>();
        };
        // The loader calls this from its own thread, hence the lock. The job only waits in the
        // queue, which lets a test choose when the main thread gets the result.
        env.post_to_main = [this](std::function<void()> fn) {
            std::lock_guard g(posted_lock);
            posted.push_back(std::move(fn));
        };
    }
    void TearDown() override {
        // The window goes first, while g_placeholder still points to a live object, because
        // destroying it sends messages through FrameProc.
        if (frame && ui::IsWindow(frame)) ui::DestroyWindow(frame);
        placeholder.reset();
        g_placeholder = nullptr;
        settings::background_image_source.reset();
        settings::background_image_path.reset();
        settings::background_image_size.reset();
        settings::background_image_position.reset();
        settings::background_transparency.reset();
        settings::fallback_text_pattern.reset();
        settings::fallback_text_position.reset();
        std::filesystem::remove_all(dir);
    }

    // The command runs inside the test's folder, so plain file names are enough. A failed ASSERT
    // leaves this helper only; the test itself goes on.
    void run(const std::string& command) {
        const std::string line = "cd '" + dir + "' && " + command;
        ASSERT_EQ(0, std::system(line.c_str())) << line;
    }
    std::string path(const std::string& name) const { return dir + "/" + name; }

    // A 400x200 client area showing the placeholder.
    void Make(int width = 400, int height = 200) {
        placeholder = std::make_unique<FramePlaceholder>(&host, env);
        // Set before the window is created, so that the messages sent during creation reach the
        // placeholder too.
        g_placeholder = placeholder.get();
        frame = ui::CreateWindowEx(0, FrameClass(), "", ui::WS_POPUP | ui::WS_VISIBLE, 0, 0, width, height,
                                   nullptr, nullptr, nullptr, nullptr);
        placeholder->Attach(frame);
        drv.pump();
    }
    // Runs the main-thread jobs the loader posted.
    void RunPosted() {
        // The queue is swapped out under the lock and run without it: a job that posts another
        // would otherwise lock the same mutex twice. Such a new job waits for the next RunPosted.
        std::deque<std::function<void()>> jobs;
        {
            std::lock_guard g(posted_lock);
            jobs.swap(posted);
        }
        for (auto& job : jobs)
            job();
        drv.pump();
    }
    // Loads the background, waits (60 s at most) for its loader's job when
    // it starts one, then runs the job.
    void LoadAndWait() {
        // Jobs already queued are counted first, so that an older one isn't mistaken for the
        // result of this load.
        std::size_t queued = 0;
        {
            std::lock_guard g(posted_lock);
            queued = posted.size();
        }
        placeholder->LoadBackground();
        // Without a loader no job will come, and waiting would run into the time limit.
        if (!placeholder->LoaderRunning()) return;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            {
                std::lock_guard g(posted_lock);
                if (posted.size() > queued) break;
            }
            ASSERT_LT(std::chrono::steady_clock::now(), until) << "the loader posted nothing";
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        RunPosted();
    }
    // Looks in the headless backend's own timer list; the window is compared as well as the id,
    // since ids are unique only within a window.
    bool TimerRuns(ui::UINT_PTR id) const {
        for (const auto& t : ui::detail::state().timers)
            if (t.hwnd == frame && t.id == id) return true;
        return false;
    }
    // The snapshot's pixel (0xAARRGGBB) of the frame.
    uint32_t Pixel(int x, int y) {
        // Goes through the snapshot file and decodes it again, so the value is what was really
        // painted and not the placeholder's state.
        const std::string file = drv.snapshot(frame);
        std::ifstream in(file, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        std::unique_ptr<gp::Image> image(gp::Image::FromBytes(bytes.data(), bytes.size()));
        gp::Color c;
        static_cast<gp::Bitmap*>(image.get())->GetPixel(x, y, &c);
        return c.GetValue();
    }

    ui::test::Driver drv;
    Host host;
    PlaceholderEnvironment env;
    std::string dir;
    std::unique_ptr<FramePlaceholder> placeholder;
    HWND frame = nullptr;
    metadb_handle_ptr displayed;
    std::optional<std::string> title;
    std::mutex posted_lock;
    std::deque<std::function<void()>> posted;
    video_test::LogRecorder lines;
};

TEST(ImageLayout, SizeModesAndAlignmentInAWideRectangle) {
    const ui::RECT r{0, 0, 400, 200};
    struct row {
        const char* what;
        uint32_t flags;
        ui::RECT at;
    };
    // With a 100x100 picture in 400x200 the scales are 4 across and 2 down. Outside takes the
    // larger: 400x400, top at (200 - 400) / 2 = -100. Inside takes the smaller: 200x200, left at
    // (400 - 200) / 2 = 100. An alignment flag replaces the centring on its own axis only.
    const row rows[] = {
        {"stretch outside covers, cropped top and bottom", kSizeOutside, {0, -100, 400, 300}},
        {"stretch inside fits, centred", kSizeInside, {100, 0, 300, 200}},
        {"natural size centred", kSizeNatural, {150, 50, 250, 150}},
        {"bottom right", kSizeNatural | kAlignRight | kAlignBottom, {300, 100, 400, 200}},
        {"top left", kSizeNatural | kAlignLeft | kAlignTop, {0, 0, 100, 100}},
        {"shrink only keeps a picture that fits", kSizeShrink, {150, 50, 250, 150}},
        {"fill takes the rectangle", kSizeFill, {0, 0, 400, 200}},
        {"stretch inside at the left", kSizeInside | kAlignLeft, {0, 0, 200, 200}},
    };
    for (const row& c : rows)
        EXPECT_EQ(c.at, ImageLayout(r, 100, 100, c.flags)) << c.what;
    // A picture larger than the rectangle: shrink only fits it; a tall
    // rectangle makes stretch outside take its height.
    EXPECT_EQ((ui::RECT{100, 0, 300, 200}), ImageLayout(r, 1000, 1000, kSizeShrink));
    // Here the scales are 100 / 200 = 0.5 and 200 / 100 = 2. The larger gives 400x200, so the left
    // edge is (100 - 400) / 2 = -150 and the right one 250.
    EXPECT_EQ((ui::RECT{-150, 0, 250, 200}), ImageLayout(ui::RECT{0, 0, 100, 200}, 200, 100, kSizeOutside));
}

// Centre adds no flag, as it is the layout's default on both axes. An edge such as bottom
// therefore gives one flag, and a corner gives two.
TEST(ImageLayout, TheSettingsGiveTheirDrawFlags) {
    EXPECT_EQ(uint32_t(kSizeNatural), DrawFlagsOf(BgImageSize::original, Alignment::center));
    EXPECT_EQ(uint32_t(kSizeInside | kAlignTop | kAlignRight),
              DrawFlagsOf(BgImageSize::inside, Alignment::top_right));
    EXPECT_EQ(uint32_t(kSizeOutside | kAlignLeft | kAlignBottom),
              DrawFlagsOf(BgImageSize::outside, Alignment::bottom_left));
    EXPECT_EQ(uint32_t(kSizeOutside | kAlignBottom), DrawFlagsOf(BgImageSize::outside, Alignment::bottom));
}

// The input is in hundredths of a second, as GIF stores it, and the result in milliseconds: 7
// becomes 70 and 25 becomes 250, while 0, 2 and 4 are raised to 100.
TEST(FrameDelays, ShortDelaysBecomeATenthOfASecond) {
    EXPECT_EQ((std::vector<int>{100, 100, 100, 70, 100, 250}), FrameDelaysMs({0, 2, 4, 7, 10, 25}));
}

TEST_F(PlaceholderTest, AGifAnimatesByItsDelaysAndAStillOneStartsNoTimer) {
    // ImageMagick's delay of 7 is in hundredths of a second, so each of the three frames lasts 70
    // ms.
    run("convert -delay 7 -size 100x100 xc:red xc:lime xc:blue anim.gif && convert -size 100x100 xc:red "
        "still.gif");
    settings::background_image_source.set(BgImageSource::external);
    settings::background_image_size.set(BgImageSize::original);
    settings::background_image_path.set(path("anim.gif"));
    Make();
    placeholder->LoadBackground();
    // A GIF is read at once, on the main thread.
    EXPECT_FALSE(placeholder->LoaderRunning());
    CAnimatedImpl& a = placeholder->Animated();
    ASSERT_NE(nullptr, a.Image());
    EXPECT_TRUE(a.Flags() & kUseAsLoaded);
    EXPECT_EQ(3u, a.FrameCount());
    EXPECT_TRUE(a.TimeAnimation());
    EXPECT_EQ((std::vector<int>{70, 70, 70}), a.Delays());
    EXPECT_TRUE(TimerRuns(kAnimationTimer));
    drv.pump();
    // The 100x100 picture is centred in 400x200 and covers x 150 to 250 and y 50 to 150, so this
    // point lies in its middle.
    EXPECT_EQ(0xFFFF0000u, Pixel(200, 100));
    drv.advance(70);
    EXPECT_EQ(1u, a.Frame());
    EXPECT_EQ(0xFF00FF00u, Pixel(200, 100));
    // 140 ms are two more delays: from frame 1 to frame 2, then back to frame 0.
    drv.advance(140);
    EXPECT_EQ(0u, a.Frame()); // round again

    // Loading a still picture over an animated one must also stop the old timer, or it would go on
    // firing for a picture with one frame.
    settings::background_image_path.set(path("still.gif"));
    placeholder->LoadBackground();
    EXPECT_EQ(1u, a.FrameCount());
    EXPECT_FALSE(a.TimeAnimation());
    EXPECT_FALSE(TimerRuns(kAnimationTimer));
}

TEST_F(PlaceholderTest, ATransparencyOfHalfHalvesTheImagesAlpha) {
    run("convert -size 100x100 xc:red red.png");
    settings::background_image_source.set(BgImageSource::external);
    settings::background_image_path.set(path("red.png"));
    settings::background_image_size.set(BgImageSize::inside);
    struct row {
        unsigned transparency;
        uint32_t pixel; // red over the host's black background
    };
    Make();
    for (const row r : {row{0, 0xFFFF0000u}, row{50, 0xFF800000u}, row{100, 0xFF000000u}}) {
        settings::background_transparency.set(r.transparency);
        // The image is loaded again for every row, after the setting has changed.
        LoadAndWait();
        ASSERT_NE(nullptr, placeholder->Animated().Image()) << r.transparency;
        ui::InvalidateRect(frame, nullptr, ui::TRUE);
        drv.pump();
        const uint32_t p = Pixel(200, 100);
        // Half of 255 is 127.5, which may be rounded either way, so red may differ by 1. The other
        // channels and the alpha are compared exactly.
        EXPECT_NEAR(int(r.pixel >> 16 & 0xFF), int(p >> 16 & 0xFF), 1) << r.transparency;
        EXPECT_EQ(r.pixel & 0xFF00FFFFu, p & 0xFF00FFFFu) << r.transparency;
    }
}

TEST_F(PlaceholderTest, AFileOverTheCapIsNotReadWhetherGifOrNot) {
    Make();
    settings::background_image_source.set(BgImageSource::external);
    for (const char* name : {"huge.png", "huge.gif"}) {
        // Sparse: the size without the disk space.
        { std::ofstream(path(name)).put('G'); }
        // 104857601 is 100 x 1024 x 1024 + 1, one byte more than 100 MiB. The temporary stream
        // above is closed by now, so its late flush can't disturb the new size.
        std::filesystem::resize_file(path(name), 104857601);
        settings::background_image_path.set(path(name));
        LoadAndWait();
        EXPECT_EQ(nullptr, placeholder->Animated().Image()) << name;
        drv.pump(); // the window goes on
    }
    // One line for each of the two files: the GIF, though read on another path, meets the same
    // limit.
    EXPECT_EQ(2u, lines.matching("could not load album art: file is too large (104857601 bytes)").size());
}

// The widths tell the pictures apart: 10 is the old one, 30 the stale one and 20 the new one.
TEST_F(PlaceholderTest, AResultOfAnOlderLoadIsDroppedAndNoTrackKeepsTheImage) {
    run("convert -size 10x10 xc:red old.png && convert -size 20x20 xc:blue new.png");
    settings::background_image_source.set(BgImageSource::external);
    Make();
    settings::background_image_path.set(path("old.png"));
    LoadAndWait();
    ASSERT_EQ(10u, placeholder->Animated().Image()->GetWidth());
    // A load whose job is still queued when a newer load starts.
    run("convert -size 30x30 xc:lime stale.png");
    settings::background_image_path.set(path("stale.png"));
    auto queued = [this] {
        std::lock_guard g(posted_lock);
        return posted.size();
    };
    // LoadAndWait isn't used here because it would run the job; the test needs it finished but
    // still queued.
    placeholder->LoadBackground();
    for (int i = 0; i < 12000 && queued() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(1u, queued());
    // From this call on the queued result for stale.png is out of date, though its job can still
    // be run.
    settings::background_image_path.set(path("new.png"));
    placeholder->LoadBackground();
    std::function<void()> stale;
    {
        std::lock_guard g(posted_lock);
        // Jobs are added at the back, so the front one belongs to the older load even if the newer
        // loader has posted by now. It is run after the lock is released.
        stale = std::move(posted.front());
        posted.pop_front();
    }
    stale();
    EXPECT_EQ(10u, placeholder->Animated().Image()->GetWidth()); // dropped
    // The stale job has left the queue, so whatever appears now is the result for new.png. 12000
    // waits of 5 ms give it 60 s.
    for (int i = 0; i < 12000 && queued() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    RunPosted();
    ASSERT_NE(nullptr, placeholder->Animated().Image());
    EXPECT_EQ(20u, placeholder->Animated().Image()->GetWidth());

    // The album art of no track: nothing plays and nothing has the focus.
    settings::background_image_source.set(BgImageSource::album_art);
    // With no track there is no art to look for, and the picture on show stays; only the source
    // none, further down, empties the placeholder.
    displayed = nullptr;
    LoadAndWait();
    ASSERT_NE(nullptr, placeholder->Animated().Image());
    EXPECT_EQ(20u, placeholder->Animated().Image()->GetWidth());
    // Turning the source off clears it.
    settings::background_image_source.set(BgImageSource::none);
    placeholder->LoadBackground();
    EXPECT_EQ(nullptr, placeholder->Animated().Image());
}

TEST_F(PlaceholderTest, TheTextIsTrimmedAndStandsInsideTheMarginsAtItsAlignment) {
    settings::fallback_text_pattern.set("%title%");
    settings::fallback_text_position.set(Alignment::top_left);
    // Spaces, a tab and a line break surround the title, while the space between its words must
    // survive the trimming.
    title = "  \tClip Title  \n";
    Make();
    placeholder->UpdateText();
    EXPECT_EQ("Clip Title", placeholder->Text());
    drv.pump();
    // The text's white pixels begin just inside the 20 x 12 margins.
    const std::string file = drv.snapshot(frame);
    std::ifstream in(file, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    std::unique_ptr<gp::Image> image(gp::Image::FromBytes(bytes.data(), bytes.size()));
    auto* bitmap = static_cast<gp::Bitmap*>(image.get());
    // The start values lie outside the 400x200 picture, so the first text pixel replaces all
    // three. If no text was drawn, left stays at 1000 and the upper limit below fails.
    int left = 1000, top = 1000, right = -1;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 400; ++x) {
            gp::Color c;
            bitmap->GetPixel(x, y, &c);
            // Text is white on black, so one channel is enough; the threshold leaves out the faint
            // pixels of smoothed edges.
            if ((c.GetValue() & 0xFF) > 128) {
                left = std::min(left, x);
                top = std::min(top, y);
                right = std::max(right, x);
            }
        }
    EXPECT_GE(left, 20);
    // The first glyph needn't start exactly on the margin, so a few pixels are allowed on each
    // axis; more would mean a wrong margin or alignment.
    EXPECT_LE(left, 23);
    EXPECT_GE(top, 12);
    EXPECT_LE(top, 20);
    EXPECT_LT(right, 200); // a short text, not centred

    // Bottom right: the block ends inside the margins at the other corner.
    settings::fallback_text_position.set(Alignment::bottom_right);
    ui::InvalidateRect(frame, nullptr, ui::TRUE);
    drv.pump();
    // This point lies near the top left margin, where the text stood before; it must be background
    // now that the text has moved.
    EXPECT_EQ(0xFF000000u, Pixel(25, 16) & 0xFFFFFFFFu);

    // Off: no text.
    placeholder->SetOn(false);
    EXPECT_EQ("", placeholder->Text());
}

TEST_F(PlaceholderTest, ABurstOfPlayerEventsRefreshesTheTextOnce200MsLater) {
    std::function<void()> on_event;
    int formatted = 0;
    // Catches the placeholder's listener, so that the test itself can play the part of the player.
    // The returned pointer stands for the subscription. Both callbacks are replaced before Make
    // builds the placeholder from env.
    env.follow_player = [&](std::function<void()> fn) {
        on_event = std::move(fn);
        return std::make_shared<int>(0);
    };
    env.format_text = [&](const std::string&) -> std::optional<std::string> {
        ++formatted;
        return title;
    };
    settings::fallback_text_pattern.set("%title%");
    title = "First";
    Make();
    placeholder->UpdateText();
    ASSERT_TRUE(on_event);
    // UpdateText above has formatted once already; starting from 0 leaves only the refresh in the
    // count.
    formatted = 0;
    title = "Second";
    for (int i = 0; i < 5; ++i)
        on_event();
    // The driver's clock moves only when told to, so the limit can be checked to the millisecond:
    // the old text at 199, the new one at 200. All five events came at time 0 and share that one
    // refresh.
    drv.advance(199);
    EXPECT_EQ("First", placeholder->Text());
    drv.advance(1);
    EXPECT_EQ("Second", placeholder->Text());
    EXPECT_EQ(1, formatted);
    // The refresh is done once, so its timer must be gone afterwards and not fire every 200 ms.
    EXPECT_FALSE(TimerRuns(kFrameRefreshTimer));
}

TEST_F(PlaceholderTest, BadPicturesEndDrawnOrWithALoggedFailure) {
    // A PNG of about 50 MB (noise does not compress) and a GIF cut in its
    // second frame.
    run("convert -size 4096x4096 xc: +noise Random -depth 8 big.png && "
        "convert -size 200x200 xc:red +noise Random xc:blue anim.gif && "
        "head -c $(( $(stat -c %s anim.gif) * 2 / 3 )) anim.gif > cut.gif");
    // 4096 x 4096 pixels of 3 bytes are 50331648 bytes, and 45 << 20 is 47185920. The check makes
    // sure the noise really stayed large, since a well compressed file would test nothing.
    ASSERT_GT(std::filesystem::file_size(path("big.png")), 45u << 20);
    settings::background_image_source.set(BgImageSource::external);
    Make();
    settings::background_image_path.set(path("big.png"));
    LoadAndWait();
    ASSERT_NE(nullptr, placeholder->Animated().Image());
    // The full width shows that the large picture was loaded without being scaled down.
    EXPECT_EQ(4096u, placeholder->Animated().Image()->GetWidth());
    settings::background_image_path.set(path("cut.gif"));
    // A GIF is read within this call, so the result can be looked at without waiting for a loader.
    placeholder->LoadBackground();
    const bool drawn = placeholder->Animated().Image() != nullptr;
    // How much of a cut GIF can be decoded depends on the decoder, so a picture and a logged
    // failure are both accepted; an empty placeholder with nothing in the log is not.
    EXPECT_TRUE(drawn || !lines.matching("could not load album art").empty());
    drv.pump();
}

} // namespace
