// The lyrics source's settings dialog as a user meets it, opened through the
// source's settings call: what it shows, what OK, Cancel and Reset store,
// the refused outside search without a key, a second opening, help, and
// its window going with the source.
#include "plugins/video/ui/lyrics/lyric_settings_dlg.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"
#include "plugins/video/core/program_services.h"
#include "plugins/video/core/settings.h"
#include "plugins/video/core/translation.h"
#include "plugins/video/feeds/settings/page_settings.h"
#include "plugins/video/tests/support/video_test_env.h"
#include "plugins/video/ui/dialog/tests/support/lyric_settings_controls.h"
#include "sdk/net/web_address_opener.h"

namespace {

using namespace zu::lyrics;

// Takes the place of the service that opens web pages, so a help request leaves its address in a
// list and no browser starts.
class RecordingOpener : public web_address_opener {
public:
    void open(platform::window_handle, const char* url) override { opened.emplace_back(url); }
    std::vector<std::string> opened;
};

// Globals, because the message box runner is a plain function that has no access to the fixture.
// SetUp empties both lists.
std::vector<std::string> g_boxes;
std::vector<unsigned> g_box_styles;
// Answers OK at once, so a message box never waits for a user.
int RecordBox(const std::string& text, unsigned style, void*, const std::string&) {
    g_boxes.push_back(text);
    g_box_styles.push_back(style);
    return ui::IDOK;
}

class LyricSettings : public ::testing::Test {
protected:
    void SetUp() override {
        video_test::core();
        // The "Lyrics3" repository comes with the start-up stages.
        static const bool started = [] {
            // The stages run in rising order and once in the process, since this is the
            // initialiser of a static; later tests find them done.
            for (uint32_t stage : {0u, 10u, 20u, 30u})
                video_test::run_stage(stage);
            return true;
        }();
        ASSERT_TRUE(started);
        ui::register_controls();
        // Other openers are dropped first, so a help request can reach the recorder alone.
        video_test::core().clear_class(web_address_opener::class_guid);
        video_test::core().add<web_address_opener>(service_ptr_t<web_address_opener>(&opener));
        SetMessageBoxRunner(&RecordBox);
        g_boxes.clear();
        g_box_styles.clear();
        // The settings live as long as the process, so each test starts by putting them back to
        // their defaults; otherwise results would depend on the order of the tests.
        page_settings::lyrics_criteria.reset();
        page_settings::subtitle_list_timeout.reset();
        page_settings::subtitle_download_timeout.reset();
        page_settings::external_lyrics_search.reset();
        page_settings::external_search_pattern.reset();
        settings::yt_api_key.set("");
        // The dialog belongs to whoever calls the factory; the fixture keeps a bare pointer for
        // looking at it. Those pointers are good while the dialogs live, so nothing may use them
        // after the source has been released.
        SetSettingsDialogFactory([this] {
            auto dialog = std::make_unique<CLyricSettingsDlg>();
            made.push_back(dialog.get());
            return dialog;
        });
        // Created after the factory is set, so that the dialog it opens is one the fixture knows.
        source = new service_impl_t<LyricSource>();
    }
    void TearDown() override {
        // The source goes first, and an open dialog with it, while the factory, the box runner and
        // the opener are still in place.
        source.release();
        SetSettingsDialogFactory({});
        SetMessageBoxRunner(nullptr);
        settings::yt_api_key.set("");
        // The opener is a member of the fixture, so the core must drop its pointer before the
        // fixture is destroyed.
        video_test::core().clear_class(web_address_opener::class_guid);
    }
    // Opens the dialog as the component does; the driver then works it.
    ui::HWND Open() {
        // The factory isn't called again for a source that already has its dialog object, so the
        // last entry of the list serves a reopening too. An empty list means that no dialog was
        // made, and the result is null.
        source->show_config({});
        drv.pump();
        if (made.empty()) return nullptr;
        ui::HWND window = made.back()->Window();
        drv.use(window);
        return window;
    }
    // Works through focus and keys as a user does. An empty text can't be typed, so there the
    // selected text is deleted instead.
    void Replace(int id, const std::string& text) {
        drv.click(id);
        drv.key("Ctrl+A");
        if (text.empty())
            drv.key("Delete");
        else
            drv.chr(text);
    }

    ui::test::Driver drv;
    service_impl_single_t<RecordingOpener> opener;
    service_ptr_t<LyricSource> source;
    std::vector<CLyricSettingsDlg*> made;
};

TEST_F(LyricSettings, ItShowsTheStoredSettingsUnderTheDisplayName) {
    // A value other than the default of 5000, so the box below can show 7000 only if it read the
    // store. The download timeout is left alone and shows its default.
    page_settings::subtitle_list_timeout.set(7000);
    ui::HWND window = Open();
    ASSERT_TRUE(window);
    EXPECT_EQ(drv.title(), GetComponentName());
    EXPECT_EQ(drv.text(kListTimeoutEdit), "7000");
    EXPECT_EQ(drv.text(kDownloadTimeoutEdit), "5000");
    EXPECT_FALSE(drv.checked(kExternalSearchCheck));
    EXPECT_EQ(drv.text(kPatternEdit), page_settings::kExternalSearchPatternDefault);
    EXPECT_FALSE(drv.enabled(kPatternEdit));
    EXPECT_FALSE(drv.enabled(kPatternLabel));
    EXPECT_EQ(drv.text(kCriteriaCombo), "Original language");
    // This style gives the title bar its question mark button.
    EXPECT_TRUE(ui::GetWindowLongPtr(window, ui::GWL_EXSTYLE) & ui::WS_EX_CONTEXTHELP);
    drv.lint_layout();
    drv.snapshot(window);
}

TEST_F(LyricSettings, WithoutAKeyTheOutsideSearchIsSwitchedOffAndRefused) {
    // SetUp has emptied the key, so this is a stored setting that can't be honoured.
    page_settings::external_lyrics_search.set(true);
    ASSERT_TRUE(Open());
    // Written while the dialog opens, before a button is pressed, which is why Cancel doesn't
    // bring the old value back.
    EXPECT_FALSE(page_settings::external_lyrics_search.get()) << "stored off at opening";
    EXPECT_FALSE(drv.checked(kExternalSearchCheck));
    drv.click(ui::IDCANCEL);
    EXPECT_FALSE(ui::IsWindow(made.back()->Window()));
    EXPECT_FALSE(page_settings::external_lyrics_search.get()) << "and stays off after Cancel";

    ASSERT_TRUE(Open());
    // The click would check the box; with no key it shows the message and the box ends up
    // unchecked again.
    drv.click(kExternalSearchCheck);
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_EQ(g_boxes[0], "Deridod API key is not configured. More info: " + LimitationsPage());
    // The bits 0xF0 of a message box style hold the icon; masking them leaves the choice of
    // buttons out of the comparison.
    EXPECT_EQ(g_box_styles[0] & 0xF0, 0x30u) << "the warning icon";
    EXPECT_FALSE(drv.checked(kExternalSearchCheck));
    EXPECT_FALSE(drv.enabled(kPatternEdit));

    // With a key the box is checked and the pattern can be edited.
    settings::yt_api_key.set("KEY");
    // The same window has been open since the refusal, so the key is looked up at the click and
    // not just at opening.
    drv.click(kExternalSearchCheck);
    EXPECT_EQ(g_boxes.size(), 1u);
    EXPECT_TRUE(drv.checked(kExternalSearchCheck));
    EXPECT_TRUE(drv.enabled(kPatternEdit));
    drv.click(ui::IDOK);
    EXPECT_TRUE(page_settings::external_lyrics_search.get());
}

TEST_F(LyricSettings, NumbersAreClampedOrDefaultedAtOk) {
    ASSERT_TRUE(Open());
    // Above the top of 60000, so OK stores 60000. The emptied box below has no number at all and
    // stores the default, 5000.
    Replace(kListTimeoutEdit, "70000");
    Replace(kDownloadTimeoutEdit, "");
    drv.click(ui::IDOK);
    EXPECT_EQ(page_settings::subtitle_list_timeout.get(), 60000u);
    EXPECT_EQ(page_settings::subtitle_download_timeout.get(), 5000u);

    ASSERT_TRUE(Open());
    EXPECT_EQ(drv.text(kListTimeoutEdit), "60000");
    // Had Cancel stored it, 12 would have become 1000, so an unchanged 60000 tells the two apart.
    Replace(kListTimeoutEdit, "12");
    drv.click(ui::IDCANCEL);
    EXPECT_EQ(page_settings::subtitle_list_timeout.get(), 60000u) << "Cancel stores nothing";
    ASSERT_TRUE(Open());
    Replace(kListTimeoutEdit, "12");
    drv.click(ui::IDOK);
    // Below the least value, 12 is raised to 1000.
    EXPECT_EQ(page_settings::subtitle_list_timeout.get(), 1000u);
}

TEST_F(LyricSettings, ResetFollowsTheDefaultsAndRestoresThem) {
    ASSERT_TRUE(Open());
    EXPECT_FALSE(drv.enabled(kResetButton)) << "everything at its default";
    settings::yt_api_key.set("KEY");
    // The button follows the present state of the controls: checked differs from the default and
    // enables it, unchecked again matches and disables it.
    drv.click(kExternalSearchCheck);
    EXPECT_TRUE(drv.enabled(kResetButton));
    drv.click(kExternalSearchCheck);
    EXPECT_FALSE(drv.enabled(kResetButton));
    // The pattern can be edited only while the search is on, so the box is checked for the edit
    // and unchecked after it. That leaves the pattern as the one difference from the defaults.
    drv.click(kExternalSearchCheck);
    drv.click(kPatternEdit);
    drv.key("End");
    drv.chr("x");
    drv.click(kExternalSearchCheck);
    EXPECT_TRUE(drv.enabled(kResetButton)) << "one changed character of the pattern";

    // A second difference, so Reset has a number and a text to put back.
    Replace(kListTimeoutEdit, "2000");
    drv.click(kResetButton);
    EXPECT_EQ(drv.text(kListTimeoutEdit), "5000");
    EXPECT_EQ(drv.text(kDownloadTimeoutEdit), "5000");
    EXPECT_FALSE(drv.checked(kExternalSearchCheck));
    EXPECT_EQ(drv.text(kPatternEdit), page_settings::kExternalSearchPatternDefault);
    EXPECT_FALSE(drv.enabled(kResetButton));
    // Reset has filled the controls; the stored values are compared after OK.
    drv.click(ui::IDOK);
    EXPECT_EQ(page_settings::subtitle_list_timeout.get(), 5000u);
    EXPECT_EQ(page_settings::external_search_pattern.get(), page_settings::kExternalSearchPatternDefault);
    EXPECT_EQ(page_settings::lyrics_criteria.get(), page_settings::kLyricsCriteriaDefault);
}

TEST_F(LyricSettings, OpenedWithTheSearchOnResetStaysEnabledUntilAChange) {
    settings::yt_api_key.set("KEY");
    // With a key the stored setting survives the opening, unlike in the test without one.
    page_settings::external_lyrics_search.set(true);
    ASSERT_TRUE(Open());
    EXPECT_TRUE(drv.checked(kExternalSearchCheck));
    // The search is off by default, so a dialog that opens with it on already differs from the
    // defaults.
    EXPECT_TRUE(drv.enabled(kResetButton));
    EXPECT_TRUE(drv.enabled(kPatternEdit));
}

TEST_F(LyricSettings, ASecondShowBringsTheOpenWindowForward) {
    ui::HWND first = Open();
    ASSERT_TRUE(first);
    // Takes the active state away first, so that finding the window active below is the work of
    // the second call.
    ui::SetActiveWindow(nullptr);
    source->show_config({});
    drv.pump();
    // No second dialog object was made, and the window is still the same one.
    EXPECT_EQ(made.size(), 1u);
    EXPECT_EQ(made.back()->Window(), first);
    EXPECT_EQ(ui::GetActiveWindow(), first);
    // After closing, the same object opens a new window.
    drv.click(ui::IDCANCEL);
    ui::HWND second = Open();
    EXPECT_EQ(made.size(), 1u);
    EXPECT_TRUE(ui::IsWindow(second));
}

TEST_F(LyricSettings, HelpHandsTheFeaturePageToTheOpenerOnce) {
    ui::HWND window = Open();
    ASSERT_TRUE(window);
    // The help key, pressed wherever the focus is in the dialog.
    drv.key("F1");
    EXPECT_EQ(opener.opened,
              (std::vector<std::string>{"https://www.deridod.invalid/help/video_subtitles_as_lyrics/"}));
    // The command that the title bar's question mark button sends. It reaches the same opener,
    // making the second entry.
    ui::SendMessage(window, ui::WM_SYSCOMMAND, ui::SC_CONTEXTHELP, 0);
    EXPECT_EQ(opener.opened.size(), 2u);
}

// The help key works wherever the focus is: each control hands the page
// over once, keeps the focus, and nothing is pressed or stored.
TEST_F(LyricSettings, TheHelpKeyWorksFromEveryControlOnce) {
    // With a key and the search on, every control takes the focus.
    settings::yt_api_key.set("KEY");
    page_settings::external_lyrics_search.set(true);
    page_settings::subtitle_list_timeout.set(7000);
    ui::HWND window = Open();
    ASSERT_TRUE(window);
    const std::string page = lyric_settings_test::kHelpPage;
    const auto& controls = lyric_settings_test::kFocusable;
    for (const auto& c : controls) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(drv.enabled(c.id));
        // Emptied for each control, so exactly one address in the list means one request for this
        // press.
        opener.opened.clear();
        ui::SetFocus(ui::GetDlgItem(window, c.id));
        // If the focus had gone elsewhere the key would test another control, so the round stops
        // here.
        ASSERT_EQ(drv.focus(), c.id);
        drv.key("F1");
        EXPECT_EQ(opener.opened, (std::vector<std::string>{page}));
        EXPECT_EQ(drv.focus(), c.id);
        EXPECT_TRUE(ui::IsWindow(window)) << "neither OK nor Cancel was pressed";
        EXPECT_TRUE(g_boxes.empty());
    }
    // After F1 on each of the controls the check box, the text and the stored number are as they
    // were at opening.
    EXPECT_TRUE(drv.checked(kExternalSearchCheck));
    EXPECT_EQ(drv.text(kListTimeoutEdit), "7000");
    EXPECT_EQ(page_settings::subtitle_list_timeout.get(), 7000u);
}

TEST_F(LyricSettings, AnOpenWindowGoesWithItsSource) {
    ui::HWND window = Open();
    ASSERT_TRUE(window);
    // Nothing is clicked: releasing the source alone must take the window down. The handle was
    // saved before, as the dialog object may be gone too.
    source.release();
    EXPECT_FALSE(ui::IsWindow(window));
}

} // namespace
