// Stand-ins that record what they are asked to show or open, for tests that
// install them in the test core: popups as "title|message|icon", web
// addresses as given. Any thread. Header only.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "sdk/ui/popup_message.h"
#include "sdk/net/web_address_opener.h"

namespace core_test {

class popup_recorder : public popup_message_service {
public:
    void show(const char* message, std::ptrdiff_t, const char* title, std::ptrdiff_t,
              unsigned icon) override {
        std::lock_guard<std::mutex> guard(lock);
        shown.push_back(std::string(title) + "|" + message + "|" + std::to_string(icon));
    }
    std::vector<std::string> taken() {
        std::lock_guard<std::mutex> guard(lock);
        return shown;
    }
    std::mutex lock;
    std::vector<std::string> shown;
};

class opener_recorder : public web_address_opener {
public:
    void open(platform::window_handle, const char* url) override {
        std::lock_guard<std::mutex> guard(lock);
        opened.push_back(url);
    }
    std::vector<std::string> taken() {
        std::lock_guard<std::mutex> guard(lock);
        return opened;
    }
    std::mutex lock;
    std::vector<std::string> opened;
};

} // namespace core_test
