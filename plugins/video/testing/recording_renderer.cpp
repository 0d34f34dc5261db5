// The recording renderer's sink filter.
#include "plugins/video/testing/recording_renderer.h"

#include <cstring>

namespace video_test {

// Takes I420 samples at the filter's one input and turns them into frames for the test's record. A
// type is checked first; each sample may then bring its own type, which is adopted before the
// picture is measured, copied and stamped with its stream time. The pin keeps a plain pointer to
// the filter that owns it.
class RecordingRendererFilter::InputPin final : public graph::BaseInputPin {
public:
    explicit InputPin(RecordingRendererFilter* filter)
        : graph::BaseInputPin(filter, &filter->FilterLock(), "In"), m_owner(filter) {}
    graph::HRESULT CheckMediaType(const graph::MediaType& mt) override {
        graph::VideoFormat f, now;
        if (mt.majortype != graph::MEDIATYPE_Video || mt.subtype != graph::MEDIASUBTYPE_I420 ||
            !mt.GetFormat(graph::FORMAT_VideoInfo, f))
            return graph::VFW_E_TYPE_NOT_ACCEPTED;
        // Sizes are compared only once connected: after connecting at 640x480, a 320x240 type is
        // refused when following is off.
        if (!m_owner->follow_size_changes && IsConnected() && CurrentMediaType().GetFormat(graph::FORMAT_VideoInfo, now) &&
            (now.width != f.width || now.height != f.height))
            return graph::VFW_E_TYPE_NOT_ACCEPTED;
        return graph::S_OK;
    }
    graph::HRESULT Receive(graph::IMediaSample* sample) override {
        graph::HRESULT hr = graph::BaseInputPin::Receive(sample);
        if (hr != graph::S_OK) return hr;
        // Must precede reading the current type, or a sample that changes the size would be cut up
        // by the old dimensions.
        hr = TakeSampleType(sample, nullptr);
        if (graph::FAILED(hr)) return hr;
        graph::VideoFormat f;
        CurrentMediaType().GetFormat(graph::FORMAT_VideoInfo, f);
        graph::filters::VideoFrame frame;
        frame.width = f.width;
        frame.height = f.height;
        if (m_owner->keep_pictures) {
            frame.Resize(f.width, f.height);
            uint8_t* data = nullptr;
            sample->GetPointer(&data);
            const std::size_t need = frame.y.size() + frame.u.size() + frame.v.size();
            // The planes lie back to back without row padding: 640x480 needs 307200 + 76800 +
            // 76800 = 460800 bytes. A shorter sample fails uncounted and unrecorded.
            if (std::size_t(sample->GetActualDataLength()) < need) return graph::E_FAIL;
            std::memcpy(frame.y.data(), data, frame.y.size());
            std::memcpy(frame.u.data(), data + frame.y.size(), frame.u.size());
            std::memcpy(frame.v.data(), data + frame.y.size() + frame.u.size(), frame.v.size());
        }
        graph::REFERENCE_TIME start = 0, stop = 0;
        sample->GetTime(&start, &stop);
        frame.start = SegmentStart() + start;
        frame.stop = SegmentStart() + stop;
        // Counted before recording, so a test woken by the record already sees this picture in the
        // count.
        ++m_owner->m_received;
        m_owner->m_record.Receive(frame);
        return graph::S_OK;
    }
    graph::HRESULT EndOfStream() override {
        graph::BaseInputPin::EndOfStream();
        // An end arriving during a flush is not recorded, as it would release waiting tests early.
        if (!IsFlushing()) m_owner->m_record.EndOfStream();
        return graph::S_OK;
    }

private:
    RecordingRendererFilter* m_owner;
};

RecordingRendererFilter::RecordingRendererFilter()
    : graph::BaseFilter(kClsid, "Recording renderer"), m_input(std::make_unique<InputPin>(this)) {}

// Defined here because destroying the pin needs its complete type, which the header only declares.
RecordingRendererFilter::~RecordingRendererFilter() = default;

graph::BasePin* RecordingRendererFilter::GetPin(int n) {
    return n == 0 ? m_input.get() : nullptr;
}

graph::ComPtr<RecordingRendererFilter> MakeRecordingRenderer() {
    return graph::ComPtr<RecordingRendererFilter>::Attach(new RecordingRendererFilter());
}

} // namespace video_test
