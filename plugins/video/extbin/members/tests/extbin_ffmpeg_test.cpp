// The FFmpeg member: the library search in a folder, the start-up that binds
// an outside set or falls back to the linked one (each start-up in a process
// of its own, since the binding is settled once per run), and its options.
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/version.h>
#include <libavformat/version.h>
#include <libavutil/version.h>
}

#include <cstdio>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "plugins/video/core/cfgex.h"
#include "plugins/video/core/log/log.h"
#include "plugins/video/core/settings.h"
#include "plugins/video/extbin/binary.h"
#include "plugins/video/extbin/extbin_settings.h"
#include "plugins/video/extbin/members/ffmpeg.h"
#include "plugins/video/inet/media/ff_binding.h"
#include "plugins/video/tests/support/video_test_env.h"

using namespace video_test;
namespace fs = std::filesystem;

namespace {

constexpr const char* kSystemLibs = "/usr/lib/x86_64-linux-gnu";

std::vector<std::string> Warnings(LogRecorder& log) {
    std::vector<std::string> out;
    for (const util::log::Record& record : log.records())
        if (record.severity == util::log::Severity::warning) out.push_back(record.message);
    return out;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines)
        out += "[" + line + "]";
    return out;
}

const std::string kLinked = "lavf " + std::string(LIBAVFORMAT_IDENT).substr(4) + ", lavc " +
                            std::string(LIBAVCODEC_IDENT).substr(4) + ", lavu " +
                            std::string(LIBAVUTIL_IDENT).substr(4);

bool HaveSystemLibs() {
    for (const char* name : {extbin::kFfmpegAvformatName, extbin::kFfmpegAvcodecName, extbin::kFfmpegAvutilName,
                             extbin::kFfmpegSwresampleName})
        if (::access((std::string(kSystemLibs) + "/" + name).c_str(), R_OK) != 0) return false;
    return true;
}

// Copies of the system's libraries into folder, leaving out skip.
void CopySystemLibs(const std::string& folder, const std::string& skip = {}) {
    for (const char* name : {extbin::kFfmpegAvformatName, extbin::kFfmpegAvcodecName, extbin::kFfmpegAvutilName,
                             extbin::kFfmpegSwresampleName})
        if (name != skip) fs::copy_file(std::string(kSystemLibs) + "/" + name, folder + "/" + name);
}

// Mappings of files under folder in this process (any namespace).
int MappedFrom(const std::string& folder) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    int count = 0;
    while (std::getline(maps, line))
        if (line.find(folder + "/") != std::string::npos) ++count;
    return count;
}

void Touch(const std::string& path) {
    std::ofstream(path) << "x";
}

} // namespace

TEST(FfmpegFiles, NamesMatchWithoutRegardToCaseAndOnlyFilesCount) {
    TestDir dir;
    for (const char* name : {"LIBAVFORMAT.SO.59", "libavcodec.so.59", "LibAvUtil.so.57", "libswresample.so.4",
                             "libavcodec.so.58", "libavformat.so", "readme.txt"})
        Touch(dir / name);
    fs::create_directories(dir / "sub");
    Touch(dir / "sub/libavutil.so.57");
    const extbin::FfmpegFiles files = extbin::FindFfmpegFiles(dir.path());
    EXPECT_EQ(files.avformat, "LIBAVFORMAT.SO.59");
    EXPECT_EQ(files.avcodec, "libavcodec.so.59");
    EXPECT_EQ(files.avutil, "LibAvUtil.so.57");
    EXPECT_EQ(files.resampler, "libswresample.so.4");
}

TEST(FfmpegFiles, AFolderNamedLikeALibraryIsNotTakenAndNoFolderFindsNothing) {
    TestDir dir;
    fs::create_directories(dir / "libavutil.so.57");
    EXPECT_EQ(extbin::FindFfmpegFiles(dir.path()).avutil, "");
    Touch(dir / "file");
    const extbin::FfmpegFiles none = extbin::FindFfmpegFiles(dir / "file");
    EXPECT_FALSE(none.complete());
    EXPECT_EQ(none.avformat, "");
    EXPECT_EQ(extbin::FindFfmpegFiles(dir / "absent").avcodec, "");
}

TEST(FfmpegFiles, TheMissingTextNamesTheFirstMissingLibrary) {
    extbin::FfmpegFiles files{"f", "c", "", ""};
    EXPECT_EQ(extbin::FfmpegMissingFileText(files), "avutil: No such file or directory");
    files.avutil = "u";
    EXPECT_EQ(extbin::FfmpegMissingFileText(files), "avresample/swresample: No such file or directory");
    EXPECT_EQ(extbin::FfmpegLoadErrorText("why"), "could not load external ffmpeg: why");
}

TEST(FfmpegStartup, TheDefaultSourceSearchesNothingAndWarnsOfNothing) {
    InChild([] {
        LogRecorder log;
        extbin::RunFfmpegStartup();
        if (!Warnings(log).empty()) return "warnings: " + Joined(Warnings(log));
        if (ff::IsLoaded(ff::kAvutil)) return std::string("an outside avutil");
        // The start-up itself logs the description, before anybody asks.
        std::vector<std::string> infos;
        for (const util::log::Record& record : log.records())
            if (record.severity == util::log::Severity::info) infos.push_back(record.message);
        if (infos != std::vector<std::string>{"ffmpeg (internal): " + kLinked}) return "info lines: " + Joined(infos);
        const auto member = extbin::FindBinary(extbin::kFfmpegId);
        if (!member) return std::string("no member");
        return Expect("description", member->GetDescription(), "ffmpeg (internal): " + kLinked);
    });
}

TEST(FfmpegStartup, AnExternalFolderLoadsIntoItsOwnNamespace) {
    if (!HaveSystemLibs()) GTEST_SKIP() << "no FFmpeg 5.1 libraries in " << kSystemLibs;
    InChild([] {
        TestDir dir;
        CopySystemLibs(dir.path());
        settings::ffmpeg_source.set(extbin::FfmpegSource::external);
        settings::ffmpeg_path.set(dir.path());
        LogRecorder log;
        extbin::RunFfmpegStartup();
        if (!Warnings(log).empty()) return "warnings: " + Joined(Warnings(log));
        for (int library : {ff::kAvformat, ff::kAvcodec, ff::kAvutil, ff::kSwresample})
            if (!ff::IsLoaded(library)) return "not loaded: " + std::to_string(library);
        if (MappedFrom(dir.path()) == 0) return std::string("nothing mapped from the folder");
        // The copies sit in a namespace of their own: the process's own
        // lookup does not see them.
        if (::dlopen((dir / extbin::kFfmpegAvutilName).c_str(), RTLD_NOLOAD | RTLD_NOW) != nullptr)
            return std::string("the copy is visible in the main namespace");
        const std::string description = extbin::FfmpegDescription();
        if (description.rfind("ffmpeg (external): lavf 59.", 0) != 0) return "description: " + description;
        return std::string();
    });
}

TEST(FfmpegStartup, WithoutAvutilOneWarningAndTheLinkedSet) {
    if (!HaveSystemLibs()) GTEST_SKIP() << "no FFmpeg 5.1 libraries in " << kSystemLibs;
    InChild([] {
        TestDir dir;
        CopySystemLibs(dir.path(), extbin::kFfmpegAvutilName);
        settings::ffmpeg_source.set(extbin::FfmpegSource::external);
        settings::ffmpeg_path.set(dir.path());
        LogRecorder log;
        extbin::RunFfmpegStartup();
        const auto warnings = Warnings(log);
        if (warnings.size() != 1) return "warnings: " + Joined(warnings);
        if (auto f = Expect("warning", warnings[0],
                            "could not load external ffmpeg: avutil: No such file or directory");
            !f.empty())
            return f;
        if (ff::IsLoaded(ff::kAvutil) || ff::IsLoaded(ff::kAvformat)) return std::string("an outside library");
        if (MappedFrom(dir.path()) != 0) return std::string("a library of the folder was mapped");
        return Expect("description", extbin::FfmpegDescription(), "ffmpeg (internal): " + kLinked);
    });
}

TEST(FfmpegStartup, ACodecLibraryOfTheNextMajorIsAWarningButThePageSaysPresent) {
    if (!HaveSystemLibs()) GTEST_SKIP() << "no FFmpeg 5.1 libraries in " << kSystemLibs;
    InChild([] {
        TestDir dir;
        CopySystemLibs(dir.path(), extbin::kFfmpegAvcodecName);
        fs::copy_file(std::string(FF_STUB_V60) + "/" + extbin::kFfmpegAvcodecName,
                      dir / extbin::kFfmpegAvcodecName);
        settings::ffmpeg_source.set(extbin::FfmpegSource::external);
        settings::ffmpeg_path.set(dir.path());
        LogRecorder log;
        extbin::RunFfmpegStartup();
        const auto warnings = Warnings(log);
        const std::string want = "could not load external ffmpeg: " + (dir / extbin::kFfmpegAvcodecName) +
                                 ": 60.1.100 >= 60.0.0";
        if (warnings.size() != 1) return "warnings: " + Joined(warnings);
        if (auto f = Expect("warning", warnings[0], want); !f.empty()) return f;
        if (auto f = Expect("description", extbin::FfmpegDescription(), "ffmpeg (internal): " + kLinked);
            !f.empty())
            return f;
        extbin::FfmpegOptions options;
        const std::optional<bool> status = options.GetStatus();
        if (!status || !*status) return std::string("the page does not report the four files");
        return std::string();
    });
}

class FfmpegPage : public ::testing::Test {
protected:
    void SetUp() override {
        core();
        for (cfgex::base* v = cfgex::writer_list(); v != nullptr; v = v->next_writer())
            v->reset();
        settings::ffmpeg_path.set("");
        m_saved = extbin::SetPathChooser([this](const extbin::PathRequest& request) {
            requests.push_back(request);
            return picked;
        });
    }
    void TearDown() override { extbin::SetPathChooser(m_saved); }

    std::vector<extbin::PathRequest> requests;
    std::optional<std::string> picked;

private:
    extbin::PathChooser m_saved;
};

TEST_F(FfmpegPage, MenuMarksTheSourceAndCancellingTheChooserChangesNothing) {
    extbin::FfmpegOptions options;
    extbin::Menu menu;
    options.BuildMenu(menu, 100);
    ASSERT_EQ(menu.items.size(), 3u);
    EXPECT_EQ(menu.items[0].text, "Internal");
    EXPECT_EQ(menu.items[1].text, "External");
    EXPECT_EQ(menu.items[2].text, "LAV Filters");
    EXPECT_TRUE(menu.items[2].radio) << "the default source";
    EXPECT_EQ(options.GetSourceText(), "LAV Filters");
    EXPECT_EQ(options.GetStatus(), std::optional<bool>(false)) << "no LAV Filters folder on this system";

    options.OnMenuCommand(101, 100, {});
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].folder);
    EXPECT_EQ(options.source(), 2);
    EXPECT_EQ(options.folder(), "");
    bool restart = true;
    EXPECT_FALSE(options.IsChanged(restart));
    EXPECT_FALSE(restart);
}

TEST_F(FfmpegPage, AChosenFolderBecomesExternalAndNeedsARestart) {
    TestDir dir;
    picked = dir.path();
    extbin::FfmpegOptions options;
    options.OnMenuCommand(101, 100, {});
    EXPECT_EQ(options.source(), 1);
    EXPECT_EQ(options.GetSourceText(), "External (" + dir.path() + ")");
    EXPECT_EQ(options.GetStatus(), std::optional<bool>(false)) << "an empty folder";
    bool restart = false;
    EXPECT_TRUE(options.IsChanged(restart));
    EXPECT_TRUE(restart);
    EXPECT_TRUE(options.IsResettable());
    options.Apply();
    EXPECT_EQ(settings::ffmpeg_source.get(), extbin::FfmpegSource::external);
    EXPECT_EQ(settings::ffmpeg_path.get(), dir.path());
    extbin::FfmpegOptions again;
    EXPECT_FALSE(again.IsChanged(restart));
    again.Reset();
    EXPECT_EQ(again.source(), 2);
    EXPECT_EQ(again.folder(), dir.path()) << "a reset keeps the folder";
    again.OnMenuCommand(100, 100, {});
    EXPECT_EQ(again.source(), 0);
    EXPECT_EQ(again.GetStatus(), std::optional<bool>(true));
}

TEST_F(FfmpegPage, SourceTextReadsBackAsItsValue) {
    struct Case {
        const char* text;
        extbin::FfmpegSource value;
    };
    for (const Case& c : {Case{"lav_filters", extbin::FfmpegSource::lav_filters},
                          Case{"LAV_Filters", extbin::FfmpegSource::lav_filters},
                          Case{"External", extbin::FfmpegSource::external},
                          Case{"internal", extbin::FfmpegSource::internal}}) {
        settings::ffmpeg_source.set(extbin::FfmpegSource::internal);
        settings::ffmpeg_source.set(extbin::FfmpegSource::external);
        settings::ffmpeg_source.assign_json(util::json::Value(std::string(c.text)));
        EXPECT_EQ(static_cast<int>(settings::ffmpeg_source.get()), static_cast<int>(c.value)) << c.text;
    }
}
