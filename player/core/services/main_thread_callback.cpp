#include "player/core/services/main_thread_callback.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "platform/shared/crash_info.h"
#include "platform/system/app_command.h"
#include "platform/ui/core/message.h"
#include "platform/ui/core/window.h"
#include "player/core/services/main_loop.h"
#include "player/core/system/media_keys.h"
#include "sdk/service/core_api.h"
#include "sdk/service/exceptions.h"
#include "sdk/ui/user_interface.h"

namespace tlyn_core {

namespace {

struct callback_node {
    callback_node* next = nullptr;
    service_ptr_t<main_thread_callback> callback;
};

// The program-wide queue. Queueing never blocks in the kernel: the list is
// guarded by a spin lock held for a few pointer moves, and one spare node is
// recycled so that a steady trickle of callbacks allocates nothing.
class callback_queue {
public:
    void push(service_ptr_t<main_thread_callback> callback) {
        callback_node* node = m_spare.exchange(nullptr, std::memory_order_acquire);
        if (!node) node = new callback_node;
        node->callback = std::move(callback);
        lock();
        if (m_tail) {
            m_tail->next = node;
        } else {
            m_head = node;
        }
        m_tail = node;
        m_count.fetch_add(1, std::memory_order_relaxed);
        unlock();
    }

    // The oldest callback, or an empty pointer when the queue is empty.
    service_ptr_t<main_thread_callback> pop() {
        lock();
        callback_node* node = m_head;
        if (node) {
            m_head = node->next;
            if (!m_head) m_tail = nullptr;
            m_count.fetch_sub(1, std::memory_order_relaxed);
        }
        unlock();
        if (!node) return nullptr;
        service_ptr_t<main_thread_callback> callback = std::move(node->callback);
        node->next = nullptr;
        delete m_spare.exchange(node, std::memory_order_acq_rel);
        return callback;
    }

    uint64_t count() {
        lock();
        const uint64_t n = m_count.load(std::memory_order_relaxed);
        unlock();
        return n;
    }

    // Set while a wake-up message is on its way; cleared by the hidden window
    // just before it drains, so a callback queued during the drain sends a
    // new one.
    std::atomic<uint32_t> wakeup_pending{0};

private:
    void lock() {
        while (m_lock.exchange(1, std::memory_order_acquire) != 0)
            std::this_thread::yield();
    }
    void unlock() { m_lock.store(0, std::memory_order_release); }

    std::atomic<uint32_t> m_lock{0};
    callback_node* m_head = nullptr; // guarded by m_lock
    callback_node* m_tail = nullptr; // guarded by m_lock
    std::atomic<uint64_t> m_count{0};
    std::atomic<callback_node*> m_spare{nullptr};
};

callback_queue& g_queue() {
    static callback_queue queue;
    return queue;
}

// Synchronous calls waiting for message 1202.
std::mutex g_sync_mutex; // guards g_sync_calls
std::vector<std::function<void()>> g_sync_calls;

ui::HWND g_window = nullptr;              // main thread
std::atomic<uint64_t> g_window_handle{0}; // read by posting threads

ui::HWND hidden_window() {
    return reinterpret_cast<ui::HWND>(static_cast<uintptr_t>(g_window_handle.load()));
}

void run_synchronous_calls() {
    for (;;) {
        std::vector<std::function<void()>> calls;
        {
            std::lock_guard<std::mutex> lock(g_sync_mutex);
            calls.swap(g_sync_calls);
        }
        if (calls.empty()) return;
        for (auto& call : calls)
            call();
    }
}

// The desktop's colour set changed: the user interface's colours follow,
// when exactly one configuration manager is there to tell.
void tell_colour_set_change() {
    service_ptr_t<ui_config_manager> manager;
    if (!std_api_try_get(manager)) return;
    service_ptr_t<ui_config_manager_v2> second;
    if (manager->service_query_t(second)) second->system_colors_changed();
}

ui::LRESULT main_thread_window_proc(ui::HWND hwnd, ui::UINT id, ui::WPARAM wparam, ui::LPARAM lparam) {
    switch (id) {
    case WM_MAIN_THREAD_WAKEUP:
        if (wparam == main_thread_wakeup_wparam && lparam == main_thread_wakeup_lparam) {
            no_modal_ops_scope::g_check();
            g_queue().wakeup_pending.exchange(0);
            run_main_thread_callbacks(false);
        }
        return 0;
    case WM_MAIN_THREAD_SYNC:
        run_synchronous_calls();
        return 0;
    case WM_SETTINGCHANGE:
        if (lparam && std::strcmp(reinterpret_cast<const char*>(lparam), color_set_setting) == 0)
            tell_colour_set_change();
        return ui::DefWindowProc(hwnd, id, wparam, lparam);
    case platform::WM_APPCOMMAND:
        // The desktop's media keys, handed over by whoever received them.
        return media_key_command(static_cast<uint32_t>(lparam)) ? 1 : 0;
    default:
        return ui::DefWindowProc(hwnd, id, wparam, lparam);
    }
}

class main_thread_queue_impl : public main_thread_queue_v2 {
public:
    void queue_main_thread_callback(service_ptr_t<main_thread_callback> callback) override {
        tlyn_core::queue_main_thread_callback(std::move(callback));
    }
    void run_synchronously(service_ptr_t<main_thread_callback> callback) override {
        main_thread_callback_backend::g_run_synchronously(std::move(callback));
    }
};

service_factory_single_t<main_thread_queue_impl, main_thread_queue> g_main_thread_queue_factory;

} // namespace

void queue_main_thread_callback(service_ptr_t<main_thread_callback> callback) {
    callback_queue& queue = g_queue();
    queue.push(std::move(callback));
    if (queue.wakeup_pending.exchange(1) != 0) return; // a wake-up is on its way
    for (;;) {
        // A null window would make the post a message for the calling thread.
        const ui::HWND window = hidden_window();
        if (window && ui::PostMessage(window, WM_MAIN_THREAD_WAKEUP, main_thread_wakeup_wparam,
                                      main_thread_wakeup_lparam))
            return;
        queue.wakeup_pending.exchange(0);
        // Without a window the item waits for the next drain. A window that
        // still exists refused the post because its queue is full; that
        // empties as the main thread works, so other threads try again; the
        // main thread itself drains after its current message anyway.
        if (!window || !ui::IsWindow(window) || core_api::is_main_thread()) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (queue.wakeup_pending.exchange(1) != 0) return;
    }
}

void run_main_thread_callbacks(bool drain_all) {
    callback_queue& queue = g_queue();
    uint64_t limit = std::numeric_limits<uint64_t>::max();
    if (!drain_all) {
        limit = queue.count();
        if (limit == 0) return;
    }
    for (uint64_t done = 0; done < limit; ++done) {
        service_ptr_t<main_thread_callback> callback = queue.pop();
        if (!callback) return;
        uCallStackTracker label("main_thread_callback::callback_run");
        callback->callback_run();
    }
}

void create_main_thread_window() {
    // Classes live as long as the process; the window may be made again.
    static const bool registered = [] {
        ui::WNDCLASS wc;
        wc.lpfnWndProc = main_thread_window_proc;
        wc.lpszClassName = main_thread_window_class;
        return ui::RegisterClass(&wc) != 0;
    }();
    if (!registered) throw std::runtime_error("cannot register the main-thread window class");
    g_window = ui::CreateWindowEx(0, main_thread_window_class, main_thread_window_title, 0, 0, 0, 0, 0,
                                  nullptr, nullptr, nullptr, nullptr);
    if (!g_window) throw std::runtime_error("cannot create the main-thread window");
    g_window_handle.store(reinterpret_cast<uintptr_t>(g_window));
}

void destroy_main_thread_window() {
    g_window_handle.store(0);
    if (g_window) ui::DestroyWindow(std::exchange(g_window, nullptr));
    // A wake-up still queued went with the window; left set, the flag would
    // keep every later queueing from posting to a new window.
    g_queue().wakeup_pending.exchange(0);
}

platform::window_handle main_thread_window() {
    return platform::window_handle{g_window_handle.load()};
}

void main_thread_callback_backend::g_run_synchronously(service_ptr_t<main_thread_callback> callback) {
    if (core_api::is_main_thread()) {
        callback->callback_run();
        return;
    }
    // Written on the main thread before the send returns; the send's
    // completion orders them before the reads below.
    std::exception_ptr error;
    bool done = false;
    {
        std::lock_guard<std::mutex> lock(g_sync_mutex);
        g_sync_calls.push_back([&] {
            try {
                callback->callback_run();
            } catch (...) {
                // Carried back to the calling thread.
                error = std::current_exception();
            }
            done = true;
        });
    }
    ui::SendMessage(hidden_window(), WM_MAIN_THREAD_SYNC, 0, 0);
    if (!done) tlyn_bug_check(TLYN_BugCheck_message("main_thread_callback_backend::g_run_synchronously"));
    if (error) std::rethrow_exception(error);
}

main_thread_callback_init_scope::main_thread_callback_init_scope() {
    create_main_thread_window();
}

main_thread_callback_init_scope::~main_thread_callback_init_scope() {
    run_main_thread_callbacks(true);
    destroy_main_thread_window();
}

} // namespace tlyn_core
