// Each output device keeps its own soft volume: the volume commands work on
// the chosen device's stored value, a switch through the Device menu plays
// at the new device's volume, and the values are in the configuration file.
#include <cstdio>

#include "player/playback/output/output_device_menu.h"
#include "support/control_fixture.h"

using namespace control_test;

namespace {

class DeviceVolume : public ControlFixture {
protected:
    static double engine_volume() {
        return static_cast<tlyn::playback_process_impl*>(control().engine())->volume();
    }
    // Runs the Device menu's entry whose name ends with the text.
    void choose(const std::string& ending) {
        auto root = tlyn::output_device_menu_build(outputs);
        for (std::size_t i = 0; i < root->child_count(); ++i) {
            zcl::stringLite name;
            uint32_t flags = 0;
            root->child(i)->node_display(name, flags);
            const std::string text = name.c_str();
            if (text.size() >= ending.size() && text.compare(text.size() - ending.size(), ending.size(), ending) == 0) {
                root->child(i)->execute(nullptr);
                queue.run_all();
                return;
            }
        }
        FAIL() << "no device " << ending;
    }
    // The value the configuration file holds for the key, read by sqlite3.
    std::string stored(const std::string& key) {
        env.store->flushPendingWrites();
        const std::string out = env.folder + "/value.txt";
        const std::string sql = "SELECT value FROM configReals WHERE name = '" + key + "'";
        if (playback_test::run_program({"sh", "-c", "sqlite3 \"$0\" \"$1\" > \"$2\"", env.folder + "/config.sqlite",
                                        sql, out}) != 0)
            return "(sqlite3 failed)";
        std::string value = playback_test::file_content(out);
        while (!value.empty() && value.back() == '\n') value.pop_back();
        return value;
    }
};

TEST_F(DeviceVolume, EachDeviceKeepsItsOwnSoftVolume) {
    service_ptr_t<output_fakes::fake_entry> other = new service_impl_t<output_fakes::fake_entry>(
        output_fakes::type_b, "Other", std::vector<output_fakes::fake_device>{{output_fakes::device_2, "Line out"}});
    core().add<output_entry>(other);
    make({{}});
    listen(play_callback_flag_volume_change);

    control().set_volume(-10);
    choose("Line out");
    EXPECT_EQ(control().get_volume(), 0);
    EXPECT_EQ(engine_volume(), 0);
    control().volume_down();
    control().volume_down();
    EXPECT_EQ(control().get_volume(), -2);
    EXPECT_EQ(engine_volume(), -2);

    choose("No output");
    EXPECT_EQ(control().get_volume(), -10);
    EXPECT_EQ(engine_volume(), -10);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"volume -10", "volume 0", "volume -1", "volume -2", "volume -10"}));

    // Both are in the file, under each device's key.
    EXPECT_EQ(stored(output_device_key(output_fakes::type_b, output_fakes::device_2, "volume")), "-2.0");
    EXPECT_EQ(stored(output_device_key(tlyn::null_output_entry_guid, tlyn::null_output_device_guid, "volume")),
              "-10.0");
}

} // namespace
