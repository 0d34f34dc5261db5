// The site's consent cookies: every request of the plug-in to a host under
// the site's domain carries the two fixed consent cookies, so that the site
// answers with its pages instead of its consent page. A start-up hook
// registers the task-defaults function with the HTTP manager at stage 10.
//
// Threads: on_init_stage on the main thread; SetConsentCookies on any
// submitting thread (it touches only the task it is given).
#pragma once

#include <cstdint>
#include <functional>

#include "plugins/video/inet/http/manager.h"
#include "sdk/service/component.h"

namespace task::extractor {

class DeridodInit : public init_stage_callback {
public:
    // The manager whose task defaults receive the function; the service by
    // default.
    using ManagerLookup = std::function<inet::Manager&()>;
    explicit DeridodInit(ManagerLookup lookup = {});

    // Registers SetConsentCookies at stage 10, once; other stages do nothing.
    void on_init_stage(uint32_t stage) override;

    // Appends the two cookie lines, "CONSENT" first, after the task's own
    // when its host's last two labels are the site's domain. An error of the
    // cookie engine passes to the submitter.
    static void SetConsentCookies(inet::Task& task);

private:
    ManagerLookup m_lookup;
    bool m_registered = false;
};

} // namespace task::extractor
