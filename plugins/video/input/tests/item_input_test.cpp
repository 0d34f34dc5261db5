// The item input: its entry's answers, the open with its internal URL keys
// and the analysis, titles, chapters, the choice of stream and decoder kind,
// and the decoder kept between two playback opens of one item. The analysis
// cache is a stand-in that records every run; the real decode reads a file
// made by ffmpeg through the data providers.
#include <gtest/gtest.h>

#include <functional>

#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>

#include "plugins/video/album/maker/album_cuesheet.h"
#include "plugins/video/album/maker/apply_cuesheet.h"
#include "plugins/video/core/settings.h"
#include "plugins/video/core/translation.h"
#include "plugins/video/criteria/chain.h"
#include "plugins/video/criteria/providers/chains.h"
#include "plugins/video/criteria/tests/support/criteria_fixtures.h"
#include "plugins/video/input/item_input.h"
#include "plugins/video/input/url_params.h"
#include "plugins/video/tests/support/video_test_env.h"
#include "sdk/filesystem/file_handle.h"
#include "sdk/filesystem/filesystem.h"
#include "sdk/tests/support/loader_test_services.h"
#include "sdk/service/abort_callback.h"
#include "sdk/testing/instant_threaded_process.h"
#include "sdk/testing/test_metadb_io.h"

namespace {

using deridod_sdk::input_open_reason;
using tamberlyne_io::g_abort_dummy;
using zu::input::input_wrapper_my;

// Matches a part of a line, so a test can leave out the parts it does not care about. An empty log
// gives false.
bool Has(const std::vector<std::string>& lines, const std::string& part) {
    for (const auto& l : lines)
        if (l.find(part) != std::string::npos) return true;
    return false;
}

// Counts lines, not occurrences: a line holding the part twice counts once. Tests use it where a
// message must appear an exact number of times.
int CountOf(const std::vector<std::string>& lines, const std::string& part) {
    int n = 0;
    for (const auto& l : lines)
        if (l.find(part) != std::string::npos) ++n;
    return n;
}

// An analysis cache that answers from a script and records every analysis.
class ScriptedHistory : public history::History {
public:
    // Rises only when entries has no answer, so it is the number of analyses and not the number of
    // Establish calls.
    std::atomic<int> runs{0};
    std::map<std::string, history::Item> entries; // by key URL
    std::vector<sa::MediaPtr> media;             // what an analysis finds
    std::map<sa::Property, std::string> properties{{sa::Property::title, "T"},
                                                   {sa::Property::channel_title, "U"}};

    void AddCallback(history::Callback*) override {}
    void RemoveCallback(history::Callback*) override {}
    void Wipe() override { entries.clear(); }
    // On a hit the stored record replaces the whole item, its info included. On a miss the item is
    // filled from the script, counted and stored, so a second call for the same key URL is a hit.
    // The bool is ignored.
    void Establish(history::Item& item, bool, tamberlyne_io::abort_callback&) override {
        const auto found = entries.find(item.info.GetKeyUrl());
        if (found != entries.end()) {
            item = found->second;
            return;
        }
        ++runs;
        item.properties = properties;
        item.media = media;
        // The same 30 s as the tone of ToneDecoder, so the last chapter of an item ends where the
        // decoder runs out.
        item.length = 30;
        // Storing the item is what lets a later Find succeed; a test that clears entries after the
        // open gets the case of an item unknown at decode time.
        entries[item.info.GetKeyUrl()] = item;
    }
    std::vector<history::Item> GetAll() override { return {}; }
    // GetAll is empty, so no index is valid.
    history::Item GetAt(std::size_t) override { throw std::out_of_range("none"); }
    // Never starts an analysis: a miss is just false and leaves out untouched. A null out asks
    // only whether the item is there.
    bool Find(const zu::ItemInfo& info, history::Item* out) override {
        const auto found = entries.find(info.GetKeyUrl());
        if (found == entries.end()) return false;
        if (out) *out = found->second;
        return true;
    }
    sa::MediaPtr FindMedium(const std::string&, zu::ItemInfo&, std::string&) override { return nullptr; }
};

// A remote file system ("rfs://"): its item files name an item of the
// host "remote.test".
class RemoteItems : public tamberlyne_io::filesystem {
public:
    bool get_canonical_path(const char*, zcl::string_base&) override { return false; }
    bool is_our_path(const char* path) override { return std::strncmp(path, "rfs://", 6) == 0; }
    bool get_display_path(const char*, zcl::string_base&) override { return false; }
    void open(file_ptr& out, const char*, tamberlyne_io::t_open_mode mode, abort_callback&) override {
        // A write that got as far as opening the file would end in this exception, which is not
        // the one the info-write test catches.
        if (mode != tamberlyne_io::open_mode_read) throw tamberlyne_io::exception_io_denied();
        // The same text for each path. It holds only a url, so a title read from such an item must
        // come from the analysis.
        const std::string text = R"({"url": "https:\/\/remote.test\/watch?v=w"})";
        out = new service_impl_t<tamberlyne_io::memory_file>(std::vector<uint8_t>(text.begin(), text.end()), 0, true);
    }
    void remove(const char*, abort_callback&) override { throw tamberlyne_io::exception_io_denied(); }
    void move(const char*, const char*, abort_callback&) override { throw tamberlyne_io::exception_io_denied(); }
    bool is_remote(const char*) override { return true; }
    void get_stats(const char*, tamberlyne_io::t_filestats&, bool&, abort_callback&) override {
        throw tamberlyne_io::exception_io_not_found();
    }
    void create_directory(const char*, abort_callback&) override { throw tamberlyne_io::exception_io_denied(); }
    void list_directory(const char*, tamberlyne_io::directory_callback&, abort_callback&) override {}
    bool supports_content_types() override { return false; }
};
// Registered for the whole test program; the prefix check in is_our_path keeps it away from the
// paths of other tests.
service_factory_single_t<RemoteItems, tamberlyne_io::filesystem> g_remote_items;

// A playing track known only by its path.
metadb_handle_ptr TrackOf(const std::string& path) { return sdk_test::make_handle(path.c_str(), 0); }

// Kept apart from the decoders because these come and go: the counts go on over all decoders of a
// test, including one held by the decoder cache.
struct DecoderLog {
    std::atomic<int> made{0}, seeks{0};
};

// A decoder of a 30-second mono tone at 44100 Hz in chunks of 0.25 s.
class ToneDecoder : public input_decoder {
public:
    // Only a reference to the log is kept, so the log must outlive the decoder, also while the
    // decoder cache holds it.
    ToneDecoder(DecoderLog& log, bool seekable) : m_log(log), m_seekable(seekable) { ++m_log.made; }
    uint32_t get_subsong_count() override { return 1; }
    uint32_t get_subsong(uint32_t) override { return 0; }
    void get_info(uint32_t, file_info& info, abort_callback&) override { info.replace_info_field("codec", "tone"); }
    t_filestats get_file_stats(abort_callback&) override { return {}; }
    // Starts at the first frame again, whatever the subsong and the flags.
    void initialize(uint32_t, uint32_t, abort_callback&) override { m_frame = 0; }
    bool run(audio_chunk& chunk, abort_callback&) override {
        const int64_t total = 30 * 44100;
        if (m_frame >= total) return false;
        // 11025 frames are 0.25 s. From the start the tone is 1323000 frames, exactly 120 full
        // chunks; after a seek to a place between chunk borders the last chunk is shorter.
        const std::size_t n = std::size_t(std::min<int64_t>(11025, total - m_frame));
        // The samples themselves are not filled in: the tests with this decoder count frames and
        // do not look at values.
        chunk.set_data_size(n);
        chunk.set_sample_rate(44100);
        chunk.set_channels(1, 4);
        chunk.set_sample_count(n);
        m_frame += int64_t(n);
        return true;
    }
    void seek(double seconds, abort_callback&) override {
        // Counted before the check, so a refused seek counts as well. A count of 0 therefore means
        // that no seek was even tried.
        ++m_log.seeks;
        if (!m_seekable) throw tamberlyne_io::exception_io_object_not_seekable();
        // Rounded to the nearest frame, 10 s giving frame 441000. There is no upper limit: beyond
        // the end, run simply returns false.
        m_frame = std::llround(seconds * 44100);
    }
    bool can_seek() override { return m_seekable; }
    bool get_dynamic_info(file_info&, double&) override { return false; }
    bool get_dynamic_info_track(file_info&, double&) override { return false; }
    void on_idle(abort_callback&) override {}

private:
    DecoderLog& m_log;
    bool m_seekable;
    int64_t m_frame = 0;
};

// The audio stream an analysis of the test items finds.
sa::MediaPtr AudioMedium(const std::string& url) {
    return criteria_test::MakeMedia({{"url", url}, {"format_name", "mov,mp4,m4a"}},
                                    {{{"media_type", "audio"}, {"codec_name", "aac"}, {"bitrate", "128000"}}});
}

// A local item file of 30 s whose cue sheet has chapters at 0 and 10 s.
void WriteChapteredItem(const std::string& path, const std::string& video) {
    // The sheet is a JSON string inside a C++ string, hence the double escaping. Index times are
    // minutes, seconds and frames, so 00:10:00 is ten seconds and not ten minutes. The commas
    // before the closing braces are accepted by the item file reader.
    std::ofstream(path) << "{\n\t\"meta\": {\n\t\t\"CUESHEET\": \"FILE \\\"x.wav\\\" WAVE\\r\\n  TRACK 01 AUDIO\\r\\n"
                           "    INDEX 01 00:00:00\\r\\n  TRACK 02 AUDIO\\r\\n    INDEX 01 00:10:00\\r\\n\",\n\t},\n"
                           "\t\"url\": \"https:\\/\\/h.test\\/watch?v="
                        << video << "\",\n\t\"length\": 30,\n}\n";
}

// Runs the real input against a scripted analysis and counted tone decoders, both handed in
// through SetEnvironment. The lambdas and the decoders refer to members of this fixture, which
// sets the order of the clean-up in TearDown.
class ItemInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        criteria_test::StartRepositories();
        // The decoder made below only records this address and does not open it, so nothing has to
        // listen there.
        history.media = {AudioMedium("http://127.0.0.1:9/tone.m4a")};
        zu::input::Environment env;
        env.history = [this] { return &history; };
        env.makeDecoder = [this](int kind, const sa::Media& media, int32_t activity) -> service_ptr_t<input_decoder> {
            // The call is recorded before it may fail, so the three lists show the attempts and
            // not only the decoders that came about.
            kinds.push_back(kind);
            activities.push_back(activity);
            urls.push_back(ctx::GetStringOr(media.props, "url", ""));
            if (failKind == kind) throw std::runtime_error("x");
            return new service_impl_t<ToneDecoder>(decoders, seekable);
        };
        zu::input::SetEnvironment(env);
        // The decoder cache is shared by the whole program; a decoder left from an earlier test
        // would be reused and spoil the counts.
        zu::input::TheDecoderCache().Wipe();
    }
    void TearDown() override {
        // Must happen while the members still exist, because a kept ToneDecoder refers to
        // decoders.
        zu::input::TheDecoderCache().Wipe();
        // The environment's lambdas hold this, so they must not stay installed after the test.
        zu::input::SetEnvironment({});
        // The settings are shared by all tests. Resetting them here instead of at the end of each
        // test also covers one that an ASSERT ended early.
        for (auto* s : std::initializer_list<cfgex::base*>{&settings::audio_decoder, &settings::audio_quality_playback,
                                                            &settings::audio_quality_other,
                                                            &settings::audio_quality_override_other, &settings::meta_way,
                                                            &settings::meta_title_pattern})
            s->reset();
    }
    // The caller owns the input, and destroying it is the close. Tests use reset() on it to choose
    // the moment at which a playing decoder can go into the decoder cache.
    std::unique_ptr<input_wrapper_my> Open(const std::string& path, input_open_reason reason) {
        auto input = std::make_unique<input_wrapper_my>();
        input->open(nullptr, path.c_str(), reason, g_abort_dummy);
        return input;
    }
    // Gives the message of whatever the open or the start of decoding throws, or an empty text on
    // success. The input is a temporary, so it is closed again before this returns.
    std::string DecodeError(const std::string& path, uint32_t flags) {
        try {
            Open(path, input_open_reason::decode)->decode_initialize_subsong(0, flags, g_abort_dummy);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }

    // A member whose life is the fixture's and not governed by references, so the input may be
    // handed its plain address.
    service_impl_single_t<ScriptedHistory> history;
    DecoderLog decoders;
    // Read when a decoder is made; a later change does not reach decoders that exist already.
    bool seekable = true;
    // -1 equals no decoder kind, so by default nothing fails.
    int failKind = -1;
    std::vector<int> kinds;
    std::vector<int32_t> activities;
    std::vector<std::string> urls;
    video_test::TestDir dir;
};

// The extension counts in either case, but a "zu+" start is not enough: playlist, search and
// channel addresses are refused. A plain https address is refused too, being the redirect entry's
// business.
TEST_F(ItemInputTest, TheEntryClaimsItemUrlsAndItemFilesOnly) {
    struct Case {
        const char* path;
        const char* extension;
        bool claimed;
    } const cases[] = {
        {"zu+https://h.test/w", "", true},
        {"wexozu://h.test/watch?v=1", "", true},
        {"/music/a.TAM_DERIDOD", "TAM_DERIDOD", true},
        {"/music/a.tam_deridod", "tam_deridod", true},
        {"zu+playlist://h.test/playlist?list=1", "", false},
        {"zu+search://h.test/?query=a", "", false},
        {"zu+channel://h.test/channel/x", "", false},
        {"/music/a", "", false},
        {"https://h.test/watch?v=1", "", false},
        {"/music/a.flac", "flac", false},
    };
    for (const auto& c : cases) EXPECT_EQ(input_wrapper_my::g_is_our_path(c.path, c.extension), c.claimed) << c.path;
    EXPECT_TRUE(input_wrapper_my::g_is_our_content_type("application/tam_deridod-file"));
    EXPECT_FALSE(input_wrapper_my::g_is_our_content_type("application/tam_deridod-search"));
    // A null type is answered with false and not with an exception.
    EXPECT_FALSE(input_wrapper_my::g_is_our_content_type(nullptr));
}

TEST_F(ItemInputTest, TheRegisteredEntryNamesItselfAndOpensEachRole) {
    service_ptr_t<input_entry_v2> found;
    // Goes through the registered entries and not through the class itself, so a missing
    // registration fails the test. The entry is recognised by its GUID; entries without the v2
    // interface are passed over.
    for (service_enum_t<input_entry> e; ;) {
        service_ptr_t<input_entry> entry;
        if (!e.next(entry)) break;
        service_ptr_t<input_entry_v2> v2;
        if (entry->service_query_t(v2) && v2->get_guid() == input_wrapper_my::g_get_guid()) found = v2;
    }
    ASSERT_TRUE(found.is_valid());
    EXPECT_EQ(std::string(found->get_name()), std::string(GetComponentName()) + " (Audio)");
    EXPECT_EQ(found->get_flags(), 0u);
    EXPECT_FALSE(found->is_low_merit());
    const GUID prefs{0xEC1C0FB5, 0x3AB3, 0x458C, {0x82, 0x85, 0x3F, 0xB9, 0x10, 0x96, 0xC6, 0x92}};
    EXPECT_EQ(found->get_preferences_guid(), prefs);
    service_ptr_t<input_info_reader> reader;
    found->open_for_info_read(reader, nullptr, "zu+https://h.test/watch?v=r&tlynz_skip_analysis", g_abort_dummy);
    ASSERT_TRUE(reader.is_valid());
    EXPECT_EQ(reader->get_subsong_count(), 1u);
    service_ptr_t<input_entry_v3> v3;
    ASSERT_TRUE(found->service_query_t(v3));
    service_ptr other;
    // A service class the entry does not know is reported as not implemented, even though the path
    // itself is one it claims.
    EXPECT_THROW(v3->open_v3(other, GUID{1, 2, 3, {4}}, nullptr, "zu+https://h.test/watch?v=r", nullptr, g_abort_dummy),
                 zcl::exception_not_implemented);
    input_wrapper_my unopened;
    // A null path must be refused with an exception before anything reads from it.
    EXPECT_THROW(unopened.open(nullptr, nullptr, input_open_reason::info_read, g_abort_dummy),
                 zcl::exception_invalid_params);
}

TEST_F(ItemInputTest, AnInfoReadToldToSkipTheAnalysisStartsNoneAndADecodeAnalysesOnce) {
    video_test::LogRecorder log;
    auto reader = Open("zu+https://h.test/watch?v=x&tlynz_skip_analysis", input_open_reason::info_read);
    EXPECT_TRUE(Has(log.lines(), "[if.o] input file: opening (reason: info_read) zu+https://h.test/watch?v=x&tlynz_skip_analysis"));
    EXPECT_TRUE(Has(log.lines(), "if.o > skip analysis"));
    EXPECT_TRUE(Has(log.lines(), "skipped properties loading: instructed to do so"));
    EXPECT_EQ(history.runs, 0);
    // The internal key is taken off before the item is formed, so the address with and without it
    // means the same item.
    EXPECT_EQ(reader->file().GetItem().GetSchemeUrl(), "zu+https://h.test/watch?v=x");

    // The same address with the same key: it holds only for an info read, while a decode needs the
    // streams and analyses all the same.
    auto decoder = Open("zu+https://h.test/watch?v=x&tlynz_skip_analysis", input_open_reason::decode);
    EXPECT_EQ(history.runs, 1);
    // The analysis went into the item file: the next info read needs none.
    file_info_impl info;
    decoder->get_info(0, info, g_abort_dummy);
    // The scripted title "T" and channel title "U" arrive as title and artist.
    EXPECT_STREQ(info.meta_value_by_name("title"), "T");
    EXPECT_STREQ(info.meta_value_by_name("artist"), "U");
    EXPECT_DOUBLE_EQ(info.get_duration(), 30);
    Open("zu+https://h.test/watch?v=x", input_open_reason::info_read);
    EXPECT_EQ(history.runs, 1);
}

// A title made to look like an instruction stays a title: the info read of
// the composed address analyses.
TEST_F(ItemInputTest, AMetadataOverrideCannotTellTheInputToSkipTheAnalysis) {
    file_info_impl meta;
    meta.append_meta_field("title", "Rock & Roll&tlynz_skip_analysis");
    // The title holds an ampersand followed by the internal key. If composing did not escape the
    // ampersand, the rest would be split off as a key of its own, the analysis would be skipped
    // and runs would stay 0.
    const std::string path = "zu+https://h.test/watch?v=m&" + zu::input::ComposeParams(zu::input::MetaToTlynParams(meta));
    video_test::LogRecorder log;
    Open(path, input_open_reason::info_read);
    EXPECT_FALSE(Has(log.lines(), "if.o > skip analysis"));
    EXPECT_EQ(history.runs, 1) << path;
}

TEST_F(ItemInputTest, FeedItemsAreRefusedAndRedirectedItemsReportTheirUrl) {
    // The open refuses feed addresses by itself, so a caller that did not ask is_our_path first
    // gets the same answer.
    EXPECT_THROW(Open("zu+playlist://h.test/playlist?list=1", input_open_reason::info_read),
                 tamberlyne_io::exception_io_unsupported_format);
    auto input = Open("zu+https://h.test/watch?v=r&tlynz_from_redirect", input_open_reason::info_read);
    file_info_impl info;
    input->get_info(0, info, g_abort_dummy);
    // The test has to stop if the field is missing, because info_value_at needs a valid index.
    const std::size_t at = info.find_info_field("tam_deridod-url");
    ASSERT_NE(at, SIZE_MAX);
    // The reported address no longer carries the tlynz_from_redirect mark.
    EXPECT_STREQ(info.info_value_at(at), "zu+https://h.test/watch?v=r");
}

TEST_F(ItemInputTest, OldTrackDatabaseFieldsMoveIntoTheItemFile) {
    file_info_impl stored;
    // What should happen to them: the channel id becomes a full address, the thumbnails keep only
    // the first part, "a", and number 12 lands in item_count. The unknown name, the number too
    // large to be a property, the capitalised "Wexozu_9" and the unprefixed artist are left out.
    for (const auto& [name, value] : std::vector<std::pair<const char*, const char*>>{
             {"wexozu_channel_id", "abc"}, {"wexozu_thumbnails", "a|b"}, {"wexozu_12", "v"},
             {"wexozu_playlist_id", "PL1"}, {"wexozu_unknown", "z"}, {"wexozu_99999999999999", "big"},
             {"wexozu title", "Old"}, {"wexozu album", "Alb"}, {"Wexozu_9", "case"}, {"artist", "A"}})
        stored.append_meta_field(name, value);
    // The second and the fourth value are the track's gain and peak, which the checks below expect
    // in the file.
    stored.store_replaygain({-1000.0f, -6.5f, -1.0f, 0.5f});
    zu::fs::File file;
    file.SetItem(zu::ItemInfo("zu+https://h.test/watch?v=old"));
    // This title and the playlist address below are in the file before the move, to show that old
    // fields only fill gaps: "Old" and "PL1" must both lose.
    file.SetMetaValue("title", "Kept", true);
    file.MergeTech({{sa::Property::playlist_url, "mine"}}, false);
    zu::input::MoveDeprecatedFields(stored, file);
    EXPECT_EQ(file.GetTechField(sa::Property::channel_url), "https://www.deridod.test/channel/abc");
    EXPECT_EQ(file.GetTechField(sa::Property::thumbnail_url), "a");
    EXPECT_EQ(file.GetTechField(sa::Property::item_count), "v");
    EXPECT_EQ(file.GetTechField(sa::Property::playlist_url), "mine");
    // Channel, thumbnail, item count and the file's own playlist address; a fifth field would mean
    // that an ignored name got through.
    EXPECT_EQ(file.GetTech().size(), 4u);
    EXPECT_EQ(file.GetMeta(), (zu::fs::File::Meta{{"ALBUM", "Alb"}, {"TITLE", "Kept"}}));
    EXPECT_FLOAT_EQ(file.trackGain, -6.5f);
    EXPECT_FLOAT_EQ(file.trackPeak, 0.5f);
    EXPECT_TRUE(file.techModified);
}

TEST_F(ItemInputTest, ARemoteItemIsOneTrackAndCannotBeWritten) {
    try {
        // The refusal has to come from the open already and not only when tags are committed.
        Open("rfs://remote.test/w.tam_deridod", input_open_reason::info_write);
        ADD_FAILURE() << "opened";
    } catch (const tamberlyne_io::exception_io_object_is_remote& e) {
        EXPECT_STREQ(e.what(), "This operation is not supported on remote objects");
    }
    auto reader = Open("rfs://remote.test/w.tam_deridod", input_open_reason::info_read);
    EXPECT_EQ(reader->get_subsong_count(), 1u);
    // Subsong 0 is the whole item; the chapters of a cue sheet are numbered from 1.
    EXPECT_EQ(reader->get_subsong(0), 0u);
    file_info_impl info;
    reader->get_info(0, info, g_abort_dummy);
    EXPECT_STREQ(info.meta_value_by_name("title"), "T");
}

TEST_F(ItemInputTest, TitlesAreParsedByThePattern) {
    file_info_impl info;
    // The default pattern drops the bracketed parts at both ends and splits the rest at the dash.
    zu::input::ParseVideoTitle("[Live] Band - Song (2020)", settings::meta_title_pattern.get(), info);
    EXPECT_STREQ(info.meta_value_by_name("artist"), "Band");
    EXPECT_STREQ(info.meta_value_by_name("title"), "Song");

    file_info_impl plain;
    zu::input::ParseVideoTitle("Just a title", settings::meta_title_pattern.get(), plain);
    // Without a dash the whole text is the title and no artist field is made, not even an empty
    // one.
    EXPECT_EQ(plain.find_meta_field("artist"), field_not_found);
    EXPECT_STREQ(plain.meta_value_by_name("title"), "Just a title");

    video_test::LogRecorder log;
    file_info_impl kept;
    kept.replace_meta_field("title", "before");
    // The groups are left open, so the pattern cannot be compiled. That is logged and the record
    // stays as it was; no exception reaches the caller.
    zu::input::ParseVideoTitle("Band - Song", "(?<title>(", kept);
    EXPECT_TRUE(Has(log.lines(), "[error] error parsing title: "));
    EXPECT_STREQ(kept.meta_value_by_name("title"), "before");
    EXPECT_EQ(kept.count_meta_fields(), 1u);

    // Through the input: no metadata, the analysis title parsed.
    settings::meta_way.set(zu::input::MetaWay::parse_title);
    // There is no channel title this time, so an artist can only come from parsing the title.
    history.properties = {{sa::Property::title, "[Live] Band - Song (2020)"}};
    auto input = Open("zu+https://h.test/watch?v=t", input_open_reason::decode);
    file_info_impl read;
    input->get_info(0, read, g_abort_dummy);
    EXPECT_STREQ(read.meta_value_by_name("artist"), "Band");
    EXPECT_STREQ(read.meta_value_by_name("title"), "Song");
}

TEST_F(ItemInputTest, AChapterOfALocalItemFileEndsAtItsLength) {
    const std::string path = dir / "c.tam_deridod";
    WriteChapteredItem(path, "c");
    auto input = Open(path, input_open_reason::decode);
    ASSERT_EQ(input->get_subsong_count(), 2u);
    // get_subsong turns an index into the subsong number that the decode calls expect; the two are
    // not the same for chapters.
    const uint32_t first = input->get_subsong(0);
    input->decode_initialize_subsong(first, input_flag_playback, g_abort_dummy);
    audio_chunk_impl chunk;
    std::size_t frames = 0;
    while (input->decode_run(chunk, g_abort_dummy)) frames += chunk.get_sample_count();
    // 10 s at 44100 Hz, or 40 chunks, although the decoder below has 30 s to give: the input
    // itself stops at the chapter's end.
    EXPECT_EQ(frames, 441000u);

    input->decode_initialize_subsong(first, 0, g_abort_dummy);
    // Seek times count from the start of the chapter. 20 s lies beyond its 10 s, so the next run
    // must report the end and not play on into the second chapter.
    input->decode_seek(20, g_abort_dummy);
    EXPECT_FALSE(input->decode_run(chunk, g_abort_dummy));

    // The second chapter starts at 10 s: the decoder was sought there.
    const int before = decoders.seeks;
    input->decode_initialize_subsong(input->get_subsong(1), 0, g_abort_dummy);
    EXPECT_EQ(decoders.seeks, before + 1);
    frames = 0;
    while (input->decode_run(chunk, g_abort_dummy)) frames += chunk.get_sample_count();
    // The rest of the 30 s after the start at 10 s.
    EXPECT_EQ(frames, 20u * 44100u);
}

TEST_F(ItemInputTest, TagsAreWrittenIntoTheLocalItemFileAndRemovingThemKeepsTheSheet) {
    const std::string path = dir / "w.tam_deridod";
    WriteChapteredItem(path, "w");
    auto writer = Open(path, input_open_reason::info_write);
    ASSERT_EQ(writer->get_subsong_count(), 2u);
    file_info_impl second;
    // The track's info is read first and changed in one field only, so its other fields are
    // written back as they were.
    writer->get_info(writer->get_subsong(1), second, g_abort_dummy);
    second.replace_meta_field("title", "Second");
    writer->retag_set_info(writer->get_subsong(1), second, g_abort_dummy);
    writer->retag_commit(g_abort_dummy);
    EXPECT_NE(video_test::read_file(path).find("Second"), std::string::npos) << video_test::read_file(path);

    // A new input, so the title must come from the file and not from what the writer still holds.
    auto reader = Open(path, input_open_reason::info_read);
    file_info_impl again;
    reader->get_info(reader->get_subsong(1), again, g_abort_dummy);
    EXPECT_STREQ(again.meta_value_by_name("title"), "Second");

    // The file is read again directly afterwards, without another commit: remove_tags writes on
    // its own. The sheet has to survive because the two subsongs are made from it.
    writer->remove_tags(g_abort_dummy);
    const std::string text = video_test::read_file(path);
    EXPECT_EQ(text.find("Second"), std::string::npos) << text;
    EXPECT_NE(text.find("CUESHEET"), std::string::npos) << text;
    EXPECT_EQ(writer->get_subsong_count(), 2u);
}

TEST_F(ItemInputTest, ADecoderSetThatDropsEveryKindFailsWithoutAnOrderLine) {
    auto list = provider::audio_decoder_repo.get();
    // A set that lets nothing pass, stored in the list under a name so that the setting below can
    // choose it.
    auto none = cr::MakeNone()->ToJson();
    none["name"] = "nothing";
    list.push_back(none);
    provider::audio_decoder_repo.set(list);
    settings::audio_decoder.set("nothing");
    video_test::LogRecorder log;
    EXPECT_EQ(DecodeError("zu+https://h.test/watch?v=n", input_flag_playback),
              std::string(GetComponentName()) + ": Could not find suitable decoder");
    // With nothing left to order the log must not claim an order, and no decoder may have been
    // tried.
    EXPECT_FALSE(Has(log.lines(), "[audio] decoders order:"));
    EXPECT_TRUE(kinds.empty());
    // TearDown resets settings but not this list, so the added set is taken out here.
    provider::audio_decoder_repo.reset();
}

TEST_F(ItemInputTest, AFailingKindIsLoggedOnceAndTheNextKindPlays) {
    // Results in the order 0, then 2, as the log line and the recorded kinds below show.
    settings::audio_decoder.set("tam_deridod | tam_deridod > ffmpeg");
    failKind = 0;
    video_test::LogRecorder log;
    auto input = Open("zu+https://h.test/watch?v=k", input_open_reason::decode);
    input->decode_initialize_subsong(0, input_flag_playback, g_abort_dummy);
    EXPECT_TRUE(input->decoder().is_valid());
    EXPECT_EQ(kinds, (std::vector<int>{0, 2}));
    // The activity follows the flags: 2 for both attempts of this playback open, 4 for the open
    // without the playback flag at the end.
    EXPECT_EQ(activities, (std::vector<int32_t>{2, 2}));
    EXPECT_TRUE(Has(log.lines(), "[audio] decoders order: 0 > 2"));
    EXPECT_TRUE(Has(log.lines(), "[audio] opening, mov,mp4,m4a (http), decoder: 0"));
    // One warning for the failing kind is enough. The open must not log the failure a second time,
    // and the caller gets no exception as long as a later kind works.
    EXPECT_EQ(CountOf(log.lines(), "[warning] if.o"), 0);
    EXPECT_EQ(CountOf(log.lines(), "[audio] opening, decoder "), 1);
    EXPECT_TRUE(Has(log.lines(), "[warning] [audio] opening, decoder 0: x"));
    audio_chunk_impl chunk;
    EXPECT_TRUE(input->decode_run(chunk, g_abort_dummy));

    failKind = 2;
    settings::audio_decoder.set("ffmpeg | ffmpeg");
    // When no kind is left, the error names the kind that failed and its reason.
    EXPECT_EQ(DecodeError("zu+https://h.test/watch?v=k2", 0), std::string(GetComponentName()) + ": 2: x");
    EXPECT_EQ(activities.back(), 4);
}

TEST_F(ItemInputTest, ThePlayersDecodersAreSearchedByTypeThenByPath) {
    // The medium has a mime type, so that the search by type has something to look for before the
    // search by path.
    history.media = {criteria_test::MakeMedia(
        {{"url", "http://127.0.0.1:9/tone.m4a"}, {"mime_type", "audio/x-none"}, {"format_name", "mov"}},
        {{{"media_type", "audio"}, {"codec_name", "aac"}, {"bitrate", "128000"}}})};
    settings::audio_decoder.set("tamberlyne | tamberlyne");
    video_test::LogRecorder log;
    // No input of this program takes the type or the URL.
    EXPECT_EQ(DecodeError("zu+https://h.test/watch?v=p", input_flag_playback),
              std::string(GetComponentName()) + ": 1: Unsupported file format");
    EXPECT_TRUE(Has(log.lines(), "opening audio: searching tamberlyne decoder by media type: audio/x-none"));
    EXPECT_TRUE(Has(log.lines(), "opening audio: searching tamberlyne decoder by path: http://127.0.0.1:9/tone.m4a"));
    // Once for the type and once for the path. A failed search by type must lead on to the path
    // and not end the attempt.
    EXPECT_EQ(CountOf(log.lines(), "opening audio: no decoders found"), 2);
    // Kind 1 looks among the player's own inputs and does not go through makeDecoder.
    EXPECT_TRUE(kinds.empty());
}

TEST_F(ItemInputTest, TheQualitySetFollowsThePlaybackFlagAndTheOverride) {
    // "Discard all" for other purposes: only used with the override on and
    // without the playback flag.
    EXPECT_EQ(DecodeError("zu+https://h.test/watch?v=q", 0), "");
    settings::audio_quality_override_other.set(true);
    EXPECT_EQ(DecodeError("zu+https://h.test/watch?v=q", input_flag_playback), "");
    EXPECT_EQ(DecodeError("zu+https://h.test/watch?v=q", 0),
              std::string(GetComponentName()) + ": no streams matched quality settings");
    // The same open with a set that keeps a stream: the failure above came from the set and not
    // from the missing playback flag.
    settings::audio_quality_other.set("Best");
    EXPECT_EQ(DecodeError("zu+https://h.test/watch?v=q", 0), "");
    // An item the analysis cache does not hold has no streams.
    auto input = Open("zu+https://h.test/watch?v=q2", input_open_reason::decode);
    // Cleared only after the open, whose analysis filled it. The start of decoding looks the item
    // up again and must report it as not found, not analyse anew.
    history.entries.clear();
    EXPECT_THROW(input->decode_initialize_subsong(0, 0, g_abort_dummy), tamberlyne_io::exception_io_not_found);
}

// The static log outlives any decoder the cache may hold and keeps these decoders out of the
// fixture's counts. The address is not used.
service_ptr_t<input_decoder> TheDecoderOf(const std::string&) {
    static DecoderLog log;
    return new service_impl_t<ToneDecoder>(log, true);
}

TEST_F(ItemInputTest, APlaybackCloseKeepsTheDecoderForTheSameItem) {
    const std::string url = "zu+https://h.test/watch?v=d";
    auto first = Open(url, input_open_reason::decode);
    first->decode_initialize_subsong(0, input_flag_playback, g_abort_dummy);
    first.reset();
    EXPECT_EQ(decoders.made, 1);
    // Peek only looks: the decoder stays in the cache for the next open.
    EXPECT_TRUE(zu::input::TheDecoderCache().Peek().first.is_valid());

    // Reopened: sought to 0, no new decoder, no analysis.
    auto again = Open(url, input_open_reason::decode);
    again->decode_initialize_subsong(0, input_flag_playback, g_abort_dummy);
    EXPECT_EQ(decoders.made, 1);
    // The kept decoder may stand anywhere in the item, so reusing it costs exactly one seek back
    // to the start.
    EXPECT_EQ(decoders.seeks, 1);
    EXPECT_EQ(history.runs, 1);
    again.reset();

    // Another item leaves it; a non-playback open neither uses nor stores.
    auto other = Open("zu+https://h.test/watch?v=o", input_open_reason::decode);
    other->decode_initialize_subsong(0, 0, g_abort_dummy);
    other.reset();
    // The cache still holds the first item. The open without the playback flag made a decoder of
    // its own and put nothing here when it closed.
    EXPECT_EQ(zu::ItemInfo::SameKey(zu::input::TheDecoderCache().Peek().second, zu::ItemInfo(url)), true);

    // The same item starting again keeps it; so does a stop for a new track.
    zu::input::TheDecoderCache().on_playback_new_track(TrackOf(url));
    EXPECT_TRUE(zu::input::TheDecoderCache().Peek().first.is_valid());

    // A stop for another reason than a new track wipes it.
    zu::input::TheDecoderCache().on_playback_stop(2);
    EXPECT_TRUE(zu::input::TheDecoderCache().Peek().first.is_valid());
    zu::input::TheDecoderCache().on_playback_stop(0);
    EXPECT_FALSE(zu::input::TheDecoderCache().Peek().first.is_valid());
    auto fresh = Open(url, input_open_reason::decode);
    fresh->decode_initialize_subsong(0, input_flag_playback, g_abort_dummy);
    // One for the first open, one for the other item and one now, because the stop wiped the kept
    // decoder.
    EXPECT_EQ(decoders.made, 3);
    fresh.reset();

    // Another track starting, an item or not, wipes it.
    for (const std::string other : {"zu+https://h.test/watch?v=o", "/music/a.flac"}) {
        zu::input::TheDecoderCache().Wipe();
        zu::input::TheDecoderCache().Store(zu::ItemInfo(url), TheDecoderOf(url));
        // Without this check an empty cache that never took the decoder would pass for a wiped
        // one.
        ASSERT_TRUE(zu::input::TheDecoderCache().Peek().first.is_valid()) << other;
        zu::input::TheDecoderCache().on_playback_new_track(TrackOf(other));
        EXPECT_FALSE(zu::input::TheDecoderCache().Peek().first.is_valid()) << other;
    }
}

// The player may let go of a track's decoder after it told of the stop or of
// the next track: a decoder kept then would hold the item's download on.
TEST_F(ItemInputTest, APlaybackCloseAfterTheStopOrAnotherTrackKeepsNothing) {
    const std::string url = "zu+https://h.test/watch?v=k";
    auto& cache = zu::input::TheDecoderCache();
    // The order is the point: the item starts, the player announces it, the event under test
    // arrives, and only then does the input close. The wipe in front makes each round start with
    // an empty cache.
    const auto playAndClose = [&](const std::function<void()>& before_close) {
        cache.Wipe();
        auto input = Open(url, input_open_reason::decode);
        input->decode_initialize_subsong(0, input_flag_playback, g_abort_dummy);
        cache.on_playback_new_track(TrackOf(url));
        before_close();
        input.reset();
    };
    // The round without an event shows that a close does keep the decoder here; otherwise the
    // empty caches expected below would prove nothing.
    playAndClose([] {});
    EXPECT_TRUE(cache.Peek().first.is_valid()) << "a close while the item plays is kept";
    EXPECT_TRUE(zu::ItemInfo::SameKey(cache.Peek().second, zu::ItemInfo(url)));
    playAndClose([&] { cache.on_playback_stop(2); });
    EXPECT_TRUE(cache.Peek().first.is_valid()) << "a stop to start the next track keeps it for that open";

    const struct {
        const char* event;
        std::function<void()> tell;
    } cases[] = {
        {"stop", [&] { cache.on_playback_stop(0); }},
        {"end of the track", [&] { cache.on_playback_stop(1); }},
        {"another track", [&] { cache.on_playback_new_track(TrackOf("/music/a.flac")); }},
        {"another item", [&] { cache.on_playback_new_track(TrackOf("zu+https://h.test/watch?v=o")); }},
    };
    // In each case the close comes after the item stopped being the playing one, so the decoder
    // must be dropped instead of stored.
    for (const auto& c : cases) {
        playAndClose(c.tell);
        EXPECT_FALSE(cache.Peek().first.is_valid()) << c.event;
    }
}

TEST_F(ItemInputTest, ADecoderThatCannotSeekIsWiped) {
    seekable = false;
    const std::string url = "zu+https://h.test/watch?v=s";
    auto first = Open(url, input_open_reason::decode);
    first->decode_initialize_subsong(0, input_flag_playback, g_abort_dummy);
    first.reset();
    auto again = Open(url, input_open_reason::decode);
    again->decode_initialize_subsong(0, input_flag_playback, g_abort_dummy);
    // The kept decoder could not be brought back to the start, so the second open made its own.
    EXPECT_EQ(decoders.made, 2);
    // ToneDecoder counts refused seeks too, so 0 means that can_seek was asked first and no seek
    // was tried.
    EXPECT_EQ(decoders.seeks, 0);
    // The second input is still open and holds its decoder itself; under this address the cache
    // may hold nothing.
    EXPECT_FALSE(zu::ItemInfo::SameKey(zu::input::TheDecoderCache().Peek().second, zu::ItemInfo(url)) &&
                 zu::input::TheDecoderCache().Peek().first.is_valid());
}

TEST_F(ItemInputTest, ARealStreamDecodesSampleForSampleThroughTheDataProviders) {
    // The analysis stays scripted, but with no makeDecoder the input builds its real decoder.
    zu::input::SetEnvironment({[this] { return &history; }, nullptr, nullptr});
    video_test::make("-f lavfi -i sine=f=440:d=1 -c:a aac", dir / "tone.m4a");
    // The stream's properties are probed from the file just made, so they agree with what the
    // decoder will read.
    auto medium = criteria_test::ProbeMedia(dir / "tone.m4a");
    ASSERT_TRUE(medium);
    history.media = {medium};
    settings::audio_decoder.set("tam_deridod | tam_deridod");
    auto input = Open("zu+https://h.test/watch?v=e", input_open_reason::decode);
    input->decode_initialize_subsong(0, input_flag_playback, g_abort_dummy);
    std::vector<double> samples;
    audio_chunk_impl chunk;
    while (input->decode_run(chunk, g_abort_dummy))
        samples.insert(samples.end(), chunk.get_data(), chunk.get_data() + chunk.get_sample_count() * chunk.get_channels());
    // The reference is ffmpeg's own decode of the same file into raw 64-bit samples. They are
    // copied into a vector of doubles because the text buffer is only bytes.
    const std::string bytes =
        video_test::command_output("ffmpeg -nostdin -v error -i '" + (dir / "tone.m4a") + "' -f f64le -");
    std::vector<double> expected(bytes.size() / sizeof(double));
    std::memcpy(expected.data(), bytes.data(), expected.size() * sizeof(double));
    // Two empty lists would compare equal, so a failed ffmpeg run must not count as a match.
    ASSERT_FALSE(expected.empty());
    // Compared without any tolerance: one sample lost, added or rounded differently fails the
    // test.
    EXPECT_TRUE(samples == expected) << samples.size() << " vs " << expected.size();
}


// The track database as the album maker's job meets it: handles by location,
// and hint lists whose hints are written down.
class LocationHandles : public metadb {
public:
    void lock_info_scope() override {}
    void unlock_info_scope() override {}
    void handle_create(metadb_handle_ptr& out, const playable_location& location) override {
        out = sdk_test::make_handle(location.get_path(), location.get_subsong());
    }
    // An empty record for each location, so the job learns nothing about a track from here.
    void query_location(metadb_v2_rec_t& out, const playable_location&) override { out = {}; }
};

// Holds copies, so a hint can be checked after the handle and the record it came from are gone.
struct Hint {
    std::string path;
    uint32_t subsong;
    std::string title;
    tamberlyne_io::t_filesize size;
};

class RecordingHints : public metadb_hint_list {
public:
    explicit RecordingHints(std::vector<Hint>& out) : m_out(out) {}
    void add_hint(const metadb_handle_ptr& handle, const file_info& info, const tamberlyne_io::t_filestats2& stats,
                  bool) override {
        // The lookup gives null when there is no title, which is stored as an empty text.
        const char* title = info.meta_value_by_name("title");
        m_pending.push_back({handle->get_location().get_path(), handle->get_location().get_subsong(),
                             title ? title : "", stats.m_size});
    }
    void add_hint_reader(const char*, input_info_reader*, tamberlyne_io::abort_callback&) override {}
    void on_done() override {
        // Hints reach the result only when the list is finished. A job that gives up before
        // on_done leaves nothing behind, which the test of the failing sheet checks.
        m_out.insert(m_out.end(), m_pending.begin(), m_pending.end());
        m_pending.clear();
    }

private:
    // Belongs to HintingIo, which has to outlive the lists it creates.
    std::vector<Hint>& m_out;
    std::vector<Hint> m_pending;
};

class HintingIo : public tam_testing::test_metadb_io {
public:
    std::vector<Hint> committed;
    service_ptr_t<metadb_hint_list> create_hint_list() override {
        return new service_impl_t<RecordingHints>(committed);
    }
};

// The player's choice of input, cut down to the first entry that claims the
// path, for info reading only.
class FirstClaimingInput : public input_manager_v2 {
public:
    service_ptr open(const GUID& cls, file_ptr hint, const char* path, abort_callback& abort, GUID*) override {
        service_ptr out;
        open_v2(out, cls, hint, path, false, nullptr, abort, nullptr);
        return out;
    }
    void open_v2(service_ptr& out, const GUID& cls, file_ptr hint, const char* path, bool,
                 const service_ptr_t<event_logger>&, abort_callback& abort, GUID*) override {
        // Refuses decoders and writers, so a job that opened more than an info reader would fail
        // here.
        if (cls != input_info_reader::class_guid) throw tamberlyne_io::exception_io_unsupported_format();
        for (service_enum_t<input_entry> e;;) {
            service_ptr_t<input_entry> entry;
            if (!e.next(entry)) break;
            // The extension is passed as empty, so an entry has to recognise the path alone; an
            // item address is enough for that.
            if (!entry->is_our_path(path, "")) continue;
            service_ptr_t<input_info_reader> reader;
            // If the claiming entry fails to open the path, its exception goes to the caller and
            // no other entry is tried.
            entry->open_for_info_read(reader, hint, path, abort);
            out = reader;
            return;
        }
        throw tamberlyne_io::exception_io_unsupported_format();
    }
};

// What the maker's window is told by the job.
class OwnerLog : public zu::album::ApplyOwner {
public:
    // Kept in the order of arrival, because the tests check the sequence as well as the calls.
    std::vector<std::string> calls;
    void EnableMaker(bool enable) override { calls.push_back(enable ? "enable" : "disable"); }
    void ShowApplyFailure() override { calls.push_back("failure"); }
    void CloseMaker() override { calls.push_back("close"); }
};

class AlbumApply : public ItemInputTest {
protected:
    void SetUp() override {
        ItemInputTest::SetUp();
        // The core is given the fixture's own members as services, so TearDown must take them out
        // again before the members are destroyed.
        video_test::core().add<metadb>(service_ptr_t<metadb>(&handles));
        video_test::core().add<metadb_io>(service_ptr_t<metadb_io>(&io));
        video_test::core().add<input_manager>(service_ptr_t<input_manager>(&inputs));
    }
    void TearDown() override {
        video_test::core().clear_class(metadb::class_guid);
        video_test::core().clear_class(metadb_io::class_guid);
        video_test::core().clear_class(input_manager::class_guid);
        ItemInputTest::TearDown();
    }
    // A release of one medium with tracks of (start, length) in seconds.
    static std::string Sheet(const std::vector<std::pair<int, int>>& tracks, int item_length) {
        release_db::SearchResult result;
        release_db::Release* release = result.add_releases();
        release->mutable_artist()->set_name("Blue Hour");
        release->set_title("Animals");
        release->set_date("1977");
        release_db::Medium* medium = release->add_media();
        int n = 0;
        for (const auto& [start, length] : tracks) {
            release_db::Track* track = medium->add_tracks();
            track->set_title("Song " + std::to_string(++n));
            track->set_offset(start);
            track->set_length(length);
        }
        // The pair 0, 0 picks the one release and its one medium.
        return zu::album::BuildCuesheet(result, {{0, 0}}, item_length);
    }

    service_impl_single_t<LocationHandles> handles;
    service_impl_single_t<HintingIo> io;
    service_impl_single_t<FirstClaimingInput> inputs;
};

TEST_F(AlbumApply, TheSheetIsStoredWithTheItemAndItsTracksAreHinted) {
    const std::string item = "zu+https://h.test/watch?v=album";
    // The two tracks fill exactly the 30 s that the scripted analysis reports for the item.
    const std::string sheet = Sheet({{0, 10}, {10, 20}}, 30);
    OwnerLog owner;
    service_ptr_t<zu::album::ApplyCuesheet> job =
        new service_impl_t<zu::album::ApplyCuesheet>(sheet, zu::ItemInfo(item), TrackOf(item), &owner);
    service_impl_single_t<tam_testing::instant_threaded_process>().run(job);
    // The window is locked while the job runs and unlocked before it closes.
    EXPECT_EQ(owner.calls, (std::vector<std::string>{"disable", "enable", "close"}));
    ASSERT_FALSE(job->failed());
    ASSERT_EQ(job->tracks().get_count(), 2u);
    ASSERT_EQ(io.committed.size(), 2u);
    EXPECT_EQ(io.committed[0].path, item);
    // The chapters are hinted as subsongs 1 and 2 of the same address; 0 would be the whole item.
    EXPECT_EQ(io.committed[0].subsong, 1u);
    EXPECT_EQ(io.committed[1].subsong, 2u);
    EXPECT_EQ(io.committed[0].title, "Song 1");
    EXPECT_EQ(io.committed[1].title, "Song 2");
    // An item on the network has no file size, and the hint says so instead of giving 0.
    EXPECT_EQ(io.committed[1].size, tamberlyne_io::filesize_invalid);

    // The record keeps the sheet: a new reading of the item sees the same
    // tracks, and the second one decodes from 10 s to the end.
    zu::fs::File record;
    record.Open(item, tamberlyne_io::file_ptr(), g_abort_dummy);
    record.EnsureLoaded();
    bool stored = false;
    // The stored value must equal the sheet as a whole, line ends included.
    for (const auto& [name, value] : record.GetMeta())
        if (zu::fs::UpperName(name) == "CUESHEET") stored = value == sheet;
    EXPECT_TRUE(stored);
    auto input = Open(item, input_open_reason::decode);
    ASSERT_EQ(input->get_subsong_count(), 2u);
    input->decode_initialize_subsong(input->get_subsong(1), 0, g_abort_dummy);
    audio_chunk_impl chunk;
    std::size_t frames = 0;
    while (input->decode_run(chunk, g_abort_dummy)) frames += chunk.get_sample_count();
    EXPECT_EQ(frames, 20u * 44100u);
}

TEST_F(AlbumApply, ASheetStartingBeyondTheItemFailsAndStaysStored) {
    const std::string item = "zu+https://h.test/watch?v=toolong";
    // The second track starts at 40 s in an item of 30 s. The sheet can be built, and only the job
    // finds that it does not fit.
    const std::string sheet = Sheet({{0, 10}, {40, 20}}, 30);
    OwnerLog owner;
    service_ptr_t<zu::album::ApplyCuesheet> job =
        new service_impl_t<zu::album::ApplyCuesheet>(sheet, zu::ItemInfo(item), TrackOf(item), &owner);
    service_impl_single_t<tam_testing::instant_threaded_process>().run(job);
    EXPECT_TRUE(job->failed());
    // The window is usable again and shows the failure; it is not closed, so the user can choose
    // again.
    EXPECT_EQ(owner.calls, (std::vector<std::string>{"disable", "enable", "failure"}));
    EXPECT_EQ(job->tracks().get_count(), 0u);
    EXPECT_TRUE(io.committed.empty());
    zu::fs::File record;
    record.Open(item, tamberlyne_io::file_ptr(), g_abort_dummy);
    record.EnsureLoaded();
    bool stored = false;
    // The sheet was stored before its tracks turned out unreadable, and the failure does not take
    // it back.
    for (const auto& [name, value] : record.GetMeta())
        if (zu::fs::UpperName(name) == "CUESHEET") stored = value == sheet;
    EXPECT_TRUE(stored);
}


TEST_F(AlbumApply, FinishStartsTheJobInAProgressWindow) {
    service_impl_single_t<tam_testing::instant_threaded_process> progress;
    // Only this test needs the service, so it is added and removed here and not in the fixture.
    video_test::core().add<threaded_process>(service_ptr_t<threaded_process>(&progress));
    const std::string item = "zu+https://h.test/watch?v=finish";
    OwnerLog owner;
    // An empty sheet is refused before any window opens. The owner is not told either, as the list
    // of calls at the end holds only those of the second start.
    EXPECT_FALSE(zu::album::StartApplyCuesheet("", zu::ItemInfo(item), TrackOf(item), &owner, {}));
    EXPECT_TRUE(progress.titles.empty());
    EXPECT_TRUE(zu::album::StartApplyCuesheet(Sheet({{0, 10}, {10, 20}}, 30), zu::ItemInfo(item), TrackOf(item),
                                              &owner, {}));
    video_test::core().clear_class(threaded_process::class_guid);
    EXPECT_EQ(progress.titles, (std::vector<std::string>{"Searching..."}));
    EXPECT_EQ(owner.calls, (std::vector<std::string>{"disable", "enable", "close"}));
    // Both tracks are hinted, so the job ran to its end within the call.
    EXPECT_EQ(io.committed.size(), 2u);
}

} // namespace
