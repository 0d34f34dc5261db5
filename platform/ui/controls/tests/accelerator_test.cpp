#include "platform/ui/controls/accelerator.h"

#include "platform/ui/controls/tests/dialog_fixture.h"

namespace dialog_test {
namespace {

constexpr ACCEL kKeys[] = {
    {FVIRTKEY | FCONTROL, 'C', 1270},
    {FVIRTKEY, 'Y', IDYES},
    {FVIRTKEY | FALT, 'N', IDNO},
    {0, '?', 900},
};
constexpr AcceleratorTable kTable{.id = 295, .entries = kKeys};

MSG key_msg(HWND hwnd, UINT msg, WPARAM wparam) {
    MSG m;
    m.hwnd = hwnd;
    m.message = msg;
    m.wParam = wparam;
    return m;
}

struct accel_case {
    const char* name;
    MSG msg;
    std::vector<UINT> held;
    int command; // 0: not translated
};

TEST_F(DialogTest, AcceleratorsMatchKeysWithExactlyTheirModifiers) {
    static const bool registered = register_accelerators(module(), &kTable);
    (void)registered;
    EXPECT_FALSE(register_accelerators(module(), &kTable));
    EXPECT_EQ(nullptr, LoadAccelerators(module(), 296));
    HACCEL table = LoadAccelerators(module(), 295);
    ASSERT_NE(nullptr, table);
    HWND dlg = open();
    const accel_case cases[] = {
        {"Ctrl+C", key_msg(dlg, WM_KEYDOWN, 'C'), {VK_CONTROL}, 1270},
        {"C alone", key_msg(dlg, WM_KEYDOWN, 'C'), {}, 0},
        {"Ctrl+Shift+C", key_msg(dlg, WM_KEYDOWN, 'C'), {VK_CONTROL, VK_SHIFT}, 0},
        {"Y", key_msg(dlg, WM_KEYDOWN, 'Y'), {}, IDYES},
        {"Alt+N", key_msg(dlg, WM_SYSKEYDOWN, 'N'), {VK_MENU}, IDNO},
        {"a character", key_msg(dlg, WM_CHAR, '?'), {}, 900},
        {"a key up", key_msg(dlg, WM_KEYUP, 'Y'), {}, 0},
    };
    for (const accel_case& c : cases) {
        SCOPED_TRACE(c.name);
        for (UINT vk : c.held)
            drv.key_down(vk);
        drv.pump();
        g_commands.clear();
        MSG m = c.msg;
        EXPECT_EQ(c.command != 0, TranslateAccelerator(dlg, table, &m) != FALSE);
        if (c.command)
            EXPECT_EQ((std::vector<command>{{c.command, 1}}), g_commands);
        else
            EXPECT_TRUE(g_commands.empty());
        for (UINT vk : c.held)
            drv.key_up(vk);
        drv.pump();
    }
    MSG m = key_msg(dlg, WM_KEYDOWN, 'Y');
    EXPECT_FALSE(TranslateAccelerator(dlg, nullptr, &m));
}

} // namespace
} // namespace dialog_test
