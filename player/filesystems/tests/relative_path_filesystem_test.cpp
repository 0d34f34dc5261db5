// Canonical paths of local files in a portable installation, against a
// program folder made for the test. The shell's conversions are replaced by
// a small stand-in with the same contract ("./rest", "../rest").
#include "player/filesystems/relative_path_filesystem.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "player/filesystems/local_filesystem.h"
#include "sdk/tests/support/fs_test_core.h"

using namespace tamberlyne_io;
namespace stdfs = std::filesystem;

namespace {

// Kept global because the two conversion functions below are handed over as plain functions and
// have no other way to learn the folder.
std::string g_program; // the program folder of the running test

bool starts_with_folder(const std::string& path, const std::string& folder, std::string& rest) {
    // The slash is part of the comparison, so "/a/p" contains "/a/p/M/x" with the rest "M/x", but
    // neither "/a/pq/x" nor "/a/p" itself. The rest is written only on success.
    if (path.compare(0, folder.size() + 1, folder + "/") != 0) return false;
    rest = path.substr(folder.size() + 1);
    return true;
}

// Appends, as the shell's conversion does.
bool make_relative(zcl::string_base& out, const char* path, const char* prefix) {
    std::string text = path, rest;
    // Accepts both URLs and plain paths. Cutting seven characters leaves the slash that starts the
    // absolute path.
    if (text.rfind("file://", 0) == 0) text.erase(0, 7);
    const std::string parent = stdfs::path(g_program).parent_path().string();
    std::string relative;
    // The program folder must be tried before its parent, because everything inside it is inside
    // the parent as well. In the other order "Music/a.flac" would come out as
    // "../player/Music/a.flac".
    if (starts_with_folder(text, g_program, rest))
        relative = "./" + rest;
    else if (starts_with_folder(text, parent, rest))
        relative = "../" + rest;
    else
        return false;
    // The text is added to what the output already holds, so the caller has to empty it first. A
    // path outside both folders leaves the output untouched.
    out.add_string(prefix);
    out.add_string(relative.c_str());
    return true;
}

// The reverse of make_relative without its prefix. With "/apps/player" as the program folder,
// "../Other/b.flac" becomes "/apps/Other/b.flac". Unlike its counterpart it replaces the output.
bool resolve_relative(const char* path, zcl::string_base& out, bool as_url) {
    const std::string text = path;
    std::string absolute;
    // The two prefixes cannot be confused, since the second character of "../" is a dot and not a
    // slash.
    if (text.rfind("./", 0) == 0)
        absolute = g_program + "/" + text.substr(2);
    else if (text.rfind("../", 0) == 0)
        absolute = stdfs::path(g_program).parent_path().string() + "/" + text.substr(3);
    else
        return false;
    if (as_url) absolute = "file://" + absolute;
    out.set_bounded(absolute.c_str());
    return true;
}

// Builds a program folder with music and a profile inside it and another folder beside it, then
// switches the shared core to portable mode. The tests change process-wide state, so TearDown has
// to put each of these settings back.
class PortableCanonicalPaths : public ::testing::Test {
protected:
    void SetUp() override {
        core = &fs_test::install();
        char pattern[] = "/tmp/tam-portable-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        char resolved[PATH_MAX];
        // The temporary folder may be reached through a symbolic link. Resolving it first keeps
        // the comparison of path prefixes from failing on two spellings of one folder.
        ASSERT_NE(::realpath(pattern, resolved), nullptr);
        root = resolved;
        g_program = root + "/apps/player";
        stdfs::create_directories(g_program + "/Music");
        stdfs::create_directories(g_program + "/profile");
        stdfs::create_directories(root + "/apps/Other");
        std::ofstream(g_program + "/Music/a.flac") << "inside";
        std::ofstream(root + "/apps/Other/b.flac") << "beside";

        // The conversions are installed before relative paths are enabled, so there is no moment
        // at which the feature is on without them.
        set_profile_relative_path_conversions({resolve_relative, make_relative});
        core->profile_path = g_program + "/profile";
        core->portable_mode = true;
        set_relative_paths_enabled(true);
    }
    void TearDown() override {
        set_relative_paths_enabled(false);
        core->portable_mode = false;
        core->profile_path = "/profile";
        set_profile_relative_path_conversions({});
        stdfs::remove_all(root);
    }

    std::string local_canonical(const std::string& path) {
        // The old text must vanish from the result. This matters because the conversion to a
        // relative path appends to its output.
        zcl::stringLite out("left over");
        EXPECT_TRUE(local_filesystem_get()->get_canonical_path(path.c_str(), out));
        return out.c_str();
    }

    fs_test::test_core_api* core = nullptr;
    std::string root;
};

TEST_F(PortableCanonicalPaths, LocalFilesNearTheProgramBecomeRelative) {
    EXPECT_EQ(local_canonical("file://" + g_program + "/Music/a.flac"), "file-relative://./Music/a.flac");
    // Starts from a plain path with dots in it, which shows that normalising happens along with
    // the conversion.
    EXPECT_EQ(local_canonical(g_program + "/Music/../Music/./a.flac"), "file-relative://./Music/a.flac");
    EXPECT_EQ(local_canonical("file://" + root + "/apps/Other/b.flac"), "file-relative://../Other/b.flac");
}

TEST_F(PortableCanonicalPaths, FilesInsideTheProfileOrFarAwayStayLocal) {
    const std::string in_profile = "file://" + g_program + "/profile/x.kbl";
    // The profile lies inside the program folder and would qualify as "./profile/x.kbl", so it
    // needs an exception of its own that takes precedence.
    EXPECT_EQ(local_canonical(in_profile), in_profile);
    // The profile folder itself is covered too, although no slash follows its name.
    EXPECT_EQ(local_canonical("file://" + g_program + "/profile"), "file://" + g_program + "/profile");
    EXPECT_EQ(local_canonical("file:///far/away.flac"), "file:///far/away.flac");
}

TEST_F(PortableCanonicalPaths, WithoutBothSwitchesCanonicalPathsStayLocal) {
    const std::string path = "file://" + g_program + "/Music/a.flac";
    struct case_t {
        bool portable, enabled;
    };
    // These are the three combinations with at least one switch off; the fourth is the state that
    // SetUp leaves behind.
    for (case_t c : {case_t{false, true}, case_t{true, false}, case_t{false, false}}) {
        core->portable_mode = c.portable;
        set_relative_paths_enabled(c.enabled);
        EXPECT_EQ(local_canonical(path), path) << c.portable << c.enabled;
        zcl::stringLite out;
        EXPECT_FALSE(make_file_relative_url(path.c_str(), out)) << c.portable << c.enabled;
    }
}

TEST_F(PortableCanonicalPaths, EveryFileSystemGivesTheSameCanonicalForm) {
    // The path-level lookup asks the file systems in registry order; the
    // local one and the relative one must agree.
    zcl::stringLite out;
    filesystem::g_get_canonical_path(("file://" + g_program + "/Music/a.flac").c_str(), out);
    EXPECT_STREQ(out.c_str(), "file-relative://./Music/a.flac");
    zcl::stringLite through_relative("left over");
    // Created directly, not looked up, so its own answer is tested whatever the registry order.
    service_impl_single_t<file_relative_filesystem> relative_fs;
    ASSERT_TRUE(
        relative_fs.get_canonical_path(("file://" + g_program + "/Music/a.flac").c_str(), through_relative));
    EXPECT_STREQ(through_relative.c_str(), "file-relative://./Music/a.flac");
}

TEST_F(PortableCanonicalPaths, CanonicalRelativePathOpensTheSameFile) {
    zcl::stringLite canonical;
    filesystem::g_get_canonical_path(("file://" + g_program + "/Music/a.flac").c_str(), canonical);
    // The canonical form has to lead back to the file, so this open depends on resolve_relative
    // undoing what make_relative did.
    file_ptr f = filesystem::g_open_read(canonical.c_str(), g_abort_dummy);
    zcl::stringLite text;
    f->read_till_eof(text, 1024, g_abort_dummy);
    EXPECT_STREQ(text.c_str(), "inside");
}

TEST_F(PortableCanonicalPaths, RelativeUrlReplacesWhatTheOutputHeld) {
    // Stale text would end up in front of the result if the output were not cleared before the
    // appending conversion.
    zcl::stringLite out("file:///stale");
    ASSERT_TRUE(make_file_relative_url(("file://" + g_program + "/Music/a.flac").c_str(), out));
    EXPECT_STREQ(out.c_str(), "file-relative://./Music/a.flac");
}

} // namespace
