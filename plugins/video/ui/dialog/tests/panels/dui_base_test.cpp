// The panels' stored configuration, host colours and layout-edit menu:
// the exact stored bytes, defaults from a header-only blob, the logged
// refusals of bad blobs, kept unknown fields, the menu's ids, and the
// system colours a host without colours gets.
#include "plugins/video/ui/panels/dui_base.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "plugins/video/feeds/messages/uie_activity.pb.h"
#include "plugins/video/feeds/messages/uie_search_integrated.pb.h"
#include "plugins/video/tests/support/video_test_env.h"

namespace {

using zu::panels::LoadDuiConfig;
using zu::panels::SaveDuiConfig;

// The loop variable is unsigned because a plain char may be signed, and a byte such as F4 would
// then give a negative index after the shift. As it stands, F4 splits into 15 and 4 and prints as
// "F4".
std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : bytes) {
        if (!out.empty()) out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

TEST(DuiConfig, ANewPanelStoresTheHeaderAlone) {
    EXPECT_EQ(hex(SaveDuiConfig(pb::DuiActivity())), "3D 6A F4 71");
}

TEST(DuiConfig, AHeaderOnlyBlobGivesTheDefaults) {
    const std::string blob = SaveDuiConfig(pb::DuiSearchIntegrated());
    pb::DuiSearchIntegrated search;
    // Set against its default on purpose: the box border reads true after loading, so
    // LoadDuiConfig must reset the message and not merge the blob into old values.
    search.set_search_box_border(false);
    ASSERT_TRUE(LoadDuiConfig(blob.data(), blob.size(), search, "Search (Integrated)"));
    EXPECT_TRUE(search.search_box_border());
    EXPECT_FALSE(search.base().border());
    // Reading base() on a message without one returns the defaults and does not create it, so the
    // field still counts as absent.
    EXPECT_FALSE(search.has_base());
}

TEST(DuiConfig, BorderToggledTwiceIsStoredExplicitly) {
    pb::DuiActivity activity;
    // The border goes from unset to true and then to false. The false is still written, as the
    // last byte 00, because the field was set explicitly; a panel that was never touched stores
    // the header alone.
    for (int i = 0; i < 2; ++i)
        zu::panels::ApplyEditCommand(zu::panels::EditCommand::border, *activity.mutable_base());
    EXPECT_EQ(hex(SaveDuiConfig(activity)), "3D 6A F4 71 0A 02 08 00");
}

TEST(DuiConfig, UnknownFieldsAreWrittenBack) {
    // base { border: true }, then field 9 (varint 5) and field 10 (bytes "x").
    const std::string blob =
        std::string("\x3D\x6A\xF4\x71", 4) + std::string("\x0A\x02\x08\x01\x48\x05\x52\x01x", 9);
    pb::DuiActivity activity;
    ASSERT_TRUE(LoadDuiConfig(blob.data(), blob.size(), activity, "Activity"));
    EXPECT_TRUE(activity.base().border());
    // Protobuf keeps fields it doesn't know and writes them after the known ones. The blob has
    // them in that order, so the bytes can be compared exactly.
    EXPECT_EQ(SaveDuiConfig(activity), blob);
}

TEST(DuiConfig, BadBlobsAreLoggedAndKeepTheDefaults) {
    video_test::LogRecorder log;
    pb::DuiActivity activity;
    const std::string zeros(4, '\0');
    EXPECT_FALSE(LoadDuiConfig(zeros.data(), zeros.size(), activity, "Activity"));
    EXPECT_EQ(log.count("could not set config for Activity: unexpected header: 0x0"), 1);
    EXPECT_FALSE(activity.has_base());

    // Two bytes are too short for the four-byte header. The text counted next is the common start
    // of both messages, so the total of 2 includes the line logged for the zeros.
    EXPECT_FALSE(LoadDuiConfig("\x3D\x6A", 2, activity, "Activity"));
    EXPECT_EQ(log.count("could not set config for Activity: "), 2);

    // The header is good but the body isn't: the field announces 7F, or 127, bytes and none
    // follow. This fails in the parser and so logs a different line.
    const std::string broken = std::string("\x3D\x6A\xF4\x71", 4) + "\x0A\x7F";
    EXPECT_FALSE(LoadDuiConfig(broken.data(), broken.size(), activity, "Activity"));
    EXPECT_EQ(log.count("failed to parse config"), 1);
}

TEST(DuiConfig, RandomAndHugeBlobsEndInALoggedLineOrValues) {
    // The fixed seed makes the same blobs come up in each run, so a failing round can be repeated.
    std::mt19937 random(196);
    pb::DuiSearchIntegrated search;
    for (int round = 0; round < 200; ++round) {
        std::string blob(1 + random() % 64, '\0');
        for (char& c : blob)
            c = static_cast<char>(random());
        // Odd rounds get a valid header so that the random bytes reach the parser. On a blob
        // shorter than four bytes, replace takes what is there and the string grows to four. The
        // result isn't checked, since random bytes may happen to parse.
        if (round % 2) blob.replace(0, 4, "\x3D\x6A\xF4\x71", 4);
        LoadDuiConfig(blob.data(), blob.size(), search, "Search (Integrated)");
    }
    // A byte of FF says that the number goes on, so a megabyte of them never completes a field tag
    // and the load must fail.
    std::string huge = std::string("\x3D\x6A\xF4\x71", 4) + std::string(1 << 20, '\xFF');
    EXPECT_FALSE(LoadDuiConfig(huge.data(), huge.size(), search, "Search (Integrated)"));
}

TEST(DuiEditMenu, SearchPanelPutsItsOwnEntryFirst) {
    pb::Dui base;
    base.set_border(true);
    // The ids count up from the last argument. The search panel's own entry takes 100 and pushes
    // the two common ones to 101 and 102.
    const auto search = zu::panels::EditMenu(zu::panels::PanelKind::search, base, true, 100);
    ASSERT_EQ(search.size(), 3u);
    EXPECT_EQ(search[0].text, "Search box border");
    EXPECT_EQ(search[0].id, 100u);
    EXPECT_TRUE(search[0].checked);
    EXPECT_EQ(search[1].text, "Border");
    EXPECT_EQ(search[1].id, 101u);
    EXPECT_TRUE(search[1].checked);
    EXPECT_EQ(search[2].text, "Theme-based border color");
    EXPECT_EQ(search[2].id, 102u);
    EXPECT_EQ(zu::panels::EditCommandOf(zu::panels::PanelKind::search, 100, 100),
              zu::panels::EditCommand::own_flag);
    EXPECT_EQ(zu::panels::EditCommandOf(zu::panels::PanelKind::search, 101, 100),
              zu::panels::EditCommand::border);

    const auto activity = zu::panels::EditMenu(zu::panels::PanelKind::common, base, false, 7);
    ASSERT_EQ(activity.size(), 2u);
    EXPECT_EQ(activity[0].id, 7u);
    // The command depends on the panel's kind as well as on the offset: 8 - 7 = 1 means the theme
    // colour here, while offset 1 in the search panel means the border, because its own entry
    // comes first.
    EXPECT_EQ(zu::panels::EditCommandOf(zu::panels::PanelKind::common, 8, 7),
              zu::panels::EditCommand::theme_border_color);

    const auto video = zu::panels::EditMenu(zu::panels::PanelKind::video, base, false, 1);
    EXPECT_EQ(video[0].text, "Theme-based colors for text and background");
    // The video entry is worded the other way round from the flag passed in, so false gives a
    // tick.
    EXPECT_TRUE(video[0].checked) << "checked while the video's own colours are off";
}

TEST(DuiColours, AHostWithoutColoursGivesTheSystemOnes) {
    video_test::core();
    struct Case {
        GUID what;
        int index;
    };
    // The index is what GetSysColor takes. The list font is no colour, so it maps to -1 and
    // HostColour must return 0 without asking the system.
    const Case cases[] = {{ui_element_look::colour_text, 8},
                          {ui_element_look::colour_background, 5},
                          {ui_element_look::colour_highlight, 26},
                          {ui_element_look::colour_selection, 13},
                          {ui_element_look::font_list_items, -1}};
    for (const Case& c : cases) {
        EXPECT_EQ(zu::panels::HostColourIndex(c.what), c.index);
        EXPECT_EQ(zu::panels::HostColour({}, c.what), c.index < 0 ? 0u : ui::GetSysColor(c.index));
    }
    // Slot 9 has no colour and gives 0, while slot 0 falls back to the same system colour as the
    // background, index 5.
    EXPECT_EQ(zu::panels::ActivitySlotColour({}, 9), 0u);
    EXPECT_EQ(zu::panels::ActivitySlotColour({}, 0), ui::GetSysColor(5));
}

} // namespace
