// Background-task tracking for an orderly exit, and the question asked before
// quitting while tasks the user cares about are running.
#pragma once

#include <cstdint>
#include <forward_list>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/system/main_loop.h"
#include "sdk/threads/async_task_manager.h"

namespace platform {
class event;
}
namespace tamberlyne_io {
class abort_callback_impl;
}

// The program's instance is the single async_task_manager service. Tokens and
// the shut-down abort token may be used from any thread; the shut-down wait
// runs on the main thread.
class async_task_manager_impl : public async_task_manager {
public:
    async_task_manager_impl();
    ~async_task_manager_impl();

    // The instance registered as the service.
    static async_task_manager_impl& program();

    tamberlyne_io::abort_callback& get_shutdown_abort() override;
    service_ptr acquire() override;

    // Keeps the main thread responsive while the shut-down wait lasts: runs
    // the main loop's messages until done is set. The main loop installs its
    // own; without one the wait only blocks on done.
    using wait_pump = std::function<void(platform::event& done)>;

    // Main thread. Sets the shut-down abort token, refuses further tokens and,
    // when tasks are still running, waits through pump until the last token
    // is released. Returns at once when no task runs. No time-out: a task that
    // never lets go keeps the program from ending.
    void begin_shutdown_and_wait(const wait_pump& pump = {});

private:
    class task_token;
    void release_task();

    // Guards every member below; events are signalled while it is held.
    std::mutex m_lock;
    bool m_shutting_down = false;
    int32_t m_count = 0;
    // Made on first request, kept until the process ends: workers may hold a
    // reference to it until then.
    std::unique_ptr<tamberlyne_io::abort_callback_impl> m_shutdown_abort;
    // Present only while a shut-down wait has tasks to wait for.
    std::unique_ptr<platform::event> m_done;
};

// The program's instance is the single quit_blocker_registry service. The
// blocker list belongs to the main thread and has no lock.
class quit_blocker_registry_impl : public quit_blocker_registry {
public:
    static quit_blocker_registry_impl& program();

    void register_blocker(quit_blocker* blocker) override;
    void unregister_blocker(quit_blocker* blocker) override;

    // Registered blockers, newest first. Main thread.
    const std::forward_list<quit_blocker*>& blockers() const { return m_blockers; }

    // Set by the /quit switch: quit without asking. Main thread.
    void set_forced_quit(bool forced) { m_forced_quit = forced; }
    bool is_forced_quit() const { return m_forced_quit; }

private:
    std::forward_list<quit_blocker*> m_blockers;
    bool m_forced_quit = false;
};

// The yes/no question put to the user before quitting.
struct quit_question {
    std::string title;
    std::string text;
    platform::window_handle owner;
    // Button bits: 4 Yes, 8 No.
    unsigned buttons = 4 | 8;
    unsigned default_button = 8;
    int icon = 1;
};

// Where the question is shown: the message-box service with the modal-dialog
// registry's rules. Main thread.
class quit_prompt {
public:
    virtual ~quit_prompt() = default;
    // Whether a modal dialog may be opened now.
    virtual bool can_create_modal() = 0;
    // Brings the modal dialog that is already open to the front.
    virtual void poke_existing_modal() = 0;
    // Shows the question modally; returns the bit of the button pressed.
    virtual unsigned ask(const quit_question& question) = 0;
};

// The question for the registered blockers: each distinct description once,
// in byte order, with " (n)" when n blockers share it.
quit_question make_quit_question(const quit_blocker_registry_impl& registry);

// True when quitting may go on: forced quit, no blocker registered, or the
// user answered Yes. False when a modal dialog is already open (it is brought
// forward instead) or the user answered No. Main thread.
bool confirm_quit_with_pending_tasks(quit_blocker_registry_impl& registry, quit_prompt& prompt);
