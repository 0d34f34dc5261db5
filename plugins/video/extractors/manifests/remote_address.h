// Addresses read from manifests become streams only when they lead to a web
// server: an http or https URL with a host.
#pragma once

#include <string>

namespace task::extractor {

bool IsRemoteAddress(const std::string& address);

} // namespace task::extractor
