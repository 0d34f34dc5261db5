// The subtitle source filter and its pins on the graph layer: a sink that
// records every text sample, tracks fetched from nginx on loopback (and
// from the providers' peer, stalling), lyrics files written by the test, and
// a symbolic link planted in the temporary folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "foundation/kv/tests/support/http_peers.h"
#include "foundation/kv/tests/support/net_peers.h"
#include "foundation/kv/tests/support/temp_folder.h"
#include "plugins/video/core/text/html.h"
#include "plugins/video/inet/http/manager.h"
#include "plugins/video/input/graph/filters/subtitle_cues.h"
#include "plugins/video/input/graph/filters/subtitle_filter.h"
#include "plugins/video/input/graph/tests/fake_filters.h"
#include "plugins/video/testing/inet_test_support.h"
#include "plugins/video/tests/support/video_test_env.h"

using namespace graph;

namespace {

// One sample as the sink saw it. Times are in units of 100 nanoseconds, so a millisecond is 10000,
// and they are relative to the position where delivery began; a cue already running then has a
// negative start.
struct Received {
    std::string text;
    REFERENCE_TIME start = 0, stop = 0;
    bool discontinuity = false;
};

// Takes subtitle samples and records them; counts flushes and ends.
class TextSink : public BaseFilter {
public:
    class Pin : public BaseInputPin {
    public:
        explicit Pin(TextSink* f) : BaseInputPin(f, &f->FilterLock(), "In"), sink_(f) {}
        // Any other type is turned down with S_FALSE, so a connection succeeds only if the source
        // offers subtitles as UTF-8.
        HRESULT CheckMediaType(const MediaType& mt) override {
            return mt.majortype == MEDIATYPE_Subtitle && mt.subtype == MEDIASUBTYPE_UTF8 ? S_OK : S_FALSE;
        }
        HRESULT Receive(IMediaSample* sample) override {
            // The base class goes first and decides whether the pin takes samples at present. What
            // it refuses is handed back to the sender and never recorded.
            HRESULT hr = BaseInputPin::Receive(sample);
            if (hr != S_OK) return hr;
            Received r;
            uint8_t* p = nullptr;
            sample->GetPointer(&p);
            // The text is copied, as the buffer belongs to the sample and may be reused after this
            // call. The length comes from the sample because the data has no terminator to rely on
            // and the buffer may be larger.
            r.text.assign(reinterpret_cast<char*>(p), std::size_t(sample->GetActualDataLength()));
            sample->GetTime(&r.start, &r.stop);
            r.discontinuity = sample->IsDiscontinuity() == S_OK;
            // Taken once the record is complete, so the lock that test threads wait on is held
            // just for the append and the wake-up.
            std::lock_guard g(sink_->lock);
            sink_->samples.push_back(std::move(r));
            sink_->changed.notify_all();
            return S_OK;
        }
        HRESULT EndOfStream() override {
            BaseInputPin::EndOfStream();
            std::lock_guard g(sink_->lock);
            // Counts up for the life of the sink and is not reset by a flush, so a test waits for
            // the first, second or third end by its running number.
            ++sink_->ends;
            sink_->changed.notify_all();
            return S_OK;
        }
        HRESULT BeginFlush() override {
            BaseInputPin::BeginFlush();
            std::lock_guard g(sink_->lock);
            ++sink_->flushes;
            // A flush discards what was delivered before it, so the records then hold the samples
            // of the latest run alone. No waiter is woken, since WaitEnds looks at the number of
            // ends.
            sink_->samples.clear();
            return S_OK;
        }

    private:
        // A plain pointer is enough: the pin is a member of the sink and cannot outlive it.
        TextSink* sink_;
    };

    TextSink() : BaseFilter(graph_test::kFakeClsid, "TextSink"), pin_(this) {}
    int GetPinCount() override { return 1; }
    BasePin* GetPin(int n) override { return n == 0 ? &pin_ : nullptr; }

    // Waits (the test's own timeout ends a hang) until the stream ended
    // `count` times.
    std::vector<Received> WaitEnds(int count) {
        std::unique_lock g(lock);
        // The condition is tested before sleeping, so an end that came earlier is not missed. The
        // records are then copied under the same lock, so the caller's list cannot change while it
        // is examined.
        changed.wait(g, [&] { return ends >= count; });
        return samples;
    }

    std::mutex lock; // guards the records
    std::condition_variable changed;
    std::vector<Received> samples;
    int ends = 0, flushes = 0;

private:
    Pin pin_;
};

// Two cues that touch: "a" runs from 0 to 1 s and "b" from 1 to 2 s. The shared boundary lets the
// tests check which cue belongs to the instant of 1 s.
const char* kTwoCues = "1\n00:00:00,000 --> 00:00:01,000\na\n\n2\n00:00:01,000 --> 00:00:02,000\nb\n\n";

// One subtitle pin connected to a text sink, on an owner with no other pins.
struct PinRig {
    // Declared ahead of the pin, which is constructed with a plain pointer to this filter; members
    // are destroyed in reverse order, so the owner outlives the pin.
    ComPtr<graph_test::FakeFilter> owner = graph_test::FakeFilter::Make({});
    std::unique_ptr<CSubtitleStream> pin;
    ComPtr<TextSink> sink = MakeObject<TextSink>();
    explicit PinRig(const std::string& language = "") {
        HRESULT hr = E_FAIL;
        pin = std::make_unique<CSubtitleStream>(0, &hr, owner.Get(), language, "Track");
        // The constructor reports through hr. EXPECT is used because the ASSERT macros return from
        // the function and do not compile in a constructor.
        EXPECT_EQ(hr, S_OK);
        EXPECT_EQ(pin->Connect(sink->GetPin(0), nullptr), S_OK);
    }
    // The sink first, as a graph pauses its filters: a stopped sink refuses
    // samples.
    void Start() {
        ASSERT_EQ(sink->Pause(), S_OK);
        ASSERT_EQ(pin->Active(), S_OK);
    }
    ~PinRig() {
        // The sink is stopped first so that it refuses further samples; the pin is then shut down
        // without a delivery still being accepted downstream.
        sink->Stop();
        pin->Inactive();
    }
};

// Builds count numbered cues, one every step_ms, each shown for length_ms. With step 1000, length
// 500 and prefix "n", the cue at index 2 is numbered 3, runs from 00:00:02,000 to 00:00:02,500 and
// reads "n2".
std::string srt_of(int count, int64_t step_ms, int64_t length_ms, const std::string& prefix = "c") {
    std::string srt;
    // Splits milliseconds into the SubRip form: 9999900 gives 02:46:39,900. The casts make the
    // arguments match %lld on platforms where int64_t is a plain long.
    auto time = [](int64_t ms) {
        char t[32];
        std::snprintf(t, sizeof t, "%02lld:%02lld:%02lld,%03lld", (long long)(ms / 3600000), (long long)(ms / 60000 % 60),
                      (long long)(ms / 1000 % 60), (long long)(ms % 1000));
        return std::string(t);
    };
    for (int i = 0; i < count; ++i)
        srt += std::to_string(i + 1) + "\n" + time(i * step_ms) + " --> " + time(i * step_ms + length_ms) + "\n" +
               prefix + std::to_string(i) + "\n\n";
    return srt;
}

TEST(SubtitleStream, OffersOneSubtitleTypeWithItsLanguage) {
    struct Case {
        const char* given;
        // What the media type should carry: the language is cut to three characters, so "en-US"
        // becomes "en-", and an empty one is replaced by "eng".
        const char* offered;
    } cases[] = {{"en-US", "en-"}, {"", "eng"}, {"por", "por"}};
    for (const auto& c : cases) {
        auto owner = graph_test::FakeFilter::Make({});
        HRESULT hr = E_FAIL;
        CSubtitleStream pin(0, &hr, owner.Get(), c.given, "Name");
        std::vector<MediaType> types;
        ASSERT_EQ(pin.EnumMediaTypes(&types), S_OK);
        ASSERT_EQ(types.size(), 1u);
        EXPECT_EQ(types[0].majortype, MEDIATYPE_Subtitle);
        EXPECT_EQ(types[0].subtype, MEDIASUBTYPE_UTF8);
        EXPECT_EQ(types[0].formattype, FORMAT_SubtitleInfo);
        std::string language, name;
        // The language and track name travel inside the type's format block, so they are decoded
        // from there to check what a connected filter would see.
        ASSERT_TRUE(zu::subs::ReadSubtitleInfo(types[0].format, language, name));
        EXPECT_EQ(language, c.offered);
        EXPECT_EQ(name, "Name");
        // The pin's own name is fixed and does not follow the track name, which appears in the
        // format block alone.
        EXPECT_EQ(pin.Name(), "OutputSS");
    }
}

TEST(SubtitleStream, QueryIdIsTheIndexPlusOne) {
    auto owner = graph_test::FakeFilter::Make({});
    HRESULT hr;
    CSubtitleStream first(0, &hr, owner.Get(), "", "");
    // An index of -1 would give the id "0"; the pin has to answer that there is no such id
    // instead.
    CSubtitleStream none(-1, &hr, owner.Get(), "", "");
    std::string id;
    EXPECT_EQ(first.QueryId(&id), S_OK);
    EXPECT_EQ(id, "1");
    EXPECT_EQ(none.QueryId(&id), VFW_E_NOT_FOUND);
    EXPECT_EQ(uint32_t(VFW_E_NOT_FOUND), 0x80040216u);
}

TEST(SubtitleStream, StartInsideACueDeliversItWithANegativeStart) {
    PinRig rig;
    // Positions are in units of 100 nanoseconds: 500 ms is 5000000, the middle of the first cue.
    int64_t start = 500 * 10000;
    // The absent stop, passed as null with NoPositioning, leaves the end of the stream as it was.
    // The start is set before the text and must survive SetSubtitles.
    ASSERT_EQ(rig.pin->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
    ASSERT_EQ(rig.pin->SetSubtitles(kTwoCues), S_OK);
    rig.Start();
    const auto got = rig.sink->WaitEnds(1);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].text, "a");
    // Cue times are counted from the start position: 0 minus 5000000 for the start, and 10000000
    // minus 5000000 for the stop. The negative start is kept and not clipped to 0, so the cue
    // retains its full length.
    EXPECT_EQ(got[0].start, -5000000);
    EXPECT_EQ(got[0].stop, 5000000);
    // Marks the first sample after delivery begins; samples that follow it without a break must
    // not carry the mark.
    EXPECT_TRUE(got[0].discontinuity);
    EXPECT_FALSE(got[1].discontinuity);
}

TEST(SubtitleStream, StartAtACueEndSkipsIt) {
    PinRig rig;
    // Exactly where "a" ends and "b" begins. The end of a cue is exclusive, so "a" is skipped, and
    // "b" starts at 0 relative to this position.
    int64_t start = 1000 * 10000;
    rig.pin->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
    rig.pin->SetSubtitles(kTwoCues);
    rig.Start();
    const auto got = rig.sink->WaitEnds(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].text, "b");
    EXPECT_EQ(got[0].start, 0);
}

TEST(SubtitleStream, RateDividesTheTimesAndZeroIsRefused) {
    PinRig rig;
    rig.pin->SetSubtitles(kTwoCues);
    EXPECT_EQ(rig.pin->SetRate(0), E_INVALIDARG);
    EXPECT_EQ(rig.pin->SetRate(-1), E_INVALIDARG);
    // Preset to 0 so that reading 1.0 shows both that GetRate wrote it and that the two refused
    // calls left the rate alone.
    double rate = 0;
    rig.pin->GetRate(&rate);
    EXPECT_EQ(rate, 1.0);
    ASSERT_EQ(rig.pin->SetRate(2.0), S_OK);
    rig.Start();
    const auto got = rig.sink->WaitEnds(1);
    ASSERT_EQ(got.size(), 2u);
    // Cue "b" runs from 10000000 to 20000000; divided by the rate of 2 this gives 5000000 to
    // 10000000, so subtitles keep pace with media played at double speed.
    EXPECT_EQ(got[1].start, 5000000);
    EXPECT_EQ(got[1].stop, 10000000);
}

TEST(SubtitleStream, StopPositionEndsTheStream) {
    PinRig rig;
    rig.pin->SetSubtitles(kTwoCues);
    // The stop equals the start of "b". A cue that begins at the stop position is not delivered,
    // but the end of the stream still is, or WaitEnds would never return.
    int64_t stop = 1000 * 10000;
    rig.pin->SetPositions(nullptr, AM_SEEKING_NoPositioning, &stop, AM_SEEKING_AbsolutePositioning);
    rig.Start();
    const auto got = rig.sink->WaitEnds(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].text, "a");
}

// Delivery has passed both cues; new text continues from there.
TEST(SubtitleStream, NewSubtitlesWhileDeliveringRestartFromTheCurrentIndex) {
    PinRig rig;
    rig.pin->SetSubtitles(kTwoCues);
    rig.Start();
    // Waiting for the end puts the pin's index past both cues, at 2, before the text is replaced.
    ASSERT_EQ(rig.sink->WaitEnds(1).size(), 2u);
    ASSERT_EQ(rig.pin->SetSubtitles(srt_of(3, 1000, 500, "n")), S_OK);
    const auto got = rig.sink->WaitEnds(2);
    EXPECT_EQ(rig.sink->flushes, 1);
    ASSERT_EQ(got.size(), 1u);
    // The new text has n0, n1 and n2, and delivery goes on at index 2, so just n2 is sent. The
    // flush had cleared the two old samples, which is why the list holds a single entry.
    EXPECT_EQ(got[0].text, "n2");
    EXPECT_TRUE(got[0].discontinuity);
    // A seek back to the start recomputes the index.
    int64_t start = 0;
    rig.pin->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
    // From position 0 the index is worked out anew, so n0, n1 and n2 all arrive, followed by the
    // third end.
    EXPECT_EQ(rig.sink->WaitEnds(3).size(), 3u);
}

TEST(SubtitleStream, UnreadableTextEndsTheStreamAtOnce) {
    PinRig rig;
    // The text is rejected, yet the pin can still be started and must send an end without samples;
    // a downstream filter waiting for this stream would otherwise hang.
    EXPECT_EQ(rig.pin->SetSubtitles("not subtitles"), E_FAIL);
    rig.Start();
    EXPECT_TRUE(rig.sink->WaitEnds(1).empty());
}

// A cue of a MiB (four-byte characters, so the bound falls inside one)
// arrives as whole characters within one sample buffer.
TEST(SubtitleStream, MebibyteCueArrivesCutToTheBuffer) {
    PinRig rig;
    std::string big;
    // Grows to 1048576 bytes, which is 262144 characters of four bytes each.
    while (big.size() < (1u << 20))
        big += "\xF0\x9F\x8E\xB5";
    // The single "x" shifts the characters so that none ends at byte 65536. The longest prefix of
    // whole characters is 1 + 4 * 16383 = 65533 bytes, which lies between the two bounds checked
    // below.
    rig.pin->SetSubtitles("1\n00:00:01,000 --> 00:00:02,000\nx" + big + "\n\n");
    rig.Start();
    const auto got = rig.sink->WaitEnds(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_LE(got[0].text.size(), 65536u);
    EXPECT_GT(got[0].text.size(), 65530u);
    // Going to UTF-16 and back leaves valid UTF-8 unchanged, while a character cut in half would
    // not survive the trip.
    EXPECT_EQ(util::Utf16ToUtf8(util::Utf8ToUtf16(got[0].text)), got[0].text);
}

TEST(SubtitleStream, HundredThousandCuesAllArrive) {
    PinRig rig;
    ASSERT_EQ(rig.pin->SetSubtitles(srt_of(100000, 100, 50)), S_OK);
    rig.Start();
    const auto got = rig.sink->WaitEnds(1);
    // Exact equality shows that a long list is sent without a cue lost or repeated between the pin
    // and the sink.
    ASSERT_EQ(got.size(), 100000u);
    EXPECT_EQ(got.back().text, "c99999");
    // The last start is 9999900 ms, or 99999000000 units, beyond 32 bits; the cast makes the whole
    // product 64-bit.
    EXPECT_EQ(got.back().start, int64_t(99999) * 100 * 10000);
}

// A pool that grants less than it is asked for.
class StingyAllocator : public RefCounted<StingyAllocator, IMemAllocator> {
public:
    HRESULT SetProperties(const AllocatorProperties& request, AllocatorProperties* actual) override {
        asked = request;
        *actual = request;
        // One byte short and still S_OK: the shortfall shows in the returned properties alone, so
        // the pin has to compare them and not trust the result code.
        actual->buffer_size = request.buffer_size - 1;
        return S_OK;
    }
    HRESULT GetProperties(AllocatorProperties* props) override {
        *props = asked;
        return S_OK;
    }
    HRESULT Commit() override { return S_OK; }
    HRESULT Decommit() override { return S_OK; }
    HRESULT GetBuffer(IMediaSample**, bool) override { return E_FAIL; }
    AllocatorProperties asked;
};

TEST(SubtitleStream, SmallerBufferRefusesTheConnection) {
    auto owner = graph_test::FakeFilter::Make({});
    HRESULT hr;
    CSubtitleStream pin(0, &hr, owner.Get(), "", "");
    auto stingy = MakeObject<StingyAllocator>();
    AllocatorProperties request;
    // 65535 bytes are granted for 65536 requested, so the pin refuses a pool that its largest cue
    // would not fit into.
    EXPECT_EQ(pin.DecideBufferSize(stingy.Get(), &request), E_FAIL);
    EXPECT_EQ(stingy->asked.buffer_size, 65536);
    EXPECT_EQ(stingy->asked.buffers, 1);
    // The ordinary pool grants the same request in full, which shows that the refusal above was
    // due to the size.
    auto pool = MakeObject<MemAllocator>();
    EXPECT_EQ(pin.DecideBufferSize(pool.Get(), &request), S_OK);
}

// --- the filter ---

std::shared_ptr<sa::Media> medium(const std::string& url, std::optional<int> origin, const char* tag) {
    // Builds a subtitle track as a history item holds it. A missing origin or a null tag leaves
    // its key out altogether, which lets the tests cover entries without them.
    auto m = std::make_shared<sa::Media>();
    m->props.Set("url", url);
    ctx::MutableImpl stream;
    stream.Set("media_type", "3");
    if (origin) stream.Set("origin", std::to_string(*origin));
    if (tag) stream.Set("language_tag", tag);
    m->streams.push_back(stream);
    return m;
}

// Gives each test its own web root and its own temporary directory, so that files the filter
// leaves behind can be listed exactly.
class SubtitleFilterTest : public ::testing::Test {
protected:
    void SetUp() override {
        video_test::core();
        video_test::clear_proxy_environment();
        inet::StartManager();
        std::filesystem::create_directories(root);
        std::filesystem::create_directories(tmp);
        ::chmod(folder.path().c_str(), 0755);
        ::chmod(root.c_str(), 0755);
        // The previous value is saved before it is overwritten, since the environment belongs to
        // the whole process and later tests see it too.
        if (const char* old = std::getenv("TMPDIR")) oldTmp = old;
        ::setenv("TMPDIR", tmp.c_str(), 1);
    }
    void TearDown() override {
        // An empty saved value stands for a variable that was not set, so it is removed again
        // instead of being left pointing into a deleted folder.
        if (oldTmp.empty()) ::unsetenv("TMPDIR");
        else ::setenv("TMPDIR", oldTmp.c_str(), 1);
        inet::StopManager();
    }
    void write(const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
        ::chmod(path.c_str(), 0644);
    }
    std::vector<std::string> tmp_entries() {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(tmp))
            names.push_back(e.path().filename().string());
        // Directory iteration has no defined order, so the names are sorted to make them
        // comparable with a fixed list.
        std::sort(names.begin(), names.end());
        return names;
    }

    kvtest::tempFolder folder;
    std::string root = folder / "www";
    std::string tmp = folder / "tmp";
    std::string oldTmp;
};

TEST_F(SubtitleFilterTest, PinsComeInOriginThenLanguageOrder) {
    history::Item item;
    // Listed in the opposite order to the one expected, so a filter that kept the input order
    // would fail. Origin 1 goes last although "de" sorts before "en" and "fr".
    item.media = {medium("u1", 1, "de"), medium("fr", 0, "fr"), medium("en", std::nullopt, "en-US")};
    auto filter = MakeObject<CSubtitleFilter>(item, "");
    ASSERT_EQ(filter->GetPinCount(), 3);
    // The two-letter tags turn into three-letter codes on the pins: "en-US" gives "eng", "fr"
    // gives "fra" and "de" gives "deu".
    EXPECT_EQ(filter->Stream(0)->Language(), "eng");
    EXPECT_EQ(filter->Stream(1)->Language(), "fra");
    EXPECT_EQ(filter->Stream(2)->Language(), "deu");
    std::vector<std::shared_ptr<sa::Media>> tracks;
    ASSERT_EQ(filter->GetTracks(&tracks), S_OK);
    ASSERT_EQ(tracks.size(), 3u);
    // GetTracks uses the same order as the pins, so an index into one is valid for the other.
    EXPECT_EQ(ctx::GetText(&tracks[0]->props, "url"), "en");
    EXPECT_EQ(ctx::GetText(&tracks[2]->props, "url"), "u1");
    EXPECT_TRUE(tracks[0]->provider);
    // The filter works on its own Media objects: attaching a provider to a track must not alter
    // the history item it came from.
    EXPECT_NE(tracks[0].get(), item.media[2].get());
    EXPECT_EQ(filter->HasLyrics(), S_FALSE);
    EXPECT_EQ(filter->GetPin(3), nullptr);
    EXPECT_EQ(filter->GetPin(-1), nullptr);
}

TEST_F(SubtitleFilterTest, PinLanguagesFromTheTags) {
    history::Item item;
    // Equal origins leave the language to decide the order. "pt" becomes "por", and "yue", already
    // a three-letter code, stays as it is.
    item.media = {medium("a", 0, "pt"), medium("b", 0, "yue"), medium("c", 0, nullptr)};
    auto filter = MakeObject<CSubtitleFilter>(item, "");
    std::vector<std::string> languages;
    for (int i = 0; i < filter->GetPinCount(); ++i)
        languages.push_back(filter->Stream(i)->Language());
    // No tag sorts first, and its pin says "eng".
    EXPECT_EQ(languages, (std::vector<std::string>{"eng", "por", "yue"}));
}

TEST_F(SubtitleFilterTest, LoadTrackFetchesOnceAndRefusesBadIndexes) {
    write(root + "/en.srt", kTwoCues);
    kvtest::nginxServer nginx(folder.path(), root);
    history::Item item;
    item.media = {medium(nginx.url("/en.srt"), 0, "en")};
    auto filter = MakeObject<CSubtitleFilter>(item, "");
    // Valid indexes run from 0 to the pin count minus one, so the count itself is the first one
    // refused.
    EXPECT_EQ(filter->LoadTrack(filter->GetPinCount()), E_INVALIDARG);
    EXPECT_EQ(filter->LoadTrack(-1), E_INVALIDARG);
    ASSERT_EQ(filter->LoadTrack(0), S_OK);
    // Cue times are kept in milliseconds, unlike the 100 nanosecond units of delivered samples, so
    // the second cue starts at 1000.
    EXPECT_EQ(filter->Stream(0)->Cue(1).start, 1000);
    // A track that is already loaded answers S_OK without going to the server again; the single
    // access log line below confirms it.
    EXPECT_EQ(filter->LoadTrack(0), S_OK);
    std::vector<std::string> lines;
    ASSERT_TRUE(inet_test::waitFor([&] {
        lines = nginx.accessLog();
        return !lines.empty();
    }));
    EXPECT_EQ(lines.size(), 1u);
}

TEST_F(SubtitleFilterTest, SlowFetchIsAbortedAfterFiveSecondsAndLoadsNothing) {
    write(root + "/en.srt", kTwoCues);
    std::ifstream script(PROVIDER_PEER);
    std::stringstream text;
    text << script.rdbuf();
    kvtest::scriptedServer peer(folder.path(), text.str(), std::vector<std::string>{folder / "peer.log", root});
    history::Item item;
    item.media = {medium("http://127.0.0.1:" + std::to_string(peer.port()) + "/f/en.srt?stall=1", 0, "en")};
    auto filter = MakeObject<CSubtitleFilter>(item, "");
    const auto began = std::chrono::steady_clock::now();
    // The peer accepts the request and then stalls, so LoadTrack blocks its caller until the
    // filter gives up by itself.
    EXPECT_EQ(filter->LoadTrack(0), E_ABORT);
    // Just a lower bound, with 100 ms of tolerance below five seconds. There is no upper bound, so
    // a slow machine does not fail the test.
    EXPECT_GE(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(4900));
    EXPECT_FALSE(filter->Stream(0)->HasCues());
}

TEST_F(SubtitleFilterTest, SetDelayShiftsAndLengthensLoadedCues) {
    write(root + "/en.srt", kTwoCues);
    kvtest::nginxServer nginx(folder.path(), root);
    history::Item item;
    item.media = {medium(nginx.url("/en.srt"), 0, "en"), medium(nginx.url("/en.srt"), 0, "fr")};
    auto filter = MakeObject<CSubtitleFilter>(item, "");
    ASSERT_EQ(filter->LoadTrack(0), S_OK);
    // The first value moves the start and the second is added to the duration: a cue of 0 to 1000
    // ms now starts at 1000 and lasts 1500.
    ASSERT_EQ(filter->SetDelay(1000, 500), S_OK);
    auto cue = filter->Stream(0)->Cue(0);
    EXPECT_EQ(cue.start, 1000);
    EXPECT_EQ(cue.duration, 1500);
    ASSERT_EQ(filter->SetDelay(1000, 0), S_OK);
    cue = filter->Stream(0)->Cue(0);
    // Delays replace one another and do not add up: the start remains 1000 and is not 2000, and
    // the duration returns to the original 1000.
    EXPECT_EQ(cue.start, 1000);
    EXPECT_EQ(cue.duration, 1000);
    // S_FALSE says nothing changed. A negative extension counts as 0, so -5 is the same setting
    // again, and GetDelay still reports 0 below.
    EXPECT_EQ(filter->SetDelay(1000, 0), S_FALSE);
    EXPECT_EQ(filter->SetDelay(1000, -5), S_FALSE);
    int32_t shift = 0, extension = 1;
    filter->GetDelay(&shift, &extension);
    EXPECT_EQ(shift, 1000);
    EXPECT_EQ(extension, 0);
    // A track loaded later starts unshifted; the next change brings it along.
    ASSERT_EQ(filter->LoadTrack(1), S_OK);
    EXPECT_EQ(filter->Stream(1)->Cue(0).start, 0);
    ASSERT_EQ(filter->SetDelay(2000, 0), S_OK);
    EXPECT_EQ(filter->Stream(1)->Cue(0).start, 2000);
    EXPECT_EQ(filter->Stream(0)->Cue(0).start, 2000);
}

// Covers a negative offset, a line with two time tags and an empty line that just ends the one
// before it. The offset of -500 ms moves each time earlier, so 10.00 becomes 9500.
const char* kLyrics = "[offset:-500]\n[00:10.00]a\n[00:12.50][00:20.00]b\n[00:15.00]\n";

TEST_F(SubtitleFilterTest, LyricsBecomeTheFirstPinOfTimedCues) {
    const std::string lyrics = folder / "song.lrc";
    write(lyrics, kLyrics);
    history::Item item;
    item.media = {medium("x", 0, "en")};
    auto filter = MakeObject<CSubtitleFilter>(item, "file://" + lyrics);
    // One pin for the track of the item and one for the lyrics, which come first and push the
    // track to index 1.
    ASSERT_EQ(filter->GetPinCount(), 2);
    EXPECT_EQ(filter->HasLyrics(), S_OK);
    EXPECT_EQ(filter->Stream(0)->Language(), "lrc");
    ASSERT_EQ(filter->LoadTrack(0), S_OK);
    auto* pin = filter->Stream(0);
    EXPECT_EQ(pin->Cue(0).start, 9500);
    // A line lasts until the next time tag: 12000 minus 9500 is 2500 ms.
    EXPECT_EQ(pin->Cue(0).duration, 2500);
    EXPECT_EQ(pin->Cue(1).start, 12000);
    EXPECT_EQ(pin->Cue(2).start, 19500);
    // The repeated "b" at 19500 has no later tag to end it, so it gets a duration of 3000 ms.
    EXPECT_EQ(pin->Cue(2).duration, 3000);
    // Loading lyrics goes through a temporary file, and it must be gone by the time LoadTrack
    // returns.
    EXPECT_TRUE(tmp_entries().empty());
    std::vector<std::shared_ptr<sa::Media>> tracks;
    filter->GetTracks(&tracks);
    EXPECT_EQ(ctx::GetText(&tracks[0]->props, "format_name"), "lrc");
}

TEST_F(SubtitleFilterTest, MissingLyricsFileFails) {
    history::Item item;
    auto filter = MakeObject<CSubtitleFilter>(item, folder / "none.lrc");
    // The result is E_FAIL and not E_INVALIDARG: the lyrics pin exists at index 0 even if its file
    // does not, and the problem surfaces at load time.
    EXPECT_EQ(filter->LoadTrack(0), E_FAIL);
}

// The first name the seeded generator draws holds a link to a file of the
// test's; the link is neither followed nor removed, and the file written
// under the next name is gone afterwards.
TEST_F(SubtitleFilterTest, PlantedLinkAtTheNextNameIsNeverFollowed) {
    const std::string lyrics = folder / "song.lrc";
    write(lyrics, kLyrics);
    const std::string victim = folder / "victim.txt";
    write(victim, "keep");
    const std::string absent = folder / "absent.txt";
    // Has to match the filter's generator in type, seed and order of draws; the two names computed
    // here are then the first two the filter will try.
    std::mt19937 names(1234);
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08x", unsigned(names()));
    const std::string first = std::string("WEXOZU") + digits + ".srt";
    std::snprintf(digits, sizeof digits, "%08x", unsigned(names()));
    const std::string second = std::string("WEXOZU") + digits + ".srt";
    ASSERT_EQ(::symlink(victim.c_str(), (tmp + "/" + first).c_str()), 0);
    // This link points at a file that does not exist. Creating through it would bring absent.txt
    // into being, so the filter must treat a dangling link as a name already taken.
    ASSERT_EQ(::symlink(absent.c_str(), (tmp + "/" + second).c_str()), 0);

    history::Item item;
    auto filter = MakeObject<CSubtitleFilter>(item, lyrics);
    // Must be called before LoadTrack, which draws the names.
    filter->SeedTempNames(1234);
    ASSERT_EQ(filter->LoadTrack(0), S_OK);
    EXPECT_EQ(filter->Stream(0)->Cue(0).start, 9500);
    EXPECT_EQ(video_test::read_file(victim), "keep");
    EXPECT_FALSE(std::filesystem::exists(absent));
    // The two links are all that remains, so the file made under a later name was removed and
    // neither link was. min and max put the names in the sorted order that tmp_entries returns.
    EXPECT_EQ(tmp_entries(), (std::vector<std::string>{std::min(first, second), std::max(first, second)}));
    EXPECT_TRUE(std::filesystem::is_symlink(tmp + "/" + first));
}

TEST_F(SubtitleFilterTest, AbortAndProgress) {
    history::Item item;
    auto filter = MakeObject<CSubtitleFilter>(item, "");
    // Neither tracks nor lyrics give a filter without pins, which is a valid state and not a
    // construction error.
    EXPECT_EQ(filter->GetPinCount(), 0);
    EXPECT_EQ(filter->HasLyrics(), S_FALSE);
    auto progress = Query<IAMOpenProgress>(static_cast<BaseFilter*>(filter.Get()));
    ASSERT_TRUE(progress);
    EXPECT_EQ(progress->QueryProgress(nullptr, nullptr), E_NOTIMPL);
    // Aborting with no fetch under way still succeeds, so a caller need not know whether one is
    // running.
    EXPECT_EQ(progress->AbortOperation(), S_OK);
    auto tracks = Query<ISubtitleTracks>(static_cast<BaseFilter*>(filter.Get()));
    ASSERT_TRUE(tracks);
    CLSID clsid;
    filter->GetClassID(&clsid);
    EXPECT_EQ(GuidText(clsid), "{092A8306-FDC1-4699-9557-14258BF3CCA5}");
}

} // namespace
