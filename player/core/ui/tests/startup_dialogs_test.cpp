// The start-up questions as dialogs, driven as a user meets them: the
// question after an unclean exit over a test profile, and the first-run
// question.
#include "player/core/ui/startup_dialogs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/testing/driver.h"
#include "player/core/res/core_dialogs.h"
#include "player/core/startup/app_exceptions.h"
#include "player/core/startup/startup_state.h"

namespace r = tlyn_core::res;
namespace fs = std::filesystem;

namespace {

// A font's lfHeight is negative when it gives the character height and positive when it gives the
// cell height, so the sign is dropped: -18 and 18 both return 18.
long font_height(ui::HWND window) {
    ui::LOGFONT lf{};
    ui::GetObject(reinterpret_cast<ui::HGDIOBJ>(ui::SendMessage(window, ui::WM_GETFONT, 0, 0)), sizeof lf,
                  &lf);
    return lf.lfHeight < 0 ? -lf.lfHeight : lf.lfHeight;
}

// Start-up code reads its profile folder and flags from one global state, so the constructor
// points that state at a scratch folder and resets the two flags before each test body runs.
class StartupDialogs : public ::testing::Test {
protected:
    StartupDialogs() {
        // The process id keeps test processes running side by side out of each other's folder.
        // Tests within one process reuse the name, which is why the destructor has to delete the
        // folder.
        profile = fs::temp_directory_path() / ("tam-startup-dialogs-" + std::to_string(::getpid()));
        fs::create_directories(profile);
        auto& state = tlyn_core::g_startup_state();
        state.profile_path = profile.string();
        state.safe_mode = false;
        state.troubleshooter_requested = false;
    }
    ~StartupDialogs() override {
        tlyn_core::g_startup_state().profile_path.clear();
        fs::remove_all(profile);
    }

    fs::path profile;
    ui::test::Driver drv;
};

TEST_F(StartupDialogs, UiCoreWindowsDemoAbnormalShutdownShowsItsHeadlineAndLinks) {
    drv.expect_modal(r::abnormal_shutdown_dialog, [](ui::test::Driver& d) {
        EXPECT_EQ(d.title(), "tamberlyne abnormal shutdown");
        // Headline height over the dialog's own font height. The tolerance leaves room for whole
        // pixels: 1.5 times 13 is 19.5, and both 19/13 (1.46) and 20/13 (1.54) pass.
        const double ratio =
            static_cast<double>(font_height(d.item(r::startup_headline))) / font_height(d.current());
        EXPECT_NEAR(ratio, 1.5, 0.1);
        EXPECT_TRUE(d.visible(r::abnormal_safe_mode));
        EXPECT_TRUE(d.visible(r::abnormal_normal));
        EXPECT_FALSE(d.visible(r::abnormal_troubleshooter));
        EXPECT_FALSE(d.enabled(r::abnormal_troubleshooter));
        // Button types are numbers within the style's low bits, not separate flags, so the mask
        // has to isolate them before the comparison.
        for (int id : {r::abnormal_safe_mode, r::abnormal_normal})
            EXPECT_EQ(ui::GetWindowLongPtr(d.item(id), ui::GWL_STYLE) & ui::BS_TYPEMASK, ui::BS_COMMANDLINK);
        d.lint_layout();
        d.snapshot(d.current(), "UiAbnormalShutdown");
        d.click(r::abnormal_normal);
    });
    // Starts as true so that the check below proves ask() wrote the unticked box's answer;
    // starting from false would pass even if nothing were stored.
    bool remember = true;
    EXPECT_EQ(tlyn_core::dialog_abnormal_shutdown_prompt().ask(remember),
              tlyn_core::abnormal_shutdown_normal);
    EXPECT_FALSE(remember);
}

TEST_F(StartupDialogs, EachChoiceAnswersAsTheTerminalDoes) {
    struct row {
        const char* name;
        int link; // 0: the dialog is closed
        bool tick;
        bool safe_mode;
        bool shuts_down;
    };
    // The ticked row must stay last: it leaves the marker file in the profile, and the call after
    // the loop relies on that file to get by without a dialog.
    for (const row& row :
         {row{"safe mode", r::abnormal_safe_mode, false, true, false},
          row{"normal", r::abnormal_normal, false, false, false}, row{"closed", 0, false, false, true},
          row{"normal, not again", r::abnormal_normal, true, false, false}}) {
        SCOPED_TRACE(row.name);
        // Undo what the previous row left behind. The first row turns safe mode on, which would
        // spoil the "normal" row, and a leftover marker file would keep the dialog from opening.
        tlyn_core::g_startup_state().safe_mode = false;
        fs::remove(profile / "nobadshutdown");
        drv.expect_modal(r::abnormal_shutdown_dialog, [&](ui::test::Driver& d) {
            // The tick has to come before the click, because following a link closes the dialog.
            if (row.tick) d.check(r::abnormal_do_not_show, true);
            if (row.link)
                d.click(row.link);
            else
                d.key("Escape");
        });
        bool shut_down = false;
        // Closing the dialog is reported by an exception. Turning it into a flag lets the same
        // three checks run for rows that throw and rows that return.
        try {
            tlyn_core::abnormal_shutdown_dialog(tlyn_core::dialog_abnormal_shutdown_prompt());
        } catch (const exception_shutdownrequest&) {
            shut_down = true;
        }
        EXPECT_EQ(shut_down, row.shuts_down);
        EXPECT_EQ(tlyn_core::g_startup_state().safe_mode.load(), row.safe_mode);
        EXPECT_EQ(fs::exists(profile / "nobadshutdown"), row.tick);
    }
    // Asked not to show it again: no dialog (one would fail the test).
    tlyn_core::abnormal_shutdown_dialog(tlyn_core::dialog_abnormal_shutdown_prompt());
}

TEST_F(StartupDialogs, UiCoreWindowsDemoFirstRunLinksAnswerAndClosingEndsStartUp) {
    struct row {
        int link;
        bool import;
    };
    for (const row& row : {row{r::first_run_import, true}, row{r::first_run_fresh, false}}) {
        drv.expect_modal(r::first_run_dialog, [&](ui::test::Driver& d) {
            EXPECT_EQ(d.title(), "tamberlyne");
            d.click(row.link);
        });
        EXPECT_EQ(tlyn_core::first_run_dialog(nullptr), row.import);
    }
    drv.expect_modal(r::first_run_dialog, [](ui::test::Driver& d) {
        const double ratio =
            static_cast<double>(font_height(d.item(r::startup_headline))) / font_height(d.current());
        EXPECT_NEAR(ratio, 1.5, 0.1);
        d.lint_layout();
        d.snapshot(d.current(), "UiFirstRun");
        // Sent last in the handler, since it ends the dialog without an answer; the call below
        // must then throw instead of returning a choice.
        ui::SendMessage(d.current(), ui::WM_CLOSE, 0, 0);
    });
    EXPECT_THROW(tlyn_core::first_run_dialog(nullptr), exception_shutdownrequest);
}

} // namespace
