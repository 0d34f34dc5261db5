// The file extension that stands for a web reply's audio content type, so
// that inputs which go by extensions can claim replies of addresses without
// one.
#pragma once

#include <string>

// The lower-case extension of the media type (parameters and case ignored),
// e.g. "mp3" for "audio/mpeg"; empty for a type that names no audio format.
std::string audio_extension_for_content_type(const char* type);
