// Runs one test of the calling program again inside a private network
// namespace (user namespace with root mapped, its own network): lo up with
// multicast, 192.168.77.1/24 on it and the 224.0.0.0/4 route.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace kvtest {
class childProcess;
}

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

// A second network namespace, another machine on a LAN of its own: a veth
// pair with `local`/24 on "lan0" here and `peer`/24 on "lan1" there, both up
// with multicast, the peer's multicast routed to its end. Made from inside
// the namespace of runInNetworkNamespace, whose root may make more; the
// peer's namespace ends with this object.
class peerNetwork {
public:
    peerNetwork(const std::string& local, const std::string& peer);
    ~peerNetwork();
    peerNetwork(const peerNetwork&) = delete;
    peerNetwork& operator=(const peerNetwork&) = delete;

    // Whether the namespace and both ends were made.
    bool ready() const { return ready_; }
    // The arguments that run a program inside the peer's namespace.
    std::vector<std::string> inPeer(std::vector<std::string> args) const;

private:
    std::unique_ptr<kvtest::childProcess> holder_;
    std::string holderOutput_;
    bool ready_ = false;
};

} // namespace upnptest
