// Values read from plain properties of a candidate, and their presentations.
#include "plugins/video/criteria/values/media_values.h"

#include <array>
#include <boost/format.hpp>
#include <boost/lexical_cast.hpp>
#include <boost/regex.hpp>
#include <cmath>
#include <cstdio>
#include <limits>

#include "plugins/video/core/files.h"
#include "plugins/video/core/log/log_core.h"

namespace {
// By the number of the type plus one, so -1 ("unknown") comes first.
constexpr std::array<const char*, 6> kMediaTypeTexts{"unknown", "video",    "audio",
                                                     "data",    "subtitle", "attachment"};
// Reading order: 0 to 4, then -1.
constexpr std::array<int, 6> kReadOrder{0, 1, 2, 3, 4, -1};
} // namespace

// Stands in the global namespace, beside AVMediaType, so that lexical_cast finds it by
// argument-dependent lookup. AVMEDIA_TYPE_VIDEO is 0 and gives index 1, "video". A number outside
// the table sets failbit, which makes lexical_cast throw.
std::ostream& operator<<(std::ostream& out, AVMediaType type) {
    const int index = int(type) + 1;
    if (index < 0 || index >= int(kMediaTypeTexts.size()))
        out.setstate(std::ios::failbit);
    else
        out << kMediaTypeTexts[std::size_t(index)];
    return out;
}

// Leaves the type untouched when the word is unknown and sets failbit instead.
std::istream& operator>>(std::istream& in, AVMediaType& type) {
    std::string word;
    if (!(in >> word)) return in;
    for (int value : kReadOrder) {
        if (word == kMediaTypeTexts[std::size_t(value + 1)]) {
            type = AVMediaType(value);
            return in;
        }
    }
    in.setstate(std::ios::failbit);
    return in;
}

namespace cr::value {

namespace {

std::string Decimal(long long number) {
    return std::to_string(number);
}

// The magnitude, or none for the one number without one.
std::optional<long long> Magnitude(std::optional<int64_t> number) {
    // Negating the smallest int64_t would overflow, so that number counts as absent. -5 gives 5.
    if (!number || *number == std::numeric_limits<int64_t>::min()) return std::nullopt;
    return *number < 0 ? -*number : *number;
}

// The result is a reference, so use it only while the object lives.
const std::string& RequiredString(const util::json::Object& object, const char* key) {
    return json::Required(object, key).get_str();
}

} // namespace

// "container" stands for an empty source, the candidate itself; ParseSource is the inverse.
std::string SourceText(const Source& source) {
    if (!source) return "container";
    return boost::lexical_cast<std::string>(*source);
}

Source ParseSource(const std::string& text) {
    // Tested before the cast because "container" is not a media type name and would make
    // lexical_cast throw.
    if (text == "container") return std::nullopt;
    return boost::lexical_cast<AVMediaType>(text);
}

// The pointer is not owned and refers to data of the candidate. It may be null when a stream type
// is asked for, so each Get tests it and reports none.
template <typename K> const ctx::Context* PropImplT<K>::BagOf(const sa::Media& media) const {
    if (!m_source) return &media.props;
    return sa::FirstStreamOfType(media, int(*m_source));
}

template <typename K> void PropImplT<K>::Save(util::json::Object& object) const {
    object["source"] = SourceText(m_source);
    object["property"] = m_property;
    object["mapping"] = kMapping;
}

template <typename K> std::shared_ptr<K> PropImplT<K>::FromJson(const util::json::Object& object) {
    Source source = ParseSource(RequiredString(object, "source"));
    return std::make_shared<PropImplT<K>>(source, RequiredString(object, "property"));
}

template <> std::optional<bool> PropImplT<Bool>::Get(const sa::Media& media) const {
    const ctx::Context* bag = BagOf(media);
    return bag ? ctx::GetBool(*bag, m_property) : std::nullopt;
}

template <> std::optional<std::string> PropImplT<Str>::Get(const sa::Media& media) const {
    const ctx::Context* bag = BagOf(media);
    return bag ? ctx::GetProperty(*bag, m_property) : std::nullopt;
}

// The sign is dropped, so a stored -90 reads as 90.
template <> std::optional<long long> PropImplT<Num>::Get(const sa::Media& media) const {
    const ctx::Context* bag = BagOf(media);
    return bag ? Magnitude(ctx::GetInt64(*bag, m_property)) : std::nullopt;
}

// The member bodies live in this file, so other files can link only against the kinds instantiated
// here. The Get specializations must stay above these lines: specializing a member after its
// instantiation is an error.
template class PropImplT<Bool>;
template class PropImplT<Str>;
template class PropImplT<Num>;

std::shared_ptr<Num> PropNumImpl::FromJson(const util::json::Object& object) {
    Source source = ParseSource(RequiredString(object, "source"));
    std::string presentation;
    // Save leaves out an empty presentation, so a missing key is read back as empty.
    if (const auto* p = json::Optional(object, "presentation")) presentation = p->get_str();
    return std::make_shared<PropNumImpl>(source, RequiredString(object, "property"), std::move(presentation),
                                         0);
}

void PropNumImpl::Save(util::json::Object& object) const {
    PropImplT<Num>::Save(object);
    if (!m_presentation.empty()) object["presentation"] = m_presentation;
}

std::string FormatScaled(long long number, const std::string& presentation) {
    // The whole presentation must be one list of non-empty units. Text around it, as in "size
    // %z{b,kb}", does not match and throws, and Format then shows the plain number. A match
    // ensures at least one unit.
    static const boost::regex kScaled("%z\\{((?:[^,]+,)*[^,]+)\\}");
    boost::smatch match;
    if (!boost::regex_match(presentation, match, kScaled)) throw std::logic_error("invalid %z format");
    std::vector<std::string> units;
    const std::string list = match[1].str();
    for (std::size_t start = 0;;) {
        const std::size_t comma = list.find(',', start);
        // For the last unit comma is npos; the huge count is cut by substr to the rest of the
        // list.
        units.push_back(list.substr(start, comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    double x = double(number);
    std::size_t unit = 0;
    // Divides by 1024 while the number has five digits or more and a larger unit remains. With
    // "%z{bps,kbps,mbps,gbps}", 9999 stays "9999bps", and 5000000 becomes 4882.8 after one step,
    // shown as "4883kbps". Past the last unit the number just grows.
    while (x >= 10000.0 && units.size() - unit > 1) {
        ++unit;
        x *= 0.0009765625;
    }
    char digits[32];
    // Rounds halves up before printing, since "%.0f" alone would usually take them to the even
    // neighbour: 10752 in "%z{b,kb}" is 10.5 and shows as "11kb", not "10kb".
    std::snprintf(digits, sizeof digits, "%.0f", std::floor(x + 0.5));
    return digits + units[unit];
}

std::string PropNumImpl::Format(long long number) const {
    if (m_presentation.empty()) return Decimal(number);
    try {
        // "%z" is this code's own directive, so such texts must not reach boost::format. Others
        // do: "%1%fps" with 24 gives "24fps".
        if (m_presentation.find("%z") == std::string::npos)
            return (boost::format(m_presentation) % static_cast<int64_t>(number)).str();
        return FormatScaled(number, m_presentation);
    } catch (const std::exception& e) {
        // A bad presentation costs only the formatting: it is logged, and the plain number is
        // shown.
        util::log::Logger(util::log::Severity::debug)
            << "could not prettify value '" << number << "' using presentation '" << m_presentation
            << "': " << e.what();
        return Decimal(number);
    }
}

std::shared_ptr<Num> ChannelsNaiveImpl::FromJson(const util::json::Object& object) {
    Source source = ParseSource(RequiredString(object, "source"));
    std::string presentation;
    if (const auto* p = json::Optional(object, "presentation")) presentation = p->get_str();
    return std::make_shared<ChannelsNaiveImpl>(source, RequiredString(object, "property"),
                                               std::move(presentation), 0);
}

void ChannelsNaiveImpl::Save(util::json::Object& object) const {
    PropNumImpl::Save(object);
    // Must follow the base Save, which puts its own mapping under the same key.
    object["mapping"] = kMapping;
}

// The presentation is not used here. 6 gives "5.1"; 0 and 10 lie outside the table and give "0ch"
// and "10ch". The null entry at index 0 only keeps the index equal to the channel count.
std::string ChannelsNaiveImpl::Format(long long number) const {
    static constexpr std::array<const char*, 9> kLayouts{nullptr, "mono", "stereo", "3.0", "4.0",
                                                         "5.0",   "5.1",  "6.1",    "7.1"};
    if (number >= 1 && number <= 8) return kLayouts[std::size_t(number)];
    return Decimal(number) + "ch";
}

template <typename K> std::shared_ptr<K> MetaImplT<K>::FromJson(const util::json::Object& object) {
    const std::string& name = RequiredString(object, "name");
    const auto field = sa::ParseProperty(name);
    // An unknown name is refused on loading, so no value is built without a field.
    if (!field) throw config_error("unknown meta name: " + name);
    return std::make_shared<MetaImplT<K>>(*field);
}

template <typename K> std::string MetaImplT<K>::Name() const {
    return "media." + sa::PropertyName(m_field).value_or(std::string());
}

template <typename K> void MetaImplT<K>::Save(util::json::Object& object) const {
    object["mapping"] = kMapping;
    object["name"] = sa::PropertyName(m_field).value_or(std::string());
}

template <> std::optional<std::string> MetaImplT<Str>::Get(const sa::Media& media) const {
    return sa::GetMediaProperty(media, m_field);
}

// Unlike the property numbers, the sign is kept here.
template <> std::optional<long long> MetaImplT<Num>::Get(const sa::Media& media) const {
    const auto text = sa::GetMediaProperty(media, m_field);
    if (!text) return std::nullopt;
    // The text goes through a temporary bag so that it is converted by the same GetInt64 as the
    // stored properties.
    ctx::MutableImpl bag;
    bag.Set("v", *text);
    const auto number = ctx::GetInt64(bag, "v");
    // Site texts such as "1,234" are no number; a criterion must not fail
    // over one candidate's meta data.
    if (!number)
        util::log::Logger(util::log::Severity::debug)
            << "meta field '" << Name() << "' is not a number: '" << *text << "'";
    return number;
}

// There is no flag form of the meta values, so only these two kinds can be used.
template class MetaImplT<Str>;
template class MetaImplT<Num>;

std::shared_ptr<Num> StreamsCountImpl::FromJson(const util::json::Object& object) {
    // The type is cast directly, without ParseSource, so "container" is not accepted here.
    return std::make_shared<StreamsCountImpl>(
        boost::lexical_cast<AVMediaType>(RequiredString(object, "stream")));
}

std::optional<long long> StreamsCountImpl::Get(const sa::Media& media) const {
    long long count = 0;
    for (const auto& stream : media.streams)
        if (ctx::GetMediaType(stream) == int(m_stream)) ++count;
    // No stream of the type reads as a missing value, not as 0, so criteria treat it as absent.
    if (count == 0) return std::nullopt;
    return count;
}

std::string StreamsCountImpl::Name() const {
    return boost::lexical_cast<std::string>(m_stream) + ".streams_count";
}

void StreamsCountImpl::Save(util::json::Object& object) const {
    object["mapping"] = kMapping;
    object["stream"] = boost::lexical_cast<std::string>(m_stream);
}

std::optional<long long> DurationImpl::Get(const sa::Media& media) const {
    const double d = sa::MediaDuration(media);
    // A duration of 0 counts as unknown. The upper bound lies just under the largest long long,
    // about 9.22e18, because llround has no defined result beyond it; NaN would pass the
    // comparisons, hence isfinite.
    if (d == 0 || !std::isfinite(d) || d >= 9.2e18) return std::nullopt;
    return std::llround(d);
}

std::string DurationImpl::Format(long long number) const {
    return util::FormatDuration(number);
}

std::optional<std::string> ParentUrlImpl::Get(const sa::Media& media) const {
    // With a provider its URL is the answer, and the candidate's own URL is not consulted.
    if (media.provider) return media.provider->GetUrl();
    return ctx::GetUrl(media.props);
}

std::shared_ptr<Num> MakeBitrate(Source source) {
    // Save stores the presentation but not the last argument, and FromJson passes 0 in its place.
    return std::make_shared<PropNumImpl>(source, "bitrate", "%z{bps,kbps,mbps,gbps}", 5);
}
std::shared_ptr<Num> MakeFramerate() {
    return std::make_shared<PropNumImpl>(AVMEDIA_TYPE_VIDEO, "framerate", "%1%fps", 7);
}
std::shared_ptr<Num> MakeSampleRate() {
    return std::make_shared<PropNumImpl>(AVMEDIA_TYPE_AUDIO, "sample_rate", "%1%hz", 0);
}
std::shared_ptr<Num> MakeSize(const std::string& property) {
    // An empty source reads the property from the candidate itself, not from a stream. 1536 is
    // shown as "1536b", since scaling starts at 10000.
    return std::make_shared<PropNumImpl>(std::nullopt, property, "%z{b,kb,mb,gb}", 10);
}
std::shared_ptr<Num> MakeNumberProperty(const std::string& property, Source source) {
    // Leaves the presentation and the last argument to the constructor's defaults.
    return std::make_shared<PropNumImpl>(source, property);
}
std::shared_ptr<Str> MakeTextProperty(const std::string& property, Source source) {
    return std::make_shared<PropImplT<Str>>(source, property);
}
std::shared_ptr<Bool> MakeFlagProperty(const std::string& property, Source source) {
    return std::make_shared<PropImplT<Bool>>(source, property);
}
std::shared_ptr<Num> MakeMetaNumber(sa::Property field) {
    return std::make_shared<MetaImplT<Num>>(field);
}
std::shared_ptr<Str> MakeMetaText(sa::Property field) {
    return std::make_shared<MetaImplT<Str>>(field);
}
std::shared_ptr<Num> MakeStreamsCount(AVMediaType type) {
    return std::make_shared<StreamsCountImpl>(type);
}

} // namespace cr::value
