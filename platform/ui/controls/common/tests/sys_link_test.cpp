// The link control: its markup, notices and keyboard walk.
#include <cstring>
#include <string>
#include <vector>

#include "platform/ui/controls/common/sys_link.h"
#include "platform/ui/controls/tests/dialog_fixture.h"
#include "platform/ui/gdi/text.h"

namespace dialog_test {
namespace {

// Puts a link control between an edit and a button in a small dialog and checks how it draws, what
// it reports and where the focus goes. LinkTest clears the shared g_notices and sets the parent's
// reaction before it opens the dialog; after that the reaction appends one entry for each
// WM_NOTIFY it gets. The tests drive the mouse and keyboard, then compare the list with what the
// markup promises. The edit and the button give Tab a place to come from and a place to leave to.
constexpr int kLinkDialog = 134;
constexpr int kBefore = 80;
constexpr int kLink = 81;
constexpr int kAfter = 82;

constexpr DialogItem kLinkItems[] = {
    {kBefore, "Edit", "", 10, 10, 60, 12, WS_VISIBLE | WS_TABSTOP},
    {kLink, WC_LINK, R"(See <a id="x" href="http://127.0.0.1/">help</a> or <a>more</a>)", 10, 30, 150, 10,
     WS_VISIBLE | WS_TABSTOP},
    {kAfter, "Button", "After", 10, 50, 50, 14, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON},
};
constexpr DialogTemplate kLinkTemplate{
    .id = kLinkDialog, .cx = 170, .cy = 70, .style = WS_POPUP, .caption = "Links", .items = kLinkItems};

// Holds its own copies of the strings, because the NMLINK they come from belongs to the sender and
// is read only during the message.
struct notice {
    UINT code;
    int index;
    std::string id;
    std::string url;
    friend bool operator==(const notice&, const notice&) = default;
};

std::vector<notice> g_notices;

class LinkTest : public DialogTest {
protected:
    LinkTest() {
        register_dialog(module(), &kLinkTemplate);
        g_notices.clear();
        g_react = [](HWND, UINT msg, WPARAM, LPARAM lparam) -> std::optional<INT_PTR> {
            if (msg != WM_NOTIFY) return std::nullopt;
            // Relies on the link being the sender of any WM_NOTIFY in this dialog; neither the
            // code nor the sender is looked at before the cast.
            const auto* n = reinterpret_cast<const NMLINK*>(lparam);
            g_notices.push_back({n->hdr.code, n->item.iLink, n->item.szID, n->item.szUrl});
            return TRUE;
        };
        dlg = open(kLinkDialog);
        link = GetDlgItem(dlg, kLink);
    }

    // The x where the text's prefix ends, in the control's font.
    int x_after(const char* prefix) {
        HDC dc = GetDC(link);
        // A new DC starts with its default font, so the widths would not match the drawn text
        // without this.
        SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessage(link, WM_GETFONT, 0, 0)));
        SIZE size{};
        GetTextExtentPoint32(dc, prefix, static_cast<int>(std::strlen(prefix)), &size);
        ReleaseDC(link, dc);
        return size.cx;
    }

    HWND dlg = nullptr;
    HWND link = nullptr;
};

TEST_F(LinkTest, ShowsThePlainTextWithTheLinksUnderlinedInTheHotLightColour) {
    drv.pump();
    RECT l;
    GetWindowRect(link, &l);
    RECT d;
    GetWindowRect(dlg, &d);
    int hot = 0;
    int hot_under_plain = 0;
    const int see_end = x_after("See ");
    const int help_end = x_after("See help");
    for (int x = 0; x < l.right - l.left; ++x) {
        for (int y = 0; y < l.bottom - l.top; ++y) {
            if (pixel(dlg, l.left - d.left + x, l.top - d.top + y) != GetSysColor(COLOR_HOTLIGHT)) continue;
            ++hot;
            // One pixel of slack at the border, where the first letter of the link may reach back
            // a little.
            if (x < see_end - 1) ++hot_under_plain;
        }
    }
    // A one-pixel underline below "help" alone gives about help_end - see_end pixels, so the
    // letters must have the colour too.
    EXPECT_GT(hot, help_end - see_end);
    EXPECT_EQ(hot_under_plain, 0);
    EXPECT_EQ(get_window_text(link), R"(See <a id="x" href="http://127.0.0.1/">help</a> or <a>more</a>)");
}

TEST_F(LinkTest, AClickNamesTheLinkAndEnterTheFocusedOne) {
    RECT rc;
    GetClientRect(link, &rc);
    // Lands inside "more", the second link: index 1, with neither id nor href, so both strings
    // come back empty.
    drv.mouse_move(link, x_after("See help or m"), rc.bottom / 2);
    drv.mouse_down();
    drv.mouse_up();
    drv.pump();
    EXPECT_EQ(g_notices, (std::vector<notice>{{NM_CLICK, 1, "", ""}}));
    g_notices.clear();
    // Starts the focus ahead of the link control, so that Tab enters it at link 0.
    drv.click(kBefore);
    drv.key("Tab");
    drv.key("Enter");
    EXPECT_EQ(g_notices, (std::vector<notice>{{NM_RETURN, 0, "x", "http://127.0.0.1/"}}));
}

TEST_F(LinkTest, TabWalksTheLinksBeforeLeavingTheControl) {
    drv.click(kBefore);
    drv.key("Tab");
    EXPECT_EQ(drv.focus(), kLink);
    drv.key("Tab");
    EXPECT_EQ(drv.focus(), kLink);
    drv.key("Enter");
    drv.key("Tab");
    EXPECT_EQ(drv.focus(), kAfter);
    drv.key("Shift+Tab");
    // Coming back from the button enters at the last link, so the second Enter reports index 1
    // again.
    EXPECT_EQ(drv.focus(), kLink);
    drv.key("Enter");
    ASSERT_EQ(g_notices.size(), 2u);
    EXPECT_EQ(g_notices[0].index, 1);
    EXPECT_EQ(g_notices[1].index, 1);
}

} // namespace
} // namespace dialog_test
