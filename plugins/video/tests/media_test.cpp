// Media I/O of the plug-in: media properties and queries, subtitle lists,
// whole-resource reads, the I/O bridge over providers, the probe, the
// decoding library binding and the audio decoder. Media files are made by
// ffmpeg into the test's folder; servers are python3 and nginx on loopback.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include "foundation/kv/tests/support/http_peers.h"
#include "foundation/kv/tests/support/net_peers.h"
#include "platform/system/event.h"
#include "platform/system/main_loop.h"
#include "plugins/video/core/settings.h"
#include "plugins/video/core/text/language.h"
#include "plugins/video/inet/media/avio_wrapper.h"
#include "plugins/video/inet/http/manager.h"
#include "plugins/video/inet/media/media.h"
#include "plugins/video/inet/media/media_probe.h"
#include "plugins/video/inet/media/media_props.h"
#include "plugins/video/inet/providers/player_file.h"
#include "plugins/video/inet/providers/resource_reads.h"
#include "plugins/video/inet/media/subtitle_list.h"
#include "plugins/video/inet/media/ff_binding.h"
#include "plugins/video/input/ffmpeg/ffmpeg_decoder.h"
#include "plugins/video/sdk/message_wait.h"
#include "plugins/video/tests/support/video_test_env.h"
#include "sdk/service/abort_callback.h"

namespace {

const data::Token& never() {
    return *util::abort::never();
}

std::string run(const std::string& command) {
    return video_test::command_output(command);
}

using video_test::make;

// Output options for one second of tone at 48000 Hz in stereo. The sample offsets in the seek
// tests are worked out from this rate and these two channels.
const char* kTone = "-f lavfi -i sine=f=440:d=1 -ar 48000 -ac 2";

// Decodes the file with the ffmpeg program into raw 64-bit doubles, interleaved by channel. That
// is the layout decode_all collects, so the two vectors can be compared index by index. The path
// goes into single quotes for the shell and so must not contain one.
std::vector<double> reference(const std::string& path, const std::string& extra = "") {
    const std::string bytes = run("ffmpeg -nostdin -v error -i '" + path + "' " + extra + " -f f64le -");
    // The division drops a trailing part of a sample, and the copy below takes the same rounded
    // size.
    std::vector<double> samples(bytes.size() / sizeof(double));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(double));
    return samples;
}

sa::Media media_for(const std::string& url) {
    sa::Media media;
    media.props.Set("url", url);
    return media;
}

// The samples of a whole run joined together, beside the chunks they came from, so a test can look
// at the total and at the format or content of a single chunk.
struct Decoded {
    std::vector<double> samples;
    std::vector<audio_chunk_impl> chunks;
};

// Runs the decoder until it reports the end by returning false. Errors leave as exceptions, and
// what was collected up to then is lost. After a seek, a further call collects from the new
// position.
Decoded decode_all(zu::FfmpegDecoder& decoder, abort_callback& abort) {
    Decoded out;
    audio_chunk_impl chunk;
    while (decoder.run(chunk, abort)) {
        const double* d = chunk.get_data();
        // A chunk counts samples per channel, so the number of values is that count times the
        // channels.
        out.samples.insert(out.samples.end(), d, d + chunk.get_sample_count() * chunk.get_channels());
        out.chunks.push_back(chunk);
    }
    return out;
}

std::string info_of(const file_info& info, const char* name) {
    const std::size_t at = info.find_info_field(name);
    if (at >= info.count_info_fields()) return "<none>";
    return info.info_value_at(at);
}

// Wraps the decoder class in the SDK's service implementation and hands the new object straight to
// a counting pointer, which then owns it.
template <typename T> service_ptr_t<T> make_decoder() {
    return service_ptr_t<T>(new service_impl_t<T>());
}

class MediaTest : public ::testing::Test {
protected:
    // Proxy variables are cleared so that requests to the loopback servers go straight to them.
    // The folder is opened to other users because a server started on it may read its files under
    // another account.
    void SetUp() override {
        video_test::core();
        video_test::clear_proxy_environment();
        ::chmod(dir.path().c_str(), 0755);
    }
    // The slash operator binds tighter than plus, so the folder and the name are joined first and
    // the scheme is put in front. The shell commands built in the tests below rely on the same
    // order.
    std::string file_url(const std::string& name) const { return "file://" + dir / name; }
    video_test::TestDir dir;
    // Passed wherever a callback is required and never triggered; the cancel test makes one of its
    // own.
    tamberlyne_io::abort_callback_impl abort;
};

// Adds the transfer manager, which is started after the base set-up has cleared the proxy
// variables and stopped after each test.
class MediaHttpTest : public MediaTest {
protected:
    void SetUp() override {
        MediaTest::SetUp();
        inet::StartManager();
    }
    void TearDown() override { inet::StopManager(); }
};

} // namespace

// --- properties and queries ---

TEST(MediaProperties, UrlIsPlainTextAndAnEmptyOneIsPresent) {
    ctx::MutableImpl bag;
    // An absent address and an empty one are different answers: no value here, an empty text after
    // the set below.
    EXPECT_FALSE(ctx::GetUrl(bag).has_value());
    ctx::SetUrl(bag, "");
    ASSERT_TRUE(ctx::GetUrl(bag).has_value());
    EXPECT_EQ(*ctx::GetUrl(bag), "");
    // The address is kept as it was given. The second set replaces the first, and the space in its
    // query is not encoded.
    ctx::SetUrl(bag, "https://a.test/x?b=%20c");
    ctx::SetUrl(bag, "zu+search://deridod.api?query=a b");
    EXPECT_EQ(ctx::GetUrl(bag), "zu+search://deridod.api?query=a b");
}

TEST(MediaProperties, SetUniqueKeepsEachValueOnceUnderAltNames) {
    // The first value takes the plain name, the second gets .alt, and later ones .alt.2 and
    // .alt.3. The repeated "a" and "c" match stored values, so they add nothing and use up no
    // number: "d" becomes .alt.3.
    ctx::MutableImpl bag;
    for (const char* v : {"a", "b", "c", "a", "d", "c"})
        ctx::SetUnique(bag, "n", v);
    std::string seen;
    bag.ForEach([&](const std::string& k, const std::string& v) { seen += k + "=" + v + ";"; });
    EXPECT_EQ(seen, "n=a;n.alt=b;n.alt.2=c;n.alt.3=d;");

    // Comments number differently: the second value is already .2, and no .alt appears.
    ctx::MutableImpl comments;
    for (const char* v : {"x", "y", "z"})
        sa::AddComment(comments, "n", v);
    EXPECT_EQ(ctx::GetText(&comments, "comment:n"), "x");
    EXPECT_EQ(ctx::GetText(&comments, "comment:n.2"), "y");
    EXPECT_EQ(ctx::GetText(&comments, "comment:n.3"), "z");
    EXPECT_EQ(sa::GetComment(comments, "n"), "x");
}

// Names match in any case, and an underscore counts as a space. Other differences fail the stream:
// a missing space gives no match, and neither does a trailing one.
TEST(MediaProperties, FieldTextsParseAndFormat) {
    struct Case {
        std::string line;
        std::optional<int> field;
    } cases[] = {{"VIEW COUNT", 5},
                 {"view_count", 5},
                 {"Channel Title", 2},
                 {"VIEWCOUNT", std::nullopt},
                 {"title ", std::nullopt}};
    for (const auto& c : cases) {
        std::istringstream in(c.line);
        sa::Property p{};
        in >> p;
        EXPECT_EQ(!in.fail(), c.field.has_value()) << c.line;
        if (c.field) {
            EXPECT_EQ(int(p), *c.field) << c.line;
        }
    }
    // Both numbers lie outside the known properties. Writing one must fail the stream without
    // leaving text, storing one must add no entry, and reading one must give no value.
    for (int bad : {13, -1}) {
        std::ostringstream out;
        out << sa::Property(bad);
        EXPECT_TRUE(out.fail());
        EXPECT_EQ(out.str(), "");
        sa::Media m;
        sa::SetMediaProperty(m, sa::Property(bad), "x");
        int count = 0;
        m.props.ForEach([&](const std::string&, const std::string&) { ++count; });
        EXPECT_EQ(count, 0);
        EXPECT_FALSE(sa::GetMediaProperty(m, sa::Property(bad)));
    }
}

TEST(MediaQueries, LengthsQualityNamesAndShortUrls) {
    sa::Media m;
    // With lengths on the streams, the longest one counts: 121 rather than 120.5.
    sa::SetDuration(sa::AddStream(m, 0), 120.5);
    sa::SetDuration(sa::AddStream(m, 1), 121);
    EXPECT_EQ(sa::MediaDuration(m), 121);
    EXPECT_EQ(ctx::GetText(&m.props, "streams_count"), "2");

    sa::Media declared;
    // A length declared on the media may be negative, and its size is what counts, so -30 reads as
    // 30.
    sa::SetDuration(declared.props, -30);
    EXPECT_EQ(sa::MediaDuration(declared), 30);
    sa::SetDuration(declared.props, 0);
    EXPECT_EQ(sa::MediaDuration(declared), 0);

    // The typical length is the median. For 10, 300, 302 and 310 it is halfway between the middle
    // two, 301, so the short outlier does not pull it down to the mean of 230.5. The vector has
    // its full size from the start, so the pointers taken below stay valid.
    std::vector<sa::Media> set(4);
    const double lengths[] = {10, 300, 302, 310};
    std::vector<const sa::Media*> pointers;
    for (int i = 0; i < 4; ++i) {
        sa::SetDuration(set[i].props, lengths[i]);
        pointers.push_back(&set[i]);
    }
    EXPECT_EQ(sa::TypicalDuration(pointers), 301);
    EXPECT_EQ(sa::TypicalDuration({}), 0);

    // A height between two steps goes to the upper one, so 145 already gives 1. Heights above the
    // last step stay at index 9, and zero or a negative height has no index.
    struct Q {
        int32_t height;
        std::optional<int32_t> index;
    } q[] = {{144, 0}, {145, 1}, {4320, 9}, {5000, 9}, {0, std::nullopt}, {-720, std::nullopt}};
    for (const auto& c : q)
        EXPECT_EQ(sa::QualityIndex(c.height), c.index) << c.height;
    ctx::MutableImpl stream;
    // The height is stored negated, a form QualityIndex gives no index for. The second call finds
    // a height in place and leaves it.
    ctx::SetHeightForQuality(stream, 4);
    EXPECT_EQ(ctx::GetText(&stream, "height"), "-720");
    ctx::SetHeightForQuality(stream, 5);
    EXPECT_EQ(ctx::GetText(&stream, "height"), "-720");

    ctx::MutableImpl subs;
    // A tag alone gives the language name and the tag in brackets; the origin value adds the note
    // about generated text. An empty bag gives an empty name.
    subs.Set("language_tag", "en");
    subs.Set("origin", "1");
    EXPECT_EQ(sa::SubtitleDisplayName(subs), util::LanguageDisplayName("en") + " (en) Auto-generated [AG]");
    EXPECT_FALSE(util::LanguageDisplayName("en").empty());
    EXPECT_EQ(sa::SubtitleDisplayName(ctx::MutableImpl{}), "");

    sa::Media dash = media_for("dash://" + std::string(48000 - 7, 'x'));
    EXPECT_EQ(sa::ShortUrlText(dash), "dash://[48000]");
    EXPECT_EQ(sa::ShortUrlText(media_for("http://h/a")), "http://h/a");
}

// --- subtitles ---

TEST(Subtitles, WritersFormatTimesAndClearLines) {
    SubtitleList list;
    // Times are in milliseconds: 3723004 is 1 h (3600000), 2 min (120000), 3 s (3000) and 4 ms.
    // The second argument is a duration, so the cue ends one second later.
    list.Add(3723004, 1000, "x");
    std::string srt;
    list.ToSrt(srt);
    EXPECT_EQ(srt, "1\n01:02:03,004 --> 01:02:04,004\nx\n\n");

    SubtitleList lyrics;
    lyrics.Add(5000, 1000, "two");
    lyrics.Add(1000, 2000, "one\nline");
    // Parsing replaces the two cues added by hand, otherwise each would appear twice below.
    ASSERT_TRUE(lyrics.Parse(
        "1\n00:00:05,000 --> 00:00:06,000\ntwo\n\n2\n00:00:01,000 --> 00:00:03,000\none\nline\n\n",
        SubtitleList::Srt));
    std::string lrc;
    lyrics.ToLrc(lrc);
    // Cues come out ordered by start, and a line break in a text becomes a space. An empty line
    // clears the display before the first cue, and another at 3 s, where "one line" ends before
    // the next cue starts at 5 s. Nothing follows the last cue.
    EXPECT_EQ(lrc, "[00:00.00]\n[00:01.00]one line\n[00:03.00]\n[00:05.00]two\n");
}

TEST(Subtitles, ReadersDropBadCuesAndKeepTheLastOne) {
    SubtitleList list;
    // The text ends without a blank line, and the cue still counts.
    EXPECT_TRUE(list.Parse("1\n00:00:01,000 --> 00:00:02,000\nx\n", SubtitleList::Srt));
    ASSERT_EQ(list.Count(), 1u);
    EXPECT_EQ(list.At(0).text, "x");
    EXPECT_EQ(list.At(0).duration, 1000);

    // A cue of no length, one that ends before it starts and one with a blank text are all
    // dropped. With no cue left, the parse reports false.
    EXPECT_FALSE(
        list.Parse("1\n00:00:02,000 --> 00:00:02,000\nequal\n\n2\n00:00:03,000 --> 00:00:01,000\nrev\n\n"
                   "3\n00:00:04,000 --> 00:00:05,000\n   \n\n",
                   SubtitleList::Srt));
    EXPECT_FALSE(list.Parse("<timedtext><head/></timedtext>", SubtitleList::TimedText));
    // Element names match in any case, and the text is trimmed. The paragraph without a duration
    // is dropped, and the other two are ordered by start although they were written the other way
    // round.
    EXPECT_TRUE(list.Parse("<timedtext><body><p t=\"2000\" d=\"500\">b</p><P t=\"1000\" d=\"500\"> a </P>"
                           "<p t=\"3\">no d</p></body></timedtext>",
                           SubtitleList::TimedText));
    ASSERT_EQ(list.Count(), 2u);
    EXPECT_EQ(list.At(0).text, "a");
    EXPECT_EQ(list.At(1).start, 2000);

    // This form counts in seconds, so 1.5 becomes 1500 ms. Its text is unescaped twice: the XML
    // reader turns &amp;#38; into &#38;, and that in turn becomes a plain ampersand.
    EXPECT_TRUE(list.Parse("<transcript><text start=\"1.5\" dur=\"2.25\">a&amp;#38;b</text></transcript>",
                           SubtitleList::Transcript));
    EXPECT_EQ(list.At(0).text, "a&b");
    EXPECT_EQ(list.At(0).start, 1500);
    EXPECT_EQ(list.At(0).duration, 2250);
    // An index past the end gives an empty cue instead of failing.
    const auto past = list.At(5);
    EXPECT_EQ(past.start, 0);
    EXPECT_EQ(past.text, "");
    EXPECT_FALSE(list.Parse("1\n00:00:01,000 --> 00:00:02,000\nx\n", 1));
}

// A cue is dropped when its start, duration or end does not fit a signed 64-bit count of
// milliseconds. A start of 9223372036854775000 fits by itself, but adding 1000 passes the maximum
// of 9223372036854775807. The last transcript case meets the same limit once its seconds are
// multiplied by 1000.
TEST(Subtitles, TimesNoMillisecondCountHoldsMakeNoCue) {
    SubtitleList list;
    const struct {
        const char* text;
        int32_t form;
    } cases[] = {
        {"<timedtext><body><p t=\"9223372036854775000\" d=\"1000\">x</p></body></timedtext>",
         SubtitleList::TimedText},
        {"<timedtext><body><p t=\"1\" d=\"9223372036854775807\">x</p></body></timedtext>",
         SubtitleList::TimedText},
        {"<transcript><text start=\"1e300\" dur=\"1\">x</text></transcript>", SubtitleList::Transcript},
        {"<transcript><text start=\"1\" dur=\"1e300\">x</text></transcript>", SubtitleList::Transcript},
        {"<transcript><text start=\"-1e300\" dur=\"1\">x</text></transcript>", SubtitleList::Transcript},
        {"<transcript><text start=\"9223372036854775\" dur=\"1\">x</text></transcript>",
         SubtitleList::Transcript},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_FALSE(list.Parse(c.text, c.form));
        // The writers run even after a failed parse, to show that no cue of this or an earlier
        // case is left in the list.
        std::string srt, lrc;
        list.ToSrt(srt);
        list.ToLrc(lrc);
        EXPECT_EQ(srt + lrc, "");
    }
    // A cue beside such a one is kept.
    EXPECT_TRUE(list.Parse("<transcript><text start=\"1e300\" dur=\"1\">x</text>"
                           "<text start=\"2\" dur=\"1\">y</text></transcript>",
                           SubtitleList::Transcript));
    ASSERT_EQ(list.Count(), 1u);
    EXPECT_EQ(list.At(0).start, 2000);
}

TEST_F(MediaTest, SubripFileTimesAgreeWithTheConverter) {
    std::ofstream(dir / "in.vtt") << "WEBVTT\n\n00:00:01.250 --> 00:00:02.500\nfirst\n\n"
                                     "00:01:03.004 --> 00:01:04.000\nsecond\n";
    make("-i '" + dir / "in.vtt" + "'", dir / "out.srt");
    // The three bytes in front are the UTF-8 byte order mark, which the loader has to skip to read
    // the first cue.
    std::string bom = "\xEF\xBB\xBF" + video_test::read_file(dir / "out.srt");
    std::ofstream(dir / "bom.srt", std::ios::binary) << bom;
    SubtitleList list;
    ASSERT_TRUE(list.LoadSrtFile(dir / "bom.srt"));
    ASSERT_EQ(list.Count(), 2u);
    EXPECT_EQ(list.At(0).start, 1250);
    // The second time in the file is an end, so the duration is 2500 - 1250 = 1250 ms.
    EXPECT_EQ(list.At(0).duration, 1250);
    EXPECT_EQ(list.At(1).start, 63004);
    EXPECT_EQ(list.At(1).text, "second");
    EXPECT_FALSE(list.LoadSrtFile(dir / "missing.srt"));
}

// --- whole-resource reads ---

TEST_F(MediaHttpTest, ChunksLimitsAndCharsets) {
    std::ofstream(dir / "16k.bin", std::ios::binary) << std::string(16384, 'a');
    std::ofstream(dir / "1000.bin", std::ios::binary) << std::string(1000, 'b');
    std::ofstream(dir / "1001.bin", std::ios::binary) << std::string(1001, 'c');
    // The entity points at a file of this machine. The document must still parse, but the content
    // of that file must not get into it.
    std::ofstream(dir / "doc.xml")
        << "<!DOCTYPE r [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><r><v>&e;</v><w>ok</w></r>";
    // The replies are written as a Python dictionary. Doubled backslashes leave the escapes for
    // Python to read, so \\xe9 arrives there as a single byte, and the Content-Length values count
    // bytes after that step.
    kvtest::httpStub server(dir.path(),
                            "{'/16k': [{'file': '" + dir / "16k.bin" + "'}], '/1000': [{'file': '" +
                                dir / "1000.bin" + "'}], '/1001': [{'file': '" + dir / "1001.bin" +
                                "'}], '/latin': [{'raw': b'HTTP/1.1 200 OK\\r\\nContent-Type: text/html; "
                                "charset=ISO-8859-1\\r\\nContent-Length: 3\\r\\n\\r\\na\\xe9b'}],"
                                " '/utf8': [{'raw': b'HTTP/1.1 200 OK\\r\\nContent-Type: text/html; "
                                "charset=utf-8\\r\\nContent-Length: 1\\r\\n\\r\\n\\xe9'}],"
                                " '/plain': [{'raw': b'HTTP/1.1 200 OK\\r\\nContent-Type: text/html\\r\\n"
                                "Content-Length: 1\\r\\n\\r\\n\\xe9'}],"
                                " '/odd': [{'raw': b'HTTP/1.1 200 OK\\r\\nContent-Type: text/html; "
                                "charset=x-no-such\\r\\nContent-Length: 1\\r\\n\\r\\n\\xe9'}],"
                                " '/xml': [{'file': '" +
                                dir / "doc.xml" + "'}]}");
    using namespace data::provider;
    auto open = [&](const std::string& path) {
        return TheFactory().Open(server.url(path), nullptr, nullptr);
    };
    const auto chunks = wrapper::ReadChunks(open("/16k"), never(), wrapper::kNoLimit);
    EXPECT_EQ(chunks.total, 16384);
    EXPECT_EQ(chunks.list.size(), 2u);
    // The limit is inclusive: 1000 bytes pass a limit of 1000, and one more byte raises the error.
    EXPECT_EQ(wrapper::ReadAll(open("/1000"), never(), 1000), std::string(1000, 'b'));
    try {
        wrapper::ReadAll(open("/1001"), never(), 1000);
        // FAIL returns from the test instead of throwing, so the handler below cannot swallow it.
        FAIL() << "no limit error";
    } catch (const wrapper::error& e) {
        EXPECT_STREQ(e.what(), "Data reached 1000 bytes limit");
    }
    try {
        // A missing provider has a message of its own and is not treated as an empty resource.
        wrapper::ReadAll(nullptr, never(), 1000);
        FAIL();
    } catch (const wrapper::error& e) {
        EXPECT_STREQ(e.what(), "No provider was created");
    }

    const auto latin = wrapper::GetText(nullptr, server.url("/latin"), never(), wrapper::kNoLimit);
    EXPECT_EQ(latin.status, 200);
    // The Latin-1 byte E9 becomes the two bytes C3 A9. The literal is split because b is a hex
    // digit and would otherwise be read as part of the escape before it.
    EXPECT_EQ(latin.body, "a\xC3\xA9"
                          "b");
    EXPECT_FALSE(latin.headers.empty());
    // Text declared as UTF-8 or without a charset is passed on byte for byte, even where it is not
    // valid UTF-8.
    EXPECT_EQ(wrapper::GetText(nullptr, server.url("/utf8"), never(), wrapper::kNoLimit).body, "\xE9");
    EXPECT_EQ(wrapper::GetText(nullptr, server.url("/plain"), never(), wrapper::kNoLimit).body, "\xE9");
    video_test::LogRecorder log;
    // An unknown charset also leaves the bytes as they are, but this time the failed conversion is
    // logged with the address.
    EXPECT_EQ(wrapper::GetText(nullptr, server.url("/odd"), never(), wrapper::kNoLimit).body, "\xE9");
    bool logged = false;
    for (const auto& line : log.lines())
        logged |= line.find("Could not convert x-no-such to UTF-8 when retrieving " + server.url("/odd") +
                            " (") != std::string::npos;
    EXPECT_TRUE(logged);

    const auto xml = wrapper::GetXml(nullptr, server.url("/xml"), never(), wrapper::kNoLimit);
    ASSERT_TRUE(xml.parsed);
    std::string w, v;
    EXPECT_TRUE(xml.document.GetText("w", w));
    EXPECT_EQ(w, "ok");
    // The result is not checked, since the element may come back empty or not at all; what matters
    // is that no line of the account file is in it.
    xml.document.GetText("v", v);
    EXPECT_EQ(v.find("root:"), std::string::npos) << "the entity was not expanded";

    std::ofstream(dir / "local.txt") << "local";
    const auto local = wrapper::GetText(nullptr, file_url("local.txt"), never(), wrapper::kNoLimit);
    // A local file has no HTTP exchange behind it, so the status is 0 and there are no headers.
    EXPECT_EQ(local.status, 0);
    EXPECT_TRUE(local.headers.empty());
    EXPECT_EQ(local.body, "local");
    EXPECT_EQ(wrapper::SaveToFile(dir / "saved.bin", open("/1001"), never()), dir / "saved.bin");
    EXPECT_EQ(video_test::read_file(dir / "saved.bin"), std::string(1001, 'c'));
}

TEST_F(MediaHttpTest, AFailedTransferGivesItsOwnReasonMasked) {
    // Nothing listens there: the read fails with the transfer's reason, and
    // the address in it keeps its key hidden.
    const std::string url = "http://127.0.0.1:" + std::to_string(kvtest::freePort()) + "/x?key=K3Y-SECRET";
    video_test::LogRecorder log;
    // Both functions have the same signature, which lets one loop check the text of their errors.
    for (auto fetch : {&data::provider::wrapper::GetText, &data::provider::wrapper::GetReply}) {
        try {
            fetch(nullptr, url, never(), data::provider::wrapper::kNoLimit);
            FAIL() << "no error";
        } catch (const data::provider::wrapper::error& e) {
            const std::string text = e.what();
            EXPECT_EQ(text.find("Error reading data"), std::string::npos) << text;
            EXPECT_NE(text.find("/x?key=>>removed<<"), std::string::npos) << text;
            EXPECT_EQ(text.find("K3Y-SECRET"), std::string::npos) << text;
        }
    }
    // Nor does the log show it.
    bool reported = false;
    for (const auto& line : log.lines()) {
        EXPECT_EQ(line.find("K3Y-SECRET"), std::string::npos) << line;
        reported |= line.find("/x?key=>>removed<<") != std::string::npos;
    }
    EXPECT_TRUE(reported);
}

// --- the I/O bridge ---

TEST_F(MediaTest, BridgeSeeksKeepTheReaderAndReportCodes) {
    std::ofstream(dir / "b.bin", std::ios::binary) << std::string(100000, 'z');
    auto w = std::make_shared<data::provider::AvioWrapper>();
    w->url = file_url("b.bin");
    w->abort = util::abort::never();
    auto context = w->CreateFormatContext();
    ASSERT_TRUE(context);
    uint8_t buffer[100];
    using W = data::provider::AvioWrapper;
    // The callbacks are static and get the wrapper as a plain pointer, the way libavformat calls
    // them. This read opens the reader and leaves the position at 100, which the seeks below count
    // on.
    EXPECT_EQ(W::ReadPacket(w.get(), buffer, 100), 100);
    const auto* reader = w->reader.get();
    EXPECT_EQ(W::Seek(w.get(), 100, SEEK_SET), 100);
    EXPECT_EQ(W::Seek(w.get(), 0, SEEK_CUR), 100);
    EXPECT_EQ(w->reader.get(), reader) << "a seek to the current position keeps the reader";
    // 3 is none of the three standard origins, so the answer is an error code, not an exception.
    EXPECT_EQ(W::Seek(w.get(), 0, 3), AVERROR(EINVAL));
    // Asking for the size is a query in the form of a seek and returns the length, 100000.
    EXPECT_EQ(W::Seek(w.get(), 0, AVSEEK_SIZE), 100000);
    EXPECT_EQ(W::Seek(w.get(), -10, SEEK_END), 99990);
    EXPECT_NE(w->reader.get(), reader);
    // The end itself is a valid position. Reading there gives the library's end code, not a count
    // of 0.
    EXPECT_EQ(W::Seek(w.get(), 0, SEEK_END), 100000);
    EXPECT_EQ(W::ReadPacket(w.get(), buffer, 100), AVERROR_EOF);

    // Nested URLs resolve against the media's location.
    bool own = false;
    // A relative name replaces the last part of the list's address, and one with a leading slash
    // replaces the whole path. An empty name gives the list's own address, and a full address is
    // taken as it is, with the flag turned off.
    EXPECT_EQ(W::ResolveNested("http://h:1/a/b/list.m3u8", "seg1.ts", own), "http://h:1/a/b/seg1.ts");
    EXPECT_TRUE(own);
    EXPECT_EQ(W::ResolveNested("http://h:1/a/b/list.m3u8", "/x/seg.ts", own), "http://h:1/x/seg.ts");
    EXPECT_EQ(W::ResolveNested("http://h:1/a/list.m3u8", "", own), "http://h:1/a/list.m3u8");
    EXPECT_EQ(W::ResolveNested("http://h:1/a/list.m3u8", "https://o/s.ts", own), "https://o/s.ts");
    EXPECT_FALSE(own);
    // A base without any slash is treated like a folder.
    EXPECT_EQ(W::ResolveNested("name", "s.ts", own), "name/s.ts");
}

// A provider of unknown size that answers 0 at once.
TEST(MediaBridge, UnknownSizeAndEmptyReads) {
    struct Empty : data::provider::Provider {
        struct R : data::Reader {
            int64_t Tell(const data::Token&) override { return 0; }
            int32_t Read(void*, int32_t, const data::Token&) override { return 0; }
        };
        int32_t Seekable() override { return 0; }
        data::ReaderPtr CreateReader(int64_t, const data::Token&, const ctx::ContextPtr&) override {
            return std::make_shared<R>();
        }
        data::WriterPtr CreateWriter(int64_t, const data::Token&, const ctx::ContextPtr&) override {
            return {};
        }
        int64_t Size(const data::Token&) override { return -1; }
        std::string Url() override { return "x://y"; }
        void GetStatus(data::provider::ProviderStatus&) override {}
    };
    data::provider::AvioWrapper w;
    w.abort = util::abort::never();
    w.provider = std::make_shared<Empty>();
    using W = data::provider::AvioWrapper;
    // Seeking from the end needs a size, so an unknown one gives ESPIPE. The plain size query
    // passes on the -1.
    EXPECT_EQ(W::Seek(&w, 0, SEEK_END), AVERROR(ESPIPE));
    EXPECT_EQ(W::Seek(&w, 0, AVSEEK_SIZE), -1);
    uint8_t b[4];
    // A read of 0 bytes is reported as the end of the data.
    EXPECT_EQ(W::ReadPacket(&w, b, 4), AVERROR_EOF);
    // With neither a provider nor an address there is nothing to open, and both callbacks answer
    // with EBADF.
    data::provider::AvioWrapper none;
    none.abort = util::abort::never();
    EXPECT_EQ(W::ReadPacket(&none, b, 4), AVERROR(EBADF));
    EXPECT_EQ(W::Seek(&none, 0, AVSEEK_SIZE), AVERROR(EBADF));
}

// --- the binding ---

TEST(FfBinding, AllNamesEmptyUsesTheLinkedSet) {
    // The binding takes one load request for the life of the process, and later calls load nothing
    // new. These tests therefore each expect a process in which no other one has loaded before.
    // With no names given, the result is false but no error is recorded, and the linked libraries
    // are used.
    EXPECT_FALSE(ff::LoadExternalLibraries("/nowhere", {}));
    EXPECT_EQ(ff::LastLoadError(), "");
    EXPECT_FALSE(ff::IsLoaded(ff::kAvcodec));
    ff::SetReady();
    // The identification texts start with a four-letter name such as Lavf; cutting it off leaves
    // the version number.
    const std::string expected = "lavf " + std::string(LIBAVFORMAT_IDENT).substr(4) + ", lavc " +
                                 std::string(LIBAVCODEC_IDENT).substr(4) + ", lavu " +
                                 std::string(LIBAVUTIL_IDENT).substr(4);
    EXPECT_EQ(ff::VersionsText(), expected);
}

TEST(FfBinding, RefusedSetsAndMissingFiles) {
    // The set names three libraries and leaves the avformat entry empty. It is refused as a whole,
    // with a message that names no file.
    ff::Names names;
    names.avcodec = "libavcodec.so.59";
    names.avutil = "libavutil.so.57";
    names.resampler = "libswresample.so.4";
    EXPECT_FALSE(ff::LoadExternalLibraries("/usr/lib/x86_64-linux-gnu", names));
    EXPECT_EQ(ff::LastLoadError(), "The parameter is incorrect");
}

TEST(FfBinding, MissingFileIsCodeTwo) {
    ff::Names names;
    names.avutil = "no-such-libavutil.so";
    EXPECT_FALSE(ff::LoadExternalLibraries("/tmp", names));
    // The error gives the full path, the system text and the code 2, in the Windows wording
    // although the files are Linux libraries.
    EXPECT_EQ(ff::LastLoadError(),
              "/tmp/no-such-libavutil.so: The system cannot find the file specified (2)");
    EXPECT_FALSE(ff::IsLoaded(ff::kAvutil));
    ff::Names other;
    other.avutil = "libavutil.so.57";
    EXPECT_FALSE(ff::LoadExternalLibraries("/usr/lib/x86_64-linux-gnu", other))
        << "a second call loads nothing";
}

TEST(FfBinding, FolderIsCodeTwo) {
    ff::Names names;
    names.avutil = "sub";
    // The path exists but is a folder, and it must be reported in the same way as a missing file.
    std::filesystem::create_directories("/tmp/tam_ff_folder_test/sub");
    EXPECT_FALSE(ff::LoadExternalLibraries("/tmp/tam_ff_folder_test", names));
    EXPECT_EQ(ff::LastLoadError(),
              "/tmp/tam_ff_folder_test/sub: The system cannot find the file specified (2)");
}

namespace {
// A folder with Debian's libraries beside a stand-in codec library.
std::string stub_folder(const video_test::TestDir& dir, const char* stub) {
    const std::string folder = dir / "ff";
    std::filesystem::create_directories(folder);
    for (const char* name : {"libavutil.so.57", "libswresample.so.4", "libavformat.so.59"})
        std::filesystem::create_symlink(std::string("/usr/lib/x86_64-linux-gnu/") + name,
                                        folder + "/" + name);
    std::filesystem::copy_file(std::string(stub) + "/libavcodec.so.60", folder + "/libavcodec.so.60");
    return folder;
}
// The order of the entries is avformat, avcodec, avutil and the resampler; the last three are left
// empty.
const ff::Names kStubSet{
    "libavformat.so.59", "libavcodec.so.60", "libavutil.so.57", "libswresample.so.4", "", "", ""};
} // namespace

TEST(FfBinding, NewerCodecLibraryIsRefusedAndEverythingUnloaded) {
    video_test::TestDir dir;
    const std::string folder = stub_folder(dir, FF_STUB_NEW);
    EXPECT_FALSE(ff::LoadExternalLibraries(folder, kStubSet));
    // The upper bound is exclusive: 60.0.0 itself would be refused, so 60.1.100 is too. The
    // message shows the version found and then the bound.
    EXPECT_EQ(ff::LastLoadError(), folder + "/libavcodec.so.60: 60.1.100 >= 60.0.0");
    // The refusal undoes the whole set: avutil and the resampler are acceptable themselves, but
    // must not stay loaded.
    for (int library : {ff::kAvutil, ff::kSwresample, ff::kAvcodec})
        EXPECT_FALSE(ff::IsLoaded(library)) << library;
}

TEST(FfBinding, LibraryLackingAnEntryIsRefused) {
    video_test::TestDir dir;
    const std::string folder = stub_folder(dir, FF_STUB_LACKING);
    EXPECT_FALSE(ff::LoadExternalLibraries(folder, kStubSet));
    EXPECT_EQ(
        ff::LastLoadError(),
        folder + "/libavcodec.so.60: One of the library files needed to run this application is damaged (2)");
    // A library that opens but lacks a needed function also takes the rest of the set down with
    // it.
    EXPECT_FALSE(ff::IsLoaded(ff::kAvutil));
}

namespace {
// Copies of a library mapped into the process: its first mappings (file
// offset 0) in /proc/self/maps. dl_iterate_phdr sees only the caller's own
// namespace, the maps see them all.
int count_loaded(const char* part) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    int count = 0;
    while (std::getline(maps, line)) {
        std::istringstream fields(line);
        std::string range, perms, offset, device, inode, path;
        fields >> range >> perms >> offset >> device >> inode >> path;
        // An anonymous mapping has no path, so the search fails first and its offset is not
        // parsed. Counting the mapping at offset 0 counts a library once although it is mapped in
        // several parts.
        if (path.find(part) != std::string::npos && std::stoull(offset, nullptr, 16) == 0) ++count;
    }
    return count;
}
} // namespace

TEST(FfBinding, OutsideSetLoadsIntoItsOwnNamespace) {
    // The program is linked with a codec library already, so the test looks for an increase and
    // not for a fixed count.
    const int before = count_loaded("libavcodec.so");
    ff::Names names{"libavformat.so.59", "libavcodec.so.59", "libavutil.so.57",  "libswresample.so.4",
                    "libswscale.so.6",   "libavfilter.so.8", "libpostproc.so.56"};
    ASSERT_TRUE(ff::LoadExternalLibraries("/usr/lib/x86_64-linux-gnu", names)) << ff::LastLoadError();
    EXPECT_TRUE(ff::IsLoaded(ff::kAvformat));
    EXPECT_GT(count_loaded("libavcodec.so"), before) << "a second copy in its own namespace";
    const std::string versions = ff::VersionsText();
    for (const char* pkg : {"libavformat", "libavcodec", "libavutil", "libswresample", "libswscale",
                            "libavfilter", "libpostproc"}) {
        std::string v = run(std::string("pkg-config --modversion ") + pkg + " 2>/dev/null");
        while (!v.empty() && v.back() == '\n')
            v.pop_back();
        if (v.empty()) continue; // no development files for this one
        EXPECT_NE(versions.find(v), std::string::npos) << pkg << " " << v << " in " << versions;
    }
    EXPECT_TRUE(ff::LoadExternalLibraries("/nowhere", {})) << "a second call answers ready";
    // The outside set's allocations go back to the outside set's free.
    deridod_sdk::AvioContextHolder holder;
    // The buffer must come from the same set of libraries that will free it, so it is allocated
    // through the binding and not by a direct call.
    auto* buffer = static_cast<unsigned char*>(ff::avutil().av_malloc(4096));
    holder.io = ff::avformat().avio_alloc_context(buffer, 4096, 0, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(holder.io);
    deridod_sdk::AvioContextRelease(holder);
    // Releasing clears the pointer in the holder, so it no longer refers to freed memory.
    EXPECT_EQ(holder.io, nullptr);
}

// --- the probe ---

namespace {
std::string ffprobe_field(const std::string& path, const std::string& entries) {
    // The output format leaves out section marks and keys, so just the value and line ends remain.
    // The line ends are stripped below, which lets the result be compared or converted directly.
    std::string v =
        run("ffprobe -v error -of default=nw=1:nk=1 -show_entries " + entries + " '" + path + "'");
    while (!v.empty() && v.back() == '\n')
        v.pop_back();
    return v;
}

// Opens the address through the bridge and fills the media record from what the library finds. Up
// to 16 nested opens are allowed, and the return value is the score of the format detection.
int32_t probe(sa::Media& media, const std::string& url) {
    auto w = std::make_shared<data::provider::AvioWrapper>();
    w->url = url;
    w->abort = util::abort::never();
    w->max_nested = 16;
    return sa::ProbeMedia(media, w->CreateFormatContext(), nullptr, nullptr);
}
} // namespace

TEST_F(MediaTest, ProbeAgreesWithTheProbeProgram) {
    make(std::string(kTone) + " -c:a aac", dir / "tone.m4a");
    sa::Media m;
    // 100 is the highest score libavformat gives.
    EXPECT_EQ(probe(m, file_url("tone.m4a")), 100);
    ASSERT_EQ(m.streams.size(), 1u);
    EXPECT_EQ(ctx::GetText(&m.streams[0], "codec_name"),
              ffprobe_field(dir / "tone.m4a", "stream=codec_name"));
    EXPECT_EQ(ctx::GetText(&m.streams[0], "sample_rate"), "48000");
    EXPECT_EQ(ctx::GetText(&m.streams[0], "channels"), "2");
    // The layout is a bit mask: front left (1) plus front right (2) gives 3. The media type 1
    // below is FFmpeg's number for audio.
    EXPECT_EQ(ctx::GetText(&m.streams[0], "channel_layout"), "3");
    EXPECT_EQ(ctx::GetText(&m.streams[0], "media_type"), "1");
    EXPECT_NEAR(*ctx::GetDouble(m.props, "duration"),
                std::stod(ffprobe_field(dir / "tone.m4a", "format=duration")), 1e-6);

    // A cover picture, a mono stream without a layout, three streams.
    make("-f lavfi -i color=c=red:s=32x32:d=1 -frames:v 1", dir / "cover.png");
    // The picture is copied in as a video stream marked as attached.
    make("-f lavfi -i sine=f=440:d=1 -i '" + dir / "cover.png" +
             "' -map 0:a -map 1:v -ar 48000 -c:a libmp3lame -c:v copy -disposition:v attached_pic",
         dir / "cover.mp3");
    sa::Media cover;
    probe(cover, file_url("cover.mp3"));
    ASSERT_EQ(cover.streams.size(), 2u);
    // 4 is FFmpeg's type for attachments. The cover is reported as that and not as video, so it
    // gets no size or frame rate.
    EXPECT_EQ(ctx::GetText(&cover.streams[1], "media_type"), "4");
    for (const char* absent : {"width", "height", "framerate"})
        EXPECT_FALSE(cover.streams[1].Has(absent)) << absent;

    make("-f s16le -ar 8000 -ac 3 -i /dev/zero -t 0.5 -c:a pcm_s16be -f au", dir / "three.au");
    sa::Media three;
    probe(three, file_url("three.au"));
    ASSERT_EQ(three.streams.size(), 1u);
    EXPECT_EQ(ctx::GetText(&three.streams[0], "channels"), "3");
    // The file states three channels but no speaker positions, so the layout is left out instead
    // of being guessed.
    EXPECT_FALSE(three.streams[0].Has("channel_layout"));

    make("-f lavfi -i sine=f=440:d=1 -f lavfi -i color=s=64x48:d=1 -f lavfi -i sine=f=220:d=1 -map 0 -map 1 "
         "-map 2 -c:v mpeg4 -c:a aac",
         dir / "three.mkv");
    sa::Media many;
    probe(many, file_url("three.mkv"));
    EXPECT_EQ(ctx::GetText(&many.props, "streams_count"), "3");
    // Streams keep the order of the -map options, so the video is at index 1, between the two
    // audio streams.
    EXPECT_EQ(ctx::GetText(&many.streams[1], "width"), "64");

    // Raw ADTS carries no container duration.
    make(std::string(kTone) + " -c:a aac -f adts", dir / "tone.aac");
    sa::Media adts;
    probe(adts, file_url("tone.aac"));
    EXPECT_EQ(ctx::GetText(&adts.props, "format_name"), "aac");
}

// --- the decoder ---

TEST_F(MediaTest, AacDecodesToTheReferenceSamples) {
    make(std::string(kTone) + " -c:a aac", dir / "tone.m4a");
    auto decoder = make_decoder<zu::FfmpegDecoderDp>();
    sa::Media media = media_for(file_url("tone.m4a"));
    sa::AddStream(media, 1);
    // The record has to be set before initialize, which opens the address found in it.
    decoder->SetMedia(0, &media);
    decoder->initialize(0, 0, abort);
    const auto out = decode_all(*decoder, abort);
    ASSERT_FALSE(out.chunks.empty());
    EXPECT_EQ(out.chunks[0].get_sample_rate(), 48000u);
    EXPECT_EQ(out.chunks[0].get_channels(), 2u);
    EXPECT_EQ(out.chunks[0].get_channel_config(), 3u);
    EXPECT_STREQ(info_of(decoder->info(), "codec").c_str(), "aac");
    EXPECT_STREQ(info_of(decoder->info(), "encoding").c_str(), "lossy");
    const auto expected = reference(dir / "tone.m4a");
    ASSERT_EQ(out.samples.size(), expected.size());
    // The samples must be equal bit for bit. Comparing inside EXPECT_TRUE also keeps a failure
    // from printing long lists of numbers, and the size check before it reports the two lengths.
    EXPECT_TRUE(out.samples == expected);
    EXPECT_TRUE(decoder->can_seek());
}

TEST_F(MediaTest, PlanarSixteenBitIsScaledAndSeeksAreExact) {
    make(std::string(kTone) + " -c:a alac -sample_fmt s16p", dir / "tone.m4a");
    const auto expected = reference(dir / "tone.m4a");
    auto decoder = make_decoder<zu::FfmpegDecoderDp>();
    sa::Media media = media_for(file_url("tone.m4a"));
    decoder->SetMedia(0, &media);
    decoder->initialize(0, 0, abort);
    EXPECT_EQ(info_of(decoder->info(), "encoding"), "lossless");
    auto out = decode_all(*decoder, abort);
    ASSERT_EQ(out.samples.size(), expected.size());
    EXPECT_TRUE(out.samples == expected);
    // 16-bit values are scaled by 1/32768, so multiplying back must give whole numbers.
    for (double v : out.samples)
        ASSERT_EQ(v * 32768, std::round(v * 32768));

    // 0.3 s at 48000 Hz is 14400 frames, or 28800 values in stereo. The codec is lossless and
    // needs no earlier frames, so what follows the seek must equal the rest of the reference
    // exactly.
    decoder->seek(0.3, abort);
    out = decode_all(*decoder, abort);
    ASSERT_EQ(out.samples.size(), expected.size() - 14400 * 2);
    EXPECT_TRUE(std::equal(out.samples.begin(), out.samples.end(), expected.begin() + 14400 * 2));
}

TEST_F(MediaTest, UnsupportedSampleFormatsAndChannelCountsFailInInitialize) {
    // WAV audio decodes to interleaved 16-bit samples, which are refused, while the planar 16-bit
    // form in the test above is accepted. The refusal has to come from initialize, with the
    // library's text for an invalid argument.
    make(std::string(kTone) + " -c:a pcm_s16le", dir / "tone.wav");
    auto wav = make_decoder<zu::FfmpegDecoderDp>();
    sa::Media media = media_for(file_url("tone.wav"));
    wav->SetMedia(0, &media);
    try {
        wav->initialize(0, 0, abort);
        FAIL() << "interleaved 16-bit accepted";
    } catch (const tamberlyne_io::exception_io_data& e) {
        EXPECT_EQ(std::string(e.what()), ff::StrError(AVERROR(EINVAL)));
    }

    // Too many channels raise a different exception from a bad sample format, and the count goes
    // to the log.
    make("-f s16le -ar 8000 -ac 24 -i /dev/zero -t 0.2 -c:a pcm_s16le -f caf", dir / "many.caf");
    auto many = make_decoder<zu::FfmpegDecoderDp>();
    sa::Media wide = media_for(file_url("many.caf"));
    many->SetMedia(0, &wide);
    video_test::LogRecorder log;
    EXPECT_THROW(many->initialize(0, 0, abort), tamberlyne_io::exception_io_unsupported_format);
    bool logged = false;
    for (const auto& line : log.lines())
        logged |= line.find("unexpected channel count: 24") != std::string::npos;
    EXPECT_TRUE(logged);

    auto d = make_decoder<zu::FfmpegDecoderDp>();
    // No record is stored by the failed call, and the initialize that follows on the same decoder
    // must throw as well.
    EXPECT_THROW(d->SetMedia(0, nullptr), tamberlyne_io::exception_io_data);
    EXPECT_THROW(d->initialize(1, 0, abort), tamberlyne_io::exception_io);
}

TEST_F(MediaTest, BrokenInputEndsWithALibraryError) {
    make(std::string(kTone) + " -c:a aac", dir / "tone.m4a");
    const std::string whole = video_test::read_file(dir / "tone.m4a");
    // Just the first third of the file is kept. An MP4 file normally has its index at the end, so
    // the cut removes it.
    std::ofstream(dir / "cut.m4a", std::ios::binary) << whole.substr(0, whole.size() / 3);
    // The filler is computed from the position, so the bytes are the same on each run.
    std::string noise(20000, '\0');
    for (std::size_t i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 2654435761u) >> 13);
    std::ofstream(dir / "noise.bin", std::ios::binary) << noise;
    video_test::LogRecorder log;
    for (const char* name : {"cut.m4a", "noise.bin"}) {
        auto decoder = make_decoder<zu::FfmpegDecoderDp>();
        sa::Media media = media_for(file_url(name));
        decoder->SetMedia(0, &media);
        // Ending early and throwing are both accepted; an exception must carry a text, though.
        try {
            decoder->initialize(0, 0, abort);
            decode_all(*decoder, abort);
        } catch (const tamberlyne_io::exception_io& e) {
            EXPECT_NE(std::string(e.what()), "") << name;
        }
    }
    bool bridged = false;
    // Looks at the channel of the records, not at the formatted text, so a message that happens to
    // contain the name does not count.
    for (const auto& r : log.records())
        bridged |= r.channel == std::optional<std::string>("ffmpeg");
    EXPECT_TRUE(bridged) << "the library's own lines reach the \"ffmpeg\" channel";
}

TEST_F(MediaTest, OffsetStreamsSeekFromTheirOwnStart) {
    // Timestamps in a transport stream do not start at zero. The seek to 0.3 s must count from the
    // first timestamp of the stream, or it would land before the first frame.
    make(std::string(kTone) + " -c:a mp2 -f mpegts", dir / "tone.ts");
    const auto expected = reference(dir / "tone.ts");
    auto decoder = make_decoder<zu::FfmpegDecoderDp>();
    sa::Media media = media_for(file_url("tone.ts"));
    decoder->SetMedia(0, &media);
    decoder->initialize(0, 0, abort);
    const auto whole = decode_all(*decoder, abort);
    ASSERT_EQ(whole.samples.size(), expected.size());
    for (std::size_t i = 0; i < 4000; ++i)
        ASSERT_EQ(whole.samples[i], expected[i]) << i;
    decoder->seek(0.3, abort);
    const auto out = decode_all(*decoder, abort);
    ASSERT_FALSE(out.chunks.empty());
    const std::size_t at = 14400 * 2;
    ASSERT_GT(expected.size(), at);
    EXPECT_EQ(out.samples.size(), expected.size() - at);
    // A target before the first frame would be filled with silence, so a silent first chunk would
    // show that the stream's start was ignored.
    bool silent = true;
    for (std::size_t i = 0; i < out.chunks[0].get_sample_count() * 2; ++i)
        silent &= out.chunks[0].get_data()[i] == 0;
    EXPECT_FALSE(silent) << "no silence chunk";
    // The decoder's filter bank starts empty after a seek: from the third
    // frame on the samples are the reference's within a step of 16 bits,
    // far below the change between neighbouring samples of the tone.
    const std::size_t settled = 2 * 1152 * 2;
    ASSERT_GT(out.samples.size(), settled + 4000);
    double worst = 0;
    for (std::size_t i = settled; i < settled + 4000; ++i)
        worst = std::max(worst, std::fabs(out.samples[i] - expected[i + at]));
    EXPECT_LT(worst, 2.0 / 32768);
}

TEST_F(MediaTest, BitrateOncePerHalfSecondAndLengthFromTheRecord) {
    make(std::string(kTone) + " -c:a aac -f adts", dir / "tone.aac");
    auto decoder = make_decoder<zu::FfmpegDecoderDp>();
    sa::Media media = media_for(file_url("tone.aac"));
    sa::SetDuration(media.props, -7.5);
    decoder->SetMedia(0, &media);
    decoder->initialize(0, 0, abort);
    audio_chunk_impl chunk;
    // Ten chunks give the bitrate something to be measured from. The pause that follows is longer
    // than the half second between two reports.
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(decoder->run(chunk, abort));
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    file_info_impl first, second;
    double delta = 0;
    EXPECT_TRUE(decoder->get_dynamic_info(first, delta));
    for (int i = 0; i < 5; ++i)
        decoder->run(chunk, abort);
    EXPECT_TRUE(decoder->get_dynamic_info(second, delta));
    EXPECT_NE(info_of(first, "bitrate"), "<none>");
    // Five more chunks take far less than half a second, so the second call still answers true but
    // must not report a bitrate again.
    EXPECT_EQ(info_of(second, "bitrate"), "<none>");
}

// --- the pumping wait ---

TEST(MessageWait, InputDoesNotExtendTheWaitAndASetHandleAnswersAtOnce) {
    platform::message_loop loop;
    platform::event first, second;
    std::atomic<bool> stop{false};
    // Posts a message every 100 ms. A wait that started its time again after each message would
    // never finish while this thread runs.
    std::thread poster([&] {
        while (!stop) {
            loop.post(platform::message{{}, platform::WM_NULL + 0x400, 0, 0});
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    const auto start = std::chrono::steady_clock::now();
    const int result = deridod_sdk::WaitWithMessages(first, second);
    const double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    stop = true;
    poster.join();
    // 258 is the Windows code for a wait that timed out. The bounds around it allow for a wait of
    // about five seconds.
    EXPECT_EQ(result, 258);
    EXPECT_GE(spent, 4.9);
    EXPECT_LT(spent, 8.0);

    // The return value is the index of the signalled event, so the second one gives 1, and the
    // time limit shows that there was no waiting.
    second.set();
    const auto again = std::chrono::steady_clock::now();
    EXPECT_EQ(deridod_sdk::WaitWithMessages(first, second), 1);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - again).count(), 1.0);
}

// --- over HTTP ---

namespace {
// Polls every 25 ms for up to 10 seconds (400 tries), then asks one last time. It suits results
// written by another process, such as a server's access log.
bool wait_for(const std::function<bool()>& done) {
    for (int i = 0; i < 400; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return done();
}
} // namespace

TEST_F(MediaHttpTest, ProviderInputDecodesFromNginxAndSeeksWithOneRange) {
    const std::string root = dir / "www";
    std::filesystem::create_directories(root);
    ::chmod(root.c_str(), 0755);
    make("-f lavfi -i sine=f=440:d=5 -ar 48000 -ac 2 -c:a aac", root + "/tone.m4a");
    ::chmod((root + "/tone.m4a").c_str(), 0644);
    const auto expected = reference(root + "/tone.m4a");
    kvtest::nginxServer nginx(dir.path(), root);
    auto decoder = make_decoder<zu::FfmpegDecoderDp>();
    sa::Media media = media_for(nginx.url("/tone.m4a"));
    // Turns playlist handling off, which the adapter's flag confirms below.
    media.props.Set("hls", "no");
    decoder->SetMedia(0, &media);
    decoder->initialize(0, 0, abort);
    EXPECT_FALSE(decoder->adapter()->hls);
    auto out = decode_all(*decoder, abort);
    ASSERT_EQ(out.samples.size(), expected.size());
    EXPECT_TRUE(out.samples == expected);
    EXPECT_TRUE(decoder->can_seek());

    decoder->seek(2.0, abort);
    out = decode_all(*decoder, abort);
    // 2 s at 48000 Hz is 96000 frames, each with two values.
    ASSERT_EQ(out.samples.size(), expected.size() - 96000 * 2);
    // The first frames after the seek point lack their overlap; from there
    // on the samples follow the reference's far closer than one sample of
    // shift would (about 0.007 for this tone).
    double worst = 0;
    // The first 4096 frames are left out, and from there the comparison runs to the end of the
    // stream.
    for (std::size_t i = 4096 * 2; i < out.samples.size(); ++i)
        worst = std::max(worst, std::fabs(out.samples[i] - expected[i + 96000 * 2]));
    EXPECT_LT(worst, 1e-3);
    // The provider serves a seek from what it stored: at most one range
    // request for bytes it did not have.
    ASSERT_TRUE(wait_for([&] { return !nginx.accessLog().empty(); }));
    int ranges = 0;
    for (const auto& line : nginx.accessLog())
        ranges += line.find("range=bytes=") != std::string::npos;
    EXPECT_LE(ranges, 1);
}

TEST_F(MediaHttpTest, HlsSegmentsResolveAndRemoteListsReachNoLocalFile) {
    const std::string root = dir / "www";
    std::filesystem::create_directories(root + "/hls");
    ::chmod(root.c_str(), 0755);
    ::chmod((root + "/hls").c_str(), 0755);
    // Makes segments of about one second. A list size of 0 keeps all of them in the list, so the
    // stream can be decoded from its beginning.
    make("-f lavfi -i sine=f=440:d=4 -ar 48000 -ac 2 -c:a aac -f hls -hls_time 1 -hls_list_size 0",
         root + "/hls/a.m3u8");
    for (const auto& e : std::filesystem::directory_iterator(root + "/hls"))
        ::chmod(e.path().c_str(), 0644);
    // The same list with "/"-rooted segment names.
    std::string rooted;
    std::istringstream lines(video_test::read_file(root + "/hls/a.m3u8"));
    // Segment names start with the list's own name, "a", while tags start with a hash, so the
    // first letter is enough to tell which lines need the folder in front.
    for (std::string line; std::getline(lines, line);)
        rooted += (line.rfind("a", 0) == 0 ? "/hls/" + line : line) + "\n";
    std::ofstream(root + "/hls/rooted.m3u8") << rooted;
    ::chmod((root + "/hls/rooted.m3u8").c_str(), 0644);
    const std::string secret = dir / "secret.txt";
    std::ofstream(secret) << "keep";
    // The state of the file before playing, to compare with afterwards.
    struct stat before {};
    ::stat(secret.c_str(), &before);
    // Two entries point at the local file under different schemes. The list is fetched from the
    // server, and a remote list must reach neither of them.
    std::ofstream(root + "/hls/local.m3u8") << "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\nfile://" +
                                                   secret + "\n#EXTINF:1.0,\nfile-w://" + secret +
                                                   "\n#EXT-X-ENDLIST\n";
    ::chmod((root + "/hls/local.m3u8").c_str(), 0644);
    kvtest::nginxServer nginx(dir.path(), root);

    const auto expected = reference(root + "/hls/a.m3u8");
    for (const char* list : {"/hls/a.m3u8", "/hls/rooted.m3u8"}) {
        auto decoder = make_decoder<zu::FfmpegDecoderDp>();
        sa::Media media = media_for(nginx.url(list));
        media.props.Set("hls", "true");
        decoder->SetMedia(0, &media);
        decoder->initialize(0, 0, abort);
        const auto out = decode_all(*decoder, abort);
        EXPECT_EQ(out.samples.size(), expected.size()) << list;
        EXPECT_TRUE(out.samples == expected) << list;
        data::provider::ProviderStatus status;
        decoder->adapter()->provider->GetStatus(status);
        // There is about one segment per second of the four-second tone, and their byte ranges
        // must still be listed after the segments are closed.
        EXPECT_GE(status.ranges.size(), 4u) << "closed segments' ranges stay in the status";
    }

    auto decoder = make_decoder<zu::FfmpegDecoderDp>();
    sa::Media media = media_for(nginx.url("/hls/local.m3u8"));
    media.props.Set("hls", "true");
    decoder->SetMedia(0, &media);
    try {
        decoder->initialize(0, 0, abort);
        decode_all(*decoder, abort);
        // ADD_FAILURE does not leave the test, so the checks that the file is unchanged run in any
        // case.
        ADD_FAILURE() << "a list of local files played";
    } catch (const tamberlyne_io::exception_io&) {
    }
    struct stat after {};
    ::stat(secret.c_str(), &after);
    // Content and modification time together show that the file was not written to, not even with
    // the same text.
    EXPECT_EQ(video_test::read_file(secret), "keep");
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    const auto log = nginx.accessLog();
    // The entries must not be turned into requests to the server either.
    for (const auto& line : log)
        EXPECT_EQ(line.find("secret"), std::string::npos) << line;
}

TEST_F(MediaHttpTest, NestedOpensStopAtTheLimit) {
    const std::string root = dir / "www";
    std::filesystem::create_directories(root);
    ::chmod(root.c_str(), 0755);
    std::ofstream(root + "/list.m3u8") << "#EXTM3U\n";
    std::ofstream(root + "/seg.ts") << std::string(1000, 's');
    for (const char* f : {"/list.m3u8", "/seg.ts"})
        ::chmod((root + f).c_str(), 0644);
    kvtest::nginxServer nginx(dir.path(), root);
    auto w = std::make_shared<data::provider::AvioWrapper>();
    w->url = nginx.url("/list.m3u8");
    w->abort = util::abort::never();
    w->max_nested = 16;
    auto context = w->CreateFormatContext();
    ASSERT_TRUE(context);
    using W = data::provider::AvioWrapper;
    video_test::LogRecorder log;
    std::vector<AVIOContext*> opened;
    // None of these is closed inside the loop, so all 16 allowed places are in use when it ends.
    for (int i = 1; i <= 16; ++i) {
        AVIOContext* pb = nullptr;
        ASSERT_EQ(W::IoOpen(context->get(), &pb, "seg.ts", 0, nullptr), 0) << i;
        opened.push_back(pb);
    }
    AVIOContext* pb = nullptr;
    // Opening past the limit returns -1. It is tried twice because the message about it must be
    // logged once, not for each attempt.
    EXPECT_EQ(W::IoOpen(context->get(), &pb, "seg.ts", 0, nullptr), -1);
    EXPECT_EQ(W::IoOpen(context->get(), &pb, "seg.ts", 0, nullptr), -1);
    int limit_lines = 0;
    for (const auto& line : log.lines())
        limit_lines += line.find("exceeded max number of nested IO calls") != std::string::npos;
    EXPECT_EQ(limit_lines, 1);

    uint8_t buffer[2000];
    // Asking for more than the segment holds returns just its 1000 bytes.
    EXPECT_EQ(ff::avformat().avio_read(opened[0], buffer, 2000), 1000);
    W::IoClose(context->get(), opened[0]);
    data::provider::ProviderStatus status;
    w->provider->GetStatus(status);
    // What the closed segment loaded stays in the provider's status.
    EXPECT_FALSE(status.ranges.empty());
    const auto count = status.ranges.size();
    // A context that IoOpen did not hand out is met with a warning, and the recorded ranges stay
    // as they were.
    AVIOContext stranger{};
    W::IoClose(context->get(), &stranger);
    data::provider::ProviderStatus again;
    w->provider->GetStatus(again);
    EXPECT_EQ(again.ranges.size(), count);
    bool warned = false;
    for (const auto& line : log.lines())
        warned |= line.find("Got unknown pb at closing nested IO context") != std::string::npos;
    EXPECT_TRUE(warned);
}

TEST_F(MediaHttpTest, DirectInputSendsCleanHeadersAndOnlyNetworkProtocols) {
    make(std::string(kTone) + " -c:a aac", dir / "tone.m4a");
    kvtest::httpStub server(dir.path(), "{'*': [{'file': '" + dir / "tone.m4a" + "'}]}");
    // An empty setting leaves the option out altogether, so the library sends its own name, which
    // the check for "Lavf" confirms.
    settings::net_user_agent.set("");
    // Far above what the library takes. Its limit is the largest unsigned 32-bit number divided by
    // a million, 4294, and the option is cut to that.
    settings::net_max_delay.set(100000);
    auto decoder = make_decoder<zu::FfmpegDecoderFf>();
    sa::Media media = media_for(server.url("/tone.m4a"));
    // Two of these must not be sent: accept-encoding, in whatever case it is written, and the
    // value with a bare carriage return in it. The other two must arrive in their order with
    // nothing between them.
    media.props.Set("comment:http_headers",
                    "Referer: a\r\naccept-encoding: gzip\r\nOrigin: b\r\nX-Bad: c\rd\r\n");
    const auto options = zu::FfmpegDecoderFf::Options(media);
    std::map<std::string, std::string> byName(options.begin(), options.end());
    EXPECT_EQ(byName.count("user_agent"), 0u);
    EXPECT_EQ(byName["reconnect_delay_max"], "4294") << "the library refuses more";
    EXPECT_EQ(byName["protocol_whitelist"], "http,https,tls,tcp,crypto");
    EXPECT_EQ(byName["tls_verify"], "1");
    decoder->SetMedia(0, &media);
    decoder->initialize(0, 0, abort);
    const auto out = decode_all(*decoder, abort);
    EXPECT_EQ(out.samples, reference(dir / "tone.m4a"));
    const auto requests = server.requests();
    ASSERT_FALSE(requests.empty());
    const auto& head = requests[0].head;
    EXPECT_NE(head.find("\r\nReferer: a\r\nOrigin: b\r\n"), std::string::npos) << head;
    EXPECT_EQ(requests[0].header("Accept-Encoding").find("gzip"), std::string::npos) << head;
    EXPECT_FALSE(requests[0].hasHeader("X-Bad"));
    EXPECT_NE(requests[0].header("User-Agent").find("Lavf"), std::string::npos) << head;

    // A URL naming a local file is refused.
    auto local = make_decoder<zu::FfmpegDecoderFf>();
    // The list of allowed protocols has no "file" entry, so opening the local file fails although
    // it exists and is playable.
    sa::Media file = media_for("file://" + dir / "tone.m4a");
    local->SetMedia(0, &file);
    EXPECT_THROW(local->initialize(0, 0, abort), tamberlyne_io::exception_io_data);
}

TEST_F(MediaHttpTest, CancelDuringAStalledReadEndsAborted) {
    // The reply promises 100000 bytes, sends three and keeps the connection open, so a read blocks
    // until it is cancelled.
    kvtest::httpStub server(dir.path(),
                            "{'*': [{'raw': b'HTTP/1.1 200 OK\\r\\nContent-Length: 100000\\r\\n\\r\\nID3', "
                            "'close': False}]}");
    for (int variant = 0; variant < 2; ++variant) {
        service_ptr_t<zu::FfmpegDecoder> decoder;
        if (variant == 0)
            decoder = make_decoder<zu::FfmpegDecoderDp>();
        else
            decoder = make_decoder<zu::FfmpegDecoderFf>();
        sa::Media media = media_for(server.url("/stall"));
        decoder->SetMedia(0, &media);
        // Declared before the thread that refers to it and joined before it goes out of scope.
        // EXPECT_THROW does not leave the test, so the join is reached even when the check fails.
        tamberlyne_io::abort_callback_impl stop;
        std::thread canceller([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            stop.abort();
        });
        // The cancel must come out as an abort and not as a read error, for both kinds of input.
        EXPECT_THROW(decoder->initialize(0, 0, stop), tamberlyne_io::exception_aborted) << variant;
        canceller.join();
    }
}

// --- the player's file over providers ---

TEST_F(MediaHttpTest, PlayerFileAnswersStatusHeadersAndBody) {
    std::ofstream(dir / "body.bin", std::ios::binary) << std::string(5000, 'q');
    kvtest::httpStub server(
        dir.path(),
        "{'/missing': [{'raw': b'HTTP/1.1 404 Not Found\\r\\ncontent-LENGTH:   9  \\r\\n\\r\\nnot here!'}],"
        " '/plain': [{'raw': b'HTTP/1.1 200 OK\\r\\nContent-Length: 5\\r\\n\\r\\nhello'}],"
        " '/file': [{'file': '" +
            dir / "body.bin" + "'}]}");
    service_ptr_t<dp2tlyn::HttpRequest> request(new dp2tlyn::HttpRequest());
    request->add_header_line("X-One: 1");
    request->add_header_line("X-Two: 2");
    // This call gives back a file for a 404, with its status, headers and body. The plain perform
    // further down throws for the same address.
    auto file = request->perform_keep_errors(server.url("/missing").c_str(), abort);
    service_ptr_t<tamberlyne_io::http_reply> reply;
    ASSERT_TRUE(file.service_query_t(reply));
    zcl::stringLite text;
    reply->get_status_text(text);
    EXPECT_EQ(std::string(text.c_str()).substr(0, 22), "HTTP/1.1 404 Not Found");
    // The server wrote the name in another case and put spaces around the value. The lookup
    // ignores case and trims, and it needs the whole name: "Content" finds nothing.
    ASSERT_TRUE(reply->find_header("Content-Length", text));
    EXPECT_STREQ(text.c_str(), "9");
    EXPECT_FALSE(reply->find_header("Content", text));
    char buffer[64] = {};
    // A read of no bytes must not use up any data; the next one still gets all nine.
    EXPECT_EQ(file->read(buffer, 0, abort), 0u);
    EXPECT_EQ(file->read(buffer, sizeof buffer, abort), 9u);
    EXPECT_EQ(std::string(buffer, 9), "not here!");
    std::vector<std::string> all;
    EXPECT_THROW(reply->find_header_all("a", all), zcl::exception_not_implemented);
    EXPECT_THROW(file->write("x", 1, abort), tamberlyne_io::exception_io_denied);

    const auto requests = server.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_NE(requests[0].head.find("\r\nX-One: 1\r\nX-Two: 2\r\n"), std::string::npos) << requests[0].head;

    // The factory shares a provider while it is held: let the first go.
    reply.release();
    file.release();
    try {
        request->perform(server.url("/missing").c_str(), abort);
        FAIL() << "a 404 opened";
    } catch (const tamberlyne_io::exception_io& e) {
        EXPECT_NE(std::string(e.what()).find("404"), std::string::npos) << e.what();
    }

    // Without range support the file cannot seek.
    auto plain = request->perform(server.url("/plain").c_str(), abort);
    EXPECT_FALSE(plain->can_seek());
    EXPECT_THROW(plain->seek(2, abort), tamberlyne_io::exception_io_object_not_seekable);

    auto whole = request->perform(server.url("/file").c_str(), abort);
    // Whether this file can seek depends on the server's range support, so the check is
    // conditional. From 4990 of 5000 bytes, 10 remain.
    if (whole->can_seek()) {
        whole->seek(4990, abort);
        EXPECT_EQ(whole->read(buffer, sizeof buffer, abort), 10u);
    }
}

// --- TLS in the library's own HTTP ---

TEST_F(MediaHttpTest, DirectInputChecksServerCertificates) {
    const std::string ca = dir / "ca.pem", key = dir / "server.key", cert = dir / "server.pem";
    const std::string openssl = "cd '" + dir.path() + "' && openssl ";
    ASSERT_EQ(std::system((openssl + "req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 "
                                     "-subj /CN=TestCA >/dev/null 2>&1")
                              .c_str()),
              0);
    // The server's certificate is signed by the authority made above. It names the address as a
    // subject alternative name, because the client connects by IP address and checks the
    // certificate against it.
    ASSERT_EQ(std::system((openssl +
                           "req -newkey rsa:2048 -nodes -keyout server.key -out server.csr "
                           "-subj /CN=127.0.0.1 >/dev/null 2>&1 && printf 'subjectAltName=IP:127.0.0.1' > "
                           "ext.cnf && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key "
                           "-CAcreateserial -out server.pem -days 2 -extfile ext.cnf >/dev/null 2>&1")
                              .c_str()),
              0);
    // A stream that needs no seeking: the server answers without ranges.
    make(std::string(kTone) + " -c:a aac -f adts", dir / "tone.aac");
    const unsigned port = kvtest::freePort();
    // A python3 file server behind TLS with the test authority's certificate.
    const std::string script = "import http.server, ssl, os\n"
                               "os.chdir('" +
                               dir.path() +
                               "')\n"
                               "s = http.server.ThreadingHTTPServer(('127.0.0.1', " +
                               std::to_string(port) +
                               "), http.server.SimpleHTTPRequestHandler)\n"
                               "c = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)\n"
                               "c.load_cert_chain('server.pem', 'server.key')\n"
                               "s.socket = c.wrap_socket(s.socket, server_side=True)\n"
                               "print('ready', flush=True)\n"
                               "s.serve_forever()\n";
    kvtest::childProcess server({"python3", "-c", script}, dir / "tls_server.log");
    // The script prints this word once the socket is bound and wrapped in TLS, so a connection
    // made afterwards is not refused.
    ASSERT_TRUE(server.waitForOutput("ready"));
    const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/tone.aac";
    {
        auto decoder = make_decoder<zu::FfmpegDecoderFf>();
        sa::Media media = media_for(url);
        decoder->SetMedia(0, &media);
        EXPECT_THROW(decoder->initialize(0, 0, abort), tamberlyne_io::exception_io_data)
            << "a certificate of an unknown authority";
    }
    // A static setting that applies to decoders made later, so the check with the unknown
    // authority has to come first.
    zu::FfmpegDecoderFf::SetCaFileForTests(ca);
    auto decoder = make_decoder<zu::FfmpegDecoderFf>();
    sa::Media media = media_for(url);
    decoder->SetMedia(0, &media);
    decoder->initialize(0, 0, abort);
    // Now that the authority is known, the same address plays and gives the same samples as the
    // local file.
    EXPECT_EQ(decode_all(*decoder, abort).samples, reference(dir / "tone.aac"));
}

TEST_F(MediaTest, HugeBrokenPlaylistEndsWithAnError) {
    std::string list = "#EXTM3U\n#EXT-X-TARGETDURATION:1\n";
    // Ten thousand lines of tags the reader does not know, around three
    // segments that are not there.
    for (int i = 0; i < 10000; ++i)
        list += i % 3333 == 0 ? "#EXTINF:1.0,\nmissing.ts\n" : "#EXT-X-JUNK:" + std::to_string(i) + "\n";
    std::ofstream(dir / "huge.m3u8") << list + "#EXT-X-ENDLIST\n";
    auto decoder = make_decoder<zu::FfmpegDecoderDp>();
    sa::Media media = media_for(file_url("huge.m3u8"));
    // Turns playlist handling on, so the file is read as a list whose segments are looked for
    // beside it.
    media.props.Set("hls", "true");
    decoder->SetMedia(0, &media);
    try {
        // The error may come from opening or from decoding. Reaching the line after both means
        // that missing segments were accepted.
        decoder->initialize(0, 0, abort);
        decode_all(*decoder, abort);
        ADD_FAILURE() << "missing segments decoded";
    } catch (const tamberlyne_io::exception_io& e) {
        EXPECT_NE(std::string(e.what()), "");
    }
}

TEST_F(MediaTest, FrameAfterTheSeekTargetIsPrecededByTheGapInSilence) {
    // Half a second of no audio after the first second.
    make("-f lavfi -i sine=f=440:d=2 -ar 48000 -ac 2 -af \"asetpts='if(gte(T,1),PTS+24000,PTS)'\" -c:a alac "
         "-sample_fmt s16p",
         dir / "gap.mka");
    // Prints the start time of each packet on a line of its own, so the loop below can read them
    // as plain numbers and take the first at or after the seek target.
    const std::string times =
        run("ffprobe -v error -select_streams a -show_entries packet=pts_time -of csv=p=0 '" +
            dir / "gap.mka" + "'");
    std::istringstream in(times);
    double next = -1;
    for (double t; in >> t;) {
        if (t >= 1.2) {
            next = t;
            break;
        }
    }
    // The target must lie inside the gap. If a packet started right at 1.2 s, there would be no
    // silence to test.
    ASSERT_GT(next, 1.2) << times;
    auto decoder = make_decoder<zu::FfmpegDecoderDp>();
    sa::Media media = media_for(file_url("gap.mka"));
    decoder->SetMedia(0, &media);
    decoder->initialize(0, 0, abort);
    decoder->seek(1.2, abort);
    audio_chunk_impl chunk;
    ASSERT_TRUE(decoder->run(chunk, abort));
    // 57600 is 1.2 s at 48000 Hz. If the next packet started at 1.5 s, for example, the silence
    // would be 72000 - 57600 = 14400 samples per channel.
    EXPECT_EQ(int64_t(chunk.get_sample_count()), std::llround(next * 48000) - 57600);
    for (std::size_t i = 0; i < chunk.get_sample_count() * 2; ++i)
        ASSERT_EQ(chunk.get_data()[i], 0.0) << i;
    // The silence comes as a chunk of its own, and the sound begins with the next one.
    ASSERT_TRUE(decoder->run(chunk, abort));
    bool sound = false;
    for (std::size_t i = 0; i < chunk.get_sample_count() * 2; ++i)
        sound |= chunk.get_data()[i] != 0;
    EXPECT_TRUE(sound);
}
