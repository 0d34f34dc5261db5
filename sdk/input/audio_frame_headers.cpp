/*
 * Reads compressed-audio headers bit by bit. One path turns what a container holds into AAC
 * configuration bytes: an ADTS header is repacked, while MP4 and Matroska data are copied after
 * their type has been checked. The other path parses a four-byte MPEG audio header into a record,
 * and that record tells the CRC function how much side information to cover, so parsing has to
 * succeed first. No state is kept between calls.
 */
#include "sdk/input/audio_frame_headers.h"

#include "sdk/service/exceptions.h"

#include <cstring>
#include <string_view>

using tamberlyne_io::exception_io_data;

namespace {

// Bits counted from the most significant bit of the first byte.
uint32_t bitsAt(const uint8_t* data, unsigned first, unsigned count) {
    uint32_t value = 0;
    // For the bytes FF FB, first 11 with count 2 gives 3, and first 13 with count 2 gives 1.
    for (unsigned i = first; i < first + count; ++i) value = value << 1 | ((data[i / 8] >> (7 - i % 8)) & 1);
    return value;
}

std::vector<uint8_t> copyOf(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    return size == 0 ? std::vector<uint8_t>() : std::vector<uint8_t>(bytes, bytes + size);
}

} // namespace

std::vector<uint8_t> aac_config_from_container(const GUID& source, uint32_t object_type_indication,
                                               const void* data, std::size_t size) {
    if (source == aacSourceADTS) {
        const auto* header = static_cast<const uint8_t*>(data);
        // Four bytes are needed because the channel field starts at the last bit of byte 2 and
        // ends in byte 3.
        if (header == nullptr || size < 4 || bitsAt(header, 0, 12) != 0xFFF) throw exception_io_data();
        const uint32_t objectType = bitsAt(header, 16, 2) + 1;
        const uint32_t frequency = bitsAt(header, 18, 4);
        const uint32_t channels = bitsAt(header, 23, 3);
        if (frequency > 12) throw exception_io_data();
        // Packs 5 bits of object type, 4 of frequency index and 4 of channels, followed by three
        // zero bits. The header FF F1 50 80 gives type 2, index 4 and 2 channels, packed as 12 10.
        return {static_cast<uint8_t>(objectType << 3 | frequency >> 1),
                static_cast<uint8_t>((frequency & 1) << 7 | channels << 3)};
    }
    if (source == aacSourceMP4) {
        if (object_type_indication != 64 && (object_type_indication < 102 || object_type_indication > 104))
            throw exception_io_data();
        return copyOf(data, size);
    }
    if (source == aacSourceMatroska) {
        if (data == nullptr || size != sizeof(matroska_aac_setup)) throw exception_io_data();
        matroska_aac_setup setup;
        std::memcpy(&setup, data, sizeof setup);
        const std::string_view id = setup.codec_id != nullptr ? setup.codec_id : "";
        // The slash matters: a suffix after "A_AAC/" passes, "A_AACX" does not. A null id has
        // become empty text and throws here.
        if (id != "A_AAC" && !id.starts_with("A_AAC/")) throw exception_io_data();
        if (setup.codec_private == nullptr && setup.codec_private_size != 0) throw exception_io_data();
        return copyOf(setup.codec_private, static_cast<std::size_t>(setup.codec_private_size));
    }
    throw exception_io_data();
}

bool mpeg_audio_parse_header(const uint8_t header[4], mpeg_audio_header& out) {
    // Kilobits per second by index: MPEG-1 layers I, II, III; MPEG-2 and 2.5
    // Layer I; MPEG-2 and 2.5 Layers II and III.
    static constexpr uint16_t bitrates[5][16] = {
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
    };
    static constexpr uint32_t baseRates[3] = {11025, 12000, 8000};
    if (bitsAt(header, 0, 11) != 0x7FF) return false;
    const uint32_t versionCode = bitsAt(header, 11, 2);
    const uint32_t layerCode = bitsAt(header, 13, 2);
    const uint32_t rateIndex = bitsAt(header, 20, 2);
    // These tests come before the table look-ups: rate index 3 would read past baseRates, and
    // layer code 0 would turn into layer 4.
    if (rateIndex == 3 || versionCode == 1 || layerCode == 0) return false;
    mpeg_audio_header h{};
    h.version = versionCode == 3 ? 0 : versionCode == 2 ? 1 : 2;
    h.layer = 4 - layerCode;
    h.hasCrc = bitsAt(header, 15, 1) == 0;
    h.bitrateIndex = bitsAt(header, 16, 4);
    const unsigned table = h.version == 0 ? h.layer - 1 : h.layer == 1 ? 3 : 4;
    h.bitrate = bitrates[table][h.bitrateIndex];
    if (h.bitrate == 0) return false;
    h.sampleRateIndex = rateIndex;
    h.sampleRate = baseRates[rateIndex] * (h.version == 0 ? 4 : h.version == 1 ? 2 : 1);
    h.samplesPerFrame = h.layer == 1 ? 384 : h.layer == 2 || h.version == 0 ? 1152 : 576;
    h.channelMode = bitsAt(header, 24, 2);
    h.modeExtension = bitsAt(header, 26, 2);
    h.channels = h.channelMode == 3 ? 1 : 2;
    const uint32_t padding = bitsAt(header, 22, 1);
    const uint32_t factor = h.layer == 1 ? 48000 : h.layer == 2 || h.version == 0 ? 144000 : 72000;
    // The factor is the samples per frame divided by 8, times 1000. MPEG-1 Layer III at 128 kbit/s
    // and 44100 Hz gives 144000 * 128 / 44100, cut to 417 bytes, or 418 with padding.
    h.frameBytes = factor * h.bitrate / h.sampleRate + padding * (h.layer == 1 ? 4 : 1);
    if (h.layer == 1) h.frameBytes &= ~3u;
    out = h;
    return true;
}

uint16_t mpeg_audio_header_crc(const uint8_t* frame, const mpeg_audio_header& header) {
    const std::size_t sideInfo = header.version == 0 ? (header.channels == 1 ? 17 : 32)
                                                      : (header.channels == 1 ? 9 : 17);
    uint32_t crc = 0xFFFF;
    auto feed = [&](uint8_t byte) {
        for (int bit = 7; bit >= 0; --bit) {
            const bool top = (crc & 0x8000) != 0;
            crc = (crc << 1) & 0xFFFF;
            // Message bits enter from the high end; the polynomial is applied when the bit leaving
            // the register differs from the incoming one.
            if (top != (((byte >> bit) & 1) != 0)) crc ^= 0x8005;
        }
    };
    feed(frame[2]);
    feed(frame[3]);
    // Starts at byte 6 to step over the stored CRC. MPEG-1 stereo covers 32 bytes, so such a frame
    // must hold at least 38.
    for (std::size_t i = 0; i < sideInfo; ++i) feed(frame[6 + i]);
    return static_cast<uint16_t>(crc);
}
