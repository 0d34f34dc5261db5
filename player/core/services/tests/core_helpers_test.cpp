/*
 * Checks small helper functions of the core separately, without a fixture or shared setup, and
 * keeps the objects they hand out in service or block pointers for the length of a test.
 */
#include "player/core/services/core_helpers.h"

#include <gtest/gtest.h>

#include "sdk/service/exceptions.h"
#include "sdk/service/service_values.h"

namespace {

TEST(IsImageExtension, KnownTypesIgnoringAsciiCase) {
    // The extension is given without its dot and must match as a whole: a trailing blank, a
    // shortened jp or a lengthened jpgx is refused.
    struct row {
        const char* extension;
        bool image;
    } rows[] = {
        {"JPG", true},  {"WebP", true},  {"jpe", true}, {"avif", true}, {"HEIC", true},
        {"svg", false}, {"jpg ", false}, {"", false},   {"jp", false},  {"jpgx", false},
    };
    for (const auto& r : rows)
        EXPECT_EQ(core_helpers::is_image_extension(r.extension), r.image) << '"' << r.extension << '"';
    EXPECT_FALSE(core_helpers::is_image_extension(nullptr));
}

TEST(ServiceMapLookup, MatchReplacesThePointerMissLeavesIt) {
    core_helpers::service_map map;
    const GUID key = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    service_ptr held = tlyn::makeString("held");
    // The pointer starts out filled so that a miss can be told apart: a lookup that cleared it on
    // failure would show here.
    EXPECT_FALSE(core_helpers::service_map_lookup(map, key, held));
    EXPECT_STREQ(static_cast<tlyn::string*>(held.get_ptr())->c_str(), "held");
    map[key] = tlyn::makeString("found");
    EXPECT_TRUE(core_helpers::service_map_lookup(map, key, held));
    EXPECT_STREQ(static_cast<tlyn::string*>(held.get_ptr())->c_str(), "found");
}

TEST(CoreHelpers, SmallTexts) {
    // The tab is written even between two empty texts.
    EXPECT_EQ(core_helpers::join_with_tab("", ""), "\t");
    EXPECT_EQ(core_helpers::join_with_tab("a", "b"), "a\tb");
    EXPECT_EQ(core_helpers::noInfo_verboten_text(), "TLYN_BugCheck: tlyn::noInfo_t::verboten");
    auto block = core_helpers::refcounted_block_from_bytes("xyz", 3);
    EXPECT_EQ(block->size(), 3u);
}

TEST(CoreHelpers, UnclaimedPathHasNoFilesystem) {
    EXPECT_THROW(core_helpers::filesystem_for_path_checked("nobody://x"),
                 tamberlyne_io::exception_io_no_handler_for_path);
}

TEST(CoreHelpers, UiShellObjectAnswersItsThreeClasses) {
    service_ptr shell;
    core_helpers::ui_shell_service_get(shell);
    ASSERT_TRUE(shell.is_valid());
    service_ptr out;
    EXPECT_TRUE(shell->service_query(out, core_helpers::ui_shell_service_guid));
    EXPECT_TRUE(shell->service_query(out, core_helpers::ui_shell_service_v3_guid));
    // A class the object does not know is refused rather than answered with the object itself.
    EXPECT_FALSE(shell->service_query(out, zcl::guid_null));
    service_ptr again;
    core_helpers::ui_shell_service_get(again);
    // A second request hands back the same object, not a new one.
    EXPECT_EQ(again, shell);
}

} // namespace
