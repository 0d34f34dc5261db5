// The PCM input over files made by ffmpeg and sox at test time.
#include "plugins/input-std/pcm_file_input.h"

#include <gtest/gtest.h>

#include <cstring>

#include "plugins/input-std/tests/support/media_test_support.h"
#include "sdk/service/abort_callback.h"
#include "sdk/playback/audio_chunk.h"
#include "sdk/tests/support/fs_test_core.h"

using namespace media_test;
using tamberlyne_io::g_abort_dummy;

namespace {

// Spelled out here and not taken from the input's class, so an input registered under another GUID
// is not found and the tests fail.
constexpr GUID pcm_input_guid = {
    0x214E2F7B, 0xACE0, 0x4563, {0x86, 0xDB, 0x44, 0x71, 0x22, 0x76, 0xF2, 0x26}};

// The registered input whose version-2 interface answers the PCM input's GUID.
service_ptr_t<input_entry_v2> find_pcm_input() {
    // Walks the registered inputs and passes over those that do not answer the version-2
    // interface, as only that one can give a GUID.
    fs_test::install();
    service_enum_t<input_entry> inputs;
    service_ptr_t<input_entry> entry;
    while (inputs.next(entry)) {
        service_ptr_t<input_entry_v2> v2;
        if (entry->service_query_t(v2) && v2->get_guid() == pcm_input_guid) return v2;
    }
    // Null means that no such input is registered; callers have to check before they use the
    // result.
    return nullptr;
}

// Takes the bytes as 32-bit floats in the machine's own order, which fits ffmpeg's f32le on a
// little-endian host. Up to three spare bytes at the end are dropped: 10 bytes give 2 floats.
// Copying avoids reading floats through a char pointer.
std::vector<float> floats_of(const std::string& bytes) {
    std::vector<float> out(bytes.size() / 4);
    std::memcpy(out.data(), bytes.data(), out.size() * 4);
    return out;
}

// Every sample the decoder gives from where it stands to the end.
std::vector<double> decode_rest(input_decoder& decoder, uint32_t* rate = nullptr,
                                uint32_t* channels = nullptr) {
    // Samples are gathered interleaved, so the size counts all channels. The rate and channel
    // count are those of the last chunk, and stay untouched when the decoder gives none.
    std::vector<double> out;
    audio_chunk_impl chunk;
    while (decoder.run(chunk, g_abort_dummy)) {
        if (rate) *rate = chunk.get_sample_rate();
        if (channels) *channels = chunk.get_channels();
        out.insert(out.end(), chunk.get_data(), chunk.get_data() + chunk.get_data_size());
    }
    return out;
}

// With a file given, the decoder reads from it and the path is just a name; without one, the input
// has to open the path itself.
service_ptr_t<input_decoder> open_decoder(const char* path, file_ptr file = nullptr) {
    auto input = find_pcm_input();
    // Throws because gtest's ASSERT macros cannot be used in a function that returns a value; the
    // exception fails the calling test all the same.
    if (input.is_empty()) throw std::runtime_error("no PCM input");
    service_ptr_t<input_decoder> decoder;
    input->open_for_decoding(decoder, file, path, g_abort_dummy);
    // Prepares the decoder for subsong 0, which has to happen before the first run or seek.
    decoder->initialize(0, input_flag_playback, g_abort_dummy);
    return decoder;
}

// Gives each test a three-second stereo tone in two forms: a Wave64 file as bytes, and the bare
// float samples to compare with. Both are converted from the same FLAC file, so they can be
// expected to agree exactly. The channels carry different tones, so swapped channels would show.
class PcmFileInput : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(run({"sox", "-n", "-r", "44100", "-c", "2", folder / "x.flac", "synth", "3", "sine", "440",
                       "sine", "660"}),
                  0);
        w64 = capture(
            {"ffmpeg", "-v", "error", "-i", folder / "x.flac", "-f", "w64", "-acodec", "pcm_f32le", "-"});
        raw = floats_of(capture(
            {"ffmpeg", "-v", "error", "-i", folder / "x.flac", "-f", "f32le", "-acodec", "pcm_f32le", "-"}));
        ASSERT_GT(w64.size(), 100u);
        // Three seconds of 44100 frames with 2 channels are 264600 floats. A short capture stops
        // the test here, before the raw samples are indexed.
        ASSERT_EQ(raw.size(), 3u * 44100 * 2);
    }

    // gtest makes a new fixture object for each test, so each has its own folder, removed with its
    // content at the end.
    temp_folder folder;
    // Kept exactly as ffmpeg wrote it to a pipe, where it cannot go back to fill in the sizes.
    std::string w64;
    std::vector<float> raw;
};

TEST_F(PcmFileInput, IsFoundThroughItsVersionTwoInterface) {
    auto input = find_pcm_input();
    ASSERT_TRUE(input.is_valid());
    EXPECT_TRUE(input->is_our_path("a.wav", "wav"));
    EXPECT_TRUE(input->is_our_path("a.W64", "W64"));
    EXPECT_FALSE(input->is_our_path("a.flac", "flac"));
}

TEST_F(PcmFileInput, ClaimsWaveAndWave64ByTheirFirstBytes) {
    const std::string wav = capture(
        {"ffmpeg", "-v", "error", "-i", folder / "x.flac", "-f", "wav", "-acodec", "pcm_s16le", "-"});
    // The shortest claimed WAV head is 12 bytes: "RIFF", a four-byte size and "WAVE". With 11 the
    // last letter is missing. Wave64 opens with a 16-byte identifier, so 15 bytes cannot hold it
    // whole.
    const struct {
        std::string head;
        bool claimed;
    } cases[] = {
        {w64.substr(0, 64), true},
        {wav.substr(0, 64), true},
        {wav.substr(0, 12), true},
        {wav.substr(0, 11), false},
        {w64.substr(0, 15), false},
        {"RIFF\x10\0\0\0AVI LIST", false},
        {"fLaC\0\0\0\x22", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(input_std::pcm_claims_content(c.head.data(), c.head.size()), c.claimed)
            << c.head.size() << " bytes: " << c.head.substr(0, 4);
    // The manager finds the claim on the input's service.
    service_ptr_t<input_entry_content_claim> claim;
    EXPECT_TRUE(find_pcm_input()->service_query_t(claim));
}

TEST_F(PcmFileInput, PipedWave64DecodesToTheSamplesFfmpegWrote) {
    // As ffmpeg writes to a pipe: sizes all ones, read from a stream that
    // cannot seek and has no length.
    auto decoder = open_decoder("pretend.wav", make_memory_file(w64, true).get_ptr());
    EXPECT_FALSE(decoder->can_seek());
    uint32_t rate = 0, channels = 0;
    const std::vector<double> samples = decode_rest(*decoder, &rate, &channels);
    EXPECT_EQ(rate, 44100u);
    EXPECT_EQ(channels, 2u);
    // The sizes must agree before the loop, which indexes both by the same counter.
    ASSERT_EQ(samples.size(), raw.size());
    // Exact equality is right here, as each float has an exact value as a double.
    for (std::size_t i = 0; i < raw.size(); ++i)
        ASSERT_EQ(samples[i], static_cast<double>(raw[i])) << "sample " << i;
}

TEST_F(PcmFileInput, Wave64InAFileSeeksToTheSample) {
    write_bytes(folder / "x.w64", w64);
    auto decoder = open_decoder(("file://" + folder / "x.w64").c_str());
    ASSERT_TRUE(decoder->can_seek());
    file_info_impl info;
    decoder->get_info(0, info, g_abort_dummy);
    // The size fields in these bytes are still the piped placeholders, so a duration of exactly 3
    // seconds shows that they are not taken as the real length.
    EXPECT_DOUBLE_EQ(info.get_duration(), 3.0);
    decoder->seek(1.5, g_abort_dummy);
    audio_chunk_impl chunk;
    ASSERT_TRUE(decoder->run(chunk, g_abort_dummy));
    // 1.5 s at 44100 Hz is frame 66150. With two interleaved channels its left sample is at index
    // 132300 and the right one follows.
    EXPECT_EQ(chunk.get_data()[0], static_cast<double>(raw[66150 * 2]));
    EXPECT_EQ(chunk.get_data()[1], static_cast<double>(raw[66150 * 2 + 1]));
    // Back to the start, and the rest from there is the whole track.
    decoder->seek(0, g_abort_dummy);
    // The count has to be the full 264600 again, though a chunk from the middle was already
    // decoded.
    EXPECT_EQ(decode_rest(*decoder).size(), raw.size());
}

TEST_F(PcmFileInput, SixteenBitWaveDecodesToEachValueOver32768) {
    const std::string wav = folder / "t.wav";
    ASSERT_EQ(run({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "2", "sine", "440"}), 0);
    const std::string pcm = capture({"sox", wav, "-t", "raw", "-"});
    // Two seconds, 44100 frames, 2 channels and 2 bytes each: 352800 bytes, or 176400 samples.
    ASSERT_EQ(pcm.size(), 2u * 44100 * 2 * 2);
    auto decoder = open_decoder(("file://" + wav).c_str());
    const std::vector<double> samples = decode_rest(*decoder);
    ASSERT_EQ(samples.size(), pcm.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        int16_t value;
        std::memcpy(&value, pcm.data() + 2 * i, 2);
        // Dividing by a power of two is exact in a double, so no tolerance is needed: -32768
        // becomes -1.0 and 16384 becomes 0.5.
        ASSERT_EQ(samples[i], value / 32768.0) << "sample " << i;
    }
}

// The other sample formats a WAV file holds, each beside sox's raw bytes read
// here on their own: integers over their full scale, floats as they are.
TEST_F(PcmFileInput, EverySampleFormatDecodesToItsValues) {
    // Each row brings its own conversion from raw bytes to the expected value. Eight-bit WAV
    // samples are unsigned with silence at 128, so 0 stands for -1.0 and 192 for 0.5.
    const struct {
        std::vector<std::string> format; // sox's options for the file
        unsigned bytes;
        double (*value)(const unsigned char*);
    } cases[] = {
        {{"-b", "8", "-e", "unsigned-integer"},
         1,
         [](const unsigned char* p) { return (p[0] - 128) / 128.0; }},
        {{"-b", "24", "-e", "signed-integer"},
         3,
         [](const unsigned char* p) {
             // Puts the three bytes together, lowest first, which leaves the sign bit at bit 23 of
             // a wider integer.
             const int32_t v = p[0] | p[1] << 8 | p[2] << 16;
             // Values from 2^23 up are negative in 24 bits. FF FF FF gives 16777215, less 16777216
             // is -1; 00 00 80 gives -8388608 and so -1.0.
             return (v >= 1 << 23 ? v - (1 << 24) : v) / 8388608.0;
         }},
        {{"-b", "32", "-e", "signed-integer"},
         4,
         [](const unsigned char* p) {
             int32_t v;
             std::memcpy(&v, p, 4);
             return v / 2147483648.0;
         }},
        {{"-b", "64", "-e", "floating-point"},
         8,
         [](const unsigned char* p) {
             double v;
             std::memcpy(&v, p, 8);
             return v;
         }},
    };
    for (const auto& c : cases) {
        const std::string wav = folder / ("f" + std::to_string(c.bytes) + ".wav");
        std::vector<std::string> make = {"sox", "-n", "-r", "8000", "-c", "2"};
        // sox applies format options to the file name that comes after them, so they have to go in
        // before the output path.
        make.insert(make.end(), c.format.begin(), c.format.end());
        make.insert(make.end(), {wav, "synth", "0.5", "sine", "440", "sine", "97", "vol", "0.99"});
        ASSERT_EQ(run(make), 0) << wav;
        const std::string pcm = capture({"sox", wav, "-t", "raw", "-"});
        // Half a second at 8000 Hz in two channels is 8000 samples, so the 24-bit file gives 24000
        // bytes.
        ASSERT_EQ(pcm.size(), 8000u * c.bytes);
        const std::vector<double> samples = decode_rest(*open_decoder(("file://" + wav).c_str()));
        ASSERT_EQ(samples.size(), pcm.size() / c.bytes) << wav;
        for (std::size_t i = 0; i < samples.size(); ++i)
            ASSERT_EQ(samples[i], c.value(reinterpret_cast<const unsigned char*>(pcm.data()) + c.bytes * i))
                << wav << " sample " << i;
    }
}

TEST_F(PcmFileInput, DamagedHeadersAreDataErrorsAtOpen) {
    const std::string wav = folder / "t.wav";
    ASSERT_EQ(run({"sox", "-n", "-r", "8000", "-c", "1", "-b", "16", wav, "synth", "0.1", "sine", "440"}), 0);
    const std::string good = read_bytes(wav);
    // Found by search, so that the patches below do not depend on where sox puts the chunk. Its
    // fields start 8 bytes on, after the name and the size: first the sample format, then the
    // channel count.
    const std::size_t fmt = good.find("fmt ");
    ASSERT_NE(fmt, std::string::npos);
    // Writes a little-endian 16-bit value into a copy, so each damaged file differs from the good
    // one in that one field.
    auto patched = [&](std::size_t offset, uint16_t value) {
        std::string bytes = good;
        bytes[offset] = static_cast<char>(value & 0xFF);
        bytes[offset + 1] = static_cast<char>(value >> 8);
        return bytes;
    };
    // The cuts fall inside a structure. fmt + 14 leaves 6 bytes of the format fields; 30 bytes end
    // within the second identifier of the Wave64 header; 60 bytes end within the size of its first
    // chunk, as the header takes 40 and the chunk's identifier 16.
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"RIFF header cut short", good.substr(0, 10)},
        {"format chunk cut short", good.substr(0, fmt + 14)},
        {"Wave64 header cut short", w64.substr(0, 30)},
        {"Wave64 chunk list cut short", w64.substr(0, 60)},
        {"no channels", patched(fmt + 8 + 2, 0)},
        {"ADPCM sample format", patched(fmt + 8, 2)},
        {"not a wave file at all", std::string("fLaC") + std::string(60, '\0')},
    };
    auto input = find_pcm_input();
    ASSERT_TRUE(input.is_valid());
    for (const auto& c : cases) {
        // Tried both as a seekable file and as a stream of unknown length, since the error must
        // not depend on knowing the size.
        for (bool stream : {false, true}) {
            service_ptr_t<input_decoder> decoder;
            EXPECT_THROW(input->open_for_decoding(decoder, make_memory_file(c.bytes, stream).get_ptr(),
                                                  "x.wav", g_abort_dummy),
                         tamberlyne_io::exception_io_data)
                << c.name << (stream ? " (stream)" : "");
        }
    }
}

TEST_F(PcmFileInput, DataChunkLongerThanTheFilePlaysToTheEnd) {
    const std::string wav = folder / "t.wav";
    ASSERT_EQ(run({"sox", "-n", "-r", "8000", "-c", "1", "-b", "16", wav, "synth", "1", "sine", "440"}), 0);
    const std::string whole = read_bytes(wav);
    // The header still claims 8000 samples; 1001 bytes (500.5 samples) are gone.
    const std::string cut = whole.substr(0, whole.size() - 1001);
    for (bool stream : {false, true}) {
        auto decoder = open_decoder("cut.wav", make_memory_file(cut, stream).get_ptr());
        const std::vector<double> samples = decode_rest(*decoder);
        // Of the 16000 data bytes 14999 are left: 7499 whole samples and one odd byte, which must
        // not become a sample.
        EXPECT_EQ(samples.size(), 8000u - 501u) << (stream ? "stream" : "file");
        audio_chunk_impl chunk;
        // Asking again after the end must go on giving false and not throw.
        EXPECT_FALSE(decoder->run(chunk, g_abort_dummy));
    }
}

} // namespace
