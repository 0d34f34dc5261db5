/*
 * Turns a watch page into the data the later steps read. DownloadPage fills three stores of the
 * caller, the page text, the legacy parameters and the player API's answer, and the Find and
 * Choose functions then work on those without further requests. For embedded objects a pattern
 * captures the opening brace and the JSON reader takes over from there; a document that does not
 * parse counts as absent, and FindPageData and FindPlayerDocument go on to their next source. The
 * stream map is filled, completed from the context and listed, in that order.
 */
#include "plugins/video/extractors/deridod/watch_page.h"

#include <boost/regex.hpp>

#include "plugins/video/core/log/log_core.h"
#include "plugins/video/extractors/deridod/availability.h"
#include "plugins/video/extractors/deridod/patterns.h"
#include "plugins/video/extractors/deridod/player_api.h"
#include "plugins/video/inet/http/manager.h"
#include "plugins/video/inet/media/media_props.h"
#include "plugins/video/tasks/bag.h"
#include "plugins/video/extractors/framework/media_utils.h"
#include "plugins/video/extractors/framework/page_helpers.h"

namespace task::extractor::deridod_page {

namespace {

using util::log::Logger;
using util::log::Severity;

// Group 1 is the object's opening brace, whose position EmbeddedObject needs. kPageData3 differs:
// its group 1 is the text inside a single-quoted script string.
constexpr const char* kPlayerConfig = R"(ytplayer\.config\s*=\s*({))";
constexpr const char* kPageData1 = R"(window\["ytInitialData"\]\s*=\s*({))";
constexpr const char* kPageData2 = R"(\bvar\s+ytInitialData\s*=\s*({))";
constexpr const char* kPageData3 = R"(\bvar\s+ytInitialData\s*=\s*'([^']+))";
constexpr const char* kPlayer1 = R"(window\["ytInitialPlayerResponse"\]\s*=\s*\(?\s*({))";
constexpr const char* kPlayer2 = R"(\bvar\s+ytInitialPlayerResponse\s*=\s*({))";

// The match holds iterators into page, so page must outlive it and stay unchanged while it is in
// use.
std::optional<boost::smatch> Search(const std::string& page, const char* pattern) {
    boost::smatch match;
    if (!boost::regex_search(page, match, CompiledPattern(pattern)) || !match[1].matched) return std::nullopt;
    return match;
}

std::optional<util::json::Object> ParseObject(std::string_view text) {
    try {
        auto value = util::json::read(text);
        if (value.is_object()) return value.get_obj();
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

std::optional<std::string> Text(const util::json::Object& object, const std::string& path) {
    return JsonValueAsString(object, path);
}

} // namespace

util::Url WatchPageRequestUrl(const util::Url& pageUrl) {
    util::Url url = pageUrl;
    // A query "v=abc" becomes "v=abc&hl=en"; an "hl" already there is kept, ahead of the added
    // one.
    url.SetQuery(url.query().empty() ? "hl=en" : url.query() + "&hl=en");
    return url;
}

bool DownloadPage(task::Task& task, LegacyParams& legacy, std::string& page, std::string& apiAnswer) {
    PageRequest request(WatchPageRequestUrl(task.address));
    request.validator = [&task](const data::provider::wrapper::Text& reply) {
        // The site's own explanation replaces the server-error line.
        return ReportUnavailable(task, reply.body, util::json::Value(FindPlayerDocument("", reply.body)));
    };
    // The text reaches page only after a good download, so a failure leaves page, legacy and
    // apiAnswer as they were.
    std::string text;
    if (!DownloadHtml(task, request, text)) return false;
    page = std::move(text);
    ReadPlayerConfig(page, legacy);
    // A failed API request does not fail the download: the empty answer makes FindPlayerDocument
    // read the page's own document.
    apiAnswer = DownloadPlayerViaApi(task.address.query(), inet::TheManager(), task.Token()).value_or("");
    return true;
}

std::optional<util::json::Object> EmbeddedObject(const std::string& page, const char* pattern) {
    auto match = Search(page, pattern);
    if (!match) return std::nullopt;
    return ParseObject(std::string_view(page).substr(std::size_t(match->position(1))));
}

void ReadPlayerConfig(const std::string& page, LegacyParams& legacy) {
    auto config = EmbeddedObject(page, kPlayerConfig);
    if (!config) return;
    auto args = config->find("args");
    if (args == config->end() || !args->second.is_object()) return;
    // Keys are read as keys: a page's key may hold the path separator.
    for (const auto& [key, value] : args->second.get_obj()) {
        // Values are appended, so a second call on the same legacy adds duplicates, while
        // ChoosePlayerResponse and HlsManifestUrl go on reading the first.
        if (value.is_string())
            legacy[key].push_back(value.get_str());
        else if (auto number = JsonNumberText(value))
            legacy[key].push_back(*number);
    }
}

util::json::Object FindPageData(const std::string& page) {
    if (auto data = EmbeddedObject(page, kPageData1)) {
        Logger(Severity::debug) << "found polymer data - way 1";
        return *data;
    }
    if (auto data = EmbeddedObject(page, kPageData2)) {
        Logger(Severity::debug) << "found polymer data - way 2";
        return *data;
    }
    if (auto match = Search(page, kPageData3)) {
        // Logged when the pattern matches, before anything is parsed. Two readings follow: a
        // captured {\"a\":1} becomes the string {"a":1} under "x", and that string is then parsed
        // as the object.
        Logger(Severity::debug) << "found polymer data - way 3";
        // The script string's escapes read by JSON rules.
        if (auto wrapper = ParseObject("{\"x\": \"" + (*match)[1].str() + "\"}"))
            if (auto inner = JsonFindText(*wrapper, "x"))
                if (auto data = ParseObject(*inner)) return *data;
    }
    return {};
}

util::json::Object FindPlayerDocument(const std::string& apiAnswer, const std::string& page) {
    if (!apiAnswer.empty())
        if (auto answer = ParseObject(apiAnswer)) return *answer;
    if (auto embedded = EmbeddedObject(page, kPlayer1)) return *embedded;
    if (auto embedded = EmbeddedObject(page, kPlayer2)) return *embedded;
    return {};
}

util::json::Object ChoosePlayerResponse(const LegacyParams& legacy, const util::json::Object& document1) {
    auto legacyResponse = legacy.find("player_response");
    // A legacy response that does not parse gives an empty object; document 1 is used only when
    // there is no legacy value.
    if (legacyResponse != legacy.end() && !legacyResponse->second.empty())
        return ParseObject(legacyResponse->second.front()).value_or(util::json::Object());
    return document1;
}

std::optional<std::string> HlsManifestUrl(const util::json::Object& playerResponse, const LegacyParams& legacy) {
    if (auto url = Text(playerResponse, "streamingData/hlsManifestUrl")) return url;
    auto hlsvp = legacy.find("hlsvp");
    if (hlsvp != legacy.end() && !hlsvp->second.empty()) return hlsvp->second.front();
    return std::nullopt;
}

void ParseLegacyStreamMaps(const LegacyParams& legacy, const FrameSizes& sizes, StreamMap& streams) {
    for (const char* key : {"url_encoded_fmt_stream_map", "adaptive_fmts"}) {
        auto values = legacy.find(key);
        if (values == legacy.end()) continue;
        for (const auto& value : values->second) {
            std::size_t start = 0;
            while (true) {
                // Items are split before they are parsed, so an encoded comma (%2C) inside a value
                // does not end an item. "a=1&b=2,c=3" has its comma at 7, giving "a=1&b=2", then
                // "c=3" from 8 to the end. Empty items, as after a trailing comma, are skipped.
                std::size_t comma = value.find(',', start);
                auto item = util::QueryParams::Parse(
                    value.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
                if (!item.Empty()) ParseStreamMapItem(item, sizes, streams);
                if (comma == std::string::npos) break;
                start = comma + 1;
            }
        }
    }
}

void ApplyPageDefaults(StreamMap& streams, const ctx::Context& context) {
    const double duration = ctx::GetDouble(context, "duration").value_or(0);
    const auto live = ctx::GetLive(context);
    const auto stereo = ctx::GetInt(context, "stereo_3d");
    for (auto& [itag, media] : streams) {
        if (live == std::optional<bool>(true)) media->props.Set("live", "true");
        // A page duration of 0 counts as unknown. One of 100 is set as -100, and a stream's own
        // duration is never overwritten.
        if (duration != 0 && !media->props.Has("duration")) sa::SetDuration(media->props, -duration);
        if (stereo)
            for (auto& stream : media->streams)
                if (ctx::GetMediaType(stream) == 0) {
                    stream.Set("stereo_3d", std::to_string(*stereo));
                    break;
                }
    }
}

std::vector<std::shared_ptr<sa::Media>> StreamsToHandOver(const StreamMap& streams, bool noDash) {
    std::vector<std::shared_ptr<sa::Media>> list;
    // The test is for exactly one substream, so a muxed stream with two stays, and so does a media
    // with none. The list shares the map's media objects and does not copy them.
    for (const auto& [itag, media] : streams)
        if (!noDash || ctx::CountAudioVideoStreams(*media) != 1) list.push_back(media);
    return list;
}

} // namespace task::extractor::deridod_page
