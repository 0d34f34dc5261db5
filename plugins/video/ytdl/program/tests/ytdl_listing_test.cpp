// The extractor program's answers made media and feed entries: formats with
// their announced figures, the header lines, the switches of a video, a
// playlist page and a search, and the entries of playlists and searches;
// then the extractors that run a python3 stand-in for the program on a task
// (the probe's requests go to a python3 server on loopback).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "foundation/kv/tests/support/http_peers.h"
#include "plugins/video/core/settings.h"
#include "plugins/video/core/text/base64.h"
#include "plugins/video/feeds/messages/ssc_ytdl.pb.h"
#include "plugins/video/inet/http/manager.h"
#include "plugins/video/inet/media/media_props.h"
#include "plugins/video/tasks/bag.h"
#include "plugins/video/tasks/callback.h"
#include "plugins/video/tasks/scheduler.h"
#include "plugins/video/core/site_constants.h"
#include "plugins/video/tasks/tests/support/task_recorder.h"
#include "plugins/video/testing/inet_test_support.h"
#include "plugins/video/tests/support/reader_counting_fifo.h"
#include "plugins/video/tests/support/video_test_env.h"
#include "plugins/video/ytdl/program/formats.h"
#include "plugins/video/ytdl/program/listing.h"
#include "plugins/video/ytdl/program/program_extractors.h"
#include "plugins/video/ytdl/program/providers.h"
#include "plugins/video/ytdl/program/runner.h"
#include "plugins/video/ytdl/program/tests/support/ytdl_stub.h"

namespace {

using namespace task::extractor;
using util::json::Object;

// The object is returned by value, so callers keep it independently of the parsed value it was
// taken from.
Object Json(const std::string& text) {
    return util::json::read(text).get_obj();
}

std::string Prop(const ctx::Context& bag, const std::string& key) {
    return ctx::GetProperty(bag, key).value_or("<none>");
}

std::string StreamProp(const sa::Media& media, int kind, const std::string& key) {
    const auto* stream = sa::FirstStreamOfType(media, kind);
    return stream ? Prop(*stream, key) : "<no stream>";
}

// Only the site is filled into the facts, so duration and live state stay unset here. A format
// that cannot be used leaves by a YoutubeDlSkipFormat exception, which the tests below catch
// themselves.
sa::MediaPtr Describe(const std::string& format, const std::string& site = "deridod",
                      const ItagTable& table = {}) {
    YoutubeDlVideoFacts facts;
    facts.site = site;
    return DescribeYoutubeDlFormat(Json(format), facts, table);
}

// Parse fills an existing object, so this wraps it into an expression that can stand inside an
// argument list.
util::Url Url(const std::string& text) {
    util::Url url;
    url.Parse(text);
    return url;
}

std::string Query(const util::Url& url, const std::string& key) {
    return util::QueryParams::Parse(url.query()).Get(key);
}

// A stand-in for the site's table: what it knows of itag 22.
void Table22(sa::Media& known) {
    // The table is handed media that already carries its yt_itag. For another itag it must return
    // without touching it, so that nothing is merged into the format.
    if (Prop(known.props, "yt_itag") != "22") return;
    ctx::SetFormatName(known.props, "mp4");
    auto& video = sa::AddStream(known, 0);
    ctx::SetMediaType(video, 0);
    ctx::SetCodecName(video, "h264");
    // The minus sign marks a figure as announced rather than measured, the same form the
    // description of a format uses.
    ctx::SetHeight(video, -720);
    auto& audio = sa::AddStream(known, 1);
    ctx::SetMediaType(audio, 1);
    ctx::SetCodecName(audio, "aac");
    // 128 kbit/s counted in units of 1024: 128 * 1024 = 131072. The tests below compare the
    // program's own figure with this one.
    sa::SetBitrate(audio, -131072);
}

} // namespace

TEST(YoutubeDlFormats, CodecsContainersAndProtocols) {
    // The value "none" is a statement that the stream is absent, not a codec name, so it must not
    // create a stream. The sizes come out negated because they are announced: 640 becomes -640.
    auto video = Describe(R"({"url":"http://v/1","acodec":"none","vcodec":"avc1","width":640,"height":360})");
    EXPECT_EQ(StreamProp(*video, 0, "codec_name"), "h264");
    EXPECT_EQ(StreamProp(*video, 0, "width"), "-640");
    EXPECT_EQ(StreamProp(*video, 0, "height"), "-360");
    EXPECT_EQ(sa::FirstStreamOfType(*video, 1), nullptr) << "acodec none gives no audio stream";
    EXPECT_EQ(Prop(video->props, "url"), "http://v/1");
    EXPECT_EQ(Prop(video->props, "site"), "deridod");

    // The container alone is enough here. "m4a_dash" sets the dash flag, names the format mp4 and
    // yields an aac audio stream, although the format has neither a codec nor an ext field.
    auto dash = Describe(R"({"url":"u","container":"m4a_dash"})");
    EXPECT_EQ(Prop(dash->props, "dash"), "true");
    EXPECT_EQ(Prop(dash->props, "format_name"), "mp4");
    EXPECT_EQ(StreamProp(*dash, 1, "codec_name"), "aac");

    // The protocol outranks ext: the file extension says mp4, yet the format is named hls, because
    // what gets opened is a playlist of fragments.
    auto hls = Describe(R"({"url":"u","protocol":"m3u8_native","ext":"mp4"})");
    EXPECT_EQ(Prop(hls->props, "format_name"), "hls");
    EXPECT_EQ(Prop(hls->props, "hls"), "true");
    EXPECT_EQ(Prop(hls->props, "fragmented"), "true");

    auto segments = Describe(R"({"url":"u","protocol":"http_dash_segments","ext":"weird"})");
    EXPECT_EQ(Prop(segments->props, "dash"), "true");
    EXPECT_EQ(Prop(segments->props, "format_name"), "<none>") << "an unknown ext names no format";

    // The audio bitrate is scaled by 1024 (160 * 1024 = 163840), while the sample rate is already
    // in hertz and is only negated.
    auto codecs =
        Describe(R"({"url":"u","vcodec":"vp9","acodec":"opus","abr":160,"asr":48000,"ext":"webm"})");
    EXPECT_EQ(StreamProp(*codecs, 0, "codec_name"), "vp9");
    EXPECT_EQ(StreamProp(*codecs, 1, "codec_name"), "opus");
    EXPECT_EQ(StreamProp(*codecs, 1, "bitrate"), "-163840");
    EXPECT_EQ(StreamProp(*codecs, 1, "sample_rate"), "-48000");
    EXPECT_EQ(Prop(codecs->props, "format_name"), "webm");

    // The text "audio only" in the resolution field rules out a video stream, and the codec is
    // then taken from the extension.
    auto audioOnly = Describe(R"({"url":"u","resolution":"audio only","ext":"mp3"})");
    EXPECT_EQ(StreamProp(*audioOnly, 1, "codec_name"), "mp3");
    EXPECT_EQ(sa::FirstStreamOfType(*audioOnly, 0), nullptr);

    for (const char* protocol : {"f4m", "mhtml"}) {
        try {
            // Reaching the line after this call means that nothing was thrown, so the failure is
            // recorded there. The message checked in the handler quotes the protocol, and the
            // extractor later puts it behind its own log prefix.
            Describe(std::string(R"({"url":"u","protocol":")") + protocol + "\"}");
            ADD_FAILURE() << protocol;
        } catch (const YoutubeDlSkipFormat& e) {
            EXPECT_EQ(e.what(), "'" + std::string(protocol) + "' protocol is unsupported");
        }
    }
    try {
        Describe(R"({"ext":"mp4"})");
        ADD_FAILURE() << "a format without url";
    } catch (const YoutubeDlSkipFormat& e) {
        EXPECT_STREQ(e.what(), "no 'url' field");
    }
}

TEST(YoutubeDlFormats, AnnouncedFiguresAreNegatedAndOnlyWholeDigitsCount) {
    // Each row describes one format for one site and checks one key. A rejected figure creates no
    // stream: 29.97 fps gives "<no stream>", while 30.0 counts as whole and gives -30. The total
    // bitrate is scaled, so 100 becomes -102400. Site names are compared without regard to case,
    // as "Deridod" and "vIVo" show. Notes such as "DASH video" and "HLS" are turned into
    // properties and left out of the note text.
    struct Case {
        const char* format;
        const char* site;
        int kind; // -1: the description itself
        const char* key;
        const char* expected;
    } cases[] = {
        {R"({"url":"u","fps":29.97})", "x", 0, "framerate", "<no stream>"},
        {R"({"url":"u","fps":30})", "x", 0, "framerate", "-30"},
        {R"({"url":"u","fps":30.0})", "x", 0, "framerate", "-30"},
        {R"({"url":"u","filesize":1234})", "x", -1, "size", "-1234"},
        {R"({"url":"u","filesize":1234})", "vIVo", -1, "size", "<none>"},
        {R"({"url":"u","filesize":-5})", "x", -1, "size", "<none>"},
        {R"({"url":"u","tbr":100})", "x", -1, "bitrate", "-102400"},
        {R"({"url":"u","tbr":100.5})", "x", -1, "bitrate", "<none>"},
        {R"({"url":"u","abr":"96.25"})", "x", 1, "bitrate", "<no stream>"},
        {R"({"url":"u","format_id":"22"})", "Deridod", -1, "yt_itag", "22"},
        {R"({"url":"u","format_id":"22"})", "other", -1, "yt_itag", "<none>"},
        {R"({"url":"u","format_id":"hls-1"})", "deridod", -1, "yt_itag", "<none>"},
        {R"({"url":"u","format_id":"22","format_note":"720p"})", "x", -1, "note", "22 (720p)"},
        {R"({"url":"u","format_note":"720p"})", "x", -1, "note", "720p"},
        {R"({"url":"u","format_id":"137","format_note":"DASH video"})", "x", -1, "note", "137"},
        {R"({"url":"u","format_id":"137","format_note":"DASH video"})", "x", -1, "dash", "true"},
        {R"({"url":"u","format_note":"HLS"})", "x", -1, "note", "<none>"},
        {R"({"url":"u","format_note":"HLS","ext":"mp4"})", "x", -1, "format_name", "hls"},
        {R"({"url":"u","container":"isom","ext":"m4a"})", "x", 1, "codec_name", "aac"},
        {R"({"url":"u","container":"flv"})", "x", -1, "format_name", "<none>"},
        {R"({"url":"u","video_ext":"mp4","audio_ext":"none"})", "x", 0, "media_type", "0"},
        {R"({"url":"u","video_ext":"none","audio_ext":"m4a"})", "x", 1, "media_type", "1"},
    };
    for (const auto& c : cases) {
        auto media = Describe(c.format, c.site);
        // A negative kind reads the properties of the media itself; 0 and 1 pick the first stream
        // of that type.
        const std::string got = c.kind < 0 ? Prop(media->props, c.key) : StreamProp(*media, c.kind, c.key);
        EXPECT_EQ(got, c.expected) << c.format << " of " << c.site << ": " << c.key;
    }
    // A number beyond 64 bits is read as a real number, which is no size;
    // given as digits it cannot be stored and the analysis hears of it.
    EXPECT_EQ(Prop(Describe(R"({"url":"u","filesize":123456789012345678901234567890})")->props, "size"),
              "<none>");
    EXPECT_THROW(Describe(R"({"url":"u","filesize":"123456789012345678901234567890"})"), std::out_of_range);
}

TEST(YoutubeDlFormats, TheItagTableAddsWithoutOverwritingWhatTheProgramSaid) {
    // The program names both codecs and gives 160, that is 163840, against the table's 131072. Its
    // own figure must win, and the table's one goes under "bitrate.alt" because the two differ.
    auto low = Describe(R"({"url":"u","format_id":"22","abr":160,"acodec":"mp4a.40.2","vcodec":"avc1"})",
                        "deridod", Table22);
    EXPECT_EQ(StreamProp(*low, 1, "bitrate"), "-163840") << "the program's figure stays";
    EXPECT_EQ(StreamProp(*low, 1, "bitrate.alt"), "-131072") << "the table's differing one is kept beside it";
    EXPECT_EQ(StreamProp(*low, 0, "height"), "-720") << "the table fills what the program left out";
    EXPECT_EQ(Prop(low->props, "format_name"), "mp4");
    EXPECT_EQ(Prop(low->props, "streams_count"), "2") << "the table adds no stream";

    // For itag 22 a figure of 192 is replaced by 128 before the merge. 128 * 1024 equals the
    // table's 131072, so there is no differing value to keep and "bitrate.alt" stays unset.
    auto high =
        Describe(R"({"url":"u","format_id":"22","abr":192,"acodec":"mp4a.40.2"})", "deridod", Table22);
    EXPECT_EQ(StreamProp(*high, 1, "bitrate"), "-131072") << "192 of itag 22 is read as 128";
    EXPECT_EQ(StreamProp(*high, 1, "bitrate.alt"), "<none>");
    // The table knows a video stream, but the program named only an audio codec. A merge that
    // added streams would claim a picture the program never mentioned.
    EXPECT_EQ(sa::FirstStreamOfType(*high, 0), nullptr) << "no video stream is added by the table";
}

TEST(YoutubeDlFormats, HeaderLinesAreSortedAndUnsafeOnesLeftOut) {
    auto media = Describe(R"({"url":"u","http_headers":{"User-Agent":"UA","Accept":"*/*"}})");
    // The User-Agent comes first in the input and last in the result, so the lines follow the
    // names. Each one ends in CRLF, the last included, which lets the text be put into a request
    // head as it is.
    EXPECT_EQ(sa::GetComment(media->props, "http_headers").value_or("<none>"),
              "Accept: */*\r\nUser-Agent: UA\r\n");

    // Within the raw string the backslash sequences are JSON escapes, so the control characters
    // appear only once the text is parsed. Left out are values holding CR, LF or NUL, a name with
    // a space, an empty name and a value that is not a string. The long odd name stays, since HTTP
    // permits each of those characters in a field name.
    const Object headers = Json(R"({"Referer":"a\r\nX-Evil: 1","Bad Name":"x","X-Nul":"a\u0000b",
        "X-Lf":"a\nb","":"e","X-Number":5,"Cookie":"k=v","T~!#$%&'*+-.^_`|":"ok"})");
    EXPECT_EQ(YoutubeDlHeaderLines(headers), "Cookie: k=v\r\nT~!#$%&'*+-.^_`|: ok\r\n");
    // A lone CR is enough to drop a line. When no line survives, the comment is not set at all,
    // rather than set to empty text.
    auto none = Describe(R"({"url":"u","http_headers":{"X":"a\rb"}})");
    EXPECT_FALSE(sa::GetComment(none->props, "http_headers"));
}

TEST(YoutubeDlFormats, VideoFactsAndPageSwitches) {
    // The first object is the video, the second the whole answer around it. The video has no
    // extractor here, so the site comes from the answer, cut at the colon: "a:b" gives "a".
    const auto facts =
        ReadVideoFacts(Json(R"({"duration":12,"is_live":false})"), Json(R"({"extractor":"a:b"})"));
    EXPECT_EQ(facts.duration, 12.0);
    EXPECT_EQ(facts.live, false);
    EXPECT_EQ(facts.site, "a");
    EXPECT_EQ(
        ReadVideoFacts(Json(R"({"duration":1.5,"extractor":"own"})"), Json(R"({"extractor":"top"})")).site,
        "own");
    // A duration given as a string is not read, even when it holds digits, and the optional stays
    // empty.
    EXPECT_FALSE(ReadVideoFacts(Json(R"({"duration":"1"})"), {}).duration);

    using Args = std::vector<std::string>;
    // The "--" ends the switches, so whatever follows it is taken as an address. The "-abc" case
    // below depends on this, since it would otherwise look like a switch.
    EXPECT_EQ(YoutubeDlPageSwitches(Url("http://a.test/v?x=1")),
              (Args{"--no-playlist", "--playlist-end", "1", "-J", "--", "http://a.test/v?x=1"}));
    // An entry's pseudo-URL is unpacked, so the program receives the inner "-abc". Without an
    // index there is no playlist range to ask for.
    EXPECT_EQ(YoutubeDlPageSwitches(EntryPseudoUrl("-abc")), (Args{"--no-playlist", "-J", "--", "-abc"}));
    const std::string index = "7";
    // The index serves as both start and end, so the range 7 to 7 selects exactly one entry of the
    // playlist.
    EXPECT_EQ(YoutubeDlPageSwitches(EntryPseudoUrl("http://p.test/l", &index)),
              (Args{"--no-playlist", "--playlist-start", "7", "--playlist-end", "7", "-J", "--",
                    "http://p.test/l"}));
}

TEST(YoutubeDlPlaylists, PagesOfFiftyAndTheNextPageItem) {
    auto playlist = std::make_shared<sa::Media>();
    playlist->props.Set("site", "s");
    // Builds an answer with n entries. The tests need exact counts, because whether a next page
    // exists depends on the page being full.
    auto entries = [](int n) {
        std::string text = R"({"_type":"playlist","webpage_url":"http://p.test/l","entries":[)";
        for (int i = 0; i < n; ++i)
            text += std::string(i ? "," : "") + R"({"_type":"url","url":"http://p.test/v)" +
                    std::to_string(i) + "\"}";
        return Json(text + "]}");
    };
    // The first page's URL carries neither pos nor limit. They then count as 0 and 50, which the
    // switches checked below confirm.
    const util::Url first = PlaylistItemsUrl("http://p.test/l");
    EXPECT_EQ(first.ToString(), "playlist://youtube-dl?url=http%3A%2F%2Fp.test%2Fl");

    // Fifty entries fill the default page, so a further item is offered whose position is the old
    // one plus the limit: 0 + 50 = 50.
    const auto full = ListPlaylistItems(entries(50), first, *playlist, {});
    ASSERT_EQ(full.entries.size(), 50u);
    ASSERT_TRUE(full.nextPage);
    const util::Url next = Url(Prop(full.nextPage->props, "url"));
    EXPECT_TRUE(IsPseudoUrl(next, "playlist"));
    EXPECT_EQ(Query(next, "pos"), "50");
    EXPECT_EQ(Query(next, "limit"), "50");
    EXPECT_EQ(Query(next, "url"), "http://p.test/l");
    EXPECT_EQ(Prop(full.nextPage->props, "feed_item"), "true");
    EXPECT_EQ(Prop(full.nextPage->props, "site"), "s");
    using Args = std::vector<std::string>;
    // The position counts from zero, but the program counts from one and includes the end.
    // Position 50 with limit 50 therefore becomes start 50 + 1 = 51 and end 50 + 50 = 100.
    EXPECT_EQ(YoutubeDlPlaylistItemsSwitches(next),
              (Args{"--flat-playlist", "--yes-playlist", "--playlist-start", "51", "--playlist-end", "100",
                    "-J", "--", "http://p.test/l"}));
    // Indexes 3 and 5 are the values that follow --playlist-start and --playlist-end. A change in
    // the order of the switches would shift them.
    EXPECT_EQ(YoutubeDlPlaylistItemsSwitches(first)[3], "1");
    EXPECT_EQ(YoutubeDlPlaylistItemsSwitches(first)[5], "50");

    // A limit in the URL replaces the default: position 20 with limit 10 asks for 21 to 30, and
    // ten entries are then a full page whose successor starts at 30.
    const util::Url tens = Url("playlist://youtube-dl?url=x&limit=10&pos=20");
    const auto tensArgs = YoutubeDlPlaylistItemsSwitches(tens);
    EXPECT_EQ(tensArgs[3], "21");
    EXPECT_EQ(tensArgs[5], "30");
    const auto tenPage = ListPlaylistItems(entries(10), tens, *playlist, {});
    ASSERT_TRUE(tenPage.nextPage);
    EXPECT_EQ(Query(Url(Prop(tenPage.nextPage->props, "url")), "pos"), "30");

    // One entry short of the limit is taken as the end of the playlist, so no next page is
    // offered.
    EXPECT_FALSE(ListPlaylistItems(entries(49), first, *playlist, {}).nextPage);
    EXPECT_EQ(YoutubeDlPlaylistItemsSwitches(Url("playlist://youtube-dl?url=x&pos=abc&limit=-"))[3], "1")
        << "non-numeric figures count as 0";
    // Start is position plus one, 2147483647 + 1 = 2147483648, which no longer fits a signed
    // 32-bit integer. The sum has to be made in a wider type.
    EXPECT_EQ(YoutubeDlPlaylistItemsSwitches(Url("playlist://youtube-dl?url=x&pos=2147483647&limit=1"))[3],
              "2147483648");
    // A first look at a playlist asks for one entry at most, as it needs the playlist's own
    // description rather than its contents.
    EXPECT_EQ(
        YoutubeDlPlaylistSwitches(Url("http://p.test/l")),
        (Args{"--flat-playlist", "--yes-playlist", "--playlist-end", "1", "-J", "--", "http://p.test/l"}));
}

TEST(YoutubeDlPlaylists, EntriesAndTheirErrorLines) {
    // Eleven entries, each for one branch. "abc" is not a web address and gets wrapped. Those with
    // the playlist's own address need an index to be told apart. The one without an index is
    // listed and reported as well. The two hopeless ones share a single error line, and the bare 5
    // yields neither an entry nor a line of its own. The last ones cover the _type values.
    const Object top = Json(R"({"_type":"playlist","webpage_url":"http://p.test/l","extractor":"x:tab",
        "title":"List","channel":"Owner","channel_url":"http://p.test/c","entries":[
        {"_type":"url","url":"abc","uploader":"Someone else","channel":"Own channel"},
        {"webpage_url":"http://p.test/l","playlist_index":7,"duration":61,"is_live":false},
        {"webpage_url":"http://p.test/l"},
        {"webpage_url":"http://p.test/other","duration":2.5},
        {"title":"hopeless 1"}, {"title":"hopeless 2"}, 5,
        {"_type":"url_transparent"},
        {"_type":"playlist","webpage_url":"http://p.test/nested"},
        {"_type":"playlist"},
        {"_type":"video"}]})");
    // Metadata as the base maps it, reduced to the members used here.
    const MetadataReader metadata = [](const Object& object, sa::Media& media) {
        // A member missing from the object leaves its property unset, so an entry without a title
        // does not get an empty one.
        for (const auto& [key, field] :
             {std::pair{"title", sa::Property::title}, std::pair{"channel", sa::Property::channel_title},
              std::pair{"channel_url", sa::Property::channel_url}})
            if (auto it = object.find(key); it != object.end())
                sa::SetMediaProperty(media, field, it->second.get_str());
    };
    // The playlist must be described before its items are listed, because the listing copies site,
    // channel, title and address from it into each entry.
    auto playlist = DescribeYoutubeDlPlaylist(top, metadata);
    EXPECT_EQ(Prop(playlist->props, "site"), "x");
    const auto listing = ListPlaylistItems(top, PlaylistItemsUrl("http://p.test/l"), *playlist, metadata);

    std::vector<std::string> urls;
    for (const auto& entry : listing.entries) {
        urls.push_back(Prop(entry->props, "url"));
        EXPECT_EQ(Prop(entry->props, "feed_item"), "true");
        EXPECT_EQ(Prop(entry->props, "site"), "x");
        EXPECT_EQ(Prop(entry->props, "media.channel_title"), "Owner")
            << "entries take the playlist's channel";
        EXPECT_EQ(Prop(entry->props, "media.channel_url"), "http://p.test/c");
        EXPECT_EQ(Prop(entry->props, "media.playlist_title"), "List");
        EXPECT_EQ(Prop(entry->props, "media.playlist_url"), "http://p.test/l");
    }
    // The entries keep the order of the answer. A nested playlist turns into a playlist
    // pseudo-URL, so opening it lists its items instead of looking for a video.
    EXPECT_EQ(urls, (std::vector<std::string>{
                        "https://youtube-dl?url=abc",
                        "https://youtube-dl?playlist_index=7&url=http%3A%2F%2Fp.test%2Fl", "http://p.test/l",
                        "http://p.test/other", "playlist://youtube-dl?url=http%3A%2F%2Fp.test%2Fnested"}));
    // The checks below index into the list, so a wrong count has to stop the test here.
    ASSERT_EQ(listing.entries.size(), 5u);
    EXPECT_EQ(Prop(listing.entries[1]->props, "duration"), "61");
    EXPECT_EQ(Prop(listing.entries[1]->props, "live"), "false");
    EXPECT_EQ(Prop(listing.entries[3]->props, "duration"), "<none>") << "a real duration is not read";
    EXPECT_EQ(listing.errors, (std::vector<std::string>{
                                  "entry url matches playlist url and there are no playlist_index field",
                                  "neither _type=url nor webpage_url was found in entry",
                                  "entry with _type=url_transparent does not have url field",
                                  "entry with _type=playlist does not have webpage_url field",
                                  "unsupported entry field _type: video"}));
    // Eleven entries are fewer than the default page of fifty, whatever number of them could be
    // used.
    EXPECT_FALSE(listing.nextPage);
}

TEST(YoutubeDlSearch, TheSearchTermFollowsTheSettings) {
    // Builds the address as a search would carry it: the settings message is serialized, encoded
    // as URL-safe Base64 and put in the ssc parameter beside the query.
    auto withSettings = [](int source, int order, std::optional<int> limit) {
        ssc_ytdl::Search settings;
        settings.set_source(ssc_ytdl::Source(source));
        settings.set_order(ssc_ytdl::Order(order));
        // An unset limit and a limit of zero are different cases. Without the field the term says
        // 50, while an explicit 0 gives "ytsearch0".
        if (limit) settings.set_limit(*limit);
        util::QueryParams query;
        query.SetString("query", "lo fi");
        query.SetString("ssc", util::Base64UrlEncode(settings.SerializeAsString()));
        return Url("search://youtube-dl?" + query.ToString());
    };
    // Source 1 selects "scsearch", and order 1 then changes nothing; with source 0, order 1 gives
    // "ytsearchdate". An ssc that cannot be decoded falls back to the defaults. In the last row
    // "CAEQ" decodes to 08 01 10: field 1 is complete with the value 1, field 2 has a tag but no
    // value, and the source read before the cut is still used.
    struct Case {
        util::Url url;
        const char* term;
    } cases[] = {
        {Url("search://youtube-dl?query=lo+fi"), "ytsearch50:lo fi"},
        {Url("search://youtube-dl"), "ytsearch50:"},
        {withSettings(1, 1, std::nullopt), "scsearch50:lo fi"},
        {withSettings(0, 1, std::nullopt), "ytsearchdate50:lo fi"},
        {withSettings(0, 0, 0), "ytsearch0:lo fi"},
        {withSettings(0, 0, 7), "ytsearch7:lo fi"},
        {Url("search://youtube-dl?query=q&ssc=*not*base64*"), "ytsearch50:q"},
        {Url("search://youtube-dl?query=-x&ssc=CAE"), "scsearch50:-x"}, // 08 01, read to its end
        {Url("search://youtube-dl?query=q&ssc=CAEQ"), "scsearch50:q"},  // cut inside field 2
    };
    for (const auto& c : cases)
        EXPECT_EQ(YoutubeDlSearchSwitches(c.url),
                  (std::vector<std::string>{"--flat-playlist", "-J", "--", c.term}))
            << c.url.ToString();
}

TEST(YoutubeDlSearch, EntriesOfAnAnswer) {
    // Two entries are usable. The three untyped ones repeat one error and must report it once, or
    // a long answer would flood the user with equal lines.
    const Object top = Json(R"({"_type":"playlist","extractor":"a:b","entries":[
        {"_type":"url","url":"http://v.test/1","duration":212.5,"is_live":true,"title":"T"},
        {"_type":"url","url":"id1","duration":60},
        {"title":"untyped 1"},{"title":"untyped 2"},{"title":"untyped 3"},
        {"_type":"url_transparent"},{"_type":"video","url":"http://v.test/2"}]})");
    int read = 0;
    const auto listing = ListSearchEntries(top, [&](const Object&, sa::Media&) { ++read; });
    ASSERT_EQ(listing.entries.size(), 2u);
    // The metadata reader ran for the two accepted entries and for none of the five rejected ones.
    EXPECT_EQ(read, 2);
    const auto& first = listing.entries[0]->props;
    EXPECT_EQ(Prop(first, "url"), "http://v.test/1");
    EXPECT_EQ(Prop(first, "site"), "a");
    EXPECT_EQ(Prop(first, "feed_item"), "true");
    EXPECT_EQ(Prop(first, "live"), "true");
    // Only whole seconds are taken from a search entry, so 212.5 leaves the duration unset while
    // the 60 of the second entry is read.
    EXPECT_EQ(Prop(first, "duration"), "<none>");
    EXPECT_EQ(Prop(listing.entries[1]->props, "url"), "https://youtube-dl?url=id1");
    EXPECT_EQ(Prop(listing.entries[1]->props, "duration"), "60");
    EXPECT_EQ(listing.errors,
              (std::vector<std::string>{"_type=url not found in entry",
                                        "entry with _type=url_transparent does not have url field",
                                        "unsupported entry field _type: video"}));
    // An answer without _type and extractor is still gone through, and its three empty entries
    // again give one line.
    const auto untyped = ListSearchEntries(Json(R"({"entries":[{},{},{}]})"), {});
    EXPECT_TRUE(untyped.entries.empty());
    EXPECT_EQ(untyped.errors.size(), 1u);
}

// ---------------------------------------------------------------------------
// Runs of the extractors on a task

namespace {

using video_test::YtdlStub;
using Args = std::vector<std::string>;

// These switches come ahead of a job's own in the runs checked below, so a new common switch needs
// to be added in this one place.
const Args kCommon{"--no-call-home", "--youtube-skip-dash-manifest"};

// The first list is taken by value, so appending to it leaves kCommon unchanged for the next test.
Args With(Args first, const Args& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// What one task reports, with the media it found.
class Events : public video_test::RecordingEvents {
public:
    // The base records the event first, and the inherited mutex is taken only after that call has
    // returned. The list is filled from the task's side while a test may read it, so both sides
    // take the same mutex.
    void MediaFound(int64_t task, const sa::MediaList& list) override {
        RecordingEvents::MediaFound(task, list);
        std::lock_guard lock(m);
        media.insert(media.end(), list.begin(), list.end());
    }
    // Returns a copy of the list, so a test can go through it after the lock is released. The
    // media objects themselves are shared with the task.
    sa::MediaList Media() {
        std::lock_guard lock(m);
        return media;
    }
    sa::MediaList media;
};

struct Task {
    // The scheduler is built last because it is given the context and the events. The properties
    // are set before that, so a job sees them from its start.
    explicit Task(video_test::Props props = {}) {
        video_test::core();
        context = std::make_shared<ctx::MutableImplMT>();
        for (const auto& [k, v] : props)
            context->Set(k, v);
        events = std::make_shared<Events>();
        scheduler = std::make_unique<task::Scheduler>(context, util::abort::never(), events, 3);
    }
    // Runs X on url as a job of the task and waits for the task's end.
    template <typename X> void Run(const std::string& url) {
        // The address is copied into the job, since Post may return before the job runs. The
        // extractor lives on the job's own stack and reports through the callback of the
        // scheduler.
        scheduler->Post([this, url] {
            task::Callback& callback = scheduler->GetCallback();
            X extractor({}, Url(url), callback, *scheduler->Context());
            extractor.Execute();
        });
        // A failed ASSERT returns from Run alone, not from the test that called it, so the test's
        // own checks still run after a task that did not end.
        ASSERT_TRUE(events->WaitEnded());
    }
    std::vector<std::string> Lines(int32_t kind) { return events->LineTexts(kind); }
    // Members are destroyed in reverse order, so the scheduler goes before this object drops its
    // references to the events and the context it was built with.
    std::shared_ptr<ctx::MutableImplMT> context;
    std::shared_ptr<Events> events;
    std::unique_ptr<task::Scheduler> scheduler;
};

class YoutubeDlRuns : public video_test::SettingsTest {
protected:
    void SetUp() override {
        video_test::SettingsTest::SetUp();
        // The program's settings object outlives a single test. Without this reset, a path set by
        // an earlier Answer would still be in force here, and the test without a program would
        // find one.
        ytdl::TheYoutubeDl().SetPath("");
    }
    void TearDown() override {
        // The path is cleared while the stub still exists, as the fixture's members are destroyed
        // only after TearDown. The shared object is thus not left pointing at a stub that is gone.
        ytdl::TheYoutubeDl().SetPath("");
        video_test::SettingsTest::TearDown();
    }
    // Answers every run with stdout.
    void Answer(const std::string& stdout_text) {
        // Each call makes a new stub, so its list of runs starts empty. A test that answers
        // several times counts only the runs since the latest answer, and the path has to be set
        // again.
        stub = std::make_unique<YtdlStub>(Object{{"*", Object{{"stdout", stdout_text}}}});
        ytdl::TheYoutubeDl().SetPath(stub->path());
    }
    static std::vector<std::string> Debug(video_test::LogRecorder& log) {
        std::vector<std::string> texts;
        // Only debug records that belong to no task are collected; lines addressed to a task are
        // read through Lines instead.
        for (const auto& record : log.records())
            if (record.severity == util::log::Severity::debug && !record.task)
                texts.push_back(record.message);
        return texts;
    }
    std::unique_ptr<YtdlStub> stub;
};

bool Has(const std::vector<std::string>& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

} // namespace

TEST_F(YoutubeDlRuns, AVideosFormatsArePostedAndCounted) {
    // Four formats, two of which are usable. The first is refused for its protocol, the third for
    // its missing address, and neither may stop the ones that follow.
    Answer(R"({"extractor":"deridod","title":"Clip","duration":10,"formats":[
        {"url":"http://f.test/0","protocol":"f4m"},
        {"url":"http://f.test/1","format_id":"140","acodec":"mp4a.40.2","vcodec":"none","abr":128},
        {"format_id":"nourl"},
        {"url":"http://f.test/2","ext":"webm","vcodec":"vp9","acodec":"none","height":1080,"width":1920}]})");
    // The recorder has to exist before the run, since the debug lines about skipped formats are
    // written while the extractor works.
    video_test::LogRecorder log;
    Task task;
    task.Run<task::extractor::YoutubeDlPage>("https://v.test/watch?v=1");
    EXPECT_EQ(stub->Runs(), (std::vector<Args>{With(kCommon, {"--no-playlist", "--playlist-end", "1", "-J",
                                                              "--", "https://v.test/watch?v=1"})}));
    const auto media = task.events->Media();
    ASSERT_EQ(media.size(), 2u);
    std::vector<std::string> urls;
    for (const auto& m : media)
        urls.push_back(Prop(m->props, "url"));
    // Sorting keeps the check independent of the order in which the media are posted.
    std::sort(urls.begin(), urls.end());
    EXPECT_EQ(urls, (std::vector<std::string>{"http://f.test/1", "http://f.test/2"}));
    for (const auto& m : media) {
        EXPECT_EQ(Prop(m->props, "duration"), "10");
        EXPECT_EQ(Prop(m->props, "site"), "deridod");
        // The program said nothing about dash for itag 140, so this flag shows that the extractor
        // passes a table to the description of the format.
        if (Prop(m->props, "url") == "http://f.test/1") {
            EXPECT_EQ(Prop(m->props, "yt_itag"), "140");
            EXPECT_EQ(Prop(m->props, "dash"), "true") << "the itag table's row";
        }
    }
    // The expected count covers the formats that became media: four in the answer less two skipped
    // makes 2.
    EXPECT_EQ(Prop(*task.context, "expected_clips_count"), "2");
    EXPECT_TRUE(Has(Debug(log), "skipped format from youtube-dl: 'f4m' protocol is unsupported"));
    EXPECT_TRUE(Has(Debug(log), "skipped format from youtube-dl: no 'url' field"));
    // The title is looked for among the reported property events rather than on the media, and one
    // matching event is enough.
    bool titled = false;
    for (const auto& [kind, text] : task.events->properties)
        titled |= kind == sa::Property::title && text == "Clip";
    EXPECT_TRUE(titled);
}

TEST_F(YoutubeDlRuns, WhatTheAnswerIsDecidesWhatIsRead) {
    // An empty formats list makes the answer itself the format. A playlist is reported by its
    // address and its entries are not opened, unless the context says that a video from a playlist
    // is wanted; then the entry is read as media. A playlist without an address and an unknown
    // _type both end in a warning.
    struct Case {
        const char* answer;
        video_test::Props context;
        std::size_t media;
        int32_t kind;
        const char* line; // "" for none
    } cases[] = {
        {R"({"url":"http://f.test/v","ext":"mp4","formats":[]})", {}, 1, 0, ""},
        {R"({"_type":"video","url":"http://f.test/v"})", {}, 1, 0, ""},
        {R"({"_type":"playlist","webpage_url":"http://p.test/l","entries":[{"url":"http://f.test/e"}]})",
         {},
         0,
         sa::Notification::FEED_URL,
         "http://p.test/l"},
        {R"({"_type":"playlist","entries":[]})",
         {},
         0,
         sa::Notification::WARNING,
         "no webpage_url field in playlist"},
        {R"({"_type":"foo","url":"http://f.test/v"})",
         {},
         0,
         sa::Notification::WARNING,
         "unexpected '_type' field: foo"},
        {R"({"_type":"playlist","entries":[{"url":"http://f.test/e"}]})",
         {{"ytdl_video_from_playlist", "true"}},
         1,
         0,
         ""},
    };
    for (const auto& c : cases) {
        Answer(c.answer);
        // A new task for each row keeps media and lines of one answer out of the checks of the
        // next.
        Task task(c.context);
        task.Run<task::extractor::YoutubeDlPage>("https://v.test/watch");
        EXPECT_EQ(task.events->Media().size(), c.media) << c.answer;
        // The kind matters only when the row has a line. A row without one demands that no warning
        // was given.
        if (*c.line)
            EXPECT_TRUE(Has(task.Lines(c.kind), c.line)) << c.answer;
        else
            EXPECT_TRUE(task.Lines(sa::Notification::WARNING).empty()) << c.answer;
    }
}

TEST_F(YoutubeDlRuns, AnEntryPseudoUrlAsksForItsPosition) {
    Answer(R"({"url":"http://f.test/v"})");
    Task task;
    const std::string index = "7";
    // The inner address starts with a dash on purpose. It passes through the encoding of the
    // pseudo-URL and back, and must arrive unchanged behind the "--".
    task.Run<task::extractor::YoutubeDlPage>(EntryPseudoUrl("-http://p.test/l", &index).ToString());
    EXPECT_EQ(stub->Runs(),
              (std::vector<Args>{With(kCommon, {"--no-playlist", "--playlist-start", "7", "--playlist-end",
                                                "7", "-J", "--", "-http://p.test/l"})}));
    EXPECT_EQ(task.events->Media().size(), 1u);
}

TEST_F(YoutubeDlRuns, PlaylistsAreListedPageByPage) {
    // The three stages follow what a user does: opening the playlist gives one item, opening that
    // item gives a page of entries, and the page ends in the address of the next page.
    Answer(R"({"_type":"playlist","title":"List","extractor":"x:tab","webpage_url":"http://p.test/l"})");
    Task first;
    first.Run<task::extractor::YoutubeDlPlaylist>("http://p.test/l?list=1");
    EXPECT_EQ(stub->Runs(),
              (std::vector<Args>{With(kCommon, {"--flat-playlist", "--yes-playlist", "--playlist-end", "1",
                                                "-J", "--", "http://p.test/l?list=1"})}));
    auto items = first.events->Media();
    ASSERT_EQ(items.size(), 1u);
    // The item is built from the address that was asked for, with its "?list=1", and not from the
    // webpage_url of the answer, which lacks it. The same address has to reach the program on the
    // later pages.
    EXPECT_EQ(Prop(items[0]->props, "url"), "playlist://youtube-dl?url=http%3A%2F%2Fp.test%2Fl%3Flist%3D1");
    EXPECT_EQ(Prop(items[0]->props, "feed_item"), "true");
    EXPECT_EQ(Prop(items[0]->props, "site"), "x");

    // Fifty entries are one full page, the smallest number that makes a next-page item appear.
    std::string page = R"({"_type":"playlist","title":"List","webpage_url":"http://p.test/l","entries":[)";
    for (int i = 0; i < 50; ++i)
        page += std::string(i ? "," : "") + R"({"_type":"url","url":"http://v.test/)" + std::to_string(i) +
                R"(","title":"Entry"})";
    Answer(page + "]}");
    Task second;
    second.Run<task::extractor::YoutubeDlPlaylistItems>(Prop(items[0]->props, "url"));
    const auto entries = second.events->Media();
    // Fifty entries and the next-page item make 51. That item comes last, at index 50.
    ASSERT_EQ(entries.size(), 51u);
    EXPECT_EQ(Prop(entries[0]->props, "media.title"), "Entry");
    EXPECT_EQ(Prop(entries[0]->props, "media.playlist_title"), "List");
    const std::string next = Prop(entries[50]->props, "url");
    EXPECT_EQ(Query(Url(next), "pos"), "50");

    Answer(R"({"_type":"playlist","entries":[]})");
    Task third;
    third.Run<task::extractor::YoutubeDlPlaylistItems>(next);
    // The count is one because the latest Answer replaced the stub; the runs of the two earlier
    // stages went to other stubs.
    ASSERT_EQ(stub->Runs().size(), 1u);
    EXPECT_EQ(stub->Runs()[0],
              With(kCommon, {"--flat-playlist", "--yes-playlist", "--playlist-start", "51", "--playlist-end",
                             "100", "-J", "--", "http://p.test/l?list=1"}));
    EXPECT_TRUE(third.events->Media().empty()) << "a short page ends the playlist";

    // An answer that is no playlist gives a warning and no media, even though the program itself
    // ran without trouble.
    Answer(R"({"_type":"video"})");
    Task notList;
    notList.Run<task::extractor::YoutubeDlPlaylistItems>(next);
    EXPECT_EQ(notList.Lines(sa::Notification::WARNING),
              (std::vector<std::string>{"field _type is not a playlist: video"}));
    EXPECT_TRUE(notList.events->Media().empty());
}

TEST_F(YoutubeDlRuns, ASearchRunsBehindTheMarkerAndGivesFeedEntries) {
    Answer(R"({"_type":"playlist","extractor":"youtube:search","entries":[
        {"_type":"url","url":"http://v.test/1","title":"One","duration":212.5},{"title":"untyped"}]})");
    Task task;
    task.Run<task::extractor::YoutubeDlSearch>("search://youtube-dl?query=-lo+fi");
    // The plus sign decodes to a space. The term's own dash sits behind the search prefix, and the
    // whole term behind the "--".
    EXPECT_EQ(stub->Runs(),
              (std::vector<Args>{With(kCommon, {"--flat-playlist", "-J", "--", "ytsearch50:-lo fi"})}));
    const auto media = task.events->Media();
    ASSERT_EQ(media.size(), 1u);
    EXPECT_EQ(Prop(media[0]->props, "site"), "youtube");
    EXPECT_EQ(Prop(media[0]->props, "media.title"), "One");
    EXPECT_EQ(Prop(media[0]->props, "duration"), "<none>");
    // An entry without _type is reported but does not cost the usable entry beside it.
    EXPECT_EQ(task.Lines(sa::Notification::WARNING),
              (std::vector<std::string>{"_type=url not found in entry"}));
}

TEST_F(YoutubeDlRuns, UnsafeHeaderLinesNeverReachTheProbesRequest) {
    video_test::TestDir dir;
    ::chmod(dir.path().c_str(), 0755);
    // Makes a two-second tone in AAC, so the probe has a real file to open and can report a codec.
    video_test::make("-f lavfi -i sine=f=440:d=2 -c:a aac", dir / "tone.m4a");
    // The server answers whatever path is requested with that file and keeps the request heads for
    // the checks below.
    kvtest::httpStub server(dir.path(), "{'*': [{'file': '" + dir / "tone.m4a" + "'}]}");
    // The manager has to run before the task starts, because the probe's requests go through it.
    inet::StartManager();
    settings::analysis_probe.set(true);
    // Of the three headers only X-Good may be sent. The Referer holds a line break that would
    // begin a header of its own, and the third has a space in its name.
    Answer(R"({"formats":[{"url":")" + server.url("/tone.m4a") +
           R"(","ext":"m4a","http_headers":{"Referer":"a\r\nX-Evil: 1","X-Good":"yes","Bad Name":"x"}}]})");
    Task task;
    task.Run<task::extractor::YoutubeDlPage>("https://v.test/watch");
    inet::StopManager();
    const auto media = task.events->Media();
    ASSERT_EQ(media.size(), 1u);
    EXPECT_EQ(StreamProp(*media[0], 1, "codec_name"), "aac") << "probed";
    const auto requests = server.requests();
    // With no request recorded the loop below would check nothing and the test would pass without
    // having shown anything.
    ASSERT_FALSE(requests.empty());
    for (const auto& request : requests) {
        EXPECT_EQ(request.header("X-Good"), "yes") << request.head;
        EXPECT_FALSE(request.hasHeader("X-Evil")) << request.head;
        // The raw head is searched as well as the parsed names, which also finds the text when it
        // has been folded into the value of another header.
        EXPECT_EQ(request.head.find("X-Evil"), std::string::npos);
    }
}

TEST_F(YoutubeDlRuns, LocalAddressesInTheProgramsAnswerAreNeverOpened) {
    video_test::TestDir dir;
    // A FIFO is used as the target because it can show whether something opened it for reading,
    // even when the opening brought no media.
    video_test::ReaderCountingFifo fifo(dir / "fifo");
    inet::StartManager();
    // One file address, one relative path under another local scheme and one web address. The last
    // shows that the answer was read and that the local ones were left out individually.
    Answer(R"({"formats":[{"url":"file://)" + dir / "fifo" + R"(","ext":"mp4"},{"url":"tmp://../x","ext":"mp4"},)"
           R"({"url":"http://f.test/v","ext":"mp4"}]})");
    // Both settings matter. With the probe on, an address would be opened at once; with it off,
    // the address would be posted for something else to open later.
    for (const bool probe : {true, false}) {
        settings::analysis_probe.set(probe);
        Task task;
        task.Run<task::extractor::YoutubeDlPage>("https://v.test/watch");
        EXPECT_EQ(fifo.readers(), 0) << probe;
        std::vector<std::string> urls;
        for (const auto& m : task.events->Media()) urls.push_back(Prop(m->props, "url"));
        // Probed, the web address fails on this loopback-only network.
        EXPECT_EQ(urls, probe ? std::vector<std::string>{} : std::vector<std::string>{"http://f.test/v"});
    }
    inet::StopManager();
}

// ---------------------------------------------------------------------------
// Provider lookup

namespace {

// Atomic, because the provider runs as a job of the scheduler while the test reads the count from
// its own thread.
std::atomic<int> g_ownRuns{0};

// A site of the test's own: pages of "own.test", canonical under "/c".
class OwnProvider : public task::extractor::PageProvider {
public:
    explicit OwnProvider(util::Url url) : url(std::move(url)) {}
    util::Url GetUrl() override { return url; }
    // The canonical address is fixed and differs from the one passed in, so a test can tell
    // whether an answer came from this provider or from a wrapper's default.
    util::Url GetCanonicalUrl() override { return Url("https://own.test/c"); }
    void Start(task::Callback&) override {}
    // Counts the run and reports no media. That is what lets the program's turn after it be
    // observed.
    void Run(task::Callback&) override { ++g_ownRuns; }
    util::Url url;
};

class OwnFactory : public task::extractor::PageFactory {
public:
    std::string GetName() override { return "Own Site"; }
    std::shared_ptr<task::extractor::PageProvider> Create(util::Url url, bool) override {
        // A null result tells the lookup that this factory does not take the address, so other
        // hosts in these tests are unaffected by it.
        if (url.host() != "own.test") return nullptr;
        return std::make_shared<OwnProvider>(url);
    }
};
// The existence of this object registers the factory for the whole test program. Nothing else
// refers to it.
service_factory_single_t<OwnFactory> g_ownFactory;

using task::extractor::FindFeedProvider;
using task::extractor::FindPageProvider;
using task::extractor::YoutubeDlPageProvider;
using task::extractor::YoutubeDlPlaylistProvider;

// Gives null both for an empty provider and for one of another type. The pointer is borrowed: with
// a lookup's temporary result as argument, it is good only until the end of that full expression.
template <typename T, typename P> const T* As(const std::shared_ptr<P>& provider) {
    return dynamic_cast<const T*>(provider.get());
}

} // namespace

TEST_F(YoutubeDlRuns, WithoutAProgramTheLookupsGiveWhatTheFactoriesGive) {
    EXPECT_FALSE(FindPageProvider(Url("https://a.test/v"), false));
    EXPECT_FALSE(FindFeedProvider(Url("https://a.test/l"), false));
    std::string name;
    auto own = FindPageProvider(Url("https://own.test/v"), false, &name);
    EXPECT_TRUE(As<OwnProvider>(own));
    EXPECT_EQ(name, "Own Site");
    // The search pseudo-URL is recognized by its own factory, so the lookup succeeds even with no
    // program set.
    EXPECT_TRUE(As<task::extractor::YoutubeDlSearchProvider>(
        FindFeedProvider(Url("search://youtube-dl?query=x"), false)));
}

TEST_F(YoutubeDlRuns, WithAProgramWebUrlsComeWrapped) {
    // An empty answer will do, as the lookups only need a program to be set; it is run later in
    // this test, once.
    Answer("{}");
    std::string name = "untouched";
    const util::Url plain = Url("https://a.test/v?x=1");
    auto page = FindPageProvider(plain, false, &name);
    // The pointer refers into page, which has to stay alive while wrap is used.
    const auto* wrap = As<YoutubeDlPageProvider>(page);
    ASSERT_TRUE(wrap);
    EXPECT_FALSE(wrap->wrapped);
    EXPECT_EQ(page->GetUrl().ToString(), plain.ToString());
    EXPECT_EQ(page->GetCanonicalUrl().ToString(), plain.ToString());
    EXPECT_EQ(page->GetStartTime(), 0);
    EXPECT_EQ(name, "untouched") << "no factory took the URL";
    EXPECT_FALSE(FindPageProvider(plain, true)) << "a sure lookup keeps the filter out and takes nothing";
    // Only web schemes are wrapped. The pseudo host does not help an ftp address either.
    EXPECT_FALSE(FindPageProvider(Url("ftp://a.test/v"), false));
    EXPECT_FALSE(FindPageProvider(Url("ftp://youtube-dl/v"), false));

    // A site's provider goes behind the program's, which answers through it.
    auto own = FindPageProvider(Url("https://own.test/v"), false, &name);
    const auto* ownWrap = As<YoutubeDlPageProvider>(own);
    ASSERT_TRUE(ownWrap);
    EXPECT_TRUE(As<OwnProvider>(ownWrap->wrapped));
    EXPECT_EQ(name, "Own Site");
    EXPECT_EQ(own->GetCanonicalUrl().ToString(), "https://own.test/c");
    // The start time set on the wrapper must reach the wrapped provider, or the site's analysis
    // would begin at another position than the program's.
    own->SetStartTime(12.5);
    EXPECT_EQ(ownWrap->wrapped->GetStartTime(), 12.5);
    EXPECT_EQ(own->GetStartTime(), 12.5);
    g_ownRuns = 0;
    Task task;
    // The job captures by reference, so own and task have to outlive it; the wait below keeps them
    // in scope until the task has ended.
    task.scheduler->Post([&] { own->Run(task.scheduler->GetCallback()); });
    ASSERT_TRUE(task.events->WaitEnded());
    EXPECT_EQ(g_ownRuns, 1) << "the site's provider runs as the built-in analysis";
    // The single run also shows that the lookups and the getters above did not start the program.
    EXPECT_EQ(stub->Runs().size(), 1u) << "and, finding nothing, the program after it";

    // Feeds: web URLs wrapped unless the caller says no; the program's own
    // pseudo-URLs go to their factories unwrapped.
    EXPECT_TRUE(As<YoutubeDlPlaylistProvider>(FindFeedProvider(Url("https://a.test/l"), false)));
    EXPECT_FALSE(FindFeedProvider(Url("https://a.test/l"), true));
    auto search = FindFeedProvider(Url("search://youtube-dl?query=x"), false, &name);
    EXPECT_TRUE(As<task::extractor::YoutubeDlSearchProvider>(search));
    EXPECT_EQ(name, "youtube-dl Search");
    EXPECT_FALSE(FindFeedProvider(Url("search://other.test?query=x"), false));
    auto items = FindFeedProvider(task::extractor::PlaylistItemsUrl("https://p.test/l?list=2"), false, &name);
    ASSERT_TRUE(As<task::extractor::YoutubeDlPlaylistItemsProvider>(items));
    EXPECT_EQ(name, "youtube-dl Playlist Items");
    // The canonical address is the playlist's own, taken out of the pseudo-URL, rather than the
    // pseudo-URL itself.
    EXPECT_EQ(items->GetCanonicalUrl().ToString(), "https://p.test/l?list=2");
    EXPECT_FALSE(FindFeedProvider(Url("playlist://other.test?url=x"), false));
    EXPECT_FALSE(FindFeedProvider(task::extractor::EntryPseudoUrl("x"), true));

    // A search engine's redirect link is looked up as its target.
    const std::string redirect = std::string("http://www.") + site::search_engine_label +
                                 ".test/url?url=" + util::UrlEncode("https://own.test/r");
    // The target is own.test, which the test's factory takes, and the provider found must carry
    // the decoded target instead of the redirect link.
    auto target = FindPageProvider(Url(redirect), false);
    ASSERT_TRUE(target);
    EXPECT_EQ(target->GetUrl().ToString(), "https://own.test/r");
}

TEST_F(YoutubeDlRuns, TheFilterDecidesButNeverForThePseudoHost) {
    Answer("{}");
    // The first rule shuts out all hosts and the second lets the subdomains of d.test back in, so
    // a.d.test is allowed although "deny all" matches it too.
    settings::ytdl_filter.set("deny all\nallow .d.test\n");
    EXPECT_FALSE(FindPageProvider(Url("https://a.test/v"), false));
    // The filter decides about the program, not about the site's provider. Denied, own.test is
    // still found but comes back without the wrapper.
    EXPECT_TRUE(As<OwnProvider>(FindPageProvider(Url("https://own.test/v"), false))) << "returned unwrapped";
    EXPECT_TRUE(As<YoutubeDlPageProvider>(FindPageProvider(Url("https://a.d.test/v"), false)));
    EXPECT_FALSE(FindFeedProvider(Url("https://a.test/l"), false));
    // Both kinds of lookup must accept the pseudo host, although a web address gets no wrapper in
    // a sure lookup and the filter denies the rest. Such an address has no meaning except to the
    // program.
    for (const bool sure : {false, true}) {
        auto pseudo = FindPageProvider(task::extractor::EntryPseudoUrl("x"), sure);
        ASSERT_TRUE(As<YoutubeDlPageProvider>(pseudo)) << sure;
        EXPECT_EQ(pseudo->GetUrl().ToString(), "https://youtube-dl?url=x");
    }
    // The whole host has to match. A comparison by prefix would take "youtube-dl.test" for the
    // pseudo host and let it past the filter.
    EXPECT_FALSE(FindPageProvider(Url("http://youtube-dl.test/v"), true));
}
