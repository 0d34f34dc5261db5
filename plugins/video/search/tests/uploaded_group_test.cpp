// The "Uploaded" group: duration and period texts, the shared history of
// named periods, and its commands with the period dialogs.
#include <gtest/gtest.h>

#include <clocale>

#include "plugins/video/feeds/messages/site_search.h"
#include "plugins/video/feeds/messages/stored_state.h"
#include "plugins/video/search/kinds/playlist_config.h"
#include "plugins/video/search/tests/scripted_dialogs.h"
#include "plugins/video/search/uploaded_group.h"

namespace {

// Handed to both BuildMenu and Command as the first command id; the two must agree, since a test
// takes an id from the built menu and passes it straight back to Command.
constexpr uint32_t F = 3000;

// The period history is stored outside the fixture and outlives it, so it is reset on both sides
// of a test; without that, a period chosen in one test would change the order seen by the next.
class Uploaded : public ::testing::Test {
protected:
    void SetUp() override { stored::published_history.reset(); }
    void TearDown() override { stored::published_history.reset(); }

    ss::OptionMenu Menu(bool inline_lists = true) {
        ss::OptionMenu menu;
        config.BuildMenu(menu, F, inline_lists);
        return menu;
    }
    // Flattens one level of items for comparison: submenus appear in square brackets without their
    // children, and a separator appears as an empty string.
    std::vector<std::string> Texts(const ss::OptionItems& items) {
        std::vector<std::string> texts;
        for (const auto& item : items.items())
            texts.push_back(item.submenu ? "[" + item.text + "]" : item.text);
        return texts;
    }
    // Looks a command up by its shown text among the column's direct items, so an entry inside a
    // submenu is not found. The first match wins. A missing text records a failure and yields 0,
    // and the test goes on.
    uint32_t IdOf(const ss::OptionMenu& menu, const std::string& text) {
        for (const auto& item : menu.Find("Uploaded")->items())
            if (item.text == text) return item.id;
        ADD_FAILURE() << text;
        return 0;
    }
    std::string Description() {
        std::string text;
        config.Describe(text, true);
        return text;
    }
    // The copy is kept in a named local so that the items stay alive while the loop walks them.
    std::vector<std::string> HistoryTitles() {
        std::vector<std::string> titles;
        const auto history = stored::published_history.get();
        for (const auto& item : history.items())
            titles.push_back(item.title());
        return titles;
    }

    // Declared before config, which is constructed from it. Commands run through config show up in
    // this same object, which is how the tests read their effect.
    ssc_deridod::Playlist playlist;
    ssc_deridod::PlaylistConfig config{playlist};
    search_test::ScriptedDialogs dialogs;
};

// Writing counts a month as 30 days and a year as 12 such months, or 360 days. So 31104000 seconds
// is exactly "P1YT", while 365 days leaves five over and gives "P1Y5DT". 90061 is 86400 + 3600 +
// 60 + 1, one of each unit. The "T" is written even when no time part follows.
TEST(DurationText, Texts) {
    struct Case {
        int64_t seconds;
        const char* text;
    } cases[] = {{604800, "P1WT"},   {5400, "PT1H30M"}, {90061, "P1DT1H1M1S"},     {31536000, "P1Y5DT"},
                 {31104000, "P1YT"}, {59, "PT59S"},     {2592000 + 61, "P1MT1M1S"}};
    for (const auto& c : cases)
        EXPECT_EQ(ss::DurationText(c.seconds), c.text) << c.seconds;
}

// Reading is not the exact inverse of writing: "P1YT" reads as 365 days (31536000), though
// DurationText writes that number as "P1Y5DT". The "T" is required, trailing characters are
// refused, fractions of a second are dropped, and "PT" is a valid zero, distinct from no value.
TEST(DurationRead, WholeTextsOnly) {
    struct Case {
        const char* text;
        std::optional<int64_t> seconds;
    } cases[] = {{"P1WT", 604800},  {"P1YT", 31536000},    {"PT1H30M", 5400},     {"PT1.999S", 1},
                 {"PT", 0},         {"P1W", std::nullopt}, {"1WT", std::nullopt}, {"P1WT ", std::nullopt},
                 {"", std::nullopt}};
    for (const auto& c : cases)
        EXPECT_EQ(ss::ReadDuration(c.text), c.seconds) << c.text;
    // A megabyte of digits reads as a number or as nothing, never a crash.
    const std::string long_text = "P" + std::string(1 << 20, '9') + "WT";
    const auto read = ss::ReadDuration(long_text);
    // Passes for no value and for any value that is not negative; a number that wrapped around
    // below zero would fail.
    EXPECT_FALSE(read && *read < 0);
    EXPECT_FALSE(ss::ReadDuration(std::string(1 << 20, 'P')));
}

// A side equal to 0 is open: start 604800 with end 0 gives "[P1WT, ∞)", and start 0 with end 3600
// gives "[-∞, PT1H)". With neither side set the text is "any".
TEST(PeriodText, RelativeAndAbsoluteSides) {
    ssc_deridod::Published period;
    EXPECT_EQ(ss::PeriodText(period), "any");
    period.set_relative(true);
    period.set_start(604800);
    EXPECT_EQ(ss::PeriodText(period), "[P1WT, ∞)");
    period.set_start(0);
    period.set_end(3600);
    EXPECT_EQ(ss::PeriodText(period), "[-∞, PT1H)");
    // Dates under the C locale: a midnight shows its time too.
    const std::string saved = std::setlocale(LC_TIME, nullptr);
    std::setlocale(LC_TIME, "C.UTF-8");
    ssc_deridod::Published dates;
    dates.set_start(1704067200);
    dates.set_end(1704067200 + 3600);
    EXPECT_EQ(ss::PeriodText(dates), "[01/01/24 00:00:00, 01/01/24)");
    std::setlocale(LC_TIME, saved.c_str());
}

TEST_F(Uploaded, FreshHistoryOffersFivePeriodsAndChoosingOneMovesIt) {
    auto menu = Menu();
    const std::vector<std::string> expected{
        "any",       "last hour", "today",           "this week",      "this month",
        "this year", "",          "Set time period", "Set date range", "Reset"};
    EXPECT_EQ(Texts(*menu.Find("Uploaded")), expected);
    // True means the id was recognised and handled; the chosen period is then read from the
    // playlist as a relative age of seven days, 604800 seconds.
    ASSERT_TRUE(config.Command(nullptr, IdOf(menu, "this week"), F, true));
    EXPECT_TRUE(playlist.published().relative());
    EXPECT_EQ(playlist.published().start(), 604800);
    EXPECT_EQ(Description(), "Uploaded this week, Order by relevance");
    // The chosen one goes first and the one that stood first goes last.
    EXPECT_EQ(HistoryTitles(),
              (std::vector<std::string>{"this week", "today", "this month", "this year", "last hour"}));
    // The current period is the marked second item; the others follow.
    menu = Menu();
    // Taken after the menu is rebuilt, because it refers into that menu's own columns.
    const auto& column = *menu.Find("Uploaded");
    EXPECT_EQ(column.items()[1].text, "this week");
    EXPECT_EQ(column.items()[1].flags, ss::kItemRadioMarked);
    EXPECT_EQ(column.items()[2].text, "today");
}

// Ten entries are divided here: "any" and the first four periods stay in the column, and the other
// five move into a submenu titled "...".
TEST_F(Uploaded, WithoutInlineListsTheRestGoesIntoASubmenu) {
    const auto menu = Menu(false);
    const auto& column = *menu.Find("Uploaded");
    EXPECT_EQ(Texts(column),
              (std::vector<std::string>{"any", "last hour", "today", "this week", "this month", "[...]"}));
    EXPECT_EQ(Texts(column.items().back().children),
              (std::vector<std::string>{"this year", "", "Set time period", "Set date range", "Reset"}));
}

TEST_F(Uploaded, AnyClearsAndResetRestoresTheFive) {
    auto menu = Menu();
    ASSERT_TRUE(config.Command(nullptr, IdOf(menu, "today"), F, true));
    // Choosing a period reorders the history, so the menu is built again before the next id is
    // looked up.
    menu = Menu();
    ASSERT_TRUE(config.Command(nullptr, IdOf(menu, "any"), F, true));
    // Choosing "any" removes the whole field instead of leaving a period with zero sides.
    EXPECT_FALSE(playlist.has_published());
    EXPECT_EQ(Description(), "Order by relevance");

    // Stores an empty list, which is not the same step as the fixture's reset. Reset is then shown
    // disabled, yet Command still carries it out and the five periods come back in their first
    // order.
    stored::published_history.set(ssc_deridod::PublishedHistory());
    menu = Menu();
    const auto& column = *menu.Find("Uploaded");
    EXPECT_EQ(column.items().back().text, "Reset");
    EXPECT_EQ(column.items().back().flags, ss::kItemDisabled);
    ASSERT_TRUE(config.Command(nullptr, column.items().back().id, F, true));
    EXPECT_EQ(HistoryTitles(),
              (std::vector<std::string>{"last hour", "today", "this week", "this month", "this year"}));
}

TEST_F(Uploaded, PeriodDialogResultIsStoredDescribedAndRemembered) {
    // Plays the user: fills in the entry and accepts it by returning true. The empty title makes
    // the description fall back to the period's own text.
    dialogs.period = [](ssc_deridod::NamedPublished& item) {
        item.mutable_published()->set_start(604800);
        item.mutable_published()->set_end(0);
        item.set_title("");
        return true;
    };
    auto menu = Menu();
    ASSERT_TRUE(config.Command(nullptr, IdOf(menu, "Set time period"), F, true));
    // offered_period holds what the dialog was given before the callback changed it: a relative
    // period with no start, since the playlist had none.
    EXPECT_TRUE(dialogs.offered_period.published().relative());
    EXPECT_EQ(dialogs.offered_period.published().start(), 0);
    EXPECT_EQ(Description(), "Uploaded [P1WT, ∞), Order by relevance");
    // The untitled entry takes the place of the built-in "this week", which
    // had the same period.
    EXPECT_EQ(HistoryTitles(),
              (std::vector<std::string>{"", "today", "this month", "this year", "last hour"}));
    menu = Menu();
    EXPECT_EQ(menu.Find("Uploaded")->items()[1].text, "[P1WT, ∞)");
}

TEST_F(Uploaded, DateDialogIsOfferedTheAbsoluteCurrentPeriod) {
    // relative is left unset, so the start is a point in time and not an age. The callback below
    // adds an end 86400 seconds later, making a one-day range.
    playlist.mutable_published()->set_start(1704067200);
    dialogs.date = [](ssc_deridod::NamedPublished& item) {
        item.mutable_published()->set_end(1704153600);
        item.set_title("new year");
        return true;
    };
    auto menu = Menu();
    ASSERT_TRUE(config.Command(nullptr, IdOf(menu, "Set date range"), F, true));
    EXPECT_EQ(dialogs.offered_period.published().start(), 1704067200);
    EXPECT_FALSE(dialogs.offered_period.published().relative());
    EXPECT_EQ(playlist.published().end(), 1704153600);
    EXPECT_EQ(HistoryTitles().front(), "new year");
    EXPECT_EQ(Description(), "Uploaded new year, Order by relevance");
    // Cancel changes nothing.
    dialogs.date = nullptr;
    // Comparing the serialized playlist catches a change in any field, not just the period.
    // Command still returns true on a cancel, so its result does not tell whether something
    // changed.
    const std::string before = playlist.SerializeAsString();
    menu = Menu();
    ASSERT_TRUE(config.Command(nullptr, IdOf(menu, "Set date range"), F, true));
    EXPECT_EQ(playlist.SerializeAsString(), before);
}

TEST_F(Uploaded, HistoryBlobsOfAnySizeNeverBreakTheColumn) {
    ssc_deridod::PublishedHistory big;
    for (int i = 0; i < 100000; ++i) {
        // Mixes relative and absolute entries, with a negative end on every third one after the
        // first. The largest start is 99999 * 7919 = 791892081, which still fits an int.
        auto* item = big.add_items();
        item->mutable_published()->set_relative(i % 2 == 0);
        item->mutable_published()->set_start(i * 7919);
        item->mutable_published()->set_end(i % 3 == 0 ? -i : i);
    }
    stored::published_history.set(big);
    const auto menu = Menu(false);
    // The same six as with a short history: "any", four periods and the "..." submenu.
    EXPECT_EQ(menu.Find("Uploaded")->items().size(), 6u);
    EXPECT_FALSE(config.Command(nullptr, F + 100010, F, false) && playlist.published().start() < 0);
}

} // namespace

namespace {

// The dialog wants start < end, so a week ago to two weeks ago is entered
// as P1WT, P2WT: the request must still ask for that week, the older age as
// the lower bound, and not for an empty window.
TEST(PeriodRequest, EnteredRelativeWindowIsTheWeekBefore) {
    ssc_deridod::NamedPublished item;
    item.mutable_published()->set_relative(true);
    ss::AcceptPeriod("P1WT", "P2WT", "", item);
    const int64_t now = 1704067200;
    // Ages are subtracted from now, which swaps the sides: the larger age, 1209600, gives the
    // earlier bound 1702857600, and 604800 gives the later bound 1703462400.
    const auto bounds = messages::BoundsOf(item.published(), now);
    EXPECT_EQ(bounds.after, messages::Rfc3339(now - 1209600));
    EXPECT_EQ(bounds.before, messages::Rfc3339(now - 604800));
    EXPECT_THROW(ss::AcceptPeriod("P2WT", "P1WT", "", item), ss::published_error);
}

TEST(PeriodDialogs, FieldErrorsAndDates) {
    ssc_deridod::NamedPublished item;
    struct Case {
        const char* start;
        const char* end;
        const char* message;
        // Tells which input the error belongs to. A wrong order is reported on the end field, and
        // equal sides count as a wrong order.
        bool start_field;
    } cases[] = {{"P1W", "", "invalid time interval format", true},
                 {"", "x", "invalid time interval format", false},
                 {"PT1H", "PT1H", "start period must be less than end period", false}};
    for (const auto& c : cases) {
        try {
            ss::AcceptPeriod(c.start, c.end, "t", item);
            ADD_FAILURE() << c.start << " " << c.end;
        } catch (const ss::published_error& error) {
            // Converted to a string because comparing two char pointers would compare addresses.
            EXPECT_EQ(std::string(error.what()), c.message);
            EXPECT_EQ(error.start(), c.start_field);
        }
    }
    EXPECT_FALSE(item.has_published()) << "nothing stored on an error";
    EXPECT_EQ(ss::UtcMidnight(2024, 1, 1), 1704067200);
    // An impossible day gives no value; it does not roll over into March.
    EXPECT_FALSE(ss::UtcMidnight(2024, 2, 30));
    // A missing end date is stored as 0, the open side.
    ss::AcceptDateRange(ss::UtcMidnight(2024, 1, 1), std::nullopt, "", item);
    EXPECT_EQ(item.published().start(), 1704067200);
    EXPECT_EQ(item.published().end(), 0);
    EXPECT_THROW(ss::AcceptDateRange(ss::UtcMidnight(2024, 1, 1), ss::UtcMidnight(2024, 1, 1), "", item),
                 ss::published_error);
}

} // namespace
