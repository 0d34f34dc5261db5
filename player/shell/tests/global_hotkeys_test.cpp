// Global hotkeys on the headless backend: which keys are grabbed for the
// table's global entries, what a refusal leaves, and a press running its
// entry later from the main loop.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"
#include "player/shell/keyboard/global_hotkeys.h"
#include "player/shell/keyboard/shortcut_dispatch.h"
#include "player/shell/keyboard/shortcut_table.h"
#include "player/shell/tests/support/shell_env.h"
#include "sdk/ui/mainmenu.h"

using namespace tlyn_shell;

namespace {

// Feeds shortcut tables to the hotkey code and compares three results: the registration list, the
// hidden window's handle and the grabs the headless backend recorded. The table and the
// registrations live outside the fixture, so SetUp and TearDown both clear them. Commands come
// from one fake service that appends a word to g_ran, which is how a test sees that an entry ran.
// A desktop press is injected with press_grab, and its command shows up only after the driver has
// pumped the message loop.
constexpr GUID play_guid = {0x61000001, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr GUID stop_guid = {0x61000002, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};
// Bit 16 marks an entry as global. Below it the low byte is the virtual key and bits 8 to 11 are
// Shift, Ctrl, Alt and Win, so ctrl_alt_p with the flag is 0x10000 | 0x600 | 0x50 = 0x10650.
constexpr uint32_t global_flag = 0x10000;
constexpr uint32_t ctrl_alt_p = 0x600 | 'P';
constexpr uint32_t ctrl_alt_s = 0x600 | 'S';
// The same Ctrl+Alt in the backend's own bits; grabs are recorded and compared in this form, not
// in the 0x600 form of the table.
constexpr ui::UINT ctrl_alt = ui::grab_control | ui::grab_alt;

// Namespace scope because the fake service outlives any one test; SetUp empties it so that no run
// is counted twice.
std::vector<std::string> g_ran;

class transport : public mainmenu_commands {
public:
    uint32_t command_count() override { return 2; }
    // Index 0 is play and any other index answers as stop, which holds only while command_count
    // stays at 2.
    GUID command_guid(uint32_t i) override { return i == 0 ? play_guid : stop_guid; }
    void command_name(uint32_t i, zcl::string_base& out) override { out.set_bounded(i == 0 ? "Play" : "Stop"); }
    bool command_description(uint32_t, zcl::string_base&) override { return false; }
    GUID parent_group() override { return zcl::guid_null; }
    uint32_t sort_priority() override { return 0; }
    bool command_display(uint32_t i, zcl::string_base& name, uint32_t& flags) override {
        command_name(i, name);
        flags = 0;
        return true;
    }
    void execute_command(uint32_t i, service_ptr) override { g_ran.push_back(i == 0 ? "play" : "stop"); }
};

// One object for the whole program; SetUp registers its address with each test's fresh
// environment.
service_impl_single_t<transport> g_transport;

shortcut_record entry(uint32_t key, const GUID& command) {
    shortcut_record r;
    r.key = key;
    r.command = command;
    return r;
}

class global_hotkeys_test : public ::testing::Test {
protected:
    // Runs after env and driver are constructed, so the state is cleared with a backend already in
    // place.
    void SetUp() override {
        g_ran.clear();
        keyboard_shortcuts_unload();
        global_hotkeys_forget();
        env.api.add<mainmenu_commands>(&g_transport);
    }
    // Runs before driver and env are destroyed, so the registrations are dropped while the backend
    // still exists.
    void TearDown() override {
        global_hotkeys_forget();
        keyboard_shortcuts_unload();
    }
    // Stores the table, which grabs its global keys again.
    void store(const shortcut_list& table) { keyboard_shortcuts_store(table); }

    // Declared before driver and therefore destroyed after it.
    shell_test::shell_env env;
    ui::test::Driver driver;
};

// The two Ctrl+Alt+P entries share one registration although their commands differ and another
// entry lies between them. X has no global flag and gets none, so Ctrl+Alt+S follows with
// identifier 1.
TEST_F(global_hotkeys_test, one_grab_per_distinct_key_counted_per_entry) {
    store({entry(ctrl_alt_p | global_flag, play_guid), entry('X', stop_guid),
           entry(ctrl_alt_p | global_flag, stop_guid), entry(ctrl_alt_s | global_flag, stop_guid)});
    const auto& list = global_hotkey_registrations();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].id, 0);
    // The registration keeps the key without the global flag: 0x650, not 0x10650.
    EXPECT_EQ(list[0].key, static_cast<int32_t>(ctrl_alt_p));
    EXPECT_EQ(list[0].count, 2);
    EXPECT_EQ(list[1].id, 1);
    EXPECT_EQ(list[1].count, 1);
    const std::vector<std::pair<ui::UINT, ui::UINT>> grabs = {{'P', ctrl_alt}, {'S', ctrl_alt}};
    EXPECT_EQ(driver.backend().grabs(), grabs);
    EXPECT_NE(global_hotkey_window_handle(), nullptr);
    EXPECT_FALSE(ui::IsWindowVisible(global_hotkey_window_handle()));
}

TEST_F(global_hotkeys_test, modifiers_map_to_the_grab_bits) {
    const struct {
        uint32_t key;
        ui::UINT vk;
        ui::UINT modifiers;
    } cases[] = {
        {0x800 | 0x74, 0x74, ui::grab_win},
        {0x100 | 'A', 'A', ui::grab_shift},
        {'B', 'B', 0},
        {0xF00 | 'C', 'C', ui::grab_win | ui::grab_alt | ui::grab_control | ui::grab_shift},
    };
    // Each store replaces the table of the round before. Comparing with a one-element vector
    // therefore also proves that the previous round's grab was released.
    for (const auto& c : cases) {
        store({entry(c.key | global_flag, play_guid)});
        const std::vector<std::pair<ui::UINT, ui::UINT>> grabs = {{c.vk, c.modifiers}};
        EXPECT_EQ(driver.backend().grabs(), grabs) << std::hex << c.key;
    }
}

TEST_F(global_hotkeys_test, a_refused_key_stays_ungrabbed_and_still_runs_in_the_program) {
    // Must come before store, since storing is what asks the backend for the grab.
    driver.backend().refuse_grab('P', ctrl_alt);
    store({entry(ctrl_alt_p | global_flag, play_guid), entry(ctrl_alt_s | global_flag, stop_guid)});
    const auto& list = global_hotkey_registrations();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].id, -1);
    // The refused key holds no identifier: the next one takes 0.
    EXPECT_EQ(list[1].id, 0);
    // The refusal is not written back to the table: the entry keeps its global flag.
    EXPECT_TRUE(keyboard_shortcuts()[0].key & global_flag);
    EXPECT_FALSE(driver.backend().press_grab('P', ctrl_alt));
    // Registering the refused key again still answers false, yet the count rises from 1 to 2,
    // because counting does not depend on the grab.
    EXPECT_FALSE(register_global_hotkey(ctrl_alt_p));
    EXPECT_EQ(list[0].count, 2);
    // Inside the program the key is an ordinary shortcut.
    EXPECT_TRUE(shortcut_process_key(ctrl_alt_p));
    EXPECT_EQ(g_ran, std::vector<std::string>{"play"});
}

TEST_F(global_hotkeys_test, without_global_entries_nothing_is_grabbed_and_the_window_stays) {
    store({entry(ctrl_alt_p | global_flag, play_guid)});
    ui::HWND window = global_hotkey_window_handle();
    // The same key without the flag: the list and the grabs empty out, while the window keeps its
    // handle for the next global entry.
    store({entry(ctrl_alt_p, play_guid)});
    EXPECT_TRUE(global_hotkey_registrations().empty());
    EXPECT_TRUE(driver.backend().grabs().empty());
    EXPECT_EQ(global_hotkey_window_handle(), window);
    EXPECT_TRUE(ui::IsWindow(window));
}

TEST_F(global_hotkeys_test, identifiers_are_taken_again_from_zero) {
    store({entry(ctrl_alt_p | global_flag, play_guid), entry(ctrl_alt_s | global_flag, stop_guid)});
    // Ctrl+Alt+S held identifier 1 in the first table; alone in the second it gets 0, so an
    // identifier must not be remembered across a store.
    store({entry(ctrl_alt_s | global_flag, stop_guid)});
    ASSERT_EQ(global_hotkey_registrations().size(), 1u);
    EXPECT_EQ(global_hotkey_registrations()[0].id, 0);
    EXPECT_EQ(global_hotkey_registrations()[0].key, static_cast<int32_t>(ctrl_alt_s));
}

TEST_F(global_hotkeys_test, a_press_runs_the_entry_from_the_main_loop_not_inside_the_delivery) {
    store({entry(ctrl_alt_s | global_flag, stop_guid)});
    ASSERT_TRUE(driver.backend().press_grab('S', ctrl_alt));
    // The press was delivered, but the command waits for the loop. Running it inside the delivery
    // would already have filled g_ran here.
    EXPECT_TRUE(g_ran.empty());
    driver.pump();
    EXPECT_EQ(g_ran, std::vector<std::string>{"stop"});
}

TEST_F(global_hotkeys_test, private_messages_with_another_marker_or_an_unknown_id_are_ignored) {
    store({entry(ctrl_alt_s | global_flag, stop_guid)});
    ui::HWND window = global_hotkey_window_handle();
    // wParam carries the registration's identifier and lParam the marker; both must match.
    // SendMessage returns after the window has handled the message, so no pump is needed before
    // g_ran is read.
    ui::SendMessage(window, hotkey_run_message, 0, hotkey_marker + 1);
    ui::SendMessage(window, hotkey_run_message, 7, hotkey_marker);
    EXPECT_TRUE(g_ran.empty());
    ui::SendMessage(window, hotkey_run_message, 0, hotkey_marker);
    EXPECT_EQ(g_ran, std::vector<std::string>{"stop"});
}

// The exit handler leaves nothing of the list and gives the class name back
// once the window is gone, so a later run can make both again.
TEST_F(global_hotkeys_test, the_exit_handler_frees_the_list_and_unregisters_the_class) {
    store({entry(ctrl_alt_p | global_flag, play_guid)});
    ui::HWND window = global_hotkey_window_handle();
    ASSERT_NE(window, nullptr);
    // The window has to go first, because Windows refuses to unregister a class that still has a
    // window.
    ASSERT_TRUE(ui::DestroyWindow(window));
    global_hotkeys_exit();
    EXPECT_TRUE(global_hotkey_registrations().empty());
    // clear() alone would keep the vector's storage; a capacity of 0 shows that the memory was
    // given up too.
    EXPECT_EQ(global_hotkey_registrations().capacity(), 0u);
    store({entry(ctrl_alt_s | global_flag, stop_guid)});
    EXPECT_TRUE(ui::IsWindow(global_hotkey_window_handle()));
    ASSERT_EQ(global_hotkey_registrations().size(), 1u);
    EXPECT_EQ(global_hotkey_registrations()[0].id, 0);
    ASSERT_TRUE(driver.backend().press_grab('S', ctrl_alt));
    driver.pump();
    EXPECT_EQ(g_ran, std::vector<std::string>{"stop"});
}

TEST_F(global_hotkeys_test, a_thread_without_a_message_loop_counts_the_key_and_grabs_nothing) {
    // Any thread counts as the main one until a test pins it.
    std::thread other([] {
        // Both calls fail but land in one registration, leaving a count of 2 and identifier -1,
        // with neither a window nor a grab made.
        EXPECT_FALSE(register_global_hotkey(ctrl_alt_p));
        EXPECT_FALSE(register_global_hotkey(ctrl_alt_p));
    });
    // Joining first makes the thread's writes visible to the reads below.
    other.join();
    ASSERT_EQ(global_hotkey_registrations().size(), 1u);
    EXPECT_EQ(global_hotkey_registrations()[0].id, -1);
    EXPECT_EQ(global_hotkey_registrations()[0].count, 2);
    EXPECT_EQ(global_hotkey_window_handle(), nullptr);
    EXPECT_TRUE(driver.backend().grabs().empty());
}

TEST_F(global_hotkeys_test, registering_off_the_main_thread_is_fatal) {
    // Pins the test's own thread, so the thread started below is no longer taken for the main one.
    env.api.pin_main_thread();
    // The statement runs in a child process, so the fatal stop ends that process and the test goes
    // on to match its error output.
    EXPECT_DEATH(
        {
            std::thread other([] { register_global_hotkey(ctrl_alt_p); });
            other.join();
        },
        "TLYN_BugCheck: core_api::ensure_main_thread");
}

} // namespace
