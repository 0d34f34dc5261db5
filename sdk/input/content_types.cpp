/*
 * Reduces a content type to its bare lower-case media type and looks that up in a fixed table,
 * giving empty text when nothing matches.
 */
#include "sdk/input/content_types.h"

#include <cctype>
#include <cstring>

namespace {

// Compared exactly with the reduced text, so a new entry must be lower case and without spaces.
constexpr struct {
    const char* type;
    const char* extension;
} known_types[] = {
    {"audio/mpeg", "mp3"},       {"audio/mp3", "mp3"},    {"audio/mpeg3", "mp3"}, {"audio/x-mpeg", "mp3"},
    {"audio/aac", "aac"},        {"audio/aacp", "aac"},   {"audio/x-aac", "aac"}, {"audio/ogg", "ogg"},
    {"application/ogg", "ogg"},  {"audio/vorbis", "ogg"}, {"audio/opus", "opus"}, {"audio/flac", "flac"},
    {"audio/x-flac", "flac"},    {"audio/wav", "wav"},    {"audio/x-wav", "wav"}, {"audio/wave", "wav"},
    {"audio/vnd.wave", "wav"},   {"audio/mp4", "m4a"},    {"audio/x-m4a", "m4a"}, {"audio/webm", "webm"},
    {"audio/x-matroska", "mka"},
};

} // namespace

std::string audio_extension_for_content_type(const char* type) {
    if (type == nullptr) return {};
    std::string media;
    // "Audio/MPEG ; x=1" becomes "audio/mpeg", which gives "mp3".
    for (const char* p = type; *p && *p != ';'; ++p)
        if (!std::isspace(static_cast<unsigned char>(*p)))
            media += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    for (const auto& known : known_types)
        if (media == known.type) return known.extension;
    return {};
}
