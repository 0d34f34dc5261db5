// The foundation library's own failures: misuse, overflow and failed system
// calls. Every type derives from std::exception and is thrown by value.
#pragma once

#include <concepts>
#include <cstdint>
#include <exception>
#include <memory>
#include <string_view>

namespace zcl {

// Message storage for exception types. A static text is only pointed to; any
// other text is copied once and shared between copies, so copying an exception
// (which happens while it is being thrown) never allocates and cannot throw.
class exception_text {
public:
    constexpr explicit exception_text(const char* static_text) noexcept : m_text(static_text) {}
    // Throws std::bad_alloc.
    static exception_text copy_of(std::string_view text);
    const char* c_str() const noexcept { return m_text; }

private:
    const char* m_text;
    std::shared_ptr<const char[]> m_owned;
};

class exception_overflow : public std::exception {
public:
    const char* what() const noexcept override { return "Overflow"; }
};

// A state that must not happen, reported as an exception where the caller can
// still unwind (the fatal check ends the process instead).
class exception_bug_check : public std::exception {
public:
    exception_bug_check() noexcept : m_text("Bug check") {}
    explicit exception_bug_check(std::string_view message) : m_text(exception_text::copy_of(message)) {}
    const char* what() const noexcept override { return m_text.c_str(); }

protected:
    struct static_text_t {};
    exception_bug_check(static_text_t, const char* text) noexcept : m_text(text) {}

private:
    exception_text m_text;
};

class exception_invalid_params : public exception_bug_check {
public:
    exception_invalid_params() noexcept : exception_bug_check(static_text_t{}, "Invalid parameters") {}
    explicit exception_invalid_params(std::string_view message) : exception_bug_check(message) {}
};

class exception_not_implemented : public std::exception {
public:
    const char* what() const noexcept override { return "Feature not implemented"; }
};

class exception_dynamic_assert : public std::exception {
public:
    const char* what() const noexcept override { return "dynamic_assert failure"; }
};

// Throws exception_dynamic_assert when the condition does not hold.
inline void dynamic_assert(bool condition) {
    if (!condition) throw exception_dynamic_assert();
}

// The value as a 32-bit integer of the same signedness; throws
// exception_overflow when it does not fit.
template <std::signed_integral T>
requires(sizeof(T) == 8) int32_t checked_narrow(T value) {
    const auto narrowed = static_cast<int32_t>(value);
    if (static_cast<T>(narrowed) != value) throw exception_overflow();
    return narrowed;
}

template <std::unsigned_integral T>
requires(sizeof(T) == 8) uint32_t checked_narrow(T value) {
    const auto narrowed = static_cast<uint32_t>(value);
    if (static_cast<T>(narrowed) != value) throw exception_overflow();
    return narrowed;
}

} // namespace zcl

// A failed system call. The code is the operating system's error number
// (errno on this platform); the message is the system's text for it,
// "Undefined error" for 0 and "Unknown error code (N)" when the system has no
// text. Constructing one leaves errno as it was.
class exception_win32 : public std::exception {
public:
    explicit exception_win32(int code);
    int code() const noexcept { return m_code; }
    const char* what() const noexcept override { return m_text.c_str(); }

private:
    zcl::exception_text m_text;
    int m_code;
};

namespace zcl {
using ::exception_win32;
} // namespace zcl
