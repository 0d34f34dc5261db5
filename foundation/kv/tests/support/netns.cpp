/*
 * Runs this test program a second time under unshare, limited to the filter. The marker variable
 * is set only for that inner run, so a test can ask insideNetworkNamespace whether to do its work
 * or to start the inner run.
 */
#include "netns.h"

#include "net_peers.h"

#include <cstdlib>
#include <unistd.h>

namespace kvtest {

bool insideNetworkNamespace(const char* marker) {
    return std::getenv(marker) != nullptr;
}

netnsResult runInNetworkNamespace(const std::string& filter, const std::string& moreSetup, const char* marker) {
    // A trial run of "true" tells a system that refuses namespaces from a test that fails.
    if (runProgram({"unshare", "--user", "--map-root-user", "--net", "true"}) != 0)
        return netnsResult::unavailable;
    if (runProgram({"sh", "-c", "command -v ip"}) != 0) return netnsResult::unavailable;
    char self[4096];
    // Resolved here because in the shell the link would name the shell. readlink adds no NUL,
    // hence the spare byte.
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return netnsResult::failed;
    self[length] = 0;
    std::string script = std::string("ip link set lo up multicast on && ip addr add ") + namespaceAddress + "/24 dev lo";
    if (!moreSetup.empty()) script += " && " + moreSetup;
    script += std::string(" && exec env -u http_proxy -u https_proxy -u ftp_proxy -u all_proxy -u HTTP_PROXY") +
              " -u HTTPS_PROXY -u FTP_PROXY -u ALL_PROXY no_proxy=127.0.0.0/8,localhost,::1 " + marker +
              "=1 \"$0\" \"$@\"";
    // After the script, sh takes self as $0 and the filter as $@.
    const int rc = runProgram({"unshare", "--user", "--map-root-user", "--net", "sh", "-c", script, self,
                               "--gtest_filter=" + filter},
                              "/dev/stderr");
    return rc == 0 ? netnsResult::passed : netnsResult::failed;
}

} // namespace kvtest
