// Local copies and the cache folder, with a test file system standing in for
// the player's network and archive file systems.
#include "plugins/ffmpeg-decoder/local_copy.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "plugins/ffmpeg-decoder/cache_folder.h"
#include "plugins/input-std/tests/support/media_test_support.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/net/network_origin.h"
#include "sdk/service/initquit.h"
#include "sdk/tests/support/fs_test_core.h"

using namespace media_test;
using ffmpeg_decoder::localCopy;
using tamberlyne_io::file_ptr;
using tamberlyne_io::g_abort_dummy;
namespace fs = std::filesystem;

namespace {

// An upper-case GUID in the 8-4-4-4-12 form, then the extension.
bool isGuidName(const std::string& name, const std::string& extension) {
    if (name.size() != 36 + extension.size() || name.substr(36) != extension) return false;
    for (std::size_t i = 0; i < 36; ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? name[i] != '-'
                 : !std::isxdigit(static_cast<unsigned char>(name[i])) || std::islower(name[i]))
            return false;
    }
    return true;
}

constexpr const char* served = "bytes of the served file";

class held_in_memory : public memory_file {
public:
    using memory_file::memory_file;
    bool is_in_memory() override { return true; }
};

// Claims http, https and ftp (remote) and arc (an archive stand-in, local
// but with no native path); records every open.
class test_filesystem : public tamberlyne_io::filesystem {
public:
    static bool ours(const char* path) {
        for (const char* scheme : {"http", "https", "ftp", "arc"})
            if (has_scheme(path, scheme)) return true;
        return false;
    }
    bool get_canonical_path(const char* path, zcl::string_base& out) override {
        if (!ours(path)) return false;
        out.set_bounded(path);
        return true;
    }
    bool is_our_path(const char* path) override { return ours(path); }
    bool get_display_path(const char* path, zcl::string_base& out) override {
        return get_canonical_path(path, out);
    }
    void open(file_ptr& out, const char* path, tamberlyne_io::t_open_mode,
              tamberlyne_io::abort_callback&) override {
        opened.push_back(path);
        const bool endless = std::strstr(path, "endless") != nullptr;
        out = make_memory_file(served, endless, !has_scheme(path, "arc")).get_ptr();
    }
    void remove(const char*, tamberlyne_io::abort_callback&) override {
        throw tamberlyne_io::exception_io_denied();
    }
    void move(const char*, const char*, tamberlyne_io::abort_callback&) override {
        throw tamberlyne_io::exception_io_denied();
    }
    bool is_remote(const char* path) override { return !has_scheme(path, "arc"); }
    void get_stats(const char*, tamberlyne_io::t_filestats&, bool&, tamberlyne_io::abort_callback&) override {
        throw tamberlyne_io::exception_io_not_found();
    }
    void create_directory(const char*, tamberlyne_io::abort_callback&) override {
        throw tamberlyne_io::exception_io_denied();
    }
    void list_directory(const char*, tamberlyne_io::directory_callback&,
                        tamberlyne_io::abort_callback&) override {
        throw tamberlyne_io::exception_io_not_found();
    }
    bool supports_content_types() override { return false; }

    static inline std::vector<std::string> opened;
};

class LocalCopy : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("XDG_CACHE_HOME", folder.path.c_str(), 1);
        auto& core = fs_test::install();
        static service_ptr_t<tamberlyne_io::filesystem> network = new service_impl_t<test_filesystem>();
        // The stand-in goes first, so that it answers the network schemes
        // before the program's own file systems.
        static bool added = [&] {
            core.clear_class(tamberlyne_io::filesystem::class_guid);
            core.add<tamberlyne_io::filesystem>(network);
            for (service_factory_base* f = service_factory_base::list_head(); f; f = f->get_next())
                if (f->get_class_guid() == tamberlyne_io::filesystem::class_guid) core.add_factory(f);
            return true;
        }();
        (void)added;
        test_filesystem::opened.clear();
    }

    std::string cache() const { return folder / "tamberlyne/tam_input_ffmpeg-cache"; }
    std::size_t cacheEntries() const {
        std::error_code ignored;
        return fs::exists(cache()) ? std::distance(fs::directory_iterator(cache(), ignored), {}) : 0;
    }

    temp_folder folder;
};

TEST_F(LocalCopy, LocalFileIsGivenAsItsNativePath) {
    write_bytes(folder / "a.flac", "flac");
    for (const std::string& path : {"file://" + folder / "a.flac", folder / "a.flac"}) {
        localCopy copy;
        copy.prepare(path.c_str(), nullptr, g_abort_dummy);
        EXPECT_EQ(copy.path(), folder / "a.flac");
        EXPECT_EQ(copy.copyPath(), "");
    }
    EXPECT_EQ(cacheEntries(), 0u);
}

TEST_F(LocalCopy, AddressesTheProgramsReadPassUnchanged) {
    for (const char* path :
         {"https://h/x.mp3", "HTTP://h/index.m3u8?t=1", "ftp://h/a.flac", "rtmp://h/live"}) {
        localCopy copy;
        copy.prepare(path, nullptr, g_abort_dummy);
        EXPECT_EQ(copy.path(), path);
        EXPECT_EQ(copy.copyPath(), "");
    }
    EXPECT_TRUE(test_filesystem::opened.empty());
}

TEST_F(LocalCopy, AddressesWithUserInformationAreCopiedNeverHandedOver) {
    // Names no temporary folder's random part can hold by chance.
    for (const char* path : {"http://USER@127.0.0.1:1/x.flac", "ftp://USER:PASSWORD@127.0.0.1:1/x.flac"}) {
        test_filesystem::opened.clear();
        localCopy copy;
        copy.prepare(path, nullptr, g_abort_dummy);
        EXPECT_EQ(test_filesystem::opened, std::vector<std::string>{path});
        EXPECT_EQ(copy.path().find("USER"), std::string::npos) << copy.path();
        EXPECT_EQ(copy.path().find("PASSWORD"), std::string::npos) << copy.path();
        EXPECT_EQ(copy.path().rfind(cache() + "/", 0), 0u) << copy.path();
        EXPECT_EQ(read_bytes(copy.path()), served);
    }
    localCopy endless;
    EXPECT_THROW(endless.prepare("http://u:pw@127.0.0.1:1/endless", nullptr, g_abort_dummy),
                 tamberlyne_io::exception_io_unsupported_feature);
    EXPECT_EQ(endless.path(), "");
}

TEST_F(LocalCopy, AddressesFromTheNetworkAreFetchedByThePlayerNeverHandedOver) {
    // The player's own notes, as the renderer makes them.
    service_ptr_t<network_origin> origins = std_api_get<network_origin>();
    const char* const path = "http://127.0.0.1:1/from-network.flac";
    origins->note_from_network(path);
    localCopy copy;
    copy.prepare(path, nullptr, g_abort_dummy);
    EXPECT_EQ(test_filesystem::opened, std::vector<std::string>{path});
    EXPECT_EQ(copy.path().rfind(cache() + "/", 0), 0u) << copy.path();
    EXPECT_EQ(read_bytes(copy.path()), served);

    origins->note_from_network("http://127.0.0.1:1/endless");
    localCopy endless;
    EXPECT_THROW(endless.prepare("http://127.0.0.1:1/endless", nullptr, g_abort_dummy),
                 tamberlyne_io::exception_io_unsupported_feature);
    EXPECT_EQ(endless.path(), "");
    // The user's own address still goes to the programs as it stands.
    localCopy own;
    own.prepare("http://127.0.0.1:1/own.flac", nullptr, g_abort_dummy);
    EXPECT_EQ(own.path(), "http://127.0.0.1:1/own.flac");
}

TEST_F(LocalCopy, FileHeldInMemoryIsCopiedUnderAGuidNameAndDeletedOnRelease) {
    service_ptr_t<held_in_memory> held = new service_impl_t<held_in_memory>("in memory");
    localCopy copy;
    copy.prepare("arc://album.zip|x.ape?x=1", held.get_ptr(), g_abort_dummy);
    EXPECT_TRUE(test_filesystem::opened.empty()) << "the held file is read";
    const std::string name = fs::path(copy.path()).filename().string();
    EXPECT_TRUE(isGuidName(name, ".ape")) << name;
    EXPECT_EQ(copy.copyPath(), "file://" + copy.path());
    EXPECT_EQ(read_bytes(copy.path()), "in memory");
    const std::string made = copy.path();
    copy.release();
    EXPECT_FALSE(fs::exists(made));
    EXPECT_EQ(copy.path(), "");
    EXPECT_EQ(copy.copyPath(), "");
}

TEST_F(LocalCopy, ArchiveMemberIsCopiedOnceAndGoesWithTheDecoder) {
    std::string made;
    {
        localCopy copy;
        copy.prepare("arc://album.zip|01.tak", nullptr, g_abort_dummy);
        copy.prepare("arc://album.zip|01.tak", nullptr, g_abort_dummy);
        EXPECT_EQ(test_filesystem::opened.size(), 1u);
        made = copy.path();
        EXPECT_EQ(made.substr(made.size() - 4), ".tak");
        EXPECT_TRUE(fs::exists(made));
    }
    EXPECT_FALSE(fs::exists(made));
}

TEST_F(LocalCopy, ExtensionIsTheFileNamesUpToAQuery) {
    const struct {
        const char* path;
        const char* extension;
    } cases[] = {{"x.ape?x=1", "ape"},
                 {"http://h/a.flac?x=1.2", "flac"},
                 {"/a.b/c", ""},
                 {"arc://a.zip|b.TAK", "TAK"},
                 {"c:\\m\\song.wv", "wv"}};
    for (const auto& c : cases)
        EXPECT_EQ(localCopy::extensionOf(c.path), c.extension) << c.path;
}

TEST_F(LocalCopy, CacheFolderIsPrivateAndQuitEmptiesItButLeavesIt) {
    EXPECT_EQ(ffmpeg_decoder::cacheFolder(), "file://" + cache());
    struct stat info;
    ASSERT_EQ(::stat(cache().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);

    write_bytes(cache() + "/a.w64", "x");
    fs::create_directories(cache() + "/sub/deeper");
    write_bytes(cache() + "/sub/deeper/b", "y");
    write_bytes(folder / "outside", "kept");
    fs::create_symlink(folder / "outside", cache() + "/link");

    service_enum_t<initquit> hooks;
    service_ptr_t<initquit> hook;
    while (hooks.next(hook))
        hook->on_quit();
    EXPECT_TRUE(fs::is_directory(cache()));
    EXPECT_EQ(cacheEntries(), 0u);
    EXPECT_EQ(read_bytes(folder / "outside"), "kept");
}

TEST_F(LocalCopy, CacheFolderThatIsALinkIsRefused) {
    fs::create_directories(folder / "tamberlyne");
    fs::create_directories(folder / "elsewhere");
    fs::create_directory_symlink(folder / "elsewhere", cache());
    EXPECT_THROW(ffmpeg_decoder::cacheFolder(), tamberlyne_io::exception_io_denied);
}

} // namespace
