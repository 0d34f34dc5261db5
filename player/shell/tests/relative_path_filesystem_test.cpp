// "file-relative://" paths against a program folder made for the test, with
// the shell's real conversions.
#include "player/filesystems/relative_path_filesystem.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "player/core/services/core_api_impl.h"
#include "player/core/startup/startup_state.h"
#include "player/shell/ui/relative_paths.h"

using namespace tamberlyne_io;
namespace fs = std::filesystem;

namespace {

// At namespace scope because the conversion lambdas capture nothing and read it on every call.
tlyn_shell::relative_path_context g_context;

// Builds a program folder at apps/player with one a.flac below it and another in the Music folder
// beside it. Their contents differ, so a read tells which of the two a URL reached.
class RelativePaths : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tam-relative-XXXXXX";
        root = ::mkdtemp(pattern);
        program = root + "/apps/player";
        fs::create_directories(program + "/Music");
        fs::create_directories(root + "/apps/Music");
        std::ofstream(program + "/Music/a.flac") << "inside";
        std::ofstream(root + "/apps/Music/a.flac") << "beside";
        // Cleared first, so no field set by an earlier test carries over.
        g_context = {};
        g_context.program_folder = program;
        g_context.portable = true;

        profile_relative_path_conversions conversions;
        conversions.resolve = [](const char* path, zcl::string_base& out, bool as_url) {
            return tlyn_shell::resolve_profile_relative_path(path, out, as_url, g_context);
        };
        conversions.make = [](zcl::string_base& out, const char* path, const char* prefix) {
            return tlyn_shell::make_profile_relative_path(out, path, prefix, g_context);
        };
        set_profile_relative_path_conversions(conversions);
        saved = g_core_api;
        g_core_api = &core_api_impl::program();
        // Relative URLs need both this flag and the enabled switch set below; with just one of
        // them on, nothing resolves.
        tlyn_core::g_startup_state().portable_mode = true;
        // The profile lies inside the program folder, which lets a test name a file that is near
        // the program and still has to stay absolute.
        tlyn_core::g_startup_state().profile_path = program + "/profile";
        set_relative_paths_enabled(true);
    }
    // The switches and the core pointer are process-wide, so leaving them set would change how
    // later tests in the same program behave.
    void TearDown() override {
        set_relative_paths_enabled(false);
        tlyn_core::g_startup_state().portable_mode = false;
        g_core_api = saved;
        fs::remove_all(root);
    }

    // Opens through the file system object directly, so no registered service has to claim the
    // URL.
    std::string read(const char* url) {
        file_ptr f;
        fs_.open(f, url, open_mode_read, abort);
        zcl::stringLite text;
        f->read_till_eof(text, 1024, abort);
        return text.c_str();
    }

    std::string root, program;
    service_impl_single_t<file_relative_filesystem> fs_;
    abort_callback_dummy abort;
    core_api_interface* saved = nullptr;
};

// Returns true for every entry so that the listing goes on to the end.
struct collect_entries : directory_callback_v3 {
    std::vector<std::string> urls;
    bool on_entry(const char* path, const t_filestats2&) override {
        urls.emplace_back(path);
        return true;
    }
};

} // namespace

TEST_F(RelativePaths, OneDotOpensBelowProgramFolderTwoDotsBelowItsParent) {
    // One dot leads to apps/player/Music and two dots to apps/Music.
    EXPECT_EQ(read("file-relative://./Music/a.flac"), "inside");
    EXPECT_EQ(read("file-relative://../Music/a.flac"), "beside");
}

TEST_F(RelativePaths, WithoutBothSwitchesNothingResolves) {
    // Each pass has exactly one switch on: first the enabled switch without portable mode, then
    // portable mode without the enabled switch.
    for (bool portable : {false, true}) {
        tlyn_core::g_startup_state().portable_mode = portable;
        set_relative_paths_enabled(!portable);
        file_ptr f;
        EXPECT_THROW(fs_.open(f, "file-relative://./Music/a.flac", open_mode_read, abort),
                     exception_io_no_handler_for_path);
        zcl::stringLite out;
        EXPECT_FALSE(fs_.get_display_path("file-relative://./Music/a.flac", out));
        EXPECT_FALSE(make_file_relative_url(("file://" + program + "/Music/a.flac").c_str(), out));
    }
}

TEST_F(RelativePaths, RelativeUrlIsItsOwnCanonicalForm) {
    zcl::stringLite out;
    // The scheme is accepted in capitals, and the result neither lowers them nor folds the
    // "Music/.." step.
    ASSERT_TRUE(fs_.get_canonical_path("FILE-RELATIVE://./Music/../Music/a.flac", out));
    EXPECT_STREQ(out.c_str(), "FILE-RELATIVE://./Music/../Music/a.flac");
}

TEST_F(RelativePaths, LocalFilesBecomeRelativeExceptInsideTheProfile) {
    zcl::stringLite out;
    ASSERT_TRUE(fs_.get_canonical_path((program + "/Music/a.flac").c_str(), out));
    EXPECT_STREQ(out.c_str(), "file-relative://./Music/a.flac");
    zcl::stringLite inside;
    // No such file is created, so the answer rests on the path alone.
    EXPECT_FALSE(make_file_relative_url(("file://" + program + "/profile/x.kbl").c_str(), inside));
}

TEST_F(RelativePaths, ListingKeepsTheCallersFolderUrl) {
    collect_entries entries;
    // The reported URL is built on the folder URL as it was passed in, not on the absolute folder
    // it resolves to.
    fs_.list_directory_v3("file-relative://./Music", entries, listMode_files, abort);
    EXPECT_EQ(entries.urls, std::vector<std::string>{"file-relative://./Music/a.flac"});
}

TEST_F(RelativePaths, FileUrlOfRelativePath) {
    zcl::stringLite out;
    EXPECT_FALSE(file_relative_to_file_url("file:///x", out));
    // Without a registry no file system claims the path; the answer is false
    // rather than a failure.
    EXPECT_FALSE(file_relative_to_file_url("file-relative://./Music/a.flac", out));
}
