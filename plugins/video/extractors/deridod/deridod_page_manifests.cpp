/*
 * Adapts the generic DASH and HLS manifest parsers to the site's streams. In both, the base
 * class's Parse builds the media first, and the override then corrects or adds properties taken
 * from the manifest entry and the stream URL. DescribeFormat runs only once a format number is
 * known. The DASH Parse returns null for a representation it rejects.
 */
#include "plugins/video/extractors/deridod/deridod_page_manifests.h"

#include <algorithm>
#include <cstdlib>

#include "plugins/video/extractors/formats/stream_formats.h"
#include "plugins/video/extractors/formats/stream_props.h"
#include "plugins/video/tasks/bag.h"
#include "plugins/video/tasks/callback.h"
#include "plugins/video/extractors/framework/media_utils.h"

namespace task::extractor {
namespace {

constexpr const char* kSiteName = "Deridod";
// The format whose declared sample rate is kept only when it is 44100.
constexpr int32_t kCheckedRateItag = 139;

// The result points into the representation and is valid only as long as that is; with duplicate
// names the first one wins.
const std::string* Property(const dash::Representation& representation, const char* name) {
    for (const auto& property : representation.properties())
        if (property.name() == name) return &property.value();
    return nullptr;
}

// The format number of an id made only of decimal digits; none otherwise
// or beyond the range of a format number.
std::optional<int32_t> ItagOfId(const std::string* id) {
    // Nine digits stay below the int32_t limit of 2147483647, so the cast loses nothing; an id
    // such as "140-1" gives none.
    if (!id || id->empty() || id->size() > 9 ||
        !std::all_of(id->begin(), id->end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return int32_t(std::strtol(id->c_str(), nullptr, 10));
}

ctx::MutableImpl* FirstOfKind(sa::Media& media, int kind) {
    for (auto& stream : media.streams)
        if (ctx::GetMediaType(stream) == kind) return &stream;
    return nullptr;
}

} // namespace

std::shared_ptr<sa::Media> deridod_page_dash_manifest::Parse(const dash::Representation& representation) {
    auto media = dash_manifest::Parse(representation);
    if (!media) return nullptr;
    ctx::RemoveBitrate(*media);
    // The base parser's URL is kept because the fragmented case below puts it back in place of the
    // representation's base URL.
    const std::string dash_url = ctx::GetUrl(media->props).value_or("");
    media->props.Erase("url");
    media->props.Set("url", representation.base_url());

    if (FirstOfKind(*media, 0)) {
        int32_t layout = 0;
        if (const std::string* stereo = Property(representation, "yt:stereoLayout")) {
            if (*stereo == "layout_left_right") layout = 1;
            else if (*stereo == "layout_top_bottom") layout = 2;
        }
        // The layout goes to the context, not to this media, and 0 is written as well, so a value
        // already there never outlives this representation.
        context->Erase("stereo_3d");
        ctx::SetInt(*context, "stereo_3d", layout);
    }

    const auto itag = ItagOfId(Property(representation, "id"));
    if (!itag) {
        callback->AddResultLine(sa::Notification::WARNING, "no id in representation");
        return nullptr;
    }
    deridod_page::SetItag(*media, *itag);
    if (*itag == kCheckedRateItag)
        if (ctx::MutableImpl* audio = FirstOfKind(*media, 1)) {
            const auto rate = ctx::GetInt(*audio, "sample_rate");
            if (rate && *rate != 44100) audio->Erase("sample_rate");
        }
    deridod_page::DescribeFormat(*media);
    deridod_page::PropertiesFromStreamUrl(*media);

    // A size already present takes precedence over the declared content length, which is why this
    // comes after the stream URL's properties are read.
    if (!media->props.Has("size"))
        if (const std::string* length = Property(representation, "yt:contentLength"))
            ctx::SetSize(media->props, std::strtoll(length->c_str(), nullptr, 10));
    // With no size from either source, a non-empty segment list marks the media as fragmented. It
    // is then dropped if "no_chunked_dash" or "live" is true in the context, where an absent
    // option counts as false.
    if (!media->props.Has("size") && representation.segment_list().segments_size() > 0) {
        ctx::SetFragmented(*media, true);
        if (ctx::GetBool(*context, "no_chunked_dash").value_or(false)) return nullptr;
        if (ctx::GetBool(*context, "live").value_or(false)) return nullptr;
        media->props.Erase("url");
        media->props.Set("url", dash_url);
    }
    ctx::SetSite(*media, kSiteName);
    return media;
}

void deridod_page_dash_manifest::Deliver(std::vector<std::shared_ptr<sa::Media>>& media) {
    // Swapping avoids a copy and replaces the results instead of adding to them; the previous ones
    // end up in the caller's vector.
    results.swap(media);
}

std::string deridod_page_hls::SiteName() {
    return kSiteName;
}

std::shared_ptr<sa::Media> deridod_page_hls::Parse(const std::string& attributes, const std::string& uri) {
    auto media = HlsManifest::Parse(attributes, uri);
    deridod_page::PropertiesFromStreamUrl(*media);
    if (deridod_page::GetItag(*media)) deridod_page::DescribeFormat(*media);
    return media;
}

} // namespace task::extractor
