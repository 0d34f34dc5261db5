// The output writer of the encoders: encoders hand it one packet per call,
// the PCM path one block of frames.
#pragma once

#include "encoders/sources/source.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class ISink {
public:
    virtual ~ISink() = default;
    // data may be changed in place by sinks that convert before writing.
    // Throws std::runtime_error ("write failed: ...") when the output fails.
    virtual void writeSamples(void* data, size_t byteCount, size_t frameCount) = 0;
};

// Optional capabilities of sinks, found with dynamic_cast by the front end.

// Containers that hold chapters. Chapter pairs are (title, duration).
class IChapterWriter {
public:
    virtual ~IChapterWriter() = default;
    // Replaces the chapter list of the file.
    virtual void setChapters(const std::vector<Chapter>& chapters) = 0;
};

// Containers that hold cover images.
class IArtworkWriter {
public:
    virtual ~IArtworkWriter() = default;
    // Appends one image, kept in call order; the bytes are not checked.
    virtual void addArtwork(const std::string& image) = 0;
};

// Containers that record the stream's bit rates.
class IBitrateWriter {
public:
    virtual ~IBitrateWriter() = default;
    // The average bit rate in bit/s, given once after the last packet.
    virtual void setBitrate(uint32_t average) = 0;
};
