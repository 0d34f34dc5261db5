// Turning a selection into a scan: the scan types, grouping, the skip rules,
// the all-scanned prompt and the display rule of the remove command.
#include <gtest/gtest.h>

#include <map>

#include "player/metadb/metadb_handle_impl.h"
#include "player/tools/replaygain/scan_commands.h"

namespace {

// Tracks with an album tag and an optional ReplayGain record. Formats
// "dummy" as itself, "%album%" as the album, "%path_sort%" as the path, and
// joins " | " parts; "bad(" does not compile.
struct fake_source : rg_track_source {
    struct entry {
        std::string album;
        // Left empty when a track has no record at all. A record whose values are all unset is a
        // separate case, and the per-track skip test covers both.
        std::optional<replaygain_record> rg;
    };
    // The keys are bare addresses and own nothing, so a test keeps the handles that add() returns.
    // Looking up a handle that was never added throws from at().
    std::map<const metadb_handle*, entry> tracks;
    std::optional<replaygain_record> replaygain(const metadb_handle_ptr& t) override {
        return tracks.at(t.get_ptr()).rg;
    }
    // Anything without the text "bad(" passes, the empty pattern included.
    bool pattern_compiles(const std::string& p) override { return p.find("bad(") == std::string::npos; }
    std::string format(const metadb_handle_ptr& t, const std::string& pattern) override {
        std::string out;
        for (std::size_t from = 0;;) {
            const auto at = pattern.find(" | ", from);
            const std::string part =
                pattern.substr(from, at == std::string::npos ? std::string::npos : at - from);
            // The test looks at the text so far, not at the number of parts, so an empty first
            // part leaves no leading separator.
            if (!out.empty()) out += " | ";
            if (part == "%album%")
                out += tracks.at(t.get_ptr()).album;
            else if (part == "%path_sort%" || part == "%filename%")
                out += t->get_location().get_path();
            else
                out += part;
            if (at == std::string::npos) break;
            // Steps over the three characters of " | ".
            from = at + 3;
        }
        return out;
    }
    metadb_handle_ptr add(const std::string& path, const std::string& album,
                          std::optional<replaygain_record> rg = {}) {
        auto h = metadb_handle_create(playable_location(("file:///cmd/" + path).c_str(), 0));
        tracks[h.get_ptr()] = {album, rg};
        return h;
    }
};

// All four values are set, so the skip rules see a track with nothing left to measure.
replaygain_record scanned() {
    replaygain_record r;
    r.track_gain = -3.0f;
    r.album_gain = -2.0f;
    r.track_peak = r.album_peak = 0.9f;
    return r;
}

// Keeps the job's order and its duplicates, so one comparison checks the selection, the sorting
// and the removal of duplicates together.
std::vector<std::string> paths(const rg_scan_job& job) {
    std::vector<std::string> out;
    for (const auto& t : job.tracks)
        out.push_back(t->get_location().get_path());
    return out;
}

TEST(ReplayGainScanTypes, PatternsAndCaptions) {
    struct row {
        int type;
        const char *grouping, *sort, *caption;
    };
    // Type 7 expects the same row as type 0: no patterns and the caption "Tracks". Of these rows,
    // type 2 is the one that takes over the album pattern passed in; types 1 and 3 bring their
    // own.
    for (const row& r :
         {row{0, "", "", "Tracks"}, row{7, "", "", "Tracks"}, row{1, "dummy", "", "Single album"},
          row{2, "%album%", "%path_sort%", "Album, by tags"},
          row{3, "$directory_path(%path%)", "%filename_sort%", "Album, by folder"}}) {
        const auto p = rg_params_for(r.type, "%album%", {}, false);
        EXPECT_EQ(p.grouping_pattern, r.grouping) << r.type;
        EXPECT_EQ(p.sort_pattern, r.sort) << r.type;
        EXPECT_EQ(p.caption, r.caption) << r.type;
    }
    // An empty album pattern is replaced by "dummy", which formats the same for every track and so
    // puts the whole selection into one group.
    EXPECT_EQ(rg_params_for(scan_albums_by_tags, "", {}, false).grouping_pattern, "dummy");
}

TEST(ReplayGainGrouping, SingleAlbumKeepsOrderAndDuplicates) {
    fake_source source;
    auto a = source.add("b.flac", "X"), b = source.add("a.flac", "Y");
    // This type has no sort pattern, so b.flac stays ahead of a.flac and the second a is kept.
    const auto job = rg_prepare(rg_params_for(scan_single_album, "", {a, b, a}, false), false, source);
    ASSERT_TRUE(job);
    EXPECT_EQ(paths(*job),
              (std::vector<std::string>{"file:///cmd/b.flac", "file:///cmd/a.flac", "file:///cmd/b.flac"}));
    // One flag per track, with 1 on the last track of an album: {0, 0, 1} is a single album of
    // three.
    EXPECT_EQ(job->album_ends, (std::vector<uint8_t>{0, 0, 1}));
}

TEST(ReplayGainGrouping, EmptyAlbumPatternIsOneAlbumSortedByPath) {
    fake_source source;
    auto c = source.add("c.flac", "X"), a = source.add("a.flac", "Y"), b = source.add("b.flac", "X");
    // Grouping is by the constant "dummy", but the path sort still applies. Four handles go in and
    // three come out, because this type drops the repeated a, unlike the single album above.
    const auto job = rg_prepare(rg_params_for(scan_albums_by_tags, "", {c, a, b, a}, false), false, source);
    ASSERT_TRUE(job);
    EXPECT_EQ(paths(*job),
              (std::vector<std::string>{"file:///cmd/a.flac", "file:///cmd/b.flac", "file:///cmd/c.flac"}));
    EXPECT_EQ(job->album_ends, (std::vector<uint8_t>{0, 0, 1}));
}

TEST(ReplayGainGrouping, AlbumsByTagsEndWhereTheTagChanges) {
    fake_source source;
    auto a1 = source.add("a1.flac", "A"), b1 = source.add("b1.flac", "B"), a2 = source.add("a2.flac", "A");
    // The input mixes the albums on purpose. Sorting has to bring a1 and a2 together first, since
    // an album end is set where the tag differs from the next track's.
    const auto job =
        rg_prepare(rg_params_for(scan_albums_by_tags, "%album%", {b1, a2, a1}, false), false, source);
    ASSERT_TRUE(job);
    EXPECT_EQ(paths(*job), (std::vector<std::string>{"file:///cmd/a1.flac", "file:///cmd/a2.flac",
                                                     "file:///cmd/b1.flac"}));
    EXPECT_EQ(job->album_ends, (std::vector<uint8_t>{0, 1, 1}));
}

TEST(ReplayGainGrouping, APatternThatDoesNotCompileGroupsByFileName) {
    fake_source source;
    auto a = source.add("a.flac", "A"), b = source.add("b.flac", "A");
    // Both tracks carry the album "A", so two albums of one track each can come from the file name
    // fallback but not from the tag.
    const auto job = rg_prepare(rg_params_for(scan_albums_by_tags, "bad(", {a, b}, false), false, source);
    ASSERT_TRUE(job);
    EXPECT_EQ(job->album_ends, (std::vector<uint8_t>{1, 1}));
}

TEST(ReplayGainGrouping, AScannedAlbumIsSkippedAndAPartlyScannedOneScannedWhole) {
    fake_source source;
    auto a1 = source.add("a1.flac", "A", scanned()), a2 = source.add("a2.flac", "A", scanned());
    auto b1 = source.add("b1.flac", "B", scanned()), b2 = source.add("b2.flac", "B");
    // The true before the source turns the skip rules on. Album A has values on both tracks and
    // drops out; B lacks them on b2, so b1 is measured again too, as album values need the whole
    // album.
    const auto job =
        rg_prepare(rg_params_for(scan_albums_by_tags, "%album%", {a1, a2, b1, b2}, false), true, source);
    ASSERT_TRUE(job);
    EXPECT_EQ(paths(*job), (std::vector<std::string>{"file:///cmd/b1.flac", "file:///cmd/b2.flac"}));
    EXPECT_EQ(job->album_ends, (std::vector<uint8_t>{0, 1}));
}

TEST(ReplayGainGrouping, PerTrackSkipsScannedTracksButKeepsThoseWithoutInfo) {
    fake_source source;
    // b has a record with nothing in it and c has no record; both still count as not scanned.
    auto a = source.add("a.flac", "A", scanned()), b = source.add("b.flac", "A", replaygain_record{}),
         c = source.add("c.flac", "A");
    const auto job = rg_prepare(rg_params_for(scan_tracks, "", {a, b, c}, false), true, source);
    ASSERT_TRUE(job);
    EXPECT_EQ(paths(*job), (std::vector<std::string>{"file:///cmd/b.flac", "file:///cmd/c.flac"}));
    // A scan by track leaves the list of album ends empty instead of marking each track as its own
    // album.
    EXPECT_TRUE(job->album_ends.empty());
}

TEST(ReplayGainRun, AllScannedAsksUnlessQuiet) {
    fake_source source;
    auto a = source.add("a.flac", "A", scanned());
    int asked = 0;
    // The callback counts the question and then gives its answer through the comma operator.
    // Answering false yields no job.
    EXPECT_FALSE(
        g_run_replaygain(rg_params_for(scan_tracks, "", {a}, false), source, [&] { return ++asked, false; }));
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(
        g_run_replaygain(rg_params_for(scan_tracks, "", {a}, false), source, [&] { return ++asked, true; }));
    EXPECT_EQ(asked, 2);
    // Quiet mode leaves the counter at 2 and still returns the scanned track, so it rescans
    // without asking.
    const auto quiet =
        g_run_replaygain(rg_params_for(scan_tracks, "", {a}, true), source, [&] { return ++asked, false; });
    EXPECT_EQ(asked, 2);
    ASSERT_TRUE(quiet);
    EXPECT_EQ(quiet->tracks.size(), 1u);
    // An empty selection ends with no job before any question, so the callback can be null.
    EXPECT_FALSE(g_run_replaygain(rg_params_for(scan_tracks, "", {}, false), source, nullptr));
}

TEST(ReplayGainRemoveCommand, GreyedUpTo1000TracksWithoutValues) {
    fake_source source;
    std::vector<metadb_handle_ptr> selection;
    for (int i = 0; i < 1000; ++i)
        selection.push_back(source.add(std::to_string(i) + ".flac", "A", replaygain_record{}));
    // Exactly 1000 tracks are still looked through, and since none has a value the command is
    // greyed.
    EXPECT_TRUE(rg_remove_greyed(selection, source));
    selection.push_back(source.add("1000.flac", "A", replaygain_record{}));
    // With 1001 tracks the command is enabled although the new track has no value either: above
    // the limit the answer no longer depends on the records.
    EXPECT_FALSE(rg_remove_greyed(selection, source));
    selection.resize(3);
    replaygain_record one;
    // A single value, here just the album peak, is enough to enable the command for a short
    // selection.
    one.album_peak = 0.5f;
    selection.push_back(source.add("peak.flac", "A", one));
    EXPECT_FALSE(rg_remove_greyed(selection, source));
}

} // namespace
