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
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "foundation/kv/tests/support/http_peers.h"
#include "foundation/kv/tests/support/net_peers.h"
#include "plugins/video/input/ffmpeg/ffmpeg_decoder.h"
#include "plugins/video/input/graph/async_reader.h"
#include "plugins/video/input/graph/ds_helpers.h"
#include "plugins/video/input/graph/filter_graph.h"
#include "plugins/video/input/graph/filters/ass_subtitle_filter.h"
#include "plugins/video/input/graph/filters/embedded_subtitles.h"
#include "plugins/video/input/graph/filters/ff_decoder_filter.h"
#include "plugins/video/input/graph/filters/ff_splitter_filter.h"
#include "plugins/video/input/graph/push_pin.h"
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

// Checks that the splitter, decoder and captions give, byte for byte, the pictures the ffmpeg tool
// decodes from the same file. Chain drives the parts by hand on the test's thread; Graph connects
// them as filters, where streaming threads do the work and a test waits for the renderer to record
// the end. Suite setup makes the clip and its reference pictures once, and the tests only read
// them. Times are in 100 ns units, so at 25 pictures a second each picture lasts 400,000.
constexpr int64_t kSecond = 10000000;

// A file read with pread, counting the bytes handed out.
class FileSource final : public ByteSource {
public:
    // An open that fails leaves -1 here and shows up later: pread then fails, so Read returns an
    // error code, and Length returns -1.
    explicit FileSource(const std::string& path) : m_fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~FileSource() override {
        if (m_fd >= 0) ::close(m_fd);
    }
    // The position comes with each call and pread leaves the file offset alone, so there is no
    // seek state to keep. Fewer bytes than asked may come back, and 0 means the end of the file.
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
    // Borrowed, not owned: the overlay has to outlive each Run. Null means that no captions are
    // drawn.
    AssOverlay* overlay = nullptr;
    // The last library error. Nothing in Chain sets it back to 0, so after one failure later runs
    // return false too.
    int error = 0;

    // The demuxer must have been opened first, by OpenSource or OpenUrl. A demuxer without a video
    // stream gives an error here before the decoder is touched.
    int Open() {
        if (demuxer.videoStream() < 0) return AVERROR_STREAM_NOT_FOUND;
        // The callback captures the address of this Chain, so the Chain must not be moved or
        // copied while the decoder uses it.
        return decoder.Open(demuxer.videoParameters(), demuxer.videoTimeBase(), demuxer.frameDuration(),
                            [this](int64_t ts) { return demuxer.ToTime(ts); });
    }
    // Delivers up to limit pictures; false when a library call failed.
    bool Run(video_test::RecordingRenderer& renderer, std::size_t limit = SIZE_MAX) {
        // One packet serves all reads. The loop is left only through its condition or a break, so
        // the free after it is always reached.
        AVPacket* packet = ff::avcodec().av_packet_alloc();
        std::size_t delivered = 0;
        bool draining = false;
        while (delivered < limit) {
            VideoFrame frame;
            // Pictures the decoder already holds are taken before the next packet is read, since
            // one packet may yield none, one or several. The answer is 1 for a picture, 0 when
            // more input is needed, and negative for the end or a failure.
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
            // The end has been sent already, and a decoder that still asks for input will get
            // none. Without this break the loop would go on reading past the end.
            if (draining) break;
            const int read = demuxer.ReadVideoPacket(packet);
            if (read < 0) {
                error = read;
                break;
            }
            // A read of 0 is the end of the file. The null packet sent for it starts the drain,
            // which brings out the pictures the decoder held back for reordering.
            draining = read == 0;
            const int sent = decoder.Send(draining ? nullptr : packet);
            if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_EOF) {
                // A broken packet is skipped, as a decoder filter drops it.
                continue;
            }
        }
        ff::avcodec().av_packet_free(&packet);
        // A run stopped by its limit is not the end of the stream, so the renderer is told only
        // when pictures ran out or an error stopped the loop. Run(first, 10) on the 125-picture
        // clip therefore leaves its renderer without an end.
        if (delivered < limit) renderer.EndOfStream();
        return error == 0;
    }
    // The flush follows the demuxer's seek so that no picture of the old position survives it. It
    // is also needed after a Run that reached the end, because FFmpeg's codecs take no packets
    // after a drain until they are flushed. The segment start then tells the decoder which
    // pictures lie before the target. Both happen even if the seek fails, and the seek's own
    // answer is returned.
    int SeekTo(int64_t time) {
        const int rc = demuxer.Seek(time);
        decoder.Flush();
        decoder.SetSegmentStart(time);
        return rc;
    }
};

// The clip, its pictures as ffmpeg decodes them, and fonts from the DejaVu
// folder only, made once for the suite.
class GraphFiltersTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        video_test::core();
        s_dir = new video_test::TestDir();
        // With a single font folder the captions do not depend on what else the machine has
        // installed. The variable has to be set before the first overlay loads its fonts, which is
        // why it is done in the suite's setup.
        std::ofstream(*s_dir / "fonts.conf")
            << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>"
               "<dir>/usr/share/fonts/truetype/dejavu</dir><cachedir>"
            << *s_dir / "fontcache" << "</cachedir></fontconfig>\n";
        ::setenv("FONTCONFIG_FILE", (*s_dir / "fonts.conf").c_str(), 1);
        // Five seconds at 25 pictures a second give the 125 pictures the tests count on. The sine
        // track puts audio packets between the video ones, so the demuxer has something to pass
        // over.
        video_test::make("-f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i sine=f=1000 -t 5 -c:v libx264 "
                         "-pix_fmt yuv420p -c:a aac",
                         *s_dir / "clip.mp4");
        // The tool writes all pictures to its standard output, one after the other and without
        // headers, so the size of a picture is the only thing that separates them.
        const std::string raw = video_test::command_output("ffmpeg -nostdin -v error -i '" + *s_dir / "clip.mp4" +
                                                           "' -f rawvideo -pix_fmt yuv420p -");
        // The luma plane takes 320 * 240 = 76,800 bytes and the two quarter-size colour planes
        // 19,200 each, together 115,200.
        constexpr std::size_t kFrame = 320 * 240 * 3 / 2;
        s_reference = new std::vector<std::string>();
        // An incomplete picture at the end is left out. If the tool gave nothing the list stays
        // empty, which the count check in ExpectWholeClip reports.
        for (std::size_t at = 0; at + kFrame <= raw.size(); at += kFrame) s_reference->push_back(raw.substr(at, kFrame));
    }
    static void TearDownTestSuite() {
        delete s_dir;
        delete s_reference;
        delete s_sizeChange;
        // MakeSizeChange works only while this is null, so it is reset in case the suite is run
        // again in the same process; the other two pointers are assigned anew by the setup.
        s_sizeChange = nullptr;
    }
    // Joins the planes in the order of ffmpeg's yuv420p output, so a decoded picture can be
    // compared with a reference as one string.
    static std::string Planes(const VideoFrame& f) {
        return std::string(f.y.begin(), f.y.end()) + std::string(f.u.begin(), f.u.end()) +
               std::string(f.v.begin(), f.v.end());
    }
    static std::string clip() { return *s_dir / "clip.mp4"; }
    // A folder served by nginx holding the clip.
    std::string ServedRoot() {
        const std::string root = dir / "www";
        // Meant for one call per test: the copy below throws when the clip is already in the
        // folder. The modes set here let a server process of another user enter the folders and
        // read the file.
        std::filesystem::create_directories(root);
        ::chmod(dir.path().c_str(), 0755);
        std::filesystem::copy_file(clip(), root + "/clip.mp4");
        ::chmod(root.c_str(), 0755);
        ::chmod((root + "/clip.mp4").c_str(), 0644);
        return root;
    }
    // Takes the options from the plug-in's own function instead of listing them here, so the tests
    // open a URL with the same settings as the plug-in does.
    static std::vector<std::pair<std::string, std::string>> UrlOptions(const std::string& url, bool hls = false) {
        sa::Media media;
        media.props.Set("url", url);
        if (hls) media.props.Set("hls", "true");
        return zu::FfmpegDecoderFf::Options(media);
    }
    void ExpectWholeClip(const video_test::RecordingRenderer& renderer) {
        const auto frames = renderer.frames();
        // Both counts are asserted before the loop because it indexes the two lists with the same
        // i.
        ASSERT_EQ(frames.size(), 125u);
        ASSERT_EQ(s_reference->size(), 125u);
        for (std::size_t i = 0; i < frames.size(); ++i) {
            ASSERT_EQ(frames[i].width, 320);
            ASSERT_EQ(frames[i].height, 240);
            // Picture 3, for example, has to run from 1,200,000 to 1,600,000. Each stop equals the
            // next start, so this also shows that there are no gaps.
            EXPECT_EQ(frames[i].start, int64_t(i) * 400000) << i;
            EXPECT_EQ(frames[i].stop, int64_t(i + 1) * 400000) << i;
            EXPECT_TRUE(Planes(frames[i]) == (*s_reference)[i]) << "picture " << i;
        }
    }

    // A stream that changes size: one second of 320x240, then one of
    // 640x480 (two MPEG-TS segments joined without decoding, the second's
    // times following the first's), with each part's pictures as ffmpeg
    // decodes that part alone. Made once, on first use.
    struct SizeChange {
        std::string path;
        std::vector<std::string> small, large;
    };
    // Callers wrap this in ASSERT_NO_FATAL_FAILURE, because a failed ASSERT returns only from this
    // function. The pointer then stays null and the next caller tries again.
    static void MakeSizeChange() {
        if (s_sizeChange) return;
        const std::string a = *s_dir / "small.ts", b = *s_dir / "large.ts", joined = *s_dir / "joined.ts";
        // Without B pictures the decoding order is the display order, so the second part's
        // pictures can follow the first's without reordering across the join.
        const std::string encode = "-c:v libx264 -bf 0 -pix_fmt yuv420p -f mpegts";
        ASSERT_NO_FATAL_FAILURE(video_test::make("-f lavfi -i testsrc2=size=320x240:rate=25 -t 1 " + encode, a));
        ASSERT_NO_FATAL_FAILURE(
            video_test::make("-f lavfi -i testsrc2=size=640x480:rate=25 -t 1 " + encode + " -output_ts_offset 1", b));
        ASSERT_NO_FATAL_FAILURE(video_test::make("-i 'concat:" + a + "|" + b + "' -c copy -f mpegts", joined));
        // The picture size is a parameter because the parts differ: 115,200 bytes for the small
        // one and 460,800 for the large one.
        auto split = [](const std::string& path, std::size_t frame) {
            const std::string raw = video_test::command_output("ffmpeg -nostdin -v error -i '" + path +
                                                               "' -f rawvideo -pix_fmt yuv420p -");
            std::vector<std::string> out;
            for (std::size_t at = 0; at + frame <= raw.size(); at += frame) out.push_back(raw.substr(at, frame));
            return out;
        };
        auto made = new SizeChange{joined, split(a, 320 * 240 * 3 / 2), split(b, 640 * 480 * 3 / 2)};
        ASSERT_EQ(made->small.size(), 25u);
        ASSERT_EQ(made->large.size(), 25u);
        // Set last, after both counts hold, so a non-null pointer stands for two complete parts of
        // 25 pictures.
        s_sizeChange = made;
    }
    // The pictures are the small part's from first on, then the large part's.
    static void ExpectSizeChange(const std::vector<VideoFrame>& frames, std::size_t first) {
        // MakeSizeChange must have succeeded before this is called.
        const SizeChange& clip = *s_sizeChange;
        ASSERT_EQ(frames.size(), 50u - first);
        for (std::size_t i = 0; i < frames.size(); ++i) {
            // With first = 10, frames[0] is small picture 10 and frames[15] is the first large
            // one, as 10 + 15 = 25 gives large[0].
            const bool small = first + i < 25;
            ASSERT_EQ(frames[i].width, small ? 320 : 640) << i;
            ASSERT_EQ(frames[i].height, small ? 240 : 480) << i;
            EXPECT_EQ(frames[i].start, int64_t(first + i) * 400000) << i;
            EXPECT_TRUE(Planes(frames[i]) == (small ? clip.small[first + i] : clip.large[first + i - 25]))
                << "picture " << first + i;
        }
    }

    // A new folder for each test, since the framework builds a fixture object per test; s_dir
    // holds what the whole suite shares.
    video_test::TestDir dir;
    static video_test::TestDir* s_dir;
    static std::vector<std::string>* s_reference;
    static SizeChange* s_sizeChange;
};
video_test::TestDir* GraphFiltersTest::s_dir = nullptr;
std::vector<std::string>* GraphFiltersTest::s_reference = nullptr;
GraphFiltersTest::SizeChange* GraphFiltersTest::s_sizeChange = nullptr;

// The plain path without network, seek or captions. When this fails, the failures of the other
// Chain tests probably share its cause.
TEST_F(GraphFiltersTest, PulledBytesDecodeFrameForFrameAsFfmpegDoes) {
    Chain chain;
    ASSERT_EQ(chain.demuxer.OpenSource(std::make_shared<FileSource>(clip())), 0) << chain.demuxer.error();
    ASSERT_EQ(chain.Open(), 0) << chain.decoder.error();
    EXPECT_EQ(chain.demuxer.frameDuration(), 400000);
    // A tenth of a second is allowed because the file's length also covers its audio, which comes
    // in fixed-size frames and need not end exactly at 5 s.
    EXPECT_NEAR(double(chain.demuxer.duration()), double(5 * kSecond), double(kSecond / 10));
    video_test::RecordingRenderer renderer;
    EXPECT_TRUE(chain.Run(renderer));
    ExpectWholeClip(renderer);
}

// The same whole-clip check as with pulled bytes, but the demuxer reads over HTTP by itself, so
// any difference comes from the transport.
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
    // Stopping after ten pictures leaves the demuxer and the decoder in the middle of the stream,
    // so the seek has old state to get rid of.
    chain.Run(first, 10);
    chain.SeekTo(4 * kSecond);
    video_test::RecordingRenderer after;
    EXPECT_TRUE(chain.Run(after));
    const auto frames = after.frames();
    // The target is picture 4 * 25 = 100, which leaves 125 - 100 = 25 pictures. A picture decoded
    // on the way to the target and let through would raise the count.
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
    // One picture before, one in and one after the cue of 1 s to 3 s: 12 is at 0.48 s, 50 at 2 s
    // and 100 at 4 s.
    for (const std::size_t index : {std::size_t(12), std::size_t(50), std::size_t(100)}) {
        const std::string& want = (*s_reference)[index];
        const auto& got = frames[index];
        // The first row (in luma rows) where any plane differs.
        int firstRow = 240;
        for (int row = 0; row < 240; ++row)
            for (int col = 0; col < 320; ++col)
                if (got.y[row * 320 + col] != uint8_t(want[row * 320 + col])) firstRow = std::min(firstRow, row);
        // The colour planes have half the width and height, so row 90 here covers the luma rows
        // 180 and 181 and is counted as 180. In the reference string U starts at 76,800 and V at
        // 96,000.
        for (int row = 0; row < 120; ++row)
            for (int col = 0; col < 160; ++col) {
                const std::size_t at = std::size_t(row) * 160 + col;
                if (got.u[at] != uint8_t(want[320 * 240 + at]) ||
                    got.v[at] != uint8_t(want[320 * 240 + 160 * 120 + at]))
                    firstRow = std::min(firstRow, row * 2);
            }
        if (index == 50) {
            // The start value 240 lies one past the last row, so it still stands here only if no
            // plane differs at all.
            ASSERT_LT(firstRow, 240) << "no caption at 2 s";
            EXPECT_GE(firstRow, 240 * 2 / 3) << "the caption sits in the bottom band";
        } else {
            EXPECT_TRUE(Planes(got) == want) << "picture " << index << " changed outside the cue";
        }
    }
    // Hidden captions draw nothing.
    overlay.SetHidden(true);
    // A picture from outside the cue is copied and given a time inside it. The cue would now be
    // drawn, so only the hidden state can keep it away.
    VideoFrame again = frames[0];
    again.start = 2 * kSecond;
    const VideoFrame before = again;
    EXPECT_FALSE(overlay.Render(again));
    EXPECT_TRUE(Planes(again) == Planes(before));
}

// A cue is drawn as its text stands: a blank one draws nothing, so no part
// of the event's fields (a separator) reaches the picture.
TEST_F(GraphFiltersTest, ACaptionIsItsCuesTextAlone) {
    struct Case {
        std::string text;
        bool drawn;
    };
    // The letter "I" is the counter-case: without it an overlay that never draws would pass the
    // three blank ones.
    for (const auto& c : std::vector<Case>{{"", false}, {" ", false}, {"\n", false}, {"I", true}}) {
        SCOPED_TRACE("'" + c.text + "'");
        AssOverlay overlay;
        ASSERT_TRUE(overlay.Init(320, 240));
        overlay.AddCue(0, 3 * kSecond, c.text);
        VideoFrame frame;
        // The frame is never decoded; a picture of the right size with a time inside the cue is
        // all Render needs.
        frame.Resize(320, 240);
        frame.start = 1 * kSecond;
        const VideoFrame before = frame;
        EXPECT_EQ(overlay.Render(frame), c.drawn);
        // The returned flag and the pixels are checked separately, because an overlay could report
        // one thing and do another.
        EXPECT_EQ(Planes(frame) != Planes(before), c.drawn);
    }
}

// --- the splitter as its own source: only network protocols, checked certificates ---

TEST_F(GraphFiltersTest, AnHlsListNamingALocalFileOpensNothing) {
    const std::string root = ServedRoot();
    // The local file is media the library could read if it were let.
    video_test::make("-f lavfi -i testsrc2=size=64x48:rate=25 -t 1 -c:v libx264 -f mpegts", dir / "secret.ts");
    const std::string secret = dir / "secret.ts";
    // Contents and modification time are kept from before the opens and compared at the end, to
    // show that the file was not written to either.
    const std::string bytes = video_test::read_file(secret);
    struct stat before {};
    ::stat(secret.c_str(), &before);
    std::ofstream(root + "/local.m3u8") << "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\nfile://" + secret +
                                               "\n#EXT-X-ENDLIST\n";
    ::chmod((root + "/local.m3u8").c_str(), 0644);
    kvtest::nginxServer nginx(dir.path(), root);
    const std::string url = nginx.url("/local.m3u8");
    const auto options = UrlOptions(url, true);
    // FFmpeg opens nested addresses only through the protocols on this list, and "file" is not
    // among them. The list is checked here so that the test fails clearly if the option is no
    // longer passed.
    EXPECT_NE(std::find(options.begin(), options.end(),
                        std::pair<std::string, std::string>("protocol_whitelist", "http,https,tls,tcp,crypto,hls")),
              options.end());
    Chain chain;
    video_test::RecordingRenderer renderer;
    // Two outcomes are accepted: the open is refused, or it succeeds and yields nothing. What
    // counts is that no picture reaches the renderer.
    if (chain.demuxer.OpenUrl(url, options) == 0 && chain.Open() == 0) chain.Run(renderer);
    EXPECT_TRUE(renderer.frames().empty()) << "a picture of the local file was decoded";
    // The splitter that is its own source opens the list the same way.
    auto source = graph::filters::CreateFfSplitter(true);
    auto file = source.As<graph::IFileSourceFilter>();
    ASSERT_TRUE(file);
    EXPECT_TRUE(graph::FAILED(file->Load(url, nullptr)));
    // A Load that failed must not leave an output pin behind that a graph could connect.
    EXPECT_EQ(graph::DsGetOutputPin(source.Get()), nullptr);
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
    // The server offers a clip that would decode, so a failed open cannot be blamed on the
    // contents.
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
    // The script prints this after the port is bound and the socket wrapped for TLS. Without the
    // wait, a refused connection could make the test pass for the wrong reason.
    ASSERT_TRUE(server.waitForOutput("ready"));
    const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/clip.mp4";
    auto source = graph::filters::CreateFfSplitter(true);
    EXPECT_EQ(source.As<graph::IFileSourceFilter>()->Load(url, nullptr), graph::E_FAIL);
    FfDemuxer demuxer;
    // The demuxer is also opened directly, since it keeps an error text that Load's bare E_FAIL
    // does not carry.
    EXPECT_LT(demuxer.OpenUrl(url, UrlOptions(url)), 0);
    EXPECT_FALSE(demuxer.error().empty());
    EXPECT_LT(demuxer.videoStream(), 0);
}

// --- bad input: an error or the end, never a crash or a hang ---

TEST_F(GraphFiltersTest, BrokenMediaEndsInAnErrorOrTheEnd) {
    const std::string whole = video_test::read_file(clip());
    std::ofstream(dir / "truncated.mp4", std::ios::binary) << whole.substr(0, whole.size() / 2);
    // A fixed seed makes the same noise on each run, so a failure can be repeated.
    std::mt19937 random(149);
    std::string noise(200000, '\0');
    for (auto& c : noise) c = char(random());
    std::ofstream(dir / "noise.mp4", std::ios::binary) << noise;
    // The moov box of this clip is at the end: half of it is no media at all.
    for (const char* name : {"truncated.mp4", "noise.mp4"}) {
        Chain chain;
        const int opened = chain.demuxer.OpenSource(std::make_shared<FileSource>(dir / name));
        // Either outcome is accepted, as a format probe may take noise for something it knows. A
        // refusal must come with an error text, though.
        if (opened < 0) {
            EXPECT_FALSE(chain.demuxer.error().empty()) << name;
            continue;
        }
        video_test::RecordingRenderer renderer;
        if (chain.Open() == 0) chain.Run(renderer);
        // What does open may yield fewer pictures than the whole clip, but not more.
        EXPECT_LE(renderer.frames().size(), 125u) << name;
    }
    // A faststart clip cut in half still decodes its first half, then ends.
    video_test::make("-i '" + clip() + "' -c copy -movflags +faststart", dir / "fast.mp4");
    const std::string fast = video_test::read_file(dir / "fast.mp4");
    // With faststart the index stands before the media data, so this half keeps a complete index
    // that lists pictures whose bytes are gone.
    std::ofstream(dir / "fast_cut.mp4", std::ios::binary) << fast.substr(0, fast.size() / 2);
    Chain chain;
    ASSERT_EQ(chain.demuxer.OpenSource(std::make_shared<FileSource>(dir / "fast_cut.mp4")), 0);
    ASSERT_EQ(chain.Open(), 0);
    video_test::RecordingRenderer renderer;
    // The result is not checked, because the missing bytes may be reported as an error or as the
    // end; Run tells the renderer the end in both cases.
    chain.Run(renderer);
    EXPECT_TRUE(renderer.ended());
    const auto frames = renderer.frames();
    // Only bounds are given, since the number of whole pictures in the first half depends on how
    // the encoder spread its bytes.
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
        // Targets run from 0 to 5.9 s in tenths, so some lie past the end of the 5 s clip and the
        // next seek has to bring the chain back from there.
        chain.SeekTo(int64_t(random() % 60) * kSecond / 10);
        video_test::RecordingRenderer some;
        // One picture per seek leaves the decoder with work half done each time.
        chain.Run(some, 1);
    }
    chain.SeekTo(4 * kSecond);
    video_test::RecordingRenderer renderer;
    chain.Run(renderer);
    const auto times = renderer.times();
    // The count shows that nothing of the hundred earlier targets remains: only the pictures 100
    // to 124 come out.
    ASSERT_EQ(times.size(), 25u);
    EXPECT_EQ(times.front(), 4 * kSecond);
    // Past the end: nothing, then the end.
    chain.SeekTo(60 * kSecond);
    // The clip ends long before 60 s, so all the decoder can still give lies before the target and
    // has to be dropped, while the end must still be reported.
    video_test::RecordingRenderer past;
    chain.Run(past);
    EXPECT_TRUE(past.ended());
    EXPECT_TRUE(past.frames().empty());
}

// Transport streams have no index: a seek lands on whatever packet is at its
// time, often inside a group of pictures. Two cases, 320x240 at 25 pictures a
// second with a key picture every `gop` pictures and no scene-cut keys:
// - one key picture at the very start, the target two seconds in: the
//   pictures from the target on, decoded from that key picture;
// - the same stream cut (in whole transport packets) inside its first group,
//   the target before its first key picture: the pictures from that key
//   picture on, with the times they have in the cut file;
// - the one-key stream cut after its key picture: nothing to show, and the
//   seek says so.
TEST_F(GraphFiltersTest, ASeekInATransportStreamShowsPicturesWhereverItsKeyPicturesLie) {
    struct Case {
        const char* name;
        int gop;
        long cutPackets;        // transport packets dropped from the front
        int64_t target;         // from the stream's start
        std::size_t firstShown; // index in the uncut stream's pictures
        int sought;             // what the seek answers
    };
    // In the second row 212 packets of 188 bytes, 39,856 in all, are cut off, so key picture 0 is
    // gone and the next is picture 50. In the third a group would be 250 pictures, longer than the
    // stream, so after the cut no key picture is left: firstShown is 125 and 125 - 125 = 0
    // pictures are expected.
    const Case cases[] = {
        {"one key picture, at the start", 250, 0, 2 * kSecond, 50, 0},
        {"cut inside the first group", 50, 212, 4 * kSecond / 10, 50, 0},
        {"no key picture at all", 250, 212, 1 * kSecond, 125, AVERROR_INVALIDDATA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string whole = dir / ("gop" + std::to_string(c.gop) + ".ts");
        ASSERT_NO_FATAL_FAILURE(
            video_test::make("-f lavfi -i testsrc2=size=320x240:rate=25 -t 5 -c:v libx264 "
                             "-pix_fmt yuv420p -sc_threshold 0 -g " +
                                 std::to_string(c.gop) + " -f mpegts",
                             whole));
        const std::string raw = video_test::command_output("ffmpeg -nostdin -v error -i '" + whole +
                                                           "' -f rawvideo -pix_fmt yuv420p -");
        constexpr std::size_t kFrame = 320 * 240 * 3 / 2;
        // Checked before the loop below cuts pictures out of the string, as substr would throw on
        // a start past its end.
        ASSERT_EQ(raw.size(), 125 * kFrame);
        std::string path = whole;
        if (c.cutPackets) {
            const std::string bytes = video_test::read_file(whole);
            path = dir / "cut.ts";
            // The cut is a multiple of 188 bytes, the size of a transport packet, so the file
            // still begins on a packet boundary.
            std::ofstream(path, std::ios::binary) << bytes.substr(std::size_t(c.cutPackets) * 188);
        }
        Chain chain;
        ASSERT_EQ(chain.demuxer.OpenSource(std::make_shared<FileSource>(path)), 0) << chain.demuxer.error();
        ASSERT_EQ(chain.Open(), 0) << chain.decoder.error();
        EXPECT_EQ(chain.SeekTo(c.target), c.sought);
        if (c.sought) {
            EXPECT_FALSE(chain.demuxer.error().empty());
        }
        video_test::RecordingRenderer renderer;
        // Run is called even after a refused seek, to show that nothing is delivered then; its
        // result counts only when the seek succeeded.
        const bool decoded = chain.Run(renderer);
        if (c.sought == 0) {
            EXPECT_TRUE(decoded) << chain.decoder.error();
        }
        const auto frames = renderer.frames();
        ASSERT_EQ(frames.size(), 125 - c.firstShown);
        if (!frames.empty()) {
            EXPECT_GE(frames.front().start, c.target);
        }
        for (std::size_t i = 0; i < frames.size(); ++i) {
            // Times are compared with the first picture's and not with the uncut stream's, because
            // the cut file counts from its own start.
            EXPECT_EQ(frames[i].start, frames[0].start + int64_t(i) * 400000) << i;
            EXPECT_TRUE(Planes(frames[i]) == raw.substr((c.firstShown + i) * kFrame, kFrame))
                << "picture " << c.firstShown + i;
        }
    }
}

// --- the filters in a graph ---

using graph::ComPtr;

// A file behind a reader pin, as the plug-in's source filter offers bytes.
class FileStream final : public graph::AsyncStream {
public:
    explicit FileStream(const std::string& path) : m_source(path) {}
    // Only records the position. A bad one is noticed by the next Read, when pread fails or
    // returns 0 bytes.
    graph::HRESULT SetPointer(int64_t position) override {
        m_position = position;
        return graph::S_OK;
    }
    // Goes on from m_position and advances it by what was read. SetPointer and Read share that
    // field, so with several threads a caller has to hold Lock over the pair. A short read is
    // still S_OK, with the count in *read.
    graph::HRESULT Read(uint8_t* buffer, long count, bool, long* read) override {
        const int n = m_source.Read(m_position, buffer, int(count));
        if (n < 0) return graph::E_FAIL;
        *read = n;
        m_position += n;
        return graph::S_OK;
    }
    // A local file is there in full from the start, so the available size equals the total.
    int64_t Size(int64_t* available) override {
        const int64_t size = m_source.Length();
        if (available) *available = size;
        return size;
    }
    // An alignment of 1 allows reads of any offset and length.
    long Alignment() override { return 1; }
    void Lock() override { m_lock.lock(); }
    void Unlock() override { m_lock.unlock(); }

private:
    FileSource m_source;
    int64_t m_position = 0;
    std::mutex m_lock;
};

class FileReaderFilter final : public graph::AsyncReaderFilter {
public:
    explicit FileReaderFilter(const std::string& path)
        : graph::AsyncReaderFilter(graph::CLSID{0x11, 0x22, 0x33, {1, 2, 3, 4, 5, 6, 7, 8}}, "File", nullptr),
          m_stream(path) {
        // m_stream is a member and is built only after the base class, so its address is handed
        // over here, once the stream exists.
        SetStream(&m_stream);
    }

private:
    FileStream m_stream;
};

// A subtitle source with one pin that pushes its cues, then ends.
class CueSource final : public graph::BaseFilter {
public:
    // Times are in 100 ns units, unlike the ms of the subtitle pins' cue lists.
    struct Cue {
        int64_t start, stop;
        std::string text;
    };
    explicit CueSource(std::vector<Cue> cues)
        : graph::BaseFilter(graph::CLSID{0x44, 0x55, 0x66, {1, 2, 3, 4, 5, 6, 7, 9}}, "Cues"), m_pin(this, std::move(cues)) {}
    int GetPinCount() override { return 1; }
    graph::BasePin* GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }

private:
    class Pin final : public graph::PushPin {
    public:
        // The pin shares the filter's lock. Passing the filter's address this early works because
        // its BaseFilter part is already built when m_pin is.
        Pin(CueSource* filter, std::vector<Cue> cues)
            : graph::PushPin(filter, &filter->FilterLock(), "Subtitle", "test cues"), m_cues(std::move(cues)) {}
        graph::HRESULT CheckMediaType(const graph::MediaType& mt) override {
            return mt.subtype == graph::MEDIASUBTYPE_UTF8 ? graph::S_OK : graph::VFW_E_TYPE_NOT_ACCEPTED;
        }
        graph::HRESULT GetMediaType(int position, graph::MediaType* mt) override {
            // Offers a single type, at position 0; the answer for a later position ends the
            // caller's enumeration.
            if (position != 0) return graph::VFW_S_NO_MORE_ITEMS;
            *mt = graph::MakeMediaType(graph::MEDIATYPE_Subtitle, graph::MEDIASUBTYPE_UTF8);
            mt->SetFormat(graph::FORMAT_SubtitleInfo, graph::SubtitleFormat{{'e', 'n', 'g', 0}, {}});
            return graph::S_OK;
        }
        graph::HRESULT DecideBufferSize(graph::IMemAllocator* allocator, graph::AllocatorProperties* request) override {
            request->buffers = 2;
            // FillBuffer copies a cue's text whole, so a test's text has to fit into this size.
            request->buffer_size = 65536;
            graph::AllocatorProperties actual;
            return allocator->SetProperties(*request, &actual);
        }
        graph::HRESULT OnThreadStartPlay() override {
            // Begins again with the first cue at each start of play, so a restarted stream gets
            // all of its cues once more.
            m_next = 0;
            return graph::S_OK;
        }
        graph::HRESULT FillBuffer(graph::IMediaSample* sample) override {
            // S_FALSE is how a DirectShow push pin says that its stream is over; it is not a
            // failure.
            if (m_next >= m_cues.size()) return graph::S_FALSE;
            const Cue& cue = m_cues[m_next++];
            uint8_t* data = nullptr;
            sample->GetPointer(&data);
            std::memcpy(data, cue.text.data(), cue.text.size());
            // The text is written without a terminating zero, so the receiver depends on this
            // length to find its end.
            sample->SetActualDataLength(long(cue.text.size()));
            sample->SetTime(&cue.start, &cue.stop);
            return graph::S_OK;
        }

    private:
        std::vector<Cue> m_cues;
        std::size_t m_next = 0;
    };
    Pin m_pin;
};

struct Graph {
    // The member has the same name as the namespace. In front of :: the compiler looks only for
    // namespaces and types, so graph::S_OK still means the namespace inside this struct.
    ComPtr<graph::IFilterGraph2> graph = graph::CreateFilterGraph();
    ComPtr<graph::IBaseFilter> splitter, decoder, subtitles;
    ComPtr<video_test::RecordingRendererFilter> renderer = video_test::MakeRecordingRenderer();

    // file -> splitter -> decoder [-> subtitle filter fed by cues] -> renderer
    void Build(const std::string& path, const std::vector<CueSource::Cue>* cues = nullptr,
               const std::vector<CueSource::Cue>* second = nullptr) {
        // Attach takes over the reference the new object starts with. The local pointer may go out
        // of scope afterwards, because the graph holds its own reference to each filter added to
        // it.
        ComPtr<graph::IBaseFilter> source = ComPtr<graph::IBaseFilter>::Attach(new FileReaderFilter(path));
        splitter = graph::filters::CreateFfSplitter(false);
        decoder = graph::filters::CreateFfVideoDecoder();
        ASSERT_EQ(graph->AddFilter(source.Get(), "Source"), graph::S_OK);
        ASSERT_EQ(graph->AddFilter(splitter.Get(), "Splitter"), graph::S_OK);
        ASSERT_EQ(graph->AddFilter(decoder.Get(), "Decoder"), graph::S_OK);
        // This connection has to come first: the splitter learns what the file holds through it
        // and has no output pin to connect before that.
        ASSERT_EQ(graph::DsConnectFilters(graph.Get(), source.Get(), splitter.Get()), graph::S_OK);
        ASSERT_EQ(graph->ConnectDirect(graph::DsGetOutputPin(splitter.Get()), graph::DsGetInputPin(decoder.Get(), 0),
                                       nullptr),
                  graph::S_OK);
        graph::IBaseFilter* last = decoder.Get();
        if (cues) {
            subtitles = graph::filters::CreateAssSubtitleFilter();
            ComPtr<graph::IBaseFilter> cueSource = ComPtr<graph::IBaseFilter>::Attach(new CueSource(*cues));
            ASSERT_EQ(graph->AddFilter(subtitles.Get(), "VSFilter"), graph::S_OK);
            ASSERT_EQ(graph->AddFilter(cueSource.Get(), "Subtitles"), graph::S_OK);
            ASSERT_EQ(graph->Connect(graph::DsGetOutputPin(decoder.Get()), graph::DsGetInputPin(subtitles.Get(), 0)),
                      graph::S_OK);
            // On the subtitle filter input 0 takes pictures and the inputs from 1 on take cues, so
            // the second source below goes to input 2.
            ASSERT_EQ(graph->ConnectDirect(graph::DsGetOutputPin(cueSource.Get()),
                                           graph::DsGetInputPin(subtitles.Get(), 1), nullptr),
                      graph::S_OK);
            if (second) {
                ComPtr<graph::IBaseFilter> more = ComPtr<graph::IBaseFilter>::Attach(new CueSource(*second));
                ASSERT_EQ(graph->AddFilter(more.Get(), "More subtitles"), graph::S_OK);
                ASSERT_EQ(graph->ConnectDirect(graph::DsGetOutputPin(more.Get()),
                                               graph::DsGetInputPin(subtitles.Get(), 2), nullptr),
                          graph::S_OK);
            }
            // The renderer is connected to whichever filter ends the chain: the decoder, or the
            // subtitle filter when cues are given.
            last = subtitles.Get();
        }
        ASSERT_EQ(graph->AddFilter(renderer.Get(), "Renderer"), graph::S_OK);
        graph::IPin* out = nullptr;
        // The subtitle filter's output is its last pin.
        std::vector<ComPtr<graph::IPin>> pins;
        last->EnumPins(&pins);
        for (auto& pin : pins) {
            graph::PinDirection direction;
            pin->QueryDirection(&direction);
            // The loop has no break, so the last output pin in the list wins.
            if (direction == graph::PinDirection::output) out = pin.Get();
        }
        ASSERT_EQ(graph->ConnectDirect(out, graph::DsGetInputPin(renderer.Get(), 0), nullptr), graph::S_OK);
    }
    ComPtr<graph::IMediaControl> control() { return graph.As<graph::IMediaControl>(); }
    ComPtr<graph::IMediaSeeking> seeking() { return graph.As<graph::IMediaSeeking>(); }
    // Moves the start only; without positioning flags for the stop, its null pointer is allowed.
    graph::HRESULT Seek(int64_t time) {
        return seeking()->SetPositions(&time, graph::AM_SEEKING_AbsolutePositioning, nullptr,
                                       graph::AM_SEEKING_NoPositioning);
    }
};

TEST_F(GraphFiltersTest, TheGraphDeliversEveryPictureAsFfmpegDecodesIt) {
    Graph g;
    ASSERT_NO_FATAL_FAILURE(g.Build(clip()));
    // The size is asked for before any picture has been decoded, so it has to come from the
    // connected media type.
    long width = 0, height = 0;
    g.graph.As<graph::IBasicVideo>()->GetSourceWidth(&width);
    g.graph.As<graph::IBasicVideo>()->GetSourceHeight(&height);
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 240);
    int64_t duration = 0;
    EXPECT_EQ(g.seeking()->GetDuration(&duration), graph::S_OK);
    EXPECT_NEAR(double(duration), double(5 * kSecond), double(kSecond / 10));
    // Pause is enough to get the whole clip, as the recording renderer goes on taking pictures
    // while paused. The tests then need not wait for playback in real time.
    ASSERT_TRUE(graph::SUCCEEDED(g.control()->Pause()));
    graph::FilterState state;
    // Pausing may finish later on another thread. GetState waits up to 10,000 ms for that and
    // gives S_OK once the state is reached.
    EXPECT_EQ(g.control()->GetState(10000, &state), graph::S_OK);
    EXPECT_EQ(state, graph::FilterState::paused);
    ASSERT_TRUE(g.renderer->record().WaitForEnd());
    ExpectWholeClip(g.renderer->record());

    // A seek to 4 s: the pictures from there on, none before.
    g.renderer->record().Reset();
    // The record is emptied before the seek; otherwise WaitForEnd could return at once on the end
    // of the first pass.
    ASSERT_EQ(g.Seek(4 * kSecond), graph::S_OK);
    ASSERT_TRUE(g.renderer->record().WaitForEnd());
    const auto frames = g.renderer->record().frames();
    ASSERT_EQ(frames.size(), 25u);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].start, 4 * kSecond + int64_t(i) * 400000);
        EXPECT_TRUE(Planes(frames[i]) == (*s_reference)[100 + i]) << i;
    }
    EXPECT_EQ(g.control()->Stop(), graph::S_OK);
}

// The same in a graph: a seek into a transport stream whose one key picture
// is at its start shows the target's picture and those after it.
TEST_F(GraphFiltersTest, TheGraphSeeksATransportStreamFromTheKeyPictureBeforeTheTarget) {
    const std::string whole = dir / "one_key.ts";
    ASSERT_NO_FATAL_FAILURE(video_test::make("-f lavfi -i testsrc2=size=320x240:rate=25 -t 5 -c:v libx264 "
                                             "-pix_fmt yuv420p -sc_threshold 0 -g 250 -f mpegts",
                                             whole));
    const std::string raw = video_test::command_output("ffmpeg -nostdin -v error -i '" + whole +
                                                       "' -f rawvideo -pix_fmt yuv420p -");
    constexpr std::size_t kFrame = 320 * 240 * 3 / 2;
    ASSERT_EQ(raw.size(), 125 * kFrame);
    // Made before the graph so that it also catches what is logged while the graph is built.
    video_test::LogRecorder log;
    Graph g;
    ASSERT_NO_FATAL_FAILURE(g.Build(whole));
    ASSERT_TRUE(graph::SUCCEEDED(g.control()->Pause()));
    // The first pass runs to its end before the seek, so no streaming thread is still delivering
    // when the record is reset.
    ASSERT_TRUE(g.renderer->record().WaitForEnd());
    g.renderer->record().Reset();
    ASSERT_EQ(g.Seek(2 * kSecond), graph::S_OK);
    ASSERT_TRUE(g.renderer->record().WaitForEnd());
    const auto frames = g.renderer->record().frames();
    // The target is picture 2 * 25 = 50, which leaves 75 of the 125. Decoding has to begin at
    // picture 0, yet the pictures 0 to 49 must not be shown.
    ASSERT_EQ(frames.size(), 75u);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].start, 2 * kSecond + int64_t(i) * 400000) << i;
        EXPECT_TRUE(Planes(frames[i]) == raw.substr((50 + i) * kFrame, kFrame)) << "picture " << 50 + i;
    }
    EXPECT_EQ(g.control()->Stop(), graph::S_OK);
    // The right pictures alone would not show whether the seek was reported as failed on the way,
    // so the log is checked too.
    EXPECT_EQ(log.count("seek failed"), 0);
}

TEST_F(GraphFiltersTest, TheSubtitleFilterDrawsTheCueOnlyWhileItLasts) {
    const std::vector<CueSource::Cue> cues{{1 * kSecond, 3 * kSecond, "Hello"}};
    Graph g;
    ASSERT_NO_FATAL_FAILURE(g.Build(clip(), &cues));
    auto control = g.subtitles.As<graph::filters::ISubtitleFilterControl>();
    ASSERT_TRUE(control);
    ASSERT_TRUE(graph::SUCCEEDED(g.control()->Pause()));
    ASSERT_TRUE(g.renderer->record().WaitForEnd());
    const auto frames = g.renderer->record().frames();
    ASSERT_EQ(frames.size(), 125u);
    // Picture 50 lies in the cue and has to differ from the reference; 100 and 0 lie outside it
    // and have to be equal to theirs.
    EXPECT_FALSE(Planes(frames[50]) == (*s_reference)[50]) << "no caption at 2 s";
    EXPECT_TRUE(Planes(frames[100]) == (*s_reference)[100]) << "a caption at 4 s";
    EXPECT_TRUE(Planes(frames[0]) == (*s_reference)[0]);
    // Hidden, the same pictures pass unchanged.
    control->put_HideSubtitles(true);
    g.renderer->record().Reset();
    ASSERT_EQ(g.Seek(2 * kSecond), graph::S_OK);
    ASSERT_TRUE(g.renderer->record().WaitForEnd());
    const auto hidden = g.renderer->record().frames();
    ASSERT_FALSE(hidden.empty());
    // The first picture after the seek is picture 50 again, the one that carried the caption
    // before, so equality now can only come from hiding.
    EXPECT_EQ(hidden[0].start, 2 * kSecond);
    EXPECT_TRUE(Planes(hidden[0]) == (*s_reference)[50]);
    g.control()->Stop();
}

// The stream choice: the picture input, each connected subtitle input, then
// showing and hiding; what is chosen is what is drawn.
TEST_F(GraphFiltersTest, TheSubtitleFiltersStreamChoiceSwitchesTheCaptionDrawn) {
    // Both cues cover the same time and differ in their text, so a difference between the pictures
    // tells which input was drawn.
    const std::vector<CueSource::Cue> first{{1 * kSecond, 3 * kSecond, "WWWWWWWW"}};
    const std::vector<CueSource::Cue> second{{1 * kSecond, 3 * kSecond, "IIII"}};
    Graph g;
    ASSERT_NO_FATAL_FAILURE(g.Build(clip(), &first, &second));
    auto streams = g.subtitles.As<graph::filters::IAMStreamSelect>();
    ASSERT_TRUE(streams);
    long count = 0;
    ASSERT_EQ(streams->Count(&count), graph::S_OK);
    // The third subtitle input exists but is not connected.
    ASSERT_EQ(count, 5);
    // Lists the entries by name, with a star on each enabled one, so that a whole state can be
    // compared in one line.
    const auto listed = [&] {
        std::vector<std::string> out;
        for (long i = 0; i < count; ++i) {
            std::string name;
            uint32_t flags = 0;
            EXPECT_EQ(streams->Info(i, &name, &flags), graph::S_OK) << i;
            out.push_back(name + ((flags & graph::filters::AMSTREAMSELECTINFO_ENABLED) ? "*" : ""));
        }
        return out;
    };
    using Names = std::vector<std::string>;
    // At the start the first connected input is chosen and subtitles are shown. The picture entry
    // is enabled in each of the states below.
    EXPECT_EQ(listed(), (Names{"Video*", "Input 1*", "Input 2", "Show subtitles*", "Hide subtitles"}));
    std::string name;
    uint32_t flags = 0;
    // The valid indexes are 0 to 4, so 5 and -1 are the nearest wrong ones on either side.
    EXPECT_EQ(streams->Info(count, &name, &flags), graph::E_INVALIDARG);
    EXPECT_EQ(streams->Info(-1, &name, &flags), graph::E_INVALIDARG);
    EXPECT_EQ(streams->Enable(count, graph::filters::AMSTREAMSELECTENABLE_ENABLE), graph::E_INVALIDARG);

    // The pictures of 2 s (in the cue) and 4 s (after it) with the choice.
    const auto frames = [&] {
        // Each call seeks again, because a changed choice shows only in pictures drawn after it.
        // From 2 s on, shown[0] is picture 50 and shown[50] is picture 100, at 4 s.
        g.renderer->record().Reset();
        EXPECT_EQ(g.Seek(2 * kSecond), graph::S_OK);
        EXPECT_TRUE(g.renderer->record().WaitForEnd());
        const auto shown = g.renderer->record().frames();
        EXPECT_EQ(shown.size(), 75u);
        // A wrong count has failed the test above already; the pair of empty strings only keeps
        // the indexes in range.
        return shown.size() == 75u ? std::make_pair(Planes(shown[0]), Planes(shown[50])) : std::make_pair("", "");
    };
    ASSERT_TRUE(graph::SUCCEEDED(g.control()->Pause()));
    ASSERT_TRUE(g.renderer->record().WaitForEnd());
    const auto [withFirst, afterFirst] = frames();
    EXPECT_FALSE(withFirst == (*s_reference)[50]);
    EXPECT_TRUE(afterFirst == (*s_reference)[100]);

    // Choosing an input takes the place of the one chosen before, so the star moves from entry 1
    // to entry 2.
    ASSERT_EQ(streams->Enable(2, graph::filters::AMSTREAMSELECTENABLE_ENABLE), graph::S_OK);
    EXPECT_EQ(listed(), (Names{"Video*", "Input 1", "Input 2*", "Show subtitles*", "Hide subtitles"}));
    const auto [withSecond, afterSecond] = frames();
    EXPECT_FALSE(withSecond == (*s_reference)[50]);
    // Differing from the bare picture is not enough, as the first caption would do so too; it has
    // to differ from that one as well.
    EXPECT_FALSE(withSecond == withFirst) << "the second input's caption";
    EXPECT_TRUE(afterSecond == (*s_reference)[100]);

    // Hiding, by its entry and by switching the chosen input off.
    ASSERT_EQ(streams->Enable(4, graph::filters::AMSTREAMSELECTENABLE_ENABLE), graph::S_OK);
    EXPECT_EQ(listed(), (Names{"Video*", "Input 1", "Input 2", "Show subtitles", "Hide subtitles*"}));
    EXPECT_TRUE(frames().first == (*s_reference)[50]);
    // Showing again returns to the input chosen before hiding, entry 2, and not to the first one.
    ASSERT_EQ(streams->Enable(3, graph::filters::AMSTREAMSELECTENABLE_ENABLE), graph::S_OK);
    EXPECT_EQ(listed(), (Names{"Video*", "Input 1", "Input 2*", "Show subtitles*", "Hide subtitles"}));
    EXPECT_TRUE(frames().first == withSecond);
    ASSERT_EQ(streams->Enable(1, 0), graph::S_OK) << "not the chosen one: nothing changes";
    EXPECT_EQ(listed(), (Names{"Video*", "Input 1", "Input 2*", "Show subtitles*", "Hide subtitles"}));
    // Switching off the chosen input has the same result as the hide entry, as the list below
    // shows.
    ASSERT_EQ(streams->Enable(2, 0), graph::S_OK);
    EXPECT_EQ(listed(), (Names{"Video*", "Input 1", "Input 2", "Show subtitles", "Hide subtitles*"}));
    EXPECT_TRUE(frames().first == (*s_reference)[50]);
    EXPECT_EQ(streams->Enable(0, 0), graph::E_NOTIMPL) << "the pictures always pass";
    g.control()->Stop();
}

// The text subtitle streams inside files made by ffmpeg, in three of the
// forms containers keep them in.
TEST_F(GraphFiltersTest, AFilesOwnTextSubtitleStreamsAreReadAsSubRipInStreamOrder) {
    const std::string english = dir / "en.srt", french = dir / "fr.srt";
    // The first cue has two lines, to see that the line break survives each container's own way of
    // storing it.
    std::ofstream(english) << "1\n00:00:01,000 --> 00:00:02,500\nFirst line\nsecond line\n\n"
                              "2\n00:00:03,000 --> 00:00:04,000\nBye\n\n";
    std::ofstream(french) << "1\n00:00:00,500 --> 00:00:01,200\n<i>Salut</i>\n\n";
    struct Case {
        const char* name;
        const char* codec;
        // The first cue's text as the container gives it back.
        const char* firstText;
        const char* salut;
        // MP4 keeps no stream title.
        const char* title;
    };
    // Only SubRip in Matroska keeps the markup as written; read back from the other two forms, the
    // italic tags are gone from the text.
    const Case cases[] = {
        {"clip.mkv", "srt", "First line\nsecond line", "<i>Salut</i>", "English"},
        {"clip.mp4", "mov_text", "First line\nsecond line", "Salut", ""},
        {"clip_ass.mkv", "ass", "First line\nsecond line", "Salut", "English"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / c.name;
        // The maps put the English file's stream before the French one, which fixes the order
        // expected of the tracks. The French stream gets no title, so an empty one is expected in
        // all three files.
        ASSERT_NO_FATAL_FAILURE(video_test::make(
            "-f lavfi -i testsrc2=size=320x240:rate=25 -i '" + english + "' -i '" + french +
                "' -t 5 -map 0:v -map 1 -map 2 -c:v libx264 -pix_fmt yuv420p -c:s " + c.codec +
                " -metadata:s:s:0 language=eng -metadata:s:s:0 title=English -metadata:s:s:1 language=fre",
            path));
        const auto tracks = graph::ReadEmbeddedSubtitles(path);
        ASSERT_EQ(tracks.size(), 2u);
        EXPECT_EQ(tracks[0].language, "eng");
        EXPECT_EQ(tracks[0].title, c.title);
        EXPECT_EQ(tracks[1].language, "fre");
        EXPECT_EQ(tracks[1].title, "");
        // The cues come back as numbered SubRip text whatever the codec was, so one expected
        // string serves all cases apart from the cue's own text.
        EXPECT_EQ(tracks[0].srt, std::string("1\n00:00:01,000 --> 00:00:02,500\n") + c.firstText +
                                     "\n\n2\n00:00:03,000 --> 00:00:04,000\nBye\n\n");
        EXPECT_EQ(tracks[1].srt, std::string("1\n00:00:00,500 --> 00:00:01,200\n") + c.salut + "\n\n");
    }

    // Given up, a read gives nothing, from its start or once it has begun.
    EXPECT_TRUE(graph::ReadEmbeddedSubtitles(dir / "clip.mkv", [] { return true; }).empty());
    // Counts how often the read asks whether to give up. The callback's answer is false each time,
    // because the count is never below 0, so this read is complete.
    int asks = 0;
    EXPECT_EQ(graph::ReadEmbeddedSubtitles(dir / "clip.mkv", [&] { return ++asks < 0; }).size(), 2u);
    // With more than two asks, the last but one is not the first, so the next check stops a read
    // that has already begun.
    ASSERT_GT(asks, 2);
    // Given up at the last ask but one, when every cue has been read.
    int asked = 0;
    EXPECT_TRUE(graph::ReadEmbeddedSubtitles(dir / "clip.mkv", [&] { return ++asked >= asks - 1; }).empty());

    // What holds none gives none, and makes no filter.
    std::ofstream(dir / "noise.bin") << std::string(4096, '\x5a');
    // Three kinds of nothing: a clip with only video and audio, bytes that are no media, and a
    // path without a file.
    for (const std::string& path : {clip(), dir / "noise.bin", dir / "missing.mkv"}) {
        EXPECT_TRUE(graph::ReadEmbeddedSubtitles(path).empty()) << path;
        EXPECT_FALSE(graph::CreateEmbeddedSubtitles(path)) << path;
    }
    // The filter: a pin for each stream, each with its cues.
    auto filter = graph::CreateEmbeddedSubtitles(dir / "clip.mkv");
    ASSERT_TRUE(filter);
    std::vector<ComPtr<graph::IPin>> pins;
    filter->EnumPins(&pins);
    ASSERT_EQ(pins.size(), 2u);
    // The cast goes down through BaseFilter and is not checked at run time, so it relies on the
    // filter being the one made above. The pin reached through it belongs to the filter and must
    // not be used after it is gone.
    auto* own = static_cast<graph::EmbeddedSubtitlesFilter*>(static_cast<graph::BaseFilter*>(filter.Get()));
    auto* pin = static_cast<graph::CSubtitleStream*>(own->GetPin(0));
    ASSERT_TRUE(pin->HasCues());
    // Index 1 is the second cue, "Bye", from 3 s to 4 s; start and duration are in ms here.
    EXPECT_EQ(pin->Cue(1).start, 3000);
    EXPECT_EQ(pin->Cue(1).duration, 1000);
    EXPECT_EQ(pin->Language(), "eng");
}

// The connection's video format, from the pin's side.
graph::VideoFormat ConnectionFormat(graph::IPin* pin) {
    graph::MediaType mt;
    graph::VideoFormat format;
    // Without a pin the format keeps its default values, so the caller's comparison decides the
    // test and no null pointer is followed.
    if (pin) pin->ConnectionMediaType(&mt);
    mt.GetFormat(graph::FORMAT_VideoInfo, format);
    return format;
}

TEST_F(GraphFiltersTest, PicturesOfANewSizeGoOnInTheirOwnSize) {
    ASSERT_NO_FATAL_FAILURE(MakeSizeChange());
    Graph g;
    ASSERT_NO_FATAL_FAILURE(g.Build(s_sizeChange->path));
    ASSERT_TRUE(graph::SUCCEEDED(g.control()->Pause()));
    ASSERT_TRUE(g.renderer->record().WaitForEnd());
    // Starting at 0 means all 50 pictures: 25 small ones, then 25 large ones with their times
    // carried on from 1 s.
    ASSERT_NO_FATAL_FAILURE(ExpectSizeChange(g.renderer->record().frames(), 0));
    // Both ends of the connection now say 640x480.
    EXPECT_EQ(ConnectionFormat(graph::DsGetOutputPin(g.decoder.Get())).width, 640);
    EXPECT_EQ(ConnectionFormat(graph::DsGetInputPin(g.renderer.Get(), 0)).height, 480);

    // Back to the start: the size changes down, then up again.
    g.renderer->record().Reset();
    ASSERT_EQ(g.Seek(0), graph::S_OK);
    ASSERT_TRUE(g.renderer->record().WaitForEnd());
    ASSERT_NO_FATAL_FAILURE(ExpectSizeChange(g.renderer->record().frames(), 0));
    EXPECT_EQ(g.control()->Stop(), graph::S_OK);
}

// The renderer refuses the new size, straight after the decoder or behind
// the subtitle filter (which asks the renderer before it says yes).
TEST_F(GraphFiltersTest, ARefusedSizeChangeDropsItsPicturesAndSaysSoOnce) {
    ASSERT_NO_FATAL_FAILURE(MakeSizeChange());
    // An empty list is still a non-null argument for Build, so the subtitle filter is in the chain
    // but has nothing to draw.
    const std::vector<CueSource::Cue> none;
    for (const bool captions : {false, true}) {
        SCOPED_TRACE(captions ? "behind the subtitle filter" : "after the decoder");
        video_test::LogRecorder log;
        Graph g;
        // Set before the graph is built, so it holds from the first picture on.
        g.renderer->follow_size_changes = false;
        ASSERT_NO_FATAL_FAILURE(g.Build(s_sizeChange->path, captions ? &none : nullptr));
        ASSERT_TRUE(graph::SUCCEEDED(g.control()->Pause()));
        ASSERT_TRUE(g.renderer->record().WaitForEnd());
        const auto frames = g.renderer->record().frames();
        // Only the small part arrives. The 25 large pictures are dropped, and the stream still
        // reaches its end.
        ASSERT_EQ(frames.size(), 25u);
        for (std::size_t i = 0; i < frames.size(); ++i)
            EXPECT_TRUE(Planes(frames[i]) == s_sizeChange->small[i]) << i;
        // A refused change must leave the connection with the format both sides agreed on, 320
        // wide.
        EXPECT_EQ(ConnectionFormat(graph::DsGetInputPin(g.renderer.Get(), 0)).width, 320);
        int said = 0;
        for (const auto& line : log.lines())
            if (line.find("FFmpeg video decoder: pictures of 640x480 are dropped") != std::string::npos) ++said;
        // There are 25 dropped pictures but one message, so the decoder must not log for each of
        // them.
        EXPECT_EQ(said, 1);
        EXPECT_EQ(g.control()->Stop(), graph::S_OK);
    }
}

// The rows where a picture differs from its reference: first and last, or
// {-1, -1} when none.
std::pair<int, int> ChangedRows(const VideoFrame& frame, const std::string& reference) {
    int first = -1, last = -1;
    for (int row = 0; row < frame.height; ++row) {
        const std::size_t at = std::size_t(row) * frame.width;
        // Only luma is compared. The reference string begins with the luma plane, so the same
        // offset, row times width, fits both sides.
        if (std::memcmp(frame.y.data() + at, reference.data() + at, std::size_t(frame.width)) == 0) continue;
        if (first < 0) first = row;
        last = row;
    }
    return {first, last};
}

TEST_F(GraphFiltersTest, TheSubtitleFilterFollowsASizeChangeAndDrawsInTheNewSize) {
    ASSERT_NO_FATAL_FAILURE(MakeSizeChange());
    // The cue lasts as long as the clip, so each of the 50 pictures has to carry it, including the
    // first one after the size change.
    const std::vector<CueSource::Cue> cues{{0, 2 * kSecond, "Hello"}};
    Graph g;
    ASSERT_NO_FATAL_FAILURE(g.Build(s_sizeChange->path, &cues));
    ASSERT_TRUE(graph::SUCCEEDED(g.control()->Pause()));
    ASSERT_TRUE(g.renderer->record().WaitForEnd());
    const auto frames = g.renderer->record().frames();
    ASSERT_EQ(frames.size(), 50u);
    std::pair<int, int> smallBand, largeBand;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const bool small = i < 25;
        ASSERT_EQ(frames[i].width, small ? 320 : 640) << i;
        const auto band = ChangedRows(frames[i], small ? s_sizeChange->small[i] : s_sizeChange->large[i - 25]);
        // ChangedRows gives -1 for a picture equal to its reference, which here means that the
        // caption is missing.
        ASSERT_GE(band.first, 0) << "no caption on picture " << i;
        // Low in the picture, as the caption's style puts it.
        EXPECT_GT(band.first, frames[i].height * 2 / 3) << i;
        (small ? smallBand : largeBand) = band;
    }
    // The caption is drawn for the picture it is on: twice as tall.
    const double ratio = double(largeBand.second - largeBand.first + 1) / (smallBand.second - smallBand.first + 1);
    // Bands are counted with both end rows, so rows 200 to 219 make 20 and rows 400 to 439 make
    // 40, a ratio of 2. The limits leave room for the rounding of glyph edges to whole rows.
    EXPECT_GT(ratio, 1.6);
    EXPECT_LT(ratio, 2.4);
    EXPECT_EQ(g.control()->Stop(), graph::S_OK);
}

TEST_F(GraphFiltersTest, ASeekStormOnARunningGraphEndsAtTheLastTarget) {
    Graph g;
    ASSERT_NO_FATAL_FAILURE(g.Build(clip()));
    ASSERT_TRUE(graph::SUCCEEDED(g.control()->Run()));
    std::mt19937 random(3);
    for (int i = 0; i < 100; ++i) {
        // Targets run from 0 to 4.9 s, all inside the clip, so each seek has pictures to deliver.
        EXPECT_EQ(g.Seek(int64_t(random() % 50) * kSecond / 10), graph::S_OK);
        // The short pause gives the streaming threads time to start on a target before the next
        // seek interrupts them.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    g.renderer->record().Reset();
    ASSERT_EQ(g.Seek(4 * kSecond), graph::S_OK);
    ASSERT_TRUE(g.renderer->record().WaitForEnd());
    auto times = g.renderer->record().times();
    // A picture of an earlier seek can reach the renderer between the reset
    // and this seek's flush; what this seek shows starts at its target.
    times.erase(times.begin(), std::find(times.begin(), times.end(), 4 * kSecond));
    // If no picture at 4 s ever came, the erase above has emptied the list and this count fails.
    ASSERT_EQ(times.size(), 25u);
    for (std::size_t i = 0; i < times.size(); ++i) EXPECT_EQ(times[i], 4 * kSecond + int64_t(i) * 400000);
    EXPECT_EQ(g.control()->Stop(), graph::S_OK);
}

TEST_F(GraphFiltersTest, RandomBytesDoNotConnectToTheSplitter) {
    std::mt19937 random(149);
    std::string noise(100000, '\0');
    for (auto& c : noise) c = char(random());
    std::ofstream(dir / "noise.mp4", std::ios::binary) << noise;
    auto graph = graph::CreateFilterGraph();
    ComPtr<graph::IBaseFilter> source = ComPtr<graph::IBaseFilter>::Attach(new FileReaderFilter(dir / "noise.mp4"));
    auto splitter = graph::filters::CreateFfSplitter(false);
    graph->AddFilter(source.Get(), "Source");
    graph->AddFilter(splitter.Get(), "Splitter");
    // The connection is where the splitter first looks at the bytes, so noise has to be refused
    // here, with the code for an unknown file type and not with a general failure.
    const graph::HRESULT hr = graph::DsConnectFilters(graph.Get(), source.Get(), splitter.Get());
    EXPECT_EQ(hr, graph::VFW_E_UNKNOWN_FILE_TYPE) << graph::DsErrorText(hr);
    // No output pin may appear, as there is no stream it could stand for.
    EXPECT_EQ(graph::DsGetOutputPin(splitter.Get()), nullptr);
}

} // namespace
