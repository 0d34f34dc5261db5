// The format of a file told by its first bytes, for content that comes with
// neither an extension nor a content type that names it (a web address
// served as "application/octet-stream", a local file with a wrong name).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace ffmpeg_decoder {

// The lower-case extension that stands for the format whose signature head
// begins with: "flac", "ogg", "wv", "m4a", "mp3" (an ID3v2 tag, or two
// MPEG audio frames in a row), "aac" (two ADTS frames in a row); empty when
// none is recognised. WAV is left to the player's PCM input. Never blocks.
std::string sniffedExtension(const uint8_t* head, std::size_t size);

} // namespace ffmpeg_decoder
