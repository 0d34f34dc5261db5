#include "sdk/threads/main_thread_calls.h"

#include <memory>

#include "foundation/zcl/stringLite.h"
#include "foundation/zcl/threads/threads.h"
#include "platform/system/event.h"
#include "sdk/service/core_api.h"
#include "sdk/service/exceptions.h"

namespace {

class function_callback : public main_thread_callback {
public:
    explicit function_callback(std::function<void()> fn) : m_fn(std::move(fn)) {}
    void callback_run() override {
        // An empty function raises std::bad_function_call, as calling it does.
        m_fn();
    }

private:
    std::function<void()> m_fn;
};

class function_notify : public completion_notify {
public:
    explicit function_notify(std::function<void(uint32_t)> fn) : m_fn(std::move(fn)) {}
    void on_completion(uint32_t code) override { m_fn(code); }

private:
    std::function<void(uint32_t)> m_fn;
};

} // namespace

void completion_notify::g_signal_completion_async(const ptr& notify, uint32_t code) {
    if (notify.is_empty()) return;
    tlyn::postToMainThread([notify, code] { notify->on_completion(code); });
}

void popup_message_show(const char* message, const char* title, unsigned icon) {
    service_get_checked<popup_message_service>()->show(message, -1, title, -1, icon);
}

namespace tlyn {

void postToMainThread(std::function<void()> fn) {
    service_ptr_t<main_thread_callback> callback = new service_impl_t<function_callback>(std::move(fn));
    main_thread_callback_add(std::move(callback));
}

void runInMainThread(std::function<void()> fn) {
    if (core_api::is_main_thread())
        fn();
    else
        postToMainThread(std::move(fn));
}

void inMainThreadSynchronous(std::function<void()> fn, tamberlyne_io::abort_callback& abort) {
    tamberlyne_io::throw_exception_aborted(abort);
    if (core_api::is_main_thread()) {
        fn();
        return;
    }
    // Shared with the posted callback: after an abort nobody waits on the
    // event, but the callback still runs and sets it later.
    auto done = std::make_shared<platform::event>(true, false);
    postToMainThread([fn = std::move(fn), done] {
        fn();
        done->set();
    });
    tamberlyne_io::abort_wait_for_event(abort, *done, -1);
}

completion_notify::ptr callback_from_function(std::function<void(uint32_t)> fn) {
    return new service_impl_t<function_notify>(std::move(fn));
}

namespace {
void run_task(service_ptr token, std::function<void()> fn) {
    fn();
    token.release();
}
} // namespace

void splitTask(std::function<void()> fn) {
    service_ptr token = async_task_manager::get()->acquire();
    zcl::thread_start_detached(
        [token, fn = std::move(fn)]() mutable { run_task(std::move(token), std::move(fn)); });
}

void splitTask(int priority, std::function<void()> fn) {
    service_ptr token = async_task_manager::get()->acquire();
    zcl::thread_start_detached(
        [token, fn = std::move(fn)]() mutable { run_task(std::move(token), std::move(fn)); }, priority);
}

} // namespace tlyn

namespace service_impl_helper {
void release_object_delayed(service_ptr object) {
    tlyn::postToMainThread([object]() mutable { object.release(); });
}
} // namespace service_impl_helper

// ---- Completion receiver ----

class completion_notify_receiver::task : public completion_notify {
public:
    task(completion_notify_receiver* owner, uint32_t id) : m_owner(owner), m_id(id) {}
    void on_completion(uint32_t code) override {
        if (m_owner) m_owner->on_task_completion(m_id, code);
    }
    void orphan() {
        m_owner = nullptr;
        m_id = 0;
    }

private:
    completion_notify_receiver* m_owner; // cleared by the receiver; main thread
    uint32_t m_id;
};

completion_notify_receiver::completion_notify_receiver() = default;

completion_notify_receiver::~completion_notify_receiver() {
    orphan_all_tasks();
}

completion_notify::ptr completion_notify_receiver::create_task(uint32_t id) {
    auto found = m_tasks.find(id);
    if (found != m_tasks.end()) found->second->orphan();
    service_ptr_t<task> notify = new service_impl_t<task>(this, id);
    m_tasks[id] = notify;
    return completion_notify::ptr(notify.get_ptr());
}

void completion_notify_receiver::orphan_all_tasks() {
    for (auto& [id, notify] : m_tasks)
        notify->orphan();
    m_tasks.clear();
}

// ---- Pending operations ----

pending_operation_scope::pending_operation_scope(const char* name) : m_name(name ? name : "") {
    set_registered(true);
}

pending_operation_scope::~pending_operation_scope() {
    set_registered(false);
}

void pending_operation_scope::set_registered(bool registered) {
    if (registered == m_registered) return;
    service_ptr_t<quit_blocker_registry> registry = quit_blocker_registry::get();
    if (registered)
        registry->register_blocker(this);
    else
        registry->unregister_blocker(this);
    m_registered = registered;
}

void pending_operation_scope::get_description(zcl::string_base& out) {
    out.set_bounded(m_name.c_str());
}
