// Property bags, their typed readers and the medium-wide rules.
#include "plugins/video/inet/media/media.h"

#include <algorithm>
#include <array>
#include <boost/lexical_cast.hpp>
#include <charconv>
#include <cmath>
#include <limits>

#include "plugins/video/core/text/enum_text.h"

namespace ctx {

// Reads typed values out of text property bags and derives facts about a whole medium from them.
// The ctx readers fetch a property's text and convert it, giving none (or -1 for the media type)
// when it is absent or does not parse; the sa functions build on them to pick streams, durations
// and metadata. Nothing is cached, so each call reads the bag afresh.
std::optional<std::string> GetProperty(const Context& bag, const std::string& key) {
    return GetText(&bag, key);
}

std::string GetStringOr(const Context& bag, const std::string& key, const std::string& def) {
    auto text = GetText(&bag, key);
    return text ? std::move(*text) : def;
}

std::optional<std::string> GetUrl(const Context& bag) {
    return GetText(&bag, "url");
}

void SetUrl(Mutable& bag, const std::string& url) {
    bag.Set("url", url);
}

std::optional<bool> GetBool(const Context& bag, const std::string& key) {
    return GetBool(&bag, key);
}

std::optional<bool> GetLive(const Context& bag) {
    return GetBool(bag, "live");
}
std::optional<bool> GetDash(const Context& bag) {
    return GetBool(bag, "dash");
}

std::optional<int64_t> GetInt64(const Context& bag, const std::string& key) {
    return GetInt64(&bag, key);
}

std::optional<int32_t> GetInt(const Context& bag, const std::string& key) {
    return GetInt32(&bag, key);
}

// lexical_cast has to consume the whole text, so "1.5" is read and "1.5s" gives none.
std::optional<double> GetDouble(const Context& bag, const std::string& key) {
    const auto text = GetText(&bag, key);
    if (!text) return std::nullopt;
    try {
        return boost::lexical_cast<double>(*text);
    } catch (const boost::bad_lexical_cast&) {
        return std::nullopt;
    }
}

// The position in kTypes is the result and equals FFmpeg's media type number, so the order is
// fixed: "subtitle" and "3" both give 3, while "5" and "03" give -1.
int GetMediaType(const Context& bag) {
    static constexpr std::array<const char*, 5> kTypes{"video", "audio", "data", "subtitle", "attachment"};
    const auto text = GetText(&bag, "media_type");
    if (!text) return -1;
    for (std::size_t i = 0; i < kTypes.size(); ++i)
        if (*text == kTypes[i]) return int(i);
    // The probe writes the type as its number.
    if (text->size() == 1 && (*text)[0] >= '0' && (*text)[0] <= '4') return (*text)[0] - '0';
    return -1;
}

// kOrigins has to stay in the order of sa::SubsOrigin, as the matched position is cast to it.
std::optional<sa::SubsOrigin> GetSubsOrigin(const Context& stream) {
    static constexpr std::array<const char*, 3> kOrigins{"regular", "autotr", "autogen"};
    const auto text = GetText(&stream, "origin");
    if (!text) return std::nullopt;
    const auto found = cr::MatchEnumText(*text, kOrigins);
    if (!found) return std::nullopt;
    return sa::SubsOrigin(*found);
}

} // namespace ctx

namespace sa {

namespace {
// Indexed by Property, so a new field needs its name at the same position here.
constexpr std::array<const char*, 13> kPropertyNames{
    "title",        "description",  "channel_title", "channel_url",   "upload_date",
    "view_count",   "like_count",   "dislike_count", "thumbnail_url", "playlist_title",
    "playlist_url", "playlist_pos", "item_count"};
} // namespace

std::optional<std::string> PropertyName(Property field) {
    const auto text = cr::EnumTextOf(int(field), kPropertyNames);
    if (!text) return std::nullopt;
    return std::string(*text);
}

std::optional<Property> ParseProperty(std::string_view text) {
    if (text.find('\n') != std::string_view::npos) return std::nullopt;
    const auto found = cr::MatchEnumText(text, kPropertyNames);
    if (!found) return std::nullopt;
    return Property(*found);
}

// The pointer refers into media.streams and is valid only until that vector changes or the medium
// goes away.
const ctx::MutableImpl* FirstStreamOfType(const Media& media, int type) {
    for (const auto& stream : media.streams)
        if (ctx::GetMediaType(stream) == type) return &stream;
    return nullptr;
}

// A provider's answer is final: none from it does not fall back to the bag. Without a provider,
// the title is read from "media.title".
std::optional<std::string> GetMediaProperty(const Media& media, Property field) {
    if (media.provider) return media.provider->GetProperty(field);
    const auto name = PropertyName(field);
    if (!name) return std::nullopt;
    return ctx::GetProperty(media.props, "media." + *name);
}

// A missing or unreadable duration counts as 0. An own duration of 10 with an audio stream of 12
// gives 12.
double MediaDuration(const Media& media) {
    constexpr int kVideo = 0, kAudio = 1;
    const auto own = ctx::GetDouble(media.props, "duration").value_or(0.0);
    double d = std::max(own, 0.0);
    for (const auto& stream : media.streams) {
        const int type = ctx::GetMediaType(stream);
        if (type == kVideo || type == kAudio)
            d = std::max(d, ctx::GetDouble(stream, "duration").value_or(0.0));
    }
    if (d != 0) return d;
    // Reached when no duration is above 0. Own 0 with streams of -2 and -7 has the minimum -7 and
    // gives 7.
    d = own;
    for (const auto& stream : media.streams) {
        const int type = ctx::GetMediaType(stream);
        if (type == kVideo || type == kAudio)
            d = std::min(d, ctx::GetDouble(stream, "duration").value_or(0.0));
    }
    return std::fabs(d);
}

// Each bound is the largest height of its class: 1080 gives r1080p, 1081 gives r1440p, and
// anything above 3072 gives r4320p. The bounds have to follow the order of Resolution, since the
// position is cast to it.
std::optional<Resolution> ResolutionOfHeight(int32_t height) {
    static constexpr std::array<int32_t, 9> kBounds{144, 240, 360, 480, 720, 1080, 1440, 2160, 3072};
    if (height <= 0) return std::nullopt;
    for (std::size_t i = 0; i < kBounds.size(); ++i)
        if (height <= kBounds[i]) return Resolution(int(i));
    return Resolution::r4320p;
}

} // namespace sa
