// The user's network settings put into every new task of the HTTP manager,
// and the start-up hook that registers them (stage 10), after carrying out a
// scheduled deletion of the cookie file.
#pragma once

#include <string>

namespace inet {

struct Task;

// The resolvers of the two presets of "net.doh.type".
inline constexpr const char* kDohPreset1 = "https://cloudflare-dns.com/dns-query";
inline constexpr const char* kDohPreset2 = "https://dns.google/dns-query";

// Copies the current settings into task: proxy (type not "none"), login
// (when "net.proxy.login"), user agent (when set), stall time-out, resolver,
// cookie file (when "net.store_cookies"). Any thread; never throws.
void ApplyNetworkSettings(Task& task);

// Stage 10's cookie step: with the deletion marker present, removes the
// marker and then the cookie file. Failures are logged. Main thread.
void DeleteCookiesIfMarked();

} // namespace inet
