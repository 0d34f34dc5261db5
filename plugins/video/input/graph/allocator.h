// The memory pool of push connections: samples with their buffers, handed
// out by GetBuffer and returned to the pool when their last reference goes.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "plugins/video/input/graph/interfaces.h"

namespace graph {

class MemAllocator;

// One buffer with its times and flags. Owned by its allocator; a sample
// whose count reaches 0 goes back to the pool instead of being freed.
class MediaSample final : public IMediaSample {
public:
    MediaSample(MemAllocator* owner, long size);

    HRESULT QueryInterface(REFIID id, void** out) override;
    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT GetPointer(uint8_t** buffer) override;
    long GetSize() override;
    HRESULT GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) override;
    HRESULT SetTime(const REFERENCE_TIME* start, const REFERENCE_TIME* stop) override;
    HRESULT IsSyncPoint() override;
    HRESULT SetSyncPoint(bool sync) override;
    HRESULT IsPreroll() override;
    HRESULT SetPreroll(bool preroll) override;
    long GetActualDataLength() override;
    HRESULT SetActualDataLength(long length) override;
    HRESULT GetMediaType(MediaType* mt) override;
    HRESULT SetMediaType(const MediaType* mt) override;
    HRESULT IsDiscontinuity() override;
    HRESULT SetDiscontinuity(bool discontinuity) override;
    HRESULT GetMediaTime(int64_t* start, int64_t* stop) override;
    HRESULT SetMediaTime(const int64_t* start, const int64_t* stop) override;

    // Clears times, flags, type and length (the pool does it on hand-out).
    void ResetProperties();

private:
    friend class MemAllocator;
    MemAllocator* owner_;
    std::atomic<ULONG> refs_{0};
    std::vector<uint8_t> buffer_;
    long length_ = 0;
    std::optional<REFERENCE_TIME> start_, stop_;
    std::optional<int64_t> media_start_, media_stop_;
    bool sync_ = false, preroll_ = false, discontinuity_ = false;
    std::optional<MediaType> type_;
};

// A fixed pool: SetProperties while decommitted, Commit makes the buffers,
// GetBuffer blocks until one is free. Decommit wakes the waiters; the pool
// frees itself when its own count and every sample's are gone.
class MemAllocator final : public RefCounted<MemAllocator, IMemAllocator> {
public:
    MemAllocator();
    ~MemAllocator() override;

    HRESULT SetProperties(const AllocatorProperties& request, AllocatorProperties* actual) override;
    HRESULT GetProperties(AllocatorProperties* props) override;
    HRESULT Commit() override;
    HRESULT Decommit() override;
    HRESULT GetBuffer(IMediaSample** sample, bool no_wait = false) override;

private:
    friend class MediaSample;
    // A sample's count reached 0: back into the free list.
    void ReturnSample(MediaSample* sample);

    std::mutex lock_; // guards everything below
    std::condition_variable freed_;
    AllocatorProperties props_;
    bool committed_ = false;
    std::vector<std::unique_ptr<MediaSample>> samples_;
    std::vector<MediaSample*> free_;
};

} // namespace graph
