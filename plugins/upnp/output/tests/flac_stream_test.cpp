#include "plugins/upnp/output/flac_stream.h"

#include "foundation/kv/tests/support/temp_folder.h"
#include "plugins/upnp/output/multi_read_pipe.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using KV::UPnP::pcmFormat;

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

int run(const std::string& command) {
    return std::system(command.c_str());
}

TEST(UpnpFlac, AClosedEmptyPipeGivesAnEmptyBodyAndNoEncoder) {
    auto pipe = std::make_shared<KV::multiReadPipeImpl>();
    KV::multiReadPipeReader reader(pipe, KV::multiReadPipeImpl::oldest);
    pipe->close();
    KV::UPnP::flacStreamReader body({44100, 16, 2, 0x3, false}, reader);
    char buffer[64];
    EXPECT_EQ(body.read(buffer, sizeof buffer), 0u);
    EXPECT_FALSE(body.encoderStarted());
}

TEST(UpnpFlac, SineDecodesBitExact) {
    struct sineCase {
        const char* name;
        pcmFormat format;
    };
    for (const sineCase& c : std::vector<sineCase>{{"16-bit stereo", {44100, 16, 2, 0x3, false}},
                                                   {"24-bit mono", {48000, 24, 1, 0x4, false}}}) {
        SCOPED_TRACE(c.name);
        kvtest::tempFolder folder;
        const std::string rate = std::to_string(c.format.sampleRate);
        const std::string bits = std::to_string(c.format.bitsPerSample);
        const std::string channels = std::to_string(c.format.channels);
        ASSERT_EQ(run("sox -n -r " + rate + " -b " + bits + " -c " + channels + " -e signed -L -t raw '" +
                      folder / "sine.raw" + "' synth 1.3 sine 440 vol 0.8"),
                  0);
        const std::string pcm = slurp(folder / "sine.raw");
        ASSERT_GT(pcm.size(), 10000u);

        auto pipe = std::make_shared<KV::multiReadPipeImpl>();
        KV::multiReadPipeReader reader(pipe, KV::multiReadPipeImpl::oldest);
        // Writes of odd sizes split frames across reads of the pipe.
        for (std::size_t at = 0; at < pcm.size(); at += 1237)
            pipe->write(pcm.data() + at, std::min<std::size_t>(1237, pcm.size() - at));
        pipe->close();
        KV::UPnP::flacStreamReader body(c.format, reader);
        std::string flac;
        char buffer[3000];
        for (std::size_t got; (got = body.read(buffer, sizeof buffer)) != 0;)
            flac.append(buffer, got);
        EXPECT_TRUE(body.encoderStarted());
        ASSERT_EQ(flac.substr(0, 4), "fLaC");
        std::ofstream(folder / "body.flac", std::ios::binary) << flac;
        ASSERT_EQ(run("flac -s -d --force-raw-format --endian=little --sign=signed -o '" +
                      folder / "back.raw" + "' '" + folder / "body.flac" + "'"),
                  0);
        EXPECT_TRUE(slurp(folder / "back.raw") == pcm);
    }
}

} // namespace
