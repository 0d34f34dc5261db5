// The ffmpeg argument vector, its placement, the seek time text, the path
// argument, the standard-error lines that report decoding errors, and the
// proxy the programs are given for network sources.
#include "plugins/ffmpeg-decoder/decode_process.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <optional>

#include "foundation/kv/tests/support/http_peers.h"
#include "plugins/ffmpeg-decoder/probe.h"
#include "plugins/ffmpeg-decoder/tests/support/stored_config.h"
#include "sdk/config/cfg_var.h"
#include "sdk/net/net_proxy.h"
#include "sdk/service/exceptions.h"

using ffmpeg_decoder::decodeArguments;
using ffmpeg_decoder::decoderDesc_t;
using ffmpeg_decoder::noStream;
using strings = std::vector<std::string>;

namespace {

// Gives a preset in which only the user's extra arguments, and where needed the flags, differ
// between cases. Mask, name and tag formats stay fixed, so a difference in the expected vector
// comes from extra, flags or the other parameters of decodeArguments.
decoderDesc_t preset(const char* extra, uint16_t flags = decoderDesc_t::enabled) {
    return {"*.x", "X", "", extra, flags};
}

// Each row gives the whole expected vector, so the order counts as well as the content: ffmpeg
// applies an option to the next input or output named after it, and moving one changes its
// meaning.
TEST(DecodeArguments, FollowThePresetAndTheSeek) {
    const struct {
        const char* what;
        decoderDesc_t desc;
        // Becomes "-map 0:N" just before the output format: stream 1 gives "0:1". With noStream no
        // map is written and ffmpeg chooses. A map in the preset wins over this index, as the row
        // with stream 3 and "0:a:1" shows.
        uint32_t stream;
        double t;
        // Decides the side of "-i" on which "-ss" stands. Before the input ffmpeg seeks in the
        // file, which is quick; after it, ffmpeg decodes and drops everything up to the time. With
        // t at 0 no "-ss" is expected at all.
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
    // All rows pass the same exchange file /c/OUT.W64, but only the whole-file row expects it in
    // the result. The others thereby also check that a decode to the pipe ends in "-" and ignores
    // that path.
    for (const auto& c : cases)
        EXPECT_EQ(decodeArguments("file:/m/a.flac", c.desc, c.stream, c.t, c.inaccurate, "/c/OUT.W64"),
                  c.expected)
            << c.what;
}

// Two kinds of refusal with different exception types: an odd number of words is a
// std::runtime_error with its own text, while a wrong placeholder or input is reported as a
// damaged file.
TEST(DecodeArguments, RefuseBadUserArguments) {
    try {
        decodeArguments("file:/a", preset("-ac 2 -vn"), noStream, 0, false, "");
        // FAIL returns from the test, so the placeholder cases below run only once this call has
        // thrown.
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Expected even number of arguments");
    }
    // Each of these texts splits into an even number of words, so the count check cannot be what
    // refuses them. What remains is a second %s outside the input, an unknown %x, an input that is
    // not %s, and %d given twice in one word.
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
    // The path itself contains "%s". If placeholders were replaced again after the path had been
    // put in, the name would be changed. With no seek and no extra arguments the vector starts
    // with program, "-i", path, which is why index 2 is read.
    const strings args = decodeArguments("file:/m/100%s.flac", preset(""), noStream, 0, false, "");
    EXPECT_EQ(args[2], "file:/m/100%s.flac");
}

TEST(DecodeArguments, SeekTimeText) {
    // The text is plain seconds with six decimals, never hours and minutes: 3723.25 stays
    // "3723.250000". Half a microsecond rounds up to 0.000001 while 0.0000004 falls to zero, and
    // 59.9999996 carries over into 60.000000.
    const std::pair<double, const char*> cases[] = {
        {12.5, "12.500000"},      {0.0000004, "0.000000"}, {0.0000005, "0.000001"},
        {3723.25, "3723.250000"}, {-1.5, "-1.500000"},     {59.9999996, "60.000000"},
    };
    for (const auto& [t, text] : cases)
        EXPECT_EQ(ffmpeg_decoder::seekTimeText(t), text) << t;
}

TEST(InputArgument, LocalPathsCannotPoseAsOptionsOrProtocols) {
    // The "file:" prefix keeps ffmpeg from reading a protocol out of a name such as "http:x.flac".
    // Quotes pass through unchanged, because the argument is one element of a vector and no shell
    // splits it.
    EXPECT_EQ(ffmpeg_decoder::inputArgument("/m/-i.flac"), "file:/m/-i.flac");
    EXPECT_EQ(ffmpeg_decoder::inputArgument("file:///m/a\" -y \"b.flac"), "file:/m/a\" -y \"b.flac");
    EXPECT_EQ(ffmpeg_decoder::inputArgument("/m/http:x.flac"), "file:/m/http:x.flac");
    EXPECT_EQ(ffmpeg_decoder::inputArgument("https://h/a.mp3?x=\"1\""), "https://h/a.mp3?x=\"1\"");
    // Control characters are refused in local paths and addresses alike: line feed, carriage
    // return, tab and DEL. In the last text the dot ends the hexadecimal escape, so it stands for
    // the single byte 0x7f.
    for (const char* bad : {"/m/a\nb.flac", "https://h/a\r.mp3", "/m/\t.flac", "/m/\x7f.flac"})
        EXPECT_THROW(ffmpeg_decoder::inputArgument(bad), tamberlyne_io::exception_io_data) << bad;
}

TEST(PlaceProgram, FolderOrSearchPath) {
    // An empty folder leaves the bare program name, to be found through the search path, and sets
    // no working folder.
    const auto bare = ffmpeg_decoder::placeProgram({"ffmpeg", "-i", "x"}, "");
    EXPECT_EQ(bare.arguments, (strings{"ffmpeg", "-i", "x"}));
    EXPECT_EQ(bare.workingFolder, "");
    // A folder is put before the program name only, and the working folder is the same folder with
    // a slash at its end. The space in it is not quoted here, since quoting belongs to
    // consoleText, which makes text for display.
    const auto placed = ffmpeg_decoder::placeProgram({"ffmpeg", "-i", "x"}, "/opt/ff mpeg");
    EXPECT_EQ(placed.arguments, (strings{"/opt/ff mpeg/ffmpeg", "-i", "x"}));
    EXPECT_EQ(placed.workingFolder, "/opt/ff mpeg/");
    EXPECT_EQ(ffmpeg_decoder::consoleText(placed.arguments), "\"/opt/ff mpeg/ffmpeg\" -i x");
}

TEST(DecoderErrorLine, KeepsTheLastDecodingError) {
    // One object goes through all the rows, so their order matters: each row starts with what the
    // row before it left behind.
    ffmpeg_decoder::errorRef_t error;
    const struct {
        const char* line;
        // The text held after the line was read, not the text found in it. The "[flac" line and
        // the one with a small "e" do not match and leave the old text. "  Broken   pipe" loses
        // its leading spaces but keeps the inner ones, and a line with nothing after the colon
        // changes nothing.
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

TEST(StreamTitleLine, KeepsTheLastAnnouncedTitle) {
    // Carried from row to row like the error text above, so both the title and the counter build
    // up in the order of the table.
    ffmpeg_decoder::errorRef_t error;
    const struct {
        const char* line;
        const char* title;
        // Counts changes of title, not lines. The first announcement counts although its title is
        // empty, taking the counter from 0 to 1. "Artist - Song" with a carriage return makes it
        // 2, and the same title without one leaves it at 2, since the return is cut before
        // comparing.
        uint64_t titles;
    } cases[] = {
        {"[http @ 0x5563c0fe00c0] Metadata update for StreamTitle: ", "", 1},
        {"[http @ 0x55] Metadata update for StreamTitle: Artist - Song\r", "Artist - Song", 2},
        {"[http @ 0x55] Metadata update for StreamTitle: Artist - Song", "Artist - Song", 2},
        {"Metadata update for StreamTitle: Plain", "Plain", 3},
        {"[http @ 0x55] Metadata update for StreamUrl: http://x/", "Plain", 3},
        {"[mp3 @ 0x55] Estimating duration from bitrate", "Plain", 3},
        {"    StreamTitle     : Other", "Plain", 3},
        {"[http @ 0x55 Metadata update for StreamTitle: Broken", "Plain", 3},
    };
    for (const auto& c : cases) {
        ffmpeg_decoder::streamTitleLine(error, c.line);
        EXPECT_EQ(error.streamTitle, c.title) << c.line;
        EXPECT_EQ(error.streamTitles, c.titles) << c.line;
    }
    // ffmpeg prints the title lines read above only at the verbose level, so network sources ask
    // for it. A local file has no such announcements and gets no extra options.
    EXPECT_EQ(ffmpeg_decoder::streamTitleArguments("http://radio.example/live"),
              (std::vector<std::string>{"-loglevel", "verbose"}));
    EXPECT_EQ(ffmpeg_decoder::streamTitleArguments("https://radio.example/live"),
              (std::vector<std::string>{"-loglevel", "verbose"}));
    EXPECT_TRUE(ffmpeg_decoder::streamTitleArguments("file:/m/a.flac").empty());
}

} // namespace

namespace {

// HTTPS sources get their certificate checked unless the white list of a real
// configuration store names the host.
class CertificateArguments : public StoredConfig {};

TEST_F(CertificateArguments, HttpsIsCheckedUnlessTheWhiteListNamesTheHost) {
    // The list mixes commas and semicolons with spaces around them, so the rows also check that
    // entries are split at both and trimmed.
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
    // The value is copied before the variable is removed, since the pointer from getenv need not
    // stay valid once the environment changes. An unset variable stays apart from an empty one, so
    // that the end of the test can restore either.
    const std::optional<std::string> authorities = saved ? std::optional<std::string>(saved) : std::nullopt;
    ::unsetenv("SSL_CERT_FILE");
    for (const auto& c : cases)
        EXPECT_EQ(ffmpeg_decoder::certificateArguments(c.input), c.expected) << c.input;
    // The format found by the probe goes before the input; a preset that
    // names its own input names its own format.
    EXPECT_EQ(decodeArguments("http://radio.example/live", preset(""), noStream, 0, false, "", "mp3"),
              (strings{"ffmpeg", "-f", "mp3", "-i", "http://radio.example/live", "-f", "w64", "-acodec", "pcm_f32le",
                       "-"}));
    EXPECT_EQ(decodeArguments("http://radio.example/live", preset("-i %s"), noStream, 0, false, "", "mp3"),
              (strings{"ffmpeg", "-i", "http://radio.example/live", "-f", "w64", "-acodec", "pcm_f32le", "-"}));
    // The options go before the input they apply to.
    EXPECT_EQ(decodeArguments("https://radio.example/a.flac", preset(""), noStream, 0, false, ""),
              (strings{"ffmpeg", "-tls_verify", "1", "-i", "https://radio.example/a.flac", "-f", "w64", "-acodec",
                       "pcm_f32le", "-"}));

    // The authorities the player trusts go to the child; an empty name is none.
    ::setenv("SSL_CERT_FILE", "/etc/private ca.pem", 1);
    // The file name has a space and must remain one argument.
    EXPECT_EQ(ffmpeg_decoder::certificateArguments("https://radio.example/live"),
              (strings{"-tls_verify", "1", "-ca_file", "/etc/private ca.pem"}));
    // The certificate file is passed only where the certificate is checked: a host on the white
    // list and a plain http address get no options even while the variable is set.
    EXPECT_EQ(ffmpeg_decoder::certificateArguments("https://trusted.example/a.flac"), strings{});
    EXPECT_EQ(ffmpeg_decoder::certificateArguments("http://radio.example/live"), strings{});
    ::setenv("SSL_CERT_FILE", "", 1);
    EXPECT_EQ(ffmpeg_decoder::certificateArguments("https://radio.example/live"), checked);
    // The checks above are EXPECT, which go on after a failure, so a failed comparison does not
    // skip this restore. With ASSERT the changed variable would leak into later tests of the
    // process.
    if (authorities)
        ::setenv("SSL_CERT_FILE", authorities->c_str(), 1);
    else
        ::unsetenv("SSL_CERT_FILE");
}

} // namespace

namespace {

// The environment's proxy variables for one test; what was there before
// comes back afterwards.
class ProxyArguments : public StoredConfig {
protected:
    void SetUp() override {
        StoredConfig::SetUp();
        for (const char* name : tlyn_net::proxy_environment_variables) {
            // Only variables that exist are saved, with a copy of the value taken before unsetenv.
            // One that was set to empty is saved too and comes back empty.
            if (const char* value = std::getenv(name)) saved.emplace_back(name, value);
            ::unsetenv(name);
        }
    }
    void TearDown() override {
        // Everything is removed first, so a variable that a test set and that did not exist before
        // disappears, and only then do the saved values return.
        for (const char* name : tlyn_net::proxy_environment_variables)
            ::unsetenv(name);
        for (const auto& [name, value] : saved)
            ::setenv(name.c_str(), value.c_str(), 1);
        StoredConfig::TearDown();
    }
    // Writes the settings under the keys of the player's own proxy variables. The address is
    // written each time, even when empty, so that none is left over from an earlier case.
    void setMode(int64_t mode, const char* address = "") {
        store->setConfigInt(cfg_var_store_key(tlyn_net::proxy_mode_guid).c_str(), mode);
        store->setConfigString(cfg_var_store_key(tlyn_net::proxy_address_guid).c_str(), address);
    }

    std::vector<std::pair<std::string, std::string>> saved;
};

TEST_F(ProxyArguments, TheProgramsGetThePlayersProxyDecision) {
    ::setenv("http_proxy", "http://proxy.example:3128/", 1);
    ::setenv("https_proxy", "proxy.example:3129", 1);
    ::setenv("no_proxy", "near.example", 1);
    const struct {
        int64_t mode;
        const char* address;
        const char* input;
        strings expected;
    } cases[] = {
        {tlyn_net::proxy_mode_system,
         "",
         "http://radio.example/live",
         {"-http_proxy", "http://proxy.example:3128"}},
        {tlyn_net::proxy_mode_system,
         "",
         "https://radio.example/a",
         {"-http_proxy", "http://proxy.example:3129"}},
        {tlyn_net::proxy_mode_system, "", "http://127.0.0.1:8000/live", {}},
        {tlyn_net::proxy_mode_system, "", "http://localhost/live", {}},
        {tlyn_net::proxy_mode_system, "", "http://near.example/live", {}},
        {tlyn_net::proxy_mode_system, "", "file:/m/a.flac", {}},
        {tlyn_net::proxy_mode_explicit,
         "u:p@mine.example:8080",
         "http://radio.example/x",
         {"-http_proxy", "http://u:p@mine.example:8080"}},
        {tlyn_net::proxy_mode_explicit,
         "https://mine.example:8443",
         "https://radio.example/x",
         {"-http_proxy", "https://mine.example:8443"}},
        {tlyn_net::proxy_mode_none, "mine.example:8080", "http://radio.example/x", {}},
    };
    for (const auto& c : cases) {
        setMode(c.mode, c.address);
        EXPECT_EQ(ffmpeg_decoder::proxyArguments(c.input), c.expected) << c.mode << " " << c.input;
    }
    setMode(tlyn_net::proxy_mode_explicit, "mine.example:8080");
    // The proxy is an option of the input, so it has to stand before "-i".
    EXPECT_EQ(decodeArguments("http://radio.example/a.flac", preset(""), noStream, 0, false, ""),
              (strings{"ffmpeg", "-http_proxy", "http://mine.example:8080", "-i",
                       "http://radio.example/a.flac", "-f", "w64", "-acodec", "pcm_f32le", "-"}));
}

TEST_F(ProxyArguments, ALoopbackStreamPlaysDirectlyWhateverTheEnvironmentNames) {
    // Nothing listens on the discard port: a child that went to this proxy
    // would find no stream.
    ::setenv("http_proxy", "http://127.0.0.1:9", 1);
    const std::string wav = folder / "tone.wav";
    // A WAV file with one second of tone. ASSERT stops here if sox fails, because the server would
    // have nothing to send.
    ASSERT_EQ(
        media_test::run({"sox", "-n", "-r", "8000", "-c", "1", "-b", "16", wav, "synth", "1", "sine", "440"}),
        0);
    kvtest::httpStub stub(folder.path, "{'*': [{'file': '" + wav + "'}]}");
    tamberlyne_io::abort_callback_dummy abort;
    ffmpeg_decoder::probeResult probed;
    // The probe and the decoder are separate child processes, and both have to leave the proxy out
    // for the loopback address, so each is run once.
    ffmpeg_decoder::runProbe(stub.url("/tone.wav"), probed, abort);
    EXPECT_EQ(probed.streams.size(), 1u);
    auto stream =
        ffmpeg_decoder::decodeFile(stub.url("/tone.wav"), preset(""), noStream, 0, false, nullptr, abort);
    char buffer[16];
    ASSERT_EQ(stream->read(buffer, sizeof buffer, abort), sizeof buffer);
    // A Wave64 stream starts with "riff" in small letters, a WAV file with "RIFF" in capitals. The
    // check therefore shows decoded output and not the bytes of the served file.
    EXPECT_EQ(std::string(buffer, 4), "riff");
}

TEST(ProgramSpec, TheChildInheritsNoProxyVariable) {
    ::setenv("https_proxy", "http://127.0.0.1:9", 1);
    ::setenv("TAM_KEPT_VARIABLE", "kept", 1);
    // Runs env in place of ffmpeg: it prints the environment it was given, which is exactly what
    // this test needs to see.
    KV::workerProcessSpec spec = ffmpeg_decoder::programSpec({{"env"}, ""});
    spec.stdoutMode = 2;
    KV::workerProcess process(spec, true);
    std::string seen(65536, '\0');
    // Shortened to the bytes that arrived, so the searches below do not run over the zero filler.
    // Reading comes before waiting, since a child whose pipe is full would not exit.
    seen.resize(process.stdoutPipe.read(seen.data(), seen.size()));
    process.waitForExit();
    ::unsetenv("https_proxy");
    ::unsetenv("TAM_KEPT_VARIABLE");
    EXPECT_EQ(seen.find("https_proxy="), std::string::npos);
    // Shows that the output really arrived and that other variables are passed on. Without it, an
    // empty output would satisfy the check above.
    EXPECT_NE(seen.find("TAM_KEPT_VARIABLE=kept"), std::string::npos);
}

} // namespace
