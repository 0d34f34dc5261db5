/*
 * Builds the map from itag to stream medium out of two sources: the legacy query-style items, with
 * frame sizes from a separate list, and the "streamingData" object of a player response. Both
 * paths create a medium with NewStreamMedia, describe it from its itag and its URL, let the fields
 * sent with the format override that, and store it through AddStream, which merges repeated itags.
 * ParseTypeAndCodecs serves both. Numbers the site declares are written negated, so that later
 * steps can tell them from measured ones. A bad format is skipped or kept in part, and the
 * remaining ones are still read.
 */
#include "plugins/video/extractors/deridod/stream_formats_page.h"

#include <boost/algorithm/string/trim.hpp>
#include <boost/regex.hpp>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "plugins/video/core/log/log_core.h"
#include "plugins/video/criteria/mdesc/description.h"
#include "plugins/video/extractors/deridod/patterns.h"
#include "plugins/video/extractors/formats/stream_formats.h"
#include "plugins/video/extractors/formats/stream_props.h"
#include "plugins/video/inet/media/media_props.h"
#include "plugins/video/tasks/bag.h"
#include "plugins/video/tasks/conversions.h"
#include "plugins/video/extractors/framework/media_utils.h"
#include "plugins/video/extractors/framework/page_helpers.h"

namespace task::extractor::deridod_page {

namespace {

using util::log::Logger;
using util::log::Severity;

// One piece is an itag, a frame size and optionally three more numbers, which are matched but not
// used: "22/1280x720/9/0/115" gives 22, 1280 and 720.
constexpr const char* kFormatListPiece = R"((\d+)/(\d+)x(\d+)(/\d+/\d+/\d+)?)";
constexpr const char* kFrameSize = R"((\d+)x(\d+))";
// Group 1 is the whole MIME type, group 2 its kind, group 4 the codec list between the quotes.
constexpr const char* kTypeWithCodecs = R"re(((video|audio|text)/([^;]+));\s*codecs="([^"]+)")re";

// The quality words of the height classes, r144p to r4320p.
const char* const kQualityWords[] = {"144p",  "240p",  "360p",  "480p",  "720p",
                                     "1080p", "1440p", "2160p", "3072p", "4320p"};

// The legacy item numbers read without range errors: the leading digits, cut
// to the type.
int32_t LooseInt32(const std::string& text) {
    // strtoll never throws: it stops at the first character that is not a digit and gives 0 when
    // there is none. The legacy item parser can therefore do without the exception handling that
    // std::stoi calls for in ParseStreamingFormat.
    return int32_t(std::strtoll(text.c_str(), nullptr, 10));
}

void Replace(ctx::Mutable& bag, const std::string& key, const std::string& value) {
    // Erasing first leaves the new value as the key's only one, even where the itag or the URL
    // described it before.
    bag.Erase(key);
    bag.Set(key, value);
}

void ReplaceNegated(ctx::Mutable& bag, const std::string& key, int64_t value) {
    // A width of 1280 is stored as "-1280". Zero has no negative form and is stored as "0", which
    // does not read as declared.
    Replace(bag, key, std::to_string(-value));
}

std::string OneLine(const sa::Media& media) {
    return cr::mdesc::MediaSummary().Describe(media, false, ", ");
}

bool IsCodecOf(const ctx::Context* stream, std::initializer_list<const char*> names) {
    // A null stream is allowed, because a medium may have no stream of the wanted type.
    if (!stream) return false;
    auto codec = ctx::GetCodecName(*stream);
    if (!codec) return false;
    for (const char* name : names)
        if (*codec == name) return true;
    return false;
}

std::optional<std::string> Text(const util::json::Object& object, const char* key) {
    return JsonValueAsString(object, key);
}

} // namespace

std::shared_ptr<sa::Media> NewStreamMedia(const std::string& url) {
    util::Url parsed;
    parsed.Parse(url);
    // Only absolute web addresses make a medium; callers have to check for nullptr and skip the
    // format.
    if (!parsed.valid() || (parsed.scheme() != "http" && parsed.scheme() != "https")) return nullptr;
    auto media = std::make_shared<sa::Media>();
    ctx::SetStreamsCount(media->props, 0);
    ctx::SetSite(*media, site_name);
    media->props.Set("url", url);
    return media;
}

bool AddStream(StreamMap& streams, const std::shared_ptr<sa::Media>& media) {
    auto itag = GetItag(*media);
    // The itag is the map's key, so a medium without one cannot be stored.
    if (!itag) return false;
    auto [it, inserted] = streams.emplace(*itag, media);
    // The medium already in the map takes over the newcomer's values, so a format found in several
    // places stays one entry.
    if (!inserted) it->second->MergeFrom(*media);
    return true;
}

void ParseFormatList(const LegacyParams& legacy, FrameSizes& sizes) {
    auto found = legacy.find("fmt_list");
    // "fmt_map" is consulted only when "fmt_list" is absent, not when it is present without a
    // usable piece.
    if (found == legacy.end()) found = legacy.find("fmt_map");
    if (found == legacy.end()) return;
    for (const auto& value : found->second) {
        std::size_t start = 0;
        while (true) {
            std::size_t comma = value.find(',', start);
            const std::string piece =
                value.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
            boost::smatch match;
            // A piece that does not match is skipped, and emplace keeps the first size given for
            // an itag.
            if (boost::regex_match(piece, match, CompiledPattern(kFormatListPiece)))
                sizes.emplace(LooseInt32(match[1]), std::make_pair(LooseInt32(match[2]), LooseInt32(match[3])));
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
    }
}

void ParseStreamMapItem(const util::QueryParams& item, const FrameSizes& sizes, StreamMap& streams) {
    auto url = item.TryGet("url");
    if (!url) {
        Logger(Severity::debug) << "skipped fmtmap item: no url";
        return;
    }
    std::string itag = item.Get("itag");
    if (!IsDigits(itag)) {
        Logger(Severity::debug) << "skipped fmtmap item: no itag: " << url->second;
        return;
    }
    auto media = NewStreamMedia(url->second);
    if (!media) {
        Logger(Severity::debug) << "skipped fmtmap item: not a web URL: " << url->second;
        return;
    }
    // The itag has to be set before DescribeFormat, which works from it. The steps after that run
    // from general to specific, so the item's own "size" is applied last and replaces the one from
    // the format list.
    SetItag(*media, LooseInt32(itag));
    DescribeFormat(*media);
    PropertiesFromStreamUrl(*media);
    if (auto size = sizes.find(LooseInt32(itag)); size != sizes.end()) {
        // A listed size adds a video stream when there is none yet, unlike "fps" and "size" below,
        // which apply only where a video stream exists and so cannot give one to an audio item.
        auto& video = ctx::GetOrAddVideoStream(*media);
        ReplaceNegated(video, "width", size->second.first);
        ReplaceNegated(video, "height", size->second.second);
    }
    if (auto type = item.TryGet("type")) {
        ParseTypeAndCodecs(type->second, *media);
        media->props.Set("yt_fmt_type", type->second);
    }
    if (std::string bitrate = item.Get("bitrate"); IsDigits(bitrate))
        media->props.Set("bitrate", std::to_string(-std::strtoll(bitrate.c_str(), nullptr, 10)));
    if (std::string fps = item.Get("fps"); IsDigits(fps) && ctx::CountVideoStreams(*media) > 0)
        Replace(ctx::GetOrAddVideoStream(*media), "framerate", sa::FormatReal(-std::strtod(fps.c_str(), nullptr)));
    boost::smatch match;
    std::string size = item.Get("size");
    if (boost::regex_match(size, match, CompiledPattern(kFrameSize)) && ctx::CountVideoStreams(*media) > 0) {
        auto& video = ctx::GetOrAddVideoStream(*media);
        ReplaceNegated(video, "width", LooseInt32(match[1]));
        ReplaceNegated(video, "height", LooseInt32(match[2]));
    }
    // The check sits after the parsing so that the log line can describe the stream; the medium is
    // dropped without reaching the map.
    if (item.Get("stream_type") == "3") {
        Logger(Severity::debug) << "skipped otf stream: " << OneLine(*media);
        return;
    }
    AddStream(streams, media);
}

void ParseTypeAndCodecs(const std::string& type, sa::Media& media) {
    boost::smatch match;
    // A type without a quoted codec list changes nothing, not even the MIME type.
    if (!boost::regex_match(type, match, CompiledPattern(kTypeWithCodecs))) return;
    sa::ParseMimeType(media, match[1]);
    std::vector<std::string> codecs;
    std::string list = match[4];
    std::size_t start = 0;
    // Pieces are trimmed and empty ones dropped, so "a, b," gives two codecs. The bound includes
    // the list's end, where a trailing comma leaves the start position.
    while (start <= list.size()) {
        std::size_t comma = list.find(',', start);
        std::string piece = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        boost::algorithm::trim(piece);
        if (!piece.empty()) codecs.push_back(piece);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    std::string kind = match[2];
    for (auto& c : kind) c = char(std::tolower(static_cast<unsigned char>(c)));
    // The number of codecs decides the layout. Two in a video type mean picture and sound in one
    // stream, and the DASH flag is left as it was; a single known codec marks a separate adaptive
    // stream. Any other count, such as three codecs or two in an audio type, adds no stream
    // details.
    if (kind == "video" && codecs.size() == 2) {
        sa::ParseCodecs(media, codecs[0]);
        sa::ParseCodecs(media, codecs[1]);
    } else if (kind == "video" && codecs.size() == 1) {
        sa::ParseCodecs(media, codecs[0]);
        if (IsCodecOf(sa::FirstStreamOfType(media, 0), {"h264", "vp9", "av1"})) ctx::SetDash(media, true);
    } else if (kind == "audio" && codecs.size() == 1) {
        sa::ParseCodecs(media, codecs[0]);
        if (IsCodecOf(&ctx::GetOrAddAudioStream(media), {"aac", "ac3", "eac3", "opus", "vorbis"}))
            ctx::SetDash(media, true);
    } else if (kind == "text" && codecs.size() == 1) {
        ctx::GetOrAddSubtitleStream(media);
    }
}

void ParseStreamingFormat(const util::json::Object& format, sa::Media& media) {
    if (auto itag = Text(format, "itag"); itag && IsDigits(*itag)) {
        // The itag comes first, so a format that fails on a later field still has its key.
        // std::stoi and its relatives throw std::out_of_range for digits that do not fit the type;
        // ParseStreamingData catches that, and the fields after the failing one stay unread.
        SetItag(media, std::stoi(*itag));
        DescribeFormat(media);
    }
    PropertiesFromStreamUrl(media);
    if (auto mime = Text(format, "mimeType")) ParseTypeAndCodecs(*mime, media);
    // Milliseconds become negated seconds: "212091" is stored as a duration of -212.091.
    if (auto ms = Text(format, "approxDurationMs"); ms && IsDigits(*ms))
        sa::SetDuration(media.props, -(std::stod(*ms) / 1000));
    if (auto channels = Text(format, "audioChannels"); channels && IsDigits(*channels))
        ctx::GetOrAddAudioStream(media).Set("channels", std::to_string(-std::stoi(*channels)));
    if (auto rate = Text(format, "audioSampleRate"); rate && IsDigits(*rate))
        ReplaceNegated(ctx::GetOrAddAudioStream(media), "sample_rate", std::stoi(*rate));
    if (auto bitrate = Text(format, "averageBitrate"); bitrate && IsDigits(*bitrate))
        Replace(media.props, "bitrate", std::to_string(-std::stoi(*bitrate)));
    if (auto length = Text(format, "contentLength"); length && IsDigits(*length))
        Replace(media.props, "size", std::to_string(-std::stoll(*length)));
    if (auto fps = Text(format, "fps"); fps && IsDigits(*fps))
        ReplaceNegated(ctx::GetOrAddVideoStream(media), "framerate", std::stoi(*fps));
    if (auto width = Text(format, "width"); width && IsDigits(*width))
        ReplaceNegated(ctx::GetOrAddVideoStream(media), "width", std::stoi(*width));
    if (auto height = Text(format, "height"); height && IsDigits(*height))
        ReplaceNegated(ctx::GetOrAddVideoStream(media), "height", std::stoi(*height));
    if (auto label = Text(format, "qualityLabel")) {
        std::string lower = *label;
        for (auto& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
        // Only an exact word counts: "720p" is index 4, while "720p60" matches none and leaves the
        // height as it is. The bound of 10 has to follow the size of kQualityWords.
        for (int32_t index = 0; index < 10; ++index)
            if (lower == kQualityWords[index]) {
                ctx::SetHeightForQuality(ctx::GetOrAddVideoStream(media), index);
                break;
            }
    }
}

void ParseStreamingData(const util::json::Value& playerResponse, StreamMap& streams) {
    if (!playerResponse.is_object()) return;
    for (const char* path : {"streamingData/formats", "streamingData/adaptiveFormats"}) {
        const util::json::Value* list = &playerResponse;
        // sizeof counts the terminating zero, 14 in all, which equals the 13 letters plus the
        // slash; the pointer therefore lands on "formats" or "adaptiveFormats". The walk stops
        // with nullptr at a missing member or a value that is not an object.
        for (const char* key : {"streamingData", path + sizeof("streamingData")}) {
            if (!list->is_object()) {
                list = nullptr;
                break;
            }
            auto member = list->get_obj().find(key);
            list = member == list->get_obj().end() ? nullptr : &member->second;
            if (!list) break;
        }
        // A missing list skips just this path; the other one is still read.
        if (!list || !list->is_array()) continue;
        for (const auto& element : list->get_array()) {
            if (!element.is_object()) continue;
            const auto& format = element.get_obj();
            if (Text(format, "type") == std::optional<std::string>("FORMAT_STREAM_TYPE_OTF")) continue;
            std::string url;
            if (auto direct = Text(format, "url")) {
                url = *direct;
            } else {
                // Without a direct "url" the address is a parameter of the cipher text, found
                // under either of two names; a format with neither is skipped.
                auto cipher = Text(format, "cipher");
                if (!cipher) cipher = Text(format, "signatureCipher");
                if (!cipher) continue;
                url = util::QueryParams::Parse(*cipher).Get("url");
                if (url.empty()) continue;
            }
            auto media = NewStreamMedia(url);
            if (!media) {
                Logger(Severity::debug) << "skipped streaming data format: not a web URL: " << url;
                continue;
            }
            // This has to precede ParseStreamingFormat, whose codec check may still raise the flag
            // to true for a single-codec stream under "formats"; set afterwards, it would undo
            // that.
            ctx::SetDash(*media, std::string(path).find("adaptiveFormats") != std::string::npos);
            try {
                ParseStreamingFormat(format, *media);
            } catch (const std::exception& e) {
                Logger(Severity::warning) << "error parsing streaming data format: " << e.what();
            }
            // Reached after a caught exception too, so a partly read format is kept as long as it
            // has an itag; without one AddStream refuses it.
            AddStream(streams, media);
        }
    }
}

} // namespace task::extractor::deridod_page
