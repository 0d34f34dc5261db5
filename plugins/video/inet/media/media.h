// The candidate medium that criteria read: its own property bag, its ordered
// streams (each a bag whose "media_type" holds the FFmpeg media type text)
// and an optional provider of the stored item's meta fields and URL; the
// typed readers of a bag; the item's metadata fields; and the duration and
// height-class rules. Everything here is plain data, read-only while shared:
// any thread may read one medium at once.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "plugins/video/core/ctx.h"

namespace ctx {

// The bags are the option bags of the data providers (core/ctx.h); these
// are the typed readers criteria use on them.
std::optional<std::string> GetProperty(const Context& bag, const std::string& key);
std::string GetStringOr(const Context& bag, const std::string& key, const std::string& def);
// The "url" property as plain text: an empty one is present and empty.
std::optional<std::string> GetUrl(const Context& bag);
// Replaces the "url" property; whatever the bag's set raises passes.
void SetUrl(Mutable& bag, const std::string& url);
// Absent: none; exactly "0", "no" or "false": false; any other text true.
std::optional<bool> GetBool(const Context& bag, const std::string& key);
std::optional<bool> GetLive(const Context& bag);
std::optional<bool> GetDash(const Context& bag);
// The whole text: an optional sign and decimal digits, within range.
std::optional<int64_t> GetInt64(const Context& bag, const std::string& key);
std::optional<int32_t> GetInt(const Context& bag, const std::string& key);
// Decimal or exponent notation, "nan", "inf", "infinity" in any case.
std::optional<double> GetDouble(const Context& bag, const std::string& key);
// "media_type" by its exact FFmpeg text or its number ("0" video to "4"
// attachment); -1 when absent or another text.
int GetMediaType(const Context& bag);

} // namespace ctx

namespace sa {

// The metadata fields of an item.
enum class Property : int {
    title = 0,
    description,
    channel_title,
    channel_url,
    upload_date,
    view_count,
    like_count,
    dislike_count,
    thumbnail_url,
    playlist_title,
    playlist_url,
    playlist_pos,
    item_count
};
std::optional<std::string> PropertyName(Property field);
// One word, ASCII letter case ignored, no blanks around it.
std::optional<Property> ParseProperty(std::string_view text);

// Serves a stored item's meta fields and URL to the media opened for it.
class PropertiesProvider {
public:
    virtual ~PropertiesProvider() = default;
    virtual std::optional<std::string> GetProperty(Property field) const = 0;
    virtual std::string GetUrl() const = 0;
};

// One analysed candidate. Copies share the provider.
using Tags = std::vector<std::pair<std::string, std::string>>;
struct Chapter {
    double start = 0; // seconds
    double end = 0;
    Tags tags;
};
struct Media {
    ctx::MutableImpl props;
    std::vector<ctx::MutableImpl> streams;
    std::shared_ptr<PropertiesProvider> provider;
    // The container's metadata and chapters, and each stream's metadata by
    // the stream's index.
    Tags tags;
    std::vector<Chapter> chapters;
    std::vector<Tags> streamTags;

    // Two descriptions of one medium made one (tasks/media_merge.cpp):
    // other's properties replace these, then each kind of stream is merged
    // in the order video, audio, subtitle, attachment, data. Of one kind,
    // other's streams are appended when this medium has none, and one
    // stream's properties go onto the one stream here; other counts leave
    // the streams here as they are.
    void MergeFrom(const Media& other);
    void MergeVideoStreams(const Media& other);
    void MergeAudioStreams(const Media& other);
    void MergeSubtitleStreams(const Media& other);
    void MergeAttachmentStreams(const Media& other);
    void MergeDataStreams(const Media& other);
    // A copy of stream (properties and tags) at the end; "streams_count"
    // follows.
    void AppendStreamCopy(const ctx::MutableImpl& stream, const Tags& tags);
    // "probe_size" (bytes the probe read) and "probe_enough".
    void SetProbeResult(int64_t bytes_read, bool enough);
};

// The first stream, in order, whose media type is type; none when absent.
const ctx::MutableImpl* FirstStreamOfType(const Media& media, int type);
// Through the provider when there is one, else the own "media.<field>" key.
std::optional<std::string> GetMediaProperty(const Media& media, Property field);
// Seconds: the largest of the medium's and its video and audio streams'
// durations; when that is 0, the magnitude of the smallest of them.
double MediaDuration(const Media& media);

// Height classes, ordered like the heights.
enum class Resolution : int { r144p = 0, r240p, r360p, r480p, r720p, r1080p, r1440p, r2160p, r3072p, r4320p };
// None for 0 and below.
std::optional<Resolution> ResolutionOfHeight(int32_t height);

// Where a subtitle track comes from.
enum class SubsOrigin : int { regular = 0, autotr, autogen };

} // namespace sa

namespace ctx {
// "origin" of a subtitle stream by the text forms of sa::SubsOrigin.
std::optional<sa::SubsOrigin> GetSubsOrigin(const Context& stream);
} // namespace ctx
