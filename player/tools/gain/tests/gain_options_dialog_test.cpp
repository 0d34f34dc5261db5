// The gain options dialog used as a user uses it, headless, in both forms.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"
#include "player/tools/gain/gain_options_dialog.h"

using namespace lossless_gain;

namespace {

// A scripted program: saved options, a tag check that answers when told,
// and the options a started job got.
struct scripted_env {
    // What load returns when a dialog opens; a test changes it before calling open.
    apply_gain_settings saved;
    std::vector<apply_gain_settings> saves, starts;
    // Shared with the check's thread, which may outlive the test.
    struct check_state {
        // True lets the check answer at once. A test sets it to false before opening the dialog to
        // hold the check in progress.
        std::atomic<bool> release{true};
        std::atomic<std::size_t> with_album{2};
    };
    std::shared_ptr<check_state> check = std::make_shared<check_state>();

    // The load, save and start callbacks point back to this object, so it must outlive the dialogs
    // made from it.
    gain_dialog_env make(std::size_t tracks = 2) {
        gain_dialog_env env;
        env.load = [this] { return saved; };
        env.save = [this](const apply_gain_settings& s) { saves.push_back(s); };
        env.track_count = tracks;
        // Copies the shared pointer and not this, so the thread can go on reading after the
        // fixture is destroyed.
        env.count_album_gains = [check = check](tamberlyne_io::abort_callback& abort) {
            // Watches the abort as well, so a check that is never released can still end when it
            // is cancelled.
            while (!check->release && !abort.is_aborting())
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            return check->with_album.load();
        };
        env.start = [this](const apply_gain_settings& s) { starts.push_back(s); };
        return env;
    }
};

class GainOptionsDialog : public ::testing::Test {
protected:
    // Closes gain dialogs that a test left open. The body runs before the members are destroyed,
    // so the callbacks still have a valid env while the windows go.
    ~GainOptionsDialog() override {
        for (const auto& w : ui::detail::state().windows)
            if (w && !w->gone &&
                (ui::dialog_template_id(w->hwnd) == gain_dialog_apply ||
                 ui::dialog_template_id(w->hwnd) == gain_dialog_opus))
                ui::DestroyWindow(w->hwnd);
        // Lets the queued work of closing run before the driver itself is destroyed.
        drv.pump();
    }
    // The env parameter hides the fixture's member of the same name. The driver is pointed at the
    // new window, so later checks refer to the dialog opened last.
    ui::HWND open(gain_form form, gain_dialog_env env) {
        ui::HWND hwnd = open_gain_options_dialog(form, nullptr, std::move(env));
        drv.use(hwnd);
        drv.pump();
        return hwnd;
    }
    // Pumps until the tag check has answered (the checking text goes).
    bool settled() {
        // Waits at least ten seconds in steps of 2 ms and then returns false, so a check that
        // hangs fails the test and does not block it.
        for (int i = 0; i < 5000; ++i) {
            drv.pump();
            if (!drv.visible(1034)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    // A window that is no longer listed counts as closed, just like one marked gone.
    bool alive(ui::HWND hwnd) {
        for (const auto& w : ui::detail::state().windows)
            if (w && w->hwnd == hwnd) return !w->gone;
        return false;
    }
    ui::test::Driver drv;
    scripted_env env;
};

} // namespace

TEST_F(GainOptionsDialog, FirstUseShowsTheDefaults) {
    open(gain_form::apply_gain, env.make());
    ASSERT_TRUE(settled());
    EXPECT_EQ(drv.text(1022), "89 dB");
    EXPECT_TRUE(drv.checked(1027));
    EXPECT_FALSE(drv.checked(1029));
    EXPECT_TRUE(drv.checked(1030));
    EXPECT_FALSE(drv.checked(1031));
    EXPECT_FALSE(drv.checked(1020));
    EXPECT_FALSE(drv.checked(1023));
    EXPECT_FALSE(drv.enabled(1007));
    EXPECT_TRUE(drv.enabled(1021));
    EXPECT_TRUE(drv.enabled(1));
}

// A specified gain uses no tags, so the dialog can start while the check is still held back.
// Switching to track mode has to disable the start button again until the answer comes.
TEST_F(GainOptionsDialog, SpecifiedGainIsReadyBeforeTheTagCheck) {
    env.saved.mode = 2;
    env.saved.specified_gain = 1.5f;
    // Must come before open, or the check could answer before the first expectation.
    env.check->release = false;
    open(gain_form::apply_gain, env.make());
    EXPECT_TRUE(drv.visible(1034));
    EXPECT_EQ(drv.text(1007), "1.50");
    EXPECT_TRUE(drv.enabled(1007));
    EXPECT_FALSE(drv.enabled(1021));
    EXPECT_FALSE(drv.enabled(1020));
    EXPECT_TRUE(drv.enabled(1));
    // Track mode waits for the check before it may start.
    drv.click(1027);
    EXPECT_FALSE(drv.enabled(1));
    env.check->release = true;
    ASSERT_TRUE(settled());
    EXPECT_TRUE(drv.enabled(1));
}

// With two tracks, one album gain is incomplete and none is missing. In both cases album mode is
// disabled and the saved choice of album mode moves to track mode.
TEST_F(GainOptionsDialog, AlbumModeFallsBackWhenAlbumGainsAreMissing) {
    struct {
        std::size_t with_album;
        const char* text;
    } cases[] = {{1, "Album gain information is incomplete."}, {0, "Album gain information is missing."}};
    for (const auto& c : cases) {
        env.saved.mode = 1;
        env.check->with_album = c.with_album;
        ui::HWND hwnd = open(gain_form::apply_gain, env.make(2));
        ASSERT_TRUE(settled());
        EXPECT_FALSE(drv.enabled(1029));
        EXPECT_TRUE(drv.checked(1027));
        EXPECT_FALSE(drv.checked(1029));
        EXPECT_TRUE(drv.visible(1038));
        EXPECT_EQ(drv.text(1038), c.text);
        // Closed inside the loop so the next case starts with a new dialog and a new check.
        ui::DestroyWindow(hwnd);
        drv.pump();
    }
}

TEST_F(GainOptionsDialog, StartSavesTheOptionsAndStartsTheJob) {
    ui::HWND hwnd = open(gain_form::apply_gain, env.make());
    ASSERT_TRUE(settled());
    drv.click(1031);
    drv.check(1020, true);
    drv.click(1);
    // One click must save once and start once.
    ASSERT_EQ(env.saves.size(), 1u);
    ASSERT_EQ(env.starts.size(), 1u);
    // The options the test did not touch, mode 0 and the target of 89, must reach the job
    // unchanged.
    EXPECT_EQ(env.starts[0].mode, 0);
    EXPECT_TRUE(env.starts[0].only_increase);
    EXPECT_TRUE(env.starts[0].prevent_clipping);
    EXPECT_EQ(env.starts[0].target_level, 89.0f);
    EXPECT_FALSE(alive(hwnd));
}

// Clearing the header reads no stored values, so start must work although the check does not
// answer in this test.
TEST_F(GainOptionsDialog, OpusFormClearsTheHeaderWithoutTheTagCheck) {
    env.check->release = false;
    ui::HWND hwnd = open(gain_form::opus, env.make());
    drv.click(1200);
    EXPECT_FALSE(drv.enabled(1021));
    EXPECT_TRUE(drv.enabled(1));
    drv.click(1);
    ASSERT_EQ(env.starts.size(), 1u);
    EXPECT_EQ(env.starts[0].mode, 3);
    EXPECT_FALSE(alive(hwnd));
}

TEST_F(GainOptionsDialog, Demo) {
    // One of two tracks has an album gain, so the pictures show the dialogs with the notice about
    // incomplete album information.
    env.check->with_album = 1;
    open(gain_form::apply_gain, env.make());
    ASSERT_TRUE(settled());
    drv.lint_layout();
    drv.snapshot(nullptr, "UiApplyGainOptionsDemo");
    // The first form is closed before the second opens, so each is checked and pictured alone.
    ui::DestroyWindow(drv.current());
    drv.pump();
    open(gain_form::opus, env.make());
    ASSERT_TRUE(settled());
    drv.lint_layout();
    drv.snapshot(nullptr, "UiOpusGainOptionsDemo");
}
