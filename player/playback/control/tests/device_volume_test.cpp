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

namespace {

// A device's own volume control that records what the player asks of it and
// reports changes when the test says so.
class fake_volume_control : public output_volume_control {
public:
    explicit fake_volume_control(int kind) : kind(kind) {}
    void add_callback(output_volume_callback* c) override { callbacks.push_back(c); }
    void remove_callback(output_volume_callback* c) override { std::erase(callbacks, c); }
    int get_scale_kind() override { return kind; }
    float get_volume_db() override { return db; }
    void set_volume_db(float value) override {
        calls.push_back("set_volume_db " + std::to_string(static_cast<int>(value)));
        db = value;
    }
    void set_volume(int value) override {
        calls.push_back("set_volume " + std::to_string(value));
        volume = value;
    }
    int get_volume() override { return volume; }
    int get_volume_min() override { return 0; }
    int get_volume_max() override { return 100; }
    bool get_mute() override { return mute; }
    void set_mute(bool value) override {
        calls.push_back(value ? "set_mute 1" : "set_mute 0");
        mute = value;
    }
    // The device changed by itself.
    void report() {
        for (auto* c : std::vector<output_volume_callback*>(callbacks))
            c->on_volume_changed(volume);
    }

    int kind;
    float db = 0;
    int volume = 0;
    bool mute = false;
    std::vector<std::string> calls;
    std::vector<output_volume_callback*> callbacks;
};

// An output type whose first device has a volume control of its own.
class entry_with_control : public output_fakes::fake_entry {
public:
    explicit entry_with_control(service_ptr_t<fake_volume_control> control)
        : fake_entry(output_fakes::type_b, "Amp",
                     {{output_fakes::device_1, "Speakers"}, {output_fakes::device_2, "Line out"}}),
          control(std::move(control)) {}
    bool get_volume_control(service_ptr& out, const GUID& device) override {
        asked.push_back(device);
        if (device != output_fakes::device_1) return false;
        out = control;
        return true;
    }
    service_ptr_t<fake_volume_control> control;
    std::vector<GUID> asked;
};

class DeviceVolumeControl : public DeviceVolume {
protected:
    service_ptr_t<fake_volume_control> with_control(int kind) {
        service_ptr_t<fake_volume_control> control = new service_impl_t<fake_volume_control>(kind);
        entry = new service_impl_t<entry_with_control>(control);
        core().add<output_entry>(entry);
        make({{}});
        listen(play_callback_flag_volume_change);
        return control;
    }
    // Changes the output configuration's buffer length only.
    void change_buffer() {
        output_core_config config{};
        outputs.getCoreConfig(&config, sizeof config);
        config.buffer_length += 0.5;
        outputs.setCoreConfig(&config, sizeof config, false);
        queue.run_all();
    }
    service_ptr_t<entry_with_control> entry;
    static std::string speakers_key() {
        return output_device_key(output_fakes::type_b, output_fakes::device_1, "volume");
    }
};

TEST_F(DeviceVolumeControl, ADecibelControlTakesTheVolumeAndMuteOfItsDevice) {
    auto device = with_control(output_volume_control::scale_decibels);
    control().set_volume(-10); // the soft volume of "No output"
    device->db = -20;
    choose("Speakers");
    service_ptr got;
    ASSERT_TRUE(control().get_volume_control(got));
    EXPECT_EQ(got.get_ptr(), static_cast<service_base*>(device.get_ptr()));
    EXPECT_EQ(device->callbacks.size(), 1u);
    // The device does the volume; the samples are not scaled.
    EXPECT_EQ(engine_volume(), 0);
    EXPECT_EQ(control().get_volume(), -20);
    // Another change of the output configuration keeps the device's control.
    const std::size_t asked = entry->asked.size();
    change_buffer();
    EXPECT_EQ(entry->asked.size(), asked);
    EXPECT_EQ(device->callbacks.size(), 1u);

    control().set_volume(-6);
    control().volume_mute_toggle();
    EXPECT_EQ(control().get_volume(), -100);
    control().volume_mute_toggle();
    EXPECT_EQ(device->calls, (std::vector<std::string>{"set_volume_db -6", "set_mute 1", "set_mute 0"}));
    EXPECT_EQ(engine_volume(), 0);

    // A change on the device reaches the play callbacks.
    device->db = -3;
    device->report();
    EXPECT_EQ(control().get_volume(), -3);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"volume -10", "volume -20", "volume -6", "volume -100",
                                                   "volume -6", "volume -3"}));
    // The device's stored soft volume was never written.
    EXPECT_EQ(stored(speakers_key()), "");

    // The other device of the type has none: its soft volume is used again.
    choose("Line out");
    EXPECT_FALSE(control().get_volume_control(got));
    EXPECT_FALSE(got.is_valid());
    EXPECT_TRUE(device->callbacks.empty());
    EXPECT_EQ(control().get_volume(), 0);
    control().set_volume(-2);
    EXPECT_EQ(engine_volume(), -2);
    EXPECT_EQ(device->calls.size(), 3u);
    EXPECT_EQ(stored(output_device_key(output_fakes::type_b, output_fakes::device_2, "volume")), "-2.0");
    choose("No output");
    EXPECT_EQ(control().get_volume(), -10);
    EXPECT_EQ(engine_volume(), -10);
    EXPECT_EQ(stored(speakers_key()), "");
}

TEST_F(DeviceVolumeControl, ASteppedControlIsTheCustomVolume) {
    auto device = with_control(output_volume_control::scale_steps);
    EXPECT_FALSE(control().custom_volume_is_active());
    device->volume = 30;
    choose("Speakers");
    EXPECT_TRUE(control().custom_volume_is_active());
    EXPECT_EQ(control().custom_volume_get(), 30);
    EXPECT_EQ(control().custom_volume_get_min(), 0);
    EXPECT_EQ(control().custom_volume_get_max(), 100);
    // A stepped device shows 0 dB, or -100 while muted.
    EXPECT_EQ(control().get_volume(), 0);
    control().custom_volume_set(40);
    control().volume_up();
    control().volume_down();
    control().volume_down();
    // A dB volume is not the device's: nothing is sent.
    control().set_volume(-12);
    control().volume_mute_toggle();
    EXPECT_EQ(control().get_volume(), -100);
    EXPECT_EQ(device->calls, (std::vector<std::string>{"set_volume 40", "set_volume 41", "set_volume 40",
                                                       "set_volume 39", "set_mute 1"}));
    EXPECT_EQ(engine_volume(), 0);
    choose("No output");
    EXPECT_FALSE(control().custom_volume_is_active());
    EXPECT_EQ(control().custom_volume_get(), 0);
}

TEST_F(DeviceVolumeControl, AControlWithoutVolumeCountsAsNone) {
    auto device = with_control(output_volume_control::scale_none);
    choose("Speakers");
    service_ptr got;
    EXPECT_FALSE(control().get_volume_control(got));
    control().set_volume(-4);
    EXPECT_EQ(engine_volume(), -4);
    EXPECT_TRUE(device->calls.empty());
    EXPECT_EQ(stored(speakers_key()), "-4.0");
}

} // namespace
