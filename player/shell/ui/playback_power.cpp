// The power-request service and the playback listener that uses it.
#include "player/shell/ui/playback_power.h"

#include <string>

#include "platform/system/power_lock.h"
#include "sdk/service/console.h"

namespace tlyn_shell {

namespace {

// The counted request: its lock ends with the last reference.
class power_request_object : public service_base {
public:
    // A null reason becomes an empty string, as std::string cannot be built from null.
    power_request_object(const char* reason, uint32_t flags)
        : m_lock(reason ? reason : "", (flags & power_request_flag_display) != 0,
                 [](const std::string& line) { console_broadcast(line.c_str()); }) {}

private:
    platform::power_lock m_lock;
};

} // namespace

// The caller's reference in out keeps the lock; releasing the last one destroys the object and the
// lock with it.
void power_request_service_impl::create_request(service_ptr& out, const char* reason, uint32_t flags) {
    out = new service_impl_t<power_request_object>(reason, flags);
}

bool power_request_service_impl::is_on_ac_power() {
    return platform::is_on_ac_power();
}

// These flags match the three callbacks the class overrides; a new override needs its flag here
// too.
uint32_t playback_power_listener::get_flags() {
    return play_callback_flag_starting | play_callback_flag_stop | play_callback_flag_pause;
}

void playback_power_listener::hold(bool on) {
    // The first call reads the setting and subscribes to its changes, even when it is hold(false),
    // so take finds a current value.
    if (!m_initialised) {
        m_initialised = true;
        m_keep_display = tlyn::configStore::get()->getConfigBool(keep_display_up_key, false);
        m_subscription =
            tlyn::configStore_addNotifyFunction(keep_display_up_key, [this] { setting_changed(); });
    }
    if (!on) {
        m_request.release();
        return;
    }
    // Repeated starts or resumes keep the request already held instead of stacking a second one.
    if (!m_request.is_valid()) take();
}

void playback_power_listener::setting_changed() {
    const bool keep = tlyn::configStore::get()->getConfigBool(keep_display_up_key, false);
    if (keep == m_keep_display) return;
    m_keep_display = keep;
    // With nothing held, storing the new value is enough: the next take uses it.
    if (!m_request.is_valid()) return;
    // The old request goes first, so the display part never overlaps itself.
    m_request.release();
    take();
}

void playback_power_listener::take() {
    // The two values differ in bit 0 alone, which is set when the display is to be kept on as
    // well.
    std_api_get<power_request_service>()->create_request(m_request, playback_power_reason,
                                                         m_keep_display ? 3u : 2u);
}

namespace {
service_factory_single_t<power_request_service_impl> g_power_request_service;
service_factory_single_t<playback_power_listener> g_playback_power_listener;
} // namespace

} // namespace tlyn_shell
