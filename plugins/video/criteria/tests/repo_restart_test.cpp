// Stored repositories across restarts of the plug-in on a real configuration
// store file: each start runs in a process of its own (the plug-in's stage
// hooks from a fresh load), on the same profile folder, and reports what it
// saw to the test.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>

#include "player/core/config/config_store.h"
#include "plugins/video/core/settings.h"
#include "plugins/video/criteria/chain.h"
#include "plugins/video/criteria/mdesc/description.h"
#include "plugins/video/criteria/providers/chains.h"
#include "plugins/video/criteria/repo/builtins.h"
#include "plugins/video/criteria/tests/support/criteria_fixtures.h"
#include "plugins/video/tasks/direct_jobs.h"
#include "plugins/video/tasks/scheduler.h"
#include "plugins/video/tasks/tests/support/task_recorder.h"
#include "plugins/video/tests/support/video_test_env.h"
#include "sdk/config/cfg_var.h"

namespace {

using Report = std::ostringstream;

class CriteriaRepoRestart : public ::testing::Test {
protected:
    // One start of the plug-in in a child process: a configuration store on
    // the test's folder, the stages up to `before` (-1: all of them), then
    // body, then the rest of the stages up to 30, then after. Returns the
    // report the start wrote.
    std::string Start(const std::function<void(Report&)>& after, int before = -1,
                      const std::function<void(Report&)>& body = nullptr) {
        // Each start writes to the same path, and opening the stream truncates the previous
        // report.
        const std::string out_path = dir / "report.txt";
        const pid_t pid = ::fork();
        if (pid == 0) {
            // Declared outside the try, so an exception is appended to whatever was already
            // reported and shows up in the parent's comparison.
            Report report;
            try {
                auto& core = video_test::core();
                config_store_impl::options options;
                options.folder = dir.path();
                // Runs whatever the store posts at once, on the posting thread.
                options.poster = [](std::function<void()> fn) { fn(); };
                options.writeDelaySeconds = 0.01;
                service_ptr_t<config_store_impl> store = new service_impl_t<config_store_impl>(options);
                // Registered before the first stage runs. Blob later reaches the same store
                // through tlyn::configStore::get().
                core.add<tlyn::configStore>(service_ptr_t<tlyn::configStore>(store.get_ptr()));
                for (int stage : {0, 10, 20, 30}) {
                    // With before = 30, stages 0, 10 and 20 have run when body is called. The
                    // default -1 equals no stage, so a body passed without a stage would not be
                    // called.
                    if (stage == before && body) body(report);
                    video_test::run_stage(uint32_t(stage));
                }
                after(report);
                // The next start reads what this one left on disk, and _exit below runs no static
                // destructors, so the store is shut down explicitly. An exception in a stage or in
                // after skips this step.
                store->shutdown();
            } catch (const std::exception& e) {
                report << "exception: " << e.what();
            }
            // The temporary stream is destroyed at the end of this statement, which flushes and
            // closes the file. That has to happen before _exit, which flushes nothing itself.
            // _exit also keeps the child from returning into the test runner and running the
            // remaining tests a second time.
            std::ofstream(out_path) << report.str();
            std::fflush(nullptr);
            ::_exit(0);
        }
        // Waiting for the child ensures that the report is complete before it is read. The status
        // check catches a crash; an exception still exits with 0 and is visible in the report
        // text.
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the start did not end";
        return video_test::read_file(out_path);
    }

    // Shared by all starts of one test, which is what makes the second one a restart. GoogleTest
    // builds a new fixture object for each test.
    video_test::TestDir dir;
};

// Writes the names in repository order with "|" between them and none at the end.
void Names(Report& report, const std::string& repo) {
    auto& mgr = *cr::repo::TheMgr();
    for (std::size_t i = 0; i < mgr.Count(repo); ++i) report << (i ? "|" : "") << mgr.NameAt(repo, i);
}

std::string Hex(const std::string& bytes) {
    std::string out;
    char piece[3];
    // The unsigned type matters: a plain signed char 0x80 would widen to FFFFFF80 and be cut to
    // "FF". The buffer holds two digits and the terminator.
    for (unsigned char c : bytes) {
        std::snprintf(piece, sizeof piece, "%02X", c);
        out += piece;
    }
    return out;
}

// The repository's blob as the store holds it.
void Blob(Report& report, const cfgex::base& repo) {
    // An empty block is passed as the default, so "none" stands for a store without data, as
    // opposed to a stored blob such as "00".
    const auto blob = tlyn::configStore::get()->getConfigBlob(cfg_var_store_key(repo.get_guid()).c_str(),
                                                             tlyn::memBlock::ptr());
    if (blob.is_empty()) {
        report << "none";
        return;
    }
    report << Hex(std::string(static_cast<const char*>(blob->data()), blob->size()));
}

// Works on its own copy of the list, so the caller has to store the result for the removal to take
// effect.
util::json::Array Without(util::json::Array list, const std::string& name) {
    std::erase_if(list, [&](const util::json::Value& v) { return v.get_obj().at("name").get_str() == name; });
    return list;
}

// Three starts on one folder: the first sees the built-in list and removes "Lyrics", the second
// finds that edit kept and empties the list, and the third finds the full built-in list again. An
// empty stored list thus means "use the built-ins", not "no entries".
TEST_F(CriteriaRepoRestart, AutosubsKeepsTheUsersListAndFollowsTheBuiltInsWhenEmptied) {
    const std::string first = Start(
        [](Report& r) {
            Names(r, "Autosubs");
            r << "\n";
            Blob(r, cr::repo::autosubs_repo);
            cr::repo::autosubs_repo.set(Without(cr::repo::autosubs_repo.get(), "Lyrics"));
        },
        30,
        [](Report& r) {
            // Runs before stage 30, when the manager does not know the repository yet. The message
            // of the exception becomes the first line of the report.
            try {
                cr::repo::TheMgr()->Count("Autosubs");
                r << "registered before stage 30\n";
            } catch (const cr::repo::invalid_repo& e) {
                r << e.what() << "\n";
            }
        });
    // A repository that the user has not changed is stored as a single zero byte, without a copy
    // of the built-in list.
    EXPECT_EQ(first, "repo 'Autosubs' does not exist\nDiscard all|Original language|Lyrics|English\n00");

    const std::string second = Start([](Report& r) {
        Names(r, "Autosubs");
        r << "\n";
        Blob(r, cr::repo::autosubs_repo);
        cr::repo::autosubs_repo.set({});
    });
    // The expected JSON is derived from the built-in list minus "Lyrics", so it follows changes to
    // the built-ins.
    const std::string json = util::json::write(util::json::Value(Without(
        cr::repo::ToNamedList(cr::repo::MakeAutosubsList()), "Lyrics")));
    // An edited list is stored as the byte 01, the JSON length as 32 bits in little-endian order,
    // then the JSON. A length of 300 (0x12C) would appear as 2C010000.
    EXPECT_EQ(second, "Discard all|Original language|English\n01" + Hex(video_test::le32(uint32_t(json.size()))) +
                          Hex(json));

    const std::string third = Start([](Report& r) {
        Names(r, "Autosubs");
        r << "\n";
        Names(r, "Lyrics3");
    });
    EXPECT_EQ(third, "Discard all|Original language|Lyrics|English\nOriginal language");
}

// Joins the numeric provider values in the order they would be tried, without separators. This
// stays readable as long as each value is a single digit.
std::string Order(const std::string& name) {
    const auto media = criteria_test::MakeMedia({}, {{{"media_type", "audio"}}});
    std::string out;
    for (auto p : provider::OrderAudioDecoders(*media, name)) out += std::to_string(int(p));
    return out;
}

// Order makes the preset's content visible: "ffmpeg | ffmpeg" gives 2 as built in and 1 once
// edited. The edit must survive one restart, and emptying the repository must bring the 2 back on
// the next.
TEST_F(CriteriaRepoRestart, AnEditedPresetSurvivesAndAnEmptiedChainRepositoryGetsItsPresetsBack) {
    const std::string first = Start(
        [](Report& r) {
            r << settings::audio_decoder.get() << "\n" << Order("ffmpeg | ffmpeg") << "\n";
            auto list = provider::audio_decoder_repo.get();
            for (auto& item : list) {
                if (item.get_obj().at("name").get_str() != "ffmpeg | ffmpeg") continue;
                auto chain = cr::MakeChain(cr::ChainOp::OR);
                chain->AddEnumerable(std::make_shared<provider::ProviderImpl<provider::Audio>>(), 1);
                auto object = chain->ToJson();
                // ToJson describes just the chain. The entry is looked up by name, so the name has
                // to be put back before it replaces the old one.
                object["name"] = "ffmpeg | ffmpeg";
                item = object;
            }
            provider::audio_decoder_repo.set(list);
        },
        20, [](Report&) { settings::audio_decoder.set(""); });
    // The setting was emptied before stage 20 and holds a preset name once all stages have run, so
    // the stages fill in an empty choice.
    EXPECT_EQ(first, "tam_deridod | tam_deridod > ffmpeg > tamberlyne\n2\n");

    const std::string second = Start([](Report& r) {
        r << Order("ffmpeg | ffmpeg") << " " << cr::repo::TheMgr()->Count("Audio Decoder");
        provider::audio_decoder_repo.set({});
    });
    // The count of 15 matches that of the third start, where the presets are restored: the edited
    // entry replaced its preset and did not come as an extra one.
    EXPECT_EQ(second, "1 15");

    const std::string third = Start([](Report& r) {
        r << Order("ffmpeg | ffmpeg") << " " << cr::repo::TheMgr()->Count("Audio Decoder") << " "
          << Order("tam_deridod | tam_deridod > ffmpeg > tamberlyne");
    });
    // In "021" tam_deridod is 0, ffmpeg 2 and tamberlyne 1, in the order that the preset's name
    // gives.
    EXPECT_EQ(third, "2 15 021");
}

// Files as the program analyses them: one task runs the local-files job,
// whose media are probed by their medium jobs on the task's workers; the
// media come back in the order of paths.
cr::MediaList Analyse(const std::vector<std::string>& paths) {
    // Collects media as they are reported, in whatever order the jobs finish. The lock guards the
    // vector against concurrent reports and against the reader below.
    struct Found : video_test::RecordingEvents {
        void MediaFound(int64_t task, const sa::MediaList& list) override {
            RecordingEvents::MediaFound(task, list);
            std::lock_guard lock(m);
            media.insert(media.end(), list.begin(), list.end());
        }
        sa::MediaList media;
    };
    auto events = std::make_shared<Found>();
    task::Scheduler scheduler(std::make_shared<ctx::MutableImplMT>(), util::abort::never(), events, 3);
    // The job holds the scheduler and the paths by reference, so both must live until it has
    // ended. The wait below provides for that.
    scheduler.Post([&scheduler, &paths] { task::LocalFilesJob(scheduler.GetCallback(), paths).Run(); });
    {
        std::unique_lock lock(events->m);
        // The predicate covers a task that ended before the wait began as well as spurious
        // wake-ups.
        if (!events->cv.wait_for(lock, std::chrono::seconds(120), [&] { return !events->ended.empty(); }))
            throw std::runtime_error("the analysis did not end");
    }
    std::lock_guard lock(events->m);
    cr::MediaList media;
    // Puts the media back into path order by looking each one up by its url. A path without a
    // medium is an error, so the result has one entry per path.
    for (const auto& path : paths) {
        const auto url = task::LocalFileAddress(path);
        const auto it = std::find_if(events->media.begin(), events->media.end(), [&](const sa::MediaPtr& m) {
            return ctx::GetStringOr(m->props, "url", "") == url;
        });
        if (it == events->media.end()) throw std::runtime_error("no medium of " + path);
        media.push_back(*it);
    }
    return media;
}

// Files made by ffmpeg, analysed by the local-files job, ranked by
// the quality presets; then the user's own "Video Quality" list after a
// restart.
TEST_F(CriteriaRepoRestart, VideoQualityPresetsRankFilesMadeByFfmpeg) {
    const std::string mp4 = dir / "h264_720p50.mp4";
    const std::string webm = dir / "vp9_1080p.webm";
    const std::string opus = dir / "opus.webm";
    // ASSERT stops the test here if a file cannot be made, since all later steps need it. The
    // three inputs differ on purpose: 720p at 50 fps with sound, 1080p at 25 fps without sound,
    // and sound alone.
    ASSERT_TRUE(criteria_test::MakeMediaFile(
        mp4, {"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=50:duration=1", "-f", "lavfi", "-i",
              "sine=frequency=440:duration=1", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
              "-c:a", "aac", "-shortest"}));
    ASSERT_TRUE(criteria_test::MakeMediaFile(
        webm, {"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25:duration=1", "-c:v", "libvpx-vp9",
               "-deadline", "realtime", "-cpu-used", "8", "-b:v", "200k", "-an"}));
    ASSERT_TRUE(criteria_test::MakeMediaFile(
        opus, {"-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-c:a", "libopus", "-vn"}));

    const std::string first = Start([&](Report& r) {
        const cr::MediaList files = Analyse({opus, mp4, webm});
        for (const auto& m : files) r << cr::mdesc::MediaSummary().Describe(*m, false, ", ") << " / ";
        r << "\n";
        // Apply changes its list in place, so each preset gets a copy and the analysed files stay
        // complete for the next one.
        auto best = files;
        cr::repo::MgrImpl::GetCriteria("Video Quality.Best")->Apply(best);
        // Skips the folder's length plus eight characters of the url, which leaves the bare file
        // name, as in "vp9_1080p.webm".
        for (const auto& m : best) r << ctx::GetStringOr(m->props, "url", "").substr(dir.path().size() + 8) << " ";
        r << "\n";
        auto h264 = files;
        // The entry's own name contains a dot, so the repository name ends at the first dot:
        // "Video Quality" and then "H.264".
        cr::repo::MgrImpl::GetCriteria("Video Quality.H.264")->Apply(h264);
        if (!h264.empty()) r << cr::mdesc::MediaSummary().Describe(*h264.front(), false, ", ");
        auto list = cr::repo::video_quality_repo.get();
        // Reduces the list to one entry, which the second start must find unchanged.
        std::erase_if(list, [](const util::json::Value& v) { return v.get_obj().at("name").get_str() != "H.264"; });
        cr::repo::video_quality_repo.set(list);
    });
    std::istringstream lines(first);
    std::string described, ranked, summary;
    std::getline(lines, described);
    std::getline(lines, ranked);
    std::getline(lines, summary);
    EXPECT_NE(described.find("vp9 1080p 25fps"), std::string::npos) << described;
    // 1080p at 25 fps ranks ahead of 720p at 50 fps, so resolution outweighs frame rate here. The
    // file with sound alone is removed, although it came first in the input.
    EXPECT_EQ(ranked, "vp9_1080p.webm h264_720p50.mp4 ") << first;
    EXPECT_EQ(summary.rfind("mov,mp4", 0), 0u) << summary;
    EXPECT_NE(summary.find("h264 720p 50fps"), std::string::npos) << summary;

    // A stored list that is not empty replaces the presets entirely: "Best" is not merged back in,
    // and asking for it throws out_of_range with the entry's name.
    const std::string second = Start([](Report& r) {
        Names(r, "Video Quality");
        try {
            cr::repo::MgrImpl::GetCriteria("Video Quality.Best");
        } catch (const std::out_of_range& e) {
            r << " " << e.what();
        }
    });
    EXPECT_EQ(second, "H.264 not found: Best");
}

} // namespace
