// The AAC scaler over raw data blocks built bit by bit: which bytes change,
// the element and channel-stream syntax it walks through, what it refuses,
// and how a refused block or configuration reaches the engine's report.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "player/tools/gain/aac_scaler.h"
#include "player/tools/gain/gain_bits.h"
#include "player/tools/gain/scale_engine.h"
#include "player/tools/gain/tests/gain_test_support.h"

using namespace lossless_gain;

namespace {

// Bits appended most significant first; where each global_gain went.
class block_writer {
public:
    // Only the low count bits of value are written, and a zero byte is appended whenever the bit
    // position reaches a byte boundary, so just the one bits have to be set. Fields may start at
    // any bit: put(5, 3) on an empty writer leaves 0xA0 and the next field begins at bit 3.
    block_writer& put(uint32_t value, unsigned count) {
        for (unsigned k = count; k-- > 0;) {
            if (m_bits % 8 == 0) m_bytes.push_back(0);
            if ((value >> k) & 1) m_bytes.back() |= static_cast<uint8_t>(0x80 >> (m_bits % 8));
            ++m_bits;
        }
        return *this;
    }
    // Alignment counts from the start of the block, not from the start of the current element. On
    // a boundary already, it adds nothing.
    block_writer& align() {
        while (m_bits % 8 != 0)
            put(0, 1);
        return *this;
    }
    // The position is recorded before the eight bits go out, so gains holds the bit offset of each
    // field's top bit, in stream order. Tests compare this list directly with what
    // aac_gain_positions returns.
    block_writer& gain(uint32_t value) {
        gains.push_back(m_bits);
        return put(value, 8);
    }
    // A long-window ics_info with max_sfb 0 and nothing after it but the
    // three empty flags: a silent channel stream.
    block_writer& silentLongInfo() { return put(0, 1).put(0, 2).put(0, 1).put(0, 6).put(0, 1); }
    block_writer& emptyTail() { return put(0, 3); } // pulse, TNS, gain control
    // With max_sfb 0 there are no sections, scale factors or spectral lines to write, so the
    // stream is 8 + 11 + 3 = 22 bits. This order, gain before ics_info, holds only for a channel
    // that carries its own ics_info.
    block_writer& silentStream(uint32_t gainValue) { return gain(gainValue).silentLongInfo().emptyTail(); }
    // Element id and tag take 7 bits, so a block that opens with this element has its gain at bit
    // 7, across two bytes. The whole element is 29 bits.
    block_writer& sce(uint32_t gainValue) { return put(0, 3).put(0, 4).silentStream(gainValue); }
    block_writer& lfe(uint32_t gainValue) { return put(3, 3).put(0, 4).silentStream(gainValue); }
    // A pair with common window and ms_mask_present 0.
    block_writer& commonCpe(uint32_t first, uint32_t second) {
        // The shared ics_info comes before either gain, so each channel is only its gain and the
        // three flags. That puts the gains 21 and 32 bits into an element of 43 bits.
        put(1, 3).put(0, 4).put(1, 1).silentLongInfo().put(0, 2);
        gain(first).emptyTail();
        return gain(second).emptyTail();
    }
    // This appends the end element to the writer itself and returns a copy of the bytes, so it is
    // called once, last. The gains list stays valid for the returned block.
    std::vector<uint8_t> end() {
        put(7, 3).align();
        return m_bytes;
    }
    std::vector<uint64_t> gains;

private:
    std::vector<uint8_t> m_bytes;
    uint64_t m_bits = 0;
};

// Object type 2 (LC) and sampling index 4 (44100 Hz), the same pair that the configuration bytes
// 0x12 0x10 spell out further down.
constexpr aac_stream_format lc_44100{2, 4};

uint32_t gainAt(const std::vector<uint8_t>& block, uint64_t position) {
    return read_bits(block.data(), position, 8);
}

// Codebooks of fixed-length codes (symbol = code) and bands four lines wide:
// enough to check where the walk of scale factors and spectral data ends.
struct synthetic_tables {
    // The tables point into this object's own vectors, so each pointer is taken only after its
    // vector is filled; a later push_back could move the storage. For the same reason a copy of
    // the object would still point at the vectors of the one it was copied from.
    synthetic_tables() {
        for (uint32_t s = 0; s < 121; ++s)
            scalefactor.push_back({s, 7});
        tables.scalefactor = {scalefactor.data(), scalefactor.size()};
        static constexpr std::size_t counts[11] = {81, 81, 81, 81, 81, 81, 64, 64, 169, 169, 289};
        for (int cb = 0; cb < 11; ++cb) {
            // The length is the smallest that gives every symbol its own code: 81 symbols take 7
            // bits, 64 take 6, 169 take 8 and 289 take 9.
            for (uint32_t s = 0; s < counts[cb]; ++s)
                spectral[cb].push_back({s, static_cast<uint8_t>(std::ceil(std::log2(double(counts[cb]))))});
            tables.spectral[cb] = {spectral[cb].data(), spectral[cb].size()};
        }
        // The 65 offsets bound 64 bands, which covers any max_sfb a six-bit field can hold.
        for (uint16_t k = 0; k <= 64; ++k)
            offsets.push_back(static_cast<uint16_t>(4 * k));
        for (int i = 0; i < 12; ++i) {
            tables.swb_offset_long[i] = offsets.data();
            tables.swb_offset_short[i] = offsets.data();
        }
    }
    // Takes the codebook number as the stream writes it, from 1 to 11. Any entry would do, since
    // all codes of one synthetic book have the same length.
    unsigned bits(int codebook) const { return spectral[codebook - 1][0].bits; }
    std::vector<aac_huffman_code> scalefactor;
    std::vector<aac_huffman_code> spectral[11];
    std::vector<uint16_t> offsets;
    aac_tables tables;
};

} // namespace

TEST(AacBlock, SceCpeLfeChangeExactlyTheirFourGains) {
    block_writer w;
    // The gains land at bits 7, 50, 61 and 79. None is byte aligned, so each edit has to merge
    // into two bytes without disturbing the neighbouring fields.
    w.sce(100).commonCpe(101, 102).lfe(103);
    const auto before = w.end();
    auto block = before;
    EXPECT_EQ(aac_apply(block.data(), block.size(), lc_44100, 3, aac_standard_tables()), 4u);
    ASSERT_EQ(w.gains.size(), 4u);
    // Three steps up turn 100, 101, 102 and 103 into 103 to 106, which is 103 + i.
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(gainAt(block, w.gains[i]), 103 + i);
    // Every other bit is as it was.
    for (uint64_t bit = 0; bit < block.size() * 8; ++bit) {
        bool inGain = false;
        for (const uint64_t at : w.gains)
            inGain = inGain || (bit >= at && bit < at + 8);
        if (!inGain) {
            ASSERT_EQ(read_bits(block.data(), bit, 1), read_bits(before.data(), bit, 1)) << bit;
        }
    }
}

TEST(AacBlock, GainClampsAtBothEnds) {
    struct {
        uint32_t gain;
        int32_t steps;
        uint32_t expected;
    } const cases[] = {{254, 3, 255}, {1, -3, 0}, {128, -10, 118}, {255, 0, 255}};
    // 254 + 3 would be 257 and 1 - 3 would be -2, neither of which fits the eight-bit field, so
    // they stop at 255 and 0 rather than wrapping. The other two cases check an ordinary change
    // and a change of zero steps.
    for (const auto& c : cases) {
        block_writer w;
        auto block = w.sce(c.gain).end();
        aac_apply(block.data(), block.size(), lc_44100, c.steps, aac_standard_tables());
        EXPECT_EQ(gainAt(block, w.gains[0]), c.expected) << c.gain << " " << c.steps;
    }
}

TEST(AacBlock, ProgramConfigOnlyAsFirstElement) {
    // Builds one program config element at the writer's current position. The fields up to the
    // comment are 46 bits, so at the start of a block align() pads two bits and the comment length
    // sits at bit 48.
    const auto pce = [](block_writer& w) {
        // Tag, profile, rate, one front and one LFE element, no mixdowns,
        // a 2-byte comment.
        w.put(5, 3).put(0, 4).put(1, 2).put(4, 4).put(1, 4).put(0, 4).put(0, 4).put(1, 2).put(0, 3).put(0, 4);
        w.put(0, 3).put(0, 5).put(0, 4).align().put(2, 8).put(0xABCD, 16);
    };
    block_writer first;
    pce(first);
    first.sce(50);
    auto accepted = first.end();
    EXPECT_EQ(aac_gain_positions(accepted.data(), accepted.size(), lc_44100, aac_standard_tables()),
              first.gains);

    // The same element after a channel element is refused, although both elements are well formed
    // on their own.
    block_writer second;
    second.sce(50);
    pce(second);
    auto refused = second.end();
    EXPECT_THROW(aac_gain_positions(refused.data(), refused.size(), lc_44100, aac_standard_tables()),
                 exception_aacdec);
}

// Several cases put a sound channel element before the refused one. By the time the error is found
// a gain has already been passed, so an implementation that edited while walking would leave that
// first gain changed.
TEST(AacBlock, RefusedSyntaxLeavesTheBlockUnchanged) {
    struct {
        const char* what;
        std::vector<uint8_t> (*make)();
    } const cases[] = {
        {"coupling channel", [] { return block_writer().sce(9).put(2, 3).put(0, 4).end(); }},
        {"codebook 12",
         [] {
             // One band with a single section of codebook 12, length 1; the rest of the stream is
             // well formed, so the codebook alone is the cause.
             block_writer w;
             w.put(0, 3).put(0, 4).gain(9).put(0, 1).put(0, 2).put(0, 1).put(1, 6).put(0, 1);
             return w.put(12, 4).put(1, 5).emptyTail().end();
         }},
        {"ms_mask_present 3",
         [] { return block_writer().sce(9).put(1, 3).put(0, 4).put(1, 1).silentLongInfo().put(3, 2).end(); }},
        {"ics_reserved_bit",
         [] { return block_writer().sce(9).put(0, 3).put(0, 4).gain(9).put(1, 1).end(); }},
        {"gain control",
         [] { return block_writer().sce(9).put(0, 3).put(0, 4).gain(9).silentLongInfo().put(1, 3).end(); }},
        {"max_sfb beyond the band table",
         [] { return block_writer().put(0, 3).put(0, 4).gain(9).put(0, 4).put(50, 6).end(); }},
        {"section past max_sfb",
         [] {
             // max_sfb is 2 but the section claims three bands. It uses codebook 0, which carries
             // no data, so the length is the only thing wrong.
             block_writer w;
             w.put(0, 3).put(0, 4).gain(9).put(0, 1).put(0, 2).put(0, 1).put(2, 6).put(0, 1);
             return w.put(0, 4).put(3, 5).emptyTail().end();
         }},
        {"cut inside an element",
         [] {
             // Three bytes keep 24 of the first element's 29 bits, so the block ends one bit short
             // of the complete max_sfb field.
             auto b = block_writer().sce(9).sce(9).end();
             b.resize(3);
             return b;
         }},
    };
    const auto scaler = aac_scaler_factory()->create(codec_kind_mp4, 0x40, "\x12\x10", 2);
    ASSERT_TRUE(scaler.is_valid());
    // A change other than zero is needed here: with no gain set, an unchanged block would prove
    // nothing.
    scaler->set_gain_db(3 * gain_step_layer3);
    // Each block is refused twice, once by the bare walk and once through the scaler, which
    // reports it as exception_io_data. The comparison comes after both calls and so covers both.
    for (const auto& c : cases) {
        const auto before = c.make();
        auto block = before;
        EXPECT_THROW(aac_gain_positions(block.data(), block.size(), lc_44100, aac_standard_tables()),
                     exception_aacdec)
            << c.what;
        EXPECT_THROW(scaler->process_frame(block.data(), block.size()), tamberlyne_io::exception_io_data)
            << c.what;
        EXPECT_EQ(block, before) << c.what;
    }
}

TEST(AacBlock, FillAndDataElementsAreSkippedWhole) {
    // Fill: count field 15 with escape 10 covers 24 bytes.
    block_writer fill;
    // When the four-bit count is 15, the escape byte adds its value less one: 15 + 10 - 1 = 24
    // bytes. The header is 15 bits, so the payload is not byte aligned.
    fill.put(6, 3).put(15, 4).put(10, 8);
    for (int i = 0; i < 24; ++i)
        fill.put(0xA5, 8);
    fill.sce(7);
    auto block = fill.end();
    // Checks the writer's own arithmetic first: 15 header bits, 192 payload bits and the 7 bits
    // before the gain make 214.
    EXPECT_EQ(fill.gains[0], 15u + 24 * 8 + 7);
    EXPECT_EQ(aac_gain_positions(block.data(), block.size(), lc_44100, aac_standard_tables()), fill.gains);
    // Ten bytes are 80 bits, while the fill needs 15 + 192 = 207. The walk has to test the skipped
    // length against the block's end, not just the fields it reads.
    block.resize(10); // the fill's bytes run past the block
    EXPECT_THROW(aac_gain_positions(block.data(), block.size(), lc_44100, aac_standard_tables()),
                 exception_aacdec);

    // Data stream with byte alignment and a count of 255 + 2.
    block_writer data;
    // A first count of 255 means that a second byte is added to it, giving 257 bytes. The header
    // comes to exactly 24 bits, so the payload starts at byte 3 and the LFE's gain lies at bit 24
    // + 2056 + 7 = 2087.
    data.put(4, 3).put(0, 4).put(1, 1).put(255, 8).put(2, 8).align();
    for (int i = 0; i < 257; ++i)
        data.put(0xFF, 8);
    data.lfe(7);
    auto dse = data.end();
    EXPECT_EQ(aac_gain_positions(dse.data(), dse.size(), lc_44100, aac_standard_tables()), data.gains);
}

TEST(AacBlock, WalksScaleFactorsTnsPulsesAndSpectralData) {
    const synthetic_tables t;
    // A long window, max_sfb 4: band 0 codebook 1 (signed quads), band 1
    // codebook 3 (unsigned quads and sign bits), band 2 codebook 11 (pairs
    // with escapes), band 3 noise (its first scale factor is 9 bits).
    block_writer w;
    w.put(0, 3).put(0, 4).gain(100).put(0, 1).put(0, 2).put(0, 1).put(4, 6).put(0, 1);
    // Each section is a four-bit codebook and a five-bit length, here one band each, so the four
    // sections add up to max_sfb.
    w.put(1, 4).put(1, 5).put(3, 4).put(1, 5).put(11, 4).put(1, 5).put(13, 4).put(1, 5);
    // Symbol 60 is a scale factor difference of zero. The noise band's first value is a plain
    // nine-bit number and not a Huffman code, so reading it as a code would shift everything after
    // it.
    w.put(60, 7).put(60, 7).put(60, 7).put(0x1FF, 9);
    w.put(1, 1).put(1, 2).put(0, 6).put(0, 9).put(0, 9);                               // two pulses
    // The six coefficient bits are two of three bits each: the resolution flag gives four bits and
    // the compression flag takes one away.
    w.put(1, 1).put(1, 2).put(1, 1).put(0, 6).put(2, 5).put(0, 1).put(1, 1).put(0, 6); // TNS order 2
    w.put(0, 1);                                                                       // gain control
    // Symbol 40 is 1111 in base 3, and with 1 taken from each digit for a signed book that is four
    // zero lines. Signed books carry no separate sign bits.
    w.put(40, t.bits(1));                                                              // band 0: one quad
    // The symbol is 33, or 1020 in base 3. Two of its values are not zero, so two sign bits
    // follow.
    w.put(((1 * 3 + 0) * 3 + 2) * 3 + 0, t.bits(3)).put(0b11, 2);                      // band 1: 1 0 2 0
    // Both values get a sign bit, but only the 16 is an escape. Its prefix 110 means N = 2, so N +
    // 4 = 6 bits follow and the value is 64 + 21 = 85.
    w.put(16 * 17 + 3, t.bits(11)).put(1, 1).put(1, 1).put(0b110, 3).put(0x15, 6);     // 16 and 3, escape N=2
    // Both values are escapes here, and both sign bits come before the first escape. The prefixes
    // 0 and 10 take four and five more bits, giving 16 and 32.
    w.put(16 * 17 + 16, t.bits(11)).put(1, 1).put(1, 1).put(0, 1).put(0, 4).put(0b10, 2).put(0, 5);
    // The second element shows that the walk ended on the right bit: one bit too many or too few
    // in the first would move or lose this gain.
    w.sce(33);
    auto block = w.end();
    EXPECT_EQ(aac_gain_positions(block.data(), block.size(), lc_44100, t.tables), w.gains);
    // Without the tables the same block is refused rather than misread.
    EXPECT_THROW(aac_gain_positions(block.data(), block.size(), lc_44100, aac_tables{}), exception_aacdec);
}

TEST(AacBlock, ShortWindowGroupsAndMsMask) {
    const synthetic_tables t;
    // A common-window pair of eight short windows in groups of 3, 1 and 4
    // (grouping bits 1100111, top bit first), max_sfb 2, ms_mask_present 1.
    block_writer w;
    w.put(1, 3).put(0, 4).put(1, 1);
    // Window sequence 2 selects eight short windows, for which max_sfb is four bits wide and seven
    // grouping bits take the place of the prediction flag. A 1 joins a window to the one before
    // it, so 1100111 gives windows 0 to 2, 3, and 4 to 7.
    w.put(0, 1).put(2, 2).put(0, 1).put(2, 4).put(0b1100111, 7);
    w.put(1, 2).put(0b101010, 6); // ms_used: max_sfb × 3 groups
    for (int channel = 0; channel < 2; ++channel) {
        w.gain(90 + channel);
        // Group 0: codebook 1 over both bands; groups 1 and 2: codebook 0.
        w.put(1, 4).put(2, 3).put(0, 4).put(2, 3).put(0, 4).put(2, 3);
        // Only group 0 has scale factors, one for each band and not one for each window. Codebook
        // 0 in the other groups leaves them without scale factors or spectral data.
        w.put(60, 7).put(60, 7);
        w.put(0, 1).put(0, 1).put(0, 1);
        // Two bands of 4 lines in a group of three windows: 24 lines, 6 quads.
        for (int q = 0; q < 6; ++q)
            w.put(40, t.bits(1));
    }
    auto block = w.end();
    EXPECT_EQ(aac_gain_positions(block.data(), block.size(), lc_44100, t.tables), w.gains);
}

TEST(AacScaler, FactoryAndConfiguration) {
    const auto factory = aac_scaler_factory();
    const uint8_t adts[7] = {0xFF, 0xF1, 0x50, 0x80, 0x00, 0x1F, 0xFC};
    EXPECT_TRUE(factory->create(codec_kind_adts, 0, adts, sizeof adts).is_valid());
    // For MP4 the object type indication decides as well: the same configuration bytes are
    // accepted with 0x67 and declined with 0x6B.
    EXPECT_TRUE(factory->create(codec_kind_mp4, 0x67, "\x12\x10", 2).is_valid());
    EXPECT_FALSE(factory->create(codec_kind_mp4, 0x6B, "\x12\x10", 2).is_valid());
    EXPECT_FALSE(factory->create(codec_kind_mpeg_layer3, 0, nullptr, 0).is_valid());
    matroska_aac_setup track{};
    // The track's codec id decides for Matroska. Neither factory takes this one, and declining is
    // an empty result, not an exception.
    track.codec_id = "A_MPEG/L1";
    EXPECT_FALSE(factory->create(codec_kind_matroska, 0, &track, sizeof track).is_valid());
    EXPECT_FALSE(
        mpeg_audio_scaler_factory()->create(codec_kind_matroska, 0, &track, sizeof track).is_valid());
    track.codec_id = "A_AAC/MPEG4/LC";
    track.codec_private = reinterpret_cast<const uint8_t*>("\x12\x10");
    track.codec_private_size = 2;
    const auto scaler = factory->create(codec_kind_matroska, 0, &track, sizeof track);
    ASSERT_TRUE(scaler.is_valid());
    // One step of global_gain is a factor of 2^(1/4) in amplitude, and 20 * log10(2) / 4 = 1.50515
    // dB.
    EXPECT_FLOAT_EQ(scaler->get_step_db(), 1.50515f);

    // Object type and sampling index of the configuration.
    struct {
        uint8_t config[2];
        bool scalable;
    } const configs[] = {
        {{0x12, 0x10}, true},  // LC, 44100
        {{0x2A, 0x10}, true},  // SBR, index 4
        {{0xEA, 0x10}, false}, // parametric stereo (29)
        {{0x16, 0x10}, false}, // LC, index 12
        {{0x0A, 0x10}, false}, // Main
    };
    for (const auto& c : configs) {
        if (c.scalable)
            EXPECT_NO_THROW(aac_scalable_format(c.config, 2)) << int(c.config[0]);
        else
            EXPECT_THROW(aac_scalable_format(c.config, 2), tamberlyne_io::exception_io_data)
                << int(c.config[0]);
    }
    // The sampling index runs into the second byte, so a single byte cannot hold a whole
    // configuration.
    EXPECT_THROW(aac_scalable_format(configs[0].config, 1), tamberlyne_io::exception_io_data);
}

namespace {

// Walks the frames of an ADTS file (without CRC) for the engine: the codec
// named from the first header, each raw data block handed over and written
// back in place.
class adts_test_editor : public format_specific_scale_editor {
public:
    static constexpr GUID entry = {
        0x5B0F7A21, 0x0C4E, 0x4D0B, {0x9A, 0x61, 0x2E, 0x11, 0x3C, 0x70, 0x8D, 0x42}};
    GUID get_input_guid() override { return entry; }
    void run(const char*, tamberlyne_io::file_ptr file, format_specific_scale_callback::ptr callback,
             uint32_t mode, tamberlyne_io::abort_callback& abort) override {
        // The whole file is edited in memory and written back after the last frame. An exception
        // on the way, or a query, therefore leaves the file as it was.
        std::vector<uint8_t> bytes(static_cast<std::size_t>(file->get_size(abort)));
        file->read_object(bytes.data(), bytes.size(), abort);
        bool first = true;
        for (std::size_t at = 0; at + 7 <= bytes.size();) {
            // The 13-bit length starts at bit 30 of the header and counts the seven header bytes
            // too. A value below 7 has to be refused, because length - 7 would wrap around and a
            // length of 0 would never move on.
            const std::size_t length = read_bits(bytes.data() + at, 30, 13);
            if (length < 7 || at + length > bytes.size()) throw tamberlyne_io::exception_io_data();
            if (first) {
                // The codec has to be named before the first block is shown. A query returns after
                // these two calls, before any block is processed for change.
                callback->select_codec(codec_kind_adts, 0, bytes.data() + at, 7);
                callback->on_first_frame(bytes.data() + at + 7, length - 7);
                if (mode == mode_query) return;
                first = false;
            }
            callback->process_frame(bytes.data() + at + 7, length - 7);
            at += length;
        }
        file->seek(0, abort);
        file->write(bytes.data(), bytes.size(), abort);
    }
};

// ADTS frames, 44100 Hz stereo, of the given object type bits and rate index.
std::vector<uint8_t> adtsFile(const std::vector<std::vector<uint8_t>>& blocks, uint32_t profile = 1,
                              uint32_t rateIndex = 4) {
    std::vector<uint8_t> out;
    for (const auto& block : blocks) {
        const uint32_t length = static_cast<uint32_t>(block.size() + 7);
        block_writer h;
        // The fields add up to 56 bits. The object type bits hold the type less one, so the
        // default profile 1 is LC, and the length has 13 bits, which limits a block to 8184 bytes.
        h.put(0xFFF, 12).put(0, 1).put(0, 2).put(1, 1).put(profile, 2).put(rateIndex, 4).put(0, 1).put(2, 3);
        h.put(0, 4).put(length, 13).put(0x7FF, 11).put(0, 2);
        auto header = h.end();
        // end() has added an end element and padding, which make an eighth byte; cutting back to
        // seven leaves just the header.
        header.resize(7);
        out.insert(out.end(), header.begin(), header.end());
        out.insert(out.end(), block.begin(), block.end());
    }
    return out;
}

lossless_gain::scale_services adtsServices() {
    lossless_gain::scale_services s;
    // The entry and the editor share one GUID, so the input that claims the path leads to this
    // editor.
    s.inputs.push_back(new service_impl_t<gain_test::claiming_entry>(adts_test_editor::entry, "aac"));
    s.editors.push_back(new service_impl_t<adts_test_editor>());
    s.factories.push_back(mpeg_audio_scaler_factory());
    s.factories.push_back(aac_scaler_factory());
    return s;
}

} // namespace

TEST(AacThroughEngine, FramesOfTheBlocksAreValidAacAndScale) {
    std::vector<std::vector<uint8_t>> blocks;
    for (int i = 0; i < 20; ++i)
        blocks.push_back(block_writer().commonCpe(120, 121).end());
    const std::string path = gain_test::temp_folder() + "/blocks.aac";
    gain_test::write_all(path, adtsFile(blocks));
    // The blocks are what a decoder reads without complaint.
    EXPECT_EQ(gain_test::capture("ffmpeg -v error -i '" + path + "' -f null -"), "");

    const auto services = adtsServices();
    EXPECT_FLOAT_EQ(query_format_specific_scale(services, path.c_str(),
                                                new service_impl_t<gain_test::disc_file>(path),
                                                tamberlyne_io::g_abort_dummy),
                    gain_step_layer3);
    lossless_gain::event_logger logger;
    // Two steps turn 120 and 121 into 122 and 123. Comparing the complete files below also shows
    // that the headers stayed as they were.
    const auto result =
        apply_format_specific_scale(services, path.c_str(), new service_impl_t<gain_test::disc_file>(path),
                                    {2, gain_step_layer3}, {}, logger);
    EXPECT_EQ(result.frames, 20u);
    EXPECT_EQ(result.failed_frames, 0u);
    EXPECT_TRUE(logger.problems().empty());
    const auto after = gain_test::read_all(path);
    block_writer expect;
    expect.commonCpe(122, 123);
    EXPECT_EQ(after, adtsFile(std::vector<std::vector<uint8_t>>(20, expect.end())));
    EXPECT_EQ(gain_test::capture("ffmpeg -v error -i '" + path + "' -f null -"), "");
}

TEST(AacThroughEngine, PairWhoseSecondChannelFailsIsLeftAndReported) {
    block_writer bad;
    // The first channel is sound and its gain is found before the second channel's gain control
    // flag is reached. Changing one channel alone would upset the balance of the pair, so the
    // frame must stay whole.
    bad.put(1, 3).put(0, 4).put(1, 1).silentLongInfo().put(0, 2);
    bad.gain(120).emptyTail();
    bad.gain(121).put(0, 2).put(1, 1); // gain control in the second channel
    const std::vector<std::vector<uint8_t>> blocks = {block_writer().commonCpe(120, 121).end(), bad.end(),
                                                      block_writer().commonCpe(120, 121).end()};
    const std::string path = gain_test::temp_folder() + "/pair.aac";
    const auto before = adtsFile(blocks);
    gain_test::write_all(path, before);
    lossless_gain::event_logger logger;
    const auto result = apply_format_specific_scale(adtsServices(), path.c_str(),
                                                    new service_impl_t<gain_test::disc_file>(path),
                                                    {1, gain_step_layer3}, {}, logger);
    EXPECT_EQ(result.failed_frames, 1u);
    const auto after = gain_test::read_all(path);
    // The second frame starts after the first block and its seven header bytes. The comparison
    // takes in the second frame's own header as well.
    const std::size_t second = blocks[0].size() + 7;
    EXPECT_TRUE(std::equal(before.begin() + second, before.begin() + second + blocks[1].size() + 7,
                           after.begin() + second));
    EXPECT_NE(after, before); // the good frames changed
    ASSERT_EQ(logger.problems().size(), 1u);
    EXPECT_EQ(logger.problems()[0], "1 of 3 frames failed to change; the file may be corrupted.");
}

TEST(AacThroughEngine, UnscalableConfigurationFailsTheFileAtItsFirstFrame) {
    struct {
        // Profile 1 with rate index 12 is LC at an index that is not scalable, and profile 0 with
        // index 4 is Main. The blocks are ordinary ones, so the header alone causes the refusal.
        uint32_t profile, rateIndex;
    } const cases[] = {{1, 12}, {0, 4}};
    for (const auto& c : cases) {
        const std::string path = gain_test::temp_folder() + "/config.aac";
        const auto before =
            adtsFile({block_writer().sce(50).end(), block_writer().sce(50).end()}, c.profile, c.rateIndex);
        gain_test::write_all(path, before);
        lossless_gain::event_logger logger;
        // Unlike a single bad block, which is counted while the others still change, this
        // exception leaves the call. It comes before the editor writes anything, so the file must
        // be identical afterwards.
        EXPECT_THROW(apply_format_specific_scale(adtsServices(), path.c_str(),
                                                 new service_impl_t<gain_test::disc_file>(path),
                                                 {1, gain_step_layer3}, {}, logger),
                     tamberlyne_io::exception_io_data);
        EXPECT_EQ(gain_test::read_all(path), before);
        std::filesystem::remove(path);
    }
}
