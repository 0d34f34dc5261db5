// Media of the plug-in's items played by the real program, as a user plays
// them: the program loads the built tam_deridod.so from its components
// folder, an item joins the playlist from the command line and plays on
// libsoundio's dummy device, and a recorder component writes down the
// events and every sample heard. The media come from nginx on loopback; the
// second site's pages from a python3 TLS peer under the site's own host
// name, with a certificate of a test authority made by openssl; the program
// finds that host in a hosts file of its own and the authority among its
// trusted roots. The test program runs itself in a private network
// namespace.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/kv/tests/support/http_peers.h"
#include "foundation/kv/tests/support/net_peers.h"
#include "foundation/kv/tests/support/temp_folder.h"
#include "player/core/tests/support/startup_test_support.h"
#include "plugins/video/core/site_constants.h"
#include "plugins/video/testing/inet_test_support.h"
#include "plugins/video/testing/site_peer.h"

namespace {

using namespace startup_test;

// Listens on 127.0.0.1:443 and hands each connection to the port given;
// prints 443 once it listens.
constexpr const char* kForwarder = R"(import socket, sys, threading
target = int(sys.argv[1])
server = socket.socket()
server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
server.bind(("127.0.0.1", 443))
server.listen(16)
print(443, flush=True)
def pump(a, b):
    try:
        while True:
            data = a.recv(65536)
            if not data:
                break
            b.sendall(data)
    except OSError:
        pass
    finally:
        for s in (a, b):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
while True:
    client, _ = server.accept()
    upstream = socket.create_connection(("127.0.0.1", target))
    threading.Thread(target=pump, args=(client, upstream), daemon=True).start()
    threading.Thread(target=pump, args=(upstream, client), daemon=True).start()
)";

// The user agent the plug-in's settings give its own requests.
constexpr const char* kAgent = "tam-played-items/1";

std::string JsonText(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// Where two sample files part: the first differing sample, and whether the
// shorter is the start or the end of the longer.
std::string Parting(const std::string& got, const std::string& want) {
    const std::size_t n = std::min(got.size(), want.size()) / 8;
    std::size_t first = 0;
    while (first < n && got.compare(first * 8, 8, want, first * 8, 8) == 0)
        ++first;
    const bool tail =
        got.size() <= want.size() && want.compare(want.size() - got.size(), got.size(), got) == 0;
    return "first differing sample " + std::to_string(first) + " of " + std::to_string(n) +
           (tail ? "; what was heard is the end of ffmpeg's decoding" : "");
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

class PlayedItems : public ::testing::Test {
protected:
    void SetUp() override {
        // nginx may drop to another user: its folder is open to everyone.
        ::chmod(peers.path().c_str(), 0755);
        std::filesystem::create_directories(www);
        ::chmod(www.c_str(), 0755);
        fs::create_hard_link(std::string(TAM_TEST_BINARY_DIR) + "/bin/components/tam_deridod.so",
                             box.program_folder + "/components/tam_deridod.so");
        box.add_component("tam_playback_recorder");
        events = box.root + "/events.txt";
        heard = box.root + "/heard.f64";
        box.extra_env = {"TAMBERLYNE_SOUNDIO_BACKEND=dummy", "TAMBERLYNE_PLAYBACK_RECORDER=" + events,
                         "TAMBERLYNE_PLAYBACK_SAMPLES=" + heard, "TAMBERLYNE_PLAYBACK_FIELDS=%title%"};
    }

    // Makes a file in the served folder with ffmpeg and answers what ffmpeg
    // decodes from it, as 64-bit floats.
    std::string Make(const std::string& input, const std::string& name) {
        const std::string path = www + "/" + name;
        const std::string made = "ffmpeg -nostdin -v error -y " + input + " '" + path + "'";
        EXPECT_EQ(std::system(made.c_str()), 0) << made;
        ::chmod(path.c_str(), 0644);
        const std::string reference = peers / (name + ".f64");
        const std::string decoded =
            "ffmpeg -nostdin -v error -i '" + path + "' -f f64le -y '" + reference + "'";
        EXPECT_EQ(std::system(decoded.c_str()), 0) << decoded;
        return read_file(reference);
    }

    // One start that loads the plug-in's settings and ends.
    void Configure() {
        const std::string settings = box.work + "/settings.json";
        write_file(settings,
                   "{\"log\":{\"path\":" + JsonText(box.work + "/zu.log") +
                       ",\"core\":\"debug\"},\"analysis\":{\"probe\":true},\"net\":{\"user_agent\":" +
                       JsonText(kAgent) + "}}");
        child first = box.start_instance({"/zu_load_config", settings});
        ASSERT_EQ(box.stop_instance(first), 0) << box.log();
        std::filesystem::remove(events);
        std::filesystem::remove(heard);
    }

    // Plays what the command line names to its end; the events recorded,
    // without the time, volume and dynamic-information lines.
    std::vector<std::string> Play(const std::string& what) {
        child player = box.start_instance({what});
        const bool stopped = wait_until(
            [&] {
                const auto lines = Lines(read_file(events));
                return std::find(lines.begin(), lines.end(), "on_playback_stop 1") != lines.end();
            },
            300);
        EXPECT_TRUE(stopped) << read_file(events) << box.log() << read_file(box.work + "/zu.log");
        EXPECT_EQ(box.stop_instance(player), 0) << box.log();
        std::vector<std::string> kept;
        for (const auto& line : Lines(read_file(events)))
            if (line.rfind("on_playback_time", 0) != 0 && line.rfind("on_volume_change", 0) != 0 &&
                line.rfind("on_playback_dynamic_info", 0) != 0 && line.rfind("on_playback_fields", 0) != 0)
                kept.push_back(line);
        return kept;
    }

    bool Heard(const std::string& line) {
        const auto lines = Lines(read_file(events));
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    // The requests nginx served, with the agent that made each.
    std::vector<std::string> Agents() { return Lines(read_file(peers / "nginx/logs/agents.log")); }

    kvtest::tempFolder peers;
    const std::string www = peers / "www";
    sandbox box;
    std::string events, heard;
};

// The program's decoders read a WAV the plug-in's analysis found through the
// plug-in's own network layer: every request for it carries the plug-in's
// agent, and the samples heard are the file's.
TEST_F(PlayedItems, AWavMediumIsReadByThePlayersDecoderThroughThePluginsProviders) {
    const std::string expected =
        Make("-f lavfi -i sine=f=440:d=3 -ar 44100 -ac 2 -c:a pcm_s16le", "tone.wav");
    ASSERT_EQ(expected.size(), 132300u * 2 * sizeof(double));
    kvtest::nginxServer nginx(peers.path(), www, "audio/x-wav wav;");
    ASSERT_NO_FATAL_FAILURE(Configure());

    const std::string item =
        "zu+http://127.0.0.1:" + std::to_string(nginx.port()) + "/tone.wav?tlynz_analyze_unsupported";
    const auto played = Play(item);
    EXPECT_EQ(played, (std::vector<std::string>{"on_playback_starting 1 playing",
                                                "on_playback_new_track " + item, "on_playback_stop 1"}))
        << read_file(events);
    const std::string log = read_file(box.work + "/zu.log");
    // FFmpeg's decoders refuse interleaved 16-bit samples; the program's own
    // decoder takes the medium.
    EXPECT_NE(log.find("[audio] opening, decoder 0: "), std::string::npos) << log;
    EXPECT_NE(log.find("[audio] opening, wav (http), decoder: 1"), std::string::npos) << log;
    EXPECT_EQ(log.find("[audio] opening, decoder 1: "), std::string::npos) << log;
    const std::string got = read_file(heard);
    ASSERT_EQ(got.size(), expected.size()) << "frames heard: " << got.size() / 16;
    EXPECT_TRUE(got == expected) << "the samples heard are not the file's";

    int wav = 0;
    for (const auto& line : Agents()) {
        if (line.rfind("GET /tone.wav ", 0) != 0) continue;
        ++wav;
        EXPECT_EQ(line.substr(line.rfind(' ') + 1), kAgent) << line;
    }
    EXPECT_GT(wav, 0);
}

// The second site's video added as a playlist item plays: its page and
// metadata come from the site's hosts, its medium from nginx, and the
// samples heard are ffmpeg's decoding of the clip.
TEST_F(PlayedItems, TheSecondSitesVideoPlaysAsAPlaylistItem) {
    if (!std::getenv("TAM_NETNS_ISOLATED"))
        GTEST_SKIP() << "needs a private network namespace: the site's port 443 and its hosts file are the "
                        "namespace's own";
    const std::string expected = Make("-f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i sine -t 5 -c:v "
                                      "libx264 -pix_fmt yuv420p -c:a aac",
                                      "clip.mp4");
    ASSERT_FALSE(expected.empty());
    kvtest::nginxServer nginx(peers.path(), www, "video/mp4 mp4;");
    const std::string clip = "http://127.0.0.1:" + std::to_string(nginx.port()) + "/clip.mp4";
    kvtest::testAuthority authority(peers.path());
    const std::string meta =
        R"({"title": "Fixture title", "qualities": {"240": [{"type": "video/mp4", "url": ")" + clip +
        R"("}]}})";
    const std::string web_host = site::s2_web_host;
    site_peer::ApiPeer web(
        peers, authority, web_host,
        std::map<std::string, std::vector<site_peer::Reply>>{
            {"/video/x7abc", {{200, "<html><head></head><body></body></html>", 0, "text/html"}}},
            {"/player/metadata/video/x7abc", {{200, meta}}}});
    // The program's own network layer opens the address before the plug-in
    // takes it. The program runs in a mount namespace of its own, whose
    // /etc/hosts names the site's host 127.0.0.1 and whose system store of
    // trusted roots holds the test authority too; port 443 of the network
    // namespace reaches the peer.
    kvtest::scriptedServer forwarder(peers.path(), kForwarder, {std::to_string(web.port())});
    const std::string hosts = peers / "hosts", roots = peers / "roots.crt";
    write_file(hosts, "127.0.0.1 localhost\n127.0.0.1 " + web_host + "\n");
    write_file(roots, read_file("/etc/ssl/certs/ca-certificates.crt") + read_file(authority.certificate()));
    const std::string wrapper = box.root + "/own-hosts-and-roots";
    write_file(wrapper,
               "#!/bin/sh\nexec unshare --mount sh -c 'mount --bind \"$0\" /etc/hosts && mount --bind \"$1\" "
               "/etc/ssl/certs/ca-certificates.crt && shift && exec \"$@\"' '" +
                   hosts + "' '" + roots + "' '" + box.program + "' \"$@\"\n");
    ::chmod(wrapper.c_str(), 0755);
    box.program = wrapper;
    ASSERT_NO_FATAL_FAILURE(Configure());

    // The page given to the player becomes one entry, the plug-in's item of
    // the page.
    const std::string video = "https://" + web_host + "/video/x7abc";
    const auto played = Play(video);
    EXPECT_EQ(played, (std::vector<std::string>{"on_playback_starting 1 playing",
                                                "on_playback_new_track zu+" + video, "on_playback_stop 1"}))
        << read_file(events);
    EXPECT_TRUE(Heard("on_playback_fields Fixture title")) << read_file(events);
    const std::string got = read_file(heard);
    ASSERT_EQ(got.size(), expected.size())
        << "samples heard: " << got.size() / 8 << "; " << Parting(got, expected) << "\n"
        << box.log() << read_file(box.work + "/zu.log");
    EXPECT_TRUE(got == expected) << "the samples heard are not ffmpeg's decoding of the clip";

    // The site's two requests, and the clip read by the plug-in alone.
    const auto paths = web.paths();
    EXPECT_NE(std::find(paths.begin(), paths.end(), "/video/x7abc"), paths.end());
    EXPECT_NE(std::find(paths.begin(), paths.end(), "/player/metadata/video/x7abc"), paths.end());
    int reads = 0;
    for (const auto& line : Agents()) {
        if (line.rfind("GET /clip.mp4 ", 0) != 0) continue;
        ++reads;
        EXPECT_EQ(line.substr(line.rfind(' ') + 1), kAgent) << line;
    }
    EXPECT_GT(reads, 0);
}

} // namespace
