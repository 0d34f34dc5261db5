// Renderer streams: the container choice, the position clock and latency,
// the DIDL-Lite metadata, the cover reader, AVTransport and OpenHome control
// against a python3 renderer on loopback that fetches the stream, and the
// output object's arguments and pacing.
#include "plugins/upnp/output/output_upnp.h"
#include "plugins/upnp/output/renderer_controls.h"
#include "plugins/upnp/output/renderer_identity.h"
#include "plugins/upnp/output/renderer_stream.h"
#include "plugins/upnp/output/stream_server.h"
#include "plugins/upnp/output/track_art.h"
#include "plugins/upnp/output/upnp_settings.h"
#include "plugins/upnp/output/tests/support/fake_renderer.h"
#include "plugins/upnp/upnplib/description.h"
#include "plugins/upnp/upnplib/tests/support/hosted_fixture.h"

#include "foundation/kv/abort.h"
#include "foundation/kv/exceptions.h"
#include "foundation/kv/tests/support/net_peers.h"
#include "foundation/kv/tests/support/temp_folder.h"
#include "player/core/config/config_store.h"
#include "player/metadb/metadb_handle_impl.h"
#include "player/playback/output/audio_postprocessor.h"
#include "sdk/playback/output_exceptions.h"
#include "sdk/service/component.h"
#include "sdk/service/service_values.h"
#include "sdk/testing/captured_console.h"
#include "sdk/testing/main_thread_fakes.h"
#include "sdk/testing/test_core_api.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace {

using namespace tlyn::UPnP;

// One core for the program: a store with console logging on, a console that
// keeps its lines, the integer converter.
struct streamCore {
    // The store's folder comes from profile_path, so the path is set before the store is built.
    // Console, queue and converter are registered by address and stay members of this object, so
    // the core has to outlive whatever looks them up through api.
    streamCore() {
        api.profile_path = folder.path();
        config_store_impl::options opts;
        opts.folder = api.profile_path;
        store = new service_impl_t<config_store_impl>(opts);
        store->setConfigInt(keyConsoleLogging, 1);
        api.add<tlyn::configStore>(service_ptr_t<tlyn::configStore>(store.get_ptr()));
        api.add<console_sink>(service_ptr_t<console_sink>(&console));
        api.add<main_thread_queue>(service_ptr_t<main_thread_queue>(&queue));
        api.add<audio_postprocessor>(service_ptr_t<audio_postprocessor>(&converter));
    }
    // Runs before any member is destroyed, so the temporary folder still exists when the pending
    // settings are written.
    ~streamCore() { store->flushPendingWrites(); }

    // Declared first and so destroyed last: the store, which keeps its files here, is released
    // before the folder goes.
    kvtest::tempFolder folder;
    service_impl_single_t<tam_testing::captured_console> console;
    service_impl_single_t<tam_testing::held_queue> queue;
    service_impl_single_t<tlyn::audio_postprocessor_impl> converter;
    tam_testing::test_core_api api;
    // Built from api, so it has to be declared after it, and it ends before api does.
    tam_testing::core_api_scope scope{api};
    service_ptr_t<config_store_impl> store;
};

// Set by the environment below before the first test and null again after the last one.
// consoleLines uses it without a check, so it must not be called from a static initializer.
streamCore* g_core = nullptr;

// Ties the core to the test program instead of to a single test: googletest calls SetUp before the
// first test and TearDown after the last, so settings and the console are shared by all tests in
// between.
class coreEnvironment : public ::testing::Environment {
public:
    // The core has to be in place before the component's services start, since they may look up
    // services in it.
    void SetUp() override {
        g_core = new streamCore;
        module_component_client_get(TAM_COMPONENT_IS_DEBUG).services_init(true);
    }
    // Undoes SetUp in reverse. The stream servers go first, and the core is deleted last, so that
    // whatever still runs during the wait finds its console and settings.
    void TearDown() override {
        shutdownStreamServers();
        // Detached final Stops may still be on their way.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        module_component_client_get(TAM_COMPONENT_IS_DEBUG).services_init(false);
        delete g_core;
        g_core = nullptr;
    }
};
// Registered during static initialization, before the tests are run. googletest takes ownership of
// the environment, so nothing here may delete it.
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new coreEnvironment);

// Tests also call this and drop the result just before a step, so that the lines they look at
// afterwards belong to that step and not to an earlier test.
std::vector<std::string> consoleLines() { return g_core->console.take(); }

// Matches any part of a line, so callers can leave out prefixes and changing parts such as a port.
// An empty text matches any line.
bool anyLine(const std::vector<std::string>& lines, const std::string& text) {
    for (const auto& line : lines)
        if (line.find(text) != std::string::npos) return true;
    return false;
}

// A stereo chunk of `seconds` of a quiet sine.
audio_chunk_impl sine(uint32_t rate, uint32_t channels, double seconds, double phase = 0) {
    audio_chunk_impl chunk;
    // Rounded instead of truncated, so that a duration without an exact binary value cannot lose a
    // frame: 0.1 s at 44100 gives 4410 frames.
    const auto frames = std::size_t(std::llround(rate * seconds));
    chunk.set_sample_rate(rate);
    // The mask needs as many bits as there are channels: 3 has two and 4 has one. This covers
    // stereo and mono; a larger channel count would need a mask of its own.
    chunk.set_channels(channels, channels == 2 ? 3 : 4);
    // The data size counts single values while the sample count set below counts frames: 0.1 s of
    // stereo at 44100 is 8820 values but a count of 4410.
    chunk.set_data_size(frames * channels);
    // Interleaved, with the same value in all channels of a frame. The sine starts again at phase
    // on each call, so consecutive chunks join smoothly just when the caller passes a fitting
    // phase.
    for (std::size_t i = 0; i < frames; ++i)
        for (uint32_t c = 0; c < channels; ++c)
            chunk.get_data()[i * channels + c] = 0.5 * std::sin(phase + 2 * M_PI * 440.0 * double(i) / rate);
    chunk.set_sample_count(frames);
    return chunk;
}

// A stream whose renderer is the test: it counts the calls.
class fakeStream : public rendererStream {
public:
    using rendererStream::rendererStream;
    ~fakeStream() override = default;
    // Count the commands that got as far as the renderer, which tells a command that was sent from
    // a call that changed nothing, such as a second check() after playback has started.
    std::atomic<int> plays{0}, pauses{0}, stops{0};
    // What the renderer claims to accept. The format tests do not depend on it, since they hand
    // their own text to matchProtocol.
    std::string protocolInfo = "http-get:*:audio/flac:*";

protected:
    // Counting is all the hooks do. The transport state does not follow a command, so a test has
    // to report it with setTransportState, as a poller would.
    void performPlay() override { ++plays; }
    void performPause() override { ++pauses; }
    void performStop() override { ++stops; }
    std::string queryProtocolInfo() override { return protocolInfo; }
    // The address is dropped and nobody fetches the stream, so all written audio stays in the pipe
    // as unfetched. The latency and stall tests build on that.
    void setStreamURI(const std::string&, const std::string&) override {}
};

// The channel count is left at its default, which the expected "2ch" and "channels=2" texts below
// show to be stereo.
rendererStreamArg_t args(uint32_t bits = 16, bool isFloat = false, KV::UPnP::deviceQuirks quirks = {},
                         uint32_t rate = 44100) {
    rendererStreamArg_t a;
    a.sampleRate = rate;
    a.bitsPerSample = bits;
    a.floatSamples = isFloat;
    a.quirks = std::move(quirks);
    // Playback starts at more than half of this, so tests that go through args need over 5 s of
    // audio before check() sends Play.
    a.bufferSeconds = 10;
    return a;
}

// ---- Container choice --------------------------------------------------

TEST(UpnpRendererStream, FormatChoice) {
    struct formatCase {
        const char* name;
        std::string protocolInfo;
        KV::UPnP::deviceQuirks quirks;
        bool isFloat;
        std::string path;  // empty: an error
        std::string error; // its text
    };
    // The rows fix the order of choice. A wildcard gives FLAC for integers and WAV for floats, WAV
    // goes before a matching L16, and a valid preference overrides that order. An L16 entry
    // without parameters fits any rate, while one with rate=48000 does not fit a 44100 stream. A
    // forced format fails instead of falling back, and a preference that is not spelled as
    // expected is ignored.
    const std::vector<formatCase> cases{
        {"wildcard, integer", "*:*:*:*", {}, false, "/stream.flac", ""},
        {"wildcard, float", "*:*:*:*", {}, true, "/stream.wav", ""},
        {"wildcard, nothing strict",
         "*:*:*:*",
         {{"supports-FLAC", "0"}, {"supports-WAV", "0"}, {"supports-LPCM", "0"}},
         false,
         "",
         "Device does not appear to support this audio stream format"},
        {"float never FLAC even forced",
         "http-get:*:audio/flac:*",
         {{"forced-format", "FLAC"}},
         true,
         "",
         "This device does not support forced-format of FLAC"},
        {"float never Ogg FLAC", "http-get:*:audio/x-ogg-flac:*", {}, true, "",
         "Device does not appear to support this audio stream format"},
        {"forced MP3", "*:*:*:*", {{"forced-format", "MP3"}}, false, "", "MP3"},
        {"forced LPCM the renderer lacks",
         "http-get:*:audio/flac:*",
         {{"forced-format", "LPCM"}},
         false,
         "",
         "This device does not support forced-format of LPCM @ 16-bit 44100Hz 2ch"},
        {"wav before a matching L16", "http-get:*:audio/L16;rate=44100;channels=2:*,http-get:*:audio/wav:*", {},
         false, "/stream.wav", ""},
        {"L16 without parameters", "http-get:*:audio/L16:*", {}, false, "/stream.l16", ""},
        {"L16 of another rate", "http-get:*:audio/L16;rate=48000:*", {}, false, "",
         "Device does not appear to support this audio stream format"},
        {"preferred LPCM", "http-get:*:audio/wav:*,http-get:*:audio/L16:*", {{"preferred-format", "LPCM"}}, false,
         "/stream.l16", ""},
        {"misspelt preference ignored", "http-get:*:audio/wav:*", {{"preferred-format", "Flac"}}, false,
         "/stream.wav", ""},
        {"x-flac", "http-get:*:audio/x-flac:*", {}, false, "/stream.flac", ""},
        {"nothing usable", "http-get:*:audio/mpeg:*", {}, false, "",
         "Device does not appear to support this audio stream format"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Float cases run with 32 bits and integer cases with 16, so the error texts that name a
        // depth say 16-bit.
        fakeStream stream(args(c.isFloat ? 32 : 16, c.isFloat, c.quirks));
        if (c.path.empty()) {
            // An unusable list is reported by KV::invalid_input. An exception of another type is
            // not caught here and fails the test by itself.
            try {
                stream.matchProtocol(c.protocolInfo);
                ADD_FAILURE() << "no error";
            } catch (const KV::invalid_input& e) {
                // Just a part of the text is compared, so the forced MP3 row asks no more than
                // that the message names the format.
                EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
            }
        } else {
            const auto choice = stream.matchProtocol(c.protocolInfo);
            EXPECT_EQ(choice.path, c.path);
        }
    }
    // The 24-bit counterpart of L16. The renderer's entry has no parameters, and the choice must
    // add them: audio/x-int24 becomes audio/x-int24;rate=44100;channels=2, under the path
    // /stream.l24.
    fakeStream lpcm(args(24, false, {{"forced-format", "LPCM"}}));
    const auto choice = lpcm.matchProtocol("http-get:*:audio/x-int24:*");
    EXPECT_EQ(choice.path, "/stream.l24");
    EXPECT_EQ(choice.protocolInfo, "http-get:*:audio/x-int24;rate=44100;channels=2:*");
}

// ---- Clock and latency ---------------------------------------------------

struct fakeClock {
    // Shared with the functions from source(), so moving *now in a test moves the time the stream
    // sees. It starts at 100, so a position that used the reading without subtracting the start
    // time would be 100 s off.
    std::shared_ptr<double> now = std::make_shared<double>(100.0);
    std::function<double()> source() {
        // The function keeps its own reference to the value and stays valid even if the fakeClock
        // is gone.
        auto n = now;
        return [n] { return *n; };
    }
};

TEST(UpnpRendererStream, PlayStartsOnceMoreThanHalfTheBufferIsUnfetched) {
    fakeStream stream(args());
    stream.write(sine(44100, 2, 5.0), false);
    stream.check();
    EXPECT_EQ(stream.plays, 0); // exactly 5 s is not more than half of 10 s
    // Now 5.1 s are unfetched, just above the half.
    stream.write(sine(44100, 2, 0.1), false);
    stream.check();
    // A second check with the same amount waiting must not send Play again, hence exactly one
    // below.
    stream.check();
    EXPECT_EQ(stream.plays, 1);
}

TEST(UpnpRendererStream, ClockLatencyAndReports) {
    fakeClock clock;
    fakeStream stream(args());
    stream.setClockSource(clock.source());
    stream.write(sine(44100, 2, 10.0), false);
    stream.startPlayback();
    stream.setTransportState("PLAYING");
    *clock.now += 3.0;
    // The first value is what is left to hear: 10 s written minus 3 s played is 7 s. The second
    // does not shrink with the clock and stays at 10 s while nothing is fetched.
    EXPECT_NEAR(stream.getLatency().first, 7.0, 1e-6);
    EXPECT_NEAR(stream.getLatency().second, 10.0, 1e-6);

    consoleLines();
    // A report beyond the 10 s written so far cannot be true. It is logged and dropped, and the
    // stream's own estimate goes on.
    stream.onTimeReport(12.0);
    EXPECT_TRUE(anyLine(consoleLines(), "Nonsensical timestamp - 12.000000 while maximum possible is 10.000000"));
    EXPECT_NEAR(stream.clockPosition(), 3.0, 1e-6); // kept

    // Within range, so the report replaces the estimate of 3 s, and the clock counts on from 4 s.
    stream.onTimeReport(4.0);
    EXPECT_NEAR(stream.clockPosition(), 4.0, 1e-6);
    *clock.now += 100;
    EXPECT_NEAR(stream.clockPosition(), 10.0, 1e-6); // never past what was written

    // The end of input: drained as soon as the renderer is anything but
    // playing.
    stream.forcePlay();
    stream.setTransportState("PLAYING");
    EXPECT_GT(stream.getLatency().second, 11.9); // 2 s of trailing silence
    stream.setTransportState("STOPPED");
    EXPECT_EQ(stream.getLatency().first, 0.0);
}

TEST(UpnpRendererStream, AStalledRendererFailsTheWrite) {
    fakeStream stream(args(32, true, {}, 44100));
    const auto chunk = sine(44100, 2, 24.0); // 8,467,200 bytes of floats
    try {
        // Nine chunks make 76,204,800 bytes, and none of them is fetched. The limit in
        // rendererStallBytes has to stay below that sum, or the loop ends without a stall and the
        // test fails.
        for (int i = 0; i < 9; ++i) stream.write(chunk, false);
        ADD_FAILURE() << "no stall after " << stream.pipe()->lag() << " bytes";
    } catch (const std::runtime_error& e) {
        EXPECT_GT(stream.pipe()->lag(), rendererStallBytes);
        EXPECT_NE(std::string(e.what()).find("stall"), std::string::npos);
    }
}

TEST(UpnpRendererStream, ResumeAfterAStopPauseContinuesAtThePausePosition) {
    fakeClock clock;
    // Without pause support a pause is carried out as Stop, after which the renderer knows nothing
    // of its old position. The stream has to remember it.
    fakeStream stream(args(16, false, {{"supports-pause", "0"}}));
    stream.setClockSource(clock.source());
    stream.write(sine(44100, 2, 10.0), false);
    stream.startPlayback();
    stream.setTransportState("PLAYING");
    *clock.now += 5.0;
    stream.onTimeReport(5.0);
    *clock.now += 2.3;
    // At this point the position is the last report plus the time since then: 5.0 + 2.3 = 7.3 s.
    // It must neither fall back to the report nor run on during the pause.
    stream.setPaused(true);
    stream.pausePlayback();
    EXPECT_EQ(stream.stops, 1);
    EXPECT_EQ(stream.pauses, 0);
    EXPECT_NEAR(stream.clockPosition(), 7.3, 1e-6);
    stream.setPaused(false);
    stream.startPlayback();
    EXPECT_EQ(stream.plays, 2);
    // The restarted renderer counts from 0 again.
    stream.onTimeReport(0.0);
    // The report of 0.0 is taken relative to the pause position. In bytes the new reader starts at
    // 7.3 s × 44100 = 321,930 frames of 4 bytes, which is 1,287,720.
    EXPECT_NEAR(stream.clockPosition(), 7.3, 1e-6);
    // And a reader placed now starts at the pause position.
    EXPECT_EQ(stream.pipe()->discardBefore(0, false), int64_t(std::llround(7.3 * 44100)) * 4);
}

TEST(UpnpRendererStream, PendingErrorsReachTheOutput) {
    fakeStream stream(args());
    // An error found away from the output is stored and thrown by the next check(). A failed
    // connection is turned into the player's "device not found" type, while the renderer error
    // below keeps its own type.
    stream.setPendingError(std::make_exception_ptr(KV::network_error_connect()));
    EXPECT_THROW(stream.check(), exception_output_device_not_found);
    // Set after the first error was thrown: the new one must come out, so the earlier error does
    // not stick.
    stream.setPendingError(std::make_exception_ptr(KV::UPnP::error("refused")));
    EXPECT_THROW(stream.check(), KV::UPnP::error);
}

// ---- DIDL-Lite ------------------------------------------------------------

int xmllint(const std::string& text) {
    kvtest::tempFolder folder;
    // The temporary file object is closed at the end of this statement, so the text is on disk
    // before xmllint opens it.
    std::ofstream(folder / "d.xml") << text;
    // Zero for well-formed XML. No schema is given, so the structure of the document is left to
    // the text comparisons in the test.
    return kvtest::runProgram({"xmllint", "--noout", folder / "d.xml"});
}

TEST(UpnpDidl, DocumentTable) {
    struct didlCase {
        const char* name;
        KV::UPnP::deviceQuirks quirks;
        const char* title; // expected dc:title element, or null
    };
    for (const auto& c : std::vector<didlCase>{
             {"title", {{"stream-title", "Living room"}}, "<dc:title>Living room</dc:title>"},
             {"empty title", {{"stream-title", ""}}, nullptr},
             {"no quirk", {}, nullptr},
             {"markup in the title",
              {{"stream-title", "a</dc:title>&b"}},
              "<dc:title>a&lt;/dc:title&gt;&amp;b</dc:title>"},
         }) {
        SCOPED_TRACE(c.name);
        // 24 bits and 96000 Hz differ from the defaults of args, so the attributes of the res
        // element must come from the stream's format to match.
        fakeStream stream(args(24, false, c.quirks, 96000));
        // The ampersand has to appear escaped exactly once in the res element: a=1&b=2 becomes
        // a=1&amp;b=2.
        const std::string url = "http://192.168.77.1:5000/GUID/stream.flac?a=1&b=2";
        const std::string didl = stream.makeDIDL(url, "http-get:*:audio/flac:*");
        EXPECT_EQ(xmllint(didl), 0) << didl;
        // An empty stream-title counts as none: an empty dc:title must not be written either.
        // Searching for "dc:title>" finds an opening as well as a closing tag.
        if (c.title)
            EXPECT_NE(didl.find(c.title), std::string::npos) << didl;
        else
            EXPECT_EQ(didl.find("dc:title>"), std::string::npos) << didl;
        EXPECT_NE(didl.find("<res bitsPerSample=\"24\" sampleFrequency=\"96000\" nrAudioChannels=\"2\" "
                            "protocolInfo=\"http-get:*:audio/flac:*\">http://192.168.77.1:5000/GUID/"
                            "stream.flac?a=1&amp;b=2</res>"),
                  std::string::npos)
            << didl;
        // The class is the last element of the item, and both closing tags follow it directly.
        EXPECT_NE(didl.find("<upnp:class>object.item.audioItem.musicTrack</upnp:class></item></DIDL-Lite>"),
                  std::string::npos);
    }
}

// ---- Cover reader ----------------------------------------------------------

TEST(UpnpCoverReader, OnlyTheFrontCoverAndOneFetch) {
    // Atomic because queries run on two threads at once.
    std::atomic<int> fetches{0};
    service_ptr_t<myaa> reader = new service_impl_t<myaa>([&](abort_callback&) -> tlyn::memBlock::ptr {
        ++fetches;
        // Keeps the first fetch running long enough for the second query to arrive, so the test
        // covers a query that has to wait for a fetch in progress, not just one that finds a
        // finished result.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return tlyn::memBlock::ptr();
    });
    tamberlyne_io::abort_callback_dummy abort;
    // Another kind of picture is refused before the fetch function is called, which is why the
    // counter is still 0 afterwards.
    EXPECT_THROW(reader->query(album_art_ids::cover_back, abort), exception_album_art_not_found);
    EXPECT_EQ(fetches, 0);
    // An exception leaving this thread would end the whole program, so the front cover query must
    // return normally although the fetched block is null.
    std::thread other([&] { reader->query(album_art_ids::cover_front, abort); });
    reader->query(album_art_ids::cover_front, abort);
    other.join();
    // Comes after both queries are done, so it must be answered from the kept result, even though
    // that result is a null block.
    reader->query(album_art_ids::cover_front, abort);
    EXPECT_EQ(fetches, 1);

    // Without a manager the program answers "not found", and keeps that.
    service_impl_t<myaa> none(metadb_handle_ptr{});
    EXPECT_THROW(none.query(album_art_ids::cover_front, abort), exception_album_art_not_found);
}

// ---- The renderer on loopback -------------------------------------------------

using upnptest::action;
using upnptest::fakeRenderer;

rendererStreamArg_t argsFor(const outputDeviceDesc& device, KV::UPnP::deviceQuirks quirks = {}) {
    rendererStreamArg_t a = args(16, false, std::move(quirks));
    a.device = device;
    // Half of this is 1 s, so the 3 s that fill writes by default are enough to start playback.
    a.bufferSeconds = 2;
    return a;
}

// Writes 3 s, so that check starts playback.
void fill(rendererStream& stream, double seconds = 3.0) {
    stream.write(sine(44100, 2, seconds), false);
    stream.check();
}

// The renderer's request comes after the poller's first questions, as from a
// renderer that is slow to connect: answered "not yet playing", the stream
// keeps its audio for the late reader.
TEST(UpnpAVTransport, PrepareThenPublishAndPlayInOrder) {
    // The first argument picks the renderer's services: false for AVTransport, true for OpenHome.
    // In the JSON, sink is the list of accepted formats, faults names actions to refuse, and
    // values are the answers to the poller's questions.
    fakeRenderer renderer(false, R"({"sink": "http-get:*:audio/flac:*", "faults": ["Stop"], "fetch": 100000, "fetch_delay": 1.5,
        "values": {"CurrentTransportState": "PLAYING", "RelTime": "0:00:01"}})");
    // Empties the console, so the check for the listen address message further down sees lines
    // from this stream alone.
    consoleLines();
    auto stream = std::make_unique<rendererStreamAV>(argsFor(renderer.device()));
    fill(*stream);
    // The commands go out in the background and fill returns before they are through, so the test
    // waits for Play before it looks at the order.
    ASSERT_TRUE(renderer.waitFor([&] { return renderer.count("Play") == 1; }));
    // The commands in order; the poller's questions run beside them.
    std::vector<std::string> names;
    std::vector<action> acts;
    for (const auto& a : renderer.actions())
        if (a.name != "GetPositionInfo" && a.name != "GetTransportInfo") {
            names.push_back(a.name);
            acts.push_back(a);
        }
    // Stops the test here if commands are missing, since the checks below index up to 3.
    ASSERT_GE(names.size(), 4u);
    EXPECT_EQ(names[0], "Stop"); // refused, and tolerated
    EXPECT_EQ(names[1], "GetProtocolInfo");
    EXPECT_EQ(names[2], "SetAVTransportURI");
    EXPECT_EQ(names[3], "Play");
    // The closing quote is part of the search, so /stream.flac.ogg would not pass for the plain
    // FLAC container.
    EXPECT_NE(acts[2].args.find("/stream.flac\""), std::string::npos) << acts[2].args;
    EXPECT_NE(acts[2].args.find("http://127.0.0.1:"), std::string::npos) << acts[2].args;
    EXPECT_NE(acts[2].args.find("CurrentURIMetaData"), std::string::npos);
    EXPECT_NE(acts[2].args.find("<DIDL-Lite"), std::string::npos);
    EXPECT_NE(acts[3].args.find("\"Speed\": \"1\""), std::string::npos) << acts[3].args;
    // The listen address came from the first control connection.
    EXPECT_FALSE(anyLine(consoleLines(), "Could not properly determine listen address"));
    // The renderer fetched the FLAC stream, and the poller reads its state.
    EXPECT_TRUE(renderer.waitFor([&] { return renderer.output().find("FETCHED 100000") != std::string::npos; }))
        << renderer.output() << [] { std::string t; for (auto& l : consoleLines()) t += l + "\n"; return t; }();
    // The state comes from the poller's answers, so it turns to playing some time after Play, not
    // with it.
    EXPECT_TRUE(renderer.waitFor([&] { return stream->isPlaying(); }));
    EXPECT_NO_THROW(stream->check());
    // The final Stop may reach the renderer after the destructor has returned, hence the wait. It
    // has to be the last action, so the poller must not ask anything after it.
    stream.reset();
    EXPECT_TRUE(renderer.waitFor([&] { return renderer.names().back() == "Stop"; }));
}

TEST(UpnpAVTransport, PollerRules) {
    struct pollCase {
        const char* name;
        KV::UPnP::deviceQuirks quirks;
        const char* values;
        bool positionAsked;
        bool transportAsked;
        double interval; // at most between GetTransportInfo calls, 0: not checked
        int polls;
    };
    // Three ways a cycle can go. With reports-time off, just the transport state is asked. A
    // renderer without a clock is still asked for its position, while the transport question is
    // mostly left out. In TRANSITIONING both are asked, and at the quick pace.
    const std::vector<pollCase> cases{
        {"no time reports", {{"reports-time", "0"}}, R"({"CurrentTransportState": "TRANSITIONING"})", false, true, 0,
         3},
        {"NOT_IMPLEMENTED", {}, R"({"RelTime": "NOT_IMPLEMENTED", "CurrentTransportState": "PLAYING"})", true, false,
         0, 3},
        {"TRANSITIONING", {}, R"({"RelTime": "0:00:00", "CurrentTransportState": "TRANSITIONING"})", true, true, 3.0,
         3},
    };
    // The renderers run side by side.
    std::vector<std::unique_ptr<fakeRenderer>> renderers;
    // Declared after the renderers and so destroyed before them: the renderers are still there to
    // receive the streams' final commands.
    std::vector<std::unique_ptr<rendererStreamAV>> streams;
    for (const auto& c : cases) {
        renderers.push_back(std::make_unique<fakeRenderer>(
            false, std::string(R"({"sink": "http-get:*:audio/wav:*", "values": )") + c.values + "}"));
        streams.push_back(std::make_unique<rendererStreamAV>(argsFor(renderers.back()->device(), c.quirks)));
        fill(*streams.back());
    }
    // All streams have been polling since the loop above, so the waits overlap instead of adding
    // up.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        const auto& renderer = *renderers[i];
        SCOPED_TRACE(c.name);
        // Counts cycles by the question that the case expects to be asked: the position where
        // there is one, otherwise the transport state.
        const auto polls = [&] { return renderer.count(c.positionAsked ? "GetPositionInfo" : "GetTransportInfo"); };
        ASSERT_TRUE(renderer.waitFor([&] { return polls() >= c.polls; }, 20));
        EXPECT_EQ(renderer.count("GetPositionInfo") > 0, c.positionAsked);
        if (c.transportAsked)
            EXPECT_GT(renderer.count("GetTransportInfo"), 0);
        else // a cycle whose answer came too slowly to be used still asks
            EXPECT_LT(renderer.count("GetTransportInfo"), renderer.count("GetPositionInfo"));
        if (c.interval > 0) {
            // A cycle asks for the position first; its transport question may
            // still be on the way when the third position question arrived.
            ASSERT_TRUE(renderer.waitFor([&] { return renderer.count("GetTransportInfo") >= 3; }, 20));
            // The gap between the second and third question is measured, so a late first cycle
            // does not count.
            std::vector<double> times;
            for (const auto& a : renderer.actions())
                if (a.name == "GetTransportInfo") times.push_back(a.time);
            ASSERT_GE(times.size(), 3u);
            EXPECT_LT(times[2] - times[1], c.interval);
        }
    }
}

TEST(UpnpAVTransport, DestroyingDuringAHungPlayAbortsItAndStillStops) {
    // The answer to Play is held back for 30 s, so the stream is destroyed in the middle of a
    // request.
    fakeRenderer renderer(false, R"({"sink": "http-get:*:audio/flac:*", "hang": {"Play": 30}})");
    auto stream = std::make_unique<rendererStreamAV>(argsFor(renderer.device()));
    fill(*stream);
    ASSERT_TRUE(renderer.waitFor([&] { return renderer.count("Play") == 1; }));
    const auto start = std::chrono::steady_clock::now();
    stream.reset();
    // Far below the 30 s of the held answer: the destructor has to cut the request short instead
    // of waiting for it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    // The first Stop is the one sent before the address is set, the second is the final one, which
    // must still go out after the aborted Play.
    EXPECT_TRUE(renderer.waitFor([&] { return renderer.count("Stop") == 2; }));
}

TEST(UpnpAVTransport, PauseWithoutPauseSupportStopsAndResumesUnderANewAddress) {
    fakeRenderer renderer(false, R"({"sink": "http-get:*:audio/wav:*"})");
    // The quirk accepts "false" as well as the "0" used in other tests.
    auto stream = std::make_unique<rendererStreamAV>(argsFor(renderer.device(), {{"supports-pause", "false"}}));
    fill(*stream);
    ASSERT_TRUE(renderer.waitFor([&] { return renderer.count("Play") == 1; }));
    stream->setPaused(true);
    stream->pausePlayback();
    // One Stop came from the preparation, so the pause makes it two.
    ASSERT_TRUE(renderer.waitFor([&] { return renderer.count("Stop") == 2; }));
    EXPECT_EQ(renderer.count("Pause"), 0);
    // The address is withdrawn after the Stop is answered. Resuming earlier could find the stream
    // still published and send Play alone, and then no second address would be seen.
    ASSERT_TRUE(renderer.waitFor([&] { return !stream->published(); }));
    stream->setPaused(false);
    stream->startPlayback();
    ASSERT_TRUE(renderer.waitFor([&] { return renderer.count("Play") == 2; }));
    std::vector<std::string> uris;
    // Each argument text is cut where the metadata begins, because the metadata contains the
    // address too. What is left to compare is the address given to the renderer.
    for (const auto& a : renderer.actions())
        if (a.name == "SetAVTransportURI") uris.push_back(a.args.substr(0, a.args.find("CurrentURIMetaData")));
    ASSERT_EQ(uris.size(), 2u);
    // A renderer that was stopped gets a fresh address on resume, so the two must differ.
    EXPECT_NE(uris[0], uris[1]);
}

TEST(UpnpOpenHome, InsertSeekPlayAndTimeReports) {
    fakeRenderer renderer(true, R"({"sink": "http-get:*:audio/flac:*", "fetch": 50000,
        "values": {"Seconds": "1", "TransportState": "Buffering"}})");
    auto stream = std::make_unique<renderStreamOpenHome>(argsFor(renderer.device()));
    // 20 s instead of the usual 3, because the renderer later reports 12 s, and a report past the
    // end of the written audio is dropped.
    stream->write(sine(44100, 2, 20.0), false);
    stream->check();
    ASSERT_TRUE(renderer.waitFor([&] { return renderer.count("Play") == 1; }));
    // The poller runs beside the commands, and its questions may fall anywhere between them.
    // Without them the order is fixed.
    std::vector<action> acts; // the commands, without the poller's questions
    for (const auto& a : renderer.actions())
        if (a.name != "TransportState" && a.name != "Time") acts.push_back(a);
    ASSERT_GE(acts.size(), 5u);
    EXPECT_EQ(acts[0].name, "DeleteAll");
    EXPECT_EQ(acts[1].name, "ProtocolInfo");
    EXPECT_EQ(acts[2].name, "Insert");
    EXPECT_EQ(acts[3].name, "SeekId");
    EXPECT_EQ(acts[4].name, "Play");
    // The playlist was emptied by DeleteAll before, so the track goes in at the head, after id 0.
    EXPECT_NE(acts[2].args.find("\"AfterId\": \"0\""), std::string::npos);
    EXPECT_NE(acts[3].args.find("\"Value\": \"7\""), std::string::npos);
    // One DIDL-Lite root with one item.
    const std::string& insert = acts[2].args;
    // Counts opening tags: a closing tag has a slash after the bracket and does not match. Two
    // roots or items would mean that one document was wrapped in another.
    const auto occurrences = [&](const std::string& what) {
        int n = 0;
        for (std::size_t at = insert.find(what); at != std::string::npos; at = insert.find(what, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(occurrences("<DIDL-Lite"), 1) << insert;
    EXPECT_EQ(occurrences("<item"), 1) << insert;
    EXPECT_TRUE(renderer.waitFor([&] { return renderer.output().find("FETCHED 50000") != std::string::npos; }));

    // Buffering: polled every second.
    ASSERT_TRUE(renderer.waitFor([&] { return renderer.count("Time") >= 3; }));
    std::vector<double> times;
    for (const auto& a : renderer.actions())
        if (a.name == "Time") times.push_back(a.time);
    EXPECT_LT(times[2] - times[1], 3.0); // 1 s, not 5 s
    // States are kept in upper case, so OpenHome's "Buffering" and "Playing" compare like the
    // AVTransport names.
    EXPECT_EQ(stream->transportState(), "BUFFERING");

    // "12.5" fails the cycle: the state stays. The time fails first, so that
    // no cycle that asked for it before the change reads the new state.
    consoleLines();
    renderer.configure(R"({"values": {"Seconds": "12.5", "TransportState": "Buffering"}})");
    ASSERT_TRUE(renderer.waitFor([&] { return anyLine(g_core->console.take(), "time query fail"); }, 30));
    renderer.configure(R"({"values": {"Seconds": "12.5", "TransportState": "Stopped"}})");
    // The lines read by the first wait were taken off the console, so this one needs another
    // failed cycle, now with Stopped as the renderer's answer.
    ASSERT_TRUE(renderer.waitFor([&] { return anyLine(g_core->console.take(), "time query fail"); }, 30));
    EXPECT_EQ(stream->transportState(), "BUFFERING");
    // "12" and "Playing": 12 s and PLAYING.
    renderer.configure(R"({"values": {"Seconds": "12", "TransportState": "Playing"}})");
    // A report is used only when its answer came within 0.2 s, so a slow
    // cycle may leave it to the next one.
    ASSERT_TRUE(renderer.waitFor(
        [&] { return stream->transportState() == "PLAYING" && stream->clockPosition() >= 11.9; }, 20));
    // The clock counts on from the reported 12 s. The upper bound leaves 2 s for the polling, and
    // a report added on top of the earlier position would be allowed no more than that.
    EXPECT_LT(stream->clockPosition(), 14.0);
}

TEST(UpnpOpenHome, ARefusedStopKeepsTheStreamSoResumeOnlyPlays) {
    // The renderer refuses Stop, which the missing pause support makes the stream use for a pause.
    fakeRenderer renderer(true, R"({"sink": "http-get:*:audio/flac:*", "faults": ["Stop"]})");
    auto stream = std::make_unique<renderStreamOpenHome>(argsFor(renderer.device(), {{"supports-pause", "0"}}));
    fill(*stream);
    ASSERT_TRUE(renderer.waitFor([&] { return renderer.count("Play") == 1; }));
    stream->setPaused(true);
    stream->pausePlayback();
    // OpenHome prepares with DeleteAll and not with Stop, so the single Stop counted here is the
    // one from the pause.
    ASSERT_TRUE(renderer.waitFor([&] { return renderer.count("Stop") == 1; }));
    stream->setPaused(false);
    stream->startPlayback();
    ASSERT_TRUE(renderer.waitFor([&] { return renderer.count("Play") == 2; }));
    // The refused Stop left the stream published, so the track is still in the playlist and resume
    // does not insert it again. Compare the AVTransport test, where a Stop that went through leads
    // to a new address.
    EXPECT_EQ(renderer.count("Insert"), 1);
}

TEST(UpnpOpenHome, AFaultedInsertFailsTheOutput) {
    fakeRenderer renderer(true, R"({"sink": "http-get:*:audio/flac:*", "faults": ["Insert"]})");
    auto stream = std::make_unique<renderStreamOpenHome>(argsFor(renderer.device()));
    fill(*stream);
    bool failed = false;
    std::string text;
    // The refusal happens in the background and surfaces at some later check(), so check() is
    // called until it throws. The result of the wait is not needed, since failed says the same.
    renderer.waitFor([&] {
        try {
            stream->check();
        } catch (const std::exception& e) {
            failed = true;
            text = e.what();
        }
        return failed;
    });
    EXPECT_TRUE(failed);
    // The message has to name the refused action, not just report a failure.
    EXPECT_NE(text.find("refused Insert"), std::string::npos) << text;
}

// ---- Output object ----------------------------------------------------------------

TEST(UpnpOutputObject, StreamArguments) {
    struct depthCase {
        const char* name;
        uint32_t bitDepth;
        KV::UPnP::deviceQuirks quirks;
        uint32_t bits;
        bool isFloat;
    };
    // bitdepth replaces the configured depth in both directions, 16 to 24 included, but 20 is no
    // accepted value and is ignored. bitdepth-max can only lower it: 24 becomes 16, 16 stays 16,
    // and 32-bit float under a limit of 24 becomes 24-bit integer. A plain 32 or 64 means 32-bit
    // float, and 32fixed is the way to 32-bit integers.
    for (const auto& c : std::vector<depthCase>{
             {"bitdepth=20 ignored", 24, {{"bitdepth", "20"}}, 24, false},
             {"max 16 on 24", 24, {{"bitdepth-max", "16"}}, 16, false},
             {"max 24 on 16", 16, {{"bitdepth-max", "24"}}, 16, false},
             {"32 is float", 32, {}, 32, true},
             {"32fixed", 32, {{"bitdepth", "32fixed"}}, 32, false},
             {"32float on 16", 16, {{"bitdepth", "32float"}}, 32, true},
             {"bitdepth 24", 16, {{"bitdepth", "24"}}, 24, false},
             {"64 travels as 32-bit float", 64, {}, 32, true},
             {"max 24 on float", 32, {{"bitdepth-max", "24"}}, 24, false},
         }) {
        SCOPED_TRACE(c.name);
        const auto a = makeStreamArgs({44100, 2, 3}, c.bitDepth, true, 2.0, {}, c.quirks);
        EXPECT_EQ(a.bitsPerSample, c.bits);
        EXPECT_EQ(a.floatSamples, c.isFloat);
    }
    // The dither quirk switches dithering off at 16 bits. At 32 bits it is not applied, and the
    // setting passed in is returned unchanged.
    EXPECT_FALSE(makeStreamArgs({44100, 2, 3}, 16, true, 2.0, {}, {{"dither", "no"}}).dither);
    EXPECT_TRUE(makeStreamArgs({44100, 2, 3}, 32, true, 2.0, {}, {{"dither", "no"}}).dither);
}

TEST(UpnpOutputObject, BufferRemotePlaybackAndOwnRenderer) {
    outputDeviceDesc device;
    auto info = std::make_shared<KV::UPnP::deviceInfo>();
    // Shared, not copied: the fields written to info further down are seen by the outputs opened
    // from the same device.
    device.description = info;
    {
        service_impl_t<output_upnp> out(device, 0.5, true, 16);
        // 0.5 s is raised to the minimum of 2 s.
        EXPECT_EQ(out.bufferSeconds(), 2.0);
        EXPECT_TRUE(out.dither());
    }
    // With these four fields the device describes itself as this program's own renderer. Such a
    // device gets 24 bits without dither, whatever depth and dither the output was opened with,
    // here 16 and true.
    info->fields["modelName"] = ownModelName;
    info->fields["modelURL"] = ownModelURL;
    info->fields["manufacturer"] = ownManufacturer;
    info->fields["manufacturerURL"] = ownManufacturerURL;
    {
        service_impl_t<output_upnp> out(device, 3.0, true, 16);
        EXPECT_EQ(out.bitDepth(), 24u);
        EXPECT_FALSE(out.dither());
    }
    // A flag for the whole program, so it is put back at the end of the test, or later tests would
    // run as if remote-controlled.
    remotePlayback = true;
    try {
        service_impl_t<output_upnp> out(device, 3.0, true, 16);
        ADD_FAILURE() << "opened while remote-controlled";
    } catch (const std::runtime_error& e) {
        // The refusal comes from the constructor, before any audio has been handed over.
        EXPECT_NE(std::string(e.what()).find("at the same time"), std::string::npos);
    }
    remotePlayback = false;
}

// While it lives, outputs make fake streams, listed here.
struct madeStreams {
    madeStreams() {
        // The function holds a pointer to this object, so it must not be called after the object
        // is gone. The destructor clears it, and the tests close their output in an inner block
        // before that.
        setRendererStreamFactory([this](const rendererStreamArg_t& a) {
            auto s = std::make_unique<fakeStream>(a);
            list.push_back(s.get());
            return s;
        });
    }
    ~madeStreams() { setRendererStreamFactory({}); }
    std::size_t size() const { return list.size(); }
    fakeStream* operator[](std::size_t i) const { return list[i]; }
    // Not owned: the streams belong to the outputs that asked for them. An entry is good while the
    // output still holds that stream, so tests look at made[0] before a new format replaces it.
    std::vector<fakeStream*> list;
};

TEST(UpnpOutputObject, AFormatChangeDrainsBeforeANewStream) {
    madeStreams made;
    {
        service_impl_t<output_upnp> out(outputDeviceDesc{}, 2.0, false, 16);
        // 1.5 s is more than half of the 2 s buffer, so this stream starts by itself, unlike the
        // short one in the next test.
        out.process_samples(sine(44100, 2, 1.5));
        out.update_v2();
        ASSERT_EQ(made.size(), 1u);
        made[0]->setTransportState("PLAYING");
        // Chunks of the new format cannot go into the old container. They are held back until the
        // old stream has drained.
        out.process_samples(sine(48000, 2, 0.5));
        EXPECT_EQ(out.update_v2(), 0u); // draining: nothing accepted
        EXPECT_EQ(made.size(), 1u);
        EXPECT_GT(made[0]->getLatency().second, 3.0); // force-played: trailing silence
        made[0]->setTransportState("STOPPED");       // drained
        // STOPPED after the end of input counts as drained. This update drops the old stream,
        // makes the new one and has room again.
        EXPECT_GT(out.update_v2(), 0u);
        ASSERT_EQ(made.size(), 2u);
        EXPECT_EQ(made[1]->format().sampleRate, 48000u);
    }
}

TEST(UpnpOutputObject, ANewFormatStartsAShortStreamAndTakesNothingUntilItEnded) {
    // Less than the half buffer that starts the renderer: the new format
    // must start it, and take nothing until it has played, or the engine
    // decodes on while the old stream never ends.
    madeStreams made;
    {
        service_impl_t<output_upnp> out(outputDeviceDesc{}, 2.0, false, 16);
        // 0.3 s is below the 1 s that starts playback, so no Play has been sent when the format
        // changes.
        out.process_samples(sine(44100, 2, 0.3));
        out.update_v2();
        ASSERT_EQ(made.size(), 1u);
        EXPECT_EQ(made[0]->plays, 0);
        out.process_samples(sine(48000, 2, 0.5));
        // Several rounds, as the engine would make them: the Play must be sent once and not again
        // in a later round, and no round may take samples.
        for (int i = 0; i < 5; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(out.update_v2(), 0u);
            EXPECT_EQ(out.process_samples_v2(sine(48000, 2, 0.1)), 0u);
        }
        EXPECT_EQ(made[0]->plays, 1) << "the short stream was never started";
        EXPECT_EQ(made.size(), 1u);
        made[0]->setTransportState("PLAYING");
        // Playing alone does not end the drain; the output stays closed to samples until the
        // renderer leaves that state.
        EXPECT_EQ(out.update_v2(), 0u);
        made[0]->setTransportState("STOPPED"); // played out
        EXPECT_GT(out.update_v2(), 0u);
        ASSERT_EQ(made.size(), 2u);
        EXPECT_EQ(made[1]->format().sampleRate, 48000u);
    }
}

TEST(UpnpOutputObject, CoverReadersGoIntoTheStreamAsMarks) {
    madeStreams made;
    {
        service_impl_t<output_upnp> out(outputDeviceDesc{}, 2.0, false, 16);
        tamberlyne_io::abort_callback_dummy abort;
        service_ptr_t<myaa> first = new service_impl_t<myaa>([](abort_callback&) { return tlyn::memBlock::ptr(); });
        // Before any stream: kept and placed at the start of the first one.
        out.hint_source(service_ptr(first.get_ptr()));
        out.process_samples(sine(44100, 2, 0.5));
        out.update_v2();
        ASSERT_EQ(made.size(), 1u);
        // Marks are pairs of a byte position in the stream and an attached object, here all from
        // position 0 on.
        auto marks = made[0]->pipe()->marksFrom(0);
        ASSERT_EQ(marks.size(), 1u);
        EXPECT_EQ(marks[0].first, 0u);
        // Handed over while playing: at the write position.
        service_ptr_t<myaa> second = new service_impl_t<myaa>([](abort_callback&) { return tlyn::memBlock::ptr(); });
        out.hint_source(service_ptr(second.get_ptr()));
        // An empty hint leaves no mark, so the count below stays at two.
        out.hint_source(service_ptr()); // nothing
        marks = made[0]->pipe()->marksFrom(0);
        ASSERT_EQ(marks.size(), 2u);
        // The mark sits where the next write will begin, so the new cover belongs to the audio
        // that follows and not to what is already buffered.
        EXPECT_EQ(marks[1].first, made[0]->pipe()->writePosition());
        // The pipe keeps the attached object without its type. The cast is right just because the
        // output stores a service_ptr there.
        const auto* held = static_cast<service_ptr*>(marks[1].second.get());
        // Compared through the common base, since that is the type the mark holds.
        EXPECT_EQ(held->get_ptr(), static_cast<service_base*>(second.get_ptr()));
    }
}

TEST(UpnpOutputObject, LiveInfoAndItsFilterGoIntoTheStream) {
    madeStreams made;
    {
        service_impl_t<output_upnp> out(outputDeviceDesc{}, 2.0, false, 16);
        file_info_impl record;
        record.replace_meta_field("title", "Station");
        record.replace_meta_field("artist", "Someone");
        tamberlyne_io::t_filestats stats;
        stats.m_size = 1234;
        // A fixed copy of the tags and file statistics, handed to the output the way a live source
        // would.
        metadb_info_container::ptr live = new service_impl_t<trackInfoSnapshot>(record, stats);
        out.hint_source(service_ptr(live.get_ptr()));
        out.process_samples(sine(44100, 2, 0.5));
        out.update_v2();
        ASSERT_EQ(made.size(), 1u);
        auto marks = made[0]->pipe()->marksFrom(0);
        ASSERT_EQ(marks.size(), 1u); // the info, at the start
        EXPECT_EQ(static_cast<service_ptr*>(marks[0].second.get())->get_ptr(), live.get_ptr());

        // A radio title change: a copy with the new title, the rest and the
        // statistics kept, at the write position.
        file_info_impl changed(record);
        changed.replace_meta_field("title", "Next song");
        // Holds just the difference between the two records, which is the title. The artist and
        // the file size checked below must come from the info hinted before.
        const auto filter = file_info_delta_create(record, changed);
        consoleLines();
        out.hint_source(service_ptr(filter.get_ptr()));
        EXPECT_TRUE(anyLine(consoleLines(), "Got live info filter: Next song"));
        marks = made[0]->pipe()->marksFrom(0);
        ASSERT_EQ(marks.size(), 2u);
        EXPECT_EQ(marks[1].first, made[0]->pipe()->writePosition());
        metadb_info_container::ptr merged;
        // The mark must hold a complete info and not the filter itself, so that a reader starting
        // here needs nothing from earlier marks.
        ASSERT_TRUE(static_cast<service_ptr*>(marks[1].second.get())->service_query_t(merged));
        EXPECT_STREQ(merged->info().meta_value_by_name("title"), "Next song");
        EXPECT_STREQ(merged->info().meta_value_by_name("artist"), "Someone");
        EXPECT_EQ(merged->stats().m_size, 1234u);
        EXPECT_STREQ(live->info().meta_value_by_name("title"), "Station"); // the original is untouched
    }
}

TEST(UpnpOutputObject, AnUntitledTrackIsNamedByItsFile) {
    madeStreams made;
    {
        service_impl_t<output_upnp> out(outputDeviceDesc{}, 2.0, false, 16);
        // The track has a path and no tags, and the file does not have to exist. The title is the
        // last part of the path, with its extension: /music/My Song.flac gives My Song.flac.
        const metadb_handle_ptr track = metadb_handle_create(playable_location("/music/My Song.flac", 0));
        out.hint_source(service_ptr(track.get_ptr()));
        out.process_samples(sine(44100, 2, 0.5));
        out.update_v2();
        ASSERT_EQ(made.size(), 1u);
        const auto marks = made[0]->pipe()->marksFrom(0);
        ASSERT_EQ(marks.size(), 2u); // the info, then the track's cover reader
        metadb_info_container::ptr info;
        ASSERT_TRUE(static_cast<service_ptr*>(marks[0].second.get())->service_query_t(info));
        EXPECT_STREQ(info->info().meta_value_by_name("title"), "My Song.flac");
        service_ptr_t<album_art_extractor_instance> art;
        ASSERT_TRUE(static_cast<service_ptr*>(marks[1].second.get())->service_query_t(art));
        tamberlyne_io::abort_callback_dummy abort;
        EXPECT_THROW(art->query(album_art_ids::cover_front, abort), exception_album_art_not_found); // no manager
    }
}

TEST(UpnpOutputObject, SixtyFourBitSourceStreamsAsThirtyTwoBitFloatWav) {
    fakeRenderer renderer(false, R"({"sink": "http-get:*:audio/wav:*"})");
    {
        // With a buffer of 10 s the 3 s written are below the half, so playback has to wait for
        // force_play. That call also ends the stream, which lets curl below reach the end.
        service_impl_t<output_upnp> out(renderer.device(), 10.0, false, 64);
        out.process_samples(sine(44100, 2, 3.0));
        out.update_v2();
        out.force_play();
        out.update_v2();
        ASSERT_TRUE(renderer.waitFor([&] { return renderer.count("Play") == 1; }));
        std::string uri;
        for (const auto& a : renderer.actions())
            if (a.name == "SetAVTransportURI") uri = a.args;
        const auto at = uri.find("http://127.0.0.1:");
        ASSERT_NE(at, std::string::npos);
        uri = uri.substr(at, uri.find('"', at) - at);
        kvtest::tempFolder folder;
        // The declared length runs past the end, so curl reports a short body.
        kvtest::runProgram({"curl", "-s", "--noproxy", "*", "-o", folder / "s.wav", uri});
        // Reads the format from the file itself, so the header must declare 32-bit float and not
        // the 64 bits of the source.
        ASSERT_EQ(kvtest::runProgram({"sh", "-c",
                                      "ffprobe -v error -show_entries stream=codec_name,bits_per_sample -of "
                                      "default=nw=1 '" + folder / "s.wav" + "' > '" + folder / "probe.txt" + "'"}),
                  0);
        std::stringstream probe;
        probe << std::ifstream(folder / "probe.txt").rdbuf();
        EXPECT_NE(probe.str().find("codec_name=pcm_f32le"), std::string::npos) << probe.str();
        // 3 s of audio and 2 s of trailing silence in 8-byte frames.
        std::ifstream file(folder / "s.wav", std::ios::binary | std::ios::ate);
        // 5 s are 220,500 frames of 8 bytes, which with the 46 header bytes makes 1,764,046.
        EXPECT_EQ(uint64_t(file.tellg()), 46u + uint64_t(5 * 44100) * 8);
    }
}

// ---- Stream server -------------------------------------------------------------

// Lower case, in braces.
std::string bracedLower(const std::string& guid) {
    std::string out = "{";
    // Through unsigned char because tolower is undefined for negative values.
    for (char c : guid) out += char(std::tolower(static_cast<unsigned char>(c)));
    return out + "}";
}

TEST(UpnpStreamServer, RequestsByMethodPathAndRange) {
    fakeStream stream(args());
    stream.write(sine(44100, 2, 0.5), false);
    stream.forcePlay(); // the pipe ends, so every GET ends
    fakeStream other(args(16, false, {{"supports-infinite-length", "0"}}));
    // Port 0 lets the system pick a free one; the real port is read from the address that
    // registerStream returns.
    const auto address = upnptest::ipv4Block("127.0.0.1", 0);
    const auto reg = registerStream(&stream, address);
    const auto otherReg = registerStream(&other, address);
    const std::string base = reg.url.substr(0, reg.url.size() - reg.prefix.size());
    // A slash and the 36 characters of a GUID. The cases below take the slash off with substr(1).
    ASSERT_EQ(reg.prefix.size(), 37u);

    const auto whole = upnptest::curl({reg.url + "/stream.wav"});
    EXPECT_EQ(whole.status, 200);
    // 0xFFFFFFFE, declared whatever the stream really holds. The body sent is 441,046 bytes, so
    // the client sees the connection end early.
    EXPECT_EQ(whole.header("Content-Length"), "4294967294");
    EXPECT_EQ(whole.header("Accept-Ranges"), "none");
    EXPECT_EQ(whole.header("TransferMode.dlna.org"), "Streaming");
    EXPECT_EQ(whole.header("Content-Type"), "audio/wav");
    // Header, 0.5 s of audio and 2 s of trailing silence.
    ASSERT_EQ(whole.body.size(), 46u + 2.5 * 44100 * 4);
    EXPECT_EQ(whole.body.substr(0, 4), "RIFF");

    struct requestCase {
        const char* name;
        std::vector<std::string> arguments;
        int status;              // refused: 400 or 404
        const char* contentType; // null: not checked
    };
    constexpr int refused = -1;
    // A Range is honoured for WAV when it starts inside the data: 100 gives 206, while 2,000,000
    // is past the 441,046 bytes and gives 400. Raw LPCM ignores it and answers 200. The GUID
    // matches in lower case and in braces, with -g keeping curl from expanding the braces. A
    // trailing slash adds a fourth piece to the path, and a depth in the name that is not the
    // stream's gives 404.
    const std::vector<requestCase> cases{
        {"HEAD of WAV", {"-I", reg.url + "/stream.wav"}, 200, "audio/wav"},
        {"Range from 100", {"-r", "100-", reg.url + "/stream.wav"}, 206, "audio/wav"},
        {"Range from 2,000,000", {"-r", "2000000-", reg.url + "/stream.wav"}, 400, nullptr},
        {"four pieces", {reg.url + "/stream.flac/"}, 400, nullptr},
        {"braces and lower case", {"-g", base + "/" + bracedLower(reg.prefix.substr(1)) + "/stream.flac"}, 200,
         "audio/flac"},
        {"24-bit name on a 16-bit stream", {reg.url + "/stream.l24"}, 404, nullptr},
        {"LPCM", {reg.url + "/stream.l16"}, 200, "audio/L16;rate=44100;channels=2"},
        {"Ogg FLAC", {reg.url + "/stream.flac.ogg"}, 200, "audio/ogg"},
        {"LPCM with a Range", {"-r", "100-", reg.url + "/stream.l16"}, 200, "audio/L16;rate=44100;channels=2"},
        {"POST", {"-d", "x", reg.url + "/stream.wav"}, 400, nullptr},
        {"dot-dot after the GUID", {reg.url + "/../x"}, refused, nullptr},
        {"encoded braces and a NUL", {base + "/%7B" + reg.prefix.substr(1) + "%7D/stream.wav%00"}, refused, nullptr},
        {"climbing to /etc/passwd", {base + "/../../etc/passwd"}, refused, nullptr},
        {"unknown container", {reg.url + "/passwd"}, refused, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto reply = upnptest::curl(c.arguments);
        if (c.status == refused)
            EXPECT_TRUE(reply.status == 400 || reply.status == 404) << reply.head;
        else
            EXPECT_EQ(reply.status, c.status) << reply.head;
        if (c.contentType) EXPECT_EQ(reply.header("Content-Type"), c.contentType);
    }
    const auto head = upnptest::curl({"-I", reg.url + "/stream.wav"});
    EXPECT_EQ(head.header("Content-Length"), "4294967294");
    EXPECT_TRUE(head.body.empty());
    const auto ranged = upnptest::curl({"-r", "100-", reg.url + "/stream.wav"});
    EXPECT_EQ(ranged.header("Content-Length"), "4294967294");
    // The remaining 440,946 bytes, although the declared length above is the same as for the whole
    // stream.
    EXPECT_EQ(ranged.body, whole.body.substr(100));
    // A request line of 10 KB is over the HTTP server's line limit: the
    // connection is closed without a reply.
    const int longStatus = upnptest::curl({reg.url + "/" + std::string(10240, 'a')}).status;
    // Status 0 stands for no reply at all.
    EXPECT_TRUE(longStatus == 0 || longStatus == 400 || longStatus == 404) << longStatus;

    // LPCM from the start despite the Range.
    const auto lpcmRanged = upnptest::curl({"-r", "100-", reg.url + "/stream.l16"});
    const auto lpcmWhole = upnptest::curl({reg.url + "/stream.l16"});
    // 2.5 s of 4-byte frames, 441,000 bytes, with no header in front.
    EXPECT_EQ(lpcmRanged.body.size(), 2.5 * 44100 * 4);
    // Compared inside EXPECT_TRUE, so a mismatch does not print both bodies.
    EXPECT_TRUE(lpcmRanged.body == lpcmWhole.body);
    // The DLNA content features only when asked for.
    EXPECT_EQ(lpcmWhole.header("ContentFeatures.dlna.org"), "");
    const auto asked = upnptest::curl({"-I", "-H", "GetContentFeatures.dlna.org: 1", reg.url + "/stream.l16"});
    EXPECT_EQ(asked.header("ContentFeatures.dlna.org"),
              "DLNA.ORG_PN=LPCM;DLNA.ORG_FLAGS=01000000000000000000000000000000");

    // Ogg FLAC: the whole body decodes to the stream's PCM.
    consoleLines();
    const auto ogg = upnptest::curl({reg.url + "/stream.flac.ogg"});
    ASSERT_EQ(ogg.body.substr(0, 4), "OggS");
    const auto lines = consoleLines();
    EXPECT_TRUE(anyLine(lines, "[UPnP] Source: 127.0.0.1:"));
    EXPECT_TRUE(anyLine(lines, "Stream container: OggFLAC"));
    EXPECT_TRUE(anyLine(lines, "[UPnP] Setting up FLAC encoder, blank info"));
    {
        kvtest::tempFolder folder;
        std::ofstream(folder / "s.oga", std::ios::binary) << ogg.body;
        // L16 is big-endian by definition, so decoding to s16be gives bytes that can be compared
        // with the LPCM body directly.
        ASSERT_EQ(std::system(("ffmpeg -v error -i '" + folder / "s.oga" + "' -f s16be '" +
                               folder / "s.raw" + "'")
                                  .c_str()),
                  0);
        EXPECT_TRUE(kvtest::readFile(folder / "s.raw") == lpcmWhole.body);
    }

    // Lengths without infinite LPCM: whole frames within 0xFFFFFFFF bytes.
    const auto lpcm = upnptest::curl({"-I", otherReg.url + "/stream.l16"});
    // The largest multiple of the 4-byte frame that fits into 0xFFFFFFFF.
    EXPECT_EQ(lpcm.header("Content-Length"), "4294967292");
    struct lengthCase {
        uint32_t bits, channels;
        const char* path;
        const char* length;
    };
    // Stereo frames have 6 bytes: 715,827,882 of them make 4,294,967,292. Mono frames have 3, and
    // 4,294,967,295 divides evenly, so nothing is cut off.
    for (const lengthCase& c : {lengthCase{24, 2, "/stream.l24", "4294967292"},
                                lengthCase{24, 1, "/stream.l24", "4294967295"}}) {
        auto a = args(c.bits, false, {{"supports-infinite-length", "false"}});
        a.channels = c.channels;
        a.channelMask = c.channels == 1 ? 0x4 : 0x3;
        fakeStream sized(a);
        const auto sizedReg = registerStream(&sized, address);
        EXPECT_EQ(upnptest::curl({"-I", sizedReg.url + c.path}).header("Content-Length"), c.length)
            << c.channels << " channels";
        // The server refers to the stream by its address, so it has to be taken off before sized
        // goes out of scope at the end of this round.
        unregisterStream(&sized);
    }

    unregisterStream(&stream);
    // The other stream is still registered and keeps the server listening, so the old address is
    // answered with 404 and not with a refused connection.
    EXPECT_EQ(upnptest::curl({reg.url + "/stream.wav"}).status, 404);
    unregisterStream(&other);
    // With no stream left the server no longer listens; a new registration
    // listens again, under a new GUID.
    EXPECT_EQ(upnptest::curl({otherReg.url + "/stream.l16"}).status, 0);
    const auto again = registerStream(&stream, address);
    EXPECT_NE(again.prefix, reg.prefix);
    EXPECT_EQ(upnptest::curl({"-I", again.url + "/stream.wav"}).status, 200);
    unregisterStream(&stream);
}

TEST(UpnpStreamServer, ARendererThatHangsUpNoLongerHoldsItsAudio) {
    fakeStream stream(args());
    stream.write(sine(44100, 2, 1.0), false); // the pipe stays open: the reply waits for more
    const auto reg = registerStream(&stream, upnptest::ipv4Block("127.0.0.1", 0));
    const std::string prefix = "http://127.0.0.1:";
    // The number ends at the slash before the GUID, where stoul stops reading.
    const unsigned port = unsigned(std::stoul(reg.url.substr(prefix.size())));
    // A plain socket instead of curl, because the test decides when to stop reading and when to
    // hang up.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const auto address = upnptest::ipv4Block("127.0.0.1", port);
    ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(address.data()), sizeof(sockaddr_in)), 0);
    const std::string request = "GET " + reg.prefix + "/stream.l16 HTTP/1.1\r\nHost: x\r\n\r\n";
    ASSERT_EQ(::write(fd, request.data(), request.size()), ssize_t(request.size()));
    // Everything there is, so that the reply then waits for more audio.
    std::string reply;
    char buffer[65536];
    // Reads the head and exactly the 176,400 bytes of the one second written. Another read after
    // that would block, since the reply then waits for more audio.
    while (reply.find("\r\n\r\n") == std::string::npos ||
           reply.size() - reply.find("\r\n\r\n") - 4 < 44100 * 4) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        ASSERT_GT(n, 0);
        reply.append(buffer, std::size_t(n));
    }
    // With its reader at the end nothing is unfetched; without one, all of it.
    const uint64_t end = stream.pipe()->writePosition();
    EXPECT_EQ(stream.pipe()->lag(), 0u);
    ::close(fd);
    // The server notices the closed connection some time later, so the lag is polled.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool released = false;
    while (!released && std::chrono::steady_clock::now() < until) {
        // With its reader gone, the whole stream counts as unfetched again, from 0 to the write
        // position.
        released = stream.pipe()->lag() == end;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(released);
    unregisterStream(&stream);
}

// A renderer that stays connected but stops reading: its reader falls
// behind, and the writer fails with the stall instead of waiting for it.
TEST(UpnpStreamServer, AReaderThatStopsReadingDoesNotBlockTheWriter) {
    fakeStream stream(args(32, true, {}, 44100));
    stream.write(sine(44100, 2, 1.0), false);
    const auto reg = registerStream(&stream, upnptest::ipv4Block("127.0.0.1", 0));
    const std::string prefix = "http://127.0.0.1:";
    const unsigned port = unsigned(std::stoul(reg.url.substr(prefix.size())));
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int small = 4096;
    // Set before connecting, so the small window applies from the start and the kernel can take
    // little of the stream on the test's behalf.
    ASSERT_EQ(::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
    const auto address = upnptest::ipv4Block("127.0.0.1", port);
    ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(address.data()), sizeof(sockaddr_in)), 0);
    const std::string request = "GET " + reg.prefix + "/stream.wav HTTP/1.1\r\nHost: x\r\n\r\n";
    ASSERT_EQ(::write(fd, request.data(), request.size()), ssize_t(request.size()));
    char head[16];
    ASSERT_GT(::read(fd, head, sizeof head), 0); // the reply started; nothing more is read

    const auto chunk = sine(44100, 2, 24.0);
    bool stalled = false;
    try {
        // Up to 135,475,200 bytes, more than the nine chunks of the test without a reader, since
        // the server and the sockets may take some of the data before the reader falls behind.
        for (int i = 0; i < 16 && !stalled; ++i) stream.write(chunk, false);
    } catch (const std::runtime_error& e) {
        // A runtime_error with another text ends the loop too, but leaves stalled false, so it
        // does not pass for the stall.
        stalled = std::string(e.what()).find("stall") != std::string::npos;
    }
    EXPECT_TRUE(stalled) << "lag " << stream.pipe()->lag();
    ::close(fd);
    unregisterStream(&stream);
}

// Shutting the servers down is for good, so it runs in a child of its own.
TEST(UpnpStreamServer, RegisteringAfterShutdownFails) {
    // The child starts the program anew and runs this test alone. A mere fork would copy a process
    // whose other threads, such as those of earlier servers, are missing in the child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            fakeStream stream(args());
            const auto address = upnptest::ipv4Block("127.0.0.1", 0);
            registerStream(&stream, address);
            shutdownStreamServers();
            int code = 5;
            try {
                // The same stream and address were accepted above, so the refusal can come from
                // the shutdown alone.
                registerStream(&stream, address);
            } catch (const std::runtime_error& error) {
                // The exit code carries the result out of the child: 3 for the expected message, 4
                // for another runtime_error, 5 if registering went through. _exit then leaves
                // without running destructors or exit handlers.
                code = std::string(error.what()) == "Shutting down!" ? 3 : 4;
            }
            ::_exit(code);
        },
        ::testing::ExitedWithCode(3), "");
}

} // namespace
