// Values read from plain properties of a candidate: a property of the
// medium or of its first stream of a type, the item's meta fields, the
// duration, stream counts, the live flag, the site, the URL and the channel
// count shown as a speaker layout; with the presentations of numbers.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

#include "plugins/video/criteria/values/value.h"

extern "C" {
#include <libavutil/avutil.h>
}

// Text forms of the FFmpeg media types: "video", "audio", "data",
// "subtitle", "attachment" and "unknown" for -1. Reading takes one word and
// compares it exactly.
std::ostream& operator<<(std::ostream& out, AVMediaType type);
std::istream& operator>>(std::istream& in, AVMediaType& type);

namespace cr::value {

// A property's source: none is the container (the medium's own bag).
using Source = std::optional<AVMediaType>;
// "container" or the media type text.
std::string SourceText(const Source& source);
// boost::bad_lexical_cast for a text that is neither.
Source ParseSource(const std::string& text);

// A property of the medium or of its first stream of the source's type.
template <typename K> class PropImplT : public K {
public:
    static constexpr const char* kMapping = "property";
    using T = decltype(std::declval<K>().Get(std::declval<const sa::Media&>()));

    PropImplT(Source source, std::string property) : m_source(source), m_property(std::move(property)) {}
    static std::shared_ptr<K> FromJson(const util::json::Object& object);

    T Get(const sa::Media& media) const override;
    std::string Name() const override { return SourceText(m_source) + "." + m_property; }
    void Save(util::json::Object& object) const override;

protected:
    // The bag the property is read from, or none without such a stream.
    const ctx::Context* BagOf(const sa::Media& media) const;
    Source m_source;
    std::string m_property;
};

template <> std::optional<bool> PropImplT<Bool>::Get(const sa::Media& media) const;
template <> std::optional<std::string> PropImplT<Str>::Get(const sa::Media& media) const;
template <> std::optional<long long> PropImplT<Num>::Get(const sa::Media& media) const;
extern template class PropImplT<Bool>;
extern template class PropImplT<Str>;
extern template class PropImplT<Num>;

// A numeric property: the magnitude of a decimal 64-bit integer.
class PropNumImpl : public PropImplT<Num> {
public:
    PropNumImpl(Source source, std::string property, std::string presentation = {}, int threshold = 0)
        : PropImplT<Num>(source, std::move(property)), m_presentation(std::move(presentation)),
          m_threshold(threshold) {}
    static std::shared_ptr<Num> FromJson(const util::json::Object& object);

    void Save(util::json::Object& object) const override;
    // By the presentation: empty is decimal, "%z{units}" is scaled, anything
    // else a format pattern fed with the number. A failure is logged at
    // debug level and gives the decimal form.
    std::string Format(long long number) const override;
    int DefaultThreshold() const override { return m_threshold; }
    const std::string& Presentation() const { return m_presentation; }

protected:
    std::string m_presentation;
    int m_threshold;
};

// A channel count shown as a speaker layout.
class ChannelsNaiveImpl : public PropNumImpl {
public:
    static constexpr const char* kMapping = "channels_naive";
    using PropNumImpl::PropNumImpl;
    static std::shared_ptr<Num> FromJson(const util::json::Object& object);
    void Save(util::json::Object& object) const override;
    std::string Format(long long number) const override;
};

// A meta field of the item, through its properties provider when it has one.
template <typename K> class MetaImplT : public K {
public:
    static constexpr const char* kMapping = "meta";
    using T = decltype(std::declval<K>().Get(std::declval<const sa::Media&>()));

    explicit MetaImplT(sa::Property field) : m_field(field) {}
    static std::shared_ptr<K> FromJson(const util::json::Object& object);

    T Get(const sa::Media& media) const override;
    std::string Name() const override;
    void Save(util::json::Object& object) const override;

private:
    sa::Property m_field;
};

template <> std::optional<std::string> MetaImplT<Str>::Get(const sa::Media& media) const;
// A text that is no decimal number is no value (logged at debug level).
template <> std::optional<long long> MetaImplT<Num>::Get(const sa::Media& media) const;
extern template class MetaImplT<Str>;
extern template class MetaImplT<Num>;

// The number of streams of a type; none for 0.
class StreamsCountImpl : public Num {
public:
    static constexpr const char* kMapping = "streams_count";
    explicit StreamsCountImpl(AVMediaType stream) : m_stream(stream) {}
    static std::shared_ptr<Num> FromJson(const util::json::Object& object);
    std::optional<long long> Get(const sa::Media& media) const override;
    std::string Name() const override;
    void Save(util::json::Object& object) const override;

private:
    AVMediaType m_stream;
};

// Whole seconds, halves away from zero; none for a duration of 0.
class DurationImpl : public Num {
public:
    static constexpr const char* kMapping = "duration";
    static std::shared_ptr<Num> FromJson(const util::json::Object&) {
        return std::make_shared<DurationImpl>();
    }
    std::optional<long long> Get(const sa::Media& media) const override;
    std::string Name() const override { return "media.duration"; }
    void Save(util::json::Object& object) const override { object["mapping"] = kMapping; }
    std::string Format(long long number) const override;
    int DefaultThreshold() const override { return 2; }
};

class LiveImpl : public Bool {
public:
    static constexpr const char* kMapping = "media.live";
    static std::shared_ptr<Bool> FromJson(const util::json::Object&) { return std::make_shared<LiveImpl>(); }
    std::optional<bool> Get(const sa::Media& media) const override { return ctx::GetLive(media.props); }
    std::string Name() const override { return kMapping; }
    void Save(util::json::Object& object) const override { object["mapping"] = kMapping; }
};

class SiteImpl : public Str {
public:
    static constexpr const char* kMapping = "media.site";
    static std::shared_ptr<Str> FromJson(const util::json::Object&) { return std::make_shared<SiteImpl>(); }
    std::optional<std::string> Get(const sa::Media& media) const override {
        return ctx::GetProperty(media.props, "site");
    }
    std::string Name() const override { return kMapping; }
    void Save(util::json::Object& object) const override { object["mapping"] = kMapping; }
};

// The URL of the item the medium was opened for.
class ParentUrlImpl : public Str {
public:
    static constexpr const char* kMapping = "media.url";
    static std::shared_ptr<Str> FromJson(const util::json::Object&) {
        return std::make_shared<ParentUrlImpl>();
    }
    std::optional<std::string> Get(const sa::Media& media) const override;
    std::string Name() const override { return kMapping; }
    void Save(util::json::Object& object) const override { object["mapping"] = kMapping; }
};

// "%z{u1,u2,...}": the number divided by 1024 while it is at least 10000
// and a unit is left, rounded, followed by the unit. std::logic_error
// "invalid %z format" for any other presentation.
std::string FormatScaled(long long number, const std::string& presentation);

std::shared_ptr<Num> MakeBitrate(Source source);
std::shared_ptr<Num> MakeFramerate();
std::shared_ptr<Num> MakeSampleRate();
std::shared_ptr<Num> MakeSize(const std::string& property);
std::shared_ptr<Num> MakeNumberProperty(const std::string& property, Source source);
std::shared_ptr<Str> MakeTextProperty(const std::string& property, Source source);
std::shared_ptr<Bool> MakeFlagProperty(const std::string& property, Source source);
std::shared_ptr<Num> MakeMetaNumber(sa::Property field);
std::shared_ptr<Str> MakeMetaText(sa::Property field);
std::shared_ptr<Num> MakeStreamsCount(AVMediaType type);

} // namespace cr::value
