// The hosted renderer against python3 control points on loopback addresses:
// its life cycle from the settings (real configuration store, timers and the
// main-thread queue run by the test), AVTransport through the renderer's own
// playlist (the real playlist manager; playback is recorded), volume and mute,
// and the gate for control points. The device listens on 127.0.0.1 and never
// touches the SSDP port.
#include "plugins/upnp/renderer/hosted_renderer.h"

#include "foundation/kv/tests/support/http_peers.h"
#include "foundation/kv/tests/support/net_peers.h"
#include "foundation/kv/tests/support/temp_folder.h"
#include "player/core/config/config_store.h"
#include "player/metadb/metadb_handle_impl.h"
#include "player/playlists/playlist_hooks.h"
#include "player/playlists/playlist_manager_impl.h"
#include "plugins/upnp/output/renderer_identity.h"
#include "plugins/upnp/output/upnp_settings.h"
#include "plugins/upnp/upnplib/local_addresses.h"
#include "plugins/upnp/upnplib/tests/support/hosted_fixture.h"
#include "plugins/upnp/upnplib/tests/support/netns.h"
#include "sdk/config/config_object.h"
#include "sdk/metadb/metadb.h"
#include "sdk/net/network_origin.h"
#include "sdk/service/abort_callback.h"
#include "sdk/testing/captured_console.h"
#include "sdk/testing/main_thread_fakes.h"
#include "sdk/testing/recording_playback.h"
#include "sdk/testing/test_core_api.h"
#include "sdk/ui/popup_message.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <regex>
#include <thread>

namespace {

using namespace tlyn::UPnP;
using namespace tlyn::UPnP::renderer;
using upnptest::eventListener;
using upnptest::ipv4Block;

const GUID followsCursor = {0x5497FAA9, 0x690C, 0x4FB4, {0x8B, 0xC0, 0x67, 0x8C, 0xEB, 0xCB, 0xBD, 0xC4}};
const GUID stopAfterCurrent = {0xB572C86F, 0x4206, 0x40A0, {0x84, 0x76, 0xC7, 0xB2, 0x7E, 0x74, 0xDB, 0x2D}};

class handleMaker : public metadb {
public:
    void lock_info_scope() override {}
    void unlock_info_scope() override {}
    void handle_create(metadb_handle_ptr& out, const playable_location& location) override {
        out = metadb_handle_create(location);
    }
    void query_location(metadb_v2_rec_t&, const playable_location&) override {}
};

// A python3 control point: one SOAP action from a chosen source address.
// Prints the status code on the first line and the answer's body after it.
const char* const controlPointScript = R"(
import http.client, sys
from xml.sax.saxutils import escape
source, port, path, stype, action = sys.argv[1:6]
args = ''
for pair in sys.argv[6:]:
    name, value = pair.split('=', 1)
    args += '<%s>%s</%s>' % (name, escape(value).replace('\r', '&#13;').replace('\n', '&#10;'), name)
body = ('<?xml version="1.0"?><s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/" '
        's:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/"><s:Body>'
        '<u:%s xmlns:u="%s">%s</u:%s></s:Body></s:Envelope>') % (action, stype, args, action)
c = http.client.HTTPConnection('127.0.0.1', int(port), timeout=20, source_address=(source, 0))
c.request('POST', path, body.encode('utf-8'),
          {'Content-Type': 'text/xml; charset="utf-8"', 'SOAPACTION': '"%s#%s"' % (stype, action)})
r = c.getresponse()
sys.stdout.write(str(r.status) + '\n' + r.read().decode('utf-8'))
)";

struct soapReply {
    int status = 0;
    std::string body;
    // The text of the first element of that name.
    std::string value(const std::string& name) const {
        std::smatch m;
        if (std::regex_search(body, m, std::regex("<" + name + ">([^<]*)</" + name + ">"))) return m[1];
        if (body.find("<" + name + "></" + name + ">") != std::string::npos) return "";
        return "(missing)";
    }
};

// What the listener has once nothing more arrived for half a second.
std::vector<kvtest::recordedRequest> settled(eventListener& listener) {
    auto seen = listener.stub.requests();
    for (int quiet = 0; quiet < 5;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        auto now = listener.stub.requests();
        quiet = now.size() == seen.size() ? quiet + 1 : 0;
        seen = std::move(now);
    }
    return seen;
}

std::string lastChangeOf(const kvtest::recordedRequest& notify) {
    // The LastChange text escaped once inside the property set.
    std::smatch m;
    if (!std::regex_search(notify.body, m, std::regex("<LastChange>([^<]*)</LastChange>"))) return {};
    return m[1];
}

// The notes of URLs from the network, as the player's file system keeps them.
class notedOrigins : public network_origin {
public:
    void note_from_network(const char* url) override { noted.push_back(url); }
    bool is_from_network(const char* url) override {
        return std::find(noted.begin(), noted.end(), url) != noted.end();
    }
    std::vector<std::string> noted;
};

class HostedRenderer : public ::testing::Test {
protected:
    HostedRenderer() {
        api.pin_main_thread();
        api.profile_path = folder.path();
        config_store_impl::options opts;
        opts.folder = folder.path();
        opts.poster = [this](std::function<void()> fn) { tlyn::postToMainThread(std::move(fn)); };
        store = new service_impl_t<config_store_impl>(opts);
        api.add<tlyn::configStore>(service_ptr_t<tlyn::configStore>(store.get_ptr()));
        api.add<console_sink>(service_ptr_t<console_sink>(&console));
        api.add<main_thread_queue>(service_ptr_t<main_thread_queue>(&queue));
        api.add<main_thread_timer_service>(service_ptr_t<main_thread_timer_service>(&timers));
        api.add<playback_control>(service_ptr_t<playback_control>(&playback));
        api.add<metadb>(service_ptr_t<metadb>(&handles));
        api.add<network_origin>(service_ptr_t<network_origin>(&origins));
        for (const GUID& g : {followsCursor, stopAfterCurrent})
            api.add(config_object::class_guid, new service_impl_t<config_object_impl>(g, "\0", 1));
        manager = new service_impl_t<playlist_manager_impl>(std::make_unique<memory_playlist_store>(
            std::vector<memory_playlist_store::stored>{{"Default", {}, std::nullopt}}));
        api.add<playlist_manager>(manager.get_ptr());
        // The engine, as far as the renderer sees it: a start plays the item
        // and reports the start and the new track.
        previousHooks = playlist_set_playback_hooks(
            {[this](const metadb_handle_ptr& handle, std::size_t playlist, std::size_t item) {
                 played.push_back(handle->get_location().get_path());
                 manager->set_playing_item(handle, playlist, item, true, false);
                 callback.on_playback_starting(1, false);
                 callback.on_playback_new_track(handle);
             },
             {}});
        rendererEnvironment env;
        env.preferredAddress = [] { return ipv4Block("127.0.0.1", 0); };
        env.prepareDevice = [this](KV::UPnP::device& d) {
            ++starts;
            d.hooks.addListener = [](auto) { return uint64_t(1); };
            d.hooks.removeListener = [](uint64_t) {};
            d.hooks.send = [](const std::vector<uint8_t>&, const std::vector<std::string>&) { return true; };
        };
        env.prompt = [this](const std::string& host, std::function<void(bool)> answer) {
            prompts.push_back(host);
            answers.push_back(std::move(answer));
        };
        env.hostName = [] { return std::string("HOST"); };
        previousEnvironment = setRendererEnvironment(env);
        resetAuthorization();
        script = folder / "control_point.py";
        std::ofstream(script) << controlPointScript;
        port = kvtest::freePort();
        store->setConfigInt(keyRendererPort, port);
        store->setConfigString(keyRendererAuthorizedHosts, "127.0.0.2\t127.0.0.3");
    }
    ~HostedRenderer() override {
        quitRenderer();
        queue.run_all();
        setRendererEnvironment(previousEnvironment);
        playlist_set_playback_hooks(previousHooks);
        remotePlayback = false;
        store->flushPendingWrites();
        api.clear();
        manager.release();
    }

    void enable() {
        store->setConfigInt(keyRendererEnabled, 1);
        initRenderer();
        queue.run_all();
        ASSERT_NE(runningRenderer(), nullptr) << rendererStatus().first;
    }

    soapReply call(const char* from, std::size_t service, const std::string& action,
                   const std::vector<std::string>& args = {{"InstanceID=0"}}) {
        static const char* const types[] = {KV::UPnP::avTransportServiceType,
                                            KV::UPnP::connectionManagerServiceType,
                                            KV::UPnP::renderingControlServiceType};
        // The system's interpreter without site packages starts fastest.
        std::vector<std::string> command = {"/usr/bin/python3",
                                            "-I",
                                            "-S",
                                            script,
                                            from,
                                            std::to_string(port),
                                            "/service/" + std::to_string(service) + "/control",
                                            types[service],
                                            action};
        command.insert(command.end(), args.begin(), args.end());
        const std::string out = folder / "reply.txt";
        ::unlink(out.c_str()); // the runner appends
        kvtest::runProgram(command, out);
        std::ifstream in(out);
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        soapReply reply;
        const std::size_t line = all.find('\n');
        reply.status = std::atoi(all.c_str());
        if (line != std::string::npos) reply.body = all.substr(line + 1);
        return reply;
    }
    soapReply transport(const std::string& action,
                        const std::vector<std::string>& args = {{"InstanceID=0"}}) {
        return call("127.0.0.2", 0, action, args);
    }
    soapReply rendering(const std::string& action, const std::vector<std::string>& args) {
        return call("127.0.0.2", 2, action, args);
    }

    // Subscribes the listener (on the same address as the subscriber).
    int subscribe(eventListener& listener, std::size_t service, const char* from) {
        const std::string out = folder / "sub.txt";
        ::unlink(out.c_str());
        kvtest::runProgram(
            {"curl",
             "-s",
             "-o",
             "/dev/null",
             "-w",
             "%{http_code}",
             "--noproxy",
             "*",
             "-m",
             "20",
             "--interface",
             from,
             "-X",
             "SUBSCRIBE",
             "-H",
             "NT: upnp:event",
             "-H",
             "CALLBACK: <" + listener.stub.url("/e") + ">",
             "-H",
             "TIMEOUT: Second-1800",
             "http://127.0.0.1:" + std::to_string(port) + "/service/" + std::to_string(service) + "/event"},
            out);
        std::ifstream in(out);
        int code = 0;
        in >> code;
        return code;
    }

    std::vector<std::string> items(std::size_t playlist) {
        std::vector<std::string> out;
        struct grab : playlist_enum_callback {
            std::vector<std::string>* out;
            bool on_item(std::size_t, const metadb_handle_ptr& h, bool) override {
                out->push_back(h->get_location().get_path());
                return true;
            }
        } g;
        g.out = &out;
        manager->playlist_enum_items(playlist, g, zcl::bit_array_true());
        return out;
    }
    std::size_t playlistNamed(const char* name) {
        for (std::size_t i = 0; i < manager->get_playlist_count(); ++i) {
            zcl::stringLite n;
            manager->playlist_get_name(i, n);
            if (std::string(n.c_str()) == name) return i;
        }
        return SIZE_MAX;
    }

    kvtest::tempFolder folder;
    service_impl_single_t<tam_testing::captured_console> console;
    service_impl_single_t<tam_testing::held_queue> queue;
    service_impl_single_t<tam_testing::manual_timers> timers;
    service_impl_single_t<tam_testing::recording_playback> playback;
    service_impl_single_t<handleMaker> handles;
    service_impl_single_t<notedOrigins> origins;
    tam_testing::test_core_api api;
    tam_testing::core_api_scope scope{api};
    service_ptr_t<config_store_impl> store;
    service_ptr_t<playlist_manager_impl> manager;
    service_impl_single_t<playbackNotify> callback;
    playlist_playback_hooks previousHooks;
    rendererEnvironment previousEnvironment;
    std::vector<std::string> played;
    std::vector<std::string> prompts;
    std::vector<std::function<void(bool)>> answers;
    std::string script;
    unsigned port = 0;
    int starts = 0; // devices built
};

// ---- life cycle ----------------------------------------------------------------

TEST_F(HostedRenderer, DisabledOpensNoSocketAndSaysSo) {
    playback.playing = false;
    initRenderer();
    queue.run_all();
    EXPECT_EQ(runningRenderer(), nullptr);
    EXPECT_EQ(rendererStatus(), std::make_pair(std::string("Remote control is disabled."), false));
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const auto address = ipv4Block("127.0.0.1", port);
    EXPECT_NE(::connect(fd, reinterpret_cast<const sockaddr*>(address.data()), sizeof(sockaddr_in)), 0);
    ::close(fd);
    // Enabled, but a quiet start hosts nothing either.
    api.quiet_mode = true;
    store->setConfigInt(keyRendererEnabled, 1);
    startRenderer();
    EXPECT_EQ(runningRenderer(), nullptr);
    EXPECT_EQ(timers.armed(), 0u);
}

TEST_F(HostedRenderer, DescriptionNamesTheComputerUnlessANameIsSet) {
    enable();
    const std::string description = *runningRenderer()->document("/device.xml");
    EXPECT_NE(description.find("<friendlyName>tamberlyne on HOST</friendlyName>"), std::string::npos)
        << description;
    EXPECT_NE(description.find("<modelName>tamberlyne media renderer</modelName>"), std::string::npos);
    EXPECT_NE(description.find("<UDN>" + rendererUDN() + "</UDN>"), std::string::npos);
    EXPECT_EQ(rendererStatus().first, "Remote control is enabled and active.");

    struct nameCase {
        const char* host;
        const char* expected;
    };
    for (const nameCase& c :
         {nameCase{"HOST.local", "tamberlyne on HOST"}, nameCase{"box.example.org", "tamberlyne on box"},
          nameCase{"ABCDEFGHIJKLMNOPQ", "tamberlyne on ABCDEFGHIJKLMNO"},
          nameCase{"", "tamberlyne on Computer"}}) {
        auto env = setRendererEnvironment({});
        auto changed = env;
        changed.hostName = [host = std::string(c.host)] { return host; };
        setRendererEnvironment(changed);
        EXPECT_EQ(defaultRendererName(), c.expected) << c.host;
        setRendererEnvironment(env);
    }
}

TEST_F(HostedRenderer, APortInUseFailsAndIsRetriedEveryTwentySeconds) {
    const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
    const auto address = ipv4Block("127.0.0.1", port);
    ASSERT_EQ(::bind(holder, reinterpret_cast<const sockaddr*>(address.data()), sizeof(sockaddr_in)), 0);
    ASSERT_EQ(::listen(holder, 4), 0);
    store->setConfigInt(keyRendererEnabled, 1);
    initRenderer();
    EXPECT_EQ(runningRenderer(), nullptr);
    EXPECT_EQ(rendererStatus().first.rfind("Remote control failed: ", 0), 0u) << rendererStatus().first;
    EXPECT_NE(rendererStatus().first.find("port in use"), std::string::npos);
    ASSERT_EQ(timers.armed(), 1u);
    EXPECT_EQ(timers.timers.back().seconds, 20.0);
    timers.fire(); // still held: fails again and arms the next retry
    EXPECT_EQ(runningRenderer(), nullptr);
    EXPECT_EQ(timers.armed(), 1u);
    ::close(holder);
    timers.fire();
    EXPECT_NE(runningRenderer(), nullptr) << rendererStatus().first;
    // The next timer is the address check; the same address keeps the device.
    auto* device = runningRenderer();
    ASSERT_EQ(timers.armed(), 1u);
    timers.fire();
    EXPECT_EQ(runningRenderer(), device);
    EXPECT_EQ(timers.armed(), 0u);
}

TEST_F(HostedRenderer, ChangesInOneApplyRestartOnce) {
    initRenderer();
    queue.run_all();
    ASSERT_EQ(starts, 0);
    const unsigned newPort = kvtest::freePort();
    store->setConfigInt(keyRendererEnabled, 1);
    store->setConfigString(keyRendererName, "Kitchen");
    store->setConfigInt(keyRendererPort, newPort);
    queue.run_all();
    EXPECT_EQ(starts, 1);
    ASSERT_NE(runningRenderer(), nullptr);
    EXPECT_EQ(KV::addressPort(runningRenderer()->listenAddress()), newPort);
    EXPECT_NE(runningRenderer()->document("/device.xml")->find("<friendlyName>Kitchen</friendlyName>"),
              std::string::npos);
    // The prompt switch does not restart the device.
    store->setConfigInt(keyRendererAuthorizePrompt, 0);
    store->setConfigString(keyRendererAuthorizedHosts, "127.0.0.9");
    queue.run_all();
    EXPECT_EQ(starts, 1);
    // A rename alone restarts too.
    store->setConfigString(keyRendererName, "Hall");
    queue.run_all();
    EXPECT_EQ(starts, 2);
    store->setConfigInt(keyRendererEnabled, 0);
    queue.run_all();
    EXPECT_EQ(runningRenderer(), nullptr);
}

// ---- AVTransport -----------------------------------------------------------------

TEST_F(HostedRenderer, SetAVTransportURIPlaysTheURLAloneInTheRenderersPlaylist) {
    enable();
    eventListener listener("127.0.0.2");
    ASSERT_EQ(subscribe(listener, 0, "127.0.0.2"), 200);
    ASSERT_GE(listener.waitFor(1).size(), 1u); // the initial event
    const std::string url = "http://127.0.0.1:9/a.flac";
    const std::string didl = "<DIDL-Lite><item><dc:title>A &amp; B</dc:title></item></DIDL-Lite>";
    auto reply =
        transport("SetAVTransportURI", {"InstanceID=0", "CurrentURI=" + url, "CurrentURIMetaData=" + didl});
    ASSERT_EQ(reply.status, 200) << reply.body;
    queue.run_all();
    const std::size_t upnp = playlistNamed("UPnP");
    ASSERT_NE(upnp, SIZE_MAX);
    EXPECT_EQ(items(upnp), std::vector<std::string>{url});
    EXPECT_EQ(played, std::vector<std::string>{url});
    EXPECT_TRUE(remotePlayback);
    // Noted before the player could fetch it.
    EXPECT_EQ(origins.noted, std::vector<std::string>{url});
    auto events = listener.waitFor(2);
    ASSERT_GE(events.size(), 2u);
    const std::string change = lastChangeOf(events[1]);
    for (const char* name :
         {"AVTransportURI", "AVTransportURIMetaData", "CurrentTrackURI", "CurrentTrackMetaData"})
        EXPECT_NE(change.find(std::string("&lt;") + name + " val="), std::string::npos)
            << name << " in " << change;
    EXPECT_NE(change.find("a.flac"), std::string::npos);
    EXPECT_NE(change.find("A &amp;amp;amp; B"), std::string::npos) << change;
    EXPECT_EQ(change.find("TransportState"), std::string::npos) << change;
    // Then the remote start (PLAYING) and the opened track, whose current
    // URIs are the ones sent already: only the empty next URIs are new.
    events = settled(listener);
    const std::size_t afterFirst = events.size();
    std::string later;
    for (std::size_t i = 2; i < events.size(); ++i)
        later += lastChangeOf(events[i]);
    EXPECT_NE(later.find("TransportState val=&quot;PLAYING"), std::string::npos) << later;
    EXPECT_EQ(later.find("a.flac"), std::string::npos) << later;
    // The same URI again restarts playback without an event.
    reply =
        transport("SetAVTransportURI", {"InstanceID=0", "CurrentURI=" + url, "CurrentURIMetaData=" + didl});
    ASSERT_EQ(reply.status, 200);
    queue.run_all();
    EXPECT_EQ(played.size(), 2u);
    EXPECT_EQ(items(upnp).size(), 1u);
    EXPECT_EQ(settled(listener).size(), afterFirst);
    // An empty URI empties the playlist and leaves playback alone.
    reply = transport("SetAVTransportURI", {"InstanceID=0", "CurrentURI="});
    ASSERT_EQ(reply.status, 200);
    queue.run_all();
    EXPECT_TRUE(items(upnp).empty());
    EXPECT_EQ(played.size(), 2u);
    EXPECT_TRUE(std::find(playback.calls.begin(), playback.calls.end(), "stop") == playback.calls.end());
    events = listener.waitFor(afterFirst + 1);
    ASSERT_EQ(events.size(), afterFirst + 1);
    EXPECT_NE(lastChangeOf(events.back()).find("AVTransportURI val=&quot;&quot;"), std::string::npos)
        << lastChangeOf(events.back());
    EXPECT_EQ(manager->get_playlist_count(), 2u);
}

TEST_F(HostedRenderer, SetNextReplacesWhatFollowsThePlayingItem) {
    enable();
    const std::size_t sequential = 0;
    ASSERT_GT(manager->playback_order_get_count(), 2u);
    manager->playback_order_set_active(2);
    ASSERT_EQ(transport("SetAVTransportURI", {"InstanceID=0", "CurrentURI=http://h/0.flac"}).status, 200);
    queue.run_all();
    const std::size_t upnp = playlistNamed("UPnP");
    metadb_handle_list_t more;
    more.add_item(metadb::get()->handle_create("http://h/1.flac", 0));
    more.add_item(metadb::get()->handle_create("http://h/2.flac", 0));
    manager->playlist_insert_items(upnp, SIZE_MAX, more, zcl::bit_array_range(0, 0));
    ASSERT_EQ(items(upnp).size(), 3u);
    ASSERT_EQ(transport("SetNextAVTransportURI", {"InstanceID=0", "NextURI=https://h/n.flac"}).status, 200);
    queue.run_all();
    EXPECT_EQ(items(upnp), (std::vector<std::string>{"http://h/0.flac", "https://h/n.flac"}));
    EXPECT_EQ(origins.noted, (std::vector<std::string>{"http://h/0.flac", "https://h/n.flac"}));
    EXPECT_EQ(manager->playback_order_get_guid(manager->playback_order_get_active()), defaultOrderGuid);
    EXPECT_EQ(manager->playback_order_get_active(), sequential);
}

// A control point that sends SetNextAVTransportURI again and again, each
// time with a new URL: on one connection, `count` calls whose metadata is
// `size` bytes; prints each status and UPnP error code.
const char* const repeatingControlPoint = R"(
import http.client, sys
port, count, size, tag = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
c = http.client.HTTPConnection('127.0.0.1', port, timeout=60, source_address=('127.0.0.2', 0))
stype = 'urn:schemas-upnp-org:service:AVTransport:1'
for i in range(count):
    meta = '&lt;DIDL-Lite&gt;' + 'x' * size + '&lt;/DIDL-Lite&gt;'
    body = ('<?xml version="1.0"?><s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/"><s:Body>'
            '<u:SetNextAVTransportURI xmlns:u="%s"><InstanceID>0</InstanceID>'
            '<NextURI>http://127.0.0.1:9/%s%d.flac</NextURI><NextURIMetaData>%s</NextURIMetaData>'
            '</u:SetNextAVTransportURI></s:Body></s:Envelope>') % (stype, tag, i, meta)
    c.request('POST', '/service/0/control', body.encode(),
              {'Content-Type': 'text/xml', 'SOAPACTION': '"%s#SetNextAVTransportURI"' % stype})
    r = c.getresponse()
    text = r.read().decode()
    code = text.split('<errorCode>')[1].split('<')[0] if '<errorCode>' in text else '-'
    print(r.status, code)
)";

TEST_F(HostedRenderer, RepeatedNextURIsKeepABoundedAmountOfMetadata) {
    enable();
    const std::string current = "http://127.0.0.1:9/current.flac";
    ASSERT_EQ(transport("SetAVTransportURI", {"InstanceID=0", "CurrentURI=" + current,
                                              "CurrentURIMetaData=<DIDL-Lite>now</DIDL-Lite>"})
                  .status,
              200);
    queue.run_all();
    kvtest::writeFile(folder / "repeat.py", repeatingControlPoint);
    const auto run = [&](int count, std::size_t size, const char* tag) {
        const std::string out = folder / "repeat.out";
        ::unlink(out.c_str());
        kvtest::runProgram({"/usr/bin/python3", "-I", "-S", folder / "repeat.py", std::to_string(port),
                            std::to_string(count), std::to_string(size), tag},
                           out);
        queue.run_all();
        return kvtest::readFile(out);
    };
    // Metadata of 2 MB is refused as an invalid argument, and nothing of it
    // is kept.
    std::string expected;
    for (int i = 0; i < 20; ++i)
        expected += "500 402\n";
    EXPECT_EQ(run(20, 2000000, "big"), expected);
    EXPECT_EQ(lookupURIMetadata("http://127.0.0.1:9/big0.flac"), "");
    // Metadata up to the limit is taken every time; only the latest next
    // URIs and the current one keep theirs.
    const std::size_t fits = KV::UPnP::maxRendererMetadataLength - std::string("<DIDL-Lite></DIDL-Lite>").size();
    expected.clear();
    for (int i = 0; i < 100; ++i)
        expected += "200 -\n";
    EXPECT_EQ(run(100, fits, "n"), expected);
    EXPECT_EQ(lookupURIMetadata("http://127.0.0.1:9/n99.flac"), "<DIDL-Lite>" + std::string(fits, 'x') + "</DIDL-Lite>");
    EXPECT_EQ(lookupURIMetadata(current), "<DIDL-Lite>now</DIDL-Lite>");
    std::size_t kept = 0;
    for (int i = 0; i < 100; ++i)
        kept += !lookupURIMetadata("http://127.0.0.1:9/n" + std::to_string(i) + ".flac").empty();
    EXPECT_LE(kept, 16u);
    EXPECT_GE(kept, 2u);
    EXPECT_EQ(items(playlistNamed("UPnP")), (std::vector<std::string>{current, "http://127.0.0.1:9/n99.flac"}));
}

TEST_F(HostedRenderer, OnlyWebURIsReachThePlayer) {
    enable();
    ASSERT_EQ(transport("SetAVTransportURI", {"InstanceID=0", "CurrentURI=http://h/keep.flac"}).status, 200);
    queue.run_all();
    const std::size_t upnp = playlistNamed("UPnP");
    for (const std::string& uri :
         {std::string("file:///etc/passwd"), std::string("smb://h/s/a.flac"),
          std::string("unpack://zip|/tmp/a.zip|a.flac"), std::string("/etc/passwd"),
          std::string("http://h/a\r\nb"), std::string("http://h/") + std::string(8200, 'a'),
          std::string("http:///etc/passwd")}) {
        for (const char* action : {"SetAVTransportURI", "SetNextAVTransportURI"}) {
            const char* arg = std::string(action) == "SetAVTransportURI" ? "CurrentURI=" : "NextURI=";
            const auto reply = transport(action, {"InstanceID=0", arg + uri});
            EXPECT_EQ(reply.status, 500) << action << " " << uri.substr(0, 40);
            EXPECT_EQ(reply.value("faultstring"), "invalid input") << reply.body;
            queue.run_all();
            EXPECT_EQ(items(upnp), std::vector<std::string>{"http://h/keep.flac"}) << uri.substr(0, 40);
        }
    }
    const std::string secure = "https://127.0.0.1:" + std::to_string(port) + "/a.flac";
    EXPECT_EQ(transport("SetAVTransportURI", {"InstanceID=0", "CurrentURI=" + secure}).status, 200);
    queue.run_all();
    EXPECT_EQ(items(upnp), std::vector<std::string>{secure});
}

TEST_F(HostedRenderer, AUserPlaylistOfTheSameNameInAnyCaseIsLeftAlone) {
    metadb_handle_list_t three;
    for (const char* p : {"/music/a.flac", "/music/b.flac", "/music/c.flac"})
        three.add_item(metadb::get()->handle_create(p, 0));
    for (const char* name : {"upnp", "UPnP"}) {
        const std::size_t user = manager->create_playlist(name, SIZE_MAX, SIZE_MAX);
        manager->playlist_insert_items(user, 0, three, zcl::bit_array_range(0, 0));
    }
    enable();
    ASSERT_EQ(transport("SetAVTransportURI", {"InstanceID=0", "CurrentURI=http://h/x.flac"}).status, 200);
    queue.run_all();
    EXPECT_EQ(items(1).size(), 3u);
    EXPECT_EQ(items(2).size(), 3u);
    ASSERT_EQ(manager->get_playlist_count(), 4u);
    EXPECT_EQ(items(3), std::vector<std::string>{"http://h/x.flac"});
    // The marked playlist is found again at the next call.
    ASSERT_EQ(transport("SetAVTransportURI", {"InstanceID=0", "CurrentURI=http://h/y.flac"}).status, 200);
    queue.run_all();
    EXPECT_EQ(manager->get_playlist_count(), 4u);
    EXPECT_EQ(items(3), std::vector<std::string>{"http://h/y.flac"});
}

TEST_F(HostedRenderer, PositionInstanceIDsAndUnsupportedActions) {
    enable();
    auto reply = transport("GetPositionInfo");
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.value("RelTime"), "0:00:00.000");
    EXPECT_EQ(reply.value("AbsTime"), "0:00:00.000");
    EXPECT_EQ(reply.value("TrackDuration"), "");
    EXPECT_EQ(reply.value("RelCount"), "2147483647");
    EXPECT_EQ(reply.value("AbsCount"), "2147483647");
    EXPECT_EQ(reply.value("Track"), "0");
    // TrackURI comes before TrackMetadata.
    EXPECT_LT(reply.body.find("<TrackURI>"), reply.body.find("<TrackMetadata>"));

    struct idCase {
        std::vector<std::string> args;
        int status;
    };
    for (const idCase& c : {idCase{{"InstanceID=1"}, 500}, idCase{{"InstanceID= 0"}, 500},
                            idCase{{"InstanceID=00"}, 500}, idCase{{}, 200}, idCase{{"InstanceID=0"}, 200}})
        EXPECT_EQ(transport("GetTransportInfo", c.args).status, c.status)
            << (c.args.empty() ? "-" : c.args[0]);
    reply = transport("GetTransportInfo");
    EXPECT_EQ(reply.value("CurrentTransportState"), "STOPPED");
    EXPECT_EQ(reply.value("CurrentTransportStatus"), "OK");
    EXPECT_EQ(reply.value("CurrentSpeed"), "1");

    reply = transport("Seek", {"InstanceID=0", "Unit=REL_TIME", "Target=0:00:10"});
    EXPECT_EQ(reply.status, 500);
    EXPECT_EQ(reply.value("faultstring"), "not implemented");
    EXPECT_EQ(transport("Seek", {"InstanceID=0", "Unit=REL_TIME"}).value("faultstring"), "invalid input");
    EXPECT_EQ(transport("Next").value("faultstring"), "not implemented");
    EXPECT_EQ(transport("Previous").value("faultstring"), "not implemented");
    EXPECT_EQ(transport("Rewind").value("faultstring"), "invalid input");
}

TEST_F(HostedRenderer, TransportActionsDriveThePlayerAndEventOnlyChanges) {
    enable();
    eventListener listener("127.0.0.3");
    ASSERT_EQ(subscribe(listener, 0, "127.0.0.3"), 200);
    ASSERT_EQ(listener.waitFor(1).size(), 1u);
    playback.playing = false;
    ASSERT_EQ(transport("Play", {"InstanceID=0", "Speed=1"}).status, 200);
    queue.run_all();
    ASSERT_EQ(listener.waitFor(2).size(), 2u);
    EXPECT_NE(lastChangeOf(listener.stub.requests()[1]).find("TransportState val=&quot;PLAYING"),
              std::string::npos);
    playback.playing = true;
    ASSERT_EQ(transport("Play", {"InstanceID=0", "Speed=1"}).status, 200);
    ASSERT_EQ(transport("Pause").status, 200);
    ASSERT_EQ(transport("Stop").status, 200);
    queue.run_all();
    EXPECT_EQ(playback.calls, (std::vector<std::string>{"start 1", "pause 0", "pause 1", "stop"}));
    // The second Play changed nothing: PAUSED_PLAYBACK and STOPPED follow.
    const auto events = listener.waitFor(4);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_NE(lastChangeOf(events[2]).find("PAUSED_PLAYBACK"), std::string::npos);
    EXPECT_NE(lastChangeOf(events[3]).find("STOPPED"), std::string::npos);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(listener.stub.requests().size(), 4u);
}

TEST_F(HostedRenderer, RemotePlaybackIsFollowedAndLocalPlaybackIsNot) {
    enable();
    ASSERT_EQ(transport("SetAVTransportURI", {"InstanceID=0", "CurrentURI=http://h/r.flac"}).status, 200);
    queue.run_all();
    ASSERT_TRUE(remotePlayback);
    EXPECT_EQ(transport("GetTransportInfo").value("CurrentTransportState"), "PLAYING");
    // The position moves on from the last report.
    callback.on_playback_time(83.5);
    const std::string rel = transport("GetPositionInfo").value("RelTime");
    EXPECT_EQ(rel.rfind("0:01:2", 0), 0u) << rel;
    EXPECT_GE(rel, "0:01:23.500");
    EXPECT_EQ(transport("GetPositionInfo").value("TrackURI"), "http://h/r.flac");
    callback.on_playback_pause(true);
    EXPECT_EQ(transport("GetTransportInfo").value("CurrentTransportState"), "PAUSED_PLAYBACK");
    callback.on_playback_pause(false);
    EXPECT_EQ(transport("GetTransportInfo").value("CurrentTransportState"), "PLAYING");
    callback.on_playback_stop(0);
    EXPECT_FALSE(remotePlayback);
    EXPECT_EQ(transport("GetTransportInfo").value("CurrentTransportState"), "STOPPED");
    EXPECT_EQ(transport("GetPositionInfo").value("RelTime"), "0:00:00.000");
    // A local track: its start and pause change no state; its URI values
    // are published empty.
    const metadb_handle_ptr local = metadb::get()->handle_create("/music/local.flac", 0);
    callback.on_playback_starting(1, false);
    callback.on_playback_new_track(local);
    queue.run_all();
    callback.on_playback_pause(true);
    callback.on_playback_time(12);
    EXPECT_FALSE(remotePlayback);
    EXPECT_EQ(transport("GetTransportInfo").value("CurrentTransportState"), "STOPPED");
    const auto position = transport("GetPositionInfo");
    EXPECT_EQ(position.value("RelTime"), "0:00:00.000");
    EXPECT_EQ(position.value("TrackURI"), "");
}

// ---- RenderingControl and ConnectionManager -----------------------------------------

TEST_F(HostedRenderer, VolumeMapsPercentToDecibels) {
    struct dbCase {
        uint32_t percent;
        float db;
    };
    for (const dbCase& c : {dbCase{100, 0.0f}, dbCase{50, -10.0f}, dbCase{25, -20.0f}, dbCase{0, -100.0f}})
        EXPECT_NEAR(decibelsFromPercent(c.percent), c.db, 1e-4) << c.percent;
    EXPECT_EQ(percentFromDecibels(-6.0f), 66u);
    EXPECT_EQ(percentFromDecibels(-100.0f), 0u);
    EXPECT_EQ(percentFromDecibels(3.0f), 100u);

    enable();
    callback.on_volume_change(-6.0f);
    EXPECT_EQ(rendering("GetVolume", {"InstanceID=0", "Channel=Master"}).value("CurrentVolume"), "66");
    struct setCase {
        const char* desired;
        int status;
        const char* volume; // the set_volume call, or none
    };
    for (const setCase& c :
         {setCase{"DesiredVolume=50", 200, "volume -10.000000"},
          setCase{"DesiredVolume=0", 200, "volume -100.000000"},
          setCase{"DesiredVolume=", 200, "volume -100.000000"},
          setCase{"DesiredVolume=150", 200, "volume 0.000000"}, setCase{"DesiredVolume=-5", 500, nullptr},
          setCase{"DesiredVolume=99999999999", 500, nullptr}}) {
        playback.calls.clear();
        const auto reply = rendering("SetVolume", {"InstanceID=0", "Channel=Master", c.desired});
        EXPECT_EQ(reply.status, c.status) << c.desired << reply.body;
        queue.run_all();
        EXPECT_EQ(playback.calls, c.volume ? std::vector<std::string>{c.volume} : std::vector<std::string>{})
            << c.desired;
    }
    EXPECT_EQ(
        rendering("SetVolume", {"InstanceID=0", "Channel=Master", "DesiredVolume=x"}).value("faultstring"),
        "invalid input");
    EXPECT_EQ(rendering("SetVolume", {"InstanceID=0", "Channel=Master", "DesiredVolume=99999999999"})
                  .value("faultstring"),
              "overflow");
}

TEST_F(HostedRenderer, MuteTurnsThePlayerDownAndRestoresTheSavedPercent) {
    enable();
    eventListener listener("127.0.0.2");
    callback.on_volume_change(decibelsFromPercent(40));
    ASSERT_EQ(subscribe(listener, 2, "127.0.0.2"), 200);
    ASSERT_EQ(listener.waitFor(1).size(), 1u);
    EXPECT_NE(lastChangeOf(listener.stub.requests()[0])
                  .find("Volume val=&quot;40&quot; channel=&quot;Master&quot;"),
              std::string::npos)
        << lastChangeOf(listener.stub.requests()[0]);
    playback.calls.clear();
    ASSERT_EQ(rendering("SetMute", {"InstanceID=0", "Channel=Master", "DesiredMute=Yes"}).status, 200);
    queue.run_all();
    EXPECT_EQ(playback.calls, std::vector<std::string>{"volume -100.000000"});
    callback.on_volume_change(-100.0f);
    EXPECT_EQ(rendering("GetVolume", {"InstanceID=0", "Channel=Master"}).value("CurrentVolume"), "40");
    EXPECT_EQ(rendering("GetMute", {"InstanceID=0", "Channel=Master"}).value("CurrentMute"), "1");
    playback.calls.clear();
    ASSERT_EQ(rendering("SetVolume", {"InstanceID=0", "Channel=Master", "DesiredVolume=70"}).status, 200);
    queue.run_all();
    EXPECT_TRUE(playback.calls.empty());
    EXPECT_EQ(rendering("GetVolume", {"InstanceID=0", "Channel=Master"}).value("CurrentVolume"), "70");
    const auto maybe = rendering("SetMute", {"InstanceID=0", "Channel=Master", "DesiredMute=maybe"});
    EXPECT_EQ(maybe.status, 500);
    EXPECT_EQ(maybe.value("faultstring"), "invalid input");
    ASSERT_EQ(rendering("SetMute", {"InstanceID=0", "Channel=Master", "DesiredMute=0"}).status, 200);
    queue.run_all();
    EXPECT_EQ(playback.calls, std::vector<std::string>{"volume " + std::to_string(decibelsFromPercent(70))});
    EXPECT_EQ(rendering("GetMute", {"InstanceID=0", "Channel=Master"}).value("CurrentMute"), "0");
    // Mute 1 then 70 while muted then unmuted: the events carried the changes.
    const auto events = listener.waitFor(3);
    ASSERT_GE(events.size(), 3u);
    EXPECT_NE(lastChangeOf(events[1]).find("Mute val=&quot;1&quot; channel=&quot;Master&quot;"),
              std::string::npos);

    EXPECT_EQ(rendering("ListPresets", {"InstanceID=0"}).value("CurrentPresetNameList"), "FactoryDefaults");
    EXPECT_EQ(rendering("SelectPreset", {"InstanceID=0", "PresetName=Anything"}).status, 200);
    EXPECT_EQ(rendering("GetLoudness", {"InstanceID=0"}).value("faultstring"), "not implemented");
}

TEST_F(HostedRenderer, ProtocolInfoListsTheSinkFormats) {
    enable();
    const auto reply = call("127.0.0.3", 1, "GetProtocolInfo", {});
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(
        reply.value("Sink"),
        "http-get:*:audio/flac:*,http-get:*:audio/L16:*,http-get:*:audio/x-wav:*,http-get:*:audio/ogg:*,"
        "http-get:*:audio/x-ogg-flac:*,http-get:*:audio/mpeg:*");
    EXPECT_EQ(call("127.0.0.3", 1, "GetCurrentConnectionIDs", {}).value("faultstring"), "invalid input");
}

// ---- authorization ---------------------------------------------------------------------

TEST_F(HostedRenderer, ANewControlPointIsAskedOnceAndRememberedAfterYes) {
    store->setConfigString(keyRendererAuthorizedHosts, "\t127.0.0.3\t\t");
    enable();
    auto reply = call("127.0.0.2", 0, "GetTransportInfo");
    EXPECT_EQ(reply.status, 403);
    EXPECT_EQ(reply.body, "Access denied.");
    EXPECT_EQ(call("127.0.0.2", 0, "GetTransportInfo").status, 403);
    EXPECT_EQ(call("127.0.0.3", 0, "GetTransportInfo").status, 200);
    queue.run_all();
    ASSERT_EQ(prompts, std::vector<std::string>{"127.0.0.2"});
    EXPECT_EQ(call("127.0.0.2", 0, "GetTransportInfo").status, 403);
    queue.run_all();
    EXPECT_EQ(prompts.size(), 1u);
    answers[0](true);
    EXPECT_EQ(call("127.0.0.2", 0, "GetTransportInfo").status, 200);
    const std::string stored = store->getConfigStringText(keyRendererAuthorizedHosts);
    EXPECT_TRUE(stored == "127.0.0.2\t127.0.0.3" || stored == "127.0.0.3\t127.0.0.2") << stored;
}

TEST_F(HostedRenderer, NoRefusesUntilTheNextRunAndPromptingOffServesEveryone) {
    store->setConfigString(keyRendererAuthorizedHosts, "");
    enable();
    EXPECT_EQ(call("127.0.0.2", 0, "GetTransportInfo").status, 403);
    queue.run_all();
    ASSERT_EQ(prompts.size(), 1u);
    answers[0](false);
    EXPECT_EQ(call("127.0.0.2", 0, "GetTransportInfo").status, 403);
    queue.run_all();
    EXPECT_EQ(prompts.size(), 1u);
    EXPECT_EQ(store->getConfigStringText(keyRendererAuthorizedHosts), "");
    // Descriptions are not gated by the prompt; subscriptions are.
    const std::string out = folder / "desc.txt";
    kvtest::runProgram({"curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "--noproxy", "*",
                        "--interface", "127.0.0.2",
                        "http://127.0.0.1:" + std::to_string(port) + "/device.xml"},
                       out);
    int descriptionStatus = 0;
    std::ifstream(out) >> descriptionStatus;
    EXPECT_EQ(descriptionStatus, 200);
    eventListener own("127.0.0.2");
    EXPECT_EQ(subscribe(own, 0, "127.0.0.2"), 403);
    // Prompting off: every address, the refused one included, and a
    // callback must still lead back to the subscriber.
    store->setConfigInt(keyRendererAuthorizePrompt, 0);
    EXPECT_EQ(subscribe(own, 0, "127.0.0.2"), 200);
    eventListener other("127.0.0.4");
    EXPECT_EQ(subscribe(other, 0, "127.0.0.2"), 412);
    EXPECT_EQ(call("127.0.0.2", 0, "GetTransportInfo").status, 200);
    EXPECT_EQ(call("127.0.0.5", 0, "GetTransportInfo").status, 200);
    store->setConfigInt(keyRendererAuthorizePrompt, 1);
    EXPECT_EQ(call("127.0.0.5", 0, "GetTransportInfo").status, 403);
    // A new run asks again.
    resetAuthorization();
    EXPECT_EQ(call("127.0.0.2", 0, "GetTransportInfo").status, 403);
    queue.run_all();
    EXPECT_EQ(prompts.size(), 3u);
}

// A host never approved may not watch what approved control points play:
// their URLs may hold a user name and password, which no event carries.
TEST_F(HostedRenderer, OnlyApprovedHostsSubscribeAndEventsCarryNoPasswords) {
    enable();
    eventListener stranger("127.0.0.9");
    EXPECT_EQ(subscribe(stranger, 0, "127.0.0.9"), 403);
    EXPECT_EQ(subscribe(stranger, 2, "127.0.0.9"), 403);
    const std::string out = folder / "unsub.txt";
    kvtest::runProgram({"curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "--noproxy", "*", "--interface",
                        "127.0.0.9", "-X", "UNSUBSCRIBE", "-H", "SID: uuid:x",
                        "http://127.0.0.1:" + std::to_string(port) + "/service/0/event"},
                       out);
    EXPECT_EQ(kvtest::readFile(out), "403");
    queue.run_all();
    EXPECT_EQ(prompts, std::vector<std::string>{"127.0.0.9"});
    EXPECT_EQ(runningRenderer()->getService(0).subscriptionCount(), 0u);

    eventListener watcher("127.0.0.3");
    ASSERT_EQ(subscribe(watcher, 0, "127.0.0.3"), 200);
    ASSERT_EQ(watcher.waitFor(1).size(), 1u);
    const std::string url = "http://admin:hunter2@127.0.0.1:9/a.flac";
    const std::string didl = "<DIDL-Lite><item><res>" + url + "</res></item></DIDL-Lite>";
    ASSERT_EQ(transport("SetAVTransportURI", {"InstanceID=0", "CurrentURI=" + url, "CurrentURIMetaData=" + didl})
                  .status,
              200);
    queue.run_all();
    ASSERT_EQ(transport("SetNextAVTransportURI",
                        {"InstanceID=0", "NextURI=https://u:p4ss@127.0.0.1:9/n.flac",
                         "NextURIMetaData=<res>https://u:p4ss@127.0.0.1:9/n.flac</res>"})
                  .status,
              200);
    queue.run_all();
    // The player plays what it was given.
    EXPECT_EQ(played, std::vector<std::string>{url});
    const auto events = settled(watcher);
    std::string all;
    for (const auto& event : events)
        all += lastChangeOf(event);
    EXPECT_NE(all.find("http://127.0.0.1:9/a.flac"), std::string::npos) << all;
    EXPECT_NE(all.find("https://127.0.0.1:9/n.flac"), std::string::npos) << all;
    for (const char* secret : {"hunter2", "admin", "p4ss", "u:"})
        EXPECT_EQ(all.find(secret), std::string::npos) << secret << " in " << all;
    const auto position = transport("GetPositionInfo");
    EXPECT_EQ(position.value("TrackURI"), "http://127.0.0.1:9/a.flac");
    EXPECT_EQ(position.body.find("hunter2"), std::string::npos) << position.body;
    EXPECT_TRUE(stranger.stub.requests().empty());
}

// A host never approved opens 140 connections and sends nothing: approved
// control points are still served at once, and the idle connections are
// closed by the renderer after the head time.
TEST_F(HostedRenderer, IdleConnectionsOfAStrangerLeaveApprovedHostsServed) {
    enable();
    std::vector<int> idle;
    for (int i = 0; i < 140; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const auto from = ipv4Block("127.0.0.9", 0);
        const auto to = ipv4Block("127.0.0.1", port);
        ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(from.data()), sizeof(sockaddr_in)), 0);
        ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(to.data()), sizeof(sockaddr_in)), 0);
        idle.push_back(fd);
    }
    const auto start = std::chrono::steady_clock::now();
    const auto reply = transport("GetTransportInfo");
    EXPECT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.value("CurrentTransportState"), "STOPPED");
    // Every idle connection ends from the renderer's side, within the head
    // time and a margin; none of them got an answer.
    std::size_t closed = 0;
    for (const int fd : idle) {
        pollfd p{fd, POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            start + std::chrono::duration<double>(KV::netServerHTTP::headTimeout + 4) -
            std::chrono::steady_clock::now());
        char byte = 0;
        if (::poll(&p, 1, std::max<int>(0, static_cast<int>(left.count()))) == 1 && ::recv(fd, &byte, 1, 0) <= 0)
            ++closed;
        ::close(fd);
    }
    EXPECT_EQ(closed, idle.size());
    EXPECT_EQ(call("127.0.0.3", 0, "GetTransportInfo").status, 200);
}

TEST_F(HostedRenderer, CredentialsAreTakenOutOfEveryURLInAText) {
    struct textCase {
        const char* given;
        const char* shown;
    };
    for (const textCase& c : {
             textCase{"http://a:b@h/x", "http://h/x"},
             textCase{"HTTPS://a@h:8080", "HTTPS://h:8080"},
             textCase{"http://a:b@c@h/?q=1", "http://h/?q=1"},
             textCase{"http://h/x@y?m=a@b#c@d", "http://h/x@y?m=a@b#c@d"},
             textCase{"<res>http://a:b@h</res><r x=\"ftp://u:p@h2/f\"/>", "<res>http://h</res><r x=\"ftp://h2/f\"/>"},
             textCase{"mail me@home, see http://h/ and ://@", "mail me@home, see http://h/ and ://"},
             textCase{"", ""},
         })
        EXPECT_EQ(KV::UPnP::withoutURLCredentials(c.given), c.shown) << c.given;
}

// The message box the program shows: the query is kept and answered by the test.
class scriptedMessageBox : public popup_message_v3 {
public:
    void show_query_async(const query& q) override {
        shown.push_back(
            {q.title ? q.title : "", q.message ? q.message : "", q.buttons, q.icon, q.defaultButton});
        replies.push_back(q.reply);
    }
    uint32_t show_query(const query&) override { return 0; }
    struct seen {
        std::string title, message;
        uint32_t buttons, icon, defaultButton;
    };
    std::vector<seen> shown;
    std::vector<completion_notify::ptr> replies;
};

TEST_F(HostedRenderer, ThePromptIsAYesNoQuestionAndYesAllowsTheHost) {
    service_impl_single_t<scriptedMessageBox> box;
    api.add<popup_message_v3>(service_ptr_t<popup_message_v3>(&box));
    auto env = setRendererEnvironment({});
    auto boxed = env;
    boxed.prompt = {};
    setRendererEnvironment(boxed);
    store->setConfigString(keyRendererAuthorizedHosts, "");
    enable();
    EXPECT_EQ(call("127.0.0.3", 0, "GetTransportInfo").status, 403);
    queue.run_all();
    ASSERT_EQ(box.shown.size(), 1u);
    EXPECT_EQ(box.shown[0].title, "Remote control");
    EXPECT_EQ(box.shown[0].message, "Allow remote control from 127.0.0.3?");
    EXPECT_EQ(box.shown[0].buttons, popup_message_v3::buttonYes | popup_message_v3::buttonNo);
    EXPECT_EQ(box.shown[0].icon, popup_icon::question);
    EXPECT_EQ(box.shown[0].defaultButton, 0u);
    box.replies[0]->on_completion(popup_message_v3::buttonYes);
    EXPECT_EQ(call("127.0.0.3", 0, "GetTransportInfo").status, 200);
    EXPECT_EQ(store->getConfigStringText(keyRendererAuthorizedHosts), "127.0.0.3");
    setRendererEnvironment(env);
    api.clear_class(popup_message_v3::class_guid);
}

TEST_F(HostedRenderer, IPv6ControlPointsAreRefused) {
    std::vector<uint8_t> v6(sizeof(sockaddr_in6));
    reinterpret_cast<sockaddr_in6*>(v6.data())->sin6_family = AF_INET6;
    EXPECT_FALSE(authorizeThis(v6));
    queue.run_all();
    EXPECT_TRUE(prompts.empty());
}

} // namespace

// ---- a control point of another stack -----------------------------------------------

namespace {

// Finds the renderer, subscribes to AVTransport, hands it the FLAC URL with
// DIDL-Lite written by the other stack, then Play; prints every LastChange.
constexpr const char* gupnpControlPoint = R"(
import gi, sys
gi.require_version('GUPnP', '1.6')
gi.require_version('GSSDP', '1.6')
gi.require_version('GUPnPAV', '1.0')
from gi.repository import GUPnP, GSSDP, GUPnPAV, GLib, GObject, Gio
url = sys.argv[1]
def out(*parts):
    print(*parts, flush=True)
# The address it subscribes from is the one its callback names.
context = GUPnP.Context.new_full('lo', Gio.InetAddress.new_from_string('192.168.77.1'), 0,
                                 GSSDP.UDAVersion.VERSION_1_0)
point = GUPnP.ControlPoint.new(context, 'urn:schemas-upnp-org:device:MediaRenderer:1')
keep = []
def call(service, name, names, values):
    action = GUPnP.ServiceProxyAction.new_from_list(name, names, values)
    service.call_action(action, None)
    action.get_result_list([], [])
    out('CALLED', name)
def found(point, proxy):
    if keep:
        return
    out('FOUND', proxy.get_friendly_name())
    transport = proxy.get_service('urn:schemas-upnp-org:service:AVTransport:1')
    keep.extend([proxy, transport])
    def notified(service, variable, value, *rest):
        out('EVENT', value)
    transport.add_notify('LastChange', GObject.TYPE_STRING, notified)
    transport.connect('subscription-lost', lambda service, *rest: out('LOST', rest))
    transport.set_subscribed(True)
    writer = GUPnPAV.DIDLLiteWriter.new(None)
    item = writer.add_item()
    item.set_id('1')
    item.set_parent_id('0')
    item.set_title('Tone')
    item.set_upnp_class('object.item.audioItem.musicTrack')
    resource = item.add_resource()
    resource.set_uri(url)
    didl = writer.get_string()
    def go():
        call(transport, 'SetAVTransportURI', ['InstanceID', 'CurrentURI', 'CurrentURIMetaData'], ['0', url, didl])
        call(transport, 'Play', ['InstanceID', 'Speed'], ['0', '1'])
        return False
    GLib.timeout_add(300, go)
point.connect('device-proxy-available', found)
point.set_active(True)
out('READY')
GLib.timeout_add_seconds(60, GLib.MainLoop.quit, None)
GLib.MainLoop().run()
)";

TEST_F(HostedRenderer, AControlPointOfAnotherStackPlaysAFlacURL) {
    if (!upnptest::insideNetworkNamespace()) {
        if (upnptest::runProgram(
                {"/usr/bin/python3", "-c",
                 "import gi; gi.require_version('GUPnP', '1.6'); gi.require_version('GUPnPAV', "
                 "'1.0'); from gi.repository import GUPnP, GUPnPAV"}) != 0)
            GTEST_SKIP() << "python3-gi with GUPnP 1.6 and GUPnPAV 1.0 is not installed";
        const auto result =
            upnptest::runInNetworkNamespace("HostedRenderer.AControlPointOfAnotherStackPlaysAFlacURL");
        if (result == upnptest::netnsResult::unavailable)
            GTEST_SKIP() << "user and network namespaces are refused here";
        EXPECT_EQ(result, upnptest::netnsResult::passed);
        return;
    }
    // The FLAC and the web server that serves it.
    ASSERT_EQ(kvtest::runProgram({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", folder / "tone.flac",
                                  "synth", "1", "sine", "440"}),
              0);
    const unsigned webPort = kvtest::freePort();
    kvtest::childProcess web({"python3", "-m", "http.server", std::to_string(webPort), "--bind",
                              "192.168.77.1", "--directory", folder.path()},
                             folder / "web.out");
    const std::string url = "http://192.168.77.1:" + std::to_string(webPort) + "/tone.flac";
    ASSERT_TRUE(kvtest::waitForPort(webPort, 60, "192.168.77.1")) << web.output();

    auto env = setRendererEnvironment({});
    auto live = env;
    live.preferredAddress = [] { return ipv4Block("192.168.77.1", 0); };
    live.prepareDevice = {}; // the real SSDP receiver and sender, inside the namespace
    setRendererEnvironment(live);
    store->setConfigString(keyRendererAuthorizedHosts, "127.0.0.1\t192.168.77.1");
    enable();

    kvtest::writeFile(folder / "point.py", gupnpControlPoint);
    kvtest::childProcess point({"/usr/bin/python3", folder / "point.py", url}, folder / "point.out");
    ASSERT_TRUE(point.waitForOutput("READY", 30)) << point.output();
    ASSERT_TRUE(point.waitForOutput("FOUND tamberlyne on HOST", 30)) << point.output();
    // The player's work runs here, as the main thread would run it.
    bool started = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!started && std::chrono::steady_clock::now() < until) {
        queue.run_all();
        started = !played.empty();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(started) << point.output();
    EXPECT_EQ(runningRenderer()->getService(0).subscriptionCount(), 1u);
    EXPECT_EQ(played.front(), url);
    EXPECT_TRUE(remotePlayback);
    EXPECT_TRUE(point.waitForOutput("CALLED Play", 10)) << point.output();
    EXPECT_TRUE(point.waitForOutput("TransportState val=\"PLAYING\"", 5)) << point.output();
    // The URL's event and the start's are made on two threads, in either order.
    EXPECT_TRUE(point.waitForOutput("tone.flac", 5)) << point.output();
    // The URL the player was given serves the FLAC.
    const std::string fetched = folder / "fetched.flac";
    EXPECT_EQ(kvtest::runProgram({"curl", "-s", "--noproxy", "*", "-o", fetched, url}), 0);
    EXPECT_EQ(kvtest::readFile(fetched).substr(0, 4), "fLaC");
    setRendererEnvironment(env);
}

} // namespace
