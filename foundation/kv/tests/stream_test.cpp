/*
 * Tests the stream helpers and adaptors, the abort mechanism, waits on objects, and retries with
 * backoff. Many stream tests read from a source that hands out small pieces, which exposes code
 * that expects one readSome to fill its buffer. An abortScope makes a waitable the current abort
 * object; once that is signalled, reads, waits, sleeps and retries in the scope throw user_abort.
 * Most retry tests replace clock and wait with fakes, so they take no real time.
 */
#include "foundation/kv/abort.h"
#include "foundation/kv/exceptions.h"
#include "foundation/kv/stream.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <thread>

namespace {

// Hands out at most `piece` bytes per readSome, as a socket would.
class trickleStream : public KV::streamIn {
public:
    trickleStream(std::string data, std::size_t piece) : data_(std::move(data)), piece_(piece) {}
    // Gives the least of the request, the piece size and what is left, so zero marks the end. With
    // 25 bytes and pieces of 7, large requests return 7, 7, 7, 4, then 0.
    std::size_t readSome(void* buffer, std::size_t n) override {
        ++calls;
        const std::size_t count = std::min({n, piece_, data_.size() - position_});
        std::memcpy(buffer, data_.data() + position_, count);
        position_ += count;
        return count;
    }
    // Counts readSome calls, which lets the cache test see when a refill happens.
    int calls = 0;

private:
    std::string data_;
    std::size_t piece_;
    std::size_t position_ = 0;
};

class stringSink : public KV::streamOut {
public:
    void write(const void* buffer, std::size_t n) override {
        data.append(static_cast<const char*>(buffer), n);
    }
    std::string data;
};

// With a limit of 10 and pieces of 7, the second piece has to be cut to 3. A limit far above the
// data must not affect the size of the result.
TEST(KvReadAll, StopsAtTheLimitOrTheEnd) {
    const std::string data(25, 'x');
    trickleStream a(data, 7);
    EXPECT_EQ(KV::readAll(a, 10).size(), 10u);
    trickleStream b(data, 7);
    EXPECT_EQ(KV::readAll(b, 100).size(), 25u);
    const std::string big(5000, 'y');
    trickleStream c(big, 1000);
    EXPECT_EQ(KV::readAll(c, 1 << 20).size(), 5000u);
}

TEST(KvReadAllText, StripsOnlyAWholeBom) {
    // The literal is split because "A" is a hex digit and would otherwise be read as part of the
    // last escape.
    trickleStream a("\xEF\xBB\xBF"
                    "A",
                    100);
    EXPECT_EQ(KV::readAllText(a, 100, true), "A");
    // Two of the three BOM bytes are ordinary text and must not be lost while looking for the
    // third.
    trickleStream b("\xEF\xBB", 100);
    EXPECT_EQ(KV::readAllText(b, 100, true), "\xEF\xBB");
    trickleStream c("\xEF\xBB\xBF"
                    "A",
                    100);
    EXPECT_EQ(KV::readAllText(c, 100, false), "\xEF\xBB\xBF"
                                              "A");
}

// Carriage returns are dropped wherever they stand, not just before the line feed, so "a\rb" reads
// as "ab".
TEST(KvReadLine, DropsCarriageReturnsAndEndsAtLineFeed) {
    trickleStream s("a\rb\r\nsecond\nrest", 3);
    EXPECT_EQ(KV::readLine(s, 100), "ab");
    EXPECT_EQ(KV::readLine(s, 100), "second");
    std::string partial;
    // This overload reports a missing line feed by returning false and still hands over what it
    // read.
    EXPECT_FALSE(KV::readLine(s, partial, 100));
    EXPECT_EQ(partial, "rest");
}

// The limit counts the characters kept: "abcde\r\n" fits in 5, "abcdef" does not. The overload
// that returns the line throws when the line feed is missing.
TEST(KvReadLine, RejectsOverlongAndUnterminatedLines) {
    trickleStream a("abcdef\n", 100);
    EXPECT_THROW(KV::readLine(a, 5), KV::invalid_input);
    trickleStream b("abcde\r\n", 100);
    EXPECT_EQ(KV::readLine(b, 5), "abcde");
    trickleStream c("no end", 100);
    EXPECT_THROW(KV::readLine(c, 100), KV::invalid_input);
}

TEST(KvStreamAdaptors, LimitedStreamNeverReadsPastItsCount) {
    trickleStream inner("0123456789", 4);
    KV::streamInLimited limited(inner, 6);
    char buffer[16] = {};
    // Asking for 7 of 6 bytes must fail before anything is consumed, as the next read still gets
    // all 6.
    EXPECT_THROW(limited.readExact(buffer, 7), KV::invalid_input);
    EXPECT_EQ(limited.read(buffer, 16), 6u);
    EXPECT_EQ(std::string(buffer, 6), "012345");
    EXPECT_EQ(limited.read(buffer, 16), 0u);
    char next;
    // The inner stream goes on at '6', so the adaptor took no byte beyond its count.
    EXPECT_EQ(inner.read(&next, 1), 1u);
    EXPECT_EQ(next, '6');
}

TEST(KvStreamAdaptors, PrefixedStreamReplaysThePrefixFirst) {
    trickleStream inner("world", 100);
    const char prefix[] = "hello ";
    KV::streamInPrefixed s(prefix, 6, inner);
    char buffer[32] = {};
    // The read carries on from the prefix into the inner stream: 6 + 5 = 11 bytes. The length of 6
    // leaves out the array's closing NUL.
    EXPECT_EQ(s.read(buffer, sizeof buffer), 11u);
    EXPECT_EQ(std::string(buffer, 11), "hello world");
}

TEST(KvStreamAdaptors, CacheRefillsOnlyWhenEmpty) {
    trickleStream inner("abcdefgh", 100);
    KV::streamInCache cache(inner, 4);
    char buffer[8] = {};
    // The cache fetches its full 4 bytes for a request of 3, so one byte stays buffered for the
    // next call.
    EXPECT_EQ(cache.readSome(buffer, 3), 3u);
    EXPECT_EQ(cache.readSome(buffer + 3, 8), 1u); // the rest of the buffered bytes only
    EXPECT_EQ(inner.calls, 1);
    EXPECT_EQ(std::string(buffer, 4), "abcd");
    EXPECT_EQ(cache.readSome(buffer, 8), 4u);
    EXPECT_EQ(inner.calls, 2);
    EXPECT_EQ(std::string(buffer, 4), "efgh");
}

TEST(KvStreamAdaptors, MemoryStreamSeeksWithinItsSize) {
    const char data[] = "abcdef";
    KV::streamInMemory s(data, 6);
    s.seek(4);
    char c[4] = {};
    EXPECT_EQ(s.read(c, 4), 2u);
    EXPECT_EQ(std::string(c, 2), "ef");
    // The position just after the last byte is allowed; only going beyond it throws.
    s.seek(6);
    EXPECT_THROW(s.seek(7), KV::invalid_input);
    // The position is at the end here, so this shows that the total size is meant and not what
    // remains.
    EXPECT_EQ(KV::requireSize(s), 6u);
    std::string value = "kept";
    EXPECT_FALSE(static_cast<KV::streamInSeekable&>(s).getHeader(value, "content-type"));
    EXPECT_EQ(value, "kept");
}

TEST(KvCopyStream, CopiesEverythingAndCountsIt) {
    // Not a multiple of the piece size: four pieces make 280,000, so a shorter one follows.
    const std::string data(300000, 'z');
    trickleStream from(data, 70000);
    stringSink to;
    EXPECT_EQ(KV::copyStream(from, to), 300000u);
    EXPECT_EQ(to.data, data);
}

TEST(KvAbort, ScopeWithSignalledObjectThrowsAtOnce) {
    KV::waitable abort;
    abort.set();
    EXPECT_THROW(KV::abortScope scope(abort), KV::user_abort);
    // The constructor threw, so no destructor runs for the scope; the abort object must not have
    // stayed installed.
    EXPECT_EQ(KV::currentAbort(), nullptr);
}

TEST(KvAbort, ScopeRestoresThePreviousObject) {
    KV::waitable outer, inner;
    KV::abortScope a(outer);
    {
        KV::abortScope b(inner);
        EXPECT_EQ(KV::currentAbort(), &inner);
    }
    EXPECT_EQ(KV::currentAbort(), &outer);
}

TEST(KvAbort, SignalledAbortStopsReadLoops) {
    KV::waitable abort;
    KV::abortScope scope(abort);
    trickleStream s(std::string(100, 'a'), 10);
    // Signalled only after the scope exists, since the scope's constructor would throw otherwise.
    // The source knows nothing of aborts, so the check comes from the read loop of its base class.
    abort.set();
    char buffer[100];
    EXPECT_THROW(s.read(buffer, 100), KV::user_abort);
}

TEST(KvWaitHandlesAbortable, SleepsForTheTimeoutWithoutObjects) {
    const auto start = std::chrono::steady_clock::now();
    // With no objects this is a plain sleep, and -1 reports that the time ran out.
    EXPECT_EQ(zcl::wait_handles_abortable(nullptr, 0, 0.25), -1);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // Ten milliseconds less than asked for, to allow for timer inaccuracy.
    EXPECT_GE(elapsed, std::chrono::milliseconds(240));
}

TEST(KvWaitHandlesAbortable, ReturnsTheSignalledObject) {
    KV::waitable a, b;
    b.set();
    KV::waitable* objects[] = {&a, &b};
    // The result is the index in the array, here 1 for b. The next call offers only a and a
    // timeout of 0, so it looks once and returns -1.
    EXPECT_EQ(zcl::wait_handles_abortable(objects, 2, 5), 1);
    EXPECT_EQ(zcl::wait_handles_abortable(objects, 1, 0), -1);
}

// A signalled object ends the wait only when its test() agrees. The counter reaches 1, 2 and 3
// with refusals, and 4 > 3 accepts, so the object is asked four times.
TEST(KvWaitHandlesAbortable, KeepsWaitingWhenTheTestSaysNo) {
    struct refusing : KV::waitable {
        bool test() override { return ++asked > 3; }
        int asked = 0;
    } object;
    object.set();
    KV::waitable* objects[] = {&object};
    EXPECT_EQ(zcl::wait_handles_abortable(objects, 1, 5), 0);
    EXPECT_EQ(object.asked, 4);
}

TEST(KvWaitHandlesAbortable, AbortEndsALongWaitPromptly) {
    KV::waitable abort, never;
    KV::abortScope scope(abort);
    std::thread signaller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        abort.set();
    });
    KV::waitable* objects[] = {&never};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(zcl::wait_handles_abortable(objects, 1, 60), KV::user_abort);
    // Far below the 60-second timeout, so the abort must have ended the wait.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // The thread uses `abort` by reference and must finish before it goes; destroying an unjoined
    // thread would also end the program.
    signaller.join();
}

// Waiting only moves `now` forward and notes the length, so the schedule can be checked exactly.
struct fakeBackoffClock {
    double now = 0;
    std::vector<double> waits;
    // The hooks refer to this object, which must outlive the call that uses them.
    KV::backoffHooks hooks() {
        return {[this] { return now; },
                [this](double s) {
                    waits.push_back(s);
                    now += s;
                }};
    }
};

TEST(KvRetryWithBackoff, GrowsTheWaitAndRethrowsAfterTheTimeout) {
    fakeBackoffClock clock;
    int attempts = 0, failures = 0;
    try {
        KV::retryWithBackoff(
            3, [&] { throw KV::network_error("attempt " + std::to_string(++attempts)); }, [&] { ++failures; },
            clock.hooks());
        FAIL() << "expected the last failure";
    } catch (const KV::network_error& e) {
        EXPECT_STREQ(e.what(), "attempt 5");
    }
    // Each wait is 1.5 times the one before. After three waits 2.375 seconds have passed, still
    // under 3, so a fourth is made in full, up to 4.0625. The fifth failure is then past the
    // timeout and is rethrown.
    EXPECT_EQ(clock.waits, (std::vector<double>{0.5, 0.75, 1.125, 1.6875}));
    // The callback runs for the last failure too, not only for those followed by a retry.
    EXPECT_EQ(failures, 5);
}

TEST(KvRetryWithBackoff, CapsTheWaitAtTenSeconds) {
    fakeBackoffClock clock;
    EXPECT_THROW(KV::retryWithBackoff(
                     60, [] { throw KV::network_error_timeout(); }, nullptr, clock.hooks()),
                 KV::network_error_timeout);
    // Growing from 0.5, the eighth wait is about 8.54 seconds and the ninth would be about 12.8,
    // so the cap applies well within the 60 seconds.
    EXPECT_DOUBLE_EQ(clock.waits.back(), 10.0);
}

// Only network failures are retried: invalid_input gets through without a wait. In the second part
// two attempts fail and the third ends the loop.
TEST(KvRetryWithBackoff, OtherFailuresPassAtOnceAndSuccessEnds) {
    fakeBackoffClock clock;
    EXPECT_THROW(KV::retryWithBackoff(
                     3, [] { throw KV::invalid_input(); }, nullptr, clock.hooks()),
                 KV::invalid_input);
    EXPECT_TRUE(clock.waits.empty());
    int attempts = 0;
    KV::retryWithBackoff(
        3,
        [&] {
            if (++attempts < 3) throw KV::network_error();
        },
        nullptr, clock.hooks());
    EXPECT_EQ(attempts, 3);
}

TEST(KvRetryWithBackoff, AbortEndsTheRealWait) {
    KV::waitable abort;
    KV::abortScope scope(abort);
    abort.set();
    // Without hooks the real clock and wait are used, and that wait must notice the abort.
    EXPECT_THROW(KV::retryWithBackoff(
                     30, [] { throw KV::network_error(); }, nullptr),
                 KV::user_abort);
}

TEST(KvReadLine, LimitIsTheLongestLineTaken) {
    const std::string longest(4096, 'x');
    const std::string longestLine = longest + "\r\n";
    KV::streamInMemory fits(longestLine.data(), longestLine.size());
    std::string line;
    EXPECT_TRUE(KV::readLine(fits, line, 4096));
    EXPECT_EQ(line, longest);
    const std::string tooLong(4097, 'x');
    KV::streamInMemory over(tooLong.data(), tooLong.size());
    // This overload returns false for a missing line feed, so the exception can only come from the
    // length.
    EXPECT_THROW(KV::readLine(over, line, 4096), KV::invalid_input);
    KV::streamInMemory request("GET / HTTP/1.1\r\n", 16);
    EXPECT_TRUE(KV::readLine(request, line, 4096));
    EXPECT_EQ(line, "GET / HTTP/1.1");
    KV::streamInMemory cut("abc", 3);
    EXPECT_FALSE(KV::readLine(cut, line, 4096));
    // The result replaces the previous line and is not appended to it.
    EXPECT_EQ(line, "abc");
}

TEST(KvReadZString, MapsAndTheirFailures) {
    const char record[] = "k\0v\0k2\0\0k\0w\0\0";
    // sizeof counts past the embedded NULs, where strlen would stop; the 1 taken off is the
    // literal's own closing NUL.
    KV::streamInMemory stream(record, sizeof record - 1);
    const auto map = KV::readStringMap(stream);
    // The pairs are k=v, k2 with an empty value, and k=w; the empty key after them ends the map.
    // The later value of a repeated key wins.
    EXPECT_EQ(map, (std::map<std::string, std::string>{{"k", "w"}, {"k2", ""}}));
    KV::streamInMemory cut("k\0v", 3);
    EXPECT_THROW(KV::readStringMap(cut), KV::invalid_input);
    std::string huge(KV::maxZStringLength, 'a');
    const std::string terminated = huge + '\0';
    KV::streamInMemory longest(terminated.data(), terminated.size());
    // The length limit does not count the closing NUL.
    EXPECT_EQ(KV::readZString(longest).size(), KV::maxZStringLength);
    huge += "a";
    KV::streamInMemory tooLong(huge.data(), huge.size());
    EXPECT_THROW(KV::readZString(tooLong), KV::invalid_input);
}

TEST(KvStreamInConcat, ReadsTheStreamsInTurn) {
    const std::string a = "ab", b = "", c = "cdef";
    std::vector<std::shared_ptr<KV::streamIn>> parts{std::make_shared<KV::streamInMemory>(a.data(), a.size()),
                                                     std::make_shared<KV::streamInMemory>(b.data(), b.size()),
                                                     std::make_shared<trickleStream>(c, 1)};
    KV::streamInConcat all(parts);
    char out[8] = {};
    // Crosses all three parts: "ab", then the empty one, which must not be taken for the end, then
    // "c".
    EXPECT_EQ(all.read(out, 3), 3u);
    EXPECT_EQ(std::string(out, 3), "abc");
    // Skips the "d", so "ef" is left.
    EXPECT_EQ(all.skip(1), 1u);
    EXPECT_EQ(all.read(out, 8), 2u);
    EXPECT_EQ(std::string(out, 2), "ef");
    EXPECT_TRUE(all.isDataReady()); // the end counts as ready
    EXPECT_EQ(all.read(out, 8), 0u);
}

// For unit 2, the bytes 1 2 3 4 5 come out as 2 1 4 3, and the lone 5 is dropped. Pieces and
// requests smaller than a unit check that units are gathered across inner reads and that the rest
// of a swapped unit is kept for the next request.
TEST(KvStreamInByteSwap, ReversesWholeUnitsAndDropsATrailingPiece) {
    struct {
        std::string in;
        std::size_t unit, piece, request;
        std::string out;
    } cases[] = {
        {"\x01\x02\x03\x04\x05", 2, 5, 5, "\x02\x01\x04\x03"},
        {"\x01\x02\x03\x04\x05", 2, 1, 1, "\x02\x01\x04\x03"}, // one byte at a time
        {"\x01\x02\x03\x04\x05\x06", 3, 2, 4, "\x03\x02\x01\x06\x05\x04"},
        {"\x01\x02\x03\x04", 4, 4, 3, "\x04\x03\x02\x01"},
    };
    for (const auto& c : cases) {
        trickleStream inner(c.in, c.piece);
        KV::streamInByteSwap swap(inner, c.unit);
        std::string got;
        char buffer[16];
        for (;;) {
            const std::size_t n = swap.read(buffer, c.request);
            // Zero may mean only the end, so a partly gathered unit must not give a zero-byte
            // read.
            if (n == 0) break;
            got.append(buffer, n);
        }
        EXPECT_EQ(got, c.out) << "unit " << c.unit << " request " << c.request;
    }
}

TEST(KvReadWhole, ReadsTheRestOfAKnownSizeOrEverything) {
    const std::string data = "0123456789";
    KV::streamInMemory memory(data.data(), data.size());
    memory.seek(4);
    std::vector<uint8_t> out;
    KV::readWhole(memory, out);
    // Reading starts at the current position, so the first four bytes are missing.
    EXPECT_EQ(std::string(out.begin(), out.end()), "456789");
    trickleStream unsized(data, 3);
    // This source offers no size and is read until it ends. The vector is reused, so its old
    // content must be replaced.
    KV::readWhole(unsized, out);
    EXPECT_EQ(std::string(out.begin(), out.end()), data);
}

TEST(KvSleep, WaitsItsTimeOrEndsOnAbort) {
    const auto start = std::chrono::steady_clock::now();
    KV::sleep(0.05);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(45));
    KV::waitable abort;
    KV::abortScope scope(abort);
    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        abort.set();
    });
    // A negative time sets no limit, so only the abort from the other thread can end this sleep.
    EXPECT_THROW(KV::sleep(-1), KV::user_abort);
    setter.join();
}

} // namespace
