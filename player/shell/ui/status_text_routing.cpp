// The override list, the shown state and the status hosts.
#include "player/shell/ui/status_text_routing.h"

#include "platform/system/main_loop.h"
#include "platform/ui/core/input.h"
#include "platform/ui/core/state.h"
#include "platform/ui/core/window.h"
#include "player/shell/ui/ui_module_start.h"
#include "sdk/service/core_api.h"

namespace tlyn_shell {

// A client's handle on one text. Reverting keeps the object in the router's list, so its rank
// comes from when it was created, not from when it last set a text.
class status_text_router::override_object : public status_text_override {
public:
    explicit override_object(status_text_router* router) : m_router(router) {}
    ~override_object() {
        // During shutdown nothing is pushed to a module that is going away.
        if (m_router && m_listed && !core_api::is_shutting_down()) m_router->remove(this);
    }

    void override_text(const char* text) override {
        core_api::ensure_main_thread();
        // A null text still counts as an override and shows as empty; it does not let a younger
        // override through.
        m_text = text ? text : "";
        m_active = true;
        if (m_router) m_router->recompute();
    }
    void revert_text() override {
        core_api::ensure_main_thread();
        m_text.clear();
        m_active = false;
        if (m_router) m_router->recompute();
    }

    status_text_router* m_router;
    // Stays false for an object made during shutdown, which has no list entry to remove.
    bool m_listed = false;
    bool m_active = false;
    std::string m_text;
};

status_text_router::~status_text_router() {
    // Clients may hold their objects longer than the router lives; with the pointer cleared, their
    // calls only change their own fields.
    for (override_object* object : m_overrides)
        object->m_router = nullptr;
}

service_ptr_t<status_text_override> status_text_router::create_override() {
    core_api::ensure_main_thread();
    auto* object = new service_impl_t<override_object>(this);
    if (!core_api::is_shutting_down()) {
        m_overrides.push_back(object);
        object->m_listed = true;
    }
    return service_ptr_t<status_text_override>(object);
}

void status_text_router::remove(override_object* object) {
    m_overrides.remove(object);
    recompute();
}

void status_text_router::recompute() {
    if (core_api::is_shutting_down()) return;
    // The first active entry decides. If A was created before B and both are active, A's text
    // shows; when A reverts, the next pass reaches B and pushes its text.
    for (override_object* object : m_overrides) {
        if (!object->m_active) continue;
        // An unchanged text is not pushed again. m_active is part of the test because an empty
        // override differs from no override, although m_shown is empty in both cases.
        if (m_active && object->m_text == m_shown) return;
        m_active = true;
        m_shown = object->m_text;
        push();
        return;
    }
    if (!m_active) return;
    m_active = false;
    m_shown.clear();
    push();
}

void status_text_router::register_host(platform::window_handle window,
                                       service_ptr_t<status_text_override> host) {
    core_api::ensure_main_thread();
    m_hosts[window.value] = std::move(host);
    // Tells the new host its state right away, so a text set before the window registered can
    // appear there.
    push();
}

void status_text_router::unregister_host(platform::window_handle window) {
    core_api::ensure_main_thread();
    // The host has left the map by the time of the push, which therefore chooses among the
    // remaining hosts and the fallback.
    m_hosts.erase(window.value);
    push();
}

status_text_override& status_text_router::target() {
    status_text_override* found = &m_fallback;
    // A thread without a message loop has no windows, so none is active.
    if (!platform::message_loop::current()) return *found;
    // The outermost registered ancestor wins: keep walking to the top,
    // through the owners of top-level windows (an owned dialog's text goes
    // to its owner's host) up to the root owner.
    ui::HWND at = ui::GetActiveWindow();
    const ui::HWND root = ui::GetAncestor(at, ui::GA_ROOTOWNER);
    // The depth limit ends the walk even if the parent and owner links never reach root.
    for (int depth = 0; at && depth < 256; ++depth) {
        auto it = m_hosts.find(ui::detail::to_handle(at).value);
        if (it != m_hosts.end() && it->second.is_valid()) found = it->second.get_ptr();
        if (at == root) break;
        const ui::HWND parent = ui::GetParent(at);
        at = parent ? parent : ui::GetWindow(at, ui::GW_OWNER);
    }
    return *found;
}

void status_text_router::push() {
    core_api::ensure_main_thread();
    status_text_override& chosen = target();
    // Copies: a host may register or unregister hosts from its own calls.
    std::vector<service_ptr_t<status_text_override>> hosts;
    for (auto& [window, host] : m_hosts)
        if (host.is_valid()) hosts.push_back(host);
    // The others are reverted before the chosen host gets the text, so it does not stand in two
    // places.
    for (auto& host : hosts)
        if (host.get_ptr() != &chosen) host->revert_text();
    if (&m_fallback != &chosen) m_fallback.revert_text();
    const std::string text = m_shown;
    if (m_active)
        chosen.override_text(text.c_str());
    else
        chosen.revert_text();
}

namespace {

// Forwards to the running module's status area.
class module_status_host final : public status_text_override {
public:
    // The object is static, so counting has no effect and dropping a reference destroys nothing.
    int add_ref() noexcept override { return 1; }
    int release() noexcept override { return 1; }
    bool service_query(service_ptr& out, const GUID& guid) override {
        return implement_service_query<status_text_override>(this, out, guid);
    }
    void override_text(const char* text) override {
        if (auto module = current_user_interface(); module.is_valid()) module->override_status_text(text);
    }
    void revert_text() override {
        if (auto module = current_user_interface(); module.is_valid()) module->revert_status_text();
    }
};

} // namespace

status_text_router& status_text_routing() {
    static module_status_host host;
    // The host is built first and therefore destroyed after the router, which keeps a plain
    // reference to it.
    static status_text_router router(host);
    return router;
}

} // namespace tlyn_shell
