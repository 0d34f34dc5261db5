// The plug-in's rows in the Properties dialog, as the properties core asks
// for them: labels for the known fields, values of several tracks joined,
// unknown names shown after the labels, fields of a prefix in another letter
// case left out, and the rating rows that follow from the counts.
#include "plugins/video/album/props/track_property_provider.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "plugins/video/core/translation.h"
#include "plugins/video/tests/support/video_test_env.h"
#include "sdk/testing/info_track.h"

namespace {

using tam_testing::info_record;

// A track with the given technical fields as its cached info, or none.
class info_track : public tam_testing::info_track {
public:
    // The tests' tracks share this one location; they differ only in their technical fields.
    info_track() : tam_testing::info_track("zu+https://h.test/watch?v=1") {}
};

using Fields = std::vector<std::pair<std::string, std::string>>;

// Builds a track whose cached info holds the given fields. With with_info false no record is
// attached, which stands for a track whose info has not been read; that differs from an empty
// field list, where a record exists but has no fields.
metadb_handle_ptr Track(const Fields& fields, bool with_info = true) {
    auto* track = new service_impl_t<info_track>();
    if (with_info) {
        auto* record = new service_impl_t<info_record>();
        for (const auto& [name, value] : fields)
            record->data.replace_info_field(name.c_str(), value.c_str());
        track->record = record;
    }
    return metadb_handle_ptr(track);
}

// Spells the prefix out instead of using kTechFieldPrefix, so a change of the constant makes these
// tests fail.
std::string P(const char* rest) {
    return std::string("tam_deridod-") + rest;
}

// The rows of the plug-in's group, in the dialog's order.
std::vector<std::pair<std::string, std::string>> Rows(const std::vector<metadb_handle_ptr>& tracks) {
    video_test::core();
    metadb_handle_list_t list;
    for (const auto& t : tracks)
        list.add_item(t);
    service_impl_single_t<zu::props::ZuTrackPropertyProvider> provider;
    track_property_callback_impl callback;
    track_property_enumerate_one(provider, list, nullptr, callback, tamberlyne_io::g_abort_dummy);
    std::vector<std::pair<std::string, std::string>> rows;
    // The provider files its rows under the component name, so the same call finds them again.
    const auto group = callback.groups.find(::GetComponentName());
    // A group comes into being with its first row; without rows there is none, and the result is
    // empty.
    if (group == callback.groups.end()) return rows;
    for (const auto& entry : group->second)
        rows.emplace_back(entry.second.name, entry.second.value);
    return rows;
}

TEST(TrackPropertyProvider, ValuesOfSeveralTracksAreJoinedNotMerged) {
    using R = std::vector<std::pair<std::string, std::string>>;
    // The values follow the order of the tracks in the list.
    EXPECT_EQ(Rows({Track({{P("title"), "A"}}), Track({{P("title"), "B"}})}), (R{{"Title", "A; B"}}));
    // Equal values are repeated, so a row has one value for each track that has the field.
    EXPECT_EQ(Rows({Track({{P("title"), "A"}}), Track({{P("title"), "A"}})}), (R{{"Title", "A; A"}}));
    // A track without cached info adds nothing.
    EXPECT_EQ(Rows({Track({{P("title"), "A"}}), Track({}, false)}), (R{{"Title", "A"}}));
    EXPECT_TRUE(Rows({Track({}, false)}).empty());
    EXPECT_TRUE(Rows({}).empty());
}

TEST(TrackPropertyProvider, RowsAreSortedByLabelAndUnlabelledNamesComeLast) {
    // The fields are given out of order on purpose. Rows are sorted by the bytes of their final
    // names, where capitals come before small letters, so the labels precede "playlist_pos" and
    // "x_other". An unlabelled name that began with a capital would land among the labels.
    const auto rows = Rows({Track({{P("playlist_pos"), "3"},
                                   {P("url"), "https://h.test/watch?v=1"},
                                   {P("channel_title"), "Chan"},
                                   {P("view_count"), "10"},
                                   {"tam_deridod-x_other", "y"}})});
    std::vector<std::string> names;
    for (const auto& row : rows)
        names.push_back(row.first);
    EXPECT_EQ(names,
              (std::vector<std::string>{"Channel Title", "URL", "View Count", "playlist_pos", "x_other"}));
}

TEST(TrackPropertyProvider, APrefixInAnotherCaseIsNeitherShownNorClaimed) {
    // Only the third field has the exact prefix; had case been ignored, the title row would read
    // "A; B" and a URL row would appear.
    const auto rows =
        Rows({Track({{"Tam_Deridod-title", "A"}, {"TAM_DERIDOD-url", "u"}, {P("title"), "B"}})});
    EXPECT_EQ(rows, (std::vector<std::pair<std::string, std::string>>{{"Title", "B"}}));
    service_impl_single_t<zu::props::ZuTrackPropertyProvider> provider;
    EXPECT_TRUE(provider.is_our_tech_info("tam_deridod-title"));
    EXPECT_FALSE(provider.is_our_tech_info("Tam_Deridod-title"));
    // The prefix includes the closing hyphen, so the bare word is not a match.
    EXPECT_FALSE(provider.is_our_tech_info("tam_deridod"));
}

TEST(TrackPropertyProvider, LikesAndDislikesGiveTheRatingRows) {
    // Neither rating field is stored, so both rows are computed. The expected figures agree with 5
    // * 150 / (150 + 12) = 4.6296, shown as 4.63, and 150 / 12 = 12.5.
    const auto rows = Rows({Track({{P("like_count"), "150"}, {P("dislike_count"), "12"}})});
    using R = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(
        rows,
        (R{{"Dislike Count", "12"}, {"Like Count", "150"}, {"Rating", "4.63"}, {"Rating Ratio", "12.5"}}));
}

TEST(TrackPropertyProvider, AnUnwantedGroupReadsNoTrack) {
    video_test::core();
    // Counts each request for the track's info and then answers as the base class would, so the
    // count alone tells whether the provider touched the track.
    struct counting_track : info_track {
        int reads = 0;
        bool get_info(file_info& out) override {
            ++reads;
            return copy_info(out);
        }
    };
    // The plain pointer is kept to read the counter later; the handle in the list keeps the track
    // alive until the end of the test.
    auto* track = new service_impl_t<counting_track>();
    metadb_handle_list_t list;
    list.add_item(metadb_handle_ptr(track));
    service_impl_single_t<zu::props::ZuTrackPropertyProvider> provider;
    track_property_callback_impl callback;
    // Refuses every group, so the provider has to ask before it reads the tracks.
    callback.groupFilter = [](const char*) { return false; };
    // Called on the provider directly, so that a count of zero is due to its own check and not to
    // a caller that skipped it.
    provider.enumerate_properties_v2(list, callback);
    EXPECT_EQ(track->reads, 0);
    EXPECT_TRUE(callback.groups.empty());
}

} // namespace
