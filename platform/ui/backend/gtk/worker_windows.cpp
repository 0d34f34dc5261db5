// The backend of a thread whose windows the main thread shows on the
// desktop. Owner thread (the worker).
#include "platform/ui/backend/gtk/worker_windows.h"

#include <map>
#include <set>
#include <utility>

#include "platform/ui/backend/headless/headless_backend.h"
#include "platform/ui/core/state.h"

namespace ui::gtk::detail {

namespace {

class worker_backend : public backend {
public:
    worker_backend() : inbox_(thread_tasks::for_this_thread()) {}

    // The thread's windows go with its loop, without messages: the desktop
    // forgets them too.
    ~worker_backend() override {
        inbox_->close();
        for (HWND hwnd : shown_)
            post_to_desktop([hwnd] { foreign_gone(hwnd); });
    }

    std::vector<monitor> monitors() const override {
        std::vector<monitor> m = desktop_monitors();
        return m.empty() ? local_.monitors() : m;
    }
    POINT cursor_pos() const override { return cursor_; }
    void set_cursor_pos(POINT p) override { cursor_ = p; }
    // Text comes from the main thread's input method; only the keys that
    // give control characters make characters of their own.
    char32_t key_char(UINT vk, bool, bool) const override {
        switch (vk) {
        case VK_RETURN:
            return U'\r';
        case VK_TAB:
            return U'\t';
        case VK_BACK:
            return U'\b';
        case VK_ESCAPE:
            return U'\x1b';
        default:
            return 0;
        }
    }
    UINT scan_code(UINT vk) const override { return local_.scan_code(vk); }
    // Captions wear the window manager's frame as on the main thread.
    bool frames(DWORD style, DWORD, RECT& extents) const override { return desktop_frames(style, extents); }

    void top_level_changed(HWND hwnd, const RECT& rect, bool visible) override {
        local_.top_level_changed(hwnd, rect, visible);
        foreign_window w;
        w.hwnd = hwnd;
        w.rect = rect;
        w.visible = visible;
        if (const ui::detail::window* lw = ui::detail::live(hwnd)) {
            w.style = lw->style;
            w.ex_style = lw->ex_style;
            w.class_name = lw->cls ? lw->cls->name : std::string();
            w.title = lw->text;
            w.owner_window = lw->owner;
            w.desktop_frame = lw->desktop_frame;
            w.frame_extents = lw->frame_extents;
            // The window manager keeps a resizable window within its size
            // limits, counted without the frame: they go over anew for each
            // frame (from pump, outside the layer's own work).
            if (visible && lw->desktop_frame && (lw->style & WS_THICKFRAME)) {
                auto sent = limits_frame_.find(hwnd);
                if (sent == limits_frame_.end() || !(sent->second == lw->frame_extents)) limits_due_.insert(hwnd);
            }
        }
        w.owner = inbox_;
        shown_.insert(hwnd);
        post_to_desktop([w] { show_foreign(w); });
        // A new size has new pixels: they go over once painted.
    }

    void top_level_gone(HWND hwnd) override {
        local_.top_level_gone(hwnd);
        limits_due_.erase(hwnd);
        limits_frame_.erase(hwnd);
        if (shown_.erase(hwnd)) post_to_desktop([hwnd] { foreign_gone(hwnd); });
    }

    // Only the main thread may iconify: the desktop's answer comes back as
    // the window manager's change of state.
    void minimized_changed(HWND hwnd, bool minimized) override {
        post_to_desktop([hwnd, minimized] { foreign_minimized(hwnd, minimized); });
    }

    void flash_changed(HWND hwnd, bool flashed) override {
        post_to_desktop([hwnd, flashed] { foreign_flash(hwnd, flashed); });
    }

    // The input method runs on the main thread: it hears where the caret
    // is inside the top-level window (within the window manager's frame).
    void caret_changed(HWND hwnd, const RECT& rect) override {
        if (rect.right <= rect.left || rect.bottom <= rect.top) return; // the last place stays
        const ui::detail::window* top = ui::detail::live(hwnd);
        while (top && top->parent)
            top = top->parent;
        if (!top) return;
        const RECT e = top->desktop_frame ? top->frame_extents : RECT{0, 0, 0, 0};
        const HWND top_hwnd = top->hwnd;
        const RECT local{rect.left - top->rect.left - e.left, rect.top - top->rect.top - e.top,
                         rect.right - top->rect.left - e.left, rect.bottom - top->rect.top - e.top};
        post_to_desktop([top_hwnd, local] { foreign_caret(top_hwnd, local); });
    }

    // The size limits due are asked of their windows (WM_GETMINMAXINFO)
    // and handed to the main thread.
    void pump() override {
        while (!limits_due_.empty()) {
            const HWND hwnd = *limits_due_.begin();
            limits_due_.erase(limits_due_.begin());
            const ui::detail::window* w = ui::detail::live(hwnd);
            if (!w) continue;
            limits_frame_[hwnd] = w->frame_extents;
            const MINMAXINFO mmi = ui::detail::min_max_info(hwnd);
            post_to_desktop([hwnd, mmi] { foreign_limits(hwnd, mmi.ptMinTrackSize, mmi.ptMaxTrackSize); });
        }
    }

    std::shared_ptr<backing_store> store(HWND hwnd) override { return local_.store(hwnd); }
    void set_cursor_shape(UINT) override {}

    // The main thread gets its own copy, so that this thread paints on
    // while it shows the last one: one copy once the change's paints are
    // done, however many paints it took.
    void painted(HWND hwnd, const RECT&) override { painted_.insert(hwnd); }
    void paints_done() override {
        for (HWND hwnd : std::exchange(painted_, {})) {
            std::shared_ptr<backing_store> pixels = local_.store(hwnd);
            if (!pixels) continue;
            auto copy = std::make_shared<backing_store>(*pixels);
            post_to_desktop([hwnd, copy] { foreign_painted(hwnd, copy); });
        }
    }

private:
    std::shared_ptr<thread_tasks> inbox_;
    headless_backend local_; // the pixels, and the PC keyboard's scan codes
    POINT cursor_{};
    std::set<HWND> shown_;
    std::set<HWND> painted_;             // painted since the last copy went to the main thread
    std::set<HWND> limits_due_;          // resizable framed windows whose limits are to go over
    std::map<HWND, RECT> limits_frame_; // the frame each one's limits last went over with
};

} // namespace

std::unique_ptr<backend> make_worker_backend() {
    if (!desktop_runs_elsewhere()) return nullptr;
    return std::make_unique<worker_backend>();
}

} // namespace ui::gtk::detail
