// The open Output page's window, in a file of its own: the page sets it
// without bringing the Device menu's commands into the program that links it.
#include "player/playback/output/output_device_menu.h"

namespace tlyn {

namespace {
void* g_output_page_window = nullptr;
} // namespace

void* output_preferences_window() {
    return g_output_page_window;
}

void output_preferences_window_set(void* window) {
    g_output_page_window = window;
}

} // namespace tlyn
