// Packet decoding through the codec back end.
#include "encoders/sinks/codec/coreaudio_packet_decoder.h"

#include "encoders/sinks/codec/converter_impl.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>

namespace {
// Turns a converter that pulls its input into a decoder that is handed one packet per call. decode
// copies the packet into a member and starts a fill; the fill calls inputDataProc, which supplies
// that packet once and then answers that there is no data for now, so the converter does not take
// the pause for the end of the stream. An empty packet does signal the end. For HE-AAC, m_heState
// holds the first packet back, and the second call supplies both.
bool isHE(uint32_t id) {
    return id == fourcc("aach") || id == fourcc("aacp");
}

// Keeps the input's rate and channel count and picks only the sample type. It runs in the
// constructor's initializer list, so an unsupported codec throws before a converter is made.
AudioStreamBasicDescription outputFormatFor(const AudioStreamBasicDescription& input) {
    const uint32_t id = input.mFormatID;
    if (id == fourcc(".mp1") || id == fourcc(".mp2") || id == fourcc(".mp3") || id == fourcc("aac ") ||
        isHE(id))
        return makeLPCMDescriptionEx(input.mSampleRate, input.mChannelsPerFrame, 32, 32,
                                     kAudioFormatFlagIsFloat, kAudioFormatFlagIsAlignedHigh);
    if (id == fourcc("alac") && input.mFormatFlags >= 1 && input.mFormatFlags <= 4) {
        // Entry 0 is there so that the flags index directly: flags 3 give 24 valid bits, placed
        // high in 32-bit containers.
        static const uint32_t kBits[] = {0, 16, 20, 24, 32};
        return makeLPCMDescriptionEx(input.mSampleRate, input.mChannelsPerFrame, kBits[input.mFormatFlags],
                                     32, kAudioFormatFlagIsSignedInteger, kAudioFormatFlagIsAlignedHigh);
    }
    throw std::runtime_error("Not supported input codec");
}
} // namespace

CoreAudioPacketDecoder::CoreAudioPacketDecoder(const AudioStreamBasicDescription& inputFormat)
    : m_inputFormat(inputFormat), m_outputFormat(outputFormatFor(inputFormat)) {
    // Each decode sizes its output by the packet's frames: a count read from
    // a damaged file must not size it.
    if (m_inputFormat.mFramesPerPacket == 0 || m_inputFormat.mFramesPerPacket > kMaxFramesPerPacket)
        throw std::runtime_error("invalid frames per packet");
    m_converter = AudioConverterX(m_inputFormat, m_outputFormat);
    // Both counts are 0, declaring no priming or remainder; the reset after it lets the first
    // decode start afresh.
    AudioConverterPrimeInfo prime;
    checkCoreAudio(
        AudioConverterSetProperty(m_converter.get(), kAudioConverterPrimeInfo, sizeof prime, &prime),
        "AudioConverterSetProperty(m_converter, kAudioConverterPrimeInfo, sizeof(pinfo), &pinfo)");
    checkCoreAudio(AudioConverterReset(m_converter.get()), "AudioConverterReset(m_converter)");
    m_heState = isHE(m_inputFormat.mFormatID) ? 1 : 0;
}

// A packet still held belongs to the old position and must not be decoded ahead of the new one, so
// it goes along with the converter's state.
void CoreAudioPacketDecoder::reset() {
    checkCoreAudio(AudioConverterReset(m_converter.get()), "AudioConverterReset(m_converter)");
    m_heldPacket.clear();
    m_heState = isHE(m_inputFormat.mFormatID) ? 1 : 0;
}

void CoreAudioPacketDecoder::setMagicCookie(const std::vector<uint8_t>& cookie) {
    m_magicCookie = cookie;
    checkCoreAudio(AudioConverterSetProperty(m_converter.get(), kAudioConverterDecompressionMagicCookie,
                                             uint32_t(m_magicCookie.size()), m_magicCookie.data()),
                   "AudioConverterSetProperty(m_converter, kAudioConverterDecompressionMagicCookie, "
                   "cookie.size(), cookie.data())");
}

size_t CoreAudioPacketDecoder::decode(const void* packet, size_t size, std::vector<uint8_t>* output) {
    const auto* bytes = static_cast<const uint8_t*>(packet);
    // The output vector is left untouched here, so callers have to go by the returned 0 and not by
    // its size.
    if (m_heState == 1) {
        m_heldPacket.assign(bytes, bytes + size);
        m_heState = 2;
        return 0;
    }
    m_currentPacket.assign(bytes, bytes + size);
    m_currentSupplied = false;
    // One PCM packet is one frame, so this asks for exactly what one coded packet holds: 1024
    // frames of stereo float need 1024 * 8 = 8192 bytes.
    uint32_t npackets = m_inputFormat.mFramesPerPacket;
    output->resize(size_t(npackets) * m_outputFormat.mBytesPerFrame);
    AudioBufferList abl;
    abl.mNumberBuffers = 1;
    abl.mBuffers[0].mNumberChannels = m_outputFormat.mChannelsPerFrame;
    abl.mBuffers[0].mDataByteSize = uint32_t(output->size());
    abl.mBuffers[0].mData = output->data();
    OSStatus status = AudioConverterFillComplexBuffer(m_converter.get(), staticInputDataProc, this, &npackets,
                                                      &abl, nullptr);
    // Both are cleared before the status is checked, so a failed packet is not left behind when
    // the check throws.
    m_heldPacket.clear();
    m_currentPacket.clear();
    checkCoreAudio(
        status,
        "AudioConverterFillComplexBuffer(m_converter, staticInputDataProc, this, &npackets, &abl, nullptr)");
    // The fill has set the byte size to what it produced, which can be less than was asked for.
    return abl.mBuffers[0].mDataByteSize / m_outputFormat.mBytesPerFrame;
}

OSStatus CoreAudioPacketDecoder::staticInputDataProc(AudioConverterRef, uint32_t* packets,
                                                     AudioBufferList* data,
                                                     AudioStreamPacketDescription** descriptions,
                                                     void* userData) {
    return static_cast<CoreAudioPacketDecoder*>(userData)->inputDataProc(packets, data, descriptions);
}

OSStatus CoreAudioPacketDecoder::inputDataProc(uint32_t* packets, AudioBufferList* data,
                                               AudioStreamPacketDescription** descriptions) {
    std::vector<uint8_t>* supply = nullptr;
    OSStatus status = 0;
    // The held packet goes first to keep stream order. In the second HE-AAC call the converter
    // gets the held packet, then the current one, then the no-data status; if the current one is
    // empty, the end of the input follows the held packet directly.
    if (m_heState == 2) {
        supply = &m_heldPacket;
        m_heState = 0;
    } else if (!m_currentPacket.empty() && !m_currentSupplied) {
        supply = &m_currentPacket;
        m_currentSupplied = true;
    } else if (!m_currentPacket.empty()) {
        // This call's packet is in; the next comes with the next call.
        status = kAudioConverterErr_NoDataNow;
    }
    // Otherwise an empty packet: the end of the input.
    *packets = supply ? 1 : 0;
    data->mNumberBuffers = 1;
    data->mBuffers[0].mNumberChannels = m_inputFormat.mChannelsPerFrame;
    data->mBuffers[0].mDataByteSize = supply ? uint32_t(supply->size()) : 0;
    data->mBuffers[0].mData = supply ? supply->data() : nullptr;
    // A member, since the converter reads it through the pointer after this returns. The start
    // offset stays 0 because the buffer holds just this packet.
    m_packetDescription = AudioStreamPacketDescription{};
    m_packetDescription.mDataByteSize = data->mBuffers[0].mDataByteSize;
    if (descriptions) *descriptions = &m_packetDescription;
    return status;
}

AudioStreamBasicDescription alacInputFormat(AudioStreamBasicDescription format,
                                            const std::vector<uint8_t>& cookie) {
    // The result is either empty or 24 bytes long, so the fixed offsets below stay in range.
    std::vector<uint8_t> config = alacConfigOfCookie(cookie);
    if (config.empty()) throw std::runtime_error("Malformed ALAC magic cookie");
    // Big-endian: bytes 0, 0, 16, 0 give 4096 frames.
    const uint32_t frameLength =
        uint32_t(config[0]) << 24 | uint32_t(config[1]) << 16 | uint32_t(config[2]) << 8 | config[3];
    const uint32_t depth = config[5];
    const uint32_t channels = config[9];
    static const uint32_t kDepths[] = {16, 20, 24, 32};
    const auto* found = std::find(std::begin(kDepths), std::end(kDepths), depth);
    if (frameLength == 0 || channels == 0 || found == std::end(kDepths))
        throw std::runtime_error("Malformed ALAC magic cookie");
    // Valid flags from the container win over the cookie's depth. Otherwise the position in
    // kDepths gives them: 24 bits is at index 2, so flags 3.
    if (format.mFormatFlags < 1 || format.mFormatFlags > 4)
        format.mFormatFlags = uint32_t(found - kDepths) + 1;
    // Only a missing value is filled in; the upper limit is checked later, by the decoder's
    // constructor.
    if (format.mFramesPerPacket == 0) format.mFramesPerPacket = frameLength;
    return format;
}
