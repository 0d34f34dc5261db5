// Naming schemes, field texts and queries of analysed media.
#include "plugins/video/inet/media/media_props.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <istream>
#include <ostream>

#include "plugins/video/core/text/language.h"

namespace ctx {

void SetUnique(Mutable& bag, const std::string& name, const std::string& value) {
    std::string existing;
    if (!bag.Get(name, existing)) {
        bag.Set(name, value);
        return;
    }
    if (existing == value) return;
    for (int i = 1;; ++i) {
        const std::string candidate = i == 1 ? name + ".alt" : name + ".alt." + std::to_string(i);
        if (!bag.Get(candidate, existing)) {
            bag.Set(candidate, value);
            return;
        }
        if (existing == value) return;
    }
}

void Merge(Mutable& destination, const Context& source) {
    std::vector<std::pair<std::string, std::string>> entries;
    source.ForEach([&](const std::string& k, const std::string& v) { entries.emplace_back(k, v); });
    for (const auto& [k, v] : entries)
        SetUnique(destination, k, v);
}

void SetHeightForQuality(Mutable& bag, int32_t index) {
    static constexpr std::array<int32_t, 10> kHeights{144, 240, 360, 480, 720, 1080, 1440, 2160, 3072, 4320};
    if (index < 0 || index > 9 || bag.Has("height")) return;
    bag.Set("height", std::to_string(-kHeights[std::size_t(index)]));
}

std::optional<bool> GetHls(const Context& bag) {
    return GetBool(&bag, "hls");
}

} // namespace ctx

namespace sa {

std::string FormatReal(double value) {
    if (std::isinf(value)) return value > 0 ? "infinity" : "-infinity";
    char text[64];
    std::snprintf(text, sizeof text, "%.*g", 17, value);
    return text;
}

void SetDuration(ctx::Mutable& bag, double seconds) {
    bag.Set("duration", FormatReal(seconds));
}

void SetBitrate(ctx::Mutable& bag, int64_t bits_per_second) {
    bag.Set("bitrate", std::to_string(bits_per_second));
}

void SetMediaProperty(Media& media, Property field, const std::string& text) {
    const auto name = PropertyName(field);
    if (name) media.props.Set("media." + *name, text);
}

std::ostream& operator<<(std::ostream& out, Property field) {
    const auto name = PropertyName(field);
    if (name)
        out << *name;
    else
        out.setstate(std::ios::failbit);
    return out;
}

std::istream& operator>>(std::istream& in, Property& field) {
    std::string line;
    if (!std::getline(in, line)) return in;
    for (char& c : line) {
        c = char(std::tolower(static_cast<unsigned char>(c)));
        if (c == ' ') c = '_';
    }
    for (int i = 0; i <= int(Property::item_count); ++i) {
        if (PropertyName(Property(i)) == line) {
            field = Property(i);
            return in;
        }
    }
    in.setstate(std::ios::failbit);
    return in;
}

void AddComment(ctx::Mutable& bag, const std::string& name, const std::string& text) {
    const std::string base = "comment:" + name;
    if (!bag.Has(base)) {
        bag.Set(base, text);
        return;
    }
    for (int i = 2;; ++i) {
        const std::string candidate = base + "." + std::to_string(i);
        if (!bag.Has(candidate)) {
            bag.Set(candidate, text);
            return;
        }
    }
}

std::optional<std::string> GetComment(const ctx::Context& bag, const std::string& name) {
    return ctx::GetText(&bag, "comment:" + name);
}

ctx::MutableImpl& AddStream(Media& media, int32_t media_type) {
    media.streams.emplace_back();
    media.streams.back().Set("media_type", std::to_string(media_type));
    media.streamTags.resize(media.streams.size());
    media.props.Erase("streams_count");
    media.props.Set("streams_count", std::to_string(media.streams.size()));
    return media.streams.back();
}

ctx::MutableImpl* GetFirstAudioStream(Media& media) {
    for (auto& stream : media.streams)
        if (ctx::GetMediaType(stream) == 1) return &stream;
    return nullptr;
}

std::optional<double> GetDuration(const ctx::Context& bag) {
    return ctx::GetDouble(bag, "duration");
}
std::optional<std::string> GetName(const ctx::Context& bag) {
    return ctx::GetText(&bag, "name");
}
std::optional<int32_t> GetHeight(const ctx::Context& bag) {
    return ctx::GetInt32(&bag, "height");
}

double TypicalDuration(const std::vector<const Media*>& media) {
    std::vector<double> lengths;
    for (const Media* m : media) {
        const double d = MediaDuration(*m);
        if (d != 0) lengths.push_back(d);
    }
    if (lengths.empty()) return 0;
    std::sort(lengths.begin(), lengths.end());
    const double median = lengths[lengths.size() / 2];
    double sum = 0;
    int count = 0;
    for (double d : lengths) {
        if (std::fabs(d - median) < 5) {
            sum += d;
            ++count;
        }
    }
    return sum / count;
}

std::optional<int32_t> QualityIndex(int32_t height) {
    const auto r = ResolutionOfHeight(height);
    if (!r) return std::nullopt;
    return int32_t(*r);
}

bool HasSubtitles(const Media& media) {
    for (const auto& stream : media.streams)
        if (ctx::GetMediaType(stream) == 3) return true;
    return ctx::GetText(&media.props, "format_name") == "srt";
}

std::string SubtitleDisplayName(const ctx::Context& stream) {
    std::string name;
    const auto own = GetName(stream);
    const auto tag = ctx::GetText(&stream, "language_tag");
    if (own)
        name = *own;
    else if (tag)
        name = util::LanguageDisplayName(*tag);
    if (tag) {
        if (!name.empty())
            name += " (" + *tag + ")";
        else
            name = *tag;
    }
    const auto origin = ctx::GetInt32(&stream, "origin");
    if (origin == 1 || origin == 2) {
        if (!name.empty()) name += ' ';
        name += *origin == 1 ? "Auto-generated [AG]" : "Auto-translated [AT]";
    }
    return name;
}

std::string ShortUrlText(const Media& media) {
    std::string url = ctx::GetText(&media.props, "url").value_or("");
    if (url.compare(0, 7, "dash://") == 0) return "dash://[" + std::to_string(url.size()) + "]";
    return url;
}

} // namespace sa
