// The Output page through its dialog: the buffer and fade sliders moved with
// the keyboard, the device list of a fake output manager, what Apply stores
// in the manager and the fade settings, and Reset.
#include "player/shell/preferences/output_page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/controls/controls.h"
#include "platform/ui/controls/common/trackbar.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/testing/driver.h"
#include "player/playback/output/output_device_menu.h"
#include "player/playback/output/output_manager_impl.h"
#include "player/shell/null_output.h"
#include "player/shell/res/playback_page_dialogs.h"
#include "player/shell/tests/support/fake_outputs.h"
#include "player/shell/tests/support/page_host.h"
#include "player/shell/tests/support/shell_env.h"
#include "sdk/config/cfg_var.h"
#include "sdk/testing/recording_ui_control.h"

using namespace tlyn_shell;
using namespace shell_test;
using namespace preferences_state;
namespace r = tlyn_shell::res;

namespace {

// Made-up ids that only have to differ from each other. Device ids are reused under several types,
// so an entry in the list is identified by type and device together.
constexpr GUID type_fader = {0x10000001, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
constexpr GUID type_no_fading = {0x10000002, 0, 0, {0, 0, 0, 0, 0, 0, 0, 2}};
constexpr GUID type_plain = {0x10000003, 0, 0, {0, 0, 0, 0, 0, 0, 0, 3}};
constexpr GUID device_1 = {0x20000001, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
constexpr GUID device_2 = {0x20000002, 0, 0, {0, 0, 0, 0, 0, 0, 0, 2}};

// Pointers to settings shared by the whole process, so whatever a test changes here would leak
// into the next one without the fixture's reset.
config_int_value* const all_fades[] = {&cfg_fade_in_pause, &cfg_fade_out_pause, &cfg_fade_in_seek,
                                       &cfg_fade_out_seek, &cfg_fade_in_manual, &cfg_fade_out_manual};

// Fixture around a fake output manager whose device list, configuration and call counters the
// tests set and read directly. Changes to the manager made before open() are what the page loads.
class OutputPage : public ::testing::Test {
protected:
    OutputPage() {
        env.api.add<output_manager>(manager);
        env.api.add<ui_control>(ui);
        // The flags tell the page whether a type can fade. Plain and Compat both have flags 0, yet
        // only Compat is expected to switch fading off, so there the type id decides.
        for (auto [guid, flags] :
             std::vector<std::pair<GUID, uint32_t>>{{type_fader, output_flag_fader},
                                                    {type_no_fading, output_flag_no_fading},
                                                    {type_plain, 0},
                                                    {output_entry_guid_no_fading_default, 0},
                                                    {output_type_default, output_flag_fader}})
            env.api.add<output_entry>(
                service_ptr_t<output_entry>(new service_impl_t<fake_output_entry>(guid, flags)));
        manager->devices = {{"Speakers", type_fader, device_1},
                            {"Headphones", type_fader, device_2},
                            {"Exclusive", type_no_fading, device_1},
                            {"Plain", type_plain, device_1},
                            {"Compat", output_entry_guid_no_fading_default, device_1},
                            {"Null Output", tlyn::null_output_entry_guid, tlyn::null_output_device_guid}};
        // Type, device, buffer length in seconds, bit depth and flags, in that order.
        manager->config = {type_fader, device_1, 1.0, 16, 0};
        // The settings keep their values in memory for the process: start
        // every test from the defaults, with nothing in the store.
        cfg_fades_enabled.set(false);
        for (auto* fade : all_fades) {
            fade->set(100);
            // Deleted after the value is set, so nothing that set() may have written stays behind;
            // stored() relies on an empty store.
            env.store->deleteConfigInt(cfg_var_store_key(fade->get_guid()).c_str());
        }
    }
    // The page is released before its dialog closes, ahead of the destruction of the manager and
    // the environment.
    ~OutputPage() override {
        page.release();
        host.close();
    }

    void open() { page = host.open(service); }
    // Focuses the slider as the keyboard would and presses the key.
    void press_on(int id, const char* key) {
        ui::SetFocus(drv.item(id));
        drv.key(key);
    }
    // Drops the list down and rolls it up again without choosing. Dropping down is the moment at
    // which the page may ask the manager for devices again.
    void open_device_list() {
        drv.click(r::output_device);
        drv.key("Escape");
    }
    std::string selected_device() { return drv.text(r::output_device); }
    bool stored(config_int_value& fade) {
        // Fade lengths are not negative, so a result of -1 can only be the fallback for a missing
        // key.
        return env.store->getConfigInt(cfg_var_store_key(fade.get_guid()).c_str(), -1) != -1;
    }

    shell_env env;
    service_ptr_t<fake_output_manager> manager = new service_impl_t<fake_output_manager>();
    service_ptr_t<tam_testing::recording_ui_control> ui =
        new service_impl_t<tam_testing::recording_ui_control>();
    ui::test::Driver drv;
    page_host host{drv};
    service_impl_single_t<output_page_service> service;
    service_ptr_t<preferences_page_instance> page;
};

TEST_F(OutputPage, AStoredBufferShowsInTenMillisecondStepsAndApplyStoresTheStep) {
    // 1.234 s is 1234 ms. In 10 ms steps that is position 123, shown as 1230 ms.
    manager->config.buffer_length = 1.234;
    open();
    EXPECT_EQ(ui::SendMessage(drv.item(r::output_buffer), ui::TBM_GETPOS, 0, 0), 123);
    EXPECT_EQ(drv.text(r::output_buffer_text), "1230 ms");
    EXPECT_EQ(selected_device(), "Speakers");
    // Rounding for the slider does not mark the page as changed, yet Apply still writes the
    // rounded 1.23 s.
    EXPECT_EQ(page->get_state(), dark_mode_supported | resettable);
    page->apply();
    EXPECT_DOUBLE_EQ(manager->config.buffer_length, 1.23);
    EXPECT_EQ(manager->config.output, type_fader);
    EXPECT_EQ(manager->config.device, device_1);
}

TEST_F(OutputPage, ChoosingADeviceKeepsTheStoredBitDepthAndFlags) {
    // A bit depth and flags other than the fixture's, so a page that wrote default values on Apply
    // would be caught.
    manager->config = {type_fader, device_1, 1.0, 24, 0x20};
    open();
    drv.select(r::output_device, "Plain");
    // The far end of the buffer slider is 30 s.
    press_on(r::output_buffer, "End");
    page->apply();
    EXPECT_EQ(manager->config.output, type_plain);
    EXPECT_EQ(manager->config.device, device_1);
    EXPECT_DOUBLE_EQ(manager->config.buffer_length, 30.0);
    EXPECT_EQ(manager->config.bit_depth, 24u);
    EXPECT_EQ(manager->config.flags, 0x20u);
}

TEST_F(OutputPage, TheLowBufferWarningIsLitBelowOneSecond) {
    // 1.0 s itself is unlit, so the warning needs a buffer strictly shorter than one second.
    for (auto [seconds, lit] :
         std::vector<std::pair<double, bool>>{{0.99, true}, {1.0, false}, {0.05, true}}) {
        manager->config.buffer_length = seconds;
        open();
        EXPECT_EQ(drv.enabled(r::output_buffer_warning), lit) << seconds;
        // Closes the dialog so that the next round opens a new one that loads the new buffer
        // length.
        host.close();
    }
}

TEST_F(OutputPage, AShortBufferClampsEveryFadeAndAsksForARestartOfPlayback) {
    open();
    // The lowest position is 50 ms. The fades start at 100 ms and may not be longer than the
    // buffer, so all six follow it down.
    press_on(r::output_buffer, "Home");
    EXPECT_EQ(drv.text(r::output_buffer_text), "50 ms");
    EXPECT_EQ(drv.cells(r::output_fades),
              (std::vector<std::vector<std::string>>{{"Pause and stop", "50 ms", "50 ms"},
                                                     {"Seek", "50 ms", "50 ms"},
                                                     {"Manual track change", "50 ms", "50 ms"}}));
    // Shortening the buffer sets the restart flag; the test with a long fade lengthens it and
    // expects no such flag.
    EXPECT_EQ(page->get_state(), dark_mode_supported | resettable | changed | needs_restart_playback);
    // One notification for the whole step, although the buffer and six fades changed together.
    EXPECT_EQ(host.callback->calls, 1);
    page->apply();
    for (auto* fade : all_fades)
        EXPECT_EQ(fade->get(), 50);
    EXPECT_DOUBLE_EQ(manager->config.buffer_length, 0.05);
}

TEST_F(OutputPage, ALongFadeLengthensTheBufferAndMarksOnlyChanged) {
    cfg_fades_enabled.set(true);
    open();
    // The fade sliders edit the row selected in the list, so the row has to be chosen first. Row 1
    // is Seek.
    drv.list(r::output_fades).select(1);
    press_on(r::output_fade_out, "Home");
    drv.key("PageDown"); // a fifth of the range: 2000 ms
    EXPECT_EQ(drv.cells(r::output_fades)[1], (std::vector<std::string>{"Seek", "100 ms", "2000 ms"}));
    // The limit works both ways: a fade of 2000 ms pushes the 1000 ms buffer up to its own length.
    EXPECT_EQ(drv.text(r::output_buffer_text), "2000 ms");
    EXPECT_EQ(page->get_state(), dark_mode_supported | resettable | changed);
    page->apply();
    EXPECT_EQ(cfg_fade_out_seek.get(), 2000);
    EXPECT_DOUBLE_EQ(manager->config.buffer_length, 2.0);
}

TEST_F(OutputPage, OutputsThatCannotFadeSwitchFadingOffAndGreyItWithoutMarking) {
    cfg_fades_enabled.set(true);
    const std::vector<std::string> no_fading = {"Null Output", "Exclusive", "Compat"};
    for (const std::string& device : no_fading) {
        // Apply at the end of the previous round changed the manager's device, so each round puts
        // the starting one back.
        manager->config = {type_fader, device_1, 1.0, 16, 0};
        open();
        ASSERT_TRUE(drv.checked(r::output_fading));
        // Choosing marks the page for the device, not for the fading.
        drv.select(r::output_device, device);
        EXPECT_FALSE(drv.checked(r::output_fading)) << device;
        EXPECT_FALSE(drv.enabled(r::output_fading)) << device;
        EXPECT_FALSE(drv.enabled(r::output_fades)) << device;
        // Going back to an output that can fade makes the box usable again but does not tick it.
        // The earlier choice is lost, and Apply stores it as off.
        drv.select(r::output_device, device == "Compat" ? "Plain" : "Headphones");
        EXPECT_TRUE(drv.enabled(r::output_fading)) << device;
        EXPECT_FALSE(drv.checked(r::output_fading)) << device;
        page->apply();
        EXPECT_FALSE(cfg_fades_enabled.get()) << device;
        // Restored for the next round, which expects the box to be ticked when the page opens.
        cfg_fades_enabled.set(true);
        host.close();
    }
}

TEST_F(OutputPage, TheDeviceListIsAskedAgainOnlyTenSecondsAfterTheLastTime) {
    open();
    // Opening the page fills the list, and that first request starts the ten seconds.
    EXPECT_EQ(manager->list_calls, 1);
    open_device_list();
    drv.advance(5000);
    open_device_list();
    EXPECT_EQ(manager->list_calls, 1);
    drv.advance(5000);
    // Removes Headphones, leaving five of six devices, so a row count of 5 proves that the new
    // list is on display.
    manager->devices.erase(manager->devices.begin() + 1);
    open_device_list();
    EXPECT_EQ(manager->list_calls, 2);
    EXPECT_EQ(drv.rows(r::output_device).size(), 5u);
    EXPECT_EQ(selected_device(), "Speakers"); // kept across the new list
    // Refreshing the list must not look like a change made by the user.
    EXPECT_FALSE(page->get_state() & changed);
}

TEST_F(OutputPage, AStoredDeviceMissingFromTheListShowsTheBalloonAndApplyKeepsIt) {
    // Both ids are known, but the list holds Plain only with device_1, so the pair as a whole
    // matches nothing.
    manager->config = {type_plain, device_2, 1.5, 16, 0};
    open();
    EXPECT_EQ(drv.tooltip(), "Please select a valid output device");
    EXPECT_EQ(ui::SendMessage(drv.item(r::output_device), ui::CB_GETCURSEL, 0, 0), -1);
    // With nothing selected there is no choice to write, so Apply has to leave the stored pair
    // alone instead of clearing it.
    page->apply();
    EXPECT_EQ(manager->config.output, type_plain);
    EXPECT_EQ(manager->config.device, device_2);
    EXPECT_DOUBLE_EQ(manager->config.buffer_length, 1.5);
}

TEST_F(OutputPage, AnEmptyListKeepsTheStoredDeviceAndWritesOnlyChangedFades) {
    manager->devices.clear();
    manager->config = {type_fader, device_2, 1.0, 16, 0};
    cfg_fades_enabled.set(true);
    open();
    drv.list(r::output_fades).select(2);
    // End sets the fade to 10000 ms, which also lengthens the buffer to 10 s.
    press_on(r::output_fade_in, "End");
    page->apply();
    EXPECT_EQ(manager->config.output, type_fader);
    EXPECT_EQ(manager->config.device, device_2);
    EXPECT_DOUBLE_EQ(manager->config.buffer_length, 10.0);
    EXPECT_EQ(cfg_fade_in_manual.get(), 10000);
    EXPECT_TRUE(stored(cfg_fade_in_manual));
    // The untouched fades must have no key in the store at all; comparing values would not show a
    // needless write of the same number.
    for (auto* fade : {&cfg_fade_in_pause, &cfg_fade_out_pause, &cfg_fade_in_seek, &cfg_fade_out_seek,
                       &cfg_fade_out_manual})
        EXPECT_FALSE(stored(*fade));
}

TEST_F(OutputPage, AFailingListingKeepsTheDevicesBeforeTheFailureAndSaysSo) {
    // The fake manager fails after two devices. Those two must still be offered, and the error
    // must reach the console.
    manager->fail_after = 2;
    open();
    EXPECT_EQ(drv.rows(r::output_device), (std::vector<std::string>{"Speakers", "Headphones"}));
    bool said = false;
    // The console may hold other lines as well, so the expected one is searched for and not
    // assumed to come first.
    for (const std::string& line : env.console->take())
        said = said || line == "Output device enumeration failed: device gone";
    EXPECT_TRUE(said);
}

TEST_F(OutputPage, ResetRestoresTheDefaultsAndKeepsAnUnlistedDefaultDeviceSelection) {
    cfg_fades_enabled.set(true);
    manager->config.buffer_length = 3.0;
    open();
    drv.select(r::output_device, "Headphones");
    page->reset();
    EXPECT_EQ(selected_device(), "Headphones"); // the default device is not listed
    EXPECT_EQ(drv.text(r::output_buffer_text), "1000 ms");
    EXPECT_FALSE(drv.checked(r::output_fading));
    EXPECT_FALSE(drv.enabled(r::output_fades));
    EXPECT_FALSE(drv.enabled(r::output_fade_in));
    // Reset takes the buffer from 3 s to 1 s. That is a shortening, hence the restart flag.
    EXPECT_EQ(page->get_state(), dark_mode_supported | resettable | changed | needs_restart_playback);

    // Listed, the default device is chosen.
    manager->devices.push_back({"Default", output_type_default, GUID{}});
    // The list is read on opening, so the page has to be opened again to see the added device.
    host.close();
    open();
    page->reset();
    EXPECT_EQ(selected_device(), "Default");
}

TEST_F(OutputPage, TheManagerChangingSelectsItsDeviceWithoutMarkingButNotWhileApplying) {
    open();
    manager->config.device = device_2;
    // Stands for a change from elsewhere: the page follows it, and since page and manager agree
    // again, nothing is marked.
    manager->notify();
    EXPECT_EQ(selected_device(), "Headphones");
    EXPECT_FALSE(page->get_state() & changed);

    // Apply's own change comes back while applying: the choice stays.
    drv.select(r::output_device, "Plain");
    // Counts the calls so that Apply is seen to write the configuration exactly once.
    const int calls_before = manager->set_calls;
    page->apply();
    EXPECT_EQ(manager->set_calls, calls_before + 1);
    EXPECT_EQ(selected_device(), "Plain");
    EXPECT_EQ(manager->config.output, type_plain);
}

TEST_F(OutputPage, TheLinkOpensTheDevicesPage) {
    open();
    ui::SetFocus(drv.item(r::output_more_options));
    drv.key("Enter");
    ASSERT_EQ(ui->pages.size(), 1u);
    EXPECT_EQ(ui->pages[0], devices_page_guid);
}

// The Device menu's Preferences entry: a ui_control that opens the page as
// the Preferences dialog would.
class opening_ui_control : public tam_testing::recording_ui_control {
public:
    explicit opening_ui_control(std::function<void()> open) : m_open(std::move(open)) {}
    void show_preferences(const GUID& page) override {
        // Recorded before opening, so the request is already listed while the page is being
        // created.
        recording_ui_control::show_preferences(page);
        m_open();
    }

private:
    std::function<void()> m_open;
};

TEST_F(OutputPage, TheDeviceMenusPreferencesEntryLandsOnTheDeviceListDroppedDown) {
    // The fixture's recorder has to go first, so that the menu entry finds the control that opens
    // the page.
    env.api.clear_class(ui_control::class_guid);
    service_ptr_t<opening_ui_control> opener = new service_impl_t<opening_ui_control>([&] { open(); });
    env.api.add<ui_control>(opener);
    ui::WNDCLASS wc;
    wc.lpfnWndProc = &ui::DefWindowProc;
    wc.lpszClassName = "focus holder";
    ui::RegisterClass(&wc);
    ui::HWND holder = ui::CreateWindowEx(0, wc.lpszClassName, "", ui::WS_OVERLAPPEDWINDOW | ui::WS_VISIBLE, 0,
                                         0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    // Focus starts in an unrelated window, so finding it on the device list later shows that the
    // menu entry moved it there.
    ui::SetFocus(holder);

    auto menu = tlyn::output_device_menu_build(*manager);
    // The Preferences entry is the last child of the menu.
    service_ptr_t<mainmenu_node> entry = menu->child(menu->child_count() - 1);
    entry->execute(nullptr);
    // Focus and the dropped list are checked only after pending messages have been handled.
    drv.pump();
    ASSERT_EQ(opener->pages, std::vector<GUID>{output_page_guid});
    EXPECT_EQ(drv.focus(), r::output_device);
    EXPECT_TRUE(ui::SendMessage(drv.item(r::output_device), ui::CB_GETDROPPEDSTATE, 0, 0));
    // Rolls the list up before the dialog goes away.
    ui::SendMessage(drv.item(r::output_device), ui::CB_SHOWDROPDOWN, ui::FALSE, 0);
    host.close();
    // Closing the page must also clear the window the device menu knows about, or a later use
    // would reach a destroyed one.
    EXPECT_EQ(tlyn::output_preferences_window(), nullptr);
    ui::DestroyWindow(holder);
}

TEST_F(OutputPage, TheTemplateLaysOutCleanly) {
    open();
    drv.lint_layout();
}

} // namespace

namespace {

// The page as a user sees it, written as UiOutputPage.png.
using UiPlaybackPagesDemoOutput = OutputPage;

TEST_F(UiPlaybackPagesDemoOutput, ShowsTheSecondFadeRowSelected) {
    cfg_fades_enabled.set(true);
    // Different from the default of 100 ms, so the selected Seek row shows two different lengths
    // in the picture.
    cfg_fade_out_seek.set(250);
    open();
    drv.list(r::output_fades).select(1);
    EXPECT_EQ(drv.list(r::output_fades).selected(), std::vector<int>{1});
    EXPECT_FALSE(drv.snapshot(nullptr, "UiOutputPage").empty());
}

} // namespace
