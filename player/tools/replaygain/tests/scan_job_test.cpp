// The scan job with scripted decoders and an injected hardware count: slots,
// the track each slot takes, album folding, the quiet ending, cancel, the
// progress texts, and the two tag filters.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "player/tools/replaygain/tests/support/scripted_scan_host.h"
#include "player/tools/replaygain/scan_job.h"
#include "player/tools/replaygain/scanner_service.h"
#include "sdk/service/exceptions.h"

namespace {

using namespace rg_test;

TEST(ReplayGainScanJob, SlotCountFollowsTheSettingAndTheMachine) {
    struct row {
        int64_t setting;
        std::size_t slots;
        bool read_ahead;
    };
    // The machine reports 4 threads. A setting of 16 is capped to 4, 2 is taken as it is, and 0
    // stands for the machine's own count. A single slot does not read ahead.
    for (const row& r : {row{16, 4, true}, row{2, 2, true}, row{1, 1, false}, row{0, 4, true}}) {
        scripted_host host;
        host.threads = 4;
        rg_scan_settings settings;
        settings.thread_count = r.setting;
        // The job has one track, yet up to 4 slots are expected: the count does not shrink to the
        // number of tracks.
        replaygain_process job(job_of(host, {{"a.flac", {}}}), host, settings);
        EXPECT_EQ(job.slot_count(), r.slots) << r.setting;
        EXPECT_EQ(job.slot_reads_ahead(0), r.read_ahead) << r.setting;
    }
}

TEST(ReplayGainScanJob, PrioritiesMapToNiceValues) {
    // Priorities run from 1 to 7 and the nice value falls as they rise, so priority 1 gives 19 and
    // 4 gives 0.
    const int expected[] = {19, 10, 5, 0, -2, -5, -10};
    for (int p = 1; p <= 7; ++p)
        EXPECT_EQ(rg_nice_for_priority(p), expected[p - 1]) << p;
    // A priority above 7 gets the value of 7.
    EXPECT_EQ(rg_nice_for_priority(9), -10);
}

TEST(ReplayGainScanJob, OneTrackOnEightThreadsUsesSlotZero) {
    scripted_host host;
    host.threads = 8;
    replaygain_process job(job_of(host, {{"a.flac", {}}}), host, rg_scan_settings{});
    EXPECT_TRUE(job.start());
    host.pump_until_ended();
    // An assignment is a pair of slot and track index. With eight slots free, the only track has
    // to go to the first.
    ASSERT_EQ(job.assignments().size(), 1u);
    EXPECT_EQ(job.assignments()[0].first, 0u);
    EXPECT_EQ(host.ended, 1);
    EXPECT_EQ(host.results_shown, 1);
    EXPECT_TRUE(host.shown[0].succeeded);
    EXPECT_NEAR(host.shown[0].info.track_peak, 0.5f, 1e-3);
    // A gain of -1000 means not measured. This job has no album ends, so the track gain is filled
    // in and the album gain is not.
    EXPECT_NE(host.shown[0].info.track_gain, -1000.0f);
    EXPECT_EQ(host.shown[0].info.album_gain, -1000.0f);
}

TEST(ReplayGainScanJob, SlowParallelReadersGoToSlotZeroOnly) {
    scripted_host host;
    script slow;
    // Marks a source that reads badly beside others. Tracks 1 and 2 are such sources; 0 and 3 may
    // land on any slot, so the loop does not check them.
    slow.slow_in_parallel = true;
    replaygain_process job(job_of(host, {{"a.flac", {}}, {"b.flac", slow}, {"c.flac", slow}, {"d.flac", {}}}),
                           host, rg_scan_settings{});
    job.start();
    host.pump_until_ended();
    for (const auto& [slot, t] : job.assignments())
        if (t == 1 || t == 2) EXPECT_EQ(slot, 0u) << t;
    // Without this count the loop would also pass if the slow tracks had never been given to a
    // slot.
    EXPECT_EQ(job.assignments().size(), 4u);
}

TEST(ReplayGainScanJob, AlbumValuesComeFromTheTracksThatSucceeded) {
    scripted_host host;
    script bad;
    bad.fail = "Broken frame";
    // The ends {0, 1, 0, 1} make two albums of two tracks. In the first one track fails, in the
    // second both do.
    replaygain_process job(
        job_of(host, {{"a1.flac", {}}, {"a2.flac", bad}, {"b1.flac", bad}, {"b2.flac", bad}}, {0, 1, 0, 1}),
        host, rg_scan_settings{});
    job.start();
    host.pump_until_ended();
    const auto& r = host.shown;
    ASSERT_EQ(r.size(), 4u);
    EXPECT_TRUE(r[0].succeeded);
    EXPECT_FALSE(r[1].succeeded);
    EXPECT_EQ(r[1].status, "Broken frame");
    // A failed track was still attempted, which is kept apart from one the scan never reached.
    EXPECT_FALSE(r[1].not_processed);
    // With a2 out, a1 alone makes up the album, so the album gain equals its track gain exactly.
    EXPECT_EQ(r[0].info.album_gain, r[0].info.track_gain);
    // The failed track still receives its album's values, while its own track gain stays unset.
    EXPECT_EQ(r[1].info.album_gain, r[0].info.track_gain);
    EXPECT_EQ(r[1].info.album_peak, r[0].info.track_peak);
    EXPECT_EQ(r[1].info.track_gain, -1000.0f);
    // No track of this album succeeded, so there is nothing to fold and both album values stay at
    // their unset marks, -1000 and -1.
    for (int i : {2, 3}) {
        EXPECT_EQ(r[i].info.album_gain, -1000.0f);
        EXPECT_EQ(r[i].info.album_peak, -1.0f);
    }
}

TEST(ReplayGainScanJob, AlbumsFoldInListOrder) {
    scripted_host host;
    host.threads = 2;
    script held;
    held.hold = true;
    replaygain_process job(job_of(host, {{"a.flac", held}, {"b.flac", {}}}, {1, 1}), host,
                           rg_scan_settings{});
    job.start();
    // b finishes while a waits: its album is not folded before a's.
    host.pump_until_ended(1);
    // b has its own result by now, but its album gain is still unset because the album before it
    // in the list is open.
    EXPECT_TRUE(job.results()[1].succeeded);
    EXPECT_EQ(job.results()[1].info.album_gain, -1000.0f);
    // The first entry has to be a.flac, the held track; otherwise the scan would not reach its
    // end.
    host.release(host.scripts.begin()->first);
    host.pump_until_ended();
    EXPECT_NE(host.shown[0].info.album_gain, -1000.0f);
    // An album of one track has the track's own gain.
    EXPECT_EQ(host.shown[1].info.album_gain, host.shown[1].info.track_gain);
}

TEST(ReplayGainScanJob, QuietCleanScanWritesTagsAndKeepsWhatItDidNotMeasure) {
    scripted_host host;
    replaygain_process job(job_of(host, {{"a.flac", {}}, {"b.flac", {}}}, {}, true), host,
                           rg_scan_settings{});
    job.start();
    host.pump_until_ended();
    // When nothing failed, a quiet scan goes straight to one tag update, with no results to
    // confirm.
    EXPECT_EQ(host.results_shown, 0);
    ASSERT_EQ(host.tag_updates, 1);
    file_info_impl info;
    // These album values stand for tags already in the file. The job has no albums and measured
    // none, so the filter must leave both alone and write the track values beside them.
    replaygain_record before;
    before.album_gain = 3.5f;
    before.album_peak = 0.7f;
    info.store_replaygain(before);
    EXPECT_TRUE(host.filter->apply_filter(job.results()[0].track, {}, info));
    const auto after = info.load_replaygain();
    EXPECT_EQ(after.album_gain, 3.5f);
    EXPECT_EQ(after.album_peak, 0.7f);
    EXPECT_EQ(after.track_gain, job.results()[0].info.track_gain);
    // A track that was not in the job is refused, so no tag is written for it.
    EXPECT_FALSE(host.filter->apply_filter(track("other.flac"), {}, info));
}

TEST(ReplayGainScanJob, QuietScanWithAFailureShowsTheResults) {
    scripted_host host;
    script bad;
    bad.fail = "Unsupported";
    replaygain_process job(job_of(host, {{"a.flac", {}}, {"b.flac", bad}}, {}, true), host,
                           rg_scan_settings{});
    job.start();
    host.pump_until_ended();
    EXPECT_EQ(host.results_shown, 1);
    // One failure holds back the tags of the whole job, a.flac's good result included, until the
    // results have been shown.
    EXPECT_EQ(host.tag_updates, 0);
}

TEST(ReplayGainScanJob, CancelJoinsTheWorkersAndIgnoresLateReports) {
    scripted_host host;
    host.threads = 2;
    script held;
    held.hold = true;
    {
        replaygain_process job(job_of(host, {{"a.flac", held}, {"b.flac", {}}}), host, rg_scan_settings{});
        job.start();
        // b reports; a is still decoding when the job is cancelled.
        while (host.pending() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // a is still held here, so cancel() has to stop a decoder in mid-track and join its worker
        // rather than wait for the track to finish.
        job.cancel();
    }
    // The report b posted before the cancel runs after the job is gone.
    host.pump_until_ended(1);
    EXPECT_EQ(host.results_shown, 0);
    EXPECT_EQ(host.tag_updates, 0);
    // A cancelled scan does not count as ended, so the host hears of no ending, results or tag
    // update.
    EXPECT_EQ(host.ended, 0);
}

TEST(ReplayGainScanJob, ProgressTexts) {
    // The number is in hundredths: 1205 is 12 and 05. The fraction keeps two digits, so 7 reads
    // 0.07 and not 0.7.
    EXPECT_EQ(rg_speed_text(1205), "12.05x");
    EXPECT_EQ(rg_speed_text(7), "0.07x");
    EXPECT_EQ(rg_current_tracks_text({}), "N/A");
    EXPECT_EQ(rg_current_tracks_text({"/a", "/b"}), "/a; /b");
    // The text is shortened by whole paths. Two of 150 characters are shown in full and the third
    // gives way to "...".
    const std::string long_path(150, 'x');
    EXPECT_EQ(rg_current_tracks_text({long_path, long_path, long_path}),
              long_path + "; " + long_path + "; ...");
}

TEST(ReplayGainScanJob, SpeedIsAudioOverWallTime) {
    scripted_host host;
    // One thread makes the tracks run in list order, so the clock can be set between two known
    // reports.
    host.threads = 1;
    script b, c;
    b.seconds = 120.5;
    b.hold = c.hold = true;
    replaygain_process job(job_of(host, {{"a.flac", {}}, {"b.flac", b}, {"c.flac", c}}), host,
                           rg_scan_settings{});
    job.start();
    host.pump_until_ended(1); // a: 1 s of audio
    host.clock = 1;
    // This refresh at clock 1 comes before b's audio is counted, so the final figure must not be
    // there yet.
    EXPECT_EQ(job.refresh().status.find("12.05x"), std::string::npos);
    host.release("file:///rg-test/b.flac");
    host.pump_until_ended(1); // b: 120.5 s more, then c waits
    host.clock = 11;
    // 12.05 is b's 120.5 s over the 10 s between clock 1 and 11. Taking everything since the
    // start, 121.5 s over 11 s, would give about 11.
    const auto p = job.refresh();
    EXPECT_NE(p.status.find("speed: 12.05x"), std::string::npos) << p.status;
    EXPECT_EQ(p.tracks, "file:///rg-test/c.flac");
    // c is still held and would not finish by itself.
    job.cancel();
}

TEST(ReplayGainScanJob, TracksOfLengthZeroMoveNoBar) {
    scripted_host host;
    script zero;
    // With a total length of 0 there is no share to compute, so the bar reads -1 instead of a
    // position; the track is listed all the same.
    zero.nominal = 0;
    zero.hold = true;
    replaygain_process job(job_of(host, {{"a.flac", zero}}), host, rg_scan_settings{});
    job.start();
    const auto p = job.refresh();
    EXPECT_EQ(p.bar, -1);
    EXPECT_EQ(p.tracks, "file:///rg-test/a.flac");
    job.cancel();
}

TEST(ReplayGainScanJob, LargestAlbum) {
    rg_scan_job job;
    job.album_ends.assign(199, 0);
    job.album_ends.back() = 1;
    EXPECT_EQ(rg_largest_album(job), 199u);
    // Adds a 200th track that ends the album and clears the old end at index 198. If that flag
    // stayed, the job would hold albums of 199 and 1, and the largest would still be 199.
    job.album_ends.push_back(1);
    job.album_ends[198] = 0;
    EXPECT_EQ(rg_largest_album(job), 200u);
}

TEST(ReplayGainRemoveFilter, UnsetsEverythingOnce) {
    auto filter = rg_remove_filter_create();
    file_info_impl info;
    // With nothing to remove the filter reports no change.
    EXPECT_FALSE(filter->apply_filter(track("a.flac"), {}, info));
    replaygain_record r;
    // One set value is enough for a change, after which the record equals a default one.
    r.track_peak = 0.5f;
    info.store_replaygain(r);
    EXPECT_TRUE(filter->apply_filter(track("a.flac"), {}, info));
    EXPECT_EQ(info.load_replaygain(), replaygain_record{});
}

} // namespace
