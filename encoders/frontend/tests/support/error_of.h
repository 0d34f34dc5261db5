// The what() of the exception an action throws, or empty when it throws none.
#pragma once

#include <exception>
#include <functional>
#include <string>

inline std::string errorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}
