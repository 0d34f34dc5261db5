// The plug-in's cancellation tokens. Every blocking operation takes one and
// asks it between steps (Check) and while waiting (Sleep); code that waits on
// descriptors of its own adds the token's descriptor (GetHandle) to its poll
// set. A token fires once and stays fired.
//
// Threads: tokens are read from any thread without locks; their state lives
// in kernel objects (eventfd, timerfd).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace tamberlyne_io {
class abort_callback;
}

namespace util::abort {

class Abort {
public:
    virtual ~Abort() = default;
    Abort(const Abort&) = delete;
    Abort& operator=(const Abort&) = delete;

    virtual bool IsAborted() const = 0;
    // Waits up to ms; true when the whole time passed, false when the token
    // fired (or the wait could not be made).
    virtual bool Sleep(int32_t ms) const = 0;
    // A descriptor that polls readable (POLLIN) once the token fired; -1 when
    // the token has none. Owned by the token.
    virtual int GetHandle() const = 0;
    // Throws tamberlyne_io::exception_aborted ("User abort") once fired.
    void Check() const;

protected:
    Abort() = default;
};

using AbortPtr = std::shared_ptr<const Abort>;

// Over a descriptor of an outside object, not owned: it must outlive the
// token.
AbortPtr External(int fd);
// Fires after ms; 0 or less has fired already.
AbortPtr Timeout(int32_t ms);

// Fired by its owner through Fire (or by making GetHandle readable).
class Event final : public Abort {
public:
    Event();
    ~Event() override;
    bool IsAborted() const override;
    bool Sleep(int32_t ms) const override;
    int GetHandle() const override { return m_fd; }
    void Fire() const;

private:
    int m_fd;
};
std::shared_ptr<Event> MakeEvent();

// Fires with any of the tokens that have a descriptor; the tokens must
// outlive it. With none it reads as fired.
AbortPtr Multi(const std::vector<AbortPtr>& tokens);

// The two singletons.
AbortPtr never();
AbortPtr always();

// Over a player token, not owned: it must outlive this one.
class Tlyn final : public Abort {
public:
    explicit Tlyn(tamberlyne_io::abort_callback& abort) : m_abort(abort) {}
    bool IsAborted() const override;
    bool Sleep(int32_t ms) const override;
    int GetHandle() const override;

private:
    tamberlyne_io::abort_callback& m_abort;
};

} // namespace util::abort

namespace inet {

// What the HTTP worker asks while a request runs.
class CanceledHandler {
public:
    virtual ~CanceledHandler() = default;
    virtual bool IsCanceled() const = 0;
};

// Canceled once the descriptor polls readable; not owned.
std::shared_ptr<CanceledHandler> CancelByHandle(int fd);
// Canceled after ms.
std::shared_ptr<CanceledHandler> CancelByTimeout(int32_t ms);
// Canceled when the token fired; the token must outlive the request.
std::shared_ptr<CanceledHandler> CreateCancelByAbort(const util::abort::Abort& token);

} // namespace inet
