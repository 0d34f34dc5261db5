// The push-pin base: an output pin with a worker thread of its own that
// fills buffers from the connection's allocator and delivers them until
// the stream ends or the filter stops.
//
// The thread takes commands (init, pause, run, stop, exit). Active sends
// init then pause; Inactive sends stop then exit and waits for the thread to
// end. Between them the thread runs the buffer loop: a buffer, FillBuffer,
// then S_OK delivers it, S_FALSE delivers end of stream and ends the loop,
// a failure delivers end of stream, sends EC_ERRORABORT with the failure to
// the graph and ends the loop.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "plugins/video/input/graph/base_filter.h"

namespace graph {

class PushPin : public BaseOutputPin {
public:
    enum class Command { init, pause, run, stop, exit };

    // thread_name: the streaming thread's name, at most 15 bytes kept.
    PushPin(BaseFilter* filter, std::recursive_mutex* lock, std::string name, std::string thread_name);
    ~PushPin() override;

    // S_FALSE when the filter is already paused or running; S_OK without a
    // thread when not connected; else commits the allocator and starts the
    // thread with init and pause.
    HRESULT Active() override;
    // Stop then exit, waits for the thread; decommits first so that a thread
    // blocked on a buffer wakes.
    HRESULT Inactive() override;

    // Subclass work, on the streaming thread.
    // Fills sample and sets its times: S_OK deliver, S_FALSE end of stream,
    // a failure ends the stream with EC_ERRORABORT.
    virtual HRESULT FillBuffer(IMediaSample* sample) = 0;
    // Before the loop, at init; a failure ends the thread with it.
    virtual HRESULT OnThreadCreate();
    virtual HRESULT OnThreadDestroy();
    // Each time the loop starts.
    virtual HRESULT OnThreadStartPlay();
    // The loop as described above; returns S_OK when a command ended it.
    virtual HRESULT DoBufferProcessingLoop();

    // Sends a command and waits for its answer. Application thread.
    HRESULT CallWorker(Command command);
    // For the loop: whether a command waits, and which.
    bool CheckRequest(Command* command);
    // Answers the command the loop found.
    void Reply(HRESULT result);

private:
    void ThreadProc();
    Command GetRequest();

    std::string thread_name_;
    std::thread thread_;
    std::mutex command_lock_;            // serialises CallWorker callers
    std::mutex thread_lock_;             // guards request_, reply_
    std::condition_variable changed_;
    std::optional<Command> request_;
    std::optional<HRESULT> reply_;
};

} // namespace graph
