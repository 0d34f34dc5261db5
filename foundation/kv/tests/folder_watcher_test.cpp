/*
 * Runs the folder watcher against real temporary folders and compares the change records it
 * delivers. The usual order is to prepare the files, construct the watcher, act on the folder and
 * then drain the records with collect, so that the preparation itself is not reported. Other tests
 * cover the ways a watch ends or never starts: a missing or deleted folder, a full event queue, a
 * time-out and an abort.
 */
#include "foundation/kv/exceptions.h"
#include "foundation/kv/folder_watcher.h"
#include "support/temp_folder.h"

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KV {
// Lets gtest print records when a comparison fails. It is found by argument-dependent lookup, so
// it has to stay in namespace KV and not move into the unnamed namespace below.
std::ostream& operator<<(std::ostream& out, const folderWatcher::change& c) {
    return out << "(" << c.kind << ", " << c.name << ", " << c.newName << ")";
}
} // namespace KV

namespace {

using change = KV::folderWatcher::change;

// Everything that is ready now, after the watcher said so.
std::vector<change> collect(KV::folderWatcher& watcher) {
    std::vector<change> all;
    // The loop ends with the first 0.2 s in which nothing arrives, so a call takes at least that
    // long, and an event later than that falls into the next call.
    while (watcher.wait(0.2)) {
        auto batch = watcher.readChanges();
        all.insert(all.end(), batch.begin(), batch.end());
    }
    return all;
}

std::vector<change> ofKind(const std::vector<change>& all, int kind) {
    std::vector<change> out;
    for (const auto& c : all)
        if (c.kind == kind) out.push_back(c);
    return out;
}

TEST(KvFolderWatcher, RenameGivesOneRecordWithBothNames) {
    kvtest::tempFolder folder;
    kvtest::writeFile(folder / "a.mp3", "x");
    KV::folderWatcher watcher(folder.path());
    ASSERT_EQ(std::rename((folder / "a.mp3").c_str(), (folder / "b.mp3").c_str()), 0);
    ASSERT_EQ(std::rename((folder / "b.mp3").c_str(), (folder / "c.mp3").c_str()), 0);
    EXPECT_EQ(collect(watcher), (std::vector<change>{{KV::folderWatcher::renamed, "a.mp3", "b.mp3"},
                                                     {KV::folderWatcher::renamed, "b.mp3", "c.mp3"}}));
}

TEST(KvFolderWatcher, NamesInSubfoldersUseSlashes) {
    kvtest::tempFolder folder;
    ::mkdir((folder / "sub").c_str(), 0755);
    // The added slash must not show in the reported names, which are relative to the watched
    // folder.
    KV::folderWatcher watcher(folder.path() + "/");
    kvtest::writeFile(folder / "sub/new.mp3", "");
    const auto all = collect(watcher);
    ASSERT_FALSE(all.empty());
    // Just the first record is compared; further records about the same file are accepted.
    EXPECT_EQ(all.front(), (change{KV::folderWatcher::added, "sub/new.mp3", ""}));
}

TEST(KvFolderWatcher, FollowsFoldersMadeAfterItStarted) {
    kvtest::tempFolder folder;
    KV::folderWatcher watcher(folder.path());
    ::mkdir((folder / "new").c_str(), 0755);
    ::mkdir((folder / "new/deeper").c_str(), 0755);
    kvtest::writeFile(folder / "new/deeper/x.flac", "");
    // Drains what the creations reported, so that the comparison below sees the removal alone.
    collect(watcher);
    ::unlink((folder / "new/deeper/x.flac").c_str());
    EXPECT_EQ(collect(watcher), (std::vector<change>{{KV::folderWatcher::removed, "new/deeper/x.flac", ""}}));
}

TEST(KvFolderWatcher, RenamedFolderKeepsReportingUnderItsNewName) {
    kvtest::tempFolder folder;
    ::mkdir((folder / "old").c_str(), 0755);
    KV::folderWatcher watcher(folder.path());
    ASSERT_EQ(std::rename((folder / "old").c_str(), (folder / "new").c_str()), 0);
    EXPECT_EQ(collect(watcher), (std::vector<change>{{KV::folderWatcher::renamed, "old", "new"}}));
    kvtest::writeFile(folder / "new/a.ogg", "");
    // Filtered by kind because writing a file may give other records besides the addition.
    EXPECT_EQ(ofKind(collect(watcher), KV::folderWatcher::added),
              (std::vector<change>{{KV::folderWatcher::added, "new/a.ogg", ""}}));
}

TEST(KvFolderWatcher, MovingOutIsARemovalAndMovingInAnAddition) {
    kvtest::tempFolder folder, outside;
    ::mkdir((folder / "w").c_str(), 0755);
    kvtest::writeFile(folder / "w/leaving.mp3", "");
    kvtest::writeFile(outside / "arriving.mp3", "");
    // The watch covers w alone, so each rename below has one end out of sight. With no partner to
    // pair it with, a move shows as a plain removal or addition instead of a renamed record.
    KV::folderWatcher watcher(folder / "w");
    ASSERT_EQ(std::rename((folder / "w/leaving.mp3").c_str(), (outside / "gone.mp3").c_str()), 0);
    ASSERT_EQ(std::rename((outside / "arriving.mp3").c_str(), (folder / "w/here.mp3").c_str()), 0);
    EXPECT_EQ(collect(watcher), (std::vector<change>{{KV::folderWatcher::removed, "leaving.mp3", ""},
                                                     {KV::folderWatcher::added, "here.mp3", ""}}));
}

TEST(KvFolderWatcher, WritesAreModifications) {
    kvtest::tempFolder folder;
    kvtest::writeFile(folder / "a.wav", "");
    KV::folderWatcher watcher(folder.path());
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the records are collected.
    std::ofstream(folder / "a.wav", std::ios::app) << "more";
    const auto all = collect(watcher);
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.front(), (change{KV::folderWatcher::modified, "a.wav", ""}));
}

TEST(KvFolderWatcher, LostEventsAskForARescan) {
    kvtest::tempFolder folder;
    kvtest::writeFile(folder / "a", "");
    kvtest::writeFile(folder / "b", "");
    // Stands in when the limit cannot be opened or parsed.
    int limit = 16384;
    if (FILE* f = std::fopen("/proc/sys/fs/inotify/max_queued_events", "r")) {
        if (std::fscanf(f, "%d", &limit) != 1) limit = 16384;
        std::fclose(f);
    }
    if (limit > 200000) GTEST_SKIP() << "event queue too long to overflow quickly";
    // The watcher must exist before the flood and stay unread during it, so that the queue fills
    // up. With a limit of 16384 the loop touches the files 16484 times, 100 more than fit.
    KV::folderWatcher watcher(folder.path());
    // Alternating files keep the kernel from merging equal events.
    for (int i = 0; i < limit + 100; ++i)
        ::utimensat(AT_FDCWD, (folder / (i % 2 ? "a" : "b")).c_str(), nullptr, 0);
    const auto all = collect(watcher);
    // However many events were lost, one rescan record stands for them all; ordinary records may
    // surround it.
    EXPECT_EQ(ofKind(all, KV::folderWatcher::rescan).size(), 1u);
}

TEST(KvFolderWatcher, DeletedFolderIsNoLongerValid) {
    kvtest::tempFolder folder;
    const std::string watched = folder / "watched";
    ::mkdir(watched.c_str(), 0755);
    KV::folderWatcher watcher(watched);
    EXPECT_TRUE(watcher.isValid());
    ASSERT_EQ(::rmdir(watched.c_str()), 0);
    // A vanished folder is reported by an exception, not by a false return, so callers have to be
    // ready for both.
    EXPECT_THROW(watcher.isValid(), KV::file_not_found);
}

TEST(KvFolderWatcher, MissingFolderThrowsAndQuietFolderTimesOut) {
    EXPECT_THROW(KV::folderWatcher("/no/such/folder/kv"), KV::file_not_found);
    kvtest::tempFolder folder;
    KV::folderWatcher watcher(folder.path());
    EXPECT_FALSE(watcher.wait(0.02));
    EXPECT_TRUE(watcher.readChanges().empty());
}

TEST(KvFolderWatcher, AFolderIsMissingExactlyWhereTheWatcherFindsNone) {
    kvtest::tempFolder folder;
    kvtest::writeFile(folder / "file", "x");
    ::mkdir((folder / "sub").c_str(), 0755);
    ASSERT_EQ(::symlink((folder / "sub").c_str(), (folder / "link").c_str()), 0);
    // Something that exists but is no folder counts as missing, and so does a path leading through
    // a plain file. A link to a folder does not.
    const struct {
        std::string path;
        bool missing;
    } cases[] = {
        {folder / "nothing", true},
        {folder / "file", true},
        {folder / "file/below", true},
        {folder / "sub", false},
        {folder / "link", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(KV::folderWatcher::isMissingFolder(c.path), c.missing);
        bool not_found = false;
        // isMissingFolder and the constructor have to agree: file_not_found is thrown exactly for
        // the missing paths. An exception of another type is not caught here and fails the test.
        try {
            KV::folderWatcher watcher(c.path);
        } catch (const KV::file_not_found&) {
            not_found = true;
        } catch (const KV::exception_folder_watcher_unavailable&) {
            // A link as the watched folder itself is refused in its own way.
        }
        EXPECT_EQ(not_found, c.missing) << "the watcher agrees";
    }
}

TEST(KvFolderWatcher, NeverFollowsSymbolicLinks) {
    kvtest::tempFolder folder, elsewhere;
    ASSERT_EQ(::symlink(elsewhere.path().c_str(), (folder / "link").c_str()), 0);
    KV::folderWatcher watcher(folder.path());
    kvtest::writeFile(elsewhere / "unseen.mp3", "");
    EXPECT_TRUE(collect(watcher).empty());
}

TEST(KvFolderWatcher, AbortEndsTheWait) {
    kvtest::tempFolder folder;
    KV::folderWatcher watcher(folder.path());
    KV::waitable abort;
    KV::abortScope scope(abort);
    // Set before the wait begins, so wait has to notice an abort that is already pending instead
    // of sitting out its 30 seconds.
    abort.set();
    EXPECT_THROW(watcher.wait(30), KV::user_abort);
}

} // namespace
