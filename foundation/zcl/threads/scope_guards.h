// Scope guards: each puts something back when its scope ends, also while an
// exception unwinds. The lock guards only release: the caller took the lock.
#pragma once

#include <cerrno>
#include <cfenv>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <utility>

namespace zcl {

// Unlocks a mutex the caller has locked.
class critical_section_scope_exit {
public:
    explicit critical_section_scope_exit(std::mutex& m) : m_mutex(m) {}
    ~critical_section_scope_exit() { m_mutex.unlock(); }
    critical_section_scope_exit(const critical_section_scope_exit&) = delete;
    critical_section_scope_exit& operator=(const critical_section_scope_exit&) = delete;

private:
    std::mutex& m_mutex;
};

// Releases a reader/writer lock the caller holds exclusively.
class srw_exclusive_scope_exit {
public:
    explicit srw_exclusive_scope_exit(std::shared_mutex& m) : m_mutex(m) {}
    ~srw_exclusive_scope_exit() { m_mutex.unlock(); }
    srw_exclusive_scope_exit(const srw_exclusive_scope_exit&) = delete;
    srw_exclusive_scope_exit& operator=(const srw_exclusive_scope_exit&) = delete;

private:
    std::shared_mutex& m_mutex;
};

// Releases a reader/writer lock the caller holds shared.
class srw_shared_scope_exit {
public:
    explicit srw_shared_scope_exit(std::shared_mutex& m) : m_mutex(m) {}
    ~srw_shared_scope_exit() { m_mutex.unlock_shared(); }
    srw_shared_scope_exit(const srw_shared_scope_exit&) = delete;
    srw_shared_scope_exit& operator=(const srw_shared_scope_exit&) = delete;

private:
    std::shared_mutex& m_mutex;
};

// Calls the stored function, if any, and then destroys it. The function must
// not throw: it may run during unwinding.
class scope_call {
public:
    scope_call() = default;
    explicit scope_call(std::function<void()> fn) : m_fn(std::move(fn)) {}
    ~scope_call() {
        if (m_fn) m_fn();
    }
    scope_call(const scope_call&) = delete;
    scope_call& operator=(const scope_call&) = delete;
    void set(std::function<void()> fn) { m_fn = std::move(fn); }
    // Drops the function without calling it.
    void cancel() { m_fn = nullptr; }

private:
    std::function<void()> m_fn;
};

// Writes the value a variable had at construction back into it.
template <typename T> class restore_on_exit {
public:
    explicit restore_on_exit(T& variable) : m_variable(variable), m_saved(variable) {}
    ~restore_on_exit() { m_variable = std::move(m_saved); }
    restore_on_exit(const restore_on_exit&) = delete;
    restore_on_exit& operator=(const restore_on_exit&) = delete;

private:
    T& m_variable;
    T m_saved;
};

// Puts errno back, for code that must not disturb the caller's error number.
class last_error_restore {
public:
    last_error_restore() : m_saved(errno) {}
    ~last_error_restore() { errno = m_saved; }
    last_error_restore(const last_error_restore&) = delete;
    last_error_restore& operator=(const last_error_restore&) = delete;

private:
    int m_saved;
};

// Puts back the floating-point environment (rounding mode, exception masks
// and flags), for calls into code that changes it.
class fpu_control_restore {
public:
    fpu_control_restore() { std::fegetenv(&m_saved); }
    ~fpu_control_restore() { std::fesetenv(&m_saved); }
    fpu_control_restore(const fpu_control_restore&) = delete;
    fpu_control_restore& operator=(const fpu_control_restore&) = delete;

private:
    std::fenv_t m_saved;
};

} // namespace zcl
