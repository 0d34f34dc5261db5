// The Devices page over the real output manager and fake output types in a
// temporary profile: what each row shows, the in-place drop-downs, what
// Apply stores under the per-device keys, Reset, and the context menu.
#include "player/shell/preferences/devices_page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/controls/controls.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "platform/ui/testing/driver.h"
#include "player/playback/output/output_manager_impl.h"
#include "player/shell/res/playback_page_dialogs.h"
#include "player/shell/tests/support/fake_outputs.h"
#include "player/shell/tests/support/page_host.h"
#include "player/shell/tests/support/shell_env.h"
#include "sdk/playback/dsp_config_manager.h"
#include "uilib/list/CListControlOwnerData.h"

using namespace tlyn_shell;
using namespace shell_test;
using namespace preferences_state;
namespace r = tlyn_shell::res;

namespace {

constexpr GUID deep = {0x40000001, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};   // takes bit depths, prefers 24
constexpr GUID plain = {0x40000002, 0, 0, {0, 0, 0, 0, 0, 0, 0, 2}};  // takes bit depths, no preference
constexpr GUID shared = {0x40000003, 0, 0, {0, 0, 0, 0, 0, 0, 0, 3}}; // no bit depths
// All three outputs offer a device with this same GUID. Settings must therefore be kept by the
// pair of output and device, or the rows would share them.
constexpr GUID card_a = {0x50000001, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
constexpr GUID card_b = {0x50000002, 0, 0, {0, 0, 0, 0, 0, 0, 0, 2}};

// Presets by name; records which one was activated.
class test_dsp_manager : public dsp_config_manager_v2 {
public:
    void get_chain(dsp_chain_config& out) override { out.remove_all(); }
    void set_chain(const dsp_chain_config&) override {}
    bool configure_popup(dsp_chain_config&, const platform::window_handle&, const char*) override {
        return false;
    }
    platform::window_handle configure_embedded(const dsp_chain_config&, const platform::window_handle&, int,
                                               bool) override {
        return {};
    }
    void retrieve_embedded(const platform::window_handle&, dsp_chain_config&) override {}
    void change_embedded(const platform::window_handle&, const dsp_chain_config&) override {}
    std::size_t get_preset_count() override { return names.size(); }
    void get_preset_name(std::size_t index, zcl::string_base& out) override {
        out.set_bounded(names[index].c_str());
    }
    void get_preset_data(std::size_t, dsp_chain_config& out) override { out.remove_all(); }
    // Keeps the name and not the index, so the expectations read as preset names. An activation is
    // recorded each time, even if the same preset is chosen again.
    void select_preset(std::size_t index) override { selected.push_back(names[index]); }
    std::ptrdiff_t get_selected_preset() override { return -1; }

    std::vector<std::string> names = {"Loud", "Quiet"};
    std::vector<std::string> selected;
};

class DevicesPage : public ::testing::Test {
protected:
    // The stored mode and device are the texts of deep and card_a, which makes "Deep A" the
    // current device in every test. The last two arguments of add_output are bit depth support and
    // the preferred depth, 0 meaning none.
    DevicesPage() {
        add_output(deep, {{card_a, "Deep A"}, {card_b, "Deep B"}}, 1, 24);
        add_output(plain, {{card_a, "Plain A"}}, 1, 0);
        add_output(shared, {{card_a, "Shared A"}}, 0, 0);
        env.api.add<output_manager>(&manager);
        env.api.add<dsp_config_manager>(dsp);
        env.store->setConfigString("core.output.mode", "40000001-0000-0000-0000-000000000001");
        env.store->setConfigString("core.output.device", "50000001-0000-0000-0000-000000000001");
    }
    ~DevicesPage() override {
        // The page instance is released before its host window closes, and both go while the
        // manager and the store still exist. The list pointer is not valid after this.
        page.release();
        host.close();
        // The manager goes before the registry that points to it.
        env.api.clear_class(output_manager::class_guid);
    }

    void add_output(const GUID& guid, std::vector<fake_device_output::device> devices, uint32_t supported,
                    uint32_t preferred) {
        env.api.add<output_entry>(service_ptr_t<output_entry>(
            new service_impl_t<fake_device_output>(guid, std::move(devices), supported, preferred)));
    }
    // Tests write their stored keys before this call, because the rows are filled from the store
    // when the page opens. A failed check here ends this function only, not the test that called
    // it.
    void open() {
        page = host.open(service);
        list = devices_page_list(ui::detail::to_hwnd(page->get_wnd()));
        ASSERT_NE(list, nullptr);
    }
    // The row of the device named so.
    size_t row(const std::string& name) {
        for (size_t i = 0; i < list->GetItemCount(); ++i) {
            std::string text;
            list->GetSubItemText(i, 0, text);
            if (text == name) return i;
        }
        // The function returns a value, so it cannot use an ASSERT macro. It records the failure
        // and goes on with row 0, which may cause further failures in the same test.
        ADD_FAILURE() << name << " not listed";
        return 0;
    }
    std::string cell(const std::string& name, size_t column) {
        std::string text;
        // Column 0 holds the device name and its check box, column 1 the DSP preset and column 2
        // the bit depth.
        list->GetSubItemText(row(name), column, text);
        return text;
    }
    // Opens the in-place drop-down of the cell and picks the choice.
    void choose(const std::string& name, size_t column, const std::string& choice) {
        ui::HWND combo = list->tableEdit_start(row(name), column);
        ASSERT_NE(combo, nullptr);
        drv.pump();
        // A start index of -1 searches the list from its beginning. A choice that is not offered
        // gives a negative result, which the check below reports with its name.
        const auto index = ui::SendMessage(combo, ui::CB_FINDSTRINGEXACT, static_cast<ui::WPARAM>(-1),
                                           reinterpret_cast<ui::LPARAM>(choice.c_str()));
        ASSERT_GE(index, 0) << choice;
        // CB_SETCURSEL sends no selection notice to the parent, so the choice reaches the cell
        // only when the edit ends.
        ui::SendMessage(combo, ui::CB_SETCURSEL, static_cast<ui::WPARAM>(index), 0);
        // Escape ends the cycle here; the drop-down's choice is written.
        drv.key("Escape");
        drv.pump();
    }
    std::string key(const GUID& output, const GUID& device, const char* suffix) {
        return output_device_key(output, device, suffix);
    }
    std::vector<std::string> listed_by_manager() {
        struct names : output_device_list_callback {
            // The name is copied into a string during the callback, so the list does not depend on
            // how long the pointer stays valid.
            void on_device(const char* name, const GUID&, const GUID&) override { out.push_back(name); }
            std::vector<std::string> out;
        } collect;
        manager.listDevices(collect);
        return collect.out;
    }

    // Members are destroyed from the last to the first: page, host and manager go before env,
    // whose registry and store they use.
    shell_env env;
    service_impl_single_t<output_manager_impl> manager;
    service_ptr_t<test_dsp_manager> dsp = new service_impl_t<test_dsp_manager>();
    ui::test::Driver drv;
    page_host host{drv};
    service_impl_single_t<devices_page_service> service;
    service_ptr_t<preferences_page_instance> page;
    CListControlOwnerData* list = nullptr;
};

TEST_F(DevicesPage, ADeviceWithoutKeysIsShownWithNoPresetAndTheOutputsDefaultDepth) {
    open();
    struct shown {
        const char* device;
        const char* bits;
    };
    // The depth follows the output: deep prefers 24, plain takes depths without a preference and
    // falls back to 16, and shared takes none and shows "<automatic>".
    for (const shown& s :
         std::vector<shown>{{"Deep A", "24"}, {"Plain A", "16"}, {"Shared A", "<automatic>"}}) {
        EXPECT_TRUE(list->GetCellCheckState(row(s.device), 0)) << s.device;
        EXPECT_EQ(cell(s.device, 1), "<not set>") << s.device;
        EXPECT_EQ(cell(s.device, 2), s.bits) << s.device;
    }
    // The changed flag is absent: filling rows with defaults does not count as an edit.
    EXPECT_EQ(page->get_state(), preferences_state::dark_mode_supported | resettable);
}

TEST_F(DevicesPage, APresetOnTheCurrentDeviceIsActivatedAtApplyAndOnAnotherOnlyStored) {
    env.store->setConfigString(key(deep, card_b, "dsp").c_str(), "Quiet");
    open();
    EXPECT_EQ(cell("Deep B", 1), "Quiet");
    // Both edits wait in the page until apply(). Deep A is the current device, so its preset is
    // activated as well as stored, while Deep B has its stored "Quiet" removed.
    choose("Deep A", 1, "Loud");
    choose("Deep B", 1, "<not set>");
    EXPECT_EQ(page->get_state(), preferences_state::dark_mode_supported | resettable | changed);
    page->apply();
    EXPECT_EQ(dsp->selected, std::vector<std::string>{"Loud"});
    EXPECT_EQ(env.store->getConfigStringText(key(deep, card_a, "dsp").c_str()), "Loud");
    // An empty preset is no key at all, not an empty text.
    EXPECT_EQ(env.store->getConfigStringText(key(deep, card_b, "dsp").c_str(), "absent"), "absent");

    // Cleared so that the next check sees the second apply() alone. That one edits just Plain A,
    // yet "Loud" is activated again, since applying a change selects the current device's preset
    // whether or not it was edited.
    dsp->selected.clear();
    choose("Plain A", 1, "Quiet");
    page->apply();
    // Only the current device's preset is activated, never the other's.
    EXPECT_EQ(dsp->selected, std::vector<std::string>{"Loud"});
    EXPECT_EQ(env.store->getConfigStringText(key(plain, card_a, "dsp").c_str()), "Quiet");
}

TEST_F(DevicesPage, BitDepthEditsAreStoredAndATextOfNoChoiceChangesNothing) {
    open();
    // Writes the cell directly, past the drop-down, with a text that is none of its choices. The
    // cell keeps "24" and the page does not become changed.
    list->tableEdit_writeCell(row("Deep A"), 2, "20 bits");
    EXPECT_EQ(cell("Deep A", 2), "24");
    EXPECT_FALSE(page->get_state() & changed);
    // One choice covers two settings: "16 dither" is stored as the number 16 under "bits" and as
    // true under "dither".
    choose("Deep A", 2, "16 dither");
    EXPECT_EQ(cell("Deep A", 2), "16 dither");
    page->apply();
    EXPECT_EQ(env.store->getConfigInt(key(deep, card_a, "bits").c_str(), 0), 16);
    EXPECT_TRUE(env.store->getConfigBool(key(deep, card_a, "dither").c_str(), false));
    // Outputs without bit depths store none.
    EXPECT_EQ(env.store->getConfigInt(key(shared, card_a, "bits").c_str(), -1), -1);
}

TEST_F(DevicesPage, ResetTakesTheOutputsDefaultDepthAndKeepsDither) {
    env.store->setConfigInt(key(deep, card_a, "bits").c_str(), 16);
    env.store->setConfigBool(key(deep, card_a, "dither").c_str(), true);
    env.store->setConfigBool(key(deep, card_b, "visible").c_str(), false);
    env.store->setConfigString(key(deep, card_b, "dsp").c_str(), "Loud");
    open();
    EXPECT_EQ(cell("Deep A", 2), "16 dither");
    EXPECT_FALSE(list->GetCellCheckState(row("Deep B"), 0));
    // Deep A goes from 16 to the preferred 24 of its output but keeps dither, giving "24 dither".
    // Deep B becomes visible again and loses its preset.
    page->reset();
    EXPECT_EQ(cell("Deep A", 2), "24 dither");
    EXPECT_TRUE(list->GetCellCheckState(row("Deep B"), 0));
    EXPECT_EQ(cell("Deep B", 1), "<not set>");
    // Reset changes the rows and marks the page as changed, as an edit by the user would.
    EXPECT_EQ(page->get_state(), preferences_state::dark_mode_supported | resettable | changed);
}

TEST_F(DevicesPage, AnUncheckedDeviceLeavesTheSelectorsAfterApplyWithOneVisibilityNotice) {
    int notices = 0;
    // Watches the one visibility key, so presets and depths written by the same apply() are not
    // counted.
    auto watch =
        tlyn::configStore_addNotifyFunction(env.store.get(), output_visibility_key, [&] { ++notices; });
    open();
    // Two devices of deep and one each of plain and shared make four; hiding Plain A leaves three.
    EXPECT_EQ(listed_by_manager().size(), 4u);
    list->SetCellCheckState(row("Plain A"), 0, false);
    EXPECT_EQ(page->get_state(), preferences_state::dark_mode_supported | resettable | changed);
    page->apply();
    // Lets posted work run before the notices are counted.
    env.run_posted();
    EXPECT_EQ(notices, 1);
    const auto names = listed_by_manager();
    EXPECT_EQ(names.size(), 3u);
    EXPECT_EQ(std::count(names.begin(), names.end(), "Plain A"), 0);
}

TEST_F(DevicesPage, TheContextMenuIsGreyAwayFromARow) {
    open();
    ui::RECT rect;
    ui::GetWindowRect(list->m_hWnd, &rect);
    // Set up before the message is sent, because the menu opens while that message is handled.
    drv.expect_menu([](ui::test::Menu& menu) {
        const auto items = menu.items();
        ASSERT_EQ(items.size(), 2u);
        EXPECT_TRUE(items[0].grayed);
        EXPECT_TRUE(items[1].grayed);
        menu.dismiss();
    });
    // WM_CONTEXTMENU takes a position in screen coordinates, which is what GetWindowRect returns.
    // Ten to the right of the left edge and five above the bottom is below the four rows, so the
    // menu opens without a device under it.
    ui::SendMessage(ui::detail::to_hwnd(page->get_wnd()), ui::WM_CONTEXTMENU,
                    reinterpret_cast<ui::WPARAM>(list->m_hWnd),
                    ui::MAKELPARAM(rect.left + 10, rect.bottom - 5));
    drv.pump();
    drv.lint_layout();
}

} // namespace

namespace {

// The page with the DSP column's drop-down open, written as
// UiDevicesPage.png.
using UiPlaybackPagesDemoDevices = DevicesPage;

// The fixture's alias gives this test a suite name of its own while it shares all the setup above.
TEST_F(UiPlaybackPagesDemoDevices, ShowsAnInPlaceDropDownOnTheDspColumn) {
    open();
    ui::HWND combo = list->tableEdit_start(row("Deep A"), 1);
    ASSERT_NE(combo, nullptr);
    ui::SendMessage(combo, ui::CB_SHOWDROPDOWN, ui::TRUE, 0);
    drv.pump();
    // An empty result means that no picture was written, and fails the test.
    EXPECT_FALSE(drv.snapshot(nullptr, "UiDevicesPage").empty());
    // Ends the edit while the page still exists, so the fixture does not close the host with the
    // drop-down open.
    list->tableEdit_abort(false);
    drv.pump();
}

} // namespace
