#include "platform/ui/testing/driver.h"

#include <stdexcept>

#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"

namespace ui::test {

namespace {

UINT button_key(button b) {
    return b == button::right ? VK_RBUTTON : b == button::middle ? VK_MBUTTON : VK_LBUTTON;
}

class once_per_pump {
public:
    once_per_pump() : st_(detail::state()) { st_.painted_once.emplace(); }
    ~once_per_pump() { st_.painted_once.reset(); }
    once_per_pump(const once_per_pump&) = delete;
    once_per_pump& operator=(const once_per_pump&) = delete;

private:
    detail::thread_state& st_;
};

} // namespace

Driver::Driver(uint64_t start_ms) {
    if (!platform::message_loop::current()) own_loop_ = std::make_unique<platform::message_loop>();
    if (detail::thread_state* st = detail::state_if_any(); st && !st->windows.empty())
        throw std::logic_error("the thread already has windows");
    auto back = std::make_unique<headless_backend>();
    auto clk = std::make_unique<manual_clock>(start_ms);
    backend_ = back.get();
    clock_ = clk.get();
    detail::install_state(std::move(back), std::move(clk));
}

Driver::~Driver() {
    if (own_loop_) {
        own_loop_.reset();
    } else if (platform::message_loop* loop = platform::message_loop::current()) {
        loop->set_source(nullptr);
    }
}

void Driver::pump() {
    once_per_pump guard;
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            quit_ = static_cast<int>(msg.wParam);
            return;
        }
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
}

void Driver::advance(uint64_t ms) {
    const uint64_t target = clock_->now_ms() + ms;
    pump();
    for (;;) {
        std::optional<uint64_t> due;
        for (const detail::timer& t : detail::state().timers) {
            if (!due || t.due < *due) due = t.due;
        }
        if (!due || *due > target) break;
        // A timer still due after a pump is held up (by a quit); moving on
        // would only spin.
        if (*due <= clock_->now_ms()) break;
        clock_->set(*due);
        pump();
    }
    clock_->set(target);
    pump();
}

void Driver::key_down(UINT vk) {
    input_key(vk, true);
}

void Driver::key_up(UINT vk) {
    input_key(vk, false);
}

void Driver::chr(std::string_view text) {
    input_text(text);
}

void Driver::mouse_move(HWND hwnd, int x, int y) {
    POINT p{x, y};
    if (hwnd && !ClientToScreen(hwnd, &p)) throw std::invalid_argument("mouse_move: no such window");
    input_mouse_move(p);
}

void Driver::mouse_down(button b) {
    input_button(button_key(b), true);
}

void Driver::mouse_up(button b) {
    input_button(button_key(b), false);
}

} // namespace ui::test
