// The renderer of the graph tests: it draws nothing and keeps every picture
// it receives, with its 100-ns stream times (the segment's start added), in
// arrival order. A test waits for a count of pictures or for the end of the
// stream, then reads them. RecordingRendererFilter puts one into a graph as
// a sink with one input ("In") that takes I420 pictures, and follows the
// type a sample brings (a size change mid-stream).
//
// Threads: Receive and EndOfStream run on the streaming thread that delivers;
// the readers run on the test's thread. One lock guards the record.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "plugins/video/input/graph/base_filter.h"
#include "plugins/video/input/graph/filters/video_frame.h"

namespace video_test {

class RecordingRenderer {
public:
    void Receive(const graph::filters::VideoFrame& frame) {
        std::lock_guard lock(m_lock);
        m_frames.push_back(frame);
        m_changed.notify_all();
    }
    void EndOfStream() {
        std::lock_guard lock(m_lock);
        m_ended = true;
        m_changed.notify_all();
    }
    // Drops what was received (after a seek, so that only new pictures count).
    void Reset() {
        std::lock_guard lock(m_lock);
        m_frames.clear();
        m_ended = false;
    }
    // True once count pictures arrived or the stream ended, false after seconds.
    bool WaitFor(std::size_t count, double seconds = 120) {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::duration<double>(seconds),
                                  [&] { return m_frames.size() >= count || m_ended; });
    }
    bool WaitForEnd(double seconds = 120) {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return m_ended; });
    }
    std::vector<graph::filters::VideoFrame> frames() const {
        std::lock_guard lock(m_lock);
        return m_frames;
    }
    std::vector<int64_t> times() const {
        std::lock_guard lock(m_lock);
        std::vector<int64_t> out;
        for (const auto& f : m_frames) out.push_back(f.start);
        return out;
    }
    bool ended() const {
        std::lock_guard lock(m_lock);
        return m_ended;
    }

private:
    mutable std::mutex m_lock; // guards the record and the end flag
    std::condition_variable m_changed;
    std::vector<graph::filters::VideoFrame> m_frames;
    bool m_ended = false;
};

// A sink filter over a RecordingRenderer.
class RecordingRendererFilter final : public graph::BaseFilter {
public:
    static constexpr graph::CLSID kClsid{0x3C0F7B61, 0x2E4A, 0x4D1B, {0x9B, 0x57, 0x41, 0x0D, 0x6A, 0x2C, 0x88, 0x13}};
    RecordingRendererFilter();
    ~RecordingRendererFilter() override;
    int GetPinCount() override { return 1; }
    graph::BasePin* GetPin(int n) override;
    RecordingRenderer& record() { return m_record; }
    // Pictures received, including those before a Reset.
    int received() const { return m_received; }
    // False: only the times are kept (long runs of large pictures).
    std::atomic<bool> keep_pictures{true};
    // False: a type of another picture size than the connection's is refused.
    std::atomic<bool> follow_size_changes{true};

private:
    class InputPin;
    friend class InputPin;
    RecordingRenderer m_record;
    std::unique_ptr<InputPin> m_input;
    std::atomic<int> m_received{0};
};

graph::ComPtr<RecordingRendererFilter> MakeRecordingRenderer();

} // namespace video_test
