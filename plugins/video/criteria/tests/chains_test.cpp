// The provider chains: presets, ordering, their text forms and the test
// sets built from the analysis cache.
#include <gtest/gtest.h>

#include <boost/lexical_cast.hpp>
#include <thread>

#include "plugins/video/core/settings.h"
#include "plugins/video/criteria/mdesc/description.h"
#include "plugins/video/criteria/providers/chains.h"
#include "plugins/video/criteria/providers/test_sets.h"
#include "plugins/video/criteria/tests/support/criteria_fixtures.h"
#include "plugins/video/tests/support/video_test_env.h"

namespace {

using criteria_test::MakeMedia;

// The tests of this fixture look chains and quality criteria up by name, so the repositories have
// to be registered before each body runs.
class CriteriaProviderChains : public ::testing::Test {
protected:
    void SetUp() override { criteria_test::StartRepositories(); }
};

// Returns the providers as their enum numbers, in the order they would be tried: 0 tam_deridod, 1
// tamberlyne, 2 ffmpeg. An unknown chain name is passed on as the lookup's exception.
std::vector<int> AudioOrder(const std::string& name) {
    const auto media = MakeMedia({}, {{{"media_type", "audio"}}});
    std::vector<int> out;
    for (auto p : provider::OrderAudioDecoders(*media, name)) out.push_back(int(p));
    return out;
}
// The same for video, where 2 is S2 Splitter; 0 and 1 are as for audio.
std::vector<int> VideoOrder(const std::string& name) {
    const auto media = MakeMedia({}, {{{"media_type", "video"}}});
    std::vector<int> out;
    for (auto p : provider::OrderVideoDownloaders(*media, name)) out.push_back(int(p));
    return out;
}

TEST_F(CriteriaProviderChains, DefaultsAndOrderingAfterStageTwenty) {
    EXPECT_EQ(settings::audio_decoder.get(), "tam_deridod | tam_deridod > ffmpeg > tamberlyne");
    EXPECT_EQ(settings::video_downloader.get(), "tam_deridod | tam_deridod > S2 Splitter > tamberlyne");
    // The list after the bar reads tam_deridod, ffmpeg, tamberlyne, which is 0, 2, 1 in enum
    // numbers.
    EXPECT_EQ(AudioOrder(settings::audio_decoder.get()), (std::vector<int>{0, 2, 1}));
    // Providers the chain does not name are left out, not added at the end, so a chain of one
    // gives a single number.
    EXPECT_EQ(VideoOrder("S2 Splitter | S2 Splitter"), (std::vector<int>{2}));
    EXPECT_EQ(VideoOrder(settings::video_downloader.get()), (std::vector<int>{0, 2, 1}));
    // A setting may name a chain that is no longer stored. The ordering must then fail with the
    // stored list's error, name included, and not fall back to some default order.
    try {
        AudioOrder("deleted chain");
        ADD_FAILURE() << "no exception";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "not found: deleted chain");
    }
}

TEST_F(CriteriaProviderChains, EachRepositoryHoldsFifteenPresetsInOrder) {
    // Each provider in turn comes first and gives five chains: with both others in either order,
    // with one other, or alone. Three providers times five makes 15. With a first and the others b
    // and c, the order is abc, ab, acb, ac, a.
    const std::vector<std::string> audio = {
        "ffmpeg | ffmpeg > tam_deridod > tamberlyne",          "ffmpeg | ffmpeg > tam_deridod",
        "ffmpeg | ffmpeg > tamberlyne > tam_deridod",          "ffmpeg | ffmpeg > tamberlyne",
        "ffmpeg | ffmpeg",                                     "tam_deridod | tam_deridod > ffmpeg > tamberlyne",
        "tam_deridod | tam_deridod > ffmpeg",                  "tam_deridod | tam_deridod > tamberlyne > ffmpeg",
        "tam_deridod | tam_deridod > tamberlyne",              "tam_deridod | tam_deridod",
        "tamberlyne | tamberlyne > ffmpeg > tam_deridod",      "tamberlyne | tamberlyne > ffmpeg",
        "tamberlyne | tamberlyne > tam_deridod > ffmpeg",      "tamberlyne | tamberlyne > tam_deridod",
        "tamberlyne | tamberlyne",
    };
    const std::vector<std::string> video = {
        "tam_deridod | tam_deridod > tamberlyne > S2 Splitter",  "tam_deridod | tam_deridod > tamberlyne",
        "tam_deridod | tam_deridod > S2 Splitter > tamberlyne",  "tam_deridod | tam_deridod > S2 Splitter",
        "tam_deridod | tam_deridod",                             "tamberlyne | tamberlyne > tam_deridod > S2 Splitter",
        "tamberlyne | tamberlyne > tam_deridod",                 "tamberlyne | tamberlyne > S2 Splitter > tam_deridod",
        "tamberlyne | tamberlyne > S2 Splitter",                 "tamberlyne | tamberlyne",
        "S2 Splitter | S2 Splitter > tam_deridod > tamberlyne",  "S2 Splitter | S2 Splitter > tam_deridod",
        "S2 Splitter | S2 Splitter > tamberlyne > tam_deridod",  "S2 Splitter | S2 Splitter > tamberlyne",
        "S2 Splitter | S2 Splitter",
    };
    auto& mgr = *cr::repo::TheMgr();
    for (const auto& [repo, names] : {std::pair{"Audio Decoder", audio}, std::pair{"Video Downloader", video}}) {
        // ASSERT and not EXPECT: with a shorter list, NameAt would throw std::out_of_range in the
        // loop below.
        ASSERT_EQ(mgr.Count(repo), 15u);
        for (std::size_t i = 0; i < 15; ++i) {
            EXPECT_EQ(mgr.NameAt(repo, i), names[i]);
            // The chain is the label's list after the bar: an OR of single
            // enumerables, one provider each.
            const auto json = mgr.Get(repo, names[i])->ToJson();
            EXPECT_EQ(json.at("condition").get_str(), "OR");
            // Rebuilds the label's second half from the JSON members, so a wrong order fails as
            // well as a wrong member.
            std::string listed;
            for (const auto& member : json.at("chain").get_array()) {
                const auto& m = member.get_obj();
                EXPECT_EQ(m.at("type").get_str(), "enumerable");
                EXPECT_FALSE(m.at("comparable").get_bool());
                listed += (listed.empty() ? "" : " > ") + m.at("value").get_str();
            }
            // The 3 skips the separator itself: in "ffmpeg | ffmpeg > tamberlyne" it is found at
            // 6, and the text from 9 on is "ffmpeg > tamberlyne".
            EXPECT_EQ(names[i].substr(names[i].find(" | ") + 3), listed);
        }
    }
}

TEST_F(CriteriaProviderChains, ARepeatedProviderComesOnce) {
    // Static because the manager keeps a pointer to the storage in its entry, and that entry stays
    // registered after this test ends.
    static cr::repo::cfgex_repo storage(GUID{0x11111116, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}});
    const auto chain = criteria_test::Make(R"({"type":"chain","condition":"OR","chain":[
        {"type":"enumerable","mapping":"audio.decoder","comparable":false,"value":"ffmpeg"},
        {"type":"enumerable","mapping":"audio.decoder","comparable":false,"value":"ffmpeg"}]})");
    storage.set(cr::repo::ToNamedList({{"twice", chain}}));
    cr::repo::TheMgr()->AddStoredRepo("Twice", storage, {});
    auto candidates = provider::MakeCandidates<provider::Audio>(*MakeMedia({}));
    // The full name is split at the first dot: repository "Twice", criterion "twice". Both members
    // of the OR accept the same candidate, which must still come out once, while the candidates of
    // the other providers are dropped.
    cr::repo::MgrImpl::GetCriteria("Twice.twice")->Apply(candidates);
    ASSERT_EQ(candidates.size(), 1u);
    EXPECT_EQ(ctx::GetProperty(candidates[0]->props, "audio.decoder"), "ffmpeg");
}

TEST(CriteriaProviderTexts, ReadingAndWriting) {
    struct Case {
        const char* text;
        bool video;
        int expected; // -1: unreadable
    };
    // Upper and lower case are treated alike, and S2 Splitter can be written with a space or an
    // underscore. Spaces around a name are not trimmed, and a name is known only to its own kind:
    // ffmpeg is 2 for audio and unreadable for video.
    const Case cases[] = {
        {"s2_splitter", true, 2}, {"S2 SPLITTER", true, 2}, {"S2 Splitter", true, 2}, {"FFMPEG", false, 2},
        {"ffmpeg", false, 2},     {" ffmpeg", false, -1},   {"ffmpeg ", false, -1},   {"TAM_DERIDOD", false, 0},
        {"Tamberlyne", true, 1},  {"ffmpeg", true, -1},
    };
    provider::ProviderImpl<provider::Audio> audio;
    provider::ProviderImpl<provider::Video> video;
    for (const auto& c : cases) {
        // The cast gives both branches the common base type; two unrelated provider classes could
        // not stand in one conditional expression.
        const cr::value::Enum& value = c.video ? static_cast<const cr::value::Enum&>(video) : audio;
        if (c.expected < 0)
            EXPECT_THROW(value.ValueOf(c.text), boost::bad_lexical_cast) << c.text;
        else
            EXPECT_EQ(value.ValueOf(c.text), c.expected) << c.text;
    }
    // The valid numbers are 0 to 2, so 3 is the first one past the end.
    EXPECT_THROW(audio.NameOf(3), boost::bad_lexical_cast);
    EXPECT_EQ(audio.Names(), (std::vector<std::string>{"tam_deridod", "tamberlyne", "ffmpeg"}));
    // An unreadable property counts as no value here, the same as a missing one, although ValueOf
    // throws for such a text.
    EXPECT_FALSE(audio.GetRaw(*MakeMedia({{"audio.decoder", "no such decoder"}})).has_value());
    EXPECT_FALSE(audio.GetRaw(*MakeMedia({})).has_value());
    provider::ProviderPresenter<provider::Audio> presenter;
    EXPECT_EQ(presenter.Describe(*MakeMedia({{"audio.decoder", "ffmpeg"}}), true, ", "), "ffmpeg");
    EXPECT_EQ(presenter.Describe(*MakeMedia({}), true, ", "), "");
}

// ---- test sets ----

// An analysis cache holding given records; its lists copy the records, and
// the media stay shared with the cache, as the real one does.
class FakeHistory : public history::History {
public:
    void AddCallback(history::Callback*) override {}
    void RemoveCallback(history::Callback*) override {}
    void Wipe() override {}
    void Establish(history::Item& item, bool, tamberlyne_io::abort_callback&) override {
        std::lock_guard lock(m_lock);
        // An item whose key matches no record is left as the caller passed it.
        for (const auto& record : records)
            if (zu::ItemInfo::SameKey(record.info, item.info)) {
                // Reads what the cache holds, as a concurrent user does.
                for (const auto& m : record.media) (void)cr::mdesc::MediaSummary().Describe(*m, false, ", ");
                // Copies the record's list of pointers, not the media, so the caller and the cache
                // then share the same objects.
                item = record;
            }
    }
    std::vector<history::Item> GetAll() override {
        std::lock_guard lock(m_lock);
        return records;
    }
    // Takes no lock itself: GetAll locks the mutex, which is not recursive, and a second lock on
    // the same thread would hang. An index past the end throws.
    history::Item GetAt(std::size_t index) override { return GetAll().at(index); }
    bool Find(const zu::ItemInfo&, history::Item*) override { return false; }
    sa::MediaPtr FindMedium(const std::string&, zu::ItemInfo&, std::string&) override { return nullptr; }

    // Filled directly by the tests without the lock, so this must be finished before a second
    // thread starts.
    std::vector<history::Item> records;

private:
    std::mutex m_lock;
};

history::Item Record(const std::string& url, const std::string& title, cr::MediaList media) {
    history::Item item;
    item.info = zu::ItemInfo(url);
    // An empty title sets no property at all, which is how a record without a title is made; its
    // label then comes from the URL.
    if (!title.empty()) item.properties[sa::Property::title] = title;
    item.media = std::move(media);
    return item;
}

cr::MediaPtr AudioStream(const char* codec, const char* bitrate) {
    return MakeMedia({{"streams_count", "1"}},
                     {{{"media_type", "audio"}, {"codec_name", codec}, {"channels", "2"}, {"bitrate", bitrate}}});
}

// Compares the listed keys, the stream count and the provider pointer; a difference in any other
// property goes unnoticed, so a new key that matters has to be added to the list.
bool SameMedia(const sa::Media& a, const sa::Media& b) {
    auto bag = [](const ctx::MutableImpl& m) {
        std::map<std::string, std::string> out;
        for (const char* key : {"streams_count", "media_type", "codec_name", "channels", "bitrate",
                                "audio.decoder", "video.downloader"})
            if (auto v = ctx::GetProperty(m, key)) out[key] = *v;
        return out;
    };
    // The stream counts are compared before the loop, which indexes both lists with one counter.
    if (bag(a.props) != bag(b.props) || a.streams.size() != b.streams.size() || a.provider != b.provider) return false;
    for (std::size_t i = 0; i < a.streams.size(); ++i)
        if (bag(a.streams[i]) != bag(b.streams[i])) return false;
    return true;
}

TEST_F(CriteriaProviderChains, TestSetsFromTheAnalysisCache) {
    service_impl_single_t<FakeHistory> history;
    // The lambda turns the exception into its text, so a missing error and a wrong message both
    // show up in one comparison. An empty cache is a runtime_error, unlike the logic_error for
    // streams that the quality criterion removes.
    EXPECT_EQ([&] {
        try {
            provider::AudioDecoderTestSet(history, "Best");
        } catch (const std::runtime_error& e) {
            return std::string(e.what());
        }
        return std::string("no error");
    }(), "There are no tracks in analysis cache");

    // Two streams, so that the "Opus" criterion has a choice to make: the opus stream must win
    // over the aac one.
    history.records.push_back(Record("https://h.test/watch?v=first", "First", {AudioStream("aac", "64000"),
                                                                              AudioStream("opus", "160000")}));
    history.records.push_back(Record("file:///m/Second%20one.webm", "", {AudioStream("opus", "96000")}));
    // The records hold shared pointers, so copying a record alone would follow any change to the
    // cache. Each medium is copied as well to get an independent snapshot.
    std::vector<history::Item> before;
    for (const auto& r : history.records) {
        history::Item copy = r;
        for (auto& m : copy.media) m = std::make_shared<sa::Media>(*m);
        before.push_back(copy);
    }

    const auto entries = provider::AudioDecoderTestSet(history, "Opus");
    ASSERT_EQ(entries.size(), 2u);
    // The last record comes first. Its label is the decoded file name, and the bitrate is divided
    // by 1024 and rounded: 96000 / 1024 is 93.75, shown as 94, and 160000 / 1024 is 156.25, shown
    // as 156.
    EXPECT_EQ(entries[0].label, "Second one.webm - opus 2ch 94kbps");
    EXPECT_EQ(entries[1].label, "First - opus 2ch 156kbps");
    for (const auto& entry : entries) {
        // Each record's chosen stream is offered once per decoder, in enum order. ASSERT protects
        // the access to the first candidate below.
        ASSERT_EQ(entry.candidates.size(), 3u);
        std::vector<std::string> providers;
        for (const auto& c : entry.candidates) providers.push_back(ctx::GetStringOr(c->props, "audio.decoder", ""));
        EXPECT_EQ(providers, (std::vector<std::string>{"tam_deridod", "tamberlyne", "ffmpeg"}));
        EXPECT_NE(entry.candidates[0]->provider, nullptr);
    }
    // The cache's own media are unchanged.
    for (std::size_t r = 0; r < before.size(); ++r) {
        // The sizes must agree before the inner loop indexes both lists.
        ASSERT_EQ(history.records[r].media.size(), before[r].media.size());
        for (std::size_t m = 0; m < before[r].media.size(); ++m)
            EXPECT_TRUE(SameMedia(*history.records[r].media[m], *before[r].media[m]));
    }
}

TEST_F(CriteriaProviderChains, NothingLeftByTheQualityCriterionIsAnError) {
    service_impl_single_t<FakeHistory> history;
    // The cache is not empty here, so the error must come from the quality criterion, which leaves
    // none of the streams.
    history.records.push_back(Record("https://h.test/a", "A", {AudioStream("aac", "64000")}));
    try {
        provider::AudioDecoderTestSet(history, "Discard all");
        ADD_FAILURE() << "no exception";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "no streams matched quality settings");
    }
}

TEST_F(CriteriaProviderChains, BuildingTestSetsBesideAConcurrentEstablish) {
    service_impl_single_t<FakeHistory> history;
    // All records are in place before the thread starts, because push_back here does not take the
    // cache's lock.
    for (int i = 0; i < 4; ++i)
        history.records.push_back(Record("https://h.test/" + std::to_string(i), "T", {AudioStream("opus", "96000")}));
    std::atomic<bool> stop{false};
    // Reads the shared media of one record again and again while the main thread builds test sets
    // from them. Building may therefore change only its own copies; a write to a cached medium
    // would be a data race with this reader.
    std::thread reader([&] {
        while (!stop) {
            history::Item item;
            item.info = zu::ItemInfo("https://h.test/1");
            history.Establish(item, false, tamberlyne_io::g_abort_dummy);
        }
    });
    // One entry for each of the 4 records. EXPECT is needed here: a failing ASSERT would return
    // before join, and destroying a running std::thread ends the process.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(provider::AudioDecoderTestSet(history, "Best").size(), 4u);
    stop = true;
    reader.join();
}

} // namespace
