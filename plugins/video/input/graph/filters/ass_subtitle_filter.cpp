// The libass subtitle filter: pictures through, captions drawn on them.
#include "plugins/video/input/graph/filters/ass_subtitle_filter.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstring>
#include <functional>
#include <string>

#include "plugins/video/core/log/log_core.h"
#include "plugins/video/input/graph/filters/ff_decoder_filter.h"
#include "plugins/video/input/graph/filters/subtitle_cues.h"

namespace graph::filters {

// Passes I420 pictures from the video pin to the output pin and draws the selected subtitle
// input's captions on the copy. Each subtitle pin puts its cues into an overlay of its own, on its
// source's thread, and records how far they have come. Transform, on the video thread, first takes
// up a changed type, then copies the picture, waits briefly for the cues to get ahead of it,
// renders and delivers. Flushes, segments and the end of the stream go downstream from the video
// pin only; on a subtitle pin they touch just its own state. Video and subtitles may connect in
// either order, and an overlay starts once both are there.
class AssSubtitleFilter::VideoPin final : public BaseInputPin {
public:
    explicit VideoPin(AssSubtitleFilter* filter) : BaseInputPin(filter, &filter->FilterLock(), "Video"), m_owner(filter) {}
    // A size above zero is demanded because buffers and overlays are measured from it, and because
    // a width above 0 in m_format is what tells a subtitle pin that the video is connected.
    HRESULT CheckMediaType(const MediaType& mt) override {
        VideoFormat f;
        return mt.majortype == MEDIATYPE_Video && mt.subtype == MEDIASUBTYPE_I420 &&
                       mt.GetFormat(FORMAT_VideoInfo, f) && f.width > 0 && f.height > 0
                   ? S_OK
                   : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT CompleteConnect(IPin* peer) override {
        const HRESULT hr = BaseInputPin::CompleteConnect(peer);
        return FAILED(hr) ? hr : m_owner->VideoConnected(CurrentMediaType());
    }
    // Any answer of the base class but S_OK, a success code such as S_FALSE included, goes back to
    // the sender and the picture is not touched.
    HRESULT Receive(IMediaSample* sample) override {
        const HRESULT hr = BaseInputPin::Receive(sample);
        return hr != S_OK ? hr : m_owner->Transform(sample, SegmentStart());
    }
    HRESULT QueryAccept(const MediaType& mt) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

private:
    AssSubtitleFilter* m_owner;
};

// One subtitle stream: its cues go into an overlay of its own.
class AssSubtitleFilter::SubtitlePin final : public BaseInputPin {
public:
    SubtitlePin(AssSubtitleFilter* filter, int number)
        : BaseInputPin(filter, &filter->FilterLock(), "Input " + std::to_string(number)), m_owner(filter) {}
    HRESULT CheckMediaType(const MediaType& mt) override {
        return (mt.majortype == MEDIATYPE_Subtitle || mt.majortype == MEDIATYPE_Text) &&
                       mt.subtype == MEDIASUBTYPE_UTF8
                   ? S_OK
                   : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT CompleteConnect(IPin* peer) override {
        const HRESULT hr = BaseInputPin::CompleteConnect(peer);
        if (FAILED(hr)) return hr;
        const VideoFormat& f = m_owner->m_format;
        // With no video yet the overlay has no size to start with; VideoConnected then starts it
        // later.
        if (f.width > 0) overlay.Init(f.width, f.height);
        m_owner->SubtitleConnected();
        return S_OK;
    }
    HRESULT Receive(IMediaSample* sample) override {
        const HRESULT hr = BaseInputPin::Receive(sample);
        if (hr != S_OK) return hr;
        REFERENCE_TIME start = 0, stop = 0;
        // A cue without times cannot be placed. It is skipped with S_OK so that the source goes on
        // sending.
        if (sample->GetTime(&start, &stop) != S_OK) return S_OK;
        uint8_t* data = nullptr;
        sample->GetPointer(&data);
        // The reported length is held between 0 and the buffer's size, so the copy below stays
        // inside the buffer.
        const long length = std::clamp<long>(sample->GetActualDataLength(), 0, sample->GetSize());
        std::string text(reinterpret_cast<const char*>(data), std::size_t(length));
        // Cues may end with their terminator.
        text.resize(std::strlen(text.c_str()));
        // Sample times count from the segment's start, so adding it gives stream time, the scale
        // Transform uses for pictures: a segment at 100000000 (10 s) and a sample at 20000000 (2
        // s) make a cue at 120000000. The cue must be in the overlay before m_lastStart moves, or
        // a woken picture could be drawn without it.
        overlay.AddCue(SegmentStart() + start, SegmentStart() + stop, text);
        std::lock_guard g(m_arrivalLock);
        // The maximum keeps the mark from falling back when a cue arrives that starts earlier than
        // one before it.
        m_lastStart = std::max(m_lastStart, SegmentStart() + start);
        m_arrived.notify_all();
        return S_OK;
    }
    // The end is not sent downstream, since the pictures may go on. It only ends the waiting: no
    // further cue will come.
    HRESULT EndOfStream() override {
        BaseInputPin::EndOfStream();
        std::lock_guard g(m_arrivalLock);
        m_ended = true;
        m_arrived.notify_all();
        return S_OK;
    }
    HRESULT BeginFlush() override {
        BaseInputPin::BeginFlush();
        // The source sends the cues again from the new position.
        overlay.Clear();
        std::lock_guard g(m_arrivalLock);
        // The lowest value lies before any picture's time, so pictures wait again until the first
        // new cue. Clearing m_gaveUp also gives a source that was silent before the seek another
        // chance.
        m_lastStart = INT64_MIN;
        m_ended = false;
        m_gaveUp = false;
        // A picture waiting at this moment wakes to ask give_up again; the reset values alone do
        // not let it pass.
        m_arrived.notify_all();
        return S_OK;
    }
    // The next run starts with the arrival state of a new pin, so an end or a timeout of the last
    // run does not switch the waiting off.
    HRESULT Inactive() override {
        BaseInputPin::Inactive();
        std::lock_guard g(m_arrivalLock);
        m_lastStart = INT64_MIN;
        m_ended = false;
        m_gaveUp = false;
        return S_OK;
    }
    // The cues run on a thread of their own: a picture waits, a little, for
    // those that start after it (or the stream's end), so that a cue is not
    // missed because its sample came late. A source that stays silent is
    // waited for once; after that its pictures pass at once until a flush.
    void WaitForCues(REFERENCE_TIME time, const std::function<bool()>& give_up) {
        constexpr auto kPatience = std::chrono::milliseconds(500);
        std::unique_lock g(m_arrivalLock);
        if (m_gaveUp) return;
        // One deadline covers the whole wait. Cues that wake the loop without ending it do not
        // extend it.
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        // A cue starting at or before the picture does not end the wait, because another for the
        // same moment may follow. For a picture at 5 s a cue at 4 s keeps it waiting, while one at
        // 7 s shows that the cues have passed it, as long as they come in order of their start.
        while (!m_ended && m_lastStart <= time && !give_up()) {
            if (m_arrived.wait_until(g, deadline) == std::cv_status::timeout) {
                // The state is looked at once more, since the awaited cue or the end may have come
                // just as the time ran out; patience is lost only if neither did.
                m_gaveUp = !m_ended && m_lastStart <= time;
                return;
            }
        }
    }

    // Has its own lock and is used without m_arrivalLock, so drawing and adding cues do not hold
    // up the arrival state.
    AssOverlay overlay;

private:
    AssSubtitleFilter* m_owner;
    std::mutex m_arrivalLock; // guards the three below
    std::condition_variable m_arrived;
    REFERENCE_TIME m_lastStart = INT64_MIN; // stream time of the latest cue
    bool m_ended = false;
    // Set by a wait that timed out; WaitForCues then returns at once until a flush or a stop
    // clears it.
    bool m_gaveUp = false;
};

// The picture side going out. It offers the video input's current type as its only one, since
// Transform copies pictures without converting them.
class AssSubtitleFilter::OutputPin final : public BaseOutputPin {
public:
    explicit OutputPin(AssSubtitleFilter* filter) : BaseOutputPin(filter, &filter->FilterLock(), "Output"), m_owner(filter) {}
    HRESULT CheckMediaType(const MediaType& mt) override {
        return mt.majortype == MEDIATYPE_Video && mt.subtype == MEDIASUBTYPE_I420 ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT CheckConnect(IPin* peer) override {
        // Pictures come from the video input: nothing to pass on before it.
        if (!m_owner->m_video->IsConnected()) return VFW_E_NOT_CONNECTED;
        return BaseOutputPin::CheckConnect(peer);
    }
    HRESULT GetMediaType(int position, MediaType* mt) override {
        if (position < 0) return E_INVALIDARG;
        if (position > 0 || !m_owner->m_video->IsConnected()) return VFW_S_NO_MORE_ITEMS;
        *mt = m_owner->m_video->CurrentMediaType();
        return S_OK;
    }
    // Buffers are sized from m_format, because Transform needs room for one whole picture in each
    // and fails on a smaller one.
    HRESULT DecideBufferSize(IMemAllocator* allocator, AllocatorProperties* request) override {
        return DecideI420Buffers(allocator, request, m_owner->m_format);
    }

private:
    AssSubtitleFilter* m_owner;
};

HRESULT AssSubtitleFilter::VideoPin::QueryAccept(const MediaType& mt) {
    if (BaseInputPin::QueryAccept(mt) != S_OK) return S_FALSE;
    // Pictures pass through: the next filter must take the type too.
    IPin* next = m_owner->m_output->GetConnected();
    // With nothing connected downstream the pin's own check decides alone.
    return !next || next->QueryAccept(mt) == S_OK ? S_OK : S_FALSE;
}

// Transform delivers each picture before it returns, so none is held back here and the end can
// follow at once.
HRESULT AssSubtitleFilter::VideoPin::EndOfStream() {
    BaseInputPin::EndOfStream();
    return m_owner->m_output->DeliverEndOfStream();
}

// This pin enters the flush before the next filter does: a picture waiting for cues asks
// IsFlushing to learn that it should give up.
HRESULT AssSubtitleFilter::VideoPin::BeginFlush() {
    BaseInputPin::BeginFlush();
    return m_owner->m_output->DeliverBeginFlush();
}

HRESULT AssSubtitleFilter::VideoPin::EndFlush() {
    BaseInputPin::EndFlush();
    return m_owner->m_output->DeliverEndFlush();
}

// Outgoing samples keep the times of the incoming ones, so the next filter needs the same segment
// to read them. The start kept here is also what Receive hands to Transform.
HRESULT AssSubtitleFilter::VideoPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    BasePin::NewSegment(start, stop, rate);
    return m_owner->m_output->DeliverNewSegment(start, stop, rate);
}

ComPtr<IBaseFilter> CreateAssSubtitleFilter() {
    return ComPtr<IBaseFilter>::Attach(new AssSubtitleFilter());
}

AssSubtitleFilter::AssSubtitleFilter()
    : BaseFilter(CLSID{0x93A22E7A, 0x5091, 0x45EF, {0xBA, 0x61, 0x6D, 0xA2, 0x61, 0x56, 0xA5, 0xD0}},
                 "libass subtitle filter"),
      m_video(std::make_unique<VideoPin>(this)),
      m_output(std::make_unique<OutputPin>(this)) {
    // One free input exists from the start; SubtitleConnected looks at the last input and so
    // relies on a count of at least 1.
    m_subtitles[0] = std::make_unique<SubtitlePin>(this, 1);
    m_subtitleCount = 1;
}

AssSubtitleFilter::~AssSubtitleFilter() = default;

HRESULT AssSubtitleFilter::QueryInterface(REFIID id, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    GRAPH_ANSWER(ISubtitleFilterControl)
    GRAPH_ANSWER(IAMStreamSelect)
    return BaseFilter::QueryInterface(id, out);
}

int AssSubtitleFilter::GetPinCount() {
    return 2 + m_subtitleCount;
}

// The count is read once, so the subtitle range and the output's place agree. With two subtitle
// inputs, 0 is the video, 1 and 2 are the subtitles and 3 is the output; the output's number grows
// with each input added.
BasePin* AssSubtitleFilter::GetPin(int n) {
    const int count = m_subtitleCount;
    if (n == 0) return m_video.get();
    if (n >= 1 && n <= count) return m_subtitles[n - 1].get();
    if (n == count + 1) return m_output.get();
    return nullptr;
}

// An index beyond the present inputs is accepted: OverlayOf answers null for it, and pictures pass
// without captions until such an input exists.
HRESULT AssSubtitleFilter::put_SelectedLanguage(int index) {
    if (index < 0) return E_INVALIDARG;
    m_selected = index;
    return S_OK;
}

HRESULT AssSubtitleFilter::get_SelectedLanguage(int* index) {
    if (!index) return E_POINTER;
    *index = m_selected;
    return S_OK;
}

// Takes effect with the next picture, as Transform reads the flag for each one.
HRESULT AssSubtitleFilter::put_HideSubtitles(bool hide) {
    m_hidden = hide;
    return S_OK;
}

HRESULT AssSubtitleFilter::get_HideSubtitles(bool* hide) {
    if (!hide) return E_POINTER;
    *hide = m_hidden;
    return S_OK;
}

long AssSubtitleFilter::ConnectedInputs() {
    // Inputs connect in order: the first unconnected one ends the list.
    long connected = 0;
    while (connected < m_subtitleCount && m_subtitles[std::size_t(connected)]->IsConnected()) ++connected;
    return connected;
}

// Three entries exist even without subtitles: the picture, show and hide. Two connected inputs
// make five.
HRESULT AssSubtitleFilter::Count(long* count) {
    if (!count) return E_POINTER;
    std::lock_guard g(FilterLock());
    *count = ConnectedInputs() + 3;
    return S_OK;
}

HRESULT AssSubtitleFilter::Info(long index, std::string* name, uint32_t* flags) {
    std::lock_guard g(FilterLock());
    const long inputs = ConnectedInputs();
    if (index < 0 || index >= inputs + 3) return E_INVALIDARG;
    // Read once, so that the flag of an entry rests on one value even if the captions are hidden
    // meanwhile.
    const bool hidden = m_hidden;
    std::string text;
    bool enabled;
    if (index == 0) {
        text = m_video->Name();
        enabled = true;
    } else if (index <= inputs) {
        // Entry 0 is the picture, so entry 1 stands for the subtitle pin at 0.
        const SubtitlePin& pin = *m_subtitles[std::size_t(index - 1)];
        std::string language, track;
        const MediaType& mt = pin.CurrentMediaType();
        // The format block is read as subtitle information only when the type says it is that.
        // Otherwise both texts stay empty and the pin's name is used.
        if (mt.formattype == FORMAT_SubtitleInfo) zu::subs::ReadSubtitleInfo(mt.format, language, track);
        text = !track.empty() ? track : !language.empty() ? language : pin.Name();
        enabled = !hidden && m_selected == index - 1;
    } else if (index == inputs + 1) {
        text = "Show subtitles";
        enabled = !hidden;
    } else {
        text = "Hide subtitles";
        enabled = hidden;
    }
    if (name) *name = std::move(text);
    if (flags) *flags = enabled ? AMSTREAMSELECTINFO_ENABLED : 0;
    return S_OK;
}

HRESULT AssSubtitleFilter::Enable(long index, uint32_t flags) {
    std::lock_guard g(FilterLock());
    const long inputs = ConnectedInputs();
    if (index < 0 || index >= inputs + 3) return E_INVALIDARG;
    const bool enable = (flags & AMSTREAMSELECTENABLE_ENABLE) != 0;
    if (index == 0) return enable ? S_OK : E_NOTIMPL;
    if (index <= inputs) {
        if (enable) {
            m_selected = int(index - 1);
            // Choosing an input while captions are hidden would show nothing, so the choice also
            // unhides them. Disabling an input that is not selected changes nothing.
            m_hidden = false;
        } else if (m_selected == index - 1) {
            m_hidden = true;
        }
        return S_OK;
    }
    // With two inputs, entry 3 shows and entry 4 hides. Disabling either entry is accepted without
    // effect.
    if (enable) m_hidden = index != inputs + 1;
    return S_OK;
}

// Starts afresh for a new connection: a type still pending from an earlier one must not be put on
// its samples, and a refusal may be logged again.
HRESULT AssSubtitleFilter::VideoConnected(const MediaType& mt) {
    mt.GetFormat(FORMAT_VideoInfo, m_format);
    m_passing = true;
    m_pendingType.reset();
    m_refusalLogged = false;
    // Inputs that connected before the video had no picture size and get their overlays started
    // now.
    for (int i = 0; i < m_subtitleCount; ++i)
        if (m_subtitles[i]->IsConnected()) m_subtitles[i]->overlay.Init(m_format.width, m_format.height);
    return S_OK;
}

void AssSubtitleFilter::SubtitleConnected() {
    std::lock_guard g(FilterLock());
    const int count = m_subtitleCount;
    // Only a connected last input calls for a new one. If input 1 reconnects while input 3 is
    // still free, none is added.
    if (count >= kMaxSubtitleInputs || !m_subtitles[count - 1]->IsConnected()) return;
    m_subtitles[count] = std::make_unique<SubtitlePin>(this, count + 1);
    // Raised after the pin is stored: the video thread reads the count without the lock and must
    // find a pin behind every index below it.
    m_subtitleCount = count + 1;
}

AssOverlay* AssSubtitleFilter::OverlayOf(int subtitleIndex) {
    if (subtitleIndex < 0 || subtitleIndex >= m_subtitleCount) return nullptr;
    return &m_subtitles[subtitleIndex]->overlay;
}

void AssSubtitleFilter::VideoTypeChanged(const MediaType& mt) {
    VideoFormat format;
    mt.GetFormat(FORMAT_VideoInfo, format);
    // Compared before m_format is overwritten, since a new type may leave the size as it was and
    // the overlays then need no change.
    const bool resized = format.width != m_format.width || format.height != m_format.height;
    {
        std::lock_guard g(FilterLock());
        m_format = format;
    }
    if (resized)
        for (int i = 0; i < m_subtitleCount; ++i)
            if (m_subtitles[i]->IsConnected()) m_subtitles[i]->overlay.Resize(format.width, format.height);
    const HRESULT hr = m_output->ChangeMediaType(mt, I420Size(format.width, format.height));
    // After a refusal Transform drops pictures until a later type is taken or the video
    // reconnects.
    m_passing = hr == S_OK;
    if (m_passing) {
        m_pendingType = mt;
    } else if (!m_refusalLogged) {
        m_refusalLogged = true;
        util::log::Logger(util::log::Severity::warning)
            << "libass subtitle filter: pictures of " << format.width << "x" << format.height
            << " are dropped, the next filter does not take them";
    }
}

HRESULT AssSubtitleFilter::Transform(IMediaSample* in, REFERENCE_TIME segmentStart) {
    MediaType brought;
    HRESULT hr = m_video->TakeSampleType(in, &brought);
    if (FAILED(hr)) return hr;
    if (hr == S_OK) VideoTypeChanged(brought);
    // Dropped pictures are answered with S_OK, so the sender keeps going and can still bring a
    // type that the next filter takes.
    if (!m_passing) return S_OK;
    ComPtr<IMediaSample> out;
    hr = m_output->GetDeliveryBuffer(out.Put());
    if (FAILED(hr)) return S_FALSE;
    uint8_t* from = nullptr;
    uint8_t* to = nullptr;
    in->GetPointer(&from);
    out->GetPointer(&to);
    const long size = I420Size(m_format.width, m_format.height);
    // Both buffers must hold a whole picture before the copy: 640x480 needs 307200 bytes of luma
    // and twice 76800 of chroma, 460800 in all.
    if (in->GetActualDataLength() < size || out->GetSize() < size) return E_FAIL;
    std::memcpy(to, from, std::size_t(size));
    out->SetActualDataLength(size);
    REFERENCE_TIME start = 0, stop = 0;
    const bool timed = in->GetTime(&start, &stop) == S_OK;
    if (timed) out->SetTime(&start, &stop);
    out->SetSyncPoint(in->IsSyncPoint() == S_OK);
    out->SetDiscontinuity(in->IsDiscontinuity() == S_OK);
    // One reading serves the overlay and the pin below; a change of the selection in between would
    // mix two inputs.
    const int selected = m_selected;
    AssOverlay* overlay = m_hidden || !timed ? nullptr : OverlayOf(selected);
    // A non-null overlay proves that the index is in range, so the array may be read. A picture
    // without a time has no overlay here and never waits.
    if (overlay && m_subtitles[selected]->IsConnected())
        m_subtitles[selected]->WaitForCues(segmentStart + start,
                                           [this] { return m_video->IsFlushing() || State() == FilterState::stopped; });
    if (overlay) {
        // The overlay works on frame-shaped planes: draw there, then copy back.
        VideoFrame frame;
        frame.width = m_format.width;
        frame.height = m_format.height;
        frame.start = segmentStart + start;
        const std::size_t ySize = std::size_t(frame.width) * frame.height;
        const std::size_t cSize = std::size_t(frame.chromaWidth()) * frame.chromaHeight();
        // The planes lie one after the other without gaps. At 640x480, u begins at byte 307200 and
        // v at 384000.
        frame.y.assign(to, to + ySize);
        frame.u.assign(to + ySize, to + ySize + cSize);
        frame.v.assign(to + ySize + cSize, to + ySize + 2 * cSize);
        // When nothing was drawn the output already holds the right picture, and copying back is
        // spared.
        if (overlay->Render(frame)) {
            std::memcpy(to, frame.y.data(), ySize);
            std::memcpy(to + ySize, frame.u.data(), cSize);
            std::memcpy(to + ySize + cSize, frame.v.data(), cSize);
        }
    }
    // Until a sample with the new type got through, every one carries it.
    if (m_pendingType) out->SetMediaType(&*m_pendingType);
    hr = m_output->Deliver(out.Get());
    // Cleared on S_OK alone; after any other answer the next sample carries the type again.
    if (hr == S_OK) m_pendingType.reset();
    return hr;
}

} // namespace graph::filters
