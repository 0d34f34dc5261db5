// The ReplayGain and channel-mask field helpers of the tag routines, and the
// two merge steps of a reader that looks in two places.
#include <gtest/gtest.h>

#include <cmath>

#include "sdk/input/tag_processor.h"

namespace {

// A result of true means the name was recognised, not that the value parsed: "not a number" under
// a peak key is still accepted and stored as 0, and so is the negative "-0.5". The last two rows
// store nothing, so they show what an untouched record holds: -1000 for a gain and -1 for a peak.
TEST(ReplaygainSetFromField, StoresTheFourKeysInAnyCase) {
    const struct {
        const char* name;
        const char* value;
        bool stored;
        float album_gain, track_gain, album_peak, track_peak;
    } cases[] = {
        {"REPLAYGAIN_TRACK_GAIN", "-6.5 dB", true, -1000, -6.5f, -1, -1},
        {"replaygain_album_gain", "+2.25 dB", true, 2.25f, -1000, -1, -1},
        {"ReplayGain_Album_Peak", "0.987654", true, -1000, -1000, 0.987654f, -1},
        {"replaygain_track_peak", "-0.5", true, -1000, -1000, -1, 0},
        {"replaygain_track_peak", "not a number", true, -1000, -1000, -1, 0},
        {"REPLAYGAIN_REFERENCE_LOUDNESS", "89.0 dB", false, -1000, -1000, -1, -1},
        {"title", "-3", false, -1000, -1000, -1, -1},
    };
    for (const auto& c : cases) {
        // A fresh info for each row keeps one row's values from passing as another's unset ones.
        file_info_impl info;
        EXPECT_EQ(replaygain_set_from_field(info, c.name, c.value), c.stored) << c.name;
        const replaygain_record rg = info.load_replaygain();
        EXPECT_FLOAT_EQ(rg.album_gain, c.album_gain) << c.name;
        EXPECT_FLOAT_EQ(rg.track_gain, c.track_gain) << c.name;
        EXPECT_FLOAT_EQ(rg.album_peak, c.album_peak) << c.name;
        EXPECT_FLOAT_EQ(rg.track_peak, c.track_peak) << c.name;
        // The value must live in the ReplayGain record alone; a text field left beside it would
        // make this sum nonzero.
        EXPECT_EQ(info.count_meta_fields() + info.count_info_fields(), 0u);
    }
}

TEST(ChannelMaskFieldSet, UsualMasksRemoveTheFieldOthersAreHex) {
    const struct {
        uint32_t mask;
        const char* text; // null: no field
    } cases[] = {{3, nullptr},
                 {0, nullptr},
                 {4, nullptr},
                 {0x3F, "0x3F"},
                 {0x60F, "0x60F"},
                 {1, "0x1"},
                 {0x80000000u, "0x80000000"}};
    for (const auto& c : cases) {
        file_info_impl info;
        // The seed value matches none of the expected texts, so a call that did nothing would fail
        // both the rows that remove the field and those that rewrite it.
        info.replace_info_field("WAVEFORMATEXTENSIBLE_CHANNEL_MASK", "0x33");
        channel_mask_field_set(info, c.mask);
        const std::size_t index = info.find_info_field("WAVEFORMATEXTENSIBLE_CHANNEL_MASK");
        if (!c.text) {
            EXPECT_EQ(index, field_not_found) << c.mask;
        } else {
            // This has to be an ASSERT, because the next line uses index to read the value.
            ASSERT_NE(index, field_not_found) << c.mask;
            EXPECT_STREQ(info.info_value_at(index), c.text);
        }
        // The count also catches a second field added next to the seeded one instead of replacing
        // it.
        EXPECT_EQ(info.count_info_fields(), c.text ? 1u : 0u);
    }
}

// Metadata is taken as a whole: "artist" disappears although the source has no such field.
// ReplayGain is merged value by value, and of the source's info fields the tag type and the
// SoundCheck one arrive while "other" does not. The destination's own "codec" stays.
TEST(TagFieldMerge, TakeReplacesMetadataAndFillsUnsetReplayGain) {
    file_info_impl destination, source;
    destination.replace_meta_field("title", "old");
    destination.replace_meta_field("artist", "old artist");
    destination.replace_info_field("codec", "MP3");
    replaygain_record own;
    // For a gain, -1 is a real value and must survive the source's -7; only for a peak does -1
    // mean unset. The album peak is left unset here, so the source's 0.5 can fill it.
    own.track_gain = -1;
    destination.store_replaygain(own);
    source.replace_meta_field("title", "new");
    source.replace_info_field("TagType", "id3v2");
    source.replace_info_field("apple soundcheck 1", "x");
    source.replace_info_field("other", "not taken");
    replaygain_record theirs;
    theirs.track_gain = -7;
    theirs.album_peak = 0.5f;
    source.store_replaygain(theirs);

    file_info::take_tag_fields(destination, source);
    EXPECT_STREQ(destination.meta_value_by_name("title"), "new");
    EXPECT_EQ(destination.find_meta_field("artist"), field_not_found);
    EXPECT_FLOAT_EQ(destination.load_replaygain().track_gain, -1);
    EXPECT_FLOAT_EQ(destination.load_replaygain().album_peak, 0.5f);
    // The lookups spell the names in another case than the source did, so they also need field
    // names to match regardless of case.
    EXPECT_NE(destination.find_info_field("tagtype"), field_not_found);
    EXPECT_NE(destination.find_info_field("Apple SoundCheck 1"), field_not_found);
    EXPECT_EQ(destination.find_info_field("other"), field_not_found);
    EXPECT_NE(destination.find_info_field("codec"), field_not_found);
}

// Here the destination wins wherever both sides have a value, except for the tag type, where the
// source's text is appended after a "|": "id3v2" and "apev2|id3v1" give "id3v2|apev2|id3v1".
TEST(TagFieldMerge, MergeJoinsTagTypesAndKeepsMetadata) {
    file_info_impl destination, source;
    destination.replace_meta_field("title", "kept");
    destination.replace_info_field("tagtype", "id3v2");
    destination.replace_info_field("Apple SoundCheck", "mine");
    source.replace_meta_field("title", "ignored");
    source.replace_info_field("tagtype", "apev2|id3v1");
    source.replace_info_field("Apple SoundCheck", "theirs");
    // This name only begins like the field above, so it counts as a separate field and is added.
    source.replace_info_field("Apple SoundCheck Extra", "added");
    file_info::merge_tag_fields(destination, source);
    EXPECT_STREQ(destination.meta_value_by_name("title"), "kept");
    EXPECT_STREQ(destination.info_value_at(destination.find_info_field("tagtype")), "id3v2|apev2|id3v1");
    EXPECT_STREQ(destination.info_value_at(destination.find_info_field("Apple SoundCheck")), "mine");
    EXPECT_STREQ(destination.info_value_at(destination.find_info_field("Apple SoundCheck Extra")), "added");
}

} // namespace
