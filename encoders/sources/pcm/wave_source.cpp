/*
 * Parses a RIFF or RF64 header front to back in the constructor, then serves frames from the data
 * chunk. Chunks are walked by reading an identifier and size and skipping those not wanted, with
 * fmt required before data. parseFormat settles the block size, delivered format and read layout,
 * on which the length computation, readSamples and seekTo all depend. Header skips are relative
 * seeks, so the order of the reads is what keeps the parser aligned.
 */
#include "encoders/sources/pcm/wave_source.h"

#include "encoders/frontend/util.h"
#include "encoders/sources/channel_layout.h"
#include "encoders/sources/stream_format.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace {

constexpr uint16_t kFormatPCM = 1;
constexpr uint16_t kFormatFloat = 3;
constexpr uint16_t kFormatExtensible = 0xFFFE;

// The sub-format GUIDs differ only in their first byte.
constexpr uint8_t kSubFormatTail[15] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                        0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

[[noreturn]] void fail(const char* text) {
    throw std::runtime_error(text);
}

// Packs the characters in the byte order read32 uses, so identifiers compare as plain numbers:
// "RIFF" is 0x46464952.
constexpr uint32_t tag(const char (&id)[5]) {
    return uint32_t(uint8_t(id[0])) | uint32_t(uint8_t(id[1])) << 8 | uint32_t(uint8_t(id[2])) << 16 |
           uint32_t(uint8_t(id[3])) << 24;
}

} // namespace

WaveSource::WaveSource(std::shared_ptr<IInputStream> stream, bool ignoreLength)
    : m_stream(std::move(stream)) {
    uint32_t size;
    uint32_t id = nextChunk(&size);
    if (id != tag("RIFF") && id != tag("RF64")) fail("WaveSource: not a wav file");
    const bool rf64 = id == tag("RF64");
    if (read32() != tag("WAVE")) fail("WaveSource: not a wav file");

    uint64_t dataSize = 0;
    if (rf64) {
        if (nextChunk(&size) != tag("ds64")) fail("WaveSource: ds64 is expected in RF64 file");
        // The fixed part is 28 bytes: 8 skipped, 8 of data size, 12 skipped. Any other size would
        // leave the next header read misaligned.
        if (size != 28) fail("WaveSource: RF64 with non empty chunk table is not supported");
        m_stream->seek(8, SEEK_CUR);
        dataSize = read64();
        m_stream->seek(12, SEEK_CUR);
    }
    // A file without the chunk ends this loop through the "Premature EOF" that nextChunk raises.
    while (nextChunk(&size) != tag("fmt "))
        skipChunk(size);
    parseFormat(size);
    while (nextChunk(&size) != tag("data"))
        skipChunk(size);
    if (!rf64) dataSize = size;

    // A size that is not a whole number of blocks is distrusted like a zero one: 10 bytes with
    // 4-byte blocks fall back to the file size below.
    if (ignoreLength || dataSize == 0 || dataSize % m_block_align)
        m_length = -1;
    else
        m_length = static_cast<int64_t>(dataSize / m_block_align);
    // Taken right after the data header, this is the origin for every seek.
    m_data_pos = m_stream->tell();
    int64_t total = m_stream->size();
    if (m_length < 0 && total > 0) m_length = std::max<int64_t>(total - m_data_pos, 0) / m_block_align;
}

void WaveSource::readBytes(void* buffer, uint32_t count) {
    if (m_stream->read(buffer, count) != count) fail("Premature EOF");
}

uint16_t WaveSource::read16() {
    uint8_t b[2];
    readBytes(b, 2);
    return static_cast<uint16_t>(b[0] | b[1] << 8);
}

uint32_t WaveSource::read32() {
    uint8_t b[4];
    readBytes(b, 4);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

uint64_t WaveSource::read64() {
    // The low half is read in its own statement, since the order of two reads within one
    // expression would be unspecified.
    uint64_t low = read32();
    return low | uint64_t(read32()) << 32;
}

uint32_t WaveSource::nextChunk(uint32_t* size) {
    uint32_t id = read32();
    *size = read32();
    return id;
}

// Chunks are padded to even length, so a size of 5 skips 6 bytes. The sum is 64-bit and cannot
// wrap at the largest size.
void WaveSource::skipChunk(uint32_t size) {
    // A failed skip shows as a short read of the next header.
    m_stream->seek(int64_t(size) + (size & 1), SEEK_CUR);
}

void WaveSource::parseFormat(uint32_t size) {
    if (size < 16) fail("WaveSource: fmt chunk too small");
    uint16_t formatTag = read16();
    bool isFloat;
    if (formatTag == kFormatPCM || formatTag == kFormatExtensible)
        isFloat = false;
    else if (formatTag == kFormatFloat)
        isFloat = true;
    else
        fail("WaveSource: not supported wave file");

    uint16_t channels = read16();
    uint32_t sampleRate = read32();
    uint32_t bytesPerSecond = read32();
    uint16_t blockAlign = read16();
    uint16_t bits = read16();
    uint16_t validBits = bits;
    // Sixteen bytes are consumed by now. This skips the rest including padding: size 16 gives 0,
    // 17 and 18 both give 2.
    if (formatTag != kFormatExtensible) m_stream->seek((size - 15) & ~1u, SEEK_CUR);

    // The products are formed in wider types because the fields are arbitrary: 65535 * 65535 still
    // fits 32 unsigned bits, and the byte rate needs 64.
    if (!channels || !sampleRate || !bytesPerSecond || !blockAlign || !bits || bits % 8 ||
        blockAlign != uint32_t(bits) * channels / 8 || bytesPerSecond != uint64_t(blockAlign) * sampleRate)
        fail("WaveSource: invalid wave fmt");
    if (channels > 8) fail("WaveSource: too many number of channels");

    if (formatTag == kFormatExtensible) {
        if (size < 40) fail("WaveSource: fmt chunk too small");
        read16(); // extension size
        validBits = read16();
        uint32_t mask = read32();
        // A mask with fewer bits than channels cannot label them all, so no layout is set.
        if (mask && static_cast<unsigned>(std::popcount(mask)) >= channels)
            m_channels = channelLabelsFromBitmap(mask, channels);
        uint8_t guid[16];
        readBytes(guid, 16);
        // The extensible fields end at byte 40; size 40 skips nothing, 41 skips 2.
        m_stream->seek((size - 39) & ~1u, SEEK_CUR);
        if (std::memcmp(guid + 1, kSubFormatTail, sizeof kSubFormatTail) != 0 ||
            (guid[0] != kFormatPCM && guid[0] != kFormatFloat))
            fail("WaveSource: not supported wave file");
        if (guid[0] == kFormatFloat) isFloat = true;
        if (validBits == 0 || validBits > bits) fail("WaveSource: invalid wave fmt");
    }

    if (isFloat) {
        if ((validBits != 16 && validBits != 24 && validBits != 32 && validBits != 64) || bits > 64)
            fail("WaveSource: not supported float format");
    } else if (bits > 32) {
        fail("WaveSource: not supported integer format");
    }

    m_block_align = blockAlign;
    if (isFloat) {
        // Valid widths of 24 and 32 bits both go into a 32-bit container.
        uint32_t container = validBits == 16 ? 16 : validBits == 64 ? 64 : 32;
        m_asbd = makeLPCMDescriptionEx(sampleRate, channels, validBits, container, kAudioFormatFlagIsFloat,
                                       kAudioFormatFlagIsAlignedHigh);
    } else {
        m_asbd = makeLPCMDescriptionEx(sampleRate, channels, validBits, 32, kAudioFormatFlagIsSignedInteger,
                                       kAudioFormatFlagIsAlignedHigh);
    }
    // swapBits keeps its default of 0, as RIFF samples are little-endian.
    m_layout.fileBytesPerFrame = blockAlign;
    m_layout.channels = channels;
    m_layout.deliveredBytesPerFrame = m_asbd.mBytesPerFrame;
    m_layout.flipSign = !isFloat && m_asbd.mBitsPerChannel <= 8;
}

size_t WaveSource::readSamples(void* buffer, size_t count) {
    // A seek beyond the end leaves nothing to read rather than a negative rest.
    if (m_length >= 0)
        count = static_cast<size_t>(std::min<int64_t>(count, std::max<int64_t>(m_length - m_position, 0)));
    if (count == 0) return 0;
    size_t frames = readPcmFrames(m_stream.get(), &m_readBuffer, m_layout, buffer, count);
    m_position += static_cast<int64_t>(frames);
    return frames;
}

void WaveSource::seekTo(int64_t frame) {
    if (m_stream->seek(m_data_pos + frame * m_block_align, SEEK_SET) < 0)
        throwCrtError("m_stream->seek(m_data_pos + count * m_block_align, SEEK_SET) < 0");
    // This may lie beyond m_length; readSamples then returns 0.
    m_position = frame;
}
