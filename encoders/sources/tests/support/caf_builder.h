// CAF files put together by tests, chunk by chunk, with every field under
// the test's control (sizes included), so damaged files can be made exactly.
#pragma once

#include "encoders/sources/coreaudio_types.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

// Builds a CAF file in one growing byte buffer that starts with the file header. The typed methods
// each assemble a body and hand it to chunk(), which appends a header and that body and returns
// the builder, so calls can be strung together. Chunks land in call order, and nothing checks that
// they agree with each other.
class CafBuilder {
public:
    CafBuilder() : m_bytes{'c', 'a', 'f', 'f', 0, 1, 0, 0} {}

    // statedSize replaces the body's real size in the header.
    CafBuilder& chunk(const char* type, const std::vector<uint8_t>& body,
                      std::optional<int64_t> statedSize = std::nullopt) {
        // Exactly four characters are copied, so type must have at least four.
        m_bytes.insert(m_bytes.end(), type, type + 4);
        // Only the header field changes; the whole body still follows. A stated -1 becomes eight
        // 0xFF bytes.
        put(uint64_t(statedSize.value_or(int64_t(body.size()))), 8);
        m_bytes.insert(m_bytes.end(), body.begin(), body.end());
        return *this;
    }
    // CAF flags: bit 0 float, bit 1 little-endian.
    CafBuilder& desc(const char* id, double rate, uint32_t flags, uint32_t bytesPerPacket,
                     uint32_t framesPerPacket, uint32_t channels, uint32_t bits) {
        std::vector<uint8_t> body;
        // The double's bits go through an integer so that put() can write them big-endian: 44100.0
        // becomes 40 E5 88 80 and four zero bytes.
        uint64_t rateBits;
        std::memcpy(&rateBits, &rate, 8);
        put(&body, rateBits, 8);
        body.insert(body.end(), id, id + 4);
        for (uint32_t v : {flags, bytesPerPacket, framesPerPacket, channels, bits})
            put(&body, v, 4);
        return chunk("desc", body);
    }
    CafBuilder& chan(uint32_t tag, uint32_t bitmap, uint32_t descriptions, size_t extraBytes = 0) {
        std::vector<uint8_t> body;
        for (uint32_t v : {tag, bitmap, descriptions})
            put(&body, v, 4);
        // The extra bytes are zeros and independent of descriptions, so the stated count and the
        // space behind it can disagree.
        body.resize(body.size() + extraBytes);
        return chunk("chan", body);
    }
    CafBuilder& info(const std::vector<std::string>& texts) {
        std::vector<uint8_t> body;
        // texts alternates keys and values, hence half its size; each string is written with its
        // terminating zero.
        put(&body, texts.size() / 2, 4);
        for (const auto& t : texts)
            body.insert(body.end(), t.c_str(), t.c_str() + t.size() + 1);
        return chunk("info", body);
    }
    // Sizes (and frames when given) as variable-length integers.
    CafBuilder& pakt(int64_t packets, int64_t valid, int32_t priming, int32_t remainder,
                     const std::vector<uint32_t>& sizes = {}, const std::vector<uint32_t>& frames = {}) {
        std::vector<uint8_t> body;
        put(&body, uint64_t(packets), 8);
        put(&body, uint64_t(valid), 8);
        put(&body, uint32_t(priming), 4);
        put(&body, uint32_t(remainder), 4);
        // Size and frame count alternate per packet, and the shorter list simply runs out. Sizes
        // {300, 5} with frames {1024} give 82 2C, 88 00, 05. The packets field is not derived from
        // either list.
        for (size_t i = 0; i < std::max(sizes.size(), frames.size()); ++i) {
            if (i < sizes.size()) varint(&body, sizes[i]);
            if (i < frames.size()) varint(&body, frames[i]);
        }
        return chunk("pakt", body);
    }
    CafBuilder& data(const std::vector<uint8_t>& audio, std::optional<int64_t> statedSize = std::nullopt) {
        // The four zero bytes are the edit count and belong to the chunk size: 10 audio bytes give
        // 14.
        std::vector<uint8_t> body(4, 0);
        body.insert(body.end(), audio.begin(), audio.end());
        return chunk("data", body, statedSize);
    }
    const std::vector<uint8_t>& bytes() const { return m_bytes; }

    static void put(std::vector<uint8_t>* out, uint64_t value, int width) {
        for (int i = width - 1; i >= 0; --i)
            out->push_back(uint8_t(value >> (8 * i)));
    }
    static void varint(std::vector<uint8_t>* out, uint32_t value) {
        uint8_t groups[5];
        int n = 0;
        // The loop runs once even for 0, which must still yield a byte; 32 bits need at most five
        // groups of seven.
        do {
            groups[n++] = value & 0x7F;
            value >>= 7;
        } while (value);
        // Groups were collected lowest first, so they go out backwards, with the high bit on all
        // but the last: 300 is stored as 2C, 02 and written as 82 2C.
        while (n--)
            out->push_back(uint8_t(groups[n] | (n ? 0x80 : 0)));
    }

private:
    void put(uint64_t value, int width) { put(&m_bytes, value, width); }
    std::vector<uint8_t> m_bytes;
};
