// Crossing to the main thread and back: queueing a function for the main
// thread, running one there and waiting for it, releasing an object there,
// completion notifications, detached tasks that the program's exit waits
// for, operations the user is told about before quitting, and popup
// messages.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "sdk/service/abort_callback.h"
#include "sdk/threads/async_task_manager.h"
#include "sdk/threads/main_thread_callback.h"
#include "sdk/service/service.h"

// Told that a job it asked for has ended.
class completion_notify : public service_base {
    TAM_SERVICE_INTERFACE(completion_notify, service_base,
                          {0xDF26D586, 0xF7EC, 0x40C3, {0x9F, 0xE8, 0x2E, 0xA0, 0x72, 0x5D, 0x76, 0xC0}})
public:
    using ptr = service_ptr_t<completion_notify>;

    // Position 3. code is the job's result code. Main thread, when signalled
    // through g_signal_completion_async.
    virtual void on_completion(uint32_t code) = 0;

    // Posts on_completion(code) to the main thread; nothing for an empty
    // pointer. Any thread.
    static void g_signal_completion_async(const ptr& notify, uint32_t code);
};

// The popup service of the user interface: shows a message without blocking.
class popup_message_service : public service_base {
    TAM_SERVICE_INTERFACE(popup_message_service, service_base,
                          {0xD5CAC75A, 0x3023, 0x4DCE, {0x8B, 0x0D, 0xB5, 0x02, 0xBD, 0x05, 0x6A, 0x7C}})
public:
    // Position 3. Lengths in bytes, or -1 for zero-terminated texts.
    virtual void show(const char* message, std::ptrdiff_t message_length, const char* title,
                      std::ptrdiff_t title_length, unsigned icon) = 0;
};

// Shows the message through the one popup service (the fatal check when
// there is not exactly one).
void popup_message_show(const char* message, const char* title, unsigned icon);

namespace tlyn {

// Queues fn for the main thread and returns at once. Any thread.
void postToMainThread(std::function<void()> fn);
// On the main thread (or before one is known) runs fn now; elsewhere posts
// it.
void runInMainThread(std::function<void()> fn);
// Runs fn on the main thread and returns when it has run. Throws
// exception_aborted, without posting, when the token is already set, and
// when it is set while waiting (fn then still runs later). fn must not throw:
// an exception escaping a main-thread callback ends the program. Blocks.
void inMainThreadSynchronous(std::function<void()> fn, tamberlyne_io::abort_callback& abort);

// A notify that calls fn with the code.
completion_notify::ptr callback_from_function(std::function<void(uint32_t)> fn);

// Runs fn on a new detached thread, holding a task token of the
// async_task_manager so that the program's exit waits for it. Throws
// exception_aborted when the program is already shutting down.
void splitTask(std::function<void()> fn);
void splitTask(int priority, std::function<void()> fn);

} // namespace tlyn

namespace service_impl_helper {
// Takes a reference and posts its release, so the object's last release (and
// its destruction) happen on the main thread. Any thread.
void release_object_delayed(service_ptr object);
} // namespace service_impl_helper

// Starts several jobs and wants one notify per job, bound to a job
// identifier. Notifies handed out stay valid after the receiver is gone;
// they just do nothing then. Main thread.
class completion_notify_receiver {
public:
    completion_notify_receiver();
    completion_notify_receiver(const completion_notify_receiver&) = delete;
    completion_notify_receiver& operator=(const completion_notify_receiver&) = delete;
    virtual ~completion_notify_receiver();

    // A notify for the job; an earlier notify of the same identifier is
    // orphaned.
    completion_notify::ptr create_task(uint32_t id);
    // Orphans every notify handed out.
    void orphan_all_tasks();

    // Called for a bound notify's completion.
    virtual void on_task_completion(uint32_t id, uint32_t code) = 0;

    class task;

private:
    std::map<uint32_t, service_ptr_t<task>> m_tasks;
};

// An operation the user should be told about before the program quits, for
// as long as this object is registered. Main thread.
class pending_operation_scope : public quit_blocker {
public:
    explicit pending_operation_scope(const char* name);
    ~pending_operation_scope();
    pending_operation_scope(const pending_operation_scope&) = delete;
    pending_operation_scope& operator=(const pending_operation_scope&) = delete;

    void set_registered(bool registered);
    void get_description(zcl::string_base& out) override;

private:
    std::string m_name;
    bool m_registered = false;
};
