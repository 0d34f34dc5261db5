/*
 * Checks that building and parsing a key are inverse steps, that bad subsongs raise the exception
 * matching their fault, and that the hidden-item test follows its checkbox. The checkbox is a
 * file-level object, and the last test switches it between calls to show the effect on the same
 * attributes.
 */
#include "sdk/net/location_key.h"

#include <gtest/gtest.h>

#include "foundation/zcl/exceptions.h"
#include "sdk/config/advconfig_impl.h"
#include "sdk/tests/support/fs_test_core.h"

namespace {

TEST(LocationKey, KeysParseBackToTheirLocation) {
    // The path holds '+' signs of its own, so the round trip succeeds only if the parse splits at
    // the first one.
    const std::string path = "http://host/a+b%20c.mp3?x=1+2";
    const std::string key = make_location_key(playable_location(path.c_str(), 3));
    EXPECT_EQ(key, "3+" + path);
    const location_key_view view(key.c_str());
    EXPECT_EQ(view.get_subsong(), 3u);
    EXPECT_EQ(std::string(view.get_path()), path);
    EXPECT_EQ(view.get_path(), key.c_str() + 2) << "the view points into the key";
    EXPECT_EQ(make_location_key("x", 0), "0+x");
    EXPECT_EQ(make_location_key("x", 4294967295u), "4294967295+x");
}

TEST(LocationKey, ParsesTheSubsongStrictly) {
    // The accepted edge cases: no digits, leading zeros, the largest 32-bit value, and a path that
    // is itself a '+'.
    const struct {
        const char* key;
        uint32_t subsong;
        const char* path;
    } good[] = {
        {"+file:///a", 0, "file:///a"},
        {"0012+x", 12, "x"},
        {"4294967295+x", 4294967295u, "x"},
        {"1++", 1, "+"},
    };
    for (const auto& c : good) {
        const location_key_view view(c.key);
        EXPECT_EQ(view.get_subsong(), c.subsong) << c.key;
        EXPECT_STREQ(view.get_path(), c.path) << c.key;
    }
    // The first two lack a '+'; the others have a non-digit before it, and a blank or a sign
    // counts as one.
    for (const char* key : {"12", "", "1a+x", " 1+x", "-1+x"})
        EXPECT_THROW(location_key_view{key}, zcl::exception_invalid_params) << key;
    // The first is one above the maximum and wraps at its last digit; the second already wraps at
    // its tenth, with one digit left.
    for (const char* key : {"4294967296+x", "99999999999+x"})
        EXPECT_THROW(location_key_view{key}, zcl::exception_overflow) << key;
}

// The checkbox the hidden test reads, as the settings module registers it.
advconfig_checkbox_runtime_factory g_see_hidden("Include hidden files", advconfig_see_hidden_files_guid,
                                                advconfig_branch_tools, false);

TEST(LocationKey, HiddenItemsAreLeftOutUnlessTheSettingSaysOtherwise) {
    fs_test::install();
    const uint32_t hidden = 0x02, system = 0x04, both = 0x06;
    g_see_hidden.set(false);
    EXPECT_TRUE(is_hidden_for_library(&hidden));
    EXPECT_TRUE(is_hidden_for_library(&both));
    EXPECT_FALSE(is_hidden_for_library(&system));
    g_see_hidden.set(true);
    EXPECT_FALSE(is_hidden_for_library(&hidden));
    // Switching back shows that only the entry is cached between calls, not its state.
    g_see_hidden.set(false);
    EXPECT_TRUE(is_hidden_for_library(&hidden)) << "read at every call";
}

} // namespace
