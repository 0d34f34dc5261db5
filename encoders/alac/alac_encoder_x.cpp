// The ALAC encoder of the encoding jobs.
#include "encoders/alac/alac_encoder_x.h"

#include "encoders/frontend/jobs/sample_convert.h"
#include "encoders/sources/stream_format.h"

#include <algorithm>
#include <stdexcept>

namespace {
constexpr uint32_t kFramesPerPacket = 4096;
}

ALACEncoderX::ALACEncoderX(const AudioStreamBasicDescription& inputFormat)
    : m_encoder(std::make_shared<alac::ALACEncoder>()), m_inputFormat(inputFormat) {
    // Samples in wider containers (16 or 24 bits in 32) reach the codec packed.
    m_codecInputFormat = inputFormat;
    // Rounds the valid bits up to whole bytes: 24-bit stereo in 32-bit containers has 8 bytes per
    // frame in the source but 3 * 2 = 6 here, and 20 bits also take 3 bytes per sample.
    m_codecInputFormat.mBytesPerFrame = (inputFormat.mBitsPerChannel + 7) / 8 * inputFormat.mChannelsPerFrame;
    m_codecInputFormat.mBytesPerPacket =
        m_codecInputFormat.mFramesPerPacket * m_codecInputFormat.mBytesPerFrame;
    m_outputFormat = AudioStreamBasicDescription{};
    m_outputFormat.mFormatID = fourcc("alac");
    if (inputFormat.mFormatFlags & kAudioFormatFlagIsFloat)
        throw std::runtime_error("ALAC: Float PCM is not supported");
    // The format flags of ALAC carry the source bit depth as a code from 1 to 4, not as a number
    // of bits.
    switch (inputFormat.mBitsPerChannel) {
    case 16:
        m_outputFormat.mFormatFlags = 1;
        break;
    case 20:
        m_outputFormat.mFormatFlags = 2;
        break;
    case 24:
        m_outputFormat.mFormatFlags = 3;
        break;
    case 32:
        m_outputFormat.mFormatFlags = 4;
        break;
    default:
        throw std::runtime_error("ALAC: Not supported bit depth");
    }
    if (inputFormat.mFormatFlags & kAudioFormatFlagIsBigEndian)
        throw std::runtime_error("ALAC: Big endian input is not supported");
    m_outputFormat.mChannelsPerFrame = inputFormat.mChannelsPerFrame;
    m_outputFormat.mSampleRate = inputFormat.mSampleRate;
    m_outputFormat.mFramesPerPacket = kFramesPerPacket;
    // The codec gets this copy, so m_outputFormat stays as reported to callers.
    m_oafd = m_outputFormat;
    checkCoreAudio(m_encoder->InitializeEncoder(m_oafd), "m_encoder->InitializeEncoder(m_oafd)");
    m_outputRate = m_outputFormat.mSampleRate;
    // Sized for the source's own containers, since samples are read in that form and packed in the
    // same buffer afterwards.
    m_inputBuffer.resize(size_t(inputFormat.mBytesPerFrame) * kFramesPerPacket);
    // The codec never exceeds its verbatim size, which the input bytes bound.
    m_outputBuffer.resize(std::max(2 * m_inputBuffer.size(), m_encoder->MaxPacketSize(kFramesPerPacket)));
}

std::vector<uint8_t> ALACEncoderX::getMagicCookie() const {
    uint32_t size = m_encoder->GetMagicCookieSize(m_outputFormat.mChannelsPerFrame);
    std::vector<uint8_t> cookie(size);
    m_encoder->GetMagicCookie(cookie.data(), &size);
    return cookie;
}

// Source and sink must be set before. A result below `count` means that the source has ended.
uint32_t ALACEncoderX::encodeChunk(uint32_t count) {
    uint32_t packets = 0;
    for (; packets < count; ++packets) {
        const size_t frames = readSamplesFully(m_source.get(), m_inputBuffer.data(), kFramesPerPacket);
        if (frames == 0) break;
        size_t byteCount = frames * m_inputFormat.mBytesPerFrame;
        // Packing shrinks byteCount along with the data: 4096 frames of 24-bit stereo in 32-bit
        // containers go from 32768 to 24576 bytes.
        if (m_codecInputFormat.mBytesPerFrame < m_inputFormat.mBytesPerFrame)
            util::pack(m_inputBuffer.data(), &byteCount,
                       m_inputFormat.mBytesPerFrame / m_inputFormat.mChannelsPerFrame,
                       m_codecInputFormat.mBytesPerFrame / m_inputFormat.mChannelsPerFrame);
        // Goes in as the size of the PCM data and comes back as the size of the packet.
        int32_t size = int32_t(byteCount);
        checkCoreAudio(
            m_encoder->Encode(m_codecInputFormat, m_oafd, m_inputBuffer.data(), m_outputBuffer.data(), &size),
            "m_encoder->Encode(…)");
        m_sink->writeSamples(m_outputBuffer.data(), size_t(size), frames);
        // Counts packets, while m_samplesWritten counts PCM frames, one for all channels together.
        ++m_framesWritten;
        m_bytesWritten += uint64_t(size);
        m_samplesWritten += frames;
        // In kbit/s: 10000 bytes for 4096 frames at 44100 Hz make about 861. A short last packet
        // is measured over its own frames.
        m_currentBitrate = double(size) * m_outputRate * 8 / (double(frames) * 1000);
    }
    return packets;
}

double ALACEncoderX::overallBitrate() const {
    // Avoids dividing by zero before the first packet. The rate comes from the totals, so a short
    // packet weighs only as much as its length.
    if (m_samplesWritten == 0) return 0;
    return double(m_bytesWritten) * m_outputRate * 8 / (double(m_samplesWritten) * 1000);
}
