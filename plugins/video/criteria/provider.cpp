// Text forms of the providers.
#include "plugins/video/criteria/provider.h"

#include <array>

namespace provider {

namespace {
constexpr std::array<const char*, 3> kAudio{"tam_deridod", "tamberlyne", "ffmpeg"};
constexpr std::array<const char*, 3> kVideo{"tam_deridod", "tamberlyne", "S2 Splitter"};
} // namespace

std::span<const char* const> AudioTexts() { return kAudio; }
std::span<const char* const> VideoTexts() { return kVideo; }

std::ostream& operator<<(std::ostream& out, Audio value) {
    cr::WriteEnumText(out, int(value), kAudio);
    return out;
}
std::istream& operator>>(std::istream& in, Audio& value) {
    int v = 0;
    if (cr::ReadEnumText(in, v, kAudio)) value = Audio(v);
    return in;
}
std::ostream& operator<<(std::ostream& out, Video value) {
    cr::WriteEnumText(out, int(value), kVideo);
    return out;
}
std::istream& operator>>(std::istream& in, Video& value) {
    int v = 0;
    if (cr::ReadEnumText(in, v, kVideo)) value = Video(v);
    return in;
}

} // namespace provider
