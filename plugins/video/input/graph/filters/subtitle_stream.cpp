// Subtitle pins: timed UTF-8 cue samples with seeking.
#include "plugins/video/input/graph/filters/subtitle_stream.h"

#include <cstring>
#include <fstream>
#include <sstream>

#include "plugins/video/input/graph/filters/subtitle_cues.h"

namespace graph {

namespace {
// Pushes the cues of one subtitle track downstream as timed text samples. SetSubtitles, LoadFile
// and ApplyDelay change the cue list, SetPositions and SetRate the seeking values, under m_lock;
// RestartDelivery then flushes and reruns the worker with the lock released. On the worker,
// OnThreadStartPlay announces the segment and FillBuffer sends one cue per call from m_nextEntry
// until the cues or the stop position run out. Cue times are in ms and seeking values in 100 ns
// units, so a factor of 10000 lies between them.
constexpr uint32_t kCaps = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards | AM_SEEKING_CanSeekBackwards |
                           AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration;
}

CSubtitleStream::CSubtitleStream(int32_t index, HRESULT* hr, BaseFilter* filter, const std::string& language,
                                 const std::string& track_name)
    : CCustomStream("zu_subtitles", filter, index, "OutputSS"), m_language(zu::subs::PinLanguage(language)),
      m_trackName(track_name), m_subtitles(std::make_shared<SubtitlesShifted>()) {
    if (hr) *hr = S_OK;
}

HRESULT CSubtitleStream::QueryInterface(REFIID id, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    GRAPH_ANSWER(IMediaSeeking)
    return CCustomStream::QueryInterface(id, out);
}

HRESULT CSubtitleStream::SetSubtitles(const std::string& text) {
    bool read;
    {
        // The lock ends with this block. The worker takes the same non-recursive mutex in
        // OnThreadStartPlay and FillBuffer, so a restart that waits for the worker while holding
        // it could not finish.
        std::lock_guard lock(m_lock);
        auto cues = std::make_shared<SubtitlesShifted>();
        read = cues->Read(text);
        m_subtitles = cues;
        // From ms to 100 ns units: a track that ends at 4000 ms gives 40,000,000. A stop position
        // set by an earlier seek is replaced as well.
        m_duration = m_subtitles->Duration() * 10000;
        m_stop = m_duration;
    }
    RestartDelivery();
    return read ? S_OK : E_FAIL;
}

HRESULT CSubtitleStream::LoadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    if (in) bytes << in.rdbuf();
    // A file that cannot be read leaves the pin with an empty list, not with the cues it had
    // before.
    if (!in || in.bad()) {
        SetSubtitles({});
        return E_FAIL;
    }
    return SetSubtitles(bytes.str());
}

bool CSubtitleStream::ApplyDelay(int32_t shift, int32_t extension) {
    bool changed;
    {
        std::lock_guard lock(m_lock);
        changed = m_subtitles->Apply(shift, extension);
    }
    if (changed) RestartDelivery();
    return changed;
}

bool CSubtitleStream::HasCues() {
    std::lock_guard lock(m_lock);
    return m_subtitles->Count() > 0;
}

SubtitlesShifted::Entry CSubtitleStream::Cue(int32_t index) {
    std::lock_guard lock(m_lock);
    return m_subtitles->At(index);
}

void CSubtitleStream::RestartDelivery() {
    // True only between a successful Active on a connected pin and Inactive. At other times there
    // is no worker to command, and the new values wait for the next start.
    if (!m_threadExists) return;
    m_seeking = true;
    // The order matters: the flush frees a worker blocked in a delivery so that it can take the
    // stop, and it ends only after the stop, so that no old sample follows it.
    DeliverBeginFlush();
    CallWorker(Command::stop);
    DeliverEndFlush();
    m_seeking = false;
    CallWorker(Command::run);
}

HRESULT CSubtitleStream::GetMediaType(MediaType* mt) {
    if (!mt) return E_POINTER;
    *mt = MakeMediaType(MEDIATYPE_Subtitle, MEDIASUBTYPE_UTF8);
    mt->formattype = FORMAT_SubtitleInfo;
    mt->format = zu::subs::SubtitleInfo(m_language, zu::subs::TrackName(m_trackName));
    return S_OK;
}

HRESULT CSubtitleStream::DecideBufferSize(IMemAllocator* allocator, AllocatorProperties* request) {
    if (!allocator || !request) return E_POINTER;
    request->buffers = 1;
    request->buffer_size = long(zu::subs::kSampleBytes);
    AllocatorProperties actual;
    const HRESULT hr = allocator->SetProperties(*request, &actual);
    if (FAILED(hr)) return hr;
    // An allocator may succeed and still grant less than was asked, so the granted size is
    // checked.
    return actual.buffer_size < long(zu::subs::kSampleBytes) ? E_FAIL : S_OK;
}

HRESULT CSubtitleStream::Active() {
    const HRESULT hr = CCustomStream::Active();
    if (hr == S_OK && IsConnected()) m_threadExists = true;
    return hr;
}

HRESULT CSubtitleStream::Inactive() {
    // Cleared before the base class ends the worker, so that a restart begun from here on sends it
    // no command.
    m_threadExists = false;
    return CCustomStream::Inactive();
}

HRESULT CSubtitleStream::OnThreadCreate() {
    std::lock_guard lock(m_lock);
    m_nextEntry = zu::subs::FirstEntryNotEnded(*m_subtitles, m_start);
    return S_OK;
}

HRESULT CSubtitleStream::OnThreadStartPlay() {
    int64_t start, stop;
    double rate;
    {
        std::lock_guard lock(m_lock);
        // Set at each start of play; FillBuffer puts it on the first sample and clears it.
        m_discontinuity = true;
        start = m_start;
        stop = m_stop;
        rate = m_rate;
    }
    return DeliverNewSegment(start, stop, rate);
}

HRESULT CSubtitleStream::FillBuffer(IMediaSample* sample) {
    bool discontinuity;
    {
        std::lock_guard lock(m_lock);
        uint8_t* buffer = nullptr;
        HRESULT hr = sample->GetPointer(&buffer);
        if (FAILED(hr)) return hr;
        MediaType changed;
        if (sample->GetMediaType(&changed) == S_OK) SetType(changed);
        if (m_nextEntry >= m_subtitles->Count()) return S_FALSE;
        const auto entry = m_subtitles->At(m_nextEntry);
        // Cues are sorted by start, so the first one at or past the stop position ends the stream.
        // With m_stop at 50,000,000 the limit is 5000 ms: a cue at 4999 is sent, one at 5000 is
        // not.
        if (entry.start >= m_stop / 10000) return S_FALSE;
        const std::size_t capacity = std::size_t(std::max<long>(sample->GetSize(), 0));
        // The limit is the smaller of the sample's own size and kSampleBytes, because the copy
        // below takes the whole returned text.
        const std::string text = zu::subs::SampleText(entry.text, std::min(capacity, zu::subs::kSampleBytes));
        std::memcpy(buffer, text.data(), text.size());
        const auto times = zu::subs::TimeEntry(entry, m_start, m_rate);
        REFERENCE_TIME start = times.start, stop = times.stop;
        sample->SetTime(&start, &stop);
        sample->SetActualDataLength(long(text.size()));
        ++m_nextEntry;
        discontinuity = m_discontinuity;
        m_discontinuity = false;
    }
    sample->SetSyncPoint(true);
    if (discontinuity) sample->SetDiscontinuity(true);
    return S_OK;
}

HRESULT CSubtitleStream::ChangeStart() {
    {
        std::lock_guard lock(m_lock);
        // A restart commands the existing worker and does not create a new one, so the index set
        // in OnThreadCreate has to be moved here.
        m_nextEntry = zu::subs::FirstEntryNotEnded(*m_subtitles, m_start);
    }
    RestartDelivery();
    return S_OK;
}

HRESULT CSubtitleStream::GetCapabilities(uint32_t* caps) {
    if (!caps) return E_POINTER;
    *caps = kCaps;
    return S_OK;
}

HRESULT CSubtitleStream::CheckCapabilities(uint32_t* caps) {
    if (!caps) return E_POINTER;
    const uint32_t asked = *caps;
    *caps &= kCaps;
    // S_OK when every asked bit is offered, S_FALSE when some are, E_FAIL when none is. Asking for
    // nothing (0) compares equal and gives S_OK.
    if (*caps == asked) return S_OK;
    return *caps ? S_FALSE : E_FAIL;
}

HRESULT CSubtitleStream::IsFormatSupported(const GUID& format) {
    return format == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

HRESULT CSubtitleStream::QueryPreferredFormat(GUID* format) { return GetTimeFormat(format); }

HRESULT CSubtitleStream::GetTimeFormat(GUID* format) {
    if (!format) return E_POINTER;
    *format = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}

HRESULT CSubtitleStream::SetTimeFormat(const GUID& format) {
    return format == TIME_FORMAT_MEDIA_TIME ? S_OK : E_INVALIDARG;
}

HRESULT CSubtitleStream::GetDuration(int64_t* duration) {
    if (!duration) return E_POINTER;
    std::lock_guard lock(m_lock);
    *duration = m_duration;
    return S_OK;
}

HRESULT CSubtitleStream::GetStopPosition(int64_t* stop) {
    if (!stop) return E_POINTER;
    std::lock_guard lock(m_lock);
    *stop = m_stop;
    return S_OK;
}

HRESULT CSubtitleStream::GetCurrentPosition(int64_t*) { return E_NOTIMPL; }

HRESULT CSubtitleStream::SetPositions(int64_t* current, uint32_t current_flags, int64_t* stop, uint32_t stop_flags) {
    const uint32_t startHow = current_flags & AM_SEEKING_PositioningBitsMask;
    const uint32_t stopHow = stop_flags & AM_SEEKING_PositioningBitsMask;
    if ((startHow && !current) || (stopHow && !stop)) return E_POINTER;
    {
        std::lock_guard lock(m_lock);
        if (startHow == AM_SEEKING_AbsolutePositioning) m_start = *current;
        else if (startHow == AM_SEEKING_RelativePositioning) m_start += *current;
        if (stopHow == AM_SEEKING_AbsolutePositioning) m_stop = *stop;
        else if (stopHow == AM_SEEKING_RelativePositioning) m_stop += *stop;
    }
    // ChangeStart restarts delivery itself, so a call that moves both ends restarts only once.
    if (startHow) return ChangeStart();
    if (stopHow) RestartDelivery();
    return S_OK;
}

HRESULT CSubtitleStream::GetPositions(int64_t* current, int64_t* stop) {
    std::lock_guard lock(m_lock);
    if (current) *current = m_start;
    if (stop) *stop = m_stop;
    return S_OK;
}

HRESULT CSubtitleStream::SetRate(double rate) {
    // Written as a negation so that NaN is refused together with zero and negative rates.
    if (!(rate > 0)) return E_INVALIDARG;
    {
        std::lock_guard lock(m_lock);
        m_rate = rate;
    }
    RestartDelivery();
    return S_OK;
}

HRESULT CSubtitleStream::GetRate(double* rate) {
    if (!rate) return E_POINTER;
    std::lock_guard lock(m_lock);
    *rate = m_rate;
    return S_OK;
}

} // namespace graph
