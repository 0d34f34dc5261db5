/*
 * Turns a caller-supplied sample description into a read layout once, in the constructor, and then
 * serves frames through readPcmFrames. Reading and seeking both move the stream and m_position
 * together, so the position is right only while nothing else moves the stream. The description
 * must have at least one channel, since the frame size is divided by it.
 */
#include "encoders/sources/pcm/raw_source.h"

#include "encoders/frontend/util.h"
#include "encoders/sources/stream_format.h"

#include <cstdio>

RawSource::RawSource(std::shared_ptr<IInputStream> stream, const AudioStreamBasicDescription& format)
    : m_stream(std::move(stream)), m_asbd(format) {
    const bool isFloat = format.mFormatFlags & kAudioFormatFlagIsFloat;
    const bool isSigned = format.mFormatFlags & kAudioFormatFlagIsSignedInteger;
    if (isFloat) {
        m_outputFormat =
            makeLPCMDescriptionEx(format.mSampleRate, format.mChannelsPerFrame, format.mBitsPerChannel,
                                  format.mBitsPerChannel, kAudioFormatFlagIsFloat);
    } else {
        m_outputFormat =
            makeLPCMDescriptionEx(format.mSampleRate, format.mChannelsPerFrame, format.mBitsPerChannel, 32,
                                  kAudioFormatFlagIsSignedInteger, kAudioFormatFlagIsAlignedHigh);
    }
    // A negative size means the stream cannot tell, and the length then stays unknown.
    int64_t size = m_stream->size();
    if (size >= 0 && format.mBytesPerFrame) m_length = size / format.mBytesPerFrame;

    // The swap width follows the stored bytes, not the significant bits: a 20-bit big-endian
    // sample in 3 bytes is swapped as 24 bits.
    const unsigned sampleBytes = format.mBytesPerFrame / format.mChannelsPerFrame;
    m_layout.fileBytesPerFrame = format.mBytesPerFrame;
    m_layout.channels = format.mChannelsPerFrame;
    m_layout.deliveredBytesPerFrame = m_outputFormat.mBytesPerFrame;
    m_layout.swapBits =
        (format.mFormatFlags & kAudioFormatFlagIsBigEndian) && sampleBytes > 1 ? sampleBytes * 8 : 0;
    m_layout.flipSign = !isFloat && !isSigned;
}

size_t RawSource::readSamples(void* buffer, size_t count) {
    if (count == 0) return 0;
    size_t frames = readPcmFrames(m_stream.get(), &m_readBuffer, m_layout, buffer, count);
    m_position += static_cast<int64_t>(frames);
    return frames;
}

void RawSource::seekTo(int64_t frame) {
    if (m_stream->seek(frame * m_asbd.mBytesPerFrame, SEEK_SET) < 0)
        throwCrtError("m_stream->seek(count*m_asbd.mBytesPerFrame, SEEK_SET) < 0");
    // Reached only after the seek succeeded, so a failed one leaves the old position.
    m_position = frame;
}
