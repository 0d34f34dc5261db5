// The search-text prompt: what OK returns and when it can be pressed, its
// width-only sizing, and the help page it opens.
#include "plugins/video/search/ui/search_query_dialog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"
#include "plugins/video/core/release_hosts.h"
#include "plugins/video/tests/support/video_test_env.h"
#include "sdk/net/web_address_opener.h"

namespace {

// Keeps the addresses in order instead of opening them. Each is copied into a std::string, so the
// list does not depend on the caller's pointer staying valid.
class RecordingOpener : public web_address_opener {
public:
    void open(platform::window_handle, const char* url) override { opened.emplace_back(url); }
    std::vector<std::string> opened;
};

class QueryDialog : public ::testing::Test {
protected:
    void SetUp() override {
        video_test::core();
        ui::register_controls();
        // The class is emptied before the recorder goes in and again in TearDown, because the
        // registered pointer refers to a member of this fixture, and GoogleTest destroys the
        // fixture after each test.
        video_test::core().clear_class(web_address_opener::class_guid);
        video_test::core().add<web_address_opener>(service_ptr_t<web_address_opener>(&opener));
    }
    void TearDown() override { video_test::core().clear_class(web_address_opener::class_guid); }
    ui::test::Driver drv;
    service_impl_single_t<RecordingOpener> opener;
};

TEST_F(QueryDialog, TheTrimmedTextIsReturnedAndAnEmptyOneCannotBeConfirmed) {
    // The handler has to be queued before SearchQueryDialog is called: that call returns its
    // result after the dialog closes, so the steps inside must run while it is still waiting.
    drv.expect_modal(ss::kQueryDialog, [](ui::test::Driver& d) {
        EXPECT_EQ(d.text(ss::kQueryLabel), "Search query");
        EXPECT_EQ(d.text(ss::kQueryEdit), "  abc  ");
        EXPECT_TRUE(d.enabled(ui::IDOK));
        d.lint_layout();
        d.snapshot(nullptr, "QueryDialog");
        d.click(ui::IDOK);
    });
    EXPECT_EQ(ss::SearchQueryDialog(nullptr, "  abc  "), "abc");
    drv.expect_modal(ss::kQueryDialog, [](ui::test::Driver& d) {
        EXPECT_FALSE(d.enabled(ui::IDOK));
        d.type(ss::kQueryEdit, "x");
        EXPECT_TRUE(d.enabled(ui::IDOK));
        // Blanks and a tab count as no text, so OK goes from enabled with "x" back to disabled.
        ui::SetWindowText(d.item(ss::kQueryEdit), " \t ");
        d.pump();
        EXPECT_FALSE(d.enabled(ui::IDOK));
        d.key("Enter");
        EXPECT_TRUE(ui::IsWindow(d.current())) << "Enter does nothing without text";
        d.click(ui::IDCANCEL);
    });
    EXPECT_EQ(ss::SearchQueryDialog(nullptr, ""), std::nullopt);
}

TEST_F(QueryDialog, OnlyTheWidthFollowsTheFrameAndHelpOpensTheMakersPage) {
    drv.expect_modal(ss::kQueryDialog, [this](ui::test::Driver& d) {
        const ui::HWND dialog = d.current();
        ui::RECT before{};
        ui::GetWindowRect(dialog, &before);
        // Asks for 120 more in width and 90 more in height; the checks below want the 120 granted
        // and the 90 refused. SWP_NOMOVE keeps the top left corner in place, so before.right still
        // serves as the old right edge further down.
        ui::SetWindowPos(dialog, nullptr, 0, 0, before.right - before.left + 120, before.bottom - before.top + 90,
                         ui::SWP_NOMOVE | ui::SWP_NOZORDER);
        d.pump();
        ui::RECT after{};
        ui::GetWindowRect(dialog, &after);
        EXPECT_EQ(after.right - after.left, before.right - before.left + 120);
        EXPECT_EQ(after.bottom - after.top, before.bottom - before.top);
        // The edit widens with the window; OK stays by the corner.
        ui::RECT edit{}, ok{};
        ui::GetWindowRect(d.item(ss::kQueryEdit), &edit);
        ui::GetWindowRect(d.item(ui::IDOK), &ok);
        EXPECT_GT(edit.right - edit.left, 300);
        // With an old right edge of 500 and a button 80 wide, OK's left edge has to lie beyond 500
        // - 30 - 160 = 310.
        EXPECT_GT(ok.left, before.right - 30 - (ok.right - ok.left) * 2);
        d.lint_layout();
        ui::SendMessage(dialog, ui::WM_SYSCOMMAND, ui::SC_CONTEXTHELP, 0);
        EXPECT_EQ(opener.opened,
                  (std::vector<std::string>{std::string(extbin::kMakerSiteRoot) + "/help/search/#Search_replacement"}));
        // The expected address above is built from kMakerSiteRoot itself and would match whatever
        // that constant held, so the scheme is checked on its own. rfind with position 0 tests for
        // a prefix.
        EXPECT_EQ(opener.opened[0].rfind("https://", 0), 0u);
        d.click(ui::IDCANCEL);
    });
    EXPECT_EQ(ss::SearchQueryDialog(nullptr, "q"), std::nullopt);
}

} // namespace
