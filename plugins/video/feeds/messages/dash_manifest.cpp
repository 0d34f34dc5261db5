#include "plugins/video/feeds/messages/dash_manifest.h"

#include <cmath>
#include <cstdlib>
#include <strings.h>

#include "plugins/video/core/text/base64.h"
#include "plugins/video/core/text/url.h"
#include "plugins/video/feeds/messages/stored_message.h"
#include "plugins/video/feeds/iso_duration.h"

namespace messages {
namespace {

// Lookups of single elements ignore letter case; the lists read (adaptation
// sets, representations, time-line entries, segment addresses) take only
// elements named exactly so.
bool Named(const util::XmlNode& node, const char* name) {
    return ::strcasecmp(node.name.c_str(), name) == 0;
}

bool NamedExactly(const util::XmlNode& node, const char* name) {
    return node.name == name;
}

const util::XmlNode* Child(const util::XmlNode& node, const char* name) {
    for (const auto& child : node.children)
        if (Named(child, name)) return &child;
    return nullptr;
}

const std::string* Attribute(const util::XmlNode& node, const char* name) {
    for (const auto& [key, value] : node.attributes)
        if (::strcasecmp(key.c_str(), name) == 0) return &value;
    return nullptr;
}

int64_t IntAttribute(const util::XmlNode& node, const char* name, int64_t fallback) {
    const std::string* text = Attribute(node, name);
    if (!text) return fallback;
    return std::strtoll(text->c_str(), nullptr, 10);
}

// The time line of an AdaptationSet (or its Period): the list's numbers and
// one segment per "S" with its duration.
struct TimeLine {
    bool present = false;
    int64_t start_number = 0;
    int64_t timescale = 1000;
    int64_t presentation_time_offset = 0;
    std::vector<int64_t> durations;
};

TimeLine ReadTimeLine(const util::XmlNode& adaptation, const util::XmlNode& period) {
    TimeLine line;
    const util::XmlNode* list = Child(adaptation, "SegmentList");
    if (!list) list = Child(period, "SegmentList");
    if (!list) return line;
    line.present = true;
    line.start_number = IntAttribute(*list, "startNumber", 0);
    line.timescale = IntAttribute(*list, "timescale", 1000);
    line.presentation_time_offset = IntAttribute(*list, "presentationTimeOffset", 0);
    const util::XmlNode* timeline = Child(*list, "SegmentTimeline");
    if (!timeline) throw ManifestError("no time line in segment list");
    for (const auto& s : timeline->children) {
        if (!NamedExactly(s, "S")) throw ManifestError("unknown field '" + s.name + "' in time line");
        const std::string* d = Attribute(s, "d");
        if (!d) throw ManifestError("no duration in time line field");
        line.durations.push_back(std::strtoll(d->c_str(), nullptr, 10));
    }
    return line;
}

dash::Representation ReadRepresentation(const util::XmlNode& node, const util::XmlNode& adaptation,
                                        const TimeLine& line, const util::XmlNode& period) {
    dash::Representation out;
    for (const auto& [name, value] : node.attributes) {
        if (::strcasecmp(name.c_str(), "mimeType") == 0) {
            out.set_mime_type(value);
            continue;
        }
        auto* property = out.add_properties();
        property->set_name(name);
        property->set_value(value);
    }
    const util::XmlNode* base = Child(node, "BaseURL");
    if (!base) throw ManifestError("no BaseURL in representation");
    out.set_base_url(base->text);
    std::size_t segments = 0;
    if (const util::XmlNode* list = Child(node, "SegmentList")) {
        auto* segment_list = out.mutable_segment_list();
        // The first Initialization element that has a source.
        const std::string* source = nullptr;
        for (const auto& child : list->children)
            if (Named(child, "Initialization") && (source = Attribute(child, "sourceURL"))) break;
        if (!source) throw ManifestError("no init source URL in representation segments list");
        segment_list->set_initialization_url(*source);
        for (const auto& child : list->children) {
            if (!NamedExactly(child, "SegmentURL")) continue;
            const std::string* media = Attribute(child, "media");
            if (!media) throw ManifestError("no media attr in SegmentURL");
            segment_list->add_segments()->set_url(*media);
        }
        segments = std::size_t(segment_list->segments_size());
        // The durations are in the time line's units: the list carries them.
        if (line.present) segment_list->set_timescale(line.timescale);
    }
    if (segments != line.durations.size())
        throw ManifestError("time line size differs with segments list size (" + std::to_string(segments) +
                            " != " + std::to_string(line.durations.size()) + ")");
    for (std::size_t i = 0; i < segments; ++i)
        out.mutable_segment_list()->mutable_segments(int(i))->set_duration(line.durations[i]);
    if (!out.has_mime_type())
        if (const std::string* mime = Attribute(adaptation, "mimeType")) out.set_mime_type(*mime);
    for (const auto& [name, value] : adaptation.attributes) {
        auto* property = out.add_properties();
        property->set_name(name);
        property->set_value(value);
    }
    const std::string* length = Attribute(period, "mediaPresentationDuration");
    if (!length) length = Attribute(period, "duration");
    if (length) {
        // A text that is not a duration gives 0.
        out.set_duration(sa::ParseIsoDuration(*length, line.timescale).value_or(0));
    } else {
        int64_t sum = 0;
        for (const int64_t d : line.durations) sum += d;
        out.set_duration(sum);
    }
    return out;
}

} // namespace

std::vector<dash::Representation> ReadManifest(const util::XmlNode& root) {
    const util::XmlNode* period = Child(root, "Period");
    if (!period) throw ManifestError("could not find period in manifest");
    std::vector<dash::Representation> out;
    for (const auto& adaptation : period->children) {
        if (!NamedExactly(adaptation, "AdaptationSet")) continue;
        const TimeLine line = ReadTimeLine(adaptation, *period);
        for (const auto& node : adaptation.children)
            if (NamedExactly(node, "Representation")) out.push_back(ReadRepresentation(node, adaptation, line, *period));
    }
    return out;
}

std::string DashUrl(const dash::Representation& representation) {
    util::QueryParams params;
    params.SetString("manifest", util::Base64Encode(representation.SerializeAsString()));
    return "dash://?" + params.ToString();
}

std::optional<dash::Representation> RepresentationOfUrl(const std::string& url) {
    util::Url parsed;
    parsed.Parse(url);
    if (!parsed.valid() || parsed.scheme() != "dash") return std::nullopt;
    const auto params = util::QueryParams::Parse(parsed.query());
    const auto found = params.TryGet("manifest");
    if (!found) return std::nullopt;
    const std::string bytes = util::Base64Decode(found->second);
    if (bytes.empty() && !found->second.empty()) return std::nullopt;
    dash::Representation representation;
    if (!Parse(representation, bytes)) return std::nullopt;
    return representation;
}

double RepresentationSeconds(const dash::Representation& representation) {
    if (representation.duration() <= 0) return 0;
    const int64_t timescale = representation.segment_list().timescale();
    if (timescale <= 0) return 0;
    return double(representation.duration()) / double(timescale);
}

} // namespace messages
