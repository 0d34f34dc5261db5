// The memory pool of push connections and its samples.
#include "plugins/video/input/graph/allocator.h"

#include <algorithm>

namespace graph {

// ---- MediaSample

MediaSample::MediaSample(MemAllocator* owner, long size) : owner_(owner), buffer_(static_cast<std::size_t>(size)) {}

// The out pointer is cleared before the id is compared, so an unknown interface leaves null
// behind.
HRESULT MediaSample::QueryInterface(REFIID id, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (id == IUnknown::iid || id == IMediaSample::iid) {
        *out = static_cast<IMediaSample*>(this);
        // The reference belongs to the caller, who gives it back with Release.
        AddRef();
        return S_OK;
    }
    return E_NOINTERFACE;
}

// The count is 0 while the sample lies in the pool; GetBuffer sets it to 1 on hand-out.
ULONG MediaSample::AddRef() { return ++refs_; }

// The count is copied first because ReturnSample may destroy this sample or let another thread
// take it. No member may be touched after that call.
ULONG MediaSample::Release() {
    const ULONG left = --refs_;
    if (left == 0) owner_->ReturnSample(this);
    return left;
}

HRESULT MediaSample::GetPointer(uint8_t** buffer) {
    if (!buffer) return E_POINTER;
    *buffer = buffer_.data();
    return S_OK;
}

long MediaSample::GetSize() { return static_cast<long>(buffer_.size()); }

// Without a stop time the sample is reported as one unit long: a start of 500 alone gives 500 to
// 501.
HRESULT MediaSample::GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) {
    if (!start || !stop) return E_POINTER;
    if (!start_) return VFW_E_SAMPLE_TIME_NOT_SET;
    *start = *start_;
    *stop = stop_ ? *stop_ : *start_ + 1;
    return S_OK;
}

// Replaces both times. A null start clears them, and a stop without a start is dropped.
HRESULT MediaSample::SetTime(const REFERENCE_TIME* start, const REFERENCE_TIME* stop) {
    start_.reset();
    stop_.reset();
    if (start) start_ = *start;
    if (start && stop) stop_ = *stop;
    return S_OK;
}

// S_FALSE is a success code, so callers of the flag getters must compare with S_OK; SUCCEEDED
// would be true either way.
HRESULT MediaSample::IsSyncPoint() { return sync_ ? S_OK : S_FALSE; }
HRESULT MediaSample::SetSyncPoint(bool sync) {
    sync_ = sync;
    return S_OK;
}
HRESULT MediaSample::IsPreroll() { return preroll_ ? S_OK : S_FALSE; }
HRESULT MediaSample::SetPreroll(bool preroll) {
    preroll_ = preroll;
    return S_OK;
}
long MediaSample::GetActualDataLength() { return length_; }

// The length may be 0 up to the full buffer size; a refused value leaves the old one in place.
HRESULT MediaSample::SetActualDataLength(long length) {
    if (length < 0 || length > GetSize()) return E_INVALIDARG;
    length_ = length;
    return S_OK;
}

// S_FALSE means that the sample carries no type of its own and *mt is untouched.
// BaseInputPin::TakeSampleType relies on this.
HRESULT MediaSample::GetMediaType(MediaType* mt) {
    if (!mt) return E_POINTER;
    if (!type_) return S_FALSE;
    *mt = *type_;
    return S_OK;
}

// Null removes the type, so the sample again says nothing about a format change.
HRESULT MediaSample::SetMediaType(const MediaType* mt) {
    if (mt)
        type_ = *mt;
    else
        type_.reset();
    return S_OK;
}

HRESULT MediaSample::IsDiscontinuity() { return discontinuity_ ? S_OK : S_FALSE; }
HRESULT MediaSample::SetDiscontinuity(bool discontinuity) {
    discontinuity_ = discontinuity;
    return S_OK;
}

// Follows the same rule as GetTime: a missing stop reads as start + 1.
HRESULT MediaSample::GetMediaTime(int64_t* start, int64_t* stop) {
    if (!start || !stop) return E_POINTER;
    if (!media_start_) return VFW_E_SAMPLE_TIME_NOT_SET;
    *start = *media_start_;
    *stop = media_stop_ ? *media_stop_ : *media_start_ + 1;
    return S_OK;
}

HRESULT MediaSample::SetMediaTime(const int64_t* start, const int64_t* stop) {
    media_start_.reset();
    media_stop_.reset();
    if (start) media_start_ = *start;
    if (start && stop) media_stop_ = *stop;
    return S_OK;
}

// The buffer bytes stay as the last user left them; only length_ going to 0 marks them as not
// valid.
void MediaSample::ResetProperties() {
    length_ = 0;
    start_.reset();
    stop_.reset();
    media_start_.reset();
    media_stop_.reset();
    sync_ = preroll_ = discontinuity_ = false;
    type_.reset();
}

// ---- MemAllocator

MemAllocator::MemAllocator() = default;

MemAllocator::~MemAllocator() = default;

// Only records the wish; the samples are made or replaced by the next Commit. A committed pool
// refuses, so a change needs Decommit first, and a refused request leaves the old properties
// standing.
HRESULT MemAllocator::SetProperties(const AllocatorProperties& request, AllocatorProperties* actual) {
    if (!actual) return E_POINTER;
    std::lock_guard g(lock_);
    if (committed_) return VFW_E_WRONG_STATE;
    if (request.buffers <= 0 || request.buffer_size <= 0) return E_INVALIDARG;
    props_ = request;
    if (props_.align <= 0) props_.align = 1;
    *actual = props_;
    return S_OK;
}

HRESULT MemAllocator::GetProperties(AllocatorProperties* props) {
    if (!props) return E_POINTER;
    std::lock_guard g(lock_);
    *props = props_;
    return S_OK;
}

// A second Commit is a no-op, and one before a successful SetProperties fails because there is no
// buffer count yet.
HRESULT MemAllocator::Commit() {
    std::lock_guard g(lock_);
    if (committed_) return S_OK;
    if (props_.buffers <= 0) return VFW_E_WRONG_STATE;
    // With every sample home and new properties, the pool is made afresh.
    // Otherwise the free samples of another size go now and those still out
    // when they come back (ReturnSample); only missing ones are made.
    if (free_.size() == samples_.size() && !samples_.empty() &&
        (samples_.front()->GetSize() != props_.buffer_size || static_cast<long>(samples_.size()) != props_.buffers)) {
        free_.clear();
        samples_.clear();
    }
    std::vector<MediaSample*> stale;
    for (MediaSample* s : free_)
        if (s->GetSize() != props_.buffer_size) stale.push_back(s);
    if (!stale.empty()) {
        // The free list holds plain pointers into samples_, so it is purged first, while the
        // samples it asks for their size still exist.
        std::erase_if(free_, [&](MediaSample* s) { return s->GetSize() != props_.buffer_size; });
        std::erase_if(samples_, [&](const std::unique_ptr<MediaSample>& s) {
            return std::find(stale.begin(), stale.end(), s.get()) != stale.end();
        });
    }
    // Samples still out count too if their size fits. With 4 buffers wanted and 3 of the right
    // size, wherever they are, one new sample is made.
    long have = 0;
    for (const auto& s : samples_)
        if (s->GetSize() == props_.buffer_size) ++have;
    for (long i = have; i < props_.buffers; ++i) {
        samples_.push_back(std::make_unique<MediaSample>(this, props_.buffer_size));
        free_.push_back(samples_.back().get());
    }
    committed_ = true;
    return S_OK;
}

// Samples that are out stay valid and come home later. Waiting GetBuffer calls wake up, see
// committed_ false and return VFW_E_NOT_COMMITTED.
HRESULT MemAllocator::Decommit() {
    std::lock_guard g(lock_);
    committed_ = false;
    freed_.notify_all();
    return S_OK;
}

HRESULT MemAllocator::GetBuffer(IMediaSample** sample, bool no_wait) {
    if (!sample) return E_POINTER;
    *sample = nullptr;
    std::unique_lock g(lock_);
    // The state is tested again after each wake-up, since another thread may have taken the sample
    // or Decommit may have been the cause.
    for (;;) {
        if (!committed_) return VFW_E_NOT_COMMITTED;
        if (!free_.empty()) break;
        if (no_wait) return VFW_E_TIMEOUT;
        freed_.wait(g);
    }
    MediaSample* s = free_.back();
    free_.pop_back();
    s->ResetProperties();
    // A sample out of the pool holds a reference on the pool.
    AddRef();
    // This single reference is the caller's; releasing it sends the sample back through
    // ReturnSample.
    s->refs_ = 1;
    *sample = s;
    return S_OK;
}

void MemAllocator::ReturnSample(MediaSample* sample) {
    {
        std::lock_guard g(lock_);
        if (sample->GetSize() != props_.buffer_size) {
            // Out while the buffers changed size: not of this pool any more.
            std::erase_if(samples_, [&](const std::unique_ptr<MediaSample>& s) { return s.get() == sample; });
        } else {
            // Happens in a decommitted pool as well, so that the next Commit finds the sample and
            // need not make another.
            free_.push_back(sample);
            freed_.notify_one();
        }
    }
    // Gives back the reference taken in GetBuffer. It may be the last one and delete the pool, so
    // the lock inside the pool must be released by then.
    Release();
}

} // namespace graph
