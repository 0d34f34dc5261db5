#include "sdk/filesystem/archive/inflate64.h"

#include <zlib.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

namespace tamberlyne_io {

namespace {

constexpr std::size_t window_size = 65536;
// Every Huffman code of the format is at most 15 bits long, so one lookup in
// a table of 2^15 entries decodes any symbol.
constexpr unsigned max_code_bits = 15;
constexpr std::size_t table_size = std::size_t(1) << max_code_bits;

// Length symbols 257 to 285. The last one is where Deflate64 differs from
// Deflate: base 3 with 16 extra bits instead of the fixed length 258.
constexpr uint16_t length_base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 3};
constexpr uint8_t length_extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16};
// Distance codes 0 to 31; codes 30 and 31 exist only in Deflate64.
constexpr uint32_t distance_base[32] = {1,    2,    3,    4,    5,    7,     9,     13,    17,    25,   33,
                                        49,   65,   97,   129,  193,  257,   385,   513,   769,   1025, 1537,
                                        2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr uint8_t distance_extra[32] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,  6,
                                        7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
// The order in which the code-length code's lengths are sent.
constexpr uint8_t code_length_order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// How decoding ends early; turned into a result code at the top.
struct stream_failure {
    int code;
};

// A decoding table: indexed by the next 15 input bits (first bit lowest),
// each entry holds symbol << 4 | code length; 0 marks bits that start no
// code (an incomplete code set).
struct huffman_table {
    std::vector<uint16_t> entries = std::vector<uint16_t>(table_size);

    void build(const uint8_t* lengths, unsigned count) {
        unsigned per_length[max_code_bits + 1] = {};
        for (unsigned i = 0; i < count; ++i)
            ++per_length[lengths[i]];
        per_length[0] = 0;
        // More codes of some length than the code space holds cannot be
        // decoded unambiguously.
        int left = 1;
        for (unsigned len = 1; len <= max_code_bits; ++len) {
            left = (left << 1) - static_cast<int>(per_length[len]);
            if (left < 0) throw stream_failure{Z_DATA_ERROR};
        }
        unsigned next[max_code_bits + 2] = {};
        for (unsigned len = 1; len <= max_code_bits; ++len)
            next[len + 1] = (next[len] + per_length[len]) << 1;
        std::fill(entries.begin(), entries.end(), uint16_t(0));
        for (unsigned symbol = 0; symbol < count; ++symbol) {
            const unsigned len = lengths[symbol];
            if (len == 0) continue;
            const unsigned code = next[len]++;
            unsigned reversed = 0;
            for (unsigned b = 0; b < len; ++b)
                reversed |= ((code >> b) & 1u) << (len - 1 - b);
            const uint16_t entry = static_cast<uint16_t>(symbol << 4 | len);
            for (std::size_t i = reversed; i < table_size; i += std::size_t(1) << len)
                entries[i] = entry;
        }
    }
};

class decoder {
public:
    decoder(const inflate64_input& in, const inflate64_output& out) : m_in(in), m_out(out) {}

    void run() {
        bool last = false;
        while (!last) {
            last = bits(1) != 0;
            switch (bits(2)) {
            case 0: stored_block(); break;
            case 1:
                build_fixed_tables();
                compressed_block(m_fixed_literals, m_fixed_distances);
                break;
            case 2:
                dynamic_tables();
                compressed_block(m_literals, m_distances);
                break;
            default: throw stream_failure{Z_DATA_ERROR};
            }
        }
        flush();
    }

    // Hands out what is still in the window after a failure.
    void flush_quietly() {
        if (m_pending > 0 && !m_stopped) flush();
    }

private:
    // ---- Input ----

    bool next_byte(uint8_t& out) {
        if (m_avail == 0) {
            if (m_ended) return false;
            m_avail = m_in(m_next);
            if (m_avail == 0) {
                m_ended = true;
                return false;
            }
        }
        out = *m_next++;
        --m_avail;
        return true;
    }

    // Fills the bit buffer to at least n bits; past the end of the input it
    // adds zero bits that may be looked at but never consumed.
    void need(unsigned n) {
        while (m_bit_count < n) {
            uint8_t byte = 0;
            if (!next_byte(byte)) m_padding += 8;
            m_bit_buffer |= uint64_t(byte) << m_bit_count;
            m_bit_count += 8;
        }
    }

    void drop(unsigned n) {
        if (n + m_padding > m_bit_count) throw stream_failure{Z_BUF_ERROR};
        m_bit_buffer >>= n;
        m_bit_count -= n;
    }

    uint32_t bits(unsigned n) {
        if (n == 0) return 0;
        need(n);
        const uint32_t value = static_cast<uint32_t>(m_bit_buffer & ((uint64_t(1) << n) - 1));
        drop(n);
        return value;
    }

    unsigned decode(const huffman_table& table) {
        need(max_code_bits);
        const uint16_t entry = table.entries[m_bit_buffer & (table_size - 1)];
        const unsigned len = entry & 15u;
        if (len == 0) {
            // Bits that start no code: a corrupt stream, unless they are only
            // the padding after the input ran out.
            if (m_padding > 0) throw stream_failure{Z_BUF_ERROR};
            throw stream_failure{Z_DATA_ERROR};
        }
        drop(len);
        return entry >> 4;
    }

    // ---- Output ----

    void put(uint8_t byte) {
        m_window[m_write] = byte;
        m_write = (m_write + 1) & (window_size - 1);
        ++m_pending;
        if (m_have < window_size) ++m_have;
        if (m_write == 0) flush();
    }

    // The bytes since the last flush lie contiguous at the window's end part,
    // since a flush happens at least whenever the write position wraps.
    void flush() {
        if (m_pending == 0) return;
        const std::size_t start = (m_write == 0 ? window_size : m_write) - m_pending;
        const std::size_t size = m_pending;
        m_pending = 0;
        if (m_out(m_window.data() + start, size) != 0) {
            m_stopped = true;
            throw stream_failure{Z_BUF_ERROR};
        }
    }

    void copy_match(uint32_t length, uint32_t distance) {
        if (distance > m_have) throw stream_failure{Z_DATA_ERROR};
        std::size_t from = (m_write + window_size - distance) & (window_size - 1);
        while (length-- > 0) {
            put(m_window[from]);
            from = (from + 1) & (window_size - 1);
        }
    }

    // ---- Blocks ----

    void stored_block() {
        // The rest of the current byte is padding.
        drop(m_bit_count % 8);
        const uint32_t len = bits(16);
        const uint32_t complement = bits(16);
        if ((len ^ 0xFFFFu) != complement) throw stream_failure{Z_DATA_ERROR};
        for (uint32_t i = 0; i < len; ++i) {
            uint8_t byte;
            if (m_bit_count >= 8) {
                byte = static_cast<uint8_t>(bits(8));
            } else if (!next_byte(byte)) {
                throw stream_failure{Z_BUF_ERROR};
            }
            put(byte);
        }
    }

    void compressed_block(const huffman_table& literals, const huffman_table& distances) {
        for (;;) {
            const unsigned symbol = decode(literals);
            if (symbol < 256) {
                put(static_cast<uint8_t>(symbol));
                continue;
            }
            if (symbol == 256) return;
            const unsigned index = symbol - 257;
            if (index >= 29) throw stream_failure{Z_DATA_ERROR};
            const uint32_t length = length_base[index] + bits(length_extra[index]);
            const unsigned code = decode(distances);
            if (code >= 32) throw stream_failure{Z_DATA_ERROR};
            const uint32_t distance = distance_base[code] + bits(distance_extra[code]);
            copy_match(length, distance);
        }
    }

    void build_fixed_tables() {
        if (m_fixed_ready) return;
        uint8_t lengths[288];
        std::memset(lengths, 8, 144);
        std::memset(lengths + 144, 9, 112);
        std::memset(lengths + 256, 7, 24);
        std::memset(lengths + 280, 8, 8);
        m_fixed_literals.build(lengths, 288);
        uint8_t distances[32];
        std::memset(distances, 5, 32);
        m_fixed_distances.build(distances, 32);
        m_fixed_ready = true;
    }

    void dynamic_tables() {
        const unsigned literal_count = bits(5) + 257;
        const unsigned distance_count = bits(5) + 1;
        const unsigned code_length_count = bits(4) + 4;
        if (literal_count > 286) throw stream_failure{Z_DATA_ERROR};

        uint8_t code_lengths[19] = {};
        for (unsigned i = 0; i < code_length_count; ++i)
            code_lengths[code_length_order[i]] = static_cast<uint8_t>(bits(3));
        huffman_table code_length_table;
        code_length_table.build(code_lengths, 19);

        uint8_t lengths[286 + 32] = {};
        const unsigned total = literal_count + distance_count;
        unsigned i = 0;
        while (i < total) {
            const unsigned symbol = decode(code_length_table);
            if (symbol < 16) {
                lengths[i++] = static_cast<uint8_t>(symbol);
                continue;
            }
            uint8_t value = 0;
            unsigned repeat;
            if (symbol == 16) {
                if (i == 0) throw stream_failure{Z_DATA_ERROR};
                value = lengths[i - 1];
                repeat = 3 + bits(2);
            } else if (symbol == 17) {
                repeat = 3 + bits(3);
            } else {
                repeat = 11 + bits(7);
            }
            if (i + repeat > total) throw stream_failure{Z_DATA_ERROR};
            while (repeat-- > 0)
                lengths[i++] = value;
        }
        // A block without an end-of-block code could never end.
        if (lengths[256] == 0) throw stream_failure{Z_DATA_ERROR};
        m_literals.build(lengths, literal_count);
        m_distances.build(lengths + literal_count, distance_count);
    }

    const inflate64_input& m_in;
    const inflate64_output& m_out;
    const uint8_t* m_next = nullptr;
    std::size_t m_avail = 0;
    bool m_ended = false;
    uint64_t m_bit_buffer = 0;
    unsigned m_bit_count = 0;
    unsigned m_padding = 0; // zero bits added after the input ended

    std::vector<uint8_t> m_window = std::vector<uint8_t>(window_size);
    std::size_t m_write = 0;   // next write position in the window
    std::size_t m_pending = 0; // written since the last flush
    std::size_t m_have = 0;    // valid history, up to the window size
    bool m_stopped = false;    // the output function asked to stop

    huffman_table m_literals;
    huffman_table m_distances;
    huffman_table m_fixed_literals;
    huffman_table m_fixed_distances;
    bool m_fixed_ready = false;
};

} // namespace

int inflate64_back(const inflate64_input& in, const inflate64_output& out) {
    std::unique_ptr<decoder> d;
    try {
        d = std::make_unique<decoder>(in, out);
        d->run();
        return Z_STREAM_END;
    } catch (const stream_failure& failure) {
        try {
            d->flush_quietly();
        } catch (const stream_failure&) {
            // The output function refused; nothing more to hand out.
        }
        return failure.code;
    } catch (const std::bad_alloc&) {
        return Z_MEM_ERROR;
    }
}

} // namespace tamberlyne_io
