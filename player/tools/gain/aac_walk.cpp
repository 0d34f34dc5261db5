// The raw data block walk to every global_gain.
#include "player/tools/gain/aac_walk.h"

#include <algorithm>
#include <cstring>

#include "player/tools/gain/gain_bits.h"

namespace lossless_gain {
namespace {

// Reads a block most significant bit first and never past its end: every
// read and skip is checked first, and a look ahead sees zeros beyond the
// last byte (a codeword matched there is refused when it is consumed).
class aac_bit_reader {
public:
    // The size is widened before it is multiplied, so the bit count cannot overflow a 32-bit
    // size_t.
    aac_bit_reader(const uint8_t* data, std::size_t size)
        : m_data(data), m_size(size), m_bits(uint64_t(size) * 8) {}
    // The next 32 bits, without moving.
    uint32_t peek32() const {
        // Up to 7 bits of the first byte may already be used, so 32 bits ahead can span 39; eight
        // bytes cover that. Position 13 means byte 1 and shift 5.
        const uint64_t byte = m_position / 8;
        const unsigned shift = static_cast<unsigned>(m_position % 8);
        uint64_t word = 0;
        if (byte + 8 <= m_size) {
            std::memcpy(&word, m_data + byte, 8);
            // The copy has the first byte lowest on a little-endian machine; the swap moves it to
            // the top, where the shift below expects the next bits.
            word = __builtin_bswap64(word);
        } else {
            for (unsigned i = 0; i < 8; ++i)
                word = word << 8 | (byte + i < m_size ? m_data[byte + i] : 0);
        }
        return static_cast<uint32_t>((word << shift) >> 32);
    }
    // Takes at most 32 bits. Zero is handled apart, because shifting a 32-bit value by 32 is
    // undefined.
    uint32_t read(unsigned count) {
        check(count);
        const uint32_t value = count == 0 ? 0 : peek32() >> (32 - count);
        m_position += count;
        return value;
    }
    void skip(uint64_t count) {
        check(count);
        m_position += count;
    }
    // Position 13 skips 3 bits. The outer remainder turns the 8 of an already aligned position
    // into 0.
    void align() { skip((8 - m_position % 8) % 8); }
    uint64_t position() const { return m_position; }

private:
    void check(uint64_t count) const {
        // Compares with what is left, because adding a huge count to the position could wrap
        // round. The position never passes the end, so the subtraction cannot go below zero.
        if (count > m_bits - m_position) throw exception_aacdec("AAC frame ends inside an element");
    }
    const uint8_t* m_data;
    std::size_t m_size;
    uint64_t m_bits;
    uint64_t m_position = 0;
};

// One codebook made ready for matching: a table indexed by the next
// primary_bits bits, whose entries either give the symbol and its length
// or point at a second table for the longer codes sharing that prefix.
// Codes that are not in the codebook have length 0.
class huffman_index {
public:
    static constexpr unsigned primary_bits = 9;

    // Works in three passes: find the longest code behind each 9-bit prefix, append a second table
    // for each such prefix, then fill in the symbols. A codebook without codes stays empty, and
    // the walk refuses it only when a stream needs it.
    explicit huffman_index(const aac_huffman_table& table) {
        if (table.count == 0) return;
        m_entries.assign(std::size_t(1) << primary_bits, entry{});
        // Per prefix, the longest code that continues it.
        std::vector<unsigned> longest(std::size_t(1) << primary_bits, 0);
        for (std::size_t symbol = 0; symbol < table.count; ++symbol) {
            const auto& code = table.codes[symbol];
            if (code.bits == 0 || code.bits > 24) continue;
            if (code.bits > primary_bits) {
                // The prefix is the code's first nine bits; a 12-bit code loses its last three.
                const uint32_t prefix = code.code >> (code.bits - primary_bits);
                longest[prefix] = std::max<unsigned>(longest[prefix], code.bits);
            }
        }
        for (uint32_t prefix = 0; prefix < longest.size(); ++prefix) {
            if (longest[prefix] == 0) continue;
            const unsigned extra = longest[prefix] - primary_bits;
            // The second table starts at the present end of the vector. Its place is kept as an
            // index, which stays valid when the resize moves the entries. With a longest code of
            // 12 bits, extra is 3 and 8 entries are added.
            m_entries[prefix] = {static_cast<uint32_t>(m_entries.size()), 0, static_cast<uint8_t>(extra)};
            m_entries.resize(m_entries.size() + (std::size_t(1) << extra), entry{});
        }
        for (std::size_t symbol = 0; symbol < table.count; ++symbol) {
            const auto& code = table.codes[symbol];
            // Must skip the same codes as the first pass, or a code would be filled in without a
            // second table made for it.
            if (code.bits == 0 || code.bits > 24) continue;
            const auto value = static_cast<uint32_t>(symbol);
            if (code.bits <= primary_bits) {
                // A short code owns each slot that begins with it. The 3-bit code 101 leaves 6
                // bits free and fills slots 320 to 383.
                const unsigned free = primary_bits - code.bits;
                const uint32_t first = code.code << free;
                for (uint32_t i = 0; i < (1u << free); ++i)
                    if (m_entries[first + i].extra == 0) m_entries[first + i] = {value, code.bits, 0};
            } else {
                const entry& head = m_entries[code.code >> (code.bits - primary_bits)];
                // The same within a second table: with extra 3, an 11-bit code has one free bit
                // and fills two entries, chosen by its last two bits. The vector no longer grows
                // in this pass, so the reference to the head stays valid.
                const unsigned free = primary_bits + head.extra - code.bits;
                const uint32_t low = code.code & ((1u << (code.bits - primary_bits)) - 1);
                for (uint32_t i = 0; i < (1u << free); ++i)
                    m_entries[head.value + (low << free) + i] = {value, code.bits, 0};
            }
        }
    }
    bool empty() const { return m_entries.empty(); }
    // The symbol of the next codeword, consumed.
    uint32_t decode(aac_bit_reader& bits) const {
        const entry& e = lookup(bits.peek32());
        // The skip checks the length against the block, which is what refuses a codeword completed
        // by the zeros beyond the end.
        bits.skip(e.length);
        return e.value;
    }
    // The same, and then the bits tail(symbol) gives (its sign bits) too.
    template <typename Tail> uint32_t decode(aac_bit_reader& bits, const Tail& tail) const {
        const entry& e = lookup(bits.peek32());
        bits.skip(e.length + tail(e.value));
        return e.value;
    }

private:
    struct entry {
        uint32_t value = 0; // the symbol, or where the second table starts
        uint8_t length = 0;
        uint8_t extra = 0; // bits of the second table; 0 for a symbol
    };
    const entry& lookup(uint32_t ahead) const {
        const entry* e = &m_entries[ahead >> (32 - primary_bits)];
        // Drops the nine bits already used and takes the next extra bits as the index. The test
        // for 0 also prevents a shift by 32.
        if (e->extra != 0) e = &m_entries[e->value + ((ahead << primary_bits) >> (32 - e->extra))];
        // Length 0 marks a slot that no code filled.
        if (e->length == 0) throw exception_aacdec("AAC codeword not in its codebook");
        return *e;
    }
    std::vector<entry> m_entries;
};

// Per spectral symbol: how many sign bits follow its codeword and how many
// escapes (codebook 11's value 16) follow those.
struct symbol_tail {
    uint8_t sign_bits;
    uint8_t escapes;
};

enum : uint32_t { window_eight_short = 2 };
// The codebooks from cb_noise upwards send no spectral values, which the spectral pass tests with
// a single comparison.
enum : uint32_t { cb_zero = 0, cb_reserved = 12, cb_noise = 13, cb_intensity2 = 14, cb_intensity = 15 };

// Values per codeword and the base of their digits in the symbol, by
// codebook; codebooks 1, 2, 5 and 6 code signed values and carry no sign
// bits.
constexpr uint32_t codebook_width[12] = {0, 4, 4, 4, 4, 2, 2, 2, 2, 2, 2, 2};
// A symbol is a number whose digits are the coded values: four digits in base 3 give 81 symbols,
// two in base 17 give 289. Entry 0 only fills the place of codebook 0.
constexpr uint32_t codebook_base[12] = {0, 3, 3, 3, 3, 9, 9, 8, 8, 13, 13, 17};
constexpr bool codebook_signed(uint32_t cb) {
    return cb == 1 || cb == 2 || cb == 5 || cb == 6;
}

} // namespace

// Prepares everything that depends on the tables alone, so that walking a block only looks things
// up. It keeps a reference to the source tables, which must therefore outlive it.
struct aac_block_walker::compiled {
    explicit compiled(const aac_tables& source) : tables(source), scalefactor(source.scalefactor) {
        for (uint32_t cb = 1; cb <= 11; ++cb) {
            spectral.emplace_back(source.spectral[cb - 1]);
            std::vector<symbol_tail> rows;
            for (std::size_t symbol = 0; symbol < source.spectral[cb - 1].count; ++symbol) {
                symbol_tail tail{0, 0};
                uint32_t rest = static_cast<uint32_t>(symbol);
                for (uint32_t i = 0; i < codebook_width[cb]; ++i) {
                    // Digits come out last value first, which does not matter as they are only
                    // counted. Symbol 275 of codebook 11 is 16 * 17 + 3: two values other than
                    // zero, so two sign bits, and one escape.
                    const uint32_t digit = rest % codebook_base[cb];
                    rest /= codebook_base[cb];
                    if (!codebook_signed(cb) && digit != 0) ++tail.sign_bits;
                    if (cb == 11 && digit == 16) ++tail.escapes;
                }
                rows.push_back(tail);
            }
            tails.push_back(std::move(rows));
        }
    }
    const aac_tables& tables;
    huffman_index scalefactor;
    std::vector<huffman_index> spectral; // codebooks 1 to 11 at 0 to 10
    std::vector<std::vector<symbol_tail>> tails;
};

namespace {

// The window layout of a channel stream. The defaults describe one long window in one group;
// icsInfo() replaces them with what the stream says.
struct ics_info {
    uint32_t max_sfb = 0;
    uint32_t window_sequence = 0;
    uint32_t num_windows = 1;
    uint32_t num_window_groups = 1;
    uint32_t window_group_length[8] = {1};
    bool isShort() const { return window_sequence == window_eight_short; }
};

struct section {
    uint32_t codebook, group, start, end;
};

class block_walker {
public:
    // The block is not copied, so it must stay in place during the walk. stats may be null, and
    // then nothing is counted.
    block_walker(const uint8_t* block, std::size_t size, const aac_stream_format& format,
                 const aac_block_walker::compiled& tables, aac_walk_stats* stats)
        : m_bits(block, size), m_format(format), m_tables(tables), m_stats(stats) {}

    // Goes through the elements until the end marker and returns the bit positions of the gains in
    // stream order. Channel elements carry no length, so their contents must be parsed to find the
    // next one; whatever cannot be parsed ends the walk with an exception. The list is moved out,
    // so a walker serves for one run.
    std::vector<uint64_t> run() {
        for (uint32_t element = 0;; ++element) {
            const uint32_t id = m_bits.read(3);
            switch (id) {
            case 0: // single channel
            case 3: // LFE
            {
                // The 4-bit instance tag; it has no effect on the layout.
                m_bits.skip(4);
                ics_info info;
                channelStream(info, false);
                break;
            }
            case 1:
                channelPair();
                break;
            case 2:
                throw exception_aacdec("AAC coupling channel elements are not supported");
            case 4:
                dataStream();
                break;
            case 5:
                if (element != 0)
                    throw exception_aacdec("AAC program config element after the first element");
                programConfig();
                break;
            case 6:
                fill();
                break;
            // Three bits leave only 7 here, the end marker. What follows it is not read.
            default:
                return std::move(m_gains);
            }
        }
    }

private:
    void channelPair() {
        m_bits.skip(4);
        const bool common = m_bits.read(1) != 0;
        if (m_stats) ++m_stats->channel_pairs;
        ics_info info;
        if (common) {
            if (m_stats) ++m_stats->common_window_pairs;
            icsInfo(info);
            const uint32_t ms = m_bits.read(2);
            if (ms == 3) throw exception_aacdec("AAC ms_mask_present 3 is reserved");
            // Mode 1 sends one bit per band and group, so 10 bands in 3 groups take 30 bits. Mode
            // 2 stands for all bands and sends none.
            if (ms == 1) m_bits.skip(uint64_t(info.max_sfb) * info.num_window_groups);
        }
        // Each channel needs its own copy: without a common window, each stream reads its own
        // layout into it.
        ics_info second = info;
        channelStream(info, common);
        channelStream(second, common);
    }

    void dataStream() {
        m_bits.skip(4);
        const bool align = m_bits.read(1) != 0;
        uint32_t count = m_bits.read(8);
        // A first byte of 255 is followed by a second one to add: 255 and 10 mean 265 bytes.
        if (count == 255) count += m_bits.read(8);
        if (align) m_bits.align();
        m_bits.skip(uint64_t(count) * 8);
    }

    void programConfig() {
        m_bits.skip(4 + 2 + 4);
        // The declarations on one line are evaluated from left to right, so the fields are read in
        // stream order.
        const uint32_t front = m_bits.read(4), side = m_bits.read(4), back = m_bits.read(4);
        const uint32_t lfe = m_bits.read(2), data = m_bits.read(3), coupling = m_bits.read(4);
        // Each of the three mixdown entries is one flag, followed by this many bits only if it is
        // set.
        const unsigned mixdown[3] = {4, 4, 3};
        for (const unsigned width : mixdown)
            if (m_bits.read(1) != 0) m_bits.skip(width);
        // Front, side, back and coupling entries take 5 bits, LFE and data entries 4. One each of
        // front, side, back and LFE makes 19 bits.
        m_bits.skip(uint64_t(front + side + back + coupling) * 5 + uint64_t(lfe + data) * 4);
        m_bits.align();
        // A byte-aligned comment ends the element: one byte of length, then the text.
        m_bits.skip(uint64_t(m_bits.read(8)) * 8);
    }

    void fill() {
        uint32_t count = m_bits.read(4);
        // 15 announces another byte: 15 and 10 give 24 bytes. If that byte is 0 the unsigned sum
        // wraps to 14, as intended by the format.
        if (count == 15) count += m_bits.read(8) - 1;
        // SBR data travels in fill elements, so it passes through unchanged.
        m_bits.skip(uint64_t(count) * 8);
    }

    void icsInfo(ics_info& info) {
        if (m_bits.read(1) != 0) throw exception_aacdec("AAC ics_reserved_bit is set");
        info.window_sequence = m_bits.read(2);
        m_bits.skip(1); // window_shape
        if (info.isShort()) {
            info.max_sfb = m_bits.read(4);
            const uint32_t grouping = m_bits.read(7);
            info.num_windows = 8;
            info.num_window_groups = 1;
            info.window_group_length[0] = 1;
            for (unsigned w = 1; w < 8; ++w) {
                // A set bit joins window w to the group before it, the highest bit standing for
                // window 1. The bits 1100000 give one group of three windows and five groups of
                // one.
                if (grouping & (0x40u >> (w - 1))) {
                    ++info.window_group_length[info.num_window_groups - 1];
                } else {
                    info.window_group_length[info.num_window_groups++] = 1;
                }
            }
            // Band numbers up to max_sfb later index the offset table, so the limit is checked
            // before they are used.
            if (info.max_sfb > aac_short_band_count[m_format.sampling_index])
                throw exception_aacdec("AAC max_sfb beyond the band table");
        } else {
            info.max_sfb = m_bits.read(6);
            info.num_windows = 1;
            info.num_window_groups = 1;
            info.window_group_length[0] = 1;
            if (info.max_sfb > aac_long_band_count[m_format.sampling_index])
                throw exception_aacdec("AAC max_sfb beyond the band table");
            // Prediction exists only for AAC Main, which no scaler takes:
            // the flag is all there is.
            m_bits.skip(1);
        }
    }

    void channelStream(ics_info& info, bool common) {
        // global_gain is the first field of a stream, before any window info. Its position is only
        // noted here; if the rest fails to parse, the exception discards the list.
        m_gains.push_back(m_bits.position());
        m_bits.skip(8);
        // With a common window the pair has already read the layout, and the stream does not
        // repeat it.
        if (!common) icsInfo(info);
        const bool isShort = info.isShort();
        if (m_stats && isShort) ++m_stats->short_streams;

        // Section data: the codebook of every band of every group.
        const unsigned lengthBits = isShort ? 3 : 5;
        const uint32_t escape = isShort ? 7 : 31, bandLimit = isShort ? 120 : 51;
        // The vector is a member so that its memory is reused from stream to stream.
        std::vector<section>& sections = m_sections;
        sections.clear();
        // Left uninitialised: the loop below moves on from a group only once its sections cover
        // each band below max_sfb, and later reads stay below that. Six bits keep max_sfb under
        // 64.
        uint8_t bandCodebook[8][64];
        for (uint32_t g = 0; g < info.num_window_groups; ++g) {
            uint32_t band = 0, count = 0;
            while (band < info.max_sfb) {
                // A section of length 0 does not advance the band, so the number of sections needs
                // a limit of its own.
                if (++count > bandLimit) throw exception_aacdec("AAC group with too many sections");
                const uint32_t codebook = m_bits.read(4);
                if (codebook == cb_reserved) throw exception_aacdec("AAC reserved codebook 12");
                uint32_t length = 0, increment;
                // An increment equal to the escape value means that another follows. With short
                // windows 7, 7, 2 gives 16; with long ones 31, 4 gives 35.
                do {
                    increment = m_bits.read(lengthBits);
                    length += increment;
                } while (increment == escape);
                const uint32_t end = band + length;
                // Checked before the loop below writes, which keeps it inside the array.
                if (end > bandLimit || end > info.max_sfb)
                    throw exception_aacdec("AAC section beyond max_sfb");
                for (uint32_t b = band; b < end; ++b)
                    bandCodebook[g][b] = static_cast<uint8_t>(codebook);
                if (length != 0) sections.push_back({codebook, g, band, end});
                if (m_stats) ++m_stats->sections[codebook];
                band = end;
            }
        }

        // Scale-factor data.
        bool firstNoise = true;
        for (uint32_t g = 0; g < info.num_window_groups; ++g)
            for (uint32_t b = 0; b < info.max_sfb; ++b) {
                const uint32_t codebook = bandCodebook[g][b];
                if (codebook == cb_zero) continue;
                // Only the first noise band of the whole stream, not of each group, is sent as 9
                // plain bits. Later ones use the scale-factor codebook like other bands.
                if (codebook == cb_noise && firstNoise) {
                    firstNoise = false;
                    m_bits.skip(9);
                    continue;
                }
                if (m_tables.scalefactor.empty())
                    throw exception_aacdec("AAC scale-factor codebook not available");
                // The value is dropped; decoding serves only to move past the codeword.
                m_tables.scalefactor.decode(m_bits);
            }

        // Pulse data.
        if (m_bits.read(1) != 0) {
            // The field holds the number of pulses less one. Each takes 9 bits after 6 bits of
            // start band, so a field of 1 means 24 bits.
            const uint32_t pulses = m_bits.read(2);
            m_bits.skip(6 + uint64_t(pulses + 1) * 9);
        }
        // TNS data.
        if (m_bits.read(1) != 0) {
            for (uint32_t w = 0; w < info.num_windows; ++w) {
                const uint32_t filters = m_bits.read(isShort ? 1 : 2);
                if (filters == 0) continue;
                const uint32_t resolution = m_bits.read(1);
                for (uint32_t f = 0; f < filters; ++f) {
                    m_bits.skip(isShort ? 4 : 6);
                    const uint32_t order = m_bits.read(isShort ? 3 : 5);
                    // A filter of order 0 ends here, with no direction, compression or coefficient
                    // bits.
                    if (order == 0) continue;
                    m_bits.skip(1);
                    const uint32_t compress = m_bits.read(1);
                    // A coefficient takes 3 or 4 bits by resolution, one fewer if compressed.
                    // Order 12 at the higher resolution without compression takes 48 bits.
                    m_bits.skip(uint64_t(order) * (resolution + 3 - compress));
                }
            }
        }
        if (m_bits.read(1) != 0) throw exception_aacdec("AAC gain control data is not supported");

        // Spectral data.
        for (const section& sec : sections) {
            // Zero, noise and intensity bands have no codewords here, so reading for them would
            // lose the place in the stream.
            if (sec.codebook == cb_zero || sec.codebook >= cb_noise) continue;
            const uint32_t lines =
                bandOffset(info, sec.group, sec.end) - bandOffset(info, sec.group, sec.start);
            spectral(sec.codebook, lines);
        }
    }

    // The first spectral line of band k within group g.
    uint32_t bandOffset(const ics_info& info, uint32_t g, uint32_t k) const {
        const uint32_t index = m_format.sampling_index;
        if (!info.isShort()) {
            const uint16_t* offsets = m_tables.tables.swb_offset_long[index];
            if (offsets == nullptr) throw exception_aacdec("AAC band table not available");
            return offsets[k];
        }
        const uint16_t* offsets = m_tables.tables.swb_offset_short[index];
        if (offsets == nullptr) throw exception_aacdec("AAC band table not available");
        // The windows of a short group are stored together, so offsets grow with the group's
        // length: offset 4 in a group of three windows becomes 12.
        return offsets[k] * info.window_group_length[g];
    }

    // Moves past the codewords of one section, each standing for two or four lines. An empty
    // codebook is refused first, as the lookup needs entries to index.
    void spectral(uint32_t codebook, uint32_t lines) {
        const huffman_index& index = m_tables.spectral[codebook - 1];
        if (index.empty()) throw exception_aacdec("AAC spectral codebook not available");
        const symbol_tail* tails = m_tables.tails[codebook - 1].data();
        const uint32_t width = codebook_width[codebook];
        const auto signBits = [tails](uint32_t symbol) { return tails[symbol].sign_bits; };
        for (uint32_t line = 0; line < lines; line += width) {
            // The codeword and its sign bits are consumed together, and the escapes follow them.
            // The decoded symbol is below the codebook's count, so it is a valid index into the
            // tails.
            const symbol_tail tail = tails[index.decode(m_bits, signBits)];
            for (unsigned e = 0; e < tail.escapes; ++e) {
                // N ones and a zero, then N + 4 bits. Values end below 2^13,
                // so a longer run is no escape at all.
                unsigned run = 0;
                while (m_bits.read(1) != 0)
                    if (++run > 8) throw exception_aacdec("AAC escape too long");
                // The bits 1110 make a run of 3, followed by 7 more bits. A pair with two escapes
                // goes through this twice.
                m_bits.skip(run + 4);
            }
        }
    }

    aac_bit_reader m_bits;
    aac_stream_format m_format;
    const aac_block_walker::compiled& m_tables;
    aac_walk_stats* m_stats;
    std::vector<uint64_t> m_gains;
    std::vector<section> m_sections;
};

// Gains may start at any bit, hence the bit access. The sum is formed in 64 bits and held to one
// byte: 250 + 10 gives 255, and 3 - 5 gives 0.
void applyAt(uint8_t* block, const std::vector<uint64_t>& positions, int32_t steps) {
    for (const uint64_t at : positions) {
        const int64_t old = read_bits(block, at, 8);
        write_bits(block, at, 8, static_cast<uint32_t>(std::clamp<int64_t>(old + steps, 0, 255)));
    }
}

} // namespace

// The compiled tables belong to the walker and are freed in the destructor, which stands here
// because only this file knows the complete type.
aac_block_walker::aac_block_walker(const aac_tables& tables) : m_compiled(new compiled(tables)) {}

aac_block_walker::~aac_block_walker() {
    delete m_compiled;
}

std::vector<uint64_t> aac_block_walker::gain_positions(const uint8_t* block, std::size_t size,
                                                       const aac_stream_format& format,
                                                       aac_walk_stats* stats) const {
    // The index selects entries of the band tables, so it is checked before the walk starts.
    if (format.sampling_index > 11) throw exception_aacdec("AAC sampling-frequency index without tables");
    return block_walker(block, size, format, *m_compiled, stats).run();
}

std::size_t aac_block_walker::apply(uint8_t* block, std::size_t size, const aac_stream_format& format,
                                    int32_t steps) const {
    // All positions are found before anything is written, so a block that fails to parse is left
    // untouched. The result counts the gains found, including those already at a limit.
    const auto positions = gain_positions(block, size, format);
    applyAt(block, positions, steps);
    return positions.size();
}

const aac_block_walker& aac_standard_walker() {
    // Built on first use and then shared, since preparing the codebooks is far more work than
    // looking them up.
    static const aac_block_walker walker(aac_standard_tables());
    return walker;
}

std::vector<uint64_t> aac_gain_positions(const uint8_t* block, std::size_t size,
                                         const aac_stream_format& format, const aac_tables& tables) {
    // Prepares the tables anew on each call; for many blocks, one aac_block_walker kept by the
    // caller avoids that.
    return aac_block_walker(tables).gain_positions(block, size, format);
}

std::size_t aac_apply(uint8_t* block, std::size_t size, const aac_stream_format& format, int32_t steps,
                      const aac_tables& tables) {
    return aac_block_walker(tables).apply(block, size, format, steps);
}

} // namespace lossless_gain
