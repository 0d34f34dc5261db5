// The plug-in's player layer over fake filters (its step texts, the cache,
// the subtitle inputs, the automatic subtitle choice) and over the built-in
// filters with the splitter opening a URL of nginx on loopback, inside a
// private network namespace, into the recording renderer.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>
#include <string>
#include <vector>

#include "foundation/kv/tests/support/http_peers.h"
#include "plugins/video/core/settings.h"
#include "plugins/video/criteria/repo/builtins.h"
#include "plugins/video/criteria/repo/repo.h"
#include "plugins/video/input/graph/builtin_classes.h"
#include "plugins/video/extbin/members/com_binary.h"
#include "plugins/video/inet/http/manager.h"
#include "plugins/video/inet/media/media_props.h"
#include "plugins/video/input/graph/ds_helpers.h"
#include "plugins/video/input/graph/filters/filter_controls.h"
#include "plugins/video/input/graph/filters/subtitle_filter.h"
#include "plugins/video/input/player/ds_player_zu.h"
#include "plugins/video/testing/recording_renderer.h"
#include "plugins/video/tests/support/video_test_env.h"

namespace {

using namespace graph;
using zu::video::DsPlayerZu;
using zu::video::DsPlayerZuParts;

// Any class other than CLSID_VideoSourceFilter makes OpenSource take a fake source as its own
// splitter, so the fake's output pins are searched for video directly.
constexpr CLSID kFakeClass{0x0BADF00D, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};

// An output pin that offers fixed types and connects to anything that takes one.
class OfferingPin final : public BasePin {
public:
    OfferingPin(BaseFilter* filter, std::string name, std::vector<MediaType> types)
        : BasePin(filter, &filter->FilterLock(), std::move(name), PinDirection::output), m_types(std::move(types)) {}
    // End of stream and flushes travel downstream to input pins, so a call on an output pin is an
    // error here.
    HRESULT EndOfStream() override { return E_UNEXPECTED; }
    HRESULT BeginFlush() override { return E_UNEXPECTED; }
    HRESULT EndFlush() override { return E_UNEXPECTED; }
    HRESULT CheckMediaType(const MediaType& mt) override {
        // Only the major type and the subtype are compared; formats play no part in these
        // connections.
        for (const auto& t : m_types)
            if (t.majortype == mt.majortype && t.subtype == mt.subtype) return S_OK;
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT GetMediaType(int position, MediaType* mt) override {
        if (position < 0) return E_INVALIDARG;
        // This code ends an enumeration. With one type, position 0 returns it and position 1
        // returns the code.
        if (position >= int(m_types.size())) return VFW_S_NO_MORE_ITEMS;
        *mt = m_types[position];
        return S_OK;
    }

private:
    std::vector<MediaType> m_types;
};

// An input pin that takes types of one major type (none: refuses all).
class TakingPin final : public BasePin {
public:
    TakingPin(BaseFilter* filter, std::string name, std::optional<GUID> major)
        : BasePin(filter, &filter->FilterLock(), std::move(name), PinDirection::input), m_major(major) {}
    HRESULT EndOfStream() override { return S_OK; }
    HRESULT BeginFlush() override { return S_OK; }
    HRESULT EndFlush() override { return S_OK; }
    HRESULT CheckMediaType(const MediaType& mt) override {
        // Without a major type the pin refuses every connection, which is how a decoder that takes
        // nothing is built.
        return m_major && mt.majortype == *m_major ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }

private:
    std::optional<GUID> m_major;
};

// A filter of fake pins; with load set it is a file source that counts Load.
class FakeFilter final : public BaseFilter, public IFileSourceFilter {
public:
    // The source flag decides what QueryInterface admits to, since the C++ class has
    // IFileSourceFilter as a base in either case.
    FakeFilter(const CLSID& clsid, bool source) : BaseFilter(clsid, "fake"), m_source(source) {}
    HRESULT QueryInterface(REFIID id, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        // Only a filter made as a source answers for the file interface; the others fall through
        // to the base class.
        if (m_source) {
            GRAPH_ANSWER(IFileSourceFilter)
        }
        return BaseFilter::QueryInterface(id, out);
    }
    // Both bases declare the reference count, so it is forwarded to the one counter in BaseFilter.
    ULONG AddRef() override { return BaseFilter::AddRef(); }
    ULONG Release() override { return BaseFilter::Release(); }
    int GetPinCount() override { return int(pins.size()); }
    BasePin* GetPin(int n) override { return n >= 0 && n < int(pins.size()) ? pins[n].get() : nullptr; }
    HRESULT Load(const std::string& location, const MediaType*) override {
        // Counts failed loads too. The cache test uses the count to show that a stored source is
        // not loaded again.
        ++loads;
        m_location = location;
        return load_result;
    }
    HRESULT GetCurFile(std::string* location, MediaType*) override {
        *location = m_location;
        return S_OK;
    }
    // Pins are owned by the filter and point back to it, so they live just as long. Their order
    // here is the order in which the player sees them.
    void Out(const std::string& name, std::vector<MediaType> types) {
        pins.push_back(std::make_unique<OfferingPin>(this, name, std::move(types)));
    }
    void In(const std::string& name, std::optional<GUID> major) {
        pins.push_back(std::make_unique<TakingPin>(this, name, major));
    }

    std::vector<std::unique_ptr<BasePin>> pins;
    int loads = 0;
    HRESULT load_result = S_OK;

private:
    bool m_source;
    std::string m_location;
};

// Returned as the concrete type, so that a test can add pins and read the load count while the
// player sees an IBaseFilter.
ComPtr<FakeFilter> MakeFake(const CLSID& clsid, bool source = false) {
    return ComPtr<FakeFilter>::Attach(new FakeFilter(clsid, source));
}

MediaType VideoType() {
    return MakeMediaType(MEDIATYPE_Video, MEDIASUBTYPE_FFmpegPacket);
}

// The chain needs a host, but no messages are looked at here, so registration does nothing and
// each map gets the same number.
class Host final : public DsFrameMessageMap {
public:
    void AddMessage(uint32_t) override {}
    uintptr_t AddMessageMap(DsMessageMap*) override { return 1; }
    void RemoveMessageMap(DsMessageMap*) override {}
};

// Renders the video pin into the recording renderer.
class RenderLayer final : public DsPlayerBase {
public:
    // Stands where the real renderer layer would, below DsPlayerZu and above the common layer.
    explicit RenderLayer(std::shared_ptr<DsPlayerBase> next) : DsPlayerBase(std::move(next)) {}
    HRESULT Stage8() override {
        // By this stage video[0] is the output of the decoder, or of the subtitle filter when
        // Stage7 put one in.
        auto& video = GetContext()->video;
        if (video.empty()) return E_UNEXPECTED;
        HRESULT hr = Graph()->AddFilter(renderer.Get(), "Renderer");
        if (FAILED(hr)) return hr;
        return Graph()->ConnectDirect(video[0].Get(), DsGetInputPin(renderer.Get(), 0), nullptr);
    }
    // Public, because tests read the recorded pictures from it after the start.
    ComPtr<video_test::RecordingRendererFilter> renderer = video_test::MakeRecordingRenderer();
};

// Runs the player on replaceable parts. A filter request is answered from fakes first, then from
// the built-in classes if builtin is set, and otherwise with null, which the player reports as a
// failed creation.
class DsPlayerZuTest : public ::testing::Test {
protected:
    void SetUp() override {
        video_test::core();
        parts = DsPlayerZuParts::Defaults();
        parts.create = [this](const GUID& member, const CLSID& clsid, bool* is_private) -> ComPtr<IBaseFilter> {
            // The pointer may be null: Stage7 passes none for the subtitle filter.
            if (is_private) *is_private = false;
            // Noted before the lookup, so requests that end without a filter are listed as well.
            created.push_back(clsid);
            auto it = fakes.find(clsid);
            if (it != fakes.end()) return it->second;
            // With no fake decoder and builtin off, an open gets through Stage3 and then fails in
            // Stage5. The cache test relies on that.
            if (!builtin) return nullptr;
            (void)member;
            auto entry = extbin::FindBuiltinClass(clsid);
            ComPtr<IUnknown> object;
            if (!entry || FAILED(entry->create(clsid, object))) return nullptr;
            return object.As<IBaseFilter>();
        };
        // Lets Stage7 go past its first check without the real member being asked.
        parts.usable = [](const GUID&) { return true; };
        // Reads the field at each call, so a test can change the playing item after the parts have
        // been copied.
        parts.now_playing = [this] { return playing; };
        // The cache is one static object for the whole process. It gets this test's parts and is
        // emptied, else a source parked by an earlier test could be handed to this one.
        DsPlayerZu::TheCache().parts = parts;
        DsPlayerZu::TheCache().Prune(zu::ItemInfo());
        item.info = zu::ItemInfo("zu+https://example.test/watch?v=abc");
        ASSERT_TRUE(item.info.valid());
    }
    // Drops the sources while the test that made them is still there.
    void TearDown() override { DsPlayerZu::TheCache().Prune(zu::ItemInfo()); }

    struct Chain {
        std::shared_ptr<DsPlayerZu> player;
        std::shared_ptr<RenderLayer> render;
    };
    // Builds player, render layer and common layer, top to bottom. The parts and the item are
    // copied at this point, so a test has to change them before the call.
    Chain MakeChain() {
        auto common = std::make_shared<DsPlayerCommon>();
        auto render = std::make_shared<RenderLayer>(common);
        auto player = std::make_shared<DsPlayerZu>(render, parts);
        DsPlayerBase::SetHost(player, host);
        player->item = item;
        return {player, render};
    }

    std::map<CLSID, ComPtr<IBaseFilter>, zcl::guid_less> fakes;
    // Classes in the order in which the player asked for them.
    std::vector<CLSID> created;
    bool builtin = false;
    DsPlayerZuParts parts;
    history::Item item;
    zu::ItemInfo playing;
    std::shared_ptr<Host> host = std::make_shared<Host>();
    video_test::TestDir dir;
};

// Each block makes one step fail and checks the text it leaves. The blocks share parts, so a
// replacement made in one stays in force for those that follow.
TEST_F(DsPlayerZuTest, EachFailingStepLeavesItsPrefixAndTheResultText) {
    // No item.
    {
        // A default item is not valid, so OpenSource stops before it looks at the cache or makes a
        // filter.
        item = history::Item();
        auto chain = MakeChain();
        EXPECT_EQ(chain.player->Start("http://127.0.0.1/x", nullptr), E_UNEXPECTED);
        // Shows the whole shape of an error text: the step's prefix, the text of the result, and
        // the code in eight hexadecimal digits.
        EXPECT_EQ(chain.player->error(), "No item: Catastrophic failure [0x8000FFFF]");
        chain.player->Close();
        // The blocks below need a valid item again to get past the first check.
        item.info = zu::ItemInfo("zu+https://example.test/watch?v=abc");
    }
    // No source for kind 0.
    {
        parts.make_source = [](provider::Video, const std::string&) { return ComPtr<IBaseFilter>(); };
        auto chain = MakeChain();
        EXPECT_EQ(chain.player->Start("http://127.0.0.1/x", nullptr), E_UNEXPECTED);
        EXPECT_EQ(chain.player->error(), "Creating source: Catastrophic failure [0x8000FFFF]");
        chain.player->Close();
    }
    // A source (its own splitter) without a video pin.
    {
        auto source = MakeFake(kFakeClass, true);
        // Its only pin offers audio, so the search for video runs through all pins and finds
        // nothing.
        source->Out("Audio", {MakeMediaType(MEDIATYPE_Audio, GUID{})});
        // Hands out another reference to the same fake, which lets the test inspect it after the
        // player has used it.
        parts.make_source = [&](provider::Video, const std::string&) { return ComPtr<IBaseFilter>(source.Get()); };
        auto chain = MakeChain();
        EXPECT_EQ(chain.player->Start("http://127.0.0.1/x", nullptr), E_FAIL);
        EXPECT_EQ(chain.player->error(), "No video pin: Unspecified error [0x80004005]");
        chain.player->Close();
    }
    // A decoder that takes nothing.
    {
        auto source = MakeFake(kFakeClass, true);
        source->Out("Video", {VideoType()});
        // The second video pin shows that only the first is taken: had both been entered, Stage5
        // would have failed with "u1: " before any connection.
        source->Out("Video 2", {VideoType()});
        parts.make_source = [&](provider::Video, const std::string&) { return ComPtr<IBaseFilter>(source.Get()); };
        auto decoder = MakeFake(extbin::kLavVideoClsid);
        // No major type, so the pin refuses the packets that the source offers.
        decoder->In("In", std::nullopt);
        decoder->Out("Out", {MakeMediaType(MEDIATYPE_Video, MEDIASUBTYPE_I420)});
        fakes[extbin::kLavVideoClsid] = ComPtr<IBaseFilter>(decoder.Get());
        auto chain = MakeChain();
        const HRESULT hr = chain.player->Start("http://127.0.0.1/x", nullptr);
        EXPECT_TRUE(FAILED(hr));
        // Searching from position 0 only makes this a test of the prefix; the text of the
        // connection's result is left open.
        EXPECT_EQ(chain.player->error().rfind("Connect splitter to the decoder: ", 0), 0u) << chain.player->error();
        EXPECT_EQ(source->loads, 1);
        chain.player->Close();
    }
    // Load failing.
    {
        auto source = MakeFake(kFakeClass, true);
        // The fake has no IDataFlow, so the first try has to fall back on the text of this result.
        source->load_result = E_FAIL;
        parts.make_source = [&](provider::Video, const std::string&) { return ComPtr<IBaseFilter>(source.Get()); };
        auto chain = MakeChain();
        EXPECT_EQ(chain.player->Start("http://127.0.0.1/x", nullptr), E_FAIL);
        EXPECT_EQ(chain.player->error(), "Loading a file: Unspecified error [0x80004005]");
        chain.player->Close();
        // Now the source has words of its own. They replace the result's text, and no code is
        // added after them.
        parts.source_error = [](IBaseFilter*) { return std::string("VideoSourceStreamTlyn->Init: refused"); };
        // The first chain copied the parts before this change, so a new one is needed.
        auto again = MakeChain();
        EXPECT_EQ(again.player->Start("http://127.0.0.1/x", nullptr), E_FAIL);
        EXPECT_EQ(again.player->error(), "Loading a file: VideoSourceStreamTlyn->Init: refused");
        again.player->Close();
    }
}

TEST_F(DsPlayerZuTest, KindsZeroAndOneGetTheHeadersOfTheLastMediumOfTheUrl) {
    // Two media have this URL with another between them, so neither taking the first match nor
    // taking the last medium by chance would explain the value that is expected.
    const std::string url = "http://127.0.0.1:1/clip.mp4";
    for (const auto& [media_url, headers] : std::vector<std::pair<std::string, std::string>>{
             {url, "X-First: 1"}, {"http://127.0.0.1:1/other", "X-Other: 2"}, {url, "X-Last: 3"}}) {
        auto media = std::make_shared<sa::Media>();
        media->props.Set("url", media_url);
        // The player reads this property back as the comment "http_headers".
        media->props.Set("comment:http_headers", headers);
        item.media.push_back(media);
    }
    for (const provider::Video kind : {provider::video_tam_deridod, provider::video_tamberlyne}) {
        // Starts as a word that no medium holds, so a call that did not happen can be told from a
        // call with empty headers.
        std::string seen = "none";
        provider::Video seen_kind = provider::video_s2_splitter;
        parts.make_source = [&](provider::Video k, const std::string& h) {
            seen = h;
            seen_kind = k;
            // Without a source the open ends at once. Its result is of no interest, as the
            // arguments have been noted by then.
            return ComPtr<IBaseFilter>();
        };
        auto chain = MakeChain();
        chain.player->kind = kind;
        chain.player->Start(url, nullptr);
        EXPECT_EQ(seen, "X-Last: 3");
        EXPECT_EQ(seen_kind, kind);
        chain.player->Close();
    }
}

// Follows one source through two players: stored at the first close, taken by the second open, and
// stored again at the second close.
TEST_F(DsPlayerZuTest, AClosedPlayersSourceIsTakenByTheNextOpenOfTheSameItemAndUrl) {
    auto source = MakeFake(kFakeClass, true);
    source->Out("Video", {VideoType()});
    int made = 0;
    parts.make_source = [&](provider::Video, const std::string&) {
        ++made;
        return ComPtr<IBaseFilter>(source.Get());
    };
    std::vector<int> parked;
    parts.park = [&](IBaseFilter*, int p) { parked.push_back(p); };
    // The cache parks sources through its own parts, not the player's, so it needs the new
    // function as well.
    DsPlayerZu::TheCache().parts = parts;
    // Store accepts a source only while its item is the one playing.
    playing = item.info;
    const std::string url = "http://127.0.0.1:1/clip.mp4";
    {
        auto chain = MakeChain();
        chain.player->Start(url, nullptr); // fails at the decoder: nothing made it
        // Stage3 had succeeded, so the source was kept although the start as a whole failed.
        EXPECT_EQ(chain.player->source(), ComPtr<IBaseFilter>(source.Get()));
        chain.player->Close();
    }
    EXPECT_EQ(DsPlayerZu::TheCache().size(), 1u);
    {
        auto chain = MakeChain();
        chain.player->Start(url, nullptr);
        EXPECT_EQ(source->loads, 1) << "the cached source was loaded again";
        // Neither made nor loaded a second time, so the whole source came from the cache.
        EXPECT_EQ(made, 1);
        chain.player->Close();
    }
    // Parked at the first close, in use at the second open, parked at the second close.
    EXPECT_EQ(parked, (std::vector<int>{1, 0, 1}));
    // Another URL of the item: not the cached one.
    ComPtr<IBaseFilter> taken;
    // A miss leaves the stored entry where it was, as the count of two below confirms.
    EXPECT_FALSE(DsPlayerZu::TheCache().Take(taken, item.info, url + "?2"));
    // A new track keeps only its item's entries; a stop for good empties it.
    DsPlayerZu::TheCache().Store(ComPtr<IBaseFilter>(source.Get()), item.info, url + "?2");
    EXPECT_EQ(DsPlayerZu::TheCache().size(), 2u);
    DsPlayerZu::TheCache().Prune(item.info);
    // Pruning compares items only, so both URLs of the playing item stay.
    EXPECT_EQ(DsPlayerZu::TheCache().size(), 2u);
    DsPlayerZu::TheCache().Prune(zu::ItemInfo("zu+https://example.test/watch?v=other"));
    EXPECT_EQ(DsPlayerZu::TheCache().size(), 0u);
    DsPlayerZu::TheCache().Store(ComPtr<IBaseFilter>(source.Get()), item.info, url);
    // An invalid item stands for a stop and matches no entry.
    DsPlayerZu::TheCache().Prune(zu::ItemInfo());
    EXPECT_EQ(DsPlayerZu::TheCache().size(), 0u);
    // Nothing is stored while another item plays.
    playing = zu::ItemInfo("zu+https://example.test/watch?v=other");
    DsPlayerZu::TheCache().Store(ComPtr<IBaseFilter>(source.Get()), item.info, url);
    // The playing item differs from the stored one, so Store returned before it added anything.
    EXPECT_EQ(DsPlayerZu::TheCache().size(), 0u);
}

// The subtitle source of three pins, tracks en, fr, de; the subtitle filter
// is the built-in one.
struct SubtitleSetup {
    ComPtr<FakeFilter> subtitles = MakeFake(GUID{0x092A8306, 0xFDC1, 0x4699, {0x95, 0x57, 0x14, 0x25, 0x8B, 0xF3, 0xCC, 0xA5}});
    sa::MediaList tracks;
    std::vector<int> loaded;
    // Pins and tracks are made in the same order, so "en", "fr" and "de" are tracks 0, 1 and 2
    // although the filter refuses the pin of "fr".
    SubtitleSetup() {
        const MediaType utf8 = MakeMediaType(MEDIATYPE_Subtitle, MEDIASUBTYPE_UTF8);
        subtitles->Out("en", {utf8});
        subtitles->Out("fr", {MakeMediaType(MEDIATYPE_Subtitle, GUID{})}); // refused by the filter
        subtitles->Out("de", {utf8});
        for (const char* language : {"en", "fr", "de"}) {
            auto media = std::make_shared<sa::Media>();
            // Stage7 takes the language for its log line from the first stream of this type.
            auto& stream = sa::AddStream(*media, 3);
            stream.Set("language_tag", language);
            stream.Set("origin", "regular");
            tracks.push_back(media);
        }
    }
};

// Opens the same clip under two settings, one that names no criteria and one that matches a track,
// and checks the connections, the log and whether the subtitles are shown.
TEST_F(DsPlayerZuTest, SubtitlePinsGoToTheFilterInOrderAndTheAutomaticChoiceShowsOne) {
    // Registers the built-in choices, so that "Autosubs.English" can be found by name.
    cr::repo::TheMgr()->AddReadOnlyRepo("Autosubs", cr::repo::ToNamedList(cr::repo::MakeAutosubsList()), {});
    // The splitter, the decoder and the subtitle filter are the built-in ones here; only the
    // subtitle source is fake.
    builtin = true;
    SubtitleSetup setup;
    parts.make_subtitles = [&](const history::Item&) { return ComPtr<IBaseFilter>(setup.subtitles.Get()); };
    parts.get_tracks = [&](IBaseFilter*, sa::MediaList* out) {
        *out = setup.tracks;
        return S_OK;
    };
    // Notes the track number that the player worked out from the full list.
    parts.load_track = [&](IBaseFilter*, int n) {
        setup.loaded.push_back(n);
        return S_OK;
    };
    video_test::make("-f lavfi -i testsrc2=size=320x240:rate=25 -t 1 -c:v libx264 -pix_fmt yuv420p", dir / "clip.mp4");
    const std::string root = dir / "www";
    std::filesystem::create_directories(root);
    std::filesystem::copy_file(dir / "clip.mp4", root + "/clip.mp4");
    // The server may run as another user, which has to be able to enter the directories and read
    // the file.
    for (const std::string& p : {dir.path(), root}) ::chmod(p.c_str(), 0755);
    ::chmod((root + "/clip.mp4").c_str(), 0644);
    kvtest::nginxServer nginx(dir.path(), root);

    // The unknown name comes first. It must load no track, so the list of loaded tracks is still
    // empty when the "English" round begins.
    for (const char* set : {"No such set", "English"}) {
        video_test::LogRecorder log;
        settings::video_subs_auto.set(set);
        auto chain = MakeChain();
        chain.player->kind = provider::video_s2_splitter;
        ASSERT_EQ(chain.player->Start(nginx.url("/clip.mp4"), nullptr), S_OK) << chain.player->error();
        // The pointer is used only while the player, and with it the graph that owns the filter,
        // is open.
        IBaseFilter* vsfilter = DsFindFilterByClsid(extbin::kVsfilterClsid, chain.player->Graph().Get());
        ASSERT_TRUE(vsfilter);
        // "en" on input 1, "fr" refused, "de" on input 2.
        for (const auto& [n, name] : std::vector<std::pair<int, std::string>>{{1, "en"}, {2, "de"}}) {
            ComPtr<IPin> input, peer;
            ASSERT_EQ(DsGetPin(vsfilter, PinDirection::input, n, input.Put()), S_OK);
            ASSERT_EQ(input->ConnectedTo(peer.Put()), S_OK) << n;
            PinInfo info;
            peer->QueryPinInfo(&info);
            // QueryPinInfo hands out the filter with a reference, which has to be given back.
            if (info.filter) info.filter->Release();
            EXPECT_EQ(info.name, name);
        }
        auto control = Query<graph::filters::ISubtitleFilterControl>(vsfilter);
        // Starts as false, so the first round passes only if the filter really says that it is
        // hidden.
        bool hidden = false;
        control->get_HideSubtitles(&hidden);
        // A copy taken after the start, when the lines about the automatic choice have been
        // written.
        const auto lines = log.lines();
        auto has = [&](const std::string& text) {
            return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
        };
        if (std::string(set) == "English") {
            EXPECT_FALSE(hidden);
            // One of the three tracks has the language "en", so the winner is track 0 and the
            // subtitles are shown.
            EXPECT_TRUE(has("subs auto show: matched 1 of 3; winner: en"));
            EXPECT_EQ(setup.loaded, std::vector<int>{0});
        } else {
            // The failed match left the subtitles hidden, as Stage7 had set them before connecting
            // anything, while the start itself still succeeded.
            EXPECT_TRUE(hidden);
            EXPECT_TRUE(has("subs auto show: could not perform match: ")) << ::testing::PrintToString(lines);
        }
        chain.player->Close();
    }
    // The setting outlives the test, so it is put back to a choice that shows nothing.
    settings::video_subs_auto.set("Discard all");
}

// The program opens a local file with the plug-in's own downloader first,
// through its "file://" URL: its own subtitle streams are read from its file
// whichever downloader opened it, and never for a remote item.
TEST_F(DsPlayerZuTest, ALocalItemsOwnSubtitleStreamsAreReadWhicheverDownloaderOpenedIt) {
    builtin = true;
    const std::string clip = dir / "clip.mp4";
    video_test::make("-f lavfi -i testsrc2=size=320x240:rate=25 -t 1 -c:v libx264 -pix_fmt yuv420p", clip);
    const std::string root = dir / "www";
    std::filesystem::create_directories(root);
    std::filesystem::copy_file(clip, root + "/clip.mp4");
    for (const std::string& p : {dir.path(), root}) ::chmod(p.c_str(), 0755);
    ::chmod((root + "/clip.mp4").c_str(), 0644);
    kvtest::nginxServer nginx(dir.path(), root, "video/mp4 mp4;");
    // The real subtitle filter, given an empty lyrics path, so that the result does not depend on
    // files on this machine.
    parts.make_subtitles = [](const history::Item& of) {
        return ComPtr<IBaseFilter>::Attach(new graph::CSubtitleFilter(of, ""));
    };
    std::vector<std::string> asked;
    // Notes the path and gives no filter, so the player goes on without embedded pins. Only
    // whether it asks, and with which path, matters here.
    parts.make_embedded_subtitles = [&](const std::string& path, const std::function<bool()>&) {
        asked.push_back(path);
        return ComPtr<IBaseFilter>();
    };
    // One open: the item, the downloader kind, the URL passed to the start, and the paths that
    // must have been asked for.
    struct Case {
        std::string item;
        provider::Video kind;
        std::string url;
        std::vector<std::string> asked;
    };
    const std::vector<Case> cases{
        {"zu+file://" + clip, provider::video_s2_splitter, clip, {clip}},
        {"zu+file://" + clip, provider::video_tam_deridod, "file://" + clip, {clip}},
        {"zu+file://" + clip, provider::video_tam_deridod, "FILE://" + clip, {clip}},
        {"zu+https://example.test/watch?v=abc", provider::video_s2_splitter, nginx.url("/clip.mp4"), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url + " kind " + std::to_string(int(c.kind)));
        // The list is shared by all cases, so each one starts with it empty.
        asked.clear();
        // Has to be set before MakeChain, which copies the item into the player.
        item.info = zu::ItemInfo(c.item);
        ASSERT_TRUE(item.info.valid());
        auto chain = MakeChain();
        chain.player->kind = c.kind;
        ASSERT_EQ(chain.player->Start(c.url, nullptr), S_OK) << chain.player->error();
        EXPECT_EQ(asked, c.asked);
        chain.player->Close();
    }
}

// Plays a clip from a loopback server through the built-in splitter source and compares each
// picture with what ffmpeg decodes, then seeks and checks what was asked of the server.
TEST_F(DsPlayerZuTest, KindTwoTheSplitterOpensTheUrlAndIsTheSource) {
    builtin = true;
    video_test::make("-f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i sine=f=1000 -t 5 -c:v libx264 "
                     "-pix_fmt yuv420p -c:a aac",
                     dir / "clip.mp4");
    // The reference: all pictures of the clip as plain yuv420p, one after another.
    const std::string raw = video_test::command_output("ffmpeg -nostdin -v error -i '" + dir / "clip.mp4" +
                                                       "' -f rawvideo -pix_fmt yuv420p -");
    const std::string root = dir / "www";
    std::filesystem::create_directories(root);
    std::filesystem::copy_file(dir / "clip.mp4", root + "/clip.mp4");
    for (const std::string& p : {dir.path(), root}) ::chmod(p.c_str(), 0755);
    ::chmod((root + "/clip.mp4").c_str(), 0644);
    kvtest::nginxServer nginx(dir.path(), root, "video/mp4 mp4;");

    auto chain = MakeChain();
    chain.player->kind = provider::video_s2_splitter;
    // The kind decides how the source is made: for this one the splitter source gets the URL
    // itself and no stream of the plug-in is involved.
    ASSERT_EQ(chain.player->Start(nginx.url("/clip.mp4"), nullptr), S_OK) << chain.player->error();
    const auto& graph = chain.player->Graph();
    ComPtr<IBaseFilter> splitter;
    // A filter of this name is added only behind the plug-in's own source class.
    EXPECT_TRUE(FAILED(graph->FindFilterByName("Splitter", splitter.Put()))) << "a splitter beside the source";
    IBaseFilter* source = DsFindFilterByClsid(extbin::kLavSplitterSourceClsid, graph.Get());
    ASSERT_TRUE(source);
    int inputs = 0, outputs = 0;
    DsCountPins(source, &inputs, &outputs, nullptr, nullptr);
    EXPECT_EQ(inputs, 0) << "nothing links into the source";
    // Without a subtitle source no subtitle filter is made.
    EXPECT_EQ(created, (std::vector<CLSID>{extbin::kLavSplitterSourceClsid, extbin::kLavVideoClsid}));

    long width = 0, height = 0;
    EXPECT_TRUE(chain.player->GetVideoSize(&width, &height));
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 240);
    chain.player->SetPaused(true);
    // The recorder keeps taking pictures while the graph is paused, so the whole clip can be
    // collected this way.
    auto& record = chain.render->renderer->record();
    ASSERT_TRUE(record.WaitForEnd());
    const auto frames = record.frames();
    // 5 seconds at 25 pictures a second.
    ASSERT_EQ(frames.size(), 125u);
    // One yuv420p picture: 320 x 240 = 76800 bytes of luma and two chroma planes of 19200 each,
    // 115200 in all.
    constexpr std::size_t kFrame = 320 * 240 * 3 / 2;
    ASSERT_EQ(raw.size(), 125 * kFrame);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        // Times count in units of 100 ns, so 400000 is the 40 ms of one picture at 25 a second;
        // the last one, number 124, starts at 49600000.
        EXPECT_EQ(frames[i].start, int64_t(i) * 400000);
        const auto& f = frames[i];
        // The planes are joined in the order Y, U, V, which is their order in the raw reference.
        const std::string planes = std::string(f.y.begin(), f.y.end()) + std::string(f.u.begin(), f.u.end()) +
                                   std::string(f.v.begin(), f.v.end());
        EXPECT_TRUE(planes == raw.substr(i * kFrame, kFrame)) << i;
    }
    // A seek to 4 s: nothing earlier afterwards, one new ranged request.
    const std::size_t requests = nginx.accessLog().size();
    // Clears the first run's end as well; otherwise the next wait could return at once.
    record.Reset();
    // 4 seconds in units of 100 ns, which is exactly the start of picture 100, since 100 x 400000
    // = 40000000.
    chain.player->SeekTo(40000000);
    ASSERT_TRUE(record.WaitForEnd());
    const auto after = record.times();
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.front(), 40000000);
    // nginx writes a line once its reply is complete: wait for it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Waits for one more line than before the seek, but gives up after a minute so that a missing
    // request fails the test and does not hang it.
    while (nginx.accessLog().size() <= requests && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto log = nginx.accessLog();
    // Exactly one more request, and the next check wants it to carry a byte range.
    ASSERT_EQ(log.size(), requests + 1) << ::testing::PrintToString(log);
    EXPECT_NE(log.back().find("range=bytes="), std::string::npos) << log.back();
    chain.player->Close();
}

// The clip of the issue, its SubRip "Hello" from 1 s to 3 s, served by nginx;
// the item names both. Through each downloader kind the graph pauses at
// 320x240 and delivers the 125 pictures ffmpeg decodes, with the caption
// only at 1..3 s when subtitles are on, and a seek to 4 s reads on with one
// new ranged request for the data providers.
class DsPlayerZuEndToEnd : public DsPlayerZuTest {
protected:
    // Adds to the base set-up what the real downloaders and the caption drawing need: the network
    // manager, a font configuration of its own, the served files and the reference pictures.
    void SetUp() override {
        DsPlayerZuTest::SetUp();
        builtin = true;
        // Proxy settings from the environment could lead the requests away from the loopback
        // server.
        video_test::clear_proxy_environment();
        inet::StartManager();
        // Captions are drawn with the fonts of one directory only, and the cache goes into the
        // test's directory. The temporary stream closes at the end of the statement, so the file
        // is complete before anything reads it.
        std::ofstream(dir / "fonts.conf") << "<?xml version=\"1.0\"?>\n<fontconfig><dir>/usr/share/fonts/truetype/dejavu</dir>"
                                             "<cachedir>" << dir / "fontcache" << "</cachedir></fontconfig>\n";
        ::setenv("FONTCONFIG_FILE", (dir / "fonts.conf").c_str(), 1);
        cr::repo::TheMgr()->AddReadOnlyRepo("Autosubs", cr::repo::ToNamedList(cr::repo::MakeAutosubsList()), {});
        root = dir / "www";
        std::filesystem::create_directories(root);
        for (const std::string& p : {dir.path(), root}) ::chmod(p.c_str(), 0755);
        video_test::make("-f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i sine=f=1000 -t 5 -c:v libx264 "
                         "-pix_fmt yuv420p -c:a aac",
                         root + "/clip.mp4");
        // One cue from 1 s to 3 s, which covers pictures 25 to 74 at 25 a second.
        std::ofstream(root + "/hello.srt") << "1\n00:00:01,000 --> 00:00:03,000\nHello\n\n";
        for (const char* f : {"/clip.mp4", "/hello.srt"}) ::chmod((root + f).c_str(), 0644);
        // Decoded once for each test; every picture that the player delivers is compared with its
        // part of this string.
        raw = video_test::command_output("ffmpeg -nostdin -v error -i '" + root + "/clip.mp4' -f rawvideo -pix_fmt yuv420p -");
    }
    void TearDown() override {
        inet::StopManager();
        DsPlayerZuTest::TearDown();
    }
    // Gives the item a video medium and an English subtitle medium. The old media are cleared
    // first because one test calls this several times.
    void UseItem(const std::string& clip_url, const std::string& srt_url) {
        item.media.clear();
        auto video = std::make_shared<sa::Media>();
        video->props.Set("url", clip_url);
        item.media.push_back(video);
        auto subs = std::make_shared<sa::Media>();
        subs->props.Set("url", srt_url);
        subs->props.Set("format_name", "srt");
        auto& stream = sa::AddStream(*subs, 3);
        // The language is what the "English" choice is expected to pick the track by.
        stream.Set("language_tag", "en");
        stream.Set("origin", "regular");
        item.media.push_back(subs);
    }
    // Picture i begins at i x 115200, so number 100 is found at byte 11520000.
    std::string Reference(std::size_t i) const { return raw.substr(i * kFrame, kFrame); }
    // Puts the planes in the reference's order, so that a picture can be compared as one string.
    static std::string Planes(const graph::filters::VideoFrame& f) {
        return std::string(f.y.begin(), f.y.end()) + std::string(f.u.begin(), f.u.end()) +
               std::string(f.v.begin(), f.v.end());
    }
    // Both subtitle choices through one downloader kind.
    void RunKind(provider::Video kind);
    static constexpr std::size_t kFrame = 320 * 240 * 3 / 2;
    std::string root, raw;
};

// Opens the clip once without captions and once with them, on one server. Without captions each
// picture has to equal the reference; with them only the pictures of the cue may differ, and only
// low in the image.
void DsPlayerZuEndToEnd::RunKind(provider::Video kind) {
    kvtest::nginxServer nginx(dir.path(), root, "video/mp4 mp4;");
    UseItem(nginx.url("/clip.mp4"), nginx.url("/hello.srt"));
    // 125 x 115200 = 14400000 bytes. Checking this first keeps Reference from reading beyond the
    // end.
    ASSERT_EQ(raw.size(), 125 * kFrame);
    // Counts over both rounds, because the server and its log are shared by them.
    std::size_t opens = 0;
    {
        for (const char* set : {"Discard all", "English"}) {
            SCOPED_TRACE(std::to_string(int(kind)) + " " + set);
            settings::video_subs_auto.set(set);
            auto chain = MakeChain();
            chain.player->kind = kind;
            // The player's file system reads the local copy; the others the URL.
            const std::string location = kind == provider::video_tamberlyne ? root + "/clip.mp4" : nginx.url("/clip.mp4");
            // Starts as a failure, so that only a start that really returned can pass the check
            // below.
            HRESULT started = E_FAIL;
            // Videos open on a thread of their own, never the main one.
            std::thread opener([&] { started = chain.player->Start(location, nullptr); });
            // A player may be used by one thread at a time. Joining at once ends the opener's use
            // before this thread goes on.
            opener.join();
            ASSERT_EQ(started, S_OK) << chain.player->error();
            long width = 0, height = 0;
            EXPECT_TRUE(chain.player->GetVideoSize(&width, &height));
            EXPECT_EQ(width, 320);
            EXPECT_EQ(height, 240);
            chain.player->SetPaused(true);
            FilterState state;
            // Waits up to 10 seconds for the pause to be reached, and S_OK rather than a pending
            // result is required.
            EXPECT_EQ(chain.player->Graph().As<IMediaControl>()->GetState(10000, &state), S_OK);
            EXPECT_EQ(state, FilterState::paused);
            auto& record = chain.render->renderer->record();
            ASSERT_TRUE(record.WaitForEnd());
            const auto frames = record.frames();
            ASSERT_EQ(frames.size(), 125u);
            // Becomes true when at least one picture of the cue differs, which shows that a
            // caption was drawn at all.
            bool captioned = false;
            for (std::size_t i = 0; i < frames.size(); ++i) {
                ASSERT_EQ(frames[i].start, int64_t(i) * 400000);
                const bool same = Planes(frames[i]) == Reference(i);
                // Picture 25 starts at 25 x 40 ms = 1 s, and picture 75 at 3 s, where the cue is
                // already over.
                if (std::string(set) == "English" && i >= 25 && i < 75) {
                    captioned |= !same;
                    // Only the bottom band may differ.
                    const std::string want = Reference(i);
                    // The first 51200 luma bytes are the upper 160 of the 240 rows; the caption
                    // may change only the 80 rows below them.
                    for (std::size_t at = 0; at < 320 * 160; ++at)
                        if (frames[i].y[at] != uint8_t(want[at])) {
                            ADD_FAILURE() << "picture " << i << " differs above the band at " << at;
                            // One failure a picture is enough; the other differing bytes would
                            // only repeat it.
                            break;
                        }
                } else {
                    EXPECT_TRUE(same) << "picture " << i;
                }
            }
            if (std::string(set) == "English") EXPECT_TRUE(captioned);
            // Only this kind is held to a number of requests.
            if (kind == provider::video_tam_deridod) {
                // The lines of the reads so far first: nginx writes one when
                // its reply is complete.
                ++opens;
                // Counts requests for the clip that had no Range header, which nginx logs as a
                // dash. The comparison is a bool, so each matching line adds one.
                auto whole = [&] {
                    std::size_t n = 0;
                    for (const auto& line : nginx.accessLog())
                        n += line.find("/clip.mp4") != std::string::npos && line.find("range=-") != std::string::npos;
                    return n;
                };
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                // Waits for the line of this round's download, so that it cannot appear later and
                // be taken for a request of the seek.
                while (whole() < opens && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                // Fails both when the line did not come within the minute and when the clip was
                // downloaded whole more than once in an open.
                EXPECT_EQ(whole(), opens) << "one whole download an open";
                // Lines from this position on belong to the seek.
                const std::size_t settled = nginx.accessLog().size();
                record.Reset();
                chain.player->SeekTo(40000000);
                ASSERT_TRUE(record.WaitForEnd());
                const auto after = record.times();
                // From 4 s to the end at 5 s there are 25 pictures, numbers 100 to 124.
                ASSERT_EQ(after.size(), 25u);
                EXPECT_EQ(after.front(), 40000000);
                // No second full download: what the seek asked for came by
                // range (the providers may also serve it from what they hold).
                const auto log = nginx.accessLog();
                EXPECT_LE(log.size(), settled + 1) << ::testing::PrintToString(log);
                // The loop body does not run when the seek was served without a new request, which
                // is allowed.
                for (std::size_t i = settled; i < log.size(); ++i)
                    EXPECT_NE(log[i].find("range=bytes="), std::string::npos) << log[i];
            }
            chain.player->Close();
        }
    }
    // Put back so that tests that run later do not start with captions on.
    settings::video_subs_auto.set("Discard all");
}

TEST_F(DsPlayerZuEndToEnd, TheProvidersDecodeTheClipWithTheCaptionOnlyDuringItsCue) {
    RunKind(provider::video_tam_deridod);
}

// The clip is read from its local path here, but the item's subtitle URL still points at the
// server.
TEST_F(DsPlayerZuEndToEnd, ThePlayersFileDecodesTheClipWithTheCaptionOnlyDuringItsCue) {
    RunKind(provider::video_tamberlyne);
}

TEST_F(DsPlayerZuEndToEnd, TheSplittersOwnOpenDecodesTheClipWithTheCaptionOnlyDuringItsCue) {
    RunKind(provider::video_s2_splitter);
}

// Media that cannot be played properly may end in two ways, an open that fails with a text or one
// that reaches the end of the stream. A hang or an empty error text is what this test rejects.
TEST_F(DsPlayerZuEndToEnd, BrokenMediaServedEndsInAResultTextOrTheEnd) {
    // The fixed seed gives the same noise in each run, so a failure can be repeated.
    std::mt19937 random(149);
    std::string noise(200000, '\0');
    for (auto& c : noise) c = char(random());
    std::ofstream(root + "/noise.mp4", std::ios::binary) << noise;
    const std::string whole = video_test::read_file(root + "/clip.mp4");
    // The first half of a good clip: it begins as a proper file and then stops short.
    std::ofstream(root + "/cut.mp4", std::ios::binary) << whole.substr(0, whole.size() / 2);
    for (const char* f : {"/noise.mp4", "/cut.mp4"}) ::chmod((root + f).c_str(), 0644);
    kvtest::nginxServer nginx(dir.path(), root, "video/mp4 mp4;");
    for (const char* name : {"/noise.mp4", "/cut.mp4"}) {
        for (const provider::Video kind : {provider::video_tam_deridod, provider::video_s2_splitter}) {
            SCOPED_TRACE(std::string(name) + " " + std::to_string(int(kind)));
            // Points both the item and the open at the broken file, while the subtitles stay
            // intact.
            UseItem(nginx.url(name), nginx.url("/hello.srt"));
            auto chain = MakeChain();
            chain.player->kind = kind;
            HRESULT started = S_OK;
            std::thread opener([&] { started = chain.player->Start(nginx.url(name), nullptr); });
            opener.join();
            if (FAILED(started)) {
                EXPECT_FALSE(chain.player->error().empty());
            } else {
                chain.player->SetPaused(true);
                // An open that succeeded must still come to its end, however few pictures it
                // delivers.
                EXPECT_TRUE(chain.render->renderer->record().WaitForEnd());
            }
            chain.player->Close();
        }
    }
}

// Follows the headers from the item's medium through OpenSource and the source filter to the
// request that the server receives.
TEST_F(DsPlayerZuEndToEnd, TheProvidersSourceSendsTheMediumsHeaders) {
    kvtest::httpStub server(dir.path(), "{'*': [{'file': '" + root + "/clip.mp4'}]}");
    // The same string goes into the medium and into the start; the headers are found only when the
    // two are equal.
    const std::string url = server.url("/clip.mp4");
    UseItem(url, server.url("/none.srt"));
    // Set on the video medium, which UseItem adds first, and before the player is made.
    item.media[0]->props.Set("comment:http_headers", "X-Test-Header: seen");
    auto chain = MakeChain();
    chain.player->kind = provider::video_tam_deridod;
    ASSERT_EQ(chain.player->Start(url, nullptr), S_OK) << chain.player->error();
    const auto requests = server.requests();
    // Checked first, because front() on an empty list is undefined.
    ASSERT_FALSE(requests.empty());
    // The very first request has to carry the header, not just a later one.
    EXPECT_EQ(requests.front().header("X-Test-Header"), "seen") << requests.front().head;
    chain.player->Close();
}

} // namespace
