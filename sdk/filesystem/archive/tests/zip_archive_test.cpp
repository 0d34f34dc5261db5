// The ZIP archive object over archives made at test time by zip: listing,
// statistics, opening entries in place, in memory or through a temporary
// file, and unpack:// paths, with the player's local and temporary file
// systems.
#include "sdk/filesystem/archive/zip_archive.h"

#include <gtest/gtest.h>

#include "player/filesystems/local_filesystem.h"
#include "player/filesystems/temp_filesystems.h"
#include "sdk/testing/test_core_api.h"
#include "sdk/tests/support/zip_fixtures.h"

using namespace tamberlyne_io;
using namespace zip_test;

namespace {

// "remote-file://" + a local path: the same file, reported as remote.
class remote_mirror : public filesystem {
public:
    // open() cuts this prefix off by its length, while is_our_path() passes the bare scheme name
    // to has_scheme(); change both together.
    static constexpr const char* scheme = "remote-file://";
    bool get_canonical_path(const char* path, zcl::string_base& out) override {
        if (!is_our_path(path)) return false;
        out.set_bounded(path);
        return true;
    }
    bool is_our_path(const char* path) override { return has_scheme(path, "remote-file"); }
    bool get_display_path(const char* path, zcl::string_base& out) override {
        return get_canonical_path(path, out);
    }
    void open(file_ptr& out, const char* path, t_open_mode mode, abort_callback& abort) override {
        // Counted before the file is opened, so a failed attempt counts too. The listing test uses
        // the number to prove that a remote archive is opened once.
        ++opens;
        const std::string local = std::string("file://") + (path + std::strlen(scheme));
        file_ptr f = filesystem::g_open(local.c_str(), mode, abort);
        // The window starts at 0 and spans the full size, so the wrapper yields the same bytes as
        // the local file.
        out = new service_impl_t<zip_range_file>(f, 0, f->get_size(abort), 0, true, nullptr);
    }
    void remove(const char*, abort_callback&) override { throw exception_io_denied(); }
    void move(const char*, const char*, abort_callback&) override { throw exception_io_denied(); }
    bool is_remote(const char*) override { return true; }
    void get_stats(const char*, t_filestats&, bool&, abort_callback&) override { throw exception_io_not_found(); }
    void create_directory(const char*, abort_callback&) override { throw exception_io_denied(); }
    void list_directory(const char*, directory_callback&, abort_callback&) override {
        throw exception_io_not_found();
    }
    bool supports_content_types() override { return false; }

    int opens = 0;
};

// Reads from the current position, not from the start, until a read returns 0; a file that was
// read before needs reopen() or seek() first. Exceptions of read() pass through, which the damage
// test relies on.
std::string read_whole(const file_ptr& f, abort_callback& abort) {
    std::string out;
    char buffer[70000];
    for (std::size_t n; (n = f->read(buffer, sizeof buffer, abort)) > 0;)
        out.append(buffer, n);
    return out;
}

// One call of the listing function, kept for later checks. The path is copied into a string, so it
// does not depend on the pointer the function was given.
struct listed {
    std::string path;
    t_filestats stats;
    file_ptr reader;
};

class ZipArchive : public ::testing::Test {
protected:
    void SetUp() override {
        core.add(local_filesystem_get());
        core.add(tempfile_filesystem_get());
        core.add(service_ptr_t<filesystem>(&zip_fs));
        core.add(service_ptr_t<filesystem>(&remote));
    }

    // Runs in the test folder, so names in args are relative to it and entries get those relative
    // names. Returns void because ASSERT_EQ cannot be used in a function that returns a value.
    void zip(const std::vector<std::string>& args) {
        std::vector<std::string> all{"zip", "-q", "-X"};
        all.insert(all.end(), args.begin(), args.end());
        ASSERT_EQ(run_in(dir.path, all), 0);
    }

    // Passes an empty file_ptr, so the archive has to be opened from its path; the count of remote
    // opens depends on that.
    std::vector<listed> list(const std::string& archive_path, bool want_readers) {
        std::vector<listed> out;
        zip_fs.archive_list(
            archive_path.c_str(), file_ptr(),
            [&](const char* path, const t_filestats& stats, const file_ptr& reader) {
                out.push_back({path, stats, reader});
                return true;
            },
            want_readers, abort);
        return out;
    }

    // Builds the path by hand rather than with make_unpack_path, so the listing is compared with
    // an independent spelling. The count is the byte length of the archive path.
    std::string unpack(const std::string& archive_path, const std::string& member) {
        return "unpack://zip|" + std::to_string(archive_path.size()) + "|" + archive_path + "|" + member;
    }

    folder dir;
    abort_callback_impl abort;
    service_impl_single_t<zip_archive> zip_fs;
    service_impl_single_t<remote_mirror> remote;
    // Declared after the filesystems it is given pointers to: members are destroyed in reverse
    // order, so the core goes first and does not outlive them.
    tam_testing::scoped_test_core_api core;
};

TEST_F(ZipArchive, ListsFilesUnderUnpackPathsAndLeavesOutFolders) {
    write_bytes(dir / "dir/a.txt", "alpha");
    std::filesystem::create_directories(dir / "dir/empty");
    write_bytes(dir / "top.bin", noise(1000));
    zip({"-r", "x.zip", "dir", "top.bin"});

    const std::string archive = dir.url("x.zip");
    const auto entries = list(archive, false);
    // zip -r also writes entries for the folders dir/ and dir/empty/; only the two files may be
    // listed.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].path, unpack(archive, "dir/a.txt"));
    EXPECT_EQ(entries[0].stats.m_size, 5u);
    EXPECT_TRUE(entries[0].reader.is_empty());
    EXPECT_EQ(entries[1].path, unpack(archive, "top.bin"));

    // The listed path opens the entry through the path lookup.
    file_ptr f = filesystem::g_open_read(entries[0].path.c_str(), abort);
    EXPECT_EQ(read_whole(f, abort), "alpha");
    EXPECT_EQ(f->get_timestamp(abort), entries[0].stats.m_timestamp);
}

TEST_F(ZipArchive, CompressedEntriesBeyond8MiBGoToATemporaryFile) {
    struct size_case {
        std::size_t size;
        bool in_memory;
    };
    // 8388608 is 8 * 1024 * 1024: an entry of exactly that size stays in memory, and one more byte
    // sends it to a temporary file.
    for (const auto& c : {size_case{8388608, true}, size_case{8388609, false}}) {
        std::string content(c.size, 'z');
        // Replaces 4000 bytes by 4000, so the size stays exact. The long run of z that remains
        // makes the entry shrink, so zip compresses it instead of storing it.
        content.replace(0, 4000, noise(4000));
        write_bytes(dir / "big.bin", content);
        // zip updates an archive that exists, so the one from the previous case is removed first.
        std::filesystem::remove(dir / "big.zip");
        zip({"-1", "big.zip", "big.bin"});
        file_ptr f;
        zip_fs.open_archive(f, dir.url("big.zip").c_str(), "big.bin", abort);
        EXPECT_EQ(f->is_in_memory(), c.in_memory) << c.size;
        EXPECT_EQ(f->get_size(abort), c.size);
        EXPECT_TRUE(read_whole(f, abort) == content) << c.size;
        EXPECT_THROW(f->write("x", 1, abort), exception_io_denied);
    }
}

TEST_F(ZipArchive, ListingReadersCopySmallStoredEntriesAndAllOfRemoteArchives) {
    write_bytes(dir / "small.bin", noise(65536, 2));
    write_bytes(dir / "large.bin", noise(65537, 3));
    zip({"-0", "s.zip", "small.bin", "large.bin"});

    struct reader_case {
        std::string archive;
        bool large_in_memory;
        bool remote;
    };
    // The sizes straddle 65536. From the local archive the small entry is copied into memory and
    // the large one, a byte longer, is read in place; from the remote archive both are copied, and
    // the large copy must still report itself as remote.
    const std::vector<reader_case> cases = {
        {dir.url("s.zip"), false, false},
        {std::string(remote_mirror::scheme) + dir.path + "/s.zip", true, true},
    };
    for (const auto& c : cases) {
        const auto entries = list(c.archive, true);
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_TRUE(entries[0].reader->is_in_memory()) << c.archive;
        EXPECT_EQ(entries[1].reader->is_in_memory(), c.large_in_memory) << c.archive;
        EXPECT_EQ(entries[1].reader->is_remote(), c.remote) << c.archive;
        EXPECT_TRUE(read_whole(entries[0].reader, abort) == noise(65536, 2));
        EXPECT_TRUE(read_whole(entries[1].reader, abort) == noise(65537, 3));
    }
    // The remote archive is opened once: nothing reads it in place.
    EXPECT_EQ(remote.opens, 1);
}

TEST_F(ZipArchive, Zip64EntryBeyond4GiBKeepsItsTrueSize) {
    // A stored entry of 4 GiB + 10 bytes, most of it a hole in a sparse
    // file, with every ZIP64 record in place.
    const std::string script = R"(
import struct
size = (1 << 32) + 10
name = b'huge.bin'
extra = struct.pack('<HHQQ', 1, 16, size, size)
with open('huge.zip', 'wb') as f:
    f.write(struct.pack('<IHHHHHIIIHH', 0x04034b50, 45, 0, 0, 0, 0x21, 0x1234, 0xFFFFFFFF, 0xFFFFFFFF,
                        len(name), len(extra)) + name + extra)
    start = f.tell()
    f.write(b'head')
    f.seek(start + size - 8)
    f.write(b'tail....')
    directory = f.tell()
    f.write(struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 45, 45, 0, 0, 0, 0x21, 0x1234, 0xFFFFFFFF,
                        0xFFFFFFFF, len(name), len(extra), 0, 0, 0, 0, 0) + name + extra)
    directory_size = f.tell() - directory
    end64 = f.tell()
    f.write(struct.pack('<IQHHIIQQQQ', 0x06064b50, 44, 45, 45, 0, 0, 1, 1, directory_size, directory))
    f.write(struct.pack('<IIQI', 0x07064b50, 0, end64, 1))
    f.write(struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, 1, 1, directory_size, 0xFFFFFFFF, 0))
)";
    ASSERT_EQ(python_in(dir.path, script), 0);
    // Widened before the shift, since shifting a 32-bit value by 32 is undefined. The result is
    // 4294967306; a reader that kept only the low 32 bits would see 10, so listing, stats and the
    // opened file are each compared with it.
    const uint64_t size = (uint64_t(1) << 32) + 10;
    const std::string archive = dir.url("huge.zip");

    const auto entries = list(archive, false);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].stats.m_size, size);
    EXPECT_EQ(zip_fs.get_stats_in_archive(archive.c_str(), "huge.bin", 0, abort).m_size, size);
    file_ptr f;
    zip_fs.open_archive(f, archive.c_str(), "huge.bin", abort);
    EXPECT_EQ(f->get_size(abort), size);
    char b[4];
    ASSERT_EQ(f->read(b, 4, abort), 4u);
    EXPECT_EQ(std::string(b, 4), "head");
    // "tail" starts 8 bytes before the end, and reading 4 of them stops short of it. Do not read
    // on to the end here: a stored entry is checked there, and the script writes a fixed CRC of
    // 0x1234 that is not computed from the data.
    f->seek(size - 8, abort);
    ASSERT_EQ(f->read(b, 4, abort), 4u);
    EXPECT_EQ(std::string(b, 4), "tail");
}

TEST_F(ZipArchive, EntryStatsAreThoseOfAReadOnlyFile) {
    write_bytes(dir / "Dir/A.txt", "alpha");
    zip({"x.zip", "Dir/A.txt"});
    // The name differs in case from the stored "Dir/A.txt", so this also proves that the lookup
    // ignores case.
    const t_filestats2 stats = zip_fs.get_stats_in_archive(dir.url("x.zip").c_str(), "dir/a.TXT", 0, abort);
    EXPECT_EQ(stats.m_size, 5u);
    EXPECT_EQ(stats.m_attribs, 0x01u);
    // Asked directly, the archive object vouches for two bits; get_stats2 is not involved, for
    // which the toy archive test expects 0x10 as well.
    EXPECT_EQ(stats.m_attribs_valid, 0x03u);
    EXPECT_EQ(stats.m_timestamp_created, 0u);
    EXPECT_NE(stats.m_timestamp, 0u);
    EXPECT_THROW(zip_fs.get_stats_in_archive(dir.url("x.zip").c_str(), "Dir/B.txt", 0, abort),
                 exception_io_not_found);
}

TEST_F(ZipArchive, StoredEntryIsAWindowOfTheArchive) {
    const std::string content = noise(100, 8);
    write_bytes(dir / "hundred.bin", content);
    zip({"-0", "h.zip", "hundred.bin"});
    file_ptr f;
    zip_fs.open_archive(f, dir.url("h.zip").c_str(), "hundred.bin", abort);
    // Unlike readers from a listing, which copy stored entries up to 65536 bytes, open_archive
    // leaves even this 100-byte entry in place.
    EXPECT_FALSE(f->is_in_memory());
    EXPECT_EQ(f->get_size(abort), 100u);
    // The size itself is a valid position, where a read returns 0; 101 is the first one refused.
    f->seek(100, abort);
    char b[10];
    EXPECT_EQ(f->read(b, sizeof b, abort), 0u);
    EXPECT_THROW(f->seek(101, abort), exception_io_seek_out_of_range);
    f->seek(90, abort);
    EXPECT_EQ(f->get_position(abort), 90u);
    // From 90 only 10 bytes are left in the window. Bytes of the archive that follow the entry
    // must not show up.
    ASSERT_EQ(f->read(b, sizeof b, abort), 10u);
    EXPECT_EQ(std::string(b, 10), content.substr(90));
    f->reopen(abort);
    EXPECT_TRUE(read_whole(f, abort) == content);
    EXPECT_THROW(f->resize(5, abort), exception_io_denied);
}

TEST_F(ZipArchive, AFlippedByteInAStoredEntryFailsWhenItsEndIsRead) {
    const std::string content = noise(200000, 6);
    write_bytes(dir / "raw.bin", content);
    zip({"-0", "r.zip", "raw.bin"});
    std::string bytes = read_bytes(dir / "r.zip");
    // Storing with -0 leaves the content verbatim in the archive, so its first 64 bytes locate the
    // data. The flipped bit lies 150000 bytes in, clear of the headers, so opening still succeeds.
    bytes[bytes.find(content.substr(0, 64)) + 150000] ^= 0x10;
    write_bytes(dir / "r.zip", bytes);

    file_ptr f;
    zip_fs.open_archive(f, dir.url("r.zip").c_str(), "raw.bin", abort);
    EXPECT_THROW(read_whole(f, abort), exception_io_data);
    // Jumping past the damage does not get round the check.
    f->seek(199000, abort);
    // 199000 + 1000 is exactly the end, so the read that reaches the end must fail itself, though
    // the damaged byte at 150000 is not among those it returns.
    std::vector<char> tail(1000);
    EXPECT_THROW(f->read(tail.data(), tail.size(), abort), exception_io_data);
}

TEST_F(ZipArchive, OpeningChoosesByNameOrTakesTheFirstNonTextEntry) {
    write_bytes(dir / "readme.txt", "read me");
    write_bytes(dir / "song.flac", "fLaC and more");
    zip({"a.zip", "readme.txt", "song.flac"});
    write_bytes(dir / "other.txt", "other");
    zip({"texts.zip", "readme.txt", "other.txt"});

    const std::string archive = dir.url("a.zip");
    file_ptr f;
    // With a null member the choice falls on song.flac, although readme.txt comes first in the
    // archive.
    zip_fs.open_archive(f, archive.c_str(), nullptr, abort);
    EXPECT_EQ(read_whole(f, abort), "fLaC and more");
    EXPECT_EQ(read_whole(filesystem::g_open_read(unpack(archive, "Song.FLAC").c_str(), abort), abort),
              "fLaC and more");
    // A name that is given but not found does not fall back to the first non-text entry.
    EXPECT_THROW(filesystem::g_open_read(unpack(archive, "song.mp3").c_str(), abort), exception_io_not_found);
    // With text entries alone there is nothing to choose, which counts as bad data rather than a
    // missing file.
    EXPECT_THROW(zip_fs.open_archive(f, dir.url("texts.zip").c_str(), nullptr, abort), exception_io_data);
}

} // namespace
