/*
 * Exercises track records: their fields and values, copying between implementations, the lookups
 * built on top, and the formatting, parsing, merging and scaling of ReplayGain values. Most record
 * tests build a small record, change it by index or mask, and compare the whole ordered content as
 * text, so a misplaced field shows as well as a missing one. Field counts on both sides of ten
 * recur because the standard record keeps the fields beyond that number in separate storage. A
 * second, vector-based record drives the shared base class code that the standard record may
 * replace with its own.
 */
#include "sdk/metadb/file_info.h"

#include "foundation/zcl/containers/bit_array.h"
#include "sdk/testing/file_info_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using tam_testing::info_of;
using tam_testing::meta_of;

// A record with `count` fields named f0, f1, ... each holding one value v0, v1, ...
file_info_impl numbered(std::size_t count) {
    // Name and value carry the same number, so after removals or moves a name that was parted from
    // its value is noticed.
    file_info_impl info;
    for (std::size_t i = 0; i < count; ++i)
        info.append_meta_field(("f" + std::to_string(i)).c_str(), ("v" + std::to_string(i)).c_str());
    return info;
}

// Gives the texts meta_of yields for numbered fields: index 10 becomes "f10=v10".
std::vector<std::string> numbered_names(std::initializer_list<int> indices) {
    std::vector<std::string> out;
    for (int i : indices)
        out.push_back("f" + std::to_string(i) + "=v" + std::to_string(i));
    return out;
}

// ---- Fields ----

TEST(FileInfoFind, NamesMatchIgnoringAsciiCaseOnly) {
    // Case folding applies to ASCII letters, and other bytes must match exactly. In UTF-8 the
    // small umlaut is C3 A4 and the capital is C3 84, so the two names stay different while LBUM
    // still matches lbum.
    file_info_impl info;
    info.append_meta_field("artist", "A");
    info.append_meta_field("\xC3\xA4lbum", "B"); // "älbum"
    EXPECT_EQ(info.find_meta_field("ARTIST"), 0u);
    EXPECT_EQ(info.find_meta_field("aRtIsT"), 0u);
    EXPECT_EQ(info.find_meta_field("\xC3\xA4LBUM"), 1u);
    // "Älbum": differs in the case of a non-ASCII letter.
    EXPECT_EQ(info.find_meta_field("\xC3\x84lbum"), field_not_found);
    // Names match as a whole: neither a shorter beginning nor a longer name finds the field.
    EXPECT_EQ(info.find_meta_field("artis"), field_not_found);
    EXPECT_EQ(info.find_meta_field("artists"), field_not_found);
}

TEST(FileInfoFind, BoundedNameUsesOnlyItsBytes) {
    file_info_impl info;
    info.append_info_field("codec", "FLAC");
    // The first five bytes are CODEC, which match; the rest of the text is not looked at.
    EXPECT_EQ(info.find_info_field("CODEC_PROFILE", 5), 0u);
    EXPECT_EQ(info.find_info_field("codec\0xyz", 9), 0u); // a NUL ends the name earlier
    // The length limits the name searched for, not the stored one, so this is no prefix search.
    EXPECT_EQ(info.find_info_field("code", 4), field_not_found);
}

TEST(FileInfoFields, BoundedTextsStopAtLengthOrNul) {
    file_info_impl info;
    // Each text has its own limit: five bytes give "title" and "hello". In the next call the limit
    // is three, but the NUL at the second byte ends both texts after one character.
    info.append_meta_field("titleXX", 5, "hello world", 5);
    info.append_meta_field("a\0b", 3, "x\0y", 3);
    EXPECT_EQ(meta_of(info), (std::vector<std::string>{"title=hello", "a=x"}));
}

TEST(FileInfoReplace, MovesTheFieldToTheEndWithOneValue) {
    file_info_impl info;
    info.append_meta_field("artist", "A");
    info.append_meta_value(0, "B");
    info.append_meta_field("title", "T");
    // The old field leaves with both its values, title slides from index 1 to 0, and the new field
    // is appended at 1, which is the index returned. Indexes noted before a replace may therefore
    // name other fields afterwards. The spelling stored is the one given here.
    EXPECT_EQ(info.replace_meta_field("ARTIST", "C"), 1u);
    EXPECT_EQ(meta_of(info), (std::vector<std::string>{"title=T", "ARTIST=C"}));

    info.append_info_field("bitrate", "320");
    info.append_info_field("codec", "MP3");
    EXPECT_EQ(info.replace_info_field("bitrate", "256"), 1u);
    EXPECT_EQ(info_of(info), (std::vector<std::string>{"codec=MP3", "bitrate=256"}));
}

TEST(FileInfoMeta, EleventhFieldAndOnwardStayInOrderAcrossRemovals) {
    file_info_impl info = numbered(15);
    ASSERT_EQ(info.count_meta_fields(), 15u);
    // Index 10 is the first field past the inline ten, and 14 is the last one.
    EXPECT_STREQ(info.meta_field_name_at(10), "f10");
    EXPECT_STREQ(info.meta_value_at(14, 0), "v14");

    // Remove from both the inline part and the overflow so that ten remain.
    zcl::bit_array_bytes mask(15);
    for (std::size_t i : {0, 3, 9, 11, 14})
        mask.set(i, true);
    info.remove_meta_fields(mask);
    EXPECT_EQ(meta_of(info), numbered_names({1, 2, 4, 5, 6, 7, 8, 10, 12, 13}));

    // Down to a few, then grow past ten again.
    info.remove_meta_fields(zcl::bit_array_range(2, 7));
    // The range is a start and a count: seven fields from position 2 on, that is f4 to f8, f10 and
    // f12, are gone. The mask speaks of current positions, not of the numbers in the names.
    EXPECT_EQ(meta_of(info), numbered_names({1, 2, 13}));
    // Ten more fields on top of three make thirteen, so the overflow is used again after having
    // been emptied.
    for (int i = 20; i < 30; ++i)
        info.append_meta_field(("f" + std::to_string(i)).c_str(), ("v" + std::to_string(i)).c_str());
    EXPECT_EQ(meta_of(info), numbered_names({1, 2, 13, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29}));
}

TEST(FileInfoMeta, ReorderAcrossTheInlineBoundary) {
    file_info_impl info = numbered(12);
    // Entry k names the old index of the field that goes to position k. Here f11 comes from the
    // overflow to the front and f9 leaves the inline part for the last place, so fields cross the
    // boundary in both directions.
    const std::size_t order[] = {11, 0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 9};
    info.reorder_meta_fields(order);
    EXPECT_EQ(meta_of(info), numbered_names({11, 0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 9}));
}

TEST(FileInfoMeta, InsertValueClampsPositionAndShiftsLaterValues) {
    file_info_impl info;
    info.append_meta_field("genre", "b");
    // Starting from b, position 0 gives a, b; position 99 is cut to the end and gives a, b, d;
    // position 2 then puts c before d.
    info.insert_meta_value(0, 0, "a", text_zero_terminated);
    info.insert_meta_value(0, 99, "d", text_zero_terminated);
    info.insert_meta_value(0, 2, "c", text_zero_terminated);
    EXPECT_EQ(meta_of(info), (std::vector<std::string>{"genre=a|b|c|d"}));
    // The length of 1 cuts "D!" to "D"; the other values stay where they are.
    info.change_meta_value(0, 3, "D!", 1);
    EXPECT_STREQ(info.meta_value_at(0, 3), "D");
}

TEST(FileInfoMeta, RemovingValuesKeepsOrderAndDropsAnEmptiedField) {
    file_info_impl info;
    info.append_meta_field("genre", "a");
    for (const char* v : {"b", "c", "d"})
        info.append_meta_value(0, v);
    info.append_meta_field("title", "t");

    zcl::bit_array_bytes mask(4);
    mask.set(0, true);
    mask.set(2, true);
    // The return value is the number of values left, not the number removed. With two of four
    // marked the two are equal, but the next call tells them apart.
    EXPECT_EQ(info.remove_meta_values(0, mask), 2u);
    EXPECT_EQ(meta_of(info), (std::vector<std::string>{"genre=b|d", "title=t"}));

    // A field cannot stay without values, so the field goes too and 0 is returned. Index 0 now
    // means title, which a caller looping over fields by index has to allow for.
    EXPECT_EQ(info.remove_meta_values(0, zcl::bit_array_true()), 0u);
    EXPECT_EQ(meta_of(info), (std::vector<std::string>{"title=t"}));
}

TEST(FileInfoInfo, RemovingByMaskKeepsTheOthersInOrder) {
    file_info_impl info;
    for (int i = 0; i < 6; ++i)
        info.append_info_field(("i" + std::to_string(i)).c_str(), std::to_string(i).c_str());
    zcl::bit_array_bytes mask(6);
    mask.set(1, true);
    mask.set(4, true);
    info.remove_info_fields(mask);
    EXPECT_EQ(info_of(info), (std::vector<std::string>{"i0=0", "i2=2", "i3=3", "i5=5"}));
}

// ---- Copies ----

file_info_impl sample_record() {
    file_info_impl info = numbered(12);
    // Fields 3 and 11 get a second value so that copies are tested with several values both in the
    // inline part and in the overflow.
    info.append_meta_value(3, "second");
    info.append_meta_value(11, "more");
    info.append_info_field("codec", "FLAC");
    info.append_info_field("bitrate", "900");
    info.set_duration(123.5);
    // Two of the four values stay unset, so a copy must carry over the unset state as well as the
    // numbers.
    replaygain_record rg;
    rg.track_gain = -6.5f;
    rg.album_peak = 0.99f;
    info.store_replaygain(rg);
    return info;
}

// Takes the base type, so records of different implementations can be compared. Fields must agree
// in order and spelling too, since the texts are compared as sequences.
void expect_same(const file_info& a, const file_info& b) {
    EXPECT_EQ(meta_of(a), meta_of(b));
    EXPECT_EQ(info_of(a), info_of(b));
    EXPECT_EQ(a.get_duration(), b.get_duration());
    EXPECT_EQ(a.load_replaygain(), b.load_replaygain());
}

TEST(FileInfoCopy, CopyHoldsEverythingAndDropsWhatTheTargetHad) {
    const file_info_impl source = sample_record();
    // The target starts with more fields than the source and with an info field the source lacks;
    // anything a copy fails to clear would remain visible.
    file_info_impl target = numbered(20);
    target.append_info_field("stale", "x");
    target = source;
    expect_same(target, source);

    // Shrinks the same target from twelve fields to two and to no info fields, so the overflow and
    // the info list must be emptied as well.
    file_info_impl small = numbered(2);
    target = small;
    expect_same(target, small);
    EXPECT_EQ(target.count_info_fields(), 0u);

    const file_info_impl constructed(source);
    expect_same(constructed, source);
}

TEST(FileInfoCopy, CopyOntoItselfChangesNothing) {
    file_info_impl info = sample_record();
    const file_info_impl before = info;
    // The reference goes through the copy that accepts any record, and the assignment after it
    // through the type's own operator. Either would lose everything if it cleared the target
    // before reading the source.
    file_info& self = info;
    info.copy_from(self);
    info = info;
    expect_same(info, before);
}

TEST(FileInfoCopy, ClearAllEmptiesTheRecord) {
    file_info_impl info = sample_record();
    info.clear_all();
    expect_same(info, file_info_impl());
    // Cleared ReplayGain values must be unset, not zero, because a gain of 0 dB is a valid
    // setting.
    EXPECT_EQ(replaygain_count_set(info.load_replaygain()), 0u);
}

// A second implementation that relies on the base class for find, replace
// and the copies, as records other than file_info_impl do.
class vector_info final : public file_info {
public:
    double get_duration() const override { return m_length; }
    void set_duration(double seconds) override { m_length = seconds; }
    void store_replaygain(const replaygain_record& info) override { m_rg = info; }
    replaygain_record load_replaygain() const override { return m_rg; }
    std::size_t count_meta_fields() const override { return m_meta.size(); }
    const char* meta_field_name_at(std::size_t i) const override { return m_meta[i].first.c_str(); }
    std::size_t count_meta_values(std::size_t i) const override { return m_meta[i].second.size(); }
    const char* meta_value_at(std::size_t i, std::size_t v) const override {
        return m_meta[i].second[v].c_str();
    }
    void insert_meta_value(std::size_t i, std::size_t pos, const char* value, std::size_t len) override {
        auto& values = m_meta[i].second;
        // The position is cut to the number of values, as the standard record does, because an
        // iterator past the end would be undefined behaviour.
        values.insert(values.begin() + std::ptrdiff_t(std::min(pos, values.size())), text(value, len));
    }
    void remove_meta_fields(const zcl::bit_array& mask) override { remove_marked(m_meta, mask); }
    void reorder_meta_fields(const std::size_t*) override { FAIL() << "not used"; }
    std::size_t remove_meta_values(std::size_t, const zcl::bit_array&) override { return 0; }
    void change_meta_value(std::size_t i, std::size_t v, const char* value, std::size_t len) override {
        m_meta[i].second[v] = text(value, len);
    }
    std::size_t count_info_fields() const override { return m_info.size(); }
    const char* info_field_name_at(std::size_t i) const override { return m_info[i].first.c_str(); }
    const char* info_value_at(std::size_t i) const override { return m_info[i].second.c_str(); }
    void remove_info_fields(const zcl::bit_array& mask) override { remove_marked(m_info, mask); }
    // Overriding this form hides the base class's other overloads of the same name; the using
    // declarations further down make the short two-argument calls available again.
    std::size_t append_meta_field(const char* name, std::size_t nlen, const char* value,
                                  std::size_t vlen) override {
        m_meta.push_back({text(name, nlen), {text(value, vlen)}});
        return m_meta.size() - 1;
    }
    std::size_t append_info_field(const char* name, std::size_t nlen, const char* value,
                                  std::size_t vlen) override {
        m_info.push_back({text(name, nlen), text(value, vlen)});
        return m_info.size() - 1;
    }
    using file_info::append_info_field;
    using file_info::append_meta_field;

private:
    // Follows the standard record's rule for bounded texts: stop at the length or at a NUL,
    // whichever comes first. The marker value has to be tested first, since it is no real length.
    static std::string text(const char* p, std::size_t len) {
        return len == text_zero_terminated ? std::string(p) : std::string(p, strnlen(p, len));
    }
    // Keeps the unmarked entries in their order. The list is replaced as a whole, so text pointers
    // obtained earlier are no longer valid.
    template <typename T> static void remove_marked(std::vector<T>& v, const zcl::bit_array& mask) {
        std::vector<T> kept;
        for (std::size_t i = 0; i < v.size(); ++i)
            if (!mask.get(i)) kept.push_back(v[i]);
        v = kept;
    }
    std::vector<std::pair<std::string, std::vector<std::string>>> m_meta;
    std::vector<std::pair<std::string, std::string>> m_info;
    double m_length = 0;
    replaygain_record m_rg;
};

TEST(FileInfoBase, CopiesFindsAndReplacesThroughThePositions) {
    const file_info_impl source = sample_record();
    vector_info other;
    other.append_meta_field("stale", "x");
    other.append_info_field("stale", "x");
    other.copy_from(source);
    expect_same(other, source);

    // The base class copy writes into the record it reads from here, so it must notice this case
    // or keep the content aside before clearing.
    other.copy_from(other);
    expect_same(other, source);

    EXPECT_EQ(other.find_meta_field("F3"), 3u);
    // Field 3 goes with its two values, eleven fields remain at 0 to 10, and the new one lands at
    // 11 with a single value.
    EXPECT_EQ(other.replace_meta_field("F3", "new"), 11u);
    EXPECT_STREQ(other.meta_field_name_at(11), "F3");
    EXPECT_EQ(other.count_meta_values(11), 1u);
    EXPECT_EQ(other.replace_info_field("CODEC", "MP3"), 1u);
    EXPECT_EQ(info_of(other), (std::vector<std::string>{"bitrate=900", "CODEC=MP3"}));

    // And back into the standard record through its own copy.
    file_info_impl back(other);
    // Compares across types: the standard record was built from one it knows just through the base
    // interface.
    expect_same(back, other);
}

// ---- Conveniences ----

TEST(FileInfoConvenience, ValueLookupsJoinsAndComparisons) {
    file_info_impl info;
    info.append_meta_field("artist", "A");
    info.append_meta_value(0, "B");
    info.append_meta_field("other", "A");
    info.append_meta_value(1, "B");
    EXPECT_STREQ(info.meta_value_by_name("ARTIST", 1), "B");
    // A missing value and a missing name both give an empty string, never null, in these lookups,
    // so the result can be used as text directly.
    EXPECT_STREQ(info.meta_value_by_name("artist", 2), "");
    EXPECT_STREQ(info.meta_value_by_name("missing"), "");

    // The earlier content shows that joining replaces the output instead of appending to it.
    zcl::stringLite joined("old");
    info.join_meta_values(0, joined);
    EXPECT_EQ(joined, "A, B");

    // Compares the values of two fields and not their names; here both fields are in the same
    // record. A third value on one side is enough to make them differ.
    EXPECT_TRUE(info.meta_values_equal(0, info, 1));
    info.append_meta_value(1, "C");
    EXPECT_FALSE(info.meta_values_equal(0, info, 1));

    info.set_info_number("samplerate", -44100);
    // Setting a number again replaces the field, so one samplerate remains and the negative value
    // is gone.
    info.set_info_number("samplerate", 48000);
    EXPECT_EQ(info_of(info), (std::vector<std::string>{"samplerate=48000"}));
}

TEST(FileInfoConvenience, CodecText) {
    // In these cases codec_long wins over codec, codec_profile is joined to codec with the
    // separator, and a profile alone counts as nothing found.
    const struct {
        std::vector<std::pair<const char*, const char*>> fields;
        bool found;
        const char* text;
    } cases[] = {
        {{{"codec", "MP3"}, {"codec_profile", "CBR"}}, true, "MP3 / CBR"},
        {{{"codec", "FLAC"}}, true, "FLAC"},
        {{{"codec", "AAC"}, {"codec_long", "Advanced Audio"}}, true, "Advanced Audio"},
        {{{"codec_profile", "LC"}}, false, ""},
        {{}, false, ""},
    };
    for (const auto& c : cases) {
        file_info_impl info;
        for (const auto& [name, value] : c.fields)
            info.append_info_field(name, value);
        // Old content is put in first because the output must come back empty when nothing is
        // found.
        zcl::stringLite out("old");
        EXPECT_EQ(info.codec_text(out, " / "), c.found);
        EXPECT_EQ(out, c.text);
    }
}

TEST(FileInfoConvenience, ChannelMaskFromInfo) {
    // Accepted are a small-x prefix and hex digits in either case, with leading zeros as long as
    // the value fits 32 bits. A ninth significant digit, a trailing space, a capital X, a missing
    // prefix or no digits at all give 0, the same answer as for a record without the field.
    const struct {
        const char* value;
        uint32_t mask;
    } cases[] = {
        {"0x3", 3}, {"0x3F", 63}, {"0x3f", 63}, {"0xFFFFFFFF", 0xFFFFFFFFu}, {"0x0000000003", 3}, {"3", 0},
        {"0xG", 0}, {"0x3 ", 0},  {"0X3", 0},   {"0x100000000", 0},          {"0x", 0},           {"", 0},
    };
    for (const auto& c : cases) {
        file_info_impl info;
        info.append_info_field("WAVEFORMATEXTENSIBLE_CHANNEL_MASK", c.value);
        EXPECT_EQ(info.channel_mask_from_info(), c.mask) << '"' << c.value << '"';
    }
    EXPECT_EQ(file_info_impl().channel_mask_from_info(), 0u);
}

TEST(FileInfoConvenience, ValidFieldNames) {
    // Spaces and punctuation such as ~ and ! are allowed in names; the empty name, the percent
    // sign, angle brackets, control characters, DEL and non-ASCII bytes are refused.
    EXPECT_TRUE(file_info::is_valid_field_name("ARTIST"));
    EXPECT_TRUE(file_info::is_valid_field_name("album artist ~!"));
    for (const char* bad : {"", "a%b", "<a", "a>", "tab\there", "\xC3\xA4", "del\x7F"})
        EXPECT_FALSE(file_info::is_valid_field_name(bad)) << bad;
}

TEST(FileInfoConvenience, NormalisesOnlyValuesWithCombiningMarks) {
    file_info_impl info;
    info.append_meta_field("title", "Cafe\xCC\x81"); // e + combining acute
    info.append_meta_value(0, "plain");
    info.append_meta_field("artist", "Caf\xC3\xA9"); // already composed
    // The return value tells whether anything changed. The letter e followed by CC 81 becomes the
    // single character C3 A9; the second call finds nothing left to compose and answers false.
    EXPECT_TRUE(info.normalize_meta_values_nfc());
    EXPECT_STREQ(info.meta_value_at(0, 0), "Caf\xC3\xA9");
    EXPECT_STREQ(info.meta_value_at(0, 1), "plain");
    EXPECT_STREQ(info.meta_value_at(1, 0), "Caf\xC3\xA9");
    EXPECT_FALSE(info.normalize_meta_values_nfc());
}

// ---- ReplayGain ----

std::string gain_text(float gain) {
    // The result flag is dropped on purpose of simplicity for callers: an unset gain leaves an
    // empty string in the buffer, so the text alone tells.
    char out[16];
    replaygain_format_gain(gain, out);
    return out;
}

TEST(ReplayGainFormat, GainHasTwoDecimalsAndASignFollowingTheUnroundedValue) {
    // The sign is chosen before rounding, so -0.001 prints as -0.00 while both zeros print without
    // one. 0.125 and -6.125 are exact in binary and lie halfway between two results; they go away
    // from zero to 0.13 and -6.13, where rounding to even would give 0.12 and -6.12. The gain
    // -1000 means unset and has no text.
    const struct {
        float gain;
        const char* text;
    } cases[] = {
        {0.0f, "0.00 dB"},    {-0.0f, "0.00 dB"},       {2.5f, "+2.50 dB"},    {-0.001f, "-0.00 dB"},
        {0.001f, "+0.00 dB"}, {3.05f, "+3.05 dB"},      {-6.125f, "-6.13 dB"}, {0.125f, "+0.13 dB"},
        {-1000.0f, ""},       {-999.99f, "-999.99 dB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(gain_text(c.gain), c.text) << c.gain;

    char out[16];
    EXPECT_FALSE(replaygain_format_gain(-1000.0f, out));
    EXPECT_TRUE(replaygain_format_gain(0.0f, out));
}

TEST(ReplayGainFormat, HugeAndInfiniteValuesStayInsideTheBuffer) {
    for (float v : {3.0e38f, -3.0e38f, INFINITY, -INFINITY, NAN}) {
        char out[16];
        // Filling the buffer first ensures that a zero byte left in memory cannot pass for the
        // terminator the formatter has to write.
        std::memset(out, 'x', sizeof(out));
        EXPECT_TRUE(replaygain_format_gain(v, out));
        EXPECT_LT(std::strlen(out), sizeof(out));
        // Large negative values and NaN still count as set: the marker for an unset peak is -1
        // itself, not every value below zero.
        EXPECT_TRUE(replaygain_format_peak(v, out));
        EXPECT_LT(std::strlen(out), sizeof(out));
    }
}

TEST(ReplayGainFormat, PeakAndPeakInDecibels) {
    char out[16];
    EXPECT_TRUE(replaygain_format_peak(0.98765432f, out));
    EXPECT_STREQ(out, "0.987654");
    EXPECT_TRUE(replaygain_format_peak(1.5f, out));
    EXPECT_STREQ(out, "1.500000");
    EXPECT_FALSE(replaygain_format_peak(-1.0f, out));
    EXPECT_STREQ(out, "");

    // Decibels are 20 times the base-10 logarithm of the peak: 0.5 gives -6.0206, printed as
    // -6.02, and 1.0 gives 0 without a sign. Zero has no finite logarithm and is refused, as are
    // very small peaks.
    EXPECT_TRUE(replaygain_format_peak_db(0.5f, out));
    EXPECT_STREQ(out, "-6.02 dB");
    EXPECT_TRUE(replaygain_format_peak_db(1.0f, out));
    EXPECT_STREQ(out, "0.00 dB");
    EXPECT_FALSE(replaygain_format_peak_db(1.0f / 33554432.0f, out)); // 2^-25
    EXPECT_FALSE(replaygain_format_peak_db(0.0f, out));
    EXPECT_FALSE(replaygain_format_peak_db(-1.0f, out));
}

TEST(ReplayGainFormat, RestoresTheCallersRoundingMode) {
    // Rounding upward would turn -0.125 into -0.12, so the formatter must switch to a mode of its
    // own and then put the caller's back.
    ASSERT_EQ(std::fesetround(FE_UPWARD), 0);
    const std::string gain = gain_text(-0.125f);
    char peak[16];
    // This value lies close to halfway between 0.123456 and 0.123457, where the rounding mode can
    // decide the last digit.
    replaygain_format_peak(0.1234565f, peak);
    const float parsed = replaygain_parse_gain("0.1");
    EXPECT_EQ(std::fegetround(), FE_UPWARD);
    // The mode belongs to the thread and would carry over into later tests. It is reset before the
    // comparison texts are made, so that these come from the default mode.
    std::fesetround(FE_TONEAREST);
    EXPECT_EQ(gain, "-0.13 dB");
    char nearest[16];
    replaygain_format_peak(0.1234565f, nearest);
    EXPECT_STREQ(peak, nearest);
    EXPECT_EQ(parsed, replaygain_parse_gain("0.1"));
}

TEST(ReplayGainParse, EmptyIsUnsetOtherwiseANumber) {
    // Null and empty text give the unset marker, but text without a number gives 0, which is a set
    // gain. A decimal comma is read like a point, and the unit after the number is ignored.
    EXPECT_EQ(replaygain_parse_gain(nullptr), -1000.0f);
    EXPECT_EQ(replaygain_parse_gain(""), -1000.0f);
    EXPECT_EQ(replaygain_parse_gain("-6.50 dB"), -6.5f);
    EXPECT_EQ(replaygain_parse_gain("+3,25"), 3.25f);
    EXPECT_EQ(replaygain_parse_gain("abc"), 0.0f);
}

TEST(ReplayGainRecord, CountAndMerge) {
    replaygain_record base;
    EXPECT_EQ(replaygain_count_set(base), 0u);
    base.album_gain = 1;
    base.track_gain = 2;
    base.track_peak = 0.5f;
    EXPECT_EQ(replaygain_count_set(base), 3u);

    replaygain_record overrides;
    overrides.track_gain = -3;
    overrides.album_peak = 0.7f;
    // Each value comes from overrides where it is set there and from base otherwise: the track
    // gain goes from 2 to -3, the album peak is filled in, and the other two stay.
    const replaygain_record merged = replaygain_merge(base, overrides);
    EXPECT_EQ(merged.album_gain, 1.0f);
    EXPECT_EQ(merged.track_gain, -3.0f);
    EXPECT_EQ(merged.album_peak, 0.7f);
    EXPECT_EQ(merged.track_peak, 0.5f);
}

TEST(ReplayGainScale, FollowsSourceAndProcessingModes) {
    // The arguments run gains before peaks, and album before track within each pair.
    auto rg = [](float ag, float tg, float ap, float tp) {
        replaygain_record r;
        r.album_gain = ag;
        r.track_gain = tg;
        r.album_peak = ap;
        r.track_peak = tp;
        return r;
    };
    const float unset_g = -1000.0f, unset_p = -1.0f;
    // Source 1 is track and 2 is album; processing 1 applies gain, 2 applies gain and limits it by
    // the peak, 3 just limits. Decibels become a factor of 10 to the power dB/20. For +6 dB on a
    // peak of 0.9 that is about 1.995, which would bring the peak to 1.8, so the factor is held at
    // 1/0.9. With source 0 the track counts as having no information, and the first
    // pre-amplification applies even though gains are present.
    const struct {
        uint32_t source, processing;
        float preamp_without, preamp_with;
        replaygain_record info;
        double expected;
    } cases[] = {
        // Only prevent clipping: 1 / peak when the peak would clip.
        {1, 3, 0, 0, rg(unset_g, unset_g, unset_p, 1.25f), 0.8},
        {1, 3, 0, 0, rg(unset_g, unset_g, unset_p, 0.5f), 1.0},
        // Apply gain to a track without information: the pre-amplification alone.
        {1, 1, -6, 4, rg(unset_g, unset_g, unset_p, unset_p), std::pow(10.0, -6.0 / 20)},
        // Track gain plus the pre-amplification for tracks with information.
        {1, 1, -6, 1, rg(-9, -3, unset_p, unset_p), std::pow(10.0, -2.0 / 20)},
        // Album mode prefers the album gain, falls back to the track gain.
        {2, 1, 0, 0, rg(-9, -3, unset_p, unset_p), std::pow(10.0, -9.0 / 20)},
        {2, 1, 0, 0, rg(unset_g, -3, unset_p, unset_p), std::pow(10.0, -3.0 / 20)},
        // Gain and clipping prevention: +6 dB on a peak of 0.9 would clip.
        {1, 2, 0, 0, rg(unset_g, 6, unset_p, 0.9f), 1.0 / double(0.9f)},
        {1, 2, 0, 0, rg(unset_g, -6, unset_p, 0.9f), std::pow(10.0, -6.0 / 20)},
        // Album mode takes the album peak first.
        {2, 3, 0, 0, rg(unset_g, unset_g, 2.0f, 4.0f), 0.5},
        // No processing, or no source: no gain is applied.
        {1, 0, 0, 0, rg(-9, -3, 2.0f, 2.0f), 1.0},
        {0, 1, 3, 9, rg(-9, -3, unset_p, unset_p), std::pow(10.0, 3.0 / 20)},
    };
    for (const auto& c : cases) {
        replaygain_mode_settings s;
        s.source_mode = c.source;
        s.processing_mode = c.processing;
        s.preamp_without_rg = c.preamp_without;
        s.preamp_with_rg = c.preamp_with;
        // The tolerance is finer than the rounding of a float, which is why the expected value for
        // the 0.9 peak is computed from the float and not from the decimal number.
        EXPECT_NEAR(s.scale_for(c.info), c.expected, 1e-9)
            << "source " << c.source << " mode " << c.processing;
    }
}

} // namespace
