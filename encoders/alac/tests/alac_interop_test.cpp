// The ALAC encoder and decoder against ffmpeg in both directions: files this
// encoder makes (16, 20, 24 and 32 bits, stereo and 5.1) decode in ffmpeg to
// the input, and ffmpeg's own ALAC packets (16 and 24 bits) decode here to
// the samples sox made.
#include "encoders/alac/alac_encoder_x.h"
#include "encoders/alac/alac_packet_decoder.h"
#include "encoders/filters/tests/support/buffer_source.h"
#include "encoders/sinks/mp4/mp4_sink.h"
#include "encoders/sinks/tests/support/box_walk.h"
#include "encoders/sources/tests/support/test_files.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <random>

namespace {

// ffmpeg delivers 5.1 as L R C LFE Ls Rs; ALAC stores C L R Ls Rs LFE.
const uint32_t kWaveOfAlac6[] = {2, 0, 1, 4, 5, 3};
// The inverse of the table above: for each ffmpeg channel, the place of that channel in an ALAC
// frame. LFE is channel 3 for ffmpeg, so entry 3 is 5, and kWaveOfAlac6[5] leads back to 3. A
// change to one table needs the matching change in the other.
const uint32_t kAlacOfWave6[] = {1, 2, 0, 5, 3, 4};

// Runs the command through the shell inside the scratch folder, so commands can use bare file
// names. The result is the status of the whole && chain: 0 only when the cd and every step joined
// by && succeeded.
int run(const ScratchFolder& dir, const std::string& command) {
    return std::system(("cd '" + dir.file("") + "' && " + command).c_str());
}

// Takes the file as 32-bit words in the host's byte order, which fits the s32le dumps on a
// little-endian machine. One to three bytes left over at the end are dropped.
std::vector<int32_t> readInts(const std::string& path) {
    auto bytes = readBytes(path);
    std::vector<int32_t> samples(bytes.size() / 4);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 4);
    return samples;
}

// Noise over a slow tone, full scale for the depth, aligned high in 32 bits.
std::vector<int32_t> testSignal(uint32_t depth, uint32_t channels, uint32_t frames) {
    // The seed depends on depth and channel count alone, so the fast and normal runs of one
    // combination encode the same samples and a failure can be repeated.
    std::mt19937 random(depth * 10 + channels);
    std::vector<int32_t> samples(size_t(frames) * channels);
    // The largest positive sample of the depth, 32767 for 16 bits.
    const double scale = std::ldexp(1.0, int(depth) - 1) - 1;
    std::uniform_real_distribution<double> noise(-0.2, 0.2);
    for (uint32_t i = 0; i < frames; ++i)
        for (uint32_t ch = 0; ch < channels; ++ch) {
            // Tone and noise together stay within 0.9 of the scale, so the rounded value fits the
            // depth without clipping. The tone's frequency rises with the channel number, which
            // makes swapped channels show up as mismatches.
            const double v = 0.7 * std::sin(i * 0.01 * (ch + 1)) + noise(random);
            samples[size_t(i) * channels + ch] = int32_t(std::lround(v * scale));
            // The shift goes through uint32_t because shifting a negative signed value left is not
            // defined in older C++ standards. A 16-bit -1 becomes 0xFFFF0000; at 32 bits the shift
            // is 0 and the sample stays as it is.
            samples[size_t(i) * channels + ch] =
                int32_t(uint32_t(samples[size_t(i) * channels + ch]) << (32 - depth));
        }
    return samples;
}

} // namespace

TEST(AlacInterop, FilesOfThisEncoderDecodeInFfmpegToTheInput) {
    for (uint32_t depth : {16u, 20u, 24u, 32u})
        for (uint32_t channels : {2u, 6u})
            for (bool fast : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << depth << " bits, " << channels << " channels" << (fast ? ", fast" : ""));
                ScratchFolder dir;
                // Not a multiple of the 4096-frame packet, so the last packet is a short one of
                // 1808 frames.
                const uint32_t frames = 10000;
                const auto input = testSignal(depth, channels, frames);
                auto source = std::make_shared<BufferSource>(intFormat(channels, depth), input, 1500);
                ALACEncoderX encoder(source->getSampleFormat());
                encoder.getEncoder()->SetFastMode(fast);
                // The sink is built from the encoder's magic cookie, so the encoder has to exist
                // first.
                auto sink =
                    std::make_shared<MMTISOBMFFALACSink>(dir.file("out.m4a"), encoder.getMagicCookie());
                encoder.setSource(source);
                encoder.setSink(sink);
                std::vector<uint64_t> written;
                while (encoder.encodeChunk(1))
                    written.push_back(encoder.samplesWritten());
                // One packet per call. The last count is 10000 and not 12288: the short packet
                // counts with its real frames, without padding.
                EXPECT_EQ(written, (std::vector<uint64_t>{4096, 8192, 10000}));
                EXPECT_EQ(encoder.encodeChunk(1), 0u);
                // The file has to be finished before ffmpeg opens it.
                sink->finishWrite({});
                // With -xerror a decoding error ends ffmpeg with a failure status instead of a
                // mere message. The s32le output holds shallower samples in the high bits, the
                // same alignment testSignal produces.
                ASSERT_EQ(run(dir, "ffmpeg -v error -xerror -i out.m4a -f s32le out.raw"), 0);
                const auto decoded = readInts(dir.file("out.raw"));
                ASSERT_EQ(decoded.size(), input.size());
                // Counting gives one failure line per combination instead of up to 60000.
                size_t mismatches = 0;
                for (uint32_t i = 0; i < frames; ++i)
                    for (uint32_t ch = 0; ch < channels; ++ch) {
                        // The encoder was fed frames in ALAC order while ffmpeg returns its own,
                        // so decoded channel 2 (C) is compared with input channel 0. Stereo has
                        // the same order on both sides.
                        const uint32_t from = channels == 6 ? kAlacOfWave6[ch] : ch;
                        mismatches +=
                            decoded[size_t(i) * channels + ch] != input[size_t(i) * channels + from];
                    }
                EXPECT_EQ(mismatches, 0u);
            }
}

TEST(AlacInterop, FfmpegPacketsDecodeHereToTheSoxSamples) {
    for (uint32_t depth : {16u, 24u})
        for (uint32_t channels : {2u, 6u}) {
            SCOPED_TRACE(testing::Message() << depth << " bits, " << channels << " channels");
            ScratchFolder dir;
            // Each channel has a pitch of its own, so a channel in the wrong place cannot match.
            const std::string tones =
                channels == 2 ? "sine 440 sine 660" : "sine 200 sine 300 sine 400 sine 500 sine 600 sine 700";
            // The reference is read back from in.wav, the very file ffmpeg encodes, so whatever
            // sox did when it wrote that file is in both sides of the comparison. 1.3 seconds are
            // 57330 frames, which leaves a short packet at the end.
            ASSERT_EQ(run(dir, "sox -n -r 44100 -b " + std::to_string(depth) + " -c " +
                                   std::to_string(channels) + " in.wav synth 1.3 " + tones +
                                   " && ffmpeg -v error -i in.wav -c:a alac carrier.m4a"
                                   " && sox in.wav -t s32 in.raw"),
                      0);
            Box carrier = parseFile(dir.file("carrier.m4a"));
            const Box* stbl = carrier.find("moov/trak/mdia/minf/stbl");
            ASSERT_NE(stbl, nullptr);
            ALACTrackDecoder track = parseALACMagicCookie(alacConfigOf(carrier));
            EXPECT_EQ(track.pcmFormat.mBitsPerChannel, depth);
            std::vector<int32_t> decoded;
            std::vector<uint8_t> pcm;
            for (const auto& packet : trackPackets(carrier.bytes, stbl)) {
                const size_t frames = track.decoder->decode(packet.bytes.data(), packet.bytes.size(), &pcm);
                EXPECT_EQ(frames, packet.frames);
                const size_t at = decoded.size();
                decoded.resize(at + frames * channels);
                // Four bytes per sample at both depths: the decoder's output is compared as 32-bit
                // integers with sox's s32 dump.
                std::memcpy(decoded.data() + at, pcm.data(), frames * channels * 4);
            }
            const auto wave = readInts(dir.file("in.raw"));
            ASSERT_EQ(decoded.size(), wave.size());
            size_t mismatches = 0;
            for (size_t i = 0; i < wave.size() / channels; ++i)
                for (uint32_t ch = 0; ch < channels; ++ch) {
                    // The decoder leaves the channels in ALAC order, so decoded channel 0 (C) is
                    // looked up at wave channel 2.
                    const uint32_t wch = channels == 6 ? kWaveOfAlac6[ch] : ch;
                    mismatches += decoded[i * channels + ch] != wave[i * channels + wch];
                }
            EXPECT_EQ(mismatches, 0u);
        }
}
