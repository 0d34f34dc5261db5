// The FFmpeg video decoder filter: packets in, I420 pictures out.
#include "plugins/video/input/graph/filters/ff_decoder_filter.h"

#include <algorithm>
#include <cstring>

#include "plugins/video/core/log/log_core.h"

namespace graph::filters {

namespace {

// Turns compressed packets from one input pin into I420 pictures on one output pin. Connecting the
// input opens the decoder and fixes the output format, so the output has a type to offer only
// after that. Decode feeds each packet in, and DeliverPictures copies finished pictures into
// downstream buffers, both under m_decoderLock. A picture of a new size is first proposed
// downstream. The end of the stream drains the decoder, while a flush empties it without
// delivering.
constexpr AVRational kHundredNs{1, 10000000};

} // namespace

// Chroma sides round up, so odd sizes keep their last column and row: 5x3 gives 15 + 2 * 3 * 2 =
// 27 bytes. The product is computed in long, not int.
long I420Size(int width, int height) {
    return long(width) * height + 2L * ((width + 1) / 2) * ((height + 1) / 2);
}

MediaType I420Type(const VideoFormat& format) {
    MediaType mt = MakeMediaType(MEDIATYPE_Video, MEDIASUBTYPE_I420);
    mt.fixed_size_samples = true;
    mt.sample_size = uint32_t(I420Size(format.width, format.height));
    mt.SetFormat(FORMAT_VideoInfo, format);
    return mt;
}

HRESULT DecideI420Buffers(IMemAllocator* allocator, AllocatorProperties* request, const VideoFormat& format) {
    // Larger wishes already in the request are kept; four buffers and one picture are only the
    // lower bounds.
    request->buffers = std::max<long>(request->buffers, 4);
    request->buffer_size = std::max<long>(request->buffer_size, I420Size(format.width, format.height));
    AllocatorProperties actual;
    const HRESULT hr = allocator->SetProperties(*request, &actual);
    if (FAILED(hr)) return hr;
    // The allocator may succeed and still grant less than asked, so its actual size decides.
    return actual.buffer_size < request->buffer_size ? E_FAIL : S_OK;
}

class FfDecoderFilter::InputPin final : public BaseInputPin {
public:
    explicit InputPin(FfDecoderFilter* filter) : BaseInputPin(filter, &filter->FilterLock(), "Input"), m_decoder(filter) {}
    HRESULT CheckMediaType(const MediaType& mt) override {
        FfmpegStreamFormat format;
        if (mt.majortype != MEDIATYPE_Video || mt.subtype != MEDIASUBTYPE_FFmpegPacket ||
            !mt.GetFormat(FORMAT_FFmpegStream, format) || !format.parameters)
            return VFW_E_TYPE_NOT_ACCEPTED;
        return S_OK;
    }
    // The decoder opens as the last step of connecting, so a stream it cannot open makes the
    // connection itself fail.
    HRESULT CompleteConnect(IPin* peer) override {
        const HRESULT hr = BaseInputPin::CompleteConnect(peer);
        return FAILED(hr) ? hr : m_decoder->OpenDecoder(CurrentMediaType());
    }
    HRESULT BreakConnect() override {
        m_decoder->CloseDecoder();
        return BaseInputPin::BreakConnect();
    }
    HRESULT Receive(IMediaSample* sample) override {
        // Anything but S_OK from the base, success codes included, keeps the sample from the
        // decoder and goes back to the caller as it is.
        const HRESULT hr = BaseInputPin::Receive(sample);
        return hr != S_OK ? hr : m_decoder->Decode(sample);
    }
    HRESULT EndOfStream() override {
        BaseInputPin::EndOfStream();
        // During a flush the held pictures are to be discarded, so the end is neither drained nor
        // passed on.
        if (IsFlushing()) return S_OK;
        return m_decoder->Drain();
    }
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

private:
    FfDecoderFilter* m_decoder;
};

class FfDecoderFilter::OutputPin final : public BaseOutputPin {
public:
    explicit OutputPin(FfDecoderFilter* filter) : BaseOutputPin(filter, &filter->FilterLock(), "Output"), m_decoder(filter) {}
    HRESULT CheckMediaType(const MediaType& mt) override {
        return mt.majortype == MEDIATYPE_Video && mt.subtype == MEDIASUBTYPE_I420 ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT GetMediaType(int position, MediaType* mt) override {
        if (position < 0) return E_INVALIDARG;
        if (position > 0) return VFW_S_NO_MORE_ITEMS;
        // OutputFormat takes only m_formatLock, so a type query does not wait for a Decode that
        // holds m_decoderLock through a delivery.
        const VideoFormat f = m_decoder->OutputFormat();
        if (f.width <= 0) return VFW_S_NO_MORE_ITEMS; // not before the input connects
        *mt = I420Type(f);
        return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator* allocator, AllocatorProperties* request) override {
        return DecideI420Buffers(allocator, request, m_decoder->OutputFormat());
    }

private:
    FfDecoderFilter* m_decoder;
};

// Takes no decoder lock: the streaming thread may hold it while blocked in a delivery, and the
// flush sent downstream is what lets that delivery return.
HRESULT FfDecoderFilter::InputPin::BeginFlush() {
    BaseInputPin::BeginFlush();
    return m_decoder->m_output->DeliverBeginFlush();
}

HRESULT FfDecoderFilter::InputPin::EndFlush() {
    // Waits for a running Decode to leave, then empties the decoder before the base ends the
    // flush, so no packet from after the flush meets pictures from before it.
    m_decoder->FlushDecoder();
    BaseInputPin::EndFlush();
    return m_decoder->m_output->DeliverEndFlush();
}

HRESULT FfDecoderFilter::InputPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    BasePin::NewSegment(start, stop, rate);
    m_decoder->SetSegment(start);
    return m_decoder->m_output->DeliverNewSegment(start, stop, rate);
}

ComPtr<IBaseFilter> CreateFfVideoDecoder() {
    return ComPtr<IBaseFilter>::Attach(new FfDecoderFilter());
}

FfDecoderFilter::FfDecoderFilter()
    : BaseFilter(CLSID{0xEE30215D, 0x164F, 0x4A92, {0xA4, 0xEB, 0x9D, 0x4C, 0x13, 0x39, 0x0F, 0x9F}},
                 "FFmpeg video decoder"),
      m_input(std::make_unique<InputPin>(this)),
      m_output(std::make_unique<OutputPin>(this)) {
    // One packet is reused for all samples; Decode points it at each sample's bytes in turn.
    m_packet = ff::avcodec().av_packet_alloc();
}

FfDecoderFilter::~FfDecoderFilter() {
    ff::avcodec().av_packet_free(&m_packet);
}

HRESULT FfDecoderFilter::QueryInterface(REFIID id, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    GRAPH_ANSWER(IVideoDecoderSettings)
    return BaseFilter::QueryInterface(id, out);
}

BasePin* FfDecoderFilter::GetPin(int n) {
    if (n == 0) return m_input.get();
    if (n == 1) return m_output.get();
    return nullptr;
}

HRESULT FfDecoderFilter::SetRuntimeConfig(bool runtime) {
    m_runtimeConfig = runtime;
    return S_OK;
}

HRESULT FfDecoderFilter::OpenDecoder(const MediaType& mt) {
    FfmpegStreamFormat format;
    if (!mt.GetFormat(FORMAT_FFmpegStream, format) || !format.parameters) return VFW_E_TYPE_NOT_ACCEPTED;
    // Opened in a local first, so a failure leaves the members untouched.
    auto decoder = std::make_unique<FfVideoDecoder>();
    // Packet times arrive in 100 ns already.
    if (decoder->Open(format.parameters, kHundredNs, format.frame_duration, [](int64_t t) { return t; }) < 0) {
        util::log::Logger(util::log::Severity::warning) << "FFmpeg video decoder: " << decoder->error();
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    std::lock_guard d(m_decoderLock);
    m_decoder = std::move(decoder);
    // Must be settled before SizedFormat below, which reads it. An unknown or 1:1 aspect stays {0,
    // 0}, and the format then carries no aspect.
    m_pixelAspect = {0, 0};
    const AVRational sar = format.parameters->sample_aspect_ratio;
    if (sar.num > 0 && sar.den > 0 && sar.num != sar.den) m_pixelAspect = sar;
    VideoFormat output;
    output.avg_time_per_frame = format.frame_duration;
    SetOutputFormat(SizedFormat(output, format.width, format.height));
    m_pendingType.reset();
    m_refusalLogged = false;
    return S_OK;
}

void FfDecoderFilter::CloseDecoder() {
    std::lock_guard d(m_decoderLock);
    m_decoder.reset();
    SetOutputFormat({});
    m_pendingType.reset();
}

void FfDecoderFilter::SetSegment(REFERENCE_TIME) {
    // Samples are stamped from the segment's start: a picture that ends at
    // or before it is on the way from the key frame to the seek's target.
    std::lock_guard d(m_decoderLock);
    // Times count from the segment's start, so the limit is 0 whatever start was passed in.
    if (m_decoder) m_decoder->SetSegmentStart(0);
}

void FfDecoderFilter::FlushDecoder() {
    std::lock_guard d(m_decoderLock);
    if (m_decoder) m_decoder->Flush();
}

HRESULT FfDecoderFilter::Decode(IMediaSample* sample) {
    std::lock_guard d(m_decoderLock);
    if (!m_decoder) return VFW_E_NOT_CONNECTED;
    uint8_t* data = nullptr;
    sample->GetPointer(&data);
    // Resets all fields left from the previous sample, so one without times does not inherit a
    // duration.
    ff::avcodec().av_packet_unref(m_packet);
    m_packet->data = data;
    m_packet->size = int(sample->GetActualDataLength());
    REFERENCE_TIME start = 0, stop = 0;
    if (sample->GetTime(&start, &stop) == S_OK) {
        m_packet->pts = start;
        m_packet->duration = stop - start;
    } else {
        m_packet->pts = AV_NOPTS_VALUE;
    }
    m_packet->dts = AV_NOPTS_VALUE;
    m_packet->flags = sample->IsSyncPoint() == S_OK ? AV_PKT_FLAG_KEY : 0;
    // The decoder copies the packet's bytes (the sample's buffer has no
    // padding and goes back to its pool).
    for (;;) {
        // EAGAIN means the decoder takes no input until its pictures are fetched; the same packet
        // is then sent again.
        const int rc = m_decoder->Send(m_packet);
        if (rc == AVERROR(EAGAIN)) {
            const HRESULT hr = DeliverPictures();
            // Downstream refused or is flushing: the packet is given up, and the result tells the
            // caller to stop.
            if (hr != S_OK) return hr;
            continue;
        }
        // A broken packet is dropped; the next key frame recovers.
        break;
    }
    // The bytes belong to the sample, so the packet must not keep pointing at them after the
    // return.
    m_packet->data = nullptr;
    m_packet->size = 0;
    return DeliverPictures();
}

HRESULT FfDecoderFilter::Drain() {
    {
        std::lock_guard d(m_decoderLock);
        if (m_decoder) {
            // A null packet makes the decoder release the pictures it still holds back.
            m_decoder->Send(nullptr);
            DeliverPictures();
            // Ready for a later segment (a seek after the end).
            m_decoder->Flush();
        }
    }
    // Sent after the lock is released, and even when the last pictures could not be delivered.
    return m_output->DeliverEndOfStream();
}

VideoFormat FfDecoderFilter::OutputFormat() {
    std::lock_guard f(m_formatLock);
    return m_outputFormat;
}

void FfDecoderFilter::SetOutputFormat(const VideoFormat& format) {
    std::lock_guard f(m_formatLock);
    m_outputFormat = format;
}

// The picture aspect is size times pixel aspect: 720x576 with 16:15 pixels gives 11520:8640, which
// is 4:3.
VideoFormat FfDecoderFilter::SizedFormat(VideoFormat format, int width, int height) const {
    format.width = width;
    format.height = height;
    format.aspect_x = format.aspect_y = 0;
    if (m_pixelAspect.num > 0) {
        format.aspect_x = width * m_pixelAspect.num;
        format.aspect_y = height * m_pixelAspect.den;
    }
    return format;
}

bool FfDecoderFilter::ChangeOutputSize(int width, int height) {
    // Read without m_formatLock: writers also hold m_decoderLock, which the caller has here.
    const VideoFormat format = SizedFormat(m_outputFormat, width, height);
    const MediaType mt = I420Type(format);
    const HRESULT hr = m_output->ChangeMediaType(mt, I420Size(width, height));
    if (hr != S_OK) {
        // Logged once per opened decoder, as each further picture of a refused size asks again.
        if (!m_refusalLogged)
            util::log::Logger(util::log::Severity::warning)
                << "FFmpeg video decoder: pictures of " << width << "x" << height
                << " are dropped, the next filter does not take them";
        m_refusalLogged = true;
        return false;
    }
    // Stored only after acceptance; a refusal keeps the old format, so pictures that return to the
    // old size pass without a new proposal.
    SetOutputFormat(format);
    m_pendingType = mt;
    return true;
}

// Runs until the decoder has no picture ready, which is S_OK; another result means delivery
// stopped. The caller holds m_decoderLock.
HRESULT FfDecoderFilter::DeliverPictures() {
    for (;;) {
        VideoFrame frame;
        const int got = m_decoder->Receive(frame);
        if (got != 1) return S_OK;
        // The stream changed size: downstream is asked to follow.
        if ((frame.width != m_outputFormat.width || frame.height != m_outputFormat.height) &&
            !ChangeOutputSize(frame.width, frame.height))
            continue;
        ComPtr<IMediaSample> sample;
        HRESULT hr = m_output->GetDeliveryBuffer(sample.Put());
        // No buffer, as when downstream flushes or stops: S_FALSE ends the loop in Decode as well.
        if (FAILED(hr)) return S_FALSE;
        uint8_t* out = nullptr;
        sample->GetPointer(&out);
        const long size = I420Size(frame.width, frame.height);
        // A picture larger than the buffer is skipped rather than written past its end.
        if (size > sample->GetSize()) continue;
        std::memcpy(out, frame.y.data(), frame.y.size());
        std::memcpy(out + frame.y.size(), frame.u.data(), frame.u.size());
        std::memcpy(out + frame.y.size() + frame.u.size(), frame.v.data(), frame.v.size());
        sample->SetActualDataLength(size);
        sample->SetTime(&frame.start, &frame.stop);
        // Each uncompressed picture stands alone, whatever the packet it came from.
        sample->SetSyncPoint(true);
        // Until a sample with the new type got through (not refused by a
        // flush), every sample carries it.
        if (m_pendingType) sample->SetMediaType(&*m_pendingType);
        hr = m_output->Deliver(sample.Get());
        if (hr == S_OK) m_pendingType.reset();
        if (hr != S_OK) return hr;
    }
}

} // namespace graph::filters
