// The password edit: it keeps what is typed, draws a star for it, and never
// lets its text reach the clipboard.
#include <functional>
#include <string>

#include "platform/ui/core/accessibility.h"

#include "platform/ui/controls/tests/dialog_fixture.h"

namespace dialog_test {
namespace {

// The ids only need to be unique within the dialog; kPasswords names the template itself.
enum : int { kPasswords = 122, kSecret = 50, kStars = 51 };

// Both edits have the same size and scroll style and differ only in ES_PASSWORD, which lets the
// star test compare them pixel by pixel.
constexpr DialogItem kPasswordItems[] = {
    {kSecret, "Edit", "", 7, 7, 100, 14, WS_VISIBLE | WS_TABSTOP | ES_PASSWORD | ES_AUTOHSCROLL},
    {kStars, "Edit", "", 7, 27, 100, 14, WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL},
};

constexpr DialogTemplate kPasswordTemplate{.id = kPasswords,
                                           .cx = 120,
                                           .cy = 50,
                                           .style = WS_POPUP,
                                           .caption = "Passwords",
                                           .items = kPasswordItems};

class PasswordEditTest : public DialogTest {
protected:
    PasswordEditTest() {
        // The fixture is built anew for each test, so the static makes the registration run once
        // per process and not once per test.
        static const bool registered = register_dialog(module(), &kPasswordTemplate);
        (void)registered;
        dlg = open(kPasswords);
    }
    HWND dlg = nullptr;
};

TEST_F(PasswordEditTest, KeepsTheTextAndDrawsStars) {
    drv.type(kSecret, "pw");
    EXPECT_EQ(drv.text(kSecret), "pw");
    // Two stars for the two characters of "pw"; another count would paint a different picture and
    // the comparison would fail.
    SetDlgItemText(dlg, kStars, "**");
    // Neither edit focused, so that no caret differs.
    SetFocus(nullptr);
    drv.pump();
    RECT a, b, top;
    GetWindowRect(GetDlgItem(dlg, kSecret), &a);
    GetWindowRect(GetDlgItem(dlg, kStars), &b);
    GetWindowRect(dlg, &top);
    int differing = 0;
    // Window rectangles are in screen coordinates and pixel() takes them relative to the dialog's
    // window, hence the subtraction of top. The size of the first edit serves for both, so the
    // template must keep them equally large.
    for (int y = 0; y < a.bottom - a.top; ++y)
        for (int x = 0; x < a.right - a.left; ++x)
            differing += pixel(dlg, a.left - top.left + x, a.top - top.top + y) !=
                         pixel(dlg, b.left - top.left + x, b.top - top.top + y);
    EXPECT_EQ(differing, 0);
}

TEST_F(PasswordEditTest, CopyAndCutLeaveTheClipboardAlone) {
    // Starts from an empty clipboard, so that text found there later can only have come from the
    // edit.
    drv.set_clipboard({});
    drv.type(kSecret, "secret");
    drv.key("Ctrl+A");
    drv.key("Ctrl+C");
    drv.key("Ctrl+X");
    EXPECT_TRUE(drv.clipboard().empty());
    EXPECT_EQ(drv.text(kSecret), "secret");
}

TEST_F(PasswordEditTest, AScreenReaderIsToldItIsProtectedAndReadsNoText) {
    drv.type(kSecret, "secret");
    drv.type(kStars, "plain");
    const acc::node tree = drv.accessible_tree(dlg);
    int protected_boxes = 0, plain_values = 0;
    // A std::function and not auto, because the lambda has to call itself by name to reach the
    // children.
    std::function<void(const acc::node&)> walk = [&](const acc::node& n) {
        EXPECT_EQ(n.name.find("secret"), std::string::npos);
        if (n.value) EXPECT_EQ(n.value->find("secret"), std::string::npos);
        if (n.state & STATE_SYSTEM_PROTECTED) ++protected_boxes;
        // The plain edit is the control case: without it the test would also pass if no edit
        // reported a value at all.
        if (n.value && *n.value == "plain") ++plain_values;
        for (const acc::node& child : n.children)
            walk(child);
    };
    walk(tree);
    EXPECT_EQ(protected_boxes, 1);
    EXPECT_EQ(plain_values, 1) << "a plain edit still reads its text";
}

} // namespace
} // namespace dialog_test
