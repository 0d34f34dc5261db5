// Opus packet decoding through libopus.
#include "encoders/sources/ogg/opus_packet_decoder.h"

#include "encoders/sources/ogg/ogg_headers.h"
#include "encoders/sources/stream_format.h"

#include <stdexcept>

namespace {

// Turns Opus packets into interleaved 32-bit float frames at 48 kHz in WAVE channel order.
// setMagicCookie has layoutOf parse the set-up record, then creates either a plain decoder or a
// multistream one, and decode uses whichever exists. It has to run before decode, which otherwise
// throws. reset clears the signal history after a seek but keeps the configuration.
OpusModule& loadedOpusModule() {
    OpusModule& module = OpusModule::instance();
    if (!module.loaded()) throw std::runtime_error("libopus not loaded");
    return module;
}

} // namespace

// Throws before the object exists when libopus is missing, so the other methods can rely on
// m_module.
OpusPacketDecoder::OpusPacketDecoder() : m_module(loadedOpusModule()) {}

void OpusPacketDecoder::reset() {
    if (m_decoder) m_module.multistream_decoder_ctl(m_decoder.get(), OPUS_RESET_STATE);
    if (m_single) m_module.decoder_ctl(m_single.get(), OPUS_RESET_STATE);
}

// Reads the record that opusHeadToCookie builds: channels at byte 1, rate at 4 to 7, mapping
// family at 10, then the stream counts and the mapping table. A channel count of 0 on return means
// that the record is unusable.
OpusPacketDecoder::Layout OpusPacketDecoder::layoutOf(const std::vector<uint8_t>& cookie, unsigned* channels,
                                                      uint32_t* inputRate) {
    Layout layout;
    *channels = 0;
    *inputRate = 0;
    if (cookie.size() < 11) return layout;
    const unsigned n = cookie[1];
    // Big-endian: the bytes 00 00 BB 80 give 48000.
    const uint32_t rate = uint32_t(cookie[4]) << 24 | uint32_t(cookie[5]) << 16 | uint32_t(cookie[6]) << 8 |
                          uint32_t(cookie[7]);
    const unsigned family = cookie[10];
    // A mapping table needs 13 + n bytes, 19 for six channels; a shorter record is treated like
    // family 0.
    if (family == 0 || cookie.size() < n + 13) {
        // One stream; stereo is one coupled stream.
        layout.streams = 1;
        layout.coupled = n > 1 ? int(n) - 1 : 0;
        layout.mapping = {0, 1};
    } else {
        layout.streams = cookie[11];
        layout.coupled = cookie[12];
        const uint8_t* mapping = cookie.data() + 13;
        if (family == 1 && n <= 8) {
            // Reordering the table makes libopus itself write WAVE order, so no samples are moved
            // later. With six channels, output 3 (LFE) takes mapping[5].
            for (unsigned i = 0; i < n; ++i)
                layout.mapping.push_back(mapping[vorbisToWaveChannel(n, i)]);
        } else {
            layout.mapping.assign(mapping, mapping + n);
        }
    }
    if (n == 0 || rate == 0) return layout;
    *channels = n;
    *inputRate = rate;
    return layout;
}

void OpusPacketDecoder::setMagicCookie(const std::vector<uint8_t>& cookie) {
    unsigned n;
    uint32_t rate;
    Layout layout = layoutOf(cookie, &n, &rate);
    // An unusable record leaves the decoder as it was; in a new one the output format stays unset,
    // which OggSource detects.
    if (n == 0) return;
    // libopus reads one mapping entry per output channel: a family-0 header
    // that claims more than two channels gets zeros for the rest, which
    // libopus refuses with its own error.
    layout.mapping.resize(n, 0);
    int error = 0;
    OpusModule& module = m_module;
    // One stream with its channels in plain order, mono or stereo, needs no multistream decoder.
    if (layout.streams == 1 && layout.coupled == int(n) - 1 && n <= 2 &&
        (n == 1 ? layout.mapping[0] == 0 : layout.mapping[0] == 0 && layout.mapping[1] == 1)) {
        OpusDecoder* raw = m_module.decoder_create(48000, int(n), &error);
        if (error != OPUS_OK || !raw) throw std::runtime_error(m_module.strerror(error));
        // The deleter holds the module and not this object, so it doesn't depend on the packet
        // decoder's lifetime.
        m_single.reset(raw, [&module](OpusDecoder* d) { module.decoder_destroy(d); });
        // Only one of the two pointers is set at a time; decode and reset rely on that.
        m_decoder.reset();
        m_module.decoder_ctl(raw, OPUS_SET_COMPLEXITY_REQUEST, 10);
    } else {
        OpusMSDecoder* raw = m_module.multistream_decoder_create(48000, int(n), layout.streams, layout.coupled,
                                                                 layout.mapping.data(), &error);
        if (error != OPUS_OK || !raw) throw std::runtime_error(m_module.strerror(error));
        // Kept local until every stream is set up, so a failure in the loop frees it and leaves
        // the previous decoder in place.
        std::shared_ptr<OpusMSDecoder> decoder(
            raw, [&module](OpusMSDecoder* d) { module.multistream_decoder_destroy(d); });
        for (int s = 0; s < layout.streams; ++s) {
            OpusDecoder* stream = nullptr;
            // The state fetched here belongs to the multistream decoder and must not be destroyed
            // separately.
            error = m_module.multistream_decoder_ctl(decoder.get(), OPUS_MULTISTREAM_GET_DECODER_STATE_REQUEST, s,
                                                     &stream);
            if (error != OPUS_OK) throw std::runtime_error(m_module.strerror(error));
            m_module.decoder_ctl(stream, OPUS_SET_COMPLEXITY_REQUEST, 10);
        }
        m_decoder = std::move(decoder);
        m_single.reset();
    }
    m_layout = std::move(layout);
    inputFormat = AudioStreamBasicDescription{};
    // This also sets mFramesPerPacket back to 0, so decode measures it again from the next packet.
    inputFormat.mSampleRate = 48000;
    inputFormat.mFormatID = fourcc("opus");
    inputFormat.mChannelsPerFrame = n;
    m_outputFormat =
        makeLPCMDescriptionEx(48000, n, 32, 32, kAudioFormatFlagIsFloat, kAudioFormatFlagIsPacked);
}

// Decodes one packet into output, which is resized to fit, and returns the number of frames.
// Throws with libopus's message when the packet is refused.
size_t OpusPacketDecoder::decode(const void* packet, size_t size, std::vector<uint8_t>* output) {
    if (!m_decoder && !m_single) throw std::runtime_error("Opus decoder not configured");
    const auto* bytes = static_cast<const unsigned char*>(packet);
    if (inputFormat.mFramesPerPacket == 0) {
        int frames = m_module.packet_get_nb_samples(bytes, int32_t(size), 48000);
        if (frames > 0) inputFormat.mFramesPerPacket = uint32_t(frames);
    }
    // The room comes from the first packet; a later packet may be longer
    // (packets run up to 120 ms), so the room never falls below that.
    const size_t bytesPerFrame = m_outputFormat.mBytesPerFrame;
    const size_t room = std::max<size_t>(inputFormat.mFramesPerPacket, 5760);
    // For stereo, 8 bytes a frame, the minimum room of 5760 frames is 46080 bytes.
    output->resize(room * bytesPerFrame);
    float* pcm = reinterpret_cast<float*>(output->data());
    int frames = m_single ? m_module.decode_float(m_single.get(), bytes, int32_t(size), pcm, int(room), 0)
                          : m_module.multistream_decode_float(m_decoder.get(), bytes, int32_t(size), pcm,
                                                              int(room), 0);
    if (frames < 0) {
        // Nothing from a failed packet, nor from the one before it, is left for the caller.
        output->clear();
        throw std::runtime_error(m_module.strerror(frames));
    }
    // Cuts the buffer to what was decoded: 960 stereo frames leave 7680 bytes.
    output->resize(size_t(frames) * bytesPerFrame);
    return size_t(frames);
}
