// The repository manager, the stored form of a repository, the include
// criterion and the built-in repositories, after the plug-in's start-up.
#include <gtest/gtest.h>

#include <boost/lexical_cast.hpp>
#include <random>
#include <thread>

#include "plugins/video/core/settings.h"
#include "plugins/video/criteria/chain.h"
#include "plugins/video/criteria/providers/chains.h"
#include "plugins/video/criteria/repo/builtins.h"
#include "plugins/video/criteria/repo/include.h"
#include "plugins/video/criteria/tests/support/criteria_fixtures.h"
#include "plugins/video/tests/support/video_test_env.h"

namespace {

using criteria_test::Make;
using criteria_test::MakeMedia;
using criteria_test::Text;
using cr::repo::MgrImpl;

// The repositories live in one manager reached through TheMgr(), so what a test registers or edits
// stays visible to the tests that run later in the same process. For that reason tests register
// under names of their own, such as "twice", "Many" or "Cycle", and a test that changes a built-in
// list has to put it back. Storage objects handed to the manager are static, so they outlive the
// test body that registered them.
class CriteriaRepo : public ::testing::Test {
protected:
    // Runs before each test, but the stages are delivered on the first call and later calls return
    // at once.
    void SetUp() override { criteria_test::StartRepositories(); }
    cr::repo::Mgr& mgr() { return *cr::repo::TheMgr(); }
};

// Returns the message when run throws an E. Another standard exception comes back with a prefix,
// so comparing with the bare text checks the type as well as the wording. The handler for E has to
// stand first, because the one for std::exception would also take types derived from it.
template <typename E> std::string ErrorOf(const std::function<void()>& run) {
    try {
        run();
    } catch (const E& e) {
        return e.what();
    } catch (const std::exception& e) {
        return std::string("other exception: ") + e.what();
    }
    return "no exception";
}

TEST_F(CriteriaRepo, LookupsByFullName) {
    // The full name is split at its first dot: "view.dash.video" means entry "dash.video" of
    // repository "view". A split at the last dot would look for a repository "view.dash". Entry
    // names may therefore contain dots, while a repository name with a dot could not be reached
    // this way.
    const auto dash_video = MgrImpl::GetCriteria("view.dash.video");
    EXPECT_EQ(Text(*dash_video), Text(*mgr().Get("view", "dash.video")));
    struct Case {
        const char* name;
        const char* error;
        int kind; // 0 invalid_repo, 1 invalid_criteria, 2 out_of_range
    };
    // A name without a dot is reported as a missing repository, even though "view" itself is
    // registered. The last two rows show that a missing entry has no single exception type: "has"
    // answers with invalid_criteria, "Audio Quality" with std::out_of_range and a different text.
    const Case cases[] = {
        {"view", "repo 'view' does not exist", 0},
        {"nosuch.x", "repo 'nosuch' does not exist", 0},
        {"has.nosuch", "criteria 'nosuch' does not exist", 1},
        {"Audio Quality.nosuch", "not found: nosuch", 2},
    };
    for (const auto& c : cases) {
        const auto run = [&] { MgrImpl::GetCriteria(c.name); };
        // The exception type is a template argument, so the row's kind has to be turned into one
        // of three instantiations here.
        const std::string what = c.kind == 0   ? ErrorOf<cr::repo::invalid_repo>(run)
                                 : c.kind == 1 ? ErrorOf<cr::repo::invalid_criteria>(run)
                                               : ErrorOf<std::out_of_range>(run);
        EXPECT_EQ(what, c.error) << c.name;
    }
    // Two lookups of one name yield two objects. Both results are alive during the comparison, so
    // equal addresses could not come from reused memory.
    EXPECT_NE(MgrImpl::GetCriteria("has.video"), MgrImpl::GetCriteria("has.video"));
    EXPECT_EQ(ErrorOf<cr::repo::readonly_repo>([&] { mgr().Edit("view", nullptr, nullptr); }),
              "repo 'view' is read-only");
    // Valid indexes run from 0 to Count - 1, so Count itself is the first one that must throw.
    // Both "has" and "Autosubs" are tried, and both must answer with the same exception type.
    EXPECT_THROW(mgr().NameAt("has", mgr().Count("has")), std::out_of_range);
    EXPECT_THROW(mgr().NameAt("Autosubs", mgr().Count("Autosubs")), std::out_of_range);
    EXPECT_THROW(mgr().Count("nosuch"), cr::repo::invalid_repo);
}

TEST_F(CriteriaRepo, EditCallsTheDialogAndCountFollowsItsAssign) {
    std::string edited;
    // The callback stands in for the dialog and changes the storage as a user would. It holds a
    // reference to the local string edited, so it must be removed before this test returns.
    cr::repo::SetEditDialog([&](const std::string& repo, cr::repo::cfgex_repo& storage,
                                const cr::repo::Templates&, ui::HWND, const std::shared_ptr<cr::Test>&) {
        edited = repo;
        // The list is copied, shortened and set back as a whole; changing the copy alone would
        // leave the storage as it was. pop_back needs at least one entry, which the built-in
        // "Lyrics3" list provides.
        auto list = storage.get();
        list.pop_back();
        storage.set(list);
    });
    const auto before = mgr().Count("Lyrics3");
    mgr().Edit("Lyrics3", nullptr, nullptr);
    cr::repo::SetEditDialog(nullptr);
    EXPECT_EQ(edited, "Lyrics3");
    // The manager reads the count from the storage and keeps no copy from registration: with the
    // one built-in entry, before is 1 and the count is now 0.
    EXPECT_EQ(mgr().Count("Lyrics3"), before - 1);
    // Restores the built-in list. The storage outlives this test, and the test of the built-in
    // names expects "Original language" in it whatever the order of the tests.
    cr::repo::lyrics_repo.reset();
}

TEST_F(CriteriaRepo, ANameRegisteredReadOnlyThenStoredIsOneStoredEntry) {
    static cr::repo::cfgex_repo storage(GUID{0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}});
    storage.set(cr::repo::ToNamedList({{"stored", cr::MakeNone()}}));
    mgr().AddReadOnlyRepo("twice", cr::repo::ToNamedList({{"ro", cr::MakeNone()}}), {});
    // Registering the same name with a storage replaces the read-only list and does not merge with
    // it: the count is 1, not 2, and "ro" can no longer be found.
    mgr().AddStoredRepo("twice", storage, {});
    EXPECT_EQ(mgr().Count("twice"), 1u);
    EXPECT_EQ(mgr().NameAt("twice", 0), "stored");
    EXPECT_EQ(ErrorOf<std::out_of_range>([&] { mgr().Get("twice", "ro"); }), "not found: ro");
    // The reverse order does not take the name back. Had the empty read-only list replaced the
    // storage, NameAt with index 0 would throw.
    mgr().AddReadOnlyRepo("twice", {}, {});
    EXPECT_EQ(mgr().NameAt("twice", 0), "stored");
}

TEST_F(CriteriaRepo, AddingARepositoryIsLogged) {
    // The recorder has to exist before the registration below. The lines logged during start-up
    // came before it and are not seen.
    video_test::LogRecorder log;
    // Registering again updates the entry in place.
    provider::RegisterAudioDecoderRepo();
    bool found = false;
    for (const auto& line : log.lines()) found |= line.find("added criteria repo Audio Decoder") != std::string::npos;
    EXPECT_TRUE(found);
    // The second registration leaves 15 entries; appending to the old list would have given 30.
    EXPECT_EQ(mgr().Count("Audio Decoder"), 15u);
}

// ---- the stored form ----

const GUID kBlobGuid{0x0A0B0C0D, 0x1111, 0x2222, {0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA}};

TEST(CriteriaStoredRepo, BytesOfTheStoredForm) {
    // Variables link themselves into the plug-in's list for good.
    static cr::repo::cfgex_repo repo(kBlobGuid);
    repo.set_default(cr::repo::ToNamedList({{"a", cr::MakeNone()}}));
    // A value equal to its default is stored as a single zero byte, without the list. The string
    // is built from a count and a character, because the literal "\0" alone would give an empty
    // string.
    EXPECT_EQ(video_test::payload_of(repo), std::string(1, '\0'));
    repo.set(util::json::Array{util::json::Object{{"name", "é"}}});
    const std::string json = "[{\"name\":\"\xC3\xA9\"}]";
    // A changed value is stored as the byte 1, the length of the JSON as four little-endian bytes,
    // and the JSON itself. The length counts bytes, not characters: "é" is written as the two
    // UTF-8 bytes C3 A9 and not as an escape, so the JSON has 15 bytes and the payload 20.
    EXPECT_EQ(video_test::payload_of(repo), std::string("\x01", 1) + video_test::le32(uint32_t(json.size())) + json);
    // Loading the zero byte over a changed value must bring the default back, not keep the list
    // set above.
    video_test::load_payload(repo, std::string(1, '\0'));
    EXPECT_FALSE(repo.is_modified());
}

TEST(CriteriaStoredRepo, UnreadableBlobsResetWithOneLogLine) {
    // The fixed seed gives the same 64 bytes in each run, so a failure can be repeated.
    std::mt19937 random(145);
    std::string noise(64, '\0');
    for (auto& c : noise) c = char(random());
    // The leading 1 marks a stored list, so the noise gets as far as the length and the JSON; a
    // leading 0 would mean the default.
    noise[0] = 1;
    // A blob nested deeper than any reader recursion may go.
    const std::string deep(100000, '[');
    // In order: a correct length with incomplete JSON, a length of 1000 with two bytes behind it,
    // noise, and a correct length with JSON nested 100000 levels deep. The last one must end in an
    // exception and not in an exhausted stack.
    const std::string cases[] = {
        std::string("\x01", 1) + video_test::le32(1) + "{",
        std::string("\x01", 1) + video_test::le32(1000) + "[]",
        noise,
        std::string("\x01", 1) + video_test::le32(uint32_t(deep.size())) + deep,
    };
    static cr::repo::cfgex_repo repo(kBlobGuid);
    for (const auto& bytes : cases) {
        repo.set_default(cr::repo::ToNamedList({{"a", cr::MakeNone()}}));
        // The empty list differs from the default, so the repository counts as modified before the
        // read. Without this step the check of is_modified below would hold even if the failed
        // read reset nothing.
        repo.set({});
        // A new recorder for each case, so that the count of one line is not spoilt by the cases
        // before it.
        video_test::LogRecorder log;
        video_test::MemoryStream stream(bytes);
        // A failed read does two things: it resets the value and still throws, so the caller
        // learns of the failure.
        EXPECT_THROW(repo.set_data_raw(&stream, bytes.size(), tamberlyne_io::g_abort_dummy),
                     tamberlyne_io::exception_io_data);
        EXPECT_FALSE(repo.is_modified());
        const auto lines = log.lines();
        // An assertion that ends the test, because the next check reads lines[0].
        ASSERT_EQ(lines.size(), 1u);
        // The log line names the variable by its GUID in upper case without braces. The reason
        // after the colon differs between the cases and is left open.
        EXPECT_NE(lines[0].find("failed to read cfg 0A0B0C0D-1111-2222-3344-5566778899AA, reset to default: "),
                  std::string::npos)
            << lines[0];
    }
}

TEST_F(CriteriaRepo, EntriesWithoutNameReadAndFailOnlyTheLookupThroughThem) {
    static cr::repo::cfgex_repo storage(GUID{0x11111113, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}});
    // The first entry has a type but no name, the second a name but no type.
    const std::string json = "[{\"type\":\"none\"},{\"name\":\"x\"}]";
    video_test::load_payload(storage, std::string("\x01", 1) + video_test::le32(uint32_t(json.size())) + json);
    // Loading does not check the entries, so both are kept.
    EXPECT_EQ(storage.get().size(), 2u);
    mgr().AddStoredRepo("Nameless", storage, {});
    // The search for "x" passes the nameless entry first and fails there, although "x" exists
    // behind it. NameAt goes straight to its index, so index 1 still works.
    EXPECT_THROW(mgr().Get("Nameless", "x"), std::out_of_range);
    EXPECT_THROW(mgr().NameAt("Nameless", 0), std::out_of_range);
    EXPECT_EQ(mgr().NameAt("Nameless", 1), "x");
}

TEST_F(CriteriaRepo, TenThousandInvalidEntriesFailTheirOwnLookupsOnly) {
    static cr::repo::cfgex_repo storage(GUID{0x11111114, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}});
    util::json::Array list;
    for (int i = 0; i < 10000; ++i)
        list.push_back(util::json::Object{{"name", "bad" + std::to_string(i)}, {"type", "nosuch"}});
    // An entry with no type is valid. Its criterion writes "{}", which also shows that the name
    // belongs to the list and not to the criterion.
    list.push_back(util::json::Object{{"name", "good"}});
    storage.set(list);
    mgr().AddStoredRepo("Many", storage, {});
    // The unknown type is reported when this entry is looked up; neither setting the list nor
    // registering it has built the entries. The same holds for "good", which is found behind 10000
    // bad ones.
    EXPECT_THROW(mgr().Get("Many", "bad9999"), cr::config_error);
    EXPECT_EQ(Text(*mgr().Get("Many", "good")), "{}");
    EXPECT_NO_THROW(MgrImpl::GetCriteria("view.dash.video"));
}

// ---- include ----

TEST_F(CriteriaRepo, IncludeBehavesLikeItsTarget) {
    const auto include = Make(R"({"type":"include","path":"Audio Quality.Best"})");
    const auto best = MgrImpl::GetCriteria("Audio Quality.Best");
    // The candidates cover two audio bitrates, a file without audio, and one with two streams
    // whose audio has no bitrate, so that the comparison covers accepted, refused and incomplete
    // candidates.
    std::vector<cr::MediaPtr> media = {
        MakeMedia({{"streams_count", "1"}}, {{{"media_type", "audio"}, {"channels", "2"}, {"bitrate", "64000"}}}),
        MakeMedia({{"streams_count", "1"}}, {{{"media_type", "audio"}, {"channels", "2"}, {"bitrate", "160000"}}}),
        MakeMedia({{"streams_count", "1"}}, {{{"media_type", "video"}}}),
        MakeMedia({{"streams_count", "2"}, {"dash", "1"}},
                  {{{"media_type", "video"}}, {{"media_type", "audio"}, {"channels", "2"}}}),
    };
    // Both lists hold the same pointers, so their equality below means the same candidates in the
    // same order, not merely equal contents.
    auto a = media, b = media;
    include->Apply(a);
    best->Apply(b);
    EXPECT_EQ(a, b);
    ASSERT_FALSE(a.empty());
    // Of the two stereo candidates the one with 160000 must come first. This check keeps the test
    // from passing when include and target are wrong in the same way.
    EXPECT_EQ(a.front(), media[1]);
    for (const auto& m : media) EXPECT_EQ(include->Match(*m, cr::SilentContext()), best->Match(*m, cr::SilentContext()));
    EXPECT_EQ(Make(R"({"type":"include","path":"view.dash.video"})")->Describe(), "include 'view.dash.video'");
    // A missing path and a path of the wrong type fail while the criterion is built. A path to an
    // unknown repository fails later, at the first use.
    EXPECT_THROW(Make(R"({"type":"include"})"), std::out_of_range);
    EXPECT_THROW(Make(R"({"type":"include","path":5})"), std::runtime_error);
    // Resolved, it still writes only its own keys.
    EXPECT_EQ(Text(*include), R"({"path":"Audio Quality.Best","type":"include"})");
    // The negation belongs to the include and is applied to the target's answer: media[0] has one
    // audio stream, "has.video" says no, and the include says yes.
    const auto negated = Make(R"({"type":"include","path":"has.video","negated":true})");
    EXPECT_TRUE(negated->Match(*media[0], cr::SilentContext()));
    EXPECT_EQ(Text(*negated), R"({"negated":true,"path":"has.video","type":"include"})");
}

TEST_F(CriteriaRepo, AnIncludeOfAMissingRepositoryResolvesOnceItIsRegistered) {
    // Building the include does not look up its path, so this succeeds while "Later" is still
    // unknown.
    const auto include = Make(R"({"type":"include","path":"Later.x"})");
    const auto media = MakeMedia({}, {{{"media_type", "video"}}});
    EXPECT_THROW(include->Match(*media, cr::SilentContext()), cr::repo::invalid_repo);
    // The second attempt shows that a failed lookup leaves no half-resolved state behind: it must
    // throw again, not use an empty target.
    EXPECT_THROW(include->Match(*media, cr::SilentContext()), cr::repo::invalid_repo);
    // The include built above is kept; the same object must find its target on the next use.
    mgr().AddReadOnlyRepo("Later", cr::repo::ToNamedList({{"x", MgrImpl::GetCriteria("has.video")}}), {});
    EXPECT_TRUE(include->Match(*media, cr::SilentContext()));
}

TEST_F(CriteriaRepo, IncludeCyclesStopWithAnError) {
    static cr::repo::cfgex_repo storage(GUID{0x11111115, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}});
    // "A" leads to "B", whose chain holds an include of "A", so the cycle runs through a criterion
    // that is not itself an include. "Self" is the shortest cycle.
    storage.set(util::json::Array{
        util::json::Object{{"name", "A"}, {"type", "include"}, {"path", "Cycle.B"}},
        util::json::Object{{"name", "B"},
                           {"type", "chain"},
                           {"condition", "AND"},
                           {"chain", util::json::Array{util::json::Object{{"type", "include"}, {"path", "Cycle.A"}}}}},
        util::json::Object{{"name", "Self"}, {"type", "include"}, {"path", "Cycle.Self"}},
    });
    mgr().AddStoredRepo("Cycle", storage, {});
    const auto media = MakeMedia({}, {{{"media_type", "video"}}});
    for (const char* name : {"Cycle.A", "Cycle.Self"}) {
        // The lookup itself succeeds, since includes are followed on use. The cycle shows in Match
        // or Compare, which would otherwise recurse without end.
        const auto criteria = MgrImpl::GetCriteria(name);
        const std::string what = ErrorOf<cr::config_error>([&] { criteria->Match(*media, cr::SilentContext()); });
        // A search from position 0 that returns 0 is a test for the prefix. Which path of the
        // cycle is named after it is left open.
        EXPECT_EQ(what.rfind("include cycle: Cycle.", 0), 0u) << what;
        // Runs after a Match that failed, so the cycle must be detected again and in the other
        // operation too.
        EXPECT_THROW(criteria->Compare(*media, *media, cr::SilentContext()), cr::config_error);
    }
}

TEST_F(CriteriaRepo, EightThreadsResolveOneSharedIncludeToOneTarget) {
    // The include has not been used yet, so the threads can meet in its first resolution.
    const auto include = Make(R"({"type":"include","path":"has.video"})");
    const auto media = MakeMedia({}, {{{"media_type", "video"}}});
    std::vector<std::thread> threads;
    std::atomic<int> matched{0};
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            if (include->Match(*media, cr::SilentContext())) ++matched;
        });
    // The threads refer to locals of this test, so they have to end before these go away and
    // before the count is read.
    for (auto& t : threads) t.join();
    EXPECT_EQ(matched.load(), 8);
}

// ---- built-ins ----

std::vector<std::string> Names(cr::repo::Mgr& mgr, const std::string& repo) {
    // The names come in list order, so the comparisons below check the order as well as the
    // contents.
    std::vector<std::string> out;
    for (std::size_t i = 0; i < mgr.Count(repo); ++i) out.push_back(mgr.NameAt(repo, i));
    return out;
}

util::json::Object Stored(const std::string& repo, const std::string& name) {
    // This is the form the built criterion writes, not the raw list entry, so it covers reading
    // and writing together.
    auto object = cr::repo::TheMgr()->Get(repo, name)->ToJson();
    return object;
}

TEST_F(CriteriaRepo, BuiltInRepositoriesHoldTheirLists) {
    EXPECT_EQ(Names(mgr(), "has"),
              (std::vector<std::string>{"unknown", "video", "audio", "data", "subtitle", "attachment"}));
    EXPECT_EQ(Names(mgr(), "view"),
              (std::vector<std::string>{"all", "video", "audio", "dash", "dash.video", "dash.audio", "subtitle",
                                        "subtitle.regular", "subtitle.autogen", "subtitle.autotr"}));
    EXPECT_EQ(Names(mgr(), "Autosubs"),
              (std::vector<std::string>{"Discard all", "Original language", "Lyrics", "English"}));
    EXPECT_EQ(Names(mgr(), "Lyrics3"), (std::vector<std::string>{"Original language"}));
    EXPECT_EQ(Names(mgr(), "Video Quality"),
              (std::vector<std::string>{"Best", "360p", "480p", "720p", "1080p", "H.264", "H.264 480p", "AV1/H.264",
                                        "AV1/H.264 480p", "VP9", "VP9 480p", "Discard all"}));
    EXPECT_EQ(Names(mgr(), "Audio Quality"),
              (std::vector<std::string>{"Best", "128kbps", "Opus", "Opus 128kbps", "Vorbis", "Vorbis 128kbps",
                                        "Opus/Vorbis", "Opus/Vorbis 128kbps", "AAC", "AAC 128kbps", "Discard all"}));

    const auto dash = Stored("view", "dash");
    // A reference into dash, which is why that object is a named local.
    const auto& chain = dash.at("chain").get_array();
    ASSERT_EQ(chain.size(), 7u);
    EXPECT_EQ(util::json::write(chain[0]), R"({"mapping":"property","property":"dash","source":"container","type":"boolean"})");
    EXPECT_EQ(chain[1].get_obj().at("property").get_str(), "streams_count");
    EXPECT_EQ(chain[6].get_obj().at("mapping").get_str(), "subtitle.origin");

    // Here the array is copied, because the object that Stored returns is gone at the end of the
    // statement; a reference would dangle.
    const auto opus = Stored("Audio Quality", "Opus").at("chain").get_array();
    ASSERT_EQ(opus.size(), 2u);
    EXPECT_EQ(opus[0].get_obj().at("type").get_str(), "textual");
    EXPECT_EQ(opus[0].get_obj().at("applicability").get_str(), "compare");
    EXPECT_EQ(opus[0].get_obj().at("value").get_str(), "opus");
    // The narrower entry refers to "Best" by its path and does not repeat its rules, so renaming
    // "Best" breaks such entries.
    EXPECT_EQ(util::json::write(opus[1]), R"({"path":"Audio Quality.Best","type":"include"})");
    const auto kbps = Stored("Audio Quality", "128kbps").at("chain").get_array();
    ASSERT_EQ(kbps.size(), 2u);
    // The limit counts 1024 to a kilobit: 128 * 1024 = 131072, not 128000.
    EXPECT_EQ(kbps[0].get_obj().at("value").get_int64(), 131072);
    EXPECT_EQ(kbps[0].get_obj().at("condition").get_str(), "is_the_closest_below");
    const auto av1 = Stored("Video Quality", "AV1/H.264").at("chain").get_array();
    EXPECT_EQ(av1[0].get_obj().at("condition").get_str(), "matches_regex");
    // The slash in the entry's name becomes a regular expression with two alternatives.
    EXPECT_EQ(av1[0].get_obj().at("value").get_str(), "av1|h264");
    EXPECT_EQ(util::json::write(av1[1]), R"({"path":"Video Quality.Best","type":"include"})");
    // The settings hold an entry by its name as text, so a renamed entry needs a new default here
    // too.
    EXPECT_EQ(settings::video_subs_auto.get(), "Discard all");
    EXPECT_EQ(settings::audio_quality_other.get(), "Discard all");
}

TEST_F(CriteriaRepo, SubtitleViewsByOrigin) {
    // The candidates differ in their origin alone, so nothing else can decide the results below.
    auto subtitle = [](const char* origin) {
        return MakeMedia({}, {{{"media_type", "subtitle"}, {"origin", origin}, {"language_tag", "en"}}});
    };
    const auto regular = subtitle("regular"), autotr = subtitle("autotr"), autogen = subtitle("autogen");
    const auto only_autogen = MgrImpl::GetCriteria("view.subtitle.autogen");
    EXPECT_TRUE(only_autogen->Match(*autogen, cr::SilentContext()));
    EXPECT_FALSE(only_autogen->Match(*regular, cr::SilentContext()));
    EXPECT_FALSE(only_autogen->Match(*autotr, cr::SilentContext()));
    const auto any = MgrImpl::GetCriteria("view.subtitle");
    // "regular" is put last, so its place at the front after Apply must come from sorting. The
    // view keeps all three candidates; the order of the other two is not checked.
    cr::MediaList list{autogen, autotr, regular};
    any->Apply(list);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list.front(), regular);
}

TEST_F(CriteriaRepo, HasMatchesStreamsOfItsType) {
    // A candidate with one attachment stream must match its own type and no video, which rules out
    // a criterion that accepts whatever has a stream.
    const auto media = MakeMedia({}, {{{"media_type", "attachment"}}});
    EXPECT_TRUE(MgrImpl::GetCriteria("has.attachment")->Match(*media, cr::SilentContext()));
    EXPECT_FALSE(MgrImpl::GetCriteria("has.video")->Match(*media, cr::SilentContext()));
}

} // namespace
