// Which control points may use the renderer. Actions (POST) and event
// subscriptions (SUBSCRIBE, UNSUBSCRIBE) from an address the user has not
// accepted are refused with 403 while the user is asked, once per address
// and run: events carry what other control points set. Accepted addresses
// are kept in "UPnP.renderer.authorizedHosts", separated by tabs.
// Descriptions are not gated.
#include "plugins/upnp/renderer/hosted_renderer.h"

#include "foundation/kv/exceptions.h"
#include "foundation/kv/net/net_stream.h"
#include "plugins/upnp/output/upnp_settings.h"
#include "plugins/upnp/upnplib/local_addresses.h"
#include "sdk/config/config_store.h"
#include "sdk/threads/main_thread_calls.h"
#include "sdk/ui/popup_message.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <set>

namespace tlyn::UPnP::renderer {

namespace {

// Guards everything below.
std::mutex g_lock;
bool g_loaded = false;
std::set<std::string> g_authorized;
std::set<std::string> g_prompted;

void acceptHost(const std::string& host) {
    std::lock_guard guard(g_lock);
    g_authorized.insert(host);
    std::string text;
    for (const std::string& h : g_authorized) {
        if (h.empty()) continue;
        if (!text.empty()) text += '\t';
        text += h;
    }
    configStore::get()->setConfigString(keyRendererAuthorizedHosts, text.c_str());
}

void promptFor(const std::string& host) {
    auto answer = [host](bool yes) {
        if (yes) acceptHost(host);
    };
    const auto& env = currentEnvironment();
    if (env.prompt) {
        env.prompt(host, answer);
        return;
    }
    const std::string text = "Allow remote control from " + host + "?";
    popup_message_v3::query q;
    q.title = "Remote control";
    q.message = text.c_str();
    q.buttons = popup_message_v3::buttonYes | popup_message_v3::buttonNo;
    q.icon = popup_icon::question;
    q.reply = tlyn::callback_from_function(
        [answer](uint32_t code) { answer(code == popup_message_v3::buttonYes); });
    service_get_checked<popup_message_v3>()->show_query_async(q);
}

} // namespace

namespace {

// The stored list, read once per run; g_lock held.
void loadAuthorized() {
    if (g_loaded) return;
    const std::string stored = configStore::get()->getConfigStringText(keyRendererAuthorizedHosts);
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = stored.find('\t', start);
        const std::string item = stored.substr(start, tab == std::string::npos ? tab : tab - start);
        if (!item.empty()) g_authorized.insert(item);
        if (tab == std::string::npos) break;
        start = tab + 1;
    }
    g_loaded = true;
}

bool promptingOff() {
    return configStore::get()->getConfigInt(keyRendererAuthorizePrompt, defaultRendererAuthorizePrompt) == 0;
}

// The device listens on IPv4 only; the list keeps dotted IPv4 texts.
bool isIPv4(const std::vector<uint8_t>& address) {
    return address.size() >= sizeof(sockaddr_in) &&
           reinterpret_cast<const sockaddr*>(address.data())->sa_family == AF_INET;
}

} // namespace

bool authorizeThis(const std::vector<uint8_t>& address) {
    if (promptingOff()) return true;
    if (!isIPv4(address)) return false;
    const std::string host = KV::splitHostPort(address).first;
    bool first = false;
    {
        std::lock_guard guard(g_lock);
        loadAuthorized();
        if (g_authorized.count(host)) return true;
        first = g_prompted.insert(host).second;
    }
    if (first) tlyn::postToMainThread([host] { promptFor(host); });
    return false;
}

bool isAuthorized(const std::vector<uint8_t>& address) {
    if (promptingOff()) return true;
    if (!isIPv4(address)) return false;
    const std::string host = KV::splitHostPort(address).first;
    std::lock_guard guard(g_lock);
    loadAuthorized();
    return g_authorized.count(host) != 0;
}

void resetAuthorization() {
    std::lock_guard guard(g_lock);
    g_loaded = false;
    g_authorized.clear();
    g_prompted.clear();
}

bool tamMediaRendererDevice::isPreferredPeer(const std::vector<uint8_t>& peer) {
    return isAuthorized(peer);
}

void tamMediaRendererDevice::onHTTPRequest(KV::httpReqContext& context) {
    const std::string& method = context.request.method;
    if (method == "POST" || method == "SUBSCRIBE" || method == "UNSUBSCRIBE") {
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        if (::getpeername(context.stream.native().socket, reinterpret_cast<sockaddr*>(&peer), &length) != 0)
            throw KV::network_error();
        const auto* bytes = reinterpret_cast<const uint8_t*>(&peer);
        std::vector<uint8_t> address(bytes, bytes + length);
        if (reinterpret_cast<const sockaddr*>(address.data())->sa_family == AF_INET)
            KV::setAddressPort(address, 0);
        if (!authorizeThis(address)) throw KV::denied();
    }
    mediaRendererDevice::onHTTPRequest(context);
}

} // namespace tlyn::UPnP::renderer
