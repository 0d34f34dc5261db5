// The output end to end with a real renderer inside the private network
// namespace: gmediarender (audio to fakesink) on a veth interface of its own
// is found by its description, the output plays a sox sine to it, a second
// reader of the stream gets a bit-exact slice of the source, pause and
// resume go through, and closing the output stops the renderer. The volume
// control of the same renderer sets its volume and follows a change made on
// the renderer by another control point (curl).
#include "plugins/upnp/output/output_upnp.h"
#include "plugins/upnp/output/renderer_volume.h"
#include "plugins/upnp/upnplib/description.h"
#include "plugins/upnp/upnplib/soap.h"
#include "plugins/upnp/upnplib/tests/support/netns.h"

#include "foundation/kv/exceptions.h"
#include "foundation/kv/tests/support/net_peers.h"
#include "foundation/kv/tests/support/temp_folder.h"
#include "sdk/service/core_api.h"
#include "sdk/testing/main_thread_fakes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

using namespace tlyn::UPnP;

constexpr const char* rendererAddress = "192.168.78.1";
constexpr const char* rendererPort = "49495";

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

template <typename F> bool within(double seconds, F predicate) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (predicate()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return predicate();
}

// Feeds the source to the output as the engine would, 0.1 s at a time,
// whenever the output takes samples.
class feeder {
public:
    feeder(output_upnp& out, const std::string& pcm) : out_(out), pcm_(pcm) {}
    void step() {
        const uint64_t room = out_.update_v2();
        const std::size_t frameBytes = 4;
        const std::size_t left = (pcm_.size() - at_) / frameBytes;
        if (room == 0 || left == 0) return;
        const std::size_t frames = std::min<std::size_t>({left, 4410, std::size_t(room)});
        audio_chunk_impl chunk;
        chunk.set_sample_rate(44100);
        chunk.set_channels(2, 3);
        chunk.set_data_size(frames * 2);
        for (std::size_t i = 0; i < frames * 2; ++i) {
            int16_t v;
            std::memcpy(&v, pcm_.data() + at_ + i * 2, 2);
            chunk.get_data()[i] = v / 32768.0;
        }
        chunk.set_sample_count(frames);
        out_.process_samples(chunk);
        at_ += frames * frameBytes;
    }
    bool done() const { return at_ == pcm_.size(); }

private:
    output_upnp& out_;
    const std::string& pcm_;
    std::size_t at_ = 0;
};

std::string transportState(KV::UPnP::serviceProxy& proxy) {
    return proxy.callAction("GetTransportInfo", {{"InstanceID", "0"}})
        .childTextOrEmpty(std::nullopt, "CurrentTransportState");
}

// Plays the source through the output to the renderer of the description,
// reads a slice with a second reader, pauses, resumes, and closes.
void playThrough(const KV::UPnP::deviceInfo& described, const std::string& pcm,
                 const kvtest::tempFolder& folder, kvtest::childProcess& renderer) {
    outputDeviceDesc device;
    device.description = std::make_shared<KV::UPnP::deviceInfo>(described);
    device.key = "uuid:stream-renderer";
    const auto* service = device.description->findService("urn:schemas-upnp-org:service:AVTransport:*");
    ASSERT_NE(service, nullptr);
    KV::UPnP::serviceProxy transport(*service);
    {
        service_impl_t<output_upnp> out(device, 4.0, false, 16);
        feeder feed(out, pcm);
        const auto playing = [&] {
            feed.step();
            return out.is_playing();
        };
        const auto start = std::chrono::steady_clock::now();
        while (!out.stream() || !out.stream()->published()) {
            feed.step();
            ASSERT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        }
        ASSERT_TRUE(within(5, playing)) << renderer.output();

        // A second reader gets a contiguous slice of the source.
        const std::string stream = out.stream()->streamURL();
        ASSERT_NE(stream.find("/stream.wav"), std::string::npos) << stream;
        std::thread reader([&] {
            kvtest::runProgram(
                {"curl", "-s", "--noproxy", "*", "--max-time", "2", "-o", folder / "slice.wav", stream});
        });
        const auto readEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(2300);
        while (std::chrono::steady_clock::now() < readEnd) {
            feed.step();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        reader.join();
        const std::string slice = slurp(folder / "slice.wav");
        ASSERT_GT(slice.size(), 46u + 4 * 4410) << "no audio read";
        const std::string body = slice.substr(46, std::min<std::size_t>(slice.size() - 46, 44100 * 4));
        const std::size_t at = pcm.find(body.substr(0, 64));
        ASSERT_NE(at, std::string::npos);
        EXPECT_EQ(at % 4, 0u);
        EXPECT_EQ(pcm.compare(at, body.size(), body), 0);

        out.pause(true);
        EXPECT_TRUE(within(5, [&] { return transportState(transport) == "PAUSED_PLAYBACK"; }));
        out.pause(false);
        EXPECT_TRUE(within(5, [&] { return transportState(transport) == "PLAYING"; }));
    }
    EXPECT_TRUE(within(5, [&] { return transportState(transport) == "STOPPED"; }));
}

// The sine as FLAC made by sox, decoded to the PCM the engine would give;
// the quirk file asks for WAV, which keeps the check to plain bytes.
std::string prepareSource(const kvtest::tempFolder& folder) {
    kvtest::runProgram({"sox", "-n", "-r", "44100", "-b", "16", "-c", "2", folder / "sine.flac", "synth",
                        "10", "sine", "440", "vol", "0.5"});
    kvtest::runProgram(
        {"sox", folder / "sine.flac", "-t", "raw", "-e", "signed", "-b", "16", "-L", folder / "sine.raw"});
    std::ofstream(std::string(core_api::get_profile_path()) + "/tam_out_upnp-config-v2.txt")
        << "forced-format=WAV\n";
    return slurp(folder / "sine.raw");
}

bool makeVeth() {
    return upnptest::runProgram({"sh", "-c",
                                 "ip link add gm0 type veth peer name gm1 && ip link set gm1 up && "
                                 "ip addr add 192.168.78.1/24 dev gm0 && ip link set gm0 up multicast on && "
                                 "ip route replace 224.0.0.0/4 dev gm0"}) == 0;
}

// The renderer's description, fetched as soon as it answers.
bool describe(const std::string& url, kvtest::childProcess& renderer, KV::UPnP::deviceInfo& out) {
    KV::xmlElement root;
    if (!within(40, [&] {
            try {
                root = KV::UPnP::fetchDescription(url);
                return true;
            } catch (const std::exception&) {
                // Not listening yet, or answering 500 while it starts.
                return renderer.exited();
            }
        }))
        return false;
    const auto devices = KV::UPnP::listDevices(root, url);
    if (devices.size() != 1) return false;
    out = devices[0];
    return true;
}

// Outside the namespace: runs the test again inside it, or skips when the
// renderer program or the namespace is not available.
void runInsideTheNamespace(const char* program, const char* test) {
    if (upnptest::runProgram({"sh", "-c", std::string("command -v ") + program + " >/dev/null"}) != 0)
        GTEST_SKIP() << program << " is not installed";
    const auto result = upnptest::runInNetworkNamespace(test);
    if (result == upnptest::netnsResult::unavailable)
        GTEST_SKIP() << "user and network namespaces are refused here";
    EXPECT_EQ(result, upnptest::netnsResult::passed);
}

// gmediarender on the veth interface, its audio to fakesink.
std::unique_ptr<kvtest::childProcess> startGmediarender(const kvtest::tempFolder& folder, const char* name) {
    return std::make_unique<kvtest::childProcess>(
        std::vector<std::string>{"gmediarender", "-I", "gm0", "-p", rendererPort, "-f", name,
                                 "--gstout-audiosink=fakesink", "--logfile=stdout"},
        folder / "renderer.out");
}
// Described, and answering its transport's questions: a loaded renderer
// answers 500 for a while after its description is served.
bool describeGmediarender(kvtest::childProcess& renderer, KV::UPnP::deviceInfo& out) {
    if (!describe(std::string("http://") + rendererAddress + ":" + rendererPort + "/description.xml", renderer,
                  out))
        return false;
    const auto* service = out.findService("urn:schemas-upnp-org:service:AVTransport:*");
    if (!service) return false;
    KV::UPnP::serviceProxy transport(*service);
    return within(40, [&] {
        try {
            transportState(transport);
            return true;
        } catch (const std::exception&) {
            return renderer.exited();
        }
    });
}

TEST(UpnpRealRendererStream, PlaysPausesAndStopsGmediarender) {
    if (upnptest::insideNetworkNamespace()) {
        if (!makeVeth()) GTEST_SKIP() << "no veth interface in the namespace";
        kvtest::tempFolder folder;
        const std::string pcm = prepareSource(folder);
        ASSERT_EQ(pcm.size(), 441000u * 4);
        const auto started = startGmediarender(folder, "Stream Renderer");
        kvtest::childProcess& renderer = *started;
        KV::UPnP::deviceInfo described;
        ASSERT_TRUE(describeGmediarender(renderer, described)) << renderer.output();
        playThrough(described, pcm, folder, renderer);
        return;
    }
    runInsideTheNamespace("gmediarender", "UpnpRealRendererStream.PlaysPausesAndStopsGmediarender");
}

// rygel's playbin renderer: its sinks are ranked out, so playbin's automatic
// sink falls back to fakesink. Its description address comes from an SSDP
// search on the veth interface.
TEST(UpnpRealRendererStream, PlaysPausesAndStopsRygelPlaybin) {
    if (upnptest::insideNetworkNamespace()) {
        if (!makeVeth()) GTEST_SKIP() << "no veth interface in the namespace";
        kvtest::tempFolder folder;
        const std::string pcm = prepareSource(folder);
        ASSERT_EQ(pcm.size(), 441000u * 4);
        std::ofstream(folder / "rygel.conf") << "[general]\nupnp-enabled=true\ninterface=gm0\nport=49496\n"
                                                "[Playbin]\nenabled=true\ntitle=Playbin Renderer\n"
                                                "[MediaExport]\nenabled=false\n[External]\nenabled=false\n"
                                                "[MPRIS]\nenabled=false\n[Tracker3]\nenabled=false\n";
        setenv("HOME", folder.path().c_str(), 1);
        setenv("XDG_CONFIG_HOME", folder.path().c_str(), 1);
        setenv("XDG_CACHE_HOME", folder.path().c_str(), 1);
        setenv("GST_PLUGIN_FEATURE_RANK",
               "pulsesink:NONE,alsasink:NONE,jackaudiosink:NONE,osssink:NONE,oss4sink:NONE,pipewiresink:NONE,"
               "openalsink:NONE",
               1);
        kvtest::childProcess renderer({"rygel", "-c", folder / "rygel.conf"}, folder / "renderer.out");
        std::ofstream(folder / "search.py")
            << "import socket, sys, time\n"
               "end = time.time() + 30\n"
               "while time.time() < end:\n"
               "    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
               "    s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, "
               "socket.inet_aton('192.168.78.1'))\n"
               "    s.settimeout(1)\n"
               "    s.sendto(b'M-SEARCH * HTTP/1.1\\r\\nHOST: 239.255.255.250:1900\\r\\nMAN: "
               "\"ssdp:discover\"\\r\\n"
               "MX: 1\\r\\nST: urn:schemas-upnp-org:device:MediaRenderer:1\\r\\n\\r\\n', ('239.255.255.250', "
               "1900))\n"
               "    try:\n"
               "        for line in s.recv(4096).decode().split('\\r\\n'):\n"
               "            if line.lower().startswith('location:'):\n"
               "                print(line.split(':', 1)[1].strip()); sys.exit(0)\n"
               "    except socket.timeout:\n"
               "        pass\n"
               "sys.exit(1)\n";
        ASSERT_EQ(kvtest::runProgram({"python3", folder / "search.py"}, folder / "location.txt"), 0)
            << renderer.output();
        std::string location = slurp(folder / "location.txt");
        location = location.substr(0, location.find('\n'));
        KV::UPnP::deviceInfo described;
        ASSERT_TRUE(describe(location, renderer, described)) << renderer.output();
        playThrough(described, pcm, folder, renderer);
        return;
    }
    runInsideTheNamespace("rygel", "UpnpRealRendererStream.PlaysPausesAndStopsRygelPlaybin");
}

// The player's steps on the renderer's volume reach it, and a SetVolume sent
// by curl comes back through the renderer's LastChange event.
TEST(UpnpRealRendererVolume, FollowsAndDrivesGmediarender) {
    if (upnptest::insideNetworkNamespace()) {
        if (!makeVeth()) GTEST_SKIP() << "no veth interface in the namespace";
        kvtest::tempFolder folder;
        const auto started = startGmediarender(folder, "Volume Renderer");
        kvtest::childProcess& renderer = *started;
        KV::UPnP::deviceInfo described;
        ASSERT_TRUE(describeGmediarender(renderer, described)) << renderer.output();
        outputDeviceDesc device;
        device.description = std::make_shared<KV::UPnP::deviceInfo>(described);
        device.key = "uuid:volume-renderer";
        const auto* service =
            device.description->findService("urn:schemas-upnp-org:service:RenderingControl:*");
        ASSERT_NE(service, nullptr);
        ASSERT_FALSE(service->eventSubURL.empty());
        KV::UPnP::serviceProxy rendering(*service);
        // Empty while the renderer cannot answer yet (a loaded renderer
        // answers 500 while it starts).
        const auto rendererVolume = [&]() -> std::string {
            try {
                return rendering.callAction("GetVolume", {{"InstanceID", "0"}, {"Channel", "Master"}})
                    .childTextOrEmpty(std::nullopt, "CurrentVolume");
            } catch (const std::exception&) {
                return {};
            }
        };

        service_ptr_t<main_thread_queue> queue;
        ASSERT_TRUE(std_api_try_get(queue));
        auto& mainThread = static_cast<tam_testing::held_queue&>(*queue.get_ptr());
        struct recording : output_volume_callback {
            void on_volume_changed(int volume) override { told.push_back(volume); }
            std::vector<int> told;
        } callback;
        service_ptr_t<volume_control_upnp> control = new service_impl_t<volume_control_upnp>(device);
        control->add_callback(&callback);
        const auto settled = [&](auto check) {
            return within(5, [&] {
                mainThread.run_all();
                return check();
            });
        };
        EXPECT_EQ(control->get_scale_kind(), output_volume_control::scale_steps);
        ASSERT_TRUE(settled([&] { return control->get_volume_max() > 0 && !callback.told.empty(); }))
            << renderer.output();

        control->set_volume(40);
        EXPECT_TRUE(within(5, [&] { return rendererVolume() == "40"; })) << rendererVolume();

        // Another control point changes the volume on the renderer.
        const std::string envelope =
            KV::UPnP::writeSoapRequest("SetVolume", "urn:schemas-upnp-org:service:RenderingControl:1",
                                       {{"InstanceID", "0"}, {"Channel", "Master"}, {"DesiredVolume", "25"}});
        ASSERT_EQ(
            kvtest::runProgram({"curl", "-s", "--noproxy", "*", "-m", "10", "-o", folder / "set.xml", "-H",
                                "Content-Type: text/xml; charset=\"utf-8\"", "-H",
                                "SOAPACTION: \"urn:schemas-upnp-org:service:RenderingControl:1#SetVolume\"",
                                "--data-binary", envelope, service->controlURL}),
            0);
        EXPECT_EQ(rendererVolume(), "25");
        // The renderer's event reaches the player's callback within 2 s.
        EXPECT_TRUE(within(2, [&] {
            mainThread.run_all();
            return control->get_volume() == 25 && callback.told.back() == 25;
        })) << renderer.output();
        control->remove_callback(&callback);
        return;
    }
    runInsideTheNamespace("gmediarender", "UpnpRealRendererVolume.FollowsAndDrivesGmediarender");
}

} // namespace
