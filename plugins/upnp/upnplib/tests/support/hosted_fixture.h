// A hosted test device with three services (AVTransport with a handler and a
// described model, RenderingControl with eventing, ConnectionManager with
// neither description nor identifier), and curl and raw-socket clients for
// its routes. The device never touches port 1900 unless a test asks for the
// real multicast receiver.
#pragma once

#include "foundation/kv/tests/support/http_peers.h"
#include "foundation/kv/tests/support/net_peers.h"
#include "foundation/kv/tests/support/temp_folder.h"
#include "plugins/upnp/upnplib/hosted_device.h"
#include "plugins/upnp/upnplib/local_addresses.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <string>
#include <strings.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace upnptest {

// The host must be dotted IPv4 text, since inet_pton resolves no names. The bytes are cast back to
// a sockaddr for bind and connect, and a port of 0 leaves the choice to the kernel at bind.
inline std::vector<uint8_t> ipv4Block(const char* host, unsigned port) {
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, host, &in.sin_addr);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&in);
    // Two pointers select the range constructor, so the vector owns a copy that outlives the local
    // struct.
    return {bytes, bytes + sizeof in};
}

inline constexpr const char* avTransportType = "urn:schemas-upnp-org:service:AVTransport:1";
inline constexpr const char* renderingControlType = "urn:schemas-upnp-org:service:RenderingControl:1";
inline constexpr const char* connectionManagerType = "urn:schemas-upnp-org:service:ConnectionManager:1";
inline constexpr const char* testUdn = "uuid:0B1C2D3E-4F50-6172-8394-A5B6C7D8E9F0";
inline constexpr const char* rendererDeviceType = "urn:schemas-upnp-org:device:MediaRenderer:1";

// The second string of an argument names its state variable: Speed leads to TransportPlaySpeed,
// which allows only "1". CurrentVolume carries an empty name and so leads to none.
inline std::shared_ptr<KV::UPnP::serviceDescription> transportModel() {
    using namespace KV::UPnP;
    auto model = std::make_shared<serviceDescription>();
    model->actions.push_back(
        {"Play", {{"InstanceID", "A_ARG_TYPE_InstanceID"}, {"Speed", "TransportPlaySpeed"}}, {}});
    model->actions.push_back({"Stop", {}, {}});
    model->actions.push_back({"GetVolume", {}, {{"CurrentVolume", ""}}});
    stateVariableDesc instance;
    instance.name = "A_ARG_TYPE_InstanceID";
    instance.dataType = "ui4";
    stateVariableDesc speed;
    speed.name = "TransportPlaySpeed";
    speed.dataType = "string";
    speed.allowedValues = {"1"};
    stateVariableDesc volume;
    volume.name = "Volume";
    volume.dataType = "ui2";
    // Volume sets only an upper bound and Offset only a lower, negative one, so each one-sided
    // range occurs in the model.
    volume.maximum = 100;
    stateVariableDesc offset;
    offset.name = "Offset";
    offset.dataType = "i4";
    offset.minimum = -5;
    stateVariableDesc lastChange;
    lastChange.sendEvents = true;
    lastChange.name = "LastChange";
    lastChange.dataType = "string";
    model->stateVariables = {instance, speed, volume, offset, lastChange};
    return model;
}

// What the AVTransport handler saw.
struct handlerLog {
    // Guards calls. A test that reads calls directly must hold it too, unless no request can still
    // arrive.
    std::mutex lock;
    std::vector<std::string> calls; // "action|serviceType|InstanceID"
    void add(const std::string& entry) {
        std::lock_guard guard(lock);
        calls.push_back(entry);
    }
    std::size_t size() {
        std::lock_guard guard(lock);
        return calls.size();
    }
};

class threeServiceDevice : public KV::UPnP::device {
public:
    // offline: no multicast receiver and no SSDP sends.
    explicit threeServiceDevice(bool offline = true) : device(testUdn, rendererDeviceType) {
        using namespace KV::UPnP;
        service::arg_t transport;
        transport.serviceType = avTransportType;
        transport.serviceId = "urn:upnp-org:serviceId:AVTransport";
        transport.model = transportModel();
        // Written from the same model that the service gets, so the description and the model
        // cannot disagree.
        transport.description = writeSCPD(*transport.model);
        // The handler keeps a pointer to this device, so it must not run once the device's members
        // are being destroyed.
        transport.handler = [this](actionOutput& out, actionRequest& request) {
            const auto id = request.arguments.find("InstanceID");
            log.add(request.action + "|" + request.serviceType + "|" +
                    (id == request.arguments.end() ? "-" : id->second));
            // The entry is logged before the throw, so a failing "Boom" call is still counted.
            if (request.action == "Boom") throw std::runtime_error("boom");
            // Other actions leave the output empty.
            if (request.action == "GetVolume") out.emplace_back("CurrentVolume", "42");
        };
        services.push_back(std::make_unique<service>(transport));
        service::arg_t rendering;
        rendering.serviceType = renderingControlType;
        rendering.serviceId = "urn:upnp-org:serviceId:RenderingControl";
        rendering.description = "<scpd/>";
        rendering.eventing = true;
        services.push_back(std::make_unique<service>(rendering));
        service::arg_t connections;
        connections.serviceType = connectionManagerType;
        services.push_back(std::make_unique<service>(connections));
        if (offline) {
            // Hands out a fixed listener id and drops the listener, so no multicast datagram is
            // ever delivered. With offline false, the hooks stay as the base class set them.
            hooks.addListener = [](auto) { return uint64_t(1); };
            hooks.removeListener = [](uint64_t) {};
            hooks.send = [](const std::vector<uint8_t>&, const std::vector<std::string>&) { return true; };
        }
    }
    // Has to happen here and not be left to the base class: by the time a base destructor runs,
    // the services, the log and the overrides below are already gone.
    ~threeServiceDevice() override { stopDevice(); }

    std::size_t serviceCount() override { return services.size(); }
    // The index must be below serviceCount(). The order is that of the constructor: 0 is
    // AVTransport, 1 RenderingControl, 2 ConnectionManager.
    KV::UPnP::service& getService(std::size_t index) override { return *services[index]; }
    void getDeviceProperties(std::vector<std::pair<std::string, std::string>>& out) override {
        // The ampersand is special in XML, so a description that carries this name has to escape
        // it.
        out.emplace_back("friendlyName", "Tom & Jerry");
        out.emplace_back("manufacturer", "Tamberlyne");
    }

    unsigned port() { return KV::addressPort(listenAddress()); }
    std::string url(const std::string& path) { return "http://127.0.0.1:" + std::to_string(port()) + path; }

    std::vector<std::unique_ptr<KV::UPnP::service>> services;
    handlerLog log;
};

// A python3 listener that answers every NOTIFY with 200 and records it.
struct eventListener {
    explicit eventListener(const char* address = "127.0.0.1")
        : stub(folder.path(),
               "{'*': [{'raw': b'HTTP/1.1 200 OK\\r\\nContent-Length: 0\\r\\nConnection: "
               "close\\r\\n\\r\\n'}]}",
               address) {}
    // Waits (up to 20 s) for at least n requests.
    std::vector<kvtest::recordedRequest> waitFor(std::size_t n) {
        // A steady clock keeps the limit right when the system time is changed.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        auto seen = stub.requests();
        while (seen.size() < n && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            seen = stub.requests();
        }
        // After a timeout this holds fewer than n requests, so callers check the size before they
        // index into it.
        return seen;
    }
    // Declared before the stub, because members are built in this order and the stub's constructor
    // takes the folder's path. It is also destroyed after the stub.
    kvtest::tempFolder folder;
    kvtest::httpStub stub;
};

// One curl exchange: status code, head and body of the last answer.
struct curlReply {
    // Stays 0 when no usable status line came back, which is how a failed exchange shows.
    int status = 0;
    std::string head;
    std::string body;
    // Gives the value of the first header with this name, in any letter case. A missing header and
    // one with an empty value both give an empty string.
    std::string header(const std::string& name) const {
        std::istringstream in(head);
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            // The length test comes first so that the index stays inside the line. The colon must
            // follow the name directly, so "Content" does not match "Content-Length: 5".
            if (line.size() > name.size() && line[name.size()] == ':' &&
                strncasecmp(line.c_str(), name.c_str(), name.size()) == 0) {
                std::size_t start = name.size() + 1;
                while (start < line.size() && line[start] == ' ')
                    ++start;
                return line.substr(start);
            }
        }
        return {};
    }
};

// Splits at the first blank line; whatever follows it is body. Text without a blank line is all
// head.
inline curlReply parseReply(const std::string& text) {
    curlReply reply;
    const std::size_t end = text.find("\r\n\r\n");
    // Two bytes past the match keep the line end of the last header; the body starts four bytes
    // past it, after the blank line.
    reply.head = text.substr(0, end == std::string::npos ? text.size() : end + 2);
    if (end != std::string::npos) reply.body = text.substr(end + 4);
    // In "HTTP/1.1 200 OK" the code starts at offset 9, after "HTTP/1.1 ". Anything too short to
    // hold three digits there leaves the status at 0.
    if (reply.head.size() > 12) reply.status = std::atoi(reply.head.c_str() + 9);
    return reply;
}

// curl with -s -i, no proxy, and the given further arguments.
inline curlReply curl(const std::vector<std::string>& arguments) {
    kvtest::tempFolder folder;
    // The -i puts the head into the output, where parseReply needs it. With --path-as-is, curl
    // sends "/../" in a path unchanged, so the server's own handling of it is tested.
    std::vector<std::string> command = {"curl", "-s", "-i", "--noproxy", "*", "-m", "30", "--path-as-is"};
    // The caller's arguments come last, so a further -m replaces the 30 seconds.
    command.insert(command.end(), arguments.begin(), arguments.end());
    kvtest::runProgram(command, folder / "out");
    return parseReply(kvtest::readFile(folder / "out"));
}

// One request written as it stands on a fresh connection to 127.0.0.1; the
// whole answer, read until the server closes or 20 s pass. With `from`, the
// connection comes from that local address and its sending side is shut
// after the request, so that a keep-alive server closes after its answer.
inline curlReply rawExchange(unsigned port, const std::string& request, const char* from = nullptr) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const auto address = ipv4Block("127.0.0.1", port);
    if (from) {
        const auto local = ipv4Block(from, 0);
        // A failed bind or connect gives an empty reply with status 0, not a test failure of its
        // own.
        if (::bind(fd, reinterpret_cast<const sockaddr*>(local.data()), sizeof(sockaddr_in)) != 0) {
            ::close(fd);
            return {};
        }
    }
    if (::connect(fd, reinterpret_cast<const sockaddr*>(address.data()), sizeof(sockaddr_in)) != 0) {
        ::close(fd);
        return {};
    }
    (void)!::write(fd, request.data(), request.size());
    // Only the sending side is closed; the answer can still be read.
    if (from) ::shutdown(fd, SHUT_WR);
    std::string answer;
    char buffer[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // The 20 s apply to each wait for data and start again after every piece that arrives.
        if (::poll(&p, 1, 20000) <= 0) break;
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        // Zero means that the server closed. After an error or a timeout, too, the part received
        // so far is parsed.
        if (got <= 0) break;
        answer.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return parseReply(answer);
}

} // namespace upnptest
