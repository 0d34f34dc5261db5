// The FFmpeg splitter filter: pull input, the video packet pin, seeking.
#include "plugins/video/input/graph/filters/ff_splitter_filter.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "plugins/video/core/log/log_core.h"
#include "plugins/video/input/ffmpeg/ffmpeg_decoder.h"
#include "plugins/video/inet/media/media.h"

namespace graph::filters {

namespace {

// The library asks for at most this much at a time from a pulled source.
constexpr long kMaxPull = 1 << 20;

// A pulled source as the demuxer reads it.
class PulledBytes final : public ByteSource {
public:
    explicit PulledBytes(IAsyncReader* reader) : m_reader(reader) {}
    int Read(int64_t position, uint8_t* buffer, int size) override {
        long read = 0;
        const HRESULT hr = m_reader->SyncRead(position, std::min<long>(size, kMaxPull), buffer, &read);
        if (hr == S_OK || hr == S_FALSE) return int(read);
        return hr == E_ABORT ? AVERROR_EXIT : AVERROR(EIO);
    }
    int64_t Length() override {
        int64_t total = 0, available = 0;
        if (FAILED(m_reader->Length(&total, &available)) || total <= 0) return -1;
        return total;
    }

private:
    ComPtr<IAsyncReader> m_reader;
};

bool EndsWithNoCase(const std::string& text, const std::string& end) {
    if (text.size() < end.size()) return false;
    return std::equal(end.begin(), end.end(), text.end() - end.size(),
                      [](char a, char b) { return std::tolower((unsigned char)a) == std::tolower((unsigned char)b); });
}

} // namespace

// "Input": takes a byte stream from a pull pin and opens it on connection.
class FfSplitterFilter::InputPin final : public BasePin {
public:
    explicit InputPin(FfSplitterFilter* filter) : BasePin(filter, &filter->FilterLock(), "Input", PinDirection::input), m_splitter(filter) {}
    HRESULT EndOfStream() override { return S_OK; }
    HRESULT BeginFlush() override { return S_OK; }
    HRESULT EndFlush() override { return S_OK; }
    HRESULT CheckMediaType(const MediaType& mt) override {
        return mt.majortype == MEDIATYPE_Stream ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT CheckConnect(IPin* peer) override {
        return Query<IAsyncReader>(peer) ? S_OK : E_NOINTERFACE;
    }
    HRESULT CompleteConnect(IPin* peer) override {
        auto reader = Query<IAsyncReader>(peer);
        return reader ? m_splitter->OpenPulled(reader.Get()) : E_NOINTERFACE;
    }
    HRESULT BreakConnect() override {
        m_splitter->Drop();
        return S_OK;
    }

private:
    FfSplitterFilter* m_splitter;
};

// "Video": pushes the video stream's packets.
class FfSplitterFilter::VideoPin final : public PushPin {
public:
    explicit VideoPin(FfSplitterFilter* filter)
        : PushPin(filter, &filter->FilterLock(), "Video", "graph splitter"), m_splitter(filter) {}
    HRESULT CheckMediaType(const MediaType& mt) override {
        return mt.majortype == MEDIATYPE_Video && mt.subtype == MEDIASUBTYPE_FFmpegPacket ? S_OK
                                                                                           : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT GetMediaType(int position, MediaType* mt) override {
        if (position < 0) return E_INVALIDARG;
        if (position > 0) return VFW_S_NO_MORE_ITEMS;
        *mt = MakeMediaType(MEDIATYPE_Video, MEDIASUBTYPE_FFmpegPacket);
        mt->temporal_compression = true;
        mt->SetFormat(FORMAT_FFmpegStream, m_splitter->StreamFormat());
        return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator* allocator, AllocatorProperties* request) override {
        const auto& f = m_splitter->StreamFormat();
        // A compressed picture is smaller than two bytes a pixel.
        request->buffers = std::max<long>(request->buffers, 8);
        request->buffer_size = std::max<long>({request->buffer_size, 1L << 20, long(f.width) * f.height * 2});
        AllocatorProperties actual;
        const HRESULT hr = allocator->SetProperties(*request, &actual);
        if (FAILED(hr)) return hr;
        return actual.buffer_size < request->buffer_size ? E_FAIL : S_OK;
    }
    HRESULT FillBuffer(IMediaSample* sample) override { return m_splitter->FillPacket(sample); }
    HRESULT OnThreadStartPlay() override { return m_splitter->StartPlay(); }

private:
    FfSplitterFilter* m_splitter;
};

ComPtr<IBaseFilter> CreateFfSplitter(bool source) {
    return ComPtr<IBaseFilter>::Attach(new FfSplitterFilter(source));
}

FfSplitterFilter::FfSplitterFilter(bool source)
    : BaseFilter(source ? CLSID{0xB98D13E7, 0x55DB, 0x4385, {0xA3, 0x3D, 0x09, 0xFD, 0x1B, 0xA2, 0x63, 0x38}}
                        : CLSID{0x171252A0, 0x8820, 0x4AFE, {0x9D, 0xF8, 0x5C, 0x92, 0xB2, 0xD6, 0x6B, 0x04}},
                 source ? "FFmpeg splitter source" : "FFmpeg splitter"),
      m_source(source) {
    if (!source) m_input = std::make_unique<InputPin>(this);
    m_packet = ff::avcodec().av_packet_alloc();
}

FfSplitterFilter::~FfSplitterFilter() {
    // The pin's thread reads the demuxer: it ends with the pin.
    m_video.reset();
    m_retired.clear();
    m_demuxer.reset();
    ff::avcodec().av_packet_free(&m_packet);
}

HRESULT FfSplitterFilter::QueryInterface(REFIID id, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    GRAPH_ANSWER(IMediaSeeking)
    GRAPH_ANSWER(ISplitterSettings)
    if (m_source) {
        GRAPH_ANSWER(IFileSourceFilter)
    }
    return BaseFilter::QueryInterface(id, out);
}

int FfSplitterFilter::GetPinCount() {
    std::lock_guard g(FilterLock());
    return (m_input ? 1 : 0) + (m_video ? 1 : 0);
}

BasePin* FfSplitterFilter::GetPin(int n) {
    std::lock_guard g(FilterLock());
    if (m_input) {
        if (n == 0) return m_input.get();
        --n;
    }
    return n == 0 ? m_video.get() : nullptr;
}

HRESULT FfSplitterFilter::Stop() {
    // A blocked read of the demuxer would keep the pin's thread from ending.
    HRESULT hr = BaseFilter::Stop();
    std::lock_guard p(m_positionLock);
    m_newSegment = true;
    return hr;
}

HRESULT FfSplitterFilter::MakeVideoPin(std::unique_ptr<FfDemuxer> demuxer) {
    if (demuxer->videoStream() < 0) return VFW_E_UNKNOWN_FILE_TYPE;
    const AVCodecParameters* parameters = demuxer->videoParameters();
    m_format.parameters = parameters;
    m_format.frame_duration = demuxer->frameDuration();
    m_format.width = parameters->width;
    m_format.height = parameters->height;
    m_demuxer = std::move(demuxer);
    m_video = std::make_unique<VideoPin>(this);
    std::lock_guard p(m_positionLock);
    m_start = m_current = 0;
    m_stop = INT64_MAX;
    m_newSegment = true;
    return S_OK;
}

HRESULT FfSplitterFilter::OpenPulled(IAsyncReader* reader) {
    auto demuxer = std::make_unique<FfDemuxer>();
    if (demuxer->OpenSource(std::make_shared<PulledBytes>(reader)) < 0) {
        if (!demuxer->error().empty())
            util::log::Logger(util::log::Severity::warning) << "FFmpeg splitter: " << demuxer->error();
        return VFW_E_UNKNOWN_FILE_TYPE;
    }
    return MakeVideoPin(std::move(demuxer));
}

void FfSplitterFilter::Drop() {
    // Both ends are let go here, not through the graph: this runs under the
    // filter's lock, and the graph takes its own lock before a filter's.
    if (m_video && m_video->IsConnected()) {
        ComPtr<IPin> peer;
        m_video->ConnectedTo(peer.Put());
        m_video->Disconnect();
        if (peer) peer->Disconnect();
    }
    // Callers may still hold the pin (its references are the filter's): it
    // leaves the pin list but lives as long as the filter.
    if (m_video) m_retired.push_back(std::move(m_video));
    m_demuxer.reset();
    m_format = {};
}

HRESULT FfSplitterFilter::Load(const std::string& location, const MediaType*) {
    if (!m_source) return E_NOTIMPL;
    std::lock_guard g(FilterLock());
    if (m_demuxer) return E_UNEXPECTED;
    // Only the network protocols (local files too for a local item), and
    // servers checked against the system's certificates: the URL comes from
    // outside.
    sa::Media media;
    media.props.Set("url", location);
    const std::string path = location.substr(0, location.find_first_of("?#"));
    if (EndsWithNoCase(path, ".m3u8") || EndsWithNoCase(path, ".m3u")) media.props.Set("hls", "true");
    auto options = zu::FfmpegDecoderFf::Options(media);
    if (m_localFiles)
        for (auto& [key, value] : options)
            if (key == "protocol_whitelist") value += ",file";
    auto demuxer = std::make_unique<FfDemuxer>();
    if (demuxer->OpenUrl(location, options) < 0) {
        util::log::Logger(util::log::Severity::warning) << "FFmpeg splitter: " << demuxer->error();
        return E_FAIL;
    }
    m_location = location;
    return MakeVideoPin(std::move(demuxer));
}

HRESULT FfSplitterFilter::GetCurFile(std::string* location, MediaType* mt) {
    if (!location) return E_POINTER;
    *location = m_location;
    if (mt) *mt = MakeMediaType(MEDIATYPE_Stream, GUID{});
    return S_OK;
}

HRESULT FfSplitterFilter::SetRuntimeConfig(bool runtime) {
    m_runtimeConfig = runtime;
    return S_OK;
}

HRESULT FfSplitterFilter::StartPlay() {
    int64_t start, stop;
    {
        std::lock_guard p(m_positionLock);
        start = m_start;
        stop = m_stop;
        m_newSegment = true;
    }
    return m_video->DeliverNewSegment(start, stop, 1.0);
}

HRESULT FfSplitterFilter::FillPacket(IMediaSample* sample) {
    const int rc = m_demuxer->ReadVideoPacket(m_packet);
    if (rc == 0) return S_FALSE;
    if (rc < 0) {
        if (m_demuxer->aborted() || rc == AVERROR_EXIT) return S_FALSE;
        util::log::Logger(util::log::Severity::warning) << "FFmpeg splitter: " << ff::StrError(rc);
        return E_FAIL;
    }
    uint8_t* buffer = nullptr;
    sample->GetPointer(&buffer);
    if (m_packet->size > sample->GetSize()) {
        util::log::Logger(util::log::Severity::warning) << "FFmpeg splitter: a packet of " << m_packet->size
                                                        << " bytes does not fit the buffer";
        return E_FAIL;
    }
    std::memcpy(buffer, m_packet->data, m_packet->size);
    sample->SetActualDataLength(m_packet->size);
    const int64_t pts = m_packet->pts != AV_NOPTS_VALUE ? m_packet->pts : m_packet->dts;
    if (pts != AV_NOPTS_VALUE) {
        // Stamped from the segment's start, as the stream's samples are.
        REFERENCE_TIME start = m_demuxer->ToTime(pts);
        {
            std::lock_guard p(m_positionLock);
            m_current = start;
            start -= m_start;
        }
        const int64_t length =
            m_packet->duration > 0
                ? ff::avutil().av_rescale_q(m_packet->duration, m_demuxer->videoTimeBase(), AVRational{1, 10000000})
                : m_format.frame_duration;
        const REFERENCE_TIME stop = start + std::max<int64_t>(length, 1);
        sample->SetTime(&start, &stop);
    }
    sample->SetSyncPoint((m_packet->flags & AV_PKT_FLAG_KEY) != 0);
    std::lock_guard p(m_positionLock);
    if (m_newSegment) sample->SetDiscontinuity(true);
    m_newSegment = false;
    return S_OK;
}

// --- IMediaSeeking

HRESULT FfSplitterFilter::GetCapabilities(uint32_t* caps) {
    if (!caps) return E_POINTER;
    *caps = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards | AM_SEEKING_CanSeekBackwards |
            AM_SEEKING_CanGetCurrentPos | AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration;
    return S_OK;
}

HRESULT FfSplitterFilter::CheckCapabilities(uint32_t* caps) {
    if (!caps) return E_POINTER;
    uint32_t ours = 0;
    GetCapabilities(&ours);
    const uint32_t asked = *caps;
    *caps &= ours;
    if (*caps == asked) return S_OK;
    return *caps ? S_FALSE : E_FAIL;
}

HRESULT FfSplitterFilter::IsFormatSupported(const GUID& format) {
    return format == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

HRESULT FfSplitterFilter::QueryPreferredFormat(GUID* format) {
    if (!format) return E_POINTER;
    *format = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}

HRESULT FfSplitterFilter::GetTimeFormat(GUID* format) {
    return QueryPreferredFormat(format);
}

HRESULT FfSplitterFilter::SetTimeFormat(const GUID& format) {
    return format == TIME_FORMAT_MEDIA_TIME ? S_OK : E_INVALIDARG;
}

HRESULT FfSplitterFilter::GetDuration(int64_t* duration) {
    if (!duration) return E_POINTER;
    std::lock_guard g(FilterLock());
    *duration = m_demuxer ? m_demuxer->duration() : 0;
    return m_demuxer ? S_OK : E_UNEXPECTED;
}

HRESULT FfSplitterFilter::GetStopPosition(int64_t* stop) {
    if (!stop) return E_POINTER;
    int64_t duration = 0;
    GetDuration(&duration);
    std::lock_guard p(m_positionLock);
    *stop = m_stop == INT64_MAX ? duration : m_stop;
    return S_OK;
}

HRESULT FfSplitterFilter::GetCurrentPosition(int64_t* current) {
    if (!current) return E_POINTER;
    std::lock_guard p(m_positionLock);
    *current = m_current;
    return S_OK;
}

HRESULT FfSplitterFilter::GetPositions(int64_t* current, int64_t* stop) {
    if (current) GetCurrentPosition(current);
    if (stop) GetStopPosition(stop);
    return S_OK;
}

HRESULT FfSplitterFilter::SetPositions(int64_t* current, uint32_t current_flags, int64_t* stop,
                                       uint32_t stop_flags) {
    std::lock_guard g(FilterLock());
    const uint32_t currentMode = current_flags & AM_SEEKING_PositioningBitsMask;
    const uint32_t stopMode = stop_flags & AM_SEEKING_PositioningBitsMask;
    if ((currentMode && !current) || (stopMode && !stop)) return E_POINTER;
    {
        std::lock_guard p(m_positionLock);
        if (stopMode == AM_SEEKING_AbsolutePositioning) m_stop = *stop;
        if (stopMode == AM_SEEKING_RelativePositioning) m_stop = (m_stop == INT64_MAX ? 0 : m_stop) + *stop;
    }
    if (!currentMode) return S_OK;
    if (!m_demuxer) return E_UNEXPECTED;
    int64_t target = *current;
    if (currentMode == AM_SEEKING_RelativePositioning) {
        std::lock_guard p(m_positionLock);
        target += m_current;
    }
    target = std::max<int64_t>(target, 0);
    const bool streaming = State() != FilterState::stopped && m_video && m_video->IsConnected();
    if (streaming) {
        // Downstream drops what it holds and refuses more, which ends the
        // pin's loop; then the thread waits while the demuxer moves.
        m_video->DeliverBeginFlush();
        m_video->CallWorker(PushPin::Command::stop);
    }
    const int rc = m_demuxer->Seek(target);
    if (rc < 0 && !m_demuxer->aborted() && rc != AVERROR_EXIT)
        util::log::Logger(util::log::Severity::warning)
            << "FFmpeg splitter: seek failed: "
            << (rc == AVERROR_INVALIDDATA ? m_demuxer->error() : ff::StrError(rc));
    {
        std::lock_guard p(m_positionLock);
        m_start = m_current = target;
        m_newSegment = true;
    }
    if (streaming) {
        m_video->DeliverEndFlush();
        m_video->CallWorker(State() == FilterState::running ? PushPin::Command::run : PushPin::Command::pause);
    }
    return rc < 0 ? E_FAIL : S_OK;
}

HRESULT FfSplitterFilter::SetRate(double rate) {
    return rate == 1.0 ? S_OK : (rate <= 0 ? E_INVALIDARG : E_NOTIMPL);
}

HRESULT FfSplitterFilter::GetRate(double* rate) {
    if (!rate) return E_POINTER;
    *rate = 1.0;
    return S_OK;
}

} // namespace graph::filters
