// The subtitles-as-lyrics source against the fake lyrics component and a
// scripted site analysis: preparation, the listed results and their calls,
// the LRC text of downloaded SubRip (checked against ffmpeg's own LRC), the
// time limits, the temporary file and hostile input.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include "plugins/video/album/lyrics/lyric_source.h"
#include "plugins/video/core/release_hosts.h"
#include "plugins/video/core/settings.h"
#include "plugins/video/core/temp_path.h"
#include "plugins/video/core/text/html.h"
#include "plugins/video/core/translation.h"
#include "plugins/video/criteria/tests/support/criteria_fixtures.h"
#include "plugins/video/feeds/messages/site_search.pb.h"
#include "plugins/video/feeds/settings/page_settings.h"
#include "plugins/video/inet/media/subtitle_list.h"
#include "plugins/video/search/site_search.h"
#include "plugins/video/tasks/analysis.h"
#include "plugins/video/testing/fake_lyrics.h"
#include "plugins/video/testing/fields_track.h"
#include "plugins/video/tests/support/video_test_env.h"

using namespace video_test;
namespace fs = std::filesystem;

namespace {

// ---- a scripted site analysis ----

// Answers each start with the next task number and runs the test's script
// for it, on a thread of its own unless the script says to run inside the
// start call.
class FakeAnalysis : public sa::SiteAnalysis {
public:
    using Script = std::function<void(FakeAnalysis&, int64_t id, const std::string& url,
                                      const util::abort::AbortPtr& token)>;
    // The task threads use this object, so they must be finished before its members go. Destroying
    // a std::thread that is still joinable would also end the process.
    ~FakeAnalysis() { Join(); }

    bool CanonicalFeedUrl(std::string&) override { return false; }
    bool CanonicalPageUrl(std::string&, double*) override { return false; }
    bool IsPageUrl(const std::string&) override { return false; }
    std::string PageUrlAtTime(const std::string& url, double) override { return url; }
    bool NormalizeFeedUrl(util::Url&) override { return false; }
    // Numbers start at 101 and are never 0, which the source reads as no task started.
    int64_t StartAnalysis(const std::string& url, std::shared_ptr<const ctx::Context> context,
                          util::abort::AbortPtr token) override {
        const int64_t id = ++m_next;
        {
            // Held for the records only. Launch takes the same mutex, and a script run inside the
            // start call may do so too, so it must be free again by then.
            std::lock_guard lock(m_lock);
            analyses.push_back(url);
            no_media.push_back(ctx::GetBool(*context, "no_media").value_or(false));
        }
        Launch(analysis, id, url, token);
        return id;
    }
    // The script gets the target path of the first request where an analysis script gets the
    // address, so it knows which file to write.
    int64_t StartDownload(const std::vector<task::DownloadRequest>& requests,
                          std::shared_ptr<const ctx::Context>, util::abort::AbortPtr token) override {
        const int64_t id = ++m_next;
        std::string target;
        {
            std::lock_guard lock(m_lock);
            downloads.push_back(requests);
            if (!requests.empty()) target = util::Utf16ToUtf8(requests.front().target);
        }
        Launch(download, id, target, token);
        return id;
    }
    boost::signals2::connection ConnectStarted(const sa::StartedSignal::slot_type& slot, int) override {
        return m_started.connect(slot);
    }
    boost::signals2::connection ConnectResultLine(const sa::ResultLineSignal::slot_type& slot, int) override {
        return m_lines.connect(slot);
    }
    boost::signals2::connection ConnectPropertyChanged(const sa::PropertyChangedSignal::slot_type& slot,
                                                       int) override {
        return m_props.connect(slot);
    }
    boost::signals2::connection ConnectMediaFound(const sa::MediaFoundSignal::slot_type& slot, int) override {
        return mediaFound.connect(slot);
    }
    boost::signals2::connection ConnectProgress(const sa::ProgressSignal::slot_type& slot, int) override {
        return m_progress.connect(slot);
    }
    boost::signals2::connection ConnectFinished(const sa::FinishedSignal::slot_type& slot, int) override {
        return finished.connect(slot);
    }
    bool GetTaskFlag(int64_t) override { return false; }
    void SetTaskFlag(int64_t, bool) override {}
    boost::signals2::connection ConnectFlagChanged(const sa::FlagChangedSignal::slot_type& slot,
                                                   int) override {
        return m_flags.connect(slot);
    }
    void AddContextInitializer(std::function<void(ctx::Mutable&)>) override {}

    // The threads are swapped out under the lock and joined without it, so a script that still
    // needs the lock can finish. A second call finds an empty list and does nothing.
    void Join() {
        std::vector<std::thread> threads;
        {
            std::lock_guard lock(m_lock);
            threads.swap(m_threads);
        }
        for (auto& t : threads)
            t.join();
    }
    // Returns a copy, because a start on another thread may add to the list at any moment.
    std::vector<std::string> Analyses() {
        std::lock_guard lock(m_lock);
        return analyses;
    }

    Script analysis, download;
    // When true, the script reports its media and its end before the start call has returned the
    // task's number.
    bool inside_start = false;
    // Public so that scripts can raise it with any task number they like.
    sa::MediaFoundSignal mediaFound;
    sa::FinishedSignal finished;
    std::vector<std::string> analyses;
    std::vector<bool> no_media;
    std::vector<std::vector<task::DownloadRequest>> downloads;

private:
    // An empty script starts a task that never reports an end, so a test that gets as far as a
    // task has to set one, or the source waits until its limit.
    void Launch(const Script& script, int64_t id, const std::string& url,
                const util::abort::AbortPtr& token) {
        if (inside_start) {
            if (script) script(*this, id, url, token);
            return;
        }
        std::lock_guard lock(m_lock);
        // The script is captured by value, so a test may set the next script while a thread of an
        // earlier task is still running.
        m_threads.emplace_back([this, script, id, url, token] {
            if (script) script(*this, id, url, token);
        });
    }
    // Atomic, since several threads may start tasks at once and each needs a number of its own.
    std::atomic<int64_t> m_next{100};
    std::mutex m_lock; // guards the records and m_threads
    std::vector<std::thread> m_threads;
    sa::StartedSignal m_started;
    sa::ResultLineSignal m_lines;
    sa::PropertyChangedSignal m_props;
    sa::ProgressSignal m_progress;
    sa::FlagChangedSignal m_flags;
};

// A subtitle track as the analysis reports one.
sa::MediaPtr Subtitle(const std::string& url, const std::optional<std::string>& format,
                      const std::string& origin, bool is_default, const std::string& language) {
    auto medium = std::make_shared<sa::Media>();
    medium->props.Set("url", url);
    // Without a format the property is absent, not empty, which leads to private data that ends
    // with the line feed.
    if (format) medium->props.Set("subs_fmt", *format);
    ctx::MutableImpl stream;
    // Has to match the subtitle type inside the source, which isn't declared in its header.
    stream.Set("media_type", "3");
    stream.Set("origin", origin);
    stream.Set("default", is_default ? "1" : "0");
    stream.Set("language_tag", language);
    stream.Set("codec_name", "subrip");
    medium->streams.push_back(stream);
    return medium;
}

// Serves two purposes: in a listing it is a medium the subtitle filter must drop, and in a site
// search it is a hit, where only the address is read.
sa::MediaPtr VideoOnly(const std::string& url) {
    auto medium = std::make_shared<sa::Media>();
    medium->props.Set("url", url);
    ctx::MutableImpl stream;
    stream.Set("media_type", "0");
    medium->streams.push_back(stream);
    return medium;
}

// A script that reports media, then ends the task.
FakeAnalysis::Script Reports(std::vector<sa::MediaList> batches) {
    // The batches are captured by value, as the script usually runs on another thread after this
    // function has returned.
    return [batches](FakeAnalysis& fake, int64_t id, const std::string&, const util::abort::AbortPtr&) {
        // Each batch is a signal of its own, so the source filters and orders it separately. The
        // end comes last, so all batches belong to the listing.
        for (const auto& batch : batches)
            fake.mediaFound(id, batch);
        fake.finished(id, sa::WorkStage::analysis);
    };
}

// A download that copies source into its target, then ends.
FakeAnalysis::Script Delivers(std::string source) {
    return [source](FakeAnalysis& fake, int64_t id, const std::string& target, const util::abort::AbortPtr&) {
        std::error_code error;
        // The task writes a new file and renames it over the target.
        const std::string temporary = target + ".part";
        // A failed copy isn't reported: the target stays as the source created it and the task
        // ends normally, so the test sees what load makes of an unchanged file.
        fs::copy_file(source, temporary, fs::copy_options::overwrite_existing, error);
        if (!error) fs::rename(temporary, target, error);
        fake.finished(id, sa::WorkStage::download);
    };
}

// A task that ends only when its token fires, as a slow transfer does.
FakeAnalysis::Script EndsAtItsToken(sa::WorkStage stage) {
    // The end arrives well within the reaction time, so the wait itself succeeds. Only the check
    // of the token can then turn the call into a failure.
    return [stage](FakeAnalysis& fake, int64_t id, const std::string&, const util::abort::AbortPtr& token) {
        while (!token->IsAborted())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        fake.finished(id, stage);
    };
}

// Already in the form that preparation stores, so tests can compare ItemUrl and the analysed
// address with it directly.
constexpr const char* kItem = "zu+https://www.deridod.test/watch?v=abcdefghijk";

// WebVTT cue times in whole hundredths, turned into SubRip by ffmpeg.
constexpr const char* kVtt = "WEBVTT\n\n"
                             "00:00:01.000 --> 00:00:03.000\nfirst line\n\n"
                             "00:00:03.000 --> 00:00:04.250\nsecond one\n\n"
                             "00:00:07.120 --> 00:00:09.990\nthird\n\n"
                             "00:10:05.990 --> 00:10:07.000\nlate\n";

class LyricSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        core();
        criteria_test::StartRepositories();
        // Kept as an optional, so that TearDown can tell a variable that was unset from one that
        // was empty.
        if (const char* outer = std::getenv("TMPDIR")) m_saved_tmpdir = outer;
        // A temporary folder for this test alone: whatever TempLeft finds in it was left behind by
        // this test's loads.
        fs::create_directory(dir / "tmp");
        ::setenv("TMPDIR", (dir / "tmp").c_str(), 1);
        // The settings are shared by the whole process, so each test puts all those the source
        // reads into a known state first.
        page_settings::external_lyrics_search.set(false);
        page_settings::external_search_pattern.reset();
        page_settings::lyrics_criteria.reset();
        page_settings::subtitle_list_timeout.reset();
        page_settings::subtitle_download_timeout.reset();
        settings::yt_api_key.set("");
        // Given the scripted analysis directly, the source never asks the registry for a service.
        source = new service_impl_t<zu::lyrics::LyricSource>(&analysis);
    }
    void TearDown() override {
        // Comes first, so that no task thread is still at work while the settings and the
        // temporary folder are put back.
        analysis.Join();
        zu::lyrics::SetTempSeedForTest(std::nullopt);
        settings::yt_api_key.set("");
        page_settings::external_lyrics_search.set(false);
        if (m_saved_tmpdir)
            ::setenv("TMPDIR", m_saved_tmpdir->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }

    // The three carried texts must come back unchanged on every result entry, where the tests see
    // them as "0:c1|c2|c3".
    lyrics::search_record Record(const std::string& location, metadb_handle_ptr track = {}) {
        lyrics::search_record record;
        record.track = std::move(track);
        record.carried = {"c1", "c2", "c3"};
        record.location = location;
        return record;
    }
    bool Prepare(const lyrics::search_record& record) {
        // Counts references: the pointer made from it adds one, and the count is back at zero only
        // if the source let go of it.
        fake_lyrics::Unused unused;
        const bool ok = source->prepare_search(record, service_ptr(&unused));
        EXPECT_EQ(unused.count(), 0);
        return ok;
    }
    bool Search(const lyrics::search_record& record, fake_lyrics::Sink& sink) {
        const bool ok = source->search(record, service_ptr(), service_ptr_t<lyrics::result_sink>(&sink));
        EXPECT_EQ(sink.count(), 0) << "the sink is released";
        return ok;
    }
    bool Load(fake_lyrics::Container& container) {
        // The 7 is an arbitrary handed number. A successful load must return it with the lyric,
        // which the container records as "3:7".
        const bool ok = source->load(service_ptr_t<lyrics::lyric_container>(&container), service_ptr(), 7);
        EXPECT_EQ(container.count(), 0);
        return ok;
    }
    service_ptr_t<fake_lyrics::FieldsTrack> Track(const std::string& artist, const std::string& title) {
        service_ptr_t<fake_lyrics::FieldsTrack> track = new service_impl_t<fake_lyrics::FieldsTrack>();
        // An empty argument leaves the field out altogether, so a pattern sees it as missing.
        if (!artist.empty()) track->fields["artist"] = artist;
        if (!title.empty()) track->fields["title"] = title;
        return track;
    }
    std::vector<std::string> TempLeft() {
        std::vector<std::string> left;
        // Only names that begin with the source's prefix count; a match at position 0 is required,
        // so the prefix in the middle of a name isn't enough.
        for (const auto& entry : fs::directory_iterator(dir / "tmp"))
            if (entry.path().filename().string().rfind(zu::lyrics::kTempPrefix, 0) == 0)
                left.push_back(entry.path().filename());
        return left;
    }
    // ffmpeg's SubRip of the WebVTT fixture.
    std::string MakeSrt() {
        // The unnamed stream is closed at the end of the statement, so ffmpeg reads a complete
        // file. The tests that call this need ffmpeg on the path.
        std::ofstream(dir / "subs.vtt") << kVtt;
        const std::string srt = dir / "subs.srt";
        EXPECT_EQ(
            std::system(
                ("ffmpeg -v error -y -i '" + std::string(dir / "subs.vtt") + "' '" + srt + "'").c_str()),
            0);
        return srt;
    }

    TestDir dir;
    service_impl_single_t<FakeAnalysis> analysis;
    // Declared after the analysis so that it is destroyed before it: the source holds a plain
    // pointer to the analysis. The folder, declared first, goes last.
    service_ptr_t<zu::lyrics::LyricSource> source;

private:
    std::optional<std::string> m_saved_tmpdir;
};

// The timed lines of LRC text: those starting with "[mm:".
std::vector<std::string> TimedLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Counts from behind the bracket, so a value of 3 means two digits. For "[62:03.45]" it
        // stops at 3, where the colon is; a tag such as "[ar:x]" stops at 1 and is left out.
        std::size_t digits = 1;
        while (digits < line.size() && std::isdigit(static_cast<unsigned char>(line[digits])))
            ++digits;
        if (line.size() > 3 && line[0] == '[' && digits >= 3 && digits < line.size() && line[digits] == ':')
            lines.push_back(line);
    }
    return lines;
}

// The timed lines that carry text after their stamp.
std::vector<std::string> TextLines(const std::string& text) {
    std::vector<std::string> lines;
    // A bare stamp ends with its bracket. A cue whose text ended in "]" would be dropped too, so
    // fixtures for this helper must not contain one. TimedLines returns no empty lines, so back()
    // has a character to read.
    for (const std::string& line : TimedLines(text))
        if (line.back() != ']') lines.push_back(line);
    return lines;
}

} // namespace

// A bare stamp clears the display wherever no cue is running. In the first case the first cue ends
// at 1000 + 2000 = 3000 ms and the next begins at 5000, hence "[00:03.00]"; the time before the
// first cue gets "[00:00.00]", and nothing follows the last cue.
TEST(LyricText, CuesBecomeLrcLinesWithGapStamps) {
    struct Case {
        const char* what;
        // Start and duration in milliseconds, not start and end. Stamps have hundredths, so 605996
        // becomes 10:06.00 and 605994 becomes 10:05.99. Minutes run on past the hour: 3723450 ms
        // is 62 minutes and 3.45 seconds.
        std::vector<SubtitleList::Entry> cues;
        std::string lrc;
    } cases[] = {
        {"two cues with gaps",
         {{1000, 2000, "first"}, {5000, 1500, "second"}},
         "[00:00.00]\n[00:01.00]first\n[00:03.00]\n[00:05.00]second\n"},
        {"rounded up", {{605996, 1000, "x"}}, "[00:00.00]\n[10:06.00]x\n"},
        {"rounded down", {{605994, 1000, "x"}}, "[00:00.00]\n[10:05.99]x\n"},
        {"a line feed inside a cue", {{0, 1000, "one\ntwo"}}, "[00:00.00]one two\n"},
        {"a CR LF inside a cue", {{0, 1000, "one\r\ntwo"}}, "[00:00.00]one two\n"},
        {"back to back", {{0, 1000, "a"}, {1000, 1000, "b"}}, "[00:00.00]a\n[00:01.00]b\n"},
        {"past an hour", {{3723450, 500, "h"}}, "[00:00.00]\n[62:03.45]h\n"},
    };
    for (const Case& c : cases) {
        SubtitleList list;
        for (const auto& cue : c.cues)
            list.Add(cue.start, cue.duration, cue.text);
        std::string lrc;
        list.ToLrc(lrc);
        EXPECT_EQ(lrc, c.lrc) << c.what;
    }
    // A SubRip file with CR LF line ends and a byte order mark.
    TestDir dir;
    std::ofstream(dir / "crlf.srt", std::ios::binary)
        << "\xEF\xBB\xBF"
           "1\r\n00:00:01,000 --> 00:00:02,000\r\na\r\nb\r\n\r\n";
    SubtitleList srt;
    // Stops the test here on failure, since the comparison below means nothing without a loaded
    // list.
    ASSERT_TRUE(srt.LoadSrtFile(dir / "crlf.srt"));
    std::string lrc;
    srt.ToLrc(lrc);
    EXPECT_EQ(lrc, "[00:00.00]\n[00:01.00]a b\n");
}

TEST_F(LyricSourceTest, TheSourceNamesItselfAndIsMadeFreshByItsFactory) {
    std::string name;
    source->get_name(name);
    EXPECT_EQ(name, GetComponentName());
    EXPECT_EQ(source->get_guid(),
              (GUID{0x8EDBF85B, 0xCF70, 0x4A81, {0x8E, 0xF6, 0xE4, 0x81, 0x68, 0x7A, 0xDE, 0x25}}));
    EXPECT_TRUE(source->has_config());
    service_ptr out;
    EXPECT_TRUE(source->service_query(out, lyrics::lyric_source_base::class_guid));
    // An identifier the source doesn't implement has to be refused rather than answered with some
    // pointer.
    EXPECT_FALSE(source->service_query(out, GUID{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}}));
    fake_lyrics::Unused passed;
    // A reference of the test's own keeps the count above zero during the call. It is back at zero
    // after the release below only if on_service dropped exactly the one it was handed.
    passed.add_ref();
    source->on_service(service_ptr_t<service_base>(&passed));
    passed.release();
    EXPECT_EQ(passed.count(), 0);

    // Two creates through the registry: two objects, each with the one
    // reference the caller holds.
    std::vector<service_ptr> made;
    for (service_factory_base* f = service_factory_base::list_head(); f; f = f->get_next()) {
        if (!(f->get_class_guid() == lyrics::lyric_source_base::class_guid)) continue;
        for (int i = 0; i < 2; ++i) {
            service_ptr object;
            f->instance_create(object);
            made.push_back(object);
        }
    }
    // Two creates gave two objects, so exactly one factory is registered for this class.
    ASSERT_EQ(made.size(), 2u);
    EXPECT_NE(made[0].get_ptr(), made[1].get_ptr());
    // add_ref answers the new count: 2 means that the caller's reference was the only one before.
    EXPECT_EQ(made[0]->add_ref(), 2);
    made[0]->release();
}

TEST_F(LyricSourceTest, PreparationTellsOwnItemsAndOutsideTracksApart) {
    // Prepared first on purpose: the address it leaves behind must be gone after the outside
    // preparation further down.
    EXPECT_TRUE(Prepare(Record(kItem)));
    EXPECT_EQ(source->ItemUrl(), kItem);

    const auto track = Track("A", "T");
    EXPECT_FALSE(Prepare(Record("/music/a.flac", track))) << "outside search off";

    page_settings::external_lyrics_search.set(true);
    {
        LogRecorder log;
        // The search is enabled and the track is there, so the missing key is the only reason left
        // to refuse, and it has to be logged exactly once.
        EXPECT_FALSE(Prepare(Record("/music/a.flac", track)));
        EXPECT_EQ(
            log.count(
                "skipped lyrics search for external track. Deridod API key is not configured. More info: " +
                std::string(extbin::kMakerSiteRoot) + "/help/limitations/"),
            1);
    }
    settings::yt_api_key.set("KEY");
    EXPECT_TRUE(Prepare(Record("/music/a.flac", track)));
    // This is what the default pattern makes of artist A and title T.
    EXPECT_EQ(source->ExternalQuery(), "INTITLE:\"A\" INTITLE:\"T\"");
    EXPECT_EQ(source->ItemUrl(), "");

    EXPECT_FALSE(Prepare(Record("/music/a.flac"))) << "no track";
    // The track has no comment field, so the bracketed part yields nothing and only spaces and a
    // tab remain. Trimming leaves an empty query, which is refused.
    page_settings::external_search_pattern.set(" \t [%comment%] ");
    EXPECT_FALSE(Prepare(Record("/music/a.flac", track))) << "blanks only";
    // The query of the earlier successful preparation has been cleared, although this one failed.
    EXPECT_EQ(source->ExternalQuery(), "");
}

TEST_F(LyricSourceTest, AnItemsSubtitlesBecomeResultsInTheCriteriasOrder) {
    // The video has to be dropped and the two subtitles have to change places: the second is the
    // default track and the preset puts it first.
    analysis.analysis = Reports({{Subtitle("https://subs.test/a", "srt", "1", false, "de"), VideoOnly("v"),
                                  Subtitle("https://subs.test/b", "srt", "0", true, "en")}});
    ASSERT_TRUE(Prepare(Record(kItem)));
    fake_lyrics::Sink sink;
    ASSERT_TRUE(Search(Record(kItem), sink));
    ASSERT_EQ(analysis.Analyses(), std::vector<std::string>{kItem});
    // The listing must ask for no media through its context.
    EXPECT_TRUE(analysis.no_media.at(0));
    ASSERT_EQ(sink.size(), 2u);
    // In the recorded calls the number before the colon names the method and the rest its
    // arguments: 5 is the rank, 2 the flag, 4 the level, 1 the result with the source's
    // identifier, 0 the carried texts. Their order is compared too.
    const std::string guid = "8EDBF85B-CF70-4A81-8EF6-E481687ADE25";
    // The default track first; its origin is regular.
    EXPECT_EQ(sink.entries[0].Calls(),
              (std::vector<std::string>{"5:2", "2:1", "4:0", "1:" + guid + "|3", "0:c1|c2|c3"}));
    EXPECT_EQ(sink.entries[0].private_data, "https://subs.test/b\nsrt");
    // This track has origin 1, so it gets rank 1 even though it belongs to an own item.
    EXPECT_EQ(sink.entries[1].Calls(),
              (std::vector<std::string>{"5:1", "2:1", "4:0", "1:" + guid + "|3", "0:c1|c2|c3"}));
    EXPECT_EQ(sink.entries[1].private_data, "https://subs.test/a\nsrt");
    EXPECT_FALSE(sink.entries[0].title.empty());
    // The description is fitted to the whole list, so two tracks that differ in language and
    // origin must not end up with the same title.
    EXPECT_NE(sink.entries[0].title, sink.entries[1].title);
}

TEST_F(LyricSourceTest, NothingListedOrNothingPreparedAddsNoResult) {
    analysis.analysis = Reports({{VideoOnly("v")}});
    ASSERT_TRUE(Prepare(Record(kItem)));
    fake_lyrics::Sink sink;
    EXPECT_FALSE(Search(Record(kItem), sink));
    EXPECT_EQ(sink.size(), 0u);

    // A source that was never prepared has neither an address nor a query. It must fail without a
    // task and still release the sink.
    service_ptr_t<zu::lyrics::LyricSource> fresh = new service_impl_t<zu::lyrics::LyricSource>(&analysis);
    EXPECT_FALSE(fresh->search(Record(kItem), service_ptr(), service_ptr_t<lyrics::result_sink>(&sink)));
    EXPECT_EQ(sink.count(), 0);
}

TEST_F(LyricSourceTest, CriteriaThatCannotBeAppliedDropTheBatchWithAWarning) {
    // The listing itself succeeds here; only the lookup of the preset fails, so the search ends
    // without results and without an exception.
    page_settings::lyrics_criteria.set("No such preset");
    analysis.analysis = Reports({{Subtitle("https://subs.test/a", "srt", "0", true, "en")}});
    ASSERT_TRUE(Prepare(Record(kItem)));
    LogRecorder log;
    fake_lyrics::Sink sink;
    EXPECT_FALSE(Search(Record(kItem), sink));
    EXPECT_EQ(sink.size(), 0u);
    const auto warnings = log.matching("lyrics3 source: ");
    // One batch, one warning. The name of the preset has to be in it, so a user can tell which
    // setting to change.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("No such preset"), std::string::npos) << warnings[0];
}

TEST_F(LyricSourceTest, AnOutsideTrackIsMatchedByACaptionedVideoSearch) {
    page_settings::external_lyrics_search.set(true);
    settings::yt_api_key.set("KEY");
    const std::string video = "https://www.deridod.test/watch?v=found000001";
    // One script serves both tasks of an outside search: the address tells the site search from
    // the listing of the video it found.
    analysis.analysis = [&](FakeAnalysis& fake, int64_t id, const std::string& url,
                            const util::abort::AbortPtr&) {
        if (url.rfind("search://", 0) == 0) {
            // The first medium is passed over for its search scheme, the second is kept and ends
            // the batch, so the third is never looked at.
            fake.mediaFound(
                id, {VideoOnly("search://deridod.api.video?page=2"), VideoOnly(video), VideoOnly("x:y")});
            // A later batch adds a candidate of its own, but the first one kept must still win.
            fake.mediaFound(id, {VideoOnly("https://www.deridod.test/watch?v=later000001")});
        } else {
            // This track has no format, which is why the private data checked at the end stops
            // right after the line feed.
            fake.mediaFound(id, {Subtitle("https://subs.test/c", std::nullopt, "0", true, "en")});
        }
        fake.finished(id, sa::WorkStage::analysis);
    };
    ASSERT_TRUE(Prepare(Record("/music/a.flac", Track("A", "T"))));
    fake_lyrics::Sink sink;
    ASSERT_TRUE(Search(Record("/music/a.flac"), sink));
    const auto started = analysis.Analyses();
    // Exactly two tasks: the site search and one listing. The later video must not be listed as
    // well.
    ASSERT_EQ(started.size(), 2u);
    // The search: a video search for captioned videos, one per page.
    util::Url search;
    search.Parse(started[0]);
    EXPECT_EQ(search.scheme(), "search");
    EXPECT_EQ(search.host(), "deridod.api.video");
    const auto params = util::QueryParams::Parse(search.query());
    EXPECT_EQ(params.Get("query"), "INTITLE:\"A\" INTITLE:\"T\"");
    pb::SiteSearch config;
    // The options travel encoded in the address. They are decoded again here, which shows that the
    // caption filter and the limit really reach the search.
    const auto bytes = ss::DecodeOptions(params.Get("ssc"));
    ASSERT_TRUE(bytes);
    ssc_deridod::Video options;
    ASSERT_TRUE(options.ParseFromString(*bytes));
    EXPECT_EQ(options.caption(), ssc_deridod::CAPTION_YES);
    EXPECT_EQ(options.limit(), 1);
    // Then the first kept video's subtitles, ranked 1 for an outside track.
    EXPECT_EQ(started[1], video);
    EXPECT_EQ(source->ItemUrl(), video);
    ASSERT_EQ(sink.size(), 1u);
    // The origin is 0, which would give an own item rank 2. The query alone keeps it at 1.
    EXPECT_EQ(sink.entries[0].Calls().front(), "5:1");
    EXPECT_EQ(sink.entries[0].private_data, "https://subs.test/c\n");
}

TEST_F(LyricSourceTest, AnOwnItemAfterAnOutsideTrackSearchesOnlyTheItem) {
    page_settings::external_lyrics_search.set(true);
    settings::yt_api_key.set("KEY");
    analysis.analysis = Reports({{Subtitle("https://subs.test/a", "srt", "0", true, "en")}});
    ASSERT_TRUE(Prepare(Record("/music/a.flac", Track("A", "T"))));
    // Replaces the outside preparation. If the old query survived, the search would start with a
    // site search, the list of analyses would have two entries and the rank would be 1.
    ASSERT_TRUE(Prepare(Record(kItem)));
    fake_lyrics::Sink sink;
    ASSERT_TRUE(Search(Record(kItem), sink));
    EXPECT_EQ(analysis.Analyses(), std::vector<std::string>{kItem});
    ASSERT_EQ(sink.size(), 1u);
    EXPECT_EQ(sink.entries[0].Calls().front(), "5:2");
}

TEST_F(LyricSourceTest, ATaskThatEndsInsideItsStartCallEndsTheWait) {
    // Media and end now arrive while the source doesn't know the task's number yet, so both have
    // to be held and replayed.
    analysis.inside_start = true;
    analysis.analysis = Reports({{Subtitle("https://subs.test/a", "srt", "0", true, "en")}});
    // The time limit is long: an end missed would hold the search for it.
    page_settings::subtitle_list_timeout.set(60000);
    ASSERT_TRUE(Prepare(Record(kItem)));
    fake_lyrics::Sink sink;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(Search(Record(kItem), sink));
    EXPECT_EQ(sink.size(), 1u);
    // A missed end would hold the search for 60 seconds plus the reaction time, 65 in all, and so
    // break this bound.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
}

TEST_F(LyricSourceTest, AListingPastItsTimeLimitFails) {
    // The lowest value the source accepts, which keeps the test at about one second.
    page_settings::subtitle_list_timeout.set(1000);
    analysis.analysis = [](FakeAnalysis& fake, int64_t id, const std::string&,
                           const util::abort::AbortPtr& token) {
        // Reported in good time, so the list isn't empty when the token fires. The search must
        // discard it all the same.
        fake.mediaFound(id, {Subtitle("https://subs.test/a", "srt", "0", true, "en")});
        while (!token->IsAborted())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        fake.finished(id, sa::WorkStage::analysis);
    };
    ASSERT_TRUE(Prepare(Record(kItem)));
    fake_lyrics::Sink sink;
    EXPECT_FALSE(Search(Record(kItem), sink));
    EXPECT_EQ(sink.size(), 0u);
}

TEST_F(LyricSourceTest, ALoadedSrtGivesTheLrcThatFfmpegMakes) {
    const std::string srt = MakeSrt();
    analysis.download = Delivers(srt);
    // The form in which search writes private data: address, line feed, format.
    fake_lyrics::Container container("https://subs.test/a\nsrt");
    ASSERT_TRUE(Load(container));
    // Call 6 reads the private data and call 3 hands over the lyric, here with the number 7 passed
    // in by Load.
    EXPECT_EQ(container.Calls(), (std::vector<std::string>{"6", "3:7"}));
    const std::string expected = command_output("ffmpeg -v error -i '" + srt + "' -f lrc - 2>/dev/null");
    // The source's text also has bare stamps in the gaps, for example at 4.25 seconds between the
    // second and third cue. They are left out of the comparison with ffmpeg's lines.
    const auto ours = TextLines(container.Lyric());
    // Checked first, so that two empty lists can't pass as equal.
    ASSERT_EQ(ours.size(), 4u);
    EXPECT_EQ(ours, TimedLines(expected));
    // The download asked for the track of the private data.
    ASSERT_EQ(analysis.downloads.size(), 1u);
    const auto& request = analysis.downloads[0].at(0);
    EXPECT_EQ(request.kind, 1);
    const auto& medium = *request.selected.at(0);
    EXPECT_EQ(ctx::GetUrl(medium.props), "https://subs.test/a");
    EXPECT_EQ(ctx::GetProperty(medium.props, "subs_fmt"), "srt");
    EXPECT_FALSE(ctx::GetProperty(medium.props, "streams_count"));
    ASSERT_EQ(medium.streams.size(), 1u);
    EXPECT_EQ(ctx::GetMediaType(medium.streams[0]), 3);
    // The target has to lie in the test's temporary folder and carry the prefix, which is also
    // what makes TempLeft's check below mean something.
    EXPECT_EQ(util::Utf16ToUtf8(request.target).rfind((dir / "tmp") + "/" + zu::lyrics::kTempPrefix, 0), 0u);
    EXPECT_TRUE(TempLeft().empty());
}

TEST_F(LyricSourceTest, LoadsWithoutLyricsTellTheContainerAndLeaveNoFile) {
    {
        // No line feed: nothing is asked beyond the private data.
        fake_lyrics::Container container("https://subs.test/a");
        EXPECT_FALSE(Load(container));
        // Only the read of the private data: the load gives up before it answers the container or
        // starts a download.
        EXPECT_EQ(container.Calls(), std::vector<std::string>{"6"});
        EXPECT_TRUE(analysis.downloads.empty());
    }
    {
        // No format: an empty one; an empty download gives nothing.
        analysis.download = [](FakeAnalysis& fake, int64_t id, const std::string&,
                               const util::abort::AbortPtr&) { fake.finished(id, sa::WorkStage::download); };
        fake_lyrics::Container container("https://subs.test/a\n");
        EXPECT_FALSE(Load(container));
        // Call 7 tells the container that nothing was found. The target was created but stayed
        // empty, so there are no cues.
        EXPECT_EQ(container.Calls(), (std::vector<std::string>{"6", "7"}));
        ASSERT_EQ(analysis.downloads.size(), 1u);
        // The property must be present and empty; an absent one wouldn't compare equal to the
        // empty text.
        EXPECT_EQ(ctx::GetProperty(analysis.downloads[0].at(0).selected.at(0)->props, "subs_fmt"), "");
    }
    {
        page_settings::subtitle_download_timeout.set(1000);
        // The task does report its end, but only after the token has fired, so the file isn't read
        // and the answer is not found.
        analysis.download = EndsAtItsToken(sa::WorkStage::download);
        fake_lyrics::Container container("https://subs.test/slow\nsrt");
        EXPECT_FALSE(Load(container));
        EXPECT_EQ(container.Calls(), (std::vector<std::string>{"6", "7"}));
    }
    EXPECT_TRUE(TempLeft().empty());
}

TEST_F(LyricSourceTest, ALinkPlantedUnderTheNextTemporaryNameIsNeverFollowed) {
    constexpr uint32_t kSeed = 200;
    // The name the load draws first.
    std::mt19937 generator(kSeed);
    // Making the path also creates the file, so it is removed again to free the name for the link.
    std::string planted = util::MakeTempPath(zu::lyrics::kTempPrefix, "tmp", generator);
    ASSERT_EQ(::unlink(planted.c_str()), 0);
    const std::string victim = dir / "victim.txt";
    std::ofstream(victim) << "kept";
    ASSERT_EQ(::symlink(victim.c_str(), planted.c_str()), 0);

    // The same seed makes the load draw the planted name first. It finds the name taken and has to
    // go on to another.
    zu::lyrics::SetTempSeedForTest(kSeed);
    analysis.download = Delivers(MakeSrt());
    fake_lyrics::Container container("https://subs.test/a\nsrt");
    EXPECT_TRUE(Load(container));
    EXPECT_EQ(read_file(victim), "kept");
    struct stat st {};
    // lstat looks at the link itself and not at the file behind it, so this shows that the link is
    // still there and wasn't replaced by the download.
    ASSERT_EQ(::lstat(planted.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(analysis.downloads.size(), 1u);
    // The download went to a different name, although the planted one was drawn first.
    EXPECT_NE(util::Utf16ToUtf8(analysis.downloads[0].at(0).target), planted);
    ::unlink(planted.c_str());
    // The planted link has the prefix too, so it had to be removed before this check could hold.
    EXPECT_TRUE(TempLeft().empty());
}

TEST_F(LyricSourceTest, HostileInputEndsInAnAnswerNotACrash) {
    // The fixed seed gives the same bytes in each run, so a failure can be repeated.
    std::mt19937 random(2000);
    std::string noise(1 << 20, '\0');
    for (char& c : noise)
        c = char(random());
    {
        // 1 MiB of private data without a line feed, and with one.
        std::string no_feed = noise;
        // Every line feed is replaced, so the search for the separator goes through the whole
        // mebibyte and finds none.
        std::replace(no_feed.begin(), no_feed.end(), '\n', 'x');
        fake_lyrics::Container container(no_feed);
        EXPECT_FALSE(Load(container));
        analysis.download = [](FakeAnalysis& fake, int64_t id, const std::string&,
                               const util::abort::AbortPtr&) { fake.finished(id, sa::WorkStage::download); };
        // Random bytes of this length contain many line feeds. The load splits at the first and
        // takes the whole rest as the format.
        fake_lyrics::Container with_feed(noise);
        EXPECT_FALSE(Load(with_feed));
    }
    {
        // An SRT of 100,000 cues.
        std::ofstream srt(dir / "many.srt");
        for (int i = 0; i < 100000; ++i) {
            // Cue i runs from i * 100 to i * 100 + 90 ms, which leaves a gap of 10 ms before the
            // next. The last one starts at 9,999,900 ms, or 02:46:39,900.
            const int ms = i * 100;
            char line[96];
            std::snprintf(line, sizeof line, "%d\n%02d:%02d:%02d,%03d --> %02d:%02d:%02d,%03d\ncue %d\n\n",
                          i + 1, ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000,
                          (ms + 90) / 3600000, (ms + 90) / 60000 % 60, (ms + 90) / 1000 % 60,
                          (ms + 90) % 1000, i);
            srt << line;
        }
        // Closed before the script copies the file, so that buffered cues aren't missing from the
        // copy.
        srt.close();
        analysis.download = Delivers(dir / "many.srt");
        fake_lyrics::Container container("https://subs.test/many\nsrt");
        EXPECT_TRUE(Load(container));
        // The first cue, then a gap stamp and a cue for each of the others.
        EXPECT_EQ(TimedLines(container.Lyric()).size(), 199999u);
    }
    {
        // A random file as the download.
        std::ofstream(dir / "noise.srt", std::ios::binary) << noise;
        analysis.download = Delivers(dir / "noise.srt");
        fake_lyrics::Container container("https://subs.test/noise\nsrt");
        // The answer is left open, since random bytes might happen to hold a cue. What counts is
        // that the load returns.
        Load(container);
        // One call reads the private data and one gives the answer, either a lyric or not found;
        // there is never neither or both.
        EXPECT_EQ(container.Calls().size(), 2u);
    }
    EXPECT_TRUE(TempLeft().empty());
}

TEST_F(LyricSourceTest, EightThreadsCallingOneSourceAtOnceEachGetAnAnswer) {
    page_settings::external_lyrics_search.set(true);
    settings::yt_api_key.set("KEY");
    const std::string srt = MakeSrt();
    analysis.analysis = [](FakeAnalysis& fake, int64_t id, const std::string& url,
                           const util::abort::AbortPtr&) {
        if (url.rfind("search://", 0) == 0)
            fake.mediaFound(id, {VideoOnly("https://www.deridod.test/watch?v=found000001")});
        else
            fake.mediaFound(id, {Subtitle("https://subs.test/a", "srt", "0", true, "en")});
        fake.finished(id, sa::WorkStage::analysis);
    };
    analysis.download = Delivers(srt);
    const auto track = Track("A", "T");
    std::atomic<int> answered{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 5; ++round) {
                // The sum alternates, so each thread switches between an own item and an outside
                // track, and neighbouring threads prepare different kinds in the same round.
                const auto record = (t + round) % 2 ? Record(kItem) : Record("/music/a.flac", track);
                fake_lyrics::Unused unused;
                source->prepare_search(record, service_ptr(&unused));
                fake_lyrics::Sink sink;
                // The result isn't checked: the prepared texts belong to the shared source, so the
                // search may act on what another thread has just prepared.
                source->search(record, service_ptr(), service_ptr_t<lyrics::result_sink>(&sink));
                fake_lyrics::Container container("https://subs.test/a\nsrt");
                source->load(service_ptr_t<lyrics::lyric_container>(&container), service_ptr(), 0);
                // A round counts when both references were given back and the container was called
                // at least once.
                if (sink.count() == 0 && container.count() == 0 && !container.Calls().empty()) ++answered;
            }
        });
    }
    for (auto& t : threads)
        t.join();
    // Eight threads with five rounds each.
    EXPECT_EQ(answered, 40);
    EXPECT_TRUE(TempLeft().empty());
}

TEST_F(LyricSourceTest, TheSettingsDialogIsMadeOnceAndShownAgain) {
    struct Recording : zu::lyrics::SettingsDialog {
        // The log lives outside the dialog, so that the destructor's entry can still be read once
        // the dialog is gone.
        explicit Recording(std::vector<std::string>& log) : log(log) { log.push_back("made"); }
        ~Recording() override { log.push_back("gone"); }
        void Show(platform::window_handle) override { log.push_back("show"); }
        std::vector<std::string>& log;
    };
    std::vector<std::string> log;
    zu::lyrics::SetSettingsDialogFactory([&] { return std::make_unique<Recording>(log); });
    source->show_config({});
    // The second call must reuse the dialog: there is one "made" in the log, but two "show".
    source->show_config({});
    // Drops the last reference. The source owns the dialog, so "gone" has to be logged here.
    source.release();
    // The factory captured the local log by reference and is kept in a global, so it has to be
    // cleared before the test returns.
    zu::lyrics::SetSettingsDialogFactory({});
    EXPECT_EQ(log, (std::vector<std::string>{"made", "show", "show", "gone"}));
}
