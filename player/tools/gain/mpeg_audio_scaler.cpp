// MPEG audio Layer II and Layer III scaling: the factory, the scaler, and the
// two frame edits.
#include "player/tools/gain/mpeg_audio_scaler.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "player/tools/gain/gain_bits.h"
#include "sdk/service/exceptions.h"

using tamberlyne_io::exception_io_data;
using tamberlyne_io::exception_io_data_truncation;
using tamberlyne_io::exception_io_unsupported_format;

namespace lossless_gain {
namespace {

// Changes the volume of MPEG audio Layer II and Layer III frames in place, without decoding, by
// shifting the gain fields in each frame by whole steps. The factory picks a layer from the codec
// kind and makes a scaler, which turns decibels into steps and passes each frame to the edit for
// the layer in its header. Both edits locate every field before they change one. The first frame's
// header can replace the factory's layer, so the gain has to be set after on_first_frame. Headers
// are parsed through this helper, which makes sure four bytes exist before the parser reads them.
mpeg_audio_header parseFrameHeader(const uint8_t* frame, std::size_t size) {
    mpeg_audio_header header{};
    if (size <= 3 || !mpeg_audio_parse_header(frame, header)) throw exception_io_data();
    return header;
}

// Layer II bit-allocation tables by the bits each subband's allocation takes.
struct layer2_table {
    // Subbands from sblimit upwards have no allocation bits in the frame, and their nbal entries
    // stay 0.
    uint32_t sblimit;
    uint8_t nbal[32];
};

// For MPEG-1 with sampleRateIndex 0 and bitrateIndex 6, one channel picks table 1 with 30
// subbands, while two channels pick table 2 with 8. A wrong table would shift every later bit
// position in the frame.
const layer2_table& layer2TableFor(const mpeg_audio_header& header) {
    static const layer2_table tables[5] = {
        {27, {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 2, 2, 2, 2}},
        {30, {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 2, 2, 2, 2, 2, 2, 2}},
        {8, {4, 4, 3, 3, 3, 3, 3, 3}},
        {12, {4, 4, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3}},
        {30, {4, 4, 4, 4, 3, 3, 3, 3, 3, 3, 3, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}},
    };
    // MPEG-1 chooses by sampling-frequency index, channels and bit-rate index.
    static const uint8_t choice[3][2][16] = {
        {{0, 2, 2, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0}, {0, 2, 2, 2, 2, 2, 2, 0, 0, 0, 1, 1, 1, 1, 1, 0}},
        {{0, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 2, 2, 2, 2, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {{0, 3, 3, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0}, {0, 3, 3, 3, 3, 3, 3, 0, 0, 0, 1, 1, 1, 1, 1, 0}},
    };
    if (header.version != 0) return tables[4];
    // The choice table has three rows, so an index of 3 would read past its end.
    if (header.sampleRateIndex > 2) throw exception_io_data();
    return tables[choice[header.sampleRateIndex][header.channels == 2 ? 1 : 0][header.bitrateIndex & 15]];
}

class mpeg_audio_scaler : public format_specific_scaler {
public:
    explicit mpeg_audio_scaler(uint32_t layer) : m_layer(layer) {}

    // Only Layers II and III have a step. The factory passes 2 or 3 and on_first_frame accepts
    // nothing else, so the last line is reached only through a programming error.
    float get_step_db() override {
        if (m_layer == 2) return gain_step_layer2();
        if (m_layer == 3) return gain_step_layer3;
        tlyn_bug_check(TLYN_BugCheck_message("mpeg_audio_scaler::get_step_db"));
    }
    // The step is taken from m_layer as it is now. If on_first_frame changed the layer later, the
    // edits would meet a step that is not theirs and throw exception_bad_adjustment.
    void set_gain_db(float gain) override {
        m_adjustment.step = get_step_db();
        m_adjustment.steps = gain_to_steps(gain, m_adjustment.step);
    }
    void on_first_frame(const void* frame, std::size_t size) override {
        const auto header = parseFrameHeader(static_cast<const uint8_t*>(frame), size);
        if (header.layer != 2 && header.layer != 3) throw exception_io_unsupported_format();
        m_layer = header.layer;
    }
    void process_frame(void* frame, std::size_t size) override {
        auto* bytes = static_cast<uint8_t*>(frame);
        // The layer comes from each frame's own header, not from m_layer. A frame of the other
        // layer reaches an edit with a different step and is refused instead of being scaled by
        // the wrong amount.
        const auto header = parseFrameHeader(bytes, size);
        if (header.layer == 3)
            mpeg_layer3_apply(bytes, size, m_adjustment);
        else if (header.layer == 2)
            mpeg_layer2_apply(bytes, size, m_adjustment);
        else
            throw exception_io_data();
    }

private:
    uint32_t m_layer;
    gain_adjustment m_adjustment;
};

class mpeg_audio_factory : public format_specific_scaler_factory {
public:
    format_specific_scaler::ptr create(const GUID& kind, uint32_t parameter, const void* setup,
                                       std::size_t setup_size) override {
        uint32_t layer = 0;
        if (kind == codec_kind_mpeg_layer2) {
            layer = 2;
        } else if (kind == codec_kind_mpeg_layer3) {
            layer = 3;
        } else if (kind == codec_kind_mp4) {
            // MPEG-2 and MPEG-1 audio object type indications.
            if (parameter == 0x69 || parameter == 0x6B) layer = 3;
        } else if (kind == codec_kind_matroska && setup != nullptr &&
                   setup_size == sizeof(matroska_aac_setup)) {
            matroska_aac_setup track;
            // Copying the struct out makes no demand on the alignment of setup; the exact size was
            // checked above.
            std::memcpy(&track, setup, sizeof track);
            const std::string_view id = track.codec_id != nullptr ? track.codec_id : "";
            if (id == "A_MPEG/L3") layer = 3;
            if (id == "A_MPEG/L2") layer = 2;
        }
        // An empty pointer means that this factory has no scaler for the format.
        if (layer == 0) return {};
        return new service_impl_t<mpeg_audio_scaler>(layer);
    }
};

} // namespace

// Fills out with the bit position of each block's gain field. Four entries suffice: at most two
// granules of two channels.
std::size_t mpeg_layer3_gain_positions(const uint8_t* frame, std::size_t size, uint32_t (&out)[4]) {
    const auto header = parseFrameHeader(frame, size);
    if (header.layer != 3) throw exception_io_data();
    const uint32_t channels = header.channels == 1 ? 1 : 2;
    uint32_t position = header.hasCrc ? 48 : 32;
    uint32_t granules, blockBits;
    if (header.version == 0) {
        // Skips the 9-bit main data pointer, the private bits and 4 scfsi bits per channel. For
        // MPEG-1 stereo without a CRC this gives 32 + 9 + 3 + 8 = 52.
        position += 9 + (channels == 1 ? 5 : 3) + 4 * channels;
        granules = 2;
        blockBits = 59;
    } else {
        position += 8 + (channels == 1 ? 1 : 2);
        granules = 1;
        blockBits = 63;
    }
    std::size_t count = 0;
    for (uint32_t block = 0; block < granules * channels; ++block) {
        // Blocks have a fixed length, and 21 skips the 12-bit part2_3_length and the 9-bit
        // big_values in front of global_gain. Starting from 52, the fields lie at bits 73, 132,
        // 191 and 250.
        const uint32_t at = position + block * blockBits + 21;
        // The whole 8-bit field must lie inside the frame: with the last field at 250, bit 258 is
        // the end and 33 bytes are enough.
        if (uint64_t(size) * 8 < uint64_t(at) + 8) throw exception_io_data();
        out[count++] = at;
    }
    return count;
}

void mpeg_layer3_apply(uint8_t* frame, std::size_t size, const gain_adjustment& adjustment) {
    // A number of steps means something only together with the step size it was computed for.
    if (adjustment.step != gain_step_layer3) throw exception_bad_adjustment();
    uint32_t positions[4];
    const std::size_t count = mpeg_layer3_gain_positions(frame, size, positions);
    const auto header = parseFrameHeader(frame, size);
    if (header.hasCrc) {
        // The CRC runs over the whole side information: it must be there
        // before the first field changes.
        const std::size_t sideBytes =
            header.version == 0 ? (header.channels == 1 ? 17 : 32) : (header.channels == 1 ? 9 : 17);
        // This asks for more than the position check did: an MPEG-1 stereo frame with a CRC needs
        // 38 bytes here, while its last gain field already ends in byte 35.
        if (size < 6 + sideBytes) throw exception_io_data();
    }
    for (std::size_t i = 0; i < count; ++i) {
        const int32_t old = static_cast<int32_t>(read_bits(frame, positions[i], 8));
        // The value stops at the ends of the 8-bit field: 250 plus 8 steps gives 255. A later
        // change of minus 8 then gives 247, so a change that was cut off cannot be undone exactly.
        const int64_t changed = std::clamp<int64_t>(int64_t(old) + adjustment.steps, 0, 255);
        write_bits(frame, positions[i], 8, static_cast<uint32_t>(changed));
    }
    if (header.hasCrc) {
        // Computed after all fields are written, because it covers them, and stored high byte
        // first.
        const uint16_t crc = mpeg_audio_header_crc(frame, header);
        frame[4] = static_cast<uint8_t>(crc >> 8);
        frame[5] = static_cast<uint8_t>(crc);
    }
}

void mpeg_layer2_apply(uint8_t* frame, std::size_t size, const gain_adjustment& adjustment) {
    if (adjustment.step != gain_step_layer2()) throw exception_bad_adjustment();
    const auto header = parseFrameHeader(frame, size);
    if (header.channels != 1 && header.channels != 2) throw exception_io_data();
    if (size < 4 || (header.hasCrc && size < 6)) throw exception_io_data_truncation();
    const layer2_table& table = layer2TableFor(header);
    const uint32_t channels = header.channels;
    const uint32_t sblimit = table.sblimit;
    // In joint stereo the subbands from bound upwards share one allocation between the channels. A
    // modeExtension of 3 gives 16, which the next line lowers to 8 for a table with only 8
    // subbands.
    uint32_t bound = header.channelMode == 1 ? (header.modeExtension + 1) * 4 : sblimit;
    bound = std::min(bound, sblimit);

    bit_cursor bits(frame, size, header.hasCrc ? 48 : 32);
    uint32_t allocation[2][32] = {};
    for (uint32_t sb = 0; sb < sblimit; ++sb) {
        if (sb < bound) {
            for (uint32_t ch = 0; ch < channels; ++ch)
                allocation[ch][sb] = bits.read(table.nbal[sb]);
        } else {
            // Only the allocation is shared; each channel still has its own scfsi and scale
            // factors, so the value is stored for both.
            const uint32_t shared = bits.read(table.nbal[sb]);
            for (uint32_t ch = 0; ch < channels; ++ch)
                allocation[ch][sb] = shared;
        }
    }
    // The frame holds all allocations, then all scfsi values, then all scale factors, so the
    // passes must run in this order. A subband with allocation 0 has neither of the latter and
    // takes no bits.
    uint32_t scfsi[2][32] = {};
    for (uint32_t sb = 0; sb < sblimit; ++sb)
        for (uint32_t ch = 0; ch < channels; ++ch)
            if (allocation[ch][sb] != 0) scfsi[ch][sb] = bits.read(2);

    // Every index is found before the first one changes, so a frame cut short
    // stays as it was.
    std::vector<uint32_t> positions;
    // The upper limit: 3 scale factors in each of 32 subbands for 2 channels.
    positions.reserve(3 * 32 * 2);
    for (uint32_t sb = 0; sb < sblimit; ++sb)
        for (uint32_t ch = 0; ch < channels; ++ch) {
            if (allocation[ch][sb] == 0) continue;
            // scfsi tells how many scale factors are stored for the three parts of the frame: 0
            // means three, 2 means one, and 1 or 3 mean two.
            const uint32_t count = scfsi[ch][sb] == 0 ? 3 : scfsi[ch][sb] == 2 ? 1 : 2;
            for (uint32_t i = 0; i < count; ++i) {
                positions.push_back(bits.position());
                bits.skip(6);
            }
        }
    // The CRC of a protected frame stays valid without an update, since in Layer II it covers the
    // header, allocation and scfsi but not the scale factors.
    for (const uint32_t at : positions) {
        const int64_t old = read_bits(frame, at, 6);
        // The sign is the reverse of Layer III, because a larger index stands for a smaller
        // factor: 3 steps louder turns index 20 into 17, and index 2 stops at 0.
        write_bits(frame, at, 6, static_cast<uint32_t>(std::clamp<int64_t>(old - adjustment.steps, 0, 63)));
    }
}

namespace {
service_factory_single_t<mpeg_audio_factory, format_specific_scaler_factory> g_mpeg_audio_factory;
}

format_specific_scaler_factory::ptr mpeg_audio_scaler_factory() {
    // Points to the one static factory object, so each call returns the same instance.
    return &g_mpeg_audio_factory.get_static_instance();
}

} // namespace lossless_gain
