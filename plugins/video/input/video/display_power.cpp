/*
 * Keeps a table of who wants the display on and turns it into at most one held screen saver
 * inhibit. Every change, be it a report, a release, a new value of the setting or the end of the
 * program, takes the lock, alters the table where needed and ends in ApplyLocked, which compares
 * what is wanted with what is held and acts on a difference. The init object ties the setting's
 * signal to the single service instance and drops everything at quit.
 */
#include "plugins/video/input/video/display_power.h"

#include <string>

#include "platform/system/power_lock.h"
#include "plugins/video/core/log/log_core.h"
#include "plugins/video/core/settings.h"
#include "plugins/video/core/translation.h"

namespace zu::video {

namespace {

using util::log::Logger;
using util::log::Severity;

// What the screen saver's list of inhibitors names as the application.
constexpr const char* kApplication = "tamberlyne";

service_factory_single_t<DisplayPowerImpl> g_display_power;
service_factory_single_t<DisplayPowerInit> g_display_power_init;

} // namespace

void DisplayPowerImpl::Request(bool wants_display, uint64_t requester) {
    if (requester == 0) return;
    std::lock_guard lock(m_lock);
    // A later report replaces the earlier one of the same id, so a requester counts once however
    // often it reports.
    m_requesters[requester] = wants_display;
    ApplyLocked();
}

void DisplayPowerImpl::Release(uint64_t requester) {
    std::lock_guard lock(m_lock);
    m_requesters.erase(requester);
    ApplyLocked();
}

void DisplayPowerImpl::Apply() {
    std::lock_guard lock(m_lock);
    ApplyLocked();
}

void DisplayPowerImpl::ReleaseAll() {
    std::lock_guard lock(m_lock);
    m_requesters.clear();
    ApplyLocked();
}

bool DisplayPowerImpl::Held() {
    std::lock_guard lock(m_lock);
    return m_request.has_value();
}

// The caller holds m_lock, which is not recursive. With A and B both wanting the display, A
// reporting false changes nothing; B's release then leaves no one, and the inhibit goes.
void DisplayPowerImpl::ApplyLocked() {
    bool wanted = false;
    for (const auto& [id, wants] : m_requesters)
        wanted = wanted || wants;
    if (wanted && settings::video_no_display_turn_off.get()) {
        if (m_request) return;
        const std::string reason = std::string(GetComponentName()) + ": " +
                                   util::Tr(574, "Prevent display turn off while video is playing");
        // The inhibit is made and set in one call; a failed one is kept as
        // held all the same, so that it is not tried again at every report
        // of a playing window.
        PowerRequest request;
        request.cookie = platform::inhibit_screen_saver(
            kApplication, reason, [](const std::string& failure) { Logger(Severity::warning) << failure; });
        request.set = true;
        m_request = request;
        Logger(Severity::verbose) << "prevent display turn off: ON";
        return;
    }
    if (!m_request) return;
    if (m_request->set) {
        m_request->set = false;
        platform::uninhibit_screen_saver(m_request->cookie);
    }
    m_request.reset();
    Logger(Severity::verbose) << "prevent display turn off: OFF";
}

DisplayPowerImpl& TheDisplayPower() {
    return g_display_power.get_static_instance();
}

void DisplayPowerInit::on_init() {
    m_setting = settings::video_no_display_turn_off.changed.connect([] { TheDisplayPower().Apply(); });
}

void DisplayPowerInit::on_quit() {
    // Disconnected first, so that a later change of the setting does not call Apply any more.
    m_setting.disconnect();
    TheDisplayPower().ReleaseAll();
}

} // namespace zu::video
