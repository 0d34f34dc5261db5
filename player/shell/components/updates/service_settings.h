// Where the component services are: advanced settings, empty until someone
// sets them. With one empty, the feature that needs it fails with its
// message and connects nowhere. The service host and the signing key are
// the program update check's ("core.webServices.host",
// "core.webServices.publicKey"). Any thread.
#pragma once

#include <string>

namespace tlyn_shell {

// "core.webServices.troubleshooter": the troubleshooter service's address.
std::string troubleshooter_service_address();
// "core.webServices.helpSite": the site a troubleshooter reply must point
// into (an https address without the trailing "/").
std::string help_site_address();
// "core.webServices.componentsPage": the page listing more components.
std::string components_page_address();

} // namespace tlyn_shell
