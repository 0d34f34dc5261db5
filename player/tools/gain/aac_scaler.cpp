// AAC scaling: the raw data block walk to every global_gain, the scaler and
// its factory.
#include "player/tools/gain/aac_scaler.h"

#include <algorithm>
#include <array>

#include "player/tools/gain/gain_bits.h"
#include "sdk/input/audio_frame_headers.h"
#include "sdk/service/exceptions.h"

using tamberlyne_io::exception_io_data;

namespace lossless_gain {
namespace {

class aac_bit_reader {
public:
    aac_bit_reader(const uint8_t* data, std::size_t size) : m_data(data), m_bits(uint64_t(size) * 8) {}
    uint32_t read(unsigned count) {
        check(count);
        const uint32_t value = read_bits(m_data, m_position, count);
        m_position += count;
        return value;
    }
    void skip(uint64_t count) {
        check(count);
        m_position += count;
    }
    void align() { skip((8 - m_position % 8) % 8); }
    uint64_t position() const { return m_position; }

private:
    void check(uint64_t count) const {
        if (m_position + count > m_bits) throw exception_aacdec("AAC frame ends inside an element");
    }
    const uint8_t* m_data;
    uint64_t m_bits;
    uint64_t m_position = 0;
};

// One codebook for matching: the codes of each length, sorted.
class huffman_index {
public:
    explicit huffman_index(const aac_huffman_table& table) {
        for (std::size_t symbol = 0; symbol < table.count; ++symbol) {
            const auto& entry = table.codes[symbol];
            if (entry.bits == 0 || entry.bits > 32) continue;
            m_byLength[entry.bits].push_back({entry.code, static_cast<uint16_t>(symbol)});
            m_longest = std::max<unsigned>(m_longest, entry.bits);
        }
        for (auto& codes : m_byLength)
            std::sort(codes.begin(), codes.end(),
                      [](const code& a, const code& b) { return a.value < b.value; });
    }
    bool empty() const { return m_longest == 0; }
    uint32_t decode(aac_bit_reader& bits) const {
        uint32_t value = 0;
        for (unsigned length = 1; length <= m_longest; ++length) {
            value = value << 1 | bits.read(1);
            const auto& codes = m_byLength[length];
            const auto found = std::lower_bound(codes.begin(), codes.end(), value,
                                                [](const code& c, uint32_t v) { return c.value < v; });
            if (found != codes.end() && found->value == value) return found->symbol;
        }
        throw exception_aacdec("AAC codeword not in its codebook");
    }

private:
    struct code {
        uint32_t value;
        uint16_t symbol;
    };
    std::array<std::vector<code>, 33> m_byLength;
    unsigned m_longest = 0;
};

struct compiled_tables {
    explicit compiled_tables(const aac_tables& source)
        : tables(source), scalefactor(source.scalefactor),
          spectral{huffman_index(source.spectral[0]), huffman_index(source.spectral[1]),
                   huffman_index(source.spectral[2]), huffman_index(source.spectral[3]),
                   huffman_index(source.spectral[4]), huffman_index(source.spectral[5]),
                   huffman_index(source.spectral[6]), huffman_index(source.spectral[7]),
                   huffman_index(source.spectral[8]), huffman_index(source.spectral[9]),
                   huffman_index(source.spectral[10])} {}
    const aac_tables& tables;
    huffman_index scalefactor;
    huffman_index spectral[11];
};

enum : uint32_t { window_eight_short = 2 };
enum : uint32_t { cb_zero = 0, cb_reserved = 12, cb_noise = 13, cb_intensity2 = 14, cb_intensity = 15 };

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
    block_walker(const uint8_t* block, std::size_t size, const aac_stream_format& format,
                 const compiled_tables& tables)
        : m_bits(block, size), m_format(format), m_tables(tables) {}

    std::vector<uint64_t> run() {
        for (uint32_t element = 0;; ++element) {
            const uint32_t id = m_bits.read(3);
            switch (id) {
            case 0: // single channel
            case 3: // LFE
            {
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
            default:
                return std::move(m_gains);
            }
        }
    }

private:
    void channelPair() {
        m_bits.skip(4);
        const bool common = m_bits.read(1) != 0;
        ics_info info;
        if (common) {
            icsInfo(info);
            const uint32_t ms = m_bits.read(2);
            if (ms == 3) throw exception_aacdec("AAC ms_mask_present 3 is reserved");
            if (ms == 1) m_bits.skip(uint64_t(info.max_sfb) * info.num_window_groups);
        }
        ics_info second = info;
        channelStream(info, common);
        channelStream(second, common);
    }

    void dataStream() {
        m_bits.skip(4);
        const bool align = m_bits.read(1) != 0;
        uint32_t count = m_bits.read(8);
        if (count == 255) count += m_bits.read(8);
        if (align) m_bits.align();
        m_bits.skip(uint64_t(count) * 8);
    }

    void programConfig() {
        m_bits.skip(4 + 2 + 4);
        const uint32_t front = m_bits.read(4), side = m_bits.read(4), back = m_bits.read(4);
        const uint32_t lfe = m_bits.read(2), data = m_bits.read(3), coupling = m_bits.read(4);
        const unsigned mixdown[3] = {4, 4, 3};
        for (const unsigned width : mixdown)
            if (m_bits.read(1) != 0) m_bits.skip(width);
        m_bits.skip(uint64_t(front + side + back + coupling) * 5 + uint64_t(lfe + data) * 4);
        m_bits.align();
        m_bits.skip(uint64_t(m_bits.read(8)) * 8);
    }

    void fill() {
        uint32_t count = m_bits.read(4);
        if (count == 15) count += m_bits.read(8) - 1;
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
                if (grouping & (0x40u >> (w - 1))) {
                    ++info.window_group_length[info.num_window_groups - 1];
                } else {
                    info.window_group_length[info.num_window_groups++] = 1;
                }
            }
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
        m_gains.push_back(m_bits.position());
        m_bits.skip(8);
        if (!common) icsInfo(info);

        // Section data: the codebook of every band of every group.
        const bool isShort = info.isShort();
        const unsigned lengthBits = isShort ? 3 : 5;
        const uint32_t escape = isShort ? 7 : 31, bandLimit = isShort ? 120 : 51;
        std::vector<section>& sections = m_sections;
        sections.clear();
        uint8_t bandCodebook[8][64] = {};
        for (uint32_t g = 0; g < info.num_window_groups; ++g) {
            uint32_t band = 0, count = 0;
            while (band < info.max_sfb) {
                if (++count > bandLimit) throw exception_aacdec("AAC group with too many sections");
                const uint32_t codebook = m_bits.read(4);
                if (codebook == cb_reserved) throw exception_aacdec("AAC reserved codebook 12");
                uint32_t length = 0, increment;
                do {
                    increment = m_bits.read(lengthBits);
                    length += increment;
                } while (increment == escape);
                const uint32_t end = band + length;
                if (end > bandLimit || end > info.max_sfb)
                    throw exception_aacdec("AAC section beyond max_sfb");
                for (uint32_t b = band; b < end; ++b)
                    bandCodebook[g][b] = static_cast<uint8_t>(codebook);
                sections.push_back({codebook, g, band, end});
                band = end;
            }
        }

        // Scale-factor data.
        bool firstNoise = true;
        for (uint32_t g = 0; g < info.num_window_groups; ++g)
            for (uint32_t b = 0; b < info.max_sfb; ++b) {
                const uint32_t codebook = bandCodebook[g][b];
                if (codebook == cb_zero) continue;
                if (codebook == cb_noise && firstNoise) {
                    firstNoise = false;
                    m_bits.skip(9);
                    continue;
                }
                if (m_tables.scalefactor.empty())
                    throw exception_aacdec("AAC scale-factor codebook not available");
                m_tables.scalefactor.decode(m_bits);
            }

        // Pulse data.
        if (m_bits.read(1) != 0) {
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
                    if (order == 0) continue;
                    m_bits.skip(1);
                    const uint32_t compress = m_bits.read(1);
                    m_bits.skip(uint64_t(order) * (resolution + 3 - compress));
                }
            }
        }
        if (m_bits.read(1) != 0) throw exception_aacdec("AAC gain control data is not supported");

        // Spectral data.
        for (const section& sec : sections) {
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
        return offsets[k] * info.window_group_length[g];
    }

    void spectral(uint32_t codebook, uint32_t lines) {
        const huffman_index& index = m_tables.spectral[codebook - 1];
        if (index.empty()) throw exception_aacdec("AAC spectral codebook not available");
        const bool quads = codebook <= 4;
        const bool isSigned = codebook == 1 || codebook == 2 || codebook == 5 || codebook == 6;
        // Values per symbol and their modulus (the unsigned ones start at 0,
        // the signed ones are centred).
        static constexpr uint32_t modulus[12] = {0, 3, 3, 3, 3, 9, 9, 8, 8, 13, 13, 17};
        const uint32_t mod = modulus[codebook];
        const uint32_t width = quads ? 4 : 2;
        for (uint32_t line = 0; line < lines; line += width) {
            uint32_t symbol = index.decode(m_bits);
            uint32_t values[4];
            for (int i = static_cast<int>(width) - 1; i >= 0; --i) {
                values[i] = symbol % mod;
                symbol /= mod;
            }
            if (isSigned) continue;
            for (uint32_t i = 0; i < width; ++i)
                if (values[i] != 0) m_bits.skip(1);
            if (codebook != 11) continue;
            for (uint32_t i = 0; i < width; ++i) {
                if (values[i] != 16) continue;
                unsigned run = 0;
                while (m_bits.read(1) != 0)
                    if (++run > 27) throw exception_aacdec("AAC escape too long");
                m_bits.skip(run + 4);
            }
        }
    }

    aac_bit_reader m_bits;
    aac_stream_format m_format;
    const compiled_tables& m_tables;
    std::vector<uint64_t> m_gains;
    std::vector<section> m_sections;
};

} // namespace

aac_stream_format aac_scalable_format(const uint8_t* config, std::size_t size) {
    if (config == nullptr || size < 2) throw exception_io_data();
    aac_stream_format format;
    format.object_type = read_bits(config, 0, 5);
    format.sampling_index = read_bits(config, 5, 4);
    if ((format.object_type != 2 && format.object_type != 5) || format.sampling_index > 11)
        throw exception_io_data();
    return format;
}

std::vector<uint64_t> aac_gain_positions(const uint8_t* block, std::size_t size,
                                         const aac_stream_format& format, const aac_tables& tables) {
    const compiled_tables compiled(tables);
    return block_walker(block, size, format, compiled).run();
}

namespace {

void applyAt(uint8_t* block, const std::vector<uint64_t>& positions, int32_t steps) {
    for (const uint64_t at : positions) {
        const int64_t old = read_bits(block, at, 8);
        write_bits(block, at, 8, static_cast<uint32_t>(std::clamp<int64_t>(old + steps, 0, 255)));
    }
}

} // namespace

std::size_t aac_apply(uint8_t* block, std::size_t size, const aac_stream_format& format, int32_t steps,
                      const aac_tables& tables) {
    const auto positions = aac_gain_positions(block, size, format, tables);
    applyAt(block, positions, steps);
    return positions.size();
}

namespace {

class aac_scaler : public format_specific_scaler {
public:
    aac_scaler(std::vector<uint8_t> config, const aac_tables& tables)
        : m_config(std::move(config)), m_tables(tables) {}

    float get_step_db() override { return gain_step_layer3; }
    void set_gain_db(float gain) override {
        const int32_t steps = gain_to_steps(gain, gain_step_layer3);
        m_format = aac_scalable_format(m_config.data(), m_config.size());
        m_steps = steps;
        m_ready = true;
    }
    void on_first_frame(const void*, std::size_t) override {}
    void process_frame(void* frame, std::size_t size) override {
        if (!m_ready) throw exception_io_data();
        auto* block = static_cast<uint8_t*>(frame);
        try {
            applyAt(block, block_walker(block, size, m_format, m_tables).run(), m_steps);
        } catch (const exception_aacdec&) {
            throw exception_io_data();
        }
    }

private:
    std::vector<uint8_t> m_config;
    compiled_tables m_tables;
    aac_stream_format m_format;
    int32_t m_steps = 0;
    bool m_ready = false;
};

class aac_factory : public format_specific_scaler_factory {
public:
    format_specific_scaler::ptr create(const GUID& kind, uint32_t parameter, const void* setup,
                                       std::size_t setup_size) override {
        std::vector<uint8_t> config;
        try {
            config = aac_config_from_container(kind, parameter, setup, setup_size);
        } catch (const exception_io_data&) {
            return {};
        }
        return new service_impl_t<aac_scaler>(std::move(config), aac_standard_tables());
    }
};

service_factory_single_t<aac_factory, format_specific_scaler_factory> g_aac_factory;

} // namespace

const aac_tables& aac_standard_tables() {
    // The published codebooks and band tables are not part of this build:
    // frames that need them fail, and only blocks whose channel streams use
    // no codebook (silent or zero bands) are scaled.
    static const aac_tables tables{};
    return tables;
}

format_specific_scaler_factory::ptr aac_scaler_factory() {
    return &g_aac_factory.get_static_instance();
}

} // namespace lossless_gain
