// The itag description of a medium and the values its stream URL carries.
#include "plugins/video/extractors/formats/stream_formats.h"

#include <charconv>
#include <cmath>
#include <optional>

extern "C" {
#include <libavutil/pixdesc.h>
}

#include "plugins/video/core/text/url.h"
#include "plugins/video/extractors/formats/itag_tables.h"
#include "plugins/video/extractors/formats/stream_props.h"
#include "plugins/video/inet/media/media_props.h"
#include "plugins/video/inet/media/ff_binding.h"
#include "plugins/video/tasks/bag.h"
#include "plugins/video/tasks/conversions.h"
#include "plugins/video/extractors/framework/media_utils.h"

namespace task::extractor::deridod_page {

namespace {

constexpr const char* kUnknownTip = "#UNKNOWN, please report this video URL";

// The HDR rows' 10-bit 4:2:0 format, by name: its number differs between
// releases of the library, and this is the number the system one decodes.
int32_t HdrPixelFormat() {
    static const int32_t format = ff::PixelFormatByName("yuv420p10le");
    return format;
}

void ApplyVideo(const NominalVideo& video, sa::Media& media) {
    ctx::MutableImpl nominal;
    ctx::SetCodecName(nominal, video.codec);
    ctx::SetHeight(nominal, -video.height);
    if (video.framerate != 0) ctx::SetFramerate(nominal, -double(video.framerate));
    ctx::SetPixFmt(nominal, video.hdr ? HdrPixelFormat() : 0);
    if (video.stereo3d) ctx::SetInt(nominal, "stereo_3d", 1);
    ctx::Merge(ctx::GetOrAddVideoStream(media), nominal);
}

void ApplyAudio(const NominalAudio& audio, sa::Media& media) {
    ctx::MutableImpl nominal;
    ctx::SetCodecName(nominal, audio.codec);
    if (audio.sampleRate != 0) ctx::SetSampleRate(nominal, -audio.sampleRate);
    if (audio.channels != 0) ctx::SetChannels(nominal, -audio.channels);
    if (audio.kbps != 0) sa::SetBitrate(nominal, -int64_t(audio.kbps) * 1024);
    ctx::Merge(ctx::GetOrAddAudioStream(media), nominal);
}

void ApplySubtitle(const char* codec, sa::Media& media) {
    ctx::MutableImpl nominal;
    ctx::SetCodecName(nominal, codec);
    ctx::Merge(ctx::GetOrAddSubtitleStream(media), nominal);
}

// The value of key: the query parameter, or failing that the path segment
// after a segment named key; each candidate in turn until read accepts one.
template <typename T, typename Read>
std::optional<T> UrlValue(const util::Url& url, const util::QueryParams& query, const std::string& key,
                          Read read) {
    if (auto value = read(query.Get(key))) return value;
    const auto& path = url.path();
    auto segment = url.FindPathSegment(key);
    if (segment == path.end() || ++segment == path.end()) return std::nullopt;
    return read(util::UrlDecode(*segment));
}

// Plain decimal digits; 0, a sign, other characters or overflow read as none.
template <typename T> std::optional<T> PositiveNumber(const std::string& text) {
    T value{};
    if (text.empty() || text[0] < '0' || text[0] > '9') return std::nullopt;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value == 0) return std::nullopt;
    return value;
}

// Seconds: a finite number above 0.
std::optional<double> PositiveSeconds(const std::string& text) {
    double value = 0;
    if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '.'))
        return std::nullopt;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value) || value <= 0)
        return std::nullopt;
    return value;
}

std::optional<std::string> NonEmpty(const std::string& text) {
    if (text.empty()) return std::nullopt;
    return text;
}

} // namespace

void DescribeFormat(sa::Media& media) {
    const auto itag = GetItag(media);
    if (!itag) return;
    FormatTable table{};
    const FormatRow* row = FindFormatRow(*itag, &table);
    if (!row) {
        SetItagTip(media, kUnknownTip);
        return;
    }
    // A container the medium already names (probed, or reported by the
    // site) stays; the table's differing one goes under the ".alt" name.
    ctx::SetUnique(media.props, "format_name", row->container);
    if (row->video.codec) ApplyVideo(row->video, media);
    if (row->audio.codec) ApplyAudio(row->audio, media);
    if (row->subtitleCodec) ApplySubtitle(row->subtitleCodec, media);
    SetItagTip(media, row->tip);
    if (table == FormatTable::hls) {
        ctx::SetHls(media, true);
        ctx::SetFragmented(media, true);
    } else if (table == FormatTable::dashVideo || table == FormatTable::dashAudio) {
        ctx::SetDash(media, true);
    }
}

void PropertiesFromStreamUrl(sa::Media& media) {
    const auto text = ctx::GetUrl(media.props);
    if (!text) return;
    util::Url url;
    url.Parse(*text);
    if (!url.valid()) return;
    const auto query = util::QueryParams::Parse(url.query());

    if (!media.props.Has("size")) {
        if (auto clen = UrlValue<int64_t>(url, query, "clen", PositiveNumber<int64_t>))
            ctx::SetSize(media.props, -*clen);
    }
    if (!media.props.Has("duration")) {
        if (auto dur = UrlValue<double>(url, query, "dur", PositiveSeconds))
            sa::SetDuration(media.props, -*dur);
    }
    if (!media.props.Has("mime_type")) {
        if (auto mime = UrlValue<std::string>(url, query, "mime", NonEmpty)) sa::ParseMimeType(media, *mime);
    }
    if (!media.props.Has("yt_itag")) {
        if (auto itag = UrlValue<int32_t>(url, query, "itag", PositiveNumber<int32_t>)) SetItag(media, *itag);
    }
}

void SetItagTip(sa::Media& media, const std::string& tip) {
    media.props.Set("yt_itag_tip", tip);
}

} // namespace task::extractor::deridod_page
