/*
 * Checks that a media type maps to a file extension whatever its letter case, outer spaces or
 * parameters, and that null, empty or unlisted types give an empty string.
 */
#include "sdk/input/content_types.h"

#include <gtest/gtest.h>

namespace {

TEST(AudioContentTypes, MediaTypesNameTheirExtension) {
    // audio/mpegurl begins with audio/mpeg yet gives nothing, so the whole type has to match.
    const struct {
        const char* type;
        const char* extension;
    } cases[] = {
        {"audio/mpeg", "mp3"},
        {"Audio/MPEG", "mp3"},
        {"audio/aacp; charset=binary", "aac"},
        {" application/ogg ", "ogg"},
        {"audio/x-wav", "wav"},
        {"audio/flac", "flac"},
        {"audio/mpegurl", ""},
        {"text/html; charset=utf-8", ""},
        {"", ""},
        {nullptr, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(audio_extension_for_content_type(c.type), c.extension) << (c.type ? c.type : "null");
}

} // namespace
