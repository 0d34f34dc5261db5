// The program services: message-map list, message boxes, cloaking.
#include "plugins/video/core/program_services.h"

#include <algorithm>
#include <utility>

#include "plugins/video/core/translation.h"
#include "sdk/service/core_api.h"
#include "sdk/threads/main_thread_calls.h"
#include "sdk/ui/popup_message.h"

namespace {

// Thread identity is asked for only once the services are available; before that every caller
// passes, so maps can be added early from any thread.
bool wrong_thread() {
    return services_available.load() && !core_api::is_main_thread();
}

service_factory_single_ref_t<BaseProgramStuff> g_program_stuff_factory(TheProgramStuff());

MessageBoxRunner g_message_box_runner = nullptr;

} // namespace

BaseProgramStuffImpl& TheProgramStuff() {
    // Built on the first call, so the factory above can bind to it during static initialisation.
    static service_impl_single_t<BaseProgramStuffImpl> services;
    return services;
}

ScreenRect PlaceMessageBox(const ScreenRect& box, const std::optional<ScreenRect>& visible_owner,
                           const std::optional<ScreenRect>& owner_window, const ScreenLayout& screens) {
    // A minimised owner still selects the monitor here, although it is not used for centring
    // below.
    const ScreenRect work = screens.NearestWorkArea(owner_window ? *owner_window : box);
    const ScreenRect centre_on = visible_owner ? *visible_owner : work;
    ScreenRect placed = box;
    placed.left = centre_on.left + (centre_on.width() - box.width()) / 2;
    placed.top = centre_on.top + (centre_on.height() - box.height()) / 2;
    // With a work area 0 to 1920, an owner at 1700 to 1900 and a box 400 wide, centring gives left
    // 1600; the right edge, 2000, is past 1920, so left becomes 1520.
    if (placed.left + box.width() > work.right) placed.left = work.right - box.width();
    if (placed.top + box.height() > work.bottom) placed.top = work.bottom - box.height();
    placed.left = std::max(placed.left, work.left);
    placed.top = std::max(placed.top, work.top);
    placed.right = placed.left + box.width();
    placed.bottom = placed.top + box.height();
    return placed;
}

bool MessageBoxCentring::OnActivate(const std::string& window_class, bool is_child) {
    // Activations that do not match leave m_done unset, so a child or another class does not use
    // up the one centring.
    if (m_done || is_child || window_class != "#32770") return false;
    m_done = true;
    return true;
}

void BaseProgramStuffImpl::AddMessageMap(MessageMap* map) {
    if (wrong_thread()) return;
    m_maps.push_back(map);
}

void BaseProgramStuffImpl::RemoveMessageMap(MessageMap* map) {
    if (wrong_thread()) return;
    // Erasing now would shift the indices Dispatch is walking and skip a map. The map stays listed
    // and may still be called, so it must live until the outermost Dispatch ends.
    if (m_dispatching > 0) {
        m_pending_removal.push_back(map);
        return;
    }
    auto it = std::find(m_maps.begin(), m_maps.end(), map);
    if (it != m_maps.end()) m_maps.erase(it);
}

bool BaseProgramStuffImpl::Dispatch(uint32_t message, uintptr_t wparam, intptr_t lparam, intptr_t& result) {
    ++m_dispatching;
    bool handled = false;
    // By index: maps added during the offer are asked too.
    for (std::size_t i = 0; i < m_maps.size() && !handled; ++i)
        handled = m_maps[i]->ProcessWindowMessage(message, wparam, lparam, result);
    // Nested dispatches leave the queue alone. The count is already zero here, so RemoveMessageMap
    // erases instead of queueing again.
    if (--m_dispatching == 0) {
        for (MessageMap* map : std::exchange(m_pending_removal, {})) RemoveMessageMap(map);
    }
    return handled;
}

void SetMessageBoxRunner(MessageBoxRunner runner) {
    g_message_box_runner = runner;
}

int BaseProgramStuffImpl::MessageBox(const std::string& text, unsigned style, void* owner, const char* caption) {
    // Only a null caption falls back to the component name; an empty one is kept.
    const std::string title = caption ? caption : GetComponentName();
    if (g_message_box_runner) return g_message_box_runner(text, style, owner, title);
    return popup_message_v3::messageBox(platform::window_handle{}, text.c_str(), title.c_str(), style);
}

std::shared_ptr<event::Deferred> BaseProgramStuffImpl::CloakWindow(void*, event::Duration) {
    // No compositor cloaking on this system.
    return {};
}
