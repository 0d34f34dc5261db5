// The ffmpeg argument vector, its placement, the seek time text, the path
// argument and the standard-error lines that report decoding errors.
#include "plugins/ffmpeg-decoder/decode_process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "plugins/ffmpeg-decoder/tests/support/stored_config.h"
#include "sdk/service/exceptions.h"

using ffmpeg_decoder::decodeArguments;
using ffmpeg_decoder::decoderDesc_t;
using ffmpeg_decoder::noStream;
using strings = std::vector<std::string>;

namespace {

decoderDesc_t preset(const char* extra, uint16_t flags = decoderDesc_t::enabled) {
    return {"*.x", "X", "", extra, flags};
}

TEST(DecodeArguments, FollowThePresetAndTheSeek) {
    const struct {
        const char* what;
        decoderDesc_t desc;
        uint32_t stream;
        double t;
        bool inaccurate;
        strings expected;
    } cases[] = {
        {"default pipe with stream 1",
         preset(""),
         1,
         0,
         false,
         {"ffmpeg", "-i", "file:/m/a.flac", "-map", "0:1", "-f", "w64", "-acodec", "pcm_f32le", "-"}},
        {"no stream chosen",
         preset(""),
         noStream,
         0,
         false,
         {"ffmpeg", "-i", "file:/m/a.flac", "-f", "w64", "-acodec", "pcm_f32le", "-"}},
        {"accurate seek after the input and the user's arguments",
         preset("-ac 2"),
         0,
         12.5,
         false,
         {"ffmpeg", "-i", "file:/m/a.flac", "-ac", "2", "-ss", "12.500000", "-map", "0:0", "-f", "w64",
          "-acodec", "pcm_f32le", "-"}},
        {"inaccurate seek right after the program",
         preset("-ac 2"),
         0,
         12.5,
         true,
         {"ffmpeg", "-ss", "12.500000", "-i", "file:/m/a.flac", "-ac", "2", "-map", "0:0", "-f", "w64",
          "-acodec", "pcm_f32le", "-"}},
        {"the user's codec drops only the program's",
         preset("-c:a pcm_s16le"),
         noStream,
         0,
         false,
         {"ffmpeg", "-i", "file:/m/a.flac", "-c:a", "pcm_s16le", "-f", "w64", "-"}},
        {"the user's input clears the earlier marks",
         preset("-acodec flac -i %s"),
         noStream,
         0,
         false,
         {"ffmpeg", "-acodec", "flac", "-i", "file:/m/a.flac", "-f", "w64", "-acodec", "pcm_f32le", "-"}},
        {"the user's map drops the program's",
         preset("-map 0:a:1"),
         3,
         0,
         false,
         {"ffmpeg", "-i", "file:/m/a.flac", "-map", "0:a:1", "-f", "w64", "-acodec", "pcm_f32le", "-"}},
        {"a quoted argument with spaces is one",
         preset("-metadata \"a b\""),
         noStream,
         0,
         false,
         {"ffmpeg", "-i", "file:/m/a.flac", "-metadata", "a b", "-f", "w64", "-acodec", "pcm_f32le", "-"}},
        {"whole file",
         preset("", decoderDesc_t::ffmpegWholeFileDecode),
         noStream,
         0,
         false,
         {"ffmpeg", "-i", "file:/m/a.flac", "/c/OUT.W64"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decodeArguments("file:/m/a.flac", c.desc, c.stream, c.t, c.inaccurate, "/c/OUT.W64"),
                  c.expected)
            << c.what;
}

TEST(DecodeArguments, RefuseBadUserArguments) {
    try {
        decodeArguments("file:/a", preset("-ac 2 -vn"), noStream, 0, false, "");
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Expected even number of arguments");
    }
    for (const char* extra : {"-i %s -metadata %s", "-metadata %x", "-i x", "-metadata %d%d"}) {
        try {
            decodeArguments("file:/a", preset(extra), noStream, 0, false, "/o.W64");
            FAIL() << extra;
        } catch (const tamberlyne_io::exception_io_data& e) {
            EXPECT_STREQ(e.what(), "Unsupported format or corrupted file") << extra;
        }
    }
}

TEST(DecodeArguments, PathsAreNeverReadAgainForPlaceholders) {
    const strings args = decodeArguments("file:/m/100%s.flac", preset(""), noStream, 0, false, "");
    EXPECT_EQ(args[2], "file:/m/100%s.flac");
}

TEST(DecodeArguments, SeekTimeText) {
    const std::pair<double, const char*> cases[] = {
        {12.5, "12.500000"},      {0.0000004, "0.000000"}, {0.0000005, "0.000001"},
        {3723.25, "3723.250000"}, {-1.5, "-1.500000"},     {59.9999996, "60.000000"},
    };
    for (const auto& [t, text] : cases)
        EXPECT_EQ(ffmpeg_decoder::seekTimeText(t), text) << t;
}

TEST(InputArgument, LocalPathsCannotPoseAsOptionsOrProtocols) {
    EXPECT_EQ(ffmpeg_decoder::inputArgument("/m/-i.flac"), "file:/m/-i.flac");
    EXPECT_EQ(ffmpeg_decoder::inputArgument("file:///m/a\" -y \"b.flac"), "file:/m/a\" -y \"b.flac");
    EXPECT_EQ(ffmpeg_decoder::inputArgument("/m/http:x.flac"), "file:/m/http:x.flac");
    EXPECT_EQ(ffmpeg_decoder::inputArgument("https://h/a.mp3?x=\"1\""), "https://h/a.mp3?x=\"1\"");
    for (const char* bad : {"/m/a\nb.flac", "https://h/a\r.mp3", "/m/\t.flac", "/m/\x7f.flac"})
        EXPECT_THROW(ffmpeg_decoder::inputArgument(bad), tamberlyne_io::exception_io_data) << bad;
}

TEST(PlaceProgram, FolderOrSearchPath) {
    const auto bare = ffmpeg_decoder::placeProgram({"ffmpeg", "-i", "x"}, "");
    EXPECT_EQ(bare.arguments, (strings{"ffmpeg", "-i", "x"}));
    EXPECT_EQ(bare.workingFolder, "");
    const auto placed = ffmpeg_decoder::placeProgram({"ffmpeg", "-i", "x"}, "/opt/ff mpeg");
    EXPECT_EQ(placed.arguments, (strings{"/opt/ff mpeg/ffmpeg", "-i", "x"}));
    EXPECT_EQ(placed.workingFolder, "/opt/ff mpeg/");
    EXPECT_EQ(ffmpeg_decoder::consoleText(placed.arguments), "\"/opt/ff mpeg/ffmpeg\" -i x");
}

TEST(DecoderErrorLine, KeepsTheLastDecodingError) {
    ffmpeg_decoder::errorRef_t error;
    const struct {
        const char* line;
        const char* after;
    } cases[] = {
        {"Error while decoding stream #0:0: Invalid data found when processing input",
         "Invalid data found when processing input"},
        {"[flac @ 0x55] invalid frame header", "Invalid data found when processing input"},
        {"error while decoding stream #0:0: Other", "Invalid data found when processing input"},
        {"Error while decoding stream #0:1:   Broken   pipe", "Broken   pipe"},
        {"Error while decoding stream #0:1:", "Broken   pipe"},
        {"Error while decoding stream #0:0: Invalid data found when processing input",
         "Invalid data found when processing input"},
    };
    for (const auto& c : cases) {
        ffmpeg_decoder::decoderErrorLine(error, c.line);
        EXPECT_EQ(error.text, c.after) << c.line;
    }
}

} // namespace

namespace {

// HTTPS sources get their certificate checked unless the white list of a real
// configuration store names the host.
class CertificateArguments : public StoredConfig {};

TEST_F(CertificateArguments, HttpsIsCheckedUnlessTheWhiteListNamesTheHost) {
    store->setConfigString("network.https.domainWhiteList", "trusted.example, [::1] ;127.0.0.1");
    const strings checked{"-tls_verify", "1"};
    const struct {
        const char* input;
        strings expected;
    } cases[] = {
        {"https://radio.example/live", checked},
        {"HTTPS://radio.example/live", checked},
        {"https://user:pw@radio.example:8443/a.flac", checked},
        {"https://trusted.example/a.flac", {}},
        {"https://user@TRUSTED.example:443/a.flac", {}},
        {"https://127.0.0.1:8443/a.flac", {}},
        {"https://evil.example/?x=trusted.example", checked},
        {"https://trusted.example.evil.example/a.flac", checked},
        {"http://radio.example/live", {}},
        {"file:/m/a.flac", {}},
    };
    const char* saved = std::getenv("SSL_CERT_FILE");
    const std::optional<std::string> authorities = saved ? std::optional<std::string>(saved) : std::nullopt;
    ::unsetenv("SSL_CERT_FILE");
    for (const auto& c : cases)
        EXPECT_EQ(ffmpeg_decoder::certificateArguments(c.input), c.expected) << c.input;
    // The options go before the input they apply to.
    EXPECT_EQ(decodeArguments("https://radio.example/a.flac", preset(""), noStream, 0, false, ""),
              (strings{"ffmpeg", "-tls_verify", "1", "-i", "https://radio.example/a.flac", "-f", "w64", "-acodec",
                       "pcm_f32le", "-"}));

    // The authorities the player trusts go to the child; an empty name is none.
    ::setenv("SSL_CERT_FILE", "/etc/private ca.pem", 1);
    EXPECT_EQ(ffmpeg_decoder::certificateArguments("https://radio.example/live"),
              (strings{"-tls_verify", "1", "-ca_file", "/etc/private ca.pem"}));
    EXPECT_EQ(ffmpeg_decoder::certificateArguments("https://trusted.example/a.flac"), strings{});
    EXPECT_EQ(ffmpeg_decoder::certificateArguments("http://radio.example/live"), strings{});
    ::setenv("SSL_CERT_FILE", "", 1);
    EXPECT_EQ(ffmpeg_decoder::certificateArguments("https://radio.example/live"), checked);
    if (authorities)
        ::setenv("SSL_CERT_FILE", authorities->c_str(), 1);
    else
        ::unsetenv("SSL_CERT_FILE");
}

} // namespace
