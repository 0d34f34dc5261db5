#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "plugins/video/core/files.h"
#include "plugins/video/sdk/sdk_layer.h"
#include "plugins/video/tests/support/video_test_env.h"
#include "sdk/service/component.h"

using namespace video_test;

TEST(FormatDuration, HoursOnlyWhenThereAreAny) {
    struct Case {
        int64_t seconds;
        const char* text;
    } cases[] = {{0, "00:00"}, {65, "01:05"}, {3599, "59:59"}, {3600, "01:00:00"}, {3725, "01:02:05"}, {360000, "100:00:00"}};
    for (const Case& c : cases) EXPECT_EQ(util::FormatDuration(c.seconds), c.text) << c.seconds;
}

TEST(Version, ToString) {
    EXPECT_EQ((util::Version{1, 2, 0, 0, 0}).ToString(), "1.2");
    EXPECT_EQ((util::Version{1, 2, 3, 0, 0}).ToString(), "1.2.3");
    EXPECT_EQ((util::Version{1, 2, 0, 4, 3}).ToString(), "1.2.0.4 beta 3");
    EXPECT_EQ((util::Version{1, 2, 0, 0, 3}).ToString("-b"), "1.2-b3");
    EXPECT_EQ(util::kPluginVersion.ToString(), "3.9.6");
}

TEST(OsDescription, NameReleaseAndArchitecture) {
    const std::string text = util::OsDescription();
    EXPECT_EQ(text.rfind(deridod_sdk::GetOsVersionText(), 0), 0u);
#if defined(__x86_64__)
    EXPECT_EQ(text.substr(text.size() - 4), " x64");
#endif
}

TEST(ReadWholeFile, SizesAndErrors) {
    TestDir dir;
    std::ofstream(dir / "empty");
    std::ofstream(dir / "ten") << "0123456789";
    std::string out = "x";
    EXPECT_EQ(util::ReadWholeFile(out, dir / "empty", 10), 0);
    EXPECT_EQ(out, "");
    EXPECT_EQ(util::ReadWholeFile(out, dir / "ten", 10), 0);
    EXPECT_EQ(out, "0123456789");
    out = "untouched";
    EXPECT_EQ(util::ReadWholeFile(out, dir / "ten", 9), int32_t(0x800706F8));
    EXPECT_EQ(out, "untouched");
    EXPECT_EQ(util::ReadWholeFile(out, dir / "missing", 10), int32_t(0x80070002));
}

TEST(WriteWholeFile, Dispositions) {
    TestDir dir;
    EXPECT_EQ(util::WriteWholeFile("abc", dir / "f", util::Disposition::create_new), 0);
    EXPECT_EQ(util::WriteWholeFile("abc", dir / "f", util::Disposition::create_new), int32_t(0x80070050));
    EXPECT_EQ(util::WriteWholeFile("xy", dir / "f", util::Disposition::create_always), 0);
    std::string out;
    EXPECT_EQ(util::ReadWholeFile(out, dir / "f", 100), 0);
    EXPECT_EQ(out, "xy");
    EXPECT_EQ(util::WriteWholeFile("q", dir / "g", util::Disposition::open_existing), int32_t(0x80070002));
}

TEST(ExpandPathVariables, OnlyALeadingVariable) {
    auto& api = core();
    const std::string saved = api.profile_path;
    api.profile_path = "file:///home/u/.config/tamberlyne-v2";
    module_component_client_get(false).set_library_path("/opt/tam/components/tam_deridod.so", "tam_deridod");
    struct Case {
        const char* path;
        const char* expanded;
    } cases[] = {
        {"%profile_dir%/x", "/home/u/.config/tamberlyne-v2/x"},
        {"%binary_dir%node", "/opt/tam/components/node"},
        {"%binary_dir%/node", "/opt/tam/components/node"},
        {"%profile_dir%\\bin/yt-dlp", "/home/u/.config/tamberlyne-v2/bin/yt-dlp"},
        {"%component_dir%a/b", "/opt/tam/components/a/b"},
        {"cache/meta", "/home/u/.config/tamberlyne-v2/cache/meta"},
        {"/abs/%profile_dir%/x", "/abs/%profile_dir%/x"},
        {"/abs/path", "/abs/path"},
        {"%PROFILE_DIR%/x", "/home/u/.config/tamberlyne-v2/%PROFILE_DIR%/x"},
    };
    for (const Case& c : cases) EXPECT_EQ(util::ExpandPathVariables(c.path), c.expanded) << c.path;
    api.profile_path = saved;
}

TEST(ProfileSubfolder, CreatedOnce) {
    auto& api = core();
    EXPECT_EQ(util::GetProfileSubfolder(), api.profile_path + "/tam_deridod");
    EXPECT_TRUE(std::filesystem::is_directory(api.profile_path + "/tam_deridod"));
    EXPECT_EQ(util::GetProfileSubfolder(), api.profile_path + "/tam_deridod");
}

TEST(RemovePath, FilesAndEmptyFoldersOnly) {
    TestDir dir;
    LogRecorder log;
    std::filesystem::create_directories(dir / "full/inner");
    std::filesystem::create_directories(dir / "empty");
    std::ofstream(dir / "file");
    util::RemovePath(dir / "file");
    util::RemovePath(dir / "empty");
    util::RemovePath(dir / "full");
    util::RemovePath(dir / "missing");
    util::RemovePath("");
    EXPECT_FALSE(std::filesystem::exists(dir / "file"));
    EXPECT_FALSE(std::filesystem::exists(dir / "empty"));
    EXPECT_TRUE(std::filesystem::exists(dir / "full/inner"));
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("tam_deridod: [debug] failed to remove " + (dir / "full") + ": ", 0), 0u) << lines[0];
}
