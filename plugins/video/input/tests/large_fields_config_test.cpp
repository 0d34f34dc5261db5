// The large-fields configuration: which lines of the file count, what they
// set, the three queries, and the start-up load from the profile folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "plugins/video/input/large_fields_config.h"
#include "plugins/video/tests/support/video_test_env.h"

namespace {

using Limits = service_impl_single_t<zu::LargeFieldsConfigImpl>;

std::unique_ptr<Limits> loaded(const std::string& text) {
    auto config = std::make_unique<Limits>();
    std::istringstream in(text);
    config->Load(in);
    return config;
}

TEST(LargeFieldsConfig, LinesThatCountAndLinesThatDoNot) {
    struct Case {
        const char* text;
        int64_t infoMax;
    } cases[] = {
        {"infoMax = 100", 100},
        {"infoMax=100\n", 100},
        {"INFOMAX   =   \"100\"", 100},
        {"infoMax = 100 // the longest", -1},  // a trailing comment: no match
        {"infoMax = 100;", -1},
        {"  infoMax = 100", -1},               // leading blanks: no match
        {"infoMax = 100\r\n", 100},            // a line written with CR LF
        {"infoMax = -5", -1},                  // a sign is no word character
        {"infoMax = abc", 0},                  // no leading digits
        {"infoMax = 12abc", 12},
        {"infoMax = 7 8", 7},
        {"infoMax = 10\ninfoMax = 20", 20},    // the last wins
        {"infoMaximum = 10", -1},              // another name
        {"# infoMax = 10", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(loaded(c.text)->infoMax, c.infoMax) << c.text;
}

TEST(LargeFieldsConfig, MetaLimitsOfBasicAndSpamFields) {
    const auto config = loaded("basicMetaMax = 5000\n"
                               "defaultMetaMax = 300\n"
                               "fieldSpam = \"Description\"\n"
                               "fieldBasic = Comment\n"
                               "fieldbasic = LYRICS\n"
                               "fieldSpam = comment\n");
    EXPECT_EQ(config->GetMetaLimit("DESCRIPTION"), 0);
    EXPECT_TRUE(config->IsSpam("description"));
    EXPECT_EQ(config->GetMetaLimit("lyrics"), 5000);
    EXPECT_FALSE(config->IsSpam("Lyrics"));
    // Spam comes before basic.
    EXPECT_EQ(config->GetMetaLimit("COMMENT"), 0);
    EXPECT_EQ(config->GetMetaLimit("TITLE"), 300);
    EXPECT_EQ(config->GetMetaLimit(nullptr), 0);
    EXPECT_FALSE(config->IsSpam(nullptr));
}

TEST(LargeFieldsConfig, InfoLimitsAreSignedRemainders) {
    const Limits none;
    EXPECT_EQ(none.GetInfoLimit("tam_deridod-description"), std::nullopt);
    EXPECT_EQ(none.GetMetaLimit("DESCRIPTION"), -1);

    const auto config = loaded("infoMax = 20");
    EXPECT_EQ(config->GetInfoLimit("tam_deridod-url"), 5);
    EXPECT_EQ(config->GetInfoLimit("tam_deridod-description"), -3);
    EXPECT_EQ(config->GetInfoLimit(nullptr), 20);
    // A remainder of exactly -1 is still a limit.
    EXPECT_EQ(loaded("infoMax = 22")->GetInfoLimit("tam_deridod-description"), -1);
}

TEST(LargeFieldsConfig, StartUpLoadsTheProfileFile) {
    const std::string profile = video_test::core().profile_path;
    {
        std::ofstream file(profile + "/LargeFieldsConfig.txt");
        file << "infoMax = 100\nfieldSpam = Tags\n";
    }
    service_impl_single_t<zu::LargeFieldsConfigInit> init;
    init.on_init_stage(0);
    EXPECT_EQ(zu::TheLargeFieldsConfig().infoMax, -1);
    init.on_init_stage(10);
    EXPECT_EQ(zu::TheLargeFieldsConfig().infoMax, 100);
    EXPECT_TRUE(zu::TheLargeFieldsConfig().IsSpam("TAGS"));
    service_ptr_t<zu::LargeFieldsConfig> service;
    ASSERT_TRUE(std_api_try_get(service));
    EXPECT_EQ(service->GetInfoLimit(nullptr), 100);
}

TEST(LargeFieldsConfig, AMissingOrUnreadableFileLeavesTheLimitsOff) {
    video_test::TestDir dir;
    Limits config;
    config.LoadFile(dir / "absent.txt");
    config.LoadFile(dir.path()); // a folder
    EXPECT_EQ(config.infoMax, -1);
    EXPECT_EQ(config.basicMetaMax, -1);
    EXPECT_EQ(config.defaultMetaMax, -1);
    EXPECT_TRUE(config.fieldSpam.empty());
}

} // namespace
