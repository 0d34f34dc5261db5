#include "sdk/filesystem/archive/archive.h"

#include <gtest/gtest.h>

#include "sdk/filesystem/file_handle.h"
#include "sdk/tests/support/fs_test_core.h"

using namespace tamberlyne_io;

namespace {

// An archive format whose only member is "a.txt" holding "hello".
class toy_archive : public archive_impl {
public:
    void archive_list(const char* path, const file_ptr&, archive_callback& callback, bool) override {
        zcl::stringLite member;
        make_unpack_path(member, path, "a.txt", "zip");
        callback.on_entry(this, member.c_str(), t_filestats{5, 7}, {});
    }
    const char* get_archive_type() override { return "zip"; }
    t_filestats2 get_stats_in_archive(const char*, const char* member, uint32_t, abort_callback&) override {
        if (std::strcmp(member, "a.txt") != 0) throw exception_io_not_found();
        t_filestats2 out;
        out.m_size = 5;
        // These bits do not fit a member: the stats test passes only if get_stats2 drops both and
        // marks the file read-only.
        out.m_attribs = attr_folder | attr_remote;
        return out;
    }
    void open_archive(file_ptr& out, const char*, const char* member, abort_callback&) override {
        if (std::strcmp(member, "a.txt") != 0) throw exception_io_not_found();
        out = reader_membuffer_copy("hello", 5);
    }
};

// "rem://" paths lie on a remote system.
class remote_filesystem : public filesystem {
public:
    bool get_canonical_path(const char*, zcl::string_base&) override { return false; }
    bool is_our_path(const char* path) override { return has_scheme(path, "rem"); }
    bool get_display_path(const char*, zcl::string_base&) override { return false; }
    void open(file_ptr&, const char*, t_open_mode, abort_callback&) override {
        throw exception_io_not_found();
    }
    void remove(const char*, abort_callback&) override {}
    void move(const char*, const char*, abort_callback&) override {}
    bool is_remote(const char*) override { return true; }
    void get_stats(const char*, t_filestats&, bool&, abort_callback&) override {}
    void create_directory(const char*, abort_callback&) override {}
    void list_directory(const char*, directory_callback&, abort_callback&) override {}
    bool supports_content_types() override { return false; }
};

archive_factory_t<toy_archive> g_toy;
service_factory_single_t<remote_filesystem, filesystem> g_remote;

TEST(UnpackPath, MalformedPathsDoNotParse) {
    // The number counts the characters of the archive path, and a bar must follow them. In
    // "3|abcd|y" the fourth character is d, in "3|ab" the text ends too soon, and "0|x|y" has x
    // where the bar belongs. Letters or a sign in the count fail as well.
    for (const char* bad : {"unpack://zip|0|x|y", "unpack://zip|abc|x|y", "unpack://zip|3|ab",
                            "unpack://zip|3|abcd|y", "unpack://zip", "unpack://zip|-3|abc|y"}) {
        zcl::stringLite archive, member;
        EXPECT_FALSE(archive_impl::parse_unpack_path(bad, archive, member)) << bad;
    }
}

TEST(UnpackPath, ArchivePathWithBarsRoundTrips) {
    zcl::stringLite path, archive, member;
    archive_impl::make_unpack_path(path, "file:///m/a|b.zip", "disc1/x.flac", "zip");
    EXPECT_EQ(path, "unpack://zip|17|file:///m/a|b.zip|disc1/x.flac");
    ASSERT_TRUE(archive_impl::parse_unpack_path(path.c_str(), archive, member));
    EXPECT_EQ(archive, "file:///m/a|b.zip");
    EXPECT_EQ(member, "disc1/x.flac");

    zcl::stringLite nested;
    // The whole first path, 46 characters with four bars among them, becomes the archive part.
    // Parsing has to go by the count, since cutting at the next bar would end it early.
    archive_impl::make_unpack_path(nested, path.c_str(), "y.mp3", "zip");
    ASSERT_TRUE(archive_impl::parse_unpack_path(nested.c_str(), archive, member));
    EXPECT_EQ(archive, path);
    EXPECT_EQ(member, "y.mp3");
}

class Archive : public ::testing::Test {
protected:
    void SetUp() override { fs_test::install(); }
    // Typed as the base class because archive_list in toy_archive hides the overload that takes a
    // function.
    archive_impl& zip = g_toy.get_static_instance();
};

TEST_F(Archive, ClaimsOnlyItsOwnTypeWithExactCase) {
    EXPECT_TRUE(zip.is_our_path("unpack://zip|3|abc|m"));
    EXPECT_FALSE(zip.is_our_path("unpack://zipx|3|abc|m"));
    EXPECT_FALSE(zip.is_our_path("UNPACK://zip|3|abc|m"));
    EXPECT_TRUE(filesystem::g_get_interface("UNPACK://zip|").is_empty());
    EXPECT_TRUE(filesystem::g_get_interface("unpack://zip|3|abc|m").is_valid());
}

TEST_F(Archive, MembersAreReadOnly) {
    file_ptr out;
    // open_archive receives no mode, so a write has to be refused before the toy is reached.
    EXPECT_THROW(zip.open(out, "unpack://zip|3|abc|a.txt", open_mode_write_new, g_abort_dummy),
                 exception_io_denied);
    try {
        zip.remove("unpack://zip|3|abc|a.txt", g_abort_dummy);
        FAIL();
    } catch (const exception_io_denied& e) {
        EXPECT_STREQ(e.what(), "Cannot delete files within archives");
    }
    EXPECT_THROW(zip.move("unpack://zip|3|abc|a.txt", "unpack://zip|3|abc|b", g_abort_dummy),
                 exception_io_denied);
    // A count of 9 swallows all of "abc|a.txt", which leaves no bar and no member, so opening
    // reports not found although the toy has an a.txt.
    EXPECT_THROW(zip.open(out, "unpack://zip|9|abc|a.txt", open_mode_read, g_abort_dummy),
                 exception_io_not_found);
    zip.open(out, "unpack://zip|3|abc|a.txt", open_mode_read, g_abort_dummy);
    char text[8] = {};
    EXPECT_EQ(out->read(text, 8, g_abort_dummy), 5u);
    EXPECT_STREQ(text, "hello");
}

TEST_F(Archive, StatsMarkMembersReadOnlyAndRefuseRemoteArchives) {
    const t_filestats2 s = zip.get_stats2("unpack://zip|5|x.zip|a.txt", stats2_all, g_abort_dummy);
    EXPECT_TRUE(s.is_readonly());
    EXPECT_FALSE(s.is_folder());
    EXPECT_FALSE(s.is_remote());
    EXPECT_EQ(s.m_attribs_valid & 0x13u, 0x13u);
    EXPECT_THROW(zip.get_stats2("unpack://zip|9|rem://h/z|a.txt", stats2_all, g_abort_dummy),
                 exception_io_object_is_remote);
}

TEST_F(Archive, DisplayAndNamesComeFromTheParts) {
    zcl::stringLite out;
    // The display form keeps archive, bar and member and drops the type and the count.
    ASSERT_TRUE(zip.get_display_path("unpack://zip|9|rem://h/z|d/a.txt", out));
    EXPECT_EQ(out, "rem://h/z|d/a.txt");
    // A backslash ends the folder part here, so d\a.txt gives a.txt.
    zip.extract_file_name("unpack://zip|9|rem://h/z|d\\a.txt", out);
    EXPECT_EQ(out, "a.txt");
}

TEST_F(Archive, NativePathOfAMemberIsThatOfItsArchive) {
    zcl::stringLite native;
    EXPECT_TRUE(filesystem::g_get_native_path("unpack://zip|13|file:///a.zip|m.flac", native));
    EXPECT_EQ(native, "/a.zip");
    EXPECT_FALSE(filesystem::g_get_native_path("unpack://zip|9|rem://h/z|m", native));
}

TEST_F(Archive, ListingWithAFunction) {
    std::vector<std::string> seen;
    zip.archive_list(
        "file:///a.zip", {},
        [&](const char* member, const t_filestats& s, const file_ptr&) {
            seen.push_back(member);
            EXPECT_EQ(s.m_size, 5u);
            return true;
        },
        false, g_abort_dummy);
    EXPECT_EQ(seen, std::vector<std::string>{"unpack://zip|13|file:///a.zip|a.txt"});
}

} // namespace
