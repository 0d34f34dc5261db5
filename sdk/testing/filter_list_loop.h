// The player's message loop as a test stands in for it: it keeps the
// message filters that windows register, in order, and takes no idle
// handlers. The test runs the filters itself where it needs them. Header
// only; main thread.
#pragma once

#include <vector>

#include "sdk/threads/message_loop.h"

namespace tam_testing {

class filter_list_loop : public message_loop_registry {
public:
    void add_message_filter_all(message_filter* filter) override { filters.push_back(filter); }
    void remove_message_filter(message_filter* filter) override { std::erase(filters, filter); }
    void add_idle_handler(idle_hook*) override {}
    void remove_idle_handler(idle_hook*) override {}
    std::vector<message_filter*> filters;
};

} // namespace tam_testing
