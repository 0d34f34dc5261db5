// Vorbis packet decoding through libvorbis.
#include "encoders/sources/ogg/vorbis_packet_decoder.h"

#include "encoders/sources/ogg/ogg_headers.h"
#include "encoders/sources/stream_format.h"

#include <stdexcept>

namespace {

// The constructor's initializer list calls this, so no decoder object comes into being without the
// library and the other methods use m_module without asking again.
VorbisModule& loadedVorbisModule() {
    VorbisModule& module = VorbisModule::instance();
    if (!module.loaded()) throw std::runtime_error("libvorbis not loaded");
    return module;
}

// The packet borrows the caller's bytes, which must outlive the call it is passed to. The b_o_s
// flag matters for headers: libvorbis refuses an identification header that is not marked as the
// beginning of the stream.
ogg_packet packetOf(const uint8_t* data, size_t size, bool first, int64_t granule, int64_t number) {
    ogg_packet packet{};
    packet.packet = const_cast<unsigned char*>(data);
    packet.bytes = long(size);
    packet.b_o_s = first ? 1 : 0;
    packet.e_o_s = 0;
    packet.granulepos = granule;
    packet.packetno = number;
    return packet;
}

} // namespace

VorbisPacketDecoder::VorbisPacketDecoder() : m_module(loadedVorbisModule()) {}

VorbisPacketDecoder::~VorbisPacketDecoder() {
    // Teardown runs in the reverse order of set-up, because the synthesis state refers to m_info.
    // Two flags are needed since a cookie can fail after the info and comment structures were
    // begun but before synthesis exists.
    if (m_initialized) {
        m_module.block_clear(&m_block);
        m_module.dsp_clear(&m_dsp);
    }
    if (m_headersBegun) {
        m_module.comment_clear(&m_comment);
        m_module.info_clear(&m_info);
    }
}

void VorbisPacketDecoder::reset() {
    if (m_initialized) m_module.synthesis_restart(&m_dsp);
}

void VorbisPacketDecoder::setMagicCookie(const std::vector<uint8_t>& cookie) {
    if (m_headersBegun) throw std::runtime_error("Vorbis headers already set");
    m_module.info_init(&m_info);
    m_module.comment_init(&m_comment);
    // Set before any parsing, so that a refused cookie still has its structures cleared by the
    // destructor and a second attempt is rejected.
    m_headersBegun = true;
    size_t at = 0;
    for (int k = 0; k < 3; ++k) {
        // The subtraction cannot wrap, as at never passes the cookie's end. Length bytes 0, 0, 0,
        // 30 at offset 0 put the packet at 4 to 33 and the next length at 34.
        if (cookie.size() - at < 4) throw std::runtime_error("Malformed Vorbis header packets");
        const size_t length = size_t(cookie[at]) << 24 | size_t(cookie[at + 1]) << 16 |
                              size_t(cookie[at + 2]) << 8 | size_t(cookie[at + 3]);
        at += 4;
        if (length > cookie.size() - at) throw std::runtime_error("Malformed Vorbis header packets");
        ogg_packet packet = packetOf(cookie.data() + at, length, k == 0, 0, k);
        if (m_module.synthesis_headerin(&m_info, &m_comment, &packet) < 0)
            throw std::runtime_error("Invalid Vorbis header packet");
        at += length;
    }
    if (m_module.synthesis_init(&m_dsp, &m_info) != 0) throw std::runtime_error("!?");
    if (m_module.block_init(&m_dsp, &m_block) != 0) {
        // m_initialized is still false here, so the destructor would not release the synthesis
        // state.
        m_module.dsp_clear(&m_dsp);
        throw std::runtime_error("!?");
    }
    m_initialized = true;
    // Entry j names the coded channel to fetch for output channel j. Three channels are coded
    // left, centre, right, so WAVE order needs 0, 2, 1.
    for (unsigned j = 0; j < unsigned(m_info.channels); ++j)
        m_order.push_back(int(vorbisToWaveChannel(unsigned(m_info.channels), j)));
    m_outputFormat = makeLPCMDescriptionEx(double(m_info.rate), uint32_t(m_info.channels), 32, 32,
                                           kAudioFormatFlagIsFloat, kAudioFormatFlagIsAlignedHigh);
}

size_t VorbisPacketDecoder::decode(const void* data, size_t size, std::vector<uint8_t>* output) {
    output->clear();
    if (!m_initialized) return 0;
    ogg_packet packet = packetOf(static_cast<const uint8_t*>(data), size, false, -1, 0);
    if (m_module.synthesis(&m_block, &packet) != 0) return 0;
    // The block is overlapped with the one before it, which is why the first packet after a
    // restart completes no frames.
    if (m_module.synthesis_blockin(&m_dsp, &m_block) != 0) throw std::runtime_error("!?");
    const int channels = m_info.channels;
    size_t total = 0;
    float** pcm = nullptr;
    int n;
    while ((n = m_module.synthesis_pcmout(&m_dsp, &pcm)) > 0) {
        output->resize(output->size() + size_t(n) * size_t(channels) * 4);
        // Computed afresh in each round because resize may have moved the storage.
        float* out = reinterpret_cast<float*>(output->data()) + total * size_t(channels);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < channels; ++j)
                *out++ = pcm[m_order[size_t(j)]][i];
        // Marks the frames as consumed; without it synthesis_pcmout would offer the same ones
        // again and the loop would not end.
        m_module.synthesis_read(&m_dsp, n);
        total += size_t(n);
    }
    return total;
}
