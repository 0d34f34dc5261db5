// A real renderer's description and one of its actions, inside the private
// network namespace: gmediarender on a veth interface of its own, since it
// refuses loopback interfaces.
#include "plugins/upnp/upnplib/description.h"
#include "plugins/upnp/upnplib/soap.h"

#include "foundation/kv/tests/support/net_peers.h"
#include "foundation/kv/tests/support/temp_folder.h"
#include "support/netns.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

// The shell commands in the test spell this address out again as a literal, so the two must change
// together.
constexpr const char* rendererAddress = "192.168.78.1";
constexpr const char* rendererPort = "49494";

// Asks the shell, whose exit status is 0 only when the program is found on the path.
bool haveRenderer() {
    return upnptest::runProgram({"sh", "-c", "command -v gmediarender >/dev/null"}) == 0;
}

// The body runs twice: the outer process starts this same test by name inside a namespace, and the
// inner process takes the first branch. The name string handed over near the end must therefore
// match the suite and test name.
TEST(UpnpRealRenderer, DescriptionAndTransportStateOfGmediarender) {
    if (upnptest::insideNetworkNamespace()) {
        if (upnptest::runProgram({"sh", "-c",
                                  "ip link add gm0 type veth peer name gm1 && ip link set gm1 up && "
                                  "ip addr add 192.168.78.1/24 dev gm0 && ip link set gm0 up multicast on && "
                                  "ip route replace 224.0.0.0/4 dev gm0"}) != 0)
            GTEST_SKIP() << "no veth interface in the namespace";
        kvtest::tempFolder folder;
        // Declared after the folder, so the child is destroyed before the folder that holds its
        // output.
        kvtest::childProcess renderer(
            {"gmediarender", "-I", "gm0", "-p", rendererPort, "-f", "Namespace Renderer", "--logfile=stdout"},
            folder / "renderer.out");
        const std::string url =
            std::string("http://") + rendererAddress + ":" + rendererPort + "/description.xml";
        KV::xmlElement root;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(40);
        for (;;) {
            try {
                // Only a network_error is tried again; any other exception, such as one for an
                // unreadable description, ends the test at once.
                root = KV::UPnP::fetchDescription(url);
                break;
            } catch (const KV::network_error&) {
                // A renderer that has already exited will not answer, so the loop does not wait
                // out the 40 seconds.
                if (std::chrono::steady_clock::now() > until || renderer.exited())
                    FAIL() << "the renderer did not answer: " << renderer.output();
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
            }
        }
        const auto devices = KV::UPnP::listDevices(root, url);
        // ASSERT rather than EXPECT, because the next line indexes the list.
        ASSERT_EQ(devices.size(), 1u);
        const KV::UPnP::deviceInfo& device = devices[0];
        EXPECT_EQ(device.getField("friendlyName"), "Namespace Renderer");
        EXPECT_EQ(device.getField("deviceType"), "urn:schemas-upnp-org:device:MediaRenderer:1");
        EXPECT_EQ(device.hostAndPort(), std::string(rendererAddress) + ":" + rendererPort);
        EXPECT_EQ(device.services.size(), 3u);
        const std::string base = std::string("http://") + rendererAddress + ":" + rendererPort + "/";
        // rfind(base, 0) returns 0 only for a prefix, so this demands an absolute URL on the
        // renderer's own address.
        EXPECT_EQ(device.getField("deviceIcon").rfind(base, 0), 0u) << device.getField("deviceIcon");
        const KV::UPnP::serviceInfo* transport =
            device.findService("urn:schemas-upnp-org:service:AVTransport:*");
        ASSERT_NE(transport, nullptr);
        EXPECT_EQ(transport->controlURL.rfind(base, 0), 0u) << transport->controlURL;
        ASSERT_NE(device.findService("urn:schemas-upnp-org:service:RenderingControl:*"), nullptr);

        KV::UPnP::serviceProxy proxy(*transport);
        const KV::xmlElement info = proxy.callAction("GetTransportInfo", {{"InstanceID", "0"}});
        // The state depends on the renderer, so only its presence is checked.
        EXPECT_FALSE(info.childText("CurrentTransportState").empty());
        // An action the service does not have is answered with a fault.
        EXPECT_THROW(proxy.invoke("NoSuchAction", {{"InstanceID", "0"}}), KV::UPnP::error);
        // Without this return the inner process would go on to start a namespace of its own.
        return;
    }
    if (!haveRenderer()) GTEST_SKIP() << "gmediarender is not installed";
    const auto result =
        upnptest::runInNetworkNamespace("UpnpRealRenderer.DescriptionAndTransportStateOfGmediarender");
    if (result == upnptest::netnsResult::unavailable)
        GTEST_SKIP() << "user and network namespaces are refused here";
    EXPECT_EQ(result, upnptest::netnsResult::passed);
}

} // namespace
