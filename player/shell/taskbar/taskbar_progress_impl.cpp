// The taskbar_progress service: items in a set ordered by identity, and a
// refresh queued to the main thread after every change that combines them
// and hands the result to the sink.
#include "player/shell/taskbar/taskbar_progress_impl.h"

#include <cmath>
#include <exception>
#include <set>
#include <string>

#include "player/shell/taskbar/launcher_entry_sender.h"
#include "sdk/service/core_api.h"
#include "sdk/threads/main_thread_calls.h"

namespace tlyn_shell {

namespace {

class taskbar_item;

// Main thread. Kept for the whole process (never freed), so that an item
// released during exit still finds it.
struct indicator_state {
    std::set<const taskbar_item*> items;
    bool disabled = false;
    std::unique_ptr<taskbar_sink> sink;
};

indicator_state& state() {
    static indicator_state* const instance = new indicator_state;
    return *instance;
}

void refresh();

// Each change queues its own refresh: the visible state after the last one
// is what counts, and a refresh never runs inside the caller's operation.
void trigger_refresh() {
    if (state().disabled) return;
    tlyn::postToMainThread(refresh);
}

class taskbar_item : public taskbar_progress_item {
public:
    taskbar_item() {
        state().items.insert(this);
        trigger_refresh();
    }
    // The last release on another thread brings the item here, to the main
    // thread (service_impl_main_thread_t).
    ~taskbar_item() {
        state().items.erase(this);
        trigger_refresh();
    }

    void set_progress(float fraction) override {
        core_api::ensure_main_thread();
        // Written so that not-a-number fails both comparisons and stores 0.
        if (fraction > 1.0f)
            m_progress = 1.0f;
        else if (fraction >= 0.0f)
            m_progress = fraction;
        else
            m_progress = 0.0f;
        trigger_refresh();
    }
    void set_paused(bool paused) override {
        core_api::ensure_main_thread();
        m_paused = paused;
        trigger_refresh();
    }

    bool paused() const { return m_paused; }
    float progress() const { return m_progress; }

private:
    bool m_paused = false;
    float m_progress = 0.0f;
};

void refresh() {
    indicator_state& s = state();
    if (s.disabled) return;
    const taskbar_view view = taskbar_current_view();
    try {
        if (!s.sink) s.sink = std::make_unique<launcher_entry_sender>();
        s.sink->show(view);
    } catch (const std::exception&) {
        // A desktop without the bus or the listener is no fault of the task:
        // the indicator stops quietly and the items go on.
        s.disabled = true;
        s.sink.reset();
    }
}

class taskbar_progress_impl : public taskbar_progress {
public:
    void create_item(taskbar_progress_item::ptr& out) override {
        core_api::ensure_main_thread();
        out = new service_impl_main_thread_t<taskbar_item>();
    }
};

service_factory_single_t<taskbar_progress_impl> g_taskbar_progress;

} // namespace

taskbar_progress& taskbar_progress_instance() {
    return g_taskbar_progress.get_static_instance();
}

taskbar_view taskbar_current_view() {
    std::size_t n = 0, paused = 0;
    double sum = 0;
    for (const taskbar_item* item : state().items) {
        const float p = item->progress();
        if (p >= 0.0f && p <= 1.0f) {
            ++n;
            sum += p;
        }
        if (item->paused()) ++paused;
    }
    taskbar_view view;
    if (n == 0) return view;
    view.value = static_cast<uint32_t>(std::lround(sum / static_cast<double>(n) * view.total));
    view.state = paused == n ? taskbar_state::paused : taskbar_state::normal;
    return view;
}

bool taskbar_disabled() {
    return state().disabled;
}

void set_taskbar_sink(std::unique_ptr<taskbar_sink> sink) {
    state().sink = std::move(sink);
    state().disabled = false;
}

} // namespace tlyn_shell
