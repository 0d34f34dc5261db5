// The test driver: a headless window session on a fake clock, pumped by the
// test, with device input from a keyboard and a mouse.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/system/main_loop.h"
#include "platform/ui/backend/headless/headless_backend.h"
#include "platform/ui/core/clock.h"
#include "platform/ui/core/types.h"

namespace ui::test {

enum class button { left, right, middle };

// Owner thread: the thread that makes it. Gives the thread a loop when it has
// none, and a fresh window state (headless backend, a clock standing at
// start_ms); throws std::logic_error when the thread already has windows.
// The process's fonts are limited to DejaVu (fontconfig), so that text
// measures the same on every machine.
// Ending the driver forgets the windows left without messages.
class Driver {
public:
    explicit Driver(uint64_t start_ms = 1'000'000);
    ~Driver();
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    // Takes and dispatches (after TranslateMessage) until nothing is posted,
    // queued, invalid or due. A window that leaves its update region as it
    // is gets one WM_PAINT per pump. Stops at WM_QUIT (see quit_code).
    // Exceptions from procedures pass to the caller.
    void pump();
    // Moves the clock by ms, stopping at every time a timer falls due on the
    // way to pump there, and pumps at the end.
    void advance(uint64_t ms);

    // Device input: queued, delivered by the next pump.
    void key_down(UINT vk);
    void key_up(UINT vk);
    void chr(std::string_view text);
    // Moves the pointer to (x, y) in the window's client coordinates (screen
    // coordinates for a null window).
    void mouse_move(HWND hwnd, int x, int y);
    void mouse_down(button b = button::left);
    void mouse_up(button b = button::left);

    // Writes what the window shows (null: the visible top-level windows
    // composed at their screen positions, the topmost last, in the smallest
    // rectangle holding them) as <name>.png in the tests' output folder under
    // the build tree, prints the path and returns it. The name defaults to the
    // running test's "Suite.Test". Throws std::runtime_error when there is
    // nothing to show or the file cannot be written.
    std::string snapshot(HWND window = nullptr, std::string name = {});

    manual_clock& clock() { return *clock_; }
    headless_backend& backend() { return *backend_; }
    // The exit code of the WM_QUIT a pump took, if any.
    std::optional<int> quit_code() const { return quit_; }

private:
    std::unique_ptr<platform::message_loop> own_loop_;
    manual_clock* clock_;
    headless_backend* backend_;
    std::optional<int> quit_;
};

} // namespace ui::test
