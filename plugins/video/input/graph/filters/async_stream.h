// The byte streams behind the video source filter: the reader pin's stream
// with the open and error text the filter uses, and the bridge both stream
// kinds share (the lock around a position-and-read pair, and the abort
// event).
//
// Threads: the reader's worker and the splitter's threads call a stream,
// each position-and-read pair under Lock. Abort may come from any thread at
// any time and only sets an event.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "plugins/video/core/abort.h"
#include "plugins/video/input/graph/async_reader.h"
#include "sdk/service/abort_callback.h"

namespace graph {

// The reader's stream with what the source filter adds: the open, the last
// error's text and two hooks.
class CAsyncStream : public AsyncStream {
public:
    CAsyncStream() = default;
    CAsyncStream(const CAsyncStream&) = delete;
    CAsyncStream& operator=(const CAsyncStream&) = delete;
    // Opens the location (UTF-8), once, before any read. May block.
    virtual HRESULT Open(const std::string& location) = 0;
    // The last error's text; empty when there was none.
    virtual std::string ErrorText() = 0;
    virtual HRESULT Hook1() = 0;
    // Reached by the filter's data-flow hook.
    virtual HRESULT Hook2(int32_t flag) = 0;
};

class StreamBridge : public CAsyncStream {
public:
    long Alignment() override { return 1; }
    void Lock() override { m_lock.lock(); }
    void Unlock() override { m_lock.unlock(); }
    HRESULT Hook1() override { return E_NOTIMPL; }
    HRESULT Hook2(int32_t) override { return E_NOTIMPL; }

    // Sets the abort event for the rest of the stream's life: every blocking
    // operation gives up. Any thread; never waits.
    void Abort() { m_abort.abort(); }
    bool Aborted() const { return m_abort.is_aborting(); }

protected:
    tamberlyne_io::abort_callback& AbortCallback() { return m_abort; }
    const util::abort::Abort& Token() const { return m_token; }

private:
    std::mutex m_lock; // one position-and-read pair at a time
    tamberlyne_io::abort_callback_impl m_abort;
    util::abort::Tlyn m_token{m_abort};
};

} // namespace graph
