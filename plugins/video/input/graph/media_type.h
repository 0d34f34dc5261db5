// Media types of the graph: what a pin connection carries (major type,
// subtype, format block), the identifiers the filters use, and the format
// blocks of video and subtitle streams.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "foundation/zcl/guid.h"

namespace graph {

// Major types.
inline constexpr GUID MEDIATYPE_Video{0x73646976, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID MEDIATYPE_Audio{0x73647561, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID MEDIATYPE_Text{0x73747874, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID MEDIATYPE_Stream{0xE436EB83, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
// The subtitle major type that subtitle filters take besides text.
inline constexpr GUID MEDIATYPE_Subtitle{0xE487EB08, 0x6B26, 0x4BE9, {0x9D, 0xD3, 0x99, 0x34, 0x34, 0xD3, 0x13, 0xFD}};

// Subtypes. A FOURCC subtype is the FOURCC in Data1 of the common base.
constexpr GUID FourccSubtype(uint32_t fourcc) {
    return GUID{fourcc, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}
constexpr uint32_t MakeFourcc(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}
// Planar 8-bit Y, then U, then V, chroma halved both ways (yuv420p).
inline constexpr GUID MEDIASUBTYPE_I420 = FourccSubtype(MakeFourcc('I', '4', '2', '0'));
// UTF-8 text samples, one cue per sample.
inline constexpr GUID MEDIASUBTYPE_UTF8{0x87C0B230, 0x03A8, 0x4FDF, {0x80, 0x10, 0xB2, 0x7A, 0x58, 0x48, 0x20, 0x0D}};
// Packets of a compressed stream, decoded by the FFmpeg codec named in the
// format block (FORMAT_FFmpegStream).
inline constexpr GUID MEDIASUBTYPE_FFmpegPacket{0x5C1B0E0A, 0x44F2, 0x4B7E, {0x9A, 0x0D, 0x6E, 0x21, 0x73, 0x3C, 0x51, 0x90}};

// Format types.
inline constexpr GUID FORMAT_None{0x0F6417D6, 0xC318, 0x11D0, {0xA4, 0x3F, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
// Format block: VideoFormat.
inline constexpr GUID FORMAT_VideoInfo{0x05589F80, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
// Format block: SubtitleFormat.
inline constexpr GUID FORMAT_SubtitleInfo{0xA33D2F7D, 0x96BC, 0x4337, {0xB2, 0x3B, 0xA8, 0xB9, 0xFB, 0xC2, 0x95, 0xE9}};
// Format block: the stream's codec parameters, owned by the splitter; see
// the splitter's header.
inline constexpr GUID FORMAT_FFmpegStream{0x1F3B8D52, 0x7C0E, 0x4A39, {0x8E, 0x44, 0x2B, 0x90, 0x6D, 0x15, 0xC7, 0x03}};

// A decoded picture's layout.
struct VideoFormat {
    int32_t width = 0;
    int32_t height = 0;
    // 100-ns units per frame; 0 when unknown.
    int64_t avg_time_per_frame = 0;
    // The picture's aspect (e.g. 16:9); 0:0 when square pixels.
    int32_t aspect_x = 0;
    int32_t aspect_y = 0;
};

// A subtitle stream's language and name, as UTF-8 texts in fixed fields.
struct SubtitleFormat {
    // ISO 639-2 code with its terminator, e.g. "eng".
    char language[4] = {};
    char name[256] = {};
};

// What a pin connection carries. Copyable value; the format block is bytes.
struct MediaType {
    GUID majortype{};
    GUID subtype{};
    bool fixed_size_samples = false;
    bool temporal_compression = false;
    uint32_t sample_size = 0;
    GUID formattype{};
    std::vector<uint8_t> format;

    // Stores a format block of a plain type and sets formattype.
    template <typename T> void SetFormat(const GUID& type, const T& block) {
        static_assert(std::is_trivially_copyable_v<T>);
        formattype = type;
        format.resize(sizeof(T));
        std::memcpy(format.data(), &block, sizeof(T));
    }
    // The format block read as T when formattype is type and the block is
    // large enough; false otherwise.
    template <typename T> bool GetFormat(const GUID& type, T& block) const {
        static_assert(std::is_trivially_copyable_v<T>);
        if (formattype != type || format.size() < sizeof(T)) return false;
        std::memcpy(&block, format.data(), sizeof(T));
        return true;
    }
};

bool operator==(const MediaType& a, const MediaType& b);

// A media type with major and subtype set and no format.
MediaType MakeMediaType(const GUID& major, const GUID& sub);

// "{8-4-4-4-12}" in upper-case hexadecimal digits.
std::string GuidText(const GUID& guid);
// Parses GuidText's form (braces optional, case ignored); false when the text
// is not one.
bool ParseGuid(const std::string& text, GUID& out);

} // namespace graph
