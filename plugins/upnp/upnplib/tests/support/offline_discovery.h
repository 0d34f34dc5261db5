// A discovery network that is never there, for tests that hand datagrams
// and descriptions to the discovery themselves. Header only.
#pragma once

#include "foundation/kv/abort.h"
#include "plugins/upnp/upnplib/discovery.h"

#include <memory>

namespace upnptest {

class silentTransport : public KV::UPnP::discoveryTransport {
public:
    std::vector<std::vector<uint8_t>> localAddresses() override { return {}; }
    bool open(const std::vector<std::vector<uint8_t>>&) override { return true; }
    void close() override {}
    bool send(const std::vector<std::string>&) override { return true; }
    void receive(double seconds, const deliverFunction&) override { KV::sleep(seconds); }
};

// Discovery options with the silent network and no multicast listener.
inline KV::UPnP::discovery::options offlineOptions() {
    KV::UPnP::discovery::options opts;
    opts.transport = std::make_unique<silentTransport>();
    opts.addListener = [](KV::UPnP::multicastListener) { return uint64_t(1); };
    opts.removeListener = [](uint64_t) {};
    return opts;
}

} // namespace upnptest
