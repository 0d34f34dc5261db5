// Decoders of one compressed packet at a time, used by container readers.
#pragma once

#include "encoders/sources/coreaudio_types.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class IPacketDecoder {
public:
    virtual ~IPacketDecoder() = default;
    virtual void reset() = 0;
    // The PCM format decode delivers.
    virtual const AudioStreamBasicDescription& getSampleFormat() const = 0;
    // Throws std::runtime_error when the codec refuses the cookie.
    virtual void setMagicCookie(const std::vector<uint8_t>& cookie) = 0;
    // Replaces output with the packet's frames and returns their count.
    // Throws std::runtime_error on a damaged packet.
    virtual size_t decode(const void* packet, size_t size, std::vector<uint8_t>* output) = 0;
};
