// Stream descriptions and AAC configurations: the builders of linear-PCM
// descriptions, the reading of AAC magic cookies and AudioSpecificConfig into
// a description and a channel list, the rewriting of a configuration with an
// explicit program_config_element, and the wording of codec status codes.
//
// Cookies and configurations come from input files, so every reader here is
// bounded by its bytes: a short cookie fails with the cookie's error, a short
// configuration with "Unsupported AudioSpecificConfig".
#pragma once

#include "encoders/frontend/jobs/bit_stream.h"
#include "encoders/sources/coreaudio_types.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

AudioStreamBasicDescription makeLPCMDescription(double sampleRate, uint32_t channels, uint32_t bits,
                                                uint32_t typeFlags, uint32_t unpackedFlag = 0);
AudioStreamBasicDescription makeLPCMDescriptionEx(double sampleRate, uint32_t channels, uint32_t validBits,
                                                  uint32_t containerBits, uint32_t typeFlags,
                                                  uint32_t unpackedFlag = 0);

struct DescriptorHeader {
    uint8_t tag = 0;
    uint32_t size = 0;
    const uint8_t* body = nullptr;
};

// None when the bytes end before the header does.
std::optional<DescriptorHeader> readDescriptorHeader(const uint8_t* position, const uint8_t* end);

// The AudioSpecificConfig inside a cookie. Throws
// "Magic cookie format is different from expected!!".
std::vector<uint8_t> parseMagicCookie(const std::vector<uint8_t>& cookie);

struct AudioSpecificConfigHeader {
    uint8_t audioObjectType = 0;
    uint32_t samplingFrequencyIndex = 0;
    uint32_t samplingFrequency = 0;
    uint8_t channelConfiguration = 0;
};

// Reads the head of a configuration up to extensionFlag. With a writer, the
// head is copied to it with channelConfiguration replaced by newChannelConfig.
AudioSpecificConfigHeader parseAudioSpecificConfig(BitStream* reader, BitStream* writer = nullptr,
                                                   uint8_t newChannelConfig = 0);
// Replaces both outputs only on success.
void describeAudioSpecificConfig(const std::vector<uint8_t>& config, AudioStreamBasicDescription* format,
                                 std::vector<AudioChannelLabel>* channels);
// Throws "Unsupported channel layout" for more channels than the element
// rules place, BitStreamOverrun for an element cut short.
std::vector<AudioChannelLabel> parseProgramConfigElement(BitStream* reader);

struct PCELayout {
    uint32_t layoutTag;
    std::vector<bool> front; // true for a channel pair element
    std::vector<bool> side;
    std::vector<bool> back;
    uint8_t lfeCount;
};

const PCELayout* findPCELayout(uint32_t layoutTag);
void writeProgramConfigElement(BitStream* writer, uint32_t samplingFrequencyIndex, uint32_t layoutTag);
// Rewrites config with channelConfiguration 0 and an explicit element for the
// layouts that have one; leaves it alone for the others.
void addProgramConfigElement(std::vector<uint8_t>* config, uint32_t layoutTag);
// Puts a new AudioSpecificConfig into cookie and patches the enclosing sizes.
// A cookie whose ES or DecoderConfig header has no four-byte size to patch is
// refused with "Magic cookie format is different from expected!!".
void replaceDecoderSpecificInfo(std::vector<uint8_t>* cookie, const std::vector<uint8_t>& config);

std::string formatCoreAudioError(int32_t status, const char* call);
std::string toLowerString(const std::string& text);

// The four-character code as a 32-bit number, first character highest.
constexpr uint32_t fourcc(const char (&code)[5]) {
    return uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16 |
           uint32_t(uint8_t(code[2])) << 8 | uint32_t(uint8_t(code[3]));
}
