#include "plugins/upnp/upnplib/tests/support/netns.h"

#include <cerrno>
#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace upnptest {

bool insideNetworkNamespace() {
    return std::getenv("TAM_UPNP_IN_NETNS") != nullptr;
}

int runProgram(std::vector<std::string> args, const std::vector<std::string>& extraEnvironment) {
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    env.insert(env.end(), extraEnvironment.begin(), extraEnvironment.end());
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

netnsResult runInNetworkNamespace(const std::string& filter) {
    // Nothing in the namespace may reach a proxy: the run and every peer it
    // starts inherit this environment.
    for (const char* name : {"http_proxy", "https_proxy", "ftp_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY",
                             "FTP_PROXY", "ALL_PROXY"})
        ::unsetenv(name);
    ::setenv("no_proxy", "127.0.0.0/8,localhost,::1", 1);
    if (runProgram({"unshare", "--user", "--map-root-user", "--net", "true"}) != 0)
        return netnsResult::unavailable;
    if (runProgram({"sh", "-c", "command -v ip >/dev/null"}) != 0) return netnsResult::unavailable;
    char self[4096];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return netnsResult::failed;
    self[length] = 0;
    const int rc = runProgram({"unshare", "--user", "--map-root-user", "--net", "sh", "-c",
                               "ip link set lo up multicast on && ip addr add 192.168.77.1/24 dev lo && "
                               "ip route add 224.0.0.0/4 dev lo && exec \"$0\" \"$@\"",
                               self, "--gtest_filter=" + filter},
                              {"TAM_UPNP_IN_NETNS=1"});
    return rc == 0 ? netnsResult::passed : netnsResult::failed;
}

} // namespace upnptest
