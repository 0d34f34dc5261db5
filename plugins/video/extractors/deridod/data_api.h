// The base of the extractors that read the video site's public Data API:
// the reply kinds, the requested parts, the readers that copy an item's
// fields into media properties, the check of error replies and the details
// lookup that fills a list of media from one list request.
//
// Every request carries "key", the analysis option "yk" (empty when absent);
// the key is hidden from every log line from the moment it is first sent.
//
// Threads: an object is used by one thread at a time; each lookup touches
// only its own entries' media. The log and the analysis take their own
// locks.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "plugins/video/core/json/json.h"
#include "plugins/video/inet/providers/resource_reads.h"
#include "plugins/video/tasks/analysis.h"
#include "plugins/video/tasks/extractors.h"

namespace task::extractor {

// The Data API's endpoints (on site::data_api_origin).
inline constexpr const char* data_api_channels_path = "/deridod/v3/channels";
inline constexpr const char* data_api_playlists_path = "/deridod/v3/playlists";
inline constexpr const char* data_api_playlist_items_path = "/deridod/v3/playlistItems";
inline constexpr const char* data_api_videos_path = "/deridod/v3/videos";

class deridod_api : public Extractor {
public:
    // The requested parts: 1 snippet, 2 contentDetails, 4 statistics, 8 status.
    using PartBits = int32_t;
    enum Kind : int32_t {
        none = 0,
        video,
        video_list,
        playlist,
        playlist_list,
        playlist_item,
        playlist_item_list,
        channel,
        channel_list,
        search_result,
        search_list
    };

    deridod_api(task::Callback& analysis, ctx::MutableImplMT& options, util::Url url)
        : Extractor(analysis, options, std::move(url)) {}

    // The names of the set bits, in bit order, joined with ",".
    static std::string PartList(PartBits parts);
    // The item's or reply's "kind"; none for a missing or other value.
    static Kind ParseKind(const util::json::Value& item);

    // The item readers; a missing member writes nothing.
    void ReadSnippet(const util::json::Value& item, sa::Media& media);
    virtual void ReadContentDetails(const util::json::Value& item, sa::Media& media);
    void ReadStatistics(const util::json::Value& item, sa::Media& media);
    void ReadStatus(const util::json::Value& item, sa::Media& media);

    // True for an error reply of the Data API, which is then reported as the
    // analysis' error ("<message> (code: <n>)"); its detail lines go to the
    // debug log.
    bool CheckError(const data::provider::wrapper::Text& reply);

    // The option "yk", or "".
    std::string ApiKey() const;

    // The plug-in's internal item URLs.
    static std::string ChannelUrl(const std::string& id);
    static std::string PlaylistUrl(const std::string& id);
    static std::string VideoUrl(const std::string& id);
};

class deridod_api_items : public deridod_api {
public:
    using Entries = std::vector<std::pair<std::string, std::shared_ptr<sa::Media>>>;

    deridod_api_items(Entries entries, PartBits parts, util::Url endpoint, task::Callback& analysis,
                      ctx::MutableImplMT& options)
        : deridod_api(analysis, options, std::move(endpoint)), entries(std::move(entries)),
          parts(parts) {}

    // One request for all entries; entries no reply item matched keep a
    // media without "url".
    void Lookup();

    Entries entries;
    PartBits parts;
    // A lookup the caller cannot go on without: a failure to fetch it fails
    // the analysis with the reason, not a warning.
    bool required = false;

protected:
    virtual void SetIdsParam(util::QueryParams& params);
    virtual std::shared_ptr<sa::Media> FindById(const std::string& id);
    virtual std::string UrlForId(const std::string& id) = 0;
};

class deridod_api_videos : public deridod_api_items {
public:
    deridod_api_videos(Entries entries, PartBits parts, task::Callback& analysis, ctx::MutableImplMT& options);

protected:
    std::string UrlForId(const std::string& id) override { return VideoUrl(id); }
};

class deridod_api_playlists : public deridod_api_items {
public:
    deridod_api_playlists(Entries entries, task::Callback& analysis, ctx::MutableImplMT& options);

protected:
    std::string UrlForId(const std::string& id) override { return PlaylistUrl(id); }
};

class deridod_api_channels : public deridod_api_items {
public:
    deridod_api_channels(Entries entries, PartBits parts, task::Callback& analysis, ctx::MutableImplMT& options);
    void ReadContentDetails(const util::json::Value& item, sa::Media& media) override;

protected:
    std::string UrlForId(const std::string& id) override { return ChannelUrl(id); }
};

class deridod_api_user : public deridod_api_channels {
public:
    deridod_api_user(const std::string& user, std::shared_ptr<sa::Media> media, task::Callback& analysis,
                     ctx::MutableImplMT& options);

protected:
    void SetIdsParam(util::QueryParams& params) override;
    std::shared_ptr<sa::Media> FindById(const std::string& id) override;
};

} // namespace task::extractor

namespace sa {

// "unavailable_reason" and "unavailable_description".
void SetUnavailableReason(Media& media, const std::string& reason, const std::string& description);
// Both, when both are present.
std::optional<std::pair<std::string, std::string>> GetUnavailableReason(const Media& media);

} // namespace sa
