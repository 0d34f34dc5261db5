// Runs tests of this program again inside a private network namespace of
// their own (an unprivileged user namespace with a network namespace), where
// the loopback interface, up with multicast, also carries 192.168.77.1: a
// second address that is no loopback one, for a peer the client must treat
// as another host.
#pragma once

#include <string>

namespace kvtest {

// The second address inside the namespace.
inline constexpr const char* namespaceAddress = "192.168.77.1";

// The variable that marks the run inside the namespace, by default.
inline constexpr const char* namespaceMarker = "TAM_KV_IN_NETNS";

// Whether this process runs inside a namespace made with that marker.
bool insideNetworkNamespace(const char* marker = namespaceMarker);

enum class netnsResult { passed, failed, unavailable };

// Runs this program with --gtest_filter=filter inside a new namespace and
// waits for it; unavailable when the system refuses such namespaces or has
// no ip program. moreSetup: shell commands run in the namespace once its
// address is set (a route, say). The run inside reaches no proxy: the proxy
// variables are taken out of its environment, not this program's.
netnsResult runInNetworkNamespace(const std::string& filter, const std::string& moreSetup = {},
                                  const char* marker = namespaceMarker);

} // namespace kvtest
