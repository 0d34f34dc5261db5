/*
 * Checks the conversions between absolute paths and paths relative to the program folder, and a
 * CRC-32 that ignores ASCII case. Making a path relative appends to the output and can be refused,
 * while resolving replaces the output and works without portable mode. Both conversions take the
 * folders they need from a context passed in, so the paths in these tests need not exist. One test
 * instead asks for the context of the running program.
 */
#include "player/shell/ui/relative_paths.h"

#include <gtest/gtest.h>

#include <cstring>

#include "foundation/zcl/digests/crc32.h"

using namespace tlyn_shell;

namespace {

// The home folder lies outside /srv, and one of the two music folders lies inside /srv/apps/P, so
// a program placed there has both kinds of refusal within reach.
relative_path_context portable_at(const char* folder) {
    relative_path_context c;
    c.program_folder = folder;
    c.portable = true;
    c.home = "/home/u";
    c.music_folders = {"/home/u/Music", "/srv/apps/P/Library"};
    return c;
}

} // namespace

TEST(ProfileRelativePath, MakesPathsNearTheProgramRelative) {
    const relative_path_context c = portable_at("/srv/apps/P");
    // Each ".." climbs one folder from the program: /srv/y/x shares just /srv with /srv/apps/P,
    // two levels up, which gives "../../y/x".
    const struct {
        const char* path;
        const char* expected; // null: stays absolute
    } cases[] = {
        {"/srv/apps/P/Playlists/x", "pfx./Playlists/x"},
        {"file:///srv/apps/P/Playlists/x", "pfx./Playlists/x"},
        {"/srv/apps/Music/x", "pfx../Music/x"},
        {"/srv/y/x", "pfx../../y/x"},
        {"/x", "pfx../../../x"},
        {"/srv/apps/P", "pfx../P"},                         // the folder itself is seen from its parent
        {"/srv/apps/Plus/x", "pfx../Plus/x"},               // a name that merely starts alike
        {"/srv/apps/P/Library/x", nullptr},                 // inside the music library
        {"/home/u/Documents/x", nullptr},                   // the user's own files, program elsewhere
        {"/srv/apps/p/Playlists/x", "pfx../p/Playlists/x"}, // names are case-sensitive
    };
    for (const auto& k : cases) {
        // Starts filled to show both outcomes: success appends after "pfx", and a refusal leaves
        // it as it was.
        zcl::stringLite out("pfx");
        const bool made = make_profile_relative_path(out, k.path, "", c);
        EXPECT_EQ(made, k.expected != nullptr) << k.path;
        EXPECT_STREQ(out.c_str(), k.expected ? k.expected : "pfx") << k.path;
    }
}

TEST(ProfileRelativePath, FourLevelsUpStaysAbsolute) {
    // From /a/b/c/d/P the folder /a/b is three levels up, which is still made relative; /a is four
    // levels up and is refused.
    const relative_path_context c = portable_at("/a/b/c/d/P");
    zcl::stringLite out;
    EXPECT_TRUE(make_profile_relative_path(out, "/a/b/x", "", c));
    EXPECT_STREQ(out.c_str(), "../../../x");
    out.release();
    EXPECT_FALSE(make_profile_relative_path(out, "/a/x", "", c));
    EXPECT_TRUE(out.is_empty());
}

TEST(ProfileRelativePath, HomeFilesBecomeRelativeWhenTheProgramLivesInHome) {
    // Files under the home folder stay absolute when the program is elsewhere; here the program is
    // itself under /home/u, so that rule does not apply.
    const relative_path_context c = portable_at("/home/u/apps/P");
    zcl::stringLite out;
    EXPECT_TRUE(make_profile_relative_path(out, "/home/u/apps/P/x", "", c));
    EXPECT_STREQ(out.c_str(), "./x");
}

TEST(ProfileRelativePath, NothingIsMadeRelativeWhenNotPortable) {
    relative_path_context c = portable_at("/srv/apps/P");
    c.portable = false;
    zcl::stringLite out;
    EXPECT_FALSE(make_profile_relative_path(out, "/srv/apps/P/x", "", c));
    // Resolving works all the same.
    EXPECT_TRUE(resolve_profile_relative_path("./x", out, false, c));
    EXPECT_STREQ(out.c_str(), "/srv/apps/P/x");
}

TEST(ProfileRelativePath, ResolvesDotGroups) {
    const relative_path_context c = portable_at("/srv/apps/P");
    // A run of n dots climbs n-1 levels, so ".../" equals "../../". A dot followed by a name is no
    // such run, and ".hidden" resolves as an ordinary name below the program folder.
    const struct {
        const char* path;
        bool as_url;
        const char* expected; // null: not relative
    } cases[] = {
        {"./x", false, "/srv/apps/P/x"},
        {"../Music/x", false, "/srv/apps/Music/x"},
        {"../../y/x", false, "/srv/y/x"},
        {".../y/x", false, "/srv/y/x"},
        {"../../../../../../x", false, "/x"}, // stops at the root
        {".hidden/x", false, "/srv/apps/P/.hidden/x"},
        {"./x", true, "file:///srv/apps/P/x"},
        {"..", false, "/srv/apps"},
        {"x", false, nullptr},
        {"/srv/x", false, nullptr},
        // Written where "\\" separates folders.
        {".\\Playlists\\x", false, "/srv/apps/P/Playlists/x"},
        {"..\\..\\y\\x", true, "file:///srv/y/x"},
    };
    for (const auto& k : cases) {
        // Success replaces "old" instead of adding to it, and a path that is not relative leaves
        // it alone.
        zcl::stringLite out("old");
        EXPECT_EQ(resolve_profile_relative_path(k.path, out, k.as_url, c), k.expected != nullptr) << k.path;
        EXPECT_STREQ(out.c_str(), k.expected ? k.expected : "old") << k.path;
    }
}

TEST(ProfileRelativePath, ProgramFolderDropsTheSchemePrefix) {
    EXPECT_EQ(program_folder_from_location("file:///opt/tam/tamberlyne"), "/opt/tam");
    EXPECT_EQ(program_folder_from_location("file:/opt/tam/tamberlyne"), "/opt/tam");
    // The colon belongs to a folder name and must not be taken for the end of a scheme.
    EXPECT_EQ(program_folder_from_location("/opt/a:b/tamberlyne"), "/opt/a:b");
    // A program directly in the root keeps "/" rather than an empty folder.
    EXPECT_EQ(program_folder_from_location("/tamberlyne"), "/");
}

TEST(ProfileRelativePath, ProgramContextIsTheRunningProgramsFolder) {
    const relative_path_context c = program_relative_path_context();
    // Holds only while the build puts this test binary in the tests folder below
    // TAM_TEST_BINARY_DIR.
    EXPECT_EQ(c.program_folder, std::string(TAM_TEST_BINARY_DIR) + "/tests");
}

TEST(Crc32NoCase, MatchesTheOrdinaryCrcOnLowerCase) {
    const uint32_t abc = zcl::crc32_update(0, "abc", 3);
    // The standard CRC-32 of "abc", which ties the comparisons below to a known value and not just
    // to each other.
    EXPECT_EQ(abc, 0x352441C2u);
    EXPECT_EQ(crc32_nocase(0, "abc"), abc);
    EXPECT_EQ(crc32_nocase(0, "ABC"), abc);
    EXPECT_EQ(crc32_nocase(0, "AbC", 3), abc);
}

TEST(Crc32NoCase, StopsAtNulOrLengthAndContinues) {
    // The length allows five characters, but the NUL after "ab" ends the text at two.
    EXPECT_EQ(crc32_nocase(0, "ab\0cd", 5), zcl::crc32_update(0, "ab", 2));
    EXPECT_EQ(crc32_nocase(0, "abcdef", 3), zcl::crc32_update(0, "abc", 3));
    // The result of one call is the start value of the next, so "AB" and then "C" give the CRC of
    // "abc".
    EXPECT_EQ(crc32_nocase(crc32_nocase(0, "AB"), "C"), zcl::crc32_update(0, "abc", 3));
}

TEST(Crc32NoCase, LeavesEverythingButAsciiCapitalsAlone) {
    // The first text holds a UTF-8 capital outside ASCII, which must keep its bytes. The second
    // holds the characters that border A to Z and a to z, where a range check off by one would
    // show.
    const char* texts[] = {"\xC3\x89t\xC3\xA9", "[@`{]", "0123456789"};
    for (const char* t : texts)
        EXPECT_EQ(crc32_nocase(0, t), zcl::crc32_update(0, t, std::strlen(t))) << t;
}

TEST(ProfileRelativePath, BothConversionsAsPureFunctions) {
    // With no home or music folders set, the refusal of /t/y/x comes from its distance alone.
    relative_path_context c;
    c.program_folder = "/t/a/b/c/P";
    c.portable = true;
    const struct {
        const char* path;
        const char* relative; // null: stays absolute
    } cases[] = {
        {"/t/a/b/c/P/Playlists/x", "./Playlists/x"},
        {"/t/a/b/c/Music/x", "../Music/x"},
        {"/t/y/x", nullptr}, // four levels up
    };
    for (const auto& k : cases) {
        zcl::stringLite out;
        EXPECT_EQ(make_profile_relative_path(out, k.path, "", c), k.relative != nullptr) << k.path;
        EXPECT_STREQ(out.c_str(), k.relative ? k.relative : "") << k.path;
    }
    zcl::stringLite out;
    EXPECT_TRUE(resolve_profile_relative_path(".\\Playlists\\x", out, false, c));
    EXPECT_STREQ(out.c_str(), "/t/a/b/c/P/Playlists/x");
}

TEST(ProfileRelativePath, AProgramDeepInsideAFolderTreeKeepsMusicAbsoluteAndResolvesIntoItself) {
    relative_path_context c = portable_at("/a/b/c/Apps/P");
    // The music folder lies inside the program folder and wins over nearness. Whole folder names
    // are compared, so "Musical" is not taken for "Music".
    c.music_folders = {"/a/b/c/Apps/P/Music"};
    zcl::stringLite out;
    EXPECT_FALSE(make_profile_relative_path(out, "/a/b/c/Apps/P/Music/song.flac", "", c));
    EXPECT_TRUE(out.is_empty());
    EXPECT_TRUE(make_profile_relative_path(out, "/a/b/c/Apps/P/Musical/song.flac", "", c));
    EXPECT_STREQ(out.c_str(), "./Musical/song.flac");
    out.release();
    EXPECT_TRUE(resolve_profile_relative_path(".hidden/x", out, false, c));
    EXPECT_STREQ(out.c_str(), "/a/b/c/Apps/P/.hidden/x");
    c.portable = false;
    EXPECT_TRUE(resolve_profile_relative_path("./x", out, false, c));
    EXPECT_STREQ(out.c_str(), "/a/b/c/Apps/P/x");
}
