// Work to do when the process crashes: objects registered here are called by
// the crash handler, after the report's backtrace, in the crashing thread.
// A handler runs in a signal handler of a process that is already broken: it
// should do little, take no lock another thread may hold, and never throw.
#pragma once

class PanicHandler {
public:
    virtual void OnPanic() = 0;

protected:
    ~PanicHandler() = default;
};

// Registers a handler until uRemovePanicHandler; the object must outlive its
// registration. Lock-free and thread-safe. Returns false when the table of
// handlers is full (the handler is then not called).
bool uAddPanicHandler(PanicHandler* handler);
// Unregisters a handler; nothing happens when it is not registered.
void uRemovePanicHandler(PanicHandler* handler);
// Calls every registered handler once; a throwing handler is skipped. Called
// by the crash handler; tests call it directly.
void uRunPanicHandlers() noexcept;

// Registers a handler for the life of the scope. Owned by the creating thread.
class uPanicHandlerScope {
public:
    explicit uPanicHandlerScope(PanicHandler& handler) : m_handler(handler) {
        m_added = uAddPanicHandler(&handler);
    }
    ~uPanicHandlerScope() {
        if (m_added) uRemovePanicHandler(&m_handler);
    }
    uPanicHandlerScope(const uPanicHandlerScope&) = delete;
    uPanicHandlerScope& operator=(const uPanicHandlerScope&) = delete;

private:
    PanicHandler& m_handler;
    bool m_added = false;
};
