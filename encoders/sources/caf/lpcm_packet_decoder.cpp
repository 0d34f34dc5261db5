// Linear PCM packet decoding.
#include "encoders/sources/caf/lpcm_packet_decoder.h"

#include "encoders/frontend/jobs/sample_convert.h"
#include "encoders/sinks/sample_kernels.h"
#include "encoders/sources/stream_format.h"

#include <cstring>
#include <stdexcept>

// Input descriptions go through this test before decode() divides by their fields, so the order of
// checks matters: channels is known to be non-zero before the modulo uses it.
bool isValidLPCMDescription(const AudioStreamBasicDescription& format) {
    uint32_t channels = format.mChannelsPerFrame;
    uint32_t bits = format.mBitsPerChannel;
    if (channels < 1 || bits < 1 || bits > 64) return false;
    uint32_t frameBytes = format.mBytesPerFrame;
    if (frameBytes == 0 || frameBytes % channels != 0) return false;
    uint32_t sampleBytes = frameBytes / channels;
    // 20 bits in 3-byte samples pass, as 24 >= 20, while 24 bits in 2-byte samples fail, as 16 <
    // 24.
    return sampleBytes * 8 >= bits && sampleBytes <= 8;
}

void LPCMPacketDecoder::setMagicCookie(const std::vector<uint8_t>& cookie) {
    AudioStreamBasicDescription input;
    if (cookie.size() != sizeof(input)) throw std::runtime_error("invalid LPCM description");
    std::memcpy(&input, cookie.data(), sizeof(input));
    // A frame of 0 bytes or 0 channels would divide by zero below.
    if (!isValidLPCMDescription(input)) throw std::runtime_error("invalid LPCM description");
    bool isFloat = input.mFormatFlags & kAudioFormatFlagIsFloat;
    uint32_t bits = input.mBitsPerChannel;
    // Floats keep their own width, so 64-bit input stays 64-bit. Integers of any accepted width
    // get a 32-bit container.
    uint32_t container = isFloat ? bits : 32;
    // Both formats are set after the checks, so a cookie refused above leaves the earlier formats
    // in place.
    m_inputFormat = input;
    m_outputFormat = makeLPCMDescriptionEx(input.mSampleRate, input.mChannelsPerFrame, bits, container,
                                           isFloat ? uint32_t(kAudioFormatFlagIsFloat)
                                                   : uint32_t(kAudioFormatFlagIsSignedInteger),
                                           kAudioFormatFlagIsAlignedHigh);
}

size_t LPCMPacketDecoder::decode(const void* packet, size_t size, std::vector<uint8_t>* output) {
    // Without an accepted cookie the frame size is still 0, and the division below needs it
    // non-zero.
    if (m_inputFormat.mBytesPerFrame == 0) throw std::runtime_error("invalid LPCM description");
    const uint32_t inFrame = m_inputFormat.mBytesPerFrame;
    const uint32_t outFrame = m_outputFormat.mBytesPerFrame;
    const size_t frames = size / inFrame;
    // The packet is const and the byte swap works in place, so the whole frames are copied first.
    m_work.assign(static_cast<const uint8_t*>(packet),
                  static_cast<const uint8_t*>(packet) + frames * inFrame);
    if (m_inputFormat.mFormatFlags & kAudioFormatFlagIsBigEndian)
        // Whole containers swap, so samples held high in a wider container keep
        // their place.
        util::byteSwapSamples(m_work.data(), m_work.size(), inFrame / m_inputFormat.mChannelsPerFrame * 8);
    output->resize(frames * outFrame);
    // Passed by address: it goes in as the input size and comes back as the widened size, from
    // which the sample and frame counts below are taken.
    size_t bytes = m_work.size();
    util::unpack(m_work.data(), output->data(), &bytes, inFrame / m_inputFormat.mChannelsPerFrame,
                 outFrame / m_outputFormat.mChannelsPerFrame);
    // Unsigned samples have their midpoint at 0x80. Flipping the top bit after widening turns 0x80
    // into 0 and 0x00 into 0x80000000. Dividing by 4 fits because integer output uses 32-bit
    // containers.
    if (!(m_inputFormat.mFormatFlags & (kAudioFormatFlagIsFloat | kAudioFormatFlagIsSignedInteger)))
        util::flipSign8(output->data(), bytes / 4);
    return bytes / outFrame;
}
