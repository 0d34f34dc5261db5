// The ALAC decoder.
#include "encoders/alac/codec/alac_decoder.h"

namespace alac {

// Decodes a packet element by element, each carrying one channel or a pair, into interleaved
// samples. Init must accept a cookie before Decode does any work. Decode reads the element tags
// and places the channels, while decodeElement rebuilds the samples in m_mix, from where Decode
// copies them out before the next element overwrites them. The reader returns zeros past its end,
// so the overrun flag is tested at several points before results are used.
int32_t ALACDecoder::Init(const void* cookie, uint32_t size) {
    m_ready = readConfig(static_cast<const uint8_t*>(cookie), size, &m_config);
    return m_ready ? kALAC_NoError : kALAC_ParamError;
}

int32_t ALACDecoder::decodeElement(BitBuffer* bits, bool pair, uint32_t frameCapacity, uint32_t* frames) {
    BitBufferRead(bits, 4); // element instance tag
    if (BitBufferRead(bits, 12) != 0) return kALAC_ParamError;
    // Four flag bits: partial, two bits of shifted byte count, verbatim. A header of 10 (binary
    // 1010) means a partial element with one byte shifted out and coded residuals.
    const uint32_t header = BitBufferRead(bits, 4);
    const bool partial = header >> 3;
    uint32_t bytesShifted = (header >> 1) & 3;
    const bool verbatim = header & 1;
    if (bytesShifted == 3) return kALAC_ParamError;
    uint32_t count = frameCapacity;
    if (partial) count = BitBufferRead(bits, 32);
    // A partial element states its own frame count in the packet. It must be bounded here because
    // the loops below index buffers sized for frameCapacity.
    if (count > frameCapacity || bits->overrun) return kALAC_ParamError;
    const uint32_t channels = pair ? 2 : 1;
    for (auto& mix : m_mix)
        mix.resize(frameCapacity);
    m_residual.resize(frameCapacity);
    int32_t mixRes = 0;
    uint32_t mixBits = 0;

    if (!verbatim) {
        // A pair needs one more bit because a difference of two channels can be twice as large:
        // 24-bit stereo with one byte out gives 24 - 8 + 1 = 17. A 32-bit pair with nothing
        // shifted out would need 33 and is refused.
        const int32_t chanBits = int32_t(m_config.bitDepth) - int32_t(bytesShifted * 8) + (pair ? 1 : 0);
        if (chanBits < 1 || chanBits > 32) return kALAC_ParamError;
        mixBits = BitBufferRead(bits, 8);
        mixRes = int8_t(BitBufferRead(bits, 8));
        if (mixBits > 31) return kALAC_ParamError;
        uint32_t mode[2], denShift[2], pbFactor[2], order[2];
        int16_t coefs[2][32];
        for (uint32_t ch = 0; ch < channels; ++ch) {
            uint32_t byte = BitBufferRead(bits, 8);
            mode[ch] = byte >> 4;
            denShift[ch] = byte & 15;
            byte = BitBufferRead(bits, 8);
            pbFactor[ch] = byte >> 5;
            order[ch] = byte & 31;
            for (uint32_t i = 0; i < order[ch]; ++i)
                coefs[ch][i] = int16_t(BitBufferRead(bits, 16));
            if (denShift[ch] == 0 && order[ch] != 0 && order[ch] != 31) return kALAC_ParamError;
        }
        // The low bytes of all samples lie before the residuals. This copy of the reader stays at
        // their start while the main one steps over them, so an overrun in that span shows up in
        // the main reader's flag.
        BitBuffer shiftBits = *bits;
        if (bytesShifted) BitBufferAdvance(bits, size_t(count) * channels * bytesShifted * 8);
        for (uint32_t ch = 0; ch < channels; ++ch) {
            // The packet scales pb in quarters: a factor of 4 keeps it as it is, a factor of 2
            // halves it.
            const GolombParams params{m_config.mb, (uint32_t(m_config.pb) * pbFactor[ch]) / 4, m_config.kb,
                                      uint32_t(chanBits)};
            if (!decodeResiduals(params, bits, m_residual.data(), count)) return kALAC_ParamError;
            // A nonzero mode adds a first pass in place over the residuals, using order 31 and no
            // transmitted coefficients, before the normal prediction.
            if (mode[ch] != 0)
                unpredict(m_residual.data(), m_residual.data(), count, nullptr, 31, chanBits, 0);
            unpredict(m_residual.data(), m_mix[ch].data(), count, coefs[ch], order[ch], chanBits,
                      denShift[ch]);
        }
        if (bytesShifted) {
            m_shift.resize(size_t(count) * channels);
            for (auto& low : m_shift)
                low = uint16_t(BitBufferRead(&shiftBits, bytesShifted * 8));
        }
    } else {
        const uint32_t chanBits = m_config.bitDepth;
        for (uint32_t i = 0; i < count; ++i)
            for (uint32_t ch = 0; ch < channels; ++ch)
                m_mix[ch][i] = wrapToBits(BitBufferRead(bits, chanBits), chanBits);
        // Verbatim samples already have their full depth, so shift bits in the header must not
        // take effect. mixRes is still 0, which skips the unmixing too.
        bytesShifted = 0;
    }
    if (bits->overrun) return kALAC_ParamError;

    for (uint32_t i = 0; i < count; ++i) {
        // Undoes the encoder's mix, where u = r + ((mixRes * v) >> mixBits) and v = l - r.
        // Subtracting the same rounded term restores l exactly, and l - v gives r.
        if (pair && mixRes != 0) {
            const int64_t u = m_mix[0][i], v = m_mix[1][i];
            const int64_t l = u + v - ((int64_t(mixRes) * v) >> mixBits);
            m_mix[0][i] = int32_t(uint32_t(uint64_t(l)));
            m_mix[1][i] = int32_t(uint32_t(uint64_t(l - v)));
        }
        // Low bytes are put back after unmixing because the encoder removed them before mixing.
        // They are interleaved by frame: channel 1 of frame 3 in a pair is entry 7.
        if (bytesShifted) {
            const uint32_t shift = bytesShifted * 8;
            for (uint32_t ch = 0; ch < channels; ++ch)
                m_mix[ch][i] = int32_t(uint32_t(m_mix[ch][i]) << shift | m_shift[size_t(i) * channels + ch]);
        }
    }
    *frames = count;
    return kALAC_NoError;
}

int32_t ALACDecoder::Decode(BitBuffer* bits, uint8_t* sampleBuffer, uint32_t frameCapacity,
                            uint32_t channelCount, uint32_t* outFrames) {
    *outFrames = 0;
    if (!m_ready || channelCount == 0) return kALAC_ParamError;
    const uint32_t bps = bytesPerSample(m_config.bitDepth);
    uint32_t channel = 0;
    bool framesKnown = false;
    uint32_t frames = 0;
    // Stops once all channels are filled, without needing an end tag. Elements without audio leave
    // the channel count alone, but each consumes bits, so the loop cannot run forever.
    while (channel < channelCount) {
        const uint32_t tag = BitBufferRead(bits, 3);
        if (bits->overrun) return kALAC_ParamError;
        if (tag == ID_SCE || tag == ID_LFE || tag == ID_CPE) {
            const bool pair = tag == ID_CPE;
            // Checked before decoding, so a pair cannot start on the last channel and write beyond
            // the frame.
            if (channel + (pair ? 2 : 1) > channelCount) return kALAC_ParamError;
            uint32_t count = 0;
            const int32_t status = decodeElement(bits, pair, frameCapacity, &count);
            if (status != kALAC_NoError) return status;
            // Every element of a packet carries the same frames; a packet that
            // disagrees would leave channels unwritten.
            if (framesKnown && count != frames) return kALAC_ParamError;
            framesKnown = true;
            frames = count;
            for (uint32_t ch = 0; ch < (pair ? 2u : 1u); ++ch, ++channel)
                for (uint32_t i = 0; i < count; ++i)
                    writeSample(sampleBuffer + (size_t(i) * channelCount + channel) * bps, m_mix[ch][i],
                                m_config.bitDepth);
        } else if (tag == ID_DSE) {
            BitBufferRead(bits, 4);
            const bool align = BitBufferRead(bits, 1);
            uint32_t count = BitBufferRead(bits, 8);
            // 255 announces a second length byte: 255 followed by 45 means 300 bytes to skip.
            if (count == 255) count += BitBufferRead(bits, 8);
            if (align) BitBufferByteAlign(bits);
            BitBufferAdvance(bits, size_t(count) * 8);
        } else if (tag == ID_FIL) {
            uint32_t count = BitBufferRead(bits, 4);
            // 15 announces an extra byte, less one: 15 followed by 0 gives 14 bytes.
            if (count == 15) count += BitBufferRead(bits, 8) - 1;
            BitBufferAdvance(bits, size_t(count) * 8);
        } else if (tag == ID_END) {
            break;
        } else {
            return kALAC_ParamError;
        }
        if (bits->overrun) return kALAC_ParamError;
    }
    // An end tag that came before every channel was filled leads here, and outFrames stays 0.
    if (channel != channelCount) return kALAC_ParamError;
    *outFrames = frames;
    return kALAC_NoError;
}

} // namespace alac
