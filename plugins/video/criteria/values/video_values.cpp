// Picture and subtitle values.
#include "plugins/video/criteria/values/video_values.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <array>
#include <cmath>

#include "plugins/video/inet/media/ff_binding.h"

namespace sa {

namespace {
constexpr std::array<const char*, 10> kResolutions{"144p",  "240p",  "360p",  "480p",  "720p",
                                                   "1080p", "1440p", "2160p", "3072p", "4320p"};
constexpr std::array<const char*, 3> kOrigins{"regular", "autotr", "autogen"};
} // namespace

std::span<const char* const> ResolutionTexts() {
    return kResolutions;
}
std::span<const char* const> SubsOriginTexts() {
    return kOrigins;
}

std::ostream& operator<<(std::ostream& out, Resolution value) {
    return cr::WriteEnum(out, value, kResolutions);
}
std::istream& operator>>(std::istream& in, Resolution& value) {
    return cr::ReadEnum(in, value, kResolutions);
}
std::ostream& operator<<(std::ostream& out, SubsOrigin value) {
    return cr::WriteEnum(out, value, kOrigins);
}
std::istream& operator>>(std::istream& in, SubsOrigin& value) {
    return cr::ReadEnum(in, value, kOrigins);
}

} // namespace sa

namespace ctx {
std::optional<int64_t> GetStereo3D(const Context& stream) {
    return GetInt64(stream, "stereo_3d");
}
std::optional<int64_t> GetPixFmt(const Context& stream) {
    return GetInt64(stream, "pix_fmt");
}
std::optional<double> GetFramerate(const Context& stream) {
    return GetDouble(stream, "framerate");
}
} // namespace ctx

namespace cr::value {

namespace {
constexpr int kVideo = 0, kSubtitle = 3;

const ctx::Context* FirstVideo(const sa::Media& media) {
    return sa::FirstStreamOfType(media, kVideo);
}
} // namespace

std::optional<bool> ThreedImpl::Get(const sa::Media& media) const {
    const auto* stream = FirstVideo(media);
    if (!stream) return std::nullopt;
    const auto type = ctx::GetStereo3D(*stream);
    if (!type) return std::nullopt;
    return *type != 0;
}

std::optional<bool> HdrImpl::Get(const sa::Media& media) const {
    // Stored numbers are those of the system library, so the format is
    // looked up by name rather than by a number of one library build.
    static const int kHdrFormat = ff::PixelFormatByName("yuv420p10le");
    const auto* stream = FirstVideo(media);
    if (!stream) return std::nullopt;
    const auto format = ctx::GetPixFmt(*stream);
    if (!format) return std::nullopt;
    return kHdrFormat != AV_PIX_FMT_NONE && *format == kHdrFormat;
}

std::optional<bool> HfrImpl::Get(const sa::Media& media) const {
    const auto* stream = FirstVideo(media);
    if (!stream) return std::nullopt;
    const auto rate = ctx::GetFramerate(*stream);
    if (!rate) return std::nullopt;
    return std::fabs(*rate) > 40.0;
}

std::optional<int> ResolutionImpl::GetRaw(const sa::Media& media) const {
    const auto* stream = FirstVideo(media);
    if (!stream) return std::nullopt;
    const auto height = ctx::GetInt(*stream, "height");
    if (!height) return std::nullopt;
    // The magnitude of INT32_MIN does not fit: it is above every class.
    const int32_t h = *height == INT32_MIN ? INT32_MAX : (*height < 0 ? -*height : *height);
    const auto resolution = sa::ResolutionOfHeight(h);
    if (!resolution) return std::nullopt;
    return int(*resolution);
}

std::optional<int> SubsOriginImpl::GetRaw(const sa::Media& media) const {
    const auto* stream = sa::FirstStreamOfType(media, kSubtitle);
    if (!stream) return std::nullopt;
    const auto origin = ctx::GetSubsOrigin(*stream);
    if (!origin) return std::nullopt;
    return int(*origin);
}

} // namespace cr::value
