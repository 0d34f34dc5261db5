/*
 * Checks the transfer-speed estimate, the single task record and the task list that owns records,
 * using GoogleTest. Time in the speed tests comes from a hand-moved clock, so the expected rates
 * are exact. Records are built in a chosen state without running an analysis, and lists of them
 * are compared by their URLs in order. Signals are caught by lambdas that write into locals, with
 * the connection objects kept in locals beside them. The last test sends records through their
 * serialized protobuf form and checks what loading keeps and what it resets.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plugins/video/tasks/list/task_list.h"
#include "plugins/video/tasks/list/task_record.h"
#include "plugins/video/tasks/list/transfer_speed.h"

namespace {

// A clock the test moves by hand.
struct FakeClock {
    // The time sits behind a shared pointer because the estimator holds its own copy of the clock
    // function; through the pointer that copy sees each later Advance.
    std::shared_ptr<int64_t> now = std::make_shared<int64_t>(1000);
    MillisecondClock Clock() const {
        return [now = now] { return *now; };
    }
    void Advance(int64_t ms) const { *now += ms; }
};

// The state and error are written straight into the fields, so no signal is sent, and the record
// has no owner until a list takes it.
SaTaskContextPtr Record(const std::string& url, int32_t state, const std::string& error = "") {
    auto record = std::make_shared<SaTaskContext>(url);
    record->state = state;
    record->errorText = error;
    return record;
}

std::vector<std::string> Urls(const TaskRecords& records) {
    std::vector<std::string> urls;
    for (const auto& r : records) urls.push_back(r->url);
    return urls;
}

} // namespace

// ---- transfer speed ----

TEST(TransferSpeed, NeedsThreeSamplesAndCountsTheSilenceSinceTheLast) {
    FakeClock clock;
    TransferSpeed speed(clock.Clock());
    clock.Advance(100);
    speed.AddSample(300);
    clock.Advance(200);
    speed.AddSample(600);
    // Two samples are held at this point, one short of the three that Speed needs.
    EXPECT_EQ(speed.Speed(), std::nullopt);
    clock.Advance(200);
    speed.AddSample(1000);
    // The samples are 300 bytes in 100 ms, 300 in 200 and 400 in 200. That makes 1000 bytes over
    // 500 ms, or 2000 bytes per second.
    EXPECT_EQ(speed.Speed(), std::optional<int64_t>(2000));
    // Silence lowers the estimate: 1000 bytes over 1000 ms.
    clock.Advance(500);
    EXPECT_EQ(speed.Speed(), std::optional<int64_t>(1000));
}

TEST(TransferSpeed, SmallerTotalsAreIgnoredAndOldSamplesDropOut) {
    FakeClock clock;
    TransferSpeed speed(clock.Clock());
    for (int i = 1; i <= 3; ++i) {
        clock.Advance(1000);
        speed.AddSample(i * 1000);
    }
    clock.Advance(1000);
    // 2500 is below the last total of 3000, so the sample is dropped and the timer is not
    // restarted. The second that just passed therefore still counts as silence in the next figure.
    speed.AddSample(2500);
    EXPECT_EQ(speed.SampleCount(), 3u);
    EXPECT_EQ(speed.Speed(), std::optional<int64_t>(750)); // 3000 bytes over 4000 ms
    // 18 s of silence: the window of 20 s no longer holds the first sample;
    // the two left cover 2000 bytes in 20000 ms, and are too few next time.
    clock.Advance(17000);
    // The window is 3000 ms of samples plus 18000 ms of silence, 21000 in all. Dropping the first
    // sample brings it to exactly 20000, which is still allowed.
    EXPECT_EQ(speed.Speed(), std::optional<int64_t>(100));
    EXPECT_EQ(speed.SampleCount(), 2u);
    // The previous call passed the three-sample test before it trimmed; this one starts with two
    // samples and stops there.
    EXPECT_EQ(speed.Speed(), std::nullopt);
    // Nothing counts while the timer is stopped.
    speed.StopTimer();
    // 10000 is above the last total, so the stopped timer alone is what rejects this sample.
    speed.AddSample(10000);
    EXPECT_EQ(speed.SampleCount(), 2u);
}

TEST(TransferSpeed, NoTimeCoveredGivesNone) {
    FakeClock clock;
    TransferSpeed speed(clock.Clock());
    // The clock never moves, so there are enough samples but they cover 0 ms, and dividing by that
    // must be avoided.
    for (int i = 1; i <= 3; ++i) speed.AddSample(i * 10);
    EXPECT_EQ(speed.Speed(), std::nullopt);
}

// ---- task record ----

TEST(TaskRecord, NotificationsFillTheRecord) {
    // A record on the stack works here because AddNotification never asks for a shared pointer to
    // it.
    SaTaskContext record("http://a.test/1");
    EXPECT_EQ(record.status, u"");
    record.AddNotification({sa::Notification::WARNING, "w", 1});
    record.AddNotification({sa::Notification::ERROR, "first", 2});
    record.AddNotification({sa::Notification::ERROR, "second", 3});
    record.AddNotification({sa::Notification::CANONICAL, "http://a.test/c", 4});
    // Feed and unsupported notices change nothing: the URL stays the canonical one, and lines ends
    // with three entries, the warning and both errors.
    record.AddNotification({sa::Notification::FEED_URL, "http://a.test/f", 5});
    record.AddNotification({sa::Notification::UNSUPPORTED, "http://a.test/u", 6});
    EXPECT_TRUE(record.hasWarnings);
    EXPECT_EQ(record.errorText, "second");
    EXPECT_EQ(record.url, "http://a.test/c");
    ASSERT_EQ(record.lines.size(), 3u);
    EXPECT_EQ(record.lines[1].text, "first");
    EXPECT_EQ(record.lines[2].text, "second");
    struct Case {
        const char* text;
        double length;
    };
    // The number is read as strtod does it: leading blanks are skipped and reading stops at the
    // first character that does not fit. 0.1 passes through a float, so the expected value is the
    // widened 0.1f and not the double 0.1.
    for (const Case& c : {Case{"12.5abc", 12.5}, Case{"abc", 0}, Case{"0.1", double(0.1f)}, Case{" 7", 7}}) {
        record.AddNotification({sa::Notification::LENGTH, c.text, 0});
        EXPECT_EQ(record.length, c.length) << c.text;
    }
}

TEST(TaskRecord, PropertyChangesReachTheOwnerOnlyWhenStartedAndNew) {
    auto list = TaskList::Create();
    auto record = Record("u", 2);
    list->Add({record});
    std::vector<std::pair<SaTaskContextPtr, WhatChanged>> changes;
    auto connection = list->ConnectChanged([&](const SaTaskContextPtr& r, WhatChanged w) { changes.emplace_back(r, w); });
    record->SetProperty(sa::Property::title, "T");
    record->SetProperty(sa::Property::title, "T");
    // The description is absent, which compares equal to the empty text, so no entry is created
    // and no signal is sent. HasProperty below confirms it.
    record->SetProperty(sa::Property::description, "");
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].first, record);
    EXPECT_EQ(changes[0].second, WhatChanged::properties);
    EXPECT_EQ(int(WhatChanged::properties), 4);
    EXPECT_EQ(record->GetProperty(sa::Property::title), "T");
    EXPECT_FALSE(record->HasProperty(sa::Property::description));
    // Outside state 2 a new text is neither stored nor announced; the count and the title checked
    // afterwards are those from before the loop.
    for (int32_t state : {0, 1, 3, 7}) {
        record->state = state;
        record->SetProperty(sa::Property::title, "other");
    }
    EXPECT_EQ(changes.size(), 1u);
    EXPECT_EQ(record->GetProperty(sa::Property::title), "T");
    // Without an owner the text is still stored.
    auto lone = Record("v", 2);
    lone->SetProperty(sa::Property::view_count, "5");
    EXPECT_EQ(lone->GetProperty(sa::Property::view_count), "5");
}

TEST(TaskRecord, ProgressAndTheFinishedEvent) {
    // The event is held outside the inner scope, so it can still be asked after the record is
    // destroyed.
    auto event = util::abort::MakeEvent();
    {
        SaTaskContext record("u");
        record.finishedEvent = event;
        record.EnableProgress(true);
        EXPECT_TRUE(record.progress && record.transferSpeed);
        EXPECT_TRUE(record.timing);
        // Holding the first estimator keeps its address in use, so the second one cannot be
        // allocated there and the comparison of pointers means something.
        const auto first = record.transferSpeed;
        record.EnableProgress(true);
        EXPECT_NE(record.transferSpeed, first);
        record.EnableProgress(false);
        EXPECT_FALSE(record.progress || record.transferSpeed);
        EXPECT_FALSE(record.timing);
        EXPECT_FALSE(event->IsAborted());
    }
    // Nothing in the scope fired the event, so the record's destructor did.
    EXPECT_TRUE(event->IsAborted());
}

// ---- task list ----

TEST(TaskList, AddAndRemoveSignalAndSetOwners) {
    auto list = TaskList::Create();
    // Each signal overwrites its vector, so what is checked is the latest announcement and not a
    // running total.
    std::vector<std::string> added, removed;
    auto a = list->ConnectAdded([&](const TaskRecords& r) { added = Urls(r); });
    auto b = list->ConnectRemoved([&](const TaskRecords& r) { removed = Urls(r); });
    auto one = Record("1", 1), two = Record("2", 3), three = Record("3", 7);
    list->Add({one, two, three});
    EXPECT_EQ(added, (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(one->Owner().lock(), list);

    // A record not in the list is still announced; an active one stops.
    auto stranger = Record("x", 4);
    stranger->finishedEvent = util::abort::MakeEvent();
    list->Remove({stranger});
    EXPECT_EQ(removed, (std::vector<std::string>{"x"}));
    // The test still holds the stranger, so its destructor has not run; the event was fired by
    // Remove itself.
    EXPECT_TRUE(stranger->finishedEvent->IsAborted());
    EXPECT_EQ(Urls(list->Tasks()), (std::vector<std::string>{"1", "2", "3"}));

    list->Remove({two});
    EXPECT_EQ(Urls(list->Tasks()), (std::vector<std::string>{"1", "3"}));
    EXPECT_TRUE(two->Owner().expired());
    // The output starts with a record that must not be in the answer, which shows that GetActive
    // replaces the contents instead of appending.
    TaskRecords active{one};
    list->GetActive(active, true);
    // With true, the answer is the removed records that were still active, in order of removal:
    // the stranger in state 4, then the second record in state 3.
    EXPECT_EQ(Urls(active), (std::vector<std::string>{"x", "2"}));
    list->GetActive(active, false);
    // With false, the list's own records are looked at. Those left are in states 1 and 7, and
    // neither counts as active.
    EXPECT_TRUE(active.empty());
}

TEST(TaskList, RemoveFinishedKeepsErrorsAndOtherStates) {
    auto list = TaskList::Create();
    // Two records in state 7 have no error text and one has; states 0, 1 and 5 stand for records
    // that are not finished.
    list->Add({Record("ok", 7), Record("failed", 7, "Analysis, x"), Record("ready", 1), Record("idle", 0),
               Record("busy", 5), Record("ok2", 7)});
    std::vector<std::string> removed;
    auto c = list->ConnectRemoved([&](const TaskRecords& r) { removed = Urls(r); });
    list->RemoveFinished();
    EXPECT_EQ(removed, (std::vector<std::string>{"ok", "ok2"}));
    EXPECT_EQ(Urls(list->Tasks()), (std::vector<std::string>{"failed", "ready", "idle", "busy"}));
    list->RemoveAll();
    EXPECT_TRUE(list->Tasks().empty());
    EXPECT_EQ(removed, (std::vector<std::string>{"failed", "ready", "idle", "busy"}));
    TaskRecords stopping;
    list->GetActive(stopping, true);
    // The test keeps no pointer to the busy record, so the list itself must keep it alive after
    // the removal.
    EXPECT_EQ(Urls(stopping), (std::vector<std::string>{"busy"}));
}

TEST(TaskList, GetActiveOnReadyRecordsEmptiesTheOutput) {
    auto list = TaskList::Create();
    list->Add({Record("a", 1), Record("b", 1)});
    // This record is in an active state but does not belong to the list, so it must vanish from
    // the output.
    TaskRecords out{Record("old", 3)};
    list->GetActive(out, false);
    EXPECT_TRUE(out.empty());
}

TEST(TaskList, SwapChecksItsPositions) {
    auto list = TaskList::Create();
    list->Add({Record("a", 1), Record("b", 1), Record("c", 1)});
    list->Swap(0, 2);
    EXPECT_EQ(Urls(list->Tasks()), (std::vector<std::string>{"c", "b", "a"}));
    // With three records the highest position is 2. Position 3 is one past the end, and size_t(-1)
    // is the largest value, which would wrap to 0 in a check that adds one. The order must stay as
    // it was.
    list->Swap(1, 3);
    list->Swap(5, 0);
    list->Swap(std::size_t(-1), 1);
    EXPECT_EQ(Urls(list->Tasks()), (std::vector<std::string>{"c", "b", "a"}));
}

TEST(TaskList, TextAndViewState) {
    auto list = TaskList::Create();
    int changes = 0;
    auto c = list->ConnectTextChanged([&] { ++changes; });
    list->SetText(u"q");
    // Setting the same text again is not a change, so one signal is expected for the two calls.
    list->SetText(u"q");
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(list->GetText(), u"q");
    lvctrl::State out;
    EXPECT_FALSE(list->GetViewState(out));
    lvctrl::State state;
    state.add_selected(2);
    state.set_scroll(40);
    list->SetViewState(state);
    // The output carries a focus that the stored state lacks. The serialized forms can match only
    // if GetViewState replaces the message and does not merge into it.
    out.set_focused(9);
    ASSERT_TRUE(list->GetViewState(out));
    EXPECT_EQ(out.SerializeAsString(), state.SerializeAsString());
}

TEST(TaskList, SavedRecordsLoadWithRestingStatesAndTheirLines) {
    auto source = TaskList::Create();
    // This record is saved in the middle of a run, in state 4. It must load in state 1, without
    // its warnings flag and error text but with its lines, properties, times and media.
    auto running = Record("http://a.test/run", 4, "stale");
    running->hasWarnings = true;
    running->title = u"T\u00e9";
    running->status = u"s";
    running->lines = {{sa::Notification::WARNING, "w", 11}, {sa::Notification::ERROR, "e", 12}};
    running->properties = {{sa::Property::title, "T"}, {sa::Property::view_count, "9"}};
    running->length = 12.5;
    running->created = 100;
    running->finished = 200;
    // The media and the slot's description are empty, so what is tested is that their number and
    // presence survive.
    for (int i = 0; i < 3; ++i) running->foundMedia.push_back(std::make_shared<sa::Media>());
    running->mediaSlot.emplace();
    // A finished record, by contrast, keeps state 7, its error text and its warnings flag.
    auto done = Record("http://a.test/done", 7, "Analysis, failed");
    done->hasWarnings = true;
    source->Add({running, done});
    source->SetText(u"query");

    pb::TasksList message;
    for (const auto& record : source->Tasks()) TaskList::SaveTask(*record, *message.add_tasks());
    message.set_list_text("query");
    pb::TaskContext other;
    other.set_location("http://a.test/other");
    other.set_state(5);
    // Both properties carry id 0, which loads as the title. The first must win, as the check for
    // "first" further down shows.
    auto* first = other.add_properties();
    first->set_id(0);
    first->set_value("first");
    auto* second = other.add_properties();
    second->set_id(0);
    second->set_value("second");
    *message.add_tasks() = other;

    pb::TasksList stored;
    // Going through bytes makes the loaded list depend on nothing but the serialized form.
    ASSERT_TRUE(stored.ParseFromString(message.SerializeAsString()));
    auto list = TaskList::Create();
    list->Load(stored);
    ASSERT_EQ(list->Tasks().size(), 3u);
    const auto& a = *list->Tasks()[0];
    EXPECT_EQ(a.url, "http://a.test/run");
    EXPECT_EQ(a.state, 1);
    EXPECT_FALSE(a.hasWarnings);
    EXPECT_EQ(a.errorText, "");
    EXPECT_EQ(a.title, u"T\u00e9");
    EXPECT_EQ(a.status, u"s");
    ASSERT_EQ(a.lines.size(), 2u);
    EXPECT_EQ(a.lines[1].kind, sa::Notification::ERROR);
    EXPECT_EQ(a.lines[1].text, "e");
    EXPECT_EQ(a.lines[1].time, 12);
    EXPECT_EQ(a.properties, running->properties);
    EXPECT_EQ(a.length, 12.5);
    EXPECT_EQ(a.created, 100);
    EXPECT_EQ(a.finished, 200);
    ASSERT_EQ(a.foundMedia.size(), 3u);
    EXPECT_TRUE(a.foundMedia[0]->streams.empty());
    EXPECT_TRUE(a.mediaSlot.has_value());
    EXPECT_EQ(a.Owner().lock(), list);
    const auto& b = *list->Tasks()[1];
    EXPECT_EQ(b.state, 7);
    EXPECT_TRUE(b.hasWarnings);
    EXPECT_EQ(b.errorText, "Analysis, failed");
    EXPECT_FALSE(b.mediaSlot.has_value());
    EXPECT_TRUE(b.foundMedia.empty());
    const auto& c = *list->Tasks()[2];
    // The third record was saved in state 5 with just a location and properties, and it rests in
    // state 0, not 1.
    EXPECT_EQ(c.state, 0);
    EXPECT_EQ(c.GetProperty(sa::Property::title), "first");
    EXPECT_EQ(list->GetText(), u"query");
    // No stored view state loads as an empty one.
    lvctrl::State view;
    ASSERT_TRUE(list->GetViewState(view));
    EXPECT_EQ(view.selected_size(), 0);
}
