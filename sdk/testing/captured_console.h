// A console sink for tests: collects the lines that reach the console, from
// any thread. Register one per test program, for example
//     service_factory_single_t<tam_testing::captured_console, console_sink> g_console;
// Header only.
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "sdk/service/console.h"

namespace tam_testing {

class captured_console : public console_sink {
public:
    void print(const char* text, std::ptrdiff_t length) override {
        std::lock_guard<std::mutex> lock(m_lock);
        m_lines.emplace_back(length < 0 ? std::string(text)
                                        : std::string(text, static_cast<std::size_t>(length)));
    }
    // The lines collected since the last call.
    std::vector<std::string> take() {
        std::lock_guard<std::mutex> lock(m_lock);
        return std::exchange(m_lines, {});
    }

private:
    std::mutex m_lock;
    std::vector<std::string> m_lines;
};

} // namespace tam_testing
