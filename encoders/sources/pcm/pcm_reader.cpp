/*
 * Gathers PCM bytes in a reusable staging buffer, swaps them there if asked, then unpacks them
 * into the caller's buffer and flips the sign last.
 */
#include "encoders/sources/pcm/pcm_reader.h"

#include "encoders/frontend/jobs/sample_convert.h"
#include "encoders/sinks/sample_kernels.h"

#include <limits>

size_t readPcmFrames(IInputStream* stream, std::vector<uint8_t>* readBuffer, const PcmReadLayout& layout,
                     void* buffer, size_t count) {
    size_t wanted = count * layout.fileBytesPerFrame;
    if (readBuffer->size() < wanted) readBuffer->resize(wanted);
    size_t got = 0;
    // One read may return less than asked, as a pipe does, so reading goes on until the request is
    // filled or the stream gives nothing more.
    while (got < wanted) {
        size_t piece = std::min<size_t>(wanted - got, std::numeric_limits<uint32_t>::max());
        int64_t n = stream->read(readBuffer->data() + got, static_cast<uint32_t>(piece));
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    // With 4-byte frames, 10 bytes make 2 frames, and the 2 bytes left over are not carried into
    // the next call.
    size_t frames = got / layout.fileBytesPerFrame;
    if (frames == 0) return 0;
    size_t bytes = frames * layout.fileBytesPerFrame;
    if (layout.swapBits) util::byteSwapSamples(readBuffer->data(), bytes, layout.swapBits);
    util::unpack(readBuffer->data(), buffer, &bytes, layout.fileBytesPerFrame / layout.channels,
                 layout.deliveredBytesPerFrame / layout.channels);
    if (layout.flipSign) util::flipSign8(buffer, frames * layout.channels);
    return frames;
}
