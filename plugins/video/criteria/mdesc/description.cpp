// The media description, its presenters, the full listing and statistics.
#include "plugins/video/criteria/mdesc/description.h"

#include <algorithm>
#include <map>

#include "foundation/zcl/utf8.h"
#include "plugins/video/core/translation.h"
#include "plugins/video/criteria/values/media_values.h"
#include "plugins/video/criteria/values/video_values.h"

namespace cr::mdesc {

// Counts UTF-16 units, not bytes, so that padding suits accented text: "é" is two bytes but has
// width 1. A character outside the basic plane counts as 2.
std::size_t Width(const std::string& text) {
    // The count includes a terminator.
    return zcl::utf16_length_from_utf8(text.data(), text.size()) - 1;
}

// The text stays on the left and the spaces follow: "ab" at width 5 gets three spaces after it.
// Longer text is returned whole, never cut, and width 0 means no padding.
std::string FillLeft(std::string text, std::size_t width) {
    const std::size_t w = Width(text);
    if (w < width) text.append(width - w, ' ');
    return text;
}

// The counterpart for right-aligned columns, with the spaces in front.
std::string FillRight(std::string text, std::size_t width) {
    const std::size_t w = Width(text);
    if (w < width) text.insert(0, width - w, ' ');
    return text;
}

template <> std::string PresenterImpl<value::Str>::Format(const std::string& value, std::size_t width) const {
    return FillLeft(value, width);
}
template <> std::string PresenterImpl<value::Num>::Format(const long long& value, std::size_t width) const {
    return FillRight(m_value->Format(value), width);
}
template <> std::string PresenterImpl<value::Enum>::Format(const int& value, std::size_t width) const {
    return FillRight(m_value->NameOf(value), width);
}
// A true flag shows as its own name without the part up to the first dot, "video.hdr" as "hdr".
// False gives empty text, so a flag that is false for every candidate measures zero in Fit and
// loses its column.
template <> std::string PresenterImpl<value::Bool>::Format(const bool& value, std::size_t width) const {
    if (!value) return {};
    const std::string name = m_value->Name();
    const auto dot = name.find('.');
    return FillRight(dot == std::string::npos ? name : name.substr(dot + 1), width);
}

// Spells out both states, for listings where a false flag must be visible too.
std::string ExplicitBoolPresenter::Format(const bool& value, std::size_t width) const {
    return FillRight(value ? "true" : "false", width);
}

// Width 0 marks a column not measured yet; Fit raises it.
void GroupedDescription::Group::Add(std::shared_ptr<value::Str> value) {
    items.push_back({std::make_shared<PresenterImpl<value::Str>>(std::move(value)), 0});
}
void GroupedDescription::Group::Add(std::shared_ptr<value::Num> value) {
    items.push_back({std::make_shared<PresenterImpl<value::Num>>(std::move(value)), 0});
}
void GroupedDescription::Group::Add(std::shared_ptr<value::Enum> value) {
    items.push_back({std::make_shared<PresenterImpl<value::Enum>>(std::move(value)), 0});
}
void GroupedDescription::Group::Add(std::shared_ptr<value::Bool> value) {
    items.push_back({std::make_shared<PresenterImpl<value::Bool>>(std::move(value)), 0});
}

// The copy has widths of its own but shares the presenters through their pointers. Fitting a clone
// therefore leaves the source, such as the shared summary, as it was.
std::shared_ptr<Description> GroupedDescription::Clone() const {
    auto copy = std::make_shared<GroupedDescription>();
    copy->m_groups = m_groups;
    copy->m_fallback = m_fallback;
    return copy;
}

// Measures each item unpadded over all candidates and keeps the widest, so texts of 4 and 5 units
// give a column of 5. Widths only grow and removed items do not come back, so a new list of
// candidates calls for a fresh clone. On an unfitted description, an empty list removes every
// column.
void GroupedDescription::Fit(const MediaList& candidates) {
    for (auto& group : m_groups) {
        for (auto& item : group.items)
            for (const auto& candidate : candidates)
                if (const auto text = item.presenter->Present(*candidate, 0))
                    item.width = std::max(item.width, Width(*text));
        std::erase_if(group.items, [](const Item& item) { return item.width == 0; });
    }
    // Runs after the items are pruned, since only then is it known which groups have nothing left.
    std::erase_if(m_groups, [](const Group& group) { return group.items.empty(); });
}

// Unaligned, items without a value are passed over. Aligned, they are filled with blanks of the
// column's width, so that the lines of several candidates stay in step; this expects Fit to have
// run.
std::string GroupedDescription::Describe(const sa::Media& media, bool aligned, const std::string& separator) const {
    std::string result;
    bool first_group = true;
    for (const auto& group : m_groups) {
        std::string text;
        if (!group.title.empty()) text = group.title + " ";
        bool first_item = true;
        for (const auto& item : group.items) {
            auto part = item.presenter->Present(media, aligned ? item.width : 0);
            if (!part) {
                // A column of width 0 has no place to hold, so it is skipped in the aligned form
                // as well.
                if (!aligned || item.width == 0) continue;
                part = std::string(item.width, ' ');
            }
            // A flag is used and not a test for empty text, because a title may already stand in
            // front of the first item.
            if (!first_item) text += ' ';
            text += *part;
            first_item = false;
        }
        if (text.empty()) continue;
        // The separator depends on a group having been written, so skipped groups leave no stray
        // one at the start.
        if (!first_group) result += separator;
        result += text;
        first_group = false;
    }
    // Asked only when no group gave any text. Blanks from an aligned line count as text, so they
    // keep the fallback from being used.
    if (result.empty() && m_fallback) result = m_fallback(media);
    return result;
}

namespace {
// An empty source addresses the container itself; a media type addresses the streams of that kind.
constexpr value::Source kContainer = std::nullopt;
} // namespace

// The order of the Add calls is the order in which the items appear in the line. The same holds
// for the groups below.
GroupedDescription::Group MakeContainerGroup() {
    GroupedDescription::Group group;
    group.Add(value::MakeTextProperty("format_name", kContainer));
    group.Add(value::MakeFlagProperty("dash", kContainer));
    group.Add(value::MakeSize("size"));
    group.Add(value::MakeBitrate(kContainer));
    return group;
}

GroupedDescription::Group MakeVideoGroup() {
    GroupedDescription::Group group;
    group.Add(value::MakeTextProperty("codec_name", AVMEDIA_TYPE_VIDEO));
    group.Add(std::shared_ptr<value::Enum>(std::make_shared<value::ResolutionImpl>()));
    group.Add(std::make_shared<value::PropNumImpl>(AVMEDIA_TYPE_VIDEO, "framerate", "%1%fps"));
    group.Add(std::shared_ptr<value::Bool>(std::make_shared<value::HdrImpl>()));
    group.Add(std::shared_ptr<value::Bool>(std::make_shared<value::ThreedImpl>()));
    group.Add(value::MakeBitrate(AVMEDIA_TYPE_VIDEO));
    return group;
}

GroupedDescription::Group MakeAudioGroup() {
    GroupedDescription::Group group;
    group.Add(value::MakeTextProperty("codec_name", AVMEDIA_TYPE_AUDIO));
    group.Add(value::MakeSampleRate());
    group.Add(std::make_shared<value::PropNumImpl>(AVMEDIA_TYPE_AUDIO, "channels", "%1%ch"));
    group.Add(value::MakeBitrate(AVMEDIA_TYPE_AUDIO));
    return group;
}

GroupedDescription::Group MakeSubtitleGroup() {
    GroupedDescription::Group group;
    group.Add(value::MakeTextProperty("codec_name", AVMEDIA_TYPE_SUBTITLE));
    group.Add(value::MakeTextProperty("language_tag", AVMEDIA_TYPE_SUBTITLE));
    group.Add(std::shared_ptr<value::Enum>(std::make_shared<value::SubsOriginImpl>()));
    group.Add(value::MakeFlagProperty("default", AVMEDIA_TYPE_SUBTITLE));
    return group;
}

// Built on the first call, which the language makes thread-safe for a local static. The object is
// never deleted, so it can still be used while other statics are destroyed at exit. It is returned
// const and has no fitted widths; a caller that wants columns clones it and fits the clone.
const Description& MediaSummary() {
    static const GroupedDescription* summary = [] {
        auto* made = new GroupedDescription();
        made->AddGroup(MakeContainerGroup());
        made->AddGroup(MakeVideoGroup());
        made->AddGroup(MakeAudioGroup());
        made->AddGroup(MakeSubtitleGroup());
        made->SetFallback([](const sa::Media&) { return std::string("?"); });
        return made;
    }();
    return *summary;
}

namespace {

// The rows of one heading in the order they will be printed, with the length of the longest row
// name. That length is in bytes, which equals Width for ASCII names.
struct Section {
    std::string title;
    std::vector<std::pair<std::string, std::shared_ptr<Presenter>>> rows;
    std::size_t width = 0;

    // K is deduced from the pointer's exact type. Callers holding a concrete class must convert to
    // the Str, Num, Enum or Bool base first; otherwise a flag would miss the test below and no
    // longer get the presenter that prints "false".
    template <typename K> void Row(const std::string& name, std::shared_ptr<K> value) {
        if constexpr (std::is_same_v<K, value::Bool>)
            rows.emplace_back(name, std::make_shared<ExplicitBoolPresenter>(std::move(value)));
        else
            rows.emplace_back(name, std::make_shared<PresenterImpl<K>>(std::move(value)));
        width = std::max(width, name.size());
    }
};

std::shared_ptr<value::Str> Text(const char* property, value::Source source) {
    return value::MakeTextProperty(property, source);
}
std::shared_ptr<value::Bool> Flag(const char* property, value::Source source) {
    return value::MakeFlagProperty(property, source);
}
std::shared_ptr<value::Num> Number(const char* property, value::Source source, const char* presentation = "") {
    return std::make_shared<value::PropNumImpl>(source, property, presentation);
}

// The rows shared by the three stream sections, added first so that each of them opens with the
// codec.
void Codecs(Section& section, AVMediaType type) {
    section.Row("codec_name", Text("codec_name", type));
    section.Row("codec_long_name", Text("codec_long_name", type));
    section.Row("codec_profile", Text("codec_profile", type));
    section.Row("streams_count", value::MakeStreamsCount(type));
}

} // namespace

// Works in two steps: it first builds all sections with their rows, then prints the one-line
// summary and the sections. Nothing is written until every row is known, because the name column
// is as wide as the longest name of them all.
void WriteDetails(const sa::Media& media, std::ostream& out) {
    Section origin{util::TrUtf8(11234, "Origin"), {}, 0};
    origin.Row("site", std::shared_ptr<value::Str>(std::make_shared<value::SiteImpl>()));
    origin.Row("url", std::shared_ptr<value::Str>(std::make_shared<value::ParentUrlImpl>()));
    origin.Row("duration", std::shared_ptr<value::Num>(std::make_shared<value::DurationImpl>()));
    origin.Row("live", std::shared_ptr<value::Bool>(std::make_shared<value::LiveImpl>()));
    // The bounds are written out as numbers, so a property numbered 12 or higher is listed only
    // once the upper one is raised.
    for (int p = 0; p <= 11; ++p) {
        const auto field = sa::Property(p);
        if (field == sa::Property::thumbnail_url) continue;
        const std::string name = sa::PropertyName(field).value();
        // These four are read as numbers, and every other property of the loop as text. A new
        // numeric property has to be added here.
        const bool number = field == sa::Property::view_count || field == sa::Property::like_count ||
                            field == sa::Property::dislike_count || field == sa::Property::playlist_pos;
        if (number)
            origin.Row(name, value::MakeMetaNumber(field));
        else
            origin.Row(name, value::MakeMetaText(field));
    }

    Section container{util::TrUtf8(11230, "Container"), {}, 0};
    for (const char* name : {"format_name", "format_long_name", "url", "mime_type"})
        container.Row(name, Text(name, kContainer));
    for (const char* name : {"fragmented", "dash", "hls"}) container.Row(name, Flag(name, kContainer));
    container.Row("streams_count", Number("streams_count", kContainer));
    container.Row("size", Number("size", kContainer, "%z{b,kb,mb,gb}"));
    container.Row("bitrate", value::MakeBitrate(kContainer));
    container.Row("yt_itag", Number("yt_itag", kContainer));
    container.Row("probe_size", Number("probe_size", kContainer, "%z{b,kb,mb,gb}"));
    container.Row("probe_enough", Flag("probe_enough", kContainer));

    Section video{util::TrUtf8(11231, "Video"), {}, 0};
    Codecs(video, AVMEDIA_TYPE_VIDEO);
    video.Row("bitrate", value::MakeBitrate(AVMEDIA_TYPE_VIDEO));
    video.Row("width", Number("width", AVMEDIA_TYPE_VIDEO));
    video.Row("height", Number("height", AVMEDIA_TYPE_VIDEO));
    video.Row("resolution", std::shared_ptr<value::Enum>(std::make_shared<value::ResolutionImpl>()));
    video.Row("framerate", Number("framerate", AVMEDIA_TYPE_VIDEO, "%1%fps"));
    video.Row("3d", std::shared_ptr<value::Bool>(std::make_shared<value::ThreedImpl>()));
    video.Row("hdr", std::shared_ptr<value::Bool>(std::make_shared<value::HdrImpl>()));

    Section audio{util::TrUtf8(11232, "Audio"), {}, 0};
    Codecs(audio, AVMEDIA_TYPE_AUDIO);
    audio.Row("bitrate", value::MakeBitrate(AVMEDIA_TYPE_AUDIO));
    audio.Row("sample_rate", Number("sample_rate", AVMEDIA_TYPE_AUDIO, "%1%hz"));
    audio.Row("channels", Number("channels", AVMEDIA_TYPE_AUDIO));

    Section subtitles{util::TrUtf8(11233, "Subtitles"), {}, 0};
    Codecs(subtitles, AVMEDIA_TYPE_SUBTITLE);
    subtitles.Row("name", Text("name", AVMEDIA_TYPE_SUBTITLE));
    subtitles.Row("language_tag", Text("language_tag", AVMEDIA_TYPE_SUBTITLE));
    subtitles.Row("default", Flag("default", AVMEDIA_TYPE_SUBTITLE));
    subtitles.Row("origin", std::shared_ptr<value::Enum>(std::make_shared<value::SubsOriginImpl>()));

    // This array sets the printed order, which differs from the order of building: streams first,
    // then the container and the origin.
    Section* all[] = {&video, &audio, &subtitles, &container, &origin};
    std::size_t width = 0;
    for (const Section* s : all) width = std::max(width, s->width);

    out << MediaSummary().Describe(media, false, ", ") << '\n';
    for (const Section* section : all) {
        bool written = false;
        for (const auto& [name, presenter] : section->rows) {
            auto text = presenter->Present(media, 0);
            if (!text) continue;
            if (*text == name) text = "true";
            // The heading waits for the first row that has a value, so a section with none leaves
            // no trace in the output.
            if (!written) out << '\n' << section->title << '\n';
            written = true;
            out << FillLeft(name, width) << " : " << *text << '\n';
        }
    }
}

// Tallies the candidates into named counters, then prints the caller's extra pairs followed by the
// counters in a fixed order. A counter comes into being when it is first touched, so one that
// never applied has no line, while "Total" is there even for an empty list.
void WriteStatistics(const MediaList& media, std::vector<std::pair<std::string, std::string>> extra,
                     std::ostream& out) {
    std::map<std::string, uint64_t> counts;
    counts["Total"] = media.size();
    for (const auto& m : media) {
        const auto probe_size = ctx::GetInt64(m->props, "probe_size");
        const auto probe_enough = ctx::GetBool(m->props, "probe_enough");
        // Both values must be present for a candidate to count. Adding 0 still creates "Probe
        // (enough)", so the line appears with 0 when no probe was enough.
        if (probe_size && probe_enough) {
            counts["Probe (size)"] += uint64_t(*probe_size);
            counts["Probe (enough)"] += *probe_enough ? 1 : 0;
        }
        // Collected over all streams, so several streams of one kind count once for the candidate.
        bool video = false, audio = false, subtitle = false;
        for (const auto& stream : m->streams) {
            const int type = ctx::GetMediaType(stream);
            video |= type == AVMEDIA_TYPE_VIDEO;
            audio |= type == AVMEDIA_TYPE_AUDIO;
            subtitle |= type == AVMEDIA_TYPE_SUBTITLE;
        }
        if (ctx::GetDash(m->props).value_or(false)) {
            counts["DASH"] += 1;
            // A DASH candidate with only video adds one to "DASH" and one to "DASH (video)". One
            // with both kinds adds to "DASH" and, further down, to "Regular".
            if (video && !audio) counts["DASH (video)"] += 1;
            if (!video && audio) counts["DASH (audio)"] += 1;
        }
        if (video && audio) counts["Regular"] += 1;
        // The candidate must have exactly one stream, and that a subtitle. A missing stream count
        // compares unequal to 1 and so does not qualify.
        if (ctx::GetInt64(m->props, "streams_count") == 1 && subtitle) counts["Subtitles"] += 1;
    }
    std::size_t width = 0;
    // Only counters that exist take part in the width, together with the extra names, so both
    // blocks share one column.
    for (const auto& [key, count] : counts) width = std::max(width, key.size());
    for (const auto& [name, value] : extra) width = std::max(width, Width(name));
    for (const auto& [name, value] : extra) out << FillLeft(name, width) << " : " << value << '\n';
    // The list fixes the order, which the map would otherwise make alphabetical. A counter added
    // above is printed only if its key is listed here as well.
    for (const char* key : {"Probe (size)", "Probe (enough)", "Total", "Subtitles", "Regular", "DASH",
                            "DASH (video)", "DASH (audio)"}) {
        const auto it = counts.find(key);
        if (it == counts.end()) continue;
        out << FillLeft(key, width) << " : ";
        // The one counter that holds a sum of sizes; the others are plain counts.
        if (it->first == "Probe (size)")
            out << TheMultiLanguage().FormatSize(int64_t(it->second), false);
        else
            out << it->second;
        out << '\n';
    }
}

} // namespace cr::mdesc
