// An input stream over bytes in memory, seekable like a regular file.
#pragma once

#include "encoders/sources/input_stream.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

// Serves reads from an owned byte vector through a single position, which reads advance and seeks
// replace.
class MemoryStream : public IInputStream {
public:
    explicit MemoryStream(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes)) {}
    bool seekable() override { return true; }
    int64_t read(void* buffer, uint32_t count) override {
        // The inner minimum keeps the subtraction from wrapping when the position is past the end:
        // at 12 of 10 bytes, 0 remain.
        size_t n = std::min<size_t>(count, m_bytes.size() - std::min<size_t>(m_position, m_bytes.size()));
        if (n) std::memcpy(buffer, m_bytes.data() + m_position, n);
        m_position += n;
        return int64_t(n);
    }
    int64_t seek(int64_t offset, int whence) override {
        int64_t base = whence == SEEK_CUR ? int64_t(m_position) : whence == SEEK_END ? size() : 0;
        // The base is never negative, so only a positive offset can overflow.
        if (offset > 0 && base > INT64_MAX - offset) return -1;
        int64_t target = base + offset;
        if (target < 0) return -1;
        // Targets beyond the end are accepted; a refused seek leaves the position untouched.
        m_position = size_t(target);
        return target;
    }
    int64_t tell() override { return int64_t(m_position); }
    int64_t size() override { return int64_t(m_bytes.size()); }

private:
    std::vector<uint8_t> m_bytes;
    size_t m_position = 0;
};
