// Runs one test of the calling program again inside a private network
// namespace (user namespace with root mapped, its own network): lo up with
// multicast, 192.168.77.1/24 on it and the 224.0.0.0/4 route.
#pragma once

#include <string>
#include <vector>

namespace upnptest {

// Whether this process is the run inside the namespace.
bool insideNetworkNamespace();

enum class netnsResult { passed, failed, unavailable };
// Runs the test `filter` (a --gtest_filter value) of this program in the
// namespace; unavailable where user namespaces are refused or ip is missing.
netnsResult runInNetworkNamespace(const std::string& filter);

// Runs a program with an argument vector and returns its exit status (-1
// when it could not run or did not exit).
int runProgram(std::vector<std::string> args, const std::vector<std::string>& extraEnvironment = {});

} // namespace upnptest
