/*
 * Keeps the program from closing under running work, in two separate ways. Tasks hold counted
 * tokens from acquire(); shut-down refuses new tokens, raises the shared abort and then waits for
 * the last token to go. The count, the shut-down flag, the abort and the event are all guarded by
 * m_lock. Apart from that, quit blockers register on the main thread, and
 * confirm_quit_with_pending_tasks() turns their descriptions into a question for the user.
 */
#include "player/core/services/async_task_manager.h"

#include <map>

#include "foundation/zcl/stringLite.h"
#include "platform/system/event.h"
#include "sdk/service/abort_callback.h"
#include "sdk/service/core_api.h"
#include "sdk/service/exceptions.h"

// A counted task: the last release of its references ends the task.
class async_task_manager_impl::task_token : public service_base {
public:
    explicit task_token(async_task_manager_impl& owner) : m_owner(owner) {}
    ~task_token() { m_owner.release_task(); }

private:
    async_task_manager_impl& m_owner;
};

async_task_manager_impl::async_task_manager_impl() = default;
async_task_manager_impl::~async_task_manager_impl() = default;

namespace {
service_factory_single_t<async_task_manager_impl> g_async_task_manager_factory;
}

async_task_manager_impl& async_task_manager_impl::program() {
    return g_async_task_manager_factory.get_static_instance();
}

tamberlyne_io::abort_callback& async_task_manager_impl::get_shutdown_abort() {
    std::lock_guard guard(m_lock);
    if (!m_shutdown_abort) {
        m_shutdown_abort = std::make_unique<tamberlyne_io::abort_callback_impl>();
        // Asked for only after shut-down began: the caller must still see it set.
        if (m_shutting_down) m_shutdown_abort->abort();
    }
    return *m_shutdown_abort;
}

service_ptr async_task_manager_impl::acquire() {
    std::lock_guard guard(m_lock);
    if (m_shutting_down) throw tamberlyne_io::exception_aborted();
    // Created before the count goes up: if the allocation throws, no token exists to bring the
    // count down again, and shut-down would wait forever.
    service_ptr token = new service_impl_t<task_token>(*this);
    ++m_count;
    return token;
}

void async_task_manager_impl::release_task() {
    std::lock_guard guard(m_lock);
    // m_done exists only once shut-down has found tasks running, so until then reaching zero
    // signals nothing.
    if (--m_count == 0 && m_done) m_done->set();
}

void async_task_manager_impl::begin_shutdown_and_wait(const wait_pump& pump) {
    platform::event* done = nullptr;
    {
        std::lock_guard guard(m_lock);
        if (!m_shutting_down) {
            m_shutting_down = true;
            if (m_shutdown_abort) m_shutdown_abort->abort();
        }
        // The count can't rise any more, since acquire() throws once the flag is set. With no
        // tasks left there is nothing to wait for and no event is made.
        if (m_count < 1) return;
        m_done = std::make_unique<platform::event>(true, false);
        done = m_done.get();
    }
    // The event stays until the process ends (no later shut-down replaces it),
    // so it is safe to wait on it outside the lock.
    if (pump) {
        while (!done->is_set())
            pump(*done);
    } else {
        done->wait_for(-1);
    }
}

namespace {

class quit_blocker_registry_factory : public service_factory_base {
public:
    quit_blocker_registry_factory() : service_factory_base(quit_blocker_registry::class_guid) {}
    void instance_create(service_ptr& out) override {
        if (!quit_blocker_registry_impl::program().service_query(out, get_class_guid()))
            service_forced_cast_failure();
    }
};

quit_blocker_registry_factory g_quit_blocker_registry_factory;

} // namespace

quit_blocker_registry_impl& quit_blocker_registry_impl::program() {
    // Never deleted, so the registry remains usable while other static objects are being destroyed
    // at exit.
    static auto* const registry = new service_impl_single_t<quit_blocker_registry_impl>();
    return *registry;
}

// The list holds the bare pointer, so a blocker must unregister before it is destroyed.
void quit_blocker_registry_impl::register_blocker(quit_blocker* blocker) {
    core_api::ensure_main_thread();
    m_blockers.push_front(blocker);
}

void quit_blocker_registry_impl::unregister_blocker(quit_blocker* blocker) {
    core_api::ensure_main_thread();
    m_blockers.remove(blocker);
}

quit_question make_quit_question(const quit_blocker_registry_impl& registry) {
    // std::string compares bytes, which keeps the list's order independent of
    // the user's locale.
    std::map<std::string, unsigned> counts;
    std::size_t blocker_count = 0;
    for (quit_blocker* blocker : registry.blockers()) {
        zcl::stringLite description;
        blocker->get_description(description);
        ++counts[std::string(description.c_str(), description.length())];
        ++blocker_count;
    }
    // Counts blockers, not distinct descriptions: two blockers both called "Converting" give the
    // plural wording above the single line "Converting (2)".
    const bool several = blocker_count >= 2;

    quit_question question;
    question.title = "Closing the program";
    question.owner = core_api::get_main_window();
    question.text = several ? "The following tasks are active:\n" : "The following task is active:\n";
    for (const auto& [description, count] : counts) {
        question.text += description;
        if (count >= 2) question.text += " (" + std::to_string(count) + ")";
        question.text += "\n";
    }
    question.text += "\n";
    question.text +=
        several ? "If you close the program now, the results of their processing will be lost. Are you sure?"
                : "If you close the program now, the results of this processing will be lost. Are you sure?";
    return question;
}

// Returns true when the program may close. A forced quit or an empty registry passes without a
// question. If no modal dialog can be opened now, the existing one is poked and the quit is
// refused; otherwise any answer but yes refuses it.
bool confirm_quit_with_pending_tasks(quit_blocker_registry_impl& registry, quit_prompt& prompt) {
    if (registry.is_forced_quit() || registry.blockers().empty()) return true;
    if (!prompt.can_create_modal()) {
        prompt.poke_existing_modal();
        return false;
    }
    constexpr unsigned button_yes = 4;
    return prompt.ask(make_quit_question(registry)) == button_yes;
}
