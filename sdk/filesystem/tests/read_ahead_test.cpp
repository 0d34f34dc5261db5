/*
 * Runs the read-ahead wrapper and the memory mirror over scripted source files and compares what
 * comes out with the script's content. The source counts its seeks and reopens, which shows what
 * the wrapper asked of it. Background work goes through the fixture's task manager and main-thread
 * queue, so a test can wait for workers to end and decide when callbacks run. Where timing
 * matters, a read_gate holds the source back while a second thread reads. Wrappers have to be gone
 * before TearDown waits for the workers.
 */
#include "sdk/filesystem/fileReadAhead.h"

#include <gtest/gtest.h>

#include <future>
#include <random>
#include <thread>

#include "sdk/metadb/file_info.h"
#include "sdk/filesystem/file_dynamicinfo.h"
#include "sdk/testing/test_core_api.h"
#include "sdk/tests/support/scripted_file.h"
#include "sdk/tests/support/sdk_test_services.h"

namespace {

using namespace tamberlyne_io;
using sdk_test::file_script;
using sdk_test::pattern;
using sdk_test::scripted_file;

constexpr std::size_t ahead = 4096;

class ReadAhead : public ::testing::Test {
protected:
    void SetUp() override {
        core.add(service_ptr_t<async_task_manager>(&tasks));
        core.add(service_ptr_t<main_thread_queue>(&queue));
    }
    void TearDown() override {
        // Every worker must end once its wrapper is gone.
        EXPECT_TRUE(tasks.wait_idle());
    }

    // The script is taken by value, so a caller can still compare with its own variable or change
    // it for a second file. A gate is shared through its pointer, so it has to outlive the
    // source's use of it.
    template <typename F = scripted_file> service_ptr_t<F> make(file_script script) {
        return new service_impl_t<F>(std::move(script));
    }
    // A short read is taken as the end. When the size is a multiple of step, one more read
    // returning 0 ends the loop: 300000 bytes in steps of 5000 take 60 full reads and an empty
    // one.
    static std::string read_all(const file_ptr& f, std::size_t step) {
        std::string out;
        std::string buffer(step, '\0');
        for (;;) {
            const std::size_t n = f->read(buffer.data(), step, g_abort_dummy);
            out.append(buffer.data(), n);
            if (n < step) return out;
        }
    }
    static std::string read_n(const file_ptr& f, std::size_t n) {
        std::string out(n, '\0');
        out.resize(f->read(out.data(), n, g_abort_dummy));
        return out;
    }

    // Members are destroyed in reverse order, so core, which has both services registered, goes
    // before tasks and queue. Keep this order.
    service_impl_single_t<sdk_test::counting_task_manager> tasks;
    service_impl_single_t<sdk_test::held_queue> queue;
    tam_testing::scoped_test_core_api core;
};

TEST_F(ReadAhead, ReadsTheWholeFileInAnyStepAndCopiesWhatTheFileReports) {
    const std::string content = pattern(300000);
    // Steps below, equal to and above the 4096-byte read-ahead. A read of 65536 is sixteen times
    // that size and must still be filled completely.
    for (std::size_t step : {1u, 7u, 4096u, 5000u, 65536u}) {
        file_script script;
        script.content = content;
        script.content_type = "audio/flac";
        script.remote = step == 7; // the smaller remote pieces take the same path
        auto source = make(script);
        file_ptr f = fileReadAhead::create(source, ahead, g_abort_dummy);
        EXPECT_EQ(f->get_size(g_abort_dummy), content.size());
        EXPECT_EQ(f->get_timestamp(g_abort_dummy), 1234u);
        EXPECT_EQ(f->is_remote(), step == 7);
        zcl::stringLite type;
        EXPECT_TRUE(f->get_content_type(type));
        EXPECT_STREQ(type.c_str(), "audio/flac");
        EXPECT_EQ(read_all(f, step), content) << "step " << step;
        EXPECT_EQ(f->get_position(g_abort_dummy), content.size());
        EXPECT_THROW(f->write("x", 1, g_abort_dummy), exception_io_denied);
        EXPECT_THROW(f->resize(0, g_abort_dummy), exception_io_denied);
    }
}

TEST_F(ReadAhead, TinyReadAheadsStillReadEverything) {
    // Even the largest of these read-aheads is smaller than one 7-byte request, so the reader and
    // the worker have to keep handing over to each other. 3000 is 428 times 7 plus 4, so the last
    // read is short and ends the loop.
    for (std::size_t size : {1u, 2u, 3u}) {
        file_script script;
        script.content = pattern(3000);
        file_ptr f = fileReadAhead::create(make(script), size, g_abort_dummy);
        abort_callback_impl give_up;
        std::future<std::string> reading = std::async(std::launch::async, [&] {
            std::string out;
            char buffer[7];
            for (;;) {
                const std::size_t n = f->read(buffer, sizeof(buffer), give_up);
                out.append(buffer, n);
                if (n < sizeof(buffer)) return out;
            }
        });
        // A reader and worker waiting for each other become a reported failure here. Without the
        // abort, reading.get() below would then block for good.
        if (reading.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            give_up.abort();
            ADD_FAILURE() << "the reader still waits with a read-ahead of " << size;
        }
        EXPECT_EQ(reading.get(), script.content) << "read-ahead of " << size;
    }
}

TEST_F(ReadAhead, StartsAtTheWrappedFilesPositionAndAZeroSizeIsNoWrapper) {
    file_script script;
    script.content = pattern(10000);
    auto source = make(script);
    source->seek(1000, g_abort_dummy);
    file_ptr f = fileReadAhead::create(source, ahead, g_abort_dummy);
    EXPECT_EQ(f->get_position(g_abort_dummy), 1000u);
    EXPECT_EQ(read_n(f, 10), script.content.substr(1000, 10));
    // With a size of 0 create hands back the source itself. The cast makes both sides file
    // pointers, so the same object compares equal.
    EXPECT_EQ(fileReadAhead::create(source, 0, g_abort_dummy).get_ptr(),
              static_cast<file*>(source.get_ptr()));
}

TEST_F(ReadAhead, SeekInsideTheReadAheadSkipsButOtherSeeksRestartTheWorker) {
    file_script script;
    script.content = pattern(100000);
    auto source = make(script);
    file_ptr f = fileReadAhead::create(source, ahead, g_abort_dummy);
    ASSERT_EQ(read_n(f, 100), script.content.substr(0, 100));

    struct step {
        int64_t delta; // from the current position
        bool restarts;
    };
    // C is the current position and S the read-ahead size. The rows build on each other, since a
    // hop starts 5 bytes after the last target: 100 to 1100, 1105 to 5200, 5205 to 9301, then back
    // from 9306 to 8806, and finally 8822 to 98822, still inside the 100000 bytes. A new or moved
    // row shifts the later targets.
    const step steps[] = {
        {1000, false},               // ahead, inside [C, C + S)
        {int64_t(ahead) - 1, false}, // the last byte still inside
        {int64_t(ahead), true},      // exactly C + S
        {-500, true},                // backwards
        {0, false},                  // where it is: nothing to do
        {1, false},                  // one ahead
        {90000, true},               // far ahead
    };
    for (const step& s : steps) {
        const t_filesize target = f->get_position(g_abort_dummy) + s.delta;
        const int seeks_before = source->seeks;
        f->seek(target, g_abort_dummy);
        EXPECT_EQ(f->get_position(g_abort_dummy), target);
        EXPECT_EQ(read_n(f, 5), script.content.substr(target, 5)) << "seek by " << s.delta;
        // The worker carries out a restart before its next read, so the read
        // above has made it visible.
        EXPECT_EQ(source->seeks - seeks_before, s.restarts ? 1 : 0) << "seek by " << s.delta;
    }
}

TEST_F(ReadAhead, RandomSeeksAndReadsGiveWhatAFreshReadGives) {
    file_script script;
    script.content = pattern(50000, 7);
    script.piece = 3000;
    file_ptr f = fileReadAhead::create(make(script), ahead, g_abort_dummy);
    // The fixed seed repeats the same sequence, so a failing round can be reproduced.
    std::mt19937 random(42);
    t_filesize expected_position = 0;
    for (int i = 0; i < 400; ++i) {
        // About one round in three seeks. Roughly half of those hop at most 8191 bytes ahead,
        // which falls on both sides of the 4096-byte limit, and the clamp keeps them from passing
        // the end. The others may land on the size itself, a valid target.
        if (random() % 3 == 0) {
            // Mostly short hops ahead, sometimes anywhere.
            const t_filesize target =
                random() % 2
                    ? std::min<t_filesize>(expected_position + random() % (2 * ahead), script.content.size())
                    : random() % (script.content.size() + 1);
            f->seek(target, g_abort_dummy);
            expected_position = target;
        } else {
            const std::size_t n = random() % 9000;
            const std::string got = read_n(f, n);
            ASSERT_EQ(got, script.content.substr(expected_position, n)) << "round " << i;
            expected_position += got.size();
        }
        ASSERT_EQ(f->get_position(g_abort_dummy), expected_position);
    }
}

TEST_F(ReadAhead, SeekRules) {
    file_script script;
    script.content = pattern(1000);
    file_ptr f = fileReadAhead::create(make(script), ahead, g_abort_dummy);
    // The end, 1000, is a valid target that reads nothing; one byte beyond it is refused.
    EXPECT_THROW(f->seek(1001, g_abort_dummy), exception_io_seek_out_of_range);
    f->seek(1000, g_abort_dummy);
    EXPECT_EQ(read_n(f, 10), "");

    script.seekable = false;
    auto stream = make(script);
    file_ptr g = fileReadAhead::create(stream, ahead, g_abort_dummy);
    EXPECT_FALSE(g->can_seek());
    EXPECT_THROW(g->seek(0, g_abort_dummy), exception_io_object_not_seekable);
    // A stream goes back to its start by being opened again.
    EXPECT_EQ(read_n(g, 300), script.content.substr(0, 300));
    g->reopen(g_abort_dummy);
    EXPECT_EQ(g->get_position(g_abort_dummy), 0u);
    EXPECT_EQ(read_n(g, 300), script.content.substr(0, 300));
    // One reopen in total: creating the wrapper did not reopen the stream, and the wrapper's own
    // reopen reached it once.
    EXPECT_EQ(stream->reopens, 1);
}

TEST_F(ReadAhead, AFailureComesAfterTheBytesReadBeforeIt) {
    // The failure comes at byte 10240. Steps of 1000 give ten full reads and one of 240 bytes,
    // 10240 gives a single full read, and 65536 a single short one; the read after that throws. A
    // short read does not mean the end here, so read_all could stop too soon to see the failure.
    for (std::size_t step : {1000u, 10240u, 65536u}) {
        file_script script;
        script.content = pattern(100000);
        script.fail_after = 10240;
        script.piece = 3000;
        file_ptr f = fileReadAhead::create(make(script), 65536, g_abort_dummy);
        std::string got;
        std::string buffer(step, '\0');
        try {
            for (;;) {
                const std::size_t n = f->read(buffer.data(), step, g_abort_dummy);
                got.append(buffer.data(), n);
                ASSERT_GT(n, 0u) << "the failure must not look like the end of the file";
            }
        } catch (const exception_io_data& e) {
            EXPECT_STREQ(e.what(), "scripted failure");
        }
        EXPECT_EQ(got, script.content.substr(0, 10240)) << "step " << step;
        // The stored failure answers every later attempt, a restart included.
        EXPECT_THROW(f->read(buffer.data(), 1, g_abort_dummy), exception_io_data);
        EXPECT_THROW(f->seek(0, g_abort_dummy), exception_io_data);
    }
}

TEST_F(ReadAhead, ReceiveReturnsWithTheFirstByteWhileReadWaitsForAll) {
    sdk_test::read_gate gate;
    gate.close();
    file_script script;
    script.content = pattern(1000);
    script.piece = 1;
    script.gate = &gate;
    file_ptr f = fileReadAhead::create(make(script), ahead, g_abort_dummy);

    // One permit lets a single source read pass, and with a piece of 1 that is one byte. g_receive
    // must return with it although 100 were asked for.
    gate.allow(1);
    char buffer[100];
    // Only one byte can ever arrive before the gate opens again.
    EXPECT_EQ(file::g_receive(f.get_ptr(), buffer, 100, g_abort_dummy), 1u);
    EXPECT_EQ(buffer[0], script.content[0]);

    std::future<std::size_t> reading =
        std::async(std::launch::async, [&] { return f->read(buffer, 100, g_abort_dummy); });
    gate.allow(1); // a read that returned early would now have fewer than 100
    gate.open();
    EXPECT_EQ(reading.get(), 100u);
    EXPECT_EQ(std::string(buffer, 100), script.content.substr(1, 100));
}

TEST_F(ReadAhead, TheReadersAbortEndsAWaitingRead) {
    sdk_test::read_gate gate;
    gate.close();
    file_script script;
    script.content = pattern(1000);
    script.gate = &gate;
    file_ptr f = fileReadAhead::create(make(script), ahead, g_abort_dummy);
    abort_callback_impl abort;
    // The gate stays closed, so the read cannot complete, and the abort decides the outcome
    // whether it arrives before or during the wait. get() passes the exception on to this thread.
    std::future<void> reading = std::async(std::launch::async, [&] {
        char buffer[10];
        f->read(buffer, 10, abort);
    });
    abort.abort();
    EXPECT_THROW(reading.get(), exception_aborted);
    // The worker, still waiting at the gate, keeps its own token until the
    // wrapper goes.
    f.release();
    // Waiting here and not leaving it to TearDown keeps the gate alive until the worker has left
    // it, since the gate is a local and is gone before TearDown runs.
    EXPECT_TRUE(tasks.wait_idle());
}

TEST_F(ReadAhead, StreamTitlesArriveOldestFirstWithTheirOffsets) {
    file_script script;
    script.content = pattern(300000);
    script.piece = 16384;
    script.remote = true;
    script.station = "Radio Test";
    script.titles = {{0, "First"}, {100000, "Second"}, {200000, "Third"}};
    file_ptr f = fileReadAhead::create(make<sdk_test::scripted_stream>(script), 65536, g_abort_dummy);
    service_ptr_t<file_dynamicinfo_v2> info;
    ASSERT_TRUE(f->service_query_t(info));
    EXPECT_TRUE(info->is_dynamic_info_enabled());
    file_info_impl station;
    ASSERT_TRUE(info->get_static_info(station));
    EXPECT_STREQ(station.meta_value_by_name("station"), "Radio Test");

    EXPECT_EQ(read_all(f, 10000), script.content);
    // One call removes one title, the oldest, and gives its exact offset: 0, 100000, 200000. The
    // fourth call below finds the queue empty.
    for (const auto& [offset, title] : script.titles) {
        file_info_impl item;
        t_filesize at = 0;
        ASSERT_TRUE(info->get_dynamic_info_v2(item, at)) << title;
        EXPECT_STREQ(item.meta_value_by_name("title"), title.c_str());
        EXPECT_EQ(at, offset);
    }
    file_info_impl none;
    t_filesize at = 0;
    EXPECT_FALSE(info->get_dynamic_info_v2(none, at));
}

TEST_F(ReadAhead, OlderStreamsGiveTheNewestTitleAtThePositionOfTheReadThatBroughtIt) {
    file_script script;
    script.content = pattern(300000);
    script.piece = 16384;
    script.remote = true;
    script.titles = {{5000, "First"}, {150000, "Second"}};
    // The older interface gives no offset with a title, so the wrapper uses the position after the
    // read that found it. If the source delivers full pieces, First at 5000 comes with the read
    // ending at 16384 and Second at 150000 with the one ending at 163840. The checks allow a range
    // because reads may be cut shorter.
    file_ptr f = fileReadAhead::create(make<sdk_test::scripted_stream_v1>(script), 65536, g_abort_dummy);
    service_ptr_t<file_dynamicinfo_v2> info;
    ASSERT_TRUE(f->service_query_t(info));
    EXPECT_EQ(read_n(f, 160000), script.content.substr(0, 160000));
    // The worker may have read further; whatever it found is queued.
    std::vector<std::pair<std::string, t_filesize>> seen;
    for (;;) {
        file_info_impl item;
        t_filesize at = 0;
        if (!info->get_dynamic_info_v2(item, at)) break;
        seen.push_back({item.meta_value_by_name("title"), at});
    }
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].first, "First");
    EXPECT_GT(seen[0].second, 5000u);
    EXPECT_LE(seen[0].second, 5000u + script.piece);
    EXPECT_EQ(seen[1].first, "Second");
    EXPECT_GT(seen[1].second, 150000u);
    EXPECT_LE(seen[1].second, 150000u + script.piece);
}

TEST_F(ReadAhead, GetDynamicInfoDrainsTheQueueAndKeepsTheNewest) {
    file_script script;
    script.content = pattern(100000);
    script.titles = {{0, "First"}, {40000, "Second"}};
    file_ptr f = fileReadAhead::create(make<sdk_test::scripted_stream>(script), 65536, g_abort_dummy);
    service_ptr_t<file_dynamicinfo> info;
    ASSERT_TRUE(f->service_query_t(info));
    EXPECT_EQ(read_all(f, 65536), script.content);
    file_info_impl item;
    // Both titles are queued by now. This call empties the queue and keeps just the last, so the
    // next one has nothing to give.
    ASSERT_TRUE(info->get_dynamic_info(item));
    EXPECT_STREQ(item.meta_value_by_name("title"), "Second");
    EXPECT_FALSE(info->get_dynamic_info(item));
}

TEST_F(ReadAhead, APlainFileHasNoStreamInfo) {
    file_script script;
    script.content = pattern(1000);
    file_ptr f = fileReadAhead::create(make(script), ahead, g_abort_dummy);
    service_ptr_t<file_dynamicinfo_v2> info;
    // The wrapper offers the interface over a plain file too, so a successful query says nothing
    // about titles; is_dynamic_info_enabled does.
    ASSERT_TRUE(f->service_query_t(info));
    file_info_impl item;
    t_filesize at = 0;
    EXPECT_FALSE(info->is_dynamic_info_enabled());
    EXPECT_FALSE(info->get_static_info(item));
    EXPECT_FALSE(info->get_dynamic_info_v2(item, at));
}

TEST_F(ReadAhead, DestroyingTheWrapperEndsTheWorkerEvenWhenItSleepsOnAFullBuffer) {
    file_script script;
    // 1 MiB against a 4096-byte read-ahead: the worker cannot reach the end, so it is still
    // running after the small read and the release has to end it.
    script.content = pattern(1 << 20);
    file_ptr f = fileReadAhead::create(make(script), ahead, g_abort_dummy);
    EXPECT_EQ(read_n(f, 10), script.content.substr(0, 10));
    EXPECT_EQ(tasks.running(), 1);
    f.release();
    EXPECT_TRUE(tasks.wait_idle());
}

// ---- Memory mirror ----

class MemMirror : public ReadAhead {};

TEST_F(MemMirror, ReadsAreServedFromTheCopyAndMatchTheFile) {
    file_script script;
    script.content = pattern(3 * 0x100000 + 12345); // across several blocks
    script.content_type = "audio/wav";
    auto source = make(script);
    // Moves the source off its start, so that a mirror position of 0 can come from the reopen
    // alone.
    source->seek(77, g_abort_dummy);
    file_ptr f = file_memMirrorAsync::open(source, nullptr, g_abort_dummy);
    EXPECT_EQ(source->reopens, 1); // it starts from the file's beginning
    EXPECT_EQ(f->get_position(g_abort_dummy), 0u);
    EXPECT_EQ(f->get_size(g_abort_dummy), script.content.size());
    EXPECT_TRUE(f->can_seek());
    zcl::stringLite type;
    EXPECT_TRUE(f->get_content_type(type));
    EXPECT_STREQ(type.c_str(), "audio/wav");
    EXPECT_EQ(read_all(f, 100000), script.content);
    // Six bytes around the 1 MiB mark, three on either side, so the read is joined from two
    // blocks.
    f->seek(0x100000 - 3, g_abort_dummy);
    EXPECT_EQ(read_n(f, 6), script.content.substr(0x100000 - 3, 6));
    f->reopen(g_abort_dummy);
    EXPECT_EQ(read_n(f, 6), script.content.substr(0, 6));
    EXPECT_THROW(f->seek(script.content.size() + 1, g_abort_dummy), exception_io_seek_out_of_range);
    EXPECT_THROW(f->write("x", 1, g_abort_dummy), exception_io_denied);
}

TEST_F(MemMirror, AReadOfTheLastBytesWaitsUntilTheyAreCopied) {
    sdk_test::read_gate gate;
    gate.close();
    file_script script;
    script.content = pattern(1000000);
    script.piece = 100000;
    script.gate = &gate;
    file_ptr f = file_memMirrorAsync::open(make(script), nullptr, g_abort_dummy);
    // Nothing has been copied yet, since the gate is closed, and the seek must still return: open
    // and seek do not wait for the copy, a read does.
    f->seek(script.content.size() - 10, g_abort_dummy);
    std::future<std::string> reading = std::async(std::launch::async, [&] { return read_n(f, 10); });
    // Nine pieces of 100000 reach byte 900000; the wanted bytes start at 999990, in the tenth.
    gate.allow(9); // not yet the piece with the last bytes
    gate.open();
    EXPECT_EQ(reading.get(), script.content.substr(script.content.size() - 10));
}

TEST_F(MemMirror, AReadPastTheSizeReturnsTheBytesUpToTheEnd) {
    file_script script;
    script.content = pattern(5000);
    file_ptr f = file_memMirrorAsync::open(make(script), nullptr, g_abort_dummy);
    f->seek(4995, g_abort_dummy);
    EXPECT_EQ(read_n(f, 100), script.content.substr(4995));
    EXPECT_EQ(read_n(f, 100), "");
}

TEST_F(MemMirror, ACopyThatEndsEarlyReleasesTheWaitingReader) {
    struct case_t {
        const char* name;
        std::size_t fail_after;
        bool fails;
    };
    // Both sources deliver 600000 bytes of a reported 1000000. The first then simply ends, the
    // second throws at that point, so the waiting read gets the same bytes either way and the
    // cases differ in the next read.
    const case_t cases[] = {
        {"shorter than its stats said", SIZE_MAX, false},
        {"read failure", 600000, true},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        sdk_test::read_gate gate;
        gate.close();
        file_script script;
        script.content = pattern(600000);
        script.reported_size = 1000000;
        script.fail_after = c.fail_after;
        script.piece = 50000;
        script.gate = &gate;
        file_ptr f = file_memMirrorAsync::open(make(script), nullptr, g_abort_dummy);
        abort_callback_impl give_up;
        // Asks for the full reported size, 400000 bytes more than will come, so the read can
        // finish just by noticing that the copy is over.
        std::future<std::string> reading = std::async(std::launch::async, [&] {
            std::string out(1000000, '\0');
            out.resize(f->read(out.data(), out.size(), give_up));
            return out;
        });
        gate.open();
        if (reading.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            give_up.abort();
            ADD_FAILURE() << "the read still waits after the copy ended";
        }
        EXPECT_EQ(reading.get(), script.content);
        char more[10];
        if (c.fails)
            EXPECT_THROW(f->read(more, 10, g_abort_dummy), exception_io_data);
        else
            EXPECT_EQ(f->read(more, 10, g_abort_dummy), 0u);
    }
}

TEST_F(MemMirror, TheCompletionSaysWhetherEverythingWasCopied) {
    struct case_t {
        std::size_t content;
        t_filesize reported;
        uint32_t code;
    };
    // filesize_invalid leaves the size report at the true length. The code is 1 when the reported
    // size was reached and 0 for 300000 of 400000 bytes. An empty file counts as completely
    // copied.
    for (const case_t& c :
         {case_t{300000, filesize_invalid, 1}, case_t{300000, 400000, 0}, case_t{0, filesize_invalid, 1}}) {
        file_script script;
        script.content = pattern(c.content);
        script.reported_size = c.reported;
        std::vector<uint32_t> codes;
        auto notify = tlyn::callback_from_function([&](uint32_t code) { codes.push_back(code); });
        file_ptr f = file_memMirrorAsync::open(make(script), notify, g_abort_dummy);
        EXPECT_EQ(read_all(f, 65536), script.content); // to the end of the copy
        f.release();                                   // waits for the copier
        EXPECT_TRUE(codes.empty());                    // delivered on the main thread only
        // The held queue keeps the callback until now. Comparing with a one-element vector also
        // proves that it ran just once.
        queue.run_all();
        EXPECT_EQ(codes, std::vector<uint32_t>{c.code}) << c.content << " of " << c.reported;
    }
}

TEST_F(MemMirror, AFileOfUnknownSizeCannotBeMirrored) {
    // Setting reported_size to filesize_invalid would still report the content's length, so the
    // size is overridden in a derived class. The mirror needs it up front, and open throws without
    // it.
    class endless : public scripted_file {
    public:
        using scripted_file::scripted_file;
        t_filesize get_size(abort_callback&) override { return filesize_invalid; }
    };
    file_script script;
    script.content = pattern(10);
    EXPECT_THROW(file_memMirrorAsync::open(make<endless>(script), nullptr, g_abort_dummy),
                 exception_io_no_length);
}

} // namespace
