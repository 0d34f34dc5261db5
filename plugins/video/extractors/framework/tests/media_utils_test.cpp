// The flags, stream counts and get-or-add lookups of media descriptions, on
// descriptions of mixed stream lists.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "plugins/video/extractors/formats/stream_props.h"
#include "plugins/video/extractors/framework/media_utils.h"

namespace {

// Folds the bool result and out-parameter of Get into one optional, so a single comparison covers
// both presence and value. A missing key gives nullopt, which stays distinct from a key holding an
// empty text.
std::optional<std::string> Prop(const ctx::Context& bag, const std::string& key) {
    std::string value;
    if (!bag.Get(key, value)) return std::nullopt;
    return value;
}

// A description whose streams carry the given "media_type" texts (none: no
// key) and a "mark" naming their position, with "streams_count" stated as a
// reader of a page would state it.
sa::Media Described(const std::vector<std::optional<std::string>>& types) {
    sa::Media media;
    for (std::size_t i = 0; i < types.size(); ++i) {
        auto& stream = media.streams.emplace_back();
        // A nullopt entry leaves the key out, while "" stores an empty value; the tables use both.
        if (types[i]) stream.Set("media_type", *types[i]);
        stream.Set("mark", std::to_string(i));
    }
    // For {"3"} this writes "1", which a lookup that appends a stream has to raise to "2".
    media.props.Set("streams_count", std::to_string(types.size()));
    return media;
}

enum class Lookup { video, audio, subtitle };

// Lets a table row choose the function under test by value. The reference is passed on unchanged,
// because the test compares its address with an element of media.streams.
ctx::MutableImpl& GetOrAdd(Lookup lookup, sa::Media& media) {
    switch (lookup) {
    case Lookup::video:
        return ctx::GetOrAddVideoStream(media);
    case Lookup::audio:
        return ctx::GetOrAddAudioStream(media);
    case Lookup::subtitle:
        return ctx::GetOrAddSubtitleStream(media);
    }
    // Reached only by a value outside the three enumerators; without it such a value would run off
    // the end of a function that must return a reference.
    throw std::logic_error("lookup");
}

// Rows are filled by position, so the member order must match the tables. The count is text
// because Prop returns text.
struct LookupCase {
    const char* name;
    std::vector<std::optional<std::string>> types;
    Lookup lookup;
    std::size_t index;     // of the stream returned
    std::string count;     // "streams_count" afterwards
    const char* addedType; // "media_type" of an appended stream; nullptr: none appended
};

// Take the row {"3"} with an audio lookup: no stream matches, so one is appended at index 1 with
// "media_type" "1", and the count goes from "1" to "2".
TEST(MediaUtils, GetOrAddFindsTheFirstStreamOfItsKindOrAppendsOne) {
    const std::vector<LookupCase> cases{
        {"video into nothing", {}, Lookup::video, 0, "1", "0"},
        {"video behind audio", {"1", "0"}, Lookup::video, 1, "2", nullptr},
        {"first of two videos", {"1", "0", "0"}, Lookup::video, 1, "3", nullptr},
        {"audio into nothing", {}, Lookup::audio, 0, "1", "1"},
        {"first audio of video and two audio", {"0", "1", "1"}, Lookup::audio, 1, "3", nullptr},
        {"audio by its word", {"video", "audio"}, Lookup::audio, 1, "2", nullptr},
        {"audio appended behind subtitle", {"3"}, Lookup::audio, 1, "2", "1"},
        {"subtitle behind a stream without a type", {std::nullopt}, Lookup::subtitle, 1, "2", "3"},
        {"unreadable types never match", {"x", "", "01"}, Lookup::video, 3, "4", "0"},
        {"existing subtitle", {"0", "3"}, Lookup::subtitle, 1, "2", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sa::Media media = Described(c.types);
        ctx::MutableImpl& found = GetOrAdd(c.lookup, media);
        // An ASSERT, since the lines below index into the streams and a short list would be read
        // past its end. A failure here also ends the test before the remaining rows.
        ASSERT_EQ(media.streams.size(), c.types.size() + (c.addedType ? 1 : 0));
        EXPECT_EQ(&found, &media.streams[c.index]);
        EXPECT_EQ(Prop(media.props, "streams_count"), c.count);
        // The streams that were there keep their place and their values.
        for (std::size_t i = 0; i < c.types.size(); ++i) {
            EXPECT_EQ(Prop(media.streams[i], "mark"), std::to_string(i));
            EXPECT_EQ(Prop(media.streams[i], "media_type"), c.types[i]);
        }
        if (c.addedType) {
            EXPECT_EQ(Prop(found, "media_type"), std::string(c.addedType));
            // The mark is set only by Described, so its absence shows that the new stream was not
            // copied from an existing one.
            EXPECT_FALSE(found.Has("mark"));
        }
        // Asked again, the same stream, nothing more added.
        const std::size_t size = media.streams.size();
        // For an appended stream this also shows that the type it was given is one its own lookup
        // recognises.
        EXPECT_EQ(&GetOrAdd(c.lookup, media), &media.streams[c.index]);
        EXPECT_EQ(media.streams.size(), size);
        EXPECT_EQ(Prop(media.props, "streams_count"), c.count);
    }
}

// In the third row, six streams hold one "0" and two "1", so the counts are 1, 2 and 3; the
// subtitle, the untyped stream and "x" add nothing.
TEST(MediaUtils, CountsOnlyVideoAndAudioStreams) {
    struct Case {
        std::vector<std::optional<std::string>> types;
        int video, audio;
    };
    const std::vector<Case> cases{
        {{}, 0, 0},
        {{"1", "3"}, 0, 1},
        {{"0", "1", "1", "3", std::nullopt, "x"}, 1, 2},
        {{"video", "audio", "2", "4"}, 1, 1},
    };
    for (const auto& c : cases) {
        // The stream counts 0, 2, 6 and 4 differ, so the number alone identifies the failing row.
        SCOPED_TRACE(testing::PrintToString(c.types.size()));
        const sa::Media media = Described(c.types);
        EXPECT_EQ(ctx::CountVideoStreams(media), c.video);
        EXPECT_EQ(ctx::CountAudioStreams(media), c.audio);
        EXPECT_EQ(ctx::CountAudioVideoStreams(media), c.video + c.audio);
    }
}

TEST(MediaUtils, FlagsAreStoredAsTrueOrFalseAndSiteAsText) {
    using Setter = void (*)(ctx::Mutable&, bool);
    // All four setters share this signature, taking the property bag itself, so one loop can drive
    // them.
    const std::vector<std::pair<Setter, const char*>> flags{{ctx::SetDash, "dash"},
                                                            {ctx::SetHls, "hls"},
                                                            {ctx::SetFragmented, "fragmented"},
                                                            {ctx::SetFeedItem, "feed_item"}};
    for (const auto& [set, key] : flags) {
        SCOPED_TRACE(key);
        sa::Media media;
        set(media.props, true);
        EXPECT_EQ(Prop(media.props, key), "true");
        // A false value is kept, not removed.
        set(media.props, false);
        EXPECT_EQ(Prop(media.props, key), "false");
    }
    // A fresh description, so the "feed_item" read below can only come from the call that was
    // given the whole media.
    sa::Media media;
    ctx::SetFeedItem(media, false);
    ctx::SetSite(media, "deridod");
    EXPECT_EQ(Prop(media.props, "feed_item"), "false");
    EXPECT_EQ(Prop(media.props, "site"), "deridod");
}

} // namespace
