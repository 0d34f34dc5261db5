// The general library's HTTP client as every request of the plug-in uses it:
// one place that sets the client's options where the plug-in's requests
// behave otherwise than the main program's.
#pragma once

namespace KV {
class httpRequest;
}

namespace KV::UPnP {

// Sets the plug-in's choices on a request before its first run(): a cookie
// jar that replaces and expires cookies (when the request has none yet), no
// second sending of a request a kept connection left unanswered, any first
// word in a status line, the caller's proxyUrl when no resolver is set, each
// User-Agent text once, and redirect targets that fail as their own requests
// would (a bad escape, another scheme). Any thread; does not block.
void useClientOptions(KV::httpRequest& request);

} // namespace KV::UPnP
