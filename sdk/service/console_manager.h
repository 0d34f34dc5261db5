// The core's console as the user interface reads it: the recent lines (the
// backlog) and notifications when lines arrive.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "sdk/service/service.h"

// Implemented by a console view. Not counted: the manager keeps a plain
// pointer until remove_listener. Called on the main thread.
class console_listener {
public:
    // The backlog was cleared; reload everything.
    virtual void on_refresh() = 0;
    // dropped lines left the front of the backlog, then lines were appended;
    // linesWithTime holds the same lines as "YYYY-MM-DD hh:mm:ss.mmm text".
    virtual void on_lines_added(std::size_t dropped, const std::vector<std::string>& lines,
                                const std::vector<std::string>& linesWithTime) = 0;

protected:
    ~console_listener() = default;
};

// Every operation must be called on the main thread; any other thread ends
// the program through the fatal check "core_api::ensure_main_thread".
class console_manager : public service_base {
    TAM_SERVICE_INTERFACE(console_manager, service_base,
                          {0x39C3406B, 0x0E2F, 0x43F3, {0x87, 0xF2, 0xA6, 0xA3, 0x79, 0x2A, 0x98, 0x08}})
public:
    // Position 3. Empties the backlog; listeners get on_refresh.
    virtual void clear_backlog() = 0;
    // Position 4. The backlog's texts, oldest first.
    virtual std::vector<std::string> get_lines() = 0;
    // Position 5. The same, each preceded by its time stamp and a blank.
    virtual std::vector<std::string> get_lines_with_time() = 0;
    // Position 6.
    virtual void add_listener(console_listener* listener) = 0;
    // Position 7. Removes the first registration of listener.
    virtual void remove_listener(console_listener* listener) = 0;
};
