// The core's console services: the sink every console_broadcast reaches, and
// the manager the console view reads the backlog through.
#include "player/core/services/console_impl.h"

#include "sdk/service/console.h"
#include "sdk/service/core_api.h"

namespace {

class core_console_sink : public console_sink {
public:
    void print(const char* text, std::ptrdiff_t length) override {
        core_console().print(text, length < 0 ? SIZE_MAX : static_cast<std::size_t>(length));
    }
};

class core_console_manager : public console_manager {
public:
    void clear_backlog() override {
        core_api::ensure_main_thread();
        core_console().clearBacklog();
    }
    std::vector<std::string> get_lines() override {
        core_api::ensure_main_thread();
        return core_console().getLines();
    }
    std::vector<std::string> get_lines_with_time() override {
        core_api::ensure_main_thread();
        return core_console().getLinesWithTime();
    }
    void add_listener(console_listener* listener) override {
        core_api::ensure_main_thread();
        core_console().addListener(listener);
    }
    void remove_listener(console_listener* listener) override {
        core_api::ensure_main_thread();
        core_console().removeListener(listener);
    }
};

service_factory_single_t<core_console_sink> g_console_sink_factory;
service_factory_single_t<core_console_manager> g_console_manager_factory;

} // namespace

console_core& core_console() {
    // Never destroyed: components may print while the process ends.
    static console_core* const instance = new console_core();
    return *instance;
}
