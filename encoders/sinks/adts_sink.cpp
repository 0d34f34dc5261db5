// ADTS framing.
#include "encoders/sinks/adts_sink.h"

#include "encoders/frontend/jobs/bit_stream.h"
#include "encoders/frontend/jobs/pcm_job.h"
#include "encoders/frontend/util.h"

#include <unistd.h>

namespace {

void copyBits(BitStream& from, BitStream& to, unsigned n) {
    to.putBits(from.getBits(n), n);
}

// Copies an optional field: its flag and, when set, its value.
void copyOptional(BitStream& from, BitStream& to, unsigned valueBits) {
    uint32_t present = from.getBits(1);
    to.putBits(present, 1);
    if (present) copyBits(from, to, valueBits);
}

// The program config element that follows the configuration's three flag
// bits, as a raw data block element: identifier, fields, byte alignment and
// an empty comment.
std::vector<uint8_t> rebuildProgramConfigElement(BitStream& in) {
    BitStream out;
    out.putBits(5, 3);
    copyBits(in, out, 10);
    uint32_t front = in.getBits(4), side = in.getBits(4), back = in.getBits(4);
    uint32_t lfe = in.getBits(2), data = in.getBits(3), coupling = in.getBits(4);
    out.putBits(front, 4);
    out.putBits(side, 4);
    out.putBits(back, 4);
    out.putBits(lfe, 2);
    out.putBits(data, 3);
    out.putBits(coupling, 4);
    copyOptional(in, out, 4);
    copyOptional(in, out, 4);
    copyOptional(in, out, 3);
    for (uint32_t i = 0; i < front + side + back; ++i)
        copyBits(in, out, 5);
    for (uint32_t i = 0; i < lfe + data; ++i)
        copyBits(in, out, 4);
    for (uint32_t i = 0; i < coupling; ++i)
        copyBits(in, out, 5);
    if (out.bitPos) out.putBits(0, 8 - unsigned(out.bitPos));
    out.putBits(0, 8);
    return out.data;
}

void writeAll(FILE* file, const void* bytes, size_t size) {
    if (size && ::write(fileno(file), bytes, size) < 0) throwCrtError("write failed");
}

} // namespace

ADTSSink::ADTSSink(const std::string& path, const std::vector<uint8_t>& audioSpecificConfig)
    : m_file(openOutputStream(path, "wb")) {
    BitStream config(audioSpecificConfig.data(), audioSpecificConfig.size());
    config.advance(5);
    m_samplingFrequencyIndex = config.getBits(4);
    if (m_samplingFrequencyIndex == 15) config.advance(24);
    m_channelConfiguration = config.getBits(4);
    // The three flag bits that follow come before the element.
    if (m_channelConfiguration != 0 || config.bitsLeft() <= 3) return;
    config.advance(3);
    m_pceBytes = rebuildProgramConfigElement(config);
}

void ADTSSink::writeSamples(void* data, size_t byteCount, size_t) {
    const uint32_t length = uint32_t(7 + m_pceBytes.size() + byteCount);
    const uint8_t header[7] = {
        0xFF,
        0xF1, // MPEG-4, layer 0, no CRC
        uint8_t(1 << 6 | (m_samplingFrequencyIndex & 0xF) << 2 | (m_channelConfiguration & 0x7) >> 2),
        uint8_t((m_channelConfiguration & 0x3) << 6 | (length >> 11 & 0x3)),
        uint8_t(length >> 3),
        uint8_t((length & 0x7) << 5 | 0x1F), // buffer fullness 0x7FF: variable rate
        0xFC,                                // one raw data block
    };
    writeAll(m_file.get(), header, sizeof header);
    writeAll(m_file.get(), m_pceBytes.data(), m_pceBytes.size());
    writeAll(m_file.get(), data, byteCount);
}
