#include "netns.h"

#include "net_peers.h"

#include <cstdlib>
#include <unistd.h>

namespace kvtest {

namespace {

constexpr const char* marker = "TAM_KV_IN_NETNS";

} // namespace

bool insideNetworkNamespace() {
    return std::getenv(marker) != nullptr;
}

netnsResult runInNetworkNamespace(const std::string& filter) {
    if (runProgram({"unshare", "--user", "--map-root-user", "--net", "true"}) != 0)
        return netnsResult::unavailable;
    if (runProgram({"sh", "-c", "command -v ip"}) != 0) return netnsResult::unavailable;
    char self[4096];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return netnsResult::failed;
    self[length] = 0;
    const std::string script = std::string("ip link set lo up && ip addr add ") + namespaceAddress +
                               "/24 dev lo && " + marker + "=1 exec \"$0\" \"$@\"";
    const int rc = runProgram({"unshare", "--user", "--map-root-user", "--net", "sh", "-c", script, self,
                               "--gtest_filter=" + filter},
                              "/dev/stderr");
    return rc == 0 ? netnsResult::passed : netnsResult::failed;
}

} // namespace kvtest
