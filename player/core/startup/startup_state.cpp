#include "player/core/startup/startup_state.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <vector>

#include "platform/shared/bugcheck.h"
#include "platform/ui/backend/gtk/gtk_backend.h"
#include "player/core/startup/app_state.h"

namespace tlyn_core {

namespace {

std::vector<std::function<void()>>& exit_callbacks() {
    // Room for the scopes and hooks of a whole start-up, so that adding one
    // never reallocates while start-up is half done.
    static std::vector<std::function<void()>>* list = [] {
        auto* l = new std::vector<std::function<void()>>();
        l->reserve(128);
        return l;
    }();
    return *list;
}

} // namespace

startup_state& g_startup_state() {
    static startup_state* state = new startup_state();
    return *state;
}

void show_startup_message(const std::string& caption, const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    std::fflush(stderr);
}

bool display_available() {
    return ui::gtk::desktop_in_use();
}

void add_exit_callback(std::function<void()> callback) {
    exit_callbacks().push_back(std::move(callback));
}

std::size_t exit_callback_count() {
    return exit_callbacks().size();
}

void run_exit_callbacks() {
    set_shutting_down();
    startup_state& state = g_startup_state();
    if (!state.quiet_mode && std::uncaught_exceptions() == 0) state.clean_exit = true;
    std::vector<std::function<void()>>& list = exit_callbacks();
    // A callback may add another (a scope ending late); each one is taken off
    // the list before it runs, so it runs once.
    while (!list.empty()) {
        std::function<void()> callback = std::move(list.back());
        list.pop_back();
        if (!callback) uBugCheck("bad_function_call");
        callback();
    }
}

} // namespace tlyn_core
