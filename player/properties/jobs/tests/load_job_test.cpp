// Loading through a test input format (".tone" files with subsongs 0, 10,
// 20, ...; ".broken" files that fail), and fillPreload over given infos.
#include "player/properties/jobs/load_job.h"

#include "player/metadb/metadb_info_record.h"
#include "player/properties/provider/track_property_provider_std.h"
#include "player/properties/tests/support/imaging_env.h"
#include "sdk/metadb/track_property.h"
#include "sdk/tests/support/loader_test_services.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace MultiProperties;

namespace {

// Makes a new handle object on each call, so two handles for one track agree in path and subsong
// but not in identity.
metadb_handle_ptr location_track(const std::string& path, uint32_t subsong) {
    return new service_impl_t<sdk_test::location_handle>(playable_location(path.c_str(), subsong));
}

// Answers No to each question from inside ask, so the code that asked goes on without waiting for
// a user. The question and the status text of that moment are kept for the test to look at
// afterwards.
class scripted_host final : public properties_host {
public:
    void showProgressPanel(const std::string&) override {}
    void setProgress(int) override {}
    void hideProgressPanel() override {}
    void updateButtons() override {}
    void ask(const question_t& q, std::function<void(answer_t)> done) override {
        questions.push_back(q);
        // Taken before done runs, because the answer may set off work that changes the status.
        // This is how a test can tell that the status was written before the question came up.
        statusAtQuestion = state->statusText;
        done(answerNo);
    }
    bool currentTabWantsAlbumArt() override { return artTab; }
    void closeWindow() override {}
    bool artTab = false;
    std::vector<question_t> questions;
    std::string statusAtQuestion;
    // Not owned. It has to be set before a reload can raise a question, since ask reads the status
    // through it; runReload does that first.
    CPropertiesState* state = nullptr;
};

// The track database's handles for tracks that only know their location.
class location_metadb : public metadb {
public:
    void lock_info_scope() override {}
    void unlock_info_scope() override {}
    void handle_create(metadb_handle_ptr& out, const playable_location& location) override {
        out = location_track(location.get_path(), location.get_subsong());
    }
    void query_location(metadb_v2_rec_t&, const playable_location&) override {}
};

// The test formats for info reading only; they have no embedded pictures.
class info_only_inputs : public sdk_test::test_input_manager {
public:
    void open_v2(service_ptr& out, const GUID& cls, file_ptr hint, const char* path, bool pass,
                 const service_ptr_t<event_logger>& log, abort_callback& abort, GUID* found) override {
        // A request for a picture extractor ends here with the unsupported-format exception, so
        // the art load of these tests comes to its end without finding a picture.
        if (cls != input_info_reader::class_guid) throw tamberlyne_io::exception_io_unsupported_format();
        test_input_manager::open_v2(out, cls, hint, path, pass, log, abort, found);
    }
};

class LoadJob : public ::testing::Test {
protected:
    LoadJob() {
        // The class is emptied first so that the manager added next is the one service registered
        // for it. The fixture keeps its own reference in inputs, through which a test can ask
        // which paths were opened.
        env.api.clear_class(input_manager::class_guid);
        env.api.add<input_manager>(service_ptr_t<input_manager>(inputs.get_ptr()));
        env.api.clear_class(metadb::class_guid);
        env.api.add<metadb>(service_ptr_t<metadb>(new service_impl_t<location_metadb>()));
    }
    // Pool threads may still be using inputs and the services in env. Waiting in the destructor
    // body finishes them before the members are destroyed.
    ~LoadJob() override { env.pool->join_all(); }

    std::string file(const std::string& name, const std::string& content) {
        const std::string path = env.dir + "/" + name;
        imaging_test::writeFile(path, content.data(), content.size());
        return "file://" + path;
    }
    metadb_handle_ptr track(const std::string& path, uint32_t subsong) {
        return location_track(path.c_str(), subsong);
    }
    // Runs reload on a window and waits for its completion.
    void runReload(const CPropertiesState::ptr& state, scripted_host& host) {
        // Set before the window exists, so that a question raised at any point of the reload finds
        // the state.
        host.state = state.get();
        CPropertiesV2 window(state, host);
        reload(state, true);
        // The job reports back through the main-thread queue, so this thread has to keep running
        // it or the job would not be seen to end. The loop gives up after 20000 rounds of at least
        // 100 microseconds, about two seconds or more, without failing itself; the test's own
        // expectations then show what is lacking.
        for (int i = 0; i < 20000 && window.jobRunning(); ++i) {
            env.mainQueue->run_all();
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        // Runs what was queued between the last pass and the moment the job was seen to be over.
        env.mainQueue->run_all();
    }

    imaging_test::env env;
    service_ptr_t<info_only_inputs> inputs = new service_impl_t<info_only_inputs>();
};

// Gives the first title value, or an empty string when the info has no title, so comparing against
// an expected title fails cleanly instead of reading a field that is not there.
std::string title_of(const metadb_info_container::ptr& info) {
    const std::size_t index = info->info().find_meta_field("title");
    return index == field_not_found ? "" : info->info().meta_value_at(index, 0);
}

} // namespace

TEST_F(LoadJob, SubsongsOfOneFileOpenItOnce) {
    const std::string path = file("two.tone", "subsongs=2");
    auto state = std::make_shared<CPropertiesState>(metadb_handle_list_t{track(path, 0), track(path, 10)}, 0);
    retFromPreload_t result;
    tamberlyne_io::abort_callback_impl abort;
    // Called directly on the test's thread, with no window and no job, so the outcome is in result
    // as soon as the call returns.
    loadInfos(*state, result, true, nullptr, nullptr, abort);
    // Both tracks name the same path, so one open has to serve subsongs 0 and 10. Opening once per
    // track would give 2 here.
    EXPECT_EQ(inputs->opened_paths().size(), 1u);
    EXPECT_EQ(title_of((*result.infos)[0]), "two.tone #0");
    EXPECT_EQ(title_of((*result.infos)[1]), "two.tone #10");
    EXPECT_TRUE(result.chapterMismatches.empty());
    EXPECT_TRUE(result.loadErrors.empty());
}

TEST_F(LoadJob, AVanishedSubsongKeepsTheEmptyInfoAndAsksAfterTheStatus) {
    const std::string path = file("two.tone", "subsongs=2");
    // With "subsongs=2" the file holds 0 and 10; the second track's 20 stands for a chapter that
    // has gone since the selection was made.
    auto state = std::make_shared<CPropertiesState>(metadb_handle_list_t{track(path, 0), track(path, 20)}, 0);
    scripted_host host;
    runReload(state, host);
    ASSERT_TRUE(state->infos);
    EXPECT_EQ((*state->infos)[1]->info().count_meta_fields(), 0u) << "the empty info";
    EXPECT_EQ(title_of((*state->infos)[0]), "two.tone #0");
    // The flags run parallel to the track list: index 1 is the track with subsong 20, and index 0
    // stays readable although both come from the same file.
    EXPECT_TRUE(state->unreadable[1]);
    EXPECT_FALSE(state->unreadable[0]);
    ASSERT_EQ(host.questions.size(), 1u);
    EXPECT_NE(host.questions[0].text.find("Chapter layout mismatch detected in the following locations:"),
              std::string::npos);
    // The status already had its final text when the question was asked. It is "Ready." and not a
    // count of failed files: a missing subsong goes to the chapter question, not to the load
    // errors.
    EXPECT_EQ(host.statusAtQuestion, "Ready.");
}

TEST_F(LoadJob, TheChapterQuestionReopensOnTheFilesRealSubsongs) {
    const std::string path = file("two.tone", "subsongs=2");
    auto state = std::make_shared<CPropertiesState>(metadb_handle_list_t{track(path, 0), track(path, 20)}, 0);
    struct yes_host final : properties_host {
        void showProgressPanel(const std::string&) override {}
        void setProgress(int) override {}
        void hideProgressPanel() override {}
        void updateButtons() override {}
        void ask(const question_t&, std::function<void(answer_t)> done) override { done(answerYes); }
        bool currentTabWantsAlbumArt() override { return false; }
        void closeWindow() override {}
    } host;
    // The call below gets just the state, so it is this window that links the state to the host
    // giving the answer.
    CPropertiesV2 window(state, host);
    std::vector<uint32_t> subsongs;
    // The map gives the subsongs the file really has. After Yes the callback receives tracks for 0
    // and 10, replacing the selected 0 and 20. The host answers at once, so subsongs is filled
    // when the call returns and no queue has to be run.
    trigger_rechapter_warning(state, {{path, {0, 10}}}, [&](const metadb_handle_list_t& list) {
        for (std::size_t i = 0; i < list.get_count(); ++i)
            subsongs.push_back(list[i]->get_location().get_subsong());
    });
    EXPECT_EQ(subsongs, (std::vector<uint32_t>{0, 10}));
}

TEST_F(LoadJob, EveryFileFailingIsCountedAndLogged) {
    const metadb_handle_list_t tracks{track(file("a.broken", "x"), 0), track(file("b.broken", "x"), 0),
                                      track(file("c.broken", "x"), 0)};
    auto state = std::make_shared<CPropertiesState>(tracks, 0);
    scripted_host host;
    runReload(state, host);
    // With several failures the status gives the count alone and leaves the reasons to the log;
    // the test after this one has the form for a single failure.
    EXPECT_EQ(state->statusText, "Could not load info from 3 files");
    std::size_t blocks = 0;
    // Stepping one past the start of each match keeps find from returning the same block again.
    // The loop ends on npos before the step is taken.
    for (std::size_t at = 0;
         (at = state->statusLog.find("Could not load info from:\r\n", at)) != std::string::npos; ++at)
        ++blocks;
    EXPECT_EQ(blocks, 3u);
    EXPECT_NE(state->statusLog.find("Reason: damaged\r\n\r\n"), std::string::npos);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_TRUE(state->unreadable[i]);
}

TEST_F(LoadJob, OneFailingFileNamesItsError) {
    auto state = std::make_shared<CPropertiesState>(
        metadb_handle_list_t{track(file("a.broken", "x"), 0), track(file("b.tone", "subsongs=1"), 0)}, 0);
    scripted_host host;
    runReload(state, host);
    // One failure leaves room for its reason after the colon. The second file loads and is not
    // counted.
    EXPECT_EQ(state->statusText, "Could not load info from 1 file: damaged");
}

namespace {
// Builds a record holding ReplayGain values and a length of 10 seconds, with default file stats.
// The gains are in dB.
metadb_info_container::ptr with_gains(float track, float album) {
    file_info_impl info;
    replaygain_record rg;
    rg.track_gain = track;
    rg.album_gain = album;
    // The same peak in each record, so the "Total peak" row is 0.500000 whatever gains a test
    // passes.
    rg.track_peak = 0.5f;
    info.store_replaygain(rg);
    info.set_duration(10);
    return metadb_info_record_create(info, tamberlyne_io::t_filestats{});
}
// A missing row gives "<no row>", which no expected value equals. The rows exist after fillPreload
// has run, so call this after it.
std::string rg_row(const retFromPreload_t& r, const char* name) {
    for (const auto& [n, v] : r.replayGain->rows)
        if (n == name) return v;
    return "<no row>";
}
} // namespace

TEST_F(LoadJob, ReplayGainSummary) {
    tamberlyne_io::abort_callback_impl abort;
    {
        CPropertiesState state(metadb_handle_list_t{track("file:///m/a.tone", 0)}, 0);
        retFromPreload_t r;
        r.infos = std::make_shared<infoList_t>(infoList_t{with_gains(-6.5f, -7.0f)});
        fillPreload(state, r, abort);
        EXPECT_TRUE(r.replayGain->rows.empty()) << "one track has no summary";
    }
    // No file is needed at these paths, because the infos are handed over ready-made below, one
    // for each track and in the same order.
    CPropertiesState state(metadb_handle_list_t{track("file:///m/a.tone", 0), track("file:///m/b.tone", 0)},
                           0);
    retFromPreload_t r;
    // The track gains agree at -6.5, so their row shows "-6.50 dB". The album gains are -7 and -8,
    // so theirs shows the multiple-values text, whose escapes are the UTF-8 bytes of the angle
    // quotes.
    r.infos = std::make_shared<infoList_t>(infoList_t{with_gains(-6.5f, -7.0f), with_gains(-6.5f, -8.0f)});
    fillPreload(state, r, abort);
    EXPECT_EQ(rg_row(r, "Track gain"), "-6.50 dB");
    EXPECT_EQ(rg_row(r, "Album gain"), "\xC2\xABmultiple values\xC2\xBB");
    EXPECT_EQ(rg_row(r, "Total peak"), "0.500000");
    // The details leave the ReplayGain group to the ReplayGain tab.
    for (const auto& g : r.detailGroups->groups)
        EXPECT_NE(g, "ReplayGain");
    // Stops the test before index 0 is read from an empty list.
    ASSERT_FALSE(r.detailGroups->groups.empty());
    EXPECT_EQ(r.detailGroups->groups[0], "Location");
}

namespace {
// Rows of a General group only, and of a group sorting before it.
class general_only : public track_property_provider_v4 {
public:
    // "Another" comes before "General" both alphabetically and in what a plain sort would give, so
    // finding General first in the result shows that it gets a place of its own.
    void enumerate_properties(const metadb_handle_list_t&, track_property_callback& c) override {
        c.set_property("General", 0, "Extra", "1");
        c.set_property("Another", 0, "Extra", "2");
    }
    bool is_our_tech_info(const char*) override { return false; }
    // This and the later versions hand on to the first one, so the rows are the same whichever
    // version the caller picks.
    void enumerate_properties_v2(const metadb_handle_list_t& t, track_property_callback_v2& c) override {
        enumerate_properties(t, c);
    }
    void enumerate_properties_v3(const metadb_handle_list_t& t, track_property_provider_v3_info_source&,
                                 track_property_callback_v2& c) override {
        enumerate_properties(t, c);
    }
    void enumerate_properties_v4(const metadb_handle_list_t& t, track_property_provider_v3_info_source&,
                                 track_property_callback_v2& c, tamberlyne_io::abort_callback&) override {
        enumerate_properties(t, c);
    }
};
} // namespace

TEST_F(LoadJob, GeneralComesFirstWithoutLocation) {
    // An empty track list: the built-in provider gives no rows at all.
    env.api.clear_class(track_property_provider::class_guid);
    env.api.add<track_property_provider>(
        service_ptr_t<track_property_provider>(new service_impl_t<general_only>()));
    CPropertiesState state(metadb_handle_list_t{}, 0);
    retFromPreload_t r;
    // An empty list and not a null pointer: there is one info for each track, and here there are
    // no tracks.
    r.infos = std::make_shared<infoList_t>();
    tamberlyne_io::abort_callback_impl abort;
    fillPreload(state, r, abort);
    ASSERT_EQ(r.detailGroups->groups.size(), 2u);
    EXPECT_EQ(r.detailGroups->groups[0], "General");
    EXPECT_EQ(r.detailGroups->groups[1], "Another");
}

TEST_F(LoadJob, ALoadWithTheArtTabShownLoadsTheArt) {
    auto state =
        std::make_shared<CPropertiesState>(metadb_handle_list_t{track(file("a.tone", "subsongs=1"), 0)}, 0);
    scripted_host host;
    host.artTab = true;
    host.state = state.get();
    CPropertiesV2 window(state, host);
    reload(state, true);
    // Waits for artLoaded, the flag this test is about, and not for the job's end as runReload
    // does. The same limit of 20000 rounds applies.
    for (int i = 0; i < 20000 && !state->artLoaded; ++i) {
        env.mainQueue->run_all();
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    EXPECT_TRUE(state->artLoadStarted);
    // Loaded means that the search is finished, not that a picture was found; the list checked
    // next is empty all the same.
    EXPECT_TRUE(state->artLoaded);
    EXPECT_TRUE(state->albumArt.empty()) << "a format without pictures";
}

TEST_F(LoadJob, ALargeSelectionGivesTheLoadedSizesFromSeveralThreads) {
    // Above 100 tracks the built-in provider reads the info source from
    // several threads; the sizes come from the loaded records, not from the
    // handles (which know nothing here).
    metadb_handle_list_t tracks;
    auto infos = std::make_shared<infoList_t>();
    uint64_t total = 0;
    for (uint64_t i = 0; i < 3000; ++i) {
        tracks.add_item(track("file:///m/" + std::to_string(i) + ".tone", 0));
        file_info_impl info;
        info.replace_info_field("codec", "Tone");
        tamberlyne_io::t_filestats stats{};
        // The sizes run from 1000 to 3999, so the total is 3000 * 1000 + 4498500 = 7498500 bytes.
        // As they all differ, a record skipped or read in place of another changes the sum.
        stats.m_size = 1000 + i;
        total += stats.m_size;
        // Pushed in step with the tracks, so infos[i] belongs to track i.
        infos->push_back(metadb_info_record_create(info, stats));
    }
    CPropertiesState state(tracks, 0);
    retFromPreload_t r;
    r.infos = infos;
    tamberlyne_io::abort_callback_impl abort;
    fillPreload(state, r, abort);
    std::string size, codec;
    for (const auto& row : r.detailGroups->rows) {
        if (row.name == "Total size") size = row.value;
        if (row.name == "Codec") codec = row.value;
    }
    // The expected text comes from the shared formatting function, so this checks the sum and not
    // how a size is written. A missing row would leave size empty and fail.
    EXPECT_EQ(size, size_with_bytes(total));
    EXPECT_EQ(codec, "Tone");
}
