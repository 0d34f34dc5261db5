// The output writer of the encoders: encoders hand it one packet per call,
// the PCM path one block of frames.
#pragma once

#include <cstddef>

class ISink {
public:
    virtual ~ISink() = default;
    // data may be changed in place by sinks that convert before writing.
    // Throws std::runtime_error ("write failed: ...") when the output fails.
    virtual void writeSamples(void* data, size_t byteCount, size_t frameCount) = 0;
};
