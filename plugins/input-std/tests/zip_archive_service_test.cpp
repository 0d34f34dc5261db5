// The "zip" archive service of the standard input component, found the way
// the player finds it: by the unpack:// path, among the services the
// component registers beside the player's local and temporary file systems.
#include <gtest/gtest.h>

#include "player/filesystems/local_filesystem.h"
#include "plugins/input-std/tests/support/media_test_support.h"
#include "plugins/input-std/zip_archive_service.h"
#include "sdk/filesystem/archive/archive.h"
#include "sdk/tests/support/fs_test_core.h"
#include "sdk/tests/support/loader_test_services.h"
#include "sdk/tests/support/sdk_test_services.h"

using namespace media_test;
using tamberlyne_io::archive_v2;
using tamberlyne_io::file_ptr;
using tamberlyne_io::filesystem;
using tamberlyne_io::g_abort_dummy;

namespace {

std::string unpack(const std::string& archive, const std::string& member) {
    return "unpack://zip|" + std::to_string(archive.size()) + "|" + archive + "|" + member;
}

TEST(ZipArchiveService, ListsAndOpensEntriesUnderUnpackPaths) {
    fs_test::install();
    temp_folder dir;
    write_bytes(dir / "readme.txt", "about the album");
    std::filesystem::create_directory(dir / "album");
    write_bytes(dir / "album/01.wav", std::string(100000, '\x11'));
    ASSERT_EQ(run({"sh", "-c", "cd '" + dir.path + "' && zip -q -r a.zip readme.txt album"}), 0);
    const std::string archive = "file://" + dir.path + "/a.zip";

    filesystem::ptr fs = filesystem::g_get_interface(unpack(archive, "readme.txt").c_str());
    service_ptr_t<archive_v2> zip;
    ASSERT_TRUE(fs.is_valid() && fs->service_query_t(zip));
    EXPECT_STREQ(zip->get_archive_type(), "zip");
    // Only ZIP files are offered to it as archives when locations are added.
    EXPECT_TRUE(zip->is_our_archive(archive.c_str()));
    EXPECT_TRUE(zip->is_our_archive("file:///music/Album.ZIP"));
    EXPECT_FALSE(zip->is_our_archive("file:///music/song.flac"));
    EXPECT_FALSE(zip->is_our_archive("file:///music/zip"));

    std::vector<std::string> listed;
    zip->archive_list(
        archive.c_str(), file_ptr(),
        [&](const char* path, const tamberlyne_io::t_filestats&, const file_ptr&) {
            listed.push_back(path);
            return true;
        },
        false, g_abort_dummy);
    ASSERT_EQ(listed, (std::vector<std::string>{unpack(archive, "readme.txt"), unpack(archive, "album/01.wav")}));

    file_ptr entry = filesystem::g_open_read(listed[1].c_str(), g_abort_dummy);
    EXPECT_EQ(entry->get_size(g_abort_dummy), 100000u);
    tamberlyne_io::t_filestats stats;
    bool writable = true;
    filesystem::g_get_stats(listed[0].c_str(), stats, writable, g_abort_dummy);
    EXPECT_EQ(stats.m_size, 15u);
    EXPECT_FALSE(writable);
}

// Adding a folder that holds a ZIP archive beside a plain file: the archive's
// members come in through the service, the plain file as itself.
TEST(ZipArchiveService, AddingLocationsWalksZipFilesOnly) {
    temp_folder dir;
    ::mkdir((dir / "music").c_str(), 0755);
    write_bytes(dir / "music/plain.tone", "subsongs=1");
    write_bytes(dir / "inner.tone", "subsongs=1");
    ASSERT_EQ(run({"zip", "-q", "-j", dir / "music/album.zip", dir / "inner.tone"}), 0);

    service_impl_single_t<input_std::zip_archive_service> zip;
    service_impl_single_t<sdk_test::test_input_manager> inputs;
    service_impl_single_t<sdk_test::recording_console> console;
    // Declared after the services: the registry lets go of them first.
    tam_testing::scoped_test_core_api core;
    core.add(tamberlyne_io::local_filesystem_get());
    core.add(service_ptr_t<filesystem>(&zip));
    core.add(service_ptr_t<input_manager>(&inputs));
    core.add(service_ptr_t<console_sink>(&console));
    sdk_test::collecting_callback cb;
    playlist_loader::g_process_path(("file://" + dir.path + "/music").c_str(), cb, g_abort_dummy,
                                    playlist_loader_callback::entry_user_requested);

    std::vector<std::string> paths = cb.paths();
    std::sort(paths.begin(), paths.end());
    const std::string archive = "file://" + dir.path + "/music/album.zip";
    EXPECT_EQ(paths, (std::vector<std::string>{"file://" + dir.path + "/music/plain.tone",
                                               unpack(archive, "inner.tone")}));
}

} // namespace
