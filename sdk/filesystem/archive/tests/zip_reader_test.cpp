// The ZIP archive reader over archives made at test time by zip, 7z and
// Python's zipfile, read from disc through the player's local file system,
// and damaged copies of them.
#include "sdk/filesystem/archive/zip_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>

#include "foundation/zcl/digests/crc32.h"
#include "player/filesystems/local_filesystem.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/testing/test_core_api.h"
#include "sdk/tests/support/zip_fixtures.h"

using namespace tamberlyne_io;
using namespace zip_test;

namespace {

// Fixture for tests that each build archives in their own folder and read them back. Tests get
// content through read_all(), which walks a whole archive, or drive a zip_reader by hand when they
// need its fields. patch() damages an archive between those two steps.
class ZipReader : public ::testing::Test {
protected:
    // Must run before the first open(), which finds its file system through the services of the
    // core set up here.
    void SetUp() override { core.add(local_filesystem_get()); }

    file_ptr open(const std::string& name) { return filesystem::g_open_read(dir.url(name).c_str(), abort); }

    // zip run in the folder; every entry name is relative to it.
    void zip(const std::vector<std::string>& args) {
        // -X keeps zip from storing extra file attributes, exact times among them, so an entry
        // carries just the plain header time. EntryTimeIsTheFilesModificationTime depends on that.
        std::vector<std::string> all{"zip", "-q", "-X"};
        all.insert(all.end(), args.begin(), args.end());
        ASSERT_EQ(run_in(dir.path, all), 0);
    }

    // Every entry's decoded name and content, in directory order.
    std::vector<std::pair<std::string, std::string>> read_all(const std::string& archive) {
        std::vector<std::pair<std::string, std::string>> out;
        // The constructor, the names and the data can each throw from in here, so EXPECT_THROW
        // around read_all() covers the whole walk and does not tell which stage failed.
        zip_reader reader(open(archive), abort);
        zcl::stringLite name;
        reader.load_entry(&name);
        // A do loop is enough because a constructed reader already stands on its first entry:
        // archives without entries are refused by the constructor.
        do {
            reader.open_entry();
            std::string content;
            reader.extract([&](const void* data, std::size_t size) {
                content.append(static_cast<const char*>(data), size);
            });
            out.emplace_back(name.c_str(), content);
        } while (reader.next_entry(&name));
        return out;
    }

    // Applies fn to the archive's bytes at the central header of entry
    // index and at its local header.
    void patch(const std::string& archive, std::size_t index,
               const std::function<void(std::string& bytes, std::size_t central, std::size_t local)>& fn) {
        std::string bytes = read_bytes(dir / archive);
        // at() throws when the archive has fewer headers than index asks for, so a wrong index
        // fails the test instead of patching other bytes.
        const std::size_t central = find_records(bytes, central_signature).at(index);
        // Offset 42 of a central header holds the local header's offset. It is used as a file
        // position unchanged, so this suits archives with nothing in front of them.
        fn(bytes, central, get32(bytes, central + 42));
        write_bytes(dir / archive, bytes);
    }

    folder dir;
    abort_callback_impl abort;
    tam_testing::scoped_test_core_api core;
};

TEST_F(ZipReader, ReadsStoredAndDeflatedEntriesBehindAStub) {
    const std::string stored = noise(70000);
    std::string text;
    // Lines recur every 97 steps, which gives Deflate plenty of matches, while the noise above is
    // kept stored by -0.
    for (int i = 0; i < 4000; ++i)
        text += "line " + std::to_string(i % 97) + " of a text that repeats\n";
    write_bytes(dir / "stored.bin", stored);
    write_bytes(dir / "text.txt", text);
    zip({"-0", "a.zip", "stored.bin"});
    // zip adds to an archive that exists, so a.zip ends up with a stored entry followed by a
    // deflated one. The indexes below rely on this order.
    zip({"-9", "a.zip", "text.txt"});
    const std::string stub = "MZ" + noise(5000, 7);
    // The offsets inside the archive are not rewritten, so in sfx.exe they are all too small by
    // stub.size(). The reader has to notice the shift and add it.
    write_bytes(dir / "sfx.exe", stub + read_bytes(dir / "a.zip"));

    for (const char* archive : {"a.zip", "sfx.exe"}) {
        const auto entries = read_all(archive);
        ASSERT_EQ(entries.size(), 2u) << archive;
        EXPECT_EQ(entries[0].first, "stored.bin");
        EXPECT_TRUE(entries[0].second == stored) << archive;
        EXPECT_EQ(entries[1].first, "text.txt");
        EXPECT_TRUE(entries[1].second == text) << archive;
    }
    // Equal contents alone would not show that both decoding paths ran, so the methods are checked
    // as well.
    zip_reader reader(open("sfx.exe"), abort);
    EXPECT_EQ(reader.bytes_before(), stub.size());
    EXPECT_EQ(reader.entry().method, zip_method_stored);
    ASSERT_TRUE(reader.next_entry());
    EXPECT_EQ(reader.entry().method, zip_method_deflate);
}

TEST_F(ZipReader, EndRecordIsFoundUpTo128KiBFromTheEnd) {
    write_bytes(dir / "a.txt", "hello");
    zip({"a.zip", "a.txt"});
    const std::string archive = read_bytes(dir / "a.zip");
    // Trailing bytes stand for a comment: what counts is the end record's
    // distance from the end of the file.
    write_bytes(dir / "near.zip", archive + std::string(131072 - 22, '\0'));
    // The end record takes 22 bytes itself. In near.zip it starts 131050 + 22 = 131072 bytes
    // before the end, the last distance accepted; one more zero here makes that 131073.
    write_bytes(dir / "far.zip", archive + std::string(131072 - 22 + 1, '\0'));
    EXPECT_EQ(read_all("near.zip").at(0).second, "hello");
    EXPECT_THROW(zip_reader(open("far.zip"), abort), exception_io_data);
}

TEST_F(ZipReader, Zip64ArchiveGivesTrueSizesAndReadsExactly) {
    const std::string big = noise(300000, 3);
    write_bytes(dir / "big.bin", big);
    write_bytes(dir / "small.txt", "small\n");
    // -fz forces Zip64 records on small files, so this path is tested without entries of 4 GiB.
    zip({"-fz", "z.zip", "big.bin", "small.txt"});

    zip_reader reader(open("z.zip"), abort);
    EXPECT_TRUE(reader.zip64());
    EXPECT_EQ(reader.entry_count(), 2u);
    EXPECT_EQ(reader.entry().uncompressed_size, big.size());
    ASSERT_TRUE(reader.next_entry());
    EXPECT_EQ(reader.entry().uncompressed_size, 6u);
    const auto entries = read_all("z.zip");
    EXPECT_TRUE(entries.at(0).second == big);
    EXPECT_EQ(entries.at(1).second, "small\n");
}

// A Zip64 archive has a locator that gives the offset of its Zip64 end record. With a stub in
// front that offset points stub.size() bytes too early, so the reader cannot just follow it and
// must work out the shift first.
TEST_F(ZipReader, Zip64ArchiveWithDataGluedInFrontIsReadThoughItsOffsetsWereNotAdjusted) {
    const std::string big = noise(70000, 5);
    write_bytes(dir / "big.bin", big);
    write_bytes(dir / "small.txt", "small\n");
    zip({"-fz", "z.zip", "big.bin", "small.txt"});
    const std::string stub = "MZ" + noise(3000, 9);
    // Glued only: every offset still counts from the archive's own start.
    write_bytes(dir / "glued.exe", stub + read_bytes(dir / "z.zip"));
    for (const char* archive : {"z.zip", "glued.exe"}) {
        zip_reader reader(open(archive), abort);
        EXPECT_TRUE(reader.zip64()) << archive;
        // The std::string makes this a comparison of text; two const char pointers would compare
        // addresses.
        EXPECT_EQ(reader.bytes_before(), archive == std::string("z.zip") ? 0u : stub.size()) << archive;
        const auto entries = read_all(archive);
        ASSERT_EQ(entries.size(), 2u) << archive;
        EXPECT_TRUE(entries[0].second == big) << archive;
        EXPECT_EQ(entries[1].second, "small\n") << archive;
    }
}

TEST_F(ZipReader, AnEntryWithAnEmptyNameIsListedUnderThatName) {
    const std::string script = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.writestr(zipfile.ZipInfo('', (2020, 1, 2, 3, 4, 6)), b'nameless')
    z.writestr('b.txt', b'named')
)";
    ASSERT_EQ(python_in(dir.path, script, {"e.zip"}), 0);
    const auto entries = read_all("e.zip");
    ASSERT_EQ(entries.size(), 2u);
    // An empty name is a valid entry, not a sign that the walk is over: b.txt behind it must still
    // be reached.
    EXPECT_EQ(entries[0], std::make_pair(std::string(), std::string("nameless")));
    EXPECT_EQ(entries[1], std::make_pair(std::string("b.txt"), std::string("named")));
}

TEST_F(ZipReader, AReadOfNothingReadsNothingAndTheCrcWaitsForTheEnd) {
    write_bytes(dir / "a.txt", "some text to read");
    write_bytes(dir / "b.txt", std::string(5000, 'b'));
    zip({"-0", "z.zip", "a.txt"});
    zip({"-9", "z.zip", "b.txt"});
    zip_reader reader(open("z.zip"), abort);
    // The expected contents follow the order in which zip added the entries, stored first and
    // deflated second, so both kinds of read are covered.
    for (const std::string& expected : {std::string("some text to read"), std::string(5000, 'b')}) {
        reader.open_entry();
        char buffer[8192];
        // A result of 0 normally means the end of the entry. Here it must not, or the CRC of no
        // bytes would be compared with the recorded one and fail an intact entry.
        EXPECT_EQ(reader.read(buffer, 0), 0u);
        std::string content;
        // The buffer is larger than either content (17 and 5000 bytes), so a single read may
        // deliver everything; the loop still goes on until 0 to reach the end.
        while (const std::size_t n = reader.read(buffer, sizeof buffer))
            content.append(buffer, n);
        EXPECT_EQ(content, expected);
        // Asking for nothing after the end must again give 0 and not throw.
        EXPECT_EQ(reader.read(buffer, 0), 0u);
        reader.next_entry();
    }
}

TEST_F(ZipReader, Deflate64EntriesReadExactly) {
    // Shapes that reach the codes only Deflate64 has: a long run (length
    // code 285 with its 16 extra bits) and a repeat farther back than 32 KiB
    // (distance codes 30 and 31); noise and a few bytes beside them, which 7z
    // may store.
    std::string periodic;
    // 50000 lies between Deflate's window of 32768 bytes and Deflate64's of 65536, so each repeat
    // can be matched by Deflate64 but not by plain Deflate.
    const std::string period = noise(50000, 5);
    for (int i = 0; i < 6; ++i)
        periodic += period;
    // The map is sorted by name and the archive's order is up to 7z, so contents are looked up by
    // name below and never by index.
    const std::map<std::string, std::string> files = {
        {"tiny.txt", "hi\n"},
        {"noise.bin", noise(200000, 9)},
        {"run.bin", std::string(300000, 'x') + "end"},
        {"periodic.bin", periodic},
    };
    std::vector<std::string> args{"7z", "a", "-tzip", "-mm=Deflate64", "d.zip"};
    for (const auto& [name, content] : files) {
        write_bytes(dir / name, content);
        args.push_back(name);
    }
    ASSERT_EQ(run_in(dir.path, args), 0);

    zip_reader reader(open("d.zip"), abort);
    zcl::stringLite name;
    reader.load_entry(&name);
    do {
        // Checked for these two because they are built to compress; if 7z stored them, the test
        // would pass without running the Deflate64 decoder.
        if (name == "run.bin" || name == "periodic.bin") {
            EXPECT_EQ(reader.entry().method, zip_method_deflate64) << name.c_str();
        }
    } while (reader.next_entry(&name));
    // read_all() opens a second reader, since the one above has been walked to its last entry.
    const auto entries = read_all("d.zip");
    ASSERT_EQ(entries.size(), files.size());
    for (const auto& [name, content] : entries)
        EXPECT_TRUE(content == files.at(name)) << name;
}

TEST_F(ZipReader, Deflate64OutputOtherThanRecordedFails) {
    const std::string content = std::string(200000, 'a') + noise(1000);
    write_bytes(dir / "a.bin", content);
    ASSERT_EQ(run_in(dir.path, {"7z", "a", "-tzip", "-mm=Deflate64", "d.zip", "a.bin"}), 0);
    const std::string original = read_bytes(dir / "d.zip");
    // A recorded size one short must stop the decoder before it hands out
    // more; one too long finds the stream ending early.
    for (const int64_t delta : {-1, 1, -150000}) {
        // Starts from the intact archive each time, otherwise the deltas would add up.
        write_bytes(dir / "d.zip", original);
        patch("d.zip", 0, [&](std::string& b, std::size_t central, std::size_t local) {
            const uint32_t size = static_cast<uint32_t>(content.size() + delta);
            // The uncompressed size is at offset 24 of the central header and at offset 22 of the
            // local one.
            put32(b, central + 24, size);
            // A local header may leave its size to a record behind the data. It is changed just
            // when it holds the real size, so that the two headers do not start to disagree.
            if (get32(b, local + 22) == content.size()) put32(b, local + 22, size);
        });
        zip_reader reader(open("d.zip"), abort);
        reader.open_entry();
        uint64_t delivered = 0;
        EXPECT_THROW(reader.extract([&](const void*, std::size_t n) { delivered += n; }), exception_io_data)
            << delta;
        // Adding a negative delta to the unsigned size wraps around to the right value: 201000 -
        // 150000 gives 51000. Blocks handed out before the failure are allowed, but no byte past
        // the recorded size.
        EXPECT_LE(delivered, content.size() + delta) << delta;
    }
}

TEST_F(ZipReader, ArchivesWithoutEntriesAreRejected) {
    ASSERT_EQ(python_in(dir.path, "import zipfile; zipfile.ZipFile('empty.zip', 'w').close()"), 0);
    const std::string end_record = read_bytes(dir / "empty.zip");
    // 22 bytes is an end record without a comment and nothing else, which confirms that the file
    // really is an archive with no entries.
    ASSERT_EQ(end_record.size(), 22u);
    write_bytes(dir / "stub-empty.zip", "stub" + end_record);
    // This text is exactly 22 bytes long, as long as an end record, so it has to be refused for
    // its content and not for its length.
    write_bytes(dir / "text.zip", "not an archive at all\n");
    write_bytes(dir / "nothing.zip", "");
    for (const char* name : {"empty.zip", "stub-empty.zip", "text.zip", "nothing.zip"})
        EXPECT_THROW(zip_reader(open(name), abort), exception_io_data) << name;
}

// One entry named raw (its run of 'X's becomes the bytes x), with the flags,
// creating system and extra field given, written by Python's zipfile.
struct name_case {
    // Printed with a failed check to tell which row it was.
    const char* what;
    std::string raw;
    // Must be as long as the run of 'X', so that putting it in moves no offset in the archive.
    // Empty: raw is used unchanged.
    std::string x;
    // Just the high byte is applied: 0x800, which marks a name as UTF-8, becomes 0x08 in the
    // second flag byte.
    int flags;
    int system;               // high byte of "version made by": 0 DOS, 3 Unix
    std::string unicode_path; // a Unicode Path field with this name, when set
    uint32_t crc_delta;       // added to the field's CRC of the raw name
    int version;              // the field's version byte
    const char* expected;     // decoded name; null: the walk fails
};

// The rows fix which source of a name wins. A Unicode Path field counts if its CRC fits the raw
// name, else it is ignored; the UTF-8 flag demands valid UTF-8; without it, a Unix name is taken
// as UTF-8 if it is valid. Other names are decoded byte by byte: C3 A9 from a DOS system becomes
// two characters, C3 83 and C2 A9, where the same bytes from Unix stay one.
TEST_F(ZipReader, NamesAreDecoded) {
    const std::vector<name_case> cases = {
        {"ANSI name", "cafX.txt", "\xE9", 0, 0, "", 0, 1, "caf\xC3\xA9.txt"},
        {"Unix name that is not UTF-8", "cafX.txt", "\xE9", 0, 3, "", 0, 1, "caf\xC3\xA9.txt"},
        {"Unix name in UTF-8 without the flag", "cafXX.txt", "\xC3\xA9", 0, 3, "", 0, 1, "caf\xC3\xA9.txt"},
        {"DOS name in UTF-8 bytes without the flag", "cafXX.txt", "\xC3\xA9", 0, 0, "", 0, 1,
         "caf\xC3\x83\xC2\xA9.txt"},
        {"UTF-8 flag and UTF-8 bytes", "ab.txt", "", 0x800, 0, "", 0, 1, "ab.txt"},
        {"UTF-8 flag on bytes that are not UTF-8", "bX.txt", "\xFF", 0x800, 3, "", 0, 1, nullptr},
        {"Unicode Path with the raw name's CRC", "plain.txt", "", 0, 0, "\xC3\xBC.txt", 0, 1, "\xC3\xBC.txt"},
        {"Unicode Path with a wrong CRC", "plain.txt", "", 0, 0, "\xC3\xBC.txt", 1, 1, "plain.txt"},
        {"Unicode Path of version 2", "plain.txt", "", 0, 0, "\xC3\xBC.txt", 0, 2, nullptr},
    };
    const std::string script = R"(
import sys, zipfile
path, name, extra = sys.argv[1:]
with zipfile.ZipFile(path, 'w') as z:
    info = zipfile.ZipInfo(name, (2020, 1, 2, 3, 4, 6))
    info.extra = bytes.fromhex(extra)
    z.writestr(info, b'content')
)";
    for (const auto& c : cases) {
        // The name as it will stand in the archive after the patch below; the field's CRC has to
        // be taken over these bytes, not over the 'X's.
        std::string final_name = c.raw;
        if (!c.x.empty()) final_name.replace(final_name.find('X'), c.x.size(), c.x);
        std::string extra;
        if (!c.unicode_path.empty()) {
            const uint32_t crc = zcl::crc32_update(0, final_name.data(), final_name.size()) + c.crc_delta;
            // The field's ID, 0x7075, low byte first.
            std::string field = "\x75\x70";
            // One version byte and four CRC bytes come before the name: a name of 6 bytes gives a
            // size of 11.
            const std::size_t size = 5 + c.unicode_path.size();
            field += static_cast<char>(size & 0xFF);
            field += static_cast<char>(size >> 8);
            field += static_cast<char>(c.version);
            field += std::string(4, '\0');
            // The CRC follows the ID (2 bytes), the size (2) and the version (1), hence offset 5.
            // The zeros appended above make room for it.
            put32(field, 5, crc);
            field += c.unicode_path;
            // Sent as hex because a program argument ends at its first zero byte, and the high
            // byte of the size is zero.
            static const char* hex = "0123456789abcdef";
            for (unsigned char ch : field) {
                extra += hex[ch >> 4];
                extra += hex[ch & 15];
            }
        }
        ASSERT_EQ(python_in(dir.path, script, {"n.zip", c.raw, extra}), 0) << c.what;
        std::string bytes = read_bytes(dir / "n.zip");
        if (!c.x.empty()) {
            // The name stands in both the local and the central header. Each replacement removes
            // one match of raw, so the loop ends; with an empty x it would not, which is why the
            // condition above is needed.
            for (std::size_t at; (at = bytes.find(c.raw)) != std::string::npos;)
                bytes.replace(at + c.raw.find('X'), c.x.size(), c.x);
        }
        // zipfile sets the UTF-8 flag only for names it encodes itself.
        const std::size_t local = find_records(bytes, local_signature).at(0);
        const std::size_t central = find_records(bytes, central_signature).at(0);
        // The flags start at offset 6 of the local header and offset 8 of the central one; these
        // are their second bytes. Or-ing keeps what Python has set.
        bytes[local + 7] = static_cast<char>(bytes[local + 7] | (c.flags >> 8));
        bytes[central + 9] = static_cast<char>(bytes[central + 9] | (c.flags >> 8));
        bytes[central + 5] = static_cast<char>(c.system);
        write_bytes(dir / "n.zip", bytes);
        if (c.expected == nullptr) {
            EXPECT_THROW(read_all("n.zip"), exception_io_data) << c.what;
        } else {
            const auto entries = read_all("n.zip");
            EXPECT_EQ(entries.at(0).first, c.expected) << c.what;
            EXPECT_EQ(entries.at(0).second, "content") << c.what;
        }
    }
}

TEST_F(ZipReader, DamagedEntryDataFailsInsteadOfReadingBack) {
    const std::string text = std::string(40000, 'q') + noise(30000);
    const std::string raw = noise(30000, 4);
    write_bytes(dir / "text.txt", text);
    write_bytes(dir / "raw.bin", raw);
    zip({"-9", "deflated.zip", "text.txt"});
    zip({"-0", "stored.zip", "raw.bin"});
    const std::string deflated = read_bytes(dir / "deflated.zip");
    const std::string stored = read_bytes(dir / "stored.zip");

    struct damage {
        const char* what;
        const std::string* archive;
        std::function<void(std::string&, std::size_t central, std::size_t local)> change;
    };
    // A local header has 30 fixed bytes, then the name and the extra field, whose lengths are at
    // offsets 26 and 28, low byte first. The casts keep bytes above 127 from turning negative.
    const auto data_at = [](const std::string& b, std::size_t local) {
        return local + 30 + (uint8_t(b[local + 26]) | uint8_t(b[local + 27]) << 8) +
               (uint8_t(b[local + 28]) | uint8_t(b[local + 29]) << 8);
    };
    // field is an offset in the central header: 20 for the compressed size, 24 for the
    // uncompressed one. The local header has both two bytes earlier, at 18 and 22.
    const auto sizes = [](std::size_t field) {
        return [field](std::string& b, std::size_t central, std::size_t local) {
            // The same change in both headers, so they still agree.
            const int64_t delta = field == 20 ? -10 : 1;
            // The cast delta wraps in 32 bits and so subtracts: 30000 becomes 29990 for the stored
            // entry, whose uncompressed size stays 30000. The Deflate case goes from 70000 to
            // 70001.
            put32(b, central + field, get32(b, central + field) + static_cast<uint32_t>(delta));
            put32(b, local + field - 2, get32(b, local + field - 2) + static_cast<uint32_t>(delta));
        };
    };
    // A flipped bit in stored data leaves every size intact, so the CRC alone can reveal it. In
    // Deflate data it may break the stream or merely change the output; both must end in the same
    // exception.
    const std::vector<damage> cases = {
        {"flipped byte in Deflate data", &deflated,
         [&](std::string& b, std::size_t, std::size_t local) { b[data_at(b, local) + 100] ^= 0x01; }},
        {"flipped byte in stored data", &stored,
         [&](std::string& b, std::size_t, std::size_t local) { b[data_at(b, local) + 20000] ^= 0x40; }},
        {"stored entry with less data than its size", &stored, sizes(20)},
        {"Deflate stream shorter than the recorded size", &deflated, sizes(24)},
    };
    for (const auto& c : cases) {
        std::string bytes = *c.archive;
        const std::size_t central = find_records(bytes, central_signature).at(0);
        c.change(bytes, central, get32(bytes, central + 42));
        write_bytes(dir / "bad.zip", bytes);
        EXPECT_THROW(read_all("bad.zip"), exception_io_data) << c.what;
    }
    // Cut inside the entry: the directory is gone with the rest.
    write_bytes(dir / "cut.zip", deflated.substr(0, deflated.size() / 2));
    EXPECT_THROW(read_all("cut.zip"), exception_io_data);
}

TEST_F(ZipReader, ChoosingPassesOverTextFilesAndFoldsAsciiCase) {
    write_bytes(dir / "readme.txt", "read me");
    write_bytes(dir / "song.flac", "fLaC");
    write_bytes(dir / "NOTES.TXT", "notes");
    // zip keeps the order given here, so the indexes are 0 for readme.txt, 1 for NOTES.TXT and 2
    // for song.flac.
    zip({"mixed.zip", "readme.txt", "NOTES.TXT", "song.flac"});
    zip({"texts.zip", "readme.txt", "NOTES.TXT"});

    zip_reader mixed(open("mixed.zip"), abort);
    mixed.choose(nullptr);
    zcl::stringLite name;
    mixed.load_entry(&name);
    EXPECT_EQ(name, "song.flac");
    // The archive itself opens without error; it is the choice that fails, because NOTES.TXT
    // counts as a text file too.
    EXPECT_THROW(zip_reader(open("texts.zip"), abort).choose(nullptr), exception_io_data);

    zip_reader named(open("mixed.zip"), abort);
    named.choose("Song.FLAC");
    EXPECT_EQ(named.entry_index(), 2u);
    // A name has to match in full: a mere beginning of song.flac is not enough.
    EXPECT_THROW(named.choose("song.fla"), exception_io_not_found);
    // A failed search leaves the current entry as it was.
    EXPECT_EQ(named.entry_index(), 2u);
    // The match lies before the current entry, so the search must cover the whole directory and
    // not just what follows.
    EXPECT_TRUE(named.locate("notes.txt"));
    EXPECT_EQ(named.entry_index(), 1u);
}

TEST_F(ZipReader, EntryTimeIsTheFilesModificationTime) {
    write_bytes(dir / "a.txt", "a");
    const std::string touched = dir / "a.txt";
    // The header's time counts in steps of two seconds. An even second is kept exactly; an odd one
    // would come back changed.
    ASSERT_EQ(run_in(dir.path, {"touch", "-d", "2021-07-15 13:45:10", "a.txt"}), 0);
    // The expected time is read back from the file, so the test does not depend on the time zone
    // in which touch reads its argument.
    struct stat st {};
    ASSERT_EQ(::stat(touched.c_str(), &st), 0);
    zip({"a.zip", "a.txt"});
    zip_reader reader(open("a.zip"), abort);
    EXPECT_EQ(reader.entry_timestamp(), filetime_from_unix(st.st_mtime, 0));
}

TEST_F(ZipReader, AbortStopsReading) {
    write_bytes(dir / "a.txt", std::string(300000, 'a'));
    zip({"a.zip", "a.txt"});
    zip_reader reader(open("a.zip"), abort);
    reader.open_entry();
    std::size_t blocks = 0;
    EXPECT_THROW(reader.extract([&](const void*, std::size_t) {
        ++blocks;
        // Sets the same abort object the reader was given, from inside its own callback. The
        // content is long enough to need further blocks, and none of them may arrive.
        abort.abort();
    }),
                 exception_aborted);
    EXPECT_EQ(blocks, 1u);
}

} // namespace
