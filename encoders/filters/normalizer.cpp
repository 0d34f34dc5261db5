// The normalizer.
#include "encoders/filters/normalizer.h"

#include "encoders/frontend/platform.h"
#include "encoders/frontend/jobs/sample_convert.h"
#include "encoders/frontend/util.h"
#include "encoders/sources/stream_format.h"

#include <cmath>
#include <limits>

namespace {
// Finds the peak of a whole stream while copying it to a file, then replays the file divided by a
// constant. The passes share the store, its file position and the peak, so scan must be called
// until it returns 0 before readSamples is first used; until then neither the peak nor the length
// is final. One sample width, chosen in the constructor, governs the stored frames, the peak
// search and the scaling.
template <typename T> double largestMagnitude(const T* samples, size_t count, double largest) {
    T peak = static_cast<T>(largest);
    for (size_t i = 0; i < count; ++i)
        peak = std::max(peak, std::fabs(samples[i]));
    return std::max(largest, static_cast<double>(peak));
}

template <typename T> void scale(T* samples, size_t count, T divisor) {
    for (size_t i = 0; i < count; ++i)
        samples[i] /= divisor;
}
} // namespace

Normalizer::Normalizer(std::shared_ptr<ISource> upstream, std::shared_ptr<FILE> store)
    : FilterBase(std::move(upstream)), m_store(std::move(store)) {
    const AudioStreamBasicDescription& in = m_upstream->getSampleFormat();
    m_format = makeLPCMDescription(in.mSampleRate, in.mChannelsPerFrame, needsDoublePrecision(in) ? 64 : 32,
                                   kAudioFormatFlagIsFloat);
    // A store passed in must be open for both writing and reading, as the two passes use the same
    // stream.
    if (!m_store) m_store.reset(platform::tmpfile("vaxe.norm"), std::fclose);
}

size_t Normalizer::scan(size_t count) {
    const size_t bytesPerFrame = m_format.mBytesPerFrame;
    m_buffer.resize(count * bytesPerFrame);
    const bool wide = m_format.mBitsPerChannel == 64;
    const size_t n = wide ? readSamplesAsFloat(m_upstream.get(), &m_scratch,
                                               reinterpret_cast<double*>(m_buffer.data()), count)
                          : readSamplesAsFloat(m_upstream.get(), &m_scratch,
                                               reinterpret_cast<float*>(m_buffer.data()), count);
    // Zero frames is taken as the end and rewinds the store, so count must not be 0 while input
    // remains. The seek is also what C requires between writing a stream and reading it back.
    if (n > 0) {
        m_framesScanned += n;
        if (std::fwrite(m_buffer.data(), bytesPerFrame, n, m_store.get()) != n)
            throwCrtError("write(fd(), bp, nc * m_asbd.mBytesPerFrame) < 0");
        const size_t samples = n * m_format.mChannelsPerFrame;
        // The running peak goes in and comes back, so it covers every block scanned so far.
        m_peak = wide ? largestMagnitude(reinterpret_cast<const double*>(m_buffer.data()), samples, m_peak)
                      : largestMagnitude(reinterpret_cast<const float*>(m_buffer.data()), samples, m_peak);
    } else if (std::fseek(m_store.get(), 0, SEEK_SET) != 0) {
        throwCrtError("_lseeki64(fd(), 0, SEEK_SET) < 0");
    }
    return n;
}

size_t Normalizer::readSamples(void* buffer, size_t count) {
    const size_t bytesPerFrame = m_format.mBytesPerFrame;
    // With a frame as the item size, fread counts whole frames.
    const size_t frames = std::fread(buffer, bytesPerFrame, count, m_store.get());
    // A store that fails to read would otherwise end the stream early, and a
    // truncated output would pass for a finished one.
    if (frames < count && std::ferror(m_store.get()))
        throwCrtError("Normalizer: reading the temporary file failed");
    // Silence is left alone, which avoids dividing by zero. A peak of 0.5 gives a divisor of about
    // 0.502 and lands at 0.99609375; a peak of 2 gives about 2.008, so loud input is turned down
    // the same way.
    if (m_peak > std::numeric_limits<float>::min()) {
        const size_t samples = frames * m_format.mChannelsPerFrame;
        if (m_format.mBitsPerChannel == 64)
            scale(static_cast<double*>(buffer), samples, m_peak / kTargetPeak);
        else
            scale(static_cast<float*>(buffer), samples, static_cast<float>(m_peak / kTargetPeak));
    }
    m_position += frames;
    return frames;
}
