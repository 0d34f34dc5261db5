// The graph's FFmpeg splitter, video decoder and libass captions against
// files made by ffmpeg at test time, served by nginx and a TLS peer on
// loopback inside a private network namespace, with the recording renderer
// as the end of the chain.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "foundation/kv/tests/support/http_peers.h"
#include "foundation/kv/tests/support/net_peers.h"
#include "plugins/video/input/ffmpeg/ffmpeg_decoder.h"
#include "plugins/video/input/graph/filters/ass_overlay.h"
#include "plugins/video/input/graph/filters/ff_demuxer.h"
#include "plugins/video/input/graph/filters/ff_video_decoder.h"
#include "plugins/video/testing/recording_renderer.h"
#include "plugins/video/tests/support/video_test_env.h"

namespace {

using graph::filters::AssOverlay;
using graph::filters::ByteSource;
using graph::filters::FfDemuxer;
using graph::filters::FfVideoDecoder;
using graph::filters::VideoFrame;

constexpr int64_t kSecond = 10000000;

// A file read with pread, counting the bytes handed out.
class FileSource final : public ByteSource {
public:
    explicit FileSource(const std::string& path) : m_fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~FileSource() override {
        if (m_fd >= 0) ::close(m_fd);
    }
    int Read(int64_t position, uint8_t* buffer, int size) override {
        const ssize_t n = ::pread(m_fd, buffer, size, position);
        return n < 0 ? AVERROR(errno) : int(n);
    }
    int64_t Length() override {
        struct stat st {};
        return ::fstat(m_fd, &st) == 0 ? st.st_size : -1;
    }

private:
    int m_fd;
};

// Splitter, decoder and (optional) captions driven on the calling thread
// into the renderer, as the streaming threads of the graph do.
struct Chain {
    FfDemuxer demuxer;
    FfVideoDecoder decoder;
    AssOverlay* overlay = nullptr;
    int error = 0;

    int Open() {
        if (demuxer.videoStream() < 0) return AVERROR_STREAM_NOT_FOUND;
        return decoder.Open(demuxer.videoParameters(), demuxer.videoTimeBase(), demuxer.frameDuration(),
                            [this](int64_t ts) { return demuxer.ToTime(ts); });
    }
    // Delivers up to limit pictures; false when a library call failed.
    bool Run(video_test::RecordingRenderer& renderer, std::size_t limit = SIZE_MAX) {
        AVPacket* packet = ff::avcodec().av_packet_alloc();
        std::size_t delivered = 0;
        bool draining = false;
        while (delivered < limit) {
            VideoFrame frame;
            const int got = decoder.Receive(frame);
            if (got == 1) {
                if (overlay) overlay->Render(frame);
                renderer.Receive(frame);
                ++delivered;
                continue;
            }
            if (got == AVERROR_EOF) break;
            if (got < 0) {
                error = got;
                break;
            }
            if (draining) break;
            const int read = demuxer.ReadVideoPacket(packet);
            if (read < 0) {
                error = read;
                break;
            }
            draining = read == 0;
            const int sent = decoder.Send(draining ? nullptr : packet);
            if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_EOF) {
                // A broken packet is skipped, as a decoder filter drops it.
                continue;
            }
        }
        ff::avcodec().av_packet_free(&packet);
        if (delivered < limit) renderer.EndOfStream();
        return error == 0;
    }
    void SeekTo(int64_t time) {
        demuxer.Seek(time);
        decoder.Flush();
        decoder.SetSegmentStart(time);
    }
};

// The clip, its pictures as ffmpeg decodes them, and fonts from the DejaVu
// folder only, made once for the suite.
class GraphFiltersTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        video_test::core();
        s_dir = new video_test::TestDir();
        std::ofstream(*s_dir / "fonts.conf")
            << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>"
               "<dir>/usr/share/fonts/truetype/dejavu</dir><cachedir>"
            << *s_dir / "fontcache" << "</cachedir></fontconfig>\n";
        ::setenv("FONTCONFIG_FILE", (*s_dir / "fonts.conf").c_str(), 1);
        video_test::make("-f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i sine=f=1000 -t 5 -c:v libx264 "
                         "-pix_fmt yuv420p -c:a aac",
                         *s_dir / "clip.mp4");
        const std::string raw = video_test::command_output("ffmpeg -nostdin -v error -i '" + *s_dir / "clip.mp4" +
                                                           "' -f rawvideo -pix_fmt yuv420p -");
        constexpr std::size_t kFrame = 320 * 240 * 3 / 2;
        s_reference = new std::vector<std::string>();
        for (std::size_t at = 0; at + kFrame <= raw.size(); at += kFrame) s_reference->push_back(raw.substr(at, kFrame));
    }
    static void TearDownTestSuite() {
        delete s_dir;
        delete s_reference;
    }
    static std::string Planes(const VideoFrame& f) {
        return std::string(f.y.begin(), f.y.end()) + std::string(f.u.begin(), f.u.end()) +
               std::string(f.v.begin(), f.v.end());
    }
    static std::string clip() { return *s_dir / "clip.mp4"; }
    // A folder served by nginx holding the clip.
    std::string ServedRoot() {
        const std::string root = dir / "www";
        std::filesystem::create_directories(root);
        ::chmod(dir.path().c_str(), 0755);
        std::filesystem::copy_file(clip(), root + "/clip.mp4");
        ::chmod(root.c_str(), 0755);
        ::chmod((root + "/clip.mp4").c_str(), 0644);
        return root;
    }
    static std::vector<std::pair<std::string, std::string>> UrlOptions(const std::string& url, bool hls = false) {
        sa::Media media;
        media.props.Set("url", url);
        if (hls) media.props.Set("hls", "true");
        return zu::FfmpegDecoderFf::Options(media);
    }
    void ExpectWholeClip(const video_test::RecordingRenderer& renderer) {
        const auto frames = renderer.frames();
        ASSERT_EQ(frames.size(), 125u);
        ASSERT_EQ(s_reference->size(), 125u);
        for (std::size_t i = 0; i < frames.size(); ++i) {
            ASSERT_EQ(frames[i].width, 320);
            ASSERT_EQ(frames[i].height, 240);
            EXPECT_EQ(frames[i].start, int64_t(i) * 400000) << i;
            EXPECT_EQ(frames[i].stop, int64_t(i + 1) * 400000) << i;
            EXPECT_TRUE(Planes(frames[i]) == (*s_reference)[i]) << "picture " << i;
        }
    }

    video_test::TestDir dir;
    static video_test::TestDir* s_dir;
    static std::vector<std::string>* s_reference;
};
video_test::TestDir* GraphFiltersTest::s_dir = nullptr;
std::vector<std::string>* GraphFiltersTest::s_reference = nullptr;

TEST_F(GraphFiltersTest, PulledBytesDecodeFrameForFrameAsFfmpegDoes) {
    Chain chain;
    ASSERT_EQ(chain.demuxer.OpenSource(std::make_shared<FileSource>(clip())), 0) << chain.demuxer.error();
    ASSERT_EQ(chain.Open(), 0) << chain.decoder.error();
    EXPECT_EQ(chain.demuxer.frameDuration(), 400000);
    EXPECT_NEAR(double(chain.demuxer.duration()), double(5 * kSecond), double(kSecond / 10));
    video_test::RecordingRenderer renderer;
    EXPECT_TRUE(chain.Run(renderer));
    ExpectWholeClip(renderer);
}

TEST_F(GraphFiltersTest, TheSplitterOpensAnHttpUrlItself) {
    kvtest::nginxServer nginx(dir.path(), ServedRoot(), "video/mp4 mp4;");
    const std::string url = nginx.url("/clip.mp4");
    Chain chain;
    ASSERT_EQ(chain.demuxer.OpenUrl(url, UrlOptions(url)), 0) << chain.demuxer.error();
    ASSERT_EQ(chain.Open(), 0);
    video_test::RecordingRenderer renderer;
    EXPECT_TRUE(chain.Run(renderer));
    ExpectWholeClip(renderer);
}

TEST_F(GraphFiltersTest, ASeekDeliversNothingBeforeItsTarget) {
    Chain chain;
    ASSERT_EQ(chain.demuxer.OpenSource(std::make_shared<FileSource>(clip())), 0);
    ASSERT_EQ(chain.Open(), 0);
    video_test::RecordingRenderer first;
    chain.Run(first, 10);
    chain.SeekTo(4 * kSecond);
    video_test::RecordingRenderer after;
    EXPECT_TRUE(chain.Run(after));
    const auto frames = after.frames();
    ASSERT_EQ(frames.size(), 25u);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].start, 4 * kSecond + int64_t(i) * 400000);
        EXPECT_TRUE(Planes(frames[i]) == (*s_reference)[100 + i]) << i;
    }
}

TEST_F(GraphFiltersTest, CaptionsAreDrawnOnlyDuringTheirCueAndOnlyInTheirBand) {
    AssOverlay overlay;
    ASSERT_TRUE(overlay.Init(320, 240));
    overlay.AddCue(1 * kSecond, 3 * kSecond, "Hello\n");
    Chain chain;
    chain.overlay = &overlay;
    ASSERT_EQ(chain.demuxer.OpenSource(std::make_shared<FileSource>(clip())), 0);
    ASSERT_EQ(chain.Open(), 0);
    video_test::RecordingRenderer renderer;
    EXPECT_TRUE(chain.Run(renderer));
    const auto frames = renderer.frames();
    ASSERT_EQ(frames.size(), 125u);
    for (const std::size_t index : {std::size_t(12), std::size_t(50), std::size_t(100)}) {
        const std::string& want = (*s_reference)[index];
        const auto& got = frames[index];
        // The first row (in luma rows) where any plane differs.
        int firstRow = 240;
        for (int row = 0; row < 240; ++row)
            for (int col = 0; col < 320; ++col)
                if (got.y[row * 320 + col] != uint8_t(want[row * 320 + col])) firstRow = std::min(firstRow, row);
        for (int row = 0; row < 120; ++row)
            for (int col = 0; col < 160; ++col) {
                const std::size_t at = std::size_t(row) * 160 + col;
                if (got.u[at] != uint8_t(want[320 * 240 + at]) ||
                    got.v[at] != uint8_t(want[320 * 240 + 160 * 120 + at]))
                    firstRow = std::min(firstRow, row * 2);
            }
        if (index == 50) {
            ASSERT_LT(firstRow, 240) << "no caption at 2 s";
            EXPECT_GE(firstRow, 240 * 2 / 3) << "the caption sits in the bottom band";
        } else {
            EXPECT_TRUE(Planes(got) == want) << "picture " << index << " changed outside the cue";
        }
    }
    // Hidden captions draw nothing.
    overlay.SetHidden(true);
    VideoFrame again = frames[0];
    again.start = 2 * kSecond;
    const VideoFrame before = again;
    EXPECT_FALSE(overlay.Render(again));
    EXPECT_TRUE(Planes(again) == Planes(before));
}

// --- the splitter as its own source: only network protocols, checked certificates ---

TEST_F(GraphFiltersTest, AnHlsListNamingALocalFileOpensNothing) {
    const std::string root = ServedRoot();
    // The local file is media the library could read if it were let.
    video_test::make("-f lavfi -i testsrc2=size=64x48:rate=25 -t 1 -c:v libx264 -f mpegts", dir / "secret.ts");
    const std::string secret = dir / "secret.ts";
    const std::string bytes = video_test::read_file(secret);
    struct stat before {};
    ::stat(secret.c_str(), &before);
    std::ofstream(root + "/local.m3u8") << "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\nfile://" + secret +
                                               "\n#EXT-X-ENDLIST\n";
    ::chmod((root + "/local.m3u8").c_str(), 0644);
    kvtest::nginxServer nginx(dir.path(), root);
    const std::string url = nginx.url("/local.m3u8");
    const auto options = UrlOptions(url, true);
    EXPECT_NE(std::find(options.begin(), options.end(),
                        std::pair<std::string, std::string>("protocol_whitelist", "http,https,tls,tcp,crypto,hls")),
              options.end());
    Chain chain;
    video_test::RecordingRenderer renderer;
    if (chain.demuxer.OpenUrl(url, options) == 0 && chain.Open() == 0) chain.Run(renderer);
    EXPECT_TRUE(renderer.frames().empty()) << "a picture of the local file was decoded";
    struct stat after {};
    ::stat(secret.c_str(), &after);
    EXPECT_EQ(video_test::read_file(secret), bytes);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

TEST_F(GraphFiltersTest, AServerOfAnUntrustedAuthorityFailsTheOpen) {
    const std::string openssl = "cd '" + dir.path() + "' && openssl ";
    ASSERT_EQ(std::system((openssl + "req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 "
                                     "-subj /CN=TestCA >/dev/null 2>&1 && openssl req -newkey rsa:2048 -nodes "
                                     "-keyout server.key -out server.csr -subj /CN=127.0.0.1 >/dev/null 2>&1 && "
                                     "printf 'subjectAltName=IP:127.0.0.1' > ext.cnf && openssl x509 -req -in "
                                     "server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 "
                                     "-extfile ext.cnf >/dev/null 2>&1")
                              .c_str()),
              0);
    std::filesystem::copy_file(clip(), dir / "clip.mp4");
    const unsigned port = kvtest::freePort();
    const std::string script = "import http.server, ssl, os\nos.chdir('" + dir.path() +
                               "')\ns = http.server.ThreadingHTTPServer(('127.0.0.1', " + std::to_string(port) +
                               "), http.server.SimpleHTTPRequestHandler)\n"
                               "c = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)\n"
                               "c.load_cert_chain('server.pem', 'server.key')\n"
                               "s.socket = c.wrap_socket(s.socket, server_side=True)\n"
                               "print('ready', flush=True)\ns.serve_forever()\n";
    kvtest::childProcess server({"python3", "-c", script}, dir / "tls_server.log");
    ASSERT_TRUE(server.waitForOutput("ready"));
    const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/clip.mp4";
    FfDemuxer demuxer;
    EXPECT_LT(demuxer.OpenUrl(url, UrlOptions(url)), 0);
    EXPECT_FALSE(demuxer.error().empty());
    EXPECT_LT(demuxer.videoStream(), 0);
}

// --- bad input: an error or the end, never a crash or a hang ---

TEST_F(GraphFiltersTest, BrokenMediaEndsInAnErrorOrTheEnd) {
    const std::string whole = video_test::read_file(clip());
    std::ofstream(dir / "truncated.mp4", std::ios::binary) << whole.substr(0, whole.size() / 2);
    std::mt19937 random(149);
    std::string noise(200000, '\0');
    for (auto& c : noise) c = char(random());
    std::ofstream(dir / "noise.mp4", std::ios::binary) << noise;
    // The moov box of this clip is at the end: half of it is no media at all.
    for (const char* name : {"truncated.mp4", "noise.mp4"}) {
        Chain chain;
        const int opened = chain.demuxer.OpenSource(std::make_shared<FileSource>(dir / name));
        if (opened < 0) {
            EXPECT_FALSE(chain.demuxer.error().empty()) << name;
            continue;
        }
        video_test::RecordingRenderer renderer;
        if (chain.Open() == 0) chain.Run(renderer);
        EXPECT_LE(renderer.frames().size(), 125u) << name;
    }
    // A faststart clip cut in half still decodes its first half, then ends.
    video_test::make("-i '" + clip() + "' -c copy -movflags +faststart", dir / "fast.mp4");
    const std::string fast = video_test::read_file(dir / "fast.mp4");
    std::ofstream(dir / "fast_cut.mp4", std::ios::binary) << fast.substr(0, fast.size() / 2);
    Chain chain;
    ASSERT_EQ(chain.demuxer.OpenSource(std::make_shared<FileSource>(dir / "fast_cut.mp4")), 0);
    ASSERT_EQ(chain.Open(), 0);
    video_test::RecordingRenderer renderer;
    chain.Run(renderer);
    EXPECT_TRUE(renderer.ended());
    const auto frames = renderer.frames();
    ASSERT_GT(frames.size(), 10u);
    EXPECT_LT(frames.size(), 125u);
    EXPECT_TRUE(Planes(frames[0]) == (*s_reference)[0]);
}

TEST_F(GraphFiltersTest, ASeekStormEndsAtTheLastTarget) {
    Chain chain;
    ASSERT_EQ(chain.demuxer.OpenSource(std::make_shared<FileSource>(clip())), 0);
    ASSERT_EQ(chain.Open(), 0);
    std::mt19937 random(7);
    for (int i = 0; i < 100; ++i) {
        chain.SeekTo(int64_t(random() % 60) * kSecond / 10);
        video_test::RecordingRenderer some;
        chain.Run(some, 1);
    }
    chain.SeekTo(4 * kSecond);
    video_test::RecordingRenderer renderer;
    chain.Run(renderer);
    const auto times = renderer.times();
    ASSERT_EQ(times.size(), 25u);
    EXPECT_EQ(times.front(), 4 * kSecond);
    // Past the end: nothing, then the end.
    chain.SeekTo(60 * kSecond);
    video_test::RecordingRenderer past;
    chain.Run(past);
    EXPECT_TRUE(past.ended());
    EXPECT_TRUE(past.frames().empty());
}

} // namespace
