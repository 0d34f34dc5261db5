// The output end to end with a real renderer inside the private network
// namespace: gmediarender (audio to fakesink) on a veth interface of its own
// is found by its description, the output plays a sox sine to it, a second
// reader of the stream gets a bit-exact slice of the source, pause and
// resume go through, and closing the output stops the renderer.
#include "plugins/upnp/output/output_upnp.h"
#include "plugins/upnp/upnplib/description.h"
#include "plugins/upnp/upnplib/soap.h"
#include "plugins/upnp/upnplib/tests/support/netns.h"

#include "foundation/kv/exceptions.h"
#include "foundation/kv/tests/support/net_peers.h"
#include "foundation/kv/tests/support/temp_folder.h"
#include "sdk/service/core_api.h"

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
    return proxy.callAction("GetTransportInfo", {{"InstanceID", "0"}}).childTextOrEmpty(std::nullopt,
                                                                                        "CurrentTransportState");
}

TEST(UpnpRealRendererStream, PlaysPausesAndStopsGmediarender) {
    if (upnptest::insideNetworkNamespace()) {
        if (upnptest::runProgram({"sh", "-c",
                                  "ip link add gm0 type veth peer name gm1 && ip link set gm1 up && "
                                  "ip addr add 192.168.78.1/24 dev gm0 && ip link set gm0 up multicast on && "
                                  "ip route replace 224.0.0.0/4 dev gm0"}) != 0)
            GTEST_SKIP() << "no veth interface in the namespace";
        kvtest::tempFolder folder;
        ASSERT_EQ(kvtest::runProgram({"sox", "-n", "-r", "44100", "-b", "16", "-c", "2", folder / "sine.flac",
                                      "synth", "10", "sine", "440", "vol", "0.5"}),
                  0);
        ASSERT_EQ(kvtest::runProgram({"sox", folder / "sine.flac", "-t", "raw", "-e", "signed", "-b", "16", "-L",
                                      folder / "sine.raw"}),
                  0);
        const std::string pcm = slurp(folder / "sine.raw");
        ASSERT_EQ(pcm.size(), 441000u * 4);
        // The raw container keeps the check to plain bytes.
        std::ofstream(std::string(core_api::get_profile_path()) + "/tam_out_upnp-config-v2.txt")
            << "forced-format=WAV\n";

        kvtest::childProcess renderer({"gmediarender", "-I", "gm0", "-p", rendererPort, "-f", "Stream Renderer",
                                       "--gstout-audiosink=fakesink", "--logfile=stdout"},
                                      folder / "renderer.out");
        const std::string url = std::string("http://") + rendererAddress + ":" + rendererPort + "/description.xml";
        KV::xmlElement root;
        ASSERT_TRUE(within(40, [&] {
            try {
                root = KV::UPnP::fetchDescription(url);
                return true;
            } catch (const KV::network_error&) {
                return renderer.exited();
            }
        })) << renderer.output();
        const auto devices = KV::UPnP::listDevices(root, url);
        ASSERT_EQ(devices.size(), 1u);
        outputDeviceDesc device;
        device.description = std::make_shared<KV::UPnP::deviceInfo>(devices[0]);
        device.key = "uuid:stream-renderer";
        KV::UPnP::serviceProxy transport(*device.description->findService("urn:schemas-upnp-org:service:AVTransport:*"));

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
                kvtest::runProgram({"curl", "-s", "--noproxy", "*", "--max-time", "2", "-o", folder / "slice.wav",
                                    stream});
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
        return;
    }
    if (upnptest::runProgram({"sh", "-c", "command -v gmediarender >/dev/null"}) != 0)
        GTEST_SKIP() << "gmediarender is not installed";
    const auto result = upnptest::runInNetworkNamespace("UpnpRealRendererStream.PlaysPausesAndStopsGmediarender");
    if (result == upnptest::netnsResult::unavailable) GTEST_SKIP() << "user and network namespaces are refused here";
    EXPECT_EQ(result, upnptest::netnsResult::passed);
}

} // namespace
