// The title-formatting fields of the statistics, read from the provider
// and through the engine, with local times in a zone that has summer time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "foundation/zcl/stringLite.h"
#include "player/titleformat/titleformat_compiler_impl.h"
#include "plugins/playcount/stats_fields.h"
#include "plugins/playcount/stats_keys.h"
#include "plugins/playcount/tests/support/playcount_test_env.h"
#include "sdk/testing/filetime_utc.h"

namespace {

using playcount::rating_none;
using playcount::t_playback_stats;
using tam_testing::filetime_utc;

// Joins all writes of one field into value. kinds_ok turns false at the first write of another
// kind and stays false, so one check after the call covers every write.
class collecting_out : public titleformat_text_out {
public:
    void write(const GUID& kind, const char* text, std::size_t length) override {
        kinds_ok = kinds_ok && kind == titleformat_inputtypes::unknown;
        // The length given may be larger than the text, so the copy stops at the terminating zero
        // if that comes first. The text therefore has to be terminated.
        const std::size_t n = std::min(length, std::strlen(text));
        value.append(text, n);
    }
    std::string value;
    bool kinds_ok = true;
};

// The time zone is process-wide, so the fixture saves TZ, sets its own for the test and puts the
// old state back. A plain env member would be built before SetUp changes the zone, which is why it
// is held by pointer.
class StatsFields : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        // Kept apart from the value, because a TZ that was set but empty must be restored as empty
        // and one that was not set must be removed.
        m_had_tz = tz != nullptr;
        if (m_had_tz) m_old_tz = tz;
        setenv("TZ", "Europe/Berlin", 1);
        // Makes the C library take up the changed variable. It is needed again after the restore
        // in TearDown.
        tzset();
        env = std::make_unique<playcount_test::statistics_env>();
        env->register_index();
    }
    void TearDown() override {
        env.reset();
        if (m_had_tz)
            setenv("TZ", m_old_tz.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

    // The value and answer of the named field for a track holding record.
    std::pair<std::string, bool> field(const t_playback_stats& record, const char* name) {
        // The running number gives each call a new title, and so a track of its own: a record
        // stored for one case cannot answer for the next.
        metadb_handle_ptr track = env->track(("Song " + std::to_string(++m_tracks)).c_str());
        env->put(track, record);
        service_impl_t<playcount::stats_field_provider> provider;
        for (uint32_t i = 0; i < provider.get_field_count(); ++i) {
            zcl::stringLite field_name;
            provider.get_field_name(i, field_name);
            // Fields are looked up by name, so the cases do not depend on the provider's order of
            // them.
            if (field_name != name) continue;
            collecting_out out;
            const bool has = provider.process_field(i, track.get_ptr(), &out);
            EXPECT_TRUE(out.kinds_ok);
            return {out.value, has};
        }
        // An unknown name is recorded as a failure but does not stop the test. The empty result
        // lets the remaining cases run.
        ADD_FAILURE() << "no field " << name;
        return {};
    }

    std::unique_ptr<playcount_test::statistics_env> env;

private:
    bool m_had_tz = false;
    std::string m_old_tz;
    int m_tracks = 0;
};

t_playback_stats played(uint64_t count, uint64_t first, uint64_t last) {
    t_playback_stats s;
    s.count = count;
    s.first_played = first;
    s.last_played = last;
    return s;
}
t_playback_stats rated(uint32_t rating) {
    t_playback_stats s;
    s.rating = rating;
    return s;
}

// Times count in steps of 100 nanoseconds, ten million to the second.
constexpr uint64_t day = 86400ull * 10000000ull;
constexpr uint64_t hour = 3600ull * 10000000ull;
const uint64_t base = filetime_utc(2024, 1, 10, 12, 0, 0);

// Text and answer are checked separately because they can disagree: play_count without a record
// writes 0 but answers false. A rating of 21 reads as 0 stars and answers true, while a track
// without a rating answers false.
TEST_F(StatsFields, ValuesAndAnswersOfEachField) {
    struct field_case {
        t_playback_stats record;
        const char* field;
        std::string value;
        bool has;
    };
    const std::string three_black = "\xE2\x98\x85\xE2\x98\x85\xE2\x98\x85";
    const std::string two_white = "\xE2\x98\x86\xE2\x98\x86";
    const std::string five_white = two_white + two_white + "\xE2\x98\x86";
    // In the per-day rows, 10 plays over 4 days give 9 / 4 = 2.25 and 3 plays give 2 / 4 = 0.50,
    // so the first play only opens the span. Two plays within an hour give 2.00, and a single play
    // has no rate. The March rows lie on both sides of the change to summer time at 01:00 UTC:
    // 00:30 becomes 01:30, and 01:30 becomes 03:30.
    const field_case cases[] = {
        {t_playback_stats{}, "first_played", "N/A", false},
        {t_playback_stats{}, "last_played", "N/A", false},
        {t_playback_stats{}, "play_count", "0", false},
        {t_playback_stats{}, "played_per_day", "?", false},
        {t_playback_stats{}, "added", "N/A", false},
        {t_playback_stats{}, "rating", "", false},
        {t_playback_stats{}, "rating_stars", "", false},
        {t_playback_stats{}, "rating_stars_fixed", "", false},
        {played(2, base, base + day), "played_per_day", "1.00", true},
        {played(2, base, base + hour), "played_per_day", "2.00", true},
        {played(10, base, base + 4 * day), "played_per_day", "2.25", true},
        {played(1, base, base), "played_per_day", "?", false},
        {played(3, base, base + 4 * day), "played_per_day", "0.50", true},
        {played(10, base, base + 4 * day), "play_count", "10", true},
        {played(1, base, filetime_utc(2024, 3, 31, 1, 30, 0)), "last_played", "2024-03-31 03:30:00", true},
        {played(1, filetime_utc(2024, 3, 31, 0, 30, 0), base), "first_played", "2024-03-31 01:30:00", true},
        {rated(21), "rating", "0", true},
        {rated(21), "rating_stars", "", true},
        {rated(21), "rating_stars_fixed", five_white, true},
        {rated(149), "rating", "3", true},
        {rated(149), "rating_stars", three_black, true},
        {rated(149), "rating_stars_fixed", three_black + two_white, true},
        {rated(255), "rating", "5", true},
    };
    for (const field_case& c : cases) {
        const auto [value, has] = field(c.record, c.field);
        EXPECT_EQ(value, c.value) << c.field;
        EXPECT_EQ(has, c.has) << c.field << " " << c.value;
    }
}

TEST_F(StatsFields, AddedTimeIsLocalText) {
    t_playback_stats s;
    // Summer time adds two hours, so 22:05:09 UTC passes midnight and the local date becomes 2
    // July.
    s.added = filetime_utc(2024, 7, 1, 22, 5, 9);
    EXPECT_EQ(field(s, "added"), std::make_pair(std::string("2024-07-02 00:05:09"), true));
}

// The field's answer, not its text, decides what a script does: the unrated track has a play_count
// text of 0, yet the bracketed part disappears because the field answers false. For the other
// track, 191 gives four black stars and one white.
TEST_F(StatsFields, ScriptsSeeTheFieldsAndTheirAnswers) {
    metadb_handle_ptr unrated = env->track("Unrated");
    metadb_handle_ptr rated_track = env->track("Rated");
    t_playback_stats s;
    s.rating = 191;
    s.count = 4;
    env->put(rated_track, s);
    const auto format = [](const metadb_handle_ptr& h, const char* script) {
        zcl::stringLite out;
        h->format_title(nullptr, out, titleformat_compile(script).get_ptr(), nullptr);
        return std::string(out.c_str());
    };
    EXPECT_EQ(format(unrated, "$if(%rating%,x,y)"), "y");
    EXPECT_EQ(format(unrated, "[%play_count% plays]"), "");
    EXPECT_EQ(format(rated_track, "$if(%rating%,x,y) %rating_stars_fixed% [%play_count% plays]"),
              "x \xE2\x98\x85\xE2\x98\x85\xE2\x98\x85\xE2\x98\x85\xE2\x98\x86 4 plays");
}

// The valid indexes are 0 to 7, so 8 is the first one out of range. The death test makes the call
// in a child process, and the test run itself goes on.
TEST(StatsFieldNames, NoFieldBeyondTheEighth) {
    service_impl_t<playcount::stats_field_provider> provider;
    zcl::stringLite name;
    EXPECT_DEATH(provider.get_field_name(8, name), "playcount fields");
}

} // namespace
