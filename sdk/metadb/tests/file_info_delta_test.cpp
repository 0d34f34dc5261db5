/*
 * Builds deltas between an old and a new track record, applies them to a third record and checks
 * what that record then holds. The record helper turns short text lines into records, and meta_of
 * and info_of turn a record back into "name=value" texts, so order and spelling are compared as
 * well as content. Targets often differ from the old record on purpose, because a delta must touch
 * just what changed between its two sides. The last test takes the same path through the service
 * object, with several threads sharing one delta.
 */
#include "sdk/metadb/file_info_delta.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "sdk/testing/file_info_text.h"

namespace {

using tam_testing::info_of;
using tam_testing::meta_of;

// A record from "name=v1|v2" meta lines and "name=value" info lines.
file_info_impl record(std::initializer_list<const char*> meta, std::initializer_list<const char*> info = {}) {
    // "artist=A|B" goes round the inner loop twice: A creates the field and yields its index, then
    // B is appended to that index.
    file_info_impl out;
    for (std::string line : meta) {
        const auto eq = line.find('=');
        const std::string name = line.substr(0, eq);
        std::string rest = line.substr(eq + 1);
        std::size_t index = field_not_found;
        // The second half of the condition forces one pass even for an empty text, so "name="
        // still makes a field with one empty value. An empty value after a last bar is dropped,
        // since by then rest is empty and the index is known.
        for (std::size_t bar; !rest.empty() || index == field_not_found;) {
            bar = rest.find('|');
            const std::string value = rest.substr(0, bar);
            if (index == field_not_found)
                index = out.append_meta_field(name.c_str(), value.c_str());
            else
                out.append_meta_value(index, value.c_str());
            rest = bar == std::string::npos ? "" : rest.substr(bar + 1);
        }
    }
    for (std::string line : info) {
        const auto eq = line.find('=');
        out.append_info_field(line.substr(0, eq).c_str(), line.substr(eq + 1).c_str());
    }
    return out;
}

// Covers the length, the four ReplayGain values and the four lists of names, so a change recorded
// by mistake in one of them fails the test that calls this.
void expect_empty(const file_info_delta& d) {
    EXPECT_FALSE(d.length);
    EXPECT_FALSE(d.trackGain || d.albumGain || d.trackPeak || d.albumPeak);
    EXPECT_TRUE(d.removedMeta.empty());
    EXPECT_TRUE(d.removedInfo.empty());
    EXPECT_TRUE(d.changedMeta.empty());
    EXPECT_TRUE(d.changedInfo.empty());
}

TEST(FileInfoDelta, EqualRecordsGiveAnEmptyDeltaThatChangesNothing) {
    file_info_impl a = record({"artist=A|B", "title=T"}, {"codec=FLAC"});
    a.set_duration(10);
    // The second side is a separate copy, so the two must be found equal by content and not by
    // being the same object.
    const file_info_delta d(a, file_info_impl(a));
    expect_empty(d);

    // Applied to a record with its own fields and order, nothing moves.
    file_info_impl f = record({"title=T", "comment=x", "artist=A|B"}, {"bitrate=5", "codec=FLAC"});
    // Title stands first here, so a delta that took it out and added it again would show it behind
    // comment and artist.
    const auto meta_before = meta_of(f);
    const auto info_before = info_of(f);
    d.apply(f);
    EXPECT_EQ(meta_of(f), meta_before);
    EXPECT_EQ(info_of(f), info_before);
}

TEST(FileInfoDelta, ChangedValueOrderIsReaddedInTheNewOrder) {
    const file_info_impl a = record({"artist=A|B", "title=T"});
    const file_info_impl b = record({"artist=B|A", "title=T"});
    const file_info_delta d(a, b);
    // The order of values is part of a field's content: A|B against B|A counts as a change
    // although the set of values is the same. Applying it takes the field out and appends it,
    // which is why title comes first afterwards.
    ASSERT_EQ(d.changedMeta.size(), 1u);
    file_info_impl f = a;
    d.apply(f);
    EXPECT_EQ(meta_of(f), (std::vector<std::string>{"title=T", "artist=B|A"}));
}

TEST(FileInfoDelta, NamesDifferingInAsciiCaseAreOneName) {
    // Same values: unchanged, and the target keeps its own spelling.
    {
        const file_info_delta d(record({"artist=X"}), record({"ARTIST=X"}));
        expect_empty(d);
        file_info_impl f = record({"Artist=X"});
        d.apply(f);
        EXPECT_EQ(meta_of(f), (std::vector<std::string>{"Artist=X"}));
    }
    // Other values: the target gets the new values under the new spelling.
    {
        // Both records are temporaries that end with this statement, while the delta is applied
        // later, so it has to hold its own copy of the new name and value.
        const file_info_delta d(record({"artist=X"}), record({"ARTIST=Y"}));
        // A name that changes just in case is not listed as removed; the old spelling leaves the
        // target as part of the change itself.
        EXPECT_TRUE(d.removedMeta.empty());
        file_info_impl f = record({"Artist=X", "title=T"});
        d.apply(f);
        EXPECT_EQ(meta_of(f), (std::vector<std::string>{"title=T", "ARTIST=Y"}));
    }
}

TEST(FileInfoDelta, ChangedFieldsFollowUnchangedOnesInCaseInsensitiveOrder) {
    // The new record lists Z, b, a, and a plain byte comparison would put Z before both small
    // letters. The expected a, b, Z therefore shows a sort that ignores case, with the unchanged
    // keep left in front.
    const file_info_impl a = record({"b=1", "keep=k", "Z=1", "gone=g"}, {"codec=MP3", "old=o"});
    const file_info_impl b = record({"Z=2", "keep=k", "b=2", "a=new"}, {"codec=AAC", "bitrate=128"});
    const file_info_delta d(a, b);
    EXPECT_EQ(d.removedMeta.size(), 1u);
    EXPECT_EQ(d.removedInfo.size(), 1u);

    file_info_impl f = a;
    d.apply(f);
    EXPECT_EQ(meta_of(f), (std::vector<std::string>{"keep=k", "a=new", "b=2", "Z=2"}));
    EXPECT_EQ(info_of(f), (std::vector<std::string>{"bitrate=128", "codec=AAC"}));
}

TEST(FileInfoDelta, TargetLackingFieldsGetsNewOnesAndIgnoresRemovals) {
    // The target has neither gone nor old, so those removals find nothing to do. It also lacks
    // title, yet gets title=U, because a changed field is added whether or not an earlier one was
    // there to replace.
    const file_info_delta d(record({"gone=g", "title=T"}, {"old=o"}), record({"title=U"}, {"new=n"}));
    file_info_impl f = record({"artist=A"});
    d.apply(f);
    EXPECT_EQ(meta_of(f), (std::vector<std::string>{"artist=A", "title=U"}));
    EXPECT_EQ(info_of(f), (std::vector<std::string>{"new=n"}));
}

TEST(FileInfoDelta, DuplicateOldNamesThatTheNewRecordKeepsAreNotRemoved) {
    // The old record holds the name twice; the new one still has it with the
    // same values. Nothing changed, so nothing may be removed from the target.
    const file_info_impl a = record({"artist=X", "ARTIST=X"});
    const file_info_delta d(a, file_info_impl(a));
    expect_empty(d);
    // The target holds the name once, so a removal recorded by mistake would leave it with no
    // artist at all.
    file_info_impl f = record({"artist=X"});
    d.apply(f);
    EXPECT_EQ(meta_of(f), (std::vector<std::string>{"artist=X"}));
}

TEST(FileInfoDelta, LengthChangesUnlessEitherSideIsNotANumber) {
    file_info_impl a, b;
    a.set_duration(1);
    b.set_duration(2);
    const file_info_delta changed(a, b);
    ASSERT_TRUE(changed.length);
    file_info_impl f;
    changed.apply(f);
    EXPECT_EQ(f.get_duration(), 2.0);

    // NaN compares unequal to every number, so a bare inequality test would report a change here.
    // Both directions are checked because the unknown length may be on either side.
    b.set_duration(NAN);
    EXPECT_FALSE(file_info_delta(a, b).length);
    EXPECT_FALSE(file_info_delta(b, a).length);
}

TEST(FileInfoDelta, PeakOnlyChangeUpdatesOnlyThatPeak) {
    file_info_impl a, b;
    replaygain_record ra;
    ra.track_gain = -5;
    ra.track_peak = 0.5f;
    a.store_replaygain(ra);
    replaygain_record rb = ra;
    rb.track_peak = 0.75f;
    b.store_replaygain(rb);

    const file_info_delta d(a, b);
    EXPECT_FALSE(d.trackGain || d.albumGain || d.albumPeak);
    ASSERT_TRUE(d.trackPeak);

    // All four values in the target differ from those in a and b, so writing back a whole
    // ReplayGain record instead of the one peak would show in the final comparison.
    file_info_impl f;
    replaygain_record rf;
    rf.album_gain = 1;
    rf.track_gain = 2;
    rf.album_peak = 0.25f;
    rf.track_peak = 0.1f;
    f.store_replaygain(rf);
    d.apply(f);
    rf.track_peak = 0.75f;
    EXPECT_EQ(f.load_replaygain(), rf);
}

TEST(FileInfoChangeService, AppliesItsDeltaAndAnswersForItsClass) {
    const file_info_impl a = record({"title=old"}, {"bitrate=1"});
    const file_info_impl b = record({"title=new"}, {"bitrate=2"});
    service_ptr_t<file_info_change> change = file_info_delta_create(a, b);
    ASSERT_TRUE(change.is_valid());

    service_ptr_t<file_info_change> queried;
    EXPECT_TRUE(change->service_query_t(queried));
    // The query must hand back the same object, not a copy or a wrapper.
    EXPECT_EQ(queried.get_ptr(), change.get_ptr());
    queried.release();

    // One delta applied from several threads at once, each to its own record.
    std::vector<file_info_impl> targets(4, a);
    // The targets vector is complete before the first thread starts and does not grow afterwards,
    // so the references the threads hold stay valid. Each thread writes its own element; the delta
    // is the one thing they share.
    std::vector<std::thread> threads;
    for (auto& t : targets)
        threads.emplace_back([&change, &t] { change->apply(t); });
    // Joining must come before the targets are read, as it orders the threads' writes before the
    // checks; destroying a std::thread that is still joinable would end the program.
    for (auto& t : threads)
        t.join();
    for (const auto& t : targets) {
        EXPECT_EQ(meta_of(t), (std::vector<std::string>{"title=new"}));
        EXPECT_EQ(info_of(t), (std::vector<std::string>{"bitrate=2"}));
    }
}

} // namespace
