// The AAC scaler on real files made at test time by ffmpeg's own AAC encoder
// (both coders; mono, stereo, 5.1; 44.1 and 48 kHz; steady and percussive
// sources) in M4A, ADTS and Matroska, through the ffmpeg plug-in's editors
// and the engine: the walk meets every codebook, +3 steps scale every
// decoded sample by 2^(3/4), only global_gain bytes change (one per channel
// stream per access unit), and another decoder still reads the result.
// Then configurations the scaler refuses, and damaged access units.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <set>

#include "player/tools/gain/aac_scaler.h"
#include "player/tools/gain/gain_bits.h"
#include "player/tools/gain/scale_engine.h"
#include "player/tools/gain/tests/gain_test_support.h"
#include "player/tools/gain/tests/support/aac_walk_fuzz.h"
#include "sdk/input/audio_frame_headers.h"

using namespace lossless_gain;

namespace {

struct source_kind {
    const char* name;
    unsigned channels;
    unsigned rate;
    const char* sox; // the sox effects after "-n -r RATE -c CHANNELS -b 16 out.wav"
};

// Steady noise and tones for long windows, noise bands and intensity; a
// click track for short windows; a pair whose channels differ so much that
// their windows part.
const source_kind sources[] = {
    {"mono44", 1, 44100, "synth 3 pinknoise synth 3 sine mix 440 vol 0.3"},
    {"stereo48", 2, 48000, "synth 3 pinknoise pinknoise synth 3 sine mix 1000 vol 0.3"},
    // A tone in one channel, a square wave's clicks in the other.
    {"clicks44", 2, 44100, "synth 3 sine 300 square 2 vol 0.4"},
    {"surround48", 6, 48000, "synth 3 pinknoise pinknoise sine 200 brownnoise pinknoise pinknoise vol 0.3"},
};

struct encoding {
    const char* coder;
    const char* bitrate;
};
const encoding encodings[] = {{"twoloop", "96k"}, {"fast", "160k"}, {"twoloop", "32k"}};

struct container {
    const char* extension;
    const char* format;
};
const container containers[] = {{"m4a", "ipod"}, {"aac", "adts"}, {"mka", "matroska"}};

std::string folder() {
    return gain_test::temp_folder();
}

scale_services aacServices() {
    return gain_test::editor_services({"m4a", "aac", "mka"}, true);
}

// Hands every frame to a recorder instead of a scaler: where its
// global_gain fields are, and what the walk met.
class recording_callback : public format_specific_scale_callback {
public:
    void select_codec(const GUID& kind, uint32_t parameter, const void* setup, std::size_t size) override {
        config = aac_config_from_container(kind, parameter, setup, size);
        format = aac_scalable_format(config.data(), config.size());
    }
    void on_first_frame(const void*, std::size_t) override {}
    void on_progress(float) override {}
    bool process_frame(void* frame, std::size_t size) override {
        frames.push_back(
            aac_standard_walker().gain_positions(static_cast<const uint8_t*>(frame), size, format, &stats));
        units.emplace_back(static_cast<const uint8_t*>(frame), static_cast<const uint8_t*>(frame) + size);
        return false;
    }
    std::vector<uint8_t> config;
    aac_stream_format format;
    std::vector<std::vector<uint64_t>> frames;
    std::vector<std::vector<uint8_t>> units;
    aac_walk_stats stats;
};

// Every access unit of the file as the editor hands it over, walked.
service_ptr_t<recording_callback> walkFile(const std::string& path) {
    service_ptr_t<recording_callback> callback = new service_impl_t<recording_callback>();
    format_specific_scale_editor::ptr editor = new service_impl_t<ffmpeg_decoder::ffmpeg_scale_editor>();
    editor->run(path.c_str(), new service_impl_t<gain_test::disc_file>(path), callback,
                format_specific_scale_editor::mode_apply, tamberlyne_io::g_abort_dummy);
    return callback;
}

std::string makeSource(const source_kind& source) {
    const std::string wav = folder() + "/" + source.name + ".wav";
    if (!std::filesystem::exists(wav))
        EXPECT_TRUE(gain_test::run("sox -n -r " + std::to_string(source.rate) + " -c " +
                                   std::to_string(source.channels) + " -b 16 '" + wav + "' " + source.sox))
            << source.name;
    return wav;
}

std::string encode(const source_kind& source, const encoding& e, const container& c) {
    const std::string out = folder() + "/" + source.name + "-" + e.coder + e.bitrate + "." + c.extension;
    EXPECT_TRUE(gain_test::run("ffmpeg -y -v error -i '" + makeSource(source) + "' -c:a aac -aac_coder " +
                               e.coder + " -b:a " + e.bitrate + " -f " + c.format + " '" + out + "'"))
        << out;
    return out;
}

// The file's bytes after the engine applied steps.
void applySteps(const std::string& path, int32_t steps, apply_result& result) {
    lossless_gain::event_logger logger;
    result = apply_format_specific_scale(aacServices(), path.c_str(),
                                         new service_impl_t<gain_test::disc_file>(path),
                                         {steps, gain_step_layer3}, {}, logger);
    EXPECT_TRUE(logger.problems().empty()) << path;
}

} // namespace

TEST(AacFiles, PlusThreeStepsScaleEverySampleAndChangeOnlyGlobalGains) {
    aac_walk_stats seen;
    const double factor = std::pow(2.0, 3.0 / 4.0);
    for (const auto& source : sources)
        for (const auto& e : encodings)
            for (const auto& c : containers) {
                const std::string path = encode(source, e, c);
                SCOPED_TRACE(path);
                const auto before = gain_test::read_all(path);
                const auto walked = walkFile(path);
                ASSERT_FALSE(walked->frames.empty());
                for (int k = 0; k < 16; ++k)
                    seen.sections[k] += walked->stats.sections[k];
                seen.short_streams += walked->stats.short_streams;
                seen.channel_pairs += walked->stats.channel_pairs;
                seen.common_window_pairs += walked->stats.common_window_pairs;

                // One global_gain per channel stream of every access unit;
                // where each lies in the file.
                std::set<uint64_t> gainBits;
                std::size_t fields = 0;
                std::size_t searchFrom = 0;
                for (std::size_t f = 0; f < walked->frames.size(); ++f) {
                    EXPECT_EQ(walked->frames[f].size(), source.channels) << "unit " << f;
                    fields += walked->frames[f].size();
                    const auto& unit = walked->units[f];
                    const auto at =
                        std::search(before.begin() + searchFrom, before.end(), unit.begin(), unit.end());
                    ASSERT_NE(at, before.end()) << "unit " << f;
                    const uint64_t offset = static_cast<uint64_t>(at - before.begin());
                    searchFrom = static_cast<std::size_t>(offset + unit.size());
                    for (const uint64_t bit : walked->frames[f])
                        gainBits.insert(offset * 8 + bit);
                }

                const auto decodedBefore = gain_test::decode_f32(path);
                ASSERT_FALSE(decodedBefore.empty());
                apply_result result;
                applySteps(path, 3, result);
                EXPECT_EQ(result.frames, walked->frames.size());
                EXPECT_EQ(result.failed_frames, 0u);

                const auto after = gain_test::read_all(path);
                ASSERT_EQ(after.size(), before.size());
                std::size_t changedFields = 0;
                for (const uint64_t bit : gainBits) {
                    const uint32_t old = read_bits(before.data(), bit, 8),
                                   now = read_bits(after.data(), bit, 8);
                    EXPECT_EQ(now, std::min<uint32_t>(old + 3, 255)) << "bit " << bit;
                    if (now != old) ++changedFields;
                }
                EXPECT_EQ(changedFields, fields);
                EXPECT_EQ(fields, walked->frames.size() * source.channels);
                // Every changed bit lies in one of those fields.
                for (std::size_t i = 0; i < before.size(); ++i) {
                    if (before[i] == after[i]) continue;
                    for (unsigned b = 0; b < 8; ++b) {
                        if (((before[i] ^ after[i]) & (0x80 >> b)) == 0) continue;
                        const uint64_t bit = uint64_t(i) * 8 + b;
                        auto field = gainBits.upper_bound(bit);
                        ASSERT_NE(field, gainBits.begin()) << "byte " << i;
                        --field;
                        ASSERT_LT(bit, *field + 8) << "byte " << i << " is no global_gain";
                    }
                }

                const auto decodedAfter = gain_test::decode_f32(path);
                ASSERT_EQ(decodedAfter.size(), decodedBefore.size());
                double peakBefore = 0, peakAfter = 0;
                for (std::size_t i = 0; i < decodedBefore.size(); ++i) {
                    const double expected = decodedBefore[i] * factor;
                    ASSERT_NEAR(decodedAfter[i], expected, 1e-6 + std::abs(expected) * 1e-5)
                        << "sample " << i;
                    peakBefore = std::max(peakBefore, double(std::abs(decodedBefore[i])));
                    peakAfter = std::max(peakAfter, double(std::abs(decodedAfter[i])));
                }
                EXPECT_NEAR(peakAfter / peakBefore, 1.6818, 0.0005);

                // A second decoder reads the result (Matroska through an ADTS
                // copy of its stream, which that decoder cannot open).
                std::string readable = path;
                if (std::string(c.extension) == "mka") {
                    readable = path + ".aac";
                    ASSERT_TRUE(gain_test::run("ffmpeg -y -v error -i '" + path + "' -c copy -f adts '" +
                                               readable + "'"));
                }
                EXPECT_TRUE(gain_test::run("faad -q -o '" + path + ".faad.wav' '" + readable + "'"));
                EXPECT_GT(std::filesystem::file_size(path + ".faad.wav"), 44u);
            }
    for (int cb = 1; cb <= 11; ++cb)
        EXPECT_GT(seen.sections[cb], 0u) << "codebook " << cb << " never met";
    EXPECT_GT(seen.sections[13], 0u) << "no noise band";
    EXPECT_GT(seen.sections[14] + seen.sections[15], 0u) << "no intensity band";
    EXPECT_GT(seen.short_streams, 0u);
    EXPECT_GT(seen.common_window_pairs, 0u);
    EXPECT_GT(seen.channel_pairs, seen.common_window_pairs) << "no pair without a common window";
}

TEST(AacFiles, UnscalableConfigurationsFailAtTheFirstFrameWithNothingChanged) {
    const std::string made = encode(sources[1], encodings[0], containers[0]);
    const auto original = gain_test::read_all(made);
    // The decoder-specific information as ffmpeg writes it: LC, 48 kHz, two
    // channels, after its descriptor's tag and length.
    const std::vector<uint8_t> descriptor = {0x05, 0x80, 0x80, 0x80, 0x05, 0x11, 0x90};
    auto found = std::search(original.begin(), original.end(), descriptor.begin(), descriptor.end());
    ASSERT_NE(found, original.end());
    found += 5;
    struct {
        const char* what;
        uint8_t config[2];
    } const cases[] = {{"parametric stereo (29)", {0xE9, 0x90}}, {"7350 Hz (index 12)", {0x16, 0x10}}};
    for (const auto& c : cases) {
        auto bytes = original;
        bytes[found - original.begin()] = c.config[0];
        bytes[found - original.begin() + 1] = c.config[1];
        const std::string path = folder() + "/refused.m4a";
        gain_test::write_all(path, bytes);
        lossless_gain::event_logger logger;
        EXPECT_THROW(apply_format_specific_scale(aacServices(), path.c_str(),
                                                 new service_impl_t<gain_test::disc_file>(path),
                                                 {3, gain_step_layer3}, {}, logger),
                     tamberlyne_io::exception_io_data)
            << c.what;
        EXPECT_EQ(gain_test::read_all(path), bytes) << c.what;
    }
}

TEST(AacFiles, ContainersTheEditorsRefuseStayAsTheyAre) {
    const std::string adts = encode(sources[0], encodings[0], containers[1]);
    // ADTS with a CRC word in every frame, which would no longer match.
    const std::string crc = folder() + "/crc.aac";
    {
        const auto plain = gain_test::read_all(adts);
        std::vector<uint8_t> protectedFrames;
        for (std::size_t at = 0; at + 7 <= plain.size();) {
            const uint32_t length = read_bits(plain.data() + at, 30, 13);
            ASSERT_GE(length, 7u);
            std::vector<uint8_t> header(plain.begin() + at, plain.begin() + at + 7);
            header[1] &= 0xFE;
            write_bits(header.data(), 30, 13, length + 2);
            protectedFrames.insert(protectedFrames.end(), header.begin(), header.end());
            protectedFrames.insert(protectedFrames.end(), {0x12, 0x34});
            protectedFrames.insert(protectedFrames.end(), plain.begin() + at + 7,
                                   plain.begin() + at + length);
            at += length;
        }
        gain_test::write_all(crc, protectedFrames);
    }
    // A fragmented MP4: its samples are in fragments no sample table lists.
    const std::string fragmented = folder() + "/fragmented.m4a";
    ASSERT_TRUE(gain_test::run("ffmpeg -y -v error -i '" + makeSource(sources[0]) +
                               "' -c:a aac -movflags frag_keyframe+empty_moov -f mp4 '" + fragmented + "'"));
    // Not AAC at all: FLAC in Matroska.
    const std::string flac = folder() + "/flac.mka";
    ASSERT_TRUE(
        gain_test::run("ffmpeg -y -v error -i '" + makeSource(sources[0]) + "' -c:a flac '" + flac + "'"));
    for (const std::string& path : {crc, fragmented, flac}) {
        const auto before = gain_test::read_all(path);
        lossless_gain::event_logger logger;
        EXPECT_THROW(apply_format_specific_scale(aacServices(), path.c_str(),
                                                 new service_impl_t<gain_test::disc_file>(path),
                                                 {3, gain_step_layer3}, {}, logger),
                     tamberlyne_io::exception_io_unsupported_format)
            << path;
        EXPECT_EQ(gain_test::read_all(path), before) << path;
    }
}

TEST(AacFiles, ApplyThenTheOppositeRestoresEveryByte) {
    for (const auto& c : containers) {
        const std::string path = encode(sources[2], encodings[1], c);
        const auto before = gain_test::read_all(path);
        apply_result result;
        applySteps(path, 4, result);
        EXPECT_NE(gain_test::read_all(path), before) << path;
        applySteps(path, -4, result);
        EXPECT_EQ(gain_test::read_all(path), before) << path;
    }
}

// Access units of real files, cut at every byte, with bits flipped and with
// random bytes: the walk ends each with positions or exception_io_data from
// the scaler, never a crash or a read past the unit (the sanitizer build
// stops the program on one), and a refused unit keeps its bytes.
TEST(AacWalkFuzz, DamagedAccessUnitsEndInAResultOrADataError) {
    std::vector<std::vector<uint8_t>> units;
    for (const auto& source : {sources[2], sources[3]}) {
        const auto walked = walkFile(encode(source, encodings[0], containers[1]));
        for (std::size_t f = 0; f < walked->units.size(); f += 7) {
            units.push_back({static_cast<uint8_t>(walked->format.sampling_index)});
            units.back().insert(units.back().end(), walked->units[f].begin(), walked->units[f].end());
        }
    }
    ASSERT_FALSE(units.empty());
    std::mt19937 random(20270101);
    std::size_t inputs = 0;
    const auto run = [&](std::vector<uint8_t> unit) {
        aac_walk_fuzz_input(unit.data(), unit.size());
        ++inputs;
    };
    for (std::size_t u = 0; u < units.size() && u < 12; ++u)
        for (std::size_t cut = 1; cut < units[u].size(); ++cut)
            run(std::vector<uint8_t>(units[u].begin(), units[u].begin() + cut));
    for (const auto& unit : units)
        for (int round = 0; round < 20; ++round) {
            auto damaged = unit;
            const int flips = 1 + int(random() % 8);
            for (int i = 0; i < flips; ++i)
                damaged[random() % damaged.size()] ^= uint8_t(1u << (random() % 8));
            if (random() % 2) damaged.resize(1 + random() % damaged.size());
            run(damaged);
        }
    for (int round = 0; round < 2000; ++round) {
        std::vector<uint8_t> bytes(random() % 600);
        for (auto& b : bytes)
            b = uint8_t(random());
        run(bytes);
    }
    EXPECT_GT(inputs, 2000u);

    // A refused unit is left exactly as it was.
    const auto scaler = aac_scaler_factory()->create(codec_kind_mp4, 0x40, "\x12\x10", 2);
    scaler->set_gain_db(3 * gain_step_layer3);
    std::size_t refused = 0;
    for (std::size_t cut = 2; cut + 1 < units[0].size(); ++cut) {
        const std::vector<uint8_t> before(units[0].begin() + 1, units[0].begin() + cut);
        auto bytes = before;
        try {
            scaler->process_frame(bytes.data(), bytes.size());
        } catch (const tamberlyne_io::exception_io_data&) {
            ++refused;
            EXPECT_EQ(bytes, before) << cut;
        }
    }
    EXPECT_GT(refused, 0u);
}

namespace {

// EBML elements written by hand: an id of up to four bytes and an eight-byte
// size (or the unknown size).
std::vector<uint8_t> ebml(uint32_t id, const std::vector<uint8_t>& body, bool unknownSize = false) {
    std::vector<uint8_t> out;
    for (int shift = 24; shift >= 0; shift -= 8)
        if ((id >> shift) != 0 || shift == 0) out.push_back(static_cast<uint8_t>(id >> shift));
    out.push_back(0x01);
    for (int shift = 48; shift >= 0; shift -= 8)
        out.push_back(unknownSize ? 0xFF : static_cast<uint8_t>(uint64_t(body.size()) >> shift));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

std::vector<uint8_t> join(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::vector<uint8_t> text(const char* s) {
    return {s, s + std::strlen(s)};
}

// A block of the track: number, timecode 0, the lacing in its flags, the
// lace header, then the frames.
std::vector<uint8_t> block(uint8_t track, unsigned lacing, const std::vector<uint8_t>& laceHeader,
                           const std::vector<std::vector<uint8_t>>& frames) {
    std::vector<uint8_t> out = {static_cast<uint8_t>(0x80 | track), 0, 0,
                                static_cast<uint8_t>(0x80 | lacing << 1)};
    out.insert(out.end(), laceHeader.begin(), laceHeader.end());
    for (const auto& f : frames)
        out.insert(out.end(), f.begin(), f.end());
    return out;
}

} // namespace

// Frames laced three ways (Xiph, EBML, fixed), in simple blocks and in a
// block group, beside a block of another track, in a segment of unknown
// size: every frame of the audio track scales, nothing else changes.
TEST(AacFiles, MatroskaLacedFramesAllScaleAndOtherTracksStay) {
    const auto walked = walkFile(encode(sources[2], encodings[0], containers[1]));
    ASSERT_GE(walked->units.size(), 8u);
    const auto& u = walked->units;
    ASSERT_LT(u[0].size() + u[1].size(), 2 * 255u * 4);
    const auto xiphSize = [](std::size_t n) {
        std::vector<uint8_t> out(n / 255, 255);
        out.push_back(static_cast<uint8_t>(n % 255));
        return out;
    };
    std::vector<uint8_t> xiph = {2};
    for (const auto& n : {xiphSize(u[0].size()), xiphSize(u[1].size())})
        xiph.insert(xiph.end(), n.begin(), n.end());
    // EBML lacing: the first size as a two-byte number, then the signed
    // difference with the bias of a two-byte number.
    const auto two = [](uint64_t v) { return std::vector<uint8_t>{uint8_t(0x40 | v >> 8), uint8_t(v)}; };
    std::vector<uint8_t> laced = {2};
    for (const auto& n : {two(u[3].size()), two(int64_t(u[4].size()) - int64_t(u[3].size()) + 8191)})
        laced.insert(laced.end(), n.begin(), n.end());
    const std::vector<uint8_t> other(u[7].begin(), u[7].end()); // a second track's bytes
    const std::vector<std::vector<uint8_t>> audio = {u[0], u[1], u[2], u[3], u[4], u[5], u[6], u[6]};

    const auto build = [&](const std::vector<std::vector<uint8_t>>& f) {
        const auto cluster =
            ebml(0x1F43B675, join({ebml(0xE7, {0}), ebml(0xA3, block(1, 1, xiph, {f[0], f[1], f[2]})),
                                   ebml(0xA3, block(2, 0, {}, {other})),
                                   ebml(0xA0, ebml(0xA1, block(1, 3, laced, {f[3], f[4], f[5]}))),
                                   ebml(0xA3, block(1, 2, {1}, {f[6], f[7]}))}));
        const auto track = [](uint8_t number, const char* codec, std::vector<uint8_t> config) {
            return ebml(0xAE, join({ebml(0xD7, {number}), ebml(0x83, {2}), ebml(0x86, text(codec)),
                                    ebml(0x63A2, config)}));
        };
        const auto tracks =
            ebml(0x1654AE6B, join({track(1, "A_AAC", walked->config), track(2, "A_FLAC", {0, 0})}));
        return join({ebml(0x1A45DFA3, ebml(0x4282, text("matroska"))),
                     ebml(0x18538067, join({tracks, cluster}), true)});
    };
    const std::string path = folder() + "/laced.mka";
    gain_test::write_all(path, build(audio));
    apply_result result;
    applySteps(path, 2, result);
    EXPECT_EQ(result.frames, audio.size());
    EXPECT_EQ(result.failed_frames, 0u);

    auto expected = audio;
    for (auto& frame : expected)
        aac_standard_walker().apply(frame.data(), frame.size(), walked->format, 2);
    EXPECT_EQ(gain_test::read_all(path), build(expected));
}

// An ADTS stream behind an ID3v2 tag and before an ID3v1 tag: the frames
// scale, the tags stay.
TEST(AacFiles, AdtsBetweenTagsScales) {
    const std::string made = encode(sources[0], encodings[0], containers[1]);
    auto bytes = gain_test::read_all(made);
    std::vector<uint8_t> id3v2 = {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 20};
    id3v2.resize(30, 0xFF); // a body of sync-like bytes
    std::vector<uint8_t> id3v1(128, 0xFF);
    id3v1[0] = 'T', id3v1[1] = 'A', id3v1[2] = 'G';
    const std::string path = folder() + "/tagged.aac";
    gain_test::write_all(path, join({id3v2, bytes, id3v1}));
    const auto walked = walkFile(path);
    apply_result result;
    applySteps(path, 1, result);
    EXPECT_EQ(result.frames, walked->units.size());
    EXPECT_EQ(result.failed_frames, 0u);
    gain_test::write_all(made, bytes);
    applySteps(made, 1, result);
    EXPECT_EQ(gain_test::read_all(path), join({id3v2, gain_test::read_all(made), id3v1}));
}
