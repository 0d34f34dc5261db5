// The annotator's texts as a screen reader on the desktop hears them (the
// test runs under scripts/xvfb_run.sh with openbox, which it starts, and at-spi2-core's
// accessibility bus on a private session bus): a page's number box is read
// by the name the annotator gave it, and its status line as a polite live
// region. Peer: the AT-SPI reader of the window layer's bridge tests.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "platform/system/main_loop.h"
#include "platform/ui/backend/gtk/gtk_backend.h"
#include "platform/ui/backend/gtk/tests/peer_output.h"
#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/dialog.h"
#include "platform/ui/core/clock.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "plugins/video/core/ui/annotator.h"

// Last: Xlib's macros.
#include "plugins/video/ui/dialog/desktop_tests/on_the_desktop.h"

namespace {

using namespace ui;

HINSTANCE module() {
    static int tag;
    return reinterpret_cast<HINSTANCE>(&tag);
}

constexpr int kNumber = 301, kSpin = 302, kStatus = 303;
constexpr DialogItem kItems[] = {
    {kNumber, "Edit", "8080", 10, 10, 40, 12, WS_VISIBLE | WS_TABSTOP | WS_BORDER},
    {kSpin, "msctls_updown32", "", 50, 10, 10, 12, WS_VISIBLE},
    {kStatus, "Static", "Saved", 10, 30, 100, 10, WS_VISIBLE},
};
constexpr DialogTemplate kPage{.id = 8851,
                               .cx = 160,
                               .cy = 50,
                               .style = WS_POPUP | WS_CAPTION | WS_VISIBLE,
                               .caption = "Test page",
                               .items = kItems};

INT_PTR plain_dialog(HWND, UINT, WPARAM, LPARAM) {
    return FALSE;
}

class AnnotationsOnTheDesktop : public video_desktop::OnTheDesktop {
protected:
    // What the reader printed for the scenario, while the window layer's
    // loop keeps answering it.
    static std::string read(const std::vector<std::string>& args) {
        std::string quoted;
        for (const std::string& a : args) quoted += (quoted.empty() ? "'" : " '") + a + "'";
        return video_desktop::peer_while_pumping(video_desktop::reader_command(quoted));
    }
};

TEST_F(AnnotationsOnTheDesktop, TheNumberBoxHasItsAnnotatedNameAndTheStatusIsPolite) {
    static const bool registered = register_dialog(module(), &kPage) != FALSE;
    ASSERT_TRUE(registered);
    HWND page = CreateDialogParam(module(), kPage.id, nullptr, plain_dialog, 0);
    ASSERT_NE(page, nullptr);
    ::acc::Annotator annotator;
    annotator.Add(page, ::acc::TextAnnotation{kNumber, "Port", 0, 0});
    annotator.Add(page, ::acc::LiveAnnotation{kStatus, false});
    annotator.Apply();
    const std::string printed = read({"named", "Test page", "Port", "Saved"});
    EXPECT_NE(printed.find("named Port text live=-\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("named Saved label live=polite\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("done"), std::string::npos) << printed;

    annotator.Unapply();
    const std::string after = read({"named", "Test page", "Saved"});
    EXPECT_NE(after.find("named Saved label live=-\n"), std::string::npos) << after;
    DestroyWindow(page);
}

} // namespace
