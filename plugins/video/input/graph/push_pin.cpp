// The push pin's worker thread and its buffer loop.
#include "plugins/video/input/graph/push_pin.h"

#include "foundation/zcl/threads/threads.h"

namespace graph {

// Runs a streaming loop on a thread the pin owns and steers it by commands passed one at a time. A
// caller puts its command into a request slot and sleeps until the worker fills the reply slot;
// one mutex guards both slots and one condition variable serves both directions. The buffer loop
// looks at the request slot between samples, so a command takes effect at a sample boundary. A new
// thread accepts init first, and once that has succeeded it ends only on exit.
PushPin::PushPin(BaseFilter* filter, std::recursive_mutex* lock, std::string name, std::string thread_name)
    : BaseOutputPin(filter, lock, std::move(name)), thread_name_(std::move(thread_name)) {}

PushPin::~PushPin() {
    // A filter destroyed while running: end the thread before the pin goes.
    if (thread_.joinable()) {
        CallWorker(Command::stop);
        CallWorker(Command::exit);
        thread_.join();
    }
}

HRESULT PushPin::Active() {
    std::lock_guard g(*lock_);
    if (thread_.joinable()) return S_FALSE;
    if (!IsConnected()) return S_OK;
    HRESULT hr = BaseOutputPin::Active();
    if (FAILED(hr)) return hr;
    thread_ = std::thread([this] { ThreadProc(); });
    // lock_ stays held while the worker answers, so an OnThreadCreate that takes the same lock
    // would deadlock.
    hr = CallWorker(Command::init);
    if (FAILED(hr)) {
        // The worker has already left ThreadProc's loops, so exit would never be answered; a plain
        // join is enough and lets a later Active start afresh.
        thread_.join();
        return hr;
    }
    return CallWorker(Command::pause);
}

HRESULT PushPin::Inactive() {
    if (!IsConnected()) return S_OK;
    // Wakes a thread waiting for a free buffer.
    HRESULT hr = BaseOutputPin::Inactive();
    if (thread_.joinable()) {
        // Stop has to come first: the buffer loop refuses exit with E_UNEXPECTED and keeps
        // running, and the join would then never return.
        CallWorker(Command::stop);
        CallWorker(Command::exit);
        thread_.join();
    }
    return hr;
}

HRESULT PushPin::CallWorker(Command command) {
    // Held for the whole exchange, so a second caller cannot overwrite a request still waiting for
    // its answer.
    std::lock_guard caller(command_lock_);
    std::unique_lock g(thread_lock_);
    if (!thread_.joinable()) return E_FAIL;
    request_ = command;
    reply_.reset();
    changed_.notify_all();
    changed_.wait(g, [&] { return reply_.has_value(); });
    const HRESULT hr = *reply_;
    reply_.reset();
    return hr;
}

// Only looks: the request stays in its slot until Reply clears it, so the GetRequest that follows
// returns the same command at once.
bool PushPin::CheckRequest(Command* command) {
    std::lock_guard g(thread_lock_);
    if (!request_) return false;
    if (command) *command = *request_;
    return true;
}

PushPin::Command PushPin::GetRequest() {
    std::unique_lock g(thread_lock_);
    changed_.wait(g, [&] { return request_.has_value(); });
    return *request_;
}

void PushPin::Reply(HRESULT result) {
    std::lock_guard g(thread_lock_);
    request_.reset();
    reply_ = result;
    changed_.notify_all();
}

void PushPin::ThreadProc() {
    zcl::set_thread_name(thread_name_.c_str());
    // Every command before init is refused.
    for (;;) {
        const Command c = GetRequest();
        if (c == Command::init) break;
        if (c == Command::exit) {
            Reply(S_OK);
            return;
        }
        Reply(E_UNEXPECTED);
    }
    HRESULT hr = OnThreadCreate();
    if (FAILED(hr)) {
        OnThreadDestroy();
        Reply(hr);
        return;
    }
    Reply(S_OK);
    for (;;) {
        const Command c = GetRequest();
        switch (c) {
        case Command::pause:
        case Command::run:
            // Answered before the loop, which may run to the end of the stream; otherwise Active
            // would block for that long.
            Reply(S_OK);
            DoBufferProcessingLoop();
            break;
        case Command::stop:
            Reply(S_OK);
            break;
        case Command::exit:
            OnThreadDestroy();
            Reply(S_OK);
            return;
        default:
            Reply(E_NOTIMPL);
            break;
        }
    }
}

HRESULT PushPin::OnThreadCreate() { return S_OK; }
HRESULT PushPin::OnThreadDestroy() { return S_OK; }
HRESULT PushPin::OnThreadStartPlay() { return S_OK; }

HRESULT PushPin::DoBufferProcessingLoop() {
    OnThreadStartPlay();
    Command command;
    for (;;) {
        while (!CheckRequest(&command)) {
            ComPtr<IMediaSample> sample;
            HRESULT hr = GetDeliveryBuffer(sample.Put());
            if (FAILED(hr)) {
                // Decommitted: a stop is on its way; wait for it.
                if (hr == VFW_E_NOT_COMMITTED) break;
                DeliverEndOfStream();
                Filter()->NotifyEvent(EC_ERRORABORT, hr, 0);
                return hr;
            }
            hr = FillBuffer(sample.Get());
            if (hr == S_OK) {
                // Anything but S_OK from downstream ends the loop without end of stream or an
                // event; the thread then waits for the next command.
                if (Deliver(sample.Get()) != S_OK) return S_OK;
            } else if (hr == S_FALSE) {
                DeliverEndOfStream();
                return S_OK;
            } else {
                DeliverEndOfStream();
                Filter()->NotifyEvent(EC_ERRORABORT, hr, 0);
                return hr;
            }
        }
        // A command: run and pause keep the loop; anything else ends it.
        command = GetRequest();
        if (command == Command::run || command == Command::pause) {
            Reply(S_OK);
            continue;
        }
        if (command != Command::stop) Reply(E_UNEXPECTED);
        if (command == Command::stop) return S_OK; // answered by the thread loop
    }
}

} // namespace graph
