// The site's format number, the signed-URL values and the stream lookups.
#include "plugins/video/extractors/formats/stream_props.h"

#include "plugins/video/tasks/conversions.h"

namespace task::extractor::deridod_page {

std::optional<int32_t> GetItag(const sa::Media& media) {
    return ctx::GetInt(media.props, "yt_itag");
}

void SetItag(sa::Media& media, int32_t itag) {
    media.props.Set("yt_itag", std::to_string(itag));
}

void SetSignature(sa::Media& media, const std::string& signature) {
    media.props.Set("yt_signature", signature);
}

void SetSignatureKey(sa::Media& media, const std::string& key) {
    media.props.Set("yt_signature_key", key);
}

} // namespace task::extractor::deridod_page

namespace ctx {

namespace {
constexpr int kAudio = 1, kSubtitle = 3;
} // namespace

std::optional<std::string> GetCodecName(const Context& stream) {
    return GetProperty(stream, "codec_name");
}

void RemoveFramerate(Mutable& stream) {
    stream.Erase("framerate");
}
void RemoveWidth(Mutable& stream) {
    stream.Erase("width");
}
void RemoveHeight(Mutable& stream) {
    stream.Erase("height");
}
void RemoveBitrate(Mutable& description) {
    description.Erase("bitrate");
}

MutableImpl& GetOrAddAudioStream(sa::Media& media) {
    return sa::StreamOfKind(media, kAudio);
}
MutableImpl& GetOrAddSubtitleStream(sa::Media& media) {
    return sa::StreamOfKind(media, kSubtitle);
}

} // namespace ctx
