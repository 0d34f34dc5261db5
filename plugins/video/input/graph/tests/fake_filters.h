// Filters made for the graph tests: a filter whose pins are described by a
// table (direction, name, the types they offer or accept), a push source
// of timed samples, a sink that records what reaches it and holds paused
// until its first sample, and a seeking interface with chosen formats.
// Header only.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/zcl/threads/threads.h"
#include "plugins/video/input/graph/allocator.h"
#include "plugins/video/input/graph/base_filter.h"
#include "plugins/video/input/graph/push_pin.h"

namespace graph_test {

using namespace graph;

// Supplies scripted filters, pins and a seeking object built on the graph's base classes, so that
// tests run the real connection, streaming and state code. A FakeFilter turns a table of PinSpec
// rows into pins that answer type questions from their own row. For streaming, CounterSource fills
// samples on its push pin's thread, and RecordingSink notes them under its lock and holds that
// thread while the sink is paused. Tests set the source's public fields before starting the graph
// and wait on the condition variables instead of sleeping. FakeSeeking keeps its answers in plain
// fields, and SeekingFilter forwards its seeking interface to one.
inline constexpr CLSID kFakeClsid{0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};

// The size goes only into the format block, which the fake pins don't compare. VideoType(320, 240)
// and VideoType(640, 480) therefore match each other and differ only once the VideoFormat is read
// back.
inline MediaType VideoType(int width = 320, int height = 240) {
    MediaType mt = MakeMediaType(MEDIATYPE_Video, MEDIASUBTYPE_I420);
    VideoFormat f;
    f.width = width;
    f.height = height;
    // The same step that CounterSource puts between its samples: in units of 100 ns it is 40 ms,
    // or 25 pictures a second.
    f.avg_time_per_frame = 400000;
    mt.SetFormat(FORMAT_VideoInfo, f);
    return mt;
}
inline MediaType AudioType() { return MakeMediaType(MEDIATYPE_Audio, FourccSubtype(1)); }

// Row order in the table becomes pin order in the filter, and each pin keeps its own copy of its
// row.
struct PinSpec {
    PinDirection direction;
    std::string name;
    // Output: offered in this order. Input: the major types taken (empty: any).
    std::vector<MediaType> types;
};

// Declared ahead because FakeInput's constructor takes a FakeFilter pointer, while FakeFilter's
// constructor creates FakeInput objects.
class FakeFilter;

class FakeInput : public BaseInputPin {
public:
    FakeInput(FakeFilter* f, std::recursive_mutex* lock, PinSpec spec);
    // Compares the major type alone, so an input given VideoType() takes video of whatever
    // subtype. S_FALSE refuses without being a failure code; a caller has to compare with S_OK,
    // since SUCCEEDED would be true for both answers.
    HRESULT CheckMediaType(const MediaType& mt) override {
        if (spec_.types.empty()) return S_OK;
        for (auto& t : spec_.types)
            if (t.majortype == mt.majortype) return S_OK;
        return S_FALSE;
    }
    // Serves type enumeration by position. An empty table offers nothing here, although
    // CheckMediaType then takes everything.
    HRESULT GetMediaType(int position, MediaType* mt) override {
        if (position < 0) return E_INVALIDARG;
        if (position >= static_cast<int>(spec_.types.size())) return VFW_S_NO_MORE_ITEMS;
        *mt = spec_.types[position];
        return S_OK;
    }

private:
    PinSpec spec_;
};

class FakeOutput : public BaseOutputPin {
public:
    // The base class is initialised before spec_, so spec.name is read while spec is still whole
    // and only then is spec moved from.
    FakeOutput(BaseFilter* f, std::recursive_mutex* lock, PinSpec spec)
        : BaseOutputPin(f, lock, spec.name), spec_(std::move(spec)) {}
    // Stricter than FakeInput: the subtype has to match too, so an output agrees only to types
    // like those in its own row.
    HRESULT CheckMediaType(const MediaType& mt) override {
        for (auto& t : spec_.types)
            if (t.majortype == mt.majortype && t.subtype == mt.subtype) return S_OK;
        return S_FALSE;
    }
    HRESULT GetMediaType(int position, MediaType* mt) override {
        if (position < 0) return E_INVALIDARG;
        if (position >= static_cast<int>(spec_.types.size())) return VFW_S_NO_MORE_ITEMS;
        *mt = spec_.types[position];
        return S_OK;
    }
    // Fills in the request and leaves the allocator argument alone. FakeFilter has no thread that
    // would use these buffers.
    HRESULT DecideBufferSize(IMemAllocator*, AllocatorProperties* request) override {
        request->buffers = 2;
        request->buffer_size = 1024;
        return S_OK;
    }

private:
    PinSpec spec_;
};

// Pins from a table; counts the state calls it gets.
class FakeFilter : public BaseFilter {
public:
    explicit FakeFilter(std::vector<PinSpec> specs, const CLSID& clsid = kFakeClsid, std::string name = "Fake")
        : BaseFilter(clsid, std::move(name)) {
        // Each pin gets a plain pointer to the filter and to its lock_, so a pin must not outlive
        // the filter. pins_ owns them and goes away with it.
        for (auto& s : specs) {
            if (s.direction == PinDirection::input)
                pins_.push_back(std::make_unique<FakeInput>(this, &lock_, s));
            else
                pins_.push_back(std::make_unique<FakeOutput>(this, &lock_, s));
        }
    }
    static ComPtr<FakeFilter> Make(std::vector<PinSpec> specs, const CLSID& clsid = kFakeClsid) {
        return MakeObject<FakeFilter>(std::move(specs), clsid);
    }
    int GetPinCount() override { return static_cast<int>(pins_.size()); }
    // An index outside the table, negative ones included, gives nullptr. The pointer returned is
    // borrowed, as pins_ keeps ownership.
    BasePin* GetPin(int n) override { return n >= 0 && n < GetPinCount() ? pins_[n].get() : nullptr; }
    // Counts before the base class acts, so a call that fails or changes nothing is counted as
    // well. That lets a test prove that a needless state request never reached the filter.
    HRESULT Pause() override {
        ++pauses;
        return BaseFilter::Pause();
    }
    HRESULT Run(REFERENCE_TIME start) override {
        ++runs;
        return BaseFilter::Run(start);
    }
    int pauses = 0, runs = 0;

private:
    std::vector<std::unique_ptr<BasePin>> pins_;
};

// Defined down here because turning a FakeFilter pointer into a base class pointer needs the
// complete class.
inline FakeInput::FakeInput(FakeFilter* f, std::recursive_mutex* lock, PinSpec spec)
    : BaseInputPin(f, lock, spec.name), spec_(std::move(spec)) {}

// Delivers `count` samples 400000 apart on its streaming thread, then ends
// the stream; `fail_at` makes FillBuffer fail with E_FAIL at that sample.
class CounterSource : public BaseFilter {
public:
    class Pin : public PushPin {
    public:
        // At 24 characters the thread name is longer than the 15 the kernel keeps, so a test can
        // tell the full name from the cut one.
        Pin(CounterSource* f) : PushPin(f, &f->FilterLock(), "Out", "graph test source thread"), source_(f) {}
        HRESULT CheckMediaType(const MediaType& mt) override { return mt.majortype == MEDIATYPE_Video ? S_OK : S_FALSE; }
        HRESULT GetMediaType(int position, MediaType* mt) override {
            if (position < 0) return E_INVALIDARG;
            if (position > 0) return VFW_S_NO_MORE_ITEMS;
            *mt = VideoType();
            return S_OK;
        }
        HRESULT DecideBufferSize(IMemAllocator*, AllocatorProperties* request) override {
            request->buffers = 2;
            request->buffer_size = 64;
            return S_OK;
        }
        // Raises stopping before the base class runs, because stopping waits for the streaming
        // thread, which may itself be waiting in FillBuffer for this flag. In the opposite order
        // neither would go on. The inner block frees the lock first, since FillBuffer must take it
        // again to wake.
        HRESULT Inactive() override {
            {
                std::lock_guard g(source_->lock);
                source_->stopping = true;
                source_->changed.notify_all();
            }
            return PushPin::Inactive();
        }
        // Restarts the numbering with the thread, so a source that is stopped and paused again
        // sends from time 0.
        HRESULT OnThreadStartPlay() override {
            next_ = 0;
            return S_OK;
        }
        HRESULT FillBuffer(IMediaSample* sample) override {
            if (source_->fail_during_stop) {
                // Fails while Stop holds the filter lock and waits for this thread.
                std::unique_lock g(source_->lock);
                source_->filling = true;
                source_->changed.notify_all();
                // Waits on the flag and not on the bare notification, so a stop that came first,
                // or a spurious wake-up, is handled too. The wait gives up the lock, which lets
                // the test read filling and Inactive set stopping.
                source_->changed.wait(g, [&] { return source_->stopping; });
                return E_FAIL;
            }
            // The end is tested before the failure: with count 5, samples 0 to 4 go out and the
            // sixth call ends the stream, so a fail_at of 5 would have no effect.
            if (next_ >= source_->count) return S_FALSE;
            if (next_ == source_->fail_at) return E_FAIL;
            // Each stop time is the next start time, without a gap: sample 2 covers 800000 to
            // 1200000.
            REFERENCE_TIME start = next_ * 400000, stop = start + 400000;
            sample->SetTime(&start, &stop);
            uint8_t* p;
            sample->GetPointer(&p);
            // One byte of the 64 is used, and it holds the sample's number modulo 256.
            p[0] = static_cast<uint8_t>(next_);
            sample->SetActualDataLength(1);
            ++next_;
            return S_OK;
        }

    private:
        CounterSource* source_;
        int next_ = 0;
    };

    explicit CounterSource(int n) : BaseFilter(kFakeClsid, "Counter"), count(n), pin_(this) {}
    int GetPinCount() override { return 1; }
    BasePin* GetPin(int n) override { return n == 0 ? &pin_ : nullptr; }

    int count;
    // The numbering starts at 0, so -1 matches no sample and means no failure.
    int fail_at = -1;
    // Set this before the graph starts, because FillBuffer reads it without taking the lock.
    bool fail_during_stop = false;
    std::mutex lock; // guards stopping and filling
    std::condition_variable changed;
    bool stopping = false;
    bool filling = false; // FillBuffer waits for the stop (fail_during_stop)

private:
    // Declared last, so that it is built after the lock and flags it reaches through source_ and
    // destroyed before them.
    Pin pin_;
};

// Records the times of what arrives and the thread it arrives on. While
// paused it holds each sample's delivery until it runs or stops, so that
// pausing completes (GetState S_OK) only once a sample is there.
class RecordingSink : public BaseFilter {
public:
    class Pin : public BaseInputPin {
    public:
        Pin(RecordingSink* f) : BaseInputPin(f, &f->FilterLock(), "In"), sink_(f) {}
        HRESULT CheckMediaType(const MediaType& mt) override { return mt.majortype == MEDIATYPE_Video ? S_OK : S_FALSE; }
        // Runs on the source's streaming thread. The base class decides first, and a sample it
        // doesn't answer with S_OK is passed over without being recorded.
        HRESULT Receive(IMediaSample* sample) override {
            HRESULT hr = BaseInputPin::Receive(sample);
            if (hr != S_OK) return hr;
            REFERENCE_TIME start = 0, stop = 0;
            sample->GetTime(&start, &stop);
            std::unique_lock g(sink_->lock);
            sink_->starts.push_back(start);
            sink_->thread_name = zcl::current_thread_name();
            char kernel_name[32] = {};
            pthread_getname_np(pthread_self(), kernel_name, sizeof kernel_name);
            sink_->kernel_thread_name = kernel_name;
            // Wakes GetState, which waits for a first sample, before this thread goes to sleep
            // itself. The wait releases the lock, so the records stay readable while the sample is
            // held.
            sink_->changed.notify_all();
            sink_->changed.wait(g, [&] { return sink_->State() != FilterState::paused; });
            // The hold ends by a run or by a stop; S_FALSE after a stop tells the source to send
            // no more.
            return sink_->State() == FilterState::stopped ? S_FALSE : S_OK;
        }
        // Sends EC_COMPLETE before setting ended, so a test that returns from WaitEnded can fetch
        // the event without waiting for it.
        HRESULT EndOfStream() override {
            BaseInputPin::EndOfStream();
            sink_->NotifyEvent(EC_COMPLETE, 0, 0);
            std::lock_guard g(sink_->lock);
            sink_->ended = true;
            sink_->changed.notify_all();
            return S_OK;
        }

    private:
        RecordingSink* sink_;
    };

    RecordingSink() : BaseFilter(kFakeClsid, "Sink"), pin_(this) {}
    int GetPinCount() override { return 1; }
    BasePin* GetPin(int n) override { return n == 0 ? &pin_ : nullptr; }

    HRESULT Stop() override {
        {
            std::lock_guard g(lock);
            // Has to come before the base class's Stop, because the streaming thread may be held
            // in Receive and must be let go for the stop to finish. Changing the state under the
            // lock keeps Receive from testing the old state and then missing the notification.
            state_ = FilterState::stopped;
            changed.notify_all();
        }
        return BaseFilter::Stop();
    }
    HRESULT Run(REFERENCE_TIME start) override {
        // The state changes first and the notification follows under the lock. A Receive that saw
        // paused is asleep by the time the lock is free, so the wake-up can't fall between its
        // test and its sleep.
        HRESULT hr = BaseFilter::Run(start);
        std::lock_guard g(lock);
        changed.notify_all();
        return hr;
    }
    // Paused is intermediate until a sample or the end has arrived.
    HRESULT GetState(uint32_t timeout_ms, FilterState* state) override {
        *state = State();
        if (*state != FilterState::paused) return S_OK;
        std::unique_lock g(lock);
        // The end of the stream counts as an arrival, so a stream without samples can complete its
        // pause too. A timeout of 0 only tests the condition.
        const bool done = changed.wait_for(g, std::chrono::milliseconds(timeout_ms),
                                           [&] { return !starts.empty() || ended || State() != FilterState::paused; });
        return done ? S_OK : VFW_S_STATE_INTERMEDIATE;
    }
    // Waits (without a time limit: the test's own timeout ends a hang) for
    // the end of the stream.
    void WaitEnded() {
        std::unique_lock g(lock);
        changed.wait(g, [&] { return ended; });
    }

    std::mutex lock; // guards the records below
    std::condition_variable changed;
    std::vector<REFERENCE_TIME> starts;
    std::string thread_name, kernel_thread_name;
    bool ended = false;

private:
    Pin pin_;
};

// A seeking interface with a chosen set of formats, in the format it was
// left in; records SetPositions.
class FakeSeeking : public RefCounted<FakeSeeking, IMediaSeeking> {
public:
    // Must not be empty: the front entry is the preferred format.
    std::vector<GUID> formats{TIME_FORMAT_MEDIA_TIME};
    GUID current_format = TIME_FORMAT_MEDIA_TIME;
    uint32_t caps = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanGetDuration;
    int64_t duration = 50000000, position = 0;
    std::vector<int64_t> seeks;
    // Gets each accepted format in turn, which shows whether a helper put the caller's format
    // back.
    std::vector<GUID> format_history;

    HRESULT GetCapabilities(uint32_t* c) override {
        *c = caps;
        return S_OK;
    }
    HRESULT CheckCapabilities(uint32_t* c) override {
        // Keeps the request before the mask overwrites it. With the default caps, asking for
        // absolute and forward seeking leaves the absolute bit and gives S_FALSE; asking only for
        // forward seeking leaves 0 and gives E_FAIL.
        const uint32_t wanted = *c;
        *c &= caps;
        return *c == wanted ? S_OK : (*c ? S_FALSE : E_FAIL);
    }
    HRESULT IsFormatSupported(const GUID& f) override {
        for (auto& g : formats)
            if (g == f) return S_OK;
        return S_FALSE;
    }
    HRESULT QueryPreferredFormat(GUID* f) override {
        *f = formats.front();
        return S_OK;
    }
    HRESULT GetTimeFormat(GUID* f) override {
        *f = current_format;
        return S_OK;
    }
    HRESULT SetTimeFormat(const GUID& f) override {
        // A refused format leaves both the current format and the history as they were.
        if (IsFormatSupported(f) != S_OK) return E_INVALIDARG;
        current_format = f;
        format_history.push_back(f);
        return S_OK;
    }
    // The answer depends on the current format: 50000000 in media time, and 50000000 / 400000 =
    // 125 in another one. A caller that forgets to switch formats gets a visibly different number.
    HRESULT GetDuration(int64_t* d) override {
        *d = current_format == TIME_FORMAT_MEDIA_TIME ? duration : duration / 400000;
        return S_OK;
    }
    HRESULT GetStopPosition(int64_t* s) override { return GetDuration(s); }
    HRESULT GetCurrentPosition(int64_t* c) override {
        *c = position;
        return S_OK;
    }
    HRESULT SetPositions(int64_t* current, uint32_t flags, int64_t*, uint32_t) override {
        // The mask drops modifier bits before the comparison. Relative moves, and calls without a
        // current position, return S_OK but leave no record, and the stop position is ignored.
        if ((flags & AM_SEEKING_PositioningBitsMask) == AM_SEEKING_AbsolutePositioning && current) {
            seeks.push_back(*current);
            position = *current;
        }
        return S_OK;
    }
    HRESULT GetPositions(int64_t* c, int64_t* s) override {
        if (c) *c = position;
        if (s) *s = duration;
        return S_OK;
    }
    HRESULT SetRate(double) override { return S_OK; }
    HRESULT GetRate(double* r) override {
        *r = 1.0;
        return S_OK;
    }
};

// A filter of one audio output that seeks through a FakeSeeking.
class SeekingFilter : public FakeFilter, public IMediaSeeking {
public:
    SeekingFilter() : FakeFilter({{PinDirection::output, "Out", {AudioType()}}}), seeking(MakeObject<FakeSeeking>()) {}
    GRAPH_FORWARD_REFS(FakeFilter)
    HRESULT QueryInterface(REFIID id, void** out) override {
        // Tested before the macro below, which may have to store a pointer through out.
        if (!out) return E_POINTER;
        GRAPH_ANSWER(IMediaSeeking)
        return FakeFilter::QueryInterface(id, out);
    }

    // These methods only forward, so what the graph asks of the filter can be read from the fields
    // of seeking.
    HRESULT GetCapabilities(uint32_t* c) override { return seeking->GetCapabilities(c); }
    HRESULT CheckCapabilities(uint32_t* c) override { return seeking->CheckCapabilities(c); }
    HRESULT IsFormatSupported(const GUID& f) override { return seeking->IsFormatSupported(f); }
    HRESULT QueryPreferredFormat(GUID* f) override { return seeking->QueryPreferredFormat(f); }
    HRESULT GetTimeFormat(GUID* f) override { return seeking->GetTimeFormat(f); }
    HRESULT SetTimeFormat(const GUID& f) override { return seeking->SetTimeFormat(f); }
    HRESULT GetDuration(int64_t* d) override { return seeking->GetDuration(d); }
    HRESULT GetStopPosition(int64_t* s) override { return seeking->GetStopPosition(s); }
    HRESULT GetCurrentPosition(int64_t* c) override { return seeking->GetCurrentPosition(c); }
    HRESULT SetPositions(int64_t* c, uint32_t cf, int64_t* s, uint32_t sf) override {
        return seeking->SetPositions(c, cf, s, sf);
    }
    HRESULT GetPositions(int64_t* c, int64_t* s) override { return seeking->GetPositions(c, s); }
    HRESULT SetRate(double r) override { return seeking->SetRate(r); }
    HRESULT GetRate(double* r) override { return seeking->GetRate(r); }

    // Public so that tests can change caps or formats and read the recorded seeks through the
    // filter.
    ComPtr<FakeSeeking> seeking;
};

} // namespace graph_test
