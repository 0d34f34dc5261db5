/*
 * Checks how one writer's bytes are stored in blocks, read by several readers at their own
 * positions, and discarded. Positions count from the first byte ever written and go on after a
 * discard. A discard stops at the slowest reader, and a reader created behind the discarded part
 * fails when it reads. The later tests cover marks, waiting readers that are woken by a close or
 * an abort, and a pipe that discards on its own as its reader advances.
 */
#include "plugins/upnp/output/multi_read_pipe.h"

#include "foundation/kv/abort.h"
#include "foundation/kv/exceptions.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

namespace {

using KV::multiReadPipeImpl;
using KV::multiReadPipeReader;

// The term i * 13 repeats after 256 bytes; adding i / 256 shifts each further run by one, so bytes
// 0 and 256 are 0 and 1. Data taken from a neighbouring run is thus noticed.
std::vector<uint8_t> counting(std::size_t size, uint8_t start = 0) {
    std::vector<uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = uint8_t(start + i * 13 + i / 256);
    return bytes;
}

// Takes what is there without waiting and cuts the string to the number of bytes received, so it
// may be shorter than n.
std::string readNow(multiReadPipeReader& reader, std::size_t n) {
    std::string out(n, '\0');
    out.resize(reader.readAvailable(out.data(), n));
    return out;
}

TEST(UpnpPipe, AReaderOfTheOldestOnAnEmptyPipeSeesOnlyLaterData) {
    auto pipe = std::make_shared<multiReadPipeImpl>();
    pipe->write("abc", 3);
    pipe->discardBefore(3, false);
    multiReadPipeReader reader(pipe, multiReadPipeImpl::oldest);
    // The three bytes are gone, yet the position is 3 and not 0, because a discard does not
    // renumber what follows.
    EXPECT_EQ(reader.position(), 3u);
    EXPECT_FALSE(reader.isDataReady());
    pipe->write("def", 3);
    EXPECT_EQ(readNow(reader, 10), "def");
    EXPECT_EQ(pipe->lag(), 0u);
}

// The sizes follow from 3000000 = 5 * 524288 + 378560: five full pieces and a rest.
TEST(UpnpPipe, LargeWritesAreStoredInPiecesAndReadAcrossThem) {
    auto pipe = std::make_shared<multiReadPipeImpl>();
    const auto data = counting(3000000);
    multiReadPipeReader reader(pipe, multiReadPipeImpl::oldest);
    pipe->write(data.data(), data.size());
    // Five whole pieces, then the rest: each discard of a piece end frees
    // exactly one block.
    uint64_t cut = 0;
    for (int i = 0; i < 5; ++i) {
        cut += multiReadPipeImpl::writePiece;
        std::vector<uint8_t> piece(multiReadPipeImpl::writePiece);
        ASSERT_EQ(reader.read(piece.data(), piece.size()), piece.size());
        EXPECT_TRUE(
            std::equal(piece.begin(), piece.end(), data.begin() + std::ptrdiff_t(cut - piece.size())));
        // Without partial discards a block goes only as a whole. In the first round 524287 is one
        // byte short of the block's end, so the oldest position stays 0; 524288 frees the block
        // and becomes the oldest position. The reader has to read the piece first, since a discard
        // does not pass it.
        EXPECT_EQ(pipe->discardBefore(cut - 1, false), int64_t(cut - multiReadPipeImpl::writePiece));
        EXPECT_EQ(pipe->discardBefore(cut, false), int64_t(cut));
    }
    std::vector<uint8_t> rest(600000);
    // Closed before the read that asks for 600000 bytes, so that it returns the 378560 left
    // instead of waiting for more.
    pipe->close();
    ASSERT_EQ(reader.read(rest.data(), rest.size()), 378560u);
    EXPECT_TRUE(std::equal(rest.begin(), rest.begin() + 378560, data.begin() + std::ptrdiff_t(cut)));
    // With the last block gone there is no oldest position, and the answer is -1.
    EXPECT_EQ(pipe->discardBefore(3000000, false), -1);
}

TEST(UpnpPipe, DiscardsStopAtReadersAndStalledReadersFail) {
    const auto data = counting(4096);
    {
        auto pipe = std::make_shared<multiReadPipeImpl>();
        pipe->write(data.data(), data.size());
        // A partial discard cuts inside the single block of 4096 bytes, so data now starts at
        // 1000.
        EXPECT_EQ(pipe->discardBefore(1000, true), 1000);
        EXPECT_EQ(pipe->lag(), 4096u - 1000u);
        // Starting at the discarded position 500 is accepted here; the error comes only with the
        // first read.
        multiReadPipeReader reader(pipe, 500);
        try {
            readNow(reader, 10);
            ADD_FAILURE() << "read discarded data";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "multiReadPipe: read outside of allowed range (client stall)");
        }
        // The failed reader still counts where it stood; others read on.
        multiReadPipeReader other(pipe, 1000);
        EXPECT_EQ(readNow(other, 2), std::string(data.begin() + 1000, data.begin() + 1002));
    }
    {
        auto pipe = std::make_shared<multiReadPipeImpl>();
        pipe->write(data.data(), data.size());
        multiReadPipeReader reader(pipe, 500);
        // The reader stands at 500, so the discard up to 1000 gets no further than that, and the
        // reader's next bytes are still there.
        EXPECT_EQ(pipe->discardBefore(1000, true), 500);
        EXPECT_EQ(readNow(reader, 3), std::string(data.begin() + 500, data.begin() + 503));
        // Without partial the holding block stays whole.
        EXPECT_EQ(pipe->discardBefore(1000, false), 500);
    }
}

TEST(UpnpPipe, MarksAtTheLastMarkedPositionBeforeADiscardStay) {
    auto pipe = std::make_shared<multiReadPipeImpl>();
    auto first = std::make_shared<int>(0);
    auto second = std::make_shared<int>(1);
    auto third = std::make_shared<int>(2);
    pipe->addMark(first);
    const auto data = counting(200);
    pipe->write(data.data(), 100);
    pipe->addMark(second);
    pipe->addMark(third);
    pipe->write(data.data() + 100, 100);
    // Marks stand at 0, 100 and 100. The last marked position before 150 is 100, so both marks
    // there stay, in the order they were added, and the one at 0 goes. A reader starting at 150
    // can thus still learn what applies to it.
    pipe->discardBefore(150, true);
    const auto marks = pipe->marksFrom(0);
    ASSERT_EQ(marks.size(), 2u);
    EXPECT_EQ(marks[0].first, 100u);
    EXPECT_EQ(marks[0].second, second);
    EXPECT_EQ(marks[1].second, third);
}

TEST(UpnpPipe, CloseWakesAWaitingReader) {
    auto pipe = std::make_shared<multiReadPipeImpl>();
    pipe->write("xy", 2);
    multiReadPipeReader reader(pipe, multiReadPipeImpl::oldest);
    EXPECT_EQ(readNow(reader, 2), "xy");
    auto waiting = std::async(std::launch::async, [&reader] {
        char buffer[4];
        return reader.readSome(buffer, sizeof buffer);
    });
    // The timeout shows that the thread is really waiting, since a read that returned at once
    // would be ready by now.
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    pipe->close();
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // Zero bytes mean the end of the stream. The second close below shows that closing again is
    // allowed.
    EXPECT_EQ(waiting.get(), 0u);
    pipe->close();
}

TEST(UpnpPipe, AWaitingReaderEndsWhenItsThreadIsStopped) {
    auto pipe = std::make_shared<multiReadPipeImpl>();
    multiReadPipeReader reader(pipe, multiReadPipeImpl::oldest);
    KV::waitable abort;
    auto waiting = std::async(std::launch::async, [&] {
        // The scope ties the abort to the thread that makes it, so it is created inside the
        // waiting thread and not outside.
        KV::abortScope scope(abort);
        try {
            reader.waitForData();
            return std::string("woke");
        } catch (const KV::user_abort&) {
            return std::string("aborted");
        }
    });
    // Gives the thread time to begin its wait, so that the abort has to interrupt a wait already
    // under way.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    abort.set();
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(waiting.get(), "aborted");
    // The writer goes on; the stale waiter is woken and forgotten.
    pipe->write("z", 1);
    EXPECT_EQ(readNow(reader, 1), "z");
}

TEST(UpnpPipe, ReadersWithAKeepDistanceDropWhatIsBehindThem) {
    auto pipe = std::make_shared<multiReadPipeImpl>(10);
    const auto data = counting(100);
    // Two writes make two blocks, 0 to 50 and 50 to 100, so that one of them can be freed while
    // the other stays.
    pipe->write(data.data(), 50);
    pipe->write(data.data() + 50, 50);
    {
        multiReadPipeReader reader(pipe, 0);
        char buffer[70];
        ASSERT_EQ(reader.readAvailable(buffer, 70), 70u);
    }
    // The first block ended during the read; closing at 70 keeps 60 onwards,
    // which lies in the second block.
    EXPECT_EQ(pipe->discardBefore(0, false), 50);
}

} // namespace
