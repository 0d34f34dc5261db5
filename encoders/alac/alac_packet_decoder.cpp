// The ALAC packet decoder and the reader steps that set it up.
#include "encoders/alac/alac_packet_decoder.h"

#include "encoders/frontend/jobs/sample_convert.h"
#include "encoders/sources/channel_layout.h"
#include "encoders/sources/stream_format.h"

#include <stdexcept>
#include <string>

namespace {

// Turns ALAC packets into PCM in 32-bit containers and builds the decoder from a track's cookie.
// The cookie is parsed into a stream format, the constructor checks that format and sizes the
// buffer from it, and setMagicCookie then configures the codec and compares the two. Decoding
// needs both steps done, since the codec returns an error until a cookie has been accepted. Cookie
// and format faults share the one exception thrown here.
[[noreturn]] void malformed() {
    throw std::runtime_error("Malformed ALAC magic cookie");
}

// Codes above 4 give 0 just as code 0 does, and the constructor refuses a depth of 0.
uint32_t depthOfCode(uint32_t code) {
    static const uint32_t depths[] = {0, 16, 20, 24, 32};
    return code < 5 ? depths[code] : 0;
}

// Inverse of depthOfCode: 24 bits gives code 3, and code 3 gives 24 again. Other depths become 0,
// which the constructor then rejects.
uint32_t codeOfDepth(uint32_t depth) {
    switch (depth) {
    case 16:
        return 1;
    case 20:
        return 2;
    case 24:
        return 3;
    case 32:
        return 4;
    default:
        return 0;
    }
}

} // namespace

ALACPacketDecoder::ALACPacketDecoder(const AudioStreamBasicDescription& format)
    : m_inputFormat(format), m_bitDepth(depthOfCode(format.mFormatFlags)) {
    // These limits are checked before the buffer below is sized from the same numbers.
    if (!m_bitDepth || format.mChannelsPerFrame < 1 || format.mChannelsPerFrame > alac::kMaxChannels ||
        format.mFramesPerPacket < 1 || format.mFramesPerPacket > alac::kMaxFrameLength)
        malformed();
    m_outputFormat = makeLPCMDescriptionEx(format.mSampleRate, format.mChannelsPerFrame, m_bitDepth, 32,
                                           kAudioFormatFlagIsSignedInteger, kAudioFormatFlagIsAlignedHigh);
    m_decoder = std::make_shared<alac::ALACDecoder>();
    // Holds one full packet at the codec's packed sample size: 24-bit stereo with 4096 frames
    // needs 3 * 2 * 4096 = 24576 bytes.
    m_decodeBuffer.resize(size_t(alac::bytesPerSample(m_bitDepth)) * format.mChannelsPerFrame *
                          format.mFramesPerPacket);
}

void ALACPacketDecoder::setMagicCookie(const std::vector<uint8_t>& cookie) {
    if (m_decoder->Init(cookie.data(), uint32_t(cookie.size())) != alac::kALAC_NoError) malformed();
    const alac::ALACSpecificConfig& config = m_decoder->config();
    // The buffer was sized from the stream format while the codec decodes by the cookie, so
    // channels, depth and frame length must match. The sample rate affects neither and is not
    // compared.
    if (config.numChannels != m_inputFormat.mChannelsPerFrame || config.bitDepth != m_bitDepth ||
        config.frameLength != m_inputFormat.mFramesPerPacket)
        malformed();
}

size_t ALACPacketDecoder::decode(const void* packet, size_t size, std::vector<uint8_t>* output) {
    output->clear();
    if (size == 0) return 0;
    alac::BitBuffer bits;
    alac::BitBufferInit(&bits, static_cast<const uint8_t*>(packet), size);
    uint32_t frames = 0;
    // The frame limit is the one the buffer was sized for, so a packet claiming more frames gets
    // an error status instead of writing past the end.
    const int32_t status = m_decoder->Decode(&bits, m_decodeBuffer.data(), m_inputFormat.mFramesPerPacket,
                                             m_inputFormat.mChannelsPerFrame, &frames);
    if (status != alac::kALAC_NoError)
        throw std::runtime_error("ALACDecoder: decode error: " + std::to_string(status));
    size_t bytes = size_t(frames) * m_inputFormat.mChannelsPerFrame * alac::bytesPerSample(m_bitDepth);
    output->resize(size_t(frames) * m_outputFormat.mBytesPerFrame);
    // Widens packed samples to 4 bytes each. For 10 stereo frames of 24 bits, 60 bytes go in and
    // 80 come out.
    util::unpack(m_decodeBuffer.data(), output->data(), &bytes, alac::bytesPerSample(m_bitDepth), 4);
    return frames;
}

AudioStreamBasicDescription alacFormatFromCookie(const std::vector<uint8_t>& cookie) {
    alac::ALACSpecificConfig config;
    if (!alac::readConfig(cookie.data(), cookie.size(), &config)) malformed();
    AudioStreamBasicDescription format;
    format.mSampleRate = config.sampleRate;
    format.mFormatID = fourcc("alac");
    format.mFormatFlags = codeOfDepth(config.bitDepth);
    format.mFramesPerPacket = config.frameLength;
    format.mChannelsPerFrame = config.numChannels;
    return format;
}

namespace {

ALACTrackDecoder makeTrackDecoder(const AudioStreamBasicDescription& format,
                                  const std::vector<uint8_t>& cookie) {
    ALACTrackDecoder track;
    track.decoder = std::make_shared<ALACPacketDecoder>(format);
    track.decoder->setMagicCookie(cookie);
    track.pcmFormat = track.decoder->getSampleFormat();
    return track;
}

// Builds a layout holding only the ALAC tag for this channel count and lets the shared lookup turn
// it into labels.
ChannelLayout defaultLabels(uint32_t channels) {
    AudioChannelLayout layout{};
    layout.mChannelLayoutTag = alacChannelLayoutTag(channels);
    return channelLabelsForLayout(layout);
}

} // namespace

ALACTrackDecoder parseALACMagicCookie(const std::vector<uint8_t>& cookie) {
    ALACTrackDecoder track = makeTrackDecoder(alacFormatFromCookie(cookie), cookie);
    track.channels = defaultLabels(track.pcmFormat.mChannelsPerFrame);
    return track;
}

ALACTrackDecoder setupALACDecoder(const AudioStreamBasicDescription& desc, const std::vector<uint8_t>& cookie,
                                  bool fileHasLayout) {
    AudioStreamBasicDescription format = alacFormatFromCookie(cookie);
    if (desc.mChannelsPerFrame != format.mChannelsPerFrame || desc.mFormatFlags != format.mFormatFlags ||
        desc.mFramesPerPacket != format.mFramesPerPacket)
        malformed();
    // The description's rate replaces the cookie's, and a difference between the two is not an
    // error.
    format.mSampleRate = desc.mSampleRate;
    ALACTrackDecoder track = makeTrackDecoder(format, cookie);
    if (!fileHasLayout) track.channels = defaultLabels(format.mChannelsPerFrame);
    return track;
}
