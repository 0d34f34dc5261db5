// Runs tests of this program again inside a private network namespace of
// their own (an unprivileged user namespace with a network namespace), where
// the loopback interface also carries 192.168.77.1: a second address that is
// no loopback one, for a peer the client must treat as another host.
#pragma once

#include <string>

namespace kvtest {

// The second address inside the namespace.
inline constexpr const char* namespaceAddress = "192.168.77.1";

// Whether this process runs inside that namespace.
bool insideNetworkNamespace();

enum class netnsResult { passed, failed, unavailable };

// Runs this program with --gtest_filter=filter inside a new namespace and
// waits for it; unavailable when the system refuses such namespaces or has
// no ip program.
netnsResult runInNetworkNamespace(const std::string& filter);

} // namespace kvtest
