// Typed writes and the named accessors of the analysis keys.
#include "plugins/video/tasks/bag.h"

#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace ctx {

namespace {
// Converts between the text values of the property bags and the numbers, media kinds and subtitle
// origins that the tasks work with. Writers store one fixed spelling, while the readers of kinds
// and origins accept both a word and a number and return none for anything else. The stream
// helpers build on those readers to classify a medium.
constexpr std::array<const char*, 6> kMediaTypes{"unknown", "video", "audio", "data", "subtitle", "attachment"};
// The index is the SubsOrigin value, so the order must follow that enum.
constexpr std::array<const char*, 3> kOrigins{"regular", "autotr", "autogen"};
} // namespace

void SetBool(Mutable& bag, const std::string& key, bool value) {
    bag.Set(key, value ? "true" : "false");
}
void SetInt64(Mutable& bag, const std::string& key, int64_t value) {
    bag.Set(key, std::to_string(value));
}
void SetInt(Mutable& bag, const std::string& key, int32_t value) {
    bag.Set(key, std::to_string(value));
}

// 17 significant digits let a double survive the trip through text: 0.1 becomes
// "0.10000000000000001".
std::string DoubleText(double value) {
    if (std::isnan(value)) return std::signbit(value) ? "-nan" : "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char text[40];
    std::snprintf(text, sizeof text, "%.*g", 17, value);
    return text;
}
void SetDouble(Mutable& bag, const std::string& key, double value) {
    bag.Set(key, DoubleText(value));
}

std::optional<int> GetMediaTypeOpt(const Context& bag, const std::string& key) {
    std::string text;
    if (!bag.Get(key, text)) return std::nullopt;
    // The table starts at kind -1, hence the shift: "audio" is at index 2 and reads as 1.
    for (std::size_t i = 0; i < kMediaTypes.size(); ++i)
        if (text == kMediaTypes[i]) return int(i) - 1;
    // The probe and the extractors write the kind as its number.
    if (text == "-1") return -1;
    if (text.size() == 1 && text[0] >= '0' && text[0] <= '4') return text[0] - '0';
    return std::nullopt;
}

void SetMediaType(Mutable& bag, int type) {
    if (type < -1 || type > 4) throw std::invalid_argument("media type " + std::to_string(type));
    bag.Set("media_type", kMediaTypes[std::size_t(type + 1)]);
}

std::optional<sa::SubsOrigin> GetSubsOrigin(const Context& bag, const std::string& key) {
    std::string text;
    if (!bag.Get(key, text)) return std::nullopt;
    // "AutoGen" becomes "autogen" and reads as origin 2.
    for (char& c : text) c = c == ' ' ? '_' : char(std::tolower(static_cast<unsigned char>(c)));
    for (std::size_t i = 0; i < kOrigins.size(); ++i)
        if (text == kOrigins[i]) return sa::SubsOrigin(int(i));
    // The extractors write the origin as its number.
    if (text.size() == 1 && text[0] >= '0' && text[0] < char('0' + kOrigins.size())) return sa::SubsOrigin(text[0] - '0');
    return std::nullopt;
}

} // namespace ctx

namespace sa {

// The pointer refers into media.streams and is valid only while that list is unchanged. An
// unreadable kind is none, which does not equal 0.
const ctx::MutableImpl* FirstVideoStream(const Media& media) {
    for (const auto& stream : media.streams)
        if (ctx::GetMediaTypeOpt(stream, "media_type") == 0) return &stream;
    return nullptr;
}

bool IsSubtitleMedium(const Media& media) {
    for (const auto& stream : media.streams)
        if (ctx::GetMediaTypeOpt(stream, "media_type") == 3) return true;
    // A missing format_name compares unequal, so it gives false.
    return ctx::GetProperty(media.props, "format_name") == std::string("srt");
}

} // namespace sa
