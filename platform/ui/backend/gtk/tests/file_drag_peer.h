// Another program that drags two files (a disabled test of this program,
// DragPeer.DISABLED_Source, in a process of its own) and the pointer that
// drags them, for the drop tests. Each step of the drag waits until the one
// before it was seen, by the peer or by this program's window under the
// drop, so that a busy machine delays the drop but does not lose it: a
// release made before the target has answered the drag ends it with no
// drop at all, and one made before the peer has begun its drag drops on the
// peer's own window.
#pragma once

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/ui/backend/gtk/tests/desktop_fixture.h"
#include "platform/ui/backend/gtk/tests/peer_process.h"

#include <gdk/gdkx.h>

namespace desktop_test {

class file_drag_peer {
public:
    // Starts the peer; shown() says whether its window came up.
    file_drag_peer() {
        FILE* out = start_child("", "DragPeer.DISABLED_Source", "/dev/null");
        if (!out) return;
        shown_ = true;
        reader_ = std::thread([this, out] {
            char line[256];
            while (std::fgets(line, sizeof line, out)) {
                const std::string said(line);
                if (said == "dragging\n") {
                    dragging_ = true;
                } else {
                    std::lock_guard<std::mutex> lock(mutex_);
                    last_word_ = said.substr(0, said.find('\n'));
                }
            }
            ::pclose(out);
            ended_ = true;
        });
    }

    file_drag_peer(const file_drag_peer&) = delete;
    file_drag_peer& operator=(const file_drag_peer&) = delete;

    ~file_drag_peer() {
        if (!reader_.joinable()) return;
        // A drag that never ended (the test failed first) ends with a click
        // on the peer's window; the peer also ends on its own after a while.
        if (!pump_until([this] { return ended_.load(); }, 5)) {
            std::system("xdotool mousemove 1300 200 click 1");
            pump_until([this] { return ended_.load(); });
        }
        reader_.join();
    }

    bool shown() const { return shown_; }

    // The peer heard that its drag is over and ended.
    bool ended() const { return ended_.load(); }

    // Presses on the peer's window, drags to the point of the screen, which
    // lies on the GTK window `over` (an X window of this program), and
    // releases there; what went wrong, or nothing. The loop is pumped
    // throughout.
    std::string drag_to(ui::POINT to, unsigned long over) {
        GdkWindow* window = gdk_x11_window_lookup_for_display(gdk_display_get_default(), over);
        gpointer widget = nullptr;
        if (window) gdk_window_get_user_data(window, &widget);
        if (!widget) return "no GTK window under the drop";
        seen_ = ui::POINT{-1, -1};
        const gulong watch = g_signal_connect(widget, "drag-motion", G_CALLBACK(on_motion), this);
        const std::string failed = gesture(to);
        g_signal_handler_disconnect(widget, watch);
        return failed;
    }

private:
    std::string gesture(ui::POINT to) {
        if (!xdotool("mousemove 1300 200 mousedown 1 mousemove 1290 210")) return "xdotool failed";
        if (!pump_until([this] { return dragging_.load() || ended_.load(); }) || !dragging_)
            return "the peer's drag did not begin";
        // The source tells the target of a move only once the target has
        // answered the last one: a move made meanwhile waits for the next.
        // The pointer goes back and forth beside the point until the target
        // has seen the drag at it.
        auto seen_at = [this](ui::POINT p) {
            return pump_until([&] { return seen_.x == p.x && seen_.y == p.y; }, 1);
        };
        const ui::POINT beside{to.x + 10, to.y + 10};
        bool there = false;
        xdotool("mousemove 1000 300");
        for (int attempt = 0; attempt < 20 && !there; ++attempt) {
            xdotool("mousemove " + text(beside));
            seen_at(beside);
            xdotool("mousemove " + text(to));
            there = seen_at(to);
        }
        if (!there)
            return "the drag was last seen at " + std::to_string(seen_.x) + "," + std::to_string(seen_.y) +
                   (ended_ ? "; the peer ended (" + last_word() + ")" : "; the peer is still dragging");
        if (!xdotool("mouseup 1")) return "xdotool failed";
        return "";
    }

    std::string last_word() {
        std::lock_guard<std::mutex> lock(mutex_);
        return last_word_;
    }

    static std::string text(ui::POINT p) { return std::to_string(p.x) + " " + std::to_string(p.y); }

    bool xdotool(const std::string& args) {
        const std::string command = "xdotool " + args + " && echo done";
        return run_beside(command, [](const std::function<bool()>& done) { return pump_until(done); }) ==
               "done\n";
    }

    static gboolean on_motion(GtkWidget* widget, GdkDragContext*, gint x, gint y, guint, gpointer data) {
        gint left = 0, top = 0;
        gdk_window_get_origin(gtk_widget_get_window(widget), &left, &top);
        static_cast<file_drag_peer*>(data)->seen_ = ui::POINT{left + x, top + y};
        return FALSE;
    }

    bool shown_ = false;
    std::atomic<bool> dragging_{false};
    std::atomic<bool> ended_{false};
    ui::POINT seen_{-1, -1}; // where the target last saw the drag, on the screen
    std::mutex mutex_;
    std::string last_word_; // the peer's last line but "dragging"
    std::thread reader_;
};

} // namespace desktop_test
