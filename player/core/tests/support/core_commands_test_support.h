// Helpers of the core command tests: finding and running a main-menu command
// by GUID without the shell's command locator, and stand-ins for the shell's
// popups and for the console view that record what they are given.
// Header only, so the other test programs of the module do not link it.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "sdk/service/console.h"
#include "sdk/ui/mainmenu.h"
#include "sdk/ui/popup_message.h"

namespace core_commands_test {

struct command_ref {
    service_ptr_t<mainmenu_commands> set;
    uint32_t index = 0;
};

inline command_ref find_command(const GUID& guid) {
    service_enum_t<mainmenu_commands> sets;
    service_ptr_t<mainmenu_commands> set;
    while (sets.next(set)) {
        for (uint32_t i = 0; i < set->command_count(); ++i)
            if (set->command_guid(i) == guid) return {set, i};
    }
    return {};
}

// Runs the command; false when no set has it.
inline bool run_command(const GUID& guid) {
    const command_ref found = find_command(guid);
    if (found.set.is_empty()) return false;
    found.set->execute_command(found.index, {});
    return true;
}

class recording_console : public console_sink {
public:
    void print(const char* text, std::ptrdiff_t length) override {
        std::lock_guard<std::mutex> guard(m_lock);
        lines.emplace_back(length < 0 ? std::string(text)
                                      : std::string(text, static_cast<std::size_t>(length)));
    }
    // Read on the test's thread once the command has returned.
    std::vector<std::string> lines;

private:
    std::mutex m_lock;
};
inline service_factory_single_t<recording_console> g_console;
inline recording_console& console() {
    return g_console.get_static_instance();
}

struct popup_record {
    std::string message, title;
    unsigned icon;
};

class recording_popups : public popup_message_service {
public:
    void show(const char* message, std::ptrdiff_t, const char* title, std::ptrdiff_t,
              unsigned icon) override {
        shown.push_back({message, title, icon});
    }
    std::vector<popup_record> shown;
};
inline service_factory_single_t<recording_popups, popup_message_service> g_popups;
inline recording_popups& popups() {
    return g_popups.get_static_instance();
}

struct query_record {
    std::string title, message, check_box;
    uint32_t buttons, default_button, icon;
    completion_notify::ptr reply;
};

class recording_message_boxes : public popup_message_v3 {
public:
    void show_query_async(const query& q) override {
        queries.push_back({q.title ? q.title : "", q.message ? q.message : "",
                           q.doNotAskAgainText ? q.doNotAskAgainText : "", q.buttons, q.defaultButton, q.icon,
                           q.reply});
    }
    uint32_t show_query(const query&) override { return 0; }
    std::vector<query_record> queries;
};
inline service_factory_single_t<recording_message_boxes> g_message_boxes;
inline recording_message_boxes& message_boxes() {
    return g_message_boxes.get_static_instance();
}

} // namespace core_commands_test
