/*
 * Feeds PCM and track marks through a multi-reader pipe into flacStreamReader and checks the FLAC
 * or, with the constructor's last argument true, the Ogg FLAC that comes out. The tests write and
 * read on one thread, so the pipe has to be closed before the body is read to its end; otherwise
 * the read would wait for data that nobody writes. Results are checked partly by decoding them
 * with the flac, ffmpeg and ffprobe commands and partly by searching the bytes. The sox command
 * makes the test tones, so these programs must be on the path.
 */
#include "plugins/upnp/output/flac_stream.h"

#include "foundation/kv/tests/support/temp_folder.h"
#include "plugins/upnp/output/multi_read_pipe.h"
#include "plugins/upnp/output/track_art.h"
#include "plugins/upnp/output/upnp_settings.h"
#include "sdk/metadb/file_info.h"
#include "sdk/service/service_values.h"
#include "sdk/testing/test_core_api.h"
#include "sdk/ui/image.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using KV::UPnP::pcmFormat;

// A file that cannot be opened gives an empty string, the same as an empty file, so callers check
// the size or content before they rely on it.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Zero means that the shell ran and the command succeeded. Output is not returned, so a caller
// that needs it redirects it to a file.
int run(const std::string& command) {
    return std::system(command.c_str());
}

// The whole body, read in pieces of `piece` bytes.
std::string readWhole(KV::streamIn& body, std::size_t piece) {
    std::string out;
    std::vector<char> buffer(piece);
    // A read may give fewer bytes than asked for without being the last one; only a read of zero
    // bytes ends the body.
    for (std::size_t got; (got = body.read(buffer.data(), buffer.size())) != 0;)
        out.append(buffer.data(), got);
    return out;
}

// The encoder is started by the first data, not by the constructor, so a stream without data ends
// with zero bytes and never needs libFLAC.
TEST(UpnpFlac, AClosedEmptyPipeGivesAnEmptyBodyAndNoEncoder) {
    auto pipe = std::make_shared<KV::multiReadPipeImpl>();
    KV::multiReadPipeReader reader(pipe, KV::multiReadPipeImpl::oldest);
    pipe->close();
    KV::UPnP::flacStreamReader body({44100, 16, 2, 0x3, false}, reader);
    char buffer[64];
    EXPECT_EQ(body.read(buffer, sizeof buffer), 0u);
    EXPECT_FALSE(body.encoderStarted());
}

// libFLAC is opened once per process, when the first stream is encoded: its
// absence is tried in a process of its own, started with a libFLAC.so.12
// that fails to load first on the search path. The stream's read fails with
// what is missing.
TEST(UpnpFlacDeathTest, WithoutLibflacTheBodySaysWhatIsMissing) {
    kvtest::tempFolder folder;
    const std::string stubs = folder / "stubs";
    ASSERT_EQ(run("mkdir -p '" + stubs + "'"), 0);
    std::ofstream(stubs + "/libFLAC.so.12") << "not a library";
    // The threadsafe style starts the test program anew instead of only forking. The loader reads
    // LD_LIBRARY_PATH at program start, so the path has to be set before the child starts. The
    // child runs this test again from the top and makes its own scratch folder, but its loader
    // still searches the folder set by the parent.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ::setenv("LD_LIBRARY_PATH", stubs.c_str(), 1);
    // The exit code tells the outcomes apart: 0 when the read throws before an encoder exists, 2
    // when it throws although one was started, 1 when the whole body is read without an error. The
    // message goes to stderr, where the pattern is matched.
    EXPECT_EXIT(
        {
            auto pipe = std::make_shared<KV::multiReadPipeImpl>();
            KV::multiReadPipeReader reader(pipe, KV::multiReadPipeImpl::oldest);
            const std::string pcm(44100 * 4 / 10, '\x01');
            pipe->write(pcm.data(), pcm.size());
            pipe->close();
            KV::UPnP::flacStreamReader body({44100, 16, 2, 0x3, false}, reader);
            try {
                // The pipe holds 44100 * 4 / 10 = 17640 bytes, a tenth of a second, so unlike the
                // empty pipe above this read does need the encoder.
                readWhole(body, 3000);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "[%s]\n", e.what());
                std::exit(body.encoderStarted() ? 2 : 0);
            }
            std::exit(1);
        },
        testing::ExitedWithCode(0),
        "\\[FLAC streaming needs libFLAC\\.so\\.12: .*/stubs/libFLAC\\.so\\.12: ");
    ::unsetenv("LD_LIBRARY_PATH");
}

TEST(UpnpFlac, SineDecodesBitExact) {
    struct sineCase {
        const char* name;
        pcmFormat format;
    };
    // The cases have 4 and 3 bytes to a frame. The writes of 1237 bytes below cut frames in both,
    // since 1237 is 309 * 4 + 1 and also 412 * 3 + 1.
    for (const sineCase& c : std::vector<sineCase>{{"16-bit stereo", {44100, 16, 2, 0x3, false}},
                                                   {"24-bit mono", {48000, 24, 1, 0x4, false}}}) {
        SCOPED_TRACE(c.name);
        kvtest::tempFolder folder;
        const std::string rate = std::to_string(c.format.sampleRate);
        const std::string bits = std::to_string(c.format.bitsPerSample);
        const std::string channels = std::to_string(c.format.channels);
        // The tone is written without a header as signed little-endian samples, the same layout
        // that flac is told to decode to below, so the two files can be compared byte for byte.
        ASSERT_EQ(run("sox -n -r " + rate + " -b " + bits + " -c " + channels + " -e signed -L -t raw '" +
                      folder / "sine.raw" + "' synth 1.3 sine 440 vol 0.8"),
                  0);
        const std::string pcm = slurp(folder / "sine.raw");
        // Guards the final comparison, which two empty files would pass.
        ASSERT_GT(pcm.size(), 10000u);

        auto pipe = std::make_shared<KV::multiReadPipeImpl>();
        // Made before the first write, so it stands at position 0 and holds the data there until
        // the body has read it.
        KV::multiReadPipeReader reader(pipe, KV::multiReadPipeImpl::oldest);
        // Writes of odd sizes split frames across reads of the pipe.
        for (std::size_t at = 0; at < pcm.size(); at += 1237)
            pipe->write(pcm.data() + at, std::min<std::size_t>(1237, pcm.size() - at));
        pipe->close();
        KV::UPnP::flacStreamReader body(c.format, reader);
        const std::string flac = readWhole(body, 3000);
        EXPECT_TRUE(body.encoderStarted());
        // A native FLAC stream begins with these four bytes; an Ogg stream would begin with
        // "OggS".
        ASSERT_EQ(flac.substr(0, 4), "fLaC");
        std::ofstream(folder / "body.flac", std::ios::binary) << flac;
        ASSERT_EQ(run("flac -s -d --force-raw-format --endian=little --sign=signed -o '" +
                      folder / "back.raw" + "' '" + folder / "body.flac" + "'"),
                  0);
        EXPECT_TRUE(slurp(folder / "back.raw") == pcm);
    }
}

// The links of a chained Ogg stream, by serial number in order of their
// first page; false when the bytes are not whole Ogg pages.
bool splitOggLinks(const std::string& ogg, std::vector<std::string>& links) {
    // Maps a serial number to its index in links. Pages are sorted by serial and not by place, so
    // links whose pages were interleaved would still be gathered correctly.
    std::map<uint32_t, std::size_t> bySerial;
    for (std::size_t at = 0; at < ogg.size();) {
        // The fixed part of an Ogg page header has 27 bytes, so fewer remaining bytes cannot be a
        // page.
        if (ogg.size() - at < 27 || ogg.compare(at, 4, "OggS") != 0) return false;
        const auto byte = [&](std::size_t i) { return uint8_t(ogg[at + i]); };
        // The serial is stored with its lowest byte first. The top byte is widened to unsigned
        // before the shift, because shifting a value of 128 or more by 24 would not fit a signed
        // int.
        const uint32_t serial = byte(14) | byte(15) << 8 | byte(16) << 16 | uint32_t(byte(17)) << 24;
        const std::size_t segments = byte(26);
        if (ogg.size() - at < 27 + segments) return false;
        // A page is the fixed header, one length byte for each segment, and the segments
        // themselves. Two segments of 255 and 10 bytes make 27 + 2 + 265 = 294 bytes.
        std::size_t size = 27 + segments;
        for (std::size_t i = 0; i < segments; ++i) size += byte(27 + i);
        if (ogg.size() - at < size) return false;
        // Bit 2 of the flags marks the first page of a logical stream. Such a page must bring a
        // new serial, and a page without the bit must belong to a serial already seen.
        const bool begins = byte(5) & 2;
        if (begins) {
            if (bySerial.count(serial)) return false; // a serial used twice
            // The index is taken before the new entry is added, so it is the index that entry will
            // have.
            bySerial[serial] = links.size();
            links.emplace_back();
        } else if (!bySerial.count(serial)) {
            return false;
        }
        links[bySerial[serial]].append(ogg, at, size);
        at += size;
    }
    return true;
}

// A track's metadata as the pipe carries it. The publisher is the same for all tracks; the info
// name and value are free, so that a test can follow one technical field into the comments.
service_ptr infoMark(const char* title, const char* albumArtist, const char* infoName, const char* infoValue) {
    file_info_impl info;
    info.replace_meta_field("title", title);
    info.replace_meta_field("album artist", albumArtist);
    info.replace_meta_field("publisher", "Label");
    info.replace_info_field(infoName, infoValue);
    return new service_impl_t<tlyn::UPnP::trackInfoSnapshot>(info, tamberlyne_io::t_filestats{});
}

TEST(UpnpOggFlac, MarksStartChainedLinksWithTheirTracksComments) {
    kvtest::tempFolder folder;
    ASSERT_EQ(run("sox -n -r 44100 -b 16 -c 2 -e signed -L -t raw '" + folder / "sine.raw" +
                  "' synth 1.5 sine 440 vol 0.8"),
              0);
    const std::string pcm = slurp(folder / "sine.raw");
    // Byte 120044. It is a multiple of the 4-byte frame, so the mark falls between two frames,
    // while 30011 frames are seven times 4096 plus 1339.
    const std::size_t change = 4 * 30011; // a track change mid-read, not on any block boundary
    // Leaves more than 40000 bytes for the second track, so its link has real audio to decode.
    ASSERT_GT(pcm.size(), change + 40000);

    // A tiny PNG as the first track's cover.
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "not really an image";
    auto pipe = std::make_shared<KV::multiReadPipeImpl>();
    KV::multiReadPipeReader reader(pipe, KV::multiReadPipeImpl::oldest);
    // This mark and the cover after it are added before any data and so share position 0. Together
    // they must begin one link, not two.
    pipe->addMark(std::make_shared<service_ptr>(infoMark("First", "Band", "bitrate", "1411")));
    // The cover is fetched by calling this function, which refers to png instead of copying it, so
    // png has to live until the body has been read.
    service_ptr cover = new service_impl_t<tlyn::UPnP::myaa>(
        [&](abort_callback&) { return tlyn::makeMemBlock(png.data(), png.size()); });
    pipe->addMark(std::make_shared<service_ptr>(cover));
    pipe->write(pcm.data(), change);
    // Added after 120044 bytes were written, so it stands at that position and the second link has
    // to start there.
    pipe->addMark(std::make_shared<service_ptr>(infoMark("Second", "Other Band", "codec", "Radio")));
    pipe->write(pcm.data() + change, pcm.size() - change);
    pipe->close();

    KV::UPnP::flacStreamReader body({44100, 16, 2, 0x3, false}, reader, true);
    const std::string ogg = readWhole(body, 5000);

    std::ofstream(folder / "whole.oga", std::ios::binary) << ogg;
    std::vector<std::string> links;
    ASSERT_TRUE(splitOggLinks(ogg, links));
    // The splitter also accepts an empty stream, with no links, so the count is checked
    // separately.
    ASSERT_EQ(links.size(), 2u);
    const std::string pieces[2] = {pcm.substr(0, change), pcm.substr(change)};
    // Each link is decoded alone, which works only if it is a complete stream with its own
    // headers.
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE("link " + std::to_string(i));
        const std::string name = folder / ("link" + std::to_string(i));
        std::ofstream(name + ".oga", std::ios::binary) << links[i];
        ASSERT_EQ(run("flac -s --ogg -d --force-raw-format --endian=little --sign=signed -o '" + name +
                      ".raw' '" + name + ".oga'"),
                  0);
        EXPECT_TRUE(slurp(name + ".raw") == pieces[i]) << "the link's PCM ends exactly at the mark";
    }
    // The whole chained stream, as a renderer would read it: every link
    // decoded in turn, and the first link's tags.
    ASSERT_EQ(run("ffmpeg -v error -i '" + folder / "whole.oga" + "' -f s16le '" + folder / "whole.raw" + "'"), 0);
    EXPECT_TRUE(slurp(folder / "whole.raw") == pcm);
    // run() gives only the exit status, so the tags go through a file. ffprobe reports the
    // ALBUMARTIST comment under its own name, album_artist, which is why the two checks on the
    // artist differ in spelling.
    ASSERT_EQ(run("ffprobe -v error -show_entries stream=codec_name:stream_tags -of default=nw=1 '" +
                  folder / "whole.oga" + "' > '" + folder / "tags.txt" + "'"),
              0);
    const std::string tags = slurp(folder / "tags.txt");
    EXPECT_NE(tags.find("codec_name=flac"), std::string::npos) << tags;
    EXPECT_NE(tags.find("TAG:title=First"), std::string::npos) << tags;
    EXPECT_NE(tags.find("TAG:album_artist=Band"), std::string::npos) << tags;

    // Comments and pictures are stored uncompressed, so a plain search finds them as long as no
    // page header falls inside the text sought.
    const auto has = [](const std::string& link, const std::string& text) {
        return link.find(text) != std::string::npos;
    };
    // The title keeps its name, "album artist" becomes ALBUMARTIST, "publisher" becomes
    // ORGANIZATION, and info fields get the prefix "tamberlyne:live:info:".
    EXPECT_TRUE(has(links[0], "title=First"));
    EXPECT_TRUE(has(links[0], "ALBUMARTIST=Band"));
    EXPECT_TRUE(has(links[0], "ORGANIZATION=Label"));
    EXPECT_TRUE(has(links[0], "tamberlyne:live:info:bitrate=1411"));
    EXPECT_TRUE(has(links[0], "image/png"));
    EXPECT_TRUE(has(links[0], png));
    EXPECT_TRUE(has(links[1], "title=Second"));
    EXPECT_TRUE(has(links[1], "ALBUMARTIST=Other Band"));
    EXPECT_TRUE(has(links[1], "tamberlyne:live:info:codec=Radio"));
    EXPECT_FALSE(has(links[1], "image/png")); // the cover belonged to the first track
}

// The mark lies at position 0 and the reader starts at 20000, so the reader never passes the mark.
// The title must be in the stream all the same, and it must not open a second link.
TEST(UpnpOggFlac, AReaderJoiningLateGetsTheInfoOfTheTrackPlaying) {
    std::string pcm(4 * 20000, '\0');
    for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = char(i * 7);
    auto pipe = std::make_shared<KV::multiReadPipeImpl>();
    pipe->addMark(std::make_shared<service_ptr>(infoMark("Playing", "Band", "codec", "PCM")));
    pipe->write(pcm.data(), pcm.size());
    pipe->close();
    // Frame 5000 of 20000; the start is a multiple of 4 so that the samples are not shifted
    // against each other.
    KV::multiReadPipeReader reader(pipe, 4 * 5000);
    KV::UPnP::flacStreamReader body({44100, 16, 2, 0x3, false}, reader, true);
    const std::string ogg = readWhole(body, 5000);
    std::vector<std::string> links;
    ASSERT_TRUE(splitOggLinks(ogg, links));
    ASSERT_EQ(links.size(), 1u);
    EXPECT_NE(links[0].find("title=Playing"), std::string::npos);
}

// A picture decoder that knows every picture as a 3 x 2 PNG of 24 bits.
class fixedDecoder : public tlyn::bitmapDecoder {
public:
    // Both decode functions give no picture. The stream needs only the picture's description and
    // its original bytes.
    std::unique_ptr<tlyn::bitmap> decodeBlock(const tlyn::memBlock::ptr&, tlyn::bitmapInfo_t*,
                                              tamberlyne_io::abort_callback&) override {
        return nullptr;
    }
    std::unique_ptr<tlyn::bitmap> decode(const void*, std::size_t, tlyn::bitmapInfo_t*,
                                         tamberlyne_io::abort_callback&) override {
        return nullptr;
    }
    // No image signature stands for this MIME type, so finding it in the stream proves that the
    // decoder was asked.
    tlyn::bitmapInfo_t getInfoBlock(const tlyn::memBlock::ptr&, tamberlyne_io::abort_callback&) override {
        tlyn::bitmapInfo_t info;
        info.width = 3;
        info.height = 2;
        info.bitsPerPixel = 24;
        info.mimeType = "image/x-fixed";
        return info;
    }
    // Ignores the bytes and gives the same answer as the block version, so it does not matter
    // which of the two is called.
    tlyn::bitmapInfo_t getInfo(const void*, std::size_t, tamberlyne_io::abort_callback& abort) override {
        return getInfoBlock(tlyn::memBlock::ptr(), abort);
    }
};

// Numbers in a FLAC picture block have their highest byte first, unlike the serial in an Ogg page.
// The casts keep bytes of 128 and more from turning negative.
uint32_t bigEndian32(const std::string& bytes, std::size_t at) {
    return uint32_t(uint8_t(bytes[at])) << 24 | uint32_t(uint8_t(bytes[at + 1])) << 16 |
           uint32_t(uint8_t(bytes[at + 2])) << 8 | uint8_t(bytes[at + 3]);
}

TEST(UpnpOggFlac, ThePictureCarriesWhatTheDecoderReports) {
    // The logging switch is read once, from the program's core with its
    // settings store, before this core (with only the decoder) stands in.
    tlyn::UPnP::loggingEnabled();
    tam_testing::scoped_test_core_api api;
    service_impl_single_t<fixedDecoder> decoder;
    api.add<tlyn::bitmapDecoder>(service_ptr_t<tlyn::bitmapDecoder>(&decoder));

    // These bytes have no image signature, so size and type cannot be worked out from them.
    const std::string image = "picture bytes";
    auto pipe = std::make_shared<KV::multiReadPipeImpl>();
    KV::multiReadPipeReader reader(pipe, KV::multiReadPipeImpl::oldest);
    service_ptr cover = new service_impl_t<tlyn::UPnP::myaa>(
        [&](abort_callback&) { return tlyn::makeMemBlock(image.data(), image.size()); });
    // The only mark is a cover, with no track info beside it, and the picture still has to reach
    // the stream.
    pipe->addMark(std::make_shared<service_ptr>(cover));
    const std::string pcm(4 * 4096, '\1');
    pipe->write(pcm.data(), pcm.size());
    pipe->close();
    KV::UPnP::flacStreamReader body({44100, 16, 2, 0x3, false}, reader, true);
    const std::string ogg = readWhole(body, 5000);

    // type, MIME length and text, description length, width, height, depth.
    const std::string mime = "image/x-fixed";
    // The MIME text serves as the anchor: the fields before and after it are found by their
    // distance from it.
    const std::size_t at = ogg.find(mime);
    ASSERT_NE(at, std::string::npos);
    // Two 4-byte numbers stand before the text; with less room, at - 8 would wrap round to a huge
    // position.
    ASSERT_GE(at, 8u);
    EXPECT_EQ(bigEndian32(ogg, at - 8), 3u); // front cover
    EXPECT_EQ(bigEndian32(ogg, at - 4), mime.size());
    // The description is empty, so the width follows its length directly. The MIME text has 13
    // characters, which puts width, height and depth 17, 21 and 25 bytes after its start.
    EXPECT_EQ(bigEndian32(ogg, at + mime.size()), 0u);
    EXPECT_EQ(bigEndian32(ogg, at + mime.size() + 4), 3u);
    EXPECT_EQ(bigEndian32(ogg, at + mime.size() + 8), 2u);
    EXPECT_EQ(bigEndian32(ogg, at + mime.size() + 12), 24u);
    EXPECT_NE(ogg.find(image), std::string::npos);
}

} // namespace
