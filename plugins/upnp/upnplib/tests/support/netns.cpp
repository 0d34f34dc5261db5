/*
 * Runs programs and reads their exit status, and builds on that a second network namespace joined
 * to the current one by a veth pair. The peer's namespace lives as long as a holder process, and
 * commands for its side enter it through that process's pid. Setup goes step by step and leaves
 * the object not ready at the first failure.
 */
#include "plugins/upnp/upnplib/tests/support/netns.h"

#include "foundation/kv/tests/support/net_peers.h"
#include "foundation/kv/tests/support/netns.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace upnptest {

bool insideNetworkNamespace() {
    // The variable's name must be the one that runInNetworkNamespace passes on, or the inner run
    // would not recognise itself.
    return kvtest::insideNetworkNamespace("TAM_UPNP_IN_NETNS");
}

// The arguments are taken by value because posix_spawnp wants writable char pointers. The list
// must not be empty, as its first entry is the program, looked up in PATH.
int runProgram(std::vector<std::string> args, const std::vector<std::string>& extraEnvironment) {
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    env.insert(env.end(), extraEnvironment.begin(), extraEnvironment.end());
    // Pointers are collected only once env is complete, since a growing vector moves its strings.
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
    int status = 0;
    // A signal can interrupt the wait, which then has to be repeated to learn the status.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

netnsResult runInNetworkNamespace(const std::string& filter) {
    switch (kvtest::runInNetworkNamespace(filter, "ip route add 224.0.0.0/4 dev lo", "TAM_UPNP_IN_NETNS")) {
    case kvtest::netnsResult::passed:
        return netnsResult::passed;
    case kvtest::netnsResult::unavailable:
        return netnsResult::unavailable;
    default:
        return netnsResult::failed;
    }
}

peerNetwork::peerNetwork(const std::string& local, const std::string& peer) {
    char pattern[] = "/tmp/upnp-peer-XXXXXX";
    const int fd = ::mkstemp(pattern);
    // Without the file there is no holder either, so inPeer() must not be called on an object that
    // is not ready.
    if (fd < 0) return;
    ::close(fd);
    holderOutput_ = pattern;
    // The holder keeps the peer's namespace: a sleep in a network of its
    // own, ended (and the namespace with it) when this object goes.
    holder_ = std::make_unique<kvtest::childProcess>(
        std::vector<std::string>{"unshare", "--net", "sh", "-c", "echo made; exec sleep 100000"},
        holderOutput_);
    // "made" is printed from inside the new namespace. Moving lan1 before that could aim at a
    // process still in the old one.
    if (!holder_->waitForOutput("made", 20)) return;
    const std::string pid = std::to_string(holder_->pid());
    const auto peerRun = [this](std::vector<std::string> args) {
        return runProgram(inPeer(std::move(args)));
    };
    // The order matters: lan1 must be moved before it gets its address, and be up before the route
    // can use it.
    ready_ = runProgram({"ip", "link", "add", "lan0", "type", "veth", "peer", "name", "lan1"}) == 0 &&
             runProgram({"ip", "link", "set", "lan1", "netns", pid}) == 0 &&
             runProgram({"ip", "addr", "add", local + "/24", "dev", "lan0"}) == 0 &&
             runProgram({"ip", "link", "set", "lan0", "up", "multicast", "on"}) == 0 &&
             peerRun({"ip", "link", "set", "lo", "up"}) == 0 &&
             peerRun({"ip", "addr", "add", peer + "/24", "dev", "lan1"}) == 0 &&
             peerRun({"ip", "link", "set", "lan1", "up", "multicast", "on"}) == 0 &&
             peerRun({"ip", "route", "add", "224.0.0.0/4", "dev", "lan1"}) == 0;
}

peerNetwork::~peerNetwork() {
    holder_.reset();
    // The result is ignored, as lan0 may have gone with the peer's namespace or never have been
    // made.
    runProgram({"ip", "link", "del", "lan0"});
    if (!holderOutput_.empty()) std::remove(holderOutput_.c_str());
}

std::vector<std::string> peerNetwork::inPeer(std::vector<std::string> args) const {
    std::vector<std::string> full{"nsenter", "--net=/proc/" + std::to_string(holder_->pid()) + "/ns/net"};
    full.insert(full.end(), args.begin(), args.end());
    return full;
}

} // namespace upnptest
