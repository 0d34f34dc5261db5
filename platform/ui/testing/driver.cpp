/*
 * Drives windows on one thread for tests, with no display and with time that moves only when told
 * to. Building a driver installs a headless backend and a manual clock as the thread's state and
 * sets hooks that answer waiting drags, modal dialogs and menus. Input methods feed events in,
 * pump() dispatches queued messages until none are left, and advance() moves the clock from timer
 * to timer, pumping at each. snapshot() blends the stored pixels of top-level windows into one
 * PNG. The destructor takes the hooks down and fails the test over any dialog or menu that was
 * expected but never opened.
 */
#include "platform/ui/testing/driver.h"

#include "platform/ui/core/exchange/clipboard.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

#include "platform/ui/controls/menus/menu.h"
#include "platform/ui/core/geometry.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/state.h"
#include "platform/ui/gdi/png.h"
#include "platform/ui/theme/theme.h"

namespace ui::test {

namespace {

UINT button_key(button b) {
    switch (b) {
    case button::right: return VK_RBUTTON;
    case button::middle: return VK_MBUTTON;
    case button::x1: return VK_XBUTTON1;
    case button::x2: return VK_XBUTTON2;
    default: return VK_LBUTTON;
    }
}

// Keeps painted_once set in the thread's state for the length of one pump. Being a guard, it
// clears it on the early return at WM_QUIT too.
class once_per_pump {
public:
    once_per_pump() : st_(detail::state()) { st_.painted_once.emplace(); }
    ~once_per_pump() { st_.painted_once.reset(); }
    once_per_pump(const once_per_pump&) = delete;
    once_per_pump& operator=(const once_per_pump&) = delete;

private:
    detail::thread_state& st_;
};

// The folder for what tests leave behind to look at. The environment may
// name another: a program run as another user writes where that user may.
std::filesystem::path test_output_dir() {
    // A variable that is set but empty counts as unset.
    if (const char* dir = std::getenv("TAM_TEST_OUTPUT_DIR"); dir && *dir) return dir;
    return TAM_TEST_OUTPUT_DIR;
}

// A fontconfig file that knows the DejaVu fonts only, with the generic
// names the GDI asks for. Set once per process, before Pango's first use.
void use_test_fonts() {
    // The static's initializer runs once even with several threads calling. If it throws, the
    // static stays uninitialized and the next call tries again.
    static const bool done = [] {
        const std::filesystem::path dir = test_output_dir();
        std::filesystem::create_directories(dir);
        const std::filesystem::path file = dir / "fonts.conf";
        // The process id keeps programs running at once from writing the same temporary file. It
        // lies in the target's own folder, so the rename stays within one file system.
        const std::filesystem::path temp = dir / ("fonts.conf." + std::to_string(::getpid()));
        {
            // The inner scope closes the stream before the file is renamed.
            std::ofstream out(temp);
            out << R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <dir>/usr/share/fonts/truetype/dejavu</dir>
  <cachedir>)" << (dir / "fontconfig-cache").string()
                << R"(</cachedir>
  <alias><family>Sans</family><prefer><family>DejaVu Sans</family></prefer></alias>
  <alias><family>sans-serif</family><prefer><family>DejaVu Sans</family></prefer></alias>
  <alias><family>Monospace</family><prefer><family>DejaVu Sans Mono</family></prefer></alias>
  <alias><family>monospace</family><prefer><family>DejaVu Sans Mono</family></prefer></alias>
  <alias><family>Serif</family><prefer><family>DejaVu Serif</family></prefer></alias>
</fontconfig>
)";
            if (!out.flush()) throw std::runtime_error("test fonts: cannot write " + temp.string());
        }
        // Renamed into place, so that test programs running at once never
        // read a half-written file.
        std::filesystem::rename(temp, file);
        ::setenv("FONTCONFIG_FILE", file.c_str(), 1);
        return true;
    }();
    (void)done;
}

// Parameterized tests have slashes in their names, which would be taken for folders in the path:
// "All/Grid.Draws/0" becomes "All_Grid.Draws_0". Outside a running test the name is "snapshot".
std::string default_snapshot_name() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    if (!info) return "snapshot";
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name) {
        if (c == '/') c = '_';
    }
    return name;
}

// How a top-level window's pixels cover what lies below: a layered window's
// colour key, constant alpha and per-pixel alpha; others cover it whole.
struct layering {
    // Negative means no key; 0 is a valid key, black.
    int64_t key = -1;
    int alpha = 255;
    bool per_pixel = false;
};

layering layering_of(const detail::window& w) {
    if (!(w.ex_style & WS_EX_LAYERED)) return {};
    return layering{w.color_key, w.layered_alpha, w.per_pixel_alpha};
}

// Blends premultiplied p, scaled by alpha, over q.
uint32_t over(uint32_t p, uint32_t q, int alpha) {
    // Adding 127 before dividing by 255 rounds to the nearest value. White 0xFFFFFFFF at alpha 128
    // over black 0xFF000000: a is 128, each colour channel gives 128 + 0, the alpha channel 128 +
    // 127, so the result is 0xFF808080.
    const uint32_t a = ((p >> 24) * alpha + 127) / 255;
    uint32_t r = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        // All four channels, alpha included, are scaled alike, so p stays premultiplied.
        const uint32_t s = (((p >> shift) & 0xFF) * alpha + 127) / 255;
        const uint32_t d = (q >> shift) & 0xFF;
        // The cap matters when a channel of p is larger than its alpha: the sum could pass 255 and
        // carry into the next channel.
        r |= std::min<uint32_t>(255, s + (d * (255 - a) + 127) / 255) << shift;
    }
    return r;
}

void compose(backing_store& out, const backing_store& in, int x, int y, layering how = {}) {
    // Red and blue trade places and alpha becomes opaque: key 0x00112233 matches the pixel
    // 0xFF332211. The comparison takes in all 32 bits, so a pixel of the key's colour that is not
    // fully opaque is still drawn.
    const int64_t key = how.key;
    // The store holds 0xAARRGGBB; a key is 0x00BBGGRR.
    const uint32_t keyed = key < 0 ? 0
                                   : 0xFF000000u | ((static_cast<uint32_t>(key) & 0xFF) << 16) |
                                         (static_cast<uint32_t>(key) & 0xFF00) |
                                         ((static_cast<uint32_t>(key) >> 16) & 0xFF);
    for (int row = 0; row < in.height; ++row) {
        const int ty = row + y;
        if (ty < 0 || ty >= out.height) continue;
        for (int col = 0; col < in.width; ++col) {
            const int tx = col + x;
            if (tx < 0 || tx >= out.width) continue;
            const uint32_t p = in.pixels[static_cast<size_t>(row) * in.width + col];
            if (key >= 0 && p == keyed) continue; // see-through
            uint32_t& q = out.pixels[static_cast<size_t>(ty) * out.width + tx];
            // Only a per-pixel window has its stored alpha honoured. For the others the alpha byte
            // is forced to 255 before blending, or the pixel is copied as it is.
            if (how.per_pixel)
                q = over(p, q, how.alpha);
            else if (how.alpha != 255)
                q = over(p | 0xFF000000u, q, how.alpha);
            else
                q = p;
        }
    }
}

} // namespace

void use_dejavu_fonts() {
    use_test_fonts();
}

std::string Driver::snapshot(HWND window, std::string name) {
    if (name.empty()) name = default_snapshot_name();
    detail::thread_state& st = detail::state();
    std::vector<detail::window*> shown;
    for (detail::window* top : st.top_levels) {
        // A window asked for by handle is taken even when hidden; without a handle, the visible
        // ones are.
        if (window ? top->hwnd == window : (top->style & WS_VISIBLE) != 0) shown.push_back(top);
    }
    if (window && shown.empty()) throw std::runtime_error("snapshot: not a top-level window of this thread");
    RECT bounds{};
    // The first window sets the bounds outright. Joining it to the zero rectangle would stretch
    // the image to the screen's origin.
    bool first = true;
    for (detail::window* w : shown) {
        if (first) {
            bounds = w->rect;
            first = false;
            continue;
        }
        bounds = RECT{std::min(bounds.left, w->rect.left), std::min(bounds.top, w->rect.top),
                      std::max(bounds.right, w->rect.right), std::max(bounds.bottom, w->rect.bottom)};
    }
    if (is_empty(bounds)) throw std::runtime_error("snapshot: no window to show");
    backing_store image;
    image.width = bounds.right - bounds.left;
    image.height = bounds.bottom - bounds.top;
    // Places no window covers stay 0, fully transparent.
    image.pixels.assign(static_cast<size_t>(image.width) * static_cast<size_t>(image.height), 0);
    // Bottom of the z-order first, so the topmost ends up on top.
    for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
        if (auto store = backend_->store((*it)->hwnd))
            compose(image, *store, (*it)->rect.left - bounds.left, (*it)->rect.top - bounds.top,
                    layering_of(**it));
    }
    const std::filesystem::path dir = test_output_dir();
    std::filesystem::create_directories(dir);
    const std::string path = (dir / (name + ".png")).string();
    if (!detail::write_png(image, path.c_str())) throw std::runtime_error("snapshot: cannot write " + path);
    std::printf("snapshot: %s\n", path.c_str());
    return path;
}

Driver::Driver(uint64_t start_ms, bool keep_pixels) {
    use_test_fonts();
    if (!platform::message_loop::current()) own_loop_ = std::make_unique<platform::message_loop>();
    // Checked before the state is replaced and the hooks are set: a constructor that throws gets
    // no destructor call to take them down again.
    if (detail::thread_state* st = detail::state_if_any(); st && !st->windows.empty()) {
        // Named by class and text, to show which case left them.
        std::string left;
        for (const auto& w : st->windows)
            left += std::string(left.empty() ? "" : ", ") + (w->cls ? w->cls->name : std::string("?")) + " \"" +
                    w->text + "\"";
        throw std::logic_error("the thread already has windows: " + left);
    }
    auto back = std::make_unique<headless_backend>(keep_pixels);
    auto clk = std::make_unique<manual_clock>(start_ms);
    // The raw pointers are kept for the driver's own use; ownership moves to the thread's state
    // just below.
    backend_ = back.get();
    clock_ = clk.get();
    detail::install_state(std::move(back), std::move(clk));
    detail::reset_clipboard();
    acc::take_events();
    // Without input the drag would wait forever, so the failure is recorded and Escape and a
    // button release are fed in to end it.
    detail::set_drag_idle_hook([] {
        ADD_FAILURE() << "a drag waits for input the test did not give; ended with Escape";
        input_key(VK_ESCAPE, true);
        input_key(VK_ESCAPE, false);
        input_button(VK_LBUTTON, false);
    });
    // These hooks capture the driver, so they must not outlive it; the destructor clears them.
    detail::set_modal_idle_hook([this](HWND dialog, int id) { run_modal(dialog, id); });
    detail::set_menu_idle_hook([this](HMENU menu) { run_menu(menu); });
}

Driver::~Driver() {
    detail::set_wheel_scroll(3, 3);
    detail::set_modal_idle_hook(nullptr);
    detail::set_menu_idle_hook(nullptr);
    detail::set_drag_idle_hook(nullptr);
    if (!menu_scripts_.empty())
        ADD_FAILURE() << menu_scripts_.size() << " popup menu(s) expected but never opened";
    for (const auto& [id, script] : scripts_)
        ADD_FAILURE() << "modal dialog " << id << " was expected but never opened";
    // A loop that was there before the driver lives on, so only its source is detached.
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
            // Messages behind the quit stay queued for a later pump.
            quit_ = static_cast<int>(msg.wParam);
            return;
        }
        // The order matters: a message taken by the pretranslate hook or by the dialog is neither
        // translated nor dispatched.
        if (pretranslate_ && pretranslate_(msg)) continue;
        HWND dialog = dialog_of(msg.hwnd);
        if (dialog && IsDialogMessage(dialog, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
}

// Stops at each due time, so handlers see the clock at that moment. From 1000, advance(250) with a
// timer due at 1100 that then falls due at 1200 pumps at 1000, 1100, 1200 and 1250.
void Driver::advance(uint64_t ms) {
    const uint64_t target = clock_->now_ms() + ms;
    pump();
    for (;;) {
        std::optional<uint64_t> due;
        // Looked up afresh on each turn, since handlers may set or kill timers.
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

// Coordinates are relative to the window's client area, or to the screen when hwnd is null.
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

void Driver::hwheel(int notches) {
    input_hwheel(notches * WHEEL_DELTA);
}

// Pumps by itself, unlike the other input methods here.
void Driver::activate_other_program() {
    input_deactivate();
    pump();
}

void Driver::set_wheel_scroll(UINT lines, UINT chars) {
    // The qualifier is needed: the bare name would call this method again. The setting is not the
    // driver's own, so the destructor puts back 3 and 3.
    detail::set_wheel_scroll(lines, chars);
}

void Driver::wheel(int notches) {
    input_wheel(notches * WHEEL_DELTA);
}

} // namespace ui::test
