// Formats told by their first bytes.
#include "plugins/ffmpeg-decoder/sniffed_format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Frames of the given header, each length bytes long, the rest zero.
std::string frames(std::string header, std::size_t length, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        std::string frame = header;
        frame.resize(length, '\0');
        out += frame;
    }
    return out;
}

TEST(SniffedExtension, TellsTheSignaturesAndNothingElse) {
    // MPEG-1 layer III, 128 kbit/s, 44.1 kHz: 417 bytes a frame.
    const std::string mp3Header("\xFF\xFB\x90\x00", 4);
    // MPEG-2 layer III, 80 kbit/s, 22.05 kHz: 261 bytes.
    const std::string mp3Half("\xFF\xF3\x90\x00", 4);
    // ADTS of 300 bytes a frame.
    const std::string adts("\xFF\xF1\x50\x80\x25\x9F\xFC", 7);
    const struct {
        const char* what;
        std::string head;
        const char* extension;
    } cases[] = {
        {"FLAC", "fLaC\x00\x00\x00\x22", "flac"},
        {"Ogg", std::string("OggS\x00\x02", 6), "ogg"},
        {"WavPack", "wvpkxxxx", "wv"},
        {"MP4", std::string(4, '\0') + "ftypM4A ", "m4a"},
        {"ID3v2 tag", "ID3\x04\x00", "mp3"},
        {"two MPEG-1 frames", frames(mp3Header, 417, 2), "mp3"},
        {"two MPEG-2 frames", frames(mp3Half, 261, 2), "mp3"},
        {"one MPEG frame and then noise", frames(mp3Header, 417, 1) + std::string(20, 'x'), ""},
        {"an MPEG frame cut short", frames(mp3Header, 417, 1), ""},
        {"a free-format MPEG header", frames(std::string("\xFF\xFB\x00\x00", 4), 417, 2), ""},
        {"two ADTS frames", frames(adts, 300, 2), "aac"},
        {"WAV is the PCM input's", "RIFF\x24\x00\x00\x00WAVEfmt ", ""},
        {"text", "<html><body>not audio</body></html>", ""},
        {"empty", "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(
            ffmpeg_decoder::sniffedExtension(reinterpret_cast<const uint8_t*>(c.head.data()), c.head.size()),
            c.extension)
            << c.what;
}

} // namespace
