/*
 * Parses quirk text into blocks, picks the settings that apply to a device and reads single
 * settings as booleans. One sample text goes through parseDeviceConfig(); its blocks and a made-up
 * device go to deviceConfigFor(), and getQuirkBool() reads the map that comes out. Blocks without
 * criteria supply defaults, which the settings of matching blocks override. Everything works on
 * strings in memory, with no file and no lock.
 */
#include "plugins/upnp/output/device_quirks.h"

#include "foundation/kv/exceptions.h"
#include "plugins/upnp/upnplib/description.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using KV::UPnP::deviceInfo;

// The criterion "name" in the quirk text is compared with the friendlyName field set here:
// "name=Kitchen" matches a device whose third argument is "Kitchen".
deviceInfo device(const std::string& manufacturer, const std::string& model, const std::string& name) {
    deviceInfo info;
    info.descriptionURL = "http://127.0.0.1:1/d.xml";
    info.fields = {{"manufacturer", manufacturer}, {"modelName", model}, {"friendlyName", name}};
    return info;
}

// Blank lines separate the blocks, also when they hold only spaces and a tab or end in a bare line
// feed. Two manufacturer lines in one block mean either maker. The line without an equals sign
// does not end its block, since "hidden" after it still counts for Kitchen.
const std::string quirkText = "# defaults\r\n"
                              "supports-pause=false\r\n"
                              "supports-FLAC=false   \r\n"
                              "  #x=1\r\n"
                              "stream-title=  spaced title \t\r\n"
                              "\r\n"
                              "# one maker, one model\r\n"
                              "manufacturer=Sony Corporation\r\n"
                              "model=HT-XT3\r\n"
                              "supports-infinite-length=false\r\n"
                              "   \t\r\n"
                              "manufacturer=A Maker\r\n"
                              "manufacturer=B Maker\r\n"
                              "supports-pause=Yes\r\n"
                              "\n"
                              "manufacturer=Only Criteria\r\n"
                              "model=Nothing Set\r\n"
                              "\r\n"
                              "name=Kitchen\r\n"
                              "a line without equals\r\n"
                              "hidden=1";

TEST(UpnpQuirks, BlocksCriteriaAndOverrides) {
    const auto config = KV::UPnP::parseDeviceConfig(quirkText);
    ASSERT_EQ(config.size(), 4u); // the criteria-only block is dropped
    // A "#" starts a comment only as the first character of the line. Behind two spaces it belongs
    // to the key, which keeps those spaces.
    EXPECT_EQ(config[0].settings.at("  #x"), "1");
    // Spaces after the equals sign stay in the value, while the space, tab and carriage return at
    // the end are cut.
    EXPECT_EQ(config[0].settings.at("stream-title"), "  spaced title");
    EXPECT_EQ(config[0].settings.at("supports-FLAC"), "false");

    // The first value comes from the block for this model, the second from the defaults, so a
    // match adds to the defaults and does not replace them as a whole.
    const auto sony = KV::UPnP::deviceConfigFor(config, device("Sony Corporation", "HT-XT3", "TV"));
    EXPECT_EQ(sony.at("supports-infinite-length"), "false");
    EXPECT_EQ(sony.at("supports-pause"), "false");
    const auto otherSony = KV::UPnP::deviceConfigFor(config, device("Sony Corporation", "HT-XT2", "TV"));
    EXPECT_EQ(otherSony.count("supports-infinite-length"), 0u);
    // Criteria compare exactly.
    EXPECT_EQ(KV::UPnP::deviceConfigFor(config, device("sony corporation", "HT-XT3", "TV"))
                  .count("supports-infinite-length"),
              0u);

    // The fallback below is false and the default block says false too, so true can come only from
    // the "Yes" of the shared block.
    for (const char* maker : {"A Maker", "B Maker"}) {
        SCOPED_TRACE(maker);
        const auto quirks = KV::UPnP::deviceConfigFor(config, device(maker, "m", "n"));
        EXPECT_TRUE(KV::UPnP::getQuirkBool(quirks, "supports-pause", false));
    }
    // The fallback is true here, so the false result shows that the default setting was found and
    // read.
    EXPECT_FALSE(KV::UPnP::getQuirkBool(KV::UPnP::deviceConfigFor(config, device("C Maker", "m", "n")),
                                        "supports-pause", true));
    // The last line needs no line feed.
    EXPECT_TRUE(KV::UPnP::getQuirkBool(KV::UPnP::deviceConfigFor(config, device("x", "y", "Kitchen")),
                                       "hidden", false));
}

TEST(UpnpQuirks, BooleanValues) {
    struct boolCase {
        const char* value;
        bool result;
    };
    // "Yes" and "TRUE" count whatever their case, and a run of digits counts when its number is
    // not zero: "0010" is true, "000" is false. Other text is false, including "-1", which is not
    // all digits. The last row is the largest unsigned 64-bit number.
    for (const boolCase& c : std::vector<boolCase>{{"Yes", true},
                                                   {"TRUE", true},
                                                   {"1", true},
                                                   {"0010", true},
                                                   {"0", false},
                                                   {"000", false},
                                                   {"on", false},
                                                   {"", false},
                                                   {"-1", false},
                                                   {"18446744073709551615", true}}) {
        SCOPED_TRACE(c.value);
        // The fallback is the opposite of the expected result, so a key that was not found could
        // not pass unnoticed.
        EXPECT_EQ(KV::UPnP::getQuirkBool({{"k", c.value}}, "k", !c.result), c.result);
    }
    EXPECT_TRUE(KV::UPnP::getQuirkBool({}, "k", true));
    EXPECT_FALSE(KV::UPnP::getQuirkBool({}, "k", false));
    // A number too large for 64 bits throws instead of wrapping or giving the fallback. The second
    // value is the smallest such number: 18446744073709551610 still fits, and its last digit, 6,
    // carries it past the end.
    EXPECT_THROW(KV::UPnP::getQuirkBool({{"k", "100000000000000000000"}}, "k", false), KV::overflow);
    EXPECT_THROW(KV::UPnP::getQuirkBool({{"k", "18446744073709551616"}}, "k", false), KV::overflow);
}

} // namespace
