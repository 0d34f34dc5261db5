// The update check's result dialog as a user meets it: its caption, texts,
// the Download button and the focus, and what its buttons do.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/testing/driver.h"
#include "plugins/video/core/translation.h"
#include "plugins/video/tests/support/video_test_env.h"
#include "plugins/video/ui/dialog/check_dialog.h"

using namespace video_test;
using plugin_update::CheckResult;

namespace {

class CheckDialog : public ::testing::Test {
protected:
    void SetUp() override {
        core();
        const std::string bin = dir / "bin";
        std::filesystem::create_directories(bin);
        std::ofstream(bin + "/xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << (dir / "opened") << "'\n";
        ::chmod((bin + "/xdg-open").c_str(), 0755);
        m_path = std::getenv("PATH") ? std::getenv("PATH") : "";
        ::setenv("PATH", (bin + ":" + m_path).c_str(), 1);
    }
    void TearDown() override { ::setenv("PATH", m_path.c_str(), 1); }

    ui::test::Driver drv;
    TestDir dir;

private:
    std::string m_path;
};

} // namespace

TEST_F(CheckDialog, ANewerVersionOffersTheDownloadPage) {
    CheckResult result{"Deridod 3.9.6", "New version is available", "Newer version 3.9.7 is available on the server",
                       true, true};
    ui::HWND dialog = plugin_update::CCheckForUpdateDlg::Show(result, nullptr);
    ASSERT_NE(dialog, nullptr);
    drv.use(dialog);
    drv.pump();
    EXPECT_EQ(drv.title(), "Deridod 3.9.6");
    EXPECT_EQ(drv.text(plugin_update::kCheckHeading), "New version is available");
    EXPECT_EQ(drv.text(plugin_update::kCheckText), "Newer version 3.9.7 is available on the server");
    EXPECT_TRUE(drv.visible(ui::IDOK));
    EXPECT_EQ(drv.text(ui::IDOK), "Download");
    EXPECT_FALSE(drv.visible(plugin_update::kCheckUnused));
    EXPECT_EQ(drv.focus(), ui::IDOK);
    // The heading in bold, a tenth higher than the text beside it.
    ui::LOGFONT heading{}, text{};
    ui::GetObject(reinterpret_cast<ui::HGDIOBJ>(ui::SendMessage(drv.item(plugin_update::kCheckHeading), ui::WM_GETFONT, 0, 0)),
                  sizeof heading, &heading);
    ui::GetObject(reinterpret_cast<ui::HGDIOBJ>(ui::SendMessage(drv.item(plugin_update::kCheckText), ui::WM_GETFONT, 0, 0)),
                  sizeof text, &text);
    EXPECT_EQ(heading.lfWeight, 700);
    EXPECT_EQ(heading.lfHeight, std::lround(text.lfHeight * 1.1));
    drv.click(ui::IDOK);
    drv.pump();
    EXPECT_FALSE(ui::IsWindow(dialog));
    EXPECT_EQ(read_file(dir / "opened"), "https://www.deridod.invalid/download/\n");
}

TEST_F(CheckDialog, NoUpdateAndErrorsOnlyClose) {
    for (const CheckResult& result :
         {CheckResult{"Deridod 3.9.6", "No update needed", "You have the latest Deridod version", false, false},
          CheckResult{"Deridod 3.9.6", "Error", "server error (404) from www.deridod.invalid", false, false}}) {
        SCOPED_TRACE(result.heading);
        ui::HWND dialog = plugin_update::CCheckForUpdateDlg::Show(result, nullptr);
        ASSERT_NE(dialog, nullptr);
        drv.use(dialog);
        drv.pump();
        EXPECT_EQ(drv.text(plugin_update::kCheckHeading), result.heading);
        EXPECT_EQ(drv.text(plugin_update::kCheckText), result.text);
        EXPECT_FALSE(drv.visible(ui::IDOK));
        EXPECT_EQ(drv.focus(), ui::IDCANCEL);
        drv.click(ui::IDCANCEL);
        drv.pump();
        EXPECT_FALSE(ui::IsWindow(dialog));
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "opened"));
}

TEST_F(CheckDialog, AFinishedCheckIsShownByTheDialog) {
    // The local file announces 3.9.7; the finished check hands its result on.
    std::ofstream(plugin_update::LocalVersionFilePath(), std::ios::trunc)
        << "<?xml version=\"1.0\"?>\n<body>\n  <version major=\"3\" minor=\"9\" build=\"7\"/>\n</body>\n";
    plugin_update::ResultPresenter presenter = plugin_update::SetResultPresenter({});
    ASSERT_TRUE(presenter);
    plugin_update::SetResultPresenter(presenter);
    presenter(plugin_update::DescribeCheckResult(""), {});
    drv.pump();
    ui::HWND dialog = ui::GetActiveWindow();
    ASSERT_NE(dialog, nullptr);
    drv.use(dialog);
    EXPECT_EQ(drv.title(), std::string(GetComponentName()) + " 3.9.6");
    EXPECT_EQ(drv.text(plugin_update::kCheckText), "Newer version 3.9.7 is available on the server");
    EXPECT_EQ(drv.focus(), ui::IDOK);
    drv.click(ui::IDCANCEL);
    drv.pump();
    EXPECT_FALSE(ui::IsWindow(dialog));
}
