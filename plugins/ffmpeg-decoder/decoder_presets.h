// Decoder presets: which paths the external decoder claims (wildcard masks),
// under which name, which tag types may be written into such files, extra
// ffmpeg arguments and three switches. The list lives in one setting,
// cfg_decoders, stored in the configuration store; presets are exchanged
// with other users as "commandLineDecoders" XML files.
//
// Any thread: every reader and writer of the list takes decoderConfigLock.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/service/abort_callback.h"

namespace ffmpeg_decoder {

struct decoderDesc_t {
    enum : uint16_t {
        ffmpegWholeFileDecode = 0x0001,
        ffmpegCodecNames = 0x0002,
        ffmpegNoChapters = 0x0004,
        enabled = 0x0100,
    };

    // ";"-separated wildcard patterns; with "://" anywhere they are matched
    // against the whole path, else against its file-name part.
    std::string fileTypeMask;
    // Shown as "unnamed" when empty.
    std::string formatName;
    // "ID3v2", "ID3v1" and "APEv2" joined by "+", in that order; empty: no
    // tag writing.
    std::string tagFormats;
    std::string ffmpegExtraArgs;
    uint16_t flags = 0;

    bool operator==(const decoderDesc_t&) const = default;
};

// The eleven built-in presets, none of them enabled.
const std::vector<decoderDesc_t>& defaultDecoders();

// Guards the preset list and the file-type list. Never held while calling
// out to anything but string and list code.
std::mutex& decoderConfigLock();

// The preset list (loaded on first use: the stored list, else the defaults
// followed by the presets installed beside the plug-in) and its replacement,
// which is stored at once. Store errors propagate from set.
std::vector<decoderDesc_t> decodersGet();
// What a fresh profile starts with: the defaults, then the presets installed
// beside the plug-in.
std::vector<decoderDesc_t> freshProfileDecoders();
void decodersSet(const std::vector<decoderDesc_t>& list);

// The first enabled preset, in list order, whose mask claims path (the query
// after a "?" in the file-name part takes no part). False when none does.
// Never throws.
bool findDecoderDesc(const char* path, decoderDesc_t& out);
// The same over a given list; no lock taken.
bool findDecoderDescIn(const std::vector<decoderDesc_t>& list, const char* path, decoderDesc_t& out);

// Splits extra arguments: spaces (U+0020 only) outside double quotes
// separate, quotes group and are dropped, no empty argument is made, there
// is no escape.
std::vector<std::string> splitArguments(std::string_view text);

// The stored form of cfg_decoders: a 32-bit count, then per preset the four
// texts as 32-bit byte length and bytes, and the 16-bit flags; all
// little-endian. parse throws tamberlyne_io::exception_io_data_truncation on
// a list cut short.
std::vector<uint8_t> serializeDecoders(const std::vector<decoderDesc_t>& list);
std::vector<decoderDesc_t> parseDecoders(const void* data, std::size_t size);

// The exchange file: `<?xml version="1.0"?>` and the "commandLineDecoders"
// element, with no white space or line break of its own.
std::string exportDecoderConfig(const std::vector<decoderDesc_t>& list);

} // namespace ffmpeg_decoder
