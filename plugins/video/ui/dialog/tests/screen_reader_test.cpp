// The screen-reader decision: the stored setting first, and in its automatic
// mode the desktop's flag as a fake of org.a11y.Status answers it on a
// private session bus; no bus at all means no screen reader.
#include "plugins/video/core/screen_reader.h"

#include <gtest/gtest.h>

#include "media-controls/tests/support/private_session_bus.h"
#include "plugins/video/core/settings.h"
#include "plugins/video/tests/support/video_test_env.h"

namespace {

using bridge_test::background;
using bridge_test::private_session_bus;
using video_test::le32;
using video_test::load_payload;

// The script's path is quoted because the source folder may contain spaces.
std::string status_peer(bool enabled) {
    return "/usr/bin/python3 " + bridge_test::quoted(std::string(TAM_SOURCE_DIR) +
                                                      "/plugins/video/testing/a11y_status_peer.py") +
           (enabled ? " true" : " false");
}

class ScreenReader : public ::testing::Test {
protected:
    void SetUp() override { video_test::core(); }
    // The setting is global, so a mode stored here would otherwise carry over into later tests.
    void TearDown() override { settings::ui_adapt_for_sr.reset(); }
    // Loads the raw stored form, a leading byte and then the mode as 32-bit little-endian, so that
    // a value outside the range, such as 5, can reach the setting too.
    void store(uint32_t mode) { load_payload(settings::ui_adapt_for_sr, "\x01" + le32(mode)); }
    // The fake peer on the private bus, once it holds its name.
    std::unique_ptr<background> peer(bool enabled) {
        // Asking before the peer owns its name would look like a desktop without one, so this
        // waits for its "ready" line.
        auto p = std::make_unique<background>(status_peer(enabled), bus.folder + "/peer.log");
        EXPECT_TRUE(bridge_test::wait_until([&] { return p->has_line("ready"); })) << p->output();
        return p;
    }
    // The peer logs a line for each time its flag is read, which lets a test prove that the bus
    // was not asked.
    int reads(const background& p) {
        int n = 0;
        for (const std::string& line : bridge_test::lines_of(p.output())) n += line == "get ScreenReaderEnabled";
        return n;
    }

    // A test's local peer is destroyed when its body ends, before this member, so the bus outlives
    // its client.
    private_session_bus bus;
};

TEST_F(ScreenReader, TheSettingDecidesBeforeTheBusIsAsked) {
    ASSERT_TRUE(bus.running());
    auto p = peer(true);
    store(5);
    EXPECT_FALSE(IsScreenReaderRunning()) << "5 is past the range: never";
    store(2);
    EXPECT_FALSE(IsScreenReaderRunning());
    store(1);
    EXPECT_TRUE(IsScreenReaderRunning());
    EXPECT_EQ(reads(*p), 0) << "never and always ask nobody";
    store(0);
    EXPECT_TRUE(IsScreenReaderRunning()) << "auto follows the desktop's flag";
    // The count was still 0 after the three stored modes above, so this one read belongs to the
    // automatic mode alone.
    EXPECT_EQ(reads(*p), 1);
}

TEST_F(ScreenReader, AutoFollowsAnUnsetFlag) {
    ASSERT_TRUE(bus.running());
    auto p = peer(false);
    store(0);
    EXPECT_FALSE(IsScreenReaderRunning());
    EXPECT_EQ(reads(*p), 1);
}

TEST_F(ScreenReader, WithoutABusOrAPeerThereIsNoScreenReader) {
    // Automatic mode is needed here: with never or always stored, the bus would not matter.
    store(0);
    EXPECT_FALSE(IsScreenReaderRunning()) << "a bus where nobody answers";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + bus.folder + "/nowhere").c_str(), 1);
    EXPECT_FALSE(IsScreenReaderRunning()) << "no session bus";
}

TEST_F(ScreenReader, TheWordsOfTheSetting) {
    const auto names = settings::ui_adapt_for_sr.names();
    // The numbers are the stored modes, the same 1 and 2 that the tests above load; an unknown
    // word throws instead of falling back to automatic.
    EXPECT_EQ(cfgex::enum_from_text(names, "Always"), 1);
    EXPECT_EQ(cfgex::enum_from_text(names, "never"), 2);
    EXPECT_ANY_THROW(cfgex::enum_from_text(names, "sometimes"));
}

} // namespace
