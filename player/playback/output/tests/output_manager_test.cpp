/*
 * Tests the output manager against a config store, with fake output types registered in the
 * service core. A configuration is read back as a 48-byte record put together from global keys and
 * keys kept for each device; changing it stores keys, notifies callbacks and output types and may
 * have playback take the change. Further tests cover device listing, import of old settings, fade
 * defaults, the interruption notice and the Device menu, which both reads and switches the
 * manager's selection. The last test stands apart from the fixture and checks the ranges of two
 * numeric settings.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "foundation/zcl/format.h"
#include "sdk/testing/recording_ui_control.h"
#include "player/core/tests/support/cfgvar_test_support.h"
#include "player/playback/dsp/dsp_chain_file.h"
#include "player/playback/dsp/dsp_config_manager_impl.h"
#include "player/playback/output/menu_node_impl.h"
#include "player/playback/output/output_device_menu.h"
#include "player/playback/output/output_manager_impl.h"
#include "player/playback/output/output_threads.h"
#include "player/playback/tests/support/output_fakes.h"
#include "player/playback/tests/support/playback_test_env.h"
#include "sdk/config/advconfig_impl.h"
#include "sdk/config/cfg_var.h"
#include "sdk/config/config_store.h"
#include "sdk/playback/output_exceptions.h"

using namespace playback_test;
using output_fakes::fake_device;
using output_fakes::fake_entry;
using namespace output_fakes;

namespace {

struct listed {
    std::string name;
    GUID output;
    GUID device;
    // Lets whole lists be compared at once, which checks their order as well as their content.
    bool operator==(const listed&) const = default;
};

class collect final : public output_device_list_callback {
public:
    void on_device(const char* name, const GUID& output, const GUID& device) override {
        items.push_back({name, output, device});
    }
    std::vector<listed> items;
};

std::string text(const GUID& guid) {
    return zcl::guid_to_text(guid).c_str();
}

class OutputManager : public ::testing::Test {
protected:
    // Undoes what single tests change for the whole process, the main-thread flag and the COM
    // hooks. It also runs after a failed assertion, so one test's setting cannot reach the next.
    ~OutputManager() override {
        core().main_thread = true;
        tlyn::set_com_scope_hooks({});
        core().reset();
    }

    service_ptr_t<fake_entry> add_entry(GUID guid, std::string name, std::vector<fake_device> devices,
                                        uint32_t flags = 0) {
        service_ptr_t<fake_entry> entry =
            new service_impl_t<fake_entry>(guid, std::move(name), devices, flags);
        core().add<output_entry>(entry);
        return entry;
    }
    output_core_config config() {
        output_core_config out{};
        manager.getCoreConfig(&out, sizeof out);
        return out;
    }
    // Writes the keys directly, past setCoreConfig, so no callback runs and no type hears of a new
    // device.
    void select(const GUID& type, const GUID& device) {
        env.store->setConfigString("core.output.mode", text(type).c_str());
        env.store->setConfigString("core.output.device", text(device).c_str());
    }

    scope env;
    service_impl_single_t<output_manager_impl> manager;
};

TEST_F(OutputManager, AFreshStoreGivesTheSharedOutputWithItsDefaults) {
    char buffer[64];
    // The size has to match exactly: 47 is one byte short, and 64 is refused even though the
    // buffer could hold the 48-byte record.
    EXPECT_THROW(manager.getCoreConfig(buffer, 47), zcl::exception_invalid_params);
    EXPECT_THROW(manager.getCoreConfig(buffer, 64), zcl::exception_invalid_params);
    const output_core_config c = config();
    EXPECT_EQ(c.output, output_type_default);
    EXPECT_EQ(text(output_type_default), "D41D2423-FBB0-4635-B233-7054F79814AB");
    EXPECT_EQ(c.device, zcl::guid_null);
    EXPECT_EQ(c.buffer_length, 1.0);
    EXPECT_EQ(c.bit_depth, 16u);
    EXPECT_EQ(c.flags, 0u);

    // Text that is not a whole GUID falls back to the default type; the third string is one digit
    // short and the last breaks off before its final group.
    for (const char* bad :
         {"not a guid", "", "D41D2423-FBB0-4635-B233-7054F79814A", "{B0000002-0002-0002-0102"}) {
        env.store->setConfigString("core.output.mode", bad);
        EXPECT_EQ(config().output, output_type_default) << bad;
    }
    env.store->setConfigInt(cfg_var_store_key(cfg_fades_enabled_guid).c_str(), 1);
    EXPECT_EQ(config().flags, output_config_flag_fades);
}

TEST_F(OutputManager, TheRecordKeepsItsByteLayout) {
    auto entry = add_entry(type_a, "A", {{device_1, "one"}});
    select(type_a, device_1);
    env.store->setConfigInt("core.output.buffer.ms", 250);
    env.store->setConfigInt(output_device_key(type_a, device_1, "bits").c_str(), 24);
    env.store->setConfigInt(output_device_key(type_a, device_1, "dither").c_str(), 1);
    env.store->setConfigInt(cfg_var_store_key(cfg_fades_enabled_guid).c_str(), 1);
    // The layout is checked through raw bytes and not through the struct: type at 0, device at 16,
    // buffer length at 32, bit depth at 40 and flags at 44, 48 bytes in all.
    unsigned char bytes[48];
    manager.getCoreConfig(bytes, sizeof bytes);
    EXPECT_EQ(std::memcmp(bytes, &type_a, 16), 0);
    EXPECT_EQ(std::memcmp(bytes + 16, &device_1, 16), 0);
    double buffer = 0;
    std::memcpy(&buffer, bytes + 32, 8);
    EXPECT_EQ(buffer, 0.25);
    uint32_t bits = 0, flags = 0;
    std::memcpy(&bits, bytes + 40, 4);
    std::memcpy(&flags, bytes + 44, 4);
    EXPECT_EQ(bits, 24u);
    EXPECT_EQ(flags, 3u);
}

TEST_F(OutputManager, PerDeviceKeysUseTheBareUpperCaseGuids) {
    // The literal pins the form under which settings are stored; a change to it would leave stored
    // values behind under the old key.
    EXPECT_EQ(output_device_key(type_a, device_1, "bits"),
              "core.output.A0000001-0001-0001-0102-030405060708.D0000001-00AB-00CD-EF01-020304050607.bits");
}

TEST_F(OutputManager, BitDepthFallsBackToTheTypeThenSixteen) {
    auto entry = add_entry(type_a, "A", {{device_1, "one"}});
    select(type_a, device_1);
    // No key and no preference by the type gives 16; then the type's 32 wins over 16, and the
    // device's own 8 wins over 32.
    EXPECT_EQ(config().bit_depth, 16u);
    entry->preferred_bits = 32;
    EXPECT_EQ(config().bit_depth, 32u);
    env.store->setConfigInt(output_device_key(type_a, device_1, "bits").c_str(), 8);
    EXPECT_EQ(config().bit_depth, 8u);
}

TEST_F(OutputManager, InstantiateOpensTheConfiguredTypeOrFails) {
    auto entry = add_entry(type_a, "A", {{device_1, "one"}});
    output::ptr out;
    // The empty store names the default type, which no entry here provides.
    EXPECT_THROW(manager.instantiate(out, 0), exception_output_module_not_found);
    select(type_a, device_1);
    env.store->setConfigInt(output_device_key(type_a, device_1, "dither").c_str(), 1);
    // A length of 0 takes the configured buffer, 1.0 s here; a positive one, such as 0.05, is used
    // as given.
    manager.instantiate(out, 0);
    manager.instantiate(out, 0.05);
    ASSERT_EQ(entry->opened.size(), 2u);
    EXPECT_EQ(entry->opened[0].device, device_1);
    EXPECT_EQ(entry->opened[0].buffer, 1.0);
    EXPECT_TRUE(entry->opened[0].dither);
    EXPECT_EQ(entry->opened[0].bits, 16u);
    EXPECT_EQ(entry->opened[1].buffer, 0.05);
}

TEST_F(OutputManager, OfTwoTypesWithOneGuidTheLaterRegisteredIsUsed) {
    // Reading the bit depth and opening the output must pick the same entry, or one type would be
    // opened with the other's preference of 24 or 32 bits.
    auto first = add_entry(type_a, "first", {{device_1, "one"}});
    auto later = add_entry(type_a, "later", {{device_1, "one"}});
    first->preferred_bits = 24;
    later->preferred_bits = 32;
    select(type_a, device_1);
    EXPECT_EQ(config().bit_depth, 32u);
    output::ptr out;
    manager.instantiate(out, 0);
    EXPECT_TRUE(first->opened.empty());
    ASSERT_EQ(later->opened.size(), 1u);
    EXPECT_EQ(later->opened[0].bits, 32u);
}

TEST_F(OutputManager, SettingTheSameDeviceStoresTheBufferAndSendsNoSelectionNotice) {
    auto a = add_entry(type_a, "A", {{device_1, "one"}, {device_2, "two"}});
    auto b = add_entry(type_b, "B", {});
    select(type_a, device_1);
    int called = 0, taken = 0;
    auto callback = playback_side_callback::make([&called] { ++called; });
    manager.addCallback(callback);
    manager.setConfigTaker([&taken] { ++taken; });

    // 0.0125 s is 12.5 ms and is stored as 13. The callback and the taker run although the device
    // stays the same, but no type is notified.
    output_core_config c{type_a, device_1, 0.0125, 24, 3};
    manager.setCoreConfig(&c, sizeof c, false);
    EXPECT_EQ(env.store->getConfigInt("core.output.buffer.ms", 0), 13);
    EXPECT_EQ(called, 1);
    EXPECT_EQ(taken, 1);
    EXPECT_TRUE(a->pinned.empty());
    // Bit depth and flags of the record are not stored.
    EXPECT_EQ(env.store->getConfigInt(output_device_key(type_a, device_1, "bits").c_str(), 0), 0);

    // Now the device changes: the chosen type is told device_2, and the other type is told the
    // null GUID to show it is not selected.
    c.device = device_2;
    manager.setCoreConfig(&c, sizeof c, true);
    EXPECT_EQ(called, 2);
    EXPECT_EQ(taken, 1); // the caller's flag keeps playback as it is
    EXPECT_EQ(a->pinned, (std::vector<GUID>{device_2}));
    EXPECT_EQ(b->pinned, (std::vector<GUID>{zcl::guid_null}));
    EXPECT_EQ(config().device, device_2);

    manager.removeCallback(callback);
    manager.setCoreConfigDevice(type_a, device_2); // unchanged: nothing at all
    // With its callback removed, called stays at 2, while the taker goes from 1 to 2. The types
    // swap roles: B gets device_1 and A the null GUID.
    manager.setCoreConfigDevice(type_b, device_1);
    EXPECT_EQ(called, 2);
    EXPECT_EQ(taken, 2);
    EXPECT_EQ(b->pinned.back(), device_1);
    EXPECT_EQ(a->pinned.back(), zcl::guid_null);
    char small[8] = {};
    EXPECT_THROW(manager.setCoreConfig(small, sizeof small, false), zcl::exception_invalid_params);
}

TEST_F(OutputManager, ACallbackMayUnregisterItselfWhileCalled) {
    int first = 0, second = 0;
    playback_side_callback::ptr self;
    self = playback_side_callback::make([&] {
        ++first;
        // Changes the list of callbacks during the notification that walks it; the second callback
        // must still be reached in that round.
        manager.removeCallback(self);
    });
    manager.addCallback(self);
    manager.addCallback(playback_side_callback::make([&second] { ++second; }));
    manager.setCoreConfigDevice(type_a, device_1);
    manager.setCoreConfigDevice(type_b, device_1);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
}

TEST_F(OutputManager, TheDevicesPresetBecomesTheActiveChain) {
    const GUID owner = {0x01234567, 0x89AB, 0xCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
    std::filesystem::create_directories(env.folder + "/dsp-presets");
    for (const char* name : {"Bass", "Treble"}) {
        dsp_chain_config_impl chain;
        chain.add_item(dsp_preset(owner, name, std::strlen(name)), nullptr);
        tlyn::exportDSP((env.folder + "/dsp-presets/" + name + ".tlyn-dsp").c_str(), chain);
    }
    service_ptr_t<tlyn::dsp_config_manager_impl> dsp =
        new service_impl_t<tlyn::dsp_config_manager_impl>(env.folder);
    core().add<dsp_config_manager>(dsp);
    // Finds a preset by name, so the test does not depend on the order in which presets are
    // listed; -1 means there is none.
    auto index_of = [&](const char* wanted) {
        for (std::size_t i = 0; i < dsp->get_preset_count(); ++i) {
            zcl::stringLite name;
            dsp->get_preset_name(i, name);
            if (std::strcmp(name.c_str(), wanted) == 0) return static_cast<std::ptrdiff_t>(i);
        }
        return std::ptrdiff_t{-1};
    };
    env.store->setConfigString(output_device_key(type_a, device_1, "dsp").c_str(), "Treble");
    // A name without a preset leaves the chain as it was, so Treble stays selected after the
    // switch to device_2.
    env.store->setConfigString(output_device_key(type_a, device_2, "dsp").c_str(), "No such preset");
    manager.setCoreConfigDevice(type_a, device_1);
    EXPECT_EQ(dsp->get_selected_preset(), index_of("Treble"));
    manager.setCoreConfigDevice(type_a, device_2);
    EXPECT_EQ(dsp->get_selected_preset(), index_of("Treble"));
}

TEST_F(OutputManager, SettingOffTheMainThreadIsTheFatalCheck) {
    output_core_config c{type_a, device_1, 1.0, 16, 0};
    core().main_thread = false;
    // The call must end the process, so the check runs it in a child process, and this one goes
    // on.
    EXPECT_DEATH(manager.setCoreConfig(&c, sizeof c, false), "TLYN_BugCheck: core_api::ensure_main_thread");
}

TEST_F(OutputManager, ListsTypesInNaturalOrderWithPrefixesAndHiddenDevices) {
    // Registered first but listed second: by number 9 comes before 10, while a plain text
    // comparison would put Type 10 first. Type 10 gets a prefix though it lacks the flag that Type
    // 9 has; in the next test no type has it and the name stays bare.
    add_entry(type_a, "Type 10", {{device_1, "Speakers"}});
    add_entry(type_b, "Type 9", {{device_1, "Headphones"}, {device_2, "Line out"}}, output_flag_prefix_names);
    env.store->setConfigInt(output_device_key(type_b, device_2, "visible").c_str(), 0);

    collect menu;
    manager.listDevices(menu);
    EXPECT_EQ(menu.items, (std::vector<listed>{{"Type 9 : Headphones", type_b, device_1},
                                               {"Type 10 : Speakers", type_a, device_1}}));
    collect page;
    manager.listDevicesEx(page, true);
    ASSERT_EQ(page.items.size(), 3u);
    EXPECT_EQ(page.items[1], (listed{"Type 9 : Line out", type_b, device_2}));
}

TEST_F(OutputManager, AFailingTypeIsReportedAndTheNextStillListed) {
    auto broken = add_entry(type_a, "A", {{device_1, "one"}});
    add_entry(type_b, "B", {{device_2, "two"}});
    // The failure of one type costs only its own devices: it is printed to the console and the
    // listing goes on with B.
    broken->enum_failure = true;
    collect menu;
    manager.listDevices(menu);
    EXPECT_EQ(menu.items, (std::vector<listed>{{"two", type_b, device_2}}));
    ASSERT_EQ(env.console_lines.size(), 1u);
    EXPECT_NE(env.console_lines[0].find("no devices here"), std::string::npos);
}

TEST_F(OutputManager, AFailingComScopeEndsTheListing) {
    add_entry(type_a, "A", {{device_1, "one"}});
    // The first hook stands for entering COM and fails, so the listing ends empty, with one
    // console line.
    tlyn::set_com_scope_hooks({[] { return false; }, {}});
    collect menu;
    manager.listDevices(menu);
    EXPECT_TRUE(menu.items.empty());
    ASSERT_EQ(env.console_lines.size(), 1u);
    EXPECT_NE(env.console_lines[0].find("CoInitialize() failed"), std::string::npos);
}

TEST_F(OutputManager, OldSettingsAreImportedIntoTheKeys) {
    const GUID mode_var = {0x4EF867C5, 0xBD50, 0x4E87, {0x87, 0x6B, 0x9E, 0x34, 0x70, 0x74, 0xC8, 0x0B}};
    const GUID device_var = {0xC9026507, 0xB29B, 0x4A35, {0xA2, 0xB7, 0x3C, 0x16, 0xBC, 0xCB, 0x03, 0x91}};
    const GUID buffer_var = {0xFDF6606F, 0xAE6C, 0x47B4, {0x99, 0xA2, 0x8E, 0xC0, 0xB2, 0x5C, 0x56, 0x8F}};
    auto bytes = [](const void* p, std::size_t n) { return std::string(static_cast<const char*>(p), n); };
    struct row {
        std::string buffer_bytes;
        int64_t stored;
    };
    // The old value is read by its width, low byte first: F4 01 is 500 and the single byte C8 is
    // 200. Three bytes match no width, so the read below returns its default of 1000. The lengths
    // are given because the data holds zero bytes.
    const row rows[] = {{std::string("\xF4\x01", 2), 500},
                        {std::string("\x88\x13\x00\x00", 4), 5000},
                        {std::string("\xC8", 1), 200},
                        {std::string("\x01\x02\x03", 3), 1000}}; // no such width: ignored
    for (const row& r : rows) {
        // Without this a value from the row before would hide that the last row stores nothing.
        env.store->deleteConfigInt("core.output.buffer.ms");
        cfgvar_test::memoryReader reader(cfgvar_test::legacyRecord(mode_var, bytes(&type_a, 16)) +
                                         cfgvar_test::legacyRecord(buffer_var, r.buffer_bytes) +
                                         cfgvar_test::legacyRecord(device_var, bytes(&device_1, 16)));
        cfg_var_import_legacy(&reader, tamberlyne_io::g_abort_dummy);
        const output_core_config c = config();
        EXPECT_EQ(c.output, type_a);
        EXPECT_EQ(c.device, device_1);
        EXPECT_EQ(env.store->getConfigInt("core.output.buffer.ms", 1000), r.stored) << r.stored;
    }
}

TEST_F(OutputManager, TheFadeSettingsStartOffWithTenthSecondFades) {
    EXPECT_FALSE(cfg_fades_enabled.get_default());
    for (config_int_value* length : {&cfg_fade_in_pause, &cfg_fade_out_pause, &cfg_fade_in_seek,
                                     &cfg_fade_out_seek, &cfg_fade_in_manual, &cfg_fade_out_manual}) {
        EXPECT_EQ(length->get_default(), 100);
    }
    EXPECT_EQ(cfg_var_store_key(cfg_fade_out_seek.get_guid()),
              "cfg_var.F17C1E6A-26C7-4C25-96BF-AC589849A351");
}

TEST_F(OutputManager, TheInterruptedNoticePrintsAtMostOncePerTenSeconds) {
    output_fakes::manual_clock clock;
    output_interrupted_notice(clock);
    clock.advance(9999);
    // At 9999 ms the notice is held back, and this does not restart the wait: at 10000 ms it
    // prints again, and the second call at that moment is held back.
    output_interrupted_notice(clock);
    EXPECT_EQ(env.console_lines.size(), 1u);
    clock.advance(1);
    output_interrupted_notice(clock);
    output_interrupted_notice(clock);
    EXPECT_EQ(env.console_lines.size(), 2u);
}

// ---- The Device popup of the playback menu ----

struct menu_item {
    uint32_t type;
    std::string name;
    uint32_t flags;
    bool operator==(const menu_item&) const = default;
};

std::vector<menu_item> items_of(mainmenu_node& root) {
    std::vector<menu_item> out;
    for (std::size_t i = 0; i < root.child_count(); ++i) {
        zcl::stringLite name;
        uint32_t flags = 0;
        root.child(i)->node_display(name, flags);
        out.push_back({root.child(i)->node_type(), name.c_str(), flags});
    }
    return out;
}

using fake_ui = tam_testing::recording_ui_control;

TEST_F(OutputManager, TheDeviceMenuListsEveryDeviceChecksTheCurrentAndSwitches) {
    add_entry(type_a, "Sound card", {{device_1, "Speakers"}});
    add_entry(type_b, "Exclusive", {{device_1, "Speakers [exclusive]"}, {device_2, "DAC [exclusive]"}},
              output_flag_prefix_names);
    select(type_a, device_1);
    // The popup gets its devices from the registered manager, so this has to come before the menu
    // is built.
    core().add<output_manager>(service_ptr_t<output_manager>(&manager));

    // The registered popup, as the menu finds it under the playback menu.
    service_ptr_t<mainmenu_commands_v2> popup;
    for (service_factory_base* f = service_factory_base::list_head(); f; f = f->get_next()) {
        if (f->get_class_guid() != mainmenu_commands::class_guid) continue;
        service_ptr made;
        f->instance_create(made);
        service_ptr_t<mainmenu_commands> commands(static_cast<mainmenu_commands*>(made.get_ptr()));
        // Command 0's GUID picks out the popup among the registered command groups; the query
        // gives the newer interface with the dynamic commands.
        if (commands->command_guid(0) == tlyn::output_device_menu_command_guid) commands->service_query_t(popup);
    }
    ASSERT_TRUE(popup.is_valid());
    EXPECT_EQ(popup->parent_group(), tlyn::playback_menu_group);
    EXPECT_EQ(popup->sort_priority(), 0x80000000u);
    ASSERT_TRUE(popup->is_command_dynamic(0));

    auto root = popup->instantiate_dynamic(0);
    const uint32_t cmd = mainmenu_node::type_command;
    // The current device's item has 12, which is 8 plus 4; the 4 marks it as checked. The types
    // are sorted by name, not by registration.
    EXPECT_EQ(items_of(*root), (std::vector<menu_item>{{cmd, "Exclusive : Speakers [exclusive]", 8},
                                                       {cmd, "Exclusive : DAC [exclusive]", 8},
                                                       {cmd, "Sound card : Speakers", 12},
                                                       {mainmenu_node::type_separator, "", 8},
                                                       {cmd, "Preferences...", 8}}));
    EXPECT_EQ(root->child(1)->node_guid(), tlyn::output_device_menu_guid(type_b, device_2));
    // The item GUID joins type and device by XOR, field by field, so device_1 gets a different one
    // under each type. The second field here is 0x0002 ^ 0x00AB = 0x00A9.
    EXPECT_EQ(tlyn::output_device_menu_guid(type_b, device_2),
              (GUID{0xB0000002 ^ 0xD0000002, 0x0002 ^ 0x00AB, 0x0002 ^ 0x00CD, {1 ^ 0xEF, 2 ^ 1, 3 ^ 2, 4 ^ 3, 5 ^ 4,
                                                                             6 ^ 5, 7 ^ 6, 9 ^ 8}}));
    zcl::stringLite description;
    ASSERT_TRUE(root->child(1)->node_description(description));
    EXPECT_STREQ(description.c_str(), "Sets the current playback device to Exclusive : DAC [exclusive]");

    // Choosing the DAC runs the manager's switch; the next menu checks it.
    int changes = 0;
    auto callback = playback_side_callback::make([&changes] { ++changes; });
    manager.addCallback(callback);
    root->child(1)->execute(nullptr);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(config().output, type_b);
    EXPECT_EQ(config().device, device_2);
    // Built again after the switch, so that it shows the new selection: the DAC's item now has 12
    // and the sound card's 8.
    auto again = popup->instantiate_dynamic(0);
    EXPECT_EQ(items_of(*again)[1].flags, 12u);
    EXPECT_EQ(items_of(*again)[2].flags, 8u);
    // The same choice through the command's sub-GUID.
    EXPECT_TRUE(popup->execute_dynamic(0, tlyn::output_device_menu_guid(type_a, device_1), nullptr));
    EXPECT_EQ(config().output, type_a);
    manager.removeCallback(callback);

    // Preferences opens the output page.
    service_ptr_t<fake_ui> ui = new service_impl_t<fake_ui>();
    core().add<ui_control>(ui);
    again->child(4)->execute(nullptr);
    EXPECT_EQ(ui->pages, (std::vector<GUID>{tlyn::output_preferences_page_guid}));
}

} // namespace

namespace {

// The exclusive output's numeric settings, found the way the settings tree
// finds them.
TEST(ExclusiveOutputSettings, NumbersAreClampedIntoTheirRanges) {
    scope env;
    // Registers the settings' factories from the process-wide list with the test's core, where the
    // lookup by GUID can find them.
    for (service_factory_base* f = service_factory_base::list_head(); f; f = f->get_next())
        if (f->get_class_guid() == advconfig_item::class_guid) core().add_factory(f);
    constexpr GUID buffer = {0xC9B39FD9, 0x407D, 0x4ED4, {0x84, 0x3C, 0x7A, 0xAF, 0x1E, 0x40, 0xE8, 0x2A}};
    constexpr GUID preroll = {0x62966366, 0x01F3, 0x47AA, {0x9D, 0xE7, 0x15, 0x6B, 0x36, 0x36, 0xCF, 0xB4}};
    // Too large and too small texts are kept at the nearest limit, such as 20000 at 10000 and -5
    // at 0; a value on the limit or within it stays.
    const struct {
        GUID entry;
        const char* key;
        const char* text;
        int64_t kept;
    } cases[] = {
        {buffer, "output.exclusive.overrides.hardwareBufferMS", "20000", 10000},
        {buffer, "output.exclusive.overrides.hardwareBufferMS", "-5", 0},
        {buffer, "output.exclusive.overrides.hardwareBufferMS", "10000", 10000},
        {preroll, "output.exclusive.overrides.prerollMS", "2000", 1000},
        {preroll, "output.exclusive.overrides.prerollMS", "-5", 0},
        {preroll, "output.exclusive.overrides.prerollMS", "250", 250},
    };
    for (const auto& c : cases) {
        service_ptr_t<advconfig_string_item_v2> entry;
        ASSERT_TRUE(advconfig_find_by_guid(c.entry, entry)) << c.key;
        zcl::stringLite validated;
        entry->validate(c.text, validated);
        EXPECT_EQ(std::string(validated.c_str()), std::to_string(c.kept)) << c.key << " " << c.text;
        entry->set_state(c.text);
        // The default of -1 lies outside both ranges, so a match proves that set_state wrote the
        // clamped number under this key.
        EXPECT_EQ(env.store->getConfigInt(c.key, -1), c.kept) << c.key << " " << c.text;
    }
}

} // namespace
