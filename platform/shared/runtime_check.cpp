/*
 * Throws an exception, captures it, rethrows it through the captured pointer and compares the text
 * that arrives.
 */
#include "platform/shared/runtime_check.h"

#include <cstring>
#include <exception>
#include <stdexcept>

bool rethrow_keeps_text() {
    std::exception_ptr captured;
    try {
        throw std::runtime_error("asdf");
    } catch (...) {
        captured = std::current_exception();
    }
    // Rethrowing an empty pointer is undefined behaviour.
    if (!captured) return false;
    try {
        std::rethrow_exception(captured);
    } catch (const std::exception& e) {
        return std::strcmp(e.what(), "asdf") == 0;
    }
}
