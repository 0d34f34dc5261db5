// One subtitle track as a pin ("OutputSS"): its cues pushed as timed UTF-8
// samples of the subtitle type, from the first cue not ended at the start
// position, following seeks and rate changes. Delivery starts when the
// track's text is set and restarts after every change.
//
// Threads: fill buffer and thread create on the pin's worker; SetSubtitles
// on the subtitle filter's caller; seeking on the graph's threads. All take
// the stream's lock around cues, index and seeking values; restarts run
// without it.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "plugins/video/input/graph/filters/custom_stream.h"
#include "plugins/video/input/graph/filters/subtitles_shifted.h"

namespace graph {

class CSubtitleStream final : public CCustomStream, public IMediaSeeking {
public:
    // hr is set to S_OK. language: its first 3 bytes are kept, "eng" when
    // empty; track_name (UTF-8) goes into the format block.
    CSubtitleStream(int32_t index, HRESULT* hr, BaseFilter* filter, const std::string& language,
                    const std::string& track_name);

    HRESULT QueryInterface(REFIID id, void** out) override; // adds IMediaSeeking
    ULONG AddRef() override { return BasePin::AddRef(); }
    ULONG Release() override { return BasePin::Release(); }

    // Replaces the cues with those of a SubRip text and restarts delivery:
    // S_OK when cues were read, else E_FAIL (with no cues). The next cue
    // stays the one delivery had reached.
    HRESULT SetSubtitles(const std::string& text);
    // SetSubtitles with a file's bytes; E_FAIL when it cannot be read.
    HRESULT LoadFile(const std::string& path);
    // Brings the loaded cues to the filter's shift and extension (ms);
    // restarts delivery when they changed. False without change.
    bool ApplyDelay(int32_t shift, int32_t extension);
    bool HasCues();
    // A copy of cue index of the loaded cues; empty outside them.
    SubtitlesShifted::Entry Cue(int32_t index);
    // Restarts delivery when the worker runs: flush, stop, run.
    void RestartDelivery();

    const std::string& Language() const { return m_language; }

    // Pin
    HRESULT GetMediaType(MediaType* mt) override;
    // One buffer of 65536 bytes; a smaller grant fails with E_FAIL.
    HRESULT DecideBufferSize(IMemAllocator* allocator, AllocatorProperties* request) override;
    HRESULT Active() override;
    HRESULT Inactive() override;
    HRESULT FillBuffer(IMediaSample* sample) override;
    HRESULT OnThreadCreate() override;
    HRESULT OnThreadStartPlay() override;

    // IMediaSeeking, in 100-ns media time only.
    HRESULT GetCapabilities(uint32_t* caps) override;
    HRESULT CheckCapabilities(uint32_t* caps) override;
    HRESULT IsFormatSupported(const GUID& format) override;
    HRESULT QueryPreferredFormat(GUID* format) override;
    HRESULT GetTimeFormat(GUID* format) override;
    HRESULT SetTimeFormat(const GUID& format) override;
    HRESULT GetDuration(int64_t* duration) override;
    HRESULT GetStopPosition(int64_t* stop) override;
    HRESULT GetCurrentPosition(int64_t* current) override;
    HRESULT SetPositions(int64_t* current, uint32_t current_flags, int64_t* stop, uint32_t stop_flags) override;
    HRESULT GetPositions(int64_t* current, int64_t* stop) override;
    HRESULT SetRate(double rate) override;
    HRESULT GetRate(double* rate) override;

private:
    HRESULT ChangeStart();

    const std::string m_language;
    const std::string m_trackName;
    std::atomic<bool> m_threadExists{false};
    std::atomic<bool> m_seeking{false};

    std::mutex m_lock; // cues, next entry, discontinuity flag, seeking values
    std::shared_ptr<SubtitlesShifted> m_subtitles;
    int32_t m_nextEntry = 0;
    bool m_discontinuity = false;
    int64_t m_duration = 0;
    int64_t m_start = 0;
    int64_t m_stop = 0;
    double m_rate = 1.0;
};

} // namespace graph
