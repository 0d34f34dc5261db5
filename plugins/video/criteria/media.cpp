// Property bags, their typed readers and the medium-wide rules.
#include "plugins/video/criteria/media.h"

#include <algorithm>
#include <array>
#include <boost/lexical_cast.hpp>
#include <charconv>
#include <cmath>
#include <limits>

#include "plugins/video/criteria/enum_text.h"

namespace ctx {

// Turns string property bags into typed values and derives medium-wide facts from them. The ctx
// readers fetch the raw text with GetProperty and convert it; an absent key gives none, or -1 for
// the stream type, so callers can tell "not there" from a real value. The sa functions build on
// these readers: they pick streams by type, settle a duration from the medium and its streams, and
// map names and heights to enum values. Nothing is cached, so each call sees the bag's current
// content.
std::optional<std::string> MutableImpl::GetProperty(const std::string& key) const {
    const auto it = m_values.find(key);
    if (it == m_values.end()) return std::nullopt;
    return it->second;
}

void MutableImpl::SetProperty(const std::string& key, std::string text) {
    m_values[key] = std::move(text);
}

std::optional<std::string> GetProperty(const Context& bag, const std::string& key) {
    return bag.GetProperty(key);
}

// The default stands in only for a missing key; a key stored with empty text gives the empty text.
std::string GetStringOr(const Context& bag, const std::string& key, const std::string& def) {
    auto text = bag.GetProperty(key);
    return text ? std::move(*text) : def;
}

std::optional<std::string> GetUrl(const Context& bag) {
    return bag.GetProperty("url");
}

// Only the exact texts "0", "no" and "false" are false. Any other stored text counts as true, the
// empty one included.
std::optional<bool> GetBool(const Context& bag, const std::string& key) {
    const auto text = bag.GetProperty(key);
    if (!text) return std::nullopt;
    return !(*text == "0" || *text == "no" || *text == "false");
}

std::optional<bool> GetLive(const Context& bag) {
    return GetBool(bag, "live");
}
std::optional<bool> GetDash(const Context& bag) {
    return GetBool(bag, "dash");
}

std::optional<int64_t> GetInt64(const Context& bag, const std::string& key) {
    const auto text = bag.GetProperty(key);
    if (!text || text->empty()) return std::nullopt;
    std::string_view digits = *text;
    // from_chars takes "-" but not "+".
    if (digits.front() == '+') digits.remove_prefix(1);
    // After a stripped "+" no second sign may follow: "+5" reads as 5, while "+", "++5" and "+-5"
    // give none. The pointer comparison tells "+-5" from a plain "-5", whose view still starts
    // where the text does.
    if (digits.empty() || digits.front() == '+' || (digits.front() == '-' && digits.data() != text->data()))
        return std::nullopt;
    int64_t value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The whole text must be consumed, so "12px" gives none rather than 12, as does a number
    // beyond 64 bits.
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

// A number outside the 32-bit range gives none instead of being cut: "3000000000" is readable by
// GetInt64 but not here.
std::optional<int32_t> GetInt(const Context& bag, const std::string& key) {
    const auto value = GetInt64(bag, key);
    if (!value || *value < std::numeric_limits<int32_t>::min() ||
        *value > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return int32_t(*value);
}

std::optional<double> GetDouble(const Context& bag, const std::string& key) {
    const auto text = bag.GetProperty(key);
    if (!text) return std::nullopt;
    try {
        return boost::lexical_cast<double>(*text);
    } catch (const boost::bad_lexical_cast&) {
        return std::nullopt;
    }
}

// The result is the position in kTypes, so "audio" gives 1 and "subtitle" 3. MediaDuration relies
// on these numbers, so reordering the table changes which streams it counts.
int GetMediaType(const Context& bag) {
    static constexpr std::array<const char*, 5> kTypes{"video", "audio", "data", "subtitle", "attachment"};
    const auto text = bag.GetProperty("media_type");
    if (!text) return -1;
    for (std::size_t i = 0; i < kTypes.size(); ++i)
        if (*text == kTypes[i]) return int(i);
    return -1;
}

std::optional<sa::SubsOrigin> GetSubsOrigin(const Context& stream) {
    static constexpr std::array<const char*, 3> kOrigins{"regular", "autotr", "autogen"};
    const auto text = stream.GetProperty("origin");
    if (!text) return std::nullopt;
    const auto found = cr::MatchEnumText(*text, kOrigins);
    if (!found) return std::nullopt;
    // The position in kOrigins is cast straight to the enum, so the table must keep the enum's
    // order.
    return sa::SubsOrigin(*found);
}

} // namespace ctx

namespace sa {

namespace {
// Indexed by the number of a Property in both directions; a new name has to take the same position
// as its enumerator.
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

// Returns a pointer into media.streams, valid only while that medium and its stream list stay
// unchanged, or null when no stream has the type.
const ctx::MutableImpl* FirstStreamOfType(const Media& media, int type) {
    for (const auto& stream : media.streams)
        if (ctx::GetMediaType(stream) == type) return &stream;
    return nullptr;
}

std::optional<std::string> GetMediaProperty(const Media& media, Property field) {
    // A provider, when set, decides alone: if it has no value, the bag is not consulted. Without
    // one, the text is looked up under a prefixed key such as "media.title".
    if (media.provider) return media.provider->GetProperty(field);
    const auto name = PropertyName(field);
    if (!name) return std::nullopt;
    return media.props.GetProperty("media." + *name);
}

// The longest of the medium's own duration and those of its video and audio streams wins; a
// missing or unreadable one counts as 0.
double MediaDuration(const Media& media) {
    constexpr int kVideo = 0, kAudio = 1;
    const auto own = ctx::GetDouble(media.props, "duration").value_or(0.0);
    double d = std::max(own, 0.0);
    for (const auto& stream : media.streams) {
        const int type = ctx::GetMediaType(stream);
        if (type == kVideo || type == kAudio)
            d = std::max(d, ctx::GetDouble(stream, "duration").value_or(0.0));
    }
    // Reached with 0 only when no duration is positive. The second pass then looks for the most
    // negative one and returns its size: an own duration of -5 with no stream durations gives 5,
    // and no durations at all give 0.
    if (d != 0) return d;
    d = own;
    for (const auto& stream : media.streams) {
        const int type = ctx::GetMediaType(stream);
        if (type == kVideo || type == kAudio)
            d = std::min(d, ctx::GetDouble(stream, "duration").value_or(0.0));
    }
    return std::fabs(d);
}

// Each bound is the inclusive upper end of its step, so a height between two steps goes to the
// higher one: 720 gives position 4, 721 to 1080 give 5. Heights above 3072 all become r4320p.
std::optional<Resolution> ResolutionOfHeight(int32_t height) {
    static constexpr std::array<int32_t, 9> kBounds{144, 240, 360, 480, 720, 1080, 1440, 2160, 3072};
    if (height <= 0) return std::nullopt;
    for (std::size_t i = 0; i < kBounds.size(); ++i)
        if (height <= kBounds[i]) return Resolution(int(i));
    return Resolution::r4320p;
}

} // namespace sa
