// Completions from the media library: the field groups of the setting, the
// values gathered over library tracks held in memory, the enumerator's
// contract, and the blocking and background services.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/zcl/digests/crc32.h"
#include "player/core/config/config_store.h"
#include "player/metadb/library/library_autocomplete.h"
#include "player/metadb/tests/support/search_library_env.h"
#include "sdk/config/config_store.h"
#include "sdk/metadb/library_autocomplete.h"

using namespace search_test;
using namespace tlyn_library;

namespace {

using group_list = std::vector<std::pair<std::string, std::vector<std::string>>>;

// Copies the map into a plain list, so that a comparison covers the order of the entries and the
// exact spelling of the names, which a lookup that ignores case would hide.
group_list as_list(const autocomplete_groups& groups) {
    return group_list(groups.begin(), groups.end());
}

TEST(AutocompleteGroups, SettingTextGivesEachFieldItsGroup) {
    using names = std::vector<std::string>;
    const names artists{"ARTIST", "ALBUM ARTIST", "COMPOSER", "PERFORMER"};
    // The outer list is in name order, while each group keeps the order of the setting: ALBUM
    // ARTIST comes first outside, ARTIST first inside. In the last case the entry keeps its first
    // spelling, "artist", but takes the group of the later "ARTIST".
    const struct {
        const char* setting;
        group_list expected;
    } cases[] = {
        {"ARTIST+ALBUM ARTIST+COMPOSER+PERFORMER;GENRE",
         {{"ALBUM ARTIST", artists},
          {"ARTIST", artists},
          {"COMPOSER", artists},
          {"GENRE", {"GENRE"}},
          {"PERFORMER", artists}}},
        // Empty groups and names are skipped.
        {"ARTIST+;;GENRE+", {{"ARTIST", {"ARTIST"}}, {"GENRE", {"GENRE"}}}},
        {";+;", {}},
        {"", {}},
        // A name in two groups belongs to the later one.
        {"ARTIST+COMPOSER;ARTIST+PERFORMER",
         {{"ARTIST", {"ARTIST", "PERFORMER"}},
          {"COMPOSER", {"ARTIST", "COMPOSER"}},
          {"PERFORMER", {"ARTIST", "PERFORMER"}}}},
        // Names compare ASCII case-insensitively: the later spelling's group wins.
        {"artist;ARTIST+GENRE", {{"artist", {"ARTIST", "GENRE"}}, {"GENRE", {"ARTIST", "GENRE"}}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(as_list(parse_autocomplete_fields(c.setting)), c.expected) << c.setting;

    const autocomplete_groups groups =
        parse_autocomplete_fields("ARTIST+ALBUM ARTIST+COMPOSER+PERFORMER;GENRE");
    EXPECT_EQ(groups.count("album artist"), 1u);
    EXPECT_EQ(groups.count("Genre"), 1u);
    EXPECT_EQ(groups.count("TITLE"), 0u);
    // Only ASCII letters fold.
    EXPECT_EQ(parse_autocomplete_fields("\xC3\x89TAT").count("\xC3\xA9TAT"), 0u);
}

// Reads from the current position to the end and leaves the cursor there. Reading the same
// enumerator again needs a reset() first.
std::vector<std::string> all_values(value_enumerator& values) {
    std::vector<std::string> out;
    std::string one;
    while (values.next(1, &one, nullptr) == value_enumerator_result::ok)
        out.push_back(one);
    return out;
}

TEST(ValueEnumerator, NextSkipResetAndCloneFollowTheCursorContract) {
    service_ptr_t<value_enumerator_impl> values = make_value_enumerator({"a", "b", "c", "d", "e"});
    std::string out[4];
    // Starts at a value that no call here returns, so that a count left unwritten would be
    // noticed.
    std::size_t fetched = 99;
    EXPECT_EQ(values->next(2, out, &fetched), value_enumerator_result::ok);
    EXPECT_EQ(fetched, 2u);
    EXPECT_EQ(out[0] + out[1], "ab");
    // The rejected call must not move the cursor: it still stands before "c", where the clone
    // below starts.
    EXPECT_EQ(values->next(1, nullptr, &fetched), value_enumerator_result::invalid_argument);

    // A clone continues from the same place, on its own cursor.
    value_enumerator::ptr copy = values->clone();
    EXPECT_EQ(values->skip(1), value_enumerator_result::ok);
    // Skipping "c" leaves two values for a request of four. They are delivered together with
    // end_of_list, so a caller has to look at the count before it drops the result.
    EXPECT_EQ(values->next(4, out, &fetched), value_enumerator_result::end_of_list);
    EXPECT_EQ(fetched, 2u);
    EXPECT_EQ(out[0] + out[1], "de");
    EXPECT_EQ(values->next(1, out, nullptr), value_enumerator_result::end_of_list);
    EXPECT_EQ(all_values(*copy), (std::vector<std::string>{"c", "d", "e"}));

    EXPECT_EQ(values->skip(1), value_enumerator_result::end_of_list);
    values->reset();
    // Skipping exactly to the end is still ok; one step more, as below, is end_of_list. next()
    // draws the line at the same place.
    EXPECT_EQ(values->skip(5), value_enumerator_result::ok);
    values->reset();
    EXPECT_EQ(values->skip(6), value_enumerator_result::end_of_list);
    values->reset();
    EXPECT_EQ(all_values(*values), (std::vector<std::string>{"a", "b", "c", "d", "e"}));

    // Filling the list shows in every clone.
    value_enumerator::ptr early = values->clone();
    // The clones share the list but not the position. "early" was cloned at the end of the old
    // list, so it needs its own reset() before it can see "x".
    values->fill({"x"});
    early->reset();
    EXPECT_EQ(all_values(*early), (std::vector<std::string>{"x"}));
}

// Holds the pool's jobs until the test runs them.
class held_pool : public tlyn::cpuThreadPool {
public:
    // The entry is kept and not run, so a test can look at the state between the request and the
    // work.
    void runSingle(const tlyn::threadEntry::ptr& entry) override {
        std::lock_guard<std::mutex> guard(lock);
        jobs.push_back(entry);
    }
    // Work for several threads is not held back: it runs at once on the calling thread, count
    // times.
    void runMulti(const tlyn::threadEntry::ptr& entry, std::size_t count, bool) override {
        for (std::size_t i = 0; i < count; ++i)
            entry->run();
    }
    std::size_t numThreads(std::size_t) override { return 1; }
    // The list is swapped out under the lock and run without it. A job that queues another one
    // would otherwise block on the same mutex. Jobs queued meanwhile wait for the next call and
    // are not in the returned number.
    std::size_t run_all() {
        std::vector<tlyn::threadEntry::ptr> now;
        {
            std::lock_guard<std::mutex> guard(lock);
            now.swap(jobs);
        }
        for (auto& job : now)
            job->run();
        return now.size();
    }
    std::mutex lock;
    std::vector<tlyn::threadEntry::ptr> jobs;
};

class LibraryAutocomplete : public ::testing::Test {
protected:
    LibraryAutocomplete() {
        // The members already exist when this body runs. Clearing the class before adding to it
        // leaves the held pool as its one registered service.
        library.env.api.clear_class(tlyn::cpuThreadPool::class_guid);
        library.env.api.add<tlyn::cpuThreadPool>(pool);
        config_store_impl::options options;
        options.folder = library.env.profile;
        // The poster drops what it is given, so nothing that the config store posts through it
        // will run in these tests.
        options.poster = [](std::function<void()>) {};
        options.writeDelaySeconds = 60;
        store = std::make_unique<service_impl_single_t<config_store_impl>>(options);
        library.env.api.clear_class(tlyn::configStore::class_guid);
        // The registration gets a plain pointer while the unique_ptr keeps ownership, so the store
        // must live as long as the library environment can use it.
        library.env.api.add<tlyn::configStore>(store.get());
    }

    // The tracks cover a field name in lower case, values that differ only in case, values
    // repeated between tracks, and a track without any artist or genre.
    void add_tracks() {
        library.add(list_of({
            track("1.flac", {{"ARTIST", {"Rock", "Ann"}}, {"GENRE", {"Rock"}}, {"TITLE", {"One"}}}),
            track("2.flac", {{"artist", {"rock"}}, {"COMPOSER", {"Bo"}}, {"GENRE", {"Rock"}}}),
            track("3.flac", {{"PERFORMER", {"Ann", "Cy"}}, {"ALBUM ARTIST", {"Di"}}, {"GENRE", {"Rock"}}}),
            track("4.flac", {{"TITLE", {"Only a title"}}}),
        }));
    }

    // Looks the service up anew for each request, so a changed setting is picked up by the next
    // call. The result tells whether there were values; out is set only then.
    bool now(const char* field, value_enumerator::ptr& out) {
        return service_get_checked<library_autocomplete_now>()->get_values_now(field, out);
    }

    // Made in the constructor but declared first: the library's core still
    // holds it while it goes.
    std::unique_ptr<service_impl_single_t<config_store_impl>> store;
    library_with_tracks library;
    service_ptr_t<held_pool> pool = new service_impl_t<held_pool>();
};

TEST_F(LibraryAutocomplete, BlockingServiceGathersTheGroupOnTheCallingThread) {
    add_tracks();
    value_enumerator::ptr values;
    // Artist-like fields share one pool: tracks in library order, fields in
    // group order, values in order, each distinct text once ("Rock" and
    // "rock" are distinct).
    ASSERT_TRUE(now("album artist", values));
    // The values are already there and no job was queued, so the work was done inside the call.
    EXPECT_TRUE(pool->jobs.empty());
    // Track 1 gives Rock and Ann, track 2 rock and Bo. In track 3 ALBUM ARTIST comes before
    // PERFORMER in the group, so Di precedes Cy, and Ann is already known.
    const std::vector<std::string> artists{"Rock", "Ann", "rock", "Bo", "Di", "Cy"};
    EXPECT_EQ(all_values(*values), artists);
    // The cursor is at the end by now, yet the missing output array is reported and not
    // end_of_list: arguments are checked first.
    EXPECT_EQ(values->next(1, nullptr, nullptr), value_enumerator_result::invalid_argument);

    value_enumerator::ptr genres;
    ASSERT_TRUE(now("GENRE", genres));
    EXPECT_EQ(all_values(*genres), std::vector<std::string>{"Rock"});

    // TITLE is in no group: nothing, and out stays as it was.
    value_enumerator::ptr kept = values;
    EXPECT_FALSE(now("TITLE", values));
    EXPECT_EQ(values.get_ptr(), kept.get_ptr());
}

TEST_F(LibraryAutocomplete, BlockingServiceIsFalseWhenNoTrackHasAFieldOfTheGroup) {
    // A track whose information was never read contributes nothing.
    const metadb_handle_ptr unread = metadb_handle_create(playable_location("file:///music/unread.flac", 0));
    library.add(list_of({track("4.flac", {{"TITLE", {"Only a title"}}}), unread}));
    value_enumerator::ptr values;
    EXPECT_FALSE(now("ARTIST", values));
    EXPECT_TRUE(values.is_empty());
}

TEST_F(LibraryAutocomplete, ValuesWithTheSameChecksumAreBothOffered) {
    // Found once by a search over "Band <n>": equal CRC-32, different text.
    const std::string first = "Band 29685295", second = "Band 32060020";
    // Checks the premise of the test: if the checksums differed, the expectations below would pass
    // without testing anything.
    ASSERT_EQ(zcl::crc32_update(0, first.data(), first.size()),
              zcl::crc32_update(0, second.data(), second.size()));
    // The second track brings the first text again, so the list must drop a true repeat while
    // keeping a different text with an equal checksum.
    library.add(
        list_of({track("a.flac", {{"ARTIST", {first}}}), track("b.flac", {{"ARTIST", {second, first}}})}));
    value_enumerator::ptr values;
    ASSERT_TRUE(now("ARTIST", values));
    EXPECT_EQ(all_values(*values), (std::vector<std::string>{first, second}));
}

TEST_F(LibraryAutocomplete, BackgroundServiceSharesOneEnumeratorAndOneJobPerGroup) {
    add_tracks();
    // The service object is kept for the whole test because the gathered lists belong to it.
    service_ptr_t<library_autocomplete_background> service =
        service_get_checked<library_autocomplete_background>();
    value_enumerator::ptr artist, composer, genre;
    ASSERT_TRUE(service->get_values("ARTIST", artist));
    ASSERT_TRUE(service->get_values("COMPOSER", composer));
    // Both fields are in one group, so the second request returns the same enumerator and queues
    // no second job.
    EXPECT_EQ(artist.get_ptr(), composer.get_ptr());
    EXPECT_EQ(pool->jobs.size(), 1u);
    EXPECT_FALSE(service->get_values("TITLE", genre));
    ASSERT_TRUE(service->get_values("GENRE", genre));
    EXPECT_NE(genre.get_ptr(), artist.get_ptr());
    EXPECT_EQ(pool->jobs.size(), 2u);

    // Empty until the job's result reaches the main thread.
    value_enumerator::ptr reader = artist->clone();
    EXPECT_TRUE(all_values(*artist).empty());
    EXPECT_EQ(pool->run_all(), 2u);
    // The jobs have run, but their results wait in the main thread's queue. The list changes only
    // when that queue is worked off.
    EXPECT_TRUE(all_values(*reader).empty());
    library.env.queue().run_all();
    EXPECT_EQ(all_values(*artist), (std::vector<std::string>{"Rock", "Ann", "rock", "Bo", "Di", "Cy"}));
    reader->reset();
    EXPECT_EQ(all_values(*reader).size(), 6u);
    EXPECT_EQ(all_values(*genre), std::vector<std::string>{"Rock"});

    // Later requests on the same object reuse the gathered list; a new
    // object gathers again.
    value_enumerator::ptr again;
    ASSERT_TRUE(service->get_values("performer", again));
    EXPECT_EQ(again.get_ptr(), artist.get_ptr());
    EXPECT_TRUE(pool->jobs.empty());
    // This object has no gathered list yet, so it queues its own job and returns a different
    // enumerator. That job is never run here.
    ASSERT_TRUE(service_get_checked<library_autocomplete_background>()->get_values("ARTIST", again));
    EXPECT_NE(again.get_ptr(), artist.get_ptr());
    EXPECT_EQ(pool->jobs.size(), 1u);
}

TEST_F(LibraryAutocomplete, BackgroundResultOfNothingLeavesTheEnumeratorEmpty) {
    library.add(list_of({track("4.flac", {{"TITLE", {"Only a title"}}})}));
    value_enumerator::ptr values;
    // The answer is true although no track has a genre, because the request returns before the
    // gathering. The blocking service answers false in such a case.
    ASSERT_TRUE(service_get_checked<library_autocomplete_background>()->get_values("GENRE", values));
    EXPECT_EQ(pool->run_all(), 1u);
    // A job that finds nothing posts nothing to the main thread, so the enumerator simply stays
    // empty.
    EXPECT_EQ(library.env.queue().size(), 0u);
    EXPECT_TRUE(all_values(*values).empty());
}

TEST_F(LibraryAutocomplete, TheSettingChoosesTheGroups) {
    add_tracks();
    // Set before the service is fetched. The new text replaces the default groups altogether, so
    // ARTIST has no group and is refused below.
    tlyn::configStore::get()->setConfigString("library.autoComplete.fields", "GENRE+TITLE");
    value_enumerator::ptr values;
    ASSERT_TRUE(now("title", values));
    // Track 1 gives Rock and then One, tracks 2 and 3 only repeat Rock, and track 4 adds its
    // title.
    EXPECT_EQ(all_values(*values), (std::vector<std::string>{"Rock", "One", "Only a title"}));
    EXPECT_FALSE(now("ARTIST", values));
}

TEST_F(LibraryAutocomplete, LowMemoryModeAnswersFalseInBothServices) {
    // The mode is read once per process: the check runs in a fresh one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A failed expectation inside the child would not reach this process, so the exit code carries
    // the result. It is 0 only if both services answered false, the output stayed empty and no job
    // was queued. _Exit ends the child without running destructors.
    EXPECT_EXIT(
        {
            tlyn::configStore::get()->setConfigInt("core.lowMemMode", 1);
            add_tracks();
            value_enumerator::ptr values;
            const bool answered =
                now("ARTIST", values) ||
                service_get_checked<library_autocomplete_background>()->get_values("ARTIST", values);
            std::_Exit(answered || values.is_valid() || !pool->jobs.empty() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(LibraryAutocomplete, ServicesBelongToTheMainThread) {
    // Fixes the main thread as the one running the test, so that the call from the second thread
    // is recognised as foreign and ends the child process with the message.
    library.env.api.pin_main_thread();
    value_enumerator::ptr values;
    EXPECT_DEATH(std::thread([&] { now("ARTIST", values); }).join(), "core_api::ensure_main_thread");
}

} // namespace
