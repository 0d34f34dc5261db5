// Text forms of the providers.
#include "plugins/video/criteria/provider.h"

#include <array>

namespace provider {

namespace {
// Ties each provider enumerator to its text by position, so the tables must keep the enums' order;
// the stream operators and the spans handed out share these tables.
constexpr std::array<const char*, 3> kAudio{"tam_deridod", "tamberlyne", "ffmpeg"};
constexpr std::array<const char*, 3> kVideo{"tam_deridod", "tamberlyne", "S2 Splitter"};
} // namespace

// The span refers to a table with static storage, so callers may keep it.
std::span<const char* const> AudioTexts() {
    return kAudio;
}
std::span<const char* const> VideoTexts() {
    return kVideo;
}

std::ostream& operator<<(std::ostream& out, Audio value) {
    return cr::WriteEnum(out, value, kAudio);
}
std::istream& operator>>(std::istream& in, Audio& value) {
    return cr::ReadEnum(in, value, kAudio);
}
std::ostream& operator<<(std::ostream& out, Video value) {
    return cr::WriteEnum(out, value, kVideo);
}
std::istream& operator>>(std::istream& in, Video& value) {
    return cr::ReadEnum(in, value, kVideo);
}

} // namespace provider
