/*
 * Hooks a function into the HTTP manager's task defaults at one start-up stage; that function then
 * appends fixed consent cookies to each task whose URL lies under the site's domain.
 */
#include "plugins/video/extractors/deridod/deridod_init.h"

#include "plugins/video/core/text/url.h"
#include "plugins/video/inet/http/cookies.h"
#include "plugins/video/core/site_constants.h"

namespace task::extractor {
namespace {

// The Set-Cookie texts, in the order they are sent.
constexpr const char* kConsentCookies[] = {"CONSENT=YES+cb.20210328-17-p0.en+FX+624", "SOCS=CAI"};

} // namespace

DeridodInit::DeridodInit(ManagerLookup lookup) : m_lookup(std::move(lookup)) {}

void DeridodInit::on_init_stage(uint32_t stage) {
    if (stage != 10 || m_registered) return;
    if (m_lookup) m_lookup().AddTaskDefaults(&DeridodInit::SetConsentCookies);
    else std_api_get<inet::Manager>()->AddTaskDefaults(&DeridodInit::SetConsentCookies);
    // Set only after the registration has returned, so if the lookup or AddTaskDefaults throws, a
    // later call with stage 10 tries again.
    m_registered = true;
}

void DeridodInit::SetConsentCookies(inet::Task& task) {
    util::Url url;
    url.Parse(task.url);
    if (url.HostSuffix(2) != site::site_domain) return;
    for (const char* text : kConsentCookies)
        task.cookies.push_back(inet::FormatCookieLine(inet::CookieFromSetCookie(site::site_domain, text)));
}

namespace {
service_factory_single_t<DeridodInit> g_deridod_init;
} // namespace

} // namespace task::extractor
