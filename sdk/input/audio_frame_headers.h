// Bit-level helpers for compressed audio read without a decoder: the AAC
// decoder configuration (AudioSpecificConfig) from what a container holds,
// and MPEG-1/2/2.5 audio frame headers with the frame's CRC.
#pragma once

#include "foundation/zcl/guid.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Where the AAC configuration comes from.
// The raw bytes of an ADTS frame header (4 bytes at least).
inline constexpr GUID aacSourceADTS = {
    0xAF5B7CB0, 0xA08E, 0x404A, {0xA3, 0xC0, 0x5C, 0x5E, 0xA1, 0xA8, 0xA0, 0x5C}};
// The object type indication and the decoder-specific bytes of an MP4
// sample description.
inline constexpr GUID aacSourceMP4 = {
    0x30F95BEB, 0xFDF4, 0x4A75, {0xB5, 0x97, 0x60, 0xCA, 0xF9, 0x3B, 0x39, 0xC4}};
// A matroska_aac_setup record.
inline constexpr GUID aacSourceMatroska = {
    0x5C2DE804, 0xEAEE, 0x4B8E, {0x8C, 0x14, 0x92, 0x07, 0xA2, 0x54, 0x9B, 0xBE}};

// The 40-byte track set-up handed over for aacSourceMatroska.
struct matroska_aac_setup {
    const char* codec_id;
    uint32_t unused[3];
    uint64_t codec_private_size; // at byte 24
    const void* codec_private;   // at byte 32
};
static_assert(sizeof(matroska_aac_setup) == 40);

// The AudioSpecificConfig; anything it cannot use throws exception_io_data.
std::vector<uint8_t> aac_config_from_container(const GUID& source, uint32_t object_type_indication,
                                               const void* data, std::size_t size);

struct mpeg_audio_header {
    uint32_t frameBytes;      // header included
    uint32_t bitrateIndex;
    uint32_t bitrate;         // kbit/s
    uint32_t sampleRateIndex;
    uint32_t sampleRate;
    uint32_t layer;           // 1, 2 or 3
    uint32_t version;         // 0 MPEG-1, 1 MPEG-2, 2 MPEG-2.5
    uint32_t channels;
    uint32_t samplesPerFrame;
    uint32_t channelMode;     // 3: single channel
    uint32_t modeExtension;
    bool hasCrc;
};

// False for anything that is not a usable frame header (free format, the
// reserved codes and the forbidden bit rate included).
bool mpeg_audio_parse_header(const uint8_t header[4], mpeg_audio_header& out);

// The CRC-16 of a Layer III frame (header bytes 2 and 3, then the side
// information after the stored CRC), to compare with bytes 4 and 5. The
// frame must hold the side information.
uint16_t mpeg_audio_header_crc(const uint8_t* frame, const mpeg_audio_header& header);
