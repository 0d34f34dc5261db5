// The graph layer (connections, the push stream through a graph, state
// waits, the event queue, the reader pin), the graph helpers and the
// player's layers, on fake filters.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <gtest/gtest.h>

#include "plugins/video/input/graph/async_reader.h"
#include "plugins/video/input/graph/ds_helpers.h"
#include "plugins/video/input/graph/ds_player.h"
#include "plugins/video/input/graph/filter_graph.h"
#include "plugins/video/input/graph/tests/fake_filters.h"
#include "plugins/video/tests/support/video_test_env.h"
#include "sdk/testing/main_thread_fakes.h"

using namespace graph;
using namespace graph_test;

namespace {

// Builds small graphs from fake filters and checks result codes, reference counts, delivered
// samples and events. Event callbacks arrive through the held main-thread queue, so a test that
// expects one runs the queue by hand and can look at the state before and after. Streaming tests
// meet the source's and sink's threads through locks and condition variables. The player tests use
// a Chain, in which a ContentLayer wraps a RecordingCommon and a FakeHost takes the subscription;
// Start walks the numbered stages and the destructor closes the chain. The clock tests move a
// HandClock by hand, which makes start times exact.
service_factory_single_t<tam_testing::held_queue, main_thread_queue> g_main_queue;

// Starts the test core before fetching the queue. Tests that raise events call this first even
// when they don't use the result.
tam_testing::held_queue& MainQueue() {
    video_test::core();
    return g_main_queue.get_static_instance();
}

// With no types given the input takes whatever is offered. Out has no such default, because an
// output with an empty table has nothing to offer.
PinSpec In(std::vector<MediaType> types = {}, std::string name = "In") {
    return {PinDirection::input, std::move(name), std::move(types)};
}
PinSpec Out(std::vector<MediaType> types, std::string name = "Out") {
    return {PinDirection::output, std::move(name), std::move(types)};
}

ComPtr<IFilterGraph2> NewGraph() { return CreateFilterGraph(); }

// ASSERT_EQ returns from this helper only: a failed add marks the test as failed, but the test's
// own body goes on.
void Add(const ComPtr<IFilterGraph2>& g, IBaseFilter* f, const char* name) { ASSERT_EQ(g->AddFilter(f, name), S_OK); }

// Release returns the count after its decrement, so the pair leaves the object as it was and
// yields the current count. The number means something only while no other thread takes or drops
// references.
ULONG RefCount(IUnknown* object) {
    object->AddRef();
    return object->Release();
}

} // namespace

// ---- result texts

TEST(GraphResults, TextsHaveNoLineBreaksAndUnknownCodesShowTheirNumber) {
    EXPECT_EQ(HResultText(E_FAIL), "Unspecified error");
    EXPECT_EQ(DsErrorText(E_FAIL), "Unspecified error");
    EXPECT_EQ(DsErrorText(VFW_E_NOT_FOUND), "An object or name was not found.");
    // A code without a text is shown as eight hex digits, so it can still be looked up from a log.
    EXPECT_EQ(DsErrorText(MakeHr(0x80041234)), "Unknown error 0x80041234");
    EXPECT_EQ(static_cast<uint32_t>(VFW_E_NOT_FOUND), 0x80040216u);
    EXPECT_EQ(static_cast<uint32_t>(E_FAIL), 0x80004005u);
}

// ---- connections

TEST(GraphConnect, TheFirstTypeTheInputTakesIsAgreed) {
    auto g = NewGraph();
    // Audio is offered first and the input refuses it, so the agreement has to come from the
    // second offer.
    auto up = FakeFilter::Make({Out({AudioType(), VideoType()})});
    auto down = FakeFilter::Make({In({VideoType()})});
    Add(g, up.Get(), "up");
    Add(g, down.Get(), "down");
    ASSERT_EQ(DsConnectFilters(g.Get(), up.Get(), down.Get()), S_OK);
    MediaType mt;
    ASSERT_EQ(DsGetInputPin(down.Get(), 0)->ConnectionMediaType(&mt), S_OK);
    EXPECT_EQ(mt.majortype, MEDIATYPE_Video);
    // Both ends know each other; a second connect is refused.
    ComPtr<IPin> peer;
    ASSERT_EQ(DsGetInputPin(down.Get(), 0)->ConnectedTo(peer.Put()), S_OK);
    EXPECT_EQ(peer.Get(), DsGetOutputPin(up.Get()));
    EXPECT_EQ(DsConnectFilters(g.Get(), up.Get(), down.Get()), VFW_E_ALREADY_CONNECTED);
}

TEST(GraphConnect, NoCommonTypeLeavesBothPinsUnconnected) {
    auto g = NewGraph();
    auto up = FakeFilter::Make({Out({AudioType()})});
    auto down = FakeFilter::Make({In({VideoType()})});
    Add(g, up.Get(), "up");
    Add(g, down.Get(), "down");
    EXPECT_EQ(DsConnectFilters(g.Get(), up.Get(), down.Get()), VFW_E_NO_ACCEPTABLE_TYPES);
    // Starting at -1 makes a count that is never written show up: the sum would be negative and
    // not the expected 0.
    int connected_in = -1, connected_out = -1;
    DsCountPins(up.Get(), nullptr, nullptr, nullptr, &connected_out);
    DsCountPins(down.Get(), nullptr, nullptr, &connected_in, nullptr);
    EXPECT_EQ(connected_in + connected_out, 0);
}

// The input takes any type and would accept the offer, so membership of the graph is the one thing
// left to fail.
TEST(GraphConnect, AFilterOutsideTheGraphCannotBeConnected) {
    auto g = NewGraph();
    auto up = FakeFilter::Make({Out({VideoType()})});
    auto down = FakeFilter::Make({In()});
    Add(g, up.Get(), "up");
    EXPECT_EQ(DsConnectFilters(g.Get(), up.Get(), down.Get()), VFW_E_NOT_IN_GRAPH);
}

// Connected pins hold references to each other, a cycle that would keep both filters alive unless
// the graph breaks the connection when it goes.
TEST(GraphConnect, ConnectedFiltersAreFreedWithTheGraph) {
    auto up = FakeFilter::Make({Out({VideoType()})});
    auto down = FakeFilter::Make({In()});
    {
        auto g = NewGraph();
        Add(g, up.Get(), "up");
        Add(g, down.Get(), "down");
        ASSERT_EQ(DsConnectFilters(g.Get(), up.Get(), down.Get()), S_OK);
    }
    // Only the test's own references are left: the pins let go of each other.
    EXPECT_EQ(RefCount(up.Get()), 1u);
    EXPECT_EQ(RefCount(down.Get()), 1u);
}

TEST(GraphFilters, TakenNamesGetANumber) {
    auto g = NewGraph();
    auto a = FakeFilter::Make({}), b = FakeFilter::Make({});
    Add(g, a.Get(), "Source");
    Add(g, b.Get(), "Source");
    ComPtr<IBaseFilter> found;
    ASSERT_EQ(g->FindFilterByName("Source 0001", found.Put()), S_OK);
    EXPECT_EQ(found.Get(), static_cast<IBaseFilter*>(b.Get()));
    // A free name doesn't help here: the same filter can't be added to the graph twice.
    EXPECT_EQ(g->AddFilter(a.Get(), "again"), E_INVALIDARG);
}

// ---- streaming through a graph

TEST(GraphStreaming, PausedWaitsForTheFirstSampleAndRunDeliversAllInOrder) {
    auto& queue = MainQueue();
    auto g = NewGraph();
    auto source = MakeObject<CounterSource>(5);
    auto sink = MakeObject<RecordingSink>();
    Add(g, source.Get(), "source");
    Add(g, sink.Get(), "sink");
    ASSERT_EQ(DsConnectFilters(g.Get(), source.Get(), sink.Get()), S_OK);
    auto control = g.As<IMediaControl>();
    auto events = g.As<IMediaEventEx>();
    int notified = 0;
    events->SetNotifyCallback([&] { ++notified; });

    // Tested with SUCCEEDED because pausing may still be under way when the call returns; it
    // completes only once the sink has a sample.
    ASSERT_TRUE(SUCCEEDED(control->Pause()));
    FilterState state;
    // A generous deadline: the wait ends as soon as the first sample is there.
    ASSERT_EQ(control->GetState(60000, &state), S_OK);
    EXPECT_EQ(state, FilterState::paused);
    ASSERT_EQ(control->Run(), S_OK);
    // After this the list of starts is complete and EC_COMPLETE has been sent, so the zero timeout
    // of GetEvent below can't be too early.
    sink->WaitEnded();
    {
        std::lock_guard l(sink->lock);
        EXPECT_EQ(sink->starts, (std::vector<REFERENCE_TIME>{0, 400000, 800000, 1200000, 1600000}));
        // The kernel keeps 15 bytes of the name; the whole one is kept for logs.
        EXPECT_EQ(sink->thread_name, "graph test source thread");
        EXPECT_EQ(sink->kernel_thread_name, "graph test sour");
    }
    long code;
    LONG_PTR p1, p2;
    ASSERT_EQ(events->GetEvent(&code, &p1, &p2, 0), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    // With the one event taken, an empty queue and no time to wait give E_ABORT, which proves that
    // nothing else was reported.
    EXPECT_EQ(events->GetEvent(&code, &p1, &p2, 0), E_ABORT);
    // The notification reaches the main thread only through its queue.
    EXPECT_EQ(notified, 0);
    queue.run_all();
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(control->Stop(), S_OK);
}

TEST(GraphStreaming, StopReturnsWhileTheSinkHoldsAPausedStream) {
    auto g = NewGraph();
    // A thousand samples keep the stream far from its end, so each stop meets a thread that still
    // has work.
    auto source = MakeObject<CounterSource>(1000);
    auto sink = MakeObject<RecordingSink>();
    Add(g, source.Get(), "source");
    Add(g, sink.Get(), "sink");
    ASSERT_EQ(DsConnectFilters(g.Get(), source.Get(), sink.Get()), S_OK);
    auto control = g.As<IMediaControl>();
    // The streaming thread blocks in the sink's Receive and then on the
    // allocator; Stop must end it either way.
    for (int round = 0; round < 3; ++round) {
        control->Pause();
        FilterState state;
        // In the first round the sink answers after its first sample. Later its records are
        // already filled and it answers at once, so those stops can find the thread at an earlier
        // point.
        ASSERT_EQ(control->GetState(60000, &state), S_OK);
        ASSERT_EQ(control->Stop(), S_OK);
        // No waiting is allowed here: the graph must be stopped by the time Stop returns.
        ASSERT_EQ(control->GetState(0, &state), S_OK);
        EXPECT_EQ(state, FilterState::stopped);
    }
}

TEST(GraphStreaming, AFailingFillEndsTheStreamWithAnErrorEvent) {
    MainQueue();
    auto g = NewGraph();
    auto source = MakeObject<CounterSource>(5);
    // Samples 0 and 1 get through and the third call fails, hence the two recorded starts at the
    // end.
    source->fail_at = 2;
    auto sink = MakeObject<RecordingSink>();
    Add(g, source.Get(), "source");
    Add(g, sink.Get(), "sink");
    ASSERT_EQ(DsConnectFilters(g.Get(), source.Get(), sink.Get()), S_OK);
    auto control = g.As<IMediaControl>();
    control->Run();
    // Returns although the source failed, because the sink is still told that the stream has
    // ended.
    sink->WaitEnded();
    auto events = g.As<IMediaEventEx>();
    long code;
    LONG_PTR p1, p2;
    std::vector<long> codes;
    LONG_PTR error = 0;
    // The end of stream (EC_COMPLETE) and the abort come from two threads.
    while (codes.size() < 2 && events->GetEvent(&code, &p1, &p2, 60000) == S_OK) {
        // Either event may come first, so both are collected before anything is checked.
        codes.push_back(code);
        if (code == EC_ERRORABORT) error = p1;
    }
    EXPECT_NE(std::find(codes.begin(), codes.end(), EC_ERRORABORT), codes.end());
    // The event carries the failure code in its first parameter, widened to LONG_PTR; the cast
    // narrows it back for the comparison.
    EXPECT_EQ(static_cast<HRESULT>(error), E_FAIL);
    {
        std::lock_guard l(sink->lock);
        EXPECT_EQ(sink->starts.size(), 2u);
    }
    control->Stop();
}

TEST(GraphStreaming, AStreamFailingDuringStopReportsWithoutBlockingTheStop) {
    MainQueue();
    auto g = NewGraph();
    auto source = MakeObject<CounterSource>(5);
    source->fail_during_stop = true;
    auto sink = MakeObject<RecordingSink>();
    Add(g, source.Get(), "source");
    Add(g, sink.Get(), "sink");
    ASSERT_EQ(DsConnectFilters(g.Get(), source.Get(), sink.Get()), S_OK);
    auto control = g.As<IMediaControl>();
    // This pause can't complete, since FillBuffer waits without delivering a sample. The test
    // therefore watches filling and doesn't ask for the state.
    control->Pause();
    {
        // The stop must find the streaming thread inside FillBuffer: a thread
        // that gets there only after the stop ends without filling anything.
        std::unique_lock l(source->lock);
        // The limit turns a stream that never starts into a failed test instead of a hang. The
        // lock is dropped at the end of the block, because stopping the source needs it.
        ASSERT_TRUE(source->changed.wait_for(l, std::chrono::seconds(60), [&] { return source->filling; }));
    }
    EXPECT_EQ(control->Stop(), S_OK);
    auto events = g.As<IMediaEventEx>();
    long code = 0;
    LONG_PTR p1, p2;
    // Other events may be in the queue as well, so the loop drains it and only notes whether an
    // abort was among them.
    bool aborted = false;
    while (events->GetEvent(&code, &p1, &p2, 0) == S_OK) aborted |= code == EC_ERRORABORT;
    EXPECT_TRUE(aborted);
}

TEST(GraphEvents, ANotifyClearedBeforeItsPostedCallRunsIsNotCalled) {
    auto& queue = MainQueue();
    auto g = NewGraph();
    auto events = g.As<IMediaEventEx>();
    auto sink = g.As<IMediaEventSink>();
    int first = 0, second = 0;
    events->SetNotifyCallback([&] { ++first; });
    sink->Notify(EC_PAUSED, 0, 0);
    // Replaces the callback while a call for the first one is still queued. That queued call must
    // find itself outdated, so run_all leaves first at 0 and brings second to 1.
    events->SetNotifyCallback([&] { ++second; });
    sink->Notify(EC_PAUSED, 0, 0);
    queue.run_all();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    // A null callback switches notification off; the event sent afterwards must not reach the old
    // one.
    events->SetNotifyCallback(nullptr);
    sink->Notify(EC_PAUSED, 0, 0);
    queue.run_all();
    EXPECT_EQ(second, 1);
}

// ---- allocator

TEST(GraphAllocator, AWaitingGetBufferWakesOnReturnAndOnDecommit) {
    auto allocator = MakeObject<MemAllocator>();
    AllocatorProperties actual;
    // One buffer of 16 bytes: a single sample held by the test empties the pool.
    ASSERT_EQ(allocator->SetProperties({1, 16, 1, 0}, &actual), S_OK);
    ASSERT_EQ(allocator->Commit(), S_OK);
    ComPtr<IMediaSample> held;
    ASSERT_EQ(allocator->GetBuffer(held.Put()), S_OK);
    ComPtr<IMediaSample> none;
    // The second argument asks not to wait, so an empty pool answers with VFW_E_TIMEOUT straight
    // away.
    EXPECT_EQ(allocator->GetBuffer(none.Put(), true), VFW_E_TIMEOUT);
    HRESULT waited = E_UNEXPECTED;
    // The thread may reach GetBuffer before or after the test gives the sample back. Both orders
    // end with S_OK, so no sleep is needed to arrange one.
    std::thread waiter([&] {
        // Released when the lambda ends, which puts the only buffer back in time for the test's
        // next GetBuffer after the join.
        ComPtr<IMediaSample> s;
        waited = allocator->GetBuffer(s.Put());
    });
    held.Reset(); // back to the pool: the waiter gets it
    waiter.join();
    EXPECT_EQ(waited, S_OK);
    ASSERT_EQ(allocator->GetBuffer(held.Put()), S_OK);
    // The buffer is out again, so this call can't succeed. Whether it is already waiting or
    // arrives after Decommit, it must end with VFW_E_NOT_COMMITTED.
    std::thread blocked([&] {
        ComPtr<IMediaSample> s;
        waited = allocator->GetBuffer(s.Put());
    });
    allocator->Decommit();
    blocked.join();
    EXPECT_EQ(waited, VFW_E_NOT_COMMITTED);
    // Works although held still owns a sample: being decommitted is enough for new properties.
    EXPECT_EQ(allocator->SetProperties({2, 16, 1, 0}, &actual), S_OK);
}

TEST(GraphAllocator, ALengthAboveTheCapacityIsRefused) {
    auto allocator = MakeObject<MemAllocator>();
    AllocatorProperties actual;
    allocator->SetProperties({1, 16, 1, 0}, &actual);
    allocator->Commit();
    ComPtr<IMediaSample> s;
    ASSERT_EQ(allocator->GetBuffer(s.Put()), S_OK);
    // The buffer holds 16 bytes, so 17 is the first length refused and 16 the last one taken.
    EXPECT_EQ(s->SetActualDataLength(17), E_INVALIDARG);
    EXPECT_EQ(s->SetActualDataLength(16), S_OK);
    REFERENCE_TIME a, b;
    // A sample without times says so with an error, so a caller can't mistake it for one that
    // starts at 0.
    EXPECT_EQ(s->GetTime(&a, &b), VFW_E_SAMPLE_TIME_NOT_SET);
}

// Larger buffers while a sample is out (a picture size change mid-stream):
// every buffer handed out afterwards has the new size, the one that was out
// included once it is back.
TEST(GraphAllocator, LargerBuffersWhileASampleIsOutReplaceEveryOldOne) {
    auto allocator = MakeObject<MemAllocator>();
    AllocatorProperties actual;
    ASSERT_EQ(allocator->SetProperties({2, 16, 1, 0}, &actual), S_OK);
    ASSERT_EQ(allocator->Commit(), S_OK);
    ComPtr<IMediaSample> out;
    ASSERT_EQ(allocator->GetBuffer(out.Put()), S_OK);
    // Decommit and the new size are accepted with one 16 byte sample still in the test's hands.
    ASSERT_EQ(allocator->Decommit(), S_OK);
    ASSERT_EQ(allocator->SetProperties({2, 64, 1, 0}, &actual), S_OK);
    ASSERT_EQ(allocator->Commit(), S_OK);
    // The old sample returns only after the second Commit, when the pool already consists of 64
    // byte buffers, and must not join them.
    out.Reset();
    // Holding both samples together makes the pool hand out two different buffers; a sample
    // dropped after each turn could come back as the same one.
    std::vector<ComPtr<IMediaSample>> held(2);
    for (auto& sample : held) {
        ASSERT_EQ(allocator->GetBuffer(sample.Put(), true), S_OK);
        EXPECT_EQ(sample->GetSize(), 64);
    }
    ComPtr<IMediaSample> third;
    EXPECT_EQ(allocator->GetBuffer(third.Put(), true), VFW_E_TIMEOUT) << "the old sample came back into the pool";
}

// ---- reader pin

namespace {

// Serves reads from a string, so the tests know what each offset must give. Lock and Unlock do
// nothing, and the test below makes its reads from a single thread.
class BytesStream : public AsyncStream {
public:
    explicit BytesStream(std::string b) : bytes(std::move(b)) {}
    HRESULT SetPointer(int64_t p) override {
        // A position equal to the size is allowed, and a read there yields 0 bytes; only positions
        // beyond it fail.
        if (p > static_cast<int64_t>(bytes.size())) return E_FAIL;
        pos = p;
        return S_OK;
    }
    HRESULT Read(uint8_t* buffer, long count, bool, long* read) override {
        // SetPointer keeps pos within the size, so the remainder isn't negative: at position 6 of
        // 10 a request for 8 gives 4.
        const long n = std::min<long>(count, static_cast<long>(bytes.size() - pos));
        std::memcpy(buffer, bytes.data() + pos, n);
        pos += n;
        *read = n;
        // A short read is still S_OK at this level, and the count tells the rest. The S_FALSE that
        // the test sees comes from the reader pin.
        return S_OK;
    }
    int64_t Size(int64_t* available) override {
        if (available) *available = static_cast<int64_t>(bytes.size());
        return static_cast<int64_t>(bytes.size());
    }
    long Alignment() override { return 1; }
    void Lock() override {}
    void Unlock() override {}
    std::string bytes;
    int64_t pos = 0;
};

} // namespace

TEST(GraphReaderPin, AReadAtTheEndGivesTheShortCountThenNothing) {
    // Declared before the filter that is given its address, so it is destroyed after it.
    BytesStream stream("0123456789");
    auto source = MakeObject<AsyncReaderFilter>(kFakeClsid, "Source", &stream);
    // The null subtype doesn't matter, since FakeInput compares major types only.
    auto splitter = FakeFilter::Make({In({MakeMediaType(MEDIATYPE_Stream, GUID{})})});
    auto g = NewGraph();
    Add(g, source.Get(), "Source");
    Add(g, splitter.Get(), "Splitter");
    ASSERT_EQ(DsConnectFilters(g.Get(), source.Get(), splitter.Get()), S_OK);
    ComPtr<IAsyncReader> reader = Query<IAsyncReader>(DsGetOutputPin(source.Get()));
    ASSERT_TRUE(reader);
    uint8_t buffer[8];
    long read = -1;
    EXPECT_EQ(reader->SyncRead(0, 4, buffer, &read), S_OK);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), read), "0123");
    // Only bytes 6 to 9 are left, so 4 of the 8 arrive, and S_FALSE marks the short count.
    EXPECT_EQ(reader->SyncRead(6, 8, buffer, &read), S_FALSE);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), read), "6789");
    EXPECT_EQ(reader->SyncRead(10, 8, buffer, &read), S_FALSE);
    EXPECT_EQ(read, 0);
    int64_t total = 0, available = 0;
    EXPECT_EQ(reader->Length(&total, &available), S_OK);
    EXPECT_EQ(total, 10);
    // From the start of a flush the pin refuses reads, even for a range that was served a moment
    // ago.
    DsGetOutputPin(source.Get())->BeginFlush();
    EXPECT_EQ(reader->SyncRead(0, 4, buffer, &read), VFW_E_WRONG_STATE);
}

// ---- helpers

TEST(DsHelpers, GetPinPastTheLastOfItsDirectionFails) {
    // The input is the filter's second pin, yet it is number 0 below, because DsGetPin counts
    // within one direction.
    auto f = FakeFilter::Make({Out({VideoType()}), In()});
    ComPtr<IPin> pin;
    ASSERT_EQ(DsGetPin(f.Get(), PinDirection::input, 0, pin.Put()), S_OK);
    PinDirection d;
    pin->QueryDirection(&d);
    EXPECT_EQ(d, PinDirection::input);
    // A made-up pointer that is never followed; it shows that a failing call clears the output
    // instead of leaving it as it was.
    IPin* raw = reinterpret_cast<IPin*>(0x1);
    EXPECT_EQ(DsGetPin(f.Get(), PinDirection::input, 1, &raw), E_FAIL);
    EXPECT_EQ(raw, nullptr);
    EXPECT_EQ(DsGetPin(nullptr, PinDirection::input, 0, &raw), E_POINTER);
    EXPECT_EQ(DsGetInputPin(f.Get(), 1), nullptr);
}

TEST(DsHelpers, ConnectFiltersToAFilterWithoutInputsIsNotFound) {
    auto g = NewGraph();
    auto up = FakeFilter::Make({Out({VideoType()})});
    auto down = FakeFilter::Make({Out({VideoType()})});
    Add(g, up.Get(), "up");
    Add(g, down.Get(), "down");
    // The same number that the result text test ties to VFW_E_NOT_FOUND.
    EXPECT_EQ(static_cast<uint32_t>(DsConnectFilters(g.Get(), up.Get(), down.Get())), 0x80040216u);
    EXPECT_EQ(DsConnectFilters(nullptr, up.Get(), down.Get()), E_POINTER);
}

TEST(DsHelpers, FindVideoRendererSkipsAudioSinksAndUnconnectedInputs) {
    auto g = NewGraph();
    auto source = FakeFilter::Make({Out({AudioType()}, "a"), Out({VideoType()}, "v")});
    auto audio_sink = FakeFilter::Make({In({AudioType()})});
    auto idle_sink = FakeFilter::Make({In({VideoType()})});
    auto video_sink = FakeFilter::Make({In({VideoType()})});
    Add(g, source.Get(), "source");
    Add(g, audio_sink.Get(), "audio");
    Add(g, idle_sink.Get(), "idle");
    ASSERT_EQ(g->ConnectDirect(DsGetOutputPin(source.Get()), DsGetInputPin(audio_sink.Get(), 0), nullptr), S_OK);
    ComPtr<IBaseFilter> found;
    // Neither sink qualifies: the audio sink is connected but carries audio, and the idle one
    // takes video but has no connection.
    EXPECT_EQ(DsFindVideoRenderer(g.Get(), found.Put()), E_FAIL);
    EXPECT_FALSE(found);
    Add(g, video_sink.Get(), "video");
    ComPtr<IPin> v;
    // The source's second output is the video one, so it is fetched by number; a helper that takes
    // the first output would get the audio pin.
    ASSERT_EQ(DsGetPin(source.Get(), PinDirection::output, 1, v.Put()), S_OK);
    ASSERT_EQ(g->ConnectDirect(v.Get(), DsGetInputPin(video_sink.Get(), 0), nullptr), S_OK);
    ASSERT_EQ(DsFindVideoRenderer(g.Get(), found.Put()), S_OK);
    EXPECT_EQ(found.Get(), static_cast<IBaseFilter*>(video_sink.Get()));
    int in, out, cin, cout;
    // The return value counts the pins of both directions, and the four outputs split them up: 0
    // inputs, 2 outputs, both outputs connected.
    EXPECT_EQ(DsCountPins(source.Get(), &in, &out, &cin, &cout), 2);
    EXPECT_EQ(std::vector<int>({in, out, cin, cout}), std::vector<int>({0, 2, 0, 2}));
}

TEST(DsHelpers, GetTimeNeedsMediaTimeAndRestoresTheCallersFormat) {
    auto frames_only = MakeObject<FakeSeeking>();
    frames_only->formats = {TIME_FORMAT_FRAME};
    frames_only->current_format = TIME_FORMAT_FRAME;
    // A value no call would produce, to show that a failure sets the result to 0.
    int64_t t = 77;
    EXPECT_EQ(DsGetTime(frames_only.Get(), &t, true), E_NOINTERFACE);
    EXPECT_EQ(t, 0);
    EXPECT_EQ(DsGetTime(nullptr, &t, true), E_NOINTERFACE);

    auto both = MakeObject<FakeSeeking>();
    both->formats = {TIME_FORMAT_FRAME, TIME_FORMAT_MEDIA_TIME};
    both->current_format = TIME_FORMAT_FRAME;
    both->position = 123;
    // The last argument asks for the duration, so 50000000 is expected and not the position 123.
    // Asked in frames, the fake would have said 125.
    ASSERT_EQ(DsGetTime(both.Get(), &t, true), S_OK);
    EXPECT_EQ(t, 50000000);
    EXPECT_EQ(both->current_format, TIME_FORMAT_FRAME);
    EXPECT_EQ(both->format_history, (std::vector<GUID>{TIME_FORMAT_MEDIA_TIME, TIME_FORMAT_FRAME}));
}

TEST(DsHelpers, PreferredMediaTypeKeepsTheFirstOfARepeatedPair) {
    // Both have the same major type and subtype and differ in size alone, so the width tells which
    // of them was kept.
    MediaType first = VideoType(320, 240), second = VideoType(640, 480);
    // A type without a major type must be skipped: here it stands first in the list, and further
    // down it stands alone and gives E_FAIL.
    MediaType no_major = MakeMediaType(GUID{}, MEDIASUBTYPE_I420);
    auto f = FakeFilter::Make({Out({no_major, first, second})});
    MediaType mt;
    ASSERT_EQ(DsPreferredMediaType(DsGetOutputPin(f.Get()), &mt), S_OK);
    VideoFormat vf;
    ASSERT_TRUE(mt.GetFormat(FORMAT_VideoInfo, vf));
    EXPECT_EQ(vf.width, 320);
    auto empty = FakeFilter::Make({Out({no_major})});
    EXPECT_EQ(DsPreferredMediaType(DsGetOutputPin(empty.Get()), &mt), E_FAIL);
}

TEST(DsHelpers, RotNamesEndInThePidAndEachRegistrationHasItsCookie) {
    auto g = NewGraph();
    uint32_t a = 0, b = 0;
    ASSERT_EQ(DsAddToRot(g.Get(), &a, nullptr), S_OK);
    ASSERT_EQ(DsAddToRot(g.Get(), &b, nullptr), S_OK);
    EXPECT_NE(a, 0u);
    EXPECT_NE(a, b);
    char pid[16];
    // The word, a space and eight hex digits make 12 characters, the length cut from the end of
    // the name. With " video" added it is 18.
    std::snprintf(pid, sizeof pid, "pid %08x", static_cast<unsigned>(::getpid()));
    const std::string name = DsRotName(a);
    ASSERT_GE(name.size(), 12u);
    EXPECT_EQ(name.substr(name.size() - 12), pid);
    EXPECT_EQ(name.rfind("FilterGraph ", 0), 0u);
    uint32_t c = 0;
    DsAddToRot(g.Get(), &c, " video");
    EXPECT_EQ(DsRotName(c).substr(DsRotName(c).size() - 18), std::string(pid) + " video");
    // The table holds the graph until each registration ends.
    const ULONG held = RefCount(g.Get());
    EXPECT_EQ(DsRemoveFromRot(a), S_OK);
    // A cookie is good for one removal; the second attempt must be refused and must not release
    // the graph again.
    EXPECT_EQ(DsRemoveFromRot(a), E_INVALIDARG);
    EXPECT_EQ(RefCount(g.Get()), held - 1);
    DsRemoveFromRot(b);
    DsRemoveFromRot(c);
}

TEST(DsHelpers, FindFilterByClsidAndTheClassTexts) {
    constexpr CLSID other{0xE1F1A0B8, 0xBEEE, 0x490D, {0xBA, 0x7C, 0x06, 0x6C, 0x40, 0xB5, 0xE2, 0xB9}};
    auto g = NewGraph();
    auto a = FakeFilter::Make({}), b = FakeFilter::Make({}, other);
    Add(g, a.Get(), "a");
    Add(g, b.Get(), "b");
    EXPECT_EQ(DsFindFilterByClsid(other, g.Get()), static_cast<IBaseFilter*>(b.Get()));
    // FORMAT_None is used simply as an id that neither filter has.
    EXPECT_EQ(DsFindFilterByClsid(FORMAT_None, g.Get()), nullptr);
    EXPECT_EQ(DsGuidText(other), "{E1F1A0B8-BEEE-490D-BA7C-066C40B5E2B9}");
    EXPECT_EQ(DsClsidKeyPath(DsGuidText(other)), "CLSID\\{E1F1A0B8-BEEE-490D-BA7C-066C40B5E2B9}");
    // The recorder has to exist before the call whose message it is to catch.
    video_test::LogRecorder log;
    DsShowPropertyPages(b.Get(), 0);
    ASSERT_EQ(log.records().size(), 1u);
    EXPECT_EQ(log.records()[0].message, "property pages of \"b\": the built-in filters have no property pages");
}

// ---- player layers

namespace {

// A host window of one subscriber.
class FakeHost : public DsFrameMessageMap {
public:
    void AddMessage(uint32_t message) override { messages.push_back(message); }
    // There is room for one subscriber: a second gets 0, the answer for refused, while the first
    // gets a handle other than 0.
    uintptr_t AddMessageMap(DsMessageMap* map) override {
        if (subscriber) return 0;
        subscriber = map;
        return 0x1234;
    }
    // Only the current subscriber can clear the slot, so a map that was refused can't remove
    // another one's subscription.
    void RemoveMessageMap(DsMessageMap* map) override {
        if (subscriber == map) subscriber = nullptr;
    }
    std::vector<uint32_t> messages;
    DsMessageMap* subscriber = nullptr;
};

// An outer layer that answers no stage itself.
class PassLayer : public DsPlayerBase {
public:
    using DsPlayerBase::DsPlayerBase;
};

// The graph the event tests use: records what is freed.
class FreeRecordingGraph : public FilterGraph {
public:
    // Notes the values with which each event is given back, so a test can compare them with the
    // ones the graph sent.
    HRESULT FreeEventParams(long code, LONG_PTR p1, LONG_PTR p2) override {
        freed.push_back({code, p1, p2});
        return S_OK;
    }
    std::vector<std::tuple<long, LONG_PTR, LONG_PTR>> freed;
};

class RecordingCommon : public DsPlayerCommon {
public:
    FreeRecordingGraph* made = nullptr;

protected:
    ComPtr<IFilterGraph2> MakeGraph() override {
        made = new FreeRecordingGraph;
        // Attach takes over the new graph without adding a reference. The plain pointer in made
        // owns nothing and is valid only while the graph is alive.
        return ComPtr<IFilterGraph2>::Attach(made);
    }
};

// The outermost layer: its stage 3 adds a seeking source connected to a
// sink (so that stage 9 keeps both); it answers stages 3 to 6 and 8 and
// changes EC_PAUSED to EC_REPAINT.
class ContentLayer : public DsPlayerControl {
public:
    using DsPlayerControl::DsPlayerControl;
    HRESULT Stage3(const std::string&, const std::shared_ptr<DsStartCancel>&) override {
        filter = MakeObject<SeekingFilter>();
        sink = FakeFilter::Make({In()});
        Graph()->AddFilter(filter.Get(), "Source");
        Graph()->AddFilter(sink.Get(), "Sink");
        // Connecting also covers the two adds above: a filter that didn't get into the graph can't
        // be connected, and stage 3 would fail.
        return DsConnectFilters(Graph().Get(), filter.Get(), sink.Get());
    }
    // A stage that no layer answers ends the start with E_NOTIMPL, as PassLayer shows, so these
    // have to answer even though they do nothing.
    HRESULT Stage4() override { return S_OK; }
    HRESULT Stage5() override { return S_OK; }
    HRESULT Stage6() override { return S_OK; }
    HRESULT Stage8() override { return S_OK; }
    void OnGraphEvent(long& code, LONG_PTR& p1, LONG_PTR& p2) override {
        // The arguments are references, so the change has to come before the base class call that
        // passes the event on. The second parameter stays untouched.
        if (code == EC_PAUSED) {
            code = EC_REPAINT;
            p1 = 99;
        }
        DsPlayerControl::OnGraphEvent(code, p1, p2);
    }
    ComPtr<SeekingFilter> filter;
    ComPtr<FakeFilter> sink;
};

struct Listener final : DsGraphListener {
    std::vector<std::tuple<long, LONG_PTR, LONG_PTR>> seen;
    void OnGraphEvent(long code, LONG_PTR p1, LONG_PTR p2) override { seen.push_back({code, p1, p2}); }
};

// The members are built in this order because outer takes common. The destructor closes the chain
// while all three still exist.
struct Chain {
    std::shared_ptr<RecordingCommon> common = std::make_shared<RecordingCommon>();
    std::shared_ptr<ContentLayer> outer = std::make_shared<ContentLayer>(common);
    std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>();
    Chain() { DsPlayerBase::SetHost(outer, host); }
    HRESULT Start() { return outer->Start("file.mp4", std::make_shared<DsStartCancel>()); }
    ~Chain() { outer->Close(); }
};

} // namespace

TEST(DsPlayer, AnUnansweredStage3FailsTheStartWithItsLogLine) {
    MainQueue();
    struct Case {
        bool cancelled;
        std::size_t lines;
    };
    // Both cases fail with E_NOTIMPL; a start cancelled beforehand differs only in keeping quiet
    // in the log.
    for (const Case c : {Case{false, 1}, Case{true, 0}}) {
        auto chain = std::make_shared<PassLayer>(std::make_shared<DsPlayerCommon>());
        auto cancel = std::make_shared<DsStartCancel>();
        if (c.cancelled) cancel->Abort();
        // Made anew for each case, so the count of lines starts at 0.
        video_test::LogRecorder log;
        EXPECT_EQ(chain->Start("x", cancel), E_NOTIMPL);
        const auto records = log.records();
        ASSERT_EQ(records.size(), c.lines) << c.cancelled;
        if (c.lines) {
            EXPECT_EQ(records[0].message, "video playback start: failed to on stage 3: Not implemented");
            EXPECT_EQ(records[0].severity, util::log::Severity::debug);
        }
        chain->Close();
    }
}

TEST(DsPlayer, OneGraphIsSharedByTheChainAndASecondStartFailsAtStage1) {
    MainQueue();
    Chain chain;
    ASSERT_EQ(chain.Start(), S_OK);
    EXPECT_EQ(chain.outer->Graph(), chain.common->Graph());
    EXPECT_EQ(chain.outer->GetContext(), chain.common->GetContext());
    video_test::LogRecorder log;
    // The first start left a graph in place, so the second is turned away at stage 1 and nothing
    // later runs.
    EXPECT_EQ(chain.outer->Start("again", nullptr), E_UNEXPECTED);
    ASSERT_EQ(log.records().size(), 1u);
    EXPECT_EQ(log.records()[0].message, "video playback start: failed to on stage 1: Catastrophic failure");
    // Stage 2 subscribed to the host with the graph-event message.
    EXPECT_EQ(chain.host->messages, std::vector<uint32_t>{0x8159});
    EXPECT_EQ(chain.host->subscriber, static_cast<DsMessageMap*>(chain.outer.get()));
    // The Chain's destructor closes once more, so Close has to bear being called twice.
    chain.outer->Close();
    EXPECT_EQ(chain.host->subscriber, nullptr);
    EXPECT_FALSE(chain.common->Graph());
}

TEST(DsPlayer, WithoutAHostStage2FailsWithNoInterface) {
    MainQueue();
    auto common = std::make_shared<DsPlayerCommon>();
    // SetHost is left out on purpose of the case: stage 2 then has no window to subscribe to.
    auto outer = std::make_shared<ContentLayer>(common);
    EXPECT_EQ(outer->Start("x", nullptr), E_NOINTERFACE);
    outer->Close();
}

TEST(DsPlayer, Stage9PrunesUnconnectedFiltersAndEmptiesTheContext) {
    MainQueue();
    auto common = std::make_shared<DsPlayerCommon>();
    common->rot_suffix = " test";
    // Runs single stages by hand on the common layer, without an outer layer or a host.
    ASSERT_EQ(common->CreateGraph(nullptr, nullptr), S_OK);
    ASSERT_EQ(common->Stage2("x"), S_OK);
    EXPECT_NE(common->RotCookie(), 0u);
    // Saved because closing ends the registration; the last check looks it up and must find an
    // empty name.
    const uint32_t cookie = common->RotCookie();
    auto g = common->Graph();
    // One connected pin is enough to keep a filter, so this one must survive although its audio
    // output stays free.
    auto up = FakeFilter::Make({Out({VideoType()}), Out({AudioType()}, "a")});
    auto down = FakeFilter::Make({In()});
    auto lonely = FakeFilter::Make({In()});
    Add(g, up.Get(), "up");
    Add(g, down.Get(), "down");
    Add(g, lonely.Get(), "lonely");
    ASSERT_EQ(DsConnectFilters(g.Get(), up.Get(), down.Get()), S_OK);
    common->GetContext()->AddUnconnectedOutputPins(up.Get());
    ASSERT_EQ(common->GetContext()->audio.size(), 1u);
    EXPECT_TRUE(common->GetContext()->video.empty()); // connected already
    EXPECT_EQ(common->Stage9(), S_OK);
    std::vector<ComPtr<IBaseFilter>> left;
    g->EnumFilters(&left);
    // The two connected filters are left; the lonely one has been removed from the graph.
    EXPECT_EQ(left.size(), 2u);
    EXPECT_TRUE(common->GetContext()->audio.empty());
    common->Close();
    EXPECT_EQ(DsRotName(cookie), "");
}

TEST(DsPlayer, TheBuilderCallbackRefusesOnlyItsClass) {
    auto callback = MakeObject<DsFilterExceptions>();
    auto refused = FakeFilter::Make({}, DsFilterExceptions::kRefused);
    auto fine = FakeFilter::Make({});
    EXPECT_EQ(callback->CreatedFilter(refused.Get()), E_FAIL);
    EXPECT_EQ(callback->CreatedFilter(fine.Get()), S_OK);
    // The refusal applies when a filter has been created. Selecting the very same class is still
    // answered with S_OK.
    EXPECT_EQ(callback->SelectedFilter(DsFilterExceptions::kRefused), S_OK);
}

TEST(DsPlayer, SeekToFractionClampsAndNeedsAbsoluteSeeking) {
    MainQueue();
    struct Case {
        float fraction;
        int64_t expected;
    };
    Chain chain;
    ASSERT_EQ(chain.Start(), S_OK);
    auto& seeks = chain.outer->filter->seeking->seeks;
    // Fractions are held within 0 and 1 before they are multiplied: 1.5 gives the full 50000000,
    // -0.2 gives 0, and 0.5 gives 25000000.
    for (const Case c : {Case{1.5f, 50000000}, Case{-0.2f, 0}, Case{0.5f, 25000000}}) {
        chain.outer->SeekToFraction(c.fraction);
        ASSERT_FALSE(seeks.empty());
        EXPECT_EQ(seeks.back(), c.expected) << c.fraction;
    }
    // The duration comes back in seconds: 50000000 units of 100 ns are 5.
    EXPECT_FLOAT_EQ(chain.outer->GetDuration(-1), 5.0f);
    // Forward seeking alone isn't enough. CanSeek must say no, and both ways of seeking must leave
    // the filter untouched.
    chain.outer->filter->seeking->caps = AM_SEEKING_CanSeekForwards | AM_SEEKING_CanGetDuration;
    seeks.clear();
    EXPECT_FALSE(chain.outer->CanSeek());
    chain.outer->SeekToFraction(0.5f);
    chain.outer->SeekTo(10);
    EXPECT_TRUE(seeks.empty());
}

TEST(DsPlayer, SetPausedChangesOnlyAStateThatDiffers) {
    MainQueue();
    Chain chain;
    ASSERT_EQ(chain.Start(), S_OK);
    SeekingFilter& f = *chain.outer->filter.Get();
    auto control = chain.outer->Graph().As<IMediaControl>();
    ASSERT_TRUE(SUCCEEDED(control->Pause()));
    // Taken after the explicit pause, so what follows measures SetPaused alone.
    const int pauses = f.pauses;
    chain.outer->SetPaused(true);
    EXPECT_EQ(f.pauses, pauses);
    // A stopped graph isn't running either, so SetPaused(false) has a difference to act on and
    // causes the first run.
    control->Stop();
    chain.outer->SetPaused(false);
    EXPECT_EQ(f.runs, 1);
    FilterState state;
    control->GetState(0, &state);
    EXPECT_EQ(state, FilterState::running);
    // The graph runs already, so the count must stay at 1.
    chain.outer->SetPaused(false);
    EXPECT_EQ(f.runs, 1);
}

TEST(DsPlayer, ListenersSeeTheChangedEventWhichIsFreedWithTheGraphsValues) {
    auto& queue = MainQueue();
    Chain chain;
    ASSERT_EQ(chain.Start(), S_OK);
    auto first = std::make_shared<Listener>();
    auto gone = std::make_shared<Listener>();
    auto last = std::make_shared<Listener>();
    chain.outer->AddListener(first);
    chain.outer->AddListener(gone);
    chain.outer->AddListener(last);
    auto stranger = std::make_shared<Listener>();
    chain.outer->RemoveListener(stranger); // not in the list: nothing changes
    // Drops the test's reference to the middle listener; the ones before and after it must still
    // be called.
    gone.reset();
    // ContentLayer turns this event into EC_REPAINT with 99 and leaves the 6 alone, which is what
    // both listeners must see.
    chain.outer->Graph().As<IMediaEventSink>()->Notify(EC_PAUSED, 5, 6);
    queue.run_all();
    using Event = std::tuple<long, LONG_PTR, LONG_PTR>;
    EXPECT_EQ(first->seen, (std::vector<Event>{{EC_REPAINT, 99, 6}}));
    EXPECT_EQ(last->seen, (std::vector<Event>{{EC_REPAINT, 99, 6}}));
    // The event's parameters must be given back with the values the graph issued, not with those a
    // layer put in their place.
    EXPECT_EQ(chain.common->made->freed, (std::vector<Event>{{EC_PAUSED, 5, 6}}));
    // A removed listener hears nothing more; the others keep their order.
    chain.outer->RemoveListener(first);
    chain.outer->Graph().As<IMediaEventSink>()->Notify(EC_COMPLETE, 0, 0);
    queue.run_all();
    EXPECT_EQ(first->seen.size(), 1u);
    // The last listener has the repaint and the completion; the removed one stays at its single
    // event.
    EXPECT_EQ(last->seen.size(), 2u);
}

TEST(DsPlayer, AClosedChainTakesNoMoreEvents) {
    auto& queue = MainQueue();
    auto listener = std::make_shared<Listener>();
    ComPtr<IMediaEventSink> sink;
    {
        Chain chain;
        ASSERT_EQ(chain.Start(), S_OK);
        chain.outer->AddListener(listener);
        // This reference keeps the event sink usable beyond the chain, with the call for the event
        // still waiting in the queue.
        sink = chain.outer->Graph().As<IMediaEventSink>();
        sink->Notify(EC_COMPLETE, 0, 0);
    } // closed before the posted call runs
    queue.run_all();
    EXPECT_TRUE(listener->seen.empty());
}

TEST(DsPlayer, VideoSizeIsTheRenderersInputFormat) {
    MainQueue();
    Chain chain;
    ASSERT_EQ(chain.Start(), S_OK);
    long w = 0, h = 0;
    // The start connected only an audio source, so there is no video renderer yet to take a size
    // from.
    EXPECT_FALSE(chain.outer->GetVideoSize(&w, &h));
    auto g = chain.outer->Graph();
    auto up = FakeFilter::Make({Out({VideoType(320, 240)})});
    auto renderer = FakeFilter::Make({In({VideoType()})});
    Add(g, up.Get(), "decoder");
    Add(g, renderer.Get(), "renderer");
    ASSERT_EQ(DsConnectFilters(g.Get(), up.Get(), renderer.Get()), S_OK);
    ASSERT_TRUE(chain.outer->GetVideoSize(&w, &h));
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
}

namespace {

// A clock the test moves by hand.
class HandClock final : public RefCounted<HandClock, IReferenceClock> {
public:
    HRESULT GetTime(REFERENCE_TIME* time) override {
        *time = now;
        return S_OK;
    }
    REFERENCE_TIME now = 0;
};

} // namespace

TEST(GraphClock, RunStartsAtTheClocksTimeAPauseIsNotCountedAndASeekStartsAgain) {
    auto g = NewGraph();
    auto clock = MakeObject<HandClock>();
    auto seeker = MakeObject<SeekingFilter>();
    Add(g, seeker.Get(), "seeker");
    auto media = g.As<IMediaFilter>();
    ASSERT_TRUE(media);
    ASSERT_EQ(media->SetSyncSource(clock.Get()), S_OK);
    // A filter that joins later gets the clock too.
    auto late = MakeObject<SeekingFilter>();
    Add(g, late.Get(), "late");
    EXPECT_EQ(late->Clock().Get(), static_cast<IReferenceClock*>(clock.Get()));
    ComPtr<IReferenceClock> got;
    ASSERT_EQ(media->GetSyncSource(got.Put()), S_OK);
    EXPECT_EQ(got.Get(), static_cast<IReferenceClock*>(clock.Get()));

    auto control = g.As<IMediaControl>();
    // Set before the run: the start time handed to the filters is the clock's time at that moment.
    clock->now = 50'000'000;
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    EXPECT_EQ(seeker->StartTime(), 50'000'000);
    // Paused for 2 s of the clock: the presentation goes on where it stood.
    clock->now = 60'000'000;
    ASSERT_TRUE(SUCCEEDED(control->Pause()));
    clock->now = 80'000'000;
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    // The start moves by the length of the pause: 50000000 + (80000000 - 60000000) = 70000000. The
    // clock minus the start is 10000000 both at the pause and at the resumption.
    EXPECT_EQ(seeker->StartTime(), 70'000'000);
    EXPECT_EQ(media->SetSyncSource(nullptr), VFW_E_NOT_STOPPED) << "not while running";
    // A seek while running: the streams count from 0 again, so does the start.
    clock->now = 90'000'000;
    // The target doesn't enter into the start time, which becomes the clock's 90000000 and not a
    // value shifted by the 40000000 sought.
    int64_t at = 40'000'000;
    ASSERT_TRUE(SUCCEEDED(g.As<IMediaSeeking>()->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr,
                                                              AM_SEEKING_NoPositioning)));
    EXPECT_EQ(seeker->StartTime(), 90'000'000);
    EXPECT_EQ(late->StartTime(), 90'000'000);
    // A seek while paused: the next run starts afresh.
    ASSERT_TRUE(SUCCEEDED(control->Pause()));
    ASSERT_TRUE(SUCCEEDED(g.As<IMediaSeeking>()->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr,
                                                              AM_SEEKING_NoPositioning)));
    // If the pause were still being counted, the start would fall before this time; the seek has
    // discarded that, so it must be exactly the clock's.
    clock->now = 120'000'000;
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    EXPECT_EQ(seeker->StartTime(), 120'000'000);
    EXPECT_EQ(control->Stop(), S_OK);
    // Leaving the graph drops the clock.
    ASSERT_EQ(g->RemoveFilter(late.Get()), S_OK);
    EXPECT_FALSE(late->Clock());
}

TEST(GraphClock, WithoutAClockRunStartsAtZero) {
    auto g = NewGraph();
    auto seeker = MakeObject<SeekingFilter>();
    Add(g, seeker.Get(), "seeker");
    ComPtr<IReferenceClock> got;
    // S_FALSE with an empty pointer is the normal answer for a graph that was given no clock.
    EXPECT_EQ(g.As<IMediaFilter>()->GetSyncSource(got.Put()), S_FALSE);
    EXPECT_FALSE(got);
    ASSERT_TRUE(SUCCEEDED(g.As<IMediaControl>()->Run()));
    EXPECT_EQ(seeker->StartTime(), 0);
    g.As<IMediaControl>()->Stop();
}

TEST(GraphClock, RunAtAGivenStartTakesItAsThePresentationsStart) {
    auto g = NewGraph();
    auto clock = MakeObject<HandClock>();
    auto seeker = MakeObject<SeekingFilter>();
    Add(g, seeker.Get(), "seeker");
    auto media = g.As<IMediaFilter>();
    ASSERT_EQ(media->SetSyncSource(clock.Get()), S_OK);
    clock->now = 90'000'000;
    // The clock stands at 90000000, but the given start is handed on as it is, so the presentation
    // is already 20000000 in.
    ASSERT_TRUE(SUCCEEDED(media->Run(70'000'000)));
    EXPECT_EQ(seeker->StartTime(), 70'000'000);
    FilterState state;
    ASSERT_EQ(g.As<IMediaControl>()->GetState(0, &state), S_OK);
    EXPECT_EQ(state, FilterState::running);
    g.As<IMediaControl>()->Stop();
}
