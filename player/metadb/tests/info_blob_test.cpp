// The info blob: its layout, the order of names, damaged blobs and the
// read-only info over it.
#include "player/metadb/metadb_info_blob.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Skips the header of 24 bytes and returns the rest with its zero bytes. The blob must be at least
// that long.
std::string text_part(const std::vector<uint8_t>& blob) {
    return std::string(blob.begin() + 24, blob.end());
}

TEST(InfoBlob, EmptyRecordIsTwentySixBytes) {
    file_info_impl info;
    std::vector<uint8_t> blob;
    metadb_info_blob_write(info, blob);
    // 24 bytes of header, one zero that ends the list of meta fields and one that ends the
    // technical section.
    ASSERT_EQ(blob.size(), 26u);
    EXPECT_EQ(blob[24], 0);
    EXPECT_EQ(blob[25], 0);
    float album_gain;
    // The album gain is a float at offset 8 of the header, and -1000 is what an info without gain
    // values stores there. Copying the bytes avoids reading a float through a pointer of another
    // type.
    std::memcpy(&album_gain, blob.data() + 8, 4);
    EXPECT_EQ(album_gain, -1000.0f);
}

TEST(InfoBlob, FieldsAreWrittenInNameOrderAndFoundIgnoringCase) {
    file_info_impl info;
    info.append_meta_field("ARTIST", "A");
    info.append_meta_field("album", "B");
    info.append_meta_field("Date", "2001");
    info.append_info_field("codec", "FLAC");
    info.set_duration(12.5);
    std::vector<uint8_t> blob;
    metadb_info_blob_write(info, blob);
    // A meta field is its name, its values and an extra zero that closes it; one more zero closes
    // the section, which makes three after "2001". Technical fields have one value and no closing
    // zero of their own. The last zero of the blob is the literal's own terminator, which sizeof
    // counts. The literal is split before "2001" because "\02001" would be read as an octal
    // escape.
    static const char expected[] = "album\0B\0\0ARTIST\0A\0\0Date\0"
                                   "2001\0\0\0codec\0FLAC\0";
    EXPECT_EQ(text_part(blob), std::string(expected, sizeof expected));

    file_info_readonly stored;
    ASSERT_TRUE(stored.load(blob.data(), blob.size()));
    EXPECT_EQ(stored.get_duration(), 12.5);
    const std::size_t artist = stored.find_meta_field("artist");
    ASSERT_NE(artist, field_not_found);
    EXPECT_STREQ(stored.meta_value_at(artist, 0), "A");
    EXPECT_EQ(stored.find_meta_field("title"), field_not_found);
    EXPECT_STREQ(stored.info_value_at(stored.find_info_field("CODEC")), "FLAC");
}

TEST(InfoBlob, NameOrderPutsHighBytesBeforeTheEndOfAName) {
    // The order is that of signed bytes with the end of a name as 0: 0xC3 counts as -61 and sorts
    // before the end, while 'c' is 99 and sorts after it. A comparison of unsigned bytes would
    // turn the first expectation round.
    EXPECT_LT(metadb_info_name_compare("ab\xC3", 3, "ab", 2), 0);
    EXPECT_LT(metadb_info_name_compare("ab", 2, "abc", 3), 0);
    EXPECT_EQ(metadb_info_name_compare("ARTIST", 6, "artist", 6), 0);

    file_info_impl info;
    // The names are appended in the reverse of the expected order, so the writer has to sort them.
    info.append_meta_field("abc", "3");
    info.append_meta_field("ab", "2");
    info.append_meta_field("ab\xC3", "1");
    std::vector<uint8_t> blob;
    metadb_info_blob_write(info, blob);
    file_info_readonly stored;
    ASSERT_TRUE(stored.load(blob.data(), blob.size()));
    EXPECT_STREQ(stored.meta_field_name_at(0), "ab\xC3");
    EXPECT_STREQ(stored.meta_field_name_at(1), "ab");
    EXPECT_STREQ(stored.meta_field_name_at(2), "abc");
    EXPECT_STREQ(stored.meta_value_at(stored.find_meta_field("ab"), 0), "2");
}

// Every name looked up in a stored info is found exactly where a walk over
// all its names with the blob's own order finds it: names that are
// prefixes of others, that run past them, that differ in case or hold bytes
// from 0x80 up, which sort below the end of a name. Infos of the first 1,
// 2, ... of the names, so that the search meets each name at every step.
TEST(InfoBlob, LookupAgreesWithTheNameOrderForEveryName) {
    // The names must differ by more than case. With two equal ones the walk below would keep the
    // last match, and the lookup could rightly return the other.
    const std::vector<std::string> names = {
        "ab",   "ab\xC3",   "abc",     "Album",  "album artist", "ARTIST",      "date",        "date\xC3",
        "genre", "t\xC3\xA9", "title", "title\xC3", "titl\xC3", "totaltracks", "tracknumber", "z", "z\xC3"};
    std::vector<std::string> probes = names;
    for (const std::string& name : names) {
        std::string upper = name;
        for (char& c : upper)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        probes.push_back(upper);
        // Cutting the last byte often hits another name: "abc" becomes "ab", and "title\xC3"
        // becomes "title". "z" becomes the empty name, which is never stored. Names must not be
        // empty here, or size() - 1 would wrap around.
        probes.push_back(name.substr(0, name.size() - 1));
        probes.push_back(name + "s");
        probes.push_back(name + "\xC3");
        probes.push_back(name + " ");
    }
    // These aim at the edges and gaps of the order: "\xC3" sorts below even the empty name, and
    // "{" is the ASCII character right after 'z'.
    probes.insert(probes.end(), {"", "a", "aa", "b", "\xC3", "ti", "tracknumbers", "zz", "{"});
    for (std::size_t count = 1; count <= names.size(); ++count) {
        file_info_impl info;
        for (std::size_t i = 0; i < count; ++i)
            info.append_meta_field(names[i].c_str(), ("value of " + names[i]).c_str());
        std::vector<uint8_t> blob;
        metadb_info_blob_write(info, blob);
        file_info_readonly stored;
        ASSERT_TRUE(stored.load(blob.data(), blob.size()));
        ASSERT_EQ(stored.count_meta_fields(), count);
        for (const std::string& probe : probes) {
            // The expected position comes from a plain walk with the comparison function, without
            // the search under test. It stays field_not_found if no stored name is equal.
            std::size_t expected = field_not_found;
            for (std::size_t i = 0; i < count; ++i) {
                const char* name = stored.meta_field_name_at(i);
                if (metadb_info_name_compare(name, std::strlen(name), probe.data(), probe.size()) == 0)
                    expected = i;
            }
            EXPECT_EQ(stored.find_meta_field(probe.data(), probe.size()), expected)
                << "name \"" << probe << "\" among the first " << count;
        }
    }
}

TEST(InfoBlob, LookupReadsACountedNameUpToItsZeroByte) {
    file_info_impl info;
    info.append_meta_field("date", "2001");
    info.append_meta_field("T\xC3\xA9", "x");
    std::vector<uint8_t> blob;
    metadb_info_blob_write(info, blob);
    file_info_readonly stored;
    ASSERT_TRUE(stored.load(blob.data(), blob.size()));
    // The length of 6 covers "date", a zero byte and "x". The name ends at the zero, so the field
    // "date" is found.
    EXPECT_STREQ(stored.meta_value_at(stored.find_meta_field("date\0x", 6), 0), "2001");
    EXPECT_STREQ(stored.meta_value_at(stored.find_meta_field("t\xC3\xA9"), 0), "x");
    // A prefix is not a match: "dat" must not find "date".
    EXPECT_EQ(stored.find_meta_field("dat", 3), field_not_found);
}

TEST(InfoBlob, EmptyValueIsStoredAsMarkerAndReadsBackEmpty) {
    file_info_impl info;
    // An empty value written as it is would be a lone zero byte, which is the mark that closes a
    // field. The value "x" after it would then be lost or read as something else.
    const std::size_t f = info.append_meta_field("comment", "");
    info.append_meta_value(f, "x");
    // A field with an empty name would begin with the zero that ends the section, so the writer
    // leaves it out. The technical field with an empty value below is left out as well.
    info.append_meta_field("", "dropped");
    info.append_info_field("empty", "");
    std::vector<uint8_t> blob;
    metadb_info_blob_write(info, blob);
    // The 15 bytes are "comment" and its zero (8), the marker and its zero (2), "x" and its zero
    // (2), and three zeros that close the field, the meta section and the technical section.
    EXPECT_EQ(text_part(blob), std::string("comment\0\x1A\0x\0\0\0\0", 15));
    file_info_readonly stored;
    ASSERT_TRUE(stored.load(blob.data(), blob.size()));
    ASSERT_EQ(stored.count_meta_fields(), 1u);
    ASSERT_EQ(stored.count_meta_values(0), 2u);
    EXPECT_STREQ(stored.meta_value_at(0, 0), "");
    EXPECT_STREQ(stored.meta_value_at(0, 1), "x");
    EXPECT_EQ(stored.count_info_fields(), 0u);
}

TEST(InfoBlob, OnlyTheMarkerAloneReadsBackEmpty) {
    file_info_impl info;
    // The marker byte counts only when it is the whole value. A text that merely starts with it
    // must come back with the byte in place.
    const std::size_t f = info.append_meta_field("comment", "\x1A"
                                                            "kept");
    info.append_meta_value(f, "");
    info.append_meta_value(f, "x");
    std::vector<uint8_t> blob;
    metadb_info_blob_write(info, blob);
    file_info_readonly stored;
    ASSERT_TRUE(stored.load(blob.data(), blob.size()));
    ASSERT_EQ(stored.count_meta_values(0), 3u);
    EXPECT_STREQ(stored.meta_value_at(0, 0), "\x1A"
                                             "kept");
    EXPECT_STREQ(stored.meta_value_at(0, 1), "");
    EXPECT_STREQ(stored.meta_value_at(0, 2), "x");

    std::vector<std::string> walked;
    // The walk has to give the same texts as access by index, with the marker already turned into
    // an empty text. Each text must also end in a zero byte right at its reported length.
    stored.for_each_meta_value(0, [&](const char* text, std::size_t length) {
        EXPECT_EQ(std::strlen(text), length);
        walked.emplace_back(text, length);
    });
    EXPECT_EQ(walked, (std::vector<std::string>{"\x1A"
                                                "kept",
                                                "", "x"}));
}

struct bad_blob {
    const char* name;
    std::vector<uint8_t> bytes;
};

class InfoBlobDamaged : public testing::TestWithParam<bad_blob> {};

TEST_P(InfoBlobDamaged, IsRejectedAndResetsTheInfo) {
    file_info_impl info;
    info.append_meta_field("a", "b");
    std::vector<uint8_t> good;
    metadb_info_blob_write(info, good);
    file_info_readonly stored;
    // A good blob is loaded first, so that the checks after the failed load prove a reset and not
    // just an info that was empty from the start.
    ASSERT_TRUE(stored.load(good.data(), good.size()));
    const auto& bytes = GetParam().bytes;
    EXPECT_FALSE(stored.load(bytes.data(), bytes.size()));
    EXPECT_EQ(stored.count_meta_fields(), 0u);
    EXPECT_EQ(stored.get_duration(), 0);
    EXPECT_EQ(stored.load_replaygain(), replaygain_record{});
}

std::vector<uint8_t> header_and(std::initializer_list<uint8_t> tail) {
    // A header of zeros is accepted by load(), as the test of ignored trailing bytes shows, so the
    // damaged cases fail because of what follows it.
    std::vector<uint8_t> bytes(24, 0);
    bytes.insert(bytes.end(), tail);
    return bytes;
}

// The header, then each string of parts with its zero byte.
std::vector<uint8_t> header_and_strings(std::initializer_list<std::string> parts) {
    std::vector<uint8_t> bytes(24, 0);
    for (const std::string& part : parts) {
        bytes.insert(bytes.end(), part.begin(), part.end());
        bytes.push_back(0);
    }
    return bytes;
}

// HeaderOnly lacks both closing zeros. In LastByteNotZero both sections are closed, but the blob
// does not end in zero. FieldNeverClosed stops after the zero of the value "b". In the technical
// cases a leading zero ends an empty meta section; then either the value or the final zero is
// missing. The names become parts of test names, so they may hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, InfoBlobDamaged,
    testing::Values(bad_blob{"HeaderOnly", std::vector<uint8_t>(24, 0)},
                    bad_blob{"LastByteNotZero", header_and({0, 0, 'x'})},
                    bad_blob{"FieldNeverClosed", header_and({'a', 0, 'b', 0})},
                    bad_blob{"TechnicalNameWithoutValue", header_and({0, 'n', 0})},
                    bad_blob{"TechnicalSectionNeverClosed", header_and({0, 'n', 0, 'v', 0})},
                    // Texts longer than the blocks a walk looks at.
                    bad_blob{"LongFieldNeverClosed",
                             header_and_strings({std::string(20, 'a'), std::string(37, 'b'),
                                                 std::string(15, 'c')})},
                    bad_blob{"LongTechnicalNameWithoutValue",
                             header_and_strings({std::string(31, 'a'), std::string(16, 'b'), "", "",
                                                 std::string(33, 'n')})}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(InfoBlob, BytesAfterTheTechnicalSectionAreIgnored) {
    // The sixth byte of the tail ends the technical section. The "z" behind it is not counted as a
    // field, and the blob still ends in zero, which load() insists on.
    const auto bytes = header_and({0, 'n', 0, 'v', 0, 0, 'z', 0});
    file_info_readonly stored;
    ASSERT_TRUE(stored.load(bytes.data(), bytes.size()));
    EXPECT_EQ(stored.count_info_fields(), 1u);
}

TEST(InfoBlobDeathTest, ChangingStoredInfoIsFatal) {
    file_info_readonly stored;
    // The setter ends the process even on an info that was never loaded. The check runs in a child
    // process, so the other tests go on.
    EXPECT_DEATH(stored.set_duration(1), "file_info_readonly::verboten");
}

} // namespace
