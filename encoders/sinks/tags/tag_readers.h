// Tags of inputs whose decoder gives none: the ID3v2 tag of AIFF and MPEG
// audio files (through TagLib) and the information chunk of CAF files. Every
// result holds canonical keys. Each call leaves the stream where it found it,
// also when it throws.
#pragma once

#include "encoders/sources/input_stream.h"
#include "encoders/sources/source.h"

#include <cstdint>
#include <memory>
#include <vector>

TagMap readAIFFTags(const std::shared_ptr<IInputStream>& stream);
TagMap readMP3Tags(const std::shared_ptr<IInputStream>& stream);
// Empty when the file has no information chunk, or one larger than the
// bytes left in the file or than 16 MiB.
TagMap readCAFTags(const std::shared_ptr<IInputStream>& stream);
// An information chunk's payload: an entry count (not used), then
// NUL-terminated texts, key and value in turn. A later key wins; a last text
// without its NUL ends at the payload's end.
TagMap parseCAFInfo(const std::vector<uint8_t>& payload);
