// The byte streams behind the video source filter: the asynchronous
// reader's pull interface and the bridge both stream kinds share (the lock
// around a position-and-read pair, and the abort event).
//
// Threads: the reader's worker and the splitter's threads call a stream,
// each position-and-read pair under Lock. Abort may come from any thread at
// any time and only sets an event.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "plugins/video/core/abort.h"
#include "plugins/video/input/graph/filters/graph_pending.h"
#include "sdk/service/abort_callback.h"

namespace zu::graph {

class CAsyncStream {
public:
    CAsyncStream() = default;
    CAsyncStream(const CAsyncStream&) = delete;
    CAsyncStream& operator=(const CAsyncStream&) = delete;
    virtual ~CAsyncStream() = default;
    // The byte position of the next read. May block.
    virtual HRESULT SetPointer(int64_t position) = 0;
    // Up to count bytes; a short count (0 at the end) is S_OK. The align
    // flag is ignored. May block.
    virtual HRESULT Read(uint8_t* buffer, int32_t count, bool align, int32_t* read) = 0;
    // The total size; available (when not null) gets the same. May block.
    virtual int64_t Size(int64_t* available) = 0;
    virtual int32_t Alignment() = 0;
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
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
    int32_t Alignment() override { return 1; }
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

} // namespace zu::graph
