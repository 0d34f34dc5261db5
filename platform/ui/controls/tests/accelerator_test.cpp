/*
 * Checks that accelerator tables turn key messages into commands, for tables registered by the
 * program and for tables made at run time. The first test hands built messages straight to
 * TranslateAccelerator; the others install it as the driver's pretranslate step and press keys.
 * Either way the outcome is read from g_commands, which is shared and so cleared before each key
 * under test. The installed step points to a local table handle, so each test that installs it
 * takes it out before returning.
 */
#include "platform/ui/controls/accelerator.h"

#include "platform/ui/controls/tests/dialog_fixture.h"

namespace dialog_test {
namespace {

// Covers a key with Ctrl, a bare key, a key with Alt and, without FVIRTKEY, a character matched
// against WM_CHAR.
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
    // Static, so registration runs once however often the test is repeated. Another test registers
    // the same table, so the result is ignored and the tests can run in any order; by the next
    // line the id is taken either way.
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
        // A key message doesn't say which modifiers are down, so they are pressed through the
        // driver and pumped first. Clearing afterwards drops whatever those presses caused.
        drv.pump();
        g_commands.clear();
        MSG m = c.msg;
        EXPECT_EQ(c.command != 0, TranslateAccelerator(dlg, table, &m) != FALSE);
        if (c.command)
            EXPECT_EQ((std::vector<command>{{c.command, 1}}), g_commands);
        else
            EXPECT_TRUE(g_commands.empty());
        // Released again, or a held Ctrl would spoil the cases that follow.
        for (UINT vk : c.held)
            drv.key_up(vk);
        drv.pump();
    }
    MSG m = key_msg(dlg, WM_KEYDOWN, 'Y');
    EXPECT_FALSE(TranslateAccelerator(dlg, nullptr, &m));
}

constexpr ACCEL kRunTimeKeys[] = {
    {FVIRTKEY | FCONTROL, 'K', 4101},
    {FVIRTKEY | FCONTROL | FSHIFT, 'K', 4102},
    {FVIRTKEY, VK_F2, 4103},
};

// The program's loop translates each key it takes through the table, as a
// main window's loop does.
void translate_through(ui::test::Driver& drv, HWND window, const HACCEL* table) {
    // Holds the address of the caller's handle, which must outlive the installed step.
    drv.set_pretranslate(
        [window, table](MSG& m) { return TranslateAccelerator(window, *table, &m) != FALSE; });
}

TEST_F(DialogTest, ATableMadeAtRunTimeCopiesAndTranslatesAsALoadedOne) {
    HACCEL table = CreateAcceleratorTable(kRunTimeKeys, 3);
    ASSERT_NE(nullptr, table);
    // With no destination the call answers with the number of entries; with one, it answers with
    // the number copied, here 2 of 3.
    EXPECT_EQ(3, CopyAcceleratorTable(table, nullptr, 0));
    ACCEL copied[3] = {};
    EXPECT_EQ(2, CopyAcceleratorTable(table, copied, 2));
    EXPECT_EQ(4101, copied[0].cmd);
    EXPECT_EQ(4102, copied[1].cmd);
    EXPECT_EQ(0, copied[2].cmd) << "only the room given is written";

    HWND dlg = open();
    translate_through(drv, dlg, &table);
    g_commands.clear();
    drv.key("Ctrl+K");
    EXPECT_EQ((std::vector<command>{{4101, 1}}), g_commands);

    // A copy made from the copied entries is a table of its own.
    HACCEL again = CreateAcceleratorTable(copied, 2);
    ASSERT_NE(nullptr, again);
    EXPECT_NE(table, again);
    EXPECT_TRUE(DestroyAcceleratorTable(again));

    // The translate step stays installed on purpose, so the next key goes through a handle whose
    // table is gone. The handle then counts no entries and can't be destroyed twice.
    EXPECT_TRUE(DestroyAcceleratorTable(table));
    g_commands.clear();
    drv.key("Ctrl+K");
    EXPECT_TRUE(g_commands.empty()) << "a destroyed table translates nothing";
    EXPECT_EQ(0, CopyAcceleratorTable(table, nullptr, 0));
    EXPECT_FALSE(DestroyAcceleratorTable(table));
    drv.set_pretranslate(nullptr);
}

TEST_F(DialogTest, DestroyingALoadedTableLeavesItWorking) {
    static const bool registered = register_accelerators(module(), &kTable);
    (void)registered;
    HACCEL table = LoadAccelerators(module(), 295);
    ASSERT_NE(nullptr, table);
    // Destroying a loaded table reports success, yet its four entries, its translation and the
    // handle that LoadAccelerators returns all remain.
    EXPECT_TRUE(DestroyAcceleratorTable(table));
    EXPECT_EQ(4, CopyAcceleratorTable(table, nullptr, 0));
    HWND dlg = open();
    translate_through(drv, dlg, &table);
    g_commands.clear();
    drv.key("Ctrl+C");
    EXPECT_EQ((std::vector<command>{{1270, 1}}), g_commands);
    EXPECT_EQ(table, LoadAccelerators(module(), 295));
    drv.set_pretranslate(nullptr);
}

TEST_F(DialogTest, TablesOfNoEntriesOrAHugeCountHaveADefinedAnswer) {
    // Zero, a negative count and missing entries each give no table, not an empty one.
    EXPECT_EQ(nullptr, CreateAcceleratorTable(kRunTimeKeys, 0));
    EXPECT_EQ(nullptr, CreateAcceleratorTable(kRunTimeKeys, -1));
    EXPECT_EQ(nullptr, CreateAcceleratorTable(nullptr, 3));
    // A hundred thousand entries is a table like any other; the last is
    // found.
    std::vector<ACCEL> many(100'000, ACCEL{FVIRTKEY | FCONTROL | FALT, 'Q', 1});
    // The other 99,999 entries are all Ctrl+Alt+Q, so F2 is found only if the search reaches the
    // end, and the count is too large for 16 bits.
    many.back() = ACCEL{FVIRTKEY, VK_F2, 4999};
    HACCEL big = CreateAcceleratorTable(many.data(), static_cast<int>(many.size()));
    ASSERT_NE(nullptr, big);
    EXPECT_EQ(100'000, CopyAcceleratorTable(big, nullptr, 0));
    HWND dlg = open();
    translate_through(drv, dlg, &big);
    g_commands.clear();
    drv.key("F2");
    EXPECT_EQ((std::vector<command>{{4999, 1}}), g_commands);
    drv.set_pretranslate(nullptr);
    EXPECT_TRUE(DestroyAcceleratorTable(big));
    EXPECT_EQ(0, CopyAcceleratorTable(big, nullptr, 0));
    EXPECT_EQ(0, CopyAcceleratorTable(nullptr, nullptr, 0));
    EXPECT_FALSE(DestroyAcceleratorTable(nullptr));
    // A handle never issued names no table.
    int stray = 0;
    // F2 did match in the table just destroyed, so the refusal comes from the handle and not from
    // the key.
    MSG m{};
    m.hwnd = dlg;
    m.message = WM_KEYDOWN;
    m.wParam = VK_F2;
    EXPECT_FALSE(TranslateAccelerator(dlg, reinterpret_cast<HACCEL>(&stray), &m));
}

} // namespace
} // namespace dialog_test
