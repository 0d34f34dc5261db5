// The options pages' text prompt as a user meets it: its size, edit box with
// the cue, buttons and place over the owner; OK hands back what was typed,
// Cancel nothing; in a right-to-left language it is mirrored.
#include "plugins/video/ui/options/string_dlg.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"
#include "plugins/video/core/settings.h"
#include "plugins/video/core/translation.h"
#include "plugins/video/tests/support/video_test_env.h"
#include "sdk/service/component.h"

namespace {

using namespace ui;

constexpr int kPrompt = 0; // a template made in memory has no number

LRESULT plain_window(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    return DefWindowProc(hwnd, msg, wparam, lparam);
}

RECT rect_of(HWND hwnd) {
    RECT r{};
    GetWindowRect(hwnd, &r);
    return r;
}

class StringPrompt : public ::testing::Test {
protected:
    void SetUp() override {
        video_test::core();
        static const bool registered = [] {
            WNDCLASS wc;
            wc.lpfnWndProc = plain_window;
            wc.lpszClassName = "VideoPromptOwner";
            return RegisterClass(&wc) != 0;
        }();
        ASSERT_TRUE(registered);
        owner = CreateWindowEx(0, "VideoPromptOwner", "Owner", WS_POPUP | WS_VISIBLE, 200, 150, 600, 400, nullptr,
                               nullptr, nullptr, nullptr);
        drv.pump();
    }
    void TearDown() override {
        if (IsWindow(owner)) DestroyWindow(owner);
    }

    test::Driver drv;
    HWND owner = nullptr;
};

TEST_F(StringPrompt, OkHandsBackTheTypedTextFromABoxCentredOnItsOwner) {
    RECT client{}, units{0, 0, 300, 47}, frame{};
    std::string cue, shown, ok, cancel;
    DWORD ex_style = 0;
    drv.expect_modal(kPrompt, [&](test::Driver& d) {
        HWND dialog = d.current();
        GetClientRect(dialog, &client);
        MapDialogRect(dialog, &units);
        frame = rect_of(dialog);
        ex_style = static_cast<DWORD>(GetWindowLongPtr(dialog, GWL_EXSTYLE));
        char text[64] = {};
        SendMessage(d.item(71), EM_GETCUEBANNER, reinterpret_cast<WPARAM>(text), sizeof text);
        cue = text;
        shown = get_window_text(d.item(71));
        ok = get_window_text(d.item(IDOK));
        cancel = get_window_text(d.item(IDCANCEL));
        SetWindowText(d.item(71), "");
        d.type(71, "https://example.test/feed");
        d.click(IDOK);
    });
    const std::optional<std::string> answer = options::StringDlg(owner, "Address", "URL", "old");
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, "https://example.test/feed");
    EXPECT_EQ(client.right, units.right) << "300 units wide";
    EXPECT_EQ(client.bottom, units.bottom) << "47 units high";
    EXPECT_EQ(cue, "URL");
    EXPECT_EQ(shown, "old") << "the current text to edit";
    EXPECT_EQ(ok, "OK");
    EXPECT_EQ(cancel, "Cancel");
    EXPECT_EQ(ex_style & WS_EX_LAYOUTRTL, 0u);
    EXPECT_NEAR((frame.left + frame.right) / 2.0, 500, 1.0) << "centred on the owner";
    EXPECT_NEAR((frame.top + frame.bottom) / 2.0, 350, 1.0);
}

TEST_F(StringPrompt, CancelHandsBackNothing) {
    drv.expect_modal(kPrompt, [&](test::Driver& d) {
        d.type(71, "typed");
        d.click(IDCANCEL);
    });
    const options::StringCallback ask = options::CreateStringCallbackUi(owner, "Address", "URL");
    EXPECT_FALSE(ask("old"));
}

// In a language written right to left the prompt is mirrored: the buttons
// show at its left, OK the nearer to the middle.
TEST_F(StringPrompt, RightToLeftTheBoxIsMirroredWithOkAtTheLeft) {
    video_test::TestDir dir;
    module_component_client_get(false).set_library_path((dir / "tam_deridod.so").c_str(), "tam_deridod");
    std::ofstream(dir / "tam_deridod.ar.lang") << "92\tWEXOZU\n94\tar\n99\tArabic\n93\tDeridod\n";
    settings::ui_language.set("ar");
    TheMultiLanguage().Reload();
    ASSERT_TRUE(util::RightToLeft());
    DWORD ex_style = 0;
    RECT ok{}, cancel{}, frame{};
    drv.expect_modal(kPrompt, [&](test::Driver& d) {
        ex_style = static_cast<DWORD>(GetWindowLongPtr(d.current(), GWL_EXSTYLE));
        frame = rect_of(d.current());
        ok = rect_of(d.item(IDOK));
        cancel = rect_of(d.item(IDCANCEL));
        d.click(IDOK);
    });
    EXPECT_EQ(options::StringDlg(owner, "Address", "URL", "x"), std::optional<std::string>("x"));
    EXPECT_NE(ex_style & WS_EX_LAYOUTRTL, 0u);
    EXPECT_LT(ok.right, (frame.left + frame.right) / 2) << "OK shows at the left";
    EXPECT_LT(cancel.right, ok.left) << "and Cancel beyond it";
    module_component_client_get(false).set_library_path("", "");
    video_test::reset_all();
    TheMultiLanguage().Reload();
    EXPECT_FALSE(util::RightToLeft());
}

} // namespace
